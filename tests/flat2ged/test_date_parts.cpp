// split_date_parts takes the usual DATE shape (two digits, separator, two
// digits, separator, four digits) without the general split: it must give
// the pieces split_parts gives, for that shape and for every near shape
// it has to hand to split_parts.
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

} // namespace
