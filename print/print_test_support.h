// Helpers shared by the printing tests: running the independent checkers
// (the PostScript interpreter, python3) and writing fixture files.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace print_test {

// Runs a shell command (bounded by timeout) and answers its output with
// its error output; *status gets the exit status when asked for.
inline std::string run(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *p = popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

inline void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace print_test
