// write_type_record lays a record in the write buffer and writes it at
// once; a record too large for the buffer is written value by value
// (write_record).  Both must give the same bytes: the values in
// definition order, a released value as its field's default, then the
// record delimiter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "g2f_handlers.h"
#include "g2f_values.h"

namespace {

// What a stream received, once closed.
struct memory_stream {
    char *data = nullptr;
    size_t size = 0;
    FILE *fn = nullptr;
    memory_stream() { fn = open_memstream(&data, &size); }
    std::string take()
    {
        fclose(fn);
        std::string s(data, size);
        free(data);
        return s;
    }
};

class RecordWrite : public ::testing::Test {
protected:
    void SetUp() override { reset_ged2flat_state(); }
    void TearDown() override { reset_ged2flat_state(); }
};

// The record of fields with these values (newest last in values, as
// defined), every third one released so that it reads as its default.
void expect_same_record(const std::vector<std::string> &values)
{
    std::vector<std::string> texts = values, defaults(values.size());
    std::vector<FLD_STRUCT> fields(values.size());
    FLD_STRUCT *list = nullptr;
    for (size_t i = 0; i < values.size(); i++) {
        FLD_STRUCT &f = fields[i];
        defaults[i] = "d" + std::to_string(i);
        f.default_string = defaults[i].data();
        f.default_len = static_cast<uint32_t>(defaults[i].size());
        f.value = texts[i].data();
        f.value_len = static_cast<uint32_t>(texts[i].size());
        if (i % 3 == 2) { // a value of an earlier generation: released
            f.own_buf = f.value;
            f.own_gen = g2f.valueGeneration - 1;
        }
        f.next = list;
        list = &f;
    }
    REC_STRUCT rec = {};
    rec.rec_type_code = 0;
    rec.field_list = list;
    rec.rec_delim = '\n';
    memory_stream laid, pieces;
    rec.fileptr = laid.fn;
    write_type_record(&rec);
    write_record(pieces.fn, list);
    fputc('\n', pieces.fn);
    std::string expected;
    for (size_t i = 0; i < values.size(); i++)
        expected += i % 3 == 2 ? defaults[i] : values[i];
    expected += '\n';
    const std::string a = laid.take(), b = pieces.take();
    EXPECT_EQ(a.size(), expected.size());
    EXPECT_TRUE(a == expected) << values.size() << " values";
    EXPECT_TRUE(b == expected) << values.size() << " values";
}

TEST_F(RecordWrite, LaidRecordAgainstValueByValue)
{
    // Value lengths across the copy's word sizes, and records that fit
    // the buffer exactly, just do not, or far from it.
    const size_t lengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
    for (size_t len : lengths) {
        std::vector<std::string> values;
        for (size_t i = 0; i < 7; i++)
            values.push_back(std::string(len + i, static_cast<char>('a' + i)));
        expect_same_record(values);
    }
    const size_t buf = G2F_RECORD_BUF;
    for (size_t total : {buf - 2, buf - 1, buf, buf + 1, 3 * buf}) {
        // Records of total bytes with the delimiter: two values, or one.
        const size_t first = total / 2;
        expect_same_record({std::string(first, 'x'), std::string(total - first - 1, 'y')});
        expect_same_record({std::string(total, 'z')});
    }
    expect_same_record({});
}

} // namespace
