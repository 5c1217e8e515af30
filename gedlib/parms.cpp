/*
 * parms: KEY=value parameter texts of definition lines, and the small
 * tokenizers and cleaners the programs share.
 *
 * The tokenizers cut the caller's text in place (NUL over each delimiter
 * consumed) and keep one scan position each (per thread), sp for strtokf
 * and spf for findtok: a call with a text starts a scan, a call with none continues
 * it.  Every copy into a fixed buffer is cut at that buffer's limit:
 * find_parms takes at most PARM_ITEMS_MAX items and stores at most
 * PARM_VALUE_SIZE - 1 characters of a value; strip_enclosing_char works on
 * at most PARM_STRIP_SIZE - 1 characters.
 */
#include "gedcom.h"

#include <cstring>

static thread_local char *sp = nullptr;  /* strtokf scan position */
static thread_local char *spf = nullptr; /* findtok scan position */

static inline bool is_white(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= 9 && u <= 13);
}

int16_t break_semicolon(char c)
{
    return c == ';' ? 0 : 1;
}

int16_t break_equal(char c)
{
    return c == '=' ? 0 : 1;
}

/* An empty token ends the scan for the caller, as the end of text does. */
char *strtokf(char *s, int16_t (*f)(char c))
{
    if (s != nullptr)
        sp = s;
    if (sp == nullptr || f == nullptr)
        return nullptr;
    while (*sp == ' ')
        ++sp;
    char *token = sp;
    while (*sp != '\0' && f(*sp) != 0)
        ++sp;
    if (*sp != '\0')
        *sp++ = '\0';
    return *token != '\0' ? token : nullptr;
}

char *findtok(char *s, char tokc)
{
    if (s != nullptr)
        spf = s;
    if (spf == nullptr)
        return nullptr;
    while (*spf == ' ')
        ++spf;
    char *token = spf;
    while (*spf != '\0' && *spf != tokc)
        ++spf;
    if (*spf != '\0')
        *spf++ = '\0';
    return *token != '\0' ? token : nullptr;
}

/* Keys are upper-cased in place as the walk passes them; a written key
 * matches every table key it begins with, and the first match decides
 * even when it has no value. */
char *parm_value(const char *parmkey, char **token)
{
    if (parmkey == nullptr || token == nullptr)
        return nullptr;
    size_t keyLen = std::strlen(parmkey);
    for (size_t i = 0; token[i] != nullptr; i += 2) {
        for (char *k = token[i]; *k != '\0'; ++k)
            if (*k >= 'a' && *k <= 'z')
                *k = static_cast<char>(*k - 'a' + 'A');
        if (std::strncmp(token[i], parmkey, keyLen) == 0)
            return token[i + 1];
    }
    return nullptr;
}

int16_t find_parms(char *s, PARM_STRUCT *parms, int16_t no_parms)
{
    if (s == nullptr || parms == nullptr || no_parms <= 0)
        return 0;

    /* Items beyond PARM_ITEMS_MAX are not taken: tokq holds one pair per
     * item and a closing pair. */
    char *tokp[PARM_TOKENS];
    int nItems = 0;
    for (char *t = strtokf(s, break_semicolon);
         t != nullptr && nItems < PARM_ITEMS_MAX;
         t = strtokf(nullptr, break_semicolon))
        tokp[nItems++] = t;
    tokp[nItems] = nullptr;

    /* Pieces past the pairs' room (items with several "=") are dropped. */
    char *tokq[PARM_TOKENS];
    const int room = PARM_TOKENS - 2;
    int nq = 0;
    for (int i = 0; i < nItems; ++i) {
        int pieces = 0;
        for (char *piece = strtokf(tokp[i], break_equal); piece != nullptr;
             piece = strtokf(nullptr, break_equal)) {
            if (nq < room)
                tokq[nq++] = piece;
            ++pieces;
        }
        if (pieces < 2 && nq < room)
            tokq[nq++] = nullptr;
    }
    tokq[nq] = nullptr;
    tokq[nq + 1] = nullptr;

    int16_t filled = 0;
    for (int16_t i = 0; i < no_parms; ++i) {
        char key[PARM_KEY_SIZE];
        size_t keyLen = strnlen(parms[i].pkey, PARM_KEY_SIZE - 1);
        std::memcpy(key, parms[i].pkey, keyLen);
        key[keyLen] = '\0';
        char *valptr = parm_value(key, tokq);
        if (valptr == nullptr)
            continue;
        const char *clean = strip_enclosing_char(valptr, '"');
        size_t n = strnlen(clean, PARM_VALUE_SIZE - 1);
        if (n == 0)
            continue;
        std::memcpy(parms[i].pvalu, clean, n);
        parms[i].pvalu[n] = '\0';
        ++filled;
    }
    return filled;
}

char *strip_enclosing_char(const char *s, char enclose_char)
{
    static thread_local char copy[PARM_STRIP_SIZE];
    size_t n = s != nullptr ? strnlen(s, PARM_STRIP_SIZE - 1) : 0;
    if (n > 0)
        std::memcpy(copy, s, n);
    copy[n] = '\0';

    if (enclose_char == '\0')
        return copy;
    char *closing = std::strrchr(copy, enclose_char);
    if (closing != nullptr)
        ged_clip_word(ged_u(closing));

    size_t len = std::strlen(copy);
    if (len > 0 && copy[len - 1] == enclose_char) {
        copy[len - 1] = '\0';
        if (copy[0] == enclose_char)
            return copy + 1;
    }
    return copy;
}

char *rtrim(char *s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = std::strlen(s);
    while (n > 0 && is_white(s[n - 1]))
        s[--n] = '\0';
    return s;
}
