/*
 * state.cpp: ged2flat's state, its reset, and the copy of it that a
 * worker thread starts from.
 */
#include "g2f_state.h"

#include <cstdlib>
#include <cstring>

#include "g2f_charset.h"
#include "g2f_values.h"
#include "prog_streams.h"

namespace {

/* The main thread's tables; a worker has its own. */
parm_cache_entry mainParmCache[PARM_CACHE_SLOTS];
field_index mainFieldIndex;
char mainWriteBuffer[G2F_RECORD_BUF];

// The generation starts at 1 while the block's generation starts at 0, so value_alloc sees a
// mismatch and takes a fresh block on its first call.
constexpr g2f_thread_state main_thread_state(void)
{
    g2f_thread_state s{};
    s.fieldIndex = mainFieldIndex;
    s.writeBuffer = mainWriteBuffer;
    s.parmCache = mainParmCache;
    s.valueGeneration = 1;
    return s;
}

} // namespace

// Each new thread's g2f starts out pointing at the main thread's tables, so a worker has to
// replace it with its own copy before it parses a pattern line or writes a record.
thread_local constinit g2f_thread_state g2f = main_thread_state();

int16_t rec_line_count[G2F_NUM_TYPES];
char stop_all;
bool heldChanged;
POOL *structPool;
uint32_t maxRecordBytes;
unsigned char *recordBuffer;
GED_READ_AHEAD *readAhead;
output_file outputFiles[G2F_NUM_TYPES];
int16_t numOutputFiles;
pending_output pendingOutputs[G2F_NUM_TYPES];
int16_t numPendingOutputs;
bool utf8Output;
GedCharset charsetOverride;
GedCharset inputCharset;

void reset_ged2flat_state(void)
{
    g2f = main_thread_state();
    /* The tables are zero as the program is loaded: only a later reset (a
     * harness running main again) clears them, so that a small run does
     * not touch the 190 KB they span. */
    static bool tablesAsLoaded = true;
    if (!tablesAsLoaded) {
        memset(mainParmCache, 0, sizeof mainParmCache);
        memset(mainFieldIndex, 0, sizeof mainFieldIndex);
    }
    tablesAsLoaded = false;
    for (int16_t i = 0; i < G2F_NUM_TYPES; i++) {
        // -1 marks a type as undefined, which put_record and write_headers skip; the zero left by
        // the reset above would not.
        g2f.record[i].rec_type_code = -1;
        g2f.record[i].output_control = 'i';
        rec_line_count[i] = G2F_PAGE_LINES_START;
    }
    stop_all = 'n';
    heldChanged = false;
    structPool = nullptr;
    maxRecordBytes = GED_RECORD_LIMIT;
    recordBuffer = nullptr;
    readAhead = nullptr;
    ged_thaw_grammar();
    prog_forget_streams();
    memset(outputFiles, 0, sizeof outputFiles);
    numOutputFiles = 0;
    numPendingOutputs = 0;
    utf8Output = false;
    charsetOverride = GED_CS_UNKNOWN;
    inputCharset = GED_CS_UNKNOWN;
    ged_set_xref_limit(GED_XREF_MAX);
    reset_charset_counts();
}

// Must run on the thread whose g2f is to be copied. On false nothing stays allocated and copy is
// untouched; on true the three blocks are the caller's, to be released with g2f_free_worker_copy.
bool g2f_copy_for_worker(g2f_worker_copy *copy)
{
    // This pass only measures. Each held value needs its length plus a zero byte: values of 3 and
    // 0 characters take 4 + 1 = 5 bytes.
    size_t total = 0, heldBytes = 0;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++)
        for (FLD_STRUCT *f = g2f.record[t].field_list; f; f = f->next) {
            total++;
            if (g2f.heldTypes >> t & 1u) {
                size_t len;
                field_text(f, &len);
                heldBytes += len + 1;
            }
        }
    // At least one element is requested, since an allocation of size 0 may return null and would
    // pass for a failure.
    FLD_STRUCT *fields = static_cast<FLD_STRUCT *>(calloc(total ? total : 1, sizeof(FLD_STRUCT)));
    field_index *index = static_cast<field_index *>(calloc(1, sizeof(field_index)));
    char *held = static_cast<char *>(malloc(heldBytes ? heldBytes : 1));
    if (!fields || !index || !held) {
        free(fields);
        free(index);
        free(held);
        return false;
    }
    char *nextHeld = held;
    g2f_thread_state &s = copy->state;
    // A shallow copy: its field lists and buffers still belong to this thread until the code below
    // replaces them.
    s = g2f;
    size_t used = 0;
    for (int16_t t = 0; t < G2F_NUM_TYPES; t++) {
        FLD_STRUCT **link = &s.record[t].field_list;
        for (FLD_STRUCT *f = g2f.record[t].field_list; f; f = f->next) {
            FLD_STRUCT *dup = &fields[used++];
            *dup = *f;
            dup->value = dup->default_string;
            dup->value_len = dup->default_len;
            if (g2f.heldTypes >> t & 1u) {
                /* A value an earlier record left, which this thread's
                 * records may read: a copy of its own, since the main
                 * thread may rewrite the original in place. */
                size_t len;
                const char *text = field_text(f, &len);
                memcpy(nextHeld, text, len);
                nextHeld[len] = '\0';
                dup->value = nextHeld;
                dup->value_len = static_cast<uint32_t>(len);
                nextHeld += len + 1;
            }
            // With no buffers of its own, the copy makes value_buffer allocate on the first store;
            // keeping these pointers would let two threads write the same memory.
            dup->own_buf = nullptr;
            dup->own_cap = 0;
            dup->own_gen = 0;
            dup->store_buf = nullptr;
            dup->store_cap = 0;
            // Several ids may name one field, so the whole row is searched; ids that match no
            // field stay null from calloc.
            for (int16_t id = 0; id < G2F_FIELD_INDEX_SIZE; id++)
                if (g2f.fieldIndex[t][id] == f)
                    (*index)[t][id] = dup;
            *link = dup;
            link = &dup->next;
        }
        *link = nullptr;
    }
    s.fieldIndex = *index;
    // While the pool is null, alloc_in returns null and release_values does nothing.
    s.valuePool = nullptr;
    s.valueGeneration = 1;
    s.valueBlock = nullptr;
    s.valueBlockLeft = 0;
    s.valueBlockGen = 0;
    s.valueBlocksTaken = 0;
    s.valueFirstBlock = nullptr;
    s.writeBuffer = nullptr;
    s.parmCache = nullptr;
    // Slots hold entry numbers plus one, which mean nothing without the cache they were made for.
    memset(s.parmIndex, 0, sizeof s.parmIndex);
    s.parmUsed = 0;
    s.charStats = GedCharStats{};
    s.deferred = nullptr;
    copy->fields = fields;
    copy->index = index;
    copy->held = held;
    return true;
}

// The copied state still points into these blocks, so its thread must be done with it. Nulling the
// pointers makes a second call harmless.
void g2f_free_worker_copy(g2f_worker_copy *copy)
{
    free(copy->fields);
    free(copy->index);
    free(copy->held);
    copy->fields = nullptr;
    copy->index = nullptr;
    copy->held = nullptr;
}
