/*
 * g2f_driver.h: ged2flat's run: the start-up steps main takes, the
 * conversion (process) and the end.
 *
 * main (main.cpp) resets the state, installs my_ged_error, reads the
 * options, opens the GEDCOM input and the definition file with efopen,
 * registers the handlers (setupFunc), makes the long-lived pools
 * (initialize_gedcom_to_flatfile), runs process and closes every stream.
 * The program ends early only in my_ged_error (status 255 after a
 * message) and in main; a definition that defines no record type ends
 * it with status 1.
 */
#ifndef G2F_DRIVER_H
#define G2F_DRIVER_H

#include <cstdint>
#include <cstdio>

#include "g2f_state.h"

/* Registers every handler the definition file may name. */
void setupFunc(void);
/* Marks the record types undefined and makes structPool and valuePool. */
int16_t initialize_gedcom_to_flatfile(void);
/* 1 when the first bytes of the input hold " UDE": read it in partial
 * mode.  Looks without using them, so that reading begins at the first
 * byte whatever the stream (a pipe included). */
int16_t check_for_ude(GED_INPUT *input);
/* Loads the definition fg, applies its DEFINITION record, opens the
 * output files and converts fo; the exit status: 0, or 1 when the
 * definition defines no record type or a FILE of it names the GEDCOM
 * input or the definition file (then nothing is read of fo beyond its
 * first bytes, and no output file is opened). */
int16_t process(FILE *fg, FILE *fo);
/* Closes every stream efopen opened and flushes standard output; an
 * output that fails to close or flush reports 109. */
void close_ged2flat_streams(void);

/* Reads and walks the next record of the input as the record loop does; false
 * when the loop ends with it (no record, status 0, a walk that stops the
 * loop, or selection_control's FLUSH). */
bool convert_next_record(GED_INPUT *input, NODE *grammar, POOL *dataPool, int16_t *status,
                         int16_t partial);
/* The record loop with workers, when the definition allows them
 * (parallel.cpp): the same walks, reports and output.  false when it does
 * not or no worker can be had: then nothing was read, or, for a
 * definition that keeps values between records, the first record was
 * converted as the record loop converts it and the loop goes on from
 * the next. */
bool convert_in_parallel(GED_INPUT *input, NODE *grammar, POOL *dataPool);

#endif /* G2F_DRIVER_H */
