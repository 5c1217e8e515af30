// Test driver of the CSV reader and writer, for an independent CSV
// implementation to check against.  Fields travel as hexadecimal bytes
// ("-" for the empty value), so any byte can be compared.
//
//   csv_driver read DELIM FILE
//       Each record of FILE: "R line hex hex ...", a record too long:
//       "L line"; then "E" at the end or "X" on a read error.
//   csv_driver write DELIM crlf|lf|cr
//       Each line of standard input is one record of hex fields separated
//       by blanks; writes the records as CSV to standard output.
// DELIM is a delimiter name as FDLIM takes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "csv.h"
#include "delimiters.h"

namespace {

void put_hex(const char *s, size_t n)
{
    if (n == 0) {
        fputs(" -", stdout);
        return;
    }
    fputc(' ', stdout);
    for (size_t i = 0; i < n; i++)
        printf("%02x", static_cast<unsigned char>(s[i]));
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int read_file(char delim, const char *path)
{
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        fprintf(stderr, "cannot open %s\n", path);
        return 2;
    }
    static csv_reader r;
    if (!csv_open(&r, fp, delim)) {
        fprintf(stderr, "no memory\n");
        return 2;
    }
    for (;;) {
        csv_status s = csv_read(&r);
        if (s == CSV_END || s == CSV_READ_ERROR) {
            puts(s == CSV_END ? "E" : "X");
            break;
        }
        printf("%c %llu", s == CSV_RECORD ? 'R' : 'L', static_cast<unsigned long long>(r.first_line));
        for (uint32_t i = 0; s == CSV_RECORD && i < r.count; i++) {
            size_t n;
            const char *v = csv_value(&r, i, &n);
            put_hex(v, n);
        }
        fputc('\n', stdout);
    }
    csv_close(&r);
    fclose(fp);
    return 0;
}

int write_records(char delim, const char *line_end)
{
    static char out_buf[1 << 20];
    std::string line;
    int c;
    while ((c = getchar()) != EOF || !line.empty()) {
        if (c != '\n' && c != EOF) {
            line += static_cast<char>(c);
            continue;
        }
        csv_out out{out_buf, 0, sizeof out_buf};
        size_t fields = 0;
        bool only_empty = true;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && line[i] == ' ')
                i++;
            if (i == line.size())
                break;
            std::string value;
            if (line[i] == '-') {
                i++;
            } else {
                while (i + 1 < line.size() && line[i] != ' ') {
                    int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
                    if (hi < 0 || lo < 0)
                        return 2;
                    value += static_cast<char>(hi * 16 + lo);
                    i += 2;
                }
                if (i < line.size() && line[i] != ' ')
                    return 2;
            }
            if (fields++ && out.len < out.cap)
                out.buf[out.len++] = delim;
            if (!csv_put_cell(&out, value.data(), value.size(), delim))
                return 3;
            only_empty = only_empty && value.empty();
        }
        // A record of one empty cell is written quoted, not as an empty
        // line, which readers pass over.
        if (fields == 1 && only_empty)
            fputs("\"\"", stdout);
        fwrite(out.buf, 1, out.len, stdout);
        fputs(line_end, stdout);
        line.clear();
        if (c == EOF)
            break;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "read") == 0)
        return read_file(delimiter_named(argv[2]), argv[3]);
    if (argc == 4 && strcmp(argv[1], "write") == 0) {
        const char *end = strcmp(argv[3], "lf") == 0 ? "\n" : strcmp(argv[3], "cr") == 0 ? "\r" : "\r\n";
        return write_records(delimiter_named(argv[2]), end);
    }
    fprintf(stderr, "usage: csv_driver read DELIM FILE | write DELIM crlf|lf|cr\n");
    return 1;
}
