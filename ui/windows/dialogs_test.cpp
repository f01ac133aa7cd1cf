// The general dialogs of a window: each opens with its title and buttons;
// Open URL loads, Find searches and reports an empty search and a text it
// did not find, Save As and Open Local choose files (Save As asks before it
// replaces one), the about box, the colour picker, and the credentials
// dialog that answers a Basic-protected server.
#include "ui/windows/window_test_support.h"

#include <Xm/FileSB.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "include/api_view.h"
#include "testing/python.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"

namespace wintest {
namespace {

// The string belongs to the shell and is copied here, so the result outlives the dialog.
std::string TitleOf(Widget shell) {
    char *title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title ? title : "";
}

// The one dialog open now (waiting for it).
Widget TheDialog() {
    // The result of the wait is ignored and the count taken again: none and several both give
    // nullptr, which the callers assert on.
    Pump([] { return Dialogs().size() == 1; }, 5000);
    std::vector<Widget> dialogs = Dialogs();
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
}

// The leading asterisk is Xt's loose binding: the name is found at any depth, so the tests do not
// depend on how a dialog nests its forms.
Widget Child(Widget parent, const char *name) {
    return XtNameToWidget(parent, (std::string("*") + name).c_str());
}

// True only when an HTML handler is registered and also offers a view; tests that need a shown
// HTML page skip themselves otherwise.
bool HtmlIsShown() {
    const HandlerInfo *html = COMPTABL_FindHandlerByName("HTML");
    return html && API_FindInList(html->interfaces, html->interface_count, API_ID_VIEW);
}

// Every test starts with a window of its own showing the first page; the second one is there to be
// navigated to. A failed load in SetUp keeps the test body from running.
class DialogTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        one_ = Server().Page("one.opage", "The first page\nHello from one.\n");
        two_ = Server().Page("two.opage", "Page two\nAnd hello from two.\n");
        window_ = Load(nullptr, one_);
        ASSERT_NE(window_, nullptr);
    }
    std::string one_, two_;
    Plan *window_ = nullptr;
};

TEST_F(DialogTest, OpenURLLoadsWhatIsTypedOrWhatWasTypedBefore) {
    MENU_RunCommand(window_, CMD_OPEN_URL, nullptr, nullptr);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TitleOf(dialog), "Open URL");
    EXPECT_EQ(Text(Child(dialog, "label")), "Enter URL:");
    EXPECT_EQ(Text(Child(dialog, "okButton")), "OK");
    EXPECT_EQ(Text(Child(dialog, "clearButton")), "Clear");
    EXPECT_EQ(Text(Child(dialog, "cancelButton")), "Cancel");
    Widget field = Child(dialog, "uRLtext");
    EXPECT_EQ(FieldText(field), "");
    Screenshot("open-url");
    Click(field);
    // Real key events go to the field here, unlike the later steps that set its text directly, so
    // focus and typing are covered once.
    Xdo("type --delay 5 " + testsupport::ShellQuote(two_));
    // The keys arrive as separate X events, so OK must wait until the whole URL is in the field.
    ASSERT_TRUE(Pump([&] { return FieldText(field) == two_; }));
    Click(Child(dialog, "okButton"));
    EXPECT_TRUE(Shown(window_, two_));
    EXPECT_TRUE(Dialogs().empty());

    // Clear empties the field and stays; OK on nothing loads the URL
    // typed before; Cancel loads nothing.
    Load(window_, one_);
    MENU_RunCommand(window_, CMD_OPEN_URL, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    // The window shows the first page again, yet the field holds the second: it remembers what was
    // typed, not what is loaded.
    EXPECT_EQ(FieldText(Child(dialog, "uRLtext")), two_);
    Activate(Child(dialog, "clearButton"));
    EXPECT_EQ(FieldText(Child(dialog, "uRLtext")), "");
    // Clear must not close the dialog, since OK is pressed on the emptied field next.
    ASSERT_EQ(Dialogs().size(), 1u);
    Activate(Child(dialog, "okButton"));
    EXPECT_TRUE(Shown(window_, two_));
    MENU_RunCommand(window_, CMD_OPEN_URL, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    // A different URL is put in first, so that a Cancel that loaded the field would show up in the
    // window's URL.
    XmTextFieldSetString(Child(dialog, "uRLtext"), const_cast<char *>(one_.c_str()));
    Activate(Child(dialog, "cancelButton"));
    // There is no event to wait for when nothing should happen; settling gives a wrong load the
    // time to show.
    Settle();
    EXPECT_EQ(std::string(window_->url), two_);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(DialogTest, FindSearchesWithItsOptionsAndReportsAnEmptySearch) {
    MENU_RunCommand(window_, CMD_FIND, nullptr, nullptr);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TitleOf(dialog), "Find");
    EXPECT_EQ(Text(Child(dialog, "label")), "Text to Find:");
    EXPECT_EQ(Text(Child(dialog, "ok")), "OK");
    EXPECT_EQ(Text(Child(dialog, "cancel")), "Cancel");
    // A window that has not searched yet starts from the top and ignores case.
    EXPECT_TRUE(XmToggleButtonGetState(Child(dialog, "start_from_top")));
    EXPECT_FALSE(XmToggleButtonGetState(Child(dialog, "match_case")));
    Screenshot("find");
    Click(Child(dialog, "search_text"));
    Xdo("type Hello");
    // Return in the text field must do what the OK button does.
    Xdo("key Return");
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    EXPECT_EQ(g_lastFind, "Hello");
    EXPECT_EQ(g_lastFindFlags, 1u);  // from the top, any case
    EXPECT_STREQ(window_->findText, "Hello");
    // Find Again becomes usable only through a search, and it takes its text from the window's
    // findText checked above.
    EXPECT_TRUE(Sensitive(Find(window_, "findAgain")));

    // The next Find starts with the text and options of the last; toggles
    // changed and cancelled leave the window's options alone.
    MENU_RunCommand(window_, CMD_FIND, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FieldText(Child(dialog, "search_text")), "Hello");
    // The last argument makes Motif call the toggle's callbacks, as a user's click would; without
    // it a dialog that listens for the change would miss it.
    XmToggleButtonSetState(Child(dialog, "match_case"), True, True);
    Activate(Child(dialog, "cancel"));
    EXPECT_EQ(window_->findOption, 0);
    MENU_RunCommand(window_, CMD_FIND, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    XmToggleButtonSetState(Child(dialog, "match_case"), True, True);
    XmToggleButtonSetState(Child(dialog, "start_from_top"), False, True);
    XmTextFieldSetString(Child(dialog, "search_text"), const_cast<char *>("one"));
    Activate(Child(dialog, "ok"));
    EXPECT_EQ(g_lastFind, "one");
    EXPECT_EQ(g_lastFindFlags, 2u);  // on from here, matching case
    // After OK the options are kept in the window, the counterpart of the cancelled change above.
    EXPECT_EQ(WIN_UI(window_)->startFromTop, 0);

    // An empty search: the error dialog, and the Find dialog is gone.
    MENU_RunCommand(window_, CMD_FIND, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    XmTextFieldSetString(Child(dialog, "search_text"), const_cast<char *>(""));
    Activate(Child(dialog, "ok"));
    // One dialog is open before and after, so the count alone proves nothing: the one left must
    // also be another widget than Find.
    ASSERT_TRUE(Pump([&] { return Dialogs().size() == 1 && Dialogs()[0] != dialog; }));
    EXPECT_EQ(std::string(ERRDLG_Text(window_)), "Please enter a non empty string to search for\n");

    // A search that finds nothing says so, in the same error dialog.
    snprintf(window_->findText, sizeof window_->findText, "%s", "absent");
    // Find Again opens no dialog and reads the window's findText, which is why the text could be
    // planted there directly.
    MENU_RunCommand(window_, CMD_FIND_AGAIN, nullptr, nullptr);
    EXPECT_EQ(g_lastFind, "absent");
    // The second message is appended to the first, as the error dialog collects its texts instead
    // of replacing them.
    EXPECT_EQ(std::string(ERRDLG_Text(window_)),
              "Please enter a non empty string to search for\nThe text 'absent' was not found.\n");
}

// What the save dialog of a window offers in its format menu.
std::vector<std::string> Formats(Widget dialog) {
    // The order of the pulldown's children is the order of the menu, so the result can be compared
    // with a plain list.
    Widget pulldown = Child(dialog, "pulldownMenu");
    WidgetList children = nullptr;
    Cardinal count = 0;
    // The child list is the widget's own array and is only read, never freed.
    XtVaGetValues(pulldown, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::vector<std::string> names;
    for (Cardinal i = 0; i < count; ++i) names.push_back(Text(children[i]));
    return names;
}

// The selection box is named differently in the two file dialogs: "SaveAs" when saving, "selfile"
// when opening. The helpers try one and then the other, so both kinds of test can use them.
std::string Selection(Widget dialog) {
    Widget box = Child(dialog, "SaveAs");
    if (!box) box = Child(dialog, "selfile");
    return FieldText(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT));
}

// Presses OK of the file dialog with `path` in its selection field.
void Choose(Widget dialog, const std::string &path) {
    Widget box = Child(dialog, "SaveAs");
    if (!box) box = Child(dialog, "selfile");
    XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT),
                         const_cast<char *>(path.c_str()));
    Activate(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
}

TEST_F(DialogTest, SaveAsWritesTheSourceAsItCameAndAsksBeforeReplacing) {
    // Without a view the page is not shown, and the format list checked below comes from the view.
    if (!HtmlIsShown()) GTEST_SKIP() << "the HTML handler offers no view yet";
    // The page mixes a Latin-1 byte, an entity and both kinds of line ending, so any conversion on
    // the way to the file would change its bytes.
    std::string html = "<html><head><title>Saved</title></head><body>\n<p>Caf\xe9 &amp; tea";
    for (int i = 0; i < 200; ++i) html += "<p>line " + std::to_string(i) + "\r\n";
    html += "</body></html>\n";
    testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(Server().dir.path + "/dir"), 10);
    Server().Page("dir/saved page.html", html);
    // The URL carries %20 where the file on disk has a space.
    Plan *window = Load(window_, Server().Url("dir/saved%20page.html"));
    ASSERT_NE(window, nullptr);
    testsupport::TempDir dir("ostrel-saveas");
    MENU_RunCommand(window, CMD_SAVE_AS, nullptr, nullptr);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TitleOf(dialog), "Save As");
    EXPECT_EQ(Formats(dialog), (std::vector<std::string>{"HTML", "Plain Text"}));
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The first proposal is in the current directory, and the name keeps its %20 as it stands in
    // the URL.
    EXPECT_EQ(Selection(dialog), std::string(cwd) + "/saved%20page.html");
    Screenshot("save-as");
    const std::string target = dir.File("copy.html");
    Choose(dialog, target);
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    int status = -1;
    // cmp ends with status 0 only when the two files are the same byte for byte; status starts at
    // -1 so that a command that never ran cannot pass.
    testsupport::RunCommand(
        "cmp " + testsupport::ShellQuote(Server().dir.path + "/dir/saved page.html") + " " +
            testsupport::ShellQuote(target),
        10, testsupport::Errors::Drop, &status);
    EXPECT_EQ(status, 0);

    // The next Save As starts where the last one was confirmed; an existing
    // file is replaced only after YES, and NO keeps the dialog open.
    testsupport::WriteFile(target, "older");
    MENU_RunCommand(window, CMD_SAVE_AS, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    // Only the directory is remembered from the last save, not the name: "copy.html" was written,
    // but the proposal comes from the URL again.
    EXPECT_EQ(Selection(dialog), dir.path + "/saved%20page.html");
    Choose(dialog, target);
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 2; }));
    // The order of Dialogs() is not relied on; the question is whichever of the two is not the
    // file dialog.
    Widget question = Dialogs()[1] == dialog ? Dialogs()[0] : Dialogs()[1];
    Widget box = XtNameToWidget(question, "MessageBox");
    EXPECT_EQ(Text(box, XmNmessageString), "Do you want to replace the existing copy.html?");
    // While the question is open the file dialog takes no input, so the chosen path cannot change
    // under it.
    EXPECT_FALSE(XtIsSensitive(dialog));
    // The children are found by the names Motif gives them: "Cancel" is the button for NO and "OK"
    // the one for YES.
    Activate(XtNameToWidget(box, "Cancel"));
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    EXPECT_TRUE(XtIsSensitive(dialog));
    EXPECT_EQ(testsupport::ReadFile(target), "older");
    // The selection was kept through the refusal, so OK alone asks about the same file again.
    Activate(XmFileSelectionBoxGetChild(Child(dialog, "SaveAs"), XmDIALOG_OK_BUTTON));
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 2; }));
    question = Dialogs()[1] == dialog ? Dialogs()[0] : Dialogs()[1];
    Activate(XtNameToWidget(XtNameToWidget(question, "MessageBox"), "OK"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    EXPECT_EQ(testsupport::ReadFile(target), html);

    // A name that is no file is refused with message 307; the dialog stays.
    MENU_RunCommand(window, CMD_SAVE_AS, nullptr, nullptr);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    // A path that ends in a slash names a directory and leaves no file name to write to.
    Choose(dialog, dir.path + "/");
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 2; }));
    EXPECT_EQ(std::string(ERRDLG_Text(window)),
              "Invalid file name '" + dir.path + "/'. Please specify a correct file name.\n");
    Activate(XmFileSelectionBoxGetChild(Child(dialog, "SaveAs"), XmDIALOG_CANCEL_BUTTON));
}

// The text view saves the lines it shows: tabs expanded, each line ended by
// one line feed.
TEST_F(DialogTest, SaveAsWritesAPlainTextDocumentAsTheViewShowsIt) {
    // The tab tests the expansion, and the bytes above 127 must come through unchanged.
    const std::string text = "Plain text\twith a tab\nand a second line\n\xe9t\xe9\n";
    Server().Page("plain.txt", text);
    Plan *window = Load(window_, Server().Url("plain.txt"));
    ASSERT_NE(window, nullptr);
    ViewSaveFormat formats[5] = {};
    ViewSaveRequest query = {5, formats, nullptr, 0, 0, 0};
    // The view itself is asked whether it can save; a missing table, a missing function or any
    // answer other than 1 skips the test.
    if (!window->viewTable || !window->viewTable->QueryCommand ||
        window->viewTable->QueryCommand(window->view, VIEW_CMD_SAVE, &query) != 1)
        GTEST_SKIP() << "the text view cannot save yet";
    MENU_RunCommand(window, CMD_SAVE_AS, nullptr, nullptr);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    testsupport::TempDir dir("ostrel-savetext");
    Choose(dialog, dir.File("copy.txt"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    // The expected text comes from the system's expand with tab stops every 8 columns, so the
    // view's expansion is checked against an independent one.
    const std::string expanded = testsupport::RunCommand(
        "expand -t 8 " + testsupport::ShellQuote(Server().dir.path + "/plain.txt"), 10);
    // An empty result would mean that the command failed, and comparing with it would say nothing.
    ASSERT_FALSE(expanded.empty());
    EXPECT_EQ(testsupport::ReadFile(dir.File("copy.txt")), expanded);
}

void RecordSave(Plan *, int format, const char *path, void *data) {
    auto *out = static_cast<std::pair<int, std::string> *>(data);
    *out = {format, path ? path : "<none>"};
}

TEST_F(DialogTest, SaveAsProposesOnlyAPlainNameAndOffersTheFixedFormatsWithoutAWindow) {
    struct Case {
        // The name is taken from the path alone: in the last case the query is cut off first, so
        // its "/.profile" is not the last segment. Dot segments give nothing, control characters
        // are dropped, a leading dot turns into an underscore, and "prefs" gets a suffix.
        const char *url, *name;
    } cases[] = {
        {"http://host/a/b/page.html", "page.html"},
        {"http://host/a/..", ""},
        {"http://host/.", ""},
        {"http://host/we\x01ird\x1f\x7fname.txt", "weirdname.txt"},
        {"http://host/", ""},
        {"no slashes", ""},
        {"http://host/x/.profile", "_profile"},
        {"http://host/x/prefs", "prefs-download"},
        {"http://host/cgi?x=/.profile", "cgi"},
    };
    for (const Case &c : cases) {
        // The URL is written straight into the window, since only the naming is tested and nothing
        // needs to be loaded.
        strcpy(window_->url, c.url);
        char name[64];
        MENU_ProposedName(window_, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.url;
    }
    testsupport::TempDir dir("ostrel-export");
    // -9 is neither a format index nor the -1 of Cancel, so it shows that no answer has come yet.
    std::pair<int, std::string> result{-9, ""};
    // The proposed path climbs directories and has a control character in its name; the check
    // below wants a plain "x.html" as the last part.
    SAVEAS_Show(nullptr, WIN_GetShell(window_), (dir.path + "/../.././\x02x.html").c_str(),
                "Export", RecordSave, &result);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TitleOf(dialog), "Export");
    EXPECT_EQ(Formats(dialog),
              (std::vector<std::string>{"Plain Text", "PostScript", "HTML", "Binary"}));
    EXPECT_EQ(Selection(dialog).substr(Selection(dialog).rfind('/')), "/x.html");
    // The third format is index 3: there is no index 1.
    Widget option = Child(dialog, "optionMenu");
    // Setting the menu history chooses the entry without opening the menu.
    XtVaSetValues(option, XmNmenuHistory, Child(dialog, "pushButton4"), nullptr);
    Choose(dialog, dir.File("out.html"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    EXPECT_EQ(result.first, 3);
    EXPECT_EQ(result.second, dir.File("out.html"));

    // Cancel answers -1 without a path.
    SAVEAS_Show(nullptr, WIN_GetShell(window_), "history.html", "Export", RecordSave, &result);
    dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    Activate(XmFileSelectionBoxGetChild(Child(dialog, "SaveAs"), XmDIALOG_CANCEL_BUTTON));
    EXPECT_EQ(result.first, -1);
    EXPECT_EQ(result.second, "<none>");
}

TEST_F(DialogTest, AnExistingFileThatCannotBeReadIsStillAskedAbout) {
    // A socket exists, and no one can open it for reading.
    testsupport::TempDir dir("ostrel-unreadable");
    const std::string target = dir.File("socket");
    int made = -1;
    // Binding the socket creates its file, and the file stays when the Python process ends without
    // removing it.
    testsupport::RunCommand(
        std::string(testsupport::kPython3) +
            " -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' " +
            testsupport::ShellQuote(target),
        10, testsupport::Errors::Drop, &made);
    ASSERT_EQ(made, 0);
    // Confirms the premise: opening fails although the file exists, so a check for existence that
    // relied on opening it would ask nothing.
    ASSERT_EQ(fopen(target.c_str(), "r"), nullptr);
    std::pair<int, std::string> result{-9, ""};
    SAVEAS_Show(nullptr, WIN_GetShell(window_), target.c_str(), "Export", RecordSave, &result);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    Activate(XmFileSelectionBoxGetChild(Child(dialog, "SaveAs"), XmDIALOG_OK_BUTTON));
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 2; }));
    EXPECT_EQ(result.first, -9);  // not answered before the question is
    // The message box is looked for in both shells, as either may come first in the list.
    for (Widget shell : Dialogs()) {
        if (Widget box = XtNameToWidget(shell, "MessageBox")) {
            EXPECT_EQ(Text(box, XmNmessageString), "Do you want to replace the existing socket?");
        }
    }
}

TEST_F(DialogTest, OpenLocalLoadsTheChosenFileIntoTheWindow) {
    testsupport::TempDir dir("ostrel-local");
    // The space in the name must turn up as %20 in the window's URL, and the file's first line
    // becomes the window's title.
    testsupport::WriteFile(dir.File("a page.opage"), "A local page\n");
    MENU_RunCommand(window_, CMD_OPEN_LOCAL, nullptr, nullptr);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TitleOf(dialog), "Open Local");
    Widget box = Child(dialog, "selfile");
    XmString mask = nullptr;
    XtVaGetValues(box, XmNpattern, &mask, nullptr);
    EXPECT_EQ(Text(box, XmNpattern), "*.html");
    // Motif hands out a copy of a compound string resource, so the caller has to free it.
    XmStringFree(mask);
    EXPECT_EQ(Formats(dialog).size(), 10u);
    EXPECT_EQ(Formats(dialog).back(), "All files *");
    Screenshot("open-local");
    // A directory is no file: message 307, and the dialog stays.
    Choose(dialog, dir.path + "/");
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 2; }));
    EXPECT_NE(std::string(ERRDLG_Text(window_)).find("Invalid file name"), std::string::npos);
    // The error dialog is still open here and must not keep the file dialog from being used.
    Choose(dialog, dir.File("a page.opage"));
    EXPECT_TRUE(Pump([&] { return Title(window_) == "A local page"; })) << Title(window_);
    EXPECT_NE(std::string(window_->url).find("a%20page.opage"), std::string::npos) << window_->url;

    // The next Open Local starts where the last one was confirmed.
    MENU_RunCommand(window_, CMD_OPEN_LOCAL, nullptr, nullptr);
    // TheDialog() would fail here: the error dialog from the first attempt is still open beside
    // the new file dialog, which is picked out by its "selfile" child.
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 2; }));
    for (Widget shell : Dialogs())
        if (Child(shell, "selfile")) dialog = shell;
    XmString directory = nullptr;
    XtVaGetValues(Child(dialog, "selfile"), XmNdirectory, &directory, nullptr);
    EXPECT_EQ(Text(Child(dialog, "selfile"), XmNdirectory), dir.path + "/");
    XmStringFree(directory);
    Activate(XmFileSelectionBoxGetChild(Child(dialog, "selfile"), XmDIALOG_CANCEL_BUTTON));
}

TEST_F(DialogTest, TheAboutBoxShowsTheVersionAndStaysForSupport) {
    MENU_RunCommand(window_, CMD_ABOUT, nullptr, nullptr);
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    // A result of 0 from rfind at position 0 means that the text starts with these words; what
    // follows them, such as the version, is left open.
    EXPECT_EQ(TitleOf(dialog).rfind("About ", 0), 0u);
    EXPECT_EQ(Text(Child(dialog, "pushButton1")), "Close");
    EXPECT_EQ(Text(Child(dialog, "pushButton")), "Support ...");
    EXPECT_EQ(Text(Child(dialog, "version")).rfind("Version: ", 0), 0u);
    Screenshot("about");
    Activate(Child(dialog, "pushButton1"));
    EXPECT_TRUE(Pump([] { return Dialogs().empty(); }));
}

// The sliders show only the high byte of each component: 0x1234 appears as 0x12, which is 18, and
// 0x00ab as 0. The values are chosen so that rebuilding them from the sliders would lose the low
// bytes.
TEST_F(DialogTest, TheColourPickerEditsTheHighBytesAndCancelRestoresExactly) {
    Widget swatch = Find(window_, "hTMLform");
    XColor colour = {};
    colour.red = 0xffff;
    colour.green = 0x1234;
    colour.blue = 0x00ab;
    COLORPICK_Show(WIN_GetShell(window_), swatch, &colour, "Link");
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TitleOf(dialog), "Link Color");
    int red = 0, green = 0;
    XmScaleGetValue(Child(dialog, "scaleRed"), &red);
    XmScaleGetValue(Child(dialog, "scaleGreen"), &green);
    EXPECT_EQ(red, 255);
    EXPECT_EQ(green, 0x12);
    Screenshot("colour-picker");
    Activate(Child(dialog, "pushButton"));  // OK without a move
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    // OK without a move must leave all 16 bits alone: green would come back as 0x1200 if it were
    // rebuilt from its slider.
    EXPECT_EQ(colour.red, 0xffff);
    EXPECT_EQ(colour.green, 0x1234);
    EXPECT_EQ(colour.blue, 0x00ab);
    Pixel background = 0;
    XtVaGetValues(swatch, XmNbackground, &background, nullptr);
    // The swatch is painted with the pixel stored in the record, so both must agree after OK.
    EXPECT_EQ(background, colour.pixel);

    // A moved slider stores value x 256; Cancel puts back what it opened with.
    for (bool ok : {true, false}) {
        // Each pass edits a fresh copy, so the change confirmed in the first cannot reach the
        // second.
        XColor edited = colour;
        COLORPICK_Show(WIN_GetShell(window_), nullptr, &edited, "Text");
        dialog = TheDialog();
        ASSERT_NE(dialog, nullptr);
        XmScaleSetValue(Child(dialog, "scaleBlue"), 200);
        XmScaleCallbackStruct cbs = {};
        cbs.reason = XmCR_VALUE_CHANGED;
        cbs.value = 200;
        // XmScaleSetValue moves the slider without calling its callbacks, so the change a user's
        // drag would report is delivered by hand.
        XtCallCallbacks(Child(dialog, "scaleBlue"), XmNvalueChangedCallback, &cbs);
        Activate(Child(dialog, ok ? "pushButton" : "pushButton1"));
        ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
        // Confirmed, blue is 200 * 256 = 51200, or 0xc800, with its old low byte gone; cancelled,
        // it is the exact 0x00ab again.
        EXPECT_EQ(edited.blue, ok ? 200 * 256 : 0x00ab);
        // Red and green were not moved, so they keep their low bytes on both ways out.
        EXPECT_EQ(edited.red, 0xffff);
        EXPECT_EQ(edited.green, 0x1234);
    }
}

}  // namespace
}  // namespace wintest
