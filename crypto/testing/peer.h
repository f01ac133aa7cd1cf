// Test-time helpers: run an independent implementation (python3 with its
// cryptography package, the openssl command) and compare with ours. Only the
// toolkit's tests include this.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace tk_test {

typedef std::vector<unsigned char> Bytes;

inline std::string Hex(const unsigned char *p, size_t n) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes &b) { return Hex(b.data(), b.size()); }

inline Bytes Unhex(const std::string &s) {
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back((unsigned char)std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

inline Bytes RandomBytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (auto &c : b) c = (unsigned char)rng();
    return b;
}

// A scratch file removed when the helper goes out of scope.
struct TempFile : testsupport::TempFile {
    TempFile() : testsupport::TempFile("tkpeer") {}
    void Write(const Bytes &data) const {
        testsupport::WriteFile(path, std::string(data.begin(), data.end()));
    }
    Bytes Read() const {
        std::string text = testsupport::ReadFile(path);
        return Bytes(text.begin(), text.end());
    }
};

// Runs a shell command (stopped after 120 seconds) with `input` on its
// standard input; answers its standard output, and its exit status through
// `status`.
inline Bytes Run(const std::string &command, const Bytes &input, int *status = nullptr) {
    std::string out = testsupport::RunCommandWithInput(
        command, std::string(input.begin(), input.end()), 120, testsupport::Errors::Drop, status);
    return Bytes(out.begin(), out.end());
}

inline std::string RunText(const std::string &command, const std::string &input,
                           int *status = nullptr) {
    return testsupport::RunCommandWithInput(command, input, 120, testsupport::Errors::Drop, status);
}

// A python3 script fed `input`; the system interpreter, which carries the
// Debian packages (Cryptodome among them).
inline std::string Python(const std::string &script, const std::string &input,
                          int *status = nullptr) {
    return testsupport::RunPython(script, input, status);
}

inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace tk_test
