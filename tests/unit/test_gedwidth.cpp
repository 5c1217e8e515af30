/*
 * Widths in characters over 1- to 4-byte UTF-8 characters, cuts that fall
 * between characters, and fixed-width fields in characters and in bytes:
 * never invalid UTF-8 out of valid UTF-8 in, always exactly the width.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gedcom.h"

namespace {

// The pointer carries no length, so callers pass the byte count beside it from size().
const unsigned char *U(const std::string &s) { return ged_u(s.c_str()); }

/* a, o diaeresis (2 bytes), euro (3), grinning face (4). */
const std::string MIXED = "a\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8Width, CountsHeadsAndTails)
{
    EXPECT_EQ(ged_utf8_chars(U(MIXED), MIXED.size()), 4u);
    // heads[n] is the byte length of the first n characters, which begin at bytes 0, 1, 3 and 6
    // and end at 10. The last entry asks for five characters out of four and must stay at the full
    // 10.
    const size_t heads[] = {0, 1, 3, 6, 10, 10};
    // tails[n] is the byte offset where the last n characters begin: one character back is 6, none
    // is the end, and five out of four stops at 0.
    const size_t tails[] = {10, 6, 3, 1, 0, 0};
    for (size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(ged_utf8_head(U(MIXED), MIXED.size(), n), heads[n]) << n;
        EXPECT_EQ(ged_utf8_tail(U(MIXED), MIXED.size(), n), tails[n]) << n;
    }
    /* A byte that begins no valid sequence is one character. */
    struct Case {
        std::string text;
        // Each byte outside a valid sequence counts alone, so the cut euro gives 2 and the
        // surrogate 3, while C3 B6 C3 gives 2: one whole character and one stray lead byte.
        size_t chars;
        bool valid;
    } cases[] = {
        {"", 0, true},
        {"plain", 5, true},
        {"a\xFF" "b", 3, false},
        {"\xE2\x82", 2, false},       /* a cut sequence */
        {"\xED\xA0\x80", 3, false},   /* a surrogate    */
        {"\xC3\xB6\xC3", 2, false},
        {MIXED, 4, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ged_utf8_chars(U(c.text), c.text.size()), c.chars) << c.text;
        EXPECT_EQ(ged_utf8_valid(U(c.text), c.text.size()), c.valid) << c.text;
    }
}

TEST(Utf8Width, CutsBetweenCharactersOfValidText)
{
    // want[max] is the last character boundary at or below max. The boundaries are 0, 1, 3, 6 and
    // 10, so a limit of 5 gives 3, and 11, past the end, gives the length 10.
    const size_t want[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
    for (size_t max = 0; max < 12; ++max)
        EXPECT_EQ(ged_utf8_cut(U(MIXED), MIXED.size(), max), want[max]) << max;
    /* Text that is not valid UTF-8 is cut where asked. */
    const std::string bad = "\xC3\xB6\xFF\xC3\xB6";
    // Byte 4 lies inside the last character. In valid text the cut would fall back to 3, but the
    // FF makes the whole text invalid.
    EXPECT_EQ(ged_utf8_cut(U(bad), bad.size(), 4), 4u);
    EXPECT_EQ(ged_utf8_cut(U(bad), bad.size(), 9), bad.size());
}

std::string fit(const std::string &text, int32_t width, GedWidthMode mode, bool right,
                char fill = '*', size_t outSize = 256)
{
    // The byte past outSize is a guard. The nonzero filling also exposes a missing terminator,
    // which zeroed memory would hide.
    std::vector<unsigned char> out(outSize + 1, 0xAA);
    size_t n = ged_utf8_fit(U(text), text.size(), width, mode, right, static_cast<unsigned char>(fill),
                            out.data(), outSize);
    EXPECT_EQ(out[outSize], 0xAA) << "wrote past outSize";
    // n leaves out the terminator, so it must stay below outSize. An outSize of 0 cannot go
    // through this helper, since out[0] would then be the guard.
    EXPECT_EQ(out[n], 0) << "terminated";
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

TEST(Utf8Fit, KnownFields)
{
    struct Case {
        std::string text;
        int32_t width;
        GedWidthMode mode;
        // With right set the fill goes in front, and a text that is too long keeps its end instead
        // of its beginning.
        bool right;
        std::string want;
    } cases[] = {
        {"ab", 4, GED_WIDTH_CHARS, false, "ab**"},
        {"ab", 4, GED_WIDTH_CHARS, true, "**ab"},
        {"\xC3\xA9", 3, GED_WIDTH_CHARS, false, "\xC3\xA9**"},
        {"a\xC3\xA9\xE2\x82\xAC", 2, GED_WIDTH_CHARS, false, "a\xC3\xA9"},
        {"a\xC3\xA9\xE2\x82\xAC", 2, GED_WIDTH_CHARS, true, "\xC3\xA9\xE2\x82\xAC"},
        {"\xC3\xA9", 1, GED_WIDTH_BYTES, false, "*"},           /* never half a character */
        {"a\xC3\xA9", 2, GED_WIDTH_BYTES, false, "a*"},
        {"\xC3\xA9" "a", 2, GED_WIDTH_BYTES, true, "*a"},
        {"a\xC3\xA9", 3, GED_WIDTH_BYTES, false, "a\xC3\xA9"},
        {"a\xFF\xC3\xA9", 3, GED_WIDTH_BYTES, false, "a\xFF\xC3"}, /* bytes as today */
        {"ab", 4, GED_WIDTH_BYTES, true, "**ab"},
        {"abc", 0, GED_WIDTH_CHARS, false, ""},
        {"abc", -3, GED_WIDTH_BYTES, false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fit(c.text, c.width, c.mode, c.right), c.want)
            << c.text << " width " << c.width << (c.mode == GED_WIDTH_CHARS ? " chars" : " bytes")
            << (c.right ? " right" : " left");
}

/* Fields of 1 to 12 over names with 2-, 3- and 4-byte characters. */
TEST(Utf8Fit, WidthsOneToTwelve)
{
    // In bytes the three names that are not empty exceed 12, so their byte fields are cut at every
    // width; in characters the euros (5) and the third name (8) are also padded.
    const std::string names[] = {
        "Hl\xC3\xB6\xC3\xB0vir /\xC3\x9E" "orfinnsson/",
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
        "Zo\xC3\xAB \xF0\x9F\x98\x80\xF0\x9F\x98\x80 x",
        "",
    };
    for (const std::string &name : names)
        for (int32_t w = 1; w <= 12; ++w)
            for (bool right : {false, true}) {
                std::string c = fit(name, w, GED_WIDTH_CHARS, right);
                EXPECT_TRUE(ged_utf8_valid(U(c), c.size())) << name << " " << w;
                EXPECT_EQ(ged_utf8_chars(U(c), c.size()), static_cast<size_t>(w)) << name << " " << w;
                std::string b = fit(name, w, GED_WIDTH_BYTES, right);
                EXPECT_TRUE(ged_utf8_valid(U(b), b.size())) << name << " " << w;
                // A character that would be split gives way to fill: five euros in 4 bytes leave
                // one euro and one fill byte.
                EXPECT_EQ(b.size(), static_cast<size_t>(w)) << name << " " << w;
            }
}

TEST(Utf8Fit, SmallBufferCutsBetweenCharacters)
{
    const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC";
    // The whole field would be two euros and three fills, 9 bytes. Only 4 bytes fit beside the
    // terminator, and the second euro would need 6.
    EXPECT_EQ(fit(euros, 5, GED_WIDTH_CHARS, false, '*', 5), "\xE2\x82\xAC");
    // Here the fill comes first and takes 3 bytes, which leaves one byte, too few for a euro.
    EXPECT_EQ(fit(euros, 5, GED_WIDTH_CHARS, true, '*', 5), "***");
    EXPECT_EQ(fit(euros, 2, GED_WIDTH_CHARS, false, '*', 1), "");
    unsigned char out[1] = {0xAA};
    // Without room even for a terminator nothing may be written, so this calls the function
    // directly instead of through fit, which checks for one.
    EXPECT_EQ(ged_utf8_fit(U(euros), euros.size(), 2, GED_WIDTH_CHARS, false, ' ', out, 0), 0u);
    EXPECT_EQ(out[0], 0xAA);
}

} // namespace
