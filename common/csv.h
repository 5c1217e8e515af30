// Spreadsheet CSV (RFC 4180): writing cells into a caller's bounded
// output, reading records from a stream, and splitting a value at its line
// ends.  No function here prints or allocates beyond what it states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- writing

// A caller's output area: buf[0, len) is written so far, cap is the room
// of buf.  The CSV functions append bytes only; they never write a NUL.
struct csv_out {
    char *buf;
    size_t len;
    size_t cap;
};

// value[0, n) must be enclosed in double quotes when written as a cell
// with the field delimiter delim: it holds delim, a double quote, a CR or
// an LF.
bool csv_needs_quotes(const char *value, size_t n, char delim);

// The number of bytes csv_put_cell writes for value[0, n) with delim.
size_t csv_cell_size(const char *value, size_t n, char delim);

// Appends value[0, n) to out as one cell: enclosed in double quotes, with
// every double quote inside doubled, when csv_needs_quotes says so, else
// as it stands.  The delimiter between cells and the line end after the
// last one are the caller's to write.  All or nothing: when the cell does
// not fit in out->cap - out->len, nothing is written, out->len is kept and
// the result is false; else true.  The value may hold any byte, NUL too.
// A record whose only cell is empty would be an empty line, which readers
// pass over: write that cell as "" (two double quotes) instead.
bool csv_put_cell(csv_out *out, const char *value, size_t n, char delim);

// ---------------------------------------------------------------- reading

enum : uint32_t {
    // A record's length is its bytes as they stand in the file, from its
    // first byte to (not counting) the line end that closes it.
    CSV_RECORD_MAX = 1048576,
    // Fields kept per record; the count of further ones is still told.
    CSV_FIELDS_MAX = 1024,
    // Bytes taken from the stream per read.
    CSV_READ_CHUNK = 65536,
};

// What csv_read found.
enum csv_status : int16_t {
    CSV_END = 0,         // the input has no further record
    CSV_RECORD = 1,      // a record was read
    CSV_TOO_LONG = -1,   // a record is longer than CSV_RECORD_MAX
    CSV_READ_ERROR = -2, // the stream reported an error
};

// One field of the current record: text + start, len bytes, followed by
// a NUL (the value may hold NULs of its own; len tells its end).
struct csv_field {
    uint32_t start;
    uint32_t len;
};

// A record reader over one stream.  Its buffers are allocated once by
// csv_open (CSV_RECORD_MAX + 1 bytes of text, CSV_READ_CHUNK bytes of
// input) and released by csv_close; the reader never grows them.
//
// The rules:
// - A field enclosed in double quotes holds the delimiter, CR, LF and a
//   doubled double quote as themselves.  A double quote opens a quoted
//   field only as the field's first byte; anywhere else it is a plain byte.
// - Text after a closing quote belongs to the field, as spreadsheet
//   programs read it: "ab"cd gives abcd, and a double quote in that text
//   is a plain byte.
// - A record ends at a line end outside quotes: LF, CR LF or CR alone.
//   An empty line (a line end right at the start of a record) is passed
//   over.  A line end inside quotes is kept in the value as it stands.
// - The input's end closes the last record whether or not a line end
//   precedes it.  The end inside an open quote closes the field and the
//   record too, keeping the text read so far; open_quote tells it.
// - Three bytes EF BB BF (the UTF-8 byte-order mark) at the very start of
//   the input are passed over.
// - The delimiter should be none of double quote, CR and LF: those keep
//   their own meaning and never separate fields.
// Lines are physical lines of the input, counted from 1; CR LF is one line
// end.
struct csv_reader {
    FILE *fp;
    char delim;
    // Fields of the current record (valid after CSV_RECORD until the next
    // csv_read): fields[0, count) of a record that had total fields.
    // first_line is where the record, or the too-long one, began.
    uint32_t count;
    uint32_t total;
    bool open_quote;
    uint64_t first_line;
    char *text;
    csv_field fields[CSV_FIELDS_MAX];
    // Input state.
    unsigned char *in;
    size_t in_pos;
    size_t in_len;
    uint64_t line;     // the line of the next byte
    bool prev_cr;      // the last byte taken was a CR
    bool started;      // the byte-order mark was looked for
    bool in_eof;       // the stream has no further byte
    bool in_error;     // the stream reported an error
    bool finished;      // final_status is all later reads give
    csv_status final_status;
};

// Prepares r to read fp with the field delimiter delim.  false when memory
// for the buffers cannot be had (r then holds nothing to release).  The
// reader does not own fp: csv_close leaves it open.  It reads ahead, so
// fp's position is past the last record returned.
bool csv_open(csv_reader *r, FILE *fp, char delim);

// Releases r's buffers; r may be opened again.
void csv_close(csv_reader *r);

// Reads the next record.  CSV_RECORD: its fields are in r->fields and
// r->text.  CSV_TOO_LONG: the record that began at r->first_line is longer
// than CSV_RECORD_MAX; it has been passed over to its end, so a caller may
// go on reading.  CSV_END and CSV_READ_ERROR are final: every later call
// gives them again.
csv_status csv_read(csv_reader *r);

// Field i (from 0) of the current record as a NUL-terminated text, with
// its length in *len when len is given; i at or past r->count gives the
// empty text.
const char *csv_value(const csv_reader *r, uint32_t i, size_t *len);

// ----------------------------------------------------------- value lines

// A piece of a caller's text.
struct csv_span {
    const char *start;
    size_t len;
};

// Steps through the lines of value[0, n), split at LF, CR LF and CR:
// start with *pos = 0; each call gives the next line in *line and true,
// and false once every line was given.  A value of k line ends gives k + 1
// lines, empty ones among them (the empty value gives one empty line, a
// value ending in a line end gives an empty last line), so joining the
// lines with line ends gives the value back with its line ends made
// uniform.
bool csv_next_line(const char *value, size_t n, size_t *pos, csv_span *line);
