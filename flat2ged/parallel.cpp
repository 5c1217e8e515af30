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
 * in the chunk, into the chunk's memory, passing over short lines as the
 * plain loop does.  It stops early at a line it cannot take as the plain
 * loop would: the last, or one whose conversion reports anything; and at
 * a line whose output no longer fits the chunk's memory.
 *
 * The main thread takes the chunks in order: one that starts exactly
 * where the lines done so far end has its output written; anywhere else
 * the main thread converts lines itself, as the plain loop does (so every
 * message comes in order), until it meets the start of a chunk again.
 * The frame, the chunk loop and the main thread's loop are the programs'
 * shared ones (prog_work.h); this file gives them the steps of a line.
 */
#include <cstdlib>
#include <cstring>

#include "flat2ged.h"
#include "prog_work.h"

namespace {

/* The one thread that writes the workers' output out (the main thread,
 * with the stream's writer behind it) keeps up with about six workers
 * on ordinary lines: more only wait for free chunks, waking and sleeping,
 * and slow the others down, for more processor time and no more speed.
 * Chunks half again the programs' usual size take a third fewer
 * hand-overs; their output, under twice the input, still fits a chunk's
 * memory, and the fewer workers hold only a little more memory than the
 * usual number with the usual chunks (chunks of twice the usual size,
 * about half a MiB more). */
constexpr int32_t LINE_WORKERS_MAX = 6;
constexpr int64_t LINE_CHUNK_BYTES = CHUNK_BYTES / 2 * 3;

/* What the workers share, set up by the main thread: the type, its
 * template, only read, and a copy of the line state for each worker,
 * which that worker alone takes (begin_line_worker). */
struct line_setup {
    int16_t type;
    NODE *subData;
    F2G_STATE *states[GED_PARALLEL_WORKERS_MAX];
};

/* What a worker owns besides its frame: the line buffer, and where and
 * how long the line read last is. */
struct line_own {
    int64_t end;  /* where the line read last ends in the view, or -1 */
    size_t len;   /* its characters up to the first NUL (strlen)      */
    bool restart; /* a new chunk: end is to be asked of the view       */
    char line[F2G_LINE_SIZE];
};

/* The frame's unitEnd: where the line just read ends. */
int64_t line_end(prog_worker *w)
{
    return static_cast<line_own *>(w->own)->end;
}

void free_line_setup(line_setup *setup)
{
    for (F2G_STATE *state : setup->states)
        f2g_free_state(state);
    free(setup);
}

/* The worker's end: its line buffer (the frame's own) and the frame with
 * its data pool, after its copy of the line state lets go of them. */
void end_line_worker(void *context)
{
    prog_worker *w = static_cast<prog_worker *>(context);
    f2g->dataPool = nullptr;
    f2g->recBuf = nullptr;
    f2g_free_state(f2g);
    f2g = nullptr;
    free(w->own);
    prog_worker_end(w);
}

/* The worker frame with a line buffer of its own; the thread's line state
 * is its copy, converting the setup's type in the frame's data pool.
 *
 * The copy the main thread made is copied once more here, so that what
 * a line writes (the fields' values above all) lies in memory this
 * thread allocated: the main thread's copies of the field definitions
 * lie side by side, and workers writing into one cache line slow each
 * other down several times. */
void *begin_line_worker(void *shared, int32_t number)
{
    line_setup *setup = static_cast<line_setup *>(shared);
    f2g = f2g_worker_state(setup->states[number]);
    f2g_free_state(setup->states[number]);
    setup->states[number] = nullptr;
    if (!f2g)
        return nullptr;
    prog_worker *w = prog_worker_begin(setup, F2G_POOL_SIZE);
    if (!w) {
        f2g_free_state(f2g);
        f2g = nullptr;
        return nullptr;
    }
    line_own *own = static_cast<line_own *>(malloc(sizeof(line_own)));
    w->own = own;
    if (!own) {
        end_line_worker(w);
        return nullptr;
    }
    own->end = -1;
    own->restart = true;
    w->unitEnd = line_end;
    f2g->recBuf = own->line;
    f2g->dataPool = w->dataPool;
    ged_set_pool(f2g->dataPool);
    f2g->rec_type = setup->type;
    return w;
}

/* Whether the view failed; the view is the worker's alone, so where the
 * C library has it the unlocked form, asked once a line. */
#if defined(__GLIBC__)
inline bool view_failed(FILE *view) { return ferror_unlocked(view) != 0; }
#else
inline bool view_failed(FILE *view) { return ferror(view) != 0; }
#endif

/* The next line of the chunk's view, as the plain loop reads it, and
 * where it ends.  A read stops after a line feed, so a line that ends
 * with one holds no NUL before it and took exactly its strlen bytes of
 * the view; any other (the file's last line, one longer than the buffer,
 * one with a NUL) is placed by asking the view, as at a chunk's start. */
bool read_line_of_chunk(prog_worker *w, FILE *view)
{
    line_own *own = static_cast<line_own *>(w->own);
    if (own->restart) {
        own->end = ftello(view);
        own->restart = false;
    }
    if (!read_line(own->line, F2G_LINE_SIZE, view) || view_failed(view))
        return false;
    own->len = strlen(own->line);
    if (own->end >= 0 && own->len > 0 && own->line[own->len - 1] == '\n')
        own->end += static_cast<int64_t>(own->len);
    else
        own->end = ftello(view);
    return true;
}

/* Converts the line just read, when its walk is a replay; a short line
 * gives nothing, as the plain loop passes it over. */
bool convert_line_of_chunk(prog_worker *w, GedChunk *chunk)
{
    const line_setup *setup = static_cast<const line_setup *>(w->setup);
    const size_t lineLen = static_cast<line_own *>(w->own)->len;
    if (lineLen < F2G_SHORT_LINE)
        return true;
    return convert_held_line(setup->type, lineLen, setup->subData, nullptr, chunk->outs[0],
                             true);
}

/* Converts the lines that start in the chunk, as far as the worker may. */
void convert_lines(void *context, GedChunk *chunk)
{
    static const prog_unit_steps steps = {"", false, 1, read_line_of_chunk,
                                          convert_line_of_chunk};
    prog_worker *w = static_cast<prog_worker *>(context);
    static_cast<line_own *>(w->own)->restart = true;
    prog_convert_chunk(w, chunk, &steps);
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
};

/* The line where fi stands, as the plain loop converts it. */
bool convert_plain_line(void *context)
{
    const plain_lines *l = static_cast<const plain_lines *>(context);
    return convert_line(l->type, l->subData, l->subGram, l->fop);
}

} // namespace

bool convert_rest_in_parallel(int16_t t, NODE *subData, NODE *subGram, FILE *fop)
{
    const int64_t base = ftello(f2gRun.fi);
    if (base < 0 || !ged_threads_allowed() || !prog_input_splits(fileno(f2gRun.fi), base) ||
        !lines_independent(&f2g->record[t]) ||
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
    plain_lines lines = {t, subData, subGram, fop};
    prog_plain_units plain = {f2gRun.fi, base, F2G_INPUT_READ_ERROR, convert_plain_line, &lines};
    const bool ran = copied && prog_parallel_convert(fileno(f2gRun.fi), base, LINE_CHUNK_BYTES,
                                                     LINE_WORKERS_MAX, &work, &fop, 1, &plain);
    free_line_setup(setup);
    return ran;
}
