// Watching a program of ours or a peer's from a benchmark: what the
// scheduler counted for it, and when its work is done.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace bench {

inline long long NowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// What the scheduler counted for all the live threads of a process, in
// nanoseconds: the time they ran, and the time they were ready to run but
// waited for a processor.
struct SchedTime {
    long long runNs = 0, waitNs = 0;
    bool ok = false;

    // All the time the process wanted a processor, whether it had one or not.
    long long BusyNs() const { return runNs + waitNs; }
};

inline SchedTime ReadSchedTime(pid_t pid) {
    SchedTime total;
    if (pid <= 0) return total;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr) return total;
    total.ok = true;
    while (const struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // "run wait slices"
        const std::string line = testsupport::ReadFile(tasks + "/" + entry->d_name + "/schedstat");
        char *end = nullptr;
        total.runNs += strtoll(line.c_str(), &end, 10);
        total.waitNs += strtoll(end, nullptr, 10);
    }
    closedir(dir);
    return total;
}

// The processor time a private X server has run since this was made, in
// seconds: with one program on the server at a time, what it spent on that
// program's requests (and on the few the benchmark makes to watch it). A
// program that makes many windows or draws much costs the server more
// beside its own time, so a row that counts the program counts this too.
class ServerClock {
  public:
    explicit ServerClock(pid_t server) : server_(server), fromNs_(RunNs()) {}
    // -1 when the server is gone or was never there.
    double Seconds() const {
        const long long now = RunNs();
        return now < 0 || fromNs_ < 0 ? -1 : (now - fromNs_) / 1e9;
    }

  private:
    long long RunNs() const {
        const SchedTime time = ReadSchedTime(server_);
        return time.ok ? time.runNs : -1;
    }
    pid_t server_;
    long long fromNs_;
};

// Decides from samples taken every few milliseconds when a program (with the
// X server that works for it, when given) has finished its work. Quiet: the
// last `quietSteps` samples added at most 5 % of a processor of time run or
// waited for; a program starved by other load runs little but waits, so it
// is not quiet. Done: the end of the last step before that in which the
// program was busy, running or waiting for more than a quarter of it.
class QuietWatch {
  public:
    QuietWatch(pid_t program, pid_t server, size_t quietSteps)
        : program_(program), server_(server), quietSteps_(quietSteps) {}

    // Takes a sample now; true once the program has been quiet long enough.
    bool Sample() {
        long long busy = ReadSchedTime(program_).BusyNs();
        if (server_ > 0) busy += ReadSchedTime(server_).BusyNs();
        samples_.push_back({NowUs(), busy});
        if (samples_.size() <= quietSteps_) return false;
        const Step &first = samples_[samples_.size() - 1 - quietSteps_];
        return samples_.back().busyNs - first.busyNs <= (samples_.back().us - first.us) * 1000 / 20;
    }
    // The end of the last busy step (microseconds on NowUs's clock), or the
    // first sample's time when none was busy.
    long long LastBusyUs() const {
        if (samples_.empty()) return NowUs();
        size_t i = samples_.size() - 1;
        while (i > 0 && (samples_[i].busyNs - samples_[i - 1].busyNs) * 4 <=
                            (samples_[i].us - samples_[i - 1].us) * 1000)
            i--;
        return samples_[i].us;
    }

  private:
    struct Step {
        long long us, busyNs;
    };
    pid_t program_, server_;
    size_t quietSteps_;
    std::vector<Step> samples_;
};

}  // namespace bench
