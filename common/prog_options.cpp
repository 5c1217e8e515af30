/*
 * prog_options.cpp: the option loop of both programs, and --check.
 */
#include "prog_options.h"

#include <cstdio>
#include <cstring>

#include "defcheck.h"
#include "gedcom.h"

namespace {

/* The options every program takes besides its own. */
enum builtin_kind { OPT_HELP, OPT_VERSION, OPT_CHECK, OPT_OWN };

struct found_option {
    builtin_kind kind;
    // Null for the built-in options, so it may be used only after kind has been checked.
    const prog_option *own; /* OPT_OWN: the program's entry          */
    const char *name;       /* as the messages name it              */
    bool takesValue;
};

/* The option that arg (without any "=VALUE") names, if any.  nameLen is
 * the length of the name part of a long option. */
bool find_option(const char *arg, size_t nameLen, const prog_command *cmd, found_option *f)
{
    static const struct {
        const char *name;
        char shortName;
        builtin_kind kind;
        bool takesValue;
    } builtins[] = {
        {"--help", 'h', OPT_HELP, false},
        {"--version", 'V', OPT_VERSION, false},
        {"--check", 0, OPT_CHECK, true},
    };
    // The caller passes only arguments that start with '-' and have at least one more character,
    // so arg[1] is never the NUL.
    const bool isShort = arg[1] != '-';
    auto matches = [&](const char *name, char shortName) {
        // A short option must stand alone: "-hV" matches neither -h nor -V. A shortName of 0 marks
        // an option without a short form.
        if (isShort)
            return shortName != 0 && arg[1] == shortName && arg[2] == '\0';
        // Both length and text must agree, so "--check=x" with nameLen 7 matches --check, while
        // the shortened "--che" does not.
        return strlen(name) == nameLen && strncmp(arg, name, nameLen) == 0;
    };
    // Built-ins are searched first, so a program's own option with the same name would be hidden
    // by them.
    for (const auto &b : builtins) {
        // Without a vocabulary --check is passed over and, unless the program defines it itself,
        // reported as unknown.
        if (b.kind == OPT_CHECK && !cmd->vocab)
            continue;
        if (matches(b.name, b.shortName)) {
            *f = {b.kind, nullptr, b.name, b.takesValue};
            return true;
        }
    }
    for (int16_t i = 0; i < cmd->optionCount; i++) {
        const prog_option &o = cmd->options[i];
        if (matches(o.name, o.shortName)) {
            *f = {OPT_OWN, &o, o.name, o.takesValue};
            return true;
        }
    }
    return false;
}

/* Writes a usage error and gives the status it ends with. */
int usage_error(const prog_command *cmd, const char *format, const char *what)
{
    fprintf(stderr, "%s: ", cmd->name);
    // The format must hold exactly one %s, which receives what.
    fprintf(stderr, format, what);
    fprintf(stderr, "\n%s", cmd->synopsis);
    return 1;
}

/* --check: the findings of the definition file at path on standard
 * output; 0 without any, else 1. */
int run_check(const char *path, const defcheck_vocab *vocab)
{
    // One static result serves every call, so two checks must not run at the same time.
    static defcheck_result result;
    const bool read = defcheck_file(path, vocab, &result);
    const int32_t found = defcheck_print(path, &result, stdout);
    fflush(stdout);
    // A false return from defcheck_file gives status 1 even if no finding was printed.
    return read && found == 0 ? 0 : 1;
}

} // namespace

// Walks the arguments once, applying options as they come and gathering the names at argv[1] to
// argv[names]. It returns their number, or -1 when the program should end with *status, which is
// set only then.
int prog_parse_options(int argc, char **argv, const prog_command *cmd, int *status)
{
    int names = 0;
    bool optionsEnded = false;
    const char *checkPath = nullptr;
    for (int i = 1; i < argc; i++) {
        // Fetched before the memmove below, which overwrites argv[i].
        char *arg = argv[i];
        // A lone "-" counts as a name. With {prog, a, -v, b}, b arrives at i 3 with names 1: one
        // entry moves up, b lands in argv[2] and -v in argv[3].
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            /* Names keep their order; an option moved past never comes
             * back in front of a name. */
            memmove(&argv[names + 2], &argv[names + 1],
                    sizeof argv[0] * static_cast<size_t>(i - names - 1));
            argv[++names] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        // Only long options take "=VALUE"; "-x=3" is looked up whole and matches nothing.
        const char *equals = arg[1] == '-' ? strchr(arg, '=') : nullptr;
        const size_t nameLen = equals ? static_cast<size_t>(equals - arg) : strlen(arg);
        found_option f;
        if (!find_option(arg, nameLen, cmd, &f)) {
            *status = usage_error(cmd, "unknown option \"%s\"", arg);
            return -1;
        }
        const char *value = nullptr;
        if (f.takesValue) {
            if (equals) {
                value = equals + 1;
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, even "--" or another option,
                // and the loop then skips it.
                value = argv[++i];
            } else {
                *status = usage_error(cmd, "%s needs a value", f.name);
                return -1;
            }
        } else if (equals) {
            *status = usage_error(cmd, "%s takes no value", f.name);
            return -1;
        }
        switch (f.kind) {
        case OPT_HELP:
            // Help and version act at once, so later arguments are not examined, though options
            // before them have already taken effect.
            cmd->help();
            *status = 0;
            return -1;
        case OPT_VERSION:
            printf("%s %s\n", cmd->name, cmd->version);
            *status = 0;
            return -1;
        case OPT_CHECK:
            // Only remembered here, so that the remaining arguments are still checked first; when
            // --check is repeated, the last path counts.
            checkPath = value;
            break;
        case OPT_OWN:
            // Nothing is printed on refusal, so take has to write its own message. It gets null
            // for an option without a value.
            if (!f.own->take(value)) {
                *status = 1;
                return -1;
            }
            break;
        }
    }
    if (checkPath) {
        // The names have been moved to the front by now, so argv[1] is the first of them.
        if (names > 0) {
            *status = usage_error(cmd, "--check reads the definition file alone, not \"%s\"",
                                  argv[1]);
            return -1;
        }
        *status = run_check(checkPath, cmd->vocab);
        return -1;
    }
    if (names == 0) {
        printf("%s", cmd->usage);
        *status = 1;
        return -1;
    }
    return names;
}

bool prog_take_max_xref(const prog_command *cmd, const char *value)
{
    int32_t v = 0;
    // Starting false for an empty value skips the loop and leads straight to the message.
    bool number = *value != '\0';
    for (const char *p = value; number && *p; p++) {
        number = *p >= '0' && *p <= '9';
        // The limit is tested after each digit, so a long row of digits stops at the first excess
        // instead of growing on.
        if (number && (v = v * 10 + (*p - '0')) > GED_XREF_LIMIT_MAX)
            number = false;
    }
    // The library is asked only once the range holds; if it refuses the limit, the same message
    // follows.
    if (number && v >= GED_XREF_MAX && ged_set_xref_limit(v))
        return true;
    fprintf(stderr,
            "%s: --max-xref needs a whole number of characters from %d to %d, not \"%s\"\n%s",
            cmd->name, GED_XREF_MAX, GED_XREF_LIMIT_MAX, value, cmd->synopsis);
    return false;
}

void prog_print_common_options(int column)
{
    static const struct {
        const char *name;
        const char *lines[3]; /* none-ended, when shorter */
    } common[] = {
        {"--check deffile",
         {"check the definition file alone and list, as",
          "deffile:LINE: ..., what a run would pass over or", "read otherwise than written"}},
        {"-h, --help", {"print this help and exit", nullptr, nullptr}},
        {"-V, --version", {"print the version and exit", nullptr, nullptr}},
    };
    for (const auto &o : common) {
        // Two blanks and a name padded to column - 2 put the text at column. "--check deffile" has
        // 15 characters, so a column below 18 leaves no gap after it.
        printf("  %-*s%s\n", column - 2, o.name, o.lines[0]);
        // The bound of 3 is needed because the --check entry fills all its lines and has no null
        // to stop at.
        for (int i = 1; i < 3 && o.lines[i]; i++)
            printf("%*s%s\n", column, "", o.lines[i]);
    }
}
