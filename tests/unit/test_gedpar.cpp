// Work on the chunks of a file in worker threads (gedpar): every chunk
// comes back once, in order, with the output its work wrote and the
// places its work reported, whatever the chunk size; a chunk's memory
// serves later chunks once released; marks take back output; stopping
// mid-way ends the workers.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string temp_path(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/gedpar-" + std::to_string(getpid()) +
           "-" + name;
}

// The units are the file's lines.  A chunk's work writes, for each line
// that starts in it, the line to out 0 and its length to out 1; it stops
// before a line "stop", writing "x" first and taking it back.  A worker
// whose begin gives none takes no chunk.
struct LineWork {
    int unused = 0;
};

void *begin(void *shared, int32_t)
{
    return shared;
}

void end(void *) {}

void lines(void *, GedChunk *chunk)
{
    int64_t at = chunk->from;
    if (!chunk->first) {
        /* The first line start after a line feed at or after from. */
        ASSERT_EQ(fseeko(chunk->view, chunk->from - 1, SEEK_SET), 0);
        int c;
        at = chunk->from - 1;
        while ((c = std::fgetc(chunk->view)) != EOF) {
            at++;
            if (c == '\n')
                break;
        }
        if (c == EOF)
            return; /* start stays -1 */
    }
    chunk->start = at;
    chunk->end = at;
    ASSERT_EQ(fseeko(chunk->view, at, SEEK_SET), 0);
    char line[256];
    while (chunk->end < chunk->to && std::fgets(line, sizeof line, chunk->view)) {
        size_t marks[2];
        ged_chunk_mark(chunk, 2, marks);
        std::fputs("x", chunk->outs[0]);
        if (std::string(line) == "stop\n") {
            ged_chunk_undo(chunk, 2, marks);
            chunk->stopped = true;
            return;
        }
        ged_chunk_undo(chunk, 2, marks);
        std::fputs(line, chunk->outs[0]);
        std::fprintf(chunk->outs[1], "%zu,", std::string(line).size());
        chunk->end = ftello(chunk->view);
    }
}

// Everything taken back in order, as the programs put it together: a
// chunk that starts where the lines done so far end continues them;
// elsewhere the caller takes lines itself (a stop line as "[caller]")
// until it meets a chunk's start again.
std::string run(const std::string &text, int64_t chunkBytes, int64_t *chunks)
{
    const std::string path = temp_path("lines");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    int fd = open(path.c_str(), O_RDONLY);
    LineWork shared;
    const GedParallelWork work = {&shared, begin, lines, end};
    GED_PARALLEL *p = ged_parallel_start(fd, 0, chunkBytes, 2, &work);
    EXPECT_NE(p, nullptr);
    std::string out, lengths;
    int64_t pos = 0, c = 0;
    const int64_t size = static_cast<int64_t>(text.size());
    while (p != nullptr && pos < size) {
        GedChunkDone done;
        const bool have = ged_parallel_take(p, c, &done);
        if (have && done.start < pos) {
            ged_parallel_release(p, c++);
            continue;
        }
        if (have && done.start == pos) {
            out.append(done.out[0], done.outLen[0]);
            lengths.append(done.out[1], done.outLen[1]);
            pos = done.end;
            ged_parallel_release(p, c++);
            if (!done.stopped)
                continue;
        }
        if (pos >= size)
            break;
        const size_t nl = text.find('\n', static_cast<size_t>(pos));
        const std::string line = text.substr(static_cast<size_t>(pos), nl + 1 - static_cast<size_t>(pos));
        if (line == "stop\n") {
            out += "[caller]";
        } else {
            out += line;
            lengths += std::to_string(line.size()) + ",";
        }
        pos = static_cast<int64_t>(nl + 1);
    }
    *chunks = c;
    ged_parallel_stop(p);
    close(fd);
    std::remove(path.c_str());
    return out + "|" + lengths;
}

std::string numbered(int from, int to)
{
    std::string s;
    for (int i = from; i < to; i++)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

TEST(Parallel, ChunksComeBackInOrderWithTheirOutput)
{
    const std::string text = numbered(0, 3000);
    std::string lengths;
    for (int i = 0; i < 3000; i++)
        lengths += std::to_string(("line " + std::to_string(i) + "\n").size()) + ",";
    for (int64_t size : {7, 100, 4096, 1 << 20}) {
        int64_t chunks = 0;
        EXPECT_EQ(run(text, size, &chunks), text + "|" + lengths) << "chunks of " << size;
        EXPECT_GT(chunks, 0);
    }
}

TEST(Parallel, AStoppedChunkLeavesItsUnitToTheCaller)
{
    const std::string text = numbered(0, 500) + "stop\n" + numbered(500, 1000);
    for (int64_t size : {64, 512, 1 << 20}) {
        int64_t chunks = 0;
        const std::string got = run(text, size, &chunks);
        EXPECT_EQ(got.substr(0, got.find('|')), numbered(0, 500) + "[caller]" + numbered(500, 1000))
            << "chunks of " << size;
    }
}

TEST(Parallel, NotForEverything)
{
    const GedParallelWork work = {nullptr, begin, lines, end};
    FILE *pipe = popen("printf x", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(ged_parallel_start(fileno(pipe), 0, 100, 1, &work), nullptr);
    pclose(pipe);
    const std::string path = temp_path("small");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fputs("abc\n", f);
    std::fclose(f);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(ged_parallel_start(fd, 4, 100, 1, &work), nullptr); /* nothing past base */
    EXPECT_EQ(ged_parallel_start(fd, 0, 100, GED_PARALLEL_OUTS + 1, &work), nullptr);
    setenv("GEDCOM_THREADS", "0", 1);
    EXPECT_EQ(ged_parallel_start(fd, 0, 100, 1, &work), nullptr);
    unsetenv("GEDCOM_THREADS");
    close(fd);
    std::remove(path.c_str());
}

TEST(Parallel, StoppingMidWayEndsTheWorkers)
{
    const std::string path = temp_path("stop");
    FILE *f = std::fopen(path.c_str(), "wb");
    const std::string text = numbered(0, 20000);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    int fd = open(path.c_str(), O_RDONLY);
    LineWork shared;
    const GedParallelWork work = {&shared, begin, lines, end};
    GED_PARALLEL *p = ged_parallel_start(fd, 0, 256, 2, &work);
    ASSERT_NE(p, nullptr);
    GedChunkDone done;
    ASSERT_TRUE(ged_parallel_take(p, 0, &done));
    EXPECT_EQ(done.start, 0);
    ged_parallel_release(p, 0);
    ged_parallel_stop(p); /* with most chunks never taken */
    close(fd);
    std::remove(path.c_str());
}

} // namespace
