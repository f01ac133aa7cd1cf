// Configuration paths, the built-in defaults with resources and
// environment, the customised defaults, colour preferences and the
// default files.
#include "shell/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "conductor/custom.h"
#include "runtime/str.h"
#include "shell/cmdline.h"
#include "shell/config_test_support.h"
#include "shell/services.h"
#include "testing/process.h"

namespace {

class ConfigPathsTest : public ConfigTest {};

TEST_F(ConfigPathsTest, FileNamesFollowTheirPrefixes) {
    struct Case {
        const char *name, *fromPrefs, *fromHome;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/etc/ostrel.prefs", "/etc/ostrel.prefs", "/etc/ostrel.prefs"},
        {"~/notes.html", "/home/someone/notes.html", "/home/someone/notes.html"},
        {"~other/notes.html", nullptr, nullptr},
        {"hotlist.html", "P/hotlist.html", "/home/someone/hotlist.html"},
    };
    for (const Case &c : cases) {
        const char *fromPrefs = CONFIG_FromPrefs(c.name);
        std::string expected = c.fromPrefs ? c.fromPrefs : "(null)";
        if (expected.rfind("P/", 0) == 0) expected = dir_ + expected.substr(1);
        EXPECT_EQ(fromPrefs ? fromPrefs : "(null)", expected) << (c.name ? c.name : "NULL");
        const char *fromHome = CONFIG_FromHome(c.name);
        EXPECT_STREQ(fromHome, c.fromHome) << (c.name ? c.name : "NULL");
    }
    // A path that does not fit is none: cut, it would name another file.
    const std::string fits(CONFIG_PATH_MAX - 2 - dir_.size(), 'a');
    ASSERT_NE(CONFIG_FromPrefs(fits.c_str()), nullptr);
    EXPECT_EQ(strlen(CONFIG_FromPrefs(fits.c_str())), static_cast<size_t>(CONFIG_PATH_MAX - 1));
    EXPECT_EQ(CONFIG_FromPrefs((fits + "a").c_str()), nullptr);
    EXPECT_EQ(CONFIG_FromPrefs(std::string(3000, 'a').c_str()), nullptr);
    EXPECT_EQ(CONFIG_FromPrefs(("/" + std::string(3000, 'a')).c_str()), nullptr);

    char buffer[CONFIG_PATH_MAX];
    EXPECT_EQ(std::string(CONFIG_HelpFile(buffer, "ostrel.prefs")),
              dir_ + "/root/help/ostrel.prefs");
    EXPECT_EQ(std::string(CONFIG_ComponentDirectory(buffer)), dir_ + "/root/lib");
    EXPECT_EQ(std::string(CONFIG_PrefsDirectory(buffer)), dir_);
}

// HOME decides the folder of the user's files once. One that cannot be used
// (too long for the files' names, empty, relative, a file, missing) is
// never used, nor anything else that outlives the run: the preference
// folder, and with it every file the browser keeps, and the cookie jar's
// folder are a private folder under TMPDIR, mode 0700, that the exit
// removes; "~/" names and downloads have no folder.
TEST_F(ConfigPathsTest, AnUnusableHomeLeavesOnlyAPrivateFolderForTheRun) {
    const char *old = getenv("HOME");
    const std::string saved = old ? old : "";
    const char *oldTemp = getenv("TMPDIR");
    const std::string savedTemp = oldTemp ? oldTemp : "";
    const std::string temp = Path("tmp"), home = Path("home"), file = Path("file");
    mkdir(temp.c_str(), 0700);
    mkdir(home.c_str(), 0700);
    Write(file, "a file\n");
    setenv("TMPDIR", temp.c_str(), 1);
    auto pref = [](const char *key) {
        return std::string(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key));
    };
    const std::string fits = "/" + std::string(CONFIG_PATH_MAX - 3, 'h');
    const struct {
        std::string home;
        bool usable;
    } cases[] = {
        {home, true},
        {"", false},
        {"relative/home", false},
        {file, false},
        {Path("missing"), false},
        {fits, false},  // fits, but is no folder
        {fits + "h", false},
        {"/" + std::string(70000, 'h'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.home.substr(0, 80) + " (" + std::to_string(c.home.size()) + ")");
        setenv("HOME", c.home.c_str(), 1);
        Set("Prefs_Directory", "");
        PREFS_InitUserIdentity();
        char jar[1200];
        const int jarFolder = SYS_GetHomeDir(jar, sizeof jar);
        if (c.usable) {
            EXPECT_EQ(pref("Home_Directory"), c.home);
            EXPECT_EQ(pref("Prefs_Directory"), c.home);
            EXPECT_EQ(jarFolder, 1);
            EXPECT_EQ(std::string(jar), c.home + "/");
            EXPECT_STREQ(CONFIG_PrivateFolder(), "");
            // Temporary files: the folder the user set, else TMPDIR.
            EXPECT_EQ(CONFIG_TempFolder(), temp);
            Set("User_Temp_Directory", " /var/tmp/mine/ ");
            EXPECT_EQ(CONFIG_TempFolder(), "/var/tmp/mine/");
            Set("User_Temp_Directory", "");
            continue;
        }
        const std::string own = CONFIG_PrivateFolder();
        ASSERT_EQ(own.rfind(temp + "/", 0), 0u) << own;
        struct stat info;
        ASSERT_EQ(stat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(pref("Home_Directory"), "");
        EXPECT_EQ(pref("Prefs_Directory"), own);
        EXPECT_EQ(jarFolder, 1);
        EXPECT_EQ(std::string(jar), own + "/");
        EXPECT_EQ(std::string(CONFIG_FromPrefs("hotlist.html")), own + "/hotlist.html");
        EXPECT_EQ(CONFIG_FromHome("~/notes.html"), nullptr);
        EXPECT_STREQ(CONFIG_FromPrefs("/etc/ostrel.prefs"), "/etc/ostrel.prefs");
        // Temporary files go to the private folder too, whatever the user
        // set; without one, nowhere.
        Set("User_Temp_Directory", "/var/tmp/mine/");
        EXPECT_EQ(CONFIG_TempFolder(), own);
        Set("User_Temp_Directory", "");
        // The exit takes the folder and all the run put in it.
        mkdir((own + "/cache").c_str(), 0700);
        Write(own + "/cache/main.ndx", "index\n");
        Write(own + "/cookie.jar", "jar\n");
        CONFIG_RemovePrivateFolder();
        EXPECT_NE(stat(own.c_str(), &info), 0);
        EXPECT_STREQ(CONFIG_PrivateFolder(), "");
        EXPECT_EQ(CONFIG_TempFolder(), "");
    }
    EXPECT_EQ(Read(file), "a file\n");
    EXPECT_EQ(testsupport::RunCommand("find " + testsupport::ShellQuote(temp) + " -mindepth 1", 10),
              "");
    if (old) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    if (oldTemp) setenv("TMPDIR", savedTemp.c_str(), 1);
    else unsetenv("TMPDIR");
    PREFS_InitUserIdentity();
}

// A home that is a link to a folder other users can write in was used
// with no word: they could put their own settings or cookies in place of
// the user's. It is said once at start; a link to a folder of the user's
// own, or a home that is no link, is no news.
TEST_F(ConfigPathsTest, AHomeThatIsALinkToAFolderOthersCanWriteInIsSaid) {
    const char *old = getenv("HOME");
    const std::string saved = old ? old : "";
    const std::string open = Path("open"), own = Path("own");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(symlink(open.c_str(), Path("to-open").c_str()), 0);
    ASSERT_EQ(symlink(own.c_str(), Path("to-own").c_str()), 0);
    const struct {
        std::string home;
        bool said;
    } cases[] = {{Path("to-open"), true}, {Path("to-own"), false}, {own, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.home);
        setenv("HOME", c.home.c_str(), 1);
        Set("Prefs_Directory", "");
        PREFS_InitUserIdentity();
        testing::internal::CaptureStderr();
        CONFIG_ReportUnusableHome();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            err.find("Your home " + c.home +
                     " is a link to a folder that other users can write in") != std::string::npos,
            c.said)
            << err;
    }
    if (old) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    PREFS_InitUserIdentity();
}

TEST_F(ConfigPathsTest, HomeAndInitialURLs) {
    struct Case {
        const char *value, *url;
    } cases[] = {
        {"http://home.example/", "http://home.example/"},
        {"/docs/start.html", "file:///docs/start.html"},
        {"start.html", "file://R/start.html"},
        {"mailto:someone", "file://R/mailto:someone"},
    };
    char buffer[CONFIG_PATH_MAX];
    for (const Case &c : cases) {
        std::string expected = c.url;
        size_t at = expected.find("R/");
        if (at != std::string::npos) expected.replace(at, 1, dir_ + "/root");
        Set("Home_URL", c.value);
        Set("Initial", c.value);
        EXPECT_EQ(std::string(CONFIG_HomeURL(buffer)), expected) << c.value;
        EXPECT_EQ(std::string(CONFIG_InitialURL(buffer)), expected) << c.value;
    }
    Set("Home_URL", "");
    Set("Initial", "");
    EXPECT_STREQ(CONFIG_HomeURL(buffer), "");
    EXPECT_EQ(std::string(CONFIG_InitialURL(buffer)), "file://" + dir_ + "/root/");
}

// Started without OSTREL_HOME from a folder that is no installation, the
// browser reads the first installation that holds the home page.
TEST_F(ConfigPathsTest, WithoutOstrelHomeTheFirstInstallationWithAHomePageIsTheRoot) {
    const std::string start = dir_ + "/start", beside = dir_ + "/beside", built = dir_ + "/built";
    for (const std::string &folder : {start, beside, built}) mkdir(folder.c_str(), 0700);
    auto page = [](const std::string &folder) {
        FILE *file = fopen((folder + "/index.html").c_str(), "w");
        ASSERT_NE(file, nullptr);
        fclose(file);
    };
    const std::vector<std::string> roots = {dir_ + "/missing", beside, built};
    EXPECT_EQ(CONFIG_FindRoot(start, roots), start);  // none holds a home page
    page(built);
    EXPECT_EQ(CONFIG_FindRoot(start, roots), built);
    page(beside);
    EXPECT_EQ(CONFIG_FindRoot(start, roots), beside);
    page(start);
    EXPECT_EQ(CONFIG_FindRoot(start, roots), start);  // the start folder is one
    EXPECT_EQ(CONFIG_FindRoot("", {}), "");

    // The program's own candidates end with the build tree's and the
    // install prefix's share folders.
    const std::vector<std::string> installed = CONFIG_InstalledRoots();
    ASSERT_GE(installed.size(), 2u);
    EXPECT_EQ(installed[installed.size() - 2], std::string(OSTREL_BINARY_DIR) + "/share");
    EXPECT_NE(installed.back().find("/ostrel"), std::string::npos);
}

TEST_F(ConfigPathsTest, BuiltinDefaultsLayerResourcesThenEnvironment) {
    setenv("WWW_HOME", "http://www-home.example/", 1);
    setenv("OSTREL_HOME", "/opt/ostrel", 1);
    setenv("WWW_PREFS", dir_.c_str(), 1);
    setenv("http_proxy", "http://proxy.example:3128/", 1);
    setenv("USER", "tester", 1);
    ConfigResources resources{};
    resources.initialURL = "http://from-command-line.example/";
    resources.httpProxy = "http://resource-proxy.example/";
    resources.historyExpireDays = 14;
    resources.delayImageLoads = 1;
    resources.dither = 1;
    resources.windowBackgroundColor = ConfigColor{1, 0xffff, 0x8000, 0, 42};
    PREFS_SetBuiltinDefaults(&resources);
    unsetenv("WWW_HOME");
    unsetenv("OSTREL_HOME");
    unsetenv("WWW_PREFS");
    unsetenv("http_proxy");

    char buffer[CONFIG_PATH_MAX];
    EXPECT_STREQ(CONFIG_InitialURL(buffer), "http://www-home.example/")
        << "WWW_HOME wins over -url";
    EXPECT_EQ(Get("Home_URL"), "http://www-home.example/");
    EXPECT_EQ(Get("Root_Directory"), "/opt/ostrel");
    EXPECT_EQ(Get("User_Name"), "tester");
    EXPECT_EQ(Get("Email_Address").rfind("tester@", 0), 0u);
    EXPECT_EQ(Get("Proxy_HTTP"), "http://proxy.example:3128/");
    EXPECT_EQ(Get("History_Expire_Days"), "14");
    EXPECT_EQ(Get("Auto_Load_Images"), "FALSE");
    EXPECT_EQ(Get("Dither_Colors"), "TRUE");
    EXPECT_EQ(Get("Use_Default_Color_Map"), "FALSE");
    EXPECT_EQ(Get("Window_BgColor"), "#ffff80000000");
    EXPECT_EQ(Received()["HTML.BODY background"], "#ffff80000000");
    EXPECT_EQ(UI_GetWindowBackground(), 42u) << "the resource's pixel is the document background";
    EXPECT_EQ(Get("Main_Cache_Dir"), dir_ + "/" + CM_GetResource("CM_CacheDir", 0));
    EXPECT_EQ(Get("Hotlist_File"), dir_ + "/" + CM_GetResource("CM_HotlistFile", 0));
    EXPECT_EQ(Get("Custom_Print_Command"), "lpr");
    EXPECT_EQ(Get("Enable_Disk_Cache"), "FALSE");
    EXPECT_EQ(Get("Root_Directory").find("Root"), std::string::npos);

    EXPECT_EQ(PREFS_SetTableDefaults(), 1);
    // All 26 customised defaults are set, over the built-in ones.
    for (const CustomizedDefault &entry : CM_PrefDefaults) {
        ASSERT_NE(entry.value, nullptr) << entry.prefName;
        EXPECT_EQ(Get(entry.prefName), entry.value) << entry.prefName;
    }
}

TEST_F(ConfigPathsTest, StartUpDefaultsComeFromTheCommandLineAndResources) {
    MAIN_ResetCommandLineDefaults();
    MainAppResources saved = MAIN_AppResources;
    snprintf(MAIN_CmdLine.initialUrl, sizeof MAIN_CmdLine.initialUrl, "%s",
             "http://first.example/");
    MAIN_CmdLine.defaultColormap = 1;
    char proxy[] = "http://gopher-proxy.example/", empty[] = "";
    MAIN_AppResources.gopherProxy = proxy;
    MAIN_AppResources.tmpDirectory = empty;
    MAIN_AppResources.visitationHorizon = 9;
    MAIN_AppResources.delayImageLoads = False;
    PREFS_SetBuiltinDefaults(nullptr);
    MAIN_AppResources = saved;
    MAIN_ResetCommandLineDefaults();
    if (getenv("WWW_HOME")) GTEST_SKIP() << "WWW_HOME decides the first document here";
    EXPECT_EQ(Get("Initial"), "http://first.example/");
    EXPECT_EQ(Get("Use_Default_Color_Map"), "TRUE");
    EXPECT_EQ(Get("Proxy_GOPHER"), getenv("gopher_proxy") ? getenv("gopher_proxy") : proxy);
    EXPECT_EQ(Get("Use_Temp_Viewer_Files"), "FALSE") << "an empty resource counts as not set";
    EXPECT_EQ(Get("Visitation_Horizon"), "9");
    EXPECT_EQ(Get("Auto_Load_Images"), "TRUE");
}

TEST_F(ConfigPathsTest, ColourPreferencesParseFourFormsAndPassThemOn) {
    struct Case {
        const char *value, *stored;
        bool passed;
    } cases[] = {
        {"255,0,0", "#00ff00000000", true},  // decimal: 16-bit components, a very dark red
        {"255, 0, 0", "#00ff00000000", true},
        {"#ff0000", "#ff0000000000", true},  // two-digit hexadecimal: full red
        {"ff0000", "#ff0000000000", true},
        {"#ffff00008000", "#ffff00008000", true},
        {"ffff00008000", "#ffff00008000", true},
        {"red", "red", false},
        {"#ff00", "#ff00", false},
    };
    for (const Case &c : cases) {
        Received().clear();
        PREFS_SetOption(PREFS_VENDOR, "TEXT", "BODY background",
                        "");  // the store passes on changes only
        Received().clear();
        EXPECT_EQ(PREFS_SetColorPref(PREFS_VENDOR, PREFS_BROWSER, "Window_BgColor", c.value), 1);
        EXPECT_EQ(Get("Window_BgColor"), c.stored) << c.value;
        EXPECT_EQ(Received().count("TEXT.BODY background"), c.passed ? 1u : 0u) << c.value;
    }
    unsigned short red = 0, green = 1, blue = 1;
    EXPECT_EQ(PREFS_GetBrowserColor("Window_BgColor", &red, &green, &blue, nullptr), 1);
    EXPECT_EQ(red, 0xffff);
    EXPECT_EQ(blue, 0x8000);

    Received().clear();
    PREFS_SetColorPref(PREFS_VENDOR, PREFS_BROWSER, "Highlight_Color", "#102030");
    EXPECT_EQ(Received()["HTML.HL color"], "#100020003000");
    EXPECT_EQ(Received()["HTML.A:active color"], "#100020003000");
    EXPECT_EQ(Received()["TEXT.HL color"], "#100020003000");
    PREFS_SetColorPref(PREFS_VENDOR, PREFS_BROWSER, "Anchor_Color_Been_There", "#000080");
    EXPECT_EQ(Received()["HTML.A:visited color"], "#000000008000");
    // Another section keeps its value but tells nobody.
    Received().clear();
    EXPECT_EQ(PREFS_SetColorPref(PREFS_VENDOR, "HTML", "BODY color", "#010203"), 1);
    EXPECT_EQ(Received()["HTML.BODY color"], "#010002000300");
    EXPECT_EQ(Received().size(), 1u);
}

TEST_F(ConfigPathsTest, DefaultFilesAreCopiedOnlyWhenMissing) {
    std::filesystem::create_directories(dir_ + "/root/help");
    Write(dir_ + "/root/help/" + CM_GetResource("CM_CustomHotlistFile", 0), "installed hotlist\n");
    Write(dir_ + "/root/help/" + CM_GetResource("CM_CustomHistoryFile", 0), "installed history\n");
    Set("Hotlist_File", "my-hotlist.html");  // relative: in the preferences directory
    Set("Global_History_File", Path("my-history.html").c_str());
    Write(Path("my-history.html"), "mine\n");
    PREFS_CopyDefaultFiles();
    EXPECT_EQ(Read(Path("my-hotlist.html")), "installed hotlist\n");
    EXPECT_EQ(Read(Path("my-history.html")), "mine\n");
}

// A first start reads the installation's lists and copies them only once
// its window is up: until then nothing is written, and a list saved
// meanwhile is kept, not replaced by the installation's.
TEST_F(ConfigPathsTest, PlannedDefaultCopiesWaitAndKeepWhatWasSavedMeanwhile) {
    const std::string help = dir_ + "/root/help/";
    std::filesystem::create_directories(help);
    Write(help + CM_GetResource("CM_CustomHotlistFile", 0), "installed hotlist\n");
    Write(help + CM_GetResource("CM_CustomHistoryFile", 0), "installed history\n");
    Set("Hotlist_File", Path("hotlist.html").c_str());
    Set("Global_History_File", Path("history.html").c_str());
    PREFS_PlanDefaultCopies();
    EXPECT_FALSE(std::filesystem::exists(Path("hotlist.html")));
    EXPECT_FALSE(std::filesystem::exists(Path("history.html")));
    EXPECT_EQ(Read(CONFIG_ListToLoad("Hotlist_File")), "installed hotlist\n");
    EXPECT_EQ(Read(CONFIG_ListToLoad("Global_History_File")), "installed history\n");
    Write(Path("history.html"), "saved meanwhile\n");
    PREFS_CopyPlannedDefaults();
    EXPECT_EQ(Read(Path("hotlist.html")), "installed hotlist\n");
    EXPECT_EQ(Read(Path("history.html")), "saved meanwhile\n");
    // Once copied, the lists are the user's own.
    EXPECT_EQ(CONFIG_ListToLoad("Hotlist_File"), Path("hotlist.html"));
    EXPECT_EQ(CONFIG_ListToLoad("Global_History_File"), Path("history.html"));
    // A later start with its own lists plans nothing.
    PREFS_PlanDefaultCopies();
    EXPECT_EQ(CONFIG_ListToLoad("Hotlist_File"), Path("hotlist.html"));
}

// Only a regular file of bounded size is copied from the installation: a
// link to an endless device or a pipe, or a huge file, is skipped (and
// said), and the start-up goes on at once.
TEST_F(ConfigPathsTest, DefaultFilesAreCopiedOnlyWhenRegularAndBounded) {
    const std::string help = dir_ + "/root/help/";
    const std::string source = help + CM_GetResource("CM_CustomHistoryFile", 0);
    std::filesystem::create_directories(help);
    Set("Hotlist_File", "");
    Set("Global_History_File", Path("history.html").c_str());
    const struct {
        const char *name;
        std::function<void()> make;
        bool copied;
    } cases[] = {
        {"link to /dev/zero", [&] { EXPECT_EQ(symlink("/dev/zero", source.c_str()), 0); }, false},
        {"pipe", [&] { EXPECT_EQ(mkfifo(source.c_str(), 0600), 0); }, false},
        {"folder", [&] { EXPECT_EQ(mkdir(source.c_str(), 0700), 0); }, false},
        {"one byte too many",
         [&] {
             Write(source, "");
             EXPECT_EQ(truncate(source.c_str(), CONFIG_DEFAULT_FILE_MAX + 1), 0);
         },
         false},
        {"as large as may be",
         [&] {
             Write(source, "");
             EXPECT_EQ(truncate(source.c_str(), CONFIG_DEFAULT_FILE_MAX), 0);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(source);
        std::filesystem::remove(Path("history.html"));
        c.make();
        PREFS_CopyDefaultFiles();
        struct stat info;
        const bool there = stat(Path("history.html").c_str(), &info) == 0;
        EXPECT_EQ(there, c.copied);
        if (there) {
            EXPECT_EQ(info.st_size, CONFIG_DEFAULT_FILE_MAX);
        }
        // Nothing else beside it: no temporary file left.
        EXPECT_EQ(
            testsupport::RunCommand(
                "find " + testsupport::ShellQuote(dir_) + " -maxdepth 1 -name 'history*'", 10),
            there ? Path("history.html") + "\n" : "");
    }
    std::filesystem::remove(source);
}

}  // namespace
