/*
 * prog_options.cpp: the option loop of both programs.
 */
#include "prog_options.h"

#include <cstdio>
#include <cstring>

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
        for (int16_t i = 0; i < cmd->optionCount && !option; i++)
            if (strncmp(arg, cmd->options[i].prefix, strlen(cmd->options[i].prefix)) == 0)
                option = &cmd->options[i];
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
