// ged_traverse over a frozen grammar (ged_freeze_grammar) must make the
// same handler calls, with the same data lines and parameter texts, the
// same reports and return the same status as the walk that reads the
// grammar tree itself, whatever the grammar and the data look like.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::line_of;

std::string events;
int16_t stopAt = -1;   // a call number whose handler returns stopStatus
int16_t stopStatus = 0;
int calls = 0;

int16_t result_of_call()
{
    return ++calls == stopAt ? stopStatus : 7;
}

template <char N> int16_t frozen_handler(NODE *node, unsigned char *parms)
{
    events += std::string(1, N) + "(" + line_of(node) + "|" + (parms ? ged_s(parms) : "-") + ") ";
    return result_of_call();
}

// Removes the data line's next sibling: the walk must follow the links as
// they are after the handler ran.
int16_t cutting_handler(NODE *node, unsigned char *)
{
    events += "cut(" + line_of(node) + ") ";
    if (node != nullptr && node->sibling != nullptr)
        node->sibling = node->sibling->sibling;
    return result_of_call();
}

int16_t record_error(int16_t errNo, NODE *node)
{
    events += "error" + std::to_string(errNo) + "(" + line_of(node) + ") ";
    return 1;
}

void register_once()
{
    static const bool registered = [] {
        ged_define_semantic("frz_a", frozen_handler<'a'>);
        ged_define_semantic("frz_b", frozen_handler<'b'>);
        ged_define_semantic("frz_ab", frozen_handler<'c'>);
        ged_define_semantic("frz_cut", cutting_handler);
        return true;
    }();
    (void)registered;
}

NODE *grammar_of(const char *records)
{
    unsigned char rootLine[] = "grammar";
    NODE *root = ged_copy_node(rootLine, nullptr, nullptr);
    ged_connect_child(root, build(records), -1);
    return root;
}

struct FrozenCase {
    const char *name;
    const char *grammar;
    const char *data;
    int16_t stopAt;
    int16_t stopStatus;
};

// The walk's transcript: calls, reports and the final status.
std::string walk(const FrozenCase &c, bool frozen)
{
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(pool);
    NODE *g = grammar_of(c.grammar);
    NODE *data = build(c.data);
    events.clear();
    calls = 0;
    stopAt = c.stopAt;
    stopStatus = c.stopStatus;
    if (frozen) {
        EXPECT_TRUE(ged_freeze_grammar(g));
    }
    const int16_t status = ged_traverse(data, g);
    ged_thaw_grammar();
    ged_destroy_pool();
    ged_set_pool(nullptr);
    return events + "=> " + std::to_string(status);
}

class FrozenWalk : public ::testing::TestWithParam<FrozenCase> {
protected:
    void SetUp() override
    {
        register_once();
        ged_set_error_handler(record_error);
    }
    void TearDown() override { ged_set_error_handler(nullptr); }
};

TEST_P(FrozenWalk, MakesTheSameCallsAsTheTreeWalk)
{
    const std::string plain = walk(GetParam(), false);
    EXPECT_EQ(walk(GetParam(), true), plain);
    EXPECT_NE(plain.find('('), std::string::npos) << "the case should call something";
}

const char kPersons[] = "0 INDI\n"
                        "1 - frz_a TYPE=A\n"
                        "1 + frz_b TYPE=A\n"
                        "1 NAME\n"
                        "2 - frz_a FIELD=2\n"
                        "2 GIVN\n"
                        "3 - frz_ab FIELD=3\n"
                        "1 BIRT\n"
                        "2 DATE\n"
                        "3 - frz_a FIELD=4\n"
                        "3 + frz_b FIELD=4\n"
                        "3 - frz_ab FIELD=5\n"
                        "1 NAMES\n"
                        "2 - frz_b long tag\n"
                        "0 FAM\n"
                        "1 - frz_cut\n"
                        "1 HUSB\n"
                        "2 - frz_a HUSB\n";

const char kPersonData[] = "0 @I1@ INDI\n"
                           "1 NAME Ann /Smith/\n"
                           "2 GIVN Ann\n"
                           "1 BIRT\n"
                           "2 DATE 1 JAN 1900\n"
                           "1 NAMES x\n"
                           "1 NAM short\n"
                           "1 UNKNOWN line\n"
                           "2 NAME below an unknown line\n"
                           "0 @F1@ FAM\n"
                           "1 HUSB @I1@\n"
                           "0 @I2@ INDI\n"
                           "1 BIRT\n";

std::vector<FrozenCase> frozen_cases()
{
    return {
        {"Persons", kPersons, kPersonData, -1, 0},
        {"StatusStopsTheWalk", kPersons, kPersonData, 3, 150},
        {"StatusEndsTheLoop", kPersons, kPersonData, 5, 250},
        {"LowStatusGoesOn", kPersons, kPersonData, 2, 42},
        {"UnregisteredHandler", "0 INDI\n1 - frz_none x\n1 - frz_a y\n1 NAME\n",
         "0 INDI\n1 NAME x\n", -1, 0},
        {"FunctionLinesAfterAPatternLineDoNotRun",
         "0 INDI\n1 - frz_a first\n1 NAME\n2 - frz_b n\n1 - frz_a late\n",
         "0 INDI\n1 NAME x\n", -1, 0},
        {"FirstOfTwoPatternsWithOneTag",
         "0 INDI\n1 NAME\n2 - frz_a one\n1 NAME\n2 - frz_b two\n", "0 INDI\n1 NAME x\n1 NAME y\n",
         -1, 0},
        {"DataTagLikeAFunctionLine", "0 INDI\n1 - frz_a x\n2 - frz_b below\n",
         "0 INDI\n1 - data\n", -1, 0},
        {"CrossReferencesAndBlanks", "0 @P@ INDI\n1 - frz_a xref pattern\n0 NOTE\n1 - frz_b n\n",
         "0 @I1@ INDI\n0 @N1@ NOTE text\n0 NOTE\n", -1, 0},
        {"HandlerCutsTheNextLine", kPersons, "0 @F1@ FAM\n1 HUSB @I1@\n0 @F2@ FAM\n0 @I9@ INDI\n",
         -1, 0},
        {"PrefixNames", "0 INDI\n1 - frz_ab x\n1 - frz_a y\n1 - frz_abc z\n",
         "0 INDI\n", -1, 0},
        // A data line whose pattern has one "-" call and nothing else
        // ends the walk: the status is the empty "+" pass's, not the
        // call's.
        {"LastLineMatchesAPatternOfOneCall", "0 NOTE\n1 - frz_a n\n0 INDI\n1 NAME\n2 - frz_b x\n",
         "0 INDI\n1 NAME y\n0 NOTE a\n", -1, 0},
        {"OneCallPatternWithLinesBelowTheData", "0 INDI\n1 - frz_a i\n1 NAME\n2 - frz_b n\n",
         "0 INDI\n1 NAME x\n2 NAME below\n", -1, 0},
        // Tags that share their first character or first four bytes, of
        // one to seven characters, met by data tags that are shorter,
        // longer or the same, on lines shorter and longer than four.
        {"TagsSharingTheirFirstBytes",
         "0 INDI\n1 A\n2 - frz_a 1\n1 AB\n2 - frz_a 2\n1 ABCD\n2 - frz_a 4\n"
         "1 ABCDE\n2 - frz_a 5\n1 ABCDX\n2 - frz_a 5x\n1 ABCDEF\n2 - frz_a 6\n"
         "1 _CUSTOM\n2 - frz_b c\n1 B\n2 - frz_b b\n",
         "0 INDI\n1 A\n1 AB\n1 ABC\n1 AB x\n1 ABCD\n1 ABCD v\n1 ABCDE\n1 ABCDEF\n"
         "1 ABCDEFG z\n1 ABCDX y\n1 ABCDY\n1 _CUSTOM v\n1 _CUSTOMS w\n1 B\n1 BA\n1 C\n",
         -1, 0},
    };
}

std::string frozen_case_name(const ::testing::TestParamInfo<FrozenCase> &c)
{
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrozenWalk, ::testing::ValuesIn(frozen_cases()),
                         frozen_case_name);

TEST(FrozenGrammar, OtherGrammarsAreWalkedAsAlways)
{
    register_once();
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(pool);
    NODE *frozen = grammar_of("0 INDI\n1 - frz_a frozen\n");
    NODE *other = grammar_of("0 INDI\n1 - frz_b other\n");
    NODE *data = build("0 INDI\n");
    ASSERT_TRUE(ged_freeze_grammar(frozen));
    events.clear();
    ged_traverse(data, other);
    ged_traverse(data, frozen);
    EXPECT_EQ(events, "b(INDI|frz_b other) a(INDI|frz_a frozen) ");
    ged_thaw_grammar();
    ged_destroy_pool();
    ged_set_pool(nullptr);
    EXPECT_FALSE(ged_freeze_grammar(nullptr));
}

} // namespace

namespace {

std::string listed;

void list_call(void *context, const GedFrozenCall *call)
{
    (void)context;
    listed += std::to_string(call->pattern) + "/" + std::to_string(call->depth) +
              (call->before ? "-" : "+") +
              (call->handler == frozen_handler<'a'> ? "a"
               : call->handler == frozen_handler<'b'> ? "b"
               : call->handler == nullptr           ? "none"
                                                    : "other") +
              "[" + (call->parms ? ged_s(call->parms) : "") + "] ";
}

} // namespace

// The calls listed are those the walk makes, with the handler it calls:
// per top-level pattern, the "-" lines in order, the "+" lines, then the
// patterns below (function lines after the leading run are patterns).
TEST(FrozenCalls, ListsEveryFunctionLineAsTheWalkCallsIt)
{
    register_once();
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(pool);
    EXPECT_EQ(ged_frozen_calls(nullptr, nullptr), 0);
    NODE *g = grammar_of("0 INDI\n"
                         "1 + frz_b TYPE=A\n"
                         "1 - frz_a TYPE=A\n"
                         "1 NAME\n"
                         "2 - no_such_handler X\n"
                         "0 FAM\n"
                         "1 HUSB\n"
                         "2 + frz_a H\n");
    ASSERT_TRUE(ged_freeze_grammar(g));
    listed.clear();
    EXPECT_EQ(ged_frozen_calls(list_call, nullptr), 4);
    EXPECT_EQ(listed, "0/1-a[frz_a TYPE=A] 0/1+b[frz_b TYPE=A] 0/2-none[no_such_handler X] "
                      "1/2+a[frz_a H] ");
    EXPECT_EQ(ged_frozen_calls(nullptr, nullptr), 4);
    ged_thaw_grammar();
    EXPECT_EQ(ged_frozen_calls(list_call, nullptr), 0);
    ged_destroy_pool();
    ged_set_pool(nullptr);
}

namespace {

std::string seen;

// Logs the note the handler is handed against its own text: "own" when
// the note is the one made for its line.
int16_t note_handler(NODE *, unsigned char *parms)
{
    const char *note = static_cast<const char *>(ged_frozen_note);
    seen += std::string(note == nullptr ? "none" : note == ged_s(parms) ? "own" : note) + " ";
    return 1;
}

// The note of a line is its own text, but none for "frz_note plain".
const void *note_of(void *context, const GedFrozenCall *call)
{
    ++*static_cast<int *>(context);
    return std::string(ged_s(call->parms)) == "frz_note plain" ? nullptr : call->parms;
}

} // namespace

// Every handler the frozen walk calls gets the note of its own line: in
// a pattern of one "-" call, in the "-" and "+" passes, and none for a
// line that was given none; a walk against another grammar leaves the
// last note as it was, and the thaw clears it.
TEST(FrozenCalls, HandlersGetTheNoteOfTheirLine)
{
    static const bool registered = [] {
        ged_define_semantic("frz_note", note_handler);
        return true;
    }();
    (void)registered;
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(pool);
    NODE *g = grammar_of("0 INDI\n"
                         "1 - frz_note before\n"
                         "1 + frz_note after\n"
                         "1 NAME\n"
                         "2 - frz_note only\n"
                         "1 SEX\n"
                         "2 - frz_note plain\n");
    NODE *other = grammar_of("0 INDI\n1 - frz_note other grammar\n");
    NODE *data = build("0 INDI\n1 NAME x\n1 NAME y\n");
    ASSERT_TRUE(ged_freeze_grammar(g));
    int noted = 0;
    ged_note_frozen_calls(note_of, &noted);
    EXPECT_EQ(noted, 4);
    seen.clear();
    ged_traverse(data, g);
    EXPECT_EQ(seen, "own own own own ");
    seen.clear();
    ged_traverse(build("0 INDI\n1 SEX M\n"), g);
    ged_traverse(build("0 INDI\n"), other);
    EXPECT_EQ(seen, "own none own frz_note after ");
    ged_thaw_grammar();
    EXPECT_EQ(ged_frozen_note, nullptr);
    seen.clear();
    ged_traverse(data, g);
    EXPECT_EQ(seen, "none none none none ");
    EXPECT_EQ(ged_frozen_calls(nullptr, nullptr), 0);
    ged_destroy_pool();
    ged_set_pool(nullptr);
}
