// Test support for the shell: a private X server on a free display number
// and child processes whose output and exit status a test can check, under
// the names the shell's tests use.
#ifndef OSTREL_SHELL_TEST_XSERVER_H
#define OSTREL_SHELL_TEST_XSERVER_H

#include <string>

#include "testing/process.h"
#include "testing/xserver.h"

namespace testx {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::XServer;

// Output of a shell command, stopped after 20 seconds; error output dropped.
inline std::string Run(const std::string &command) {
    return testsupport::RunCommand(command, 20, testsupport::Errors::Drop);
}

}  // namespace testx

#endif
