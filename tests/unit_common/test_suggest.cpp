// Edit distance and the nearest word of a small table.
#include <gtest/gtest.h>

#include <string>

#include "suggest.h"

TEST(Suggest, Distance)
{
    struct Case {
        const char *a, *b;
        int32_t distance;
    };
    const Case cases[] = {
        {"BRIT", "BIRT", 1},          // two neighbours swapped
        {"LENTGH", "LENGTH", 1},
        {"define_feild", "define_field", 1},
        {"birt", "BIRT", 0},          // case does not count
        {"kitten", "sitting", 3},
        {"", "ABC", 3},
        {"CA", "ABC", 3},             // optimal string alignment: no edit twice
    };
    for (const Case &c : cases)
        EXPECT_EQ(suggest_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    // A null word, or one longer than SUGGEST_WORD_MAX, is not measured but reported as
    // SUGGEST_FAR. The word built below is one letter over that limit.
    EXPECT_EQ(suggest_distance(nullptr, "A"), SUGGEST_FAR);
    std::string longWord(SUGGEST_WORD_MAX + 1, 'A');
    EXPECT_EQ(suggest_distance(longWord.c_str(), "A"), SUGGEST_FAR);
}

// The number of edits allowed depends on the word's length: "FIL" is one edit from "FILL" and gets
// it, while "FLD" is two from "FIELD" and gets nothing. An exact match gives null, but one that
// differs only in case gives the table's spelling, as "Define_Field" does, although its distance
// is 0.
TEST(Suggest, NearestWithinTheLimit)
{
    const char *const keys[] = {"FIELD", "LENGTH", "FILL", "JUSTIFY", "DEFAULT"};
    const char *const handlers[] = {"define_record", "define_field", "put_field", "put_xref"};
    struct Case {
        const char *word;
        const char *const *table;
        size_t count;
        const char *nearest; // none: nothing close enough
    };
    const Case cases[] = {
        {"LENTGH", keys, 5, "LENGTH"},
        {"lenght", keys, 5, "LENGTH"},
        {"FEILD", keys, 5, "FIELD"},
        {"FIL", keys, 5, "FILL"},        // 3 letters, one edit: close
        {"DEFALT", keys, 5, "DEFAULT"},
        {"JUSTFIY", keys, 5, "JUSTIFY"},
        {"LEN", keys, 5, nullptr},       // three edits from LENGTH
        {"FLD", keys, 5, nullptr},       // two edits, but only 3 letters
        {"COLOUR", keys, 5, nullptr},
        {"FIELD", keys, 5, nullptr},     // known: nothing to suggest
        {"", keys, 5, nullptr},
        {"define_feild", handlers, 4, "define_field"},
        {"Define_Field", handlers, 4, "define_field"},
        {"put_feild", handlers, 4, "put_field"},
        {"putfield", handlers, 4, "put_field"},
        {"define_records", handlers, 4, "define_record"},
        {"order_field", handlers, 4, nullptr},
    };
    for (const Case &c : cases) {
        const char *got = suggest_nearest(c.word, c.table, c.count);
        if (c.nearest)
            EXPECT_STREQ(got, c.nearest) << c.word;
        else
            EXPECT_EQ(got, nullptr) << c.word << " gave " << got;
    }
}

// Ignoring case, "FILX" is one edit from all three entries. Matching case rules out "fill", and
// "FILL" beats "FILM" by coming first; "filx" turns the case rule round and gives "fill".
TEST(Suggest, TiesGoToTheCloserCaseThenTheEarlierEntry)
{
    const char *const table[] = {"fill", "FILL", "FILM"};
    EXPECT_STREQ(suggest_nearest("FILX", table, 3), "FILL");
    EXPECT_STREQ(suggest_nearest("filx", table, 3), "fill");
    // A null entry is passed over and the search goes on to the next one.
    const char *const withNone[] = {nullptr, "FIELD"};
    EXPECT_STREQ(suggest_nearest("FEILD", withNone, 2), "FIELD");
    // A null table is accepted with a count of 0 and gives no suggestion.
    EXPECT_EQ(suggest_nearest("FEILD", nullptr, 0), nullptr);
}
