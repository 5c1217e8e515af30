/*
 * f2gproc.h: the flat2ged program's tables, handlers and run steps.
 *
 * flat2ged turns flat record files (one record per line, fields at fixed
 * columns or ended by a delimiter) into one GEDCOM file, as a definition
 * file in GEDCOM line syntax describes.  The declarations here are the
 * program's own; the library it links is declared in gedcom.h.
 *
 * All program state is file-scope in f2gproc.cpp and is brought back to
 * its start-up values by f2g_reset_state(), which main calls first, so
 * the run can be repeated in one process.  The program ends only through
 * exit() in my_ged_error() and main().
 */
#ifndef F2GPROC_H
#define F2GPROC_H

#include <cstdint>
#include <cstdio>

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
                                        included) ends its input file     */
    F2G_NODE_MAX = 22,               /* node name characters in treepath  */
    F2G_TREEPATH_SIZE = 30,          /* "OUTPUT " + node name + NUL       */
    F2G_DEFREC_BUF = 200,            /* define_record parameter copy      */
    F2G_DEFFLD_BUF = 100,            /* define_field parameter copy       */
    F2G_PARMS_SIZE = 81,             /* field_to_ged s: blank + 79 + NUL  */
    F2G_SEP_SIZE = 20,               /* sep_char: 19 characters + NUL     */
    F2G_VALUE_SIZE = 255,            /* parstrng: 254 characters + NUL    */
    F2G_CONC_MAX = 10,               /* field numbers of one CONC list    */
    F2G_PARTS_MAX = 10,              /* pieces of a NAME or DATE value    */
    F2G_XREF_SIZE = 18,              /* "@" + 15 characters + "@" + NUL   */
    F2G_XREF_VALUE_MAX = 15,         /* field characters in a cross-ref   */
    F2G_FIELD_REF_MAX = 80,          /* FIELD and XREF reach fields 1..80 */
    F2G_MONTHS = 13,                 /* entries of months, the last empty */
    F2G_PARSE_CACHE = 64,            /* field_to_ged parameter parses kept */
    F2G_PARSE_KEY_SIZE = 128,        /* function line texts kept as their
                                        keys; longer ones parse each time */
    F2G_CUTS_KEPT = 32,              /* fields of a line whose values share
                                        one piece of the data pool        */
    F2G_TEMPLATE_NODES = 128,        /* template lines copied in one piece
                                        of the data pool; a longer template
                                        takes copy_clean_tree             */
    F2G_TEMPLATE_DEPTH = 32,         /* levels below its root that such a
                                        template may reach                */
    F2G_TEMPLATE_TEXT = 8192,        /* text bytes of such a kept copy    */
    F2G_WALK_STEPS = 512,            /* handler calls of one template
                                        walk that are kept for replay     */
    F2G_LINE_ROOM = 1024,            /* bytes set aside with each template
                                        copy for the lines field_to_ged
                                        makes for it                      */
    F2G_STREAM_BUFFER = 1 << 16,     /* stdio buffer of the output and of
                                        the input file being read         */
    F2G_EXIT_USAGE = 1,              /* no argument at all                */
    F2G_EXIT_FATAL = 255             /* every fatal error                 */
};

/* ===================================================================
 * Record types and fields.
 * =================================================================== */

struct fld_struct;
typedef struct fld_struct FLD_STRUCT;
typedef struct fld_struct FIELD_STRUCT;

/* One define_field line.  Lives in structPool for the run; field_value
 * is remade for every input line, in dataPool or in the line itself (and
 * is the empty text whenever the field's type is not the one being
 * converted). */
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
    FLD_STRUCT *field_list;  /* the type's fields, newest first         */
};

struct month_tbl_struct {
    char mon[4];
};
typedef struct month_tbl_struct MONTH_TABLE;

/* The state a line's conversion changes is the thread's own
 * (thread_local): worker threads that convert lines in parallel each
 * have a copy, made from the main thread's. */
extern thread_local REC_STRUCT record[F2G_TYPES];
extern thread_local int16_t rec_type;   /* current type, -1 before any definition */
extern thread_local int32_t vari_start; /* where the next delimited field begins  */

/* ===================================================================
 * Handlers (registered by setupFunc) and their helpers.
 * =================================================================== */

/* "define_record": 99 when the type was defined, 16 when it already was. */
int16_t define_record(NODE *dataCtxt, unsigned char *line);
/* "define_field": adds a field to the current type; 1. */
int16_t define_field(NODE *dataCtxt, unsigned char *line);
/* "field_to_ged": fills the copied line gedTree from the current line's
 * fields; 15 when none of FIELD, XREF and CONC is given, else 1. */
int16_t field_to_ged(NODE *gedTree, unsigned char *line);

void store_field_delimeter(const char *fdlim);
void store_record_delimeter(const char *rdlim);
/* The most recently defined field of the type with that number, or none. */
FLD_STRUCT *find_field_struct(int16_t record_kind, int16_t field_number);
/* Gives every field of the list its value cut from the line fldBuf. */
void process_fixed_record(FLD_STRUCT *field, char *fldBuf);

/* ===================================================================
 * Driver.
 * =================================================================== */

/* Brings every file-scope variable back to its start-up value, closing
 * streams and destroying pools left over from a run that ended early. */
void f2g_reset_state(void);
/* A path opened with mode, or the device PRINTER or SCREEN; error 410
 * (which ends the program) when it cannot be opened. */
FILE *efopen(const char *path, const char *mode);
int16_t initialize_gedcom_to_flatfile(void);
void setupFunc(void);
/* The whole conversion; 0, or F2G_EXIT_FATAL when a type has no
 * template. */
int16_t process(FILE *fg, FILE *fo);
int16_t my_ged_error(int16_t err_no, NODE *dataCtxt);
void error_path(NODE *node);
void post_open_msg(const char *filepath, const char *dmsg);

#endif /* F2GPROC_H */
