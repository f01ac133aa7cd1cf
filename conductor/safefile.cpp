// Whole-file replacement through a checked temporary file.
#include "conductor/safefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "conductor/errreport.h"
#include "conductor/viewhost.h"
#include "include/api_ids.h"
#include "runtime/localfile.h"
#include "runtime/message_filled.h"
#include "runtime/messages.h"

namespace {

// The temporary files of the saves under way, by name: what an exit that
// comes before their end removes.
std::vector<std::string> g_unfinished;

void Track(const char *temp) {
    if (temp && *temp) g_unfinished.emplace_back(temp);
}

void Untrack(const char *temp) {
    for (size_t i = g_unfinished.size(); i-- > 0;)
        if (g_unfinished[i] == temp) {
            g_unfinished.erase(g_unfinished.begin() + static_cast<long>(i));
            return;
        }
}

}  // namespace

int SAFEFILE_CreateUnique(char *path, size_t suffixLength) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t state;
    size_t length = path ? strlen(path) : 0;
    if (length < 6 + suffixLength) return -1;
    char *x = path + length - suffixLength - 6;
    if (strncmp(x, "XXXXXX", 6) != 0) return -1;
    if (!state) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        state = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
                (static_cast<uint64_t>(getpid()) << 40) ^ 0x9e3779b97f4a7c15ULL;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (int i = 0; i < 6; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            x[i] = kLetters[state % (sizeof kLetters - 1)];
        }
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

namespace {

// What an unfinished file's name ends with, before its six random letters:
// SAFEFILE_RemoveLeftovers knows the browser's own by it.
const char kUnfinishedMark[] = ".ostrel-part-";

// Whether the name still leads to the file open as `fd`.
bool NamesOpenFile(const char *path, int fd) {
    struct stat mine, named;
    return fstat(fd, &mine) == 0 && lstat(path, &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

// A temporary file of a fixed name: what is there from an earlier save that
// failed (or anything else of that name) is replaced, never followed; one
// that another save holds locked is its own, and left to it (EBUSY). The new
// file stays locked until committed or aborted.
int CreateFixed(const char *temp) {
    const int old = open(temp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old >= 0) {
        struct stat info;
        const bool held = fstat(old, &info) == 0 && S_ISREG(info.st_mode) &&
                          flock(old, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(old);
        if (held) {
            errno = EBUSY;
            return -1;
        }
    }
    unlink(temp);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Another save that came between the unlink and the lock took the name.
    if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || !NamesOpenFile(temp, fd)) {
        close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

void RecordUnfinished(int fd, const char *temp);

// A new file "TARGET.ostrel-part-XXXXXX", locked for as long as this
// process holds it open: the lock, which ends with the process however it
// ends, tells a starting browser that someone still writes the file.
int CreateMarked(char *temp, size_t size, const char *target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (snprintf(temp, size, "%s%sXXXXXX", target, kUnfinishedMark) >= int(size)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = SAFEFILE_CreateUnique(temp, 0);
        if (fd < 0) return -1;
        // Where the file system has no locks, none can remove it either.
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
        if (locked != 0) return fd;
        // A starting browser that took the lock first removes the file
        // before it lets go: the name must still be this file.
        if (NamesOpenFile(temp, fd)) {
            RecordUnfinished(fd, temp);
            return fd;
        }
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

const char *SAFEFILE_UnfinishedMark(void) { return kUnfinishedMark; }

SafeFolder SAFEFILE_CheckFolder(const struct stat &info) {
    if (!S_ISDIR(info.st_mode)) return SAFEFOLDER_NOT_FOLDER;
    if (info.st_uid != geteuid()) return SAFEFOLDER_OTHER_OWNER;
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return SAFEFOLDER_OPEN;
    return SAFEFOLDER_OWN;
}

int SAFEFILE_Open(SafeFile *file, const char *target, const char *tempPath) {
    if (!file) return RC_FAIL;
    memset(file, 0, sizeof *file);
    if (!target || !*target) return RC_FAIL;
    size_t length = strlen(target);
    if (length + 8 > sizeof file->target) {
        errno = ENAMETOOLONG;
        return RC_FAIL;
    }
    memcpy(file->target, target, length + 1);
    int fd;
    if (tempPath) {
        const size_t tempLength = strlen(tempPath);
        if (tempLength >= sizeof file->temp) {
            errno = ENAMETOOLONG;
            return RC_FAIL;
        }
        memcpy(file->temp, tempPath, tempLength + 1);
        fd = CreateFixed(file->temp);
    } else {
        fd = CreateMarked(file->temp, sizeof file->temp, target);
    }
    if (fd < 0) {
        file->temp[0] = '\0';
        return RC_FAIL;
    }
    fchmod(fd, 0600);
    file->mode = 0600;
    file->fp = fdopen(fd, "w");
    if (!file->fp) {
        const int reason = errno;
        close(fd);
        unlink(file->temp);
        errno = reason;
        file->temp[0] = '\0';
        return RC_FAIL;
    }
    Track(file->temp);
    return 1;
}

namespace {

enum { LINKS_MAX = 40 };

bool OwnOrRoot(uid_t uid) { return uid == geteuid() || uid == 0; }

// The components of a path, in order ("" and "." left out).
void PushComponents(const std::string &path, std::deque<std::string> *rest) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at && path.compare(at, end - at, ".") != 0)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    rest->insert(rest->begin(), parts.begin(), parts.end());
}

// Why a walk was refused: a link, or an entry of a folder open to all,
// that another user could have put there or changed.
enum { WALK_UNTRUSTED = EACCES };

// A descriptor of a folder, for walking; -1 when closed.
struct Folder {
    int fd = -1;
    ~Folder() {
        if (fd >= 0) close(fd);
    }
    void Take(int other) {
        if (fd >= 0) close(fd);
        fd = other;
    }
};

// Walks `path` one component at a time and follows every link by hand,
// from the folder it was found in, so that what is checked is what is
// followed: a link only where it and the folder holding it belong to the
// user (or root) and nobody else may write in that folder; and from a
// folder anyone may write in, only an entry of the user's (or root's) in a
// sticky folder. 1 with `resolved`, a path without links; -1 with errno
// (WALK_UNTRUSTED, ELOOP, ENOTDIR, ...).
int Walk(const std::string &path, std::string *resolved) {
    Folder folder;
    std::string text;
    if (path[0] == '/') {
        folder.Take(openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    } else {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return RC_FAIL;
        text = strcmp(here, "/") == 0 ? "" : here;
        folder.Take(openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (folder.fd < 0) return RC_FAIL;
    std::deque<std::string> rest;
    PushComponents(path, &rest);
    int hops = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            folder.Take(openat(folder.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (folder.fd < 0) return RC_FAIL;
            text.erase(text.empty() ? 0 : text.rfind('/'));
            continue;
        }
        struct stat holder, entry;
        if (fstat(folder.fd, &holder) != 0) return RC_FAIL;
        const bool found = fstatat(folder.fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found && errno != ENOENT) return RC_FAIL;
        // Nothing there yet (the save makes it), or no folder where one
        // should be (the save fails there).
        if (!found || (!rest.empty() && !S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode))) {
            std::string tail = text + "/" + name;
            for (const std::string &more : rest) tail += "/" + more;
            *resolved = tail;
            return 1;
        }
        if (holder.st_mode & S_IWOTH && (!(holder.st_mode & S_ISVTX) || !OwnOrRoot(entry.st_uid))) {
            errno = WALK_UNTRUSTED;
            return RC_FAIL;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (++hops > LINKS_MAX) {
                errno = ELOOP;
                return RC_FAIL;
            }
            if (!OwnOrRoot(entry.st_uid) || !OwnOrRoot(holder.st_uid) ||
                (holder.st_mode & (S_IWGRP | S_IWOTH))) {
                errno = WALK_UNTRUSTED;
                return RC_FAIL;
            }
            std::vector<char> link(
                size_t(entry.st_size > 0 && entry.st_size < PATH_MAX ? entry.st_size : PATH_MAX) +
                1);
            const ssize_t length = readlinkat(folder.fd, name.c_str(), link.data(), link.size());
            if (length <= 0 || size_t(length) >= link.size()) {
                if (length >= 0) errno = ENAMETOOLONG;
                return RC_FAIL;
            }
            const std::string target(link.data(), size_t(length));
            if (target[0] == '/') {
                folder.Take(openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.fd < 0) return RC_FAIL;
                text.clear();
            }
            PushComponents(target, &rest);
            continue;
        }
        if (rest.empty()) {
            *resolved = text + "/" + name;
            return 1;
        }
        const int next =
            openat(folder.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        // Swapped since it was looked at: not what was checked.
        if (next < 0 || fstat(next, &opened) != 0 || opened.st_dev != entry.st_dev ||
            opened.st_ino != entry.st_ino) {
            if (next >= 0) close(next);
            errno = next < 0 ? errno : WALK_UNTRUSTED;
            return RC_FAIL;
        }
        folder.Take(next);
        text += "/" + name;
    }
    *resolved = text.empty() ? "/" : text;
    return 1;
}

// The user's files whose refusal was told, so that it is told once.
std::set<std::string> g_toldKept;
// What start-up found, until SAFEFILE_TakeNotes takes it for the window.
std::string g_notes;
bool g_notesTaken;

void TellKept(const char *path, int reason) {
    if (!path || !g_toldKept.insert(path).second) return;
    if (reason == WALK_UNTRUSTED) {
        // Said where the user looks: in the window, and on standard error.
        const std::string text = MSG_Filled(MSG_USER_FILE_LINK_KEPT, path);
        fprintf(stderr, "%s\n", text.c_str());
        if (g_notesTaken) {
            ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(text.c_str()), ShownText());
        } else {
            if (!g_notes.empty()) g_notes += "\n";
            g_notes += text;
        }
        return;
    }
    fprintf(stderr, "%s\n", MSG_Filled(MSG_USER_FILE_KEPT, path).c_str());
}

}  // namespace

int SAFEFILE_UserFileTarget(const char *path, std::string *resolved) {
    if (!path || !*path || !resolved) {
        errno = EINVAL;
        return RC_FAIL;
    }
    std::string name;
    if (Walk(path, &name) != 1) return RC_FAIL;
    // What was there and not read whole would be lost, and a pipe or a
    // device is no file to replace.
    LocalFileFailure failure;
    const int fd = LOCALFILE_Open(name.c_str(), LOCALFILE_FILE, &failure);
    struct stat info;
    const bool theirs = fd >= 0 && fstat(fd, &info) == 0 && !OwnOrRoot(info.st_uid);
    if (fd >= 0) close(fd);
    // Another user's file is not the user's to replace, nor to take the mode of.
    if (theirs) {
        errno = WALK_UNTRUSTED;
        return RC_FAIL;
    }
    const bool missing = failure.refusal == LOCALFILE_SYSTEM &&
                         (failure.error == ENOENT || failure.error == ENOTDIR);
    if ((fd < 0 && !missing) || LOCALFILE_WasRefused(path) || LOCALFILE_WasRefused(name.c_str())) {
        errno = EPERM;
        return RC_FAIL;
    }
    *resolved = name;
    return 1;
}

std::string SAFEFILE_TakeNotes(void) {
    g_notesTaken = true;
    std::string notes;
    notes.swap(g_notes);
    return notes;
}

bool SAFEFILE_CheckUserFile(const char *path) {
    if (!path || !*path) return true;
    std::string name;
    if (Walk(path, &name) == 1) return true;
    if (errno != WALK_UNTRUSTED) return true;
    TellKept(path, WALK_UNTRUSTED);
    return false;
}

unsigned SAFEFILE_UserFileMode(const char *target) {
    struct stat info;
    if (target && lstat(target, &info) == 0 && S_ISREG(info.st_mode) && OwnOrRoot(info.st_uid))
        return info.st_mode & 0777;
    return 0600;
}

void SAFEFILE_KeepMode(SafeFile *file, const char *target) {
    if (!file || !file->fp) return;
    const unsigned mode = SAFEFILE_UserFileMode(target);
    if (fchmod(fileno(file->fp), mode) == 0) file->mode = mode;
}

int SAFEFILE_OpenUserFile(SafeFile *file, const char *path) {
    std::string target;
    if (SAFEFILE_UserFileTarget(path, &target) != 1) {
        const int reason = errno;
        TellKept(path, reason);
        if (file) memset(file, 0, sizeof *file);
        errno = reason;
        return RC_FAIL;
    }
    if (SAFEFILE_Open(file, target.c_str(), nullptr) != 1) return RC_FAIL;
    SAFEFILE_KeepMode(file, target.c_str());
    return 1;
}

unsigned SAFEFILE_DocumentMode(const char *target) {
    // The name itself, never what a link there points to; of a file it
    // replaces only the read and write bits: a page's bytes are never
    // setuid, setgid, sticky nor executable.
    struct stat st;
    if (target && lstat(target, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0666;
    const mode_t mask = umask(077);
    umask(mask);
    return 0666 & ~mask;
}

bool SAFEFILE_AsksBeforeReplacing(const char *path) {
    struct stat st;
    return path && *path && lstat(path, &st) == 0;
}

std::string SAFEFILE_ReplaceQuestion(const char *path) {
    const char *name = path ? strrchr(path, '/') : nullptr;
    name = name ? name + 1 : (path ? path : "");
    return MSG_Filled(MSG_REPLACE, name);
}

std::string SAFEFILE_SavedText(const char *path) { return MSG_Filled(MSG_SAVED_TO, path); }

void SAFEFILE_ReportSaved(Plan *window, const char *path) {
    CD_ShowStatus(window, ShownText::Words(SAFEFILE_SavedText(path).c_str()));
}

namespace {

enum { SAVE_LIST_MAX = 256 * 1024, SAVE_LIST_TIDY = 64 * 1024, LOCK_TRIES = 50 };

std::string g_saveList;  // the record's path, "" when none is kept

// Opens the record of unfinished saves, the user's regular file, never
// waiting (a pipe put there would hold the browser for good), and locks it
// against the other browsers of the user; -1 when it cannot be had.
int OpenRecord(int flags) {
    if (g_saveList.empty()) return -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd =
            open(g_saveList.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        // A browser that holds it does so for a moment only; one that does
        // not let go costs a record, never the start.
        int tries = 0;
        while (flock(fd, LOCK_EX | LOCK_NB) != 0 && ++tries < LOCK_TRIES) usleep(10000);
        // Removed meanwhile by a browser that found it empty: open anew.
        if (tries < LOCK_TRIES && fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
        close(fd);
        if (tries >= LOCK_TRIES) return -1;
    }
    return -1;
}

// What tells one file from another: its device and inode, and its birth
// time where the file system keeps one (0 where not), for an inode number
// is used again once its file is gone.
struct Identity {
    unsigned long long device = 0, inode = 0, birth = 0;
};

// Of the open file `fd`, else of the name itself (never what a link names).
bool IdentityOf(int fd, const char *path, Identity *out) {
    struct statx info;
    if (statx(fd >= 0 ? fd : AT_FDCWD, fd >= 0 ? "" : path,
              fd >= 0 ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &info) != 0)
        return false;
    out->device = makedev(info.stx_dev_major, info.stx_dev_minor);
    out->inode = info.stx_ino;
    out->birth = info.stx_mask & STATX_BTIME
                     ? static_cast<unsigned long long>(info.stx_btime.tv_sec) * 1000000000ULL +
                           info.stx_btime.tv_nsec
                     : 0;
    return true;
}

bool SameFile(const Identity &a, const Identity &b) {
    return a.device == b.device && a.inode == b.inode &&
           (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
}

// One line of the record: "DEVICE INODE BIRTH PATH", a file a save made.
struct Recorded {
    Identity identity;
    std::string path;
};

std::vector<Recorded> ReadRecord(int fd) {
    std::vector<Recorded> lines;
    std::string text;
    char block[4096];
    ssize_t n;
    while (text.size() < SAVE_LIST_MAX &&
           (n = pread(fd, block, sizeof block, off_t(text.size()))) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(block, size_t(n));
    }
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // cut: not a whole line
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        Recorded one;
        int used = 0;
        if (sscanf(line.c_str(), "%llu %llu %llu %n", &one.identity.device, &one.identity.inode,
                   &one.identity.birth, &used) == 3 &&
            used > 0 && line[size_t(used)] == '/') {
            one.path = line.substr(size_t(used));
            lines.push_back(one);
        }
    }
    return lines;
}

void WriteRecord(int fd, const std::vector<Recorded> &lines) {
    std::string text;
    for (const Recorded &one : lines)
        text += std::to_string(one.identity.device) + " " + std::to_string(one.identity.inode) +
                " " + std::to_string(one.identity.birth) + " " + one.path + "\n";
    if (ftruncate(fd, 0) != 0) return;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += size_t(n);
    }
}

// Whether the recorded file is still there, as that same file.
bool StillThere(const Recorded &one) {
    Identity now;
    return IdentityOf(-1, one.path.c_str(), &now) && SameFile(now, one.identity);
}

// Removes the recorded file when it is what the save made, a regular file
// of this user, never through a link, and nobody holds it. True when gone.
bool RemoveRecorded(const Recorded &one) {
    const int fd =
        open(one.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held;
    Identity opened;
    const bool removed = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                         held.st_uid == geteuid() && IdentityOf(fd, nullptr, &opened) &&
                         SameFile(opened, one.identity) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         StillThere(one) && unlink(one.path.c_str()) == 0;
    close(fd);
    return removed;
}

// Goes through the record: removes (when `remove`) the files of saves that
// ended without their end, in `folder` or anywhere when it is NULL, and
// keeps the lines of the files still there. The paths removed.
std::vector<std::string> Sweep(int fd, const char *folder, bool remove) {
    std::vector<std::string> removed;
    std::vector<Recorded> kept;
    std::string within = folder && *folder ? folder : "";
    if (!within.empty() && within.back() != '/') within += '/';
    for (const Recorded &one : ReadRecord(fd)) {
        const bool here =
            within.empty() || (one.path.compare(0, within.size(), within) == 0 &&
                               one.path.find('/', within.size()) == std::string::npos);
        if (remove && here && RemoveRecorded(one)) removed.push_back(one.path);
        else if (StillThere(one)) kept.push_back(one);
    }
    WriteRecord(fd, kept);
    if (kept.empty()) unlink(g_saveList.c_str());
    return removed;
}

// Records a file a save just made (and holds locked), so that a later
// start removes it if this browser ends before the save does.
void RecordUnfinished(int fd, const char *temp) {
    Recorded made;
    if (g_saveList.empty() || !temp || !IdentityOf(fd, nullptr, &made.identity)) return;
    std::string path = temp;
    if (path[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return;
        path = std::string(here) + "/" + path;
    }
    if (path.find('\n') != std::string::npos) return;
    made.path = path;
    const int record = OpenRecord(O_RDWR | O_CREAT);
    if (record < 0) return;
    struct stat size;
    // The lines of saves that ended go before the record grows large.
    if (fstat(record, &size) == 0 && size.st_size > SAVE_LIST_TIDY) Sweep(record, nullptr, false);
    const std::string line = std::to_string(made.identity.device) + " " +
                             std::to_string(made.identity.inode) + " " +
                             std::to_string(made.identity.birth) + " " + path + "\n";
    if (fstat(record, &size) == 0)
        if (pwrite(record, line.data(), line.size(), size.st_size) < 0) {}
    close(record);
}

std::vector<std::string> SweepRecord(const char *folder) {
    const int fd = OpenRecord(O_RDWR);
    if (fd < 0) return {};
    std::vector<std::string> removed = Sweep(fd, folder, true);
    close(fd);
    return removed;
}

}  // namespace

void SAFEFILE_SetSaveList(const char *path) { g_saveList = path ? path : ""; }

std::vector<std::string> SAFEFILE_RemoveAllLeftovers(const char *) { return SweepRecord(nullptr); }

int SAFEFILE_OpenDocument(SafeFile *file, const char *target) {
    const unsigned mode = SAFEFILE_DocumentMode(target);
    if (SAFEFILE_Open(file, target, nullptr) != 1) return RC_FAIL;
    fchmod(fileno(file->fp), mode);
    file->mode = mode;
    return 1;
}

int SAFEFILE_OpenNewDocument(SafeFile *file, const char *target) {
    const unsigned mode = SAFEFILE_DocumentMode(nullptr);
    if (SAFEFILE_Open(file, target, nullptr) != 1) return RC_FAIL;
    fchmod(fileno(file->fp), mode);
    file->mode = mode;
    return 1;
}

int SAFEFILE_Printf(SafeFile *file, const char *format, ...) {
    if (!file || !file->fp || file->failed) return RC_FAIL;
    va_list args;
    va_start(args, format);
    int written = vfprintf(file->fp, format, args);
    va_end(args);
    if (written < 0) file->failed = errno ? errno : EIO;
    return file->failed ? -1 : 1;
}

int SAFEFILE_Write(SafeFile *file, const void *bytes, size_t length) {
    if (!file || !file->fp || file->failed) return RC_FAIL;
    if (length && fwrite(bytes, 1, length, file->fp) != length) file->failed = errno ? errno : EIO;
    return file->failed ? -1 : 1;
}

int SAFEFILE_Puts(SafeFile *file, const char *text) {
    return SAFEFILE_Write(file, text, text ? strlen(text) : 0);
}

int SAFEFILE_Commit(SafeFile *file) {
    if (!file || !file->fp) return RC_FAIL;
    bool ok =
        !file->failed && fflush(file->fp) == 0 && !ferror(file->fp) && fsync(fileno(file->fp)) == 0;
    // Only the file this save wrote goes over the target: one put in its
    // place (another save of the same name) is not this save's to move.
    const bool own = NamesOpenFile(file->temp, fileno(file->fp));
    if (fclose(file->fp) != 0) ok = false;
    file->fp = nullptr;
    if (file->failed) errno = file->failed;
    if (ok && !own) {
        ok = false;
        errno = EBUSY;
    }
    if (ok && rename(file->temp, file->target) != 0) ok = false;
    // The caller reports why the save failed: errno survives the clean-up.
    const int reason = errno;
    if (!ok && own) unlink(file->temp);
    Untrack(file->temp);
    errno = reason;
    file->temp[0] = '\0';
    return ok ? 1 : RC_FAIL;
}

int SAFEFILE_CommitWritten(SafeFile *file) {
    if (!file || !file->fp) return RC_FAIL;
    bool ok = fclose(file->fp) == 0;
    file->fp = nullptr;
    // The writer may have put a file of its own in place of ours.
    ok = ok && chmod(file->temp, file->mode) == 0 && rename(file->temp, file->target) == 0;
    const int reason = errno;
    if (!ok) unlink(file->temp);
    Untrack(file->temp);
    errno = reason;
    file->temp[0] = '\0';
    return ok ? 1 : RC_FAIL;
}

namespace {

enum { COMMIT_NEW_ATTEMPTS = 10000 };

// Gives the temporary file the name, unless that name exists: 1 done, 0
// taken, -1 failed.
int MoveIfFree(const char *temp, const char *name) {
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, name, RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without that rename: a new link fails on a taken name.
    if (link(temp, name) != 0) return errno == EEXIST ? 0 : -1;
    unlink(temp);
    return 1;
}

// `target` with "-n" before the suffix of its last component (a leading
// dot is no suffix) into `out`; false when it does not fit.
bool Numbered(const char *target, int n, char *out, size_t size) {
    const char *base = strrchr(target, '/');
    base = base ? base + 1 : target;
    const char *dot = strrchr(base, '.');
    if (!dot || dot == base) dot = base + strlen(base);
    const int written =
        snprintf(out, size, "%.*s-%d%s", static_cast<int>(dot - target), target, n, dot);
    return written > 0 && static_cast<size_t>(written) < size;
}

}  // namespace

int SAFEFILE_CommitNew(SafeFile *file) {
    if (!file || !file->fp) return RC_FAIL;
    bool ok =
        !file->failed && fflush(file->fp) == 0 && !ferror(file->fp) && fsync(fileno(file->fp)) == 0;
    const bool own = NamesOpenFile(file->temp, fileno(file->fp));
    if (!own) ok = false;
    if (fclose(file->fp) != 0) ok = false;
    file->fp = nullptr;
    int moved = 0;
    if (ok) {
        char name[SAFEFILE_PATH_MAX];
        snprintf(name, sizeof name, "%s", file->target);
        for (int n = 1; moved == 0 && n <= COMMIT_NEW_ATTEMPTS; ++n) {
            moved = MoveIfFree(file->temp, name);
            if (moved == 1) snprintf(file->target, sizeof file->target, "%s", name);
            if (moved == 0 && !Numbered(file->target, n, name, sizeof name)) moved = -1;
        }
    }
    if (moved != 1 && own) unlink(file->temp);
    Untrack(file->temp);
    file->temp[0] = '\0';
    if (!own) errno = EBUSY;
    return moved == 1 ? 1 : RC_FAIL;
}

void SAFEFILE_Abort(SafeFile *file) {
    if (!file) return;
    const int reason = errno;
    const bool own = !file->fp || NamesOpenFile(file->temp, fileno(file->fp));
    if (file->fp) fclose(file->fp);
    file->fp = nullptr;
    if (file->temp[0]) {
        if (own) unlink(file->temp);
        Untrack(file->temp);
    }
    file->temp[0] = '\0';
    errno = reason;
}

void SAFEFILE_RemoveUnfinished(void) {
    for (const std::string &temp : g_unfinished) unlink(temp.c_str());
    g_unfinished.clear();
}

std::vector<std::string> SAFEFILE_RemoveLeftovers(const char *folder) {
    if (!folder || !*folder) return {};
    return SweepRecord(folder);
}
