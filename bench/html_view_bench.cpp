// The HTML view on a private X server: one scroll step (a bar value that
// copies the window and paints the uncovered strip) and one step of a
// selection drag, in the middle of documents of 1, 2, 4 and 8 MB. The time
// per step must not grow with the document. Next to them, the X server's
// own cost of the same copy and fill, without any view.
//
//   cmake -DOSTREL_BENCH=ON ... && build/bench/html_view_bench
#include <benchmark/benchmark.h>

#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <memory>
#include <random>
#include <string>

#include "html/view/htmlstream.h"
#include "html/view/view.h"
#include "include/api_request.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "testing/program/program_start.h"
#include "testing/program/shell_app.h"
#include "testing/xserver.h"

// The drag benchmark calls these two event handlers directly, with events it makes up itself.
void HVIEW_SelectStart(Widget widget, XtPointer view, XEvent *event, Boolean *go);
void HVIEW_SelectExtend(Widget widget, XtPointer view, XEvent *event, Boolean *go);

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr int kWidth = 700, kHeight = 500;

// The fixed seed gives the same text on every run, so timings can be compared. Words have 2 to 10
// letters. The size is tested once per section, so the page ends up somewhat longer than `bytes`.
std::string MakePage(size_t bytes) {
    std::mt19937 random(7);
    auto word = [&]() {
        std::string w(2 + random() % 9, 'a');
        for (char &c : w) c = static_cast<char>('a' + random() % 26);
        return w;
    };
    std::string html = "<html><body>\n";
    for (int section = 0; html.size() < bytes; section++) {
        html += "<h2>Section " + std::to_string(section) + "</h2>\n<p>";
        for (int i = 0; i < 300; i++) {
            // Every 41st word is a link, starting with the fourth: 3, 44, 85 and so on to 290,
            // eight in a section of 300 words.
            html += i % 41 == 3 ? "<a href=\"p" + std::to_string(i) + ".html\">" + word() + "</a> "
                                : word() + " ";
            if (i % 100 == 99) html += "\n<p>";
        }
        html += "\n<ul><li>" + word() + " " + word() + "<li>" + word() + "</ul>\n<hr>\n";
    }
    return html + "</body></html>\n";
}

// Holds the server, the application and the form that all views share. The server is declared
// before the application because the application opens the server's display. `ok` stays false if
// either fails, and the benchmarks must test it before using the form.
struct Screen {
    testsupport::XServer server{{"-screen", "0", "1024x768x24"}};
    testsupport::ShellApp app;
    Widget form = nullptr;
    bool ok = false;

    Screen() {
        if (!server.ok() || !app.Open(server.name(), {})) return;
        testsupport::ProgramStart start;
        testsupport::StartProgramSystem(&start);
        ApiEntry services[] = {{API_ID_SYSTEM, start.system}};
        HTML_InitializeHandler(0, nullptr, services, 1);
        XtVaSetValues(app.shell, XmNwidth, kWidth, XmNheight, kHeight, nullptr);
        form = XtVaCreateManagedWidget("documentArea", xmFormWidgetClass, app.shell, XmNwidth,
                                       kWidth, XmNheight, kHeight, nullptr);
        XtRealizeWidget(app.shell);
        Drain();
        ok = true;
    }
    // XSync makes the server finish all requests sent so far, so the events they cause have
    // arrived before the loop dispatches what is pending.
    void Drain() {
        XSync(app.display, False);
        while (XtAppPending(app.app)) XtAppProcessEvent(app.app, XtIMAll);
    }
};

Screen &TheScreen() {
    // Made on the first call and never destroyed, so all benchmarks use one server and
    // HTML_InitializeHandler runs once.
    static Screen *screen = new Screen;
    return *screen;
}

// A document of `megabytes` shown in a view of the screen's form.
struct Shown {
    void *view = nullptr;
    HTMLMediaObject *document = nullptr;

    // Called through the request's DocumentReady with the Shown that was given to Create as its
    // context. It creates the view and then gives it a host, a parent and a size before activating
    // it.
    static int Ready(void *context, void *document) {
        auto *shown = static_cast<Shown *>(context);
        shown->document = static_cast<HTMLMediaObject *>(document);
        HVIEW_Interface.Create(document, 1, 0, nullptr, nullptr, &shown->view);
        // Static because the view gets a pointer to it and outlives this call. Entries other than
        // SetValue are null.
        static const ViewHost host = [] {
            ViewHost h = {};
            h.SetValue = [](void *, void *, void *) { return 1; };
            return h;
        }();
        HVIEW_Interface.SetHost(shown->view, nullptr, &host);
        HVIEW_Interface.SetParent(shown->view, &TheScreen().form, 1, 2, 3);
        RECT rect = {0, kWidth, 0, kHeight};
        HVIEW_Interface.SetGeometry(shown->view, &rect, &rect, 2);
        HVIEW_Interface.Activate(shown->view, 1);
        return 1;
    }

    explicit Shown(size_t megabytes) {
        // The one-megabyte page is made once and sent `megabytes` times down the same stream, so
        // larger documents repeat the same content and differ in length alone.
        static const std::string one = MakePage(kMegabyte);
        API_Request request = {};
        request.DocumentReady = Ready;
        request.MarkVisited = [](void *, void *, int) { return 1; };
        request.SetProperty = [](void *, void *, const char *, const char *) { return 1; };
        BufferPool *pool = BUFPOOL_Create(20, 1, 4096);
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", "http://bench.example/page.html", -1);
        void *stream = nullptr;
        int hold = 0;
        HTML_MediaHandlerTable.Create(this, &request, &stream);
        HTML_MediaHandlerTable.Begin(stream, headers, nullptr, 0, nullptr, nullptr);
        for (size_t copy = 0; copy < megabytes; copy++) {
            for (size_t at = 0; at < one.size(); at += 4096) {
                // A piece is never larger than 4096 bytes, the figure the pool was made with.
                size_t n = one.size() - at < 4096 ? one.size() - at : 4096;
                Buffer *buffer = BUFPOOL_Get(pool);
                BUF_Write(buffer, one.data() + at, static_cast<int>(n));
                HTML_MediaHandlerTable.Write(stream, 0, buffer, &hold);
            }
        }
        HTML_MediaHandlerTable.End(stream, 1, &hold);
        HDR_Free(headers);
        BUFPOOL_Free(pool);
        // Handles the events that creating and filling the view left behind, so they don't fall
        // into the timed steps.
        TheScreen().Drain();
    }
    ~Shown() {
        // `view` is still null if Ready was never called.
        if (view) HVIEW_Interface.Destroy(view);
        TheScreen().Drain();
    }
    HTMLView *View() const { return HVIEW_FromHandle(view); }
};

void BM_ScrollStep(benchmark::State &state) {
    Screen &screen = TheScreen();
    if (!screen.ok) {
        state.SkipWithError("no private X server");
        return;
    }
    Shown shown(static_cast<size_t>(state.range(0)));
    HTMLView *view = shown.View();
    HTMLDocument *document = HVIEW_Document(view);
    const int middle = document->height / 2;
    int step = 0;
    for (auto _ : state) {
        // The steps alternate between the middle and 40 pixels below it. The first one may jump a
        // long way to get there; each later one uncovers a strip of 40 pixels, the height
        // BM_ServerCopyAndFill uses.
        const int value = middle + (step++ % 2 ? 40 : 0);
        // The final True makes the scroll bar call its value-changed callbacks, as a user's move
        // would. Without it the bar would move and the view would not hear of it.
        XmScrollBarSetValues(view->vbar, value, document->vSlider, 10, document->vSlider, True);
        // Waits until the server has done the drawing, so that its time counts as part of the
        // step.
        XSync(screen.app.display, False);
    }
    state.counters["document_px"] = document->height;
    screen.Drain();
}
BENCHMARK(BM_ScrollStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_SelectionDragStep(benchmark::State &state) {
    Screen &screen = TheScreen();
    if (!screen.ok) {
        state.SkipWithError("no private X server");
        return;
    }
    Shown shown(static_cast<size_t>(state.range(0)));
    HTMLView *view = shown.View();
    HTMLDocument *document = HVIEW_Document(view);
    XmScrollBarSetValues(view->vbar, document->height / 2, document->vSlider, 10, document->vSlider,
                         True);
    // The jump to the middle has to be painted before the drag starts, or its cost would show up
    // in the first steps.
    screen.Drain();
    XEvent press = {};
    press.type = ButtonPress;
    press.xbutton.button = Button1;
    press.xbutton.x = 40;
    press.xbutton.y = 60;
    // The press sets the start of the selection once; the timed loop then only extends it.
    HVIEW_SelectStart(view->area, view, &press, nullptr);
    int step = 0;
    for (auto _ : state) {
        XEvent motion = {};
        motion.type = MotionNotify;
        // x takes 7 values from 200 to 380 and y takes 5 from 120 to 280, so the pointer moves on
        // every step and repeats a position after 35. Step 7 is at 200,200. All points lie inside
        // the 700 by 500 window.
        motion.xmotion.x = 200 + (step % 7) * 30;
        motion.xmotion.y = 120 + (step % 5) * 40;
        // Reports the first button as held, as in a real drag.
        motion.xmotion.state = Button1Mask;
        step++;
        HVIEW_SelectExtend(view->area, view, &motion, nullptr);
        XSync(screen.app.display, False);
    }
    screen.Drain();
}
BENCHMARK(BM_SelectionDragStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// The X server's floor for a scroll step: the same copy and strip fill.
void BM_ServerCopyAndFill(benchmark::State &state) {
    Screen &screen = TheScreen();
    if (!screen.ok) {
        state.SkipWithError("no private X server");
        return;
    }
    Display *display = screen.app.display;
    Window window = XtWindow(screen.form);
    GC gc = XCreateGC(display, window, 0, nullptr);
    for (auto _ : state) {
        // Moves the lower 460 rows up by 40, then fills the 40 rows left at the bottom, from y =
        // 460.
        XCopyArea(display, window, window, gc, 0, 40, kWidth, kHeight - 40, 0, 0);
        XFillRectangle(display, window, gc, 0, kHeight - 40, kWidth, 40);
        XSync(display, False);
    }
    XFreeGC(display, gc);
}
BENCHMARK(BM_ServerCopyAndFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
