/*
 * gedpar: work on the chunks of a file in worker threads, handed back in
 * file order.
 *
 * Each worker takes the next chunk, converts what the caller's work
 * function finds in it (records, lines) and writes the output to streams
 * in memory that belong to the chunk.  The caller takes the chunks one by
 * one, in order, writes out what each produced, and hands the chunk's
 * memory back for a later chunk.  At most a few chunks more than there
 * are workers are ever held, and each holds at most OUT_BUDGET bytes of
 * output: a unit whose output does not fit is taken back, and it and the
 * rest of its chunk are left to the caller, so the memory follows neither
 * the file nor how much a unit writes.
 *
 * Which chunks continue one another, and what to do where one does not,
 * is the caller's business: a chunk only reports where its first unit
 * began, where its last one ended and whether it stopped early.
 */
#include "gedcom.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <pthread.h>
#include <sched.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t SLOTS_EXTRA = 4;  /* chunks done ahead of the caller */
constexpr size_t OUT_BUFFER = 8192;  /* buffer of each output stream  */
/* Buffer of a worker's view of the input.  A stream of the C library's
 * own kind (a view) reads through its buffer whatever the size asked
 * for, one read of the file per buffer: the default 8 KiB made 23,000
 * reads per 100 MB. */
constexpr size_t VIEW_BUFFER = 32768;
/* Memory a chunk's captures may take together: four times the input of a
 * 128 KiB chunk, more than the output of an ordinary definition, so that
 * only definitions that write much more than they read leave part of
 * their chunks to the caller. */
constexpr size_t OUT_BUDGET = 1 << 19;
/* A capture larger than this that its chunk used only a quarter of is
 * freed when the chunk is released, so that a few heavy chunks do not
 * keep every slot at its budget (and steady heavy output does not have
 * its captures grown again for every chunk). */
constexpr size_t CAPTURE_KEEP = 1 << 16;
constexpr size_t CAPTURE_FIRST = 4096;
/* The smallest chunk a run cuts when units write more than a chunk of the
 * caller's size may hold, and the size of its first chunks, which grows
 * to the caller's as soon as chunks are seen to fit. */
constexpr int64_t SPAN_MIN = 1024;
constexpr int64_t SPAN_FIRST = 16384;

/* Bytes a chunk wrote to one stream. */
struct Capture {
    char *data;
    size_t len;
    size_t cap;
};

/* The captures of one chunk, the memory they hold (their caps), and
 * whether a write did not fit the budget. */
struct Captures {
    Capture out[GED_PARALLEL_OUTS];
    size_t held;
    bool over;
};

/* Where a worker's stream writes now: a capture of its present chunk and
 * the chunk's captures; how many bytes the units already taken wrote to
 * it (keep: as far as the last marks); whether bytes meant for it were
 * dropped (the chunk's budget or memory ran out): an error on the
 * stream, which ged_chunk_undo's clearerr must not hide until those bytes
 * are taken back; and whether bytes before keep were dropped: then none
 * of the chunk's output can be used.
 *
 * The stream's buffer is flushed between units only when the capture
 * has no room for what it holds (ged_chunk_kept).  The C library hands
 * the sink a whole buffer at once and drops it whole when the sink
 * refuses it, and the buffer may begin with the bytes of units already
 * taken; so the sink takes those bytes (which the capture has room for)
 * and refuses only what comes after keep. */
struct Sink {
    Capture *target;
    Captures *group;
    size_t keep;
    bool lost;
    bool broken;
};

/* Room for n more bytes in c within its group's budget: the capacity
 * doubles while the budget allows, else grows to just what is needed. */
bool capture_room(Capture *c, Captures *group, size_t n)
{
    if (n <= c->cap - c->len)
        return true;
    const size_t others = group->held - c->cap;
    if (c->len > OUT_BUDGET || n > OUT_BUDGET - c->len || others > OUT_BUDGET - (c->len + n)) {
        group->over = true;
        return false;
    }
    const size_t least = c->len + n;
    size_t cap = c->cap ? c->cap : CAPTURE_FIRST;
    while (cap < least)
        cap *= 2; /* below twice the budget: no overflow */
    if (cap > OUT_BUDGET - others)
        cap = least;
    char *data = static_cast<char *>(std::realloc(c->data, cap));
    if (data == nullptr)
        return false;
    group->held += cap - c->cap;
    c->data = data;
    c->cap = cap;
    return true;
}

ssize_t sink_write(void *cookie, const char *buf, size_t n)
{
    Sink *sink = static_cast<Sink *>(cookie);
    Capture *c = sink->target;
    if (!sink->lost && capture_room(c, sink->group, n)) {
        std::memcpy(c->data + c->len, buf, n);
        c->len += n;
        return static_cast<ssize_t>(n);
    }
    /* The bytes of units already taken come first in buf: held. */
    size_t held = c->len < sink->keep ? sink->keep - c->len : 0;
    if (held > n)
        held = n;
    if (held > 0 && !capture_room(c, sink->group, held)) {
        sink->broken = true;
        held = 0;
    }
    if (held > 0) {
        std::memcpy(c->data + c->len, buf, held);
        c->len += held;
    }
    if (held < n)
        sink->lost = true; /* an error on the stream, which its writer sees */
    return static_cast<ssize_t>(held);
}

/* Empties the captures, freeing those grown past CAPTURE_KEEP and now
 * mostly unused. */
void captures_release(Captures *g)
{
    for (Capture &c : g->out) {
        const bool idle = c.len < c.cap / 4;
        c.len = 0;
        if (c.cap > CAPTURE_KEEP && idle) {
            std::free(c.data);
            g->held -= c.cap;
            c.data = nullptr;
            c.cap = 0;
        }
    }
}

void captures_free(Captures *g)
{
    for (Capture &c : g->out)
        std::free(c.data);
    *g = Captures{};
}

struct Slot {
    int64_t index; /* the chunk it holds, -1 while free */
    bool done;
    int64_t start;
    int64_t end;
    bool stopped;
    Captures outs;
};

} // namespace

/* The threads meet only where one must wait for another, and each wakes
 * only the thread it lets on: a worker that finishes the chunk the caller
 * waits for wakes the caller, and a released chunk wakes one worker
 * waiting for a free slot.  So a chunk costs at most two wake-ups,
 * whatever the number of workers. */
struct ged_parallel {
    pthread_mutex_t lock;
    pthread_cond_t room;  /* a slot was freed, or quit: for the workers   */
    pthread_cond_t ready; /* a chunk is done, or a worker ended: caller   */
    bool quit;          /* under lock */
    int32_t idle;       /* under lock: workers waiting on room           */
    int64_t awaited;    /* under lock: the chunk the caller waits for, -1 */
    int64_t nextChunk;  /* under lock: the next chunk for a worker       */
    int64_t nextFrom;   /* under lock: where it begins                   */
    int64_t span;       /* under lock: the bytes it covers (see fit_span) */
    int64_t released;   /* under lock: chunks the caller is done with    */
    int32_t running;    /* under lock: workers not yet ended             */
    int32_t started;    /* under lock: workers given their number        */
    int fd;
    int64_t base;
    int64_t size;
    int64_t chunkBytes;
    int32_t outCount;
    GedParallelWork work;
    int32_t workerCount;
    pthread_t workers[GED_PARALLEL_WORKERS_MAX];
    int32_t slotCount;
    Slot slots[static_cast<int32_t>(GED_PARALLEL_WORKERS_MAX) + SLOTS_EXTRA];
};

namespace {

GED_PARALLEL *live = nullptr; /* the run in progress, for the exit handler */
bool exitHandlerSet = false;

void stop_live(void) { ged_parallel_stop(live); }

/* Whether the next chunk would begin at or past the file's end.  Called
 * with the lock held. */
bool past_end(const GED_PARALLEL *p)
{
    return p->nextFrom >= p->size;
}

/* The span of the chunks not yet begun, after a chunk of span bytes from
 * from whose units ended at end (-1: it took none) wrote output bytes:
 * chunks shrink to what fits their memory when units write more than
 * that, so that the workers go on doing most of the work, and grow back
 * to the caller's size when they write much less.  Called with the lock
 * held. */
void fit_span(GED_PARALLEL *p, bool over, int64_t from, int64_t end, size_t output)
{
    if (over) {
        const int64_t fitted = end > from ? (end - from) / 4 * 3 : 0;
        const int64_t span = fitted > SPAN_MIN ? fitted : SPAN_MIN;
        if (span < p->span)
            p->span = span;
    } else if (output < OUT_BUDGET / 4 && p->span < p->chunkBytes) {
        p->span = p->span * 2 < p->chunkBytes ? p->span * 2 : p->chunkBytes;
    }
}

void *worker_main(void *arg)
{
    GED_PARALLEL *p = static_cast<GED_PARALLEL *>(arg);
    pthread_mutex_lock(&p->lock);
    const int32_t number = p->started++;
    pthread_mutex_unlock(&p->lock);

    FILE *outs[GED_PARALLEL_OUTS] = {};
    Sink sinks[GED_PARALLEL_OUTS] = {};
    Captures spare = {}; /* takes what a stream writes between chunks */
    char *buffers = static_cast<char *>(
        std::malloc(static_cast<size_t>(p->outCount) * OUT_BUFFER + VIEW_BUFFER));
    FILE *view = ged_open_view(p->fd);
    bool ok = buffers != nullptr && view != nullptr &&
              setvbuf(view, buffers + static_cast<size_t>(p->outCount) * OUT_BUFFER, _IOFBF,
                      VIEW_BUFFER) == 0;
    const cookie_io_functions_t io = {nullptr, sink_write, nullptr, nullptr};
    for (int32_t i = 0; ok && i < p->outCount; i++) {
        sinks[i].target = &spare.out[i];
        sinks[i].group = &spare;
        outs[i] = fopencookie(&sinks[i], "w", io);
        ok = outs[i] != nullptr &&
             setvbuf(outs[i], buffers + static_cast<size_t>(i) * OUT_BUFFER, _IOFBF, OUT_BUFFER) == 0;
    }
    void *context = ok ? p->work.begin(p->work.shared, number) : nullptr;

    /* The caller waits for the chunk just done: it is woken once the lock
     * is let go, so that it does not wake only to wait for the lock. */
    bool wakeCaller = false;
    pthread_mutex_lock(&p->lock);
    while (context != nullptr && !p->quit) {
        const int64_t c = p->nextChunk;
        if (past_end(p))
            break;
        if (c - p->released >= p->slotCount) {
            if (wakeCaller)
                pthread_cond_signal(&p->ready);
            wakeCaller = false;
            p->idle++;
            pthread_cond_wait(&p->room, &p->lock);
            p->idle--;
            continue;
        }
        p->nextChunk++;
        GedChunk chunk;
        chunk.from = p->nextFrom;
        chunk.to = chunk.from + p->span;
        p->nextFrom = chunk.to;
        Slot *slot = &p->slots[c % p->slotCount];
        slot->index = c;
        slot->done = false;
        pthread_mutex_unlock(&p->lock);
        if (wakeCaller)
            pthread_cond_signal(&p->ready);
        wakeCaller = false;

        slot->outs.over = false;
        for (int32_t i = 0; i < p->outCount; i++) {
            sinks[i].target = &slot->outs.out[i];
            sinks[i].group = &slot->outs;
            sinks[i].keep = 0;
            sinks[i].lost = false;
            sinks[i].broken = false;
            clearerr(outs[i]);
        }
        chunk.first = c == 0;
        chunk.view = view;
        chunk.outs = outs;
        chunk.start = -1;
        chunk.end = -1;
        chunk.stopped = false;
        chunk.sinks = sinks;
        p->work.chunk(context, &chunk);
        bool failed = false;
        for (int32_t i = 0; i < p->outCount; i++) {
            failed = failed || fflush(outs[i]) != 0 || ferror(outs[i]) || sinks[i].lost ||
                     sinks[i].broken;
            sinks[i].target = &spare.out[i];
            sinks[i].group = &spare;
            sinks[i].keep = 0;
            sinks[i].lost = false;
            sinks[i].broken = false;
        }
        captures_release(&spare);
        if (failed)
            chunk.start = -1; /* output lost: the caller does it itself */
        size_t output = 0;
        for (int32_t i = 0; i < p->outCount; i++)
            output += slot->outs.out[i].len;

        pthread_mutex_lock(&p->lock);
        fit_span(p, slot->outs.over, chunk.from, chunk.start < 0 ? -1 : chunk.end, output);
        slot->start = chunk.start;
        slot->end = chunk.start < 0 ? -1 : chunk.end;
        slot->stopped = chunk.stopped;
        slot->done = true;
        wakeCaller = p->awaited == c;
    }
    p->running--;
    pthread_cond_signal(&p->ready);
    pthread_mutex_unlock(&p->lock);

    if (context != nullptr)
        p->work.end(context);
    for (int32_t i = 0; i < p->outCount; i++)
        if (outs[i] != nullptr)
            std::fclose(outs[i]);
    captures_free(&spare);
    if (view != nullptr)
        std::fclose(view);
    std::free(buffers); /* the streams' buffers: after the streams */
    return nullptr;
}

/* The processors this process may run on: those of its affinity mask (a
 * container or taskset may allow fewer than the machine has), or the
 * machine's online count when the mask cannot be read. */
long usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return sysconf(_SC_NPROCESSORS_ONLN);
}

} // namespace

GED_PARALLEL *ged_parallel_start(int fd, int64_t base, int64_t chunkBytes, int32_t outCount,
                                 const GedParallelWork *work)
{
    return ged_parallel_start_at_most(fd, base, chunkBytes, outCount, work,
                                      GED_PARALLEL_WORKERS_MAX);
}

GED_PARALLEL *ged_parallel_start_at_most(int fd, int64_t base, int64_t chunkBytes,
                                         int32_t outCount, const GedParallelWork *work,
                                         int32_t maxWorkers)
{
    if (live != nullptr || work == nullptr || work->begin == nullptr || work->chunk == nullptr ||
        work->end == nullptr || chunkBytes <= 0 || base < 0 || outCount < 0 ||
        outCount > GED_PARALLEL_OUTS || !ged_threads_allowed())
        return nullptr;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= base)
        return nullptr;
    const int64_t size = st.st_size;
    if (!exitHandlerSet)
        exitHandlerSet = std::atexit(stop_live) == 0;
    if (!exitHandlerSet)
        return nullptr;
    const long cpus = usable_cpus();
    int32_t workers = cpus > 1 ? static_cast<int32_t>(cpus - 1) : 1;
    if (workers > maxWorkers)
        workers = maxWorkers;
    if (workers < 2)
        workers = 2;
    if (workers > GED_PARALLEL_WORKERS_MAX)
        workers = GED_PARALLEL_WORKERS_MAX;

    GED_PARALLEL *p = static_cast<GED_PARALLEL *>(std::calloc(1, sizeof(GED_PARALLEL)));
    if (p == nullptr)
        return nullptr;
    pthread_mutex_init(&p->lock, nullptr);
    pthread_cond_init(&p->room, nullptr);
    pthread_cond_init(&p->ready, nullptr);
    p->awaited = -1;
    p->fd = fd;
    p->base = base;
    p->size = size;
    p->chunkBytes = chunkBytes;
    p->nextFrom = base;
    p->span = chunkBytes < SPAN_FIRST ? chunkBytes : SPAN_FIRST;
    p->outCount = outCount;
    p->work = *work;
    p->slotCount = workers + SLOTS_EXTRA;
    for (int32_t s = 0; s < p->slotCount; s++)
        p->slots[s].index = -1;
    live = p;
    pthread_mutex_lock(&p->lock);
    for (int32_t i = 0; i < workers; i++) {
        if (pthread_create(&p->workers[p->workerCount], nullptr, worker_main, p) != 0)
            break;
        p->workerCount++;
        p->running++;
    }
    pthread_mutex_unlock(&p->lock);
    if (p->workerCount == 0) {
        ged_parallel_stop(p);
        return nullptr;
    }
    return p;
}

namespace {

/* Hands chunk c's slot back (see ged_parallel_release), with the lock
 * held; whether a worker waits for it. */
bool give_back(GED_PARALLEL *p, int64_t c)
{
    Slot *slot = &p->slots[c % p->slotCount];
    if (slot->index == c) {
        captures_release(&slot->outs);
        slot->index = -1;
    }
    if (c + 1 > p->released)
        p->released = c + 1;
    return p->idle > 0;
}

/* ged_parallel_take of chunk c after, when given (0 or more), chunk
 * release is given back: one hold of the lock for both, and the worker
 * waiting for the freed slot woken only once the lock is let go (a
 * worker woken while the lock is held wakes only to wait for it). */
bool take_after(GED_PARALLEL *p, int64_t release, int64_t c, GedChunkDone *done)
{
    Slot *slot = &p->slots[c % p->slotCount];
    pthread_mutex_lock(&p->lock);
    bool wakeWorker = release >= 0 && give_back(p, release);
    for (;;) {
        if (slot->index == c && slot->done)
            break;
        if (c >= p->nextChunk && (p->running == 0 || past_end(p) || p->quit)) {
            slot = nullptr;
            break;
        }
        if (wakeWorker)
            pthread_cond_signal(&p->room);
        wakeWorker = false;
        p->awaited = c;
        pthread_cond_wait(&p->ready, &p->lock);
        p->awaited = -1;
    }
    pthread_mutex_unlock(&p->lock);
    if (wakeWorker)
        pthread_cond_signal(&p->room);
    if (slot == nullptr)
        return false;
    done->start = slot->start;
    done->end = slot->end;
    done->stopped = slot->stopped;
    for (int32_t i = 0; i < GED_PARALLEL_OUTS; i++) {
        done->out[i] = i < p->outCount ? slot->outs.out[i].data : nullptr;
        done->outLen[i] = i < p->outCount ? slot->outs.out[i].len : 0;
    }
    return true;
}

} // namespace

bool ged_parallel_take(GED_PARALLEL *p, int64_t c, GedChunkDone *done)
{
    if (p == nullptr || c < 0 || done == nullptr)
        return false;
    return take_after(p, -1, c, done);
}

void ged_parallel_release(GED_PARALLEL *p, int64_t c)
{
    if (p == nullptr || c < 0)
        return;
    pthread_mutex_lock(&p->lock);
    const bool wakeWorker = give_back(p, c);
    pthread_mutex_unlock(&p->lock);
    if (wakeWorker)
        pthread_cond_signal(&p->room);
}

void ged_parallel_stop(GED_PARALLEL *p)
{
    if (p == nullptr)
        return;
    if (live == p)
        live = nullptr;
    pthread_mutex_lock(&p->lock);
    p->quit = true;
    pthread_cond_broadcast(&p->room);
    pthread_cond_broadcast(&p->ready);
    pthread_mutex_unlock(&p->lock);
    for (int32_t i = 0; i < p->workerCount; i++)
        pthread_join(p->workers[i], nullptr);
    for (int32_t s = 0; s < p->slotCount; s++)
        captures_free(&p->slots[s].outs);
    pthread_cond_destroy(&p->room);
    pthread_cond_destroy(&p->ready);
    pthread_mutex_destroy(&p->lock);
    std::free(p);
}

void ged_parallel_run(GED_PARALLEL *p, int64_t base, FILE **outs, int32_t outCount,
                      bool (*step)(void *context, int64_t at, int64_t *next), void *context)
{
    ged_parallel_run_emit(p, base, outs, outCount, step, nullptr, context);
}

void ged_parallel_run_emit(GED_PARALLEL *p, int64_t base, FILE **outs, int32_t outCount,
                           bool (*step)(void *context, int64_t at, int64_t *next),
                           void (*emit)(void *context, const GedChunkDone *done), void *context)
{
    int64_t pos = base; /* where the units done so far end */
    int64_t c = 0;
    /* A chunk done with just before the next is taken is given back with
     * that take; one before a step of the caller's, at once. */
    int64_t release = -1;
    for (;;) {
        GedChunkDone done;
        const bool have = p != nullptr && take_after(p, release, c, &done);
        release = -1;
        if (have && done.start < pos) {
            release = c++; /* begins before pos, or nowhere */
            continue;
        }
        if (have && done.start == pos) {
            if (emit != nullptr)
                emit(context, &done);
            for (int32_t i = 0; emit == nullptr && i < outCount; i++) {
                if (done.outLen[i] == 0)
                    continue;
                fwrite(done.out[i], 1, done.outLen[i], outs[i]);
                if (ferror(outs[i]))
                    ged_error(109, nullptr);
            }
            pos = done.end;
            if (!done.stopped) {
                release = c++;
                continue;
            }
            ged_parallel_release(p, c++);
        }
        int64_t next = -1;
        if (!step(context, pos, &next))
            break;
        pos = next;
        if (pos < 0) {
            /* Cannot be placed: the rest by the caller alone. */
            ged_parallel_stop(p);
            p = nullptr;
            while (step(context, -1, &next)) {
            }
            break;
        }
    }
    ged_parallel_stop(p);
}

int64_t ged_chunk_line_start(const GedChunk *chunk, const char *lead, bool crEnds)
{
    if (chunk->first)
        return chunk->from;
    const size_t leadLen = lead != nullptr ? std::strlen(lead) : 0;
    char scan[4096];
    if (leadLen + 1 >= sizeof scan)
        return -1;
    /* From the byte before from: a line end there makes from a start. */
    int64_t at = chunk->from - 1;
    if (leadLen == 0) {
        /* Byte by byte through the view's buffer, which then stands at the
         * start found: the caller's seek there keeps the buffer instead of
         * reading the chunk's first bytes a second time.  The same bytes
         * are looked through as by the pieces below, the last of which
         * begins before from + GED_CHUNK_SCAN. */
        const int64_t pieces = GED_CHUNK_SCAN / static_cast<int64_t>(sizeof scan) + 1;
        const int64_t limit = at + pieces * static_cast<int64_t>(sizeof scan);
        if (fseeko(chunk->view, at, SEEK_SET) != 0)
            return -1;
        for (; at < limit; at++) {
            const int ch = getc_unlocked(chunk->view);
            if (ch == EOF)
                return -1;
            if (ch == '\n' || (crEnds && ch == '\r'))
                return at + 1;
        }
        return -1;
    }
    while (at < chunk->from + GED_CHUNK_SCAN) {
        if (fseeko(chunk->view, at, SEEK_SET) != 0)
            return -1;
        const size_t n = std::fread(scan, 1, sizeof scan, chunk->view);
        if (n < leadLen + 1)
            return -1;
        for (size_t i = 0; i + leadLen < n; i++)
            if ((scan[i] == '\n' || (crEnds && scan[i] == '\r')) &&
                std::memcmp(scan + i + 1, lead, leadLen) == 0)
                return at + static_cast<int64_t>(i) + 1;
        at += static_cast<int64_t>(n - leadLen);
    }
    return -1;
}

size_t ged_chunk_written(const GedChunk *chunk, int32_t i)
{
    const Sink *sinks = static_cast<const Sink *>(chunk->sinks);
    return sinks[i].target->len + __fpending(chunk->outs[i]);
}

void ged_chunk_mark(const GedChunk *chunk, int32_t count, size_t *marks)
{
    Sink *sinks = static_cast<Sink *>(chunk->sinks);
    for (int32_t i = 0; i < count; i++) {
        /* The bytes written so far: those in the capture and those still
         * in the stream's buffer, which the sink holds whatever comes
         * after them (see Sink), so no flush is needed. */
        marks[i] = sinks[i].target->len + __fpending(chunk->outs[i]);
        sinks[i].keep = marks[i];
    }
}

bool ged_chunk_kept(const GedChunk *chunk, int32_t count)
{
    const Sink *sinks = static_cast<const Sink *>(chunk->sinks);
    bool kept = true;
    for (int32_t i = 0; i < count; i++) {
        /* Bytes still in the stream's buffer are held once its capture
         * has room for them: then no later flush can drop them (the sink
         * takes everything before keep), and the budget is never passed.
         * Otherwise they are flushed now, within the budget or not at
         * all. */
        const Capture *c = sinks[i].target;
        if (__fpending(chunk->outs[i]) > c->cap - c->len)
            (void)fflush_unlocked(chunk->outs[i]);
        kept = kept && !sinks[i].lost && !sinks[i].broken;
    }
    return kept;
}

void ged_chunk_undo(const GedChunk *chunk, int32_t count, const size_t *marks)
{
    Sink *sinks = static_cast<Sink *>(chunk->sinks);
    for (int32_t i = 0; i < count; i++) {
        FILE *f = chunk->outs[i];
        (void)fflush(f);
        clearerr(f);
        /* Whatever was dropped came after the marks: taken back with them. */
        sinks[i].lost = false;
        if (sinks[i].target->len > marks[i])
            sinks[i].target->len = marks[i];
    }
}

#else /* no threads: never started */

GED_PARALLEL *ged_parallel_start(int, int64_t, int64_t, int32_t, const GedParallelWork *)
{
    return nullptr;
}
GED_PARALLEL *ged_parallel_start_at_most(int, int64_t, int64_t, int32_t, const GedParallelWork *,
                                         int32_t)
{
    return nullptr;
}
bool ged_parallel_take(GED_PARALLEL *, int64_t, GedChunkDone *) { return false; }
void ged_parallel_release(GED_PARALLEL *, int64_t) {}
void ged_parallel_stop(GED_PARALLEL *) {}
void ged_parallel_run(GED_PARALLEL *, int64_t, FILE **, int32_t,
                      bool (*step)(void *, int64_t, int64_t *), void *context)
{
    int64_t next;
    while (step(context, -1, &next)) {
    }
}
void ged_parallel_run_emit(GED_PARALLEL *, int64_t, FILE **, int32_t,
                           bool (*step)(void *, int64_t, int64_t *),
                           void (*)(void *, const GedChunkDone *), void *context)
{
    int64_t next;
    while (step(context, -1, &next)) {
    }
}
size_t ged_chunk_written(const GedChunk *, int32_t) { return 0; }
void ged_chunk_mark(const GedChunk *, int32_t count, size_t *marks)
{
    for (int32_t i = 0; i < count; i++)
        marks[i] = 0;
}
bool ged_chunk_kept(const GedChunk *, int32_t) { return true; }
void ged_chunk_undo(const GedChunk *, int32_t, const size_t *) {}
int64_t ged_chunk_line_start(const GedChunk *, const char *, bool) { return -1; }

#endif
