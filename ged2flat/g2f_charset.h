/*
 * g2f_charset.h: --utf8: the character set the GEDCOM input is read in,
 * the conversion of its values to UTF-8, and the count of characters
 * written as U+FFFD with the note that reports it.
 *
 * The set is decided once, before the first record, from the input's
 * first bytes (G2F_CHARSET_SAMPLE of them): a byte-order mark, the value
 * of HEAD's CHAR line, and whether the bytes above 127 are valid UTF-8;
 * --charset overrides all of it (ged_charset_decide says the order).
 * Values are converted one at a time as a handler takes them from a
 * GEDCOM line (value_to_utf8, g2f_values.h), so the field mask lays out
 * converted text and every thread converts its own records.  UTF-16 is
 * converted as it is read, by a stream over the input
 * (ged_open_utf16), so the reader sees UTF-8.
 */
#ifndef G2F_CHARSET_H
#define G2F_CHARSET_H

#include <cstdint>
#include <cstdio>

#include "g2f_state.h"

enum {
    /* Bytes of the input's start the decision looks at: a HEAD record
     * of some hundred lines, and the first names after it. */
    G2F_CHARSET_SAMPLE = 65536
};

/* Decides the input's character set (inputCharset) from the first bytes
 * of input, looked at without taking them, the declaration in HEAD and
 * --charset.  For UTF-16, input is closed and the records come from a new
 * input over a stream of the file converted to UTF-8 (*converted, to be
 * closed with close_charset_input after that input), and *partial is set
 * from its bytes; else input itself is given back and *converted is none.
 * Ends the run with a message where UTF-16 cannot be read. */
GED_INPUT *open_charset_input(GED_INPUT *input, int16_t *partial, FILE **converted);
/* Closes the converting stream open_charset_input made (none: nothing). */
void close_charset_input(FILE *converted);

/* For a worker of the parallel conversion: the stream a chunk's
 * replacement count goes to (one byte per character written as U+FFFD,
 * so that a unit taken back takes its count back with its output, and
 * only the chunks whose output is written count), and the count itself,
 * as the main thread's side of that stream adds it up. */
FILE *replacement_sink(void);
void count_unit_replacements(FILE *out, uint64_t before);
/* Replacements of the thread so far, its conversions' and its UTF-16
 * stream's. */
uint64_t thread_replacements(void);

/* At the end of a run with --utf8: one line on standard error when any
 * character was written as U+FFFD, with how many (main thread, chunks
 * written, UTF-16 stream). */
void write_charset_note(void);
/* The counts back at zero, for a new run. */
void reset_charset_counts(void);

#endif /* G2F_CHARSET_H */
