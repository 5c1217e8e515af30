/*
 * charset.cpp: ged2flat's --utf8: the input's character set, values
 * converted to UTF-8, and the count and note of the characters written
 * as U+FFFD (see g2f_charset.h).
 */
#include "g2f_charset.h"

#include <cstdlib>
#include <cstring>

#include "g2f_values.h"
#include "gedchars.h"
#include "prog_error.h"

namespace {

/* The UTF-16 stream's own count, added when it is closed. */
GedCharStats utf16Stats;
/* Replacements of the chunks whose output was written: the bytes the
 * main thread's side of the parallel run wrote to the sink. */
uint64_t sinkCount;

/* The set the value of HEAD's CHAR line names, read from the first n
 * bytes of the input at b as the reader would read its lines: unknown
 * when the first record is no HEAD, or no level-1 CHAR line comes in
 * those bytes before the next record. */
GedCharset declared_in_head(const unsigned char *b, size_t n)
{
    enum { NAME_KEEP = 32 };
    size_t i = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    bool first = true;
    while (i < n) {
        while (i < n && char_is_filler(b[i]))
            i++;
        const size_t levelAt = i;
        int32_t level = 0;
        while (i < n && b[i] >= '0' && b[i] <= '9') {
            if (level < 1000)
                level = level * 10 + (b[i] - '0');
            i++;
        }
        if (i == levelAt || i == n)
            return GED_CS_UNKNOWN;
        size_t end = i;
        while (end < n && !char_is_line_end(b[end]))
            end++;
        /* The line's text: blanks, an optional cross-reference, the tag. */
        while (i < end && char_is_space_or_tab(b[i]))
            i++;
        if (i < end && b[i] == '@') {
            const unsigned char *close =
                static_cast<const unsigned char *>(memchr(b + i + 1, '@', end - i - 1));
            i = close ? static_cast<size_t>(close - b) + 1 : end;
            while (i < end && char_is_space_or_tab(b[i]))
                i++;
        }
        const size_t tagAt = i;
        while (i < end && !char_is_space_or_tab(b[i]))
            i++;
        const size_t tagLen = i - tagAt;
        auto tag_is = [&](const char *t) {
            return tagLen == strlen(t) && memcmp(b + tagAt, t, tagLen) == 0;
        };
        if (first) {
            if (level != 0 || !tag_is("HEAD"))
                return GED_CS_UNKNOWN;
            first = false;
        } else if (level == 0) {
            return GED_CS_UNKNOWN;
        } else if (level == 1 && tag_is("CHAR")) {
            while (i < end && char_is_space_or_tab(b[i]))
                i++;
            unsigned char name[NAME_KEEP];
            size_t len = end - i < NAME_KEEP - 1 ? end - i : NAME_KEEP - 1;
            memcpy(name, b + i, len);
            name[len] = '\0';
            return ged_charset_from_name(name);
        }
        i = end;
    }
    return GED_CS_UNKNOWN;
}

bool is_utf16(GedCharset cs)
{
    return cs == GED_CS_UTF16LE || cs == GED_CS_UTF16BE;
}

bool reads_as_utf8(GedCharset cs)
{
    return cs == GED_CS_UTF8 || is_utf16(cs);
}

/* Whether the first bytes of UTF-16 input, as the reader will see them
 * converted, mark the partial-read variant (check_for_ude's test). */
bool utf16_is_partial(GedCharset cs, const unsigned char *sample, size_t n)
{
    GedUtf16Stream s;
    if (!ged_utf16_begin(&s, cs))
        return false;
    unsigned char out[G2F_UDE_SCAN + 1];
    const unsigned char *in = sample;
    size_t got = ged_utf16_convert(&s, &in, sample + n, out, G2F_UDE_SCAN);
    size_t k = 0;
    while (k < got && out[k] != 0 && out[k] != 0xFF)
        k++;
    out[k] = '\0';
    return strstr(reinterpret_cast<char *>(out), " UDE") != nullptr;
}

[[noreturn]] void stop(const char *message)
{
    fprintf(stderr, "ged2flat: %s\n", message);
    exit(PROG_EXIT_FATAL);
}

/* Where a value longer than G2F_VALUE_BYTES is cut before conversion:
 * between characters of the input's set (a UTF-8 sequence, an ANSEL
 * letter and the marks in front of it), so that no part of one is
 * converted alone. */
size_t input_cut(const unsigned char *u, size_t n)
{
    size_t k = G2F_VALUE_BYTES;
    if (n <= k)
        return n;
    if (reads_as_utf8(inputCharset)) {
        while (k > G2F_VALUE_BYTES - (G2F_CHAR_BYTES - 1) && (u[k] & 0xC0) == 0x80)
            k--;
    } else if (inputCharset == GED_CS_ANSEL) {
        for (bool combining = true; k > 0 && combining;) {
            ged_ansel_code_point(u[k - 1], &combining);
            if (combining)
                k--;
        }
    }
    return k;
}

/* Whether the n bytes at u are all below 128, eight at a time. */
bool all_ascii(const unsigned char *u, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, u + i, 8);
        if (w & UINT64_C(0x8080808080808080))
            return false;
    }
    for (; i < n; i++)
        if (u[i] & 0x80)
            return false;
    return true;
}

ssize_t sink_write(void *, const char *, size_t size)
{
    sinkCount += size;
    return static_cast<ssize_t>(size);
}

} // namespace

GED_INPUT *open_charset_input(GED_INPUT *input, int16_t *partial, FILE **converted)
{
    const unsigned char *sample = nullptr;
    bool failed = false;
    const size_t n = ged_input_peek(input, G2F_CHARSET_SAMPLE, &sample, &failed);
    const bool atEnd = n < G2F_CHARSET_SAMPLE && !failed;
    inputCharset =
        ged_charset_detect(declared_in_head(sample, n), charsetOverride, sample, n, atEnd);
    *converted = nullptr;
    if (!is_utf16(inputCharset))
        return input;
    *partial = utf16_is_partial(inputCharset, sample, n) ? 1 : 0;
    if (*partial != 0)
        stop("UTF-16 input of the partial-read variant (\" UDE\" in its first bytes) "
             "cannot be read; convert it to UTF-8 first");
    /* The converting stream reads the file itself, from its start: the
     * bytes looked at go back to it, which only a file that seeks allows. */
    FILE *fo = ged_input_stream(input);
    ged_input_close(input);
    if (ftello(fo) != 0)
        stop("UTF-16 input that cannot be read again from its start (a pipe) cannot be "
             "converted; save it to a file first");
    FILE *in = ged_open_utf16(fo, inputCharset, &utf16Stats);
    GED_INPUT *utf8 = in ? ged_input_open(in, maxRecordBytes) : nullptr;
    if (!utf8)
        stop("no memory to read the UTF-16 input");
    *converted = in;
    return utf8;
}

void close_charset_input(FILE *converted)
{
    if (converted)
        fclose(converted);
}

const char *value_to_utf8(const char *text, size_t n, size_t *len)
{
    const unsigned char *u = ged_u(text);
    if (all_ascii(u, n) || (reads_as_utf8(inputCharset) && ged_utf8_valid(u, n))) {
        *len = n;
        return text;
    }
    *len = ged_to_utf8(inputCharset, u, input_cut(u, n), ged_u(g2f.utf8Buf), sizeof g2f.utf8Buf,
                       &g2f.charStats, nullptr);
    return g2f.utf8Buf;
}

FILE *replacement_sink(void)
{
    static FILE *sink;
    if (!sink) {
        cookie_io_functions_t io{};
        io.write = sink_write;
        sink = fopencookie(nullptr, "wb", io);
        if (sink)
            setvbuf(sink, nullptr, _IONBF, 0);
    }
    return sink;
}

uint64_t thread_replacements(void)
{
    return g2f.charStats.unmapped + g2f.charStats.malformed;
}

void count_unit_replacements(FILE *out, uint64_t before)
{
    static const char MARKS[256] = {};
    for (uint64_t left = thread_replacements() - before; left > 0;) {
        const size_t k = left < sizeof MARKS ? static_cast<size_t>(left) : sizeof MARKS;
        fwrite(MARKS, 1, k, out);
        left -= k;
    }
}

void reset_charset_counts(void)
{
    utf16Stats = GedCharStats{};
    sinkCount = 0;
}

void write_charset_note(void)
{
    if (!utf8Output)
        return;
    const uint64_t count =
        thread_replacements() + sinkCount + utf16Stats.unmapped + utf16Stats.malformed;
    if (count == 0)
        return;
    fprintf(stderr, "ged2flat: %llu character%s had no Unicode form and %s written as U+FFFD\n",
            static_cast<unsigned long long>(count), count == 1 ? "" : "s",
            count == 1 ? "was" : "were");
}
