// Handler lookup and dispatch from the walks: get_func against the
// first-word comparison it promises, a registry emptied and filled again,
// function lines whose text changes between walks or during one, and the
// allocation path every node of a walk takes.
//
// The registry is process-wide and other test files keep their handlers
// in it, so every case that registers runs in a child process that empties
// the registry first and exits with the number of failures it saw.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::check;
using test_support::in_registry_child;

int16_t nop_handler(NODE *, unsigned char *) { return 1; }

// The index get_func promises: the first entry whose name's first word
// equals line's, by ged_match.
int16_t first_match(const unsigned char *line)
{
    for (int16_t i = 0; i < numFuncsUsed; ++i)
        if (ged_match(funcsArray[i].name, line) == 0)
            return i;
    return numFuncsUsed;
}

using DispatchDeathTest = ::testing::Test;

TEST_F(DispatchDeathTest, LookupAgreesWithFirstWordComparisonOverAGrid)
{
    in_registry_child([] {
        // Shared prefixes, odd and even lengths, a name with a blank, an
        // empty name (found by lines whose first word is empty), the
        // longest name and a repeat that is never found.
        const std::vector<std::string> names = {
            "put_field", "put_record", "put_xref", "put", "pu", "p",
            "two words", "", "x", "xy", "xyz", "tab\tname",
            std::string(GED_FUNC_NAME_MAX, 'z'), "put_record"};
        for (const std::string &n : names)
            check(ged_define_semantic(n.c_str(), nop_handler) == 0, "define " + n);

        std::vector<std::string> lines = {
            "", " lead", "\tx", "\r", "P", "put_fiel", "put_fieldx", "put_",
            "two", "two words", "tab", "tab\tname", "xyzz", "put_xre",
            std::string(GED_FUNC_NAME_MAX - 1, 'z'),
            std::string(GED_FUNC_NAME_MAX + 1, 'z')};
        for (const std::string &n : names) {
            lines.push_back(n);
            lines.push_back(n + " TYPE=A;FIELD=2");
            lines.push_back(n + "\t");
            lines.push_back(n + "s");
            if (!n.empty())
                lines.push_back(n.substr(0, n.size() - 1));
        }
        for (const std::string &l : lines) {
            const unsigned char *text = ged_u(l.c_str());
            check(get_func(text) == first_match(text), "lookup of \"" + l + "\"");
        }

        // The oracle itself finds what is meant.
        check(get_func(ged_u("put_xref PTR=1")) == 2, "put_xref is entry 2");
        check(get_func(ged_u("put_record")) == 1, "a repeated name finds the first");
        check(get_func(ged_u("two")) == 6, "a name's first word is its name");
        check(get_func(ged_u(" lead")) == 7, "the empty name");
        check(get_func(ged_u("put_fiel")) == numFuncsUsed, "a prefix is not a name");
    });
}

TEST_F(DispatchDeathTest, RegistryEmptiedAndFilledAgainIsLookedUpAfresh)
{
    in_registry_child([] {
        ged_define_semantic("alpha", nop_handler);
        ged_define_semantic("beta", nop_handler);
        check(get_func(ged_u("beta")) == 1, "beta second");
        numFuncsUsed = 0;
        ged_define_semantic("beta", nop_handler);
        check(get_func(ged_u("beta")) == 0, "beta first after the refill");
        check(get_func(ged_u("alpha")) == numFuncsUsed, "alpha gone");
        ged_define_semantic("alpha", nop_handler);
        check(get_func(ged_u("alpha")) == 1, "alpha found once added again");
    });
}

std::vector<std::string> calls;

template <char Name> int16_t named(NODE *, unsigned char *parms)
{
    calls.push_back(std::string(1, Name) + ":" + (parms ? ged_s(parms) : ""));
    return 1;
}

// The grammar's "+ a" line, which the handler "e" rewrites to "+ b".
NODE *laterLine = nullptr;

int16_t rewrite_later(NODE *, unsigned char *)
{
    calls.push_back("e");
    if (laterLine != nullptr)
        ged_set_value(laterLine, ged_u("b"));
    return 1;
}

struct Walk {
    POOL *pool;
    NODE *grammar;
    NODE *data;
};

Walk start_walk(const char *pattern)
{
    Walk w;
    w.pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(w.pool);
    unsigned char rootLine[] = "grammar";
    w.grammar = ged_copy_node(rootLine, nullptr, nullptr);
    ged_connect_child(w.grammar, build(pattern), -1);
    w.data = build("0 INDI\n1 NAME x\n");
    return w;
}

std::string joined()
{
    std::string s;
    for (const std::string &c : calls)
        s += c + ";";
    calls.clear();
    return s;
}

TEST_F(DispatchDeathTest, FunctionLinesAreLookedUpByTheirTextAtEachWalk)
{
    in_registry_child([] {
        ged_define_semantic("a", named<'a'>);
        ged_define_semantic("b", named<'b'>);
        ged_define_semantic("ab", named<'A'>);
        Walk w = start_walk("0 INDI\n1 - a 1\n1 NAME\n");
        NODE *fn = w.grammar->child->child;

        ged_traverse(w.data, w.grammar);
        check(joined() == "a:a 1;", "first walk runs a");

        ged_set_value(fn, ged_u("b 1")); // same length: changed in place
        ged_traverse(w.data, w.grammar);
        check(joined() == "b:b 1;", "in-place edit runs b");

        ged_set_value(fn, ged_u("ab 22")); // longer: a new line
        ged_traverse(w.data, w.grammar);
        check(joined() == "A:ab 22;", "longer text runs ab");

        ged_set_value(fn, ged_u("zz")); // no handler: 303, the walk goes on
        ged_traverse(w.data, w.grammar);
        check(joined().empty(), "unknown name runs nothing");

        ged_define_semantic("zz", named<'z'>); // the registry grew
        ged_traverse(w.data, w.grammar);
        check(joined() == "z:zz;", "a handler added later is found");

        ged_set_pool(w.pool);
        ged_destroy_pool();
    });
}

TEST_F(DispatchDeathTest, AfterPassSeesFunctionLinesEditedByTheBeforePass)
{
    in_registry_child([] {
        ged_define_semantic("a", named<'a'>);
        ged_define_semantic("b", named<'b'>);
        ged_define_semantic("e", rewrite_later);
        Walk w = start_walk("0 INDI\n1 - e\n1 + a\n1 NAME\n");
        laterLine = w.grammar->child->child->sibling;

        ged_traverse(w.data, w.grammar);
        check(joined() == "e;b:b;", "the after pass reads the rewritten line");

        ged_set_value(laterLine, ged_u("a"));
        laterLine = nullptr;
        ged_traverse(w.data, w.grammar);
        check(joined() == "e;a:a;", "and the restored one");

        ged_set_pool(w.pool);
        ged_destroy_pool();
    });
}

// ------------------------------------------------------------ allocation

std::vector<int16_t> reported;

int16_t record(int16_t errNo, NODE *)
{
    reported.push_back(errNo);
    return 1;
}

class OneChunkPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        ged_set_error_handler(record);
        pool_ = ged_create_pool(64, sizeof(NODE));
        ASSERT_NE(pool_, nullptr);
        ged_set_pool(pool_);
    }
    void TearDown() override
    {
        ged_set_error_handler(nullptr);
        ged_set_pool(pool_);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    POOL *pool_ = nullptr;
};

TEST_F(OneChunkPool, DamagedChunkIsReportedAtEveryAllocation)
{
    CHUNK *c = curPool->firstChunk;
    unsigned char *cur = c->curPtr;
    c->endPtr -= 8; // endPtr no longer equals bufPtr + size
    EXPECT_EQ(ged_alloc_pool(8), cur) << "the allocation goes on, first fit";
    EXPECT_EQ(reported, (std::vector<int16_t>{1}));
    EXPECT_EQ(ged_alloc_pool(8), cur + 8);
    EXPECT_EQ(reported, (std::vector<int16_t>{1, 1}));
    c->endPtr += 8;
    reported.clear();
    EXPECT_EQ(ged_alloc_pool(8), cur + 16);
    EXPECT_TRUE(reported.empty());
}

TEST_F(OneChunkPool, FullChunkGetsASecondAndTheFirstKeepsServingWhatFits)
{
    CHUNK *first = curPool->firstChunk;
    unsigned char *a = static_cast<unsigned char *>(ged_alloc_pool(56));
    EXPECT_EQ(a, first->bufPtr);
    unsigned char *b = static_cast<unsigned char *>(ged_alloc_pool(16));
    ASSERT_NE(first->nextChunk, nullptr) << "no room: a new chunk";
    EXPECT_EQ(b, first->nextChunk->bufPtr);
    EXPECT_EQ(ged_alloc_pool(8), a + 56) << "first fit: the first chunk again";
    EXPECT_EQ(first->free, 0u);
    EXPECT_TRUE(reported.empty());
}

} // namespace
