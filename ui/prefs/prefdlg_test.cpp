// The Preferences dialog's frame: it opens from the window's Edit menu,
// every page shows from its toggle with its controls inside the page and
// apart from each other, the page shown last opens next, a second
// Preferences command raises the open dialog, and Cancel stores nothing.
#include "ui/prefs/prefs_test_support.h"

#include <X11/Xlib.h>
#include <Xm/Scale.h>

#include <algorithm>

#include "ui/windows/planui.h"

namespace prefstest {
namespace {

// An index here is a position in pageToggles, not a PrefsPage value: printing sits at 3 although
// its identifier is 501. PageForm keeps the same order, and the tests rely on the three agreeing.
const char *const kPageNames[7] = {"display", "fonts",   "colors", "printing",
                                   "cache",   "proxies", "misc"};

Widget PageForm(PrefsDialog *dialog, int index) {
    const Widget forms[7] = {dialog->display.form, dialog->fonts.form, dialog->colors.form,
                             dialog->print.form,   dialog->cache.form, dialog->proxies.form,
                             dialog->misc.form};
    return forms[index];
}

// The comparisons are strict, so boxes that only share an edge do not overlap: with a at x 0,
// width 10, and b at x 10, b.x < a.x + a.width is 10 < 10, which is false.
bool Overlap(const Box &a, const Box &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

std::string Describe(Widget w) {
    const Box b = BoxOf(w);
    return std::string(XtName(w)) + " at " + std::to_string(b.x) + "," + std::to_string(b.y) + " " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
}

// Every managed control of the page lies inside the page and clear of the
// others.
void ExpectLaidOut(Widget page) {
    // Xt returns a pointer to the page's own child list here, so it must not be freed.
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(page, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::vector<Widget> shown;
    for (Cardinal i = 0; i < count; ++i)
        if (XtIsManaged(children[i])) shown.push_back(children[i]);
    // Without this check a page with no managed children would pass, since the loops below would
    // have nothing to test. A failure returns from this helper only; the calling test goes on.
    ASSERT_FALSE(shown.empty()) << XtName(page);
    const Box area = BoxOf(page);
    for (size_t i = 0; i < shown.size(); ++i) {
        const Box b = BoxOf(shown[i]);
        EXPECT_TRUE(b.x >= area.x && b.y >= area.y && b.x + b.width <= area.x + area.width &&
                    b.y + b.height <= area.y + area.height)
            << Describe(shown[i]) << " leaves " << XtName(page);
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(Overlap(b, BoxOf(shown[j])))
                << Describe(shown[i]) << " overlaps " << Describe(shown[j]);
    }
}

// The stacking position of a top-level window among the root's children.
int StackIndex(Widget shell) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Display *display = XtDisplay(shell);
    // Stays -1 when the query fails or the shell's window is not a direct child of the root.
    int index = -1;
    // XQueryTree lists the children from bottom to top, so a higher index means nearer the front.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == XtWindow(shell)) index = static_cast<int>(i);
        XFree(children);
    }
    return index;
}

// Every option of the store, as a map of "vendor;handler;key" -> value.
std::map<std::string, std::string> Store() {
    std::map<std::string, std::string> all;
    // The texts are copied, so a snapshot keeps its values when the store changes later. A null
    // value becomes "<null>" to stay distinct from an empty one.
    for (int i = 0; i < PREFS_OptionCount(); ++i)
        if (const OptionValue *v = PREFS_OptionAt(i))
            all[std::string(v->vendor) + ";" + v->handler + ";" + v->key] =
                v->value ? v->value : "<null>";
    return all;
}

using PrefsFrameTest = PrefsTest;

TEST_F(PrefsFrameTest, EveryPageShowsFromItsToggleWithItsControlsInPlace) {
    // The Edit menu's Preferences entry opens it, on Display the first time.
    const bool firstOfRun = PREFDLG_LastPage() == PREFS_PAGE_NONE;
    PlanWidgets *widgets = WIN_Widgets(window_);
    ASSERT_NE(widgets, nullptr);
    Click(widgets->cascadeEdit);
    ASSERT_TRUE(Pump([&] { return Visible(widgets->preferences); }, 5000));
    Click(widgets->preferences);
    ASSERT_TRUE(Pump([] { return PREFDLG_Current() && Visible(PREFDLG_Current()->ok); }, 5000));
    PrefsDialog *dialog = PREFDLG_Current();
    char *title = nullptr;
    XtVaGetValues(dialog->base.shell, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Preferences");
    // The last page outlives its dialog, so a test that ran earlier in the same process may have
    // left another page to open on. Display is certain only when none has been shown.
    if (firstOfRun) {
        EXPECT_EQ(dialog->currentPage, PREFS_PAGE_DISPLAY);
        EXPECT_TRUE(IsSet(dialog->pageToggles[0]));
    }
    const Box dialogBox = BoxOf(dialog->base.shell);
    EXPECT_GE(dialogBox.x, 0);
    EXPECT_GE(dialogBox.y, 0);
    EXPECT_LE(dialogBox.x + dialogBox.width, 1280);
    EXPECT_LE(dialogBox.y + dialogBox.height, 1024);

    // Display comes last because the check after the loop expects it to be the page remembered.
    for (int i : {1, 2, 3, 4, 5, 6, 0}) {
        SCOPED_TRACE(kPageNames[i]);
        ShowPage(dialog, i);
        // All seven are checked each time, so a page left showing under the new one, or a toggle
        // left set, fails as well.
        for (int j = 0; j < 7; ++j) {
            EXPECT_EQ(Visible(PageForm(dialog, j)), i == j) << kPageNames[j];
            EXPECT_EQ(IsSet(dialog->pageToggles[j]), i == j) << kPageNames[j];
        }
        ExpectLaidOut(PageForm(dialog, i));
        Shot("prefs-" + std::string(kPageNames[i]));
    }
    EXPECT_EQ(PREFDLG_LastPage(), PREFS_PAGE_DISPLAY);
}

TEST_F(PrefsFrameTest, ThePageShownLastOpensNextInAnyWindow) {
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 4);  // Cache
    ShowPage(dialog, 4);  // chosen again: it stays
    EXPECT_EQ(dialog->currentPage, PREFS_PAGE_CACHE);
    EXPECT_TRUE(Visible(dialog->cache.form));
    // Cancel drops the values but not the page: the next dialog, though opened from another
    // window, must still start on Cache.
    Press(dialog->cancel);

    Plan *other = Open();
    dialog = OpenDialog(other);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currentPage, PREFS_PAGE_CACHE);
    EXPECT_TRUE(Visible(dialog->cache.form));
    EXPECT_FALSE(Visible(dialog->display.form));
    ShowPage(dialog, 3);  // Printing, identifier 501
    Press(dialog->cancel);

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // Cache has 4 both as identifier and as toggle index, so it cannot show the two being mixed
    // up. Printing can: 501 has to lead back to toggle 3.
    EXPECT_EQ(dialog->currentPage, PREFS_PAGE_PRINTING);
    EXPECT_TRUE(Visible(dialog->print.form));
    EXPECT_TRUE(IsSet(dialog->pageToggles[3]));
    EXPECT_EQ(XmGetFocusWidget(dialog->base.form), dialog->pageToggles[3]);
}

TEST_F(PrefsFrameTest, PreferencesAgainRaisesTheOpenDialog) {
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 5);
    // This text is never stored, so it marks the dialog: one rebuilt from the store would not show
    // it.
    Type(dialog->proxies.rows[0].host, "typed.example");
    // A new window maps over the dialog.
    Plan *other = Open();
    Widget otherShell = WIN_GetShell(other);
    ASSERT_LT(StackIndex(dialog->base.shell), StackIndex(otherShell));

    // One dialog serves both windows, so the command must find it from either. The first round has
    // to lift it over the other window; in the second it must stay there.
    for (Plan *from : {other, window_}) {
        MENU_RunCommand(from, CMD_PREFERENCES, nullptr, nullptr);
        Settle(100);
        EXPECT_EQ(PREFDLG_Current(), dialog) << "a second dialog was made";
        EXPECT_GT(StackIndex(dialog->base.shell), StackIndex(otherShell));
        // The same dialog, with what was typed in it.
        EXPECT_EQ(FieldText(dialog->proxies.rows[0].host), "typed.example");
    }
    // PREFDLG_Current gives one dialog at most, so a stray second one would show up only among the
    // shells.
    int preferences = 0;
    for (Widget shell : Dialogs()) {
        char *title = nullptr;
        XtVaGetValues(shell, XmNtitle, &title, nullptr);
        if (title && std::string(title) == "Preferences") ++preferences;
    }
    EXPECT_EQ(preferences, 1);

    // Once closed, the command opens a new one.
    Press(dialog->cancel);
    // The closed dialog is freed with its shell, so the old pointer must not be used from here on.
    PrefsDialog *next = OpenDialog(other);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(FieldText(next->proxies.rows[0].host), "");
}

TEST_F(PrefsFrameTest, CancelAfterChangesOnEveryPageStoresNothing) {
    // Set before the snapshot, so that it counts as part of the starting state. The snapshot in
    // turn precedes the opening, so a write made while loading the pages would also be caught.
    SetPref("Anchor_Color", "#0000ffff0000");
    const std::map<std::string, std::string> before = Store();
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);

    ShowPage(dialog, 0);
    Click(dialog->display.reformatEach);
    Click(dialog->display.ditherToggle);
    ShowPage(dialog, 1);
    Choose(dialog->fonts.size, 4);
    ShowPage(dialog, 2);
    Click(dialog->colors.rows[PREFS_COLOR_LINK].set);
    Widget picker = nullptr;
    // The colour picker is a shell of its own, recognised by its title, so the test polls the open
    // dialogs until it appears.
    ASSERT_TRUE(Pump(
        [&] {
            for (Widget shell : Dialogs()) {
                char *title = nullptr;
                XtVaGetValues(shell, XmNtitle, &title, nullptr);
                if (title && std::string(title) == "Link Color") picker = shell;
            }
            return picker != nullptr;
        },
        5000));
    Widget red = XtNameToWidget(picker, "*scaleRed");
    // XmScaleSetValue moves the slider without running its callbacks, so the value-changed
    // callback is called by hand with the same value.
    XmScaleSetValue(red, 200);
    XmScaleCallbackStruct cbs = {};
    cbs.reason = XmCR_VALUE_CHANGED;
    cbs.value = 200;
    XtCallCallbacks(red, XmNvalueChangedCallback, &cbs);
    Click(XtNameToWidget(picker, "*pushButton"));  // the picker's OK
    // XColor channels have 16 bits, so the slider's 200 arrives as 200 * 256 = 51200.
    ASSERT_TRUE(
        Pump([&] { return dialog->swatchColors[PREFS_COLOR_LINK].red == 200 * 256; }, 5000));
    Click(dialog->colors.ignoreToggle);
    ShowPage(dialog, 3);
    Type(dialog->print.headerLeft, "changed");
    Click(dialog->print.customToggle);
    ShowPage(dialog, 4);
    Type(dialog->cache.sizeText, "999");
    Choose(dialog->cache.verify, 2);
    ShowPage(dialog, 5);
    Type(dialog->proxies.rows[1].host, "gopher.example");
    ShowPage(dialog, 6);
    Type(dialog->misc.emailText, "someone@example.org");
    Click(dialog->misc.underlineToggle);
    Choose(dialog->misc.language, 3);

    // Every change reached the dialog.
    EXPECT_EQ(dialog->reformat, 2);
    // Menu choices come back as zero-based indexes, while the Custom toggle comes back as spooler
    // 2. Had a click missed its control, the unchanged store below would prove nothing.
    EXPECT_EQ(dialog->displayTextSize, 4);
    EXPECT_EQ(dialog->spooler, 2);
    EXPECT_EQ(dialog->verifyPolicy, 2);
    EXPECT_EQ(dialog->language, 3);
    EXPECT_EQ(FieldText(dialog->misc.emailText), "someone@example.org");

    Press(dialog->cancel);
    // Whole maps are compared, so a key added or removed fails as well as a changed value.
    EXPECT_EQ(Store(), before);
    // PREFDLG_Apply saves the file even when no value differs, so its absence shows more than the
    // equal stores do.
    EXPECT_FALSE(std::filesystem::exists(PrefsPath())) << "Cancel wrote the preferences file";
    // Reformatting, dithering, text size and link colour are among the changes for which
    // PREFDLG_Apply notifies the views, so this must still be zero after Cancel.
    EXPECT_EQ(g_notified, 0);
}

}  // namespace
}  // namespace prefstest
