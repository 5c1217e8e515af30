/*
 * gedask: queries by a path of tags given as a chain of nodes (each node
 * the first child of the one before; only the tags count).
 *
 * The hunt is a depth-first search with backtracking that keeps a node
 * position and a path position in step: the node is always a candidate
 * for the path element at the same depth, and the last parent is the
 * node whose children are being searched.  Matches are counted in this
 * order: for each first-level candidate in sibling order, every match that
 * begins with it (recursively in the same order) before those that begin
 * with a later sibling.  The tree is never changed.
 */
#include "gedcom.h"

int16_t ged_inherits(NODE *node1, NODE *node2)
{
    return ged_match_tags(node1, node2) == 0 ? 1 : 0;
}

NODE *ged_hunt_tags(NODE *obj, NODE *msg, int16_t *nth)
{
    if (msg == nullptr)
        return obj;
    int16_t first = 1; /* a missing counter selects the first match */
    if (nth == nullptr)
        nth = &first;

    NODE *node = obj;
    NODE *lastParent = ged_get_parent(obj);
    NODE *pos = msg;
    /* The element above pos; msg is the top whatever its own links say. */
    auto up = [msg](NODE *p) { return p == msg ? nullptr : p->parent; };

    while (pos != nullptr) {
        const unsigned char *want = ged_get_tag(pos);
        while (node != nullptr && ged_match(ged_get_tag(node), want) != 0)
            node = node->sibling;

        if (node != nullptr && pos->child != nullptr) {
            /* Matched an inner element: search its children for the next. */
            lastParent = node;
            node = node->child;
            pos = pos->child;
            continue;
        }
        if (node != nullptr) {
            /* Matched the last element. */
            if (--*nth <= 0)
                return node;
        } else {
            /* No candidate left here: back to the node whose children were
             * searched, and to its path element. */
            node = lastParent;
            pos = up(pos);
        }
        /* Climb to the nearest candidate with a next sibling. */
        while (pos != nullptr && node != nullptr && node->sibling == nullptr) {
            node = node->parent;
            pos = up(pos);
        }
        if (pos == nullptr || node == nullptr)
            break;
        node = node->sibling;
        lastParent = node->parent;
    }
    return nullptr;
}

NODE *ged_ask(NODE *obj, NODE *msg, int16_t nth)
{
    if (msg == nullptr)
        return nth < 2 ? obj : nullptr;
    NODE *first = ged_get_child(obj);
    if (first == nullptr)
        return nullptr;
    return ged_hunt_tags(first, msg, &nth);
}

NODE *ged_ask_partial(NODE *obj, NODE *msg, int16_t nth)
{
    if (msg == nullptr)
        return nth < 2 ? obj : nullptr;
    if (nth <= 0)
        nth = 1;
    NODE *result = nullptr;
    for (NODE *node = obj; node != nullptr && nth > 0;
         node = ged_get_next_node(node)) {
        if (node->child != nullptr)
            result = ged_hunt_tags(node->child, msg, &nth);
    }
    return result;
}
