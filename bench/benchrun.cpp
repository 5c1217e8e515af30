/*
 * benchrun: runs one command and measures it.
 *
 *   benchrun RESULT_FILE PROGRAM [ARG...]
 *
 * Starts PROGRAM with its arguments (searched in PATH), with this
 * process's standard streams, waits for it and writes one line to
 * RESULT_FILE:
 *
 *   WALL_SECONDS MAX_RSS_KB STATUS CPU_SECONDS
 *
 * WALL_SECONDS is measured on the monotonic clock from just before fork to
 * just after the child was reaped; MAX_RSS_KB is the child's peak resident
 * set (wait4's ru_maxrss, in kilobytes on Linux); STATUS is the exit
 * status, or 128 plus the signal number when the child was killed;
 * CPU_SECONDS is the processor time of all the child's threads, user and
 * system together.
 * benchrun's own exit status is 0 when the measurement was taken, 127 when
 * the program could not be started, 2 on a usage or system error.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: benchrun RESULT_FILE PROGRAM [ARG...]\n");
        return 2;
    }
    FILE *res = fopen(argv[1], "w");
    if (!res) {
        perror(argv[1]);
        return 2;
    }
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        fprintf(stderr, "benchrun: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    pid_t got;
    do {
        got = wait4(pid, &st, 0, &ru);
    } while (got < 0 && errno == EINTR);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (got < 0) {
        perror("wait4");
        return 2;
    }
    double wall = static_cast<double>(t1.tv_sec - t0.tv_sec) +
                  static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255;
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    fprintf(res, "%.6f %ld %d %.6f\n", wall, ru.ru_maxrss, status, cpu);
    if (fclose(res) != 0) {
        perror(argv[1]);
        return 2;
    }
    return status == 127 ? 127 : 0;
}
