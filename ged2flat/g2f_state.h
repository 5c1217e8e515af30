/*
 * g2f_state.h: ged2flat's limits, its output definitions (record types
 * and fields), and every piece of state the program keeps.
 *
 * The state the walks of records change is gathered in one structure,
 * g2f_thread_state, of which every thread has its own (g2f): the main
 * thread's is the program's; a worker thread of the parallel conversion
 * starts from a copy of it made in one place (g2f_copy_for_worker), with
 * record types, field lists, value pool, parse cache and record buffer of
 * its own, and so shares nothing it writes.  The program's other state
 * (the variables declared after it) is set up before the record loop and
 * written during it only by handlers that never run in a worker
 * (parallel_safe in parallel.cpp).
 *
 * Memory: field structures, default texts and values kept with STORE live
 * in structPool for the whole run; the other field values live in the
 * thread's valuePool until the next put_record resets it.  A value
 * released that way reads as its field's default text until the field
 * gets a new one (field_text in g2f_values.h).
 */
#ifndef G2F_STATE_H
#define G2F_STATE_H

#include <cstdint>
#include <cstdio>

#include "gedcom.h"

/* ===================================================================
 * Limits of the program.
 * =================================================================== */

enum {
    G2F_NUM_TYPES = 26,        /* record types A to Z                      */
    G2F_GRAMMAR_POOL = 5000,   /* pool sizes, bytes                        */
    /* The record buffer (GED_RECORD_LIMIT) and the nodes of a record of up
     * to some 690 lines share the data pool's first chunk, so that no
     * chunk is added, cleared and released for every record. */
    G2F_DATA_POOL = 32768,
    G2F_STRUCT_POOL = 1000,
    /* Sixteen blocks of values (G2F_VALUE_BLOCK) fit the value pool's
     * first chunk, so that a chunk is seldom added and released. */
    G2F_VALUE_POOL = 16384,
    G2F_VALUE_BLOCK = 1024,    /* values are carved from blocks this large  */
    G2F_MAX_RECORD = 16777216, /* largest --max-record, bytes (16 MiB)     */
    G2F_UDE_SCAN = 290,        /* bytes check_for_ude examines             */
    G2F_INPUT_CUT = 107,       /* the input ended short of its known size  */
    G2F_SEEK_ERROR = 108,      /* the input cannot be moved where wanted   */
    G2F_NO_INPUT_MEMORY = 2,   /* no memory for the reader input: reported
                                  as a pool the heap refuses               */
    G2F_WRITE_ERROR = 109,     /* an output stream failed                  */
    G2F_FIELD_TEXT_MAX = 511,  /* characters the field mask takes: bytes, or
                                  with --utf8 characters                    */
    G2F_CHAR_BYTES = 4,        /* bytes of the longest UTF-8 character      */
    G2F_VALUE_BYTES = G2F_FIELD_TEXT_MAX * G2F_CHAR_BYTES, /* the most bytes
                                  a value of G2F_FIELD_TEXT_MAX characters
                                  holds; also the bytes of a GEDCOM value
                                  that --utf8 converts                      */
    G2F_MASK_SIZE = G2F_VALUE_BYTES + 2, /* mask result: text, delimiter,
                                            terminator                     */
    G2F_XREF_SIZE = GED_XREF_LIMIT_MAX + 1, /* rec_xref, terminator incl.  */
    G2F_SUBFIELDS = 9,         /* pieces order_field splits a value into    */
    G2F_SUBFIELD_SIZE = 180,   /* subfield svalu, terminator included       */
    G2F_SPLIT_MAX = 199,       /* characters find_subfields splits          */
    G2F_REVERSED_SIZE = G2F_SUBFIELDS * (G2F_SUBFIELD_SIZE + 2) + 1,
                               /* reverse_subfields' text, terminator incl. */
    G2F_ORDER_COPY_MAX = 254,  /* characters of the value order_field copies */
    G2F_LIST_SIZE = 255,       /* FIELD and ORDER list copies               */
    G2F_GROUPS = 5,            /* put_multi_field groups                    */
    G2F_RECORD_BUF = 16384,    /* a flat record written in one piece        */
    G2F_INPUT_STREAMS = 2,     /* streams opened for reading                */
    G2F_INPUT_BUFFER = 65536,  /* stream buffer of each, bytes              */
    G2F_OUTPUT_BUFFER = 65536, /* stream buffer of an output regular file   */
    G2F_FIELD_INDEX_SIZE = 64, /* field numbers below this are indexed      */
    G2F_PAGE_LINES_START = 100, /* rec_line_count before any record         */
    /* Parameter buffers of the handlers, terminator included. */
    G2F_DEFINE_RECORD_BUF = 200,
    G2F_DEFINE_FIELD_BUF = 100,
    G2F_SELECTION_BUF = 120,
    G2F_INIT_RECORD_BUF = 120,
    G2F_PUT_RECORD_BUF = 100,
    G2F_PUT_FIELD_BUF = 120,
    G2F_PUT_XREF_BUF = 120,
    G2F_MULTI_FIELD_BUF = 120,
    G2F_RESET_GROUP_BUF = 120,
    G2F_ORDER_FIELD_BUF = 255
};

/* ===================================================================
 * Output definitions.
 * =================================================================== */

struct fld_struct;
typedef struct fld_struct FLD_STRUCT;
typedef struct fld_struct FIELD_STRUCT;

/* One defined field of a record type. */
struct fld_struct {
    int16_t field_id;     /* number within its type, from FIELD          */
    int16_t field_len;    /* 0: variable length, ended by the delimiter  */
    char fill_char;       /* pads a fixed-length field                   */
    char justify_code;    /* 'R' right, anything else left               */
    char *default_string; /* default text, formatted; in structPool      */
    char *value;          /* current formatted value; read it through
                             field_text(), which knows released ones     */
    FLD_STRUCT *next;     /* the field defined before this one           */
    uint32_t default_len; /* characters of default_string                */
    uint32_t value_len;   /* characters of value                         */
    /* Buffers this field writes its values into, reused while they are
     * large enough so that repeated CONC joins stay linear: */
    char *own_buf;        /* in valuePool, valid while own_gen is current */
    uint32_t own_cap;
    uint64_t own_gen;     /* valuePool generation own_buf belongs to      */
    char *store_buf;      /* in structPool, for values kept with STORE    */
    uint32_t store_cap;
    /* Set once by define_field and only read afterwards: */
    bool csv;             /* of a CSV type: no delimiter after a value   */
    const char *title;    /* TITLE text, in structPool; none: not given  */
};

/* One output record type. */
struct rec_struct {
    FILE *fileptr;              /* where its records go                  */
    int16_t rec_type_code;      /* -1 undefined, else its own index      */
    int16_t lines_page;         /* 0: no paging                          */
    int16_t hdng_rec_type_code; /* type written as page heading          */
    char output_control;        /* 'i' initial, 'p' started, 'q' off     */
    char fld_delim;             /* ends a variable-length value          */
    char rec_delim;             /* written after each record             */
    int16_t num_fields;         /* define_field lines applied            */
    FLD_STRUCT *field_list;     /* newest first                          */
    bool csv;                   /* FORMAT=CSV: records are CSV rows      */
    bool header;                /* HEADER: the file begins with titles   */
};
typedef struct rec_struct REC_STRUCT;
typedef struct rec_struct RECORD_STRUCT;

/* Scratch of order_field and put_multi_field. */
struct subfield_struct {
    int16_t sfield;                 /* a field number                    */
    char svalu[G2F_SUBFIELD_SIZE];  /* a piece of a split value          */
};
typedef struct subfield_struct SUBFLD_STRUCT;

/* The field of each type with each small number, the most recently
 * defined one as find_field_struct finds it in the list; larger numbers
 * are looked up in the list. */
typedef FLD_STRUCT *field_index[G2F_NUM_TYPES][G2F_FIELD_INDEX_SIZE];

/* ===================================================================
 * Parsed parameter texts (parameters.cpp).
 * =================================================================== */

enum {
    PARM_KEYS_MAX = 8,
    PARM_CACHE_SLOTS = 128, /* a definition names at most a few dozen lines */
    PARM_INDEX_BITS = 10,   /* the index into the cache has 2^10 slots, well
                               above PARM_CACHE_SLOTS: few lines collide  */
    PARM_INDEX_SIZE = 1 << PARM_INDEX_BITS,
    PARM_CACHE_PROBES = 8,
    PARM_TEXT_SIZE = 256,   /* the largest handler buffer, terminator incl. */
    PARM_LINE_SIZE = 320    /* handler name, blank and parameter text kept  */
};

/* A handler's keys and parameter buffer. */
struct parm_layout {
    const char *keys[PARM_KEYS_MAX];
    int16_t count;
    uint16_t bufsize; /* the handler's parameter buffer, terminator incl. */
    int16_t listKey;  /* key whose value is a comma-separated number list
                         (put_multi_field, order_field), or -1           */
    int16_t dateKey;  /* key whose value ISO asks for ISO 8601 dates
                         (put_field, order_field), or -1                 */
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
    bool dateIso;                  /* the dateKey value is "ISO" (any
                                      case, trailing blanks passed over) */
};

/* One kept parse of a pattern handler's line. */
struct parm_cache_entry {
    const parm_layout *layout;       /* none: the entry is free          */
    const unsigned char *line;       /* address of the handler's line    */
    size_t len;                      /* characters of line the parse read */
    bool ended;                      /* line ended right after them      */
    bool fixed;                      /* a line of the frozen definition:
                                        its text cannot change           */
    char text[PARM_LINE_SIZE];       /* those characters                 */
    parsed_parms parsed;
};

/* ===================================================================
 * State.
 * =================================================================== */

/* Everything the walk of a record reads and changes: one per thread. */
struct g2f_thread_state {
    /* The output definitions, as this thread writes them. */
    REC_STRUCT record[G2F_NUM_TYPES];
    int16_t rec_type;            /* type of the last define_record line   */
    FLD_STRUCT *(*fieldIndex)[G2F_FIELD_INDEX_SIZE]; /* a field_index     */

    /* Field values (values.cpp).  valueGeneration is raised at every
     * reset of valuePool; a field's own_buf is live only while its
     * own_gen equals it.  Values of the current generation are carved
     * from blocks of at least G2F_VALUE_BLOCK bytes that valuePool hands
     * out, so that setting a value seldom calls into the pool:
     * valueBlock is the rest of the last block, valid while valueBlockGen
     * is the current generation.  While the first block taken since the
     * pool was emptied (valueFirstBlock, when it is G2F_VALUE_BLOCK
     * bytes) is all the pool holds, releasing the values only starts it
     * over: the pool would hand the same bytes out again. */
    POOL *valuePool;
    uint64_t valueGeneration;
    char *valueBlock;
    size_t valueBlockLeft;
    uint64_t valueBlockGen;
    uint32_t valueBlocksTaken;
    char *valueFirstBlock;
    char maskBuf[G2F_MASK_SIZE]; /* apply_field_mask's result             */
    size_t maskLen;              /* its length                            */

    /* --utf8 (charset.cpp): a GEDCOM value converted to UTF-8, and what
     * the conversions of this thread replaced by U+FFFD so far. */
    char utf8Buf[G2F_VALUE_BYTES + 1];
    GedCharStats charStats;

    /* The handlers' own. */
    SUBFLD_STRUCT subfield[G2F_SUBFIELDS];
    int16_t multi_fld_ptr[G2F_GROUPS];
    char rec_xref[G2F_XREF_SIZE];
    /* rec_xref as put_xref's XREF sets it, stripped of at-signs once more
     * as set_masked_stripped strips a text: its start within rec_xref and
     * its length, set with rec_xref by init_record. */
    uint16_t recXrefAt;
    uint16_t recXrefLen;
    /* The put_xref text put_record makes: one buffer for every call, so
     * that put_xref finds its parse by the buffer's address while the
     * text stays the same; the only handler text outside the definition
     * tree. */
    char putRecordText[G2F_PUT_RECORD_BUF];
    char *writeBuffer;           /* G2F_RECORD_BUF bytes for write_fields */

    /* Parses of pattern handlers' lines (parameters.cpp): the entries in
     * use, parmUsed of PARM_CACHE_SLOTS, and their index by the hash of
     * line and layout (an entry's number plus one, 0 for a free slot;
     * each entry in use has exactly one slot). */
    parm_cache_entry *parmCache;
    uint16_t parmIndex[PARM_INDEX_SIZE];
    uint16_t parmUsed;
    /* The definition tree is frozen (see process in driver.cpp): a parse
     * kept from now on of a line other than putRecordText is of a line
     * whose text cannot change. */
    bool textsFixed;
    parsed_parms uncached;       /* a parse not kept                      */

    /* Records converted by workers (parallel.cpp).  heldTypes: the types
     * whose values a record may read that an earlier record left (FETCH
     * from a type its pattern does not initialize); writing one of their
     * fields, or keeping a value with STORE, is left to the main thread
     * (leaves_for_main).  deferred, in a worker of a definition with
     * paged types or selection_control: put_record writes every record
     * and notes it, and selection_control notes what it matched, for the
     * main thread to count pages and apply output control in file order;
     * none elsewhere. */
    uint32_t heldTypes;
    struct deferred_output *deferred;
};

extern thread_local constinit g2f_thread_state g2f;

/* State of the whole program, for the run. */
extern int16_t rec_line_count[G2F_NUM_TYPES]; /* lines on the page, per type */
/* Set on the main thread when a record wrote a value that later records
 * may read (see heldTypes): the workers' records after it are not taken. */
extern bool heldChanged;
extern char stop_all;          /* 'y' ends the record loop after this record */
extern POOL *structPool;
extern uint32_t maxRecordBytes; /* record buffer for the GEDCOM input      */
/* The GEDCOM record buffer of --max-record, taken once from structPool;
 * none while the default buffer of read_tree serves. */
extern unsigned char *recordBuffer;
/* The background reader of the GEDCOM input while a full (not partial)
 * read runs; none when reading plainly. */
extern GED_READ_AHEAD *readAhead;

/* --utf8: values are written in UTF-8, converted from inputCharset (the
 * set the input is read in, decided before the first record from the
 * file, or charsetOverride when --charset names one), and widths count
 * characters.  Set before the record loop, read by every thread. */
extern bool utf8Output;
extern GedCharset charsetOverride;
extern GedCharset inputCharset;

/* Output files by the FILE text that opened them, so that record types
 * naming one path share one stream. */
struct output_file {
    char path[PARM_VALUE_SIZE];
    FILE *fp;
};
extern output_file outputFiles[G2F_NUM_TYPES];
extern int16_t numOutputFiles;

/* The FILE texts of the types defined so far, in the order define_record
 * took them.  Their files are opened together once the DEFINITION record
 * has run (open_output_files), so that none is created or emptied before
 * every one has been checked against the program's inputs. */
struct pending_output {
    int16_t type;
    char path[PARM_VALUE_SIZE];
};
extern pending_output pendingOutputs[G2F_NUM_TYPES];
extern int16_t numPendingOutputs;

/* Brings every piece of program state back to its start-up value (the
 * main thread's state, counters, flags, stream list, caches); the pools
 * are forgotten, not destroyed. */
void reset_ged2flat_state(void);

/* What a worker thread starts from (g2f_copy_for_worker). */
struct g2f_worker_copy {
    g2f_thread_state state;
    FLD_STRUCT *fields; /* the field lists of state.record          */
    field_index *index; /* state.fieldIndex                         */
    char *held;         /* the texts of the heldTypes' fields       */
};

/* Fills copy from the calling (main) thread's state: the same, but with
 * field lists of its own holding their default values (the heldTypes'
 * fields: copies of their current texts) and an index of
 * them, no value pool, no parse kept, and neither parse cache nor record
 * buffer (the worker attaches its own).  false when memory runs out. */
bool g2f_copy_for_worker(g2f_worker_copy *copy);
void g2f_free_worker_copy(g2f_worker_copy *copy);

#endif /* G2F_STATE_H */
