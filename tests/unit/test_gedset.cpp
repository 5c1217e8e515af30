/*
 * Exercises the calls that replace a node's whole line, tag, value or xref, and pins down when
 * they rewrite the old text and when they build a new line in the current pool. A fixture gives
 * each test a fresh current pool and an error handler that logs codes into a shared vector. Table
 * cases go through one dispatcher, so a single test body checks the returned pointer, text, length
 * and storage for all four setters. The remaining tests cover null input, a missing pool, a
 * refused heap, a replaced allocation slot, where new lines lie in the pool, and values given by
 * length.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

// Lives at namespace level because the handler is a plain function with no context argument. SetUp
// empties it, so codes from one test don't leak into the next.
std::vector<int16_t> reported;
int16_t record_error(int16_t err_no, NODE *)
{
    reported.push_back(err_no);
    return 1;
}

class Setters : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        ged_set_error_handler(record_error);
        pool = ged_create_pool(2000, sizeof(NODE));
        ged_set_pool(pool);
    }
    // Order matters here. The heap functions go back to the defaults before the pool is released,
    // since a test may have left a refusing allocator in place. The pool is made current again
    // because ged_destroy_pool takes no argument and a test may have set the current pool to null.
    // The handler goes last, so errors raised during the cleanup are still recorded.
    void TearDown() override
    {
        ged_set_heap(nullptr, nullptr);
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
        ged_set_error_handler(nullptr);
    }
    // Kept apart from the library's current pool so that TearDown can still find it after a test
    // has cleared that one.
    POOL *pool = nullptr;
};

enum Field { LINE, TAG, VALUE, XREF };

// One row of the table: the setter to call, the line before, the argument, and the exact line
// expected after.
struct SetCase {
    Field field;
    const char *before;
    const char *arg;
    const char *after;
    bool inPlace; /* the new line is the old text, rewritten */
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the failing row as text
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const SetCase &c)
{
    return os << "[" << c.before << "] <- [" << c.arg << "]";
}

class SetTable : public Setters, public ::testing::WithParamInterface<SetCase> {};

// Gives the four setters one signature so that tests can loop over the fields. An unknown field
// yields null, which the table test's first assertion would catch.
unsigned char *apply(Field f, NODE *node, const unsigned char *arg)
{
    switch (f) {
    case LINE: return ged_set_line(node, arg);
    case TAG: return ged_set_tag(node, arg);
    case VALUE: return ged_set_value(node, arg);
    case XREF: return ged_set_xref(node, arg);
    }
    return nullptr;
}

TEST_P(SetTable, RewritesInPlaceOrBuildsANewLine)
{
    const SetCase &c = GetParam();
    /* The text belongs to the test, as a reader buffer would; a second
     * node shares it. */
    unsigned char text[64];
    std::snprintf(ged_s(text), sizeof text, "%s", c.before);
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    // Cloning shares the text pointer instead of copying it, so this node reveals whether the
    // setter wrote into the old buffer or left it alone.
    NODE *sharer = ged_clone_node(text, nullptr, nullptr);

    unsigned char *result = apply(c.field, node, ged_u(c.arg));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, node->line);
    EXPECT_STREQ(ged_s(node->line), c.after);
    EXPECT_EQ(node->length, std::strlen(c.after));
    // Pointer identity decides the case, not just the text: equal text at a new address would
    // still fail an in-place row.
    if (c.inPlace) {
        EXPECT_EQ(node->line, text);
        EXPECT_STREQ(ged_s(sharer->line), c.after) << "sharers see the change";
    } else {
        EXPECT_NE(node->line, text);
        EXPECT_STREQ(ged_s(sharer->line), c.before) << "old text left alone";
    }
    EXPECT_TRUE(reported.empty());
}

// In every row the rewrite is in place exactly when the result is no longer than the old line.
// "@I1@INDI" with "@X@" gives "@X@ INDI", 8 characters for 8, so it stays; with "@I2@" it needs 9,
// so a new line is built. Spacing can depend on the path: the tag AKA keeps the leading blanks of
// "  NAME John", while NICKNAME, which needs a new line, drops them. A tag argument counts only up
// to its first blank, and an empty value leaves "NAME " from "NAME John" but no added blank on a
// bare "NAME".
INSTANTIATE_TEST_SUITE_P(
    Cases, SetTable,
    ::testing::Values(
        SetCase{LINE, "NAME John", "NAME Al", "NAME Al", true},
        SetCase{LINE, "NAME John", "NAME Jack", "NAME Jack", true},
        SetCase{LINE, "NAME John", "NAME Jonathan", "NAME Jonathan", false},
        SetCase{LINE, "HEAD", "", "", true},

        SetCase{VALUE, "NAME John", "Al", "NAME Al", true},
        SetCase{VALUE, "NAME John", "Jonathan", "NAME Jonathan", false},
        SetCase{VALUE, "NAME John", "", "NAME ", true},
        SetCase{VALUE, "NAME ", "X", "NAME  X", false},
        SetCase{VALUE, "NAME", "X", "NAME X", false},
        SetCase{VALUE, "NAME", "", "NAME", true},
        SetCase{VALUE, "NAME  John", "Bob", "NAME Bob", true},
        SetCase{VALUE, "NAME\tJohn", "Jonathan", "NAME Jonathan", false},
        SetCase{VALUE, "@I1@ INDI", "Y", "@I1@ INDI Y", false},

        SetCase{TAG, "@I1@ NAME John Smith", "AKA", "@I1@ AKA John Smith", true},
        SetCase{TAG, "@I1@ NAME John Smith", "NICKNAME", "@I1@ NICKNAME John Smith", false},
        SetCase{TAG, "NAME John", "GIVN", "GIVN John", true},
        SetCase{TAG, "NAME\tJohn", "AKA", "AKA John", true},
        SetCase{TAG, "  NAME John", "AKA", "  AKA John", true},
        SetCase{TAG, "  NAME John", "NICKNAME", "NICKNAME John", false},
        SetCase{TAG, "NAME", "NICKNAME", "NICKNAME", false},
        SetCase{TAG, "NAME ", "NICKNAME", "NICKNAME", false},
        SetCase{TAG, "NAME", "AKA", "AKA", true},
        SetCase{TAG, "NAME John", "AKA and more", "AKA John", true},
        SetCase{TAG, "@I1@NAME John", "NICKNAME", "@I1@ NICKNAME John", false},

        SetCase{XREF, "INDI", "@I22@", "@I22@ INDI", false},
        SetCase{XREF, "@I10@ INDI", "@I1@", "@I1@ INDI", true},
        SetCase{XREF, "@I1@ INDI", "@I2@", "@I2@ INDI", true},
        SetCase{XREF, "@I1@   INDI", "@I2@", "@I2@   INDI", true},
        SetCase{XREF, "@I1@ INDI", "", " INDI", true},
        SetCase{XREF, "INDI", "", "INDI", true},
        SetCase{XREF, "@I1@ INDI", "@I123@", "@I123@ INDI", false},
        SetCase{XREF, "  INDI X", "@I1@", "@I1@ INDI X", false},
        SetCase{XREF, "@I1@INDI", "@I2@", "@I2@ INDI", false},
        SetCase{XREF, "@I1@INDI", "@X@", "@X@ INDI", true}));

TEST_F(Setters, NoneArgumentsGiveNone)
{
    unsigned char text[] = "NAME John";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    const unsigned char *x = ged_u("X");
    for (Field f : {LINE, TAG, VALUE, XREF}) {
        EXPECT_EQ(apply(f, nullptr, x), nullptr);
        EXPECT_EQ(apply(f, node, nullptr), nullptr);
    }
    // Without a line there is no tag, value or xref to work around, so those setters return null;
    // setting the whole line needs nothing from the old one.
    node->line = nullptr;
    EXPECT_EQ(ged_set_tag(node, x), nullptr);
    EXPECT_EQ(ged_set_value(node, x), nullptr);
    EXPECT_EQ(ged_set_xref(node, x), nullptr);
    EXPECT_NE(ged_set_line(node, x), nullptr) << "a cleared node gets a new line";
    EXPECT_STREQ(ged_s(node->line), "X");
}

TEST_F(Setters, WithoutCurrentPoolOnlyInPlaceFieldChangesSucceed)
{
    unsigned char text[] = "@I1@ NAME John";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    ged_set_pool(nullptr);
    // "X" would fit over the old 14 characters, yet this setter still returns null, unlike the
    // three field setters below.
    EXPECT_EQ(ged_set_line(node, ged_u("X")), nullptr) << "needs a pool always";
    EXPECT_EQ(ged_set_value(node, ged_u("Jonathan")), nullptr);
    EXPECT_EQ(ged_set_tag(node, ged_u("NICKNAME")), nullptr);
    EXPECT_EQ(ged_set_xref(node, ged_u("@I12345@")), nullptr);
    EXPECT_STREQ(ged_s(node->line), "@I1@ NAME John") << "nothing changed";
    // Each change now fits over the old piece: Al over John, AKA over NAME, and @I2@ over @I1@ at
    // equal length. The result is 4 + 1 + 3 + 1 + 2 = 11 characters.
    EXPECT_NE(ged_set_value(node, ged_u("Al")), nullptr);
    EXPECT_NE(ged_set_tag(node, ged_u("AKA")), nullptr);
    EXPECT_NE(ged_set_xref(node, ged_u("@I2@")), nullptr);
    EXPECT_STREQ(ged_s(node->line), "@I2@ AKA Al");
    EXPECT_EQ(node->length, 11);
}

void *refuse_alloc(size_t) { return nullptr; }

TEST_F(Setters, FailedAllocationLeavesTheNodeWithoutLine)
{
    unsigned char text[] = "@I1@ NAME John";
    // Same order as the fields in the loop below, and each one too long to fit in place, so every
    // setter has to allocate.
    const unsigned char *longer[] = {ged_u("@I1@ NAME Jonathan"), ged_u("NICKNAME"),
                                     ged_u("Jonathan"), ged_u("@I12345@")};
    ged_alloc_pool(2000); /* the first chunk is full */
    ged_set_heap(refuse_alloc, std::free);
    int i = 0;
    for (Field f : {LINE, TAG, VALUE, XREF}) {
        // Proves the setup on each pass: with the chunks used up and the heap refusing, even a
        // node cannot be allocated.
        NODE *node = ged_clone_node(text, nullptr, nullptr);
        ASSERT_EQ(node, nullptr) << "no room for the node either";
        ged_set_heap(nullptr, nullptr);
        node = ged_clone_node(text, nullptr, nullptr);
        ASSERT_NE(node, nullptr);
        // Uses up what is left of the chunk behind the first one, where the new node was just
        // placed, so the setter's request must go to the heap.
        ged_alloc_pool(curPool->firstChunk->nextChunk->free);
        ged_set_heap(refuse_alloc, std::free);
        // Drops anything logged by the refused clone above, so the check below sees only what the
        // setter reported.
        reported.clear();
        EXPECT_EQ(apply(f, node, longer[i++]), nullptr);
        EXPECT_EQ(node->line, nullptr);
        EXPECT_EQ(node->length, 0);
        EXPECT_EQ(reported, (std::vector<int16_t>{3}));
        EXPECT_STREQ(ged_s(text), "@I1@ NAME John");
    }
}

/* A pool whose allocation slot a caller replaced: the slot sees every
 * request, whatever room the pool has. */
std::vector<uint32_t> slotRequests;
// Records the size, then forwards to the normal pool allocator, so the setters still get real
// memory.
void *counting_alloc(uint32_t size)
{
    slotRequests.push_back(size);
    return ged_alloc_pool(size);
}

TEST_F(Setters, NewLinesComeThroughAReplacedAllocationSlot)
{
    unsigned char text[] = "NAME";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    unsigned char xtext[] = "INDI";
    NODE *xnode = ged_clone_node(xtext, nullptr, nullptr);
    // Cleared after both nodes exist, so the list holds only requests made for lines.
    slotRequests.clear();
    pool->ged_alloc_pool = counting_alloc;
    ASSERT_NE(ged_set_value(node, ged_u("John")), nullptr);
    ASSERT_NE(ged_set_xref(xnode, ged_u("@I1@")), nullptr);
    ASSERT_NE(ged_set_tag(node, ged_u("NICKNAME")), nullptr);
    pool->ged_alloc_pool = ged_alloc_pool;
    // "NAME John" and "@I1@ INDI" take 9 characters plus the terminator, 10 each. The tag change
    // asks for 15, one more than the 14 that "NICKNAME John" and its terminator fill.
    EXPECT_EQ(slotRequests, (std::vector<uint32_t>{10, 10, 15}));
    EXPECT_STREQ(ged_s(node->line), "NICKNAME John");
    EXPECT_STREQ(ged_s(xnode->line), "@I1@ INDI");
}

/* New lines are the pieces ged_alloc_pool would hand out: from the first
 * chunk while it has room, then from the chunks added after it. */
TEST_F(Setters, NewLinesAreThePoolsNextPieces)
{
    unsigned char text[] = "DATE";
    // Each round takes a node and a line of at least 8 bytes from the pool, so 400 rounds outgrow
    // the 2000-byte first chunk and reach the added ones.
    for (uint32_t round = 0; round < 400; round++) {
        NODE *node = ged_clone_node(text, nullptr, nullptr);
        ASSERT_NE(node, nullptr);
        const std::string value = "v" + std::to_string(round);
        /* Where the pool's next piece of that size would begin. */
        CHUNK *first = curPool->firstChunk;
        // The longest line, "DATE v399", needs 10 bytes, so 16 leaves a margin. Once a second
        // chunk exists no address is predicted, and the pointer check below compares the line with
        // itself.
        const bool fits = first->nextChunk == nullptr && first->free >= 16;
        unsigned char *expected = fits ? first->curPtr : nullptr;
        ASSERT_NE(ged_set_value(node, ged_u(value.c_str())), nullptr);
        EXPECT_EQ(node->line, expected != nullptr ? expected : node->line);
        EXPECT_EQ(std::string(ged_s(node->line)), "DATE " + value);
        EXPECT_EQ(node->length, 5 + value.size());
    }
    EXPECT_NE(curPool->firstChunk->nextChunk, nullptr) << "the pool grew on the way";
    EXPECT_TRUE(reported.empty());
}

TEST_F(Setters, ValueTakenFromTheNodesOwnLine)
{
    NODE *node = ged_copy_node(ged_u(const_cast<char *>("NOTE   spaced")), nullptr, nullptr);
    // The argument points into the line being changed, so the setter must cope with source and
    // target in the same text. The three blanks shrink to one, giving 4 + 1 + 6 = 11 characters.
    ASSERT_NE(ged_set_value(node, ged_get_value(node)), nullptr);
    EXPECT_STREQ(ged_s(node->line), "NOTE spaced");
    EXPECT_EQ(node->length, 11);
}

/* ged_set_value_len with the value's length, from a value that is not
 * terminated there, makes what ged_set_value makes of the terminated
 * value: the same line and length, in place or not alike, and a new line
 * of the same size, taken as the pool's next piece. */
TEST_F(Setters, ValueByLengthIsValueByText)
{
    static const char *const cases[][2] = {
        {"NAME John", "Al"},   {"NAME John", "Jonathan"}, {"NAME John", ""},
        {"NAME ", "X"},        {"NAME", "X"},             {"NAME", ""},
        {"NAME  John", "Bob"}, {"NAME\tJohn", "Jonathan"}, {"@I1@ INDI", "Y"},
        {" NAME x", "longer value"}, {"NAME John", " lead"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " <- " + c[1]);
        unsigned char byText[64], byLen[64];
        std::snprintf(ged_s(byText), sizeof byText, "%s", c[0]);
        std::snprintf(ged_s(byLen), sizeof byLen, "%s", c[0]);
        NODE *a = ged_clone_node(byText, nullptr, nullptr);
        NODE *b = ged_clone_node(byLen, nullptr, nullptr);
        ASSERT_NE(ged_set_value(a, ged_u(c[1])), nullptr);
        // Read after the first node's change and before the second's, so it is the address the
        // second node's new line should get if one is needed.
        const CHUNK *first = curPool->firstChunk;
        const unsigned char *before =
            first->nextChunk == nullptr && first->free >= 64 ? first->curPtr : nullptr;
        // The extra text sits directly after the value, so a setter that read past the given
        // length would show it in the line.
        const std::string unterminated = std::string(c[1]) + "TAIL";
        unsigned char *result = ged_set_value_len(b, ged_u(unterminated.c_str()), std::strlen(c[1]));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result, b->line);
        EXPECT_STREQ(ged_s(b->line), ged_s(a->line));
        EXPECT_EQ(b->length, a->length);
        // Both nodes must have taken the same path: both still on their own buffer, or both on a
        // new line.
        EXPECT_EQ(a->line == byText, b->line == byLen);
        if (b->line != byLen && before != nullptr) {
            EXPECT_EQ(b->line, before) << "the pool's next piece";
        }
    }
    EXPECT_EQ(ged_set_value_len(nullptr, ged_u("x"), 1), nullptr);
    NODE *node = ged_copy_node(ged_u(const_cast<char *>("NAME")), nullptr, nullptr);
    EXPECT_EQ(ged_set_value_len(node, nullptr, 0), nullptr);
    EXPECT_TRUE(reported.empty());
}

} // namespace
