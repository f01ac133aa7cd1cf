/*
 * Opens a test display over shell state cleared beforehand. Open resets the globals, parses the
 * command line on both sides of the connection, then fills MAIN_Display from the new display and
 * the shell's resources. The destructor runs the same reset, so one test's leftovers do not reach
 * the next.
 */
#include "testing/program/shell_app.h"

#include <string.h>

#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "runtime/startlog.h"
#include "shell/cmdline.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/fonts.h"

namespace testsupport {

void ResetShellState() {
    MAIN_ResetCommandLineDefaults();
    memset(&MAIN_Display, 0, sizeof MAIN_Display);
    VO_SYS_ResetDisplay();
    VO_SYS_FreeFonts();
    MAIN_LogCut(0);
    MAIN_SetVerbose(0);
}

ShellApp::~ShellApp() { ResetShellState(); }

bool ShellApp::Open(const std::string &server, std::vector<std::string> words, bool init) {
    ResetShellState();
    // The program name takes the argv[0] place, so a caller passes options only: {"-x"} is parsed
    // as "ostrel -x".
    words.insert(words.begin(), "ostrel");
    CommandLine line(words);
    MAIN_ParseCommandLine(line.argc, line.argv(), 0);
    display = xt.Open(server, "ostrel", "Ostrel", &line, MAIN_XtOptions, MAIN_XT_OPTION_COUNT);
    if (display == nullptr) return false;
    remaining = line.Rest();
    MAIN_ParseCommandLine(line.argc, line.argv(), 1);
    // Stopping here leaves shell unset, though display and remaining are already filled.
    if (!init) return true;
    MAIN_InitDisplay(display);
    shell = XtVaAppCreateShell("ostrel", "Ostrel", applicationShellWidgetClass, display, XmNvisual,
                               MAIN_Display.visualInfo.visual, XmNdepth, MAIN_Display.depth,
                               XmNcolormap, MAIN_Display.colormap, XmNwidth, 200, XmNheight, 150,
                               nullptr);
    MAIN_Display.shell = shell;
    MAIN_ReadAppResources(shell);
    MAIN_Display.foreground = MAIN_AppResources.foreground;
    MAIN_Display.background = MAIN_AppResources.background;
    return true;
}

}  // namespace testsupport
