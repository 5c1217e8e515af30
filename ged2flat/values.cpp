/*
 * values.cpp: where ged2flat's field values are kept (valuePool blocks,
 * structPool for STORE), their release, and the slow paths of the field
 * mask.
 */
#include "g2f_values.h"

#include <cstddef>

void *alloc_in(POOL *pool, uint32_t bytes)
{
    if (!pool)
        return nullptr;
    POOL *saved = ged_get_pool();
    ged_set_pool(pool);
    void *p = ged_alloc_pool(bytes);
    ged_set_pool(saved);
    return p;
}

void *alloc_aligned(POOL *pool, uint32_t bytes)
{
    const uintptr_t align = alignof(max_align_t);
    unsigned char *p =
        static_cast<unsigned char *>(alloc_in(pool, bytes + static_cast<uint32_t>(align)));
    if (!p)
        return nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    return p + ((align - addr % align) % align);
}

void release_values(void)
{
    if (!g2f.valuePool)
        return;
    g2f.valueGeneration++;
    if (g2f.valueBlocksTaken == 1 && g2f.valueFirstBlock) {
        g2f.valueBlock = g2f.valueFirstBlock;
        g2f.valueBlockLeft = G2F_VALUE_BLOCK;
        g2f.valueBlockGen = g2f.valueGeneration;
        return;
    }
    POOL *saved = ged_get_pool();
    ged_set_pool(g2f.valuePool);
    ged_reset_pool();
    ged_set_pool(saved);
    g2f.valueBlocksTaken = 0;
    g2f.valueFirstBlock = nullptr;
}

void forget_value_blocks(void)
{
    g2f.valueBlock = nullptr;
    g2f.valueBlockLeft = 0;
    g2f.valueBlockGen = 0;
    g2f.valueBlocksTaken = 0;
    g2f.valueFirstBlock = nullptr;
}

/* The first backslash that an "n" follows becomes two fill characters,
 * and the result then ends with CR LF in place of its last two
 * characters: with --utf8 whole characters; in bytes its last two bytes,
 * the rest of a UTF-8 character they would cut (in a result that is
 * valid UTF-8) becoming fill. */
[[gnu::noinline]] size_t apply_line_break(char *out, size_t len, char fill, char *b)
{
    const char *end = out + len;
    for (; b && b + 1 < end;
         b = static_cast<char *>(memchr(b + 1, '\\', static_cast<size_t>(end - b - 1))))
        if (b[1] == 'n') {
            b[0] = fill;
            b[1] = fill;
            unsigned char *u = ged_u(out);
            size_t at = len - 2;
            if (utf8Output) {
                at = ged_utf8_tail(u, len, 2);
            } else if ((u[at] & 0xC0) == 0x80) {
                const size_t lead = ged_utf8_cut(u, len, at);
                memset(out + lead, fill, at - lead);
            }
            out[at] = '\r';
            out[at + 1] = '\n';
            out[at + 2] = '\0';
            return at + 2;
        }
    return len;
}

size_t fit_chars_length(const FLD_STRUCT *field, const char *text, size_t n)
{
    const unsigned char *u = ged_u(text);
    const size_t L = static_cast<size_t>(field->field_len);
    const size_t chars = ged_utf8_chars(u, n);
    if (chars <= L)
        return n + (L - chars);
    if (field->justify_code == 'R')
        return n - ged_utf8_tail(u, n, L);
    return ged_utf8_head(u, n, L);
}

size_t fit_chars(const FLD_STRUCT *field, const char *text, size_t n, char *out)
{
    const size_t size = fit_chars_length(field, text, n) + 1;
    return ged_utf8_fit(ged_u(text), n, field->field_len, GED_WIDTH_CHARS,
                        field->justify_code == 'R', static_cast<unsigned char>(field->fill_char),
                        ged_u(out), size);
}

void mend_cut(const FLD_STRUCT *field, const char *text, size_t n, char *out)
{
    const size_t L = static_cast<size_t>(field->field_len);
    ged_utf8_fit(ged_u(text), n, field->field_len, GED_WIDTH_BYTES, field->justify_code == 'R',
                 static_cast<unsigned char>(field->fill_char), ged_u(out), L + 1);
}

char *apply_field_mask(FLD_STRUCT *field, const char *text, int16_t clip)
{
    if (!text)
        text = "";
    g2f.maskLen = format_masked(field, text, mask_input_length(text, clip), g2f.maskBuf);
    return g2f.maskBuf;
}

namespace {

/* bytes for a value in valuePool, from the current block. */
inline char *value_alloc(size_t bytes)
{
    if (g2f.valueBlockGen != g2f.valueGeneration || g2f.valueBlockLeft < bytes) {
        size_t take = bytes > G2F_VALUE_BLOCK ? bytes : static_cast<size_t>(G2F_VALUE_BLOCK);
        char *block = static_cast<char *>(alloc_in(g2f.valuePool, static_cast<uint32_t>(take)));
        if (!block)
            return nullptr;
        if (++g2f.valueBlocksTaken == 1 && take == G2F_VALUE_BLOCK)
            g2f.valueFirstBlock = block;
        g2f.valueBlock = block;
        g2f.valueBlockLeft = take;
        g2f.valueBlockGen = g2f.valueGeneration;
    }
    char *p = g2f.valueBlock;
    g2f.valueBlock += bytes;
    g2f.valueBlockLeft -= bytes;
    return p;
}

} // namespace

char *scratch_value(size_t bytes)
{
    return value_alloc(bytes);
}

/* The field's own buffer of that pool when it is live and large enough,
 * else a new one, which grows geometrically when it replaces a live one,
 * so that repeated CONC joins stay linear. */
[[gnu::noinline]] char *value_buffer(FLD_STRUCT *field, bool store, size_t need)
{
    if (need > UINT32_MAX / 4)
        return nullptr;
    char **buf = store ? &field->store_buf : &field->own_buf;
    uint32_t *cap = store ? &field->store_cap : &field->own_cap;
    bool live = store ? field->store_buf != nullptr
                      : (field->own_buf != nullptr && field->own_gen == g2f.valueGeneration);
    if (!live)
        *cap = 0;
    if (*cap >= need)
        return *buf;

    uint32_t newCap = static_cast<uint32_t>(need);
    if (live && 2 * static_cast<size_t>(*cap) > need)
        newCap = 2 * *cap;
    char *dest = static_cast<char *>(store ? alloc_in(structPool, newCap) : value_alloc(newCap));
    if (!dest)
        return nullptr;
    *buf = dest;
    *cap = newCap;
    if (!store)
        field->own_gen = g2f.valueGeneration;
    return dest;
}

/* The field's own buffer of that pool is rewritten in place when it is
 * large enough; the sources may lie in it (the field's current value),
 * which is why tail moves first and prefix only when elsewhere.  The
 * default text is never written. */
void assign_value(FLD_STRUCT *field, bool store, const char *prefix, size_t plen,
                  const char *mid, size_t mlen, const char *tail, size_t tlen)
{
    size_t need = plen + mlen + tlen + 1;
    char *dest = value_buffer(field, store, need);
    if (!dest)
        return;
    if (tlen)
        memmove(dest + plen + mlen, tail, tlen);
    if (mlen)
        memcpy(dest + plen, mid, mlen);
    if (plen && prefix != dest)
        memmove(dest, prefix, plen);
    dest[plen + mlen + tlen] = '\0';
    field->value = dest;
    field->value_len = static_cast<uint32_t>(need - 1);
}
