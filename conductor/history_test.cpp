// The global history: visits, expiry when written, the file written byte
// for byte and read back by an independent HTML parser and by ours.
#include "conductor/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "conductor/list_test_support.h"
#include "runtime/dict.h"
#include "runtime/str.h"
#include "testing/filewrites.h"

namespace {

int g_changes;
void CountChange() { ++g_changes; }

class HistoryTest : public ListFileTest {
  protected:
    void SetUp() override {
        ListFileTest::SetUp();
        g_changes = 0;
        GHIST_Load();
    }
    void TearDown() override {
        GHIST_SetChangedHook(nullptr);
        GHIST_Free();
        ListFileTest::TearDown();
    }
    // Calls the list as the idle loop does until the history file holds the
    // text; false after three seconds.
    bool WrittenSoon(const std::string &text) {
        const int64_t end = STR_NowMilliseconds() + 3000;
        while (Read(Path("history.html")).find(text) == std::string::npos) {
            if (STR_NowMilliseconds() > end) return false;
            if (!GHIST_SaveIfDue()) usleep(5000);
        }
        return true;
    }
    // The idle loop's calls for a second and a half.
    static void IdleALittle() {
        for (int i = 0; i < 30; ++i) {
            GHIST_SaveIfDue();
            usleep(50000);
        }
    }
    static std::vector<std::string> Entries() {
        std::vector<std::string> out;
        Dictionary *d = GHIST_GetDictionary();
        for (int i = 0; i < DICT_Count(d); ++i) {
            const char *url = nullptr, *title = nullptr;
            uintptr_t when = 0;
            DICT_ItemAt(d, i, &url, &title, &when);
            out.push_back(std::string(url) + " | " + title + " | " + std::to_string(when));
        }
        return out;
    }
};

TEST_F(HistoryTest, FileIsWrittenNewestFirstEscapedAndReadBack) {
    GHIST_SetChangedHook(CountChange);
    GHIST_AddVisit("http://old.example/", "Old", 1000);
    GHIST_AddVisit("http://new.example/a?b=1&c=2", "  Fish & <Chips>", 3000);
    GHIST_AddVisit("http://mid.example/", "", 2000);
    GHIST_AddVisit("http://lines.example/", "Two\nlines", 500);
    EXPECT_EQ(g_changes, 4);
    ASSERT_EQ(GHIST_WriteFile(Path("history.html").c_str(), -1), 0);
    EXPECT_EQ(Read(Path("history.html")),
              "<title>Global History</title>\n"
              "\n<h1>Global History Page</h1>\n"
              "<a href=\"http://new.example/a?b=1&amp;c=2\" name=\"3000\">Fish &amp; "
              "&lt;Chips&gt;</a><p>\n"
              "<a href=\"http://mid.example/\" name=\"2000\">http://mid.example/</a><p>\n"
              "<a href=\"http://old.example/\" name=\"1000\">Old</a><p>\n"
              "<a href=\"http://lines.example/\" name=\"500\">Two lines</a><p>\n");
    EXPECT_EQ(PythonAnchors(Path("history.html")),
              "[\"a\", \"http://new.example/a?b=1&c=2\", \"3000\", \"Fish & <Chips>\", 0]\n"
              "[\"a\", \"http://mid.example/\", \"2000\", \"http://mid.example/\", 0]\n"
              "[\"a\", \"http://old.example/\", \"1000\", \"Old\", 0]\n"
              "[\"a\", \"http://lines.example/\", \"500\", \"Two lines\", 0]\n");
    GHIST_Load();
    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             "http://new.example/a?b=1&c=2 | Fish & <Chips> | 3000",
                             "http://mid.example/ | http://mid.example/ | 2000",
                             "http://old.example/ | Old | 1000",
                             "http://lines.example/ | Two lines | 500",
                         }));
}

TEST_F(HistoryTest, ExpiryKeepsWholeDaysUpToTheLimit) {
    GHIST_SetChangedHook(CountChange);
    time_t now = time(nullptr);
    GHIST_AddVisit("http://today.example/", "0", now - 60);
    GHIST_AddVisit("http://yesterday.example/", "1", now - 86400 - 60);
    GHIST_AddVisit("http://two-days.example/", "2", now - 2 * 86400 - 60);
    // Read from a line without a visit time: its age is not known.
    GHIST_AddVisit("http://undated.example/", "?", 0);
    struct Case {
        int days;
        size_t kept;
    } cases[] = {{0, 0}, {-1, 4}, {1, 3}, {2, 4}};
    for (const Case &c : cases) {
        ASSERT_EQ(GHIST_WriteFile(Path("history.html").c_str(), c.days), 0);
        std::string text = Read(Path("history.html"));
        size_t lines = 0;
        for (size_t at = 0; (at = text.find("<a href=", at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, c.kept) << "days " << c.days;
        EXPECT_EQ(text.rfind("<title>Global History</title>\n\n<h1>Global History Page</h1>\n", 0),
                  0u);
    }
}

TEST_F(HistoryTest, VisitsReplaceTheOlderEntryAndSaveThroughThePreference) {
    SetPref("History_Expire_Days", "-1");
    GHIST_AddVisit("http://a.example/", "A", 100);
    GHIST_AddVisit("http://b.example/", "B", 200);
    GHIST_AddVisit("http://a.example/", "A again", 300);
    EXPECT_TRUE(GHIST_IsVisited("http://a.example/"));
    EXPECT_FALSE(GHIST_IsVisited("http://c.example/"));
    // Without a window-history hook the list writes the file itself.
    EXPECT_TRUE(WrittenSoon("name=\"300\">A again</a>")) << Read(Path("history.html"));
    // Each save sorts the list newest first.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"http://a.example/ | A again | 300",
                                                   "http://b.example/ | B | 200"}));
    EXPECT_EQ(GHIST_DeleteItem(0), 0);
    EXPECT_EQ(Entries().size(), 1u);
}

// A page that names itself hundreds of times, or many visits in a row,
// must not rewrite the file each time: at most once a second, and the last
// change is never left unwritten.
TEST_F(HistoryTest, ABurstOfChangesWritesTheFileAtMostOnceASecond) {
    SetPref("History_Expire_Days", "-1");
    testsupport::FileWrites writes(Path("history.html"));
    ASSERT_TRUE(writes.ok());
    GHIST_AddVisit("http://big.example/", "Big", 100);
    for (int i = 0; i < 500; ++i)
        GHIST_SetTitle("http://big.example/", ("Big, part " + std::to_string(i)).c_str());
    for (int i = 0; i < 300; ++i)
        GHIST_AddVisit(("http://many.example/" + std::to_string(i)).c_str(), "Many", 200 + i);
    // At most the first change went at once; the rest wait for the interval.
    EXPECT_LE(writes.Count(), 1);
    const int64_t due = GHIST_SaveDeadline();
    EXPECT_GE(due, 0);
    EXPECT_LE(due, 1000);

    ASSERT_TRUE(WrittenSoon("http://many.example/299")) << Read(Path("history.html"));
    const std::string text = Read(Path("history.html"));
    EXPECT_NE(text.find(">Big, part 499</a>"), std::string::npos);
    EXPECT_EQ(text.find(">Big, part 498</a>"), std::string::npos);
    EXPECT_LE(writes.Count(), 2);
    // Nothing left to write: the file stays as it is.
    EXPECT_EQ(GHIST_SaveDeadline(), -1);
    const int written = writes.Count();
    IdleALittle();
    EXPECT_EQ(writes.Count(), written);
    EXPECT_EQ(GHIST_SetTitle("http://nowhere.example/", "No"), -1);
}

// What is left unwritten at exit is written by the exit's own save. Once
// the list is freed, a visit that a closing document still tells writes
// nothing: a list of it alone would replace the whole file.
TEST_F(HistoryTest, TheExitSaveWritesTheLastChangesAndNothingReplacesIt) {
    SetPref("History_Expire_Days", "-1");
    GHIST_AddVisit("http://first.example/", "First", 200);
    GHIST_Save();  // the next change waits for the interval
    GHIST_AddVisit("http://last.example/", "Last", 300);
    EXPECT_EQ(Read(Path("history.html")).find("last.example"), std::string::npos);
    ASSERT_EQ(GHIST_WriteFile(Path("history.html").c_str(), -1), 0);
    GHIST_Free();
    testsupport::FileWrites writes(Path("history.html"));
    GHIST_AddVisit("http://late.example/", "Late", 400);
    EXPECT_EQ(GHIST_SaveDeadline(), -1);
    IdleALittle();
    EXPECT_EQ(writes.Count(), 0);
    const std::string text = Read(Path("history.html"));
    EXPECT_NE(text.find(">First</a>"), std::string::npos) << text;
    EXPECT_NE(text.find(">Last</a>"), std::string::npos) << text;
    EXPECT_EQ(text.find("late.example"), std::string::npos) << text;
}

TEST_F(HistoryTest, VisitsWithinOneSecondListTheOneRecordedLastFirst) {
    Write(Path("history.html"),
          "<a href=\"http://file1.example/\" name=\"700\">F1</a><p>\n"
          "<a href=\"http://file2.example/\" name=\"700\">F2</a><p>\n");
    GHIST_Load();
    GHIST_SetChangedHook(CountChange);
    GHIST_AddVisit("http://a.example/", "A", 700);
    GHIST_AddVisit("http://b.example/", "B", 700);
    GHIST_Sort();
    GHIST_AddVisit("http://c.example/", "C", 700);
    GHIST_AddVisit("http://file2.example/", "F2", 700);
    GHIST_Sort();
    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             "http://file2.example/ | F2 | 700", "http://c.example/ | C | 700",
                             "http://b.example/ | B | 700", "http://a.example/ | A | 700",
                             "http://file1.example/ | F1 | 700"}));
    GHIST_DeleteItem(1);
    GHIST_AddVisit("http://a.example/", "A", 700);
    GHIST_Sort();
    GHIST_Sort();  // a sort of a sorted list changes nothing
    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             "http://a.example/ | A | 700", "http://file2.example/ | F2 | 700",
                             "http://b.example/ | B | 700", "http://file1.example/ | F1 | 700"}));
}

TEST_F(HistoryTest, ReaderKeepsGoingPastDuplicatesAndOddNames) {
    Write(Path("history.html"),
          "<title>Global History</title>\n"
          "<a href=\"http://a.example/\" name=\"500\">A</a><p>\n"
          "<a href=\"http://a.example/\" name=\"400\">A older</a><p>\n"
          "<a href=\"http://b.example/\" name=\"soon\">B</a><p>\n"
          "<a href=\"http://c.example/\">C</a><p>\n");
    GHIST_Load();
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"http://a.example/ | A | 500", "http://b.example/ | B | 0",
                                        "http://c.example/ | C | 0"}));
}

// A file an earlier run wrote with hosts in another case or with a final
// dot still marks the links to them visited, and a visit to an address with
// a password in it keeps no password, in memory or in the file.
TEST_F(HistoryTest, StoredHostsReadAsLinksAreAndPasswordsAreNeverKept) {
    Write(Path("history.html"),
          "<title>Global History</title>\n"
          "<a href=\"http://WWW.Example.ORG./a\" name=\"500\">A</a><p>\n"
          "<a href=\"HTTP://Mixed.Example:80/b?Q=1\" name=\"400\">B</a><p>\n"
          "<a href=\"ftp://u:old@FTP.Example/c\" name=\"300\">C</a><p>\n");
    GHIST_Load();
    const struct {
        const char *link;
        int visited;
    } links[] = {
        {"http://www.example.org/a", 1},    {"http://WWW.EXAMPLE.ORG/a", 1},
        {"http://mixed.example/b?Q=1", 1},  {"http://mixed.example/b?q=1", 0},
        {"ftp://u:other@ftp.example/c", 1}, {"ftp://u@ftp.example/c", 1},
        {"http://www.example.org/A", 0},
    };
    for (const auto &l : links) EXPECT_EQ(GHIST_IsVisited(l.link), l.visited) << l.link;

    ASSERT_GE(GHIST_AddVisit("ftp://user:Secret@127.0.0.1:2121/a.html", nullptr, 600), 0);
    GHIST_SetTitle("ftp://user:Secret@127.0.0.1:2121/a.html", "");
    EXPECT_EQ(GHIST_IsVisited("ftp://user:Secret@127.0.0.1:2121/a.html"), 1);
    ASSERT_EQ(GHIST_WriteFile(Path("history.html").c_str(), -1), 0);
    for (const std::string &entry : Entries()) EXPECT_EQ(entry.find("Secret"), std::string::npos);
    const std::string file = Read(Path("history.html"));
    EXPECT_EQ(file.find("Secret"), std::string::npos) << file;
    EXPECT_EQ(file.find("old"), std::string::npos) << file;
    EXPECT_NE(file.find("ftp://user@127.0.0.1:2121/a.html"), std::string::npos) << file;
}

// An entry an earlier run wrote with a fragment is the page's: its links
// show visited, and a new visit to the page replaces it instead of being
// written beside it.
TEST_F(HistoryTest, AnOlderEntryWithAFragmentIsThePagesEntry) {
    Write(Path("history.html"),
          "<title>Global History</title>\n"
          "<a href=\"http://h.example/a#part2\" name=\"500\">A</a><p>\n"
          "<a href=\"http://h.example/b?x#y\" name=\"400\">B</a><p>\n");
    GHIST_Load();
    for (const char *link : {"http://h.example/a", "http://h.example/a#part2",
                             "http://h.example/a#other", "http://h.example/b?x"})
        EXPECT_EQ(GHIST_IsVisited(link), 1) << link;
    EXPECT_EQ(GHIST_IsVisited("http://h.example/b"), 0);
    ASSERT_GE(GHIST_AddVisit("http://h.example/a", "A again", 600), 0);
    ASSERT_EQ(GHIST_WriteFile(Path("history.html").c_str(), -1), 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"http://h.example/a | A again | 600",
                                                   "http://h.example/b?x | B | 400"}));
    const std::string file = Read(Path("history.html"));
    EXPECT_EQ(file.find("part2"), std::string::npos) << file;
}

TEST_F(HistoryTest, AFailedWriteLeavesTheOldFile) {
    GHIST_SetChangedHook(CountChange);
    GHIST_AddVisit("http://a.example/", "A", 100);
    Write(Path("history.html"), "old contents\n");
    // A file standing where the directory should be: nothing can be created.
    Write(Path("blocker"), "");
    EXPECT_EQ(GHIST_WriteFile(Path("blocker/history.html").c_str(), -1), -1);
    EXPECT_EQ(Read(Path("history.html")), "old contents\n");
}

}  // namespace

namespace {

int g_merges;
void CountMerge() { ++g_merges; }

// The entries of a history file, "URL | title | time", newest first.
std::vector<std::string> FileEntries(const std::string &text) {
    std::vector<std::string> out;
    const std::regex anchor("<a href=\"([^\"]*)\" name=\"([0-9]+)\">([^<]*)</a><p>");
    for (std::sregex_iterator it(text.begin(), text.end(), anchor), end; it != end; ++it)
        out.push_back((*it)[1].str() + " | " + (*it)[3].str() + " | " + (*it)[2].str());
    return out;
}

// Another browser on the same home saves its history: it reads the file
// as it is now, adds its visits (of one URL the later visit stays),
// removes what its user removed and writes the file newest first.
void OtherBrowserSaves(const std::string &path,
                       const std::vector<std::tuple<std::string, std::string, long>> &visits,
                       const std::vector<std::string> &removed) {
    std::map<std::string, std::pair<std::string, long>> entries;
    for (const std::string &line : FileEntries(testsupport::ReadFile(path))) {
        const size_t a = line.find(" | "), b = line.rfind(" | ");
        entries[line.substr(0, a)] = {line.substr(a + 3, b - a - 3), std::stol(line.substr(b + 3))};
    }
    for (const auto &[url, title, when] : visits)
        if (!entries.count(url) || entries[url].second < when) entries[url] = {title, when};
    for (const std::string &url : removed) entries.erase(url);
    std::vector<std::pair<long, std::string>> lines;
    for (const auto &[url, visit] : entries)
        lines.push_back({visit.second, "<a href=\"" + url + "\" name=\"" +
                                           std::to_string(visit.second) + "\">" + visit.first +
                                           "</a><p>\n"});
    std::sort(lines.rbegin(), lines.rend());
    std::string text = "<title>Global History</title>\n\n<h1>Global History Page</h1>\n";
    for (const auto &line : lines) text += line.second;
    testsupport::WriteFile(path, text);
}

// Two browsers on one home: each save takes in what the other saved since
// (its visits, later titles and removals), keeps this browser's own, and
// an entry the user removed here does not come back from the other's file
// unless it was visited there after the removal. The list in memory
// follows the file, and the history window is told to show it again.
TEST_F(HistoryTest, ASaveKeepsWhatAnotherBrowserSavedMeanwhile) {
    SetPref("History_Expire_Days", "-1");
    const std::string path = Path("history.html");
    GHIST_Free();
    OtherBrowserSaves(path,
                      {{"http://a.example/", "A", 100},
                       {"http://b.example/", "B", 200},
                       {"http://c.example/", "C", 300},
                       {"http://d.example/", "D", 400},
                       {"http://e.example/", "E", 500},
                       {"http://f.example/", "F", 600},
                       {"http://g.example/", "G", 700}},
                      {});
    GHIST_Load();
    GHIST_SetMergedHook(CountMerge);
    g_merges = 0;
    const long now = long(time(nullptr));
    // This browser: a new page, two pages visited again, two removed.
    GHIST_AddVisit("http://mine.example/", "Mine", 1000);
    GHIST_AddVisit("http://a.example/", "A here", 1100);
    GHIST_AddVisit("http://f.example/", "F here", 650);
    for (const char *url : {"http://c.example/", "http://g.example/"})
        ASSERT_EQ(GHIST_DeleteItem(DICT_Find(GHIST_GetDictionary(), url, nullptr, nullptr)), 0);
    // The other browser: an older visit of a, later ones of b and f, a new
    // page, d removed, and g visited after it was removed here.
    OtherBrowserSaves(path,
                      {{"http://a.example/", "A there", 1050},
                       {"http://b.example/", "B there", 1200},
                       {"http://f.example/", "F there", 1400},
                       {"http://theirs.example/", "Theirs", 1300},
                       {"http://g.example/", "G again", now + 100}},
                      {"http://d.example/"});
    ASSERT_EQ(GHIST_Save(), 0);
    const std::vector<std::string> expected = {
        "http://g.example/ | G again | " + std::to_string(now + 100),
        "http://f.example/ | F there | 1400",
        "http://theirs.example/ | Theirs | 1300",
        "http://b.example/ | B there | 1200",
        "http://a.example/ | A here | 1100",
        "http://mine.example/ | Mine | 1000",
        "http://e.example/ | E | 500",
    };
    EXPECT_EQ(FileEntries(Read(path)), expected);
    EXPECT_EQ(Entries(), expected);
    EXPECT_GE(g_merges, 1);

    // A file nobody else wrote since is taken as it is: the list stays.
    g_merges = 0;
    GHIST_AddVisit("http://mine.example/", "Mine again", 2000);
    ASSERT_EQ(GHIST_Save(), 0);
    EXPECT_EQ(g_merges, 0);
    EXPECT_EQ(FileEntries(Read(path))[1], "http://mine.example/ | Mine again | 2000");

    // A file that went away meanwhile takes the whole list again.
    const std::vector<std::string> held = Entries();
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(GHIST_Save(), 0);
    EXPECT_EQ(FileEntries(Read(path)), held);
    GHIST_SetMergedHook(nullptr);
}

}  // namespace
