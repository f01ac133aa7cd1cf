// Test doubles and fixture helpers shared by the image tests: the display
// services, the conductor's request services, external tools that make the
// fixtures, and feeding a data sink in blocks.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_system.h"
#include "media/image/fake_display.h"
#include "media/image/image_document.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "testing/fake_request.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace media_test {

// ---- Files and tools

// Fixture files live in the test's temporary folder and go when the tests end.
inline std::vector<std::string> &TempFiles() {
    static std::vector<std::string> files;
    return files;
}

class TempFileCleanup : public testing::Environment {
  public:
    void TearDown() override {
        for (const std::string &path : TempFiles()) std::remove(path.c_str());
    }
};
inline testing::Environment *const kTempFileCleanup =
    testing::AddGlobalTestEnvironment(new TempFileCleanup);

inline std::string TempPath(const std::string &name) {
    std::string path =
        testing::TempDir() + "ostrel_media_" + std::to_string(::getpid()) + "_" + name;
    TempFiles().push_back(path);
    return path;
}

inline std::string ReadFile(const std::string &path) { return testsupport::ReadFile(path); }

inline void WriteFile(const std::string &path, const std::string &data) {
    ASSERT_TRUE(testsupport::WriteFile(path, data)) << path;
}

// Runs a shell command (stopped after two minutes); its standard output, or
// fails the test.
inline std::string RunTool(const std::string &command) {
    int status = -1;
    std::string out = testsupport::RunCommand(command, 120, testsupport::Errors::Inherit, &status);
    if (status == -1) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    EXPECT_EQ(status, 0) << command;
    return out;
}

// Reads a binary PNM (P4, P5 or P6): its samples, size and channel count.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::string samples;
};

inline Pnm ParsePnm(const std::string &data) {
    Pnm pnm;
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos])))
            t += data[pos++];
        return t;
    };
    const std::string magic = token();
    pnm.width = std::atoi(token().c_str());
    pnm.height = std::atoi(token().c_str());
    if (magic != "P4") token();  // maxval
    ++pos;                       // the single whitespace before the samples
    pnm.channels = magic == "P6" ? 3 : 1;
    pnm.samples = data.substr(pos);
    return pnm;
}

// ---- Display services

// ---- Request services

using testsupport::FakeDocumentReady;
using testsupport::FakeMarkVisited;
using testsupport::FakeRequest;
using testsupport::FakeRequestTable;

// ---- Feeding a data sink

inline void ReleaseCounted(Buffer *buffer) { ++*static_cast<int *>(buffer->user_data); }

// Writes `data` cut at the given offsets (ascending) and ends with `status`.
// Returns the results of the Writes (the worst one) and the document object.
struct FeedResult {
    int worst_write = 1;
    int released = 0;
    int writes = 0;
};

inline void *BeginSink(const API_Stream *sink, FakeRequest *request,
                       const char *url = "http://h/x") {
    void *instance = nullptr;
    EXPECT_EQ(sink->Create(request, FakeRequestTable(), &instance), 1);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "Content-Type", "image/whatever", -1);
    HDR_Add(&headers, "x-url", url, -1);
    EXPECT_EQ(sink->Begin(instance, nullptr, headers, 0, nullptr, nullptr), 1);
    HDR_Free(headers);
    return instance;
}

inline FeedResult WriteCuts(const API_Stream *sink, void *instance, const std::string &data,
                            const std::vector<size_t> &cuts) {
    FeedResult result;
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(data.size());
    for (size_t end : ends) {
        if (end < start) continue;
        std::string block = data.substr(start, end - start);
        Buffer buffer{};
        buffer.read_pos = block.data();
        buffer.length = int(block.size());
        buffer.write_pos = block.data() + block.size();
        buffer.Release = ReleaseCounted;
        buffer.user_data = &result.released;
        int hold = 7;
        const int r = sink->Write(instance, int32_t(start), &buffer, &hold);
        EXPECT_EQ(hold, 0);
        if (r < result.worst_write) result.worst_write = r;
        ++result.writes;
        start = end;
    }
    return result;
}

inline void *FeedSink(const API_Stream *sink, FakeRequest *request, const std::string &data,
                      const std::vector<size_t> &cuts, int status = 1, FeedResult *out = nullptr) {
    void *instance = BeginSink(sink, request);
    FeedResult result = WriteCuts(sink, instance, data, cuts);
    EXPECT_EQ(result.released, result.writes);
    int hold = 7;
    sink->End(instance, status, &hold);
    if (out) *out = result;
    return request->visited_document;
}

// Cut lists: every single offset for small data, random ones for large.
inline std::vector<std::vector<size_t>> CutPlans(size_t size, unsigned seed = 7) {
    std::vector<std::vector<size_t>> plans;
    plans.push_back({});
    if (size <= 1500) {
        std::vector<size_t> every;  // one byte at a time
        for (size_t i = 1; i < size; ++i) {
            plans.push_back({i});
            every.push_back(i);
        }
        plans.push_back(every);
    } else {
        std::mt19937 rng(seed);
        for (int p = 0; p < 6; ++p) {
            std::vector<size_t> cuts;
            size_t at = 0;
            while (true) {
                at += 1 + rng() % (p % 2 ? 37 : 5000);
                if (at >= size) break;
                cuts.push_back(at);
            }
            plans.push_back(cuts);
        }
        std::vector<size_t> blocks;
        for (size_t at = 4096; at < size; at += 4096) blocks.push_back(at);
        plans.push_back(blocks);
    }
    return plans;
}

// A document's 8-bit rows as RGB through a colour map.
inline std::string MappedRgb(const ImageDocument *doc, const XColor *colour_map) {
    std::string rgb;
    const size_t n = size_t(doc->width) * size_t(doc->height);
    for (size_t i = 0; i < n; ++i) {
        const XColor &c = colour_map[doc->rows[i]];
        rgb += char(c.red >> 8);
        rgb += char(c.green >> 8);
        rgb += char(c.blue >> 8);
    }
    return rgb;
}

inline void DestroyDocument(void *object) {
    if (object) IMAGE_DocumentTable.Destroy(object);
}

}  // namespace media_test
