/*
 * defcheck.h: checking a definition file against one program's vocabulary.
 *
 * A definition file is loaded as the programs load it (ged_load_grammar,
 * into a pool of the checker's own) and then read the way the program
 * would read it, to find what a run would pass over without a word or
 * read otherwise than written: lines naming no handler, keys a handler
 * does not take, values outside their rule, fields and types used but
 * never defined, two types writing one file under two names, pattern and
 * template tags that no GEDCOM 5.5.1 or 7.0 tag or extension spells, and
 * the quirks of parameter texts (an empty item ends them, the first of two
 * equal keys counts, text after a closing quote is dropped, ...).
 *
 * Line numbers.  The tree keeps none, so after loading, the file is read
 * once more and each of its GEDCOM lines (a line that begins, after
 * blanks, with a level number) is matched in order to the tree's lines in
 * pre-order by its text; a finding names the line of the file on which
 * its tree line stands.  Line ends are LF, CR LF or a lone CR.
 *
 * Each program describes its vocabulary in one static defcheck_vocab
 * (defcheck_vocab.cpp holds those of ged2flat and flat2ged).
 */
#ifndef GEDPROG_DEFCHECK_H
#define GEDPROG_DEFCHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* ===================================================================
 * Vocabulary tables.
 * =================================================================== */

/* How a key's value is read, and so what makes it wrong. */
enum defcheck_rule : uint8_t {
    DCR_TEXT,     /* any text; hi > 0: at most hi characters are used       */
    DCR_NUMBER,   /* a decimal number from lo to hi                        */
    DCR_TYPE_DEF, /* the record type letter the line defines               */
    DCR_TYPE_USE, /* the letter of a record type that must be defined      */
    DCR_FIELD,    /* a field number, lo to hi, of the type that typeKey
                     names (TYPE when none; type A when that is not given),
                     defined by some define_field of that type              */
    DCR_FIELDS,   /* comma-separated DCR_FIELD numbers; at most listMax count */
    DCR_ORDER,    /* "REVERSE" (any case), or as DCR_FIELDS                */
    DCR_FLAG,     /* any value turns the key on; N, NO, 0 ... read as on   */
    DCR_CHAR,     /* only the first character counts                       */
    DCR_JUSTIFY,  /* a value beginning with an upper-case R is right,
                     any other left                                        */
    DCR_DELIM,    /* one of words (any case), else its first character     */
    DCR_CHOICE,   /* one of words (numbers by value, other words in any
                     case); any other value reads as words[0]              */
    DCR_FILE,     /* a path or device name of the type's file              */
    DCR_WORD      /* one of words (any case, trailing blanks passed over)
                     does something; any other value is passed over        */
};

/* One key of a handler's parameter table. */
struct defcheck_key {
    const char *name;         /* upper case, at most 9 characters           */
    defcheck_rule rule;
    int32_t lo, hi;           /* range of DCR_NUMBER and DCR_FIELD(S); hi of
                                 DCR_TEXT: its length limit (0: none)       */
    int16_t listMax;          /* numbers a DCR_FIELDS or DCR_ORDER list uses */
    bool zeroOff;             /* DCR_FIELD: 0 means "leave alone", not a field */
    bool required;            /* without it the line does nothing           */
    bool typeDefault;         /* DCR_TYPE_USE: when not given, type A is used
                                 and must be defined                        */
    const char *typeKey;      /* DCR_FIELD(S), DCR_ORDER: key naming the type */
    const char *const *words; /* DCR_DELIM names, DCR_CHOICE and DCR_WORD values;
                                 none-ended */
    const char *unlessKey;    /* required, but not when the key named here
                                 is given as one of its words (any case)   */
};

enum : uint8_t {
    DCU_DEFINITION = 1, /* runs as a definition line (tag = handler name)  */
    DCU_FUNCTION = 2    /* runs from a "-" or "+" function line            */
};

enum defcheck_builds : uint8_t {
    DCB_NONE,
    DCB_RECORD, /* define_record: defines a type and makes it current      */
    DCB_FIELD   /* define_field: adds a field to the current type          */
};

/* One registered handler of a program. */
struct defcheck_handler {
    const char *name;
    uint8_t use;                 /* DCU_ bits                               */
    defcheck_builds builds;
    uint16_t bufsize;            /* its parameter buffer, terminator included:
                                    a definition line's value, or a function
                                    line's text from its first blank on, is
                                    cut to bufsize - 1 characters            */
    const defcheck_key *keys;
    int16_t keyCount;
    const char *const *needOne;  /* none-ended: without any of these keys the
                                    line does nothing; none: no such rule   */
};

struct defcheck_vocab;

/* A program's whole vocabulary and the shape of its definition file. */
struct defcheck_vocab {
    const char *program;             /* "ged2flat", as messages name it     */
    const defcheck_handler *handlers;
    size_t handlerCount;
    bool definitionsAnywhere;        /* definition lines run wherever they
                                        stand, not only in DEFINITION       */
    bool filesWritten;               /* FILE names files the run writes     */
    const char *const *records;      /* none-ended top-level records the
                                        program reads; none: every record
                                        but DEFINITION is a pattern         */
    const char *const *copied;       /* records among them that are copied
                                        to the output as they stand         */
    const char *templates;           /* record whose lines are the templates
                                        named by define_record's nodeKey;
                                        none: records are the patterns      */
    const char *nodeKey;             /* define_record key naming a template */
    const char *nodeDefault;         /* template when nodeKey is not given  */
    const char *const *ownTags;      /* none-ended tags the program's input
                                        holds besides GEDCOM's ("UDER")     */
    const defcheck_vocab *other;     /* the other program, named in a finding
                                        when a handler is one of its own    */
};

extern const defcheck_vocab defcheck_ged2flat;
extern const defcheck_vocab defcheck_flat2ged;

/* ===================================================================
 * Checking.
 * =================================================================== */

enum {
    DEFCHECK_TEXT_SIZE = 256,     /* one finding's text, terminator included */
    DEFCHECK_FINDINGS_MAX = 256,  /* findings kept; the rest are counted     */
    DEFCHECK_FILE_MAX = 4194304   /* larger files are not definition files   */
};

struct defcheck_finding {
    int32_t line;                    /* line in the file; 0: the whole file */
    char text[DEFCHECK_TEXT_SIZE];
};

/* The findings of one file, in line order (the file's own first). */
struct defcheck_result {
    int32_t count;                   /* findings kept in items              */
    int32_t dropped;                 /* findings past DEFCHECK_FINDINGS_MAX */
    defcheck_finding items[DEFCHECK_FINDINGS_MAX];
};

/* Checks the definition file at path for vocab's program into *result
 * (cleared first).  path must name a regular file of at most
 * DEFCHECK_FILE_MAX bytes; FILE paths in it are taken from the current
 * folder, as a run takes them.  Returns false when the file could not be
 * read at all (one finding says why), else true, findings or not.  Leaves the current
 * pool as it was; the library's error capture is used while loading and
 * is off afterwards. */
bool defcheck_file(const char *path, const defcheck_vocab *vocab, defcheck_result *result);

/* Writes each finding as "PATH:LINE: text" (or "PATH: text" for the whole
 * file), one per line, and a last line for dropped ones.  Returns the
 * number of findings. */
int32_t defcheck_print(const char *path, const defcheck_result *result, FILE *out);

#endif /* GEDPROG_DEFCHECK_H */
