/*
 * flat2ged.h: the functions of the flat2ged program, grouped by the file
 * that holds them, in the order a run reaches them.
 *
 * flat2ged turns flat record files (one record per line, fields at fixed
 * columns or ended by a delimiter) into one GEDCOM file, as a definition
 * file in GEDCOM line syntax describes.  The program's tables and state
 * are in f2g_types.h; the library it links is declared in gedcom.h, and
 * what it shares with ged2flat (the error handler, efopen and the list of
 * streams, the option loop, the worker frame) in common/prog_*.h.
 */
#ifndef FLAT2GED_H
#define FLAT2GED_H

#include <cstdint>
#include <cstdio>

#include "f2g_types.h"
#include "gedcom.h"
#include "prog_error.h"
#include "prog_options.h"
#include "prog_streams.h"

/* --- options.cpp: the command line before the file names ----------- */

/* flat2ged's command line for prog_parse_options: --help, --version and
 * the usage lines. */
extern const prog_command F2G_COMMAND;
/* --utf8: START and LENGTH of fixed fields count UTF-8 characters.  Set
 * by the options, then only read (by the workers too). */
extern bool f2gUtf8Columns;

/* --- streams.cpp: the large buffers and the line read --------------- */

/* Gives a stream that efopen has just opened on a file (no I/O done yet)
 * the program's large buffer for it: the output's or the input's. */
void use_output_buffer(FILE *f);
void use_input_buffer(FILE *f);
/* fgets, without the stream lock where the C library offers it: a stream
 * is read by one thread only. */
char *read_line(char *buf, int size, FILE *f);

/* --- state.cpp: the run's and the threads' state -------------------- */

/* Brings every piece of state back to its start-up value, closing
 * streams and destroying pools left over from a run that ended early. */
void f2g_reset_state(void);
/* dataPool, then grammarPool, then structPool; no pool is current after.
 * Drops everything kept from them. */
void destroy_pools(void);
/* A worker's own copy of the main thread's state, or none when memory
 * runs out; released with f2g_free_state. */
F2G_STATE *f2g_worker_state(const F2G_STATE *from);
void f2g_free_state(F2G_STATE *state);

/* --- definitions.cpp: record types and fields ----------------------- */

/* "define_record": 99 when the type was defined, 16 when it already was. */
int16_t define_record(NODE *dataCtxt, unsigned char *line);
/* "define_field": adds a field to the current type; 1. */
int16_t define_field(NODE *dataCtxt, unsigned char *line);
void store_field_delimeter(const char *fdlim);
void store_record_delimeter(const char *rdlim);
/* The most recently defined field of the type with that number, or none. */
FLD_STRUCT *find_field_struct(int16_t record_kind, int16_t field_number);

/* --- cutting.cpp: input lines into fields --------------------------- */

/* Gives every field of the list its value cut from the line fldBuf. */
void process_fixed_record(FLD_STRUCT *field, char *fldBuf);
/* process_fixed_record for the line of len characters in recBuf, cut in
 * place where its fields allow it. */
void cut_line(FLD_STRUCT *field, char *line, int32_t len);
/* Sets the values of a list back to the empty text, once the pool that
 * held them is reset for good. */
void clear_field_values(FLD_STRUCT *field);
/* Gives every field of a CSV type's list the cell its number names in
 * the record that r has just read (in r's text, until its next read). */
void cut_csv_record(FLD_STRUCT *field, csv_reader *r);

/* --- field_to_ged.cpp: filling a copied template line --------------- */

/* "field_to_ged": fills the copied line gedTree from the current line's
 * fields; 15 when none of FIELD, XREF and CONC is given, else 1. */
int16_t field_to_ged(NODE *gedTree, unsigned char *line);
/* The parse of a field_to_ged function line text: kept, or made now.
 * Main thread only. */
F2G_PARSED *parse_field_to_ged(const unsigned char *line);
/* field_to_ged(gedTree, line) for the parse p of line. */
int16_t fill_line(NODE *gedTree, F2G_PARSED *p);
/* What fill_line(line, p) gives a line that is its tag alone, perhaps
 * after a cross-reference (F2G_FILLED); text is the room for a value
 * made for the line.  False when fill_line would report, or leave a line
 * of a form F2G_FILLED does not describe: the line must be filled. */
bool fill_text(F2G_PARSED *p, F2G_FILLED *out, char text[F2G_VALUE_SIZE]);
/* fill_text for a line that FIELD alone fills, once its field has been
 * found in its type's present field list (every such line after the
 * first): true, with out as fill_text gives it, without the call.  False,
 * out untouched, for every other line. */
inline bool fill_text_plain(const F2G_PARSED *p, F2G_FILLED *out)
{
    if (!p->plainField || !p->resolved || p->listHead != f2g->record[p->kind].field_list)
        return false;
    const FLD_STRUCT *f = p->fieldRef;
    const bool given = f != nullptr && f->value_len > 0;
    out->value = given ? f->field_value : nullptr;
    out->valueLen = given ? f->value_len : 0;
    out->xref = nullptr;
    out->xrefLen = 0;
    out->xrefEnclose = false;
    return true;
}

/* Splits the first len characters of s (none of them a terminator) at
 * tokc into at most F2G_PARTS_MAX pieces, as successive findtok calls cut
 * a copy of them (spaces before a piece skipped, each tokc consumed, an
 * empty piece ends the split); returns their count.  The pieces stay in
 * s. */
int split_parts(const char *s, size_t len, char tokc, F2G_PIECE parts[F2G_PARTS_MAX]);

/* Whether the name and date forms of the usual shapes are made without
 * the general steps (name_of_two_usual, date_text_usual); true but in the
 * tests that compare them with the general steps. */
extern bool f2gFastForms;
/* The NAME form (surname last, pieces split at blanks) of the values of
 * given and surname joined by one blank, as CONC, SEP=" " and NAME give
 * it, made into text (terminated) with its length in *len, where the
 * values have the usual shape: both there, given names of words each
 * after one blank, the first no blank, a surname of one word, short
 * enough that nothing is cut.  False otherwise, and when either field is
 * none or f2gFastForms is off: the general steps must make it. */
bool name_of_two_usual(const FLD_STRUCT *given, const FLD_STRUCT *surname,
                       char text[F2G_VALUE_SIZE], size_t *len);
/* The DATE form that code (DATE=code) and tokc (SEP) give the len
 * characters at value, made into out (terminated) with its length in
 * *outLen, where they have the usual shape of two digits, tokc, two
 * digits, tokc, four digits.  False otherwise, and when f2gFastForms is
 * off. */
bool date_text_usual(const char *value, size_t len, int16_t code, char tokc, char *out,
                     size_t *outLen);
/* The DATE form that the general steps make of the len characters at
 * value (date_text_usual where it serves, unless f2gFastForms is off),
 * into out (terminated); returns its length. */
size_t date_form(const char *value, size_t len, int16_t code, char tokc,
                 char out[F2G_VALUE_SIZE]);

/* split_parts for a DATE value: the same pieces, with the usual shape of
 * two digits, tokc, two digits, tokc, four digits taken without the
 * general scan. */
int split_date_parts(const char *s, size_t len, char tokc, F2G_PIECE parts[F2G_PARTS_MAX]);
/* Drops every kept parse. */
void forget_parses(void);
/* "call_grammar_functions" as a handler: runs the handler that the given
 * line's own tag names. */
int16_t call_grammar_handler(NODE *node, unsigned char *parms);

/* --- replay.cpp: template copies and their walks -------------------- */

/* copy_clean_tree(tree), its lines numbered for the walk plan; laid down
 * again from the recorded copy where that serves. */
NODE *copy_template(NODE *tree);
/* No template copy is being filled. */
void forget_copy(void);
/* Drops the recorded copy and walk. */
void forget_walk(void);
/* ged_traverse(copy, grammar) for the copy of templ that copy_template
 * made last: made again from the recorded calls when they serve, else
 * walked (and recorded when it may serve later copies).  True when it
 * was made again. */
bool walk_copy(NODE *copy, NODE *templ, NODE *grammar);
/* Whether walk_copy would replay the walk of this copy of templ. */
bool can_replay(NODE *copy, NODE *templ);
/* Whether every recorded call is a field_to_ged call. */
bool plan_fills_only(void);
/* The handler as registered: notes its calls while a walk is recorded. */
template <GED_HANDLER Handler> int16_t recorded(NODE *node, unsigned char *parms);

/* --- direct.cpp: lines written straight from the walk plan ---------- */

/* Whether lines are written from the direct plan where it serves; true
 * but in the tests that compare the two ways of writing a line. */
extern bool f2gDirectWrites;
/* Whether a direct plan serves the lines of type t: made now, when it has
 * not been tried for the walk plan yet, from copy, the copy of templ just
 * made for the current line (not filled yet) whose walk would be a
 * replay. */
bool direct_plan_for(int16_t t, NODE *copy, NODE *templ);
/* Whether the direct plan made for templ serves type t's next line
 * without a copy of templ: cutting the line leaves the data pool alone,
 * so that the copy, when the line needs it after all, is made after the
 * cut where it would have been made before. */
bool direct_serves_without_copy(int16_t t, NODE *templ);
/* The current line, its fields cut, written to out straight from the
 * direct plan that serves its type: true.  False, with nothing written
 * and nothing reported, when the line's values need a copy filled. */
bool write_direct(FILE *out);

/* --- driver.cpp: the run -------------------------------------------- */

void setupFunc(void);
int16_t initialize_gedcom_to_flatfile(void);
void post_open_msg(const char *filepath, const char *dmsg);
/* The line of len characters in recBuf, of type t, converted and written
 * to out.  With replayOnly, only when its walk is a replay: false then,
 * nothing written, when it is not. */
bool convert_held_line(int16_t t, size_t len, NODE *subData, NODE *subGram, FILE *out,
                       bool replayOnly);
/* One line of fi converted; false when the type's file ends there. */
bool convert_line(int16_t t, NODE *subData, NODE *subGram, FILE *fop);
/* grammarPool and the line buffer made, and the definition file fg loaded
 * into one tree there; none (after a message) when there is no memory
 * for the line buffer. */
NODE *load_definition(FILE *fg);
/* The loaded definition's DEFINITION lines run: the record types. */
void apply_definition(NODE *grammar);
/* The conversion of the loaded, applied definition to fo; 0, or
 * F2G_EXIT_FATAL when a type has no template. */
int16_t process(NODE *grammar, FILE *fo);
/* Everything main does after the handler is installed; the exit status. */
int f2g_run(int argc, char *argv[]);

/* --- parallel.cpp: the rest of a file converted by workers ---------- */

/* The rest of fi's lines, as convert_line converts them one after the
 * other, by workers where they allow it; false, and nothing read, when
 * they do not. */
bool convert_rest_in_parallel(int16_t t, NODE *subData, NODE *subGram, FILE *fop);

#endif /* FLAT2GED_H */
