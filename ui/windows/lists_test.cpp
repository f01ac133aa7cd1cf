// The hotlist and history windows: they list what the store's files hold
// (newest first), and open, edit, delete and export exactly that; the
// buttons follow the selection and an empty list.
#include "ui/windows/window_test_support.h"

#include <Xm/FileSB.h>
#include <Xm/List.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "conductor/history.h"
#include "conductor/hotlist.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/hotlistwin.h"

namespace wintest {
namespace {

// Drives the hotlist and history windows through their Motif widgets and compares what they show
// with the text of the files behind them. ListWindowView reads and operates one window, and the
// ListTest fixture points both stores at files in a temporary folder. A test that starts from
// existing data writes the file, loads the store again and only then shows the window. Exports and
// edits go through a second dialog, which TheDialog waits for while the list window is
// insensitive.
const char kHotlistHead[] = "<title>Hotlist</title>\n\n<h1>Hotlist Page</h1>\n";
const char kHistoryHead[] = "<title>Global History</title>\n\n<h1>Global History Page</h1>\n";

// The leading "*" is Xt's loose binding, so "link" becomes "*link" and matches at any depth below
// the shell. A closed window has a null shell, which gives null here.
Widget Part(Widget shell, const char *name) {
    return shell ? XtNameToWidget(shell, (std::string("*") + name).c_str()) : nullptr;
}

std::vector<std::string> Rows(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    // The item array belongs to the list widget and must not be freed; only the text converted
    // from each item below is the caller's.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
        char *text = nullptr;
        XmStringGetLtoR(items[i], const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text);
        rows.push_back(text ? text : "");
        XtFree(text);
    }
    return rows;
}

int SelectedRow(Widget list) {
    int *positions = nullptr;
    int count = 0;
    int row = 0;
    // Motif allocates the position array only when something is selected; otherwise the pointer
    // stays null, which XtFree accepts. Positions count from 1, so 0 can mean no selection, and
    // the first is enough where one row at a time is selected.
    if (XmListGetSelectedPos(list, &positions, &count) && count > 0) row = positions[0];
    XtFree(reinterpret_cast<char *>(positions));
    return row;
}

// The names of the window's sensitive buttons, in row order.
std::string SensitiveButtons(Widget shell) {
    std::string out;
    // A button that a window lacks is passed over like an insensitive one, so the loop also serves
    // the history window, which has no "edit" and gives "goTo delete export close" when it has
    // rows.
    for (const char *name : {"goTo", "delete", "edit", "export", "close"}) {
        Widget button = Part(shell, name);
        if (button && XtIsSensitive(button)) out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
}

// A list window open on the screen.
class ListWindowView {
  public:
    // Keeps the function that finds the shell, not the widget, because closing the window destroys
    // the shell and a later opening makes another. The accessors therefore ask for it again on
    // each use.
    ListWindowView(Widget (*shell)(), const char *listName) : shell_(shell), listName_(listName) {}
    Widget shell() const { return shell_(); }
    Widget list() const { return Part(shell(), listName_); }
    std::vector<std::string> rows() const { return Rows(list()); }
    int selected() const { return SelectedRow(list()); }
    std::string link() const { return Text(Part(shell(), "link")); }
    std::string buttons() const { return SensitiveButtons(shell()); }
    // True makes the list call its selection callback, so the window reacts as it would to a
    // click. With False the row would be highlighted but the link would not follow.
    void Select(int row) const { XmListSelectPos(list(), row, True); }
    void Press(const char *button) const { Activate(Part(shell(), button)); }
    bool Mapped() const {
        // Mapping is asynchronous, so events are pumped until the server reports the window as
        // viewable. Realization is tested first because an unrealized widget has no window to ask
        // about.
        return Pump([&] {
            Widget s = shell();
            XWindowAttributes a;
            return s && XtIsRealized(s) && XGetWindowAttributes(XtDisplay(s), XtWindow(s), &a) &&
                   a.map_state == IsViewable;
        });
    }

  private:
    Widget (*shell_)();
    const char *listName_;
};

// The one dialog open now (waiting for it).
Widget TheDialog() {
    // The result of the wait is not looked at. The count is taken again below, so a dialog that
    // did not come and a second open dialog both give null, which the callers assert on.
    Pump([] { return Dialogs().size() == 1; }, 5000);
    std::vector<Widget> dialogs = Dialogs();
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
}

// Ends the export's file dialog: OK with the path, or Cancel for "".
void ChooseExport(const std::string &path) {
    Widget dialog = TheDialog();
    ASSERT_NE(dialog, nullptr);
    Widget box = Part(dialog, "SaveAs");
    ASSERT_NE(box, nullptr);
    if (path.empty()) {
        Activate(XmFileSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    } else {
        XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT),
                             const_cast<char *>(path.c_str()));
        Activate(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
    }
    // A failure's message may follow the file dialog at once.
    ASSERT_TRUE(Pump([] {
        for (Widget shell : Dialogs())
            if (Part(shell, "SaveAs")) return false;
        return true;
    }));
}

class ListTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        hotlistFile_ = dir_.File("hotlist.html");
        historyFile_ = dir_.File("history.html");
        Session::Set("Hotlist_File", hotlistFile_.c_str());
        Session::Set("Global_History_File", historyFile_.c_str());
        Session::Set("History_Expire_Days", "-1");
        // Neither file has been written yet, so both stores start empty. A test with its own data
        // writes a file and loads once more.
        HOTLIST_Load();
        GHIST_Load();
    }
    void TearDown() override {
        // A window still open is closed by its own button, and the null shells below show that the
        // close took effect at once. The windows go before the stores whose entries they list.
        for (const ListWindowView *view : {&hotlist_, &history_})
            if (view->shell()) view->Press("close");
        EXPECT_EQ(HOTLIST_Shell(), nullptr);
        EXPECT_EQ(WINHIST_Shell(), nullptr);
        WindowTest::TearDown();
        HOTLIST_FreeFolder(nullptr);
        GHIST_Free();
        // If the export test stops early at a failed assertion, the setting is still "0" or "30",
        // and a later test could inherit it.
        Session::Set("History_Expire_Days", "-1");
    }
    // The names in the test's folder, sorted.
    std::string Files() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir_.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string &name : names) out += (out.empty() ? "" : " ") + name;
        return out;
    }
    // Nothing is escaped here: the caller passes title and URL as they stand in the file, such as
    // "A &amp; renamed" for the title "A & renamed".
    static std::string Anchor(const std::string &url, const std::string &title) {
        return "<a href=\"" + url + "\">" + title + "</a><br>\n";
    }
    // The visit's time stands in the name attribute as a decimal count of seconds, and the line
    // ends in a paragraph tag where a hotlist entry has a line break. URL and title must again
    // come escaped.
    static std::string Visit(const std::string &url, time_t when, const std::string &title) {
        return "<a href=\"" + url + "\" name=\"" + std::to_string(when) + "\">" + title +
               "</a><p>\n";
    }

    testsupport::TempDir dir_{"ostrel-lists"};
    std::string hotlistFile_, historyFile_;
    ListWindowView hotlist_{HOTLIST_Shell, "hotList"};
    ListWindowView history_{WINHIST_Shell, "winHist"};
};

using Strings = std::vector<std::string>;

// The file holds the oldest entry first and the window shows the newest first, so one, two, three
// in the file appear as Three, Two, One. Row 1 is the file's last entry, and deleting it cuts the
// end of the file.
TEST_F(ListTest, HotlistListsDeletesAndExportsWhatTheFileHolds) {
    const std::string one = Anchor("http://one.example/", "One &amp; &lt;only&gt;");
    const std::string two = Anchor("http://two.example/?a=1&amp;b=&quot;2&quot;", "Two");
    const std::string three = Anchor("http://three.example/", "Three");
    const std::string file = kHotlistHead + one + two + three;
    ASSERT_TRUE(testsupport::WriteFile(hotlistFile_, file));
    HOTLIST_Load();
    HOTLIST_ShowWindow();
    ASSERT_TRUE(hotlist_.Mapped());
    Widget shell = hotlist_.shell();
    EXPECT_EQ(hotlist_.rows(), (Strings{"Three", "Two", "One & <only>"}));
    EXPECT_EQ(hotlist_.selected(), 1);
    EXPECT_EQ(hotlist_.link(), "http://three.example/");
    EXPECT_EQ(hotlist_.buttons(), "goTo delete edit export close");
    Screenshot("hotlist-window");
    hotlist_.Select(2);
    EXPECT_EQ(hotlist_.link(), "http://two.example/?a=1&b=\"2\"");
    HOTLIST_ShowWindow();  // raised, not made again
    EXPECT_EQ(hotlist_.shell(), shell);

    // Exported: the hotlist file's very text. Cancel writes nothing.
    const std::string exported = dir_.File("exported.html");
    hotlist_.Press("export");
    EXPECT_FALSE(XtIsSensitive(shell));
    ChooseExport(exported);
    EXPECT_TRUE(XtIsSensitive(shell));
    EXPECT_EQ(testsupport::ReadFile(exported), file);
    hotlist_.Press("export");
    ChooseExport("");
    EXPECT_TRUE(XtIsSensitive(shell));
    EXPECT_EQ(Files(), "exported.html hotlist.html");
    // A place that cannot be written is reported over the window, with the
    // system's reason.
    hotlist_.Press("export");
    // The folder "missing" does not exist, so opening the file for writing fails with ENOENT,
    // whose system text ends the message.
    ChooseExport(dir_.File("missing/exported.html"));
    ASSERT_TRUE(Pump([] { return Dialogs().size() == 1; }));
    Widget box = XtNameToWidget(Dialogs()[0], "MessageBox");
    std::string said = Text(box, XmNmessageString);
    std::replace(said.begin(), said.end(), '\n', ' ');  // wrapped at spaces
    EXPECT_EQ(said, "Unable to save '" + dir_.File("missing/exported.html") +
                        "'.  No such file or directory.");
    Activate(XtNameToWidget(box, "OK"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
    EXPECT_EQ(Files(), "exported.html hotlist.html");

    // Deleting the top row selects the new top row, the bottom row the new
    // bottom row; the file follows every deletion.
    hotlist_.Select(1);
    hotlist_.Press("delete");
    EXPECT_EQ(hotlist_.rows(), (Strings{"Two", "One & <only>"}));
    EXPECT_EQ(hotlist_.selected(), 1);
    EXPECT_EQ(testsupport::ReadFile(hotlistFile_), kHotlistHead + one + two);
    // One is now row 2 of 2. With it gone a single row is left, so the selection has to drop to 1.
    hotlist_.Select(2);
    hotlist_.Press("delete");
    EXPECT_EQ(hotlist_.rows(), (Strings{"Two"}));
    EXPECT_EQ(hotlist_.selected(), 1);
    EXPECT_EQ(testsupport::ReadFile(hotlistFile_), kHotlistHead + two);
    // No new selection is made: the press works on the row that the deletion before it left
    // selected.
    hotlist_.Press("delete");
    EXPECT_TRUE(hotlist_.rows().empty());
    EXPECT_EQ(hotlist_.buttons(), "close");
    // An empty list's link holds three spaces, the text LISTWIN_ShowRows gives it, and not an
    // empty string.
    EXPECT_EQ(hotlist_.link(), "   ");
    EXPECT_EQ(testsupport::ReadFile(hotlistFile_), kHotlistHead);
}

TEST_F(ListTest, TheEntryEditorChangesTitleAndURLButNeverToAnotherEntrysURL) {
    const std::string a = Anchor("http://a.example/", "A");
    const std::string b = Anchor("http://b.example/", "B");
    ASSERT_TRUE(testsupport::WriteFile(hotlistFile_, kHotlistHead + a + b));
    HOTLIST_Load();
    HOTLIST_ShowWindow();
    ASSERT_TRUE(hotlist_.Mapped());
    ASSERT_EQ(hotlist_.rows(), (Strings{"B", "A"}));

    // Edits the second row's fields and presses a button of the editor.
    auto edit = [&](const char *title, const char *url, const char *button) {
        hotlist_.Select(2);
        hotlist_.Press("edit");
        Widget editor = TheDialog();
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(XtIsSensitive(hotlist_.shell()));
        // Null leaves a field as the editor filled it, while an empty string clears it.
        if (title) XmTextFieldSetString(Part(editor, "titleText"), const_cast<char *>(title));
        if (url) XmTextFieldSetString(Part(editor, "urlText"), const_cast<char *>(url));
        Activate(Part(editor, button));
        // A failed ASSERT_ returns from the lambda only, not from the test, so the checks after
        // the call still run.
        ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));
        EXPECT_TRUE(XtIsSensitive(hotlist_.shell()));
    };

    // The editor is first opened without the lambda, because its title and prefilled fields have
    // to be read before a button closes it.
    hotlist_.Select(2);
    hotlist_.Press("edit");
    Widget editor = TheDialog();
    ASSERT_NE(editor, nullptr);
    char *title = nullptr;
    XtVaGetValues(editor, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Edit Hotlist Entry");
    EXPECT_EQ(FieldText(Part(editor, "titleText")), "A");
    EXPECT_EQ(FieldText(Part(editor, "urlText")), "http://a.example/");
    Screenshot("hotlist-editor");
    Activate(Part(editor, "cancelButton"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));

    edit("A & renamed", "http://a2.example/", "okButton");
    // Typed text is plain and saved text is escaped, so the "&" of the new title is expected as
    // "&amp;" in the file and as itself in the row.
    const std::string renamed = Anchor("http://a2.example/", "A &amp; renamed");
    EXPECT_EQ(hotlist_.rows(), (Strings{"B", "A & renamed"}));
    EXPECT_EQ(hotlist_.selected(), 2);  // the edited entry stays selected
    EXPECT_EQ(hotlist_.link(), "http://a2.example/");
    EXPECT_EQ(testsupport::ReadFile(hotlistFile_), kHotlistHead + renamed + b);

    // Another entry's URL, an empty field, and Cancel change nothing.
    edit(nullptr, "http://b.example/", "okButton");
    // A refused OK must close the editor as well, since the lambda waits until no dialog is open
    // and would fail if a message stayed up.
    edit("", nullptr, "okButton");
    edit("Cancelled", "http://c.example/", "cancelButton");
    EXPECT_EQ(hotlist_.rows(), (Strings{"B", "A & renamed"}));
    EXPECT_EQ(testsupport::ReadFile(hotlistFile_), kHotlistHead + renamed + b);
}

TEST_F(ListTest, FoldersAreEnteredLeftAndExportedWithTheWholeHotlist) {
    // No file: an empty hotlist.
    HOTLIST_ShowWindow();
    ASSERT_TRUE(hotlist_.Mapped());
    EXPECT_TRUE(hotlist_.rows().empty());
    EXPECT_EQ(hotlist_.buttons(), "close");
    EXPECT_EQ(hotlist_.link(), "   ");

    ASSERT_EQ(HOTLIST_AddItem("Top", "http://top.example/"), 1);
    EXPECT_EQ(hotlist_.rows(), (Strings{"Top"}));
    EXPECT_EQ(hotlist_.selected(), 1);
    // For the folder the test itself saves and refreshes before it reads the rows, while the item
    // above is in the list as soon as HOTLIST_AddItem returns.
    ASSERT_EQ(HOTLIST_AddFolder("Work"), 1);
    HOTLIST_Save();
    HOTLIST_Refresh(-1, 1);
    EXPECT_EQ(hotlist_.rows(), (Strings{"<< Work >>", "Top"}));
    EXPECT_EQ(hotlist_.selected(), 2);  // still the entry selected before
    hotlist_.Select(1);
    EXPECT_EQ(hotlist_.link(), "SUBMENU: << Work >>");
    EXPECT_EQ(hotlist_.buttons(), "goTo delete edit export close");

    hotlist_.Press("goTo");
    EXPECT_EQ(hotlist_.rows(), (Strings{"<< PARENT >>"}));
    EXPECT_EQ(hotlist_.buttons(), "goTo export close");  // the way up stays
    // Title and URL both carry characters with a meaning in HTML. They must be plain in the row
    // and escaped in the file, where the "&" of the title becomes "&amp;".
    ASSERT_EQ(HOTLIST_AddItem("Inner & co", "http://inner.example/?x=<1>"), 1);
    EXPECT_EQ(hotlist_.rows(), (Strings{"Inner & co", "<< PARENT >>"}));
    EXPECT_EQ(hotlist_.selected(), 2);

    // Exported from inside the folder: the whole hotlist, as its file.
    const std::string expected = std::string(kHotlistHead) + Anchor("http://top.example/", "Top") +
                                 "<h3>Work</h3>\n<dl><br>\n    <dt>" +
                                 Anchor("http://inner.example/?x=&lt;1&gt;", "Inner &amp; co") +
                                 "</dl><br>\n";
    hotlist_.Press("export");
    ChooseExport(dir_.File("exported.html"));
    EXPECT_EQ(testsupport::ReadFile(dir_.File("exported.html")), expected);
    // The test makes no save call after adding the inner item, yet the hotlist's own file must
    // hold it too.
    EXPECT_EQ(testsupport::ReadFile(hotlistFile_), expected);

    hotlist_.Select(2);
    hotlist_.Press("goTo");
    EXPECT_EQ(hotlist_.rows(), (Strings{"<< Work >>", "Top"}));
}

TEST_F(ListTest, TheCurrentDocumentIsAddedOnceAndOpenedFromEitherList) {
    const std::string one = Server().Page("hot-one.opage", "Hot page one\nOne.\n");
    const std::string two = Server().Page("hot-two.opage", "Hot page two\nTwo.\n");
    Plan *window = Load(nullptr, one);
    ASSERT_NE(window, nullptr);
    HOTLIST_ShowWindow();
    ASSERT_TRUE(hotlist_.Mapped());
    MENU_RunCommand(window, CMD_ADD_TO_HOTLIST, nullptr, nullptr);
    EXPECT_EQ(hotlist_.rows(), (Strings{"Hot page one"}));
    EXPECT_TRUE(ERRDLG_Text(window)[0] == '\0');
    MENU_RunCommand(window, CMD_ADD_TO_HOTLIST, nullptr, nullptr);
    EXPECT_EQ(hotlist_.rows().size(), 1u);
    EXPECT_EQ(std::string(ERRDLG_Text(window)), "There is already a hotlist item with this URL.\n");
    Activate(Part(Dialogs().at(0), "close"));
    ASSERT_TRUE(Pump([] { return Dialogs().empty(); }));

    // Both visits are in the history, newest first.
    ASSERT_NE(Load(window, two), nullptr);
    WINHIST_ShowWindow();
    ASSERT_TRUE(history_.Mapped());
    EXPECT_EQ(history_.rows(), (Strings{"Hot page two", "Hot page one"}));
    EXPECT_EQ(history_.selected(), 1);
    EXPECT_EQ(history_.link(), two);

    // Go To opens the selected entry of either list in the current window.
    hotlist_.Select(1);
    hotlist_.Press("goTo");
    EXPECT_TRUE(Shown(window, one));
    // Going to page one may have changed the order of the history, so the row of page two is
    // searched for and not assumed.
    const std::vector<std::string> rows = history_.rows();
    const auto found = std::find(rows.begin(), rows.end(), "Hot page two");
    ASSERT_NE(found, rows.end());
    // List rows count from 1 and the iterator distance from 0, so an entry found at index 1 is row
    // 2.
    history_.Select(static_cast<int>(found - rows.begin()) + 1);
    EXPECT_EQ(history_.link(), two);
    history_.Press("goTo");
    EXPECT_TRUE(Shown(window, two));
}

TEST_F(ListTest, HistoryFollowsVisitsAndDeletionsNewestFirst) {
    // Read once, so that the times written to the file and those expected from it later agree to
    // the second.
    const time_t now = time(nullptr);
    const std::string newest = Visit("http://new.example/", now - 100, "Newest");
    const std::string middle =
        Visit("http://mid.example/?a=1&amp;b=2", now - 200, "Middle &amp; more");
    const std::string oldest = Visit("http://old.example/", now - 300, "Oldest");
    // Unlike the hotlist's file, the history's holds the newest entry first, in the order of the
    // rows.
    ASSERT_TRUE(testsupport::WriteFile(historyFile_, kHistoryHead + newest + middle + oldest));
    GHIST_Load();
    WINHIST_ShowWindow();
    ASSERT_TRUE(history_.Mapped());
    EXPECT_EQ(history_.rows(), (Strings{"Newest", "Middle & more", "Oldest"}));
    EXPECT_EQ(history_.selected(), 1);
    EXPECT_EQ(history_.link(), "http://new.example/");
    EXPECT_EQ(history_.buttons(), "goTo delete export close");
    Screenshot("history-window");

    // A repeat visit moves its row to the top, selected, and the file is
    // written again.
    GHIST_AddVisit("http://old.example/", "Oldest", now - 10);
    EXPECT_EQ(history_.rows(), (Strings{"Oldest", "Newest", "Middle & more"}));
    EXPECT_EQ(history_.selected(), 1);
    EXPECT_EQ(history_.link(), "http://old.example/");
    // Within a second of an earlier write the idle loop writes it, as here.
    GHIST_SaveIfDue();
    EXPECT_EQ(testsupport::ReadFile(historyFile_),
              kHistoryHead + Visit("http://old.example/", now - 10, "Oldest") + newest + middle);
    // A visit known first by its URL and then by its title keeps one row.
    GHIST_AddVisit("http://fresh.example/", "", now - 5);
    EXPECT_EQ(history_.rows(),
              (Strings{"http://fresh.example/", "Oldest", "Newest", "Middle & more"}));
    // The title replaces the URL that stood in for it, and its leading spaces are dropped: "
    // Fresh" is shown as "Fresh".
    GHIST_AddVisit("http://fresh.example/", "  Fresh", now - 4);
    EXPECT_EQ(history_.rows(), (Strings{"Fresh", "Oldest", "Newest", "Middle & more"}));
    EXPECT_EQ(history_.link(), "http://fresh.example/");

    // Deleting the last row selects the new last one, any other the row
    // that moved into its place.
    history_.Select(4);
    // Row 4 of 4 goes, so the selection falls back to 3. Below, row 2 of 3 goes and Newest moves
    // up into row 2, which stays selected.
    history_.Press("delete");
    EXPECT_EQ(history_.rows(), (Strings{"Fresh", "Oldest", "Newest"}));
    EXPECT_EQ(history_.selected(), 3);
    history_.Select(2);
    history_.Press("delete");
    EXPECT_EQ(history_.rows(), (Strings{"Fresh", "Newest"}));
    EXPECT_EQ(history_.selected(), 2);
    EXPECT_EQ(history_.link(), "http://new.example/");
    GHIST_SaveIfDue();
    EXPECT_EQ(testsupport::ReadFile(historyFile_),
              kHistoryHead + Visit("http://fresh.example/", now - 4, "Fresh") + newest);
    history_.Press("delete");
    history_.Press("delete");
    EXPECT_TRUE(history_.rows().empty());
    EXPECT_EQ(history_.buttons(), "close");
    EXPECT_EQ(history_.link(), "   ");
}

TEST_F(ListTest, HistoryExportListsEveryEntryWhileTheFileKeepsOnlyTheUnexpired) {
    const time_t now = time(nullptr);
    const std::string recent = Visit("http://recent.example/", now - 60, "Recent &lt;b&gt;");
    const std::string old = Visit("http://old.example/", now - 40 * 86400, "Old");
    const std::string file = kHistoryHead + recent + old;
    ASSERT_TRUE(testsupport::WriteFile(historyFile_, file));
    GHIST_Load();
    WINHIST_ShowWindow();
    ASSERT_TRUE(history_.Mapped());
    ASSERT_EQ(history_.rows(), (Strings{"Recent <b>", "Old"}));

    // Each case pairs a limit in days with the file expected after a save: "0" keeps no entry,
    // "30" drops the one 40 days old and "-1" keeps both. Because "-1" comes last, it also shows
    // that entries left out of an earlier file are still in the store.
    struct Case {
        const char *days;
        std::string saved;
    } cases[] = {{"0", kHistoryHead}, {"30", kHistoryHead + recent}, {"-1", file}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        Session::Set("History_Expire_Days", c.days);
        ASSERT_EQ(GHIST_Save(), 0);
        EXPECT_EQ(testsupport::ReadFile(historyFile_), c.saved);
        // Each case exports to a name of its own, such as export30.html, so a file left by an
        // earlier case cannot satisfy the comparison.
        const std::string exported = dir_.File(std::string("export") + c.days + ".html");
        history_.Press("export");
        EXPECT_FALSE(XtIsSensitive(history_.shell()));
        ChooseExport(exported);
        EXPECT_TRUE(XtIsSensitive(history_.shell()));
        // Expiry thins out the saved file only: the export has both entries even when the save
        // just before wrote none.
        EXPECT_EQ(testsupport::ReadFile(exported), file);
    }
    history_.Press("export");
    ChooseExport("");
    EXPECT_TRUE(XtIsSensitive(history_.shell()));
}

}  // namespace
}  // namespace wintest
