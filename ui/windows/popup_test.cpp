// The document popup menu: which items are enabled over plain text, links
// and images (asked by the HTML view under a real right click, and by
// table), the window actions, and the windows' icon.
#include "ui/windows/window_test_support.h"

#include <string>

#include "conductor/comptabl.h"
#include "conductor/prefs.h"
#include "ui/windows/popup.h"

namespace wintest {
namespace {

// The handler must both be registered and list a view interface. A missing handler gives false
// instead of a null dereference, and the right-click test, whose menu is asked for by that view,
// then skips itself.
bool HtmlIsShown() {
    const HandlerInfo *html = COMPTABL_FindHandlerByName("HTML");
    return html && API_FindInList(html->interfaces, html->interface_count, API_ID_VIEW);
}

// Enabled() joins names in this order, so the expected strings in the tests must keep it too; an
// item left out here is never checked.
const char *const kItems[] = {"clone_win",         "set_home",        "load_missing",
                              "open_image",        "down_load_image", "open_link",
                              "open_link_new_win", "down_load_link",  "add_link_hotlist"};

// Null when the window has no widgets, no menu yet, or no item of that name.
Widget PopupItem(Plan *window, const char *name) {
    PlanWidgets *w = WIN_Widgets(window);
    return w && w->popupMenu ? XtNameToWidget(w->popupMenu, name) : nullptr;
}

// The enabled items of the window's popup menu, in menu order.
std::string Enabled(Plan *window) {
    std::string out;
    for (const char *name : kItems) {
        // An item that does not exist is left out just like a greyed one, so the resulting string
        // cannot tell the two apart.
        Widget item = PopupItem(window, name);
        if (item && XtIsSensitive(item)) out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
}

bool PopupShown(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    return w && w->popupMenu && XtIsManaged(w->popupMenu);
}

// Takes the menu down as the user would, with the cancel key.
void Dismiss(Plan *window) {
    // The key travels through the X server, so the menu goes down only once events are pumped. If
    // it is still managed after two seconds it is unmanaged directly, which lets the next case
    // start with no menu up.
    Xdo("key Escape");
    Pump([&] { return !PopupShown(window); }, 2000);
    PlanWidgets *w = WIN_Widgets(window);
    if (w && w->popupMenu && XtIsManaged(w->popupMenu)) XtUnmanageChild(w->popupMenu);
    Settle(100);
}

TEST_F(WindowTest, PopupItemsFollowWhatIsUnderThePointer) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    // Bit 4 alone decides the link items: 5 is 4+1 and 0x15 is 16+4+1, so both enable them, while
    // 0x11 is 16+1 and does not. The upper-case "IMAGE" row checks that the kind is matched
    // without regard to case.
    struct Case {
        const char *kind;
        uint32_t flags;
        int state;
        const char *enabled;
    } cases[] = {
        {"text/html", 0, 3, "clone_win set_home"},
        {"text/html", 5, 3,
         "clone_win set_home open_link open_link_new_win down_load_link add_link_hotlist"},
        {"image", 0x11, 1, "clone_win set_home open_image down_load_image"},
        {"IMAGE", 0x15, 1,
         "clone_win set_home open_image down_load_image open_link open_link_new_win "
         "down_load_link add_link_hotlist"},
        {"image", 0x11, 0, "clone_win set_home load_missing"},
        {"image", 0x11, 3, "clone_win set_home"},
    };
    for (const Case &c : cases) {
        POPUP_Show(window, c.kind, c.flags, c.state, 20, 20);
        EXPECT_TRUE(PopupShown(window));
        // A failure prints the flags in decimal: 0x11 appears as 17, 0x15 as 21.
        EXPECT_EQ(Enabled(window), c.enabled) << c.kind << " " << c.flags << " " << c.state;
        Dismiss(window);
    }
}

TEST_F(WindowTest, ARightClickOverLinksImagesAndTextOpensTheMatchingMenu) {
    if (!HtmlIsShown()) GTEST_SKIP() << "the HTML handler offers no view yet";
    // Starts as a failure value, so a command that never reports a status cannot pass for a
    // success.
    int made = -1;
    testsupport::RunCommand(
        "convert -size 200x150 xc:navy " + testsupport::ShellQuote(Server().dir.path + "/pic.gif"),
        20, testsupport::Errors::Drop, &made);
    ASSERT_EQ(made, 0);
    testpeers::Own(Server().dir.path + "/pic.gif");
    struct Case {
        const char *name, *page, *enabled;
    } cases[] = {
        {"link.html", "<body><a href=\"text.html\"><font size=7>A BIG LINK</font></a></body>",
         "clone_win set_home open_link open_link_new_win down_load_link add_link_hotlist"},
        {"image.html", "<body><img src=\"pic.gif\" width=200 height=150></body>",
         "clone_win set_home open_image down_load_image"},
        {"text.html", "<body><p><font size=7>Plain words only</font></body>", "clone_win set_home"},
    };
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = Server().Page(c.name, c.page);
        ASSERT_NE(Load(window, url), nullptr);
        Settle(300);
        Position x = 0, y = 0;
        // The pointer is moved in screen coordinates, so the point 60, 60 inside the document form
        // is translated first. The large font and the 200 x 150 image are there to lie under that
        // point.
        XtTranslateCoords(Find(window, "hTMLform"), 60, 60, &x, &y);
        // Held down while the menu is looked at: a release that comes before
        // the menu is up could take it down again.
        struct Release {
            // A destructor also runs when an ASSERT returns from the test early; without it button
            // 3 would stay pressed for whatever runs next.
            ~Release() { Xdo("mouseup 3"); }
        };
        Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 3");
        Release release;
        ASSERT_TRUE(Pump([&] { return PopupShown(window); }, 3000));
        Settle(100);
        EXPECT_EQ(Enabled(window), c.enabled);
        // The other cases only close the menu; the button is let go as Release leaves scope at the
        // end of the turn.
        if (std::string(c.name) != "link.html") {
            Dismiss(window);
            continue;
        }
        // Open Link in New Window (released over it): the link's target in
        // a new window.
        Screenshot("popup-over-link");
        PointAt(PopupItem(window, "open_link_new_win"));
        Settle(100);
        Xdo("mouseup 3");
        // A new window shows up at the head of the list, so a changed head means that the link was
        // opened.
        ASSERT_TRUE(Pump([&] { return PLAN_First() != window; }));
        Plan *opened = PLAN_First();
        EXPECT_TRUE(Shown(opened, Server().Url("text.html")));
        WIN_Close(opened);
    }
}

TEST_F(WindowTest, CloneWindowAndSetHomePage) {
    const std::string url = Server().Page("cloned.opage", "Cloned page\n");
    Plan *window = Load(nullptr, url);
    ASSERT_NE(window, nullptr);
    POPUP_Show(window, "text/html", 0, 3, 10, 10);
    Activate(PopupItem(window, "clone_win"));
    // The head is compared first, so the address is read from the clone and not from the window it
    // was made from.
    ASSERT_TRUE(Pump([&] { return PLAN_First() != window && PLAN_First()->url == url; }));
    EXPECT_EQ(Title(PLAN_First()), "Cloned page");
    Dismiss(window);
    // The items outlive the menu's dismissal, so this one is activated without showing the menu
    // again.
    Activate(PopupItem(window, "set_home"));
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Home_URL")), url);
    // Takes this test's address out of the preference, so that it does not carry over as the home
    // page.
    Session::Set("Home_URL", "");
}

TEST_F(WindowTest, EveryBrowserWindowCarriesTheIcon) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    Widget shell = WIN_GetShell(window);
    Window icon = None;
    Pixmap bitmap = None;
    XtVaGetValues(shell, XmNiconWindow, &icon, XmNiconPixmap, &bitmap, nullptr);
    // The server publishes no icon sizes: a 32 x 32 colour icon window.
    ASSERT_NE(icon, None);
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    // Asks the server for the icon window's real size; the other outputs are required by the call
    // but not checked.
    XGetGeometry(Session::Get().display, icon, &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 32u);
    // The icon's size is known: another window's icon asks nothing.
    Widget other = XtVaCreatePopupShell("iconTest", topLevelShellWidgetClass,
                                        WIN_Display()->applicationShell, nullptr);
    // Waits until the server has handled everything sent so far, so that no earlier reply can
    // raise the number read next.
    XSync(Session::Get().display, False);
    // This number rises only when something arrives from the server. If it is 500 and setting the
    // icon waited for a reply to request 501, it would become 501 and the comparison would fail;
    // requests without a reply leave it at 500.
    const unsigned long known = LastKnownRequestProcessed(Session::Get().display);
    WIN_SetWindowIcon(other);
    EXPECT_EQ(LastKnownRequestProcessed(Session::Get().display), known);
    XtVaGetValues(other, XmNiconWindow, &icon, nullptr);
    ASSERT_NE(icon, None);
    // Waits for a reply itself, so it has to come after the comparison above.
    XGetGeometry(Session::Get().display, icon, &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 32u);
    XtDestroyWidget(other);
}

}  // namespace
}  // namespace wintest
