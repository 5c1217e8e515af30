/*
 * driver.cpp: the run of flat2ged.  The definition file is loaded into
 * one tree in grammarPool and its define_record and define_field lines
 * build the record-type table; the HEAD, SUBN and SUBM records are copied
 * to the output; then, for each defined type in letter order, every line
 * of the type's input file is cut into the type's fields, a copy of the
 * type's template (without its function lines) is filled by the
 * field_to_ged lines, pruned and written; the TRLR record, or "0 TRLR",
 * ends the output.
 *
 * Pools: grammarPool (definition tree, the texts define_record keeps, the
 * line buffer recBuf) and structPool (field definitions) last for the run.
 * dataPool holds everything made for one input line (the template copy,
 * the lines made for it, the field values of a type with fixed fields)
 * and is reset after the line is written; the values of a type with only
 * delimited fields are cut in place in recBuf.  No field value is read
 * after its line (values of a type are set back to the empty text when
 * its file is done).
 */
#include <cstring>

#include "f2g_text.h"
#include "flat2ged.h"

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

/* A path on the floppy drives A or B: the character before its first
 * colon, in upper case, sorts below C.  A path that begins with its colon
 * has no drive letter. */
static bool on_changeable_disk(const char *path)
{
    const char *colon = strchr(path, ':');
    return colon && colon > path && upper(static_cast<unsigned char>(colon[-1])) < 'C';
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

/* The next line of fi into recBuf, as fgets with F2G_LINE_SIZE reads it;
 * false when nothing could be read. */
static bool read_input_line(void)
{
    char *recBuf = f2g->recBuf;
    size_t held = f2gRun.bomHeldLen;
    memcpy(recBuf, f2gRun.bomHeld, held);
    f2gRun.bomHeldLen = 0;
    if (!read_line(recBuf + held, static_cast<int>(F2G_LINE_SIZE - held), f2gRun.fi)) {
        recBuf[held] = 0;
        return held > 0;
    }
    return true;
}

bool convert_held_line(int16_t t, size_t len, NODE *subData, NODE *subGram, FILE *out,
                       bool replayOnly)
{
    REC_STRUCT *rt = &f2g->record[t];
    forget_copy();
    NODE *gedTree = copy_template(subData);
    f2g->rec_type = t; /* a define_record line of the last line may have moved it */
    cut_line(rt->field_list, f2g->recBuf, static_cast<int32_t>(len));
    bool done = true;
    if (gedTree) {
        if (replayOnly && !can_replay(gedTree, subData)) {
            done = false;
        } else {
            walk_copy(gedTree, subData, subGram);
            ged_prune_tree(gedTree, 0);
            ged_tree_to_file(gedTree, out, rt->level);
        }
    }
    ged_set_pool(f2g->dataPool);
    ged_reset_pool();
    forget_copy();
    return done;
}

bool convert_line(int16_t t, NODE *subData, NODE *subGram, FILE *fop)
{
    if (feof(f2gRun.fi) || !read_input_line())
        return false;
    const size_t lineLen = strlen(f2g->recBuf);
    if (lineLen < F2G_SHORT_LINE)
        return false;
    convert_held_line(t, lineLen, subData, subGram, fop, false);
    return true;
}

/* Converts every line of type t's input file; false when the type has no
 * template to fill (reported here). */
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
        close_stream(f2gRun.fi);
        f2gRun.fi = nullptr;
        return false;
    }

    /* Nothing kept from another type's lines is used for this one's. */
    forget_walk();
    skip_byte_order_mark();
    /* Once the walk of a line is kept, the rest may go to workers. */
    bool tried = false;
    while (convert_line(t, subData, subGram, fop)) {
        if (!tried && f2g->plan.valid) {
            tried = true;
            if (convert_rest_in_parallel(t, subData, subGram, fop))
                break;
        }
    }
    forget_copy();
    /* A read error must not pass for the end of the file: the lines after
     * it would be lost from a run that reports success. */
    if (ferror(f2gRun.fi))
        ged_error(F2G_INPUT_READ_ERROR, nullptr);
    clear_field_values(rt->field_list);
    close_stream(f2gRun.fi);
    f2gRun.fi = nullptr;
    return true;
}

int16_t process(FILE *fgp, FILE *fop)
{
    f2gRun.grammarPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    ged_set_pool(f2gRun.grammarPool);
    f2g->recBuf =
        f2gRun.grammarPool ? static_cast<char *>(ged_alloc_pool(F2G_LINE_SIZE)) : nullptr;
    if (!f2g->recBuf) {
        fputs("\n no memory for input buffer\n", stderr);
        destroy_pools();
        return 0;
    }
    NODE *grammar = ged_load_grammar(fgp);
    if (!ged_ask_string(grammar, ged_u("DEFINITION"), 1)) {
        destroy_pools();
        return 0;
    }
    ged_apply_tree(grammar, 0, 0, call_grammar_functions, nullptr, nullptr);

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

int f2g_run(int argc, char *argv[])
{
    int first;
    const int optionStatus = f2g_options(argc, argv, &first);
    if (optionStatus >= 0)
        return optionStatus;
    if (first >= argc) {
        print_usage();
        return F2G_EXIT_USAGE;
    }
    FILE *fo = efopen(argv[first], "wb");
    /* A regular output file is written from a background thread (a write
     * error still shows as 109, at the latest when the file is closed);
     * any other stream gets the large buffer. */
    if (fo && !is_standard_stream(fo)) {
        FILE *behind = ged_write_behind(fo);
        if (behind == fo)
            use_output_buffer(fo);
        f2gRun.foBehind = behind != fo && fstat(fileno(fo), &f2gRun.foFile) == 0;
        fo = behind;
    }
    f2gRun.fo = fo;
    f2gRun.fg = fo ? efopen(first + 1 < argc ? argv[first + 1] : nullptr, "rb") : nullptr;
    int status = F2G_EXIT_FATAL;
    if (f2gRun.fo && f2gRun.fg) {
        setupFunc();
        initialize_gedcom_to_flatfile();
        status = process(f2gRun.fg, f2gRun.fo);
    }
    close_stream(f2gRun.fg);
    f2gRun.fg = nullptr;
    bool written = close_stream(f2gRun.fo);
    f2gRun.fo = nullptr;
    if (!written)
        ged_error(109, nullptr);
    return status;
}
