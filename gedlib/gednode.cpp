/*
 * gednode: changing the shape of node trees.
 *
 * Invariant kept by every function: the children of a node are the chain
 * from its child through sibling, and each has that node as parent.
 * Nothing is allocated or freed; a detached node stays valid in its pool
 * and may be attached elsewhere.  A node handed to a connect function
 * brings its chain of following siblings with it.
 */
#include "gedcom.h"
#include "gedchars.h"

/* Gives every node of the chain at first the parent, and returns the
 * chain's last node. */
static NODE *adopt_chain(NODE *first, NODE *parent)
{
    NODE *last = first;
    for (NODE *n = first; n != nullptr; n = n->sibling) {
        n->parent = parent;
        last = n;
    }
    return last;
}

NODE *ged_connect_child(NODE *parent, NODE *child, int16_t pos)
{
    if (parent == nullptr)
        return nullptr;
    if (parent->child != nullptr && pos != 1) {
        /* pos n (2 or more) means after the (n-1)-th child; 0 or negative
         * means after the last, which a sibling position of 0 gives. */
        int16_t sibPos = pos > 1 ? static_cast<int16_t>(pos - 1) : 0;
        ged_connect_sibling(parent->child, child, sibPos);
        return child;
    }
    NODE *former = pos == 1 ? parent->child : nullptr;
    parent->child = child;
    if (child != nullptr) {
        NODE *last = adopt_chain(child, parent);
        if (pos == 1)
            last->sibling = former;
    }
    return child;
}

NODE *ged_connect_sibling(NODE *sibling1, NODE *sibling2, int16_t pos)
{
    if (sibling1 == nullptr)
        return sibling2;
    /* Positions below 1 never count down to 0: the walk ends at the last
     * node.  Counting in 32 bits keeps that true for any chain length. */
    int32_t count = pos;
    NODE *at = sibling1;
    for (;;) {
        --count;
        if (count == 0 || at->sibling == nullptr)
            break;
        at = at->sibling;
    }
    if (sibling2 == nullptr) {
        at->sibling = nullptr;
        return nullptr;
    }
    NODE *last = adopt_chain(sibling2, at->parent);
    last->sibling = at->sibling;
    at->sibling = sibling2;
    return last;
}

void ged_promote(NODE *node)
{
    if (node == nullptr || node->parent == nullptr ||
        node->parent->child == nullptr)
        return;
    NODE *parent = node->parent;
    parent->line = node->line;
    parent->length = node->length;

    /* The parent's other children, in order, without node. */
    NODE *rest = parent->child;
    if (rest == node) {
        rest = node->sibling;
    } else {
        NODE *prev = rest;
        while (prev->sibling != nullptr && prev->sibling != node)
            prev = prev->sibling;
        if (prev->sibling == node)
            prev->sibling = node->sibling;
    }
    if (node->child != nullptr) {
        NODE *last = adopt_chain(node->child, parent);
        last->sibling = rest;
        parent->child = node->child;
    } else {
        parent->child = rest;
    }
}

/* Whether ged_get_value(node) is a non-empty text.  A line that begins
 * with neither a blank nor "@" has its tag at its start and is tested
 * here; other lines take the call. */
static inline bool has_value(NODE *node)
{
    unsigned char *p = node->line;
    if (p == nullptr)
        return false;
    if (*p == '@' || is_blank(*p)) {
        unsigned char *value = ged_get_value(node);
        return value != nullptr && *value != '\0';
    }
    while (!is_word_end(*p))
        ++p;
    while (is_blank(*p))
        ++p;
    return *p != '\0';
}

/* Unlinks node, a leaf of its parent's chain, as ged_remove_subtree does;
 * prev is the node before it in the chain, none when it is the first. */
static inline void unlink_leaf(NODE *node, NODE *parent, NODE *prev)
{
    if (prev != nullptr)
        prev->sibling = node->sibling;
    else
        parent->child = node->sibling;
    node->parent = nullptr;
    node->sibling = nullptr;
}

/* Prunes the subtree of top (see ged_prune_tree): every leaf without a
 * value goes, and so does every node whose children all went and that
 * has no value itself.  false when top itself would go (it stays, with
 * its descendants gone).  One walk in file order: a node is checked once
 * its children are done, so each is looked at once, and the chain is
 * followed with the node kept before the current one in hand, so that a
 * leaf is unlinked without a search.  Only a node that loses all of its
 * children has its place in its parent's chain looked up. */
static bool prune_subtree(NODE *top)
{
    NODE *cur = top;
    NODE *prev = nullptr; /* the kept node before cur in its chain */
    for (;;) {
        while (cur->child != nullptr) {
            cur = cur->child;
            prev = nullptr;
        }
        /* cur has no children (left): it stays only with a value. */
        for (;;) {
            const bool keep = has_value(cur);
            if (cur == top)
                return keep;
            NODE *parent = cur->parent;
            NODE *next = cur->sibling;
            if (parent == nullptr) {
                /* A chain that lost its parent link: what is kept is
                 * passed over, what would go ends the pruning. */
                if (!keep || next == nullptr)
                    return keep;
                prev = cur;
                cur = next;
                break;
            }
            if (keep)
                prev = cur;
            else
                unlink_leaf(cur, parent, prev);
            if (next != nullptr) {
                cur = next;
                break; /* down into the next sibling */
            }
            /* parent's children are done. */
            cur = parent;
            if (cur->child == nullptr) {
                /* It lost them all: checked as a leaf, at its place. */
                prev = cur == top || cur->parent == nullptr
                           ? nullptr
                           : ged_get_previous_sibling(cur);
                continue;
            }
            /* It stays, and so does every node above it up to top: on
             * to the nearest next sibling below top. */
            while (cur != top && cur->sibling == nullptr && cur->parent != nullptr)
                cur = cur->parent;
            if (cur == top || cur->sibling == nullptr)
                return true;
            prev = cur;
            cur = cur->sibling;
            break;
        }
    }
}

/* The walk is defined from a root; given a node with a parent, it prunes
 * that node's subtree (and with forestFlag its following siblings) the
 * same way, and when the given node itself would go it stays where it is
 * and none is returned, as for a root. */
NODE *ged_prune_tree(NODE *tree, int16_t forestFlag)
{
    for (NODE *top = tree; top != nullptr; top = top->sibling) {
        if (!prune_subtree(top))
            return nullptr;
        if (!forestFlag)
            break;
    }
    return tree;
}

void ged_remove_node(NODE *node)
{
    if (node == nullptr)
        return;
    NODE *first = node->child;
    if (first != nullptr) {
        node->line = first->line;
        node->length = first->length;
        node->child = first->child;
        adopt_chain(first->child, node);
        if (first->sibling != nullptr) {
            NODE *last = adopt_chain(first->sibling, node->parent);
            last->sibling = node->sibling;
            node->sibling = first->sibling;
        }
        return;
    }
    NODE *prev = ged_get_previous_sibling(node);
    if (prev != nullptr)
        prev->sibling = node->sibling;
    else if (node->parent != nullptr && node->parent->child == node)
        node->parent->child = node->sibling;
    node->line = nullptr;
    node->length = 0;
    node->parent = nullptr;
    node->child = nullptr;
    node->sibling = nullptr;
}

NODE *ged_remove_subtree(NODE *node)
{
    if (node == nullptr || node->parent == nullptr ||
        node->parent->child == nullptr)
        return nullptr;
    NODE *parent = node->parent;
    if (parent->child == node) {
        parent->child = node->sibling;
    } else {
        NODE *prev = ged_get_previous_sibling(node);
        if (prev != nullptr)
            prev->sibling = node->sibling;
    }
    NODE *root = parent;
    while (root->parent != nullptr)
        root = root->parent;
    node->parent = nullptr;
    node->sibling = nullptr;
    return root;
}

NODE *ged_move_to_child(NODE *node, NODE *parent, int16_t pos)
{
    ged_remove_subtree(node);
    return ged_connect_child(parent, node, pos);
}

NODE *ged_move_to_sibling(NODE *node, NODE *sibling, int16_t pos)
{
    ged_remove_subtree(node);
    return ged_connect_sibling(sibling, node, pos);
}

NODE *ged_remove_children(NODE *node)
{
    if (node == nullptr)
        return nullptr;
    NODE *first = node->child;
    node->child = nullptr;
    return first;
}

NODE *ged_remove_siblings(NODE *node)
{
    if (node == nullptr)
        return nullptr;
    NODE *next = node->sibling;
    node->sibling = nullptr;
    return next;
}
