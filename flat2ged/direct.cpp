/*
 * direct.cpp: the lines of a type whose walk plan only fills, written
 * straight from the plan: no template copy is filled, pruned or walked
 * for them.
 *
 * A replayed walk of field_to_ged calls alone (replay.cpp) gives each
 * line of the copy its value and cross-reference and nothing else, and
 * the copy is then written as pruned (ged_tree_to_file_pruned): the root,
 * every line with a value and every line above one, in walk order, each
 * as its level, a blank and its text.  So once the plan is known, the
 * output of a line is the template's lines in that order, with only the
 * values and cross-references changing from line to line.  The direct
 * plan holds, for every line of the copy, its level, its text where no
 * call fills it, and otherwise its tag, its own cross-reference and the
 * steps that fill it, and which lines are written whatever the values
 * (the root, the fixed lines with a value and the lines above them).  For
 * each input line the filled lines' values are worked out by fill_text,
 * each line with a value marks itself and the lines above it as written,
 * and the marked lines go into one buffer and to the stream with one
 * write.
 *
 * It serves only where the text that the calls give a line follows from
 * what fill_text models, and is otherwise not made (the copy is filled
 * as before, for every line of the type):
 *   - every step is a field_to_ged call, the type is not CSV, and its
 *     level leaves room for the copy's depth (no level wraps);
 *   - on each line at most one call gives a value (FIELD, CONC, NAME,
 *     DATE) and at most one a cross-reference: the two commute, as a
 *     value goes after the tag and a cross-reference before it;
 *   - a line that a call fills is its tag alone, perhaps after its own
 *     cross-reference and one blank (what fill_text takes as bare);
 *   - every line has a text, and the fixed texts fit the plan.
 * A line whose values fill_text cannot give (one that would report, a
 * value of blanks only under NAME or DATE, a result of nothing) is
 * converted by filling the copy instead, which was made for it as
 * always: the direct path writes and reports nothing before it decides.
 *
 * Nothing here allocates from the data pool, so a line written directly
 * never runs short of memory where the filled copy might.
 */
#include <cstdio>
#include <cstring>

#include "f2g_text.h"
#include "flat2ged.h"

bool f2gDirectWrites = true;

namespace {

enum { ERR_OUTPUT = 109, RECORD_BYTES = 16384 };
static_assert(RECORD_BYTES > F2G_DIRECT_BYTES + 6 * F2G_TEMPLATE_NODES,
              "a record of fixed texts alone fits the record buffer");

/* Keeps n bytes at p among the plan's texts; false when they do not fit. */
bool keep_text(F2G_DIRECT_PLAN *d, const void *p, size_t n, uint16_t *at, uint16_t *len)
{
    if (n > sizeof d->bytes - d->used)
        return false;
    memcpy(d->bytes + d->used, p, n);
    *at = static_cast<uint16_t>(d->used);
    *len = static_cast<uint16_t>(n);
    d->used += static_cast<uint32_t>(n);
    return true;
}

/* Whether a call may fill the line text: a tag alone (no blank in it, not
 * beginning with "@"), perhaps after a cross-reference ("@", characters
 * none of them a blank or "@", "@") and one blank.  *xrefLen: the
 * characters of that cross-reference and its blank. */
bool fillable_line(const unsigned char *line, size_t *xrefLen)
{
    const unsigned char *p = line;
    *xrefLen = 0;
    if (*p == '@') {
        ++p;
        while (*p != 0 && *p != '@' && !is_blank_char(*p))
            ++p;
        if (*p != '@' || p == line + 1 || p[1] != ' ')
            return false;
        p += 2;
        *xrefLen = static_cast<size_t>(p - line);
    }
    if (*p == 0 || *p == '@' || is_blank_char(*p))
        return false;
    while (*p != 0 && !is_blank_char(*p))
        ++p;
    return *p == 0;
}

/* Makes the direct plan of the walk plan for the numbered copy just made
 * (not filled yet) of type t's template templ; false when it does not
 * serve (see the file's head). */
bool make_plan(const REC_STRUCT *rt, NODE *templ)
{
    F2G_DIRECT_PLAN *d = &f2g->direct;
    const F2G_COPY *c = &f2g->copy;
    const F2G_WALK_PLAN *plan = &f2g->plan;
    d->tried = true;
    d->valid = false;
    d->templ = templ;
    d->level = rt->level;
    d->used = 0;
    d->lines = 0;
    if (rt->csv || rt->level > INT16_MAX - F2G_TEMPLATE_NODES || !plan->fillsOnly ||
        c->lines <= 0)
        return false;

    int16_t depth[F2G_TEMPLATE_NODES];
    for (int32_t i = 0; i < c->lines; i++) {
        F2G_DIRECT_LINE *l = &d->line[i];
        *l = F2G_DIRECT_LINE{};
        l->parent = -1;
        l->valueStep = l->xrefStep = l->text = l->firstStep = l->xrefApart = -1;
        if (c->line[i]->line == nullptr)
            return false;
        depth[i] = 0;
        if (i == 0)
            continue;
        /* In walk order the line above comes first. */
        for (int32_t j = i - 1; j >= 0 && l->parent < 0; j--)
            if (c->line[j] == c->line[i]->parent)
                l->parent = static_cast<int16_t>(j);
        if (l->parent < 0)
            return false;
        depth[i] = static_cast<int16_t>(depth[l->parent] + 1);
    }

    int16_t texts = 0;
    for (int k = 0; k < plan->count; k++) {
        const F2G_STEP *s = &plan->step[k];
        const F2G_PARSED *p = s->parse;
        if (p == nullptr || s->node < 0 || s->node >= c->lines)
            return false;
        if (!p->hasField && !p->hasXref && !p->hasConc)
            continue; /* the call changes nothing */
        F2G_DIRECT_LINE *l = &d->line[s->node];
        if (p->hasField || p->hasConc || p->hasName || p->hasDate) {
            if (l->valueStep >= 0)
                return false;
            l->valueStep = static_cast<int16_t>(k);
            if (p->hasConc || p->hasName || p->hasDate) {
                if (texts == F2G_DIRECT_TEXTS)
                    return false;
                l->text = texts++;
            }
        }
        if (p->hasXref) {
            if (l->xrefStep >= 0)
                return false;
            l->xrefStep = static_cast<int16_t>(k);
        }
        l->filled = true;
    }
    for (int32_t i = 0; i < c->lines; i++) {
        F2G_DIRECT_LINE *l = &d->line[i];
        l->firstStep = l->valueStep >= 0 ? l->valueStep : l->xrefStep;
        l->xrefApart = l->xrefStep != l->firstStep ? l->xrefStep : static_cast<int16_t>(-1);
    }

    for (int32_t i = 0; i < c->lines; i++) {
        F2G_DIRECT_LINE *l = &d->line[i];
        NODE *node = c->line[i];
        char head[16];
        const int n = snprintf(head, sizeof head, "%d ", rt->level + depth[i]);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof head)
            return false;
        const size_t headLen = static_cast<size_t>(n);
        const size_t textLen = strlen(ged_s(node->line));
        uint16_t at, len;
        if (!l->filled) {
            const unsigned char *value = ged_get_value(node);
            l->fixedValue = value != nullptr && *value != 0;
            if (!keep_text(d, head, headLen, &l->headAt, &l->headLen) ||
                !keep_text(d, node->line, textLen, &at, &len) ||
                !keep_text(d, "\r\n", 2, &at, &len))
                return false;
            l->lineLen = static_cast<uint16_t>(headLen + textLen + 2);
            continue;
        }
        size_t xrefLen;
        if (!fillable_line(node->line, &xrefLen) ||
            !keep_text(d, head, headLen, &l->headAt, &l->headLen) ||
            !keep_text(d, node->line, xrefLen, &at, &len) ||
            !keep_text(d, node->line + xrefLen, textLen - xrefLen, &l->tagAt, &l->tagLen))
            return false;
        l->lineLen = static_cast<uint16_t>(headLen + textLen);
    }
    d->filledLines = 0;
    for (int32_t i = 0; i < c->lines; i++)
        d->fixedKeep[i] = i == 0;
    for (int32_t i = 0; i < c->lines; i++) {
        const F2G_DIRECT_LINE *l = &d->line[i];
        if (l->filled)
            d->filled[d->filledLines++] = static_cast<int16_t>(i);
        else if (l->fixedValue)
            for (int32_t j = i; j >= 0 && !d->fixedKeep[j]; j = d->line[j].parent)
                d->fixedKeep[j] = true;
    }
    d->lines = c->lines;
    d->valid = true;
    return true;
}

/* One input line's values for a line of the plan, as fill_text gives
 * them: no value, nothing after the tag; no cross-reference, the line's
 * own, if any. */
using LineValues = F2G_FILLED;

/* The record's text, gathered to go to the stream at once; a line that
 * does not fit after what is gathered sends it out first, and one longer
 * than the whole buffer goes out in pieces (the stream gets the same
 * bytes either way). */
struct RecordOut {
    FILE *fp;
    size_t used;
    unsigned char bytes[RECORD_BYTES];
};

void write_bytes(FILE *fp, const void *p, size_t n)
{
#if defined(__GLIBC__)
    fwrite_unlocked(p, 1, n, fp);
#else
    fwrite(p, 1, n, fp);
#endif
}

/* Adds n bytes at p, writing what is gathered first when they do not fit. */
void put(RecordOut *o, const void *p, size_t n)
{
    if (n > sizeof o->bytes - o->used) {
        write_bytes(o->fp, o->bytes, o->used);
        o->used = 0;
        if (n > sizeof o->bytes) {
            write_bytes(o->fp, p, n);
            return;
        }
    }
    memcpy(o->bytes + o->used, p, n);
    o->used += n;
}

/* Adds the filled line l with its values lv at p, which has room for
 * it: returns the end. */
[[gnu::always_inline]] inline unsigned char *add_line(const F2G_DIRECT_PLAN *d,
                                                      const F2G_DIRECT_LINE *l,
                                                      const LineValues *lv, unsigned char *p)
{
    if (lv->xref == nullptr) {
        copy_short(p, d->bytes + l->headAt, l->lineLen);
        p += l->lineLen;
    } else {
        copy_short(p, d->bytes + l->headAt, l->headLen);
        p += l->headLen;
        if (lv->xrefEnclose)
            *p++ = '@';
        copy_short(p, lv->xref, lv->xrefLen);
        p += lv->xrefLen;
        if (lv->xrefEnclose)
            *p++ = '@';
        *p++ = ' ';
        copy_short(p, d->bytes + l->tagAt, l->tagLen);
        p += l->tagLen;
    }
    if (lv->value != nullptr) {
        *p++ = ' ';
        copy_short(p, lv->value, lv->valueLen);
        p += lv->valueLen;
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

/* Adds line l, with its values lv when it is filled, where it may not fit
 * after what is gathered. */
[[gnu::noinline]] void add_long_line(RecordOut *o, const F2G_DIRECT_PLAN *d,
                                     const F2G_DIRECT_LINE *l, const LineValues *lv)
{
    if (!l->filled) {
        put(o, d->bytes + l->headAt, l->lineLen);
        return;
    }
    if (lv->xref == nullptr) {
        put(o, d->bytes + l->headAt, l->lineLen);
    } else {
        put(o, d->bytes + l->headAt, l->headLen);
        if (lv->xrefEnclose)
            put(o, "@", 1);
        put(o, lv->xref, lv->xrefLen);
        put(o, lv->xrefEnclose ? "@ " : " ", lv->xrefEnclose ? 2 : 1);
        put(o, d->bytes + l->tagAt, l->tagLen);
    }
    if (lv->value != nullptr) {
        put(o, " ", 1);
        put(o, lv->value, lv->valueLen);
    }
    put(o, "\r\n", 2);
}

/* Whether the n characters at p hold one that is not a blank: a line
 * whose value they are has a value. */
inline bool any_not_blank(const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!is_blank_char(p[i]))
            return true;
    return false;
}

/* Whether the direct plan is the one for templ's walk plan, as it stands,
 * for type t. */
bool plan_current(const REC_STRUCT *rt, NODE *templ)
{
    const F2G_DIRECT_PLAN *d = &f2g->direct;
    const F2G_WALK_PLAN *plan = &f2g->plan;
    return d->tried && d->templ == templ && d->level == rt->level && plan->valid &&
           plan->templ == templ && plan->funcs == numFuncsUsed;
}

} // namespace

bool direct_plan_for(int16_t t, NODE *copy, NODE *templ)
{
    const REC_STRUCT *rt = &f2g->record[t];
    if (!f2gDirectWrites || !can_replay(copy, templ))
        return false;
    if (!plan_current(rt, templ))
        make_plan(rt, templ);
    return f2g->direct.valid;
}

bool direct_serves_without_copy(int16_t t, NODE *templ)
{
    const REC_STRUCT *rt = &f2g->record[t];
    const F2G_CUT_ORDER *cut = &f2g->cutOrder;
    return f2gDirectWrites && f2g->direct.valid && plan_current(rt, templ) &&
           f2g->direct.lines == f2g->plan.lines && cut->valid && cut->inPlace &&
           cut->head == rt->field_list;
}

/* The values of the filled lines first (nothing goes out before every
 * line has its own), each line with a value marking itself and the lines
 * above it as written, on top of those written whatever the values; then
 * the lines marked, in walk order. */
bool write_direct(FILE *out)
{
    const F2G_DIRECT_PLAN *d = &f2g->direct;
    F2G_WALK_PLAN *plan = &f2g->plan;
    LineValues v[F2G_TEMPLATE_NODES];
    bool keep[F2G_TEMPLATE_NODES];
    char texts[F2G_DIRECT_TEXTS][F2G_VALUE_SIZE];
    char scratch[F2G_VALUE_SIZE];
    memcpy(keep, d->fixedKeep, static_cast<size_t>(d->lines));
    size_t size = 0; /* the values' characters */
    for (int32_t k = 0; k < d->filledLines; k++) {
        const int32_t i = d->filled[k];
        const F2G_DIRECT_LINE *l = &d->line[i];
        LineValues *lv = &v[i];
        /* The first step fills lv whole.  A value step with no
         * cross-reference of its own gives none (a second step giving
         * one leaves the plan unmade), and a step giving only a
         * cross-reference gives no value, so a separate cross-reference
         * step adds its cross-reference alone. */
        F2G_PARSED *parse = plan->step[l->firstStep].parse;
        if (!fill_text_plain(parse, lv) &&
            !fill_text(parse, lv, l->text >= 0 ? texts[l->text] : scratch))
            return false;
        if (l->xrefApart >= 0) {
            F2G_FILLED r;
            if (!fill_text(plan->step[l->xrefApart].parse, &r, scratch))
                return false;
            lv->xref = r.xref;
            lv->xrefLen = r.xrefLen;
            lv->xrefEnclose = r.xrefEnclose;
        }
        size += lv->valueLen + lv->xrefLen;
        if (!keep[i] && lv->value != nullptr && any_not_blank(lv->value, lv->valueLen)) {
            keep[i] = true;
            for (int32_t j = l->parent; j >= 0 && !keep[j]; j = d->line[j].parent)
                keep[j] = true;
        }
    }

    RecordOut o;
    o.fp = out;
    o.used = 0;
    /* Each line adds at most its fixed texts, its values and 6 more
     * characters: a record that fits the buffer so is added unchecked. */
    if (size <= sizeof o.bytes - d->used - 6 * static_cast<size_t>(d->lines)) {
        unsigned char *p = o.bytes;
        for (int32_t i = 0; i < d->lines; i++) {
            if (!keep[i])
                continue;
            const F2G_DIRECT_LINE *l = &d->line[i];
            if (!l->filled) {
                copy_short(p, d->bytes + l->headAt, l->lineLen);
                p += l->lineLen;
            } else {
                p = add_line(d, l, &v[i], p);
            }
        }
        o.used = static_cast<size_t>(p - o.bytes);
    } else {
        for (int32_t i = 0; i < d->lines; i++)
            if (keep[i])
                add_long_line(&o, d, &d->line[i], &v[i]);
    }
    write_bytes(out, o.bytes, o.used);
#if defined(__GLIBC__)
    const bool failed = ferror_unlocked(out) != 0;
#else
    const bool failed = ferror(out) != 0;
#endif
    if (failed)
        ged_error(ERR_OUTPUT, nullptr);
    return true;
}
