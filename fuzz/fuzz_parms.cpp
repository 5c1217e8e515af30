/*
 * fuzz_parms: the parameter parser, the tokenizers and the word matchers
 * over arbitrary text.
 *
 * Input: one control byte, then the text (cut at its first NUL, as every
 * caller's text is).  The control byte picks the key table of find_parms
 * (one of the programs' handler tables) and the delimiter of findtok and
 * strip_enclosing_char.  Every text is handed over in a heap block of
 * exactly its size, so ASan sees a byte touched past its terminator.
 * Checked besides memory safety: find_parms leaves every key as it was
 * and every value terminated within its 100 characters; tokens lie inside
 * the text they cut; strip_enclosing_char's result fits its 255 bytes;
 * ged_matchn answers -1 to 4.
 */
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"

namespace {

/* Key tables of the programs' handlers (define_record of each program,
 * define_field, field_to_ged, put_field, order_field). */
const char *const TABLES[][8] = {
    {"TYPE", "FILE", "FDLIM", "RDLIM", "LINES", "HDNG", nullptr},
    {"TYPE", "FILE", "FDLIM", "RDLIM", "NODE", "LEVEL", nullptr},
    {"FIELD", "LENGTH", "FILL", "JUSTIFY", "DEFAULT", nullptr},
    {"TYPE", "FIELD", "XREF", "CONC", "NAME", "SEP", "DATE", nullptr},
    {"TYPE", "FIELD", "CONC", "TTYPE", "FETCH", "STORE", nullptr},
    {"TYPE", "FIELD", "ORDER", "PARSE", "DATE", nullptr},
};
enum { TABLE_COUNT = sizeof TABLES / sizeof TABLES[0], MAX_KEYS = 8 };

char *copy_of(const char *text, size_t len) {
    char *c = static_cast<char *>(std::malloc(len + 1));
    std::memcpy(c, text, len + 1);
    return c;
}

void check_inside(const char *tok, const char *lo, size_t len) {
    if (tok == nullptr)
        return;
    if (tok < lo || tok > lo + len)
        fz::fail("a token lies outside the text it was cut from");
    if (tok + std::strlen(tok) > lo + len)
        fz::fail("a token runs past the text it was cut from");
}

void parse(const char *text, size_t len, unsigned table) {
    PARM_STRUCT parms[MAX_KEYS];
    int16_t n = 0;
    std::memset(parms, 0, sizeof parms);
    for (; TABLES[table][n] != nullptr; ++n)
        std::strcpy(parms[n].pkey, TABLES[table][n]);
    char *s = copy_of(text, len);
    find_parms(s, parms, n);
    for (int16_t i = 0; i <= n; ++i) {
        const char *want = i < n ? TABLES[table][i] : "";
        if (std::strcmp(parms[i].pkey, want) != 0)
            fz::fail("find_parms changed a key of the table");
        if (std::memchr(parms[i].pvalu, 0, sizeof parms[i].pvalu) == nullptr)
            fz::fail("find_parms left a value without terminator");
    }
    if (parms[n].pvalu[0] != 0)
        fz::fail("find_parms wrote into the end entry");
    std::free(s);
}

void tokenize(const char *text, size_t len, char tokc) {
    /* A findtok scan stays in progress across a strtokf scan and a
     * find_parms call: the two scan positions are independent. */
    char *a = copy_of(text, len);
    char *b = copy_of(text, len);
    check_inside(findtok(a, tokc), a, len);
    for (char *t = strtokf(b, break_semicolon); t != nullptr; t = strtokf(nullptr, break_equal))
        check_inside(t, b, len);
    for (char *t = findtok(nullptr, tokc); t != nullptr; t = findtok(nullptr, tokc))
        check_inside(t, a, len);
    std::free(a);
    std::free(b);

    char *c = copy_of(text, len);
    const char quotes[] = {'"', '@', tokc};
    for (char q : quotes) {
        char *r = strip_enclosing_char(c, q);
        if (r == nullptr || std::memchr(r, 0, PARM_STRIP_SIZE) == nullptr)
            fz::fail("strip_enclosing_char gave a result longer than its buffer");
    }
    if (rtrim(c) != c)
        fz::fail("rtrim did not return its text");
    std::free(c);
}

void words(const char *text, size_t len) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
    size_t half = len / 2;
    unsigned char *a = reinterpret_cast<unsigned char *>(copy_of(text, len));
    a[half] = 0;
    const unsigned char *b = u + half;
    (void)ged_match(a, b);
    (void)ged_imatch(a, b);
    const int16_t counts[] = {-1, 0, 1, 2, 5};
    for (int16_t n : counts) {
        int16_t r = ged_matchn(a, b, n);
        if (r < -1 || r > 4)
            fz::fail("ged_matchn answered outside -1..4");
    }
    size_t steps = 0;
    for (const unsigned char *w = u; w != nullptr; w = ged_skip_word(w)) {
        if (w < u || w > u + len)
            fz::fail("ged_skip_word left the text");
        if (++steps > len + 1)
            fz::fail("ged_skip_word does not come to an end");
    }
    enum { PREV_PROBES = 64 };
    for (size_t k = 0; k < PREV_PROBES && len > 0; ++k) {
        const unsigned char *at = u + (k * len) / PREV_PROBES;
        const unsigned char *p = ged_prev_word(at, u);
        if (p != nullptr && (p < u || p > u + len))
            fz::fail("ged_prev_word left the text");
    }
    ged_clip_word(a);
    std::free(a);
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
    char *text = static_cast<char *>(std::malloc(size));
    std::memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;
    size_t len = std::strlen(text);
    fz::begin_input();
    parse(text, len, control % TABLE_COUNT);
    tokenize(text, len, static_cast<char>(control / TABLE_COUNT % 4 == 0 ? ',' : control));
    words(text, len);
    std::free(text);
    fz::end_input();
    return 0;
}
