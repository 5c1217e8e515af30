/*
 * options.cpp: flat2ged's command line as the shared option loop
 * (prog_options.h) reads it: the usage lines, the help text and the
 * version.  flat2ged has no option of its own yet: its table is empty.
 */
#include <cstdio>

#include "defcheck.h"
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
          "Options (anywhere among the arguments; \"--\" ends them):\n"
          "  --check deffile  check the definition file alone and list, as\n"
          "                   deffile:LINE: ..., what a run would pass over or\n"
          "                   read otherwise than written\n"
          "  -h, --help       print this help and exit\n"
          "  -V, --version    print the version and exit\n"
          "\n"
          "Exit status: 0 when the conversion completed (--check: no finding),\n"
          "1 for a usage error, a definition file without a DEFINITION record, or\n"
          "findings of --check, 255 after an error message.\n"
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
    &defcheck_flat2ged,
};
