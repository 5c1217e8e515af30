// Work on the chunks of a file in worker threads (gedpar): every chunk
// comes back once, in order, with the output its work wrote and the
// places its work reported, whatever the chunk size; a chunk's memory
// serves later chunks once released; marks take back output; stopping
// mid-way ends the workers.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The highest worker number begun so far.
std::atomic<int32_t> highestWorker{-1};

void *begin(void *shared, int32_t number)
{
    int32_t seen = highestWorker.load();
    while (number > seen && !highestWorker.compare_exchange_weak(seen, number)) {
    }
    return shared;
}

void end(void *) {}

void lines(void *, GedChunk *chunk)
{
    const int64_t at = ged_chunk_line_start(chunk, "", false);
    if (at < 0)
        return; /* start stays -1 */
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

// The caller's own loop (ged_parallel_run's step): one line from its own
// stream, written as the work writes it, a stop line as "[caller]".
struct Caller {
    FILE *in;
    FILE *outs[2];
    int64_t at;
};

bool caller_line(void *context, int64_t from, int64_t *next)
{
    Caller *c = static_cast<Caller *>(context);
    if (from >= 0 && from != c->at) {
        EXPECT_EQ(fseeko(c->in, from, SEEK_SET), 0);
    }
    char line[256];
    if (!std::fgets(line, sizeof line, c->in))
        return false;
    if (std::string(line) == "stop\n") {
        std::fputs("[caller]", c->outs[0]);
    } else {
        std::fputs(line, c->outs[0]);
        std::fprintf(c->outs[1], "%zu,", std::string(line).size());
    }
    *next = c->at = ftello(c->in);
    return true;
}

std::string contents(FILE *f)
{
    std::string s;
    std::rewind(f);
    int ch;
    while ((ch = std::fgetc(f)) != EOF)
        s += static_cast<char>(ch);
    std::fclose(f);
    return s;
}

// The whole file through workers and the caller, as the programs run it:
// both outputs, "|" between them.
std::string run(const std::string &text, int64_t chunkBytes, int32_t maxWorkers = 0)
{
    const std::string path = temp_path("lines");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    Caller caller = {std::fopen(path.c_str(), "rb"), {std::tmpfile(), std::tmpfile()}, 0};
    LineWork shared;
    const GedParallelWork work = {&shared, begin, lines, end};
    GED_PARALLEL *p =
        maxWorkers > 0
            ? ged_parallel_start_at_most(fileno(caller.in), 0, chunkBytes, 2, &work, maxWorkers)
            : ged_parallel_start(fileno(caller.in), 0, chunkBytes, 2, &work);
    EXPECT_NE(p, nullptr);
    ged_parallel_run(p, 0, caller.outs, 2, caller_line, &caller);
    std::fclose(caller.in);
    std::remove(path.c_str());
    return contents(caller.outs[0]) + "|" + contents(caller.outs[1]);
}

std::string numbered(int from, int to)
{
    std::string s;
    for (int i = from; i < to; i++)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

TEST(Parallel, EveryLineOnceInFileOrder)
{
    const std::string text = numbered(0, 3000);
    std::string lengths;
    for (int i = 0; i < 3000; i++)
        lengths += std::to_string(("line " + std::to_string(i) + "\n").size()) + ",";
    for (int64_t size : {7, 100, 4096, 1 << 20})
        EXPECT_EQ(run(text, size), text + "|" + lengths) << "chunks of " << size;
}

// Workers started when at most a few are asked: no more than asked, and
// never fewer than two; the output as ever.
TEST(Parallel, AtMostTheWorkersAsked)
{
    const std::string text = numbered(0, 3000);
    const std::string plain = run(text, 100);
    for (int32_t most : {1, 2, 3}) {
        highestWorker = -1;
        EXPECT_EQ(run(text, 100, most), plain) << "at most " << most;
        EXPECT_LE(highestWorker.load(), std::max(most, 2) - 1) << "at most " << most;
        EXPECT_GE(highestWorker.load(), 1) << "at most " << most;
    }
}

// A caller that writes each chunk itself: the work notes in out 1 where
// each line begins in out 0 (ged_chunk_written, which sets no mark: the
// "x" taken back after it is still taken back), and the caller's emit
// numbers the lines as it writes them, across chunks and its own lines.
void noted_lines(void *, GedChunk *chunk)
{
    const int64_t at = ged_chunk_line_start(chunk, "", false);
    if (at < 0)
        return;
    chunk->start = chunk->end = at;
    ASSERT_EQ(fseeko(chunk->view, at, SEEK_SET), 0);
    char line[256];
    while (chunk->end < chunk->to && std::fgets(line, sizeof line, chunk->view)) {
        size_t marks[2];
        ged_chunk_mark(chunk, 2, marks);
        const size_t begins = ged_chunk_written(chunk, 0);
        EXPECT_EQ(begins, marks[0]);
        std::fputs("x", chunk->outs[0]);
        EXPECT_EQ(ged_chunk_written(chunk, 0), begins + 1);
        ged_chunk_undo(chunk, 2, marks);
        std::fwrite(&begins, sizeof begins, 1, chunk->outs[1]);
        std::fputs(line, chunk->outs[0]);
        chunk->end = ftello(chunk->view);
    }
}

struct Numbering {
    Caller caller;
    int count;
};

bool numbered_caller_line(void *context, int64_t from, int64_t *next)
{
    Numbering *n = static_cast<Numbering *>(context);
    if (from >= 0 && from != n->caller.at) {
        EXPECT_EQ(fseeko(n->caller.in, from, SEEK_SET), 0);
    }
    char line[256];
    if (!std::fgets(line, sizeof line, n->caller.in))
        return false;
    std::fprintf(n->caller.outs[0], "%d %s", n->count++, line);
    *next = n->caller.at = ftello(n->caller.in);
    return true;
}

void number_chunk(void *context, const GedChunkDone *done)
{
    Numbering *n = static_cast<Numbering *>(context);
    const size_t count = done->outLen[1] / sizeof(size_t);
    for (size_t i = 0; i < count; i++) {
        size_t from, to = done->outLen[0];
        std::memcpy(&from, done->out[1] + i * sizeof from, sizeof from);
        if (i + 1 < count)
            std::memcpy(&to, done->out[1] + (i + 1) * sizeof to, sizeof to);
        std::fprintf(n->caller.outs[0], "%d ", n->count++);
        std::fwrite(done->out[0] + from, 1, to - from, n->caller.outs[0]);
    }
}

TEST(Parallel, TheCallerCanWriteEachChunkItself)
{
    const std::string path = temp_path("emit");
    const std::string text = numbered(0, 3000);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::string want;
    int i = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        want += std::to_string(i++) + " " + text.substr(at, end + 1 - at);
    }
    for (int64_t size : {7, 100, 4096}) {
        Numbering n = {{std::fopen(path.c_str(), "rb"), {std::tmpfile(), std::tmpfile()}, 0}, 0};
        LineWork shared;
        const GedParallelWork work = {&shared, begin, noted_lines, end};
        GED_PARALLEL *p = ged_parallel_start(fileno(n.caller.in), 0, size, 2, &work);
        ASSERT_NE(p, nullptr);
        ged_parallel_run_emit(p, 0, n.caller.outs, 2, numbered_caller_line, number_chunk, &n);
        std::fclose(n.caller.in);
        EXPECT_EQ(contents(n.caller.outs[0]), want) << "chunks of " << size;
        EXPECT_EQ(contents(n.caller.outs[1]), "") << "chunks of " << size;
    }
    std::remove(path.c_str());
}

TEST(Parallel, AStoppedChunkLeavesItsUnitToTheCaller)
{
    const std::string text = numbered(0, 500) + "stop\n" + numbered(500, 1000);
    for (int64_t size : {64, 512, 1 << 20}) {
        const std::string got = run(text, size);
        EXPECT_EQ(got.substr(0, got.find('|')), numbered(0, 500) + "[caller]" + numbered(500, 1000))
            << "chunks of " << size;
    }
}

// Units that write far more than they read: each line writes itself 50
// times (about 600 bytes), so a chunk of the caller's size could not hold
// its output.  Every chunk handed back holds at most half a MiB, and the
// output is still every line's, once, in file order, with the workers
// converting most lines.
struct BlobWork {
    int unused = 0;
};

std::string blob(const std::string &line)
{
    std::string s;
    for (int i = 0; i < 50; i++)
        s += line;
    return s;
}

void blobs(void *, GedChunk *chunk)
{
    const int64_t at = ged_chunk_line_start(chunk, "", false);
    if (at < 0)
        return;
    chunk->start = at;
    chunk->end = at;
    ASSERT_EQ(fseeko(chunk->view, at, SEEK_SET), 0);
    char line[256];
    while (chunk->end < chunk->to && std::fgets(line, sizeof line, chunk->view)) {
        size_t marks[1];
        ged_chunk_mark(chunk, 1, marks);
        std::fputs(blob(line).c_str(), chunk->outs[0]);
        if (!ged_chunk_kept(chunk, 1)) {
            ged_chunk_undo(chunk, 1, marks);
            chunk->stopped = true;
            return;
        }
        chunk->end = ftello(chunk->view);
    }
}

// The caller's step for blobs: its own line's blob, counted.
struct BlobCaller {
    FILE *in;
    FILE *out;
    int64_t at;
    int32_t lines;
};

bool blob_line(void *context, int64_t from, int64_t *next)
{
    BlobCaller *c = static_cast<BlobCaller *>(context);
    if (from >= 0 && from != c->at) {
        EXPECT_EQ(fseeko(c->in, from, SEEK_SET), 0);
    }
    char line[256];
    if (!std::fgets(line, sizeof line, c->in))
        return false;
    std::fputs(blob(line).c_str(), c->out);
    c->lines++;
    *next = c->at = ftello(c->in);
    return true;
}

TEST(Parallel, OutputBeyondAChunksMemoryIsLeftToTheCaller)
{
    const std::string path = temp_path("blobs");
    const std::string text = numbered(0, 40000);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    BlobWork shared;
    const GedParallelWork work = {&shared, begin, blobs, end};

    // Every chunk handed back holds at most half a MiB.
    FILE *in = std::fopen(path.c_str(), "rb");
    GED_PARALLEL *p = ged_parallel_start(fileno(in), 0, 1 << 20, 1, &work);
    ASSERT_NE(p, nullptr);
    GedChunkDone done;
    for (int64_t c = 0; ged_parallel_take(p, c, &done); c++) {
        EXPECT_LE(done.outLen[0], size_t{1} << 19) << "chunk " << c;
        ged_parallel_release(p, c);
    }
    ged_parallel_stop(p);

    // The whole output, in order, with most lines done by the workers.
    ASSERT_EQ(fseeko(in, 0, SEEK_SET), 0);
    BlobCaller caller = {in, std::tmpfile(), 0, 0};
    p = ged_parallel_start(fileno(in), 0, 1 << 20, 1, &work);
    ASSERT_NE(p, nullptr);
    ged_parallel_run(p, 0, &caller.out, 1, blob_line, &caller);
    std::string want;
    for (int i = 0; i < 40000; i++)
        want += blob("line " + std::to_string(i) + "\n");
    const std::string got = contents(caller.out);
    EXPECT_TRUE(got == want) << "output of " << got.size() << " bytes, " << want.size()
                             << " wanted";
    EXPECT_LT(caller.lines, 20000);
    std::fclose(in);
    std::remove(path.c_str());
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

// Where a chunk's first line begins, with and without a lead, for line
// feeds and carriage returns, as far as the scan reaches; without a lead
// the view is left at the start found, the next byte there to be read.
TEST(Parallel, AChunksFirstLine)
{
    const std::string longLine(70000, 'a');
    const std::string text = "ab\n0 x\rcd\n0 y\n" + longLine + "\n0 z\n";
    const std::string path = temp_path("starts");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const int fd = open(path.c_str(), O_RDONLY);
    const int64_t size = static_cast<int64_t>(text.size());
    const int64_t afterLong = size - 4; /* "0 z\n" */
    /* The scan looks at the byte before from and 17 pieces of 4 KiB
     * from there: the line feed ending the long line is the last byte
     * looked at from reachFrom on, and out of reach before it. */
    const int64_t reachFrom = afterLong - 1 - (GED_CHUNK_SCAN / 4096 + 1) * 4096 + 2;
    struct Case {
        int64_t from;
        bool first;
        const char *lead;
        bool crEnds;
        int64_t start;
    } const cases[] = {
        {0, true, "", false, 0},    /* the first chunk: from itself       */
        {1, false, "", false, 3},   /* the line after the next line feed  */
        {3, false, "", false, 3},   /* a line feed just before from       */
        {4, false, "", false, 10},
        {4, false, "", true, 7},    /* a carriage return ends a line too  */
        {1, false, "0 ", true, 3},
        {4, false, "0 ", true, 10}, /* "cd" does not begin with the lead  */
        {14, false, "", false, 14},
        {reachFrom, false, "", false, afterLong},
        {reachFrom - 1, false, "", false, -1}, /* out of the scan's reach */
        {16, false, "0 ", false, -1},
        {afterLong, false, "", false, afterLong},
        {afterLong + 1, false, "", false, size}, /* a start at the end   */
        {afterLong + 1, false, "0 ", false, -1},
    };
    for (const Case &c : cases) {
        FILE *view = ged_open_view(fd);
        ASSERT_NE(view, nullptr);
        GedChunk chunk = {};
        chunk.from = c.from;
        chunk.to = c.from + 1;
        chunk.first = c.first;
        chunk.view = view;
        const int64_t start = ged_chunk_line_start(&chunk, c.lead, c.crEnds);
        EXPECT_EQ(start, c.start) << "from " << c.from << " lead \"" << c.lead << "\"";
        if (start > 0 && start < size && *c.lead == '\0') {
            EXPECT_EQ(ftello(view), start) << "from " << c.from;
            EXPECT_EQ(std::fgetc(view), static_cast<unsigned char>(text[static_cast<size_t>(start)]));
        }
        std::fclose(view);
    }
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
