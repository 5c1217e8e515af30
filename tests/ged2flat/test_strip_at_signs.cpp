// strip_at_signs_of takes a text with "@" first and last at once: it must
// give the piece strip_at_signs_in_full gives, for that shape and for the
// texts around it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "g2f_values.h"

namespace {

void expect_same_piece(const std::string &text)
{
    size_t fastLen = 99, fullLen = 77;
    const char *fast = strip_at_signs_of(text.data(), text.size(), &fastLen);
    const char *full = strip_at_signs_in_full(text.data(), text.size(), &fullLen);
    EXPECT_EQ(fast - text.data(), full - text.data()) << '"' << text << '"';
    EXPECT_EQ(fastLen, fullLen) << '"' << text << '"';
}

TEST(StripAtSigns, TableAgainstTheFullStrip)
{
    const char *const texts[] = {"@I1@", "@F12345@", "@@", "@", "", "I1", "@I1", "I1@",
                                 "@I1@ x", "@I1@\tx", "@a@b@", "@ @", "x@y@", "@x@y",
                                 "@I1@ @F1@", " @I1@", "@I1@ "};
    for (const char *t : texts)
        expect_same_piece(t);
}

TEST(StripAtSigns, DrawnTextsAgainstTheFullStrip)
{
    const std::string alphabet = "@@@ aI1\t";
    std::mt19937 draw(7);
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        for (size_t i = 0, n = draw() % 10; i < n; ++i)
            text += alphabet[draw() % alphabet.size()];
        expect_same_piece(text);
    }
}

} // namespace
