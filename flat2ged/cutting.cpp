/*
 * cutting.cpp: the cutting of an input line into its type's fields:
 * fixed fields by position, delimited fields by the type's delimiter,
 * into the data pool or, for a line of delimited fields only, in place;
 * and the fields of a CSV type from the cells of a record.
 */
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "f2g_text.h"
#include "flat2ged.h"

/* Reverses a field list in place and returns its new head. */
static FLD_STRUCT *reverse_fields(FLD_STRUCT *field)
{
    FLD_STRUCT *done = nullptr;
    while (field) {
        FLD_STRUCT *rest = field->next;
        field->next = done;
        done = field;
        field = rest;
    }
    return done;
}

/* Where the character numbered chars (from 0) of the line's text of
 * textLen bytes at fldBuf begins: a byte position, counting each
 * character missing past the text's end as one byte. */
static int32_t char_position(const char *fldBuf, int32_t textLen, int32_t chars)
{
    const unsigned char *u = ged_u(fldBuf);
    const size_t len = static_cast<size_t>(textLen);
    const size_t at = ged_utf8_head(u, len, static_cast<size_t>(chars));
    if (at < len)
        return static_cast<int32_t>(at);
    const size_t have = ged_utf8_chars(u, len);
    return textLen + (static_cast<size_t>(chars) > have ? chars - static_cast<int32_t>(have) : 0);
}

/* locate_field for a fixed field with --utf8: its START and LENGTH count
 * characters of the line's text (a byte that begins no valid UTF-8
 * sequence counts as one). */
static int32_t locate_chars(const FLD_STRUCT *f, const char *fldBuf, int32_t textLen, int32_t *n)
{
    const int32_t start = char_position(fldBuf, textLen, f->field_start);
    const int32_t end = char_position(fldBuf, textLen, f->field_start + f->field_len);
    f2g->vari_start = end;
    const int32_t last = end < textLen ? end : textLen;
    *n = last > start ? last - start : -1;
    return start;
}

/* Where one field's value lies in the line fldBuf of len characters,
 * whose text (without its line end) is its first textLen characters;
 * delim ends delimited fields.  Returns the value's first position and
 * sets *n to its character count, or to -1 when the field has no value
 * text for the line (it then takes the empty text); moves vari_start on. */
static int32_t locate_field(const FLD_STRUCT *f, const char *fldBuf, int32_t len, int32_t textLen,
                            char delim, int32_t *n)
{
    if (f->field_len != 0 && f2gUtf8Columns)
        return locate_chars(f, fldBuf, textLen, n);
    if (f->field_len != 0) {
        /* A fixed field stops at the end of the line's text: it never
         * takes the line end, and a short line gives what is there. */
        int32_t start = f->field_start;
        int32_t count = 0;
        if (start < textLen) {
            count = textLen - start;
            if (count > f->field_len)
                count = f->field_len;
        }
        f2g->vari_start = start + f->field_len;
        *n = count > 0 ? count : -1;
        return start;
    }
    if (f2g->vari_start >= len) {
        *n = -1; /* past the end of the line */
        return 0;
    }
    const int32_t from = f2g->vari_start;
    const size_t rest = static_cast<size_t>(len - f2g->vari_start);
    const char *found = static_cast<const char *>(memchr(fldBuf + from, delim, rest));
    if (found) {
        *n = static_cast<int32_t>(found - fldBuf) - from;
        f2g->vari_start = static_cast<int32_t>(found - fldBuf) + 1;
        return from;
    }
    const char *lf = static_cast<const char *>(memchr(fldBuf + from, '\n', rest));
    int32_t end = lf ? static_cast<int32_t>(lf - fldBuf) : len;
    /* Without the line feed and the carriage return before it; a line
     * without its line feed (the last one of a file) gives its rest, less
     * a carriage return that ends it. */
    if (end > from && fldBuf[end - 1] == '\r')
        end--;
    *n = end - from;
    f2g->vari_start = lf ? static_cast<int32_t>(lf - fldBuf) + 1 : len;
    return from;
}

/* The value text of n characters at from, or the empty text for -1. */
static char *field_text(const char *fldBuf, int32_t from, int32_t n)
{
    return n >= 0 ? pool_copy(fldBuf + from, static_cast<size_t>(n)) : emptyText;
}

void process_fixed_record(FLD_STRUCT *field, char *fldBuf)
{
    /* The list is the current type's (rec_type); its delimiter ends the
     * delimited fields. */
    const int16_t t = f2g->rec_type;
    char delim = (t >= 0 && t < F2G_TYPES) ? f2g->record[t].fld_delim : ',';
    int32_t len = static_cast<int32_t>(strlen(fldBuf));
    int32_t textLen = static_cast<int32_t>(strcspn(fldBuf, "\r\n"));
    f2g->vari_start = 0;
    /* The list holds the fields newest first; they are cut in the order
     * of their definition.  A list of up to F2G_CUTS_KEPT fields is taken
     * into a table and walked from its end; their values are found first
     * and then copied into one piece of the pool, each with its
     * terminator. */
    FLD_STRUCT *order[F2G_CUTS_KEPT];
    int kept = 0;
    FLD_STRUCT *f = field;
    for (; f && kept < F2G_CUTS_KEPT; f = f->next)
        order[kept++] = f;
    if (f) {
        /* A longer list is turned round for the walk and back afterwards;
         * each value gets a piece of its own. */
        FLD_STRUCT *first = reverse_fields(field);
        for (f = first; f; f = f->next) {
            int32_t n;
            int32_t at = locate_field(f, fldBuf, len, textLen, delim, &n);
            f->field_value = field_text(fldBuf, at, n);
            f->value_len = static_cast<uint32_t>(strlen(f->field_value));
        }
        reverse_fields(first);
        return;
    }

    int32_t from[F2G_CUTS_KEPT];
    int32_t count[F2G_CUTS_KEPT];
    uint32_t total = 0;
    for (int i = kept - 1; i >= 0; i--) {
        from[i] = locate_field(order[i], fldBuf, len, textLen, delim, &count[i]);
        if (count[i] >= 0)
            total += static_cast<uint32_t>(count[i]) + 1;
    }
    char *block = total > 0 ? static_cast<char *>(ged_alloc_pool(total)) : nullptr;
    for (int i = kept - 1; i >= 0; i--) {
        if (count[i] < 0 || !block) {
            /* No value text; or the pool could not supply the piece (it
             * has reported 3). */
            order[i]->field_value = emptyText;
            order[i]->value_len = 0;
            continue;
        }
        memcpy(block, fldBuf + from[i], static_cast<size_t>(count[i]));
        block[count[i]] = 0;
        order[i]->field_value = block;
        order[i]->value_len = static_cast<uint32_t>(strlen(block));
        block += count[i] + 1;
    }
}

/* The first fields of cut_line's kept list (order[], newest first, from
 * order[*next] down) cut at the delimiters of the line of len characters,
 * found 16 bytes at a time: each field ends at the next delimiter, as the
 * search per field from just past the one before finds it, whatever
 * comes between.  It stops when the fields run out or the line holds no
 * further delimiter; *next and *from are left at the first field not cut
 * and where it begins.  Reads no byte at or past line[len]. */
static void cut_at_delims(FLD_STRUCT *const *order, int *next, char *line, int32_t len,
                          char delim, int32_t *from)
{
#if defined(__SSE2__)
    if (len < 16 || *next < 0)
        return;
    FLD_STRUCT *const *slot = order + *next; /* the next field to cut */
    uint32_t left = static_cast<uint32_t>(*next) + 1;
    char *start = line + *from;
    const __m128i d = _mm_set1_epi8(delim);
    for (int32_t at = 0;; at += 16) {
        /* The last block is the line's last 16 bytes, less those an
         * earlier block has seen (where terminators may now stand). */
        const bool last = at + 16 >= len;
        char *block = line + (last ? len - 16 : at);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        uint32_t ds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)));
        if (last) {
            const uint32_t seen = static_cast<uint32_t>(line + at - block);
            ds = ds >> seen << seen;
        }
        for (; ds; ds &= ds - 1) {
            char *end = block + __builtin_ctz(ds);
            *end = 0;
            FLD_STRUCT *f = *slot--;
            f->field_value = start;
            f->value_len = static_cast<uint32_t>(end - start);
            start = end + 1;
            if (--left == 0)
                break;
        }
        if (left == 0 || last)
            break;
    }
    *next = static_cast<int>(left) - 1;
    *from = static_cast<int32_t>(start - line);
#else
    (void)order, (void)next, (void)line, (void)len, (void)delim, (void)from;
#endif
}

/* process_fixed_record(field, line) for the line of len characters in
 * recBuf, which may be cut in place: a list of delimited fields only (the
 * usual kind), of at most F2G_CUTS_KEPT fields, takes its values as
 * pieces of the line itself, each ended by a terminator written over the
 * character after it.  Those characters are never part of a later value:
 * every delimited field begins after the end of the one before.  Other
 * lists are cut by process_fixed_record. */
void cut_line(FLD_STRUCT *field, char *line, int32_t len)
{
    if (!f2g->cutOrder.valid || field != f2g->cutOrder.head) {
        int kept = 0;
        FLD_STRUCT *f = field;
        for (; f && kept < F2G_CUTS_KEPT && f->field_len == 0; f = f->next)
            f2g->cutOrder.order[kept++] = f;
        f2g->cutOrder.kept = kept;
        f2g->cutOrder.inPlace = f == nullptr;
        f2g->cutOrder.head = field;
        f2g->cutOrder.valid = true;
    }
    if (!f2g->cutOrder.inPlace) {
        process_fixed_record(field, line);
        return;
    }
    FLD_STRUCT *const *order = f2g->cutOrder.order;
    const int kept = f2g->cutOrder.kept;
    const int16_t t = f2g->rec_type;
    const char delim = (t >= 0 && t < F2G_TYPES) ? f2g->record[t].fld_delim : ',';
    /* locate_field for delimited fields, with the position kept here;
     * the fields that end at a delimiter are cut first, all at once. */
    int32_t from = 0;
    int i = kept - 1;
    cut_at_delims(order, &i, line, len, delim, &from);
    for (; i >= 0; i--) {
        if (from >= len) {
            order[i]->field_value = emptyText;
            order[i]->value_len = 0;
            continue;
        }
        const size_t rest = static_cast<size_t>(len - from);
        const char *found = static_cast<const char *>(memchr(line + from, delim, rest));
        int32_t end, next;
        if (found) {
            end = static_cast<int32_t>(found - line);
            next = end + 1;
        } else {
            const char *lf = static_cast<const char *>(memchr(line + from, '\n', rest));
            end = lf ? static_cast<int32_t>(lf - line) : len;
            next = lf ? end + 1 : len;
            if (end > from && line[end - 1] == '\r')
                end--;
        }
        line[end] = 0;
        order[i]->field_value = line + from;
        order[i]->value_len = static_cast<uint32_t>(end - from);
        from = next;
    }
    f2g->vari_start = from;
}

/* Sets the values of a list back to the empty text, once the pool that
 * held them is reset for good. */
void clear_field_values(FLD_STRUCT *field)
{
    for (; field; field = field->next) {
        field->field_value = emptyText;
        field->value_len = 0;
    }
}

/* The fields of a CSV type take the cells of the record r holds: FIELD N
 * takes cell N, whatever the order of the define_field lines, so fields
 * may be left out or defined twice; LENGTH and START do not apply.  A
 * field past the record's last cell, or numbered below 1, is empty.  A
 * value is the cell's text without its quotes, up to a NUL it may hold;
 * it stays in r's text, valid until the next record is read. */
void cut_csv_record(FLD_STRUCT *field, csv_reader *r)
{
    for (; field; field = field->next) {
        const int32_t cell = field->field_id - 1;
        if (cell < 0 || static_cast<uint32_t>(cell) >= r->count) {
            field->field_value = emptyText;
            field->value_len = 0;
            continue;
        }
        const csv_field &c = r->fields[cell];
        field->field_value = r->text + c.start;
        field->value_len = static_cast<uint32_t>(strnlen(field->field_value, c.len));
    }
}
