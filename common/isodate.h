// GEDCOM date values and their ISO 8601 forms (with the qualifiers of
// ISO 8601-2), both ways.
//
// The forms, GEDCOM and ISO, where d is a date and the ISO date is
// YYYY, YYYY-MM or YYYY-MM-DD:
//   1901, MAR 1901, 12 MAR 1901   1901, 1901-03, 1901-03-12
//   ABT d, CAL d, EST d           d~          (approximate)
//   BEF d                         ../d        (open start)
//   AFT d                         d/..        (open end)
//   BET d1 AND d2                 d1/d2
//   FROM d1 TO d2                 d1/d2
//   FROM d                        d/          (unknown end)
//   TO d                          /d          (unknown start)
// FROM and TO alone take the unknown-end forms of ISO 8601-2 rather than
// the open ones, which already stand for AFT and BEF, so that both come
// back as they went.
//
// A GEDCOM date d is [@#DGREGORIAN@] [[day] month] year: the day 1 to 31
// (a leading zero allowed) and valid in its month and year (Gregorian
// leap years), the month a three-letter name (JAN to DEC), the year 1 to
// 9999 in at most four digits.  Words are separated by blanks; month names
// and keywords are taken in any case.  An ISO date is exact: four digits
// of year (0001 to 9999), two of month, two of day, valid as above.
// Blanks around either value are passed over.
//
// Anything else is not converted but copied as it stands, never in part:
// a date phrase, an interpreted date (INT), another calendar (@#DJULIAN@
// and the like), a dual year (1701/02), B.C., a day without a month, a
// date that does not exist (31 FEB 1901), a qualifier joined with a range.
//
// The round trip GEDCOM -> ISO -> GEDCOM gives the same text for every
// form above written canonically (words upper-case and one blank apart,
// day and year without leading zeros, no escape), except that FROM d1 TO
// d2 comes back as BET d1 AND d2, and CAL d and EST d as ABT d.  ISO ->
// GEDCOM -> ISO gives the same text for every ISO form above.
#pragma once

#include <cstddef>
#include <cstdint>

// What a date conversion did.
enum date_status : int16_t {
    DATE_AS_IS = 0,      // not a form above: the value was copied unchanged
    DATE_CONVERTED = 1,  // the other form was written
    DATE_NO_ROOM = -1,   // out was too small: it holds the empty text
};

// Room that always holds the result for a value of n bytes, NUL included.
constexpr size_t date_room(size_t n) { return n + 16; }

// GEDCOM date value[0, n) in ISO form into out (size bytes), ended by a
// NUL; its length goes to *len when len is given.  With size 0 nothing is
// written.  out may be value itself: the value is read in full first.
date_status date_to_iso(const char *value, size_t n, char *out, size_t size, size_t *len);

// ISO date value[0, n) in GEDCOM form into out, as date_to_iso.
date_status date_from_iso(const char *value, size_t n, char *out, size_t size, size_t *len);
