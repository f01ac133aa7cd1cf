// Dictionary insert, find and remove at 10k and 100k keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/dict.h"

namespace {

std::vector<std::string> Keys(int n) {
    std::vector<std::string> keys;
    keys.reserve(n);
    char key[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(key, sizeof key, "http://host%d.example/path/%d.html", i % 97, i);
        keys.push_back(key);
    }
    return keys;
}

// Adds the keys in list order to a new dictionary, which the caller must release with DICT_Free.
Dictionary *Filled(const std::vector<std::string> &keys) {
    Dictionary *d = DICT_New();
    for (size_t i = 0; i < keys.size(); ++i) DICT_Add(d, keys[i].c_str(), "value", i);
    return d;
}

void BM_DictInsert(benchmark::State &state) {
    const std::vector<std::string> keys = Keys(state.range(0));
    for (auto _ : state) {
        Dictionary *d = Filled(keys);
        benchmark::DoNotOptimize(d->count);
        // Freeing happens with the clock stopped, so the figure covers creating and filling only.
        state.PauseTiming();
        DICT_Free(d);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DictFind(benchmark::State &state) {
    const std::vector<std::string> keys = Keys(state.range(0));
    Dictionary *d = Filled(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DICT_Find(d, keys[i].c_str(), nullptr, nullptr));
        // Goes round the keys in insertion order, so each lookup is for a key that was added.
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    DICT_Free(d);
}
BENCHMARK(BM_DictFind)->Arg(10000)->Arg(100000);

// Removal renumbers every later item, so it is linear in the size; each
// iteration removes one item at a random place and adds it back.
void BM_DictRemove(benchmark::State &state) {
    const std::vector<std::string> keys = Keys(state.range(0));
    Dictionary *d = Filled(keys);
    // The fixed seed repeats the same sequence of places from run to run.
    std::mt19937 rng(1);
    for (auto _ : state) {
        int index = static_cast<int>(rng() % d->count);
        const char *key = nullptr;
        DICT_ItemAt(d, index, &key, nullptr, nullptr);
        // The key is copied while its item still exists, so the add below does not rely on a
        // pointer obtained before the removal.
        std::string copy = key;
        DICT_Remove(d, index);
        DICT_Add(d, copy.c_str(), "value", 0);
    }
    state.SetItemsProcessed(state.iterations());
    DICT_Free(d);
}
BENCHMARK(BM_DictRemove)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
