// Handler registry, grammar loading, the definition-line dispatcher,
// read_tree and ged_open_pool; and, last, a small program built the way
// both converters are: register handlers, load a definition, run its
// definition lines, walk the data.
//
// The registry lives for the whole test process and cannot be emptied:
// handlers here are registered once, under names no other test file
// uses, and every test that must fill the registry runs in a child
// process (death tests), so the parent's registry keeps its room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::line_of;

// Feeds small definition and data texts through the library and checks the trees, the status
// values and the events that come back. Handlers and the error handler append to one shared list,
// so a test can compare both what ran and in which order. The Grammar fixture clears that list,
// resets the handlers' results and makes a fresh pool current before each test. Handlers must be
// registered before a walk, since call_grammar_functions finds them by the tag of a line. The
// example namespace keeps its own state and runs without the fixture.
FILE *text_file(const std::string &text)
{
    FILE *f = tmpfile();
    if (f != nullptr) {
        fwrite(text.data(), 1, text.size(), f);
        // Needed before the text can be read back: the position is at the end after the write, and
        // C wants a repositioning between writing and reading.
        rewind(f);
    }
    return f;
}

// Every line of a forest as "depth line", in file order.
std::string dump(NODE *tree)
{
    std::string out;
    int16_t level = 0;
    // ged_get_next_level updates level along with the node, so the depth printed is counted from
    // the start of the tree and not taken from the file. A null tree gives an empty string.
    for (NODE *n = tree; n != nullptr; n = ged_get_next_level(n, &level))
        out += std::to_string(level) + " " + line_of(n) + "\n";
    return out;
}

using Events = std::vector<std::string>;
Events events;
// What record_error gives back to the library; SetUp sets it to 1 again.
int16_t errorResult = 1;

int16_t record_error(int16_t errNo, NODE *node)
{
    events.push_back("error " + std::to_string(errNo) + "(" + line_of(node) + ")");
    return errorResult;
}

// These values index kHandlerNames, kHandlers and results alike, so the three arrays must keep
// this order.
enum Handler { kDefineRecord, kDefineField, kDefinition, kDefinitions, kHandlerCount };
// "DEFINITION" and "DEFINITIONS" are registered only to show that the
// dispatcher passes over every tag with that prefix all the same.
const char *const kHandlerNames[kHandlerCount] = {"define_record", "define_field",
                                                  "DEFINITION", "DEFINITIONS"};
const int16_t kDefaultResult = 1;
// What each handler returns. Tests change an entry to steer a walk, and SetUp puts the default
// back.
int16_t results[kHandlerCount];

// A handler receives no context argument, so the template makes a separate function for each N,
// and N selects the name to log and the result to return.
template <int N> int16_t handler(NODE *node, unsigned char *parms)
{
    events.push_back(std::string(kHandlerNames[N]) + "(" + line_of(node) + " | " +
                     (parms ? ged_s(parms) : "<none>") + ")");
    return results[N];
}

const GED_HANDLER kHandlers[kHandlerCount] = {handler<kDefineRecord>,
                                              handler<kDefineField>,
                                              handler<kDefinition>,
                                              handler<kDefinitions>};

void register_once()
{
    // The initializer of a static local runs once per process. Registering again for the next test
    // would succeed and add duplicate entries until the registry was full.
    static const bool registered = [] {
        for (int i = 0; i < kHandlerCount; ++i)
            ged_define_semantic(kHandlerNames[i], kHandlers[i]);
        return true;
    }();
    (void)registered;
}

// For tests that care about registration alone and never run the handler.
int16_t unused_handler(NODE *, unsigned char *) { return 1; }

long count_304()
{
    return std::count(events.begin(), events.end(), "error 304(<none>)");
}

class Grammar : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_once();
        for (int i = 0; i < kHandlerCount; ++i) {
            // get_func gives numFuncsUsed for an unknown name, so the index has to be below it
            // before funcsArray is read. The pointer check then shows that no earlier entry of the
            // same name hides this one.
            const int16_t idx = get_func(ged_u(kHandlerNames[i]));
            ASSERT_LT(idx, numFuncsUsed) << kHandlerNames[i];
            ASSERT_EQ(funcsArray[idx].funcPointer, kHandlers[i]) << kHandlerNames[i];
            results[i] = kDefaultResult;
        }
        events.clear();
        errorResult = 1;
        // Installed before the pool is created, so that a failure there is logged too.
        ged_set_error_handler(record_error);
        pool_ = ged_create_pool(30000, sizeof(NODE));
        ASSERT_NE(pool_, nullptr);
        ged_set_pool(pool_);
    }
    void TearDown() override
    {
        ged_set_error_handler(nullptr);
        // Drops a replaced allocator even when a test ended before it could do so itself.
        ged_set_heap(nullptr, nullptr);
        // A test may leave with no current pool, as the one that reads without a pool does.
        ged_set_pool(pool_);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }
    POOL *pool_ = nullptr;
};

// ---------------------------------------------------------------- registry

TEST_F(Grammar, LookupMatchesTheFirstWordExactly)
{
    const int16_t field = get_func(ged_u("define_field"));
    ASSERT_LT(field, numFuncsUsed);
    EXPECT_STREQ(ged_s(funcsArray[field].name), "define_field");
    struct Case {
        const char *line;
        bool found;
    } cases[] = {
        {"define_field", true},
        {"define_field NAME=1;LEN=20", true},
        {"define_field\tNAME=1", true},
        {"define_field\r\n", true},
        {"define_fields", false},
        {"define_fiel", false},
        {"Define_field", false},
        {" define_field", false}, // the first word is empty
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A miss is expected as numFuncsUsed, one past the last valid index. The word ends at a
        // space, a tab, a line break or the end of the text.
        EXPECT_EQ(get_func(ged_u(c.line)), c.found ? field : numFuncsUsed);
    }
    EXPECT_EQ(get_func(nullptr), numFuncsUsed);
}

TEST_F(Grammar, RefusesNamesOfThirtyCharactersOrMore)
{
    // Compared after the refusals: neither a name that is too long (2) nor a null argument (1) may
    // take up an entry.
    const int16_t before = numFuncsUsed;
    const std::string thirty(30, 'n');
    EXPECT_EQ(ged_define_semantic(thirty.c_str(), unused_handler), 2);
    EXPECT_EQ(ged_define_semantic((thirty + "more").c_str(), unused_handler), 2);
    EXPECT_EQ(ged_define_semantic(nullptr, unused_handler), 1);
    EXPECT_EQ(ged_define_semantic("no_function", nullptr), 1);
    EXPECT_EQ(numFuncsUsed, before);
    EXPECT_EQ(get_func(ged_u(thirty.c_str())), numFuncsUsed);
}

using GrammarDeathTest = Grammar;

// Fills the registry in a child process: the parent keeps its room.
TEST_F(GrammarDeathTest, RegistryHoldsThirtyHandlers)
{
    // Runs in the child process that EXPECT_EXIT starts. The parent sees the exit code and stderr,
    // so failures are printed and end with exit(1) in place of gtest assertions.
    auto fill = [] {
        auto fail = [](const char *what) {
            fprintf(stderr, "FAILED: %s\n", what);
            exit(1);
        };
        // The steps before the filling loop use three entries: dup_name twice and the longest
        // name.
        if (numFuncsUsed + 3 > GED_MAX_FUNCS)
            fail("no room left for the test");
        // The next entry to be filled, so the two dup_name entries get first and first + 1, and
        // the longest name first + 2.
        const int16_t first = numFuncsUsed;

        // A repeated name adds an entry that lookup never finds.
        if (ged_define_semantic("dup_name", handler<kDefineRecord>) != 0 ||
            ged_define_semantic("dup_name", unused_handler) != 0)
            fail("repeated name");
        if (numFuncsUsed != first + 2 || get_func(ged_u("dup_name")) != first ||
            funcsArray[first].funcPointer != handler<kDefineRecord>)
            fail("lookup of a repeated name");

        // 29 characters is the longest name, and it is found whole.
        const std::string longest(GED_FUNC_NAME_MAX, 'x');
        // Checks three things: the name is accepted, it is found when parameters follow it, and
        // the same name one character shorter is a miss. The last would fail if a stored name
        // matched by its beginning.
        if (ged_define_semantic(longest.c_str(), unused_handler) != 0 ||
            get_func(ged_u((longest + " PARM=1").c_str())) != first + 2 ||
            get_func(ged_u(std::string(GED_FUNC_NAME_MAX - 1, 'x').c_str())) !=
                numFuncsUsed)
            fail("29-character name");

        // A new entry always takes the index that was the count before, which gives both the name
        // and the expected lookup result.
        while (numFuncsUsed < GED_MAX_FUNCS) {
            const int16_t before = numFuncsUsed;
            const std::string name = "fill_" + std::to_string(before);
            if (ged_define_semantic(name.c_str(), unused_handler) != 0 ||
                numFuncsUsed != before + 1 || get_func(ged_u(name.c_str())) != before)
                fail("registering up to the limit");
        }
        if (ged_define_semantic("one_too_many", unused_handler) != 3)
            fail("31st handler is not refused with 3");
        // The registry is full here, yet the result is 2 and not 3, so the length is tested first.
        if (ged_define_semantic(std::string(30, 'y').c_str(), unused_handler) != 2)
            fail("a long name is checked before the room");
        // With a full registry the value for a miss equals GED_MAX_FUNCS.
        if (numFuncsUsed != GED_MAX_FUNCS || get_func(ged_u("one_too_many")) != GED_MAX_FUNCS)
            fail("refused handler was stored");
        exit(0);
    };
    EXPECT_EXIT(fill(), ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------ dispatcher

const char kDefinitionTree[] = "0 grammar\n"
                            "1 HEAD\n"
                            "2 define_record IN_HEAD=1\n"
                            "1 DEFINITION\n"
                            "2 define_record TYPE=A;FILE=out.txt\n"
                            "3 define_field NAME=1\n"
                            "2 DEFINITIONS not run\n"
                            "2 DEFINITION_X not run either\n"
                            "2 other_tag ignored\n"
                            "2 define_record\n"
                            "1 INDI\n"
                            "2 - define_record not a definition line\n";

TEST_F(Grammar, DefinitionWalkRunsRegisteredTagsWithTheirValue)
{
    NODE *root = build(kDefinitionTree);
    // DEFINITION is a child of the root, so the first walk covers a part of the tree, and with the
    // forest flag at 0 it does not go on to INDI.
    NODE *def = ged_ask_string(root, ged_u("DEFINITION"), 1);
    ASSERT_NE(def, nullptr);

    // Over the DEFINITION record only.
    EXPECT_EQ(ged_apply_tree(def, 0, 0, call_grammar_functions, nullptr, nullptr),
              nullptr);
    // The nested define_field runs like a line directly below the record. A tag without a value
    // passes an empty text, not null.
    EXPECT_EQ(events,
              (Events{"define_record(define_record TYPE=A;FILE=out.txt | TYPE=A;FILE=out.txt)",
                      "define_field(define_field NAME=1 | NAME=1)",
                      "define_record(define_record | )"}));

    // Over the whole tree: the line in HEAD runs too, function lines do not.
    events.clear();
    EXPECT_EQ(ged_apply_tree(root, 0, 0, call_grammar_functions, nullptr, nullptr),
              nullptr);
    // The three calls from before plus the one in HEAD. The line in INDI has "-" as its tag, so
    // the handler name after it is not looked up.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "define_record(define_record IN_HEAD=1 | IN_HEAD=1)");
}

TEST_F(Grammar, DispatcherResults)
{
    NODE *lines = build("0 define_record X=1\n"
                        "0 DEFINITION\n"
                        "0 DEFINITIONS\n"
                        "0 unknown_tag X\n"
                        "0 @D1@ define_field AFTER_XREF=1\n");
    NODE *defineRecord = lines;
    NODE *definition = lines->sibling;
    NODE *definitions = definition->sibling;
    NODE *unknown = definitions->sibling;
    NODE *withXref = unknown->sibling;

    // An unusual value, to show that the handler's result is passed on unchanged.
    results[kDefineRecord] = 42;
    EXPECT_EQ(call_grammar_functions(0, defineRecord, nullptr, nullptr), 42);
    // 99 is the answer for a line that runs no handler. It is not 0, so a walk goes on past such
    // lines.
    EXPECT_EQ(call_grammar_functions(5, definition, nullptr, nullptr), 99);
    EXPECT_EQ(call_grammar_functions(0, definitions, nullptr, nullptr), 99);
    EXPECT_EQ(call_grammar_functions(0, unknown, nullptr, nullptr), 99);
    // The tag is the word after the cross-reference, so @D1@ does not hide define_field.
    EXPECT_EQ(call_grammar_functions(0, withXref, nullptr, nullptr), kDefaultResult);
    EXPECT_EQ(call_grammar_functions(0, nullptr, nullptr, nullptr), 99);
    EXPECT_EQ(events, (Events{"define_record(define_record X=1 | X=1)",
                              "define_field(@D1@ define_field AFTER_XREF=1 | AFTER_XREF=1)"}));
}

TEST_F(Grammar, DefinitionHandlerReturningZeroEndsTheDefinitionWalk)
{
    NODE *root = build(kDefinitionTree);
    NODE *def = ged_ask_string(root, ged_u("DEFINITION"), 1);
    results[kDefineRecord] = 0;
    // The first define_record returns 0, so the walk gives back that node and never reaches the
    // define_field below it, which leaves a single event.
    EXPECT_EQ(ged_apply_tree(def, 0, 0, call_grammar_functions, nullptr, nullptr),
              def->child);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(GrammarDeathTest, DefinitionHandlerReturningMinusOneEndsTheProgram)
{
    NODE *root = build(kDefinitionTree);
    NODE *def = ged_ask_string(root, ged_u("DEFINITION"), 1);
    // The block runs in a child process, so the change to results does not reach the parent.
    // define_record still returns 1 and lets the walk come to define_field, whose -1 must end the
    // process; exit status keeps the low eight bits, hence 255. The exit(0) is reached just when
    // the walk returns, and then the test fails.
    EXPECT_EXIT(
        {
            results[kDefineField] = -1;
            ged_apply_tree(def, 0, 0, call_grammar_functions, nullptr, nullptr);
            exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

// ------------------------------------------------------- pools, reading

TEST_F(Grammar, OpenPoolDoesNotMakeThePoolCurrent)
{
    POOL *p = ged_open_pool(999, 17);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ged_get_pool(), pool_);
    // Odd sizes are rounded up to even ones: 999 becomes 1000 and 17 becomes 18.
    EXPECT_EQ(p->size, 1000);
    EXPECT_EQ(p->nodeSize, 18);
    // Made current for the sole purpose of destroying it; the fixture's pool is put back right
    // after.
    ged_set_pool(p);
    ged_destroy_pool();
    ged_set_pool(pool_);
    EXPECT_TRUE(events.empty());
}

TEST_F(Grammar, OpenPoolReportsAFailedCreationOnceMore)
{
    // Replaces the allocator with one that fails on every request. Lambdas without captures
    // convert to the plain function pointers wanted here.
    ged_set_heap([](size_t) -> void * { return nullptr; }, [](void *) {});
    EXPECT_EQ(ged_open_pool(5000, sizeof(NODE)), nullptr);
    ged_set_heap(nullptr, nullptr);
    // The same error twice for one failed call: ged_open_pool reports again what the creation has
    // already reported.
    EXPECT_EQ(events, (Events{"error 2(<none>)", "error 2(<none>)"}));
}

TEST_F(Grammar, ReadTreeReadsOneRecordPerCall)
{
    FILE *f = text_file("0 HEAD\r\n1 SOUR X\r\n0 @I1@ INDI\r\n1 NAME A\r\n2 GIVN A\r\n");
    // A value the reader is not expected to give, so a call that left status untouched would show.
    int16_t status = -5;
    NODE *head = read_tree(f, &status, GED_RECORD_LIMIT, 0, nullptr, 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(dump(head), "0 HEAD\n1 SOUR X\n");
    NODE *indi = read_tree(f, &status, GED_RECORD_LIMIT, 0, nullptr, 0);
    // 3 arrives together with the last record, not on a further call after it. A loop that stopped
    // before using this record would lose it.
    EXPECT_EQ(status, 3);
    EXPECT_EQ(dump(indi), "0 @I1@ INDI\n1 NAME A\n2 GIVN A\n");
    EXPECT_EQ(dump(head), "0 HEAD\n1 SOUR X\n"); // both live in the pool
    fclose(f);
    EXPECT_TRUE(events.empty());
}

TEST_F(Grammar, ReadTreeInPartialModeCutsAtTheEndLine)
{
    FILE *f = text_file("0 X\n1 A\n2 UDER 1\n3 B\n0 Y\n");
    int16_t status = 0;
    std::string pieces;
    // The cut comes before the line with this tag at level 2. That line then opens the next piece
    // at level 0, and "3 B" becomes its child at level 1.
    const unsigned char endTag[] = "UDER";
    // Three calls are enough for this text; the bound of 5 keeps the test from running on if
    // status never became 3.
    for (int i = 0; i < 5 && status != 3; ++i)
        pieces += dump(read_tree(f, &status, GED_RECORD_LIMIT, 2, endTag, 1)) + "--\n";
    EXPECT_EQ(pieces, "0 X\n1 A\n--\n0 UDER 1\n1 B\n--\n0 Y\n--\n");
    fclose(f);
}

TEST_F(Grammar, ReadTreeReports304ForARecordThatDoesNotFit)
{
    std::string big = "0 NOTE\n";
    // A single record grows past the limit, at 68 bytes for each CONT line, so it cannot be read
    // whole.
    while (big.size() < GED_RECORD_LIMIT + 100)
        big += "1 CONT " + std::string(60, 'x') + "\n";
    big += "0 TRLR\n";
    FILE *f = text_file(big);
    int16_t status = 0;
    EXPECT_EQ(read_tree(f, &status, GED_RECORD_LIMIT, 0, nullptr, 0), nullptr);
    // 1 goes with a null result: the record was refused, which is different from the end of the
    // file.
    EXPECT_EQ(status, 1);
    // The reader's own reports about the cut line come first.
    EXPECT_EQ(count_304(), 1);
    EXPECT_EQ(events.back(), "error 304(<none>)");
    fclose(f);
}

TEST_F(Grammar, ReadTreeWithoutACurrentPoolReports304)
{
    FILE *f = text_file("0 HEAD\n");
    // The fixture had made a pool current, so it is taken away here; TearDown works from pool_ and
    // still destroys it.
    ged_set_pool(nullptr);
    int16_t status = 2;
    EXPECT_EQ(read_tree(f, &status, GED_RECORD_LIMIT, 0, nullptr, 0), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(events, (Events{"error 304(<none>)"}));
    fclose(f);
}

TEST_F(Grammar, LoadGrammarHangsEveryRecordUnderOneRoot)
{
    FILE *f = text_file("0 DEFINITION\r\n1 define_record TYPE=A\r\n"
                        "0 INDI\r\n1 - init_record\r\n1 NAME\r\n2 - put_field\r\n"
                        "0 TRLR\r\n");
    NODE *root = ged_load_grammar(f);
    // Closed before the tree is looked at, so the checks below also show that the tree does not
    // need the file.
    fclose(f);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->sibling, nullptr);
    // The root line "grammar" is not in the file; the loader adds it, and so the lines of the file
    // sit one level deeper than they are written.
    EXPECT_EQ(dump(root), "0 grammar\n"
                          "1 DEFINITION\n2 define_record TYPE=A\n"
                          "1 INDI\n2 - init_record\n2 NAME\n3 - put_field\n"
                          "1 TRLR\n");
    // The parent links matter as much as the child links, since a walk climbs back through them.
    for (NODE *rec = root->child; rec != nullptr; rec = rec->sibling)
        EXPECT_EQ(rec->parent, root);
    EXPECT_TRUE(events.empty());
}

TEST_F(Grammar, LoadGrammarOfAnEmptyFileGivesABareRoot)
{
    // Nothing at all, and nothing but blank lines: both must count as empty.
    for (const char *text : {"", "\r\n\n  \n"}) {
        SCOPED_TRACE(testing::PrintToString(text));
        FILE *f = text_file(text);
        NODE *root = ged_load_grammar(f);
        fclose(f);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(line_of(root), "grammar");
        EXPECT_EQ(root->child, nullptr);
        EXPECT_TRUE(events.empty()); // an empty definition is no error
    }
}

TEST_F(Grammar, LoadGrammarStopsAtARecordThatDoesNotFit)
{
    // HEAD fits and NOTE does not. The result keeps what was read before the failure, and TRLR
    // behind it is not reached.
    std::string text = "0 HEAD\n0 NOTE\n";
    while (text.size() < GED_RECORD_LIMIT + 100)
        text += "1 CONT " + std::string(60, 'x') + "\n";
    text += "0 TRLR\n";
    FILE *f = text_file(text);
    NODE *root = ged_load_grammar(f);
    fclose(f);
    EXPECT_EQ(dump(root), "0 grammar\n1 HEAD\n");
    EXPECT_EQ(count_304(), 1);
    EXPECT_EQ(events.back(), "error 304(<none>)");
}

// -------------------------------------------------- a program, in small

// A converter in the shape of both programs: the definition file names
// the fields (DEFINITION record) and says which lines of an INDI record
// fill them (pattern records with "-" and "+" function lines).  Each INDI
// record becomes one text line "xref|field|field...".
namespace example {

// A name's position is the number that put_field lines use, so the order of the add_field lines
// matters: NAME is 0 and SEX is 1.
std::vector<std::string> fieldNames; // filled by add_field
std::vector<std::string> values;     // one record's field values
std::string xref;
std::string output;

int16_t add_field(NODE *, unsigned char *parms)
{
    // Run through the definition walk, where the parameters are the value of the line without the
    // handler's name.
    fieldNames.emplace_back(ged_s(parms));
    return 1;
}

int16_t init_record(NODE *record, unsigned char *)
{
    // Empties all fields, one per defined name. Without this the second person, who has no SEX
    // line, would keep the M of the first.
    values.assign(fieldNames.size(), "");
    const unsigned char *x = ged_get_xref(record);
    // Cut at the first space, so "@I1@ INDI" leaves "@I1@". A record without a cross-reference
    // gives an empty text.
    xref = x ? std::string(ged_s(x), strcspn(ged_s(x), " ")) : "";
    return 1;
}

// Parameter text "put_field N": the handler's own name comes first.
int16_t put_field(NODE *line, unsigned char *parms)
{
    const unsigned char *number = ged_skip_word(parms);
    // With no number after the name the field is 0.
    const size_t field = number ? strtoul(ged_s(number), nullptr, 10) : 0;
    // A number past the defined fields is ignored; with two names, 2 and above write nothing.
    if (field < values.size())
        values[field] = ged_s(ged_get_value(line));
    return 1;
}

int16_t put_record(NODE *, unsigned char *)
{
    output += xref;
    // A separator precedes each field, empty or not, so the columns keep their places: Mary
    // without SEX gives "@I2@|Mary|".
    for (const std::string &v : values)
        output += "|" + v;
    output += "\n";
    return 1;
}

// Programs pass over "no pattern for this line" (301, 302) and end with
// a message on everything else; here the rest is only collected.
std::vector<int> otherErrors;
int16_t program_error(int16_t errNo, NODE *)
{
    if (errNo != 301 && errNo != 302)
        otherErrors.push_back(errNo);
    return 1;
}

void setupFunc()
{
    static const struct {
        const char *name;
        GED_HANDLER fn;
    } table[] = {{"add_field", add_field},
                 {"init_record", init_record},
                 {"put_field", put_field},
                 {"put_record", put_record}};
    // The registry cannot be emptied, so a second call must not register the same names again.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const auto &entry : table)
        ged_define_semantic(entry.name, entry.fn);
}

void process(FILE *fg, FILE *ft)
{
    // Two pools, because the grammar has to last for the whole run while the data pool is emptied
    // after each record.
    POOL *grammarPool = ged_open_pool(GED_RECORD_LIMIT, sizeof(NODE));
    ged_set_pool(grammarPool);
    NODE *grammar = ged_load_grammar(fg);
    // The definition lines run before any data is read, since init_record sizes its values by the
    // names they collect. Without a DEFINITION record there are no fields.
    NODE *def = ged_ask_string(grammar, ged_u("DEFINITION"), 1);
    if (def != nullptr)
        ged_apply_tree(def, 0, 0, call_grammar_functions, nullptr, nullptr);

    POOL *dataPool = ged_open_pool(20000, sizeof(NODE));
    // read_tree and ged_reset_pool work on the current pool, so the data pool must be current
    // throughout the loop.
    ged_set_pool(dataPool);
    int16_t status = 2;
    // Status 3 comes with the last record, which still passes through the body before the loop
    // ends.
    while (status != 3) {
        NODE *record = read_tree(ft, &status, GED_RECORD_LIMIT, 0, nullptr, 0);
        if (record == nullptr || status == 0)
            break;
        // A result of 200 or more ends the run; the pools are still released below.
        if (ged_traverse(record, grammar) >= 200)
            break;
        // Record is invalid from here on. What the output needs has been copied into strings by
        // the handlers.
        ged_reset_pool(); // releases the record
    }
    // The data pool is still current and goes first; the grammar pool must be made current before
    // it can be destroyed.
    ged_destroy_pool();
    ged_set_pool(grammarPool);
    ged_destroy_pool();
    ged_set_pool(nullptr);
}

} // namespace example

TEST(ProgramExample, RegisterLoadDefineAndWalk)
{
    example::setupFunc();
    // The example keeps its state in globals, so it is cleared for the case that the test runs
    // more than once in a process. setupFunc guards itself.
    example::fieldNames.clear();
    example::output.clear();
    example::otherErrors.clear();
    ged_set_error_handler(example::program_error);

    // The "-" line of INDI runs before the lines below the record and the "+" line after them, so
    // put_record finds the fields already filled.
    FILE *fg = text_file("0 DEFINITION\n"
                         "1 add_field NAME\n"
                         "1 add_field SEX\n"
                         "0 INDI\n"
                         "1 - init_record\n"
                         "1 + put_record\n"
                         "1 NAME\n"
                         "2 - put_field 0\n"
                         "1 SEX\n"
                         "2 - put_field 1\n");
    // HEAD, BIRT and TRLR have no pattern in the definition. They must leave no trace in the
    // output and no error other than the two that are passed over.
    FILE *ft = text_file("0 HEAD\n1 SOUR X\n"
                         "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1900\n"
                         "0 @I2@ INDI\n1 NAME Mary\n"
                         "0 TRLR\n");
    example::process(fg, ft);
    fclose(fg);
    fclose(ft);
    ged_set_error_handler(nullptr);

    EXPECT_TRUE(example::otherErrors.empty());
    EXPECT_EQ(example::fieldNames, (std::vector<std::string>{"NAME", "SEX"}));
    EXPECT_EQ(example::output, "@I1@|John /Smith/|M\n"
                               "@I2@|Mary|\n");
}

} // namespace
