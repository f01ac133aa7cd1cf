#include "shell/startup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <X11/Shell.h>
#include <Xm/RepType.h>
#include <Xm/Xm.h>

#include "conductor/comptabl.h"
#include "conductor/conductor.h"
#include "conductor/custom.h"
#include "conductor/diskcache.h"
#include "conductor/errreport.h"
#include "conductor/history.h"
#include "conductor/hotlist.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/sniff.h"
#include "conductor/tempfiles.h"
#include "conductor/window.h"
#include "include/load_request.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "runtime/str.h"
#include "shell/cmdline.h"
#include "shell/colors.h"
#include "shell/config.h"
#include "shell/display.h"
#include "shell/keymap.h"
#include "shell/lowmem.h"
#include "shell/mainloop.h"
#include "shell/prefsfile.h"
#include "shell/splash.h"
#include "shell/viewers.h"
#include "shell/winlink.h"
#include "ui/windows/custommenu.h"
#include "ui/windows/progress.h"
#include "ui/windows/toolbar.h"
#include "ui/windows/widgets.h"

char MAIN_ProductToken[256];
char MAIN_ShortVersion[64];
const char *MAIN_AppName = "";
const char *MAIN_ProductLong = "";
const char *MAIN_BaseName = "";
const char *MAIN_BuildDate = "Sep  5 1996";
const char *MAIN_VendorName = PREFS_VENDOR;
const char *MAIN_ProductName = PREFS_BROWSER;
char *MAIN_VendorProduct = nullptr;
XtAppContext MAIN_AppContext = nullptr;

namespace {

const char kOperatingSystem[] = "Linux2.0.0";

PrefsServices g_prefsServices;

void Step(const char *text) { MAIN_LogStep(text, MAIN_IsVerbose()); }
void Step(MessageName message) { Step(MSG_GetString(message)); }

const char *OrEmpty(const char *text) { return text != nullptr ? text : ""; }

}  // namespace

void MAIN_StartupFailed(const char *text) {
    MAIN_LogAppend(text);
    // Verbose mode has echoed it already.
    if (!MAIN_IsVerbose()) fputs(text, stderr);
    exit(1);
}

void MAIN_BuildVersionStrings(void) {
    const CustomizationValues &cm = CM_Values;
    if (cm.uaString != nullptr) {
        snprintf(MAIN_ProductToken, sizeof MAIN_ProductToken, "%s", cm.uaString);
    } else {
        snprintf(MAIN_ProductToken, sizeof MAIN_ProductToken, "%s/%d.%02d%s %s %s Build/%d (%s)",
                 OrEmpty(cm.productNameNoSpaces), cm.majorVersion, cm.minorVersion,
                 OrEmpty(cm.state), kOperatingSystem, OrEmpty(cm.vendorName), cm.buildNum,
                 MAIN_BuildDate);
    }
    if (cm.baseLineVer != nullptr)
        snprintf(MAIN_ShortVersion, sizeof MAIN_ShortVersion, "%s", cm.baseLineVer);
    else
        snprintf(MAIN_ShortVersion, sizeof MAIN_ShortVersion, "%d.%02d%s", cm.majorVersion,
                 cm.minorVersion, OrEmpty(cm.state));
    MAIN_AppName = OrEmpty(cm.productNameShort);
    MAIN_ProductLong = OrEmpty(cm.productNameLong);
    MAIN_BaseName = OrEmpty(cm.baseName);
}

void MAIN_RunStartupSequence(void) {
    MEM_KeepReserve();
    // No window is up before the first document loads: what goes wrong
    // meanwhile is shown again once it is.
    ERR_HoldForWindow(1);
    Step(MSG_INIT_X);
    MAIN_InitServerQuirks();

    if (SNIFF_Initialize() != 1)
        MAIN_StartupFailed("Start-up failed: the content sniffers cannot be set up.\n");

    PREFS_SetBuiltinDefaults(nullptr);
    // The browser's section and then every handler's are read from the
    // same two files.
    PREFSFILE_HoldReads(true);
    PREFS_ReadConductorPrefs();
    // The conductor writes its temporary files where the shell says.
    TEMP_SetFolder(CONFIG_TempFolder().c_str());

    MIME_SetViewerFile(&Viewers_MimeFile);
    CD_SetViewerAccess(&Viewers_Access);
    if (MIME_Initialize() != 1)
        MAIN_StartupFailed("Start-up failed: the MIME registries cannot be made.\n");

    Step(MSG_SHOW_SPLASH);
    SPLASH_Show();
    Step(MSG_INIT_PREFS);
    Step(MSG_LOADING_PREFS);

    Step("Initialize Display Variables in System Component");
    MAIN_InitSystemComponent();
    COMPTABL_SetSystemApi(&VO_SYS_Api);
    CD_SetDisplayServices(&VO_SYS_DisplayServices);

    Step("Initialize dynamic modules.");
    static EngineServices engine;
    engine = *CD_GetEngineServices();
    engine.applicationShell = MAIN_Display.shell;
    CD_SetEngineServices(&engine);
    const size_t logged = MAIN_LogLength();
    if (CD_InitializeConductor() != 1) {
        // The conductor's own line names the step that failed.
        if (!MAIN_IsVerbose()) fputs(MAIN_LogText() + logged, stderr);
        MAIN_StartupFailed("Initialize conductor failed.\n");
    }
    PREFS_ReadAllHandlerPrefs();
    PREFSFILE_HoldReads(false);

    Step(MSG_INIT_DISK_CACHE);
    DCACHE_Start();
    Step(MSG_INIT_DEFAULT_FILES);
    // The copies wait until the first window is on its way (each ends in an
    // fsync); meanwhile the lists come from the installation's files.
    PREFS_PlanDefaultCopies();
    Step(MSG_INIT_HOTLIST);
    HOTLIST_LoadFrom(CONFIG_ListToLoad("Hotlist_File").c_str());
    Step(MSG_INIT_HISTORY);
    GHIST_LoadFrom(CONFIG_ListToLoad("Global_History_File").c_str());

    // The browser windows' own start-up: the globe, the tool bar pictures
    // and the custom URL menu.
    SHELL_LinkWindows();
    Step(MSG_INIT_WAIT);
    WAIT_Init(MAIN_Display.shell);
    Step(MSG_INIT_TOOLBAR);
    TBAR_LoadPixmaps(MAIN_Display.shell);
    Step(MSG_INIT_DOCUMENT_MENU);
    CUSTOMMENU_Load();
    ERR_HoldForWindow(0);
    // Every file has been read: from here on a save writes only what
    // changes.
    PREFS_MarkSaved();
}

namespace {

// WWW_HOME wins over "-url" (the preference Initial holds whichever came
// last); with neither, the home page.
bool FirstIsInitial() {
    const char *home = getenv("WWW_HOME");
    return (home != nullptr && *home != '\0') || MAIN_CmdLine.initialUrl[0] != '\0';
}

}  // namespace

char *MAIN_FirstDocumentURL(char *buffer) {
    return FirstIsInitial() ? CONFIG_InitialURL(buffer) : CONFIG_HomeURL(buffer);
}

int MAIN_LoadFirstDocument(void) {
    // The whole URL goes to the load, which refuses one longer than a URL
    // may be, in the new window, with the message the URL field gives: cut
    // to fit, it would load another resource.
    const bool initial = FirstIsInitial();
    const std::string url = CONFIG_WholeURL(initial ? "Initial" : "Home_URL");
    LoadRequest load;
    LOADREQ_Init(&load, url.c_str(), "GET");
    Plan *const before = PLAN_First();
    const int result = CD_LoadURL(&load, {nullptr, nullptr, LOAD_NEW_WINDOW});
    Plan *const window = PLAN_First();
    if (result >= 0 || !initial || !window || window == before || window->url[0] ||
        DLIST_Count(window->pending) > 0)
        return result;
    // The start address was refused and nothing is on its way: the window
    // shows the home page instead (the message has said why).
    const std::string home = CONFIG_WholeURL("Home_URL");
    LoadRequest homeLoad;
    LOADREQ_Init(&homeLoad, home.c_str(), "GET");
    return CD_LoadURL(&homeLoad, {window, nullptr, 0});
}

// A document can make the X server refuse a request (a picture larger
// than the server holds, say); Xlib's own handler would end the program and
// every window with it. The error is reported and the browser carries on.
int MAIN_ReportXError(Display *display, XErrorEvent *event) {
    char text[256] = "";
    char request[256] = "";
    char number[32];
    XGetErrorText(display, event->error_code, text, sizeof text);
    snprintf(number, sizeof number, "%d", event->request_code);
    XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    fprintf(stderr, MSG_GetString(MSG_X_ERROR), MAIN_AppName, text, request, event->request_code,
            event->minor_code, static_cast<unsigned long>(event->resourceid));
    return 0;
}

void MAIN_Start(int argc, char **argv) {
    CM_LoadCustomization();
    MAIN_BuildVersionStrings();
    CD_SetUserAgent(MAIN_ProductToken);

    size_t joined = strlen(MAIN_VendorName) + strlen(MAIN_ProductName) + 1;
    MAIN_VendorProduct = static_cast<char *>(MEM_Alloc(joined));
    if (MAIN_VendorProduct == nullptr) MAIN_StartupFailed("Start-up failed: out of memory.\n");
    snprintf(MAIN_VendorProduct, joined, "%s%s", MAIN_VendorName, MAIN_ProductName);

    PREFSFILE_FillServices(&g_prefsServices);
    PREFS_SetServices(&g_prefsServices);
    if (PREFS_Initialize() != 1)
        MAIN_StartupFailed("Start-up failed: the preference store cannot be made.\n");
    PREFS_LoadConductorDefaults();

    MAIN_ResetCommandLineDefaults();
    MAIN_ParseCommandLine(argc, argv, 0);
    MAIN_SetVerbose(MAIN_CmdLine.verbose);

    XtToolkitInitialize();
    XSetErrorHandler(MAIN_ReportXError);
    MAIN_AppContext = XtCreateApplicationContext();
    XtAppSetFallbackResources(MAIN_AppContext, MAIN_FallbackResources());
    XtAppAddActions(MAIN_AppContext, WIN_Actions, XtNumber(WIN_Actions));

    // Opening the display asks the server for things already (its
    // extensions, the resources on its root window): a display lost then
    // ends the browser through its own exit too, never Xlib's.
    MAIN_WatchDisplay(MAIN_AppContext, nullptr);
    const char *className = OrEmpty(CM_Values.className);
    Display *display = XtOpenDisplay(MAIN_AppContext, nullptr, MAIN_AppName, className,
                                     MAIN_XtOptions, MAIN_XT_OPTION_COUNT, &argc, argv);
    // Without a display the toolkit has consumed nothing: its message wins
    // over the words the second pass would reject.
    if (display == nullptr) {
        XtAppWarning(MAIN_AppContext, MSG_GetString(MSG_CANNOT_OPEN_DISPLAY));
        exit(1);
    }
    MAIN_WatchDisplay(MAIN_AppContext, display);
    MAIN_ParseCommandLine(argc, argv, 1);
    MAIN_SetVerbose(MAIN_CmdLine.verbose);
    if (getenv("XDEBUG") != nullptr) XSynchronize(display, True);
    MAIN_GuardAllocations(MAIN_AppContext, display);

    MAIN_InitDisplay(display);
    MAIN_ServeColors(display, MAIN_Display.colormap, MAIN_Display.visualInfo.visual);
    XtInitializeWidgetClass(applicationShellWidgetClass);
    XmRepTypeInstallTearOffModelConverter();
    MainDisplay &d = MAIN_Display;
    // The toolkit reads its virtual key bindings here, one keyboard map row
    // per binding.
    MAIN_ServeKeyboardMap(display);
    d.shell = XtVaAppCreateShell(MAIN_AppName, className, applicationShellWidgetClass, display,
                                 XmNdepth, d.depth, XmNvisual, d.visualInfo.visual, XmNcolormap,
                                 d.colormap, nullptr);
    MAIN_ServeKeyboardMap(nullptr);
    MAIN_ReadAppResources(d.shell);
    d.foreground = MAIN_AppResources.foreground;
    d.background = MAIN_AppResources.background;

    MAIN_RunStartupSequence();
    // The first window is on the server already: making it brought the
    // display up to date.
    MAIN_LoadFirstDocument();
    CONFIG_ReportUnusableHome();
    CONFIG_RemoveLeftovers();
    CONFIG_ReportSkippedDefaults();
    ERR_ShowHeld();
    // The first start's lists and the merged viewers file are written
    // while the server shows the window and what was reported.
    XFlush(display);
    PREFS_CopyPlannedDefaults();
    Viewers_savePending();
}
