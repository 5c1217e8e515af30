// strip_at_signs_of takes a text with "@" first and last at once: it must
// give the piece strip_at_signs_in_full gives, for that shape and for the
// texts around it.  set_masked_stripped_value cuts a node's value at
// strip_limit only when it may be longer.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "g2f_driver.h"
#include "g2f_values.h"

namespace {

void expect_same_piece(const std::string &text)
{
    size_t fastLen = 99, fullLen = 77;
    const char *fast = strip_at_signs_of(text.data(), text.size(), &fastLen);
    const char *full = strip_at_signs_in_full(text.data(), text.size(), &fullLen);
    EXPECT_EQ(fast - text.data(), full - text.data()) << '"' << text << '"';
    EXPECT_EQ(fastLen, fullLen) << '"' << text << '"';
}

TEST(StripAtSigns, TableAgainstTheFullStrip)
{
    const char *const texts[] = {"@I1@", "@F12345@", "@@", "@", "", "I1", "@I1", "I1@",
                                 "@I1@ x", "@I1@\tx", "@a@b@", "@ @", "x@y@", "@x@y",
                                 "@I1@ @F1@", " @I1@", "@I1@ "};
    for (const char *t : texts)
        expect_same_piece(t);
}

TEST(StripAtSigns, DrawnTextsAgainstTheFullStrip)
{
    const std::string alphabet = "@@@ aI1\t";
    std::mt19937 draw(7);
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        for (size_t i = 0, n = draw() % 10; i < n; ++i)
            text += alphabet[draw() % alphabet.size()];
        expect_same_piece(text);
    }
}

} // namespace

namespace {

// set_masked_stripped_value asks for strip_limit only for a value longer
// than the least it can be: the field must come out as the general way
// sets it, the value cut at strip_limit, fully stripped and masked.
class StrippedValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_ged2flat_state();
        ASSERT_EQ(initialize_gedcom_to_flatfile(), 1);
    }
    void TearDown() override
    {
        for (POOL *pool : {structPool, g2f.valuePool}) {
            ged_set_pool(pool);
            ged_destroy_pool();
        }
        ged_set_pool(nullptr);
        structPool = nullptr;
        g2f.valuePool = nullptr;
        reset_ged2flat_state();
    }
};

std::string general_way(FLD_STRUCT *field, const std::string &value)
{
    const size_t n = cut_text(value.data(), value.size(), strip_limit());
    size_t len;
    const char *piece = strip_at_signs_in_full(value.data(), n, &len);
    set_masked_piece(field, piece, len, false);
    size_t textLen;
    const char *text = field_text(field, &textLen);
    return std::string(text, textLen);
}

TEST_F(StrippedValue, LongValuesAgainstTheGeneralWay)
{
    for (int32_t limit : {static_cast<int32_t>(GED_XREF_MAX), static_cast<int32_t>(GED_XREF_LIMIT_MAX)}) {
        ASSERT_TRUE(ged_set_xref_limit(limit));
        for (size_t n = PARM_STRIP_SIZE - 6; n <= strip_limit() + 4; ++n) {
            const std::string body(n - 2, 'x');
            for (const std::string &value :
                 {"@" + body + "@", "@" + body + " y", body + "@@", "@" + body.substr(1) + "@ @",
                  std::string(n, '@'), "@" + body + "\xC3\xA9"}) {
                FLD_STRUCT fast = {}, general = {};
                fast.csv = general.csv = true; /* no delimiter after the value */
                fast.default_string = general.default_string = const_cast<char *>("");
                std::string line = "FAMC " + value;
                NODE node = {};
                node.line = ged_u(line.data());
                node.length = static_cast<uint16_t>(line.size());
                set_masked_stripped_value(&fast, &node);
                size_t len;
                const char *text = field_text(&fast, &len);
                EXPECT_EQ(std::string(text, len), general_way(&general, value))
                    << "limit " << limit << ", " << value.size() << " characters";
            }
        }
    }
}

} // namespace
