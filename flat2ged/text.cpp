/*
 * text.cpp: flat2ged's small text helpers (see f2g_text.h).
 */
#include "f2g_text.h"

#include <cstring>

#include "f2g_types.h"
#include "gedcom.h"

const char F2G_BLANKS[] = " \t\n\v\f\r";

char emptyText[1];

unsigned char upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool equals_nocase(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (upper(static_cast<unsigned char>(*a)) != upper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

/* The texts are short, so a plain loop beats measuring them first. */
void copy_bounded(char *dst, size_t size, const char *src)
{
    size_t n = 0;
    if (src)
        for (; src[n] && n < size - 1; n++)
            dst[n] = src[n];
    dst[n] = 0;
}

int16_t decimal_piece(const char *s, size_t n)
{
    const char *end = s + n;
    while (s < end && (*s == ' ' || (*s >= '\t' && *s <= '\r')))
        s++;
    bool negative = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+'))
        s++;
    /* Past the 16-bit range the digits no longer matter: only the sign
     * decides which end the value is held at. */
    int32_t v = 0;
    for (; s < end && *s >= '0' && *s <= '9'; s++)
        if (v <= INT16_MAX + 1)
            v = v * 10 + (*s - '0');
    if (negative)
        v = -v;
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

int16_t decimal(const char *s)
{
    return decimal_piece(s, strlen(s));
}

int16_t type_index(const char *value)
{
    unsigned char c = upper(static_cast<unsigned char>(value[0]));
    return (c >= 'A' && c <= 'Z') ? static_cast<int16_t>(c - 'A') : 0;
}

void *alloc_aligned(uint32_t size)
{
    const uintptr_t align = alignof(FLD_STRUCT);
    unsigned char *p = static_cast<unsigned char *>(ged_alloc_pool(size + align - 1));
    if (!p)
        return nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    return p + ((align - addr % align) % align);
}

char *pool_copy(const char *src, size_t n)
{
    char *p = static_cast<char *>(ged_alloc_pool(static_cast<uint32_t>(n + 1)));
    if (!p)
        return emptyText;
    memcpy(p, src, n);
    p[n] = 0;
    return p;
}
