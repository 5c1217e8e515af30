/*
 * prog_text.h: the small text helpers both programs use on parameter
 * values, device names and field texts.  The character classes are the
 * library's own (gedchars.h): a blank is one of 9 to 13 or 32, a word
 * ends at a blank or the terminator.  Case is that of A to Z only.
 */
#ifndef PROG_TEXT_H
#define PROG_TEXT_H

#include <cstddef>
#include <cstdint>

#include "gedchars.h"

static inline bool is_blank_char(char c)
{
    return is_blank(static_cast<unsigned char>(c));
}

static inline bool is_blank_char(unsigned char c)
{
    return is_blank(c);
}

/* The first character from p on that ends a word.  Every character that
 * ends one is at most a blank; most that do not are above it. */
static inline const unsigned char *past_word(const unsigned char *p)
{
    for (;;) {
        while (!may_end_word(*p))
            p++;
        if (is_word_end(*p))
            return p;
        p++;
    }
}

static inline char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/* Whole texts equal without regard to case. */
static inline bool equal_nocase(const char *a, const char *b)
{
    while (*a && upper_ascii(*a) == upper_ascii(*b)) {
        a++;
        b++;
    }
    return upper_ascii(*a) == upper_ascii(*b);
}

/* value is word (upper case) without regard to case, with any trailing
 * blanks passed over: how the word values of keys (FORMAT=CSV, DATE=ISO)
 * are told. */
static inline bool names_word(const char *value, const char *word)
{
    for (; *word; word++, value++)
        if (upper_ascii(*value) != *word)
            return false;
    while (is_blank_char(*value))
        value++;
    return *value == '\0';
}

/* value begins with key, without regard to case. */
static inline bool begins_nocase(const char *value, const char *key)
{
    for (; *key; key++, value++)
        if (*value == '\0' || upper_ascii(*value) != upper_ascii(*key))
            return false;
    return true;
}

/* Copies at most size - 1 characters of src (none: the empty text) and
 * the terminator; returns the characters copied.  The texts are short,
 * so a plain loop beats measuring them first. */
static inline size_t copy_bounded(char *dst, size_t size, const char *src)
{
    size_t n = 0;
    if (src)
        for (; src[n] && n < size - 1; n++)
            dst[n] = src[n];
    dst[n] = '\0';
    return n;
}

/* The decimal conversion of parameter values, as strtol does it in base
 * 10, of the n characters at s: leading blanks and a sign, digits up to
 * the first other character, 0 without digits; values out of the 16-bit
 * range are held at its ends. */
static inline int16_t decimal_piece(const char *s, size_t n)
{
    const char *end = s + n;
    while (s < end && is_blank_char(*s))
        s++;
    bool negative = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+'))
        s++;
    /* Past the 16-bit range the digits no longer matter: only the sign
     * decides which end the value is held at. */
    int32_t v = 0;
    for (; s < end && *s >= '0' && *s <= '9'; s++)
        if (v <= INT16_MAX + 1)
            v = v * 10 + (*s - '0');
    if (negative)
        v = -v;
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

/* decimal_piece of the whole text s. */
static inline int16_t decimal_value(const char *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return decimal_piece(s, n);
}

/* Record type of a TYPE value, 0 to 25 for A to Z in either case; a
 * value that does not begin with a letter selects A. */
static inline int16_t type_index(const char *value)
{
    char c = upper_ascii(value[0]);
    return (c >= 'A' && c <= 'Z') ? static_cast<int16_t>(c - 'A') : 0;
}

#endif /* PROG_TEXT_H */
