/*
 * defcheck: reading a definition file as ged2flat or flat2ged would, and
 * saying where the run would pass something over or read it otherwise.
 *
 * The work goes in three steps over the loaded tree, all of it kept in
 * one pool that is destroyed at the end:
 * 1. the tree's lines in pre-order (node_info), each with its line in the
 *    file (map_lines) and its parent;
 * 2. in that order, each line's role (pattern, template, function line,
 *    definition line, ...), from its parent's role and its earlier
 *    siblings, with the findings of the file's shape, and the definition
 *    lines applied to a model of the record types and fields;
 * 3. with every type and field known, the checks that need them: function
 *    lines, tags, templates.
 * No step recurses, so no depth of the tree can exhaust the stack.
 */
#include "defcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "gedcom.h"
#include "gedtags.h"
#include "prog_text.h"
#include "suggest.h"

namespace {

// Most of these limits size arrays that live on the stack or inside checker. Where a limit is
// reached, the code either cuts the text or stops remembering more; it does not allocate.
enum {
    // One slot for each letter A to Z; type_index maps a letter to its slot, so 'A' + index gives
    // the letter back in findings.
    TYPES = 26,
    TAG_KEEP = 32,          /* tag characters kept per line (the reader
                               refuses tags of more than 31)             */
    CALL_NAME_MAX = GED_CALL_NAME_MAX, /* tag characters naming a handler */
    WORD_MAX = 64,          /* handler names and keys as written, kept   */
    MATCH_MAX = 120,        /* line characters compared by map_lines     */
    SHOW_MAX = 40,          /* characters of a written text in a finding */
    FIELD_DEFS_MAX = 4096,  /* defined fields remembered                 */
    TYPE_USES_MAX = 64,     /* type uses of definition lines remembered  */
    // Room for a current folder plus a parameter value appended to it. normal_path relies on this
    // split when it tells getcwd how much it may fill.
    PATH_SIZE = 4096 + PARM_VALUE_SIZE,
    POOL_SIZE = 16384,
    TREEPATH_SIZE = 30      /* flat2ged's "OUTPUT <node>" path buffer    */
};

// role_of gives each line its role from the role of its parent, so a role steers the whole
// subtree: everything below an R_IGNORED line becomes R_IGNORED too.
enum role : uint8_t {
    R_ROOT,
    R_DEFREC,    /* a DEFINITION record                                  */
    R_DEFLINE,   /* a line below it                                      */
    R_PATTERN,   /* a pattern record or line (ged2flat)                  */
    R_TEMPLATES, /* the record holding the templates (OUTPUT)            */
    R_TEMPLATE,  /* a template line (flat2ged)                           */
    R_COPIED,    /* a line of a record copied to the output              */
    R_FUNC,      /* a function line that runs                            */
    R_IGNORED    /* read by nothing (findings say so where it matters)   */
};

// One entry per tree line, stored in pre-order, so a parent has a smaller index than its children.
// Index 0 is the root, which stands for no line of the file.
struct node_info {
    NODE *node;
    // 0 until map_lines runs. A line that could not be placed takes the number of the node before
    // it.
    int32_t line;
    int32_t parent;      /* index, -1 for the root                       */
    // Set for template lines only, since a repeated pattern line becomes R_IGNORED instead. Lines
    // below a repeated template line inherit its value unless they repeat a sibling of their own.
    int32_t dupOf;       /* earlier sibling with the same tag, or -1     */
    // Filled by role_of as the children are met in order, so for any child it tells whether a line
    // that is not a function line came earlier.
    int32_t patternLine; /* line of the first child that is not a
                            function line; 0 while there is none         */
    role r;
    bool deadNoted;      /* the finding on its unused function lines made */
    char tag[TAG_KEEP];  /* the first word of the line after any xref   */
};

// What the definition lines say about one record type. define_type resets an entry and
// apply_record then fills in what the line gives; only an entry with defined set may be relied on.
struct type_info {
    bool defined;
    int32_t line;                 /* its define_record (or define_field)  */
    // Tells a type with a FILE of its own from one without, so that the clash search in
    // apply_record compares only files that were written down.
    bool fileGiven;
    char file[PARM_VALUE_SIZE];
    char node[PARM_VALUE_SIZE];   /* template name (flat2ged)             */
};

// Entries are appended as the define_field lines come, without a check for repeats; a repeated
// pair does not change what field_defined answers.
struct field_def {
    int16_t type;
    int16_t id;
};

// A definition line may refer to a type that a later line defines. Such uses wait here until
// check_tree has applied every definition, and are judged then.
struct type_use {
    int16_t type;
    int32_t line;
    char key[PARM_KEY_SIZE];
};

// The state of one check, shared by all the steps. It lives in defcheck_file's frame, while nodes
// and siblings point into the pool and end with it; only the result outlives the check.
struct checker {
    const defcheck_vocab *v;
    defcheck_result *r;
    const char *path;
    node_info *nodes;
    int32_t count;
    int32_t *siblings;   /* hash of (parent, tag) to node index + 1     */
    // Table size minus 1. The size is a power of two, so masking a hash with it gives a valid
    // slot.
    uint32_t siblingMask;
    type_info types[TYPES];
    // Moved by each define_record line, also by one that repeats a type, so the define_field lines
    // that follow belong to that type.
    int16_t current;     /* the type define_field adds to               */
    field_def fields[FIELD_DEFS_MAX];
    int32_t fieldCount;
    // Set once a definition found no room in fields. From then on a field that is not found may
    // still have been defined, so field_defined answers true.
    bool fieldsFull;
    type_use uses[TYPE_USES_MAX];
    int32_t useCount;
    int32_t firstDefinition; /* index of the first DEFINITION record, -1 */
    int32_t firstTemplates;  /* index of the first templates record, -1  */
};

/* ---- small text helpers ------------------------------------------ */

bool in_list(const char *word, const char *const *list)
{
    // A null list counts as an empty one, so optional vocabulary lists can be passed without a
    // test.
    for (; list && *list; list++)
        if (strcmp(word, *list) == 0)
            return true;
    return false;
}

/* src into dst (size bytes), cut to fit and always terminated. */
void copy_text(char *dst, size_t size, const char *src)
{
    if (size == 0)
        return;
    // At most size - 1 characters are looked at, which leaves room for the terminator; a null src
    // gives the empty text.
    size_t n = src ? strnlen(src, size - 1) : 0;
    // With a null src n is 0, and memcpy must not be handed a null pointer even for no bytes.
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

/* The first word of s, at most max characters of it, into out (size max+1). */
void first_word(const char *s, char *out, size_t max)
{
    // Leading blanks are not skipped: a text that begins with a blank gives an empty word, as does
    // a null one. function_line reads an empty word as a missing handler name.
    size_t n = 0;
    while (s && s[n] && !is_blank_char(s[n]) && n < max) {
        out[n] = s[n];
        n++;
    }
    out[n] = '\0';
}

/* text for a finding: at most SHOW_MAX characters, "..." when cut. */
const char *show(const char *text, char *buf)
{
    // Looking one character past the limit is enough to tell a text of exactly 40 characters,
    // shown whole, from a longer one.
    size_t n = strnlen(text, SHOW_MAX + 1);
    // A short text is returned itself and buf stays unused, so the result is valid only while both
    // text and buf are. A finding that shows two texts needs two buffers.
    if (n <= SHOW_MAX)
        return text;
    // buf must hold SHOW_MAX + 4 bytes: 40 characters, three dots and the terminator, which the
    // copy of 4 bytes brings along.
    memcpy(buf, text, SHOW_MAX);
    memcpy(buf + SHOW_MAX, "...", 4);
    return buf;
}

// Cuts trailing blanks in place, so callers hand it a copy when the written text is still needed.
// A text of blanks alone becomes empty.
void trim_right(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && is_blank_char(s[n - 1]))
        s[--n] = '\0';
}

// The empty text counts as blank, so callers can use this to ask whether anything is left to
// report.
bool blank_text(const char *s)
{
    for (; *s; s++)
        if (!is_blank_char(*s))
            return false;
    return true;
}

/* Appends to the text in buf (size bytes, *at used), cut at its end. */
[[gnu::format(printf, 4, 5)]] void append(char *buf, size_t size, size_t *at, const char *fmt, ...)
{
    // Also keeps size - *at below from wrapping round, as both are unsigned.
    if (*at >= size)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + *at, size - *at, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, which may lie past the buffer.
    // With size 64, *at 60 and a text of 10 characters, *at becomes 70 and is set back to 63, the
    // place of the terminator; later calls then add nothing.
    if (n > 0)
        *at += static_cast<size_t>(n);
    if (*at >= size)
        *at = size - 1;
}

/* ---- findings ----------------------------------------------------- */

[[gnu::format(printf, 3, 4)]] void add(checker *c, int32_t line, const char *fmt, ...)
{
    defcheck_result *r = c->r;
    // Findings past the limit are only counted, so defcheck_print can still tell how many there
    // were.
    if (r->count >= DEFCHECK_FINDINGS_MAX) {
        r->dropped++;
        return;
    }
    defcheck_finding *f = &r->items[r->count++];
    f->line = line;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(f->text, sizeof f->text, fmt, ap);
    va_end(ap);
}

/* Stable, by line; a handful of findings at most in practice. */
void sort_findings(defcheck_result *r)
{
    for (int32_t i = 1; i < r->count; i++) {
        defcheck_finding f = r->items[i];
        int32_t j = i;
        // The strict comparison leaves findings of the same line in the order in which they were
        // made.
        while (j > 0 && r->items[j - 1].line > f.line) {
            r->items[j] = r->items[j - 1];
            j--;
        }
        r->items[j] = f;
    }
}

/* ---- numbers as the programs read them ---------------------------- */

struct number_read {
    bool digits;   /* at least one digit                              */
    bool rest;     /* something other than blanks follows the digits */
    int32_t value; /* held to the 16-bit range, as the programs do    */
};

// Takes blanks, one optional sign and digits, and stops at the first other character. "12x" gives
// value 12 with rest set; "abc" gives value 0 with digits unset and rest set.
number_read read_number(const char *s)
{
    number_read n = {false, false, 0};
    while (is_blank_char(*s))
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    int32_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        n.digits = true;
        // Digits stop counting once the value is past 32768, so v stays at or below 327689 and
        // cannot overflow however many digits follow. The remaining digits are still stepped over,
        // so they do not appear as rest.
        if (v <= INT16_MAX + 1)
            v = v * 10 + (*s - '0');
    }
    // The sign is applied before the limits, because the negative range reaches one further:
    // "-40000" becomes -40000 and is then held to -32768.
    if (negative)
        v = -v;
    if (v > INT16_MAX)
        v = INT16_MAX;
    if (v < INT16_MIN)
        v = INT16_MIN;
    n.value = v;
    n.rest = !blank_text(s);
    return n;
}

// 'c' and 'C' both give 2. Anything that does not begin with a letter, the empty text included,
// gives 0, which is type A; check_values reports such a value where one was written.
int16_t type_index(const char *value)
{
    char u = upper_ascii(value[0]);
    return (u >= 'A' && u <= 'Z') ? static_cast<int16_t>(u - 'A') : 0;
}

/* ---- vocabulary lookups ------------------------------------------- */

const defcheck_handler *find_handler(const defcheck_vocab *v, const char *name)
{
    // Names must match exactly, letter case included. Null means the vocabulary has no such
    // handler, and callers have to test for it.
    for (size_t i = 0; i < v->handlerCount; i++)
        if (strcmp(v->handlers[i].name, name) == 0)
            return &v->handlers[i];
    return nullptr;
}

// The index counts for h->keys and equally for the PARM_STRUCT array that check_parms fills, since
// both keep the same order. -1 means the handler has no such key.
int32_t key_index(const defcheck_handler *h, const char *name)
{
    for (int16_t k = 0; k < h->keyCount; k++)
        if (strcmp(h->keys[k].name, name) == 0)
            return k;
    return -1;
}

/* "name is not a handler of PROGRAM" with the nearest name of those used
 * as use, or the other program's claim to it. */
void unknown_handler(checker *c, int32_t line, const char *name, uint8_t use, const char *then)
{
    char buf[SHOW_MAX + 4];
    const defcheck_vocab *v = c->v;
    // A name that belongs to the other program is a mix-up rather than a misspelling, so it is
    // tested before a similar name is looked for.
    if (v->other && find_handler(v->other, name)) {
        add(c, line, "%s is a %s handler, not a %s one; %s", name, v->other->program, v->program,
            then);
        return;
    }
    // At most 32 names are offered to suggest_nearest; handlers past that are not suggested, but
    // find_handler still knows them.
    const char *names[32];
    size_t n = 0;
    for (size_t i = 0; i < v->handlerCount && n < 32; i++)
        if (v->handlers[i].use & use)
            names[n++] = v->handlers[i].name;
    const char *near = suggest_nearest(name, names, n);
    if (near)
        add(c, line, "%s is not a %s handler (%s?); %s", show(name, buf), v->program, near, then);
    else
        add(c, line, "%s is not a %s handler; %s", show(name, buf), v->program, then);
}

/* ---- types and fields --------------------------------------------- */

bool field_defined(const checker *c, int16_t type, int32_t id)
{
    // A plain search through the remembered definitions, which belong to all types together; both
    // the type and the number must agree.
    for (int32_t i = 0; i < c->fieldCount; i++)
        if (c->fields[i].type == type && c->fields[i].id == id)
            return true;
    return c->fieldsFull; /* unknown: say nothing */
}

// Starts the type afresh with no file and the vocabulary's default template name, if it has one.
// apply_record puts the written values over these afterwards, so it must call this first.
void define_type(checker *c, int16_t t, int32_t line)
{
    type_info *ti = &c->types[t];
    ti->defined = true;
    ti->line = line;
    ti->fileGiven = false;
    ti->file[0] = '\0';
    ti->node[0] = '\0';
    if (c->v->nodeDefault)
        copy_text(ti->node, sizeof ti->node, c->v->nodeDefault);
}

/* ---- files -------------------------------------------------------- */

bool is_device(const char *path)
{
    return equal_nocase(path, "SCREEN") || equal_nocase(path, "PRINTER");
}

/* path made absolute (from the current folder) and cleaned of ".", ".."
 * and repeated "/", by its text alone. */
void normal_path(const char *path, char *out, size_t size)
{
    char whole[PATH_SIZE];
    whole[0] = '\0';
    // getcwd may fill all but PARM_VALUE_SIZE + 1 bytes, which leaves room for the "/" and a whole
    // parameter value. When it fails, the relative path is cleaned as it stands and still comes
    // out with a leading "/".
    if (path[0] != '/' && getcwd(whole, sizeof whole - PARM_VALUE_SIZE - 1)) {
        size_t at = strlen(whole);
        whole[at++] = '/';
        copy_text(whole + at, sizeof whole - at, path);
    } else {
        copy_text(whole, sizeof whole, path);
    }
    /* Components are copied to out one by one; ".." takes the last back. */
    size_t n = 0;
    out[0] = '\0';
    const char *p = whole;
    // For "/a/b/../c", out grows to "/a" and "/a/b", goes back to "/a" at the "..", and ends as
    // "/a/c".
    while (*p) {
        while (*p == '/')
            p++;
        const char *start = p;
        while (*p && *p != '/')
            p++;
        size_t len = static_cast<size_t>(p - start);
        if (len == 0 || (len == 1 && start[0] == '.'))
            continue;
        if (len == 2 && start[0] == '.' && start[1] == '.') {
            // Drops the last component and then the "/" before it. At the root n is already 0, so
            // a ".." there changes nothing.
            while (n > 0 && out[n - 1] != '/')
                n--;
            if (n > 0)
                n--;
            out[n] = '\0';
            continue;
        }
        // A component is added only when its "/", its text and the terminator all fit; otherwise
        // out ends with the last whole component.
        if (n + 1 + len + 1 > size)
            break;
        out[n++] = '/';
        memcpy(out + n, start, len);
        n += len;
        out[n] = '\0';
    }
    // Every component was taken back, or there was none: the path is the root folder.
    if (n == 0 && size > 1) {
        out[0] = '/';
        out[1] = '\0';
    }
}

/* Two different texts naming one file: the same cleaned path, or, where
 * both exist, the same device and inode. */
bool same_file(const char *a, const char *b)
{
    // Output to a device empties no file, so two types that both name SCREEN are not a clash.
    if (is_device(a) || is_device(b))
        return false;
    char na[PATH_SIZE], nb[PATH_SIZE];
    normal_path(a, na, sizeof na);
    normal_path(b, nb, sizeof nb);
    // Comparing the texts comes first because it also works for output files that do not exist
    // yet, where stat has nothing to tell.
    if (strcmp(na, nb) == 0)
        return true;
    // Symbolic and hard links give one file several paths, which the cleaned text cannot show; the
    // device and inode numbers can.
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

/* ---- parameter texts ---------------------------------------------- */

/* One token as strtokf and findtok cut it: blanks (spaces only) skipped,
 * up to stop or the end; an empty token reads as the end. */
char *scan_token(char **pos, char stop)
{
    // The text is cut in place by writing a terminator over stop, so callers pass a copy they can
    // spare. Spaces before stop stay in the token.
    char *p = *pos;
    while (*p == ' ')
        p++;
    char *token = p;
    while (*p && *p != stop)
        p++;
    // Steps past stop, but not past the terminator, so a call at the end of the text stays there
    // and gives null again.
    if (*p)
        *p++ = '\0';
    *pos = p;
    // *pos has already moved past stop when the token is empty. The caller can therefore tell an
    // empty item with text after it from the end of the text.
    return *token ? token : nullptr;
}

/* Reports what the parse of text by h's table passes over or reads
 * otherwise than written, and fills out (h->keyCount entries and the end
 * entry) exactly as the handler's own parse would. */
void check_parms(checker *c, int32_t line, const defcheck_handler *h, const char *text,
                 PARM_STRUCT *out)
{
    char buf[SHOW_MAX + 4], buf2[SHOW_MAX + 4];
    // out gets the handler's keys in table order with empty values, then an end entry with an
    // empty key. It must have room for keyCount + 1 entries.
    for (int16_t k = 0; k < h->keyCount; k++) {
        copy_text(out[k].pkey, PARM_KEY_SIZE, h->keys[k].name);
        out[k].pvalu[0] = '\0';
    }
    out[h->keyCount].pkey[0] = '\0';
    out[h->keyCount].pvalu[0] = '\0';

    // The handler's buffer size less its terminator, held to PARM_STRIP_SIZE - 1 so that the text
    // fits the local copies below. A bufsize of 0 leaves no characters at all.
    size_t limit = h->bufsize > 0 ? static_cast<size_t>(h->bufsize - 1) : 0;
    if (limit > PARM_STRIP_SIZE - 1)
        limit = PARM_STRIP_SIZE - 1;
    size_t len = strlen(text);
    if (len > limit)
        add(c, line, "the parameters are longer than the %zu characters %s reads; \"%s\" is cut off",
            limit, h->name, show(text + limit, buf));
    // Everything after this works on the text as the handler would get it, so nothing past the cut
    // leads to a second finding.
    char cut[PARM_STRIP_SIZE];
    size_t n = len < limit ? len : limit;
    memcpy(cut, text, n);
    cut[n] = '\0';

    if (h->keyCount > 0) {
        // find_parms gets a copy of its own, so the scan below starts from the same text whatever
        // the parse does to it. Its result in out is what check_values judges; the scan only
        // produces findings.
        char work[PARM_STRIP_SIZE];
        memcpy(work, cut, n + 1);
        find_parms(work, out, h->keyCount);
    }

    /* The items, as find_parms takes them. */
    char scan[PARM_STRIP_SIZE];
    memcpy(scan, cut, n + 1);
    char *items[PARM_ITEMS_MAX];
    // The items as written, kept apart because splitting at "=" later cuts the items themselves.
    char itemText[PARM_ITEMS_MAX][SHOW_MAX + 4];
    bool openQuote[PARM_ITEMS_MAX]; /* an odd number of quotes: a ";" between
                                       quotes split the item here       */
    int32_t itemCount = 0;
    char *pos = scan;
    for (;;) {
        // The limit is tested before the next item is taken, so exactly PARM_ITEMS_MAX items pass
        // without a finding when nothing but spaces follows.
        if (itemCount == PARM_ITEMS_MAX) {
            while (*pos == ' ')
                pos++;
            if (*pos)
                add(c, line, "only the first %d items are read; \"%s\" is passed over",
                    PARM_ITEMS_MAX, show(pos, buf));
            break;
        }
        char *t = scan_token(&pos, ';');
        if (!t) {
            // In "A=1;;B=2" the second token is empty and pos already stands at "B=2", so that
            // text is reported. At the real end of the text pos is at the terminator and nothing
            // is said.
            if (!blank_text(pos))
                add(c, line, "an empty item ends the parameters; \"%s\" is passed over",
                    show(pos, buf));
            break;
        }
        copy_text(itemText[itemCount], sizeof itemText[0], show(t, buf));
        int32_t quotes = 0;
        for (const char *p = t; *p; p++)
            quotes += *p == '"';
        // For NAME="x;y" the items are NAME="x and y", each with one quote. Two neighbours with an
        // odd count are how the scan below recognises a split value.
        openQuote[itemCount] = quotes % 2 == 1;
        items[itemCount++] = t;
    }

    /* Keys and values in pairs, as tokq holds them. */
    const int32_t room = PARM_TOKENS - 2;
    // Laid out as key, value, key, value, with null for a missing one. room keeps the last two
    // entries free for the null pair that ends the list.
    char *q[PARM_TOKENS];
    // The item each entry of q came from, so that a finding about a pair can show the item as
    // written.
    int32_t from[PARM_TOKENS];
    int32_t nq = 0;
    bool outOfStep = false;
    for (int32_t i = 0; i < itemCount; i++) {
        int32_t pieces = 0;
        char *ip = items[i];
        // "A=1=2;B=3" gives A, 1, 2, B, 3, which is then read as the pairs A=1 and 2=B and the key
        // 3 without a value. That shift is why an item with more than one "=" is reported.
        for (char *piece = scan_token(&ip, '='); piece; piece = scan_token(&ip, '=')) {
            if (nq < room) {
                from[nq] = i;
                q[nq++] = piece;
            }
            // Pieces are counted even when q is full, so the test for a surplus "=" does not
            // depend on the room left.
            pieces++;
        }
        // Reported once only: after the first such item the pairs are already shifted, and
        // outOfStep also holds back the finding on missing keys below.
        if (pieces > 2 && !outOfStep) {
            outOfStep = true;
            add(c, line, "\"%s\" holds more than one \"=\"; the items after it are read out of step",
                itemText[i]);
        }
        // A key without "=" gets a null value, which keeps the next item at an even place. An item
        // such as "=5" has no piece at all, so the null lands where its key should be.
        if (pieces < 2 && nq < room) {
            from[nq] = i;
            q[nq++] = nullptr;
        }
    }
    q[nq] = nullptr;
    q[nq + 1] = nullptr;
    bool splitAfter[PARM_ITEMS_MAX] = {};
    for (int32_t i = 0; i + 1 < itemCount; i++)
        if (openQuote[i] && openQuote[i + 1]) {
            // The second half of a split value looks like an item with a key of its own. Marking
            // it keeps the key check below from reporting that piece as an unknown key.
            splitAfter[i + 1] = true;
            add(c, line, "quotes do not hold a \";\" inside a value: it ends the item \"%s\" there",
                itemText[i]);
            // The next item closes the quote opened here and must not count as the opening half of
            // another pair.
            i++;
        }

    int32_t pairs = 0;
    // The list ends at the first null key. With "=5;B=1" that is place 0, so there are no pairs
    // and B=1 is lost as well.
    while (q[2 * pairs] != nullptr)
        pairs++;
    if (2 * pairs < nq && !outOfStep) {
        // Entries left over after the last pair mean an item without a key ended the list; from
        // leads back to it.
        int32_t item = from[2 * pairs];
        const char *t = itemText[item];
        while (*t == ' ')
            t++;
        // Tells whether something follows the keyless item, either in q or among the items, to
        // choose between the two findings.
        bool later = 2 * pairs + 1 < nq || item + 1 < itemCount;
        if (*t == '=' && later)
            add(c, line, "\"%s\" has no key; it and the items after it are passed over", t);
        else if (*t == '=')
            add(c, line, "\"%s\" has no key and is passed over", t);
    }

    /* Which written key each table key takes: the first that begins with it. */
    int32_t served[PARM_TOKENS];
    // -1 means that no written key has been taken yet. Only the first one that fits is stored, so
    // later repeats can be recognised.
    for (int16_t k = 0; k < h->keyCount; k++)
        served[k] = -1;
    char keys[PARM_TOKENS / 2][WORD_MAX + 1];
    for (int32_t p = 0; p < pairs; p++) {
        copy_text(keys[p], sizeof keys[p], q[2 * p]);
        // The written key is trimmed and set in upper case before it is compared with the table.
        trim_right(keys[p]);
        for (char *k = keys[p]; *k; k++)
            *k = upper_ascii(*k);
        // The table key only has to be the beginning of the written one, so FIELDNO=3 would serve
        // a key FIELD. There is no break: one written key may serve several table keys.
        for (int16_t k = 0; k < h->keyCount; k++)
            if (served[k] < 0 && strncmp(keys[p], h->keys[k].name, strlen(h->keys[k].name)) == 0)
                served[k] = p;
    }
    for (int32_t p = 0; p < pairs; p++) {
        const char *written = keys[p];
        bool matches = false, serves = false;
        for (int16_t k = 0; k < h->keyCount; k++) {
            const defcheck_key *key = &h->keys[k];
            if (strncmp(written, key->name, strlen(key->name)) != 0)
                continue;
            matches = true;
            // The key fits, but an earlier pair took its place. matches without serves is what
            // marks a repeat below.
            if (served[k] != p)
                continue;
            serves = true;
            if (strcmp(written, key->name) != 0)
                add(c, line, "%s is read as %s", show(written, buf), key->name);
            const char *value = q[2 * p + 1];
            if (!value) {
                add(c, line, "%s has no value and counts as not given", key->name);
                continue;
            }
            /* strip_enclosing_char cuts at the first blank after the last
             * quote: what follows there is lost. */
            char copy[PARM_STRIP_SIZE];
            copy_text(copy, sizeof copy, value);
            // For "abc" xyz the last quote is the one after c, the search then stops at the blank,
            // and xyz is the text reported as lost.
            char *quote = strrchr(copy, '"');
            if (quote) {
                char *end = quote;
                while (*end && !is_blank_char(*end))
                    end++;
                if (!blank_text(end)) {
                    char *t = end;
                    while (is_blank_char(*t))
                        t++;
                    add(c, line, "the text after the closing quote of %s is passed over: \"%s\"",
                        key->name, show(t, buf));
                }
            }
            const char *clean = strip_enclosing_char(value, '"');
            size_t cleanLen = strlen(clean);
            // An empty pair of quotes leaves no characters once they are stripped, so it counts
            // the same as a key that was left out.
            if (cleanLen == 0)
                add(c, line, "%s is empty and counts as not given", key->name);
            else if (cleanLen > PARM_VALUE_SIZE - 1)
                add(c, line, "the value of %s is cut to %d characters", key->name,
                    PARM_VALUE_SIZE - 1);
        }
        // Done with a pair that gave some key its value, and with the second half of a value split
        // at ";", which has its own finding already.
        if (serves || splitAfter[from[2 * p]])
            continue;
        if (matches) {
            add(c, line, "%s is given more than once; only the first counts", show(written, buf));
            continue;
        }
        if (h->keyCount == 0) {
            add(c, line, "%s takes no parameters; %s is passed over", h->name, show(written, buf));
            continue;
        }
        const char *names[PARM_TOKENS];
        for (int16_t k = 0; k < h->keyCount; k++)
            names[k] = h->keys[k].name;
        const char *near = suggest_nearest(written, names, static_cast<size_t>(h->keyCount));
        if (near) {
            add(c, line, "%s is not a key of %s (%s?); it is passed over", show(written, buf),
                h->name, near);
        } else {
            // Room for PARM_TOKENS names, each with its ", ", so the list of keys is complete.
            char list[PARM_TOKENS * (PARM_KEY_SIZE + 2)];
            size_t at = 0;
            list[0] = '\0';
            for (int16_t k = 0; k < h->keyCount; k++)
                append(list, sizeof list, &at, "%s%s", k ? ", " : "", h->keys[k].name);
            add(c, line, "%s is not a key of %s (its keys: %s); it is passed over",
                show(written, buf2), h->name, list);
        }
    }
}

/* ---- values ------------------------------------------------------- */

/* The type a field key refers to: its typeKey's value, or type A. */
int16_t type_of_field(const defcheck_handler *h, const defcheck_key *key, const PARM_STRUCT *out)
{
    // A key may name the type key that goes with it; without one the key called TYPE is used.
    int32_t k = key_index(h, key->typeKey ? key->typeKey : "TYPE");
    // No such key, or no value for it, means type A, which is the same fallback as in type_index.
    if (k < 0 || out[k].pvalu[0] == '\0')
        return 0;
    return type_index(out[k].pvalu);
}

/* A type used: defined by now (function lines), or once the definitions
 * are applied (definition lines: remembered in uses). */
void use_type(checker *c, int32_t line, int16_t t, const char *keyName, bool given, bool later)
{
    if (later) {
        // When the store is full, further uses go unchecked: a missing finding is preferred here
        // to a wrong one.
        if (c->useCount < TYPE_USES_MAX) {
            type_use *u = &c->uses[c->useCount++];
            u->type = t;
            u->line = line;
            copy_text(u->key, sizeof u->key, keyName);
        }
        return;
    }
    if (c->types[t].defined)
        return;
    // given separates a type that was written down from type A standing in for a missing key,
    // where a finding with "key=A" would show text the file does not hold.
    if (given)
        add(c, line, "%s=%c: type %c is not defined by any define_record", keyName, 'A' + t, 'A' + t);
    else
        add(c, line, "type A, used without %s, is not defined by any define_record", keyName);
}

/* A field number of a DCR_FIELD(S) value. */
void check_field_number(checker *c, int32_t line, const defcheck_key *key, const char *written,
                        int32_t id, int16_t t)
{
    char buf[SHOW_MAX + 4];
    // For such a key 0 means off rather than a field, so it has to pass before the range test,
    // which might refuse it.
    if (key->zeroOff && id == 0)
        return;
    if (id < key->lo || id > key->hi) {
        add(c, line, "%s=%s is outside %d to %d, the fields %s reaches", key->name,
            show(written, buf), key->lo, key->hi, key->name);
        return;
    }
    // An undefined type has no fields to compare with, so nothing is said about the number here.
    // type A with FIELD=7 and no such definition is reported.
    if (c->types[t].defined && !field_defined(c, t, id))
        add(c, line, "%s=%s: type %c has no field %d (no define_field FIELD=%d)", key->name,
            show(written, buf), 'A' + t, id, id);
}

/* A comma-separated list of field numbers, as findtok splits it. */
void check_field_list(checker *c, int32_t line, const defcheck_key *key, const char *value,
                      int16_t t)
{
    char buf[SHOW_MAX + 4];
    char list[PARM_VALUE_SIZE];
    // scan_token cuts the text it reads, and the value in out has to stay whole for the other
    // checks.
    copy_text(list, sizeof list, value);
    char *pos = list;
    int32_t count = 0;
    bool any = false;
    // An empty entry gives null and so ends the list: of "1,,3" only 1 is looked at.
    for (char *tok = scan_token(&pos, ','); tok; tok = scan_token(&pos, ',')) {
        // Entries that are not numbers count towards the limit too, because count goes up before
        // the entry is read.
        if (count == key->listMax) {
            add(c, line, "only the first %d numbers of %s are used", key->listMax, key->name);
            break;
        }
        count++;
        number_read nr = read_number(tok);
        if (!nr.digits) {
            add(c, line, "%s: \"%s\" is not a field number", key->name, show(tok, buf));
            continue;
        }
        any = true;
        if (nr.rest)
            add(c, line, "%s: \"%s\" is read as %d", key->name, show(tok, buf), nr.value);
        if (c->types[t].defined && !field_defined(c, t, nr.value))
            add(c, line, "%s: type %c has no field %d (no define_field FIELD=%d)", key->name,
                'A' + t, nr.value, nr.value);
    }
    // any is set only by an entry with digits, so a misspelt REVERSE ends up here, after the
    // finding on the word itself.
    if (!any && key->rule == DCR_ORDER)
        add(c, line, "ORDER=%s is neither REVERSE nor a list of field numbers", show(value, buf));
}

/* Whether key is given one of words, trailing blanks passed over. */
bool is_one_of(const char *value, const char *const *words)
{
    char word[PARM_VALUE_SIZE];
    // Works on a trimmed copy and ignores letter case. A null list of words gives false.
    copy_text(word, sizeof word, value);
    trim_right(word);
    for (const char *const *w = words; w && *w; w++)
        if (equal_nocase(word, *w))
            return true;
    return false;
}

/* Whether a required key may be left out: its unlessKey is given as one
 * of that key's words. */
bool waived(const defcheck_handler *h, const defcheck_key *key, const PARM_STRUCT *out)
{
    // False when the key names no unlessKey or the handler lacks it, so the key then stays
    // required.
    int32_t k = key->unlessKey ? key_index(h, key->unlessKey) : -1;
    return k >= 0 && is_one_of(out[k].pvalu, h->keys[k].words);
}

/* Every key's value against its rule; definition lines (later) leave the
 * type checks for the end of the definitions. */
void check_values(checker *c, int32_t line, const defcheck_handler *h, const PARM_STRUCT *out,
                  bool later)
{
    char buf[SHOW_MAX + 4];
    for (int16_t k = 0; k < h->keyCount; k++) {
        const defcheck_key *key = &h->keys[k];
        const char *value = out[k].pvalu;
        // check_parms leaves an empty value both for a key that was not written and for one
        // written without a value, and both count as not given.
        bool given = value[0] != '\0';
        if (!given) {
            if (key->required && !waived(h, key, out))
                add(c, line, "%s without %s does nothing", h->name, key->name);
            // Leaving out such a key still uses a type, namely A at index 0, so the use is checked
            // as if it had been written.
            if (key->rule == DCR_TYPE_USE && key->typeDefault)
                use_type(c, line, 0, key->name, false, later);
            continue;
        }
        // shown may point into buf, so the cases below must not use buf for another text while
        // they still need shown.
        const char *shown = show(value, buf);
        switch (key->rule) {
        case DCR_TEXT:
            // hi serves as the longest length for a text key; 0 sets no limit.
            if (key->hi > 0 && strlen(value) > static_cast<size_t>(key->hi))
                add(c, line, "%s=%s is longer than %d characters; the rest is cut off", key->name,
                    shown, key->hi);
            break;
        case DCR_NUMBER: {
            number_read nr = read_number(value);
            // After this finding the value goes on as 0, so the range test below can add that 0 is
            // too small for the key.
            if (!nr.digits) {
                add(c, line, "%s=%s is not a number and reads as 0", key->name, shown);
                nr.value = 0;
            } else if (nr.rest) {
                add(c, line, "%s=%s is read as %d", key->name, shown, nr.value);
            }
            if (nr.value > key->hi)
                add(c, line, "%s=%s is over %d, the largest %s", key->name, shown, key->hi,
                    key->name);
            else if (nr.value < key->lo)
                add(c, line, "%s=%s is below %d, the smallest %s", key->name, shown, key->lo,
                    key->name);
            break;
        }
        case DCR_TYPE_DEF:
        case DCR_TYPE_USE: {
            char u = upper_ascii(value[0]);
            if (u < 'A' || u > 'Z') {
                add(c, line, "%s=%s is not a letter A to Z; type A is used", key->name, shown);
            } else {
                // Compares what follows the first letter: "Customer " is read as C and reported,
                // "C " has only blanks after its letter and passes.
                char rest[PARM_VALUE_SIZE];
                copy_text(rest, sizeof rest, value + 1);
                trim_right(rest);
                if (rest[0])
                    add(c, line, "%s=%s is read as %c: only its first letter counts", key->name,
                        shown, u);
            }
            // A key that defines a type is left to apply_record, as the type comes into being
            // through that very line.
            if (key->rule == DCR_TYPE_USE)
                use_type(c, line, type_index(value), key->name, true, later);
            break;
        }
        case DCR_FIELD: {
            number_read nr = read_number(value);
            // Text without digits would read as 0, so a look at field 0 would only add a second,
            // confusing finding.
            if (!nr.digits) {
                add(c, line, "%s=%s is not a number and reads as 0", key->name, shown);
                break;
            }
            if (nr.rest)
                add(c, line, "%s=%s is read as %d", key->name, shown, nr.value);
            check_field_number(c, line, key, value, nr.value, type_of_field(h, key, out));
            break;
        }
        case DCR_FIELDS:
            check_field_list(c, line, key, value, type_of_field(h, key, out));
            break;
        case DCR_ORDER:
            if (!equal_nocase(value, "REVERSE"))
                check_field_list(c, line, key, value, type_of_field(h, key, out));
            break;
        case DCR_FLAG: {
            char word[PARM_VALUE_SIZE];
            copy_text(word, sizeof word, value);
            trim_right(word);
            // A flag is on as soon as it has a value, so these words, meant as a refusal, switch
            // it on just like any other.
            if (equal_nocase(word, "N") || equal_nocase(word, "NO") || equal_nocase(word, "0") ||
                equal_nocase(word, "OFF") || equal_nocase(word, "FALSE"))
                add(c, line, "%s=%s turns %s on all the same: any value does; leave %s out instead",
                    key->name, shown, key->name, key->name);
            break;
        }
        case DCR_CHAR:
            if (value[1] != '\0')
                add(c, line, "%s=%s: only its first character (%c) is used", key->name, shown,
                    value[0]);
            break;
        case DCR_JUSTIFY:
            // A lower-case r counts as left and is reported, because whoever wrote it most likely
            // wanted right. Both cases of L already mean left, so they pass.
            if (value[0] != 'R' && value[0] != 'L' && value[0] != 'l')
                add(c, line, "%s=%s is read as left: only a value beginning with an upper-case R "
                    "is right", key->name, shown);
            break;
        case DCR_DELIM: {
            // A single character stands for itself. A longer value must be one of the key's words,
            // or only its first character is taken.
            bool named = value[1] == '\0';
            for (const char *const *w = key->words; w && *w && !named; w++)
                named = equal_nocase(value, *w);
            if (!named) {
                char list[64];
                size_t at = 0;
                list[0] = '\0';
                for (const char *const *w = key->words; w && *w; w++)
                    append(list, sizeof list, &at, "%s, ", *w);
                add(c, line, "%s=%s is read as \"%c\": only %sor one character name a delimiter",
                    key->name, shown, value[0], list);
            }
            break;
        }
        case DCR_CHOICE: {
            number_read nr = read_number(value);
            char word[PARM_VALUE_SIZE];
            copy_text(word, sizeof word, value);
            trim_right(word);
            bool known = false;
            for (const char *const *w = key->words; w && *w && !known; w++) {
                const number_read wn = read_number(*w);
                // A word that is a number is compared by value, so "02" fits the choice 2; other
                // words are compared as text without regard to letter case.
                known = wn.digits ? nr.digits && wn.value == nr.value : equal_nocase(word, *w);
            }
            // words[0] is what the finding names as the value used instead, so the first word of a
            // key's list has to be its default.
            if (!known && key->words && key->words[0]) {
                char list[64];
                size_t at = 0;
                list[0] = '\0';
                for (const char *const *w = key->words; *w; w++)
                    append(list, sizeof list, &at, "%s%s", w == key->words ? "" : ", ", *w);
                add(c, line, "%s=%s is read as %s: it takes %s", key->name, shown, key->words[0],
                    list);
            }
            break;
        }
        case DCR_WORD: {
            // Unlike DCR_CHOICE there is no default to fall back on: a value outside the list has
            // no effect.
            if (!is_one_of(value, key->words) && key->words && key->words[0]) {
                char list[64];
                size_t at = 0;
                list[0] = '\0';
                for (const char *const *w = key->words; *w; w++)
                    append(list, sizeof list, &at, "%s%s", w == key->words ? "" : " or ", *w);
                add(c, line, "%s=%s is passed over: %s takes only %s", key->name, shown,
                    key->name, list);
            }
            break;
        }
        // Files need the other types for comparison, so apply_record checks them.
        case DCR_FILE:
            break;
        }
    }
    // Some handlers need at least one of several keys, which the required flag of a single key
    // cannot express.
    if (h->needOne) {
        bool any = false;
        for (const char *const *w = h->needOne; *w && !any; w++) {
            int32_t k = key_index(h, *w);
            any = k >= 0 && out[k].pvalu[0] != '\0';
        }
        if (!any) {
            // Joins the names as in "A, B or C": the separator is " or " before the last name and
            // ", " before the others.
            char list[64];
            size_t at = 0;
            list[0] = '\0';
            for (const char *const *w = h->needOne; *w; w++)
                append(list, sizeof list, &at, "%s%s",
                       w == h->needOne ? "" : (w[1] ? ", " : " or "), *w);
            add(c, line, "%s without %s changes nothing", h->name, list);
        }
    }
}

/* ---- definition lines --------------------------------------------- */

const char *value_of(const defcheck_handler *h, const PARM_STRUCT *out, const char *name)
{
    // Gives the empty text for a null name or an unknown key, so callers can test the first
    // character without a null check.
    int32_t k = name ? key_index(h, name) : -1;
    return k >= 0 ? out[k].pvalu : "";
}

void apply_record(checker *c, int32_t line, const defcheck_handler *h, const PARM_STRUCT *out)
{
    char buf[SHOW_MAX + 4], buf2[SHOW_MAX + 4];
    int16_t t = type_index(value_of(h, out, "TYPE"));
    // Set before the test for a repeat, because a repeated define_record still chooses the type
    // for the define_field lines after it.
    c->current = t;
    type_info *ti = &c->types[t];
    if (ti->defined) {
        add(c, line, "type %c is already defined at line %d; this line only makes it current again",
            'A' + t, ti->line);
        // The first definition stays in force: the FILE and template name of the repeat are not
        // taken over.
        return;
    }
    define_type(c, t, line);
    // Overrides the default name that define_type has just set; an empty value keeps the default.
    const char *node = value_of(h, out, c->v->nodeKey);
    if (node[0])
        copy_text(ti->node, sizeof ti->node, node);
    const char *file = "";
    // The file key is found by its rule, not its name, so each vocabulary may call it what it
    // likes.
    for (int16_t k = 0; k < h->keyCount; k++)
        if (h->keys[k].rule == DCR_FILE)
            file = out[k].pvalu;
    if (!file[0])
        return;
    ti->fileGiven = true;
    copy_text(ti->file, sizeof ti->file, file);
    // Two names for one file matter only when the run writes to it; files that are merely read may
    // be shared.
    if (!c->v->filesWritten)
        return;
    // Checked first, as losing the definition file itself is worse than a clash between two
    // outputs.
    if (same_file(file, c->path)) {
        add(c, line, "FILE=%s is this definition file: the run would empty it", show(file, buf));
        return;
    }
    /* A text some type already wrote shares that type's stream: a clash
     * of that stream with another was reported when the other came. */
    for (int16_t o = 0; o < TYPES; o++)
        if (o != t && c->types[o].defined && c->types[o].fileGiven &&
            strcmp(c->types[o].file, file) == 0)
            return;
    for (int16_t o = 0; o < TYPES; o++) {
        const type_info *other = &c->types[o];
        // t already holds this very file from the lines above, so without this test it would be
        // reported as clashing with itself.
        if (o == t || !other->defined || !other->fileGiven)
            continue;
        if (same_file(file, other->file)) {
            add(c, line, "FILE=%s is the file %s of type %c (line %d) under another name: "
                "each would empty the other; write one name for both",
                show(file, buf), show(other->file, buf2), 'A' + o, other->line);
            // One finding per line is enough, even when several types share the other name.
            break;
        }
    }
}

void apply_field(checker *c, int32_t line, const defcheck_handler *h, const PARM_STRUCT *out)
{
    if (c->current < 0 || c->current >= TYPES)
        c->current = 0;
    // A define_field before any define_record falls to type A, which counts as defined from this
    // line on, with no file and the default template name.
    if (!c->types[c->current].defined) {
        c->current = 0;
        if (!c->types[0].defined)
            define_type(c, 0, line);
    }
    const char *id = value_of(h, out, "FIELD");
    // Without FIELD the number is 1. read_number holds the value to 16 bits, so the cast loses
    // nothing.
    int16_t n = id[0] ? static_cast<int16_t>(read_number(id).value) : 1;
    if (c->fieldCount < FIELD_DEFS_MAX)
        c->fields[c->fieldCount++] = {c->current, n};
    else
        c->fieldsFull = true;
}

/* A line whose tag may name a definition handler. */
void definition_line(checker *c, int32_t i, bool inDefinition)
{
    node_info *ni = &c->nodes[i];
    char name[CALL_NAME_MAX + 1];
    // The name is cut at the length the programs use, so a longer tag is looked up by its first
    // CALL_NAME_MAX characters only.
    first_word(ni->tag, name, CALL_NAME_MAX);
    // Where definitions may stand anywhere, the DEFINITION line itself comes through here too and
    // names no handler.
    if (strncmp(name, "DEFINITION", 10) == 0)
        return;
    const defcheck_handler *h = find_handler(c->v, name);
    if (!h) {
        // Outside a DEFINITION record a tag that is no handler is an ordinary pattern or template
        // line and needs no finding.
        if (inDefinition)
            unknown_handler(c, ni->line, name, DCU_DEFINITION, "the line is passed over");
        return;
    }
    // The handler exists but works on function lines; its parameters are not checked, since the
    // line has to be rewritten anyway.
    if (!(h->use & DCU_DEFINITION)) {
        add(c, ni->line, "%s is a function handler: write it as \"- %s ...\" under a pattern line",
            name, name);
        return;
    }
    PARM_STRUCT out[PARM_TOKENS];
    check_parms(c, ni->line, h, ged_s(ged_get_value(ni->node)), out);
    // true puts off the checks of used types, as a later line may still define them.
    check_values(c, ni->line, h, out, true);
    // Only handlers that build a record or a field change the model; the others end with their
    // values checked.
    if (h->builds == DCB_RECORD)
        apply_record(c, ni->line, h, out);
    else if (h->builds == DCB_FIELD)
        apply_field(c, ni->line, h, out);
}

/* ---- function lines ----------------------------------------------- */

void function_line(checker *c, int32_t i)
{
    node_info *ni = &c->nodes[i];
    const char *value = ged_s(ged_get_value(ni->node));
    char name[WORD_MAX + 1];
    first_word(value, name, WORD_MAX);
    const char *then = "a run ends with error 303 at the first line it serves";
    // A tag such as "-name" has the sign and the handler name run together. The clearer finding is
    // given only when the rest really is a handler; otherwise the first word of the value is
    // judged.
    if (ni->tag[1] != '\0') {
        const char *glued = ni->tag + 1;
        if (find_handler(c->v, glued)) {
            add(c, ni->line, "write \"%c %s\": a blank must follow \"%c\"; %s", ni->tag[0], glued,
                ni->tag[0], then);
            return;
        }
    }
    if (!name[0]) {
        add(c, ni->line, "the function line names no handler; %s", then);
        return;
    }
    const defcheck_handler *h = find_handler(c->v, name);
    if (!h) {
        unknown_handler(c, ni->line, name, DCU_FUNCTION, then);
        return;
    }
    if (!(h->use & DCU_FUNCTION)) {
        add(c, ni->line, "%s belongs in the DEFINITION record; on a function line it runs again for "
            "every line it serves", name);
        return;
    }
    // The parameters start after the first word of the value itself, not at the length of name,
    // which may have been cut to WORD_MAX.
    const char *parms = value;
    while (*parms && !is_blank_char(*parms))
        parms++;
    PARM_STRUCT out[PARM_TOKENS];
    check_parms(c, ni->line, h, parms, out);
    // false: function lines are checked after all definitions were applied, so a missing type or
    // field can be reported at once.
    check_values(c, ni->line, h, out, false);
}

/* ---- tags --------------------------------------------------------- */

void check_tag(checker *c, int32_t i, const char *then)
{
    const node_info *ni = &c->nodes[i];
    const char *tag = ni->tag;
    // ownTags holds tags that the program gives a meaning of its own, so they pass although GEDCOM
    // does not know them.
    if (!tag[0] || gedtag_known(tag) || in_list(tag, c->v->ownTags))
        return;
    char buf[SHOW_MAX + 4];
    const char *near = gedtag_nearest(tag);
    bool lower = false;
    // One lower-case letter is enough to choose the finding on letter case, provided a similar tag
    // exists to suggest.
    for (const char *p = tag; *p; p++)
        lower = lower || (*p >= 'a' && *p <= 'z');
    if (lower && near)
        add(c, ni->line, "%s is not a GEDCOM tag: tags are upper case (%s?); %s", show(tag, buf),
            near, then);
    else if (near)
        add(c, ni->line, "%s is not a GEDCOM 5.5.1 or 7.0 tag (%s?); %s", show(tag, buf), near,
            then);
    else
        add(c, ni->line, "%s is not a GEDCOM 5.5.1 or 7.0 tag, and an extension tag begins with "
            "\"_\"; %s", show(tag, buf), then);
}

/* ---- the tree ----------------------------------------------------- */

uint32_t hash_sibling(int32_t parent, const char *tag)
{
    // The parent goes into the starting value, so the same tag under different parents usually
    // lands in different slots. Unsigned arithmetic wraps round, as intended here.
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(parent) * 2654435761u;
    for (; *tag; tag++)
        h = (h ^ static_cast<unsigned char>(*tag)) * 16777619u;
    return h;
}

/* The earlier sibling of i with i's tag, or -1; i is entered when none. */
int32_t earlier_sibling(checker *c, int32_t i)
{
    // Linear probing. The search ends because list_nodes makes the table at least twice as large
    // as the number of nodes, so an empty slot is always left. Call it once per node: a second
    // call for i would find i itself.
    const node_info *ni = &c->nodes[i];
    for (uint32_t s = hash_sibling(ni->parent, ni->tag) & c->siblingMask;;
         s = (s + 1) & c->siblingMask) {
        // Slots hold the index plus 1, which leaves 0 free to mean empty.
        int32_t e = c->siblings[s];
        if (e == 0) {
            c->siblings[s] = i + 1;
            return -1;
        }
        const node_info *o = &c->nodes[e - 1];
        // Different parents and tags may share a slot, so both are compared before the entry
        // counts as a sibling. A repeat is not entered, and later ones thus also find the first.
        if (o->parent == ni->parent && strcmp(o->tag, ni->tag) == 0)
            return e - 1;
    }
}

/* The lines of the tree in pre-order, with their parents and tags, and
 * the sibling table sized for them; false without memory. */
bool list_nodes(checker *c, NODE *root)
{
    // A first walk counts the lines so that the arrays can be allocated once, from the pool
    // defcheck_file has made current.
    int32_t count = 0;
    for (NODE *n = root; n; n = ged_get_next_node(n))
        count++;
    c->nodes = static_cast<node_info *>(ged_alloc_pool(static_cast<uint32_t>(count) * sizeof(node_info)));
    uint32_t size = 2;
    // The smallest power of two that is at least twice the count: 5 nodes give 16 slots.
    while (size < 2u * static_cast<uint32_t>(count))
        size <<= 1;
    c->siblings = static_cast<int32_t *>(ged_alloc_pool(size * sizeof(int32_t)));
    // last[d] is the index of the latest node at depth d, which is how a node finds its parent
    // without any recursion.
    int32_t *last = static_cast<int32_t *>(ged_alloc_pool(static_cast<uint32_t>(count + 1) * sizeof(int32_t)));
    if (!c->nodes || !c->siblings || !last)
        return false;
    // earlier_sibling takes 0 for an empty slot, so the table has to be cleared before its first
    // use.
    memset(c->siblings, 0, size * sizeof(int32_t));
    c->siblingMask = size - 1;
    c->count = count;

    int16_t level = 0;
    int32_t i = 0;
    for (NODE *n = root; n && i < count; n = ged_get_next_level(n, &level), i++) {
        node_info *ni = &c->nodes[i];
        // The depth is held between 0 and i, since a node has at most i nodes above it. This keeps
        // every index into last within the array.
        int32_t depth = level < 0 ? 0 : level;
        if (depth > i)
            depth = i;
        ni->node = n;
        ni->line = 0;
        // In pre-order the latest node one level up is the parent. last[depth] is set only
        // afterwards, for the children still to come.
        ni->parent = depth > 0 ? last[depth - 1] : -1;
        last[depth] = i;
        ni->dupOf = -1;
        ni->patternLine = 0;
        ni->r = R_IGNORED;
        ni->deadNoted = false;
        ni->tag[0] = '\0';
        // The root is not a line of the file, so its tag stays empty.
        if (i > 0) {
            const unsigned char *tag = ged_get_tag(n);
            first_word(tag ? ged_s(tag) : "", ni->tag, TAG_KEEP - 1);
        }
    }
    c->count = i;
    return true;
}

/* Whether text (len characters, as cut to MATCH_MAX) is node i's line. */
bool line_is(const checker *c, int32_t i, const char *text, size_t len)
{
    // Lets map_lines ask about the node after next without testing for the end itself.
    if (i >= c->count)
        return false;
    const unsigned char *line = ged_get_line(c->nodes[i].node);
    if (!line)
        return false;
    // Both sides are cut to the same length, so lines that agree in their first 120 characters
    // count as equal.
    size_t n = strnlen(ged_s(line), MATCH_MAX);
    return n == len && memcmp(line, text, len) == 0;
}

/* Gives every tree line its line number in the file (see the header);
 * returns the first line with a level number that matched no tree line
 * after the last one that did, or 0. */
int32_t map_lines(checker *c, FILE *fp)
{
    rewind(fp);
    // next is the tree line expected now and only moves forward, as tree and file have the same
    // order. It starts at 1 because the root has no line.
    int32_t lineNo = 0, next = 1, unread = 0;
    bool eof = false;
    while (!eof) {
        // Counts every physical line, blank ones and those without a level number included, so
        // that the numbers agree with an editor.
        lineNo++;
        char text[MATCH_MAX];
        size_t len = 0;
        int state = 0; /* 0 filler, 1 level, 2 blanks after it, 3 text, 4 not a line */
        bool any = false;
        for (;;) {
            int ch = getc(fp);
            if (ch == EOF) {
                eof = true;
                break;
            }
            any = true;
            if (ch == '\n')
                break;
            if (ch == '\r') {
                // CR LF is one line end and CR alone is one too; a byte that is not the LF goes
                // back to be read as part of the next line.
                int after = getc(fp);
                if (after != '\n' && after != EOF)
                    ungetc(after, fp);
                break;
            }
            bool digit = (ch >= '0' && ch <= '9') || ch == '+';
            // For "1 NAME x" the digit leads to state 1, the blank to 2 and the N to 3, so text
            // collects "NAME x", the part the tree keeps as the line.
            switch (state) {
            case 0:
                if (digit)
                    state = 1;
                else if (ch != ' ' && ch != '\t' && ch != '\v' && ch != '\f' && ch != 26)
                    state = 4;
                break;
            case 1:
                if (ch == ' ' || ch == '\t')
                    state = 2;
                else if (!digit)
                    state = 3;
                break;
            case 2:
                if (ch != ' ' && ch != '\t')
                    state = 3;
                break;
            default:
                break;
            }
            // Runs after the switch so that the character which led to state 3 is stored as well.
            if (state == 3 && len < MATCH_MAX)
                text[len++] = static_cast<char>(ch);
        }
        // Nothing was read before the end of the file, so the last line end did not begin another
        // line.
        if (!any && eof)
            break;
        if (state == 0 || state == 4)
            continue;
        if (line_is(c, next, text, len)) {
            c->nodes[next++].line = lineNo;
        } else if (line_is(c, next + 1, text, len)) {
            // The expected tree line did not match but the one after it does: the text was read
            // differently in one place. Both take this number, and the two walks are in step
            // again.
            c->nodes[next++].line = lineNo;
            c->nodes[next++].line = lineNo;
        } else if (next >= c->count && unread == 0) {
            // All tree lines have their place and the file still has a line with a level number,
            // so the reader stopped before it. Only the first such line is kept.
            unread = lineNo;
        }
    }
    // Going upwards makes a number pass through a whole run of unplaced lines, so findings on them
    // point to the nearest placed line before.
    for (int32_t i = 1; i < c->count; i++)
        if (c->nodes[i].line == 0)
            c->nodes[i].line = c->nodes[i - 1].line;
    return unread;
}

/* The top-level record that i stands in. */
int32_t record_of(const checker *c, int32_t i)
{
    // Climbs until the parent is the root, whose index is 0.
    while (i > 0 && c->nodes[i].parent > 0)
        i = c->nodes[i].parent;
    return i;
}

/* The role of line i from its parent's, with the findings on the file's
 * shape that it gives. */
role role_of(checker *c, int32_t i)
{
    // Parents come earlier in pre-order, so parent->r is already final; check_tree must therefore
    // call this in index order, once per line.
    node_info *ni = &c->nodes[i];
    node_info *parent = &c->nodes[ni->parent];
    const defcheck_vocab *v = c->v;
    const char *tag = ni->tag;
    bool function = tag[0] == '-' || tag[0] == '+';
    char buf[SHOW_MAX + 4];

    switch (parent->r) {
    case R_ROOT: {
        /* Runs where it stands (definition_line), as any line so tagged. */
        const defcheck_handler *h = v->definitionsAnywhere ? find_handler(v, tag) : nullptr;
        if (h && (h->use & DCU_DEFINITION))
            return R_IGNORED;
        bool definition = strcmp(tag, "DEFINITION") == 0;
        // Where definitions may stand anywhere each DEFINITION record is read, otherwise only the
        // first one.
        if (definition && (v->definitionsAnywhere || c->firstDefinition < 0)) {
            if (c->firstDefinition < 0)
                c->firstDefinition = i;
            return R_DEFREC;
        }
        if (definition) {
            add(c, ni->line, "a second DEFINITION record is not read; the first is at line %d",
                c->nodes[c->firstDefinition].line);
            return R_IGNORED;
        }
        // A null records list means that the program reads records of any tag.
        if (v->records && !in_list(tag, v->records)) {
            const char *near = nullptr;
            size_t n = 0;
            while (v->records[n])
                n++;
            near = suggest_nearest(tag, v->records, n);
            if (near)
                add(c, ni->line, "%s records are not read by %s (%s?)", show(tag, buf), v->program,
                    near);
            else
                add(c, ni->line, "%s records are not read by %s", show(tag, buf), v->program);
            return R_IGNORED;
        }
        // Reached only by records the program reads, so refused ones do not enter the sibling
        // table and cannot make a later record look like a repeat.
        int32_t first = earlier_sibling(c, i);
        if (first >= 0) {
            add(c, ni->line, "a second %s record is not read; the first is at line %d",
                show(tag, buf), c->nodes[first].line);
            return R_IGNORED;
        }
        if (v->templates && strcmp(tag, v->templates) == 0) {
            c->firstTemplates = i;
            return R_TEMPLATES;
        }
        if (v->copied && in_list(tag, v->copied))
            return R_COPIED;
        return R_PATTERN;
    }
    case R_DEFREC:
    case R_DEFLINE:
        // Depth makes no difference: every line below a DEFINITION record is a definition line.
        return R_DEFLINE;
    case R_TEMPLATES: {
        if (function) {
            add(c, ni->line, "a function line directly under %s is never run", v->templates);
            return R_IGNORED;
        }
        int32_t first = earlier_sibling(c, i);
        if (first >= 0) {
            add(c, ni->line, "template %s repeats the one at line %d; only the first is used",
                show(tag, buf), c->nodes[first].line);
            return R_IGNORED;
        }
        return R_TEMPLATE;
    }
    case R_PATTERN:
    case R_TEMPLATE: {
        if (function) {
            // The order counts: a function line is live only while no other kind of line has come
            // before it under the same parent.
            if (parent->patternLine > 0) {
                add(c, ni->line, "a function line after another line (line %d) is never run: "
                    "function lines must come first", parent->patternLine);
                return R_IGNORED;
            }
            // The parent repeats an earlier template line, or stands below one that does.
            // deadNoted limits this to one finding per parent, however many function lines it has.
            if (parent->dupOf >= 0) {
                if (!parent->deadNoted)
                    add(c, ni->line, "the function lines under a repeated template line never run: "
                        "the one at line %d serves it", c->nodes[parent->dupOf].line);
                parent->deadNoted = true;
                return R_IGNORED;
            }
            return R_FUNC;
        }
        // Set by the first child that is not a function line, even if that child turns out to be a
        // repeat.
        if (parent->patternLine == 0)
            parent->patternLine = ni->line;
        int32_t first = earlier_sibling(c, i);
        if (parent->dupOf >= 0)
            ni->dupOf = parent->dupOf; /* below a repeated line: served by the first */
        if (first >= 0) {
            // A repeated pattern line is lost with all that stands below it. A repeated template
            // line keeps its role, because only its function lines are dead, and dupOf marks it.
            if (parent->r == R_PATTERN) {
                add(c, ni->line, "pattern line %s repeats the one at line %d; only the first is used",
                    show(tag, buf), c->nodes[first].line);
                return R_IGNORED;
            }
            ni->dupOf = first;
        }
        return parent->r;
    }
    case R_COPIED:
        if (function) {
            add(c, ni->line, "a function line in %s is written to the output as it stands",
                c->nodes[record_of(c, i)].tag);
            return R_IGNORED;
        }
        return R_COPIED;
    // Under a line that is read by nothing no further findings are made; the one on the upper line
    // covers them.
    default:
        return R_IGNORED;
    }
}

/* Whether type t's template (its node name, as the program cuts it) is
 * the line at index i. */
bool template_of(const checker *c, int16_t t, int32_t i)
{
    char node[TAG_KEEP];
    first_word(c->types[t].node, node, TAG_KEEP - 1);
    /* "OUTPUT ", the node name and the terminator share flat2ged's path
     * buffer. */
    size_t room = TREEPATH_SIZE - 1 - strlen("OUTPUT ");
    // 30 - 1 - 7 leaves 22 characters, so a node name of 25 is compared by its first 22. The tag
    // in the tree is not cut here.
    if (strlen(node) > room)
        node[room] = '\0';
    return strcmp(node, c->nodes[i].tag) == 0;
}

void check_templates(checker *c)
{
    for (int16_t t = 0; t < TYPES; t++) {
        const type_info *ti = &c->types[t];
        if (!ti->defined)
            continue;
        // Deeper lines have the role R_TEMPLATE too, so the parent test limits the search to lines
        // directly under the templates record.
        bool found = false;
        for (int32_t i = 1; i < c->count && !found; i++)
            found = c->nodes[i].r == R_TEMPLATE && c->nodes[i].parent == c->firstTemplates &&
                    template_of(c, t, i);
        if (found)
            continue;
        // Both cases point to the line that defined the type, as the missing template has no line
        // of its own.
        if (c->firstTemplates < 0)
            add(c, ti->line, "type %c has no template: there is no %s record; a run stops at this "
                "type", 'A' + t, c->v->templates);
        else
            add(c, ti->line, "type %c has no template: no line %s under %s; a run stops at this type",
                'A' + t, ti->node, c->v->templates);
    }
}

void check_template_used(checker *c, int32_t i)
{
    // The counterpart of check_templates: one type that uses the template is enough, and several
    // may share it.
    for (int16_t t = 0; t < TYPES; t++)
        if (c->types[t].defined && template_of(c, t, i))
            return;
    char buf[SHOW_MAX + 4];
    add(c, c->nodes[i].line, "template %s serves no record type: no define_record has %s=%s",
        show(c->nodes[i].tag, buf), c->v->nodeKey, c->nodes[i].tag);
}

void check_tree(checker *c)
{
    const defcheck_vocab *v = c->v;
    c->nodes[0].r = R_ROOT;
    c->current = 0;

    /* Roles and the definitions, in the order the program applies them. */
    for (int32_t i = 1; i < c->count; i++) {
        node_info *ni = &c->nodes[i];
        // The role has to be stored before the next line is looked at, as its children derive
        // theirs from it.
        ni->r = role_of(c, i);
        if (ni->r == R_DEFLINE)
            definition_line(c, i, true);
        else if (v->definitionsAnywhere && ni->r != R_FUNC)
            definition_line(c, i, false);
    }
    // Every definition has been applied by now, so a type still missing here is defined nowhere in
    // the file.
    for (int32_t u = 0; u < c->useCount; u++) {
        const type_use *use = &c->uses[u];
        if (!c->types[use->type].defined)
            add(c, use->line, "%s=%c: type %c is not defined by any define_record", use->key,
                'A' + use->type, 'A' + use->type);
    }

    // Without any type, each template would be reported as unused; anyType lets the one finding on
    // the missing types stand for them.
    bool anyType = false;
    for (const type_info &ti : c->types)
        anyType = anyType || ti.defined;
    if (c->firstDefinition < 0)
        add(c, 0, "there is no DEFINITION record: %s has nothing to do", v->program);
    else if (!anyType)
        add(c, c->nodes[c->firstDefinition].line,
            "the DEFINITION record defines no record type (no define_record or define_field line)");

    const char *patternThen = "no GEDCOM line has it, so the line serves none";
    const char *writtenThen = "it is written as it stands";
    for (int32_t i = 1; i < c->count; i++) {
        // A second walk, because a pattern or template may stand before the definitions that its
        // function lines refer to.
        const node_info *ni = &c->nodes[i];
        switch (ni->r) {
        case R_PATTERN:
            check_tag(c, i, patternThen);
            break;
        case R_TEMPLATE:
            // Only the lines directly under the templates record name a template; a repeat already
            // has its own finding.
            if (ni->parent == c->firstTemplates && ni->dupOf < 0 && anyType)
                check_template_used(c, i);
            check_tag(c, i, writtenThen);
            break;
        case R_COPIED:
            check_tag(c, i, writtenThen);
            break;
        case R_FUNC:
            function_line(c, i);
            break;
        default:
            break;
        }
    }
    if (v->templates)
        check_templates(c);
}

} // namespace

bool defcheck_file(const char *path, const defcheck_vocab *vocab, defcheck_result *result)
{
    // With no result there is nowhere to put a finding, so this is the only failure that leaves no
    // message.
    if (!result)
        return false;
    result->count = 0;
    result->dropped = 0;
    checker c;
    // Clears the arrays and counters at once; the fields for which 0 is a real value, such as the
    // two record indexes, are set after it.
    memset(&c, 0, sizeof c);
    c.v = vocab;
    c.r = result;
    c.path = path ? path : "";
    c.firstDefinition = -1;
    c.firstTemplates = -1;
    for (type_info &ti : c.types)
        ti.defined = false;
    // Comes after c.r is set, since add writes through it.
    if (!path || !vocab) {
        add(&c, 0, "no definition file or vocabulary");
        return false;
    }

    /* A regular file only: it is read twice (see map_lines). */
    struct stat st;
    // When stat fails no finding is made here; fopen below then fails as a rule, and its error
    // text says why.
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        add(&c, 0, "is a folder, not a definition file");
        return false;
    }
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        add(&c, 0, "is not a regular file; only a file can be checked");
        return false;
    }
    if (stat(path, &st) == 0 && st.st_size > DEFCHECK_FILE_MAX) {
        add(&c, 0, "is larger than %d bytes: not a definition file", DEFCHECK_FILE_MAX);
        return false;
    }
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        add(&c, 0, "cannot be opened for reading: %s", strerror(errno));
        return false;
    }

    // The tree, the node list and the sibling table all come from the current pool. The caller's
    // pool is kept here and put back at the end.
    POOL *previous = ged_get_pool();
    POOL *pool = ged_create_pool(POOL_SIZE, sizeof(NODE));
    if (!pool) {
        fclose(fp);
        add(&c, 0, "no memory to check the file");
        return false;
    }
    ged_set_pool(pool);
    // Errors of the reader are captured during the load, and the call that ends the capture tells
    // whether there were some.
    ged_error_capture(true);
    NODE *grammar = ged_load_grammar(fp);
    bool refused = ged_error_capture(false);

    // list_nodes is tried only with a tree, and its failure, too, means that memory ran out.
    bool ok = grammar && list_nodes(&c, grammar);
    if (ok) {
        int32_t unread = map_lines(&c, fp);
        // A line number says more than the bare fact of a refusal, so the finding without one is
        // made only when map_lines found no such line.
        if (unread > 0)
            add(&c, unread, "the GEDCOM reader refuses the text here or before: a run ends with its "
                "error message, and the lines from here on are not checked");
        else if (refused)
            add(&c, 0, "the GEDCOM reader refuses text of this file: a run ends with its error "
                "message (is it a definition file?)");
        // Also runs on a tree that was read only in part, so the lines before the refused text
        // still get their findings.
        check_tree(&c);
    } else {
        add(&c, 0, "no memory to check the file");
    }
    fclose(fp);
    // ged_destroy_pool takes no argument and works on the current pool, so ours is made current
    // once more before it goes. The findings hold copies of their texts and outlive it.
    ged_set_pool(pool);
    ged_destroy_pool();
    ged_set_pool(previous);
    sort_findings(result);
    // True means that the check took place, whatever it found; callers look at the result for the
    // findings.
    return true;
}

int32_t defcheck_print(const char *path, const defcheck_result *result, FILE *out)
{
    if (!result || !out)
        return 0;
    for (int32_t i = 0; i < result->count; i++) {
        const defcheck_finding *f = &result->items[i];
        if (f->line > 0)
            fprintf(out, "%s:%d: %s\n", path, f->line, f->text);
        else
            fprintf(out, "%s: %s\n", path, f->text);
    }
    if (result->dropped > 0)
        fprintf(out, "%s: %d more findings are not shown\n", path, result->dropped);
    // Counts the findings that were dropped too, so 0 means that nothing was found, or that there
    // was no result or stream to work with.
    return result->count + result->dropped;
}
