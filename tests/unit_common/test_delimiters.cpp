/*
 * Runs delimiter_named over a table of names and the byte each must give, one test instance per
 * row. A whole name matches in any letter case; other text gives its first byte, and an empty or
 * null name gives NUL.
 */
#include <gtest/gtest.h>

#include "delimiters.h"

namespace {

struct DelimiterCase {
    const char *name;
    char delimiter;
};

// Shows the row in gtest's output. A null char pointer must not be streamed, so the null row
// prints a placeholder.
std::ostream &operator<<(std::ostream &os, const DelimiterCase &c)
{
    return os << "[" << (c.name ? c.name : "<none>") << "]";
}

class DelimiterNamed : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DelimiterNamed, GivesTheNamedByte)
{
    EXPECT_EQ(delimiter_named(GetParam().name), GetParam().delimiter);
}

// Only a whole name counts: "TA" and "TABS" both give 'T', not the tab.
INSTANTIATE_TEST_SUITE_P(
    Names, DelimiterNamed,
    ::testing::Values(
        // The names, in any case.
        DelimiterCase{"CRLF", '\n'}, DelimiterCase{"crlf", '\n'}, DelimiterCase{"CrLf", '\n'},
        DelimiterCase{"CR", '\r'}, DelimiterCase{"cr", '\r'},
        DelimiterCase{"TAB", '\t'}, DelimiterCase{"tab", '\t'}, DelimiterCase{"Tab", '\t'},
        DelimiterCase{"SEMICOLON", ';'}, DelimiterCase{"semicolon", ';'},
        DelimiterCase{"SemiColon", ';'},
        // Everything else: its first byte, as before.
        DelimiterCase{",", ','}, DelimiterCase{"|", '|'}, DelimiterCase{" ", ' '},
        DelimiterCase{"T", 'T'}, DelimiterCase{"TABS", 'T'}, DelimiterCase{"TA", 'T'},
        DelimiterCase{"CRL", 'C'}, DelimiterCase{"CRLFX", 'C'}, DelimiterCase{"COMMA", 'C'},
        DelimiterCase{"SEMI", 'S'}, DelimiterCase{"SEMICOLONS", 'S'},
        DelimiterCase{"\xe9t\xe9", '\xe9'},
        DelimiterCase{"", '\0'}, DelimiterCase{nullptr, '\0'}));

} // namespace
