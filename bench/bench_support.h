// What the benchmarks share: reading a file whole, finding the largest HTML
// page installed on the machine, and timing an external program next to
// ours on the same input.
#pragma once

#include <benchmark/benchmark.h>

#include <errno.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Bytes handled per iteration, for the bytes-per-second figure.
inline void CountBytes(benchmark::State &state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string &path) {
    std::string data;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
        std::fclose(f);
    }
    return data;
}

// The text of the largest .html or .htm file under /usr/share/doc, its path
// in *name; empty when there is none.
inline std::string LargestInstalledPage(std::string *name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    uintmax_t best = 0;
    fs::recursive_directory_iterator it("/usr/share/doc",
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::error_code e2;
        if ((ext == ".html" || ext == ".htm") && fs::is_regular_file(it->path(), e2)) {
            uintmax_t size = fs::file_size(it->path(), e2);
            if (!e2 && size > best) {
                best = size;
                *name = it->path().string();
            }
        }
    }
    return name->empty() ? std::string() : ReadFile(*name);
}

// Runs `command` through the shell once per iteration, counting `bytes` of
// input each time; the row is skipped when `program` is not installed or a
// run fails.
inline void TimeTool(benchmark::State &state, const std::string &program,
                     const std::string &command, size_t bytes) {
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError((program + " failed").c_str());
            return;
        }
    }
    CountBytes(state, bytes);
}

// A program built beside the benchmarks, by its path in the build tree
// (such as "html/engine/html2text").
inline std::string BuiltProgram(const std::string &relative) {
    char self[PATH_MAX] = "";
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/')) + "/../" + relative;
}

// Runs `command` through the shell under run_measured (built beside the
// benchmarks) and waits for it: forked from here, the shell would report
// this benchmark's own memory as its peak. Its peak resident memory (the
// shell's and what it ran, in KiB) in *peak and, when asked, the processor
// time they took (user and system, in seconds) in *cpu. False when it could
// not run or failed.
inline bool RunMeasured(const std::string &command, long *peak, double *cpu = nullptr) {
    const std::string helper = BuiltProgram("bench/run_measured");
    int out[2];
    if (pipe(out) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(helper.c_str(), "run_measured", "/bin/sh", "-c", command.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string figures;
    char chunk[128];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) figures.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    double seconds = 0, wall = 0;
    if (std::sscanf(figures.c_str(), "%lf %lf %ld", &seconds, &wall, peak) != 3) return false;
    if (cpu) *cpu = seconds;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process per iteration, as TimeTool, with the largest peak memory of
// the runs as the counter "peak_MiB" and the processor time a run took on
// average as "cpu_ms": on a busy machine the wall time also holds the
// waits for a processor.
inline void TimeProcess(benchmark::State &state, const std::string &program,
                        const std::string &command, size_t bytes) {
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError((program + " is not there").c_str());
        return;
    }
    long largest = 0;
    double cpu_total = 0;
    for (auto _ : state) {
        long peak = 0;
        double cpu = 0;
        if (!RunMeasured(command, &peak, &cpu)) {
            state.SkipWithError((program + " failed").c_str());
            return;
        }
        if (peak > largest) largest = peak;
        cpu_total += cpu;
    }
    CountBytes(state, bytes);
    state.counters["peak_MiB"] = double(largest) / 1024.0;
    state.counters["cpu_ms"] = 1000.0 * cpu_total / double(state.iterations());
}

// The browser built beside the running benchmark (bench/ and shell/ are
// folders of one build tree).
inline std::string OurProgram() {
    char self[PATH_MAX] = "";
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/')) + "/../shell/ostrel";
}

}  // namespace bench
