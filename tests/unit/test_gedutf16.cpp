/*
 * UTF-16 input as a stream: LE and BE, with and without a byte-order
 * mark, give the UTF-8 of the original text whatever the sizes of the
 * pieces going in and coming out; broken input comes out as U+FFFD and
 * is counted; the stream over a file reads like the UTF-8 file would.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

/* A small GEDCOM text with 1-, 2-, 3- and 4-byte characters (the last a
 * surrogate pair in UTF-16). */
const std::string TEXT = "0 HEAD\r\n1 CHAR UNICODE\r\n0 @I1@ INDI\r\n"
                         "1 NAME Hl\xC3\xB6\xC3\xB0vir /\xC3\x9E" "orfinnsson/\r\n"
                         "1 NOTE \xE2\x82\xAC 5 \xF0\x9F\x98\x80 \xF0\x90\x90\xB7\r\n0 TRLR\r\n";

/* The text as UTF-16 in the given order, written here from the code
 * points without the library. */
std::string utf16(const std::string &utf8, bool bigEndian, bool mark)
{
    std::vector<uint32_t> cps;
    // The mark goes through the same writer as the text, so it comes out as FF FE in little-endian
    // order and FE FF in big-endian order.
    if (mark)
        cps.push_back(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length; nothing checks the bytes that follow, so the
        // argument must be valid UTF-8.
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask drops the length bits of the lead byte. For C3 B6, n is 2 and the mask 0x1F,
        // which leaves 3; the loop then makes 3 << 6 | 0x36, that is 0xF6.
        uint32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        cps.push_back(cp);
        i += static_cast<size_t>(n);
    }
    std::string out;
    auto unit = [&](uint32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (uint32_t cp : cps) {
        // Code points past 0xFFFF need two units. U+1F600 less 0x10000 is 0xF600; its upper ten
        // bits give 0xD83D and its lower ten 0xDE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

/* Converts in pieces of inStep bytes, taking the output in pieces of
 * outStep bytes. */
std::string stream(GedCharset cs, const std::string &in, size_t inStep, size_t outStep,
                   GedCharStats *stats = nullptr)
{
    GedUtf16Stream s;
    EXPECT_TRUE(ged_utf16_begin(&s, cs));
    std::string out;
    std::vector<unsigned char> buf(outStep);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.data());
    const unsigned char *end = p + in.size();
    while (p < end) {
        // The last piece may be shorter than inStep.
        const unsigned char *pieceEnd = p + std::min(inStep, static_cast<size_t>(end - p));
        // One piece can take several calls: convert moves p on and stops when out is full. With
        // outStep 1 a three-byte character leaves in three calls, so the rest of it has to wait
        // inside s.
        while (p < pieceEnd) {
            size_t n = ged_utf16_convert(&s, &p, pieceEnd, buf.data(), outStep);
            out.append(reinterpret_cast<char *>(buf.data()), n);
            if (p < pieceEnd) {
                EXPECT_EQ(n, outStep) << "stopped with input left but room in out";
            }
        }
    }
    size_t n;
    // Finish is called until it gives 0, because what is left may be longer than buf. A high
    // surrogate at the end becomes three bytes of U+FFFD, which takes three calls when outStep is
    // 1.
    while ((n = ged_utf16_finish(&s, buf.data(), outStep)) > 0)
        out.append(reinterpret_cast<char *>(buf.data()), n);
    // Copied after finish, since a unit left incomplete at the end can be counted no earlier.
    if (stats != nullptr)
        *stats = s.stats;
    return out;
}

TEST(Utf16Stream, EveryPieceSizeGivesTheUtf8Text)
{
    // The last two forms have neither a mark nor a named byte order, so the stream must work out
    // the order from the text itself.
    struct Form {
        GedCharset cs;
        bool bigEndian, mark;
    } forms[] = {
        {GED_CS_UTF16LE, false, true}, {GED_CS_UTF16BE, true, true},
        {GED_CS_UTF16LE, false, false}, {GED_CS_UTF16BE, true, false},
        {GED_CS_UNICODE, false, true}, {GED_CS_UNICODE, true, true},
        {GED_CS_UNICODE, true, false}, {GED_CS_UNICODE, false, false},
    };
    for (const Form &f : forms) {
        const std::string in = utf16(TEXT, f.bigEndian, f.mark);
        // Odd sizes cut units in half, and a size of 2 cuts between the halves of a surrogate
        // pair.
        for (size_t inStep = 1; inStep <= 17; ++inStep)
            for (size_t outStep : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}}) {
                GedCharStats stats{};
                // An assertion that ends the test at the first mismatch, as one fault would
                // otherwise be reported for a great many size pairs.
                ASSERT_EQ(stream(f.cs, in, inStep, outStep, &stats), TEXT)
                    << ged_charset_name(f.cs) << (f.bigEndian ? " BE" : " LE") << (f.mark ? " mark" : "")
                    << " in " << inStep << " out " << outStep;
                EXPECT_EQ(stats.malformed, 0u);
            }
    }
}

TEST(Utf16Stream, BrokenInputIsReplacedAndCounted)
{
    // The count is in bytes, not characters: 2 for a lone surrogate, 1 for an odd last byte. In
    // the case of two highs the first is replaced and the second still joins DE00 to make U+1F600.
    struct Case {
        const char *name;
        // These strings contain zero bytes, so the cases are built with an explicit length; a
        // plain literal would end at the first zero.
        std::string le; /* little-endian, no mark */
        std::string utf8;
        uint64_t malformed;
    } cases[] = {
        {"lone high surrogate", std::string("\x3D\xD8" "A\0", 4), "\xEF\xBF\xBD" "A", 2},
        {"lone low surrogate", std::string("A\0\x00\xDC", 4), "A\xEF\xBF\xBD", 2},
        {"two highs then a pair", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), "\xEF\xBF\xBD\xF0\x9F\x98\x80", 2},
        {"high surrogate at the end", std::string("A\0\x3D\xD8", 4), "A\xEF\xBF\xBD", 2},
        {"odd byte at the end", std::string("A\0B", 3), "A\xEF\xBF\xBD", 1},
        {"mark after the start is kept", std::string("A\0\xFF\xFE", 4), "A\xEF\xBB\xBF", 0},
    };
    for (const Case &c : cases)
        for (size_t inStep : {size_t{1}, size_t{2}, size_t{3}, size_t{64}}) {
            GedCharStats stats{};
            EXPECT_EQ(stream(GED_CS_UTF16LE, c.le, inStep, 1, &stats), c.utf8) << c.name;
            EXPECT_EQ(stats.malformed, c.malformed) << c.name;
        }
}

TEST(Utf16Stream, OnlyUtf16Sets)
{
    GedUtf16Stream s;
    EXPECT_FALSE(ged_utf16_begin(&s, GED_CS_UTF8));
    EXPECT_FALSE(ged_utf16_begin(&s, GED_CS_ANSEL));
    const unsigned char in[] = {'A', 0};
    const unsigned char *p = in;
    unsigned char out[4];
    // Runs on the stream whose last begin was refused: nothing may be written and p must stay
    // where it was.
    EXPECT_EQ(ged_utf16_convert(&s, &p, in + 2, out, sizeof out), 0u);
    EXPECT_EQ(p, in) << "a refused stream takes nothing";
    EXPECT_FALSE(ged_utf16_begin(nullptr, GED_CS_UTF16LE));
}

TEST(Utf16File, ReadsAsUtf8)
{
    for (bool bigEndian : {false, true}) {
        // A lone high surrogate, D83D, is added after the text in the byte order of the file, to
        // show that the file stream replaces and counts as well.
        std::string bytes = utf16(TEXT, bigEndian, true) + std::string("\x3D\xD8", 2);
        if (bigEndian)
            bytes = utf16(TEXT, true, true) + std::string("\xD8\x3D", 2);
        FILE *raw = tmpfile();
        ASSERT_NE(raw, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), raw);
        // C requires a repositioning between writing and reading the same stream.
        rewind(raw);
        GedCharStats stats{};
        FILE *fp = ged_open_utf16(raw, GED_CS_UNICODE, &stats);
        ASSERT_NE(fp, nullptr);
        /* Character by character, and lines, as a reader takes them. */
        std::string got;
        int c = fgetc(fp);
        ASSERT_NE(c, EOF);
        got += static_cast<char>(c);
        ASSERT_EQ(ungetc(c, fp), c);
        // The character pushed back is delivered again by the loop below, so keeping it here would
        // double it.
        got.clear();
        // Room for six bytes and the terminator, so most lines arrive in several pieces and a
        // multi-byte character may be cut between two of them.
        char line[7];
        while (fgets(line, sizeof line, fp) != nullptr)
            got += line;
        EXPECT_TRUE(feof(fp));
        EXPECT_EQ(got, TEXT + "\xEF\xBF\xBD");
        EXPECT_NE(fseek(fp, 0, SEEK_SET), 0) << "the stream cannot be moved";
        EXPECT_EQ(fclose(fp), 0);
        // stats is filled by the fclose above, so it has to outlive fp and cannot be checked
        // earlier.
        EXPECT_EQ(stats.malformed, 2u) << "counted when closed";
        EXPECT_EQ(fgetc(raw), EOF) << "the file is left open, read to its end";
        fclose(raw);
    }
    EXPECT_EQ(ged_open_utf16(stdin, GED_CS_ANSEL, nullptr), nullptr);
}

} // namespace
