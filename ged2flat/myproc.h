/*
 * myproc.h: the ged2flat program's own interface.
 *
 * ged2flat reads one GEDCOM file and writes flat files, as a definition
 * file says.  Everything the program keeps lives in the file-scope state
 * of myproc.cpp; reset_ged2flat_state() brings all of it back to its
 * start-up values, so the handlers can be driven again and again in one
 * process (main is only argument parsing, opening and the run).
 *
 * Memory: field structures, default texts and values kept with STORE live
 * in structPool for the whole run; the other field values live in
 * valuePool until the next put_record resets it.  A value released that
 * way reads as its field's default text until the field gets a new one.
 */
#ifndef GED2FLAT_MYPROC_H
#define GED2FLAT_MYPROC_H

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
    G2F_REWIND_ERROR = 108,    /* the input cannot be moved back to its start */
    G2F_FIELD_TEXT_MAX = 511,  /* characters the field mask takes          */
    G2F_MASK_SIZE = G2F_FIELD_TEXT_MAX + 2, /* mask result: text, delimiter,
                                               terminator                  */
    G2F_XREF_SIZE = GED_XREF_MAX + 1,       /* rec_xref, terminator incl.  */
    G2F_SUBFIELDS = 9,         /* pieces order_field splits a value into    */
    G2F_SUBFIELD_SIZE = 180,   /* subfield svalu, terminator included       */
    G2F_SPLIT_MAX = 199,       /* characters find_subfields splits          */
    G2F_ORDER_COPY_MAX = 254,  /* characters of the value order_field copies */
    G2F_LIST_SIZE = 255,       /* FIELD and ORDER list copies               */
    G2F_GROUPS = 5,            /* put_multi_field groups                    */
    G2F_RECORD_BUF = 16384,    /* a flat record written in one piece        */
    G2F_INPUT_STREAMS = 2,     /* streams opened for reading                */
    G2F_INPUT_BUFFER = 65536,  /* stream buffer of each, bytes              */
    G2F_MONTHS = 12,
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
                             field_value(), which knows released ones    */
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
};
typedef struct rec_struct REC_STRUCT;
typedef struct rec_struct RECORD_STRUCT;

/* Scratch of order_field and put_multi_field. */
struct subfield_struct {
    int16_t sfield;                 /* a field number                    */
    char svalu[G2F_SUBFIELD_SIZE];  /* a piece of a split value          */
};
typedef struct subfield_struct SUBFLD_STRUCT;

struct month_entry {
    const char *mon;   /* abbreviation, upper case */
    const char *monum; /* two-digit number          */
};

/* The state the walks change is the thread's own (thread_local): worker
 * threads that convert records in parallel each have a copy, made from
 * the main thread's once the definition is applied. */
extern thread_local REC_STRUCT record[G2F_NUM_TYPES];
extern int16_t rec_line_count[G2F_NUM_TYPES];
extern thread_local int16_t rec_type; /* type of the last define_record line */
extern char stop_all;        /* 'y' ends the record loop after this record */
extern POOL *structPool;
extern thread_local POOL *valuePool;
extern thread_local SUBFLD_STRUCT subfield[G2F_SUBFIELDS];
extern thread_local int16_t multi_fld_ptr[G2F_GROUPS];
extern thread_local char rec_xref[G2F_XREF_SIZE];
extern const month_entry months[G2F_MONTHS];
extern uint32_t maxRecordBytes; /* record buffer for the GEDCOM input      */

/* ===================================================================
 * Driver.
 * =================================================================== */

/* Brings every piece of program state back to its start-up value (record
 * table, counters, flags, stream table, caches); the pools are forgotten,
 * not destroyed. */
void reset_ged2flat_state(void);
/* A path opened with mode, or the device "PRINTER" (/dev/lp0) or "SCREEN"
 * (standard output), any case.  A failure reports 410 and gives none. */
FILE *efopen(const char *path, const char *mode);
/* Closes every stream efopen opened and flushes standard output; an output
 * that fails to close or flush reports 109. */
void close_ged2flat_streams(void);
int16_t initialize_gedcom_to_flatfile(void);
/* 1 when the first bytes of fo hold " UDE": read it in partial mode. */
int16_t check_for_ude(FILE *fo);
/* Loads the definition fg, applies its DEFINITION record, converts fo. */
int16_t process(FILE *fg, FILE *fo);
int16_t my_ged_error(int16_t err_no, NODE *dataCtxt);
void error_path(NODE *node);
void setupFunc(void);

/* ===================================================================
 * Handlers (registered by setupFunc) and their helpers.
 * =================================================================== */

int16_t define_record(NODE *dataCtxt, unsigned char *line);
int16_t define_field(NODE *dataCtxt, unsigned char *line);
int16_t selection_control(NODE *dataCtxt, unsigned char *line);
int16_t init_record(NODE *dataCtxt, unsigned char *line);
int16_t put_record(NODE *dataCtxt, unsigned char *line);
int16_t put_field(NODE *dataCtxt, unsigned char *line);
int16_t put_xref(NODE *dataCtxt, unsigned char *line);
int16_t put_multi_field(NODE *dataCtxt, unsigned char *line);
int16_t reset_multi_fld_grp(NODE *dataCtxt, unsigned char *line);
int16_t order_field(NODE *dataCtxt, unsigned char *line);

void store_field_delimeter(int16_t type, const char *delim);
void store_record_delimeter(int16_t type, const char *delim);
void initialize_field_defaults(FLD_STRUCT *field);
FLD_STRUCT *find_field_struct(int16_t type, int16_t field_id);
/* text formatted for field; a static buffer, valid until the next call. */
char *apply_field_mask(FLD_STRUCT *field, const char *text, int16_t clip);
/* The field's current value, or its default when the value was released. */
const char *field_value(const FLD_STRUCT *field);
void write_record(FILE *fn, FLD_STRUCT *field);

void change_date(char *s, char tokc);
const char *monthToNum(const char *date_piece);
int16_t find_subfields(const char *s, char tokc, char fdlim);
/* The pieces in reverse order; a static buffer, valid until the next call. */
char *reverse_subfields(int16_t field_len, char tokc);
int16_t put_subfields(int16_t record_kind, int16_t no_subfields);

#endif /* GED2FLAT_MYPROC_H */
