/*
 * main.cpp: ged2flat's command line: GEDCOM in, flat record files out.
 */
#include <cstdlib>
#include <cstring>

#include "g2f_driver.h"
#include "prog_error.h"
#include "prog_options.h"
#include "prog_streams.h"

#ifndef G2F_VERSION
#define G2F_VERSION "1.0.0"
#endif

namespace {

const char USAGE_SYNOPSIS[] = "Usage: ged2flat [--max-record=BYTES] gedcomfile deffile\n";

void print_help(void)
{
    printf("%s", USAGE_SYNOPSIS);
    printf("Creates flat files from GEDCOM input: the definition file deffile says\n"
           "which records and lines of gedcomfile are written, to which files and\n"
           "in which layout.  gedcomfile - reads standard input (a pipe works).\n"
           "\n"
           "Options (only before the file names):\n"
           "  --max-record=BYTES  read GEDCOM records of up to BYTES bytes as stored,\n"
           "                      from %d (the default) to %d\n"
           "  --help              print this help and exit\n"
           "  --version           print the version and exit\n"
           "\n"
           "Exit status: 0 when the conversion completed, 1 for a usage error,\n"
           "255 after an error message.\n"
           "See the manual page ged2flat(1).\n",
           GED_RECORD_LIMIT, G2F_MAX_RECORD);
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
        if (v > G2F_MAX_RECORD)
            return false;
    }
    if (v < GED_RECORD_LIMIT)
        return false;
    *bytes = static_cast<uint32_t>(v);
    return true;
}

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

const prog_option OPTIONS[] = {{"--max-record=", take_max_record}};

const prog_command COMMAND = {
    "ged2flat",
    G2F_VERSION,
    USAGE_SYNOPSIS,
    print_help,
    "Correct format: program gedcomfile \n\n"
    "This program creates a flat file from GEDCOM input.\n",
    OPTIONS,
    1,
};

/* Buffers of the streams opened for reading (the GEDCOM input and the
 * definition file), larger than the C library's own so that the input is
 * read in few large pieces.  Output streams keep the library's buffers:
 * their size decides how soon a failing device is noticed. */
char inputBuffers[G2F_INPUT_STREAMS][G2F_INPUT_BUFFER];

} // namespace

int main(int argc, char **argv)
{
    reset_ged2flat_state();
    ged_set_error_handler(my_ged_error);

    int status = 0;
    int first = prog_parse_options(argc, argv, &COMMAND, &status);
    if (first < 0)
        exit(status);

    /* "-" is standard input, read like any other input file. */
    FILE *fo = strcmp(argv[first], "-") == 0 ? stdin : efopen(argv[first], "rb");
    prog_use_buffer(fo, inputBuffers[0], G2F_INPUT_BUFFER);
    FILE *fg = efopen(first + 1 < argc ? argv[first + 1] : nullptr, "rb");
    prog_use_buffer(fg, inputBuffers[1], G2F_INPUT_BUFFER);
    if (!fo || !fg)
        exit(PROG_EXIT_FATAL);
    setupFunc();
    initialize_gedcom_to_flatfile();
    process(fg, fo);
    close_ged2flat_streams();
    return 0;
}
