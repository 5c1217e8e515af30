/*
 * Tests of the GEDCOM writers: the exact bytes written to a stream and to
 * memory, the levels, lineless nodes, the memory writer's space rule, and
 * error 109 on a stream that fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

std::vector<int16_t> g_errors;

int16_t record_error(int16_t err_no, NODE *)
{
    g_errors.push_back(err_no);
    return 1;
}

class Writer : public ::testing::Test {
protected:
    POOL *pool = nullptr;
    void SetUp() override
    {
        g_errors.clear();
        ged_set_error_handler(record_error);
        pool = ged_create_pool(8000, sizeof(NODE));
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

    NODE *node(const char *line) { return ged_copy_node(ged_u(const_cast<char *>(line)), nullptr, nullptr); }

    /* HEAD with the child SOUR X, and a sibling TRLR that is never written. */
    NODE *head()
    {
        NODE *root = node("HEAD");
        ged_connect_child(root, node("SOUR X"), -1);
        root->sibling = node("TRLR");
        return root;
    }
};

/* Everything write puts on a fresh stream. */
template <typename Write> std::string stream_text(Write write)
{
    FILE *fp = std::tmpfile();
    if (fp == nullptr)
        return "<no stream>";
    write(fp);
    std::string out;
    std::rewind(fp);
    for (int c; (c = std::getc(fp)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(fp);
    return out;
}

/* Everything ged_tree_to_file writes for tree at level. */
std::string file_text(NODE *tree, uint16_t level)
{
    return stream_text([&](FILE *fp) { ged_tree_to_file(tree, fp, level); });
}

TEST_F(Writer, FileLinesAreLevelSpaceLineCrLf)
{
    NODE *tree = head();
    EXPECT_EQ(file_text(tree, 0), "0 HEAD\r\n1 SOUR X\r\n");
    EXPECT_EQ(file_text(tree, 1), "1 HEAD\r\n2 SOUR X\r\n");
    EXPECT_EQ(file_text(node("@I1@ INDI"), 0), "0 @I1@ INDI\r\n");
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Writer, LevelsCountFromTheGivenLevel)
{
    NODE *root = node("A");
    NODE *b = ged_connect_child(root, node("B"), -1);
    NODE *c = ged_connect_child(b, node("C"), -1);
    ged_connect_child(c, node("D"), -1);
    ged_connect_child(root, node("E"), -1);
    EXPECT_EQ(file_text(root, 8), "8 A\r\n9 B\r\n10 C\r\n11 D\r\n9 E\r\n");
}

TEST_F(Writer, NodeWithoutALineIsSkippedButItsChildrenAreNot)
{
    NODE *root = node("HEAD");
    NODE *empty = ged_connect_child(root, node("GONE"), -1);
    ged_connect_child(empty, node("X"), -1);
    empty->line = nullptr;
    EXPECT_EQ(file_text(root, 0), "0 HEAD\r\n2 X\r\n");
}

/* What the general walk writes with the line writer as its callback:
 * ged_tree_to_file promises the same bytes. */
std::string walk_text(NODE *tree, uint16_t level)
{
    return stream_text([&](FILE *fp) {
        ged_apply_tree(tree, static_cast<int16_t>(level), 0, ged_fprintf_line, fp, nullptr);
    });
}

TEST_F(Writer, FileWalkWritesWhatTheGeneralWalkWrites)
{
    /* R with the children A (B (C (D)), E), F, G (H); R has a sibling S
     * and A a sibling chain, so that neither the root's nor a subtree's
     * siblings may be written; X has no line. */
    NODE *r = node("R");
    NODE *a = ged_connect_child(r, node("A a"), -1);
    NODE *b = ged_connect_child(a, node("@B1@ B"), -1);
    NODE *c = ged_connect_child(b, node("C"), -1);
    ged_connect_child(c, node("D d"), -1);
    ged_connect_child(a, node("E"), -1);
    NODE *x = ged_connect_child(r, node("X"), -1);
    ged_connect_child(x, node("F"), -1);
    x->line = nullptr;
    NODE *g = ged_connect_child(r, node("G"), -1);
    ged_connect_child(g, node("H h"), -1);
    r->sibling = node("S");
    for (NODE *tree : {r, a, b, g, x, r->sibling})
        for (uint16_t level :
             std::initializer_list<uint16_t>{0, 1, 7, 9, 10, 99, 32766, 32767, 40000})
            EXPECT_EQ(file_text(tree, level), walk_text(tree, level))
                << (tree->line ? ged_s(tree->line) : "(none)") << " at level " << level;
    EXPECT_EQ(file_text(nullptr, 0), "");
}

TEST_F(Writer, FailingStreamReports109AfterEveryLine)
{
    FILE *fp = std::fopen("/dev/full", "wb");
    if (fp == nullptr)
        GTEST_SKIP() << "/dev/full is not available";
    /* Unbuffered, each line's write fails at once. */
    std::setvbuf(fp, nullptr, _IONBF, 0);
    ged_tree_to_file(head(), fp, 0);
    EXPECT_EQ(g_errors, (std::vector<int16_t>{109, 109}));
    std::fclose(fp);
}

TEST_F(Writer, ErrorIndicatorSetByAFlushKeepsReporting)
{
    FILE *fp = std::fopen("/dev/full", "wb");
    if (fp == nullptr)
        GTEST_SKIP() << "/dev/full is not available";
    ged_tree_to_file(head(), fp, 0); /* still in the stream's buffer */
    EXPECT_TRUE(g_errors.empty());
    EXPECT_NE(std::fflush(fp), 0);
    ged_tree_to_file(node("TRLR"), fp, 0);
    ged_tree_to_file(node("TRLR"), fp, 0);
    EXPECT_EQ(g_errors, (std::vector<int16_t>{109, 109}));
    std::fclose(fp);
}

TEST_F(Writer, MemoryLinesEndWithLfAndAZeroByte)
{
    unsigned char buf[64];
    std::memset(buf, 0x55, sizeof buf);
    unsigned char *end = ged_tree_to_ged(head(), buf, sizeof buf, 0);
    const char want[] = "0 HEAD\n\0" "1 SOUR X\n"; /* and its zero byte */
    EXPECT_EQ(end, buf + 18);
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));
    EXPECT_EQ(buf[18], 0x55);
}

TEST_F(Writer, MemoryWriterLeavesOutLinesThatDoNotFit)
{
    /* "0 HEAD\n" and its zero take 8 bytes, "1 SOUR X\n" and its zero 10. */
    const struct {
        uint16_t limit;
        long written;
    } cases[] = {{0, 0}, {7, 0}, {8, 8}, {17, 8}, {18, 18}, {19, 18}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        std::vector<unsigned char> block(c.limit + 16u, 0x55);
        unsigned char *end = ged_tree_to_ged(head(), block.data(), c.limit, 0);
        EXPECT_EQ(end - block.data(), c.written);
        for (size_t i = c.limit; i < block.size(); ++i)
            EXPECT_EQ(block[i], 0x55);
    }
}

TEST_F(Writer, MemoryWalkGoesOnAfterALineThatDoesNotFit)
{
    NODE *root = node("R");
    ged_connect_child(root, node("LONG LINE"), -1);
    ged_connect_child(root, node("S"), -1);
    unsigned char buf[12];
    unsigned char *end = ged_tree_to_ged(root, buf, sizeof buf, 0);
    const char want[] = "0 R\n\0" "1 S\n";
    EXPECT_EQ(end, buf + 10);
    EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));
}

TEST_F(Writer, SprintfLineMovesPositionAndSpace)
{
    unsigned char buf[32];
    unsigned char *pos = buf;
    uint16_t space = sizeof buf;
    EXPECT_EQ(ged_sprintf_line(12, node("NAME A"), &pos, &space), 1);
    EXPECT_EQ(pos, buf + 11);
    EXPECT_EQ(space, sizeof buf - 11);
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "12 NAME A\n");
}

} // namespace
