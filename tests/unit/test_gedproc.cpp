// Walks of data against the grammar: preOrPostProcess, ged_traverse,
// ged_traverse_grammar, traverse_solo, the tag hunts and ged_process.
//
// The handler registry lives for the whole test process and cannot be
// emptied, so this file registers its handlers once, under names no other
// test file uses, and steers what they return through a table that every
// test resets.  Handlers and the installed error handler append to one
// event log, so the order of calls and reports is checked as a whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::line_of;

// The shared log. Handlers and record_error append to it in call order, and a test compares it
// with a full expected list, so an extra, missing or misplaced call fails. SetUp empties it once
// per test; a test that walks several times must clear it between walks.
std::vector<std::string> events;

// The values index kHandlerNames, results and kHandlers, so all three must keep this order.
// kHandlerCount has to stay last because it gives their size.
enum Handler { kPre, kPost, kNameFn, kA, kB, kC, kD, kHandlerCount };
const char *const kHandlerNames[kHandlerCount] = {"pre", "post", "name_fn", "A",
                                                  "B",   "C",    "D"};
const int16_t kDefaultResult = 7; // below 100: the walk goes on
// Read at the moment of each call, so a test can change what a handler returns although the
// registration itself is permanent.
int16_t results[kHandlerCount];

// Records "name(data line | parameter text)" and returns its result.
template <int N> int16_t handler(NODE *node, unsigned char *parms)
{
    events.push_back(std::string(kHandlerNames[N]) + "(" + line_of(node) + " | " +
                     (parms ? ged_s(parms) : "<none>") + ")");
    return results[N];
}

// Each template argument makes a separate function with its own address, which lets SetUp check by
// pointer that a name leads to the right handler.
const GED_HANDLER kHandlers[kHandlerCount] = {
    handler<kPre>, handler<kPost>, handler<kNameFn>, handler<kA>,
    handler<kB>,   handler<kC>,    handler<kD>};

// The walk treats this like a handler's result: 1 lets it go on after a report, while 100 or more
// stops it.
int16_t errorResult = 1; // what the test error handler returns

int16_t record_error(int16_t errNo, NODE *node)
{
    events.push_back("error " + std::to_string(errNo) + "(" + line_of(node) + ")");
    return errorResult;
}

void register_once()
{
    // The initialiser of a static local runs only on the first call, so the SetUp of later tests
    // adds nothing. Registering again would append repeated entries to the registry.
    static const bool registered = [] {
        for (int i = 0; i < kHandlerCount; ++i)
            ged_define_semantic(kHandlerNames[i], kHandlers[i]);
        return true;
    }();
    (void)registered;
}

// The tree ged_load_grammar makes: a root "grammar" over the records.
NODE *grammar(const char *records)
{
    unsigned char rootLine[] = "grammar";
    NODE *root = ged_copy_node(rootLine, nullptr, nullptr);
    // All level 0 lines of the records end up as children of the root: g->child is the first
    // record's pattern and its siblings are the others.
    ged_connect_child(root, build(records), -1);
    return root;
}

FILE *text_file(const std::string &text)
{
    // tmpfile opens in binary update mode, so the "\r\n" in a test text reaches the reader
    // unchanged, and the file disappears when the caller closes it. The result is null if no file
    // could be made.
    FILE *f = tmpfile();
    if (f != nullptr) {
        fwrite(text.data(), 1, text.size(), f);
        // Needed twice over: the position is at the end after writing, and a stream must be
        // repositioned before it changes from writing to reading.
        rewind(f);
    }
    return f;
}

using Events = std::vector<std::string>;

// Gives each test default results, an empty log and a pool of its own. Nodes made by build and
// grammar come from the current pool, so tests never free them one by one; TearDown drops them
// together.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_once();
        for (int i = 0; i < kHandlerCount; ++i) {
            const int16_t idx = get_func(ged_u(kHandlerNames[i]));
            // get_func returns numFuncsUsed for an unknown name, so this must hold before the
            // index is used on the next line.
            ASSERT_LT(idx, numFuncsUsed) << kHandlerNames[i];
            // Lookup finds the first entry of a name. If other code had registered the same name
            // earlier, its handler would be called instead, and this check would show it.
            ASSERT_EQ(funcsArray[idx].funcPointer, kHandlers[i]) << kHandlerNames[i];
            results[i] = kDefaultResult;
        }
        events.clear();
        errorResult = 1;
        ged_set_error_handler(record_error);
        pool_ = ged_create_pool(20000, sizeof(NODE));
        ASSERT_NE(pool_, nullptr);
        ged_set_pool(pool_);
    }
    void TearDown() override
    {
        ged_set_error_handler(nullptr);
        // ged_destroy_pool takes no argument and works on the current pool. A test may have
        // changed that, as ged_process does when it leaves none set, so the fixture's own pool is
        // selected again first.
        ged_set_pool(pool_);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    POOL *pool_ = nullptr;
};

const char kIndiPattern[] = "0 INDI\n"
                            "1 - pre\n"
                            "1 + post\n"
                            "1 NAME\n"
                            "2 - name_fn\n";

TEST_F(Engine, DataLinesRunTheirPatternsFunctionLines)
{
    NODE *g = grammar(kIndiPattern);
    NODE *rec = build("0 INDI\n1 NAME X\n1 SEX M\n");
    // The status is that of the last step, here post's 7. The 301 for SEX gave 1, which is below
    // 100, so post still ran.
    EXPECT_EQ(ged_traverse(rec, g), kDefaultResult);
    EXPECT_EQ(events, (Events{"pre(INDI | pre)", "name_fn(NAME X | name_fn)",
                              "error 301(SEX M)", "post(INDI | post)"}));
}

TEST_F(Engine, FunctionLinesAreOnlyTheFirstChildrenOfAPattern)
{
    // "+ B" follows the pattern line NAME, so the run of function lines
    // has ended before it: B never runs.
    NODE *g = grammar("0 INDI\n1 - A\n1 NAME\n1 + B\n");
    NODE *rec = build("0 INDI\n1 NAME X\n");
    ged_traverse(rec, g);
    EXPECT_EQ(events, (Events{"A(INDI | A)"}));
}

TEST_F(Engine, PreAndPostLinesMayBeMixedAndRunInOrder)
{
    // The walk passes over the leading function lines twice: the "-" lines A and D run before the
    // data below INDI, the "+" lines B and C after it, each kind in grammar order. Blanks before a
    // value are dropped, but those inside it stay, as D shows.
    NODE *g = grammar("0 INDI\n"
                      "1 + B X=1\n"
                      "1 - A\n"
                      "1 + C\n"
                      "1 -   D  two;  KEYS=2\n"
                      "1 NAME\n"
                      "2 - name_fn\n");
    NODE *rec = build("0 INDI\n1 NAME X\n");
    ged_traverse(rec, g);
    // The handler gets the whole value of its line, name included.
    EXPECT_EQ(events, (Events{"A(INDI | A)", "D(INDI | D  two;  KEYS=2)",
                              "name_fn(NAME X | name_fn)", "B(INDI | B X=1)",
                              "C(INDI | C)"}));
}

TEST_F(Engine, UnmatchedDataLineIsReportedAndNotDescended)
{
    struct Case {
        const char *name;
        const char *pattern;
        const char *data;
        // One 301 stands for a whole unmatched subtree: FAM is reported but not its HUSB, and "2
        // NAME inner" is skipped although a NAME pattern exists. Under a matched line without
        // patterns, each child is reported by itself, as GIVN and SURN are.
        Events expected;
    } cases[] = {
        {"inner line", kIndiPattern, "0 INDI\n1 EVEN\n2 NAME inner\n1 NAME Y\n",
         {"pre(INDI | pre)", "error 301(EVEN)", "name_fn(NAME Y | name_fn)",
          "post(INDI | post)"}},
        {"whole record", kIndiPattern, "0 FAM\n1 HUSB @I1@\n", {"error 301(FAM)"}},
        {"pattern line without pattern children", "0 INDI\n1 NAME\n",
         "0 INDI\n1 NAME X\n2 GIVN G\n2 SURN S\n",
         {"error 301(GIVN G)", "error 301(SURN S)"}},
        {"tags compare with case", kIndiPattern, "0 INDI\n1 name x\n",
         {"pre(INDI | pre)", "error 301(name x)", "post(INDI | post)"}},
        {"tags compare as whole words", kIndiPattern, "0 INDI\n1 NAMES x\n",
         {"pre(INDI | pre)", "error 301(NAMES x)", "post(INDI | post)"}},
        {"cross-reference before the tag", kIndiPattern, "0 @I1@ INDI\n1 NAME Z\n",
         {"pre(@I1@ INDI | pre)", "name_fn(NAME Z | name_fn)",
          "post(@I1@ INDI | post)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        ged_traverse(build(c.data), grammar(c.pattern));
        EXPECT_EQ(events, c.expected);
    }
}

TEST_F(Engine, UnregisteredHandlerReports303WithTheDataLine)
{
    NODE *g = grammar("0 INDI\n1 - unknown_name P=1\n1 - A\n1 NAME\n");
    NODE *rec = build("0 INDI\n1 NAME X\n");

    ged_traverse(rec, g);
    // The report carries the data line INDI, not the grammar line with the unknown name. The error
    // result 1 lets the same pass go on to A.
    EXPECT_EQ(events, (Events{"error 303(INDI)", "A(INDI | A)"}));

    // The error handler's result is the walk status.
    events.clear();
    errorResult = 150;
    // 150 is at least 100, so the pass ends at the unknown name and A is not called.
    EXPECT_EQ(ged_traverse(rec, g), 150);
    EXPECT_EQ(events, (Events{"error 303(INDI)"}));

    // A registered name must match exactly, with case, as a whole word.
    events.clear();
    errorResult = 1;
    ged_traverse(build("0 INDI\n"), grammar("0 INDI\n1 - a\n1 - Name_fn\n1 - name_fnX\n"));
    EXPECT_EQ(events, (Events{"error 303(INDI)", "error 303(INDI)",
                              "error 303(INDI)"}));
}

// The full walk of this record against this grammar, in order.
const char kDeepPattern[] = "0 INDI\n"
                            "1 - pre\n"
                            "1 + post\n"
                            "1 NAME\n"
                            "2 - name_fn\n"
                            "2 + C\n"
                            "2 GIVN\n"
                            "3 - A\n"
                            "3 + B\n"
                            "1 SEX\n"
                            "2 - D\n";
// All four lines find a pattern and no name is unknown, so the seven events below are handler
// calls without any report.
const char kDeepData[] = "0 INDI\n1 NAME X\n2 GIVN G\n1 SEX M\n";
// The order shows the nesting: A and B for GIVN fall between name_fn and C, because the "+" line
// of NAME waits until everything below NAME is done.
const Events kDeepEvents = {"pre(INDI | pre)",     "name_fn(NAME X | name_fn)",
                            "A(GIVN G | A)",       "B(GIVN G | B)",
                            "C(NAME X | C)",       "D(SEX M | D)",
                            "post(INDI | post)"};

TEST_F(Engine, StatusOfOneHundredOrMoreStopsTheWalkAtOnce)
{
    struct Case {
        Handler who;
        int16_t result;
        // The stopping call itself counts. For kB returning 200, the prefix is pre, name_fn, A and
        // B, so 4. The pair 99 and 100 for kA marks the limit: 99 runs all 7, 100 ends after 3.
        size_t eventsRun; // length of the prefix of kDeepEvents that runs
        int16_t walkResult;
    } cases[] = {
        {kPre, 150, 1, 150},     // no sub-walk, no post-processing
        {kA, 100, 3, 100},       // handed up from two levels down
        {kA, 99, 7, kDefaultResult},
        {kB, 200, 4, 200},
        {kC, 32767, 5, 32767},
        {kPost, 250, 7, 250},
        {kNameFn, 0, 7, kDefaultResult}, // 0 only stops ged_apply_tree
        {kD, -5, 7, kDefaultResult},     // negative, other than -1: go on
    };
    NODE *g = grammar(kDeepPattern);
    NODE *rec = build(kDeepData);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kHandlerNames[c.who]) + " returns " +
                     std::to_string(c.result));
        events.clear();
        // The case before left its own stopping value in the table, so every entry goes back to
        // the default before one is changed.
        for (int16_t &r : results)
            r = kDefaultResult;
        results[c.who] = c.result;
        EXPECT_EQ(ged_traverse(rec, g), c.walkResult);
        EXPECT_EQ(events, Events(kDeepEvents.begin(),
                                 kDeepEvents.begin() + static_cast<long>(c.eventsRun)));
    }
}

TEST_F(Engine, ErrorHandlerResultOf301CanStopTheWalk)
{
    NODE *g = grammar(kIndiPattern);
    NODE *rec = build("0 INDI\n1 SEX M\n1 NAME X\n");
    errorResult = 100;
    // SEX comes before NAME here, so the stop shows in two ways: NAME Y's kind of call, name_fn,
    // is missing and so is post.
    EXPECT_EQ(ged_traverse(rec, g), 100);
    EXPECT_EQ(events, (Events{"pre(INDI | pre)", "error 301(SEX M)"}));
}

TEST_F(Engine, WalkWithoutHandlersOrReportsReturns99)
{
    // 99 is the status when no handler and no report supplied one. Both lines match, but their
    // patterns have no function lines; without data there is nothing to match at all.
    EXPECT_EQ(ged_traverse(build("0 INDI\n1 NAME X\n"), grammar("0 INDI\n1 NAME\n")), 99);
    EXPECT_EQ(ged_traverse(nullptr, grammar(kIndiPattern)), 99);
    EXPECT_TRUE(events.empty());
}

using EngineDeathTest = Engine;

// The suite name ends in DeathTest, which makes googletest run it ahead of the ordinary suites.
// The alias keeps the same fixture.
TEST_F(EngineDeathTest, HandlerReturningMinusOneEndsTheProgram)
{
    NODE *g = grammar(kDeepPattern);
    NODE *rec = build(kDeepData);
    // The block runs in a child process, so the -1 set there does not reach the parent or the
    // second block. An exit status keeps only its low eight bits, which turns -1 into 255; if the
    // walk returned, exit(0) would fail the test.
    EXPECT_EXIT(
        {
            results[kA] = -1;
            ged_traverse(rec, g);
            fprintf(stderr, "walk returned\n");
            exit(0);
        },
        ::testing::ExitedWithCode(255), "");
    // Here kA still returns 7, so the walk without data gets past NAME and reaches D under SEX.
    EXPECT_EXIT(
        {
            results[kD] = -1;
            traverse_solo(g->child);
            exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(Engine, HuntsCompareTagsOfDataAndPattern)
{
    NODE *g = grammar("0 HEAD\n0 INDI\n0 @X@ FAM\n0 INDI\n");
    NODE *data = build("0 INDI\n0 FAM\n0 SOUR\n");
    // The hunt looks through the children of the given pattern and returns the first with the data
    // line's tag: the second child for INDI, not the fourth. FAM is found despite its
    // cross-reference.
    EXPECT_EQ(huntForTags(data, g), g->child->sibling);
    EXPECT_EQ(huntForTags(data->sibling, g), g->child->sibling->sibling);
    EXPECT_EQ(huntForTags(data->sibling->sibling, g), nullptr);
    EXPECT_EQ(huntForTags(data, nullptr), nullptr);
    EXPECT_EQ(huntForTags(nullptr, g), nullptr);

    NODE *firstIndi = g->child->sibling;
    // This hunt begins after the line it is given, so the first INDI leads to the second rather
    // than to itself, and the second leads to null.
    EXPECT_EQ(huntForMoreTags(data, firstIndi), firstIndi->sibling->sibling);
    EXPECT_EQ(huntForMoreTags(data, firstIndi->sibling->sibling), nullptr);
    EXPECT_EQ(huntForMoreTags(data, nullptr), nullptr);
}

TEST_F(Engine, GrammarLedWalkReports302ForPatternsWithoutData)
{
    NODE *g = grammar("0 INDI\n"
                      "1 - pre\n"
                      "1 NAME\n"
                      "2 - name_fn\n"
                      "2 + C\n"
                      "2 SURN\n"
                      "3 - A\n"
                      "1 BIRT\n"
                      "2 - B\n"
                      "2 DATE\n"
                      "3 - D\n");
    // Only the second NAME has a SURN, so one walk covers that pattern both with and without data.
    NODE *rec = build("0 INDI\n1 NAME X\n1 NAME Y\n2 SURN S\n");
    // The record counts as already matched, and the walk gets the patterns below INDI. This is why
    // pre is never called, only reported as a pattern line.
    NODE *patterns = g->child->child;

    ged_traverse_grammar(rec, patterns);
    EXPECT_EQ(events, (Events{
                          "error 302(INDI)", // the function line "- pre" itself
                          "name_fn(NAME X | name_fn)",
                          "error 302(NAME X)", // "- name_fn"
                          "error 302(NAME X)", // "+ C"
                          "error 302(NAME X)", // SURN, walked without data:
                          "A(<none> | A)",
                          "C(NAME X | C)",
                          "name_fn(NAME Y | name_fn)", // every matching line
                          "error 302(NAME Y)",
                          "error 302(NAME Y)",
                          "A(SURN S | A)",
                          "error 302(SURN S)",
                          "C(NAME Y | C)",
                          "error 302(INDI)", // BIRT, walked without data
                          "B(<none> | B)",
                          "D(<none> | D)",
                      }));

    events.clear();
    errorResult = 150;
    EXPECT_EQ(ged_traverse_grammar(rec, patterns), 150);
    EXPECT_EQ(events, (Events{"error 302(INDI)"}));

    events.clear();
    errorResult = 1;
    results[kA] = 200;
    // A is first reached under NAME X, in the walk without data for the missing SURN. Its 200
    // comes up through that walk and ends everything, so C does not follow.
    EXPECT_EQ(ged_traverse_grammar(rec, patterns), 200);
    EXPECT_EQ(events.back(), "A(<none> | A)");
}

TEST_F(Engine, SoloWalkRunsEveryPatternWithoutData)
{
    NODE *g = grammar("0 X\n"
                      "1 - A\n"
                      "1 + B\n"
                      "1 Y\n"
                      "2 - C\n"
                      "2 + D\n"
                      "2 Z\n"
                      "1 + unreached\n"
                      "0 W\n"
                      "1 - not_registered\n");
    // W's empty post-processing step comes last: nothing was given there.
    EXPECT_EQ(traverse_solo(g->child), 99);
    // B waits for Y, so it comes after C and D. "+ unreached" stands behind a pattern line and is
    // never looked up; otherwise a second 303 would appear.
    EXPECT_EQ(events, (Events{"A(<none> | A)", "C(<none> | C)", "D(<none> | D)",
                              "B(<none> | B)", "error 303(<none>)"}));

    events.clear();
    results[kC] = 150;
    // C's 150 ends the whole walk: D, B and the top-level pattern W are all left out.
    EXPECT_EQ(traverse_solo(g->child), 150);
    EXPECT_EQ(events, (Events{"A(<none> | A)", "C(<none> | C)"}));
}

TEST_F(Engine, PreOrPostProcessRunsOneKindOfLine)
{
    // There is no grammar root here, so g is the line P itself and g->child its first function
    // line, which is where the function expects to start.
    NODE *g = build("0 P\n1 - A one\n1 + B two\n1 - C\n1 TAG\n1 - D\n");
    NODE *data = build("0 DATA line\n");
    EXPECT_EQ(preOrPostProcess(g->child, data, '-'), kDefaultResult);
    EXPECT_EQ(preOrPostProcess(g->child, data, '+'), kDefaultResult);
    // D is missing because TAG ends the run of function lines. The data line's tag matches nothing
    // in the grammar and need not, as this function compares no tags.
    EXPECT_EQ(events, (Events{"A(DATA line | A one)", "C(DATA line | C)",
                              "B(DATA line | B two)"}));
    // "- A one" has no children, so this passes null just as the next line does; with no line to
    // run, the status is 99.
    EXPECT_EQ(preOrPostProcess(g->child->child, data, '-'), 99);
    EXPECT_EQ(preOrPostProcess(nullptr, data, '-'), 99);
}

class Process : public Engine {
protected:
    // Feeds both texts to ged_process through temporary files, grammar first, and returns its
    // status. The streams are opened and closed here, not by the driver.
    int16_t run(const char *grammarText, const char *dataText)
    {
        FILE *fg = text_file(grammarText);
        FILE *ft = text_file(dataText);
        EXPECT_NE(fg, nullptr);
        EXPECT_NE(ft, nullptr);
        const int16_t status = ged_process(fg, ft);
        fclose(fg);
        fclose(ft);
        return status;
    }
};

// These lines end in "\r\n" while the grammar's end in "\n". The expected events hold "NAME X"
// with nothing after it, so both endings must be stripped.
const char kTwoPeople[] = "0 HEAD\r\n"
                          "0 INDI\r\n1 NAME X\r\n"
                          "0 INDI\r\n1 NAME Y\r\n"
                          "0 TRLR\r\n";

TEST_F(Process, WalksEveryRecordAgainstTheGrammar)
{
    // A low status of the last record is not passed on: TRLR's 301 gave 1, yet the driver returns
    // 3.
    EXPECT_EQ(run(kIndiPattern, kTwoPeople), 3);
    EXPECT_EQ(events, (Events{"error 301(HEAD)", "pre(INDI | pre)",
                              "name_fn(NAME X | name_fn)", "post(INDI | post)",
                              "pre(INDI | pre)", "name_fn(NAME Y | name_fn)",
                              "post(INDI | post)", "error 301(TRLR)"}));
    EXPECT_EQ(ged_get_pool(), nullptr); // both pools are gone
}

TEST_F(Process, StatusOf100StopsTheRecordAnd200TheLoop)
{
    results[kNameFn] = 150;
    // 150 skips post for both persons, but the next record is still walked.
    EXPECT_EQ(run(kIndiPattern, kTwoPeople), 3); // last walk: TRLR's 301
    EXPECT_EQ(events, (Events{"error 301(HEAD)", "pre(INDI | pre)",
                              "name_fn(NAME X | name_fn)", "pre(INDI | pre)",
                              "name_fn(NAME Y | name_fn)", "error 301(TRLR)"}));

    events.clear();
    results[kNameFn] = 200;
    // 200 ends the loop as well, so the second INDI and TRLR never appear in the log, and the
    // status is returned as it is.
    EXPECT_EQ(run(kIndiPattern, kTwoPeople), 200);
    EXPECT_EQ(events, (Events{"error 301(HEAD)", "pre(INDI | pre)",
                              "name_fn(NAME X | name_fn)"}));

    // A stop in the last record is what the driver returns.
    events.clear();
    results[kNameFn] = 150;
    EXPECT_EQ(run(kIndiPattern, "0 INDI\n1 NAME Z\n"), 150);
}

TEST_F(Process, DoesNotRunDefinitionLines)
{
    // A is a registered handler, so a call for the DEFINITION line would show in the log. Only B
    // runs, and its 7 again becomes 3.
    EXPECT_EQ(run("0 DEFINITION\n1 A x\n0 INDI\n1 - B\n", "0 INDI\n"), 3);
    EXPECT_EQ(events, (Events{"B(INDI | B)"}));
}

} // namespace
