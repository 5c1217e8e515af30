// Tree walk (ged_apply_tree) and the cross-reference query built on it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::line_of;

// Checks the tree walk by the trail its callback leaves behind. The fixture makes a fresh pool
// current and builds a small forest in it; a test hands ged_apply_tree an empty vector as arg1,
// record_visit appends level and line for the node it is given, and the vector is compared with
// the expected order. The return value is checked beside the trail: null after a full walk, or the
// node at which the callback returned 0. AskXref borrows the fixture for its pool and searches
// records of its own.
struct Visit {
    int level;
    std::string line;
    bool operator==(const Visit &) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Visit. A
// failed comparison then shows "1 B" in place of raw bytes.
void PrintTo(const Visit &v, std::ostream *os) { *os << v.level << " " << v.line; }

// Records every visit in arg1 (a std::vector<Visit>); stops at the node
// whose line equals arg2 (a const char *) when arg2 is given.
int16_t record_visit(int16_t level, NODE *node, void *arg1, void *arg2)
{
    static_cast<std::vector<Visit> *>(arg1)->push_back({level, line_of(node)});
    const char *stopAt = static_cast<const char *>(arg2);
    // Without arg2 the result is 1 for any node, so the walk runs to its end.
    return (stopAt != nullptr && line_of(node) == stopAt) ? 0 : 1;
}

// Removes the children of the node it visits when the line is "B".
int16_t record_and_drop_children_of_b(int16_t level, NODE *node, void *arg1,
                                      void *)
{
    // Recorded before the removal, so the trail holds B itself even though its children go next.
    static_cast<std::vector<Visit> *>(arg1)->push_back({level, line_of(node)});
    if (line_of(node) == "B")
        ged_remove_children(node);
    return 1;
}

class ApplyTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool_ = ged_create_pool(20000, sizeof(NODE));
        ASSERT_NE(pool_, nullptr);
        ged_set_pool(pool_);
        // A(B(C), D), then the second root E(F).
        forest_ = build("0 A\n1 B\n2 C\n1 D\n0 E\n1 F\n");
        ASSERT_NE(forest_, nullptr);
    }
    void TearDown() override
    {
        // ged_destroy_pool takes no argument and works on the current pool, so the fixture's pool
        // is made current first. The null afterwards keeps the next test from finding a destroyed
        // pool.
        ged_set_pool(pool_);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    POOL *pool_ = nullptr;
    NODE *forest_ = nullptr;
};

TEST_F(ApplyTree, VisitsInFileOrderWithLevels)
{
    struct Case {
        const char *name;
        int16_t startLevel;
        int16_t forestFlag;
        std::vector<Visit> expected;
    } cases[] = {
        {"tree alone", 0, 0, {{0, "A"}, {1, "B"}, {2, "C"}, {1, "D"}}},
        {"with following roots", 0, 1,
         {{0, "A"}, {1, "B"}, {2, "C"}, {1, "D"}, {0, "E"}, {1, "F"}}},
        {"levels start at startLevel", 3, 0,
         {{3, "A"}, {4, "B"}, {5, "C"}, {4, "D"}}},
        {"negative start level", -2, 1,
         {{-2, "A"}, {-1, "B"}, {0, "C"}, {-1, "D"}, {-2, "E"}, {-1, "F"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Visit> seen;
        // Null means the callback never stopped the walk.
        EXPECT_EQ(ged_apply_tree(forest_, c.startLevel, c.forestFlag,
                                 record_visit, &seen, nullptr),
                  nullptr);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(ApplyTree, NeverClimbsAboveTheStartNode)
{
    // B has a parent and a following sibling, so a walk that climbed too far would show D or E in
    // the trail.
    NODE *b = forest_->child;
    std::vector<Visit> seen;
    EXPECT_EQ(ged_apply_tree(b, 1, 0, record_visit, &seen, nullptr), nullptr);
    EXPECT_EQ(seen, (std::vector<Visit>{{1, "B"}, {2, "C"}}));

    // With the forest flag the siblings after B come too, but not the
    // parent's siblings.
    seen.clear();
    EXPECT_EQ(ged_apply_tree(b, 1, 1, record_visit, &seen, nullptr), nullptr);
    EXPECT_EQ(seen, (std::vector<Visit>{{1, "B"}, {2, "C"}, {1, "D"}}));
}

TEST_F(ApplyTree, ZeroFromTheCallbackStopsAtThatNode)
{
    const char *stops[] = {"A", "B", "C", "D", "E", "F"};
    const std::vector<Visit> all = {{0, "A"}, {1, "B"}, {2, "C"},
                                    {1, "D"}, {0, "E"}, {1, "F"}};
    for (size_t i = 0; i < std::size(stops); ++i) {
        SCOPED_TRACE(stops[i]);
        std::vector<Visit> seen;
        // arg2 is a plain void pointer, hence the cast; record_visit only reads through it.
        NODE *at = ged_apply_tree(forest_, 0, 1, record_visit, &seen,
                                  const_cast<char *>(stops[i]));
        EXPECT_EQ(line_of(at), stops[i]);
        // The stopping node is itself recorded, so stop number i leaves i + 1 visits: for "C", i
        // is 2 and the trail is A, B, C.
        EXPECT_EQ(seen, std::vector<Visit>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(i + 1)));
    }
}

TEST_F(ApplyTree, LeafRootAndNoTree)
{
    NODE *leaf = build("0 HEAD\n");
    std::vector<Visit> seen;
    EXPECT_EQ(ged_apply_tree(leaf, 0, 0, record_visit, &seen, nullptr), nullptr);
    EXPECT_EQ(seen, (std::vector<Visit>{{0, "HEAD"}}));

    seen.clear();
    // With no tree the callback must not be called at all, which the empty trail shows.
    EXPECT_EQ(ged_apply_tree(nullptr, 0, 1, record_visit, &seen, nullptr),
              nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ged_apply_tree(forest_, 0, 1, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ApplyTree, CallbackMayRemoveTheChildrenOfItsNode)
{
    // The callback takes away C while B is visited; the walk must go on
    // with D, not follow the removed link.
    std::vector<Visit> seen;
    // Null here also shows that the removal was not taken for a stop.
    EXPECT_EQ(ged_apply_tree(forest_, 0, 0, record_and_drop_children_of_b,
                             &seen, nullptr),
              nullptr);
    EXPECT_EQ(seen, (std::vector<Visit>{{0, "A"}, {1, "B"}, {1, "D"}}));
}

class AskXref : public ApplyTree {};

TEST_F(AskXref, FindsTheNodeCarryingTheCrossReference)
{
    // The value @I2@ and the record @I20@ both stand ahead of the record @I2@. A search that
    // looked at values, or compared just the start of a reference, would end at the wrong node.
    NODE *data = build("0 HEAD\n"
                       "0 @I1@ INDI\n"
                       "1 FAMC @I2@\n"
                       "1 @N1@ NOTE nested\n"
                       "0 @I20@ INDI\n"
                       "0 @I2@ INDI\n"
                       "1 NAME Two\n");
    ASSERT_NE(data, nullptr);
    struct Case {
        const char *xref;
        const char *found;
    } cases[] = {
        {"@I2@", "@I2@ INDI"},   // not the first record; FAMC @I2@ is a value
        {"@I1@", "@I1@ INDI"},
        {"@N1@", "@N1@ NOTE nested"}, // below a record
        {"@I20@", "@I20@ INDI"},
        {"@I2@ trailing words", "@I2@ INDI"}, // compared as a word
        {"@I3@", "<none>"},
        {"@i2@", "<none>"},  // case counts
        {"HEAD", "<none>"},  // a line without cross-reference never matches
        {"", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xref);
        EXPECT_EQ(line_of(ged_ask_xref(data, ged_u(c.xref))), c.found);
    }
    EXPECT_EQ(ged_ask_xref(nullptr, ged_u("@I2@")), nullptr);
    EXPECT_EQ(ged_ask_xref(data, nullptr), nullptr);
}

TEST_F(AskXref, SearchesOnlyFromTheGivenNodeOn)
{
    NODE *data = build("0 @I1@ INDI\n0 @I2@ INDI\n");
    // The search starts at the second root and must not go back to @I1@ before it.
    NODE *second = data->sibling;
    EXPECT_EQ(ged_ask_xref(second, ged_u("@I1@")), nullptr);
    EXPECT_EQ(ged_ask_xref(second, ged_u("@I2@")), second);
}

TEST_F(AskXref, MatchXrefsIsZeroOnlyForAnEqualCrossReference)
{
    NODE *data = build("0 @I1@ INDI\n0 NOTE @I1@\n");
    unsigned char xref[] = "@I1@";
    // The arguments are those of a walk callback, and a match gives 0, the value that stops
    // ged_apply_tree. The level, 7 here, has no part in the result.
    EXPECT_EQ(ged_match_xrefs(7, data, xref, nullptr), 0);
    // This node has @I1@ as its value, not as its own cross-reference.
    EXPECT_NE(ged_match_xrefs(0, data->sibling, xref, nullptr), 0);
    unsigned char other[] = "@I10@";
    EXPECT_NE(ged_match_xrefs(0, data, other, nullptr), 0);
    EXPECT_NE(ged_match_xrefs(0, nullptr, xref, nullptr), 0);
}

} // namespace
