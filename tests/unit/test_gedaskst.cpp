// Queries by a path given as text of tag words: ged_ask_string,
// ged_ask_partial_string, ged_hunt_tags_string.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "gedcom.h"
#include "test_support.h"

namespace {

using test_support::build;
using test_support::line_of;

struct Query {
    const char *path;
    int16_t nth;
    const char *found;
};

class AskString : public test_support::PoolTest {};

// The second NAME alone has a GIVN and the DATE lies below BIRT, so a search must pass over a NAME
// without the wanted child.
const char kIndi[] = "0 INDI\n"
                     "1 NAME A\n"
                     "1 BIRT\n"
                     "2 DATE 1900\n"
                     "1 NAME B\n"
                     "2 GIVN B\n";

TEST_F(AskString, IndiRecordExample)
{
    NODE *indi = build(kIndi);
    ASSERT_NE(indi, nullptr);
    // Zero and negative counts act like 1. The path starts at the children of the given node, so
    // "DATE" alone fails while "BIRT DATE" succeeds. Case matters in tags.
    const Query cases[] = {
        {"NAME", 1, "NAME A"},
        {"NAME", 2, "NAME B"},
        {"NAME", 3, "<none>"},
        {"NAME", 0, "NAME A"},
        {"NAME", -1, "NAME A"},
        {"NAME GIVN", 1, "GIVN B"},
        {"DATE", 1, "<none>"},
        {"BIRT DATE", 1, "DATE 1900"},
        {"name", 1, "<none>"},
        // Blanks of any kind and number separate words; leading ones are
        // skipped, trailing ones end the path.
        {"  NAME GIVN", 1, "GIVN B"},
        {"NAME \t  GIVN", 1, "GIVN B"},
        {"BIRT\tDATE\r\n", 1, "DATE 1900"},
        {"NAME ", 2, "NAME B"},
        {"", 1, "<none>"},
        {"", 0, "<none>"},
    };
    for (const Query &q : cases) {
        SCOPED_TRACE(std::string("'") + q.path + "' #" + std::to_string(q.nth));
        EXPECT_EQ(line_of(ged_ask_string(indi, ged_u(q.path), q.nth)), q.found);
    }
}

TEST_F(AskString, NoPathGivesTheNodeItselfForTheFirstOccurrenceOnly)
{
    NODE *indi = build(kIndi);
    // A null path makes the node itself the one occurrence, so 0 and 1 give it and 2 gives null.
    EXPECT_EQ(ged_ask_string(indi, nullptr, 0), indi);
    EXPECT_EQ(ged_ask_string(indi, nullptr, 1), indi);
    EXPECT_EQ(ged_ask_string(indi, nullptr, 2), nullptr);
    EXPECT_EQ(ged_ask_partial_string(indi, nullptr, 1), indi);
    EXPECT_EQ(ged_ask_partial_string(indi, nullptr, 2), nullptr);
    // Empty text differs from a null path: it holds no tag and matches nothing.
    EXPECT_EQ(ged_ask_partial_string(indi, ged_u(""), 1), nullptr);
    EXPECT_EQ(ged_ask_string(nullptr, ged_u("NAME"), 1), nullptr);
}

TEST_F(AskString, FindsDefinitionRecordsOfAGrammarTree)
{
    // The shape a program searches: the records are children of the root.
    NODE *grammar = build("0 grammar\n"
                          "1 HEAD\n"
                          "1 DEFINITIONS\n"
                          "2 define_record wrong one\n"
                          "1 DEFINITION\n"
                          "2 define_record TYPE=A\n"
                          "1 OUTPUT\n"
                          "2 INDI\n"
                          "3 NAME\n"
                          "1 OUTPUT\n"
                          "2 FAM\n"
                          "1 DEFINITION\n");
    // Tags must match whole: DEFINITIONS comes first but is passed over, which the child checked
    // below confirms.
    NODE *def = ged_ask_string(grammar, ged_u("DEFINITION"), 1);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(line_of(def->child), "define_record TYPE=A");
    EXPECT_EQ(line_of(ged_ask_string(grammar, ged_u("DEFINITION"), 2)),
              "DEFINITION");
    // The first OUTPUT has no FAM, so the search goes on to the second; the count is of whole
    // paths matched, not of OUTPUT lines.
    EXPECT_EQ(line_of(ged_ask_string(grammar, ged_u("OUTPUT FAM"), 1)), "FAM");
    EXPECT_EQ(line_of(ged_ask_string(grammar, ged_u("OUTPUT INDI NAME"), 1)),
              "NAME");
    EXPECT_EQ(ged_ask_string(grammar, ged_u("OUTPUT SOUR"), 1), nullptr);
}

TEST_F(AskString, HuntLowersTheSharedCounter)
{
    NODE *rec = build("0 R\n1 A 1\n2 B 1a\n2 B 1b\n1 A 2\n2 B 2a\n");
    int16_t nth = 5;
    // Three lines match "A B" (1a, 1b, 2a) and each lowers the counter by one: 5 ends at 2 with
    // nothing found, while 3 reaches 0 on "B 2a".
    EXPECT_EQ(ged_hunt_tags_string(rec->child, ged_u("A B"), &nth), nullptr);
    EXPECT_EQ(nth, 2);
    nth = 3;
    EXPECT_EQ(line_of(ged_hunt_tags_string(rec->child, ged_u(" A B"), &nth)),
              "B 2a");
    EXPECT_EQ(nth, 0);
    nth = 9;
    // Without a path the start node comes back and the counter is left alone.
    EXPECT_EQ(ged_hunt_tags_string(rec->child, nullptr, &nth), rec->child);
    EXPECT_EQ(nth, 9);

    // Among the roots of a forest (the start node has no parent).
    NODE *forest = build("0 HEAD\n0 INDI\n1 NAME One\n0 INDI\n1 NAME Two\n");
    // The hunt tests the start node and its siblings, not their children first: "NAME One" lowers
    // the counter to 1 and "NAME Two" to 0.
    nth = 2;
    EXPECT_EQ(line_of(ged_hunt_tags_string(forest, ged_u("INDI NAME"), &nth)),
              "NAME Two");
}

TEST_F(AskString, PartialFindsThePathAtAnyDepthInFileOrder)
{
    NODE *indi = build(kIndi);
    EXPECT_EQ(line_of(ged_ask_partial_string(indi, ged_u("DATE"), 1)), "DATE 1900");
    EXPECT_EQ(line_of(ged_ask_partial_string(indi, ged_u("GIVN"), -3)), "GIVN B");
    EXPECT_EQ(ged_ask_partial_string(indi, ged_u("SURN"), 1), nullptr);

    NODE *rec = build("0 R\n1 A x1\n2 A x2\n3 A x3\n1 B\n2 A x4\n1 A x5\n0 S\n1 A x6\n");
    // Matches among the children of one parent come before deeper ones: x1 and x5 under R, then x2
    // and x3 below x1, then x4 below B. x6 shows the search going on to S, the root beside the
    // start node.
    const char *order[] = {"A x1", "A x5", "A x2", "A x3", "A x4", "A x6"};
    for (int16_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(line_of(ged_ask_partial_string(rec, ged_u("A"), n)), order[n - 1]);
    }
    EXPECT_EQ(ged_ask_partial_string(rec, ged_u("A"), 7), nullptr);
}

// The text form and the node form are one search: over a tree with
// repeated tags at several depths they agree for every path and count.
TEST_F(AskString, AgreesWithTheNodePathForm)
{
    NODE *rec = build("0 R\n"
                      "1 A\n2 B\n3 A\n4 B\n2 A\n3 B\n"
                      "1 B\n2 A\n3 A\n"
                      "1 A\n2 A\n3 B\n4 B\n");
    // C is in no line of the tree, so both forms must also agree on finding nothing.
    const char *paths[] = {"A", "B", "A B", "B A", "A A", "A B A", "A A B",
                           "A B B", "B A A", "A A B B", "C", "A C"};
    for (const char *p : paths) {
        NODE *chain = ged_make_path(ged_u(p));
        for (int16_t n = 0; n <= 6; ++n) {
            SCOPED_TRACE(std::string(p) + " #" + std::to_string(n));
            // Pointers are compared, not texts, since many lines here read alike.
            EXPECT_EQ(ged_ask_string(rec, ged_u(p), n), ged_ask(rec, chain, n));
            EXPECT_EQ(ged_ask_partial_string(rec, ged_u(p), n),
                      ged_ask_partial(rec, chain, n));
        }
    }
}

} // namespace
