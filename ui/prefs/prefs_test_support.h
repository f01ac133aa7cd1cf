// Test support for the Preferences dialog: the browser start-up of the
// window tests with the disk cache's options joined, the dialog opened from
// a window's menu command, its controls driven with xdotool, and the
// preferences file read back as text.
#pragma once

#include "ui/windows/window_test_support.h"

#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "conductor/custom.h"
#include "conductor/diskcache.h"
#include "conductor/prefs.h"
#include "conductor/window.h"
#include "testing/tempdir.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"
#include "ui/windows/commands.h"

namespace prefstest {

using namespace wintest;

// How often the views were told that their options changed.
inline int g_notified;
inline void CountNotify() {
    ++g_notified;
    PLAN_NotifyOptionsChanged();
}

inline std::string PrefsPath() {
    const char *path = Session::Get().start.fromPrefs(CM_GetResource("CM_PrefsFile", 0));
    return path ? path : "";
}

// The lines of the preferences file ("[vendor;handler] key=value "), or
// none when there is no file.
inline std::vector<std::string> FileLines() {
    std::vector<std::string> lines;
    std::ifstream in(PrefsPath());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The browser section of the file: key -> value as written (trailing blank
// of the line format removed).
inline std::map<std::string, std::string> OwnSection() {
    std::map<std::string, std::string> keys;
    const std::string prefix = std::string("[") + PREFS_VENDOR + ";" + PREFS_BROWSER + "] ";
    for (const std::string &line : FileLines()) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t equals = line.find('=', prefix.size());
        if (equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == ' ') value.pop_back();
        keys[line.substr(prefix.size(), equals - prefix.size())] = value;
    }
    return keys;
}

// The keys whose values differ between two sections (added and removed too).
inline std::map<std::string, std::string> Changed(const std::map<std::string, std::string> &before,
                                                  const std::map<std::string, std::string> &after) {
    std::map<std::string, std::string> changed;
    for (const auto &[key, value] : after) {
        auto old = before.find(key);
        if (old == before.end() || old->second != value) changed[key] = value;
    }
    for (const auto &[key, value] : before)
        if (!after.count(key)) changed[key] = "<removed>";
    return changed;
}

inline std::string Pref(const char *key) {
    return PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key);
}
inline void SetPref(const char *key, const char *value) {
    PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
}
// Stores the text as it stands, past the legacy conversions.
inline void SetRaw(const char *key, const char *value) {
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
}

inline bool Visible(Widget widget) {
    if (!widget || !XtIsManaged(widget) || !XtIsRealized(widget)) return false;
    for (Widget w = widget; w && !XtIsShell(w); w = XtParent(w))
        if (!XtIsManaged(w)) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(XtDisplay(widget), XtWindow(widget), &attributes) &&
           attributes.map_state == IsViewable;
}

// A widget's rectangle in screen coordinates.
struct Box {
    int x, y, width, height;
};
inline Box BoxOf(Widget widget) {
    Dimension width = 0, height = 0;
    XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, nullptr);
    Position x = 0, y = 0;
    XtTranslateCoords(widget, 0, 0, &x, &y);
    return {x, y, width, height};
}

// A screenshot of the screen in the build folder.
inline void Shot(const std::string &name) {
    const std::string folder = std::string(OSTREL_BINARY_DIR) + "/ui/prefs/screenshots";
    std::filesystem::create_directories(folder);
    Settle(300);
    testsupport::RunCommand("env DISPLAY=" + Session::Get().server.name() +
                                " import -window root " +
                                testsupport::ShellQuote(folder + "/" + name + ".png"),
                            20);
}

// Sets a colour through the "Set..." button and the colour picker's OK.
inline void PickColour(PrefsDialog *dialog, int which, int red, int green, int blue) {
    Click(dialog->colors.rows[which].set);
    const char *names[4] = {"Text Color", "Background Color", "Link Color", "Visited Link Color"};
    Widget picker = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            for (Widget shell : Dialogs()) {
                char *title = nullptr;
                XtVaGetValues(shell, XmNtitle, &title, nullptr);
                if (title && std::string(title) == names[which]) picker = shell;
            }
            return picker != nullptr;
        },
        5000));
    const struct {
        const char *scale;
        int value;
    } scales[] = {{"*scaleRed", red}, {"*scaleGreen", green}, {"*scaleBlue", blue}};
    for (const auto &s : scales) {
        Widget scale = XtNameToWidget(picker, s.scale);
        XmScaleSetValue(scale, s.value);
        XmScaleCallbackStruct cbs = {};
        cbs.reason = XmCR_VALUE_CHANGED;
        cbs.value = s.value;
        XtCallCallbacks(scale, XmNvalueChangedCallback, &cbs);
    }
    Click(XtNameToWidget(picker, "*pushButton"));  // the picker's OK
    ASSERT_TRUE(Pump([&] { return dialog->swatchColors[which].red == red * 256; }, 5000));
}

class PrefsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Session &s = Session::Get();
        // The Cache page reads the disk cache's own section.
        s.prefs.diskCacheOptions = &DCACHE_Options;
        s.prefs.NotifyViews = CountNotify;
        ASSERT_EQ(PREFS_RegisterHandler(PREFS_VENDOR, "Disk_Cache", &DCACHE_Options), 1);
        cache_ = s.dir + "/cache/";
        SetPref("Main_Cache_Dir", cache_.c_str());
        SetPref("Dcache_Size_In_Kilo_Bytes", "50");
        g_notified = 0;
        std::filesystem::remove(PrefsPath());
        window_ = Open();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (PrefsDialog *dialog = PREFDLG_Current()) DLG_Destroy(&dialog->base);
        Settle(50);
        WindowTest::TearDown();
    }

    // Opens the dialog through the window's Preferences command.
    PrefsDialog *OpenDialog(Plan *window = nullptr) {
        MENU_RunCommand(window ? window : window_, CMD_PREFERENCES, nullptr, nullptr);
        PrefsDialog *dialog = PREFDLG_Current();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return nullptr;
        EXPECT_TRUE(Pump([dialog] { return Visible(dialog->ok); })) << "the dialog did not show";
        Settle(100);
        return dialog;
    }
    // Shows a page with a click on its toggle.
    static void ShowPage(PrefsDialog *dialog, int index) {
        Click(dialog->pageToggles[index]);
        const int32_t pages[7] = {PREFS_PAGE_DISPLAY,  PREFS_PAGE_FONTS, PREFS_PAGE_COLORS,
                                  PREFS_PAGE_PRINTING, PREFS_PAGE_CACHE, PREFS_PAGE_PROXIES,
                                  PREFS_PAGE_MISC};
        EXPECT_TRUE(Pump([&] { return dialog->currentPage == pages[index]; }, 5000));
        Settle(50);
    }
    // Presses OK (or Cancel) and waits for the dialog to go.
    static void Press(Widget button) {
        Click(button);
        EXPECT_TRUE(Pump([] { return PREFDLG_Current() == nullptr; }, 5000));
        Settle(50);
    }
    // Replaces a field's text by typing, as a user would.
    static void Type(Widget field, const std::string &text) {
        Click(field);
        Xdo("key ctrl+a BackSpace");
        XmTextFieldSetString(field, const_cast<char *>(""));
        if (!text.empty()) Xdo("type --delay 5 " + testsupport::ShellQuote(text));
        Pump([&] { return FieldText(field) == text; }, 3000);
    }
    // Chooses an option-menu entry: the menu is pressed, then the entry.
    static void Choose(const PrefsMenu &menu, int index) {
        Click(menu.menu);
        Widget entry = menu.entries[index];
        Pump([&] { return Visible(entry); }, 3000);
        Settle(200);  // the menu takes the pointer only once it has settled
        Click(entry);
        EXPECT_TRUE(Pump([&] { return Chosen(menu) == entry && !Visible(entry); }, 3000))
            << "entry " << index << " of " << XtName(menu.menu) << " was not chosen";
    }
    static Widget Chosen(const PrefsMenu &menu) {
        Widget chosen = nullptr;
        XtVaGetValues(menu.menu, XmNmenuHistory, &chosen, nullptr);
        return chosen;
    }
    static bool IsSet(Widget toggle) { return XmToggleButtonGetState(toggle); }

    std::string cache_;
    Plan *window_ = nullptr;
};

}  // namespace prefstest
