// The definition checker: faulty definitions, each with the findings and
// lines it must give (and no others), and every definition under
// examples/ with none.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "defcheck.h"

namespace {

// The findings as "LINE: text" (0 for the whole file).
std::vector<std::string> findings_of(const defcheck_result &r)
{
    // Line and text are put in one string, so a right message on the wrong line fails as well.
    std::vector<std::string> out;
    for (int32_t i = 0; i < r.count; i++)
        out.push_back(std::to_string(r.items[i].line) + ": " + r.items[i].text);
    return out;
}

// Makes one text of the findings, each ended by a line feed, so that a comparison covers content,
// order and number at once and a failure prints both lists in full. No findings give an empty
// string.
std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

// A scratch folder, removed with what the test wrote into it.
class DefCheck : public ::testing::Test {
protected:
    // Gives each test a folder of its own, so tests running side by side cannot meet in a file
    // name.
    void SetUp() override
    {
        // A writable array, not a pointer to a literal: mkdtemp puts the chosen name over the X
        // characters in place.
        char pattern[] = "/tmp/defcheck-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // The files go first, because rmdir removes a folder only when it is empty. A name that was
    // written several times is unlinked several times; the later calls fail and change nothing.
    void TearDown() override
    {
        for (const std::string &f : written)
            unlink(f.c_str());
        rmdir(dir.c_str());
    }
    // Creates or replaces a file in the scratch folder, notes it for removal and returns its full
    // path. A file that a test makes in another way must be added to written by hand, or the
    // folder stays behind.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        // Binary mode leaves CR LF as the case wrote it. The stream is a temporary, so it is
        // flushed and closed at the end of this statement, before the checker opens the path.
        std::ofstream(path, std::ios::binary) << text;
        written.push_back(path);
        return path;
    }
    // Checks one definition and returns its findings as text. The return value of defcheck_file
    // tells whether the file could be examined, not whether it is faultless, so true is expected
    // even for a definition full of faults.
    std::vector<std::string> check(const std::string &path, const defcheck_vocab &vocab)
    {
        // Clears what an earlier call left, as one test checks many files in a loop.
        result = defcheck_result{};
        EXPECT_TRUE(defcheck_file(path.c_str(), &vocab, &result));
        return findings_of(result);
    }
    std::string dir;
    std::vector<std::string> written;
    // Kept as a member so that a test can hand the raw findings of the last check to
    // defcheck_print.
    defcheck_result result;
};

struct FaultCase {
    const char *name;
    // The program the definition is meant for. It decides which handlers, keys and records are
    // known: field_to_ged is right in a flat2ged case and a finding in a ged2flat one.
    const defcheck_vocab *vocab;
    // A plain literal, since the head macros are joined to the case's own lines by literal
    // concatenation at compile time.
    const char *text;
    // The whole list in the order given by the checker. One line may give several findings, and a
    // finding that is missing here fails the case just as one too many does.
    std::vector<std::string> expected;
};

// The head of a sound ged2flat definition, lines 1 to 4, that the cases
// below build on.
#define G2F_HEAD                                                                   \
    "0 DEFINITION\n"                                                               \
    "1 define_record TYPE=A;FILE=persons.txt\n"                                    \
    "1 define_field FIELD=1\n"                                                     \
    "1 define_field FIELD=2\n"

// The same for flat2ged, lines 1 to 5 (OUTPUT follows on line 6).
#define F2G_HEAD                                                                   \
    "0 DEFINITION\n"                                                               \
    "1 define_record TYPE=A;FILE=people.txt;FDLIM=TAB;NODE=INDI\n"                 \
    "1 define_field FIELD=1\n"                                                     \
    "1 define_field FIELD=2\n"                                                     \
    "0 HEAD\n"

const FaultCase FAULTS[] = {
    {"misspelt definition handler", &defcheck_ged2flat,
     G2F_HEAD "1 define_feild FIELD=3\n",
     {"5: define_feild is not a ged2flat handler (define_field?); the line is passed over"}},
    {"misspelt key", &defcheck_ged2flat,
     G2F_HEAD "1 define_field FIELD=3;LENTGH=5\n",
     {"5: LENTGH is not a key of define_field (LENGTH?); it is passed over"}},
    {"key with no near one", &defcheck_ged2flat,
     G2F_HEAD "1 define_field FIELD=3;COLOUR=red\n",
     {"5: COLOUR is not a key of define_field (its keys: FIELD, LENGTH, FILL, JUSTIFY, "
      "DEFAULT, TITLE); it is passed over"}},
    {"LENGTH over 511", &defcheck_ged2flat,
     G2F_HEAD "1 define_field FIELD=3;LENGTH=600\n",
     {"5: LENGTH=600 is over 511, the largest LENGTH"}},
    {"number with trailing letters", &defcheck_ged2flat,
     G2F_HEAD "1 define_field FIELD=3;LENGTH=4px\n",
     {"5: LENGTH=4px is read as 4"}},
    {"TYPE that is not a letter", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=7;FILE=other.txt\n",
     {"5: TYPE=7 is not a letter A to Z; type A is used",
      "5: type A is already defined at line 2; this line only makes it current again"}},
    {"TYPE of several letters", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=Bravo\n",
     {"5: TYPE=Bravo is read as B: only its first letter counts"}},
    {"field no define_field defines", &defcheck_ged2flat,
     G2F_HEAD "0 INDI\n1 - init_record\n1 + put_record XREF=1\n1 NAME\n2 - put_field FIELD=9\n",
     {"9: FIELD=9: type A has no field 9 (no define_field FIELD=9)"}},
    {"type used but not defined", &defcheck_ged2flat,
     G2F_HEAD "0 INDI\n1 - init_record TYPE=C\n1 + put_record\n",
     {"6: TYPE=C: type C is not defined by any define_record"}},
    {"heading type not defined", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=B;LINES=5;HDNG=H\n",
     {"5: HDNG=H: type H is not defined by any define_record"}},
    {"two names for one output file", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=B;FILE=./persons.txt\n"
              "1 define_record TYPE=C;FILE=sub/../persons.txt\n"
              "1 define_record TYPE=D;FILE=persons.txt\n",
     {"5: FILE=./persons.txt is the file persons.txt of type A (line 2) under another name: "
      "each would empty the other; write one name for both",
      "6: FILE=sub/../persons.txt is the file persons.txt of type A (line 2) under another "
      "name: each would empty the other; write one name for both"}},
    {"delimiter name ged2flat does not know", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=B;FDLIM=COMMA;RDLIM=cr\n"
              "1 define_record TYPE=C;FDLIM=tab;RDLIM=Semicolon\n",
     {"5: FDLIM=COMMA is read as \"C\": only CRLF, CR, TAB, SEMICOLON, or one character name "
      "a delimiter"}},
    {"CSV, header and ISO date keys", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=B;FORMAT=XLS;HEADER=N\n"
              "1 define_record TYPE=C;FORMAT=csv ;HEADER=Y\n"
              "1 define_field FIELD=1;TITLE=Name, full\n"
              "0 INDI\n1 - init_record\n1 NAME\n2 - put_field FIELD=1;DATE=Y\n"
              "2 - put_field FIELD=2;DATE=iso\n2 - order_field FIELD=2;DATE=ISO\n"
              "2 - order_field FIELD=2;DATE=Y\n",
     {"5: FORMAT=XLS is passed over: FORMAT takes only CSV",
      "5: HEADER=N turns HEADER on all the same: any value does; leave HEADER out instead",
      "11: DATE=Y is passed over: DATE takes only ISO",
      "14: order_field without ORDER does nothing",
      "14: order_field without PARSE does nothing"}},
    {"lower-case r justifies left", &defcheck_ged2flat,
     G2F_HEAD "1 define_field FIELD=3;LENGTH=4;JUSTIFY=r\n",
     {"5: JUSTIFY=r is read as left: only a value beginning with an upper-case R is right"}},
    {"misspelt and lower-case pattern tags", &defcheck_ged2flat,
     G2F_HEAD "0 INDI\n1 BRIT\n2 DATE\n3 - put_field FIELD=2\n1 birt\n1 _MYTAG\n0 UDER\n",
     {"6: BRIT is not a GEDCOM 5.5.1 or 7.0 tag (BIRT?); no GEDCOM line has it, so the line "
      "serves none",
      "9: birt is not a GEDCOM tag: tags are upper case (BIRT?); no GEDCOM line has it, so the "
      "line serves none"}},
    {"function lines naming no handler", &defcheck_ged2flat,
     G2F_HEAD "0 INDI\n1 NAME\n2 - put_feild FIELD=2\n2 - field_to_ged FIELD=2\n"
              "2 -put_field FIELD=2\n2 -\n",
     {"7: put_feild is not a ged2flat handler (put_field?); a run ends with error 303 at the "
      "first line it serves",
      "8: field_to_ged is a flat2ged handler, not a ged2flat one; a run ends with error 303 at "
      "the first line it serves",
      "9: write \"- put_field\": a blank must follow \"-\"; a run ends with error 303 at the "
      "first line it serves",
      "10: the function line names no handler; a run ends with error 303 at the first line it "
      "serves"}},
    {"handlers on the wrong kind of line", &defcheck_ged2flat,
     G2F_HEAD "1 put_field FIELD=2\n0 INDI\n1 - define_field FIELD=3\n",
     {"5: put_field is a function handler: write it as \"- put_field ...\" under a pattern line",
      "7: define_field belongs in the DEFINITION record; on a function line it runs again for "
      "every line it serves"}},
    {"function line after a pattern line, repeated pattern", &defcheck_ged2flat,
     G2F_HEAD "0 INDI\n1 - init_record\n1 NAME\n2 - put_field FIELD=2\n1 + put_record\n"
              "1 NAME\n0 INDI\n",
     {"9: a function line after another line (line 7) is never run: function lines must come "
      "first",
      "10: pattern line NAME repeats the one at line 7; only the first is used",
      "11: a second INDI record is not read; the first is at line 5"}},
    {"lines that do nothing", &defcheck_ged2flat,
     G2F_HEAD "0 INDI\n1 - put_field TYPE=A\n1 - order_field FIELD=2;ORDER=3\n"
              "1 - put_field FIELD=2;STORE=N\n",
     {"6: put_field without FIELD does nothing",
      "7: ORDER: type A has no field 3 (no define_field FIELD=3)",
      "7: order_field without PARSE does nothing",
      "8: STORE=N turns STORE on all the same: any value does; leave STORE out instead"}},
    {"parameter texts read otherwise than written", &defcheck_ged2flat,
     G2F_HEAD "1 define_field FIELD=3;LENGTH=3;;DEFAULT=lost\n"
              "1 define_field FIELD=4;DEFAULT=first;DEFAULT=second\n"
              "1 define_field FIELD=5;DEFAULT=\" quoted \" tail\n"
              "1 define_field FIELDS=6;DEFAULT=\"\"\n"
              "1 define_field FIELD=7;DEFAULT\n",
     {"5: an empty item ends the parameters; \"DEFAULT=lost\" is passed over",
      "6: DEFAULT is given more than once; only the first counts",
      "7: the text after the closing quote of DEFAULT is passed over: \"tail\"",
      "8: FIELDS is read as FIELD",
      "8: DEFAULT is empty and counts as not given",
      "9: DEFAULT has no value and counts as not given"}},
    {"a second definition of a type", &defcheck_ged2flat,
     G2F_HEAD "1 define_record TYPE=a;FILE=x.txt\n",
     {"5: type A is already defined at line 2; this line only makes it current again"}},
    {"no DEFINITION record", &defcheck_ged2flat,
     "0 INDI\n1 - init_record\n",
     {"0: there is no DEFINITION record: ged2flat has nothing to do",
      "2: type A, used without TYPE, is not defined by any define_record"}},
    {"DEFINITION without a type", &defcheck_ged2flat,
     "0 HEAD\n0 DEFINITION\n1 define_reccord TYPE=A\n0 DEFINITION\n1 define_record TYPE=A\n",
     {"2: the DEFINITION record defines no record type (no define_record or define_field line)",
      "3: define_reccord is not a ged2flat handler (define_record?); the line is passed over",
      "4: a second DEFINITION record is not read; the first is at line 2"}},
    {"line numbers count blank lines and CR LF ends", &defcheck_ged2flat,
     "\r\n0 DEFINITION\r\n\r\n1 define_record TYPE=A\r\n   \r\n1 define_fild FIELD=1\r\n",
     {"6: define_fild is not a ged2flat handler (define_field?); the line is passed over"}},

    {"record flat2ged does not read", &defcheck_flat2ged,
     F2G_HEAD "0 OUTPTU\n0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n",
     {"6: OUTPTU records are not read by flat2ged (OUTPUT?)"}},
    {"type without a template, template without a type", &defcheck_flat2ged,
     F2G_HEAD "1 SOUR x\n0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n1 FAM\n"
              "0 DEFINITION\n1 define_record TYPE=B;NODE=FAMX\n",
     {"10: template FAM serves no record type: no define_record has NODE=FAM",
      "12: type B has no template: no line FAMX under OUTPUT; a run stops at this type"}},
    {"field_to_ged values", &defcheck_flat2ged,
     F2G_HEAD "0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n2 NAME\n"
              "3 - field_to_ged FIELD=81\n3 - field_to_ged NAME=Y;SEP=\" \"\n2 BIRT\n3 DATE\n"
              "4 - field_to_ged FIELD=2;DATE=214;SEP=/\n2 NOTE\n3 - field_to_ged CONC=1,3\n"
              "2 SEX\n3 - field_to_ged TYPE=B;FIELD=1\n",
     {"10: FIELD=81 is outside 1 to 80, the fields FIELD reaches",
      "11: field_to_ged without FIELD, XREF or CONC changes nothing",
      "14: DATE=214 is read as 123: it takes 123, 213, 321, 231, 312, 132, ISO",
      "16: CONC: type A has no field 3 (no define_field FIELD=3)",
      "18: TYPE=B: type B is not defined by any define_record"}},
    {"flat2ged spreadsheet keys", &defcheck_flat2ged,
     "0 DEFINITION\n1 define_record TYPE=A;FILE=a.csv;FORMAT=csv;SKIP=1;FDLIM=semicolon\n"
     "1 define_field FIELD=1\n1 define_record TYPE=B;FILE=b.csv;FORMAT=XLS;SKIP=-1;FDLIM=SEMI\n"
     "1 define_field FIELD=1\n0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n2 BIRT\n3 DATE\n"
     "4 - field_to_ged FIELD=1;DATE=iso\n3 PLAC\n4 - field_to_ged FIELD=1;DATE=IOS\n",
     {"4: FDLIM=SEMI is read as \"S\": only CRLF, CR, TAB, SEMICOLON, or one character name a "
      "delimiter",
      "4: FORMAT=XLS is passed over: FORMAT takes only CSV",
      "4: SKIP=-1 is below 0, the smallest SKIP",
      "13: DATE=IOS is read as 123: it takes 123, 213, 321, 231, 312, 132, ISO"}},
    {"lines that run nowhere or are copied", &defcheck_flat2ged,
     F2G_HEAD "1 SOUR x\n2 - field_to_ged FIELD=1\n0 OUTPUT\n1 - field_to_ged FIELD=1\n1 INDI\n"
              "2 NAME\n3 - field_to_ged FIELD=2\n2 NAME\n3 - field_to_ged FIELD=1\n1 INDI\n"
              "2 BRIT\n",
     {"7: a function line in HEAD is written to the output as it stands",
      "9: a function line directly under OUTPUT is never run",
      "14: the function lines under a repeated template line never run: the one at line 11 "
      "serves it",
      "15: template INDI repeats the one at line 10; only the first is used"}},
    {"flat2ged template tags and NODE length", &defcheck_flat2ged,
     "0 DEFINITION\n1 define_record TYPE=A;NODE=INDIVIDUALS_OF_THE_PARISH\n0 OUTPUT\n"
     "1 INDIVIDUALS_OF_THE_PARISH\n2 Name\n",
     {"2: NODE=INDIVIDUALS_OF_THE_PARISH is longer than 22 characters; the rest is cut off",
      "2: type A has no template: no line INDIVIDUALS_OF_THE_PARISH under OUTPUT; a run stops "
      "at this type",
      "4: template INDIVIDUALS_OF_THE_PARISH serves no record type: no define_record has "
      "NODE=INDIVIDUALS_OF_THE_PARISH",
      "4: INDIVIDUALS_OF_THE_PARISH is not a GEDCOM 5.5.1 or 7.0 tag, and an extension tag "
      "begins with \"_\"; it is written as it stands",
      "5: Name is not a GEDCOM tag: tags are upper case (NAME?); it is written as it stands"}},
    {"flat2ged runs definition lines wherever they stand", &defcheck_flat2ged,
     "0 DEFINITION\n0 OUTPUT\n1 INDI\n2 - field_to_ged FIELD=1\n0 HEAD\n"
     "1 define_field FIELD=1\n",
     {"6: define_field is not a GEDCOM 5.5.1 or 7.0 tag, and an extension tag begins with "
      "\"_\"; it is written as it stands"}},
    {"a define_record record runs where it stands in flat2ged", &defcheck_flat2ged,
     "0 define_record TYPE=A\n0 OUTPUT\n1 INDI\n0 DEFINITION\n1 define_field FIELD=1\n",
     {}},
};

} // namespace

TEST_F(DefCheck, FaultyDefinitions)
{
    for (const FaultCase &c : FAULTS) {
        // Adds the case name to a failure message; without it one could not tell which entry of
        // the loop failed.
        SCOPED_TRACE(c.name);
        // The same name is used for each case: opening the stream truncates the file, so nothing
        // of a longer earlier case remains.
        std::string path = write("case.def", c.text);
        // A case with an empty list, such as the last one in the table, demands that the checker
        // stays silent.
        EXPECT_EQ(joined(check(path, *c.vocab)), joined(c.expected));
    }
}

// Two names for one existing file that no cleaning of the text relates:
// a hard link.  And the definition file itself as an output.
TEST_F(DefCheck, OutputFilesBySameInode)
{
    // Must exist before the link can be made. Its content plays no part, so it is left empty.
    std::string first = write("first.txt", "");
    std::string second = dir + "/second.txt";
    // After this, both names lead to one inode. Their texts have nothing in common, so just a look
    // at the file system can show that they are the same file.
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    // The link did not come from write(), so it is noted here for removal.
    written.push_back(second);
    std::string path = write("links.def", "0 DEFINITION\n"
                                          "1 define_record TYPE=A;FILE=" + first + "\n"
                                          "1 define_record TYPE=B;FILE=" + second + "\n"
                                          "1 define_record TYPE=C;FILE=" + dir + "/links.def\n"
                                          "1 define_record TYPE=D;FILE=SCREEN\n"
                                          "1 define_record TYPE=E;FILE=screen\n");
    // Checked first as a ged2flat definition, where each FILE is an output that a run would empty.
    std::vector<std::string> got = check(path, defcheck_ged2flat);
    // The scratch paths are short enough to be shown whole.
    std::vector<std::string> expected = {
        "3: FILE=" + second + " is the file " + first +
            " of type A (line 2) under another name: each would empty the other; write one "
            "name for both",
        "4: FILE=" + dir + "/links.def is this definition file: the run would empty it",
    };
    EXPECT_EQ(joined(got), joined(expected));
    // flat2ged reads its FILEs: two names for one input are no fault.
    for (const std::string &f : check(path, defcheck_flat2ged))
        EXPECT_EQ(f.find("under another name"), std::string::npos) << f;
}

TEST_F(DefCheck, FilesThatCannotBeChecked)
{
    // Shared by both calls without a reset between them. The second comparison allows one finding,
    // so defcheck_file itself has to drop those of the call before.
    defcheck_result r{};
    std::string missing = dir + "/missing.def";
    EXPECT_FALSE(defcheck_file(missing.c_str(), &defcheck_ged2flat, &r));
    // The end of the text is the system's own message for a missing file.
    EXPECT_EQ(joined(findings_of(r)), "0: cannot be opened for reading: No such file or directory\n");
    // On Linux a folder can be opened for reading, so a failed open would not catch this case; it
    // needs a test of its own and has its own message.
    EXPECT_FALSE(defcheck_file(dir.c_str(), &defcheck_ged2flat, &r));
    EXPECT_EQ(joined(findings_of(r)), "0: is a folder, not a definition file\n");
}

// The flat input given where the definition belongs (the two names
// swapped): the reader's refusal comes first, and nothing is defined.
TEST_F(DefCheck, FlatFileGivenAsDefinition)
{
    // Tab-separated rows in which no line begins with a level number, as a definition line must.
    std::string path = write("people.txt", "Smith\tJohn\t12/25/1990\r\nDoe\tJane\t1/2/1991\r\n");
    std::vector<std::string> got = check(path, defcheck_flat2ged);
    // front() and back() on an empty vector are undefined, so this has to stop the test. Two is
    // the least, because the refusal and the closing remark must be separate findings.
    ASSERT_GE(got.size(), 2u);
    // Only the first and the last finding are fixed; what the checker reports between them is left
    // open.
    EXPECT_EQ(got.front(), "0: the GEDCOM reader refuses text of this file: a run ends with its "
                           "error message (is it a definition file?)");
    EXPECT_EQ(got.back(), "0: there is no DEFINITION record: flat2ged has nothing to do");
}

// A record the reader cannot take (over 5000 bytes) ends the loading: the
// run would stop there, and nothing after it is checked.
TEST_F(DefCheck, RecordTheReaderRefuses)
{
    std::string text = G2F_HEAD "0 INDI\n";
    // Each line has 70 bytes with its line feed, so 300 of them make 21000, far over the limit of
    // 5000.
    for (int i = 0; i < 300; i++)
        text += "1 NOTE a line of text to make the record larger than the reader takes\n";
    // BRIT would bring a finding of its own if this record were examined, as it does in the table
    // above. That it is missing from the result proves that checking stopped at the large record.
    text += "0 FAM\n1 BRIT\n";
    std::string path = write("big.def", text);
    EXPECT_EQ(joined(check(path, defcheck_ged2flat)),
              "5: the GEDCOM reader refuses the text here or before: a run ends with its error "
              "message, and the lines from here on are not checked\n");
}

// The other tests format the findings themselves; this one fixes the form that defcheck_print
// writes, with file, line and text parted by colons.
TEST_F(DefCheck, PrintNamesFileAndLine)
{
    std::string path = write("p.def", G2F_HEAD "1 define_feild FIELD=3\n");
    // The returned list is not needed: the call is made for what it leaves in result.
    check(path, defcheck_ged2flat);
    char *buf = nullptr;
    size_t len = 0;
    // Collects the output in memory. The stream allocates the buffer and sets buf and len when it
    // is flushed or closed.
    FILE *out = open_memstream(&buf, &len);
    ASSERT_NE(out, nullptr);
    // The file name printed is the one passed here, not the path that was checked, so the expected
    // text does not depend on the scratch folder. One finding gives the return value 1.
    EXPECT_EQ(defcheck_print("p.def", &result, out), 1);
    // Must come before buf and len are read, since they are not valid until then.
    fclose(out);
    EXPECT_EQ(std::string(buf, len),
              "p.def:5: define_feild is not a ged2flat handler (define_field?); the line is "
              "passed over\n");
    // The buffer of open_memstream belongs to the caller and outlives the stream.
    free(buf);
}

// Every definition the examples run, checked from the example's folder as
// the run is, for the program that runs it.  The parameters tutorial shows
// on purpose how parameter texts are misread: its findings are these.
TEST(DefCheckExamples, EveryExampleDefinitionIsClean)
{
    const std::string root = GEDCOM_EXAMPLES_DIR;
    DIR *d = opendir(root.c_str());
    // A tree without the examples is no failure, so the test is skipped with the path it looked
    // for.
    if (!d)
        GTEST_SKIP() << "no examples folder at " << root;
    const std::vector<std::string> parameters = {
        "4: FIELDS is read as FIELD",
        "5: DEFAULT is given more than once; only the first counts",
        "6: the text after the closing quote of DEFAULT is passed over: \"tail\"",
        "8: DEFAULT is empty and counts as not given",
        "9: COLOUR is not a key of define_field (its keys: FIELD, LENGTH, FILL, JUSTIFY, "
        "DEFAULT, TITLE); it is passed over",
        "10: an empty item ends the parameters; \"DEFAULT=lost\" is passed over",
        "11: \"=B\" has no key; it and the items after it are passed over",
        "12: quotes do not hold a \";\" inside a value: it ends the item \"DEFAULT=\"\" there",
        "12: DEFAULT is empty and counts as not given",
        "13: LENGTH=4px is read as 4",
    };
    char cwd[4096];
    // The working folder belongs to the whole process. It is saved here so that each check can
    // return to it and later tests are not run from an example's folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Counts definitions, not folders, because one example may run several.
    int checked = 0;
    // Static storage keeps the result off the stack; it is cleared before each check instead of
    // being made anew.
    static defcheck_result r;
    // readdir gives the entries in no fixed order, which does no harm as each example is checked
    // by itself.
    while (dirent *e = readdir(d)) {
        std::string ex = root + "/" + e->d_name;
        std::ifstream cmd(ex + "/cmd");
        // Passes over hidden entries, among them the folder itself and its parent, and whatever
        // has no readable cmd file.
        if (e->d_name[0] == '.' || !cmd)
            continue;
        std::string line;
        // Each line is taken as one command, so an example that runs both programs has both of its
        // definitions checked.
        while (std::getline(cmd, line)) {
            std::istringstream words(line);
            std::string prog, word, def;
            words >> prog;
            // Every word replaces the one before, so def ends as the last word: after "prog a b c"
            // it is "c". The definition must therefore stand last on the command line. A command
            // of one word leaves def empty.
            while (words >> word)
                def = word;
            // The program name has to match exactly; a name with a folder in front of it would be
            // passed over.
            const defcheck_vocab *vocab = prog == "ged2flat"   ? &defcheck_ged2flat
                                          : prog == "flat2ged" ? &defcheck_flat2ged
                                                               : nullptr;
            // Lines that run something else, and empty lines, are no part of this check.
            if (!vocab || def.empty())
                continue;
            SCOPED_TRACE(std::string(e->d_name) + "/" + def);
            // The definition is named relative to its example, and so may be the files it names,
            // so the check has to run from that folder.
            ASSERT_EQ(chdir(ex.c_str()), 0);
            r = defcheck_result{};
            EXPECT_TRUE(defcheck_file(def.c_str(), vocab, &r));
            // Goes back before the findings are compared, so a mismatch below cannot leave the
            // process in the example's folder.
            ASSERT_EQ(chdir(cwd), 0);
            // Empty for an ordinary example: any finding fails it. Only the parameters tutorial
            // gets a list.
            std::vector<std::string> expected;
            if (std::string(e->d_name) == "tutorial-parameters")
                expected = parameters;
            EXPECT_EQ(joined(findings_of(r)), joined(expected));
            checked++;
        }
    }
    closedir(d);
    // Folders without a usable command would otherwise let the test pass with nothing examined; a
    // skip makes that visible.
    if (checked == 0)
        GTEST_SKIP() << "no example runs a definition file";
}
