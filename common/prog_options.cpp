/*
 * prog_options.cpp: the option loop of both programs.
 */
#include "prog_options.h"

#include <cstdio>
#include <cstring>

#include "gedcom.h"

int prog_parse_options(int argc, char **argv, const prog_command *cmd, int *status)
{
    int first = 1;
    while (first < argc && strncmp(argv[first], "--", 2) == 0) {
        const char *arg = argv[first++];
        if (strcmp(arg, "--") == 0)
            break;
        if (strcmp(arg, "--help") == 0) {
            cmd->help();
            *status = 0;
            return -1;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("%s %s\n", cmd->name, cmd->version);
            *status = 0;
            return -1;
        }
        const prog_option *option = nullptr;
        for (int16_t i = 0; i < cmd->optionCount && !option; i++) {
            const char *prefix = cmd->options[i].prefix;
            const size_t len = strlen(prefix);
            const bool takesValue = len > 0 && prefix[len - 1] == '=';
            if (strncmp(arg, prefix, len) == 0 && (takesValue || arg[len] == '\0'))
                option = &cmd->options[i];
        }
        if (option) {
            if (!option->take(arg + strlen(option->prefix))) {
                *status = 1;
                return -1;
            }
            continue;
        }
        fprintf(stderr, "%s: unknown option \"%s\"\n%s", cmd->name, arg, cmd->synopsis);
        *status = 1;
        return -1;
    }
    if (first >= argc) {
        printf("%s", cmd->usage);
        *status = 1;
        return -1;
    }
    return first;
}

bool prog_take_max_xref(const prog_command *cmd, const char *value)
{
    int32_t v = 0;
    bool number = *value != '\0';
    for (const char *p = value; number && *p; p++) {
        number = *p >= '0' && *p <= '9';
        if (number && (v = v * 10 + (*p - '0')) > GED_XREF_LIMIT_MAX)
            number = false;
    }
    if (number && v >= GED_XREF_MAX && ged_set_xref_limit(v))
        return true;
    fprintf(stderr,
            "%s: --max-xref needs a whole number of characters from %d to %d, not \"%s\"\n%s",
            cmd->name, GED_XREF_MAX, GED_XREF_LIMIT_MAX, value, cmd->synopsis);
    return false;
}
