/*
 * parameters.cpp: the handlers' parameter layouts, their parse, and the
 * thread's cache of pattern lines' parses.
 */
#include "g2f_params.h"

#include <cstdlib>
#include <cstring>

#include "g2f_handlers.h"

#include "prog_text.h"

const parm_layout defineRecordLayout = {
    {"TYPE", "FILE", "FDLIM", "RDLIM", "LINES", "HDNG", "FORMAT", "HEADER"}, 8,
    G2F_DEFINE_RECORD_BUF, -1, -1};
const parm_layout defineFieldLayout = {
    {"FIELD", "LENGTH", "FILL", "JUSTIFY", "DEFAULT", "TITLE"}, 6, G2F_DEFINE_FIELD_BUF, -1, -1};
const parm_layout selectionLayout = {
    {"TYPE", "START", "FLUSH", "STOP"}, 4, G2F_SELECTION_BUF, -1, -1};
const parm_layout initRecordLayout = {{"TYPE"}, 1, G2F_INIT_RECORD_BUF, -1, -1};
const parm_layout putRecordLayout = {{"TYPE", "XREF"}, 2, G2F_PUT_RECORD_BUF, -1, -1};
const parm_layout putFieldLayout = {
    {"TYPE", "FIELD", "CONC", "TTYPE", "FETCH", "STORE", "DATE"}, 7, G2F_PUT_FIELD_BUF, -1, 6};
const parm_layout putXrefLayout = {
    {"TYPE", "XREF", "TAG", "PTR"}, 4, G2F_PUT_XREF_BUF, -1, -1};
const parm_layout multiFieldLayout = {
    {"TYPE", "GROUP", "FIELD"}, 3, G2F_MULTI_FIELD_BUF, 2, -1};
const parm_layout resetGroupLayout = {{"GROUP"}, 1, G2F_RESET_GROUP_BUF, -1, -1};
const parm_layout orderFieldLayout = {
    {"TYPE", "FIELD", "ORDER", "PARSE", "DATE"}, 5, G2F_ORDER_FIELD_BUF, 2, 4};

namespace {

/* At most G2F_SUBFIELDS numbers of a comma-separated list, each piece's
 * decimal value (findtok pieces: leading blanks skipped, an empty piece
 * ends the list); returns their count. */
int16_t number_list(const char *text, int16_t *numbers)
{
    char list[G2F_LIST_SIZE];
    copy_bounded(list, sizeof list, text);
    int16_t n = 0;
    for (char *tok = findtok(list, ','); tok && n < G2F_SUBFIELDS; tok = findtok(nullptr, ','))
        numbers[n++] = decimal_value(tok);
    return n;
}

/* The characters of line that its parse reads: up to its first blank (the
 * handler's name), then the parameter text as far as the buffer takes
 * it.  *ended tells whether the line ends right after them. */
size_t parsed_extent(const parm_layout *layout, const unsigned char *line, bool *ended)
{
    const char *s = ged_s(line);
    size_t n = 0;
    while (s[n] && !is_blank_char(s[n]))
        n++;
    size_t cut = n + (layout->bufsize - 1u);
    while (n < cut && s[n])
        n++;
    *ended = s[n] == '\0';
    return n;
}

/* A pattern handler's parameter text: line from its first blank on (the
 * handler's name comes first); empty when nothing follows the name. */
const char *pattern_text(const unsigned char *line)
{
    const char *p = ged_s(line);
    while (*p && !is_blank_char(*p))
        p++;
    return p;
}

} // namespace

void parse_parms(const parm_layout *layout, const char *text, parsed_parms *out)
{
    PARM_STRUCT *table = out->p;
    for (int16_t i = 0; i < layout->count; i++) {
        copy_bounded(table[i].pkey, PARM_KEY_SIZE, layout->keys[i]);
        table[i].pvalu[0] = '\0';
    }
    table[layout->count].pkey[0] = '\0';
    table[layout->count].pvalu[0] = '\0';

    char work[PARM_TEXT_SIZE];
    copy_bounded(work, layout->bufsize, text);
    find_parms(work, table, layout->count);
    for (int16_t i = 0; i < layout->count; i++) {
        out->number[i] = decimal_value(table[i].pvalu);
        out->type[i] = type_index(table[i].pvalu);
        out->len[i] = static_cast<uint16_t>(strnlen(table[i].pvalu, PARM_VALUE_SIZE - 1));
    }
    out->listCount = layout->listKey >= 0 ? number_list(table[layout->listKey].pvalu, out->list) : 0;
    out->reverse = layout->listKey >= 0 && equal_nocase(table[layout->listKey].pvalu, "REVERSE");
    out->dateIso = layout->dateKey >= 0 && names_word(table[layout->dateKey].pvalu, "ISO");
}

/* The next slots after the home slot, or a new parse in a new entry
 * (while there is one and a free slot among the probes) or in place of
 * the home slot's entry. */
[[gnu::noinline]] const parsed_parms *pattern_parms_search(const parm_layout *layout,
                                                           const unsigned char *line)
{
    if (!line) {
        parse_parms(layout, "", &g2f.uncached);
        return &g2f.uncached;
    }
    size_t home = parm_home(layout, line);
    uint16_t *slot = nullptr;
    for (size_t probe = 0; probe < PARM_CACHE_PROBES; probe++) {
        uint16_t *s = &g2f.parmIndex[(home + probe) % PARM_INDEX_SIZE];
        if (*s == 0) {
            if (!slot)
                slot = s; /* the first free slot takes a new entry */
            continue;
        }
        parm_cache_entry *e = &g2f.parmCache[*s - 1];
        if (parm_hit(e, layout, line))
            return &e->parsed;
    }

    bool ended;
    size_t len = parsed_extent(layout, line, &ended);
    if (len >= PARM_LINE_SIZE) { /* too long to keep: parsed every time */
        parse_parms(layout, pattern_text(line), &g2f.uncached);
        return &g2f.uncached;
    }
    parm_cache_entry *entry;
    if (slot && g2f.parmUsed < PARM_CACHE_SLOTS) {
        entry = &g2f.parmCache[g2f.parmUsed++];
        *slot = g2f.parmUsed;
    } else if (g2f.parmIndex[home] != 0) {
        entry = &g2f.parmCache[g2f.parmIndex[home] - 1];
    } else { /* every entry taken: one is reused under its own slot */
        entry = &g2f.parmCache[home % PARM_CACHE_SLOTS];
        for (uint16_t &s : g2f.parmIndex)
            if (s == static_cast<uint16_t>(home % PARM_CACHE_SLOTS + 1))
                s = 0;
        g2f.parmIndex[home] = static_cast<uint16_t>(home % PARM_CACHE_SLOTS + 1);
    }
    entry->layout = layout;
    entry->line = line;
    entry->len = len;
    entry->ended = ended;
    entry->fixed = g2f.textsFixed && line != ged_u(g2f.putRecordText);
    memcpy(entry->text, line, len);
    entry->text[len] = '\0';
    parse_parms(layout, pattern_text(line), &entry->parsed);
    return &entry->parsed;
}

void forget_parses(void)
{
    memset(g2f.parmIndex, 0, sizeof g2f.parmIndex);
    g2f.parmUsed = 0;
}

namespace {

parm_note *notes = nullptr; /* one per frozen call, noteCount used */
int64_t noteRoom = 0;
int64_t noteCount = 0;

/* The layout the handler reads its text with, or none for a handler that
 * reads no pattern text through pattern_parms. */
const parm_layout *layout_of(GED_HANDLER h)
{
    static const struct {
        GED_HANDLER handler;
        const parm_layout *layout;
    } layouts[] = {
        {put_field, &putFieldLayout},        {put_xref, &putXrefLayout},
        {put_multi_field, &multiFieldLayout}, {reset_multi_fld_grp, &resetGroupLayout},
        {order_field, &orderFieldLayout},    {init_record, &initRecordLayout},
        {put_record, &putRecordLayout},      {selection_control, &selectionLayout},
    };
    for (const auto &l : layouts)
        if (l.handler == h)
            return l.layout;
    return nullptr;
}

const void *note_call(void *, const GedFrozenCall *call)
{
    const parm_layout *layout = layout_of(call->handler);
    if (!layout || !call->parms || noteCount >= noteRoom)
        return nullptr;
    parm_note *n = &notes[noteCount++];
    n->layout = layout;
    n->line = call->parms;
    parse_parms(layout, pattern_text(call->parms), &n->parsed);
    return n;
}

} // namespace

void note_parses(void)
{
    forget_notes();
    const int64_t calls = ged_frozen_calls(nullptr, nullptr);
    if (calls <= 0)
        return;
    notes = static_cast<parm_note *>(malloc(sizeof(parm_note) * static_cast<size_t>(calls)));
    if (!notes)
        return;
    noteRoom = calls;
    ged_note_frozen_calls(note_call, nullptr);
}

void forget_notes(void)
{
    free(notes);
    notes = nullptr;
    noteRoom = noteCount = 0;
}
