// The custom URL menu: what its file gives every new window's menu bar
// (label, mnemonic, entries and separators), and an entry loading its URL.
#include "ui/windows/window_test_support.h"

#include <X11/keysym.h>
#include <Xm/RowColumn.h>

#include <string>

#include "ui/windows/custommenu.h"

namespace wintest {
namespace {

// Writes small menu files to a temporary directory, loads them with CUSTOMMENU_Load and checks the
// menu that a newly opened window builds from them. LoadMenu has to run before Open, because a
// window's items are made from the entries present at that moment. Entries and preferences are
// shared by the whole process, so TearDown clears them between tests.
class CustomMenuTest : public WindowTest {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        // Must come before the setting is changed: CUSTOMMENU_Free does nothing unless
        // Custom_URL_Menu is still true, and the entries would otherwise stay for the next test.
        CUSTOMMENU_Free();
        Session::Set("Custom_URL_Menu", "false");
        Session::Set("Custome_URL_Menu_Name", "");
        Session::Set("Custom_URL_Menu_File", "");
    }
    // Reads the file (none for NULL) as start-up does.
    void LoadMenu(const char *text, const char *label) {
        const std::string path = dir_.File("menu.txt");
        // Removes the file of an earlier call, so that a null text really means a missing file.
        std::filesystem::remove(path);
        if (text) {
            ASSERT_TRUE(testsupport::WriteFile(path, text));
        }
        Session::Set("Custom_URL_Menu_File", path.c_str());
        // Set before loading, because the load replaces the name only if the file has a "menu"
        // line or the name is empty.
        Session::Set("Custome_URL_Menu_Name", label);
        CUSTOMMENU_Load();
    }
    testsupport::TempDir dir_{"ostrel-custom-menu"};
};

// The menu's items: labels, "-" for a separator, joined by "|".
std::string Items(Widget pane) {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(pane, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::string out;
    for (Cardinal i = 0; i < count; ++i) {
        if (i) out += "|";
        out += std::string(XtName(children[i])) == "separator" ? "-" : Text(children[i]);
    }
    return out;
}

TEST_F(CustomMenuTest, TheFileGivesEveryNewWindowItsMenu) {
    const std::string longTitle(300, 't');
    // preset is the menu name before the load, label the one expected after it. In the duplicates
    // case the second "A" adds nothing and "-dash" is drawn as a separator because of its first
    // character, which gives "A|-". The 300-character title is cut to 255.
    struct Case {
        const char *name;
        std::string file;
        const char *preset, *label;
        KeySym mnemonic;
        std::string items;
    } cases[] = {
        {"named",
         "menu = Sites\ntitle = Home\nurl = http://home.example/\nsep\n"
         "url = http://two.example/x\n",
         "", "Sites", 'S', "Home|-|http://two.example/x"},
        {"duplicates and a dash",
         "title = A\nurl = http://one.example/\ntitle = A\n"
         "url = http://two.example/\ntitle = -dash\nurl = http://d.example/\n",
         "", "URL", 'U', "A|-"},
        {"values on later lines, long keywords",
         "urls =\n   http://later.example/\nseparator\ntitle =   Spaced title\n"
         "url = http://s.example/\nunknown = thing\n",
         "Kept", "Kept", 'K', "http://later.example/|-|Spaced title"},
        {"no free mnemonic", "menu = FENWH\nurl = http://x.example/\n", "", "FENWH", NoSymbol,
         "http://x.example/"},
        {"mnemonic past the taken letters",
         "menu = Extra\ntitle = " + longTitle + "\nurl = http://long.example/\n", "", "Extra", 'x',
         std::string(255, 't')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadMenu(c.file.c_str(), c.preset);
        EXPECT_TRUE(PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Custom_URL_Menu"));
        Plan *window = Open();
        ASSERT_NE(window, nullptr);
        PlanWidgets *w = WIN_Widgets(window);
        ASSERT_NE(w->cascadeURL, nullptr);
        EXPECT_EQ(Text(w->cascadeURL), c.label);
        KeySym mnemonic = NoSymbol;
        XtVaGetValues(w->cascadeURL, XmNmnemonic, &mnemonic, nullptr);
        if (mnemonic == XK_VoidSymbol) mnemonic = NoSymbol;
        // The expected letter is the first in the label that no other menu has taken: "Extra"
        // gives x because E is in use, and "FENWH" has none left.
        EXPECT_EQ(mnemonic, c.mnemonic);
        EXPECT_EQ(Items(w->urlMenu), c.items);
        if (std::string(c.name) == "named") {
            Click(w->cascadeURL);
            Pump([&] { return XtIsManaged(w->urlMenu); }, 3000);
            Screenshot("custom-url-menu");
            Xdo("key Escape");
            Pump([&] { return !XtIsManaged(w->urlMenu); }, 3000);
        }
        // Items store only an index, so a window left open would look up its URLs among the next
        // case's entries.
        WIN_Close(window);
        Settle(50);
    }
}

TEST_F(CustomMenuTest, WithoutAFileThereIsNoMenuAndTheLabelStays) {
    LoadMenu(nullptr, "Kept");
    EXPECT_FALSE(PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Custom_URL_Menu"));
    // With no file to read, the load returns before the step that fills in an empty name, so the
    // label is left alone.
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Custome_URL_Menu_Name"), "Kept");
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WIN_Widgets(window)->cascadeURL, nullptr);
    EXPECT_EQ(Find(window, "cascadeURL"), nullptr);
}

TEST_F(CustomMenuTest, AnEntryShowsItsURLWhileArmedAndLoadsIt) {
    const std::string url = Server().Page("custom.opage", "From the menu\nHello.\n");
    LoadMenu(("title = Served\nurl = " + url + "\n").c_str(), "");
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    Widget item = XtNameToWidget(WIN_Widgets(window)->urlMenu, "szName");
    ASSERT_NE(item, nullptr);
    Widget status = Find(window, "hotText");
    // Calling the callbacks directly, with a reason and no event, checks the hint without holding
    // a button down in an open menu.
    XmAnyCallbackStruct cbs = {XmCR_ARM, nullptr};
    XtCallCallbacks(item, XmNarmCallback, &cbs);
    EXPECT_EQ(Text(status), url);
    cbs.reason = XmCR_DISARM;
    XtCallCallbacks(item, XmNdisarmCallback, &cbs);
    EXPECT_EQ(Text(status), "");
    Activate(item);
    EXPECT_TRUE(Shown(window, url));
    EXPECT_EQ(Title(window), "From the menu");
}

}  // namespace
}  // namespace wintest
