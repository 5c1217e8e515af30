/*
 * prog_error.h: the error handler both programs install with
 * ged_set_error_handler, and the path of lines it prints.
 *
 * Every report the library or a program makes through ged_error ends
 * here.  301 and 302 pass.  In a worker thread of the parallel
 * conversion (prog_work.h) any other report only marks the unit being
 * converted as one for the main thread.  Elsewhere the report's message
 * goes to standard error (with the line, or on standard output the path,
 * of the node it names) and the program ends at once with status 255,
 * leaving what was written so far.
 */
#ifndef PROG_ERROR_H
#define PROG_ERROR_H

#include <cstdint>

#include "gedcom.h"

/* Exit statuses: a run refused before anything was written (a usage
 * error, an output that is also an input), and a fatal error. */
enum { PROG_EXIT_USAGE = 1, PROG_EXIT_FATAL = 255 };

int16_t my_ged_error(int16_t err_no, NODE *dataCtxt);

/* The lines from the root of node's tree down to node, on standard
 * output, joined by "-->"; nothing for none. */
void error_path(NODE *node);

/* Reports handed to my_ged_error on the calling thread so far, those
 * that pass included: a difference tells whether a piece of work
 * reported anything. */
uint32_t prog_errors_reported(void);

#endif /* PROG_ERROR_H */
