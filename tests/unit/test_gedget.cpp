/*
 * Checks the functions that move through a node tree, measure its written size and find the parts
 * of a node's line. Trees are built by hand in a pool that the Nodes fixture creates for each test
 * and destroys afterwards. Fields reuses that fixture to run the line finders over a table of
 * lines with expected offsets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gedcom.h"

namespace {

class Nodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = ged_create_pool(4000, sizeof(NODE));
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        // Destruction acts on the current pool, so this one is selected first and deselected once
        // it is gone.
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    /* A node owning a copy of text, with the given child chain and next
     * sibling. */
    static NODE *n(const char *text, NODE *child = nullptr, NODE *sibling = nullptr)
    {
        return ged_copy_node(ged_u(const_cast<char *>(text)), child, sibling);
    }
    static std::string line(NODE *node)
    {
        return node != nullptr && node->line != nullptr ? ged_s(node->line) : "(none)";
    }
    POOL *pool = nullptr;
};

TEST_F(Nodes, AccessorsOfNoneAreNone)
{
    EXPECT_EQ(ged_get_line(nullptr), nullptr);
    EXPECT_EQ(ged_get_parent(nullptr), nullptr);
    EXPECT_EQ(ged_get_child(nullptr), nullptr);
    EXPECT_EQ(ged_get_sibling(nullptr), nullptr);
    EXPECT_EQ(ged_get_last_sibling(nullptr), nullptr);
    EXPECT_EQ(ged_get_previous_sibling(nullptr), nullptr);
    EXPECT_EQ(ged_get_next_node(nullptr), nullptr);
    // An arbitrary start value: a walk from a null node must leave the caller's level untouched.
    int16_t level = 4;
    EXPECT_EQ(ged_get_next_level(nullptr, &level), nullptr);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(ged_get_previous_node(nullptr), nullptr);
    EXPECT_EQ(ged_get_xref(nullptr), nullptr);
    EXPECT_EQ(ged_get_tag(nullptr), nullptr);
    EXPECT_EQ(ged_get_value(nullptr), nullptr);
    EXPECT_EQ(ged_get_value_raw(nullptr), nullptr);
}

TEST_F(Nodes, LinksAndSiblings)
{
    // Built from last to first, because a node receives its child and next sibling when it is
    // created.
    NODE *e = n("E");
    NODE *b = n("B", nullptr, e);
    NODE *a = n("A", nullptr, b);
    NODE *p = n("P", a);
    EXPECT_EQ(ged_get_child(p), a);
    // B is not P's first child, so this shows that the parent is known along the whole child
    // chain.
    EXPECT_EQ(ged_get_parent(b), p);
    EXPECT_EQ(ged_get_sibling(a), b);
    EXPECT_EQ(ged_get_last_sibling(a), e);
    EXPECT_EQ(ged_get_last_sibling(e), e);
    EXPECT_EQ(ged_get_previous_sibling(e), b);
    EXPECT_EQ(ged_get_previous_sibling(b), a);
    EXPECT_EQ(ged_get_previous_sibling(a), nullptr) << "first child";
    NODE *r2 = n("R2");
    // Linking the roots makes P stand directly before R2, yet the lookup still gives null, since
    // R2 has no parent.
    p->sibling = r2;
    EXPECT_EQ(ged_get_previous_sibling(r2), nullptr) << "roots have none";
}

/* Forest R1(A(B), C), R2(D): the walks in both directions. */
TEST_F(Nodes, WalksInFileOrderAcrossTheForest)
{
    NODE *d = n("D");
    NODE *r2 = n("R2", d);
    NODE *c = n("C");
    NODE *b = n("B");
    NODE *a = n("A", b, c);
    NODE *r1 = n("R1", a, r2);

    std::vector<std::string> seen;
    std::vector<int16_t> levels;
    int16_t level = 0;
    // The level is adjusted relative to its old value, so it must start at the level of the first
    // node. Going to a child adds one and climbing takes one off: B at 2 is followed by C at 1,
    // then R2 at 0.
    for (NODE *x = r1; x != nullptr; x = ged_get_next_level(x, &level)) {
        seen.push_back(line(x));
        levels.push_back(level);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"R1", "A", "B", "C", "R2", "D"}));
    EXPECT_EQ(levels, (std::vector<int16_t>{0, 1, 2, 1, 0, 1}));
    EXPECT_EQ(ged_get_next_node(b), c);
    EXPECT_EQ(ged_get_next_node(c), r2) << "the walk leaves the record";
    EXPECT_EQ(ged_get_next_node(d), nullptr);

    // Stepping back goes to the previous sibling and then down to its last descendant, so C leads
    // to B and not to A. A first child leads to its parent.
    EXPECT_EQ(ged_get_previous_node(c), b) << "last descendant of A";
    EXPECT_EQ(ged_get_previous_node(b), a);
    EXPECT_EQ(ged_get_previous_node(a), r1);
    EXPECT_EQ(ged_get_previous_node(d), r2);
    // Backward steps stop at a root, although the forward walk reaches R2 from C. The two
    // directions are therefore not inverses across records.
    EXPECT_EQ(ged_get_previous_node(r2), nullptr) << "roots have no previous sibling";
}

TEST_F(Nodes, TreeSizeCountsLevelDigitsLineEndsAndTerminator)
{
    /* "0 INDI\r\n" 8, "1 NAME John\r\n" 13, "2 GIVN John\r\n" 13, NUL 1. */
    NODE *indi = n("INDI", n("NAME John", n("GIVN John")));
    EXPECT_EQ(ged_get_tree_size(indi), 35);

    /* Levels 0 to 10: the eleventh line has a two-digit level. */
    NODE *deep = n("X");
    for (int i = 0; i < 10; ++i)
        deep = n("X", deep);
    // Each line takes level digits, a blank, the text and two line-end bytes: 5 for levels 0 to 9
    // and 6 for level 10. With the terminator that makes 57.
    EXPECT_EQ(ged_get_tree_size(deep), 10 * 5 + 6 + 1);

    /* From inside a record: following siblings of the ancestors count,
     * at levels relative to the start (negative levels take one digit). */
    NODE *c = n("C");
    NODE *b = n("B", nullptr, c);
    NODE *a = n("A", b);
    NODE *r = n("R", a, n("R2"));
    (void)r;
    // B and C count 5 bytes each at level 0. R2 lies two levels above the start, at -2, and counts
    // 6 with a single digit for the level. The terminator brings the sum to 17.
    EXPECT_EQ(ged_get_tree_size(b), (1 + 3 + 1) * 2 + (2 + 3 + 1) + 1);
    EXPECT_EQ(ged_get_tree_size(nullptr), 1);
}

TEST_F(Nodes, TreeSizeSaturatesInsteadOfWrapping)
{
    NODE *a = n("A", nullptr, n("B"));
    // The size is taken from the length field, not from the text, so a large line can be simulated
    // without storing one. 40000 alone already exceeds INT16_MAX, which is 32767.
    a->length = 40000;
    EXPECT_EQ(ged_get_tree_size(a), INT16_MAX);
}

struct FieldCase {
    const char *line;
    int xref;  /* offset of the cross-reference, -1 for none */
    int tag;   /* offsets into the line */
    // A line without a value gives the offset of its terminating NUL, not a null pointer: 4 for
    // HEAD.
    int value;
    // The raw value starts after a single delimiter, while the plain value skips further blanks: 5
    // against 6 for the two blanks in "NAME  John".
    int raw;
};

class Fields : public Nodes, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(Fields, FindersPointIntoTheLine)
{
    const FieldCase &c = GetParam();
    unsigned char text[64];
    std::snprintf(ged_s(text), sizeof text, "%s", c.line);
    // The node keeps the address of text, which is what lets the results be compared as offsets
    // into this array.
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    unsigned char *xref = ged_get_xref(node);
    if (c.xref < 0)
        EXPECT_EQ(xref, nullptr);
    else
        EXPECT_EQ(xref, text + c.xref);
    EXPECT_EQ(ged_get_tag(node), text + c.tag);
    EXPECT_EQ(ged_get_value(node), text + c.value);
    EXPECT_EQ(ged_get_value_raw(node), text + c.raw);
}

// An opening @ without a closing one is no cross-reference, so "@ABC" is read as the tag. After a
// closed reference the tag may follow directly, as in "@I1@INDI", and "@@" still counts as a
// reference.
INSTANTIATE_TEST_SUITE_P(
    Lines, Fields,
    ::testing::Values(FieldCase{"@I1@ INDI", 0, 5, 9, 9},
                      FieldCase{"NAME  John", -1, 0, 6, 5},
                      FieldCase{"@ABC INDI", -1, 0, 5, 5},
                      FieldCase{"  DATE 1 JAN 1900", -1, 2, 7, 7},
                      FieldCase{"HEAD", -1, 0, 4, 4},
                      FieldCase{"NAME ", -1, 0, 5, 5},
                      FieldCase{"NAME\tJohn", -1, 0, 5, 5},
                      FieldCase{"@I1@INDI", 0, 4, 8, 8},
                      FieldCase{"  @F1@ \t FAM", 2, 9, 12, 12},
                      FieldCase{"@@ X", 0, 3, 4, 4},
                      FieldCase{"", -1, 0, 0, 0}));

TEST_F(Nodes, FindersOfANodeWithoutLineAreNone)
{
    NODE *node = n("NAME John");
    // The node itself exists here, so this covers a different case from the null node passed to
    // the accessors above.
    node->line = nullptr;
    EXPECT_EQ(ged_get_xref(node), nullptr);
    EXPECT_EQ(ged_get_tag(node), nullptr);
    EXPECT_EQ(ged_get_value(node), nullptr);
    EXPECT_EQ(ged_get_value_raw(node), nullptr);
}

} // namespace
