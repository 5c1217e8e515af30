/*
 * gedread: reading GEDCOM text from a stream, one record at a time.
 *
 * The record readers copy a record into the caller's buffer, checking the
 * line syntax on the way, and stop in front of the line that begins the
 * next record (or piece), which they leave unread.  The buffer then holds,
 * for each accepted line, its level digits directly followed by its text
 * (blanks in front of the text, optional cross-reference, tag, value, the
 * one CR or LF that ended it), and a zero byte after the last line;
 * ged_read_tree builds the tree from that text in place.
 *
 * The input buffer.  Every read goes through a buffer of the reader's
 * own (GedInput, below), never through the C library's private stream
 * fields.  The FILE calls keep it on the stack of the public call; a
 * reader input (GED_INPUT) keeps it from one record to the next.
 *
 * A call's buffer.  Bytes come into it from the
 * caller's stream no further than the character reader itself would
 * read them: a level up to the character after its digits (getc), the
 * filler up to the next level's first character (getc), a line up to its
 * first LF (fgets, on a stream that can tell its position; byte by byte
 * up to its first CR or LF on any other).  The reader then works on what
 * the buffer holds: moving back (to the start of the line that ends the
 * record, or of the end line of a partial record) is a move of the
 * buffer's read position.  When the public call returns, whatever was
 * taken in and not used goes back to the stream as the character reader
 * gave it back: a few bytes with ungetc, more (the end line of a partial
 * record, or the lines ended by CR alone that fgets brought along) with
 * one relative seek.  So between calls the stream stands exactly where
 * the record ended, with the indicators plain character reading leaves:
 * the caller may ftell, fseek, read the stream itself or hand it to
 * another reader between any two calls, and nothing is kept from one
 * call to the next.
 *
 * A kept buffer (GED_INPUT).  It takes the stream's bytes a block at a
 * time (fread, which reads a large request straight into it) and gives
 * nothing back between records, so the readers run over memory with no
 * stream call per line.  Every move back of the readers stays within the
 * current line (from the mark), which the buffer keeps, growing up to
 * the record limit plus KEPT_LINE_SLACK; so input that cannot seek (a
 * pipe) reads exactly as a file, in memory bounded by that, and a look at
 * the first bytes of the input (the partial-read test) is a fill without
 * taking.  Skip blocks are read from the buffer too (skip_block);
 * skip_this_level and the copying reader work on the stream itself.
 *
 * Space accounting.  Every function here carries a position in the record
 * buffer and the space left from it (*limit).  Invariant: position +
 * space never exceeds the buffer's end, and a byte is stored only while
 * the space, as the rules count it, is at least one; so no input can
 * make the reader write outside the buffer.  A record reader never
 * writes more than limit bytes, its final zero byte included.
 *
 * The line rules (cross-reference and tag: 201 to 205) are written once,
 * in line_rule; the character reader, the check of lines taken whole and
 * the copying reader's check all step through them.
 */
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gedchars.h"
#include "gedcom.h"
#include "gedintern.h"
#include "gedpool.h"

namespace {

constexpr int CTRL_Z = 26;               /* filler between lines           */
constexpr int16_t PLUS_LEVEL = 19;       /* value of a level written "+"    */
constexpr int16_t LEVEL_EXHAUSTED = -99; /* the space ran out in a level   */
constexpr int16_t FIRST_LEVEL = -1;      /* start level of a record's first line */
constexpr char SKIP_END[] = "2 UDER";    /* ends a skip block              */
constexpr int BOM_1 = 0xEF, BOM_2 = 0xBB, BOM_3 = 0xBF; /* UTF-8 byte-order mark */
static_assert(CTRL_Z == 26, "Ctrl-Z is filler in gedchars.h");

/* Error numbers of the reader. */
enum : int16_t {
    ERR_NONE = 0,
    ERR_LEVEL_START = 101,
    ERR_LEVEL_DIGITS = 102,
    ERR_LINE_FIRST = 103,
    ERR_LINE_BLANKS = 104,
    ERR_XREF_OPEN = 105,
    ERR_XREF_BLANKS = 106,
    ERR_LINE_REST = 107,
    ERR_MOVE_BACK = 108,
    ERR_XREF_CHAR = 201,
    ERR_XREF_LONG = 202,
    ERR_TAG_CHAR = 203,
    ERR_TAG_LONG = 204,
    ERR_XREF_OPEN_END = 205,
    ERR_BETWEEN_LINES = 206,
    ERR_BEFORE_LEVEL = 2060
};

/* Reader statuses. */
enum : int16_t {
    ST_STARTED = -1,
    ST_NOTHING = 0,
    ST_EXHAUSTED = 1,
    ST_MORE = 2,
    ST_LAST = 3
};

/* value * 10 + digit, wrapped as 16-bit two's complement arithmetic would. */
inline int16_t add_digit(int16_t value, int c)
{
    return static_cast<int16_t>(static_cast<int32_t>(value) * 10 + (c - '0'));
}

/* bytesRead is a 16-bit count that wraps; it is informative only. */
inline void add_count(int16_t *bytesRead, int64_t n)
{
    *bytesRead = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint16_t>(*bytesRead) + static_cast<uint16_t>(n)));
}

/* ---- The input buffer -------------------------------------------------
 *
 * buf[0, end) are consecutive bytes of the stream, taken from it by this
 * input; buf[pos] is the next the reader uses.  Bytes before mark (the
 * start of the current line) may be dropped to make room; a move back
 * past what is still held is owed to the stream and settled by a seek.
 * An end of input (or failure) the stream reported while bytes were taken
 * in ahead of use is delivered to the reader, once, when it gets there,
 * just as getc would have returned it there.
 *
 * Two lives.  A call's input (in_open) lives for one public call, in the
 * call's own storage, takes bytes no further ahead than the character
 * reader would, and gives the unused ones back when the call returns
 * (in_release).  A kept input (GED_INPUT, in_open_kept) lives from
 * ged_input_open to ged_input_close: it takes whole blocks with fread,
 * gives nothing back between calls, and may grow its buffer to keep a
 * long current line, so that a move back stays within what it holds even
 * on a stream that cannot seek. */

enum { INPUT_BYTES = 8192, INPUT_KEEP = 16 };
/* Bytes given back with ungetc, one by one; a longer give-back seeks. */
enum { UNGET_MAX = 8 };
/* A kept input's buffer: what one fill asks for at least, and how far
 * beyond the record limit it grows to keep the current line. */
constexpr int32_t KEPT_BLOCK = 64 * 1024;
/* A kept input's buffer holds a block and this much more, so that the
 * end of a line begun can stay in front of a whole block (in_fill). */
constexpr int32_t KEPT_BUFFER = KEPT_BLOCK + 4096;
/* The first fill after an open or a seek: the fills double from it up to
 * a block, so that a reader put somewhere to take one record (as the
 * parallel conversion does at a chunk's end) does not read a block. */
constexpr int32_t KEPT_FIRST_FILL = 8192;
constexpr int32_t KEPT_LINE_SLACK = 1024 * 1024;

/* How the unused bytes go back to the stream at the end of a call. */
enum BackMode : uint8_t {
    BACK_QUIET,    /* the character that ended a line: ungetc, no report   */
    BACK_REPORTED, /* a level: ungetc when short, else a seek; 108 on failure */
    BACK_SEEK      /* the end line of a partial record: a seek, 108 on failure */
};

struct GedInput {
    FILE *fp;
    unsigned char *buf;
    int32_t cap;
    int32_t pos;
    int32_t end;
    int32_t mark;    /* start of the current line, or -1                  */
    int32_t endAt;   /* an end of input not yet delivered is here, or -1  */
    bool failed;     /* the reader has seen the stream's error indicator  */
    BackMode back;
    int64_t owed;    /* bytes the stream must go back beyond buf[0]      */
    int64_t origin;  /* the stream's position when the input was opened;
                        a call's input: -1 when it cannot tell one, and so
                        lines are taken in byte by byte; a kept input: 0
                        then, positions counting from where it began     */
    int64_t taken;   /* bytes taken from the stream since, net of seeks   */
    bool kept;       /* a kept input (above)                              */
    bool seekable;   /* kept: the stream told its position at the start  */
    int32_t capMost; /* kept: the largest the buffer may grow to          */
    int32_t fill;    /* kept: bytes the next fill asks for at most        */
};

void in_open(GedInput *in, FILE *fp, unsigned char *storage, int32_t cap)
{
    in->fp = fp;
    in->buf = storage;
    in->cap = cap;
    in->pos = in->end = 0;
    in->mark = in->endAt = -1;
    in->failed = std::ferror(fp) != 0;
    in->back = BACK_QUIET;
    in->owed = 0;
    in->origin = ftello(fp);
    in->taken = 0;
    in->kept = false;
    in->seekable = in->origin >= 0;
    in->capMost = cap;
    in->fill = KEPT_FIRST_FILL;
}

/* Whether the reader, where it stands, sees the stream's error indicator
 * set (as ferror would tell it reading character by character). */
inline bool in_error(const GedInput *in) { return in->failed; }

/* A kept input's buffer made larger, up to capMost; false when it is
 * that large already or the heap refuses. */
bool in_grow(GedInput *in)
{
    if (!in->kept || in->cap >= in->capMost)
        return false;
    const int32_t wanted = in->cap > in->capMost / 2 ? in->capMost : 2 * in->cap;
    unsigned char *larger = static_cast<unsigned char *>(ged_heap_alloc(static_cast<size_t>(wanted)));
    if (larger == nullptr)
        return false;
    std::memcpy(larger, in->buf, static_cast<size_t>(in->end));
    ged_heap_free(in->buf);
    in->buf = larger;
    in->cap = wanted;
    return true;
}

/* Drops the first keep bytes of the buffer; positions in it move with
 * the bytes. */
void in_drop(GedInput *in, int32_t keep)
{
    std::memmove(in->buf, in->buf + keep, static_cast<size_t>(in->end - keep));
    in->pos -= keep;
    in->end -= keep;
    if (in->mark >= 0)
        in->mark -= keep;
    if (in->endAt >= 0)
        in->endAt -= keep;
}

/* Room at the end: drops the bytes in front of the mark (or, without
 * one, all but a few in front of pos); a kept input grows instead when
 * that would drop the current line.  False when no room can be made. */
bool in_make_room(GedInput *in)
{
    int32_t keep = in->pos - (in->pos < INPUT_KEEP ? in->pos : INPUT_KEEP);
    if (in->mark >= 0 && in->mark < keep) {
        if (in->end - in->mark < in->cap - INPUT_KEEP)
            keep = in->mark;
        else if (in_grow(in))
            return true;
        else
            in->mark = -1; /* a line too long to keep: moving back seeks */
    }
    if (keep == 0)
        return in_grow(in);
    in_drop(in, keep);
    return true;
}

/* The stream goes back by the bytes owed before anything more is read. */
void in_settle(GedInput *in)
{
    if (in->owed > 0 && fseeko(in->fp, -static_cast<off_t>(in->owed), SEEK_CUR) != 0)
        ged_error(ERR_MOVE_BACK, nullptr);
    in->taken -= in->owed;
    in->owed = 0;
}

/* A kept input's fill: as many bytes as there is room for, at least
 * one, at most the fill size, and no further than the stream's next
 * position that is a multiple of KEPT_BLOCK; false when none came (the
 * end of input or a failure, then delivered when the reader gets there).
 * The caller has made room and settled what was owed.
 *
 * Why the stops: the C library hands a read of at least its stream
 * buffer's size straight into the caller's memory when its buffer is
 * empty, and copies everything else through that buffer.  A stream
 * whose buffer is KEPT_BLOCK or a power of two below it, read from a
 * multiple of that size on (a file from its start, or after a seek, as
 * the C library reads it), has emptied its buffer at each such position;
 * there a fill of the whole block (in_make_block_room makes the room)
 * is read straight into this buffer.  For any other stream the same
 * bytes come, through its buffer. */
bool in_fill(GedInput *in)
{
    const int32_t avail = in->cap - in->end;
    int32_t want = avail < in->fill ? avail : in->fill;
    const int64_t at = in->origin + in->taken; /* the stream's position */
    if (at >= 0) {
        const int32_t toBlockEnd = KEPT_BLOCK - static_cast<int32_t>(at % KEPT_BLOCK);
        if (toBlockEnd < want)
            want = toBlockEnd;
    }
    const size_t room = static_cast<size_t>(want);
    if (in->fill < KEPT_BLOCK)
        in->fill *= 2;
#if defined(__GLIBC__)
    const size_t got = fread_unlocked(in->buf + in->end, 1, room, in->fp);
#else
    const size_t got = std::fread(in->buf + in->end, 1, room, in->fp);
#endif
    in->end += static_cast<int32_t>(got);
    in->taken += static_cast<int64_t>(got);
    if (got < room)
        in->endAt = in->end;
    return got > 0;
}

/* Before a kept input's fill at a multiple of KEPT_BLOCK with less than
 * a block of room: the bytes in_make_room would keep (from the mark, or
 * the last INPUT_KEEP before pos) move to the buffer's start, where that
 * leaves room for the whole block (see in_fill).  Nothing else changes:
 * positions in the buffer move as in_make_room moves them, and nothing
 * is dropped that in_make_room would keep. */
void in_make_block_room(GedInput *in)
{
    if (in->fill < KEPT_BLOCK || in->cap - in->end >= KEPT_BLOCK)
        return;
    const int64_t at = in->origin + in->taken;
    if (at < 0 || at % KEPT_BLOCK != 0)
        return;
    int32_t keep = in->pos - (in->pos < INPUT_KEEP ? in->pos : INPUT_KEEP);
    if (in->mark >= 0 && in->mark < keep)
        keep = in->mark;
    if (keep == 0 || in->cap - (in->end - keep) < KEPT_BLOCK)
        return;
    in_drop(in, keep);
}

/* Takes one more byte in, behind end, without using it (a kept input
 * takes a block); false at the end of input (then delivered when the
 * reader gets there) or without room. */
[[gnu::always_inline]] inline bool in_take_in(GedInput *in)
{
    if (in->endAt == in->end || (in->end == in->cap && !in_make_room(in)))
        return false;
    if (in->owed > 0)
        in_settle(in);
    if (in->kept) {
        in_make_block_room(in);
        return in_fill(in);
    }
    /* Unlocked: a stream belongs to one thread at a time. */
    const int c = getc_unlocked(in->fp);
    if (c == EOF) {
        in->endAt = in->end;
        return false;
    }
    in->buf[in->end++] = static_cast<unsigned char>(c);
    ++in->taken;
    return true;
}

inline bool stream_flagged(FILE *fp)
{
#if defined(__GLIBC__)
    return feof_unlocked(fp) != 0 || ferror_unlocked(fp) != 0;
#else
    return std::feof(fp) != 0 || std::ferror(fp) != 0;
#endif
}

/* The first CR or LF in [p, end), or end; *nul is set when a zero byte
 * comes before it.  Values are passed over eight bytes at a time:
 * (w - 14 in every byte) & ~w & the high bits is non-zero exactly when
 * some byte of w lies below 14 (zero, CR and LF are 0, 13 and 10), and
 * its lowest set bit then marks the first such byte in memory order on a
 * little-endian machine. */
inline const unsigned char *find_line_end(const unsigned char *p,
                                          const unsigned char *end, bool *nul)
{
#if defined(__SSE2__)
    /* Sixteen bytes at a time: the first zero, CR or LF among them. */
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, zero));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
            p += __builtin_ctz(static_cast<unsigned>(mask));
            /* A CR or LF first is where the scans below would stop too. */
            if (*p != 0)
                return p;
            break;
        }
        p += 16;
    }
#endif
    constexpr uint64_t ONES = 0x0101010101010101u;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080u;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const uint64_t low = (w - ONES * 14) & ~w & HIGH_BITS;
        if (low != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            p += __builtin_ctzll(low) / 8;
#endif
            break;
        }
        p += 8;
    }
    for (; p < end && !char_is_line_end(*p); ++p)
        if (*p == 0)
            *nul = true;
    return p;
}

/* Takes in the rest of a line behind end: at least up to its first CR or
 * LF.  A stream that can tell its position gives it up to its first LF
 * in one piece (fgets), which may bring lines ended by CR alone along
 * (a seek gives back what is not used of them); any other byte by byte;
 * a kept input takes a block, which may or may not hold the line's end.
 * *lineEnd: where the first CR or LF of what came lies in buf, or -1;
 * *nul is set when a zero byte comes before it.  False when nothing
 * came: the end of input (then delivered when the reader gets there) or
 * no room. */
bool in_take_in_line(GedInput *in, int32_t *lineEnd, bool *nul)
{
    *lineEnd = -1;
    if (in->endAt == in->end)
        return false;
    if (in->cap - in->end < 2 && (!in_make_room(in) || in->cap - in->end < 2))
        return false;
    if (in->owed > 0)
        in_settle(in);
    if (in->kept)
        in_make_block_room(in); /* before dest is taken */
    const int32_t from = in->end;
    unsigned char *const dest = in->buf + from;
    const int32_t room = in->cap - from;
    int64_t count = 0;
    if (in->kept) {
        in_fill(in);
        count = in->end - from;
    } else if (in->origin < 0) {
        while (in_take_in(in) && !char_is_line_end(in->buf[in->end - 1])) {
        }
        count = in->end - from;
    } else {
#if defined(__GLIBC__)
        const char *got = fgets_unlocked(reinterpret_cast<char *>(dest), room, in->fp);
#else
        const char *got = std::fgets(reinterpret_cast<char *>(dest), room, in->fp);
#endif
        if (got != nullptr && !stream_flagged(in->fp)) {
            /* Stopped at its first LF, or with no room left: the line's
             * end is found, and what came counted, in one pass. */
            const unsigned char *const last = dest + room - 1;
            const unsigned char *const first = find_line_end(dest, last, nul);
            if (first == last) {
                count = room - 1;
            } else {
                *lineEnd = from + static_cast<int32_t>(first - dest);
                const unsigned char *lf = first;
                if (*lf != '\n')
                    lf = (first + 1 < last && first[1] == '\n')
                             ? first + 1
                             : static_cast<const unsigned char *>(std::memchr(
                                   first + 1, '\n', static_cast<size_t>(last - first - 1)));
                count = lf != nullptr ? lf - dest + 1 : room - 1;
            }
            in->end += static_cast<int32_t>(count);
            in->taken += count;
            return true;
        }
        /* The end of input, or a failure: the stream's position tells
         * how much came (none when it cannot tell). */
        const int64_t at = ftello(in->fp);
        count = at < 0 ? 0 : at - (in->origin + in->taken);
        if (count < 0 || count > room - 1)
            count = 0;
        in->end += static_cast<int32_t>(count);
        in->taken += count;
        if (count < room - 1)
            in->endAt = in->end;
    }
    const unsigned char *const first = find_line_end(dest, dest + count, nul);
    if (first != dest + count)
        *lineEnd = from + static_cast<int32_t>(first - dest);
    return count > 0;
}

int in_next_slow(GedInput *in)
{
    if (in->endAt == in->end) {
        in->endAt = -1;
        in->failed = in->failed || std::ferror(in->fp) != 0;
        return EOF;
    }
    if (!in_take_in(in)) {
        if (in->endAt == in->end)
            return in_next_slow(in);
        /* No room even after dropping: cannot happen, pos == end. */
        return EOF;
    }
    return in->buf[in->pos++];
}

/* The next byte, or EOF, as getc would return it. */
[[gnu::always_inline]] inline int in_next(GedInput *in)
{
    if (in->pos < in->end)
        return in->buf[in->pos++];
    return in_next_slow(in);
}

/* Moves the read position back n bytes. */
void in_back(GedInput *in, int64_t n, BackMode mode)
{
    if (mode > in->back)
        in->back = mode;
    if (n <= in->pos) {
        in->pos -= static_cast<int32_t>(n);
        return;
    }
    in->owed += n + (in->end - in->pos);
    in->pos = in->end = 0;
    in->mark = in->endAt = -1;
}

/* The position of the byte at pos in the stream (ftell's value there);
 * a kept input counts it itself. */
int64_t in_tell(const GedInput *in)
{
    if (in->kept)
        return in->origin + in->taken - in->owed - (in->end - in->pos);
    const int64_t at = ftello(in->fp);
    return at < 0 ? at : at - (in->end - in->pos) - in->owed;
}

/* Ends a call: the bytes taken in and not used go back to the stream. */
void in_release(GedInput *in)
{
    const int64_t give = in->owed + (in->end - in->pos);
    if (give > 0) {
        int64_t left = give;
        if (in->owed == 0 && give <= UNGET_MAX && in->back != BACK_SEEK)
            while (left > 0 && std::ungetc(in->buf[in->pos + left - 1], in->fp) != EOF)
                --left;
        const bool failed =
            left > 0 && fseeko(in->fp, -static_cast<off_t>(left), SEEK_CUR) != 0;
        if (in->back != BACK_QUIET && (failed || std::ferror(in->fp)))
            ged_error(ERR_MOVE_BACK, nullptr);
    }
    in->pos = in->end = 0;
    in->owed = 0;
    in->mark = in->endAt = -1;
    in->back = BACK_QUIET;
}

/* ---- The line rules ----------------------------------------------------
 *
 * A line's text, character by character: blanks (spaces and tabs), an
 * optional cross-reference from "@" to "@" with the blanks after it, the
 * tag up to the first blank, the value.  A reference holds at most
 * xrefLimit characters and a tag GED_TAG_MAX, each within 32 to 127; a
 * line that ends inside a reference reports 205. */

/* Set before reading threads start (ged_set_xref_limit), then only read. */
int32_t xrefLimit = GED_XREF_MAX;

enum LinePhase : uint8_t { AT_BLANKS, AT_XREF, AT_XREF_BLANKS, AT_TAG, AT_VALUE };

struct LineRules {
    LinePhase phase;
    bool inXref;   /* a reference was opened and not closed */
    int32_t chars; /* characters of the reference or the tag */
};

/* What becomes of a character of the line. */
enum RuleAct : uint8_t {
    RULE_TAKE, /* part of the line; the line goes on                 */
    RULE_LAST, /* part of the line, its CR or LF: the line ends      */
    RULE_STOP  /* the CR or LF that ends the line inside a reference: */
};             /* not part of its text                               */

struct RuleStep {
    RuleAct act;
    bool xrefOpen;   /* c is the "@" that opens a reference          */
    int16_t readErr; /* the report when the read after c fails      */
    int16_t charErr; /* reports c raises (ERR_NONE: none)            */
    int16_t longErr;
};

/* One more character of a reference or a tag (at most `most`, each within
 * 32 to 127): its reports go into s. */
inline void count_char(LineRules *r, int c, int32_t most, int16_t charErr, int16_t longErr,
                       RuleStep *s)
{
    ++r->chars;
    if (char_outside_text(c))
        s->charErr = charErr;
    if (r->chars > most)
        s->longErr = longErr;
}

/* Steps the rules over c, the next character of the line. */
[[gnu::always_inline]] inline RuleStep line_rule(LineRules *r, int c)
{
    RuleStep s{RULE_TAKE, false, ERR_LINE_REST, ERR_NONE, ERR_NONE};
    for (;;) {
        switch (r->phase) {
        case AT_BLANKS:
            if (char_is_space_or_tab(c)) {
                s.readErr = ERR_LINE_BLANKS;
                return s;
            }
            if (c == '@') {
                r->phase = AT_XREF;
                r->inXref = true;
                r->chars = 0;
                s.xrefOpen = true;
                s.readErr = ERR_XREF_OPEN;
                return s;
            }
            r->phase = AT_TAG;
            r->chars = 0;
            continue;
        case AT_XREF:
            if (c == '@') {
                r->phase = AT_XREF_BLANKS;
                r->inXref = false;
                s.readErr = ERR_XREF_BLANKS;
                return s;
            }
            if (char_is_line_end(c)) {
                s.act = RULE_STOP;
                return s;
            }
            count_char(r, c, xrefLimit, ERR_XREF_CHAR, ERR_XREF_LONG, &s);
            return s;
        case AT_XREF_BLANKS:
            if (char_is_space_or_tab(c)) {
                s.readErr = ERR_XREF_BLANKS;
                return s;
            }
            r->phase = AT_TAG;
            r->chars = 0;
            continue;
        case AT_TAG:
            if (char_is_blank(c)) {
                if (char_is_line_end(c))
                    s.act = RULE_LAST;
                else
                    r->phase = AT_VALUE;
                return s;
            }
            count_char(r, c, GED_TAG_MAX, ERR_TAG_CHAR, ERR_TAG_LONG, &s);
            return s;
        case AT_VALUE:
            if (char_is_line_end(c))
                s.act = RULE_LAST;
            return s;
        }
    }
}

inline void report_rule(const RuleStep &s)
{
    if (s.charErr != ERR_NONE)
        ged_error(s.charErr, nullptr);
    if (s.longErr != ERR_NONE)
        ged_error(s.longErr, nullptr);
}

/* ---- The character reader ---------------------------------------------- */

/* Reports a character met where a level is expected.  The copying reader
 * also names the stream position on standard output. */
void report_filler(bool copying, int64_t position)
{
    if (copying) {
        std::printf("ERROR 206 occured at position %ld\n", static_cast<long>(position));
        ged_error(ERR_BETWEEN_LINES, nullptr);
    } else {
        ged_error(ERR_BEFORE_LEVEL, nullptr);
    }
}

/* Reads on from c (already consumed) to the first character of a level:
 * a digit, a "+" (unless copying, where "+" is no level) or the end of
 * input, which is returned.  Blanks and Ctrl-Z pass silently; every other
 * character is reported (2060, or 206 with its position when copying).
 * A UTF-8 byte-order mark that forms the stream's first three bytes is
 * skipped without a report.  *count gains every byte consumed after c. */
int skip_to_level(GedInput *in, bool copying, int c, int64_t *count)
{
    auto next = [&] {
        const int n = in_next(in);
        if (n != EOF)
            ++*count;
        return n;
    };
    for (;;) {
        if (c == EOF || char_is_digit(c) || (c == '+' && !copying))
            return c;
        if (!char_is_filler(c)) {
            if (c == BOM_1 && in_tell(in) == 1) {
                const int c2 = next();
                if (c2 == BOM_2) {
                    const int c3 = next();
                    if (c3 == BOM_3) {
                        c = next();
                        continue;
                    }
                    report_filler(copying, 1);
                    report_filler(copying, 2);
                    c = c3;
                    continue;
                }
                report_filler(copying, 1);
                c = c2;
                continue;
            }
            report_filler(copying, copying ? in_tell(in) : 0);
        }
        c = next();
    }
}

/* What one level read consumed, for callers that give a line back. */
struct LevelRead {
    int64_t consumed = 0; /* every byte, filler included               */
    int64_t span = 0;     /* bytes from the level's first character on */
    bool found = false;   /* a level was read (not the end of input)   */
};

/* The level reader.  mayEnd is false where nothing stored precedes the
 * position (a record's first line), so that a level can never send the
 * position back in front of the buffer. */
int16_t read_level(GedInput *in, unsigned char **gedBuf, int32_t *limit, int16_t startLevel,
                   int16_t *status, bool mayEnd, LevelRead *info)
{
    unsigned char *pos = *gedBuf;
    int32_t space = *limit;
    const int32_t saved = space;
    const bool sticky = in_error(in); /* set before: every step reports */
    int64_t count = 0;

    int c = in_next(in);
    if (c != EOF)
        ++count;
    if (!char_is_level_start(c))
        c = skip_to_level(in, false, c, &count);
    if (in_error(in))
        ged_error(ERR_LEVEL_START, nullptr);

    int64_t span = c != EOF ? 1 : 0;
    bool levelRead = false;
    int16_t value = 0;
    int32_t stored = 0; /* digits stored by this call */
    while (char_is_level_start(c)) {
        levelRead = true;
        if (c == '+') {
            value = PLUS_LEVEL;
        } else {
            if (space < 1) /* no room at all: nothing may be stored */
                break;
            *pos++ = static_cast<unsigned char>(c);
            --space;
            ++stored;
            value = add_digit(value, c);
            if (space < 1)
                break;
        }
        c = in_next(in);
        if (c != EOF) {
            ++count;
            ++span;
        }
        if ((c == EOF || sticky) && in_error(in))
            ged_error(ERR_LEVEL_DIGITS, nullptr);
    }
    info->consumed += count;
    info->span = span;
    info->found = levelRead;
    if (space < 1 && char_is_level_start(c)) {
        *gedBuf = pos;
        *limit = space;
        return LEVEL_EXHAUSTED;
    }

    bool inputEnded = (c == EOF);
    if (mayEnd && stored > 0 && value <= startLevel) {
        /* This line begins the next record: undo it in the buffer and in
         * the input.  The position lands on the previous line's end. */
        for (int32_t i = 0; i < stored; ++i)
            *--pos = 0;
        --pos;
        space += stored + 1;
        in_back(in, span, BACK_REPORTED);
        inputEnded = false; /* the line given back is still to come */
    }

    int16_t st;
    if (inputEnded) {
        if (space >= 1)
            *pos++ = 0;
        --space;
        st = ST_LAST;
    } else {
        st = ST_MORE;
    }
    if (space < 1)
        st = ST_EXHAUSTED;
    if (!levelRead && (space == saved || space == saved - 1))
        st = ST_NOTHING;

    *status = st;
    *gedBuf = pos;
    *limit = space;
    return value;
}

/* The line reader: the text after a level's delimiter, up to and
 * including the CR or LF that ends it, then the filler up to the next
 * level.  Returns the character that stopped the filler (a digit, "+",
 * or EOF), consumed: the caller gives it back.  *consumed gains every
 * byte taken, that character included.
 *
 * Every character of the text passes the line rules.  Before each is
 * stored the space is reduced by one; when it falls below one, storing
 * ends ("full") and the rest of the line is read with the same checks but
 * not stored, so that what follows is met where it belongs, in front of
 * the next level. */
int read_line(GedInput *in, unsigned char **gedBuf, int32_t *limit, int16_t *status,
              int64_t *consumed)
{
    unsigned char *pos = *gedBuf;
    int32_t space = *limit;
    const int32_t saved = space;
    const bool sticky = in_error(in); /* set before: every step reports */
    int64_t count = 0;
    bool full = false; /* the space ran out: nothing more is stored */
    LineRules rules{AT_BLANKS, false, 0};
    int16_t readErr = ERR_LINE_FIRST;
    int c;
    for (;;) {
        /* A read that returns a character never sets the error indicator,
         * so it needs looking at only at the end of input, or when it was
         * already set. */
        c = in_next(in);
        if (c != EOF)
            ++count;
        if ((c == EOF || sticky) && in_error(in))
            ged_error(readErr, nullptr);
        if (c == EOF)
            break;
        const RuleStep step = line_rule(&rules, c);
        report_rule(step);
        if (!full) {
            if (--space < 1) {
                full = true;
                if (step.xrefOpen) /* no room for the "@": counted down once more */
                    --space;
            } else if (step.act != RULE_STOP) {
                *pos++ = static_cast<unsigned char>(c);
            }
        }
        if (step.act != RULE_TAKE)
            break;
        readErr = step.readErr;
    }
    if (rules.inXref)
        ged_error(ERR_XREF_OPEN_END, nullptr);

    /* Filler up to the next level. */
    if (c != EOF) {
        for (;;) {
            c = in_next(in);
            if (c == EOF)
                break;
            ++count;
            if (char_is_level_start(c))
                break;
            if (!char_is_filler(c))
                ged_error(ERR_BETWEEN_LINES, nullptr);
        }
    }

    int16_t st = (c == EOF) ? ST_LAST : ST_MORE;
    if (space < 1)
        st = ST_EXHAUSTED;
    if (space == saved || space == saved - 1)
        st = ST_NOTHING;
    /* With at least one byte of space on entry the position is still
     * inside the buffer, whatever was stored. */
    if (saved >= 1)
        *pos = 0;

    *status = st;
    *gedBuf = pos;
    *limit = space;
    *consumed += count;
    return c;
}

/* Whether the tag of the text at line (found as ged_get_tag finds a
 * node's tag) matches endTag as a word. */
bool tag_matches(unsigned char *line, const unsigned char *endTag)
{
    NODE probe{};
    probe.line = line;
    unsigned char *tag = ged_get_tag(&probe);
    return tag != nullptr && ged_match(tag, endTag) == 0;
}

/* ---- Lines taken whole ------------------------------------------------
 *
 * Nearly every line raises no report.  Such a line is taken into the
 * input buffer (its level, its text up to its CR or LF, the filler up to
 * the next level's first character: exactly what the character reader
 * would read of it), checked there by the line rules, and copied into
 * the record buffer in two moves.  A line that would raise a report, run
 * out of space, or whose level has more than CLEAN_LEVEL_DIGITS digits,
 * and every line once the stream has failed, is left to the character
 * reader, which reads what was taken in first: both ways store the same
 * bytes, report the same statuses and leave the stream in the same
 * state, so they mix freely, line by line. */

/* A level the fast path takes: its digits and the delimiter fit the
 * bytes given back with ungetc. */
constexpr int32_t CLEAN_LEVEL_DIGITS = UNGET_MAX - 1;

/* peek_level's general case: any number of digits, taken in as needed. */
bool peek_level_slow(GedInput *in, int32_t *digitCount, int16_t *level)
{
    int16_t value = 0;
    for (int32_t i = 0;; ++i) {
        if (in->pos + i == in->end && !in_take_in(in))
            return false;
        const unsigned char c = in->buf[in->pos + i];
        if (!char_is_digit(c)) {
            if (i == 0 || c == '+')
                return false;
            *digitCount = i;
            *level = value;
            return true;
        }
        if (i == CLEAN_LEVEL_DIGITS)
            return false;
        value = add_digit(value, c);
    }
}

/* A level found at the read position: digitCount digits (1 to
 * CLEAN_LEVEL_DIGITS) and the delimiter after them, taken in.  Taken in
 * only with more space than that, where the level reader reads as much. */
[[gnu::always_inline]] inline bool peek_level(GedInput *in, int32_t space, int32_t *digitCount,
                                              int16_t *level)
{
    if (in_error(in) || space <= UNGET_MAX)
        return false;
    /* Most levels are one digit, the byte after it held already. */
    if (in->end - in->pos >= 2 && char_is_digit(in->buf[in->pos]) &&
        !char_is_digit(in->buf[in->pos + 1]) && in->buf[in->pos + 1] != '+') {
        *digitCount = 1;
        *level = static_cast<int16_t>(in->buf[in->pos] - '0');
        return true;
    }
    return peek_level_slow(in, digitCount, level);
}

/* A line taken whole, as offsets from the read position. */
struct CleanLine {
    int32_t digitCount;
    int16_t level;
    int32_t text;    /* the character after the delimiter            */
    int32_t textLen; /* up to and including its CR or LF             */
    int32_t blanks;  /* spaces and tabs in front of the text         */
    bool unlisted;   /* not for the stored lines: a zero byte in the
                        text, or a text that begins with a digit (which
                        the tree builder reads as part of the level) */
    int32_t length;  /* bytes up to the next level's first           */
};

/* Fills line for a clean line whose text starts at text and whose CR or
 * LF is at lineEnd (offsets from the read position), the next level's
 * first character at length. */
inline void set_clean_line(CleanLine *line, int32_t digitCount, int16_t level, int32_t text,
                           int32_t lineEnd, int32_t blanks, bool unlisted, int32_t length)
{
    line->digitCount = digitCount;
    line->level = level;
    line->text = text;
    line->textLen = lineEnd + 1 - text;
    line->blanks = blanks;
    line->unlisted = unlisted;
    line->length = length;
}

/* Where the reference whose text begins at p[k] is closed by its "@",
 * or -1 when a character outside 32 to 127 (a CR, a LF or a zero byte
 * among them) comes first: the scan of clean_text.  Sixteen bytes are
 * looked at in one go where they lie before held (the bytes held in the
 * input); past the first "@" or bad character, what the look saw is not
 * used. */
[[gnu::always_inline]] inline int32_t reference_end(const unsigned char *p, int32_t k,
                                                    const unsigned char *held)
{
#if defined(__SSE2__)
    if (held - (p + k) >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        const uint32_t at = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('@'))));
        /* Signed: 0 to 31 and 128 to 255 compare below the space. */
        const uint32_t bad = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(' '))));
        const uint32_t first = at | bad;
        if (first != 0) {
            const int32_t i = __builtin_ctz(first);
            return ((at >> i) & 1) != 0 ? k + i : -1;
        }
        k += 16;
    }
#else
    (void)held;
#endif
    for (; p[k] != '@'; ++k)
        if (char_outside_text(p[k]) || char_is_line_end(p[k]))
            return -1;
    return k;
}

/* Whether the line text at p[k] on, whose CR or LF is held (held: the
 * end of the bytes held), passes the line rules without a report:
 * line_rule's phases as runs of characters.  Blanks (spaces and tabs), an
 * optional reference from "@" to "@" (at most xrefLimit characters within
 * 32 to 127, no CR or LF) with the spaces and tabs after it, then the
 * tag: at most GED_TAG_MAX characters within 32 to 127, ended by a
 * blank.  A zero byte is outside 32 to 127, as line_rule sees it.  Every
 * run stops at the line's CR or LF at the latest, so nothing past it is
 * decided on.  *blanks: the spaces and tabs in front of the text. */
[[gnu::always_inline]] inline bool clean_text(const unsigned char *p, int32_t k, int32_t *blanks,
                                              const unsigned char *held)
{
    const int32_t first = k;
    while (char_is_space_or_tab(p[k]))
        ++k;
    *blanks = k - first;
    if (p[k] == '@') {
        const int32_t open = ++k;
        k = reference_end(p, k, held);
        if (k < 0 || k - open > xrefLimit)
            return false;
        ++k;
        while (char_is_space_or_tab(p[k]))
            ++k;
    }
    const int32_t tag = k;
    while (gedchars::kChars.tagChar[p[k]])
        ++k;
    return k - tag <= GED_TAG_MAX && char_is_blank(p[k]);
}

/* clean_text(p, 2, blanks) for a line whose text begins at p + 2 and
 * whose CR or LF lies in the window of 32 bytes there; notTag has bit i
 * set where p[2 + i] is not within 33 to 127, the characters a tag run
 * passes over.  The blank and reference runs stop at the CR or LF at the
 * latest, so the tag starts inside the window, and its run ends inside
 * it too: at the CR or LF, if not before. */
[[gnu::always_inline]] inline bool clean_text_window(const unsigned char *p, uint32_t notTag,
                                                     int32_t *blanks)
{
    int32_t k = 2;
    while (char_is_space_or_tab(p[k]))
        ++k;
    *blanks = k - 2;
    if (p[k] == '@') {
        const int32_t open = ++k;
        for (; p[k] != '@'; ++k)
            if (char_outside_text(p[k]))
                return false;
        if (k - open > xrefLimit)
            return false;
        ++k;
        while (char_is_space_or_tab(p[k]))
            ++k;
    }
    const int32_t tagLength = __builtin_ctz(notTag >> (k - 2));
    return tagLength <= GED_TAG_MAX && char_is_blank(p[k + tagLength]);
}

/* Whether the line whose level peek_level found is clean (peek_line),
 * taking in what the line and its filler need first.  Fills line when it
 * is.  Takes nothing from the input (what it takes in stays to be read). */
[[gnu::noinline]] bool peek_line_slow(GedInput *in, int32_t digitCount, int16_t level,
                                      CleanLine *line)
{
    const int32_t text = digitCount + 1;
    bool nul = false;
    int32_t i;
    const unsigned char *const held = in->buf + in->pos;
    const unsigned char *const found = find_line_end(held + text, in->buf + in->end, &nul);
    if (found != in->buf + in->end) {
        i = static_cast<int32_t>(found - held);
    } else {
        int32_t at = -1;
        while (at < 0) /* to the first CR or LF */
            if (!in_take_in_line(in, &at, &nul))
                return false;
        i = at - in->pos;
    }
    const int32_t lineEnd = i;
    for (++i;; ++i) { /* the filler after it, up to the next level */
        if (in->pos + i == in->end && !in_take_in(in))
            return false;
        if (!char_is_filler(in->buf[in->pos + i]))
            break;
    }
    const unsigned char *const p = in->buf + in->pos;
    if (!char_is_level_start(p[i]))
        return false; /* 206 */

    int32_t blanks = 0;
    if (!clean_text(p, text, &blanks, in->buf + in->end))
        return false;

    set_clean_line(line, digitCount, level, text, lineEnd, blanks, nul || char_is_digit(p[text]), i);
    return true;
}

/* peek_line where the input holds the line, its filler and the next
 * level's first character already, as it does for all but the last line
 * of every block taken in: the same tests on the same bytes, with
 * nothing to take in.  Anything else is left to peek_line_slow. */
[[gnu::always_inline]] inline bool peek_line(GedInput *in, int32_t digitCount, int16_t level,
                                             CleanLine *line)
{
    const int32_t text = digitCount + 1;
    const unsigned char *const p = in->buf + in->pos;
    const int32_t held = in->end - in->pos;
    bool nul = false;
    const int32_t lineEnd = static_cast<int32_t>(find_line_end(p + text, p + held, &nul) - p);
    int32_t i = lineEnd + 1;
    while (i < held && char_is_filler(p[i]))
        ++i;
    if (i >= held)
        return peek_line_slow(in, digitCount, level, line);
    int32_t blanks = 0;
    if (!char_is_level_start(p[i]) || !clean_text(p, text, &blanks, p + held))
        return false;
    set_clean_line(line, digitCount, level, text, lineEnd, blanks, nul || char_is_digit(p[text]), i);
    return true;
}

/* memcpy(to, from, n) for the short texts of most lines without a call:
 * two fixed-size moves that overlap cover every length from one size up
 * to twice it, and write nothing outside the n bytes. */
[[gnu::always_inline]] inline void copy_short(unsigned char *to, const unsigned char *from,
                                              size_t n)
{
    if (n >= 16 && n <= 32) {
        unsigned char head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else if (n >= 8 && n < 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

/* Stores a clean line as the level and line readers store it: digits at
 * pos, then the text at text (the position after the digits, or the
 * line's start for a line that is dropped), and the zero byte after it.
 * The caller has made sure that both fit with a byte to spare.  Returns
 * the position of the zero byte; *status becomes the line reader's. */
[[gnu::always_inline]] inline unsigned char *
store_clean_line(const GedInput *in, const CleanLine &line, unsigned char *pos,
                 unsigned char *text, int16_t *status)
{
    const unsigned char *from = in->buf + in->pos;
    for (int32_t d = 0; d < line.digitCount; ++d) /* one or two, mostly */
        pos[d] = from[d];
    copy_short(text, from + line.text, static_cast<size_t>(line.textLen));
    text[line.textLen] = 0;
    *status = line.textLen <= 1 ? ST_NOTHING : ST_MORE;
    return text + line.textLen;
}

/* The lines of the record read last, for the tree builder of
 * ged_read_tree and ged_read_partial_tree: where each stored line's text
 * begins (past the spaces and tabs the builder skips), where its CR or LF
 * is, and its level, so that the tree is built without scanning the text
 * again.  Usable only while every line stored for the record was a clean
 * line that the builder reads as the reader stored it (see unlisted);
 * otherwise the builder scans the buffer itself.  Scratch of the current
 * read, not state carried from one read to the next. */
struct StoredLines {
    const unsigned char *buffer; /* the record buffer they lie in */
    bool usable;
    int32_t count;
    GedLineSpan line[GED_STORED_LINES_MAX];
};
/* One per thread: a background reader (gedahead) reads records while the
 * caller builds trees. */
thread_local StoredLines storedLines;

/* Notes a clean line whose text was stored at text. */
[[gnu::always_inline]] inline void note_clean_line(const CleanLine &line,
                                                   const unsigned char *text)
{
    if (line.unlisted || storedLines.count == GED_STORED_LINES_MAX) {
        storedLines.usable = false;
        return;
    }
    GedLineSpan &l = storedLines.line[storedLines.count++];
    l.text = static_cast<uint32_t>(text + line.blanks - storedLines.buffer);
    l.end = static_cast<uint32_t>(text + line.textLen - 1 - storedLines.buffer);
    l.level = line.level;
}

/* Where read_record's loop stands between two lines. */
struct LoopAt {
    unsigned char *pos; /* the next line's start in the record buffer  */
    int32_t space;      /* the space left from there                     */
    int16_t lastLevel;  /* the level of the last line kept               */
    int16_t status;     /* the reader's status after the last line       */
};

/* Takes the lines that follow as read_record's loop takes a clean line
 * (peek_level, peek_line, store_clean_line, note_clean_line), with the
 * same bytes stored, lines listed and status, for as long as each line
 * is held whole in the input with its filler and the next level's first
 * character, has a level of one digit above stopLevel that jumps no
 * level, fits the space and is not at skipLevel (the end line's level of
 * a partial read, else -1).  The first line that is not such is left,
 * untaken, to the loop, which decides it the general way.  The input,
 * the record buffer and the stored lines are held in locals for the run:
 * the stores into the record buffer would otherwise make every line load
 * them again. */
template <bool SKIP>
void take_clean_run(GedInput *in, LoopAt *at, int16_t stopLevel, int16_t skipLevel)
{
    if (in_error(in))
        return;
    const unsigned char *const base = in->buf;
    const unsigned char *const held = base + in->end;
    const unsigned char *src = base + in->pos;
    unsigned char *pos = at->pos;
    int32_t space = at->space;
    int32_t last = at->lastLevel;
    int32_t lastLength = -1; /* the text length of the last line taken */
    const unsigned char *const record = storedLines.buffer;
    /* The next entry of the stored lines, or their end once they are full
     * or not usable. */
    GedLineSpan *const listEnd = storedLines.line + GED_STORED_LINES_MAX;
    GedLineSpan *listed = storedLines.usable ? storedLines.line + storedLines.count : listEnd;
    bool usable = storedLines.usable;
    while (space > UNGET_MAX && held - src >= 2) {
        const int32_t level = src[0] - '0';
        if (level < 0 || level > 9 || char_is_digit(src[1]) || src[1] == '+')
            break;
        if (level <= stopLevel || level > last + 1 || (SKIP && level == skipLevel))
            break;
        bool nul = false;
        const unsigned char *end = nullptr;
        uint32_t notTag = 0;
#if defined(__SSE2__)
        /* Most lines end within 32 bytes of their text's start: there one
         * look at those bytes finds the first zero, CR or LF (a zero
         * first is left to find_line_end, which notes it), and marks the
         * characters a tag may hold for clean_text_window. */
        if (held - src >= 34) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 18));
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i zero = _mm_setzero_si128();
            const __m128i blank = _mm_set1_epi8(' ');
            auto stops = [&](__m128i v) {
                return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                    _mm_cmpeq_epi8(v, zero))));
            };
            /* Signed: 33 to 127 compare above the space, 128 to 255 below. */
            auto tagChars = [&](__m128i v) {
                return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, blank)));
            };
            const uint32_t hits = stops(a) | stops(b) << 16;
            if (hits != 0 && src[2 + __builtin_ctz(hits)] != 0) {
                end = src + 2 + __builtin_ctz(hits);
                notTag = ~(tagChars(a) | tagChars(b) << 16);
            }
        }
#endif
        const bool window = end != nullptr;
        if (!window)
            end = find_line_end(src + 2, held, &nul);
        if (end == held)
            break;
        const unsigned char *next = end + 1;
        while (next < held && char_is_filler(*next))
            ++next;
        int32_t blanks = 0;
        if (next >= held || !char_is_level_start(*next) ||
            !(window ? clean_text_window(src, notTag, &blanks) : clean_text(src, 2, &blanks, held)))
            break;
        const int32_t textLen = static_cast<int32_t>(end + 1 - (src + 2));
        if (1 + textLen >= space)
            break;
        pos[0] = src[0];
        unsigned char *const text = pos + 1;
        copy_short(text, src + 2, static_cast<size_t>(textLen));
        text[textLen] = 0;
        lastLength = textLen;
        if (nul || char_is_digit(src[2]) || listed == listEnd) {
            usable = false;
            listed = listEnd;
        } else {
            listed->text = static_cast<uint32_t>(text + blanks - record);
            listed->end = static_cast<uint32_t>(text + textLen - 1 - record);
            listed->level = static_cast<int16_t>(level);
            ++listed;
        }
        space -= 1 + textLen;
        pos = text + textLen;
        last = level;
        src = next;
    }
    in->pos = static_cast<int32_t>(src - base);
    in->mark = in->pos;
    if (usable)
        storedLines.count = static_cast<int32_t>(listed - storedLines.line);
    storedLines.usable = usable;
    at->pos = pos;
    at->space = space;
    at->lastLevel = static_cast<int16_t>(last);
    if (lastLength >= 0)
        at->status = lastLength <= 1 ? ST_NOTHING : ST_MORE;
}

/* skip_this_level on a kept input: the same pieces (as fgets reads them
 * into a GED_SKIP_LINE buffer: up to and including a LF, at most
 * GED_SKIP_LINE - 1 bytes), each searched as a text for endString, and
 * the input left at the start of the piece that holds it, or at the end
 * of input.  A piece is short, so the move back stays within what the
 * input holds from the mark. */
void skip_block(GedInput *in, const char *endString)
{
    unsigned char piece[GED_SKIP_LINE];
    for (;;) {
        in->mark = in->pos;
        int32_t n = 0;
        int c = 0;
        while (n < GED_SKIP_LINE - 1) {
            c = in_next(in);
            if (c == EOF)
                break;
            piece[n++] = static_cast<unsigned char>(c);
            if (c == '\n')
                break;
        }
        /* fgets gives none at the end of input and after a failure. */
        if (n == 0 || (c == EOF && in->failed))
            return;
        piece[n] = 0;
        if (std::strstr(reinterpret_cast<const char *>(piece), endString) != nullptr) {
            in_back(in, n, BACK_SEEK);
            return;
        }
    }
}

/* The full and the partial record reader. */
unsigned char *read_record(GedInput *in, unsigned char *gedBuf, int32_t limit, int16_t *status,
                           bool partial, int16_t endLevel, const unsigned char *endTag)
{
    storedLines.buffer = gedBuf;
    storedLines.usable = true;
    storedLines.count = 0;

    *status = ST_STARTED;
    unsigned char *pos = gedBuf;
    int32_t space = limit;
    LevelRead level;
    int64_t lineBytes = 0;
    CleanLine clean;
    int32_t digits;
    int16_t peeked;

    int16_t recordLevel;
    in->mark = in->pos;
    if (peek_level(in, space, &digits, &peeked) && peek_line(in, digits, peeked, &clean) &&
        clean.digitCount + clean.textLen < space) {
        recordLevel = clean.level;
        pos = store_clean_line(in, clean, pos, pos + clean.digitCount, status);
        note_clean_line(clean, gedBuf + clean.digitCount);
        space -= clean.digitCount + clean.textLen;
        in->pos += clean.length;
    } else {
        storedLines.usable = false;
        recordLevel = read_level(in, &pos, &space, FIRST_LEVEL, status, false, &level);
        if (space < 1) { /* the first level filled the buffer */
            gedBuf[0] = 0;
            *status = ST_EXHAUSTED;
            return gedBuf;
        }
        const int ahead = read_line(in, &pos, &space, status, &lineBytes);
        if (ahead != EOF)
            in_back(in, 1, BACK_QUIET);
        if (space < 1) {
            *status = ST_EXHAUSTED;
            return pos; /* the line reader left its zero byte here */
        }
    }

    const int16_t stopLevel = partial ? 0 : recordLevel;
    int16_t lastLevel = recordLevel;
    unsigned char *lineStart = pos;
    bool nextLineFound = false; /* the record ended in front of a line */

    const int16_t skipLevel = partial && endTag != nullptr ? endLevel : -1;
    while (*status != ST_EXHAUSTED && *status != ST_LAST) {
        if (lineStart > gedBuf) {
            LoopAt at{pos, space, lastLevel, *status};
            if (skipLevel >= 0)
                take_clean_run<true>(in, &at, stopLevel, skipLevel);
            else
                take_clean_run<false>(in, &at, stopLevel, skipLevel);
            pos = lineStart = at.pos;
            space = at.space;
            lastLevel = at.lastLevel;
            *status = at.status;
        }
        const int32_t spaceAtLine = space;
        in->mark = in->pos;

        if (lineStart > gedBuf && peek_level(in, space, &digits, &peeked)) {
            if (peeked <= stopLevel) {
                /* The next record begins here: as the level reader leaves
                 * it, with its digits stored and cleared again. */
                std::memset(pos, 0, static_cast<size_t>(digits));
                --pos;
                ++space;
                *status = ST_MORE;
                nextLineFound = true;
                in->back = in->back > BACK_REPORTED ? in->back : BACK_REPORTED;
                break;
            }
            if (!(partial && peeked == PLUS_LEVEL) && peek_line(in, digits, peeked, &clean) &&
                clean.digitCount + clean.textLen < space) {
                const bool jump = static_cast<int32_t>(clean.level) - lastLevel > 1;
                unsigned char *text = jump ? lineStart : pos + clean.digitCount;
                pos = store_clean_line(in, clean, pos, text, status);
                space -= static_cast<int32_t>(pos - lineStart);
                in->pos += clean.length;
                if (!jump)
                    lastLevel = clean.level;
                if (partial && endTag != nullptr && clean.level == endLevel &&
                    tag_matches(text, endTag)) {
                    /* The end line begins the next piece: given back. */
                    in_back(in, clean.length, BACK_SEEK);
                    pos = lineStart;
                    *pos = 0;
                    *status = ST_MORE;
                    if (pos > gedBuf && pos[-1] != 0)
                        pos[-1] = 0;
                    return pos;
                }
                if (jump) {
                    pos = lineStart;
                    space = spaceAtLine;
                    *pos = 0;
                } else {
                    note_clean_line(clean, text);
                }
                lineStart = pos;
                continue;
            }
        }

        const int16_t lineLevel =
            read_level(in, &pos, &space, stopLevel, status, lineStart > gedBuf, &level);
        if (space < 1) { /* the space ran out in the level */
            *lineStart = 0;
            *status = ST_EXHAUSTED;
            return lineStart;
        }
        /* The input's end ends the record too, whatever the record level
         * (a level that overflowed can make every level look deeper). */
        if (lineLevel <= stopLevel || !level.found) {
            nextLineFound = pos < lineStart; /* the level was given back */
            break;
        }
        if (partial && lineLevel == PLUS_LEVEL) {
            pos = lineStart;
            space = spaceAtLine;
            *lineStart = 0;
            if (in->kept) {
                skip_block(in, SKIP_END);
            } else {
                in_release(in); /* the skip reads the stream itself */
                skip_this_level(in->fp, SKIP_END);
                in_open(in, in->fp, in->buf, in->cap);
            }
            continue;
        }

        const bool jump = static_cast<int32_t>(lineLevel) - lastLevel > 1;
        if (jump) { /* read, then dropped with its level */
            pos = lineStart;
            space = spaceAtLine;
        }
        unsigned char *text = pos;
        lineBytes = 0;
        storedLines.usable = false;
        const int ahead = read_line(in, &pos, &space, status, &lineBytes);
        if (!jump)
            lastLevel = lineLevel;

        if (partial && endTag != nullptr && lineLevel == endLevel && tag_matches(text, endTag)) {
            /* The end line begins the next piece: give it back. */
            in_back(in, level.span + lineBytes, BACK_SEEK);
            pos = lineStart;
            space = spaceAtLine;
            *pos = 0;
            *status = ST_MORE;
            if (pos > gedBuf && pos[-1] != 0)
                pos[-1] = 0;
            return pos;
        }
        if (ahead != EOF)
            in_back(in, 1, BACK_QUIET);
        if (jump) {
            pos = lineStart;
            space = spaceAtLine;
            *pos = 0;
        }
        lineStart = pos;
    }

    if (nextLineFound) {
        /* pos is on the last line's CR or LF, the zero after it already
         * written: the record's text ends there. */
        if (*pos != 0)
            *pos++ = 0;
    } else {
        /* The input ended: the final zero byte is at lineStart. */
        pos = lineStart;
        *pos = 0;
    }
    if (space < 1)
        *status = ST_EXHAUSTED;
    return pos;
}

/* Either record reader on a kept input; none when there is no input. */
unsigned char *read_record_kept(GedInput *in, unsigned char *gedBuf, int32_t limit,
                                int16_t *status, bool partial, int16_t endLevel,
                                const unsigned char *endTag)
{
    int16_t ignored;
    if (status == nullptr)
        status = &ignored;
    storedLines.usable = false;
    if (in == nullptr)
        return nullptr;
    if (gedBuf == nullptr || limit <= 0) {
        *status = ST_EXHAUSTED;
        return nullptr;
    }
    return read_record(in, gedBuf, limit, status, partial, endLevel, endTag);
}

/* Either record reader on fp, through an input buffer of this call. */
unsigned char *read_record_from(FILE *fp, unsigned char *gedBuf, int32_t limit,
                                int16_t *status, bool partial, int16_t endLevel,
                                const unsigned char *endTag)
{
    if (fp == nullptr)
        return read_record_kept(nullptr, gedBuf, limit, status, partial, endLevel, endTag);
    unsigned char storage[INPUT_BYTES];
    GedInput in;
    in_open(&in, fp, storage, INPUT_BYTES);
    unsigned char *end = read_record_kept(&in, gedBuf, limit, status, partial, endLevel, endTag);
    in_release(&in);
    return end;
}

/* The copying reader's cross-reference and tag checks, on one line text
 * held in memory, whose zero byte stands for the line's end. */
void check_line_text(const unsigned char *text)
{
    LineRules rules{AT_BLANKS, false, 0};
    for (const unsigned char *p = text; *p != 0 && rules.phase != AT_VALUE; ++p) {
        const RuleStep step = line_rule(&rules, *p);
        report_rule(step);
        if (step.act != RULE_TAKE)
            break;
    }
    if (rules.inXref)
        ged_error(ERR_XREF_OPEN_END, nullptr);
}

} // namespace

bool ged_set_xref_limit(int32_t chars)
{
    if (chars < 1 || chars > GED_XREF_LIMIT_MAX)
        return false;
    xrefLimit = chars;
    return true;
}

int32_t ged_xref_limit(void)
{
    return xrefLimit;
}

int16_t ged_read_level(FILE *fp, unsigned char **gedBuf, int32_t *limit,
                       int16_t startLevel, int16_t *status, int16_t *bytesRead)
{
    if (fp == nullptr || gedBuf == nullptr || *gedBuf == nullptr || limit == nullptr)
        return 0;
    int16_t st;
    if (status == nullptr)
        status = &st;
    /* A negative start level never ends the record: the caller is at a
     * record's first line, with no stored line to back onto. */
    LevelRead info;
    unsigned char storage[INPUT_BYTES];
    GedInput in;
    in_open(&in, fp, storage, INPUT_BYTES);
    const int16_t level =
        read_level(&in, gedBuf, limit, startLevel, status, startLevel >= 0, &info);
    in_release(&in);
    if (bytesRead != nullptr)
        add_count(bytesRead, info.consumed);
    return level;
}

void ged_read_line(FILE *fp, unsigned char **gedBuf, int32_t *limit,
                   int16_t *status, int16_t *bytesRead)
{
    if (fp == nullptr || gedBuf == nullptr || *gedBuf == nullptr || limit == nullptr)
        return;
    int16_t st;
    if (status == nullptr)
        status = &st;
    int64_t consumed = 0;
    unsigned char storage[INPUT_BYTES];
    GedInput in;
    in_open(&in, fp, storage, INPUT_BYTES);
    const int c = read_line(&in, gedBuf, limit, status, &consumed);
    if (c != EOF) { /* the next level's first character goes back */
        in_back(&in, 1, BACK_QUIET);
        --consumed;
    }
    in_release(&in);
    if (bytesRead != nullptr)
        add_count(bytesRead, consumed);
}

unsigned char *ged_read_rec(FILE *fp, unsigned char *gedBuf, int32_t limit,
                            int16_t *status)
{
    return read_record_from(fp, gedBuf, limit, status, false, 0, nullptr);
}

unsigned char *ged_read_partial_rec(FILE *fp, unsigned char *gedBuf,
                                    int32_t limit, int16_t *status,
                                    int16_t endLevel,
                                    const unsigned char *endTag)
{
    return read_record_from(fp, gedBuf, limit, status, true, endLevel, endTag);
}

/* Record sizes above what a signed 32-bit space count holds are read as
 * if the buffer were that large. */
static int32_t record_limit(uint32_t limit)
{
    return limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
}

int32_t ged_stored_lines_export(const unsigned char *gedBuf, GedLineSpan *out,
                                int32_t room)
{
    if (!storedLines.usable || storedLines.buffer != gedBuf ||
        storedLines.count == 0 || storedLines.count > room)
        return -1;
    std::memcpy(out, storedLines.line,
                static_cast<size_t>(storedLines.count) * sizeof(GedLineSpan));
    return storedLines.count;
}

/* The bytes ged_clone_node_sized asks the current pool for per node: a
 * whole record even where the pool's nodeSize is smaller, rounded up as
 * the pool rounds every request. */
static uint64_t node_request(void)
{
    const uint32_t size = curPool->nodeSize;
    return gedpool::round_up(size < sizeof(NODE) ? sizeof(NODE) : size);
}

/* The current pool's chunk that serves node requests at once: where the
 * pool's own allocator is in its slot and the pool is one sound chunk,
 * gedmem hands each request out of that chunk while it has room (see
 * gedpool::take_from_only_chunk).  Nothing else allocates while a tree
 * is built, and every piece taken keeps the chunk sound, so the check
 * holds for the whole tree; none otherwise. */
static CHUNK *node_chunk(void)
{
    POOL *pool = curPool;
    if (pool == nullptr || pool->ged_alloc_pool != gedpool::ownAlloc)
        return nullptr;
    CHUNK *first = pool->firstChunk;
    if (first == nullptr || first->nextChunk != nullptr || !gedpool::chunk_ok(first))
        return nullptr;
    return first;
}

NODE *ged_tree_from_lines(unsigned char *gedBuf, const GedLineSpan *lines,
                          int32_t count)
{
    if (count <= 0 || count > GED_STORED_LINES_MAX) {
        unsigned char *text = gedBuf;
        int16_t lineStatus;
        return ged_to_tree(&text, &lineStatus);
    }
    /* A listed line holds no zero byte: its length is its span. */
    auto take = [&](int32_t i) {
        gedBuf[lines[i].end] = 0;
        return &lines[i];
    };
    /* Each node as ged_clone_node_sized makes it, taken straight from the
     * chunk that would serve its request (node_chunk) while that has
     * room; once it has none, the request goes the general way, which
     * adds a chunk, and so does every later one (first fit passes over
     * the full chunk). */
    CHUNK *chunk = node_chunk();
    const uint64_t request = chunk != nullptr ? node_request() : 0;
    /* The chunk's cursor and room, held here while nodes are taken and
     * put back before anything else sees the chunk. */
    unsigned char *cursor = chunk != nullptr ? chunk->curPtr : nullptr;
    uint32_t room = chunk != nullptr ? chunk->free : 0;
    auto put_back = [&] {
        if (chunk != nullptr) {
            chunk->curPtr = cursor;
            chunk->free = room;
            chunk = nullptr;
        }
    };
    auto make = [&](const GedLineSpan *l) {
        if (chunk == nullptr || room < request) {
            put_back();
            return ged_clone_node_sized(gedBuf + l->text, l->end - l->text);
        }
        NODE *node = reinterpret_cast<NODE *>(cursor);
        cursor += request;
        room -= static_cast<uint32_t>(request); /* at most room */
        node->line = gedBuf + l->text;
        node->length = ged_line_length(l->end - l->text);
        node->parent = node->child = node->sibling = nullptr;
        return node;
    };
    if (chunk != nullptr && room / request >= static_cast<uint64_t>(count)) {
        /* Every node fits in the chunk: ged_grow_tree's steps over make
         * and take, written out without the room check per node.  The
         * same lines are taken (a line that jumps a level is taken, then
         * ends the tree), the same nodes made at the same places, and
         * the chunk left as make leaves it. */
        NODE *const root = make(take(0));
        unsigned char *const start = cursor;
        const int16_t recordLevel = lines[0].level;
        NODE *current = root;
        int32_t previous = recordLevel;
        NODE *tree = root;
        for (int32_t i = 1; i < count; ++i) {
            const int16_t level = lines[i].level;
            if (level <= recordLevel)
                break;
            const GedLineSpan *l = take(i);
            const int32_t rise = level - previous;
            if (rise > 1) {
                tree = nullptr;
                break;
            }
            NODE *node = reinterpret_cast<NODE *>(cursor);
            cursor += request;
            node->line = gedBuf + l->text;
            node->length = ged_line_length(l->end - l->text);
            node->child = node->sibling = nullptr;
            current = ged_hang_node(current, node, rise);
            previous = level;
        }
        room -= static_cast<uint32_t>(cursor - start); /* at most room */
        put_back();
        return tree;
    }
    NODE *root = make(take(0));
    int32_t next = 1;
    NODE *tree = ged_grow_tree(
        root, lines[0].level, false,
        [&](int16_t *level) {
            if (next == count)
                return false;
            *level = lines[next].level;
            return true;
        },
        [&] { return take(next++); }, make);
    put_back();
    return tree;
}

/* The tree of the record just read into gedBuf, built as ged_to_tree
 * builds it from the start of gedBuf: from the stored lines when they
 * describe the buffer. */
static NODE *tree_of_record(unsigned char *gedBuf)
{
    const bool listed = storedLines.usable && storedLines.buffer == gedBuf;
    return ged_tree_from_lines(gedBuf, storedLines.line, listed ? storedLines.count : 0);
}

/* tree_of_record when a record reader gave end, else none. */
static NODE *tree_if_read(const unsigned char *end, unsigned char *gedBuf)
{
    return end != nullptr ? tree_of_record(gedBuf) : nullptr;
}

NODE *ged_read_tree(FILE *fp, unsigned char *gedBuf, uint32_t limit,
                    int16_t *status)
{
    return tree_if_read(ged_read_rec(fp, gedBuf, record_limit(limit), status), gedBuf);
}

NODE *ged_read_partial_tree(FILE *fp, unsigned char *gedBuf, uint32_t limit,
                            int16_t *status, int16_t endLevel,
                            const unsigned char *endTag)
{
    return tree_if_read(
        ged_read_partial_rec(fp, gedBuf, record_limit(limit), status, endLevel, endTag), gedBuf);
}

/* ---- The kept input ---------------------------------------------------- */

struct ged_input {
    GedInput in;
};

GED_INPUT *ged_input_open(FILE *fp, uint32_t limit)
{
    if (fp == nullptr)
        return nullptr;
    /* From the pools' heap: a program that ends from its error handler
     * leaves it to whoever releases that heap (the fuzz harnesses). */
    GED_INPUT *input = static_cast<GED_INPUT *>(ged_heap_alloc(sizeof(GED_INPUT)));
    unsigned char *storage = static_cast<unsigned char *>(ged_heap_alloc(KEPT_BUFFER));
    if (input == nullptr || storage == nullptr) {
        ged_heap_free(input);
        ged_heap_free(storage);
        return nullptr;
    }
    std::memset(input, 0, sizeof(GED_INPUT));
    GedInput *in = &input->in;
    in_open(in, fp, storage, KEPT_BUFFER);
    in->kept = true;
    if (in->origin < 0)
        in->origin = 0;
    /* Room for a line as long as the record limit, and a block beyond. */
    const int64_t most = static_cast<int64_t>(record_limit(limit)) + KEPT_LINE_SLACK;
    in->capMost = most > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(most);
    return input;
}

GED_INPUT *ged_input_open_fixed(FILE *fp, uint32_t limit)
{
    GED_INPUT *input = ged_input_open(fp, limit);
    if (input != nullptr)
        input->in.capMost = input->in.cap;
    return input;
}

void ged_input_close(GED_INPUT *input)
{
    if (input == nullptr)
        return;
    GedInput *in = &input->in;
    const int64_t give = in->owed + (in->end - in->pos);
    if (give > 0 && in->seekable)
        (void)fseeko(in->fp, -static_cast<off_t>(give), SEEK_CUR);
    ged_heap_free(in->buf);
    ged_heap_free(input);
}

FILE *ged_input_stream(const GED_INPUT *input)
{
    return input != nullptr ? input->in.fp : nullptr;
}

int64_t ged_input_tell(const GED_INPUT *input)
{
    return input != nullptr ? in_tell(&input->in) : -1;
}

bool ged_input_seek(GED_INPUT *input, int64_t at)
{
    if (input == nullptr || at < 0)
        return false;
    GedInput *in = &input->in;
    const int64_t first = in->origin + in->taken - in->owed - in->end; /* buf[0]'s */
    in->mark = -1;
    if (in->owed == 0 && at >= first && at <= first + in->end) {
        in->pos = static_cast<int32_t>(at - first);
        return true;
    }
    if (!in->seekable || fseeko(in->fp, static_cast<off_t>(at), SEEK_SET) != 0)
        return false;
    in->pos = in->end = 0;
    in->endAt = -1;
    in->owed = 0;
    in->taken = at - in->origin;
    in->fill = KEPT_FIRST_FILL;
    return true;
}

size_t ged_input_peek(GED_INPUT *input, size_t n, const unsigned char **bytes, bool *failed)
{
    if (failed != nullptr)
        *failed = false;
    if (input == nullptr || bytes == nullptr)
        return 0;
    GedInput *in = &input->in;
    const size_t most = GED_INPUT_PEEK_MAX;
    const int32_t want = static_cast<int32_t>(n < most ? n : most);
    in->mark = in->pos;
    while (in->end - in->pos < want && in_take_in(in)) {
    }
    in->mark = -1;
    const int32_t held = in->end - in->pos < want ? in->end - in->pos : want;
    if (failed != nullptr)
        *failed = held < want && std::ferror(in->fp) != 0;
    *bytes = in->buf + in->pos;
    return static_cast<size_t>(held);
}

void ged_input_restart(GED_INPUT *input)
{
    if (input == nullptr)
        return;
    GedInput *in = &input->in;
    const int64_t at = ftello(in->fp);
    in->pos = in->end = 0;
    in->mark = in->endAt = -1;
    in->owed = 0;
    in->failed = std::ferror(in->fp) != 0;
    in->taken = at >= 0 && in->seekable ? at - in->origin : in->taken;
    in->fill = KEPT_FIRST_FILL;
}

bool ged_input_failed(const GED_INPUT *input)
{
    return input != nullptr && input->in.failed;
}

void ged_input_clearerr(GED_INPUT *input)
{
    if (input == nullptr)
        return;
    GedInput *in = &input->in;
    std::clearerr(in->fp);
    in->failed = false;
    /* An end met ahead is met again by reading on, and a failure tried
     * again, as by a reader that reads the stream after clearerr. */
    in->endAt = -1;
}

unsigned char *ged_input_read_rec(GED_INPUT *input, unsigned char *gedBuf, int32_t limit,
                                  int16_t *status)
{
    return read_record_kept(input != nullptr ? &input->in : nullptr, gedBuf, limit, status,
                            false, 0, nullptr);
}

NODE *ged_input_read_tree(GED_INPUT *input, unsigned char *gedBuf, uint32_t limit,
                          int16_t *status)
{
    return tree_if_read(ged_input_read_rec(input, gedBuf, record_limit(limit), status), gedBuf);
}

NODE *ged_input_read_partial_tree(GED_INPUT *input, unsigned char *gedBuf, uint32_t limit,
                                  int16_t *status, int16_t endLevel,
                                  const unsigned char *endTag)
{
    return tree_if_read(read_record_kept(input != nullptr ? &input->in : nullptr, gedBuf,
                                         record_limit(limit), status, true, endLevel, endTag),
                        gedBuf);
}

void skip_this_level(FILE *fp, const char *endString)
{
    if (fp == nullptr || endString == nullptr)
        return;
    char piece[GED_SKIP_LINE];
    for (;;) {
        const long start = std::ftell(fp);
        if (std::fgets(piece, GED_SKIP_LINE, fp) == nullptr)
            return;
        if (std::strstr(piece, endString) != nullptr) {
            std::fseek(fp, start, SEEK_SET);
            return;
        }
    }
}

/* The copying reader's line buffer: the level's first character, the
 * characters fscanf takes after it, and a terminator. */
enum { NODE_LINE_BUFFER = GED_NODE_LINE_MAX + 1 };
#define GED_NODE_LINE_FORMAT "%300[^\n\r]%*[\n\r]"
static_assert(GED_NODE_LINE_MAX - 1 == 300,
              "GED_NODE_LINE_FORMAT must take GED_NODE_LINE_MAX - 1 characters");

int16_t ged_read_node(FILE *fp, int16_t startLevel, int16_t *status,
                      int16_t *bytesRead, NODE **node)
{
    int16_t st, count16 = 0;
    NODE *made;
    if (status == nullptr)
        status = &st;
    if (bytesRead == nullptr)
        bytesRead = &count16;
    if (node == nullptr)
        node = &made;
    *node = nullptr;
    if (fp == nullptr)
        return 0;

    unsigned char line[NODE_LINE_BUFFER];
    std::memset(line, 0, sizeof line);
    int64_t count = 0;
    unsigned char storage[INPUT_BYTES];
    GedInput in;
    in_open(&in, fp, storage, INPUT_BYTES);
    int c = in_next(&in);
    if (c != EOF)
        ++count;
    c = skip_to_level(&in, true, c, &count);
    add_count(bytesRead, count);
    if (in_error(&in))
        ged_error(ERR_LEVEL_START, nullptr);
    if (startLevel == 0 && c == '0')
        in_back(&in, 1, BACK_QUIET);
    in_release(&in); /* the rest of the line is scanned from the stream */
    if (startLevel == 0 && c == '0') {
        *status = ST_MORE;
        return 0;
    }

    long lineStart = -1;
    if (c != EOF) {
        lineStart = std::ftell(fp) - 1;
        line[0] = static_cast<unsigned char>(c);
        (void)std::fscanf(fp, GED_NODE_LINE_FORMAT, reinterpret_cast<char *>(line + 1));
        if (std::ferror(fp))
            ged_error(ERR_LINE_FIRST, nullptr);
    }

    bool levelRead = false;
    int16_t level = 0;
    unsigned char *p = line;
    for (; char_is_digit(*p); ++p) {
        levelRead = true;
        level = add_digit(level, *p);
    }
    while (char_is_space_or_tab(*p))
        ++p;
    unsigned char *text = p;
    check_line_text(text);

    /* A negative start level never ends the record: the first line of a
     * record is always taken, so every read moves on. */
    if (levelRead && startLevel >= 0 && level <= startLevel) {
        if (std::fseek(fp, lineStart, SEEK_SET) != 0 || std::ferror(fp))
            ged_error(ERR_MOVE_BACK, nullptr);
        *status = ST_MORE;
    }
    if (std::feof(fp))
        *status = ST_LAST;
    if (!levelRead)
        *status = ST_NOTHING;

    *node = ged_copy_node(text, nullptr, nullptr);
    return level;
}

NODE *ged_read_nodetree(FILE *fp, int16_t *status)
{
    int16_t st;
    if (status == nullptr)
        status = &st;
    if (fp == nullptr)
        return nullptr;
    *status = ST_STARTED;
    int16_t bytesRead = 0;
    NODE *root = nullptr;
    const int16_t recordLevel = ged_read_node(fp, FIRST_LEVEL, status, &bytesRead, &root);
    /* Each line is read, and its node made, before its level is judged:
     * a level jump or a node not made is passed over. */
    NODE *node = nullptr;
    return ged_grow_tree(
        root, recordLevel, true,
        [&](int16_t *level) {
            if (*status == ST_LAST || *status == ST_NOTHING)
                return false;
            node = nullptr;
            *level = ged_read_node(fp, recordLevel, status, &bytesRead, &node);
            return true;
        },
        [&] { return node; }, [](NODE *made) { return made; });
}
