/*
 * Tests of the reader input kept across records (GED_INPUT): records read
 * through it are those of the FILE calls on the same bytes, with the same
 * statuses, trees and reports, from a regular file and from a pipe; the
 * positions it tells and takes; the look at the first bytes; the stream
 * handed back at the close; and the moves back a pipe cannot make.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "gedcom.h"

namespace {

std::string g_reports;

int16_t note_report(int16_t err_no, NODE *)
{
    g_reports += std::to_string(err_no) + ' ';
    return 1;
}

void dump_into(NODE *node, int level, std::string &out)
{
    for (; node != nullptr; node = node->sibling) {
        out += '|' + std::to_string(level) + ' ' + (node->line ? ged_s(node->line) : "<no line>") +
               '/' + std::to_string(node->length);
        dump_into(node->child, level + 1, out);
    }
}

/* One read: its status, the reports made during it, its tree, and
 * where the reading stands afterwards (-1: not asked). */
std::string step_text(int16_t status, NODE *tree, int64_t at)
{
    std::string out = "status " + std::to_string(status) + " reports " + g_reports;
    if (tree == nullptr)
        out += "<none>";
    else {
        out += "0 " + std::string(ged_s(tree->line));
        dump_into(tree->child, 1, out);
    }
    if (at >= 0)
        out += " at " + std::to_string(at);
    return out + "\n";
}

const unsigned char UDER[] = "UDER";

/* A stream holding exactly bytes, seekable. */
FILE *file_of(const std::string &bytes)
{
    FILE *fp = std::tmpfile();
    if (fp != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::rewind(fp);
    }
    return fp;
}

/* A pipe that delivers bytes, written by a thread of its own; join the
 * writer after closing the stream. */
struct Pipe {
    FILE *fp = nullptr;
    std::thread writer;
};

Pipe pipe_of(const std::string &bytes)
{
    Pipe p;
    int fds[2];
    if (pipe(fds) != 0)
        return p;
    p.fp = fdopen(fds[0], "rb");
    const int out = fds[1];
    p.writer = std::thread([out, &bytes] {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(out, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break; /* the reader closed its end */
            at += static_cast<size_t>(n);
        }
        close(out);
    });
    return p;
}

class Input : public ::testing::Test {
protected:
    POOL *pool = nullptr;
    void SetUp() override
    {
        /* A pipe's writer meets a reader that stopped early. */
        std::signal(SIGPIPE, SIG_IGN);
        g_reports.clear();
        ged_set_error_handler(note_report);
        pool = ged_create_pool(60000, sizeof(NODE));
        ASSERT_NE(pool, nullptr);
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
        ged_set_error_handler(nullptr);
    }

    /* Every record (or piece) of fp read with the FILE calls, with the
     * stream's position after each. */
    std::string read_with_file(FILE *fp, uint32_t limit, bool partial, bool tell)
    {
        std::vector<unsigned char> buf(limit);
        std::string out;
        for (int round = 0; round < 100000; ++round) {
            ged_reset_pool();
            g_reports.clear();
            int16_t status = -7;
            NODE *tree = partial ? ged_read_partial_tree(fp, buf.data(), limit, &status, 2, UDER)
                                 : ged_read_tree(fp, buf.data(), limit, &status);
            out += step_text(status, tree, tell ? ftello(fp) : -1);
            if (status != 2)
                break;
        }
        return out;
    }

    /* The same through an input over fp, with its own positions. */
    std::string read_with_input(FILE *fp, uint32_t limit, bool partial, bool tell)
    {
        GED_INPUT *in = ged_input_open(fp, limit);
        EXPECT_NE(in, nullptr);
        std::vector<unsigned char> buf(limit);
        std::string out;
        for (int round = 0; round < 100000; ++round) {
            ged_reset_pool();
            g_reports.clear();
            int16_t status = -7;
            NODE *tree =
                partial ? ged_input_read_partial_tree(in, buf.data(), limit, &status, 2, UDER)
                        : ged_input_read_tree(in, buf.data(), limit, &status);
            out += step_text(status, tree, tell ? ged_input_tell(in) : -1);
            if (status != 2)
                break;
        }
        ged_input_close(in);
        return out;
    }

    /* Reads bytes all three ways and expects the same transcript. */
    void expect_same_reading(const std::string &bytes, uint32_t limit, bool partial)
    {
        FILE *fp = file_of(bytes);
        ASSERT_NE(fp, nullptr);
        const std::string want = read_with_file(fp, limit, partial, true);
        std::rewind(fp);
        EXPECT_EQ(read_with_input(fp, limit, partial, true), want) << "through a file";
        std::fclose(fp);

        /* A pipe counts from 0 too; the positions are the file's. */
        Pipe p = pipe_of(bytes);
        ASSERT_NE(p.fp, nullptr);
        EXPECT_EQ(read_with_input(p.fp, limit, partial, true), want) << "through a pipe";
        std::fclose(p.fp);
        p.writer.join();
    }
};

std::string lines(const char *line, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += line;
    return out;
}

TEST_F(Input, ReadsAsTheStreamCallsDoFromAFileAndFromAPipe)
{
    const std::string big = "0 HEAD\r\n" + lines("0 @I1@ INDI\r\n1 NAME A /B/\r\n2 GIVN A\r\n", 30000) +
                            "0 TRLR\r\n";
    const struct {
        const char *name;
        std::string bytes;
        uint32_t limit;
    } cases[] = {
        {"CR LF, LF, CR alone, filler", "0 HEAD\r\n1 SOUR X\n\n\x1a 0 A\r1 B\r\r0 TRLR", 5000},
        {"reports between and in lines",
         "zz0 HEAD\r\n1 SOUR X\r\nq\r\n0 @I1@ INDI\r1 NA\x01ME A\r0 @abc NOTE\n1 @0123456789abcdefgh@ X\n"
         "1 " + std::string(40, 'T') + " v\n0 TRLR",
         5000},
        {"byte-order mark, level jumps, long levels, NUL bytes",
         "\xEF\xBB\xBF" "0 A\n1 B\n3 C\n4 D\n2 E\n0000000000001 F\n0 N\x00L\n1 X\x00Y\n0 Z",
         5000},
        {"a line longer than a block", "0 A\n1 NOTE " + std::string(600000, 'v') + "\n1 B\n0 Z\n",
         5000},
        {"records that fill the buffer", "0 A\n1 B 1234567890\n1 C 1234567890\n0 D\n1 E\n0 F", 24},
        {"the input ends inside a line", "0 A\n1 B\n0 @I1", 5000},
        {"many records over several blocks", big, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_same_reading(c.bytes, c.limit, false);
    }
}

/* A stream on a copy of bytes with a buffer of size bytes (0: the C
 * library's own, 1: none), with the first skip bytes read already. */
FILE *stream_of(const std::string &bytes, size_t size, size_t skip, std::vector<char> *buffer)
{
    FILE *written = file_of(bytes);
    if (written == nullptr)
        return nullptr;
    const int fd = dup(fileno(written));
    std::fclose(written);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    FILE *fp = fdopen(fd, "rb");
    if (fp == nullptr)
        return nullptr;
    if (size == 1) {
        std::setvbuf(fp, nullptr, _IONBF, 0);
    } else if (size > 1) {
        buffer->assign(size, 0);
        std::setvbuf(fp, buffer->data(), _IOFBF, size);
    }
    for (size_t i = 0; i < skip; ++i)
        (void)std::getc(fp);
    return fp;
}

/* The input's fills stop at the stream's block boundaries and take whole
 * blocks from there: what is read must not depend on the stream's
 * buffer or on where the stream stood when the input was opened, nor on
 * lines that keep more than the input's room beyond a block. */
TEST_F(Input, ReadsTheSameWhateverTheStreamsBufferAndStart)
{
    const size_t lengths[] = {5000, 4090, 4097, 70000, 4000, 100, 65536, 4096, 3000};
    const size_t buffers[] = {0, 1, 1000, 4096, 65536, 131072};
    const size_t starts[] = {0, 1, 100, 65535};
    std::string longLines;
    for (size_t n : lengths)
        longLines += "0 @N1@ NOTE " + std::string(n, 'v') + "\r\n1 CONT x\r\n";
    const struct {
        const char *name;
        std::string bytes;
        uint32_t limit;
    } cases[] = {
        {"short records over several blocks",
         "0 HEAD\r\n" + lines("0 @I1@ INDI\r\n1 NAME A /B/\r\n2 GIVN A\r\n", 8000) + "0 TRLR\r\n",
         5000},
        {"long lines across the blocks", longLines + longLines + "0 TRLR\r\n", 80000},
    };
    for (const auto &c : cases) {
        for (size_t size : buffers) {
            for (size_t skip : starts) {
                SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(size) + ", from " +
                             std::to_string(skip));
                std::vector<char> plainBuffer, inputBuffer;
                FILE *plain = stream_of(c.bytes, 0, skip, &plainBuffer);
                FILE *fp = stream_of(c.bytes, size, skip, &inputBuffer);
                ASSERT_NE(plain, nullptr);
                ASSERT_NE(fp, nullptr);
                EXPECT_EQ(read_with_input(fp, c.limit, false, true),
                          read_with_file(plain, c.limit, false, true));
                std::fclose(plain);
                std::fclose(fp);
            }
        }
    }
}

TEST_F(Input, PartialReadsAndSkipBlocksAsTheStreamCallsDo)
{
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"end lines", "0 X\n1 A\n2 UDER 1\n3 B\n2 C\n2 UDER 2\n0 Y\n"},
        {"skip blocks", "0 X\n1 A\n+\n1 SKIPPED\n3 @bad\n2 UDER 1\n0 Y\n+ X\n1 Z\n"},
        {"a skip block with long lines",
         "0 X\n+\n" + std::string(1200, 'a') + "2 UDER\n2 UDER 3\n0 Y\n"},
        {"a skip block without an end", "0 X\n1 A\n+\n1 B\n0 Y\n"},
        {"an end line longer than a block",
         "0 X\n1 A\n2 UDER " + std::string(400000, 'u') + "\n3 B\n0 Y\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_same_reading(c.bytes, GED_RECORD_LIMIT, true);
    }
}

TEST_F(Input, PeekShowsTheFirstBytesWithoutTakingThem)
{
    const std::string text = "0 HEAD\n1 SOUR X\n0 TRLR\n";
    Pipe p = pipe_of(text);
    GED_INPUT *in = ged_input_open(p.fp, GED_RECORD_LIMIT);
    ASSERT_NE(in, nullptr);
    const unsigned char *bytes = nullptr;
    bool failed = true;
    EXPECT_EQ(ged_input_peek(in, 290, &bytes, &failed), text.size());
    EXPECT_FALSE(failed);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), text.size()), text);
    EXPECT_EQ(ged_input_peek(in, 4, &bytes, nullptr), 4u);
    EXPECT_EQ(ged_input_tell(in), 0);
    unsigned char buf[64];
    int16_t status = -7;
    NODE *tree = ged_input_read_tree(in, buf, sizeof buf, &status);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(ged_s(tree->line), "HEAD");
    EXPECT_EQ(status, 2);
    ged_input_close(in);
    std::fclose(p.fp);
    p.writer.join();
}

TEST_F(Input, PeekTellsOfAFailingStreamAndClearingTriesAgain)
{
    FILE *fp = std::fopen("/dev/null", "wb"); /* every read fails */
    ASSERT_NE(fp, nullptr);
    GED_INPUT *in = ged_input_open(fp, GED_RECORD_LIMIT);
    const unsigned char *bytes = nullptr;
    bool failed = false;
    EXPECT_EQ(ged_input_peek(in, 290, &bytes, &failed), 0u);
    EXPECT_TRUE(failed);
    ged_input_clearerr(in);
    EXPECT_FALSE(ged_input_failed(in));
    unsigned char buf[16];
    int16_t status = -7;
    ged_input_read_rec(in, buf, sizeof buf, &status);
    /* as the FILE call reports it: the first level, the first line, the
     * level that ends the loop */
    EXPECT_EQ(g_reports, "101 103 101 ");
    EXPECT_TRUE(ged_input_failed(in));
    ged_input_close(in);
    std::fclose(fp);
}

TEST_F(Input, SeekReturnsToARecordHeldOrInTheFile)
{
    std::string text = "0 HEAD\n";
    for (int i = 0; i < 40000; ++i)
        text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME N\n";
    text += "0 TRLR\n";
    FILE *fp = file_of(text);
    GED_INPUT *in = ged_input_open(fp, GED_RECORD_LIMIT);
    unsigned char buf[GED_RECORD_LIMIT];
    int16_t status = -7;
    ged_input_read_tree(in, buf, sizeof buf, &status);
    const int64_t second = ged_input_tell(in);
    EXPECT_EQ(second, 7);
    NODE *tree = ged_input_read_tree(in, buf, sizeof buf, &status);
    EXPECT_STREQ(ged_s(tree->line), "@I0@ INDI");
    /* Back within what the input holds, and far ahead in the file. */
    ASSERT_TRUE(ged_input_seek(in, second));
    tree = ged_input_read_tree(in, buf, sizeof buf, &status);
    EXPECT_STREQ(ged_s(tree->line), "@I0@ INDI");
    const int64_t last = static_cast<int64_t>(text.size() - 7);
    ASSERT_TRUE(ged_input_seek(in, last));
    tree = ged_input_read_tree(in, buf, sizeof buf, &status);
    EXPECT_STREQ(ged_s(tree->line), "TRLR");
    EXPECT_EQ(status, 3);
    ASSERT_TRUE(ged_input_seek(in, second));
    tree = ged_input_read_tree(in, buf, sizeof buf, &status);
    EXPECT_STREQ(ged_s(tree->line), "@I0@ INDI");
    EXPECT_EQ(g_reports, "");
    ged_input_close(in);
    std::fclose(fp);
}

TEST_F(Input, ClosingPutsTheStreamWhereTheRecordsEnded)
{
    FILE *fp = file_of("0 A\n1 B\n0 C\n1 D\n0 E\n");
    GED_INPUT *in = ged_input_open(fp, GED_RECORD_LIMIT);
    unsigned char buf[64];
    int16_t status = -7;
    ged_input_read_tree(in, buf, sizeof buf, &status);
    ged_input_read_tree(in, buf, sizeof buf, &status);
    EXPECT_EQ(ged_input_tell(in), 16);
    ged_input_close(in);
    EXPECT_EQ(ftello(fp), 16);
    NODE *tree = ged_read_tree(fp, buf, sizeof buf, &status);
    EXPECT_STREQ(ged_s(tree->line), "E");
    EXPECT_EQ(status, 3);
    std::fclose(fp);
}

TEST_F(Input, APipeCannotGoBackOverALineLongerThanTheInputKeeps)
{
    /* The end line of a piece goes back whole.  The input keeps a line
     * as long as the record limit and 1 MiB more; beyond that a pipe
     * cannot give it back (108), while a file seeks. */
    const std::string text =
        "0 X\n1 A\n2 UDER " + std::string(1200000, 'u') + "\n3 B\n0 Y\n";
    Pipe p = pipe_of(text);
    GED_INPUT *in = ged_input_open(p.fp, GED_RECORD_LIMIT);
    std::vector<unsigned char> buf(GED_RECORD_LIMIT);
    int16_t status = -7;
    ged_input_read_partial_tree(in, buf.data(), GED_RECORD_LIMIT, &status, 2, UDER);
    ged_input_read_partial_tree(in, buf.data(), GED_RECORD_LIMIT, &status, 2, UDER);
    EXPECT_NE(g_reports.find("108"), std::string::npos);
    ged_input_close(in);
    std::fclose(p.fp);
    p.writer.join();

    g_reports.clear();
    FILE *fp = file_of(text);
    const std::string want = read_with_file(fp, GED_RECORD_LIMIT, true, false);
    std::rewind(fp);
    EXPECT_EQ(read_with_input(fp, GED_RECORD_LIMIT, true, false), want);
    std::fclose(fp);
}

/* Records of every line form the reader takes whole, and of the forms it
 * leaves to its character reader, mixed: blanks in front of the text,
 * references and tags up to and past their limits, values of every
 * short length, texts that begin with a digit, NUL bytes, long levels,
 * level jumps, all three line ends, a record of more lines than the
 * reader lists, and enough records to cross several input blocks. */
std::string mixed_records()
{
    std::string out = "0 HEAD\r\n";
    for (int r = 0; r < 400; ++r) {
        const std::string value(static_cast<size_t>(r % 71), static_cast<char>('a' + r % 26));
        const char *end = r % 3 == 0 ? "\r\n" : r % 3 == 1 ? "\n" : "\r";
        out += "0 @I" + std::to_string(r) + "@ INDI" + end;
        out += "1 NAME " + value + end;
        out += "2 \t GIVN x" + std::string(end) + "\n";
        out += "1 " + std::string(static_cast<size_t>(29 + r % 5), 'T') + " v" + end;
        out += "1 @" + std::string(static_cast<size_t>(14 + r % 3), 'R') + "@ NOTE n" + end;
        /* At most one line of a form the reader does not list, so that
         * most records are listed whole. */
        switch (r % 7) {
        case 1: out += "1 2DIGIT first" + std::string(end); break;
        case 2: out += std::string("1 NUL a") + '\0' + "b" + end; break;
        case 3: out += "02 LONG level\n"; break;
        case 4: out += "1 X\n12 JUMP dropped\n"; break;
        default: break;
        }
        out += "1 E\n2 F " + value + "\n";
    }
    out += "0 @N1@ NOTE\n" + lines("1 CONT a line of a long note\n", 1000);
    out += "0 @N2@ NOTE\n" + lines("1 CONT a line of a longer note\n", 1500);
    return out + "0 TRLR\n";
}

/* Each record's tree, built by ged_input_read_tree, is the tree the text
 * builder makes of the record's text as the reader stored it: the lines
 * the reader lists for its tree builder say exactly what the text says. */
TEST_F(Input, TreesFromTheReadersLinesAreTheTreesOfTheRecordText)
{
    const std::string bytes = mixed_records();
    const uint32_t limit = GED_RECORD_LIMIT;
    std::vector<unsigned char> buf(limit);

    FILE *fp = file_of(bytes);
    ASSERT_NE(fp, nullptr);
    GED_INPUT *in = ged_input_open(fp, limit);
    std::string fromText;
    for (int round = 0; round < 100000; ++round) {
        ged_reset_pool();
        g_reports.clear();
        int16_t status = -7;
        unsigned char *end = ged_input_read_rec(in, buf.data(), static_cast<int32_t>(limit), &status);
        NODE *tree = nullptr;
        if (end != nullptr) {
            /* A copy of the text, so that the builder sees only what was stored. */
            std::vector<unsigned char> text(buf.data(), end + 1);
            unsigned char *at = text.data();
            int16_t lineStatus;
            tree = ged_to_tree(&at, &lineStatus);
            fromText += step_text(status, tree, -1);
        } else {
            fromText += step_text(status, nullptr, -1);
        }
        if (status != 2)
            break;
    }
    ged_input_close(in);
    std::rewind(fp);
    EXPECT_EQ(read_with_input(fp, limit, false, false), fromText);
    std::fclose(fp);
}

/* A reference is checked character by character up to its closing "@"
 * whatever its length and wherever the bad character lies: in front of
 * the "@" it is reported, after it it belongs to the text that follows.
 * Each reference stands in a record's first line and in a line inside
 * the record, read through a file and through a pipe. */
TEST_F(Input, ReferencesAreCheckedUpToTheirClosingAtSign)
{
    const struct {
        const char *name;
        std::string xref; /* between the two "@" */
        int32_t limit;    /* ged_set_xref_limit */
        const char *reports;
    } cases[] = {
        {"short", "I1", GED_XREF_MAX, ""},
        {"as long as the limit", std::string(15, 'x'), GED_XREF_MAX, ""},
        {"one over the limit", std::string(16, 'x'), GED_XREF_MAX, "202 "},
        {"longer than a look at 16 bytes", std::string(40, 'x'), 60, ""},
        {"DEL is a text character", "I\x7f" "1", GED_XREF_MAX, ""},
        {"a control character first", "\x01" "I1", GED_XREF_MAX, "201 "},
        {"a control character at the 16th byte", std::string(15, 'x') + "\x02", 60, "201 "},
        {"a byte over 127 past 16 bytes", std::string(20, 'x') + "\x80" "y", 60, "201 "},
        {"a control character right after the @", "I1@\x03", GED_XREF_MAX, "203 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ged_set_xref_limit(c.limit));
        const std::string line = "@" + c.xref + "@ NOTE\r\n";
        const std::string bytes = "0 " + line + "1 " + line + "2 GIVN A\r\n0 TRLR\r\n";
        for (bool viaPipe : {false, true}) {
            SCOPED_TRACE(viaPipe ? "pipe" : "file");
            Pipe p;
            FILE *fp = viaPipe ? (p = pipe_of(bytes)).fp : file_of(bytes);
            ASSERT_NE(fp, nullptr);
            GED_INPUT *in = ged_input_open(fp, 5000);
            ASSERT_NE(in, nullptr);
            std::vector<unsigned char> buf(5000);
            ged_reset_pool();
            g_reports.clear();
            int16_t status = -7;
            NODE *tree = ged_input_read_tree(in, buf.data(), 5000, &status);
            /* The report of each line, once for the first and once inside. */
            EXPECT_EQ(g_reports, std::string(c.reports) + c.reports);
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(std::string(ged_s(tree->line)), line.substr(0, line.size() - 2));
            ged_input_close(in);
            std::fclose(fp);
            if (viaPipe)
                p.writer.join();
        }
    }
    ASSERT_TRUE(ged_set_xref_limit(GED_XREF_MAX));
}

/* Node records come from the pool where one request per node puts them:
 * a pool whose allocation slot is replaced sees every request, and its
 * nodes land at the same places as with the pool's own allocator, also
 * when a record's nodes do not fit the pool's first chunk. */
void *(*g_own_alloc)(uint32_t) = nullptr;
int g_requests = 0;
void *counting_alloc(uint32_t size)
{
    ++g_requests;
    return g_own_alloc(size);
}

/* Offsets of every node of tree from base, in file order. */
void node_offsets(const NODE *node, const unsigned char *base, std::vector<long> &out)
{
    for (; node != nullptr; node = node->sibling) {
        out.push_back(reinterpret_cast<const unsigned char *>(node) - base);
        node_offsets(node->child, base, out);
    }
}

int count_nodes(const NODE *node)
{
    int n = 0;
    for (; node != nullptr; node = node->sibling)
        n += 1 + count_nodes(node->child);
    return n;
}

TEST_F(Input, NodesLandWhereOneRequestPerNodePutsThem)
{
    const std::string bytes = "0 @I1@ INDI\n1 NAME A /B/\n2 GIVN A\n2 SURN B\n1 BIRT\n2 DATE 1900\n"
                              "2 PLAC X\n1 FAMS @F1@\n0 @I2@ INDI\n1 NAME C /D/\n2 GIVN C\n"
                              "1 SEX F\n0 TRLR\n";
    const struct {
        uint16_t size, nodeSize;
    } pools[] = {{60000, sizeof(NODE)}, {60000, 72}, {100, sizeof(NODE)}};
    for (const auto &c : pools) {
        SCOPED_TRACE(testing::Message() << "pool " << c.size << " nodes " << c.nodeSize);
        POOL *own = ged_create_pool(c.size, c.nodeSize);
        ASSERT_NE(own, nullptr);
        ged_set_pool(own);
        std::vector<long> places[2];
        int requests = 0;
        for (int replaced = 0; replaced < 2; ++replaced) {
            ged_reset_pool();
            g_own_alloc = own->ged_alloc_pool;
            if (replaced)
                own->ged_alloc_pool = counting_alloc;
            g_requests = 0;
            FILE *fp = file_of(bytes);
            GED_INPUT *in = ged_input_open(fp, 4096);
            unsigned char buf[4096];
            int16_t status = -7;
            NODE *tree = ged_input_read_tree(in, buf, sizeof buf, &status);
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(count_nodes(tree), 8);
            /* Offsets from the first root: the pool's chunks are its own.
             * The second tree's nodes follow in the same pool. */
            unsigned char *base = reinterpret_cast<unsigned char *>(tree);
            node_offsets(tree, base, places[replaced]);
            unsigned char second[4096];
            NODE *next = ged_input_read_tree(in, second, sizeof second, &status);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(count_nodes(next), 4);
            node_offsets(next, base, places[replaced]);
            requests = g_requests;
            ged_input_close(in);
            std::fclose(fp);
            own->ged_alloc_pool = g_own_alloc;
        }
        EXPECT_EQ(requests, 12);
        if (c.size >= 1000) {
            EXPECT_EQ(places[0], places[1]);
        }
        ged_set_pool(own);
        ged_destroy_pool();
        ged_set_pool(pool);
    }
}

TEST_F(Input, MissingArgumentsGiveNone)
{
    unsigned char buf[16];
    int16_t status = -7;
    EXPECT_EQ(ged_input_open(nullptr, GED_RECORD_LIMIT), nullptr);
    EXPECT_EQ(ged_input_read_tree(nullptr, buf, sizeof buf, &status), nullptr);
    EXPECT_EQ(ged_input_tell(nullptr), -1);
    EXPECT_FALSE(ged_input_seek(nullptr, 0));
    ged_input_close(nullptr);
    FILE *fp = file_of("0 A\n");
    GED_INPUT *in = ged_input_open(fp, GED_RECORD_LIMIT);
    EXPECT_EQ(ged_input_read_tree(in, nullptr, 16, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ged_input_read_tree(in, buf, 0, &status), nullptr);
    ged_input_close(in);
    std::fclose(fp);
}

} // namespace
