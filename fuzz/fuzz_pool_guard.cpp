/*
 * fuzz_pool_guard.cpp: lets AddressSanitizer see inside the pools.
 *
 * A pool hands out pieces of large heap blocks, so ASan alone sees an
 * overrun only when it leaves the whole block.  The harnesses are linked
 * with --wrap for ged_create_pool, ged_alloc_pool, ged_reset_pool and
 * ged_destroy_pool (every call from outside gedmem goes through these
 * wrappers; the method slots of each new pool are pointed at them too):
 * - every piece is followed by a red zone of POOL_REDZONE bytes, and all
 *   of a chunk that is not handed out is poisoned, so a write or read
 *   past a piece is reported where it happens;
 * - a reset poisons the whole first chunk, so a text or node read after
 *   its pool was reset (use after reset) is reported too.
 * Nothing else changes: the pieces are the sizes asked for, only the pool
 * uses a little more memory.  The real functions run unchanged.
 */
#include <sanitizer/asan_interface.h>

#include "gedcom.h"

namespace {

enum { POOL_REDZONE = 16 };

void poison_free_part(const CHUNK *c, unsigned char *from) {
    if (from < c->endPtr)
        ASAN_POISON_MEMORY_REGION(from, static_cast<size_t>(c->endPtr - from));
}

void unpoison_all(const POOL *pool) {
    for (CHUNK *c = pool->firstChunk; c != nullptr; c = c->nextChunk)
        ASAN_UNPOISON_MEMORY_REGION(c->bufPtr, c->size);
}

CHUNK *chunk_of(const POOL *pool, const unsigned char *p) {
    for (CHUNK *c = pool->firstChunk; c != nullptr; c = c->nextChunk)
        if (p >= c->bufPtr && p <= c->endPtr)
            return c;
    return nullptr;
}

} // namespace

/* The real functions, as the linker names them with --wrap. */
POOL *real_create_pool(uint16_t, uint16_t) __asm__("__real__Z15ged_create_pooltt");
void *real_alloc_pool(uint32_t) __asm__("__real__Z14ged_alloc_poolj");
int16_t real_reset_pool(void) __asm__("__real__Z14ged_reset_poolv");
void real_destroy_pool(void) __asm__("__real__Z16ged_destroy_poolv");

void *guard_alloc_pool(uint32_t size) __asm__("__wrap__Z14ged_alloc_poolj");
POOL *guard_create_pool(uint16_t size, uint16_t nodeSize) __asm__("__wrap__Z15ged_create_pooltt");
int16_t guard_reset_pool(void) __asm__("__wrap__Z14ged_reset_poolv");
void guard_destroy_pool(void) __asm__("__wrap__Z16ged_destroy_poolv");

void *guard_alloc_pool(uint32_t size) {
    if (curPool == nullptr || size > UINT32_MAX - POOL_REDZONE)
        return real_alloc_pool(size);
    unsigned char *piece = static_cast<unsigned char *>(real_alloc_pool(size + POOL_REDZONE));
    if (piece == nullptr)
        return nullptr;
    CHUNK *c = chunk_of(curPool, piece);
    ASAN_UNPOISON_MEMORY_REGION(piece, size);
    if (c != nullptr)
        poison_free_part(c, piece + size);
    return piece;
}

POOL *guard_create_pool(uint16_t size, uint16_t nodeSize) {
    POOL *pool = real_create_pool(size, nodeSize);
    if (pool != nullptr) {
        pool->ged_alloc_pool = guard_alloc_pool;
        pool->ged_reset_pool = guard_reset_pool;
        pool->ged_destroy_pool = guard_destroy_pool;
        poison_free_part(pool->firstChunk, pool->firstChunk->bufPtr);
    }
    return pool;
}

int16_t guard_reset_pool(void) {
    POOL *pool = curPool;
    if (pool != nullptr)
        unpoison_all(pool);
    int16_t r = real_reset_pool();
    if (pool != nullptr && curPool == pool)
        poison_free_part(pool->firstChunk, pool->firstChunk->bufPtr);
    return r;
}

void guard_destroy_pool(void) {
    if (curPool != nullptr)
        unpoison_all(curPool);
    real_destroy_pool();
}
