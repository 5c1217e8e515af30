/*
 * Checks how nodes and trees are made from a memory pool: constructors that share or copy a line's
 * text, duplication of whole trees, paths built from words, and copies that leave out template
 * lines. The fixture makes a fresh pool current for each test, turns compact text into a tree and
 * prints trees back, so most results are compared as strings. The current pool, the heap functions
 * and the error handler are global library state. A test may swap the pool or heap, and the
 * teardown puts them back before destroying the fixture's pool.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

// Global because the handler is a plain function without a context argument; the setup clears it
// so that reports don't carry over between tests.
std::vector<int16_t> reported;
int16_t record_error(int16_t err_no, NODE *)
{
    reported.push_back(err_no);
    return 1;
}
// Stands in for the heap so that a pool whose chunk is used up cannot get another, which makes
// running out of memory repeatable.
void *refuse_alloc(size_t) { return nullptr; }

/* Trees as text, as in the editing tests: "X(A(B),C)". */
class Copy : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        ged_set_error_handler(record_error);
        pool = ged_create_pool(8000, sizeof(NODE));
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        ged_set_heap(nullptr, nullptr);
        // ged_destroy_pool takes no argument and works on the current pool, and a test may have
        // left another one or none current.
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
        ged_set_error_handler(nullptr);
    }

    NODE *build(const std::string &text)
    {
        size_t at = 0;
        return chain(text, at, nullptr);
    }
    // Reads siblings until ")" or the end of the text and calls itself for the children. The
    // position is shared by reference, so the caller goes on where the nested call stopped. In
    // "X(A(B),C)" the innermost call reads B and stops at the first ")", the call for A steps over
    // it and the comma, then reads C.
    NODE *chain(const std::string &t, size_t &at, NODE *parent)
    {
        NODE *first = nullptr;
        NODE *prev = nullptr;
        while (at < t.size() && t[at] != ')') {
            size_t end = t.find_first_of("(,)", at);
            if (end == std::string::npos)
                end = t.size();
            std::string line = t.substr(at, end - at);
            // The text must be copied: the local string dies at the end of this pass, and a
            // sharing node would be left pointing into it.
            NODE *node = ged_copy_node(ged_u(const_cast<char *>(line.c_str())), nullptr, nullptr);
            node->parent = parent;
            (prev ? prev->sibling : first) = node;
            prev = node;
            at = end;
            if (at < t.size() && t[at] == '(') {
                ++at;
                node->child = chain(t, at, node);
                // The nested call stops at ")" without taking it, so it is skipped here; otherwise
                // this loop would end there and drop the siblings that follow.
                ++at;
            }
            if (at < t.size() && t[at] == ',')
                ++at;
        }
        return first;
    }
    // Prints a tree in the notation that build reads. A node whose parent link is not the one
    // expected gets a "<bad parent>" mark, so comparing the string checks the links too.
    static std::string show(NODE *node, NODE *parent = nullptr)
    {
        std::string out;
        for (NODE *n = node; n != nullptr; n = n->sibling) {
            if (!out.empty())
                out += ",";
            out += n->line ? ged_s(n->line) : "(none)";
            if (n->parent != parent)
                out += "<bad parent>";
            if (n->child)
                out += "(" + show(n->child, n) + ")";
        }
        return out;
    }
    /* Every node of both trees, in file order. */
    static std::vector<NODE *> nodes(NODE *tree)
    {
        std::vector<NODE *> out;
        int16_t level = 0;
        for (NODE *n = tree; n != nullptr; n = ged_get_next_level(n, &level)) {
            // The level is counted from the starting root, so a return to 0 means the walk has
            // reached a sibling of that root and left its tree.
            if (n != tree && level <= 0)
                break;
            out.push_back(n);
        }
        return out;
    }
    POOL *pool = nullptr;
};

TEST_F(Copy, CloneSharesTheTextAndCopyOwnsOne)
{
    unsigned char text[] = "NAME John";
    NODE *clone = ged_clone_node(text, nullptr, nullptr);
    NODE *copy = ged_copy_node(text, nullptr, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(clone->line, text);
    EXPECT_NE(copy->line, text);
    EXPECT_STREQ(ged_s(copy->line), "NAME John");
    // The length leaves out the terminator: 4 for NAME, 1 for the blank and 4 for John.
    EXPECT_EQ(clone->length, 9);
    EXPECT_EQ(copy->length, 9);
    EXPECT_EQ(clone->parent, nullptr);
    EXPECT_EQ(clone->child, nullptr);
    EXPECT_EQ(clone->sibling, nullptr);

    NODE *other = ged_clone_node(text, nullptr, nullptr);
    // The value is written into the shared bytes, so a change through one clone alters the other
    // clone and the caller's array, but not the copy.
    ged_set_value(other, ged_u("Al"));
    EXPECT_STREQ(ged_s(clone->line), "NAME Al") << "the change shows through every sharer";
    EXPECT_STREQ(ged_s(copy->line), "NAME John");
    ged_set_value(copy, ged_u("Bo"));
    EXPECT_STREQ(ged_s(text), "NAME Al");
}

TEST_F(Copy, ConstructorLinksChildChainAndSibling)
{
    unsigned char a[] = "A", b[] = "B", s[] = "S", p[] = "P", q[] = "Q";
    NODE *nb = ged_clone_node(b, nullptr, nullptr);
    NODE *na = ged_clone_node(a, nullptr, nb);
    NODE *owner = ged_clone_node(p, nullptr, nullptr);
    NODE *ns = ged_clone_node(s, nullptr, nullptr);
    ns->parent = owner;
    // The child argument is the head of a chain: both na and its sibling nb must get the new
    // parent.
    NODE *nq = ged_copy_node(q, na, ns);
    EXPECT_EQ(nq->child, na);
    EXPECT_EQ(na->parent, nq);
    EXPECT_EQ(nb->parent, nq);
    EXPECT_EQ(nq->sibling, ns);
    EXPECT_EQ(ns->parent, owner) << "a given sibling keeps its parent";
}

TEST_F(Copy, NodesTakeTheirRecordFromThePoolAligned)
{
    CHUNK *f = curPool->firstChunk;
    uint32_t before = f->free;
    unsigned char odd[] = "ABCDE";
    // Five letters and the terminator take 6 bytes, so the node that follows needs padding to be
    // aligned. The bytes used are therefore checked with "at least".
    NODE *node = ged_copy_node(odd, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->line, f->bufPtr) << "text first";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % alignof(NODE), 0u);
    EXPECT_GE(before - f->free, 6u + sizeof(NODE));
    unsigned char *empty = ged_u(const_cast<char *>(""));
    NODE *e = ged_copy_node(empty, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(ged_s(e->line), "");
    EXPECT_EQ(e->length, 0);
}

TEST_F(Copy, PoolWithTooSmallNodeSizeStillHoldsWholeNodes)
{
    // The node size asked for, 2, is smaller than a NODE; the two nodes must still take full
    // records and not overlap.
    POOL *tiny = ged_create_pool(1000, 2);
    ged_set_pool(tiny);
    unsigned char t[] = "X";
    uint32_t before = tiny->firstChunk->free;
    NODE *a = ged_clone_node(t, nullptr, nullptr);
    NODE *b = ged_clone_node(t, a, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(before - tiny->firstChunk->free, 2 * sizeof(NODE));
    EXPECT_LE(reinterpret_cast<unsigned char *>(a) + sizeof(NODE),
              reinterpret_cast<unsigned char *>(b));
    EXPECT_EQ(a->parent, b);
    // The small pool is destroyed while it is current, before the fixture's pool takes its place
    // again.
    ged_destroy_pool();
    ged_set_pool(pool);
}

TEST_F(Copy, ConstructorsFailWithoutPoolOrMemory)
{
    unsigned char text[] = "NAME";
    ged_set_pool(nullptr);
    EXPECT_EQ(ged_clone_node(text, nullptr, nullptr), nullptr);
    EXPECT_EQ(ged_copy_node(text, nullptr, nullptr), nullptr);
    ged_set_pool(pool);
    EXPECT_EQ(ged_clone_node(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ged_copy_node(nullptr, nullptr, nullptr), nullptr);
    // A missing pool or a null text gives null without calling the error handler, unlike the
    // memory failures below.
    EXPECT_TRUE(reported.empty());

    /* Room for the text only: the text stays taken, the node fails. */
    ged_alloc_pool(curPool->firstChunk->free - 8);
    // Eight bytes are left: "NAME" with its terminator needs 5 and fits, the node does not, and
    // the refused heap keeps the pool from growing. Each of the two failed calls reports error 3
    // once.
    ged_set_heap(refuse_alloc, std::free);
    EXPECT_EQ(ged_copy_node(text, nullptr, nullptr), nullptr);
    EXPECT_EQ(curPool->firstChunk->free, 0u);
    EXPECT_EQ(ged_clone_node(text, nullptr, nullptr), nullptr);
    EXPECT_EQ(reported, (std::vector<int16_t>{3, 3}));
}

TEST_F(Copy, CopyTreeHasEqualShapeAndPrivateTexts)
{
    NODE *src = build("@I1@ INDI(NAME John /Smith/(GIVN John,SURN Smith),BIRT(DATE 1900)),@I2@ INDI");
    NODE *copy = ged_copy_tree(src);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(show(copy), "@I1@ INDI(NAME John /Smith/(GIVN John,SURN Smith),BIRT(DATE 1900))");
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->sibling, nullptr) << "the source root's siblings stay behind";
    // The walk over the source stops before its second root, so both lists hold the same six
    // nodes, in the same order.
    std::vector<NODE *> a = nodes(src), b = nodes(copy);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i], b[i]);
        EXPECT_NE(a[i]->line, b[i]->line);
        EXPECT_STREQ(ged_s(a[i]->line), ged_s(b[i]->line));
        EXPECT_EQ(a[i]->length, b[i]->length);
    }
}

TEST_F(Copy, CloneTreeSharesEveryText)
{
    NODE *src = build("FAM(HUSB @I1@,WIFE @I2@,CHIL @I3@(NOTE x))");
    NODE *clone = ged_clone_tree(src);
    EXPECT_EQ(show(clone), show(src));
    std::vector<NODE *> a = nodes(src), b = nodes(clone);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i]->line, b[i]->line);
}

TEST_F(Copy, DuplicateOfASubtreeOrLeaf)
{
    NODE *src = build("R(A(B,C),D)");
    NODE *a = src->child;
    // The constructor passed in decides whether the duplicate owns its texts or shares them; the
    // shape comes out the same.
    EXPECT_EQ(show(ged_duplicate_tree(a, ged_copy_node)), "A(B,C)")
        << "the subtree only, not its siblings";
    // B has a sibling C, which must not be followed when the leaf is itself the root of the
    // duplicate.
    NODE *leaf = a->child;
    NODE *one = ged_duplicate_tree(leaf, ged_clone_node);
    EXPECT_EQ(show(one), "B");
    EXPECT_EQ(one->child, nullptr);
    EXPECT_EQ(ged_duplicate_tree(nullptr, ged_copy_node), nullptr);
    EXPECT_EQ(ged_duplicate_tree(src, nullptr), nullptr);
}

TEST_F(Copy, DuplicateFailsWhenThePoolRunsOut)
{
    NODE *src = build("R(A(B,C),D)");
    // Takes the rest of the chunk, so that the next request needs the heap, which then refuses.
    ged_alloc_pool(curPool->firstChunk->free);
    ged_set_heap(refuse_alloc, std::free);
    EXPECT_EQ(ged_copy_tree(src), nullptr);
    EXPECT_EQ(copy_clean_tree(src), nullptr);
    EXPECT_EQ(ged_make_path(ged_u("A B")), nullptr);
    EXPECT_FALSE(reported.empty());
    ged_set_pool(nullptr);
    // With the heap restored, the missing pool is the one cause left for the failure below.
    ged_set_heap(nullptr, nullptr);
    EXPECT_EQ(ged_clone_tree(src), nullptr);
}

TEST_F(Copy, MakePathBuildsAChainOfOnlyChildren)
{
    NODE *path = ged_make_path(ged_u("INDI BIRT DATE"));
    EXPECT_EQ(show(path), "INDI (BIRT (DATE))");
    // Five, not four: the blank after INDI stays in the line. DATE ends the text and has no
    // delimiter, so its length is 4.
    EXPECT_EQ(path->length, 5);
    EXPECT_EQ(path->child->child->length, 4);

    EXPECT_EQ(show(ged_make_path(ged_u("HEAD"))), "HEAD");
    EXPECT_EQ(show(ged_make_path(ged_u("A \t B"))), "A (B)")
        << "the delimiter after each word stays, the other blanks go";
    // Empty text gives one node with an empty line, while a null text gives no node.
    NODE *empty = ged_make_path(ged_u(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(show(empty), "");
    EXPECT_EQ(ged_make_path(nullptr), nullptr);
}

// A template and the expected cleaned copy, both in the notation of build and show.
struct CleanCase {
    const char *tree;
    const char *expected;
};

// Derives from the fixture so that every case gets its own pool and the tree helpers.
class CleanUp : public Copy, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(CleanUp, LeavesOutFunctionLines)
{
    const CleanCase &c = GetParam();
    NODE *src = build(c.tree);
    std::string before = show(src);
    EXPECT_EQ(show(copy_clean_tree(src)), c.expected);
    EXPECT_EQ(show(src), before) << "the template is unchanged";
}

// Lines that begin with "+" or "-" are left out, except at the root, which is kept as it is.
// Dropping can nest: in "X(A(-f(-g(K))),B)" both f and g go and K moves up to be a child of A.
INSTANTIATE_TEST_SUITE_P(
    Templates, CleanUp,
    ::testing::Values(
        CleanCase{"X(+f,A(+g),-h,B)", "X(A,B)"},
        CleanCase{"X(+f)", "X"},
        CleanCase{"+root(A,-x)", "+root(A)"},
        CleanCase{"X(A(+f,C x,-g),B(-h),D)", "X(A(C x),B,D)"},
        CleanCase{"X(-a,-b,C)", "X(C)"},
        CleanCase{"X(A,B(C(D)),E)", "X(A,B(C(D)),E)"},
        /* children of a dropped line take its place */
        CleanCase{"X(+f(K1,K2),A)", "X(K1,K2,A)"},
        CleanCase{"X(A,-f(K(L),+g),B)", "X(A,K(L),B)"},
        CleanCase{"X(A(-f(-g(K))),B)", "X(A(K),B)"}));

TEST_F(Copy, CleanUpTreeWithCloningConstructorSharesTexts)
{
    NODE *src = build("X(+f,A)");
    NODE *clean = clean_up_tree(src, ged_clone_node);
    EXPECT_EQ(show(clean), "X(A)");
    EXPECT_EQ(clean->line, src->line);
    // The first child of the source is the dropped "+f", so the clean tree's first child matches
    // that node's sibling.
    EXPECT_EQ(clean->child->line, src->child->sibling->line);
    EXPECT_EQ(clean_up_tree(nullptr, ged_clone_node), nullptr);
    EXPECT_EQ(clean_up_tree(src, nullptr), nullptr);
    EXPECT_EQ(copy_clean_tree(nullptr), nullptr);
}

} // namespace
