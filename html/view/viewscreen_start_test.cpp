// The start-up the HTML view's screen tests are handed: the program's own,
// as main runs it (display, colours and fonts, then the system component).
#include <memory>
#include <string>

#include "html/view/viewscreen_test_support.h"
#include "testing/program/program_start.h"
#include "testing/program/shell_app.h"

namespace viewtest {

bool StartScreen(const std::string &server, ScreenStart *out) {
    auto app = std::make_shared<testsupport::ShellApp>();
    if (!app->Open(server, {})) return false;
    testsupport::ProgramStart start;
    testsupport::StartProgramSystem(&start);
    out->app = app->app;
    out->display = app->display;
    out->shell = app->shell;
    out->system = start.system;
    out->owner = app;
    return true;
}

}  // namespace viewtest
