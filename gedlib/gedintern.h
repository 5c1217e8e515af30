/*
 * gedintern: declarations shared between library modules and not part of
 * the public interface (not installed): the reader's one tree builder,
 * what the background reader of gedahead needs of the record reader, and
 * the building of the handler index of the walks.
 */
#ifndef GEDINTERN_H
#define GEDINTERN_H

#include "gedcom.h"

/* One stored line of a record buffer, as offsets from the buffer's start:
 * where its text begins (past the blanks the tree builder skips), where
 * its CR or LF is, and its level. */
struct GedLineSpan {
    uint32_t text;
    uint32_t end;
    int16_t level;
};

/* Room the table of stored lines ever needs, in entries. */
enum { GED_STORED_LINES_MAX = 1024 };

/* The node field for a line text of n characters. */
inline uint16_t ged_line_length(size_t n)
{
    return static_cast<uint16_t>(n > UINT16_MAX ? UINT16_MAX : n);
}

/* Hangs node, the next line of a tree whose level is rise above that of
 * current, the line before it (1: its first child; 0 or less: the next
 * sibling of current or of the ancestor -rise lines up, no higher than
 * below the root), as the last node below its parent; returns node. */
[[gnu::always_inline]] inline NODE *ged_hang_node(NODE *current, NODE *node, int32_t rise)
{
    if (rise == 1) {
        current->child = node;
        node->parent = current;
    } else {
        for (int32_t up = -rise; up > 0 && current->parent != nullptr; --up)
            current = current->parent;
        current->sibling = node;
        node->parent = current->parent;
    }
    return node;
}

/* The tree builder of every reader (text in memory, stored lines, lines
 * read one by one from a stream, a background reader's batch): hangs the
 * lines that follow a record's first line below root, whose level is
 * recordLevel.  next_level(&level) gives the next line's level, false
 * when there is none; a level not above recordLevel ends the tree too.
 * take_line() then takes that line (its text ended in place, when the
 * source does so) and returns what make_node(line) turns into its node.
 * A line whose level rises by more than one over the line before it is a
 * level jump.  Strict (lenient false): a jump, a node that cannot be made
 * or no root gives none at once; the nodes made stay where make_node put
 * them.  Lenient: such a line is passed over and the rest still hang on
 * the lines accepted.  Nodes are linked directly: each new node is the
 * last one made below its parent, so this is what ged_connect_child and
 * ged_connect_sibling with position -1 would make of it. */
template <typename NextLevel, typename TakeLine, typename MakeNode>
NODE *ged_grow_tree(NODE *root, int16_t recordLevel, bool lenient,
                    NextLevel next_level, TakeLine take_line, MakeNode make_node)
{
    if (root == nullptr && !lenient)
        return nullptr;
    NODE *current = root;
    int16_t previous = recordLevel;
    int16_t level;
    while (next_level(&level) && level > recordLevel) {
        auto line = take_line();
        const int32_t rise = static_cast<int32_t>(level) - previous;
        if (rise > 1) {
            if (lenient)
                continue;
            return nullptr;
        }
        NODE *node = make_node(line);
        if (node == nullptr || current == nullptr) {
            if (lenient)
                continue;
            return nullptr;
        }
        /* Every accepted level is its depth below the root plus
         * recordLevel, so the walk up stops below the root. */
        current = ged_hang_node(current, node, rise);
        previous = level;
    }
    return root;
}

/* ged_clone_node(line, none, none) for a line whose length (characters
 * before its terminator) the caller knows. */
NODE *ged_clone_node_sized(unsigned char *line, size_t length);

/* After ged_read_rec(..., gedBuf, ...) on this thread: the stored lines
 * of that record into out (room entries), and their count; -1 when the
 * tree builder has to scan the buffer itself instead. */
int32_t ged_stored_lines_export(const unsigned char *gedBuf, GedLineSpan *out,
                                int32_t room);

/* The tree of the record whose text (as ged_read_rec stored it) is in
 * gedBuf, with its stored lines given as exported (count -1: none), built
 * exactly as ged_read_tree builds it after reading that record. */
NODE *ged_tree_from_lines(unsigned char *gedBuf, const GedLineSpan *lines,
                          int32_t count);

/* ged_input_open for a reader on another thread than the one that opens
 * and closes it: its buffer keeps the size it opens with, so that reading
 * never uses the pools' heap (which need not serve two threads at once).
 * A line longer than the buffer holds is moved back over by a seek, so fp
 * must be a stream that can seek; what it reads is the same. */
GED_INPUT *ged_input_open_fixed(FILE *fp, uint32_t limit);

/* Builds the walks' handler index (gedproc) for the registry as it stands:
 * called by ged_define_semantic (gedutil) after every entry it adds, and
 * by nothing else, so that lookups never write. */
void ged_index_registry(void);

#endif
