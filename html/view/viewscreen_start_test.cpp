// The start-up the HTML view's screen tests are handed: the program's own,
// as main runs it (display, colours and fonts, then the system component).
#include <memory>
#include <string>

#include "html/view/viewscreen_test_support.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/test_app.h"

namespace viewtest {

bool StartScreen(const std::string &server, ScreenStart *out) {
    auto app = std::make_shared<testx::TestApp>();
    if (!app->Open(server, {})) return false;
    MAIN_InitSystemComponent();
    out->app = app->app;
    out->display = app->display;
    out->shell = app->shell;
    out->system = &VO_SYS_Api;
    out->owner = app;
    return true;
}

}  // namespace viewtest
