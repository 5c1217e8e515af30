/*
 * g2f_handlers.h: ged2flat's handlers, which the definition file names,
 * and the routines they are built of.
 *
 * define_record and define_field (definitions.cpp) run once, for the
 * lines of the DEFINITION record; the others run on "-" and "+" lines of
 * the pattern records while each GEDCOM record is walked against them:
 * selection_control (definitions.cpp) switches a type's output on and
 * off, the field handlers (field_handlers.cpp) fill values, init_record
 * and put_record (record_output.cpp) start and write a record.  A handler
 * returns a walk status below 100: the walk always goes on.
 */
#ifndef G2F_HANDLERS_H
#define G2F_HANDLERS_H

#include <cstdint>
#include <cstdio>

#include "g2f_state.h"

int16_t define_record(NODE *dataCtxt, unsigned char *line);
int16_t define_field(NODE *dataCtxt, unsigned char *line);
int16_t selection_control(NODE *dataCtxt, unsigned char *line);
int16_t init_record(NODE *dataCtxt, unsigned char *line);
int16_t put_record(NODE *dataCtxt, unsigned char *line);
int16_t put_field(NODE *dataCtxt, unsigned char *line);
int16_t put_xref(NODE *dataCtxt, unsigned char *line);
int16_t put_multi_field(NODE *dataCtxt, unsigned char *line);
int16_t reset_multi_fld_grp(NODE *dataCtxt, unsigned char *line);
int16_t order_field(NODE *dataCtxt, unsigned char *line);

/* Definitions (definitions.cpp). */
void store_field_delimeter(int16_t type, const char *delim);
void store_record_delimeter(int16_t type, const char *delim);
/* Every field of the list gets its default text back. */
void initialize_field_defaults(FLD_STRUCT *field);
/* Opens the files the defined types named with FILE, once the DEFINITION
 * record has run, and gives the types their streams.  false, with a
 * message and nothing opened, when a FILE names the GEDCOM input or the
 * definition file. */
bool open_output_files(FILE *input, FILE *definition);

/* The most recently defined field of the type with that number, or none. */
static inline FLD_STRUCT *find_field_struct(int16_t type, int16_t field_id)
{
    if (type < 0 || type >= G2F_NUM_TYPES)
        return nullptr;
    if (field_id >= 0 && field_id < G2F_FIELD_INDEX_SIZE)
        return g2f.fieldIndex[type][field_id];
    for (FLD_STRUCT *f = g2f.record[type].field_list; f; f = f->next)
        if (f->field_id == field_id)
            return f;
    return nullptr;
}

/* Field output (field_handlers.cpp). */

/* Group index of a GROUP value: 1 to 5 give 0 to 4, not given or below 1
 * group 1; -1 for a group above 5, which does not exist. */
int16_t group_index(int16_t g);

/* One piece of a split, as a part of the text split. */
struct text_piece {
    const char *start;
    size_t len;
};

/* The pieces of the first n characters of s (no zero byte among them) as
 * findtok cuts them at tokc (leading spaces skipped; an empty piece ends
 * the split), each without a last character equal to fdlim and cut to
 * G2F_SUBFIELD_SIZE - 1 characters, as parts of s: at most G2F_SUBFIELDS
 * of them; returns their count. */
int16_t find_subfields(const char *s, size_t n, char tokc, char fdlim, text_piece *pieces);
/* The two-digit number of the month whose abbreviation the first three
 * of the len characters at p spell (any case), or none; a piece of fewer
 * than three characters names no month. */
const char *monthToNum(const char *p, size_t len);
/* The first piece of s (n characters, room for G2F_ORDER_COPY_MAX) that
 * names a month becomes the month's number; see field_handlers.cpp for
 * the pieces it may hand back at once. */
size_t change_date(char *s, size_t n, char tokc, char fdlim, text_piece *again,
                   int16_t *againCount);
/* The count pieces from last to first, each without its trailing white
 * space, joined by tokc and a blank (a blank alone when tokc is one),
 * into out (G2F_REVERSED_SIZE bytes); returns the text's length. */
size_t reverse_subfields(const text_piece *pieces, int16_t count, char tokc, char *out);
/* What order_field ORDER=REVERSE makes of a field's text of n characters
 * at value, split at sep (month names turned into numbers first with
 * dateSplit, as DATE does), fdlim being its type's field delimiter (none
 * for a CSV type): the pieces from last to first into out
 * (G2F_REVERSED_SIZE bytes), the text's length in *len; false, and the
 * field stays, when the split gives fewer than two pieces. */
bool reverse_pieces(const char *value, size_t n, char sep, bool dateSplit, char fdlim, char *out,
                    size_t *len);
/* reverse_pieces(value, n, ' ', true, fdlim, out, len) for the usual date
 * value, words between single spaces: 1 with out and *len as it sets
 * them when it gives true, 0 when it gives false, and -1, nothing
 * written, for a value of another shape (see field_handlers.cpp). */
int16_t reverse_date_words(const char *value, size_t n, char fdlim, char *out, size_t *len);
/* The subfield pieces 1 to no_subfields, each to the field of
 * record_kind its sfield names; 15 at the first that names none, else 0. */
int16_t put_subfields(int16_t record_kind, int16_t no_subfields);

/* Record output (record_output.cpp): the values of the list's fields in
 * definition order. */
void write_record(FILE *fn, FLD_STRUCT *field);
/* What put_record does for a record of the defined type k with a stream
 * whose output control lets it be written: count_page_line, when k is
 * paged, counts its line on the page, first writing the page break and
 * heading where a page is full; write_type_record writes the record and
 * its delimiter.  A failed stream reports 109. */
void count_page_line(int16_t k);
void write_type_record(REC_STRUCT *rec);
/* Records converted by workers (parallel.cpp). */
/* For a handler about to write a field of type, or to keep a value with
 * STORE (store), where type is one of the heldTypes or store is set:
 * true on a worker, whose record is then left to the main thread; false
 * on the main thread, where it notes that the records after this one
 * read what it writes (heldChanged). */
bool leaves_held_write(void);
static inline bool leaves_for_main(int16_t type, bool store)
{
    return (store || (g2f.heldTypes >> type & 1u)) && leaves_held_write();
}
/* put_record and selection_control in a deferred worker: the record of
 * the defined type k, which has a stream, is written whatever its output
 * control, and noted; what selection_control matched is noted. */
void defer_record(int16_t k);
void defer_selection(int16_t type, bool startGiven, bool startMatch, bool stopMatch);

/* What selection_control does to type's output control (and to stop_all)
 * once it has matched the value against START, FLUSH and STOP. */
void apply_selection(int16_t type, bool startGiven, bool startMatch, bool flushMatch,
                     bool stopMatch);
/* The title line of every defined type with HEADER, in type order A to Z,
 * each to its type's stream: its fields' titles (TITLE, else "field" and
 * the field's number) formatted by the fields' masks and laid out as the
 * type's records are, then the record delimiter.  Run once the definition
 * is read and before any record; the fields have their defaults after. */
void write_headers(void);

#endif /* G2F_HANDLERS_H */
