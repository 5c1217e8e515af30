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
    bool digit[256];         /* 0 to 9                    */
    bool lineEnd[256];       /* CR or LF                  */
    bool spaceOrTab[256];    /* the blanks after a level  */
    bool filler[256];        /* a blank or Ctrl-Z: passes between lines */
    bool levelStart[256];    /* a digit or "+": begins a level          */
    bool textRange[256];     /* 32 to 127: what a tag or cross-reference
                                may hold without a report               */
    bool tagChar[256];       /* 33 to 127: within that range, no blank  */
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
    for (int c = '0'; c <= '9'; ++c)
        t.digit[c] = t.levelStart[c] = true;
    t.levelStart[static_cast<unsigned char>('+')] = true;
    t.lineEnd[static_cast<unsigned char>('\r')] = t.lineEnd[static_cast<unsigned char>('\n')] = true;
    t.spaceOrTab[static_cast<unsigned char>(' ')] = t.spaceOrTab[static_cast<unsigned char>('\t')] = true;
    for (int c = 0; c < 256; ++c)
        t.filler[c] = t.blank[c];
    t.filler[26] = true;
    for (int c = 32; c <= 127; ++c)
        t.textRange[c] = true;
    for (int c = 33; c <= 127; ++c)
        t.tagChar[c] = true;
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

/* The reader's characters come as int, with EOF (-1) among them: the
 * classes below are false for EOF and anything else outside 0 to 255. */
namespace gedchars {
inline bool in_class(const bool (&table)[256], int c)
{
    return static_cast<unsigned>(c) < 256u && table[c];
}
} // namespace gedchars

static inline bool char_is_blank(int c) { return gedchars::in_class(gedchars::kChars.blank, c); }
static inline bool char_is_digit(int c) { return gedchars::in_class(gedchars::kChars.digit, c); }
static inline bool char_is_line_end(int c) { return gedchars::in_class(gedchars::kChars.lineEnd, c); }
static inline bool char_is_space_or_tab(int c)
{
    return gedchars::in_class(gedchars::kChars.spaceOrTab, c);
}
static inline bool char_is_filler(int c) { return gedchars::in_class(gedchars::kChars.filler, c); }
static inline bool char_is_level_start(int c)
{
    return gedchars::in_class(gedchars::kChars.levelStart, c);
}
/* Outside 32 to 127 (EOF included): a report inside a tag or reference. */
static inline bool char_outside_text(int c) { return !gedchars::in_class(gedchars::kChars.textRange, c); }

#endif
