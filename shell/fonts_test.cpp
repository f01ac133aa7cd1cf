/*
 * Runs the font services against an X server started for the suite at 75 dpi and checks them
 * against what xlsfonts and Xlib report. Fonts are made through the program's service table, and
 * the cache, the name list and the start-up log then show which path was taken. The environment
 * switches are read only when the fonts are first listed, so a test that sets one calls
 * VO_SYS_FreeFonts before making its font.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "include/api_ids.h"
#include "runtime/startlog.h"
#include "runtime/textbuf.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/fonts.h"
#include "testing/process.h"
#include "testing/program/shell_app.h"
#include "testing/xserver.h"

namespace {

using testsupport::ShellApp;
using testsupport::XServer;

// The same list as in fonts.cpp, where it is local to the file. A pattern changed there must be
// changed here too, or the expected counts no longer agree.
const char *const kPatterns[] = {
    "-adobe-itc*",        "-adobe-palatino-*", "-adobe-utopia-*",
    "-adobe-times-*",     "-adobe-courier-*",  "-adobe-new century schoolbook-*",
    "-adobe-helvetica-*", "-b&h-lucida*",
};

// Run before and after each test, so that neither the caller's environment nor an earlier test
// decides the settings.
void ClearFontEnv() {
    for (const char *name : {"OSTREL_LOCAL_TEXT", "OSTREL_SCALE_FONTS", "OSTREL_FONT_DPI",
                             "OSTREL_FONT_FORCE_DPI", "OSTREL_FONT_USE_DISPLAY_DPI"})
        unsetenv(name);
}

// One server at 75 dpi for the whole suite; each test starts the fonts anew.
class Fonts : public ::testing::Test {
  protected:
    // 768 pixels at 75 dpi make about 260 mm, from which the font code computes 75 again. That is
    // under its limit of 88, so the 75 dpi fonts are preferred throughout.
    static void SetUpTestSuite() {
        server_ = new XServer({"-screen", "0", "1024x768x24", "-dpi", "75"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ClearFontEnv();
        ASSERT_TRUE(server_->ok());
        ASSERT_TRUE(app_.Open(server_->name(), {}));
        MAIN_InitSystemComponent();
    }
    void TearDown() override { ClearFontEnv(); }

    // The caller releases the record. A failure is recorded without ending the test, and null
    // comes back, so tests that go on to read the font check it first.
    SystemFont *Create(const char *family, uint32_t flags, int size) {
        SystemFontRequest request = {family, flags, size};
        SystemFont *font = nullptr;
        EXPECT_EQ(VO_SYS_Api.CreateFont(&request, &font), 1) << family << " " << size;
        return font;
    }
    // Names the newest cache entry, which after a cache hit is not necessarily the font just
    // returned. An empty cache gives index -1, hence a null entry and an empty string.
    std::string LastLoaded() {
        const FontCacheEntry *e = VO_SYS_FontCacheEntry(VO_SYS_FontCacheCount() - 1);
        return e != nullptr && e->name != nullptr ? e->name : "";
    }
    // The single quotes keep the shell from expanding the asterisk and from splitting names with
    // spaces.
    std::string Xlsfonts(const char *pattern) {
        return testsupport::RunCommand(
            "xlsfonts -display " + server_->name() + " -fn '" + pattern + "'", 20);
    }

    static XServer *server_;
    ShellApp app_;
};
XServer *Fonts::server_ = nullptr;

TEST_F(Fonts, ListingAgreesWithXlsfonts) {
    // Making any font triggers the listing, so the log and the counts can be read afterwards.
    SystemFont *font = Create("times", 0, 120);
    VO_SYS_ReleaseFont(font);
    std::string log = MAIN_LogText();
    int expected = 0;
    std::set<std::string> families;
    for (const char *pattern : kPatterns) {
        std::istringstream lines(Xlsfonts(pattern));
        std::string line;
        int n = 0;
        while (std::getline(lines, line))
            if (!line.empty()) {
                n++;
                // The search from position 1 skips the leading hyphen and finds the end of the
                // foundry: in "-adobe-times-medium" that is 6, so the family starts at 7.
                std::string family = line.substr(line.find('-', 1) + 1);
                family = family.substr(0, family.find('-'));
                for (char &ch : family) ch = (char)tolower((unsigned char)ch);
                families.insert(family);
            }
        // Each pattern contributes at most 200 names, the limit passed to XListFonts. The total is
        // then capped at the 1500 the table holds.
        expected += std::min(n, 200);
        EXPECT_NE(log.find(pattern), std::string::npos) << pattern;
        // Compares two truth values: the error must be logged exactly when xlsfonts finds nothing
        // for the pattern.
        EXPECT_EQ(log.find(std::string("Error unable to load font family ") + pattern) !=
                      std::string::npos,
                  n == 0)
            << pattern;
    }
    ASSERT_GT(expected, 0);
    EXPECT_EQ(VO_SYS_FontNameCount(), std::min(expected, 1500));
    // Only an upper bound, because names beyond the limits may take whole families with them.
    EXPECT_LE(VO_SYS_CountFontFamilies(), (int)families.size());
    EXPECT_GE(VO_SYS_CountFontFamilies(), 4);
    EXPECT_NE(log.find("< Font scaling using 75 dpi >\n"), std::string::npos);
}

TEST_F(Fonts, FamiliesAreFoundByPrefixWithoutCase) {
    VO_SYS_ReleaseFont(Create("times", 0, 120));
    char name[64];
    const struct {
        const char *asked, *found;
    } cases[] = {
        {"new century", "new century schoolbook"}, {"Helvetica", "helvetica"}, {"TIMES", "times"}};
    for (auto c : cases) {
        int index = VO_SYS_FindFontFamily(c.asked);
        ASSERT_GE(index, 0) << c.asked;
        VO_SYS_GetFontFamilyName(index, name);
        EXPECT_STREQ(name, c.found);
    }
    EXPECT_EQ(VO_SYS_FindFontFamily("no such family"), -1);
    // Families come in sorted order.
    char previous[64] = "";
    for (int i = 0; i < VO_SYS_CountFontFamilies(); i++) {
        VO_SYS_GetFontFamilyName(i, name);
        // Strictly less, so this also fails if one family appears twice under different case. As
        // the first comparison is with an empty string, a family without a name would fail too.
        EXPECT_LT(strcasecmp(previous, name), 0);
        strcpy(previous, name);
    }
}

TEST_F(Fonts, FamiliesAreListedBeforeAnyFontIsMade) {
    // The preferences dialog may ask before any document has made a font.
    EXPECT_GE(VO_SYS_CountFontFamilies(), 4);
    EXPECT_GE(VO_SYS_FindFontFamily("times"), 0);
}

TEST_F(Fonts, ExactSizeAtTheFontResolutionUsesTheListedName) {
    SystemFont *font = Create("times", 0, 120);
    ASSERT_NE(font, nullptr);
    std::string name = LastLoaded();
    // The average width is left open, as it depends on the installed font; the other fields must
    // match the listed name.
    EXPECT_TRUE(std::regex_match(
        name, std::regex("-adobe-times-medium-r-normal--12-120-75-75-p-[0-9]+-iso8859-1")))
        << name;
    EXPECT_NE(Xlsfonts(name.c_str()), "");
    EXPECT_EQ(font->height, font->xfont->ascent + font->xfont->descent);
    EXPECT_EQ(font->size, 120);

    // The same request again comes from the cache.
    int entries = VO_SYS_FontCacheCount();
    SystemFont *again = Create("times", 0x04 | 0x10, 120);  // carried flags are no part of the key
    EXPECT_EQ(VO_SYS_FontCacheCount(), entries);
    EXPECT_EQ(again->xfont, font->xfont);
    // The record keeps the carried flags, 0x04 + 0x10, although the cache key drops them.
    EXPECT_EQ(again->flags, 0x14);
    VO_SYS_ReleaseFont(font);
    VO_SYS_ReleaseFont(again);

    SystemFont *bold = Create("courier", FONT_BOLD | FONT_FIXED, 140);
    EXPECT_TRUE(std::regex_match(
        LastLoaded(), std::regex("-adobe-courier-bold-r-normal--14-140-75-75-m-[0-9]+-iso8859-1")))
        << LastLoaded();
    VO_SYS_ReleaseFont(bold);
}

// A listed size of 130 would count as exact and load unscaled. Zeros for the pixel size, both
// resolutions and the average width show that the name was built for the request.
TEST_F(Fonts, NearestSizeIsScaledToTheRequest) {
    SystemFont *font = Create("times", FONT_BOLD, 130);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(LastLoaded(), "-adobe-times-bold-r-normal--0-130-0-0-p-0-iso8859-1");
    VO_SYS_ReleaseFont(font);
}

TEST_F(Fonts, WithoutScalingTheNearestListedFontLoads) {
    // Clears the ready flag, so that the next font made reads the switch set below.
    VO_SYS_FreeFonts();
    setenv("OSTREL_SCALE_FONTS", "0", 1);
    SystemFont *font = Create("times", FONT_BOLD, 130);
    ASSERT_NE(font, nullptr);
    // A listed name, not one made for the size asked.
    std::string name = LastLoaded();
    EXPECT_EQ(name.find("-130-"), std::string::npos) << name;
    bool listed = false;
    // Names are compared in full, so a font loaded under any name the server did not list is
    // caught.
    for (int i = 0; i < VO_SYS_FontNameCount(); i++) listed = listed || name == VO_SYS_FontName(i);
    EXPECT_TRUE(listed) << name;
    EXPECT_NE(std::string(MAIN_LogText()).find("Font size scaling is disabled."),
              std::string::npos);
    VO_SYS_ReleaseFont(font);
}

// The record stores the family really used, which shows the fallback: helvetica for a heading,
// courier otherwise.
TEST_F(Fonts, MissingFamiliesFallBack) {
    SystemFont *heading = Create("no such family", FONT_HEADING, 120);
    char name[64];
    VO_SYS_GetFontFamilyName(heading->family, name);
    EXPECT_STREQ(name, "helvetica");
    SystemFont *plain = Create("no such family", 0, 120);
    VO_SYS_GetFontFamilyName(plain->family, name);
    EXPECT_STREQ(name, "courier");
    VO_SYS_ReleaseFont(heading);
    VO_SYS_ReleaseFont(plain);
    SystemFontRequest request = {"times", 0, 120};
    SystemFont *font = nullptr;
    EXPECT_EQ(VO_SYS_Api.CreateFont(nullptr, &font), RC_BAD_ARGUMENT);
    EXPECT_EQ(VO_SYS_Api.CreateFont(&request, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(VO_SYS_Api.ReleaseFont(nullptr), RC_BAD_ARGUMENT);
}

// The same listed font is scaled twice, first with the dpi left open and then with it forced.
TEST_F(Fonts, ScaledNamesFollowTheDpiSettings) {
    VO_SYS_ReleaseFont(Create("times", 0, 120));
    const char *listed = "-adobe-times-bold-r-normal--12-120-75-75-p-67-iso8859-1";
    int entry = -1;
    for (int i = 0; i < VO_SYS_FontNameCount(); i++)
        if (strcmp(VO_SYS_FontName(VO_SYS_FontEntry(i)->nameIndex), listed) == 0) entry = i;
    ASSERT_GE(entry, 0);
    char *scaled = VO_SYS_ScaledFontName(entry, 140);
    EXPECT_STREQ(scaled, "-adobe-times-bold-r-normal--0-140-0-0-p-0-iso8859-1");
    free(scaled);

    VO_SYS_FreeFonts();
    setenv("OSTREL_FONT_FORCE_DPI", "1", 1);
    VO_SYS_ReleaseFont(Create("times", 0, 120));
    // Searched again because VO_SYS_FreeFonts threw the old entries away and the list was built
    // anew.
    for (int i = 0; i < VO_SYS_FontNameCount(); i++)
        if (strcmp(VO_SYS_FontName(VO_SYS_FontEntry(i)->nameIndex), listed) == 0) entry = i;
    scaled = VO_SYS_ScaledFontName(entry, 140);
    // With the display dpi switch unset, both resolution fields take the font dpi, here 75.
    EXPECT_STREQ(scaled, "-adobe-times-bold-r-normal--0-140-75-75-p-0-iso8859-1");
    free(scaled);
    std::string log = MAIN_LogText();
    EXPECT_NE(log.find("Font descriptions will include dpi settings"), std::string::npos);
    EXPECT_NE(log.find("Font descriptions will use current font dpi settings"), std::string::npos);
}

// Verbose runs say on standard error what is being listed.
TEST_F(Fonts, VerboseListing) {
    testsupport::ChildResult r = testsupport::RunChild([&] {
        // A connection of its own: the child must not talk on the parent's.
        ShellApp app;
        if (!app.Open(server_->name(), {"-verbose"})) return;
        MAIN_InitSystemComponent();
        VO_SYS_ReleaseFont(Create("times", 0, 120));
    });
    ASSERT_EQ(r.status, 0);
    // In order, among the start-up log's own echo.
    size_t at = r.err.find("Number of fonts 8.\n");
    EXPECT_NE(at, std::string::npos) << r.err;
    for (const char *pattern : kPatterns) {
        // Each search starts where the last one matched, so patterns listed out of order fail.
        // Once one is missing, the later ones are reported as well.
        at = r.err.find(std::string("Listing fonts for ") + pattern + ".\n", at);
        EXPECT_NE(at, std::string::npos) << pattern << "\n" << r.err;
    }
}

TEST_F(Fonts, ParsedFields) {
    FontNameEntry e;
    ASSERT_EQ(
        VO_SYS_ParseFontName(
            "-adobe-new century schoolbook-Demi-RI-normal--14-140-100-100-P-82-iso8859-1", &e),
        1);
    EXPECT_STREQ(e.family, "new century schoolbook");
    // Bold from "Demi" and oblique from "RI", 1 + 2, which also shows that case does not matter.
    // The "P" for proportional spacing adds nothing.
    EXPECT_EQ(e.flags, 3);
    EXPECT_EQ(e.pointSize, 140);
    EXPECT_EQ(e.resolution, 100);
    ASSERT_EQ(VO_SYS_ParseFontName(
                  "-b&h-lucidatypewriter-medium-r-normal-sans-0-0-0-0-m-0-iso8859-1", &e),
              1);
    // The "m" in the spacing field gives 8, and the point size of 0 marks the name as scalable.
    EXPECT_EQ(e.flags, 8);
    EXPECT_EQ(e.pointSize, 0);
}

// Widths agree with what the server measures, code by code.
TEST_F(Fonts, LocalWidthsAgreeWithTheServer) {
    SystemFont *font = Create("helvetica", 0, 120);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->widths, nullptr);
    std::string all;
    // Includes codes without a glyph, where the table must use the default character's width just
    // as the server does.
    for (int c = 1; c < 256; c++) all.push_back((char)c);
    int direction, ascent, descent;
    XCharStruct overall;
    for (int c = 1; c < 256; c++) {
        char one = (char)c;
        XQueryTextExtents(app_.display, font->xfont->fid, &one, 1, &direction, &ascent, &descent,
                          &overall);
        ASSERT_EQ(font->widths[c], overall.width) << "code " << c;
    }
    XQueryTextExtents(app_.display, font->xfont->fid, all.data(), (int)all.size(), &direction,
                      &ascent, &descent, &overall);
    // Starts at -1 so that a call which writes nothing cannot pass.
    TextExtent extent = {-1, -1};
    EXPECT_EQ(VO_SYS_Api.TextExtents(font, all.data(), (int)all.size(), &extent), 1);
    EXPECT_EQ(extent.width, overall.width);
    EXPECT_EQ(extent.height, font->height);
    // No characters is a success with an empty extent, whereas a null text is an error even with a
    // length.
    EXPECT_EQ(VO_SYS_Api.TextExtents(font, "abc", 0, &extent), 1);
    EXPECT_EQ(extent.width, 0);
    EXPECT_EQ(extent.height, 0);
    EXPECT_EQ(VO_SYS_Api.TextExtents(font, nullptr, 3, &extent), RC_BAD_ARGUMENT);
    VO_SYS_ReleaseFont(font);
}

// Measuring a megabyte of text never talks to the server.
TEST_F(Fonts, MeasuringIsLocal) {
    SystemFont *font = Create("times", 0, 120);
    ASSERT_NE(font, nullptr);
    std::string text;
    for (int i = 0; text.size() < (1u << 20); i++)
        text += "The quick brown fox jumps over the lazy dog. ";
    XSync(app_.display, False);
    // XNextRequest gives the serial number of the next request, so an unchanged number proves that
    // nothing was sent in between.
    unsigned long before = XNextRequest(app_.display);
    TextExtent extent = {0, 0};
    ASSERT_EQ(VO_SYS_MeasureText(font, text.data(), (int)text.size(), &extent), 1);
    EXPECT_EQ(XNextRequest(app_.display), before);
    // XTextWidth adds up the client's copy of the metrics, so it sends no request itself and the
    // count can be checked again below.
    EXPECT_EQ(extent.width, XTextWidth(font->xfont, text.data(), (int)text.size()));
    // Documents measure through their text source, wired to these services.
    int offset = 5;
    // The text source is expected to add its offset of 5 to the start, so the width is that of the
    // 1000 bytes from there.
    EXPECT_EQ(TBUF_TextWidth(&offset, font, 0, text.data(), 1000),
              XTextWidth(font->xfont, text.data() + 5, 1000));
    EXPECT_EQ(XNextRequest(app_.display), before);
    VO_SYS_ReleaseFont(font);
}

TEST_F(Fonts, ServerMeasuresWhenLocalWidthsAreOff) {
    VO_SYS_FreeFonts();
    setenv("OSTREL_LOCAL_TEXT", "0", 1);
    SystemFont *font = Create("times", 0, 120);
    ASSERT_NE(font, nullptr);
    XSync(app_.display, False);
    unsigned long before = XNextRequest(app_.display);
    TextExtent extent = {0, 0};
    VO_SYS_MeasureText(font, "Hello", 5, &extent);
    // The serial number must grow here, as the measurement now has to ask the server, yet the
    // width stays the same.
    EXPECT_GT(XNextRequest(app_.display), before);
    EXPECT_EQ(extent.width, XTextWidth(font->xfont, "Hello", 5));
    EXPECT_NE(std::string(MAIN_LogText()).find("Font local width calculations are disabled"),
              std::string::npos);
    VO_SYS_ReleaseFont(font);
}

// The cache stops at 500 entries; later requests get the newest font.
TEST_F(Fonts, FullCacheAnswersTheNewestFont) {
    VO_SYS_FreeFonts();
    setenv("OSTREL_SCALE_FONTS", "0", 1);
    // The size is part of the cache key, so each of the 500 sizes takes a slot of its own, even
    // where the same listed font is loaded again.
    for (int size = 1; size <= 500; size++) VO_SYS_ReleaseFont(Create("courier", 0, size));
    ASSERT_EQ(VO_SYS_FontCacheCount(), 500);
    SystemFont *font = Create("helvetica", FONT_BOLD, 120);
    EXPECT_EQ(VO_SYS_FontCacheCount(), 500);
    // The request succeeds with the last courier loaded, at index 499, although helvetica was
    // asked for.
    EXPECT_EQ(font->xfont, VO_SYS_FontCacheEntry(499)->font);
    VO_SYS_ReleaseFont(font);
}

}  // namespace
