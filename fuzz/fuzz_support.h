// Shared pieces of the fuzz targets: cutting an input into pieces of random
// size (as data arrives from a network), network Buffers over them, a
// scratch directory for the targets that read files, and the checks that
// stop a run when a target's own expectation fails.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/netbuf.h"
#include "testing/tempdir.h"

namespace fuzz {

// An input whose first four bytes seed the sizes of the pieces the rest is
// cut into: mostly short pieces, now and then a long one, so that every
// field of a format gets cut somewhere across the runs.
class Pieces {
  public:
    Pieces(const uint8_t *data, size_t size) {
        if (size >= 4) {
            std::memcpy(&state_, data, 4);
            data += 4;
            size -= 4;
        }
        state_ |= 1;
        data_ = reinterpret_cast<const char *>(data);
        size_ = size;
    }

    const char *data() const { return data_; }
    size_t size() const { return size_; }
    bool done() const { return at_ >= size_; }

    // The next piece; its length is 0 only once all is taken.
    std::string Next() {
        size_t n = NextLength();
        std::string piece(data_ + at_, n);
        at_ += n;
        return piece;
    }

    // A number from the seed's sequence, below `limit` (limit > 0).
    uint32_t Choose(uint32_t limit) { return Random() % limit; }

  private:
    uint32_t Random() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    size_t NextLength() {
        size_t left = size_ - at_;
        if (left == 0) return 0;
        uint32_t r = Random();
        size_t n = r % 8 == 0 ? 1 + (r >> 3) % 4096 : 1 + (r >> 3) % 16;
        return n < left ? n : left;
    }

    uint32_t state_ = 1;
    const char *data_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
};

// A Buffer record over caller memory, as a net handler hands it on; Release
// only counts.
struct PieceBuffer {
    Buffer buffer{};
    int released = 0;

    explicit PieceBuffer(std::string &piece) {
        buffer.read_pos = piece.empty() ? nullptr : &piece[0];
        buffer.length = static_cast<int>(piece.size());
        buffer.block = buffer.read_pos;
        buffer.write_pos = buffer.read_pos + piece.size();
        buffer.capacity = buffer.length;
        buffer.Release = [](Buffer *b) { ++*static_cast<int *>(b->user_data); };
        buffer.user_data = &released;
    }
    Buffer *get() { return &buffer; }
};

// A private directory for the targets that read files, under $TMPDIR (or
// /tmp), removed when the program ends.
inline const std::string &ScratchDir() {
    // Kept for the whole run: the clean-up at exit still needs the name.
    static const std::string *dir = [] {
        auto *made = new std::string(testsupport::MakeTempDir("ostrel-fuzz"));
        if (made->empty()) std::abort();
        std::atexit([] { testsupport::RemoveTree(ScratchDir()); });
        return made;
    }();
    return *dir;
}

inline std::string ScratchFile(const std::string &name) { return ScratchDir() + "/" + name; }

inline void WriteFile(const std::string &path, const void *data, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

using testsupport::ReadFile;

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The lines of a text in sorted order.
inline std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every line of `part` (sorted) must be in `whole` (sorted); the missing
// ones are shown before the stop.
inline void CheckIncludes(const std::vector<std::string> &whole,
                          const std::vector<std::string> &part) {
    if (std::includes(whole.begin(), whole.end(), part.begin(), part.end())) return;
    std::vector<std::string> missing;
    std::set_difference(part.begin(), part.end(), whole.begin(), whole.end(),
                        std::back_inserter(missing));
    for (const std::string &line : missing) std::fprintf(stderr, "missing: %s\n", line.c_str());
    __builtin_trap();
}

// Two texts that must be equal; both are shown before the stop.
inline void CheckSame(const std::string &first, const std::string &second) {
    if (first == second) return;
    std::fprintf(stderr, "---- first\n%s\n---- second\n%s\n----\n", first.c_str(), second.c_str());
    __builtin_trap();
}

}  // namespace fuzz
