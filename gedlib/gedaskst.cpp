/*
 * gedaskst: the queries of gedask with the path given as text, tag words
 * separated by blanks ("NAME GIVN").  The path position is always the
 * start of a word of msg; the element below is the next word and the
 * element above the previous one, none past either end.  The search and
 * the order in which matches are counted are those of ged_hunt_tags.
 */
#include "gedcom.h"

static bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

NODE *ged_hunt_tags_string(NODE *obj, const unsigned char *msg, int16_t *nth)
{
    if (msg == nullptr)
        return obj;
    int16_t first = 1; /* a missing counter selects the first match */
    if (nth == nullptr)
        nth = &first;

    const unsigned char *pos = msg;
    while (is_blank(*pos))
        ++pos;
    NODE *node = obj;
    NODE *lastParent = ged_get_parent(obj);

    while (pos != nullptr) {
        while (node != nullptr && ged_match(ged_get_tag(node), pos) != 0)
            node = node->sibling;

        if (node != nullptr) {
            const unsigned char *next = ged_skip_word(pos);
            if (next != nullptr) {
                /* Matched an inner element: search its children. */
                lastParent = node;
                node = node->child;
                pos = next;
                continue;
            }
            /* Matched the last element. */
            if (--*nth <= 0)
                return node;
        } else {
            node = lastParent;
            pos = ged_prev_word(pos, msg);
        }
        while (pos != nullptr && node != nullptr && node->sibling == nullptr) {
            node = node->parent;
            pos = ged_prev_word(pos, msg);
        }
        if (pos == nullptr || node == nullptr)
            break;
        node = node->sibling;
        lastParent = node->parent;
    }
    return nullptr;
}

NODE *ged_ask_string(NODE *obj, const unsigned char *msg, int16_t nth)
{
    if (msg == nullptr)
        return nth < 2 ? obj : nullptr;
    if (*msg == '\0')
        return nullptr;
    NODE *first = ged_get_child(obj);
    if (first == nullptr)
        return nullptr;
    return ged_hunt_tags_string(first, msg, &nth);
}

NODE *ged_ask_partial_string(NODE *obj, const unsigned char *msg, int16_t nth)
{
    if (msg == nullptr)
        return nth < 2 ? obj : nullptr;
    if (*msg == '\0')
        return nullptr;
    if (nth <= 0)
        nth = 1;
    NODE *result = nullptr;
    for (NODE *node = obj; node != nullptr && nth > 0;
         node = ged_get_next_node(node)) {
        if (node->child != nullptr)
            result = ged_hunt_tags_string(node->child, msg, &nth);
    }
    return result;
}
