/*
 * Runs the CSV cell writer, the record reader and the value line splitter on tables of small
 * inputs and compares the exact bytes, fields and line numbers. The writer tests fill a stack
 * buffer with '#' first, so a stray byte shows. The reader tests put their bytes into a temporary
 * stream, and read_all drains it through open, read and close into Record copies that outlive the
 * reader. Tests that need the reader's own counters, or a stream that fails, drive it by hand in
 * the same order. The round trip joins both halves: what the writer makes, the reader must give
 * back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "csv.h"

namespace {

using std::string;
using Fields = std::vector<string>;

// ------------------------------------------------------------- writing

struct CellCase {
    // A string rather than a C string, because one case holds a NUL byte.
    string value;
    char delim;
    // The exact bytes expected. Quoting adds at least two bytes, so cell equals value exactly when
    // no quotes are needed, and the test derives that answer from the comparison.
    string cell;
};

// Used by the test framework to print a parameter. CR, LF and tab are shown as escapes, so a
// failing case stays on one readable line.
std::ostream &operator<<(std::ostream &os, const CellCase &c)
{
    os << "[";
    for (char ch : c.value)
        os << (ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : ch == '\t' ? "\\t" : string(1, ch));
    return os << "] with '" << (c.delim == '\t' ? string("\\t") : string(1, c.delim)) << "'";
}

// Carries no state: both tests below run once for each CellCase in the table.
class PutCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(PutCell, QuotesOnlyWhatNeedsIt)
{
    const CellCase &c = GetParam();
    char buf[64];
    memset(buf, '#', sizeof buf);
    // The three values are the buffer, the length already used and the capacity. Starting at 3
    // shows that the cell is appended after what is there, not written at the start.
    csv_out out{buf, 3, sizeof buf};
    ASSERT_TRUE(csv_put_cell(&out, c.value.data(), c.value.size(), c.delim));
    EXPECT_EQ(string(buf + 3, out.len - 3), c.cell);
    EXPECT_EQ(string(buf, 3), "###") << "bytes before the cell stay";
    // The size function must foretell what the writer wrote: for a lone quote that is 4, the quote
    // doubled plus the two around it.
    EXPECT_EQ(csv_cell_size(c.value.data(), c.value.size(), c.delim), c.cell.size());
    EXPECT_EQ(csv_needs_quotes(c.value.data(), c.value.size(), c.delim), c.cell != c.value);
}

// The room that runs out: one byte short writes nothing, exactly enough
// writes all.
TEST_P(PutCell, WritesAllOrNothing)
{
    const CellCase &c = GetParam();
    char buf[64];
    // For "plain", rooms 0 to 4 must fail and room 5 must fit, leaving len at 7. An empty cell
    // fits at room 0, so its loop runs once.
    for (size_t room = 0; room <= c.cell.size(); room++) {
        memset(buf, '#', sizeof buf);
        csv_out out{buf, 2, 2 + room};
        bool fits = room == c.cell.size();
        EXPECT_EQ(csv_put_cell(&out, c.value.data(), c.value.size(), c.delim), fits) << room;
        // A refused cell leaves len where it was, so a caller can retry with more room without
        // undoing anything.
        EXPECT_EQ(out.len, fits ? 2 + room : 2) << room;
        if (!fits) {
            EXPECT_EQ(string(buf, sizeof buf), string(sizeof buf, '#')) << room;
        }
        // Index 2 + room is the first byte past the capacity. It is checked when the cell fits
        // too, which catches a terminator written after the cell.
        EXPECT_EQ(buf[2 + room], '#') << "nothing written past cap, room " << room;
    }
}

// The same value appears under several delimiters, since a comma, semicolon or tab forces quotes
// only when it is the delimiter in use. The NUL case passes its length of 8, because a string made
// from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cells, PutCell,
    ::testing::Values(
        CellCase{"plain", ',', "plain"}, CellCase{"", ',', ""}, CellCase{" both ends ", ',', " both ends "},
        CellCase{"Leeds, Yorkshire", ',', "\"Leeds, Yorkshire\""},
        CellCase{"Leeds, Yorkshire", ';', "Leeds, Yorkshire"},
        CellCase{"Leeds; Yorkshire", ';', "\"Leeds; Yorkshire\""},
        CellCase{"a\tb", '\t', "\"a\tb\""}, CellCase{"a\tb", ',', "a\tb"}, CellCase{"a;b", '\t', "a;b"},
        CellCase{",", ',', "\",\""},
        CellCase{"say \"hi\"", ',', "\"say \"\"hi\"\"\""}, CellCase{"\"", ';', "\"\"\"\""},
        CellCase{"\"\"", '\t', "\"\"\"\"\"\""},
        CellCase{"line 1\nline 2", ',', "\"line 1\nline 2\""},
        CellCase{"line 1\r\nline 2", ';', "\"line 1\r\nline 2\""},
        CellCase{"ends in CR\r", '\t', "\"ends in CR\r\""},
        CellCase{string("nul\0byte", 8), ',', string("nul\0byte", 8)}));

// An empty value needs no room, so a plain comparison of sizes could let it through. With len 9
// and capacity 8, an unsigned capacity minus length would also wrap round to a huge number.
TEST(PutCell, RefusesAnOutputAlreadyPastItsRoom)
{
    char buf[8];
    csv_out out{buf, 9, 8};
    EXPECT_FALSE(csv_put_cell(&out, "", 0, ','));
    EXPECT_EQ(out.len, 9u);
}

// ------------------------------------------------------------- reading

struct Record {
    csv_status status;
    // The line on which the record starts, or 0 for a status that has no record behind it.
    uint64_t line;
    Fields fields;
    bool open_quote;
};

// The stream holding bytes, from the start.
FILE *stream_of(const string &bytes)
{
    // The system removes a tmpfile when it is closed, so callers have just the fclose to do. Null
    // means that none could be made.
    FILE *fp = tmpfile();
    if (!fp)
        return nullptr;
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), fp);
    // Needed twice over: the position stands at the end after writing, and C requires a
    // repositioning between a write and a read on one stream.
    rewind(fp);
    return fp;
}

// Every record csv_read gives for bytes with delim, up to and with the
// final status.
std::vector<Record> read_all(const string &bytes, char delim)
{
    std::vector<Record> records;
    FILE *fp = stream_of(bytes);
    if (!fp) {
        ADD_FAILURE() << "no temporary file";
        return records;
    }
    csv_reader *r = new csv_reader;
    if (!csv_open(r, fp, delim)) {
        ADD_FAILURE() << "csv_open";
        delete r;
        fclose(fp);
        return records;
    }
    for (;;) {
        csv_status s = csv_read(r);
        // first_line is taken only for the two statuses that concern a record. An overlong one
        // still reports where it began.
        Record rec{s, s == CSV_RECORD || s == CSV_TOO_LONG ? r->first_line : 0, {}, r->open_quote};
        for (uint32_t i = 0; i < r->count; i++) {
            size_t n;
            const char *v = csv_value(r, i, &n);
            EXPECT_EQ(v[n], '\0') << "values end with a NUL";
            // Copied by length, so NUL bytes inside a value survive and the copy stays good after
            // the reader is deleted.
            rec.fields.emplace_back(v, n);
        }
        if (s == CSV_RECORD) {
            // Equal counts mean that no field was dropped. Input with more than CSV_FIELDS_MAX
            // fields therefore cannot go through this helper.
            EXPECT_EQ(r->total, r->count);
        }
        records.push_back(rec);
        // The cap on records stops a reader that makes no progress from looping for ever.
        if (s == CSV_END || s == CSV_READ_ERROR || records.size() > 100000)
            break;
    }
    // One read more than needed: the end or the error must be repeated, not turned into a new
    // record.
    EXPECT_EQ(csv_read(r), records.back().status) << "the final status stays";
    csv_close(r);
    delete r;
    fclose(fp);
    return records;
}

struct ReadCase {
    const char *what;
    string bytes;
    char delim;
    // (first line, fields) of each record, then the end.
    std::vector<std::pair<uint64_t, Fields>> records;
    // True when the input ends inside quotes. It applies to the last record alone; earlier ones
    // must have the flag clear.
    bool open_quote_at_end = false;
};

std::ostream &operator<<(std::ostream &os, const ReadCase &c) { return os << c.what; }

class ReadRecords : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRecords, GivesTheFieldsAndLines)
{
    const ReadCase &c = GetParam();
    std::vector<Record> got = read_all(c.bytes, c.delim);
    // One more than the records listed, for the closing CSV_END. Being an ASSERT, it also guards
    // the indexing below.
    ASSERT_EQ(got.size(), c.records.size() + 1);
    for (size_t i = 0; i < c.records.size(); i++) {
        EXPECT_EQ(got[i].status, CSV_RECORD) << "record " << i;
        EXPECT_EQ(got[i].line, c.records[i].first) << "record " << i;
        EXPECT_EQ(got[i].fields, c.records[i].second) << "record " << i;
        bool last = i + 1 == c.records.size();
        EXPECT_EQ(got[i].open_quote, last && c.open_quote_at_end) << "record " << i;
    }
    EXPECT_EQ(got.back().status, CSV_END);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadRecords,
    ::testing::Values(
        ReadCase{"plain", "a,b,c\r\nd,e,f\r\n", ',', {{1, {"a", "b", "c"}}, {2, {"d", "e", "f"}}}},
        ReadCase{"empty input", "", ',', {}},
        ReadCase{"only line ends", "\r\n\n\r\r\n", ',', {}},
        ReadCase{"quoted delimiters", "\"Paris, France\",x\n", ',', {{1, {"Paris, France", "x"}}}},
        ReadCase{"semicolon", "\"a;b\";c,d\n", ';', {{1, {"a;b", "c,d"}}}},
        ReadCase{"tab", "\"a\tb\"\tc;d\n", '\t', {{1, {"a\tb", "c;d"}}}},
        ReadCase{"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", ',', {{1, {"say \"hi\"", "\""}}}},
        ReadCase{"line ends inside quotes",
                 "\"one\r\ntwo\rthree\nfour\",z\r\nnext\r\n", ',',
                 {{1, {"one\r\ntwo\rthree\nfour", "z"}}, {5, {"next"}}}},
        ReadCase{"CR alone ends lines", "a\rb,c\r\rd", ',', {{1, {"a"}}, {2, {"b", "c"}}, {4, {"d"}}}},
        ReadCase{"LF alone ends lines", "a\nb\n\nc\n", ',', {{1, {"a"}}, {2, {"b"}}, {4, {"c"}}}},
        ReadCase{"empty lines are passed over and counted",
                 "\n\nfirst\r\n\r\n\rsecond\n\r\n", ',', {{3, {"first"}}, {6, {"second"}}}},
        ReadCase{"empty fields", ",\n,,x\n\"\"\n", ',', {{1, {"", ""}}, {2, {"", "", "x"}}, {3, {""}}}},
        ReadCase{"blanks are values", " \n a , b \n", ',', {{1, {" "}}, {2, {" a ", " b "}}}},
        ReadCase{"last line without line end", "a,b\nc,d", ',', {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        ReadCase{"delimiter at the end", "a,\n", ',', {{1, {"a", ""}}}},
        ReadCase{"text after a closing quote is kept", "\"ab\"cd,\"x\"\"y\"z\n\"ab\"c\"d\",e\n", ',',
                 {{1, {"abcd", "x\"yz"}}, {2, {"abc\"d\"", "e"}}}},
        ReadCase{"a quote inside a bare value is a byte", "ab\"c,d\"\n x\"y\"\n", ',',
                 {{1, {"ab\"c", "d\""}}, {2, {" x\"y\""}}}},
        ReadCase{"EOF inside an open quote ends the record", "a,\"open\nrest", ',',
                 {{1, {"a", "open\nrest"}}}, true},
        ReadCase{"EOF right after an opening quote", "a,\"", ',', {{1, {"a", ""}}}, true},
        ReadCase{"byte-order mark at the start", "\xEF\xBB\xBFid,name\r\n", ',', {{1, {"id", "name"}}}},
        ReadCase{"byte-order mark alone", "\xEF\xBB\xBF", ',', {}},
        ReadCase{"byte-order mark before a quote", "\xEF\xBB\xBF\"a,b\"\n", ',', {{1, {"a,b"}}}},
        ReadCase{"byte-order mark elsewhere is data", "x\n\xEF\xBB\xBFy\n", ',',
                 {{1, {"x"}}, {2, {"\xEF\xBB\xBFy"}}}},
        ReadCase{"part of a byte-order mark is data", "\xEF\xBBx\n", ',', {{1, {"\xEF\xBBx"}}}},
        ReadCase{"NUL bytes are values", string("a\0b,\"\0\"\n", 8), ',',
                 {{1, {string("a\0b", 3), string("\0", 1)}}}}));

// A CR LF split between two blocks of the stream is still one line end.
TEST(ReadRecords, CrLfAcrossABlockBoundary)
{
    string bytes(CSV_READ_CHUNK - 1, 'x');
    bytes += "\r\nnext\r\n\"q\r\nq\"";
    std::vector<Record> got = read_all(bytes, ',');
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].fields, Fields{string(CSV_READ_CHUNK - 1, 'x')});
    EXPECT_EQ(got[1].line, 2u);
    EXPECT_EQ(got[1].fields, Fields{"next"});
    EXPECT_EQ(got[2].line, 3u);
    // And inside quotes, where the CR LF stays in the value.
    string quoted = "\"" + string(CSV_READ_CHUNK - 2, 'y') + "\r\nz\"\nlast\n";
    got = read_all(quoted, ',');
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].fields, Fields{string(CSV_READ_CHUNK - 2, 'y') + "\r\nz"});
    EXPECT_EQ(got[1].line, 3u);
}

// A record of exactly CSV_RECORD_MAX bytes is read; one byte more is
// reported with its first line and passed over, and reading goes on with
// the right line numbers.
TEST(ReadRecords, RecordLongerThanTheLimit)
{
    // CSV_RECORD_MAX - 2 letters plus a comma in the middle and one at the end make exactly the
    // limit. The line end after it must not count towards it.
    string fits(CSV_RECORD_MAX - 2, 'a');
    fits.insert(fits.size() / 2, ",");
    fits += ",";
    string quoted_long = "\"" + string(CSV_RECORD_MAX / 2, 'b') + "\n" + string(CSV_RECORD_MAX / 2, 'c') + "\"";
    string bare_long(CSV_RECORD_MAX + 1, 'd');
    // By line: "first" 1, empty 2, fits 3, quoted_long 4 and 5, "after" 6, bare_long 7, "end" 8.
    string bytes = "first\n\n" + fits + "\r\n" + quoted_long + "\r\nafter\n" + bare_long + "\nend";
    std::vector<Record> got = read_all(bytes, ',');
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].status, CSV_RECORD);
    EXPECT_EQ(got[1].status, CSV_RECORD) << "exactly the limit";
    EXPECT_EQ(got[1].line, 3u);
    ASSERT_EQ(got[1].fields.size(), 3u);
    EXPECT_EQ(got[1].fields[0].size() + got[1].fields[1].size(), CSV_RECORD_MAX - 2);
    EXPECT_EQ(got[1].fields[2], "");
    EXPECT_EQ(got[2].status, CSV_TOO_LONG);
    EXPECT_EQ(got[2].line, 4u);
    // An overlong record gives no partial fields that could be mistaken for data.
    EXPECT_TRUE(got[2].fields.empty());
    EXPECT_EQ(got[3].status, CSV_RECORD);
    EXPECT_EQ(got[3].line, 6u) << "the quoted line end inside the long record counts";
    EXPECT_EQ(got[3].fields, Fields{"after"});
    EXPECT_EQ(got[4].status, CSV_TOO_LONG);
    EXPECT_EQ(got[4].line, 7u);
    EXPECT_EQ(got[5].line, 8u);
    EXPECT_EQ(got[5].fields, Fields{"end"});
    EXPECT_EQ(got[6].status, CSV_END);
}

// Fields past CSV_FIELDS_MAX are counted, not kept.
TEST(ReadRecords, FieldsPastTheLimit)
{
    string bytes;
    // Each value is its own index, so a shifted or overwritten field would show.
    for (uint32_t i = 0; i < CSV_FIELDS_MAX + 5; i++)
        bytes += (i ? "," : "") + std::to_string(i);
    bytes += "\nnext\n";
    FILE *fp = stream_of(bytes);
    ASSERT_NE(fp, nullptr);
    csv_reader *r = new csv_reader;
    ASSERT_TRUE(csv_open(r, fp, ','));
    ASSERT_EQ(csv_read(r), CSV_RECORD);
    EXPECT_EQ(r->count, CSV_FIELDS_MAX);
    EXPECT_EQ(r->total, CSV_FIELDS_MAX + 5);
    EXPECT_STREQ(csv_value(r, CSV_FIELDS_MAX - 1, nullptr), std::to_string(CSV_FIELDS_MAX - 1).c_str());
    // An index past count gives an empty string, neither null nor the dropped value.
    EXPECT_STREQ(csv_value(r, CSV_FIELDS_MAX, nullptr), "");
    ASSERT_EQ(csv_read(r), CSV_RECORD);
    EXPECT_EQ(r->first_line, 2u);
    EXPECT_STREQ(csv_value(r, 0, nullptr), "next");
    csv_close(r);
    delete r;
    fclose(fp);
}

// A stream that cannot be read gives CSV_READ_ERROR, and keeps giving it.
TEST(ReadRecords, StreamError)
{
    // Reading a stream opened for writing fails with an error instead of an end of file, which
    // tells the two statuses apart.
    FILE *wo = fopen("/dev/null", "w");
    ASSERT_NE(wo, nullptr);
    csv_reader *r = new csv_reader;
    ASSERT_TRUE(csv_open(r, wo, ','));
    EXPECT_EQ(csv_read(r), CSV_READ_ERROR);
    EXPECT_EQ(csv_read(r), CSV_READ_ERROR);
    csv_close(r);
    delete r;
    fclose(wo);
}

// ------------------------------------------------------ write then read

// Random records of the bytes that matter, written with csv_put_cell and
// read back, give the same fields for each delimiter and line end.
TEST(CsvRoundTrip, RandomValuesComeBack)
{
    const char delims[] = {',', ';', '\t'};
    const char *line_ends[] = {"\r\n", "\n"};
    // The fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937 rng(20240615);
    for (char delim : delims) {
        for (const char *line_end : line_ends) {
            // The quote stands twice to come up more often, 2 times in 13. There is no \xEF, so no
            // file can begin with a byte-order mark, which the reader would drop.
            const char alphabet[] = {'a', 'Z', ' ', '"', '"', '\r', '\n', ',', ';', '\t', '\0', '\x80', '\xff'};
            std::vector<Fields> records;
            string file;
            for (int n = 0; n < 400; n++) {
                Fields rec(1 + rng() % 6);
                for (string &v : rec) {
                    // A quarter of the values are made empty outright; the others have 0 to 11
                    // bytes.
                    size_t len = rng() % 4 == 0 ? 0 : rng() % 12;
                    for (size_t i = 0; i < len; i++)
                        v += alphabet[rng() % sizeof alphabet];
                }
                // Enough for the worst record: 6 cells of 11 quotes take 24 bytes each, and 5
                // delimiters bring that to 149. The delimiter below is stored without a room check
                // on the strength of this.
                char buf[256];
                csv_out out{buf, 0, sizeof buf};
                for (size_t i = 0; i < rec.size(); i++) {
                    if (i)
                        buf[out.len++] = delim;
                    ASSERT_TRUE(csv_put_cell(&out, rec[i].data(), rec[i].size(), delim));
                }
                // One empty cell alone would make an empty line, which
                // readers pass over; a record assembler writes it quoted.
                if (rec.size() == 1 && rec[0].empty())
                    file += "\"\"";
                file += string(buf, out.len) + line_end;
                records.push_back(rec);
            }
            std::vector<Record> got = read_all(file, delim);
            ASSERT_EQ(got.size(), records.size() + 1);
            for (size_t i = 0; i < records.size(); i++) {
                EXPECT_EQ(got[i].status, CSV_RECORD);
                // The delimiter is printed as a number, because a tab would not show.
                EXPECT_EQ(got[i].fields, records[i]) << "record " << i << " delim " << int(delim);
            }
        }
    }
}

// ----------------------------------------------------------- value lines

struct LinesCase {
    string value;
    Fields lines;
};

class NextLine : public ::testing::TestWithParam<LinesCase> {};

TEST_P(NextLine, SplitsAtEachLineEnd)
{
    const LinesCase &c = GetParam();
    Fields got;
    size_t pos = 0;
    csv_span line;
    // Lets one line more than expected through, so a surplus fails the comparison, yet ends the
    // loop if the splitter never finishes. pos carries the place from call to call.
    while (got.size() <= c.lines.size() && csv_next_line(c.value.data(), c.value.size(), &pos, &line))
        got.emplace_back(line.start, line.len);
    EXPECT_EQ(got, c.lines);
    EXPECT_FALSE(csv_next_line(c.value.data(), c.value.size(), &pos, &line)) << "stays done";
}

// A value with n line ends has n + 1 lines, so even an empty value gives one empty line. CR LF is
// one end but LF CR is two, which is why "a\n\rb" has an empty line in the middle.
INSTANTIATE_TEST_SUITE_P(
    Values, NextLine,
    ::testing::Values(LinesCase{"", {""}}, LinesCase{"one", {"one"}}, LinesCase{"a\nb", {"a", "b"}},
                      LinesCase{"a\r\nb\rc\nd", {"a", "b", "c", "d"}}, LinesCase{"a\n", {"a", ""}},
                      LinesCase{"\n", {"", ""}}, LinesCase{"\r\n", {"", ""}}, LinesCase{"a\r", {"a", ""}},
                      LinesCase{"a\n\r\nb", {"a", "", "b"}}, LinesCase{"a\n\rb", {"a", "", "b"}},
                      LinesCase{"a\r\r\nb", {"a", "", "b"}}, LinesCase{" x \n y ", {" x ", " y "}}));

} // namespace
