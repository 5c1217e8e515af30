/*
 * gedcset: character sets by name and by detection, and the conversion of
 * one value to UTF-8.  ANSEL comes from gedansel's table and is composed
 * to NFC with ICU's normalizer; the code pages come from ICU's converters,
 * read once into tables of their upper halves (each is a single-byte set,
 * so a table gives exactly what the converter would, without a converter
 * per thread or per call).
 *
 * ICU is loaded (dlopen) the first time a value needs it, not linked: a
 * run whose text is ASCII or UTF-8 never maps ICU's code and 30 MB of
 * data, nor pays for their relocation at start.
 */
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "gedchars.h"
#include "gedcom.h"
#include "gedutf8.h"

using gedutf8::REPLACEMENT;

/* ------------------------------------------------------------------ */
/* ICU, loaded on first use                                            */
/* ------------------------------------------------------------------ */

namespace {

/* ICU's headers rename every entry point after the version they come from
 * (ucnv_open becomes ucnv_open_72): the name is looked up as the header
 * spells it, in the library of that same version. */
#define GED_ICU_NAME2(x) #x
#define GED_ICU_NAME(x) GED_ICU_NAME2(x)
constexpr const char ICU_LIBRARY[] = "libicuuc.so." U_ICU_VERSION_SHORT;

/* The ICU functions this module calls; all set, or loaded is false. */
struct Icu {
    bool loaded;
    decltype(&ucnv_open) open;
    decltype(&ucnv_close) close;
    decltype(&ucnv_setToUCallBack) setToUCallBack;
    decltype(&ucnv_resetToUnicode) resetToUnicode;
    decltype(&ucnv_toUChars) toUChars;
    UConverterToUCallback toUCallbackStop;
    decltype(&unorm2_getNFCInstance) getNFCInstance;
    decltype(&unorm2_normalize) normalize;
};

Icu g_icu{};
std::once_flag g_icuOnce;

template <typename F> bool icu_symbol(void *lib, const char *name, F *to)
{
    void *p = dlsym(lib, name);
    *to = reinterpret_cast<F>(p);
    return p != nullptr;
}

/* Loads ICU once for the process.  When it cannot be loaded, says so once
 * on stderr; the callers then take their no-ICU paths (a code page maps
 * nothing above 127, ANSEL marks follow their letter uncomposed). */
void load_icu()
{
    void *lib = dlopen(ICU_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    bool ok = lib != nullptr;
    ok = ok && icu_symbol(lib, GED_ICU_NAME(ucnv_open), &g_icu.open);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(ucnv_close), &g_icu.close);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(ucnv_setToUCallBack), &g_icu.setToUCallBack);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(ucnv_resetToUnicode), &g_icu.resetToUnicode);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(ucnv_toUChars), &g_icu.toUChars);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(UCNV_TO_U_CALLBACK_STOP), &g_icu.toUCallbackStop);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(unorm2_getNFCInstance), &g_icu.getNFCInstance);
    ok = ok && icu_symbol(lib, GED_ICU_NAME(unorm2_normalize), &g_icu.normalize);
    if (!ok) {
        const char *why = dlerror();
        fprintf(stderr, "cannot load ICU (%s) for character-set conversion: %s\n", ICU_LIBRARY,
                why != nullptr ? why : "an entry point is missing");
        return;
    }
    g_icu.loaded = true;
}

/* ICU, or null when it cannot be loaded.  Safe from any thread. */
const Icu *icu()
{
    std::call_once(g_icuOnce, load_icu);
    return g_icu.loaded ? &g_icu : nullptr;
}

} // namespace

/* ------------------------------------------------------------------ */
/* Names                                                               */
/* ------------------------------------------------------------------ */

namespace {

struct NamedSet {
    const char *name;
    GedCharset cs;
};

constexpr NamedSet NAMES[] = {
    {"ANSEL", GED_CS_ANSEL},        {"ANSI", GED_CS_ANSI},
    {"ASCII", GED_CS_ASCII},        {"UTF-8", GED_CS_UTF8},
    {"UNICODE", GED_CS_UNICODE},    {"IBMPC", GED_CS_IBMPC},
    {"MACINTOSH", GED_CS_MACINTOSH},
    /* Further names a user may give. */
    {"UTF8", GED_CS_UTF8},          {"UTF-16", GED_CS_UNICODE},
    {"UTF-16LE", GED_CS_UTF16LE},   {"UTF-16BE", GED_CS_UTF16BE},
    {"WINDOWS-1252", GED_CS_ANSI},  {"CP1252", GED_CS_ANSI},
    {"ISO-8859-1", GED_CS_ANSI},    {"LATIN1", GED_CS_ANSI},
    {"CP437", GED_CS_IBMPC},        {"IBM437", GED_CS_IBMPC},
    {"MACROMAN", GED_CS_MACINTOSH},
};

unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

/* Whether the word at w (ended by a blank or the terminator) is name,
 * case not significant. */
bool word_is(const unsigned char *w, const char *name)
{
    size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (is_word_end(w[i]) || upper(w[i]) != static_cast<unsigned char>(name[i]))
            return false;
    return is_word_end(w[i]);
}

} // namespace

GedCharset ged_charset_from_name(const unsigned char *name)
{
    if (name == nullptr)
        return GED_CS_UNKNOWN;
    while (is_blank(*name))
        ++name;
    for (const NamedSet &n : NAMES)
        if (word_is(name, n.name))
            return n.cs;
    return GED_CS_UNKNOWN;
}

const char *ged_charset_name(GedCharset cs)
{
    switch (cs) {
    case GED_CS_ASCII: return "ASCII";
    case GED_CS_ANSEL: return "ANSEL";
    case GED_CS_ANSI: return "ANSI";
    case GED_CS_UTF8: return "UTF-8";
    case GED_CS_UNICODE: return "UNICODE";
    case GED_CS_UTF16LE: return "UTF-16LE";
    case GED_CS_UTF16BE: return "UTF-16BE";
    case GED_CS_IBMPC: return "IBMPC";
    case GED_CS_MACINTOSH: return "MACINTOSH";
    case GED_CS_UNKNOWN: break;
    }
    return "unknown";
}

GedCharset ged_charset_of_head(NODE *head)
{
    const unsigned char *tag = ged_get_tag(head);
    if (tag == nullptr || !word_is(tag, "HEAD"))
        return GED_CS_UNKNOWN;
    for (NODE *c = head->child; c != nullptr; c = c->sibling) {
        const unsigned char *t = ged_get_tag(c);
        if (t == nullptr || t[0] != 'C' || t[1] != 'H' || t[2] != 'A' || t[3] != 'R' ||
            !is_word_end(t[4]))
            continue;
        return ged_charset_from_name(ged_get_value(c));
    }
    return GED_CS_UNKNOWN;
}

/* ------------------------------------------------------------------ */
/* Detection                                                           */
/* ------------------------------------------------------------------ */

GedCharset ged_charset_bom(const unsigned char *bytes, size_t n, int32_t *bomLength)
{
    int32_t mark = 0;
    GedCharset cs = GED_CS_UNKNOWN;
    if (bytes != nullptr) {
        if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            cs = GED_CS_UTF8;
            mark = 3;
        } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            cs = GED_CS_UTF16LE;
            mark = 2;
        } else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
            cs = GED_CS_UTF16BE;
            mark = 2;
        } else if (n >= 2 && bytes[0] == '0' && bytes[1] == 0) {
            cs = GED_CS_UTF16LE;
        } else if (n >= 2 && bytes[0] == 0 && bytes[1] == '0') {
            cs = GED_CS_UTF16BE;
        }
    }
    if (bomLength != nullptr)
        *bomLength = mark;
    return cs;
}

void ged_utf8_scan_begin(GedUtf8Scan *scan)
{
    if (scan != nullptr)
        *scan = GedUtf8Scan{};
}

void ged_utf8_scan(GedUtf8Scan *scan, const unsigned char *bytes, size_t n)
{
    if (scan == nullptr || bytes == nullptr)
        return;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = bytes[i];
        if (scan->need > 0) {
            if (b >= scan->lo && b <= scan->hi) {
                scan->lo = 0x80;
                scan->hi = 0xBF;
                if (--scan->need == 0)
                    scan->multibyte = true;
                continue;
            }
            /* The open sequence is broken; b begins afresh. */
            scan->invalid = true;
            scan->need = 0;
        }
        if (b < 0x80)
            continue;
        gedutf8::Lead l = gedutf8::lead_of(b);
        if (l.need == 0) {
            scan->invalid = true;
            continue;
        }
        scan->need = l.need;
        scan->lo = l.lo;
        scan->hi = l.hi;
    }
}

namespace {

/* No byte outside a valid sequence (an open one counts only at the end). */
bool scan_clean(const GedUtf8Scan *scan, bool atEnd)
{
    return scan != nullptr && !scan->invalid && !(atEnd && scan->need > 0);
}

/* UNICODE as UTF-16 in the mark's order; little-endian without one. */
GedCharset resolve_utf16(GedCharset cs, GedCharset bom)
{
    if (cs != GED_CS_UNICODE)
        return cs;
    return bom == GED_CS_UTF16BE ? GED_CS_UTF16BE : GED_CS_UTF16LE;
}

} // namespace

bool ged_utf8_scan_is_utf8(const GedUtf8Scan *scan, bool atEnd)
{
    return scan_clean(scan, atEnd) && scan->multibyte;
}

GedCharset ged_charset_decide(GedCharset declared, GedCharset override, GedCharset bom,
                              const GedUtf8Scan *scan, bool atEnd)
{
    if (override != GED_CS_UNKNOWN)
        return resolve_utf16(override, bom);
    if (bom == GED_CS_UTF8 || bom == GED_CS_UTF16LE || bom == GED_CS_UTF16BE)
        return bom;
    if ((declared == GED_CS_ASCII || declared == GED_CS_ANSI) &&
        ged_utf8_scan_is_utf8(scan, atEnd))
        return GED_CS_UTF8;
    /* Bytes that do not look like UTF-16 declared UNICODE can only be its
     * 8-bit form. */
    if (declared == GED_CS_UNICODE)
        return GED_CS_UTF8;
    if (declared != GED_CS_UNKNOWN)
        return declared;
    return scan_clean(scan, atEnd) ? GED_CS_UTF8 : GED_CS_ANSEL;
}

GedCharset ged_charset_detect(GedCharset declared, GedCharset override,
                              const unsigned char *sample, size_t n, bool atEnd)
{
    int32_t mark = 0;
    GedCharset bom = ged_charset_bom(sample, n, &mark);
    GedUtf8Scan scan{};
    if (sample != nullptr)
        ged_utf8_scan(&scan, sample + mark, n - static_cast<size_t>(mark));
    return ged_charset_decide(declared, override, bom, sample != nullptr ? &scan : nullptr, atEnd);
}

/* ------------------------------------------------------------------ */
/* Conversion                                                          */
/* ------------------------------------------------------------------ */

namespace {

/* The caller's output buffer: room for cap bytes and a terminator.  Once a
 * character does not fit, nothing more is written. */
struct Out {
    unsigned char *p;
    size_t cap;
    size_t len;
    bool cut;
};

void put_bytes(Out &o, const unsigned char *b, size_t n)
{
    if (o.cut)
        return;
    if (n > o.cap - o.len) {
        o.cut = true;
        return;
    }
    memcpy(o.p + o.len, b, n);
    o.len += n;
}

void put_cp(Out &o, uint32_t cp)
{
    unsigned char b[4];
    put_bytes(o, b, gedutf8::encode(cp, b));
}

/* Copies the run of ASCII bytes at text[*i...] and moves *i past it. */
void put_ascii_run(Out &o, const unsigned char *text, size_t len, size_t *i)
{
    size_t j = *i;
    while (j < len && text[j] < 0x80)
        ++j;
    put_bytes(o, text + *i, j - *i);
    *i = j;
}

/* The upper half of a single-byte code page, as ICU maps it: a code point
 * per byte, or -1 for none. */
struct CodePage {
    const char *icuName;
    std::once_flag once;
    int32_t cp[128];
};

CodePage CP_ANSI{"windows-1252", {}, {}};
CodePage CP_IBMPC{"ibm-437", {}, {}};
CodePage CP_MAC{"macintosh", {}, {}};

void load_code_page(CodePage *page)
{
    for (int32_t &c : page->cp)
        c = -1;
    const Icu *u = icu();
    if (u == nullptr)
        return;
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = u->open(page->icuName, &err);
    if (U_FAILURE(err) || cnv == nullptr)
        return;
    u->setToUCallBack(cnv, u->toUCallbackStop, nullptr, nullptr, nullptr, &err);
    for (int b = 0x80; b < 0x100; ++b) {
        char byte = static_cast<char>(b);
        UChar units[4];
        err = U_ZERO_ERROR;
        u->resetToUnicode(cnv);
        int32_t n = u->toUChars(cnv, units, 4, &byte, 1, &err);
        if (U_FAILURE(err) || n < 1)
            continue;
        UChar32 c;
        int32_t at = 0;
        U16_NEXT(units, at, n, c);
        if (at == n && !U_IS_SURROGATE(c))
            page->cp[b - 0x80] = c;
    }
    u->close(cnv);
}

const int32_t *code_page(GedCharset cs)
{
    CodePage *page = cs == GED_CS_ANSI ? &CP_ANSI : cs == GED_CS_IBMPC ? &CP_IBMPC : &CP_MAC;
    std::call_once(page->once, load_code_page, page);
    return page->cp;
}

void convert_code_page(Out &o, GedCharset cs, const unsigned char *text, size_t len,
                       GedCharStats *stats)
{
    const int32_t *table = nullptr;
    for (size_t i = 0; i < len && !o.cut;) {
        if (text[i] < 0x80) {
            put_ascii_run(o, text, len, &i);
            continue;
        }
        if (table == nullptr && cs != GED_CS_ASCII && cs != GED_CS_UNKNOWN)
            table = code_page(cs);
        int32_t cp = table != nullptr ? table[text[i] - 0x80] : -1;
        if (cp < 0) {
            cp = REPLACEMENT;
            if (stats != nullptr)
                ++stats->unmapped;
        }
        put_cp(o, static_cast<uint32_t>(cp));
        ++i;
    }
}

void convert_utf8(Out &o, const unsigned char *text, size_t len, GedCharStats *stats)
{
    for (size_t i = 0; i < len && !o.cut;) {
        if (text[i] < 0x80) {
            put_ascii_run(o, text, len, &i);
            continue;
        }
        size_t n = gedutf8::seq_len(text + i, len - i);
        if (n > 0) {
            put_bytes(o, text + i, n);
            i += n;
        } else {
            put_cp(o, REPLACEMENT);
            if (stats != nullptr)
                ++stats->malformed;
            ++i;
        }
    }
}

/* Marks normalized together with their base; further marks on the same
 * letter (a run no real text has) follow as they stand. */
constexpr size_t ANSEL_MARKS_MAX = 32;

bool ansel_combining(unsigned char b)
{
    bool combining = false;
    ged_ansel_code_point(b, &combining);
    return combining;
}

/* A base and the run of marks before it in ANSEL, written base first and
 * composed. */
void put_composed(Out &o, uint32_t base, const unsigned char *marks, size_t count)
{
    UChar src[2 + ANSEL_MARKS_MAX];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, base);
    size_t together = count < ANSEL_MARKS_MAX ? count : ANSEL_MARKS_MAX;
    for (size_t k = 0; k < together; ++k)
        src[n++] = static_cast<UChar>(ged_ansel_code_point(marks[k], nullptr));

    const Icu *u = icu();
    UErrorCode err = u != nullptr ? U_ZERO_ERROR : U_MISSING_RESOURCE_ERROR;
    const UNormalizer2 *nfc = u != nullptr ? u->getNFCInstance(&err) : nullptr;
    UChar dst[3 * (2 + ANSEL_MARKS_MAX)];
    int32_t m = 0;
    if (U_SUCCESS(err))
        m = u->normalize(nfc, src, n, dst, static_cast<int32_t>(sizeof dst / sizeof dst[0]), &err);
    const UChar *from = dst;
    if (U_FAILURE(err)) {
        /* No normalizer: the marks still follow their letter. */
        from = src;
        m = n;
    }
    for (int32_t at = 0; at < m;) {
        UChar32 c;
        U16_NEXT(from, at, m, c);
        put_cp(o, static_cast<uint32_t>(c));
    }
    for (size_t k = together; k < count; ++k)
        put_cp(o, static_cast<uint32_t>(ged_ansel_code_point(marks[k], nullptr)));
}

void convert_ansel(Out &o, const unsigned char *text, size_t len, GedCharStats *stats)
{
    auto mapped = [stats](unsigned char b) {
        int32_t cp = ged_ansel_code_point(b, nullptr);
        if (cp >= 0)
            return static_cast<uint32_t>(cp);
        if (stats != nullptr)
            ++stats->unmapped;
        return REPLACEMENT;
    };
    for (size_t i = 0; i < len && !o.cut;) {
        if (text[i] < 0x80) {
            put_ascii_run(o, text, len, &i);
            continue;
        }
        size_t marks = i;
        while (i < len && ansel_combining(text[i]))
            ++i;
        if (i == marks) {
            put_cp(o, mapped(text[i]));
            ++i;
            continue;
        }
        /* A control character (or the end) is no letter: the marks then
         * stand on a no-break space, the Unicode way to show a mark alone. */
        size_t markEnd = i;
        uint32_t base = 0x00A0;
        if (i < len && text[i] >= 0x20 && text[i] != 0x7F)
            base = mapped(text[i++]);
        put_composed(o, base, text + marks, markEnd - marks);
    }
}

} // namespace

size_t ged_to_utf8(GedCharset cs, const unsigned char *text, size_t len, unsigned char *out,
                   size_t outSize, GedCharStats *stats, bool *cut)
{
    if (cut != nullptr)
        *cut = false;
    if (out == nullptr || outSize == 0) {
        if (cut != nullptr)
            *cut = text != nullptr && len > 0;
        return 0;
    }
    Out o{out, outSize - 1, 0, false};
    if (text != nullptr) {
        switch (cs) {
        case GED_CS_ANSEL:
            convert_ansel(o, text, len, stats);
            break;
        case GED_CS_UTF8:
        case GED_CS_UNICODE:
        case GED_CS_UTF16LE:
        case GED_CS_UTF16BE:
            convert_utf8(o, text, len, stats);
            break;
        case GED_CS_ANSI:
        case GED_CS_IBMPC:
        case GED_CS_MACINTOSH:
        case GED_CS_ASCII:
        case GED_CS_UNKNOWN:
            convert_code_page(o, cs, text, len, stats);
            break;
        }
    }
    out[o.len] = '\0';
    if (cut != nullptr)
        *cut = o.cut;
    return o.len;
}
