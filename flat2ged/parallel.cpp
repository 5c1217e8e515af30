/*
 * parallel.cpp: the rest of a type's input file converted by worker
 * threads.
 *
 * Once a type's walk is recorded (replay.cpp) and every call of it is a
 * field_to_ged, a line's output depends on that line alone: its fields
 * are all cut from it, the copy is made afresh and the same calls fill
 * it.  The rest of the file can then be converted by worker threads
 * (gedpar), each with its own copy of the line state (f2g_worker_state),
 * on chunks of the file: a worker starts at the first line of its chunk
 * (the first byte after a line feed) and converts every line that starts
 * in the chunk, into the chunk's memory.  It stops early at a line it
 * cannot take as the plain loop would: the last, a short one, or one
 * whose conversion reports anything; and at a line whose output no longer
 * fits the chunk's memory.
 *
 * The main thread takes the chunks in order: one that starts exactly
 * where the lines done so far end has its output written; anywhere else
 * the main thread converts lines itself, as the plain loop does (so every
 * message comes in order), until it meets the start of a chunk again.
 */
#include <cstdlib>
#include <cstring>

#include "flat2ged.h"

namespace {

constexpr int64_t CHUNK_BYTES = 131072;

/* What the workers share, set up by the main thread and then only read:
 * the type, its template and a copy of the line state for each worker. */
struct line_setup {
    int16_t type;
    NODE *subData;
    F2G_STATE *states[GED_PARALLEL_WORKERS_MAX];
};

struct line_worker {
    const line_setup *setup;
    char *line;
    POOL *pool;
};

void free_line_setup(line_setup *setup)
{
    for (F2G_STATE *state : setup->states)
        f2g_free_state(state);
    free(setup);
}

/* The worker frame: its own pool and line buffer, its copy of the line
 * state made its thread's; undone at its end. */
void end_line_worker(void *context)
{
    line_worker *w = static_cast<line_worker *>(context);
    if (w->pool) {
        ged_set_pool(w->pool);
        ged_destroy_pool();
    }
    f2g->dataPool = nullptr;
    f2g->recBuf = nullptr;
    free(w->line);
    free(w);
}

void *begin_line_worker(void *shared, int32_t number)
{
    const line_setup *setup = static_cast<const line_setup *>(shared);
    f2g = setup->states[number];
    line_worker *w = static_cast<line_worker *>(calloc(1, sizeof(line_worker)));
    if (!w)
        return nullptr;
    w->setup = setup;
    w->line = static_cast<char *>(malloc(F2G_LINE_SIZE));
    w->pool = ged_create_pool(F2G_POOL_SIZE, sizeof(NODE));
    if (!w->line || !w->pool) {
        end_line_worker(w);
        return nullptr;
    }
    f2g->recBuf = w->line;
    f2g->dataPool = w->pool;
    ged_set_pool(f2g->dataPool);
    f2g->rec_type = setup->type;
    return w;
}

/* Converts the lines that start in the chunk, as far as the worker may. */
void convert_lines(void *context, GedChunk *chunk)
{
    line_worker *w = static_cast<line_worker *>(context);
    const int16_t t = w->setup->type;
    chunk->start = ged_chunk_line_start(chunk, "", false);
    chunk->end = chunk->start;
    if (chunk->start < 0 || fseeko(chunk->view, chunk->start, SEEK_SET) != 0) {
        chunk->start = -1;
        return;
    }
    clearerr(chunk->view);
    size_t mark;
    int64_t pos = chunk->start;
    while (pos < chunk->to) {
        if (!read_line(f2g->recBuf, F2G_LINE_SIZE, chunk->view) || ferror(chunk->view)) {
            chunk->stopped = true;
            break;
        }
        const size_t lineLen = strlen(f2g->recBuf);
        const int64_t after = ftello(chunk->view);
        if (lineLen < F2G_SHORT_LINE || after <= pos) {
            chunk->stopped = true;
            break;
        }
        ged_chunk_mark(chunk, 1, &mark);
        f2g->workerFailed = false;
        const bool replayed =
            convert_held_line(t, lineLen, w->setup->subData, nullptr, chunk->outs[0], true);
        if (!replayed || f2g->workerFailed || !ged_chunk_kept(chunk, 1)) {
            ged_chunk_undo(chunk, 1, &mark);
            chunk->stopped = true;
            break;
        }
        pos = after;
        chunk->end = pos;
    }
}

/* Whether the lines of type t from here on can be converted by workers:
 * the kept walk replays field_to_ged calls only, the fields are cut in
 * place and nothing is held back from the start of the file. */
bool lines_independent(REC_STRUCT *rt)
{
    /* Where a write fails, what the output holds then follows the order
     * of writes only as far as it does with the thread that writes it
     * behind; and a file read while written takes its bytes from that
     * order too. */
    struct stat input;
    if (!f2gRun.foBehind || fstat(fileno(f2gRun.fi), &input) != 0 ||
        (input.st_dev == f2gRun.foFile.st_dev && input.st_ino == f2gRun.foFile.st_ino))
        return false;
    const F2G_CUT_ORDER *cut = &f2g->cutOrder;
    return f2gRun.bomHeldLen == 0 && curPool == f2g->dataPool && f2g->plan.valid &&
           f2g->plan.funcs == numFuncsUsed && cut->valid && cut->inPlace &&
           cut->head == rt->field_list && plan_fills_only();
}

/* The main thread's own line loop in a parallel conversion. */
struct plain_lines {
    int16_t type;
    NODE *subData;
    NODE *subGram;
    FILE *fop;
    int64_t fiAt; /* where fi is */
};

/* ged_parallel_run's step: the line at at (-1: where fi is) as the plain
 * loop converts it. */
bool next_plain_line(void *context, int64_t at, int64_t *next)
{
    plain_lines *l = static_cast<plain_lines *>(context);
    if (at >= 0 && at != l->fiAt && fseeko(f2gRun.fi, at, SEEK_SET) != 0)
        ged_error(F2G_INPUT_READ_ERROR, nullptr);
    if (!convert_line(l->type, l->subData, l->subGram, l->fop))
        return false;
    *next = l->fiAt = ftello(f2gRun.fi);
    return true;
}

} // namespace

bool convert_rest_in_parallel(int16_t t, NODE *subData, NODE *subGram, FILE *fop)
{
    const int64_t base = ftello(f2gRun.fi);
    if (base < 0 || !ged_threads_allowed() || !lines_independent(&f2g->record[t]) ||
        f2g->plan.templ != subData)
        return false;
    line_setup *setup = static_cast<line_setup *>(calloc(1, sizeof(line_setup)));
    if (!setup)
        return false;
    setup->type = t;
    setup->subData = subData;
    bool copied = true;
    for (F2G_STATE *&state : setup->states)
        copied = copied && (state = f2g_worker_state(f2g)) != nullptr;
    const GedParallelWork work = {setup, begin_line_worker, convert_lines, end_line_worker};
    GED_PARALLEL *run =
        copied ? ged_parallel_start(fileno(f2gRun.fi), base, CHUNK_BYTES, 1, &work) : nullptr;
    if (!run) {
        free_line_setup(setup);
        return false;
    }

    plain_lines plain = {t, subData, subGram, fop, base};
    ged_parallel_run(run, base, &fop, 1, next_plain_line, &plain);
    free_line_setup(setup);
    return true;
}
