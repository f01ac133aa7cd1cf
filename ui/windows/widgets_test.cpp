// The widget tree of a browser window: the menus read back from the widgets
// with their labels, mnemonics and accelerators, the URL bar and status bar,
// and the window as it looks at two sizes.
#include "ui/windows/window_test_support.h"

#include <Xm/Form.h>

#include <string>
#include <vector>

#include "ui/windows/widgets.h"

namespace wintest {
namespace {

// One expected menu item, read as a row of kItems. The menu test finds the widget by menu and
// name, then compares the remaining fields with the resources of a freshly opened window, so a
// change to an item in the program needs the same change in its row.
struct ItemRow {
    const char *menu;
    const char *name;
    const char *label;
    char mnemonic;
    const char *accelerator;  // the key, without the message's ':'; NULL: none
    // The text drawn beside the label, as in "Ctrl+N" for the key "Ctrl<Key>N". It is compared
    // only where accelerator is set; both are null in the rows without a key.
    const char *acceleratorText;
    // The number the item carries in XmNuserData. Buttons elsewhere can carry the same number: the
    // URL bar's arrows have 19 and 20, as back and forward do here.
    int code;
    // The state in a window that has loaded nothing yet, which is why back, forward and reload are
    // false.
    bool sensitive;
};

// What the user sees in each menu, in order.
const ItemRow kItems[] = {
    {"fileMenu", "newWindow", "New Window", 'N', "Ctrl<Key>N", "Ctrl+N", 1, true},
    {"fileMenu", "openURL", "Open URL ...", 'U', "Ctrl<Key>U", "Ctrl+U", 2, true},
    {"fileMenu", "openLocal", "Open Local ...", 'O', "Ctrl<Key>O", "Ctrl+O", 3, true},
    {"fileMenu", "close", "Close", 'C', "Ctrl<Key>C", "Ctrl+C", 4, true},
    {"fileMenu", "saveAs", "Save As ...", 'S', "Ctrl<Key>S", "Ctrl+S", 6, true},
    {"fileMenu", "print", "Print", 'P', "Ctrl<Key>P", "Ctrl+P", 7, true},
    {"fileMenu", "printerSetup", "Printer Setup ...", 'r', nullptr, nullptr, 9, true},
    {"fileMenu", "exit", "Exit", 'x', "Ctrl<Key>X", "Ctrl+X", 10, true},
    {"editMenu", "selectAll", "Select All", 'A', "Ctrl<Key>A", "Ctrl+A", 14, false},
    {"editMenu", "find", "Find ...", 'F', "Ctrl<Key>F", "Ctrl+F", 15, true},
    {"editMenu", "findAgain", "Find Again", 'g', "Ctrl<Key>G", "Ctrl+G", 16, false},
    {"editMenu", "viewSource", "View Source ...", 'V', nullptr, nullptr, 17, true},
    {"editMenu", "preferences", "Preferences ...", 'r', nullptr, nullptr, 18, true},
    {"editMenu", "helpers", "Helpers ...", 'H', nullptr, nullptr, 33, true},
    {"navigateMenu", "back", "Back", 'B', "Ctrl<Key>B", "Ctrl+B", 19, false},
    {"navigateMenu", "forward", "Forward", 'F', nullptr, nullptr, 20, false},
    {"navigateMenu", "home", "Home", 'm', nullptr, nullptr, 21, true},
    {"navigateMenu", "history", "History ...", 'i', "Ctrl<Key>Y", "Ctrl+Y", 22, true},
    {"navigateMenu", "hotList", "Hotlist ...", 'H', "Ctrl<Key>H", "Ctrl+H", 23, true},
    {"navigateMenu", "addToHotList", "Add Current To Hotlist", 'A', nullptr, nullptr, 24, false},
    {"navigateMenu", "loadMissingImages", "Load Missing Images", 'L', nullptr, nullptr, 25, false},
    {"navigateMenu", "reload", "Reload", 'R', "Ctrl<Key>R", "Ctrl+R", 26, false},
    {"windowsMenu", "tile", "Tile", 'T', nullptr, nullptr, 27, true},
    {"windowsMenu", "cascade", "Cascade", 'C', nullptr, nullptr, 28, true},
    {"helpMenu", "ostrelHelpPage", "Ostrel Web Browser Help Page", 'H', "<Key>F1", "F1", 31, true},
    {"helpMenu", "aboutOstrel", "About Ostrel Web Browser ...", 'A', nullptr, nullptr, 30, true},
};

// Reads the number kept in a widget's XmNuserData. The resource is pointer-sized, so it is fetched
// into an XtPointer and narrowed through intptr_t; fetching straight into an int would let the
// toolkit write past it on a 64-bit machine. A widget whose user data was left unset answers 0.
int Code(Widget widget) {
    XtPointer code = nullptr;
    XtVaGetValues(widget, XmNuserData, &code, nullptr);
    return static_cast<int>(reinterpret_cast<intptr_t>(code));
}

// The names of a composite's children in order.
std::vector<std::string> Children(Widget parent) {
    // The toolkit hands back its own array here, not a copy, so it must not be freed. Copying the
    // names into strings keeps the result valid if the tree changes later. Unmanaged children are
    // listed too, while popup shells are not.
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(parent, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::vector<std::string> names;
    for (Cardinal i = 0; i < count; ++i) names.push_back(XtName(children[i]));
    return names;
}

// Checks the items one by one against kItems, then the bar, then the order within the panes.
// kItems alone would not notice an extra item or a moved separator; the name lists do.
TEST_F(WindowTest, MenusCarryTheirLabelsMnemonicsAndAccelerators) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    for (const ItemRow &row : kItems) {
        SCOPED_TRACE(row.name);
        // Find puts a "*" in front, so the first row looks up "*fileMenu.newWindow": the pane at
        // any depth, the item directly in it. Naming the pane keeps an equally named widget
        // elsewhere from matching.
        Widget item = Find(window, (std::string(row.menu) + "." + row.name).c_str());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Text(item), row.label);
        // The variable must be a full KeySym, since the toolkit writes that many bytes. For Latin
        // letters the keysym equals the character code, so 'N' can be compared after a cast.
        KeySym mnemonic = 0;
        char *accelerator = nullptr;
        XtVaGetValues(item, XmNmnemonic, &mnemonic, XmNaccelerator, &accelerator, nullptr);
        EXPECT_EQ(mnemonic, static_cast<KeySym>(row.mnemonic));
        if (row.accelerator) {
            ASSERT_NE(accelerator, nullptr);
            EXPECT_STREQ(accelerator, row.accelerator);
            EXPECT_EQ(Text(item, XmNacceleratorText), row.acceleratorText);
        } else {
            EXPECT_EQ(accelerator, nullptr);
        }
        EXPECT_EQ(Code(item), row.code);
        // XtIsSensitive also takes the ancestors into account, so a row with true fails as well if
        // the whole pane is insensitive.
        EXPECT_EQ(Sensitive(item), row.sensitive);
    }
    // Menus in order on the bar, Help at its right end; the item order of
    // each pane with its separators.
    EXPECT_EQ(Children(Find(window, "menuBar")),
              (std::vector<std::string>{"cascadeFile", "cascadeEdit", "cascadeNavigate",
                                        "cascadeWindows", "cascadeHelp"}));
    // The order of the children does not put Help at the right end; the menu bar does that for the
    // one cascade button named in XmNmenuHelpWidget.
    Widget help = nullptr;
    XtVaGetValues(Find(window, "menuBar"), XmNmenuHelpWidget, &help, nullptr);
    EXPECT_EQ(help, Find(window, "cascadeHelp"));
    struct Cascade {
        const char *name;
        const char *label;
        char mnemonic;
    } cascades[] = {{"cascadeFile", "File", 'F'},
                    {"cascadeEdit", "Edit", 'E'},
                    {"cascadeNavigate", "Navigate", 'N'},
                    {"cascadeWindows", "Windows", 'W'},
                    {"cascadeHelp", "Help", 'H'}};
    for (const Cascade &c : cascades) {
        Widget cascade = Find(window, c.name);
        EXPECT_EQ(Text(cascade), c.label);
        KeySym mnemonic = 0;
        XtVaGetValues(cascade, XmNmnemonic, &mnemonic, nullptr);
        EXPECT_EQ(mnemonic, static_cast<KeySym>(c.mnemonic)) << c.name;
    }
    EXPECT_EQ(
        Children(Find(window, "fileMenu")),
        (std::vector<std::string>{"newWindow", "openURL", "openLocal", "close", "saveAs",
                                  "separator", "print", "printerSetup", "separator1", "exit"}));
    // The item is created but not managed: it stands in the child list above and has its row in
    // kItems, yet takes no place in the opened pane.
    EXPECT_FALSE(XtIsManaged(Find(window, "printerSetup")));
    EXPECT_EQ(
        Children(Find(window, "editMenu")),
        (std::vector<std::string>{"selectAll", "separator2", "find", "findAgain", "separator3",
                                  "viewSource", "separator4", "preferences", "helpers"}));
    EXPECT_EQ(
        Children(Find(window, "navigateMenu")),
        (std::vector<std::string>{"back", "forward", "home", "separator5", "history", "hotList",
                                  "addToHotList", "separator6", "loadMissingImages", "reload"}));
    EXPECT_EQ(Children(Find(window, "helpMenu")),
              (std::vector<std::string>{"ostrelHelpPage", "separator8", "aboutOstrel"}));
}

// Runs the arm callbacks directly, without opening a menu or moving the pointer. That reaches the
// insensitive items, such as back, and the unmanaged printerSetup too, because XtCallCallbacks
// looks at neither state.
TEST_F(WindowTest, ArmedMenuItemsShowTheirHelpInTheStatusLine) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    const struct {
        const char *item;
        const char *help;
    } cases[] = {
        {"fileMenu.newWindow", "Open a new window"},
        {"fileMenu.openURL", "Open a Uniform Resource Locator (URL) on the network"},
        {"fileMenu.openLocal", "Open a file on your computer"},
        {"fileMenu.close", "Close current window"},
        {"fileMenu.saveAs", "Save current file"},
        {"fileMenu.print", "Print current window"},
        {"fileMenu.printerSetup", "Change printer or printer options"},
        {"fileMenu.exit", "Exit"},
        {"editMenu.selectAll", "Select entire document"},
        {"editMenu.find", "Find a word or phrase within the current document"},
        {"editMenu.findAgain", "Repeat previous find"},
        {"editMenu.viewSource", "View HTML source for this document"},
        {"editMenu.preferences", "Change your preferences"},
        {"editMenu.helpers", "Setup file types and helper applications"},
        {"navigateMenu.back", "Go back to previous document"},
        {"navigateMenu.forward", "Go forward to next document"},
        {"navigateMenu.home", "Go to home page"},
        {"navigateMenu.history", "Display history list window"},
        {"navigateMenu.hotList", "Display hotlist window"},
        {"navigateMenu.addToHotList", "Add current document to hotlist"},
        {"navigateMenu.loadMissingImages", "Load any unloaded images"},
        {"navigateMenu.reload", "Reload current document"},
        {"windowsMenu.tile", "Tile open windows"},
        {"windowsMenu.cascade", "Cascade open windows"},
        {"helpMenu.ostrelHelpPage", "Display online help"},
        {"helpMenu.aboutOstrel", "Display program and system information"},
    };
    for (const auto &c : cases) {
        Widget item = Find(window, c.item);
        ASSERT_NE(item, nullptr) << c.item;
        XtCallCallbacks(item, XmNarmCallback, nullptr);
        EXPECT_EQ(Text(Find(window, "hotText")), c.help) << c.item;
        // Disarming before the next item is armed keeps the pairs in the order a user's pointer
        // would produce.
        XtCallCallbacks(item, XmNdisarmCallback, nullptr);
    }
}

// Sends a real key press through the X server, so the accelerator itself is tried and not just its
// resource. The session's Quit service is RecordQuit, which counts the request and lets the test
// program live on.
TEST_F(WindowTest, AcceleratorsWorkFromTheKeyboard) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    // Where no client has set the input focus, keys go to the window under the pointer, so the
    // pointer has to be over the browser window before the key is sent.
    PointAt(Find(window, "hTMLform"));
    Xdo("key ctrl+x");  // Exit, with nothing running: at once
    EXPECT_TRUE(Pump([] { return Quit().count == 1; }, 3000));
    // SetUp resets the status to -1, so a 0 here can only come from the recorded exit.
    EXPECT_EQ(Quit().status, 0);
}

TEST_F(WindowTest, UrlBarAndStatusBarStartAsAWelcome) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Text(Find(window, "uRLlabel")), "Go To:");
    EXPECT_EQ(FieldText(Find(window, "uRLtext")), "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // if the text begins with the words, npos otherwise. What follows them is left open.
    EXPECT_EQ(Text(Find(window, "hotText")).rfind("Welcome to ", 0), 0u);
    EXPECT_FALSE(Sensitive(Find(window, "arrowLeft")));
    EXPECT_FALSE(Sensitive(Find(window, "arrowRight")));
    // The arrows share the codes of the Navigate menu's back and forward; the globe's 34 belongs
    // to no item in kItems.
    EXPECT_EQ(Code(Find(window, "arrowLeft")), 19);
    EXPECT_EQ(Code(Find(window, "arrowRight")), 20);
    EXPECT_EQ(Code(Find(window, "globeArea")), 34);
    EXPECT_EQ(Children(Find(window, "toolBar")),
              (std::vector<std::string>{"toolBarRC1", "toolBarRC2", "toolBarRC3", "toolBarRC4",
                                        "toolBarRC5", "toolBarRC6"}));
    EXPECT_EQ(Children(Find(window, "toolBarRC1")),
              (std::vector<std::string>{"tb_home", "tb_openURL", "tb_openLocal"}));
    EXPECT_EQ(Children(Find(window, "toolBarRC6")),
              (std::vector<std::string>{"tb_help", "tb_stop"}));
}

// The tool pictures' sizes are known to the toolkit as they are made: the
// buttons of a tool bar take their sizes without asking the server.
TEST_F(WindowTest, ToolBarButtonsTakeTheirPictureSizesWithoutARoundTrip) {
    Display *display = Session::Get().display;
    Widget shell = WIN_Display()->applicationShell;
    // The test never realizes this shell, so the button sizes read below come from the widgets'
    // own geometry work and not from windows on screen.
    Widget top = XtVaCreatePopupShell("toolTest", topLevelShellWidgetClass, shell, nullptr);
    // A first tool bar takes the fonts and colours the buttons share.
    PlanWidgets first{};
    // Only the form and a label in the place of the menu bar are filled in before TBAR_Create; the
    // other fields start out null.
    first.mainForm = XtVaCreateWidget("mainForm", xmFormWidgetClass, top, nullptr);
    first.menuBar = XtVaCreateManagedWidget("menuBar", xmLabelWidgetClass, first.mainForm, nullptr);
    TBAR_Create(&first);
    TBAR_LoadPixmaps(shell);  // pictures the toolkit has not seen yet
    PlanWidgets widgets{};
    widgets.mainForm = XtVaCreateWidget("mainForm", xmFormWidgetClass, top, nullptr);
    widgets.menuBar =
        XtVaCreateManagedWidget("menuBar", xmLabelWidgetClass, widgets.mainForm, nullptr);
    // After the sync the server has handled everything sent so far, and the number read next is
    // the latest request. Reading a reply during TBAR_Create would raise that number, while
    // requests that are merely queued leave it alone. Equality afterwards therefore means no
    // waiting on the server.
    XSync(display, False);
    const unsigned long known = LastKnownRequestProcessed(display);
    TBAR_Create(&widgets);
    EXPECT_EQ(LastKnownRequestProcessed(display), known);
    for (Widget button : {widgets.tbHome, widgets.tbStop}) {
        ASSERT_NE(button, nullptr);
        Pixmap label = XmUNSPECIFIED_PIXMAP;
        Dimension width = 0, height = 0;
        XtVaGetValues(button, XmNlabelPixmap, &label, XmNwidth, &width, XmNheight, &height,
                      nullptr);
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        // Asking the server for the picture's true size is itself a round trip, so it has to come
        // after the comparison of request numbers.
        ASSERT_TRUE(XGetGeometry(display, label, &root, &x, &y, &w, &h, &border, &depth));
        // The button is its picture and the highlight around it.
        Dimension highlight = 0;
        XtVaGetValues(button, XmNhighlightThickness, &highlight, nullptr);
        // With a picture 30 wide and a highlight of 2, for instance, the button must be 34 wide.
        // Any margin or shadow left on the button would make it larger and fail here.
        EXPECT_EQ(width, w + 2 * highlight) << XtName(button);
        EXPECT_EQ(height, h + 2 * highlight) << XtName(button);
    }
    // TearDown closes browser windows only, so this shell goes here, taking both tool bars with
    // it.
    XtDestroyWidget(top);
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

// A widget's outer rectangle in its parent's coordinates, border included.
struct Box {
    std::string name;
    int x, y, width, height;
};

// XmNx and XmNy give the outer corner of the border, while XmNwidth and XmNheight leave the border
// out. Adding it twice gives the full extent: width 100 with border 1 becomes 102. The values are
// widened to int so that later sums cannot wrap in the toolkit's 16-bit types.
Box BoxOf(Widget widget) {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0, border = 0;
    XtVaGetValues(widget, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, XmNborderWidth,
                  &border, nullptr);
    return {XtName(widget), x, y, width + 2 * border, height + 2 * border};
}

// The rectangles must meet on both axes. The comparisons are strict, so neighbours that only touch
// do not overlap: one from 0 to 100 and one starting at 100 fail the test 100 < 100.
bool Overlap(const Box &a, const Box &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Every managed child of the composites of the window's tree lies inside
// its parent, and no two managed siblings overlap.
void ExpectLaidOut(Widget parent) {
    // Widgets without children of their own end the recursion.
    if (!XtIsComposite(parent)) return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(parent, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    // Only the size is used for the bounds below, since the children's positions count from the
    // parent's own corner.
    const Box outer = BoxOf(parent);
    std::vector<Box> boxes;
    for (Cardinal i = 0; i < count; ++i) {
        // Unmanaged children hold no place in the layout, and shells are placed on the screen
        // rather than within their parent.
        if (!XtIsManaged(children[i]) || XtIsShell(children[i])) continue;
        Box box = BoxOf(children[i]);
        EXPECT_GE(box.x, 0) << box.name << " in " << outer.name;
        EXPECT_GE(box.y, 0) << box.name << " in " << outer.name;
        EXPECT_LE(box.x + box.width, outer.width) << box.name << " in " << outer.name;
        EXPECT_LE(box.y + box.height, outer.height) << box.name << " in " << outer.name;
        EXPECT_GT(box.width, 0) << box.name;
        EXPECT_GT(box.height, 0) << box.name;
        // Comparing with the siblings already seen checks each pair once. The box joins the list
        // after the loop, or it would be found to overlap itself.
        for (const Box &other : boxes)
            EXPECT_FALSE(Overlap(box, other)) << box.name << " and " << other.name;
        boxes.push_back(box);
        ExpectLaidOut(children[i]);
    }
}

// Opens a window at each size, walks its layout and takes a picture. The larger size fills the
// private server's 1280x1024 screen. The pictures are only kept for viewing; the checks rest on
// the geometry.
TEST_F(WindowTest, NothingOverlapsOrIsCutOffAtTwoSizes) {
    struct Size {
        const char *width, *height, *shot;
    } sizes[] = {{"800", "600", "window-800x600"}, {"1280", "1024", "window-1280x1024"}};
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.shot);
        // The size is a preference and is set as text before the window is opened. SetUp puts
        // 700x600 back for the next test, so nothing is restored here.
        Session::Set("Cx_Window", size.width);
        Session::Set("Cy_Window", size.height);
        Plan *window = Open();
        ASSERT_NE(window, nullptr);
        Widget shell = WIN_GetShell(window);
        Dimension width = 0, height = 0;
        XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, nullptr);
        EXPECT_EQ(width, atoi(size.width));
        EXPECT_EQ(height, atoi(size.height));
        ExpectLaidOut(Find(window, "ostrel"));
        // The document area takes what the bars leave.
        Box document = BoxOf(Find(window, "hTMLform"));
        // More than half the window's height must remain for the document: over 300 of 600, and
        // over 512 of 1024.
        EXPECT_GT(document.height, atoi(size.height) / 2);
        Screenshot(size.shot);
        // Closing the window before the next pass leaves the next picture with one browser window
        // in it; the short settling lets the events of the close run first.
        WIN_Close(window);
        Settle(50);
    }
}

}  // namespace
}  // namespace wintest
