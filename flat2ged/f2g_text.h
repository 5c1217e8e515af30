/*
 * f2g_text.h: flat2ged's text helpers: those it shares with ged2flat
 * (prog_text.h: case-blind comparison, bounded copies, the decimal
 * reading of parameter values, type letters) and its copies into the
 * current pool.
 */
#ifndef F2G_TEXT_H
#define F2G_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prog_text.h"

/* The empty text of every field that carries no value for the current
 * line.  Never written. */
extern char emptyText[1];

/* size bytes from the current pool, aligned for a structure with
 * pointers (the pools only keep their cursor even); none when the pool
 * cannot supply them. */
void *alloc_aligned(uint32_t size);
/* A copy of the n characters at src, terminated, in the current pool; the
 * empty text when the pool cannot supply it (it has reported 3). */
char *pool_copy(const char *src, size_t n);

/* Copies n bytes from from to to, which do not overlap, as memcpy does;
 * a copy of up to 16 bytes, the size of nearly every tag, value and line
 * piece, is done here in two overlapping moves instead of a call. */
inline void copy_short(void *to, const void *from, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(to);
    const unsigned char *s = static_cast<const unsigned char *>(from);
    if (n > 16) {
        memcpy(d, s, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        memcpy(&head, s, 8);
        memcpy(&tail, s + n - 8, 8);
        memcpy(d, &head, 8);
        memcpy(d + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, s, 4);
        memcpy(&tail, s + n - 4, 4);
        memcpy(d, &head, 4);
        memcpy(d + n - 4, &tail, 4);
    } else if (n > 0) {
        const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
        d[0] = first;
        d[n / 2] = middle;
        d[n - 1] = last;
    }
}

#endif /* F2G_TEXT_H */
