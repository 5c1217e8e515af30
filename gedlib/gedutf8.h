/*
 * gedutf8.h: UTF-8 sequences, for the library's character-set sources
 * only (not installed).  Valid means the shortest form of a code point
 * up to U+10FFFF that is not a surrogate.
 */
#ifndef GEDUTF8_H
#define GEDUTF8_H

#include <cstddef>
#include <cstdint>

namespace gedutf8 {

/* Continuation bytes a lead byte needs, and the range its first one must
 * lie in; need 0 and lo > hi for a byte that begins no sequence (ASCII has
 * need 0 with the range left empty too: callers test it first). */
struct Lead {
    uint8_t need;
    uint8_t lo;
    uint8_t hi;
};

constexpr Lead lead_of(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 1, 0};
}

/* Length of the valid sequence that begins at p (n bytes there), or 0
 * when none does. */
inline size_t seq_len(const unsigned char *p, size_t n)
{
    if (p[0] < 0x80)
        return 1;
    Lead l = lead_of(p[0]);
    if (l.need == 0 || n <= l.need)
        return 0;
    if (p[1] < l.lo || p[1] > l.hi)
        return 0;
    for (size_t k = 2; k <= l.need; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return size_t{l.need} + 1;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/* Writes code point cp (below 0x110000, not a surrogate) at out, which has
 * room for 4 bytes; returns its length. */
inline size_t encode(uint32_t cp, unsigned char *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

constexpr uint32_t REPLACEMENT = 0xFFFD;

} // namespace gedutf8

#endif /* GEDUTF8_H */
