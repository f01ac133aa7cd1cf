// Test support: the browser's X start-up against a test server, with the
// shell's process-wide state reset first.
#ifndef OSTREL_SHELL_TEST_APP_H
#define OSTREL_SHELL_TEST_APP_H

#include <string.h>

#include <string>
#include <vector>

#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "runtime/startlog.h"
#include "shell/cmdline.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/fonts.h"

namespace testx {

inline void ResetShellState() {
    MAIN_ResetCommandLineDefaults();
    memset(&MAIN_Display, 0, sizeof MAIN_Display);
    VO_SYS_ResetDisplay();
    VO_SYS_FreeFonts();
    MAIN_LogCut(0);
    MAIN_SetVerbose(0);
}

struct TestApp {
    XtAppContext app = nullptr;
    Display *display = nullptr;
    Widget shell = nullptr;
    std::vector<std::string> remaining;  // the words the toolkit left

    // Parses the command line in both passes around the display opening and
    // runs the display start-up; `init` false stops after the opening.
    bool Open(const std::string &server, std::vector<std::string> words, bool init = true) {
        ResetShellState();
        words.insert(words.begin(), "ostrel");
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        int argc = (int)words.size();
        MAIN_ParseCommandLine(argc, argv.data(), 0);
        XtToolkitInitialize();
        app = XtCreateApplicationContext();
        display = XtOpenDisplay(app, server.c_str(), "ostrel", "Ostrel", MAIN_XtOptions, MAIN_XT_OPTION_COUNT,
                                &argc, argv.data());
        if (display == nullptr) return false;
        for (int i = 1; i < argc; i++) remaining.push_back(argv[i]);
        MAIN_ParseCommandLine(argc, argv.data(), 1);
        if (!init) return true;
        MAIN_InitDisplay(display);
        shell = XtVaAppCreateShell("ostrel", "Ostrel", applicationShellWidgetClass, display, XmNvisual,
                                   MAIN_Display.visualInfo.visual, XmNdepth, MAIN_Display.depth, XmNcolormap,
                                   MAIN_Display.colormap, XmNwidth, 200, XmNheight, 150, nullptr);
        MAIN_Display.shell = shell;
        MAIN_ReadAppResources(shell);
        MAIN_Display.foreground = MAIN_AppResources.foreground;
        MAIN_Display.background = MAIN_AppResources.background;
        return true;
    }

    ~TestApp() {
        if (app != nullptr) XtDestroyApplicationContext(app);
    }
};

}  // namespace testx

#endif
