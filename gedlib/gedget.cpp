/*
 * gedget: node accessors, walks in file order, and the field finders.
 *
 * A node's line is [blanks] [@xref@ blanks] tag [delimiter value].  The
 * finders return references into the line itself (never copies); a field
 * is the first word of the returned text, or for values the rest of the
 * line.  Nothing here writes.
 */
#include "gedcom.h"
#include "gedchars.h"

unsigned char *ged_get_line(NODE *node)
{
    return node != nullptr ? node->line : nullptr;
}

NODE *ged_get_parent(NODE *node)
{
    return node != nullptr ? node->parent : nullptr;
}

NODE *ged_get_child(NODE *node)
{
    return node != nullptr ? node->child : nullptr;
}

NODE *ged_get_sibling(NODE *node)
{
    return node != nullptr ? node->sibling : nullptr;
}

NODE *ged_get_last_sibling(NODE *node)
{
    if (node == nullptr)
        return nullptr;
    while (node->sibling != nullptr)
        node = node->sibling;
    return node;
}

NODE *ged_get_previous_sibling(NODE *node)
{
    if (node == nullptr || node->parent == nullptr)
        return nullptr;
    NODE *prev = node->parent->child;
    if (prev == node)
        return nullptr;
    while (prev != nullptr && prev->sibling != node)
        prev = prev->sibling;
    return prev;
}

NODE *ged_get_next_level(NODE *node, int16_t *level)
{
    if (node == nullptr)
        return nullptr;
    if (node->child != nullptr) {
        if (level != nullptr)
            ++*level;
        return node->child;
    }
    while (node != nullptr) {
        if (node->sibling != nullptr)
            return node->sibling;
        node = node->parent;
        if (node != nullptr && level != nullptr)
            --*level;
    }
    return nullptr;
}

NODE *ged_get_next_node(NODE *node)
{
    return ged_get_next_level(node, nullptr);
}

NODE *ged_get_previous_node(NODE *node)
{
    if (node == nullptr)
        return nullptr;
    NODE *prev = ged_get_previous_sibling(node);
    if (prev == nullptr)
        return node->parent;
    while (prev->child != nullptr)
        prev = ged_get_last_sibling(prev->child);
    return prev;
}

/* Digits of a level as the writer prints it; below 10 (negative levels
 * included) counts one. */
static int32_t level_digits(int16_t level)
{
    int32_t digits = 1;
    for (int32_t v = level; v >= 10; v /= 10)
        ++digits;
    return digits;
}

/* Saturates at the largest 16-bit value rather than wrap to a size that
 * a caller could mistake for a small buffer. */
int16_t ged_get_tree_size(NODE *node)
{
    int32_t sum = 0;
    int16_t level = 0;
    for (NODE *n = node; n != nullptr; n = ged_get_next_level(n, &level)) {
        sum += n->length + 3 + level_digits(level);
        if (sum >= INT16_MAX)
            return INT16_MAX;
    }
    return static_cast<int16_t>(sum + 1);
}

/* The tag of a line whose first non-blank character p is "@": after the
 * cross-reference when a second "@" closes the word, else p itself. */
static unsigned char *tag_after_xref(unsigned char *p, unsigned char **xref)
{
    unsigned char *q = p + 1;
    while (!is_word_end(*q) && *q != '@')
        ++q;
    if (*q != '@')
        return p;
    *xref = p;
    p = q + 1;
    while (is_blank(*p))
        ++p;
    return p;
}

/* Finds the cross-reference (or none) and the tag of a line.  Every
 * field finder starts here, so the usual line, which has no
 * cross-reference, takes no call. */
static inline unsigned char *find_tag(unsigned char *line, unsigned char **xref)
{
    unsigned char *p = line;
    while (is_blank(*p))
        ++p;
    *xref = nullptr;
    if (*p == '@')
        return tag_after_xref(p, xref);
    return p;
}

unsigned char *ged_get_xref(NODE *node)
{
    if (node == nullptr || node->line == nullptr)
        return nullptr;
    unsigned char *xref;
    find_tag(node->line, &xref);
    return xref;
}

/* ged_get_tag of a node's line.  The line that begins with neither a
 * blank nor "@", the usual one, has its tag at its start: no search. */
static inline unsigned char *tag_of_line(unsigned char *line)
{
    if (!is_blank_or_xref(line[0]))
        return line;
    unsigned char *xref;
    return find_tag(line, &xref);
}

unsigned char *ged_get_tag(NODE *node)
{
    if (node == nullptr || node->line == nullptr)
        return nullptr;
    return tag_of_line(node->line);
}

/* The end of the word at p: its first blank or its terminator.  Four
 * characters a round; each is read only after the one before it proved
 * not to end the word, so never past the terminator. */
static inline unsigned char *word_end(unsigned char *p)
{
    for (;; p += 4) {
        if (is_word_end(p[0]))
            return p;
        if (is_word_end(p[1]))
            return p + 1;
        if (is_word_end(p[2]))
            return p + 2;
        if (is_word_end(p[3]))
            return p + 3;
    }
}

unsigned char *ged_get_value(NODE *node)
{
    if (node == nullptr || node->line == nullptr)
        return nullptr;
    unsigned char *p = word_end(tag_of_line(node->line));
    while (is_blank(*p))
        ++p;
    return p;
}

unsigned char *ged_get_value_raw(NODE *node)
{
    if (node == nullptr || node->line == nullptr)
        return nullptr;
    unsigned char *p = word_end(tag_of_line(node->line));
    if (*p != '\0')
        ++p;
    return p;
}
