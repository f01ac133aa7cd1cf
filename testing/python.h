// Test support: the system's python3 as an independent checker. Always
// /usr/bin/python3, which carries the Debian packages (Cryptodome among
// them), never another interpreter found on PATH.
#pragma once

#include <string>

#include "testing/process.h"
#include "testing/tempdir.h"

namespace testsupport {

inline const char kPython3[] = "/usr/bin/python3";

// Runs a python3 program text with `input` on its standard input; answers
// its standard output (error output dropped), *status gets the exit status.
inline std::string RunPython(const std::string &script, const std::string &input = "",
                             int *status = nullptr, int seconds = 120) {
    TempFile file;
    WriteFile(file.path, script);
    return RunCommandWithInput(std::string(kPython3) + " " + file.path, input, seconds,
                               Errors::Drop, status);
}

// Runs a python3 program text with `arguments` (already quoted for the
// shell) on its command line; answers its standard output (error output
// left on the test's own), *status gets the exit status.
inline std::string RunPythonWithArguments(const std::string &script, const std::string &arguments,
                                          int seconds = 120, int *status = nullptr) {
    TempFile file;
    WriteFile(file.path, script);
    return RunCommand(std::string(kPython3) + " " + file.path + " " + arguments, seconds,
                      Errors::Inherit, status);
}

}  // namespace testsupport
