// Helpers shared by the library tests: trees written as text, and runs
// with a registry of their own.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "gedcom.h"

namespace test_support {

// Failures that check() noted in a child of in_registry_child().
inline int childFailures = 0;

inline void check(bool ok, const std::string &what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++childFailures;
    }
}

// Runs body in a child process with an empty handler registry (the
// registry is process-wide and only grows); the test passes when the
// child noted no failure.
template <typename Body> void in_registry_child(Body body)
{
    auto run = [&] {
        numFuncsUsed = 0;
        childFailures = 0;
        body();
        exit(childFailures == 0 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Builds a forest from lines "level text" (levels as depths, roots at 0)
// with the library's own constructors and connectors, in the current pool.
// Returns the first root, or none when a node cannot be made.
inline NODE *build(const char *text)
{
    NODE *byLevel[32] = {};
    NODE *first = nullptr;
    std::istringstream in(text);
    std::string ln;
    while (std::getline(in, ln)) {
        if (ln.empty())
            continue;
        const size_t sp = ln.find(' ');
        const int level = std::stoi(ln.substr(0, sp));
        std::string body = ln.substr(sp + 1);
        NODE *node = ged_copy_node(ged_u(body.data()), nullptr, nullptr);
        if (node == nullptr)
            return nullptr;
        if (level == 0) {
            if (first == nullptr)
                first = node;
            else
                ged_connect_sibling(first, node, -1);
        } else {
            ged_connect_child(byLevel[level - 1], node, -1);
        }
        byLevel[level] = node;
    }
    return first;
}

// A node's line for messages and comparisons; "<none>" for no line.
inline std::string line_of(const NODE *node)
{
    return node && node->line ? ged_s(node->line) : "<none>";
}

// A test with its own current pool, destroyed afterwards, so trees built
// with build() live exactly as long as the test.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool_ = ged_create_pool(20000, sizeof(NODE));
        ASSERT_NE(pool_, nullptr);
        ged_set_pool(pool_);
    }
    void TearDown() override
    {
        ged_set_pool(pool_);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    POOL *pool_ = nullptr;
};

} // namespace test_support

#endif
