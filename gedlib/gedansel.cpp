/*
 * gedansel: ANSEL (the extended Latin alphabet of bibliographic use, 8-bit
 * form) with GEDCOM's additions, as Unicode code points.  No converter
 * library knows this set, so the table is ours; it covers the standard's
 * 34 spacing graphics and 29 combining marks in the upper half, its four
 * control functions with a Unicode counterpart, and the six characters
 * GEDCOM adds (two boxes, midline e and o, es-zet, a slash through the
 * letter).  Every other upper-half byte has no mapping.
 */
#include "gedcom.h"

namespace {

struct AnselEntry {
    int32_t cp;     /* code point, or -1: no mapping */
    bool combining; /* a mark that stands before its base letter */
};

/* The upper half, bytes 0x80 to 0xFF, built from the list below. */
struct AnselTable {
    AnselEntry e[128];
};

struct AnselPair {
    unsigned char byte;
    int32_t cp;
};

/* Spacing characters. */
constexpr AnselPair SPACING[] = {
    {0x88, 0x0098}, /* non-sort begin                 */
    {0x89, 0x009C}, /* non-sort end                   */
    {0x8D, 0x200D}, /* joiner                         */
    {0x8E, 0x200C}, /* non-joiner                     */
    {0xA1, 0x0141}, /* L with stroke                  */
    {0xA2, 0x00D8}, /* O with stroke                  */
    {0xA3, 0x0110}, /* D with stroke                  */
    {0xA4, 0x00DE}, /* thorn                          */
    {0xA5, 0x00C6}, /* AE                             */
    {0xA6, 0x0152}, /* OE                             */
    {0xA7, 0x02B9}, /* soft sign (prime)              */
    {0xA8, 0x00B7}, /* middle dot                     */
    {0xA9, 0x266D}, /* music flat                     */
    {0xAA, 0x00AE}, /* registered                     */
    {0xAB, 0x00B1}, /* plus-minus                     */
    {0xAC, 0x01A0}, /* O with horn                    */
    {0xAD, 0x01AF}, /* U with horn                    */
    {0xAE, 0x02BC}, /* alif (apostrophe)              */
    {0xB0, 0x02BB}, /* ayn (turned comma)             */
    {0xB1, 0x0142}, /* l with stroke                  */
    {0xB2, 0x00F8}, /* o with stroke                  */
    {0xB3, 0x0111}, /* d with stroke                  */
    {0xB4, 0x00FE}, /* thorn                          */
    {0xB5, 0x00E6}, /* ae                             */
    {0xB6, 0x0153}, /* oe                             */
    {0xB7, 0x02BA}, /* hard sign (double prime)       */
    {0xB8, 0x0131}, /* dotless i                      */
    {0xB9, 0x00A3}, /* pound sign                     */
    {0xBA, 0x00F0}, /* eth                            */
    {0xBC, 0x01A1}, /* o with horn                    */
    {0xBD, 0x01B0}, /* u with horn                    */
    {0xBE, 0x25A1}, /* GEDCOM: empty box              */
    {0xBF, 0x25A0}, /* GEDCOM: black box              */
    {0xC0, 0x00B0}, /* degree                         */
    {0xC1, 0x2113}, /* script l                       */
    {0xC2, 0x2117}, /* sound recording copyright      */
    {0xC3, 0x00A9}, /* copyright                      */
    {0xC4, 0x266F}, /* music sharp                    */
    {0xC5, 0x00BF}, /* inverted question mark         */
    {0xC6, 0x00A1}, /* inverted exclamation mark      */
    {0xCD, 0x0065}, /* GEDCOM: midline e              */
    {0xCE, 0x006F}, /* GEDCOM: midline o              */
    {0xCF, 0x00DF}, /* GEDCOM: es-zet                 */
};

/* Combining marks. */
constexpr AnselPair COMBINING[] = {
    {0xE0, 0x0309}, /* hook above (pseudo question mark) */
    {0xE1, 0x0300}, /* grave                          */
    {0xE2, 0x0301}, /* acute                          */
    {0xE3, 0x0302}, /* circumflex                     */
    {0xE4, 0x0303}, /* tilde                          */
    {0xE5, 0x0304}, /* macron                         */
    {0xE6, 0x0306}, /* breve                          */
    {0xE7, 0x0307}, /* dot above                      */
    {0xE8, 0x0308}, /* diaeresis (umlaut)             */
    {0xE9, 0x030C}, /* caron (hacek)                  */
    {0xEA, 0x030A}, /* ring above (angstrom)          */
    {0xEB, 0xFE20}, /* ligature, first half           */
    {0xEC, 0xFE21}, /* ligature, second half          */
    {0xED, 0x0315}, /* comma above right (high comma, off centre) */
    {0xEE, 0x030B}, /* double acute                   */
    {0xEF, 0x0310}, /* candrabindu                    */
    {0xF0, 0x0327}, /* cedilla                        */
    {0xF1, 0x0328}, /* ogonek (right hook)            */
    {0xF2, 0x0323}, /* dot below                      */
    {0xF3, 0x0324}, /* diaeresis below (double dot below) */
    {0xF4, 0x0325}, /* ring below (circle below)      */
    {0xF5, 0x0333}, /* double low line (double underscore) */
    {0xF6, 0x0332}, /* low line (underscore)          */
    {0xF7, 0x0326}, /* comma below (left hook)        */
    {0xF8, 0x031C}, /* left half ring below (right cedilla) */
    {0xF9, 0x032E}, /* breve below (upadhmaniya)      */
    {0xFA, 0xFE22}, /* double tilde, first half       */
    {0xFB, 0xFE23}, /* double tilde, second half      */
    {0xFC, 0x0338}, /* GEDCOM: slash through the letter */
    {0xFE, 0x0313}, /* comma above (high comma, centred) */
};

constexpr AnselTable make_table()
{
    AnselTable t{};
    for (AnselEntry &x : t.e)
        x = {-1, false};
    for (const AnselPair &p : SPACING)
        t.e[p.byte - 0x80] = {p.cp, false};
    for (const AnselPair &p : COMBINING)
        t.e[p.byte - 0x80] = {p.cp, true};
    return t;
}

constexpr AnselTable TABLE = make_table();

} // namespace

int32_t ged_ansel_code_point(unsigned char b, bool *combining)
{
    AnselEntry x = b < 0x80 ? AnselEntry{b, false} : TABLE.e[b - 0x80];
    if (combining != nullptr)
        *combining = x.combining;
    return x.cp;
}
