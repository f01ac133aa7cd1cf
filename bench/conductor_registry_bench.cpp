// Handler look-ups by scheme and by name over a registry of the size the
// browser runs with, and typed preference reads from a filled store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/prefs.h"

namespace {

// Loads one stub component that answers for 26 URL handlers, then times finding them by scheme and
// by name; two more benchmarks read and write a preference. Handler fills g_schemes while the
// component is being loaded, and the scheme benchmark takes its keys from there, so loading must
// come before the first look-up.
const int kHandlers = 26;  // the internal, static, SSL and cache handlers
char g_schemes[kHandlers][16];
int g_marker;
// The address of g_marker stands in for a real interface: the look-ups need a pointer to return,
// and nothing here calls through it.
ApiEntry g_apis[] = {{API_ID_URL, &g_marker}};

int Info(ComponentInfo *) { return 1; }
int Count() { return kHandlers; }
// The criteria pointer leads into g_schemes, which outlives the call, while the name is written
// into the caller's own structure. Index 25 yields "scheme25" and "Handler25".
int Handler(int index, HandlerInfo *info) {
    std::snprintf(g_schemes[index], sizeof g_schemes[index], "scheme%d", index);
    info->iHandlerType = HANDLER_URL;
    info->criteria_form = CRITERIA_SCHEME;
    info->criteria = g_schemes[index];
    info->interface_count = 1;
    info->interfaces = g_apis;
    std::snprintf(info->name, sizeof info->name, "Handler%d", index);
    return 1;
}
int Free(int, HandlerInfo *) { return 1; }
int Init(int, void *, ServiceList, int) { return 1; }
int Terminate(int, int) { return 1; }
int TerminateComponent() { return 1; }
// The entries are matched by position, so their order must follow the members of
// ComponentEntryTable.
const ComponentEntryTable kTable = {Info, Count,     Handler,           Free,
                                    Init, Terminate, TerminateComponent};
int Entry(const ComponentEntryTable **out) {
    *out = &kTable;
    return 1;
}

void BM_FindHandlerByScheme(benchmark::State &state) {
    COMPTABL_Initialize();
    COMPTABL_LoadStaticComponent(Entry);
    int i = 0;
    for (auto _ : state) {
        // Cycles through all 26 schemes, so the figure averages early and late positions in the
        // registry.
        const char *key = g_schemes[i++ % kHandlers];
        benchmark::DoNotOptimize(COMPTABL_FindHandlerApi(CRITERIA_SCHEME, key, API_ID_URL));
    }
    COMPTABL_Terminate();
}
BENCHMARK(BM_FindHandlerByScheme);

void BM_FindHandlerByName(benchmark::State &state) {
    COMPTABL_Initialize();
    COMPTABL_LoadStaticComponent(Entry);
    // 25 is the highest index Handler names. The key is in lower case, where Handler writes a
    // capital H.
    for (auto _ : state) benchmark::DoNotOptimize(COMPTABL_FindHandlerByName("handler25"));
    COMPTABL_Terminate();
}
BENCHMARK(BM_FindHandlerByName);

void BM_PrefsGetInt(benchmark::State &state) {
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    // The value goes in as text and is read back below as a number.
    PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Doc_Cache_Size", "4");
    for (auto _ : state)
        benchmark::DoNotOptimize(PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Doc_Cache_Size"));
    PREFS_Terminate();
}
BENCHMARK(BM_PrefsGetInt);

void BM_PrefsSetLegacyOption(benchmark::State &state) {
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    // The two values alternate, so each call after the first replaces a different value instead of
    // storing the same one again.
    const char *values[] = {"2", "3"};
    int i = 0;
    for (auto _ : state)
        PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Max_Connections", values[i++ & 1]);
    PREFS_Terminate();
}
BENCHMARK(BM_PrefsSetLegacyOption);

}  // namespace

BENCHMARK_MAIN();
