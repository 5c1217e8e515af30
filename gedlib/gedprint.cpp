/*
 * gedprint: trees in two readable forms for inspection, with level
 * numbers or indented two spaces per level.  Both walk the tree rooted
 * at the given node (root at level 0, its siblings left out) and return
 * the number of lines printed.  Output is not checked.
 */
#include "gedcom.h"

/* A node without a line prints as an empty line text. */
static inline const char *line_text(const NODE *node)
{
    return node->line != nullptr ? ged_s(node->line) : "";
}

int16_t ged_output_level(int16_t level, NODE *node, void *tStream,
                         void *tLineCount)
{
    int16_t *count = static_cast<int16_t *>(tLineCount);
    if (count != nullptr)
        ++*count;
    FILE *fp = static_cast<FILE *>(tStream);
    if (fp != nullptr && node != nullptr)
        std::fprintf(fp, "%d %s\n", static_cast<int>(level), line_text(node));
    return 1;
}

int16_t ged_indent_line(int16_t level, NODE *node, void *tStream,
                        void *tLineCount)
{
    int16_t *count = static_cast<int16_t *>(tLineCount);
    if (count != nullptr)
        ++*count;
    FILE *fp = static_cast<FILE *>(tStream);
    if (fp != nullptr && node != nullptr) {
        for (int32_t i = 0; i < 2 * static_cast<int32_t>(level); ++i)
            std::fputs(" ", fp);
        std::fprintf(fp, "%s\n", line_text(node));
    }
    return 1;
}

int16_t ged_print_levels(NODE *tree, FILE *stream)
{
    int16_t count = 0;
    ged_apply_tree(tree, 0, 0, ged_output_level, stream, &count);
    return count;
}

int16_t ged_print_indented(NODE *tree, FILE *stream)
{
    int16_t count = 0;
    ged_apply_tree(tree, 0, 0, ged_indent_line, stream, &count);
    return count;
}
