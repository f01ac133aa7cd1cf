// Windows as a set: where new windows open, the bars every window shows or
// hides after the preferences change, the current window, copying files,
// and the error dialog and message box every window shares.
#include "testing/said.h"
#include "ui/windows/window_test_support.h"

#include <X11/Xatom.h>
#include <Xm/Text.h>

#include <algorithm>
#include <vector>

#include <string>

#include "conductor/errreport.h"
#include "testing/process.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"

namespace wintest {
namespace {

// Runs the window code against a live X display and checks what it leaves behind. Tests open
// windows through the fixture, change a preference, a frame offset or a file, call the function
// under test, and read the outcome back from Motif resources, the windows' own records, the event
// queue or the disk. The cascade position and the frame record are shared by all windows of the
// process, so placement is checked against the window before, not against fixed coordinates.
// Dialogs appear and vanish through events, so those tests pump events until the expected number
// is there before they look inside.
Widget TopWidget(Widget widget) {
    Widget top = nullptr;
    XtVaGetValues(widget, XmNtopWidget, &top, nullptr);
    return top;
}

// `which` must name an attachment resource. Those are unsigned char, and XtVaGetValues writes just
// the resource's own size through the pointer, so a wider variable would be only partly filled.
unsigned char Attachment(Widget widget, const char *which) {
    unsigned char attachment = 0;
    XtVaGetValues(widget, which, &attachment, nullptr);
    return attachment;
}

// Both windows exist before the first change, so a TBAR_UpdateBars that reached only the current
// window would fail on `first`.
TEST_F(WindowTest, BarsFollowThePreferencesInEveryWindow) {
    Plan *first = Open();
    Plan *second = Open();
    ASSERT_NE(second, nullptr);
    struct Layout {
        const char *url, *tool, *status;
        bool toolBar, urlBar, statusBar;
        const char *urlBarTop;  // NULL: unchanged
        const char *documentTop;
    } layouts[] = {
        {"FALSE", "TRUE", "TRUE", true, false, true, nullptr, "toolBar"},
        {"TRUE", "FALSE", "TRUE", false, true, true, "menuBar", "toolForm"},
        {"FALSE", "FALSE", "FALSE", false, false, false, nullptr, "menuBar"},
        {"TRUE", "TRUE", "TRUE", true, true, true, "toolBar", "toolForm"},
    };
    // The rows build on each other, as the same two windows go through all of them. In the second
    // row the tool bar is gone, so the URL bar hangs from the menu bar and the document from the
    // URL bar; in the third the document moves up to the menu bar. The last row brings every bar
    // back from hidden.
    for (const Layout &l : layouts) {
        SCOPED_TRACE(std::string(l.url) + l.tool + l.status);
        Session::Set("Show_URL_Bar", l.url);
        Session::Set("Show_Tool_Bar", l.tool);
        Session::Set("Show_Status_Bar", l.status);
        TBAR_UpdateBars();
        Settle(50);
        for (Plan *window : {first, second}) {
            EXPECT_EQ(XtIsManaged(Find(window, "toolBar")), l.toolBar);
            EXPECT_EQ(XtIsManaged(Find(window, "toolForm")), l.urlBar);
            EXPECT_EQ(XtIsManaged(Find(window, "statusForm")), l.statusBar);
            if (l.urlBarTop) {
                EXPECT_EQ(TopWidget(Find(window, "toolForm")), Find(window, l.urlBarTop));
            }
            Widget document = Find(window, "hTMLform");
            EXPECT_EQ(TopWidget(document), Find(window, l.documentTop));
            // The tool bar keeps its place under the menu bar in every row, managed or not; only
            // what lies below it is attached anew.
            EXPECT_EQ(TopWidget(Find(window, "toolBar")), Find(window, "menuBar"));
            // Without a status bar the document must be attached to the form itself. Left attached
            // to the unmanaged status bar, it would not be tied to the window's lower edge.
            if (l.statusBar) {
                Widget bottom = nullptr;
                XtVaGetValues(document, XmNbottomWidget, &bottom, nullptr);
                EXPECT_EQ(bottom, Find(window, "statusForm"));
            } else {
                EXPECT_EQ(Attachment(document, XmNbottomAttachment), XmATTACH_FORM);
                int offset = 0;
                XtVaGetValues(document, XmNbottomOffset, &offset, nullptr);
                EXPECT_EQ(offset, 5);
            }
        }
        if (!l.toolBar && !l.urlBar && !l.statusBar) Screenshot("bars-all-off");
    }
}

// Offsets of 200 and 150 exceed the minimum step of 30, so they are used as they are. From 30, x
// goes 230, 430, then 630 is past 580 and becomes 30; y goes 180, 330, then 480 is past 424 and
// becomes 30. Each axis restarts by itself.
TEST_F(WindowTest, NewWindowsStepByTheFrameAndRestartAtThirtyPastTheEdge) {
    Plan *previous = Open();  // the first expose has measured the frame
    WinFrame saved = *WIN_Frame();
    WIN_Frame()->left = 200;
    WIN_Frame()->top = 150;
    ASSERT_NE(previous, nullptr);
    int restartsX = 0, restartsY = 0;
    // Five windows are enough for both restarts: even from 0, the third step gives 600 and 450,
    // past both limits.
    for (int i = 0; i < 5; ++i) {
        Plan *window = WIN_New();
        ASSERT_NE(window, nullptr);
        // WIN_CreateWidgets stores the place it asked for in these records, so a window manager
        // that moves the window does not disturb the comparison.
        const PlanWidgets *before = WIN_Widgets(previous);
        const PlanWidgets *now = WIN_Widgets(window);
        // 1280 x 1024 screen, 700 x 600 windows: past 580 and 424 they restart.
        if (before->x + 200 > 1280 - 700) {
            EXPECT_EQ(now->x, 30);
            ++restartsX;
        } else {
            EXPECT_EQ(now->x, before->x + 200);
        }
        if (before->y + 150 > 1024 - 600) {
            EXPECT_EQ(now->y, 30);
            ++restartsY;
        } else {
            EXPECT_EQ(now->y, before->y + 150);
        }
        EXPECT_EQ(WIN_GetCurrent(), window);
        previous = window;
    }
    // Without these counts the test could pass without ever taking the restart branches.
    EXPECT_GT(restartsX, 0);
    EXPECT_GT(restartsY, 0);
    *WIN_Frame() = saved;
}

// Without a window manager the frame is never measured, and some frames
// have no offset: a new window still opens clear of the one before.
TEST_F(WindowTest, NewWindowsStepAsideWithoutAFrameOffset) {
    Plan *previous = Open();
    ASSERT_NE(previous, nullptr);
    WinFrame saved = *WIN_Frame();
    // All three offsets are below the minimum step, so each window moves by 30. The limit itself
    // is still allowed: 550 steps to 580 and stays, while 560 steps to 590 and restarts at 30.
    for (int offset : {-1, 0, 4}) {
        SCOPED_TRACE(offset);
        WIN_Frame()->left = WIN_Frame()->top = offset;
        Plan *window = WIN_New();
        ASSERT_NE(window, nullptr);
        const PlanWidgets *before = WIN_Widgets(previous);
        const PlanWidgets *now = WIN_Widgets(window);
        // 1280 x 1024 screen, 700 x 600 windows: past 580 and 424 they restart.
        EXPECT_EQ(now->x, before->x + 30 > 1280 - 700 ? 30 : before->x + 30);
        EXPECT_EQ(now->y, before->y + 30 > 1024 - 600 ? 30 : before->y + 30);
        // One axis may restart while the other moves on, so a difference on either one is enough
        // to keep the older window from being hidden exactly.
        EXPECT_TRUE(now->x != before->x || now->y != before->y);
        previous = window;
    }
    *WIN_Frame() = saved;
}

TEST_F(WindowTest, TheCurrentWindowOutlivedByItsPointer) {
    Plan *older = Open();
    Plan *newer = Open();
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(WIN_GetCurrent(), newer);
    // WIN_Close does not clear the current-window pointer. WIN_GetCurrent only compares it with
    // the windows still in the list, so the stale address is never followed and yields NULL, while
    // WIN_GetActive falls back to a listed browser window.
    WIN_Close(newer);
    EXPECT_EQ(WIN_GetCurrent(), nullptr);
    EXPECT_EQ(WIN_GetActive(), older);
    WIN_SetCurrent(older);
    EXPECT_EQ(WIN_GetCurrent(), older);
    EXPECT_EQ(WIN_SetTitle(nullptr, "nothing"), 0);
}

TEST_F(WindowTest, FileCopyKeepsTheBytesAndReportsWhatFails) {
    testsupport::TempDir dir("ostrel-copy");
    std::string bytes;
    // 5000 bytes take three reads of the 2048-byte copy block, the last one of 904. Multiples of 7
    // run through all 256 byte values, zero included, so a copy that treated the data as text
    // would show.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
    const std::string source = dir.File("source");
    const std::string target = dir.File("target");
    testsupport::WriteFile(source, bytes);
    testsupport::WriteFile(target, "old contents");
    ASSERT_EQ(FILE_Copy(target.c_str(), source.c_str()), 0);
    int status = -1;
    testsupport::RunCommand(
        "cmp " + testsupport::ShellQuote(source) + " " + testsupport::ShellQuote(target), 10,
        testsupport::Errors::Drop, &status);
    EXPECT_EQ(status, 0);
    // A missing source fails before the destination is opened, which is why the target still holds
    // the earlier copy.
    EXPECT_EQ(FILE_Copy(target.c_str(), dir.File("missing").c_str()), -1);
    EXPECT_EQ(testsupport::ReadFile(target), bytes);
    EXPECT_EQ(FILE_Copy(dir.File("no/such/dir/file").c_str(), source.c_str()), -1);
    // A full disk fails the copy and leaves the old file as it was.
    const std::string small = dir.File("small");
    testsupport::RunCommand("mkdir " + testsupport::ShellQuote(small) +
                                " && mount -t tmpfs -o size=64k tmpfs " +
                                testsupport::ShellQuote(small),
                            10, testsupport::Errors::Drop, &status);
    // Mounting needs privileges the test run may not have; the checks above have already run by
    // then.
    if (status != 0) GTEST_SKIP() << "no small file system to fill";
    const std::string full = small + "/copy";
    EXPECT_EQ(FILE_Copy(full.c_str(), source.c_str()), 0);  // 5000 bytes fit
    // 204800 bytes cannot fit in the 64k file system, so the copy fails partway through its data.
    testsupport::WriteFile(source, std::string(200 * 1024, 'x'));
    EXPECT_EQ(FILE_Copy(full.c_str(), source.c_str()), -1);
    EXPECT_TRUE(testsupport::ReadFile(full) == bytes) << "the old copy was damaged";
    // A directory with a file system mounted on it cannot be removed, so the unmount comes while
    // `dir` still exists.
    testsupport::RunCommand("umount " + testsupport::ShellQuote(small), 10);
}

TEST_F(WindowTest, ErrorsOfAWindowCollectInOneDialog) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    ERR_Report(window, MSG_TWO_TEXTS, Said("First trouble"), {});
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    Widget dialog = Dialogs()[0];
    char *title = nullptr;
    XtVaGetValues(dialog, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Errors");
    ERR_Report(window, MSG_TWO_TEXTS, Said("Second trouble"), {});
    Settle();
    ASSERT_EQ(Dialogs().size(), 1u);  // raised again, not another one
    EXPECT_EQ(std::string(ERRDLG_Text(window)), "First trouble\nSecond trouble\n");
    // XmTextGetString returns an allocated copy that the caller must release with XtFree.
    char *text = XmTextGetString(XtNameToWidget(dialog, "*text"));
    EXPECT_STREQ(text, "First trouble\nSecond trouble\n");
    XtFree(text);
    Screenshot("error-dialog");
    Click(XtNameToWidget(dialog, "*close"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    // A pointer left here after the close would make the next error look like an addition to a
    // dialog that no longer exists.
    EXPECT_EQ(WIN_UI(window)->errorDialog, nullptr);

    // Help without a help file says so in the same place.
    Session::Set("Help_File", "");
    MENU_RunCommand(window, CMD_HELP_PAGE, nullptr, nullptr);
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    // The text starts afresh with the new dialog: the two earlier troubles are not repeated.
    EXPECT_EQ(std::string(ERRDLG_Text(window)),
              "Unable to locate help directory.Please specify the help path in your X-resource "
              "settings.\n");
}

TEST_F(WindowTest, WithoutAnyWindowErrorsGoToStandardError) {
    ::testing::internal::CaptureStderr();
    DLG_ErrorMessage(nullptr, Said("nobody to tell"));
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "ERROR: nobody to tell\n");
    EXPECT_TRUE(Dialogs().empty());
}

void Ignore(void *, int, void *, void *) {}

// A line breaks at the first blank after forty characters, so it may run longer: "forty" ends at
// character 43 and the blank after it becomes the newline. A word without blanks stays whole,
// whatever its length.
TEST_F(WindowTest, MessageBoxTextsBreakAtBlanksOnly) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char *text, *shown;
    } cases[] = {
        {"A short question?", "A short question?"},
        {"This question goes on for longer than forty characters, and on.",
         "This question goes on for longer than forty\ncharacters, and on."},
        {"Averyveryverylongwordwithoutanyblanksatallinitwhatsoever",
         "Averyveryverylongwordwithoutanyblanksatallinitwhatsoever"},
    };
    for (const Case &c : cases) {
        DLG_MessageBox(WIN_GetShell(window), ShownText::Words(c.text), 1, Ignore, nullptr);
        ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
        Widget box = XtNameToWidget(Dialogs()[0], "MessageBox");
        EXPECT_EQ(Text(box, XmNmessageString), c.shown);
        Activate(XtNameToWidget(box, "Cancel"));
        // The old box must be gone first, or the next round's wait for one dialog would be met by
        // it.
        ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    }
}

// A shell's map is waited for without taking an event: what came before it
// is still queued, in its order. A shell the server does not map ends the
// wait at the limit; one that starts iconic is not waited for.
TEST_F(WindowTest, WaitingForAMapTakesNoEvent) {
    Display *display = Session::Get().display;
    auto make = [](const char *name, Boolean iconic) {
        Widget shell =
            XtVaCreatePopupShell(name, topLevelShellWidgetClass, Session::Get().start.shell,
                                 XmNwidth, 120, XmNheight, 120, XmNiconic, iconic, nullptr);
        // Realizing creates the X window without mapping it. WIN_WaitForMap returns 0 at once for
        // an unrealized shell, so `hidden` would otherwise never reach the time limit.
        XtRealizeWidget(shell);
        return shell;
    };
    Widget shown = make("waitShown", False);
    XEvent note = {};
    note.xclient.type = ClientMessage;
    note.xclient.window = XtWindow(shown);
    note.xclient.message_type = XA_STRING;
    note.xclient.format = 8;
    // With an empty event mask the server sends the message to the client that created the window,
    // here this program. Sent before the popup, it is queued ahead of the MapNotify.
    XSendEvent(display, XtWindow(shown), False, NoEventMask, &note);
    XtPopup(shown, XtGrabNone);
    XFlush(display);
    ASSERT_EQ(WIN_WaitForMap(shown, 30000), 1);
    struct Seen {
        Window window;
        std::vector<int> types;
    } seen = {XtWindow(shown), {}};
    XEvent event;
    // The predicate always answers False, so the call walks the whole queue, records the types in
    // order and removes nothing.
    XCheckIfEvent(
        display, &event,
        [](Display *, XEvent *e, XPointer arg) {
            auto *s = reinterpret_cast<Seen *>(arg);
            if (e->xany.window == s->window) s->types.push_back(e->type);
            return False;
        },
        reinterpret_cast<XPointer>(&seen));
    // Gives the position of the first event of a type, or the list's size when there is none, so a
    // missing event fails the checks below.
    const auto at = [&](int type) {
        return std::find(seen.types.begin(), seen.types.end(), type) - seen.types.begin();
    };
    EXPECT_LT(at(ClientMessage), at(MapNotify));
    EXPECT_LT(at(MapNotify), long(seen.types.size()));

    Widget hidden = make("waitHidden", False);
    EXPECT_EQ(WIN_WaitForMap(hidden, 20), 0);
    Widget iconic = make("waitIconic", True);
    XtPopup(iconic, XtGrabNone);
    // The shell is realized and popped up, so its iconic state is what gives the 0, without using
    // up the 30 seconds.
    EXPECT_EQ(WIN_WaitForMap(iconic, 30000), 0);
    for (Widget shell : {shown, hidden, iconic}) XtDestroyWidget(shell);
    Settle(50);
}

}  // namespace
}  // namespace wintest
