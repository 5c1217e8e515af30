// cut_line's search of a line for its delimiters 16 bytes at a time must
// give every field the value, length and end position that the search
// per field (process_fixed_record) gives, for lines of every shape: line
// ends of each kind or none, empty and missing fields, more delimiters
// than fields, delimiters on either side of a 16-byte boundary and in the
// overlapping last block, a line feed inside the line with delimiters
// after it, and delimiters that are a line feed, a carriage return or NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "f2g_test_run.h"
#include "flat2ged.h"

namespace {

struct CutCase {
    const char *name;
    int fields;       // delimited fields defined
    char delim;
    std::string line; // as read, with its line end if any
};

std::string definition(int fields)
{
    std::string d = "0 DEFINITION\n1 define_record TYPE=A;FDLIM=TAB\n";
    for (int i = 1; i <= fields; i++)
        d += "1 define_field FIELD=" + std::to_string(i) + "\n";
    return d + "0 OUTPUT\n1 INDI\n2 NAME {FIELD=1}\n";
}

struct Cut {
    std::vector<std::string> values; // in definition order
    std::vector<uint32_t> lengths;
    int32_t variStart;
};

// The values of the type's fields after cutting line, in place (cut_line)
// or through the pool (process_fixed_record).
Cut cut(const CutCase &c, bool inPlace)
{
    Loaded run;
    start_run(definition(c.fields), &run);
    f2g->rec_type = 0;
    f2g->record[0].fld_delim = c.delim;
    memcpy(f2g->recBuf, c.line.data(), c.line.size());
    f2g->recBuf[c.line.size()] = 0;
    FLD_STRUCT *list = f2g->record[0].field_list;
    if (inPlace)
        cut_line(list, f2g->recBuf, static_cast<int32_t>(c.line.size()));
    else
        process_fixed_record(list, f2g->recBuf);
    Cut result;
    std::vector<FLD_STRUCT *> order;
    for (FLD_STRUCT *f = list; f; f = f->next)
        order.insert(order.begin(), f);
    for (FLD_STRUCT *f : order) {
        result.values.emplace_back(f->field_value);
        result.lengths.push_back(f->value_len);
    }
    result.variStart = f2g->vari_start;
    ged_set_pool(f2g->dataPool);
    ged_reset_pool();
    return result;
}

const std::string kLong = "0123456789abcde\t0123456789abcdef\t\t0123456789\t0123456789abcdefghij";

const CutCase kCuts[] = {
    {"tabs and line feed", 4, '\t', "I1\tBakker\tGeorge\tM\n"},
    {"carriage return and line feed", 4, '\t', "I1\tBakker\tGeorge\tM\r\n"},
    {"no line end", 4, '\t', "I1\tBakker\tGeorge\tM"},
    {"carriage return without line feed", 3, '\t', "a\tb\tc\r"},
    {"carriage return inside the last field", 2, '\t', "a\tb\rc\n"},
    {"empty fields", 5, '\t', "\t\tx\t\t\n"},
    {"empty line", 3, '\t', "\n"},
    {"nothing at all", 2, '\t', ""},
    {"fewer fields than defined", 6, '\t', "a\tb\n"},
    {"line ends right after a delimiter", 3, '\t', "a\tb\t\n"},
    {"more delimiters than fields", 2, '\t', "a\tb\tc\td\te\n"},
    {"more delimiters, no line feed", 2, '\t', "a\tb\tc"},
    {"one field", 1, '\t', "only one\r\n"},
    {"delimiters across 16-byte blocks", 5, '\t', kLong + "\n"},
    {"line of exactly 16 bytes", 3, '\t', "abcdefg\thijklm\tn"},
    {"line feed as the 16th byte", 3, '\t', "abcdefg\thijklm\n"},
    {"line feed as the 17th byte", 3, '\t', "abcdefg\thijklmn\n"},
    {"all fields before a later block", 2, '\t', "a\tb\t" + kLong + "\n"},
    {"comma delimiter", 4, ',', "I1,Bakker,,M\r\n"},
    {"carriage return delimiter", 3, '\r', "a\rb\r\n"},
    {"NUL delimiter", 2, '\0', "a\tb\n"},
    {"long line without a delimiter", 3, '\t', "abcdefghijklmnopqrstuvwxyz\r\n"},
    {"many delimiters in one block", 3, '\t', "a\tb\tc\td\te\tf\tg\th\ti\n"},
    {"fields end in the last block", 4, '\t', "0123456789abcdefghij\tk\tl\tm\n"},
    {"delimiter as the last byte", 2, '\t', "0123456789abcdefghij\t"},
    {"line of 17 bytes", 2, '\t', "0123456789abcdef\tg"},
    {"line of 31 bytes", 3, '\t', "0123456789abcde\t0123456789abcd\n"},
    {"line feed inside a long line", 4, '\t', "0123456789\n0123456789\tab\tcd\n"},
    {"long line, NUL delimiter", 2, '\0', kLong + "\n"},
    {"long line, line feed delimiter", 3, '\n', kLong + "\n"},
    {"long line, carriage return delimiter", 3, '\r', "0123456789abcdefg\rh\r\n"},
    {"line feed inside the line", 3, '\t', "a\n\tb\tc\n"},
    {"line feed inside, far on", 3, '\t', "a\tb" + kLong + "\n\tc\n"},
    {"line feed inside, no delimiter after", 2, '\t', "a\nb\n"},
    {"line feed delimiter", 3, '\n', "a\nb\n"},
    {"line feed delimiter, short line", 2, '\n', "a\tb\n"},
};

TEST(Flat2gedCutting, OneScanCutsAsTheSearchPerField)
{
    for (const CutCase &c : kCuts) {
        SCOPED_TRACE(c.name);
        const Cut general = cut(c, false);
        const Cut fast = cut(c, true);
        EXPECT_EQ(fast.values, general.values);
        EXPECT_EQ(fast.lengths, general.lengths);
        EXPECT_EQ(fast.variStart, general.variStart);
    }
}

} // namespace
