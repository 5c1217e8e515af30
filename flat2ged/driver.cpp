/*
 * driver.cpp: the run of flat2ged.  The definition file is loaded into
 * one tree in grammarPool and its define_record and define_field lines
 * build the record-type table; the HEAD, SUBN and SUBM records are copied
 * to the output; then, for each defined type in letter order, every line
 * of the type's input file (after its SKIP first lines; short lines are
 * passed over), or every CSV record of a CSV type's, is cut into the
 * type's fields, a copy of the type's template (without its function
 * lines) is filled by the field_to_ged lines, pruned and written; the
 * TRLR record, or "0 TRLR", ends the output.
 *
 * Pools: grammarPool (definition tree, the texts define_record keeps, the
 * line buffer recBuf) and structPool (field definitions) last for the run.
 * dataPool holds everything made for one input line (the template copy,
 * the lines made for it, the field values of a type with fixed fields)
 * and is reset after the line is written; the values of a type with only
 * delimited fields are cut in place in recBuf, and those of a CSV type
 * stay in the CSV reader's text (f2gRun.csvIn), which holds one record.
 * No field value is read after its line (values of a type are set back
 * to the empty text when its file is done).
 */
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "f2g_text.h"
#include "flat2ged.h"
#include "prog_where.h"
#include "prog_work.h"

void setupFunc(void)
{
    static const struct {
        const char *name;
        GED_HANDLER handler;
    } handlers[] = {
        {"field_to_ged", recorded<field_to_ged>},
        {"call_grammar_functions", recorded<call_grammar_handler>},
        {"define_record", recorded<define_record>},
        {"define_field", recorded<define_field>},
    };
    for (const auto &h : handlers)
        ged_define_semantic(h.name, h.handler);
}

int16_t initialize_gedcom_to_flatfile(void)
{
    for (int t = 0; t < F2G_TYPES; t++)
        f2g->record[t].rec_type_code = -1;
    f2gRun.structPool = ged_create_pool(F2G_STRUCT_POOL_SIZE, sizeof(NODE));
    return 1;
}

void post_open_msg(const char *filepath, const char *dmsg)
{
    fprintf(stderr, "%s for file = %s   make change now then hit any key!!!\a\n", dmsg, filepath);
    getc(stdin);
}

/* Whether to ask for a disk change before opening path: a path on the
 * floppy drives, a letter A or B (any case) and a colon at its start, and
 * someone at a terminal to answer.  Any other colon is part of a file
 * name (export_10:30.tsv), and a run in a script never waits for a key. */
static bool on_changeable_disk(const char *path)
{
    const char drive = upper_ascii(path[0]);
    return (drive == 'A' || drive == 'B') && path[1] == ':' && isatty(STDIN_FILENO);
}

/* Takes a byte-order mark at the very start of fi; the bytes of a mark
 * that is only begun are held for the first line. */
static void skip_byte_order_mark(void)
{
    static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    FILE *fi = f2gRun.fi;
    f2gRun.bomHeldLen = 0;
    for (size_t i = 0; i < sizeof mark; i++) {
        int c = getc(fi);
        if (c != mark[i]) {
            if (c != EOF)
                ungetc(c, fi);
            return;
        }
        if (i < sizeof f2gRun.bomHeld)
            f2gRun.bomHeld[f2gRun.bomHeldLen++] = mark[i];
    }
    f2gRun.bomHeldLen = 0;
}

/* The size of the input file being read when it was opened (-1: not a
 * regular file).  An input that ends before it was cut or replaced while
 * it was read: its last line may be a piece of one. */
static int64_t inputKnownSize = -1;

/* Reports a read error when fi has met its end short of inputKnownSize. */
static void check_input_whole(void)
{
    FILE *fi = f2gRun.fi;
    if (inputKnownSize >= 0 && feof(fi)) {
        const int64_t at = ftello(fi);
        if (at >= 0 && at < inputKnownSize)
            ged_error(F2G_INPUT_READ_ERROR, nullptr);
    }
}

/* The next line of fi into recBuf, as fgets with F2G_LINE_SIZE reads it;
 * false when nothing could be read. */
static bool read_input_line(void)
{
    char *recBuf = f2g->recBuf;
    size_t held = f2gRun.bomHeldLen;
    if (held > 0)
        memcpy(recBuf, f2gRun.bomHeld, held);
    f2gRun.bomHeldLen = 0;
    if (!read_line(recBuf + held, static_cast<int>(F2G_LINE_SIZE - held), f2gRun.fi)) {
        recBuf[held] = 0;
        return held > 0;
    }
    return true;
}

/* The next line under node in walk order (a line, then the lines below
 * it) within the tree whose root is root; none after the last. */
static NODE *next_below(NODE *root, NODE *node)
{
    if (node->child != nullptr)
        return node->child;
    while (node != root && node->sibling == nullptr)
        node = node->parent;
    return node == root ? nullptr : node->sibling;
}

/* Gives every line of tree whose value holds line ends (LF, CR LF or CR)
 * the value's first line as its value, and puts each further line under
 * it as a CONT line, in order and before the lines already under it, as
 * GEDCOM continues a value: no line end is ever written inside a line.
 * An empty first line leaves the line its tag (and cross-reference)
 * alone.  What is made comes from the current pool. */
static void continue_values(NODE *tree)
{
    for (NODE *node = tree; node != nullptr; node = next_below(tree, node)) {
        unsigned char *raw = ged_get_value_raw(node);
        if (raw == nullptr || strpbrk(ged_s(raw), "\r\n") == nullptr)
            continue;
        const size_t n = strlen(ged_s(raw));
        char *value = pool_copy(ged_s(raw), n);
        if (value == emptyText)
            return; /* the pool could not supply it (it has reported 3) */
        size_t pos = 0;
        csv_span line;
        csv_next_line(value, n, &pos, &line);
        if (line.len > 0) {
            value[line.len] = 0;
            ged_set_value(node, ged_u(value));
        } else {
            /* The line up to its tag's end, without the blank before the
             * value: no line ends in a blank. */
            char *head = pool_copy(ged_s(ged_get_line(node)),
                                   static_cast<size_t>(raw - ged_get_line(node)) - 1);
            ged_set_line(node, ged_u(head));
        }
        int16_t at = 1;
        while (csv_next_line(value, n, &pos, &line)) {
            char *text = static_cast<char *>(ged_alloc_pool(static_cast<uint32_t>(line.len + 6)));
            if (text == nullptr)
                return;
            memcpy(text, "CONT ", 5);
            memcpy(text + 5, line.start, line.len);
            text[line.len > 0 ? line.len + 5 : 4] = 0;
            NODE *cont = ged_clone_node(ged_u(text), nullptr, nullptr);
            if (cont == nullptr)
                return;
            ged_connect_child(node, cont, at);
            if (at < INT16_MAX)
                at++;
        }
    }
}

/* The copy gedTree of type t's template, made for the current unit and
 * given its fields' values: walked against the OUTPUT record, pruned,
 * its values made lines of their own where the type is CSV, and written
 * at the type's level.  A copy filled by a replayed walk of field_to_ged
 * calls alone has the links copy_template gave it (the handler sets
 * values and cross-references only), so it is pruned as it is written
 * (a replayed copy has at most F2G_TEMPLATE_NODES lines, so below a
 * level that leaves room for them no level goes past 32767); a CSV
 * type's copy is pruned first, as its values are then cut into lines. */
static void fill_copy(int16_t t, NODE *gedTree, NODE *subData, NODE *subGram, FILE *out)
{
    const REC_STRUCT *rt = &f2g->record[t];
    const bool replayed = walk_copy(gedTree, subData, subGram);
    if (replayed && !rt->csv && rt->level <= INT16_MAX - F2G_TEMPLATE_NODES &&
        plan_fills_only()) {
        ged_tree_to_file_pruned(gedTree, out, rt->level);
        return;
    }
    ged_prune_tree(gedTree, 0);
    if (rt->csv)
        continue_values(gedTree);
    ged_tree_to_file(gedTree, out, rt->level);
}

bool convert_held_line(int16_t t, size_t len, NODE *subData, NODE *subGram, FILE *out,
                       bool replayOnly)
{
    REC_STRUCT *rt = &f2g->record[t];
    forget_copy();
    /* A line written from the direct plan needs no copy; where the plan
     * cannot give its values, the copy is made after the cut, in the same
     * place as before it. */
    const bool direct = direct_serves_without_copy(t, subData);
    NODE *gedTree = direct ? nullptr : copy_template(subData);
    f2g->rec_type = t; /* a define_record line of the last line may have moved it */
    cut_line(rt->field_list, f2g->recBuf, static_cast<int32_t>(len));
    bool done = true;
    if (!direct || !write_direct(out)) {
        if (direct)
            gedTree = copy_template(subData);
        if (gedTree) {
            if (replayOnly && !can_replay(gedTree, subData))
                done = false;
            else if (direct || !direct_plan_for(t, gedTree, subData) || !write_direct(out))
                fill_copy(t, gedTree, subData, subGram, out);
        }
    }
    ged_set_pool(f2g->dataPool);
    ged_reset_pool();
    forget_copy();
    return done;
}

bool convert_line(int16_t t, NODE *subData, NODE *subGram, FILE *fop)
{
    size_t lineLen;
    do {
        if (feof(f2gRun.fi) || !read_input_line())
            return false;
        check_input_whole();
        lineLen = strlen(f2g->recBuf);
    } while (lineLen < F2G_SHORT_LINE); /* a blank or short line says nothing */
    prog_note_line_length(lineLen);
    convert_held_line(t, lineLen, subData, subGram, fop, false);
    return true;
}

/* Passes over the first n lines of fi, each to its line feed however
 * long it is; the bytes of a byte-order mark begun belong to the first. */
static void skip_lines(uint16_t n)
{
    if (n == 0)
        return;
    f2gRun.bomHeldLen = 0;
    int c;
    while (n > 0 && (c = getc(f2gRun.fi)) != EOF)
        if (c == '\n')
            n--;
}

/* The record of type t's CSV file that csvIn has just read, converted and
 * written to out. */
static void convert_csv_record(int16_t t, NODE *subData, NODE *subGram, FILE *out)
{
    forget_copy();
    NODE *gedTree = copy_template(subData);
    f2g->rec_type = t; /* a define_record line of the last record may have moved it */
    cut_csv_record(f2g->record[t].field_list, &f2gRun.csvIn);
    if (gedTree)
        fill_copy(t, gedTree, subData, subGram, out);
    ged_set_pool(f2g->dataPool);
    ged_reset_pool();
    forget_copy();
}

/* Converts every record of type t's CSV file, after the SKIP first; false
 * when a record cannot be read whole (reported here: the run stops).  On
 * one thread only: a chunk of the file cannot tell whether it begins
 * inside a quoted value. */
static bool convert_csv_file(int16_t t, NODE *subData, NODE *subGram, FILE *fop)
{
    REC_STRUCT *rt = &f2g->record[t];
    csv_reader *r = &f2gRun.csvIn;
    if (!csv_open(r, f2gRun.fi, rt->fld_delim)) {
        ged_error(2, nullptr);
        return false;
    }
    uint32_t skip = rt->skip;
    bool whole = true;
    for (;;) {
        const csv_status status = csv_read(r);
        if (status == CSV_END || status == CSV_READ_ERROR)
            break; /* a read error shows on fi */
        if (status == CSV_TOO_LONG) {
            fprintf(stderr,
                    "The CSV record at line %llu of %s is longer than 1048576 bytes (1 MiB), "
                    "the most a record may hold.\n",
                    static_cast<unsigned long long>(r->first_line), rt->filepath);
            whole = false;
            break;
        }
        if (r->open_quote) {
            fprintf(stderr,
                    "The CSV record at line %llu of %s ends inside double quotes: the quote "
                    "that opens a value is not closed.\n",
                    static_cast<unsigned long long>(r->first_line), rt->filepath);
            whole = false;
            break;
        }
        if (skip > 0) {
            skip--;
            continue;
        }
        convert_csv_record(t, subData, subGram, fop);
    }
    clear_field_values(rt->field_list);
    csv_close(r);
    return whole;
}

/* Converts every line (or CSV record) of type t's input file; false when
 * the type has no template to fill or a CSV record cannot be read whole
 * (reported here). */
static bool convert_type(int16_t t, NODE *grammar, FILE *fop)
{
    REC_STRUCT *rt = &f2g->record[t];
    f2g->rec_type = t;
    if (on_changeable_disk(rt->filepath))
        post_open_msg(rt->filepath, "\n load fixed file\n");
    /* FILE=- is standard input. */
    f2gRun.fi = strcmp(rt->filepath, "-") == 0 ? stdin : efopen(rt->filepath, "rb");
    if (!f2gRun.fi)
        return false;
    struct stat input;
    inputKnownSize = fstat(fileno(f2gRun.fi), &input) == 0 && S_ISREG(input.st_mode)
                         ? input.st_size
                         : -1;
    prog_note_flat_input(rt->filepath, f2gRun.fi);
    use_input_buffer(f2gRun.fi);
    ged_set_pool(f2g->dataPool);
    NODE *subGram = ged_ask_string(grammar, ged_u("OUTPUT"), 1);
    char treepath[F2G_TREEPATH_SIZE];
    snprintf(treepath, sizeof treepath, "OUTPUT %s", rt->node);
    NODE *subData = ged_ask_string(grammar, ged_u(treepath), 1);
    if (!subGram || !subData) {
        fprintf(stderr,
                "The definition file has no template for record type %c: "
                "no line tagged %s under an OUTPUT record.\n",
                'A' + t, rt->node);
        prog_close_stream(f2gRun.fi);
        f2gRun.fi = nullptr;
        prog_note_flat_input(nullptr, nullptr);
        return false;
    }

    /* Nothing kept from another type's lines is used for this one's. */
    forget_walk();
    if (rt->csv) {
        if (!convert_csv_file(t, subData, subGram, fop)) {
            forget_copy();
            prog_close_stream(f2gRun.fi);
            f2gRun.fi = nullptr;
            return false;
        }
    } else {
        skip_byte_order_mark();
        skip_lines(rt->skip);
        /* Once the walk of a line is kept, the rest may go to workers. */
        bool tried = false;
        while (convert_line(t, subData, subGram, fop)) {
            if (!tried && f2g->plan.valid) {
                tried = true;
                if (convert_rest_in_parallel(t, subData, subGram, fop))
                    break;
            }
        }
    }
    forget_copy();
    /* A read error, or an end short of the file's size, must not pass for
     * the end of the file: the lines after it would be lost from a run
     * that reports success. */
    if (ferror(f2gRun.fi))
        ged_error(F2G_INPUT_READ_ERROR, nullptr);
    check_input_whole();
    clear_field_values(rt->field_list);
    prog_close_stream(f2gRun.fi);
    f2gRun.fi = nullptr;
    prog_note_flat_input(nullptr, nullptr);
    return true;
}

/* Whether the types' input files together are large enough for threads
 * (prog_size_splits): those that cannot be looked at count nothing. */
static bool inputs_worth_threads(void)
{
    int64_t total = 0;
    for (const REC_STRUCT &rt : f2g->record) {
        struct stat st;
        if (rt.rec_type_code != -1 && rt.filepath && stat(rt.filepath, &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_size <= INT64_MAX - total)
            total += static_cast<int64_t>(st.st_size);
    }
    return prog_size_splits(total, 0);
}

/* Whether the output, as out describes it, is the definition file or
 * the input file of a type, which emptying it would destroy (and a type
 * that read the output while it is written would never end): said, with
 * both roles of the file. */
static bool output_is_an_input(const char *path, const struct stat &out)
{
    if (!S_ISREG(out.st_mode))
        return false;
    struct stat other;
    char role[40] = "";
    if (fstat(fileno(f2gRun.fg), &other) == 0 && prog_same_file(out, other))
        snprintf(role, sizeof role, "the definition file");
    for (int16_t t = 0; !role[0] && t < F2G_TYPES; t++) {
        const char *input = f2g->record[t].filepath;
        if (f2g->record[t].rec_type_code != -1 && input && !equal_nocase(input, "PRINTER") &&
            !equal_nocase(input, "SCREEN") && stat(input, &other) == 0 &&
            prog_same_file(out, other))
            snprintf(role, sizeof role, "the input file of type %c", 'A' + t);
    }
    if (!role[0])
        return false;
    fprintf(stderr, "flat2ged: %s is both the output file and %s; name another output file\n",
            path, role);
    return true;
}

NODE *load_definition(FILE *fgp)
{
    f2gRun.grammarPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    ged_set_pool(f2gRun.grammarPool);
    f2g->recBuf =
        f2gRun.grammarPool ? static_cast<char *>(ged_alloc_pool(F2G_LINE_SIZE)) : nullptr;
    if (!f2g->recBuf) {
        fputs("\n no memory for input buffer\n", stderr);
        return nullptr;
    }
    prog_note_reading(PROG_READING_DEFINITION);
    NODE *grammar = ged_load_grammar(fgp);
    prog_note_reading(PROG_READING_NOTHING);
    return grammar;
}

void apply_definition(NODE *grammar)
{
    ged_set_pool(f2gRun.grammarPool);
    prog_note_reading(PROG_READING_DEFINITION);
    ged_apply_tree(grammar, 0, 0, call_grammar_functions, nullptr, nullptr);
    prog_note_reading(PROG_READING_NOTHING);
}

int16_t process(NODE *grammar, FILE *fop)
{
    ged_set_pool(f2gRun.grammarPool);

    static const char *const header[] = {"HEAD", "SUBN", "SUBM"};
    for (const char *tag : header) {
        NODE *rec = ged_ask_string(grammar, ged_u(tag), 1);
        if (rec)
            ged_tree_to_file(rec, fop, 0);
    }

    f2g->dataPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    if (!f2g->dataPool) {
        destroy_pools();
        return 0;
    }
    ged_set_pool(f2g->dataPool);
    for (int16_t t = 0; t < F2G_TYPES; t++) {
        if (f2g->record[t].rec_type_code == -1)
            continue;
        if (!convert_type(t, grammar, fop)) {
            destroy_pools();
            return F2G_EXIT_FATAL;
        }
    }

    NODE *trailer = ged_ask_string(grammar, ged_u("TRLR"), 1);
    if (trailer)
        ged_tree_to_file(trailer, fop, 0);
    else
        fputs("0 TRLR", fop);
    if (fflush(fop) != 0 || ferror(fop))
        ged_error(109, nullptr);
    destroy_pools();
    return 0;
}

/* The GEDCOM output at path, created (or emptied) now. */
static FILE *open_output(const char *path)
{
    FILE *fo = efopen(path, "wb");
    /* A regular output file is written from a background thread when the
     * inputs the definition names are large enough for threads (a write
     * error still shows as 109, at the latest when the file is closed);
     * otherwise, as any other stream, it gets the large buffer.  SCREEN is
     * standard output, which keeps its own. */
    prog_stream *listed = fo && fo != stdout ? prog_find_stream(fo) : nullptr;
    if (listed) {
        /* The threaded conversion writes whole chunks' output, so the
         * writing thread takes pieces of F2G_BEHIND_BYTES: a quarter of
         * the hand-overs (and the waits and wake-ups they cost) of the
         * usual size, for 576 KiB more. */
        FILE *behind =
            inputs_worth_threads() ? prog_write_behind_sized(listed, F2G_BEHIND_BYTES) : fo;
        if (behind == fo)
            use_output_buffer(fo);
        f2gRun.foBehind = behind != fo && fstat(fileno(fo), &f2gRun.foFile) == 0;
        fo = behind;
    }
    /* The one output: every write failure is about it. */
    prog_note_failed_stream(fo);
    return fo;
}

int f2g_run(int argc, char *argv[])
{
    prog_note_program("flat2ged");
    int optionStatus = 0;
    const int names = prog_parse_options(argc, argv, &F2G_COMMAND, &optionStatus);
    if (names < 0)
        return optionStatus;
    prog_note_files(argv[1], names >= 2 ? argv[2] : nullptr);
    /* The definition first, and the output only once it holds a DEFINITION
     * record: two names given the wrong way round must not empty the
     * definition file. */
    f2gRun.fg = efopen(names >= 2 ? argv[2] : nullptr, "rb");
    int status = F2G_EXIT_FATAL;
    NODE *grammar = f2gRun.fg ? load_definition(f2gRun.fg) : nullptr;
    if (grammar && !ged_ask_string(grammar, ged_u("DEFINITION"), 1)) {
        prog_tell_nothing_defined(false);
        status = 1;
    } else if (grammar) {
        setupFunc();
        initialize_gedcom_to_flatfile();
        apply_definition(grammar);
        /* Neither emptied nor written when it is one of the inputs: looked
         * at before it is opened and, when the open made it, once more
         * after (a type may name the file the run was to create). */
        struct stat out;
        const bool existed = prog_path_file(argv[1], &out);
        if (existed && output_is_an_input(argv[1], out)) {
            status = PROG_EXIT_USAGE;
        } else if ((f2gRun.fo = open_output(argv[1])) != nullptr) {
            if (!existed && prog_path_file(argv[1], &out) && output_is_an_input(argv[1], out)) {
                prog_close_stream(f2gRun.fo);
                f2gRun.fo = nullptr;
                unlink(argv[1]); /* nothing left behind */
                status = PROG_EXIT_USAGE;
            } else {
                status = process(grammar, f2gRun.fo);
            }
        }
    } else if (f2gRun.fg) {
        status = 0; /* no memory for the line buffer: said, nothing written */
    }
    destroy_pools();
    prog_close_stream(f2gRun.fg);
    f2gRun.fg = nullptr;
    bool written = prog_close_stream(f2gRun.fo);
    f2gRun.fo = nullptr;
    if (!written)
        ged_error(109, nullptr);
    return status;
}
