/*
 * g2f_values.h: field values of ged2flat and the field mask that formats
 * them.
 *
 * A value is set in the thread's valuePool (or, with STORE, in
 * structPool), formatted by its field's mask: a fixed-length field is cut
 * or filled to its length at the left or right, a variable-length one is
 * followed by the field delimiter of the last record type defined (none
 * in a CSV type: its cells are separated as the record is written), and a
 * backslash-n marker ends the result with CR LF.  Widths and cuts count
 * bytes, or with --utf8 characters (utf8Output); in bytes, a cut that
 * would split a UTF-8 sequence of a text that is valid UTF-8 leaves its
 * bytes to the fill instead, so the output is never made invalid UTF-8
 * by a cut.  A reset of valuePool
 * (release_values, by put_record) releases every value held there at
 * once: a released value reads as its field's default text.  The fast
 * paths are here, to be inlined into the handlers; the rest is in
 * values.cpp.
 */
#ifndef G2F_VALUES_H
#define G2F_VALUES_H

#include <cstring>

#include "g2f_state.h"
#include "prog_text.h"

/* bytes from pool, leaving the current pool as it was. */
void *alloc_in(POOL *pool, uint32_t bytes);
/* bytes from pool aligned for any structure (pool pieces are only
 * evened). */
void *alloc_aligned(POOL *pool, uint32_t bytes);

/* bytes in the thread's valuePool that no field holds, valid until the
 * values are released; none when the pool refuses. */
char *scratch_value(size_t bytes);
/* Empties the thread's valuePool; every value held there is released. */
void release_values(void);
/* Forgets every block of valuePool (a new pool, or none). */
void forget_value_blocks(void);

/* memcpy for the short texts of fields and pieces: the same bytes, with
 * no call for up to 32 of them (overlapping word moves; reads and writes
 * stay within the len bytes). */
[[gnu::always_inline]] static inline void copy_small(char *dst, const char *src, size_t len)
{
    if (len >= 8) {
        if (len > 16) {
            if (len > 32) {
                memcpy(dst, src, len);
                return;
            }
            char a[16], b[16];
            memcpy(a, src, 16);
            memcpy(b, src + len - 16, 16);
            memcpy(dst, a, 16);
            memcpy(dst + len - 16, b, 16);
            return;
        }
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + len - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + len - 8, &b, 8);
    } else if (len >= 4) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + len - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + len - 4, &b, 4);
    } else if (len > 0) {
        char a = src[0], b = src[len / 2], c = src[len - 1];
        dst[0] = a;
        dst[len / 2] = b;
        dst[len - 1] = c;
    }
}

/* Whether c is among the len characters at p; short texts are tested a
 * word at a time without a call (the words cover exactly the len
 * characters, some twice). */
[[gnu::always_inline]] static inline bool has_byte(const char *p, size_t len, char c)
{
    const uint64_t ones = UINT64_C(0x0101010101010101), highs = UINT64_C(0x8080808080808080);
    const uint64_t marks = ones * static_cast<unsigned char>(c);
    uint64_t a, b;
    if (len >= 8 && len <= 16) {
        memcpy(&a, p, 8);
        memcpy(&b, p + len - 8, 8);
    } else if (len > 16 && len <= 32) {
        uint64_t w[4];
        memcpy(&w[0], p, 8);
        memcpy(&w[1], p + 8, 8);
        memcpy(&w[2], p + len - 16, 8);
        memcpy(&w[3], p + len - 8, 8);
        uint64_t any = 0;
        for (uint64_t x : w) {
            x ^= marks;
            any |= (x - ones) & ~x;
        }
        return (any & highs) != 0;
    } else if (len >= 4 && len < 8) {
        uint32_t a4, b4;
        memcpy(&a4, p, 4);
        memcpy(&b4, p + len - 4, 4);
        /* The high halves repeat the low ones: no new characters. */
        a = a4 | static_cast<uint64_t>(a4) << 32;
        b = b4 | static_cast<uint64_t>(b4) << 32;
    } else if (len < 4) {
        for (size_t i = 0; i < len; i++)
            if (p[i] == c)
                return true;
        return false;
    } else {
        return memchr(p, c, len) != nullptr;
    }
    /* A zero byte in x ^ marks is a c in the word: the classic test,
     * exact as to whether there is one. */
    a ^= marks;
    b ^= marks;
    return (((a - ones) & ~a) | ((b - ones) & ~b)) & highs;
}

/* Bytes of the n at text that a value keeps under G2F_FIELD_TEXT_MAX
 * (and the like for a handler's buffer of max bytes: cut_text): in
 * bytes, at most max, never splitting a UTF-8 sequence of a text that is
 * valid UTF-8; with --utf8, value_cap keeps the first G2F_FIELD_TEXT_MAX
 * characters. */
static inline size_t cut_text(const char *text, size_t n, size_t max)
{
    return n <= max ? n : ged_utf8_cut(ged_u(text), n, max);
}
static inline size_t value_cap(const char *text, size_t n)
{
    if (n <= G2F_FIELD_TEXT_MAX)
        return n;
    return utf8Output ? ged_utf8_head(ged_u(text), n, G2F_FIELD_TEXT_MAX)
                      : ged_utf8_cut(ged_u(text), n, G2F_FIELD_TEXT_MAX);
}

/* Characters of text the field mask takes: those value_cap keeps, and
 * with clip 1 only those in front of the first white space. */
static inline size_t mask_input_length(const char *text, int16_t clip)
{
    size_t n = strnlen(text, G2F_FIELD_TEXT_MAX);
    if (n == G2F_FIELD_TEXT_MAX && text[n] != '\0')
        n = value_cap(text, strlen(text));
    if (clip == 1) {
        size_t i = 0;
        while (i < n && !is_blank_char(text[i]))
            i++;
        n = i;
    }
    return n;
}

/* The character the field mask puts after a variable-length value of
 * field: the field delimiter of the last record type defined, or none
 * (0) for a field of a CSV type, whose cells are separated when the
 * record is written. */
static inline char mask_delimiter(const FLD_STRUCT *field)
{
    return field->csv ? '\0' : g2f.record[g2f.rec_type].fld_delim;
}

/* A fixed-length field's result with --utf8 (values.cpp): its length for
 * the n bytes at text, and the result itself at out (room for that and a
 * terminator). */
size_t fit_chars_length(const FLD_STRUCT *field, const char *text, size_t n);
size_t fit_chars(const FLD_STRUCT *field, const char *text, size_t n, char *out);

/* Length of the field mask's result for n characters of text, before a
 * line-break marker (which never lengthens it); delim is
 * mask_delimiter(field). */
static inline size_t mask_result_length(const FLD_STRUCT *field, const char *text, size_t n,
                                        char delim)
{
    if (field->field_len > 0)
        return utf8Output ? fit_chars_length(field, text, n)
                          : static_cast<size_t>(field->field_len);
    return delim != '\0' ? n + 1 : n;
}

/* The line-break marker of a masked result of len characters at out,
 * searched from b, the first backslash in it; returns the result's
 * length. */
size_t apply_line_break(char *out, size_t len, char fill, char *b);

/* The bytes-wide cut of a fixed-length field of L bytes over the n > L
 * bytes at text (right: its last L) splits a UTF-8 sequence when the
 * first byte left out, or the first kept, continues one. */
static inline bool cut_splits(const char *text, size_t n, size_t L, bool right)
{
    return (static_cast<unsigned char>(text[right ? n - L : L]) & 0xC0) == 0x80;
}
/* That cut written at out when it would split a sequence (values.cpp):
 * the split character's bytes become fill when text is valid UTF-8. */
void mend_cut(const FLD_STRUCT *field, const char *text, size_t n, char *out);

/* Writes the field mask's result for the first n characters of text to
 * out, which has room for it and a terminator; returns its length.
 * delim is mask_delimiter(field), taken by the caller before out is
 * written (a write through out could otherwise make the compiler read
 * it again). */
[[gnu::always_inline]] static inline size_t format_masked_with(const FLD_STRUCT *field,
                                                               const char *text, size_t n,
                                                               char *out, char delim)
{
    size_t len;
    char fill = field->fill_char;
    if (field->field_len <= 0) {
        copy_small(out, text, n);
        len = n;
        if (delim != '\0')
            out[len++] = delim;
    } else if (utf8Output) {
        len = fit_chars(field, text, n, out);
    } else {
        size_t L = static_cast<size_t>(field->field_len);
        bool right = field->justify_code == 'R';
        if (n < L) {
            memset(right ? out : out + n, fill, L - n);
            memcpy(right ? out + (L - n) : out, text, n);
        } else if (n > L && cut_splits(text, n, L, right)) {
            mend_cut(field, text, n, out);
        } else {
            memcpy(out, right ? text + (n - L) : text, L);
        }
        len = L;
    }
    out[len] = '\0';

    /* Line-break marker: backslash and n, the first pair only. */
    if (has_byte(out, len, '\\'))
        len = apply_line_break(out, len, fill, static_cast<char *>(memchr(out, '\\', len)));
    return len;
}

[[gnu::always_inline]] static inline size_t format_masked(const FLD_STRUCT *field,
                                                          const char *text, size_t n, char *out)
{
    return format_masked_with(field, text, n, out, mask_delimiter(field));
}

/* text formatted for field, in the thread's maskBuf (its length in
 * maskLen); valid until the next call. */
char *apply_field_mask(FLD_STRUCT *field, const char *text, int16_t clip);

/* The field's current text and its length: its default when its value
 * was released.  field_text_of takes the value pool's generation from the
 * caller, who reads it once for a loop over fields. */
static inline const char *field_text_of(const FLD_STRUCT *field, uint64_t generation,
                                        size_t *len)
{
    /* The generation first: most values read are of the current one. */
    if (field->own_gen != generation && field->value == field->own_buf) {
        *len = field->default_len;
        return field->default_string;
    }
    *len = field->value_len;
    return field->value;
}
static inline const char *field_text(const FLD_STRUCT *field, size_t *len)
{
    return field_text_of(field, g2f.valueGeneration, len);
}

/* A buffer for the next value of field in structPool (store) or
 * valuePool with room for need bytes; none when the pool refuses. */
char *value_buffer(FLD_STRUCT *field, bool store, size_t need);

/* Sets field's value to prefix, mid and tail joined, in structPool
 * (store) or valuePool; the sources may lie in the field's own buffer.
 * Out of memory: the value stays. */
void assign_value(FLD_STRUCT *field, bool store, const char *prefix, size_t plen,
                  const char *mid, size_t mlen, const char *tail, size_t tlen);

/* assign_value(field, store, nullptr, 0, nullptr, 0, text, len): the
 * field's value becomes the len characters at text as they stand.  The
 * usual case, a field's first value in a record from valuePool's current
 * block, is carved here as value_buffer would carve it; a new piece of
 * the block cannot overlap text, which is a value already handed out or
 * lies elsewhere. */
[[gnu::always_inline]] static inline void set_plain_value(FLD_STRUCT *field, bool store,
                                                          const char *text, size_t len)
{
    const size_t need = len + 1;
    if (store || field->own_gen == g2f.valueGeneration ||
        g2f.valueBlockGen != g2f.valueGeneration || g2f.valueBlockLeft < need ||
        need > UINT32_MAX / 4) {
        assign_value(field, store, nullptr, 0, nullptr, 0, text, len);
        return;
    }
    char *dest = g2f.valueBlock;
    g2f.valueBlock += need;
    g2f.valueBlockLeft -= need;
    field->own_buf = dest;
    field->own_cap = static_cast<uint32_t>(need);
    field->own_gen = g2f.valueGeneration;
    copy_small(dest, text, len);
    dest[len] = '\0';
    field->value = dest;
    field->value_len = static_cast<uint32_t>(len);
}

/* The field's value becomes the first n characters of text (as many as
 * the field mask takes) as the mask formats them, in structPool (store)
 * or valuePool; the mask writes straight into the value's buffer unless
 * text lies in it. */
[[gnu::always_inline]] static inline void set_masked_piece(FLD_STRUCT *field, const char *text,
                                                           size_t n, bool store)
{
    n = value_cap(text, n);
    const char delim = mask_delimiter(field);
    size_t len = mask_result_length(field, text, n, delim);
    char *dest;
    if (!store && field->own_gen != g2f.valueGeneration &&
        g2f.valueBlockGen == g2f.valueGeneration && g2f.valueBlockLeft >= len + 1) {
        /* The usual first value of a field in a record: what value_buffer
         * would carve from the current block, without the call. */
        dest = g2f.valueBlock;
        g2f.valueBlock += len + 1;
        g2f.valueBlockLeft -= len + 1;
        field->own_buf = dest;
        field->own_cap = static_cast<uint32_t>(len + 1);
        field->own_gen = g2f.valueGeneration;
    } else {
        if (!store && field->own_gen == g2f.valueGeneration && field->own_buf &&
            field->own_cap >= len + 1)
            dest = field->own_buf; /* what value_buffer gives: the live buffer */
        else if (!(dest = value_buffer(field, store, len + 1)))
            return;
        uintptr_t t = reinterpret_cast<uintptr_t>(text), d = reinterpret_cast<uintptr_t>(dest);
        if (t < d + len + 1 && d < t + n + 1) {
            memcpy(g2f.maskBuf, text, n);
            text = g2f.maskBuf;
        }
    }
    field->value_len = static_cast<uint32_t>(format_masked_with(field, text, n, dest, delim));
    field->value = dest;
}

/* copy_small that also tells whether c is among the len bytes copied,
 * from the words it moves (no second pass over them for up to 32). */
[[gnu::always_inline]] static inline bool copy_small_has(char *dst, const char *src, size_t len,
                                                        char c)
{
    const uint64_t ones = UINT64_C(0x0101010101010101), highs = UINT64_C(0x8080808080808080);
    const uint64_t marks = ones * static_cast<unsigned char>(c);
    uint64_t a, b;
    if (len >= 8 && len <= 16) {
        memcpy(&a, src, 8);
        memcpy(&b, src + len - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + len - 8, &b, 8);
    } else if (len >= 4 && len < 8) {
        uint32_t a4, b4;
        memcpy(&a4, src, 4);
        memcpy(&b4, src + len - 4, 4);
        memcpy(dst, &a4, 4);
        memcpy(dst + len - 4, &b4, 4);
        /* The high halves repeat the low ones: no new characters. */
        a = a4 | static_cast<uint64_t>(a4) << 32;
        b = b4 | static_cast<uint64_t>(b4) << 32;
    } else {
        copy_small(dst, src, len);
        return has_byte(src, len, c);
    }
    /* As in has_byte: a zero byte in x ^ marks is a c in the word. */
    a ^= marks;
    b ^= marks;
    return (((a - ones) & ~a) | ((b - ones) & ~b)) & highs;
}

/* set_masked_piece(field, text, n, false) for the usual call, decided
 * from what it reads before writing: without --utf8, a text the cap
 * leaves whole (n <= G2F_FIELD_TEXT_MAX), and the field's first value in
 * the record, carved from valuePool's current block.  Then it sets the
 * same value, byte for byte, and gives true; for any other call it
 * writes nothing and gives false, and the caller takes the general path.
 * A variable-length result is the text and the delimiter: a line-break
 * marker can only begin in the text (the delimiter is last, and a
 * backslash there has nothing after it), so the text is searched for a
 * backslash as it is copied.  A fixed-length result is made by the
 * general mask. */
[[gnu::always_inline]] static inline bool set_masked_usual(FLD_STRUCT *field, const char *text,
                                                           size_t n)
{
    const uint64_t generation = g2f.valueGeneration;
    if (n > G2F_FIELD_TEXT_MAX || utf8Output || field->own_gen == generation ||
        g2f.valueBlockGen != generation)
        return false;
    const char delim = mask_delimiter(field);
    const bool variable = field->field_len <= 0;
    size_t len = variable ? n + (delim != '\0') : static_cast<size_t>(field->field_len);
    if (g2f.valueBlockLeft < len + 1)
        return false;
    char *dest = g2f.valueBlock;
    g2f.valueBlock += len + 1;
    g2f.valueBlockLeft -= len + 1;
    field->own_buf = dest;
    field->own_cap = static_cast<uint32_t>(len + 1);
    field->own_gen = generation;
    if (variable) {
        const bool slash = copy_small_has(dest, text, n, '\\');
        dest[n] = delim; /* the terminator when there is no delimiter */
        dest[len] = '\0';
        if (slash)
            len = apply_line_break(dest, len, field->fill_char,
                                   static_cast<char *>(memchr(dest, '\\', len)));
    } else {
        len = format_masked_with(field, text, n, dest, delim);
    }
    field->value_len = static_cast<uint32_t>(len);
    field->value = dest;
    return true;
}

/* The field's value becomes text as the field mask formats it. */
static inline void set_masked(FLD_STRUCT *field, const char *text, int16_t clip,
                              bool store = false)
{
    if (!text)
        text = "";
    set_masked_piece(field, text, mask_input_length(text, clip), store);
}

/* What strip_enclosing_char gives for the text of the n characters at s
 * (no zero byte among them) with "@", as a piece of s: its start, and
 * its length in *len.  That is: the text cut at the first white space
 * after its last "@", then without a last "@" and, when one was removed,
 * without a first "@" too. */
static inline const char *strip_at_signs_in_full(const char *s, size_t n, size_t *len)
{
    size_t last = n;
    for (size_t i = n; i-- > 0;) /* the last "@", usually the last character */
        if (s[i] == '@') {
            last = i;
            break;
        }
    if (last < n)
        while (last < n && !is_blank_char(s[last]))
            last++;
    if (last < n)
        n = last;
    if (n > 0 && s[n - 1] == '@') {
        n--;
        if (n > 0 && s[0] == '@') {
            *len = n - 1;
            return s + 1;
        }
    }
    *len = n;
    return s;
}

/* strip_at_signs_in_full, with the usual cross-reference taken at once:
 * with "@" first and last, the last "@" is the last character, so no cut
 * follows it, and both go. */
static inline const char *strip_at_signs_of(const char *s, size_t n, size_t *len)
{
    if (n >= 2 && s[n - 1] == '@' && s[0] == '@') {
        *len = n - 2;
        return s + 1;
    }
    return strip_at_signs_in_full(s, n, len);
}

/* The value of node (none: the empty text) and, in *len, its length but
 * at most max: from the node's recorded line length when that matches
 * the line (the terminator where it says), else counted. */
static inline const char *node_value(NODE *node, size_t max, size_t *len)
{
    const unsigned char *line = node ? node->line : nullptr;
    const unsigned char *v;
    if (line && !is_blank_or_xref(line[0])) {
        /* ged_get_value of a line whose tag is at its start, without the
         * call: past the tag and the blanks after it. */
        v = line;
        while (!is_word_end(*v))
            ++v;
        while (is_blank(*v))
            ++v;
    } else {
        v = ged_get_value(node);
    }
    if (!v) {
        *len = 0;
        return "";
    }
    size_t n;
    if (node->length < UINT16_MAX && v >= line && v <= line + node->length &&
        line[node->length] == '\0')
        n = static_cast<size_t>(line + node->length - v);
    else
        n = strnlen(ged_s(v), max);
    *len = n < max ? n : max;
    return ged_s(v);
}

/* Characters of a text that strip_enclosing_char takes: its buffer's,
 * or more where a cross-reference as long as the readers allow, with its
 * two "@", needs them. */
static inline size_t strip_limit(void)
{
    const size_t xref = static_cast<size_t>(ged_xref_limit()) + 2;
    return xref > PARM_STRIP_SIZE - 1 ? xref : static_cast<size_t>(PARM_STRIP_SIZE - 1);
}

/* The field's value becomes s, stripped of enclosing at-signs as
 * strip_enclosing_char strips them, as the field mask formats it. */
static inline void set_masked_stripped(FLD_STRUCT *field, const char *s)
{
    size_t n;
    const char *piece = strip_at_signs_of(s, strnlen(s, strip_limit()), &n);
    set_masked_piece(field, piece, n, false);
}

/* The n bytes of a GEDCOM value at text as they are written: with
 * --utf8 converted to UTF-8 (at most G2F_VALUE_BYTES of them, into the
 * thread's utf8Buf, valid until the next call), else as they stand;
 * *len is set to the result's length (charset.cpp). */
const char *value_to_utf8(const char *text, size_t n, size_t *len);
static inline const char *output_text(const char *text, size_t n, size_t *len)
{
    if (!utf8Output) {
        *len = n;
        return text;
    }
    return value_to_utf8(text, n, len);
}

/* set_masked_stripped with the value of node, as it is written. */
static inline void set_masked_stripped_value(FLD_STRUCT *field, NODE *node)
{
    size_t n;
    const char *s = node_value(node, SIZE_MAX, &n);
    s = output_text(s, n, &n);
    /* strip_limit is never below PARM_STRIP_SIZE - 1: a text no longer
     * than that is not cut, and the limit need not be asked for. */
    if (n > static_cast<size_t>(PARM_STRIP_SIZE - 1))
        n = cut_text(s, n, strip_limit());
    const char *piece = strip_at_signs_of(s, n, &n);
    set_masked_piece(field, piece, n, false);
}

static inline const char *text_or_empty(const unsigned char *s)
{
    return s ? ged_s(s) : "";
}

#endif /* G2F_VALUES_H */
