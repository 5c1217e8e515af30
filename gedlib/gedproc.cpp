/*
 * gedproc: the walks of data trees against the grammar tree, and the
 * complete record driver.
 *
 * Status convention of every walk: it starts at 99 and carries the last
 * status that a handler or an error report gave it.  Below 100 the walk
 * goes on; 100 or more stops it at once and is handed up unchanged
 * through every level; 200 or more also ends the record loop.  A handler
 * that returns -1 ends the program there and then (exit status 255).
 *
 * A pattern line's function lines are its first children, those whose
 * tag begins with "-" (run before the data line's own lines are walked)
 * or "+" (run after); the run ends at the first other child.
 *
 * The handler registry's lookup lives here too, beside its hot caller.
 */
#include "gedcom.h"
#include "gedchars.h"
#include "gedintern.h"

#include <cstdlib>
#include <cstring>

static const int16_t kStatusStart = 99;
static const int16_t kStatusStop = 100;
static const int16_t kStatusEndLoop = 200;
static const int16_t kHandlerExit = -1;

static const uint16_t kGrammarPoolSize = 5000;
static const uint16_t kDataPoolSize = 20000;
static const uint16_t kNodeSize = static_cast<uint16_t>(sizeof(NODE));

static bool stops(int16_t status)
{
    return status >= kStatusStop;
}

/* ged_get_tag(node) for a node that exists.  A line that begins with
 * neither a blank nor "@" has its tag at its start; only other lines
 * need the full search. */
static inline unsigned char *tag_of(NODE *node)
{
    unsigned char *line = node->line;
    if (line != nullptr && !is_blank_or_xref(line[0]))
        return line;
    return ged_get_tag(node);
}

/* ged_get_value of a line whose tag is at tag: past the tag's characters
 * and the blanks after them. */
static inline unsigned char *value_after(unsigned char *tag)
{
    unsigned char *p = tag;
    while (!is_word_end(*p))
        ++p;
    while (is_blank(*p))
        ++p;
    return p;
}

/* ged_match(a, b) == 0 for two tags, compared here rather than through
 * the call: tags are a few characters long and most pairs differ in the
 * first. */
static inline bool same_tag(const unsigned char *a, const unsigned char *b)
{
    for (;; ++a, ++b) {
        const unsigned char x = *a;
        if (x != *b)
            return is_word_end(x) && is_word_end(*b);
        if (may_end_word(x) && is_word_end(x))
            return true;
    }
}

/* The linear form of get_func: the first registry entry whose name's
 * first word equals line's, or used.  Names are compared from their
 * second character only once the first agrees; a first character that
 * ends a word matches exactly the names that begin with a word end,
 * whatever follows.  Serves the registry states the index below does not
 * describe. */
static int16_t find_handler_linear(const unsigned char *line, int16_t used)
{
    const unsigned char c = line[0];
    if (is_word_end(c)) {
        for (int16_t i = 0; i < used; ++i)
            if (is_word_end(funcsArray[i].name[0]))
                return i;
        return used;
    }
    for (int16_t i = 0; i < used; ++i) {
        const unsigned char *name = funcsArray[i].name;
        if (name[0] != c)
            continue;
        /* name[k - 1] == line[k - 1] and neither ends a word, so line[k]
         * is still inside line's text, and name[k] inside the name's
         * array (its terminator comes at GED_FUNC_NAME_MAX at the latest). */
        for (size_t k = 1;; ++k) {
            const unsigned char a = name[k];
            const unsigned char b = line[k];
            if (a != b) {
                if (is_word_end(a) && is_word_end(b))
                    return i;
                break;
            }
            if (may_end_word(a) && is_word_end(a))
                return i;
        }
    }
    return used;
}

/* An index of the registry's first words: per first character, the
 * entries that begin with it in registry order, with each first word's
 * length.  ged_define_semantic builds it (ged_index_registry) for
 * funcsArray[0..builtCount) as the entries then stand, and nothing else
 * writes it, so lookups only read it and walks may run in several threads
 * at once.  A count lowered directly below builtCount is served by the
 * index too, by stopping each list at the count (the lists ascend); any
 * other count, or an index that could not be built, goes to the linear
 * search.  count is the fast path's key: builtCount when the index is
 * usable, else a value no int16_t count equals. */
static const int8_t kNoEntry = -1;
static const int32_t kNoCount = INT32_MIN;

struct RegistryIndex {
    int32_t count;
    int16_t builtCount;            /* -1: never built                      */
    bool usable;                   /* every first word could be measured   */
    int8_t emptyWord;              /* first entry with an empty first word */
    int8_t head[256];              /* first entry by first character       */
    int8_t next[GED_MAX_FUNCS];    /* next entry with the same first one   */
    uint8_t length[GED_MAX_FUNCS]; /* characters of the first word         */
};

static RegistryIndex registryIndex = {kNoCount, -1, false, kNoEntry, {}, {}, {}};

static_assert(GED_MAX_FUNCS <= 127, "entry numbers are kept in int8_t");

/* Builds the index for funcsArray[0..numFuncsUsed).  A count outside the
 * array, or a name whose first word does not end inside GED_FUNC_NAME_MAX
 * characters (only a direct write to funcsArray makes one), leaves the
 * index unusable and the lookups linear.  Runs before other threads use
 * the registry, like every registration. */
void ged_index_registry(void)
{
    RegistryIndex &x = registryIndex;
    const int16_t used = numFuncsUsed;
    x.count = kNoCount;
    x.usable = false;
    x.builtCount = -1;
    if (used < 0 || used > GED_MAX_FUNCS)
        return;
    x.emptyWord = kNoEntry;
    for (int8_t &h : x.head)
        h = kNoEntry;
    /* Backwards, so that each list and emptyWord end at the first entry. */
    for (int16_t i = static_cast<int16_t>(used - 1); i >= 0; --i) {
        const unsigned char *name = funcsArray[i].name;
        size_t len = 0;
        while (len <= GED_FUNC_NAME_MAX && !is_word_end(name[len]))
            ++len;
        if (len > GED_FUNC_NAME_MAX)
            return;
        x.length[i] = static_cast<uint8_t>(len);
        if (len == 0) {
            x.emptyWord = static_cast<int8_t>(i);
        } else {
            x.next[i] = x.head[name[0]];
            x.head[name[0]] = static_cast<int8_t>(i);
        }
    }
    x.builtCount = used;
    x.usable = true;
    x.count = used;
}

#define GED_NAME_STEP(m)                                                      \
    case m:                                                                   \
        if (line[len - (m - 1)] != name[len - (m - 1)])                       \
            return false;                                                     \
        [[fallthrough]]

/* Whether line's first word is name's first word of len characters, given
 * that their first characters agree and len is 1 to GED_FUNC_NAME_MAX.
 * Characters are compared from the second onwards, so each one read from
 * line follows one that equalled a name character and so did not end the
 * line: line is never read past its terminator.  One step per character,
 * entered at the step for len. */
static inline __attribute__((always_inline)) bool
same_first_word(const unsigned char *line, const unsigned char *name,
                size_t len)
{
    static_assert(GED_FUNC_NAME_MAX == 29, "one step per name character");
    switch (len) {
        GED_NAME_STEP(29); GED_NAME_STEP(28); GED_NAME_STEP(27);
        GED_NAME_STEP(26); GED_NAME_STEP(25); GED_NAME_STEP(24);
        GED_NAME_STEP(23); GED_NAME_STEP(22); GED_NAME_STEP(21);
        GED_NAME_STEP(20); GED_NAME_STEP(19); GED_NAME_STEP(18);
        GED_NAME_STEP(17); GED_NAME_STEP(16); GED_NAME_STEP(15);
        GED_NAME_STEP(14); GED_NAME_STEP(13); GED_NAME_STEP(12);
        GED_NAME_STEP(11); GED_NAME_STEP(10); GED_NAME_STEP(9);
        GED_NAME_STEP(8);  GED_NAME_STEP(7);  GED_NAME_STEP(6);
        GED_NAME_STEP(5);  GED_NAME_STEP(4);  GED_NAME_STEP(3);
        GED_NAME_STEP(2);
    case 1:
        break;
    default:
        __builtin_unreachable(); /* the index measures no other length */
    }
    return is_word_end(line[len]);
}

#undef GED_NAME_STEP

/* find_handler for a count the index was not built for: through the index
 * when the count lies below the one it was built for, else linearly. */
static __attribute__((noinline)) int16_t
find_handler_other(const unsigned char *line, int16_t used);

/* get_func for a line that exists: the first registry entry whose name's
 * first word equals line's, or numFuncsUsed; through the index whenever it
 * was built for this count.  Inline in the walk's before pass, which runs
 * nearly every function line; everything else calls find_handler (inline
 * in both passes it would cost the walk more than the call saves). */
static inline __attribute__((always_inline)) int16_t
find_handler_inline(const unsigned char *line)
{
    const int16_t used = numFuncsUsed;
    const RegistryIndex &x = registryIndex;
    if (used != x.count)
        return find_handler_other(line, used);
    const unsigned char c = line[0];
    if (is_word_end(c))
        return x.emptyWord != kNoEntry ? x.emptyWord : used;
    for (int16_t i = x.head[c]; i != kNoEntry; i = x.next[i])
        if (same_first_word(line, funcsArray[i].name, x.length[i]))
            return i;
    return used;
}

static __attribute__((noinline)) int16_t
find_handler(const unsigned char *line)
{
    return find_handler_inline(line);
}

static int16_t find_handler_other(const unsigned char *line, int16_t used)
{
    const RegistryIndex &x = registryIndex;
    if (!x.usable || used < 0 || used > x.builtCount)
        return find_handler_linear(line, used);
    const unsigned char c = line[0];
    if (is_word_end(c))
        return x.emptyWord != kNoEntry && x.emptyWord < used ? x.emptyWord : used;
    for (int16_t i = x.head[c]; i != kNoEntry && i < used; i = x.next[i])
        if (same_first_word(line, funcsArray[i].name, x.length[i]))
            return i;
    return used;
}

int16_t get_func(const unsigned char *line)
{
    if (line == nullptr)
        return numFuncsUsed;
    return find_handler(line);
}

/* The tag of a function line, one whose tag begins with "-" or "+", or
 * none for any other line.  A line that begins with either character has
 * its tag at its start, so the usual function line needs no class test. */
static inline unsigned char *function_tag(NODE *node)
{
    unsigned char *line = node->line;
    if (line == nullptr)
        return nullptr;
    const unsigned char c = line[0];
    if (c == '-' || c == '+')
        return line;
    if (!is_blank_or_xref(c))
        return nullptr;
    unsigned char *tag = ged_get_tag(node);
    if (tag == nullptr || (tag[0] != '-' && tag[0] != '+'))
        return nullptr;
    return tag;
}

/* The body of preOrPostProcess, kept inline so that the walks run a
 * pattern's function lines without a call per data line and pass. */
static inline __attribute__((always_inline)) int16_t
run_function_lines(NODE *grammarCtxt, NODE *dataCtxt, unsigned char funcTag)
{
    int16_t status = kStatusStart;
    for (NODE *line = grammarCtxt; line != nullptr; line = line->sibling) {
        unsigned char *tag = function_tag(line);
        if (tag == nullptr)
            break;
        if (tag[0] != funcTag)
            continue;
        unsigned char *value = value_after(tag);
        const int16_t idx =
            funcTag == '-' ? find_handler_inline(value) : find_handler(value);
        if (idx < numFuncsUsed) {
            status = funcsArray[idx].funcPointer(dataCtxt, value);
            if (status == kHandlerExit)
                exit(-1);
        } else {
            status = ged_error(303, dataCtxt);
        }
        if (stops(status))
            return status;
    }
    return status;
}

int16_t preOrPostProcess(NODE *grammarCtxt, NODE *dataCtxt,
                         unsigned char funcTag)
{
    return run_function_lines(grammarCtxt, dataCtxt, funcTag);
}

/* First node of the chain at candidates whose tag matches the tag of
 * model; the model's tag is found once for the whole chain. */
static inline NODE *first_with_tag(NODE *candidates, NODE *model)
{
    if (model == nullptr)
        return nullptr;
    const unsigned char *tag = tag_of(model);
    if (tag == nullptr)
        return nullptr;
    const unsigned char first = tag[0];
    /* Past a first character that agrees, the rest of the tag; an empty
     * tag is matched by every tag that is empty too. */
    const unsigned char *rest = is_word_end(first) ? nullptr : tag + 1;
    for (NODE *node = candidates; node != nullptr; node = node->sibling) {
        const unsigned char *line = node->line;
        if (line != nullptr && !is_blank_or_xref(line[0])) {
            /* The tag is at the line's start: most candidates end at its
             * first character. */
            if (line[0] != first)
                continue;
            if (rest == nullptr || same_tag(line + 1, rest))
                return node;
            continue;
        }
        const unsigned char *own = ged_get_tag(node);
        if (own != nullptr && same_tag(own, tag))
            return node;
    }
    return nullptr;
}

NODE *huntForTags(NODE *dataCtxt, NODE *grammarCtxt)
{
    return first_with_tag(ged_get_child(grammarCtxt), dataCtxt);
}

NODE *huntForMoreTags(NODE *dataCtxt, NODE *grammarCtxt)
{
    return first_with_tag(ged_get_sibling(grammarCtxt), dataCtxt);
}

/* ===================================================================
 * A frozen grammar (ged_freeze_grammar): what ged_traverse reads of the
 * grammar tree and the registry, taken once.  For every grammar node, its
 * children with their tags in order (the pattern search), and its
 * function lines with their handlers and parameter texts: the leading
 * run of children whose tags begin with "-" or "+", as run_function_lines
 * finds them.  Nothing of it is valid once the tree or the registry
 * changes, which the caller of ged_freeze_grammar has ruled out.
 * =================================================================== */

struct FrozenNode;

struct FrozenChild {
    const unsigned char *tag; /* tag_of the child, or none              */
    uint32_t length;          /* characters of the tag                  */
    bool atStart;             /* the tag is at the line's start         */
    unsigned char first;      /* atStart: the line's first character    */
    /* The tag's first min(length, 4) bytes as they lie in memory, the
     * rest zero, and the mask of those bytes: a 4-byte load of a data
     * tag, masked, equals head exactly when those bytes agree. */
    uint32_t head;
    uint32_t headMask;
    FrozenNode *frozen;
};

struct FrozenCall {
    GED_HANDLER handler; /* none: no handler has the name (303)       */
    unsigned char *value;
    const void *note;    /* ged_note_frozen_calls' note, or none      */
};

thread_local constinit const void *ged_frozen_note = nullptr;

/* The children of a node whose tags are all at their lines' start, by
 * first character: head[c] is the first child beginning with c and
 * next[i] the child after i that begins as i does (kNoChild: none), so a
 * list runs in child order.  Only for nodes of 2 to 254 children, and
 * for kMaxFirstIndexes of them at most, so that a large definition adds
 * a bounded amount of memory; other nodes scan firsts. */
static const uint8_t kNoChild = 255;
static const int32_t kMaxFirstIndexes = 256;

struct FirstIndex {
    uint8_t head[256];
    uint8_t next[254];
};

struct FrozenNode {
    bool hasChild;
    bool allAtStart;        /* every child's tag is at its line's start */
    int32_t childCount;
    FrozenChild *children;
    unsigned char *firsts;  /* allAtStart: each child's first character */
    const FirstIndex *byFirst; /* allAtStart: the index, or none         */
    int32_t beforeCount; /* "-" calls, then afterCount "+" calls      */
    int32_t afterCount;
    FrozenCall *calls;
    /* The one "-" call of a node with no "+" call, and a handler: what a
     * data line without lines below it runs, alone; none otherwise. */
    const FrozenCall *onlyCall;
};

static NODE *frozenRoot = nullptr;
static FrozenNode *frozenNodes = nullptr;   /* one per grammar node     */
static FrozenChild *frozenChildren = nullptr;
static FrozenCall *frozenCalls = nullptr;
static unsigned char *frozenFirsts = nullptr;
static FirstIndex *frozenIndexes = nullptr; /* kMaxFirstIndexes of them */
static int32_t frozenIndexesUsed = 0;

static int16_t frozen_traverse(NODE *dataCtxt, NODE *grammarCtxt);

int16_t ged_traverse(NODE *dataCtxt, NODE *grammarCtxt)
{
    if (grammarCtxt != nullptr && grammarCtxt == frozenRoot)
        return frozen_traverse(dataCtxt, grammarCtxt);
    int16_t status = kStatusStart;
    for (NODE *data = dataCtxt; data != nullptr; data = data->sibling) {
        NODE *pattern = first_with_tag(
            grammarCtxt != nullptr ? grammarCtxt->child : nullptr, data);
        if (pattern == nullptr) {
            /* The lines below an unmatched data line are not walked. */
            status = ged_error(301, data);
            if (stops(status))
                return status;
            continue;
        }
        if (pattern->child != nullptr) {
            status = run_function_lines(pattern->child, data, '-');
            if (stops(status))
                return status;
        }
        if (data->child != nullptr) {
            status = ged_traverse(data->child, pattern);
            if (stops(status))
                return status;
        }
        if (pattern->child != nullptr) {
            status = run_function_lines(pattern->child, data, '+');
            if (stops(status))
                return status;
        }
    }
    return status;
}

/* ===================================================================
 * The walk over a frozen grammar.
 * =================================================================== */

/* Characters of the tag at tag, up to the first word end. */
static inline uint32_t tag_length(const unsigned char *tag)
{
    uint32_t n = 0;
    while (!is_word_end(tag[n]))
        ++n;
    return n;
}

/* Counts the nodes of the tree at node (node included). */
static int64_t count_nodes(NODE *node)
{
    int64_t n = 1;
    for (NODE *c = node->child; c != nullptr; c = c->sibling)
        n += count_nodes(c);
    return n;
}

/* Fills the frozen form of node and, below it, of its children, taking
 * entries from the three arrays at *nextNode, *nextChild, *nextCall. */
static FrozenNode *freeze_node(NODE *node, int64_t *nextNode, int64_t *nextChild,
                               int64_t *nextCall)
{
    FrozenNode *f = &frozenNodes[(*nextNode)++];
    f->hasChild = node->child != nullptr;
    f->children = &frozenChildren[*nextChild];
    f->childCount = 0;
    for (NODE *c = node->child; c != nullptr; c = c->sibling)
        ++f->childCount;
    *nextChild += f->childCount;
    /* The function lines as run_function_lines meets them: the "-" pass,
     * then the "+" pass over the same leading run. */
    f->calls = &frozenCalls[*nextCall];
    f->beforeCount = f->afterCount = 0;
    static const unsigned char kPasses[] = {'-', '+'};
    for (const unsigned char pass : kPasses) {
        for (NODE *c = node->child; c != nullptr; c = c->sibling) {
            unsigned char *tag = function_tag(c);
            if (tag == nullptr)
                break;
            if (tag[0] != pass)
                continue;
            FrozenCall &call = frozenCalls[(*nextCall)++];
            call.value = value_after(tag);
            call.note = nullptr;
            const int16_t idx = find_handler(call.value);
            call.handler = idx < numFuncsUsed ? funcsArray[idx].funcPointer : nullptr;
            ++(pass == '-' ? f->beforeCount : f->afterCount);
        }
    }
    f->firsts = &frozenFirsts[f->children - frozenChildren];
    f->allAtStart = true;
    int32_t i = 0;
    for (NODE *c = node->child; c != nullptr; c = c->sibling, ++i) {
        FrozenChild &fc = f->children[i];
        const unsigned char *line = c->line;
        fc.atStart = line != nullptr && !is_blank_or_xref(line[0]);
        fc.first = fc.atStart ? line[0] : 0;
        fc.tag = tag_of(c);
        fc.length = fc.tag != nullptr ? tag_length(fc.tag) : 0;
        const uint32_t headBytes = fc.length < 4 ? fc.length : 4;
        static const unsigned char kOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        fc.head = fc.headMask = 0;
        if (headBytes > 0) {
            std::memcpy(&fc.head, fc.tag, headBytes);
            std::memcpy(&fc.headMask, kOnes, headBytes);
        }
        f->firsts[i] = fc.first;
        f->allAtStart = f->allAtStart && fc.atStart;
        fc.frozen = freeze_node(c, nextNode, nextChild, nextCall);
    }
    f->onlyCall = f->beforeCount == 1 && f->afterCount == 0 && f->calls[0].handler != nullptr
                      ? &f->calls[0]
                      : nullptr;
    f->byFirst = nullptr;
    if (f->allAtStart && f->childCount >= 2 && f->childCount < kNoChild &&
        frozenIndexesUsed < kMaxFirstIndexes) {
        FirstIndex *x = &frozenIndexes[frozenIndexesUsed++];
        for (uint8_t &h : x->head)
            h = kNoChild;
        /* Backwards, so that each list begins at its first child. */
        for (int32_t k = f->childCount - 1; k >= 0; --k) {
            x->next[k] = x->head[f->firsts[k]];
            x->head[f->firsts[k]] = static_cast<uint8_t>(k);
        }
        f->byFirst = x;
    }
    return f;
}

void ged_thaw_grammar(void)
{
    std::free(frozenNodes);
    std::free(frozenChildren);
    std::free(frozenCalls);
    std::free(frozenFirsts);
    std::free(frozenIndexes);
    frozenFirsts = nullptr;
    frozenIndexes = nullptr;
    frozenIndexesUsed = 0;
    frozenNodes = nullptr;
    frozenChildren = nullptr;
    frozenCalls = nullptr;
    frozenRoot = nullptr;
    ged_frozen_note = nullptr;
}

bool ged_freeze_grammar(NODE *grammar)
{
    ged_thaw_grammar();
    if (grammar == nullptr)
        return false;
    const size_t n = static_cast<size_t>(count_nodes(grammar)); /* at least 1 */
    frozenNodes = static_cast<FrozenNode *>(std::malloc(sizeof(FrozenNode) * n));
    frozenChildren = static_cast<FrozenChild *>(std::malloc(sizeof(FrozenChild) * n));
    frozenCalls = static_cast<FrozenCall *>(std::malloc(sizeof(FrozenCall) * n));
    frozenFirsts = static_cast<unsigned char *>(std::malloc(n));
    /* Index space for the nodes that can have children: at most n / 2 of
     * them have two or more. */
    const size_t indexes =
        n / 2 < static_cast<size_t>(kMaxFirstIndexes) ? n / 2 : kMaxFirstIndexes;
    frozenIndexes = static_cast<FirstIndex *>(std::malloc(sizeof(FirstIndex) * (indexes + 1)));
    if (frozenNodes == nullptr || frozenChildren == nullptr || frozenCalls == nullptr ||
        frozenFirsts == nullptr || frozenIndexes == nullptr) {
        ged_thaw_grammar();
        return false;
    }
    int64_t nextNode = 0, nextChild = 0, nextCall = 0;
    freeze_node(grammar, &nextNode, &nextChild, &nextCall);
    frozenRoot = grammar;
    return true;
}

/* ged_frozen_calls below f, a node of top-level pattern p at depth. */
static int64_t visit_frozen(const FrozenNode *f, int32_t p, int32_t depth,
                            void (*visit)(void *, const GedFrozenCall *), void *context)
{
    int64_t n = 0;
    for (int32_t i = 0; i < f->beforeCount + f->afterCount; ++i, ++n) {
        const GedFrozenCall call = {p, depth, i < f->beforeCount, f->calls[i].handler,
                                    f->calls[i].value};
        if (visit != nullptr)
            visit(context, &call);
    }
    for (int32_t i = 0; i < f->childCount; ++i)
        n += visit_frozen(f->children[i].frozen, p, depth + 1, visit, context);
    return n;
}

int64_t ged_frozen_calls(void (*visit)(void *context, const GedFrozenCall *call), void *context)
{
    if (frozenRoot == nullptr)
        return 0;
    const FrozenNode *root = &frozenNodes[0];
    int64_t n = 0;
    for (int32_t i = 0; i < root->childCount; ++i)
        n += visit_frozen(root->children[i].frozen, i, 1, visit, context);
    return n;
}

/* ged_note_frozen_calls below f, as visit_frozen visits. */
static void note_frozen(FrozenNode *f, int32_t p, int32_t depth,
                        const void *(*note)(void *, const GedFrozenCall *), void *context)
{
    for (int32_t i = 0; i < f->beforeCount + f->afterCount; ++i) {
        const GedFrozenCall call = {p, depth, i < f->beforeCount, f->calls[i].handler,
                                    f->calls[i].value};
        f->calls[i].note = note(context, &call);
    }
    for (int32_t i = 0; i < f->childCount; ++i)
        note_frozen(f->children[i].frozen, p, depth + 1, note, context);
}

void ged_note_frozen_calls(const void *(*note)(void *context, const GedFrozenCall *call),
                           void *context)
{
    if (frozenRoot == nullptr || note == nullptr)
        return;
    FrozenNode *root = &frozenNodes[0];
    for (int32_t i = 0; i < root->childCount; ++i)
        note_frozen(root->children[i].frozen, i, 1, note, context);
}

/* One frozen call's handler on data, with the call's note in view; a
 * handler's exit request ends the process here. */
static inline int16_t run_handler(const FrozenCall *call, NODE *data)
{
    ged_frozen_note = call->note;
    const int16_t status = call->handler(data, call->value);
    if (status == kHandlerExit)
        exit(-1);
    return status;
}

/* run_function_lines over frozen calls. */
static inline int16_t run_frozen_calls(const FrozenCall *call, int32_t count, NODE *data)
{
    int16_t status = kStatusStart;
    for (const FrozenCall *end = call + count; call < end; ++call) {
        if (call->handler != nullptr) {
            status = run_handler(call, data);
        } else {
            status = ged_error(303, data);
        }
        if (stops(status))
            return status;
    }
    return status;
}

/* Whether the data tag goes on as child c's tag from character `from` on
 * and ends where c's tag ends; the caller knows the characters before
 * `from` agree (all of c's tag, where it is shorter). */
static inline bool rest_of_tag_matches(const FrozenChild *c, const unsigned char *tag,
                                       uint32_t from)
{
    const uint32_t length = c->length;
    uint32_t k = from;
    while (k < length && c->tag[k] == tag[k])
        ++k;
    return k >= length && is_word_end(tag[length]);
}

/* first_with_tag over the frozen children of g: the same first match.  A
 * child whose tag is at its line's start is compared as first_with_tag
 * compares it (its first character, then the rest of the word), any other
 * child as a whole word. */
static inline const FrozenChild *frozen_match(const FrozenNode *g, NODE *data)
{
    const unsigned char *tag = tag_of(data);
    if (tag == nullptr)
        return nullptr;
    const unsigned char first = tag[0];
    if (g->allAtStart) {
        /* Only children with the same first character can match; past
         * it, the child's tag must go on in the data tag and the data tag
         * end with it.  A data character read there follows one that
         * equalled a tag character, so the text is never read past its
         * end. */
        const bool empty = is_word_end(first);
        if (const FirstIndex *x = g->byFirst) {
            /* The same children as the scan below meets, in the same
             * order: those whose first character is first. */
            const uint8_t i0 = x->head[first];
            if (i0 != kNoChild && !empty && tag == data->line && data->length >= 4 &&
                data->length < UINT16_MAX) {
                /* The line holds length characters and its terminator, so
                 * its first four bytes, and the byte after a tag of up to
                 * four, can be read whatever they are: a candidate agrees
                 * in its first four at most with one masked compare, and
                 * only a longer tag needs the rest compared. */
                uint32_t word;
                std::memcpy(&word, tag, 4);
                for (uint8_t i = i0; i != kNoChild; i = x->next[i]) {
                    const FrozenChild *c = &g->children[i];
                    if ((word & c->headMask) != c->head)
                        continue;
                    if (rest_of_tag_matches(c, tag, 4))
                        return c;
                }
                return nullptr;
            }
            for (uint8_t i = i0; i != kNoChild; i = x->next[i]) {
                const FrozenChild *c = &g->children[i];
                if (empty || rest_of_tag_matches(c, tag, 1))
                    return c;
            }
            return nullptr;
        }
        for (int32_t i = 0, n = g->childCount; i < n; ++i) {
            if (g->firsts[i] != first)
                continue;
            const FrozenChild *c = &g->children[i];
            if (empty || rest_of_tag_matches(c, tag, 1))
                return c;
        }
        return nullptr;
    }
    const uint32_t length = tag_length(tag);
    for (const FrozenChild *c = g->children, *end = c + g->childCount; c < end; ++c) {
        if (c->atStart) {
            if (c->first != first)
                continue;
            if (length == 0)
                return c;
        }
        if (c->tag == nullptr || c->length != length)
            continue;
        uint32_t k = 0;
        while (k < length && c->tag[k] == tag[k])
            ++k;
        if (k == length)
            return c;
    }
    return nullptr;
}

static int16_t frozen_walk(NODE *dataCtxt, const FrozenNode *g)
{
    int16_t status = kStatusStart;
    for (NODE *data = dataCtxt; data != nullptr; data = data->sibling) {
        const FrozenChild *match = frozen_match(g, data);
        if (match == nullptr) {
            status = ged_error(301, data);
            if (stops(status))
                return status;
            continue;
        }
        const FrozenNode *pattern = match->frozen;
        if (pattern->onlyCall != nullptr) {
            /* The general path below, for a pattern of one "-" call and no
             * "+" call: the call, the walk of the lines below the data
             * line as they are after it (the usual leaf has none), and
             * the empty "+" pass, which leaves the start status. */
            status = run_handler(pattern->onlyCall, data);
            if (stops(status))
                return status;
            if (data->child != nullptr) {
                status = frozen_walk(data->child, pattern);
                if (stops(status))
                    return status;
            }
            status = kStatusStart;
            continue;
        }
        if (pattern->hasChild) {
            status = run_frozen_calls(pattern->calls, pattern->beforeCount, data);
            if (stops(status))
                return status;
        }
        if (data->child != nullptr) {
            status = frozen_walk(data->child, pattern);
            if (stops(status))
                return status;
        }
        if (pattern->hasChild) {
            status = run_frozen_calls(pattern->calls + pattern->beforeCount,
                                      pattern->afterCount, data);
            if (stops(status))
                return status;
        }
    }
    return status;
}

static int16_t frozen_traverse(NODE *dataCtxt, NODE *)
{
    return frozen_walk(dataCtxt, &frozenNodes[0]);
}

/* Runs a pattern line's function lines with no data line around a walk
 * of its pattern children; nothing happens for a pattern without
 * children.  Returns the last status, or start when nothing ran. */
static int16_t run_solo(NODE *pattern, int16_t start)
{
    if (pattern->child == nullptr)
        return start;
    int16_t status = preOrPostProcess(pattern->child, nullptr, '-');
    if (stops(status))
        return status;
    status = traverse_solo(pattern->child);
    if (stops(status))
        return status;
    return preOrPostProcess(pattern->child, nullptr, '+');
}

int16_t traverse_solo(NODE *grammarCtxt)
{
    int16_t status = kStatusStart;
    for (NODE *pattern = grammarCtxt; pattern != nullptr;
         pattern = pattern->sibling) {
        status = run_solo(pattern, status);
        if (stops(status))
            return status;
    }
    return status;
}

int16_t ged_traverse_grammar(NODE *dataCtxt, NODE *grammarCtxt)
{
    int16_t status = kStatusStart;
    for (NODE *pattern = grammarCtxt; pattern != nullptr;
         pattern = pattern->sibling) {
        NODE *data = huntForTags(pattern, dataCtxt);
        if (data == nullptr) {
            status = ged_error(302, dataCtxt);
            if (stops(status))
                return status;
            status = run_solo(pattern, status);
            if (stops(status))
                return status;
            continue;
        }
        if (pattern->child == nullptr)
            continue; /* nothing to run for any of the matching lines */
        for (; data != nullptr; data = huntForMoreTags(pattern, data)) {
            status = preOrPostProcess(pattern->child, data, '-');
            if (stops(status))
                return status;
            status = ged_traverse_grammar(data, pattern->child);
            if (stops(status))
                return status;
            status = preOrPostProcess(pattern->child, data, '+');
            if (stops(status))
                return status;
        }
    }
    return status;
}

int16_t ged_process(FILE *fg, FILE *ft)
{
    int16_t readStatus = 2;

    POOL *grammarPool = ged_open_pool(kGrammarPoolSize, kNodeSize);
    ged_set_pool(grammarPool);
    NODE *grammar = ged_load_grammar(fg);

    POOL *dataPool = ged_open_pool(kDataPoolSize, kNodeSize);
    ged_set_pool(dataPool);

    int16_t walkStatus = kStatusStart;
    while (readStatus != 3) {
        NODE *record = read_tree(ft, &readStatus, GED_RECORD_LIMIT, 0,
                                 nullptr, 0);
        if (record == nullptr || readStatus == 0)
            break;
        walkStatus = ged_traverse(record, grammar);
        if (walkStatus >= kStatusEndLoop)
            break;
        ged_reset_pool();
    }

    ged_destroy_pool();
    ged_set_pool(grammarPool);
    ged_destroy_pool();
    /* Both pools are gone; leave no current pool naming released memory. */
    ged_set_pool(nullptr);
    return stops(walkStatus) ? walkStatus : readStatus;
}
