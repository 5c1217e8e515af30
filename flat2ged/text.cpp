/*
 * text.cpp: flat2ged's copies into the current pool (see f2g_text.h).
 */
#include "f2g_text.h"

#include <cstring>

#include "f2g_types.h"
#include "gedcom.h"

// What pool_copy returns when allocation fails; shared and one byte long.
char emptyText[1];

void *alloc_aligned(uint32_t size)
{
    const uintptr_t align = alignof(FLD_STRUCT);
    unsigned char *p = static_cast<unsigned char *>(ged_alloc_pool(size + align - 1));
    if (!p)
        return nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    // With align 8 and addr % 8 == 5 this skips 3 bytes; the outer % makes an aligned address skip
    // 0, not 8.
    return p + ((align - addr % align) % align);
}

// src needs no terminator, and the result is never null.
char *pool_copy(const char *src, size_t n)
{
    char *p = static_cast<char *>(ged_alloc_pool(static_cast<uint32_t>(n + 1)));
    if (!p)
        return emptyText;
    memcpy(p, src, n);
    p[n] = 0;
    return p;
}
