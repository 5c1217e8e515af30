/*
 * f2g_text.h: flat2ged's small text helpers: case-blind comparison,
 * bounded copies, the decimal reading of parameter values, type letters,
 * and copies into the current pool.
 */
#ifndef F2G_TEXT_H
#define F2G_TEXT_H

#include <cstddef>
#include <cstdint>

/* The blanks: the characters 9 to 13 and 32. */
extern const char F2G_BLANKS[];

/* The empty text of every field that carries no value for the current
 * line.  Never written. */
extern char emptyText[1];

/* c in upper case where it is a to z. */
unsigned char upper(unsigned char c);
/* Whole texts equal without regard to the case of A to Z. */
bool equals_nocase(const char *a, const char *b);
/* Copies at most size - 1 characters of src and the terminator. */
void copy_bounded(char *dst, size_t size, const char *src);
/* The decimal conversion of parameter values, as strtol does it in base
 * 10, of the n characters at s: leading blanks (9 to 13, 32) and a sign,
 * digits up to the first other character, 0 without digits; values out of
 * the 16-bit range are held at its ends. */
int16_t decimal_piece(const char *s, size_t n);
/* decimal_piece of the whole text s. */
int16_t decimal(const char *s);
/* Record type of a TYPE value: its first letter, A for anything else. */
int16_t type_index(const char *value);
/* size bytes from the current pool, aligned for a structure with
 * pointers (the pools only keep their cursor even); none when the pool
 * cannot supply them. */
void *alloc_aligned(uint32_t size);
/* A copy of the n characters at src, terminated, in the current pool; the
 * empty text when the pool cannot supply it (it has reported 3). */
char *pool_copy(const char *src, size_t n);

/* Whether a parameter value names the upper-case word: equal to it
 * without regard to the case of A to Z, blanks after it passed over.
 * How word values (FORMAT=CSV, DATE=ISO) are told. */
inline bool names_value_word(const char *value, const char *word)
{
    for (; *word; word++, value++) {
        const char c = (*value >= 'a' && *value <= 'z') ? static_cast<char>(*value - 'a' + 'A')
                                                        : *value;
        if (c != *word)
            return false;
    }
    while (*value == ' ' || (*value >= '\t' && *value <= '\r'))
        value++;
    return *value == 0;
}

#endif /* F2G_TEXT_H */
