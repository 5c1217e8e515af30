/*
 * gedmem: memory pools.
 *
 * Invariant of every chunk: endPtr == bufPtr + size, curPtr == endPtr -
 * free, free <= size.  A pool is one heap block (pool record, first chunk
 * record, first buffer); every further chunk is one heap block (chunk
 * record, buffer) linked directly after the first chunk, so the list reads
 * first, newest, ..., oldest.  Pieces are handed out by moving curPtr and
 * are never released one by one: reset keeps only the first chunk, destroy
 * releases everything.  Every operation acts on curPool.
 *
 * Requests are rounded up to gedpool::ALIGN bytes (a multiple of two, so
 * every request is at least evened) so that a node record handed out after
 * a text of odd length still lands on an address its pointers may use.
 * Sizes are computed in 64 bits; a chunk may exceed 64 KiB, up to what its
 * 32-bit size field holds.  A pool that keeps growing gets ever larger
 * chunks (see growing_capacity), so that its list stays short.
 */
#include "gedcom.h"
#include "gedpool.h"
#include "gedintern.h"

#include <cstdlib>
#include <cstring>

constinit thread_local POOL *curPool = nullptr;

namespace {

using gedpool::chunk_ok;
using gedpool::round_up;

/* Offsets inside the heap blocks; the buffer follows its chunk record. */
constexpr uint64_t POOL_HDR = round_up(sizeof(POOL));
constexpr uint64_t CHUNK_HDR = round_up(sizeof(CHUNK));

/* The largest even value of a 16-bit size field. */
constexpr uint32_t MAX_EVEN_U16 = UINT16_MAX - 1;

void *(*heapAlloc)(size_t) = std::malloc;
void (*heapFree)(void *) = std::free;

uint16_t even16(uint16_t v)
{
    uint32_t e = (static_cast<uint32_t>(v) + 1u) & ~1u;
    return static_cast<uint16_t>(e > MAX_EVEN_U16 ? MAX_EVEN_U16 : e);
}

/* Reports error 1 for damaged and every later damaged chunk. */
[[gnu::noinline, gnu::cold]] void report_damage_from(const CHUNK *damaged)
{
    for (const CHUNK *c = damaged; c != nullptr; c = c->nextChunk)
        if (!chunk_ok(c))
            ged_error(1, nullptr);
}

/* Reports error 1 once for every chunk of curPool that breaks the
 * invariant; the caller's operation goes on regardless.  It runs before
 * every allocation, so the walk over sound chunks is kept free of calls;
 * the first damaged chunk hands the rest of the walk to the reporter. */
inline void check_pool()
{
    for (const CHUNK *c = curPool->firstChunk; c != nullptr; c = c->nextChunk)
        if (!chunk_ok(c)) {
            report_damage_from(c);
            return;
        }
}

void init_chunk(CHUNK *c, unsigned char *buf, uint32_t capacity)
{
    c->size = capacity;
    c->free = capacity;
    c->bufPtr = buf;
    c->curPtr = buf;
    c->endPtr = buf + capacity;
    c->nextChunk = nullptr;
}

} // namespace

void *ged_heap_alloc(size_t size)
{
    return heapAlloc(size);
}

void ged_heap_free(void *block)
{
    if (block != nullptr)
        heapFree(block);
}

void ged_set_heap(void *(*alloc_fn)(size_t), void (*free_fn)(void *))
{
    if (alloc_fn == nullptr || free_fn == nullptr) {
        heapAlloc = std::malloc;
        heapFree = std::free;
    } else {
        heapAlloc = alloc_fn;
        heapFree = free_fn;
    }
}

POOL *ged_create_pool(uint16_t size, uint16_t nodeSize)
{
    uint16_t evenSize = even16(size);
    uint16_t evenNode = even16(nodeSize);

    unsigned char *block = static_cast<unsigned char *>(
        heapAlloc(static_cast<size_t>(POOL_HDR + CHUNK_HDR + evenSize)));
    if (block == nullptr) {
        ged_error(2, nullptr);
        return nullptr;
    }
    POOL *pool = reinterpret_cast<POOL *>(block);
    CHUNK *first = reinterpret_cast<CHUNK *>(block + POOL_HDR);
    init_chunk(first, block + POOL_HDR + CHUNK_HDR, evenSize);

    pool->ged_alloc_pool = ged_alloc_pool;
    pool->ged_reset_pool = ged_reset_pool;
    pool->ged_destroy_pool = ged_destroy_pool;
    pool->size = evenSize;
    pool->nodeSize = evenNode;
    pool->firstChunk = first;
    return pool;
}

/* The capacity a chunk added now gets when requests are small: the pool's
 * size for the first GROW_AFTER added chunks, then twice as much for
 * every further chunk, up to GROW_CAP.  Every allocation walks the whole list
 * (soundness check, then first fit), so a pool that one large record
 * fills with many small pieces must not hold thousands of equal chunks:
 * that made such a record take quadratic time.  Growing, it holds a
 * number of chunks that rises with the logarithm of its use.  Pools that
 * stay small keep chunks of exactly their size.  The unused end of the
 * newest chunk, up to about half of the whole, costs address space only:
 * it is never written, not even by a reset (see ged_reset_pool). */
constexpr uint32_t GROW_AFTER = 4;
constexpr uint64_t GROW_CAP = uint64_t{1} << 26;

static uint64_t growing_capacity(void)
{
    uint32_t added = 0;
    for (const CHUNK *c = curPool->firstChunk->nextChunk; c != nullptr;
         c = c->nextChunk)
        ++added;
    uint64_t capacity = curPool->size;
    for (uint32_t step = added; step >= GROW_AFTER && capacity * 2 <= GROW_CAP;
         --step)
        capacity *= 2;
    return capacity;
}

static unsigned char *chunk_block(uint64_t capacity)
{
    if (capacity > UINT32_MAX || CHUNK_HDR + capacity > SIZE_MAX)
        return nullptr;
    return static_cast<unsigned char *>(
        heapAlloc(static_cast<size_t>(CHUNK_HDR + capacity)));
}

/* Adds a chunk of at least request bytes directly after the first chunk;
 * none after reporting 3 when the heap refuses.  A grown capacity the
 * heap refuses is tried once more at the plain one (the larger of the
 * request and the pool's size), so that growing never fails a request
 * that a pool without it would have served. */
[[gnu::noinline]] static CHUNK *add_chunk(uint64_t request)
{
    const uint64_t plain = request > curPool->size ? request : curPool->size;
    const uint64_t grown = growing_capacity();
    uint64_t capacity = grown > plain ? grown : plain;
    unsigned char *block = chunk_block(capacity);
    if (block == nullptr && capacity > plain) {
        capacity = plain;
        block = chunk_block(capacity);
    }
    if (block == nullptr) {
        ged_error(3, nullptr);
        return nullptr;
    }
    CHUNK *chunk = reinterpret_cast<CHUNK *>(block);
    init_chunk(chunk, block + CHUNK_HDR, static_cast<uint32_t>(capacity));
    chunk->nextChunk = curPool->firstChunk->nextChunk;
    curPool->firstChunk->nextChunk = chunk;
    return chunk;
}

/* ged_get_chunk for a request already rounded up, shared with
 * ged_alloc_pool so that an allocation checks and searches the chunk list
 * without a further call. */
static inline CHUNK *find_chunk(uint64_t request)
{
    if (curPool == nullptr)
        return nullptr;
    check_pool();
    for (CHUNK *c = curPool->firstChunk; c != nullptr; c = c->nextChunk)
        if (c->free >= request)
            return c;
    return add_chunk(request);
}

CHUNK *ged_get_chunk(uint32_t size)
{
    return find_chunk(round_up(size));
}

/* ged_alloc_pool for a request already rounded up, through the soundness
 * walk and first fit. */
[[gnu::noinline]] static void *alloc_searched(uint64_t request)
{
    CHUNK *c = find_chunk(request);
    if (c == nullptr)
        return nullptr;
    unsigned char *piece = c->curPtr;
    c->curPtr += request;
    c->free -= static_cast<uint32_t>(request);
    return piece;
}

void *ged_alloc_pool(uint32_t size)
{
    const uint64_t request = round_up(size);
    /* A pool of one sound chunk with room, the usual case, is served
     * without the general search: the soundness walk would check that
     * chunk alone and first fit would pick it. */
    if (curPool != nullptr) {
        void *piece = gedpool::take_from_only_chunk(curPool, request);
        if (piece != nullptr)
            return piece;
    }
    return alloc_searched(request);
}

void *(*const gedpool::ownAlloc)(uint32_t size) = ged_alloc_pool;

/* Two pieces of first and second bytes from the first chunk of curPool,
 * handed out exactly as two requests through the pool's allocation slot
 * would hand them out, when that is certain: the slot holds this file's
 * ged_alloc_pool (not a replacement, which must see every request), every
 * chunk is sound (so neither request would report) and the first chunk
 * has room for both (so first fit serves both from it).  Otherwise
 * nothing is taken and none is returned; the caller then makes the two
 * requests itself.  soundKnown skips the soundness walk: the caller
 * vouches that this pool passed it at its last pair allocation and has
 * not been used otherwise since (the pair's own cursor moves keep every
 * chunk sound).  Used by the node copies for a text and its record. */
void *ged_alloc_pool_pair(uint32_t first, uint32_t second, void **secondPiece,
                          bool soundKnown)
{
    if (curPool == nullptr || curPool->ged_alloc_pool != ged_alloc_pool)
        return nullptr;
    if (!soundKnown)
        for (const CHUNK *c = curPool->firstChunk; c != nullptr; c = c->nextChunk)
            if (!chunk_ok(c))
                return nullptr;
    CHUNK *c = curPool->firstChunk;
    const uint64_t a = round_up(first);
    const uint64_t b = round_up(second);
    if (c == nullptr || c->free < a + b)
        return nullptr;
    unsigned char *piece = c->curPtr;
    c->curPtr += a + b;
    c->free -= static_cast<uint32_t>(a + b);
    *secondPiece = piece + a;
    return piece;
}

int16_t ged_reset_pool(void)
{
    if (curPool == nullptr)
        return 0;
    check_pool();

    CHUNK *first = curPool->firstChunk;
    first->curPtr = first->bufPtr;
    CHUNK *c = first->nextChunk;
    while (c != nullptr) {
        CHUNK *next = c->nextChunk;
        /* The record and every byte handed out are cleared; the end that
         * was never handed out holds nothing of the pool's, and clearing
         * it would bring untouched memory of a large chunk into the
         * process just before it is released.  A damaged record does not
         * say how large its block is: release it without clearing rather
         * than write past it. */
        if (chunk_ok(c))
            std::memset(c, 0, static_cast<size_t>(CHUNK_HDR + (c->size - c->free)));
        heapFree(c);
        c = next;
    }
    first->nextChunk = nullptr;
    first->free = first->size;
    return 1;
}

/* Leaves curPool none: the released pool can no longer be reached by
 * mistake; callers make another pool current before using one. */
void ged_destroy_pool(void)
{
    if (curPool == nullptr)
        return;
    ged_reset_pool();
    CHUNK *first = curPool->firstChunk;
    if (chunk_ok(first) && first->size == curPool->size)
        std::memset(curPool, 0,
                    static_cast<size_t>(POOL_HDR + CHUNK_HDR + first->size));
    heapFree(curPool);
    curPool = nullptr;
}

POOL *ged_get_pool(void)
{
    return curPool;
}

POOL *ged_set_pool(POOL *pool)
{
    curPool = pool;
    return pool;
}

uint32_t ged_pool_size(void)
{
    if (curPool == nullptr)
        return 0;
    check_pool();
    uint64_t total = 0;
    for (CHUNK *c = curPool->firstChunk; c != nullptr; c = c->nextChunk)
        total += c->size;
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}
