/*
 * prog_options.h: the options both programs take before their file
 * names.  Arguments from the first on that begin with "--" are options,
 * until "--" alone or the first other argument: "--help", "--version",
 * and the program's own options: with a value ("--name=VALUE") or
 * without ("--name").
 */
#ifndef PROG_OPTIONS_H
#define PROG_OPTIONS_H

#include <cstdint>

/* A program's own option.  With a value, the argument begins with
 * prefix; without one (a prefix not ending in "="), it is prefix. */
struct prog_option {
    const char *prefix; /* "--name=", or "--name" */
    /* Takes the value (the empty text for an option without one); false
     * after writing why it is not one. */
    bool (*take)(const char *value);
};

/* A program's command line. */
struct prog_command {
    const char *name;     /* in --version and option errors          */
    const char *version;
    const char *synopsis; /* the usage line, after an option error   */
    void (*help)(void);   /* --help, on standard output              */
    const char *usage;    /* standard output when no file is named   */
    const prog_option *options;
    int16_t optionCount;
};

/* Index in argv of the first file name; -1 when the program is to end
 * at once with *status: 0 after --help or --version, 1 after an unknown
 * option, a value an option does not take, or no file name. */
int prog_parse_options(int argc, char **argv, const prog_command *cmd, int *status);

/* --max-xref=CHARS of both programs: sets the readers' limit on the
 * characters of a cross-reference (ged_set_xref_limit) to a whole
 * number from GED_XREF_MAX to GED_XREF_LIMIT_MAX; else writes why not,
 * in cmd's name and with its synopsis, and returns false. */
bool prog_take_max_xref(const prog_command *cmd, const char *value);

#endif /* PROG_OPTIONS_H */
