/*
 * state.cpp: flat2ged's state: the run's (main thread only) and the
 * main thread's line state; the one place where a worker thread's copy
 * of the line state is made; the return of everything to its start-up
 * values.
 */
#include <cstdlib>
#include <cstring>

#include "f2g_text.h"
#include "flat2ged.h"
#include "prog_where.h"

F2G_RUN f2gRun;

static F2G_STATE mainState;
constinit thread_local F2G_STATE *f2g = &mainState;

static_assert(offsetof(F2G_STATE, plan) + sizeof(F2G_WALK_PLAN) == sizeof(F2G_STATE),
              "the walk plan is the last member of the line state");

static void destroy_pool(POOL **p)
{
    if (*p) {
        ged_set_pool(*p);
        ged_destroy_pool();
        *p = nullptr;
    }
}

void destroy_pools(void)
{
    forget_walk();
    forget_copy();
    f2g->cutOrder.valid = false;
    destroy_pool(&f2g->dataPool);
    destroy_pool(&f2gRun.grammarPool);
    destroy_pool(&f2gRun.structPool);
    f2g->recBuf = nullptr;
    ged_set_pool(nullptr);
}

void f2g_reset_state(void)
{
    f2g = &mainState;
    csv_close(&f2gRun.csvIn);
    prog_close_stream(f2gRun.fi);
    prog_close_stream(f2gRun.fg);
    prog_close_stream(f2gRun.fo);
    prog_forget_streams();
    /* The input a message would name may be a text of the pools about to
     * go. */
    prog_note_flat_input(nullptr, nullptr);
    destroy_pools();
    memset(&f2gRun, 0, sizeof f2gRun);
    memset(f2g->record, 0, sizeof f2g->record);
    for (int t = 0; t < F2G_TYPES; t++)
        f2g->record[t].rec_type_code = -1;
    f2g->rec_type = -1;
    f2g->vari_start = 0;
    forget_parses();
    f2gUtf8Columns = false;
    ged_set_xref_limit(GED_XREF_MAX);
}

/* Everything of the main thread's state is copied as it is but what the
 * worker must have its own of: the field definitions (their values are
 * set line by line), the tables that point into the main thread's
 * fields, copy or pool, the pool and line buffer (the worker makes its own),
 * and the used part of the walk plan, whose parses become the worker's
 * too.  The rest of the plan is never read and takes no memory. */
F2G_STATE *f2g_worker_state(const F2G_STATE *from)
{
    F2G_STATE *to = static_cast<F2G_STATE *>(calloc(1, sizeof(F2G_STATE)));
    if (!to)
        return nullptr;
    memcpy(static_cast<void *>(to), from, offsetof(F2G_STATE, plan));

    size_t total = 0;
    for (const REC_STRUCT &r : from->record)
        for (FLD_STRUCT *f = r.field_list; f; f = f->next)
            total++;
    to->ownFields = static_cast<FLD_STRUCT *>(calloc(total ? total : 1, sizeof(FLD_STRUCT)));
    if (!to->ownFields) {
        free(to);
        return nullptr;
    }
    size_t used = 0;
    for (int t = 0; t < F2G_TYPES; t++) {
        FLD_STRUCT **link = &to->record[t].field_list;
        for (FLD_STRUCT *f = from->record[t].field_list; f; f = f->next) {
            FLD_STRUCT *dup = &to->ownFields[used++];
            *dup = *f;
            *link = dup;
            link = &dup->next;
        }
        *link = nullptr;
    }
    to->dataPool = nullptr;
    to->recBuf = nullptr;
    to->cutOrder.valid = false;
    to->copy.root = nullptr;
    to->copy.lines = 0;
    to->image.valid = false; /* laid down in the main thread's pool */

    const F2G_WALK_PLAN *plan = &from->plan;
    F2G_WALK_PLAN *own = &to->plan;
    own->valid = plan->valid;
    own->templ = plan->templ;
    own->lines = plan->lines;
    own->funcs = plan->funcs;
    own->fillsOnly = plan->fillsOnly;
    own->count = plan->count;
    for (int i = 0; i < plan->count; i++) {
        own->step[i] = plan->step[i];
        if (plan->step[i].parse != nullptr) {
            own->parse[i] = *plan->step[i].parse;
            own->parse[i].resolved = false; /* found again in the worker's fields */
            own->step[i].parse = &own->parse[i];
        }
    }
    return to;
}

void f2g_free_state(F2G_STATE *state)
{
    if (state) {
        free(state->ownFields);
        free(state);
    }
}
