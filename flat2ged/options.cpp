/*
 * options.cpp: flat2ged's command line as the shared option loop
 * (prog_options.h) reads it: the usage lines, the help text, the
 * version, --max-xref and --utf8.
 */
#include <cstdio>

#include "defcheck.h"
#include "flat2ged.h"

#ifndef F2G_VERSION
// Only a fallback: a build that defines F2G_VERSION itself keeps its own value.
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
          "  --max-xref=CHARS  write cross-references of up to CHARS characters\n"
          "                    between their @s, from 15 (the default) to 255\n"
          "  --utf8            START and LENGTH of fixed-column fields count\n"
          "                    UTF-8 characters, not bytes\n",
          stdout);
    // 20 is the width before the descriptions above (2 blanks, 16 characters of --max-xref=CHARS,
    // 2 blanks); change them together.
    prog_print_common_options(20);
    fputs("\n"
          "Exit status: 0 when the conversion completed (--check: no finding),\n"
          "1 for a usage error, a definition file without a DEFINITION record, or\n"
          "findings of --check, 255 after an error message.\n"
          "See the manual page flat2ged(1).\n",
          stdout);
}

// Hands the value on with F2G_COMMAND, which is defined further down and usable here through its
// extern declaration in flat2ged.h.
bool take_max_xref(const char *value)
{
    return prog_take_max_xref(&F2G_COMMAND, value);
}

// The parameter is unnamed because --utf8 has no value; it stays so that the function fits the
// table's handler type.
bool take_utf8(const char *)
{
    f2gUtf8Columns = true;
    return true;
}

const prog_option OPTIONS[] = {
    {"--max-xref", 0, true, take_max_xref},
    {"--utf8", 0, false, take_utf8},
};

} // namespace

// Static storage makes this false at start-up, so START and LENGTH count bytes unless take_utf8
// runs.
bool f2gUtf8Columns;

// The option count is computed from the table (two rows give 2), so a new row needs no change
// here.
const prog_command F2G_COMMAND = {
    "flat2ged",
    F2G_VERSION,
    USAGE_SYNOPSIS,
    print_help,
    "Correct format: program gedcomfile \n\n"
    "This program creates a GEDCOM file from a fixed format input.\n",
    OPTIONS,
    static_cast<int16_t>(sizeof OPTIONS / sizeof OPTIONS[0]),
    &defcheck_flat2ged,
};
