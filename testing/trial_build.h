// Test support: a trial source compiled against the tree's own headers by
// the compiler that builds the tree, to show that a misuse does not build.
#pragma once

#include <string>

#include "testing/process.h"
#include "testing/tempdir.h"

namespace testsupport {

struct TrialBuild {
    bool built;
    std::string said;  // the compiler's errors
};

// Compiles `source` (C++17, the tree's include root) without producing code.
inline TrialBuild BuildTrial(const std::string &source) {
    TempDir dir("ostrel-trial");
    const std::string file = dir.File("trial.cpp");
    if (dir.path.empty() || !WriteFile(file, source)) return {false, "no file for the trial"};
    int status = -1;
    std::string said =
        RunCommand(std::string(ShellQuote(OSTREL_CXX_COMPILER)) + " -std=c++17 -fsyntax-only -I" +
                       ShellQuote(OSTREL_SOURCE_DIR) + " " + ShellQuote(file),
                   300, Errors::Merge, &status);
    return {status == 0, said};
}

}  // namespace testsupport
