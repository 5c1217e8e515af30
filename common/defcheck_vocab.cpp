/*
 * defcheck_vocab: the definition vocabularies of ged2flat and flat2ged,
 * as their handlers parse them: each handler's keys in table order, its
 * parameter buffer and what each value may be.
 */
#include "defcheck.h"

namespace {

// Compared in any case under DCR_DELIM, so "tab" means the tab word, while a value outside the
// list such as "|x" counts by its first character, "|". The null entry ends the list; no length is
// kept anywhere.
const char *const DELIMS_G2F[] = {"CRLF", "CR", "TAB", "SEMICOLON", nullptr};
const char *const FORMATS_G2F[] = {"CSV", nullptr};
// Shared by two rules: put_field takes it as the one DATE value that does something, while
// order_field uses it to tell which DATE value lifts the need for ORDER and PARSE.
const char *const DATE_ISO[] = {"ISO", nullptr};
const char *const FIELD_DELIMS_F2G[] = {"CRLF", "CR", "TAB", "SEMICOLON", nullptr};

/* Shorthands for the key tables; every key not listed is free text. */
constexpr defcheck_key text(const char *name, int32_t max = 0)
{
    // The limit goes into hi, so text("SEP", 19) flags longer values and the default 0 sets no
    // limit. The values here are positional and must follow the member order of defcheck_key, as
    // in each helper below.
    return {name, DCR_TEXT, 0, max, 0, false, false, false, nullptr, nullptr, nullptr};
}
constexpr defcheck_key number(const char *name, int32_t lo, int32_t hi, bool required = false)
{
    return {name, DCR_NUMBER, lo, hi, 0, false, required, false, nullptr, nullptr, nullptr};
}
constexpr defcheck_key type_def(const char *name)
{
    return {name, DCR_TYPE_DEF, 0, 0, 0, false, false, false, nullptr, nullptr, nullptr};
}
// With typeDefault true, a line without the key still depends on type A being defined; with false,
// leaving the key out refers to no type.
constexpr defcheck_key type_use(const char *name, bool typeDefault)
{
    return {name, DCR_TYPE_USE, 0, 0, 0, false, false, typeDefault, nullptr, nullptr, nullptr};
}
constexpr defcheck_key field(const char *name, int32_t lo, int32_t hi, bool zeroOff,
                             bool required, const char *typeKey = nullptr)
{
    return {name, DCR_FIELD, lo, hi, 0, zeroOff, required, false, typeKey, nullptr, nullptr};
}
// The range spans all of int16_t, so for numbers that fit it the test that matters is whether the
// type defines such a field.
constexpr defcheck_key fields(const char *name, int16_t listMax, bool required)
{
    return {name, DCR_FIELDS, INT16_MIN, INT16_MAX, listMax, false, required, false, nullptr, nullptr, nullptr};
}
// Leaves typeKey and unlessKey null; a key that needs unlessKey has to be written out in full, as
// ORDER and PARSE are.
constexpr defcheck_key of_rule(const char *name, defcheck_rule rule, bool required = false,
                               const char *const *words = nullptr)
{
    return {name, rule, 0, 0, 0, false, required, false, nullptr, words, nullptr};
}

/* ---- ged2flat ---------------------------------------------------- */

enum {
    G2F_FIELD_TEXT_MAX = 511, /* longest field the field mask makes      */
    G2F_GROUPS = 5,           /* put_multi_field groups                  */
    G2F_SUBFIELDS = 9         /* numbers of a FIELD or ORDER list used   */
};

const defcheck_key G2F_DEFINE_RECORD[] = {
    type_def("TYPE"),
    of_rule("FILE", DCR_FILE),
    of_rule("FDLIM", DCR_DELIM, false, DELIMS_G2F),
    of_rule("RDLIM", DCR_DELIM, false, DELIMS_G2F),
    number("LINES", 0, INT16_MAX),
    type_use("HDNG", false),
    of_rule("FORMAT", DCR_WORD, false, FORMATS_G2F),
    of_rule("HEADER", DCR_FLAG),
};
// There is no TYPE key: a field joins the type made current by the define_record before it, so the
// order of definition lines matters.
const defcheck_key G2F_DEFINE_FIELD[] = {
    number("FIELD", 0, INT16_MAX),
    number("LENGTH", 0, G2F_FIELD_TEXT_MAX),
    of_rule("FILL", DCR_CHAR),
    of_rule("JUSTIFY", DCR_JUSTIFY),
    text("DEFAULT"),
    text("TITLE"),
};
const defcheck_key G2F_SELECTION[] = {
    type_use("TYPE", true), text("START"), text("FLUSH"), text("STOP"),
};
const defcheck_key G2F_INIT_RECORD[] = {type_use("TYPE", true)};
const defcheck_key G2F_PUT_RECORD[] = {
    type_use("TYPE", true),
    field("XREF", 0, INT16_MAX, true, false),
};
// Two types may be in play. With TYPE=B, FIELD=2, TTYPE=C, FETCH=3, field 2 is looked up in B and
// field 3 in C. FIELD=0 is a real field number, whereas FETCH=0 means no field.
const defcheck_key G2F_PUT_FIELD[] = {
    type_use("TYPE", true),
    field("FIELD", 0, INT16_MAX, false, true),
    text("CONC"),
    type_use("TTYPE", false),
    field("FETCH", 0, INT16_MAX, true, false, "TTYPE"),
    of_rule("STORE", DCR_FLAG),
    of_rule("DATE", DCR_WORD, false, DATE_ISO),
};
const defcheck_key G2F_PUT_XREF[] = {
    type_use("TYPE", true),
    field("XREF", 0, INT16_MAX, true, false),
    field("TAG", 0, INT16_MAX, true, false),
    field("PTR", 0, INT16_MAX, true, false),
};
const defcheck_key G2F_MULTI_FIELD[] = {
    type_use("TYPE", true),
    number("GROUP", 1, G2F_GROUPS),
    fields("FIELD", G2F_SUBFIELDS, true),
};
const defcheck_key G2F_RESET_GROUP[] = {number("GROUP", 1, G2F_GROUPS)};
// FIELD is needed in every case. FIELD=4 with DATE=iso is complete, but with DATE=Y the line still
// needs ORDER and PARSE, since Y is not in DATE_ISO even though the flag is turned on.
const defcheck_key G2F_ORDER_FIELD[] = {
    type_use("TYPE", true),
    field("FIELD", 0, INT16_MAX, false, true),
    /* DATE=ISO converts the field without ORDER and PARSE. */
    {"ORDER", DCR_ORDER, INT16_MIN, INT16_MAX, G2F_SUBFIELDS, false, true, false, nullptr, nullptr,
     "DATE"},
    {"PARSE", DCR_CHAR, 0, 0, 0, false, true, false, nullptr, nullptr, "DATE"},
    of_rule("DATE", DCR_FLAG, false, DATE_ISO),
};

// Expands to two initializers, keys and keyCount. The argument must be a real array, as sizeof on
// a pointer would give a wrong count; a handler without keys writes nullptr, 0 instead.
#define KEYS(table) table, static_cast<int16_t>(sizeof table / sizeof table[0])

// Buffer sizes include the terminator: a define_record value is cut to 199 characters, an
// order_field line to 254. A size that differs from the handler's own buffer would make the
// checker misjudge where text is cut.
const defcheck_handler G2F_HANDLERS[] = {
    {"define_record", DCU_DEFINITION, DCB_RECORD, 200, KEYS(G2F_DEFINE_RECORD), nullptr},
    {"define_field", DCU_DEFINITION, DCB_FIELD, 100, KEYS(G2F_DEFINE_FIELD), nullptr},
    {"selection_control", DCU_FUNCTION, DCB_NONE, 120, KEYS(G2F_SELECTION), nullptr},
    {"init_record", DCU_FUNCTION, DCB_NONE, 120, KEYS(G2F_INIT_RECORD), nullptr},
    {"put_field", DCU_FUNCTION, DCB_NONE, 120, KEYS(G2F_PUT_FIELD), nullptr},
    {"put_xref", DCU_FUNCTION, DCB_NONE, 120, KEYS(G2F_PUT_XREF), nullptr},
    {"put_multi_field", DCU_FUNCTION, DCB_NONE, 120, KEYS(G2F_MULTI_FIELD), nullptr},
    {"reset_multi_fld_grp", DCU_FUNCTION, DCB_NONE, 120, KEYS(G2F_RESET_GROUP), nullptr},
    {"order_field", DCU_FUNCTION, DCB_NONE, 255, KEYS(G2F_ORDER_FIELD), nullptr},
    {"put_record", DCU_FUNCTION, DCB_NONE, 100, KEYS(G2F_PUT_RECORD), nullptr},
    /* Registered, and does nothing wherever it stands. */
    {"call_grammar_functions", DCU_DEFINITION | DCU_FUNCTION, DCB_NONE, 100, nullptr, 0, nullptr},
};

/* The end records of a partial read ("UDER") stand in ged2flat's input
 * and so in its patterns. */
const char *const G2F_OWN_TAGS[] = {"UDER", nullptr};

/* ---- flat2ged ---------------------------------------------------- */

enum {
    F2G_LINE_MAX = 4999,  /* characters of an input line read at a time  */
    F2G_NODE_MAX = 22,    /* template tag characters define_record keeps */
    F2G_FIELD_REF_MAX = 80, /* fields that FIELD and XREF reach          */
    F2G_SEP_MAX = 19,     /* SEP characters kept                         */
    F2G_CONC_MAX = 10,    /* numbers of a CONC list                      */
    F2G_LEVEL_MAX = 99    /* highest GEDCOM level number                 */
};

// Order matters at the front: an unlisted value reads as the first word, so DATE=999 is taken as
// 123. Numbers compare by value, so 0213 matches 213.
const char *const DATE_CODES[] = {"123", "213", "321", "231", "312", "132", "ISO", nullptr};
const char *const F2G_FORMATS[] = {"CSV", nullptr};

const defcheck_key F2G_DEFINE_RECORD[] = {
    type_def("TYPE"),
    of_rule("FILE", DCR_FILE),
    of_rule("FDLIM", DCR_DELIM, false, FIELD_DELIMS_F2G),
    of_rule("RDLIM", DCR_DELIM, false, FIELD_DELIMS_F2G),
    text("NODE", F2G_NODE_MAX),
    number("LEVEL", 0, F2G_LEVEL_MAX),
    of_rule("FORMAT", DCR_WORD, false, F2G_FORMATS),
    number("SKIP", 0, INT16_MAX),
};
// START runs from 0 to 4998, the offsets within 4999 characters, while LENGTH may reach the full
// 4999. STOP accepts any int16_t, negative values included.
const defcheck_key F2G_DEFINE_FIELD[] = {
    number("FIELD", 0, INT16_MAX),
    number("LENGTH", 0, F2G_LINE_MAX),
    number("START", 0, F2G_LINE_MAX - 1),
    number("STOP", INT16_MIN, INT16_MAX),
};
// FIELD and XREF start at 1, so 0 is out of range here, unlike ged2flat's field keys. The limit of
// 80 covers these two but not the numbers in CONC. No key is marked required, because one of
// several will do.
const defcheck_key F2G_FIELD_TO_GED[] = {
    type_use("TYPE", true),
    field("FIELD", 1, F2G_FIELD_REF_MAX, false, false),
    field("XREF", 1, F2G_FIELD_REF_MAX, false, false),
    fields("CONC", F2G_CONC_MAX, false),
    of_rule("NAME", DCR_FLAG),
    text("SEP", F2G_SEP_MAX),
    of_rule("DATE", DCR_CHOICE, false, DATE_CODES),
};
const char *const F2G_FIELD_TO_GED_NEEDS[] = {"FIELD", "XREF", "CONC", nullptr};

// The function text counts from its first blank, so field_to_ged's 81 bytes hold that blank and 79
// characters after it.
const defcheck_handler F2G_HANDLERS[] = {
    {"field_to_ged", DCU_FUNCTION, DCB_NONE, 81, KEYS(F2G_FIELD_TO_GED), F2G_FIELD_TO_GED_NEEDS},
    {"call_grammar_functions", DCU_DEFINITION | DCU_FUNCTION, DCB_NONE, 100, nullptr, 0, nullptr},
    {"define_record", DCU_DEFINITION, DCB_RECORD, 200, KEYS(F2G_DEFINE_RECORD), nullptr},
    {"define_field", DCU_DEFINITION, DCB_FIELD, 100, KEYS(F2G_DEFINE_FIELD), nullptr},
};

// Being non-null, this list limits which top-level records are read. DEFINITION and OUTPUT are in
// it but not in F2G_COPIED, as they steer the run instead of being copied.
const char *const F2G_RECORDS[] = {"DEFINITION", "HEAD", "SUBN", "SUBM", "OUTPUT", "TRLR", nullptr};
const char *const F2G_COPIED[] = {"HEAD", "SUBN", "SUBM", "TRLR", nullptr};

#undef KEYS

} // namespace

// The null records entry makes every record but DEFINITION a pattern, and the null templates entry
// means there is no template record. Taking the address of flat2ged's table before its definition
// works through the extern declaration, which also gives both tables external linkage despite
// const.
const defcheck_vocab defcheck_ged2flat = {
    "ged2flat", G2F_HANDLERS, sizeof G2F_HANDLERS / sizeof G2F_HANDLERS[0],
    false, true, nullptr, nullptr, nullptr, nullptr, nullptr, G2F_OWN_TAGS, &defcheck_flat2ged,
};

// FILE names input here, hence filesWritten false. A define_record without NODE uses the INDI
// template under OUTPUT; "NODE" must stay spelled as in F2G_DEFINE_RECORD.
const defcheck_vocab defcheck_flat2ged = {
    "flat2ged", F2G_HANDLERS, sizeof F2G_HANDLERS / sizeof F2G_HANDLERS[0],
    true, false, F2G_RECORDS, F2G_COPIED, "OUTPUT", "NODE", "INDI", nullptr, &defcheck_ged2flat,
};
