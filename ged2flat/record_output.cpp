/*
 * record_output.cpp: starting and writing ged2flat's output records:
 * init_record (defaults and the record's cross-reference), put_record
 * (paging, page headings, the record and its delimiter, the release of
 * the values), write_record, and the title lines of HEADER.
 *
 * A record of a CSV type is one row: its fields' values as cells (quoted
 * as csv_put_cell says) separated by the type's own field delimiter, then
 * the record delimiter.  Every other type's record is its values as they
 * stand, one after the other.
 */
#include <cstdio>
#include <cstring>

#include "csv.h"
#include "g2f_handlers.h"
#include "g2f_params.h"
#include "g2f_values.h"
#include "prog_streams.h"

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
        /* The values go down to floor at most, which leaves the lead its
         * room. */
        const char *const floor = recordBuf + leadLen;
        const uint64_t generation = g2f.valueGeneration;
        FLD_STRUCT *f = list;
        for (; f; f = f->next) {
            size_t len;
            const char *text = field_text_of(f, generation, &len);
            if (len > static_cast<size_t>(pos - floor))
                break;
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

/* Bytes cell writes for the len characters of text with delim; alone: the
 * row's only cell, which is written as "" when empty so that the row is
 * not an empty line. */
size_t cell_size(const char *text, size_t len, char delim, bool alone)
{
    return alone && len == 0 ? 2 : csv_cell_size(text, len, delim);
}

/* Writes that cell at out, which has room for cell_size bytes. */
void cell(char *out, const char *text, size_t len, char delim, bool alone)
{
    if (alone && len == 0) {
        out[0] = '"';
        out[1] = '"';
        return;
    }
    csv_out o = {out, 0, csv_cell_size(text, len, delim)};
    csv_put_cell(&o, text, len, delim);
}

/* Writes the cells of field and of the fields defined before it, in
 * definition order, each after a delimiter but the first; one cell at a
 * time, through the write buffer or, for a larger one, valuePool. */
void write_cells(FILE *fn, FLD_STRUCT *field, char delim, bool alone)
{
    if (!field)
        return;
    write_cells(fn, field->next, delim, alone);
    if (field->next)
        fputc(delim, fn);
    size_t len;
    const char *text = field_text(field, &len);
    size_t size = cell_size(text, len, delim, alone);
    char *buf = size <= G2F_RECORD_BUF ? g2f.writeBuffer : scratch_value(size);
    if (!buf)
        return;
    cell(buf, text, len, delim, alone);
    fwrite(buf, 1, size, fn);
}

/* write_fields for a CSV type: its fields as one row of cells separated
 * by delim, between lead and tail. */
void write_csv_fields(FILE *fn, const char *lead, size_t leadLen, FLD_STRUCT *list, char delim,
                      const char *tail, size_t tailLen)
{
    char *const recordBuf = g2f.writeBuffer;
    char *const end = recordBuf + G2F_RECORD_BUF;
    const bool alone = list && !list->next;
    /* Laid from the buffer's end back, as write_fields does. */
    if (leadLen + tailLen <= G2F_RECORD_BUF) {
        char *pos = end - tailLen;
        copy_small(pos, tail, tailLen);
        size_t room = static_cast<size_t>(pos - recordBuf) - leadLen;
        FLD_STRUCT *f = list;
        for (; f; f = f->next) {
            size_t len;
            const char *text = field_text(f, &len);
            size_t size = cell_size(text, len, delim, alone);
            size_t sep = f->next ? 1 : 0;
            if (size + sep > room)
                break;
            room -= size + sep;
            pos -= size;
            cell(pos, text, len, delim, alone);
            if (sep)
                *--pos = delim;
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
    write_cells(fn, list, delim, alone);
    if (tailLen)
        fwrite(tail, 1, tailLen, fn);
}

/* The fields of rec between lead and tail, as rec's format lays them. */
void write_type_fields(FILE *fn, const char *lead, size_t leadLen, const REC_STRUCT *rec,
                       const char *tail, size_t tailLen)
{
    if (rec->csv)
        write_csv_fields(fn, lead, leadLen, rec->field_list, rec->fld_delim, tail, tailLen);
    else
        write_fields(fn, lead, leadLen, rec->field_list, tail, tailLen);
}

/* copy_bounded of the n characters at src (no zero byte among them) to
 * the end of the text of len characters at dst (size bytes): as many as
 * fit with the terminator; returns the text's new length. */
size_t append_piece(char *dst, size_t size, size_t len, const char *src, size_t n)
{
    const size_t room = size - 1 - len;
    if (n > room)
        n = room;
    memcpy(dst + len, src, n);
    dst[len + n] = '\0';
    return len + n;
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
    const int16_t type = pattern_parms(&initRecordLayout, line)->type[0];
    if (leaves_for_main(type, false))
        return 1;
    initialize_field_defaults(g2f.record[type].field_list);

    g2f.rec_xref[0] = '\0';
    /* A record line that begins with "@" holds a cross-reference when a
     * second "@" closes it before the word ends; that is ged_get_xref's
     * answer, found here without the call.  Its characters up to that
     * "@" (at known) end no word, so the first word's scan below may
     * start past them. */
    const char *xref;
    size_t known = 0;
    const unsigned char *first = dataCtxt != nullptr ? dataCtxt->line : nullptr;
    if (first != nullptr && first[0] == '@') {
        const unsigned char *q = first + 1;
        while (!is_word_end(*q) && *q != '@')
            ++q;
        xref = *q == '@' ? ged_s(first) : nullptr;
        known = static_cast<size_t>(q - first) + 1;
    } else {
        xref = ged_s(ged_get_xref(dataCtxt));
    }
    size_t len = 0;
    /* The reference ends at its closing "@": the usual "@I1@ INDI". */
    bool closed = false;
    if (xref) {
        /* The reference's first word, stripped of its at-signs. */
        const size_t most = strip_limit();
        size_t n = known < most ? known : most;
        closed = known != 0 && n == known;
        while (n < most && xref[n] && !is_blank_char(xref[n])) {
            n++;
            closed = false;
        }
        const char *id = strip_at_signs_of(xref, n, &len);
        if (len > sizeof g2f.rec_xref - 1)
            len = sizeof g2f.rec_xref - 1;
        memcpy(g2f.rec_xref, id, len);
        g2f.rec_xref[len] = '\0';
    }
    /* What put_xref's XREF sets.  A closed reference leaves the text
     * between its two "@", which holds no "@", no word end (so no zero
     * byte) and fewer characters than strip_limit: a second strip keeps
     * it whole; so does it keep the empty text. */
    if (closed || len == 0) {
        g2f.recXrefAt = 0;
    } else {
        const char *piece =
            strip_at_signs_of(g2f.rec_xref, strnlen(g2f.rec_xref, strip_limit()), &len);
        g2f.recXrefAt = static_cast<uint16_t>(piece - g2f.rec_xref);
    }
    g2f.recXrefLen = static_cast<uint16_t>(len);
    return 1;
}

void count_page_line(int16_t k)
{
    REC_STRUCT *rec = &g2f.record[k];
    if (rec_line_count[k] >= rec->lines_page) {
        REC_STRUCT *head = &g2f.record[rec->hdng_rec_type_code];
        if (head->rec_type_code != -1 && head->fileptr) {
            const char pageBreak[] = {FORM_FEED, '\n'};
            write_type_fields(head->fileptr, pageBreak, sizeof pageBreak, head, nullptr, 0);
            if (ferror(head->fileptr)) {
                prog_note_failed_stream(head->fileptr);
                ged_error(G2F_WRITE_ERROR, nullptr);
            }
        }
        rec_line_count[k] = PAGE_LINES_AFTER_HEADING;
    }
    rec_line_count[k]++;
}

void write_type_record(REC_STRUCT *rec)
{
    write_type_fields(rec->fileptr, nullptr, 0, rec, &rec->rec_delim, 1);
    if (ferror(rec->fileptr)) {
        prog_note_failed_stream(rec->fileptr);
        ged_error(G2F_WRITE_ERROR, nullptr);
    }
}

int16_t put_record(NODE *, unsigned char *line)
{
    const parsed_parms *parsed = pattern_parms(&putRecordLayout, line);
    const PARM_STRUCT &type = parsed->p[0], &xref = parsed->p[1];
    int16_t k = parsed->type[0];

    if (given(xref)) {
        /* The pieces one after the other as far as they fit. */
        char *text = g2f.putRecordText;
        const size_t size = sizeof g2f.putRecordText;
        static const char typeKey[] = "put_xref TYPE=", xrefKey[] = "; XREF=",
                          rest[] = "; TAG=0; PTR=0 '";
        size_t len = append_piece(text, size, 0, typeKey, sizeof typeKey - 1);
        len = append_piece(text, size, len, type.pvalu, strnlen(type.pvalu, PARM_VALUE_SIZE));
        len = append_piece(text, size, len, xrefKey, sizeof xrefKey - 1);
        len = append_piece(text, size, len, xref.pvalu, strnlen(xref.pvalu, PARM_VALUE_SIZE));
        append_piece(text, size, len, rest, sizeof rest - 1);
        put_xref(nullptr, ged_u(text));
    }

    REC_STRUCT *rec = &g2f.record[k];
    /* A type that was never defined has no stream: nothing is written. */
    if (rec->rec_type_code != -1 && rec->fileptr) {
        if (g2f.deferred) {
            defer_record(k);
        } else if (rec->output_control == 'i' || rec->output_control == 'p') {
            if (rec->lines_page != 0)
                count_page_line(k);
            write_type_record(rec);
        }
    }
    release_values();
    return 1;
}

void write_headers(void)
{
    for (REC_STRUCT &rec : g2f.record) {
        if (rec.rec_type_code == -1 || !rec.header || !rec.fileptr)
            continue;
        for (FLD_STRUCT *f = rec.field_list; f; f = f->next) {
            char numbered[sizeof "field" + 8];
            const char *title = f->title;
            if (!title) {
                snprintf(numbered, sizeof numbered, "field%d", static_cast<int>(f->field_id));
                title = numbered;
            }
            set_masked(f, title, 0);
        }
        write_type_fields(rec.fileptr, nullptr, 0, &rec, &rec.rec_delim, 1);
        if (ferror(rec.fileptr)) {
            prog_note_failed_stream(rec.fileptr);
            ged_error(G2F_WRITE_ERROR, nullptr);
        }
        release_values();
        initialize_field_defaults(rec.field_list);
    }
}
