// split_date_parts takes the usual DATE shape (two digits, separator, two
// digits, separator, four digits) without the general split: it must give
// the pieces split_parts gives, for that shape and for every near shape
// it has to hand to split_parts.  date_text_usual forms a value of that
// shape without the general steps: its form must be theirs for every
// DATE code, month numbers outside 1 to 12 among them, and it must refuse
// every near shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flat2ged.h"

namespace {

struct PartsCase {
    const char *value;
    char sep;
};

const PartsCase kParts[] = {
    // The shape taken directly.
    {"10/02/1763", '/'},
    {"00/00/0000", '/'},
    {"12-31-1999", '-'},
    {"12 31 1999", ' '},
    // Near shapes, split in full.
    {"1/02/1763", '/'},
    {"10/2/1763", '/'},
    {"10/02/763", '/'},
    {"10/02/17630", '/'},
    {"10/02/17 3", '/'},
    {" 0/02/1763", '/'},
    {"10/ 2/1763", '/'},
    {"10//2/1763", '/'},
    {"10/02-1763", '/'},
    {"1a/02/1763", '/'},
    {"10/02/176a", '/'},
    {"10/02/1763", '-'},
    {"1002019763", '0'},
    {"10/02/1763", '\0'},
    {"", '/'},
    {"/", '/'},
    {"10 FEB 1763", ' '},
    {"1/2/3/4/5/6/7/8/9/10/11/12", '/'},
};

TEST(Flat2gedDateParts, UsualShapeSplitsAsTheGeneralSplit)
{
    for (const PartsCase &c : kParts) {
        SCOPED_TRACE(std::string(c.value) + " sep " + std::to_string(int(c.sep)));
        const size_t len = strlen(c.value);
        F2G_PIECE general[F2G_PARTS_MAX], fast[F2G_PARTS_MAX];
        const int n = split_parts(c.value, len, c.sep, general);
        ASSERT_EQ(split_date_parts(c.value, len, c.sep, fast), n);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(fast[i].p, general[i].p) << "piece " << i;
            EXPECT_EQ(fast[i].n, general[i].n) << "piece " << i;
        }
    }
}

struct FormCase {
    const char *value;
    char sep;
    bool usual; // whether date_text_usual takes it
};

const FormCase kForms[] = {
    {"10/02/1763", '/', true},
    {"02/10/1763", '/', true},
    {"13/01/1900", '/', true},  // month 13: the empty name, two blanks
    {"12/13/1999", '/', true},
    {"00/15/2000", '/', true},  // no month in 1 to 13: no name, one blank
    {"14/99/0012", '/', true},  // a year piece read as a month: 12
    {"01/02/0013", '/', true},
    {"01/02/0000", '/', true},
    {"12-31-1999", '-', true},
    {"12 31 1999", ' ', true},
    {"1/02/1763", '/', false},
    {"10/02/17630", '/', false},
    {" 0/02/1763", '/', false},
    {"10/02-1763", '/', false},
    {"10/02/1763", '-', false},
    {"1002019763", '0', false},
    {"10/02/176a", '/', false},
    {"", '/', false},
};

const int16_t kCodes[] = {213, 321, 231, 312, 132, 123, 0, 999, -213};

TEST(Flat2gedDateParts, UsualDatesFormAsTheGeneralSteps)
{
    for (const FormCase &c : kForms) {
        for (int16_t code : kCodes) {
            SCOPED_TRACE(std::string(c.value) + " sep " + std::to_string(int(c.sep)) +
                         " code " + std::to_string(code));
            const size_t len = strlen(c.value);
            char general[F2G_VALUE_SIZE], fast[F2G_VALUE_SIZE], usual[F2G_VALUE_SIZE];
            f2gFastForms = false;
            const size_t generalLen = date_form(c.value, len, code, c.sep, general);
            size_t usualLen = 0;
            EXPECT_FALSE(date_text_usual(c.value, len, code, c.sep, usual, &usualLen));
            f2gFastForms = true;
            const size_t fastLen = date_form(c.value, len, code, c.sep, fast);
            EXPECT_EQ(std::string(fast, fastLen), std::string(general, generalLen));
            EXPECT_EQ(strlen(fast), fastLen);
            ASSERT_EQ(date_text_usual(c.value, len, code, c.sep, usual, &usualLen), c.usual);
            if (c.usual) {
                EXPECT_EQ(std::string(usual, usualLen), std::string(general, generalLen));
                EXPECT_EQ(strlen(usual), usualLen);
            }
        }
    }
}

} // namespace
