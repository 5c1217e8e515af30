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

#endif /* F2G_TEXT_H */
