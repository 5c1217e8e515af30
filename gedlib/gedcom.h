/*
 * gedcom.h: the public interface of the GEDCOM tree library.
 *
 * Read it as a table of contents, in dependency order: limits and types,
 * error reporting, pools, nodes and line fields, word matching, tree
 * editing, copying, reading, reading ahead and writing behind, work in
 * parallel, writing, queries and walks, the grammar engine, parameter
 * strings, character sets.
 *
 * Conventions that hold everywhere:
 * - Line text is made of unsigned 8-bit characters ended by a zero byte.
 *   A blank is one of the characters 9 to 13 or 32; a word is a run of
 *   characters that are neither blanks nor the terminator.
 * - Every allocation of the library is served by the current pool
 *   (curPool).  Nothing is freed piece by piece: a pool is reset or
 *   destroyed as a whole, and everything handed out of it dies with it.
 * - A missing argument or an impossible request gives a none (null) result
 *   or a status, without a report.  Detected errors go through ged_error()
 *   with their number; the caller carries on after the report.
 * - Threads: each thread has its own current pool (curPool) and its own
 *   tokenizer scan positions; a pool, a tree and a stream belong to one
 *   thread at a time.  The installed error handler and the handler
 *   registry are process-wide and set up before other threads use the
 *   library, which then only reads them (a frozen grammar likewise).
 */
#ifndef GEDCOM_H
#define GEDCOM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* ===================================================================
 * Limits.  Every buffer size and count of the system, named once.
 * =================================================================== */

enum {
    GED_RECORD_LIMIT = 5000,  /* record buffer of read_tree, bytes incl. NUL */
    GED_XREF_MAX = 15,        /* characters between the two "@", unless
                                 ged_set_xref_limit says otherwise        */
    GED_XREF_LIMIT_MAX = 255, /* the most ged_set_xref_limit accepts      */
    GED_TAG_MAX = 31,         /* characters of a tag                      */
    GED_SKIP_LINE = 501,      /* fgets buffer of skip_this_level          */
    GED_NODE_LINE_MAX = 301,  /* characters ged_read_node takes per line  */
    GED_MAX_FUNCS = 30,       /* entries of funcsArray                    */
    GED_FUNC_NAME_SIZE = 31,  /* funcReg.name, terminator included        */
    GED_FUNC_NAME_MAX = 29,   /* longest name ged_define_semantic accepts */
    GED_CALL_NAME_MAX = 30,   /* tag characters call_grammar_functions keeps */
    PARM_KEY_SIZE = 10,       /* parm_struct.pkey, terminator included    */
    PARM_VALUE_SIZE = 100,    /* parm_struct.pvalu, terminator included   */
    PARM_TOKENS = 30,         /* entries of the tokp and tokq lists       */
    PARM_ITEMS_MAX = 14,      /* KEY=value items one text may hold        */
    PARM_STRIP_SIZE = 255     /* strip_enclosing_char copy, NUL included  */
};

/* ===================================================================
 * Types.
 * =================================================================== */

struct InternalNode;
typedef struct InternalNode NODE;

/* One GEDCOM line without its level number: optional cross-reference,
 * tag, optional delimiter and value.  Levels are depths in the tree. */
struct InternalNode {
    unsigned char *line; /* the line text; none only after ged_remove_node
                            cleared the node or a setter failed          */
    NODE *parent;        /* one level up; none for a root                */
    NODE *child;         /* first node one level down; none for a leaf   */
    NODE *sibling;       /* next node with the same parent               */
    uint16_t length;     /* characters in line, terminator not counted   */
};

struct memChunk;
typedef struct memChunk CHUNK;

/* One chunk of a pool.  Invariant: endPtr == bufPtr + size and
 * curPtr == endPtr - free, free <= size. */
struct memChunk {
    uint32_t size;          /* capacity of the buffer in bytes         */
    uint32_t free;          /* bytes not yet handed out                */
    unsigned char *bufPtr;  /* first byte of the buffer                */
    unsigned char *curPtr;  /* next byte to hand out                   */
    unsigned char *endPtr;  /* one past the last byte of the buffer    */
    CHUNK *nextChunk;       /* next chunk of the pool, or none         */
};

struct pool;
typedef struct pool POOL;

/* A memory pool.  The method slots act on the current pool, whichever
 * pool they are reached through. */
struct pool {
    void *(*ged_alloc_pool)(uint32_t size); /* allocate from curPool      */
    int16_t (*ged_reset_pool)(void);        /* reset curPool              */
    void (*ged_destroy_pool)(void);         /* destroy curPool            */
    uint16_t size;       /* first chunk's capacity, least capacity of more */
    uint16_t nodeSize;   /* bytes of one node allocation; always even      */
    CHUNK *firstChunk;   /* the pool's first chunk                         */
};

/* Error handler: error number and the node it concerns (may be none). */
typedef int16_t (*GED_ERROR_HANDLER)(int16_t err_no, NODE *err_node);

/* Node constructor: ged_clone_node or ged_copy_node. */
typedef NODE *(*GED_NODE_CTOR)(unsigned char *line, NODE *child,
                               NODE *sibling);

/* Walk callback of ged_apply_tree: 0 stops the walk at this node. */
typedef int16_t (*GED_WALK_FN)(int16_t level, NODE *node, void *arg1,
                               void *arg2);

/* Grammar handler: the data line (or definition line, or none) and the
 * parameter text; returns a walk status. */
typedef int16_t (*GED_HANDLER)(NODE *node, unsigned char *parms);

/* Conversions between the library's unsigned text and plain C strings. */
inline unsigned char *ged_u(char *s) { return reinterpret_cast<unsigned char *>(s); }
inline const unsigned char *ged_u(const char *s) { return reinterpret_cast<const unsigned char *>(s); }
inline char *ged_s(unsigned char *s) { return reinterpret_cast<char *>(s); }
inline const char *ged_s(const unsigned char *s) { return reinterpret_cast<const char *>(s); }

/* ===================================================================
 * Error reporting (gederror).  Numbers are classed by their hundreds:
 * below 100 memory, 100s input/output, 200s malformed GEDCOM, 300s the
 * grammar engine, 400s files of the programs; 500 and above (2060
 * among them) are silent under the default handler.
 * =================================================================== */

extern GED_ERROR_HANDLER ged_error_handler; /* installed handler or none */

/* Installs a handler; none restores the default messages. */
void ged_set_error_handler(GED_ERROR_HANDLER error_handler);
/* Reports err_no about err_node.  Returns the installed handler's result
 * unchanged, or 1 after the default handler's message on stderr. */
int16_t ged_error(int16_t err_no, NODE *err_node);
/* Error capture for the calling thread: while on, ged_error calls no
 * handler and prints nothing; it notes that a report was made and returns
 * 1.  ged_error_capture returns whether a report was noted since the last
 * call, and sets the mode for what follows. */
bool ged_error_capture(bool on);

/* ===================================================================
 * Memory pools (gedmem).  Create, allocate, reset, destroy; every
 * operation acts on the current pool.  Requests are rounded up to a
 * multiple of 8 bytes, so every piece is aligned for a NODE.  Running
 * out of heap reports 2 (new pool) or 3 (new chunk) and gives none.
 * =================================================================== */

extern thread_local POOL *curPool; /* this thread's current pool, initially none */

/* New pool with one chunk of size bytes; not made current.  none and
 * error 2 when the heap refuses. */
POOL *ged_create_pool(uint16_t size, uint16_t nodeSize);
/* size bytes (rounded up) from the current pool, not cleared; none without a
 * current pool or memory.  Valid until the pool is reset or destroyed. */
void *ged_alloc_pool(uint32_t size);
/* Empties the current pool back to its first chunk: 1, or 0 without one. */
int16_t ged_reset_pool(void);
/* Releases the current pool and sets curPool to none, so that nothing can
 * allocate from the released memory. */
void ged_destroy_pool(void);
POOL *ged_get_pool(void);
/* Makes pool current (none allowed) and returns pool itself. */
POOL *ged_set_pool(POOL *pool);
/* Sum of the capacities of the current pool's chunks, 0 without one. */
uint32_t ged_pool_size(void);
/* A chunk of the current pool with at least size (rounded up) bytes free,
 * added after the first chunk when none has room; none and error 3 when
 * the heap refuses. */
CHUNK *ged_get_chunk(uint32_t size);
/* Replaces the heap functions the pools use (tests make the heap refuse
 * with this); none for either restores malloc and free. */
void ged_set_heap(void *(*alloc_fn)(size_t), void (*free_fn)(void *));
/* size bytes straight from the heap the pools use, neither cleared nor
 * touched, for a large buffer of which a run may use only the start
 * (a pool clears every byte it handed out when it is reset, which would
 * bring all of it into memory); none when the heap refuses, without a
 * report.  Given back with ged_heap_free (none allowed). */
void *ged_heap_alloc(size_t size);
void ged_heap_free(void *block);

/* ===================================================================
 * Nodes and line fields (gedcopy: constructors; gedget: accessors and
 * field finders; gedset: setters).  Field finders return references
 * into the node's line, never copies.  Setters change the text in place
 * when the new field fits (seen by every node sharing the text) and
 * otherwise build a new line in the current pool.
 * =================================================================== */

/* New node sharing line (not copied); none without pool or memory. */
NODE *ged_clone_node(unsigned char *line, NODE *child, NODE *sibling);
/* New node owning a copy of line in the current pool; none on failure. */
NODE *ged_copy_node(unsigned char *line, NODE *child, NODE *sibling);

unsigned char *ged_get_line(NODE *node);
NODE *ged_get_parent(NODE *node);
NODE *ged_get_child(NODE *node);
NODE *ged_get_sibling(NODE *node);
NODE *ged_get_last_sibling(NODE *node);
/* none for a first child and for every root. */
NODE *ged_get_previous_sibling(NODE *node);
/* Pre-order successor, continuing into the next root of a forest. */
NODE *ged_get_next_node(NODE *node);
/* As ged_get_next_node, adjusting *level by the steps taken. */
NODE *ged_get_next_level(NODE *node, int16_t *level);
NODE *ged_get_previous_node(NODE *node);
/* Bytes to print from node to the end of the forest as GEDCOM text with
 * CR LF line ends, plus one terminator. */
int16_t ged_get_tree_size(NODE *node);

/* Reference to the opening "@" of the cross-reference, or none. */
unsigned char *ged_get_xref(NODE *node);
unsigned char *ged_get_tag(NODE *node);
/* First non-blank after the tag, or the terminator. */
unsigned char *ged_get_value(NODE *node);
/* The character after the tag and exactly one delimiter. */
unsigned char *ged_get_value_raw(NODE *node);

/* Each returns the node's line after the change, or none on failure. */
unsigned char *ged_set_line(NODE *node, const unsigned char *line);
unsigned char *ged_set_tag(NODE *node, const unsigned char *tag);
unsigned char *ged_set_value(NODE *node, const unsigned char *value);
/* ged_set_value with the value's length given: the len characters at
 * value, none of them a terminator (value need not be terminated), set
 * as ged_set_value sets a terminated copy of them, with the same result
 * line, length and allocation. */
unsigned char *ged_set_value_len(NODE *node, const unsigned char *value, size_t len);
unsigned char *ged_set_xref(NODE *node, const unsigned char *xref);

/* ===================================================================
 * Word and tag matching (gedmisc).  No allocation; none texts give the
 * results stated.
 * =================================================================== */

/* 0 when the first words are equal (case counts), else 1. */
int16_t ged_match(const unsigned char *line1, const unsigned char *line2);
/* As ged_match with a-z folded to A-Z. */
int16_t ged_imatch(const unsigned char *line1, const unsigned char *line2);
/* ged_match of the two nodes' tags; 1 when either is missing. */
int16_t ged_match_tags(NODE *node1, NODE *node2);
/* Classifies the first n words of line1 against the start of line2:
 * -1 .. 4 as documented in gedmisc.cpp. */
int16_t ged_matchn(const unsigned char *line1, const unsigned char *line2,
                   int16_t n);
/* Ends the text at the end of its first word. */
void ged_clip_word(unsigned char *ptr);
/* First character of the next word, or none. */
unsigned char *ged_skip_word(const unsigned char *wordPtr);
/* First character of the word before the one at wordPtr, or none. */
unsigned char *ged_prev_word(const unsigned char *wordPtr,
                             const unsigned char *startLine);

/* ===================================================================
 * Tree editing (gednode).  Never allocates; detached nodes stay in
 * their pool.  pos counts from 1; 0 or negative means after the last.
 * =================================================================== */

NODE *ged_connect_child(NODE *parent, NODE *child, int16_t pos);
NODE *ged_connect_sibling(NODE *sibling1, NODE *sibling2, int16_t pos);
void ged_promote(NODE *node);
/* Removes leaves without value repeatedly; none when a tree pruned away. */
NODE *ged_prune_tree(NODE *tree, int16_t forestFlag);
void ged_remove_node(NODE *node);
NODE *ged_remove_subtree(NODE *node);
NODE *ged_move_to_child(NODE *node, NODE *parent, int16_t pos);
NODE *ged_move_to_sibling(NODE *node, NODE *sibling, int16_t pos);
NODE *ged_remove_children(NODE *node);
NODE *ged_remove_siblings(NODE *node);

/* ===================================================================
 * Copying and paths (gedcopy).  New nodes come from the current pool;
 * on failure none is returned and the partial copy stays unreachable.
 * =================================================================== */

NODE *ged_duplicate_tree(NODE *tree, GED_NODE_CTOR funPtr);
NODE *ged_clone_tree(NODE *tree);
NODE *ged_copy_tree(NODE *tree);
/* A chain of nodes, one per word of path, each the child of the last. */
NODE *ged_make_path(const unsigned char *path);
/* A copy that leaves out every line below the root beginning "+" or "-". */
NODE *clean_up_tree(NODE *tree, GED_NODE_CTOR funPtr);
NODE *copy_clean_tree(NODE *tree);

/* ===================================================================
 * GEDCOM reader (gedread: stream reading; gedrdmem: tree building).
 * Status: 0 nothing read, 1 buffer exhausted, 2 record read and more
 * follows, 3 record read and input ended.  Trees built from a record
 * buffer share its text: valid while the buffer and the pool are.
 *
 * The stream and the reader's input buffer: the readers take the
 * stream's bytes into a buffer of their own for the length of one call,
 * a line at a time.  Before a call returns, the bytes it took in and did
 * not use go back to the stream (a few with ungetc, more with one
 * relative fseek), so that
 * between calls the stream stands at the first byte of the next record or
 * piece, with the end-of-file and error indicators that character reading
 * leaves.  Between calls the caller may ftell, fseek, read the stream
 * itself or hand it to any other reader; nothing is kept from one call to
 * the next.  Moving back more than a few bytes needs a stream that seeks
 * (108 otherwise), as does skip_this_level.  A caller that reads many
 * records from one stream, or a stream that cannot seek (a pipe), reads
 * them through a reader input (GED_INPUT, below) instead.
 * =================================================================== */

/* The characters a cross-reference may hold between its two "@" before
 * the readers report 202: GED_XREF_MAX until set, at most
 * GED_XREF_LIMIT_MAX.  One setting for the process, read by every reader
 * on every thread (the background reader and the workers too): set it
 * before any thread that reads starts, and not while one runs.  A value
 * outside 1 to GED_XREF_LIMIT_MAX is refused (false, setting unchanged). */
bool ged_set_xref_limit(int32_t chars);
int32_t ged_xref_limit(void);

NODE *ged_read_tree(FILE *fp, unsigned char *gedBuf, uint32_t limit,
                    int16_t *status);
NODE *ged_read_partial_tree(FILE *fp, unsigned char *gedBuf, uint32_t limit,
                            int16_t *status, int16_t endLevel,
                            const unsigned char *endTag);
unsigned char *ged_read_rec(FILE *fp, unsigned char *gedBuf, int32_t limit,
                            int16_t *status);
unsigned char *ged_read_partial_rec(FILE *fp, unsigned char *gedBuf,
                                    int32_t limit, int16_t *status,
                                    int16_t endLevel,
                                    const unsigned char *endTag);
int16_t ged_read_level(FILE *fp, unsigned char **gedBuf, int32_t *limit,
                       int16_t startLevel, int16_t *status,
                       int16_t *bytesRead);
void ged_read_line(FILE *fp, unsigned char **gedBuf, int32_t *limit,
                   int16_t *status, int16_t *bytesRead);
void skip_this_level(FILE *fp, const char *endString);
NODE *ged_to_tree(unsigned char **ged, int16_t *status);
int16_t ged_find_level(unsigned char **ged);
unsigned char *ged_find_line(unsigned char **ged, int16_t *status);
/* The copying reader: one line per call, text copied into the pool. */
int16_t ged_read_node(FILE *fp, int16_t startLevel, int16_t *status,
                      int16_t *bytesRead, NODE **node);
NODE *ged_read_nodetree(FILE *fp, int16_t *status);

/* A reader input: the record readers' buffer kept from one record to the
 * next.  It takes the stream's bytes in large blocks (fread) and holds
 * what it took and has not used yet, so it reads much faster than the
 * FILE calls above and needs no seek to move back: every move back of
 * the readers stays within the current line, which the input keeps
 * (growing its buffer up to the record limit and 1 MiB beyond), so a
 * pipe, a FIFO or a terminal is read exactly as a regular file with the
 * same bytes, in bounded memory.  Only a move back over a line longer
 * than that needs a stream that seeks (108 otherwise).
 *
 * Ownership and lifetime: ged_input_open gives an input that the caller
 * owns and ends with ged_input_close; the stream stays the caller's and
 * is not closed, but from open to close it is read only through the
 * input: the stream's own position and end-of-file indicator say where
 * the input's last block ended, not where the records end.  Positions
 * (ged_input_tell, ged_input_seek) count bytes of the stream: from its
 * position at open when that can be told (a regular file: the file's
 * offsets), else from 0 at open.  An input belongs to one thread at a
 * time, like its stream; it takes nothing from the pools.  The trees read
 * through it are those of the FILE calls on the same bytes, with the same
 * statuses and reports in the same order. */
typedef struct ged_input GED_INPUT;

enum { GED_INPUT_PEEK_MAX = 65536 }; /* bytes ged_input_peek shows at most */

/* A new input over fp, for records of at most limit bytes; none without
 * a stream or memory. */
GED_INPUT *ged_input_open(FILE *fp, uint32_t limit);
/* Frees input (none: nothing).  A stream that seeks is put back at the
 * first byte not used, so that reading it on continues where the input
 * stopped; on any other the bytes taken and not used are lost. */
void ged_input_close(GED_INPUT *input);
/* The stream the input reads. */
FILE *ged_input_stream(const GED_INPUT *input);
/* The position of the next byte the readers will use. */
int64_t ged_input_tell(const GED_INPUT *input);
/* Makes at the next byte: within what the input holds on any stream,
 * elsewhere by seeking the stream.  false, and nothing moved, when the
 * stream cannot be moved there. */
bool ged_input_seek(GED_INPUT *input, int64_t at);
/* The next n bytes (at most GED_INPUT_PEEK_MAX) without using them: sets
 * *bytes to them, valid until the next call with input, and returns how
 * many there are (fewer at the end of input).  *failed (may be none):
 * the stream failed before n bytes came. */
size_t ged_input_peek(GED_INPUT *input, size_t n, const unsigned char **bytes, bool *failed);
/* The stream was moved by its owner (fseeko, another reader): what the
 * input holds is dropped and reading goes on from the stream's present
 * position, its indicators as they stand. */
void ged_input_restart(GED_INPUT *input);
/* Whether the readers have met the stream's error indicator. */
bool ged_input_failed(const GED_INPUT *input);
/* Clears the error and end-of-file indicators of the input and its
 * stream: the readers try the stream again where they met them. */
void ged_input_clearerr(GED_INPUT *input);
/* ged_read_rec, ged_read_tree and ged_read_partial_tree through input. */
unsigned char *ged_input_read_rec(GED_INPUT *input, unsigned char *gedBuf, int32_t limit,
                                  int16_t *status);
NODE *ged_input_read_tree(GED_INPUT *input, unsigned char *gedBuf, uint32_t limit,
                          int16_t *status);
NODE *ged_input_read_partial_tree(GED_INPUT *input, unsigned char *gedBuf, uint32_t limit,
                                  int16_t *status, int16_t endLevel,
                                  const unsigned char *endTag);

/* ===================================================================
 * Reading ahead and writing behind (gedahead).  Background threads that
 * change nothing a caller can see but the time taken: the records handed
 * out, statuses, reports and their order, and the bytes written are
 * those of the plain calls.
 * =================================================================== */

typedef struct ged_read_ahead GED_READ_AHEAD;

/* Starts reading the records of fp, from its present position, in a
 * background thread, for ged_read_ahead_tree calls with this limit.
 * fp must be a regular file whose next bytes are the file's own (no
 * character pushed back).  none, and nothing started, when fp cannot be
 * read that way (not a regular file, no thread): ged_read_ahead_tree
 * then reads plainly. */
GED_READ_AHEAD *ged_read_ahead_start(FILE *fp, uint32_t limit);
/* The next record exactly as ged_read_tree(fp, gedBuf, limit, status)
 * gives it: the same tree, status and reports.  The background thread
 * takes only records that read without a report and end in front of
 * another; at the first other record it stops, and this record and all
 * after it are read plainly from fp into gedBuf.  A record the thread
 * read may come with its text and tree in the thread's memory instead of
 * gedBuf and the current pool: valid until the next call with ra. */
NODE *ged_read_ahead_tree(GED_READ_AHEAD *ra, FILE *fp, unsigned char *gedBuf,
                          uint32_t limit, int16_t *status);
/* Ends the reading ahead and frees ra; fp is left just past the records
 * handed out, as plain reading would have left it.  none: nothing. */
void ged_read_ahead_stop(GED_READ_AHEAD *ra, FILE *fp);
/* The same three over a reader input: reading ahead starts at the
 * input's position (ged_input_tell), its stream a regular file; records
 * read plainly come through the input, which is moved to where plain
 * reading takes over (108 when it cannot be). */
GED_READ_AHEAD *ged_input_read_ahead_start(GED_INPUT *input, uint32_t limit);
NODE *ged_input_read_ahead_tree(GED_READ_AHEAD *ra, GED_INPUT *input, unsigned char *gedBuf,
                                uint32_t limit, int16_t *status);
void ged_input_read_ahead_stop(GED_READ_AHEAD *ra, GED_INPUT *input);

/* An output stream that writes to fp's file from a background thread:
 * the bytes land in the same order; a write error shows on the stream
 * (ferror, failing fflush and fclose) at the next write or at the
 * latest when it is closed.  Closing it closes fp.  fp itself, unchanged,
 * when fp is not a regular file (a terminal, pipe or device is written
 * as before) or no thread can be had.  Streams still open when the
 * program exits are written out first. */
FILE *ged_write_behind(FILE *fp);
/* ged_write_behind whose stream hands its bytes to the thread in pieces
 * of flushBytes (at least those of ged_write_behind, 64 KiB): fewer
 * hand-overs for a stream written in large pieces, for three buffers of
 * that size; a write error shows at the latest two such pieces later. */
FILE *ged_write_behind_sized(FILE *fp, size_t flushBytes);

/* Whether background threads may be used: not where the platform has
 * none, nor when the environment sets GEDCOM_THREADS=0. */
bool ged_threads_allowed(void);
/* A stream that reads the regular file open as fd by position (pread):
 * its own position, 0 at first and moved by fseeko, so that fd's offset
 * and every other stream on the file stay where they are.  A read that
 * meets the file's end before the size the file had when the view was
 * opened (or the furthest the view has read) is a read error (ferror),
 * not an end of file: the file was cut while it was read.  Closing it
 * leaves fd open.  none when fd is not a regular file or no stream can
 * be had.  For another thread's reading of a file the caller reads too. */
FILE *ged_open_view(int fd);

/* ===================================================================
 * Work in parallel (gedpar).  Worker threads each take the next chunk of
 * a regular file and convert the units (records, lines) that begin in
 * it, writing their output to streams in memory that belong to the
 * chunk; the caller takes the chunks in file order, writes what each
 * produced and hands its memory back.  At most a few chunks more than
 * there are workers are held at any time, each with at most half a MiB of
 * output: a unit whose output does not fit is left to the caller (see
 * ged_chunk_kept), so the memory stays the same whatever the units write.
 * =================================================================== */

enum {
    GED_PARALLEL_WORKERS_MAX = 8,
    GED_PARALLEL_OUTS = 26, /* output streams of one chunk, at most      */
    GED_CHUNK_SCAN = 65536  /* bytes ged_chunk_line_start looks through  */
};

typedef struct ged_parallel GED_PARALLEL;

/* One chunk as a worker's work function sees it. */
struct GedChunk {
    int64_t from;   /* the bytes [from, to) of the file are the chunk's  */
    int64_t to;
    bool first;     /* the first chunk: its first unit begins at from    */
    FILE *view;     /* the worker's own stream on the file (ged_open_view) */
    FILE **outs;    /* the output streams, into the chunk's memory       */
    void *sinks;    /* the library's own                                 */
    /* Set by the work function: */
    int64_t start;  /* where its first unit begins; -1 for none          */
    int64_t end;    /* where the last unit it took ends (start: none)    */
    bool stopped;   /* it stopped at end, on a unit left to the caller   */
};

/* What the workers do.  begin runs in each worker thread before its first
 * chunk and gives the worker's context (none: the worker takes no chunk);
 * chunk converts one chunk; end runs after the worker's last chunk. */
struct GedParallelWork {
    void *shared;
    void *(*begin)(void *shared, int32_t worker);
    void (*chunk)(void *context, GedChunk *chunk);
    void (*end)(void *context);
};

/* The outcome of a chunk: GedChunk's start, end and stopped, and the bytes
 * written to each of its output streams.  A chunk whose output could not
 * all be kept comes with start -1. */
struct GedChunkDone {
    int64_t start;
    int64_t end;
    bool stopped;
    const char *out[GED_PARALLEL_OUTS];
    size_t outLen[GED_PARALLEL_OUTS];
};

/* Starts workers (one fewer than the cores, at least two and at most
 * GED_PARALLEL_WORKERS_MAX) over the bytes of the regular file fd from
 * base to its end, in chunks of chunkBytes (smaller, down to 1 KiB, while
 * units write more than a chunk may hold), each with outCount output
 * streams.  One run at a time; the exit handler stops it should the
 * program end first.  none, and nothing started, when threads are not
 * allowed (ged_threads_allowed) or cannot be had, or fd is not a regular
 * file with bytes past base. */
GED_PARALLEL *ged_parallel_start(int fd, int64_t base, int64_t chunkBytes, int32_t outCount,
                                 const GedParallelWork *work);
/* ged_parallel_start with at most maxWorkers workers (still at least two):
 * for work whose output the caller writes out more slowly than that many
 * workers make it, where more would only wait for free chunks and take
 * processor time from the others. */
GED_PARALLEL *ged_parallel_start_at_most(int fd, int64_t base, int64_t chunkBytes,
                                         int32_t outCount, const GedParallelWork *work,
                                         int32_t maxWorkers);
/* Waits for chunk c (the chunks are taken in order, each once) and gives
 * its outcome, valid until it is released; false when no chunk c will
 * come (it would begin past the file's end, or no worker is left). */
bool ged_parallel_take(GED_PARALLEL *p, int64_t c, GedChunkDone *done);
/* The caller is done with chunk c: its memory serves a later chunk. */
void ged_parallel_release(GED_PARALLEL *p, int64_t c);
/* Stops the workers, once each has finished its present chunk, and frees
 * p.  none: nothing. */
void ged_parallel_stop(GED_PARALLEL *p);
/* The caller's side of a run, from base on: each chunk, in order, that
 * begins exactly where the units done so far end has its output written
 * to outs (a stream that fails reports 109) and its units count as done;
 * wherever none does, step converts the next unit itself.  step is handed
 * where that unit begins (-1: where the caller's own reading stands),
 * sets *next to where it ends (-1 when that cannot be told: the rest is
 * then left to step alone) and returns false when the input ends with it.
 * Returns once step has returned false, with p stopped and freed. */
void ged_parallel_run(GED_PARALLEL *p, int64_t base, FILE **outs, int32_t outCount,
                      bool (*step)(void *context, int64_t at, int64_t *next), void *context);
/* ged_parallel_run with the caller writing each chunk's output: emit,
 * when given, is handed the outcome of every chunk that ged_parallel_run
 * would write to outs, in the same order and at the same moment, and
 * writes it itself (checking its streams as it goes); outs is then only
 * passed on.  For output whose bytes depend on what came before (a page
 * count, a state that turns records on and off) that the workers record
 * beside their output for the caller to apply. */
void ged_parallel_run_emit(GED_PARALLEL *p, int64_t base, FILE **outs, int32_t outCount,
                           bool (*step)(void *context, int64_t at, int64_t *next),
                           void (*emit)(void *context, const GedChunkDone *done), void *context);
/* For a work function: where the first line of chunk begins that starts
 * with lead (may be empty) at or after chunk->from: from itself for the
 * first chunk, else the first such line after a line feed (or, with
 * crEnds, a carriage return too); -1 when none begins within
 * GED_CHUNK_SCAN bytes.  Reads through chunk->view, leaving it anywhere;
 * with no lead, at the start found (its buffer still holding the bytes
 * there). */
int64_t ged_chunk_line_start(const GedChunk *chunk, const char *lead, bool crEnds);
/* For a work function: the bytes written so far to each of the first
 * count output streams of chunk, and taking back whatever was written
 * after such marks (a unit left to the caller after all). */
void ged_chunk_mark(const GedChunk *chunk, int32_t count, size_t *marks);
/* For a work function: the bytes written so far to output stream i of
 * chunk, as ged_chunk_mark counts them, without setting any mark. */
size_t ged_chunk_written(const GedChunk *chunk, int32_t i);
void ged_chunk_undo(const GedChunk *chunk, int32_t count, const size_t *marks);
/* For a work function, after each unit: whether everything written to the
 * first count output streams of chunk is held.  false once the chunk's
 * output has outgrown its memory: the unit since the last marks is then
 * to be taken back (ged_chunk_undo) and left, with the rest of the chunk,
 * to the caller (stopped). */
bool ged_chunk_kept(const GedChunk *chunk, int32_t count);

/* ===================================================================
 * GEDCOM writer and printer (gedwrite, gedprint).  Callbacks of
 * ged_apply_tree; each returns 1.
 * =================================================================== */

/* "%d %s\r\n" to the stream tfp; reports 109 when its error is set. */
int16_t ged_fprintf_line(int16_t level, NODE *node, void *tfp,
                         void *unreferencedArg2);
/* "%d %s\n" and a zero byte at *tempGedBuf (unsigned char **) within
 * *tempLimit (uint16_t *) bytes; a line that does not fit is left out. */
int16_t ged_sprintf_line(int16_t level, NODE *node, void *tempGedBuf,
                         void *tempLimit);
void ged_tree_to_file(NODE *tree, FILE *fp, uint16_t level);
/* Writes to fp what ged_prune_tree(tree, 0) and then ged_tree_to_file(tree,
 * fp, level) write, and leaves the tree as it is: tree's own line, and
 * below it every line with a value and every line above one of those.
 * The lines go out gathered in a few large writes; 109 is reported once,
 * after the last, when the stream's error is set.  The same bytes for
 * every tree whose nodes below tree link the node above them as parent,
 * as the library's builders and copies make them (the walk back up ends
 * at a missing parent link), and whose levels stay within 32767 (level
 * plus the tree's depth; beyond, the levels wrap as ged_tree_to_file's
 * do, but where its walk ends may differ). */
void ged_tree_to_file_pruned(NODE *tree, FILE *fp, uint16_t level);
unsigned char *ged_tree_to_ged(NODE *tree, unsigned char *gedBuf,
                               uint16_t limit, uint16_t level);
/* tStream is a FILE *, tLineCount an int16_t * line count. */
int16_t ged_output_level(int16_t level, NODE *node, void *tStream,
                         void *tLineCount);
int16_t ged_indent_line(int16_t level, NODE *node, void *tStream,
                        void *tLineCount);
int16_t ged_print_levels(NODE *tree, FILE *stream);
int16_t ged_print_indented(NODE *tree, FILE *stream);

/* ===================================================================
 * Queries and tree walking (gedtree: walks; gedask: node paths;
 * gedaskst: text paths).  Queries never change the tree.  nth selects
 * the n-th match (below 1: the first).
 * =================================================================== */

NODE *ged_apply_tree(NODE *tree, int16_t startLevel, int16_t forestFlag,
                     GED_WALK_FN function, void *arg1, void *arg2);
NODE *ged_ask(NODE *obj, NODE *msg, int16_t nth);
NODE *ged_ask_partial(NODE *obj, NODE *msg, int16_t nth);
NODE *ged_hunt_tags(NODE *obj, NODE *msg, int16_t *nth);
int16_t ged_inherits(NODE *node1, NODE *node2);
NODE *ged_ask_string(NODE *obj, const unsigned char *msg, int16_t nth);
NODE *ged_ask_partial_string(NODE *obj, const unsigned char *msg,
                             int16_t nth);
NODE *ged_hunt_tags_string(NODE *obj, const unsigned char *msg,
                           int16_t *nth);
NODE *ged_ask_xref(NODE *obj, const unsigned char *xref);
/* Walk callback: arg1 is the cross-reference text. */
int16_t ged_match_xrefs(int16_t unreferencedLevel, NODE *obj, void *xref,
                        void *unreferencedArg2);

/* ===================================================================
 * Grammar engine (gedutil: registry, loading, reading; gedproc: walks).
 * Walk status: 99 to start; below 100 goes on; 100 and above stops the
 * walk and is handed up; 200 and above also ends the record loops; a
 * handler's -1 ends the program with exit status 255.
 * =================================================================== */

struct funcReg {
    unsigned char name[GED_FUNC_NAME_SIZE]; /* at most 29 characters      */
    GED_HANDLER funcPointer;                /* the handler                */
};

/* The registry: entries are added by ged_define_semantic only, which
 * also builds the lookup's index; lookups and walks only read, so that
 * any number of threads may walk once the handlers are registered.
 * Setting numFuncsUsed (to empty or shorten it) is noticed; an entry's
 * name or function changed in place is not, until the next registration. */
extern funcReg funcsArray[GED_MAX_FUNCS];
extern int16_t numFuncsUsed;

/* 2 for a name of 30 or more characters, 3 when the registry is full. */
int16_t ged_define_semantic(const char *funcName, GED_HANDLER funcPointer);
/* Index of the handler named by the first word of line, or numFuncsUsed. */
int16_t get_func(const unsigned char *line);
/* Promises that the tree at grammar (its nodes, links and line texts)
 * and the handler registry stay as they are until ged_thaw_grammar:
 * ged_traverse(data, grammar) then reads them from a form taken once,
 * with the same handler calls, statuses and reports as otherwise.  Walks
 * against any other grammar node work as always.  False, and nothing
 * frozen, without memory for that form or without a grammar. */
bool ged_freeze_grammar(NODE *grammar);
/* Ends the promise; ged_traverse reads the tree itself again. */
void ged_thaw_grammar(void);
/* One function line of the frozen grammar, as the walks call it. */
struct GedFrozenCall {
    int32_t pattern;     /* which top-level pattern (child of the root,
                            from 0) it lies under                       */
    int32_t depth;       /* 1: a function line of that pattern itself   */
    bool before;         /* "-": runs before the walk below its line    */
    GED_HANDLER handler; /* none: no handler has the name (303)         */
    unsigned char *parms;/* the text the handler is handed              */
};
/* Hands every function line of the frozen grammar to visit, pattern by
 * pattern in grammar order, and each pattern's "-" lines in the order
 * they run, then its "+" lines, then those of the patterns below it;
 * returns their count (0 with nothing frozen).  visit may be none. */
int64_t ged_frozen_calls(void (*visit)(void *context, const GedFrozenCall *call),
                         void *context);
/* Gives every function line of the frozen grammar the note that note
 * returns for it (in ged_frozen_calls' order; a line starts with none),
 * kept until ged_thaw_grammar.  Call it before walks run on other
 * threads: the walks only read the notes. */
void ged_note_frozen_calls(const void *(*note)(void *context, const GedFrozenCall *call),
                           void *context);
/* The note of the function line whose handler a walk of the frozen
 * grammar on this thread called last (none before any, and after
 * ged_thaw_grammar on this thread).  A handler that is also called in
 * other ways (directly, by another walk) still sees the last note then,
 * so a note has to say which line it is for. */
extern thread_local constinit const void *ged_frozen_note;
/* Root "grammar" with the file's records as children, in the current pool. */
NODE *ged_load_grammar(FILE *fg);
int16_t call_grammar_functions(int16_t level, NODE *defintnTree, void *arg1,
                               void *arg2);
int16_t preOrPostProcess(NODE *grammarCtxt, NODE *dataCtxt,
                         unsigned char funcTag);
int16_t ged_traverse(NODE *dataCtxt, NODE *grammarCtxt);
NODE *huntForTags(NODE *dataCtxt, NODE *grammarCtxt);
int16_t ged_traverse_grammar(NODE *dataCtxt, NODE *grammarCtxt);
NODE *huntForMoreTags(NODE *dataCtxt, NODE *grammarCtxt);
int16_t traverse_solo(NODE *grammarCtxt);
int16_t ged_process(FILE *fg, FILE *ft);
/* ged_create_pool, reporting 2 once more when it fails; not made current. */
POOL *ged_open_pool(uint16_t size, uint16_t nodesize);
/* Next record in a limit-byte buffer from the current pool; none and
 * error 304 when no buffer, no tree, or status 1. */
NODE *read_tree(FILE *fg, int16_t *status, uint32_t limit, int16_t endLevel,
                const unsigned char *endTag, int16_t partial);

/* ===================================================================
 * Parameter strings (parms).  KEY=value items separated by ";".  Texts
 * are cut in place: callers hand over private copies.
 * =================================================================== */

struct parm_struct {
    char pkey[PARM_KEY_SIZE];    /* key in upper case, at most 9 chars   */
    char pvalu[PARM_VALUE_SIZE]; /* value, at most 99; empty: not given  */
};
typedef struct parm_struct PARM_STRUCT;

/* Fills the pvalu of each of the no_parms keyed entries the text gives. */
int16_t find_parms(char *s, PARM_STRUCT *parms, int16_t no_parms);
/* Value of the first written key beginning with parmkey, or none. */
char *parm_value(const char *parmkey, char **token);
/* Resumable tokenizer: s starts a scan, none continues it. */
char *strtokf(char *s, int16_t (*f)(char c));
int16_t break_semicolon(char c);
int16_t break_equal(char c);
/* Resumable tokenizer on one delimiter character (its own scan). */
char *findtok(char *s, char tokc);
/* Cleaned copy in a buffer of the thread's, valid until its next call. */
char *strip_enclosing_char(const char *s, char enclose_char);
/* Removes trailing white space in place; returns s. */
char *rtrim(char *s);

/* ===================================================================
 * Character sets (gedcset: names, detection, conversion to UTF-8;
 * gedansel: ANSEL's table; gedutf16: UTF-16 input; gedwidth: widths in
 * characters).  The functions keep no state between calls beyond what
 * their caller's structures hold (the code pages' tables, taken from ICU
 * at their first use, last for the process), take nothing from the
 * pools, and may be called from any thread at once.  Every output goes
 * to a caller's buffer of a stated size, terminator included, and is
 * never cut inside a UTF-8 sequence.  A character, for counting and
 * cutting, is one Unicode code point: a valid UTF-8 sequence, or a single
 * byte that begins none.
 * =================================================================== */

/* The sets a GEDCOM file can be in.  UNICODE is UTF-16 whose byte order
 * its byte-order mark gives; the decisions below turn it into LE or BE. */
enum GedCharset : int16_t {
    GED_CS_UNKNOWN = 0, /* no name given, or one not known               */
    GED_CS_ASCII,       /* 7 bits; a byte above 127 has no mapping        */
    GED_CS_ANSEL,       /* ANSEL with GEDCOM's additions                  */
    GED_CS_ANSI,        /* Windows-1252                                   */
    GED_CS_UTF8,
    GED_CS_UNICODE,     /* UTF-16, byte order not yet known               */
    GED_CS_UTF16LE,
    GED_CS_UTF16BE,
    GED_CS_IBMPC,       /* code page 437                                  */
    GED_CS_MACINTOSH    /* Mac Roman                                      */
};

/* The set a name stands for, from the first word of name, case not
 * significant: the names a file declares in HEAD / CHAR ("ANSEL",
 * "ANSI", "ASCII", "UTF-8", "UNICODE", "IBMPC", "MACINTOSH") and, for a
 * name the user gives, also "UTF8", "UTF-16", "UTF-16LE", "UTF-16BE",
 * "WINDOWS-1252", "CP1252", "ISO-8859-1", "LATIN1", "CP437", "IBM437",
 * "MACROMAN".  GED_CS_UNKNOWN for none and for any other name. */
GedCharset ged_charset_from_name(const unsigned char *name);
/* The set's own name as the programs print it ("ANSEL", "ANSI",
 * "UTF-16LE", "unknown", ...): a constant text. */
const char *ged_charset_name(GedCharset cs);
/* The set the value of HEAD's first CHAR line names; GED_CS_UNKNOWN
 * without a HEAD, a CHAR line or a known name.  head: the HEAD record's
 * line (its tag is checked). */
GedCharset ged_charset_of_head(NODE *head);

/* The byte-order mark, or the look of a GEDCOM file's first line, at the
 * start of the n bytes at bytes: GED_CS_UTF8 (EF BB BF), GED_CS_UTF16LE
 * (FF FE, or no mark and "0" then a zero byte), GED_CS_UTF16BE (FE FF,
 * or a zero byte then "0"), else GED_CS_UNKNOWN.  *bomLength (may be
 * none) is set to the length of the mark: 3, 2, or 0 without one. */
GedCharset ged_charset_bom(const unsigned char *bytes, size_t n, int32_t *bomLength);

/* A test, fed the input piece by piece in order, of whether every byte
 * above 127 belongs to a valid UTF-8 sequence (shortest form, no
 * surrogates, at most U+10FFFF).  A plain structure: zero it (or call
 * ged_utf8_scan_begin) to start; copy it freely. */
struct GedUtf8Scan {
    uint8_t need;   /* continuation bytes the open sequence still needs */
    uint8_t lo;     /* the range its next byte must lie in              */
    uint8_t hi;
    bool invalid;   /* a byte outside any valid sequence was seen       */
    bool multibyte; /* a whole sequence of 2 to 4 bytes was seen        */
};
void ged_utf8_scan_begin(GedUtf8Scan *scan);
/* Takes the next n bytes of the input; a sequence may run on into the
 * next piece. */
void ged_utf8_scan(GedUtf8Scan *scan, const unsigned char *bytes, size_t n);
/* Whether what the scan took is valid UTF-8 with at least one byte above
 * 127.  atEnd: the input ended there, so a sequence still open counts
 * against it; otherwise the scan took a sample of the input's start and
 * a sequence the sample cut is given the benefit of the doubt. */
bool ged_utf8_scan_is_utf8(const GedUtf8Scan *scan, bool atEnd);

/* The set a file is read in.  In order: a set the user names (override,
 * GED_CS_UNKNOWN for none) wins; else a byte-order mark (bom, from
 * ged_charset_bom) wins, since it is written by whatever encoded the
 * bytes; else a declaration of ASCII or ANSI whose bytes above 127 are
 * all valid UTF-8 (scan, may be none: no such evidence) is read as
 * UTF-8, a common mislabel; else a declaration of UNICODE over bytes
 * that do not look like UTF-16 is read as UTF-8, its 8-bit form; else
 * the declared set; else, with no or an unknown declaration, UTF-8 when
 * the scan finds no byte outside a valid sequence (plain ASCII
 * included) and ANSEL (GEDCOM 5's default) otherwise or without a scan.
 * A user's UNICODE becomes UTF-16 in the mark's byte order,
 * little-endian without one.  Never GED_CS_UNKNOWN or UNICODE. */
GedCharset ged_charset_decide(GedCharset declared, GedCharset override, GedCharset bom,
                              const GedUtf8Scan *scan, bool atEnd);
/* ged_charset_decide with the mark and the scan taken from the n bytes
 * at sample: the input's first bytes, or all of it when atEnd. */
GedCharset ged_charset_detect(GedCharset declared, GedCharset override,
                              const unsigned char *sample, size_t n, bool atEnd);

/* Counts of replacements, added to by the conversions (a caller's,
 * typically one per run or per thread, summed at the end). */
struct GedCharStats {
    uint64_t unmapped;  /* bytes of the set with no Unicode mapping      */
    uint64_t malformed; /* bytes of UTF-8 or UTF-16 input that form no
                           valid character                              */
};

/* ANSEL's byte b as a code point, or -1 when ANSEL with GEDCOM's
 * additions gives it none; *combining (may be none) tells whether it is
 * a combining mark, which in ANSEL stands before its base letter.  Bytes
 * below 128 are ASCII. */
int32_t ged_ansel_code_point(unsigned char b, bool *combining);

/* Converts the len bytes at text, in the set cs, to UTF-8 at out (outSize
 * bytes, terminator included; nothing is written when outSize is 0).
 * Returns the bytes written, terminator not counted.
 * - ANSEL: each run of combining marks comes out after the letter that
 *   follows it, composed to Unicode NFC (E2 65 gives U+00E9); marks
 *   with no letter after them (at the end, or before a control
 *   character) stand on a no-break space U+00A0.
 * - ANSI, IBMPC, MACINTOSH: the code page's own mapping.
 * - UTF-8, and UTF-16 (whose stream converter below has already made
 *   UTF-8 of it): copied, each byte of an invalid sequence given as
 *   U+FFFD and counted malformed.
 * - ASCII, UNKNOWN: bytes above 127 are U+FFFD and counted unmapped.
 * A byte with no mapping becomes U+FFFD and is counted unmapped.  The
 * bytes below 128 are ASCII in every set but UTF-16.  When the result
 * does not fit, it is cut after the last whole character that does and
 * *cut (may be none) is set; otherwise *cut is cleared.  stats may be
 * none. */
size_t ged_to_utf8(GedCharset cs, const unsigned char *text, size_t len, unsigned char *out,
                   size_t outSize, GedCharStats *stats, bool *cut);

/* UTF-16 to UTF-8 as a stream is read: the caller hands in the input in
 * pieces of any size and takes the UTF-8 out in pieces of any size; a
 * code unit, a surrogate pair or a UTF-8 sequence split between pieces
 * is held until it is whole.  A leading byte-order mark is dropped.  An
 * unpaired surrogate, and an odd byte at the end, come out as U+FFFD and
 * are counted malformed.  A plain structure owned by the caller: nothing
 * to release; copy it only between calls. */
struct GedUtf16Stream {
    GedCharset cs;          /* UTF16LE, UTF16BE, or UNICODE until the mark  */
    bool started;           /* past the place of the byte-order mark        */
    uint8_t heldCount;      /* input bytes held of a code unit (0 to 2)     */
    unsigned char held[2];
    uint16_t high;          /* a high surrogate awaiting its pair, or 0     */
    uint8_t outCount;       /* UTF-8 bytes of one character not yet given   */
    uint8_t outAt;
    unsigned char out[4];
    GedCharStats stats;     /* this stream's malformed input                */
};
/* Starts a stream in cs: UTF16LE, UTF16BE, or UNICODE to take the order
 * from the mark (little-endian without one).  False, and the stream
 * unusable, for any other set. */
bool ged_utf16_begin(GedUtf16Stream *s, GedCharset cs);
/* Takes input from *in up to inEnd and writes UTF-8 to out (outSize
 * bytes; no terminator is added), until the input is used up or out is
 * full; *in is advanced past the bytes taken.  Returns the bytes written.
 * When it returns with input left, out was full. */
size_t ged_utf16_convert(GedUtf16Stream *s, const unsigned char **in, const unsigned char *inEnd,
                         unsigned char *out, size_t outSize);
/* The input has ended: writes what is still held (U+FFFD for a cut code
 * unit or a lone high surrogate) to out, at most outSize bytes, and
 * returns the bytes written; call again while it returns outSize. */
size_t ged_utf16_finish(GedUtf16Stream *s, unsigned char *out, size_t outSize);
/* A read-only stream of the UTF-8 that ged_utf16_convert makes of what
 * in gives from its present position on, for a reader that takes any
 * stream.  It cannot be moved (fseek fails).  Closing it leaves in open;
 * in must stay open until then.  *stats (may be none), owned by the
 * caller and valid until the stream is closed, is added the stream's
 * counts when it is closed.  none for a set ged_utf16_begin refuses or
 * when no stream can be had. */
FILE *ged_open_utf16(FILE *in, GedCharset cs, GedCharStats *stats);

/* Widths.  text is len bytes, not necessarily valid UTF-8. */
/* Whether the len bytes at text are valid UTF-8 (ASCII is). */
bool ged_utf8_valid(const unsigned char *text, size_t len);
/* Characters in text. */
size_t ged_utf8_chars(const unsigned char *text, size_t len);
/* Bytes of text's first n characters (all of it when it has fewer). */
size_t ged_utf8_head(const unsigned char *text, size_t len, size_t n);
/* Where text's last n characters begin (0 when it has fewer). */
size_t ged_utf8_tail(const unsigned char *text, size_t len, size_t n);
/* Bytes of text kept by a cut to at most maxBytes bytes: all of it when
 * it fits; when text is valid UTF-8, the longest head that ends between
 * characters; otherwise maxBytes, wherever that falls. */
size_t ged_utf8_cut(const unsigned char *text, size_t len, size_t maxBytes);

/* How ged_utf8_fit counts a field's width. */
enum GedWidthMode : int16_t {
    GED_WIDTH_BYTES = 0, /* bytes, a cut never splitting a sequence of
                            text that is valid UTF-8                     */
    GED_WIDTH_CHARS = 1  /* characters                                  */
};
/* Lays text out in a field of width units at out (outSize bytes,
 * terminator included) and returns the bytes written, terminator not
 * counted.  A shorter text is padded with the byte fill after it, or
 * before it when right; a longer one keeps its first width units, or
 * its last when right.  In bytes, a unit that a cut would split is
 * given as fill, so that the field is still width bytes.  Should out be
 * too small for the field, the field is cut after its last whole
 * character that fits.  A width below 1 gives an empty field. */
size_t ged_utf8_fit(const unsigned char *text, size_t len, int32_t width, GedWidthMode mode,
                    bool right, unsigned char fill, unsigned char *out, size_t outSize);

#endif /* GEDCOM_H */
