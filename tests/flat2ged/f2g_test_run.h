// The flat2ged state of a test, made as the driver makes it: the
// definition loaded and its lines run, the data pool current.
#ifndef F2G_TEST_RUN_H
#define F2G_TEST_RUN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flat2ged.h"

namespace f2g_test {

// A tab-separated type A of four fields, for definitions whose OUTPUT
// record with_output appends.
inline constexpr char kFields[] =
    "0 DEFINITION\n"
    "1 define_record TYPE=A;FDLIM=TAB\n"
    "1 define_field FIELD=1\n"
    "1 define_field FIELD=2\n"
    "1 define_field FIELD=3\n"
    "1 define_field FIELD=4\n";

inline std::string with_output(const char *fields, const char *output)
{
    return std::string(fields) + "0 OUTPUT\n" + output;
}

// The test's run: the flat2ged state made as the driver makes it, with
// the definition loaded and its lines run.
struct Loaded {
    NODE *grammar = nullptr;
    NODE *subGram = nullptr;
    NODE *subData = nullptr;
};

inline void start_run(const std::string &definition, Loaded *run)
{
    f2g_reset_state();
    ged_set_error_handler(my_ged_error);
    /* One registry for the process: every test file's runs share it. */
    static const bool registered = [] {
        setupFunc();
        return true;
    }();
    (void)registered;
    initialize_gedcom_to_flatfile();
    f2gRun.grammarPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    ged_set_pool(f2gRun.grammarPool);
    f2g->recBuf = static_cast<char *>(ged_alloc_pool(F2G_LINE_SIZE));
    FILE *def = fmemopen(const_cast<char *>(definition.data()), definition.size(), "rb");
    ASSERT_NE(def, nullptr);
    run->grammar = ged_load_grammar(def);
    fclose(def);
    ged_apply_tree(run->grammar, 0, 0, call_grammar_functions, nullptr, nullptr);
    f2g->dataPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    ged_set_pool(f2g->dataPool);
    run->subGram = ged_ask_string(run->grammar, ged_u("OUTPUT"), 1);
    run->subData = ged_ask_string(run->grammar, ged_u("OUTPUT INDI"), 1);
    ASSERT_NE(run->subData, nullptr);
    forget_walk();
}

} // namespace f2g_test

using f2g_test::Loaded;
using f2g_test::start_run;
using f2g_test::kFields;
using f2g_test::with_output;

#endif // F2G_TEST_RUN_H
