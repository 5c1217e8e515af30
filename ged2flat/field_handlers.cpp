/*
 * field_handlers.cpp: the handlers that fill ged2flat's field values
 * from GEDCOM lines (put_field, put_xref, put_multi_field with
 * reset_multi_fld_grp, order_field) and the splitting, date and
 * reordering routines of order_field.
 */
#include <cstring>

#include "g2f_handlers.h"
#include "g2f_params.h"
#include "g2f_values.h"
#include "isodate.h"

namespace {

/* Room for the ISO form of a field's text: what date_to_iso may write
 * for G2F_FIELD_TEXT_MAX characters (G2F_VALUE_BYTES bytes). */
constexpr size_t ISO_ROOM = date_room(G2F_VALUE_BYTES);

/* The n characters at value (at most G2F_VALUE_BYTES bytes) in ISO 8601
 * form into out (ISO_ROOM bytes) when they are a GEDCOM date the
 * conversion covers, else as they stand; returns the length written,
 * within what value_cap keeps. */
size_t iso_text(const char *value, size_t n, char *out)
{
    size_t len = 0;
    if (date_to_iso(value, n, out, ISO_ROOM, &len) == DATE_NO_ROOM) {
        copy_small(out, value, n);
        out[n] = '\0';
        len = n;
    }
    return value_cap(out, len);
}

/* The characters of a CONC join taken from the field's current text of
 * len characters: all but the last, which is the delimiter of a
 * variable-length value or a fixed-length field's last position; all of
 * a variable-length value of a CSV type, which has no delimiter. */
size_t conc_kept(const FLD_STRUCT *field, size_t len)
{
    if (field->csv && field->field_len == 0)
        return len;
    return len ? len - 1 : 0;
}

} // namespace

namespace {

/* put_field past its checks, for any call: the value of the line, or
 * FETCH's, with CONC, STORE and DATE as given.  Out of line, so that the
 * usual call does not pay for its frame (the ISO buffer). */
[[gnu::noinline]] int16_t put_field_general(const parsed_parms *parsed, FLD_STRUCT *field,
                                            NODE *dataCtxt)
{
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &conc = p[2], &fetch = p[4], &store = p[5];
    const char *text;
    size_t textLen;
    if (given(fetch)) {
        FLD_STRUCT *from = find_field_struct(parsed->type[3], parsed->number[4]);
        if (!from)
            return 15;
        text = field_text(from, &textLen);
    } else {
        size_t n;
        const char *value = node_value(dataCtxt, SIZE_MAX, &n);
        value = output_text(value, n, &n);
        n = value_cap(value, n);
        char iso[ISO_ROOM];
        if (parsed->dateIso) {
            n = iso_text(value, n, iso);
            value = iso;
        }
        if (!given(conc)) {
            set_masked_piece(field, value, n, given(store));
            return 1;
        }
        /* The mask stops at a zero byte, as it does for the line's value. */
        g2f.maskLen = format_masked(field, value, strnlen(value, n), g2f.maskBuf);
        text = g2f.maskBuf;
        textLen = g2f.maskLen;
    }

    if (given(conc)) {
        size_t curLen;
        const char *current = field_text(field, &curLen);
        assign_value(field, given(store), current, conc_kept(field, curLen), conc.pvalu,
                     parsed->len[2], text, textLen);
    } else {
        set_plain_value(field, given(store), text, textLen);
    }
    return 1;
}

} // namespace

int16_t put_field(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putFieldLayout, line);
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &fieldNo = p[1], &conc = p[2], &fetch = p[4], &store = p[5];

    if (!given(fieldNo))
        return 15;
    FLD_STRUCT *field = find_field_struct(parsed->type[0], parsed->number[1]);
    if (!field)
        return 15;
    if (leaves_for_main(parsed->type[0], given(store)))
        return 1;

    /* The usual call: the line's value through the mask, nothing else
     * given.  Without --utf8 the general path would hand node_value's
     * text, which the cap leaves whole when set_masked_usual takes it,
     * to set_masked_piece unchanged; when set_masked_usual declines it
     * has written nothing, and the general path starts over. */
    if (!given(conc) && !given(fetch) && !given(store) && !parsed->dateIso) {
        size_t n;
        const char *value = node_value(dataCtxt, SIZE_MAX, &n);
        if (set_masked_usual(field, value, n))
            return 1;
    }
    return put_field_general(parsed, field, dataCtxt);
}

int16_t put_xref(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putXrefLayout, line);
    int16_t k = parsed->type[0];
    int16_t xrefNo = parsed->number[1];
    int16_t tagNo = parsed->number[2];
    int16_t ptrNo = parsed->number[3];
    if (leaves_for_main(k, false))
        return 1;

    if (xrefNo != 0) {
        FLD_STRUCT *field = find_field_struct(k, xrefNo);
        if (!field)
            return 1;
        /* set_masked_stripped(field, g2f.rec_xref), its strip made once
         * by init_record. */
        set_masked_piece(field, g2f.rec_xref + g2f.recXrefAt, g2f.recXrefLen, false);
    }
    if (tagNo != 0) {
        FLD_STRUCT *field = find_field_struct(k, tagNo);
        if (!field)
            return 1;
        set_masked(field, text_or_empty(ged_get_tag(dataCtxt)), 1);
    }
    if (ptrNo != 0) {
        FLD_STRUCT *field = find_field_struct(k, ptrNo);
        if (!field)
            return 1;
        set_masked_stripped_value(field, dataCtxt);
    }
    return 1;
}

namespace {

/* The parsed list of field numbers into the sfield entries of subfield;
 * returns its count. */
int16_t take_field_list(const parsed_parms *parsed)
{
    int16_t n = parsed->listCount;
    for (int16_t i = 0; i < n; i++)
        g2f.subfield[i].sfield = parsed->list[i];
    return n;
}

} // namespace

int16_t group_index(int16_t g)
{
    if (g < 1)
        return 0;
    return g > G2F_GROUPS ? -1 : static_cast<int16_t>(g - 1);
}

int16_t put_multi_field(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&multiFieldLayout, line);
    if (leaves_for_main(parsed->type[0], false))
        return 1;

    int16_t g = group_index(parsed->number[1]);
    if (!given(parsed->p[2]))
        return 0;
    int16_t n = take_field_list(parsed);
    if (n == 0)
        return 0;
    if (g < 0)
        return 1;

    int16_t k = g2f.multi_fld_ptr[g];
    if (k >= n)
        return 1;
    int16_t f = g2f.subfield[k].sfield;
    if (f <= 0)
        return 1;
    FLD_STRUCT *field = find_field_struct(parsed->type[0], f);
    if (!field)
        return 15;
    set_masked_stripped_value(field, dataCtxt);
    g2f.multi_fld_ptr[g]++;
    return 1;
}

int16_t reset_multi_fld_grp(NODE *, unsigned char *line)
{
    int16_t g = group_index(pattern_parms(&resetGroupLayout, line)->number[0]);
    if (g >= 0)
        g2f.multi_fld_ptr[g] = 0;
    return 1;
}

int16_t find_subfields(const char *s, size_t n, char tokc, char fdlim, text_piece *pieces)
{
    const char *p = s, *end = s + n;
    int16_t count = 0;
    while (count < G2F_SUBFIELDS) {
        while (p < end && *p == ' ')
            p++;
        const char *start = p;
        while (p < end && *p != tokc)
            p++;
        size_t len = static_cast<size_t>(p - start);
        if (len == 0)
            break;
        if (p < end)
            p++; /* the separator */
        if (start[len - 1] == fdlim)
            len--;
        len = cut_text(start, len, G2F_SUBFIELD_SIZE - 1);
        pieces[count].start = start;
        pieces[count].len = len;
        count++;
    }
    return count;
}

/* The month's first three letters as one key, looked up by a switch
 * rather than a walk of a table. */
const char *monthToNum(const char *p, size_t len)
{
    if (len < 3)
        return nullptr;
    uint32_t key = static_cast<uint32_t>(static_cast<unsigned char>(upper_ascii(p[0]))) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(upper_ascii(p[1]))) << 8 |
                   static_cast<uint32_t>(static_cast<unsigned char>(upper_ascii(p[2])));
#define G2F_MONTH_KEY(a, b, c) (static_cast<uint32_t>(a) << 16 | static_cast<uint32_t>(b) << 8 | (c))
    switch (key) {
    case G2F_MONTH_KEY('J', 'A', 'N'): return "01";
    case G2F_MONTH_KEY('F', 'E', 'B'): return "02";
    case G2F_MONTH_KEY('M', 'A', 'R'): return "03";
    case G2F_MONTH_KEY('A', 'P', 'R'): return "04";
    case G2F_MONTH_KEY('M', 'A', 'Y'): return "05";
    case G2F_MONTH_KEY('J', 'U', 'N'): return "06";
    case G2F_MONTH_KEY('J', 'U', 'L'): return "07";
    case G2F_MONTH_KEY('A', 'U', 'G'): return "08";
    case G2F_MONTH_KEY('S', 'E', 'P'): return "09";
    case G2F_MONTH_KEY('O', 'C', 'T'): return "10";
    case G2F_MONTH_KEY('N', 'O', 'V'): return "11";
    case G2F_MONTH_KEY('D', 'E', 'C'): return "12";
    default: return nullptr;
    }
#undef G2F_MONTH_KEY
}

namespace {

/* Characters of a text of n characters that a split takes. */
size_t split_length(const char *s, size_t n)
{
    return cut_text(s, n, G2F_SPLIT_MAX);
}

} // namespace

/* s is split at tokc, each piece without one trailing blank; the first
 * piece that names a month becomes its number and the pieces are joined
 * again with tokc; without one s stays.  Returns the length of s
 * afterwards.
 *
 * What order_field does next is to split that text again at tokc, with
 * fdlim.  Mostly the second split can be told from the first: when the
 * joined text is short enough not to be cut (G2F_SPLIT_MAX) and neither
 * tokc is zero nor the month number holds a tokc, it gives the same
 * pieces (they hold no tokc and begin with no blank), each without a last
 * character equal to fdlim.  Then s is left as it is, those pieces go to
 * *again and their count to *againCount; else *againCount is -1. */
size_t change_date(char *s, size_t n, char tokc, char fdlim, text_piece *again,
                   int16_t *againCount)
{
    *againCount = -1;
    text_piece pieces[G2F_SUBFIELDS];
    int16_t count = find_subfields(s, split_length(s, n), tokc, ' ', pieces);
    int16_t i = 0;
    const char *month = nullptr;
    for (; i < count; i++)
        if ((month = monthToNum(pieces[i].start, pieces[i].len)) != nullptr)
            break;
    if (!month)
        return n;
    pieces[i].start = month;
    pieces[i].len = 2;

    if (tokc != '\0' && month[0] != tokc && month[1] != tokc) {
        size_t joined = static_cast<size_t>(count - 1);
        for (int16_t j = 0; j < count; j++)
            joined += pieces[j].len;
        if (joined <= G2F_SPLIT_MAX) {
            for (int16_t j = 0; j < count; j++) {
                again[j] = pieces[j];
                if (again[j].start[again[j].len - 1] == fdlim)
                    again[j].len--;
            }
            *againCount = count;
            return n;
        }
    }

    /* Every piece lies at or after the place it moves to, since pieces
     * only lose characters and are joined with one separator: copying
     * them front to back never overwrites one not yet copied. */
    size_t len = 0;
    for (int16_t j = 0; j < count; j++) {
        if (j > 0 && len < G2F_ORDER_COPY_MAX)
            s[len++] = tokc;
        const char *from = pieces[j].start;
        size_t take = cut_text(from, pieces[j].len, G2F_ORDER_COPY_MAX - len);
        for (size_t c = 0; c < take; c++) /* front to back: safe as said */
            s[len + c] = from[c];
        len += take;
    }
    s[len] = '\0';
    return len;
}

/* Pieces left empty by the split are passed over. */
size_t reverse_subfields(const text_piece *pieces, int16_t count, char tokc, char *out)
{
    size_t sepLen = tokc == ' ' ? 1 : 2;
    size_t len = 0;
    for (int16_t i = count - 1; i >= 0; i--) {
        const char *piece = pieces[i].start;
        size_t plen = pieces[i].len;
        if (plen == 0)
            continue;
        while (plen > 0 && is_blank_char(piece[plen - 1]))
            plen--;
        copy_small(out + len, piece, plen);
        len += plen;
        out[len] = tokc;
        out[len + 1] = ' ';
        len += sepLen;
    }
    if (len >= sepLen)
        len -= sepLen;
    out[len] = '\0';
    return len;
}

int16_t put_subfields(int16_t record_kind, int16_t no_subfields)
{
    for (int16_t i = 0; i < no_subfields && i < G2F_SUBFIELDS; i++) {
        FLD_STRUCT *field = find_field_struct(record_kind, g2f.subfield[i].sfield);
        if (!field)
            return 15;
        set_masked(field, g2f.subfield[i].svalu, 0);
    }
    return 0;
}

namespace {

/* order_field's split of a value: the value, cut to G2F_ORDER_COPY_MAX
 * characters, is copied to copy (G2F_ORDER_COPY_MAX + 1 bytes) and split
 * there, at a date's parts when dateSplit, else at sep; the pieces point
 * into copy.  Returns their count. */
int16_t split_value(const char *value, size_t n, char sep, bool dateSplit, char fdlim, char *copy,
                    text_piece *pieces)
{
    n = cut_text(value, n, G2F_ORDER_COPY_MAX);
    copy_small(copy, value, n);
    copy[n] = '\0';
    size_t copyLen = has_byte(copy, n, '\0') ? strnlen(copy, n) : n;
    int16_t count = -1;
    if (dateSplit) {
        copyLen = change_date(copy, copyLen, sep, fdlim, pieces, &count);
        if (sep == '\0') /* a separator of zero ends the text where it is put */
            copyLen = strnlen(copy, copyLen);
    }
    if (count < 0)
        count = find_subfields(copy, split_length(copy, copyLen), sep, fdlim, pieces);
    return count;
}

} // namespace

bool reverse_pieces(const char *value, size_t n, char sep, bool dateSplit, char fdlim, char *out,
                    size_t *len)
{
    char copy[G2F_ORDER_COPY_MAX + 1];
    text_piece pieces[G2F_SUBFIELDS];
    const int16_t count = split_value(value, n, sep, dateSplit, fdlim, copy, pieces);
    if (count < 2)
        return false;
    *len = value_cap(out, reverse_subfields(pieces, count, sep, out));
    if (sep == '\0') /* the text ends at the first separator */
        *len = strnlen(out, *len);
    return true;
}

/* Why this is reverse_pieces(value, n, ' ', true, fdlim, out, len) where
 * it answers: with words of 1 to G2F_SUBFIELDS, each of characters above
 * the space, between single spaces, and the whole shorter than
 * G2F_SUBFIELD_SIZE, no cut applies (the copy's, the split's or a
 * piece's), the split at spaces skips no leading blank and gives exactly
 * the words, no piece ends in a blank, and the month's number keeps the
 * joined text under G2F_SPLIT_MAX: change_date hands the words back at
 * once, the month named by the first word that names one turned into its
 * number, each without a last character equal to fdlim, and the reversal
 * has no trailing white space to drop.  What is left is that join, done
 * here in one pass over the words. */
int16_t reverse_date_words(const char *value, size_t n, char fdlim, char *out, size_t *len)
{
    if (n == 0 || n >= G2F_SUBFIELD_SIZE)
        return -1;
    text_piece words[G2F_SUBFIELDS];
    int16_t count = 0;
    const char *p = value, *const end = value + n;
    for (;;) {
        const char *const word = p;
        while (p < end && static_cast<unsigned char>(*p) > ' ')
            ++p;
        /* An empty word (a space first, last or doubled), a tenth word. */
        if (p == word || count == G2F_SUBFIELDS)
            return -1;
        words[count].start = word;
        words[count].len = static_cast<size_t>(p - word);
        count++;
        if (p == end)
            break;
        /* A zero byte, a blank but the space or another control character. */
        if (*p != ' ')
            return -1;
        ++p;
    }
    for (int16_t i = 0; i < count; i++) {
        if (const char *month = monthToNum(words[i].start, words[i].len)) {
            words[i].start = month;
            words[i].len = 2;
            break;
        }
    }
    if (count < 2)
        return 0;
    size_t at = 0;
    for (int16_t i = static_cast<int16_t>(count - 1); i >= 0; i--) {
        size_t wlen = words[i].len;
        if (words[i].start[wlen - 1] == fdlim)
            wlen--;
        if (wlen == 0)
            continue;
        copy_small(out + at, words[i].start, wlen);
        at += wlen;
        out[at++] = ' ';
    }
    if (at > 0)
        at--;
    out[at] = '\0';
    *len = at;
    return 1;
}

namespace {

/* The field's value of len characters at value, taken as a GEDCOM date
 * (without what the mask added: the delimiter after a variable-length
 * value, the fill characters padding a fixed-length one), becomes its
 * ISO 8601 form as the field mask formats it; false, and the value stays,
 * when the text is not a date the conversion covers. */
bool iso_convert(FLD_STRUCT *field, const char *value, size_t len)
{
    char delim = mask_delimiter(field);
    if (field->field_len == 0) {
        if (delim != '\0' && len > 0 && value[len - 1] == delim)
            len--;
    } else if (field->justify_code == 'R') {
        while (len > 0 && value[0] == field->fill_char) {
            value++;
            len--;
        }
    } else {
        while (len > 0 && value[len - 1] == field->fill_char)
            len--;
    }
    len = value_cap(value, len);
    char iso[ISO_ROOM];
    size_t isoLen = 0;
    if (date_to_iso(value, len, iso, sizeof iso, &isoLen) != DATE_CONVERTED)
        return false;
    set_masked_piece(field, iso, isoLen, false);
    return true;
}

} // namespace

int16_t order_field(NODE *, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&orderFieldLayout, line);
    if (leaves_for_main(parsed->type[0], false))
        return 1;
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &order = p[2], &parse = p[3], &date = p[4];

    bool reverse = parsed->reverse;
    bool iso = parsed->dateIso;
    /* The subfields are read only by put_subfields, below, and by
     * put_multi_field after it has set those it reads: they start empty
     * here for the list and the pieces of an ORDER list; a reversal never
     * reads them. */
    if (!reverse) {
        for (SUBFLD_STRUCT &s : g2f.subfield) {
            s.sfield = 0;
            s.svalu[0] = '\0';
        }
    }
    int16_t listed = reverse ? 0 : take_field_list(parsed);
    /* Without ORDER, DATE=ISO still converts the field. */
    if (!reverse && !iso && (!given(order) || listed == 0))
        return 0;
    char sep = parse.pvalu[0];
    int16_t number = parsed->number[1];
    if (number == 0)
        return 0;

    int16_t k = parsed->type[0];
    FLD_STRUCT *field = find_field_struct(k, number);
    if (!field)
        return 1;
    size_t valueLen;
    const char *value = field_text(field, &valueLen);
    if (value == field->default_string)
        return 1;
    if (iso) {
        if (!iso_convert(field, value, valueLen))
            return 1; /* not a date it converts: the field stays as it is */
        value = field_text(field, &valueLen);
        if (!reverse && listed == 0)
            return 1;
    }

    valueLen = cut_text(value, valueLen, G2F_ORDER_COPY_MAX);
    /* A value of a CSV type has no delimiter to drop. */
    char fdlim = g2f.record[k].csv ? '\0' : g2f.record[k].fld_delim;
    char out[G2F_REVERSED_SIZE];
    size_t len = 0;
    if (reverse) {
        const int16_t words = given(date) && !iso && sep == ' '
                                  ? reverse_date_words(value, valueLen, fdlim, out, &len)
                                  : -1;
        if (words == 0 || (words < 0 && !reverse_pieces(value, valueLen, sep, given(date) && !iso,
                                                        fdlim, out, &len)))
            return 1;
        set_masked_piece(field, out, len, false);
        return 1;
    }
    char copy[G2F_ORDER_COPY_MAX + 1];
    text_piece pieces[G2F_SUBFIELDS];
    const int16_t count = split_value(value, valueLen, sep, given(date) && !iso, fdlim, copy, pieces);
    if (count < 2)
        return 1;

    for (int16_t i = 0; i < count; i++) {
        memcpy(g2f.subfield[i].svalu, pieces[i].start, pieces[i].len);
        g2f.subfield[i].svalu[pieces[i].len] = '\0';
    }
    put_subfields(k, count);
    return 1;
}
