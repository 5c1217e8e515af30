/*
 * Turns a delimiter's name into its byte, trying the known names first and falling back on the
 * first byte.
 */
#include "delimiters.h"

#include "prog_text.h"

char delimiter_named(const char *name)
{
    if (!name)
        return 0;
    if (equal_nocase(name, "CRLF"))
        return '\n';
    if (equal_nocase(name, "CR"))
        return '\r';
    if (equal_nocase(name, "TAB"))
        return '\t';
    if (equal_nocase(name, "SEMICOLON"))
        return ';';
    return name[0];
}
