// The preferences file: legacy and old-form lines read, a save that
// changes only the lines of changed values, and a failed save that leaves
// the old file as it was.
#include "shell/prefsfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "conductor/custom.h"
#include "conductor/diskcache.h"
#include "runtime/localfile.h"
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

TEST_F(PrefsFileTest, LegacyFileIsReadAndKeptAsItWasWritten) {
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

    // Saved with nothing changed since, the file stays as it was, its mode
    // too.
    ASSERT_EQ(chmod(Path("prefs").c_str(), 0640), 0);
    PREFS_MarkSaved();
    ASSERT_EQ(PREFS_WriteFile(), 1);
    EXPECT_EQ(Read(Path("prefs")), kOldFile);
    struct stat info;
    ASSERT_EQ(stat(Path("prefs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A fresh store reads the saved file as the first one.
    FreshStore();
    ASSERT_EQ(
        PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, Path("prefs").c_str()),
        1);
    EXPECT_EQ(Get("Home_URL"), "http://home.example/start.html");
    EXPECT_EQ(Get("Network_Timeout"), "30");
}

// A save writes what changed since the file was read, in the line that
// held it (its key spelled as the user spelled it, its form kept), or at
// the end when none did; every other line stays where and as it is, and no
// key is left with two lines.
TEST_F(PrefsFileTest, ASaveChangesOnlyTheLinesOfChangedValues) {
    const struct {
        const char *name, *file;
        std::vector<std::pair<const char *, const char *>> changes;
        const char *saved;
    } cases[] = {
        {"nothing changed",
         "# my settings\n\n[Velmarch;Ostrel] max_connections=1 \nOstrel home_page http://h/\n"
         "[Velmarch;Someone] Unknown_Key=x \n[Velmarch;Ostrel] Made_Up=1\n",
         {},
         "# my settings\n\n[Velmarch;Ostrel] max_connections=1 \nOstrel home_page http://h/\n"
         "[Velmarch;Someone] Unknown_Key=x \n[Velmarch;Ostrel] Made_Up=1\n"},
        {"a changed value in the middle",
         "[Velmarch;Ostrel] Home_URL=http://h/ \n[Velmarch;Ostrel] Email_Server=old.example \n"
         "# mail above\n[Velmarch;Ostrel] Network_Timeout=30 \n",
         {{"Email_Server", "new.example"}},
         "[Velmarch;Ostrel] Home_URL=http://h/ \n[Velmarch;Ostrel] Email_Server=new.example \n"
         "# mail above\n[Velmarch;Ostrel] Network_Timeout=30 \n"},
        {"a stale lower-case key",
         "[Velmarch;Ostrel] max_connections=1 \n[Velmarch;Ostrel] Home_URL=http://h/ \n",
         {{"Max_Connections", "4"}},
         "[Velmarch;Ostrel] max_connections=4 \n[Velmarch;Ostrel] Home_URL=http://h/ \n"},
        {"two lines for one key",
         "[Velmarch;Ostrel] max_connections=1 \n# kept\n[Velmarch;Ostrel] Max_Connections=4 \n",
         {{"Max_Connections", "6"}},
         "# kept\n[Velmarch;Ostrel] Max_Connections=6 \n"},
        {"an old-form line",
         "Ostrel home_page   http://old/\r\nOstrel autoload_images no\n",
         {{"Home_URL", "http://new/"}},
         "Ostrel home_page http://new/\nOstrel autoload_images no\n"},
        {"a word alone on its line",
         "[Velmarch;Ostrel]\n    Network_Timeout=30 \n",
         {{"Network_Timeout", "45"}},
         "[Velmarch;Ostrel]\n    Network_Timeout=45 \n"},
        {"a key the file lacks",
         "[Velmarch;Ostrel] Home_URL=http://h/ ",
         {{"Email_Server", "mail.example"}},
         "[Velmarch;Ostrel] Home_URL=http://h/ \n[Velmarch;Ostrel] Email_Server=mail.example \n"},
        {"cache commands and a value set back as it was",
         "[Velmarch;HTTP] disk_cache_alias=CD=/mnt/cd \n[Velmarch;Ostrel] Disk_Cache=a=/x.ndx \n"
         "[Velmarch;Ostrel] Disk_Cache=b=/y.ndx \n[Velmarch;Ostrel] Email_Server=mail.example \n",
         {{"Email_Server", "other.example"}, {"Email_Server", "mail.example"}},
         "[Velmarch;HTTP] disk_cache_alias=CD=/mnt/cd \n[Velmarch;Ostrel] Disk_Cache=a=/x.ndx \n"
         "[Velmarch;Ostrel] Disk_Cache=b=/y.ndx \n[Velmarch;Ostrel] Email_Server=mail.example \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreshStore();
        Write(Path("prefs"), c.file);
        ASSERT_EQ(PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions,
                                 Path("prefs").c_str()),
                  1);
        PREFS_MarkSaved();
        for (const auto &[key, value] : c.changes)
            PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
        ASSERT_EQ(PREFS_WriteFile(), 1);
        EXPECT_EQ(Read(Path("prefs")), c.saved);
        // Saved again at once, it stays as it is.
        ASSERT_EQ(PREFS_WriteFile(), 1);
        EXPECT_EQ(Read(Path("prefs")), c.saved);
    }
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
    // Values set since, from a page or a dialog, forge nothing either.
    Set("Email_Server", "mail.example\rHome_URL=http://forged2.example/");
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Home_URL=http://forged2.example/ x", "y");
    ASSERT_EQ(PREFS_WriteFile(), 1);
    EXPECT_EQ(Read(Path("prefs")).find("forged2"), std::string::npos);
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

// A preferences file of 300 MB was read whole before the first window
// (seconds, and its size in memory). It is now refused after the first
// few megabytes, the user is told why, and it is never saved over; a link
// to the file the user keeps elsewhere is written through, and stays.
TEST_F(PrefsFileTest, AHugeFileIsRefusedAndKeptAndALinkIsWrittenThrough) {
    const std::string huge = Path("huge-prefs");
    Write(huge, "[Velmarch;Ostrel] Home_URL=http://huge.example/ \n");
    ASSERT_EQ(truncate(huge.c_str(), 300LL << 20), 0);
    LOCALFILE_TakeNotes();
    ASSERT_EQ(PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, huge.c_str()), 1);
    EXPECT_NE(Get("Home_URL"), "http://huge.example/");
    EXPECT_EQ(LOCALFILE_TakeNotes(),
              "Could not read " + huge + ": it is too large to be read whole.");
    Set("Home_URL", "http://new.example/");
    testing::internal::CaptureStderr();
    EXPECT_EQ(PREFS_WriteFileTo(huge.c_str()), -1);
    testing::internal::GetCapturedStderr();
    struct stat info;
    ASSERT_EQ(stat(huge.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 300LL << 20);

    ASSERT_EQ(mkdir(Path("dotfiles").c_str(), 0700), 0);
    Write(Path("dotfiles/prefs"), "# mine\n");
    ASSERT_EQ(symlink("dotfiles/prefs", Path("linked").c_str()), 0);
    ASSERT_EQ(PREFS_WriteFileTo(Path("linked").c_str()), 1);
    ASSERT_EQ(lstat(Path("linked").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    const std::string written = Read(Path("dotfiles/prefs"));
    EXPECT_EQ(written.rfind("# mine\n", 0), 0u) << written;
    EXPECT_NE(written.find("Home_URL=http://new.example/"), std::string::npos) << written;
}

}  // namespace
