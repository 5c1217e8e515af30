/*
 * gedpool.h: the pools' rule of a request's size, their chunk invariant
 * and their quick allocation, for gedmem and the modules that allocate
 * for nearly every line they set (not installed).
 *
 * Invariant of every chunk: endPtr == bufPtr + size, curPtr == endPtr -
 * free, free <= size (see gedmem.cpp).
 */
#ifndef GEDPOOL_H
#define GEDPOOL_H

#include <cstring>

#include "gedcom.h"

/* curPool as gedmem defines it: its initial value is a constant, so the
 * modules that include this read the thread's slot directly instead of
 * first asking for its initialization. */
extern thread_local constinit POOL *curPool;

namespace gedpool {

/* Requests are rounded up to ALIGN bytes, a multiple of two, so that a
 * node record handed out after a text of odd length still lands on an
 * address its pointers may use. */
inline constexpr uint64_t ALIGN =
    alignof(uint64_t) > alignof(void *) ? alignof(uint64_t) : alignof(void *);
static_assert(ALIGN % 2 == 0, "pool pieces must stay even");

constexpr uint64_t round_up(uint64_t n)
{
    return (n + ALIGN - 1) & ~(ALIGN - 1);
}

/* Whether c keeps the chunk invariant.  Addresses are compared as
 * integers so that a damaged size can never make the check itself form
 * an out-of-range pointer. */
inline bool chunk_ok(const CHUNK *c)
{
    uintptr_t buf = reinterpret_cast<uintptr_t>(c->bufPtr);
    uintptr_t end = reinterpret_cast<uintptr_t>(c->endPtr);
    uintptr_t cur = reinterpret_cast<uintptr_t>(c->curPtr);
    return end == buf + c->size && cur == end - c->free && c->free <= c->size;
}

/* The piece of request bytes (already rounded up) that gedmem's
 * ged_alloc_pool hands out at once when pool's only chunk is sound and
 * has room: the soundness walk would check that chunk alone and first
 * fit would pick it.  none otherwise, with nothing taken. */
inline void *take_from_only_chunk(POOL *pool, uint64_t request)
{
    CHUNK *first = pool->firstChunk;
    if (first == nullptr || first->nextChunk != nullptr || !chunk_ok(first) ||
        first->free < request)
        return nullptr;
    unsigned char *piece = first->curPtr;
    first->curPtr += request;
    first->free -= static_cast<uint32_t>(request);
    return piece;
}

/* gedmem's own ged_alloc_pool, as a new pool's allocation slot holds it;
 * a slot holding anything else has been replaced and must see every
 * request. */
extern void *(*const ownAlloc)(uint32_t size);

/* A request of size bytes through the current pool's allocation slot (or
 * ged_alloc_pool where the slot is empty), the pool being there: the same
 * piece, served without a call where the slot is gedmem's own and the
 * pool's only chunk has room. */
inline void *alloc(uint32_t size)
{
    POOL *pool = curPool;
    if (pool->ged_alloc_pool == ownAlloc) {
        void *piece = take_from_only_chunk(pool, round_up(size));
        if (piece != nullptr)
            return piece;
    }
    return pool->ged_alloc_pool != nullptr ? pool->ged_alloc_pool(size) : ged_alloc_pool(size);
}

/* Copies n bytes from from to to, which do not overlap, as memcpy does;
 * a copy of up to 16 bytes, the size of nearly every tag, value and line
 * piece, is done here in two overlapping moves instead of a call. */
inline void copy_short(void *to, const void *from, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(to);
    const unsigned char *s = static_cast<const unsigned char *>(from);
    if (n > 16) {
        std::memcpy(d, s, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + n - 8, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(d + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + n - 4, &tail, 4);
    } else if (n > 0) {
        const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
        d[0] = first;
        d[n / 2] = middle;
        d[n - 1] = last;
    }
}

} // namespace gedpool

#endif
