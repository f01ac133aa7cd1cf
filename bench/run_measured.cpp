// Runs one program and prints what it cost on its own:
//
//   run_measured PROGRAM [ARG...]
//
// prints "CPU WALL PEAK FAULTS": the processor time (user and system, in
// seconds), the wall time from the spawn to the reaping (in seconds), the
// peak resident memory (in KiB) and the page faults served without a read
// (each a fresh page cleared, or a page mapped) of PROGRAM, from wait4. The program's output is
// thrown away (its input and errors are ours); the exit status is its own,
// or 128 and the signal that ended it.
//
// Why a program of its own: the kernel keeps the peak of the memory a process
// had before exec, so a program started from a large runner (a script's
// interpreter, a benchmark holding its pages) reports the runner's size when
// it is smaller. This one is linked statically and spawned from, so what
// comes before the exec is about half a megabyte, below any program that
// loads the C library; sharing its memory until the exec also keeps the
// cost of a copy out of the program's processor time.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double Since(const timespec &start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: run_measured PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        std::fprintf(stderr, "run_measured: %s: %s\n", argv[1], std::strerror(failed));
        return 127;
    }
    int status = 0;
    rusage usage{};
    const pid_t got = wait4(pid, &status, 0, &usage);
    const double wall = Since(start);
    if (got != pid) {
        std::fprintf(stderr, "run_measured: wait4: %s\n", std::strerror(errno));
        return 127;
    }
    std::printf("%.6f %.6f %ld %ld\n", Seconds(usage.ru_utime) + Seconds(usage.ru_stime), wall,
                usage.ru_maxrss, usage.ru_minflt);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
