/*
 * gedtree: the general tree walk and the cross-reference query built on it.
 *
 * ged_apply_tree visits nodes in file order (parents before children,
 * children in sibling order) and never climbs above the level of the node
 * it was given.  It keeps no state of its own beyond the current node and
 * its level, so a callback may rewrite the node it is given and that
 * node's subtree; it must leave alone the links still to be followed (the
 * next sibling and the parent chain).
 */
#include "gedcom.h"

NODE *ged_apply_tree(NODE *tree, int16_t startLevel, int16_t forestFlag,
                     GED_WALK_FN function, void *arg1, void *arg2)
{
    if (function == nullptr)
        return nullptr;
    NODE *node = tree;
    int16_t level = startLevel;
    while (node != nullptr) {
        /* Descend.  The child link is read after the callback, which may
         * have rewritten the subtree; a node whose children the callback
         * removed has been visited already and is treated as a leaf. */
        bool visited = false;
        while (node->child != nullptr) {
            if (function(level, node, arg1, arg2) == 0)
                return node;
            if (node->child == nullptr) {
                visited = true;
                break;
            }
            ++level;
            node = node->child;
        }
        if (!visited && function(level, node, arg1, arg2) == 0)
            return node;
        /* Climb to the nearest node with a next sibling, but never above
         * the level of tree. */
        while (node->sibling == nullptr && level > startLevel) {
            --level;
            node = node->parent;
            if (node == nullptr) /* parent chain broken by a callback */
                return nullptr;
        }
        if (level <= startLevel && forestFlag == 0)
            break;
        node = node->sibling;
    }
    return nullptr;
}

int16_t ged_match_xrefs(int16_t unreferencedLevel, NODE *obj, void *xref,
                        void *unreferencedArg2)
{
    (void)unreferencedLevel;
    (void)unreferencedArg2;
    return ged_match(ged_get_xref(obj), static_cast<const unsigned char *>(xref));
}

NODE *ged_ask_xref(NODE *obj, const unsigned char *xref)
{
    if (obj == nullptr || xref == nullptr)
        return nullptr;
    return ged_apply_tree(obj, 0, 1, ged_match_xrefs,
                          const_cast<unsigned char *>(xref), nullptr);
}
