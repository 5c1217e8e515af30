/*
 * Tests of ged_tree_to_file_pruned: the bytes ged_prune_tree and then
 * ged_tree_to_file write, on generated trees (values, blanks,
 * cross-references, lineless nodes, lines longer than the writer's
 * gathering, records larger than it), the tree left unchanged, and 109 on
 * a failing stream.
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

class PrunedWriter : public ::testing::Test {
protected:
    POOL *pool = nullptr;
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
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
        ged_set_error_handler(nullptr);
    }
};

/* One line of a tree: its depth below the root, its text, and whether
 * the node is left without a line. */
struct Line {
    int depth;
    std::string text;
    bool lineless;
};

/* A tree of up to five levels from seed, in file order. */
std::vector<Line> generated_tree(uint32_t seed)
{
    static const char *const kinds[] = {"T", "T v", "T ", "@X1@ T", "@X1@ T v", " T", " T v",
                                        "T\tv", "T  ", "T v ", "LONG", "NONE"};
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    std::vector<Line> out;
    int counter = 0;
    std::vector<int> open = {0};
    out.push_back({0, "ROOT", false});
    while (out.size() < 40 && !open.empty()) {
        const int depth = open.back() + 1;
        if (depth > 5 || next(4) == 0) {
            open.pop_back();
            continue;
        }
        std::string kind = kinds[next(sizeof kinds / sizeof kinds[0])];
        Line line{depth, "", false};
        const std::string tag = "N" + std::to_string(counter++);
        if (kind == "LONG")
            line.text = tag + " " + std::string(9000 + next(9000), 'x');
        else if (kind == "NONE")
            line = {depth, tag + " v", true};
        else
            line.text = kind.substr(0, kind.find('T')) + tag + kind.substr(kind.find('T') + 1);
        out.push_back(line);
        open.push_back(depth);
    }
    return out;
}

/* The tree of lines, built in the current pool; nodes in file order. */
NODE *build(const std::vector<Line> &lines, std::vector<NODE *> *nodes)
{
    nodes->clear();
    std::vector<NODE *> path;
    for (const Line &l : lines) {
        NODE *node = ged_copy_node(ged_u(const_cast<char *>(l.text.c_str())), nullptr, nullptr);
        path.resize(static_cast<size_t>(l.depth));
        if (!path.empty())
            ged_connect_child(path.back(), node, -1);
        if (l.lineless)
            node->line = nullptr;
        path.push_back(node);
        nodes->push_back(node);
    }
    return nodes->front();
}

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

/* Every node's line and links, to see that nothing changed. */
std::string shape_of(const std::vector<NODE *> &nodes)
{
    std::string out;
    for (const NODE *n : nodes) {
        out += n->line ? ged_s(n->line) : "-";
        for (const NODE *link : {n->parent, n->child, n->sibling}) {
            size_t i = 0;
            while (i < nodes.size() && nodes[i] != link)
                i++;
            out += " " + (link ? std::to_string(i) : std::string("-"));
        }
        out += "\n";
    }
    return out;
}

TEST_F(PrunedWriter, WritesWhatPruningAndWritingWrite)
{
    for (uint32_t seed = 0; seed < 120; seed++) {
        const std::vector<Line> lines = generated_tree(seed);
        for (uint16_t level : std::initializer_list<uint16_t>{0, 1, 8, 32762}) {
            /* The whole tree, and the subtree of a node inside it, whose
             * siblings are not written. */
            for (size_t start : {size_t{0}, size_t{1}, size_t{2}}) {
                if (start >= lines.size())
                    continue;
                std::vector<NODE *> mine, plain;
                build(lines, &mine);
                build(lines, &plain);
                const std::string before = shape_of(mine);
                const std::string got = stream_text(
                    [&](FILE *fp) { ged_tree_to_file_pruned(mine[start], fp, level); });
                const std::string want = stream_text([&](FILE *fp) {
                    ged_prune_tree(plain[start], 0);
                    ged_tree_to_file(plain[start], fp, level);
                });
                SCOPED_TRACE("seed " + std::to_string(seed) + " from node " +
                             std::to_string(start) + " at level " + std::to_string(level));
                EXPECT_EQ(got, want);
                EXPECT_EQ(shape_of(mine), before) << "the tree is left as it is";
            }
        }
        ged_reset_pool();
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(PrunedWriter, RecordLargerThanOneWriteKeepsItsOrder)
{
    /* Many lines with values under lines without: the gathered text goes
     * out several times, pending lines included. */
    std::vector<Line> lines = {{0, "INDI", false}};
    for (int i = 0; i < 400; i++) {
        lines.push_back({1, "EVEN", false});
        lines.push_back({2, "DATE", false});
        lines.push_back({2, "PLAC place number " + std::to_string(i) + std::string(40, 'p'), false});
    }
    std::vector<NODE *> mine, plain;
    build(lines, &mine);
    build(lines, &plain);
    const std::string got =
        stream_text([&](FILE *fp) { ged_tree_to_file_pruned(mine[0], fp, 0); });
    ged_prune_tree(plain[0], 0);
    EXPECT_EQ(got, stream_text([&](FILE *fp) { ged_tree_to_file(plain[0], fp, 0); }));
    EXPECT_GT(got.size(), size_t{20000}) << "more than one gathering";
}

TEST_F(PrunedWriter, NoneWritesNothing)
{
    EXPECT_EQ(stream_text([](FILE *fp) { ged_tree_to_file_pruned(nullptr, fp, 0); }), "");
    std::vector<NODE *> nodes;
    ged_tree_to_file_pruned(build({{0, "HEAD", false}}, &nodes), nullptr, 0);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(PrunedWriter, FailingStreamReports109Once)
{
    FILE *fp = std::fopen("/dev/full", "wb");
    if (fp == nullptr)
        GTEST_SKIP() << "/dev/full is not available";
    std::setvbuf(fp, nullptr, _IONBF, 0);
    std::vector<NODE *> nodes;
    ged_tree_to_file_pruned(build({{0, "HEAD", false}, {1, "SOUR X", false}, {1, "NOTE", false}},
                                  &nodes),
                            fp, 0);
    EXPECT_EQ(g_errors, (std::vector<int16_t>{109}));
    std::fclose(fp);
}

} // namespace
