/*
 * options.cpp: flat2ged's command line as the shared option loop
 * (prog_options.h) reads it: the usage lines, the help text and the
 * version.  flat2ged has no option with a value.
 */
#include <cstdio>

#include "flat2ged.h"

#ifndef F2G_VERSION
#define F2G_VERSION "1.0.0"
#endif

namespace {

const char USAGE_SYNOPSIS[] = "Usage: flat2ged gedcomfile deffile\n";

void print_help(void)
{
    fputs(USAGE_SYNOPSIS, stdout);
    fputs("Creates the GEDCOM file gedcomfile from flat input files (one record per\n"
          "line, fields at fixed columns or between delimiters): the definition file\n"
          "deffile names the input files, says how their lines are cut into fields\n"
          "and holds the GEDCOM template that each line fills.  Either file name may\n"
          "be the device name PRINTER or SCREEN (standard output).\n"
          "\n"
          "Options (only before the file names):\n"
          "  --help     print this help and exit\n"
          "  --version  print the version and exit\n"
          "\n"
          "Exit status: 0 when the conversion completed, 1 for a usage error,\n"
          "255 after an error message.\n"
          "See the manual page flat2ged(1).\n",
          stdout);
}

} // namespace

const prog_command F2G_COMMAND = {
    "flat2ged",
    F2G_VERSION,
    USAGE_SYNOPSIS,
    print_help,
    "Correct format: program gedcomfile \n\n"
    "This program creates a GEDCOM file from a fixed format input.\n",
    nullptr,
    0,
};
