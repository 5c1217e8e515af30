/*
 * Character sets: names, the decision which set a file is read in, and
 * the conversion of values to UTF-8 (ANSEL against a table of known pairs,
 * the code pages, UTF-8 checked), cut only between characters.  The two
 * ANSEL files of the corpus must convert to valid NFC UTF-8, checked
 * independently of the library by Python's unicodedata.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "gedcom.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const unsigned char *U(const std::string &s) { return ged_u(s.c_str()); }

/* The value in cs as UTF-8, converted with ample room. */
std::string convert(GedCharset cs, const std::string &in, GedCharStats *stats = nullptr)
{
    std::vector<unsigned char> out(in.size() * 8 + 16);
    bool cut = true;
    size_t n = ged_to_utf8(cs, U(in), in.size(), out.data(), out.size(), stats, &cut);
    EXPECT_FALSE(cut) << "room was ample";
    EXPECT_EQ(out[n], 0) << "terminated";
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

TEST(CharsetNames, DeclaredAndUserNames)
{
    struct Case {
        const char *name;
        GedCharset cs;
    } cases[] = {
        {"ANSEL", GED_CS_ANSEL},         {"ansel", GED_CS_ANSEL},
        {"ANSI", GED_CS_ANSI},           {"ASCII", GED_CS_ASCII},
        {"UTF-8", GED_CS_UTF8},          {"UNICODE", GED_CS_UNICODE},
        {"IBMPC", GED_CS_IBMPC},         {"MACINTOSH", GED_CS_MACINTOSH},
        {"  UTF-8 ", GED_CS_UTF8},       {"ANSEL Z39.47", GED_CS_ANSEL},
        {"utf8", GED_CS_UTF8},           {"UTF-16BE", GED_CS_UTF16BE},
        {"UTF-16LE", GED_CS_UTF16LE},    {"UTF-16", GED_CS_UNICODE},
        {"windows-1252", GED_CS_ANSI},   {"CP437", GED_CS_IBMPC},
        {"MacRoman", GED_CS_MACINTOSH},
        {"ANSELX", GED_CS_UNKNOWN},      {"ANS", GED_CS_UNKNOWN},
        {"UTF-", GED_CS_UNKNOWN},        {"", GED_CS_UNKNOWN},
        {"EBCDIC", GED_CS_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ged_charset_from_name(ged_u(c.name)), c.cs) << c.name;
    EXPECT_EQ(ged_charset_from_name(nullptr), GED_CS_UNKNOWN);
    EXPECT_STREQ(ged_charset_name(GED_CS_UTF16BE), "UTF-16BE");
    EXPECT_STREQ(ged_charset_name(GED_CS_ANSI), "ANSI");
    EXPECT_STREQ(ged_charset_name(GED_CS_UNKNOWN), "unknown");
}

class CharsetHead : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = ged_create_pool(4000, sizeof(NODE));
        ASSERT_NE(pool, nullptr);
        ged_set_pool(pool);
    }
    void TearDown() override { ged_destroy_pool(); }
    POOL *pool = nullptr;
};

TEST_F(CharsetHead, FirstCharLineOfHead)
{
    using test_support::build;
    EXPECT_EQ(ged_charset_of_head(build("0 HEAD\n1 SOUR X\n2 CHAR ASCII\n1 CHAR ANSI\n2 VERS 1\n1 CHAR UTF-8")),
              GED_CS_ANSI);
    EXPECT_EQ(ged_charset_of_head(build("0 HEAD\n1 CHARS ANSEL\n1 SOUR X")), GED_CS_UNKNOWN);
    EXPECT_EQ(ged_charset_of_head(build("0 HEAD\n1 CHAR")), GED_CS_UNKNOWN);
    EXPECT_EQ(ged_charset_of_head(build("0 @I1@ INDI\n1 CHAR ANSEL")), GED_CS_UNKNOWN);
    EXPECT_EQ(ged_charset_of_head(nullptr), GED_CS_UNKNOWN);
}

TEST(CharsetDetect, ByteOrderMarks)
{
    struct Case {
        std::string bytes;
        GedCharset cs;
        int32_t mark;
    } cases[] = {
        {"\xEF\xBB\xBF" "0 HEAD", GED_CS_UTF8, 3},
        {"\xFF\xFE" "0\0", GED_CS_UTF16LE, 2},
        {"\xFE\xFF\0" "0", GED_CS_UTF16BE, 2},
        {std::string("0\0 \0", 4), GED_CS_UTF16LE, 0},
        {std::string("\0" "0\0 ", 4), GED_CS_UTF16BE, 0},
        {"0 HEAD", GED_CS_UNKNOWN, 0},
        {"\xEF\xBB", GED_CS_UNKNOWN, 0},
        {"", GED_CS_UNKNOWN, 0},
    };
    for (const Case &c : cases) {
        int32_t mark = -1;
        EXPECT_EQ(ged_charset_bom(U(c.bytes), c.bytes.size(), &mark), c.cs) << c.bytes;
        EXPECT_EQ(mark, c.mark) << c.bytes;
    }
}

TEST(CharsetDetect, StrictUtf8Scan)
{
    struct Case {
        const char *bytes;
        bool utf8; /* valid, with a multi-byte sequence */
    } cases[] = {
        {"Hl\xC3\xB6\xC3\xB0vir", true},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"plain ASCII", false},
        {"\xC0\x80", false},             /* overlong NUL           */
        {"\xC1\xBF", false},             /* overlong               */
        {"\xE0\x80\x80", false},         /* overlong three bytes   */
        {"\xED\xA0\x80", false},         /* a surrogate            */
        {"\xF4\x90\x80\x80", false},     /* past U+10FFFF          */
        {"\xF5\x80\x80\x80", false},
        {"\x80 lone", false},
        {"Pe\xF1" "a", false},           /* Windows-1252           */
        {"\xC3\xB6\xC3", false},         /* cut at the end         */
    };
    for (const Case &c : cases) {
        std::string s = c.bytes;
        GedUtf8Scan whole{};
        ged_utf8_scan(&whole, U(s), s.size());
        EXPECT_EQ(ged_utf8_scan_is_utf8(&whole, true), c.utf8) << s;
        /* Split at every place: the same answer. */
        for (size_t cut = 0; cut <= s.size(); ++cut) {
            GedUtf8Scan parts;
            ged_utf8_scan_begin(&parts);
            ged_utf8_scan(&parts, U(s), cut);
            ged_utf8_scan(&parts, U(s) + cut, s.size() - cut);
            EXPECT_EQ(ged_utf8_scan_is_utf8(&parts, true), c.utf8) << s << " split at " << cut;
        }
    }
}

TEST(CharsetDetect, Decision)
{
    const std::string utf8 = "1 NAME Zo\xC3\xAB";
    const std::string cp1252 = "1 NAME Pe\xF1" "a";
    const std::string ascii = "1 NAME Smith";
    const std::string utf8Bom = "\xEF\xBB\xBF" + ascii;
    const std::string le = std::string("\xFF\xFE" "0\0", 4);
    const std::string beNoMark = std::string("\0" "0\0 ", 4);
    struct Case {
        GedCharset declared, override;
        std::string sample;
        bool atEnd;
        GedCharset want;
    } cases[] = {
        {GED_CS_ANSI, GED_CS_UNKNOWN, utf8, true, GED_CS_UTF8},     /* the common mislabel */
        {GED_CS_ASCII, GED_CS_UNKNOWN, utf8, true, GED_CS_UTF8},
        {GED_CS_ANSI, GED_CS_UNKNOWN, cp1252, true, GED_CS_ANSI},
        {GED_CS_ANSI, GED_CS_UNKNOWN, ascii, true, GED_CS_ANSI},
        {GED_CS_ANSEL, GED_CS_UNKNOWN, utf8, true, GED_CS_ANSEL},   /* only ASCII and ANSI */
        {GED_CS_IBMPC, GED_CS_UNKNOWN, utf8, true, GED_CS_IBMPC},
        {GED_CS_ANSEL, GED_CS_UNKNOWN, utf8Bom, true, GED_CS_UTF8}, /* the mark wins      */
        {GED_CS_ANSEL, GED_CS_UNKNOWN, le, true, GED_CS_UTF16LE},
        {GED_CS_UNICODE, GED_CS_UNKNOWN, beNoMark, true, GED_CS_UTF16BE},
        {GED_CS_UNICODE, GED_CS_UNKNOWN, utf8, true, GED_CS_UTF8},  /* 8-bit bytes        */
        {GED_CS_ANSI, GED_CS_ANSEL, utf8Bom, true, GED_CS_ANSEL},   /* the user wins      */
        {GED_CS_ANSEL, GED_CS_UNICODE, le, true, GED_CS_UTF16LE},
        {GED_CS_ANSEL, GED_CS_UNICODE, ascii, true, GED_CS_UTF16LE},
        {GED_CS_UNKNOWN, GED_CS_UNKNOWN, ascii, true, GED_CS_UTF8},
        {GED_CS_UNKNOWN, GED_CS_UNKNOWN, utf8, true, GED_CS_UTF8},
        {GED_CS_UNKNOWN, GED_CS_UNKNOWN, cp1252, true, GED_CS_ANSEL},
        /* A sample that cuts a sequence: open only while more may follow. */
        {GED_CS_ANSI, GED_CS_UNKNOWN, utf8 + "\xC3", false, GED_CS_UTF8},
        {GED_CS_ANSI, GED_CS_UNKNOWN, utf8 + "\xC3", true, GED_CS_ANSI},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ged_charset_detect(c.declared, c.override, U(c.sample), c.sample.size(), c.atEnd),
                  c.want)
            << ged_charset_name(c.declared) << " / " << ged_charset_name(c.override) << " / " << c.sample;
    EXPECT_EQ(ged_charset_decide(GED_CS_ANSI, GED_CS_UNKNOWN, GED_CS_UNKNOWN, nullptr, true), GED_CS_ANSI);
    EXPECT_EQ(ged_charset_decide(GED_CS_UNKNOWN, GED_CS_UNKNOWN, GED_CS_UNKNOWN, nullptr, true),
              GED_CS_ANSEL);
}

TEST(AnselToUtf8, KnownPairs)
{
    struct Case {
        const char *ansel;
        const char *utf8;
    } cases[] = {
        /* One mark before a small letter. */
        {"\xE2" "e", "\xC3\xA9"},            /* e acute            U+00E9 */
        {"\xE1" "a", "\xC3\xA0"},            /* a grave            U+00E0 */
        {"\xE3" "o", "\xC3\xB4"},            /* o circumflex       U+00F4 */
        {"\xE4" "n", "\xC3\xB1"},            /* n tilde            U+00F1 */
        {"\xE8" "u", "\xC3\xBC"},            /* u diaeresis        U+00FC */
        {"\xE9" "c", "\xC4\x8D"},            /* c caron            U+010D */
        {"\xEA" "a", "\xC3\xA5"},            /* a ring             U+00E5 */
        {"\xF0" "c", "\xC3\xA7"},            /* c cedilla          U+00E7 */
        {"\xEE" "o", "\xC5\x91"},            /* o double acute     U+0151 */
        {"\xF1" "a", "\xC4\x85"},            /* a ogonek           U+0105 */
        {"\xE7" "z", "\xC5\xBC"},            /* z dot above        U+017C */
        {"\xE6" "a", "\xC4\x83"},            /* a breve            U+0103 */
        {"\xE5" "a", "\xC4\x81"},            /* a macron           U+0101 */
        {"\xF2" "d", "\xE1\xB8\x8D"},        /* d dot below        U+1E0D */
        {"\xE0" "a", "\xE1\xBA\xA3"},        /* a hook above       U+1EA3 */
        {"\xF4" "a", "\xE1\xB8\x81"},        /* a ring below       U+1E01 */
        {"\xF9" "h", "\xE1\xB8\xAB"},        /* h breve below      U+1E2B */
        {"\xF3" "u", "\xE1\xB9\xB3"},        /* u diaeresis below  U+1E73 */
        /* On capitals. */
        {"\xE2" "E", "\xC3\x89"},            /* U+00C9 */
        {"\xE8" "A", "\xC3\x84"},            /* U+00C4 */
        {"\xEA" "A", "\xC3\x85"},            /* U+00C5 */
        {"\xE9" "S", "\xC5\xA0"},            /* U+0160 */
        {"\xF0" "C", "\xC3\x87"},            /* U+00C7 */
        /* Two marks on one letter, composed and canonically ordered. */
        {"\xE8\xE2" "u", "\xC7\x98"},        /* u diaeresis acute  U+01D8 */
        {"\xE3\xF2" "a", "\xE1\xBA\xAD"},    /* a circumflex dot below U+1EAD */
        {"\xF2\xE3" "a", "\xE1\xBA\xAD"},    /* the other order, same text */
        /* A mark with no composed form stays after its letter. */
        {"\xE7" "q", "q\xCC\x87"},           /* q U+0307 */
        {"\xEB" "t\xEC" "s", "t\xEF\xB8\xA0s\xEF\xB8\xA1"}, /* ligature halves */
        /* Spacing characters. */
        {"\xA1\xA2\xA3\xA4\xA5\xA6", "\xC5\x81\xC3\x98\xC4\x90\xC3\x9E\xC3\x86\xC5\x92"},
        {"\xB1\xB2\xB3\xB4\xB5\xB6", "\xC5\x82\xC3\xB8\xC4\x91\xC3\xBE\xC3\xA6\xC5\x93"},
        {"\xB8\xB9\xBA", "\xC4\xB1\xC2\xA3\xC3\xB0"},
        {"\xC0\xC3\xC5\xC6\xAA\xAB", "\xC2\xB0\xC2\xA9\xC2\xBF\xC2\xA1\xC2\xAE\xC2\xB1"},
        {"\xA7\xAE\xB0\xB7", "\xCA\xB9\xCA\xBC\xCA\xBB\xCA\xBA"},
        {"\xC1\xC2\xA9\xC4", "\xE2\x84\x93\xE2\x84\x97\xE2\x99\xAD\xE2\x99\xAF"},
        {"\xAC\xAD\xBC\xBD", "\xC6\xA0\xC6\xAF\xC6\xA1\xC6\xB0"},
        /* GEDCOM's additions. */
        {"\xBE\xBF", "\xE2\x96\xA1\xE2\x96\xA0"},
        {"\xCD\xCE\xCF", "eo\xC3\x9F"},
        {"\xFC" "=", "\xE2\x89\xA0"},        /* slash through "=": U+2260 */
        {"\xFC" "x", "x\xCC\xB8"},
        /* Marks with no letter after them. */
        {"ab\xE2", "ab\xC2\xA0\xCC\x81"},
        {"\xE2\tx", "\xC2\xA0\xCC\x81\tx"},
        {"\xE8 ", " \xCC\x88"},              /* a space is a base */
        /* ASCII passes. */
        {"John /Smith/ @I1@", "John /Smith/ @I1@"},
    };
    for (const Case &c : cases) {
        GedCharStats stats{};
        EXPECT_EQ(convert(GED_CS_ANSEL, c.ansel, &stats), c.utf8) << c.ansel;
        EXPECT_EQ(stats.unmapped, 0u) << c.ansel;
    }
}

TEST(AnselToUtf8, TableCoversTheSet)
{
    int spacing = 0, marks = 0;
    for (int b = 0xA0; b <= 0xFF; ++b) {
        bool combining = true;
        int32_t cp = ged_ansel_code_point(static_cast<unsigned char>(b), &combining);
        if (cp < 0)
            continue;
        ++(combining ? marks : spacing);
        EXPECT_EQ(combining, b >= 0xE0) << std::hex << b;
    }
    /* The standard's 34 spacing graphics and 29 marks, and GEDCOM's five
     * spacing characters and one mark. */
    EXPECT_EQ(spacing, 34 + 5);
    EXPECT_EQ(marks, 29 + 1);
    bool combining = true;
    EXPECT_EQ(ged_ansel_code_point('A', &combining), 'A');
    EXPECT_FALSE(combining);
}

TEST(AnselToUtf8, UnmappedBytesAreCounted)
{
    struct Case {
        const char *ansel;
        const char *utf8;
        uint64_t unmapped;
    } cases[] = {
        {"\xAF", "\xEF\xBF\xBD", 1},
        {"a\xD0" "b\xFF", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", 2},
        {"\xE2\xBB", "\xEF\xBF\xBD\xCC\x81", 1}, /* a mark on an unmapped byte */
        {"\x81\xC7\xC8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
    };
    GedCharStats total{};
    for (const Case &c : cases) {
        GedCharStats stats{};
        EXPECT_EQ(convert(GED_CS_ANSEL, c.ansel, &stats), c.utf8) << c.ansel;
        EXPECT_EQ(stats.unmapped, c.unmapped) << c.ansel;
        convert(GED_CS_ANSEL, c.ansel, &total);
    }
    EXPECT_EQ(total.unmapped, 7u) << "counts add up over calls";
    EXPECT_EQ(total.malformed, 0u);
}

TEST(CodePageToUtf8, WindowsIbmAndMac)
{
    struct Case {
        GedCharset cs;
        const char *in;
        const char *utf8;
    } cases[] = {
        {GED_CS_ANSI, "Pe\xF1" "a \xF3 \xA3" "5", "Pe\xC3\xB1" "a \xC3\xB3 \xC2\xA3" "5"},
        {GED_CS_ANSI, "\x80\x9F\x8A", "\xE2\x82\xAC\xC5\xB8\xC5\xA0"},
        {GED_CS_IBMPC, "\x82\x9C\x81", "\xC3\xA9\xC2\xA3\xC3\xBC"},
        {GED_CS_MACINTOSH, "\x8E\xA3\x9F", "\xC3\xA9\xC2\xA3\xC3\xBC"},
        {GED_CS_ASCII, "a\xE9" "b", "a\xEF\xBF\xBD" "b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.cs, c.in), c.utf8) << ged_charset_name(c.cs) << " " << c.in;
    GedCharStats stats{};
    convert(GED_CS_ASCII, "\xE9\xE9", &stats);
    EXPECT_EQ(stats.unmapped, 2u);
}

TEST(Utf8ToUtf8, ValidCopiedInvalidReplaced)
{
    struct Case {
        const char *in;
        const char *out;
        uint64_t malformed;
    } cases[] = {
        {"Hl\xC3\xB6\xC3\xB0vir \xF0\x9F\x98\x80", "Hl\xC3\xB6\xC3\xB0vir \xF0\x9F\x98\x80", 0},
        {"a\xC3(", "a\xEF\xBF\xBD(", 1},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
    };
    for (const Case &c : cases) {
        GedCharStats stats{};
        EXPECT_EQ(convert(GED_CS_UTF8, c.in, &stats), c.out) << c.in;
        EXPECT_EQ(stats.malformed, c.malformed) << c.in;
        EXPECT_EQ(stats.unmapped, 0u) << c.in;
    }
}

/* Every output size from none to more than enough: the result is the
 * full conversion cut after a whole character, and says so. */
TEST(ToUtf8, CutsFallBetweenCharacters)
{
    struct Case {
        GedCharset cs;
        std::string in;
    } cases[] = {
        {GED_CS_ANSEL, "\xE2" "e\xE8\xE2" "u\xA1" "x\xE7" "q\xBE"},
        {GED_CS_ANSI, "\xF1\x80" "a\xA3"},
        {GED_CS_UTF8, "a\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80\xFF" "z"},
    };
    for (const Case &c : cases) {
        const std::string full = convert(c.cs, c.in);
        for (size_t size = 0; size <= full.size() + 2; ++size) {
            std::vector<unsigned char> out(size + 1, 0xAA);
            bool cut = false;
            size_t n = ged_to_utf8(c.cs, U(c.in), c.in.size(), out.data(), size, nullptr, &cut);
            std::string got(reinterpret_cast<char *>(out.data()), n);
            EXPECT_EQ(out[size], 0xAA) << "wrote past outSize " << size;
            EXPECT_LE(n + (size > 0 ? 1 : 0), size);
            EXPECT_EQ(full.compare(0, n, got), 0) << "a head of the full text";
            EXPECT_TRUE(ged_utf8_valid(out.data(), n)) << "size " << size;
            EXPECT_EQ(cut, n < full.size()) << "size " << size;
            if (size > full.size()) {
                EXPECT_EQ(got, full);
            }
            if (size > 0 && n < full.size()) {
                /* The next character would not have fitted. */
                size_t next = ged_utf8_head(U(full) + n, full.size() - n, 1);
                EXPECT_GT(n + next + 1, size) << "size " << size;
            }
        }
    }
}

/* The code pages' tables are read from ICU at their first use: threads
 * that all begin with it get the same, whole tables (ThreadSanitizer
 * checks the loading in the tsan build). */
TEST(CharsetThreads, FirstUseFromManyThreads)
{
    std::string bytes;
    for (int b = 0x80; b < 0x100; ++b)
        bytes += static_cast<char>(b);
    const GedCharset sets[] = {GED_CS_ANSI, GED_CS_IBMPC, GED_CS_MACINTOSH, GED_CS_ANSEL};
    std::string got[8][4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 4; ++k) {
                unsigned char out[1024];
                size_t n = ged_to_utf8(sets[(k + t) % 4], U(bytes), bytes.size(), out, sizeof out,
                                       nullptr, nullptr);
                got[t][(k + t) % 4] = std::string(reinterpret_cast<char *>(out), n);
            }
        });
    for (std::thread &th : threads)
        th.join();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got[0][k], convert(sets[k], bytes)) << ged_charset_name(sets[k]);
        for (int t = 1; t < 8; ++t)
            EXPECT_EQ(got[t][k], got[0][k]) << ged_charset_name(sets[k]) << " thread " << t;
    }
}

std::vector<fs::path> corpus_files(const char *const *names)
{
    std::vector<fs::path> files;
    for (; *names != nullptr; ++names) {
        fs::path p = fs::path(GEDCOM_CORPUS_DIR) / *names;
        if (fs::exists(p))
            files.push_back(p);
    }
    return files;
}

std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The file's lines (CR, LF or CR LF ends), without the level number. */
std::vector<std::string> line_bodies(const std::string &file)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < file.size()) {
        size_t end = file.find_first_of("\r\n", i);
        if (end == std::string::npos)
            end = file.size();
        std::string ln = file.substr(i, end - i);
        size_t sp = ln.find(' ');
        if (sp != std::string::npos)
            lines.push_back(ln.substr(sp + 1));
        i = end;
        if (i < file.size() && file[i] == '\r')
            ++i;
        if (i < file.size() && file[i] == '\n')
            ++i;
    }
    return lines;
}

TEST(CorpusCharsets, IrishKingsIsWindows1252)
{
    const char *names[] = {"Irish+Kings.ged", nullptr};
    std::vector<fs::path> files = corpus_files(names);
    if (files.empty())
        GTEST_SKIP() << "corpus file Irish+Kings.ged not found under " << GEDCOM_CORPUS_DIR;
    const std::string file = read_bytes(files[0]);
    EXPECT_EQ(ged_charset_detect(GED_CS_ANSI, GED_CS_UNKNOWN, U(file), file.size(), true), GED_CS_ANSI);
    std::string all;
    for (const std::string &body : line_bodies(file)) {
        GedCharStats stats{};
        std::string out = convert(GED_CS_ANSI, body, &stats);
        EXPECT_TRUE(ged_utf8_valid(U(out), out.size())) << body;
        EXPECT_EQ(stats.unmapped, 0u) << body;
        all += out;
    }
    for (const char *want : {"\xC3\xB1", "\xC3\xB3", "\xC2\xA3"})
        EXPECT_NE(all.find(want), std::string::npos) << want;
}

/* Every line of the two ANSEL files: no byte without a mapping, and the
 * UTF-8 checked by Python (strict decoding, NFC, and exactly one code
 * point per ANSEL byte once decomposed, so that no mark is lost or
 * doubled). */
TEST(CorpusCharsets, AnselFilesGiveNfcUtf8)
{
    const char *names[] = {"TGC551LF.ged", "TGC55C.ged", nullptr};
    std::vector<fs::path> files = corpus_files(names);
    if (files.size() < 2)
        GTEST_SKIP() << "corpus files TGC551LF.ged and TGC55C.ged not found under " << GEDCOM_CORPUS_DIR;
    if (std::system("python3 -c 'import unicodedata' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with unicodedata not found: the independent check needs it";

    fs::path dir = fs::temp_directory_path() / ("gedcset-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream utf8(dir / "utf8.txt", std::ios::binary), counts(dir / "counts.txt");
    size_t lines = 0, marked = 0;
    for (const fs::path &f : files) {
        std::string file = read_bytes(f);
        EXPECT_EQ(ged_charset_detect(GED_CS_ANSEL, GED_CS_UNKNOWN, U(file), file.size(), true),
                  GED_CS_ANSEL)
            << f;
        for (const std::string &body : line_bodies(file)) {
            GedCharStats stats{};
            std::string out = convert(GED_CS_ANSEL, body, &stats);
            EXPECT_EQ(stats.unmapped, 0u) << f << ": " << body;
            /* One code point a byte; the letters with a horn decompose to
             * two; a run of marks with no letter after it gains a no-break
             * space. */
            size_t expect = body.size();
            for (char ch : body)
                if (ch == '\xAC' || ch == '\xAD' || ch == '\xBC' || ch == '\xBD')
                    ++expect;
            bool combining = false;
            if (!body.empty())
                ged_ansel_code_point(static_cast<unsigned char>(body.back()), &combining);
            if (combining)
                ++expect;
            utf8 << out << '\n';
            counts << expect << '\n';
            ++lines;
            if (body.find('\xE2') != std::string::npos)
                ++marked;
        }
    }
    utf8.close();
    counts.close();
    ASSERT_GT(marked, 0u) << "the files hold marks";

    const std::string script =
        "import sys, unicodedata\n"
        "text = open(sys.argv[1], 'rb').read().decode('utf-8', 'strict').split('\\n')[:-1]\n"
        "want = [int(n) for n in open(sys.argv[2]).read().split()]\n"
        "assert len(text) == len(want), (len(text), len(want))\n"
        "bad = [i + 1 for i, t in enumerate(text) if not unicodedata.is_normalized('NFC', t)]\n"
        "assert not bad, 'not NFC: lines %s' % bad[:5]\n"
        "off = [i + 1 for i, t in enumerate(text) if len(unicodedata.normalize('NFD', t)) != want[i]]\n"
        "assert not off, 'code points lost or gained: lines %s' % off[:5]\n";
    {
        std::ofstream py(dir / "check.py");
        py << script;
    }
    std::string cmd = "python3 " + (dir / "check.py").string() + " " + (dir / "utf8.txt").string() + " " +
                      (dir / "counts.txt").string();
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << "python's check of " << lines << " converted lines failed";
    fs::remove_all(dir);
}

} // namespace
