/*
 * Converts a date value between its GEDCOM and ISO spellings by way of one neutral structure. Each
 * public function parses the value into a parsed, which holds the form and one or two dates, and
 * writes that in the other spelling into a local text. Then put copies the new text, or the
 * untouched input when parsing failed, to the caller's buffer. A parser takes the whole value or
 * refuses it, so no half-converted result comes out. Nothing is kept between calls.
 */
#include "isodate.h"

#include <cstring>

#include "prog_text.h"

namespace {

// One date of either form: year 1 to 9999, month 0 (none) or 1 to 12,
// day 0 (none) or valid in its month; a day implies a month.
struct ymd {
    int16_t year;
    int16_t month;
    int16_t day;
};

// The forms that a whole value may take (see isodate.h).
enum date_form : int16_t { PLAIN, ABOUT, BEFORE, AFTER, BETWEEN, FROM_TO, FROM_ONLY, TO_ONLY };

struct parsed {
    date_form form;
    ymd first;
    ymd second; // BETWEEN and FROM_TO only
};

// Each name has room for its NUL, which is_word and add rely on. The month number is the index
// plus one.
const char MONTHS[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The blanks of this system: characters 9 to 13 and 32.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The month must be 1 to 12, since it indexes the table. February gets 29 days in 1904 and 2000
// but 28 in 1900, as a century year must divide by 400.
int16_t days_in_month(int16_t year, int16_t month)
{
    static const int16_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        return 29;
    return days[month - 1];
}

bool valid(const ymd &d)
{
    if (d.year < 1 || d.year > 9999 || d.month < 0 || d.month > 12)
        return false;
    // Day 0 means that none was given, so the parsers must refuse a written day of 0 before they
    // come here.
    if (d.day == 0)
        return true;
    // Month 0 is ruled out first; days_in_month would otherwise read days[-1].
    return d.month != 0 && d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

// The decimal value of s[0, n): 1 to max_digits digits and nothing else,
// else -1.
int16_t number(const char *s, size_t n, size_t max_digits)
{
    if (n == 0 || n > max_digits)
        return -1;
    int16_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (!is_digit(s[i]))
            return -1;
        // The callers allow at most 4 digits, so the value stays within 9999 and fits int16_t.
        v = static_cast<int16_t>(v * 10 + (s[i] - '0'));
    }
    return v;
}

// ------------------------------------------------------------ GEDCOM side

struct word {
    // Points into the value being parsed and has no NUL of its own, so n must bound each read.
    const char *s;
    size_t n;
};

// A GEDCOM date value has at most BET, a date, AND, a date: with the
// escape before each date, ten words.  A value of more is not a date.
constexpr size_t MAX_WORDS = 10;

// The argument upper must be in capitals, because only the word's characters pass through
// upper_ascii. Lengths are compared first, so JANUARY is not taken for JAN.
bool is_word(const word &w, const char *upper)
{
    size_t n = strlen(upper);
    if (w.n != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (upper_ascii(w.s[i]) != upper[i])
            return false;
    return true;
}

int16_t month_named(const word &w)
{
    for (int16_t m = 0; m < 12; m++)
        if (is_word(w, MONTHS[m]))
            return static_cast<int16_t>(m + 1);
    return 0;
}

// words[0, n) as one GEDCOM date.
bool ged_date(const word *words, size_t n, ymd *d)
{
    // The escape is optional and dropped here. The rest is read from its end: in 12 MAR 1901 the
    // year is words[2], the month words[1] and the day words[0].
    if (n > 0 && is_word(words[0], "@#DGREGORIAN@")) {
        words++;
        n--;
    }
    if (n < 1 || n > 3)
        return false;
    d->year = number(words[n - 1].s, words[n - 1].n, 4);
    d->month = n >= 2 ? month_named(words[n - 2]) : 0;
    d->day = n == 3 ? number(words[0].s, words[0].n, 2) : 0;
    // A 0 here means that the word matched no month name, not that the month was left out. Without
    // this test "FOO 1901" would pass as the plain year 1901.
    if (n >= 2 && d->month == 0)
        return false;
    // Catches a written 0 as well as the -1 from number; valid would take 0 for no day.
    if (n == 3 && d->day < 1)
        return false;
    return valid(*d);
}

// The index of the first of words[from, n) that is keyword, or n.
size_t find_word(const word *words, size_t from, size_t n, const char *keyword)
{
    for (size_t i = from; i < n; i++)
        if (is_word(words[i], keyword))
            return i;
    return n;
}

bool parse_ged(const char *s, size_t n, parsed *p)
{
    word words[MAX_WORDS];
    size_t count = 0;
    for (size_t i = 0; i < n;) {
        if (is_blank_char(s[i])) {
            i++;
            continue;
        }
        // Tested before the store, so an eleventh word ends the parse instead of running past the
        // array.
        if (count == MAX_WORDS)
            return false;
        size_t start = i;
        while (i < n && !is_blank_char(s[i]))
            i++;
        words[count++] = word{s + start, i - start};
    }
    if (count == 0)
        return false;
    const word &head = words[0];
    // The three qualifiers share one form, so which of them was written is not kept.
    if (is_word(head, "ABT") || is_word(head, "CAL") || is_word(head, "EST")) {
        p->form = ABOUT;
        return ged_date(words + 1, count - 1, &p->first);
    }
    if (is_word(head, "BEF")) {
        p->form = BEFORE;
        return ged_date(words + 1, count - 1, &p->first);
    }
    if (is_word(head, "AFT")) {
        p->form = AFTER;
        return ged_date(words + 1, count - 1, &p->first);
    }
    if (is_word(head, "TO")) {
        p->form = TO_ONLY;
        return ged_date(words + 1, count - 1, &p->first);
    }
    if (is_word(head, "BET") || is_word(head, "FROM")) {
        bool between = is_word(head, "BET");
        // In FROM 1901 TO 1905 joint is 2 and count 4: the first date has joint - 1 = 1 word, the
        // second count - joint - 1 = 1. A missing date on either side leaves ged_date with no
        // words, which it refuses.
        size_t joint = find_word(words, 1, count, between ? "AND" : "TO");
        if (joint == count) {
            // BET is nothing without its AND, whereas FROM without TO is a form of its own.
            if (between)
                return false;
            p->form = FROM_ONLY;
            return ged_date(words + 1, count - 1, &p->first);
        }
        p->form = between ? BETWEEN : FROM_TO;
        return ged_date(words + 1, joint - 1, &p->first) &&
               ged_date(words + joint + 1, count - joint - 1, &p->second);
    }
    p->form = PLAIN;
    return ged_date(words, count, &p->first);
}

// --------------------------------------------------------------- ISO side

bool iso_date(const char *s, size_t n, ymd *d)
{
    // The length alone tells which parts are present, and it guarantees that the fixed positions
    // read below exist.
    if (n != 4 && n != 7 && n != 10)
        return false;
    d->year = number(s, 4, 4);
    d->month = 0;
    d->day = 0;
    if (n >= 7) {
        if (s[4] != '-')
            return false;
        d->month = number(s + 5, 2, 2);
        // A written 00 must fail here, since valid would take it for no month.
        if (d->month < 1)
            return false;
    }
    if (n == 10) {
        if (s[7] != '-')
            return false;
        d->day = number(s + 8, 2, 2);
        if (d->day < 1)
            return false;
    }
    return valid(*d);
}

bool parse_iso(const char *s, size_t n, parsed *p)
{
    // A range with a tilde, such as 1901/1902~, enters here too and is refused, because the nine
    // characters left are not a date length.
    if (n >= 1 && s[n - 1] == '~') {
        p->form = ABOUT;
        return iso_date(s, n - 1, &p->first);
    }
    // This form and the next contain a slash themselves, so both must be tested before the search
    // for a plain one; otherwise ../1901 would be split as a range and refused.
    if (n >= 3 && memcmp(s, "../", 3) == 0) {
        p->form = BEFORE;
        return iso_date(s + 3, n - 3, &p->first);
    }
    if (n >= 3 && memcmp(s + n - 3, "/..", 3) == 0) {
        p->form = AFTER;
        return iso_date(s, n - 3, &p->first);
    }
    const char *slash = static_cast<const char *>(memchr(s, '/', n));
    if (!slash) {
        p->form = PLAIN;
        return iso_date(s, n, &p->first);
    }
    size_t left = static_cast<size_t>(slash - s), right = n - left - 1;
    if (left == 0) {
        p->form = TO_ONLY;
        return iso_date(slash + 1, right, &p->first);
    }
    if (right == 0) {
        p->form = FROM_ONLY;
        return iso_date(s, left, &p->first);
    }
    // A second slash would fall into the right part, where iso_date refuses it.
    p->form = BETWEEN;
    return iso_date(s, left, &p->first) && iso_date(slash + 1, right, &p->second);
}

// ---------------------------------------------------------------- writing

// A short text being built; every form fits in far less than its room.
struct text {
    // No NUL is stored while building; n alone gives the length. The longest result, such as BET
    // 12 MAR 1901 AND 12 MAR 1902, has 31 characters.
    char s[64];
    size_t n = 0;
};

void add(text *t, const char *s)
{
    for (; *s && t->n < sizeof t->s - 1; s++)
        t->s[t->n++] = *s;
}

// v as decimal digits, at least width of them.
void add_number(text *t, int16_t v, int width)
{
    char digits[8];
    int k = 0;
    // Digits are collected lowest first and written out backwards: 33 with width 4 gives 3, 3, 0,
    // 0 and so "0033". The loop runs at least once, so 0 gives "0".
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v = static_cast<int16_t>(v / 10);
    } while (v > 0 && k < 8);
    while (k < width && k < 8)
        digits[k++] = '0';
    while (k > 0 && t->n < sizeof t->s - 1)
        t->s[t->n++] = digits[--k];
}

void add_iso(text *t, const ymd &d)
{
    add_number(t, d.year, 4);
    if (d.month) {
        add(t, "-");
        add_number(t, d.month, 2);
    }
    if (d.day) {
        add(t, "-");
        add_number(t, d.day, 2);
    }
}

// Width 1 drops the leading zeros of ISO, so 0033-03-05 becomes 5 MAR 33.
void add_ged(text *t, const ymd &d)
{
    if (d.day) {
        add_number(t, d.day, 1);
        add(t, " ");
    }
    if (d.month) {
        add(t, MONTHS[d.month - 1]);
        add(t, " ");
    }
    add_number(t, d.year, 1);
}

void write_iso(text *t, const parsed &p)
{
    switch (p.form) {
    case PLAIN:
        add_iso(t, p.first);
        break;
    case ABOUT:
        add_iso(t, p.first);
        add(t, "~");
        break;
    case BEFORE:
        add(t, "../");
        add_iso(t, p.first);
        break;
    case AFTER:
        add_iso(t, p.first);
        add(t, "/..");
        break;
    case BETWEEN:
    case FROM_TO:
        add_iso(t, p.first);
        add(t, "/");
        add_iso(t, p.second);
        break;
    case FROM_ONLY:
        add_iso(t, p.first);
        add(t, "/");
        break;
    case TO_ONLY:
        add(t, "/");
        add_iso(t, p.first);
        break;
    }
}

void write_ged(text *t, const parsed &p)
{
    switch (p.form) {
    case PLAIN:
        break;
    case ABOUT:
        add(t, "ABT ");
        break;
    case BEFORE:
        add(t, "BEF ");
        break;
    case AFTER:
        add(t, "AFT ");
        break;
    case BETWEEN:
    case FROM_TO:
        add(t, "BET ");
        add_ged(t, p.first);
        add(t, " AND ");
        add_ged(t, p.second);
        // Both dates are already written; a break would append the first one again.
        return;
    case FROM_ONLY:
        add(t, "FROM ");
        break;
    case TO_ONLY:
        add(t, "TO ");
        break;
    }
    add_ged(t, p.first);
}

date_status put(const char *s, size_t n, char *out, size_t size, size_t *len, date_status done)
{
    // Set before the size checks, so the length is 0 on both ways out that report no room.
    if (len)
        *len = 0;
    if (size == 0)
        return DATE_NO_ROOM;
    // The NUL needs a byte too, so a text of exactly size bytes does not fit.
    if (n >= size) {
        out[0] = 0;
        return DATE_NO_ROOM;
    }
    // An unchanged value may already lie in out, so the copy must allow overlap. With n 0 the
    // source may be null and is not touched.
    if (n)
        memmove(out, s, n);
    out[n] = 0;
    if (len)
        *len = n;
    return done;
}

// value without the blanks around it, in *n.
const char *trimmed(const char *value, size_t *n)
{
    // The length is tested before each read, so an all-blank value shrinks to 0 without a read
    // outside it.
    while (*n > 0 && is_blank_char(value[0])) {
        value++;
        (*n)--;
    }
    while (*n > 0 && is_blank_char(value[*n - 1]))
        (*n)--;
    return value;
}

} // namespace

date_status date_to_iso(const char *value, size_t n, char *out, size_t size, size_t *len)
{
    parsed p;
    // No trimming is needed, as parse_ged skips blanks between and around words. A null value
    // comes out as the empty text with DATE_AS_IS.
    if (!value || !parse_ged(value, n, &p))
        return put(value, value ? n : 0, out, size, len, DATE_AS_IS);
    text t;
    write_iso(&t, p);
    return put(t.s, t.n, out, size, len, DATE_CONVERTED);
}

date_status date_from_iso(const char *value, size_t n, char *out, size_t size, size_t *len)
{
    parsed p;
    // The trimmed length serves the parse only; on failure all n bytes are copied back, blanks
    // included.
    size_t core = n;
    const char *s = value ? trimmed(value, &core) : nullptr;
    if (!s || !parse_iso(s, core, &p))
        return put(value, value ? n : 0, out, size, len, DATE_AS_IS);
    // Built apart from out, which may be the buffer that holds value.
    text t;
    write_ged(&t, p);
    return put(t.s, t.n, out, size, len, DATE_CONVERTED);
}
