/*
 * fuzz_support.cpp: scratch folder, tracking heap, stream tracking and
 * the exit hook shared by every harness (see fuzz_support.h).
 */
#include "fuzz_support.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace fz {

long errors_seen = 0;

namespace {

std::string scratch_dir;
std::unordered_set<void *> *live; /* blocks handed to the library */
std::vector<FILE *> *streams;      /* streams the input opened     */
std::vector<std::string> *known;   /* names fuzz_fopen opens as is */
std::string read_fallback;

jmp_buf exit_jump;
bool exit_armed = false;
int exit_status = 0;

/* Output files a program may create: a few, chosen by path hash, so that
 * arbitrary definitions cannot fill the scratch folder. */
enum { OUTPUT_SLOTS = 8 };

/* Standard output of the programs, kept per input for snapshot(). */
const char STDOUT_FILE[] = "stdout";

std::string slot_name(unsigned slot) { return "out" + std::to_string(slot); }

void *tracked_alloc(size_t size) {
    void *p = std::malloc(size);
    if (p != nullptr)
        live->insert(p);
    return p;
}

void tracked_free(void *p) {
    if (p == nullptr)
        return;
    live->erase(p);
    std::free(p);
}

void remove_scratch() {
    DIR *d = opendir(scratch_dir.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        unlink((scratch_dir + "/" + e->d_name).c_str());
    }
    closedir(d);
    rmdir(scratch_dir.c_str());
}

/* Scratch folders are named after their process, so that the folders of
 * processes that ended without running atexit (a crash, a timeout, a
 * kill) can be told and removed by the next harness process. */
const char SCRATCH_PREFIX[] = "gedfuzz.";

void remove_stale_scratch(const std::string &base) {
    DIR *d = opendir(base.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> stale;
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (std::strncmp(name, SCRATCH_PREFIX, sizeof SCRATCH_PREFIX - 1) != 0)
            continue;
        const char *digits = name + sizeof SCRATCH_PREFIX - 1;
        char *end = nullptr;
        long pid = std::strtol(digits, &end, 10);
        if (*digits == '\0' || *end != '\0' || pid <= 0)
            continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(base + "/" + name);
    }
    closedir(d);
    std::string keep = scratch_dir;
    for (const std::string &dir : stale) {
        scratch_dir = dir;
        remove_scratch();
    }
    scratch_dir = keep;
}

FILE *track(FILE *fp) {
    if (fp != nullptr)
        streams->push_back(fp);
    return fp;
}

bool is_std_stream(FILE *fp) { return fp == stdin || fp == stdout || fp == stderr; }

} // namespace

void init_process() {
    static bool done = false;
    if (done)
        return;
    done = true;
    live = new std::unordered_set<void *>;
    streams = new std::vector<FILE *>;
    known = new std::vector<std::string>;
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp ? tmp : "/tmp";
    remove_stale_scratch(base);
    scratch_dir = base + "/" + SCRATCH_PREFIX + std::to_string(getpid());
    remove_scratch(); /* left by an earlier process with this id */
    if (mkdir(scratch_dir.c_str(), 0700) != 0)
        fail("cannot make the scratch folder");
    std::atexit(remove_scratch);
    if (std::freopen("/dev/null", "r", stdin) == nullptr ||
        std::freopen(scratch(STDOUT_FILE), "w", stdout) == nullptr)
        fail("cannot point stdin at /dev/null and stdout at a scratch file");
    ged_set_heap(tracked_alloc, tracked_free);
    /* A run is left by a jump out of exit and the next one begins at
     * once: background readers and writers of the library would outlive
     * their run, so the programs read and write plainly here. */
    setenv("GEDCOM_THREADS", "0", 1);
}

const char *scratch(const char *name) {
    static std::string bufs[2];
    static int next = 0;
    std::string &s = bufs[next];
    next ^= 1;
    s = scratch_dir + "/" + name;
    return s.c_str();
}

void write_file(const char *name, const void *data, size_t size) {
    FILE *fp = std::fopen(scratch(name), "wb");
    if (fp == nullptr)
        fail("cannot write a scratch file");
    if (size > 0 && std::fwrite(data, 1, size, fp) != size)
        fail("short write to a scratch file");
    std::fclose(fp);
}

FILE *open_bytes(const char *name, const uint8_t *data, size_t size, const char *mode) {
    write_file(name, data, size);
    FILE *fp = std::fopen(scratch(name), mode);
    if (fp == nullptr)
        fail("cannot open a scratch file");
    return track(fp);
}

void begin_input() {
    /* A program may have read from or written to the standard streams in
     * a way that set their indicators (a definition can name SCREEN as an
     * input); one run never sees another's. */
    std::clearerr(stdin);
    std::fflush(stdout);
    std::clearerr(stdout);
    if (ftruncate(fileno(stdout), 0) != 0)
        fail("cannot empty the scratch standard output");
    std::rewind(stdout);
    curPool = nullptr;
    ged_set_error_handler(nullptr);
    numFuncsUsed = 0;
    /* A run left by a jump may have frozen a grammar it never thawed. */
    ged_thaw_grammar();
    errors_seen = 0;
}

void end_input() {
    for (FILE *fp : *streams)
        if (!is_std_stream(fp))
            std::fclose(fp);
    streams->clear();
    std::fflush(stdout);
    for (void *p : *live)
        std::free(p);
    live->clear();
    curPool = nullptr;
}

size_t live_blocks() { return live->size(); }

std::string snapshot_outputs() {
    std::fflush(stdout);
    std::string all;
    for (unsigned slot = 0; slot <= OUTPUT_SLOTS; ++slot) {
        std::string name = slot < OUTPUT_SLOTS ? slot_name(slot) : STDOUT_FILE;
        all += "\n== " + name + ": ";
        FILE *fp = std::fopen(scratch(name.c_str()), "rb");
        if (fp == nullptr) {
            all += "(none)";
            continue;
        }
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
            all.append(buf, n);
        std::fclose(fp);
    }
    return all;
}

void clear_outputs() {
    for (unsigned slot = 0; slot < OUTPUT_SLOTS; ++slot)
        unlink(scratch(slot_name(slot).c_str()));
    std::fflush(stdout);
    if (ftruncate(fileno(stdout), 0) != 0)
        fail("cannot empty the scratch standard output");
    std::rewind(stdout);
}

bool run_twice(const uint8_t *data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h % TWICE_ONE_IN == 0;
}

int16_t keep_going(int16_t, NODE *) {
    ++errors_seen;
    return 1;
}

void clear_known_files() {
    known->clear();
    read_fallback.clear();
}

void add_known_file(const char *name) { known->push_back(name); }

void set_read_fallback(const char *name) { read_fallback = name ? name : ""; }

int run_program(int (*prog_main)(int, char **), int argc, char **argv, int *status) {
    exit_armed = true;
    if (setjmp(exit_jump) != 0) {
        exit_armed = false;
        *status = exit_status;
        return 0;
    }
    *status = prog_main(argc, argv);
    exit_armed = false;
    return 1;
}

void fail(const char *what) {
    std::fprintf(stderr, "\n*** harness check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace fz

extern "C" void fuzz_exit(int status) {
    if (!fz::exit_armed)
        std::exit(status);
    fz::exit_status = status;
    std::longjmp(fz::exit_jump, 1);
}

extern "C" FILE *fuzz_fopen(const char *path, const char *mode) {
    using namespace fz;
    if (path == nullptr || mode == nullptr)
        return nullptr;
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0)
        return nullptr; /* a folder, or no name: the real open fails too */
    for (const std::string &k : *known)
        if (k == base)
            return track(std::fopen(scratch(base), mode));
    bool reading = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
    if (reading) {
        if (read_fallback.empty() || *base == 'x' || *base == 'X')
            return nullptr;
        return track(std::fopen(scratch(read_fallback.c_str()), mode));
    }
    unsigned h = 2166136261u;
    for (const char *p = path; *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return track(std::fopen(scratch(slot_name(h % OUTPUT_SLOTS).c_str()), mode));
}

extern "C" int fuzz_fclose(FILE *fp) {
    using namespace fz;
    if (fp == nullptr)
        return EOF;
    if (is_std_stream(fp))
        return std::fflush(fp); /* the process keeps its standard streams */
    for (size_t i = 0; i < streams->size(); ++i)
        if ((*streams)[i] == fp) {
            streams->erase(streams->begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    return std::fclose(fp);
}

extern "C" int fuzz_fcloseall(void) {
    using namespace fz;
    for (FILE *fp : *streams)
        if (!is_std_stream(fp))
            std::fclose(fp);
    streams->clear();
    std::fflush(stdout);
    return 0;
}
