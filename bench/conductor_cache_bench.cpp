// Purging 1,000 of 20,000 disk cache entries (lowest hit count, then the
// oldest access), data files deleted on a real directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "conductor/diskcache.h"
#include "conductor/prefs.h"

namespace {

// Fills a temporary directory with 20,000 small data files and an index naming them, then times
// only DCACHE_MakeRoom. Every round resets and restarts the cache with the clock stopped, purges
// with it running, and recreates the missing files with it stopped again. The index line and the
// two loops over the files must agree on how a file is named.
const int kEntries = 20000;
const int kFileSize = 1024;

// Truncating the new empty file upwards gives it its 1024 bytes without writing any data.
void MakeFile(const std::string &path) {
    std::ofstream(path, std::ios::binary).close();
    if (truncate(path.c_str(), kFileSize) != 0) std::perror(path.c_str());
}

void BM_CachePurge(benchmark::State &state) {
    const int purged = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/ostrel-cache-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string dir = std::string(pattern) + "/";
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    std::string index;
    for (int i = 0; i < kEntries; ++i) {
        char line[256];
        // The access times all differ, because 7919 shares no factor with 20,000. The last column
        // runs from 0 to 4, so 4,000 entries tie on each value.
        std::snprintf(
            line, sizeof line,
            "F\thttp://host%d.example/doc/%d.html\t%d\t100\t0\t%d\ttext/html\t%sd%05d\t%d\t0\n",
            i % 97, i, kFileSize, 1000 + (i * 7919) % kEntries, dir.c_str(), i, i % 5);
        index += line;
        // Adding 100000 and dropping the first digit pads to five digits: 42 becomes 100042, then
        // d00042, as %05d writes it in the index.
        MakeFile(dir + "d" + std::to_string(100000 + i).substr(1));
    }
    std::ofstream(dir + "main.ndx") << index;
    for (auto _ : state) {
        state.PauseTiming();
        DCACHE_Reset();
        DCACHE_Options.SetOption("main_cache_dir", dir.c_str());
        // 20,000 files of 1024 bytes make exactly 20,000 KB, so the entries fill the whole
        // allowance.
        DCACHE_Options.SetOption("main_cache_kb_size",
                                 std::to_string(kEntries * kFileSize / 1024).c_str());
        DCACHE_Start();
        state.ResumeTiming();
        benchmark::DoNotOptimize(DCACHE_MakeRoom(static_cast<int64_t>(purged) * kFileSize));
        state.PauseTiming();
        // Put the purged files back for the next round.
        for (int i = 0; i < kEntries; ++i) {
            std::string path = dir + "d" + std::to_string(100000 + i).substr(1);
            if (access(path.c_str(), F_OK) != 0) MakeFile(path);
        }
        state.ResumeTiming();
    }
    DCACHE_Reset();
    PREFS_Terminate();
    std::filesystem::remove_all(pattern);
    state.SetItemsProcessed(state.iterations() * purged);
}
BENCHMARK(BM_CachePurge)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
