/*
 * gedchars.h: the library's character classes, for its own sources and
 * the programs' shared library common/ (not installed).  A blank is one
 * of 9 to 13 or 32; a word ends at a blank or the terminator.  Looked up
 * rather than computed, since every character of every tag passes
 * through these tests.
 */
#ifndef GEDCHARS_H
#define GEDCHARS_H

namespace gedchars {

struct CharClasses {
    bool blank[256];         /* 9 to 13 and 32            */
    bool wordEnd[256];       /* a blank or the terminator */
    bool blankOrXref[256];   /* a blank or "@"            */
};

constexpr CharClasses make_char_classes()
{
    CharClasses t{};
    for (int c = 9; c <= 13; ++c)
        t.blank[c] = true;
    t.blank[static_cast<unsigned char>(' ')] = true;
    for (int c = 0; c < 256; ++c)
        t.wordEnd[c] = t.blank[c];
    t.wordEnd[0] = true;
    for (int c = 0; c < 256; ++c)
        t.blankOrXref[c] = t.blank[c];
    t.blankOrXref[static_cast<unsigned char>('@')] = true;
    return t;
}

inline constexpr CharClasses kChars = make_char_classes();

} // namespace gedchars

static inline bool is_blank(unsigned char c)
{
    return gedchars::kChars.blank[c];
}

static inline bool is_word_end(unsigned char c)
{
    return gedchars::kChars.wordEnd[c];
}

/* No character above the space ends a word: a cheap first test before
 * the table, for loops where word ends are rare. */
static inline bool may_end_word(unsigned char c)
{
    return c <= static_cast<unsigned char>(' ');
}

/* A line that begins with neither a blank nor "@" has its tag at its
 * start. */
static inline bool is_blank_or_xref(unsigned char c)
{
    return gedchars::kChars.blankOrXref[c];
}

#endif
