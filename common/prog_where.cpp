/*
 * prog_where.cpp: the explanation lines of fatal messages, their table,
 * and the second reading of a file that finds the line a report concerns.
 */
#include "prog_where.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include <sys/stat.h>

#include "prog_streams.h"
#include "prog_text.h"
#include "suggest.h"

namespace {

/* The error number prog_explain wrote about last in this run. */
int16_t lastExplained;


/* ---- What the programs noted ------------------------------------------ */

struct noted_facts {
    const char *program = "gedcom";
    const char *gedcom = nullptr;     /* ged2flat's input, flat2ged's output */
    const char *definition = nullptr;
    prog_reading reading = PROG_READING_NOTHING;
    uint32_t recordLimit = GED_RECORD_LIMIT;
    uint32_t recordLargest = GED_RECORD_LIMIT; /* the largest --max-record */
    const char *flatPath = nullptr;   /* flat2ged's input being converted    */
    FILE *flatFile = nullptr;
    size_t lineLength = 0;
};
noted_facts noted;

/* The value of a failed cross-reference field, per thread: a worker
 * notes it too before its report only marks its unit. */
enum { VALUE_KEPT = 256 };
thread_local char xrefValue[VALUE_KEPT];
thread_local size_t xrefValueLen;
thread_local size_t xrefLimit;

/* ---- Texts as shown ---------------------------------------------------- */

/* Bytes shown of an offending text; longer ones end in "...". */
enum { SHOWN_BYTES = 60, SHOWN_SIZE = SHOWN_BYTES * 4 + 8 };

/* An offending text: its first bytes as read, and the same shown on one
 * line of a terminal. */
struct shown {
    unsigned char raw[SHOWN_BYTES];
    size_t bytes = 0;
    bool cut = false; /* more bytes came than are kept */
    char text[SHOWN_SIZE];
};

void shown_add(shown *s, int c)
{
    if (s->bytes < SHOWN_BYTES)
        s->raw[s->bytes++] = static_cast<unsigned char>(c);
    else
        s->cut = true;
}

/* The length of the well-formed UTF-8 sequence at p (n bytes left), or 0. */
size_t utf8_length(const unsigned char *p, size_t n)
{
    size_t len = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
                 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                                : 0;
    if (len == 0 || len > n)
        return 0;
    for (size_t i = 1; i < len; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return len;
}

/* The text as shown: controls, DEL and bytes that are no UTF-8 character
 * as \xHH, so that it stays one line and shows what is there. */
const char *shown_text(shown *s)
{
    size_t len = 0;
    for (size_t i = 0; i < s->bytes;) {
        const unsigned char c = s->raw[i];
        const size_t u = c >= 0x80 ? utf8_length(s->raw + i, s->bytes - i) : 0;
        if (u > 0) {
            memcpy(s->text + len, s->raw + i, u);
            len += u;
            i += u;
        } else if (c < 32 || c >= 127) {
            snprintf(s->text + len, SHOWN_SIZE - len, "\\x%02X", static_cast<unsigned>(c));
            len += 4;
            i++;
        } else {
            s->text[len++] = static_cast<char>(c);
            i++;
        }
    }
    if (s->cut) {
        memcpy(s->text + len, "...", 3);
        len += 3;
    }
    s->text[len] = 0;
    return s->text;
}

/* ---- Reading a file again ---------------------------------------------- */

/* Bytes of a file with the line each stands on: lines end at LF, CR LF
 * or a lone CR. */
struct line_reader {
    FILE *fp;
    int64_t next = 1;  /* the line of the next byte        */
    int64_t line = 1;  /* the line of the byte last read   */
};

int lr_get(line_reader *r)
{
    const int c = getc_unlocked(r->fp);
    r->line = r->next;
    if (c == '\n') {
        r->next++;
    } else if (c == '\r') {
        const int d = getc_unlocked(r->fp);
        if (d != '\n')
            r->next++;
        if (d != EOF)
            ungetc(d, r->fp);
    }
    return c;
}

/* The rest of the line from c on (c included) into s. */
void rest_of_line(line_reader *r, int c, shown *s)
{
    while (c != EOF && c != '\n' && c != '\r') {
        shown_add(s, c);
        c = lr_get(r);
    }
}

/* path opened again for a second reading, when it is a regular file that
 * is not a device name. */
FILE *open_again(const char *path)
{
    if (!path || equal_nocase(path, "SCREEN") || equal_nocase(path, "PRINTER"))
        return nullptr;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return fopen(path, "rb");
}

/* One line of GEDCOM text as the record reader reads it: the level
 * (digits or "+"), one delimiter, then the text up to its CR or LF, read
 * by the line rules; what each part holds. */
struct gedcom_line {
    int64_t line = 0;     /* where its level stands              */
    int16_t level = 0;    /* as the reader computes it           */
    int32_t digits = 0;   /* level digits stored                 */
    int32_t stored = 0;   /* text bytes stored, its CR or LF too */
    shown text;           /* the text after the delimiter        */
    shown xref;           /* the cross-reference between its "@" */
    int32_t xrefChars = 0;
    bool xrefBad = false; /* a character outside 32 to 127       */
    bool xrefOpen = false;/* the line ended inside it            */
    bool hasXref = false;
    shown tag;
    int32_t tagChars = 0;
    bool tagBad = false;
};

enum line_phase { AT_BLANKS, AT_XREF, AT_XREF_BLANKS, AT_TAG, AT_VALUE };

/* Reads the line whose level begins with c; returns the character after
 * it (EOF, or the first one of the filler that follows). */
int read_gedcom_line(line_reader *r, int c, gedcom_line *g)
{
    /* Field by field: a whole new line would clear the texts' buffers,
     * for every line of a file of millions. */
    for (shown *t : {&g->text, &g->xref, &g->tag}) {
        t->bytes = 0;
        t->cut = false;
    }
    g->level = 0;
    g->digits = g->stored = g->xrefChars = g->tagChars = 0;
    g->xrefBad = g->xrefOpen = g->hasXref = g->tagBad = false;
    g->line = r->line;
    int32_t value = 0;
    while (char_is_level_start(c)) {
        if (c == '+') {
            value = 19;
        } else {
            value = static_cast<int16_t>(value * 10 + (c - '0'));
            g->digits++;
        }
        c = lr_get(r);
    }
    g->level = static_cast<int16_t>(value);
    if (c == EOF)
        return EOF;
    line_phase phase = AT_BLANKS;
    for (;;) {
        c = lr_get(r);
        if (c == EOF)
            return EOF;
        if (!char_is_line_end(c))
            shown_add(&g->text, c);
        for (bool again = true; again;) {
            again = false;
            switch (phase) {
            case AT_BLANKS:
                if (char_is_space_or_tab(c))
                    break;
                if (c == '@') {
                    phase = AT_XREF;
                    g->hasXref = g->xrefOpen = true;
                    break;
                }
                phase = AT_TAG;
                again = true;
                break;
            case AT_XREF:
                if (c == '@') {
                    phase = AT_XREF_BLANKS;
                    g->xrefOpen = false;
                } else if (!char_is_line_end(c)) {
                    g->xrefChars++;
                    g->xrefBad = g->xrefBad || char_outside_text(c);
                    shown_add(&g->xref, c);
                }
                break;
            case AT_XREF_BLANKS:
                if (!char_is_space_or_tab(c)) {
                    phase = AT_TAG;
                    again = true;
                }
                break;
            case AT_TAG:
                if (char_is_blank(c)) {
                    if (!char_is_line_end(c))
                        phase = AT_VALUE;
                } else {
                    g->tagChars++;
                    g->tagBad = g->tagBad || char_outside_text(c);
                    shown_add(&g->tag, c);
                }
                break;
            case AT_VALUE:
                break;
            }
        }
        if (char_is_line_end(c)) {
            if (!(phase == AT_XREF && g->xrefOpen))
                g->stored++; /* the line end is stored, but not inside a reference */
            break;
        }
        g->stored++;
    }
    return lr_get(r);
}

/* Where a report stands, and the text it names. */
struct place {
    int64_t line = 0; /* 0: not known */
    char detail[SHOWN_SIZE * 2] = "";
};

/* Passes over the filler from *c up to the next level's start.  With
 * noteText, the first text there that is neither filler nor a level is
 * noted in at (with its line) and the pass ends on it: true then. */
bool pass_filler(line_reader *r, int *c, bool noteText, place *at)
{
    while (*c != EOF && !char_is_level_start(*c)) {
        if (noteText && !char_is_filler(*c)) {
            shown s;
            at->line = r->line;
            rest_of_line(r, *c, &s);
            snprintf(at->detail, sizeof at->detail, "%s", shown_text(&s));
            return true;
        }
        *c = lr_get(r);
    }
    return false;
}

/* The first line of the GEDCOM text at path that breaks the rule of
 * err_no (201 to 206, 2060). */
bool find_rule_break(const char *path, int16_t err_no, place *at)
{
    FILE *fp = open_again(path);
    if (!fp)
        return false;
    line_reader r{fp};
    bool found = false;
    int c = lr_get(&r);
    if (c == 0xEF) { /* a UTF-8 byte-order mark begins the file unread */
        const int c2 = lr_get(&r);
        const int c3 = c2 == 0xBB ? lr_get(&r) : EOF;
        if (c2 == 0xBB && c3 == 0xBF) {
            c = lr_get(&r);
        } else {
            rewind(fp);
            r = line_reader{fp};
            c = lr_get(&r);
        }
    }
    found = pass_filler(&r, &c, err_no == 2060, at);
    static gedcom_line g;
    while (c != EOF && !found) {
        c = read_gedcom_line(&r, c, &g);
        const int32_t readerLimit = ged_xref_limit();
        const bool longXref = g.xrefChars > readerLimit, longTag = g.tagChars > GED_TAG_MAX;
        if (err_no == 202 && longXref) {
            /* The option that reads it, where one can. */
            char use[48] = "";
            if (g.xrefChars <= GED_XREF_LIMIT_MAX)
                snprintf(use, sizeof use, "use --max-xref=%d or ", static_cast<int>(g.xrefChars));
            at->line = g.line;
            snprintf(at->detail, sizeof at->detail,
                     "@%s%s\" has %d characters between its @, more than %d; %s",
                     shown_text(&g.xref), g.xrefOpen ? "" : "@", static_cast<int>(g.xrefChars),
                     static_cast<int>(readerLimit), use);
            found = true;
        } else if (err_no == 201 && g.xrefBad) {
            at->line = g.line;
            snprintf(at->detail, sizeof at->detail, "@%s%s\" has %d characters",
                     shown_text(&g.xref), g.xrefOpen ? "" : "@", static_cast<int>(g.xrefChars));
            found = true;
        } else if ((err_no == 203 && g.tagBad) || (err_no == 204 && longTag)) {
            at->line = g.line;
            snprintf(at->detail, sizeof at->detail, "%s\" has %d characters",
                     shown_text(&g.tag), static_cast<int>(g.tagChars));
            found = true;
        } else if (err_no == 205 && g.xrefOpen) {
            at->line = g.line;
            snprintf(at->detail, sizeof at->detail, "%s", shown_text(&g.text));
            found = true;
        }
        if (!found)
            found = pass_filler(&r, &c, err_no == 206, at);
    }
    fclose(fp);
    return found;
}

/* A record that does not fit the limit: its first line, cross-reference
 * and tag, and the bytes it takes as stored. */
struct big_record {
    int64_t line = 0;
    char name[SHOWN_SIZE * 2] = "";
    int64_t size = 0;
    bool last = false; /* the file's last record */
};

/* The first record of the GEDCOM text at path that does not fit in limit
 * bytes as the record reader stores it: for each kept line its level
 * digits and its text with the one CR or LF that ended it, one byte at
 * the end, and room for the first digit of the next record's level.  A
 * line deeper than one step below the one before is not kept. */
bool find_big_record(const char *path, uint32_t limit, big_record *big)
{
    FILE *fp = open_again(path);
    if (!fp)
        return false;
    line_reader r{fp};
    int c = lr_get(&r);
    while (c != EOF && !char_is_level_start(c))
        c = lr_get(&r);
    static gedcom_line g;
    bool open = false, found = false;
    int16_t recordLevel = 0, lastLevel = 0;
    int64_t size = 0;
    auto close_record = [&](bool last) {
        const int64_t room = last ? limit : static_cast<int64_t>(limit) - 1;
        if (open && size + 1 > room) {
            big->size = size + 1;
            big->last = last;
            found = true;
        }
    };
    while (c != EOF && !found) {
        c = read_gedcom_line(&r, c, &g);
        if (!open || (g.digits > 0 && g.level <= recordLevel)) {
            close_record(false);
            if (found)
                break;
            open = true;
            recordLevel = lastLevel = g.level;
            size = g.digits + g.stored;
            big->line = g.line;
            if (g.hasXref)
                snprintf(big->name, sizeof big->name, "@%s@ %s", shown_text(&g.xref),
                         shown_text(&g.tag));
            else
                snprintf(big->name, sizeof big->name, "%s", shown_text(&g.tag));
        } else if (g.level - lastLevel <= 1) {
            size += g.digits + g.stored;
            lastLevel = g.level;
        }
        while (c != EOF && !char_is_level_start(c))
            c = lr_get(&r);
    }
    if (!found)
        close_record(true);
    fclose(fp);
    return found;
}

/* The function line of the definition at path whose handler is not
 * registered: the first that stands under a pattern tagged like the data
 * line (dataTag), else the first of all. */
bool find_unknown_handler(const char *path, const unsigned char *dataTag, place *at)
{
    FILE *fp = open_again(path);
    if (!fp)
        return false;
    enum { LEVELS = 64, WORD = 64 };
    static char tags[LEVELS][WORD];
    char text[512];
    int64_t lineNo = 0, firstLine = 0;
    char firstName[WORD] = "";
    bool found = false;
    /* Lines as fgets gives them, numbered by their LF: a definition file
     * of lone CRs counts as one line here. */
    while (!found && fgets(text, sizeof text, fp)) {
        lineNo++;
        const char *p = text;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p < '0' || *p > '9')
            continue;
        int32_t level = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            level = level < 10000 ? level * 10 + (*p - '0') : level;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '@') {
            const char *close = strchr(p + 1, '@');
            p = close ? close + 1 : p + strlen(p);
            while (*p == ' ' || *p == '\t')
                p++;
        }
        char tag[WORD];
        size_t n = 0;
        for (; !is_word_end(static_cast<unsigned char>(*p)) && n < WORD - 1; p++)
            tag[n++] = *p;
        tag[n] = 0;
        while (!is_word_end(static_cast<unsigned char>(*p)))
            p++;
        if (level < LEVELS)
            copy_bounded(tags[level], WORD, tag);
        if (tag[0] != '-' && tag[0] != '+')
            continue;
        while (is_blank_char(*p))
            p++;
        char name[WORD];
        n = 0;
        for (; !is_word_end(static_cast<unsigned char>(*p)) && n < WORD - 1; p++)
            name[n++] = *p;
        name[n] = 0;
        if (get_func(ged_u(name)) < numFuncsUsed)
            continue;
        if (!firstLine) {
            firstLine = lineNo;
            copy_bounded(firstName, WORD, name);
        }
        if (dataTag && level >= 1 && level < LEVELS && ged_match(ged_u(tags[level - 1]), dataTag) == 0) {
            at->line = lineNo;
            snprintf(at->detail, sizeof at->detail, "%s", name);
            found = true;
        }
    }
    fclose(fp);
    if (!found && firstLine) {
        at->line = firstLine;
        snprintf(at->detail, sizeof at->detail, "%s", firstName);
        found = true;
    }
    return found;
}

/* The line of the flat input that begins at offset: one more than the
 * line feeds before it. */
int64_t flat_line_at(const char *path, int64_t offset)
{
    FILE *fp = open_again(path);
    if (!fp || offset < 0) {
        if (fp)
            fclose(fp);
        return 0;
    }
    int64_t line = 1;
    for (int64_t i = 0; i < offset; i++) {
        const int c = getc_unlocked(fp);
        if (c == EOF)
            break;
        if (c == '\n')
            line++;
    }
    fclose(fp);
    return line;
}

/* ---- The lines ---------------------------------------------------------- */

/* "PROGRAM: FILE:LINE: " then the text; FILE and LINE where known. */
void say(const char *file, int64_t line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void say(const char *file, int64_t line, const char *format, ...)
{
    fprintf(stderr, "%s: ", noted.program);
    if (file && line > 0)
        fprintf(stderr, "%s:%lld: ", file, static_cast<long long>(line));
    else if (file)
        fprintf(stderr, "%s: ", file);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

/* The file the library is reading GEDCOM text from. */
const char *reading_path(void)
{
    switch (noted.reading) {
    case PROG_READING_DEFINITION:
        return noted.definition;
    case PROG_READING_GEDCOM:
        return noted.gedcom;
    default:
        return nullptr;
    }
}

bool is_folder(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* The texts of the malformed-text reports: the one with the offending
 * text (%s) and the one without, when the line is not found. */
struct rule_text {
    int16_t err_no;
    const char *found;
    const char *unfound;
};

const rule_text RULE_TEXTS[] = {
    {201, "the cross-reference \"%s, one of them outside 32 to 127; use ASCII letters, digits "
          "and _ in identifiers",
     "a cross-reference holds a character outside 32 to 127; use ASCII letters, digits and _ "
     "in identifiers"},
    {202, "the cross-reference \"%sshorten the identifier",
     "a cross-reference has more characters between its @ than the limit; use "
     "--max-xref=CHARS (up to 255) or shorten the identifier"},
    {203, "the tag \"%s, one of them outside 32 to 127; fix the tag (accented letters "
          "belong in values)",
     "a tag holds a character outside 32 to 127; fix the tag (accented letters belong in "
     "values)"},
    {204, "the tag \"%s, more than 31; shorten it", "a tag has more than 31 characters; shorten it"},
    {205, "the line \"%s\" opens a cross-reference with @ and does not close it; complete "
          "the cross-reference, or put the text in a value",
     "a line opens a cross-reference with @ and does not close it; complete the "
     "cross-reference, or put the text in a value"},
    {206, "\"%s\" stands between two lines without a level number; join it to the line "
          "before, or make it a CONT line",
     "text between two lines has no level number, or the record is larger than the record "
     "buffer; join a wrapped line to the one before, or try --max-record"},
    {2060, "the file begins with \"%s\", not with a level number; check that it is a "
           "%s file and that the file names are in their order",
     "the file does not begin with a level number; check that it is a %s file and that "
     "the file names are in their order"},
};

void explain_rule(int16_t err_no)
{
    const char *path = reading_path();
    const rule_text *t = nullptr;
    for (const rule_text &r : RULE_TEXTS)
        if (r.err_no == err_no)
            t = &r;
    if (!t)
        return;
    static place at;
    at = place{};
    const char *kind = noted.reading == PROG_READING_DEFINITION ? "definition" : "GEDCOM";
    /* Each text takes the offending text, then (2060 only) the file's kind. */
    if (find_rule_break(path, err_no, &at))
        say(path, at.line, t->found, at.detail, kind);
    else
        say(path, 0, t->unfound, kind);
}

void explain_memory(int16_t err_no)
{
    if (err_no == 1)
        say(nullptr, 0, "the program's memory was damaged (error 1); please report it with "
                        "the input and the definition file");
    else
        say(nullptr, 0, "the system could not supply memory (error %d); free memory and run "
                        "again%s",
            static_cast<int>(err_no),
            noted.recordLimit > GED_RECORD_LIMIT ? ", or give a smaller --max-record" : "");
}

void explain_io(int16_t err_no)
{
    if (err_no == 108) {
        say(reading_path(), 0, "cannot go back to an earlier byte: it is a pipe or a terminal, "
                               "not a file; save the input to a file first and name that file");
        return;
    }
    if (err_no == 109) {
        const char *path = prog_failed_output();
        if (!path && noted.gedcom && noted.reading == PROG_READING_NOTHING)
            path = noted.gedcom;
        say(path, 0, "writing failed (a full disk or a failing device); free space or check "
                     "the device and run again: the output stops at the last complete record");
        return;
    }
    const char *path = noted.flatPath ? noted.flatPath : reading_path();
    if (is_folder(path))
        say(path, 0, "reading failed (error %d): it is a folder, not a file; name a readable "
                     "file",
            static_cast<int>(err_no));
    else
        say(path, 0, "reading failed (error %d); check the disk or device, and read from a "
                     "plain file",
            static_cast<int>(err_no));
}

void explain_grammar(int16_t err_no, NODE *dataCtxt)
{
    if (err_no == 303) {
        static place at;
        at = place{};
        const unsigned char *tag = dataCtxt ? ged_get_tag(dataCtxt) : nullptr;
        if (find_unknown_handler(noted.definition, tag, &at)) {
            const char *names[GED_MAX_FUNCS];
            size_t count = 0;
            for (int16_t i = 0; i < numFuncsUsed && i < GED_MAX_FUNCS; i++)
                names[count++] = ged_s(funcsArray[i].name);
            const char *nearest = suggest_nearest(at.detail, names, count);
            char hint[SHOWN_SIZE] = "";
            if (nearest)
                snprintf(hint, sizeof hint, " (%s?)", nearest);
            say(noted.definition, at.line,
                "\"%s\" is not a handler of %s%s; fix its name (case counts, and a blank "
                "must follow - or +)",
                at.detail, noted.program, hint);
        }
        else
            say(noted.definition, 0,
                "a function line names a handler that %s does not have; fix its name (case "
                "counts, and a blank must follow - or +)",
                noted.program);
        return;
    }
    if (err_no == 304) {
        const bool definition = noted.reading != PROG_READING_GEDCOM;
        const char *path = definition ? noted.definition : noted.gedcom;
        const uint32_t limit = definition ? uint32_t{GED_RECORD_LIMIT} : noted.recordLimit;
        static big_record big;
        big = big_record{};
        if (!find_big_record(path, limit, &big)) {
            if (definition)
                say(path, 0, "a record does not fit the record buffer of %lu bytes; split it",
                    static_cast<unsigned long>(limit));
            else
                say(path, 0, "a record does not fit the record buffer of %lu bytes; use "
                             "--max-record=N with a larger N",
                    static_cast<unsigned long>(limit));
            return;
        }
        const int64_t room = big.last ? limit : static_cast<int64_t>(limit) - 1;
        if (definition) {
            say(path, big.line, "the definition record %s takes %lld bytes as stored, over the "
                                "limit of %lld for definition records; split it",
                big.name, static_cast<long long>(big.size), static_cast<long long>(room));
            return;
        }
        const int64_t fits = big.last ? big.size : big.size + 1;
        if (fits > static_cast<int64_t>(noted.recordLargest))
            say(path, big.line, "the record %s takes %lld bytes as stored, over the limit of "
                                "%lld and over the largest --max-record; shorten it",
                big.name, static_cast<long long>(big.size), static_cast<long long>(room));
        else
            say(path, big.line, "the record %s takes %lld bytes as stored, over the limit of "
                                "%lld; use --max-record=%lld",
                big.name, static_cast<long long>(big.size), static_cast<long long>(room),
                static_cast<long long>(fits));
        return;
    }
    say(noted.definition, 0, "the grammar engine failed (error %d); please report it with the "
                             "definition file",
        static_cast<int>(err_no));
}

void explain_open(void)
{
    const prog_open_failure *f = prog_failed_open();
    if (!f || !f->path) {
        say(nullptr, 0, "no definition file is named; give %s first and then the definition "
                        "file",
            strcmp(noted.program, "flat2ged") == 0 ? "the GEDCOM file to write"
                                                   : "the GEDCOM file");
        return;
    }
    const bool writing = strpbrk(f->mode, "wa+") != nullptr;
    if (equal_nocase(f->path, "PRINTER")) {
        say(f->path, 0, "cannot be opened for %s: %s; this system has no printer at /dev/lp0: "
                        "name a file or SCREEN instead",
            writing ? "writing" : "reading", f->err ? strerror(f->err) : "no such device");
        return;
    }
    const char *advice =
        writing ? "check that its folder exists and may be written"
                : "check the name (relative to the current folder) and the order of the file "
                  "names";
    say(f->path, 0, "cannot be opened for %s: %s; %s", writing ? "writing" : "reading",
        f->err ? strerror(f->err) : "no such device", advice);
}

void explain_bad_xref(void)
{
    const int64_t offset =
        noted.flatFile ? ftello(noted.flatFile) - static_cast<int64_t>(noted.lineLength) : -1;
    const int64_t line = flat_line_at(noted.flatPath, offset);
    static shown v;
    v = shown{};
    for (size_t i = 0; i < xrefValueLen; i++)
        shown_add(&v, static_cast<unsigned char>(xrefValue[i]));
    const char *value = shown_text(&v);
    const char *inner = xrefValue;
    size_t innerLen = xrefValueLen;
    if (xrefValueLen > 0 && xrefValue[0] == '@') {
        inner = xrefValue + 1;
        innerLen = xrefValueLen - 1;
        if (innerLen > 0 && inner[innerLen - 1] == '@')
            innerLen--;
    }
    bool bad = false;
    for (size_t i = 0; i < innerLen; i++)
        bad = bad || char_outside_text(static_cast<unsigned char>(inner[i])) || inner[i] == '@';
    if (xrefValueLen == 0 || innerLen == 0)
        say(noted.flatPath, line, "the field that becomes the cross-reference is empty; give "
                                  "every line its identifier");
    else if (bad)
        say(noted.flatPath, line, "the cross-reference \"%s\" holds a character outside 32 to "
                                  "127 or an @, which GEDCOM readers refuse; use ASCII letters, "
                                  "digits and _ in identifiers",
            value);
    else
        say(noted.flatPath, line, "the cross-reference \"%s\" has %zu characters, more than %d; "
                                  "shorten the identifiers (a cut would merge records)",
            value, innerLen, static_cast<int>(xrefLimit));
}

} // namespace

/* A run starts here with nothing noted: a note left by a run before it in
 * the same process (a harness calls the programs' main again) would point
 * into that run's freed pools. */
void prog_note_program(const char *name)
{
    noted = noted_facts{};
    noted.program = name;
    lastExplained = 0;
}

int16_t prog_last_explained(void) { return lastExplained; }

void prog_note_files(const char *gedcom, const char *definition)
{
    noted.gedcom = gedcom;
    noted.definition = definition;
}

void prog_note_reading(prog_reading what) { noted.reading = what; }

void prog_note_record_limit(uint32_t bytes, uint32_t largest)
{
    noted.recordLimit = bytes;
    noted.recordLargest = largest;
}

void prog_note_flat_input(const char *path, FILE *fp)
{
    noted.flatPath = path;
    noted.flatFile = fp;
}

void prog_note_line_length(size_t n) { noted.lineLength = n; }

void prog_note_xref_value(const char *value, size_t n, size_t limit)
{
    xrefLimit = limit;
    xrefValueLen = n < size_t{VALUE_KEPT} ? n : size_t{VALUE_KEPT};
    memcpy(xrefValue, value, xrefValueLen);
}

void prog_explain(int16_t err_no, NODE *dataCtxt)
{
    lastExplained = err_no;
    fflush(stdout);
    if (err_no < 100)
        explain_memory(err_no);
    else if (err_no < 200)
        explain_io(err_no);
    else if (err_no < 300 || err_no == 2060)
        explain_rule(err_no);
    else if (err_no < 400)
        explain_grammar(err_no, dataCtxt);
    else if (err_no == 410)
        explain_open();
    else if (err_no == PROG_BAD_XREF)
        explain_bad_xref();
    else
        say(nullptr, 0, "internal error %d; please report it with the input and the "
                        "definition file",
            static_cast<int>(err_no));
}

void prog_tell_nothing_defined(bool hasDefinition)
{
    const bool f2g = strcmp(noted.program, "flat2ged") == 0;
    if (!hasDefinition)
        say(noted.definition, 0,
            "no DEFINITION record, so %s; name %s first and the definition file second",
            f2g ? "no output was created or changed" : "no record type is defined and nothing "
                                                       "would be written",
            f2g ? "the GEDCOM file to write" : "the GEDCOM file");
    else
        say(noted.definition, 0,
            "its DEFINITION record defines no record type (no define_record line), so "
            "nothing would be written; add a define_record line (%s --check %s lists what "
            "is passed over)",
            noted.program, noted.definition ? noted.definition : "DEFFILE");
}
