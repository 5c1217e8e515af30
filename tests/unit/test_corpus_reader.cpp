/*
 * Real-data round trip: every file of the shared corpus is read record by
 * record and written back, and must come out as its own normal form
 * (level, one space, the line as stored, CR LF; a leading byte-order
 * mark, blank lines and filler dropped).  The normal form and the stored
 * size of each record are worked out here from the raw bytes, without
 * the library.  A second pass with the programs' 5000-byte buffer must
 * fail (status 1) at exactly the first record too large for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

namespace fs = std::filesystem;

std::vector<int16_t> g_errors;

int16_t record_error(int16_t err_no, NODE *)
{
    g_errors.push_back(err_no);
    return 1;
}

/* Reports the corpus is known to raise: the torture-test files define the
 * family @ADOPTIVE_PARENTS@, 16 characters between its "@", once each. */
std::vector<int16_t> known_errors(const std::string &file)
{
    if (file == "TGC551LF.ged" || file == "TGC55C.ged")
        return {202};
    return {};
}

/* Large enough for the corpus's largest record (under 36 KB as stored). */
constexpr uint32_t ROUND_TRIP_LIMIT = 65536;

std::vector<fs::path> corpus_files()
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(GEDCOM_CORPUS_DIR, ec))
        if (entry.path().extension() == ".ged")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_filler(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13) || c == 26; }

/* The file as the reader should see it: its normal form, and per record
 * the bytes the reader stores (level digits, the text after the one
 * delimiter, one line-end byte per line that had one, a final zero). */
struct Expected {
    std::string normal;
    std::vector<size_t> recordSizes;
    std::string problem; /* a line this model does not cover */
};

Expected model(const std::string &file)
{
    Expected e;
    size_t i = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < file.size()) {
        size_t end = file.find_first_of("\r\n", i);
        const bool hasEnd = end != std::string::npos;
        if (!hasEnd)
            end = file.size();
        std::string line = file.substr(i, end - i);
        i = hasEnd ? end + 1 : end;

        size_t p = 0;
        while (p < line.size() && is_filler(static_cast<unsigned char>(line[p])))
            ++p;
        if (p == line.size())
            continue; /* a blank line */
        const size_t digitsAt = p;
        long level = 0;
        while (p < line.size() && line[p] >= '0' && line[p] <= '9')
            level = level * 10 + (line[p++] - '0');
        const size_t digits = p - digitsAt;
        if (digits == 0 || p == line.size() || level > 99) {
            e.problem = "line not covered: " + line.substr(0, 40);
            return e;
        }
        const std::string stored = line.substr(p + 1); /* the delimiter dropped */
        const size_t textAt = stored.find_first_not_of(" \t");
        const std::string text = textAt == std::string::npos ? "" : stored.substr(textAt);

        if (level == 0)
            e.recordSizes.push_back(1);
        if (e.recordSizes.empty()) {
            e.problem = "the file does not begin with a level-0 line";
            return e;
        }
        e.recordSizes.back() += digits + stored.size() + (hasEnd ? 1 : 0);
        e.normal += std::to_string(level) + ' ' + text + "\r\n";
    }
    return e;
}

class Corpus : public ::testing::Test {
protected:
    POOL *pool = nullptr;
    void SetUp() override
    {
        if (!fs::is_directory(GEDCOM_CORPUS_DIR))
            GTEST_SKIP() << "corpus folder " << GEDCOM_CORPUS_DIR << " is absent";
        g_errors.clear();
        ged_set_error_handler(record_error);
        pool = ged_create_pool(60000, sizeof(NODE));
        ASSERT_NE(pool, nullptr);
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        if (pool != nullptr) {
            ged_set_pool(pool);
            ged_destroy_pool();
            ged_set_pool(nullptr);
        }
        ged_set_error_handler(nullptr);
    }
};

TEST_F(Corpus, EveryRecordWritesBackAsItsNormalForm)
{
    const std::vector<fs::path> files = corpus_files();
    ASSERT_FALSE(files.empty()) << "no .ged files in " << GEDCOM_CORPUS_DIR;
    std::vector<unsigned char> buf(ROUND_TRIP_LIMIT);
    for (const fs::path &path : files) {
        SCOPED_TRACE(path.filename().string());
        const Expected want = model(read_bytes(path));
        ASSERT_EQ(want.problem, "");

        FILE *in = std::fopen(path.c_str(), "rb");
        FILE *out = std::tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        g_errors.clear();
        size_t records = 0;
        int16_t status = 2;
        while (status == 2) {
            ged_reset_pool();
            NODE *tree = ged_read_tree(in, buf.data(), ROUND_TRIP_LIMIT, &status);
            ASSERT_NE(tree, nullptr) << "record " << records;
            ASSERT_TRUE(status == 2 || status == 3) << "record " << records << " status " << status;
            ged_tree_to_file(tree, out, 0);
            ++records;
        }
        std::fclose(in);

        std::string written(static_cast<size_t>(std::ftell(out)), '\0');
        std::rewind(out);
        ASSERT_EQ(std::fread(written.data(), 1, written.size(), out), written.size());
        std::fclose(out);
        EXPECT_EQ(records, want.recordSizes.size());
        EXPECT_TRUE(written == want.normal) << "the written text differs from the normal form";
        EXPECT_EQ(g_errors, known_errors(path.filename().string()));
    }
}

TEST_F(Corpus, ProgramsBufferFailsAtTheFirstRecordTooLargeForIt)
{
    std::vector<unsigned char> buf(GED_RECORD_LIMIT);
    for (const fs::path &path : corpus_files()) {
        SCOPED_TRACE(path.filename().string());
        const Expected want = model(read_bytes(path));
        ASSERT_EQ(want.problem, "");
        const auto tooLarge = std::find_if(want.recordSizes.begin(), want.recordSizes.end(),
                                           [](size_t n) { return n > GED_RECORD_LIMIT; });
        const size_t firstTooLarge = static_cast<size_t>(tooLarge - want.recordSizes.begin());

        FILE *in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        size_t record = 0;
        int16_t status = 2;
        while (status == 2) {
            ged_reset_pool();
            ged_read_tree(in, buf.data(), GED_RECORD_LIMIT, &status);
            if (status != 1)
                ++record;
        }
        std::fclose(in);
        if (tooLarge == want.recordSizes.end()) {
            EXPECT_EQ(status, 3);
            EXPECT_EQ(record, want.recordSizes.size());
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(record, firstTooLarge) << "of " << want.recordSizes.size() << " records";
        }
    }
}

} // namespace
