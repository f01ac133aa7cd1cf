// Arranging windows and the Windows menu: tiling as xwininfo sees it on a
// screen without a window manager, cascading one frame step at a time, the
// menu's entries rebuilt from the window list, and a window raised from it.
#include "ui/windows/window_test_support.h"

#include <Xm/ToggleB.h>

#include <set>
#include <string>
#include <tuple>

#include "ui/windows/commands.h"
#include "ui/windows/winmenu.h"

namespace wintest {
namespace {

using Geometry = std::tuple<int, int, int, int>;  // x, y, width, height

// A window's place and size as xwininfo reports them.
Geometry XWinInfo(Plan *window) {
    const std::string out =
        testsupport::RunCommand("env DISPLAY=" + Session::Get().server.name() + " xwininfo -id " +
                                    std::to_string(XtWindow(WIN_GetShell(window))),
                                10);
    auto field = [&](const char *name) {
        const size_t at = out.find(name);
        return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(name));
    };
    return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
            field("Height:")};
}

class ArrangeTest : public WindowTest {
  protected:
    std::vector<Plan *> OpenMany(int count) {
        std::vector<Plan *> windows;
        for (int i = 0; i < count; ++i) windows.push_back(Open());
        return windows;
    }
};

TEST_F(ArrangeTest, FourWindowsTileTheScreenInFourCorners) {
    std::vector<Plan *> windows = OpenMany(4);
    MENU_RunCommand(windows[0], CMD_TILE, nullptr, nullptr);
    Settle(300);
    std::set<Geometry> seen;
    for (Plan *window : windows) seen.insert(XWinInfo(window));
    EXPECT_EQ(seen,
              (std::set<Geometry>{
                  {0, 0, 640, 512}, {640, 0, 640, 512}, {0, 512, 640, 512}, {640, 512, 640, 512}}));
    // In list order, newest first, from the top left.
    EXPECT_EQ(XWinInfo(PLAN_First()), (Geometry{0, 0, 640, 512}));
    Screenshot("tiled");
}

TEST_F(ArrangeTest, TwoWindowsTileSideBySideOverTheWholeHeight) {
    std::vector<Plan *> windows = OpenMany(2);
    WIN_Tile();
    Settle(300);
    std::set<Geometry> seen;
    for (Plan *window : windows) seen.insert(XWinInfo(window));
    EXPECT_EQ(seen, (std::set<Geometry>{{0, 0, 640, 1023}, {640, 0, 640, 1023}}));
}

TEST_F(ArrangeTest, CascadeStepsOneFrameAndStartsANewDiagonalAtTheRightEdge) {
    std::vector<Plan *> windows = OpenMany(4);
    WinFrame saved = *WIN_Frame();
    WIN_Frame()->left = 300;
    WIN_Frame()->top = 100;
    WIN_Frame()->extraWidth = WIN_Frame()->extraHeight = 0;
    MENU_RunCommand(windows[0], CMD_CASCADE, nullptr, nullptr);
    Settle(300);
    // Frames at (0,0), (301,101), then past the right edge (0,101),
    // (301,202); the clients sit 300, 100 into their frames.
    const Geometry expected[] = {
        {300, 100, 700, 600}, {601, 201, 700, 600}, {300, 201, 700, 600}, {601, 302, 700, 600}};
    int i = 0;
    for (Plan *window = PLAN_First(); window; window = window->next, ++i)
        EXPECT_EQ(XWinInfo(window), expected[i]) << i;
    *WIN_Frame() = saved;
}

TEST_F(ArrangeTest, TheWindowsMenuListsEveryWindowAndRaisesTheChosenOne) {
    Plan *first = Load(nullptr, Server().Page("first.opage", "First of two\n"));
    Plan *second = Load(nullptr, Server().Page("second.opage", std::string(60, 'L') + "\n"));
    ASSERT_NE(second, nullptr);
    XmAnyCallbackStruct cascading = {XmCR_CASCADING, nullptr};
    XtCallCallbacks(Find(second, "cascadeWindows"), XmNcascadingCallback, &cascading);
    EXPECT_TRUE(Sensitive(Find(second, "tile")));
    EXPECT_TRUE(Sensitive(Find(second, "cascade")));
    PlanUI *ui = WIN_UI(second);
    ASSERT_NE(ui->firstEntry.next, nullptr);
    EXPECT_EQ(ui->firstEntry.window, second);  // newest first
    EXPECT_STREQ(ui->firstEntry.title, (std::string(45, 'L') + "...").c_str());
    EXPECT_TRUE(XmToggleButtonGetState(ui->firstEntry.toggle));
    WindowMenuEntry *other = ui->firstEntry.next;
    EXPECT_EQ(other->window, first);
    EXPECT_STREQ(other->title, "First of two");
    EXPECT_FALSE(XmToggleButtonGetState(other->toggle));
    EXPECT_EQ(Text(other->toggle), "First of two");

    // Choosing the first window's entry raises it over the second.
    XmToggleButtonSetState(other->toggle, True, True);
    Settle();
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(Session::Get().display, DefaultRootWindow(Session::Get().display), &root, &parent,
               &children, &count);
    const Window top = count ? children[count - 1] : None;
    XFree(children);
    EXPECT_EQ(top, XtWindow(WIN_GetShell(first)));

    // A closed window leaves the menu at the next rebuild.
    WIN_Close(first);
    XtCallCallbacks(Find(second, "cascadeWindows"), XmNcascadingCallback, &cascading);
    EXPECT_EQ(ui->firstEntry.next, nullptr);
    EXPECT_FALSE(Sensitive(Find(second, "tile")));
}

}  // namespace
}  // namespace wintest
