/*
 * gedtags: the standard tags of GEDCOM 5.5.1 and 7.0 and their lookup.
 *
 * One table: every tag with the versions that define it.  The table is
 * small (under 200 tags) and definition files are short, so lookups are
 * linear.
 */
#include "gedtags.h"

#include <cstring>

#include "suggest.h"

namespace {

// A plain bit set: BIRT carries 3, CONC 1 and CREA 2, so a caller tests for one version with &.
constexpr uint8_t B = GEDTAG_551 | GEDTAG_70; /* both versions */
constexpr uint8_t V5 = GEDTAG_551;
constexpr uint8_t V7 = GEDTAG_70;

struct tag_entry {
    const char *tag;
    uint8_t versions;
};

// Lookup takes the first exact match, so a tag must have one row only; a second row for the same
// tag would never be reached. Support in both versions is written as B, not as two rows.
constexpr tag_entry TAGS[] = {
    {"ABBR", B}, {"ADDR", B}, {"ADOP", B}, {"ADR1", B}, {"ADR2", B}, {"ADR3", B},
    {"AFN", V5}, {"AGE", B}, {"AGNC", B}, {"ALIA", B}, {"ANCE", V5}, {"ANCI", B},
    {"ANUL", B}, {"ASSO", B}, {"AUTH", B}, {"BAPL", B}, {"BAPM", B}, {"BARM", B},
    {"BASM", B}, {"BIRT", B}, {"BLES", B}, {"BLOB", V5}, {"BURI", B}, {"CALN", B},
    {"CAST", B}, {"CAUS", B}, {"CENS", B}, {"CHAN", B}, {"CHAR", V5}, {"CHIL", B},
    {"CHR", B}, {"CHRA", B}, {"CITY", B}, {"CONC", V5}, {"CONF", B}, {"CONL", B},
    {"CONT", B}, {"COPR", B}, {"CORP", B}, {"CREA", V7}, {"CREM", B}, {"CROP", V7},
    {"CTRY", B}, {"DATA", B}, {"DATE", B}, {"DEAT", B}, {"DESC", V5}, {"DESI", B},
    {"DEST", B}, {"DIV", B}, {"DIVF", B}, {"DSCR", B}, {"EDUC", B}, {"EMAIL", B},
    {"EMIG", B}, {"ENDL", B}, {"ENGA", B}, {"EVEN", B}, {"EXID", V7}, {"FACT", B},
    {"FAM", B}, {"FAMC", B}, {"FAMF", V5}, {"FAMS", B}, {"FAX", B}, {"FCOM", B},
    {"FILE", B}, {"FONE", V5}, {"FORM", B}, {"GEDC", B}, {"GIVN", B}, {"GRAD", B},
    {"HEAD", B}, {"HEIGHT", V7}, {"HUSB", B}, {"IDNO", B}, {"IMMI", B}, {"INDI", B},
    {"INIL", V7}, {"LANG", B}, {"LATI", B}, {"LEFT", V7}, {"LEGA", V5}, {"LONG", B},
    {"MAP", B}, {"MARB", B}, {"MARC", B}, {"MARL", B}, {"MARR", B}, {"MARS", B},
    {"MEDI", B}, {"MIME", V7}, {"NAME", B}, {"NATI", B}, {"NATU", B}, {"NCHI", B},
    {"NICK", B}, {"NMR", B}, {"NO", V7}, {"NOTE", B}, {"NPFX", B}, {"NSFX", B},
    {"OBJE", B}, {"OCCU", B}, {"ORDI", V5}, {"ORDN", B}, {"PAGE", B}, {"PEDI", B},
    {"PHON", B}, {"PHRASE", V7}, {"PLAC", B}, {"POST", B}, {"PROB", B}, {"PROP", B},
    {"PUBL", B}, {"QUAY", B}, {"REFN", B}, {"RELA", V5}, {"RELI", B}, {"REPO", B},
    {"RESI", B}, {"RESN", B}, {"RETI", B}, {"RFN", V5}, {"RIN", V5}, {"ROLE", B},
    {"ROMN", V5}, {"SCHMA", V7}, {"SDATE", V7}, {"SEX", B}, {"SLGC", B}, {"SLGS", B},
    {"SNOTE", V7}, {"SOUR", B}, {"SPFX", B}, {"SSN", B}, {"STAE", B}, {"STAT", B},
    {"SUBM", B}, {"SUBN", V5}, {"SURN", B}, {"TAG", V7}, {"TEMP", B}, {"TEXT", B},
    {"TIME", B}, {"TITL", B}, {"TOP", V7}, {"TRAN", V7}, {"TRLR", B}, {"TYPE", B},
    {"UID", V7}, {"VERS", B}, {"WIDTH", V7}, {"WIFE", B}, {"WILL", B}, {"WWW", B},
};
// Derived from the table, so a new row is counted in the lookups and the name list without further
// changes.
constexpr size_t TAG_COUNT = sizeof TAGS / sizeof TAGS[0];

/* The tags alone, for gedtag_all and the suggestions. */
struct tag_names {
    // Holds exactly TAG_COUNT pointers with no null at the end, so whoever walks the list needs
    // the count.
    const char *names[TAG_COUNT];
};
// Copies the tag column while compiling, which keeps NAMES in step with TAGS and ready before any
// code runs.
constexpr tag_names make_names()
{
    // The braces matter: before C++20 a constexpr function may not hold an uninitialised variable.
    tag_names t{};
    for (size_t i = 0; i < TAG_COUNT; i++)
        t.names[i] = TAGS[i].tag;
    return t;
}
constexpr tag_names NAMES = make_names();

} // namespace

uint8_t gedtag_versions(const char *tag)
{
    if (!tag)
        return 0;
    for (const tag_entry &e : TAGS)
        if (strcmp(e.tag, tag) == 0)
            return e.versions;
    // Extension tags end here too, since the table has none; gedtag_known therefore has to test
    // for them separately.
    return 0;
}

bool gedtag_extension(const char *tag)
{
    // The checks run left to right, so an empty tag stops at its NUL before tag[1] is read. A lone
    // "_" is refused.
    return tag && tag[0] == '_' && tag[1] != '\0';
}

bool gedtag_known(const char *tag)
{
    return gedtag_extension(tag) || gedtag_versions(tag) != 0;
}

const char *gedtag_nearest(const char *tag)
{
    // Only an unknown tag goes on to the search, so "_FOO" gets no suggestion, while "birt" does
    // because strcmp respects case.
    if (!tag || gedtag_known(tag))
        return nullptr;
    return suggest_nearest(tag, NAMES.names, TAG_COUNT);
}

const char *const *gedtag_all(size_t *count)
{
    if (count)
        *count = TAG_COUNT;
    return NAMES.names;
}
