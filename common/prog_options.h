/*
 * prog_options.h: the command line of both programs, read as Unix tools
 * read theirs.
 *
 * Options may stand anywhere among the arguments; "--" alone ends them,
 * so that every argument after it is a file name, and a lone "-" is
 * always a file name (standard input).  Every program takes -h/--help,
 * -V/--version and --check DEFFILE (the definition file checked alone,
 * when the program has a checker vocabulary); its own options come from
 * its table of prog_option entries.  An option with a value takes it as
 * "--name=VALUE" or as the next argument ("--name VALUE").  Anything
 * else that begins with "-" is a usage error: a message and the usage
 * line on standard error, exit status 1.
 */
#ifndef PROG_OPTIONS_H
#define PROG_OPTIONS_H

#include <cstdint>

struct defcheck_vocab;

/* One option of a program's own. */
struct prog_option {
    const char *name;  /* "--max-record"                                  */
    char shortName;    /* its one-letter form after "-", or 0: none        */
    bool takesValue;   /* "--name=VALUE" or "--name VALUE"                 */
    /* Takes the value (none for an option without one); false after
     * writing why it is not one. */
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
    const defcheck_vocab *vocab; /* --check's vocabulary; none: no --check */
};

/* Reads the options of argv and moves the file names, in their order, to
 * argv[1] and on (the options after them); returns how many there are.
 * -1 when the program is to end at once with *status: 0 after --help,
 * --version or a --check without findings, 1 after a usage error, a
 * --check with findings, or when no file name is given. */
int prog_parse_options(int argc, char **argv, const prog_command *cmd, int *status);

/* --max-xref=CHARS of both programs: sets the readers' limit on the
 * characters of a cross-reference (ged_set_xref_limit) to a whole
 * number from GED_XREF_MAX to GED_XREF_LIMIT_MAX; else writes why not,
 * in cmd's name and with its synopsis, and returns false. */
bool prog_take_max_xref(const prog_command *cmd, const char *value);

/* Writes the help lines of the options every program takes (--check,
 * -h/--help, -V/--version) on standard output, each description from
 * column on, as a program's own options are laid out above them. */
void prog_print_common_options(int column);

#endif /* PROG_OPTIONS_H */
