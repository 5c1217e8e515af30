// The replay of a recorded template walk (flat2ged/replay.cpp) must fill
// a template copy exactly as ged_traverse fills it: for each definition
// of the table, a walk is recorded on one input line, and the next line,
// once replayed and once really walked, must give the same GEDCOM text.
// Walks that may not be kept must not be replayed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "f2g_test_run.h"
#include "flat2ged.h"

namespace {

struct Case {
    const char *name;
    std::string definition; // its OUTPUT record's template is tagged INDI
    const char *recorded;   // the line whose walk is recorded
    const char *next;       // the line replayed and walked
    bool replays;           // whether the recorded walk may be kept
};

// A template of more lines than a copy's numbering holds.
std::string long_template()
{
    std::string out = "1 INDI\n2 - field_to_ged XREF=1\n";
    for (int i = 0; i < F2G_TEMPLATE_NODES; i++)
        out += "2 NOTE\n3 - field_to_ged FIELD=2\n";
    return with_output(kFields, out.c_str());
}

const Case kCases[] = {
    {"values, cross-reference and pruning",
     with_output(kFields, "1 INDI\n2 - field_to_ged XREF=1\n2 SEX\n3 - field_to_ged FIELD=2\n"
                          "2 BIRT\n3 DATE\n4 - field_to_ged FIELD=3\n3 PLAC kept\n"
                          "2 DEAT\n3 PLAC\n4 - field_to_ged FIELD=4\n"),
     "I1\tM\t1990\tParis\n", "@I2@\t\t\t\n", true},
    {"joined, name and date forms",
     with_output(kFields, "1 INDI\n2 NAME\n3 - field_to_ged CONC=2,1;SEP=/;NAME=R\n"
                          "2 BIRT\n3 DATE\n4 - field_to_ged FIELD=3;DATE=213;SEP=/\n"
                          "2 DEAT\n3 DATE old\n4 - field_to_ged FIELD=4;NAME=Y;DATE=321;SEP=-\n"),
     "Smith\tJohn\t12/25/1990\t1990-12-25\n", "A\tB  C\t1/2/3\t\n", true},
    {"siblings with one tag share the first one's function lines",
     with_output(kFields, "1 INDI\n2 EVEN\n3 - field_to_ged FIELD=1\n2 EVEN\n"
                          "2 EVEN x\n"),
     "one\ttwo\tthree\tfour\n", "five\tsix\tseven\teight\n", true},
    {"a handler other than field_to_ged",
     with_output(kFields, "1 INDI\n2 field_to_ged FIELD=2\n3 - call_grammar_functions\n"
                          "2 NOTE\n3 - field_to_ged FIELD=1\n"),
     "a\tb\tc\td\n", "e\tf\tg\th\n", true},
    {"fixed fields",
     with_output("0 DEFINITION\n1 define_record TYPE=A\n1 define_field FIELD=1;LENGTH=3\n"
                 "1 define_field FIELD=2;START=3;LENGTH=4\n1 define_field FIELD=3\n",
                 "1 INDI\n2 - field_to_ged XREF=1\n2 NAME\n3 - field_to_ged FIELD=2;NAME=Y\n"
                 "2 NOTE\n3 - field_to_ged FIELD=3\n"),
     "abcdefghij,rest\n", "XY 12  last,\n", true},
    {"branches emptied at several depths, and a value deep under lines without",
     with_output(kFields, "1 INDI\n2 - field_to_ged XREF=1\n2 EVEN\n3 TYPE\n"
                          "4 - field_to_ged FIELD=2\n3 PLAC\n4 MAP\n5 LATI\n"
                          "6 - field_to_ged FIELD=3\n5 LONG\n6 - field_to_ged FIELD=4\n"
                          "2 RESI\n3 ADDR\n4 CITY\n5 - field_to_ged FIELD=3\n"
                          "2 NOTE  \n3 CONT\n4 - field_to_ged FIELD=2\n"),
     "I1\ta\tb\tc\n", "I2\t\t\tz\n", true},
    {"a line without a pattern is reported: not kept",
     with_output(kFields, "1 INDI\n2 EVEN\n3 - field_to_ged FIELD=1\n2 EVEN\n3 TYPE\n"
                          "4 - field_to_ged FIELD=2\n"),
     "a\tb\tc\td\n", "e\tf\tg\th\n", false},
    {"a copy too long to number: not kept", long_template(), "I1\tx\ty\tz\n",
     "I2\tu\tv\tw\n", false},
};

// One input line converted as the driver converts it; *replayed tells
// whether its walk was made again from the recorded calls.
std::string convert(const Loaded &run, const char *line, bool *replayed)
{
    snprintf(f2g->recBuf, F2G_LINE_SIZE, "%s", line);
    forget_copy();
    NODE *copy = copy_template(run.subData);
    f2g->rec_type = 0;
    cut_line(f2g->record[0].field_list, f2g->recBuf, static_cast<int32_t>(strlen(line)));
    *replayed = walk_copy(copy, run.subData, run.subGram);
    ged_prune_tree(copy, 0);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ged_tree_to_file(copy, out, 0);
    fclose(out);
    std::string result(text, size);
    free(text);
    ged_set_pool(f2g->dataPool);
    ged_reset_pool();
    return result;
}

TEST(Flat2gedReplay, ReplayedCopyIsTheWalkedCopy)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Loaded run;
        start_run(c.definition, &run);
        bool replayed = true;
        convert(run, c.recorded, &replayed);
        EXPECT_FALSE(replayed);
        const std::string again = convert(run, c.next, &replayed);
        EXPECT_EQ(replayed, c.replays);

        forget_walk();
        bool walked = true;
        const std::string reference = convert(run, c.next, &walked);
        EXPECT_FALSE(walked);
        EXPECT_EQ(again, reference);
        EXPECT_FALSE(reference.empty());
        f2g_reset_state();
    }
}

// The driver's own conversion of a line (convert_held_line), which writes
// a replayed copy as it prunes it, gives the bytes of the walked copy
// pruned and then written.
TEST(Flat2gedReplay, DriverWritesTheWalkedCopy)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Loaded run;
        start_run(c.definition, &run);
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        for (const char *line : {c.recorded, c.next}) {
            snprintf(f2g->recBuf, F2G_LINE_SIZE, "%s", line);
            convert_held_line(0, strlen(line), run.subData, run.subGram, out, false);
        }
        fclose(out);
        const std::string driven(text, size);
        free(text);

        /* Both lines really walked, pruned and written. */
        bool walked = true;
        forget_walk();
        std::string reference = convert(run, c.recorded, &walked);
        forget_walk();
        reference += convert(run, c.next, &walked);
        EXPECT_EQ(driven, reference);
        f2g_reset_state();
    }
}

// A plan recorded on one type's template is not replayed on another's.
TEST(Flat2gedReplay, PlanServesOnlyItsTemplate)
{
    Loaded run;
    start_run(with_output(kFields, "1 INDI\n2 NOTE\n3 - field_to_ged FIELD=1\n"
                                   "1 FAM\n2 NOTE\n3 - field_to_ged FIELD=2\n"),
              &run);
    bool replayed = true;
    convert(run, "a\tb\tc\td\n", &replayed);
    NODE *other = ged_ask_string(run.grammar, ged_u("OUTPUT FAM"), 1);
    ASSERT_NE(other, nullptr);
    NODE *copy = copy_template(other);
    EXPECT_FALSE(can_replay(copy, other));
    f2g_reset_state();
}

} // namespace
