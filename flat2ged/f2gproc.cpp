/*
 * f2gproc.cpp: flat2ged, flat record files in, one GEDCOM file out.
 *
 * The run: the definition file is loaded into one tree in grammarPool and
 * its define_record and define_field lines build the record-type table;
 * the HEAD, SUBN and SUBM records are copied to the output; then, for each
 * defined type in letter order, every line of the type's input file is cut
 * into the type's fields, a copy of the type's template (without its
 * function lines) is filled by the field_to_ged lines, pruned and written;
 * the TRLR record, or "0 TRLR", ends the output.
 *
 * Pools: grammarPool (definition tree, the texts define_record keeps, the
 * line buffer recBuf) and structPool (field definitions) last for the run.
 * dataPool holds everything made for one input line (the template copy,
 * the lines made for it, the field values of a type with fixed fields)
 * and is reset after the line is written; the values of a type with only
 * delimited fields are cut in place in recBuf.  No field value is read
 * after its line (values of a type are set back to the empty text when
 * its file is done).
 *
 * The definition tree is never edited once its definition lines have run:
 * during the conversion, handlers are handed lines of template copies
 * only (ged_traverse passes its data lines), never definition lines, and
 * nothing else writes to the tree.  So, for the lines of one type's file,
 * the template and the OUTPUT record it is walked against stay as they
 * were: the copy of the template made for one line (lastTemplate) and the
 * handler calls of its walk (walkPlan) serve every later line of the file.
 * Both are dropped at the start of each type.
 *
 * Every piece of program state is a file-scope variable that
 * f2g_reset_state() restores; the program ends only through exit() in
 * my_ged_error() and main().
 */
#include "f2gproc.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#ifndef F2G_VERSION
#define F2G_VERSION "1.0.0"
#endif

/* The system's line printer, opened for the device name "PRINTER". */
static const char F2G_PRINTER_DEVICE[] = "/dev/lp0";

/* ===================================================================
 * Program state.
 * =================================================================== */

thread_local REC_STRUCT record[F2G_TYPES];
thread_local int16_t rec_type = -1;
thread_local int32_t vari_start = 0;

static FILE *fo;           /* the GEDCOM output                        */
/* Whether fo is written from a background thread (a regular file), and
 * then its file's device and inode. */
static bool foBehind;
static struct stat foFile;
static FILE *fg;           /* the definition file                      */
static FILE *fi;           /* input file of the type being converted   */
static POOL *grammarPool;  /* definition tree, kept texts, recBuf      */
static thread_local POOL *dataPool; /* one input line's copy and values */
static POOL *structPool;   /* field definitions                        */
static thread_local char *recBuf; /* F2G_LINE_SIZE bytes from grammarPool */

/* Bytes of a byte-order mark that began the input file only in part: they
 * belong to the first line and are handed out before the stream's own. */
static unsigned char bomHeld[2];
static size_t bomHeldLen;

/* The template copy being filled for the current input line (none while
 * there is none made by copy_template) and the room set aside in its
 * piece of dataPool for the lines that field_to_ged makes for its nodes:
 * they die with the copy when the pool is reset. */
static thread_local NODE *copyNodes;
static thread_local NODE *copyNodesEnd;
static thread_local unsigned char *lineRoom;
static thread_local unsigned char *lineRoomEnd;

/* cut_line's table of the fields of the list it cut last, kept for the
 * next line: a field's link and width never change once it is defined,
 * and a list only grows at its head, so the same head is the same list.
 * Not valid once the field definitions may have gone (their pool with
 * them). */
static thread_local struct {
    bool valid;
    FLD_STRUCT *head;
    FLD_STRUCT *order[F2G_CUTS_KEPT]; /* the list's fields, newest first   */
    int kept;
    bool inPlace;                     /* delimited fields only, few enough */
} cutOrder;

/* Errors reported through my_ged_error, counted so that a recorded walk
 * that reported one is not kept for replay. */
static thread_local uint32_t errorsReported;

/* The text of every field that carries no value for the current line.
 * Never written. */
static char emptyText[1];

/* The parameters of one field_to_ged line, parsed and converted.  The
 * handler runs for every input line with the same few function lines, so
 * each parse is kept, keyed by the function line's whole text: equal texts
 * parse alike. */
struct F2G_PARSED {
    char key[F2G_PARSE_KEY_SIZE]; /* the function line's text            */
    bool used;
    int16_t kind;                 /* TYPE                                */
    bool hasField, hasXref, hasConc, hasName, hasDate;
    bool plainField;              /* FIELD and none of the other four    */
    int16_t field;                /* FIELD as a number                   */
    int16_t xref;                 /* XREF as a number                    */
    int16_t conc[F2G_CONC_MAX];   /* the CONC list, in order             */
    int16_t concCount;
    bool surnameFirst;            /* NAME begins with R or r             */
    int16_t dateCode;             /* DATE as a number                    */
    char sep_char[F2G_SEP_SIZE];  /* SEP, at most 19 characters          */
    /* The fields that FIELD, XREF and CONC name, as find_field_struct
     * finds them, looked up again only when the type's field list has
     * changed.  A list only ever grows at its head from structPool, which
     * lives for the run, so an unchanged head means an unchanged list. */
    bool resolved;
    FLD_STRUCT *listHead;         /* the list the fields were found in   */
    FLD_STRUCT *fieldRef;         /* FIELD's field, or none              */
    FLD_STRUCT *xrefRef;          /* XREF's field, or none               */
    FLD_STRUCT *concRef[F2G_CONC_MAX]; /* CONC's fields, none where absent */
};
static F2G_PARSED parseCache[F2G_PARSE_CACHE];
/* The parse of a text too long to serve as a key; never looked up. */
static F2G_PARSED parseUncached;

static constexpr MONTH_TABLE months[F2G_MONTHS] = {
    {"JAN"}, {"FEB"}, {"MAR"}, {"APR"}, {"MAY"}, {"JUN"},
    {"JUL"}, {"AUG"}, {"SEP"}, {"OCT"}, {"NOV"}, {"DEC"}, {""}};

/* The character count of each month name (at most its array's size). */
struct F2G_MONTH_LENGTHS {
    size_t of[F2G_MONTHS];
};
static constexpr F2G_MONTH_LENGTHS make_month_lengths()
{
    F2G_MONTH_LENGTHS t{};
    for (int m = 0; m < F2G_MONTHS; m++)
        while (t.of[m] < sizeof months[m].mon && months[m].mon[t.of[m]] != 0)
            t.of[m]++;
    return t;
}
static constexpr F2G_MONTH_LENGTHS monthLengths = make_month_lengths();

/* ===================================================================
 * Small text helpers.
 * =================================================================== */

/* The blanks: the characters 9 to 13 and 32. */
static const char F2G_BLANKS[] = " \t\n\v\f\r";

/* The blanks (9 to 13 and 32) and the characters that end a word (the
 * blanks and the terminator), looked up: every character of every tag of
 * every copied line passes these tests. */
struct F2G_CHAR_CLASSES {
    bool blank[256];
    bool wordEnd[256];
};

static constexpr F2G_CHAR_CLASSES make_char_classes()
{
    F2G_CHAR_CLASSES t{};
    for (int c = '\t'; c <= '\r'; c++)
        t.blank[c] = t.wordEnd[c] = true;
    t.blank[static_cast<unsigned char>(' ')] = t.wordEnd[static_cast<unsigned char>(' ')] = true;
    t.wordEnd[0] = true;
    return t;
}

static constexpr F2G_CHAR_CLASSES charClasses = make_char_classes();

static bool is_blank_char(unsigned char c)
{
    return charClasses.blank[c];
}

/* The first character from p on that ends a word.  Every character that
 * ends one is at most a blank; most that do not are above it. */
static inline const unsigned char *past_word(const unsigned char *p)
{
    for (;;) {
        while (*p > ' ')
            p++;
        if (charClasses.wordEnd[*p])
            return p;
        p++;
    }
}

static unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

/* Whole texts equal without regard to the case of A to Z. */
static bool equals_nocase(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (upper(static_cast<unsigned char>(*a)) != upper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

/* Copies at most size - 1 characters of src and the terminator.  The
 * texts are short, so a plain loop beats measuring them first. */
static void copy_bounded(char *dst, size_t size, const char *src)
{
    size_t n = 0;
    if (src)
        for (; src[n] && n < size - 1; n++)
            dst[n] = src[n];
    dst[n] = 0;
}

/* The decimal conversion of parameter values, as strtol does it in base
 * 10, of the n characters at s: leading blanks (9 to 13, 32) and a sign,
 * digits up to the first other character, 0 without digits; values out of
 * the 16-bit range are held at its ends. */
static int16_t decimal_piece(const char *s, size_t n)
{
    const char *end = s + n;
    while (s < end && (*s == ' ' || (*s >= '\t' && *s <= '\r')))
        s++;
    bool negative = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+'))
        s++;
    /* Past the 16-bit range the digits no longer matter: only the sign
     * decides which end the value is held at. */
    int32_t v = 0;
    for (; s < end && *s >= '0' && *s <= '9'; s++)
        if (v <= INT16_MAX + 1)
            v = v * 10 + (*s - '0');
    if (negative)
        v = -v;
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

/* decimal_piece of the whole text s. */
static int16_t decimal(const char *s)
{
    return decimal_piece(s, strlen(s));
}

/* Record type of a TYPE value: its first letter, A for anything else. */
static int16_t type_index(const char *value)
{
    unsigned char c = upper(static_cast<unsigned char>(value[0]));
    return (c >= 'A' && c <= 'Z') ? static_cast<int16_t>(c - 'A') : 0;
}

/* size bytes from the current pool, aligned for a structure with pointers
 * (the pools only keep their cursor even). */
static void *alloc_aligned(uint32_t size)
{
    const uintptr_t align = alignof(FLD_STRUCT);
    unsigned char *p = static_cast<unsigned char *>(ged_alloc_pool(size + align - 1));
    if (!p)
        return nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    return p + ((align - addr % align) % align);
}

/* A copy of the n characters at src, terminated, in the current pool; the
 * empty text when the pool cannot supply it (it has reported 3). */
static char *pool_copy(const char *src, size_t n)
{
    char *p = static_cast<char *>(ged_alloc_pool(static_cast<uint32_t>(n + 1)));
    if (!p)
        return emptyText;
    memcpy(p, src, n);
    p[n] = 0;
    return p;
}

/* ===================================================================
 * Streams and pools.
 * =================================================================== */

static bool is_standard_stream(FILE *f) { return f == stdin || f == stdout || f == stderr; }

/* Buffers for fo and fi.  The default stdio buffer of a few KiB makes the
 * output of a large conversion cost one system call per few lines. */
static char outBuffer[F2G_STREAM_BUFFER];
static char inBuffer[F2G_STREAM_BUFFER];

/* Gives a stream that efopen has just opened on a file (no I/O done yet)
 * the larger buffer; the standard streams keep theirs. */
static void use_buffer(FILE *f, char *buffer)
{
    if (f && !is_standard_stream(f))
        setvbuf(f, buffer, _IOFBF, F2G_STREAM_BUFFER);
}

/* Closes a stream that efopen gave; the standard streams stay open and are
 * only flushed.  False when buffered output could not be written. */
static bool close_stream(FILE *f)
{
    if (!f)
        return true;
    if (is_standard_stream(f))
        return fflush(f) == 0 && !ferror(f);
    return fclose(f) == 0;
}

static void destroy_pool(POOL **p)
{
    if (*p) {
        ged_set_pool(*p);
        ged_destroy_pool();
        *p = nullptr;
    }
}

/* Drops the kept template copy, whose template dies with grammarPool. */
static void forget_template(void);
static void forget_copy(void);

/* dataPool, then grammarPool, then structPool; no pool is current after. */
static void destroy_pools(void)
{
    forget_template();
    forget_copy();
    cutOrder.valid = false;
    destroy_pool(&dataPool);
    destroy_pool(&grammarPool);
    destroy_pool(&structPool);
    recBuf = nullptr;
    ged_set_pool(nullptr);
}

void f2g_reset_state(void)
{
    close_stream(fi);
    close_stream(fg);
    close_stream(fo);
    fi = fg = fo = nullptr;
    foBehind = false;
    destroy_pools();
    memset(record, 0, sizeof record);
    for (int t = 0; t < F2G_TYPES; t++)
        record[t].rec_type_code = -1;
    rec_type = -1;
    vari_start = 0;
    bomHeldLen = 0;
    memset(parseCache, 0, sizeof parseCache);
    memset(&parseUncached, 0, sizeof parseUncached);
    errorsReported = 0;
}

FILE *efopen(const char *path, const char *mode)
{
    FILE *f = nullptr;
    if (path) {
        if (equals_nocase(path, "PRINTER"))
            f = fopen(F2G_PRINTER_DEVICE, mode);
        else if (equals_nocase(path, "SCREEN"))
            f = stdout;
        else
            f = fopen(path, mode);
    }
    if (!f)
        ged_error(410, nullptr);
    return f;
}

/* ===================================================================
 * Error reporting.
 * =================================================================== */

static void print_line(NODE *dataCtxt)
{
    unsigned char *line = ged_get_line(dataCtxt);
    if (line)
        fprintf(stderr, "LINE: %s\n", ged_s(line));
}

static void print_path(NODE *dataCtxt)
{
    if (dataCtxt) {
        error_path(dataCtxt);
        fputs("\n\n", stdout);
    }
}

void error_path(NODE *node)
{
    unsigned char *line = ged_get_line(node);
    const char *text = line ? ged_s(line) : "";
    NODE *parent = ged_get_parent(node);
    if (parent) {
        error_path(parent);
        printf("-->%s", text);
    } else {
        printf("%s", text);
    }
}

static thread_local bool inWorker;
static thread_local bool workerFailed;

int16_t my_ged_error(int16_t err_no, NODE *dataCtxt)
{
    errorsReported++;
    if (err_no == 301 || err_no == 302)
        return 1;
    if (inWorker) {
        workerFailed = true; /* the line is left to the main thread */
        return 1;
    }
    if (err_no < 100) {
        fprintf(stderr, "GEDCOM ERROR:  Out of Memory Error Number %d has occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no < 200) {
        fprintf(stderr, "GEDCOM ERROR:  IO Error Number %d has  occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no < 300) {
        fprintf(stderr, "GEDCOM ERROR:  Bad GEDCOM Error Number %d has occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no < 400) {
        fprintf(stderr, "GEDCOM ERROR:  GEDPROC Error Number %d has  occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no == 410) {
        fputs("Was not able to open file.\n", stderr);
    } else if (err_no < 500) {
        fprintf(stderr, "GEDCOM ERROR:  GEDHASH Error Number %d has occurred\n", err_no);
        print_path(dataCtxt);
    } else if (err_no < 600) {
        fprintf(stderr, "GEDCOM GRAMMAR:  Grammar Error Number %d has occurred\n", err_no);
        print_path(dataCtxt);
    } else if (err_no == 2060) {
        fprintf(stderr, "GEDCOM ERROR:  unusual Boundry GEDCOM Error Number %d \n", err_no);
        print_line(dataCtxt);
    }
    exit(F2G_EXIT_FATAL);
    return F2G_EXIT_FATAL; /* reached only where exit is intercepted */
}

/* ===================================================================
 * Definitions: record types and fields.
 * =================================================================== */

enum { DR_TYPE, DR_FILE, DR_FDLIM, DR_RDLIM, DR_NODE, DR_LEVEL, DR_KEYS };
static const PARM_STRUCT define_record_keys[DR_KEYS + 1] = {
    {"TYPE", ""}, {"FILE", ""}, {"FDLIM", ""}, {"RDLIM", ""},
    {"NODE", ""}, {"LEVEL", ""}, {"", ""}};

enum { DF_FIELD, DF_LENGTH, DF_START, DF_STOP, DF_KEYS };
static const PARM_STRUCT define_field_keys[DF_KEYS + 1] = {
    {"FIELD", ""}, {"LENGTH", ""}, {"START", ""}, {"STOP", ""}, {"", ""}};

static char defaultFile[] = "stdin";
static char defaultNode[] = "INDI";

/* Character named by a delimiter name: CRLF and CR (and TAB for a field
 * delimiter) by name, without regard to case; any other its first. */
static char delimiter_named(const char *name, bool field)
{
    if (equals_nocase(name, "CRLF"))
        return '\n';
    if (equals_nocase(name, "CR"))
        return '\r';
    if (field && equals_nocase(name, "TAB"))
        return '\t';
    return name[0];
}

void store_field_delimeter(const char *fdlim)
{
    if (rec_type >= 0 && rec_type < F2G_TYPES)
        record[rec_type].fld_delim = delimiter_named(fdlim, true);
}

void store_record_delimeter(const char *rdlim)
{
    if (rec_type >= 0 && rec_type < F2G_TYPES)
        record[rec_type].rec_delim = delimiter_named(rdlim, false);
}

/* A copy of a definition text that lasts for the run.  It goes to
 * grammarPool whichever pool is current, so that a define_record line run
 * during the conversion (where dataPool is current and reset after each
 * line) cannot leave a type with texts that die with the line. */
static char *keep_text(const char *text)
{
    POOL *previous = ged_get_pool();
    if (grammarPool)
        ged_set_pool(grammarPool);
    char *copy = pool_copy(text, strlen(text));
    ged_set_pool(previous);
    return copy;
}

int16_t define_record(NODE *dataCtxt, unsigned char *line)
{
    (void)dataCtxt;
    char buf[F2G_DEFREC_BUF];
    copy_bounded(buf, sizeof buf, line ? ged_s(line) : "");
    PARM_STRUCT parms[DR_KEYS + 1];
    memcpy(parms, define_record_keys, sizeof parms);
    find_parms(buf, parms, DR_KEYS);

    rec_type = type_index(parms[DR_TYPE].pvalu);
    REC_STRUCT *rt = &record[rec_type];
    if (rt->rec_type_code != -1)
        return 16;
    rt->rec_type_code = rec_type;
    rt->filepath = parms[DR_FILE].pvalu[0] ? keep_text(parms[DR_FILE].pvalu) : defaultFile;
    store_field_delimeter(parms[DR_FDLIM].pvalu[0] ? parms[DR_FDLIM].pvalu : ",");
    store_record_delimeter(parms[DR_RDLIM].pvalu[0] ? parms[DR_RDLIM].pvalu : "CRLF");
    rt->field_list = nullptr;
    rt->node = parms[DR_NODE].pvalu[0] ? keep_text(parms[DR_NODE].pvalu) : defaultNode;
    rt->level = parms[DR_LEVEL].pvalu[0] ? static_cast<uint16_t>(decimal(parms[DR_LEVEL].pvalu)) : 0;
    return 99;
}

int16_t define_field(NODE *dataCtxt, unsigned char *line)
{
    PARM_STRUCT parms[DF_KEYS + 1];
    memcpy(parms, define_field_keys, sizeof parms);
    POOL *previous = ged_get_pool();
    ged_set_pool(structPool);

    if (rec_type < 0 || rec_type >= F2G_TYPES)
        rec_type = 0;
    if (record[rec_type].rec_type_code == -1) {
        char selectA[] = "TYPE=A;";
        define_record(dataCtxt, ged_u(selectA));
    }

    FLD_STRUCT *field = static_cast<FLD_STRUCT *>(alloc_aligned(sizeof(FLD_STRUCT)));
    if (!field) {
        ged_set_pool(previous);
        return 1;
    }
    char buf[F2G_DEFFLD_BUF];
    copy_bounded(buf, sizeof buf, line ? ged_s(line) : "");
    find_parms(buf, parms, DF_KEYS);

    /* Negative widths and positions count as 0: a negative LENGTH makes a
     * delimited field, a negative START begins at the line's start. */
    int16_t len = parms[DF_LENGTH].pvalu[0] ? decimal(parms[DF_LENGTH].pvalu) : 0;
    int16_t start = parms[DF_START].pvalu[0] ? decimal(parms[DF_START].pvalu) : 0;
    if (len < 0)
        len = 0;
    if (start < 0)
        start = 0;
    field->field_id = parms[DF_FIELD].pvalu[0] ? decimal(parms[DF_FIELD].pvalu) : 1;
    field->field_len = len;
    field->field_start = start;
    field->field_stop = parms[DF_STOP].pvalu[0] ? decimal(parms[DF_STOP].pvalu)
                                                : static_cast<int16_t>(len + start);
    field->field_value = emptyText;
    field->value_len = 0;
    field->tree_path = nullptr;

    REC_STRUCT *rt = &record[rec_type];
    field->next = rt->field_list;
    rt->field_list = field;
    rt->num_fields++;

    ged_set_pool(previous);
    return 1;
}

FLD_STRUCT *find_field_struct(int16_t record_kind, int16_t field_number)
{
    if (record_kind < 0 || record_kind >= F2G_TYPES)
        return nullptr;
    for (FLD_STRUCT *f = record[record_kind].field_list; f; f = f->next)
        if (f->field_id == field_number)
            return f;
    return nullptr;
}

/* ===================================================================
 * Cutting input lines into fields.
 * =================================================================== */

/* Reverses a field list in place and returns its new head. */
static FLD_STRUCT *reverse_fields(FLD_STRUCT *field)
{
    FLD_STRUCT *done = nullptr;
    while (field) {
        FLD_STRUCT *rest = field->next;
        field->next = done;
        done = field;
        field = rest;
    }
    return done;
}

/* Where one field's value lies in the line fldBuf of len characters,
 * whose text (without its line end) is its first textLen characters;
 * delim ends delimited fields.  Returns the value's first position and
 * sets *n to its character count, or to -1 when the field has no value
 * text for the line (it then takes the empty text); moves vari_start on. */
static int32_t locate_field(const FLD_STRUCT *f, const char *fldBuf, int32_t len, int32_t textLen,
                            char delim, int32_t *n)
{
    if (f->field_len != 0) {
        /* A fixed field stops at the end of the line's text: it never
         * takes the line end, and a short line gives what is there. */
        int32_t start = f->field_start;
        int32_t count = 0;
        if (start < textLen) {
            count = textLen - start;
            if (count > f->field_len)
                count = f->field_len;
        }
        vari_start = start + f->field_len;
        *n = count > 0 ? count : -1;
        return start;
    }
    if (vari_start >= len) {
        *n = -1; /* past the end of the line */
        return 0;
    }
    const int32_t from = vari_start;
    const size_t rest = static_cast<size_t>(len - vari_start);
    const char *found = static_cast<const char *>(memchr(fldBuf + from, delim, rest));
    if (found) {
        *n = static_cast<int32_t>(found - fldBuf) - from;
        vari_start = static_cast<int32_t>(found - fldBuf) + 1;
        return from;
    }
    const char *lf = static_cast<const char *>(memchr(fldBuf + from, '\n', rest));
    int32_t end = lf ? static_cast<int32_t>(lf - fldBuf) : len;
    /* Without the line feed and the carriage return before it; a line
     * without its line feed (the last one of a file) gives its rest, less
     * a carriage return that ends it. */
    if (end > from && fldBuf[end - 1] == '\r')
        end--;
    *n = end - from;
    vari_start = lf ? static_cast<int32_t>(lf - fldBuf) + 1 : len;
    return from;
}

/* The value text of n characters at from, or the empty text for -1. */
static char *field_text(const char *fldBuf, int32_t from, int32_t n)
{
    return n >= 0 ? pool_copy(fldBuf + from, static_cast<size_t>(n)) : emptyText;
}

void process_fixed_record(FLD_STRUCT *field, char *fldBuf)
{
    /* The list is the current type's (rec_type); its delimiter ends the
     * delimited fields. */
    char delim = (rec_type >= 0 && rec_type < F2G_TYPES) ? record[rec_type].fld_delim : ',';
    int32_t len = static_cast<int32_t>(strlen(fldBuf));
    int32_t textLen = static_cast<int32_t>(strcspn(fldBuf, "\r\n"));
    vari_start = 0;
    /* The list holds the fields newest first; they are cut in the order
     * of their definition.  A list of up to F2G_CUTS_KEPT fields is taken
     * into a table and walked from its end; their values are found first
     * and then copied into one piece of the pool, each with its
     * terminator. */
    FLD_STRUCT *order[F2G_CUTS_KEPT];
    int kept = 0;
    FLD_STRUCT *f = field;
    for (; f && kept < F2G_CUTS_KEPT; f = f->next)
        order[kept++] = f;
    if (f) {
        /* A longer list is turned round for the walk and back afterwards;
         * each value gets a piece of its own. */
        FLD_STRUCT *first = reverse_fields(field);
        for (f = first; f; f = f->next) {
            int32_t n;
            int32_t at = locate_field(f, fldBuf, len, textLen, delim, &n);
            f->field_value = field_text(fldBuf, at, n);
            f->value_len = static_cast<uint32_t>(strlen(f->field_value));
        }
        reverse_fields(first);
        return;
    }

    int32_t from[F2G_CUTS_KEPT];
    int32_t count[F2G_CUTS_KEPT];
    uint32_t total = 0;
    for (int i = kept - 1; i >= 0; i--) {
        from[i] = locate_field(order[i], fldBuf, len, textLen, delim, &count[i]);
        if (count[i] >= 0)
            total += static_cast<uint32_t>(count[i]) + 1;
    }
    char *block = total > 0 ? static_cast<char *>(ged_alloc_pool(total)) : nullptr;
    for (int i = kept - 1; i >= 0; i--) {
        if (count[i] < 0 || !block) {
            /* No value text; or the pool could not supply the piece (it
             * has reported 3). */
            order[i]->field_value = emptyText;
            order[i]->value_len = 0;
            continue;
        }
        memcpy(block, fldBuf + from[i], static_cast<size_t>(count[i]));
        block[count[i]] = 0;
        order[i]->field_value = block;
        order[i]->value_len = static_cast<uint32_t>(strlen(block));
        block += count[i] + 1;
    }
}

/* process_fixed_record(field, line) for the line of len characters in
 * recBuf, which may be cut in place: a list of delimited fields only (the
 * usual kind), of at most F2G_CUTS_KEPT fields, takes its values as
 * pieces of the line itself, each ended by a terminator written over the
 * character after it.  Those characters are never part of a later value:
 * every delimited field begins after the end of the one before.  Other
 * lists are cut by process_fixed_record. */
static void cut_line(FLD_STRUCT *field, char *line, int32_t len)
{
    if (!cutOrder.valid || field != cutOrder.head) {
        int kept = 0;
        FLD_STRUCT *f = field;
        for (; f && kept < F2G_CUTS_KEPT && f->field_len == 0; f = f->next)
            cutOrder.order[kept++] = f;
        cutOrder.kept = kept;
        cutOrder.inPlace = f == nullptr;
        cutOrder.head = field;
        cutOrder.valid = true;
    }
    if (!cutOrder.inPlace) {
        process_fixed_record(field, line);
        return;
    }
    FLD_STRUCT *const *order = cutOrder.order;
    const int kept = cutOrder.kept;
    const char delim = (rec_type >= 0 && rec_type < F2G_TYPES) ? record[rec_type].fld_delim : ',';
    /* locate_field for delimited fields, with the position kept here. */
    int32_t from = 0;
    for (int i = kept - 1; i >= 0; i--) {
        if (from >= len) {
            order[i]->field_value = emptyText;
            order[i]->value_len = 0;
            continue;
        }
        const size_t rest = static_cast<size_t>(len - from);
        const char *found = static_cast<const char *>(memchr(line + from, delim, rest));
        int32_t end, next;
        if (found) {
            end = static_cast<int32_t>(found - line);
            next = end + 1;
        } else {
            const char *lf = static_cast<const char *>(memchr(line + from, '\n', rest));
            end = lf ? static_cast<int32_t>(lf - line) : len;
            next = lf ? end + 1 : len;
            if (end > from && line[end - 1] == '\r')
                end--;
        }
        line[end] = 0;
        order[i]->field_value = line + from;
        order[i]->value_len = static_cast<uint32_t>(end - from);
        from = next;
    }
    vari_start = from;
}

/* Sets the values of a list back to the empty text, once the pool that
 * held them is reset for good. */
static void clear_field_values(FLD_STRUCT *field)
{
    for (; field; field = field->next) {
        field->field_value = emptyText;
        field->value_len = 0;
    }
}

/* ===================================================================
 * Filling the copied template: field_to_ged.
 * =================================================================== */

enum { FG_TYPE, FG_FIELD, FG_XREF, FG_CONC, FG_NAME, FG_SEP, FG_DATE, FG_KEYS };
static const PARM_STRUCT field_to_ged_keys[FG_KEYS + 1] = {
    {"TYPE", ""}, {"FIELD", ""}, {"XREF", ""}, {"CONC", ""},
    {"NAME", ""}, {"SEP", ""}, {"DATE", ""}, {"", ""}};

/* One piece of a NAME or DATE value: n characters at p, not terminated. */
struct F2G_PIECE {
    const char *p;
    size_t n;
};

/* Splits the first len characters of s (none of them a terminator) at
 * tokc into at most F2G_PARTS_MAX pieces, as successive findtok calls cut
 * a copy of them (spaces before a piece skipped, each tokc consumed, an
 * empty piece ends the split); returns their count.  The pieces stay in
 * s: nothing needs cutting. */
static int split_parts(const char *s, size_t len, char tokc, F2G_PIECE parts[F2G_PARTS_MAX])
{
    int n = 0;
    size_t i = 0;
    while (n < F2G_PARTS_MAX) {
        while (i < len && s[i] == ' ')
            i++;
        size_t start = i;
        while (i < len && s[i] != tokc)
            i++;
        size_t count = i - start;
        if (i < len)
            i++;
        if (count == 0)
            break;
        parts[n++] = {s + start, count};
    }
    return n;
}

/* A value text being built, at most F2G_VALUE_SIZE - 1 characters; what
 * does not fit is left out. */
struct F2G_TEXT {
    char text[F2G_VALUE_SIZE];
    size_t len;
};

static void text_add(F2G_TEXT *t, const char *p, size_t n)
{
    size_t room = F2G_VALUE_SIZE - 1 - t->len;
    if (n > room)
        n = room;
    memcpy(t->text + t->len, p, n);
    t->len += n;
}

static void text_add_char(F2G_TEXT *t, char c)
{
    if (t->len < F2G_VALUE_SIZE - 1)
        t->text[t->len++] = c;
}


/* CONC: the values of the listed fields joined by sep into parstrng;
 * returns the length of the result. */
static size_t join_fields(FLD_STRUCT *const *fields, int16_t count, const char *sep,
                          char parstrng[F2G_VALUE_SIZE])
{
    size_t len = 0, lastValueEnd = 0;
    int nonEmpty = 0;
    const size_t sepLen = strlen(sep);
    for (int16_t i = 0; i < count; i++) {
        FLD_STRUCT *f = fields[i];
        if (!f)
            continue;
        if (f->field_value[0])
            nonEmpty++;
        size_t n = f->value_len;
        if (n > F2G_VALUE_SIZE - 1 - len)
            n = F2G_VALUE_SIZE - 1 - len;
        memcpy(parstrng + len, f->field_value, n);
        len += n;
        lastValueEnd = len;
        n = sepLen;
        if (n > F2G_VALUE_SIZE - 1 - len)
            n = F2G_VALUE_SIZE - 1 - len;
        memcpy(parstrng + len, sep, n);
        len += n;
    }
    const size_t result = nonEmpty ? lastValueEnd : 0;
    parstrng[result] = 0;
    return result;
}

/* value without its leading blanks, as ged_get_value gives it back
 * once it is set. */
static const char *skip_blanks(const char *value)
{
    while (*value == ' ' || (*value >= '\t' && *value <= '\r'))
        value++;
    return value;
}

/* NAME: given names, each followed by a blank, then the surname between
 * slashes; the surname is the last piece, or the first with R or r.
 * value is the node's value, of length characters (none of them a
 * terminator); at most F2G_VALUE_SIZE - 1 of them count.  The result is
 * terminated. */
static void name_text(const char *value, size_t length, bool surnameFirst, char tokc,
                      F2G_TEXT *out)
{
    F2G_PIECE parts[F2G_PARTS_MAX];
    int n = split_parts(value, length < F2G_VALUE_SIZE - 1 ? length : F2G_VALUE_SIZE - 1, tokc,
                        parts);
    out->len = 0;
    if (n > 0) { /* no piece at all: the value becomes empty */
        int surname = surnameFirst ? 0 : n - 1;
        for (int i = surnameFirst ? 1 : 0; i < (surnameFirst ? n : n - 1); i++) {
            text_add(out, parts[i].p, parts[i].n);
            text_add_char(out, ' ');
        }
        text_add_char(out, '/');
        text_add(out, parts[surname].p, parts[surname].n);
        text_add_char(out, '/');
    }
    out->text[out->len] = 0;
}

/* DATE: day, month name and year from the pieces at the positions that
 * the code names; value as for name_text. */
static void date_text(const char *value, size_t length, int16_t code, char tokc, F2G_TEXT *out)
{
    F2G_PIECE parts[F2G_PARTS_MAX];
    int n = split_parts(value, length < F2G_VALUE_SIZE - 1 ? length : F2G_VALUE_SIZE - 1, tokc,
                        parts);

    int day = 1, month = 2, year = 3;
    switch (code) {
    case 213: day = 2; month = 1; year = 3; break;
    case 321: day = 3; month = 2; year = 1; break;
    case 231: day = 2; month = 3; year = 1; break;
    case 312: day = 3; month = 1; year = 2; break;
    case 132: day = 1; month = 3; year = 2; break;
    default: break;
    }

    out->len = 0;
    if (day <= n) {
        text_add(out, parts[day - 1].p, parts[day - 1].n);
        text_add_char(out, ' ');
    }
    if (month <= n) {
        int16_t m = decimal_piece(parts[month - 1].p, parts[month - 1].n);
        if (m >= 1 && m <= F2G_MONTHS) {
            text_add(out, months[m - 1].mon, monthLengths.of[m - 1]);
            text_add_char(out, ' ');
        }
    }
    if (year <= n)
        text_add(out, parts[year - 1].p, parts[year - 1].n);
    out->text[out->len] = 0;
}

/* The NAME and then the DATE reformatting that a parse asks for, applied
 * to value (the node's value as ged_get_value gives it, of *len
 * characters, none of them a terminator), each step to the value the
 * step before would leave; the result, held in *name or *date, or value
 * itself when neither is asked for; *len becomes its length. */
static const char *reformat_value(const F2G_PARSED *p, const char *value, F2G_TEXT *name,
                                  F2G_TEXT *date, size_t *len)
{
    if (p->hasName) {
        name_text(value, *len, p->surnameFirst, p->sep_char[0], name);
        /* The line takes the name as it is; the DATE step reads it back
         * as a value, without its leading blanks. */
        if (!p->hasDate) {
            *len = name->len;
            return name->text;
        }
        value = skip_blanks(name->text);
        *len = name->len - static_cast<size_t>(value - name->text);
    }
    if (p->hasDate) {
        date_text(value, *len, p->dateCode, p->sep_char[0], date);
        value = date->text;
        *len = date->len;
    }
    return value;
}

/* A field numbered 1 to F2G_FIELD_REF_MAX of the type, or none. */
static FLD_STRUCT *referenced_field(int16_t kind, int16_t n)
{
    return (n >= 1 && n <= F2G_FIELD_REF_MAX) ? find_field_struct(kind, n) : nullptr;
}


/* The parse of the function line text at line: from the cache, or made
 * now.  The parameters are the text from its first blank, at most
 * F2G_PARMS_SIZE - 1 characters of it. */
static F2G_PARSED *parse_field_to_ged(const unsigned char *line)
{
    const char *text = line ? ged_s(line) : "";
    uintptr_t slot = (reinterpret_cast<uintptr_t>(line) / sizeof(void *)) % F2G_PARSE_CACHE;
    F2G_PARSED *p = &parseCache[slot];
    if (p->used && strcmp(p->key, text) == 0)
        return p;

    size_t textLen = strnlen(text, F2G_PARSE_KEY_SIZE);
    if (textLen < F2G_PARSE_KEY_SIZE) {
        memcpy(p->key, text, textLen + 1);
        p->used = true;
    } else {
        p = &parseUncached;
    }
    char work[F2G_PARMS_SIZE];
    copy_bounded(work, sizeof work, text + strcspn(text, F2G_BLANKS));
    PARM_STRUCT parms[FG_KEYS + 1];
    memcpy(parms, field_to_ged_keys, sizeof parms);
    find_parms(work, parms, FG_KEYS);

    p->kind = type_index(parms[FG_TYPE].pvalu);
    p->hasField = parms[FG_FIELD].pvalu[0] != 0;
    p->hasXref = parms[FG_XREF].pvalu[0] != 0;
    p->hasConc = parms[FG_CONC].pvalu[0] != 0;
    p->hasName = parms[FG_NAME].pvalu[0] != 0;
    p->hasDate = parms[FG_DATE].pvalu[0] != 0;
    p->plainField = p->hasField && !p->hasXref && !p->hasConc && !p->hasName && !p->hasDate;
    p->field = decimal(parms[FG_FIELD].pvalu);
    p->xref = decimal(parms[FG_XREF].pvalu);
    p->concCount = 0;
    for (char *tok = findtok(parms[FG_CONC].pvalu, ','); tok && p->concCount < F2G_CONC_MAX;
         tok = findtok(nullptr, ','))
        p->conc[p->concCount++] = decimal(tok);
    p->surnameFirst = parms[FG_NAME].pvalu[0] == 'R' || parms[FG_NAME].pvalu[0] == 'r';
    p->dateCode = decimal(parms[FG_DATE].pvalu);
    p->resolved = false;
    copy_bounded(p->sep_char, sizeof p->sep_char, parms[FG_SEP].pvalu);
    return p;
}

static void resolve_fields_again(F2G_PARSED *p);

/* Finds the fields that the parse names, unless they were found in the
 * type's present field list before. */
[[gnu::always_inline]] static inline void resolve_fields(F2G_PARSED *p)
{
    if (p->resolved && p->listHead == record[p->kind].field_list)
        return;
    resolve_fields_again(p);
}

/* resolve_fields when the fields must be found. */
static void resolve_fields_again(F2G_PARSED *p)
{
    FLD_STRUCT *head = record[p->kind].field_list;
    p->fieldRef = referenced_field(p->kind, p->field);
    p->xrefRef = referenced_field(p->kind, p->xref);
    for (int16_t i = 0; i < p->concCount; i++)
        p->concRef[i] = find_field_struct(p->kind, p->conc[i]);
    p->listHead = head;
    p->resolved = true;
}

/* The character count of the node's line when it is one word (its tag)
 * and nothing else, else 0.  A value set on such a line makes a new line
 * of the tag, one blank and the value, and so does every later value set
 * on that line; an empty value leaves it as it is. */
static size_t bare_tag_length(const NODE *node)
{
    if (!node || !node->line)
        return 0;
    const unsigned char *line = node->line;
    if (*line == '@' || charClasses.wordEnd[*line])
        return 0;
    const unsigned char *p = line + 1;
    while (!charClasses.wordEnd[*p])
        p++;
    return *p == 0 ? static_cast<size_t>(p - line) : 0;
}

/* What ged_set_value does with an empty value on a line of one word of
 * tagLen characters: only the length is set. */
static void set_bare_empty(NODE *node, size_t tagLen)
{
    node->length = static_cast<uint16_t>(tagLen > UINT16_MAX ? UINT16_MAX : tagLen);
}

/* Room for a new line of size bytes for node: from the room kept with
 * the template copy that node belongs to, or none. */
[[gnu::always_inline]] static inline unsigned char *room_for_line(const NODE *node, size_t size)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(node);
    if (at < reinterpret_cast<uintptr_t>(copyNodes) ||
        at >= reinterpret_cast<uintptr_t>(copyNodesEnd) || curPool != dataPool ||
        size > static_cast<size_t>(lineRoomEnd - lineRoom))
        return nullptr;
    unsigned char *line = lineRoom;
    lineRoom += size;
    return line;
}

/* ged_set_value(node, value) for a node whose line is one word of tagLen
 * characters (see bare_tag_length) and a value of n > 0 characters: the
 * new line is the tag, a blank and the value. */
[[gnu::always_inline]] static inline void set_bare_value(NODE *node, size_t tagLen,
                                                         const char *value, size_t n)
{
    unsigned char *line = room_for_line(node, tagLen + n + 2);
    if (!line) {
        ged_set_value(node, ged_u(value));
        return;
    }
    memcpy(line, node->line, tagLen);
    line[tagLen] = ' ';
    memcpy(line + tagLen + 1, value, n + 1);
    node->line = line;
    const size_t len = tagLen + 1 + n;
    node->length = static_cast<uint16_t>(len > UINT16_MAX ? UINT16_MAX : len);
}

/* ged_set_xref(node, xref) for a node whose line is one word of tagLen
 * characters and a cross-reference of n > 0 characters: the new line is
 * the cross-reference, a blank and the tag. */
static void set_bare_xref(NODE *node, size_t tagLen, const char *xref, size_t n)
{
    unsigned char *line = room_for_line(node, tagLen + n + 2);
    if (!line) {
        ged_set_xref(node, ged_u(xref));
        return;
    }
    memcpy(line, xref, n);
    line[n] = ' ';
    memcpy(line + n + 1, node->line, tagLen + 1);
    node->line = line;
    const size_t len = tagLen + 1 + n;
    node->length = static_cast<uint16_t>(len > UINT16_MAX ? UINT16_MAX : len);
}

[[gnu::noinline]] static int16_t fill_line_general(NODE *gedTree, F2G_PARSED *p, size_t tagLen);

/* field_to_ged(gedTree, line) for the parse p of line, where tagLen is
 * bare_tag_length(gedTree). */
static int16_t fill_line(NODE *gedTree, F2G_PARSED *p, size_t tagLen)
{
    if (!p->plainField)
        return fill_line_general(gedTree, p, tagLen);
    /* FIELD alone, the usual line: its field's value set as it is. */
    resolve_fields(p);
    const char *value = p->fieldRef ? p->fieldRef->field_value : nullptr;
    if (value) {
        if (tagLen > 0 && !value[0])
            set_bare_empty(gedTree, tagLen);
        else if (tagLen > 0 && curPool)
            set_bare_value(gedTree, tagLen, value, p->fieldRef->value_len);
        else
            ged_set_value(gedTree, ged_u(value));
    }
    return 1;
}

/* fill_line for every parse. */
static int16_t fill_line_general(NODE *gedTree, F2G_PARSED *p, size_t tagLen)
{
    if (!p->hasField && !p->hasXref && !p->hasConc)
        return 15;
    resolve_fields(p);

    /* The value that FIELD or CONC gives; none when neither does. */
    char parstrng[F2G_VALUE_SIZE];
    const char *value = nullptr;
    size_t valueLen = 0; /* characters of value */
    if (p->hasConc) {
        valueLen = join_fields(p->concRef, p->concCount, p->sep_char, parstrng);
        value = parstrng;
    } else if (p->hasField && p->fieldRef) {
        value = p->fieldRef->field_value;
        valueLen = p->fieldRef->value_len;
    }

    if (!p->hasName && !p->hasDate) {
        if (value) {
            if (tagLen > 0 && !value[0])
                set_bare_empty(gedTree, tagLen);
            else if (tagLen > 0 && curPool)
                set_bare_value(gedTree, tagLen, value, valueLen);
            else
                ged_set_value(gedTree, ged_u(value));
        }
    } else if (tagLen > 0 && !(value && value[0])) {
        /* No value, or an empty one: every reformatted value is empty. */
        set_bare_empty(gedTree, tagLen);
    } else if (tagLen > 0 && curPool) {
        /* Setting the value and then each reformatted one would build a
         * line per step, each the tag, a blank and the step's value: only
         * the last is needed. */
        F2G_TEXT name, date;
        const char *from = skip_blanks(value);
        size_t resultLen = valueLen - static_cast<size_t>(from - value);
        const char *result = reformat_value(p, from, &name, &date, &resultLen);
        if (result[0]) {
            set_bare_value(gedTree, tagLen, result, resultLen);
        } else {
            /* An empty result keeps the blank after the tag. */
            ged_set_value(gedTree, ged_u(value));
            ged_set_value(gedTree, ged_u(result));
        }
    } else {
        if (value)
            ged_set_value(gedTree, ged_u(value));
        F2G_TEXT text;
        const unsigned char *current;
        if (p->hasName && (current = ged_get_value(gedTree)) != nullptr) {
            name_text(ged_s(current), strlen(ged_s(current)), p->surnameFirst, p->sep_char[0],
                      &text);
            ged_set_value(gedTree, ged_u(text.text));
        }
        if (p->hasDate && (current = ged_get_value(gedTree)) != nullptr) {
            date_text(ged_s(current), strlen(ged_s(current)), p->dateCode, p->sep_char[0],
                      &text);
            ged_set_value(gedTree, ged_u(text.text));
        }
    }
    if (p->hasXref) {
        FLD_STRUCT *f = p->xrefRef;
        if (f) {
            /* The value as it is when it begins with "@", else enclosed
             * in at-signs; each cut to its room. */
            char xrefld[F2G_XREF_SIZE];
            size_t len;
            if (f->field_value[0] == '@') {
                len = f->value_len < sizeof xrefld - 1 ? f->value_len : sizeof xrefld - 1;
                memcpy(xrefld, f->field_value, len);
            } else {
                const size_t most = F2G_XREF_VALUE_MAX;
                const size_t n = f->value_len < most ? f->value_len : most;
                xrefld[0] = '@';
                memcpy(xrefld + 1, f->field_value, n);
                xrefld[n + 1] = '@';
                len = n + 2;
            }
            xrefld[len] = 0;
            const size_t xrefTagLen = bare_tag_length(gedTree);
            if (curPool && xrefTagLen > 0)
                set_bare_xref(gedTree, xrefTagLen, xrefld, len);
            else
                ged_set_xref(gedTree, ged_u(xrefld));
        }
    }
    return 1;
}

int16_t field_to_ged(NODE *gedTree, unsigned char *line)
{
    return fill_line(gedTree, parse_field_to_ged(line), bare_tag_length(gedTree));
}

/* "call_grammar_functions" as a handler: runs the handler that the given
 * line's own tag names, as the definition walk does for every line.  A
 * line tagged call_grammar_functions itself names this adapter again and
 * does nothing. */
static int16_t call_grammar_handler(NODE *node, unsigned char *parms)
{
    (void)parms;
    if (!node || ged_match(ged_get_tag(node), ged_u("call_grammar_functions")) == 0)
        return 99;
    return call_grammar_functions(0, node, nullptr, nullptr);
}

/* ===================================================================
 * Replaying the walk of a known template copy.
 *
 * ged_traverse of a template copy against the OUTPUT record does nothing
 * but call handlers (and report lines without a pattern).  Which handler
 * it calls, for which line and with which parameter text, follows from
 * the definition tree, the registry and the tags and links of the copy as
 * it was made: a handler changes only the line it is handed, never a
 * link, and the walk reads a line's tag before it runs that line's
 * handlers.  The definition tree is not edited during the conversion
 * (see the top of this file), and the copy of a known template is the
 * same lines every time.  So the calls of one walk of a known template's
 * copy, recorded as they happen, are the calls of every later walk of its
 * copies while the registry keeps its size: they are made again in order,
 * with the engine's treatment of their statuses, and the walk is skipped.
 * A walk that reported anything, was stopped by a status, or called a
 * handler for a line outside the copy is not kept.
 * =================================================================== */

struct F2G_STEP {
    GED_HANDLER handler;   /* the handler itself, not its recorder       */
    int32_t node;          /* index of the line in the copy's nodes      */
    unsigned char *parms;  /* as the walk handed it: in the definition   */
    /* For field_to_ged: the parse of parms (whose text does not change)
     * and, when no call before this one is for the same line (which then
     * still has the text the copy gave it), bare_tag_length of the line;
     * else kTagUnknown. */
    F2G_PARSED *parse;
    size_t tagLen;
};
static const size_t kTagUnknown = SIZE_MAX;

struct F2G_WALK_PLAN {
    bool valid;            /* steps hold the calls of a complete walk   */
    bool recording;        /* a walk is running whose calls are noted   */
    bool spoiled;          /* the running walk's calls cannot be kept    */
    int depth;             /* handler calls now running                  */
    int16_t funcs;         /* numFuncsUsed when the calls were noted     */
    int count;
    F2G_STEP step[F2G_WALK_STEPS];
    F2G_PARSED parse[F2G_WALK_STEPS];      /* the steps' own parses      */
    bool touched[F2G_TEMPLATE_NODES];      /* lines a noted call was for */
};
static F2G_WALK_PLAN mainWalkPlan;
/* The thread's plan: the main thread's, or a worker's own copy. */
static thread_local F2G_WALK_PLAN *walkPlan = &mainWalkPlan;

static void forget_walk(void)
{
    walkPlan->valid = false;
    walkPlan->recording = false;
    walkPlan->spoiled = false;
    walkPlan->depth = 0;
    walkPlan->count = 0;
    memset(walkPlan->touched, 0, sizeof walkPlan->touched);
}

/* The handler as registered: notes the call when it comes from a walk
 * being recorded (not from another handler), then makes it. */
template <GED_HANDLER Handler>
static int16_t recorded(NODE *node, unsigned char *parms)
{
    const bool outer = walkPlan->depth == 0;
    F2G_STEP *step = nullptr;
    if (outer && walkPlan->recording && !walkPlan->spoiled) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(node);
        if (walkPlan->count == F2G_WALK_STEPS || at < reinterpret_cast<uintptr_t>(copyNodes) ||
            at >= reinterpret_cast<uintptr_t>(copyNodesEnd)) {
            walkPlan->spoiled = true;
        } else {
            const int32_t index = static_cast<int32_t>(node - copyNodes);
            step = &walkPlan->step[walkPlan->count++];
            *step = {Handler, index, parms, nullptr,
                     walkPlan->touched[index] ? kTagUnknown : bare_tag_length(node)};
            walkPlan->touched[index] = true;
        }
    }
    walkPlan->depth++;
    const int16_t status = Handler(node, parms);
    walkPlan->depth--;
    if (outer && status >= 100)
        walkPlan->spoiled = true; /* it stops the walk */
    if (step != nullptr && Handler == field_to_ged) {
        F2G_PARSED *own = &walkPlan->parse[step - walkPlan->step];
        *own = *parse_field_to_ged(parms);
        step->parse = own;
    }
    return status;
}

/* ged_traverse(copy, grammar) for the copy of the known template at
 * copyNodes, by the recorded calls. */
static void replay_walk(void)
{
    for (int i = 0; i < walkPlan->count; i++) {
        const F2G_STEP *s = &walkPlan->step[i];
        NODE *node = copyNodes + s->node;
        int16_t status;
        if (s->parse != nullptr)
            status = fill_line(node, s->parse,
                               s->tagLen != kTagUnknown ? s->tagLen : bare_tag_length(node));
        else
            status = s->handler(node, s->parms);
        if (status == -1)
            exit(-1);
        if (status >= 100)
            return;
    }
}

/* ged_traverse(copy, grammar), made again from the calls of the last walk
 * when copy is the block copy of the template that walk was recorded on
 * (known: copy_template made it from lastTemplate), else walked and, for
 * a block copy, recorded. */
static void walk_copy(NODE *copy, NODE *grammar, bool known)
{
    const bool block = copy == copyNodes;
    if (block && known && walkPlan->valid && walkPlan->funcs == numFuncsUsed) {
        replay_walk();
        return;
    }
    forget_walk();
    if (!block) {
        ged_traverse(copy, grammar);
        return;
    }
    const uint32_t errors = errorsReported;
    walkPlan->recording = true;
    walkPlan->funcs = numFuncsUsed;
    ged_traverse(copy, grammar);
    walkPlan->recording = false;
    walkPlan->valid = !walkPlan->spoiled && errors == errorsReported;
}

/* ===================================================================
 * Driver.
 * =================================================================== */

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
        record[t].rec_type_code = -1;
    structPool = ged_create_pool(F2G_STRUCT_POOL_SIZE, sizeof(NODE));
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
    bomHeldLen = 0;
    for (size_t i = 0; i < sizeof mark; i++) {
        int c = getc(fi);
        if (c != mark[i]) {
            if (c != EOF)
                ungetc(c, fi);
            return;
        }
        if (i < sizeof bomHeld)
            bomHeld[bomHeldLen++] = mark[i];
    }
    bomHeldLen = 0;
}

/* fgets without the stream lock where the C library offers it: the
 * program has one thread, and this runs for every input line. */
static char *read_line(char *buf, int size, FILE *f)
{
#if defined(__GLIBC__)
    return fgets_unlocked(buf, size, f);
#else
    return fgets(buf, size, f);
#endif
}

/* The next line of fi into recBuf, as fgets with F2G_LINE_SIZE reads it;
 * false when nothing could be read. */
static bool read_input_line(void)
{
    size_t held = bomHeldLen;
    memcpy(recBuf, bomHeld, held);
    bomHeldLen = 0;
    if (!read_line(recBuf + held, static_cast<int>(F2G_LINE_SIZE - held), fi)) {
        recBuf[held] = 0;
        return held > 0;
    }
    return true;
}

/* Whether a line below a template's root is a function line, which the
 * copy leaves out. */
static bool is_function_line(const NODE *node)
{
    return node->line != nullptr && (node->line[0] == '+' || node->line[0] == '-');
}

/* The last template copied: for each kept line the place of its copy and
 * the text it had, all texts one after the other with their terminators.
 * The template is not edited while its type's lines are converted (see
 * the top of this file), so a copy made from this is the copy a walk of
 * the template would make. */
struct F2G_LAST_TEMPLATE {
    bool valid;
    NODE *root;
    int count;                                  /* kept lines             */
    uint32_t textLen[F2G_TEMPLATE_NODES];
    int16_t parentOf[F2G_TEMPLATE_NODES];       /* index, -1 for the root */
    int16_t childOf[F2G_TEMPLATE_NODES];        /* index, -1 for none     */
    int16_t siblingOf[F2G_TEMPLATE_NODES];      /* index, -1 for none     */
    size_t textTotal;
    unsigned char text[F2G_TEMPLATE_TEXT];
    /* The last copy as it was made, byte for byte, and where: a copy
     * made at the same place is the same bytes.  The pool hands out the
     * same places line after line, as it is reset after each. */
    unsigned char *block;
    unsigned char image[F2G_TEMPLATE_NODES * sizeof(NODE) + F2G_TEMPLATE_TEXT];
};
static F2G_LAST_TEMPLATE mainLastTemplate;
/* The thread's copy: the main thread's, or a worker's own. */
static thread_local F2G_LAST_TEMPLATE *lastTemplate = &mainLastTemplate;

static void forget_walk(void);

static void forget_template(void)
{
    lastTemplate->valid = false;
    forget_walk();
}

/* No template copy is being filled. */
static void forget_copy(void)
{
    copyNodes = copyNodesEnd = nullptr;
    lineRoom = lineRoomEnd = nullptr;
}

/* The copy from lastTemplate in one piece of the current pool, or none
 * when the template is not the one it was made from (or the pool has no
 * room: it has reported 3). */
static NODE *copy_known_template(NODE *tree, bool *known)
{
    *known = false;
    if (!lastTemplate->valid || lastTemplate->root != tree)
        return nullptr;
    const int count = lastTemplate->count;
    *known = true;
    const size_t nodeBytes = static_cast<size_t>(count) * sizeof(NODE);
    unsigned char *block = static_cast<unsigned char *>(
        ged_alloc_pool(static_cast<uint32_t>(nodeBytes + lastTemplate->textTotal + F2G_LINE_ROOM)));
    if (block == nullptr)
        return nullptr;
    NODE *nodes = reinterpret_cast<NODE *>(block);
    unsigned char *copyText = block + nodeBytes;
    copyNodes = nodes;
    copyNodesEnd = nodes + count;
    lineRoom = copyText + lastTemplate->textTotal;
    lineRoomEnd = lineRoom + F2G_LINE_ROOM;
    if (block == lastTemplate->block) {
        memcpy(block, lastTemplate->image, nodeBytes + lastTemplate->textTotal);
        return nodes;
    }
    memcpy(copyText, lastTemplate->text, lastTemplate->textTotal);
    for (int i = 0; i < count; i++) {
        NODE *node = &nodes[i];
        const size_t n = lastTemplate->textLen[i];
        node->line = copyText;
        copyText += n + 1;
        node->length = static_cast<uint16_t>(n > UINT16_MAX ? UINT16_MAX : n);
        const int16_t parent = lastTemplate->parentOf[i];
        const int16_t child = lastTemplate->childOf[i];
        const int16_t sibling = lastTemplate->siblingOf[i];
        node->parent = parent < 0 ? nullptr : &nodes[parent];
        node->child = child < 0 ? nullptr : &nodes[child];
        node->sibling = sibling < 0 ? nullptr : &nodes[sibling];
    }
    lastTemplate->block = block;
    memcpy(lastTemplate->image, block, nodeBytes + lastTemplate->textTotal);
    return nodes;
}

/* The node after node in a walk of tree in file order (a node, then the
 * nodes below it), *depth following it as its depth below tree; none
 * after the last. */
static inline NODE *next_in_walk(NODE *node, NODE *tree, int32_t *depth)
{
    if (node->child != nullptr) {
        ++*depth;
        return node->child;
    }
    while (node != tree && node->sibling == nullptr) {
        node = node->parent;
        --*depth;
    }
    return node == tree ? nullptr : node->sibling;
}

/* copy_clean_tree(tree), with every node and text of the copy in one
 * piece of the current pool: the template is walked once to measure it,
 * then the copy is laid out, and the outcome is kept in lastTemplate for
 * the next line.  A template of more than F2G_TEMPLATE_NODES kept lines,
 * or deeper than F2G_TEMPLATE_DEPTH, is left to copy_clean_tree. */
static NODE *copy_template(NODE *tree, bool *known)
{
    *known = false;
    if (tree == nullptr || curPool == nullptr)
        return nullptr;
    NODE *copy = copy_known_template(tree, known);
    if (*known)
        return copy;
    forget_template();

    NODE *source[F2G_TEMPLATE_NODES];
    int16_t parentOf[F2G_TEMPLATE_NODES]; /* index of the parent copy      */
    uint32_t textLen[F2G_TEMPLATE_NODES];
    int16_t keptAt[F2G_TEMPLATE_DEPTH + 1]; /* nearest kept copy per depth */
    int count = 0;
    size_t textTotal = 0;

    /* The walk: the root, then its subtree in file order.  A kept line's
     * copy goes under the copy of its nearest kept ancestor, after the
     * copies already there, as copy_clean_tree places it. */
    NODE *src = tree;
    int32_t depth = 0;
    for (;;) {
        bool kept = src == tree || !is_function_line(src);
        if (kept) {
            if (count == F2G_TEMPLATE_NODES)
                return copy_clean_tree(tree);
            if (src->line == nullptr)
                return nullptr; /* ged_copy_node makes nothing of it */
            size_t n = strlen(ged_s(src->line));
            if (n >= UINT32_MAX - 1)
                return copy_clean_tree(tree);
            source[count] = src;
            parentOf[count] = depth > 0 ? keptAt[depth - 1] : -1;
            textLen[count] = static_cast<uint32_t>(n);
            textTotal += n + 1;
            keptAt[depth] = static_cast<int16_t>(count);
            count++;
        } else {
            keptAt[depth] = depth > 0 ? keptAt[depth - 1] : -1;
        }
        if (src->child != nullptr && depth == F2G_TEMPLATE_DEPTH)
            return copy_clean_tree(tree);
        if ((src = next_in_walk(src, tree, &depth)) == nullptr)
            break;
    }

    const size_t nodeBytes = static_cast<size_t>(count) * sizeof(NODE);
    if (nodeBytes + textTotal > UINT32_MAX - F2G_LINE_ROOM)
        return copy_clean_tree(tree);
    unsigned char *block = static_cast<unsigned char *>(
        ged_alloc_pool(static_cast<uint32_t>(nodeBytes + textTotal + F2G_LINE_ROOM)));
    if (block == nullptr)
        return nullptr;
    NODE *nodes = reinterpret_cast<NODE *>(block);
    unsigned char *text = block + nodeBytes;
    copyNodes = nodes;
    copyNodesEnd = nodes + count;
    lineRoom = text + textTotal;
    lineRoomEnd = lineRoom + F2G_LINE_ROOM;
    NODE *lastChild[F2G_TEMPLATE_NODES];
    for (int i = 0; i < count; i++) {
        NODE *node = &nodes[i];
        const size_t n = textLen[i];
        memcpy(text, source[i]->line, n + 1);
        node->line = text;
        text += n + 1;
        node->length = static_cast<uint16_t>(n > UINT16_MAX ? UINT16_MAX : n);
        node->child = nullptr;
        node->sibling = nullptr;
        lastChild[i] = nullptr;
        if (parentOf[i] < 0) {
            node->parent = nullptr;
            continue;
        }
        NODE *parent = &nodes[parentOf[i]];
        node->parent = parent;
        if (lastChild[parentOf[i]] == nullptr)
            parent->child = node;
        else
            lastChild[parentOf[i]]->sibling = node;
        lastChild[parentOf[i]] = node;
    }

    if (textTotal <= F2G_TEMPLATE_TEXT) {
        lastTemplate->root = tree;
        lastTemplate->count = count;
        lastTemplate->textTotal = textTotal;
        memcpy(lastTemplate->text, block + nodeBytes, textTotal);
        for (int i = 0; i < count; i++) {
            const NODE *node = &nodes[i];
            lastTemplate->textLen[i] = textLen[i];
            lastTemplate->parentOf[i] = parentOf[i];
            lastTemplate->childOf[i] =
                node->child ? static_cast<int16_t>(node->child - nodes) : static_cast<int16_t>(-1);
            lastTemplate->siblingOf[i] =
                node->sibling ? static_cast<int16_t>(node->sibling - nodes) : static_cast<int16_t>(-1);
        }
        lastTemplate->block = block;
        memcpy(lastTemplate->image, block, nodeBytes + textTotal);
        lastTemplate->valid = true;
    }
    return nodes;
}


/* Whether ged_get_value(node) is a non-empty text: whether pruning keeps
 * the node as a leaf. */
static bool has_value(NODE *node)
{
    const unsigned char *p = node->line;
    if (p == nullptr)
        return false;
    if (*p == '@' || is_blank_char(*p)) {
        const unsigned char *value = ged_get_value(node);
        return value != nullptr && *value != 0;
    }
    p = past_word(p);
    while (is_blank_char(*p))
        p++;
    return *p != 0;
}

/* ged_prune_tree(tree, 0) and then ged_tree_to_file(tree, fp, level), in
 * one walk and without changing the tree.  Pruning keeps the root, every
 * line with a value and every line with such a line below it, so a line is
 * written once the walk finds a value at or below it; the lines above it
 * that wait for that are written first, as the level walk would reach
 * them.  tree must be a root. */
static void write_pruned(NODE *tree, FILE *fp, uint16_t level)
{
    const int32_t base = static_cast<int16_t>(level);
    int32_t depth = 0;   /* of node below tree                           */
    int32_t written = 0; /* the lines above node at depths below this are
                            written; the others wait                     */
    NODE *node = tree;
    for (;;) {
        if (written > depth)
            written = depth;
        if (depth == 0 || has_value(node)) {
            for (int32_t d = written; d <= depth; d++) {
                NODE *line = node;
                for (int32_t up = depth; up > d; up--)
                    line = line->parent;
                ged_fprintf_line(static_cast<int16_t>(base + d), line, fp, nullptr);
            }
            written = depth + 1;
        }
        if ((node = next_in_walk(node, tree, &depth)) == nullptr)
            return;
    }
}

/* One line of fi converted: read, cut, its template copy filled and
 * written; false when the type's file ends there (nothing more to read,
 * or a line too short). */
static bool convert_line(int16_t t, REC_STRUCT *rt, NODE *subData, NODE *subGram, FILE *fop)
{
    if (feof(fi) || !read_input_line())
        return false;
    const size_t lineLen = strlen(recBuf);
    if (lineLen < F2G_SHORT_LINE)
        return false;
    forget_copy();
    bool known;
    NODE *gedTree = copy_template(subData, &known);
    rec_type = t; /* a define_record line of the last line may have moved it */
    cut_line(rt->field_list, recBuf, static_cast<int32_t>(lineLen));
    if (gedTree) {
        walk_copy(gedTree, subGram, known);
        if (gedTree->parent == nullptr) {
            write_pruned(gedTree, fop, rt->level);
        } else {
            ged_prune_tree(gedTree, 0);
            ged_tree_to_file(gedTree, fop, rt->level);
        }
    }
    ged_set_pool(dataPool);
    ged_reset_pool();
    return true;
}

/* ===================================================================
 * Converting lines in parallel.
 *
 * Once a type's template copy and the calls of its walk are kept
 * (lastTemplate, walkPlan) and every call is a field_to_ged whose parse
 * is kept too, a line's output depends on that line alone: its fields
 * are all cut from it, the copy is made afresh and the same calls fill
 * it.  The rest of the file can then be converted by worker threads
 * (gedpar), each with copies of that state, on chunks of the file: a
 * worker starts at the first line of its chunk (the first byte after a
 * line feed) and converts every line that starts in the chunk, into the
 * chunk's memory.  It stops early at a line it cannot take as the plain
 * loop would: the last, a short one, or one whose conversion reports
 * anything.
 *
 * The main thread takes the chunks in order: one that starts exactly
 * where the lines done so far end has its output written; anywhere else
 * the main thread converts lines itself, as the plain loop does (so every
 * message comes in order), until it meets the start of a chunk again.
 * =================================================================== */

namespace {

constexpr int64_t CHUNK_BYTES = 131072;

/* A worker's copies of the main thread's state, made by the main thread
 * before the workers start. */
struct line_copy {
    REC_STRUCT records[F2G_TYPES];
    FLD_STRUCT *fields;
    F2G_WALK_PLAN *plan;
    F2G_LAST_TEMPLATE *tmpl;
};

/* What the workers share, set up by the main thread and then only read. */
struct line_setup {
    int16_t type;
    NODE *subData;
    int fd;
    line_copy copies[GED_PARALLEL_WORKERS_MAX];
};

struct line_worker {
    const line_setup *setup;
    char *line;
    POOL *pool;
};

/* Fills copy from the main thread's state; false when memory runs out. */
bool copy_state(line_copy *copy)
{
    size_t total = 0;
    for (const REC_STRUCT &r : record)
        for (FLD_STRUCT *f = r.field_list; f; f = f->next)
            total++;
    copy->fields = static_cast<FLD_STRUCT *>(calloc(total ? total : 1, sizeof(FLD_STRUCT)));
    copy->plan = static_cast<F2G_WALK_PLAN *>(malloc(sizeof(F2G_WALK_PLAN)));
    copy->tmpl = static_cast<F2G_LAST_TEMPLATE *>(malloc(sizeof(F2G_LAST_TEMPLATE)));
    if (!copy->fields || !copy->plan || !copy->tmpl)
        return false;
    size_t used = 0;
    for (int t = 0; t < F2G_TYPES; t++) {
        copy->records[t] = record[t];
        FLD_STRUCT **link = &copy->records[t].field_list;
        for (FLD_STRUCT *f = record[t].field_list; f; f = f->next) {
            FLD_STRUCT *dup = &copy->fields[used++];
            *dup = *f;
            *link = dup;
            link = &dup->next;
        }
        *link = nullptr;
    }
    /* Only the parts in use are copied: the rest of these large tables
     * is never read and need not take memory. */
    F2G_WALK_PLAN *plan = copy->plan;
    plan->valid = walkPlan->valid;
    plan->recording = false;
    plan->spoiled = false;
    plan->depth = 0;
    plan->funcs = walkPlan->funcs;
    plan->count = walkPlan->count;
    for (int i = 0; i < walkPlan->count; i++) {
        plan->step[i] = walkPlan->step[i];
        if (walkPlan->step[i].parse != nullptr) {
            plan->parse[i] = *walkPlan->step[i].parse;
            plan->step[i].parse = &plan->parse[i];
        }
    }
    F2G_LAST_TEMPLATE *tmpl = copy->tmpl;
    const F2G_LAST_TEMPLATE *from = lastTemplate;
    tmpl->valid = from->valid;
    tmpl->root = from->root;
    tmpl->count = from->count;
    tmpl->textTotal = from->textTotal;
    for (int i = 0; i < from->count; i++) {
        tmpl->textLen[i] = from->textLen[i];
        tmpl->parentOf[i] = from->parentOf[i];
        tmpl->childOf[i] = from->childOf[i];
        tmpl->siblingOf[i] = from->siblingOf[i];
    }
    memcpy(tmpl->text, from->text, from->textTotal);
    tmpl->block = nullptr; /* no copy made by this worker yet */
    return true;
}

void free_line_setup(line_setup *setup)
{
    for (line_copy &copy : setup->copies) {
        free(copy.fields);
        free(copy.plan);
        free(copy.tmpl);
    }
    free(setup);
}

void end_line_worker(void *context)
{
    line_worker *w = static_cast<line_worker *>(context);
    if (w->pool) {
        ged_set_pool(w->pool);
        ged_destroy_pool();
    }
    walkPlan = &mainWalkPlan;
    lastTemplate = &mainLastTemplate;
    recBuf = nullptr;
    dataPool = nullptr;
    free(w->line);
    free(w);
}

void *begin_line_worker(void *shared, int32_t number)
{
    const line_setup *setup = static_cast<const line_setup *>(shared);
    inWorker = true;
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
    const line_copy *copy = &setup->copies[number];
    for (int t = 0; t < F2G_TYPES; t++)
        record[t] = copy->records[t];
    walkPlan = copy->plan;
    lastTemplate = copy->tmpl;
    recBuf = w->line;
    dataPool = w->pool;
    ged_set_pool(dataPool);
    rec_type = setup->type;
    return w;
}

/* Converts the lines that start in the chunk, as far as the worker may. */
void convert_lines(void *context, GedChunk *chunk)
{
    line_worker *w = static_cast<line_worker *>(context);
    const int16_t t = w->setup->type;
    REC_STRUCT *rt = &record[t];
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
        if (!read_line(recBuf, F2G_LINE_SIZE, chunk->view) || ferror(chunk->view)) {
            chunk->stopped = true;
            break;
        }
        const size_t lineLen = strlen(recBuf);
        const int64_t after = ftello(chunk->view);
        if (lineLen < F2G_SHORT_LINE || after <= pos) {
            chunk->stopped = true;
            break;
        }
        ged_chunk_mark(chunk, 1, &mark);
        workerFailed = false;
        forget_copy();
        bool known;
        NODE *gedTree = copy_template(w->setup->subData, &known);
        rec_type = t;
        cut_line(rt->field_list, recBuf, static_cast<int32_t>(lineLen));
        const bool replays = gedTree && gedTree == copyNodes && known && walkPlan->valid &&
                             walkPlan->funcs == numFuncsUsed && gedTree->parent == nullptr;
        if (replays) {
            replay_walk();
            write_pruned(gedTree, chunk->outs[0], rt->level);
        }
        ged_set_pool(dataPool);
        ged_reset_pool();
        if (!replays || workerFailed) {
            ged_chunk_undo(chunk, 1, &mark);
            chunk->stopped = true;
            break;
        }
        pos = after;
        chunk->end = pos;
    }
    forget_copy();
}

/* Whether the lines of type t from here on can be converted by workers:
 * the kept walk replays field_to_ged calls only, the fields are cut in
 * place and nothing is held back from the start of the file. */
bool lines_independent(REC_STRUCT *rt, NODE *subData)
{
    /* Where a write fails, what the output holds then follows the order
     * of writes only as far as it does with the thread that writes it
     * behind; and a file read while written takes its bytes from that
     * order too. */
    struct stat input;
    if (!foBehind || fstat(fileno(fi), &input) != 0 ||
        (input.st_dev == foFile.st_dev && input.st_ino == foFile.st_ino))
        return false;
    if (bomHeldLen != 0 || curPool != dataPool || !lastTemplate->valid ||
        lastTemplate->root != subData || !walkPlan->valid || walkPlan->funcs != numFuncsUsed ||
        !cutOrder.valid || !cutOrder.inPlace || cutOrder.head != rt->field_list)
        return false;
    for (int i = 0; i < walkPlan->count; i++)
        if (walkPlan->step[i].parse == nullptr)
            return false;
    return true;
}

/* The main thread's own line loop in a parallel conversion. */
struct plain_lines {
    int16_t type;
    REC_STRUCT *rt;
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
    if (at >= 0 && at != l->fiAt && fseeko(fi, at, SEEK_SET) != 0)
        ged_error(F2G_INPUT_READ_ERROR, nullptr);
    if (!convert_line(l->type, l->rt, l->subData, l->subGram, l->fop))
        return false;
    *next = l->fiAt = ftello(fi);
    return true;
}

} // namespace

/* The rest of fi's lines, as convert_line converts them one after the
 * other, by workers where they allow it (see above); false, and nothing
 * read, when they do not. */
static bool convert_rest_in_parallel(int16_t t, REC_STRUCT *rt, NODE *subData, NODE *subGram,
                                     FILE *fop)
{
    const int64_t base = ftello(fi);
    if (base < 0 || !ged_threads_allowed() || !lines_independent(rt, subData))
        return false;
    line_setup *setup = static_cast<line_setup *>(calloc(1, sizeof(line_setup)));
    if (!setup)
        return false;
    setup->type = t;
    setup->subData = subData;
    setup->fd = fileno(fi);
    bool copied = true;
    for (line_copy &copy : setup->copies)
        copied = copied && copy_state(&copy);
    const GedParallelWork work = {setup, begin_line_worker, convert_lines, end_line_worker};
    GED_PARALLEL *run =
        copied ? ged_parallel_start(setup->fd, base, CHUNK_BYTES, 1, &work) : nullptr;
    if (!run) {
        free_line_setup(setup);
        return false;
    }

    plain_lines plain = {t, rt, subData, subGram, fop, base};
    ged_parallel_run(run, base, &fop, 1, next_plain_line, &plain);
    free_line_setup(setup);
    return true;
}

/* Converts every line of type t's input file; false when the type has no
 * template to fill (reported here). */
static bool convert_type(int16_t t, NODE *grammar, FILE *fop)
{
    REC_STRUCT *rt = &record[t];
    rec_type = t;
    if (on_changeable_disk(rt->filepath))
        post_open_msg(rt->filepath, "\n load fixed file\n");
    fi = efopen(rt->filepath, "rb");
    if (!fi)
        return false;
    use_buffer(fi, inBuffer);
    ged_set_pool(dataPool);
    NODE *subGram = ged_ask_string(grammar, ged_u("OUTPUT"), 1);
    char treepath[F2G_TREEPATH_SIZE];
    snprintf(treepath, sizeof treepath, "OUTPUT %s", rt->node);
    NODE *subData = ged_ask_string(grammar, ged_u(treepath), 1);
    if (!subGram || !subData) {
        fprintf(stderr,
                "The definition file has no template for record type %c: "
                "no line tagged %s under an OUTPUT record.\n",
                'A' + t, rt->node);
        close_stream(fi);
        fi = nullptr;
        return false;
    }

    /* Nothing kept from another type's lines is used for this one's. */
    forget_template();
    skip_byte_order_mark();
    /* Once the walk of a line is kept, the rest may go to workers. */
    bool tried = false;
    while (convert_line(t, rt, subData, subGram, fop)) {
        if (!tried && walkPlan->valid) {
            tried = true;
            if (convert_rest_in_parallel(t, rt, subData, subGram, fop))
                break;
        }
    }
    forget_copy();
    /* A read error must not pass for the end of the file: the lines after
     * it would be lost from a run that reports success. */
    if (ferror(fi))
        ged_error(F2G_INPUT_READ_ERROR, nullptr);
    clear_field_values(rt->field_list);
    close_stream(fi);
    fi = nullptr;
    return true;
}

int16_t process(FILE *fgp, FILE *fop)
{
    grammarPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    ged_set_pool(grammarPool);
    recBuf = grammarPool ? static_cast<char *>(ged_alloc_pool(F2G_LINE_SIZE)) : nullptr;
    if (!recBuf) {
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

    dataPool = ged_open_pool(F2G_POOL_SIZE, sizeof(NODE));
    if (!dataPool) {
        destroy_pools();
        return 0;
    }
    ged_set_pool(dataPool);
    for (int16_t t = 0; t < F2G_TYPES; t++) {
        if (record[t].rec_type_code == -1)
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

static void print_usage(void)
{
    fputs("Correct format: program gedcomfile \n\n", stdout);
    fputs("This program creates a GEDCOM file from a fixed format input.\n", stdout);
}

static const char USAGE_SYNOPSIS[] = "Usage: flat2ged gedcomfile deffile\n";

static void print_help(void)
{
    fputs(USAGE_SYNOPSIS, stdout);
    fputs("Creates the GEDCOM file gedcomfile from flat input files (one record per\n"
          "line, fields at fixed columns or between delimiters): the definition file\n"
          "deffile names the input files, says how their lines are cut into fields\n"
          "and holds the GEDCOM template that each line fills.  Either file name may\n"
          "be the device name PRINTER or SCREEN (standard output).\n"
          "\n"
          "Options (only before the file names):\n"
          "  --help     print this help and exit\n"
          "  --version  print the version and exit\n"
          "\n"
          "Exit status: 0 when the conversion completed, 1 for a usage error,\n"
          "255 after an error message.\n"
          "See the manual page flat2ged(1).\n",
          stdout);
}

/* Everything main does after the handler is installed; the exit status.
 * Arguments before the file names that begin with "--" are options; "--"
 * alone ends them. */
static int run(int argc, char *argv[])
{
    int first = 1;
    while (first < argc && strncmp(argv[first], "--", 2) == 0) {
        const char *arg = argv[first++];
        if (strcmp(arg, "--") == 0)
            break;
        if (strcmp(arg, "--help") == 0) {
            print_help();
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            fputs("flat2ged " F2G_VERSION "\n", stdout);
            return 0;
        }
        fprintf(stderr, "flat2ged: unknown option \"%s\"\n%s", arg, USAGE_SYNOPSIS);
        return F2G_EXIT_USAGE;
    }
    if (first >= argc) {
        print_usage();
        return F2G_EXIT_USAGE;
    }
    fo = efopen(argv[first], "wb");
    /* A regular output file is written from a background thread (a write
     * error still shows as 109, at the latest when the file is closed);
     * any other stream gets the large buffer. */
    if (fo && !is_standard_stream(fo)) {
        FILE *behind = ged_write_behind(fo);
        if (behind == fo)
            use_buffer(fo, outBuffer);
        foBehind = behind != fo && fstat(fileno(fo), &foFile) == 0;
        fo = behind;
    }
    fg = fo ? efopen(first + 1 < argc ? argv[first + 1] : nullptr, "rb") : nullptr;
    int status = F2G_EXIT_FATAL;
    if (fo && fg) {
        setupFunc();
        initialize_gedcom_to_flatfile();
        status = process(fg, fo);
    }
    close_stream(fg);
    fg = nullptr;
    bool written = close_stream(fo);
    fo = nullptr;
    if (!written)
        ged_error(109, nullptr);
    return status;
}

int main(int argc, char *argv[])
{
    f2g_reset_state();
    ged_set_error_handler(my_ged_error);
    exit(run(argc, argv));
}
