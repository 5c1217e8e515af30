/*
 * replay.cpp: the copies of a type's template and their walks against the
 * OUTPUT record: a walk is recorded once and made again, call by call,
 * for the copies of the lines that follow.
 *
 * What the replay rests on, all of it in this one place:
 *
 * 1. ged_traverse of a template copy against the OUTPUT record does
 *    nothing but call handlers (and report lines without a pattern, 301
 *    and 302).  Which handler it calls, for which line of the copy and
 *    with which parameter text follows from the definition tree, the
 *    handler registry and the tags and links of the copy alone.
 * 2. The definition tree is not edited once its definition lines have
 *    run: during the conversion, handlers are handed lines of template
 *    copies only (ged_traverse passes its data lines), never definition
 *    lines, and nothing else writes to the tree.  The registry only
 *    grows, so an unchanged size is an unchanged registry.
 * 3. copy_clean_tree of an unchanged template gives the same lines with
 *    the same tags and links every time; numbered in walk order, the
 *    same number is the same line of the template.  It takes its room
 *    from the current pool only, in an order of requests that depends on
 *    the template alone, and the pool hands out the same places for the
 *    same requests from the same state (its only chunk, the cursor at the
 *    same place, room enough): so a copy whose line records and texts
 *    fill exactly the bytes between where the cursor stood before it and
 *    after it (pieces are multiples of 8 bytes) is, made again from the
 *    same state, those same bytes.  The data pool is reset
 *    after every line and the copy is the first thing made for a line,
 *    so the bytes are kept once (the image) and laid down again.
 * 4. A handler changes only the line it is handed, and never a link or
 *    the tag of that line; the walk reads a line's tag and links before
 *    it runs that line's handlers.  field_to_ged sets values and
 *    cross-references only, and the parse of a function line text is
 *    the same every time (its text does not change, by 2).
 *
 * So a copy made again from the image is the copy copy_clean_tree would
 * make, and the calls of one walk of a copy of a template, recorded as they
 * happen, are the calls of every later walk of a copy of that template
 * while the registry keeps its size: they are made again in order, with
 * the engine's treatment of their statuses, and the walk is skipped.  A
 * walk that reported anything, was stopped by a status, called a handler
 * for a line outside the copy or made more calls than the plan holds is
 * not kept; nor is one of a copy of more than F2G_TEMPLATE_NODES lines.
 * The plan is dropped at the start of each type.  The unit tests of the
 * program compare replayed and really walked copies on a table of
 * definitions.
 */
#include <cstdlib>
#include <cstring>

#include "flat2ged.h"

/* Numbers the lines of copy in walk order; -1 lines when there are more
 * than the table holds. */
static void number_lines(NODE *copy)
{
    F2G_COPY *c = &f2g->copy;
    c->root = copy;
    c->lines = 0;
    NODE *node = copy;
    while (node != nullptr) {
        if (c->lines == F2G_TEMPLATE_NODES) {
            c->lines = -1;
            return;
        }
        c->line[c->lines++] = node;
        if (node->child != nullptr) {
            node = node->child;
            continue;
        }
        while (node != copy && node->sibling == nullptr)
            node = node->parent;
        node = node == copy ? nullptr : node->sibling;
    }
}

/* Whether the n bytes at p lie in the n bytes at from. */
static bool within(const void *p, size_t n, const unsigned char *from, size_t size)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t lo = reinterpret_cast<uintptr_t>(from);
    return a >= lo && a - lo <= size && n <= size - (a - lo);
}

/* A pool piece of n bytes takes n rounded up to a multiple of 8. */
static size_t piece_size(size_t n)
{
    return (n + 7) & ~static_cast<size_t>(7);
}

/* Keeps the copy just made, which copy_clean_tree laid down from at to
 * the first chunk's cursor, when those bytes are the copy's pieces and
 * nothing else (every line's record and text lies there, and together
 * they fill it) and they fit the image. */
static void record_image(NODE *tree, NODE *copy, unsigned char *at, const CHUNK *first)
{
    F2G_COPY_IMAGE *im = &f2g->image;
    const F2G_COPY *c = &f2g->copy;
    if (at == nullptr || c->lines < 0 || first->nextChunk != nullptr || first->curPtr < at)
        return;
    const size_t size = static_cast<size_t>(first->curPtr - at);
    if (size > sizeof im->bytes)
        return;
    const size_t record = curPool->nodeSize > sizeof(NODE) ? curPool->nodeSize : sizeof(NODE);
    size_t pieces = 0;
    for (int32_t i = 0; i < c->lines; i++) {
        const NODE *node = c->line[i];
        if (!within(node, sizeof *node, at, size) || node->line == nullptr)
            return;
        const size_t text = strlen(ged_s(node->line)) + 1;
        if (!within(node->line, text, at, size))
            return;
        pieces += piece_size(record) + piece_size(text);
    }
    if (pieces != size)
        return;
    im->templ = tree;
    im->at = at;
    im->size = static_cast<uint32_t>(size);
    im->copy.root = copy;
    im->copy.lines = c->lines;
    memcpy(im->copy.line, c->line, sizeof c->line[0] * static_cast<size_t>(c->lines));
    memcpy(im->bytes, at, size);
    im->valid = true;
}

/* The recorded copy of tree laid down again, when the data pool's cursor
 * stands where it stood when the copy was recorded (its only chunk, with
 * room); none otherwise. */
static NODE *lay_down_image(NODE *tree)
{
    const F2G_COPY_IMAGE *im = &f2g->image;
    const CHUNK *first = curPool != nullptr ? curPool->firstChunk : nullptr;
    if (!im->valid || im->templ != tree || first == nullptr || first->nextChunk != nullptr ||
        first->curPtr != im->at || first->free < im->size)
        return nullptr;
    unsigned char *at = static_cast<unsigned char *>(ged_alloc_pool(im->size));
    if (at != im->at) {
        f2g->image.valid = false; /* taken elsewhere: no longer the same place */
        return nullptr;
    }
    memcpy(at, im->bytes, im->size);
    F2G_COPY *c = &f2g->copy;
    c->root = im->copy.root;
    c->lines = im->copy.lines;
    memcpy(c->line, im->copy.line, sizeof c->line[0] * static_cast<size_t>(c->lines));
    return c->root;
}

NODE *copy_template(NODE *tree)
{
    NODE *laid = lay_down_image(tree);
    if (laid != nullptr)
        return laid;
    f2g->image.valid = false;
    const CHUNK *first = curPool != nullptr ? curPool->firstChunk : nullptr;
    unsigned char *at = first != nullptr && first->nextChunk == nullptr ? first->curPtr : nullptr;
    NODE *copy = copy_clean_tree(tree);
    if (copy != nullptr) {
        number_lines(copy);
        record_image(tree, copy, at, first);
    }
    return copy;
}

void forget_copy(void)
{
    f2g->copy.root = nullptr;
    f2g->copy.lines = 0;
}

void forget_walk(void)
{
    f2g->image.valid = false;
    F2G_WALK_PLAN *plan = &f2g->plan;
    plan->valid = false;
    plan->recording = false;
    plan->spoiled = false;
    plan->depth = 0;
    plan->templ = nullptr;
    plan->lines = 0;
    plan->count = 0;
    plan->fillsOnly = true;
    f2g->direct.tried = false;
    f2g->direct.valid = false;
}

/* The number of node among the lines of the copy, or -1. */
static int32_t line_number(const NODE *node)
{
    const F2G_COPY *c = &f2g->copy;
    for (int32_t i = 0; i < c->lines; i++)
        if (c->line[i] == node)
            return i;
    return -1;
}

template <GED_HANDLER Handler> int16_t recorded(NODE *node, unsigned char *parms)
{
    F2G_WALK_PLAN *plan = &f2g->plan;
    const bool outer = plan->depth == 0;
    F2G_STEP *step = nullptr;
    if (outer && plan->recording && !plan->spoiled) {
        const int32_t number = line_number(node);
        if (plan->count == F2G_WALK_STEPS || number < 0) {
            plan->spoiled = true;
        } else {
            step = &plan->step[plan->count++];
            *step = {Handler, number, parms, nullptr};
        }
    }
    plan->depth++;
    const int16_t status = Handler(node, parms);
    plan->depth--;
    if (outer && status >= 100)
        plan->spoiled = true; /* it stops the walk */
    if (step != nullptr && Handler == field_to_ged) {
        F2G_PARSED *own = &plan->parse[step - plan->step];
        *own = *parse_field_to_ged(parms);
        step->parse = own;
    }
    return status;
}

template int16_t recorded<field_to_ged>(NODE *, unsigned char *);
template int16_t recorded<call_grammar_handler>(NODE *, unsigned char *);
template int16_t recorded<define_record>(NODE *, unsigned char *);
template int16_t recorded<define_field>(NODE *, unsigned char *);

/* ged_traverse(copy, grammar) for the numbered copy, by the recorded
 * calls. */
static void replay_walk(void)
{
    const F2G_WALK_PLAN *plan = &f2g->plan;
    for (int i = 0; i < plan->count; i++) {
        const F2G_STEP *s = &plan->step[i];
        NODE *node = f2g->copy.line[s->node];
        const int16_t status =
            s->parse != nullptr ? fill_line(node, s->parse) : s->handler(node, s->parms);
        if (status == -1)
            exit(-1);
        if (status >= 100)
            return;
    }
}

bool can_replay(NODE *copy, NODE *templ)
{
    const F2G_WALK_PLAN *plan = &f2g->plan;
    return copy != nullptr && copy == f2g->copy.root && plan->valid && plan->templ == templ &&
           plan->lines == f2g->copy.lines && plan->funcs == numFuncsUsed;
}

bool walk_copy(NODE *copy, NODE *templ, NODE *grammar)
{
    if (can_replay(copy, templ)) {
        replay_walk();
        return true;
    }
    forget_walk();
    if (copy != f2g->copy.root || f2g->copy.lines < 0) {
        ged_traverse(copy, grammar);
        return false;
    }
    F2G_WALK_PLAN *plan = &f2g->plan;
    const uint32_t errors = prog_errors_reported();
    plan->recording = true;
    plan->funcs = numFuncsUsed;
    ged_traverse(copy, grammar);
    plan->recording = false;
    plan->valid = !plan->spoiled && errors == prog_errors_reported();
    plan->templ = templ;
    plan->lines = f2g->copy.lines;
    plan->fillsOnly = true;
    for (int i = 0; i < plan->count; i++)
        if (plan->step[i].parse == nullptr)
            plan->fillsOnly = false;
    return false;
}

bool plan_fills_only(void)
{
    return f2g->plan.fillsOnly;
}
