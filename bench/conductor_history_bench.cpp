// Recording a visit in a global history of 50,000 entries: in memory, and
// with the history file saved as every recorded visit does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "conductor/history.h"
#include "conductor/prefs.h"
#include "runtime/dict.h"

namespace {

void NoSave() {}

std::string Url(int i) {
    char url[96];
    std::snprintf(url, sizeof url, "http://host%d.example/path/%d/index.html", i % 211, i);
    return url;
}

void Fill(int count) {
    GHIST_Free();
    GHIST_SetChangedHook(NoSave);
    for (int i = 0; i < count; ++i)
        GHIST_AddVisit(Url(i).c_str(), "A page title of ordinary length", 1000000 + i);
}

// Revisits an old entry (the common case: it moves to the end) or adds a new one.
void BM_HistoryAddVisit(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const bool revisit = state.range(1) != 0;
    Fill(count);
    int next = count;
    time_t when = 2000000;
    for (auto _ : state) {
        std::string url = revisit ? Url(next++ % count) : Url(next++);
        benchmark::DoNotOptimize(GHIST_AddVisit(url.c_str(), "Visited again", ++when));
    }
    GHIST_Free();
    GHIST_SetChangedHook(nullptr);
}
BENCHMARK(BM_HistoryAddVisit)->Args({50000, 1})->Args({50000, 0});

// Every visit the browser records also rewrites the history file.
void BM_HistoryAddVisitAndSave(benchmark::State &state) {
    char pattern[] = "/tmp/ostrel-history-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Prefs_Directory", pattern);
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Global_History_File", "history.html");
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "History_Expire_Days", "-1");
    const int count = static_cast<int>(state.range(0));
    Fill(count);
    GHIST_SetChangedHook(nullptr);
    int next = 0;
    time_t when = 2000000;
    for (auto _ : state)
        benchmark::DoNotOptimize(GHIST_AddVisit(Url(next++ % count).c_str(), "Again", ++when));
    GHIST_Free();
    PREFS_Terminate();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_HistoryAddVisitAndSave)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
