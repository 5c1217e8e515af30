/*
 * prog_work.h: the frame both programs put around the library's parallel
 * conversion (gedpar, in gedcom.h).
 *
 * The input file is cut into chunks of CHUNK_BYTES.  A worker thread
 * begins with prog_worker_begin, which marks the thread so that a report
 * made there (my_ged_error) only marks the unit being converted as
 * failed, and gives the worker its own data pool.  For each chunk,
 * prog_convert_chunk finds the chunk's first unit and converts units one
 * after another for as long as the worker may take them: a unit that
 * cannot be read as the plain loop reads it, or whose conversion fails
 * or reports anything, or whose output passes what the chunk may hold in
 * memory, has its output taken back and is left, with
 * everything after it, to the main thread.  The main thread converts
 * such units itself, one at a time, with the program's own plain step
 * (prog_plain_units), so that every report and exit happens there and in
 * file order.
 */
#ifndef PROG_WORK_H
#define PROG_WORK_H

#include <cstdint>
#include <cstdio>

#include "gedcom.h"

/* Bytes of input each chunk covers, at most (gedpar cuts smaller chunks
 * while units write more than a chunk may hold).  The output of the
 * chunks done ahead of the main thread is most of what the workers hold
 * in memory, so a chunk is kept small enough for that to stay well under
 * a few MiB, and large enough that handing it over costs little beside
 * converting it. */
constexpr int64_t CHUNK_BYTES = 65536;

/* A worker's frame; the program hangs what else the worker owns on own. */
struct prog_worker {
    const void *setup; /* shared by all workers, only read            */
    POOL *dataPool;    /* the worker's data pool, not made current     */
    void *own;
    /* Where the unit just read ends, for a program that reads the view
     * through a buffer of its own (a reader input) or knows it without
     * asking the view; none: the view's position. */
    int64_t (*unitEnd)(prog_worker *w);
};

/* Marks the calling thread as a worker and makes its frame, with a data
 * pool of dataPoolSize bytes; none when memory runs out. */
prog_worker *prog_worker_begin(const void *setup, uint16_t dataPoolSize);
/* Destroys the worker's data pool and frees the frame; own is the
 * program's to free first. */
void prog_worker_end(prog_worker *w);

/* For my_ged_error: whether the calling thread is a worker, which then
 * marks its current unit as failed. */
bool prog_worker_takes_report(void);

/* How a program's units are found and converted in a chunk. */
struct prog_unit_steps {
    const char *lead;  /* every unit's first line begins so             */
    bool crEnds;       /* a carriage return ends a line too             */
    int32_t outCount;  /* output streams of a chunk                     */
    /* Reads the unit at view's position; false when it is not one the
     * plain loop would read as it stands (the worker stops there). */
    bool (*read)(prog_worker *w, FILE *view);
    /* Converts the unit just read to the chunk's streams; false when it
     * is left to the main thread. */
    bool (*convert)(prog_worker *w, GedChunk *chunk);
};

/* The work function's loop over the units that begin in chunk (see
 * above): sets chunk's start, end and stopped. */
void prog_convert_chunk(prog_worker *w, GedChunk *chunk, const prog_unit_steps *steps);

/* The main thread's own loop of a parallel conversion. */
struct prog_plain_units {
    FILE *in;          /* the input, as the program reads it            */
    int64_t at;        /* where in stands                               */
    int16_t seekError; /* reported when in cannot be moved               */
    /* Converts the unit where in stands, as the plain loop does; false
     * when the input ends with it. */
    bool (*convert)(void *context);
    void *context;
};

/* Converts the units of the regular file fd from base on, the same
 * units with the same output and reports as the plain loop gives, with
 * at most maxWorkers workers doing what work may do on chunks of
 * chunkBytes and the main thread the rest (ged_parallel_run with plain's
 * steps); every chunk's output goes to outs.  false, and nothing read,
 * when no worker can be had. */
bool prog_parallel_convert(int fd, int64_t base, int64_t chunkBytes, int32_t maxWorkers,
                           const GedParallelWork *work, FILE **outs, int32_t outCount,
                           prog_plain_units *plain);

/* The main thread's own loop when the input is read through a reader
 * input (GED_INPUT) instead of the stream itself: records are found by
 * the input's positions. */
struct prog_plain_records {
    GED_INPUT *in;     /* the input, as the program reads it            */
    int64_t at;        /* where in stands                               */
    int16_t seekError; /* reported when in cannot be moved               */
    /* Converts the record where in stands, as the plain loop does; false
     * when the input ends with it.  It sets restAlone when what that
     * record did changes what later records read, so that the workers'
     * output from there on is not what the plain loop would write: the
     * rest of the input is then converted by convert alone. */
    bool (*convert)(void *context);
    void *context;
    bool restAlone;
    /* none: each chunk's output is written to the streams as it stands;
     * else emit writes it (ged_parallel_run_emit), with emitContext. */
    void (*emit)(void *emitContext, const GedChunkDone *done);
    void *emitContext;
};

/* prog_parallel_convert with the main thread reading through plain.in. */
bool prog_parallel_convert_records(int fd, int64_t base, const GedParallelWork *work,
                                   FILE **outs, int32_t outCount, prog_plain_records *plain);

/* Bytes an input must exceed, from where its conversion starts, for any
 * background thread (workers, the reader ahead, the writers behind) to be
 * started: 256 KiB, four chunks.  A smaller input is converted on the
 * main thread alone, exactly as with GEDCOM_THREADS=0, in less time than
 * the threads take to start. */
constexpr int64_t THREADS_FROM_BYTES = 4 * CHUNK_BYTES;

/* Whether the input fd, converted from base on, is worth threads: a
 * regular file with more than THREADS_FROM_BYTES past base. */
bool prog_input_splits(int fd, int64_t base);
/* The same for an input of size bytes converted from base on. */
bool prog_size_splits(int64_t size, int64_t base);

#endif /* PROG_WORK_H */
