/*
 * gedwidth: widths of UTF-8 text in characters, cuts that fall between
 * characters, and the laying out of a text in a fixed-width field.
 */
#include <cstring>

#include "gedcom.h"
#include "gedutf8.h"

namespace {

/* Length of the character at p: its valid sequence, or the one byte. */
size_t char_len(const unsigned char *p, size_t n)
{
    size_t k = gedutf8::seq_len(p, n);
    return k > 0 ? k : 1;
}

} // namespace

// A null text is valid only with len 0; one malformed, overlong or truncated sequence makes the
// whole text invalid.
bool ged_utf8_valid(const unsigned char *text, size_t len)
{
    if (text == nullptr)
        return len == 0;
    for (size_t i = 0; i < len;) {
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        size_t k = gedutf8::seq_len(text + i, len - i);
        if (k == 0)
            return false;
        i += k;
    }
    return true;
}

// A byte that begins no valid sequence counts as one character, so C3 A9 FF gives 2, and malformed
// text still advances to its end.
size_t ged_utf8_chars(const unsigned char *text, size_t len)
{
    if (text == nullptr)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < len; ++n)
        i += text[i] < 0x80 ? 1 : char_len(text + i, len - i);
    return n;
}

size_t ged_utf8_head(const unsigned char *text, size_t len, size_t n)
{
    if (text == nullptr)
        return 0;
    size_t i = 0;
    for (size_t c = 0; c < n && i < len; ++c)
        i += text[i] < 0x80 ? 1 : char_len(text + i, len - i);
    return i;
}

// Gives the byte offset where the last n characters begin: it counts them all, then skips total -
// n from the front. With n or fewer characters, or a null text, it is 0.
size_t ged_utf8_tail(const unsigned char *text, size_t len, size_t n)
{
    size_t total = ged_utf8_chars(text, len);
    return total <= n ? 0 : ged_utf8_head(text, len, total - n);
}

size_t ged_utf8_cut(const unsigned char *text, size_t len, size_t maxBytes)
{
    if (text == nullptr)
        return 0;
    if (len <= maxBytes)
        return len;
    // In text that isn't valid UTF-8, continuation bytes mark no character boundary, so the cut
    // stays at maxBytes.
    if (!ged_utf8_valid(text, len))
        return maxBytes;
    // len > maxBytes here, so text[k] is within the text. For 61 C3 A9 and maxBytes 2, text[2] is
    // a continuation byte, k drops to 1, and the whole C3 A9 is left out.
    size_t k = maxBytes;
    while (k > 0 && gedutf8::is_continuation(text[k]))
        --k;
    return k;
}

size_t ged_utf8_fit(const unsigned char *text, size_t len, int32_t width, GedWidthMode mode,
                    bool right, unsigned char fill, unsigned char *out, size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return 0;
    static const unsigned char EMPTY[1] = {0};
    if (text == nullptr) {
        text = EMPTY;
        len = 0;
    }
    size_t from = 0, to = len, pad = 0;
    if (width > 0) {
        size_t w = static_cast<size_t>(width);
        if (mode == GED_WIDTH_CHARS) {
            size_t chars = ged_utf8_chars(text, len);
            if (chars <= w)
                pad = w - chars;
            else if (right)
                from = ged_utf8_tail(text, len, w);
            else
                to = ged_utf8_head(text, len, w);
        } else if (len <= w) {
            pad = w - len;
        } else if (!right) {
            to = ged_utf8_cut(text, len, w);
            pad = w - to;
        } else {
            // Keeps the last w bytes, moving forward past a split character. C3 A9 61 with w 2
            // starts at 1, moves to 2, and pad becomes 1 to keep the field 2 bytes wide.
            from = len - w;
            if (ged_utf8_valid(text, len))
                while (from < len && gedutf8::is_continuation(text[from]))
                    ++from;
            pad = w - (len - from);
        }
    } else {
        to = 0;
    }

    /* Written within outSize - 1 bytes, the text cut between characters. */
    size_t cap = outSize - 1, n = 0;
    auto put_fill = [&] {
        size_t k = pad < cap - n ? pad : cap - n;
        memset(out + n, fill, k);
        n += k;
    };
    if (right)
        put_fill();
    size_t body = ged_utf8_cut(text + from, to - from, cap - n);
    if (body > 0)
        memcpy(out + n, text + from, body);
    n += body;
    // Fill follows only a text written whole; after one cut for lack of room, it could land in the
    // bytes the cut left free.
    if (!right && body == to - from)
        put_fill();
    out[n] = '\0';
    return n;
}
