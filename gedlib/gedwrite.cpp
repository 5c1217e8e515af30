/*
 * gedwrite: writing trees back as GEDCOM text, to a stream or to memory.
 *
 * Each node is one line: its level in decimal (the walk's level: the
 * level given for the root, one more per step down), one space and the
 * node's stored line.  A node without a line writes nothing, and its
 * children are still written.  Both writers are ged_apply_tree callbacks
 * that always let the walk go on.
 */
#include <cstring>

#include "gedchars.h"
#include "gedcom.h"
#include "gedpool.h"

namespace {

enum : int16_t { ERR_OUTPUT = 109 };
enum { LEVEL_TEXT = 8 }; /* "-32768" and room to spare */

/* Writes level in decimal to out (not terminated); returns the count. */
int format_level(char *out, int16_t level)
{
    if (level >= 0 && level <= 9) { /* nearly every line */
        out[0] = static_cast<char>('0' + level);
        return 1;
    }
    int32_t v = level;
    int n = 0;
    if (v < 0) {
        out[n++] = '-';
        v = -v;
    }
    char digits[LEVEL_TEXT];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (d > 0)
        out[n++] = digits[--d];
    return n;
}

/* Stream access through the standard calls only.  Where the C library
 * has them, the unlocked forms: a stream belongs to one thread at a time,
 * and these run for every line written (putc_unlocked costs no call). */
#if defined(__GLIBC__)
inline void put_char(char c, FILE *fp) { putc_unlocked(c, fp); }
inline void put_bytes(const void *s, size_t n, FILE *fp) { fwrite_unlocked(s, 1, n, fp); }
inline bool stream_error(FILE *fp) { return ferror_unlocked(fp) != 0; }
#else
inline void put_char(char c, FILE *fp) { std::putc(c, fp); }
inline void put_bytes(const void *s, size_t n, FILE *fp) { std::fwrite(s, 1, n, fp); }
inline bool stream_error(FILE *fp) { return std::ferror(fp) != 0; }
#endif

/* The characters of node's line: its recorded length when the text says
 * so (a terminator there and none before it), else counted.  The length
 * goes stale only for a text changed in place through another node, so
 * the check nearly always holds; it reads whole words, each within the
 * line, in place of a call. */
inline size_t line_length(const NODE *node)
{
    const unsigned char *line = node->line;
    const size_t n = node->length;
    if (n < UINT16_MAX && line[n] == 0) {
        const uint64_t ones = UINT64_C(0x0101010101010101), highs = UINT64_C(0x8080808080808080);
        uint64_t any = 0, w;
        if (n >= 8) {
            size_t i = 0;
            for (; i + 8 < n; i += 8) {
                std::memcpy(&w, line + i, 8);
                any |= (w - ones) & ~w;
            }
            std::memcpy(&w, line + n - 8, 8);
            any |= (w - ones) & ~w;
            if ((any & highs) == 0)
                return n;
        } else {
            size_t i = 0;
            while (i < n && line[i] != 0)
                ++i;
            if (i == n)
                return n;
        }
    }
    return std::strlen(reinterpret_cast<const char *>(line));
}

} // namespace

/* Writes level in decimal for a level other than 0 to 9. */
[[gnu::noinline]] static void put_level(int16_t level, FILE *fp)
{
    char text[LEVEL_TEXT];
    put_bytes(text, static_cast<size_t>(format_level(text, level)), fp);
}

int16_t ged_fprintf_line(int16_t level, NODE *node, void *tfp,
                         void *unreferencedArg2)
{
    (void)unreferencedArg2;
    FILE *fp = static_cast<FILE *>(tfp);
    if (fp == nullptr)
        return 1;
    if (node != nullptr && node->line != nullptr) {
        if (level >= 0 && level <= 9) /* nearly every line */
            put_char(static_cast<char>('0' + level), fp);
        else
            put_level(level, fp);
        put_char(' ', fp);
        put_bytes(node->line, line_length(node), fp);
        put_char('\r', fp);
        put_char('\n', fp);
    }
    if (stream_error(fp))
        ged_error(ERR_OUTPUT, nullptr);
    return 1;
}

int16_t ged_sprintf_line(int16_t level, NODE *node, void *tempGedBuf,
                         void *tempLimit)
{
    unsigned char **bufPos = static_cast<unsigned char **>(tempGedBuf);
    uint16_t *space = static_cast<uint16_t *>(tempLimit);
    if (bufPos == nullptr || *bufPos == nullptr || space == nullptr)
        return 1;
    if (node == nullptr || node->line == nullptr)
        return 1;

    char text[LEVEL_TEXT];
    const int n = format_level(text, level);
    /* The line must fit as its length says and as it really is: the two
     * differ only for a text changed in place through another node. */
    const size_t actual = std::strlen(ged_s(node->line));
    const size_t counted = node->length;
    const size_t need = (counted > actual ? counted : actual) + static_cast<size_t>(n) + 3;
    if (need > *space)
        return 1; /* left out; the walk goes on with the next node */

    unsigned char *p = *bufPos;
    std::memcpy(p, text, static_cast<size_t>(n));
    p += n;
    *p++ = ' ';
    std::memcpy(p, node->line, actual);
    p += actual;
    *p++ = '\n';
    *p++ = 0;
    *space = static_cast<uint16_t>(*space - (p - *bufPos));
    *bufPos = p;
    return 1;
}

/* The walk of ged_apply_tree(tree, level, 0, ged_fprintf_line, fp, none)
 * written out: the writer never changes the tree and always lets the
 * walk go on, so the walk needs neither a callback nor the checks for a
 * rewritten subtree. */
void ged_tree_to_file(NODE *tree, FILE *fp, uint16_t level)
{
    const int16_t startLevel = static_cast<int16_t>(level);
    int16_t at = startLevel;
    NODE *node = tree;
    while (node != nullptr) {
        ged_fprintf_line(at, node, fp, nullptr);
        if (node->child != nullptr) {
            ++at;
            node = node->child;
            continue;
        }
        while (node->sibling == nullptr && at > startLevel) {
            --at;
            node = node->parent;
            if (node == nullptr)
                return;
        }
        if (at <= startLevel)
            return;
        node = node->sibling;
    }
}

namespace {

/* Whether ged_get_value(node) is a non-empty text, for a node with a
 * line.  A line that begins with neither a blank nor "@" has its tag at
 * its start and is tested here; other lines take the call. */
inline bool line_has_value(NODE *node)
{
    const unsigned char *p = node->line;
    if (is_blank_or_xref(*p)) {
        const unsigned char *value = ged_get_value(node);
        return value != nullptr && *value != '\0';
    }
    for (;; ++p) {
        while (!may_end_word(*p))
            ++p;
        if (is_word_end(*p))
            break;
    }
    while (is_blank(*p))
        ++p;
    return *p != '\0';
}

/* The text of one tree being gathered for a single write: lines are
 * added at used, and the buffer goes to the stream when the next line
 * would not fit (a line longer than the whole buffer goes straight to
 * the stream). */
enum { RECORD_TEXT = 16384 };
struct RecordText {
    FILE *fp;
    size_t used;
    unsigned char bytes[RECORD_TEXT];
};

void flush_text(RecordText *t)
{
    if (t->used > 0)
        put_bytes(t->bytes, t->used, t->fp);
    t->used = 0;
}

/* add_line for a line of n characters that does not fit after the text
 * gathered: the text goes out, and the line is gathered or, longer than
 * the whole buffer, written at once. */
[[gnu::noinline]] bool make_room(RecordText *t, const NODE *node, size_t n, int16_t level)
{
    flush_text(t);
    if (n + LEVEL_TEXT + 3 <= sizeof t->bytes)
        return true;
    char text[LEVEL_TEXT];
    put_bytes(text, static_cast<size_t>(format_level(text, level)), t->fp);
    put_char(' ', t->fp);
    put_bytes(node->line, n, t->fp);
    put_char('\r', t->fp);
    put_char('\n', t->fp);
    return false;
}

/* Adds node's line at level, as ged_fprintf_line writes it; a node
 * without a line adds nothing. */
[[gnu::always_inline]] inline void add_line(RecordText *t, const NODE *node, int16_t level)
{
    if (node->line == nullptr)
        return;
    const size_t n = line_length(node);
    if (n + LEVEL_TEXT + 3 > sizeof t->bytes - t->used && !make_room(t, node, n, level))
        return;
    unsigned char *p = t->bytes + t->used;
    if (level >= 0 && level <= 9)
        *p++ = static_cast<unsigned char>('0' + level);
    else
        p += format_level(reinterpret_cast<char *>(p), level);
    *p++ = ' ';
    gedpool::copy_short(p, node->line, n);
    p += n;
    *p++ = '\r';
    *p++ = '\n';
    t->used = static_cast<size_t>(p - t->bytes);
}

/* The nodes of the path from the tree being written down to the current
 * node, by depth, as far as PATH_KEPT of them; deeper ones are found
 * through the parent links. */
enum { PATH_KEPT = 32 };

/* Adds the lines of node's ancestors from depth from down to the one just
 * above node (at depth depth), each at startLevel plus its depth: the
 * lines kept only because a line below them is. */
[[gnu::noinline]] void add_ancestors(RecordText *t, NODE *const *path, const NODE *node,
                                     int32_t from, int32_t depth, int16_t startLevel)
{
    for (int32_t d = from; d < depth; d++) {
        const NODE *a;
        if (d < PATH_KEPT) {
            a = path[d];
        } else {
            a = node;
            for (int32_t up = depth; up > d; up--)
                a = a->parent;
        }
        add_line(t, a, static_cast<int16_t>(startLevel + d));
    }
}

} // namespace

/* The walk of ged_tree_to_file, step for step (the level wraps as its
 * does, and the walk ends where its ends), but a line is written only
 * as it would be after ged_prune_tree.  written counts the nodes of the
 * path from tree down to the current node that are written: a node with
 * a value is written, after those of its ancestors not written yet (a
 * line that stays makes every line above it stay); a node without one
 * waits for a line below it.  Stepping to a sibling or back up shortens
 * the path, and written with it. */
void ged_tree_to_file_pruned(NODE *tree, FILE *fp, uint16_t level)
{
    if (tree == nullptr || fp == nullptr)
        return;
    RecordText text;
    text.fp = fp;
    text.used = 0;
    const int16_t startLevel = static_cast<int16_t>(level);
    int16_t at = startLevel;
    int32_t depth = 0;
    int32_t written = 1;
    add_line(&text, tree, startLevel);
    NODE *node = tree;
    NODE *path[PATH_KEPT];
    path[0] = tree;
    for (;;) {
        if (node->child != nullptr) {
            ++at;
            ++depth;
            node = node->child;
        } else {
            while (node->sibling == nullptr && at > startLevel) {
                --at;
                --depth;
                node = node->parent;
                if (node == nullptr)
                    break;
            }
            if (node == nullptr || at <= startLevel)
                break;
            node = node->sibling;
            if (written > depth)
                written = depth;
        }
        if (depth < PATH_KEPT)
            path[depth] = node;
        if (node->line != nullptr && line_has_value(node)) {
            if (written < depth)
                add_ancestors(&text, path, node, written, depth, startLevel);
            add_line(&text, node, at);
            written = depth + 1;
        }
    }
    flush_text(&text);
    if (stream_error(fp))
        ged_error(ERR_OUTPUT, nullptr);
}

unsigned char *ged_tree_to_ged(NODE *tree, unsigned char *gedBuf,
                               uint16_t limit, uint16_t level)
{
    unsigned char *pos = gedBuf;
    uint16_t space = limit;
    ged_apply_tree(tree, static_cast<int16_t>(level), 0, ged_sprintf_line, &pos,
                   &space);
    return pos;
}
