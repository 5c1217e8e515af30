/*
 * Checks the functions that treat a line of text as words: comparing first words with and without
 * regard to case, comparing n words, stepping forward and back by a word, and cutting a line after
 * its first word. Tables of cases drive the two comparisons, and each row runs as a test of its
 * own. The stepping tests expect pointers into the very text that was passed in. One test builds
 * nodes in a pool to compare their tags and destroys that pool before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gedcom.h"

namespace {

const unsigned char *u(const char *s) { return ged_u(s); }

// 0 stands for a match and 1 for a difference, so "indi" against "INDI" is 1, 0: different by
// case, equal without it.
struct MatchCase {
    const char *a;
    const char *b;
    int16_t match;  /* ged_match */
    int16_t imatch; /* ged_imatch */
};

class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, ComparesFirstWordsOnly)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(ged_match(u(c.a), u(c.b)), c.match);
    EXPECT_EQ(ged_imatch(u(c.a), u(c.b)), c.imatch);
}

// A word ends at a blank, a tab or the end of the text. A leading blank makes the first word
// empty, so " x" and "\ty" match while " INDI" and "INDI" do not. Bytes above 127 are not folded:
// 0xE9 and 0xC9 differ in both columns.
INSTANTIATE_TEST_SUITE_P(
    Words, Match,
    ::testing::Values(MatchCase{"INDI", "INDI", 0, 0},
                      MatchCase{"INDI", "INDIVIDUAL", 1, 1},
                      MatchCase{"INDIVIDUAL", "INDI", 1, 1},
                      MatchCase{"indi", "INDI", 1, 0},
                      MatchCase{"INDI", "indi", 1, 0},
                      MatchCase{"NAME John", "NAME Jack", 0, 0},
                      MatchCase{"INDI", "INDI @I1@", 0, 0},
                      MatchCase{"INDI\t", "INDI", 0, 0},
                      MatchCase{"INDI", "INDI\tx", 0, 0},
                      MatchCase{" INDI", "INDI", 1, 1},
                      MatchCase{" x", "\ty", 0, 0},
                      MatchCase{"", "", 0, 0},
                      MatchCase{"", "A", 1, 1},
                      MatchCase{"\xe9t\xe9", "\xc9T\xc9", 1, 1},
                      MatchCase{"put_field", "put_field x", 0, 0}));

TEST(Match, NoneNeverMatches)
{
    EXPECT_EQ(ged_match(nullptr, u("A")), 1);
    EXPECT_EQ(ged_match(u("A"), nullptr), 1);
    EXPECT_EQ(ged_imatch(nullptr, nullptr), 1);
}

TEST(Match, TagsOfNodes)
{
    POOL *pool = ged_create_pool(1000, sizeof(NODE));
    ged_set_pool(pool);
    unsigned char a[] = "@I1@ INDI";
    unsigned char b[] = "INDI x";
    unsigned char c[] = "FAM";
    NODE *na = ged_clone_node(a, nullptr, nullptr);
    NODE *nb = ged_clone_node(b, nullptr, nullptr);
    NODE *nc = ged_clone_node(c, nullptr, nullptr);
    EXPECT_EQ(ged_match_tags(na, nb), 0);
    EXPECT_EQ(ged_match_tags(na, nc), 1);
    EXPECT_EQ(ged_match_tags(na, nullptr), 1);
    // A node without a line does not match even itself.
    nc->line = nullptr;
    EXPECT_EQ(ged_match_tags(nc, nc), 1);
    ged_destroy_pool();
    ged_set_pool(nullptr);
}

struct MatchnCase {
    const char *a;
    const char *b;
    int16_t n;
    int16_t expected;
};

// googletest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const MatchnCase &c)
{
    return os << "[" << c.a << "] vs [" << c.b << "] n=" << c.n;
}

// Once n words have passed, 0 means both lines end there, 1 that line2 alone goes on, and 3 that
// line1 goes on. Before that, -1 means both ended together, 2 that line2 ended at a blank of
// line1, and 3 or 4 that line1 has the greater or the smaller byte where they part. "NAME Jack"
// and "NAME John" with n = 2 part at 'a' < 'o', which gives 4. Bytes compare as unsigned, so 0xFF
// is above 0x01.
class Matchn : public ::testing::TestWithParam<MatchnCase> {};

TEST_P(Matchn, ClassifiesTheOutcome)
{
    const MatchnCase &c = GetParam();
    EXPECT_EQ(ged_matchn(u(c.a), u(c.b), c.n), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Matchn,
    ::testing::Values(
        /* n words passed */
        MatchnCase{"NAME", "NAME", 1, 0},
        MatchnCase{"NAME", "NAME John", 1, 1},
        MatchnCase{"NAME John", "NAME", 1, 3},
        MatchnCase{"NAME John", "NAME Jack", 1, 3},
        MatchnCase{"NAME", "NAMES", 1, 4},
        MatchnCase{"NAME John", "NAME John", 2, 0},
        MatchnCase{"NAME John", "NAME John Smith", 2, 1},
        MatchnCase{"NAME  John", "NAME  John", 2, 0},
        MatchnCase{"NAME\tX", "NAME\n", 1, 3},
        /* parted or ended before n words */
        MatchnCase{"NAMES", "NAME", 1, 3},
        MatchnCase{"NAME John", "NAME", 2, 2},
        MatchnCase{"NAME", "NAME", 2, -1},
        MatchnCase{"NAME Jack", "NAME John", 2, 4},
        MatchnCase{"NAME", "NAME John", 2, 4},
        MatchnCase{"B", "A", 1, 3},
        MatchnCase{"A", "B", 1, 4},
        /* negative n: the whole of line1 */
        MatchnCase{"A B C", "A B C", -1, -1},
        MatchnCase{"A B C", "A B", -1, 2},
        MatchnCase{"A B", "A B C", -1, 4},
        /* n of 0: first characters decide */
        MatchnCase{"", "", 0, 0},
        MatchnCase{"", " x", 0, 1},
        MatchnCase{" a", " b", 0, 3},
        MatchnCase{"B", "A", 0, 3},
        MatchnCase{"A", "B", 0, 4},
        MatchnCase{"A", "A", 0, -1},
        /* leading blanks do not count as a word end */
        MatchnCase{" NAME", " NAME", 1, 0},
        MatchnCase{"\xff", "\x01", 1, 3}));

TEST(Matchn, NoneIsMinusOne)
{
    EXPECT_EQ(ged_matchn(nullptr, u("A"), 1), -1);
    EXPECT_EQ(ged_matchn(u("A"), nullptr, 1), -1);
}

TEST(Words, SkipWord)
{
    const unsigned char *t = u("A BB CCC");
    EXPECT_EQ(ged_skip_word(t), t + 2);
    EXPECT_EQ(ged_skip_word(t + 2), t + 5);
    EXPECT_EQ(ged_skip_word(t + 5), nullptr);
    EXPECT_EQ(ged_skip_word(t + 6), nullptr) << "inside the last word";
    // Blanks at the end lead to no further word, so the result is none and not a pointer to the
    // terminator.
    const unsigned char *blanks = u("CCC \t ");
    EXPECT_EQ(ged_skip_word(blanks), nullptr);
    const unsigned char *lead = u("  X");
    EXPECT_EQ(ged_skip_word(lead), lead + 2) << "an empty first word";
    EXPECT_EQ(ged_skip_word(u("")), nullptr);
    EXPECT_EQ(ged_skip_word(nullptr), nullptr);
}

TEST(Words, PrevWord)
{
    const unsigned char *t = u("A BB CCC");
    EXPECT_EQ(ged_prev_word(t + 5, t), t + 2);
    EXPECT_EQ(ged_prev_word(t + 6, t), t + 2) << "inside a word";
    EXPECT_EQ(ged_prev_word(t + 2, t), t);
    EXPECT_EQ(ged_prev_word(t, t), nullptr) << "the first word";
    EXPECT_EQ(ged_prev_word(t + 4, t), t + 2) << "blanks in front count as the next word";
    const unsigned char *lead = u("  A\t\tB");
    EXPECT_EQ(ged_prev_word(lead + 5, lead), lead + 2);
    EXPECT_EQ(ged_prev_word(lead + 2, lead), nullptr);
    EXPECT_EQ(ged_prev_word(lead, lead), nullptr);
    EXPECT_EQ(ged_prev_word(t + 8, t), nullptr) << "empty text";
    EXPECT_EQ(ged_prev_word(nullptr, t), nullptr);
    EXPECT_EQ(ged_prev_word(t, nullptr), nullptr);
    EXPECT_EQ(ged_prev_word(lead + 2, lead + 5), nullptr)
        << "a reference in front of the start never walks out";
}

TEST(Words, ClipWord)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {{"NAME John", "NAME"}, {" NAME", ""},      {"NAME", "NAME"},
                 {"A\tB", "A"},         {"AB\r\n", "AB"}, {"", ""}};
    for (auto &c : cases) {
        char buf[32];
        // ged_clip_word cuts by writing into the text, so each literal is first copied to a
        // writable buffer; a new case must fit its 32 bytes with the terminator.
        std::strcpy(buf, c.in);
        ged_clip_word(ged_u(buf));
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    ged_clip_word(nullptr);
}

} // namespace
