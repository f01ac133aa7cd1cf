// The disk cache store on a real directory: the index file read and
// written, purge order checked with stat, aliases, expiry, clearing, the
// orphan sweep, and the Disk_Cache options.
#include "conductor/diskcache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "conductor/prefs.h"
#include "include/window_services.h"
#include "runtime/dict.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/startlog.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

class DiskCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("ostrel-dcache");
        ASSERT_FALSE(root_.empty());
        cache_ = root_ + "/cache/";
        DCACHE_Reset();
        ASSERT_EQ(PREFS_Initialize(), 1);
        PREFS_LoadConductorDefaults();
        ASSERT_EQ(PREFS_RegisterHandler(PREFS_VENDOR, "Disk_Cache", &DCACHE_Options), 1);
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory", root_.c_str());
        Option("main_cache_dir", cache_.c_str());
    }
    void TearDown() override {
        DCACHE_Reset();
        PREFS_Terminate();
        testsupport::RemoveTree(root_);
    }
    static void Option(const char *name, const char *value) {
        ASSERT_EQ(DCACHE_Options.SetOption(name, value), 1) << name;
    }
    static void MakeFile(const std::string &path, off_t size) {
        std::ofstream(path, std::ios::binary).close();
        ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
    }
    static long long SizeOf(const std::string &path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    }
    static std::string Read(const std::string &path) { return testsupport::ReadFile(path); }
    static void Write(const std::string &path, const std::string &text) {
        testsupport::WriteFile(path, text);
    }
    // An "F" line with a data file of the given size in the cache.
    std::string Cached(const std::string &url, const std::string &file, off_t size, unsigned hits,
                       long access, long expiry = 0) {
        MakeFile(cache_ + file, size);
        return "F\t" + url + "\t" + std::to_string(size) + "\t100\t" + std::to_string(expiry) +
               "\t" + std::to_string(access) + "\ttext/html\t" + cache_ + file + "\t" +
               std::to_string(hits) + "\t0\n";
    }
    std::string root_, cache_;
};

TEST_F(DiskCacheTest, FirstUseCreatesAPrivateDirectoryAndLogsIt) {
    size_t logFrom = MAIN_LogLength();
    DCACHE_Start();
    struct stat info;
    ASSERT_EQ(stat(cache_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::string log(MAIN_LogText() + logFrom);
    EXPECT_EQ(log,
              "The main cache directory did not exist and was created at " + root_ + "/cache.\n");
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, "Disk_Cache", "main_cache_dir"), cache_.c_str());
    EXPECT_STREQ(DCACHE_IndexPath(), (cache_ + "main.ndx").c_str());
}

// The browser's defaults load these commands empty before the cache's
// directory is known: nothing may start then.
TEST_F(DiskCacheTest, EmptyIndexAndAliasCommandsStartNothing) {
    Option("main_cache_dir", "relative_cache_dir");
    EXPECT_EQ(DCACHE_AddAliasPref(""), 0);
    EXPECT_EQ(DCACHE_AddIndexPref(""), 0);
    EXPECT_FALSE(std::filesystem::exists("relative_cache_dir"));
    Option("main_cache_dir", cache_.c_str());
    EXPECT_EQ(DCACHE_AddAliasPref("CD=/nowhere"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(cache_));
}

TEST_F(DiskCacheTest, PurgeRemovesLowestHitsThenOldestAccessUntilTheNewDocumentFits) {
    std::filesystem::create_directory(cache_);
    // 5000 KB = 5,120,000 bytes; five documents of 1,020,000 bytes hold 5,100,000.
    Write(cache_ + "main.ndx",
          Cached("http://a/", "a", 1020000, 3, 50) + Cached("http://b/", "b", 1020000, 1, 40) +
              Cached("http://c/", "c", 1020000, 1, 30) + Cached("http://d/", "d", 1020000, 2, 10) +
              Cached("http://e/", "e", 1020000, 1, 30));
    DCACHE_Start();
    ASSERT_EQ(DCACHE_GetTotalBytes(), 5100000);
    CacheEntry *entry = DCACHE_NewEntry("http://new/", ATOM_FromString("text/html"), 100000);
    ASSERT_NE(entry, nullptr);
    // Room for 100,000 more means a total of at most 5,020,000: c goes
    // (hits 1, access 30, first in index order), the total is then 4,080,000.
    EXPECT_EQ(SizeOf(cache_ + "c"), -1);
    for (const char *kept : {"a", "b", "d", "e"}) EXPECT_EQ(SizeOf(cache_ + kept), 1020000) << kept;
    EXPECT_EQ(DCACHE_GetTotalBytes(), 4080000);

    // A bigger document needs two more victims: e (same hits, same
    // access, later in the index), then b.
    DCACHE_DiscardEntry(entry);
    entry = DCACHE_NewEntry("http://big/", ATOM_FromString("text/html"), 3000000);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(SizeOf(cache_ + "e"), -1);
    EXPECT_EQ(SizeOf(cache_ + "b"), -1);
    EXPECT_EQ(SizeOf(cache_ + "d"), 1020000);
    EXPECT_EQ(SizeOf(cache_ + "a"), 1020000);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 2040000);

    // The prepared data file is private and named as the sweep expects.
    std::string name = std::filesystem::path(entry->path).filename();
    EXPECT_EQ(name.size(), 12u);
    EXPECT_EQ(name.rfind("vo", 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(entry->path, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    MakeFile(entry->path, 3000000);
    ASSERT_EQ(DCACHE_CommitEntry(entry, "http://big/"), 1);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 5040000);
    // A document larger than the whole cache (a big download) is not kept,
    // and nothing goes for it; nor when it said no length and outgrew it.
    EXPECT_EQ(DCACHE_NewEntry("http://huge/", 0, 6000000), nullptr)
        << "nothing can make that much room";
    EXPECT_EQ(DCACHE_GetTotalBytes(), 5040000);
    entry = DCACHE_NewEntry("http://unsaid/", 0, 1024);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 5040000);
    MakeFile(entry->path, 6000000);
    const std::string unsaid = entry->path;
    EXPECT_EQ(DCACHE_CommitEntry(entry, "http://unsaid/"), 0);
    EXPECT_EQ(SizeOf(unsaid), -1);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 5040000);
    EXPECT_EQ(DCACHE_EntryCount(), 3);
    for (const char *kept : {"a", "d"}) EXPECT_EQ(SizeOf(cache_ + kept), 1020000) << kept;
}

TEST_F(DiskCacheTest, MainIndexKeepsOnlyEntriesWhoseFilesMatch) {
    std::filesystem::create_directory(cache_);
    std::string good = Cached("http://good/", "good", 10, 0, 5);
    std::string resized = Cached("http://resized/", "resized", 10, 0, 5);
    MakeFile(cache_ + "resized", 11);
    std::string index = good + resized + "F\thttp://missing/\t10\t1\t0\t1\ttext/html\t" + cache_ +
                        "missing\n"
                        "F\thttp://short/\t10\t1\t0\n"
                        "X\tnonsense\n"
                        "F http://spaced/ 10 100 0 5 text/plain good\n";
    // Lines naming the index itself, by its name and by another spelling,
    // with the size it has: purging them would delete the index.
    const std::string self =
        "F\thttp://self/\t%zu\t1\t0\t1\ttext/html\tmain.ndx\n"
        "F\thttp://self2/\t%zu\t1\t0\t1\ttext/html\t" +
        cache_ + "./main.ndx\n";
    // The size the index will have once the lines give it: each "%zu"
    // becomes that number.
    const size_t fixed = index.size() + self.size() - 2 * 3;
    size_t whole = fixed;
    while (fixed + 2 * std::to_string(whole).size() != whole)
        whole = fixed + 2 * std::to_string(whole).size();
    char lines[1024];
    snprintf(lines, sizeof lines, self.c_str(), whole, whole);
    index += lines;
    Write(cache_ + "main.ndx", index);
    ASSERT_EQ(SizeOf(cache_ + "main.ndx"), static_cast<long long>(whole));
    DCACHE_Start();
    EXPECT_EQ(DCACHE_EntryCount(), 2);
    EXPECT_EQ(DCACHE_Lookup("http://self/", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(DCACHE_Lookup("http://self2/", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 20);
    int type = 0;
    int64_t size = 0;
    char *path = nullptr;
    ASSERT_NE(DCACHE_Lookup("http://spaced/", &type, &size, &path), nullptr);
    // A path without a slash is the file of that name beside the index.
    EXPECT_STREQ(path, (cache_ + "good").c_str());
    EXPECT_STREQ(ATOM_ToString(type), "text/plain");
    EXPECT_EQ(size, 10);
    MEM_Free(path);
    EXPECT_EQ(DCACHE_Lookup("http://resized/", nullptr, nullptr, nullptr), nullptr);
}

// An index an earlier run wrote with hosts in another case or with a
// final dot names the documents the browser asks for now: they are found,
// not fetched and stored a second time.
TEST_F(DiskCacheTest, IndexEntriesOfAnEarlierRunAreFoundUnderTheHostAsReadNow) {
    std::filesystem::create_directory(cache_);
    Write(cache_ + "main.ndx", Cached("http://Mixed.Example:80/a?Q=1", "a", 10, 0, 5) +
                                   Cached("HTTP://WWW.Example.ORG./b", "b", 10, 0, 5) +
                                   Cached("http://www.example.org/b", "b2", 10, 0, 5));
    DCACHE_Start();
    EXPECT_EQ(DCACHE_EntryCount(), 2);  // the second spelling is the same URL
    const struct {
        const char *url;
        const char *file;  // NULL: no entry
    } lookups[] = {
        {"http://mixed.example/a?Q=1", "a"},
        {"http://mixed.example/a?q=1", nullptr},
        {"http://www.example.org/b", "b"},
    };
    for (const auto &l : lookups) {
        char *path = nullptr;
        void *entry = DCACHE_Lookup(l.url, nullptr, nullptr, &path);
        EXPECT_EQ(entry != nullptr, l.file != nullptr) << l.url;
        if (l.file) {
            EXPECT_STREQ(path, (cache_ + l.file).c_str()) << l.url;
        }
        MEM_Free(path);
    }
}

// The index file is read by whoever can read the home: a URL with a
// password gets no entry, and one an older run kept is not written back.
TEST_F(DiskCacheTest, NoUrlWithAPasswordIsKeptOnDisk) {
    std::filesystem::create_directory(cache_);
    Write(cache_ + "main.ndx", Cached("ftp://alice:secret@old/a", "voOldOne.tmp", 3, 0, 1) +
                                   Cached("ftp://alice@kept/a", "voKeptOn.tmp", 4, 0, 1));
    DCACHE_Start();
    for (const char *url : {"ftp://alice:secret@h/a.html", "http://u:secret@h/", "ftp:u:secret@h/"})
        EXPECT_EQ(DCACHE_NewEntry(url, ATOM_FromString("text/html"), 1), nullptr) << url;
    DCACHE_Shutdown();
    const std::string index = Read(cache_ + "main.ndx");
    EXPECT_EQ(index.find("secret"), std::string::npos) << index;
    EXPECT_NE(index.find("ftp://alice@kept/a"), std::string::npos) << index;
    EXPECT_EQ(SizeOf(cache_ + "voOldOne.tmp"), -1) << "its document goes with it";
}

TEST_F(DiskCacheTest, ExitWritesTheIndexAndSweepsOnlyOurOrphans) {
    std::filesystem::create_directory(cache_);
    Write(cache_ + "main.ndx", Cached("http://kept/", "kept", 7, 4, 99, 0));
    DCACHE_Start();
    CacheEntry *entry = DCACHE_NewEntry("http://fresh/page?q=1", ATOM_FromString("image/gif"), 3);
    ASSERT_NE(entry, nullptr);
    Write(entry->path, "GIF");
    std::string freshPath = entry->path;
    ASSERT_EQ(DCACHE_CommitEntry(entry, "http://fresh/page?q=1"), 1);
    CacheEntry *blank = DCACHE_NewEntry("http://with space/", ATOM_FromString("text/html"), 1);
    Write(blank->path, "x");
    std::string blankPath = blank->path;
    ASSERT_EQ(DCACHE_CommitEntry(blank, "http://with space/"), 1);
    CacheEntry *fresh = DCACHE_Lookup("http://fresh/page?q=1", nullptr, nullptr, nullptr);
    fresh->modified = 111;
    fresh->lastAccess = 222;
    DCACHE_Touch(fresh);
    fresh->lastAccess = 333;
    MakeFile(cache_ + "voAbCdEf.tmp", 5);  // an orphan of an earlier run
    MakeFile(cache_ + "vocalist.txt", 5);  // the user's, whatever its name
    MakeFile(cache_ + "notes", 5);

    DCACHE_Shutdown();
    EXPECT_EQ(Read(cache_ + "main.ndx"),
              "F\thttp://kept/\t7\t100\t0\t99\ttext/html\t" + cache_ +
                  "kept\t4\t0\n"
                  "F\thttp://fresh/page?q=1\t3\t111\t0\t333\timage/gif\t" +
                  freshPath + "\t1\t0\n");
    struct stat info;
    ASSERT_EQ(stat((cache_ + "main.ndx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SizeOf(cache_ + "voAbCdEf.tmp"), -1);
    EXPECT_EQ(SizeOf(blankPath), -1) << "an entry that cannot be indexed is swept with the orphans";
    EXPECT_EQ(SizeOf(cache_ + "vocalist.txt"), 5);
    EXPECT_EQ(SizeOf(cache_ + "notes"), 5);
    EXPECT_EQ(SizeOf(cache_ + "kept"), 7);
    EXPECT_EQ(SizeOf(freshPath), 3);

    // The next run finds both documents again.
    DCACHE_Reset();
    Option("main_cache_dir", cache_.c_str());
    DCACHE_Start();
    EXPECT_EQ(DCACHE_EntryCount(), 2);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 10);
}

TEST_F(DiskCacheTest, ClearingNowEmptiesTheCacheButLeavesOtherFiles) {
    std::filesystem::create_directory(cache_);
    std::string outside = root_ + "/precious";
    MakeFile(outside, 4);
    Write(cache_ + "main.ndx", Cached("http://a/", "a", 4, 0, 1) +
                                   "F\thttp://outside/\t4\t1\t0\t1\ttext/html\t" + outside +
                                   "\t0\t0\n");
    DCACHE_Start();
    ASSERT_EQ(DCACHE_EntryCount(), 2);
    DCACHE_ClearAll();
    EXPECT_EQ(DCACHE_GetTotalBytes(), 0);
    EXPECT_EQ(DCACHE_EntryCount(), 0);
    EXPECT_EQ(SizeOf(cache_ + "a"), -1);
    EXPECT_EQ(SizeOf(cache_ + "main.ndx"), -1);
    EXPECT_EQ(SizeOf(outside), 4) << "only files inside the cache directory are deleted";
    EXPECT_FALSE(PREFS_GetBool(PREFS_VENDOR, "Disk_Cache", "clear_main_cache_on_exit"));
}

TEST_F(DiskCacheTest, ExpiredEntriesGoAtTheirNextLookup) {
    std::filesystem::create_directory(cache_);
    long past = static_cast<long>(time(nullptr)) - 10, future = past + 3600;
    Write(cache_ + "main.ndx", Cached("http://old/", "old", 3, 0, 1, past) +
                                   Cached("http://new/", "new", 3, 0, 1, future));
    DCACHE_Start();
    EXPECT_EQ(DCACHE_Lookup("http://old/", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(SizeOf(cache_ + "voOldOne.tmp"), -1) << "its document goes with it";
    EXPECT_NE(DCACHE_Lookup("http://new/", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(DCACHE_GetTotalBytes(), 3);
    EXPECT_EQ(DCACHE_Remove("http://new/"), 1);
    EXPECT_EQ(DCACHE_Remove("http://new/"), 0);
    EXPECT_EQ(SizeOf(cache_ + "new"), -1);
}

TEST_F(DiskCacheTest, AliasesAndReadOnlyIndexesServeLocalCopies) {
    std::filesystem::create_directories(root_ + "/mirror/docs");
    std::filesystem::create_directories(root_ + "/cd");
    Write(root_ + "/mirror/docs/page.html", "<p>local</p>");
    Write(root_ + "/cd/disc.html", "disc");
    Write(root_ + "/cd/empty.html", "");
    Write(root_ + "/cd/extra.ndx",
          "R\thttp://site.example/docs/\t$(MIRROR)/docs/\n"
          "F\thttp://disc.example/\t4\t1\t0\t1\ttext/html\tdisc.html\n"
          "F\thttp://empty.example/\t0\t1\t0\t1\ttext/html\t$(EXEDIR)/cd/empty.html\n");
    EXPECT_EQ(DCACHE_AddAliasPref(("MIRROR=" + root_ + "/mirror").c_str()), 1);
    EXPECT_EQ(DCACHE_AddIndexPref(("cd=" + root_ + "/cd/extra.ndx").c_str()), 1);
    EXPECT_EQ(DCACHE_AddIndexPref("=nothing"), 0);
    EXPECT_EQ(DCACHE_AddAliasPref(""), 0);

    char *expanded = DCACHE_ExpandPath("$(EXEDIR)/x");
    EXPECT_EQ(std::string(expanded), root_ + "/x");
    MEM_Free(expanded);
    char *mapped = DCACHE_MapAliasURL("http://site.example/docs/page.html");
    EXPECT_STREQ(mapped, "file://$(MIRROR)/docs/page.html");
    MEM_Free(mapped);
    EXPECT_EQ(DCACHE_HasEntry("http://site.example/docs/page.html"), 1);
    EXPECT_EQ(DCACHE_HasEntry("http://site.example/docs/absent.html"), 0);
    EXPECT_EQ(DCACHE_HasEntry("http://disc.example/"), 1);
    EXPECT_EQ(DCACHE_HasEntry("http://empty.example/"), 0);
    EXPECT_EQ(DCACHE_HasEntry(""), 0);

    // Read-only entries count for nothing, are never purged nor replaced.
    EXPECT_EQ(DCACHE_GetTotalBytes(), 0);
    EXPECT_EQ(DCACHE_NewEntry("http://disc.example/", 0, 1), nullptr);
    Option("main_cache_kb_size", "1");
    EXPECT_EQ(DCACHE_MakeRoom(5000), 0);
    EXPECT_EQ(DCACHE_HasEntry("http://disc.example/"), 1);
    DCACHE_Shutdown();
    EXPECT_EQ(Read(cache_ + "main.ndx"), "")
        << "read-only entries and aliases are not written back";
}

TEST_F(DiskCacheTest, IndexLinesThatCannotBeReadWholeAreNeitherTakenNorWritten) {
    std::filesystem::create_directories(root_ + "/cd");
    Write(root_ + "/cd/short.html", "cut");
    // Cut at 4095 characters, this line would name the file short.html.
    const std::string tail = "\t3\t1\t0\t1\ttext/html\tshort.html";
    std::string longUrl = "http://long.example/";
    longUrl += std::string(4095 - 2 - longUrl.size() - tail.size(), 'a');
    std::string line = "F\t" + longUrl + tail + "-and-more\n";
    // So would a NUL byte end the path.
    line += "F\thttp://nul.example/\t3\t1\t0\t1\ttext/html\t" + root_ + "/cd/short.html" +
            std::string(1, '\0') + "x\n";
    Write(root_ + "/cd/extra.ndx",
          line + "F\thttp://fine.example/\t3\t1\t0\t1\ttext/html\tshort.html\n");
    EXPECT_EQ(DCACHE_AddIndexPref(("cd=" + root_ + "/cd/extra.ndx").c_str()), 1);
    EXPECT_EQ(DCACHE_HasEntry(longUrl.c_str()), 0);
    EXPECT_EQ(DCACHE_HasEntry("http://nul.example/"), 0);
    EXPECT_EQ(DCACHE_HasEntry("http://fine.example/"), 1);

    // An own entry whose line would not read back whole is left out.
    std::string url = "http://big.example/" + std::string(4090, 'q');
    CacheEntry *entry = DCACHE_NewEntry(url.c_str(), ATOM_FromString("text/html"), 1);
    ASSERT_NE(entry, nullptr);
    Write(entry->path, "x");
    ASSERT_EQ(DCACHE_CommitEntry(entry, url.c_str()), 1);
    CacheEntry *small = DCACHE_NewEntry("http://small.example/", ATOM_FromString("text/html"), 1);
    ASSERT_NE(small, nullptr);
    Write(small->path, "y");
    ASSERT_EQ(DCACHE_CommitEntry(small, "http://small.example/"), 1);
    DCACHE_Shutdown();
    std::string index = Read(cache_ + "main.ndx");
    EXPECT_EQ(index.find("big.example"), std::string::npos);
    EXPECT_NE(index.find("http://small.example/"), std::string::npos);
}

TEST_F(DiskCacheTest, ZeroSizeLimitStoresAndWritesNothing) {
    Option("main_cache_kb_size", "0");
    std::filesystem::create_directory(cache_);
    Write(cache_ + "main.ndx", Cached("http://a/", "a", 4, 0, 1));
    DCACHE_Start();
    EXPECT_EQ(DCACHE_EntryCount(), 0);
    EXPECT_EQ(DCACHE_NewEntry("http://b/", 0, 0), nullptr);
    EXPECT_STREQ(DCACHE_IndexPath(), "");
    std::string before = Read(cache_ + "main.ndx");
    DCACHE_Shutdown();
    EXPECT_EQ(Read(cache_ + "main.ndx"), before);
}

TEST_F(DiskCacheTest, DisabledOrUnusableCacheStoresNothing) {
    Write(root_ + "/file", "");
    Option("main_cache_dir", (root_ + "/file").c_str());
    DCACHE_Start();
    EXPECT_EQ(DCACHE_NewEntry("http://a/", 0, 1), nullptr);
    EXPECT_EQ(DCACHE_AddDirectoryAlias("$(X)", "/somewhere"), 0);
    DCACHE_Reset();
    Option("enable_disk_cache", "no");
    DCACHE_Start();
    EXPECT_EQ(DCACHE_Lookup("http://a/", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(DCACHE_Remove("http://a/"), 1);
    EXPECT_EQ(DCACHE_AddDirectoryAlias(nullptr, "/x"), 0);
}

// The errors the cache reports, one a line.
std::string g_reported;
void Capture(Plan *, const char *text) { g_reported += std::string(text) + "\n"; }
int NoTitle(Plan *, const char *) { return 0; }

// A cache folder another user owns, or one that others may write in (the
// home's cache folder a link to such a folder), was filled with entry files
// and the index, which another user could swap for links or read. Such a
// folder is refused whole: no entry, no index, no sweep of its files, and
// the user is told why.
TEST_F(DiskCacheTest, AFolderOfAnotherUserOrOpenToOthersIsNotUsed) {
    static const WindowServices kCapture = {Capture, NoTitle};
    CD_SetWindowServices(&kCapture);
    const bool root = geteuid() == 0;
    const struct {
        const char *name;
        mode_t mode;
        bool otherOwner, linked;
        const char *said;
    } cases[] = {
        {"open", 0777, false, false, "other users can write in its folder @."},
        {"group", 0770, false, false, "other users can write in its folder @."},
        {"theirs", 0700, true, true, "its folder @ belongs to another user."},
        {"theirs-open", 0777, true, true, "its folder @ belongs to another user."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without root, /tmp stands for the folder of another user.
        if (c.otherOwner && !root && c.mode != 0777) continue;
        std::string folder = root_ + "/" + c.name;
        if (c.otherOwner && !root) {
            folder = "/tmp";
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            Write(folder + "/vo123456.tmp", "left by someone");
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
            }
        }
        std::string used = folder;
        if (c.linked) {
            used = root_ + "/link-" + c.name;
            ASSERT_EQ(symlink(folder.c_str(), used.c_str()), 0);
        }
        const std::string before = testsupport::RunCommand("ls -la " + folder + "/", 20);
        DCACHE_Reset();
        g_reported.clear();
        Option("main_cache_dir", (used + "/").c_str());
        DCACHE_Start();
        EXPECT_EQ(DCACHE_NewEntry("http://a/", 0, 1), nullptr);
        DCACHE_Shutdown();
        std::string said = c.said;
        said.replace(said.find('@'), 1, used);
        EXPECT_EQ(g_reported, "The disk cache is off: " + said + "\n");
        if (folder != "/tmp") {
            EXPECT_EQ(testsupport::RunCommand("ls -la " + folder + "/", 20), before);
            EXPECT_EQ(Read(folder + "/vo123456.tmp"), "left by someone");
        }
    }
    CD_SetWindowServices(nullptr);
}

TEST_F(DiskCacheTest, OptionsAnswerInTheirOwnTexts) {
    struct Case {
        const char *name, *set, *get;
        int length;
    } cases[] = {
        {"main_cache_dir", "/var/cache/x", "/var/cache/x", 13},
        {"MAIN_CACHE_KB_SIZE", "123abc", "123", 25},
        {"dcache_verify_policy", "7", "1", 25},
        {"dcache_verify_policy", "2", "2", 25},
        {"enable_disk_cache", "Yes", "TRUE", 7},
        {"never_purge_home", "1", "FALSE", 7},
        {"local_cache_info_file", nullptr, "", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DCACHE_Options.SetOption(c.name, c.set), 1) << c.name;
        char buffer[64];
        EXPECT_EQ(DCACHE_Options.GetOption(c.name, buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, c.get) << c.name;
        EXPECT_EQ(DCACHE_Options.GetOptionLength(c.name), c.length) << c.name;
    }
    EXPECT_EQ(DCACHE_Options.SetOption("no_such", "1"), -2);
    EXPECT_EQ(DCACHE_Options.GetOptionLength("no_such"), -1);
    char buffer[8];
    EXPECT_EQ(DCACHE_Options.GetOption("no_such", buffer, sizeof buffer), -1);
    EXPECT_EQ(DCACHE_Options.GetOption("main_cache_dir", buffer, 0), -2);
    EXPECT_EQ(DCACHE_Options.SetDefaults(), 1);
    OptionList *list = nullptr;
    ASSERT_EQ(DCACHE_Options.GetOptionList(&list), 1);
    ASSERT_EQ(list->count, 9);
    EXPECT_STREQ(list->entries[0].value, "main_cache_dir");
    EXPECT_STREQ(list->entries[2].description, "Max size of disk cache in kilo bytes");
    EXPECT_STREQ(list->entries[7].value, "TRUE");
    DCACHE_Options.FreeOptionList(list);

    HeaderList *headers = nullptr;
    EXPECT_EQ(DCACHE_MarkInUse(&headers), 1);
    EXPECT_STREQ(HDR_Get(headers, 0, "x-cache-in-use", nullptr), "yes");
    HDR_Free(headers);
    EXPECT_EQ(DCACHE_MarkInUse(nullptr), -2);
}

}  // namespace
