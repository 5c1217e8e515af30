/*
 * Tests of the tree builder over record text in memory: levels, line
 * texts cut in place, the tree's shape, and where the builder stops.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gedcom.h"
#include "test_support.h"

namespace {

class TreeBuilder : public test_support::PoolTest {};

/* A writable, zero-terminated copy of text (which may hold zero bytes). */
struct Text {
    std::string bytes;
    explicit Text(std::string s) : bytes(std::move(s)) { bytes.push_back('\0'); }
    unsigned char *at(size_t i) { return reinterpret_cast<unsigned char *>(&bytes[i]); }
};

/* Levels and lines in file order, checking every link on the way. */
std::string shape(NODE *root)
{
    std::string out;
    int level = 0;
    for (NODE *n = root; n != nullptr;) {
        if (!out.empty())
            out += '|';
        out += std::to_string(level) + ' ' + ged_s(n->line);
        EXPECT_EQ(n->length, std::strlen(ged_s(n->line)));
        for (NODE *c = n->child; c != nullptr; c = c->sibling)
            EXPECT_EQ(c->parent, n);
        if (n->child != nullptr) {
            n = n->child;
            ++level;
            continue;
        }
        while (n != root && n->sibling == nullptr) {
            n = n->parent;
            --level;
        }
        if (n == root)
            break;
        n = n->sibling;
    }
    return out;
}

TEST_F(TreeBuilder, FindLevelReadsTheNextDigits)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
        int16_t level;
        size_t after;
    } cases[] = {
        {"12abc", 12, 2}, {"  \n7 x", 7, 4}, {"007", 7, 3}, {"abc", 0, 3}, {"", 0, 0},
        {"65537", 1, 5},   /* wraps as a 16-bit value */
        {"x\0" "5"s, 0, 1}, /* stops at the terminator */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Text t(c.text);
        unsigned char *pos = t.at(0);
        EXPECT_EQ(ged_find_level(&pos), c.level);
        EXPECT_EQ(pos, t.at(c.after));
    }
}

TEST_F(TreeBuilder, FindLineCutsTheLineInPlace)
{
    Text t(" \tNAME A \r\n1B");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    unsigned char *line = ged_find_line(&pos, &status);
    EXPECT_STREQ(ged_s(line), "NAME A ");
    EXPECT_EQ(line, t.at(2));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(pos, t.at(10)); /* past the CR, on the LF */

    Text last("TRLR");
    pos = last.at(0);
    line = ged_find_line(&pos, &status);
    EXPECT_STREQ(ged_s(line), "TRLR");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(pos, last.at(4)); /* left on the terminator */
}

TEST_F(TreeBuilder, BuildsTheRecordInPlace)
{
    Text t("0HEAD\n1SOUR X\n2VERS 5\n3NOTE n\n1 CHAR A\r2 X\r\n1Y");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    NODE *root = ged_to_tree(&pos, &status);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(shape(root), "0 HEAD|1 SOUR X|2 VERS 5|3 NOTE n|1 CHAR A|2 X|1 Y");
    EXPECT_EQ(root->line, t.at(1)); /* lines point into the text */
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->sibling, nullptr);
    EXPECT_EQ(status, 2);
}

TEST_F(TreeBuilder, StopsAtTheFirstLevelNotAboveTheRecordLevel)
{
    Text t("1A\n2B\n1C\n2D\n");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    EXPECT_EQ(shape(ged_to_tree(&pos, &status)), "0 A|1 B");
    EXPECT_EQ(pos, t.at(7)); /* after the level that ended the tree */
}

TEST_F(TreeBuilder, LevelJumpGivesNone)
{
    Text t("0A\n1B\n3C\n");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    EXPECT_EQ(ged_to_tree(&pos, &status), nullptr);
}

TEST_F(TreeBuilder, EmptyTextGivesARootWithAnEmptyLine)
{
    Text t("");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    NODE *root = ged_to_tree(&pos, &status);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(ged_s(root->line), "");
}

TEST_F(TreeBuilder, TheTextsEndEndsTheTreeWhateverTheRecordLevel)
{
    /* 65535 is -1: level 0 at the end of the text would be "above" it. */
    Text t("65535A\n0B\n");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    EXPECT_EQ(shape(ged_to_tree(&pos, &status)), "0 A|1 B");
}

TEST_F(TreeBuilder, NoPoolNoTree)
{
    ged_set_pool(nullptr);
    Text t("0A\n");
    unsigned char *pos = t.at(0);
    int16_t status = -7;
    EXPECT_EQ(ged_to_tree(&pos, &status), nullptr);
    ged_set_pool(pool_);
}

} // namespace
