// Helpers shared by the printing tests: running the independent checkers
// (the PostScript interpreter, python3) and writing fixture files.
#pragma once

#include <string>

#include "testing/process.h"
#include "testing/tempdir.h"

namespace print_test {

// Runs a shell command (stopped after 60 seconds) and answers its output
// with its error output; *status gets the exit status when asked for.
inline std::string run(const std::string &command, int *status = nullptr) {
    return testsupport::RunCommand(command, 60, testsupport::Errors::Merge, status);
}

inline void writeFile(const std::string &path, const std::string &text) { testsupport::WriteFile(path, text); }

}  // namespace print_test
