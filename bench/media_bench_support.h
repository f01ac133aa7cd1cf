// What the image benchmarks share: a 24-bit display for the image handlers,
// request services that keep the finished document, a picture made once per
// run by external tools, and the loop that feeds a data sink in blocks.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_system.h"
#include "media/image/image_document.h"
#include "runtime/netbuf.h"

namespace media_bench {

// A picture: its file (for the external decoders), its bytes, its pixels.
// The file goes with the picture: the run leaves nothing in the temporary
// folder.
struct Picture {
    std::string path;
    std::string data;
    long pixels = 0;

    Picture() = default;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    Picture(Picture &&other) noexcept
        : path(std::move(other.path)), data(std::move(other.data)), pixels(other.pixels) {
        other.path.clear();
    }
    ~Picture() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// The display the image handlers are set up for: 24 or 8 bits deep, the
// latter with a 6 x 6 x 6 colour cube.
inline int &BenchDepth() {
    static int depth = 24;
    return depth;
}

inline int BenchColorInfo(int kind, void **out) {
    static SystemDisplayInfo display{};
    static SystemDitherCube cube = [] {
        SystemDitherCube c{};
        c.red_levels = c.green_levels = c.blue_levels = 6;
        c.entry_count = 216;
        for (int e = 0; e < 216; e++) c.pixels[e] = 40 + e;
        return c;
    }();
    if (kind == COLORINFO_DITHER_CUBE && BenchDepth() == 8) {
        *out = &cube;
        return 1;
    }
    if (kind != COLORINFO_DISPLAY) return RC_FAIL;
    display.depth = BenchDepth();
    *out = &display;
    return 1;
}

// The image handlers set up for a display of `depth` bits, as their
// InitializeHandler would.
inline void UseDisplay(int depth) {
    static const API_System system = {BenchColorInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
    BenchDepth() = depth;
    IMAGE_SetSystemServices(&system);
    IMAGE_SetDefaults();
}

inline void UseTrueColourDisplay() { UseDisplay(24); }

// A file of this run in the temporary folder, told apart by its suffix.
inline std::string TempPath(const std::string &suffix) {
    return std::string(P_tmpdir) + "/ostrel_media_bench_" + std::to_string(getpid()) + suffix;
}

// Makes a picture of `pixels` pixels: runs `command`, which writes it to
// `path`, then reads it back. Aborts when the tools fail.
inline Picture MakePicture(const std::string &path, const std::string &command, long pixels) {
    Picture p;
    p.path = path;
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", path.c_str());
        std::remove(path.c_str());
        std::abort();
    }
    p.data = bench::ReadFile(p.path);
    p.pixels = pixels;
    UseTrueColourDisplay();
    return p;
}

// Pixels decoded per second, next to the bytes.
inline void CountPixels(benchmark::State &state, const Picture &p) {
    state.counters["pixels"] =
        benchmark::Counter(double(p.pixels), benchmark::Counter::kIsIterationInvariantRate);
}

inline int Ready(void *, void *) { return 1; }
inline int Visited(void *request, void *document, int) {
    *static_cast<void **>(request) = document;
    return 1;
}

// Feeds the picture to a new data sink of `sink` per iteration, `block`
// bytes a Write, and frees the document it made.
inline void Decode(benchmark::State &state, const API_Stream *sink, const Picture &p,
                   size_t block) {
    static const API_Request services = {nullptr, nullptr, nullptr, nullptr, Ready,  Visited,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    for (auto _ : state) {
        void *document = nullptr;
        void *instance = nullptr;
        sink->Create(&document, &services, &instance);
        sink->Begin(instance, nullptr, nullptr, 0, nullptr, nullptr);
        for (size_t at = 0; at < p.data.size(); at += block) {
            Buffer buffer{};
            buffer.read_pos = const_cast<char *>(p.data.data()) + at;
            buffer.length = int(std::min(block, p.data.size() - at));
            int hold;
            sink->Write(instance, int32_t(at), &buffer, &hold);
        }
        int hold;
        sink->End(instance, 1, &hold);
        benchmark::DoNotOptimize(document);
        IMAGE_DocumentTable.Destroy(document);
    }
    bench::CountBytes(state, p.data.size());
    CountPixels(state, p);
}

// An external decoder on the same file, a process per iteration.
inline void DecodeWithTool(benchmark::State &state, const std::string &program,
                           const std::string &arguments, const Picture &p) {
    bench::TimeTool(state, program, program + " " + arguments + " " + p.path, p.data.size());
    CountPixels(state, p);
}

}  // namespace media_bench
