// reverse_date_words takes order_field's ORDER=REVERSE with DATE and
// PARSE=" " for values of words between single spaces without the general
// copy, split, month search and reversal: where it answers, it must give
// what reverse_pieces gives, and it must hand every other shape back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "g2f_handlers.h"

namespace {

// The two ways on one value; false when the fast way handed it back.
bool same_both_ways(const std::string &value, char fdlim)
{
    char fast[G2F_REVERSED_SIZE], general[G2F_REVERSED_SIZE];
    size_t fastLen = 0, generalLen = 0;
    const int16_t taken = reverse_date_words(value.data(), value.size(), fdlim, fast, &fastLen);
    const bool set = reverse_pieces(value.data(), value.size(), ' ', true, fdlim, general,
                                    &generalLen);
    if (taken < 0)
        return false;
    EXPECT_EQ(taken == 1, set) << '"' << value << "\" fdlim " << int(fdlim);
    if (taken == 1 && set) {
        EXPECT_EQ(std::string(fast, fastLen), std::string(general, generalLen))
            << '"' << value << "\" fdlim " << int(fdlim);
        EXPECT_EQ(fast[fastLen], '\0');
    }
    return true;
}

const char kDelimiters[] = {'|', '\0', ',', ' ', '0', '1', 'T'};

struct WordsCase {
    std::string value;
    bool taken; // the fast way answers for it
};

const WordsCase kWords[] = {
    // The usual shapes of a field's text, delimiter included or not.
    {"2 OCT 1763|", true},
    {"16 MAR 1778|", true},
    {"MAR 1778|", true},
    {"ABT 1778|", true},
    {"1778|", true},
    {"1778", true},
    {"2 oct 1763", true},
    {"2 OCTOBER 1763", true},
    {"BET 1700 AND 1710|", true},
    {"FROM 2 OCT 1763 TO 5 NOV 1780", true},
    {"JAN FEB MAR", true},
    {"2 OC 1763", true},
    {"OCT|", true},
    {"OCT 1763 OCT|", true},
    {"| |", true},
    {"|", true},
    {"0 10 0", true},
    {"1 1", true},
    {"2 D\xc3\x89" "C 1763", true},
    {"a b c d e f g h i", true},
    {std::string(179, 'X'), true},
    {std::string(80, 'X') + " " + std::string(98, 'Y'), true},
    // Shapes left to the general way.
    {"", false},
    {" 2 OCT 1763", false},
    {"2  OCT 1763", false},
    {"2 OCT 1763 ", false},
    {"2\tOCT 1763", false},
    {"2 OCT 1763\r", false},
    {std::string("2 OCT\0 1763", 11), false},
    {"a b c d e f g h i j", false},
    {std::string(180, 'X'), false},
    {std::string(80, 'X') + " " + std::string(99, 'Y'), false},
};

TEST(OrderWords, TableAgainstGeneralWay)
{
    for (const WordsCase &c : kWords)
        for (char fdlim : kDelimiters)
            EXPECT_EQ(same_both_ways(c.value, fdlim), c.taken)
                << '"' << c.value << "\" fdlim " << int(fdlim);
}

// Values drawn from the characters that decide the split, the month and
// the delimiter: every one the fast way answers for agrees.
TEST(OrderWords, DrawnValuesAgainstGeneralWay)
{
    const std::string alphabet = "  OCTJANMAYocn01|,\t9X\xc3";
    std::mt19937 draw(20240101);
    int answered = 0;
    for (int round = 0; round < 200000; ++round) {
        const size_t n = draw() % 24;
        std::string value;
        for (size_t i = 0; i < n; ++i)
            value += alphabet[draw() % alphabet.size()];
        if (same_both_ways(value, kDelimiters[draw() % sizeof kDelimiters]))
            ++answered;
    }
    EXPECT_GT(answered, 1000); // the fast way was really tried
}

} // namespace
