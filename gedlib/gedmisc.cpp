/*
 * gedmisc: comparing first words and stepping through text word by word.
 *
 * A word is a run of characters that are neither blanks (9 to 13, 32) nor
 * the terminator.  Nothing here allocates; only ged_clip_word writes, one
 * terminator into the caller's text.
 */
#include "gedcom.h"
#include "gedchars.h"

static inline unsigned char fold(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

/* Walks while the (folded) characters agree and line2 is inside its first
 * word; the words are equal when they stop together.  Folding leaves the
 * word ends alone, so they are tested on the folded characters. */
template <bool Fold>
static int16_t match_first_words(const unsigned char *a, const unsigned char *b)
{
    if (a == nullptr || b == nullptr)
        return 1;
    for (;; ++a, ++b) {
        const unsigned char x = Fold ? fold(*a) : *a;
        const unsigned char y = Fold ? fold(*b) : *b;
        if (x != y)
            return is_word_end(x) && is_word_end(y) ? 0 : 1;
        if (is_word_end(y))
            return 0;
    }
}

int16_t ged_match(const unsigned char *line1, const unsigned char *line2)
{
    return match_first_words<false>(line1, line2);
}

int16_t ged_imatch(const unsigned char *line1, const unsigned char *line2)
{
    return match_first_words<true>(line1, line2);
}

int16_t ged_match_tags(NODE *node1, NODE *node2)
{
    unsigned char *tag1 = ged_get_tag(node1);
    unsigned char *tag2 = ged_get_tag(node2);
    if (tag1 == nullptr || tag2 == nullptr)
        return 1;
    return ged_match(tag1, tag2);
}

/*
 * Compares the first n words of line1 with the start of line2.  When the
 * n words were passed:  0 line2 ends there too;  1 line2 goes on after a
 * blank;  3 line1 is greater at the first difference, or both go on after
 * a blank;  4 line1 is less.  When the texts parted (or line1 ended)
 * first:  2 line1 goes on after a blank where line2 ends;  3 greater;
 * 4 less;  -1 both ended.  -1 also for a none text.  A negative n never
 * counts down, so the whole of line1 is compared; n of 0 compares nothing.
 */
int16_t ged_matchn(const unsigned char *line1, const unsigned char *line2,
                   int16_t n)
{
    if (line1 == nullptr || line2 == nullptr)
        return -1;
    const unsigned char *p1 = line1;
    const unsigned char *p2 = line2;
    int32_t left = n;
    while (*p1 == *p2 && left != 0 && *p1 != '\0') {
        ++p1;
        ++p2;
        if (left > 0 && is_word_end(*p1) && !is_word_end(p1[-1]))
            --left;
    }
    unsigned char c1 = *p1;
    unsigned char c2 = *p2;
    if (left != 0) {
        if (is_blank(c1) && c2 == '\0')
            return 2;
        if (c1 > c2)
            return 3;
        if (c1 < c2)
            return 4;
        return -1;
    }
    if (c1 == '\0' && is_blank(c2))
        return 1;
    if (c1 == '\0' && c2 == '\0')
        return 0;
    if (c1 > c2 || (is_blank(c1) && is_blank(c2)))
        return 3;
    if (c1 < c2)
        return 4;
    return -1;
}

void ged_clip_word(unsigned char *ptr)
{
    if (ptr == nullptr || *ptr == '\0')
        return;
    while (!is_word_end(*ptr))
        ++ptr;
    if (*ptr != '\0')
        *ptr = '\0';
}

unsigned char *ged_skip_word(const unsigned char *wordPtr)
{
    if (wordPtr == nullptr || *wordPtr == '\0')
        return nullptr;
    const unsigned char *p = wordPtr;
    while (!is_word_end(*p))
        ++p;
    while (is_blank(*p))
        ++p;
    if (*p == '\0')
        return nullptr;
    return const_cast<unsigned char *>(p);
}

/* wordPtr never moves back past the first word of startLine, so a
 * reference in front of startLine cannot walk out of the text. */
unsigned char *ged_prev_word(const unsigned char *wordPtr,
                             const unsigned char *startLine)
{
    if (wordPtr == nullptr || startLine == nullptr || *wordPtr == '\0')
        return nullptr;
    const unsigned char *start = startLine;
    while (is_blank(*start))
        ++start;
    const unsigned char *p = wordPtr;
    while (is_blank(*p))
        ++p;
    if (p <= start)
        return nullptr;
    while (p > start && !is_blank(*p))
        --p;
    while (p > start && is_blank(*p))
        --p;
    while (p > start && !is_blank(*p))
        --p;
    while (is_blank(*p))
        ++p;
    return const_cast<unsigned char *>(p);
}
