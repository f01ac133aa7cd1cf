/*
 * Checks the parser's flags, the exact usage text and the resources that come out of a real
 * toolkit start-up. Plain parses run in the test process and share the one global record, so the
 * tests that read flags after one reset it first. Cases that end in the usage text run in a child
 * process, because that path exits. The last test starts an X server to see the toolkit and the
 * parser divide the same words between them.
 */
#include <gtest/gtest.h>

#include "shell/cmdline.h"

#include <string>
#include <vector>

#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "testing/message_numbers.h"
#include "testing/process.h"
#include "testing/program/shell_app.h"
#include "testing/xserver.h"

namespace {

// Builds an argument vector like main's: a program name at index 0 and a null after the last word,
// which the count leaves out. The name goes in before the pointers are taken, as inserting later
// could move the strings.
void Parse(std::vector<std::string> words, int pass) {
    words.insert(words.begin(), "ostrel");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    MAIN_ParseCommandLine((int)words.size(), argv.data(), pass);
}

// Seventeen option lines, messages 505 to 521, framed by the heading and a blank line. Adding an
// option line to the messages means moving the upper number.
std::string UsageText() {
    std::string text = "\nUsage: ostrel [-options ...]\n\n";
    for (int n = 505; n <= 521; n++) text += std::string(MSG_TextOfNumber(n)) + "\n";
    return text + "\n";
}

// The words to parse and the four flag values expected afterwards; flags not listed here go
// unchecked.
struct FlagCase {
    std::vector<std::string> words;
    int depth, color, dither, defaultColormap;
};

// The pairs show order at work: "-dither -gray" ends without colour, while "-gray -dither" ends
// with it, and both keep depth 8.
TEST(CommandLine, LaterWordsWinForEachFlag) {
    const FlagCase cases[] = {
        {{}, 0, 1, 1, 1},
        {{"-1"}, 1, 0, 1, 1},
        {{"-1", "-24"}, 24, 1, 0, 0},
        {{"-dither", "-gray"}, 8, 0, 1, 1},
        {{"-gray", "-dither"}, 8, 1, 1, 1},
        {{"-8"}, 8, 1, 1, 1},
        {{"-24", "-default"}, 24, 1, 0, 1},
        {{"-default", "-private"}, 0, 1, 1, 0},
    };
    for (const FlagCase &c : cases) {
        MAIN_ResetCommandLineDefaults();
        Parse(c.words, 1);
        // The words are attached to each check, so a failure names its row of the table.
        std::string label = ::testing::PrintToString(c.words);
        EXPECT_EQ(MAIN_CmdLine.forcedDepth, c.depth) << label;
        EXPECT_EQ(MAIN_CmdLine.color, c.color) << label;
        EXPECT_EQ(MAIN_CmdLine.dither, c.dither) << label;
        EXPECT_EQ(MAIN_CmdLine.defaultColormap, c.defaultColormap) << label;
    }
}

TEST(CommandLine, ValueOptionsAndSwitches) {
    MAIN_ResetCommandLineDefaults();
    Parse({"-colors", "42", "-url", "http://a/", "-font", "fixed", "-noresources", "-debug"}, 1);
    EXPECT_EQ(MAIN_CmdLine.colorCount, 42);
    EXPECT_STREQ(MAIN_CmdLine.initialUrl, "http://a/");
    EXPECT_STREQ(MAIN_CmdLine.fontName, "fixed");
    // Counting the program name as 0, "fixed" is word 6.
    EXPECT_EQ(MAIN_CmdLine.fontArgIndex, 6);
    EXPECT_EQ(MAIN_CmdLine.minimalResources, 1);
    EXPECT_EQ(MAIN_CmdLine.verbose, 1);
    EXPECT_EQ(MAIN_CmdLine.debug, 1);

    // "-file" sets the same URL; a long one is cut to 1024 characters.
    std::string longUrl(2000, 'u');
    Parse({"-file", longUrl}, 1);
    EXPECT_EQ(std::string(MAIN_CmdLine.initialUrl), longUrl.substr(0, 1024));
    // "-debug" switched on the process-wide verbose setting, which would otherwise carry over into
    // later tests.
    MAIN_SetVerbose(0);
}

// "-display", "-fg" and "-qap" are all unknown to the parser; reaching the check at all shows that
// pass 0 did not exit on them.
TEST(CommandLine, FirstPassSkipsWordsTheToolkitWillTake) {
    MAIN_ResetCommandLineDefaults();
    Parse({"-display", ":9", "-fg", "red", "-8", "-qap"}, 0);
    EXPECT_EQ(MAIN_CmdLine.forcedDepth, 8);
}

TEST(CommandLine, UnknownWordInSecondPassPrintsUsageAndExits1) {
    // Matching is by exact case, so "-Verbose" is unknown, and a word without a dash is refused as
    // well.
    for (const char *word : {"-qap", "-Verbose", "stray"}) {
        testsupport::ChildResult r = testsupport::RunChild([&] {
            MAIN_SetExecutableName("ostrel");
            MAIN_ResetCommandLineDefaults();
            Parse({"-8", word}, 1);
        });
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.err, UsageText()) << word;
        // Standard output stays empty because the usage text goes to standard error.
        EXPECT_EQ(r.out, "") << word;
    }
}

TEST(CommandLine, ValueOptionAsLastWordPrintsUsageInEitherPass) {
    // In pass 0 an unknown word is forgiven but a missing value is not, so both passes must give
    // the same result.
    for (const char *word : {"-colors", "-url", "-file", "-font", "-fn"})
        for (int pass = 0; pass < 2; pass++) {
            testsupport::ChildResult r = testsupport::RunChild([&] {
                MAIN_SetExecutableName("ostrel");
                MAIN_ResetCommandLineDefaults();
                Parse({"-8", word}, pass);
            });
            EXPECT_EQ(r.status, 1) << word << " pass " << pass;
            EXPECT_EQ(r.err, UsageText()) << word;
        }
}

TEST(CommandLine, UsageLineForUrlIsExact) {
    EXPECT_STREQ(MSG_TextOfNumber(518),
                 " -url \"http://...\"        Specifies url to load on startup");
}

// The toolkit takes its own words and the option table's before pass 1, and
// the resources come back with their defaults or the values given.
TEST(CommandLine, ToolkitOptionsBecomeResources) {
    // The pixel values checked at the end depend on this screen being 24 bits deep.
    testsupport::XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    testsupport::ShellApp app;
    ASSERT_TRUE(app.Open(server.name(),
                         {"-fn", "fixed", "-home", "http://home/", "-dil", "-ics", "7", "-dcs", "9",
                          "-tmpdir", "/var/tmp", "-ngh", "-font", "6x13", "-fg", "red", "-24"}));
    // The toolkit's own "-font" takes the word too; pass 0 has seen it.
    EXPECT_EQ(app.remaining, (std::vector<std::string>{"-24"}));
    EXPECT_STREQ(MAIN_CmdLine.fontName, "6x13");
    const MainAppResources &r = MAIN_AppResources;
    EXPECT_STREQ(r.homeDocument, "http://home/");
    EXPECT_STREQ(r.tmpDirectory, "/var/tmp");
    EXPECT_TRUE(r.delayImageLoads);
    EXPECT_EQ(r.imageCacheSize, 7);
    EXPECT_EQ(r.documentCacheSize, 9);
    // From here on, most values were not given as words, so they show the defaults in the resource
    // table.
    EXPECT_EQ(r.defaultWidth, 700);
    EXPECT_EQ(r.defaultHeight, 600);
    EXPECT_EQ(r.historyExpireDays, 10);
    EXPECT_EQ(r.visitationHorizon, 1);
    EXPECT_EQ(r.colorLimit, 75);
    EXPECT_EQ(r.scrollbarSize, 18);
    EXPECT_EQ(r.anchorStyle, 0);
    EXPECT_STREQ(r.useWindowGravity, "Guess");
    // The toolkit's standard "-font" option sets the "font" resource, so the one word reaches both
    // this field and MAIN_CmdLine.fontName.
    EXPECT_STREQ(r.font, "6x13");
    EXPECT_EQ(r.httpProxy, nullptr);
    EXPECT_TRUE(r.useDefaultColormap);
    EXPECT_TRUE(r.showToolBar);
    // "#ffff00000000" on a 24-bit TrueColor visual.
    EXPECT_EQ(r.activeAnchorColor, 0xff0000u);
    EXPECT_EQ(r.foreground, 0xff0000u);  // from -fg
    EXPECT_EQ(r.background, 0xc4c4c4u);  // Motif's own default
}

}  // namespace
