/*
 * field_to_ged.cpp: the field_to_ged handler: the parse of its function
 * line (kept for the lines that follow), the value it gives a copied
 * template line (a field, or fields joined), the NAME and DATE forms of
 * that value, and the cross-reference.  Also the handler form of
 * call_grammar_functions.
 */
#include <cstring>

#include "f2g_text.h"
#include "flat2ged.h"
#include "isodate.h"
#include "prog_where.h"

/* The kept parses and the parse of a text too long to serve as a key
 * (never looked up).  Main thread only: a worker replays with the parses
 * of its own copy of the walk plan. */
static F2G_PARSED parseCache[F2G_PARSE_CACHE];
static F2G_PARSED parseUncached;

static constexpr MONTH_TABLE months[F2G_MONTHS] = {
    {"JAN"}, {"FEB"}, {"MAR"}, {"APR"}, {"MAY"}, {"JUN"},
    {"JUL"}, {"AUG"}, {"SEP"}, {"OCT"}, {"NOV"}, {"DEC"}, {""}};

/* The character count of each month name (at most its array's size). */
struct F2G_MONTH_LENGTHS {
    size_t of[F2G_MONTHS];
};
static constexpr F2G_MONTH_LENGTHS make_month_lengths()
{
    F2G_MONTH_LENGTHS t{};
    for (int m = 0; m < F2G_MONTHS; m++)
        while (t.of[m] < sizeof months[m].mon && months[m].mon[t.of[m]] != 0)
            t.of[m]++;
    return t;
}
static constexpr F2G_MONTH_LENGTHS monthLengths = make_month_lengths();

enum { FG_TYPE, FG_FIELD, FG_XREF, FG_CONC, FG_NAME, FG_SEP, FG_DATE, FG_KEYS };
static const PARM_STRUCT field_to_ged_keys[FG_KEYS + 1] = {
    {"TYPE", ""}, {"FIELD", ""}, {"XREF", ""}, {"CONC", ""},
    {"NAME", ""}, {"SEP", ""}, {"DATE", ""}, {"", ""}};

/* Splits the first len characters of s (none of them a terminator) at
 * tokc into at most F2G_PARTS_MAX pieces, as successive findtok calls cut
 * a copy of them (spaces before a piece skipped, each tokc consumed, an
 * empty piece ends the split); returns their count.  The pieces stay in
 * s: nothing needs cutting. */
int split_parts(const char *s, size_t len, char tokc, F2G_PIECE parts[F2G_PARTS_MAX])
{
    int n = 0;
    size_t i = 0;
    while (n < F2G_PARTS_MAX) {
        while (i < len && s[i] == ' ')
            i++;
        size_t start = i;
        while (i < len && s[i] != tokc)
            i++;
        size_t count = i - start;
        if (i < len)
            i++;
        if (count == 0)
            break;
        parts[n++] = {s + start, count};
    }
    return n;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Whether the len characters at s are two digits, tokc, two digits,
 * tokc, four digits, tokc not a digit. */
static bool date_shape(const char *s, size_t len, char tokc)
{
    return len == 10 && !is_digit(tokc) && s[2] == tokc && s[5] == tokc && is_digit(s[0]) &&
           is_digit(s[1]) && is_digit(s[3]) && is_digit(s[4]) && is_digit(s[6]) &&
           is_digit(s[7]) && is_digit(s[8]) && is_digit(s[9]);
}

int split_date_parts(const char *s, size_t len, char tokc, F2G_PIECE parts[F2G_PARTS_MAX])
{
    /* Two digits, tokc, two digits, tokc, four digits: no blank to skip
     * and no tokc but the two, so the split gives these three pieces and
     * then meets the end. */
    if (date_shape(s, len, tokc)) {
        parts[0] = {s, 2};
        parts[1] = {s + 3, 2};
        parts[2] = {s + 6, 4};
        return 3;
    }
    return split_parts(s, len, tokc, parts);
}

/* A value text being built, at most F2G_VALUE_SIZE - 1 characters; what
 * does not fit is left out. */
struct F2G_TEXT {
    char text[F2G_VALUE_SIZE];
    size_t len;
};

static void text_add(F2G_TEXT *t, const char *p, size_t n)
{
    size_t room = F2G_VALUE_SIZE - 1 - t->len;
    if (n > room)
        n = room;
    copy_short(t->text + t->len, p, n);
    t->len += n;
}

static void text_add_char(F2G_TEXT *t, char c)
{
    if (t->len < F2G_VALUE_SIZE - 1)
        t->text[t->len++] = c;
}


/* CONC: the values of the listed fields joined by sep into parstrng;
 * returns the length of the result. */
static size_t join_fields(FLD_STRUCT *const *fields, int16_t count, const char *sep,
                          char parstrng[F2G_VALUE_SIZE])
{
    size_t len = 0, lastValueEnd = 0;
    int nonEmpty = 0;
    const size_t sepLen = strlen(sep);
    for (int16_t i = 0; i < count; i++) {
        FLD_STRUCT *f = fields[i];
        if (!f)
            continue;
        if (f->field_value[0])
            nonEmpty++;
        size_t n = f->value_len;
        if (n > F2G_VALUE_SIZE - 1 - len)
            n = F2G_VALUE_SIZE - 1 - len;
        copy_short(parstrng + len, f->field_value, n);
        len += n;
        lastValueEnd = len;
        n = sepLen;
        if (n > F2G_VALUE_SIZE - 1 - len)
            n = F2G_VALUE_SIZE - 1 - len;
        copy_short(parstrng + len, sep, n);
        len += n;
    }
    const size_t result = nonEmpty ? lastValueEnd : 0;
    parstrng[result] = 0;
    return result;
}

bool name_of_two_usual(const FLD_STRUCT *given, const FLD_STRUCT *surname,
                       char text[F2G_VALUE_SIZE], size_t *len)
{
    if (!f2gFastForms || given == nullptr || surname == nullptr)
        return false;
    const char *a = given->field_value, *b = surname->field_value;
    const size_t na = given->value_len, nb = surname->value_len;
    /* Both values there, the joined value and its name form short enough
     * that neither is cut, and no blank before the given names that the
     * value's leading blanks would drop. */
    if (na == 0 || nb == 0 || a[0] == 0 || b[0] == 0 || is_blank_char(a[0]) ||
        na + nb + 3 > F2G_VALUE_SIZE - 1)
        return false;
    /* The given names: words each after one blank, the last at the end,
     * with room for the surname among the pieces; the surname one word. */
    int blanks = 0;
    for (size_t i = 1; i < na; i++)
        if (a[i] == ' ') {
            if (a[i - 1] == ' ' || ++blanks > F2G_PARTS_MAX - 2)
                return false;
        }
    if (a[na - 1] == ' ')
        return false;
    for (size_t i = 0; i < nb; i++)
        if (b[i] == ' ')
            return false;
    /* The joined value splits into the given names' words and then the
     * surname, the last piece: the name form is the given names as they
     * are, a blank and the surname between slashes. */
    copy_short(text, a, na);
    text[na] = ' ';
    text[na + 1] = '/';
    copy_short(text + na + 2, b, nb);
    text[na + 2 + nb] = '/';
    text[na + 3 + nb] = 0;
    *len = na + nb + 3;
    return true;
}

/* NAME: given names, each followed by a blank, then the surname between
 * slashes; the surname is the last piece, or the first with R or r.
 * value is the node's value, of length characters (none of them a
 * terminator); at most F2G_VALUE_SIZE - 1 of them count.  The result is
 * terminated. */
static void name_text(const char *value, size_t length, bool surnameFirst, char tokc,
                      F2G_TEXT *out)
{
    F2G_PIECE parts[F2G_PARTS_MAX];
    int n = split_parts(value, length < F2G_VALUE_SIZE - 1 ? length : F2G_VALUE_SIZE - 1, tokc,
                        parts);
    out->len = 0; /* no piece at all: the value becomes empty */
    if (n > 0 && length + 2 <= F2G_VALUE_SIZE - 1) {
        /* The pieces lie apart in value with a tokc after every piece but
         * the last, so the result (the pieces, n - 1 blanks, two slashes)
         * has at most length + 2 characters: it fits, nothing is cut, and
         * the general form below would give the same characters. */
        char *o = out->text;
        const int surname = surnameFirst ? 0 : n - 1;
        for (int i = surnameFirst ? 1 : 0; i < (surnameFirst ? n : n - 1); i++) {
            copy_short(o, parts[i].p, parts[i].n);
            o += parts[i].n;
            *o++ = ' ';
        }
        *o++ = '/';
        copy_short(o, parts[surname].p, parts[surname].n);
        o += parts[surname].n;
        *o++ = '/';
        out->len = static_cast<size_t>(o - out->text);
    } else if (n > 0) {
        /* The general form, each addition cut to what still fits. */
        int surname = surnameFirst ? 0 : n - 1;
        for (int i = surnameFirst ? 1 : 0; i < (surnameFirst ? n : n - 1); i++) {
            text_add(out, parts[i].p, parts[i].n);
            text_add_char(out, ' ');
        }
        text_add_char(out, '/');
        text_add(out, parts[surname].p, parts[surname].n);
        text_add_char(out, '/');
    }
    out->text[out->len] = 0;
}

/* The positions of day, month and year among a DATE value's pieces that
 * the code names (1 to 3 each, all three different). */
struct F2G_DATE_ORDER {
    int day, month, year;
};
static F2G_DATE_ORDER date_order(int16_t code)
{
    switch (code) {
    case 213: return {2, 1, 3};
    case 321: return {3, 2, 1};
    case 231: return {2, 3, 1};
    case 312: return {3, 1, 2};
    case 132: return {1, 3, 2};
    default: return {1, 2, 3};
    }
}

/* The value of the digits at s: 2 or 4 of them. */
static int16_t digits_value(const char *s, size_t n)
{
    int v = (s[0] - '0') * 10 + (s[1] - '0');
    if (n == 4)
        v = v * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    return static_cast<int16_t>(v);
}

bool f2gFastForms = true;

bool date_text_usual(const char *value, size_t length, int16_t code, char tokc, char *out,
                     size_t *outLen)
{
    F2G_PIECE parts[F2G_PARTS_MAX];
    if (!f2gFastForms || !date_shape(value, length, tokc))
        return false;
    /* The pieces are those split_date_parts gives the shape, each of
     * digits alone, which decimal_piece reads as their plain value; the
     * result has at most 4 + 1 + 3 + 1 + 4 characters, so nothing of it is
     * cut as in date_text. */
    parts[0] = {value, 2};
    parts[1] = {value + 3, 2};
    parts[2] = {value + 6, 4};
    const F2G_DATE_ORDER at = date_order(code);
    const F2G_PIECE &day = parts[at.day - 1], &month = parts[at.month - 1],
                    &year = parts[at.year - 1];
    char *o = out;
    copy_short(o, day.p, day.n);
    o += day.n;
    *o++ = ' ';
    const int16_t m = digits_value(month.p, month.n);
    if (m >= 1 && m <= F2G_MONTHS) {
        memcpy(o, months[m - 1].mon, sizeof months[m - 1].mon);
        o += monthLengths.of[m - 1];
        *o++ = ' ';
    }
    copy_short(o, year.p, year.n);
    o += year.n;
    *o = 0;
    *outLen = static_cast<size_t>(o - out);
    return true;
}

/* DATE: day, month name and year from the pieces at the positions that
 * the code names; value as for name_text. */
static void date_text(const char *value, size_t length, int16_t code, char tokc, F2G_TEXT *out)
{
    if (date_text_usual(value, length, code, tokc, out->text, &out->len))
        return;
    F2G_PIECE parts[F2G_PARTS_MAX];
    int n = split_date_parts(value, length < F2G_VALUE_SIZE - 1 ? length : F2G_VALUE_SIZE - 1,
                             tokc, parts);

    const F2G_DATE_ORDER at = date_order(code);
    const int day = at.day, month = at.month, year = at.year;

    out->len = 0;
    if (day <= n) {
        text_add(out, parts[day - 1].p, parts[day - 1].n);
        text_add_char(out, ' ');
    }
    if (month <= n) {
        int16_t m = decimal_piece(parts[month - 1].p, parts[month - 1].n);
        if (m >= 1 && m <= F2G_MONTHS) {
            text_add(out, months[m - 1].mon, monthLengths.of[m - 1]);
            text_add_char(out, ' ');
        }
    }
    if (year <= n)
        text_add(out, parts[year - 1].p, parts[year - 1].n);
    out->text[out->len] = 0;
}

size_t date_form(const char *value, size_t len, int16_t code, char tokc,
                 char out[F2G_VALUE_SIZE])
{
    F2G_TEXT date;
    date_text(value, len, code, tokc, &date);
    memcpy(out, date.text, date.len + 1);
    return date.len;
}

/* A field numbered 1 to F2G_FIELD_REF_MAX of the type, or none. */
static FLD_STRUCT *referenced_field(int16_t kind, int16_t n)
{
    return (n >= 1 && n <= F2G_FIELD_REF_MAX) ? find_field_struct(kind, n) : nullptr;
}


/* The parse of the function line text at line: from the cache, or made
 * now.  The parameters are the text from its first blank, at most
 * F2G_PARMS_SIZE - 1 characters of it. */
F2G_PARSED *parse_field_to_ged(const unsigned char *line)
{
    const char *text = line ? ged_s(line) : "";
    uintptr_t slot = (reinterpret_cast<uintptr_t>(line) / sizeof(void *)) % F2G_PARSE_CACHE;
    F2G_PARSED *p = &parseCache[slot];
    if (p->used && strcmp(p->key, text) == 0)
        return p;

    size_t textLen = strnlen(text, F2G_PARSE_KEY_SIZE);
    if (textLen < F2G_PARSE_KEY_SIZE) {
        memcpy(p->key, text, textLen + 1);
        p->used = true;
    } else {
        p = &parseUncached;
    }
    char work[F2G_PARMS_SIZE];
    copy_bounded(work, sizeof work, ged_s(past_word(ged_u(text))));
    PARM_STRUCT parms[FG_KEYS + 1];
    memcpy(parms, field_to_ged_keys, sizeof parms);
    find_parms(work, parms, FG_KEYS);

    p->kind = type_index(parms[FG_TYPE].pvalu);
    p->hasField = parms[FG_FIELD].pvalu[0] != 0;
    p->hasXref = parms[FG_XREF].pvalu[0] != 0;
    p->hasConc = parms[FG_CONC].pvalu[0] != 0;
    p->hasName = parms[FG_NAME].pvalu[0] != 0;
    p->hasDate = parms[FG_DATE].pvalu[0] != 0;
    p->plainField = p->hasField && !p->hasXref && !p->hasConc && !p->hasName && !p->hasDate;
    p->field = decimal_value(parms[FG_FIELD].pvalu);
    p->xref = decimal_value(parms[FG_XREF].pvalu);
    p->concCount = 0;
    for (char *tok = findtok(parms[FG_CONC].pvalu, ','); tok && p->concCount < F2G_CONC_MAX;
         tok = findtok(nullptr, ','))
        p->conc[p->concCount++] = decimal_value(tok);
    p->surnameFirst = parms[FG_NAME].pvalu[0] == 'R' || parms[FG_NAME].pvalu[0] == 'r';
    p->dateCode = decimal_value(parms[FG_DATE].pvalu);
    p->dateIso = names_word(parms[FG_DATE].pvalu, "ISO");
    p->dateOfField = p->hasField && !p->hasConc && !p->hasName && p->hasDate && !p->dateIso;
    p->nameOfTwo = p->hasConc && p->concCount == 2 && p->hasName && !p->hasDate &&
                   !p->surnameFirst && strcmp(parms[FG_SEP].pvalu, " ") == 0;
    p->resolved = false;
    copy_bounded(p->sep_char, sizeof p->sep_char, parms[FG_SEP].pvalu);
    return p;
}

static void resolve_fields_again(F2G_PARSED *p);

/* Finds the fields that the parse names, unless they were found in the
 * type's present field list before. */
[[gnu::always_inline]] static inline void resolve_fields(F2G_PARSED *p)
{
    if (p->resolved && p->listHead == f2g->record[p->kind].field_list)
        return;
    resolve_fields_again(p);
}

/* resolve_fields when the fields must be found. */
static void resolve_fields_again(F2G_PARSED *p)
{
    FLD_STRUCT *head = f2g->record[p->kind].field_list;
    p->fieldRef = referenced_field(p->kind, p->field);
    p->xrefRef = referenced_field(p->kind, p->xref);
    for (int16_t i = 0; i < p->concCount; i++)
        p->concRef[i] = find_field_struct(p->kind, p->conc[i]);
    p->listHead = head;
    p->resolved = true;
}


void forget_parses(void)
{
    memset(parseCache, 0, sizeof parseCache);
    memset(&parseUncached, 0, sizeof parseUncached);
}

/* The longest cross-reference, between its "@", that the GEDCOM reader
 * takes: the one place flat2ged asks for it. */
static size_t xref_limit(void)
{
    return static_cast<size_t>(ged_xref_limit());
}

/* Whether the n characters at p may stand between the "@" of a
 * cross-reference as the reader reads it: one to xref_limit() of them,
 * each within 32 to 127 and none an "@"; with noBlank, none a blank
 * either. */
static bool xref_text_fits(const char *p, size_t n, bool noBlank)
{
    if (n == 0 || n > xref_limit())
        return false;
    const unsigned char low = noBlank ? 33 : 32;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < low || c > 127 || c == '@')
            return false;
    }
    return true;
}

/* The text of the cross-reference that field f gives a line (with
 * noBlank, one that holds no blank): its value
 * (up to its first line end with oneLine: a CSV cell may hold line ends)
 * as it is when it begins with "@" (then it must end with one), else
 * enclosed in at-signs (*enclose).  False when it cannot be one whole:
 * it is never cut to fit, so that two identifiers never become one. */
static bool xref_of_field(const FLD_STRUCT *f, bool oneLine, size_t *n, bool *enclose,
                          bool noBlank = false)
{
    const char *value = f->field_value;
    *n = oneLine ? strcspn(value, "\r\n") : f->value_len;
    const bool enclosed = *n >= 2 && value[0] == '@' && value[*n - 1] == '@';
    const bool fits = value[0] == '@' ? enclosed && xref_text_fits(value + 1, *n - 2, noBlank)
                                      : xref_text_fits(value, *n, noBlank);
    *enclose = value[0] != '@';
    return fits && *n + 3 <= F2G_XREF_SIZE;
}

/* The line's cross-reference from field f (xref_of_field).  One that
 * cannot be one whole is reported (PROG_BAD_XREF, which ends the run
 * before this record is written). */
static void set_xref_from(NODE *gedTree, const FLD_STRUCT *f, bool oneLine)
{
    char xrefld[F2G_XREF_SIZE];
    const char *value = f->field_value;
    size_t n;
    bool enclose;
    if (!xref_of_field(f, oneLine, &n, &enclose)) {
        prog_note_xref_value(value, n, xref_limit());
        ged_error(PROG_BAD_XREF, gedTree);
        return;
    }
    size_t len = 0;
    if (enclose)
        xrefld[len++] = '@';
    copy_short(xrefld + len, value, n);
    len += n;
    if (enclose)
        xrefld[len++] = '@';
    xrefld[len] = 0;
    ged_set_xref(gedTree, ged_u(xrefld));
}

/* value without its leading blanks, as ged_get_value gives it back
 * once it is set. */
static const char *skip_blanks(const char *value)
{
    while (is_blank_char(*value))
        value++;
    return value;
}

/* Whether the node's line is its tag (and cross-reference) alone, with
 * no delimiter after it.  Setting a value on such a line gives the same
 * line as setting any other value first. */
static bool is_bare(NODE *node)
{
    /* A line with its tag at its start (the usual template line) is bare
     * when it holds no blank: its tag runs to the terminator. */
    const unsigned char *p = node->line;
    if (p != nullptr && *p != '@' && !is_blank_char(*p)) {
        while (*p != 0 && !is_blank_char(*p))
            p++;
        return *p == 0 && p > node->line;
    }
    const unsigned char *raw = ged_get_value_raw(node);
    return raw != nullptr && *raw == 0 && raw > node->line && !is_blank_char(raw[-1]);
}

/* The NAME and then the DATE form of the len characters at value (the
 * line's value as ged_get_value gives it back once set), each step on
 * what the one before leaves; held in *name or *date, whose length is
 * the result's. */
static const F2G_TEXT *reformat_value(const F2G_PARSED *p, const char *value, size_t len,
                                      F2G_TEXT *name, F2G_TEXT *date)
{
    if (p->hasName) {
        name_text(value, len, p->surnameFirst, p->sep_char[0], name);
        if (!p->hasDate)
            return name;
        /* The DATE step reads the name back as the line's value. */
        value = skip_blanks(name->text);
        len = name->len - static_cast<size_t>(value - name->text);
    }
    date_text(value, len, p->dateCode, p->sep_char[0], date);
    return date;
}

static int16_t fill_line_reformatted(NODE *gedTree, F2G_PARSED *p);

int16_t fill_line(NODE *gedTree, F2G_PARSED *p)
{
    if (!p->hasField && !p->hasXref && !p->hasConc)
        return 15;
    resolve_fields(p);
    /* FIELD alone, the usual line: the field's value is set and nothing
     * else happens, as the full path below does for it. */
    if (!p->hasConc && !p->hasName && !p->hasDate && !p->hasXref) {
        if (p->fieldRef)
            ged_set_value_len(gedTree, ged_u(p->fieldRef->field_value), p->fieldRef->value_len);
        return 1;
    }
    return fill_line_reformatted(gedTree, p);
}

/* fill_line for a line with CONC, NAME, DATE or XREF, its fields found. */
[[gnu::noinline]] static int16_t fill_line_reformatted(NODE *gedTree, F2G_PARSED *p)
{

    /* The value that CONC or FIELD gives, of valueLen characters; none
     * when neither does.  A field's value_len is the count of its value's
     * characters, as its cutting promises. */
    char parstrng[F2G_VALUE_SIZE];
    const char *value = nullptr;
    size_t valueLen = 0;
    if (p->hasConc) {
        valueLen = join_fields(p->concRef, p->concCount, p->sep_char, parstrng);
        value = parstrng;
    } else if (p->hasField && p->fieldRef) {
        value = p->fieldRef->field_value;
        valueLen = p->fieldRef->value_len;
    }
    F2G_TEXT name, date;
    const F2G_TEXT *result;
    const char *shown = value ? skip_blanks(value) : nullptr;
    if ((p->hasName || p->hasDate) && !p->dateIso && shown && *shown && is_bare(gedTree) &&
        (result = reformat_value(p, shown, valueLen - static_cast<size_t>(shown - value), &name,
                                 &date))
                ->len > 0) {
        /* On a bare line only the last of the values set counts. */
        ged_set_value_len(gedTree, ged_u(result->text), result->len);
    } else {
        if (value)
            ged_set_value_len(gedTree, ged_u(value), valueLen);
        /* NAME and then DATE, each on the value the line has then. */
        const unsigned char *current;
        if (p->hasName && (current = ged_get_value(gedTree)) != nullptr) {
            name_text(ged_s(current), strlen(ged_s(current)), p->surnameFirst, p->sep_char[0],
                      &name);
            ged_set_value_len(gedTree, ged_u(name.text), name.len);
        }
        if (p->hasDate && p->dateIso && (current = ged_get_value(gedTree)) != nullptr) {
            /* Only an ISO 8601 form is rewritten; anything else stays. */
            if (date_from_iso(ged_s(current), strlen(ged_s(current)), date.text,
                              sizeof date.text, nullptr) == DATE_CONVERTED)
                ged_set_value(gedTree, ged_u(date.text));
        } else if (p->hasDate && (current = ged_get_value(gedTree)) != nullptr) {
            date_text(ged_s(current), strlen(ged_s(current)), p->dateCode, p->sep_char[0],
                      &date);
            ged_set_value_len(gedTree, ged_u(date.text), date.len);
        }
    }
    if (p->hasXref && p->xrefRef)
        set_xref_from(gedTree, p->xrefRef, f2g->record[p->kind].csv);
    return 1;
}

int16_t field_to_ged(NODE *gedTree, unsigned char *line)
{
    return fill_line(gedTree, parse_field_to_ged(line));
}

/* As the definition walk does for every line.  A line tagged
 * call_grammar_functions itself names this adapter again and does
 * nothing. */
int16_t call_grammar_handler(NODE *node, unsigned char *parms)
{
    (void)parms;
    if (!node || ged_match(ged_get_tag(node), ged_u("call_grammar_functions")) == 0)
        return 99;
    return call_grammar_functions(0, node, nullptr, nullptr);
}

/* Whether fill_text's value may be the one the line ends with: any value
 * but one of blanks only, which the NAME and DATE steps of the full path
 * would read back as empty and cut to a line that ends in its blank. */
static bool value_not_only_blanks(const char *value, size_t len, const char *shown)
{
    return value == nullptr || len == 0 || *shown != 0;
}

static bool fill_text_reformatted(F2G_PARSED *p, F2G_FILLED *out, char text[F2G_VALUE_SIZE]);
static bool fill_xref(const F2G_PARSED *p, F2G_FILLED *out);

bool fill_text(F2G_PARSED *p, F2G_FILLED *out, char text[F2G_VALUE_SIZE])
{
    if (p->plainField) {
        resolve_fields(p);
        (void)fill_text_plain(p, out); /* serves: the field is found now */
        return true;
    }
    out->value = nullptr;
    out->valueLen = 0;
    out->xref = nullptr;
    out->xrefLen = 0;
    out->xrefEnclose = false;
    if (!p->hasField && !p->hasXref && !p->hasConc)
        return true;
    resolve_fields(p);
    return fill_text_reformatted(p, out, text);
}

/* fill_text for a line with CONC, NAME, DATE or XREF, its fields found. */
[[gnu::noinline]] static bool fill_text_reformatted(F2G_PARSED *p, F2G_FILLED *out,
                                                    char text[F2G_VALUE_SIZE])
{
    /* The usual names and dates, formed straight into text: what the
     * general steps below give them (see name_of_two_usual and
     * date_text_usual).  A DATE value of the usual shape begins with a
     * digit, so no leading blank is dropped, and its form is never
     * empty. */
    size_t formLen;
    if ((p->nameOfTwo && name_of_two_usual(p->concRef[0], p->concRef[1], text, &formLen)) ||
        (p->dateOfField && p->fieldRef != nullptr &&
         date_text_usual(p->fieldRef->field_value, p->fieldRef->value_len, p->dateCode,
                         p->sep_char[0], text, &formLen))) {
        out->value = text;
        out->valueLen = formLen;
        return fill_xref(p, out);
    }

    /* The value set first, as fill_line_reformatted finds it. */
    const char *value = nullptr;
    size_t valueLen = 0;
    if (p->hasConc) {
        valueLen = join_fields(p->concRef, p->concCount, p->sep_char, text);
        value = text;
    } else if (p->hasField && p->fieldRef) {
        value = p->fieldRef->field_value;
        valueLen = p->fieldRef->value_len;
    }
    const char *shown = value ? skip_blanks(value) : nullptr;
    F2G_TEXT name, date;
    if ((p->hasName || p->hasDate) && !p->dateIso && shown && *shown) {
        /* The line is bare: only the reformatted value counts, unless it
         * is empty. */
        const F2G_TEXT *result =
            reformat_value(p, shown, valueLen - static_cast<size_t>(shown - value), &name, &date);
        if (result->len == 0)
            return false;
        copy_short(text, result->text, result->len);
        value = text;
        valueLen = result->len;
    } else if (p->hasName || p->hasDate) {
        /* No value, or an empty one: NAME and DATE read the line's value
         * back as the empty text and leave the line bare, unless an ISO
         * form of nothing were converted.  A value of blanks only, and
         * NAME with DATE=ISO on a value, take the full path. */
        if (!value_not_only_blanks(value, valueLen, shown))
            return false;
        if (valueLen > 0 && p->hasName)
            return false;
        if (p->hasDate && p->dateIso) {
            const char *current = valueLen > 0 ? shown : "";
            const size_t currentLen =
                valueLen > 0 ? valueLen - static_cast<size_t>(shown - value) : 0;
            if (date_from_iso(current, currentLen, date.text, sizeof date.text, nullptr) ==
                DATE_CONVERTED) {
                /* The converted form replaces the whole value; an empty
                 * one would leave the line's blank behind. */
                if (valueLen == 0 || date.text[0] == 0)
                    return false;
                valueLen = strlen(date.text);
                copy_short(text, date.text, valueLen);
                value = text;
            }
        }
    }
    if (value != nullptr && valueLen > 0) {
        out->value = value;
        out->valueLen = valueLen;
    }
    return fill_xref(p, out);
}

/* fill_text's cross-reference of the line, into out. */
static bool fill_xref(const F2G_PARSED *p, F2G_FILLED *out)
{
    if (p->hasXref && p->xrefRef) {
        size_t n;
        bool enclose;
        /* Not one whole: reported by the full path.  A blank inside
         * would end the cross-reference where the line's fields are found
         * again. */
        if (!xref_of_field(p->xrefRef, f2g->record[p->kind].csv, &n, &enclose, true))
            return false;
        out->xref = p->xrefRef->field_value;
        out->xrefLen = n;
        out->xrefEnclose = enclose;
    }
    return true;
}
