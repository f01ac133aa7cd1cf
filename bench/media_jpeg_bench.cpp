// JPEG decoding, process against process: imagedecode (the JPEG data sink on
// a 24-bit display, fed 4096-byte blocks, writing a PPM) next to djpeg with
// the same fast transform writing a PPM, on a 4000 x 3000 photograph-like
// picture, sequential and progressive; and in the process, with and without
// large pages for the rows. Run by hand: build with
// -DOSTREL_BENCH=ON, then bench/media_jpeg_bench.
#include <malloc.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/media_bench_support.h"
#include "media/image/image_rows.h"
#include "media/image/jpeg_stream.h"

namespace {

using media_bench::Picture;

// Fractal plasma with film-like grain, so the coefficients carry as much
// as a photograph's; encoded once per run.
const Picture &Photo(bool progressive) {
    auto make = [](bool progressive) {
        const std::string ppm = media_bench::TempPath(".ppm");
        const std::string path = media_bench::TempPath(progressive ? "_p.jpg" : ".jpg");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 7 -size 4000x3000 plasma:fractal -attenuate 0.6 "
            "+noise Gaussian ppm:" +
                ppm + " && cjpeg -quality 90 " + (progressive ? "-progressive " : "") +
                "-outfile " + path + " " + ppm + "; status=$?; rm -f " + ppm + "; exit $status",
            4000L * 3000L);
    };
    static const Picture sequential = make(false);
    if (!progressive) return sequential;
    static const Picture multi_scan = make(true);
    return multi_scan;
}

void Ours(benchmark::State &state, bool progressive) {
    const Picture &p = Photo(progressive);
    const std::string tool = bench::BuiltProgram("media/imagedecode");
    bench::TimeProcess(state, tool, tool + " " + p.path + " > /dev/null", p.data.size());
    media_bench::CountPixels(state, p);
}

void Djpeg(benchmark::State &state, bool progressive) {
    const Picture &p = Photo(progressive);
    bench::TimeProcess(state, "/usr/bin/djpeg",
                       "/usr/bin/djpeg -dct fast -ppm -outfile /dev/null " + p.path, p.data.size());
    media_bench::CountPixels(state, p);
}

void BM_Imagedecode(benchmark::State &state) { Ours(state, false); }
void BM_Djpeg(benchmark::State &state) { Djpeg(state, false); }
void BM_ImagedecodeProgressive(benchmark::State &state) { Ours(state, true); }
void BM_DjpegProgressive(benchmark::State &state) { Djpeg(state, true); }

// In the process, the JPEG data sink on the sequential picture, its memory
// (18 MB of planes) fresh for each image as in a new process, with it
// advised onto large pages (argument 1) or not (0): what the advice saves
// or costs on this machine. Without the advice the memory comes from the
// allocator, which after the first free would hand the same 18 MB back
// again, warm; a fixed threshold keeps each block its own fresh mapping.
void BM_JpegLargePages(benchmark::State &state) {
    const Picture &p = Photo(false);
    state.SetLabel(state.range(0) ? "large pages" : "small pages");
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    IMAGE_UseLargePages(state.range(0) != 0);
    media_bench::Decode(state, &JPEG_StreamTable, p, 4096);
    IMAGE_UseLargePages(true);
}
BENCHMARK(BM_JpegLargePages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A counter of /proc/vmstat, or -1 where there is none.
double VmCounter(const char *name) {
    std::ifstream in("/proc/vmstat");
    std::string key;
    double value;
    while (in >> key >> value)
        if (key == name) return value;
    return -1;
}

// What fresh rows cost here: a 4000 x 3000 picture's rows (36 MB) taken,
// written once a page and given back, on large pages (argument 1), on large
// pages filled in one call before the first write (2) or on small ones (0),
// as each new imagedecode takes them. Rounds are 150 ms apart, as runs of
// the peer script are, so other programs may take the pages given back in
// between. The processor time of every round is kept: the median, the
// worst, and the share of rounds over four times the fastest (a virtual
// machine whose host takes back free memory makes such rounds pay again
// for every page of it); and the system's count of allocations that
// stalled to compact memory, and of large pages it could not give.
void BM_FreshRows(benchmark::State &state) {
    static const char *const kLabels[] = {"small pages", "large pages", "large pages, filled"};
    state.SetLabel(kLabels[state.range(0)]);
    IMAGE_UseLargePages(state.range(0) != 0);
    const size_t bytes = size_t(4000) * 3000 * 3;
    const double stalls = VmCounter("compact_stall");
    const double fallbacks = VmCounter("thp_fault_fallback");
    std::vector<double> rounds;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        state.ResumeTiming();
        const double start = ThreadCpuMs();
        size_t mapped = 0;
        uint8_t *rows = IMAGE_AllocRows(bytes, &mapped);
        if (!rows) {
            state.SkipWithError("out of memory");
            break;
        }
#ifdef MADV_POPULATE_WRITE
        if (state.range(0) == 2 && mapped) madvise(rows, mapped, MADV_POPULATE_WRITE);
#endif
        for (size_t at = 0; at < bytes; at += 4096) rows[at] = 1;
        benchmark::DoNotOptimize(rows);
        IMAGE_FreeRows(rows, mapped);
        rounds.push_back(ThreadCpuMs() - start);
    }
    IMAGE_UseLargePages(true);
    if (rounds.empty()) return;
    std::sort(rounds.begin(), rounds.end());
    state.counters["median_ms"] = rounds[rounds.size() / 2];
    state.counters["worst_ms"] = rounds.back();
    state.counters["slow_share"] =
        double(std::count_if(rounds.begin(), rounds.end(),
                             [&](double ms) { return ms > 4 * rounds.front(); })) /
        double(rounds.size());
    state.counters["compact_stalls"] = VmCounter("compact_stall") - stalls;
    state.counters["large_page_fallbacks"] = VmCounter("thp_fault_fallback") - fallbacks;
}
BENCHMARK(BM_FreshRows)->Arg(1)->Arg(2)->Arg(0)->Iterations(40)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Imagedecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImagedecodeProgressive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DjpegProgressive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
