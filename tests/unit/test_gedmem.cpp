#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gedcom.h"

namespace {

std::vector<int16_t> reported;
int16_t record_error(int16_t err_no, NODE *)
{
    reported.push_back(err_no);
    return 1;
}

/* A heap that counts its calls and can be told to refuse. */
int allocCalls = 0;
int freeCalls = 0;
bool refuse = false;
size_t refuseAbove = SIZE_MAX; /* and every block larger than this */
void *test_alloc(size_t n)
{
    ++allocCalls;
    if (refuse || n > refuseAbove)
        return nullptr;
    return std::malloc(n);
}
void test_free(void *p)
{
    ++freeCalls;
    std::free(p);
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        allocCalls = freeCalls = 0;
        refuse = false;
        refuseAbove = SIZE_MAX;
        ged_set_error_handler(record_error);
        ged_set_heap(test_alloc, test_free);
    }
    void TearDown() override
    {
        for (POOL *p : pools) {
            ged_set_pool(p);
            ged_destroy_pool();
        }
        ged_set_pool(nullptr);
        ged_set_heap(nullptr, nullptr);
        ged_set_error_handler(nullptr);
    }
    /* A new pool, made current, destroyed by TearDown. */
    POOL *make(uint16_t size, uint16_t nodeSize = sizeof(NODE))
    {
        POOL *p = ged_create_pool(size, nodeSize);
        if (p != nullptr) {
            pools.push_back(p);
            ged_set_pool(p);
        }
        return p;
    }
    static unsigned char *at(void *p) { return static_cast<unsigned char *>(p); }
    std::vector<POOL *> pools;
};

TEST_F(Pool, CreateEvensSizesAndSetsTheRecord)
{
    POOL *p = ged_create_pool(999, 17);
    ASSERT_NE(p, nullptr);
    pools.push_back(p);
    EXPECT_EQ(ged_get_pool(), nullptr) << "a new pool is not made current";
    EXPECT_EQ(p->size, 1000);
    EXPECT_EQ(p->nodeSize, 18);
    EXPECT_EQ(p->ged_alloc_pool, &ged_alloc_pool);
    EXPECT_EQ(p->ged_reset_pool, &ged_reset_pool);
    EXPECT_EQ(p->ged_destroy_pool, &ged_destroy_pool);
    CHUNK *f = p->firstChunk;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 1000u);
    EXPECT_EQ(f->free, 1000u);
    EXPECT_EQ(f->curPtr, f->bufPtr);
    EXPECT_EQ(f->endPtr, f->bufPtr + 1000);
    EXPECT_EQ(f->nextChunk, nullptr);
    EXPECT_EQ(allocCalls, 1) << "pool, first chunk and buffer are one block";
}

TEST_F(Pool, LargestOddSizeEvensDownToFitSixteenBits)
{
    POOL *p = make(65535, 65535);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 65534);
    EXPECT_EQ(p->nodeSize, 65534);
    EXPECT_EQ(ged_pool_size(), 65534u);
    EXPECT_EQ(ged_get_chunk(65528), p->firstChunk);
}

TEST_F(Pool, SetPoolReturnsItsArgumentAndGetPoolReadsIt)
{
    POOL *p = ged_create_pool(100, sizeof(NODE));
    pools.push_back(p);
    EXPECT_EQ(ged_set_pool(p), p);
    EXPECT_EQ(ged_get_pool(), p);
    EXPECT_EQ(curPool, p);
    EXPECT_EQ(ged_set_pool(nullptr), nullptr);
    EXPECT_EQ(ged_get_pool(), nullptr);
}

TEST_F(Pool, RequestsAreRoundedUpAndZeroDoesNotAdvance)
{
    make(1000);
    CHUNK *f = curPool->firstChunk;
    unsigned char *a = at(ged_alloc_pool(7));
    EXPECT_EQ(a, f->bufPtr);
    unsigned char *b = at(ged_alloc_pool(0));
    unsigned char *c = at(ged_alloc_pool(0));
    EXPECT_EQ(b, a + 8) << "7 bytes advance the cursor by 8";
    EXPECT_EQ(c, b) << "a zero-byte request returns the cursor";
    unsigned char *d = at(ged_alloc_pool(1));
    unsigned char *e = at(ged_alloc_pool(16));
    EXPECT_EQ(d, b);
    EXPECT_EQ(e, d + 8) << "pieces stay aligned for node records";
    EXPECT_EQ(f->free, 1000u - 8 - 8 - 16);
    EXPECT_EQ(f->curPtr, f->endPtr - f->free);
    EXPECT_TRUE(reported.empty());
}

TEST_F(Pool, ZeroRequestInAFullPoolAddsNoChunk)
{
    make(64);
    ASSERT_NE(ged_alloc_pool(64), nullptr);
    EXPECT_EQ(ged_alloc_pool(0), curPool->firstChunk->endPtr);
    EXPECT_EQ(curPool->firstChunk->nextChunk, nullptr);
}

TEST_F(Pool, NewChunkTakesThePoolSizeOrTheLargerRoundedRequest)
{
    make(100);
    ASSERT_NE(ged_alloc_pool(96), nullptr);
    /* Smaller than the pool's size: a chunk of the pool's size. */
    unsigned char *small = at(ged_alloc_pool(10));
    CHUNK *g = curPool->firstChunk->nextChunk;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->size, 100u);
    EXPECT_EQ(small, g->bufPtr);
    /* Larger than any free space and the pool's size: exactly the request
     * (rounded). */
    unsigned char *big = at(ged_alloc_pool(1001));
    CHUNK *h = curPool->firstChunk->nextChunk;
    ASSERT_NE(h, g);
    EXPECT_EQ(h->size, 1008u);
    EXPECT_EQ(h->free, 0u);
    EXPECT_EQ(big, h->bufPtr);
    EXPECT_EQ(ged_pool_size(), 100u + 100u + 1008u);
}

TEST_F(Pool, ChunksFollowTheFirstNewestFirstAndServeFirstFit)
{
    make(104);
    CHUNK *f = curPool->firstChunk;
    ASSERT_NE(ged_alloc_pool(104), nullptr); /* F full */
    ged_alloc_pool(64);                      /* G: 40 free */
    CHUNK *g = f->nextChunk;
    ged_alloc_pool(72);                      /* H: 32 free */
    CHUNK *h = f->nextChunk;
    ASSERT_NE(h, g);
    EXPECT_EQ(h->nextChunk, g);
    EXPECT_EQ(g->nextChunk, nullptr);

    /* Fits both H and G: H comes first in the list. */
    EXPECT_EQ(at(ged_alloc_pool(24)), h->bufPtr + 72);
    /* Fits only G now. */
    EXPECT_EQ(at(ged_alloc_pool(32)), g->bufPtr + 64);
    /* The leftovers (8 bytes in each) serve small requests in list order. */
    EXPECT_EQ(at(ged_alloc_pool(3)), h->bufPtr + 96);
    EXPECT_EQ(at(ged_alloc_pool(1)), g->bufPtr + 96);
    EXPECT_EQ(at(ged_alloc_pool(0)), f->endPtr);
    EXPECT_EQ(f->nextChunk, h);
    EXPECT_EQ(ged_pool_size(), 3u * 104u);
    EXPECT_TRUE(reported.empty());
}

/* A pool filled with many small pieces, as by one large record of short
 * lines: its chunks grow, so the list every allocation walks stays short,
 * while the first four added chunks keep the pool's size. */
TEST_F(Pool, ManySmallPiecesMakeAShortChunkList)
{
    make(104);
    const uint32_t pieces = 1u << 16;
    for (uint32_t i = 0; i < pieces; ++i)
        ASSERT_NE(ged_alloc_pool(8), nullptr);
    std::vector<CHUNK *> list;
    for (CHUNK *c = curPool->firstChunk; c != nullptr; c = c->nextChunk)
        list.push_back(c);
    EXPECT_LE(list.size(), 32u) << "512 KiB in chunks of 104 bytes would be 5,042";
    ASSERT_GE(list.size(), 5u);
    /* The list reads first, newest, ..., oldest: the oldest four were
     * added at the pool's size. */
    for (size_t i = list.size() - 4; i < list.size(); ++i)
        EXPECT_EQ(list[i]->size, 104u) << "chunk " << i;
    EXPECT_LE(ged_pool_size(), 2u * 8u * pieces + 5u * 104u);
    EXPECT_TRUE(reported.empty());
}

/* First fit, damage reports and reset behave in a long list of chunks,
 * grown ones among them, as in a short one. */
TEST_F(Pool, LongListKeepsFirstFitReportsAndReset)
{
    make(104);
    unsigned char *start = curPool->firstChunk->bufPtr;
    ASSERT_NE(ged_alloc_pool(104), nullptr); /* the first chunk is full */
    /* Pieces of 56 leave ends of various sizes in chunks of every size. */
    std::vector<CHUNK *> list;
    while (list.size() < 12) {
        ASSERT_NE(ged_alloc_pool(56), nullptr);
        list.clear();
        for (CHUNK *c = curPool->firstChunk; c != nullptr; c = c->nextChunk)
            list.push_back(c);
    }
    CHUNK *newest = list[1];
    ASSERT_NE(ged_alloc_pool(newest->free), nullptr);
    ASSERT_EQ(newest->free, 0u);

    /* The first chunk in list order with room serves, newest first: one
     * in the middle of the list before the oldest ones. */
    CHUNK *fit = nullptr;
    for (CHUNK *c : list)
        if (c->free >= 48) {
            fit = c;
            break;
        }
    ASSERT_NE(fit, nullptr);
    ASSERT_NE(fit, list.back()) << "the case needs room in a middle chunk";
    unsigned char *expect = fit->curPtr;
    EXPECT_EQ(at(ged_alloc_pool(48)), expect);
    EXPECT_EQ(curPool->firstChunk->nextChunk, newest) << "no chunk was added";

    /* Damage in the middle and at the end of the list is reported once per
     * chunk, and the allocation goes on. */
    list[5]->free += 2;
    list.back()->endPtr -= 2;
    EXPECT_NE(ged_alloc_pool(8), nullptr);
    EXPECT_EQ(reported, (std::vector<int16_t>{1, 1}));
    list[5]->free -= 2;
    list.back()->endPtr += 2;
    reported.clear();

    int freesBefore = freeCalls;
    EXPECT_EQ(ged_reset_pool(), 1);
    EXPECT_EQ(freeCalls - freesBefore, static_cast<int>(list.size()) - 1)
        << "every added chunk goes back";
    EXPECT_EQ(ged_pool_size(), 104u);
    EXPECT_EQ(curPool->firstChunk->nextChunk, nullptr);
    EXPECT_EQ(ged_alloc_pool(10), start);
    EXPECT_TRUE(reported.empty());
}

/* A grown chunk the heap refuses is asked for again at the pool's size,
 * so that growing never fails a request a plain chunk would serve. */
TEST_F(Pool, RefusedGrownChunkFallsBackToThePoolSize)
{
    make(104);
    /* Full chunks until the newest is a grown one, full too: the next one
     * would be grown. */
    for (int i = 0; curPool->firstChunk->nextChunk == nullptr ||
                    curPool->firstChunk->nextChunk->size == 104u ||
                    curPool->firstChunk->nextChunk->free > 0;
         ++i) {
        ASSERT_LT(i, 16) << "no grown chunk";
        ASSERT_NE(ged_alloc_pool(104), nullptr);
    }
    const uint32_t before = ged_pool_size();
    refuseAbove = 104 + 64; /* a chunk of 104 and its record, not more */
    unsigned char *p = at(ged_alloc_pool(16));
    ASSERT_NE(p, nullptr);
    CHUNK *added = curPool->firstChunk->nextChunk;
    EXPECT_EQ(added->size, 104u);
    EXPECT_EQ(p, added->bufPtr);
    EXPECT_EQ(ged_pool_size(), before + 104u);
    EXPECT_TRUE(reported.empty());

    refuse = true;
    ASSERT_NE(ged_alloc_pool(88), nullptr) << "the end of that chunk serves";
    EXPECT_EQ(ged_alloc_pool(8), nullptr);
    EXPECT_EQ(reported, (std::vector<int16_t>{3}));
    EXPECT_EQ(ged_pool_size(), before + 104u) << "a refused pool is unchanged";
}

TEST_F(Pool, GetChunkFindsRoomWithoutTakingIt)
{
    make(100);
    CHUNK *c = ged_get_chunk(95);
    ASSERT_EQ(c, curPool->firstChunk);
    EXPECT_EQ(c->free, 100u);
    CHUNK *d = ged_get_chunk(101);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, c);
    EXPECT_EQ(d->size, 104u);
    EXPECT_EQ(d->free, 104u);
}

TEST_F(Pool, ResetKeepsOnlyTheFirstChunkEmpty)
{
    make(100);
    unsigned char *start = curPool->firstChunk->bufPtr;
    ged_alloc_pool(60);
    ged_alloc_pool(60);
    ged_alloc_pool(500);
    EXPECT_EQ(ged_pool_size(), 100u + 100u + 504u);
    int freesBefore = freeCalls;
    EXPECT_EQ(ged_reset_pool(), 1);
    EXPECT_EQ(freeCalls - freesBefore, 2) << "every added chunk goes back";
    EXPECT_EQ(ged_pool_size(), 100u);
    EXPECT_EQ(curPool->firstChunk->nextChunk, nullptr);
    EXPECT_EQ(curPool->firstChunk->free, 100u);
    EXPECT_EQ(ged_alloc_pool(10), start);
    EXPECT_TRUE(reported.empty());
}

TEST_F(Pool, DestroyReleasesEveryBlockAndLeavesNoCurrentPool)
{
    POOL *p = ged_create_pool(100, sizeof(NODE));
    ged_set_pool(p);
    ged_alloc_pool(200);
    ged_alloc_pool(300);
    EXPECT_EQ(allocCalls, 3);
    ged_destroy_pool();
    EXPECT_EQ(freeCalls, 3);
    EXPECT_EQ(ged_get_pool(), nullptr);
    EXPECT_EQ(ged_alloc_pool(4), nullptr);
}

TEST_F(Pool, WithoutCurrentPoolEverythingIsQuietlyNone)
{
    ged_set_pool(nullptr);
    EXPECT_EQ(ged_alloc_pool(10), nullptr);
    EXPECT_EQ(ged_get_chunk(10), nullptr);
    EXPECT_EQ(ged_reset_pool(), 0);
    EXPECT_EQ(ged_pool_size(), 0u);
    ged_destroy_pool();
    EXPECT_EQ(allocCalls, 0);
    EXPECT_TRUE(reported.empty());
}

TEST_F(Pool, DamagedChunkIsReportedOncePerChunkByEachCheckingOperation)
{
    make(104);
    ged_alloc_pool(104);
    ged_alloc_pool(10); /* second chunk */
    CHUNK *f = curPool->firstChunk;
    CHUNK *g = f->nextChunk;
    f->free += 2;       /* curPtr no longer equals endPtr - free */
    g->endPtr -= 2;     /* endPtr no longer equals bufPtr + size */

    EXPECT_EQ(ged_pool_size(), 208u);
    EXPECT_EQ(reported, (std::vector<int16_t>{1, 1}));
    reported.clear();
    EXPECT_NE(ged_get_chunk(4), nullptr) << "the operation goes on";
    EXPECT_EQ(reported, (std::vector<int16_t>{1, 1}));
    reported.clear();
    f->free -= 2;
    EXPECT_EQ(ged_pool_size(), 208u);
    EXPECT_EQ(reported, (std::vector<int16_t>{1}));
    reported.clear();
    EXPECT_EQ(ged_reset_pool(), 1);
    EXPECT_EQ(reported, (std::vector<int16_t>{1}));
    reported.clear();
    EXPECT_EQ(ged_pool_size(), 104u);
    EXPECT_TRUE(reported.empty()) << "the damaged chunk is gone";
}

TEST_F(Pool, HeapRefusingANewPoolReportsTwo)
{
    refuse = true;
    EXPECT_EQ(ged_create_pool(100, sizeof(NODE)), nullptr);
    EXPECT_EQ(reported, (std::vector<int16_t>{2}));
}

TEST_F(Pool, HeapRefusingANewChunkReportsThreeAndLeavesThePoolUsable)
{
    make(100);
    ged_alloc_pool(80);
    refuse = true;
    EXPECT_EQ(ged_alloc_pool(40), nullptr);
    EXPECT_EQ(ged_get_chunk(40), nullptr);
    EXPECT_EQ(reported, (std::vector<int16_t>{3, 3}));
    EXPECT_EQ(curPool->firstChunk->nextChunk, nullptr);
    EXPECT_EQ(ged_pool_size(), 100u);
    EXPECT_NE(ged_alloc_pool(16), nullptr) << "smaller requests still fit";
}

TEST_F(Pool, RequestsBeyondThirtyTwoBitsFailWithoutWrapping)
{
    make(100);
    EXPECT_EQ(ged_alloc_pool(UINT32_MAX), nullptr);
    EXPECT_EQ(reported, (std::vector<int16_t>{3}));
    EXPECT_EQ(allocCalls, 1) << "the heap is not even asked";
    EXPECT_EQ(ged_pool_size(), 100u);
}

TEST_F(Pool, ChunksMayExceedSixtyFourKilobytes)
{
    make(5000);
    const uint32_t big = 16u * 1024u * 1024u;
    unsigned char *p = at(ged_alloc_pool(big));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[big - 1] = 2;
    EXPECT_EQ(ged_pool_size(), 5000u + big);
}

} // namespace
