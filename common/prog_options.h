/*
 * prog_options.h: the options both programs take before their file
 * names.  Arguments from the first on that begin with "--" are options,
 * until "--" alone or the first other argument: "--help", "--version",
 * and the program's own options with a value ("--name=VALUE").
 */
#ifndef PROG_OPTIONS_H
#define PROG_OPTIONS_H

#include <cstdint>

/* An option with a value: the argument begins with prefix. */
struct prog_option {
    const char *prefix; /* "--name=" */
    /* Takes the value; false after writing why it is not one. */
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

#endif /* PROG_OPTIONS_H */
