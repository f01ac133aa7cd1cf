// What each page shows of the stored values and writes back: margins in
// the paper size's unit, the print command and its spooler, colours in
// both stored forms, proxies split into host and port, the home page, the
// cache's size field, flush and directory chooser, and font menus of any
// length.
#include "ui/prefs/prefs_test_support.h"

#include <Xm/FileSB.h>

#include <fstream>
#include <set>

#include "runtime/dict.h"

namespace prefstest {
namespace {

using PrefsPageTest = PrefsTest;

// Each case makes one whole round: store, open, compare the fields, change only the paper, press
// OK. A margin stored as "10" is shown as "10.0 " and must come back as "10", so a write taken
// from the field's text would fail here.
TEST_F(PrefsPageTest, MarginsShowInThePaperSizesFormAndReachThePrintHandler) {
    const struct {
        const char *paper;
        const char *margin;
        const char *shown;
        int paperShown;
    } cases[] = {
        {"4", "10", "10.0 ", 4},    // A4: one decimal
        {"5", "3", "3.0  ", 5},     // B5 likewise, left-aligned in five
        {"0", "0.5", "0.500 ", 0},  // Letter: three decimals
        {"9", "1", "1.000 ", 0},    // no such paper: Letter
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("paper ") + c.paper);
        SetPref("Paper_Size", c.paper);
        // All four keys get the same margin, so one expected text serves for all four fields.
        for (const char *key : {"Top_Margin", "Bottom_Margin", "Left_Margin", "Right_Margin"})
            SetPref(key, c.margin);
        PrefsDialog *dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        for (Widget field : {dialog->print.marginTop, dialog->print.marginBottom,
                             dialog->print.marginLeft, dialog->print.marginRight})
            EXPECT_EQ(FieldText(field), c.shown);
        // `paperShown` is an index into the menu's entries, not the stored value: the unknown
        // paper "9" must light entry 0.
        EXPECT_EQ(Chosen(dialog->print.paper), dialog->print.paper.entries[c.paperShown]);
        // Another paper size leaves the margins as they are shown, and as
        // they are stored: nobody edited them.
        ShowPage(dialog, 3);
        // None of the cases opens with entry 1 shown, so this choice is a real change in every
        // round.
        Choose(dialog->print.paper, 1);
        EXPECT_EQ(FieldText(dialog->print.marginLeft), c.shown);
        Press(dialog->ok);
        EXPECT_EQ(Pref("Left_Margin"), c.margin);
        EXPECT_EQ(Pref("Paper_Size"), "1");
    }
    // The print handler has taken them over.
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "PrintCommand", "Print_Left_Margin")), "1");
    // Both handler values come from the last case: its margin was "1", and the paper is the one
    // chosen in the dialog, not the stored "9".
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "PrintCommand", "Paper_Size")), "1");
}

// The first dialog is closed by OK without an edit, to see that an unknown spooler survives. The
// second is driven by mouse and keys, because the toggles have to react to typing in the field,
// and that typing has to react to the toggles.
TEST_F(PrefsPageTest, TheCommandFieldFollowsTheSpoolerAndEditingItChoosesCustom) {
    SetPref("Print_Spooler", "7");
    SetPref("Custom_Print_Command", "mycmd -P x");
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 3);
    PrefsPrintPage &p = dialog->print;
    // Any stored value but 0 and 2 is lpr.
    EXPECT_TRUE(IsSet(p.lprToggle));
    // The stored custom command is not shown while lpr is on; the field carries the name of the
    // spooler instead.
    EXPECT_EQ(FieldText(p.command), "lpr");
    Press(dialog->ok);
    EXPECT_EQ(Pref("Print_Spooler"), "7") << "a spooler nobody chose was written";
    EXPECT_EQ(Pref("Custom_Print_Command"), "mycmd -P x");

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // A reference cannot be bound again, and `p` belongs to the first dialog, so the second
    // dialog's page gets a name of its own.
    PrefsPrintPage &q = dialog->print;
    Click(q.lpToggle);
    ASSERT_TRUE(Pump([&] { return FieldText(q.command) == "lp"; }));
    EXPECT_FALSE(IsSet(q.lprToggle));
    // Only the case changes: still lp.
    Click(q.command);
    // Each letter is selected and typed over, so the text goes from "lp" through "Lp" to "LP" and
    // keeps its length. Typing without the selection would add a character and choose Custom.
    Xdo("key Home shift+Right");
    Xdo("type L");
    Xdo("key shift+Right");
    Xdo("type P");
    ASSERT_TRUE(Pump([&] { return FieldText(q.command) == "LP"; }));
    EXPECT_TRUE(IsSet(q.lpToggle));
    EXPECT_FALSE(IsSet(q.customToggle));
    // A typed character chooses Custom, whose stored command replaces it.
    Xdo("key End");
    Xdo("type x");
    ASSERT_TRUE(Pump([&] { return IsSet(q.customToggle); }));
    EXPECT_FALSE(IsSet(q.lpToggle));
    // The "x" at the end belongs to the stored command. The typed one is dropped: had it been
    // appended to the stored text, the field would read "mycmd -P xx".
    EXPECT_EQ(FieldText(q.command), "mycmd -P x");
    // Further typing edits the custom command.
    Xdo("key End");
    // The inner quotes keep the leading blank as part of the typed text; without it the command
    // would end in "x-o y".
    Xdo("type ' -o y'");
    ASSERT_TRUE(Pump([&] { return FieldText(q.command) == "mycmd -P x -o y"; }));
    EXPECT_TRUE(IsSet(q.customToggle));
    Press(dialog->ok);
    EXPECT_EQ(Pref("Print_Spooler"), "2");
    EXPECT_EQ(Pref("Custom_Print_Command"), "mycmd -P x -o y");
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "PrintCommand", "Custom_Print_Command")),
              "mycmd -P x -o y");
}

// The four keys cover the short form, the dialog's form in upper case, a text that is no colour,
// and the dialog's form in lower case. The first OK must leave all four texts alone; the second
// dialog then changes one of them.
TEST_F(PrefsPageTest, ColoursLoadInBothFormsAndAreWrittenOnlyWhenTheyDiffer) {
    SetRaw("Window_Color_Text", "#ff8000");     // two digits a channel
    SetRaw("Window_BgColor", "#C0C0C0C0C0C0");  // upper case, the dialog's own form
    SetRaw("Anchor_Color", "nonsense");         // neither form
    SetRaw("Anchor_Color_Been_There", "#123456789abc");
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 2);
    const XColor &text = dialog->swatchColors[PREFS_COLOR_TEXT];
    // A two-digit channel becomes the high byte and the low byte stays zero: "ff" gives 0xff00,
    // not 0xffff, and "80" gives 0x8000.
    EXPECT_EQ(text.red, 0xff00);
    EXPECT_EQ(text.green, 0x8000);
    EXPECT_EQ(text.blue, 0x0000);
    const XColor &visited = dialog->swatchColors[PREFS_COLOR_VISITED];
    EXPECT_EQ(visited.red, 0x1234);
    EXPECT_EQ(visited.green, 0x5678);
    EXPECT_EQ(visited.blue, 0x9abc);
    // Rows and `swatchColors` share one index. The row whose key holds "nonsense" is checked too:
    // whatever colour the dialog falls back on, the swatch has to show that same one.
    for (int i = 0; i < 4; ++i) {
        Pixel background = 0;
        XtVaGetValues(dialog->colors.rows[i].swatch, XmNbackground, &background, nullptr);
        EXPECT_EQ(background, dialog->swatchColors[i].pixel) << i;
        EXPECT_FALSE(XtIsSensitive(dialog->colors.rows[i].swatch)) << "a swatch can be pressed";
    }
    Shot("prefs-colors-loaded");
    Press(dialog->ok);
    // Written anew in four digits a channel, "#ff8000" would become "#ff0080000000", so comparing
    // the exact text shows whether the key was touched.
    EXPECT_EQ(Pref("Window_Color_Text"), "#ff8000") << "a colour nobody chose was written";
    EXPECT_EQ(Pref("Window_BgColor"), "#C0C0C0C0C0C0");
    EXPECT_EQ(Pref("Anchor_Color"), "nonsense");
    EXPECT_EQ(Pref("Anchor_Color_Been_There"), "#123456789abc");
    EXPECT_EQ(g_notified, 0);

    // A chosen colour is written in the four-digit form.
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 2);
    PickColour(dialog, PREFS_COLOR_TEXT, 0x10, 0x20, 0x30);
    Press(dialog->ok);
    EXPECT_EQ(Pref("Window_Color_Text"), "#100020003000");
    // The counter is not reset between the two dialogs. It was 0 after the first OK, so this 1
    // belongs to the second alone.
    EXPECT_EQ(g_notified, 1);
}

// The first half only loads: one stored address goes into all three keys and each row must split
// it alike. The second half types hosts and ports and reads the joined address back.
TEST_F(PrefsPageTest, ProxiesSplitIntoHostAndPortAndComeBackAsHttpProxies) {
    const struct {
        const char *stored;
        const char *host, *port;
    } loads[] = {
        {"http://proxy.example:8080/", "proxy.example", "8080"},
        {"http://proxy.example/", "proxy.example", "80"},
        {"http://proxy.example:0/", "proxy.example", "80"},
        {"http://h.example/a:1", "h.example", "80"},  // a colon in the path is no port
        {"no slash", "", ""},
    };
    // The order is that of the dialog's rows: row 0 is HTTP, row 1 is GOPHER and row 2 is FTP. The
    // loops below use one index for both.
    const char *keys[3] = {"Proxy_HTTP", "Proxy_GOPHER", "Proxy_FTP"};
    for (const auto &c : loads) {
        SCOPED_TRACE(c.stored);
        for (const char *key : keys) SetPref(key, c.stored);
        PrefsDialog *dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(FieldText(dialog->proxies.rows[i].host), c.host) << keys[i];
            EXPECT_EQ(FieldText(dialog->proxies.rows[i].port), c.port) << keys[i];
        }
        // Cancel ends the round without storing anything, so the next case starts only from what
        // it sets itself.
        Press(dialog->cancel);
    }

    // A port that is no number, zero or above 65535 must give 80, as must an empty field. The
    // first three cases share one dialog, one in each row; the last two each need a dialog of
    // their own.
    const struct {
        const char *port, *stored;
    } typed[] = {{"3128", "http://p.example:3128"},
                 {"abc", "http://p.example:80"},
                 {"0", "http://p.example:80"},
                 {"99999", "http://p.example:80"},
                 {"", "http://p.example:80"}};
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 5);
    for (int i = 0; i < 3; ++i) Type(dialog->proxies.rows[i].host, "p.example");
    Type(dialog->proxies.rows[0].port, typed[0].port);
    Type(dialog->proxies.rows[1].port, typed[1].port);
    Type(dialog->proxies.rows[2].port, typed[2].port);
    Press(dialog->ok);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Pref(keys[i]), typed[i].stored) << keys[i];
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "HTTP", "http_proxy_port")), "3128");
    for (int i = 3; i < 5; ++i) {
        dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        ShowPage(dialog, 5);
        Type(dialog->proxies.rows[0].port, typed[i].port);
        Press(dialog->ok);
        EXPECT_EQ(Pref("Proxy_HTTP"), typed[i].stored) << "port " << typed[i].port;
    }
}

TEST_F(PrefsPageTest, AHomePageNamedRelativeStaysAsStoredUnlessEdited) {
    SetPref("Home_URL", "index.html");
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string root = Pref("Root_Directory");
    // The field shows the full address made from the root directory, while the key keeps the short
    // name. OK must therefore not store the field's text unless it was edited.
    EXPECT_EQ(FieldText(dialog->misc.homeText), "file://" + root + "/index.html");
    Press(dialog->ok);
    EXPECT_EQ(Pref("Home_URL"), "index.html");

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 6);
    Type(dialog->misc.homeText, "http://home.example/");
    Press(dialog->ok);
    EXPECT_EQ(Pref("Home_URL"), "http://home.example/");

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 6);
    Type(dialog->misc.homeText, "");
    Press(dialog->ok);
    // An emptied field is an edit like any other: the key becomes empty and does not keep the
    // former address.
    EXPECT_EQ(Pref("Home_URL"), "");
}

// The flush acts when its button is pressed and is not undone by Cancel, while the preferences of
// the page are stored only by OK. The test therefore presses both and looks at the cache and the
// keys separately.
TEST_F(PrefsPageTest, FlushCacheEmptiesTheCacheAtOnceAndCancelKeepsItsPreferences) {
    SetPref("Enable_Disk_Cache", "TRUE");
    SetPref("Dcache_Verify_Policy", "1");
    SetPref("Clear_Main_Cache_On_Exit", "FALSE");
    DCACHE_Start();
    CacheEntry *entry =
        DCACHE_NewEntry("http://cached.example/", ATOM_FromString("text/html"), 2048);
    ASSERT_NE(entry, nullptr);
    // The path is copied now, so that the check after the flush does not have to read the entry.
    const std::string data = entry->path;
    testsupport::WriteFile(data, std::string(2048, 'x'));
    ASSERT_EQ(DCACHE_CommitEntry(entry, "http://cached.example/"), 1);
    // This entry is the only one counted, so the total must fall to exactly 0 after the flush, and
    // the page must first show 2048 / 1024, which is "   2.000".
    ASSERT_EQ(DCACHE_GetTotalBytes(), 2048);
    const char *keys[] = {"Main_Cache_Dir", "Dcache_Size_In_Kilo_Bytes", "Dcache_Verify_Policy",
                          "Clear_Main_Cache_On_Exit"};
    std::vector<std::string> before;
    for (const char *key : keys) before.push_back(Pref(key));

    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 4);
    EXPECT_EQ(FieldText(dialog->cache.sizeText), "    50");
    EXPECT_EQ(FieldText(dialog->cache.dirText), cache_);
    EXPECT_EQ(Text(dialog->cache.currentSize), "   2.000");
    EXPECT_EQ(Chosen(dialog->cache.verify), dialog->cache.verify.entries[1]);
    EXPECT_FALSE(IsSet(dialog->cache.flushOnExit));
    Click(dialog->cache.flush);
    ASSERT_TRUE(Pump([&] { return Text(dialog->cache.currentSize) == "   0.000"; }));
    EXPECT_EQ(DCACHE_GetTotalBytes(), 0);
    EXPECT_FALSE(std::filesystem::exists(data));
    Press(dialog->cancel);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Pref(keys[i]), before[i]) << keys[i];
    // Cancel must not even create the preferences file.
    EXPECT_FALSE(std::filesystem::exists(PrefsPath()));

    // The size field shows the size in six places; left as shown, the
    // stored size goes back as it was, and a typed one as typed.
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog->ok);
    EXPECT_EQ(Pref("Dcache_Size_In_Kilo_Bytes"), "50");
    EXPECT_EQ(OwnSection()["Dcache_Size_In_Kilo_Bytes"], "50");
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 4);
    Type(dialog->cache.sizeText, " 60");
    Press(dialog->ok);
    // The leading blank proves that the text is stored as typed: a size read as a number and
    // formatted again would come back as "60".
    EXPECT_EQ(Pref("Dcache_Size_In_Kilo_Bytes"), " 60");
}

// The directory choosers made under the dialog's shell and shown now.
std::vector<Widget> Choosers(PrefsDialog *dialog) {
    // Popup shells are kept in a list of their own and are not among the shell's ordinary
    // children, so the search goes through `popup_list` and looks one level below each popup.
    std::vector<Widget> shown;
    Widget shell = dialog->base.shell;
    for (Cardinal i = 0; i < shell->core.num_popups; ++i) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        // Xt hands out its own child array here, not a copy: it must not be freed, and it holds
        // only until the children change.
        XtVaGetValues(shell->core.popup_list[i], XmNchildren, &children, XmNnumChildren, &count,
                      nullptr);
        for (Cardinal j = 0; j < count; ++j)
            if (std::string(XtName(children[j])) == "Browse..." && Visible(children[j]))
                shown.push_back(children[j]);
    }
    // Choosers that were closed may still be in the popup list. The visibility test above leaves
    // them out, which is why callers can expect exactly one.
    return shown;
}

TEST_F(PrefsPageTest, TheDirectoryChooserFillsOnlyTheField) {
    const std::string chosen = Session::Get().dir + "/elsewhere";
    std::filesystem::create_directories(chosen);
    const std::string stored = Pref("Main_Cache_Dir");
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 4);
    Click(dialog->cache.browse);
    ASSERT_TRUE(Pump([&] { return Choosers(dialog).size() == 1; }, 5000));
    Widget chooser = Choosers(dialog)[0];
    unsigned char mask = 0;
    XtVaGetValues(chooser, XmNfileTypeMask, &mask, nullptr);
    EXPECT_EQ(mask, XmFILE_DIRECTORY);
    char *title = nullptr;
    // The title is a resource of the dialog shell around the selection box, so it is asked of the
    // parent.
    XtVaGetValues(XtParent(chooser), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Browse...");
    EXPECT_FALSE(XtIsManaged(XmFileSelectionBoxGetChild(chooser, XmDIALOG_HELP_BUTTON)));
    Shot("prefs-directory-chooser");
    Widget selection = XmFileSelectionBoxGetChild(chooser, XmDIALOG_TEXT);
    Type(selection, chosen);
    Click(XmFileSelectionBoxGetChild(chooser, XmDIALOG_OK_BUTTON));
    ASSERT_TRUE(Pump([&] { return !Visible(chooser); }));
    EXPECT_EQ(FieldText(dialog->cache.dirText), chosen);
    // The chooser's OK fills the field only. The key keeps its old value until the dialog's own
    // OK, checked at the end of the test.
    EXPECT_EQ(Pref("Main_Cache_Dir"), stored);

    // Its Cancel changes nothing.
    Click(dialog->cache.browse);
    // Every press makes a chooser of its own.
    ASSERT_TRUE(
        Pump([&] { return Choosers(dialog).size() == 1 && Choosers(dialog)[0] != chooser; }, 5000));
    Widget second = Choosers(dialog)[0];
    Type(XmFileSelectionBoxGetChild(second, XmDIALOG_TEXT), "/nowhere");
    Click(XmFileSelectionBoxGetChild(second, XmDIALOG_CANCEL_BUTTON));
    ASSERT_TRUE(Pump([&] { return !Visible(second); }));
    // The field still holds the directory from the first chooser, not "/nowhere", and this is what
    // the dialog's OK then stores.
    EXPECT_EQ(FieldText(dialog->cache.dirText), chosen);
    Press(dialog->ok);
    EXPECT_EQ(Pref("Main_Cache_Dir"), chosen);
}

// A shell with many font families, or none.
int g_families;
// The count is a global so that the test can go from sixty families to none without installing
// other services.
int CountFamilies() { return g_families; }
void FamilyName(int index, char *buffer) {
    snprintf(buffer, PREFDLG_FAMILY_NAME_SIZE, "family %d", index);
}
int FindFamily(const char *name) {
    // The index stays -1 when the name does not match the pattern, as with "Times". One that
    // matches but lies past the end is refused as well: "family 60" gives -1 when there are sixty,
    // since the last is 59.
    int index = -1;
    return sscanf(name, "family %d", &index) == 1 && index >= 0 && index < g_families ? index : -1;
}

TEST_F(PrefsPageTest, FontMenusHoldEveryFamilyWithCodesOfTheirOwn) {
    const PrefsDialogServices *shell = PREFW_Services();
    // The shell's table is copied and only the three font functions are replaced, so the dialog
    // gets everything else as usual. The original pointer is kept to be put back at the end.
    PrefsDialogServices many = *shell;
    many.CountFontFamilies = CountFamilies;
    many.GetFontFamilyName = FamilyName;
    many.FindFontFamily = FindFamily;
    PREFDLG_SetServices(&many);
    // The count and the stored names must be in place before the dialog opens, because its menus
    // are checked right after that.
    g_families = 60;
    SetPref("Main_Font_Name", "family 3");
    SetPref("Header_Font_Name", "family 59");
    SetPref("Monospace_Font_Name", "family 25");
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const PrefsMenu *menus[3] = {&dialog->fonts.normal, &dialog->fonts.header, &dialog->fonts.mono};
    const int shown[3] = {3, 59, 25};
    // Every code of the dialog's controls is different.
    std::set<int> codes;
    // The set drops duplicates while `controls` counts every insertion, so the two numbers are
    // equal only if no code occurs twice. The three font menus alone bring 180 codes.
    size_t controls = 0;
    for (const PrefsMenu *menu :
         {&dialog->fonts.size, &dialog->fonts.normal, &dialog->fonts.header, &dialog->fonts.mono,
          &dialog->print.font, &dialog->print.paper, &dialog->cache.verify, &dialog->misc.language})
        for (int i = 0; i < menu->count; ++i, ++controls) codes.insert(DLG_Code(menu->entries[i]));
    for (Widget w : dialog->pageToggles) codes.insert(DLG_Code(w)), ++controls;
    for (Widget w :
         {dialog->display.reformatOnce, dialog->display.reformatEach, dialog->cache.browse,
          dialog->cache.flush, dialog->ok, dialog->cancel, dialog->print.lpToggle,
          dialog->print.lprToggle, dialog->print.customToggle, dialog->print.command})
        codes.insert(DLG_Code(w)), ++controls;
    for (const PrefsColorRow &row : dialog->colors.rows)
        codes.insert(DLG_Code(row.set)), ++controls;
    EXPECT_EQ(codes.size(), controls);
    for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(menus[m]->count, 60);
        EXPECT_EQ(Text(menus[m]->entries[59]), "family 59");
        EXPECT_EQ(Chosen(*menus[m]), menus[m]->entries[shown[m]]);
    }
    ShowPage(dialog, 1);
    Click(dialog->fonts.header.menu);
    Pump([&] { return Visible(dialog->fonts.header.entries[0]); }, 3000);
    Shot("prefs-font-menu");
    // The pane fits on the screen.
    const Box last = BoxOf(dialog->fonts.header.entries[59]);
    // The last entry lies furthest down and, if the pane has several columns, furthest right, so
    // its far corner tells whether all sixty fit on a screen of 1280 by 1024.
    EXPECT_LE(last.y + last.height, 1024);
    EXPECT_LE(last.x + last.width, 1280);
    // The pane was opened by hand for the picture and has to be closed before `Choose` works on
    // the same menu.
    Xdo("key Escape");
    Settle(200);
    Choose(dialog->fonts.header, 40);
    Choose(dialog->fonts.mono, 25);  // the family it had
    Press(dialog->ok);
    EXPECT_EQ(Pref("Main_Font_Name"), "family 3");
    EXPECT_EQ(Pref("Header_Font_Name"), "family 40");
    EXPECT_EQ(Pref("Monospace_Font_Name"), "family 25");

    // No family at all: empty menus, and OK writes no family.
    g_families = 0;
    // "Times" is not found among zero families, so the dialog has no entry to take a name from. OK
    // must leave the key as it is instead of clearing it.
    SetPref("Main_Font_Name", "Times");
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    for (const PrefsMenu *menu :
         {&dialog->fonts.normal, &dialog->fonts.header, &dialog->fonts.mono})
        EXPECT_EQ(menu->count, 0);
    Press(dialog->ok);
    EXPECT_EQ(Pref("Main_Font_Name"), "Times");
    // The shell's own services go back in place, so that later dialogs list the real families
    // again.
    PREFDLG_SetServices(shell);
}

}  // namespace
}  // namespace prefstest
