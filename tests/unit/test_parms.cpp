/*
 * Checks how texts such as TYPE=A;FILE=x are parsed into a table of keys and values, first as a
 * whole and then piece by piece. find_parms runs over a list of texts and at its limits on items,
 * value length and tokens; the key lookup, the two tokenizers and the stripping helpers follow on
 * their own. Both tokenizers keep their place between calls: a scan begins with a text and goes on
 * with a null pointer until null comes back. The parsed and tokenized texts are therefore writable
 * arrays, mostly local copies, and a test that leaves a scan halfway must not expect the next null
 * call to start afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

/* The table every find_parms case below parses into. */
const PARM_STRUCT kTemplate[] = {{"TYPE", ""}, {"FILE", ""}, {"FIELD", ""}, {"SEP", ""}, {"", ""}};
// Leaves out the end entry with its empty key, so tables are declared with kKeys + 1 entries.
constexpr int16_t kKeys = 4;

struct ParmCase {
    const char *text;
    // A key given with an empty value, as in SEP="", also expects "" and is not counted as filled.
    const char *type, *file, *field, *sep; /* expected values, "" for not given */
};

// Test failures print the case through this operator; the brackets make blanks at either end of
// the text visible.
std::ostream &operator<<(std::ostream &os, const ParmCase &c) { return os << "[" << c.text << "]"; }

class FindParms : public ::testing::TestWithParam<ParmCase> {};

TEST_P(FindParms, FillsTheGivenKeys)
{
    const ParmCase &c = GetParam();
    PARM_STRUCT table[kKeys + 1];
    // find_parms writes values into the table, so each case starts from a fresh copy with empty
    // values.
    std::memcpy(table, kTemplate, sizeof table);
    char text[256];
    std::snprintf(text, sizeof text, "%s", c.text);
    int16_t filled = find_parms(text, table, kKeys);
    EXPECT_STREQ(table[0].pvalu, c.type);
    EXPECT_STREQ(table[1].pvalu, c.file);
    EXPECT_STREQ(table[2].pvalu, c.field);
    EXPECT_STREQ(table[3].pvalu, c.sep);
    EXPECT_STREQ(table[4].pkey, "") << "the end entry stays";
    // The count covers keys that received a value that is not empty, not the items in the text.
    int expected = (*c.type != 0) + (*c.file != 0) + (*c.field != 0) + (*c.sep != 0);
    EXPECT_EQ(filled, expected);
}

// An empty item ends the scan, so TYPE=A;;FILE=x loses FILE. The first match decides, so
// TYPE;TYPE=B leaves TYPE empty. FIELDS=3 fills FIELD because the written key begins with the
// table key. Quotes keep a blank value but do not shield a semicolon: SEP=";" is split there, and
// the lone quote mark left as its value strips to nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindParms,
    ::testing::Values(
        ParmCase{"TYPE=A;FILE=x", "A", "x", "", ""},
        ParmCase{"type=a", "a", "", "", ""},
        ParmCase{"TYPE = A", "A", "", "", ""},
        ParmCase{"FIELDS=3", "", "", "3", ""},
        ParmCase{"  TYPE=A;  FILE=x", "A", "x", "", ""},
        ParmCase{"TYPE=A;;FILE=x", "A", "", "", ""},
        ParmCase{";TYPE=A", "", "", "", ""},
        ParmCase{"TYPE=A; ;FILE=x", "A", "", "", ""},
        ParmCase{"TYPE;TYPE=B", "", "", "", ""},
        ParmCase{"TYPE=A;TYPE=B", "A", "", "", ""},
        ParmCase{"TYPE=A;=B;FILE=x", "A", "", "", ""},
        ParmCase{"SEP=\" \"", "", "", "", " "},
        ParmCase{"SEP=   ", "", "", "", ""},
        ParmCase{"SEP=\"\"", "", "", "", ""},
        ParmCase{"FILE=\"John Smith\"  and more", "", "John Smith", "", ""},
        ParmCase{"SEP=\";\";TYPE=B", "B", "", "", ""},
        ParmCase{"FILE=a.txt ;TYPE=B", "B", "a.txt ", "", ""},
        ParmCase{"FILE=abc\"", "", "abc", "", ""},
        ParmCase{"FILE=\"abc", "", "\"abc", "", ""},
        ParmCase{"NAME=x;TYPE=T", "T", "", "", ""},
        /* an extra "=" piece shifts the pairs after it */
        ParmCase{"FILE=a=b;TYPE=T", "", "a", "", ""},
        ParmCase{"", "", "", "", ""}));

TEST(FindParmsLimits, ItemsBeyondFourteenAreIgnored)
{
    // Sixteen zeroed entries leave the last one, after the fifteen keys, as the end entry.
    PARM_STRUCT table[16] = {};
    std::string text;
    for (int i = 1; i <= 15; ++i) {
        // Two digits keep one key from being the beginning of another, as K1 would be of K10; keys
        // match by their beginnings.
        std::snprintf(table[i - 1].pkey, PARM_KEY_SIZE, "K%02d", i);
        text += (i > 1 ? ";" : "") + std::string(table[i - 1].pkey) + "=" + std::to_string(i);
    }
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    EXPECT_EQ(find_parms(buf.data(), table, 15), PARM_ITEMS_MAX);
    EXPECT_STREQ(table[13].pvalu, "14");
    EXPECT_STREQ(table[14].pvalu, "") << "the fifteenth item";
}

TEST(FindParmsLimits, ValuesAreCutAtNinetyNineCharacters)
{
    PARM_STRUCT table[2] = {{"FILE", ""}, {"", ""}};
    // The value has 102 characters; the last three must go, as the value field also holds a
    // terminating zero.
    std::string text = "FILE=" + std::string(99, 'v') + "XYZ";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    find_parms(buf.data(), table, 1);
    EXPECT_EQ(std::string(table[0].pvalu), std::string(PARM_VALUE_SIZE - 1, 'v'));
}

TEST(FindParmsLimits, ManyEqualSignsStayInsideTheTokenList)
{
    PARM_STRUCT table[3] = {{"FILE", ""}, {"TYPE", ""}, {"", ""}};
    // FILE and the numbers 1 to 40 make 41 pieces in a single item. Only the 1 right behind FILE
    // becomes a value, and the TYPE after them is not found.
    std::string text = "FILE=1";
    for (int i = 2; i <= 40; ++i)
        text += "=" + std::to_string(i);
    text += ";TYPE=x";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    find_parms(buf.data(), table, 2);
    EXPECT_STREQ(table[0].pvalu, "1");
    EXPECT_STREQ(table[1].pvalu, "");
}

TEST(FindParmsLimits, NoneOrNoKeysFillNothing)
{
    PARM_STRUCT table[2] = {{"FILE", ""}, {"", ""}};
    char text[] = "FILE=x";
    EXPECT_EQ(find_parms(nullptr, table, 1), 0);
    EXPECT_EQ(find_parms(text, table, 0), 0);
    EXPECT_STREQ(table[0].pvalu, "");
}

TEST(ParmValue, UpperCasesKeysAsItWalksAndTheFirstMatchDecides)
{
    char k1[] = "file", v1[] = "a", k2[] = "type", k3[] = "type", v3[] = "b", k4[] = "sep";
    // Keys and values alternate. A null in a value's place means a key without a value and does
    // not end the walk, since k4 behind one is still reached; a null in a key's place ends it.
    char *tokq[] = {k1, v1, k2, nullptr, k3, v3, k4, nullptr, nullptr, nullptr};
    EXPECT_EQ(parm_value("TYPE", tokq), nullptr) << "the first TYPE has no value";
    EXPECT_STREQ(k1, "FILE");
    EXPECT_STREQ(k2, "TYPE");
    EXPECT_STREQ(k3, "type") << "not reached";
    EXPECT_EQ(parm_value("FI", tokq), v1) << "a written key matches a table key it begins with";
    // The match does not work the other way round: the written FILE is shorter than FILES.
    EXPECT_EQ(parm_value("FILES", tokq), nullptr);
    EXPECT_EQ(parm_value("SEP", tokq), nullptr);
    EXPECT_STREQ(k4, "SEP");
    EXPECT_EQ(parm_value(nullptr, tokq), nullptr);
    EXPECT_EQ(parm_value("X", nullptr), nullptr);
}

// Runs the scan until null, so it also leaves strtokf in its ended state.
std::vector<std::string> scan_strtokf(char *s, int16_t (*f)(char))
{
    std::vector<std::string> out;
    for (char *t = strtokf(s, f); t != nullptr; t = strtokf(nullptr, f))
        out.push_back(t);
    return out;
}

TEST(Tokenizers, StrtokfStopsAtAnEmptyToken)
{
    char a[] = "a; b ;c;;d";
    // The empty token between the two semicolons looks like the end, so d is lost. The space
    // before b is skipped, the one after it kept.
    EXPECT_EQ(scan_strtokf(a, break_semicolon), (std::vector<std::string>{"a", "b ", "c"}));
    char b[] = "key=value";
    EXPECT_EQ(scan_strtokf(b, break_equal), (std::vector<std::string>{"key", "value"}));
    char c[] = "\tx;y";
    EXPECT_EQ(scan_strtokf(c, break_semicolon), (std::vector<std::string>{"\tx", "y"}))
        << "only the space is skipped";
    EXPECT_EQ(strtokf(nullptr, break_semicolon), nullptr) << "the scan has ended";
    // The break functions return 0 at their separator and 1 for other characters.
    EXPECT_EQ(break_semicolon(';'), 0);
    EXPECT_EQ(break_semicolon('='), 1);
    EXPECT_EQ(break_equal('='), 0);
    EXPECT_EQ(break_equal(';'), 1);
}

TEST(Tokenizers, FindtokOnOneCharacter)
{
    char a[] = "1, 2,3";
    std::vector<std::string> got;
    for (char *t = findtok(a, ','); t != nullptr; t = findtok(nullptr, ','))
        got.push_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3"}));
    char b[] = ",1,2";
    EXPECT_EQ(findtok(b, ','), nullptr);
    char c[] = "  all, of it";
    // With a zero byte as separator the rest of the text is one token, less its leading spaces.
    EXPECT_STREQ(findtok(c, '\0'), "all, of it");
    EXPECT_EQ(findtok(nullptr, '\0'), nullptr);
}

TEST(Tokenizers, TheTwoScansAreIndependent)
{
    // The calls alternate on purpose: one saved position shared by both would make a scan continue
    // in the other's text.
    char a[] = "a;b;c";
    char b[] = "1,2,3";
    EXPECT_STREQ(strtokf(a, break_semicolon), "a");
    EXPECT_STREQ(findtok(b, ','), "1");
    EXPECT_STREQ(strtokf(nullptr, break_semicolon), "b");
    EXPECT_STREQ(findtok(nullptr, ','), "2");
    EXPECT_STREQ(strtokf(nullptr, break_semicolon), "c");
    EXPECT_STREQ(findtok(nullptr, ','), "3");
}

TEST(Strip, EnclosingCharacters)
{
    struct {
        const char *in;
        // The character to strip. A closing one goes even without an opening one, but an opening
        // one alone stays; a zero byte strips nothing.
        char c;
        const char *out;
    } cases[] = {
        {"\"abc\"", '"', "abc"},
        {"abc\"", '"', "abc"},
        {"\"abc", '"', "\"abc"},
        {"\"John Smith\"  more words", '"', "John Smith"},
        {"\" \"", '"', " "},
        {"\"", '"', ""},
        {"", '"', ""},
        {"plain", '"', "plain"},
        {"@I1@", '@', "I1"},
        {"a\"b c", '"', "a\"b"},
        {"\"x\"", '\0', "\"x\""},
    };
    for (auto &c : cases)
        EXPECT_STREQ(strip_enclosing_char(c.in, c.c), c.out) << c.in;
}

TEST(Strip, CopyIsCutAtTwoHundredFiftyFourCharacters)
{
    // The closing quote lies beyond the cut, so the result is plain x characters up to the limit.
    std::string in = std::string(300, 'x') + "\"";
    const char *out = strip_enclosing_char(in.c_str(), '"');
    EXPECT_EQ(std::string(out), std::string(PARM_STRIP_SIZE - 1, 'x'));
    // Both quotes and 252 characters make 254, the longest text that is copied whole, so both
    // quotes are still found.
    std::string exact = "\"" + std::string(PARM_STRIP_SIZE - 3, 'y') + "\"";
    EXPECT_EQ(std::string(strip_enclosing_char(exact.c_str(), '"')),
              std::string(PARM_STRIP_SIZE - 3, 'y'));
}

TEST(Strip, Rtrim)
{
    // Only the end is trimmed, so a leading vertical tab stays, and the byte A0 does not count as
    // white space.
    struct {
        const char *in;
        const char *out;
    } cases[] = {{"abc \t\r\n", "abc"}, {"   ", ""},       {"", ""},
                 {"a b", "a b"},        {"a\xa0", "a\xa0"}, {"\va\v\f", "\va"}};
    for (auto &c : cases) {
        char buf[16];
        std::strcpy(buf, c.in);
        // Trimming happens in place and returns its own argument, which for null is null.
        EXPECT_EQ(rtrim(buf), buf);
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_EQ(rtrim(nullptr), nullptr);
}

} // namespace
