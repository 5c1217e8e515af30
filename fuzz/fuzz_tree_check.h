/*
 * fuzz_tree_check.h: consistency checks on a tree the library built, run
 * by the reader harnesses on every tree.  A failed check aborts (a
 * finding).  The checks also run the line-field finders, the size count
 * and the writers over the tree, so that those meet every odd line too.
 */
#ifndef FUZZ_TREE_CHECK_H
#define FUZZ_TREE_CHECK_H

#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"

namespace fz {

/* Checks the tree at root (which must have no parent).  When lo is not
 * none, every line text must lie in [lo, hi): the record buffer the tree
 * shares.  Returns the number of nodes. */
inline long check_tree(NODE *root, const unsigned char *lo, const unsigned char *hi) {
    static FILE *devnull = std::fopen("/dev/null", "wb");
    if (root->parent != nullptr)
        fail("a new tree's root has a parent");
    long count = 0;
    /* Pre-order walk confined to the tree, with the links checked. */
    NODE *node = root;
    while (node != nullptr) {
        ++count;
        if (count > 100000)
            fail("tree walk does not end (cycle in the links)");
        unsigned char *line = node->line;
        if (line == nullptr)
            fail("a node built by the reader has no line");
        if (lo != nullptr && (line < lo || line >= hi))
            fail("a line text lies outside the record buffer");
        size_t len = std::strlen(reinterpret_cast<char *>(line));
        if (lo != nullptr && line + len >= hi)
            fail("a line text runs past the record buffer");
        if (len != node->length)
            fail("node length differs from the length of its line");
        for (NODE *c = node->child; c != nullptr; c = c->sibling)
            if (c->parent != node)
                fail("a child does not name its parent");
        (void)ged_get_xref(node);
        (void)ged_get_tag(node);
        (void)ged_get_value(node);
        (void)ged_get_value_raw(node);
        if (node->child != nullptr) {
            node = node->child;
            continue;
        }
        while (node != nullptr && node != root && node->sibling == nullptr)
            node = node->parent;
        if (node == nullptr || node == root)
            break;
        node = node->sibling;
    }
    int16_t size = ged_get_tree_size(root);
    if (size > 0) {
        unsigned char *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
        ged_tree_to_ged(root, out, static_cast<uint16_t>(size), 0);
        std::free(out);
    }
    if (devnull != nullptr)
        ged_tree_to_file(root, devnull, 0);
    return count;
}

} // namespace fz

#endif /* FUZZ_TREE_CHECK_H */
