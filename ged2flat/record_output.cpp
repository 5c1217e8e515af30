/*
 * record_output.cpp: starting and writing ged2flat's output records:
 * init_record (defaults and the record's cross-reference), put_record
 * (paging, page headings, the record and its delimiter, the release of
 * the values) and write_record.
 */
#include <cstring>

#include "g2f_handlers.h"
#include "g2f_params.h"
#include "g2f_values.h"

namespace {

constexpr int16_t PAGE_LINES_AFTER_HEADING = 2;
constexpr char FORM_FEED = 12;

/* Writes lead (leadLen bytes), the values of the fields of list in
 * definition order, and tail (tailLen bytes) to fn: the same bytes as
 * writing them one by one, in one write while they fit the thread's
 * write buffer. */
void write_fields(FILE *fn, const char *lead, size_t leadLen, FLD_STRUCT *list, const char *tail,
                  size_t tailLen)
{
    char *const recordBuf = g2f.writeBuffer;
    /* The list is newest first: the record is laid from the buffer's end
     * back, so one pass places it; one too large for the buffer is
     * written piece by piece instead. */
    char *const end = recordBuf + G2F_RECORD_BUF;
    if (leadLen + tailLen <= G2F_RECORD_BUF) {
        char *pos = end - tailLen;
        copy_small(pos, tail, tailLen);
        size_t room = static_cast<size_t>(pos - recordBuf) - leadLen;
        FLD_STRUCT *f = list;
        for (; f; f = f->next) {
            size_t len;
            const char *text = field_text(f, &len);
            if (len > room)
                break;
            room -= len;
            pos -= len;
            copy_small(pos, text, len);
        }
        if (!f) {
            pos -= leadLen;
            copy_small(pos, lead, leadLen);
            fwrite(pos, 1, static_cast<size_t>(end - pos), fn);
            return;
        }
    }
    if (leadLen)
        fwrite(lead, 1, leadLen, fn);
    write_record(fn, list);
    if (tailLen)
        fwrite(tail, 1, tailLen, fn);
}

/* Appends src to dst (size bytes) as far as it fits. */
void append_bounded(char *dst, size_t size, const char *src)
{
    size_t len = strlen(dst);
    copy_bounded(dst + len, size - len, src);
}

} // namespace

void write_record(FILE *fn, FLD_STRUCT *field)
{
    if (!field || !fn)
        return;
    write_record(fn, field->next);
    size_t len;
    const char *text = field_text(field, &len);
    fwrite(text, 1, len, fn);
}

int16_t init_record(NODE *dataCtxt, unsigned char *line)
{
    initialize_field_defaults(
        g2f.record[pattern_parms(&initRecordLayout, line)->type[0]].field_list);

    g2f.rec_xref[0] = '\0';
    const char *xref = ged_s(ged_get_xref(dataCtxt));
    if (xref) {
        /* The reference's first word, stripped of its at-signs. */
        size_t n = 0;
        while (n < PARM_STRIP_SIZE - 1 && xref[n] && !is_blank_char(xref[n]))
            n++;
        size_t len;
        const char *id = strip_at_signs_of(xref, n, &len);
        if (len > sizeof g2f.rec_xref - 1)
            len = sizeof g2f.rec_xref - 1;
        memcpy(g2f.rec_xref, id, len);
        g2f.rec_xref[len] = '\0';
    }
    return 1;
}

int16_t put_record(NODE *, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putRecordLayout, line);
    const PARM_STRUCT &type = parsed->p[0], &xref = parsed->p[1];
    int16_t k = parsed->type[0];

    if (given(xref)) {
        char *text = g2f.putRecordText;
        const size_t size = sizeof g2f.putRecordText;
        copy_bounded(text, size, "put_xref TYPE=");
        append_bounded(text, size, type.pvalu);
        append_bounded(text, size, "; XREF=");
        append_bounded(text, size, xref.pvalu);
        append_bounded(text, size, "; TAG=0; PTR=0 '");
        put_xref(nullptr, ged_u(text));
    }

    REC_STRUCT *rec = &g2f.record[k];
    /* A type that was never defined has no stream: nothing is written. */
    if (rec->rec_type_code != -1 && rec->fileptr &&
        (rec->output_control == 'i' || rec->output_control == 'p')) {
        if (rec->lines_page != 0) {
            if (rec_line_count[k] >= rec->lines_page) {
                REC_STRUCT *head = &g2f.record[rec->hdng_rec_type_code];
                if (head->rec_type_code != -1 && head->fileptr) {
                    const char pageBreak[] = {FORM_FEED, '\n'};
                    write_fields(head->fileptr, pageBreak, sizeof pageBreak, head->field_list,
                                 nullptr, 0);
                    if (ferror(head->fileptr))
                        ged_error(G2F_WRITE_ERROR, nullptr);
                }
                rec_line_count[k] = PAGE_LINES_AFTER_HEADING;
            }
            rec_line_count[k]++;
        }
        write_fields(rec->fileptr, nullptr, 0, rec->field_list, &rec->rec_delim, 1);
        if (ferror(rec->fileptr))
            ged_error(G2F_WRITE_ERROR, nullptr);
    }
    release_values();
    return 1;
}
