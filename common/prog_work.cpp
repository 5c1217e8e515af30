/*
 * prog_work.cpp: the worker frame, the per-chunk loop of the workers and
 * the main thread's loop of a parallel conversion.
 */
#include "prog_work.h"

#include <cstdlib>

#include <sys/stat.h>

namespace {

/* Set in a worker thread: a report only marks the unit being converted. */
thread_local bool inWorker;
thread_local bool unitFailed;

/* ged_parallel_run's step: the unit at at (-1: where the input stands)
 * as the plain loop converts it. */
bool next_plain_unit(void *context, int64_t at, int64_t *next)
{
    prog_plain_units *u = static_cast<prog_plain_units *>(context);
    if (at >= 0 && at != u->at && fseeko(u->in, at, SEEK_SET) != 0)
        ged_error(u->seekError, nullptr);
    if (!u->convert(u->context))
        return false;
    *next = u->at = ftello(u->in);
    return true;
}

/* next_plain_unit for an input read through a reader input. */
bool next_plain_record(void *context, int64_t at, int64_t *next)
{
    prog_plain_records *u = static_cast<prog_plain_records *>(context);
    if (at >= 0 && at != u->at && !ged_input_seek(u->in, at))
        ged_error(u->seekError, nullptr);
    if (!u->convert(u->context))
        return false;
    *next = u->at = ged_input_tell(u->in);
    if (u->restAlone)
        *next = -1;
    return true;
}

/* The chunks' output as the program writes it. */
void emit_records(void *context, const GedChunkDone *done)
{
    prog_plain_records *u = static_cast<prog_plain_records *>(context);
    u->emit(u->emitContext, done);
}

} // namespace

bool prog_worker_takes_report(void)
{
    if (!inWorker)
        return false;
    unitFailed = true;
    return true;
}

prog_worker *prog_worker_begin(const void *setup, uint16_t dataPoolSize)
{
    inWorker = true;
    prog_worker *w = static_cast<prog_worker *>(calloc(1, sizeof(prog_worker)));
    if (!w)
        return nullptr;
    w->setup = setup;
    w->dataPool = ged_create_pool(dataPoolSize, sizeof(NODE));
    if (!w->dataPool) {
        free(w);
        return nullptr;
    }
    return w;
}

void prog_worker_end(prog_worker *w)
{
    if (!w)
        return;
    if (w->dataPool) {
        ged_set_pool(w->dataPool);
        ged_destroy_pool();
    }
    free(w);
}

void prog_convert_chunk(prog_worker *w, GedChunk *chunk, const prog_unit_steps *steps)
{
    chunk->start = ged_chunk_line_start(chunk, steps->lead, steps->crEnds);
    chunk->end = chunk->start;
    /* The view may stand at the start already (ged_chunk_line_start with
     * no lead): it is then left as it is, its buffer kept. */
    if (chunk->start < 0 ||
        (ftello(chunk->view) != chunk->start && fseeko(chunk->view, chunk->start, SEEK_SET) != 0)) {
        chunk->start = -1;
        return;
    }
    clearerr(chunk->view);
    size_t marks[GED_PARALLEL_OUTS];
    int64_t pos = chunk->start;
    while (pos < chunk->to) {
        const bool read = steps->read(w, chunk->view);
        const int64_t after = w->unitEnd ? w->unitEnd(w) : ftello(chunk->view);
        if (!read || after <= pos) {
            chunk->stopped = true;
            break;
        }
        ged_chunk_mark(chunk, steps->outCount, marks);
        unitFailed = false;
        if (!steps->convert(w, chunk) || unitFailed || !ged_chunk_kept(chunk, steps->outCount)) {
            ged_chunk_undo(chunk, steps->outCount, marks);
            chunk->stopped = true;
            break;
        }
        pos = after;
        chunk->end = pos;
    }
}

bool prog_parallel_convert(int fd, int64_t base, int64_t chunkBytes, int32_t maxWorkers,
                           const GedParallelWork *work, FILE **outs, int32_t outCount,
                           prog_plain_units *plain)
{
    GED_PARALLEL *run =
        ged_parallel_start_at_most(fd, base, chunkBytes, outCount, work, maxWorkers);
    if (!run)
        return false;
    plain->at = base;
    ged_parallel_run(run, base, outs, outCount, next_plain_unit, plain);
    return true;
}

bool prog_parallel_convert_records(int fd, int64_t base, const GedParallelWork *work,
                                   FILE **outs, int32_t outCount, prog_plain_records *plain)
{
    GED_PARALLEL *run = ged_parallel_start(fd, base, CHUNK_BYTES, outCount, work);
    if (!run)
        return false;
    plain->at = base;
    plain->restAlone = false;
    ged_parallel_run_emit(run, base, outs, outCount, next_plain_record,
                          plain->emit ? emit_records : nullptr, plain);
    return true;
}

bool prog_size_splits(int64_t size, int64_t base)
{
    return base >= 0 && size > base && size - base > THREADS_FROM_BYTES;
}

bool prog_input_splits(int fd, int64_t base)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           prog_size_splits(static_cast<int64_t>(st.st_size), base);
}
