// init_record takes the record line's cross-reference without
// ged_get_xref when the line begins with "@", and works out once what
// put_xref's XREF sets, without the strip put_xref made each time: for
// every line, rec_xref must be the first word of ged_get_xref's answer cut
// as set_masked_stripped cuts it and stripped of its at-signs, and the
// piece kept for XREF what set_masked_stripped makes of rec_xref.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "g2f_handlers.h"
#include "g2f_values.h"

namespace {

// rec_xref the general way: ged_get_xref, its first word up to
// strip_limit, the full strip, the buffer's cut.
std::string general_rec_xref(NODE *node)
{
    const char *xref = ged_s(ged_get_xref(node));
    if (!xref)
        return "";
    const size_t most = strip_limit();
    size_t n = 0;
    while (n < most && xref[n] && !is_blank_char(xref[n]))
        n++;
    size_t len;
    const char *id = strip_at_signs_in_full(xref, n, &len);
    if (len > G2F_XREF_SIZE - 1)
        len = G2F_XREF_SIZE - 1;
    return std::string(id, len);
}

void expect_both_ways(const std::string &lineText)
{
    std::string line = lineText;
    NODE node = {};
    node.line = ged_u(line.data());
    node.length = static_cast<uint16_t>(line.size());
    unsigned char parms[] = "TYPE=A";
    ASSERT_EQ(init_record(&node, parms), 1);

    const std::string expected = general_rec_xref(&node);
    EXPECT_EQ(std::string(g2f.rec_xref), expected) << '"' << lineText << '"';
    size_t len;
    const char *piece =
        strip_at_signs_in_full(g2f.rec_xref, strnlen(g2f.rec_xref, strip_limit()), &len);
    EXPECT_EQ(g2f.recXrefAt, piece - g2f.rec_xref) << '"' << lineText << '"';
    EXPECT_EQ(g2f.recXrefLen, len) << '"' << lineText << '"';
}

class RecordXref : public ::testing::Test {
protected:
    void SetUp() override { reset_ged2flat_state(); }
    void TearDown() override { reset_ged2flat_state(); }
};

TEST_F(RecordXref, TableAgainstTheGeneralWay)
{
    const char *const lines[] = {
        "@I1@ INDI", "@F12345@ FAM", "@I1@", "@@ INDI", "@ INDI", "@", "INDI", "INDI @I1@",
        "@I1 INDI", "@I1@x INDI", "@I1@@ INDI", "@I1@x@ INDI", "@I1@\tINDI", "@a@b@ NOTE",
        " @I1@ INDI", "@I@1@ INDI", "@I1@x@y INDI", "@@@ INDI", "@I 1@ INDI", ""};
    for (const char *l : lines)
        expect_both_ways(l);
}

TEST_F(RecordXref, LongReferencesAtTheLimits)
{
    // Around strip_limit for the default limit and for the largest one,
    // where the buffer's cut and the word's cut take over.
    for (int32_t limit : {static_cast<int32_t>(GED_XREF_MAX), static_cast<int32_t>(GED_XREF_LIMIT_MAX)}) {
        ASSERT_TRUE(ged_set_xref_limit(limit));
        const size_t most = strip_limit();
        for (size_t n = most - 4; n <= most + 3; ++n) {
            const std::string body(n, 'x');
            expect_both_ways("@" + body + "@ INDI");
            expect_both_ways("@" + body + "@");
            expect_both_ways("@" + body + "@y INDI");
            expect_both_ways("@" + body + " INDI");
            expect_both_ways("@" + body.substr(0, n / 2) + "@" + body.substr(n / 2) + "@ INDI");
        }
    }
}

TEST_F(RecordXref, DrawnLinesAgainstTheGeneralWay)
{
    const std::string alphabet = "@@@ I1\tx";
    std::mt19937 draw(11);
    for (int round = 0; round < 50000; ++round) {
        std::string line;
        for (size_t i = 0, n = draw() % 12; i < n; ++i)
            line += alphabet[draw() % alphabet.size()];
        expect_both_ways(line);
    }
}

} // namespace
