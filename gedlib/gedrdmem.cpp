/*
 * gedrdmem: building a tree from record text held in memory.
 *
 * The text is what the record readers leave in their buffer: lines of
 * level digits followed by the line text and a CR or LF, ended by a zero
 * byte.  The builder works in place: each line's CR or LF becomes the
 * zero byte that ends that line's text, and every node (a clone, from
 * the current pool) points into the text.  The tree is therefore valid
 * only while both the text and the pool are.
 */
#include <cstring>

#include "gedchars.h"
#include "gedcom.h"
#include "gedintern.h"

int16_t ged_find_level(unsigned char **ged)
{
    if (ged == nullptr || *ged == nullptr)
        return 0;
    unsigned char *p = *ged;
    while (*p != 0 && !char_is_digit(*p))
        ++p;
    int16_t level = 0;
    for (; char_is_digit(*p); ++p) /* wraps as 16-bit arithmetic would */
        level = static_cast<int16_t>(static_cast<int32_t>(level) * 10 + (*p - '0'));
    *ged = p;
    return level;
}

unsigned char *ged_find_line(unsigned char **ged, int16_t *status)
{
    if (ged == nullptr || *ged == nullptr)
        return nullptr;
    int16_t ignored;
    if (status == nullptr)
        status = &ignored;
    unsigned char *p = *ged;
    while (char_is_space_or_tab(*p))
        ++p;
    unsigned char *start = p;
    p += std::strcspn(ged_s(p), "\r\n"); /* to the first CR, LF or zero byte */
    if (*p != 0) {
        *p++ = 0;
        *status = 1;
    } else {
        *status = 2;
    }
    *ged = p;
    return start;
}

NODE *ged_to_tree(unsigned char **ged, int16_t *status)
{
    if (ged == nullptr || *ged == nullptr)
        return nullptr;
    int16_t ignored;
    if (status == nullptr)
        status = &ignored;

    const int16_t recordLevel = ged_find_level(ged);
    NODE *root = ged_clone_node(ged_find_line(ged, status), nullptr, nullptr);
    /* The text's end ends the tree too, whatever the record level. */
    return ged_grow_tree(
        root, recordLevel, false,
        [&](int16_t *level) {
            if (**ged == 0)
                return false;
            *level = ged_find_level(ged);
            return true;
        },
        [&] { return ged_find_line(ged, status); },
        [](unsigned char *line) { return ged_clone_node(line, nullptr, nullptr); });
}
