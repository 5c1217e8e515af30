/*
 * gedahead: reading records ahead of the caller and writing output behind
 * it, each in a background thread, so that parsing, the caller's own work
 * and the system's file writing overlap on a machine with more than one
 * core.
 *
 * Neither changes what a caller sees.  The reader runs the library's own
 * record reader over a second stream on the same file (its own position,
 * by pread), through a reader input of its own, with its error reports
 * captured; it hands over only records
 * that read without a single report and end in front of another record,
 * and stops at the first record that does not.  That record and all after
 * it are read by the caller's thread from the caller's stream, put at that
 * record's start: every report is then made where and when plain reading
 * makes it.  The writer only moves whole buffers to the file in order.
 *
 * Threads are POSIX threads: thread creation can fail without an
 * exception, and then everything is done plainly.  A program that exits
 * while they run has them stopped, and pending output written, by an exit
 * handler that runs before the C library flushes its streams.
 */
#include "gedcom.h"
#include "gedintern.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#define GED_HAVE_THREADS 1
#else
#define GED_HAVE_THREADS 0
#endif

#if GED_HAVE_THREADS

namespace {

/* ===================================================================
 * Bookkeeping shared by both: what the exit handler has to stop.  Only
 * the caller's thread starts and ends read-aheads and write-behinds.
 * =================================================================== */

enum { MAX_LIVE = 64 };

void stop_everything(void);

bool exitHandlerSet = false;

/* Whether background threads may be used at all: not when the
 * environment says GEDCOM_THREADS=0 (everything is then done plainly,
 * on one core); and only with the exit handler in place. */
bool threads_allowed(void)
{
    const char *setting = std::getenv("GEDCOM_THREADS");
    if (setting != nullptr && std::strcmp(setting, "0") == 0)
        return false;
    if (!exitHandlerSet)
        exitHandlerSet = std::atexit(stop_everything) == 0;
    return exitHandlerSet;
}

/* ===================================================================
 * The reader's stream: the input file read by position, so that neither
 * the caller's stream nor the file's shared offset moves.
 * =================================================================== */

struct FileView {
    int fd;
    off64_t pos;
    off64_t known; /* the file has been seen to hold this many bytes */
};

/* A read that finds the file's end short of the bytes the view has seen
 * there fails (EIO) rather than ending the input: the file was cut or
 * replaced while it was read, and what was read last may be a piece. */
ssize_t view_read(void *cookie, char *buf, size_t size)
{
    FileView *v = static_cast<FileView *>(cookie);
    for (;;) {
        const ssize_t n = pread(v->fd, buf, size, v->pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            v->pos += n;
            if (v->pos > v->known)
                v->known = v->pos;
        } else if (n == 0 && size > 0 && v->pos < v->known) {
            errno = EIO;
            return -1;
        }
        return n;
    }
}

int view_seek(void *cookie, off64_t *offset, int whence)
{
    FileView *v = static_cast<FileView *>(cookie);
    off64_t base;
    if (whence == SEEK_SET) {
        base = 0;
    } else if (whence == SEEK_CUR) {
        base = v->pos;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (fstat(v->fd, &st) != 0)
            return -1;
        base = st.st_size;
    } else {
        return -1;
    }
    if ((*offset > 0 && base > INT64_MAX - *offset) || base + *offset < 0)
        return -1;
    v->pos = base + *offset;
    *offset = v->pos;
    return 0;
}

int view_close(void *) { return 0; }

/* The close of a view of ged_open_view, which owns its FileView. */
int view_free(void *cookie)
{
    std::free(cookie);
    return 0;
}

/* ===================================================================
 * Reading ahead.  Records travel in batches, so that the two threads meet
 * once per batch and not once per record.  A batch holds entries laid
 * out one after the other: the Entry, the text as the record reader
 * stored it (textLen bytes, padded to 8), then lineCount GedLineSpans.
 * =================================================================== */

enum { BATCHES = 4 };
constexpr size_t BATCH_BYTES = 1 << 18;
/* The view's stream buffer.  A stream of the C library's own functions
 * (fopencookie) hands every read through its buffer, whatever its size;
 * the reader input takes blocks of its own, so a small buffer here costs
 * only more reads of the file. */
constexpr size_t VIEW_BUFFER = 1 << 14;
/* Record buffers beyond this are read plainly: every batch has room for a
 * record of the largest size, so the batches' memory follows the limit. */
constexpr uint32_t AHEAD_LIMIT_MAX = 1 << 18;
/* Bytes of the next record fetched into the cache while one is handed out
 * (a typical record with its entry, table and tree). */
constexpr size_t PREFETCH_BYTES = 1024;

/* An entry: this header, the text as the record reader stored it
 * (textLen bytes, padded to 8), lineCount GedLineSpans (padded to 8), and
 * nodeCount nodes of the record's tree when the reader built it. */
struct Entry {
    int64_t end;       /* the stream position after the record       */
    NODE *root;        /* the tree built here, or none               */
    uint32_t textLen;  /* stored bytes, up to and including the zero */
    int32_t lineCount; /* stored lines, or -1                        */
    int32_t nodeCount; /* nodes after the lines (0 without a tree)   */
    int16_t status;
};

constexpr size_t pad8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

inline GedLineSpan *lines_of(Entry *e)
{
    return reinterpret_cast<GedLineSpan *>(reinterpret_cast<unsigned char *>(e + 1) +
                                           pad8(e->textLen));
}

inline NODE *nodes_of(Entry *e)
{
    const size_t lines = e->lineCount > 0 ? static_cast<size_t>(e->lineCount) : 0;
    return reinterpret_cast<NODE *>(reinterpret_cast<unsigned char *>(lines_of(e)) +
                                    pad8(lines * sizeof(GedLineSpan)));
}

/* Bytes an entry takes in its batch; every entry begins aligned for its
 * 64-bit and pointer fields. */
inline size_t entry_size(Entry *e)
{
    return static_cast<size_t>(reinterpret_cast<unsigned char *>(nodes_of(e)) -
                               reinterpret_cast<unsigned char *>(e)) +
           static_cast<size_t>(e->nodeCount) * sizeof(NODE);
}

/* The record's tree from its stored lines, built by the reader's tree
 * builder with its nodes in nodes (room for count): none when the lines
 * do not make a tree (the caller's thread then builds it itself, from
 * the same text and lines, with the same outcome).  *used: nodes taken,
 * 0 without a tree. */
NODE *build_tree(unsigned char *text, const GedLineSpan *lines, int32_t count,
                 NODE *nodes, int32_t *used)
{
    *used = 0;
    if (count <= 0)
        return nullptr;
    int32_t made = 0;
    auto make = [&](int32_t i) {
        const GedLineSpan &l = lines[i];
        text[l.end] = 0;
        nodes[made] = NODE{text + l.text, nullptr, nullptr, nullptr,
                           ged_line_length(l.end - l.text)};
        return &nodes[made++];
    };
    int32_t next = 1;
    NODE *root = ged_grow_tree(
        make(0), lines[0].level, false,
        [&](int16_t *level) {
            if (next == count)
                return false;
            *level = lines[next].level;
            return true;
        },
        [&] { return next++; }, make);
    if (root != nullptr)
        *used = made;
    return root;
}

struct Batch {
    unsigned char *data;
    size_t used;
    bool final;       /* the reader stopped after this batch        */
    int64_t resumeAt; /* final: where plain reading takes over      */
};

} // namespace

struct ged_read_ahead {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    bool running;   /* the thread exists and has not been joined     */
    bool quit;      /* under lock: the thread is asked to end        */
    int32_t filled; /* under lock: batches handed over, not returned */
    int32_t head;   /* the caller's next batch                       */
    int32_t tail;   /* the reader's next batch                       */

    FILE *view;
    FileView file;
    GED_INPUT *input;   /* the reader's: over view, from its start    */
    int64_t readerAt;   /* the reader's side: where its next record starts */
    char *viewBuffer;   /* VIEW_BUFFER bytes: a buffer of none would make
                           the view take its bytes one by one */
    uint32_t limit;
    size_t batchBytes;
    Batch batch[BATCHES];

    /* The caller's side. */
    int32_t current;   /* batch being taken from, or -1          */
    size_t taken;      /* bytes of it taken                      */
    bool plain;        /* the reader has stopped: read plainly   */
    int64_t next;      /* the stream position after the records handed out */
};

namespace {

GED_READ_AHEAD *liveReaders[MAX_LIVE];

/* Whether one more entry of the largest size fits in b. */
bool entry_fits(const GED_READ_AHEAD *ra, const Batch *b)
{
    const size_t largest = sizeof(Entry) + pad8(ra->limit) +
                           GED_STORED_LINES_MAX * (sizeof(GedLineSpan) + sizeof(NODE));
    return ra->batchBytes - b->used >= largest;
}

/* Fills b with records until it is full or a record is not for reading
 * ahead; returns whether the reader goes on after it. */
bool fill_batch(GED_READ_AHEAD *ra, Batch *b)
{
    b->used = 0;
    b->final = false;
    while (entry_fits(ra, b)) {
        const int64_t start = ra->readerAt;
        Entry *e = reinterpret_cast<Entry *>(b->data + b->used);
        unsigned char *text = b->data + b->used + sizeof(Entry);
        int16_t status = 0;
        ged_error_capture(true);
        unsigned char *end =
            ged_input_read_rec(ra->input, text, static_cast<int32_t>(ra->limit), &status);
        const bool reported = ged_error_capture(true);
        const int64_t after = ged_input_tell(ra->input);
        /* The input takes the view's bytes a block ahead, so the view's
         * indicators tell of bytes beyond the record: a failure met
         * anywhere ahead stops the reader here, where plain reading
         * takes over and meets it where it is. */
        if (start < 0 || end == nullptr || reported || status != 2 ||
            ged_input_failed(ra->input) || ferror_unlocked(ra->view) || after < 0) {
            b->final = true;
            b->resumeAt = start;
            return false;
        }
        e->end = after;
        ra->readerAt = after;
        e->status = status;
        e->textLen = static_cast<uint32_t>(end - text) + 1;
        e->nodeCount = 0;
        e->lineCount = ged_stored_lines_export(text, lines_of(e), GED_STORED_LINES_MAX);
        e->root = build_tree(text, lines_of(e), e->lineCount, nodes_of(e), &e->nodeCount);
        b->used += entry_size(e);
    }
    return true;
}

void *reader_main(void *arg)
{
    GED_READ_AHEAD *ra = static_cast<GED_READ_AHEAD *>(arg);
    ged_error_capture(true);
    for (;;) {
        pthread_mutex_lock(&ra->lock);
        while (!ra->quit && ra->filled == BATCHES)
            pthread_cond_wait(&ra->changed, &ra->lock);
        if (ra->quit) {
            pthread_mutex_unlock(&ra->lock);
            break;
        }
        Batch *b = &ra->batch[ra->tail];
        pthread_mutex_unlock(&ra->lock);

        const bool more = fill_batch(ra, b);

        pthread_mutex_lock(&ra->lock);
        ra->tail = (ra->tail + 1) % BATCHES;
        ra->filled++;
        pthread_cond_broadcast(&ra->changed);
        pthread_mutex_unlock(&ra->lock);
        if (!more)
            break;
    }
    ged_error_capture(false);
    return nullptr;
}

/* Ends the thread (if it runs) and waits for it. */
void join_reader(GED_READ_AHEAD *ra)
{
    if (!ra->running)
        return;
    pthread_mutex_lock(&ra->lock);
    ra->quit = true;
    pthread_cond_broadcast(&ra->changed);
    pthread_mutex_unlock(&ra->lock);
    pthread_join(ra->thread, nullptr);
    ra->running = false;
}

/* What the caller reads plainly: its stream, or its reader input. */
struct Plain {
    FILE *fp;
    GED_INPUT *input;
};

NODE *plain_tree(Plain p, unsigned char *gedBuf, uint32_t limit, int16_t *status)
{
    return p.input != nullptr ? ged_input_read_tree(p.input, gedBuf, limit, status)
                              : ged_read_tree(p.fp, gedBuf, limit, status);
}

/* From here on the caller's stream is read plainly, from position at. */
void go_plain(GED_READ_AHEAD *ra, Plain p, int64_t at)
{
    join_reader(ra);
    ra->plain = true;
    const bool moved = p.input != nullptr ? ged_input_seek(p.input, at)
                                          : fseeko64(p.fp, at, SEEK_SET) == 0;
    if (!moved)
        ged_error(108, nullptr);
}

void free_reader(GED_READ_AHEAD *ra)
{
    ged_input_close(ra->input);
    if (ra->view != nullptr)
        std::fclose(ra->view);
    std::free(ra->viewBuffer);
    for (Batch &b : ra->batch)
        std::free(b.data);
    pthread_cond_destroy(&ra->changed);
    pthread_mutex_destroy(&ra->lock);
    for (GED_READ_AHEAD *&live : liveReaders)
        if (live == ra)
            live = nullptr;
    std::free(ra);
}

/* Starts reading the file fd ahead from pos. */
GED_READ_AHEAD *start_reader(int fd, int64_t pos, uint32_t limit)
{
    struct stat st; /* the size the file has now: a read short of it is an error */
    if (pos < 0 || fstat(fd, &st) != 0)
        return nullptr;
    int32_t slot = 0;
    while (slot < MAX_LIVE && liveReaders[slot] != nullptr)
        ++slot;
    if (slot == MAX_LIVE)
        return nullptr;

    GED_READ_AHEAD *ra =
        static_cast<GED_READ_AHEAD *>(std::calloc(1, sizeof(GED_READ_AHEAD)));
    if (ra == nullptr)
        return nullptr;
    pthread_mutex_init(&ra->lock, nullptr);
    pthread_cond_init(&ra->changed, nullptr);
    liveReaders[slot] = ra;
    ra->limit = limit;
    ra->current = -1;
    ra->next = pos;
    ra->file.fd = fd;
    ra->file.pos = pos;
    ra->file.known = st.st_size;
    ra->readerAt = pos;
    const size_t largest = sizeof(Entry) + pad8(limit) +
                           GED_STORED_LINES_MAX * (sizeof(GedLineSpan) + sizeof(NODE));
    ra->batchBytes = largest > BATCH_BYTES / 2 ? 2 * largest : BATCH_BYTES;
    ra->viewBuffer = static_cast<char *>(std::malloc(VIEW_BUFFER));
    bool ok = ra->viewBuffer != nullptr;
    for (Batch &b : ra->batch) {
        b.data = static_cast<unsigned char *>(std::malloc(ra->batchBytes));
        ok = ok && b.data != nullptr;
    }
    const cookie_io_functions_t io = {nullptr, nullptr, nullptr, nullptr};
    cookie_io_functions_t viewIo = io;
    viewIo.read = view_read;
    viewIo.seek = view_seek;
    viewIo.close = view_close;
    if (ok)
        ra->view = fopencookie(&ra->file, "r", viewIo);
    ok = ok && ra->view != nullptr &&
         setvbuf(ra->view, ra->viewBuffer, _IOFBF, VIEW_BUFFER) == 0;
    if (ok)
        ra->input = ged_input_open_fixed(ra->view, limit);
    ok = ok && ra->input != nullptr;
    if (ok)
        ok = pthread_create(&ra->thread, nullptr, reader_main, ra) == 0;
    if (!ok) {
        free_reader(ra);
        return nullptr;
    }
    ra->running = true;
    return ra;
}

NODE *read_ahead_tree(GED_READ_AHEAD *ra, Plain p, unsigned char *gedBuf, uint32_t limit,
                      int16_t *status)
{
    if (ra == nullptr || ra->plain)
        return plain_tree(p, gedBuf, limit, status);
    if (gedBuf == nullptr || limit != ra->limit) {
        go_plain(ra, p, ra->next);
        return plain_tree(p, gedBuf, limit, status);
    }
    Entry *e = nullptr;
    while (e == nullptr) {
        if (ra->current < 0) {
            pthread_mutex_lock(&ra->lock);
            while (ra->filled == 0)
                pthread_cond_wait(&ra->changed, &ra->lock);
            ra->current = ra->head;
            pthread_mutex_unlock(&ra->lock);
            ra->taken = 0;
        }
        const Batch *b = &ra->batch[ra->current];
        if (ra->taken < b->used) {
            e = reinterpret_cast<Entry *>(b->data + ra->taken);
            break;
        }
        const bool final = b->final;
        const int64_t resumeAt = b->resumeAt;
        pthread_mutex_lock(&ra->lock);
        ra->head = (ra->head + 1) % BATCHES;
        ra->filled--;
        pthread_cond_broadcast(&ra->changed);
        pthread_mutex_unlock(&ra->lock);
        ra->current = -1;
        if (final) {
            go_plain(ra, p, resumeAt);
            return plain_tree(p, gedBuf, limit, status);
        }
    }
    ra->taken += entry_size(e);
    ra->next = e->end;
    /* The batch was written on another core: ask for the next record's
     * first bytes now, so that they are here when it is taken. */
    for (size_t ahead = 0; ahead < PREFETCH_BYTES; ahead += 64)
        __builtin_prefetch(ra->batch[ra->current].data + ra->taken + ahead);
    if (status != nullptr)
        *status = e->status;
    if (e->root != nullptr)
        return e->root;
    std::memcpy(gedBuf, e + 1, e->textLen);
    return ged_tree_from_lines(gedBuf, lines_of(e), e->lineCount);
}

void read_ahead_stop(GED_READ_AHEAD *ra, Plain p)
{
    if (ra == nullptr)
        return;
    if (!ra->plain && (p.fp != nullptr || p.input != nullptr))
        go_plain(ra, p, ra->next);
    join_reader(ra);
    free_reader(ra);
}

/* Whether the file under fp (or input's stream) can be read ahead. */
int regular_fd(FILE *fp)
{
    const int fd = fp != nullptr ? fileno(fp) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return fd;
}

/* The reader over stream from pos, for records of up to limit bytes:
 * none when threads are not allowed, the limit is out of range, the
 * stream is not a regular file or its reading has stopped. */
GED_READ_AHEAD *start_reader_on(FILE *stream, bool stopped, int64_t pos, uint32_t limit)
{
    if (limit == 0 || limit > AHEAD_LIMIT_MAX || !threads_allowed())
        return nullptr;
    const int fd = regular_fd(stream);
    if (fd < 0 || stopped)
        return nullptr;
    return start_reader(fd, pos, limit);
}

} // namespace

GED_READ_AHEAD *ged_read_ahead_start(FILE *fp, uint32_t limit)
{
    if (fp == nullptr)
        return nullptr;
    return start_reader_on(fp, std::ferror(fp) || std::feof(fp), ftello64(fp), limit);
}

NODE *ged_read_ahead_tree(GED_READ_AHEAD *ra, FILE *fp, unsigned char *gedBuf,
                          uint32_t limit, int16_t *status)
{
    return read_ahead_tree(ra, Plain{fp, nullptr}, gedBuf, limit, status);
}

void ged_read_ahead_stop(GED_READ_AHEAD *ra, FILE *fp)
{
    read_ahead_stop(ra, Plain{fp, nullptr});
}

GED_READ_AHEAD *ged_input_read_ahead_start(GED_INPUT *input, uint32_t limit)
{
    if (input == nullptr)
        return nullptr;
    return start_reader_on(ged_input_stream(input), ged_input_failed(input),
                           ged_input_tell(input), limit);
}

NODE *ged_input_read_ahead_tree(GED_READ_AHEAD *ra, GED_INPUT *input, unsigned char *gedBuf,
                                uint32_t limit, int16_t *status)
{
    return read_ahead_tree(ra, Plain{nullptr, input}, gedBuf, limit, status);
}

void ged_input_read_ahead_stop(GED_READ_AHEAD *ra, GED_INPUT *input)
{
    read_ahead_stop(ra, Plain{nullptr, input});
}

/* ===================================================================
 * Writing behind.  The stream handed out is a C library stream with a
 * large buffer whose every flush gives its bytes to this stream's
 * writer thread and returns at once; the caller waits only while the two
 * flushes before it are still being written.  An error of the writer is
 * kept and returned by a later flush (the second after the one that
 * failed at the latest) and by the close.
 * =================================================================== */

namespace {

/* The flush size of ged_write_behind, and the least a caller may ask. */
constexpr size_t WRITE_BUFFER = 1 << 16;

struct Behind {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    bool running;        /* the thread exists and has not been joined */
    bool quit;           /* under lock */
    int32_t queued;      /* under lock: jobs handed over, not yet written (0 to 2) */
    int32_t head;        /* under lock: the job the writer takes next */
    bool writerWaits;    /* under lock: the writer waits for a job     */
    bool callerWaits;    /* under lock: the caller waits for a free job */
    int error;           /* under lock: errno of the first failure    */
    size_t size;         /* the bytes of each job and of the buffer   */
    unsigned char *jobs[2]; /* size bytes each                        */
    char *buffer;        /* the stream's buffer, size bytes           */
    size_t jobLen[2];
    FILE *target;        /* the stream whose file is written          */
    int fd;
    FILE *stream;        /* the stream handed out                     */
};

Behind *liveWriters[MAX_LIVE];

/* Writes all of [p, p + n) to fd; 0 or the errno of the failure. */
int write_all(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : EIO;
        }
        if (w == 0)
            return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

void *writer_main(void *arg)
{
    Behind *wb = static_cast<Behind *>(arg);
    pthread_mutex_lock(&wb->lock);
    for (;;) {
        while (!wb->quit && wb->queued == 0) {
            wb->writerWaits = true;
            pthread_cond_wait(&wb->changed, &wb->lock);
            wb->writerWaits = false;
        }
        if (wb->queued == 0)
            break; /* quit with nothing left */
        const unsigned char *job = wb->jobs[wb->head];
        const size_t n = wb->jobLen[wb->head];
        const bool failed = wb->error != 0;
        pthread_mutex_unlock(&wb->lock);
        const int err = failed ? 0 : write_all(wb->fd, job, n);
        pthread_mutex_lock(&wb->lock);
        if (err != 0 && wb->error == 0)
            wb->error = err;
        wb->head ^= 1;
        wb->queued--;
        if (wb->callerWaits)
            pthread_cond_signal(&wb->changed);
    }
    pthread_mutex_unlock(&wb->lock);
    return nullptr;
}

/* Waits until the writer holds no bytes; returns its error (0: none).
 * Called with the lock held. */
int wait_idle(Behind *wb)
{
    while (wb->queued > 0) {
        wb->callerWaits = true;
        pthread_cond_wait(&wb->changed, &wb->lock);
        wb->callerWaits = false;
    }
    return wb->error;
}

void join_writer(Behind *wb)
{
    if (!wb->running)
        return;
    pthread_mutex_lock(&wb->lock);
    wait_idle(wb);
    wb->quit = true;
    pthread_cond_broadcast(&wb->changed);
    pthread_mutex_unlock(&wb->lock);
    pthread_join(wb->thread, nullptr);
    wb->running = false;
}

/* The stream's write: hands the bytes over, or returns 0 after a failure
 * (the C library then marks the stream's error; a result of -1 would be
 * taken for a huge count by its own large-write path). */
ssize_t behind_write(void *cookie, const char *buf, size_t size)
{
    Behind *wb = static_cast<Behind *>(cookie);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    if (!wb->running) { /* after the exit handler: write in place */
        const int err = wb->error != 0 ? wb->error : write_all(wb->fd, p, size);
        if (err != 0) {
            wb->error = err;
            errno = err;
            return 0;
        }
        return static_cast<ssize_t>(size);
    }
    size_t left = size;
    while (left > 0) {
        const size_t n = left < wb->size ? left : wb->size;
        pthread_mutex_lock(&wb->lock);
        while (wb->queued == 2) {
            wb->callerWaits = true;
            pthread_cond_wait(&wb->changed, &wb->lock);
            wb->callerWaits = false;
        }
        const int err = wb->error;
        const int32_t slot = (wb->head + wb->queued) & 1;
        pthread_mutex_unlock(&wb->lock);
        if (err != 0) {
            errno = err;
            return 0;
        }
        std::memcpy(wb->jobs[slot], p, n);
        wb->jobLen[slot] = n;
        pthread_mutex_lock(&wb->lock);
        wb->queued++;
        if (wb->writerWaits)
            pthread_cond_signal(&wb->changed);
        pthread_mutex_unlock(&wb->lock);
        p += n;
        left -= n;
    }
    return static_cast<ssize_t>(size);
}

void free_writer(Behind *wb)
{
    pthread_cond_destroy(&wb->changed);
    pthread_mutex_destroy(&wb->lock);
    std::free(wb->jobs[0]);
    std::free(wb->jobs[1]);
    std::free(wb->buffer);
    for (Behind *&live : liveWriters)
        if (live == wb)
            live = nullptr;
    std::free(wb);
}

int behind_close(void *cookie)
{
    Behind *wb = static_cast<Behind *>(cookie);
    join_writer(wb);
    const int err = wb->error;
    const int closed = std::fclose(wb->target);
    free_writer(wb);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return closed == 0 ? 0 : -1;
}

void stop_everything(void)
{
    for (GED_READ_AHEAD *ra : liveReaders)
        if (ra != nullptr)
            join_reader(ra);
    for (Behind *wb : liveWriters) {
        if (wb == nullptr)
            continue;
        std::fflush(wb->stream); /* hands the last bytes to the writer */
        join_writer(wb);
    }
}

} // namespace

FILE *ged_write_behind(FILE *fp)
{
    return ged_write_behind_sized(fp, WRITE_BUFFER);
}

FILE *ged_write_behind_sized(FILE *fp, size_t flushBytes)
{
    if (flushBytes < WRITE_BUFFER)
        flushBytes = WRITE_BUFFER;
    if (fp == nullptr || !threads_allowed())
        return fp;
    const int fd = fileno(fp);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fp;
    if (std::fflush(fp) != 0 || std::ferror(fp))
        return fp;
    int32_t slot = 0;
    while (slot < MAX_LIVE && liveWriters[slot] != nullptr)
        ++slot;
    if (slot == MAX_LIVE)
        return fp;

    Behind *wb = static_cast<Behind *>(std::calloc(1, sizeof(Behind)));
    if (wb == nullptr)
        return fp;
    pthread_mutex_init(&wb->lock, nullptr);
    pthread_cond_init(&wb->changed, nullptr);
    wb->target = fp;
    wb->fd = fd;
    wb->size = flushBytes;
    wb->jobs[0] = static_cast<unsigned char *>(std::malloc(flushBytes));
    wb->jobs[1] = static_cast<unsigned char *>(std::malloc(flushBytes));
    wb->buffer = static_cast<char *>(std::malloc(flushBytes));
    if (wb->jobs[0] == nullptr || wb->jobs[1] == nullptr || wb->buffer == nullptr ||
        pthread_create(&wb->thread, nullptr, writer_main, wb) != 0) {
        free_writer(wb);
        return fp;
    }
    wb->running = true;
    cookie_io_functions_t io = {nullptr, nullptr, nullptr, nullptr};
    io.write = behind_write;
    io.close = behind_close;
    FILE *stream = fopencookie(wb, "w", io);
    if (stream == nullptr) {
        join_writer(wb);
        free_writer(wb);
        return fp;
    }
    /* The C library gives a buffer it allocates itself its small default
     * size; the stream keeps working with that should this fail. */
    (void)setvbuf(stream, wb->buffer, _IOFBF, flushBytes);
    wb->stream = stream;
    liveWriters[slot] = wb;
    return stream;
}

bool ged_threads_allowed(void) { return threads_allowed(); }

FILE *ged_open_view(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FileView *v = static_cast<FileView *>(std::calloc(1, sizeof(FileView)));
    if (v == nullptr)
        return nullptr;
    v->fd = fd;
    v->known = st.st_size;
    cookie_io_functions_t io = {nullptr, nullptr, nullptr, nullptr};
    io.read = view_read;
    io.seek = view_seek;
    io.close = view_free;
    FILE *view = fopencookie(v, "r", io);
    if (view == nullptr)
        std::free(v);
    return view;
}

#else /* no threads: everything is done plainly */

bool ged_threads_allowed(void) { return false; }

FILE *ged_open_view(int) { return nullptr; }

GED_READ_AHEAD *ged_read_ahead_start(FILE *, uint32_t) { return nullptr; }

NODE *ged_read_ahead_tree(GED_READ_AHEAD *, FILE *fp, unsigned char *gedBuf,
                          uint32_t limit, int16_t *status)
{
    return ged_read_tree(fp, gedBuf, limit, status);
}

void ged_read_ahead_stop(GED_READ_AHEAD *, FILE *) {}

GED_READ_AHEAD *ged_input_read_ahead_start(GED_INPUT *, uint32_t) { return nullptr; }

NODE *ged_input_read_ahead_tree(GED_READ_AHEAD *, GED_INPUT *input, unsigned char *gedBuf,
                                uint32_t limit, int16_t *status)
{
    return ged_input_read_tree(input, gedBuf, limit, status);
}

void ged_input_read_ahead_stop(GED_READ_AHEAD *, GED_INPUT *) {}

FILE *ged_write_behind(FILE *fp) { return fp; }

FILE *ged_write_behind_sized(FILE *fp, size_t) { return fp; }

#endif
