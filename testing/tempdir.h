// Test support: private temporary directories and files under $TMPDIR
// (/tmp when unset), removed with everything in them, and whole-file reads
// and writes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// Where temporary things go: $TMPDIR, or /tmp.
inline std::string TempRoot() {
    const char *dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A new private directory TempRoot()/prefix-XXXXXX; "" when it could not be
// made.
inline std::string MakeTempDir(const std::string &prefix) {
    std::string pattern = TempRoot() + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// Removes a tree; a missing one is no error.
inline void RemoveTree(const std::string &path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A directory made at construction and removed with its contents at the end
// of the scope; `path` is empty when it could not be made.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string &prefix = "ostrel-test") : path(MakeTempDir(prefix)) {}
    ~TempDir() { RemoveTree(path); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string File(const std::string &name) const { return path + "/" + name; }
};

// An empty file made at construction and removed at the end of the scope.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string &prefix = "ostrel-test") {
        std::string pattern = TempRoot() + "/" + prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        path = name.data();
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
};

// The whole file; "" when it cannot be read (a directory included).
inline std::string ReadFile(const std::string &path) {
    std::string text;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return text;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    std::fclose(file);
    return text;
}

// Replaces the file with `text`; false when it could not be written.
inline bool WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

}  // namespace testsupport
