/*
 * parallel.cpp: ged2flat's records converted by worker threads.
 *
 * A record's walk reads nothing that an earlier record left behind when
 * the definition is of a certain kind (parallel_safe): every handler its
 * patterns run is one of the field and record handlers or
 * selection_control without FLUSH, and each top-level pattern starts
 * with init_record for every type and reset_multi_fld_grp for every group
 * its walk touches.  Then what a record writes depends on that record
 * alone, and records can be walked by several threads at once, as long as
 * their output is put together in file order.  Three things a record may
 * read from earlier ones are dealt with so that this still holds:
 * - Paging and output control.  With a paged type or selection_control,
 *   a worker writes every record whatever its type's output control, and
 *   notes beside the chunk's output where each record lies and what each
 *   selection_control matched (deferred).  The main thread, writing the
 *   chunks in file order, applies those notes to the one page count and
 *   output control there is, and so writes exactly the records, page
 *   breaks and headings the plain loop writes (emit_chunk).  A heading's
 *   type must be one that no handler writes, so that the heading is its
 *   defaults whenever it is written.
 * - Values kept between records (heldTypes): a type that a pattern
 *   fetches from without initializing it, whose values an earlier record
 *   may have set.  The first record (the header, where such values are
 *   normally kept) is converted before the workers start; their copies
 *   of the state then hold its values.  A worker leaves to the main
 *   thread any record that writes a held type's field or keeps a value
 *   with STORE, and once the main thread has converted such a record,
 *   the records after it are its own alone (restAlone).
 * - Groups of put_multi_field: each is reset by the pattern that fills it.
 *
 * The frame is the programs' shared one (prog_work.h): a worker finds the
 * first line "0 " in its chunk that follows a line end, and from there
 * reads and walks, with a state of its own (g2f_copy_for_worker), every
 * record that starts in the chunk, writing to the chunk's streams in
 * memory.  It stops early at a record it cannot take as the plain loop
 * would: one with a report while read, the last of the file, one not
 * ended by another record, or one whose walk reports anything but a line
 * without pattern.  The main thread converts every record from there
 * until the next chunk start itself, with every report and exit of the
 * plain loop.  So every record is walked once, by the same walk, and its
 * output lands in file order.
 */
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "g2f_charset.h"
#include "g2f_driver.h"
#include "g2f_handlers.h"
#include "g2f_params.h"
#include "prog_streams.h"
#include "prog_work.h"

/* Where a deferred worker notes its records (see above): the chunk being
 * converted, its stream of notes, and each type's stream in it. */
struct deferred_output {
    GedChunk *chunk;
    int32_t notesOut;
    const int8_t *outOf;
};

namespace {

/* One note of a deferred worker: a record put_record wrote (NOTE_RECORD),
 * or what a selection_control matched (the other bits). */
enum : uint8_t {
    NOTE_RECORD = 1,
    NOTE_START_GIVEN = 2,
    NOTE_START_MATCHED = 4,
    NOTE_STOP_MATCHED = 8,
};
struct output_note {
    uint64_t from, to; /* a record: its bytes in its stream's output   */
    uint64_t headAt;   /* a paged record: where in its heading's stream
                          a page break and heading would go            */
    int8_t stream;     /* a record: its stream                         */
    int8_t headStream; /* a paged record: its heading's stream, or -1  */
    uint8_t type;
    uint8_t what;
};

/* What the workers share, set up by the main thread and then only read,
 * but for the copies of the state: each worker takes its own
 * (begin_worker). */
struct parallel_setup {
    NODE *grammar;
    int fd;
    int32_t outCount;        /* the chunks' streams: the distinct output
                                streams, then with --utf8 the
                                replacement count's, then when deferred
                                the notes'                              */
    int32_t replacementsOut; /* the replacement count's stream, or -1   */
    int32_t notesOut;        /* the notes' stream, or -1: not deferred  */
    FILE *outs[GED_PARALLEL_OUTS]; /* none for the notes                */
    int8_t outOf[G2F_NUM_TYPES]; /* each type's stream in outs, or -1    */
    g2f_worker_copy copies[GED_PARALLEL_WORKERS_MAX];
};

/* What a worker owns besides its frame's data pool. */
struct worker_own {
    parm_cache_entry *cache;
    char *writeBuffer;
    NODE *tree;       /* the record read last, in the data pool        */
    /* With --max-record: the record buffer of the run's limit, straight
     * from the heap as the main thread's is, so that its pages are
     * touched only as far as a record reaches; none with the default
     * limit, whose buffer comes from the data pool as read_tree's does. */
    unsigned char *recordBuffer;
    GED_INPUT *input; /* over the worker's view, opened at its first read */
    bool restart;     /* a new chunk: the view was moved to its start  */
    deferred_output deferred; /* when the setup's notesOut is one       */
    g2f_worker_copy copy; /* the state, as copied in the worker's thread */
};

/* The frame's unitEnd: where the record just read ends. */
int64_t record_end(prog_worker *w)
{
    return ged_input_tell(static_cast<worker_own *>(w->own)->input);
}

void end_worker(void *context)
{
    prog_worker *w = static_cast<prog_worker *>(context);
    if (g2f.valuePool) {
        ged_set_pool(g2f.valuePool);
        ged_destroy_pool();
        g2f.valuePool = nullptr;
    }
    worker_own *own = static_cast<worker_own *>(w->own);
    if (own) {
        ged_input_close(own->input);
        free(own->cache);
        free(own->writeBuffer);
        ged_heap_free(own->recordBuffer);
        g2f_free_worker_copy(&own->copy);
        free(own);
    }
    g2f.parmCache = nullptr;
    g2f.writeBuffer = nullptr;
    prog_worker_end(w);
}

/* The worker's frame and state.  The state is the copy the main thread
 * made for it, copied once more in this thread, so that the field
 * values every record writes lie in memory this thread allocated: the
 * main thread's copies lie side by side, and workers writing into one
 * cache line slow each other down several times. */
void *begin_worker(void *shared, int32_t number)
{
    parallel_setup *setup = static_cast<parallel_setup *>(shared);
    prog_worker *w = prog_worker_begin(setup, G2F_DATA_POOL);
    if (!w)
        return nullptr;
    g2f = setup->copies[number].state;
    worker_own *own = static_cast<worker_own *>(calloc(1, sizeof(worker_own)));
    if (own && !g2f_copy_for_worker(&own->copy)) {
        free(own);
        own = nullptr;
    }
    w->own = own;
    if (own) {
        g2f = own->copy.state;
        g2f_free_worker_copy(&setup->copies[number]);
        own->cache = static_cast<parm_cache_entry *>(
            calloc(PARM_CACHE_SLOTS, sizeof(parm_cache_entry)));
        own->writeBuffer = static_cast<char *>(malloc(G2F_RECORD_BUF));
        if (maxRecordBytes != GED_RECORD_LIMIT)
            own->recordBuffer = static_cast<unsigned char *>(ged_heap_alloc(maxRecordBytes));
    }
    g2f.valuePool = ged_create_pool(G2F_VALUE_POOL, sizeof(NODE));
    if (!own || !own->cache || !own->writeBuffer || !g2f.valuePool ||
        (maxRecordBytes != GED_RECORD_LIMIT && !own->recordBuffer)) {
        end_worker(w);
        return nullptr;
    }
    g2f.parmCache = own->cache;
    g2f.writeBuffer = own->writeBuffer;
    w->unitEnd = record_end;
    return w;
}

/* The next record of the chunk's view, read as the plain loop would take
 * it: with the run's record limit, without a report, and followed by
 * another record.  The view is read through a reader input of the
 * worker's, as the plain loop reads its own; at a chunk's first record
 * the frame has moved the view to the chunk's start. */
bool read_record_of_chunk(prog_worker *w, FILE *view)
{
    worker_own *own = static_cast<worker_own *>(w->own);
    if (!own->input)
        own->input = ged_input_open(view, maxRecordBytes);
    else if (own->restart)
        ged_input_restart(own->input);
    own->restart = false;
    ged_set_pool(w->dataPool);
    ged_reset_pool();
    unsigned char *buffer = own->recordBuffer;
    if (!buffer)
        buffer = static_cast<unsigned char *>(ged_alloc_pool(GED_RECORD_LIMIT));
    int16_t status = 0;
    own->tree = nullptr;
    if (buffer && own->input) {
        ged_error_capture(true);
        own->tree = ged_input_read_tree(own->input, buffer, maxRecordBytes, &status);
        if (ged_error_capture(false))
            own->tree = nullptr;
    }
    return own->tree && status == 2 && !ged_input_failed(own->input);
}

/* Walks the record just read; with --utf8 its characters written as
 * U+FFFD go to the chunk's last stream, one byte each. */
bool walk_record_of_chunk(prog_worker *w, GedChunk *chunk)
{
    const parallel_setup *setup = static_cast<const parallel_setup *>(w->setup);
    const uint64_t before = thread_replacements();
    const bool walked =
        ged_traverse(static_cast<worker_own *>(w->own)->tree, setup->grammar) < 200;
    if (utf8Output)
        count_unit_replacements(chunk->outs[setup->replacementsOut], before);
    return walked;
}

/* Walks the records that start in the chunk, as far as the worker may. */
void convert_chunk(void *context, GedChunk *chunk)
{
    prog_worker *w = static_cast<prog_worker *>(context);
    const parallel_setup *setup = static_cast<const parallel_setup *>(w->setup);
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++)
        g2f.record[t].fileptr = setup->outOf[t] >= 0 ? chunk->outs[setup->outOf[t]] : nullptr;
    const prog_unit_steps steps = {"0 ", true, setup->outCount, read_record_of_chunk,
                                   walk_record_of_chunk};
    worker_own *own = static_cast<worker_own *>(w->own);
    own->restart = true;
    if (setup->notesOut >= 0) {
        own->deferred.chunk = chunk;
        own->deferred.notesOut = setup->notesOut;
        own->deferred.outOf = setup->outOf;
        g2f.deferred = &own->deferred;
    }
    prog_convert_chunk(w, chunk, &steps);
    g2f.deferred = nullptr;
    ged_set_pool(w->dataPool);
    ged_reset_pool();
}

/* The handlers a parallel walk may run, and what each must leave alone.
 * The calls are looked at twice: the first time finds the held types,
 * which the second takes as known. */
struct safety_check {
    bool safe;
    int32_t pattern;     /* the pattern whose calls are being looked at */
    bool inPrefix;       /* still in its leading init/reset calls       */
    uint32_t types;      /* types its prefix initializes (bit per type) */
    uint32_t groups;     /* groups its prefix resets (bit per group)    */
    uint32_t held;       /* types fetched from without being initialized */
    uint32_t written;    /* types some call writes a field of           */
    uint32_t recorded;   /* types some put_record writes                */
    bool stores;         /* some put_field keeps its value with STORE   */
    bool selects;        /* some selection_control                      */
};

void check_call(void *context, const GedFrozenCall *call)
{
    safety_check *check = static_cast<safety_check *>(context);
    if (call->pattern != check->pattern) {
        check->pattern = call->pattern;
        check->inPrefix = true;
        check->types = 0;
        check->groups = 0;
    }
    const GED_HANDLER h = call->handler;
    const bool prefix = check->inPrefix && call->depth == 1 && call->before &&
                        (h == init_record || h == reset_multi_fld_grp);
    if (!prefix)
        check->inPrefix = false;
    const unsigned char *line = call->parms;
    int16_t type = 0;
    bool leaves = false; /* a worker leaves the record to the main thread */
    bool writes = true;  /* the call writes a field of type               */
    if (h == reset_multi_fld_grp) {
        int16_t g = group_index(pattern_parms(&resetGroupLayout, line)->number[0]);
        if (prefix && g >= 0)
            check->groups |= 1u << g;
        return;
    } else if (h == selection_control) {
        if (given(pattern_parms(&selectionLayout, line)->p[2]))
            check->safe = false; /* FLUSH ends the run after its record */
        check->selects = true;
        return;
    } else if (h == init_record) {
        type = pattern_parms(&initRecordLayout, line)->type[0];
        if (prefix)
            check->types |= 1u << type;
    } else if (h == put_field) {
        const parsed_parms *parsed = pattern_parms(&putFieldLayout, line);
        if (given(parsed->p[4]) && !(check->types & (1u << parsed->type[3])))
            check->held |= 1u << parsed->type[3];
        leaves = given(parsed->p[5]);
        check->stores = check->stores || leaves;
        type = parsed->type[0];
    } else if (h == put_xref) {
        type = pattern_parms(&putXrefLayout, line)->type[0];
    } else if (h == put_multi_field) {
        const parsed_parms *parsed = pattern_parms(&multiFieldLayout, line);
        type = parsed->type[0];
        int16_t g = group_index(parsed->number[1]);
        if (g >= 0 && !(check->groups & (1u << g)))
            check->safe = false;
    } else if (h == order_field) {
        type = pattern_parms(&orderFieldLayout, line)->type[0];
    } else if (h == put_record) {
        const parsed_parms *parsed = pattern_parms(&putRecordLayout, line);
        type = parsed->type[0];
        writes = given(parsed->p[1]); /* XREF */
        check->recorded |= 1u << type;
    } else {
        check->safe = false; /* any other handler, or none (303) */
        return;
    }
    if (writes) {
        check->written |= 1u << type;
        leaves = leaves || (check->held & (1u << type));
    }
    if (!(check->types & (1u << type)) && !leaves)
        check->safe = false;
}

/* What a definition lets workers do. */
struct parallel_plan {
    bool safe;
    bool deferred;  /* paged types or selection_control: notes kept      */
    bool firstAlone; /* values kept between records: the first record is
                        converted before the workers start               */
    uint32_t held;
    uint32_t recorded; /* types whose streams records are written to: of
                          a put_record, and their headings              */
};

/* Whether the records of this definition can be walked in parallel (see
 * above), and how. */
parallel_plan parallel_safe(void)
{
    parallel_plan plan = {};
    if (!g2f.textsFixed || stop_all == 'y')
        return plan;
    safety_check check = {true, -1, false, 0, 0, 0, 0, 0, false, false};
    if (ged_frozen_calls(check_call, &check) == 0)
        return plan;
    check.pattern = -1;
    check.written = 0;
    ged_frozen_calls(check_call, &check);
    bool paged = false;
    plan.recorded = check.recorded;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++) {
        const REC_STRUCT &r = g2f.record[t];
        if (r.rec_type_code == -1 || r.lines_page == 0 || !(check.recorded >> t & 1u))
            continue;
        paged = true;
        plan.recorded |= 1u << r.hdng_rec_type_code;
        if (check.written & (1u << r.hdng_rec_type_code))
            check.safe = false; /* the heading would vary */
    }
    plan.safe = check.safe;
    plan.deferred = paged || check.selects;
    plan.firstAlone = check.stores || check.held != 0;
    plan.held = check.held;
    return plan;
}

/* Whether every output stream of setup is a regular file of its own,
 * written behind, and none is the input: where a write fails, what the
 * other files hold then follows the order of writes only as far as it
 * does with the threads that write behind; and a file written twice, or
 * read while written, takes its bytes from that order too. */
bool outputs_apart(const parallel_setup *setup, FILE *fo)
{
    struct stat input;
    if (fstat(fileno(fo), &input) != 0)
        return false;
    const prog_stream *out[G2F_NUM_TYPES] = {};
    for (int32_t i = 0; i < setup->outCount; i++) {
        const prog_stream *s = prog_find_stream(setup->outs[i]);
        if (s && s->behind)
            out[i] = s;
        if (!out[i] || (out[i]->dev == input.st_dev && out[i]->ino == input.st_ino))
            return false;
        for (int32_t j = 0; j < i; j++)
            if (out[j]->dev == out[i]->dev && out[j]->ino == out[i]->ino)
                return false;
    }
    return true;
}

/* Fills setup for a parallel conversion of fo; false when the definition
 * or memory does not allow one. */
bool prepare_parallel(parallel_setup *setup, FILE *fo, NODE *grammar, const parallel_plan &plan)
{
    setup->grammar = grammar;
    setup->replacementsOut = -1;
    setup->notesOut = -1;
    setup->fd = fileno(fo);
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++) {
        const REC_STRUCT &r = g2f.record[t];
        setup->outOf[t] = -1;
        if (!r.fileptr || !(plan.recorded >> t & 1u))
            continue; /* no record is written to it */
        int32_t i = 0;
        while (i < setup->outCount && setup->outs[i] != r.fileptr)
            i++;
        if (i == setup->outCount)
            setup->outs[setup->outCount++] = r.fileptr;
        setup->outOf[t] = static_cast<int8_t>(i);
    }
    if (!outputs_apart(setup, fo))
        return false;
    if (utf8Output) {
        FILE *sink = replacement_sink();
        if (!sink || setup->outCount >= GED_PARALLEL_OUTS)
            return false;
        setup->replacementsOut = setup->outCount;
        setup->outs[setup->outCount++] = sink;
    }
    if (plan.deferred) {
        if (setup->outCount >= GED_PARALLEL_OUTS)
            return false;
        setup->notesOut = setup->outCount;
        setup->outs[setup->outCount++] = nullptr;
    }
    /* A held value from the value pool would be released by the next
     * put_record of the plain loop, but not in the workers' copies. */
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++)
        for (FLD_STRUCT *f = g2f.record[t].field_list; f && (plan.held >> t & 1u); f = f->next)
            if (f->own_buf && f->value == f->own_buf && f->own_gen == g2f.valueGeneration)
                return false;
    g2f.heldTypes = plan.held;
    for (g2f_worker_copy &copy : setup->copies)
        if (!g2f_copy_for_worker(&copy))
            return false;
    return true;
}

void free_setup(parallel_setup *setup)
{
    for (g2f_worker_copy &copy : setup->copies)
        g2f_free_worker_copy(&copy);
    free(setup);
}

/* The main thread's own record loop in a parallel conversion. */
struct plain_records {
    GED_INPUT *input;
    NODE *grammar;
    POOL *dataPool;
    int16_t status;
    prog_plain_records *plain;
};

bool convert_plain_record(void *context)
{
    plain_records *r = static_cast<plain_records *>(context);
    const bool more = convert_next_record(r->input, r->grammar, r->dataPool, &r->status, 0) &&
                      r->status != 3;
    r->plain->restAlone = heldChanged;
    return more;
}

/* Writes the chunk's bytes of stream i from at[i] up to to. */
void write_until(const parallel_setup *setup, const GedChunkDone *done, size_t *at, int32_t i,
                 size_t to)
{
    if (to > done->outLen[i])
        to = done->outLen[i];
    if (to > at[i]) {
        fwrite(done->out[i] + at[i], 1, to - at[i], setup->outs[i]);
        at[i] = to;
    }
}

/* The deferred workers' chunk, written as the plain loop would have
 * written its records (see above): the notes, in the order the records
 * met them, turn the output control of the main thread's state and
 * count its pages, and each record's bytes are written or passed over
 * by its type's output control at that point. */
void emit_chunk(void *context, const GedChunkDone *done)
{
    const parallel_setup *setup = static_cast<const parallel_setup *>(context);
    size_t at[GED_PARALLEL_OUTS] = {};
    const char *notes = done->out[setup->notesOut];
    const size_t count = done->outLen[setup->notesOut] / sizeof(output_note);
    for (size_t n = 0; n < count; n++) {
        output_note note;
        memcpy(&note, notes + n * sizeof note, sizeof note);
        if (!(note.what & NOTE_RECORD)) {
            apply_selection(note.type, note.what & NOTE_START_GIVEN,
                            note.what & NOTE_START_MATCHED, false,
                            note.what & NOTE_STOP_MATCHED);
            continue;
        }
        const REC_STRUCT *rec = &g2f.record[note.type];
        const bool on = rec->output_control == 'i' || rec->output_control == 'p';
        if (on && rec->lines_page != 0) {
            if (note.headStream >= 0)
                write_until(setup, done, at, note.headStream, note.headAt);
            count_page_line(note.type);
        }
        write_until(setup, done, at, note.stream, note.from);
        if (on)
            write_until(setup, done, at, note.stream, note.to);
        else if (note.to > at[note.stream])
            at[note.stream] = note.to;
    }
    for (int32_t i = 0; i < setup->outCount; i++) {
        if (i == setup->notesOut || done->outLen[i] == 0)
            continue;
        write_until(setup, done, at, i, done->outLen[i]);
        if (ferror(setup->outs[i]))
            ged_error(G2F_WRITE_ERROR, nullptr);
    }
}

} // namespace

bool leaves_held_write(void)
{
    if (prog_worker_takes_report())
        return true;
    heldChanged = true;
    return false;
}

void defer_record(int16_t k)
{
    deferred_output *d = g2f.deferred;
    REC_STRUCT *rec = &g2f.record[k];
    output_note note = {};
    note.type = static_cast<uint8_t>(k);
    note.what = NOTE_RECORD;
    note.stream = d->outOf[k];
    note.headStream = -1;
    const REC_STRUCT *head = &g2f.record[rec->hdng_rec_type_code];
    if (rec->lines_page != 0 && head->rec_type_code != -1 && head->fileptr) {
        note.headStream = d->outOf[rec->hdng_rec_type_code];
        note.headAt = ged_chunk_written(d->chunk, note.headStream);
    }
    note.from = ged_chunk_written(d->chunk, note.stream);
    write_type_record(rec);
    note.to = ged_chunk_written(d->chunk, note.stream);
    fwrite(&note, sizeof note, 1, d->chunk->outs[d->notesOut]);
}

void defer_selection(int16_t type, bool startGiven, bool startMatch, bool stopMatch)
{
    deferred_output *d = g2f.deferred;
    output_note note = {};
    note.type = static_cast<uint8_t>(type);
    note.what = static_cast<uint8_t>((startGiven ? NOTE_START_GIVEN : 0) |
                                     (startMatch ? NOTE_START_MATCHED : 0) |
                                     (stopMatch ? NOTE_STOP_MATCHED : 0));
    fwrite(&note, sizeof note, 1, d->chunk->outs[d->notesOut]);
}

bool convert_in_parallel(GED_INPUT *input, NODE *grammar, POOL *dataPool)
{
    FILE *fo = ged_input_stream(input);
    int64_t base = ged_input_tell(input);
    if (base < 0 || !ged_threads_allowed() || !prog_input_splits(fileno(fo), base))
        return false;
    const parallel_plan plan = parallel_safe();
    if (!plan.safe)
        return false;
    if (plan.firstAlone) {
        /* The record loop's first step, on this thread (see above); when
         * the loop ends with it, so does the conversion. */
        int16_t status = 2;
        if (!convert_next_record(input, grammar, dataPool, &status, 0) || status == 3)
            return true;
        base = ged_input_tell(input);
        if (base < 0 || !prog_input_splits(fileno(fo), base))
            return false;
    }
    parallel_setup *setup = static_cast<parallel_setup *>(calloc(1, sizeof(parallel_setup)));
    if (!setup)
        return false;
    const GedParallelWork work = {setup, begin_worker, convert_chunk, end_worker};
    plain_records records = {input, grammar, dataPool, 2, nullptr};
    prog_plain_records plain = {input, base, G2F_SEEK_ERROR, convert_plain_record, &records,
                                false, nullptr, nullptr};
    records.plain = &plain;
    if (plan.deferred) {
        plain.emit = emit_chunk;
        plain.emitContext = setup;
    }
    heldChanged = false;
    const bool ran = prepare_parallel(setup, fo, grammar, plan) &&
                     prog_parallel_convert_records(setup->fd, base, &work, setup->outs,
                                                   setup->outCount, &plain);
    g2f.heldTypes = 0;
    free_setup(setup);
    return ran;
}
