// Files the user saves keep the mode of what they replace; new ones take
// the user's normal mode. Preference-like files stay private.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A save of a browser killed in the middle of it, run in a child process;
// the path of its unfinished file.
std::string KilledSave(const std::string &target) {
    const std::string folder = target.substr(0, target.rfind('/'));
    const std::set<std::string> before = testsupport::DirectoryNames(folder);
    const pid_t child = fork();
    if (child == 0) {
        SafeFile file;
        if (SAFEFILE_OpenDocument(&file, target.c_str()) != 1) _exit(1);
        SAFEFILE_Puts(&file, "half");
        fflush(file.fp);
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return "";
    for (const std::string &name : testsupport::DirectoryNames(folder))
        if (!before.count(name)) return folder + "/" + name;
    return "";
}

// What a browser that was killed mid-save leaves is removed at the next
// start, wherever it saved, and only that: the record names each file a
// save made, with its device and inode. A running browser's save, the
// user's own file that merely has the browser's suffix, a file put in
// place of a recorded one, and anything reached through a link stay.
TEST(SafeFile, OnlyTheRecordedFileOfASaveThatEndedIsRemovedAtTheNextStart) {
    testsupport::TempDir dir("safefile");
    const std::string downloads = dir.File("downloads"), elsewhere = dir.File("elsewhere");
    for (const std::string &folder : {downloads, elsewhere})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string record = dir.File("saves");
    // A record of the older kind, a folder a line, names no file.
    ASSERT_TRUE(testsupport::WriteFile(record, downloads + "/\n"));
    SAFEFILE_SetSaveList(record.c_str());
    const std::string dead = KilledSave(elsewhere + "/page.html");
    ASSERT_NE(dead.find("/page.html.ostrel-part-"), std::string::npos) << dead;
    // A recorded file the user replaced by one of their own of that name.
    const std::string replaced = KilledSave(downloads + "/big.iso");
    ASSERT_FALSE(replaced.empty());
    ASSERT_EQ(unlink(replaced.c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFile(replaced, "the user's"));
    // A recorded file now a link to the user's file.
    const std::string linked = KilledSave(downloads + "/notes.txt");
    ASSERT_FALSE(linked.empty());
    ASSERT_EQ(unlink(linked.c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFile(dir.File("precious.txt"), "precious"));
    ASSERT_EQ(symlink(dir.File("precious.txt").c_str(), linked.c_str()), 0);
    // The user's own files with the browser's suffix, never recorded.
    const std::string own[] = {downloads + "/report.pdf.ostrel-part-abc123",
                               elsewhere + "/x.bin.ostrel-part-Ab3dE9"};
    for (const std::string &path : own) ASSERT_TRUE(testsupport::WriteFile(path, "the user's"));
    // A browser that still saves.
    SafeFile running;
    ASSERT_EQ(SAFEFILE_OpenDocument(&running, (downloads + "/film.mkv").c_str()), 1);
    const std::string held = running.temp;

    EXPECT_EQ(SAFEFILE_RemoveLeftovers(downloads.c_str()), std::vector<std::string>{});
    EXPECT_EQ(SAFEFILE_RemoveAllLeftovers(downloads.c_str()), std::vector<std::string>{dead});
    EXPECT_NE(access(held.c_str(), F_OK), -1);
    for (const std::string &path : own) EXPECT_EQ(testsupport::ReadFile(path), "the user's");
    EXPECT_EQ(testsupport::ReadFile(replaced), "the user's");
    EXPECT_EQ(testsupport::ReadFile(linked), "precious");
    EXPECT_TRUE(testsupport::DirectoryNames(elsewhere) ==
                std::set<std::string>{"x.bin.ostrel-part-Ab3dE9"});
    // The record keeps the running save only: its device, inode, birth
    // time and path.
    struct stat info;
    ASSERT_EQ(stat(held.c_str(), &info), 0);
    const std::string kept = testsupport::ReadFile(record);
    const std::string identity =
        std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " ";
    EXPECT_EQ(kept.rfind(identity, 0), 0u) << kept;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;
    EXPECT_NE(kept.find(" " + held + "\n"), std::string::npos) << kept;
    EXPECT_EQ(SAFEFILE_Puts(&running, "whole"), 1);
    EXPECT_EQ(SAFEFILE_Commit(&running), 1);
    EXPECT_EQ(testsupport::ReadFile(downloads + "/film.mkv"), "whole");
    EXPECT_EQ(SAFEFILE_RemoveAllLeftovers(nullptr), std::vector<std::string>{});
    EXPECT_NE(access(record.c_str(), F_OK), 0) << "an empty record goes";
    SAFEFILE_SetSaveList(nullptr);
}

// Waits at most `ms` for the child to end; true with its status when it did.
bool WaitForChild(pid_t child, int ms, int *status) {
    for (int waited = 0; waited <= ms; waited += 20) {
        if (waitpid(child, status, WNOHANG) == child) return true;
        usleep(20000);
    }
    return false;
}

// The record a named pipe (or a device): the first save blocked in open()
// for good, and no signal ended the browser. It is now opened without
// waiting and only as a regular file; the save goes on without it.
TEST(SafeFile, ARecordThatIsAPipeOrADeviceHoldsNoSave) {
    testsupport::TempDir dir("safefile");
    const std::string pipe = dir.File("saves");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const char *record : {pipe.c_str(), "/dev/null"}) {
        SCOPED_TRACE(record);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SAFEFILE_SetSaveList(record);
            SafeFile file;
            const bool saved = SAFEFILE_OpenDocument(&file, dir.File("page.html").c_str()) == 1 &&
                               SAFEFILE_Puts(&file, "page") == 1 && SAFEFILE_Commit(&file) == 1;
            SAFEFILE_RemoveAllLeftovers(nullptr);
            _exit(saved ? 0 : 1);
        }
        int status = -1;
        const bool ended = WaitForChild(child, 10000, &status);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "the save waits on the record";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(testsupport::ReadFile(dir.File("page.html")), "page");
    }
    struct stat info;
    EXPECT_TRUE(lstat(pipe.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// Two saves of the preferences at once share one temporary name: the
// second unlinked the first's file and made its own, the first moved that
// (still empty) file over the preferences and said it succeeded, and the
// second failed with its text lost. Now a name another save holds is left
// to it, and a save moves only its own file.
TEST(SafeFile, TwoSavesOfOneFixedTemporaryNameNeverMoveEachOthersFile) {
    testsupport::TempDir dir("safefile");
    const std::string prefs = dir.File("prefs"), temp = dir.File("prefs$$");
    ASSERT_TRUE(testsupport::WriteFile(prefs, "old"));
    SafeFile first, second;
    ASSERT_EQ(SAFEFILE_Open(&first, prefs.c_str(), temp.c_str()), 1);
    errno = 0;
    EXPECT_EQ(SAFEFILE_Open(&second, prefs.c_str(), temp.c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(SAFEFILE_Puts(&first, "first"), 1);
    EXPECT_EQ(SAFEFILE_Commit(&first), 1);
    EXPECT_EQ(testsupport::ReadFile(prefs), "first");

    // Something else put in the temporary file's place is not moved over
    // the target, nor removed.
    ASSERT_EQ(SAFEFILE_Open(&first, prefs.c_str(), temp.c_str()), 1);
    EXPECT_EQ(SAFEFILE_Puts(&first, "second"), 1);
    ASSERT_EQ(unlink(temp.c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFile(temp, ""));
    errno = 0;
    EXPECT_EQ(SAFEFILE_Commit(&first), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(testsupport::ReadFile(prefs), "first");
    EXPECT_EQ(access(temp.c_str(), F_OK), 0);
    // A leftover that nobody holds is replaced as before.
    ASSERT_EQ(SAFEFILE_Open(&second, prefs.c_str(), temp.c_str()), 1);
    EXPECT_EQ(SAFEFILE_Puts(&second, "third"), 1);
    EXPECT_EQ(SAFEFILE_Commit(&second), 1);
    EXPECT_EQ(testsupport::ReadFile(prefs), "third");
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), std::set<std::string>{"prefs"});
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

namespace {

// Another local user: a uid no account has.
constexpr uid_t kOther = 12345;

// The user's `history.html` a link into a folder everyone may write in
// (sticky, mode 1777), where another user put a link of their own to the
// user's precious file: the browser followed it and wrote the history
// there, mode 0600. A link is now followed only where it and its folder are
// the user's (or root's) and nobody else may write in that folder, however
// the way there is made up; and a file written keeps its mode.
TEST(SafeFile, AUsersFileIsNeverWrittenThroughALinkAnotherUserCouldHavePut) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's links needs root";
    testsupport::TempDir dir("safefile");
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string home = dir.File("home"), pub = dir.File("pub"), group = dir.File("group"),
                      precious = dir.File("home/precious.txt");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(pub.c_str(), 0777), 0);
    ASSERT_EQ(chmod(pub.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(group.c_str(), 0770), 0);
    ASSERT_EQ(chmod(group.c_str(), 0770), 0);
    ASSERT_TRUE(testsupport::WriteFile(precious, "precious"));
    ASSERT_EQ(chmod(precious.c_str(), 0644), 0);
    const auto theirs = [](const std::string &target, const std::string &link) {
        return symlink(target.c_str(), link.c_str()) == 0 &&
               lchown(link.c_str(), kOther, kOther) == 0;
    };
    // Another user's links in the shared folder: to the file, to the home.
    ASSERT_TRUE(theirs(precious, pub + "/history.html"));
    ASSERT_TRUE(theirs(home, pub + "/folder"));
    ASSERT_TRUE(theirs(pub + "/history.html", pub + "/chain.html"));
    // The user's own link, but in a folder others may write in.
    ASSERT_EQ(symlink(precious.c_str(), (pub + "/mine.html").c_str()), 0);
    ASSERT_EQ(symlink(precious.c_str(), (group + "/mine.html").c_str()), 0);
    // Another user's file in the shared folder.
    ASSERT_TRUE(testsupport::WriteFile(pub + "/their.txt", "theirs"));
    ASSERT_EQ(chown((pub + "/their.txt").c_str(), kOther, kOther), 0);
    const struct {
        const char *name;  // in the home, a link of the user's to...
        std::string to;
    } refused[] = {
        {"history.html", pub + "/history.html"},
        {"cookie.jar", pub + "/chain.html"},
        {"hotlist.html", pub + "/folder/precious.txt"},
        {"prefs", pub + "/mine.html"},
        {"viewers", group + "/mine.html"},
        {"relative", "../pub/history.html"},
        {"their", pub + "/their.txt"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = home + "/" + c.name;
        ASSERT_EQ(symlink(c.to.c_str(), path.c_str()), 0);
        std::string target;
        errno = 0;
        EXPECT_EQ(SAFEFILE_UserFileTarget(path.c_str(), &target), -1) << target;
        EXPECT_EQ(errno, EACCES);
        SafeFile file;
        EXPECT_EQ(SAFEFILE_OpenUserFile(&file, path.c_str()), -1);
        EXPECT_FALSE(SAFEFILE_CheckUserFile(path.c_str()));
        struct stat info;
        EXPECT_TRUE(lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    }
    EXPECT_EQ(testsupport::ReadFile(precious), "precious");
    EXPECT_EQ(ModeOf(precious), 0644u);
    EXPECT_EQ(testsupport::ReadFile(pub + "/their.txt"), "theirs");

    // The user's own link in the user's own folder is followed, through a
    // folder everyone may write in too, and the file keeps its mode.
    const std::string kept = home + "/kept";
    ASSERT_EQ(symlink("precious.txt", kept.c_str()), 0);
    ASSERT_EQ(mkdir((pub + "/own").c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::WriteFile(pub + "/own/jar", "old"));
    ASSERT_EQ(chmod((pub + "/own/jar").c_str(), 0640), 0);
    ASSERT_EQ(symlink((pub + "/own/jar").c_str(), (home + "/jar").c_str()), 0);
    for (const std::string &path : {kept, home + "/jar"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(SAFEFILE_CheckUserFile(path.c_str()));
        SafeFile file;
        ASSERT_EQ(SAFEFILE_OpenUserFile(&file, path.c_str()), 1);
        EXPECT_EQ(SAFEFILE_Puts(&file, "new"), 1);
        EXPECT_EQ(SAFEFILE_Commit(&file), 1);
    }
    EXPECT_EQ(testsupport::ReadFile(precious), "new");
    EXPECT_EQ(ModeOf(precious), 0644u);
    EXPECT_EQ(testsupport::ReadFile(pub + "/own/jar"), "new");
    EXPECT_EQ(ModeOf(pub + "/own/jar"), 0640u);
    // A new file is private.
    SafeFile file;
    ASSERT_EQ(SAFEFILE_OpenUserFile(&file, (home + "/new").c_str()), 1);
    EXPECT_EQ(SAFEFILE_Commit(&file), 1);
    EXPECT_EQ(ModeOf(home + "/new"), 0600u);
}

}  // namespace
