// Files the user saves keep the mode of what they replace; new ones take
// the user's normal mode. Preference-like files stay private.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "conductor/safefile.h"
#include "runtime/localfile.h"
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

// A save outside the download folder (Save As defaults to the folder the
// browser started in) of a browser that was killed is found at the next
// start too: every folder saved into is listed, and the list keeps only
// the folders where a running browser still saves.
TEST(SafeFile, AKilledSaveAnywhereIsRemovedAtTheNextStart) {
    testsupport::TempDir dir("safefile");
    const std::string downloads = dir.File("downloads"), elsewhere = dir.File("elsewhere"),
                      busy = dir.File("busy");
    for (const std::string &folder : {downloads, elsewhere, busy})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    SAFEFILE_SetSaveList(dir.File("saves").c_str());
    // A browser killed in the middle of a save.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFile file;
        if (SAFEFILE_OpenDocument(&file, (elsewhere + "/page.html").c_str()) != 1) _exit(1);
        SAFEFILE_Puts(&file, "half");
        fflush(file.fp);
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // A browser that still saves.
    SafeFile running;
    ASSERT_EQ(SAFEFILE_OpenDocument(&running, (busy + "/big.iso").c_str()), 1);
    const std::set<std::string> left = testsupport::DirectoryNames(elsewhere);
    ASSERT_EQ(left.size(), 1u);
    const std::string dead = elsewhere + "/" + *left.begin();

    EXPECT_EQ(SAFEFILE_RemoveAllLeftovers(downloads.c_str()), std::vector<std::string>{dead});
    EXPECT_TRUE(testsupport::DirectoryNames(elsewhere).empty());
    EXPECT_EQ(testsupport::ReadFile(dir.File("saves")), busy + "/\n");
    EXPECT_EQ(SAFEFILE_Puts(&running, "whole"), 1);
    EXPECT_EQ(SAFEFILE_Commit(&running), 1);
    EXPECT_EQ(SAFEFILE_RemoveAllLeftovers(downloads.c_str()), std::vector<std::string>{});
    EXPECT_NE(access(dir.File("saves").c_str(), F_OK), 0);
    SAFEFILE_SetSaveList(nullptr);
}

// A file of the user's own that is a link (kept in a folder of dotfiles)
// is written through the link, beside the file it names, and stays a link;
// what is there and was not read whole is never written over.
TEST(SafeFile, AUsersFileIsWrittenThroughItsLinkAndNeverOverWhatWasNotRead) {
    testsupport::TempDir dir("safefile");
    ASSERT_EQ(mkdir(dir.File("dotfiles").c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::WriteFile(dir.File("dotfiles/jar"), "old"));
    ASSERT_EQ(symlink("dotfiles/jar", dir.File("relative").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("relative").c_str(), dir.File("chain").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("dotfiles/new").c_str(), dir.File("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.File("pipe").c_str(), dir.File("to-pipe").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.File("to-device").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.File("loop").c_str(), dir.File("loop").c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFile(dir.File("unread"), "kept"));
    LocalFileFailure failure;
    failure.refusal = LOCALFILE_TOO_LARGE;
    LOCALFILE_Note(dir.File("unread").c_str(), failure);
    LOCALFILE_TakeNotes();
    const struct {
        const char *name;
        const char *written;  // the file that gets the text, or NULL: refused
    } cases[] = {
        {"plain", "plain"},        {"relative", "dotfiles/jar"},
        {"chain", "dotfiles/jar"}, {"dangling", "dotfiles/new"},
        {"pipe", nullptr},         {"to-pipe", nullptr},
        {"to-device", nullptr},    {"folder", nullptr},
        {"loop", nullptr},         {"unread", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SafeFile file;
        const int opened = SAFEFILE_OpenUserFile(&file, dir.File(c.name).c_str());
        if (!c.written) {
            EXPECT_EQ(opened, -1);
            continue;
        }
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(SAFEFILE_Puts(&file, c.name), 1);
        EXPECT_EQ(SAFEFILE_Commit(&file), 1);
        EXPECT_EQ(testsupport::ReadFile(dir.File(c.written)), c.name);
    }
    struct stat info;
    for (const char *link : {"relative", "chain", "dangling", "to-pipe", "loop"})
        EXPECT_TRUE(lstat(dir.File(link).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << link;
    EXPECT_TRUE(lstat(dir.File("pipe").c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_EQ(testsupport::ReadFile(dir.File("unread")), "kept");
    EXPECT_EQ(testsupport::DirectoryNames(dir.File("dotfiles")),
              (std::set<std::string>{"jar", "new"}));
}

}  // namespace
