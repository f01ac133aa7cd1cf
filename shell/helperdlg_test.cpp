// The helper-application dialogs and the support information window in a
// browser window: edits, additions and deletions reach the viewers file;
// the support window shows the log with the colour status and saves the
// log alone.
#include "ui/windows/window_test_support.h"

#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <set>
#include <string>

#include "runtime/startlog.h"
#include "shell/helperdlg.h"
#include "shell/support.h"
#include "shell/viewers.h"
#include "testing/filelimit.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"

namespace wintest {
namespace {

// Runs the dialogs as a user would: widgets are found by name, activated, and the outcome is read
// back from the widgets, the viewer table and files in a temporary directory. The fixture gives
// each test the default viewers and an open window, with the viewers file pointed into that
// directory. Steps that take effect later are wrapped in Pump with a condition, and a parent
// dialog turning sensitive again is the sign that its child dialog is done. Names must match the
// widget names exactly, since a lookup that fails yields null.
Widget Child(Widget parent, const char *name) {
    return XtNameToWidget(parent, (std::string("*") + name).c_str());
}

// The open dialog whose form has this name.
Widget DialogWith(const char *form) {
    // Without a leading "*", XtNameToWidget matches only a direct child of the shell, whereas
    // Child searches at any depth. The result is the shell, not the form, and stays null when
    // nothing matches, so callers assert on it. If several shells match, the last one wins.
    Widget found = nullptr;
    Pump([&] {
        for (Widget shell : Dialogs())
            if (XtNameToWidget(shell, form)) found = shell;
        return found != nullptr;
    });
    return found;
}

std::vector<std::string> Items(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    // The table returned for XmNitems belongs to the list widget and must not be freed here; only
    // the text converted from each item is ours.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char *text = nullptr;
        // An item without text in the default tag leaves the pointer null. It is kept as an empty
        // string so that indexes still line up with the list's rows.
        XmStringGetLtoR(items[i], const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text);
        out.push_back(text ? text : "");
        XtFree(text);
    }
    return out;
}

class HelperDialogTest : public WindowTest {
  protected:
    // The other tests of this program start the browser their own way.
    static void TearDownTestSuite() { Session::End(); }
    void SetUp() override {
        WindowTest::SetUp();
        viewers_ = dir_.File("viewers");
        // The path is set before the table is rebuilt and the window opened, so that saves land in
        // the temporary directory, where File() reads them.
        Session::Set("Viewers_File", viewers_.c_str());
        // The viewer table is shared by the whole process, so it is emptied before the defaults go
        // in; the test below depends on the default order.
        Viewers_free();
        Viewers_addDefaults();
        window_ = Open();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        WindowTest::TearDown();
        Viewers_free();
    }
    std::string File() { return testsupport::ReadFile(viewers_); }
    testsupport::TempDir dir_{"ostrel-helpers"};
    std::string viewers_;
    Plan *window_ = nullptr;
};

TEST_F(HelperDialogTest, EditAddAndDeleteReachTheViewersFile) {
    MENU_RunCommand(window_, CMD_HELPERS, nullptr, nullptr);
    Widget list = DialogWith("helpers");
    ASSERT_NE(list, nullptr);
    char *title = nullptr;
    XtVaGetValues(list, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Helpers");
    for (const char *button : {"close", "delete", "add", "edit"})
        EXPECT_NE(Child(list, button), nullptr) << button;
    EXPECT_EQ(Text(Child(list, "edit")), "Edit ...");
    std::vector<std::string> types = Items(Child(list, "list"));
    // Fatal, because types[0] and types[1] are indexed later. Motif counts list positions from 1,
    // so position 2 selects types[1].
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[1], "image/tiff");
    Screenshot("helpers-list");

    // Edit the second type: an external viewer chosen through Browse.
    XmListSelectPos(Child(list, "list"), 2, True);
    Activate(Child(list, "edit"));
    Widget config = DialogWith("Configure File Type");
    ASSERT_NE(config, nullptr);
    // The list is blocked while a type is being configured; the waits below use its return to
    // sensitivity to know that the dialog has finished.
    EXPECT_FALSE(XtIsSensitive(list));
    EXPECT_EQ(FieldText(Child(config, "mime_text")), "image/tiff");
    EXPECT_EQ(FieldText(Child(config, "desc_text")), "TIFF Images");
    EXPECT_FALSE(XtIsSensitive(Child(config, "app_text")));
    EXPECT_FALSE(XtIsSensitive(Child(config, "how_builtin")));
    // The built-in choice names this browser.
    EXPECT_EQ(Text(Child(config, "how_builtin")), "Use Ostrel Web Browser as a Viewer");
    Screenshot("helpers-configure");
    // Setting the menu history only changes the choice shown and calls no callbacks, so the button
    // is activated as well.
    XtVaSetValues(Child(config, "how_optionMenu"), XmNmenuHistory, Child(config, "how_extern"),
                  nullptr);
    Activate(Child(config, "how_extern"));
    EXPECT_TRUE(XtIsSensitive(Child(config, "app_text")));
    XmTextFieldSetString(Child(config, "desc_text"), const_cast<char *>("Tagged pictures"));
    Activate(Child(config, "app_browse"));
    Widget chooser = DialogWith("selfile");
    ASSERT_NE(chooser, nullptr);
    Widget box = Child(chooser, "selfile");
    XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT),
                         const_cast<char *>("/usr/bin/display"));
    Activate(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
    // The chosen program gets " %s" appended: "/usr/bin/display" becomes "/usr/bin/display %s".
    ASSERT_TRUE(
        Pump([&] { return FieldText(Child(config, "app_text")) == "/usr/bin/display %s"; }));
    Activate(Child(config, "ok"));
    ASSERT_TRUE(Pump([&] { return XtIsSensitive(list); }));
    std::string text = File();
    EXPECT_NE(text.find("Description: Tagged pictures"), std::string::npos) << text;
    EXPECT_NE(text.find("/usr/bin/display %s"), std::string::npos) << text;
    ViewerRecord *tiff = Viewers_find("image/tiff");
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->presentation, VIEWER_PRESENT_EXTERNAL);

    // Add a new type, saved as a file.
    Activate(Child(list, "add"));
    config = DialogWith("Configure File Type");
    ASSERT_NE(config, nullptr);
    XmTextFieldSetString(Child(config, "mime_text"), const_cast<char *>("Application/X-Test"));
    XmTextFieldSetString(Child(config, "desc_text"), const_cast<char *>("Test files"));
    XmTextFieldSetString(Child(config, "suff_text"), const_cast<char *>(".tst .tt"));
    Activate(Child(config, "ok"));
    ASSERT_TRUE(Pump([&] { return XtIsSensitive(list); }));
    // Typed as "Application/X-Test" but looked up in lower case, so the type must be normalised.
    // The suffix text ".tst .tt" splits at the space into two.
    ViewerRecord *added = Viewers_find("application/x-test");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->suffixCount, 2);
    EXPECT_NE(File().find("application/x-test"), std::string::npos);

    // Delete the first type.
    XmListSelectPos(Child(list, "list"), 1, True);
    Activate(Child(list, "delete"));
    EXPECT_EQ(Viewers_find(types[0].c_str()), nullptr);
    EXPECT_EQ(File().find(types[0]), std::string::npos);
    // With the first row gone, image/tiff moves up from index 1 to index 0.
    EXPECT_EQ(Items(Child(list, "list"))[0], "image/tiff");
    Activate(Child(list, "close"));
    EXPECT_TRUE(Pump([] { return Dialogs().empty(); }));
}

TEST_F(HelperDialogTest, TheSupportWindowShowsTheColoursAndSavesTheLogAlone) {
    MAIN_LogAppend("< A start-up step >\n");
    // Copied into a string, as a snapshot to compare with after the window has opened.
    const std::string log = MAIN_LogText();
    SUPPORT_ShowInfo(window_);
    Widget support = DialogWith("support_information");
    ASSERT_NE(support, nullptr);
    char *title = nullptr;
    XtVaGetValues(support, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Support Information");
    char *shown = XmTextGetString(Child(support, "text"));
    // rfind with position 0 tests for a prefix: the log must come first, with the colour status
    // after it.
    EXPECT_EQ(std::string(shown).rfind(log, 0), 0u);
    EXPECT_NE(std::string(shown).find("Current color status : "), std::string::npos);
    XtFree(shown);
    EXPECT_EQ(std::string(MAIN_LogText()), log);
    Screenshot("support");
    const std::string target = dir_.File("ostrel_support.txt");
    // A failed ASSERT inside this lambda leaves only the lambda, and the test carries on after the
    // call.
    auto saveTo = [&](const std::string &path) {
        Activate(Child(support, "pushButton"));
        Widget save = DialogWith("SaveAs");
        ASSERT_NE(save, nullptr);
        EXPECT_FALSE(XtIsSensitive(support));
        Widget box = Child(save, "SaveAs");
        XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT),
                             const_cast<char *>(path.c_str()));
        Activate(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
        // The file exists: it is replaced only after YES.
        Widget question = nullptr;
        // The question is recognised by how its text begins, since other dialogs can be open too:
        // during the second save the error dialog still is.
        ASSERT_TRUE(Pump([&] {
            for (Widget shell : Dialogs())
                if (Widget message = XtNameToWidget(shell, "MessageBox"))
                    if (Text(message, XmNmessageString).rfind("Do you want to replace", 0) == 0)
                        question = message;
            return question != nullptr;
        }));
        Activate(XtNameToWidget(question, "OK"));
        ASSERT_TRUE(Pump([&] { return XtIsSensitive(support); }));
    };
    // Cut short, as on a full disk: the older log stays whole, nothing is
    // left beside it, and the error says why.
    testsupport::WriteFile(target, "an older log\n");
    {
        // Four bytes cannot hold the log, whose appended line alone is 20 characters. The braces
        // end the limit before the files are checked and the save is repeated.
        testsupport::FileSizeLimit limit(4);
        saveTo(target);
    }
    EXPECT_EQ(testsupport::ReadFile(target), "an older log\n");
    // An exact match on the directory's names, so a leftover partial file would fail it, and so
    // would a viewers file written during this test.
    EXPECT_EQ(testsupport::DirectoryNames(dir_.path), std::set<std::string>{"ostrel_support.txt"});
    ASSERT_TRUE(Pump([&] { return *ERRDLG_Text(window_) != '\0'; }));
    EXPECT_EQ(std::string(ERRDLG_Text(window_)),
              "Unable to save '" + target + "'.  File too large.\n");
    saveTo(target);
    // The log alone (the error joined it), without the colour status.
    EXPECT_EQ(testsupport::ReadFile(target), MAIN_LogText());
    Activate(Child(support, "pushButton1"));
    EXPECT_TRUE(Pump([] { return Dialogs().size() == 1; }));  // the error dialog alone
}

}  // namespace
}  // namespace wintest
