/*
 * gedset: replacing the whole line, the tag, the value or the
 * cross-reference of a node.
 *
 * A field that fits is written in place, so every node sharing the text
 * sees the change (their length is not updated).  A field that does not
 * fit gets a new line from the current pool; the old text is then left
 * untouched for whoever else holds it.  When that allocation fails the
 * pool has reported error 3 and the node is left without a line.  Every
 * setter leaves length equal to the character count of the new line.
 */
#include "gedcom.h"
#include "gedchars.h"
#include "gedpool.h"

#include <cstring>

static size_t word_length(const unsigned char *p)
{
    size_t n = 0;
    while (p[n] != '\0' && !is_blank(p[n]))
        ++n;
    return n;
}

static size_t text_length(const unsigned char *p)
{
    return std::strlen(ged_s(p));
}

/* Records n, the character count of the node's new line, and returns the
 * line.  Length saturates: lines longer than 65,535 characters keep their
 * text whole, and only the 16-bit count is capped. */
static unsigned char *finish_with(NODE *node, size_t n)
{
    node->length = static_cast<uint16_t>(n > UINT16_MAX ? UINT16_MAX : n);
    return node->line;
}

static unsigned char *finish(NODE *node)
{
    return finish_with(node, text_length(node->line));
}

/* n bytes for a new line from the current pool; on failure the node
 * loses its line, as the setters promise. */
static unsigned char *new_line(NODE *node, size_t n)
{
    void *p = n <= UINT32_MAX ? gedpool::alloc(static_cast<uint32_t>(n)) : nullptr;
    if (p == nullptr) {
        node->line = nullptr;
        node->length = 0;
    }
    return static_cast<unsigned char *>(p);
}

unsigned char *ged_set_line(NODE *node, const unsigned char *line)
{
    if (node == nullptr || line == nullptr || curPool == nullptr)
        return nullptr;
    size_t n = text_length(line);
    if (node->line == nullptr || text_length(node->line) < n) {
        unsigned char *buf = new_line(node, n + 1);
        if (buf == nullptr)
            return nullptr;
        std::memcpy(buf, line, n + 1);
        node->line = buf;
    } else {
        std::memmove(node->line, line, n + 1);
    }
    return finish(node);
}

unsigned char *ged_set_tag(NODE *node, const unsigned char *tag)
{
    if (node == nullptr || tag == nullptr)
        return nullptr;
    unsigned char *oldTag = ged_get_tag(node);
    unsigned char *raw = ged_get_value_raw(node);
    if (oldTag == nullptr || raw == nullptr)
        return nullptr;
    unsigned char *xref = ged_get_xref(node);
    unsigned char *line = node->line;

    size_t oldLen = word_length(oldTag);
    size_t newLen = word_length(tag);
    size_t rawLen = text_length(raw);
    unsigned char *end; /* the terminator after the new tag */

    if (newLen <= oldLen) {
        std::memmove(oldTag, tag, newLen);
        oldTag[newLen] = '\0';
        end = oldTag + newLen;
    } else {
        if (curPool == nullptr)
            return nullptr;
        /* The cross-reference part runs from the line's start to the tag,
         * less the one blank in front of the tag. */
        size_t xrefLen = 0;
        if (xref != nullptr) {
            xrefLen = static_cast<size_t>(oldTag - line);
            if (xrefLen > 0 && is_blank(line[xrefLen - 1]))
                --xrefLen;
        }
        unsigned char *buf = new_line(node, rawLen + newLen + xrefLen + 3);
        if (buf == nullptr)
            return nullptr;
        size_t off = 0;
        if (xref != nullptr) {
            std::memcpy(buf, line, xrefLen);
            off = xrefLen;
            buf[off++] = ' ';
        }
        std::memcpy(buf + off, tag, newLen);
        off += newLen;
        buf[off] = '\0';
        end = buf + off;
        node->line = buf;
    }

    if (rawLen > 0) {
        *end = ' ';
        if (newLen != oldLen)
            std::memmove(end + 1, raw, rawLen + 1);
    }
    return finish(node);
}

/* ged_get_value_raw(node) for a node with a line.  A line that begins
 * with neither a blank nor "@" has its tag at its start, and its raw value
 * is found here; only other lines take the call.  No character above the
 * space ends the tag, so most of it passes one comparison a character. */
static inline unsigned char *raw_value_of(NODE *node)
{
    unsigned char *p = node->line;
    if (is_blank_or_xref(*p))
        return ged_get_value_raw(node);
    for (;; ++p) {
        while (!may_end_word(*p))
            ++p;
        if (is_word_end(*p))
            break;
    }
    if (*p != '\0')
        ++p;
    return p;
}

unsigned char *ged_set_value(NODE *node, const unsigned char *value)
{
    if (value == nullptr)
        return nullptr;
    return ged_set_value_len(node, value, text_length(value));
}

unsigned char *ged_set_value_len(NODE *node, const unsigned char *value, size_t newLen)
{
    if (node == nullptr || value == nullptr || node->line == nullptr)
        return nullptr;
    unsigned char *raw = raw_value_of(node);
    unsigned char *line = node->line;
    /* An empty raw value, usual for the lines of a template, needs no count. */
    size_t rawLen = *raw != '\0' ? text_length(raw) : 0;

    if (newLen <= rawLen) {
        /* An empty value on an empty one leaves the text as it is. */
        if (rawLen > 0) {
            std::memmove(raw, value, newLen);
            raw[newLen] = '\0';
        }
        return finish_with(node, static_cast<size_t>(raw - line) + newLen);
    }
    if (curPool == nullptr)
        return nullptr;
    /* The old text up to the tag's end; a delimiter with nothing after it
     * stays, so the new value then follows two blanks. */
    size_t headLen = static_cast<size_t>(raw - line);
    if (rawLen > 0)
        --headLen;
    unsigned char *buf = new_line(node, newLen + headLen + 2);
    if (buf == nullptr)
        return nullptr;
    gedpool::copy_short(buf, line, headLen);
    buf[headLen] = ' ';
    gedpool::copy_short(buf + headLen + 1, value, newLen);
    buf[headLen + 1 + newLen] = '\0';
    node->line = buf;
    return finish_with(node, headLen + 1 + newLen);
}

unsigned char *ged_set_xref(NODE *node, const unsigned char *xref)
{
    if (node == nullptr || xref == nullptr)
        return nullptr;
    if (node->line == nullptr)
        return nullptr;
    /* A line that begins with neither a blank nor "@", the usual one, is
     * its tag and what follows, without a cross-reference. */
    unsigned char *tag = node->line;
    unsigned char *old = nullptr;
    if (is_blank_or_xref(*tag)) {
        tag = ged_get_tag(node);
        old = ged_get_xref(node);
    }
    size_t newLen = text_length(xref);
    if (old == nullptr && newLen == 0)
        return finish(node);

    /* The old cross-reference runs through its closing "@"; room is what
     * lies between its start and the tag. */
    size_t oldLen = 0;
    size_t room = 0;
    if (old != nullptr) {
        const unsigned char *close = old + 1;
        while (*close != '@')
            ++close;
        oldLen = static_cast<size_t>(close - old) + 1;
        room = static_cast<size_t>(tag - old);
    }
    size_t tailLen = text_length(tag);

    if (old != nullptr && newLen <= oldLen && newLen < room) {
        std::memmove(old, xref, newLen);
        old[newLen] = ' ';
        if (newLen < oldLen)
            std::memmove(old + newLen + 1, tag, tailLen + 1);
        return finish(node);
    }
    if (curPool == nullptr)
        return nullptr;
    unsigned char *buf = new_line(node, tailLen + newLen + 2);
    if (buf == nullptr)
        return nullptr;
    gedpool::copy_short(buf, xref, newLen);
    buf[newLen] = ' ';
    gedpool::copy_short(buf + newLen + 1, tag, tailLen + 1);
    node->line = buf;
    return finish_with(node, newLen + 1 + tailLen);
}
