// Conductor utilities: titles, URL shortening, user errors, temporary
// files, colour texts and RECTs.
#include "conductor/cdutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "include/window_services.h"
#include "runtime/messages.h"

namespace {

// The tests run the conductor's utility functions against stub window and display services. The
// stubs record what they receive in file-level variables, and the tests compare those records with
// the expected texts and colours. The fixture installs both stubs before each of its tests and
// removes them afterwards. The rectangle and text helper tests need no services and stand outside
// the fixture.
std::vector<std::string> g_shown;
std::string g_title;
uint16_t g_rgb[3];

void Shown(Plan *, const char *text) { g_shown.push_back(text); }
int Titled(Plan *, const char *text) {
    g_title = text;
    return 0;
}
// The fixed return value 42 lets a test tell that a record's pixel came from this service and was
// not left at zero.
uint32_t Pixel(uint16_t r, uint16_t g, uint16_t b) {
    g_rgb[0] = r;
    g_rgb[1] = g;
    g_rgb[2] = b;
    return 42;
}
// Both tables are filled by position, so the stubs must follow the order of the members in the
// service structures.
const WindowServices kWindow = {Shown, Titled};
const DisplayServices kDisplay = {Pixel};

class UtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The list is global and outlives a test, so shown texts would otherwise carry over into
        // the next comparison.
        g_shown.clear();
        CD_SetWindowServices(&kWindow);
        CD_SetDisplayServices(&kDisplay);
    }
    void TearDown() override {
        CD_SetWindowServices(nullptr);
        CD_SetDisplayServices(nullptr);
    }
};

TEST_F(UtilTest, TitleTexts) {
    Plan window{};
    // The two lengths sit on either side of the limit: 48 characters come back whole, while 49
    // become the first 45 plus three dots, again 48.
    std::string title48(48, 't'), title49(49, 'u');
    snprintf(window.title, sizeof window.title, "%s", title48.c_str());
    EXPECT_EQ(PLAN_GetTitleText(&window), title48);
    snprintf(window.title, sizeof window.title, "%s", title49.c_str());
    EXPECT_EQ(PLAN_GetTitleText(&window), std::string(45, 'u') + "...");
    // Two long titles in a row each give exactly 48 characters.
    snprintf(window.title, sizeof window.title, "%s", std::string(60, 'v').c_str());
    EXPECT_EQ(strlen(PLAN_GetTitleText(&window)), 48u);

    // Without a title: the shortened URL, or "Untitled" without a URL.
    window.title[0] = '\0';
    // This URL has 25 characters, below the limit of 48, so it comes back unshortened.
    snprintf(window.url, sizeof window.url, "http://example.com/a.html");
    EXPECT_STREQ(PLAN_GetTitleText(&window), "http://example.com/a.html");
    window.url[0] = '\0';
    EXPECT_STREQ(PLAN_GetTitleText(&window), "Untitled");

    snprintf(window.title, sizeof window.title, "Home");
    PLAN_UpdateTitle(&window);
    EXPECT_EQ(g_title, "Home");
}

TEST_F(UtilTest, ShortenedUrls) {
    struct Case {
        std::string url;
        std::string expected;
    } cases[] = {
        {"http://example.com/short", "http://example.com/short"},
        // 60 characters, short last segment: host, "/..." and that segment.
        {"http://www.example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/c.html",
         "http://www.example.com/.../c.html"},
        // As many whole trailing segments as fit.
        {"http://www.example.com/aaaaaaaaaaaaaaaaaaaa/bbbbbbbb/c.html",
         "http://www.example.com/.../bbbbbbbb/c.html"},
    };
    // In the third case host, "/...", "/bbbbbbbb" and "/c.html" make 22 + 4 + 9 + 7 = 42
    // characters. The next segment to the left would add 21 and pass 48, so it is dropped.
    for (const Case &c : cases) EXPECT_EQ(PLAN_ShortenUrl(c.url.c_str()), c.expected) << c.url;
    EXPECT_EQ(strlen(cases[1].url.c_str()), 60u);

    // No '/' in the path: "..." and the last 45 characters.
    std::string noPath = "http://" + std::string(53, 'h');
    ASSERT_EQ(noPath.size(), 60u);
    EXPECT_EQ(PLAN_ShortenUrl(noPath.c_str()), "..." + noPath.substr(15));
    EXPECT_EQ(strlen(PLAN_ShortenUrl(noPath.c_str())), 48u);
}

TEST_F(UtilTest, UserErrorsShowAtOnceOrQueueInABatch) {
    // Outside a batch the text reaches the window stub during the call. A null last part adds
    // nothing to it.
    ERR_Report(nullptr, 20054, "Bad ", nullptr);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Bad "}));

    g_shown.clear();
    ERR_SetBatch(nullptr, 1);
    // Each text is a temporary that dies with its call, so the queue must keep its own copies to
    // give back e0 to e3. Four of the six are kept and the other 6 - 4 = 2 are only counted.
    for (int i = 0; i < 6; ++i) ERR_Report(nullptr, 20054, ("e" + std::to_string(i)).c_str(), "");
    EXPECT_TRUE(g_shown.empty());
    ERR_SetBatch(nullptr, 0);
    EXPECT_EQ(g_shown,
              (std::vector<std::string>{"e0", "e1", "e2", "e3", "2 additional errors occurred."}));

    g_shown.clear();
    ERR_SetBatch(nullptr, 1);
    // Five errors are one more than the queue keeps, which selects the singular wording.
    for (int i = 0; i < 5; ++i) ERR_Report(nullptr, 20054, "x", "");
    ERR_SetBatch(nullptr, 0);
    EXPECT_EQ(g_shown.back(), "One additional error occurred.");

    // Without window services the text goes to standard error.
    CD_SetWindowServices(nullptr);
    // Capturing has to start before the call, since only output written after this point is
    // collected.
    testing::internal::CaptureStderr();
    ERR_Show(nullptr, 20054, "lost ", "link");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: lost link\n");
}

TEST_F(UtilTest, TemporaryNamesAreFreshPrivateFiles) {
    char first[64], second[64];
    ASSERT_EQ(TEMP_MakeName(first, sizeof first, "vo", ".html"), 1);
    ASSERT_EQ(TEMP_MakeName(second, sizeof second, "vo", ".html"), 1);
    // Two calls with the same prefix and suffix must differ. The names stand for real files, which
    // is why stat finds one and both are unlinked below.
    EXPECT_STRNE(first, second);
    EXPECT_EQ(std::string(first).rfind("/tmp/vo", 0), 0u);
    EXPECT_EQ(std::string(first).substr(strlen(first) - 5), ".html");
    struct stat info;
    ASSERT_EQ(stat(first, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask removes the file type bits, and 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    unlink(first);
    unlink(second);

    char tiny[8];
    // "/tmp/vo" and its terminator already fill the 8 bytes, so the suffix cannot fit. The call
    // fails and leaves an empty string.
    EXPECT_EQ(TEMP_MakeName(tiny, sizeof tiny, "vo", ".html"), -1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(TEMP_MakeName(first, sizeof first, "../x", ""), -1);
}

TEST_F(UtilTest, RegisteredTemporaryFilesGoAtExitWhenTheUserAsks) {
    ASSERT_EQ(PREFS_Initialize(), 1);
    // The same steps run under both settings: with TRUE the registered file must be gone after the
    // deletion, with FALSE it must remain.
    for (const char *setting : {"TRUE", "FALSE"}) {
        PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Delete_Temp_Files_On_Exit", setting);
        char path[64];
        ASSERT_EQ(TEMP_MakeName(path, sizeof path, "cd", ".tmp"), 1);
        ASSERT_EQ(TEMP_Init(), 1);
        EXPECT_EQ(TEMP_Register(path), 1);
        EXPECT_EQ(TEMP_Register(path), 1);  // once is enough
        TEMP_DeleteAll();
        // access returns 0 while the file exists, so both sides are true for FALSE and both are
        // false for TRUE.
        EXPECT_EQ(access(path, F_OK) == 0, strcmp(setting, "FALSE") == 0) << setting;
        // This removes the file that the FALSE pass leaves behind; in the TRUE pass it finds
        // nothing.
        unlink(path);
    }
    PREFS_Terminate();
}

TEST_F(UtilTest, ColourTexts) {
    struct Case {
        const char *text;
        uint16_t r, g, b;
    } cases[] = {
        {"Red", 0xff00, 0, 0},
        {"navy", 0, 0, 0x8000},
        {"#ffff00000000", 0xffff, 0, 0},
        {"123456789abc", 0x1234, 0x5678, 0x9abc},
        {"#ff8000", 0xff00, 0x8000, 0},
        {"c0c0c0", 0xc000, 0xc000, 0xc000},
        {"orange", 0, 0, 0},
        {"", 0, 0, 0},
    };
    // Two-digit components land in the upper byte, as 80 gives 0x8000, while four-digit ones are
    // taken unchanged. Unknown names and empty text give black, which still gets a pixel from the
    // service.
    for (const Case &c : cases) {
        ColourRecord colour{};
        COLOUR_Parse(&colour, c.text);
        EXPECT_EQ(colour.pixel, 42u) << c.text;
        EXPECT_EQ(colour.red, c.r) << c.text;
        EXPECT_EQ(colour.green, c.g) << c.text;
        EXPECT_EQ(colour.blue, c.b) << c.text;
        EXPECT_EQ(g_rgb[0], c.r) << c.text;
    }
    EXPECT_STREQ(COLOUR_LookupName("FUCHSIA"), "#ff00ff");
    EXPECT_STREQ(COLOUR_LookupName("yellow"), "#ffff00");
    EXPECT_EQ(COLOUR_LookupName("brown"), nullptr);
    ColourRecord colour{};
    // Only upper bytes reach the text: 0xabff gives ab, and 0x0034 gives 00.
    colour.red = 0xabff;
    colour.green = 0x1200;
    colour.blue = 0x0034;
    char text[8];
    EXPECT_EQ(COLOUR_ToText(text, sizeof text, &colour), 1);
    EXPECT_STREQ(text, "#ab1200");
    // Seven characters and a terminator need 8 bytes, so 7 is one too few.
    EXPECT_EQ(COLOUR_ToText(text, 7, &colour), -2);
    EXPECT_TRUE(COLOUR_IsHexDigit('F'));
    EXPECT_FALSE(COLOUR_IsHexDigit('g'));
}

TEST(RectTest, OverlapAndClip) {
    RECT a, b, out;
    RECT_Set(&a, 0, 0, 10, 10);
    EXPECT_EQ(a.right, 10);
    RECT_SetFields(&b, 5, 15, 5, 15);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(RECT_Overlaps(&a, &b), 1);
    // The common area takes the larger left and top, 5, and the smaller right and bottom, 10.
    EXPECT_EQ(RECT_Clip(&a, &b, &out), 1);
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.right, 10);
    EXPECT_EQ(out.top, 5);
    EXPECT_EQ(out.bottom, 10);
    RECT_SetFields2(&b, 10, 20, 0, 10);  // touches a's right edge only
    EXPECT_EQ(RECT_Overlaps(&a, &b), 0);
    EXPECT_EQ(RECT_Clip(&a, &b, &out), 0);
    // The combined value is zero only if all four fields are, so a failed clip must clear the
    // whole result.
    EXPECT_EQ(out.left | out.right | out.top | out.bottom, 0);
}

TEST(TextHelpersTest, SmallHelpers) {
    char text[] = "MiXeD 1";
    EXPECT_STREQ(UTIL_StrLower(text), "mixed 1");
    EXPECT_EQ(UTIL_StrEnd(text), text + 7);
    EXPECT_EQ(UTIL_StrLower(nullptr), nullptr);
    for (const char *yes : {"T", "true", "1x"}) EXPECT_TRUE(UTIL_IsTrueText(yes));
    for (const char *no : {"yes", "", "0"}) EXPECT_FALSE(UTIL_IsTrueText(no));
    EXPECT_FALSE(UTIL_IsTrueText(nullptr));
    char buffer[8];
    EXPECT_EQ(UTIL_BoolText(buffer, 5, 1), 1);
    EXPECT_STREQ(buffer, "TRUE");
    EXPECT_EQ(UTIL_BoolText(buffer, 6, 0), -2);
    // The value 2 yields FALSE, so being nonzero is not enough for TRUE.
    EXPECT_EQ(UTIL_BoolText(buffer, 7, 2), 1);
    EXPECT_STREQ(buffer, "FALSE");
    void *copy = UTIL_MemDup("abc", 3);
    // The three bytes are copied without a terminator, hence memcmp and not a string comparison.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, "abc", 3), 0);
    free(copy);
}

}  // namespace
