/*
 * Checks ged_error in its two modes: the built-in reporter, which prints to stderr, and a handler
 * installed through ged_set_error_handler. The handler is state that outlives a single test, so
 * both fixtures reset it before a test runs. The parameterised cases need no node, while
 * ErrorReport sets up a pool from which the reported nodes are made.
 */
#include <gtest/gtest.h>

#include <string>

#include "gedcom.h"

namespace {

struct DefaultMessage {
    int16_t number;
    const char *expected;
};

class ErrorDefault : public ::testing::TestWithParam<DefaultMessage> {
protected:
    void SetUp() override { ged_set_error_handler(nullptr); }
};

TEST_P(ErrorDefault, WritesClassMessageAndReturnsOne)
{
    const DefaultMessage &c = GetParam();
    testing::internal::CaptureStderr();
    int16_t rc = ged_error(c.number, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    EXPECT_EQ(rc, 1);
}

// The hundreds of the number choose the class: 109 is still IO, 202 is Bad GEDCOM. Negative
// numbers fall in with those below 100, so -7 is a Memory Error. The pairs 99/100 and 499/500 pin
// the edges of the ranges.
INSTANTIATE_TEST_SUITE_P(
    Classes, ErrorDefault,
    ::testing::Values(
        DefaultMessage{3, "GEDCOM ERROR:  Memory Error Number 3 has occurred\n"},
        DefaultMessage{-7, "GEDCOM ERROR:  Memory Error Number -7 has occurred\n"},
        DefaultMessage{99, "GEDCOM ERROR:  Memory Error Number 99 has occurred\n"},
        DefaultMessage{100, "GEDCOM ERROR:  IO Error Number 100 has occurred\n"},
        DefaultMessage{109, "GEDCOM ERROR:  IO Error Number 109 has occurred\n"},
        DefaultMessage{202, "GEDCOM ERROR:  Bad GEDCOM Error Number 202 has occurred\n"},
        DefaultMessage{301, "GEDCOM ERROR:  GEDPROC Error Number 301 has occurred\n"},
        DefaultMessage{410, "GEDCOM ERROR:  GEDHASH Error Number 410 has occurred\n"},
        DefaultMessage{499, "GEDCOM ERROR:  GEDHASH Error Number 499 has occurred\n"},
        DefaultMessage{500, ""},
        DefaultMessage{2060, ""},
        DefaultMessage{INT16_MAX, ""}));

class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ged_set_error_handler(nullptr);
        pool = ged_create_pool(1000, sizeof(NODE));
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        ged_set_error_handler(nullptr);
        // ged_destroy_pool takes no argument and works on the current pool, so the fixture's pool
        // is selected first. The selection is cleared afterwards so that no later test allocates
        // from a destroyed pool.
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    POOL *pool = nullptr;
};

TEST_F(ErrorReport, NodeWithLineAddsLineLine)
{
    // The node points into this array rather than at a copy, so the array must live as long as the
    // node is used.
    unsigned char text[] = "@I1@ INDI";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    testing::internal::CaptureStderr();
    ged_error(205, node);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GEDCOM ERROR:  Bad GEDCOM Error Number 205 has occurred\n"
              "LINE: @I1@ INDI\n");
}

TEST_F(ErrorReport, NodeWithoutLineAddsNothing)
{
    unsigned char text[] = "NAME";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    node->line = nullptr;
    testing::internal::CaptureStderr();
    ged_error(1, node);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GEDCOM ERROR:  Memory Error Number 1 has occurred\n");
}

TEST_F(ErrorReport, SilentNumberWithNodeWritesNothing)
{
    unsigned char text[] = "0 X";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ged_error(2060, node), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The handler is a plain function pointer and cannot carry state, so it records its arguments in
// globals.
int16_t lastNumber;
NODE *lastNode;
int16_t recording_handler(int16_t err_no, NODE *node)
{
    lastNumber = err_no;
    lastNode = node;
    // The added 1000 keeps the result apart from the default reporter's 1: 302 gives 1302 and -5
    // gives 995.
    return static_cast<int16_t>(err_no + 1000);
}

TEST_F(ErrorReport, InstalledHandlerGetsBothArgumentsAndItsResultComesBack)
{
    unsigned char text[] = "NAME John";
    NODE *node = ged_clone_node(text, nullptr, nullptr);
    ged_set_error_handler(recording_handler);
    EXPECT_EQ(ged_error_handler, &recording_handler);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ged_error(302, node), 1302);
    EXPECT_EQ(ged_error(-5, nullptr), 995);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lastNumber, -5);
    EXPECT_EQ(lastNode, nullptr);
    // The default reporter is silent for 2060, yet an installed handler still receives it. The
    // preceding call left lastNode null, so this one must set it again.
    ged_error(2060, node);
    EXPECT_EQ(lastNumber, 2060);
    EXPECT_EQ(lastNode, node);
}

TEST_F(ErrorReport, InstallingNoneRestoresDefaultMessages)
{
    ged_set_error_handler(recording_handler);
    ged_set_error_handler(nullptr);
    testing::internal::CaptureStderr();
    // The recording handler would have returned 1104 here, so 1 shows that it is gone.
    EXPECT_EQ(ged_error(104, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GEDCOM ERROR:  IO Error Number 104 has occurred\n");
}

} // namespace
