/*
 * myproc.cpp: ged2flat, GEDCOM in, flat record files out.
 *
 * The definition file's DEFINITION record defines up to 26 output record
 * types (define_record) and their fields (define_field); its pattern
 * records name the handlers that run while each GEDCOM record is walked
 * against them: init_record gives a type's fields their defaults, the
 * field handlers fill values, put_record writes the record and releases
 * the values.
 *
 * Pools and what they hold:
 *   grammarPool  the definition tree, for the run (local to process)
 *   dataPool     the GEDCOM record being walked, reset after each record
 *   structPool   field structures, default texts, STORE values, and the
 *                record buffer when --max-record is given; for the run
 *   valuePool    field values of the records being assembled, reset by
 *                every put_record
 * A field value released by a valuePool reset is never read again: a
 * generation count tells field_value() to give the default text instead.
 *
 * All program state is file-scope and reset_ged2flat_state() resets it.
 * The program ends only in my_ged_error() (status 255 after a message)
 * and in main().
 */
#include "myproc.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#ifndef G2F_VERSION
#define G2F_VERSION "1.0.0"
#endif

/* ===================================================================
 * Program state.
 * =================================================================== */

thread_local REC_STRUCT record[G2F_NUM_TYPES];
int16_t rec_line_count[G2F_NUM_TYPES];
thread_local int16_t rec_type;
char stop_all;
POOL *structPool;
thread_local POOL *valuePool;
thread_local SUBFLD_STRUCT subfield[G2F_SUBFIELDS];
thread_local int16_t multi_fld_ptr[G2F_GROUPS];
thread_local char rec_xref[G2F_XREF_SIZE];
uint32_t maxRecordBytes;

const month_entry months[G2F_MONTHS] = {
    {"APR", "04"}, {"AUG", "08"}, {"DEC", "12"}, {"FEB", "02"},
    {"JAN", "01"}, {"JUL", "07"}, {"JUN", "06"}, {"MAR", "03"},
    {"MAY", "05"}, {"NOV", "11"}, {"OCT", "10"}, {"SEP", "09"}};

static const char PRINTER_DEVICE[] = "/dev/lp0";
static const int16_t UDE_END_LEVEL = 2;
static const unsigned char UDE_END_TAG[] = "UDER";
static const int16_t PAGE_LINES_AFTER_HEADING = 2;
static const int16_t PAGE_LINES_START = 100;
static const char FORM_FEED = 12;

/* Streams opened by efopen, closed together at the end. */
enum { G2F_MAX_STREAMS = G2F_NUM_TYPES + 2 };
struct open_stream {
    FILE *fp;
    bool output; /* a failed close loses data: reported as 109 */
    bool behind;  /* written from a background thread                 */
    bool regular; /* a regular file, with its device and inode:         */
    dev_t dev;
    ino_t ino;
};
static open_stream openStreams[G2F_MAX_STREAMS];
static int16_t numOpenStreams;

/* Buffers of the streams opened for reading (the GEDCOM input and the
 * definition file), larger than the C library's own so that the input is
 * read in few large pieces.  Output streams keep the library's buffers:
 * their size decides how soon a failing device is noticed. */
static char inputBuffers[G2F_INPUT_STREAMS][G2F_INPUT_BUFFER];
static int16_t numInputBuffers;

/* Output files by the FILE text that opened them, so that record types
 * naming one path share one stream. */
struct output_file {
    char path[PARM_VALUE_SIZE];
    FILE *fp;
};
static output_file outputFiles[G2F_NUM_TYPES];
static int16_t numOutputFiles;

/* The field of each type with each small number, the most recently
 * defined one as find_field_struct finds it in the list; larger numbers
 * are looked up in the list. */
enum { FIELD_INDEX_SIZE = 64 };
typedef FLD_STRUCT *field_index[G2F_NUM_TYPES][FIELD_INDEX_SIZE];
static field_index mainFieldIndex;
/* The thread's table: the main thread's, or a worker's own copy. */
static thread_local FLD_STRUCT *(*fieldIndex)[FIELD_INDEX_SIZE] = mainFieldIndex;

/* valuePool generation: raised at every reset of valuePool.  A field's
 * own_buf is live only while its own_gen equals it. */
static thread_local uint64_t valueGeneration;

/* Values of the current generation are carved from blocks of at least
 * G2F_VALUE_BLOCK bytes that valuePool hands out, so that setting a value
 * seldom calls into the pool: the rest of the last block, valid while
 * valueBlockGen is the current generation. */
static thread_local char *valueBlock;
static thread_local size_t valueBlockLeft;
static thread_local uint64_t valueBlockGen;
/* Blocks taken from valuePool since it was last emptied, and the first of
 * them when it is G2F_VALUE_BLOCK bytes.  While that one block is all the
 * pool holds, releasing the values only starts it over: the pool would
 * hand the same bytes out again. */
static thread_local uint32_t valueBlocksTaken;
static thread_local char *valueFirstBlock;

/* The GEDCOM record buffer of --max-record, taken once from structPool;
 * none while the default buffer of read_tree serves. */
static unsigned char *recordBuffer;
/* The background reader of the GEDCOM input while a full (not partial)
 * read runs; none when reading plainly. */
static GED_READ_AHEAD *readAhead;

/* ===================================================================
 * Small text helpers.  A blank is one of 9 to 13 or 32.
 * =================================================================== */

static bool is_blank(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= 9 && u <= 13);
}

static char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/* Equal without regard to case (ASCII letters only). */
static bool iequal(const char *a, const char *b)
{
    while (*a && upper_ascii(*a) == upper_ascii(*b)) {
        a++;
        b++;
    }
    return upper_ascii(*a) == upper_ascii(*b);
}

/* value begins with key, without regard to case. */
static bool ibegins(const char *value, const char *key)
{
    for (; *key; key++, value++)
        if (*value == '\0' || upper_ascii(*value) != upper_ascii(*key))
            return false;
    return true;
}

/* Copies at most size - 1 characters and terminates; returns the length. */
static size_t copy_bounded(char *dst, const char *src, size_t size)
{
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

/* memcpy for the short texts of fields and pieces: the same bytes, with
 * no call for up to 32 of them (overlapping word moves; reads and writes
 * stay within the len bytes). */
[[gnu::always_inline]] static inline void copy_small(char *dst, const char *src, size_t len)
{
    if (len >= 8) {
        if (len > 16) {
            if (len > 32) {
                memcpy(dst, src, len);
                return;
            }
            char a[16], b[16];
            memcpy(a, src, 16);
            memcpy(b, src + len - 16, 16);
            memcpy(dst, a, 16);
            memcpy(dst + len - 16, b, 16);
            return;
        }
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + len - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + len - 8, &b, 8);
    } else if (len >= 4) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + len - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + len - 4, &b, 4);
    } else if (len > 0) {
        char a = src[0], b = src[len / 2], c = src[len - 1];
        dst[0] = a;
        dst[len / 2] = b;
        dst[len - 1] = c;
    }
}

static const char *text_or_empty(const unsigned char *s)
{
    return s ? ged_s(s) : "";
}

/* The standard decimal conversion (leading blanks, a sign, digits up to
 * the first other character, 0 without digits), held to 16 bits. */
static int16_t decimal_value(const char *s)
{
    while (is_blank(*s))
        s++;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    int32_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v <= INT16_MAX)
            v = v * 10 + (*s - '0');
    if (negative)
        v = -v;
    if (v > INT16_MAX)
        v = INT16_MAX;
    if (v < INT16_MIN)
        v = INT16_MIN;
    return static_cast<int16_t>(v);
}

/* Record-type letter to index 0..25; anything but a letter selects A. */
static int16_t type_index(const char *value)
{
    char c = upper_ascii(value[0]);
    return (c >= 'A' && c <= 'Z') ? static_cast<int16_t>(c - 'A') : 0;
}

/* bytes from pool, leaving the current pool as it was. */
static void *alloc_in(POOL *pool, uint32_t bytes)
{
    if (!pool)
        return nullptr;
    POOL *saved = ged_get_pool();
    ged_set_pool(pool);
    void *p = ged_alloc_pool(bytes);
    ged_set_pool(saved);
    return p;
}

/* Pool pieces are only evened: structures get aligned by hand. */
static void *alloc_aligned(POOL *pool, uint32_t bytes)
{
    const uintptr_t align = alignof(max_align_t);
    unsigned char *p =
        static_cast<unsigned char *>(alloc_in(pool, bytes + static_cast<uint32_t>(align)));
    if (!p)
        return nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    return p + ((align - addr % align) % align);
}

/* Empties valuePool; every value held there is released. */
static void release_values(void)
{
    if (!valuePool)
        return;
    valueGeneration++;
    if (valueBlocksTaken == 1 && valueFirstBlock) {
        valueBlock = valueFirstBlock;
        valueBlockLeft = G2F_VALUE_BLOCK;
        valueBlockGen = valueGeneration;
        return;
    }
    POOL *saved = ged_get_pool();
    ged_set_pool(valuePool);
    ged_reset_pool();
    ged_set_pool(saved);
    valueBlocksTaken = 0;
    valueFirstBlock = nullptr;
}

/* Forgets every block of valuePool (a new pool, or none). */
static void forget_value_blocks(void)
{
    valueBlock = nullptr;
    valueBlockLeft = 0;
    valueBlockGen = 0;
    valueBlocksTaken = 0;
    valueFirstBlock = nullptr;
}

/* ===================================================================
 * Parameter texts.  Each handler has a fixed table of keys and a buffer
 * size; a text longer than the buffer is cut at its size.  The parse of a
 * pattern handler's line is kept by the line's address and its text, as
 * far as the parse reads it, since the same line gives the same table
 * every time; the decimal value and the record type of every value are
 * worked out with the parse.
 * =================================================================== */

enum {
    PARM_KEYS_MAX = 6,
    PARM_CACHE_SLOTS = 128, /* a definition names at most a few dozen lines */
    PARM_INDEX_BITS = 10,   /* the index into parmCache has 2^10 slots, well
                               above PARM_CACHE_SLOTS: few lines collide  */
    PARM_INDEX_SIZE = 1 << PARM_INDEX_BITS,
    PARM_CACHE_PROBES = 8,
    PARM_TEXT_SIZE = 256,   /* the largest handler buffer, terminator incl. */
    PARM_LINE_SIZE = 320    /* handler name, blank and parameter text kept  */
};

struct parm_layout {
    const char *keys[PARM_KEYS_MAX];
    int16_t count;
    uint16_t bufsize; /* the handler's parameter buffer, terminator incl. */
    int16_t listKey;  /* key whose value is a comma-separated number list
                         (put_multi_field, order_field), or -1           */
};

/* A parsed parameter text: the table find_parms fills (layout->count keyed
 * entries and the empty end entry; an empty pvalu means not given), and
 * what the handlers derive from it. */
struct parsed_parms {
    PARM_STRUCT p[PARM_KEYS_MAX + 1];
    int16_t number[PARM_KEYS_MAX]; /* decimal_value of each value        */
    int16_t type[PARM_KEYS_MAX];   /* type_index of each value           */
    int16_t list[G2F_SUBFIELDS];   /* the listKey value split at commas  */
    int16_t listCount;
    uint16_t len[PARM_KEYS_MAX];   /* characters of each value           */
    bool reverse;                  /* the listKey value is "REVERSE", any
                                      case (order_field)                 */
};

struct parm_cache_entry {
    const parm_layout *layout;       /* none: the slot is free           */
    const unsigned char *line;       /* address of the handler's line    */
    size_t len;                      /* characters of line the parse read */
    bool ended;                      /* line ended right after them      */
    char text[PARM_LINE_SIZE];       /* those characters                 */
    parsed_parms parsed;
};
static parm_cache_entry mainParmCache[PARM_CACHE_SLOTS];
/* The thread's cache: the main thread's, or a worker's own. */
static thread_local parm_cache_entry *parmCache = mainParmCache;
/* Entries of parmCache by the hash of line and layout (parm_home): an
 * entry's number plus one, 0 for a free slot.  Each entry in use has
 * exactly one slot; entries are taken in order, parmUsed so far. */
static thread_local uint16_t parmIndex[PARM_INDEX_SIZE];
static thread_local uint16_t parmUsed;

static const parm_layout defineRecordLayout = {
    {"TYPE", "FILE", "FDLIM", "RDLIM", "LINES", "HDNG"}, 6, G2F_DEFINE_RECORD_BUF, -1};
static const parm_layout defineFieldLayout = {
    {"FIELD", "LENGTH", "FILL", "JUSTIFY", "DEFAULT"}, 5, G2F_DEFINE_FIELD_BUF, -1};
static const parm_layout selectionLayout = {
    {"TYPE", "START", "FLUSH", "STOP"}, 4, G2F_SELECTION_BUF, -1};
static const parm_layout initRecordLayout = {{"TYPE"}, 1, G2F_INIT_RECORD_BUF, -1};
static const parm_layout putRecordLayout = {{"TYPE", "XREF"}, 2, G2F_PUT_RECORD_BUF, -1};
static const parm_layout putFieldLayout = {
    {"TYPE", "FIELD", "CONC", "TTYPE", "FETCH", "STORE"}, 6, G2F_PUT_FIELD_BUF, -1};
static const parm_layout putXrefLayout = {
    {"TYPE", "XREF", "TAG", "PTR"}, 4, G2F_PUT_XREF_BUF, -1};
static const parm_layout multiFieldLayout = {
    {"TYPE", "GROUP", "FIELD"}, 3, G2F_MULTI_FIELD_BUF, 2};
static const parm_layout resetGroupLayout = {{"GROUP"}, 1, G2F_RESET_GROUP_BUF, -1};
static const parm_layout orderFieldLayout = {
    {"TYPE", "FIELD", "ORDER", "PARSE", "DATE"}, 5, G2F_ORDER_FIELD_BUF, 2};

/* At most G2F_SUBFIELDS numbers of a comma-separated list, each piece's
 * decimal value (findtok pieces: leading blanks skipped, an empty piece
 * ends the list); returns their count. */
static int16_t number_list(const char *text, int16_t *numbers)
{
    char list[G2F_LIST_SIZE];
    copy_bounded(list, text, sizeof list);
    int16_t n = 0;
    for (char *tok = findtok(list, ','); tok && n < G2F_SUBFIELDS; tok = findtok(nullptr, ','))
        numbers[n++] = decimal_value(tok);
    return n;
}

/* Parses text, cut to the handler's buffer, with layout's keys into out. */
static void parse_parms(const parm_layout *layout, const char *text, parsed_parms *out)
{
    PARM_STRUCT *table = out->p;
    for (int16_t i = 0; i < layout->count; i++) {
        copy_bounded(table[i].pkey, layout->keys[i], PARM_KEY_SIZE);
        table[i].pvalu[0] = '\0';
    }
    table[layout->count].pkey[0] = '\0';
    table[layout->count].pvalu[0] = '\0';

    char work[PARM_TEXT_SIZE];
    copy_bounded(work, text, layout->bufsize);
    find_parms(work, table, layout->count);
    for (int16_t i = 0; i < layout->count; i++) {
        out->number[i] = decimal_value(table[i].pvalu);
        out->type[i] = type_index(table[i].pvalu);
        out->len[i] = static_cast<uint16_t>(strnlen(table[i].pvalu, PARM_VALUE_SIZE - 1));
    }
    out->listCount = layout->listKey >= 0 ? number_list(table[layout->listKey].pvalu, out->list) : 0;
    out->reverse = layout->listKey >= 0 && iequal(table[layout->listKey].pvalu, "REVERSE");
}

/* The characters of line that its parse reads: up to its first blank (the
 * handler's name), then the parameter text as far as the buffer takes
 * it.  *ended tells whether the line ends right after them. */
static size_t parsed_extent(const parm_layout *layout, const unsigned char *line, bool *ended)
{
    const char *s = ged_s(line);
    size_t n = 0;
    while (s[n] && !is_blank(s[n]))
        n++;
    size_t cut = n + (layout->bufsize - 1);
    while (n < cut && s[n])
        n++;
    *ended = s[n] == '\0';
    return n;
}

/* A pattern handler's parameter text: line from its first blank on (the
 * handler's name comes first); empty when nothing follows the name. */
static const char *pattern_text(const unsigned char *line)
{
    if (!line)
        return "";
    const char *p = ged_s(line);
    while (*p && !is_blank(*p))
        p++;
    return p;
}

/* The index slot where a parse of line with layout is first looked for. */
static inline size_t parm_home(const parm_layout *layout, const unsigned char *line)
{
    uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(line)) ^
                  (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(layout)) << 17)) *
                 UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<size_t>(h >> (64 - PARM_INDEX_BITS));
}

/* Set while the definition tree is frozen for the record walks
 * (ged_freeze_grammar): its line texts cannot change then, so the parse
 * of one of them, once cached, needs no comparison. */
static bool definitionFrozen;

/* The put_xref text put_record makes: one buffer for every call, so that
 * put_xref finds its parse by the buffer's address while the text stays
 * the same; the only handler text outside the definition tree. */
static thread_local char putRecordText[G2F_PUT_RECORD_BUF];

/* Whether e holds the parse of line with layout: the same line, reading as
 * it did then as far as the parse read it. */
static bool parm_hit(const parm_cache_entry *e, const parm_layout *layout, const unsigned char *line)
{
    if (e->layout != layout || e->line != line)
        return false;
    if (definitionFrozen && line != ged_u(putRecordText))
        return true;
    return strncmp(e->text, ged_s(line), e->len) == 0 && (!e->ended || line[e->len] == '\0');
}

/* pattern_parms past its home slot: the next slots, or a new parse in a
 * new entry (while there is one and a free slot among the probes) or in
 * place of the home slot's entry. */
[[gnu::noinline]] static const parsed_parms *pattern_parms_search(const parm_layout *layout,
                                                                  const unsigned char *line)
{
    static thread_local parsed_parms uncached;
    if (!line) {
        parse_parms(layout, "", &uncached);
        return &uncached;
    }
    size_t home = parm_home(layout, line);
    uint16_t *slot = nullptr;
    for (size_t probe = 0; probe < PARM_CACHE_PROBES; probe++) {
        uint16_t *s = &parmIndex[(home + probe) % PARM_INDEX_SIZE];
        if (*s == 0) {
            if (!slot)
                slot = s; /* the first free slot takes a new entry */
            continue;
        }
        parm_cache_entry *e = &parmCache[*s - 1];
        if (parm_hit(e, layout, line))
            return &e->parsed;
    }

    bool ended;
    size_t len = parsed_extent(layout, line, &ended);
    if (len >= PARM_LINE_SIZE) { /* too long to keep: parsed every time */
        parse_parms(layout, pattern_text(line), &uncached);
        return &uncached;
    }
    parm_cache_entry *entry;
    if (slot && parmUsed < PARM_CACHE_SLOTS) {
        entry = &parmCache[parmUsed++];
        *slot = parmUsed;
    } else if (parmIndex[home] != 0) {
        entry = &parmCache[parmIndex[home] - 1];
    } else { /* every entry taken: one is reused under its own slot */
        entry = &parmCache[home % PARM_CACHE_SLOTS];
        for (uint16_t &s : parmIndex)
            if (s == static_cast<uint16_t>(home % PARM_CACHE_SLOTS + 1))
                s = 0;
        parmIndex[home] = static_cast<uint16_t>(home % PARM_CACHE_SLOTS + 1);
    }
    entry->layout = layout;
    entry->line = line;
    entry->len = len;
    entry->ended = ended;
    memcpy(entry->text, line, len);
    entry->text[len] = '\0';
    parse_parms(layout, pattern_text(line), &entry->parsed);
    return &entry->parsed;
}

/* The parse of a pattern handler's line, from the cache when the line at
 * this address reads as it did then.  Valid until the next call. */
static inline const parsed_parms *pattern_parms(const parm_layout *layout, const unsigned char *line)
{
    if (line) {
        uint16_t i = parmIndex[parm_home(layout, line)];
        if (i != 0 && parm_hit(&parmCache[i - 1], layout, line))
            return &parmCache[i - 1].parsed;
    }
    return pattern_parms_search(layout, line);
}

static bool given(const PARM_STRUCT &p)
{
    return p.pvalu[0] != '\0';
}

/* ===================================================================
 * Field definitions and the field mask.
 * =================================================================== */

static thread_local char maskBuf[G2F_MASK_SIZE];
static thread_local size_t maskLen; /* length of the last apply_field_mask result */

/* Characters of text the field mask takes: at most G2F_FIELD_TEXT_MAX,
 * and with clip 1 only those in front of the first white space. */
static size_t mask_input_length(const char *text, int16_t clip)
{
    size_t n = strnlen(text, G2F_FIELD_TEXT_MAX);
    if (clip == 1) {
        size_t i = 0;
        while (i < n && !is_blank(text[i]))
            i++;
        n = i;
    }
    return n;
}

/* Length of the field mask's result for n characters of text. */
static size_t mask_result_length(const FLD_STRUCT *field, size_t n)
{
    if (field->field_len > 0)
        return static_cast<size_t>(field->field_len);
    return record[rec_type].fld_delim != '\0' ? n + 1 : n;
}

/* Whether c is among the len characters at p; short texts are tested a
 * word at a time without a call (the words cover exactly the len
 * characters, some twice). */
[[gnu::always_inline]] static inline bool has_byte(const char *p, size_t len, char c)
{
    const uint64_t ones = UINT64_C(0x0101010101010101), highs = UINT64_C(0x8080808080808080);
    const uint64_t marks = ones * static_cast<unsigned char>(c);
    uint64_t a, b;
    if (len >= 8 && len <= 16) {
        memcpy(&a, p, 8);
        memcpy(&b, p + len - 8, 8);
    } else if (len > 16 && len <= 32) {
        uint64_t w[4];
        memcpy(&w[0], p, 8);
        memcpy(&w[1], p + 8, 8);
        memcpy(&w[2], p + len - 16, 8);
        memcpy(&w[3], p + len - 8, 8);
        uint64_t any = 0;
        for (uint64_t x : w) {
            x ^= marks;
            any |= (x - ones) & ~x;
        }
        return (any & highs) != 0;
    } else if (len >= 4 && len < 8) {
        uint32_t a4, b4;
        memcpy(&a4, p, 4);
        memcpy(&b4, p + len - 4, 4);
        /* The high halves repeat the low ones: no new characters. */
        a = a4 | static_cast<uint64_t>(a4) << 32;
        b = b4 | static_cast<uint64_t>(b4) << 32;
    } else if (len < 4) {
        for (size_t i = 0; i < len; i++)
            if (p[i] == c)
                return true;
        return false;
    } else {
        return memchr(p, c, len) != nullptr;
    }
    /* A zero byte in x ^ marks is a c in the word: the classic test,
     * exact as to whether there is one. */
    a ^= marks;
    b ^= marks;
    return (((a - ones) & ~a) | ((b - ones) & ~b)) & highs;
}

/* The line-break marker of a masked result of len characters at out,
 * searched from b, the first backslash in it: the first backslash that an
 * "n" follows becomes two fill characters, and the result then ends with
 * CR LF in place of its last two characters. */
[[gnu::noinline]] static void apply_line_break(char *out, size_t len, char fill, char *b)
{
    const char *end = out + len;
    for (; b && b + 1 < end; b = static_cast<char *>(memchr(b + 1, '\\', static_cast<size_t>(end - b - 1))))
        if (b[1] == 'n') {
            b[0] = fill;
            b[1] = fill;
            out[len - 2] = '\r';
            out[len - 1] = '\n';
            return;
        }
}

/* Writes the field mask's result for the first n characters of text to
 * out, which has room for it and a terminator; returns its length. */
[[gnu::always_inline]] static inline size_t format_masked(const FLD_STRUCT *field, const char *text,
                                                          size_t n, char *out)
{
    size_t len;
    char fill = field->fill_char;
    if (field->field_len <= 0) {
        copy_small(out, text, n);
        len = n;
        char delim = record[rec_type].fld_delim;
        if (delim != '\0')
            out[len++] = delim;
    } else {
        size_t L = static_cast<size_t>(field->field_len);
        bool right = field->justify_code == 'R';
        if (n < L) {
            memset(right ? out : out + n, fill, L - n);
            memcpy(right ? out + (L - n) : out, text, n);
        } else {
            memcpy(out, right ? text + (n - L) : text, L);
        }
        len = L;
    }
    out[len] = '\0';

    /* Line-break marker: backslash and n, the first pair only. */
    if (has_byte(out, len, '\\'))
        apply_line_break(out, len, fill, static_cast<char *>(memchr(out, '\\', len)));
    return len;
}

char *apply_field_mask(FLD_STRUCT *field, const char *text, int16_t clip)
{
    if (!text)
        text = "";
    maskLen = format_masked(field, text, mask_input_length(text, clip), maskBuf);
    return maskBuf;
}

/* The field's current text and its length. */
static const char *field_text(const FLD_STRUCT *field, size_t *len)
{
    if (field->value == field->own_buf && field->own_gen != valueGeneration) {
        *len = field->default_len;
        return field->default_string;
    }
    *len = field->value_len;
    return field->value;
}

const char *field_value(const FLD_STRUCT *field)
{
    size_t len;
    return field_text(field, &len);
}

/* bytes for a value in valuePool, from the current block. */
static inline char *value_alloc(size_t bytes)
{
    if (valueBlockGen != valueGeneration || valueBlockLeft < bytes) {
        size_t take = bytes > G2F_VALUE_BLOCK ? bytes : static_cast<size_t>(G2F_VALUE_BLOCK);
        char *block = static_cast<char *>(alloc_in(valuePool, static_cast<uint32_t>(take)));
        if (!block)
            return nullptr;
        if (++valueBlocksTaken == 1 && take == G2F_VALUE_BLOCK)
            valueFirstBlock = block;
        valueBlock = block;
        valueBlockLeft = take;
        valueBlockGen = valueGeneration;
    }
    char *p = valueBlock;
    valueBlock += bytes;
    valueBlockLeft -= bytes;
    return p;
}

/* A buffer for the next value of field in structPool (store) or
 * valuePool with room for need bytes: the field's own buffer of that pool
 * when it is live and large enough, else a new one, which grows
 * geometrically when it replaces a live one, so that repeated CONC joins
 * stay linear.  None when the pool refuses (the value then stays). */
[[gnu::noinline]] static char *value_buffer(FLD_STRUCT *field, bool store, size_t need)
{
    if (need > UINT32_MAX / 4)
        return nullptr;
    char **buf = store ? &field->store_buf : &field->own_buf;
    uint32_t *cap = store ? &field->store_cap : &field->own_cap;
    bool live = store ? field->store_buf != nullptr
                      : (field->own_buf != nullptr && field->own_gen == valueGeneration);
    if (!live)
        *cap = 0;
    if (*cap >= need)
        return *buf;

    uint32_t newCap = static_cast<uint32_t>(need);
    if (live && 2 * static_cast<size_t>(*cap) > need)
        newCap = 2 * *cap;
    char *dest = static_cast<char *>(store ? alloc_in(structPool, newCap) : value_alloc(newCap));
    if (!dest)
        return nullptr;
    *buf = dest;
    *cap = newCap;
    if (!store)
        field->own_gen = valueGeneration;
    return dest;
}

/* Sets field's value to prefix, mid and tail joined, in structPool (store)
 * or valuePool.  The field's own buffer of that pool is rewritten in place
 * when it is large enough; the sources may lie in it (the field's current
 * value), which is why tail moves first and prefix only when elsewhere.
 * The default text is never written.  Out of memory: the value stays. */
static void assign_value(FLD_STRUCT *field, bool store, const char *prefix, size_t plen,
                         const char *mid, size_t mlen, const char *tail, size_t tlen)
{
    size_t need = plen + mlen + tlen + 1;
    char *dest = value_buffer(field, store, need);
    if (!dest)
        return;
    if (tlen)
        memmove(dest + plen + mlen, tail, tlen);
    if (mlen)
        memcpy(dest + plen, mid, mlen);
    if (plen && prefix != dest)
        memmove(dest, prefix, plen);
    dest[plen + mlen + tlen] = '\0';
    field->value = dest;
    field->value_len = static_cast<uint32_t>(need - 1);
}

/* The field's value becomes the first n characters of text (as many as
 * the field mask takes) as the mask formats them, in structPool (store)
 * or valuePool; the mask writes straight into the value's buffer unless
 * text lies in it. */
[[gnu::always_inline]] static inline void set_masked_piece(FLD_STRUCT *field, const char *text,
                                                           size_t n, bool store)
{
    size_t len = mask_result_length(field, n);
    char *dest;
    if (!store && field->own_gen != valueGeneration && valueBlockGen == valueGeneration &&
        valueBlockLeft >= len + 1) {
        /* The usual first value of a field in a record: what value_buffer
         * would carve from the current block, without the call. */
        dest = valueBlock;
        valueBlock += len + 1;
        valueBlockLeft -= len + 1;
        field->own_buf = dest;
        field->own_cap = static_cast<uint32_t>(len + 1);
        field->own_gen = valueGeneration;
    } else {
        if (!store && field->own_gen == valueGeneration && field->own_buf &&
            field->own_cap >= len + 1)
            dest = field->own_buf; /* what value_buffer gives: the live buffer */
        else if (!(dest = value_buffer(field, store, len + 1)))
            return;
        uintptr_t t = reinterpret_cast<uintptr_t>(text), d = reinterpret_cast<uintptr_t>(dest);
        if (t < d + len + 1 && d < t + n + 1) {
            memcpy(maskBuf, text, n);
            text = maskBuf;
        }
    }
    field->value_len = static_cast<uint32_t>(format_masked(field, text, n, dest));
    field->value = dest;
}

/* The field's value becomes text as the field mask formats it. */
static void set_masked(FLD_STRUCT *field, const char *text, int16_t clip, bool store = false)
{
    if (!text)
        text = "";
    set_masked_piece(field, text, mask_input_length(text, clip), store);
}

/* What strip_enclosing_char gives for the text of the n characters at s
 * (at most PARM_STRIP_SIZE - 1, no zero byte among them) with "@", as a
 * piece of s: its start, and its length in *len.  That is: the text cut
 * at the first white space after its last "@", then without a last "@"
 * and, when one was removed, without a first "@" too. */
static const char *strip_at_signs_of(const char *s, size_t n, size_t *len)
{
    size_t last = n;
    for (size_t i = n; i-- > 0;) /* the last "@", usually the last character */
        if (s[i] == '@') {
            last = i;
            break;
        }
    if (last < n)
        while (last < n && !is_blank(s[last]))
            last++;
    if (last < n)
        n = last;
    if (n > 0 && s[n - 1] == '@') {
        n--;
        if (n > 0 && s[0] == '@') {
            *len = n - 1;
            return s + 1;
        }
    }
    *len = n;
    return s;
}

/* strip_enclosing_char(s, '@') as a piece of s (see strip_at_signs_of). */
static const char *strip_at_signs(const char *s, size_t *len)
{
    return strip_at_signs_of(s, strnlen(s, PARM_STRIP_SIZE - 1), len);
}

/* The field's value becomes s, stripped of enclosing at-signs as
 * strip_enclosing_char strips them, as the field mask formats it. */
static void set_masked_stripped(FLD_STRUCT *field, const char *s)
{
    size_t n;
    const char *piece = strip_at_signs(s, &n);
    set_masked_piece(field, piece, n, false);
}

/* The value of node (none: the empty text) and, in *len, its length but
 * at most max: from the node's recorded line length when that matches
 * the line (the terminator where it says), else counted. */
static inline const char *node_value(NODE *node, size_t max, size_t *len)
{
    const unsigned char *v = ged_get_value(node);
    if (!v) {
        *len = 0;
        return "";
    }
    const unsigned char *line = node->line;
    size_t n;
    if (node->length < UINT16_MAX && v >= line && v <= line + node->length &&
        line[node->length] == '\0')
        n = static_cast<size_t>(line + node->length - v);
    else
        n = strnlen(ged_s(v), max);
    *len = n < max ? n : max;
    return ged_s(v);
}

/* set_masked_stripped with the value of node. */
static void set_masked_stripped_value(FLD_STRUCT *field, NODE *node)
{
    size_t n;
    const char *s = node_value(node, PARM_STRIP_SIZE - 1, &n);
    const char *piece = strip_at_signs_of(s, n, &n);
    set_masked_piece(field, piece, n, false);
}

static char delimiter_char(const char *text)
{
    if (iequal(text, "CRLF"))
        return '\n';
    if (iequal(text, "CR"))
        return '\r';
    return text[0];
}

void store_field_delimeter(int16_t type, const char *delim)
{
    if (type >= 0 && type < G2F_NUM_TYPES)
        record[type].fld_delim = delimiter_char(delim);
}

void store_record_delimeter(int16_t type, const char *delim)
{
    if (type >= 0 && type < G2F_NUM_TYPES)
        record[type].rec_delim = delimiter_char(delim);
}

void initialize_field_defaults(FLD_STRUCT *field)
{
    for (; field; field = field->next) {
        field->value = field->default_string;
        field->value_len = field->default_len;
    }
}

FLD_STRUCT *find_field_struct(int16_t type, int16_t field_id)
{
    if (type < 0 || type >= G2F_NUM_TYPES)
        return nullptr;
    if (field_id >= 0 && field_id < FIELD_INDEX_SIZE)
        return fieldIndex[type][field_id];
    for (FLD_STRUCT *f = record[type].field_list; f; f = f->next)
        if (f->field_id == field_id)
            return f;
    return nullptr;
}

/* The stream for an output FILE text: one stream per path, so types that
 * name the same file share it; "SCREEN" is standard output. */
static FILE *open_output(const char *path)
{
    if (iequal(path, "SCREEN"))
        return stdout;
    const char *key = iequal(path, "PRINTER") ? "PRINTER" : path;
    for (int16_t i = 0; i < numOutputFiles; i++)
        if (strcmp(outputFiles[i].path, key) == 0)
            return outputFiles[i].fp;
    FILE *fp = efopen(path, "w+b");
    if (fp && numOutputFiles < G2F_NUM_TYPES) {
        copy_bounded(outputFiles[numOutputFiles].path, key, PARM_VALUE_SIZE);
        outputFiles[numOutputFiles].fp = fp;
        numOutputFiles++;
    }
    return fp;
}

int16_t define_record(NODE *, unsigned char *line)
{
    parsed_parms parsed;
    parse_parms(&defineRecordLayout, text_or_empty(line), &parsed);
    const PARM_STRUCT *p = parsed.p;
    const PARM_STRUCT &file = p[1], &fdlim = p[2], &rdlim = p[3];

    int16_t k = parsed.type[0];
    rec_type = k;
    REC_STRUCT *rec = &record[k];
    if (rec->rec_type_code != -1)
        return 16;
    rec->rec_type_code = k;
    rec->fileptr = given(file) ? open_output(file.pvalu) : stdout;
    store_field_delimeter(k, given(fdlim) ? fdlim.pvalu : ",");
    store_record_delimeter(k, given(rdlim) ? rdlim.pvalu : "CRLF");
    rec->lines_page = parsed.number[4];
    rec->hdng_rec_type_code = parsed.type[5];
    rec->field_list = nullptr;
    memset(fieldIndex[k], 0, sizeof fieldIndex[k]);
    return 99;
}

int16_t define_field(NODE *, unsigned char *line)
{
    if (record[rec_type].rec_type_code == -1) {
        char typeA[] = "TYPE=A;";
        define_record(nullptr, ged_u(typeA));
    }
    FLD_STRUCT *field =
        static_cast<FLD_STRUCT *>(alloc_aligned(structPool, sizeof(FLD_STRUCT)));
    if (!field)
        return 1;

    parsed_parms parsed;
    parse_parms(&defineFieldLayout, text_or_empty(line), &parsed);
    const PARM_STRUCT *p = parsed.p;
    const PARM_STRUCT &id = p[0], &fill = p[2], &justify = p[3], &deflt = p[4];

    memset(field, 0, sizeof *field);
    field->field_id = given(id) ? parsed.number[0] : 1;
    int16_t len = parsed.number[1];
    if (len < 0)
        len = 0;
    if (len > G2F_FIELD_TEXT_MAX)
        len = G2F_FIELD_TEXT_MAX;
    field->field_len = len;
    field->fill_char = given(fill) ? fill.pvalu[0] : ' ';
    field->justify_code = given(justify) ? justify.pvalu[0] : 'L';

    apply_field_mask(field, given(deflt) ? deflt.pvalu : " ", 0);
    char *text = static_cast<char *>(alloc_in(structPool, static_cast<uint32_t>(maskLen + 1)));
    if (!text)
        return 1;
    memcpy(text, maskBuf, maskLen + 1);
    field->default_string = text;
    field->value = text;
    field->default_len = static_cast<uint32_t>(maskLen);
    field->value_len = field->default_len;

    REC_STRUCT *rec = &record[rec_type];
    field->next = rec->field_list;
    rec->field_list = field;
    rec->num_fields++;
    if (field->field_id >= 0 && field->field_id < FIELD_INDEX_SIZE)
        fieldIndex[rec_type][field->field_id] = field;
    return 1;
}

int16_t selection_control(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&selectionLayout, line);
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &start = p[1], &flush = p[2], &stop = p[3];

    REC_STRUCT *rec = &record[parsed->type[0]];
    const char *value = text_or_empty(ged_get_value(dataCtxt));
    if (given(start)) {
        if (rec->output_control == 'i')
            rec->output_control = 'q';
        if (ibegins(value, start.pvalu))
            rec->output_control = 'p';
    }
    if (given(flush) && ibegins(value, flush.pvalu)) {
        rec->output_control = 'q';
        stop_all = 'y';
    }
    if (given(stop) && ibegins(value, stop.pvalu))
        rec->output_control = 'q';
    return 1;
}

/* ===================================================================
 * Field output.
 * =================================================================== */

int16_t put_field(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putFieldLayout, line);
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &fieldNo = p[1], &conc = p[2], &fetch = p[4], &store = p[5];

    if (!given(fieldNo))
        return 15;
    FLD_STRUCT *field = find_field_struct(parsed->type[0], parsed->number[1]);
    if (!field)
        return 15;

    const char *text;
    size_t textLen;
    if (given(fetch)) {
        FLD_STRUCT *from = find_field_struct(parsed->type[3], parsed->number[4]);
        if (!from)
            return 15;
        text = field_text(from, &textLen);
    } else if (!given(conc)) {
        size_t n;
        const char *value = node_value(dataCtxt, G2F_FIELD_TEXT_MAX, &n);
        set_masked_piece(field, value, n, given(store));
        return 1;
    } else {
        text = apply_field_mask(field, text_or_empty(ged_get_value(dataCtxt)), 0);
        textLen = maskLen;
    }

    if (given(conc)) {
        size_t curLen;
        const char *current = field_text(field, &curLen);
        assign_value(field, given(store), current, curLen ? curLen - 1 : 0, conc.pvalu,
                     parsed->len[2], text, textLen);
    } else {
        assign_value(field, given(store), nullptr, 0, nullptr, 0, text, textLen);
    }
    return 1;
}

int16_t put_xref(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putXrefLayout, line);
    int16_t k = parsed->type[0];
    int16_t xrefNo = parsed->number[1];
    int16_t tagNo = parsed->number[2];
    int16_t ptrNo = parsed->number[3];

    if (xrefNo != 0) {
        FLD_STRUCT *field = find_field_struct(k, xrefNo);
        if (!field)
            return 1;
        set_masked_stripped(field, rec_xref);
    }
    if (tagNo != 0) {
        FLD_STRUCT *field = find_field_struct(k, tagNo);
        if (!field)
            return 1;
        set_masked(field, text_or_empty(ged_get_tag(dataCtxt)), 1);
    }
    if (ptrNo != 0) {
        FLD_STRUCT *field = find_field_struct(k, ptrNo);
        if (!field)
            return 1;
        set_masked_stripped_value(field, dataCtxt);
    }
    return 1;
}

/* Group index of a GROUP value: 1 to 5 give 0 to 4, not given or below 1
 * group 1; -1 for a group above 5, which does not exist. */
static int16_t group_index(int16_t g)
{
    if (g < 1)
        return 0;
    return g > G2F_GROUPS ? -1 : static_cast<int16_t>(g - 1);
}

int16_t put_multi_field(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&multiFieldLayout, line);

    int16_t g = group_index(parsed->number[1]);
    if (!given(parsed->p[2]))
        return 0;
    int16_t n = parsed->listCount;
    for (int16_t i = 0; i < n; i++)
        subfield[i].sfield = parsed->list[i];
    if (n == 0)
        return 0;
    if (g < 0)
        return 1;

    int16_t k = multi_fld_ptr[g];
    if (k >= n)
        return 1;
    int16_t f = subfield[k].sfield;
    if (f <= 0)
        return 1;
    FLD_STRUCT *field = find_field_struct(parsed->type[0], f);
    if (!field)
        return 15;
    set_masked_stripped_value(field, dataCtxt);
    multi_fld_ptr[g]++;
    return 1;
}

int16_t reset_multi_fld_grp(NODE *, unsigned char *line)
{
    int16_t g = group_index(pattern_parms(&resetGroupLayout, line)->number[0]);
    if (g >= 0)
        multi_fld_ptr[g] = 0;
    return 1;
}

const char *monthToNum(const char *date_piece)
{
    if (strnlen(date_piece, 3) < 3)
        return nullptr;
    for (const month_entry &m : months)
        if (upper_ascii(date_piece[0]) == m.mon[0] && upper_ascii(date_piece[1]) == m.mon[1] &&
            upper_ascii(date_piece[2]) == m.mon[2])
            return m.monum;
    return nullptr;
}

/* Lengths of the subfield pieces as the last split left them. */
static thread_local size_t subfieldLen[G2F_SUBFIELDS];

/* find_subfields on the first n characters of s (n at most G2F_SPLIT_MAX,
 * no zero byte among them): the pieces as findtok cuts them (leading
 * spaces skipped, up to tokc or the end; an empty piece ends the split),
 * each without a last character equal to fdlim, into the svalu entries,
 * with their lengths in subfieldLen. */
static int16_t split_subfields(const char *s, size_t n, char tokc, char fdlim)
{
    const char *p = s, *end = s + n;
    int16_t count = 0;
    while (count < G2F_SUBFIELDS) {
        while (p < end && *p == ' ')
            p++;
        const char *start = p;
        while (p < end && *p != tokc)
            p++;
        size_t len = static_cast<size_t>(p - start);
        if (p < end)
            p++; /* the separator */
        if (len == 0)
            break;
        if (start[len - 1] == fdlim)
            len--;
        if (len > G2F_SUBFIELD_SIZE - 1)
            len = G2F_SUBFIELD_SIZE - 1;
        char *piece = subfield[count].svalu;
        for (size_t i = 0; i < len; i++) /* pieces are short: no call */
            piece[i] = start[i];
        piece[len] = '\0';
        subfieldLen[count] = len;
        count++;
    }
    /* Pieces of an earlier split must not outlive this one. */
    for (int16_t i = count; i < G2F_SUBFIELDS; i++) {
        subfield[i].svalu[0] = '\0';
        subfieldLen[i] = 0;
    }
    return count;
}

/* Characters of a text of n characters that a split takes. */
static size_t split_length(size_t n)
{
    return n < G2F_SPLIT_MAX ? n : static_cast<size_t>(G2F_SPLIT_MAX);
}

int16_t find_subfields(const char *s, char tokc, char fdlim)
{
    return split_subfields(s, strnlen(s, G2F_SPLIT_MAX), tokc, fdlim);
}

/* change_date on s of n characters (room for G2F_ORDER_COPY_MAX); returns
 * the length of s afterwards. */
static size_t change_date_of(char *s, size_t n, char tokc)
{
    int16_t pieces = split_subfields(s, split_length(n), tokc, ' ');
    for (int16_t i = 0; i < pieces; i++) {
        const char *month = monthToNum(subfield[i].svalu);
        if (!month)
            continue;
        subfieldLen[i] = copy_bounded(subfield[i].svalu, month, G2F_SUBFIELD_SIZE);
        size_t len = 0;
        for (int16_t j = 0; j < pieces; j++) {
            if (j > 0 && len < G2F_ORDER_COPY_MAX)
                s[len++] = tokc;
            size_t take = subfieldLen[j];
            if (take > G2F_ORDER_COPY_MAX - len)
                take = G2F_ORDER_COPY_MAX - len;
            memcpy(s + len, subfield[j].svalu, take);
            len += take;
        }
        s[len] = '\0';
        return len;
    }
    return n;
}

/* s holds room for G2F_ORDER_COPY_MAX characters. */
void change_date(char *s, char tokc)
{
    change_date_of(s, strlen(s), tokc);
}

/* reverse_subfields with the pieces' lengths in subfieldLen. */
static char *reverse_pieces(char tokc)
{
    static thread_local char out[G2F_SUBFIELDS * (G2F_SUBFIELD_SIZE + 2) + 1];
    const char sep[2] = {tokc, ' '};
    size_t sepLen = tokc == ' ' ? 1 : 2;
    size_t len = 0;
    for (int16_t i = G2F_SUBFIELDS - 1; i >= 0; i--) {
        char *piece = subfield[i].svalu;
        size_t plen = subfieldLen[i];
        if (plen == 0)
            continue;
        while (plen > 0 && is_blank(piece[plen - 1])) /* rtrim */
            piece[--plen] = '\0';
        subfieldLen[i] = plen;
        memcpy(out + len, piece, plen);
        len += plen;
        memcpy(out + len, sep, sepLen);
        len += sepLen;
    }
    if (len >= sepLen)
        len -= sepLen;
    out[len] = '\0';
    return out;
}

char *reverse_subfields(int16_t, char tokc)
{
    for (int16_t i = 0; i < G2F_SUBFIELDS; i++)
        subfieldLen[i] = strlen(subfield[i].svalu);
    return reverse_pieces(tokc);
}

int16_t put_subfields(int16_t record_kind, int16_t no_subfields)
{
    for (int16_t i = 0; i < no_subfields && i < G2F_SUBFIELDS; i++) {
        FLD_STRUCT *field = find_field_struct(record_kind, subfield[i].sfield);
        if (!field)
            return 15;
        set_masked(field, subfield[i].svalu, 0);
    }
    return 0;
}

/* One piece of a split, as a part of the text split. */
struct text_piece {
    const char *start;
    size_t len;
};

/* split_subfields without copying: the pieces of the first n characters
 * of s (no zero byte among them) as parts of s, each as split_subfields
 * would store it (without a last character equal to fdlim, cut to
 * G2F_SUBFIELD_SIZE - 1), up to G2F_SUBFIELDS; returns their count. */
static int16_t split_pieces(const char *s, size_t n, char tokc, char fdlim, text_piece *pieces)
{
    const char *p = s, *end = s + n;
    int16_t count = 0;
    while (count < G2F_SUBFIELDS) {
        while (p < end && *p == ' ')
            p++;
        const char *start = p;
        while (p < end && *p != tokc)
            p++;
        size_t len = static_cast<size_t>(p - start);
        if (len == 0)
            break;
        if (p < end)
            p++; /* the separator */
        if (start[len - 1] == fdlim)
            len--;
        if (len > G2F_SUBFIELD_SIZE - 1)
            len = G2F_SUBFIELD_SIZE - 1;
        pieces[count].start = start;
        pieces[count].len = len;
        count++;
    }
    return count;
}

/* The two-digit number of the month whose abbreviation the three
 * characters at p spell (any case), or none; the same answer as
 * monthToNum, without the table walk. */
static const char *month_number(const char *p)
{
    uint32_t key = static_cast<uint32_t>(static_cast<unsigned char>(upper_ascii(p[0]))) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(upper_ascii(p[1]))) << 8 |
                   static_cast<uint32_t>(static_cast<unsigned char>(upper_ascii(p[2])));
#define G2F_MONTH_KEY(a, b, c) (static_cast<uint32_t>(a) << 16 | static_cast<uint32_t>(b) << 8 | (c))
    switch (key) {
    case G2F_MONTH_KEY('J', 'A', 'N'): return "01";
    case G2F_MONTH_KEY('F', 'E', 'B'): return "02";
    case G2F_MONTH_KEY('M', 'A', 'R'): return "03";
    case G2F_MONTH_KEY('A', 'P', 'R'): return "04";
    case G2F_MONTH_KEY('M', 'A', 'Y'): return "05";
    case G2F_MONTH_KEY('J', 'U', 'N'): return "06";
    case G2F_MONTH_KEY('J', 'U', 'L'): return "07";
    case G2F_MONTH_KEY('A', 'U', 'G'): return "08";
    case G2F_MONTH_KEY('S', 'E', 'P'): return "09";
    case G2F_MONTH_KEY('O', 'C', 'T'): return "10";
    case G2F_MONTH_KEY('N', 'O', 'V'): return "11";
    case G2F_MONTH_KEY('D', 'E', 'C'): return "12";
    default: return nullptr;
    }
#undef G2F_MONTH_KEY
}

/* change_date_of on s of n characters (no zero byte among them, room for
 * G2F_ORDER_COPY_MAX), without the subfield table: the first piece that
 * names a month becomes its number and the pieces are joined again with
 * tokc; without one s stays.  Returns the length of s afterwards.
 *
 * What order_field does next is to split that text again at tokc, with
 * fdlim.  Mostly the second split can be told from the first: when the
 * joined text is short enough not to be cut (G2F_SPLIT_MAX) and neither
 * tokc is zero nor the month number holds a tokc, it gives the same
 * pieces (they hold no tokc and begin with no blank), each without a last
 * character equal to fdlim.  Then s is left as it is, those pieces go to
 * *again and their count to *againCount; else *againCount is -1. */
static size_t date_to_numbers(char *s, size_t n, char tokc, char fdlim, text_piece *again,
                              int16_t *againCount)
{
    *againCount = -1;
    text_piece pieces[G2F_SUBFIELDS];
    int16_t count = split_pieces(s, split_length(n), tokc, ' ', pieces);
    int16_t i = 0;
    const char *month = nullptr;
    for (; i < count; i++)
        if (pieces[i].len >= 3 && (month = month_number(pieces[i].start)) != nullptr)
            break;
    if (!month)
        return n;
    pieces[i].start = month;
    pieces[i].len = 2;

    if (tokc != '\0' && month[0] != tokc && month[1] != tokc) {
        size_t joined = static_cast<size_t>(count - 1);
        for (int16_t j = 0; j < count; j++)
            joined += pieces[j].len;
        if (joined <= G2F_SPLIT_MAX) {
            for (int16_t j = 0; j < count; j++) {
                again[j] = pieces[j];
                if (again[j].start[again[j].len - 1] == fdlim)
                    again[j].len--;
            }
            *againCount = count;
            return n;
        }
    }

    /* Every piece lies at or after the place it moves to, since pieces
     * only lose characters and are joined with one separator: copying
     * them front to back never overwrites one not yet copied. */
    size_t len = 0;
    for (int16_t j = 0; j < count; j++) {
        if (j > 0 && len < G2F_ORDER_COPY_MAX)
            s[len++] = tokc;
        size_t take = pieces[j].len;
        if (take > G2F_ORDER_COPY_MAX - len)
            take = G2F_ORDER_COPY_MAX - len;
        const char *from = pieces[j].start;
        for (size_t c = 0; c < take; c++) /* front to back: safe as said */
            s[len + c] = from[c];
        len += take;
    }
    s[len] = '\0';
    return len;
}

int16_t order_field(NODE *, unsigned char *line)
{
    for (SUBFLD_STRUCT &s : subfield) {
        s.sfield = 0;
        s.svalu[0] = '\0';
    }
    const parsed_parms *parsed = pattern_parms(&orderFieldLayout, line);
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &order = p[2], &parse = p[3], &date = p[4];

    bool reverse = parsed->reverse;
    if (!reverse) {
        if (!given(order))
            return 0;
        int16_t n = parsed->listCount;
        for (int16_t i = 0; i < n; i++)
            subfield[i].sfield = parsed->list[i];
        if (n == 0)
            return 0;
    }
    char sep = parse.pvalu[0];
    int16_t number = parsed->number[1];
    if (number == 0)
        return 0;

    int16_t k = parsed->type[0];
    FLD_STRUCT *field = find_field_struct(k, number);
    if (!field)
        return 1;
    size_t valueLen;
    const char *value = field_text(field, &valueLen);
    if (value == field->default_string)
        return 1;

    char copy[G2F_ORDER_COPY_MAX + 1];
    if (valueLen > G2F_ORDER_COPY_MAX)
        valueLen = G2F_ORDER_COPY_MAX;
    copy_small(copy, value, valueLen);
    copy[valueLen] = '\0';
    size_t copyLen = has_byte(copy, valueLen, '\0') ? strnlen(copy, valueLen) : valueLen;
    char fdlim = record[k].fld_delim;
    text_piece pieces[G2F_SUBFIELDS];
    int16_t count = -1;
    if (given(date)) {
        copyLen = date_to_numbers(copy, copyLen, sep, fdlim, pieces, &count);
        if (sep == '\0') /* a separator of zero ends the text where it is put */
            copyLen = strnlen(copy, copyLen);
    }
    if (count < 0)
        count = split_pieces(copy, split_length(copyLen), sep, fdlim, pieces);
    if (count < 2)
        return 1;

    if (!reverse) {
        for (int16_t i = 0; i < count; i++) {
            memcpy(subfield[i].svalu, pieces[i].start, pieces[i].len);
            subfield[i].svalu[pieces[i].len] = '\0';
        }
        put_subfields(k, count);
        return 1;
    }

    /* The pieces last to first, each without its trailing white space,
     * joined with the separator and a blank (a blank separator alone);
     * pieces left empty by the split are passed over. */
    char out[G2F_SUBFIELDS * (G2F_SUBFIELD_SIZE + 2) + 1];
    size_t sepLen = sep == ' ' ? 1 : 2;
    size_t len = 0;
    for (int16_t i = count - 1; i >= 0; i--) {
        const char *piece = pieces[i].start;
        size_t plen = pieces[i].len;
        if (plen == 0)
            continue;
        while (plen > 0 && is_blank(piece[plen - 1]))
            plen--;
        copy_small(out + len, piece, plen);
        len += plen;
        out[len] = sep;
        out[len + 1] = ' ';
        len += sepLen;
    }
    if (len >= sepLen)
        len -= sepLen;
    out[len] = '\0';
    if (len > G2F_FIELD_TEXT_MAX)
        len = G2F_FIELD_TEXT_MAX;
    if (sep == '\0') /* the text ends at the first separator */
        len = strnlen(out, len);
    set_masked_piece(field, out, len, false);
    return 1;
}

/* ===================================================================
 * Record output.
 * =================================================================== */

void write_record(FILE *fn, FLD_STRUCT *field)
{
    if (!field || !fn)
        return;
    write_record(fn, field->next);
    size_t len;
    const char *text = field_text(field, &len);
    fwrite(text, 1, len, fn);
}

static char mainRecordBuffer[G2F_RECORD_BUF];
/* write_fields' buffer of G2F_RECORD_BUF bytes: the main thread's, or a
 * worker's own. */
static thread_local char *recordBuffers = mainRecordBuffer;

/* Writes lead (leadLen bytes), the values of the fields of list in
 * definition order, and tail (tailLen bytes) to fn: the same bytes as
 * writing them one by one, in one write while they fit recordBuf. */
static void write_fields(FILE *fn, const char *lead, size_t leadLen, FLD_STRUCT *list,
                         const char *tail, size_t tailLen)
{
    char *const recordBuf = recordBuffers;
    /* The list is newest first: the record is laid from the buffer's end
     * back, so one pass places it; one too large for the buffer is
     * written piece by piece instead. */
    char *const end = recordBuf + G2F_RECORD_BUF;
    if (leadLen + tailLen <= G2F_RECORD_BUF) {
        char *pos = end - tailLen;
        copy_small(pos, tail, tailLen);
        size_t room = static_cast<size_t>(pos - recordBuf) - leadLen;
        FLD_STRUCT *f = list;
        for (; f; f = f->next) {
            size_t len;
            const char *text = field_text(f, &len);
            if (len > room)
                break;
            room -= len;
            pos -= len;
            copy_small(pos, text, len);
        }
        if (!f) {
            pos -= leadLen;
            copy_small(pos, lead, leadLen);
            fwrite(pos, 1, static_cast<size_t>(end - pos), fn);
            return;
        }
    }
    if (leadLen)
        fwrite(lead, 1, leadLen, fn);
    write_record(fn, list);
    if (tailLen)
        fwrite(tail, 1, tailLen, fn);
}

int16_t init_record(NODE *dataCtxt, unsigned char *line)
{
    initialize_field_defaults(record[pattern_parms(&initRecordLayout, line)->type[0]].field_list);

    rec_xref[0] = '\0';
    const char *xref = ged_s(ged_get_xref(dataCtxt));
    if (xref) {
        /* The reference's first word, stripped of its at-signs. */
        size_t n = 0;
        while (n < PARM_STRIP_SIZE - 1 && xref[n] && !is_blank(xref[n]))
            n++;
        size_t len;
        const char *id = strip_at_signs_of(xref, n, &len);
        if (len > sizeof rec_xref - 1)
            len = sizeof rec_xref - 1;
        memcpy(rec_xref, id, len);
        rec_xref[len] = '\0';
    }
    return 1;
}

/* Appends src to dst (size bytes) as far as it fits. */
static void append_bounded(char *dst, size_t size, const char *src)
{
    size_t len = strlen(dst);
    copy_bounded(dst + len, src, size - len);
}

int16_t put_record(NODE *, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putRecordLayout, line);
    const PARM_STRUCT &type = parsed->p[0], &xref = parsed->p[1];
    int16_t k = parsed->type[0];

    if (given(xref)) {
        char *text = putRecordText;
        copy_bounded(text, "put_xref TYPE=", sizeof putRecordText);
        append_bounded(text, sizeof putRecordText, type.pvalu);
        append_bounded(text, sizeof putRecordText, "; XREF=");
        append_bounded(text, sizeof putRecordText, xref.pvalu);
        append_bounded(text, sizeof putRecordText, "; TAG=0; PTR=0 '");
        put_xref(nullptr, ged_u(text));
    }

    REC_STRUCT *rec = &record[k];
    /* A type that was never defined has no stream: nothing is written. */
    if (rec->rec_type_code != -1 && rec->fileptr &&
        (rec->output_control == 'i' || rec->output_control == 'p')) {
        if (rec->lines_page != 0) {
            if (rec_line_count[k] >= rec->lines_page) {
                REC_STRUCT *head = &record[rec->hdng_rec_type_code];
                if (head->rec_type_code != -1 && head->fileptr) {
                    const char pageBreak[] = {FORM_FEED, '\n'};
                    write_fields(head->fileptr, pageBreak, sizeof pageBreak, head->field_list,
                                 nullptr, 0);
                    if (ferror(head->fileptr))
                        ged_error(109, nullptr);
                }
                rec_line_count[k] = PAGE_LINES_AFTER_HEADING;
            }
            rec_line_count[k]++;
        }
        write_fields(rec->fileptr, nullptr, 0, rec->field_list, &rec->rec_delim, 1);
        if (ferror(rec->fileptr))
            ged_error(109, nullptr);
    }
    release_values();
    return 1;
}

/* Stands in for call_grammar_functions on "-"/"+" lines and definition
 * lines: the engine's dispatcher takes a walk's arguments, not a
 * handler's, so calling it through a handler entry would read the
 * parameter text as a node.  Nothing to run there. */
static int16_t call_grammar_functions_entry(NODE *, unsigned char *)
{
    return 99;
}

/* ===================================================================
 * Driver.
 * =================================================================== */

void reset_ged2flat_state(void)
{
    memset(record, 0, sizeof record);
    for (int16_t i = 0; i < G2F_NUM_TYPES; i++) {
        record[i].rec_type_code = -1;
        record[i].output_control = 'i';
        rec_line_count[i] = PAGE_LINES_START;
    }
    rec_type = 0;
    stop_all = 'n';
    structPool = nullptr;
    valuePool = nullptr;
    memset(subfield, 0, sizeof subfield);
    memset(multi_fld_ptr, 0, sizeof multi_fld_ptr);
    rec_xref[0] = '\0';
    maxRecordBytes = GED_RECORD_LIMIT;
    recordBuffer = nullptr;
    readAhead = nullptr;
    ged_thaw_grammar();
    definitionFrozen = false;
    memset(openStreams, 0, sizeof openStreams);
    numOpenStreams = 0;
    numInputBuffers = 0;
    memset(outputFiles, 0, sizeof outputFiles);
    numOutputFiles = 0;
    valueGeneration = 1;
    forget_value_blocks();
    memset(mainParmCache, 0, sizeof mainParmCache);
    memset(parmIndex, 0, sizeof parmIndex);
    parmUsed = 0;
    memset(mainFieldIndex, 0, sizeof mainFieldIndex);
    maskLen = 0;
}

FILE *efopen(const char *path, const char *mode)
{
    FILE *fp = nullptr;
    if (path) {
        if (iequal(path, "SCREEN"))
            return stdout;
        fp = fopen(iequal(path, "PRINTER") ? PRINTER_DEVICE : path, mode);
    }
    if (!fp) {
        ged_error(410, nullptr);
        return nullptr;
    }
    bool output = strpbrk(mode, "wa+") != nullptr;
    if (!output && numInputBuffers < G2F_INPUT_STREAMS)
        setvbuf(fp, inputBuffers[numInputBuffers++], _IOFBF, G2F_INPUT_BUFFER);
    if (numOpenStreams < G2F_MAX_STREAMS) {
        open_stream &s = openStreams[numOpenStreams];
        s.fp = fp;
        s.output = output;
        s.behind = false;
        struct stat st;
        s.regular = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
        s.dev = s.regular ? st.st_dev : 0;
        s.ino = s.regular ? st.st_ino : 0;
        numOpenStreams++;
    }
    return fp;
}

/* Output streams are only ever written (never read back or moved on), so
 * those on regular files can be written from a background thread once
 * the definition has opened them all; a write error shows on the stream
 * and is reported as 109 all the same, at the latest when the file is
 * closed.  Not a file that another stream writes too, or that is the
 * input: what such a file holds depends on when each stream's bytes
 * land, which the thread would change. */
static void write_outputs_behind(FILE *input)
{
    struct stat in;
    const bool inputKnown = fstat(fileno(input), &in) == 0;
    for (int16_t k = 0; k < numOpenStreams; k++) {
        open_stream &s = openStreams[k];
        if (!s.output || !s.regular || (inputKnown && s.dev == in.st_dev && s.ino == in.st_ino))
            continue;
        bool shared = false;
        for (int16_t j = 0; j < numOpenStreams; j++)
            shared = shared || (j != k && openStreams[j].output && openStreams[j].regular &&
                                openStreams[j].dev == s.dev && openStreams[j].ino == s.ino);
        if (shared || fflush(s.fp) != 0)
            continue;
        FILE *behind = ged_write_behind(s.fp);
        if (behind == s.fp)
            continue;
        for (REC_STRUCT &r : record)
            if (r.fileptr == s.fp)
                r.fileptr = behind;
        for (int16_t i = 0; i < numOutputFiles; i++)
            if (outputFiles[i].fp == s.fp)
                outputFiles[i].fp = behind;
        s.fp = behind;
        s.behind = true;
    }
}

void close_ged2flat_streams(void)
{
    while (numOpenStreams > 0) {
        open_stream s = openStreams[--numOpenStreams];
        if (fclose(s.fp) != 0 && s.output)
            ged_error(109, nullptr);
    }
    numOutputFiles = 0;
    if (fflush(stdout) != 0 || ferror(stdout))
        ged_error(109, nullptr);
}

int16_t initialize_gedcom_to_flatfile(void)
{
    for (int16_t i = 0; i < G2F_NUM_TYPES; i++) {
        record[i].rec_type_code = -1;
        record[i].output_control = 'i';
        rec_line_count[i] = PAGE_LINES_START;
    }
    structPool = ged_create_pool(G2F_STRUCT_POOL, sizeof(NODE));
    valuePool = ged_create_pool(G2F_VALUE_POOL, sizeof(NODE));
    forget_value_blocks();
    return structPool && valuePool ? 1 : 0;
}

int16_t check_for_ude(FILE *fo)
{
    int16_t result = 0;
    POOL *saved = ged_get_pool();
    char *scan = static_cast<char *>(alloc_in(structPool, G2F_UDE_SCAN + 1));
    if (scan) {
        int16_t n = 0;
        while (n < G2F_UDE_SCAN) {
            int c = getc(fo);
            if (c == EOF || c == 0 || c == 0xFF)
                break;
            scan[n++] = static_cast<char>(c);
        }
        scan[n] = '\0';
        result = !ferror(fo) && strstr(scan, " UDE") != nullptr;
        ged_set_pool(structPool);
        ged_reset_pool();
        ged_set_pool(saved);
    }
    /* An input that cannot go back to its start (a pipe) would silently
     * lose the bytes just scanned: report it instead. */
    if (fseek(fo, 0, SEEK_SET) != 0)
        ged_error(G2F_REWIND_ERROR, nullptr);
    clearerr(fo);
    return result;
}

static void destroy_pool(POOL *pool)
{
    if (!pool)
        return;
    ged_set_pool(pool);
    ged_destroy_pool();
}

/* The next GEDCOM record, read as read_tree reads it: into read_tree's
 * 5000-byte buffer from dataPool, or into the one --max-record buffer. */
static NODE *read_record(FILE *fo, int16_t *status, int16_t partial)
{
    unsigned char *buffer = recordBuffer;
    if (maxRecordBytes == GED_RECORD_LIMIT) {
        if (!readAhead)
            return read_tree(fo, status, GED_RECORD_LIMIT, UDE_END_LEVEL, UDE_END_TAG, partial);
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
        tree = partial > 0 ? ged_read_partial_tree(fo, buffer, maxRecordBytes, status,
                                                   UDE_END_LEVEL, UDE_END_TAG)
                           : ged_read_ahead_tree(readAhead, fo, buffer, maxRecordBytes, status);
    if (!tree || *status == 1) {
        ged_error(304, nullptr);
        return nullptr;
    }
    return tree;
}

/* Reads and walks the next record of fo as the record loop does; false
 * when the loop ends with it (no record, status 0, a walk that stops the
 * loop, or selection_control's FLUSH). */
static bool convert_next_record(FILE *fo, NODE *grammar, POOL *dataPool, int16_t *status,
                                int16_t partial)
{
    NODE *tree = read_record(fo, status, partial);
    if (!tree || *status == 0)
        return false;
    if (ged_traverse(tree, grammar) >= 200)
        return false;
    ged_set_pool(dataPool);
    ged_reset_pool();
    return stop_all != 'y';
}

/* Set in a worker thread of the parallel conversion: a report that would
 * end the program only marks the record as one for the main thread. */
static thread_local bool inWorker;
static thread_local bool workerFailed;

/* ===================================================================
 * Converting records in parallel.
 *
 * A record's walk reads nothing that an earlier record left behind when
 * the definition is of a certain kind (parallel_safe): every handler its
 * patterns run is one of the field and record handlers, put_field never
 * fetches or stores, no type is paged, and each top-level pattern starts
 * with init_record for every type and reset_multi_fld_grp for every group
 * its walk touches.  Then what a record writes depends on that record
 * alone, and records can be walked by several threads at once, as long as
 * their output is put together in file order.
 *
 * The input is cut into chunks of CHUNK_BYTES (gedpar).  A worker finds
 * the first line "0 " in its chunk that follows a line end, and from there
 * reads and walks, with a state of its own (the thread-local state above,
 * copied from the main thread's), every record that starts in the chunk,
 * writing to the chunk's streams in memory.  It stops early at a record
 * it cannot take as the plain loop would: one with a report while read,
 * the last of the file, one not ended by another record, or one whose
 * walk reports anything but a line without pattern.
 *
 * The main thread takes the chunks in order.  A chunk whose first record
 * starts exactly where the records converted so far end continues them:
 * its output is written and its records count as done.  Anywhere else
 * (a worker stopped early, or a chunk start that is no record start) the
 * main thread reads and walks the records itself from where the done ones
 * end, as the plain loop does, with every report and exit of that loop,
 * until it meets the start of a chunk again.  So every record is walked
 * once, by the same walk, and its output lands in file order.
 * =================================================================== */

namespace {

constexpr int64_t CHUNK_BYTES = 131072;

/* A worker's copy of the main thread's record table, made by the main
 * thread before the workers start: field lists of its own with their
 * default values, and their index. */
struct record_copy {
    REC_STRUCT records[G2F_NUM_TYPES];
    FLD_STRUCT *fields;
    field_index *index;
};

/* Fills copy from the main thread's table; false when memory runs out. */
bool copy_records(record_copy *copy)
{
    size_t total = 0;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++)
        for (FLD_STRUCT *f = record[t].field_list; f; f = f->next)
            total++;
    FLD_STRUCT *fields = static_cast<FLD_STRUCT *>(calloc(total ? total : 1, sizeof(FLD_STRUCT)));
    field_index *index = static_cast<field_index *>(calloc(1, sizeof(field_index)));
    if (!fields || !index) {
        free(fields);
        free(index);
        return false;
    }
    size_t used = 0;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++) {
        copy->records[t] = record[t];
        FLD_STRUCT **link = &copy->records[t].field_list;
        for (FLD_STRUCT *f = record[t].field_list; f; f = f->next) {
            FLD_STRUCT *dup = &fields[used++];
            *dup = *f;
            dup->value = dup->default_string;
            dup->value_len = dup->default_len;
            dup->own_buf = nullptr;
            dup->own_cap = 0;
            dup->own_gen = 0;
            dup->store_buf = nullptr;
            dup->store_cap = 0;
            for (int16_t id = 0; id < FIELD_INDEX_SIZE; id++)
                if (mainFieldIndex[t][id] == f)
                    (*index)[t][id] = dup;
            *link = dup;
            link = &dup->next;
        }
        *link = nullptr;
    }
    copy->fields = fields;
    copy->index = index;
    return true;
}

/* What the workers share, set up by the main thread and then only read. */
struct parallel_setup {
    NODE *grammar;
    int fd;
    int16_t recType;         /* the main thread's rec_type                 */
    int32_t outCount;        /* distinct output streams                    */
    FILE *outs[G2F_NUM_TYPES];
    int8_t outOf[G2F_NUM_TYPES]; /* each type's stream in outs, or -1    */
    record_copy copies[GED_PARALLEL_WORKERS_MAX];
};

/* One worker's own. */
struct parallel_worker {
    const parallel_setup *setup;
    parm_cache_entry *cache;
    char *records;
    POOL *dataPool;
};

void end_worker(void *context)
{
    parallel_worker *w = static_cast<parallel_worker *>(context);
    if (w->dataPool) {
        ged_set_pool(w->dataPool);
        ged_destroy_pool();
    }
    if (valuePool) {
        ged_set_pool(valuePool);
        ged_destroy_pool();
        valuePool = nullptr;
    }
    parmCache = mainParmCache;
    recordBuffers = mainRecordBuffer;
    fieldIndex = mainFieldIndex;
    free(w->cache);
    free(w->records);
    free(w);
}

void *begin_worker(void *shared, int32_t number)
{
    const parallel_setup *setup = static_cast<const parallel_setup *>(shared);
    inWorker = true;
    parallel_worker *w = static_cast<parallel_worker *>(calloc(1, sizeof(parallel_worker)));
    if (!w)
        return nullptr;
    w->setup = setup;
    w->cache = static_cast<parm_cache_entry *>(calloc(PARM_CACHE_SLOTS, sizeof(parm_cache_entry)));
    w->records = static_cast<char *>(malloc(G2F_RECORD_BUF));
    w->dataPool = ged_create_pool(G2F_DATA_POOL, sizeof(NODE));
    valuePool = ged_create_pool(G2F_VALUE_POOL, sizeof(NODE));
    if (!w->cache || !w->records || !w->dataPool || !valuePool) {
        end_worker(w);
        return nullptr;
    }
    parmCache = w->cache;
    recordBuffers = w->records;
    valueGeneration = 1;
    forget_value_blocks();
    rec_type = setup->recType;
    const record_copy *copy = &setup->copies[number];
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++)
        record[t] = copy->records[t];
    fieldIndex = *copy->index;
    return w;
}

/* Walks the records that start in the chunk, as far as the worker may. */
void convert_chunk(void *context, GedChunk *chunk)
{
    parallel_worker *w = static_cast<parallel_worker *>(context);
    const parallel_setup *setup = w->setup;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++)
        if (setup->outOf[t] >= 0)
            record[t].fileptr = chunk->outs[setup->outOf[t]];
    chunk->start = ged_chunk_line_start(chunk, "0 ", true);
    chunk->end = chunk->start;
    if (chunk->start < 0 || fseeko(chunk->view, chunk->start, SEEK_SET) != 0) {
        chunk->start = -1;
        return;
    }
    clearerr(chunk->view);
    size_t marks[G2F_NUM_TYPES];
    int64_t pos = chunk->start;
    while (pos < chunk->to) {
        ged_set_pool(w->dataPool);
        ged_reset_pool();
        unsigned char *buffer = static_cast<unsigned char *>(ged_alloc_pool(GED_RECORD_LIMIT));
        int16_t status = 0;
        NODE *tree = nullptr;
        if (buffer) {
            ged_error_capture(true);
            tree = ged_read_tree(chunk->view, buffer, GED_RECORD_LIMIT, &status);
            if (ged_error_capture(false))
                tree = nullptr;
        }
        const int64_t after = ftello(chunk->view);
        if (!tree || status != 2 || feof(chunk->view) || ferror(chunk->view) || after <= pos) {
            chunk->stopped = true;
            break;
        }
        ged_chunk_mark(chunk, setup->outCount, marks);
        workerFailed = false;
        const int16_t walked = ged_traverse(tree, setup->grammar);
        if (workerFailed || walked >= 200) {
            ged_chunk_undo(chunk, setup->outCount, marks);
            chunk->stopped = true;
            break;
        }
        pos = after;
        chunk->end = pos;
    }
    ged_set_pool(w->dataPool);
    ged_reset_pool();
}

/* The handlers a parallel walk may run, and what each must leave alone. */
struct safety_check {
    bool safe;
    int32_t pattern;     /* the pattern whose calls are being looked at */
    bool inPrefix;       /* still in its leading init/reset calls       */
    uint32_t types;      /* types its prefix initializes (bit per type) */
    uint32_t groups;     /* groups its prefix resets (bit per group)    */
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
    if (h == reset_multi_fld_grp) {
        int16_t g = group_index(pattern_parms(&resetGroupLayout, line)->number[0]);
        if (prefix && g >= 0)
            check->groups |= 1u << g;
        return;
    } else if (h == init_record) {
        type = pattern_parms(&initRecordLayout, line)->type[0];
        if (prefix)
            check->types |= 1u << type;
    } else if (h == put_field) {
        const parsed_parms *parsed = pattern_parms(&putFieldLayout, line);
        if (given(parsed->p[4]) || given(parsed->p[5]))
            check->safe = false; /* FETCH or STORE: a value kept between records */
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
        type = pattern_parms(&putRecordLayout, line)->type[0];
    } else {
        check->safe = false; /* any other handler, or none (303) */
        return;
    }
    if (!(check->types & (1u << type)))
        check->safe = false;
}

/* Whether the records of this definition can be walked in parallel (see
 * above). */
bool parallel_safe(void)
{
    if (!definitionFrozen || stop_all == 'y' || maxRecordBytes != GED_RECORD_LIMIT)
        return false;
    for (const REC_STRUCT &r : record)
        if (r.rec_type_code != -1 && r.lines_page != 0)
            return false;
    safety_check check = {true, -1, false, 0, 0};
    if (ged_frozen_calls(check_call, &check) == 0)
        return false;
    return check.safe;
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
    const open_stream *out[G2F_NUM_TYPES] = {};
    for (int32_t i = 0; i < setup->outCount; i++) {
        for (int16_t k = 0; k < numOpenStreams; k++)
            if (openStreams[k].fp == setup->outs[i] && openStreams[k].behind)
                out[i] = &openStreams[k];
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
bool prepare_parallel(parallel_setup *setup, FILE *fo, NODE *grammar)
{
    if (!parallel_safe())
        return false;
    setup->grammar = grammar;
    setup->fd = fileno(fo);
    setup->recType = rec_type;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++) {
        const REC_STRUCT &r = record[t];
        setup->outOf[t] = -1;
        if (!r.fileptr)
            continue;
        int32_t i = 0;
        while (i < setup->outCount && setup->outs[i] != r.fileptr)
            i++;
        if (i == setup->outCount)
            setup->outs[setup->outCount++] = r.fileptr;
        setup->outOf[t] = static_cast<int8_t>(i);
    }
    if (!outputs_apart(setup, fo))
        return false;
    for (record_copy &copy : setup->copies)
        if (!copy_records(&copy))
            return false;
    return true;
}

void free_setup(parallel_setup *setup)
{
    for (record_copy &copy : setup->copies) {
        free(copy.fields);
        free(copy.index);
    }
    free(setup);
}

/* The main thread's own record loop in a parallel conversion. */
struct plain_records {
    FILE *fo;
    NODE *grammar;
    POOL *dataPool;
    int64_t foAt; /* where fo is */
    int16_t status;
};

/* ged_parallel_run's step: the record at at (-1: where fo is) as the
 * plain loop converts it. */
bool next_plain_record(void *context, int64_t at, int64_t *next)
{
    plain_records *r = static_cast<plain_records *>(context);
    if (at >= 0 && at != r->foAt && fseeko(r->fo, at, SEEK_SET) != 0)
        ged_error(108, nullptr);
    if (!convert_next_record(r->fo, r->grammar, r->dataPool, &r->status, 0) || r->status == 3)
        return false;
    *next = r->foAt = ftello(r->fo);
    return true;
}

} // namespace

/* The record loop of process with workers, when the definition allows
 * them: the same walks, reports and output (see above).  false, and
 * nothing read, when it does not or no worker can be had. */
static bool convert_in_parallel(FILE *fo, NODE *grammar, POOL *dataPool)
{
    const int64_t base = ftello(fo);
    if (base < 0 || !ged_threads_allowed())
        return false;
    parallel_setup *setup = static_cast<parallel_setup *>(calloc(1, sizeof(parallel_setup)));
    if (!setup)
        return false;
    const GedParallelWork work = {setup, begin_worker, convert_chunk, end_worker};
    GED_PARALLEL *run = nullptr;
    if (prepare_parallel(setup, fo, grammar))
        run = ged_parallel_start(setup->fd, base, CHUNK_BYTES, setup->outCount, &work);
    if (!run) {
        free_setup(setup);
        return false;
    }

    plain_records plain = {fo, grammar, dataPool, base, 2};
    ged_parallel_run(run, base, setup->outs, setup->outCount, next_plain_record, &plain);
    free_setup(setup);
    return true;
}

int16_t process(FILE *fg, FILE *fo)
{
    int16_t status = 2;
    int16_t partial = check_for_ude(fo);

    POOL *grammarPool = ged_open_pool(G2F_GRAMMAR_POOL, sizeof(NODE));
    if (!grammarPool)
        return 0;
    ged_set_pool(grammarPool);
    NODE *grammar = ged_load_grammar(fg);
    NODE *definition = ged_ask_string(grammar, ged_u("DEFINITION"), 1);
    if (definition)
        ged_apply_tree(definition, 0, 0, call_grammar_functions, nullptr, nullptr);
    /* From here on no handler edits the definition tree (they read their
     * parameter texts into copies) and the registry is complete: the walks
     * may read both from a form prepared once. */
    definitionFrozen = ged_freeze_grammar(grammar);
    write_outputs_behind(fo);

    POOL *dataPool = ged_open_pool(G2F_DATA_POOL, sizeof(NODE));
    if (dataPool) {
        if (maxRecordBytes != GED_RECORD_LIMIT)
            recordBuffer = static_cast<unsigned char *>(alloc_in(structPool, maxRecordBytes));
        ged_set_pool(dataPool);
        if (partial != 0 || !convert_in_parallel(fo, grammar, dataPool)) {
            if (partial == 0)
                readAhead = ged_read_ahead_start(fo, maxRecordBytes);
            while (status != 3 && convert_next_record(fo, grammar, dataPool, &status, partial)) {
            }
        }
    }

    ged_read_ahead_stop(readAhead, fo);
    readAhead = nullptr;
    ged_thaw_grammar();
    definitionFrozen = false;
    destroy_pool(dataPool);
    destroy_pool(grammarPool);
    destroy_pool(structPool);
    destroy_pool(valuePool);
    ged_set_pool(nullptr);
    structPool = nullptr;
    valuePool = nullptr;
    recordBuffer = nullptr;
    return 1;
}

void error_path(NODE *node)
{
    if (!node)
        return;
    int32_t depth = 0;
    for (NODE *n = node; n->parent; n = n->parent)
        depth++;
    /* Root first; iterative, so a deep tree cannot exhaust the stack. */
    for (int32_t d = depth; d >= 0; d--) {
        NODE *n = node;
        for (int32_t i = 0; i < d; i++)
            n = n->parent;
        printf(d == depth ? "%s" : "-->%s", text_or_empty(ged_get_line(n)));
    }
}

static void print_line_of(NODE *dataCtxt)
{
    const unsigned char *line = ged_get_line(dataCtxt);
    if (line)
        fprintf(stderr, "LINE: %s\n", ged_s(line));
}

static void print_path_of(NODE *dataCtxt)
{
    if (dataCtxt) {
        error_path(dataCtxt);
        printf("\n\n");
    }
}

int16_t my_ged_error(int16_t err_no, NODE *dataCtxt)
{
    if (err_no == 301 || err_no == 302)
        return 1;
    if (inWorker) {
        workerFailed = true;
        return 1;
    }
    if (err_no < 100) {
        fprintf(stderr, "GEDCOM ERROR:  Out of Memory Error Number %d has occurred\n", err_no);
        print_line_of(dataCtxt);
    } else if (err_no < 200) {
        fprintf(stderr, "GEDCOM ERROR:  IO Error Number %d has  occurred\n", err_no);
        print_line_of(dataCtxt);
    } else if (err_no < 300) {
        fprintf(stderr, "GEDCOM ERROR:  Bad GEDCOM Error Number %d has occurred\n", err_no);
        print_line_of(dataCtxt);
    } else if (err_no < 400) {
        fprintf(stderr, "GEDCOM ERROR:  GEDPROC Error Number %d has  occurred\n", err_no);
        print_line_of(dataCtxt);
    } else if (err_no == 410) {
        fprintf(stderr, "Was not able to open file.\n");
    } else if (err_no < 500) {
        fprintf(stderr, "GEDCOM ERROR:  GEDHASH Error Number %d has occurred\n", err_no);
        print_path_of(dataCtxt);
    } else if (err_no < 600) {
        fprintf(stderr, "GEDCOM GRAMMAR:  Grammar Error Number %d has occurred\n", err_no);
        print_path_of(dataCtxt);
    } else if (err_no == 2060) {
        fprintf(stderr, "GEDCOM ERROR:  unusual Boundry GEDCOM Error Number %d \n", err_no);
        print_line_of(dataCtxt);
    }
    exit(255);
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

/* ===================================================================
 * Command line.
 * =================================================================== */

static const char USAGE_SYNOPSIS[] = "Usage: ged2flat [--max-record=BYTES] gedcomfile deffile\n";

static void print_help(void)
{
    printf("%s", USAGE_SYNOPSIS);
    printf("Creates flat files from GEDCOM input: the definition file deffile says\n"
           "which records and lines of gedcomfile are written, to which files and\n"
           "in which layout.\n"
           "\n"
           "Options (only before the file names):\n"
           "  --max-record=BYTES  read GEDCOM records of up to BYTES bytes as stored,\n"
           "                      from %d (the default) to %d\n"
           "  --help              print this help and exit\n"
           "  --version           print the version and exit\n"
           "\n"
           "Exit status: 0 when the conversion completed, 1 for a usage error,\n"
           "255 after an error message.\n"
           "See the manual page ged2flat(1).\n",
           GED_RECORD_LIMIT, G2F_MAX_RECORD);
}

/* BYTES of --max-record: decimal digits only, within the limits. */
static bool parse_record_size(const char *text, uint32_t *bytes)
{
    uint64_t v = 0;
    if (*text == '\0')
        return false;
    for (; *text; text++) {
        if (*text < '0' || *text > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(*text - '0');
        if (v > G2F_MAX_RECORD)
            return false;
    }
    if (v < GED_RECORD_LIMIT)
        return false;
    *bytes = static_cast<uint32_t>(v);
    return true;
}

int main(int argc, char **argv)
{
    reset_ged2flat_state();
    ged_set_error_handler(my_ged_error);

    static const char MAX_RECORD_OPTION[] = "--max-record=";
    int first = 1;
    while (first < argc && strncmp(argv[first], "--", 2) == 0) {
        const char *arg = argv[first++];
        if (strcmp(arg, "--") == 0)
            break;
        if (strcmp(arg, "--help") == 0) {
            print_help();
            exit(0);
        }
        if (strcmp(arg, "--version") == 0) {
            printf("ged2flat %s\n", G2F_VERSION);
            exit(0);
        }
        if (strncmp(arg, MAX_RECORD_OPTION, sizeof MAX_RECORD_OPTION - 1) == 0) {
            if (!parse_record_size(arg + sizeof MAX_RECORD_OPTION - 1, &maxRecordBytes)) {
                fprintf(stderr,
                        "ged2flat: --max-record needs a whole number of bytes from %d to %d, "
                        "not \"%s\"\n%s",
                        GED_RECORD_LIMIT, G2F_MAX_RECORD, arg + sizeof MAX_RECORD_OPTION - 1,
                        USAGE_SYNOPSIS);
                exit(1);
            }
            continue;
        }
        fprintf(stderr, "ged2flat: unknown option \"%s\"\n%s", arg, USAGE_SYNOPSIS);
        exit(1);
    }
    if (first >= argc) {
        printf("Correct format: program gedcomfile \n\n");
        printf("This program creates a flat file from GEDCOM input.\n");
        exit(1);
    }

    FILE *fo = efopen(argv[first], "rb");
    FILE *fg = efopen(first + 1 < argc ? argv[first + 1] : nullptr, "rb");
    if (!fo || !fg)
        exit(255);
    setupFunc();
    initialize_gedcom_to_flatfile();
    process(fg, fo);
    close_ged2flat_streams();
    return 0;
}
