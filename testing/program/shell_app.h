// Test support: the browser's X start-up against a test server, with the
// shell's process-wide state reset first: the command line parsed around
// the display opening, the display's visual and colours, and an
// application shell with the program's resources.
#pragma once

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

#include "testing/xt_app.h"

namespace testsupport {

// Forgets the command line, the display, its colours and fonts and the
// start-up log's settings a test before may have left.
void ResetShellState();

// The shell's state is reset again as the object goes, before its display
// closes: the next test finds none of it pointing at a closed display.
struct ShellApp {
    ShellApp() = default;
    ~ShellApp();
    ShellApp(const ShellApp &) = delete;
    ShellApp &operator=(const ShellApp &) = delete;

    XtApp xt;
    XtAppContext app = xt.app;
    Display *display = nullptr;
    Widget shell = nullptr;
    std::vector<std::string> remaining;  // the words the toolkit left

    // Parses the command line in both passes around the display opening and
    // runs the display start-up; `init` false stops after the opening.
    bool Open(const std::string &server, std::vector<std::string> words, bool init = true);
};

}  // namespace testsupport
