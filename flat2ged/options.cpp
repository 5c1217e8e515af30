/*
 * options.cpp: flat2ged's command line before its file names: the usage
 * lines, --help, --version and the refusal of unknown options.
 */
#include <cstring>

#include "flat2ged.h"

#ifndef F2G_VERSION
#define F2G_VERSION "1.0.0"
#endif

static const char USAGE_SYNOPSIS[] = "Usage: flat2ged gedcomfile deffile\n";

void print_usage(void)
{
    fputs("Correct format: program gedcomfile \n\n", stdout);
    fputs("This program creates a GEDCOM file from a fixed format input.\n", stdout);
}

static void print_help(void)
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

/* Arguments before the file names that begin with "--" are options; "--"
 * alone ends them. */
int f2g_options(int argc, char *argv[], int *first)
{
    *first = 1;
    while (*first < argc && strncmp(argv[*first], "--", 2) == 0) {
        const char *arg = argv[(*first)++];
        if (strcmp(arg, "--") == 0)
            break;
        if (strcmp(arg, "--help") == 0) {
            print_help();
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            fputs("flat2ged " F2G_VERSION "\n", stdout);
            return 0;
        }
        fprintf(stderr, "flat2ged: unknown option \"%s\"\n%s", arg, USAGE_SYNOPSIS);
        return F2G_EXIT_USAGE;
    }
    return -1;
}
