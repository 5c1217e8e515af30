/*
 * Checks the functions that relink trees of nodes: connecting, promoting, pruning, removing and
 * moving. A test builds a tree from a short text, applies an operation, and compares the tree
 * written back as text with the expected one, so a wrong order or a lost node shows as a plain
 * string difference. The fixture makes a pool current before a test builds nodes and destroys it
 * afterwards. Pruning is also compared, link by link, with a simple walk over generated forests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gedcom.h"

namespace {

/* Trees are written as text: "P(A,B(X,Y),E)" is P with the children A,
 * B and E, B with X and Y; "R1,R2" is a forest.  A word may carry a value
 * after a blank ("NAME John").  Nodes are found again by their first
 * word, so words are unique within one test. */
class Edit : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = ged_create_pool(8000, sizeof(NODE));
        ged_set_pool(pool);
    }
    void TearDown() override
    {
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(nullptr);
    }

    NODE *build(const std::string &text)
    {
        size_t at = 0;
        return chain(text, at, nullptr);
    }
    // Reads one row of siblings and stops at the end of the text or at a ')', which it leaves for
    // the caller to step over. at is shared by all levels, so a parent goes on where its children
    // ended: in "P(A,B),Q" the inner call reads A and B, then the outer one passes ')' and ',' and
    // reads Q. The links are set by hand, so building a tree does not rest on the connect
    // functions under test.
    NODE *chain(const std::string &t, size_t &at, NODE *parent)
    {
        NODE *first = nullptr;
        NODE *prev = nullptr;
        while (at < t.size() && t[at] != ')') {
            size_t end = t.find_first_of("(,)", at);
            if (end == std::string::npos)
                end = t.size();
            std::string line = t.substr(at, end - at);
            // line lasts for one pass of the loop, so the node's text must not point into it; it
            // would dangle by the time show reads it.
            NODE *node = ged_copy_node(ged_u(const_cast<char *>(line.c_str())), nullptr, nullptr);
            node->parent = parent;
            // A second node with the same first word replaces the earlier one here, though both
            // stay in the tree.
            byName[line.substr(0, line.find(' '))] = node;
            (prev ? prev->sibling : first) = node;
            prev = node;
            at = end;
            if (at < t.size() && t[at] == '(') {
                ++at;
                node->child = chain(t, at, node);
                ++at; /* ')' */
            }
            if (at < t.size() && t[at] == ',')
                ++at;
        }
        return first;
    }

    /* The forest from node on, in the same notation, checking on the way
     * that every child names its parent. */
    static std::string show(NODE *node, NODE *parent = nullptr, bool checkParent = false)
    {
        std::string out;
        for (NODE *n = node; n != nullptr; n = n->sibling) {
            if (!out.empty())
                out += ",";
            out += n->line ? ged_s(n->line) : "(none)";
            // A wrong parent puts a mark into the text, which makes the comparison fail. The top
            // row is not checked by default, because node may be a root or sit inside a tree.
            if (checkParent && n->parent != parent)
                out += "<bad parent>";
            if (n->child)
                out += "(" + show(n->child, n, true) + ")";
        }
        return out;
    }

    NODE *operator[](const std::string &name) { return byName.at(name); }
    std::map<std::string, NODE *> byName;
    POOL *pool = nullptr;
};

struct ConnectCase {
    const char *tree;   /* P and its children */
    const char *added;  /* the chain connected */
    int16_t pos;
    const char *expected;
};

class ConnectChild : public Edit, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectChild, PlacesTheChainAtItsPosition)
{
    const ConnectCase &c = GetParam();
    NODE *p = build(c.tree);
    NODE *added = build(c.added);
    EXPECT_EQ(ged_connect_child(p, added, c.pos), added);
    EXPECT_EQ(show(p), c.expected);
}

// Position 1 is in front of the first child and 2 behind it. Zero, negative positions and those
// past the end append. A chain goes in whole: "N,O" at 2 in P(A,B) gives P(A,N,O,B).
INSTANTIATE_TEST_SUITE_P(
    Positions, ConnectChild,
    ::testing::Values(ConnectCase{"P(A,B)", "N", 1, "P(N,A,B)"},
                      ConnectCase{"P(A,B)", "N", -1, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", 0, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", 2, "P(A,N,B)"},
                      ConnectCase{"P(A,B)", "N", 3, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", 5, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", INT16_MIN, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N,O", 1, "P(N,O,A,B)"},
                      ConnectCase{"P(A,B)", "N,O", 2, "P(A,N,O,B)"},
                      ConnectCase{"P", "N,O", 1, "P(N,O)"},
                      ConnectCase{"P", "N(X),O", -1, "P(N(X),O)"},
                      ConnectCase{"P", "N", 7, "P(N)"}));

class ConnectSibling : public Edit, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectSibling, InsertsAfterTheCountedNode)
{
    const ConnectCase &c = GetParam();
    NODE *p = build(c.tree);
    NODE *added = build(c.added);
    // The last node must be found before connecting: afterwards the chain runs on into the old
    // siblings, and with N behind A in P(A,B) the search would end at B.
    NODE *last = ged_get_last_sibling(added);
    EXPECT_EQ(ged_connect_sibling(p->child, added, c.pos), last);
    EXPECT_EQ(show(p), c.expected);
}

// Here the position counts from the anchor A itself: 1 is right behind A, 2 behind B. Zero,
// negative and too large counts append.
INSTANTIATE_TEST_SUITE_P(
    Positions, ConnectSibling,
    ::testing::Values(ConnectCase{"P(A,B)", "N", 1, "P(A,N,B)"},
                      ConnectCase{"P(A,B)", "N,O", 1, "P(A,N,O,B)"},
                      ConnectCase{"P(A,B)", "N", 2, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", 9, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", 0, "P(A,B,N)"},
                      ConnectCase{"P(A,B)", "N", -1, "P(A,B,N)"},
                      ConnectCase{"P(A,B,C)", "N", 2, "P(A,B,N,C)"}));

TEST_F(Edit, ConnectingNoneCutsOrEmpties)
{
    NODE *p = build("P(A,B,C)");
    // Connecting none at position 3 ends the row there, so C is cut off. At -1, the end of the
    // row, there is nothing left to cut.
    EXPECT_EQ(ged_connect_child(p, nullptr, 3), nullptr);
    EXPECT_EQ(show(p), "P(A,B)");
    EXPECT_EQ(ged_connect_child(p, nullptr, -1), nullptr);
    EXPECT_EQ(show(p), "P(A,B)");
    EXPECT_EQ(ged_connect_sibling((*this)["A"], nullptr, 1), nullptr);
    EXPECT_EQ(show(p), "P(A)");
    EXPECT_EQ(ged_connect_child(p, nullptr, 1), nullptr);
    EXPECT_EQ(show(p), "P");
    EXPECT_EQ((*this)["B"]->parent, p) << "cut-off nodes keep their parent";
}

TEST_F(Edit, ConnectWithoutAnchorDoesNothing)
{
    NODE *n = build("N");
    EXPECT_EQ(ged_connect_child(nullptr, n, 1), nullptr);
    EXPECT_EQ(ged_connect_sibling(nullptr, n, 1), n);
    EXPECT_EQ(n->parent, nullptr);
    EXPECT_EQ(n->sibling, nullptr);
}

TEST_F(Edit, SiblingOfARootGetsNoParent)
{
    NODE *r = build("R");
    NODE *n = build("N");
    EXPECT_EQ(ged_connect_sibling(r, n, 1), n);
    EXPECT_EQ(show(r), "R,N");
    EXPECT_EQ(n->parent, nullptr);
}

struct ShapeCase {
    const char *tree;
    const char *node;
    const char *expected;
};

class Promote : public Edit, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Promote, NodeTakesItsParentsPlace)
{
    const ShapeCase &c = GetParam();
    NODE *root = build(c.tree);
    // root still points to the old root's record, yet in the first case it must show B. The
    // promoted line therefore has to end up in its parent's record, with B's own children first
    // and its former siblings after them: P(A,B(X,Y),E) becomes B(X,Y,A,E).
    ged_promote((*this)[c.node]);
    EXPECT_EQ(show(root), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Promote,
    ::testing::Values(ShapeCase{"P(A,B(X,Y),E)", "B", "B(X,Y,A,E)"},
                      ShapeCase{"P(A,B,E)", "B", "B(A,E)"},
                      ShapeCase{"P(A,B)", "A", "A(B)"},
                      ShapeCase{"P(A(X))", "A", "A(X)"},
                      ShapeCase{"G(P(A,B(X)),Q)", "B", "G(B(X,A),Q)"},
                      ShapeCase{"P(A)", "P", "P(A)"}));

TEST_F(Edit, PromoteOfNoneOrRootDoesNothing)
{
    ged_promote(nullptr);
    NODE *p = build("P(A)");
    ged_promote(p);
    EXPECT_EQ(show(p), "P(A)");
}

struct PruneCase {
    const char *tree;
    int16_t forest;
    const char *expected; /* nullptr: none comes back */
};

class Prune : public Edit, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(Prune, RemovesLeavesWithoutValue)
{
    const PruneCase &c = GetParam();
    NODE *root = build(c.tree);
    NODE *result = ged_prune_tree(root, c.forest);
    if (c.expected == nullptr) {
        EXPECT_EQ(result, nullptr);
    } else {
        EXPECT_EQ(result, root);
        EXPECT_EQ(show(root), c.expected);
    }
}

// Removal works upwards. In INDI(BIRT(DATE),DEAT) DATE goes, which turns BIRT into an empty leaf
// that goes too, then DEAT; INDI is left with neither value nor child, so the result is none. A
// value below keeps its ancestors: PLAC x keeps BIRT. With the forest flag one empty tree makes
// the whole result none, even when an earlier tree such as A(B x) holds a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, Prune,
    ::testing::Values(
        PruneCase{"NAME(GIVN,SURN Smith)", 0, "NAME(SURN Smith)"},
        PruneCase{"INDI(NAME John,BIRT(DATE,PLAC))", 0, "INDI(NAME John)"},
        PruneCase{"INDI(BIRT(DATE,PLAC x),DEAT)", 0, "INDI(BIRT(PLAC x))"},
        PruneCase{"INDI", 0, nullptr},
        PruneCase{"INDI(BIRT(DATE),DEAT)", 0, nullptr},
        PruneCase{"NOTE text", 0, "NOTE text"},
        PruneCase{"NOTE text(CONT)", 0, "NOTE text"},
        /* Without the forest flag the following trees are left alone. */
        PruneCase{"A(B x,C),D(E)", 0, "A(B x),D(E)"},
        PruneCase{"A(B x,C),D(E y,F)", 1, "A(B x),D(E y)"},
        PruneCase{"A(B x),D(E)", 1, nullptr}));

TEST_F(Prune, NodeInsideATreeIsPrunedInPlace)
{
    NODE *root = build("INDI(BIRT(DATE,PLAC x),DEAT(DATE),RESI)");
    EXPECT_EQ(ged_prune_tree((*this)["BIRT"], 0), (*this)["BIRT"]);
    EXPECT_EQ(show(root), "INDI(BIRT(PLAC x),DEAT(DATE),RESI)");
    // None comes back although DEAT stays linked, so a caller has to remove the node itself. RESI
    // is empty too but lies outside the subtree and is not touched.
    EXPECT_EQ(ged_prune_tree((*this)["DEAT"], 0), nullptr);
    EXPECT_EQ(show(root), "INDI(BIRT(PLAC x),DEAT,RESI)")
        << "the given node itself stays where it is";
}

/* The plain form of the pruning walk: from the first leaf, a leaf
 * without a value is removed (ged_remove_subtree) and the walk starts
 * again from its parent; a leaf with one passes to the next sibling of
 * it or of the nearest node above.  ged_prune_tree must leave every node
 * of the forest linked as this does and return the same. */
bool reference_has_value(NODE *node)
{
    const unsigned char *value = node->line ? ged_get_value(node) : nullptr;
    return value != nullptr && *value != '\0';
}

NODE *reference_prune(NODE *tree, int16_t forestFlag)
{
    NODE *top = tree;
    NODE *cur = tree;
    while (cur != nullptr) {
        while (cur->child != nullptr)
            cur = cur->child;
        if (!reference_has_value(cur)) {
            // The starting node of a tree is never removed; once it is an empty leaf, the walk
            // ends with none.
            if (cur == top || cur->parent == nullptr)
                return nullptr;
            // The parent is read first because ged_remove_subtree clears the node's parent link.
            NODE *parent = cur->parent;
            ged_remove_subtree(cur);
            cur = parent;
            continue;
        }
        // The climb stops at top, so a walk started inside a tree does not stray into the nodes
        // around it.
        while (cur->sibling == nullptr && cur != top && cur->parent != nullptr)
            cur = cur->parent;
        if (cur == top || cur->sibling == nullptr) {
            if (!forestFlag)
                break;
            top = top->sibling;
            cur = top;
        } else {
            cur = cur->sibling;
        }
    }
    return tree;
}

/* A forest of up to three trees, depth up to four, from seed: every
 * line is a tag, with or without a value, a cross-reference or blanks. */
std::string generated_forest(uint32_t seed)
{
    // Each entry holds one T, which is replaced by N and a running number: the sixth node made
    // from "T v" reads "N5 v". An entry must not contain a bracket or comma, since build would
    // take it for structure.
    static const char *const lines[] = {"T", "T v", "T ", "@X1@ T", "@X1@ T v",
                                        " T", " T v", "T\tv", "T  "};
    // Unsigned arithmetic wraps in a defined way, so a seed gives the same forest on every
    // platform and a failure can be repeated.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after short
        // periods.
        return (state >> 16) % n;
    };
    int counter = 0;
    std::string out;
    std::function<void(int)> tree = [&](int depth) {
        std::string line = lines[next(sizeof lines / sizeof lines[0])];
        const size_t t = line.find('T');
        out += line.substr(0, t) + "N" + std::to_string(counter++) + line.substr(t + 1);
        const uint32_t children = depth < 4 ? next(4) : 0;
        if (children == 0)
            return;
        out += "(";
        for (uint32_t i = 0; i < children; i++) {
            if (i > 0)
                out += ",";
            tree(depth + 1);
        }
        out += ")";
    };
    const uint32_t roots = 1 + next(3);
    for (uint32_t i = 0; i < roots; i++) {
        if (i > 0)
            out += ",";
        tree(0);
    }
    return out;
}

/* Every node's links, by the node's number in building order. */
std::string links_of(const std::vector<NODE *> &nodes)
{
    // Numbers stand in for pointers, so two separate copies of a forest can be compared. P(A)
    // gives "-/1/- 0/-/- ": P has child 1, A has parent 0. Removed nodes stay in the list, so
    // their leftover links are compared as well.
    std::map<const NODE *, size_t> number;
    for (size_t i = 0; i < nodes.size(); i++)
        number[nodes[i]] = i;
    auto name = [&number](const NODE *n) {
        return n == nullptr ? std::string("-") : std::to_string(number.at(n));
    };
    std::string out;
    for (const NODE *n : nodes)
        out += name(n->parent) + "/" + name(n->child) + "/" + name(n->sibling) + " ";
    return out;
}

class PruneWalk : public Edit {
protected:
    /* The forest of text, built again, with its nodes in building order. */
    NODE *build_numbered(const std::string &text, std::vector<NODE *> *nodes)
    {
        byName.clear();
        NODE *root = build(text);
        nodes->clear();
        // The nodes must be collected before pruning, as removed ones can no longer be reached
        // from the root.
        for (NODE *n = root; n != nullptr; n = ged_get_next_node(n))
            nodes->push_back(n);
        return root;
    }
};

TEST_F(PruneWalk, LeavesEveryLinkAsThePlainWalkDoes)
{
    for (uint32_t seed = 0; seed < 400; seed++) {
        const std::string text = generated_forest(seed);
        for (int16_t forest : std::initializer_list<int16_t>{0, 1}) {
            /* The whole forest, and the subtree of a node inside it. */
            for (size_t start : {size_t{0}, size_t{1}, size_t{2}}) {
                std::vector<NODE *> mine, plain;
                // Both walks change the links, so each gets its own copy. The same index names the
                // same node in both.
                build_numbered(text, &mine);
                build_numbered(text, &plain);
                if (start >= mine.size())
                    continue;
                NODE *got = ged_prune_tree(mine[start], forest);
                NODE *want = reference_prune(plain[start], forest);
                SCOPED_TRACE(text + " from node " + std::to_string(start) +
                             (forest ? " as a forest" : ""));
                // The pointers belong to different copies, so they can agree only in being none or
                // not.
                EXPECT_EQ(got == nullptr, want == nullptr);
                EXPECT_EQ(links_of(mine), links_of(plain));
            }
        }
    }
}

TEST_F(Edit, PruneOfNoneIsNone)
{
    EXPECT_EQ(ged_prune_tree(nullptr, 0), nullptr);
    EXPECT_EQ(ged_prune_tree(nullptr, 1), nullptr);
}

class RemoveNode : public Edit, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(RemoveNode, ChildrenMoveUpInItsPlace)
{
    const ShapeCase &c = GetParam();
    NODE *root = build(c.tree);
    ged_remove_node((*this)[c.node]);
    EXPECT_EQ(show(root), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveNode,
    ::testing::Values(ShapeCase{"P(A,B(X(Z),Y),E)", "B", "P(A,X(Z),Y,E)"},
                      ShapeCase{"P(A,B(X),E)", "B", "P(A,X,E)"},
                      ShapeCase{"P(A,B,E)", "B", "P(A,E)"},
                      ShapeCase{"P(A,B,E)", "A", "P(B,E)"},
                      ShapeCase{"P(A,B,E)", "E", "P(A,B)"},
                      ShapeCase{"P(A)", "A", "P"}));

TEST_F(Edit, RemovedNodeRecordTakesOverItsFirstChild)
{
    build("P(A,B(X(Z),Y),E)");
    NODE *b = (*this)["B"];
    // B's record stays in the tree and takes over the line, length and children of X, so a pointer
    // to B now shows X, and Z has to name B's record as its parent. Y keeps a record of its own
    // and moves up to P. A leaf such as E has nothing to take over, so its record is emptied and
    // detached.
    ged_remove_node(b);
    EXPECT_STREQ(ged_s(b->line), "X");
    EXPECT_EQ(b->length, 1);
    EXPECT_EQ(b->child, (*this)["Z"]);
    EXPECT_EQ((*this)["Z"]->parent, b);
    EXPECT_EQ((*this)["Y"]->parent, (*this)["P"]);

    NODE *e = (*this)["E"];
    ged_remove_node(e);
    EXPECT_EQ(e->line, nullptr);
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(e->parent, nullptr);
    ged_remove_node(nullptr);
}

TEST_F(Edit, RemoveSubtreeDetachesAndReturnsTheRoot)
{
    NODE *root = build("R(P(A,B(X),C))");
    NODE *b = (*this)["B"];
    // The result is the top of the whole tree, R, not the parent P. B loses its sibling link too,
    // so connecting it elsewhere does not drag C along.
    EXPECT_EQ(ged_remove_subtree(b), root);
    EXPECT_EQ(show(root), "R(P(A,C))");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->sibling, nullptr);
    EXPECT_EQ(show(b), "B(X)");
    EXPECT_EQ(ged_remove_subtree((*this)["A"]), root);
    EXPECT_EQ(show(root), "R(P(C))");

    NODE *forest = build("S,T");
    EXPECT_EQ(ged_remove_subtree(forest), nullptr) << "a root";
    EXPECT_EQ(show(forest), "S,T");
    EXPECT_EQ(ged_remove_subtree(nullptr), nullptr);
    NODE *orphan = build("Q(K)");
    NODE *k = (*this)["K"];
    orphan->child = nullptr; /* K still names Q */
    // K names a parent that no longer lists it as a child, and that gives none, as for a root.
    EXPECT_EQ(ged_remove_subtree(k), nullptr);
}

TEST_F(Edit, MoveDetachesThenConnects)
{
    NODE *p = build("P(A,B(X),C)");
    // B leaves its old row before it is connected, so C does not follow it, while its child X
    // does.
    EXPECT_EQ(ged_move_to_child((*this)["B"], (*this)["C"], 1), (*this)["B"]);
    EXPECT_EQ(show(p), "P(A,C(B(X)))");
    EXPECT_EQ(ged_move_to_sibling((*this)["X"], (*this)["A"], 1), (*this)["X"]);
    EXPECT_EQ(show(p), "P(A,X,C(B))");

    /* A root cannot be detached, so it moves with its following roots. */
    NODE *r = build("R,S");
    EXPECT_EQ(ged_move_to_child(r, (*this)["A"], -1), r);
    EXPECT_EQ(show(p), "P(A(R,S),X,C(B))");
}

TEST_F(Edit, RemoveChildrenAndSiblingsCutTheLink)
{
    NODE *p = build("P(A,B),Q");
    NODE *a = (*this)["A"];
    EXPECT_EQ(ged_remove_siblings(a), (*this)["B"]);
    EXPECT_EQ(show(p), "P(A),Q");
    EXPECT_EQ(ged_remove_children(p), a);
    // Cutting changes the link of the node above or in front; the nodes cut off still name their
    // old parent.
    EXPECT_EQ(ged_get_parent(a), p);
    EXPECT_EQ(show(p), "P,Q");
    EXPECT_EQ(ged_remove_children(p), nullptr);
    EXPECT_EQ(ged_remove_siblings((*this)["Q"]), nullptr);
    EXPECT_EQ(ged_remove_children(nullptr), nullptr);
    EXPECT_EQ(ged_remove_siblings(nullptr), nullptr);
}

} // namespace
