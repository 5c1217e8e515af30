/*
 * Tests of the printer: both readable forms, the line counts, siblings
 * left out.
 */
#include <gtest/gtest.h>

#include <string>

#include "gedcom.h"

namespace {

// Each test builds its nodes in a fresh pool and prints them to a temporary file, which printed()
// then reads back to compare with the exact text expected. The pool is made current before a test
// builds its tree and is destroyed after the test, so no test frees nodes itself.
class Printer : public ::testing::Test {
protected:
    POOL *pool = nullptr;
    FILE *out = nullptr;
    void SetUp() override
    {
        pool = ged_create_pool(8000, sizeof(NODE));
        ASSERT_NE(pool, nullptr);
        ged_set_pool(pool);
        out = std::tmpfile();
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override
    {
        std::fclose(out);
        // ged_destroy_pool takes no argument, so this fixture's pool is made the current one
        // first.
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }

    NODE *node(const char *line) { return ged_copy_node(ged_u(const_cast<char *>(line)), nullptr, nullptr); }

    // Rewinds first, because printing leaves the stream at its end; the result is all the test has
    // printed so far.
    std::string printed()
    {
        std::string text;
        std::rewind(out);
        for (int c; (c = std::getc(out)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

    /* HEAD(SOUR X(VERS 5), CHAR A), followed by a sibling never printed. */
    NODE *tree()
    {
        NODE *root = node("HEAD");
        NODE *sour = ged_connect_child(root, node("SOUR X"), -1);
        ged_connect_child(sour, node("VERS 5"), -1);
        ged_connect_child(root, node("CHAR A"), -1);
        root->sibling = node("TRLR");
        return root;
    }
};

TEST_F(Printer, LevelsForm)
{
    // Four lines: HEAD, SOUR, VERS and CHAR; the root's sibling TRLR is neither printed nor
    // counted.
    EXPECT_EQ(ged_print_levels(tree(), out), 4);
    EXPECT_EQ(printed(), "0 HEAD\n1 SOUR X\n2 VERS 5\n1 CHAR A\n");
}

TEST_F(Printer, IndentedForm)
{
    EXPECT_EQ(ged_print_indented(tree(), out), 4);
    EXPECT_EQ(printed(), "HEAD\n  SOUR X\n    VERS 5\n  CHAR A\n");
}

TEST_F(Printer, TwoLineTree)
{
    NODE *root = node("HEAD");
    ged_connect_child(root, node("SOUR X"), -1);
    EXPECT_EQ(ged_print_indented(root, out), 2);
    EXPECT_EQ(ged_print_levels(root, out), 2);
    // Both forms went to the same stream, so they come back in call order.
    EXPECT_EQ(printed(), "HEAD\n  SOUR X\n0 HEAD\n1 SOUR X\n");
}

TEST_F(Printer, LinelessNodePrintsAsAnEmptyLine)
{
    NODE *root = node("HEAD");
    NODE *gone = ged_connect_child(root, node("GONE"), -1);
    gone->line = nullptr;
    EXPECT_EQ(ged_print_levels(root, out), 2);
    EXPECT_EQ(printed(), "0 HEAD\n1 \n");
}

TEST_F(Printer, CallbacksCountEveryLine)
{
    // Starting above zero shows that the callbacks add to the count: 5 + 1 + 1 = 7.
    int16_t count = 5;
    EXPECT_EQ(ged_output_level(3, node("X"), out, &count), 1);
    EXPECT_EQ(ged_indent_line(3, node("Y"), out, &count), 1);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(printed(), "3 X\n      Y\n");
}

TEST_F(Printer, NoTreePrintsNothing)
{
    EXPECT_EQ(ged_print_levels(nullptr, out), 0);
    EXPECT_EQ(printed(), "");
}

} // namespace
