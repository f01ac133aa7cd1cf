// The preferences file: legacy and old-form lines read, the file written
// byte for byte again, Disk_Cache lines carried over, and a failed save
// that leaves the old file as it was.
#include "shell/prefsfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "conductor/custom.h"
#include "conductor/diskcache.h"
#include "shell/config_test_support.h"

namespace {

class PrefsFileTest : public ConfigTest {};

const char kOldFile[] =
    "Ostrel home_page http://home.example/start.html\n"
    "Ostrel autoload_images no\n"
    "Ostrel style_sheet /etc/sheet\n"
    "Ostrel proxy_server http://proxy.example:8080/\n"
    "Ostrel background_color 255,0,0\n"
    "Ostrel anchor_color #0000ff\n"
    "[Velmarch;Ostrel] underline_links=yes \n"
    "[Velmarch;Ostrel] Root_Directory=/elsewhere \n"
    "[Velmarch;Ostrel] Email_Server=mail.example \n"
    "[Velmarch;Ostrel] pre_font_name=  Lucida Typewriter\t \r\n"
    "[Velmarch;Ostrel] Disk_Cache=cd=/mnt/cd/extra.ndx \n"
    "[Velmarch;HTTP] disk_cache_alias=CD=/mnt/cd \n"
    "[Velmarch;Other] Custom_Print_Command=lp -d other \n"
    "[Velmarch;Ostrel]\n"
    "    Network_Timeout=30 \n"
    "Unrelated line here\n";

TEST_F(PrefsFileTest, LegacyFileRoundTripsByteExact) {
    Write(Path("prefs"), kOldFile);
    ASSERT_EQ(
        PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, Path("prefs").c_str()),
        1);
    EXPECT_EQ(Get("Home_URL"), "http://home.example/start.html");
    EXPECT_EQ(Get("Auto_Load_Images"), "FALSE");
    EXPECT_EQ(Get("Underline_Links"), "TRUE");
    EXPECT_EQ(Get("Monospace_Font_Name"), "Lucida Typewriter");
    EXPECT_EQ(Get("Window_BgColor"), "#00ff00000000");  // decimal: 16-bit components
    EXPECT_EQ(Get("Anchor_Color"), "#00000000ff00");
    EXPECT_EQ(Get("Network_Timeout"), "30");  // a lone first word takes the next line
    EXPECT_EQ(Get("Custom_Print_Command"), "") << "another section's line is skipped";
    EXPECT_EQ(Received()["HTML.BODY background"], "#00ff00000000");
    EXPECT_EQ(Received()["HTML.A:link color"], "#00000000ff00");

    ASSERT_EQ(PREFS_WriteFile(), 1);
    std::string first = Read(Path("prefs"));
    EXPECT_EQ(first.find("Root_Directory"), std::string::npos);
    EXPECT_EQ(first.find("style_sheet"), std::string::npos);
    EXPECT_EQ(first.find("proxy_server"), std::string::npos);
    for (const char *line : {"[Velmarch;Ostrel] Home_URL=http://home.example/start.html \n",
                             "[Velmarch;Ostrel] Auto_Load_Images=FALSE \n",
                             "[Velmarch;Ostrel] Window_BgColor=#00ff00000000 \n",
                             "[Velmarch;Ostrel] Monospace_Font_Name=Lucida Typewriter \n"})
        EXPECT_NE(first.find(line), std::string::npos) << line;
    // The cache commands are carried over, in the browser's own section.
    std::string tail =
        "[Velmarch;Ostrel] Disk_Cache=cd=/mnt/cd/extra.ndx \n"
        "[Velmarch;Ostrel] Disk_Cache_Alias=CD=/mnt/cd \n";
    ASSERT_GE(first.size(), tail.size());
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    struct stat info;
    ASSERT_EQ(stat(Path("prefs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A fresh store reads the saved file and saves it byte for byte again.
    FreshStore();
    ASSERT_EQ(
        PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, Path("prefs").c_str()),
        1);
    ASSERT_EQ(PREFS_WriteFile(), 1);
    EXPECT_EQ(Read(Path("prefs")), first);
}

TEST_F(PrefsFileTest, LegacyKeysMapAsTheTableSays) {
    struct Case {
        const char *key, *value, *stored, *as;
    } cases[] = {
        {"home_page", " http://h/ ", "Home_URL", "http://h/"},
        {"news_server", "news.example", "Server_NNTP", "news.example"},
        {"visitation_limit", "12", "Visitation_Horizon", "12"},
        {"print_command", "lpr -P x", "Custom_Print_Command", "lpr -P x"},
        {"custom_print_command", "lp", "Custom_Print_Command", "lp"},
        {"text_color", "#000000", "Window_Color_Text", "#000000000000"},
        {"show_server_messages", "yes", "Show_Server_Errors", "TRUE"},
        {"main_cache_dir", "cachedir", "Main_Cache_Dir", nullptr},
        {"Home_Page", "http://case/", "Home_Page", "http://case/"},
    };
    for (const Case &c : cases) {
        PREFS_MapLegacyKey(PREFS_VENDOR, PREFS_BROWSER, c.key, c.value);
        std::string expected = c.as ? c.as : dir_ + "/cachedir";
        EXPECT_EQ(Get(c.stored), expected) << c.key;
    }
    EXPECT_EQ(Received()["TEXT.BODY color"], "#000000000000");
}

TEST_F(PrefsFileTest, AFailedSaveLeavesTheOldFile) {
    Write(Path("prefs"), kOldFile);
    Set("Home_URL", "http://new.example/");
    // The file system runs out of room for the new file.
    struct rlimit old, small = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    small.rlim_cur = 512;
    small.rlim_max = old.rlim_max;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = PREFS_WriteFile();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Read(Path("prefs")), kOldFile);
    struct stat info;
    EXPECT_NE(stat(Path("prefs$$").c_str(), &info), 0) << "the partial file is removed";

    // No file can be made at all: a file stands where the directory should.
    Write(Path("blocker"), "");
    Set("Prefs_Directory", Path("blocker").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(PREFS_WriteFile(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to open temporary preference file.\n");
    EXPECT_EQ(Read(Path("prefs")), kOldFile);
}

TEST_F(PrefsFileTest, SavingNeverForgesAnotherOption) {
    // An old-form line takes its key up to the first blank, "=" and all; a
    // value may hold a carriage return.
    Write(Path("prefs"),
          "Ostrel Home_URL=http://forged.example/ x\n"
          "[Velmarch;Ostrel] Email_Server=mail.example\rHome_URL=http://forged.example/ \n");
    ASSERT_EQ(
        PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, Path("prefs").c_str()),
        1);
    std::string home = Get("Home_URL");
    ASSERT_EQ(PREFS_WriteFile(), 1);
    EXPECT_EQ(Read(Path("prefs")).find("forged"), std::string::npos);
    FreshStore();
    ASSERT_EQ(
        PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, Path("prefs").c_str()),
        1);
    EXPECT_EQ(Get("Home_URL"), home);
}

// "Initial" is this run's first document ("-url", WWW_HOME or the built-in
// page): a saved one would replace the next run's "-url" for good.
TEST_F(PrefsFileTest, TheRunsFirstDocumentIsNeitherSavedNorReadBack) {
    Set("Initial", "http://given-this-time/");
    ASSERT_EQ(PREFS_WriteFile(), 1);
    EXPECT_EQ(Read(Path("prefs")).find("Initial"), std::string::npos) << Read(Path("prefs"));
    // A file saved before still holds the first document of its own run.
    Write(Path("prefs"),
          "[Velmarch;Ostrel] Initial=http://an-earlier-run/ \n"
          "Ostrel Initial http://an-earlier-run/\n"
          "[Velmarch;Ostrel] Email_Server=mail.example \n");
    ASSERT_EQ(
        PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, Path("prefs").c_str()),
        1);
    EXPECT_EQ(Get("Initial"), "http://given-this-time/");
    EXPECT_EQ(Get("Email_Server"), "mail.example");
}

TEST_F(PrefsFileTest, ReadFilesTakesTheSystemFileThenTheUsers) {
    std::filesystem::create_directories(dir_ + "/root/help");
    Write(dir_ + "/root/help/ostrel.prefs",
          "[Velmarch;Ostrel] Home_URL=http://system/ \n[Velmarch;Ostrel] Email_Server=smtp.system "
          "\n");
    Write(Path("prefs"), "[Velmarch;Ostrel] Home_URL=http://user/ \n");
    // Keep the disk cache out of this test.
    DCACHE_Options.SetOption("enable_disk_cache", "FALSE");
    ASSERT_EQ(PREFS_ReadConductorPrefs(), 1);
    DCACHE_Reset();
    EXPECT_EQ(Get("Home_URL"), "http://user/");
    EXPECT_EQ(Get("Email_Server"), "smtp.system");
    EXPECT_EQ(Get("Left_Margin"), CM_PrefDefaults[17].value)
        << "the customised defaults come first";
}

}  // namespace
