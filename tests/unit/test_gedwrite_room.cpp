/*
 * Tests of the stream writer at the edge of its stream's buffer: a line
 * that fills the buffer exactly, one that is a byte short of room, and
 * lines that cross from one buffer load to the next, with one-digit and
 * longer levels.  The bytes must be the same whatever the buffer holds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gedcom.h"
#include "test_support.h"

namespace {

class WriterRoom : public test_support::PoolTest {};

/* What ged_fprintf_line writes for each (level, line) in turn through a
 * fully buffered stream whose buffer holds bufSize bytes. */
std::string written(const std::vector<std::pair<int16_t, std::string>> &lines, size_t bufSize)
{
    FILE *fp = std::tmpfile();
    if (fp == nullptr)
        return "<no stream>";
    std::vector<char> buffer(bufSize);
    std::setvbuf(fp, buffer.data(), _IOFBF, bufSize);
    for (const auto &l : lines) {
        NODE *n = ged_copy_node(ged_u(const_cast<char *>(l.second.c_str())), nullptr, nullptr);
        ged_fprintf_line(l.first, n, fp, nullptr);
    }
    std::fflush(fp);
    std::string out;
    std::rewind(fp);
    for (int c; (c = std::getc(fp)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(fp);
    return out;
}

TEST_F(WriterRoom, LinesAtAndAcrossTheBufferEndKeepTheirBytes)
{
    /* "1 ABCDEFGHIJKL\r\n" is 16 bytes: with a 16-byte buffer it fills the
     * buffer exactly; the 17-byte line after it is one byte too long for a
     * fresh buffer; the rest straddle buffer loads. */
    const std::vector<std::pair<int16_t, std::string>> lines = {
        {1, "ABCDEFGHIJKL"}, {1, "ABCDEFGHIJKLM"}, {0, "X"},  {9, "NINE 9"},
        {10, "TEN"},         {-3, "NEG"},          {2, "Y"},  {3, "ABCDEFGHIJK"},
        {4, ""},             {5, "LONGER THAN THE WHOLE BUFFER"}};
    const std::string expected = "1 ABCDEFGHIJKL\r\n1 ABCDEFGHIJKLM\r\n0 X\r\n9 NINE 9\r\n"
                                 "10 TEN\r\n-3 NEG\r\n2 Y\r\n3 ABCDEFGHIJK\r\n4 \r\n"
                                 "5 LONGER THAN THE WHOLE BUFFER\r\n";
    for (size_t size : {15u, 16u, 17u, 19u, 20u, 64u, 4096u})
        EXPECT_EQ(written(lines, size), expected) << "buffer of " << size << " bytes";
}

} // namespace
