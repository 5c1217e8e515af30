#include "delimiters.h"

namespace {

char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// a equals b, an upper-case name, without regard to the case of A to Z.
bool is_name(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (upper_ascii(*a) != *b)
            return false;
    return *a == *b;
}

} // namespace

char delimiter_named(const char *name)
{
    if (!name)
        return 0;
    if (is_name(name, "CRLF"))
        return '\n';
    if (is_name(name, "CR"))
        return '\r';
    if (is_name(name, "TAB"))
        return '\t';
    if (is_name(name, "SEMICOLON"))
        return ';';
    return name[0];
}
