/*
 * Brings up X servers with chosen screens, opens the shell's display on them through ShellApp, and
 * compares what startup left in MAIN_Display and the startup log with what xdpyinfo reports for
 * the same server. Startups that end the process, or whose printed output matters, run in
 * RunChild, and the tests judge them by exit status and captured text. MAIN_Display,
 * MAIN_AppResources, MAIN_CmdLine and the log are shared by the whole process, so a test that
 * calls an initialiser again sets its inputs first and, where it looks for a log line, cuts the
 * log. The last two tests cover the built-in resource lines, first as plain tables and then as the
 * toolkit reads them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "shell/cmdline.h"
#include "shell/display.h"
#include "testing/process.h"
#include "testing/program/shell_app.h"
#include "testing/xserver.h"
#include "testing/xt_app.h"

namespace {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::ShellApp;
using testsupport::XServer;

// Builds the server arguments for screen 0 with a geometry of width x height x depth, and puts the
// extra ones last: "800x600x8" with {"-cc", "0"} gives -screen 0 800x600x8 -cc 0.
std::vector<std::string> Screen(const char *geometry, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-screen", "0", geometry};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// One field of xdpyinfo's report for the server, e.g. "default visual id".
std::string Dpyinfo(const XServer &server, const std::string &field) {
    std::string report = testsupport::RunCommand("xdpyinfo -display " + server.name(), 20);
    std::smatch m;
    // The field name goes into the pattern unescaped, so it must hold no regex metacharacters. The
    // capture starts after the blanks behind the colon and runs to the end of that line; a field
    // that is not found yields an empty string.
    std::regex re("  " + field + ":\\s+([^\\n]*)");
    if (std::regex_search(report, m, re)) return m[1];
    return "";
}

// Copies the text, so each call shows the log as it stands then, and a later cut does not alter a
// result already in hand.
std::string Log() { return MAIN_LogText(); }

TEST(DisplayStartup, Depth24ServerGetsTrueColorAndACopiedColormap) {
    XServer server(Screen("800x600x24"));
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    const MainDisplay &d = MAIN_Display;

    // The server's identity in the log agrees with xdpyinfo.
    std::string vendor = testsupport::RunCommand(
        "xdpyinfo -display " + server.name() + " | sed -n 's/^vendor string:\\s*//p'", 20);
    // Drops the trailing newline of the command's output. If there is nothing but newlines,
    // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is erased.
    vendor.erase(vendor.find_last_not_of('\n') + 1);
    std::string release = testsupport::RunCommand(
        "xdpyinfo -display " + server.name() + " | sed -n 's/^vendor release number:\\s*//p'", 20);
    release.erase(release.find_last_not_of('\n') + 1);
    std::string expected =
        "Welcome to Velmarch ostrel for UNIX\nX Protocol Version 11 rev 0.\nX Server Vendor " +
        vendor + " release " + release + ".\nX Display is 800 x 600 pixels, 24 bits deep, with " +
        std::to_string(d.cells) + " color cells.\n";
    // Comparing only the first expected.size() characters demands that the greeting opens the log,
    // while leaving free what follows it.
    EXPECT_EQ(Log().substr(0, expected.size()), expected);
    EXPECT_NE(Log().find("ostrel: using a 24 bit TrueColor visual.\n"), std::string::npos);
    EXPECT_NE(Log().find("Creating private colormap using XCopyColormapAndFree.\n"),
              std::string::npos);
    EXPECT_EQ(Log().find("Display does not support"), std::string::npos);

    char id[32];
    // xdpyinfo prints visual ids in hexadecimal with a 0x prefix, so the id is formatted the same
    // way to be compared as text.
    snprintf(id, sizeof id, "0x%lx", d.visualInfo.visualid);
    EXPECT_EQ(Dpyinfo(server, "default visual id"), id);
    EXPECT_EQ(d.depth, 24);
    // The visual is the server's default one, yet the colormap must differ from the default: it is
    // the private copy that the log line above speaks of.
    EXPECT_NE(d.colormap, DefaultColormap(d.display, d.screenNumber));
    EXPECT_STREQ(getenv("DISPLAY"), DisplayString(app.display));

    // The atoms the toolkit asks for one at a time were asked for together.
    char *name = XGetAtomName(d.display, d.wmDeleteWindow);
    EXPECT_STREQ(name, "WM_DELETE_WINDOW");
    XFree(name);
    // NextRequest gives the serial number the next request will carry. Xlib answers an atom it has
    // cached without asking the server, so the number stands still; a single uncached name would
    // move it on by one.
    const unsigned long before = NextRequest(d.display);
    // With False for only_if_exists the server would create a missing atom, so a result other than
    // None does not show that the atom was cached. The unchanged serial number below does.
    for (const char *atom : {"WM_PROTOCOLS", "_MOTIF_WM_INFO", "WM_CLIENT_LEADER", "UTF8_STRING"})
        EXPECT_NE(XInternAtom(d.display, atom, False), None) << atom;
    EXPECT_EQ(NextRequest(d.display), before);
}

TEST(DisplayStartup, Depth16ServerWithoutForcedDepthExits) {
    XServer server(Screen("800x600x16"));
    ASSERT_TRUE(server.ok());
    // Startup exits the process here, which would end the whole test run if it were not done in a
    // child. A child whose body simply returns ends with status 0, so status 1 tells the two
    // apart.
    ChildResult r = RunChild([&] {
        ShellApp app;
        app.Open(server.name(), {});
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, MSG_GetString(MSG_NO_VISUAL));
}

TEST(DisplayStartup, ForcedDepth8OnATrueColorServerFallsToDepth1AndExits) {
    XServer server(Screen("800x600x24"));
    ASSERT_TRUE(server.ok());
    ChildResult r = RunChild([&] {
        ShellApp app;
        app.Open(server.name(), {"-8"});
    });
    EXPECT_EQ(r.status, 1);
    // The comparison is exact, so both messages must be printed in this order with nothing else on
    // standard output: first that 8 bits failed, then that 1 bit did too.
    EXPECT_EQ(r.out, std::string(MSG_GetString(MSG_NO_8_BIT_TRYING_1)) +
                         MSG_GetString(MSG_NO_1_BIT_VISUAL));
}

TEST(DisplayStartup, PseudoColorServerUsesTheDefaultColormap) {
    XServer server(Screen("800x600x8"));
    ASSERT_TRUE(server.ok());
    ChildResult r = RunChild([&] {
        ShellApp app;
        if (!app.Open(server.name(), {})) return;
        const MainDisplay &d = MAIN_Display;
        // The child hands its findings back as text: the log, 1 or 0 for whether the colormap is
        // the default one, the visual class and the visual id, parted by bars.
        printf("%s|%d|%d|0x%lx", MAIN_LogText(), d.colormap == DefaultColormap(d.display, 0),
               d.visualInfo.c_class, d.visualInfo.visualid);
    });
    ASSERT_EQ(r.status, 0);
    // Trying 24 bits in automatic mode is logged but not printed.
    EXPECT_NE(r.out.find(std::string(MSG_GetString(MSG_NO_24_BIT_TRYING_8)) +
                         "ostrel: using a 8 bit PseudoColor visual.\n" +
                         "ostrel: using default visual and colormap.\n"),
              std::string::npos);
    // The 1 says that the default colormap is in use, and 3 is the value of PseudoColor in the X
    // headers.
    EXPECT_NE(r.out.find("|1|3|" + Dpyinfo(server, "default visual id")), std::string::npos)
        << r.out;
}

TEST(DisplayStartup, PseudoColorServerWithPrivateGetsACopy) {
    XServer server(Screen("800x600x8"));
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {"-private"}));
    // Both lines are sought as one string, so the colormap line must follow the visual line
    // directly.
    EXPECT_NE(
        Log().find("ostrel: using a 8 bit PseudoColor visual.\nCreating private colormap using "
                   "XCopyColormapAndFree.\n"),
        std::string::npos);
    EXPECT_NE(MAIN_Display.colormap, DefaultColormap(app.display, 0));
}

// A grey default visual: colour picks PseudoColor but keeps the default
// visual with the default colormap; "-private" then needs a new colormap for
// the PseudoColor visual; "-gray" takes the GrayScale visual.
TEST(DisplayStartup, GreyServerVisualChoices) {
    // The -cc option sets the class of the server's default visual, and 0 is StaticGray.
    XServer server(Screen("800x600x8", {"-cc", "0"}));
    ASSERT_TRUE(server.ok());
    std::string defaultId = Dpyinfo(server, "default visual id");
    // The id is converted to a number further down, where an empty string would quietly become 0.
    ASSERT_FALSE(defaultId.empty());
    {
        // The braces end this ShellApp before the next one is opened, since each fills the same
        // MAIN_Display.
        ShellApp app;
        ASSERT_TRUE(app.Open(server.name(), {}));
        EXPECT_NE(Log().find("using default visual and colormap."), std::string::npos);
        EXPECT_EQ(MAIN_Display.visualInfo.c_class, StaticGray);
        EXPECT_EQ(MAIN_Display.colormap, DefaultColormap(app.display, 0));
    }
    // A child is used here because its standard error is captured apart from its standard output,
    // and both are checked.
    ChildResult r = RunChild([&] {
        ShellApp app;
        if (!app.Open(server.name(), {"-private"})) return;
        printf("%s", MAIN_LogText());
        printf("class %d\n", MAIN_Display.visualInfo.c_class);
    });
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ostrel: using a 8 bit PseudoColor visual.\nostrel: Warning - Visuals do "
                         "not match.\nNew "
                         "Visual -> "),
              std::string::npos)
        << r.out;
    // The log gives the id in decimal and xdpyinfo in hexadecimal; strtol with base 16 accepts the
    // 0x prefix, so "0x21" would be looked for as 33.
    EXPECT_NE(r.out.find(", Default Visual -> " +
                         std::to_string(strtol(defaultId.c_str(), nullptr, 16)) + ".\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("class 3\n"), std::string::npos);
    EXPECT_EQ(r.err, "");  // without the default-colormap flag nothing goes to standard error
    {
        ShellApp app;
        ASSERT_TRUE(app.Open(server.name(), {"-gray", "-private"}));
        EXPECT_NE(Log().find("ostrel: using a 8 bit GrayScale visual.\n"), std::string::npos);
        EXPECT_EQ(MAIN_Display.visualInfo.c_class, GrayScale);
    }
}

TEST(DisplayStartup, CursorsAreMadeOnce) {
    XServer server(Screen("640x480x24"));
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    EXPECT_NE(Log().find("< Initialize Cursors >\n"), std::string::npos);
    // None is made before it is first asked for, then each set at once.
    for (Cursor c : MAIN_Display.fontCursors) EXPECT_EQ(c, (Cursor)None);
    for (Cursor c : MAIN_Display.pixmapCursors) EXPECT_EQ(c, (Cursor)None);
    // Asking for one font cursor must fill the whole font set and leave the pixmap set untouched.
    EXPECT_NE(MAIN_FontCursor(0), (Cursor)None);
    for (Cursor c : MAIN_Display.fontCursors) EXPECT_NE(c, (Cursor)None);
    for (Cursor c : MAIN_Display.pixmapCursors) EXPECT_EQ(c, (Cursor)None);
    Cursor first = MAIN_PixmapCursor(CURSOR_ARROW);
    EXPECT_NE(first, (Cursor)None);
    for (Cursor c : MAIN_Display.pixmapCursors) EXPECT_NE(c, (Cursor)None);
    // A repeated call must keep the cursors already made, which the unchanged handle below shows.
    MAIN_InitCursors();
    EXPECT_EQ(MAIN_PixmapCursor(CURSOR_ARROW), first);
    // The count is one past the last valid index, and such an index must yield None.
    EXPECT_EQ(MAIN_FontCursor(CURSOR_FONT_COUNT), (Cursor)None);
    // A display started again (a new one may sit where a closed one was)
    // makes its own, none taken over.
    MAIN_LogCut(0);
    // The log was cut just before, so the cursor line found next can only come from this second
    // start.
    MAIN_InitDisplay(app.display);
    EXPECT_NE(Log().find("< Initialize Cursors >\n"), std::string::npos);
    for (Cursor c : MAIN_Display.fontCursors) EXPECT_EQ(c, (Cursor)None);
    for (Cursor c : MAIN_Display.pixmapCursors) EXPECT_EQ(c, (Cursor)None);
}

// One row of the gravity table: mode becomes the resource, before is put into windowFlags ahead of
// the call, and on tells whether WINFLAG_GRAVITY must be set afterwards.
struct GravityCase {
    const char *mode;
    const char *env;  // OSTREL_WINDOW_GRAVITY, or NULL for unset
    unsigned char before;
    bool on;
};

TEST(DisplayStartup, WindowGravityByResource) {
    XServer server(Screen("640x480x24"));
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    // A row that starts at 0 and expects true passes only if the call sets the flag. "Yes" and
    // "yes" give opposite results, so the match is case-sensitive. The environment variable is
    // given a value only in "Env" rows.
    const GravityCase cases[] = {
        {"Guess", nullptr, 0, true},  // not a Sun server
        {"Yes", nullptr, 0, true},   {"No", nullptr, 1, false}, {"yes", nullptr, 1, false},
        {"Env", "1", 0, true},       {"Env", "2", 1, false},    {"Env", "", 1, true},
        {"Env", nullptr, 0, false},
    };
    for (const GravityCase &c : cases) {
        if (c.env != nullptr) setenv("OSTREL_WINDOW_GRAVITY", c.env, 1);
        else unsetenv("OSTREL_WINDOW_GRAVITY");
        // The cast only drops const: the field points at a string literal, which must be neither
        // written to nor freed.
        MAIN_AppResources.useWindowGravity = (char *)c.mode;
        MAIN_Display.windowFlags = c.before;
        MAIN_LogCut(0);
        MAIN_InitWindowGravity();
        EXPECT_EQ((MAIN_Display.windowFlags & WINFLAG_GRAVITY) != 0, c.on)
            << c.mode << " " << (c.env ? c.env : "-");
        // The log line must appear exactly when the flag ends up on. Without the cut above, a line
        // from an earlier row would be found in a row that expects none.
        EXPECT_EQ(Log().find("Initialize Window Gravity Support") != std::string::npos, c.on)
            << c.mode;
    }
    unsetenv("OSTREL_WINDOW_GRAVITY");
}

TEST(DisplayStartup, ServerQuirksAndScreenAbilities) {
    XServer server(Screen("640x480x24"));
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {}));
    MAIN_InitServerQuirks();
    EXPECT_EQ(MAIN_Display.quirks, 0);  // neither a DEC nor a Sun server
    std::string options =
        testsupport::RunCommand("xdpyinfo -display " + server.name() + " | grep 'options:'", 20);
    bool saveUnders = options.find("save-unders YES") != std::string::npos;
    // xdpyinfo has three answers for backing store, NO, WHEN MAPPED and YES, so anything but NO
    // counts as support.
    bool backingStore = options.find("backing-store NO") == std::string::npos;
    EXPECT_EQ((MAIN_Display.windowFlags & WINFLAG_SAVE_UNDERS) != 0, saveUnders) << options;
    EXPECT_EQ((MAIN_Display.windowFlags & WINFLAG_BACKING_STORE) != 0, backingStore) << options;
    EXPECT_NE(MAIN_Display.labelFontList, nullptr);
    EXPECT_NE(MAIN_Display.boldFontList, nullptr);
    EXPECT_NE(MAIN_Display.mediumFontList, nullptr);
    // The lists are freed only after the last check, because the pointers left in MAIN_Display
    // cannot be used from here on.
    XmFontListFree(MAIN_Display.labelFontList);
    XmFontListFree(MAIN_Display.boldFontList);
    XmFontListFree(MAIN_Display.mediumFontList);
}

// The label font: "-font" when it loads, else the resource, else the
// default bold oblique helvetica.
TEST(DisplayStartup, LabelFontChoice) {
    XServer server(Screen("640x480x24"));
    ASSERT_TRUE(server.ok());
    ShellApp app;
    ASSERT_TRUE(app.Open(server.name(), {"-font", "no-such-font"}));
    // Gives the full name of the label list's first font. A short alias such as "6x13" says little
    // about the font loaded, so the name is read from its FONT property, whose value is an atom.
    // The font belongs to the list and is not freed here; a missing list, font or property gives
    // an empty string.
    auto labelFont = [&]() -> std::string {
        XmFontContext context;
        XmFontList list = MAIN_Display.labelFontList;
        if (list == nullptr || !XmFontListInitFontContext(&context, list)) return "";
        XmStringCharSet charset = nullptr;
        XFontStruct *font = nullptr;
        XmFontListGetNextFont(context, &charset, &font);
        XtFree(charset);
        XmFontListFreeFontContext(context);
        unsigned long atom = 0;
        if (font == nullptr || !XGetFontProperty(font, XA_FONT, &atom)) return "";
        char *name = XGetAtomName(app.display, atom);
        std::string text = name;
        XFree(name);
        return text;
    };
    MAIN_AppResources.font = (char *)"6x13";
    MAIN_LoadDefaultFonts();
    // The pixel size stands between dashes in a full font name, so 6x13 shows up as "-13-".
    EXPECT_NE(labelFont().find("-13-"), std::string::npos) << labelFont();
    MAIN_AppResources.font = (char *)"";
    MAIN_LoadDefaultFonts();
    EXPECT_NE(labelFont().find("-Helvetica-Bold-O-Normal--14-"), std::string::npos) << labelFont();
    strcpy(MAIN_CmdLine.fontName, "7x14");
    MAIN_LoadDefaultFonts();
    EXPECT_NE(labelFont().find("-14-"), std::string::npos);
    // The default helvetica is also 14 pixels high, so "-14-" alone could not tell it from 7x14;
    // the missing family name does.
    EXPECT_EQ(labelFont().find("Helvetica"), std::string::npos) << labelFont();
}

TEST(FallbackResources, ThreeSetsOfExactLines) {
    // Each set ends with a null pointer, which is not counted. The totals below must be changed
    // along with the sets.
    auto count = [](String *set) {
        int n = 0;
        while (set[n] != nullptr) n++;
        return n;
    };
    EXPECT_EQ(count(MAIN_MinimalFallbacks), 3);
    EXPECT_EQ(count(MAIN_ColorFallbacks), 79);
    EXPECT_EQ(count(MAIN_MonoFallbacks), 72);
    // A line is a star, a name of letters, dots and stars, a colon, blanks, and a value without
    // blanks, as in "*activeAnchorBG: white". A trailing blank fails the match; in a resource line
    // it would become part of the value.
    std::regex line("^\\*[A-Za-z.*]+:\\s+\\S+$");
    for (String *set : {MAIN_MinimalFallbacks, MAIN_ColorFallbacks, MAIN_MonoFallbacks})
        for (int i = 0; set[i] != nullptr; i++)
            EXPECT_TRUE(std::regex_match(set[i], line)) << set[i];
    auto has = [](String *set, const char *text) {
        for (int i = 0; set[i] != nullptr; i++)
            if (strcmp(set[i], text) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(MAIN_ColorFallbacks,
                    "*XmText.fontList: -*-lucidatypewriter-medium-r-normal-*-14-*-iso8859-1"));
    EXPECT_TRUE(has(MAIN_ColorFallbacks, "*XmSelectionBox*Background: #9c9c9c9c9c9c"));
    EXPECT_TRUE(has(MAIN_MonoFallbacks, "*activeAnchorBG: white"));
    EXPECT_FALSE(has(MAIN_MonoFallbacks, "*XmSelectionBox*Background: #9c9c9c9c9c9c"));

    MAIN_ResetCommandLineDefaults();
    EXPECT_EQ(MAIN_FallbackResources(), MAIN_ColorFallbacks);
    MAIN_CmdLine.color = 0;
    EXPECT_EQ(MAIN_FallbackResources(), MAIN_MonoFallbacks);
    // The colour setting is still 0 here, so this also shows that the minimal set wins over the
    // monochrome one.
    MAIN_CmdLine.minimalResources = 1;
    EXPECT_EQ(MAIN_FallbackResources(), MAIN_MinimalFallbacks);
}

// The fallback lines are taken by the toolkit as they stand.
TEST(FallbackResources, ToolkitReadsTheColourSet) {
    XServer server(Screen("640x480x24"));
    ASSERT_TRUE(server.ok());
    testsupport::ResetShellState();
    testsupport::XtApp xt;
    // This has to come before the display is opened, as the toolkit builds its resource database
    // then. It takes fallbacks only when it finds no application defaults file for the class, and
    // the class name used below belongs to this test alone.
    XtAppSetFallbackResources(xt.app, MAIN_ColorFallbacks);
    Display *display = xt.Open(server.name(), "ostrel", "OstrelFallbackCheck");
    ASSERT_NE(display, nullptr);
    Widget shell = XtVaAppCreateShell("ostrel", "OstrelFallbackCheck", applicationShellWidgetClass,
                                      display, nullptr);
    MAIN_ReadAppResources(shell);
    // "*anchorColor: #00000000b0b0" and "*windowBackgroundColor: #bfbfbfbfbfbf".
    EXPECT_EQ(MAIN_AppResources.anchorColor, 0x0000b0u);
    EXPECT_EQ(MAIN_AppResources.windowBackgroundColor, 0xbfbfbfu);
    EXPECT_STREQ(MAIN_AppResources.font, "-*-helvetica-bold-o-normal-*-14-*-*-*-*-*-iso8859-1");
}

}  // namespace
