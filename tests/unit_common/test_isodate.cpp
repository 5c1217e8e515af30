/*
 * Checks the conversion between GEDCOM dates and ISO forms in both directions. The table tests go
 * through to_iso and from_iso, which turn the buffer calls into a status and a string, and feed
 * each converted result back the other way. A row with no expected result must come out unchanged
 * as DATE_AS_IS. The DateRoom tests call the converters directly to check buffer sizes, input
 * bounded by length, and conversion in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "isodate.h"

namespace {

using std::string;

// The status is needed beside the text: "1901" converts to "1901", so the text alone cannot tell a
// conversion from a value passed through.
struct Converted {
    date_status status;
    string text;
};

Converted to_iso(const string &value)
{
    // Left uninitialised, so the length check below holds only if the converter writes its own
    // terminating NUL.
    char out[128];
    // A value no result here can have, so a converter that leaves the length unset fails the
    // check.
    size_t len = 999;
    date_status s = date_to_iso(value.data(), value.size(), out, sizeof out, &len);
    EXPECT_EQ(strlen(out), len);
    return {s, string(out, len)};
}

// Takes and returns the same shapes as to_iso, so the text of one can go straight into the other
// for a round trip.
Converted from_iso(const string &value)
{
    char out[128];
    size_t len = 999;
    date_status s = date_from_iso(value.data(), value.size(), out, sizeof out, &len);
    EXPECT_EQ(strlen(out), len);
    return {s, string(out, len)};
}

// A GEDCOM date, its ISO form, and the GEDCOM date that form gives back.
struct GedCase {
    const char *ged;
    const char *iso;  // nullptr: not converted, comes out as it stands
    // Given where the ISO form keeps less than the GEDCOM one: "CAL MAR 1850" becomes "1850-03~",
    // which can only come back as "ABT MAR 1850".
    const char *back; // nullptr: ged itself
};

std::ostream &operator<<(std::ostream &os, const GedCase &c) { return os << "[" << c.ged << "]"; }

class GedToIso : public ::testing::TestWithParam<GedCase> {};

TEST_P(GedToIso, ConvertsWholeOrNotAtAll)
{
    const GedCase &c = GetParam();
    Converted iso = to_iso(c.ged);
    // The text is compared with the untouched input, so even a value of three spaces must keep
    // them all.
    if (!c.iso) {
        EXPECT_EQ(iso.status, DATE_AS_IS);
        EXPECT_EQ(iso.text, c.ged);
        return;
    }
    EXPECT_EQ(iso.status, DATE_CONVERTED);
    EXPECT_EQ(iso.text, c.iso);
    Converted back = from_iso(iso.text);
    EXPECT_EQ(back.status, DATE_CONVERTED);
    EXPECT_EQ(back.text, c.back ? c.back : c.ged) << "the round trip";
    // The text may change on the first trip back but must then be stable: "EST 1850" gives
    // "1850~", then "ABT 1850", then "1850~" again.
    EXPECT_EQ(to_iso(back.text).text, c.iso) << "the round trip again";
}

// Years run from 1 to 9999 and are padded to four digits, so "1" gives "0001" while "0" and
// "10000" stay as they are. Days are checked against the month and leap year: 29 FEB passes in
// 2000 but not in 1900. The open forms stay distinct so that both can return: "AFT 1850" is
// "1850/..", "FROM 1850" is "1850/".
INSTANTIATE_TEST_SUITE_P(
    Forms, GedToIso,
    ::testing::Values(
        // Dates.
        GedCase{"12 MAR 1901", "1901-03-12", nullptr}, GedCase{"MAR 1901", "1901-03", nullptr},
        GedCase{"1901", "1901", nullptr}, GedCase{"1 JAN 800", "0800-01-01", nullptr},
        GedCase{"DEC 9999", "9999-12", nullptr}, GedCase{"1", "0001", nullptr},
        GedCase{"29 FEB 2000", "2000-02-29", nullptr}, GedCase{"29 FEB 1904", "1904-02-29", nullptr},
        GedCase{"31 DEC 1901", "1901-12-31", nullptr}, GedCase{"30 APR 1901", "1901-04-30", nullptr},
        // Qualifiers and ranges.
        GedCase{"ABT 1850", "1850~", nullptr}, GedCase{"ABT 12 MAR 1901", "1901-03-12~", nullptr},
        GedCase{"CAL MAR 1850", "1850-03~", "ABT MAR 1850"}, GedCase{"EST 1850", "1850~", "ABT 1850"},
        GedCase{"BEF 1850", "../1850", nullptr}, GedCase{"BEF 2 JAN 1850", "../1850-01-02", nullptr},
        GedCase{"AFT 1850", "1850/..", nullptr}, GedCase{"AFT SEP 1850", "1850-09/..", nullptr},
        GedCase{"BET 1850 AND 1860", "1850/1860", nullptr},
        GedCase{"BET 3 MAR 1850 AND JUN 1860", "1850-03-03/1860-06", nullptr},
        GedCase{"FROM 1850 TO 1860", "1850/1860", "BET 1850 AND 1860"},
        GedCase{"FROM 1 MAY 1850 TO 1851", "1850-05-01/1851", "BET 1 MAY 1850 AND 1851"},
        GedCase{"FROM 1850", "1850/", nullptr}, GedCase{"TO 1860", "/1860", nullptr},
        GedCase{"TO 4 JUL 1860", "/1860-07-04", nullptr},
        // Other spellings of the same forms.
        GedCase{"12 Mar 1901", "1901-03-12", "12 MAR 1901"}, GedCase{"20 aug 2002", "2002-08-20", "20 AUG 2002"},
        GedCase{"abt 1850", "1850~", "ABT 1850"}, GedCase{"Bet 1850 and 1860", "1850/1860", "BET 1850 AND 1860"},
        GedCase{"from 1850 to 1860", "1850/1860", "BET 1850 AND 1860"},
        GedCase{"01 JAN 1900", "1900-01-01", "1 JAN 1900"}, GedCase{"0800", "0800", "800"},
        GedCase{"  12  MAR\t1901 ", "1901-03-12", "12 MAR 1901"},
        GedCase{"@#DGREGORIAN@ 12 MAR 1901", "1901-03-12", "12 MAR 1901"},
        GedCase{"BET @#DGREGORIAN@ 1850 AND 1860", "1850/1860", "BET 1850 AND 1860"},
        // Not covered: as they stand.
        GedCase{"", nullptr, nullptr}, GedCase{"   ", nullptr, nullptr},
        GedCase{"(in the spring)", nullptr, nullptr}, GedCase{"INT 1850 (about then)", nullptr, nullptr},
        GedCase{"@#DJULIAN@ 12 MAR 1701", nullptr, nullptr}, GedCase{"@#DHEBREW@ 5660", nullptr, nullptr},
        GedCase{"BET @#DJULIAN@ 1700 AND 1710", nullptr, nullptr},
        GedCase{"1701/02", nullptr, nullptr}, GedCase{"12 MAR 1701/02", nullptr, nullptr},
        GedCase{"44 B.C.", nullptr, nullptr}, GedCase{"12 1901", nullptr, nullptr},
        GedCase{"12 MAR", nullptr, nullptr}, GedCase{"MAR", nullptr, nullptr},
        GedCase{"31 FEB 1901", nullptr, nullptr}, GedCase{"29 FEB 1900", nullptr, nullptr},
        GedCase{"31 APR 1901", nullptr, nullptr}, GedCase{"0 MAR 1901", nullptr, nullptr},
        GedCase{"32 JAN 1901", nullptr, nullptr}, GedCase{"123 JAN 1901", nullptr, nullptr},
        GedCase{"0", nullptr, nullptr}, GedCase{"10000", nullptr, nullptr}, GedCase{"-5", nullptr, nullptr},
        GedCase{"12 MARCH 1901", nullptr, nullptr}, GedCase{"12 MAR 1901 X", nullptr, nullptr},
        GedCase{"ABT", nullptr, nullptr}, GedCase{"ABT ABT 1850", nullptr, nullptr},
        GedCase{"ABT BEF 1850", nullptr, nullptr}, GedCase{"BET ABT 1850 AND 1860", nullptr, nullptr},
        GedCase{"BET 1850", nullptr, nullptr}, GedCase{"BET 1850 AND", nullptr, nullptr},
        GedCase{"BET 1850 TO 1860", nullptr, nullptr}, GedCase{"FROM 1850 AND 1860", nullptr, nullptr},
        GedCase{"FROM 1850 TO", nullptr, nullptr}, GedCase{"FROM TO 1860", nullptr, nullptr},
        GedCase{"BET 1850 AND 1860 AND 1870", nullptr, nullptr},
        GedCase{"FROM 1850 TO 1860 TO 1870", nullptr, nullptr},
        GedCase{"1901-03-12", nullptr, nullptr}, GedCase{"1850~", nullptr, nullptr},
        GedCase{"1 2 3 4 5 6 7 8 9 10 11", nullptr, nullptr}));

// An ISO value and the GEDCOM date it gives.
struct IsoCase {
    const char *iso;
    const char *ged; // nullptr: not converted, comes out as it stands
};

std::ostream &operator<<(std::ostream &os, const IsoCase &c) { return os << "[" << c.iso << "]"; }

class IsoToGed : public ::testing::TestWithParam<IsoCase> {};

// Unlike GedToIso, no row needs a separate return value: apart from blanks around it, a converted
// ISO value must come back exactly.
TEST_P(IsoToGed, ConvertsWholeOrNotAtAll)
{
    const IsoCase &c = GetParam();
    Converted ged = from_iso(c.iso);
    if (!c.ged) {
        EXPECT_EQ(ged.status, DATE_AS_IS);
        EXPECT_EQ(ged.text, c.iso);
        return;
    }
    EXPECT_EQ(ged.status, DATE_CONVERTED);
    EXPECT_EQ(ged.text, c.ged);
    Converted iso = to_iso(ged.text);
    EXPECT_EQ(iso.status, DATE_CONVERTED);
    string trimmed = c.iso;
    // Blanks around the value are lost in conversion, so they are cut from the expected text too.
    // For " 1901-03-12  " this drops one leading character, then everything after index 9.
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    EXPECT_EQ(iso.text, trimmed) << "the round trip";
}

// The ISO side is strict about width: years have four digits, months and days two, so "190" and
// "1901-3-12" are refused. The "~" fits a single date only, not a range or an open end. The ends
// of a range are not put in order: "1860/1850" gives "BET 1860 AND 1850".
INSTANTIATE_TEST_SUITE_P(
    Forms, IsoToGed,
    ::testing::Values(
        IsoCase{"1901-03-12", "12 MAR 1901"}, IsoCase{"1901-03", "MAR 1901"}, IsoCase{"1901", "1901"},
        IsoCase{"0800", "800"}, IsoCase{"0001-01-01", "1 JAN 1"}, IsoCase{"2000-02-29", "29 FEB 2000"},
        IsoCase{"1850~", "ABT 1850"}, IsoCase{"1901-03-12~", "ABT 12 MAR 1901"},
        IsoCase{"../1850", "BEF 1850"}, IsoCase{"../1850-06", "BEF JUN 1850"},
        IsoCase{"1850/..", "AFT 1850"}, IsoCase{"1850-10-01/..", "AFT 1 OCT 1850"},
        IsoCase{"1850/1860", "BET 1850 AND 1860"},
        IsoCase{"1901-03-12/1902-04", "BET 12 MAR 1901 AND APR 1902"},
        IsoCase{"1860/1850", "BET 1860 AND 1850"},
        IsoCase{"1850/", "FROM 1850"}, IsoCase{"/1860", "TO 1860"}, IsoCase{"/1860-11-30", "TO 30 NOV 1860"},
        IsoCase{" 1901-03-12  ", "12 MAR 1901"}, IsoCase{"\t1850~ ", "ABT 1850"},
        // Not covered: as they stand.
        IsoCase{"", nullptr}, IsoCase{" ", nullptr}, IsoCase{"0000", nullptr}, IsoCase{"190", nullptr},
        IsoCase{"19010", nullptr}, IsoCase{"1901-3-12", nullptr}, IsoCase{"1901-03-1", nullptr},
        IsoCase{"1901-13", nullptr}, IsoCase{"1901-00", nullptr}, IsoCase{"1901-02-29", nullptr},
        IsoCase{"1900-02-29", nullptr}, IsoCase{"1901-04-31", nullptr}, IsoCase{"1901-01-00", nullptr},
        IsoCase{"1901/03/12", nullptr}, IsoCase{"19010312", nullptr}, IsoCase{"1901-03-12T10:00", nullptr},
        IsoCase{"+1901", nullptr}, IsoCase{"-1901", nullptr}, IsoCase{"1901 03 12", nullptr},
        IsoCase{"~", nullptr}, IsoCase{"1850~~", nullptr}, IsoCase{"1850?", nullptr}, IsoCase{"1850%", nullptr},
        IsoCase{"1850-03~12", nullptr}, IsoCase{"..", nullptr}, IsoCase{"../..", nullptr},
        IsoCase{"/", nullptr}, IsoCase{"//", nullptr}, IsoCase{"../", nullptr}, IsoCase{"/..", nullptr},
        IsoCase{"../1850/..", nullptr}, IsoCase{"../1850~", nullptr}, IsoCase{"1850~/1860", nullptr},
        IsoCase{"1850/1860~", nullptr}, IsoCase{"1850/1860/1870", nullptr}, IsoCase{"1850//1860", nullptr},
        IsoCase{"1850 / 1860", nullptr}, IsoCase{"12 MAR 1901", nullptr}, IsoCase{"ABT 1850", nullptr},
        IsoCase{"1701/02", nullptr}, IsoCase{"19O1", nullptr}));

// The caller's buffer: date_room is always enough, one byte less than the
// result needs writes the empty text, and nothing past size is touched.
TEST(DateRoom, NeverOverrunsTheBuffer)
{
    // Several values grow when converted: "8" becomes "0008", and "1901/1902" goes from 9
    // characters to the 17 of "BET 1901 AND 1902". Each value goes through both converters, so
    // text passed through as it stands is measured too.
    const char *values[] = {"12 MAR 1901", "8",        "1 JAN 8",   "FROM 8 TO 9",    "(phrase)",
                            "1901-03-12/1902-04-13",    "1901/1902", "0001/0002", "1850/", "1901-03-12~",
                            ""};
    for (const char *v : values) {
        size_t n = strlen(v);
        for (auto convert : {date_to_iso, date_from_iso}) {
            char big[128];
            size_t need = 0;
            // Passes date_room(n) rather than the size of big, so its promise is what gets tested.
            // The assertion stops the test on failure because need and big are the reference for
            // the loop below.
            ASSERT_NE(convert(v, n, big, date_room(n), &need), DATE_NO_ROOM) << v;
            // need leaves out the NUL, so it must be strictly less than the room.
            EXPECT_LT(need, date_room(n)) << v;
            // Ends at the smallest size that works. For "12 MAR 1901" need is 10, so sizes 0 to 10
            // must fail and 11 must succeed.
            for (size_t size = 0; size <= need + 1; size++) {
                char buf[128];
                // The fill character occurs in none of the values or results, so a stray write
                // past size shows up.
                memset(buf, '#', sizeof buf);
                size_t len = 999;
                date_status s = convert(v, n, buf, size, &len);
                if (size > need) {
                    EXPECT_NE(s, DATE_NO_ROOM) << v << " size " << size;
                    EXPECT_EQ(string(buf, len), string(big, need)) << v;
                } else {
                    EXPECT_EQ(s, DATE_NO_ROOM) << v << " size " << size;
                    EXPECT_EQ(len, 0u);
                    // With size 0 there is no byte for the empty text; the check after this block
                    // then expects buf[0] to be untouched.
                    if (size > 0) {
                        EXPECT_EQ(buf[0], '\0') << v;
                    }
                }
                // The first byte beyond the size the converter was given.
                EXPECT_EQ(buf[size], '#') << v << " size " << size;
            }
        }
    }
}

// The value need not end with a NUL: n bounds what is read.
TEST(DateRoom, ReadsOnlyTheGivenBytes)
{
    const char value[] = "1901-03-12junk";
    char out[32];
    // Ten bytes end just before "junk". The null length pointer shows that a caller may decline
    // the length.
    EXPECT_EQ(date_from_iso(value, 10, out, sizeof out, nullptr), DATE_CONVERTED);
    EXPECT_STREQ(out, "12 MAR 1901");
    // Reading one byte too many would make the year 19012, which is out of range, and the date
    // would not convert.
    EXPECT_EQ(date_to_iso("12 MAR 19012", 11, out, sizeof out, nullptr), DATE_CONVERTED);
    EXPECT_STREQ(out, "1901-03-12");
    EXPECT_EQ(date_to_iso("(phrase) and more", 8, out, sizeof out, nullptr), DATE_AS_IS);
    EXPECT_STREQ(out, "(phrase)");
}

// Input and output share one buffer, so the converter must be done with the input before
// overwriting it. The way back is the harder one: 15 characters grow to 24, so text written early
// would cover input not yet read.
TEST(DateRoom, ConvertsInPlace)
{
    char buf[64] = "BET 12 MAR 1901 AND 1902";
    size_t len;
    // Asserted because the second call takes both its text and its length from this result.
    ASSERT_EQ(date_to_iso(buf, strlen(buf), buf, sizeof buf, &len), DATE_CONVERTED);
    EXPECT_STREQ(buf, "1901-03-12/1902");
    ASSERT_EQ(date_from_iso(buf, len, buf, sizeof buf, &len), DATE_CONVERTED);
    EXPECT_STREQ(buf, "BET 12 MAR 1901 AND 1902");
}

} // namespace
