// Handler lookup across changes of the registry: refills that end with as
// many entries as before, a count lowered and raised again directly, a
// handler registered in the middle of a walk, names of every length
// that share their first characters, and walks in two threads at once
// after registration (which only read the registry: under
// ThreadSanitizer a write there is a reported race).
//
// The registry is process-wide and other test files keep their handlers
// in it, so every case runs in a child process that empties the registry
// first and exits with the number of failures it saw.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::check;
using test_support::in_registry_child;

int16_t nop_handler(NODE *, unsigned char *) { return 1; }

void define_all(const std::vector<std::string> &names)
{
    for (const std::string &n : names)
        check(ged_define_semantic(n.c_str(), nop_handler) == 0, "define " + n);
}

struct Lookup {
    const char *line;
    int16_t found; // -1: not found, i.e. numFuncsUsed
};

void expect_lookups(const std::vector<Lookup> &cases, const std::string &when)
{
    for (const Lookup &c : cases) {
        const int16_t want = c.found < 0 ? numFuncsUsed : c.found;
        check(get_func(ged_u(c.line)) == want,
              when + ": lookup of \"" + c.line + "\"");
    }
}

using RegistryDeathTest = ::testing::Test;

TEST_F(RegistryDeathTest, RefillWithAsManyEntriesFindsTheNewNames)
{
    in_registry_child([] {
        define_all({"alpha", "put_a", "put_b"});
        expect_lookups({{"alpha", 0}, {"put_a", 1}, {"put_b x", 2}, {"gamma", -1}},
                       "first fill");
        numFuncsUsed = 0;
        define_all({"put_b", "gamma", "put_a"});
        expect_lookups({{"alpha", -1}, {"put_a", 2}, {"put_b x", 0}, {"gamma", 1}},
                       "refill of the same size");
    });
}

TEST_F(RegistryDeathTest, CountSetDirectlyBoundsTheLookup)
{
    in_registry_child([] {
        define_all({"a", "b", "c", "d"});
        expect_lookups({{"c", 2}, {"d", 3}}, "four entries");
        numFuncsUsed = 2;
        expect_lookups({{"b", 1}, {"c", -1}, {"d", -1}}, "count lowered to two");
        numFuncsUsed = 4;
        expect_lookups({{"c", 2}, {"d", 3}}, "count raised to four again");
        numFuncsUsed = 0;
        expect_lookups({{"a", -1}, {"", -1}}, "count zero");
    });
}

TEST_F(RegistryDeathTest, NamesOfEveryLengthWithOneSharedPrefix)
{
    in_registry_child([] {
        // "q", "qq", ... up to the longest name, each a prefix of the next,
        // registered longest first so that no entry is first by accident.
        std::vector<std::string> names;
        for (int len = GED_FUNC_NAME_MAX; len >= 1; --len)
            names.push_back(std::string(static_cast<size_t>(len), 'q'));
        define_all(names);
        for (int len = 1; len <= GED_FUNC_NAME_MAX + 1; ++len) {
            const std::string word(static_cast<size_t>(len), 'q');
            const int16_t want = len <= GED_FUNC_NAME_MAX
                ? static_cast<int16_t>(GED_FUNC_NAME_MAX - len)
                : numFuncsUsed;
            check(get_func(ged_u(word.c_str())) == want, "word of " + word);
            check(get_func(ged_u((word + " TYPE=A").c_str())) == want,
                  "line of " + word);
            // One character off at the end, and at the start.
            const std::string lastOff = word.substr(0, word.size() - 1) + "r";
            check(get_func(ged_u(lastOff.c_str())) == numFuncsUsed,
                  "near miss " + lastOff);
            const std::string firstOff = "r" + word.substr(1);
            check(get_func(ged_u(firstOff.c_str())) == numFuncsUsed,
                  "near miss " + firstOff);
        }
    });
}

TEST_F(RegistryDeathTest, NameLongerThanTheLimitWrittenDirectlyIsStillLookedUp)
{
    in_registry_child([] {
        define_all({"alpha", "beta"});
        // A first word of GED_FUNC_NAME_SIZE - 1 characters, which
        // ged_define_semantic refuses, written straight into the array; the
        // registration after it makes the lookup look at the registry anew.
        std::string longName(GED_FUNC_NAME_SIZE - 1, 'w');
        memcpy(funcsArray[0].name, longName.c_str(), longName.size() + 1);
        define_all({"gamma"});
        expect_lookups({{longName.c_str(), 0},
                        {(longName + " x").c_str(), 0},
                        {"alpha", -1},
                        {"beta", 1},
                        {"gamma", 2}},
                       "after the direct write");
    });
}

std::vector<std::string> calls;

int16_t late_handler(NODE *, unsigned char *parms)
{
    calls.push_back(std::string("late:") + ged_s(parms));
    return 1;
}

// Registers "late" on its first call.
int16_t registering_handler(NODE *, unsigned char *)
{
    calls.push_back("reg");
    if (get_func(ged_u("late")) == numFuncsUsed)
        ged_define_semantic("late", late_handler);
    return 1;
}

int16_t count_unknown(int16_t errNo, NODE *)
{
    calls.push_back("error " + std::to_string(errNo));
    return 1;
}

TEST_F(RegistryDeathTest, HandlerRegisteredDuringAWalkIsFoundByTheNextLine)
{
    in_registry_child([] {
        ged_set_error_handler(count_unknown);
        ged_define_semantic("reg", registering_handler);
        POOL *pool = ged_create_pool(20000, sizeof(NODE));
        ged_set_pool(pool);
        unsigned char rootLine[] = "grammar";
        NODE *grammar = ged_copy_node(rootLine, nullptr, nullptr);
        ged_connect_child(grammar,
                          build("0 INDI\n1 - late 1\n1 - reg\n1 - late 2\n"
                                "1 + late 3\n1 NAME\n"),
                          -1);
        NODE *data = build("0 INDI\n1 NAME x\n");
        ged_traverse(data, grammar);
        std::string seen;
        for (const std::string &c : calls)
            seen += c + ";";
        check(seen == "error 303;reg;late:late 2;late:late 3;", "calls " + seen);
        ged_set_error_handler(nullptr);
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    });
}

std::atomic<int32_t> beforeCalls{0};
std::atomic<int32_t> afterCalls{0};

int16_t count_before(NODE *, unsigned char *)
{
    beforeCalls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int16_t count_after(NODE *, unsigned char *)
{
    afterCalls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// Walks of its own data, in a pool of its own, against the shared grammar;
// the number of walks that gave the status the handlers return.
void walk_in_thread(NODE *grammar, int32_t walks, int32_t *good)
{
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    ged_set_pool(pool);
    NODE *data = build("0 INDI\n1 NAME x\n1 NAME y\n");
    for (int32_t i = 0; i < walks; ++i)
        if (data != nullptr && ged_traverse(data, grammar) == 1)
            ++*good;
    ged_set_pool(pool);
    ged_destroy_pool();
    ged_set_pool(nullptr);
}

TEST_F(RegistryDeathTest, ThreadsWalkingAfterRegistrationOnlyReadTheRegistry)
{
    in_registry_child([] {
        // Nothing looks a name up between the registrations and the
        // threads' walks, so that their first lookups meet at once.
        define_all({"alpha", "beta"});
        ged_define_semantic("count_before", count_before);
        ged_define_semantic("count_after", count_after);
        POOL *pool = ged_create_pool(20000, sizeof(NODE));
        ged_set_pool(pool);
        unsigned char rootLine[] = "grammar";
        NODE *grammar = ged_copy_node(rootLine, nullptr, nullptr);
        ged_connect_child(grammar,
                          build("0 INDI\n1 - count_before a\n1 + count_after b\n"
                                "1 NAME\n2 - count_before c\n"),
                          -1);
        const int32_t walks = 200;
        int32_t good[2] = {0, 0};
        std::thread one(walk_in_thread, grammar, walks, &good[0]);
        std::thread two(walk_in_thread, grammar, walks, &good[1]);
        one.join();
        two.join();
        check(good[0] == walks && good[1] == walks, "every walk ends with status 1");
        // Per walk: the record's "-" line and one for each NAME line, then
        // its "+" line.
        check(beforeCalls.load() == 2 * walks * 3, "before calls " + std::to_string(beforeCalls.load()));
        check(afterCalls.load() == 2 * walks, "after calls " + std::to_string(afterCalls.load()));
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    });
}

} // namespace
