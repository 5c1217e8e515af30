// Reading ahead and writing behind: what a caller sees must be exactly
// what the plain calls give, whatever the input holds and wherever the
// background reader has to stop.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string reports; // error numbers in the order they were made

int16_t record_report(int16_t err, NODE *)
{
    reports += std::to_string(err) + " ";
    return 1;
}

std::string temp_path(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/gedahead-" +
           std::to_string(getpid()) + "-" + name;
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A tree as text: every node's depth, line, length and parent, so that a
// wrong link of any kind shows.
void dump(const NODE *node, const NODE *parent, int depth, std::string *out)
{
    for (; node != nullptr; node = node->sibling) {
        *out += std::to_string(depth) + ":" + test_support::line_of(node) + "|" +
                std::to_string(node->length) + (node->parent == parent ? "" : " WRONG PARENT") +
                "\n";
        dump(node->child, node, depth + 1, out);
    }
}

// Everything a record loop sees, call by call: status, the reports made
// during the call, the tree; at the end, where the stream stands.  With ahead, the records
// come through ged_read_ahead_tree; with stopAfter >= 0 the reading ahead
// is ended after that many calls and the rest is read plainly.
// With viaInput, every record comes through a reader input over the
// stream (ged_input_read_ahead_*), closed before the stream's position is
// taken.
std::string transcript(const std::string &path, bool ahead, int stopAfter = -1,
                       uint32_t limit = GED_RECORD_LIMIT, bool viaInput = false)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr)
        return "cannot open";
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(pool);
    ged_set_error_handler(record_report);
    GED_INPUT *in = viaInput ? ged_input_open(fp, limit) : nullptr;
    GED_READ_AHEAD *ra = !ahead ? nullptr
                         : viaInput ? ged_input_read_ahead_start(in, limit)
                                    : ged_read_ahead_start(fp, limit);
    std::string out = ahead && ra == nullptr ? "not started\n" : "";
    for (int calls = 0; calls < 200000; ++calls) {
        if (calls == stopAfter) {
            if (viaInput)
                ged_input_read_ahead_stop(ra, in);
            else
                ged_read_ahead_stop(ra, fp);
            ra = nullptr;
        }
        ged_reset_pool();
        reports.clear();
        unsigned char *buf = static_cast<unsigned char *>(ged_alloc_pool(limit));
        int16_t status = -7;
        NODE *tree = viaInput ? ged_input_read_ahead_tree(ra, in, buf, limit, &status)
                              : ged_read_ahead_tree(ra, fp, buf, limit, &status);
        /* The caller's stream stands still while the reader runs ahead:
         * its position counts only once the reading ahead has ended. */
        out += "status " + std::to_string(status) + " reports " + reports + "\n";
        dump(tree, nullptr, 0, &out);
        if (status == 0 || status == 3 || (tree == nullptr && status != 1))
            break;
    }
    if (viaInput) {
        ged_input_read_ahead_stop(ra, in);
        ged_input_close(in);
    } else {
        ged_read_ahead_stop(ra, fp);
    }
    out += "end at " + std::to_string(std::ftell(fp)) + " eof " +
           std::to_string(std::feof(fp) != 0) + "\n";
    ged_set_error_handler(nullptr);
    ged_destroy_pool();
    ged_set_pool(nullptr);
    std::fclose(fp);
    return out;
}

// A person record; n varies the cross-reference, the values' lengths and
// the depth, so that records straddle every buffer boundary somewhere.
std::string person(int n, const char *eol)
{
    std::string r = "0 @I" + std::to_string(n) + "@ INDI" + eol;
    r += "1 NAME Given" + std::to_string(n) + " /Surname/" + eol;
    r += "2 GIVN " + std::string(static_cast<size_t>(n % 97), 'g') + eol;
    r += "1 BIRT" + std::string(eol);
    r += "2 DATE " + std::to_string(1 + n % 28) + " JAN 1900" + eol;
    if (n % 3 == 0)
        r += "3 NOTE deep" + std::string(eol) + "4 CONT deeper" + eol;
    if (n % 5 == 0)
        r += "1 NOTE " + std::string(static_cast<size_t>(200 + n % 300), 'n') + eol;
    r += "1 FAMS @F" + std::to_string(n / 2) + "@" + eol;
    return r;
}

std::string people(int from, int to, const char *eol = "\r\n")
{
    std::string s;
    for (int n = from; n < to; ++n)
        s += person(n, eol);
    return s;
}

struct AheadCase {
    const char *name;
    std::string text;
};

std::string long_record(size_t lines)
{
    std::string r = "0 @N1@ NOTE start\r\n";
    for (size_t i = 0; i < lines; ++i)
        r += "1 CONT x\r\n";
    return r;
}

std::vector<AheadCase> ahead_cases()
{
    const std::string head = "0 HEAD\r\n1 CHAR ASCII\r\n";
    const std::string trlr = "0 TRLR\r\n";
    return {
        {"Clean", head + people(0, 3000) + trlr},
        {"CleanLf", head + people(0, 2000, "\n") + trlr},
        {"CleanCr", head + people(0, 2000, "\r") + trlr},
        {"OnlyOneRecord", "0 HEAD\r\n"},
        {"Empty", ""},
        {"ByteOrderMark", "\xEF\xBB\xBF" + head + people(0, 50) + trlr},
        {"NoFinalLineEnd", head + people(0, 900) + "0 TRLR"},
        {"EndsInsideRecord", head + people(0, 900) + "0 @I9@ INDI\r\n1 NAM"},
        {"TagTooLongInTheMiddle",
         head + people(0, 1500) + "0 @X@ INDI\r\n1 ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH x\r\n" +
             people(1500, 3000) + trlr},
        {"JunkBetweenLines", head + people(0, 1200) + "0 NOTE a\r\n  junk\r\n1 CONT b\r\n" +
                                 people(1200, 2400) + trlr},
        {"LevelJump", head + people(0, 700) + "0 @I1@ INDI\r\n3 DATE x\r\n" + people(700, 900) + trlr},
        {"RecordOverTheLimit", head + people(0, 800) + "0 NOTE " + std::string(6000, 'x') +
                                   "\r\n" + people(800, 1600) + trlr},
        {"LineLongerThanAReadBlock", head + people(0, 800) + "0 NOTE " + std::string(200000, 'x') +
                                         "\r\n" + people(800, 1600) + trlr},
        {"MoreLinesThanTheTable", head + people(0, 300) + long_record(1500) + people(300, 600) + trlr},
        {"NulInAValue", head + people(0, 900) + std::string("0 NOTE a\0b\r\n", 12) +
                            people(900, 1800) + trlr},
        {"ByteOrderMarkInTheMiddle", head + people(0, 400) + "\xEF\xBB\xBF" + people(400, 800) + trlr},
        {"GarbageAfterTheEnd", head + people(0, 600) + trlr + "garbage\r\nmore"},
        {"BlankLinesBetweenRecords", head + people(0, 300) + "\r\n\r\n \r\n" + people(300, 600) + trlr},
    };
}

class AheadTable : public ::testing::TestWithParam<AheadCase> {};

TEST_P(AheadTable, GivesWhatPlainReadingGives)
{
    const std::string path = temp_path(GetParam().name);
    write_text(path, GetParam().text);
    const std::string plain = transcript(path, false);
    EXPECT_EQ(transcript(path, true), plain);
    std::remove(path.c_str());
}

TEST_P(AheadTable, StoppedPartWayLeavesTheStreamWherePlainReadingIs)
{
    const std::string path = temp_path(GetParam().name);
    write_text(path, GetParam().text);
    for (int stopAfter : {0, 1, 37, 1001}) {
        SCOPED_TRACE(stopAfter);
        EXPECT_EQ(transcript(path, true, stopAfter), transcript(path, false));
    }
    std::remove(path.c_str());
}

TEST_P(AheadTable, ThroughAReaderInputGivesWhatPlainReadingGives)
{
    const std::string path = temp_path(GetParam().name);
    write_text(path, GetParam().text);
    const std::string plain = transcript(path, false);
    EXPECT_EQ(transcript(path, false, -1, GED_RECORD_LIMIT, true), plain);
    for (int stopAfter : {-1, 0, 37, 1001}) {
        SCOPED_TRACE(stopAfter);
        EXPECT_EQ(transcript(path, true, stopAfter, GED_RECORD_LIMIT, true), plain);
    }
    std::remove(path.c_str());
}

std::string case_name(const ::testing::TestParamInfo<AheadCase> &c)
{
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, AheadTable, ::testing::ValuesIn(ahead_cases()), case_name);

TEST(ReadAhead, LargerRecordBuffersAreHonoured)
{
    const std::string path = temp_path("limit");
    write_text(path, "0 HEAD\r\n" + people(0, 500) + "0 NOTE " + std::string(9000, 'y') +
                         "\r\n" + people(500, 1000) + "0 TRLR\r\n");
    EXPECT_EQ(transcript(path, true, -1, 20000), transcript(path, false, -1, 20000));
    std::remove(path.c_str());
}

TEST(ReadAhead, AnythingButARegularFileIsReadPlainly)
{
    FILE *p = popen("printf '0 HEAD\\r\\n0 TRLR\\r\\n'", "r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ged_read_ahead_start(p, GED_RECORD_LIMIT), nullptr);
    pclose(p);
    EXPECT_EQ(ged_read_ahead_start(nullptr, GED_RECORD_LIMIT), nullptr);
}

TEST(ReadAhead, SwitchedOffByTheEnvironment)
{
    const std::string path = temp_path("env");
    write_text(path, "0 HEAD\r\n0 TRLR\r\n");
    FILE *fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    setenv("GEDCOM_THREADS", "0", 1);
    EXPECT_EQ(ged_read_ahead_start(fp, GED_RECORD_LIMIT), nullptr);
    unsetenv("GEDCOM_THREADS");
    std::fclose(fp);
    std::remove(path.c_str());
}

// ---- views -------------------------------------------------------------

TEST(View, ReadsByPositionWithoutMovingTheFile)
{
    const std::string path = temp_path("view");
    write_text(path, "0123456789abcdef");
    FILE *fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fgetc(fp), '0');
    FILE *view = ged_open_view(fileno(fp));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::fgetc(view), '0'); // its own position, from the start
    ASSERT_EQ(fseeko(view, 10, SEEK_SET), 0);
    char got[4] = {};
    EXPECT_EQ(std::fread(got, 1, 3, view), 3u);
    EXPECT_STREQ(got, "abc");
    EXPECT_EQ(ftello(view), 13);
    EXPECT_EQ(std::fread(got, 1, 3, view), 3u);
    EXPECT_EQ(std::fgetc(view), EOF);
    EXPECT_TRUE(std::feof(view));
    std::fclose(view);
    // The file's stream goes on where it was, and its descriptor is open.
    EXPECT_EQ(std::fgetc(fp), '1');
    EXPECT_EQ(lseek(fileno(fp), 0, SEEK_CUR), 16);
    std::fclose(fp);
    std::remove(path.c_str());
}

// A file that becomes shorter than the view has seen it is a read error,
// so that a reader does not take the piece it got for a whole record; a
// file that grows is read to its new end as usual.
TEST(View, AFileCutWhileReadIsAReadErrorNotItsEnd)
{
    const std::string path = temp_path("view-cut");
    write_text(path, "0 @I1@ INDI\n1 NAME Ann\n0 @I2@ INDI\n1 NAME Bob\n");
    FILE *fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    FILE *view = ged_open_view(fileno(fp));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(truncate(path.c_str(), 30), 0); // inside the second record
    char got[64] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof got, view), 30u);
    EXPECT_TRUE(std::ferror(view));
    EXPECT_FALSE(std::feof(view));

    // Read from the start again: the same bytes, and the same error.
    std::clearerr(view);
    ASSERT_EQ(fseeko(view, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fread(got, 1, sizeof got, view), 30u);
    EXPECT_TRUE(std::ferror(view));
    std::fclose(view);

    // A view opened on the shorter file sees its end as an end.
    view = ged_open_view(fileno(fp));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::fread(got, 1, sizeof got, view), 30u);
    EXPECT_TRUE(std::feof(view));
    EXPECT_FALSE(std::ferror(view));
    // It grows: the new bytes are read, and its end is an end again.
    std::clearerr(view);
    FILE *more = std::fopen(path.c_str(), "ab");
    ASSERT_NE(more, nullptr);
    std::fputs("Bob\n", more);
    std::fclose(more);
    EXPECT_EQ(std::fread(got, 1, sizeof got, view), 4u);
    EXPECT_TRUE(std::feof(view));
    EXPECT_FALSE(std::ferror(view));
    std::fclose(view);
    std::fclose(fp);
    std::remove(path.c_str());
}

TEST(View, OnlyForRegularFiles)
{
    FILE *p = popen("printf x", "r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ged_open_view(fileno(p)), nullptr);
    pclose(p);
    EXPECT_EQ(ged_open_view(-1), nullptr);
}

TEST(Threads, AllowedUnlessSwitchedOff)
{
    EXPECT_TRUE(ged_threads_allowed());
    setenv("GEDCOM_THREADS", "0", 1);
    EXPECT_FALSE(ged_threads_allowed());
    unsetenv("GEDCOM_THREADS");
}

// Each thread allocates from its own current pool and tokenizes with its
// own scan position.
TEST(Threads, CurrentPoolAndScanPositionArePerThread)
{
    POOL *mine = ged_create_pool(1000, sizeof(NODE));
    ged_set_pool(mine);
    char text[] = "a,b,c";
    ASSERT_STREQ(findtok(text, ','), "a");
    POOL *seen = mine;
    char *otherToken = nullptr;
    std::thread other([&] {
        seen = ged_get_pool();
        char theirs[] = "x,y";
        otherToken = findtok(theirs, ',');
        otherToken = findtok(nullptr, ',') ? otherToken : nullptr;
    });
    other.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_NE(otherToken, nullptr);
    EXPECT_EQ(ged_get_pool(), mine);
    EXPECT_STREQ(findtok(nullptr, ','), "b");
    ged_destroy_pool();
    ged_set_pool(nullptr);
}

// ---- writing behind ----------------------------------------------------

TEST(WriteBehind, BytesLandInOrder)
{
    const std::string path = temp_path("out");
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    FILE *out = ged_write_behind(fp);
    ASSERT_NE(out, nullptr);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string piece = std::to_string(i) + (i % 7 ? "," : "\r\n");
        std::fputs(piece.c_str(), out);
        expected += piece;
        if (i % 5000 == 0) { // a write larger than any buffer on the way
            const std::string big(700000 + static_cast<size_t>(i), static_cast<char>('a' + i % 26));
            std::fwrite(big.data(), 1, big.size(), out);
            expected += big;
        }
    }
    std::fputc('!', out);
    expected += '!';
    EXPECT_EQ(std::ferror(out), 0);
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(read_text(path), expected);
    std::remove(path.c_str());
}

TEST(WriteBehind, AFailedWriteIsReportedByTheClose)
{
    const std::string path = temp_path("full");
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    FILE *out = ged_write_behind(fp);
    ASSERT_NE(out, fp);
    // The file may not grow past 64 KiB: the writer's write fails (EFBIG).
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1 << 16;
    void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string block(1 << 20, 'z');
    std::fwrite(block.data(), 1, block.size(), out);
    const int closed = std::fclose(out);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(closed, EOF);
    std::remove(path.c_str());
}

TEST(WriteBehind, OtherStreamsAreLeftAsTheyAre)
{
    FILE *null = std::fopen("/dev/null", "wb");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(ged_write_behind(null), null);
    std::fclose(null);
    EXPECT_EQ(ged_write_behind(nullptr), nullptr);
}

// Streams that hand over larger pieces (or ask for less than the least,
// which they get instead): the bytes still land in order across writes
// smaller and larger than a piece, and a failed write still shows at
// the close.
TEST(WriteBehind, SizedPiecesLandInOrderAndReportAFailure)
{
    for (size_t flushBytes : {size_t{1} << 10, size_t{1} << 18, size_t{3} << 19}) {
        SCOPED_TRACE("pieces of " + std::to_string(flushBytes));
        const std::string path = temp_path("sized");
        FILE *fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        FILE *out = ged_write_behind_sized(fp, flushBytes);
        ASSERT_NE(out, fp);
        std::string expected;
        for (int i = 0; i < 20000; ++i) {
            const std::string piece = std::to_string(i) + (i % 7 ? "," : "\r\n");
            std::fputs(piece.c_str(), out);
            expected += piece;
            if (i % 4000 == 0) {
                const std::string big(flushBytes * 2 + 3 + static_cast<size_t>(i),
                                      static_cast<char>('a' + i % 26));
                std::fwrite(big.data(), 1, big.size(), out);
                expected += big;
            }
        }
        EXPECT_EQ(std::ferror(out), 0);
        EXPECT_EQ(std::fclose(out), 0);
        EXPECT_EQ(read_text(path), expected);

        fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        out = ged_write_behind_sized(fp, flushBytes);
        ASSERT_NE(out, fp);
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 1 << 16;
        void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string block(4 << 20, 'z');
        std::fwrite(block.data(), 1, block.size(), out);
        const int closed = std::fclose(out);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(closed, EOF);
        std::remove(path.c_str());
    }
}

TEST(WriteBehindDeathTest, PendingBytesAreWrittenAtExit)
{
    const std::string path = temp_path("exit");
    EXPECT_EXIT(
        {
            FILE *out = ged_write_behind(std::fopen(path.c_str(), "wb"));
            for (int i = 0; i < 100000; ++i)
                std::fputs("0123456789", out);
            std::exit(3); // no close: the exit handler writes the rest
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(read_text(path).size(), 1000000u);
    std::remove(path.c_str());
}

} // namespace
