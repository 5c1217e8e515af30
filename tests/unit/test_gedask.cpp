// Queries by a path given as a chain of nodes: ged_ask, ged_ask_partial,
// ged_hunt_tags, ged_inherits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::line_of;

NODE *path(const char *tags) { return ged_make_path(ged_u(tags)); }

struct Query {
    const char *path;
    int16_t nth;
    const char *found; // line of the result, "<none>" for none
};

class Ask : public test_support::PoolTest {};

const char kIndi[] = "0 INDI\n"
                     "1 NAME A\n"
                     "1 BIRT\n"
                     "2 DATE 1900\n"
                     "1 NAME B\n"
                     "2 GIVN B\n";

TEST_F(Ask, IndiRecordExample)
{
    NODE *indi = build(kIndi);
    ASSERT_NE(indi, nullptr);
    const Query cases[] = {
        {"NAME", 1, "NAME A"},
        {"NAME", 2, "NAME B"},
        {"NAME", 3, "<none>"},
        {"NAME", 0, "NAME A"},   // below 1 selects the first
        {"NAME", -7, "NAME A"},
        {"NAME GIVN", 1, "GIVN B"}, // passes over the NAME without GIVN
        {"NAME GIVN", 2, "<none>"},
        {"BIRT DATE", 1, "DATE 1900"},
        {"DATE", 1, "<none>"},   // not a child of the record
        {"name", 1, "<none>"},   // case counts
        {"NAM", 1, "<none>"},    // whole words only
        {"INDI", 1, "<none>"},   // the record itself is not its own child
    };
    for (const Query &q : cases) {
        SCOPED_TRACE(std::string(q.path) + " #" + std::to_string(q.nth));
        EXPECT_EQ(line_of(ged_ask(indi, path(q.path), q.nth)), q.found);
    }
}

TEST_F(Ask, MissingPathOrChildren)
{
    NODE *indi = build(kIndi);
    EXPECT_EQ(ged_ask(indi, nullptr, 0), indi);
    EXPECT_EQ(ged_ask(indi, nullptr, 1), indi);
    EXPECT_EQ(ged_ask(indi, nullptr, 2), nullptr);
    NODE *leaf = build("0 TRLR\n");
    EXPECT_EQ(ged_ask(leaf, path("NAME"), 1), nullptr);
    EXPECT_EQ(ged_ask(nullptr, path("NAME"), 1), nullptr);
}

// Matches are counted depth first: every match that begins with one
// first-level candidate before those that begin with a later one.
TEST_F(Ask, CountsMatchesInHuntingOrder)
{
    NODE *rec = build("0 R\n"
                      "1 A 1\n"
                      "2 B 1a\n"
                      "2 C\n"
                      "3 B not a child of A\n"
                      "2 B 1b\n"
                      "1 X\n"
                      "2 B under X\n"
                      "1 A 2\n"
                      "2 B 2a\n"
                      "1 A 3 (no children)\n");
    ASSERT_NE(rec, nullptr);
    const Query cases[] = {
        {"A B", 1, "B 1a"}, {"A B", 2, "B 1b"}, {"A B", 3, "B 2a"},
        {"A B", 4, "<none>"}, {"A", 3, "A 3 (no children)"},
        {"A C B", 1, "B not a child of A"},
    };
    for (const Query &q : cases) {
        SCOPED_TRACE(std::string(q.path) + " #" + std::to_string(q.nth));
        EXPECT_EQ(line_of(ged_ask(rec, path(q.path), q.nth)), q.found);
    }
}

TEST_F(Ask, BacktracksOutOfADeadEndAtAnyDepth)
{
    NODE *rec = build("0 R\n"
                      "1 A\n"
                      "2 B\n"
                      "3 X\n"
                      "2 B\n"
                      "3 C c1\n"
                      "1 A\n"
                      "2 D\n"
                      "1 A\n"
                      "2 B\n"
                      "3 C c2\n"
                      "3 C c3\n");
    EXPECT_EQ(line_of(ged_ask(rec, path("A B C"), 1)), "C c1");
    EXPECT_EQ(line_of(ged_ask(rec, path("A B C"), 2)), "C c2");
    EXPECT_EQ(line_of(ged_ask(rec, path("A B C"), 3)), "C c3");
    EXPECT_EQ(ged_ask(rec, path("A B C"), 4), nullptr);
    EXPECT_EQ(ged_ask(rec, path("A B C D"), 1), nullptr);
}

TEST_F(Ask, HuntLowersTheSharedCounterForEveryMatchPassed)
{
    NODE *rec = build("0 R\n1 A 1\n1 B\n1 A 2\n1 A 3\n");
    NODE *a = path("A");
    int16_t nth = 5;
    EXPECT_EQ(ged_hunt_tags(rec->child, a, &nth), nullptr);
    EXPECT_EQ(nth, 2); // three matches passed over

    nth = 2;
    EXPECT_EQ(line_of(ged_hunt_tags(rec->child, a, &nth)), "A 2");
    EXPECT_EQ(nth, 0);

    // The search covers the start node and its later siblings only.
    nth = 1;
    EXPECT_EQ(line_of(ged_hunt_tags(rec->child->sibling, a, &nth)), "A 2");

    // No path: the start node itself, counter untouched.
    nth = 4;
    EXPECT_EQ(ged_hunt_tags(rec->child, nullptr, &nth), rec->child);
    EXPECT_EQ(nth, 4);
    EXPECT_EQ(ged_hunt_tags(nullptr, a, &nth), nullptr);
}

TEST_F(Ask, HuntAmongTheRootsOfAForest)
{
    // A start node without parent: the first path element is matched
    // among the roots themselves.
    NODE *forest = build("0 HEAD\n0 INDI\n1 NAME One\n0 INDI\n1 NAME Two\n0 TRLR\n");
    int16_t nth = 2;
    EXPECT_EQ(line_of(ged_hunt_tags(forest, path("INDI NAME"), &nth)), "NAME Two");
    nth = 3;
    EXPECT_EQ(ged_hunt_tags(forest, path("INDI NAME"), &nth), nullptr);
    EXPECT_EQ(nth, 1);
    nth = 1;
    EXPECT_EQ(ged_hunt_tags(forest, path("FAM"), &nth), nullptr);
}

TEST_F(Ask, PartialFindsThePathAtAnyDepth)
{
    NODE *indi = build(kIndi);
    EXPECT_EQ(line_of(ged_ask_partial(indi, path("DATE"), 1)), "DATE 1900");
    EXPECT_EQ(line_of(ged_ask_partial(indi, path("GIVN"), 0)), "GIVN B");
    EXPECT_EQ(line_of(ged_ask_partial(indi, path("NAME GIVN"), 1)), "GIVN B");
    EXPECT_EQ(ged_ask_partial(indi, path("SURN"), 1), nullptr);
    EXPECT_EQ(ged_ask_partial(indi, nullptr, 1), indi);
    EXPECT_EQ(ged_ask_partial(indi, nullptr, 2), nullptr);
    EXPECT_EQ(ged_ask_partial(nullptr, path("NAME"), 1), nullptr);
}

TEST_F(Ask, PartialCountsByStartNodeInFileOrder)
{
    // First the matches among the children of the record, then those
    // under each later node in file order.
    NODE *rec = build("0 R\n"
                      "1 A x1\n"
                      "2 A x2\n"
                      "3 A x3\n"
                      "1 B\n"
                      "2 A x4\n"
                      "1 A x5\n");
    const char *order[] = {"A x1", "A x5", "A x2", "A x3", "A x4"};
    for (int16_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(line_of(ged_ask_partial(rec, path("A"), n)), order[n - 1]);
    }
    EXPECT_EQ(ged_ask_partial(rec, path("A"), 6), nullptr);
}

TEST_F(Ask, PartialGoesOnPastTheSubtreeToTheEndOfTheForest)
{
    NODE *forest = build("0 R1\n1 X\n2 A a1\n0 R2\n1 A a2\n");
    NODE *x = forest->child;
    EXPECT_EQ(line_of(ged_ask_partial(x, path("A"), 1)), "A a1");
    EXPECT_EQ(line_of(ged_ask_partial(x, path("A"), 2)), "A a2");
    EXPECT_EQ(ged_ask_partial(x, path("A"), 3), nullptr);
}

TEST_F(Ask, InheritsComparesTagsAsWords)
{
    NODE *nodes = build("0 @I1@ INDI\n0 INDI extra\n0 FAM\n0 indi\n");
    NODE *a = nodes, *b = a->sibling, *c = b->sibling, *d = c->sibling;
    EXPECT_EQ(ged_inherits(a, b), 1);
    EXPECT_EQ(ged_inherits(b, a), 1);
    EXPECT_EQ(ged_inherits(a, c), 0);
    EXPECT_EQ(ged_inherits(a, d), 0);
    EXPECT_EQ(ged_inherits(a, nullptr), 0);
    EXPECT_EQ(ged_inherits(nullptr, nullptr), 0);
}

} // namespace
