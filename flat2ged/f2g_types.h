/*
 * f2g_types.h: flat2ged's limits, its record-type and field tables, and
 * the two structures that hold all of its state: the run's (files and
 * long-lived pools, main thread only) and a thread's (everything one
 * input line's conversion reads or changes).
 */
#ifndef F2G_TYPES_H
#define F2G_TYPES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include "csv.h"
#include "gedcom.h"

/* ===================================================================
 * Limits of the program, named once.
 * =================================================================== */

enum {
    F2G_TYPES = 26,                  /* record types A to Z               */
    F2G_POOL_SIZE = 5000,            /* grammarPool and dataPool chunks   */
    F2G_STRUCT_POOL_SIZE = 1000,     /* structPool chunk                  */
    F2G_LINE_SIZE = GED_RECORD_LIMIT,/* recBuf; a read takes at most
                                        F2G_LINE_SIZE - 1 characters      */
    F2G_INPUT_READ_ERROR = 107,      /* reported when an input file fails
                                        to read, not merely ends          */
    F2G_SHORT_LINE = 5,              /* a line shorter than this (line end
                                        included) is passed over          */
    F2G_NODE_MAX = 22,               /* node name characters in treepath  */
    F2G_TREEPATH_SIZE = 30,          /* "OUTPUT " + node name + NUL       */
    F2G_DEFREC_BUF = 200,            /* define_record parameter copy      */
    F2G_DEFFLD_BUF = 100,            /* define_field parameter copy       */
    F2G_PARMS_SIZE = 81,             /* field_to_ged s: blank + 79 + NUL  */
    F2G_SEP_SIZE = 20,               /* sep_char: 19 characters + NUL     */
    F2G_VALUE_SIZE = 255,            /* parstrng: 254 characters + NUL    */
    F2G_BEHIND_BYTES = 1 << 18,      /* pieces the output's writing thread
                                        takes, where it has one           */
    F2G_CONC_MAX = 10,               /* field numbers of one CONC list    */
    F2G_PARTS_MAX = 10,              /* pieces of a NAME or DATE value    */
    F2G_XREF_SIZE = F2G_LINE_SIZE + 2, /* "@" + a field of a whole line +
                                        "@" + NUL: any limit of the reader's
                                        fits, so no cross-reference is cut */
    F2G_FIELD_REF_MAX = 80,          /* FIELD and XREF reach fields 1..80 */
    F2G_MONTHS = 13,                 /* entries of months, the last empty */
    F2G_PARSE_CACHE = 64,            /* field_to_ged parameter parses kept */
    F2G_PARSE_KEY_SIZE = 128,        /* function line texts kept as their
                                        keys; longer ones parse each time */
    F2G_CUTS_KEPT = 32,              /* fields of a line whose values share
                                        one piece of the data pool        */
    F2G_TEMPLATE_NODES = 128,        /* lines of a template copy that are
                                        numbered for replay; the walk of a
                                        larger copy is never replayed     */
    F2G_WALK_STEPS = 512,            /* handler calls of one template
                                        walk that are kept for replay     */
    F2G_IMAGE_BYTES = 8192,          /* bytes of a template copy that are
                                        kept to be laid down again        */
    F2G_DIRECT_TEXTS = 32,           /* lines of a direct plan whose value
                                        is a text made for the line (CONC,
                                        NAME, DATE); more: no direct plan */
    F2G_DIRECT_BYTES = 8192,         /* fixed texts of a direct plan      */
    F2G_STREAM_BUFFER = 1 << 16,     /* stdio buffer of the output and of
                                        the input file being read         */
    F2G_EXIT_FATAL = 255             /* every fatal error                 */
};

/* ===================================================================
 * Record types and fields.
 * =================================================================== */

struct fld_struct;
typedef struct fld_struct FLD_STRUCT;
typedef struct fld_struct FIELD_STRUCT;

/* One define_field line.  Lives in structPool for the run (a worker
 * thread converts with copies of its own); field_value is remade for
 * every input line, in dataPool or in the line itself, and is the empty
 * text whenever the field's type is not the one being converted. */
struct fld_struct {
    int16_t field_id;    /* number by which function lines refer to it  */
    int16_t field_len;   /* width of a fixed field; 0: delimited        */
    int16_t field_start; /* first position of a fixed field, from 0     */
    int16_t field_stop;  /* end position; held, never consulted         */
    char *field_value;   /* value cut from the current input line       */
    uint32_t value_len;  /* characters of field_value                   */
    char *tree_path;     /* reserved; never set or read                 */
    FLD_STRUCT *next;    /* the field defined before this one, or none  */
};

struct rec_struct;
typedef struct rec_struct REC_STRUCT;
typedef struct rec_struct RECORD_STRUCT;

/* One record type A to Z.  The texts live in grammarPool or are
 * constants. */
struct rec_struct {
    int16_t rec_type_code;   /* -1 while undefined, else its own index  */
    char *filepath;          /* path or device name of the input file   */
    char *node;              /* tag of the type's template under OUTPUT */
    char fld_delim;          /* delimiter of delimited fields           */
    char rec_delim;          /* record delimiter; held only             */
    int16_t num_fields;      /* define_field lines applied to the type  */
    uint16_t level;          /* level number of each record's first line */
    bool csv;                /* FORMAT=CSV: the file is read as records of
                                CSV cells, FIELD N taking cell N          */
    uint16_t skip;           /* SKIP: lines (CSV: records) passed over at
                                the start of the file, 0 to 32767       */
    FLD_STRUCT *field_list;  /* the type's fields, newest first         */
};

struct month_tbl_struct {
    char mon[4];
};
typedef struct month_tbl_struct MONTH_TABLE;

/* ===================================================================
 * A field_to_ged line, parsed.
 * =================================================================== */

/* The parameters of one field_to_ged line, parsed and converted.  The
 * handler runs for every input line with the same few function lines, so
 * a parse is kept (field_to_ged.cpp), keyed by the function line's whole
 * text: equal texts parse alike. */
struct F2G_PARSED {
    char key[F2G_PARSE_KEY_SIZE]; /* the function line's text            */
    bool used;
    int16_t kind;                 /* TYPE                                */
    bool hasField, hasXref, hasConc, hasName, hasDate;
    bool plainField;              /* FIELD and nothing of the others     */
    int16_t field;                /* FIELD as a number                   */
    int16_t xref;                 /* XREF as a number                    */
    int16_t conc[F2G_CONC_MAX];   /* the CONC list, in order             */
    int16_t concCount;
    bool surnameFirst;            /* NAME begins with R or r             */
    int16_t dateCode;             /* DATE as a number                    */
    bool dateIso;                 /* DATE=ISO: ISO 8601 forms to GEDCOM  */
    bool nameOfTwo;               /* CONC of two fields joined by SEP=" "
                                     with NAME (surname last), no DATE    */
    bool dateOfField;             /* FIELD with DATE (not ISO), no CONC or
                                     NAME                                 */
    char sep_char[F2G_SEP_SIZE];  /* SEP, at most 19 characters          */
    /* The fields that FIELD, XREF and CONC name, as find_field_struct
     * finds them in the thread's record table, looked up again only when
     * the type's field list is not the one they were found in.  A list
     * only ever grows at its head from structPool, which lives for the
     * run, so an unchanged head means an unchanged list. */
    bool resolved;
    FLD_STRUCT *listHead;         /* the list the fields were found in   */
    FLD_STRUCT *fieldRef;         /* FIELD's field, or none              */
    FLD_STRUCT *xrefRef;          /* XREF's field, or none               */
    FLD_STRUCT *concRef[F2G_CONC_MAX]; /* CONC's fields, none where absent */
};

/* ===================================================================
 * A recorded template walk (replay.cpp says what it rests on).
 * =================================================================== */

/* One handler call of the walk. */
struct F2G_STEP {
    GED_HANDLER handler;   /* the handler itself, not its recorder       */
    int32_t node;          /* number of the line in the copy, walk order */
    unsigned char *parms;  /* as the walk handed it: in the definition   */
    F2G_PARSED *parse;     /* field_to_ged: the plan's own parse of parms;
                              none for any other handler                 */
};

struct F2G_WALK_PLAN {
    bool valid;            /* steps hold the calls of a complete walk   */
    bool recording;        /* a walk is running whose calls are noted   */
    bool spoiled;          /* the running walk's calls cannot be kept    */
    int depth;             /* handler calls now running                  */
    NODE *templ;           /* the template whose copy was walked         */
    int32_t lines;         /* lines of that copy                         */
    int16_t funcs;         /* numFuncsUsed when the calls were noted     */
    bool fillsOnly;        /* every step is a field_to_ged call          */
    int count;
    F2G_STEP step[F2G_WALK_STEPS];
    F2G_PARSED parse[F2G_WALK_STEPS]; /* the steps' own parses           */
};

/* One piece of a NAME or DATE value: n characters at p, not terminated. */
struct F2G_PIECE {
    const char *p;
    size_t n;
};

/* What the field_to_ged calls of one line give it, worked out without
 * the line by fill_text for a line that is its tag alone (and perhaps a
 * cross-reference before it): the text that follows the tag after one
 * blank, and the cross-reference that goes before it. */
struct F2G_FILLED {
    const char *value;     /* none: the line keeps no delimiter          */
    size_t valueLen;       /* at least 1 when there is a value           */
    const char *xref;      /* none: the line keeps the one it has        */
    size_t xrefLen;
    bool xrefEnclose;      /* written between "@"s                       */
};

/* One line of a template copy in a direct plan (direct.cpp), in walk
 * order.  A fixed line (no call gives it anything) is its whole text; a
 * filled line is its tag, its own cross-reference unless a call gives
 * one, and the value a call gives. */
struct F2G_DIRECT_LINE {
    int16_t parent;        /* number of the line above; -1 for the root  */
    int16_t valueStep;     /* the walk step that gives its value, or -1  */
    int16_t xrefStep;      /* the step that gives its cross-reference, -1 */
    int16_t text;          /* valueStep's text of its own, or -1         */
    int16_t firstStep;     /* valueStep, or xrefStep without one          */
    int16_t xrefApart;     /* xrefStep when a step of its own, else -1    */
    bool filled;           /* valueStep or xrefStep is a step            */
    bool fixedValue;       /* a fixed line: whether it has a value       */
    /* Texts among the plan's bytes.  A fixed line: from headAt, lineLen
     * bytes are the whole line, its level, a blank, its text and its line
     * end.  A filled line: from headAt, headLen bytes are its level and a
     * blank, followed by its own cross-reference and its blank (if any)
     * and its tag, lineLen bytes in all; its tag alone is at tagAt. */
    uint16_t headAt, headLen, lineLen;
    uint16_t tagAt, tagLen;
};

/* A type's walk plan of field_to_ged calls as lines of output, made once
 * for the plan (direct.cpp says when it serves and why it writes what
 * the copy would). */
struct F2G_DIRECT_PLAN {
    bool tried;            /* made (or found not to serve) for the plan  */
    bool valid;            /* serves the plan                            */
    NODE *templ;           /* the plan's template                        */
    uint16_t level;        /* the type's level of a record's first line  */
    int32_t lines;
    F2G_DIRECT_LINE line[F2G_TEMPLATE_NODES];
    int32_t filledLines;   /* the filled lines' numbers, in walk order   */
    int16_t filled[F2G_TEMPLATE_NODES];
    bool fixedKeep[F2G_TEMPLATE_NODES]; /* written whatever the values: the
                              root, fixed lines with a value and every
                              line above one                             */
    uint32_t used;         /* bytes of bytes that hold the lines' texts  */
    unsigned char bytes[F2G_DIRECT_BYTES];
};

/* The template copy being filled for the current line: its lines in
 * walk order (a line, then the lines below it), numbered for the plan. */
struct F2G_COPY {
    NODE *root;            /* none while there is no copy                */
    int32_t lines;         /* -1: more than F2G_TEMPLATE_NODES           */
    NODE *line[F2G_TEMPLATE_NODES];
};

/* A template copy as copy_clean_tree laid it down in the data pool: the
 * bytes from where the pool's cursor stood to where it stood after, and
 * the copy's numbering (the same places when laid down again there). */
struct F2G_COPY_IMAGE {
    bool valid;
    NODE *templ;           /* the template it is a copy of               */
    unsigned char *at;     /* where it begins                            */
    uint32_t size;
    F2G_COPY copy;
    unsigned char bytes[F2G_IMAGE_BYTES];
};

/* cut_line's table of the fields of the list it cut last, kept for the
 * next line: a field's link and width never change once it is defined,
 * and a list only grows at its head, so the same head is the same list. */
struct F2G_CUT_ORDER {
    bool valid;
    FLD_STRUCT *head;
    FLD_STRUCT *order[F2G_CUTS_KEPT]; /* the list's fields, newest first   */
    int kept;
    bool inPlace;                     /* delimited fields only, few enough */
};

/* ===================================================================
 * State.
 * =================================================================== */

/* Everything the conversion of one input line reads or changes.  The
 * main thread has one (state.cpp); a worker thread gets its own copy,
 * made by f2g_worker_state() alone, and touches nothing of the main
 * thread's.  The walk plan is the last member (see f2g_worker_state). */
struct F2G_STATE {
    REC_STRUCT record[F2G_TYPES];
    int16_t rec_type;      /* current type, -1 before any definition     */
    int32_t vari_start;    /* where the next delimited field begins      */
    POOL *dataPool;        /* one input line's copy and values           */
    char *recBuf;          /* the input line, F2G_LINE_SIZE bytes        */
    F2G_CUT_ORDER cutOrder;
    F2G_COPY copy;
    F2G_COPY_IMAGE image;  /* the recorded copy (replay.cpp)            */
    FLD_STRUCT *ownFields; /* a worker's copies of the field definitions,
                              which its record table links; none for the
                              main thread                                */
    F2G_DIRECT_PLAN direct; /* the plan as lines of output (direct.cpp): it
                              holds no pointer but to the template       */
    F2G_WALK_PLAN plan;
};

/* The thread's state: the main thread's, or a worker's own copy.  Its
 * initial value is a constant (constinit), so every use reads the
 * thread's slot directly instead of first asking for its initialization. */
extern thread_local constinit F2G_STATE *f2g;

/* What the run holds that only the main thread touches. */
struct F2G_RUN {
    FILE *fo;              /* the GEDCOM output                          */
    FILE *fg;              /* the definition file                        */
    FILE *fi;              /* input file of the type being converted     */
    /* Whether fo is written from a background thread (a regular file),
     * and then its file's device and inode. */
    bool foBehind;
    struct stat foFile;
    POOL *grammarPool;     /* definition tree, kept texts, recBuf        */
    POOL *structPool;      /* field definitions                          */
    /* Bytes of a byte-order mark that began the input file only in part:
     * they belong to the first line and are handed out before the
     * stream's own. */
    unsigned char bomHeld[2];
    size_t bomHeldLen;
    /* The records of fi while a CSV type is converted; its buffers are
     * held only then (csv_close, also by f2g_reset_state). */
    csv_reader csvIn;
};
extern F2G_RUN f2gRun;

#endif /* F2G_TYPES_H */
