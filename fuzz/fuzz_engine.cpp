/*
 * fuzz_engine: the grammar engine, the queries, copying and tree editing
 * over an arbitrary grammar and arbitrary data.
 *
 * Input: the grammar text, a NUL byte, the GEDCOM data (without a NUL the
 * data is empty).  A few handlers are registered whose results cover the
 * walk statuses (go on, stop the walk at 150, end the record loop at 250,
 * or the number written after the handler's name) and one that rewrites
 * the value of the line it is given.  The grammar is loaded and its
 * definition lines run; every data record (read in partial mode when the
 * data holds " UDE") is walked led by the data and led by the grammar,
 * queried, copied, cleaned, pruned, promoted and printed; last the
 * library's own driver ged_process runs over both files.  The error
 * handler lets everything go on.  Checked besides memory safety: the
 * record loop ends, and trees made by copying stay consistent.
 */
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "fuzz_tree_check.h"

namespace {

/* Handlers never return -1: that would end the process. */
int16_t h_pass(NODE *, unsigned char *) { return 1; }
int16_t h_stop(NODE *, unsigned char *) { return 150; }
int16_t h_halt(NODE *, unsigned char *) { return 250; }
int16_t h_zero(NODE *, unsigned char *) { return 0; }

int16_t h_ret(NODE *, unsigned char *parms) {
    if (parms == nullptr)
        return 99;
    const char *p = std::strchr(reinterpret_cast<char *>(parms), ' ');
    long v = p != nullptr ? std::strtol(p, nullptr, 10) : 99;
    if (v < 0 || v > 399)
        v = 99;
    return static_cast<int16_t>(v);
}

/* Rewrites the line's value with the text after the handler's name. */
int16_t h_edit(NODE *node, unsigned char *parms) {
    if (node == nullptr || parms == nullptr)
        return 1;
    unsigned char *p = reinterpret_cast<unsigned char *>(std::strchr(reinterpret_cast<char *>(parms), ' '));
    ged_set_value(node, p != nullptr ? p + 1 : reinterpret_cast<const unsigned char *>(""));
    return 1;
}

void register_handlers() {
    ged_define_semantic("pass", h_pass);
    ged_define_semantic("stop", h_stop);
    ged_define_semantic("halt", h_halt);
    ged_define_semantic("zero", h_zero);
    ged_define_semantic("ret", h_ret);
    ged_define_semantic("edit", h_edit);
    ged_define_semantic("call_grammar_functions", h_pass);
}

FILE *devnull() {
    static FILE *f = std::fopen("/dev/null", "wb");
    return f;
}

/* Copies, queries and edits of one record (all in the current pool). */
void exercise(NODE *tree, NODE *grammar) {
    NODE *pattern = grammar->child;
    (void)ged_traverse_grammar(tree, pattern);
    (void)traverse_solo(pattern);
    (void)ged_ask_xref(tree, ged_u("@I1@"));
    for (NODE *p = pattern; p != nullptr; p = p->sibling) {
        unsigned char *tag = ged_get_tag(p);
        if (tag == nullptr)
            continue;
        (void)ged_ask_string(tree, tag, 2);
        (void)ged_ask_partial_string(tree, tag, 1);
        NODE *path = ged_make_path(ged_get_value(p));
        if (path != nullptr) {
            (void)ged_ask(tree, path, 1);
            (void)ged_ask_partial(tree, path, 3);
        }
    }
    NODE *copy = ged_copy_tree(tree);
    if (copy != nullptr) {
        fz::check_tree(copy, nullptr, nullptr);
        NODE *clean = clean_up_tree(copy, ged_clone_node);
        if (clean != nullptr)
            fz::check_tree(clean, nullptr, nullptr);
        if (copy->child != nullptr) {
            ged_promote(copy->child);
            fz::check_tree(copy, nullptr, nullptr);
        }
        if (copy->child != nullptr && copy->child->child != nullptr) {
            ged_remove_node(copy->child);
            fz::check_tree(copy, nullptr, nullptr);
        }
        if (ged_prune_tree(copy, 0) != nullptr)
            fz::check_tree(copy, nullptr, nullptr);
        ged_print_levels(copy, devnull());
        ged_print_indented(copy, devnull());
    }
    NODE *clone = ged_clone_tree(tree);
    if (clone != nullptr && clone->child != nullptr) {
        NODE *first = clone->child;
        if (first->sibling != nullptr)
            (void)ged_move_to_sibling(first, first->sibling, 0);
        if (first->child != nullptr)
            (void)ged_move_to_child(first->child, clone, 1);
        fz::check_tree(clone, nullptr, nullptr);
        (void)ged_remove_siblings(clone->child);
        (void)ged_remove_children(clone);
        fz::check_tree(clone, nullptr, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    size_t gsize = nul != nullptr ? static_cast<size_t>(nul - data) : size;
    const uint8_t *dtext = nul != nullptr ? nul + 1 : data + size;
    size_t dsize = static_cast<size_t>(data + size - dtext);
    bool partial = false;
    for (size_t i = 0; i + 4 <= dsize && i < 290; ++i)
        if (std::memcmp(dtext + i, " UDE", 4) == 0)
            partial = true;

    fz::begin_input();
    ged_set_error_handler(fz::keep_going);
    register_handlers();
    FILE *fg = fz::open_bytes("grammar.ged", data, gsize, "rb");
    FILE *ft = fz::open_bytes("data.ged", dtext, dsize, "rb");

    POOL *grammarPool = ged_open_pool(GED_RECORD_LIMIT, sizeof(NODE));
    ged_set_pool(grammarPool);
    NODE *grammar = ged_load_grammar(fg);
    (void)ged_apply_tree(grammar, 0, 1, call_grammar_functions, nullptr, nullptr);

    POOL *dataPool = ged_open_pool(GED_RECORD_LIMIT, sizeof(NODE));
    ged_set_pool(dataPool);
    int16_t status = 2;
    while (status != 3) {
        long before = std::ftell(ft);
        NODE *tree = read_tree(ft, &status, GED_RECORD_LIMIT, 2, ged_u("UDER"), partial ? 1 : 0);
        if (tree == nullptr || status == 0)
            break;
        if (status == 2 && std::ftell(ft) <= before)
            fz::fail("status 2 with a tree, but the stream did not move: the record loop would never end");
        int16_t walk = ged_traverse(tree, grammar);
        exercise(tree, grammar);
        ged_set_pool(dataPool);
        ged_reset_pool();
        if (walk >= 200)
            break;
    }
    ged_set_pool(dataPool);
    ged_destroy_pool();
    ged_set_pool(grammarPool);
    ged_destroy_pool();

    std::rewind(fg);
    std::rewind(ft);
    (void)ged_process(fg, ft);
    fz::end_input();
    return 0;
}
