/*
 * main.cpp: ged2flat's command line: GEDCOM in, flat record files out.
 */
#include <cstdlib>
#include <cstring>

#include "defcheck.h"
#include "g2f_driver.h"
#include "prog_error.h"
#include "prog_options.h"
#include "prog_streams.h"
#include "prog_where.h"

#ifndef G2F_VERSION
// Used only when the build has not defined G2F_VERSION already; COMMAND carries it as the
// program's version.
#define G2F_VERSION "1.0.0"
#endif

namespace {

const char USAGE_SYNOPSIS[] = "Usage: ged2flat [--max-record=BYTES] gedcomfile deffile\n";

// The text comes in three parts: this program's own options, the common ones from
// prog_print_common_options, then the exit statuses. The four %d conversions in the first part
// take their numbers in order: record default and maximum, then cross-reference default and
// maximum.
void print_help(void)
{
    printf("%s", USAGE_SYNOPSIS);
    printf("Creates flat files from GEDCOM input: the definition file deffile says\n"
           "which records and lines of gedcomfile are written, to which files and\n"
           "in which layout.  gedcomfile - reads standard input (a pipe works).\n"
           "\n"
           "Options (anywhere among the arguments; \"--\" ends them):\n"
           "  --max-record=BYTES  read GEDCOM records of up to BYTES bytes as stored,\n"
           "                      from %d (the default) to %d; also --max-record BYTES\n"
           "  --max-xref=CHARS    read cross-references of up to CHARS characters\n"
           "                      between their @s, from %d (the default) to %d\n"
           "  --utf8              write every value in UTF-8, converted from the\n"
           "                      character set gedcomfile declares (HEAD, CHAR);\n"
           "                      LENGTH, FILL and JUSTIFY then count characters\n"
           "  --charset=NAME      with --utf8: read gedcomfile in the set NAME\n"
           "                      (ANSEL, ANSI, ASCII, UTF-8, UNICODE, UTF-16LE,\n"
           "                      UTF-16BE, IBMPC, MACINTOSH), whatever it declares\n"
           "",
           GED_RECORD_LIMIT, G2F_MAX_RECORD, GED_XREF_MAX, GED_XREF_LIMIT_MAX);
    prog_print_common_options(22);
    printf("\n"
           "Exit status: 0 when the conversion completed (--check: no finding),\n"
           "1 for a usage error, a definition that defines no record type, or\n"
           "findings of --check, 255 after an error message.\n"
           "See the manual page ged2flat(1).\n");
}

/* BYTES of --max-record: decimal digits only, within the limits. */
bool parse_record_size(const char *text, uint32_t *bytes)
{
    uint64_t v = 0;
    if (*text == '\0')
        return false;
    for (; *text; text++) {
        if (*text < '0' || *text > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(*text - '0');
        // Testing after each digit keeps v at or below G2F_MAX_RECORD before the next
        // multiplication, so a digit string of any length is refused before v can wrap.
        if (v > G2F_MAX_RECORD)
            return false;
    }
    // The lower limit has to wait for the last digit, since a valid number passes through smaller
    // ones: 5000 is read as 5, 50, 500, 5000. Leading zeros do no harm.
    if (v < GED_RECORD_LIMIT)
        return false;
    *bytes = static_cast<uint32_t>(v);
    return true;
}

// A refused value leaves maxRecordBytes as it was, because parse_record_size stores its result
// only on success.
bool take_max_record(const char *value)
{
    if (parse_record_size(value, &maxRecordBytes))
        return true;
    fprintf(stderr,
            "ged2flat: --max-record needs a whole number of bytes from %d to %d, "
            "not \"%s\"\n%s",
            GED_RECORD_LIMIT, G2F_MAX_RECORD, value, USAGE_SYNOPSIS);
    return false;
}

// Declared ahead because of a cycle: OPTIONS names this function, COMMAND holds OPTIONS, and the
// function's body needs COMMAND.
bool take_max_xref(const char *value);

bool take_utf8(const char *)
{
    utf8Output = true;
    return true;
}

bool take_charset(const char *value)
{
    charsetOverride = ged_charset_from_name(ged_u(value));
    // A name containing a space is refused even when the lookup recognises it.
    if (charsetOverride != GED_CS_UNKNOWN && strchr(value, ' ') == nullptr)
        return true;
    fprintf(stderr,
            "ged2flat: --charset needs one of ANSEL, ANSI, ASCII, UTF-8, UNICODE, UTF-16LE,\n"
            "UTF-16BE, IBMPC, MACINTOSH (or WINDOWS-1252, CP437, MACROMAN), not \"%s\"\n%s",
            value, USAGE_SYNOPSIS);
    return false;
}

const prog_option OPTIONS[] = {
    {"--max-record", 0, true, take_max_record},
    {"--max-xref", 0, true, take_max_xref},
    {"--utf8", 0, false, take_utf8},
    {"--charset", 0, true, take_charset},
};

// The option count is computed from the array, so a new row in OPTIONS needs no change here.
const prog_command COMMAND = {
    "ged2flat",
    G2F_VERSION,
    USAGE_SYNOPSIS,
    print_help,
    "Correct format: program gedcomfile \n\n"
    "This program creates a flat file from GEDCOM input.\n",
    OPTIONS,
    static_cast<int16_t>(sizeof OPTIONS / sizeof OPTIONS[0]),
    &defcheck_ged2flat,
};

bool take_max_xref(const char *value)
{
    return prog_take_max_xref(&COMMAND, value);
}

/* Buffers of the streams opened for reading (the GEDCOM input and the
 * definition file), larger than the C library's own so that the input is
 * read in few large pieces.  Output files get theirs where they are
 * opened (definitions.cpp); a device keeps the C library's buffer, whose
 * size decides how soon a failing device is noticed. */
char inputBuffers[G2F_INPUT_STREAMS][G2F_INPUT_BUFFER];

} // namespace

int main(int argc, char **argv)
{
    // Must come before the options are parsed: it sets maxRecordBytes back to the default and
    // would undo --max-record.
    reset_ged2flat_state();
    // Installed before any file is opened, since efopen reports a failure through this handler.
    ged_set_error_handler(my_ged_error);
    prog_note_program("ged2flat");

    int status = 0;
    const int names = prog_parse_options(argc, argv, &COMMAND, &status);
    if (names < 0)
        exit(status);
    // Tested only after all arguments are read, so --charset may stand before or after --utf8.
    if (charsetOverride != GED_CS_UNKNOWN && !utf8Output) {
        fprintf(stderr, "ged2flat: --charset is only read with --utf8\n%s", USAGE_SYNOPSIS);
        exit(PROG_EXIT_USAGE);
    }
    prog_note_files(argv[1], names >= 2 ? argv[2] : nullptr);
    prog_note_record_limit(maxRecordBytes, G2F_MAX_RECORD);

    /* "-" is standard input, read like any other input file. */
    FILE *fo = strcmp(argv[1], "-") == 0 ? stdin : efopen(argv[1], "rb");
    prog_use_buffer(fo, inputBuffers[0], G2F_INPUT_BUFFER);
    // Without a second name the path is null, which efopen reports as error 410, like a file that
    // cannot be opened.
    FILE *fg = efopen(names >= 2 ? argv[2] : nullptr, "rb");
    prog_use_buffer(fg, inputBuffers[1], G2F_INPUT_BUFFER);
    if (!fo || !fg)
        exit(PROG_EXIT_FATAL);
    // Both calls must precede process: the first registers the handler names that the definition
    // file refers to, the second creates the pools that process allocates from.
    setupFunc();
    initialize_gedcom_to_flatfile();
    // The definition stream goes first, the reverse of the command line's order.
    status = process(fg, fo);
    // Buffered output may fail only when it is flushed here; that is reported as error 109, and
    // the handler then ends the program with 255 instead of returning.
    close_ged2flat_streams();
    return status;
}
