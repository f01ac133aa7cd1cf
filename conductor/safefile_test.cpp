// Files the user saves keep the mode of what they replace; new ones take
// the user's normal mode. Preference-like files stay private.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "conductor/safefile.h"
#include "testing/filelimit.h"
#include "testing/tempdir.h"

namespace {

unsigned ModeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffffffu;
}

TEST(SafeFile, DocumentsKeepTheModeTheyReplaceOrTakeTheUsersNormalMode) {
    const std::string dir = testsupport::MakeTempDir("safefile");
    const struct {
        const char *name;
        int existing;  // -1: no file yet
        mode_t umask;
        unsigned expected;
    } cases[] = {
        {"private.txt", 0600, 022, 0600}, {"group.txt", 0640, 022, 0640},
        {"shared.txt", 0644, 077, 0644},  {"new022.txt", -1, 022, 0644},
        {"new027.txt", -1, 027, 0640},
    };
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.existing >= 0) {
            ASSERT_TRUE(testsupport::WriteFile(path, "old"));
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const mode_t before = umask(c.umask);
        SafeFile file;
        const int opened = SAFEFILE_OpenDocument(&file, path.c_str());
        umask(before);
        ASSERT_EQ(opened, 1) << c.name;
        EXPECT_EQ(SAFEFILE_Puts(&file, "new"), 1);
        EXPECT_EQ(SAFEFILE_Commit(&file), 1);
        EXPECT_EQ(ModeOf(path), c.expected) << c.name;
        EXPECT_EQ(testsupport::ReadFile(path), "new") << c.name;
    }

    // A file saved beside a taken name is a new file, whatever the old one.
    {
        const std::string taken = dir + "/private.txt";
        const mode_t before = umask(022);
        SafeFile file;
        const int opened = SAFEFILE_OpenNewDocument(&file, taken.c_str());
        umask(before);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(SAFEFILE_CommitNew(&file), 1);
        EXPECT_STREQ(file.target, (dir + "/private-1.txt").c_str());
        EXPECT_EQ(ModeOf(file.target), 0644u);
        EXPECT_EQ(ModeOf(taken), 0600u);
    }

    // Everything else the browser writes for itself stays private.
    const std::string prefs = dir + "/prefs";
    ASSERT_TRUE(testsupport::WriteFile(prefs, "old"));
    ASSERT_EQ(chmod(prefs.c_str(), 0644), 0);
    SafeFile file;
    ASSERT_EQ(SAFEFILE_Open(&file, prefs.c_str(), nullptr), 1);
    EXPECT_EQ(SAFEFILE_Commit(&file), 1);
    EXPECT_EQ(ModeOf(prefs), 0600u);
    testsupport::RemoveTree(dir);
}

// A page saved over a link to a setuid program, or over such a program
// itself, is never setuid, setgid, sticky nor executable, and never takes
// its mode from what a link points to; the program stays as it was.
TEST(SafeFile, ASavedDocumentTakesNoModeBitsButReadAndWriteNorAnyThroughALink) {
    testsupport::TempDir dir("safefile");
    const std::string tool = dir.File("tool");
    ASSERT_TRUE(testsupport::WriteFile(tool, "#!/bin/sh\n"));
    ASSERT_EQ(chmod(tool.c_str(), 06755), 0);
    const struct {
        const char *name;
        const char *linkTo;  // NULL: a regular file of that mode
        mode_t mode;
        unsigned expected;
    } cases[] = {
        {"link.html", "tool", 0, 0644},        {"dangling.html", "nowhere", 0, 0644},
        {"setuid.html", nullptr, 06755, 0644}, {"sticky.html", nullptr, 01666, 0666},
        {"private.html", nullptr, 0600, 0600},
    };
    for (const auto &c : cases) {
        const std::string path = dir.File(c.name);
        if (c.linkTo) {
            ASSERT_EQ(symlink(c.linkTo, path.c_str()), 0);
        } else {
            ASSERT_TRUE(testsupport::WriteFile(path, "old"));
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        EXPECT_TRUE(SAFEFILE_AsksBeforeReplacing(path.c_str())) << c.name;
        const mode_t before = umask(022);
        SafeFile file;
        const int opened = SAFEFILE_OpenDocument(&file, path.c_str());
        umask(before);
        ASSERT_EQ(opened, 1) << c.name;
        EXPECT_EQ(SAFEFILE_Puts(&file, "<p>page</p>"), 1);
        EXPECT_EQ(SAFEFILE_Commit(&file), 1);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << ": the link itself is replaced";
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
    }
    EXPECT_EQ(ModeOf(tool), 06755u);
    EXPECT_EQ(testsupport::ReadFile(tool), "#!/bin/sh\n");
    EXPECT_FALSE(SAFEFILE_AsksBeforeReplacing(dir.File("new.html").c_str()));
    EXPECT_TRUE(SAFEFILE_AsksBeforeReplacing(dir.path.c_str()));
    EXPECT_EQ(SAFEFILE_ReplaceQuestion(dir.File("a b.html").c_str()),
              "Do you want to replace the existing a b.html?");
}

// An exit that cannot wait for the saves under way removes their
// temporary files, and only those: the targets and what was committed stay.
TEST(SafeFile, AnExitRemovesWhatTheSavesUnderWayWroteAndNothingElse) {
    testsupport::TempDir dir("safefile");
    const std::string kept = dir.File("kept.txt");
    ASSERT_TRUE(testsupport::WriteFile(kept, "old"));
    SafeFile unfinished, download, done;
    ASSERT_EQ(SAFEFILE_OpenDocument(&unfinished, kept.c_str()), 1);
    ASSERT_EQ(SAFEFILE_OpenNewDocument(&download, dir.File("download").c_str()), 1);
    ASSERT_EQ(SAFEFILE_OpenDocument(&done, dir.File("done.txt").c_str()), 1);
    EXPECT_EQ(SAFEFILE_Puts(&unfinished, "part"), 1);
    EXPECT_EQ(SAFEFILE_Puts(&done, "whole"), 1);
    EXPECT_EQ(SAFEFILE_Commit(&done), 1);
    fflush(unfinished.fp);
    EXPECT_EQ(testsupport::DirectoryNames(dir.path).size(), 4u);
    SAFEFILE_RemoveUnfinished();
    EXPECT_EQ(testsupport::DirectoryNames(dir.path),
              (std::set<std::string>{"kept.txt", "done.txt"}));
    EXPECT_EQ(testsupport::ReadFile(kept), "old");
    // Their records may still end later: nothing else goes then.
    SAFEFILE_Abort(&unfinished);
    EXPECT_EQ(SAFEFILE_CommitNew(&download), -1);
    EXPECT_EQ(testsupport::DirectoryNames(dir.path),
              (std::set<std::string>{"kept.txt", "done.txt"}));
}

// A writer that writes the temporary file by its name and puts a file of
// its own in its place, as a view's save does.
bool WriteByName(const char *path, const std::string &text) {
    const std::string other = std::string(path) + ".other";
    return testsupport::WriteFile(other, text) && rename(other.c_str(), path) == 0;
}

TEST(SafeFile, AFileWrittenByNameTakesTheModeChosenAtOpen) {
    testsupport::TempDir dir("safefile");
    const std::string target = dir.File("kept.html");
    ASSERT_TRUE(testsupport::WriteFile(target, "old"));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    SafeFile file;
    ASSERT_EQ(SAFEFILE_OpenDocument(&file, target.c_str()), 1);
    ASSERT_TRUE(WriteByName(file.temp, "new"));
    EXPECT_EQ(SAFEFILE_CommitWritten(&file), 1);
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(testsupport::ReadFile(target), "new");
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), std::set<std::string>{"kept.html"});
}

TEST(SafeFile, ASaveCutShortLeavesTheOldFileAndNothingBesideIt) {
    testsupport::TempDir dir("safefile");
    const std::string target = dir.File("doc.txt");
    ASSERT_TRUE(testsupport::WriteFile(target, "the old file"));
    const std::string big(64 * 1024, 'x');
    {
        testsupport::FileSizeLimit limit(4096);
        SafeFile file;
        ASSERT_EQ(SAFEFILE_OpenDocument(&file, target.c_str()), 1);
        SAFEFILE_Write(&file, big.data(), big.size());
        errno = 0;
        EXPECT_EQ(SAFEFILE_Commit(&file), -1);
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(testsupport::ReadFile(target), "the old file");
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), std::set<std::string>{"doc.txt"});

    // A name too long for a temporary file beside it says so.
    SafeFile file;
    errno = 0;
    EXPECT_EQ(SAFEFILE_Open(&file, (dir.path + "/" + std::string(SAFEFILE_PATH_MAX, 'n')).c_str(),
                            nullptr),
              -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

// What a browser that was killed mid-save leaves is removed at the next
// start; what a running browser still writes, and anything not the
// browser's own, stays.
TEST(SafeFile, ALeftoverOfABrowserThatEndedIsRemovedAndNothingElse) {
    testsupport::TempDir dir("safefile");
    // A save under way here stands for a browser that still runs.
    SafeFile running;
    ASSERT_EQ(SAFEFILE_OpenNewDocument(&running, dir.File("running.bin").c_str()), 1);
    const std::string held = running.temp;
    EXPECT_NE(held.find("/running.bin.ostrel-part-"), std::string::npos) << held;
    // One whose writer ended: its name, and no one holding it.
    const std::string dead = dir.File("big.iso.ostrel-part-Ab3dE9");
    ASSERT_TRUE(testsupport::WriteFile(dead, "part"));
    const std::string others[] = {"notes.txt",
                                  "big.iso.part",
                                  "big.iso.ostrel-part-Ab3dE",
                                  "big.iso.ostrel-part-Ab3dE9x",
                                  "big.iso.ostrel-part-Ab.dE9",
                                  "link.ostrel-part-aaaaaa",
                                  "folder.ostrel-part-bbbbbb",
                                  "pipe.ostrel-part-cccccc"};
    for (const std::string &name : {others[0], others[1], others[2], others[3], others[4]})
        ASSERT_TRUE(testsupport::WriteFile(dir.File(name), "user's"));
    ASSERT_EQ(symlink(dir.File("notes.txt").c_str(), dir.File(others[5]).c_str()), 0);
    ASSERT_EQ(mkdir(dir.File(others[6]).c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File(others[7]).c_str(), 0600), 0);

    EXPECT_EQ(SAFEFILE_RemoveLeftovers(dir.path.c_str()), std::vector<std::string>{dead});
    std::set<std::string> left(std::begin(others), std::end(others));
    left.insert(held.substr(held.rfind('/') + 1));
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), left);
    // The running save goes on to its end.
    EXPECT_EQ(SAFEFILE_Puts(&running, "whole"), 1);
    EXPECT_EQ(SAFEFILE_CommitNew(&running), 1);
    EXPECT_EQ(testsupport::ReadFile(dir.File("running.bin")), "whole");
    EXPECT_EQ(SAFEFILE_RemoveLeftovers(dir.File("missing").c_str()), std::vector<std::string>{});
}

}  // namespace
