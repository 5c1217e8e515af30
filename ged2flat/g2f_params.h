/*
 * g2f_params.h: the parameter texts of ged2flat's handlers.
 *
 * Each handler has a fixed table of keys and a buffer size (its
 * parm_layout); a text longer than the buffer is cut at its size.  The
 * handlers of definition lines parse their text every time
 * (parse_parms).  The pattern handlers, which run for every record with
 * the same few lines, look the parse of their line up (pattern_parms):
 * it is kept, in the thread's cache, by the line's address and its text
 * as far as the parse reads it, since the same line gives the same table
 * every time; the decimal value and the record type of every value are
 * worked out with the parse.
 */
#ifndef G2F_PARAMS_H
#define G2F_PARAMS_H

#include <cstring>

#include "g2f_state.h"

extern const parm_layout defineRecordLayout;
extern const parm_layout defineFieldLayout;
extern const parm_layout selectionLayout;
extern const parm_layout initRecordLayout;
extern const parm_layout putRecordLayout;
extern const parm_layout putFieldLayout;
extern const parm_layout putXrefLayout;
extern const parm_layout multiFieldLayout;
extern const parm_layout resetGroupLayout;
extern const parm_layout orderFieldLayout;

/* Parses text, cut to the handler's buffer, with layout's keys into out. */
void parse_parms(const parm_layout *layout, const char *text, parsed_parms *out);

/* Whether the value was given at all. */
static inline bool given(const PARM_STRUCT &p)
{
    return p.pvalu[0] != '\0';
}

/* The index slot where a parse of line with layout is first looked for. */
static inline size_t parm_home(const parm_layout *layout, const unsigned char *line)
{
    uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(line)) ^
                  (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(layout)) << 17)) *
                 UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<size_t>(h >> (64 - PARM_INDEX_BITS));
}

/* Whether e holds the parse of line with layout: the same line, reading as
 * it did then as far as the parse read it.  The text of a line of the
 * frozen definition cannot have changed. */
static inline bool parm_hit(const parm_cache_entry *e, const parm_layout *layout,
                            const unsigned char *line)
{
    if (e->layout != layout || e->line != line)
        return false;
    if (e->fixed)
        return true;
    return strncmp(e->text, ged_s(line), e->len) == 0 && (!e->ended || line[e->len] == '\0');
}

/* pattern_parms past the line's home slot. */
const parsed_parms *pattern_parms_search(const parm_layout *layout, const unsigned char *line);

/* The parse of a line of the frozen definition, made once for the line
 * and its handler's layout when the definition was frozen (note_parses):
 * the walk hands it to the handler it calls as ged_frozen_note.  Read
 * only, by every thread, until forget_notes. */
struct parm_note {
    const parm_layout *layout;
    const unsigned char *line;
    parsed_parms parsed;
};

/* Gives each line of the frozen definition whose handler reads a layout
 * its parse, as its note; without memory, no line has one. */
void note_parses(void);
/* Lets the notes go; after ged_thaw_grammar. */
void forget_notes(void);

/* The parse of a pattern handler's line (none: the empty text): the
 * line's note when the walk that called the handler handed it one for
 * this line and layout (the line's text cannot have changed since the
 * note was made), else from the cache when the line at this address
 * reads as it did then.  Valid until the next call. */
static inline const parsed_parms *pattern_parms(const parm_layout *layout,
                                                const unsigned char *line)
{
    const parm_note *note = static_cast<const parm_note *>(ged_frozen_note);
    if (note && note->line == line && note->layout == layout)
        return &note->parsed;
    if (line) {
        uint16_t i = g2f.parmIndex[parm_home(layout, line)];
        if (i != 0 && parm_hit(&g2f.parmCache[i - 1], layout, line))
            return &g2f.parmCache[i - 1].parsed;
    }
    return pattern_parms_search(layout, line);
}

/* Forgets every kept parse of the thread. */
void forget_parses(void);

#endif /* G2F_PARAMS_H */
