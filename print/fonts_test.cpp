#include "print/fonts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "include/api_ids.h"
#include "print/afm_builtin.h"
#include "print/linked_list.h"
#include "print/print_test_support.h"

namespace {

using print_test::run;
using print_test::writeFile;

const char kUrwDir[] = "/usr/share/fonts/type1/urw-base35";

std::string tempDir() { return testsupport::MakeTempDir("ostrel-fonts"); }

struct Fonts : testing::Test {
    void SetUp() override { ASSERT_EQ(PRINT_LoadBuiltinFonts(), 1); }
    void TearDown() override { PRINT_UnloadFonts(); }

    static AFM_FontInfo *builtin(uint32_t style) {
        AFM_FontInfo *info = nullptr;
        char name[PRINT_FONT_NAME_SIZE];
        PRINT_BuiltinFont(style, name, &info);
        return info;
    }
    static int width(AFM_FontInfo *info, int size, const std::string &text) {
        PS_Size e{-1, -1};
        EXPECT_EQ(PRINT_TextExtent(info, size, text.data(), (int32_t)text.size(), &e), 1);
        return e.width;
    }
};

}  // namespace

TEST_F(Fonts, BuiltinFontIsChosenByStyle) {
    struct {
        uint32_t style;
        const char *name;
    } cases[] = {
        {0, "Times-Roman"},    {1, "Times-Bold"},   {2, "Times-Italic"}, {3, "Times-BoldItalic"},
        {16, "Courier"},       {17, "Times-Roman"}, {18, "Times-Roman"}, {4 | 8, "Times-Roman"},
        {1 | 4, "Times-Bold"}, {16 | 8, "Courier"},
    };
    for (const auto &c : cases) {
        char name[PRINT_FONT_NAME_SIZE] = "junk";
        AFM_FontInfo *info = nullptr;
        PRINT_BuiltinFont(c.style, name, &info);
        EXPECT_STREQ(name, c.name) << c.style;
        EXPECT_STREQ(PRINT_FontName(info), c.name) << c.style;
    }
    EXPECT_EQ(PRINT_FontName(nullptr), nullptr);
    EXPECT_EQ(PRINT_LoadBuiltinFonts(), 1);  // a second call keeps the fonts
    EXPECT_EQ(builtin(0), builtin(0));
    // Unloaded (as before the first print job), they are parsed when asked for.
    PRINT_UnloadFonts();
    EXPECT_STREQ(PRINT_FontName(builtin(PS_FONT_BOLD)), "Times-Bold");
}

// Text measures as `show` sets it on the page: each letter's own width,
// no pair kerning (Times kerns "AV" by -135), rounded up so that a box of
// that width holds it.
TEST_F(Fonts, TextExtentIsTheWidthThePageShowsRoundedUp) {
    AFM_FontInfo *times = builtin(0), *courier = builtin(16);
    EXPECT_EQ(width(times, 10, "AV"), 15);  // 722 + 722: 14.44
    EXPECT_EQ(width(times, 1000, "AV"), 1444);
    EXPECT_EQ(width(times, 10, "i"), 3);  // 2.78
    EXPECT_EQ(width(times, 1000, " "), 250);
    EXPECT_EQ(width(builtin(3), 1000, " "), 250);
    EXPECT_EQ(width(courier, 1000, "Wi.!"), 2400);
    EXPECT_EQ(width(courier, 10, "abcdefghij"), 60);
    PS_Size e{5, 5};
    EXPECT_EQ(PRINT_TextExtent(times, 10, "AV", 0, &e), 1);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, 0);
    EXPECT_EQ(PRINT_TextExtent(times, 10, nullptr, 3, &e), 1);
    EXPECT_EQ(e.width, 0);
    // Height: the letters' reach rounded up (10 above, 3 below) and the
    // leading.
    EXPECT_EQ(PRINT_TextExtent(times, 10, "x", 1, &e), 1);
    EXPECT_EQ(e.height, 14);
    // Bytes that name no letter (controls, 0x80-0x9F) print as spaces.
    EXPECT_EQ(width(times, 1000, std::string("\t\x01\x93\x94", 4)), 1000);
    EXPECT_EQ(width(courier, 1000, std::string("\x85", 1)), 600);
}

// The ascent and descent are the letters' reach, not the nominal ascender
// and descender (Courier 629 and -157), which accents and descenders pass.
TEST_F(Fonts, MetricsAreTheReachOfTheLettersRoundedUp) {
    PS_Metrics m{};
    PRINT_FontMetrics(builtin(16), 10, &m);  // Courier: -250 805 (+30)
    EXPECT_EQ(m.ascent, 9);
    EXPECT_EQ(m.descent, 3);
    EXPECT_EQ(m.height, 12);
    EXPECT_EQ(m.leading, 1);
    PRINT_FontMetrics(builtin(0), 12, &m);  // Times-Roman: -218 898 (+30)
    EXPECT_EQ(m.ascent, 12);
    EXPECT_EQ(m.descent, 3);
    EXPECT_EQ(m.height, 15);
}

// The letters' reach is the font's bounding box rounded up, 30 units
// higher for the taller accents of a printer's font of the same widths; a
// box a file makes absurd counts as two ems, a missing one as the nominal
// ascender and descender.
TEST_F(Fonts, LettersReachToTheBoundingBoxRoundedUp) {
    struct {
        uint32_t style;
        int size, ascent, above, below;
    } cases[] = {
        {PS_FONT_FIXED, 10, 9, 9, 3},   // Courier: -250 805 (+30)
        {0, 18, 17, 17, 4},             // Times-Roman: -218 898 (+30)
        {PS_FONT_BOLD, 18, 18, 18, 4},  // Times-Bold: -218 935 (+30)
        {PS_FONT_ITALIC, 1, 1, 1, 1},   // Times-Italic: -217 883 (+30)
    };
    for (const auto &c : cases) {
        PS_Metrics m{};
        PRINT_FontMetrics(builtin(c.style), c.size, &m);
        EXPECT_EQ(m.ascent, c.ascent) << c.style << " " << c.size;
        EXPECT_EQ(m.inkAscent, c.above) << c.style << " " << c.size;
        EXPECT_EQ(m.inkDescent, c.below) << c.style << " " << c.size;
    }
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string times(PRINT_BuiltinAfmText[0], PRINT_BuiltinAfmLength[0]);
    const size_t at = times.find("FontBBox -168 -218 1000 898");
    ASSERT_NE(at, std::string::npos);
    const struct {
        const char *box;
        int above, below;
    } files[] = {{"FontBBox 0 -2147483647 0 2147483647", 20, 20}, {"Comment no box", 7, 3}};
    for (const auto &f : files) {
        std::string text = times;
        text.replace(at, 27, f.box);
        writeFile(dir + "/box.afm", text);
        AFM_FontInfo *info = nullptr;
        ASSERT_EQ(PRINT_LoadAfmFile((dir + "/box.afm").c_str(), &info), 1) << f.box;
        PS_Metrics m{};
        PRINT_FontMetrics(info, 10, &m);
        EXPECT_EQ(m.inkAscent, f.above) << f.box;
        EXPECT_EQ(m.inkDescent, f.below) << f.box;
        AFM_FreeFontInfo(info);
    }
    run("rm -rf '" + dir + "'");
}

TEST_F(Fonts, DirectoryLoadingTakesOnlyAfmFilesThatParse) {
    std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    std::string good(PRINT_BuiltinAfmText[0], PRINT_BuiltinAfmLength[0]);
    // A renamed copy of the built-in Times-Roman.
    size_t at = good.find("FontName Times-Roman");
    ASSERT_NE(at, std::string::npos);
    std::string mine = good;
    mine.replace(at, 20, "FontName Mine-Bold");
    writeFile(dir + "/mine.afm", mine);
    writeFile(dir + "/.afm", good);       // name too short
    writeFile(dir + "/other.AFM", good);  // wrong case
    writeFile(dir + "/broken.afm", "StartFontMetrics 2.0\nFontName Broken\n");
    EXPECT_EQ(PRINT_LoadAfmDirectory(dir.c_str()), 1);

    char name[PRINT_FONT_NAME_SIZE];
    AFM_FontInfo *info = nullptr;
    EXPECT_EQ(PRINT_FindFont(PS_FONT_BOLD, "Mine", name, &info), 1);
    EXPECT_STREQ(name, "Mine-Bold");
    EXPECT_EQ(width(info, 10, "AV"), 15);
    for (const char *face : {"Times", "Broken", "mine"}) {
        EXPECT_EQ(PRINT_FindFont(0, face, name, &info), 0) << face;
        EXPECT_STREQ(name, "");
    }
    EXPECT_EQ(PRINT_FindFont(PS_FONT_BOLD, nullptr, name, &info), 0);
    EXPECT_EQ(PRINT_FindFont(PS_FONT_BOLD | PS_FONT_ITALIC, "Mine", name, &info), 0);
    EXPECT_STREQ(name, "");
    // The prolog gives the loaded font the Latin-1 letters too.
    char *prolog = nullptr;
    size_t prologLength = 0;
    FILE *out = open_memstream(&prolog, &prologLength);
    EXPECT_EQ(PS_WriteProlog(out), 1);
    fclose(out);
    EXPECT_EQ(std::string(prolog, prologLength),
              std::string(PS_PrologText) + "/Mine-Bold latin1font\n");
    free(prolog);

    EXPECT_EQ(PRINT_LoadAfmDirectory(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(PRINT_LoadAfmDirectory((dir + "/missing").c_str()), -1);
    EXPECT_EQ(PRINT_LoadAfmFile((dir + "/missing.afm").c_str(), &info), -1);
    EXPECT_EQ(PRINT_LoadAfmFile((dir + "/broken.afm").c_str(), &info), -1);
    testsupport::RemoveTree(dir);
}

// The metrics of an installed font package, read by our loader, measure text as
// an independent reading of the same files does (the widths `show` sets,
// with no pair kerning).
TEST_F(Fonts, LoadedMetricsAgreeWithAnIndependentReadingOfTheFiles) {
    if (access(kUrwDir, R_OK) != 0) GTEST_SKIP() << "no urw-base35 fonts";
    ASSERT_EQ(PRINT_LoadAfmDirectory(kUrwDir), 1);
    const char *script = R"PY(
import re, sys
path, texts = sys.argv[1], open(sys.argv[2], encoding='latin-1').read().splitlines()
width = {}
for line in open(path, encoding='latin-1'):
    m = re.match(r'C (-?\d+) ; WX (-?\d+) ; N (\S+)', line)
    if m:
        code = int(m.group(1))
        if code >= 0 and code not in width:
            width[code] = int(m.group(2))
for text in texts:
    print(sum(width.get(ord(c), 0) for c in text))
)PY";
    std::string scriptPath = testing::TempDir() + std::to_string(getpid()) + "-ostrel-afm-width.py";
    std::string textPath = testing::TempDir() + std::to_string(getpid()) + "-ostrel-afm-texts.txt";
    writeFile(scriptPath, script);
    const char *texts[] = {"AVAWAY To Tea", "Wolf, you're off!", "LT. P.O. Yes \"quoted\"",
                           "The quick brown fox jumps over the lazy dog 0123456789"};
    std::string lines;
    for (const char *text : texts) lines += std::string(text) + "\n";
    writeFile(textPath, lines);
    struct {
        const char *face;
        uint32_t style;
        const char *file;
    } fonts[] = {{"NimbusRoman", PS_FONT_BOLD, "NimbusRoman-Bold"},
                 {"NimbusRoman", PS_FONT_ITALIC, "NimbusRoman-Italic"},
                 {"NimbusSans", PS_FONT_BOLD | PS_FONT_ITALIC, "NimbusSans-BoldItalic"},
                 {"NimbusMonoPS", PS_FONT_BOLD, "NimbusMonoPS-Bold"}};
    for (const auto &f : fonts) {
        char name[PRINT_FONT_NAME_SIZE];
        AFM_FontInfo *info = nullptr;
        ASSERT_EQ(PRINT_FindFont(f.style, f.face, name, &info), 1) << f.file;
        int status = -1;
        std::istringstream expect(run(
            "/usr/bin/python3 " + scriptPath + " " + kUrwDir + "/" + f.file + ".afm " + textPath,
            &status));
        ASSERT_EQ(status, 0) << expect.str();
        for (const char *text : texts) {
            int total = INT32_MIN;
            expect >> total;
            EXPECT_EQ(width(info, 1000, text), total) << f.file << ": " << text;
        }
    }
    unlink(scriptPath.c_str());
    unlink(textPath.c_str());
}

// The interpreter's stringwidth (no kerning) of each built-in font, as the
// prolog encodes it, matches our character widths for every byte a text
// holds: ASCII, the Latin-1 letters from 0xA0, and the controls and
// 0x80-0x9F that name no letter.
TEST_F(Fonts, BuiltinWidthsAgreeWithTheInterpretersStringwidth) {
    if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "no ghostscript";
    const char *names[] = {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic",
                           "Courier"};
    uint32_t styles[] = {0, 2, 1, 3, 16};
    std::vector<int> codes;
    for (int c = 1; c < 256; c++) codes.push_back(c);
    std::string ps = "save\n" + std::string(PS_PrologText);
    for (const char *n : names) {
        ps += "/" + std::string(n) + " findfont 1000 scalefont setfont\n";
        for (int c : codes) {
            char line[64];
            snprintf(line, sizeof line, "<%02x> stringwidth pop round cvi =\n", c);
            ps += line;
        }
    }
    std::string path = testing::TempDir() + std::to_string(getpid()) + "-ostrel-stringwidth.ps";
    writeFile(path, ps);
    int status = -1;
    std::string out =
        run("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + path, &status);
    unlink(path.c_str());
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    for (int i = 0; i < 5; i++) {
        AFM_FontInfo *info = builtin(styles[i]);
        ASSERT_STREQ(PRINT_FontName(info), names[i]);
        for (int c : codes) {
            int expect = -1;
            in >> expect;
            EXPECT_EQ(width(info, 1000, std::string(1, (char)c)), expect) << names[i] << " " << c;
        }
    }
}

TEST(LinkedListTest, KeepsOrderAndCurrentNode) {
    EXPECT_EQ(LIST_First(nullptr), nullptr);
    EXPECT_EQ(LIST_Count(nullptr), 0);
    EXPECT_EQ(KEYLIST_Remove(nullptr, nullptr), 0);
    LinkedList *list = LIST_Create();
    ASSERT_NE(list, nullptr);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(LIST_Next(list), nullptr);
    ASSERT_EQ(LIST_Append(list, &a), 1);
    ASSERT_EQ(LIST_Append(list, &b), 1);
    ASSERT_EQ(LIST_Append(list, &c), 1);
    EXPECT_EQ(LIST_Current(list), &c);
    EXPECT_EQ(LIST_Count(list), 3);
    EXPECT_EQ(LIST_First(list), &a);
    EXPECT_EQ(LIST_Next(list), &b);
    EXPECT_EQ(LIST_Next(list), &c);
    EXPECT_EQ(LIST_Next(list), nullptr);
    EXPECT_EQ(LIST_Next(list), nullptr);
    EXPECT_EQ(LIST_Last(list), &c);
    EXPECT_EQ(LIST_Prev(list), &b);
    EXPECT_EQ(LIST_Nth(list, 2), &c);
    EXPECT_EQ(LIST_Nth(list, 3), nullptr);
    EXPECT_EQ(KEYLIST_Select(list, &b), 1);
    EXPECT_EQ(LIST_Current(list), &b);
    int missing = 0;
    EXPECT_EQ(KEYLIST_Select(list, &missing), 0);
    EXPECT_EQ(LIST_Current(list), nullptr);
    EXPECT_EQ(KEYLIST_Remove(list, &c), 1);  // the tail
    EXPECT_EQ(LIST_Last(list), &b);
    EXPECT_EQ(KEYLIST_Remove(list, &a), 1);  // the head; b becomes current
    EXPECT_EQ(LIST_Current(list), &b);
    EXPECT_EQ(LIST_First(list), &b);
    EXPECT_EQ(LIST_Count(list), 1);
    EXPECT_EQ(KEYLIST_Remove(list, &a), 0);
    LIST_Destroy(list);
}
