// A line written straight from the direct plan (flat2ged/direct.cpp) must
// be byte for byte the line that filling, pruning and writing the template
// copy gives.  For each definition of the table, the driver converts the
// same input lines once with direct writing and once without, and the two
// outputs must be equal; the table also says whether the direct plan
// serves the definition, so that a definition meant to be written
// directly cannot quietly pass through the copy alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "f2g_test_run.h"
#include "flat2ged.h"

namespace {

struct Case {
    const char *name;
    std::string definition; // its OUTPUT record's template is tagged INDI
    std::vector<std::string> lines;
    bool direct; // whether the direct plan serves it
};

// The benchmark's persons definition.
std::string persons_definition()
{
    std::string out =
        "0 DEFINITION\n1 define_record TYPE=A;FDLIM=TAB;NODE=INDI\n";
    for (int i = 1; i <= 10; i++)
        out += "1 define_field FIELD=" + std::to_string(i) + "\n";
    return out +
           "0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n2 NAME\n"
           "3 - field_to_ged CONC=3,2;SEP=\" \";NAME=Y\n2 SEX\n3 - field_to_ged FIELD=4\n"
           "2 BIRT\n3 DATE\n4 - field_to_ged FIELD=5;DATE=213;SEP=/\n3 PLAC\n"
           "4 - field_to_ged FIELD=6\n2 DEAT\n3 DATE\n4 - field_to_ged FIELD=7;DATE=213;SEP=/\n"
           "3 PLAC\n4 - field_to_ged FIELD=8\n2 FAMC\n3 - field_to_ged FIELD=9\n2 FAMS\n"
           "3 - field_to_ged FIELD=10\n";
}

// A template whose lines all take one field: a record far longer than
// the buffer a record is gathered in.
std::string long_record_definition()
{
    std::string out = "1 INDI\n2 - field_to_ged XREF=1\n";
    for (int i = 0; i < 12; i++)
        out += "2 NOTE\n3 - field_to_ged FIELD=2\n";
    return with_output(kFields, out.c_str());
}

std::string long_value_line()
{
    return "I1\t" + std::string(4000, 'v') + "\tx\ty\n";
}

const Case kCases[] = {
    {"the benchmark's persons",
     persons_definition(),
     {"I1\tBakker\tGeorge\tM\t10/02/1763\tToronto, England\t03/16/1778\tHalifax\t\t@F1@\n",
      "I2\tDeVries\tAgnes\tF\t05/18/1763\tGoteborg\t\t\t\t@F1@\n",
      "I3\t\t\t\t\t\t\t\t\t\n", "I4\tOne\n", "@I5@\t  \t \tX\t1/13/1800\t \t/ /\t\t@F2@\t@F3@\n"},
     true},
    {"values, fixed lines with and without values, pruning at several depths",
     with_output(kFields, "1 INDI\n2 - field_to_ged XREF=1\n2 SEX\n3 - field_to_ged FIELD=2\n"
                          "2 BIRT\n3 DATE\n4 - field_to_ged FIELD=3\n3 PLAC kept\n"
                          "2 DEAT\n3 PLAC\n4 - field_to_ged FIELD=4\n2 EVEN\n3 TYPE\n"
                          "4 MAP\n5 LATI\n6 - field_to_ged FIELD=4\n2 RESI\n3 ADDR\n"
                          "2 NOTE  \n3 CONT\n4 - field_to_ged FIELD=2\n2 _EMPTY\n"),
     {"I1\tM\t1990\tParis\n", "@I2@\t\t\t\n", "I3\t   \t\t \n", "I4\t \tx\t\t\n",
      "I5\t\t\tz\n"},
     true},
    {"several calls on a line, a cross-reference of the template's own, other types' fields",
     with_output("0 DEFINITION\n1 define_record TYPE=A;FDLIM=TAB\n1 define_field FIELD=1\n"
                 "1 define_field FIELD=2\n1 define_record TYPE=B;FDLIM=TAB\n"
                 "1 define_field FIELD=1\n",
                 "1 INDI\n2 - field_to_ged XREF=1\n2 - field_to_ged FIELD=2\n"
                 "2 _B\n3 - field_to_ged TYPE=B;FIELD=1\n2 @N0@ NOTE\n"
                 "3 - field_to_ged FIELD=2\n3 - field_to_ged XREF=2\n"
                 "2 @N1@ SOUR\n3 - field_to_ged XREF=1\n2 @N2@ REPO\n3 PAGE\n"
                 "4 - field_to_ged FIELD=9\n"),
     {"I1\tvalue\n", "I2\t \n", "@I3@\t@S3@\n", "I4\tA\n"},
     true},
    {"a cross-reference that holds a blank, is enclosed or is taken as it is",
     with_output(kFields, "1 INDI\n2 - field_to_ged XREF=1\n2 NOTE\n"
                          "3 - field_to_ged FIELD=2\n2 ASSO\n3 - field_to_ged XREF=3\n"),
     {"I1\tx\tA1\n", "A B\ty\tC D\n", "@I 2@\t\t@E@\n", "I3\t \tF\n"},
     true},
    {"names and dates, with blanks, empty parts and empty results",
     with_output(kFields, "1 INDI\n2 NAME\n3 - field_to_ged CONC=2,3;SEP=\" \";NAME=Y\n"
                          "2 _R\n3 - field_to_ged FIELD=2;NAME=R;SEP=/\n"
                          "2 BIRT\n3 DATE\n4 - field_to_ged FIELD=3;DATE=213;SEP=/\n"
                          "2 _BOTH\n3 - field_to_ged FIELD=4;NAME=Y;DATE=321;SEP=-\n"
                          "2 _ONLY\n3 - field_to_ged NAME=Y;SEP=/\n"
                          "2 _X\n3 - field_to_ged XREF=9;NAME=Y\n"),
     {"I1\tSmith/John\t12/25/1990\t1990-12-25\n", "I2\t  \t   \t \n",
      "I3\t/x\t13/1/1900\t--\n", "I4\t Ann Lee\t/12/\t\tx\n", "I5\t\t\t\n",
      "I6\ta  b\t1/2/3/4/5/6/7/8/9/10/11\t\t\n", "I7\t\t 5/ 6/ 7\t\tnot\n"},
     true},
    {"dates near the usual shape, under every code",
     with_output(kFields, "1 INDI\n2 BIRT\n3 DATE\n4 - field_to_ged FIELD=2;DATE=213;SEP=/\n"
                          "2 DEAT\n3 DATE\n4 - field_to_ged FIELD=2;DATE=321;SEP=/\n"
                          "2 BURI\n3 DATE\n4 - field_to_ged FIELD=2;DATE=132;SEP=/\n"
                          "2 CHR\n3 DATE\n4 - field_to_ged FIELD=3;DATE=231;SEP=-\n"
                          "2 BAPM\n3 DATE\n4 - field_to_ged FIELD=3;DATE=1;SEP=-\n"),
     {"I1\t10/02/1763\t13-01-1900\n", "I2\t00/15/2000\t01-02-0012\n",
      "I3\t1/02/1763\t10-02-17630\n", "I4\t 10/02/1763\t10/02/1763\n",
      "I5\t10/02/1763 \t99-99-9999\n"},
     true},
    {"ISO dates",
     with_output(kFields, "1 INDI\n2 BIRT\n3 DATE\n4 - field_to_ged FIELD=2;DATE=ISO\n"
                          "2 DEAT\n3 DATE\n4 - field_to_ged FIELD=3;DATE=Iso;NAME=Y\n"
                          "2 BURI\n3 DATE\n4 - field_to_ged CONC=2,3;SEP=-;DATE=ISO\n"),
     {"I1\t1990-12-25\t1990-12-25\n", "I2\t 1990-12\t2001\n", "I3\tABT 1900\t\n",
      "I4\t\t\n", "I5\t  \t  \n", "I6\t1990\t12\n"},
     true},
    {"fixed fields: cut into the data pool, the copy made for every line",
     with_output("0 DEFINITION\n1 define_record TYPE=A\n1 define_field FIELD=1;LENGTH=3\n"
                 "1 define_field FIELD=2;START=3;LENGTH=4\n1 define_field FIELD=3\n",
                 "1 INDI\n2 - field_to_ged XREF=1\n2 NAME\n3 - field_to_ged FIELD=2;NAME=Y\n"
                 "2 NOTE\n3 - field_to_ged FIELD=3\n"),
     {"abcdefghij,rest\n", "XY 12  last,\n", "   \n", "Z\n"},
     true},
    {"a record longer than the buffer it is gathered in",
     long_record_definition(), {long_value_line(), "I2\tshort\n", long_value_line()}, true},
    {"a value given to a line that has one in the template: filled copies only",
     with_output(kFields, "1 INDI\n2 - field_to_ged XREF=1\n2 _OLD a long old value\n"
                          "3 - field_to_ged FIELD=2;DATE=213;SEP=/\n"),
     {"I1\t1/2/3\n", "I2\t\n"},
     false},
    {"two values given to one line: filled copies only",
     with_output(kFields, "1 INDI\n2 NOTE\n3 - field_to_ged FIELD=2\n"
                          "3 - field_to_ged FIELD=3\n"),
     {"I1\ta\tbb\n", "I2\tcc\t\n"},
     false},
    {"a handler other than field_to_ged: filled copies only",
     with_output(kFields, "1 INDI\n2 field_to_ged FIELD=2\n3 - call_grammar_functions\n"
                          "2 NOTE\n3 - field_to_ged FIELD=1\n"),
     {"a\tb\tc\td\n", "e\tf\tg\th\n"},
     false},
    {"a template without function lines",
     with_output(kFields, "1 INDI\n2 NOTE fixed\n3 CONT\n2 _EMPTY\n3 _BELOW more\n2 _NONE\n"),
     {"I1\tx\n", "I2\n"},
     true},
    {"a level given to the type's records",
     with_output("0 DEFINITION\n1 define_record TYPE=A;FDLIM=TAB;LEVEL=12\n"
                 "1 define_field FIELD=1\n1 define_field FIELD=2\n",
                 "1 INDI\n2 - field_to_ged XREF=1\n2 NOTE\n3 CONT\n4 - field_to_ged FIELD=2\n"),
     {"I1\tx\n", "I2\t\n"},
     true},
};

// The lines of c converted by the driver, direct writing on or off, and
// whether the direct plan served them.
std::string convert_all(const Case &c, bool direct, bool *served)
{
    f2gDirectWrites = direct;
    f2gFastForms = direct; /* without, the general steps alone */
    Loaded run;
    start_run(c.definition, &run);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    EXPECT_NE(out, nullptr);
    for (const std::string &line : c.lines) {
        snprintf(f2g->recBuf, F2G_LINE_SIZE, "%s", line.c_str());
        convert_held_line(0, strlen(f2g->recBuf), run.subData, run.subGram, out, false);
    }
    fclose(out);
    std::string result(text, size);
    free(text);
    *served = f2g->direct.valid;
    f2g_reset_state();
    f2gDirectWrites = true;
    f2gFastForms = true;
    return result;
}

TEST(Flat2gedDirect, DirectLinesAreTheFilledCopies)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        bool served = false, unused = false;
        const std::string direct = convert_all(c, true, &served);
        const std::string filled = convert_all(c, false, &unused);
        EXPECT_EQ(direct, filled);
        EXPECT_EQ(served, c.direct);
        EXPECT_FALSE(filled.empty());
    }
}

// Given names and surname for CONC=3,2;SEP=" ";NAME=Y, and whether
// name_of_two_usual forms them without the general steps.
struct NameCase {
    const char *given;
    const char *surname;
    bool usual;
};

const NameCase kNames[] = {
    {"George", "Bakker", true},
    {"Olof Walter", "Bakker", true},
    {"a b c d e f g h i", "Z", true}, // ten pieces with the surname
    {"a b c d e f g h i j", "Z", false},
    {"Ann  Lee", "Smith", false},
    {"Ann ", "Smith", false},
    {" Ann", "Smith", false},
    {"\tAnn", "Smith", false}, // a leading blank that is not a space
    {"Ann\tLee", "Smith", true},
    {"Ann", "van Dijk", false},
    {"Ann", "Dijk ", false},
    {"Ann", "\tDijk", true},
    {"", "Smith", false},
    {"Ann", "", false},
    {"A/B", "C/D", true},
    {"x", "y", true},
};

std::string name_definition()
{
    return with_output(kFields, "1 INDI\n2 NAME\n3 - field_to_ged CONC=3,2;SEP=\" \";NAME=Y\n"
                                "2 _SUR\n3 - field_to_ged CONC=2,3;SEP=\" \";NAME=Y\n"
                                "2 _SEP\n3 - field_to_ged CONC=3,2;SEP=\"-\";NAME=Y\n");
}

TEST(Flat2gedDirect, UsualNamesFormAsTheGeneralSteps)
{
    for (const NameCase &n : kNames) {
        SCOPED_TRACE(std::string("given \"") + n.given + "\" surname \"" + n.surname + "\"");
        std::string given = n.given, surname = n.surname;
        FLD_STRUCT g{}, s{};
        g.field_value = given.data();
        g.value_len = static_cast<uint32_t>(given.size());
        s.field_value = surname.data();
        s.value_len = static_cast<uint32_t>(surname.size());
        char text[F2G_VALUE_SIZE];
        size_t len = 0;
        EXPECT_EQ(name_of_two_usual(&g, &s, text, &len), n.usual);
        if (n.usual) {
            EXPECT_EQ(strlen(text), len);
        }
        /* The first line is converted by the walk that the plan is made
         * from: the second is written from the plan. */
        const std::string line = "I1\t" + surname + "\t" + given + "\n";
        const Case c{"names", name_definition(), {line, line}, true};
        bool served = false, unused = false;
        const std::string direct = convert_all(c, true, &served);
        EXPECT_EQ(direct, convert_all(c, false, &unused));
        EXPECT_TRUE(served);
    }
    // Values that reach the value limit, on each side of the cut.
    for (size_t total : {248u, 249u, 250u, 251u, 252u, 253u, 254u, 260u}) {
        SCOPED_TRACE("given and surname of " + std::to_string(total) + " characters");
        const std::string given(total / 2, 'g'), surname(total - total / 2, 's');
        /* The first line is converted by the walk that the plan is made
         * from: the second is written from the plan. */
        const std::string line = "I1\t" + surname + "\t" + given + "\n";
        const Case c{"names", name_definition(), {line, line}, true};
        bool served = false, unused = false;
        EXPECT_EQ(convert_all(c, true, &served), convert_all(c, false, &unused));
    }
}

} // namespace
