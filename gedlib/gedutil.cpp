/*
 * gedutil: the handler registry, loading the grammar (definition) file,
 * the dispatcher for definition lines, and the record reading step that
 * every record loop uses.  The registry's lookup, get_func, and its index
 * are in gedproc beside the walks that call it for every function line.
 *
 * The registry fills at start-up and only grows: entries are never removed
 * or replaced, and lookup returns the first entry with the name, so a
 * repeated name adds an entry that is never found.  Each registration
 * rebuilds the lookup's index, so that lookups only read: once the
 * handlers are registered, any number of threads may walk.
 */
#include "gedcom.h"
#include "gedintern.h"
#include "gedchars.h"

#include <cstdlib>
#include <cstring>

funcReg funcsArray[GED_MAX_FUNCS];
int16_t numFuncsUsed = 0;

/* Tag prefix of definition-record lines, which the dispatcher passes over
 * whatever follows it ("DEFINITION", "DEFINITIONS", ...). */
static const char kDefinitionPrefix[] = "DEFINITION";
static const size_t kDefinitionPrefixLen = sizeof kDefinitionPrefix - 1;

static const char kGrammarRootLine[] = "grammar";

/* 0 when the handler was added; 1 for a missing name or function (nothing
 * is added: a null entry would be called later); 2 for a name of 30 or
 * more characters; 3 when the registry is full. */
int16_t ged_define_semantic(const char *funcName, GED_HANDLER funcPointer)
{
    if (funcName == nullptr || funcPointer == nullptr)
        return 1;
    size_t len = 0;
    while (len <= GED_FUNC_NAME_MAX && funcName[len] != '\0')
        ++len;
    if (len > GED_FUNC_NAME_MAX)
        return 2;
    if (numFuncsUsed >= GED_MAX_FUNCS)
        return 3;
    funcReg *entry = &funcsArray[numFuncsUsed];
    memcpy(entry->name, funcName, len);
    entry->name[len] = '\0';
    entry->funcPointer = funcPointer;
    ++numFuncsUsed;
    ged_index_registry();
    return 0;
}

/* The root is none only when the current pool cannot supply it; the file
 * is read all the same, so a missing pool shows as 304 reports. */
NODE *ged_load_grammar(FILE *fg)
{
    unsigned char rootLine[sizeof kGrammarRootLine];
    memcpy(rootLine, kGrammarRootLine, sizeof kGrammarRootLine);
    NODE *root = ged_copy_node(rootLine, nullptr, nullptr);

    int16_t status = 2;
    while (status == 2) {
        NODE *tree = read_tree(fg, &status, GED_RECORD_LIMIT, 0, nullptr, 0);
        if (status == 0 || tree == nullptr)
            break;
        ged_connect_child(root, tree, -1);
    }
    return root;
}

int16_t call_grammar_functions(int16_t level, NODE *defintnTree, void *arg1,
                               void *arg2)
{
    (void)level;
    (void)arg1;
    (void)arg2;
    const unsigned char *tag = ged_get_tag(defintnTree);
    if (tag == nullptr)
        return 99;
    /* The name is the tag's first word (at most GED_CALL_NAME_MAX
     * characters of it); it is looked up in place, since a name cut at
     * that length can never equal a registered name, which is shorter. */
    if (strncmp(ged_s(tag), kDefinitionPrefix, kDefinitionPrefixLen) == 0)
        return 99;
    const int16_t idx = get_func(tag);
    if (idx >= numFuncsUsed)
        return 99;
    const int16_t result =
        funcsArray[idx].funcPointer(defintnTree, ged_get_value(defintnTree));
    if (result == -1)
        exit(-1);
    return result;
}

POOL *ged_open_pool(uint16_t size, uint16_t nodesize)
{
    POOL *pool = ged_create_pool(size, nodesize);
    if (pool == nullptr)
        ged_error(2, nullptr);
    return pool;
}

NODE *read_tree(FILE *fg, int16_t *status, uint32_t limit, int16_t endLevel,
                const unsigned char *endTag, int16_t partial)
{
    int16_t ownStatus = 2;
    if (status == nullptr)
        status = &ownStatus;
    unsigned char *buffer = static_cast<unsigned char *>(ged_alloc_pool(limit));
    if (buffer == nullptr) {
        /* Nothing was read; callers treat 1 as the failure it is. */
        *status = 1;
        ged_error(304, nullptr);
        return nullptr;
    }
    NODE *tree = partial > 0
        ? ged_read_partial_tree(fg, buffer, limit, status, endLevel, endTag)
        : ged_read_tree(fg, buffer, limit, status);
    if (tree == nullptr || *status == 1) {
        ged_error(304, nullptr);
        return nullptr;
    }
    return tree;
}
