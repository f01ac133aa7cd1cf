/*
 * Picks which record of a key a merged save keeps, and keeps saves of one file by different
 * processes apart with flock on a lock file beside it. A caller holds the descriptor from
 * SAVEMERGE_Lock across its read, merge and write, then passes it to SAVEMERGE_Unlock. Choosing a
 * record uses no shared state.
 */
#include "runtime/savemerge.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// Times are left out: two absent records are equal, and so are two with the same text and
// different times.
bool Same(const SaveMergeRecord &a, const SaveMergeRecord &b) {
    return a.present == b.present && (!a.present || a.text == b.text);
}

int64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

SaveMergeSide SAVEMERGE_Choose(const SaveMergeRecord &base, const SaveMergeRecord &mine,
                               const SaveMergeRecord &theirs) {
    if (Same(theirs, base) || Same(mine, theirs)) return SAVEMERGE_MINE;
    if (Same(mine, base)) return SAVEMERGE_THEIRS;
    // Reached only when both sides changed the record and differ; times 50 and 50 keep mine.
    return mine.when >= theirs.when ? SAVEMERGE_MINE : SAVEMERGE_THEIRS;
}

int SAVEMERGE_Lock(const char *path, int waitMs) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    const std::string name = SAVEMERGE_LockName(path);
    // Never through a link, and never a pipe or a device that happens to
    // have the name: opening one must not wait either.
    const int fd =
        open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    // The monotonic clock keeps the wait right when the system time is set; a wait of 0 or less
    // still makes one attempt.
    const int64_t end = NowMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        // Saved at once, since close may overwrite errno before the caller reads it.
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || NowMs() >= end) {
            close(fd);
            errno = error;
            return -1;
        }
        // Another browser's save holds it for the moment of a read and a
        // write.
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

std::string SAVEMERGE_LockName(const char *path) {
    const std::string name(path ? path : "");
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "/home/u/cookies" becomes "/home/u/.cookies.lock"; without a slash the dot goes at the very
    // front.
    return name.substr(0, base) + "." + name.substr(base) + ".lock";
}

void SAVEMERGE_Unlock(int lock) {
    if (lock >= 0) close(lock);
}

std::string SAVEMERGE_NoLockText(const char *path, int error) {
    const std::string why =
        error == EWOULDBLOCK ? "another browser held it for " +
                                   std::to_string(SAVEMERGE_LOCK_WAIT_MS / 1000) + " seconds"
                             : std::string("its lock file could not be used: ") + strerror(error);
    return std::string("Saving ") + (path ? path : "") + " without its lock (" + why +
           "): a save by another browser on this home at the same moment may be lost.";
}
