/*
 * driver.cpp: ged2flat's conversion: the pools, the detection of input
 * read in partial mode, the loading and freezing of the definition, the
 * record loop, the output streams written behind, and the registration
 * of the handlers.
 *
 * Pools and what they hold:
 *   grammarPool  the definition tree, for the run (local to process)
 *   dataPool     the GEDCOM record being walked, reset after each record
 *   structPool   field structures, default texts, STORE values, and the
 *                record buffer when --max-record is given; for the run
 *   valuePool    field values of the records being assembled, reset by
 *                every put_record (one per thread, in g2f_thread_state)
 */
#include "g2f_driver.h"

#include <cstring>

#include <sys/stat.h>

#include "g2f_charset.h"
#include "prog_work.h"
#include "g2f_handlers.h"
#include "g2f_params.h"
#include "g2f_values.h"
#include "prog_error.h"
#include "prog_streams.h"
#include "prog_where.h"

namespace {

constexpr int16_t UDE_END_LEVEL = 2;
const unsigned char UDE_END_TAG[] = "UDER";

/* The GEDCOM input's size when the run began (-1: not a regular file).
 * Reading that ends before it means the file was cut or replaced while
 * it was read: the record read last may be a piece of one. */
int64_t inputKnownSize = -1;
/* The GEDCOM file's own stream, whatever reads it (the records of a UTF-16
 * file come through a converting stream over it). */
FILE *rawInput;

/* Whether fo, at the end of its input, ended short of inputKnownSize. */
bool input_was_cut(FILE *fo)
{
    if (inputKnownSize < 0 || !feof(fo))
        return false;
    const int64_t at = ftello(fo);
    return at >= 0 && at < inputKnownSize;
}

/* Stands in for call_grammar_functions on "-"/"+" lines and definition
 * lines: the engine's dispatcher takes a walk's arguments, not a
 * handler's, so calling it through a handler entry would read the
 * parameter text as a node.  Nothing to run there. */
int16_t call_grammar_functions_entry(NODE *, unsigned char *)
{
    return 99;
}

void destroy_pool(POOL *pool)
{
    if (!pool)
        return;
    ged_set_pool(pool);
    ged_destroy_pool();
}

/* The pools of a run, gone at its end: the definition's, the structures'
 * and the values'; no pool is current afterwards. */
void release_run_pools(POOL *grammarPool)
{
    destroy_pool(grammarPool);
    destroy_pool(structPool);
    destroy_pool(g2f.valuePool);
    ged_set_pool(nullptr);
    structPool = nullptr;
    g2f.valuePool = nullptr;
}

/* The next GEDCOM record of the input, read as read_tree reads it: into
 * a 5000-byte buffer from dataPool, or into the one --max-record buffer. */
NODE *read_stored_record(GED_INPUT *input, int16_t *status, int16_t partial)
{
    unsigned char *buffer = recordBuffer;
    if (maxRecordBytes == GED_RECORD_LIMIT) {
        /* As read_tree: the buffer from the current pool, 304 without it. */
        buffer = static_cast<unsigned char *>(ged_alloc_pool(GED_RECORD_LIMIT));
        if (!buffer) {
            *status = 1;
            ged_error(304, nullptr);
            return nullptr;
        }
    }
    NODE *tree = nullptr;
    if (buffer)
        tree = partial > 0
                   ? ged_input_read_partial_tree(input, buffer, maxRecordBytes, status,
                                                 UDE_END_LEVEL, UDE_END_TAG)
                   : ged_input_read_ahead_tree(readAhead, input, buffer, maxRecordBytes, status);
    if (!tree || *status == 1) {
        ged_error(304, nullptr);
        return nullptr;
    }
    return tree;
}

/* read_stored_record, and a record at the end of an input that ended
 * short of its known size reported (107) before it is walked. */
NODE *read_record(GED_INPUT *input, int16_t *status, int16_t partial)
{
    NODE *tree = read_stored_record(input, status, partial);
    if (*status != 2 && input_was_cut(rawInput))
        ged_error(G2F_INPUT_CUT, nullptr);
    return tree;
}

/* Output streams are only ever written (never read back or moved on), so
 * those on regular files can be written from a background thread once
 * the definition has opened them all; a write error shows on the stream
 * and is reported as 109 all the same, at the latest when the file is
 * closed.  Not a file that another stream writes too, or that is the
 * input: what such a file holds depends on when each stream's bytes
 * land, which the thread would change. */
void write_outputs_behind(FILE *input)
{
    struct stat in;
    const bool inputKnown = fstat(fileno(input), &in) == 0;
    const int16_t count = prog_stream_count();
    for (int16_t k = 0; k < count; k++) {
        prog_stream &s = *prog_stream_at(k);
        if (!s.output || !s.regular || (inputKnown && s.dev == in.st_dev && s.ino == in.st_ino))
            continue;
        bool shared = false;
        for (int16_t j = 0; j < count; j++) {
            const prog_stream &o = *prog_stream_at(j);
            shared = shared || (j != k && o.output && o.regular && o.dev == s.dev && o.ino == s.ino);
        }
        if (shared || fflush(s.fp) != 0)
            continue;
        FILE *before = s.fp;
        FILE *behind = prog_write_behind(&s);
        if (behind == before)
            continue;
        for (REC_STRUCT &r : g2f.record)
            if (r.fileptr == before)
                r.fileptr = behind;
        for (int16_t i = 0; i < numOutputFiles; i++)
            if (outputFiles[i].fp == before)
                outputFiles[i].fp = behind;
    }
}

} // namespace

void close_ged2flat_streams(void)
{
    prog_close_streams(G2F_WRITE_ERROR);
    numOutputFiles = 0;
    if (!prog_close_stream(stdout)) {
        prog_note_failed_stream(nullptr);
        ged_error(G2F_WRITE_ERROR, nullptr);
    }
}

int16_t initialize_gedcom_to_flatfile(void)
{
    for (int16_t i = 0; i < G2F_NUM_TYPES; i++) {
        g2f.record[i].rec_type_code = -1;
        g2f.record[i].output_control = 'i';
        rec_line_count[i] = G2F_PAGE_LINES_START;
    }
    structPool = ged_create_pool(G2F_STRUCT_POOL, sizeof(NODE));
    g2f.valuePool = ged_create_pool(G2F_VALUE_POOL, sizeof(NODE));
    forget_value_blocks();
    return structPool && g2f.valuePool ? 1 : 0;
}

int16_t check_for_ude(GED_INPUT *input)
{
    int16_t result = 0;
    POOL *saved = ged_get_pool();
    char *scan = static_cast<char *>(alloc_in(structPool, G2F_UDE_SCAN + 1));
    if (scan) {
        /* The first bytes are looked at where the input holds them: the
         * records are then read from the first byte, on a pipe too. */
        const unsigned char *bytes = nullptr;
        bool failed = false;
        const size_t held = ged_input_peek(input, G2F_UDE_SCAN, &bytes, &failed);
        size_t n = 0;
        while (n < held && bytes[n] != 0 && bytes[n] != 0xFF) {
            scan[n] = static_cast<char>(bytes[n]);
            n++;
        }
        scan[n] = '\0';
        /* A failure counts where reading would have met it: not behind a
         * byte that ends the scan. */
        const bool readFailed = n == held && failed;
        result = !readFailed && strstr(scan, " UDE") != nullptr;
        ged_set_pool(structPool);
        ged_reset_pool();
        ged_set_pool(saved);
    }
    ged_input_clearerr(input);
    return result;
}

bool convert_next_record(GED_INPUT *input, NODE *grammar, POOL *dataPool, int16_t *status,
                         int16_t partial)
{
    NODE *tree = read_record(input, status, partial);
    if (!tree || *status == 0)
        return false;
    if (ged_traverse(tree, grammar) >= 200)
        return false;
    ged_set_pool(dataPool);
    ged_reset_pool();
    return stop_all != 'y';
}

int16_t process(FILE *fg, FILE *fo)
{
    int16_t status = 2;
    struct stat st;
    inputKnownSize = fstat(fileno(fo), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    prog_note_reading(PROG_READING_GEDCOM);
    /* Every record comes through one reader input over fo, a regular
     * file or not; it is told the largest record so that it can keep a
     * line of that length for the reader's moves back. */
    FILE *const raw = fo;
    rawInput = raw;
    GED_INPUT *input = ged_input_open(fo, maxRecordBytes);
    if (!input) {
        ged_error(G2F_NO_INPUT_MEMORY, nullptr);
        return 0;
    }
    int16_t partial = check_for_ude(input);
    /* With --utf8 the records may come from another input: for UTF-16, one
     * over a stream of fo converted to UTF-8 (which reads plainly: it can
     * neither be read ahead nor cut into chunks). */
    FILE *converted = nullptr;
    if (utf8Output)
        input = open_charset_input(input, &partial, &converted);

    POOL *grammarPool = ged_open_pool(G2F_GRAMMAR_POOL, sizeof(NODE));
    if (!grammarPool)
        return 0; /* reported, and the program ended, by the library */
    ged_set_pool(grammarPool);
    prog_note_reading(PROG_READING_DEFINITION);
    NODE *grammar = ged_load_grammar(fg);
    NODE *definition = ged_ask_string(grammar, ged_u("DEFINITION"), 1);
    if (definition)
        ged_apply_tree(definition, 0, 0, call_grammar_functions, nullptr, nullptr);
    prog_note_reading(PROG_READING_GEDCOM);
    /* A definition without record types writes nothing: most often the two
     * file names were given in the wrong order.  Said, not passed over. */
    bool anyType = false;
    for (const REC_STRUCT &r : g2f.record)
        anyType = anyType || r.rec_type_code != -1;
    if (!anyType) {
        prog_tell_nothing_defined(definition != nullptr);
        ged_input_close(input);
        close_charset_input(converted);
        release_run_pools(grammarPool);
        return 1;
    }
    const bool opened = open_output_files(raw, fg);
    /* Before any record, so an export that matches none has its titles. */
    if (opened)
        write_headers();
    /* The promises the record loop rests on.  From here on no handler
     * edits the definition tree (they read their parameter texts into
     * copies: put_record's text for put_xref is its own buffer) and the
     * registry is complete.  So:
     * - ged_traverse walks the records against a form of the tree taken
     *   once (ged_freeze_grammar), with the calls, statuses and reports
     *   of the ordinary walk;
     * - a parse of a pattern line kept while frozen needs no comparison
     *   of texts (textsFixed, parameters.cpp);
     * - the list of the frozen form's calls (ged_frozen_calls) is every
     *   call the walks can make, which parallel_safe (parallel.cpp)
     *   checks before records are walked by workers. */
    g2f.textsFixed = ged_freeze_grammar(grammar);
    if (g2f.textsFixed)
        note_parses();
    /* A small input is converted on this thread alone, as with
     * GEDCOM_THREADS=0: starting threads would take longer than the
     * conversion (prog_input_splits). */
    const bool threads = prog_input_splits(fileno(raw), 0);
    if (threads)
        write_outputs_behind(raw);

    POOL *dataPool = opened ? ged_open_pool(G2F_DATA_POOL, sizeof(NODE)) : nullptr;
    if (dataPool) {
        /* Straight from the heap: pages no record reaches are never
         * touched (structPool would clear all of it when released).  The
         * heap refusing is reported as a pool reports it. */
        if (maxRecordBytes != GED_RECORD_LIMIT) {
            recordBuffer = static_cast<unsigned char *>(ged_heap_alloc(maxRecordBytes));
            if (!recordBuffer)
                ged_error(3, nullptr);
        }
        ged_set_pool(dataPool);
        if (partial != 0 || !convert_in_parallel(input, grammar, dataPool)) {
            if (partial == 0 && threads)
                readAhead = ged_input_read_ahead_start(input, maxRecordBytes);
            while (status != 3 &&
                   convert_next_record(input, grammar, dataPool, &status, partial)) {
            }
        }
    }

    ged_input_read_ahead_stop(readAhead, input);
    readAhead = nullptr;
    ged_input_close(input);
    close_charset_input(converted);
    write_charset_note();
    ged_thaw_grammar();
    forget_notes();
    g2f.textsFixed = false;
    forget_parses();
    destroy_pool(dataPool);
    release_run_pools(grammarPool);
    ged_heap_free(recordBuffer);
    recordBuffer = nullptr;
    return opened ? 0 : PROG_EXIT_USAGE;
}

void setupFunc(void)
{
    static const struct {
        const char *name;
        GED_HANDLER handler;
    } handlers[] = {
        {"put_field", put_field},
        {"put_record", put_record},
        {"put_xref", put_xref},
        {"init_record", init_record},
        {"order_field", order_field},
        {"selection_control", selection_control},
        {"call_grammar_functions", call_grammar_functions_entry},
        {"define_record", define_record},
        {"define_field", define_field},
        {"put_multi_field", put_multi_field},
        {"reset_multi_fld_grp", reset_multi_fld_grp},
    };
    for (const auto &h : handlers)
        ged_define_semantic(h.name, h.handler);
}
