// The browser's start-up steps for the tests below the shell.
#include "testing/program/program_start.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "shell/cmdline.h"
#include "shell/colors.h"
#include "shell/config.h"
#include "shell/display.h"
#include "shell/prefsfile.h"
#include "shell/static_component.h"
#include "shell/winlink.h"
#include "ui/windows/winshell.h"

namespace testsupport {

void FillProgramPrefsServices(PrefsServices *services) { PREFSFILE_FillServices(services); }

bool OpenProgramDisplay(XtApp &xt, const std::string &server, ProgramStart *out) {
    CommandLine line({"ostrel"});
    MAIN_ResetCommandLineDefaults();
    MAIN_ParseCommandLine(line.argc, line.argv(), 0);
    // Xt consults fallback resources while it opens a display, so they must be set before xt.Open.
    XtAppSetFallbackResources(xt.app, MAIN_ColorFallbacks);
    out->display = xt.Open(server, "ostrel", "Ostrel", &line, MAIN_XtOptions, MAIN_XT_OPTION_COUNT);
    if (!out->display) return false;
    MAIN_ParseCommandLine(line.argc, line.argv(), 1);
    MAIN_InitDisplay(out->display);
    // A reference to the process-wide display record: what is stored through it below is what the
    // shell's own code reads.
    MainDisplay &d = MAIN_Display;
    // Visual, depth and colormap go in together, because the X server refuses a window whose depth
    // or colormap does not match its visual. The 1 by 1 size is there since Xt will not realize a
    // shell of zero width or height.
    d.shell = XtVaAppCreateShell("ostrel", "Ostrel", applicationShellWidgetClass, out->display,
                                 XmNdepth, d.depth, XmNvisual, d.visualInfo.visual, XmNcolormap,
                                 d.colormap, XmNwidth, 1, XmNheight, 1, nullptr);
    MAIN_ReadAppResources(d.shell);
    // The colours can be copied only once MAIN_ReadAppResources has filled MAIN_AppResources from
    // the shell.
    d.foreground = MAIN_AppResources.foreground;
    d.background = MAIN_AppResources.background;
    MAIN_InitServerQuirks();
    MAIN_LoadDefaultFonts();
    PREFS_SetBuiltinDefaults(nullptr);
    out->shell = d.shell;
    return true;
}

void StartProgramSystem(ProgramStart *out) {
    MAIN_InitSystemComponent();
    // These point at process-wide tables and functions, so the caller frees none of them.
    out->system = &VO_SYS_Api;
    out->displayServices = &VO_SYS_DisplayServices;
    out->builtinComponents = STATIC_GetComponentEntryPoints;
    out->fromPrefs = CONFIG_FromPrefs;
}

void LinkProgramWindows(ProgramStart *out) {
    SHELL_LinkWindows();
    out->windows = WIN_Shell();
}

int ReadPreferencesFile(const char *vendor, const char *handler, const API_Options *table,
                        const char *path) {
    return PREFS_ReadFile(vendor, handler, table, path);
}

}  // namespace testsupport
