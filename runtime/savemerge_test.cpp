#include "runtime/savemerge.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/tempdir.h"

namespace {

TEST(SaveMerge, OnlyASideThatChangedARecordHasASay) {
    const SaveMergeRecord none, a{true, "a", 10}, aLater{true, "a again", 30};
    const SaveMergeRecord b{true, "b", 20}, c{true, "c", 20}, cEarlier{true, "c", 5};
    const SaveMergeRecord goneAt15{false, "", 15}, goneAt25{false, "", 25};
    const struct {
        const char *what;
        SaveMergeRecord base, mine, theirs;
        SaveMergeSide expected;
    } cases[] = {
        {"nobody changed it", a, a, a, SAVEMERGE_MINE},
        {"nobody has it", none, none, none, SAVEMERGE_MINE},
        {"added here", none, b, none, SAVEMERGE_MINE},
        {"added there", none, none, b, SAVEMERGE_THEIRS},
        {"changed here", a, b, a, SAVEMERGE_MINE},
        {"changed there", a, a, b, SAVEMERGE_THEIRS},
        {"removed here stays removed", a, goneAt15, a, SAVEMERGE_MINE},
        {"removed there", a, a, goneAt15, SAVEMERGE_THEIRS},
        {"removed on both sides", a, goneAt15, goneAt25, SAVEMERGE_MINE},
        {"the same change on both sides", a, b, b, SAVEMERGE_MINE},
        {"a later record there wins", a, cEarlier, b, SAVEMERGE_THEIRS},
        {"a later record here wins", a, c, cEarlier, SAVEMERGE_MINE},
        {"added on both sides, the later wins", none, cEarlier, b, SAVEMERGE_THEIRS},
        {"a tie keeps this browser's", a, b, c, SAVEMERGE_MINE},
        {"changed there after the removal here", a, goneAt15, b, SAVEMERGE_THEIRS},
        {"changed there before the removal here", a, goneAt15, cEarlier, SAVEMERGE_MINE},
        {"changed here after the removal there", a, aLater, goneAt25, SAVEMERGE_MINE},
        {"changed here before the removal there", a, b, goneAt25, SAVEMERGE_THEIRS},
        {"the text alone tells a change", a, SaveMergeRecord{true, "a", 99}, b, SAVEMERGE_THEIRS},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SAVEMERGE_Choose(c.base, c.mine, c.theirs), c.expected) << c.what;
}

// A child process that takes the lock, says so on the pipe, and then
// keeps it for `holdMs` (for good when 0).
pid_t HoldLock(const std::string &path, int holdMs) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const int lock = SAVEMERGE_Lock(path.c_str(), 10000);
        if (write(ready[1], lock >= 0 ? "1" : "0", 1) != 1) _exit(1);
        if (holdMs == 0) pause();
        usleep(useconds_t(holdMs) * 1000);
        _exit(0);
    }
    close(ready[1]);
    char said = '0';
    if (pid < 0 || read(ready[0], &said, 1) != 1 || said != '1') {
        if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        close(ready[0]);
        return -1;
    }
    close(ready[0]);
    return pid;
}

TEST(SaveMerge, TheLockWaitsABoundedTimeAndGoesWithItsHolder) {
    testsupport::TempDir dir;
    const std::string path = dir.File("cookie.jar");
    EXPECT_EQ(SAVEMERGE_LockName(path.c_str()), dir.File(".cookie.jar.lock"));

    const pid_t holder = HoldLock(path, 0);
    ASSERT_GT(holder, 0);
    errno = 0;
    EXPECT_EQ(SAVEMERGE_Lock(path.c_str(), 100), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_NE(SAVEMERGE_NoLockText(path.c_str(), EWOULDBLOCK).find("another browser held it"),
              std::string::npos);
    // A browser killed while it saves leaves no lock behind.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const int lock = SAVEMERGE_Lock(path.c_str(), 0);
    EXPECT_GE(lock, 0);
    SAVEMERGE_Unlock(lock);

    // A save waits for one that gives the lock up within the wait.
    const pid_t brief = HoldLock(path, 200);
    ASSERT_GT(brief, 0);
    const int waited = SAVEMERGE_Lock(path.c_str(), 120000);
    EXPECT_GE(waited, 0);
    SAVEMERGE_Unlock(waited);
    waitpid(brief, nullptr, 0);

    struct stat info;
    ASSERT_EQ(stat(SAVEMERGE_LockName(path.c_str()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SaveMerge, ALinkOrAPipeInTheLocksPlaceIsRefused) {
    testsupport::TempDir dir;
    const std::string linked = dir.File("linked");
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), SAVEMERGE_LockName(linked.c_str()).c_str()),
              0);
    EXPECT_EQ(SAVEMERGE_Lock(linked.c_str(), 0), -1);
    struct stat info;
    EXPECT_NE(lstat(dir.File("elsewhere").c_str(), &info), 0) << "nothing made through the link";

    const std::string piped = dir.File("piped");
    ASSERT_EQ(mkfifo(SAVEMERGE_LockName(piped.c_str()).c_str(), 0600), 0);
    EXPECT_EQ(SAVEMERGE_Lock(piped.c_str(), 0), -1);
    EXPECT_EQ(errno, EPERM);
}

}  // namespace
