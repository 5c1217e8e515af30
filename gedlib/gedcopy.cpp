/*
 * gedcopy: the two node constructors and the tree copies built on them.
 *
 * ged_clone_node shares the given text; ged_copy_node copies it into the
 * current pool, text first, then the node record.  Everything made here
 * belongs to the pool that was current during the call.  A copy that fails
 * part way returns none; what was made before stays unreachable in the
 * pool until it is reset.
 */
#include "gedcom.h"
#include "gedintern.h"

#include <cstring>

/* gedmem.cpp: a text and a node record in one step from the first chunk,
 * laid out as two separate allocations would be, or none (nothing taken)
 * when that cannot be done without the general path.  soundKnown: the
 * pool passed the consistency check at the last such step and has not
 * been used otherwise since. */
void *ged_alloc_pool_pair(uint32_t first, uint32_t second, void **secondPiece,
                          bool soundKnown);

static void *pool_alloc(uint32_t size)
{
    return curPool->ged_alloc_pool != nullptr ? curPool->ged_alloc_pool(size)
                                              : ged_alloc_pool(size);
}

/* A node record takes the pool's nodeSize; a pool made with a smaller
 * nodeSize than a NODE still gets room for a whole record. */
static uint32_t node_size(void)
{
    uint32_t size = curPool->nodeSize;
    return size < sizeof(NODE) ? static_cast<uint32_t>(sizeof(NODE)) : size;
}

/* Fills in the node record at node (none: none). */
static NODE *init_node(NODE *node, unsigned char *line, size_t length,
                       NODE *child, NODE *sibling)
{
    if (node == nullptr)
        return nullptr;
    node->line = line;
    node->length = static_cast<uint16_t>(length > UINT16_MAX ? UINT16_MAX : length);
    node->parent = nullptr;
    node->child = child;
    node->sibling = sibling;
    for (NODE *c = child; c != nullptr; c = c->sibling)
        c->parent = node;
    return node;
}

static NODE *new_node(unsigned char *line, size_t length, NODE *child,
                      NODE *sibling)
{
    return init_node(static_cast<NODE *>(pool_alloc(node_size())), line,
                     length, child, sibling);
}

NODE *ged_clone_node(unsigned char *line, NODE *child, NODE *sibling)
{
    if (curPool == nullptr || line == nullptr)
        return nullptr;
    return new_node(line, std::strlen(ged_s(line)), child, sibling);
}

NODE *ged_clone_node_sized(unsigned char *line, size_t length)
{
    if (curPool == nullptr || line == nullptr)
        return nullptr;
    return new_node(line, length, nullptr, nullptr);
}

NODE *ged_copy_node(unsigned char *line, NODE *child, NODE *sibling)
{
    if (curPool == nullptr || line == nullptr)
        return nullptr;
    size_t n = std::strlen(ged_s(line));
    if (n >= UINT32_MAX)
        return nullptr;
    const uint32_t textSize = static_cast<uint32_t>(n + 1);
    /* With the library's own allocator in the pool's slot, text and record
     * usually come from the first chunk in one step, exactly where two
     * requests would put them. */
    void *record = nullptr;
    unsigned char *pair = static_cast<unsigned char *>(
        ged_alloc_pool_pair(textSize, node_size(), &record, false));
    if (pair != nullptr) {
        std::memcpy(pair, line, n + 1);
        return init_node(static_cast<NODE *>(record), pair, n, child, sibling);
    }
    unsigned char *text = static_cast<unsigned char *>(pool_alloc(textSize));
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, line, n + 1);
    return new_node(text, n, child, sibling);
}

/* Walks the subtree of tree in file order with a cursor on the copy of the
 * node visited; new children go after the cursor's last child, new
 * siblings after the cursor, both in constant time. */
NODE *ged_duplicate_tree(NODE *tree, GED_NODE_CTOR funPtr)
{
    if (tree == nullptr || funPtr == nullptr)
        return nullptr;
    NODE *result = funPtr(tree->line, nullptr, nullptr);
    if (result == nullptr)
        return nullptr;
    NODE *src = tree;
    NODE *cur = result;
    for (;;) {
        while (src->child != nullptr) {
            src = src->child;
            NODE *copy = funPtr(src->line, nullptr, nullptr);
            if (copy == nullptr)
                return nullptr;
            ged_connect_child(cur, copy, -1);
            cur = copy;
        }
        while (src->sibling == nullptr && src != tree) {
            src = src->parent;
            cur = cur->parent;
        }
        if (src == tree)
            return result;
        src = src->sibling;
        NODE *copy = funPtr(src->line, nullptr, nullptr);
        if (copy == nullptr)
            return nullptr;
        ged_connect_sibling(cur, copy, -1);
        cur = copy;
    }
}

NODE *ged_clone_tree(NODE *tree)
{
    return ged_duplicate_tree(tree, ged_clone_node);
}

NODE *ged_copy_tree(NODE *tree)
{
    return ged_duplicate_tree(tree, ged_copy_node);
}

NODE *ged_make_path(const unsigned char *path)
{
    if (path == nullptr)
        return nullptr;
    static const unsigned char empty[] = "";
    /* ged_copy_node copies the text and never writes through the given
     * reference. */
    unsigned char *text = const_cast<unsigned char *>(path);
    NODE *result = ged_copy_node(text, nullptr, nullptr);
    if (result == nullptr || ged_set_value(result, empty) == nullptr)
        return nullptr;
    NODE *cur = result;
    for (unsigned char *word = ged_skip_word(text); word != nullptr;
         word = ged_skip_word(word)) {
        NODE *node = ged_copy_node(word, nullptr, nullptr);
        if (node == nullptr)
            return nullptr;
        ged_connect_child(cur, node, -1);
        if (ged_set_value(node, empty) == nullptr)
            return nullptr;
        cur = node;
    }
    return result;
}

/* ged_copy_node(line, nullptr, nullptr) for a run of copies that nothing
 * else interleaves with.  *sound is true while the current pool is known
 * to have passed the consistency check at the previous copy's one-step
 * allocation; a copy that takes the general path clears it. */
static NODE *copy_lone_node(unsigned char *line, bool *sound)
{
    if (curPool == nullptr || line == nullptr)
        return nullptr;
    size_t n = std::strlen(ged_s(line));
    if (n < UINT32_MAX) {
        void *record = nullptr;
        unsigned char *text = static_cast<unsigned char *>(ged_alloc_pool_pair(
            static_cast<uint32_t>(n + 1), node_size(), &record, *sound));
        if (text != nullptr) {
            *sound = true;
            std::memcpy(text, line, n + 1);
            return init_node(static_cast<NODE *>(record), text, n, nullptr,
                             nullptr);
        }
    }
    *sound = false;
    return ged_copy_node(line, nullptr, nullptr);
}

/* funPtr(line, nullptr, nullptr), with ged_copy_node taken inline. */
static inline NODE *make_node(GED_NODE_CTOR funPtr, unsigned char *line,
                              bool *sound)
{
    return funPtr == ged_copy_node ? copy_lone_node(line, sound)
                                   : funPtr(line, nullptr, nullptr);
}

static bool is_function_line(const NODE *node)
{
    return node->line != nullptr && (node->line[0] == '+' || node->line[0] == '-');
}

/* Like ged_duplicate_tree, leaving out every line below the root whose
 * text begins with "+" or "-".  A kept line goes under the copy of its
 * nearest kept ancestor, after the copies already there, so the kept
 * children of a dropped line take its place among its siblings.
 *
 * cur is the copy of the nearest kept node on the path from the root to
 * src (src included); last is the copy most recently left, which is the
 * last child of its parent copy while nothing new went under that copy. */
NODE *clean_up_tree(NODE *tree, GED_NODE_CTOR funPtr)
{
    if (tree == nullptr || funPtr == nullptr)
        return nullptr;
    bool sound = false; /* see copy_lone_node */
    NODE *result = make_node(funPtr, tree->line, &sound);
    if (result == nullptr)
        return nullptr;
    NODE *src = tree;
    NODE *cur = result;
    NODE *last = nullptr;

    for (;;) {
        /* Enter src: src has just been reached going down or across. */
        if (src != tree && !is_function_line(src)) {
            NODE *copy = make_node(funPtr, src->line, &sound);
            if (copy == nullptr)
                return nullptr;
            if (copy->sibling != nullptr) {
                /* A constructor that gave a chain: the general links. */
                if (last != nullptr && last->parent == cur)
                    ged_connect_sibling(last, copy, 1);
                else
                    ged_connect_child(cur, copy, -1);
            } else if (last != nullptr && last->parent == cur) {
                /* ged_connect_sibling(last, copy, 1) for a lone node. */
                copy->parent = last->parent;
                copy->sibling = last->sibling;
                last->sibling = copy;
            } else if (cur->child == nullptr) {
                /* ged_connect_child(cur, copy, -1) for a lone node and a
                 * childless cursor. */
                cur->child = copy;
                copy->parent = cur;
            } else {
                ged_connect_child(cur, copy, -1);
            }
            cur = copy;
        }
        if (src->child != nullptr) {
            src = src->child;
            continue;
        }
        /* Leave src and every ancestor that has no next sibling. */
        for (;;) {
            if (src == tree)
                return result;
            if (!is_function_line(src)) {
                last = cur;
                cur = cur->parent;
            }
            if (src->sibling != nullptr) {
                src = src->sibling;
                break;
            }
            src = src->parent;
        }
    }
}

NODE *copy_clean_tree(NODE *tree)
{
    return clean_up_tree(tree, ged_copy_node);
}
