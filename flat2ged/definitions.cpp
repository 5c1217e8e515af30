/*
 * definitions.cpp: the record-type table and its fields, built by the
 * define_record and define_field lines of the definition file, and the
 * lookup of a field by its number.
 */
#include <cstring>

#include "delimiters.h"
#include "f2g_text.h"
#include "flat2ged.h"

enum { DR_TYPE, DR_FILE, DR_FDLIM, DR_RDLIM, DR_NODE, DR_LEVEL, DR_FORMAT, DR_SKIP, DR_KEYS };
static const PARM_STRUCT define_record_keys[DR_KEYS + 1] = {
    {"TYPE", ""}, {"FILE", ""}, {"FDLIM", ""}, {"RDLIM", ""}, {"NODE", ""},
    {"LEVEL", ""}, {"FORMAT", ""}, {"SKIP", ""}, {"", ""}};

enum { DF_FIELD, DF_LENGTH, DF_START, DF_STOP, DF_KEYS };
static const PARM_STRUCT define_field_keys[DF_KEYS + 1] = {
    {"FIELD", ""}, {"LENGTH", ""}, {"START", ""}, {"STOP", ""}, {"", ""}};

static char defaultFile[] = "stdin";
static char defaultNode[] = "INDI";

void store_field_delimeter(const char *fdlim)
{
    if (f2g->rec_type >= 0 && f2g->rec_type < F2G_TYPES)
        f2g->record[f2g->rec_type].fld_delim = delimiter_named(fdlim);
}

void store_record_delimeter(const char *rdlim)
{
    if (f2g->rec_type >= 0 && f2g->rec_type < F2G_TYPES)
        f2g->record[f2g->rec_type].rec_delim = delimiter_named(rdlim);
}

/* A copy of a definition text that lasts for the run.  It goes to
 * grammarPool whichever pool is current, so that a define_record line run
 * during the conversion (where dataPool is current and reset after each
 * line) cannot leave a type with texts that die with the line. */
static char *keep_text(const char *text)
{
    POOL *previous = ged_get_pool();
    if (f2gRun.grammarPool)
        ged_set_pool(f2gRun.grammarPool);
    char *copy = pool_copy(text, strlen(text));
    ged_set_pool(previous);
    return copy;
}

int16_t define_record(NODE *dataCtxt, unsigned char *line)
{
    (void)dataCtxt;
    char buf[F2G_DEFREC_BUF];
    copy_bounded(buf, sizeof buf, line ? ged_s(line) : "");
    PARM_STRUCT parms[DR_KEYS + 1];
    memcpy(parms, define_record_keys, sizeof parms);
    find_parms(buf, parms, DR_KEYS);

    f2g->rec_type = type_index(parms[DR_TYPE].pvalu);
    REC_STRUCT *rt = &f2g->record[f2g->rec_type];
    if (rt->rec_type_code != -1)
        return 16;
    rt->rec_type_code = f2g->rec_type;
    rt->filepath = parms[DR_FILE].pvalu[0] ? keep_text(parms[DR_FILE].pvalu) : defaultFile;
    store_field_delimeter(parms[DR_FDLIM].pvalu[0] ? parms[DR_FDLIM].pvalu : ",");
    store_record_delimeter(parms[DR_RDLIM].pvalu[0] ? parms[DR_RDLIM].pvalu : "CRLF");
    rt->field_list = nullptr;
    rt->node = parms[DR_NODE].pvalu[0] ? keep_text(parms[DR_NODE].pvalu) : defaultNode;
    rt->level = parms[DR_LEVEL].pvalu[0] ? static_cast<uint16_t>(decimal_value(parms[DR_LEVEL].pvalu)) : 0;
    /* Any FORMAT but CSV reads lines, as without the key; a negative SKIP
     * passes nothing over. */
    rt->csv = names_word(parms[DR_FORMAT].pvalu, "CSV");
    const int16_t skip = decimal_value(parms[DR_SKIP].pvalu);
    rt->skip = skip > 0 ? static_cast<uint16_t>(skip) : 0;
    return 99;
}

int16_t define_field(NODE *dataCtxt, unsigned char *line)
{
    PARM_STRUCT parms[DF_KEYS + 1];
    memcpy(parms, define_field_keys, sizeof parms);
    POOL *previous = ged_get_pool();
    ged_set_pool(f2gRun.structPool);

    if (f2g->rec_type < 0 || f2g->rec_type >= F2G_TYPES)
        f2g->rec_type = 0;
    if (f2g->record[f2g->rec_type].rec_type_code == -1) {
        char selectA[] = "TYPE=A;";
        define_record(dataCtxt, ged_u(selectA));
    }

    FLD_STRUCT *field = static_cast<FLD_STRUCT *>(alloc_aligned(sizeof(FLD_STRUCT)));
    if (!field) {
        ged_set_pool(previous);
        return 1;
    }
    char buf[F2G_DEFFLD_BUF];
    copy_bounded(buf, sizeof buf, line ? ged_s(line) : "");
    find_parms(buf, parms, DF_KEYS);

    /* Negative widths and positions count as 0: a negative LENGTH makes a
     * delimited field, a negative START begins at the line's start. */
    int16_t len = parms[DF_LENGTH].pvalu[0] ? decimal_value(parms[DF_LENGTH].pvalu) : 0;
    int16_t start = parms[DF_START].pvalu[0] ? decimal_value(parms[DF_START].pvalu) : 0;
    if (len < 0)
        len = 0;
    if (start < 0)
        start = 0;
    field->field_id = parms[DF_FIELD].pvalu[0] ? decimal_value(parms[DF_FIELD].pvalu) : 1;
    field->field_len = len;
    field->field_start = start;
    field->field_stop = parms[DF_STOP].pvalu[0] ? decimal_value(parms[DF_STOP].pvalu)
                                                : static_cast<int16_t>(len + start);
    field->field_value = emptyText;
    field->value_len = 0;
    field->tree_path = nullptr;

    REC_STRUCT *rt = &f2g->record[f2g->rec_type];
    field->next = rt->field_list;
    rt->field_list = field;
    rt->num_fields++;

    ged_set_pool(previous);
    return 1;
}

FLD_STRUCT *find_field_struct(int16_t record_kind, int16_t field_number)
{
    if (record_kind < 0 || record_kind >= F2G_TYPES)
        return nullptr;
    for (FLD_STRUCT *f = f2g->record[record_kind].field_list; f; f = f->next)
        if (f->field_id == field_number)
            return f;
    return nullptr;
}
