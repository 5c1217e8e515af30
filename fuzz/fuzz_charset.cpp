/*
 * fuzz_charset: the character-set conversions and the width functions
 * over arbitrary bytes.
 *
 * Input: one control byte, then the text.  The control byte picks the
 * set the text is converted from, the size of a second, small output
 * buffer, and the piece sizes of the UTF-16 stream.  Every buffer is a
 * heap block of exactly its stated size, so ASan sees a byte written past
 * it.  Checked besides memory safety:
 * - ged_to_utf8 gives valid UTF-8, terminated, never cut with ample room;
 *   into the small buffer it gives a head of that, cut between characters;
 *   from ANSEL, NFC (but for a letter with more marks than are composed);
 * - the UTF-16 stream gives the same UTF-8 in pieces as in one go, valid;
 * - the scan's answer agrees with ged_utf8_valid, however it is split;
 * - ged_utf8_fit gives exactly the width it is asked for, in characters
 *   or bytes, and valid UTF-8 from valid UTF-8.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "fuzz_support.h"

namespace {

const GedCharset SETS[] = {GED_CS_ANSEL, GED_CS_ANSI,    GED_CS_ASCII,   GED_CS_UTF8,
                           GED_CS_IBMPC, GED_CS_MACINTOSH, GED_CS_UNKNOWN, GED_CS_UTF16LE};
enum { SET_COUNT = sizeof SETS / sizeof SETS[0] };

std::string to_utf8(GedCharset cs, const unsigned char *text, size_t len, size_t outSize, bool *cut)
{
    unsigned char *out = static_cast<unsigned char *>(std::malloc(outSize == 0 ? 1 : outSize));
    size_t n = ged_to_utf8(cs, text, len, out, outSize, nullptr, cut);
    if (outSize > 0 && (n >= outSize || out[n] != 0))
        fz::fail("ged_to_utf8 left its output unterminated or overfull");
    std::string s(reinterpret_cast<char *>(out), outSize > 0 ? n : 0);
    std::free(out);
    if (!ged_utf8_valid(reinterpret_cast<const unsigned char *>(s.data()), s.size()))
        fz::fail("ged_to_utf8 gave invalid UTF-8");
    return s;
}

/* A run of more marks on one letter than are composed together. */
bool long_mark_run(const unsigned char *text, size_t len)
{
    size_t run = 0;
    for (size_t i = 0; i < len; ++i) {
        bool combining = false;
        ged_ansel_code_point(text[i], &combining);
        run = combining ? run + 1 : 0;
        if (run >= 32)
            return true;
    }
    return false;
}

bool is_nfc(const std::string &s)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, s.data(), static_cast<int32_t>(s.size()), &err);
    err = U_ZERO_ERROR;
    UChar *u = static_cast<UChar *>(std::malloc(sizeof(UChar) * static_cast<size_t>(n + 1)));
    u_strFromUTF8(u, n + 1, nullptr, s.data(), static_cast<int32_t>(s.size()), &err);
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    bool ok = U_FAILURE(err) || unorm2_isNormalized(nfc, u, n, &err);
    std::free(u);
    return ok;
}

void conversions(const unsigned char *text, size_t len, uint8_t control)
{
    GedCharset cs = SETS[control % SET_COUNT];
    bool cut = false;
    std::string full = to_utf8(cs, text, len, len * 8 + 16, &cut);
    if (cut)
        fz::fail("ged_to_utf8 cut a result that had room");
    if (cs == GED_CS_ANSEL && !long_mark_run(text, len) && !is_nfc(full))
        fz::fail("ged_to_utf8 from ANSEL gave text that is not NFC");
    size_t small = (control >> 3) % 24;
    std::string head = to_utf8(cs, text, len, small, &cut);
    if (full.compare(0, head.size(), head) != 0)
        fz::fail("a cut result is not a head of the whole result");
    if (cut != (head.size() < full.size()))
        fz::fail("ged_to_utf8's cut flag is wrong");
}

void utf16(const unsigned char *text, size_t len, uint8_t control)
{
    GedCharset cs = control & 1 ? GED_CS_UNICODE : control & 2 ? GED_CS_UTF16BE : GED_CS_UTF16LE;
    std::string outs[2];
    const size_t inSteps[2] = {len + 1, size_t{1} + control % 7};
    const size_t outSteps[2] = {len * 2 + 8, size_t{1} + (control >> 4) % 5};
    for (int k = 0; k < 2; ++k) {
        GedUtf16Stream s;
        if (!ged_utf16_begin(&s, cs))
            fz::fail("ged_utf16_begin refused a UTF-16 set");
        unsigned char *buf = static_cast<unsigned char *>(std::malloc(outSteps[k]));
        const unsigned char *p = text, *end = text + len;
        while (p < end) {
            const unsigned char *pieceEnd = p + (inSteps[k] < static_cast<size_t>(end - p)
                                                     ? inSteps[k]
                                                     : static_cast<size_t>(end - p));
            while (p < pieceEnd) {
                const unsigned char *before = p;
                size_t n = ged_utf16_convert(&s, &p, pieceEnd, buf, outSteps[k]);
                if (n > outSteps[k] || p < before || p > pieceEnd)
                    fz::fail("ged_utf16_convert overran its output or input");
                if (p < pieceEnd && n < outSteps[k])
                    fz::fail("ged_utf16_convert stopped with room and input left");
                outs[k].append(reinterpret_cast<char *>(buf), n);
            }
        }
        size_t n;
        while ((n = ged_utf16_finish(&s, buf, outSteps[k])) > 0)
            outs[k].append(reinterpret_cast<char *>(buf), n);
        std::free(buf);
    }
    if (outs[0] != outs[1])
        fz::fail("the UTF-16 stream gave different text in pieces");
    if (!ged_utf8_valid(reinterpret_cast<const unsigned char *>(outs[0].data()), outs[0].size()))
        fz::fail("the UTF-16 stream gave invalid UTF-8");
}

void scans(const unsigned char *text, size_t len, uint8_t control)
{
    bool high = false;
    for (size_t i = 0; i < len; ++i)
        high = high || text[i] >= 0x80;
    size_t split = len == 0 ? 0 : control % (len + 1);
    GedUtf8Scan scan;
    ged_utf8_scan_begin(&scan);
    ged_utf8_scan(&scan, text, split);
    ged_utf8_scan(&scan, text + split, len - split);
    if (ged_utf8_scan_is_utf8(&scan, true) != (high && ged_utf8_valid(text, len)))
        fz::fail("the UTF-8 scan disagrees with ged_utf8_valid");
}

void widths(const unsigned char *text, size_t len, uint8_t control)
{
    const int32_t width = control % 40;
    const bool valid = ged_utf8_valid(text, len);
    for (GedWidthMode mode : {GED_WIDTH_BYTES, GED_WIDTH_CHARS}) {
        size_t size = static_cast<size_t>(width) * 4 + 1;
        unsigned char *out = static_cast<unsigned char *>(std::malloc(size));
        size_t n = ged_utf8_fit(text, len, width, mode, control & 0x80, '.', out, size);
        if (n >= size || out[n] != 0)
            fz::fail("ged_utf8_fit overran or left its field unterminated");
        size_t got = mode == GED_WIDTH_CHARS ? ged_utf8_chars(out, n) : n;
        if (got != static_cast<size_t>(width))
            fz::fail("ged_utf8_fit gave a field of another width");
        if (valid && !ged_utf8_valid(out, n))
            fz::fail("ged_utf8_fit made invalid UTF-8 of valid UTF-8");
        std::free(out);
    }
    size_t chars = ged_utf8_chars(text, len);
    size_t k = chars == 0 ? 0 : control % (chars + 1);
    if (ged_utf8_head(text, len, k) + 0 > len || ged_utf8_tail(text, len, k) > len)
        fz::fail("ged_utf8_head or ged_utf8_tail left the text");
    if (ged_utf8_chars(text, ged_utf8_head(text, len, k)) != k)
        fz::fail("ged_utf8_head did not take k characters");
    size_t cut = ged_utf8_cut(text, len, static_cast<size_t>(width));
    if (cut > len || (cut > static_cast<size_t>(width) && cut != len) ||
        (valid && !ged_utf8_valid(text, cut)))
        fz::fail("ged_utf8_cut cut outside the text or inside a character");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    uint8_t control = data[0];
    size_t len = size - 1;
    unsigned char *text = static_cast<unsigned char *>(std::malloc(len == 0 ? 1 : len));
    std::memcpy(text, data + 1, len);
    fz::begin_input();
    conversions(text, len, control);
    utf16(text, len, control);
    scans(text, len, control);
    widths(text, len, control);
    std::free(text);
    fz::end_input();
    return 0;
}
