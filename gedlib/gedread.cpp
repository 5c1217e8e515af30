/*
 * gedread: reading GEDCOM text from a stream, one record at a time.
 *
 * The record readers copy a record character by character into the
 * caller's buffer, checking the line syntax on the way, and stop in front
 * of the line that begins the next record (or piece), which they leave
 * unread: the stream is moved back to its first level character.  The
 * buffer then holds, for each accepted line, its level digits directly
 * followed by its text (blanks in front of the text, optional
 * cross-reference, tag, value, the one CR or LF that ended it), and a
 * zero byte after the last line; gedrdmem turns that text into a tree.
 *
 * Space accounting.  Every function here carries a position in the buffer
 * and the space left from it (*limit).  Invariant: position + space never
 * exceeds the buffer's end, and a byte is stored only while the space, as
 * the rules count it, is at least one; so no input can make the reader
 * write outside the buffer.  A record reader never reads or writes more
 * than limit bytes, its final zero byte included.
 *
 * Moving back.  Once per record the stream is given back the bytes read
 * since the first character of the line that ends the record, counted in
 * 64-bit locals (a level or line of any length is fine): a short level
 * goes back byte by byte with ungetc, which moves within the stream's
 * buffer without a system call, anything longer (and the end line of a
 * partial record) with a relative seek.  Skip blocks go back to the
 * position taken before each piece.  The 16-bit bytesRead counts are kept
 * for callers but never steer a move.  Inside a record the character that
 * ends the filler after a line read by the character readers is pushed
 * back (ungetc, within the stream's buffer), so that the bulk path below
 * can look at the next line.
 *
 * Bulk path.  A line that lies whole in the stream's buffer and needs no
 * report is checked there and copied in one piece (see "Lines taken whole
 * from the stream's buffer" below); the character readers take every
 * other line, with the same results.  ged_read_tree builds its tree from
 * the line positions the bulk path noted, without scanning the text again.
 *
 * Nothing is allocated per line and no state is kept between calls (the
 * noted line positions are scratch of one read).
 */
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gedcom.h"
#include "gedintern.h"

namespace {

constexpr int CTRL_Z = 26;               /* filler between lines           */
constexpr int16_t PLUS_LEVEL = 19;       /* value of a level written "+"    */
constexpr int16_t LEVEL_EXHAUSTED = -99; /* the space ran out in a level   */
constexpr int16_t FIRST_LEVEL = -1;      /* start level of a record's first line */
constexpr char SKIP_END[] = "2 UDER";    /* ends a skip block              */
constexpr int BOM_1 = 0xEF, BOM_2 = 0xBB, BOM_3 = 0xBF; /* UTF-8 byte-order mark */

/* Error numbers of the reader. */
enum : int16_t {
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

/* Unlocked stream access: the library is single-threaded, and these run
 * once per input character. */
inline int next_char(FILE *fp) { return getc_unlocked(fp); }
#if defined(__GLIBC__)
inline bool stream_error(FILE *fp) { return ferror_unlocked(fp) != 0; }
#else
inline bool stream_error(FILE *fp) { return std::ferror(fp) != 0; }
#endif

constexpr bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_filler(int c) { return is_blank(c) || c == CTRL_Z; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_line_end(int c) { return c == '\r' || c == '\n'; }
inline bool is_space_or_tab(int c) { return c == ' ' || c == '\t'; }
inline bool outside_text_range(int c) { return c < ' ' || c > 127; }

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

/* Reports a character met where a level is expected.  The copying reader
 * also names the stream position on standard output. */
void report_filler(bool copying, long position)
{
    if (copying) {
        std::printf("ERROR 206 occured at position %ld\n", position);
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
int skip_to_level(FILE *fp, bool copying, int c, int64_t *count)
{
    for (;;) {
        if (c == EOF || is_digit(c) || (c == '+' && !copying))
            return c;
        if (!is_filler(c)) {
            if (c == BOM_1 && std::ftell(fp) == 1) {
                const int c2 = next_char(fp);
                if (c2 != EOF)
                    ++*count;
                if (c2 == BOM_2) {
                    const int c3 = next_char(fp);
                    if (c3 != EOF)
                        ++*count;
                    if (c3 == BOM_3) {
                        c = next_char(fp);
                        if (c != EOF)
                            ++*count;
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
            report_filler(copying, copying ? std::ftell(fp) : 0);
        }
        c = next_char(fp);
        if (c != EOF)
            ++*count;
    }
}

/* The last bytes read, kept so that a level can be given back with
 * ungetc (which moves the stream without a system call); longer runs are
 * given back with a relative seek. */
enum { KEPT_BYTES = 8 };
struct Kept {
    unsigned char bytes[KEPT_BYTES];
    int64_t n = 0; /* bytes consumed since the first one kept */
    void add(int c)
    {
        if (n < KEPT_BYTES)
            bytes[n] = static_cast<unsigned char>(c);
        ++n;
    }
};

/* Gives the stream back n bytes; 108 when that fails.  The kept bytes,
 * when they are all there, go back one by one. */
void give_back(FILE *fp, const Kept &kept, int64_t n)
{
    int64_t left = n;
    if (n == kept.n && n <= KEPT_BYTES)
        while (left > 0 && std::ungetc(kept.bytes[left - 1], fp) != EOF)
            --left;
    if (left > 0 && std::fseek(fp, -static_cast<long>(left), SEEK_CUR) != 0)
        ged_error(ERR_MOVE_BACK, nullptr);
    else if (stream_error(fp))
        ged_error(ERR_MOVE_BACK, nullptr);
}

/* No character in hand: the reader takes the next one from the stream. */
constexpr int NO_CHAR = -2;

/* What one level read consumed, for callers that give a line back. */
struct LevelRead {
    int64_t consumed = 0; /* every byte, filler included               */
    int64_t span = 0;     /* bytes from the level's first character on */
    bool found = false;   /* a level was read (not the end of input)   */
};

/* The level and line readers run once per line and are inlined into the
 * record reader, where the per-line call overhead is measurable. */

/* The level reader.  first is a character already taken from the stream
 * (the one the line reader stopped at), or NO_CHAR.  mayEnd is false
 * where nothing stored precedes the position (a record's first line), so
 * that a level can never send the position back in front of the buffer. */
[[gnu::always_inline]] inline int16_t
read_level(FILE *fp, unsigned char **gedBuf, int32_t *limit, int16_t startLevel,
           int16_t *status, bool mayEnd, int first, LevelRead *info)
{
    unsigned char *pos = *gedBuf;
    int32_t space = *limit;
    const int32_t saved = space;
    const bool sticky = stream_error(fp); /* set before: every step reports */
    int64_t count = 0;

    int c = first;
    if (c == NO_CHAR) {
        c = next_char(fp);
        if (c != EOF)
            ++count;
    }
    if (!is_digit(c) && c != '+')
        c = skip_to_level(fp, false, c, &count);
    if (stream_error(fp))
        ged_error(ERR_LEVEL_START, nullptr);

    Kept kept;
    if (c != EOF)
        kept.add(c);
    bool levelRead = false;
    int16_t value = 0;
    int32_t stored = 0; /* digits stored by this call */
    while (is_digit(c) || c == '+') {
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
        c = next_char(fp);
        if (c != EOF) {
            ++count;
            kept.add(c);
        }
        if ((c == EOF || sticky) && stream_error(fp))
            ged_error(ERR_LEVEL_DIGITS, nullptr);
    }
    info->consumed += count;
    info->span = kept.n;
    info->found = levelRead;
    if (space < 1 && (is_digit(c) || c == '+')) {
        *gedBuf = pos;
        *limit = space;
        return LEVEL_EXHAUSTED;
    }

    bool inputEnded = (c == EOF);
    if (mayEnd && stored > 0 && value <= startLevel) {
        /* This line begins the next record: undo it in the buffer and in
         * the stream.  The position lands on the previous line's end. */
        for (int32_t i = 0; i < stored; ++i)
            *--pos = 0;
        --pos;
        space += stored + 1;
        give_back(fp, kept, kept.n);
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

/* Where in a line the space ran out. */
enum LinePhase { AT_BLANKS, AT_XREF_OPEN, AT_XREF, AT_XREF_BLANKS, AT_TAG, AT_VALUE };

/* The rest of a line whose text no longer fits: read to its CR or LF (or
 * the end of input) with the checks and reports of a stored line, storing
 * nothing.  c is the character that found no room, phase where it stands,
 * chars the characters of the reference or tag so far.  Returns the last
 * character taken (CR, LF or EOF); *inXref says whether a reference is
 * still open at the end. */
int read_rest_unstored(FILE *fp, LinePhase phase, int c, int32_t chars, bool sticky,
                       int64_t *count, bool *inXref)
{
    auto next = [&](int16_t err) {
        c = next_char(fp);
        if (c != EOF)
            ++*count;
        if ((c == EOF || sticky) && stream_error(fp))
            ged_error(err, nullptr);
    };
    for (;;) {
        if (c == EOF)
            return c;
        switch (phase) {
        case AT_BLANKS:
            if (is_space_or_tab(c)) {
                next(ERR_LINE_BLANKS);
            } else if (c == '@') {
                phase = AT_XREF_OPEN;
            } else {
                phase = AT_TAG;
                chars = 0;
            }
            break;
        case AT_XREF_OPEN:
            *inXref = true;
            phase = AT_XREF;
            chars = 0;
            next(ERR_XREF_OPEN);
            break;
        case AT_XREF:
            if (c == '@') {
                *inXref = false;
                phase = AT_XREF_BLANKS;
                next(ERR_XREF_BLANKS);
            } else if (is_line_end(c)) {
                return c;
            } else {
                ++chars;
                if (outside_text_range(c))
                    ged_error(ERR_XREF_CHAR, nullptr);
                if (chars > GED_XREF_MAX)
                    ged_error(ERR_XREF_LONG, nullptr);
                next(ERR_LINE_REST);
            }
            break;
        case AT_XREF_BLANKS:
            if (is_space_or_tab(c)) {
                next(ERR_XREF_BLANKS);
            } else {
                phase = AT_TAG;
                chars = 0;
            }
            break;
        case AT_TAG:
            if (is_line_end(c))
                return c;
            if (is_blank(c)) {
                phase = AT_VALUE;
            } else {
                ++chars;
                if (outside_text_range(c))
                    ged_error(ERR_TAG_CHAR, nullptr);
                if (chars > GED_TAG_MAX)
                    ged_error(ERR_TAG_LONG, nullptr);
            }
            next(ERR_LINE_REST);
            break;
        case AT_VALUE:
            if (is_line_end(c))
                return c;
            next(ERR_LINE_REST);
            break;
        }
    }
}

/* The line reader: the text after a level's delimiter, up to and
 * including the CR or LF that ends it, then the filler up to the next
 * level.  Returns the character that stopped the filler (a digit, "+",
 * or EOF), consumed: the caller hands it to the next level read or gives
 * it back.  *consumed gains every byte taken, that character included.
 *
 * The text is read in phases, each its own loop: blanks, an optional
 * cross-reference with the blanks after it, the tag, the value.  Before
 * each character is stored the space is reduced by one; when it falls
 * below one, storing ends ("full") and the rest of the line is read with
 * the same checks but not stored, so that what follows is met where it
 * belongs, in front of the next level. */
[[gnu::always_inline]] inline int read_line(FILE *fp, unsigned char **gedBuf,
                                            int32_t *limit, int16_t *status,
                                            int64_t *consumed)
{
    unsigned char *pos = *gedBuf;
    int32_t space = *limit;
    const int32_t saved = space;
    const bool sticky = stream_error(fp); /* set before: every step reports */
    int64_t count = 0;
    bool full = false;   /* the space ran out: nothing more is stored  */
    LinePhase fullAt = AT_VALUE;
    int32_t chars = 0;   /* characters of the reference or the tag     */
    bool ended = false;  /* the line's CR or LF was met                */
    bool inXref = false; /* a cross-reference was opened, not closed   */
    int c;

/* Takes the next character; reports err when the stream has failed.  A
 * read that returns a character never sets the error indicator, so it
 * needs looking at only at the end of input, or when it was already set. */
#define GED_NEXT(err)                                   \
    do {                                                \
        c = next_char(fp);                              \
        if (c != EOF)                                   \
            ++count;                                    \
        if ((c == EOF || sticky) && stream_error(fp))   \
            ged_error((err), nullptr);                  \
    } while (0)
#define GED_STORE_OR_FULL(phase)                        \
    if (--space < 1) {                                  \
        full = true;                                    \
        fullAt = (phase);                               \
        break;                                          \
    }

    GED_NEXT(ERR_LINE_FIRST);

    while (is_space_or_tab(c)) {
        GED_STORE_OR_FULL(AT_BLANKS);
        *pos++ = static_cast<unsigned char>(c);
        GED_NEXT(ERR_LINE_BLANKS);
    }

    if (!full && c == '@') {
        if (--space > 0) {
            inXref = true;
            *pos++ = static_cast<unsigned char>(c);
            GED_NEXT(ERR_XREF_OPEN);
        } else { /* no room for the "@"; the space is counted down once more */
            --space;
            full = true;
            fullAt = AT_XREF_OPEN;
        }
    }
    if (!full && inXref) {
        while (c != EOF) {
            GED_STORE_OR_FULL(AT_XREF);
            if (c == '@') {
                inXref = false;
                *pos++ = static_cast<unsigned char>(c);
                for (;;) {
                    GED_NEXT(ERR_XREF_BLANKS);
                    if (!is_space_or_tab(c))
                        break;
                    GED_STORE_OR_FULL(AT_XREF_BLANKS);
                    *pos++ = static_cast<unsigned char>(c);
                }
                break;
            }
            if (is_line_end(c)) { /* not stored: the line ends in the reference */
                ended = true;
                break;
            }
            ++chars;
            if (outside_text_range(c))
                ged_error(ERR_XREF_CHAR, nullptr);
            if (chars > GED_XREF_MAX)
                ged_error(ERR_XREF_LONG, nullptr);
            *pos++ = static_cast<unsigned char>(c);
            GED_NEXT(ERR_LINE_REST);
        }
    }

    if (!full && !ended && !inXref) {
        /* The tag: up to the first blank, which is stored and ends it. */
        chars = 0;
        while (c != EOF) {
            GED_STORE_OR_FULL(AT_TAG);
            *pos++ = static_cast<unsigned char>(c);
            if (is_blank(c)) {
                if (is_line_end(c))
                    ended = true;
                else
                    GED_NEXT(ERR_LINE_REST);
                break;
            }
            ++chars;
            if (outside_text_range(c))
                ged_error(ERR_TAG_CHAR, nullptr);
            if (chars > GED_TAG_MAX)
                ged_error(ERR_TAG_LONG, nullptr);
            GED_NEXT(ERR_LINE_REST);
        }
    }

    if (!full && !ended) {
        /* The value, the bulk of every line: copied without checks. */
        while (c != EOF) {
            GED_STORE_OR_FULL(AT_VALUE);
            *pos++ = static_cast<unsigned char>(c);
            if (is_line_end(c))
                break;
            GED_NEXT(ERR_LINE_REST);
        }
    }
#undef GED_STORE_OR_FULL
#undef GED_NEXT

    if (full)
        c = read_rest_unstored(fp, fullAt, c, chars, sticky, &count, &inXref);
    if (inXref)
        ged_error(ERR_XREF_OPEN_END, nullptr);

    /* Filler up to the next level. */
    if (c != EOF) {
        for (;;) {
            c = next_char(fp);
            if (c == EOF)
                break;
            ++count;
            if (is_digit(c) || c == '+')
                break;
            if (!is_filler(c))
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

/* ---- Lines taken whole from the stream's buffer --------------------
 *
 * Nearly every line lies whole in the bytes the stream has already
 * buffered and raises no report.  Such a line is recognised there before
 * anything is taken from the stream (its level, then its text checked by
 * the rules of the line reader, then the filler up to the next level),
 * copied into the record buffer in two moves, and taken from the stream in
 * one step.  Everything else stays untouched for the character readers
 * above: a line that the buffer does not hold up to the next level's first
 * character (so the end of input is always met by them), one that would
 * raise a report, run out of space, or whose level has more than
 * CLEAN_LEVEL_DIGITS digits (giving such a level back seeks), and every
 * read on a stream whose error or end-of-file indicator is set.  Both
 * ways store the same bytes, report the same statuses and leave the
 * stream at the same position with the same indicators, so they mix
 * freely, line by line.
 *
 * The buffered bytes are reached through the stream's read pointers,
 * which is what getc_unlocked itself does; where the C library's stream
 * layout is not known the window is always empty and every line takes
 * the character path. */
#if defined(__GLIBC__)
inline const unsigned char *window_begin(FILE *fp)
{
    return reinterpret_cast<const unsigned char *>(fp->_IO_read_ptr);
}
inline const unsigned char *window_end(FILE *fp)
{
    return reinterpret_cast<const unsigned char *>(fp->_IO_read_end);
}
inline void take_from_window(FILE *fp, size_t n) { fp->_IO_read_ptr += n; }
inline bool stream_flagged(FILE *fp) { return feof_unlocked(fp) || ferror_unlocked(fp); }
#else
inline const unsigned char *window_begin(FILE *) { return nullptr; }
inline const unsigned char *window_end(FILE *) { return nullptr; }
inline void take_from_window(FILE *, size_t) {}
inline bool stream_flagged(FILE *) { return true; }
#endif

/* A level given back with ungetc: its digits and the delimiter fit the
 * bytes a level read keeps (Kept). */
constexpr int32_t CLEAN_LEVEL_DIGITS = KEPT_BYTES - 1;

/* A line found whole in the stream's buffer. */
struct CleanLine {
    const unsigned char *digits; /* the level's first digit              */
    int32_t digitCount;          /* 1 .. CLEAN_LEVEL_DIGITS              */
    int16_t level;
    const unsigned char *text;   /* the character after the delimiter    */
    int32_t textLen;             /* up to and including its CR or LF     */
    int32_t blanks;              /* spaces and tabs in front of the text */
    bool unlisted;               /* not for the stored lines: a zero byte
                                    in the text, or a text that begins
                                    with a digit (which the tree builder
                                    reads as part of the level)          */
    size_t length;               /* bytes up to the next level's first   */
};

/* Byte classes of the bulk path, one table look-up per byte. */
enum : uint8_t {
    CL_TAG = 1,    /* 33 to 127: a character a tag may hold        */
    CL_BLANK = 2,  /* 9 to 13 and 32: ends a tag                    */
    CL_FILLER = 4, /* a blank or Ctrl-Z: passes between lines       */
    CL_LEVEL = 8   /* a digit or "+": begins a level                */
};
struct ByteClasses {
    uint8_t of[256];
};
constexpr ByteClasses make_byte_classes()
{
    ByteClasses t{};
    for (int c = 0; c < 256; ++c) {
        uint8_t k = 0;
        if (c > ' ' && c <= 127)
            k |= CL_TAG;
        if (is_blank(c))
            k |= CL_BLANK;
        if (is_filler(c))
            k |= CL_FILLER;
        if (is_digit(c) || c == '+')
            k |= CL_LEVEL;
        t.of[c] = k;
    }
    return t;
}
constexpr ByteClasses BYTE_CLASS = make_byte_classes();
inline bool has_class(unsigned char c, uint8_t k) { return (BYTE_CLASS.of[c] & k) != 0; }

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
    for (; p < end && !is_line_end(*p); ++p)
        if (*p == 0)
            *nul = true;
    return p;
}

/* Whether the stream's buffer begins with a clean line (see above); fills
 * line when it does.  Takes nothing from the stream.  The line's first CR
 * or LF is found first: every check of the text stops there at the
 * latest, since a CR or LF is a blank and lies outside the text range. */
[[gnu::always_inline]] inline bool peek_clean_line(FILE *fp, CleanLine *line)
{
    const unsigned char *const start = window_begin(fp);
    const unsigned char *const end = window_end(fp);
    if (end - start < 2 || stream_flagged(fp))
        return false;

    const unsigned char *p = start;
    int16_t value = 0;
    if (is_digit(p[0]) && !is_digit(p[1])) { /* the usual one-digit level */
        value = static_cast<int16_t>(p[0] - '0');
        ++p;
    } else {
        const unsigned char *const digitsEnd =
            end - start > CLEAN_LEVEL_DIGITS ? start + CLEAN_LEVEL_DIGITS + 1 : end;
        for (; p < digitsEnd && is_digit(*p); ++p)
            value = add_digit(value, *p);
    }
    const ptrdiff_t digits = p - start;
    if (digits == 0 || digits > CLEAN_LEVEL_DIGITS || p == end || *p == '+')
        return false;
    const unsigned char *const text = ++p; /* past the delimiter */
    bool nul = false;
    const unsigned char *const lineEnd = find_line_end(text, end, &nul);
    if (lineEnd == end)
        return false;

    while (is_space_or_tab(*p))
        ++p;
    const ptrdiff_t blanks = p - text;
    if (*p == '@') {
        const unsigned char *const ref = ++p;
        while (*p != '@' && !outside_text_range(*p))
            ++p;
        /* Anything else than "@" is 201, or the line end inside (205). */
        if (*p != '@' || p - ref > GED_XREF_MAX)
            return false;
        for (++p; is_space_or_tab(*p); ++p) {
        }
    }
    const unsigned char *const tag = p;
    while (has_class(*p, CL_TAG))
        ++p;
    if (!has_class(*p, CL_BLANK) || p - tag > GED_TAG_MAX)
        return false; /* 203 or 204 */

    /* The filler after the CR or LF, up to the next level. */
    for (p = lineEnd + 1; p < end && has_class(*p, CL_FILLER); ++p) {
    }
    if (p == end || !has_class(*p, CL_LEVEL))
        return false; /* 206, or the end of what is buffered */

    line->digits = start;
    line->digitCount = static_cast<int32_t>(digits);
    line->level = value;
    line->text = text;
    line->textLen = static_cast<int32_t>(lineEnd + 1 - text);
    line->blanks = static_cast<int32_t>(blanks);
    line->unlisted = nul || is_digit(*text);
    line->length = static_cast<size_t>(p - start);
    return true;
}

/* Stores a clean line as the level and line readers store it: digits,
 * then the text at text (the position after the digits, or the line's
 * start for a line that is dropped), and the zero byte after it.  The
 * caller has made sure that both fit with a byte to spare.  Returns the
 * position of the zero byte; *status becomes the line reader's. */
unsigned char *store_clean_line(const CleanLine &line, unsigned char *pos,
                                unsigned char *text, int16_t *status)
{
    if (line.digitCount == 1)
        pos[0] = line.digits[0];
    else
        std::memcpy(pos, line.digits, static_cast<size_t>(line.digitCount));
    std::memcpy(text, line.text, static_cast<size_t>(line.textLen));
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
 * otherwise the builder scans the buffer itself.  Scratch of the current read, not
 * state carried from one read to the next. */
enum { STORED_LINES_MAX = GED_STORED_LINES_MAX };
struct StoredLine {
    unsigned char *text;
    unsigned char *end;
    int16_t level;
};
struct StoredLines {
    const unsigned char *buffer; /* the record buffer they lie in       */
    bool usable;
    int32_t count;
    StoredLine line[STORED_LINES_MAX];
};
/* One per thread: a background reader (gedahead) reads records while the
 * caller builds trees. */
thread_local StoredLines storedLines;

/* Notes a clean line whose text was stored at text. */
inline void note_clean_line(const CleanLine &line, unsigned char *text)
{
    if (line.unlisted || storedLines.count == STORED_LINES_MAX) {
        storedLines.usable = false;
        return;
    }
    StoredLine &l = storedLines.line[storedLines.count++];
    l.text = text + line.blanks;
    l.end = text + line.textLen - 1;
    l.level = line.level;
}

/* The full and the partial record reader. */
unsigned char *read_record(FILE *fp, unsigned char *gedBuf, int32_t limit,
                           int16_t *status, bool partial, int16_t endLevel,
                           const unsigned char *endTag)
{
    int16_t ignored;
    if (status == nullptr)
        status = &ignored;
    storedLines.usable = false;
    if (fp == nullptr)
        return nullptr;
    if (gedBuf == nullptr || limit <= 0) {
        *status = ST_EXHAUSTED;
        return nullptr;
    }
    storedLines.buffer = gedBuf;
    storedLines.usable = true;
    storedLines.count = 0;

    *status = ST_STARTED;
    unsigned char *pos = gedBuf;
    int32_t space = limit;
    LevelRead level;
    int64_t lineBytes = 0;
    CleanLine clean;

    int16_t recordLevel;
    /* The character the line reader stopped at, not yet given back. */
    int ahead = NO_CHAR;
    if (peek_clean_line(fp, &clean) && clean.digitCount + clean.textLen < space) {
        recordLevel = clean.level;
        pos = store_clean_line(clean, pos, pos + clean.digitCount, status);
        note_clean_line(clean, gedBuf + clean.digitCount);
        space -= clean.digitCount + clean.textLen;
        take_from_window(fp, clean.length);
    } else {
        storedLines.usable = false;
        recordLevel = read_level(fp, &pos, &space, FIRST_LEVEL, status, false, NO_CHAR, &level);
        if (space < 1) { /* the first level filled the buffer */
            gedBuf[0] = 0;
            *status = ST_EXHAUSTED;
            return gedBuf;
        }
        ahead = read_line(fp, &pos, &space, status, &lineBytes);
        if (space < 1) {
            if (ahead >= 0)
                std::ungetc(ahead, fp);
            *status = ST_EXHAUSTED;
            return pos; /* the line reader left its zero byte here */
        }
    }

    const int16_t stopLevel = partial ? 0 : recordLevel;
    int16_t lastLevel = recordLevel;
    unsigned char *lineStart = pos;
    bool nextLineFound = false; /* the record ended in front of a line */

    while (*status != ST_EXHAUSTED && *status != ST_LAST) {
        const int32_t spaceAtLine = space;
        /* The character in hand goes back, so that the next line can be
         * looked at in the stream's buffer. */
        if (ahead >= 0 && std::ungetc(ahead, fp) != EOF)
            ahead = NO_CHAR;

        if (ahead == NO_CHAR && peek_clean_line(fp, &clean) &&
            clean.digitCount + clean.textLen < space && lineStart > gedBuf &&
            !(partial && clean.level == PLUS_LEVEL)) {
            if (clean.level <= stopLevel) {
                /* The next record begins here: as the level reader leaves
                 * it, with its digits stored and cleared again. */
                std::memset(pos, 0, static_cast<size_t>(clean.digitCount));
                --pos;
                ++space;
                *status = ST_MORE;
                nextLineFound = true;
                break;
            }
            const bool jump = static_cast<int32_t>(clean.level) - lastLevel > 1;
            unsigned char *text = jump ? lineStart : pos + clean.digitCount;
            pos = store_clean_line(clean, pos, text, status);
            space -= static_cast<int32_t>(pos - lineStart);
            take_from_window(fp, clean.length);
            if (!jump)
                lastLevel = clean.level;
            if (partial && endTag != nullptr && clean.level == endLevel &&
                tag_matches(text, endTag)) {
                /* The end line begins the next piece: give it back, from
                 * where the line reader leaves the stream (past the next
                 * level's first character), so that a stream that cannot
                 * seek fails here exactly as it does there. */
                take_from_window(fp, 1);
                Kept none;
                give_back(fp, none, static_cast<int64_t>(clean.length) + 1);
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

        const int16_t lineLevel = read_level(fp, &pos, &space, stopLevel, status,
                                             lineStart > gedBuf, ahead, &level);
        ahead = NO_CHAR;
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
            skip_this_level(fp, SKIP_END);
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
        ahead = read_line(fp, &pos, &space, status, &lineBytes);
        if (!jump)
            lastLevel = lineLevel;

        if (partial && endTag != nullptr && lineLevel == endLevel &&
            tag_matches(text, endTag)) {
            /* The end line begins the next piece: give it back. */
            Kept none;
            give_back(fp, none, level.span + lineBytes);
            pos = lineStart;
            space = spaceAtLine;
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
        }
        lineStart = pos;
    }
    if (ahead >= 0)
        std::ungetc(ahead, fp);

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

/* The copying reader's cross-reference and tag checks, on one line text
 * held in memory (exactly the rules of the line reader). */
void check_line_text(const unsigned char *text)
{
    const unsigned char *p = text;
    if (*p == '@') {
        int32_t chars = 0;
        for (++p; *p != 0 && *p != '@'; ++p) {
            ++chars;
            if (outside_text_range(*p))
                ged_error(ERR_XREF_CHAR, nullptr);
            if (chars > GED_XREF_MAX)
                ged_error(ERR_XREF_LONG, nullptr);
        }
        if (*p == 0) {
            ged_error(ERR_XREF_OPEN_END, nullptr);
            return;
        }
        for (++p; is_space_or_tab(*p); ++p) {
        }
    }
    int32_t chars = 0;
    for (; *p != 0 && !is_blank(*p); ++p) {
        ++chars;
        if (outside_text_range(*p))
            ged_error(ERR_TAG_CHAR, nullptr);
        if (chars > GED_TAG_MAX)
            ged_error(ERR_TAG_LONG, nullptr);
    }
}

} // namespace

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
    const int16_t level = read_level(fp, gedBuf, limit, startLevel, status,
                                     startLevel >= 0, NO_CHAR, &info);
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
    const int c = read_line(fp, gedBuf, limit, status, &consumed);
    if (c != EOF) { /* the next level's first character goes back */
        std::ungetc(c, fp);
        --consumed;
    }
    if (bytesRead != nullptr)
        add_count(bytesRead, consumed);
}

unsigned char *ged_read_rec(FILE *fp, unsigned char *gedBuf, int32_t limit,
                            int16_t *status)
{
    return read_record(fp, gedBuf, limit, status, false, 0, nullptr);
}

unsigned char *ged_read_partial_rec(FILE *fp, unsigned char *gedBuf,
                                    int32_t limit, int16_t *status,
                                    int16_t endLevel,
                                    const unsigned char *endTag)
{
    return read_record(fp, gedBuf, limit, status, true, endLevel, endTag);
}

/* Record sizes above what a signed 32-bit space count holds are read as
 * if the buffer were that large. */
static int32_t record_limit(uint32_t limit)
{
    return limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
}

/* The tree of the record just read into gedBuf, built as ged_to_tree
 * builds it from the start of gedBuf: from the stored lines when they
 * describe the buffer, else by ged_to_tree itself. */
static NODE *tree_of_record(unsigned char *gedBuf)
{
    if (!storedLines.usable || storedLines.count == 0 || storedLines.buffer != gedBuf) {
        unsigned char *text = gedBuf;
        int16_t lineStatus;
        return ged_to_tree(&text, &lineStatus);
    }
    const StoredLine *line = storedLines.line;
    const int16_t recordLevel = line[0].level;
    *line[0].end = 0;
    NODE *root = ged_clone_node(line[0].text, nullptr, nullptr);
    if (root == nullptr)
        return nullptr;

    NODE *current = root;
    int16_t previous = recordLevel;
    for (int32_t i = 1; i < storedLines.count; ++i) {
        const int16_t level = line[i].level;
        if (level <= recordLevel)
            break;
        *line[i].end = 0;
        const int32_t rise = static_cast<int32_t>(level) - previous;
        if (rise > 1)
            return nullptr;
        NODE *node = ged_clone_node(line[i].text, nullptr, nullptr);
        if (node == nullptr)
            return nullptr;
        if (rise == 1) {
            if (ged_connect_child(current, node, -1) == nullptr)
                return nullptr;
        } else {
            for (int32_t up = -rise; up > 0; --up) {
                current = current->parent;
                if (current == nullptr)
                    return nullptr;
            }
            if (ged_connect_sibling(current, node, -1) == nullptr)
                return nullptr;
        }
        current = node;
        previous = level;
    }
    return root;
}

int32_t ged_stored_lines_export(const unsigned char *gedBuf, GedLineSpan *out,
                                int32_t room)
{
    if (!storedLines.usable || storedLines.buffer != gedBuf ||
        storedLines.count == 0 || storedLines.count > room)
        return -1;
    for (int32_t i = 0; i < storedLines.count; ++i) {
        const StoredLine &l = storedLines.line[i];
        out[i].text = static_cast<uint32_t>(l.text - gedBuf);
        out[i].end = static_cast<uint32_t>(l.end - gedBuf);
        out[i].level = l.level;
    }
    return storedLines.count;
}

/* A node record for the line text of n characters (no zero byte among
 * them) from the current pool, as ged_clone_node(text, none, none) makes
 * it; none without a pool or memory. */
static inline NODE *clone_line(unsigned char *text, size_t n)
{
    if (curPool == nullptr)
        return nullptr;
    const uint32_t size = curPool->nodeSize < sizeof(NODE)
                              ? static_cast<uint32_t>(sizeof(NODE))
                              : curPool->nodeSize;
    NODE *node = static_cast<NODE *>(curPool->ged_alloc_pool != nullptr
                                         ? curPool->ged_alloc_pool(size)
                                         : ged_alloc_pool(size));
    if (node == nullptr)
        return nullptr;
    node->line = text;
    node->length = static_cast<uint16_t>(n > UINT16_MAX ? UINT16_MAX : n);
    node->parent = nullptr;
    node->child = nullptr;
    node->sibling = nullptr;
    return node;
}

NODE *ged_tree_from_lines(unsigned char *gedBuf, const GedLineSpan *lines,
                          int32_t count)
{
    if (count <= 0 || count > STORED_LINES_MAX) {
        storedLines.usable = false;
        return tree_of_record(gedBuf);
    }
    /* tree_of_record's walk over the stored lines, with the nodes linked
     * here: each new node goes below the last one (one level down) or
     * after the last node of its own level, which ends its chain. */
    const int16_t recordLevel = lines[0].level;
    gedBuf[lines[0].end] = 0;
    NODE *root = clone_line(gedBuf + lines[0].text, lines[0].end - lines[0].text);
    if (root == nullptr)
        return nullptr;
    NODE *current = root;
    int16_t previous = recordLevel;
    for (int32_t i = 1; i < count; ++i) {
        const int16_t level = lines[i].level;
        if (level <= recordLevel)
            break;
        gedBuf[lines[i].end] = 0;
        const int32_t rise = static_cast<int32_t>(level) - previous;
        if (rise > 1)
            return nullptr;
        NODE *node = clone_line(gedBuf + lines[i].text, lines[i].end - lines[i].text);
        if (node == nullptr)
            return nullptr;
        if (rise == 1) {
            current->child = node;
            node->parent = current;
        } else {
            for (int32_t up = -rise; up > 0; --up) {
                current = current->parent;
                if (current == nullptr)
                    return nullptr;
            }
            current->sibling = node;
            node->parent = current->parent;
        }
        current = node;
        previous = level;
    }
    return root;
}

NODE *ged_read_tree(FILE *fp, unsigned char *gedBuf, uint32_t limit,
                    int16_t *status)
{
    if (ged_read_rec(fp, gedBuf, record_limit(limit), status) == nullptr)
        return nullptr;
    return tree_of_record(gedBuf);
}

NODE *ged_read_partial_tree(FILE *fp, unsigned char *gedBuf, uint32_t limit,
                            int16_t *status, int16_t endLevel,
                            const unsigned char *endTag)
{
    if (ged_read_partial_rec(fp, gedBuf, record_limit(limit), status,
                             endLevel, endTag) == nullptr)
        return nullptr;
    return tree_of_record(gedBuf);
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
    int c = next_char(fp);
    if (c != EOF)
        ++count;
    c = skip_to_level(fp, true, c, &count);
    add_count(bytesRead, count);
    if (stream_error(fp))
        ged_error(ERR_LEVEL_START, nullptr);

    if (startLevel == 0 && c == '0') {
        std::ungetc(c, fp);
        *status = ST_MORE;
        return 0;
    }

    long lineStart = -1;
    if (c != EOF) {
        lineStart = std::ftell(fp) - 1;
        line[0] = static_cast<unsigned char>(c);
        (void)std::fscanf(fp, GED_NODE_LINE_FORMAT, reinterpret_cast<char *>(line + 1));
        if (stream_error(fp))
            ged_error(ERR_LINE_FIRST, nullptr);
    }

    bool levelRead = false;
    int16_t level = 0;
    unsigned char *p = line;
    for (; is_digit(*p); ++p) {
        levelRead = true;
        level = add_digit(level, *p);
    }
    while (is_space_or_tab(*p))
        ++p;
    unsigned char *text = p;
    check_line_text(text);

    /* A negative start level never ends the record: the first line of a
     * record is always taken, so every read moves on. */
    if (levelRead && startLevel >= 0 && level <= startLevel) {
        if (std::fseek(fp, lineStart, SEEK_SET) != 0 || stream_error(fp))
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
    NODE *current = root;
    int16_t lastLevel = recordLevel;
    while (*status != ST_LAST && *status != ST_NOTHING) {
        NODE *node = nullptr;
        const int16_t level = ged_read_node(fp, recordLevel, status, &bytesRead, &node);
        if (level <= recordLevel)
            break;
        const int32_t rise = static_cast<int32_t>(level) - lastLevel;
        if (rise > 1 || node == nullptr || current == nullptr)
            continue; /* a level jump (or no node): left unconnected */
        if (rise == 1) {
            ged_connect_child(current, node, -1);
        } else {
            for (int32_t up = -rise; up > 0 && current->parent != nullptr; --up)
                current = current->parent;
            ged_connect_sibling(current, node, -1);
        }
        current = node;
        lastLevel = level;
    }
    return root;
}
