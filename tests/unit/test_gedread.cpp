/*
 * Tests of the stream reader: record boundaries and statuses, the line
 * syntax and its error reports, level jumps, buffer exhaustion, partial
 * reads and skip blocks, the copying line reader, the byte-order mark,
 * and hostile input (no overrun, no endless loop).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "gedcom.h"

namespace {

std::vector<int16_t> g_errors;

int16_t record_error(int16_t err_no, NODE *)
{
    g_errors.push_back(err_no);
    return 1;
}

std::vector<int16_t> errs(std::initializer_list<int16_t> list) { return list; }
std::vector<int16_t> repeat(int16_t err_no, size_t n) { return std::vector<int16_t>(n, err_no); }

/* A seekable stream holding exactly the given bytes. */
FILE *stream_of(const std::string &bytes)
{
    FILE *fp = std::tmpfile();
    if (fp == nullptr)
        return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
    return fp;
}

/* "level line" per node in file order, joined by "|"; "<none>" for none. */
void dump_into(NODE *node, int level, std::string &out)
{
    for (; node != nullptr; node = node->sibling) {
        if (!out.empty())
            out += '|';
        out += std::to_string(level) + ' ' + (node->line ? ged_s(node->line) : "<no line>");
        dump_into(node->child, level + 1, out);
    }
}

std::string dump(NODE *root)
{
    if (root == nullptr)
        return "<none>";
    std::string out = std::to_string(0) + ' ' + ged_s(root->line);
    dump_into(root->child, 1, out);
    return out;
}

struct Piece {
    int16_t status;
    std::string tree;
    bool operator==(const Piece &o) const { return status == o.status && tree == o.tree; }
};

void PrintTo(const Piece &p, std::ostream *os) { *os << "{" << p.status << ", \"" << p.tree << "\"}"; }

const unsigned char UDER[] = "UDER";

class Reader : public ::testing::Test {
protected:
    POOL *pool = nullptr;
    std::vector<FILE *> streams;

    void SetUp() override
    {
        g_errors.clear();
        ged_set_error_handler(record_error);
        pool = ged_create_pool(60000, sizeof(NODE));
        ASSERT_NE(pool, nullptr);
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        for (FILE *fp : streams)
            std::fclose(fp);
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
        ged_set_error_handler(nullptr);
    }

    FILE *open(const std::string &bytes)
    {
        FILE *fp = stream_of(bytes);
        EXPECT_NE(fp, nullptr);
        streams.push_back(fp);
        return fp;
    }

    /* Reads records (or pieces) until the status is not 2, as the programs
     * do, resetting the pool in between. */
    std::vector<Piece> read_all(const std::string &bytes, uint32_t limit = GED_RECORD_LIMIT,
                                bool partial = false)
    {
        FILE *fp = open(bytes);
        std::vector<unsigned char> buf(limit);
        std::vector<Piece> out;
        for (int round = 0; round < 1000; ++round) {
            ged_reset_pool();
            int16_t status = -7;
            NODE *tree = partial
                             ? ged_read_partial_tree(fp, buf.data(), limit, &status, 2, UDER)
                             : ged_read_tree(fp, buf.data(), limit, &status);
            out.push_back({status, dump(tree)});
            if (status != 2)
                break;
        }
        return out;
    }
};

/* ---- Record boundaries and statuses ---------------------------------- */

TEST_F(Reader, RecordsEndInFrontOfTheNextLevelZeroLine)
{
    FILE *fp = open("0 HEAD\r\n1 SOUR X\r\n0 TRLR\r\n");
    unsigned char buf[100];
    int16_t status = -7;
    EXPECT_EQ(dump(ged_read_tree(fp, buf, sizeof buf, &status)), "0 HEAD|1 SOUR X");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(dump(ged_read_tree(fp, buf, sizeof buf, &status)), "0 TRLR");
    EXPECT_EQ(status, 3);
    ged_read_tree(fp, buf, sizeof buf, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, RecordBufferHoldsDigitsAndTextWithTheNextLineLeftInTheStream)
{
    FILE *fp = open("0 HEAD\n1 SOUR X\n0 TRLR\n");
    unsigned char buf[64];
    std::memset(buf, 0x55, sizeof buf);
    int16_t status = -7;
    unsigned char *end = ged_read_rec(fp, buf, sizeof buf, &status);
    /* The zero byte takes the place of the last line's LF; the result is
     * just past it. */
    const char first[] = "0HEAD\n1SOUR X";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(0, std::memcmp(buf, first, sizeof first));
    EXPECT_EQ(end, buf + sizeof first);
    EXPECT_EQ(std::getc(fp), '0'); /* the next read starts at the TRLR level */
    std::ungetc('0', fp);

    std::memset(buf, 0x55, sizeof buf);
    end = ged_read_rec(fp, buf, sizeof buf, &status);
    /* At the end of input the zero byte follows the LF; the result is it. */
    const char last[] = "0TRLR\n";
    EXPECT_EQ(status, 3);
    EXPECT_EQ(0, std::memcmp(buf, last, sizeof last));
    EXPECT_EQ(end, buf + sizeof last - 1);
}

TEST_F(Reader, RecordLevelIsTheFirstLinesLevel)
{
    /* A record is its first line and every following line of a greater
     * level, whatever the first level is. */
    EXPECT_EQ(read_all("1 A\n2 B\n1 C\n0 D\n"),
              (std::vector<Piece>{{2, "0 A|1 B"}, {2, "0 C"}, {3, "0 D"}}));
}

TEST_F(Reader, LongLevelThatEndsARecordIsGivenBackWhole)
{
    /* Ten bytes of level and delimiter: more than are given back one by
     * one, so the stream is moved with a seek. */
    EXPECT_EQ(read_all("0 A\n1 B\n000000000 C\n1 D\n"),
              (std::vector<Piece>{{2, "0 A|1 B"}, {3, "0 C|1 D"}}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, EmptyAndFillerOnlyInputReadNothing)
{
    for (const char *text : {"", "\r\n\r\n", " \t\x1a\n"}) {
        SCOPED_TRACE(testing::Message() << "input of " << std::strlen(text) << " bytes");
        std::vector<Piece> got = read_all(text);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].status, 0);
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(Reader, MissingArgumentsGiveNone)
{
    unsigned char buf[16];
    int16_t status = -7;
    EXPECT_EQ(ged_read_rec(nullptr, buf, sizeof buf, &status), nullptr);
    EXPECT_EQ(status, -7); /* no stream: the status is left alone */
    FILE *fp = open("0 A\n");
    EXPECT_EQ(ged_read_rec(fp, nullptr, sizeof buf, &status), nullptr);
    EXPECT_EQ(status, 1);
    status = -7;
    EXPECT_EQ(ged_read_rec(fp, buf, 0, &status), nullptr);
    EXPECT_EQ(status, 1);
    status = -7;
    EXPECT_EQ(ged_read_tree(fp, buf, 0, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ged_read_tree(nullptr, buf, sizeof buf, &status), nullptr);
}

/* ---- Line syntax ------------------------------------------------------ */

TEST_F(Reader, LineEndsFillerAndBlankLinesReadAlike)
{
    const std::vector<Piece> want{{2, "0 HEAD|1 SOUR X|2 VERS 5  "}, {3, "0 TRLR"}};
    const struct {
        const char *name;
        const char *text;
    } cases[] = {
        {"LF", "0 HEAD\n1 SOUR X\n2 VERS 5  \n0 TRLR\n"},
        {"CR", "0 HEAD\r1 SOUR X\r2 VERS 5  \r0 TRLR\r"},
        {"CR LF", "0 HEAD\r\n1 SOUR X\r\n2 VERS 5  \r\n0 TRLR\r\n"},
        {"blank lines", "\n\n0 HEAD\r\n\r\n1 SOUR X\n\n\n2 VERS 5  \n \t \n0 TRLR\n\n"},
        {"Ctrl-Z", "0 HEAD\n\x1a" "1 SOUR X\n2 VERS 5  \n0 TRLR\n\x1a"},
        {"no final line end", "0 HEAD\n1 SOUR X\n2 VERS 5  \n0 TRLR"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        EXPECT_EQ(read_all(c.text), want);
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(Reader, LineForms)
{
    const struct {
        const char *text;
        const char *tree;
    } cases[] = {
        {"0 @I1@ INDI\n", "0 @I1@ INDI"},
        {"0 @I1@  \tINDI\n", "0 @I1@  \tINDI"},  /* blanks after the reference kept */
        {"0 A\n1  NAME A\n", "0 A|1 NAME A"},    /* blanks before the text dropped */
        {"0 A\n01 NAME\n", "0 A|1 NAME"},        /* level digits as a number   */
        {"0 A\n1NAME X\n", "0 A|1 AME X"},       /* the delimiter is any character */
        {"0 A\n1 NOTE @abc\n", "0 A|1 NOTE @abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        g_errors.clear();
        std::vector<Piece> got = read_all(c.text);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], (Piece{3, c.tree}));
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(Reader, LevelJumpsDropTheLineAndWhatHangsBelowIt)
{
    EXPECT_EQ(read_all("0 A\n1 B\n3 C\n4 D\n2 E\n0 F\n"),
              (std::vector<Piece>{{2, "0 A|1 B|2 E"}, {3, "0 F"}}));
    /* "+" is level 19: a jump after level 1. */
    EXPECT_EQ(read_all("0 A\n1 B\n+ X\n1 C\n"), (std::vector<Piece>{{3, "0 A|1 B|1 C"}}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, PlusLineIsAcceptedAfterLevelEighteen)
{
    std::string text = "0 L0\n";
    for (int i = 1; i <= 18; ++i)
        text += std::to_string(i) + " L" + std::to_string(i) + "\n";
    FILE *fp = open(text + "+ X\n");
    std::vector<unsigned char> buf(500);
    int16_t status = -7;
    unsigned char *end = ged_read_rec(fp, buf.data(), 500, &status);
    EXPECT_EQ(status, 3);
    /* Stored without level digits: "+" stores nothing. */
    const std::string tail = "18L18\nX\n";
    ASSERT_GE(end - buf.data(), static_cast<long>(tail.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(end) - tail.size(), tail.size()), tail);
}

TEST_F(Reader, DroppedJumpLineLeavesNothingInTheBuffer)
{
    FILE *fp = open("0 A\n1 B\n3 CCCCCCCCCC\n0 D\n");
    unsigned char buf[64];
    int16_t status = -7;
    unsigned char *end = ged_read_rec(fp, buf, sizeof buf, &status);
    const char want[] = "0A\n1B";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));
    EXPECT_EQ(end, buf + sizeof want);
}

/* ---- Error reports ---------------------------------------------------- */

TEST_F(Reader, SyntaxErrorsAreReportedAsOftenAsMet)
{
    const std::string x15(15, 'X'), x16(16, 'X'), x17(17, 'X');
    const std::string t31(31, 'T'), t32(32, 'T'), t38(38, 'T');
    const struct {
        std::string name, text;
        std::vector<int16_t> errors;
    } cases[] = {
        {"reference of 15", "0 @" + x15 + "@ INDI\n", {}},
        {"reference of 16", "0 @" + x16 + "@ INDI\n", errs({202})},
        {"reference of 17", "0 @" + x17 + "@ INDI\n", errs({202, 202})},
        {"space in a reference", "0 @I 1@ INDI\n", {}},
        {"control character in a reference", "0 @I\x01" "1@ INDI\n", errs({201})},
        {"tab in a reference", "0 @I\t1@ INDI\n", errs({201})},
        {"8-bit character in a reference", "0 @I\xC3\xA9@ INDI\n", errs({201, 201})},
        {"DEL in a reference is allowed", "0 @I\x7F@ INDI\n", {}},
        {"tag of 31", "0 " + t31 + " V\n", {}},
        {"tag of 32", "0 " + t32 + " V\n", errs({204})},
        {"tag of 38", "0 " + t38 + "\n", repeat(204, 7)},
        {"tag of 38 after a reference", "0 @I1@ " + t38 + " V\n", repeat(204, 7)},
        {"8-bit character in a tag", "0 NA\xC3\xA9 V\n", errs({203, 203})},
        {"control character in a tag", "0 NA\x01ME V\n", errs({203})},
        {"8-bit characters in a value", "0 NAME \xC3\xA9\x01\n", {}},
        {"no closing @", "0 A\n1 @abc NOTE\n", errs({205})},
        {"@ after the tag", "0 A\n1 NOTE @abc\n", {}},
        {"junk between lines", "0 A\nxy1 B\n", errs({206, 206})},
        {"junk before the first level", "x 0 A\n", errs({2060})},
        {"NUL before the first level", std::string("\0" "0 A\n", 5), errs({2060})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        read_all(c.text);
        EXPECT_EQ(g_errors, c.errors);
    }
}

TEST_F(Reader, ReferenceLimitIsASettingOfTheProcess)
{
    const std::string x15(15, 'X'), x20(20, 'X'), x21(21, 'X'), x255(255, 'X'), x256(256, 'X');
    const struct {
        std::string name;
        int32_t limit;
        std::string text;
        std::vector<int16_t> errors;
    } cases[] = {
        {"20 with a limit of 20", 20, "0 @" + x20 + "@ INDI\n", {}},
        {"21 with a limit of 20", 20, "0 @" + x21 + "@ INDI\n", errs({202})},
        {"255 with a limit of 255", 255, "0 @" + x255 + "@ INDI\n", {}},
        {"256 with a limit of 255", 255, "0 @" + x256 + "@ INDI\n", errs({202})},
        {"15 with the default", GED_XREF_MAX, "0 @" + x15 + "@ INDI\n", {}},
        {"20 with the default", GED_XREF_MAX, "0 @" + x20 + "@ INDI\n", repeat(202, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ged_set_xref_limit(c.limit));
        EXPECT_EQ(ged_xref_limit(), c.limit);
        g_errors.clear();
        read_all(c.text);
        EXPECT_EQ(g_errors, c.errors);
    }
    /* Out of range: refused, the setting stays. */
    EXPECT_FALSE(ged_set_xref_limit(0));
    EXPECT_FALSE(ged_set_xref_limit(GED_XREF_LIMIT_MAX + 1));
    EXPECT_EQ(ged_xref_limit(), GED_XREF_MAX);
}

TEST_F(Reader, ReferenceStateLastsToTheLineEnd)
{
    /* The CR that ends a line inside a reference is not stored, so the
     * next line's text runs on from it in the buffer. */
    FILE *fp = open("0 @ab\n1 B\n0 C\n");
    unsigned char buf[64];
    int16_t status = -7;
    ged_read_rec(fp, buf, sizeof buf, &status);
    EXPECT_EQ(g_errors, errs({205}));
    const char want[] = "0@ab1B";
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));
}

TEST_F(Reader, FileEndingInsideAReference)
{
    EXPECT_EQ(read_all("0 @I1"), (std::vector<Piece>{{3, "0 @I1"}}));
    EXPECT_EQ(g_errors, errs({205}));
}

/* ---- Buffer exhaustion ------------------------------------------------ */

/* Reads the records of text with a buffer of exactly limit bytes inside a
 * larger block whose tail is checked afterwards. */
std::vector<int16_t> statuses_with_guard(FILE *fp, int32_t limit)
{
    std::vector<unsigned char> block(static_cast<size_t>(limit) + 64, 0xA5);
    std::vector<int16_t> out;
    for (int round = 0; round < 100; ++round) {
        int16_t status = -7;
        unsigned char *end = ged_read_rec(fp, block.data(), limit, &status);
        EXPECT_NE(end, nullptr);
        if (end != nullptr) {
            EXPECT_GE(end, block.data());
            EXPECT_LT(end, block.data() + limit);
            EXPECT_EQ(*end, 0);
        }
        out.push_back(status);
        if (status != 2)
            break;
    }
    for (size_t i = static_cast<size_t>(limit); i < block.size(); ++i)
        EXPECT_EQ(block[i], 0xA5) << "byte " << i << " past the buffer was written";
    return out;
}

TEST_F(Reader, RecordLongerThanTheBufferEndsWithStatusOne)
{
    /* "0AB\n" is 4 bytes; with its final zero the record takes 5.  A
     * record followed by another needs one byte more, for the first
     * level digit of the next line before it can be given back. */
    const struct {
        int32_t limit;
        std::vector<int16_t> statuses;
    } cases[] = {
        {1, {1}}, {2, {1}}, {3, {1}}, {4, {1}}, {5, {1}}, {6, {2, 3}}, {7, {2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        FILE *fp = open("0 AB\n0 C\n");
        EXPECT_EQ(statuses_with_guard(fp, c.limit), c.statuses);
    }
}

TEST_F(Reader, LastRecordOfExactlyTheBufferSizeFits)
{
    /* "0AB\n" and the final zero: 5 bytes, and nothing follows. */
    for (int32_t limit : {4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        FILE *fp = open("0 AB\n");
        EXPECT_EQ(statuses_with_guard(fp, limit), (std::vector<int16_t>{limit < 5 ? int16_t(1) : int16_t(3)}));
    }
}

TEST_F(Reader, LineThatDoesNotFitIsReadToItsEndWithItsChecks)
{
    const std::string t40(40, 'T');
    const struct {
        std::string name, text;
        int32_t limit;
        std::vector<int16_t> errors;
    } cases[] = {
        /* The space runs out in the value: nothing is reported. */
        {"value", "0 HEAD\n1 NOTE abcdefghij\n1 X\n", 12, {}},
        /* In a tag: the characters not stored are still counted. */
        {"tag", "0 HEAD\n1 " + t40 + "\n1 X\n", 12, repeat(204, 40 - GED_TAG_MAX)},
        /* In a reference that closes later: no 205. */
        {"reference", "0 HEAD\n1 @ABCDEFGHIJ@ NOTE\n1 X\n", 12, {}},
        /* In a reference that never closes: 205. */
        {"open reference", "0 HEAD\n1 @ABCDEFGHIJ NOTE\n1 X\n", 12, errs({205})},
        /* No room for the opening "@". */
        {"at the @", "0 HEAD\n1 @A@ NOTE\n1 X\n", 9, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        FILE *fp = open(c.text);
        std::vector<unsigned char> buf(static_cast<size_t>(c.limit));
        int16_t status = -7;
        ged_read_rec(fp, buf.data(), c.limit, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(g_errors, c.errors);
        /* The stream stands at the line after the one that did not fit. */
        char rest[8] = {};
        EXPECT_NE(std::fgets(rest, sizeof rest, fp), nullptr);
        EXPECT_STREQ(rest, "1 X\n");
    }
}

TEST_F(Reader, ExhaustedRecordStillGivesATerminatedTree)
{
    std::vector<unsigned char> buf(20);
    FILE *fp = open("0 HEAD\n1 NOTE " + std::string(40, 'n') + "\n0 TRLR\n");
    int16_t status = -7;
    NODE *tree = ged_read_tree(fp, buf.data(), 20, &status);
    EXPECT_EQ(status, 1);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(dump(tree), "0 HEAD|1 NOTE nnnnnnn");
}

TEST_F(Reader, EveryBufferSizeStaysInsideItsBuffer)
{
    const std::string text =
        "0 @I1@ INDI\r\n1 NAME John /Smith/\r\n2 GIVN John\r\n1 BIRT\r\n2 DATE 1 JAN 1900\r\n"
        "3 NOTE x\r\n0 TRLR\r\n";
    for (int32_t limit = 1; limit <= 90; ++limit) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        FILE *fp = open(text);
        std::vector<int16_t> got = statuses_with_guard(fp, limit);
        for (int16_t s : got)
            EXPECT_TRUE(s >= 0 && s <= 3);
        /* The first record stores 11 + 19 + 11 + 6 + 17 + 8 = 72 bytes (level
         * digits, text, CR); it needs 2 more: its final zero and the next
         * record's first digit. */
        EXPECT_EQ(got, limit >= 74 ? (std::vector<int16_t>{2, 3}) : (std::vector<int16_t>{1}));
    }
}

/* ---- Partial reads and skip blocks ----------------------------------- */

TEST_F(Reader, PartialReadCutsAtEveryEndLine)
{
    EXPECT_EQ(read_all("0 X\n1 A\n2 UDER 1\n3 B\n2 UDER 2\n0 Y\n", GED_RECORD_LIMIT, true),
              (std::vector<Piece>{{2, "0 X|1 A"}, {2, "0 UDER 1|1 B"}, {2, "0 UDER 2"}, {3, "0 Y"}}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, PartialPieceTreeEndsAtItsFirstLevel)
{
    /* "2 C" belongs to the second piece as read, but not to its tree. */
    EXPECT_EQ(read_all("0 X\n1 A\n2 UDER 1\n3 B\n2 C\n2 UDER 2\n0 Y\n", GED_RECORD_LIMIT, true),
              (std::vector<Piece>{{2, "0 X|1 A"}, {2, "0 UDER 1|1 B"}, {2, "0 UDER 2"}, {3, "0 Y"}}));
}

TEST_F(Reader, PartialEndTestNeedsLevelAndWholeTag)
{
    /* UDERS and a UDER at level 3 do not end a piece; a reference in front
     * of the tag does not hide it. */
    EXPECT_EQ(read_all("0 X\n1 A\n2 UDERS\n2 B\n3 UDER\n2 @U1@ UDER 3\n", GED_RECORD_LIMIT, true),
              (std::vector<Piece>{{2, "0 X|1 A|2 UDERS|2 B|3 UDER"}, {3, "0 @U1@ UDER 3"}}));
}

TEST_F(Reader, PartialEndLineAtTheEndOfInputIsStillDelivered)
{
    EXPECT_EQ(read_all("0 X\n1 A\n2 UDER 1", GED_RECORD_LIMIT, true),
              (std::vector<Piece>{{2, "0 X|1 A"}, {3, "0 UDER 1"}}));
}

TEST_F(Reader, PartialEndLineLeavesTheStreamOnItsLevel)
{
    FILE *fp = open("0 X\r\n1 A\r\n2 UDER 1\r\n");
    unsigned char buf[64];
    int16_t status = -7;
    unsigned char *end = ged_read_partial_rec(fp, buf, sizeof buf, &status, 2, UDER);
    const char want[] = "0X\r1A"; /* the CR ends a line, the LF is filler */
    EXPECT_EQ(status, 2);
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));
    EXPECT_EQ(end, buf + sizeof want);
    EXPECT_EQ(std::getc(fp), '2');
}

TEST_F(Reader, SkipBlockRunsToTheNextUderLine)
{
    EXPECT_EQ(read_all("0 X\n1 A\n+\n1 SKIPPED\n3 @bad\n2 UDER 1\n0 Y\n", GED_RECORD_LIMIT, true),
              (std::vector<Piece>{{2, "0 X|1 A"}, {2, "0 UDER 1"}, {3, "0 Y"}}));
    EXPECT_TRUE(g_errors.empty()); /* skipped lines are not checked */
}

TEST_F(Reader, SkipBlockWithoutAnEndReadsToTheEnd)
{
    EXPECT_EQ(read_all("0 X\n1 A\n+\n1 B\n0 Y\n", GED_RECORD_LIMIT, true),
              (std::vector<Piece>{{0, "0 X|1 A"}}));
}

TEST_F(Reader, SkipThisLevelStopsInFrontOfTheLineHoldingTheEndString)
{
    FILE *fp = open("abc\n1 X\n xx 2 UDER\n0 Y\n");
    skip_this_level(fp, "2 UDER");
    EXPECT_EQ(std::ftell(fp), 8);
    skip_this_level(fp, "ZZZ");
    EXPECT_EQ(std::getc(fp), EOF);
}

TEST_F(Reader, SkipThisLevelReadsLongLinesInPieces)
{
    /* The piece holding the end string starts 500 bytes into the line. */
    FILE *fp = open(std::string(600, 'a') + "2 UDER\n");
    skip_this_level(fp, "2 UDER");
    EXPECT_EQ(std::ftell(fp), GED_SKIP_LINE - 1);
}

/* ---- The stream between reads ----------------------------------------- */

/* Where the lines begin that start a record (level 0) or, partial, a
 * piece (level 2 UDER), after the first line. */
std::vector<long> starts_of(const std::string &text, bool partial)
{
    std::vector<long> out;
    for (size_t p = 1; p < text.size(); ++p) {
        if (text[p - 1] != '\n' && text[p - 1] != '\r')
            continue;
        if (text.compare(p, 2, "0 ") == 0 || (partial && text.compare(p, 6, "2 UDER") == 0))
            out.push_back(static_cast<long>(p));
    }
    out.push_back(static_cast<long>(text.size()));
    return out;
}

TEST_F(Reader, EveryReadLeavesTheStreamOnTheNextRecordsFirstByte)
{
    /* Lines and levels longer than what the reader holds of its input at
     * a time, every line end, jump lines, and end lines of pieces that
     * are long themselves. */
    const std::string longValue(20000, 'v');
    const struct {
        const char *name;
        std::string text;
        bool partial;
    } cases[] = {
        {"CR LF", "0 HEAD\r\n1 SOUR X\r\n0 @I1@ INDI\r\n1 NAME A\r\n0 TRLR\r\n", false},
        {"CR alone", "0 HEAD\r1 SOUR X\r0 @I1@ INDI\r1 NAME A\r0 TRLR\r", false},
        {"long line before the end", "0 NOTE " + longValue + "\n1 CONT " + longValue + "\n0 TRLR\n", false},
        {"long line ending a record", "0 A\n1 B\n0 NOTE " + longValue + "\n0 TRLR\n", false},
        {"jump lines", "0 A\n1 B\n3 C " + longValue + "\n2 D\n0 E\n", false},
        {"long end line", "0 X\n1 A\n2 UDER " + longValue + "\n3 B\n2 UDER 2\r\n0 Y\n", true},
        {"short end lines", "0 X\r\n1 A\r\n2 UDER\r\n2 UDER\r\n0 Y\r\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *fp = open(c.text);
        const std::vector<long> starts = starts_of(c.text, c.partial);
        std::vector<unsigned char> buf(100000);
        for (size_t i = 0; i < starts.size(); ++i) {
            SCOPED_TRACE(i);
            ged_reset_pool();
            int16_t status = -7;
            NODE *tree = c.partial ? ged_read_partial_tree(fp, buf.data(), 100000, &status, 2, UDER)
                                   : ged_read_tree(fp, buf.data(), 100000, &status);
            EXPECT_NE(tree, nullptr);
            EXPECT_EQ(std::ftell(fp), starts[i]);
            EXPECT_EQ(status, i + 1 < starts.size() ? 2 : 3);
        }
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, APipeReadsAsAFileDoes)
{
    /* What goes back between records on a pipe goes back with ungetc; the
     * reports come where they come in a file. */
    const std::string longValue(20000, 'v');
    const std::string text = "0 HEAD\r\n1 SOUR X\r\nzz\r\n0 @I1@ INDI\r1 NA\x01ME A\r0 NOTE " +
                             longValue + "\n1 CONT b\n\x1a\n0 TRLR";
    const uint32_t limit = 50000;
    const std::vector<Piece> fromFile = read_all(text, limit);
    const std::vector<int16_t> fileErrors = g_errors;
    ASSERT_EQ(fromFile.size(), 4u);
    EXPECT_EQ(fileErrors, errs({206, 206, 203}));

    g_errors.clear();
    FILE *file = open(text);
    char command[80];
    std::snprintf(command, sizeof command, "cat /proc/%d/fd/%d", static_cast<int>(getpid()),
                  fileno(file));
    FILE *fp = popen(command, "r");
    ASSERT_NE(fp, nullptr);
    std::vector<unsigned char> buf(limit);
    std::vector<Piece> fromPipe;
    for (int16_t status = 2; status == 2;) {
        ged_reset_pool();
        NODE *tree = ged_read_tree(fp, buf.data(), limit, &status);
        fromPipe.push_back({status, dump(tree)});
    }
    pclose(fp);
    EXPECT_EQ(fromPipe, fromFile);
    EXPECT_EQ(g_errors, fileErrors);
}

/* ---- Stream errors ---------------------------------------------------- */

TEST_F(Reader, ReadingAStreamThatFailsReportsEveryStep)
{
    FILE *fp = std::fopen("/dev/null", "wb"); /* every read fails */
    ASSERT_NE(fp, nullptr);
    streams.push_back(fp);
    unsigned char buf[16];
    int16_t status = -7;
    ged_read_rec(fp, buf, sizeof buf, &status);
    EXPECT_EQ(status, 0);
    /* the first level, the first line, and the level that ends the loop */
    EXPECT_EQ(g_errors, errs({101, 103, 101}));
}

#if defined(__GLIBC__)
/* A stream that delivers the given bytes and then fails every read. */
struct FailingSource {
    std::string bytes;
    size_t at;
};

ssize_t failing_read(void *cookie, char *buf, size_t size)
{
    auto *src = static_cast<FailingSource *>(cookie);
    if (src->at >= src->bytes.size())
        return -1;
    size_t n = std::min(size, src->bytes.size() - src->at);
    std::memcpy(buf, src->bytes.data() + src->at, n);
    src->at += n;
    return static_cast<ssize_t>(n);
}

TEST_F(Reader, StreamErrorsAreReportedWhereTheyHappen)
{
    const struct {
        const char *name, *bytes;
        std::vector<int16_t> errors;
    } cases[] = {
        /* Once the stream has failed, every later step reports again. */
        {"in the level", "0", errs({102, 103, 101})},
        {"first text character", "0 ", errs({103, 101})},
        {"blanks in front", "0  ", errs({104, 101})},
        {"after @", "0 @", errs({105, 205, 101})},
        /* These two stored text and met the end of input: status 3. */
        {"blanks after the reference", "0 @I@", errs({106})},
        {"rest of the line", "0 HEAD", errs({107})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        FailingSource src{c.bytes, 0};
        cookie_io_functions_t io{};
        io.read = failing_read;
        FILE *fp = fopencookie(&src, "r", io);
        ASSERT_NE(fp, nullptr);
        unsigned char buf[64];
        int16_t status = -7;
        ged_read_rec(fp, buf, sizeof buf, &status);
        std::fclose(fp);
        EXPECT_EQ(g_errors, c.errors);
    }
}
#endif

TEST_F(Reader, MovingBackOnAStreamThatCannotSeekReports108)
{
    /* A short level goes back with ungetc, which a pipe allows; a level
     * of ten digits needs a seek, which it does not. */
    FILE *fp = popen("printf '0 A\\n000000000 B\\n'", "r");
    ASSERT_NE(fp, nullptr);
    unsigned char buf[64];
    int16_t status = -7;
    ged_read_rec(fp, buf, sizeof buf, &status);
    pclose(fp);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(g_errors, errs({108}));
}

/* ---- The byte-order mark --------------------------------------------- */

TEST_F(Reader, ByteOrderMarkAtTheStartIsSkippedSilently)
{
    EXPECT_EQ(read_all("\xEF\xBB\xBF" "0 HEAD\r\n1 CHAR UTF-8\r\n0 TRLR\r\n"),
              (std::vector<Piece>{{2, "0 HEAD|1 CHAR UTF-8"}, {3, "0 TRLR"}}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, ByteOrderMarkBytesAnywhereElseStayWhatTheyAre)
{
    const struct {
        std::string name, text, tree;
        std::vector<int16_t> errors;
    } cases[] = {
        {"two bytes of the mark", "\xEF\xBB" "0 A\n", "0 A", errs({2060, 2060})},
        {"first byte only", "\xEF" "0 A\n", "0 A", errs({2060})},
        {"mark, then mark again", "\xEF\xBB\xBF\xEF\xBB\xBF" "0 A\n", "0 A", repeat(2060, 3)},
        {"after a blank", " \xEF\xBB\xBF" "0 A\n", "0 A", repeat(2060, 3)},
        {"in a value", "0 NOTE \xEF\xBB\xBF\n", "0 NOTE \xEF\xBB\xBF", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        EXPECT_EQ(read_all(c.text), (std::vector<Piece>{{3, c.tree}}));
        EXPECT_EQ(g_errors, c.errors);
    }
    g_errors.clear();
    EXPECT_EQ(read_all("0 A\n\xEF\xBB\xBF" "1 B\n"), (std::vector<Piece>{{3, "0 A|1 B"}}));
    EXPECT_EQ(g_errors, repeat(206, 3));
}

TEST_F(Reader, ByteOrderMarkIsSkippedAfterARewind)
{
    FILE *fp = open("\xEF\xBB\xBF" "0 A\n");
    unsigned char buf[32];
    int16_t status = -7;
    ged_read_tree(fp, buf, sizeof buf, &status);
    std::rewind(fp);
    EXPECT_EQ(dump(ged_read_tree(fp, buf, sizeof buf, &status)), "0 A");
    EXPECT_TRUE(g_errors.empty());
}

/* ---- Hostile input ---------------------------------------------------- */

TEST_F(Reader, LevelsOverflowingSixteenBitsWrap)
{
    /* 65537 wraps to 1; 99999 wraps to -31073, which is not above 0, so it
     * ends the record and starts one of its own, in which every later
     * line is a level jump. */
    EXPECT_EQ(read_all("0 A\n65537 B\n99999 C\n1 D\n0 E\n"),
              (std::vector<Piece>{{2, "0 A|1 B"}, {3, "0 C"}}));
    /* A first level of a million digits: 10 to the 999999th wraps to 0. */
    std::vector<Piece> got = read_all("1" + std::string(999999, '0') + " X\n0 Y\n", 2000000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Piece{3, "0 Y"}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Reader, NegativeFirstLevelNeverMovesInFrontOfTheBuffer)
{
    /* -31073 as the first level must not give the line back (there is no
     * stored line to back onto); as a later level it ends the record. */
    EXPECT_EQ(read_all("99999 A\n99999 B\n0 C\n"),
              (std::vector<Piece>{{2, "0 A"}, {3, "0 B"}}));
}

TEST_F(Reader, NulBytesInsideLines)
{
    /* A zero byte ends the line text it lies in, and the tree there. */
    const std::string text("0 NOTE a\0b\n1 CONT c\n0 T\0RLR\n0 @I\0@ INDI\n", 40);
    EXPECT_EQ(read_all(text), (std::vector<Piece>{{2, "0 NOTE a"}, {2, "0 T"}, {3, "0 @I"}}));
    EXPECT_EQ(g_errors, errs({203, 201}));
}

TEST_F(Reader, MegabyteLine)
{
    const std::string value(1 << 20, 'v');
    const std::string text = "0 NOTE " + value + "\n0 TRLR\n";
    /* In a buffer that holds it. */
    {
        FILE *fp = open(text);
        std::vector<unsigned char> buf((1 << 20) + 100);
        int16_t status = -7;
        NODE *tree = ged_read_tree(fp, buf.data(), static_cast<uint32_t>(buf.size()), &status);
        EXPECT_EQ(status, 2);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(std::strlen(ged_s(tree->line)), value.size() + 5);
        EXPECT_TRUE(g_errors.empty());
    }
    /* In the programs' buffer: status 1, and the rest of the line is read
     * to its end, not taken for junk between lines. */
    {
        g_errors.clear();
        FILE *fp = open(text);
        EXPECT_EQ(statuses_with_guard(fp, GED_RECORD_LIMIT), (std::vector<int16_t>{1}));
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(Reader, EndlessLoopsAreImpossibleOnOddBytes)
{
    /* Each must end, with statuses 0 to 3, inside small buffers too. */
    const std::string inputs[] = {
        "+", "+\n", "+ +\n+", "0", "0\n", "0 \n0 \n", "\n0\n1\n2\n",
        "1\n0\n1\n0", "@@@@", "0 @", "0 @@", "0 @ @ @\n1 @\n",
        std::string("\0\0\0", 3), "19 X\n+ Y\n19 Z\n", "0 A\n+6553\n0 B\n",
        "0 A\n1 B\n65535 C\n1 D\n",
        /* a record level that wrapped negative, then the end of input */
        "0 A\n9999999 X\n0\n", "9999999 X\n1 Y",
    };
    for (const std::string &text : inputs) {
        for (bool partial : {false, true}) {
            for (uint32_t limit : {1u, 2u, 3u, 5u, 8u, 64u}) {
                SCOPED_TRACE(testing::Message() << "limit " << limit << (partial ? " partial" : ""));
                std::vector<Piece> got = read_all(text, limit, partial);
                EXPECT_LT(got.size(), 20u);
                for (const Piece &p : got)
                    EXPECT_TRUE(p.status >= 0 && p.status <= 3) << p.status;
            }
        }
    }
}

/* ---- The level and line readers on their own ------------------------- */

TEST_F(Reader, LevelReaderGivesBackALevelThatEndsTheRecord)
{
    FILE *fp = open("12 X");
    unsigned char buf[8] = {'0', 'A', '\n', 0, 9, 9, 9, 9};
    unsigned char *pos = buf + 3;
    int32_t space = 5;
    int16_t status = -7, bytes = 0;
    EXPECT_EQ(ged_read_level(fp, &pos, &space, 12, &status, &bytes), 12);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(pos, buf + 2); /* onto the previous line's LF */
    EXPECT_EQ(space, 6);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(std::ftell(fp), 0);

    pos = buf + 3;
    space = 5;
    EXPECT_EQ(ged_read_level(fp, &pos, &space, 11, &status, &bytes), 12);
    EXPECT_EQ(pos, buf + 5);
    EXPECT_EQ(space, 3);
    EXPECT_EQ(std::getc(fp), 'X'); /* the delimiter was consumed */
}

TEST_F(Reader, LevelReaderRunsOutOfSpaceInsideTheDigits)
{
    FILE *fp = open("1234 X");
    unsigned char buf[3];
    unsigned char *pos = buf;
    int32_t space = 3;
    int16_t status = -7, bytes = 0;
    EXPECT_EQ(ged_read_level(fp, &pos, &space, -1, &status, &bytes), -99);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(space, 0);
    EXPECT_EQ(pos, buf + 3);
}

/* ---- The copying line reader ----------------------------------------- */

TEST_F(Reader, CopyingReaderLeavesTheNextRecordInTheStream)
{
    for (const char *eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        const std::string e(eol);
        FILE *fp = open("1 A" + e + "2 B" + e + e + "3 C" + e + "1 D" + e + "2 E" + e);
        int16_t status = -7;
        NODE *tree = ged_read_nodetree(fp, &status);
        EXPECT_EQ(dump(tree), "0 A|1 B|2 C");
        EXPECT_EQ(status, 2);
        EXPECT_EQ(std::getc(fp), '1');
        std::ungetc('1', fp);
        tree = ged_read_nodetree(fp, &status);
        EXPECT_EQ(dump(tree), "0 D|1 E");
        EXPECT_EQ(status, 3);
        /* The lines are copies: the tree outlives any buffer. */
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(Reader, CopyingReaderOnLevelZeroRecords)
{
    FILE *fp = open("0 HEAD\n1 SOUR X\n3 JUMP\n1 @I1@ NOTE y\n0 TRLR\n");
    int16_t status = -7;
    EXPECT_EQ(dump(ged_read_nodetree(fp, &status)), "0 HEAD|1 SOUR X|1 @I1@ NOTE y");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(dump(ged_read_nodetree(fp, &status)), "0 TRLR");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ged_read_nodetree(nullptr, &status), nullptr);
}

TEST_F(Reader, CopyingReaderChecksAndReportsLikeTheRecordReader)
{
    const std::string x16(16, 'X'), t33(33, 'T');
    const struct {
        std::string name, text;
        std::vector<int16_t> errors;
    } cases[] = {
        {"long reference", "0 @" + x16 + "@ INDI\n", errs({202})},
        {"long tag", "0 " + t33 + "\n", errs({204, 204})},
        {"no closing @", "0 @abc NOTE\n", errs({205})},
        {"8-bit tag", "0 N\xC3\xA9\n", errs({203, 203})},
        {"byte-order mark", "\xEF\xBB\xBF" "0 A\n", {}},
        {"plus is no level here", "+0 A\n", errs({206})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        FILE *fp = open(c.text);
        int16_t status = -7;
        testing::internal::CaptureStdout(); /* the 206 messages */
        ged_read_nodetree(fp, &status);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_errors, c.errors);
    }
}

TEST_F(Reader, CopyingReaderNamesTheJunkPosition)
{
    FILE *fp = open("0 A\n x1 B\n");
    int16_t status = -7;
    testing::internal::CaptureStdout();
    NODE *tree = ged_read_nodetree(fp, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR 206 occured at position 6\n");
    EXPECT_EQ(dump(tree), "0 A|1 B");
    EXPECT_EQ(g_errors, errs({206}));
}

TEST_F(Reader, CopyingReaderTakesThreeHundredAndOneCharacters)
{
    /* The level's digit and 300 more characters make the line; the rest
     * comes back as junk in front of the next level. */
    const std::string text = "0 " + std::string(299, 'a') + "bcd\n0 B\n";
    FILE *fp = open(text);
    int16_t status = -7, bytes = 0;
    NODE *node = nullptr;
    EXPECT_EQ(ged_read_node(fp, -1, &status, &bytes, &node), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(ged_s(node->line)), std::string(299, 'a'));
    /* a tag of 299 characters: 204 for each beyond the 31st */
    EXPECT_EQ(g_errors, repeat(204, 299 - GED_TAG_MAX));

    g_errors.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ged_read_node(fp, -1, &status, &bytes, &node), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR 206 occured at position 302\n"
              "ERROR 206 occured at position 303\n"
              "ERROR 206 occured at position 304\n");
    EXPECT_EQ(std::string(ged_s(node->line)), "B");
    EXPECT_EQ(g_errors, repeat(206, 3));
}

} // namespace
