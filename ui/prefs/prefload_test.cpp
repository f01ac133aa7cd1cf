// OK writes the preference keys: exactly those the user changed (and the
// ones it always writes) reach the preferences file, the handlers' options
// follow, and the open views, cached ones included, lay out again when a
// key they show changed, and only then.
#include "ui/prefs/prefs_test_support.h"

#include <functional>

#include "conductor/comptabl.h"
#include "conductor/custom.h"
#include "html/engine/document.h"
#include "html/view/view.h"
#include "include/api_ids.h"
#include "testing/program/program_start.h"
#include "ui/windows/planui.h"

namespace prefstest {
namespace {

bool HtmlIsShown() {
    const HandlerInfo *html = COMPTABL_FindHandlerByName("HTML");
    return html && API_FindInList(html->interfaces, html->interface_count, API_ID_VIEW);
}

int DocumentHeight(Plan *window) {
    HTMLView *view = HVIEW_FromHandle(window->view);
    HTMLDocument *document = view ? HVIEW_Document(view) : nullptr;
    return document ? document->height : -1;
}

using PrefsApplyTest = PrefsTest;

TEST_F(PrefsApplyTest, OkWritesExactlyTheKeysTheUserChanged) {
    SetPref("Reformat_Handling", "1");
    SetPref("User_Text_Size", "2");
    SetPref("Paper_Size", "0");
    SetPref("Dcache_Verify_Policy", "1");
    SetPref("Accept_Language_Header", "en");
    SetPref("Show_Tool_Bar", "TRUE");
    TBAR_UpdateBars();
    // A first OK writes the file.
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog->ok);
    ASSERT_TRUE(std::filesystem::exists(PrefsPath()));
    const auto before = OwnSection();
    g_notified = 0;

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 0);
    const bool dither = IsSet(dialog->display.ditherToggle);
    Click(dialog->display.reformatEach);
    Click(dialog->display.ditherToggle);
    ShowPage(dialog, 1);
    Choose(dialog->fonts.size, 4);
    ASSERT_GE(dialog->fonts.normal.count, 2) << "the server offers too few font families";
    const int family = (dialog->normalFamilyLoaded + 1) % dialog->fonts.normal.count;
    Choose(dialog->fonts.normal, family);
    char familyName[PREFDLG_FAMILY_NAME_SIZE];
    PREFW_Services()->GetFontFamilyName(family, familyName);
    ShowPage(dialog, 2);
    PickColour(dialog, PREFS_COLOR_LINK, 10, 20, 30);
    const bool ignore = IsSet(dialog->colors.ignoreToggle);
    Click(dialog->colors.ignoreToggle);
    ShowPage(dialog, 3);
    Choose(dialog->print.paper, 4);
    Type(dialog->print.marginTop, "1.5");
    Type(dialog->print.headerLeft, "Left head");
    ShowPage(dialog, 4);
    Type(dialog->cache.sizeText, "80");
    Choose(dialog->cache.verify, 2);
    ShowPage(dialog, 5);
    Type(dialog->proxies.rows[0].host, "proxy.example");
    Type(dialog->proxies.rows[0].port, "8080");
    ShowPage(dialog, 6);
    Type(dialog->misc.emailText, "me@example.org");
    ASSERT_EQ(dialog->misc.language.count, 10);
    EXPECT_EQ(Text(dialog->misc.language.entries[0]), "English (en)");
    Choose(dialog->misc.language, 8);
    Click(dialog->misc.toolbarToggle);
    Press(dialog->ok);

    const std::map<std::string, std::string> expected = {
        {"Reformat_Handling", "2"},
        {"Dither_Colors", dither ? "FALSE" : "TRUE"},
        {"Anchor_Color", "#0a0014001e00"},
        {"Ignore_Document_Attributes", ignore ? "FALSE" : "TRUE"},
        {"Paper_Size", "4"},
        {"Top_Margin", "1.5"},
        {"Left_Header", "Left head"},
        {"User_Text_Size", "4"},
        {"Main_Font_Name", familyName},
        {"Dcache_Size_In_Kilo_Bytes", "80"},
        {"Dcache_Verify_Policy", "2"},
        {"Proxy_HTTP", "http://proxy.example:8080"},
        {"Email_Address", "me@example.org"},
        {"Accept_Language_Header", "sv"},
        {"Show_Tool_Bar", "FALSE"},
    };
    EXPECT_EQ(Changed(before, OwnSection()), expected);
    // The handlers' options follow the keys (in the store: the file keeps
    // the keys, which pass them on again when it is read).
    const struct {
        const char *handler, *key, *value;
    } follow[] = {{"HTML", "iUserTextSize", "4"},
                  {"HTTP", "http_proxy_host", "proxy.example"},
                  {"HTTP", "http_proxy_port", "8080"},
                  {"Disk_Cache", "main_cache_kb_size", "80"}};
    for (const auto &f : follow)
        EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, f.handler, f.key)), f.value) << f.key;
    EXPECT_EQ(g_notified, 1);
    EXPECT_FALSE(XtIsManaged(WIN_Widgets(window_)->toolBar)) << "the tool bar stayed";
}

// Values that the dialog shows rounded or in a form of its own (margins
// with one decimal on A4, a cache size in six places, a proxy split into
// host and port, the first of several languages, a paper size or spooler
// it does not know) go back exactly as they were read: OK without a change
// leaves the preferences file as it was, and tells no view.
TEST_F(PrefsApplyTest, OkWithoutChangesWritesEveryValueBackAsItWasRead) {
    const std::pair<const char *, const char *> stored[] = {
        {"Top_Margin", "0.75"},
        {"Left_Margin", "0.75"},
        {"Right_Margin", "0.125"},
        {"Bottom_Margin", "1"},
        {"Left_Header", "&w"},
        {"Right_Header", "&u"},
        {"Proxy_HTTP", ""},
        {"Proxy_FTP", "http://ftp-proxy.example/"},
        {"Proxy_GOPHER", "gopher-proxy.example:70"},
        {"Proxy_Overrides", "localhost, .example.org"},
        {"Max_Connections", "8"},
        {"Accept_Language_Header", "de-DE, de;q=0.8, en;q=0.5"},
        {"Show_Server_Errors", "TRUE"},
        {"Clear_Main_Cache_On_Exit", "TRUE"},
        {"Dcache_Verify_Policy", "2"},
        {"Email_Address", "  me@example.org"},
    };
    const struct { const char *paper, *spooler; } cases[] = {{"4", "0"}, {"0", "2"}, {"7", "9"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("paper ") + c.paper + ", spooler " + c.spooler);
        SetPref("Paper_Size", c.paper);
        SetPref("Print_Spooler", c.spooler);
        for (const auto &[key, value] : stored) SetPref(key, value);
        SetRaw("Anchor_Color", "#FFFF00000000");  // equal to what the dialog formats
        SetRaw("Window_Color_Text", "#102030");   // two digits a channel
        ASSERT_EQ(PREFS_SaveFile(), 1);
        const auto before = OwnSection();
        g_notified = 0;
        PrefsDialog *dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        Press(dialog->ok);
        EXPECT_EQ(Changed(before, OwnSection()), (std::map<std::string, std::string>{}));
        EXPECT_EQ(g_notified, 0);
    }
    // An edited margin is written as typed; the others stay exact.
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 3);
    Type(dialog->print.marginTop, "0.5");
    Press(dialog->ok);
    EXPECT_EQ(Pref("Top_Margin"), "0.5");
    EXPECT_EQ(Pref("Left_Margin"), "0.75");
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "PrintCommand", "Print_Left_Margin")),
              "0.75");
}

// After a restart (the file read, nothing set since), OK without a change
// leaves the user's file byte for byte as it was: a stale lower-case key,
// an old-form line, comments and other sections included. A change writes
// its own line in place and nothing else.
TEST_F(PrefsApplyTest, OkAfterARestartRewritesOnlyWhatTheUserChanged) {
    const std::string file =
        "# written by hand\n"
        "[Velmarch;Ostrel] max_connections=1 \n"
        "Ostrel email_address me@example.org\n"
        "[Velmarch;Ostrel] Home_URL=http://home.example/ \n"
        "[Velmarch;Somebody] Their_Key=x \n";
    testsupport::WriteFile(PrefsPath(), file);
    ASSERT_EQ(testsupport::ReadPreferencesFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions,
                                               PrefsPath().c_str()),
              1);
    PREFS_MarkSaved();
    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog->ok);
    EXPECT_EQ(testsupport::ReadFile(PrefsPath()), file);

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 6);
    Type(dialog->misc.emailText, "you@example.org");
    Press(dialog->ok);
    // The handlers' own options that follow the key may come after.
    const std::string changed =
        "# written by hand\n"
        "[Velmarch;Ostrel] max_connections=1 \n"
        "Ostrel email_address you@example.org\n"
        "[Velmarch;Ostrel] Home_URL=http://home.example/ \n"
        "[Velmarch;Somebody] Their_Key=x \n";
    const std::string saved = testsupport::ReadFile(PrefsPath());
    EXPECT_EQ(saved.substr(0, changed.size()), changed);
    std::istringstream after(saved.substr(std::min(changed.size(), saved.size())));
    for (std::string line; std::getline(after, line);)
        EXPECT_EQ(line.find("[Velmarch;Ostrel]"), std::string::npos) << line;
}

// The handlers' own lines that the user wrote by hand (proxy exceptions of
// HTTP and FTP) stay as written when OK stores the browser's keys, which
// pass their values on to those options; and a changed text size writes
// its own line, not lines of the sections it passes the size on to.
TEST_F(PrefsApplyTest, OkLeavesTheHandlersLinesAndAddsNoLinesOfThemAfterAFontChange) {
    for (const char *handler : {"HTTP", "FTP"})
        ASSERT_EQ(PREFS_RegisterHandler(PREFS_VENDOR, handler, &CD_ConductorOptions), 1);
    const std::string file =
        "[Velmarch;Ostrel] User_Text_Size=2 \n"
        "[Velmarch;HTTP] http_proxy_overrides=x \n"
        "[Velmarch;FTP] ftp_proxy_overrides=example.org \n";
    testsupport::WriteFile(PrefsPath(), file);
    for (const char *handler : {PREFS_BROWSER, "HTTP", "FTP"})
        ASSERT_EQ(testsupport::ReadPreferencesFile(PREFS_VENDOR, handler, &CD_ConductorOptions,
                                                   PrefsPath().c_str()),
                  1);
    PREFS_MarkSaved();
    ASSERT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "HTTP", "http_proxy_overrides")), "x");

    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 1);
    Choose(dialog->fonts.size, 4);
    Press(dialog->ok);
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "HTTP", "http_proxy_overrides")), "x");
    EXPECT_EQ(std::string(PREFS_GetString(PREFS_VENDOR, "FTP", "ftp_proxy_overrides")),
              "example.org");
    EXPECT_EQ(testsupport::ReadFile(PrefsPath()),
              "[Velmarch;Ostrel] User_Text_Size=4 \n"
              "[Velmarch;HTTP] http_proxy_overrides=x \n"
              "[Velmarch;FTP] ftp_proxy_overrides=example.org \n");
}

TEST_F(PrefsApplyTest, TheViewsAreToldOnlyWhenAKeyTheyShowChanged) {
    const struct {
        const char *name;
        int page;
        std::function<void(PrefsDialog *)> change;
        const char *key;
        const char *stored;  // after OK
        bool notify;
    } cases[] = {
        // The private colormap is asked for by storing its opposite.
        {"private colormap", 0, [](PrefsDialog *d) { Click(d->display.colormapToggle); },
         "Use_Default_Color_Map", "FALSE", true},
        {"underline", 6, [](PrefsDialog *d) { Click(d->misc.underlineToggle); }, "Underline_Links",
         "FALSE", true},
        {"header font size", 3, [](PrefsDialog *d) { Choose(d->print.font, 3); }, "Print_Text_Size",
         "3", false},
        {"the same colour back", 2,
         [](PrefsDialog *d) {
             PickColour(d, PREFS_COLOR_VISITED, 1, 2, 3);
             PickColour(d, PREFS_COLOR_VISITED, 0x55, 0, 0xaa);
         },
         "Anchor_Color_Been_There", "#55000000aa00", false},
    };
    SetPref("Use_Default_Color_Map", "TRUE");
    SetPref("Underline_Links", "TRUE");
    SetPref("Print_Text_Size", "0");
    SetRaw("Anchor_Color_Been_There", "#55000000aa00");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_notified = 0;
        PrefsDialog *dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        ShowPage(dialog, c.page);
        c.change(dialog);
        Press(dialog->ok);
        EXPECT_EQ(g_notified, c.notify ? 1 : 0);
        EXPECT_EQ(Pref(c.key), c.stored);
    }
}

TEST_F(PrefsApplyTest, OpenViewsCachedOrShownLayOutWithTheNewTextSize) {
    if (!HtmlIsShown()) GTEST_SKIP() << "the HTML handler offers no view yet";
    std::string words;
    for (int i = 0; i < 400; ++i) words += "word" + std::to_string(i) + " ";
    const std::string dir = Session::Get().dir;
    testsupport::WriteFile(dir + "/a.html", "<html><head><title>A</title></head><body><p>" + words +
                                                "</p></body></html>");
    testsupport::WriteFile(dir + "/b.html", "<html><head><title>B</title></head><body><p>" + words +
                                                words + "</p></body></html>");
    SetPref("User_Text_Size", "0");
    Load(window_, "file://" + dir + "/a.html");
    void *viewA = window_->view;
    const int heightA = DocumentHeight(window_);
    Load(window_, "file://" + dir + "/b.html");
    const int heightB = DocumentHeight(window_);
    ASSERT_GT(heightA, 0);
    ASSERT_GT(heightB, 0);

    PrefsDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ShowPage(dialog, 1);
    Choose(dialog->fonts.size, 4);
    Press(dialog->ok);
    EXPECT_EQ(g_notified, 1);
    EXPECT_TRUE(Pump([&] { return DocumentHeight(window_) > heightB; }, 5000))
        << "the shown view kept its layout: " << DocumentHeight(window_) << " <= " << heightB;

    // The page before comes back from the window's cache, laid out anew.
    PLAN_GoBack(window_);
    ASSERT_TRUE(Pump([&] { return window_->view == viewA; }, 5000))
        << "the page was not taken from the cache";
    EXPECT_GT(DocumentHeight(window_), heightA);
}

TEST_F(PrefsApplyTest, TheConnectionsToggleKeepsOrSetsTheCount) {
    const struct {
        const char *stored;
        bool shown, click;
        const char *written;
    } cases[] = {
        {"1", false, true, "5"},  {"8", true, false, "8"}, {"8", true, true, "1"},
        {"1", false, false, "1"}, {"0", true, false, "5"},  // no count to keep: the usual five
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.click ? " clicked" : ""));
        SetPref("Max_Connections", c.stored);
        SetRaw("Max_Connections", c.stored);
        PrefsDialog *dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        ShowPage(dialog, 6);
        EXPECT_EQ(IsSet(dialog->misc.connectionsToggle), c.shown);
        if (c.click) Click(dialog->misc.connectionsToggle);
        Press(dialog->ok);
        EXPECT_EQ(Pref("Max_Connections"), c.written);
    }
}

}  // namespace
}  // namespace prefstest
