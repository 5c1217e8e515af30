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
#include "g2f_params.h"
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
    unsigned char parms[] = "init_record TYPE=A";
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

namespace {

// put_record's put_xref text the general way: each piece appended after
// measuring what is there, as far as it fits.
std::string general_put_xref_text(const char *type, const char *xref)
{
    char text[G2F_PUT_RECORD_BUF];
    const size_t size = sizeof text;
    auto append = [&](const char *src) {
        size_t len = strlen(text);
        copy_bounded(text + len, size - len, src);
    };
    copy_bounded(text, size, "put_xref TYPE=");
    append(type);
    append("; XREF=");
    append(xref);
    append("; TAG=0; PTR=0 '");
    return text;
}

TEST_F(RecordXref, PutRecordTextAgainstTheGeneralWay)
{
    // Values from empty to as long as a parameter may be, so that the
    // text is cut in each of its pieces.
    const size_t lengths[] = {0, 1, 2, 5, 20, 40, 60, 70, 80, 85, 90, 99};
    int compared = 0;
    for (size_t typeLen : lengths)
        for (size_t xrefLen : lengths) {
            std::string line = "put_record TYPE=" + std::string(typeLen, 'A') + ";XREF=" +
                               std::string(xrefLen ? xrefLen : 1, '1');
            const parsed_parms *parsed = pattern_parms(&putRecordLayout, ged_u(line.data()));
            const std::string type = parsed->p[0].pvalu, xref = parsed->p[1].pvalu;
            if (xref.empty())
                continue; /* no put_xref */
            g2f.putRecordText[0] = '\0';
            ASSERT_EQ(put_record(nullptr, ged_u(line.data())), 1);
            EXPECT_EQ(std::string(g2f.putRecordText),
                      general_put_xref_text(type.c_str(), xref.c_str()))
                << line;
            ++compared;
        }
    EXPECT_GT(compared, 100);
}

} // namespace
