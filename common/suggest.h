/*
 * suggest.h: the nearest known word to a misspelt one.
 *
 * Words compare by edit distance (optimal string alignment: a character
 * inserted, removed or replaced, or two neighbours swapped, each counts
 * one), with the letters a-z and A-Z taken as equal, so that "birt" finds
 * "BIRT" and "define_feild" finds "define_field".  A word is close enough
 * when its distance is at most suggest_limit() of its length and below
 * that length: 1 for words of up to 4 characters, 2 for up to 8, 3 for
 * longer ones.  Beyond that no suggestion is better than a wrong one.
 */
#ifndef GEDPROG_SUGGEST_H
#define GEDPROG_SUGGEST_H

#include <cstddef>
#include <cstdint>

enum {
    SUGGEST_WORD_MAX = 64 /* longest word compared; longer ones find nothing */
};

/* Distance of a and b as above; SUGGEST_FAR when either is none or longer
 * than SUGGEST_WORD_MAX. */
enum { SUGGEST_FAR = 1000 };
int32_t suggest_distance(const char *a, const char *b);

/* The largest distance accepted for a word of length characters. */
int32_t suggest_limit(size_t length);

/* The entry of words[0 .. count) nearest to word, or none when word is
 * empty, is itself an entry, or no entry is close enough.  Of entries at
 * the same distance the one that also matches the case of word more
 * closely wins, then the earlier one.  None entries are passed over. */
const char *suggest_nearest(const char *word, const char *const *words, size_t count);

#endif /* GEDPROG_SUGGEST_H */
