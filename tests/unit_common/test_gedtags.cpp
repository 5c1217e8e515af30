// The tag table of GEDCOM 5.5.1 and 7.0, extension tags, and the nearest
// standard tag to a misspelt one.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gedtags.h"

// The whole mask is compared, so a row for one version also proves that the other version's bit is
// clear. A mask of 0 means standard in neither version: "_UID" gives 0 although "UID" belongs to
// 7.0.
TEST(GedTags, TagsOfEachVersion)
{
    struct Case {
        const char *tag;
        uint8_t versions;
    };
    const Case cases[] = {
        // Both versions.
        {"BIRT", GEDTAG_551 | GEDTAG_70}, {"DEAT", GEDTAG_551 | GEDTAG_70},
        {"NAME", GEDTAG_551 | GEDTAG_70}, {"PLAC", GEDTAG_551 | GEDTAG_70},
        {"DATE", GEDTAG_551 | GEDTAG_70}, {"FAMC", GEDTAG_551 | GEDTAG_70},
        {"HEAD", GEDTAG_551 | GEDTAG_70}, {"TRLR", GEDTAG_551 | GEDTAG_70},
        {"CHR", GEDTAG_551 | GEDTAG_70},  {"WWW", GEDTAG_551 | GEDTAG_70},
        // GEDCOM 5.5.1 only.
        {"CONC", GEDTAG_551}, {"CHAR", GEDTAG_551}, {"SUBN", GEDTAG_551},
        {"AFN", GEDTAG_551},  {"RFN", GEDTAG_551},  {"ROMN", GEDTAG_551},
        // GEDCOM 7.0 only.
        {"EXID", GEDTAG_70}, {"INIL", GEDTAG_70},  {"NO", GEDTAG_70},
        {"PHRASE", GEDTAG_70}, {"SDATE", GEDTAG_70}, {"SNOTE", GEDTAG_70},
        {"TRAN", GEDTAG_70}, {"UID", GEDTAG_70},   {"CROP", GEDTAG_70},
        {"MIME", GEDTAG_70}, {"SCHMA", GEDTAG_70}, {"HEIGHT", GEDTAG_70},
        // Not standard: a typo, lower case, an extension, nothing.
        {"BRIT", 0}, {"birt", 0}, {"_UID", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gedtag_versions(c.tag), c.versions) << (c.tag ? c.tag : "(none)");
}

// Wider than a nonzero gedtag_versions: "_UID" has no version bits but is known as an extension.
// The underscore needs something after it, so "_" alone fails, and lower case passes only behind
// it: "_x" is known, "birt" is not.
TEST(GedTags, KnownTakesStandardAndExtensionTags)
{
    for (const char *tag : {"BIRT", "SNOTE", "CONC", "_UID", "_D123", "_x"})
        EXPECT_TRUE(gedtag_known(tag)) << tag;
    for (const char *tag : {"BRIT", "birt", "Birt", "_", "", "UDER", "BIRTH"})
        EXPECT_FALSE(gedtag_known(tag)) << tag;
    EXPECT_FALSE(gedtag_known(nullptr));
}

// A null result covers three situations: the tag is already standard, it is an extension, or
// nothing is close enough. Wrong case alone still earns a suggestion, so "birt" gives "BIRT" while
// "BIRT" gives none.
TEST(GedTags, NearestStandardTag)
{
    struct Case {
        const char *tag;
        const char *nearest; // none: no suggestion
    };
    const Case cases[] = {
        {"BRIT", "BIRT"},  {"birt", "BIRT"},  {"Plac", "PLAC"}, {"PLCA", "PLAC"},
        {"NAEM", "NAME"},  {"SNOET", "SNOTE"}, {"PHRASSE", "PHRASE"},
        {"BIRT", nullptr}, {"_UID", nullptr}, {"XYZQ", nullptr}, {"Q", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const char *got = gedtag_nearest(c.tag);
        // EXPECT_STREQ reports a null result as a failure without reading it. In the other branch
        // got is streamed only after the check has failed, when it cannot be null.
        if (c.nearest)
            EXPECT_STREQ(got, c.nearest) << c.tag;
        else
            EXPECT_EQ(got, nullptr) << c.tag << " gave " << got;
    }
}

// A slip in the table itself (a duplicate, a lower-case or empty tag)
// would make lookups and suggestions go wrong quietly.
TEST(GedTags, TableHoldsEachTagOnceInUpperCase)
{
    size_t count = 0;
    const char *const *all = gedtag_all(&count);
    // Stops here on a short table, since with a count of 0 the loop below would check nothing and
    // pass.
    ASSERT_GT(count, 150u);
    std::set<std::string> seen;
    for (size_t i = 0; i < count; i++) {
        std::string tag = all[i];
        EXPECT_TRUE(seen.insert(tag).second) << tag << " twice";
        // An empty tag would pass the character loop without a single check.
        ASSERT_FALSE(tag.empty());
        for (char ch : tag)
            EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) << tag;
        // Ties the list to the lookup: a listed tag must be found with at least one version bit.
        EXPECT_NE(gedtag_versions(all[i]), 0) << tag;
    }
}
