/*
 * prog_where.h: the second line of every fatal message, which says where
 * the failure stands and what to do:
 *
 *     PROGRAM: FILE:LINE: what happened; what to do
 *
 * and the few facts the programs note as they go so that it can.
 *
 * A report of the library carries a number and at most a node; it names
 * neither a file nor a line.  The programs note, once per phase, which
 * files they work on and which of them is being read; when a fatal report
 * comes, the file is read again from its start to find the line the
 * report concerns: the first that breaks the rule the number names (the
 * reader stops at the first line that breaks any rule, so no earlier line
 * breaks this one).  Reports are rare and end the run, so finding the
 * line then costs nothing on the way.  A file that cannot be read again
 * (a pipe, a device) is named without a line, and the line is left out
 * where no file is concerned.
 *
 * Every text of these lines is in the one table of prog_where.cpp, for
 * both programs.  Only the main thread prints them (prog_error.h).
 */
#ifndef PROG_WHERE_H
#define PROG_WHERE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gedcom.h"

/* Numbers the programs report beside the library's. */
enum {
    /* flat2ged: a field that becomes a cross-reference cannot be one
     * (empty, too long, or a character the reader refuses there); the
     * message is the explanation line alone. */
    PROG_BAD_XREF = 420
};

/* Which file the library is reading GEDCOM text from. */
enum prog_reading : uint8_t {
    PROG_READING_NOTHING,
    PROG_READING_DEFINITION, /* the definition file                    */
    PROG_READING_GEDCOM      /* ged2flat's GEDCOM input                */
};

/* The program's name, first in every line.  Noting it starts a run:
 * whatever was noted before is forgotten. */
void prog_note_program(const char *name);
/* The paths named on the command line: the GEDCOM file (ged2flat's
 * input, flat2ged's output) and the definition file; none where not
 * named.  The texts must last for the run (argv does). */
void prog_note_files(const char *gedcom, const char *definition);
void prog_note_reading(prog_reading what);
/* The record limit the GEDCOM input is read with (--max-record), and
 * the largest that option takes. */
void prog_note_record_limit(uint32_t bytes, uint32_t largest);

/* flat2ged: the input file of the type being converted (none when it is
 * done), and the characters of the line just read from it (main thread
 * only): the line begins that many characters before where fp stands. */
void prog_note_flat_input(const char *path, FILE *fp);
void prog_note_line_length(size_t n);
/* The value of the field that was to become a cross-reference, and the
 * longest cross-reference the reader takes, noted by the thread that
 * reports PROG_BAD_XREF just before its report. */
void prog_note_xref_value(const char *value, size_t n, size_t limit);

/* The error number of the last fatal report explained since the run's
 * prog_note_program (0: none), for harnesses that tell the stops a fixed
 * definition may make on any input from the others. */
int16_t prog_last_explained(void);

/* Writes the line that follows err_no's message on standard error (the
 * whole message for PROG_BAD_XREF). */
void prog_explain(int16_t err_no, NODE *dataCtxt);

/* The run ends with status 1 without writing anything: the definition
 * file has no DEFINITION record (hasDefinition false), or defines no
 * record type in it.  Writes the message that says so and why. */
void prog_tell_nothing_defined(bool hasDefinition);

#endif /* PROG_WHERE_H */
