/*
 * gedutf16: UTF-16 input turned into UTF-8 as it is read, piece by piece,
 * and a stream that reads a UTF-16 file as UTF-8.  The decoding is the
 * UTF-16 definition itself; what the converter must keep between pieces
 * (a cut code unit, a high surrogate, the rest of a UTF-8 sequence the
 * caller had no room for) lives in the caller's GedUtf16Stream, so a
 * stream needs no memory of its own and nothing to release.
 */
#include <cstdlib>
#include <cstring>

#include "gedcom.h"
#include "gedutf8.h"

using gedutf8::REPLACEMENT;

bool ged_utf16_begin(GedUtf16Stream *s, GedCharset cs)
{
    if (s == nullptr)
        return false;
    *s = GedUtf16Stream{};
    if (cs != GED_CS_UTF16LE && cs != GED_CS_UTF16BE && cs != GED_CS_UNICODE)
        return false;
    s->cs = cs;
    return true;
}

namespace {

bool usable(const GedUtf16Stream *s)
{
    return s != nullptr &&
           (s->cs == GED_CS_UTF16LE || s->cs == GED_CS_UTF16BE || s->cs == GED_CS_UNICODE);
}

void emit(GedUtf16Stream *s, uint32_t cp)
{
    s->outCount = static_cast<uint8_t>(gedutf8::encode(cp, s->out));
    s->outAt = 0;
}

void emit_bad(GedUtf16Stream *s, uint64_t bytes)
{
    s->stats.malformed += bytes;
    emit(s, REPLACEMENT);
}

/* Converts until the input is used up or out is full; with atEnd, what is
 * held at the end of the input is written too. */
size_t run(GedUtf16Stream *s, const unsigned char **in, const unsigned char *inEnd,
           unsigned char *out, size_t outSize, bool atEnd)
{
    size_t w = 0;
    for (;;) {
        while (s->outAt < s->outCount) {
            if (w == outSize)
                return w;
            out[w++] = s->out[s->outAt++];
        }
        if (in != nullptr)
            while (s->heldCount < 2 && *in < inEnd)
                s->held[s->heldCount++] = *(*in)++;
        if (s->heldCount < 2) {
            if (!atEnd)
                return w;
            if (s->heldCount == 1) {
                s->heldCount = 0;
                emit_bad(s, 1);
            } else if (s->high != 0) {
                s->high = 0;
                emit_bad(s, 2);
            } else {
                return w;
            }
            continue;
        }
        unsigned char b0 = s->held[0], b1 = s->held[1];
        s->heldCount = 0;
        if (!s->started) {
            s->started = true;
            if (s->cs == GED_CS_UNICODE) {
                if (b0 == 0xFE && b1 == 0xFF) {
                    s->cs = GED_CS_UTF16BE;
                    continue;
                }
                if (b0 == 0xFF && b1 == 0xFE) {
                    s->cs = GED_CS_UTF16LE;
                    continue;
                }
                /* No mark: a zero high byte first is big-endian text. */
                s->cs = b0 == 0 && b1 != 0 ? GED_CS_UTF16BE : GED_CS_UTF16LE;
            }
            bool be = s->cs == GED_CS_UTF16BE;
            if ((be ? (b0 << 8 | b1) : (b1 << 8 | b0)) == 0xFEFF)
                continue;
        }
        uint32_t u = s->cs == GED_CS_UTF16BE ? uint32_t{b0} << 8 | b1 : uint32_t{b1} << 8 | b0;
        if (s->high != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                emit(s, 0x10000 + ((uint32_t{s->high} - 0xD800) << 10) + (u - 0xDC00));
                s->high = 0;
                continue;
            }
            /* The high surrogate stands alone; this unit is taken afresh. */
            s->high = 0;
            s->held[0] = b0;
            s->held[1] = b1;
            s->heldCount = 2;
            emit_bad(s, 2);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            s->high = static_cast<uint16_t>(u);
        else if (u >= 0xDC00 && u <= 0xDFFF)
            emit_bad(s, 2);
        else
            emit(s, u);
    }
}

} // namespace

size_t ged_utf16_convert(GedUtf16Stream *s, const unsigned char **in, const unsigned char *inEnd,
                         unsigned char *out, size_t outSize)
{
    if (!usable(s) || in == nullptr || *in == nullptr || inEnd < *in || (out == nullptr && outSize > 0))
        return 0;
    return run(s, in, inEnd, out, outSize, false);
}

size_t ged_utf16_finish(GedUtf16Stream *s, unsigned char *out, size_t outSize)
{
    if (!usable(s) || (out == nullptr && outSize > 0))
        return 0;
    return run(s, nullptr, nullptr, out, outSize, true);
}

/* ------------------------------------------------------------------ */
/* A stream over a UTF-16 file                                         */
/* ------------------------------------------------------------------ */

namespace {

enum { UTF16_FILE_BUF = 16384 };

struct Utf16File {
    FILE *in;
    GedCharStats *stats;
    GedUtf16Stream s;
    size_t at;  /* next unconverted byte of buf  */
    size_t end; /* bytes read into buf           */
    bool eof;   /* in has given its last byte    */
    bool done;  /* everything held is written    */
    unsigned char buf[UTF16_FILE_BUF];
};

ssize_t utf16_read(void *cookie, char *to, size_t size)
{
    Utf16File *f = static_cast<Utf16File *>(cookie);
    unsigned char *out = reinterpret_cast<unsigned char *>(to);
    size_t w = 0;
    while (w == 0 && size > 0 && !f->done) {
        if (f->at < f->end) {
            const unsigned char *p = f->buf + f->at;
            w += ged_utf16_convert(&f->s, &p, f->buf + f->end, out + w, size - w);
            f->at = static_cast<size_t>(p - f->buf);
        } else if (!f->eof) {
            f->at = 0;
            f->end = fread(f->buf, 1, sizeof f->buf, f->in);
            if (f->end == 0) {
                if (ferror(f->in))
                    return -1;
                f->eof = true;
            }
        } else {
            size_t n = ged_utf16_finish(&f->s, out + w, size - w);
            w += n;
            if (n < size)
                f->done = true;
        }
    }
    return static_cast<ssize_t>(w);
}

int utf16_close(void *cookie)
{
    Utf16File *f = static_cast<Utf16File *>(cookie);
    if (f->stats != nullptr) {
        f->stats->unmapped += f->s.stats.unmapped;
        f->stats->malformed += f->s.stats.malformed;
    }
    free(f);
    return 0;
}

} // namespace

FILE *ged_open_utf16(FILE *in, GedCharset cs, GedCharStats *stats)
{
    if (in == nullptr)
        return nullptr;
    Utf16File *f = static_cast<Utf16File *>(malloc(sizeof(Utf16File)));
    if (f == nullptr)
        return nullptr;
    if (!ged_utf16_begin(&f->s, cs)) {
        free(f);
        return nullptr;
    }
    f->in = in;
    f->stats = stats;
    f->at = f->end = 0;
    f->eof = f->done = false;
    cookie_io_functions_t io{};
    io.read = utf16_read;
    io.close = utf16_close;
    FILE *fp = fopencookie(f, "rb", io);
    if (fp == nullptr)
        free(f);
    return fp;
}
