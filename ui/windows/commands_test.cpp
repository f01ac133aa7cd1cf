// A browser window at work: documents from a local HTTP server shown under
// their titles, the URL field typed into, Back, Forward, Reload and Home,
// a slow load stopped, the controls' sensitivity, status help under the
// pointer, and closing with and without a question.
#include "testing/said.h"
#include "ui/windows/window_test_support.h"

#include <sys/stat.h>

#include <string>

#include "conductor/comptabl.h"
#include "conductor/window.h"
#include "runtime/str.h"
#include "testing/filelimit.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"

namespace wintest {
namespace {

// Drives real browser windows through clicks, typed keys, sent X events and direct command calls,
// then checks the window's titles, widgets, dialogs and the recorded quit. SetUp puts two plain
// pages on the test server, and the tests load them through the URLs kept in one_ and two_. Load
// with a null window opens a new one; with an existing window it navigates there, which builds the
// history that the Back checks need. Loads, dialogs and closing finish in the event loop, so tests
// wait with Pump for a condition, or with Settle where nothing should happen.
class CommandTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The first line of each page is what later checks expect as the window title, and the
        // save test expects the whole text of this one back byte for byte.
        one_ = Server().Page("one.opage", "The first page\nHello from one.\n");
        two_ = Server().Page("two.opage", "Page two\nAnd hello from two.\n");
    }
    std::string one_, two_;
};

TEST_F(CommandTest, APageOpensInANewWindowUnderItsTitle) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Title(window), "The first page");
    char *icon = nullptr;
    XtVaGetValues(WIN_GetShell(window), XmNiconName, &icon, nullptr);
    EXPECT_STREQ(icon, "The first page");
    EXPECT_EQ(FieldText(Find(window, "uRLtext")), one_);
    // The label reads "URL:" while the field holds the document's own address; other text turns it
    // to "Go To:", as the typing test shows.
    EXPECT_EQ(Text(Find(window, "uRLlabel")), "URL:");
    EXPECT_EQ(WIN_GetCurrent(), window);
    EXPECT_TRUE(Sensitive(Find(window, "reload")));
    EXPECT_TRUE(Sensitive(Find(window, "saveAs")));
    EXPECT_FALSE(Sensitive(Find(window, "back")));
    EXPECT_FALSE(Sensitive(Find(window, "tb_stop")));
    Screenshot("page-shown");
    // The same document in a second window comes from the shared requests,
    // and its controls follow it too.
    Plan *second = Load(nullptr, one_);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, window);
    EXPECT_EQ(Title(second), "The first page");
    EXPECT_TRUE(Sensitive(Find(second, "reload")));
    EXPECT_TRUE(Sensitive(Find(second, "tb_saveAs")));
}

// HTML pages and the error pages need the HTML view.
bool HtmlIsShown() {
    const HandlerInfo *html = COMPTABL_FindHandlerByName("HTML");
    // Finding the handler by name is not enough, since it can be registered without a view; its
    // interface list must hold API_ID_VIEW. The null check has to come first because html is
    // dereferenced right after it.
    return html && API_FindInList(html->interfaces, html->interface_count, API_ID_VIEW);
}

TEST_F(CommandTest, AnHtmlPageIsTitledByItsTitleAndARefusedConnectionByError) {
    if (!HtmlIsShown()) GTEST_SKIP() << "the HTML handler offers no view yet";
    // The title contains an entity, so the later check for a plain "&" shows that it is decoded
    // before it reaches the window title.
    const std::string page =
        Server().Page("titled.html",
                      "<html><head><title>A page &amp; its title</title></head>"
                      "<body><p>Hello.</body></html>\n");
    Plan *window = Load(nullptr, page);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Title(window), "A page & its title");
    Screenshot("html-page");

    const std::string refused = "http://127.0.0.1:" + std::to_string(testpeers::FreePort()) + "/";
    WIN_LoadURL(window, refused.c_str(), nullptr);
    // The level alone could be zero before the load has begun, with the old page still shown; the
    // title ties the wait to the error page.
    EXPECT_TRUE(Pump([&] { return WAIT_GetLevel(window) == 0 && Title(window) == "Error"; }))
        << Title(window);
    Screenshot("error-page");
}

TEST_F(CommandTest, TypingAUrlAndPressingReturnLoadsIt) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    Widget field = Find(window, "uRLtext");
    Widget label = Find(window, "uRLlabel");
    XmTextFieldSetString(field, const_cast<char *>(""));
    EXPECT_EQ(Text(label), "Go To:");
    // The click puts the keyboard focus in the field, because the typed keys name no widget and go
    // to whatever has the focus.
    Click(field);
    Xdo("type --delay 5 " + testsupport::ShellQuote(two_));
    Xdo("key Return");
    EXPECT_TRUE(Shown(window, two_));
    EXPECT_EQ(Title(window), "Page two");
    EXPECT_STREQ(WIN_UI(window)->lastTypedURL, two_.c_str());
    EXPECT_TRUE(Sensitive(Find(window, "back")));

    // An empty field loads nothing; the cancel key puts the URL back.
    XmTextFieldSetString(field, const_cast<char *>(""));
    Click(field);
    Xdo("key Return");
    // No change is expected, so there is no condition to wait for. Settle gives an unwanted load
    // time to show itself before the URL and the level are checked.
    Settle();
    EXPECT_EQ(std::string(window->url), two_);
    EXPECT_EQ(WAIT_GetLevel(window), 0);
    Xdo("type nothing");
    Pump([&] { return FieldText(field) == "nothing"; }, 2000);
    EXPECT_EQ(Text(label), "Go To:");
    Xdo("key Escape");
    // The result of the wait is not checked here: if it runs out, the comparison that follows
    // fails and prints the text actually found.
    Pump([&] { return FieldText(field) == two_; }, 2000);
    EXPECT_EQ(FieldText(field), two_);
    EXPECT_EQ(Text(label), "URL:");
}

TEST_F(CommandTest, BackForwardReloadAndHome) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Load(window, two_), nullptr);
    // The history is now one_, two_. Back lands on its first entry, which turns Back off and
    // Forward on; Forward then returns to the last entry and turns its own arrow off.
    Click(Find(window, "arrowLeft"));
    EXPECT_TRUE(Shown(window, one_));
    EXPECT_EQ(Title(window), "The first page");
    EXPECT_FALSE(Sensitive(Find(window, "back")));
    EXPECT_TRUE(Sensitive(Find(window, "forward")));
    Activate(Find(window, "forward"));
    EXPECT_TRUE(Shown(window, two_));
    EXPECT_FALSE(Sensitive(Find(window, "arrowRight")));

    // Reload fetches the page again.
    Server().Page("two.opage", "Page two, again\n");
    Activate(Find(window, "reload"));
    EXPECT_TRUE(Pump([&] { return Title(window) == "Page two, again"; }));

    // Home: the home page, else the initial page.
    const std::string home = Server().Page("home.opage", "Home sweet home\n");
    Session::Set("Home_URL", home.c_str());
    Click(Find(window, "tb_home"));
    EXPECT_TRUE(Shown(window, home));
    Session::Set("Home_URL", "");
    Session::Set("Initial", one_.c_str());
    Activate(Find(window, "home"));
    EXPECT_TRUE(Shown(window, one_));
    Session::Set("Initial", "");
}

TEST_F(CommandTest, ASlowLoadTurnsTheGlobeAndTheStopButtonEndsIt) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    const std::string slow = Server().Url("slow");
    WIN_LoadURL(window, slow.c_str(), nullptr);
    // The window takes the new URL while the load is still going on, so the title, the level and
    // the Stop button can be checked in the busy state.
    ASSERT_TRUE(Pump([&] { return slow == window->url; }));
    EXPECT_EQ(Title(window), "Slow page");
    EXPECT_GT(WAIT_GetLevel(window), 0);
    Widget stop = Find(window, "tb_stop");
    EXPECT_TRUE(Sensitive(stop));
    // Counts changes of the frame rather than waiting for one frame number, which shows that the
    // animation keeps going. Starting from frame 0, seeing 1, 1, 2 makes two turns, since the
    // repeated 1 is not counted. The counting sits in the condition because Pump evaluates it
    // again and again.
    int turns = 0;
    int16_t frame = WIN_UI(window)->globeFrame;
    Pump([&] {
        if (WIN_UI(window)->globeFrame != frame) {
            frame = WIN_UI(window)->globeFrame;
            ++turns;
        }
        return turns >= 3;
    });
    EXPECT_GE(turns, 3);
    Screenshot("slow-load");
    Click(stop);
    EXPECT_TRUE(Pump([&] { return WAIT_GetLevel(window) == 0; }));
    EXPECT_FALSE(Sensitive(stop));
    // Ending the load must also leave the globe at rest, with no timer pending and the frame back
    // at 0.
    EXPECT_EQ(WIN_UI(window)->globeTimer, 0u);
    EXPECT_EQ(WIN_UI(window)->globeFrame, 0);

    // Clicking the globe stops a load too.
    WIN_LoadURL(window, (slow + "?again").c_str(), nullptr);
    // Waits for the raised level and the sensitive button together, because a click on the globe
    // before the load is under way would have nothing to stop.
    ASSERT_TRUE(Pump([&] { return WAIT_GetLevel(window) > 0 && Sensitive(stop); }));
    Click(Find(window, "globeArea"));
    EXPECT_TRUE(Pump([&] { return WAIT_GetLevel(window) == 0; }));
}

TEST_F(CommandTest, ABusyWindowDisablesWhatCannotRunNow) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Load(window, two_), nullptr);
    // Lists menu items along with their tool buttons or arrows, so a rule applied to just one of a
    // pair is noticed. Back needs the second page loaded above: without history it would be
    // insensitive even in an idle window.
    const char *const held[] = {"back",  "arrowLeft", "reload",     "tb_reload",
                                "find",  "tb_find",   "saveAs",     "tb_saveAs",
                                "print", "tb_print",  "viewSource", "addToHotList"};
    for (const char *name : held) EXPECT_TRUE(Sensitive(Find(window, name))) << name;
    EXPECT_FALSE(Sensitive(Find(window, "findAgain")));  // nothing searched yet
    // Raises the level by hand, with no load involved, so the busy state holds still until the
    // matching WAIT_Pop. Level 3 disables the held controls; the status help test uses level 2,
    // which keeps menu help working.
    WAIT_Push(window, 3, Said("busy"));
    for (const char *name : held) EXPECT_FALSE(Sensitive(Find(window, name))) << name;
    EXPECT_TRUE(Sensitive(Find(window, "tb_stop")));
    // The URL field takes the user's next address while the window loads.
    EXPECT_TRUE(Sensitive(Find(window, "uRLtext")));
    for (const char *name : {"aboutOstrel", "ostrelHelpPage", "tb_help", "history", "newWindow"})
        EXPECT_TRUE(Sensitive(Find(window, name))) << name;
    WAIT_Pop(window);
    for (const char *name : held) EXPECT_TRUE(Sensitive(Find(window, name))) << name;
    EXPECT_FALSE(Sensitive(Find(window, "selectAll")));
    EXPECT_FALSE(Sensitive(Find(window, "tile")));  // one window only
}

TEST_F(CommandTest, StatusHelpFollowsThePointer) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Load(window, two_), nullptr);
    Widget status = Find(window, "hotText");
    // A level-2 entry makes the stop button sensitive and keeps menu help.
    WAIT_Push(window, 2, Said("working"));
    ASSERT_TRUE(Sensitive(Find(window, "tb_stop")));
    PointAt(Find(window, "tb_stop"));
    EXPECT_TRUE(Pump([&] { return Text(status) == "Interrupt current operation"; }, 3000))
        << Text(status);
    WAIT_Pop(window);
    PointAt(Find(window, "arrowLeft"));
    EXPECT_TRUE(Pump([&] { return Text(status) == "Go back to previous document"; }, 3000))
        << Text(status);
    // Moving to the page area must take the arrow's hint away. The check only asks that "Go back"
    // is gone, so other status text may replace it.
    PointAt(Find(window, "hTMLform"));
    EXPECT_TRUE(Pump([&] { return Text(status).find("Go back") == std::string::npos; }, 3000));
}

TEST_F(CommandTest, SavingWritesAWholeFileOrReportsAndKeepsTheOldOne) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    testsupport::TempDir dir("ostrel-save");
    const std::string target = dir.File("saved.txt");
    // An older file at the target means the save has to replace it completely; any leftover text
    // would show in the comparison.
    testsupport::WriteFile(target, "an older file");
    MENU_SaveAsDone(window, 0, target.c_str(), nullptr);
    EXPECT_EQ(testsupport::ReadFile(target), "The first page\nHello from one.\n");
    EXPECT_TRUE(Dialogs().empty());
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. The saved
    // file must have the mode of an ordinary new file: with a mask of 022, 0666 & ~022 gives 0644.
    // A private temporary file renamed into place with mode 0600 would fail here.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    // A save that cannot be written says why, as the system gives it, and
    // leaves nothing behind.
    const struct {
        std::string path, reason;
    } failures[] = {
        {dir.File("missing/saved.txt"), "No such file or directory"},
        {dir.File("saved.txt/inside.txt"), "Not a directory"},
    };
    std::string said;  // the window's error dialog gathers the lines
    for (const auto &failure : failures) {
        MENU_SaveAsDone(window, 0, failure.path.c_str(), nullptr);
        said += "Unable to save '" + failure.path + "'.  " + failure.reason + ".\n";
    }
    {
        // Cut short, as on a full disk: the old file stays whole.
        testsupport::FileSizeLimit limit(4);
        MENU_SaveAsDone(window, 0, target.c_str(), nullptr);
    }
    said += "Unable to save '" + target + "'.  File too large.\n";
    EXPECT_EQ(testsupport::ReadFile(target), "The first page\nHello from one.\n");
    // Three saves have failed by now, yet one dialog is expected, because the window's later
    // errors are added to the text of the dialog already open.
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    EXPECT_EQ(std::string(ERRDLG_Text(window)), said);
    MENU_SaveAsDone(window, -1, target.c_str(), nullptr);  // cancelled: nothing
    // The listing shows that neither the failed saves nor the cancelled one left a temporary file
    // beside the target.
    EXPECT_EQ(testsupport::RunCommand("ls " + testsupport::ShellQuote(dir.path), 10),
              "saved.txt\n");
}

// An image view fetches its document again and writes the file once the
// data is in: it is handed the final path, not a file renamed at once.
std::string g_laterPath;
// Query hook of the substitute view. Setting written_later in the save request tells
// MENU_SaveAsDone that the file is not complete when DoCommand returns; commands other than saving
// are answered with 0.
int LaterQuery(void *, int command, void *argument) {
    if (command != VIEW_CMD_SAVE) return 0;
    static_cast<ViewSaveRequest *>(argument)->written_later = 1;
    return 1;
}
// Records the path it is handed and writes nothing, so the test can compare the path and play the
// late write itself.
int LaterDo(void *, int command, void *argument) {
    if (command == VIEW_CMD_SAVE) g_laterPath = static_cast<ViewSaveRequest *>(argument)->path;
    return 1;
}

TEST_F(CommandTest, AViewThatWritesItsFileLaterIsHandedTheFinalPath) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    testsupport::TempDir dir("ostrel-save-later");
    const std::string target = dir.File("picture.gif");
    testsupport::WriteFile(target, "an older file");
    // Copies the window's own view table and replaces two entries, so the rest still works as the
    // page's view. The own table must be put back before the test ends: later is a local, and the
    // window would be left with a dangling pointer.
    API_View later = *window->viewTable;
    later.QueryCommand = LaterQuery;
    later.DoCommand = LaterDo;
    const API_View *own = window->viewTable;
    window->viewTable = &later;
    MENU_SaveAsDone(window, 0, target.c_str(), nullptr);
    window->viewTable = own;
    // A temporary name here would mean that the late data lands in a file that nobody renames
    // afterwards.
    EXPECT_EQ(g_laterPath, target);
    // The data comes in afterwards, and the view writes its file.
    testsupport::WriteFile(g_laterPath, "GIF89a and the rest");
    EXPECT_EQ(testsupport::ReadFile(target), "GIF89a and the rest");
    EXPECT_EQ(testsupport::RunCommand("ls " + testsupport::ShellQuote(dir.path), 10),
              "picture.gif\n");
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(CommandTest, CommandsWithoutAnActionDoNothing) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    // Codes 5, 8, 9, 14 and 32 have names in WinCommand, while 0, 11, 12, 13 and 35 have none.
    // Both kinds must leave the window list, the dialogs and the URL as they were.
    for (int code : {0, 5, 8, 9, 11, 12, 13, 14, 32, 35})
        MENU_RunCommand(window, code, nullptr, nullptr);
    Settle();
    EXPECT_EQ(PLAN_First(), window);
    EXPECT_EQ(window->next, nullptr);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(std::string(window->url), one_);
}

// Answers the open message box by pressing one of its buttons.
void Answer(const char *button) {
    std::vector<Widget> dialogs = Dialogs();
    // Exactly one dialog must be open. A failed assertion returns from this helper only, so the
    // calling test carries on to its own checks.
    ASSERT_EQ(dialogs.size(), 1u);
    Widget box = XtNameToWidget(dialogs[0], "MessageBox");
    ASSERT_NE(box, nullptr);
    Click(XtNameToWidget(box, button));
}

TEST_F(CommandTest, ClosingTheLastWindowAsksAndEndsTheProgramWithZero) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    MENU_RunCommand(window, CMD_CLOSE, nullptr, nullptr);
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    Widget box = XtNameToWidget(Dialogs()[0], "MessageBox");
    EXPECT_EQ(Text(box, XmNmessageString), "Are you sure you want to exit?");
    // The buttons keep Motif's child names OK and Cancel although they are labelled YES and NO,
    // which is why Answer takes "OK" to say yes.
    EXPECT_EQ(Text(XtNameToWidget(box, "OK")), "YES");
    EXPECT_EQ(Text(XtNameToWidget(box, "Cancel")), "NO");
    // The window is insensitive while its question is open and must become sensitive again after
    // NO.
    EXPECT_FALSE(XtIsSensitive(WIN_GetShell(window)));
    Screenshot("close-question");
    Answer("Cancel");
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    EXPECT_EQ(PLAN_First(), window);
    EXPECT_TRUE(XtIsSensitive(WIN_GetShell(window)));
    EXPECT_EQ(Quit().count, 0);

    MENU_RunCommand(window, CMD_CLOSE, nullptr, nullptr);
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    Answer("OK");
    ASSERT_TRUE(Pump([] { return PLAN_First() == nullptr; }));
    EXPECT_EQ(Quit().count, 1);
    EXPECT_EQ(Quit().status, 0);
    EXPECT_EQ(WIN_GetCurrent(), nullptr);
}

TEST_F(CommandTest, OneOfSeveralWindowsClosesAtOnceAndTheWindowManagerNeverAsks) {
    Plan *first = Load(nullptr, one_);
    Plan *second = Load(nullptr, two_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WIN_GetCurrent(), second);
    MENU_RunCommand(second, CMD_CLOSE, nullptr, nullptr);
    Settle();
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(PLAN_First(), first);
    // The closed window was the current one and no other takes its place: WIN_GetCurrent gives
    // null, while WIN_GetActive still finds the remaining window.
    EXPECT_EQ(WIN_GetCurrent(), nullptr);
    EXPECT_EQ(WIN_GetActive(), first);
    EXPECT_EQ(Quit().count, 0);

    // The window manager's close button: no question, and the last window
    // ends the program with 0.
    XClientMessageEvent message = {};
    message.type = ClientMessage;
    message.window = XtWindow(WIN_GetShell(first));
    message.message_type = XInternAtom(Session::Get().display, "WM_PROTOCOLS", False);
    message.format = 32;
    message.data.l[0] = static_cast<long>(WIN_Display()->wmDeleteWindow);
    message.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window. That is this program, so the message returns through its own event loop.
    XSendEvent(Session::Get().display, message.window, False, NoEventMask,
               reinterpret_cast<XEvent *>(&message));
    ASSERT_TRUE(Pump([] { return PLAN_First() == nullptr; }));
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(Quit().count, 1);
    EXPECT_EQ(Quit().status, 0);
}

TEST_F(CommandTest, ExitWithNothingRunningEndsAtOnce) {
    Plan *window = Load(nullptr, one_);
    ASSERT_NE(window, nullptr);
    MENU_RunCommand(window, CMD_EXIT, nullptr, nullptr);
    // Checked straight after the call with no pumping, so the command has to end the program
    // before it returns.
    EXPECT_EQ(Quit().count, 1);
    EXPECT_EQ(Quit().status, 0);
    EXPECT_TRUE(Dialogs().empty());
}

}  // namespace
}  // namespace wintest
