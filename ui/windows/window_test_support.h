// Test support for the browser windows: one private X server and one
// browser start-up (display, preferences, the conductor with the program's
// own handlers, the windows linked to the shell) for the whole test
// program, the shell's steps taken through testing/program, which hands
// back the tables the program hands the windows and the conductor; windows
// looked at through their widget tree, events pumped with the cooperative
// threads until a condition holds, and screenshots kept in the build folder.
#pragma once

#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conductor/conductor.h"
#include "conductor/dialogq.h"
#include "conductor/mime.h"
#include "conductor/prefs.h"
#include "conductor/comptabl.h"
#include "conductor/window.h"
#include "include/window_services.h"
#include "runtime/thread.h"
#include "testing/process.h"
#include "testing/program/program_start.h"
#include "testing/tempdir.h"
#include "testing/xt_app.h"
#include "testing/xserver.h"
#include "ui/windows/planui.h"
#include "ui/windows/viewer_test_support.h"
#include "ui/windows/progress.h"
#include "ui/windows/toolbar.h"
#include "ui/windows/widgets.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace wintest {

inline long long NowMs() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// What the windows asked of the shell's exit.
struct QuitRecord {
    int count = 0;
    int status = -1;
};

// The program's one X server and browser start-up.
struct Session {
    testsupport::XServer server{{"-screen", "0", "1280x1024x24"}};
    std::string dir;
    testsupport::XtApp xt;
    XtAppContext app = xt.app;
    Display *display = nullptr;
    testsupport::ProgramStart start;  // what the program's start-up hands over
    WinShellServices services{};
    QuitRecord quit;
    PrefsServices prefs{};
    bool ok = false;

    static Session *&Current() {
        static Session *session = nullptr;
        return session;
    }
    static Session &Get() {
        Session *&session = Current();
        if (!session) {
            session = new Session;
            session->Start();
        }
        return *session;
    }
    // Takes the start-up down again, for a program whose other tests start
    // the browser their own way; the next Get() starts afresh.
    static void End() {
        Session *&session = Current();
        if (!session) return;
        while (Plan *window = PLAN_First()) WIN_Close(window);
        CD_TerminateConductor();
        CD_SetComponents(nullptr);
        // The session's viewers stay out of the next tests' files.
        MIME_SetViewerFile(nullptr);
        MIME_Terminate();
        PREFS_Terminate();
        PREFS_SetServices(nullptr);
        testsupport::RemoveTree(session->dir);
        delete session;
        session = nullptr;
    }

    static void RecordQuit(int status) {
        Get().quit.count++;
        Get().quit.status = status;
    }

    void Start() {
        if (!server.ok()) return;
        dir = testsupport::MakeTempDir("ostrel-windows");
        std::filesystem::create_directories(dir + "/root/help");
        unsetenv("OSTREL_HOME");
        unsetenv("WWW_HOME");
        testsupport::FillProgramPrefsServices(&prefs);
        prefs.AddCacheIndex = nullptr;
        prefs.AddCacheAlias = nullptr;
        prefs.diskCacheOptions = nullptr;
        PREFS_SetServices(&prefs);
        if (PREFS_Initialize() != 1) return;
        PREFS_LoadConductorDefaults();

        XtAppAddActions(app, WIN_Actions, XtNumber(WIN_Actions));
        if (!testsupport::OpenProgramDisplay(xt, server.name(), &start)) return;
        display = start.display;
        Set("Prefs_Directory", dir.c_str());
        Set("Home_Directory", dir.c_str());
        Set("Root_Directory", (dir + "/root").c_str());
        Set("Home_URL", "");
        testsupport::StartProgramSystem(&start);
        COMPTABL_SetSystemApi(start.system);
        CD_SetDisplayServices(start.displayServices);

        if (MIME_Initialize() != 1) return;
        // The test pages' viewer joins in the place of the SSL component.
        static ConductorComponents components;
        components = {start.builtinComponents, PageComponentEntry};
        CD_SetComponents(&components);
        if (CD_InitializeConductor() != 1) return;

        testsupport::LinkProgramWindows(&start);
        services = *start.windows;
        services.Quit = RecordQuit;
        WIN_Install(&services);
        WAIT_Init(start.shell);
        TBAR_LoadPixmaps(start.shell);
        ok = true;
    }

    static void Set(const char *key, const char *value) {
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
    }
};

// The program's one page server, started on first use.
inline PageServer &Server() {
    static PageServer server;
    static const bool started = server.Start();
    EXPECT_TRUE(started) << "the page server did not start";
    return server;
}

// Runs X events, timers, the cooperative threads and the dialog queue until
// the condition holds or the time is up; answers the condition.
inline bool Pump(const std::function<bool()> &until, int milliseconds = 10000) {
    Session &s = Session::Get();
    const long long deadline = NowMs() + milliseconds;
    for (;;) {
        if (until()) return true;
        if (NowMs() > deadline) return until();
        bool worked = false;
        while (XtAppPending(s.app)) {
            XtAppProcessEvent(s.app, XtIMAll);
            worked = true;
        }
        worked |= THR_Schedule() != 0;
        worked |= CD_DialogQueueStep() != 0;
        if (!worked) {
            XFlush(s.display);
            THR_PollSockets(5);
        }
    }
}

// Lets pending events and expose handling run for a moment.
inline void Settle(int milliseconds = 150) {
    const long long until = NowMs() + milliseconds;
    Pump([&] { return NowMs() >= until; }, milliseconds + 1000);
}

inline Widget Find(Plan *window, const char *name) {
    Widget shell = WIN_GetShell(window);
    return shell ? XtNameToWidget(shell, (std::string("*") + name).c_str()) : nullptr;
}

// The text of a compound-string resource of a widget, lines and all.
inline std::string Text(Widget widget, const char *resource = XmNlabelString) {
    if (!widget) return "<none>";
    XmString string = nullptr;
    XtVaGetValues(widget, resource, &string, nullptr);
    if (!string) return "";
    std::string out;
    XmStringContext context;
    if (XmStringInitContext(&context, string)) {
        char *text = nullptr;
        XmStringCharSet charset = nullptr;
        XmStringDirection direction;
        Boolean separator = False;
        while (XmStringGetNextSegment(context, &text, &charset, &direction, &separator)) {
            out += text ? text : "";
            if (separator) out += "\n";
            XtFree(text);
            XtFree(charset);
        }
        XmStringFreeContext(context);
    }
    XmStringFree(string);
    return out;
}

inline std::string FieldText(Widget field) {
    char *text = XmTextFieldGetString(field);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

inline bool Sensitive(Widget widget) { return widget && XtIsSensitive(widget); }

// A screenshot of the whole screen in the build folder; its path.
inline std::string Screenshot(const std::string &name) {
    const std::string folder = std::string(OSTREL_BINARY_DIR) + "/ui/windows/screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    Settle(300);  // everything drawn first
    testsupport::RunCommand("env DISPLAY=" + Session::Get().server.name() +
                                " import -window root " + testsupport::ShellQuote(path),
                            20);
    return path;
}

// Runs xdotool on the private server (input goes through XTEST, as from a
// keyboard and a mouse); its output.
inline std::string Xdo(const std::string &arguments) {
    XSync(Session::Get().display, False);
    return testsupport::RunCommand(
        "env DISPLAY=" + Session::Get().server.name() + " xdotool " + arguments, 10);
}

// The centre of a widget in screen coordinates.
inline std::pair<int, int> Centre(Widget widget) {
    Dimension width = 0, height = 0;
    XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, nullptr);
    Position x = 0, y = 0;
    XtTranslateCoords(widget, static_cast<Position>(width / 2), static_cast<Position>(height / 2),
                      &x, &y);
    return {x, y};
}

inline void PointAt(Widget widget) {
    auto [x, y] = Centre(widget);
    Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

inline void Click(Widget widget) {
    auto [x, y] = Centre(widget);
    Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Runs a widget's activate callbacks as a press of it would, without an
// event.
inline void Activate(Widget widget) {
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(widget, XmNactivateCallback, &cbs);
}

inline std::string Title(Plan *window) {
    char *title = nullptr;
    XtVaGetValues(WIN_GetShell(window), XmNtitle, &title, nullptr);
    return title ? title : "";
}

// The realized shells on screen now that `wanted` picks, walking from the
// browser's own shell.
inline std::vector<Widget> ShownShells(const std::function<bool(Widget)> &wanted) {
    std::vector<Widget> shells;
    std::function<void(Widget)> walk = [&](Widget w) {
        if (!w || !XtIsWidget(w)) return;  // gadgets have neither popups nor children
        if (XtIsShell(w) && XtIsRealized(w) && wanted(w)) {
            XWindowAttributes a;
            if (XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable)
                shells.push_back(w);
        }
        for (Cardinal i = 0; i < w->core.num_popups; ++i) walk(w->core.popup_list[i]);
        if (XtIsComposite(w)) {
            WidgetList children = nullptr;
            Cardinal count = 0;
            XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
            for (Cardinal i = 0; i < count; ++i) walk(children[i]);
        }
    };
    walk(Session::Get().start.shell);
    return shells;
}

// The dialog shells popped up now.
inline std::vector<Widget> Dialogs() {
    return ShownShells([](Widget w) { return std::string(XtName(w)) == "OstrelDialog"; });
}

// Every test starts without windows and with the default bars.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Session::Get().ok) << "the browser could not start on a private X server";
        Session::Get().quit = QuitRecord{};
        for (const char *key : {"Show_Tool_Bar", "Show_URL_Bar", "Show_Status_Bar"})
            Session::Set(key, "TRUE");
        Session::Set("Cx_Window", "700");
        Session::Set("Cy_Window", "600");
    }
    void TearDown() override {
        while (Plan *window = PLAN_First()) WIN_Close(window);
        Settle(50);
    }
    // Loads a URL into the window (NULL: a new one) and waits until it is
    // shown and nothing is loading; the window.
    Plan *Load(Plan *window, const std::string &url) {
        WIN_LoadURL(window, url.c_str(), nullptr);
        if (!window) window = WIN_GetCurrent();
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        EXPECT_TRUE(Shown(window, url)) << url;
        return window;
    }
    static bool Shown(Plan *window, const std::string &url) {
        return Pump([&] { return url == window->url && WAIT_GetLevel(window) == 0; });
    }
    // A new browser window, mapped and drawn.
    Plan *Open() {
        Plan *window = WIN_New();
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        Widget shell = WIN_GetShell(window);
        Pump([&] { return XtIsRealized(shell) && Viewable(XtWindow(shell)); });
        Settle();
        return window;
    }
    static bool Viewable(Window window) {
        XWindowAttributes attributes;
        return window && XGetWindowAttributes(Session::Get().display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }
    static const QuitRecord &Quit() { return Session::Get().quit; }
};

}  // namespace wintest
