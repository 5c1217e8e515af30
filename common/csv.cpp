#include "csv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int AT_END = -1;
constexpr int AT_ERROR = -2;
// text holds a record's values, each followed by a NUL.  A record of R
// bytes in the file has F fields with at least F - 1 delimiters among its
// bytes, so its values and their NULs take at most R + 1 bytes.
constexpr uint32_t TEXT_ROOM = CSV_RECORD_MAX + 1;

// Takes the next block of the stream; false at its end or on an error
// (in_eof or in_error then tells which, from now on).
bool fill(csv_reader *r)
{
    if (r->in_eof || r->in_error)
        return false;
    r->in_pos = 0;
    r->in_len = fread(r->in, 1, CSV_READ_CHUNK, r->fp);
    if (r->in_len > 0)
        return true;
    if (ferror(r->fp))
        r->in_error = true;
    else
        r->in_eof = true;
    return false;
}

// The next byte of the input, AT_END or AT_ERROR.  Line ends are counted
// here, so that every byte taken, inside quotes or not, counts.
inline int next_byte(csv_reader *r)
{
    if (r->in_pos == r->in_len && !fill(r))
        return r->in_error ? AT_ERROR : AT_END;
    unsigned char c = r->in[r->in_pos++];
    if (c == '\r' || (c == '\n' && !r->prev_cr))
        r->line++;
    r->prev_cr = c == '\r';
    return c;
}

// Passes over a byte-order mark at the start of the input.  fread takes a
// whole block unless the input ends, so the first block holds the mark
// when the input does.
void start(csv_reader *r)
{
    r->started = true;
    if (!fill(r))
        return;
    static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    if (r->in_len >= 3 && memcmp(r->in, bom, 3) == 0)
        r->in_pos = 3;
}

csv_status finish(csv_reader *r, csv_status s)
{
    r->finished = true;
    r->final_status = s;
    r->count = 0;
    r->total = 0;
    return s;
}

// The record being assembled into r->text.
struct assembly {
    uint32_t len = 0;   // bytes of r->text in use
    uint32_t start = 0; // where the current field's value began
    bool keep = true;   // false once the record is too long
};

inline void put(csv_reader *r, assembly *a, int c)
{
    if (a->keep && r->total < CSV_FIELDS_MAX && a->len < TEXT_ROOM)
        r->text[a->len++] = static_cast<char>(c);
}

void end_field(csv_reader *r, assembly *a)
{
    if (a->keep && r->total < CSV_FIELDS_MAX && a->len < TEXT_ROOM) {
        r->fields[r->count].start = a->start;
        r->fields[r->count].len = a->len - a->start;
        r->count++;
        r->text[a->len++] = 0;
        a->start = a->len;
    }
    if (r->total < UINT32_MAX)
        r->total++;
}

} // namespace

bool csv_open(csv_reader *r, FILE *fp, char delim)
{
    memset(r, 0, sizeof *r);
    r->text = static_cast<char *>(malloc(TEXT_ROOM));
    r->in = static_cast<unsigned char *>(malloc(CSV_READ_CHUNK));
    if (!r->text || !r->in) {
        csv_close(r);
        return false;
    }
    r->text[0] = 0;
    r->fp = fp;
    r->delim = delim;
    r->line = 1;
    return true;
}

void csv_close(csv_reader *r)
{
    free(r->text);
    free(r->in);
    memset(r, 0, sizeof *r);
}

csv_status csv_read(csv_reader *r)
{
    if (r->finished)
        return r->final_status;
    if (!r->text || !r->in)
        return finish(r, CSV_READ_ERROR);
    if (!r->started)
        start(r);
    r->count = 0;
    r->total = 0;
    r->open_quote = false;

    // Empty lines, and the LF of a CR LF that closed the last record.
    uint64_t line = r->line;
    int c = next_byte(r);
    while (c == '\r' || c == '\n') {
        line = r->line;
        c = next_byte(r);
    }
    if (c == AT_END)
        return finish(r, CSV_END);
    if (c == AT_ERROR)
        return finish(r, CSV_READ_ERROR);
    r->first_line = line;

    enum { FIELD_START, UNQUOTED, QUOTED, QUOTE_SEEN } state = FIELD_START;
    assembly a;
    size_t bytes = 0;
    for (;; c = next_byte(r)) {
        if (c == AT_ERROR)
            return finish(r, CSV_READ_ERROR);
        if (c == AT_END) {
            r->open_quote = state == QUOTED;
            end_field(r, &a);
            break;
        }
        if ((c == '\r' || c == '\n') && state != QUOTED) {
            end_field(r, &a);
            break;
        }
        if (++bytes > CSV_RECORD_MAX)
            a.keep = false;
        switch (state) {
        case FIELD_START:
            if (c == '"') {
                state = QUOTED;
            } else if (c == r->delim) {
                end_field(r, &a);
            } else {
                put(r, &a, c);
                state = UNQUOTED;
            }
            break;
        case UNQUOTED:
            if (c == r->delim) {
                end_field(r, &a);
                state = FIELD_START;
            } else {
                put(r, &a, c);
            }
            break;
        case QUOTED:
            if (c == '"')
                state = QUOTE_SEEN;
            else
                put(r, &a, c);
            break;
        case QUOTE_SEEN:
            if (c == '"') {
                put(r, &a, c);
                state = QUOTED;
            } else if (c == r->delim) {
                end_field(r, &a);
                state = FIELD_START;
            } else {
                put(r, &a, c);
                state = UNQUOTED;
            }
            break;
        }
    }
    if (!a.keep) {
        r->count = 0;
        r->total = 0;
        r->open_quote = false;
        return CSV_TOO_LONG;
    }
    return CSV_RECORD;
}

const char *csv_value(const csv_reader *r, uint32_t i, size_t *len)
{
    if (i >= r->count) {
        if (len)
            *len = 0;
        return "";
    }
    if (len)
        *len = r->fields[i].len;
    return r->text + r->fields[i].start;
}

bool csv_needs_quotes(const char *value, size_t n, char delim)
{
    for (size_t i = 0; i < n; i++) {
        char c = value[i];
        if (c == delim || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

size_t csv_cell_size(const char *value, size_t n, char delim)
{
    if (!csv_needs_quotes(value, n, delim))
        return n;
    // Quoting at most doubles the value; a size past SIZE_MAX fits no
    // buffer, so the largest size stands for it.
    if (n > (SIZE_MAX - 2) / 2)
        return SIZE_MAX;
    size_t size = n + 2;
    for (size_t i = 0; i < n; i++)
        if (value[i] == '"')
            size++;
    return size;
}

bool csv_put_cell(csv_out *out, const char *value, size_t n, char delim)
{
    if (out->len > out->cap)
        return false;
    size_t size = csv_cell_size(value, n, delim);
    if (size > out->cap - out->len)
        return false;
    char *p = out->buf + out->len;
    if (size == n) {
        if (n)
            memcpy(p, value, n);
    } else {
        *p++ = '"';
        for (size_t i = 0; i < n; i++) {
            if (value[i] == '"')
                *p++ = '"';
            *p++ = value[i];
        }
        *p = '"';
    }
    out->len += size;
    return true;
}

bool csv_next_line(const char *value, size_t n, size_t *pos, csv_span *line)
{
    size_t i = *pos;
    if (i > n)
        return false;
    size_t end = i;
    while (end < n && value[end] != '\r' && value[end] != '\n')
        end++;
    line->start = value + i;
    line->len = end - i;
    if (end == n)
        *pos = n + 1;
    else if (value[end] == '\r' && end + 1 < n && value[end + 1] == '\n')
        *pos = end + 2;
    else
        *pos = end + 1;
    return true;
}
