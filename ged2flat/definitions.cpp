/*
 * definitions.cpp: ged2flat's output definitions: the record types and
 * fields that the DEFINITION record's define_record and define_field
 * lines create, their delimiters and output files, and
 * selection_control, which switches a type's output on and off.
 */
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "g2f_handlers.h"
#include "g2f_params.h"
#include "g2f_values.h"
#include "delimiters.h"
#include "prog_streams.h"

namespace {

/* The stream buffers of the output files, by their place in outputFiles:
 * for the whole process, so that a stream left open by a run that ended
 * early never writes through released memory; pages no stream writes are
 * never touched. */
char outputBuffers[G2F_NUM_TYPES][G2F_OUTPUT_BUFFER];

/* The stream for an output FILE text: one stream per file, so types that
 * name the same file share it, under one name or several (./a and a, a
 * link and its target, /dev/stdout and "SCREEN", which is standard
 * output): two streams on one file would each write from its start. */
FILE *open_output(const char *path)
{
    if (equal_nocase(path, "SCREEN"))
        return stdout;
    const char *key = equal_nocase(path, "PRINTER") ? "PRINTER" : path;
    for (int16_t i = 0; i < numOutputFiles; i++)
        if (strcmp(outputFiles[i].path, key) == 0)
            return outputFiles[i].fp;
    struct stat file, other;
    if (prog_path_file(path, &file)) {
        if (fstat(STDOUT_FILENO, &other) == 0 && prog_same_file(file, other))
            return stdout;
        for (int16_t i = 0; i < numOutputFiles; i++)
            if (fstat(fileno(outputFiles[i].fp), &other) == 0 && prog_same_file(file, other))
                return outputFiles[i].fp;
    }
    FILE *fp = efopen(path, "w+b");
    if (fp && numOutputFiles < G2F_NUM_TYPES) {
        /* A regular file takes a large buffer: far fewer writes, the same
         * bytes.  A device or pipe keeps the C library's, so that a write
         * it refuses is met after the same records as always. */
        struct stat st;
        if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode))
            prog_use_buffer(fp, outputBuffers[numOutputFiles], G2F_OUTPUT_BUFFER);
        output_file &out = outputFiles[numOutputFiles++];
        copy_bounded(out.path, PARM_VALUE_SIZE, key);
        out.fp = fp;
    }
    return fp;
}

/* Whether path names the regular file open as fp. */
bool names_file_of(const char *path, FILE *fp)
{
    struct stat file, other;
    return fp && prog_path_file(path, &file) && S_ISREG(file.st_mode) &&
           fstat(fileno(fp), &other) == 0 && prog_same_file(file, other);
}

} // namespace

bool open_output_files(FILE *input, FILE *definition)
{
    for (int16_t i = 0; i < numPendingOutputs; i++) {
        const pending_output &out = pendingOutputs[i];
        const char *role = names_file_of(out.path, input)        ? "the GEDCOM input"
                           : names_file_of(out.path, definition) ? "the definition file"
                                                                 : nullptr;
        if (role) {
            fprintf(stderr,
                    "ged2flat: %s is both %s and an output file of type %c; "
                    "name another output file\n",
                    out.path, role, 'A' + out.type);
            numPendingOutputs = 0;
            return false;
        }
    }
    for (int16_t i = 0; i < numPendingOutputs; i++)
        g2f.record[pendingOutputs[i].type].fileptr = open_output(pendingOutputs[i].path);
    numPendingOutputs = 0;
    return true;
}

void store_field_delimeter(int16_t type, const char *delim)
{
    if (type >= 0 && type < G2F_NUM_TYPES)
        g2f.record[type].fld_delim = delimiter_named(delim);
}

void store_record_delimeter(int16_t type, const char *delim)
{
    if (type >= 0 && type < G2F_NUM_TYPES)
        g2f.record[type].rec_delim = delimiter_named(delim);
}

void initialize_field_defaults(FLD_STRUCT *field)
{
    for (; field; field = field->next) {
        field->value = field->default_string;
        field->value_len = field->default_len;
    }
}

int16_t define_record(NODE *, unsigned char *line)
{
    parsed_parms parsed;
    parse_parms(&defineRecordLayout, text_or_empty(line), &parsed);
    const PARM_STRUCT *p = parsed.p;
    const PARM_STRUCT &file = p[1], &fdlim = p[2], &rdlim = p[3], &format = p[6],
                      &header = p[7];

    int16_t k = parsed.type[0];
    g2f.rec_type = k;
    REC_STRUCT *rec = &g2f.record[k];
    if (rec->rec_type_code != -1)
        return 16;
    rec->rec_type_code = k;
    rec->fileptr = stdout;
    if (given(file) && numPendingOutputs < G2F_NUM_TYPES) {
        pending_output &out = pendingOutputs[numPendingOutputs++];
        out.type = k;
        copy_bounded(out.path, PARM_VALUE_SIZE, file.pvalu);
        rec->fileptr = nullptr; /* until open_output_files */
    }
    store_field_delimeter(k, given(fdlim) ? fdlim.pvalu : ",");
    store_record_delimeter(k, given(rdlim) ? rdlim.pvalu : "CRLF");
    rec->lines_page = parsed.number[4];
    rec->hdng_rec_type_code = parsed.type[5];
    rec->field_list = nullptr;
    rec->csv = names_word(format.pvalu, "CSV");
    rec->header = given(header);
    memset(g2f.fieldIndex[k], 0, sizeof g2f.fieldIndex[k]);
    return 99;
}

int16_t define_field(NODE *, unsigned char *line)
{
    if (g2f.record[g2f.rec_type].rec_type_code == -1) {
        char typeA[] = "TYPE=A;";
        define_record(nullptr, ged_u(typeA));
    }
    FLD_STRUCT *field =
        static_cast<FLD_STRUCT *>(alloc_aligned(structPool, sizeof(FLD_STRUCT)));
    if (!field)
        return 1;

    parsed_parms parsed;
    parse_parms(&defineFieldLayout, text_or_empty(line), &parsed);
    const PARM_STRUCT *p = parsed.p;
    const PARM_STRUCT &id = p[0], &fill = p[2], &justify = p[3], &deflt = p[4], &title = p[5];
    REC_STRUCT *rec = &g2f.record[g2f.rec_type];

    memset(field, 0, sizeof *field);
    field->field_id = given(id) ? parsed.number[0] : 1;
    int16_t len = parsed.number[1];
    if (len < 0)
        len = 0;
    if (len > G2F_FIELD_TEXT_MAX)
        len = G2F_FIELD_TEXT_MAX;
    field->field_len = len;
    field->fill_char = given(fill) ? fill.pvalu[0] : ' ';
    field->justify_code = given(justify) ? justify.pvalu[0] : 'L';

    field->csv = rec->csv;

    /* A field of a CSV type without DEFAULT is an empty cell, whatever its
     * length: its default is the empty text, not a masked blank. */
    if (given(deflt) || !field->csv) {
        apply_field_mask(field, given(deflt) ? deflt.pvalu : " ", 0);
    } else {
        g2f.maskBuf[0] = '\0';
        g2f.maskLen = 0;
    }
    char *text = static_cast<char *>(alloc_in(structPool, static_cast<uint32_t>(g2f.maskLen + 1)));
    if (!text)
        return 1;
    memcpy(text, g2f.maskBuf, g2f.maskLen + 1);
    field->default_string = text;
    field->value = text;
    field->default_len = static_cast<uint32_t>(g2f.maskLen);
    field->value_len = field->default_len;

    if (given(title)) {
        char *t = static_cast<char *>(alloc_in(structPool, parsed.len[5] + 1u));
        if (t) {
            memcpy(t, title.pvalu, parsed.len[5] + 1u);
            field->title = t;
        }
    }

    field->next = rec->field_list;
    rec->field_list = field;
    rec->num_fields++;
    if (field->field_id >= 0 && field->field_id < G2F_FIELD_INDEX_SIZE)
        g2f.fieldIndex[g2f.rec_type][field->field_id] = field;
    return 1;
}

void apply_selection(int16_t type, bool startGiven, bool startMatch, bool flushMatch,
                     bool stopMatch)
{
    REC_STRUCT *rec = &g2f.record[type];
    if (startGiven) {
        if (rec->output_control == 'i')
            rec->output_control = 'q';
        if (startMatch)
            rec->output_control = 'p';
    }
    if (flushMatch) {
        rec->output_control = 'q';
        stop_all = 'y';
    }
    if (stopMatch)
        rec->output_control = 'q';
}

int16_t selection_control(NODE *dataCtxt, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&selectionLayout, line);
    const PARM_STRUCT *p = parsed->p;
    const PARM_STRUCT &start = p[1], &flush = p[2], &stop = p[3];

    const char *value = text_or_empty(ged_get_value(dataCtxt));
    const bool startMatch = given(start) && begins_nocase(value, start.pvalu);
    const bool flushMatch = given(flush) && begins_nocase(value, flush.pvalu);
    const bool stopMatch = given(stop) && begins_nocase(value, stop.pvalu);
    if (g2f.deferred)
        defer_selection(parsed->type[0], given(start), startMatch, stopMatch);
    else
        apply_selection(parsed->type[0], given(start), startMatch, flushMatch, stopMatch);
    return 1;
}
