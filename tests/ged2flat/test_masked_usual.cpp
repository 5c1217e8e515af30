// set_masked_usual, put_field's usual call, against set_masked_piece,
// the general path: where it takes a call it must leave the same value
// (text and length) and carve the same bytes of valuePool's block; where
// it declines it must have written nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g2f_handlers.h"
#include "g2f_values.h"

namespace {

class MaskedUsual : public ::testing::Test {
protected:
    void SetUp() override { reset_ged2flat_state(); }
    void TearDown() override { reset_ged2flat_state(); }
};

struct field_shape {
    int16_t len;  // 0: variable length
    char fill;
    char justify;
    bool csv;
    char delim;   // the last record type's field delimiter
};

// Everything of a field and of the block a call may change.
struct outcome {
    std::string value;
    uint32_t valueLen;
    uint32_t cap;
    uint64_t gen;
    size_t carved;
    bool operator==(const outcome &) const = default;
};

constexpr size_t BLOCK = 4096;

FLD_STRUCT make_field(const field_shape &s, char *defaults)
{
    FLD_STRUCT f = {};
    f.field_id = 1;
    f.field_len = s.len;
    f.fill_char = s.fill;
    f.justify_code = s.justify;
    f.csv = s.csv;
    f.default_string = defaults;
    f.value = defaults;
    f.own_buf = nullptr;
    f.own_gen = g2f.valueGeneration - 1; // a value of an earlier record
    return f;
}

void start_block(std::vector<char> &block, size_t room)
{
    g2f.valueBlock = block.data();
    g2f.valueBlockLeft = room;
    g2f.valueBlockGen = g2f.valueGeneration;
}

outcome outcome_of(const FLD_STRUCT &f, const std::vector<char> &block)
{
    return {std::string(f.value, f.value_len), f.value_len, f.own_cap, f.own_gen,
            static_cast<size_t>(g2f.valueBlock - block.data())};
}

// The values tried for a field of length L (0: variable): every length
// edge, each plain, with blanks and tabs, with a backslash-n in and
// around the cut, with a two-byte UTF-8 character across it.
std::vector<std::string> texts_for(size_t L)
{
    std::vector<size_t> lengths = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33,
                                   511, 512, 513, 700};
    for (size_t d : {L - 1, L, L + 1, L + 2})
        if (L > 0 && d > 0)
            lengths.push_back(d);
    std::vector<std::string> out;
    for (size_t n : lengths) {
        std::string plain(n, 'x');
        for (size_t i = 0; i < n; i++)
            plain[i] = static_cast<char>('a' + i % 26);
        out.push_back(plain);
        std::string blanks = plain;
        for (size_t i = 0; i < n; i += 3)
            blanks[i] = i % 2 ? '\t' : ' ';
        out.push_back(blanks);
        for (size_t at : {size_t{0}, n - 2, n - 1, n / 2, L - 2, L - 1, L, L + 1}) {
            if (n >= 2 && at < n - 1) {
                std::string s = plain;
                s[at] = '\\';
                s[at + 1] = 'n';
                out.push_back(s);
                s[at + 1] = 'x'; // a backslash that is no marker
                out.push_back(s);
            }
            if (n >= 2 && at < n - 1) {
                std::string s = plain;
                s[at] = '\xC3';
                s[at + 1] = '\xA9';
                out.push_back(s);
            }
        }
        if (n >= 1) {
            std::string s = plain;
            s[n - 1] = '\\';
            out.push_back(s);
        }
    }
    return out;
}

// The case's call through both paths on twin fields and blocks.
void expect_same(const field_shape &shape, const std::string &text, size_t room,
                 bool earlier)
{
    char defaults[] = "dflt";
    g2f.rec_type = 0;
    g2f.record[0].fld_delim = shape.delim;
    std::vector<char> usualBlock(BLOCK + 8, '#'), generalBlock(BLOCK + 8, '#');
    FLD_STRUCT usual = make_field(shape, defaults), general = usual;
    if (!earlier) { // a second value of the field in this record
        static char held[2][16];
        usual.own_buf = held[0];
        general.own_buf = held[1];
        usual.own_cap = general.own_cap = 16;
        usual.own_gen = general.own_gen = g2f.valueGeneration;
    }

    start_block(usualBlock, room);
    const FLD_STRUCT before = usual;
    const bool taken = set_masked_usual(&usual, text.data(), text.size());
    const outcome fast = outcome_of(usual, usualBlock);

    start_block(generalBlock, room);
    set_masked_piece(&general, text.data(), text.size(), false);
    const outcome slow = outcome_of(general, generalBlock);

    const bool expectTaken = !utf8Output && text.size() <= G2F_FIELD_TEXT_MAX && earlier &&
                             slow.carved > 0;
    std::string name = "len " + std::to_string(shape.len) + " fill '" + shape.fill +
                       "' justify " + shape.justify + (shape.csv ? " csv" : "") +
                       " delim '" + shape.delim + "' text [" + text + "] (" +
                       std::to_string(text.size()) + ") room " + std::to_string(room) +
                       (utf8Output ? " utf8" : "");
    EXPECT_EQ(taken, expectTaken) << name;
    if (taken) {
        EXPECT_EQ(fast, slow) << name;
        EXPECT_EQ(usualBlock[fast.carved - 1], '\0') << name;
    } else {
        EXPECT_EQ(fast.carved, 0u) << name;
        EXPECT_EQ(usual.value, before.value) << name;
        EXPECT_EQ(usual.own_buf, before.own_buf) << name;
        EXPECT_EQ(usual.own_gen, before.own_gen) << name;
        EXPECT_EQ(usual.value_len, before.value_len) << name;
    }
}

TEST_F(MaskedUsual, SameValueAsTheGeneralPath)
{
    const std::vector<field_shape> shapes = {
        {0, ' ', 'L', false, '|'},  {0, ' ', 'L', false, '\t'}, {0, ' ', 'L', false, '\\'},
        {0, ' ', 'L', false, 'n'},  {0, '*', 'R', true, '|'},   {1, ' ', 'L', false, '|'},
        {1, '0', 'R', false, '|'},  {5, ' ', 'L', false, '|'},  {5, '\\', 'R', false, '|'},
        {8, '-', 'R', false, ','},  {16, ' ', 'L', true, '|'},  {17, '.', 'R', false, '|'},
        {40, ' ', 'L', false, '|'}, {40, '0', 'R', false, '|'}, {511, ' ', 'L', false, '|'},
        {512, ' ', 'R', false, '|'},
    };
    for (bool utf8 : {false, true}) {
        utf8Output = utf8;
        for (const field_shape &shape : shapes)
            for (const std::string &text : texts_for(static_cast<size_t>(shape.len)))
                expect_same(shape, text, BLOCK, true);
    }
    utf8Output = false;
}

// Where the general path would not carve the block: a value already
// held in this record, or a block too small for the result.
TEST_F(MaskedUsual, DeclinesWhereTheGeneralPathWouldNotCarve)
{
    const field_shape variable = {0, ' ', 'L', false, '|'}, fixed = {10, ' ', 'R', false, '|'};
    for (const field_shape &shape : {variable, fixed})
        for (const std::string text : {"", "abc", "abcdefghijkl"}) {
            expect_same(shape, text, BLOCK, false);
            for (size_t room : {size_t{0}, size_t{1}, size_t{4}, size_t{11}, size_t{12}, size_t{14}})
                expect_same(shape, text, room, true);
        }
}

} // namespace
