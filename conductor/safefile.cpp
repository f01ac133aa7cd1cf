// Whole-file replacement through a checked temporary file.
#include "conductor/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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
constexpr size_t kMarkLength = sizeof kUnfinishedMark - 1;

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
        struct stat mine, named;
        if (fstat(fd, &mine) == 0 && lstat(temp, &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// "TARGET.ostrel-part-" and six letters or digits.
bool IsUnfinishedName(const char *name) {
    const size_t length = strlen(name);
    if (length < kMarkLength + 7) return false;
    const char *mark = name + length - 6 - kMarkLength;
    if (memcmp(mark, kUnfinishedMark, kMarkLength) != 0) return false;
    for (const char *p = mark + kMarkLength; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p))) return false;
    return true;
}

}  // namespace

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
        // A leftover of an earlier failed save (or anything else of that
        // name) is replaced, never followed.
        unlink(file->temp);
        fd = open(file->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

// The folder part of a path, with its "/"; "" for a bare name.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int SAFEFILE_UserFileTarget(const char *path, std::string *resolved) {
    if (!path || !*path || !resolved) {
        errno = EINVAL;
        return RC_FAIL;
    }
    std::string name(path);
    for (int hops = 0;; ++hops) {
        struct stat info;
        if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (hops == LINKS_MAX) {
            errno = ELOOP;
            return RC_FAIL;
        }
        std::vector<char> link(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(name.c_str(), link.data(), link.size());
        if (length <= 0 || size_t(length) >= link.size()) {
            if (length >= 0) errno = ENAMETOOLONG;
            return RC_FAIL;
        }
        const std::string target(link.data(), size_t(length));
        name = target[0] == '/' ? target : FolderOf(name) + target;
    }
    // What was there and not read whole would be lost, and a pipe or a
    // device is no file to replace.
    LocalFileFailure failure;
    const int fd = LOCALFILE_Open(name.c_str(), LOCALFILE_FILE, &failure);
    if (fd >= 0) close(fd);
    const bool missing = failure.refusal == LOCALFILE_SYSTEM &&
                         (failure.error == ENOENT || failure.error == ENOTDIR);
    if ((fd < 0 && !missing) || LOCALFILE_WasRefused(path) || LOCALFILE_WasRefused(name.c_str())) {
        errno = EPERM;
        return RC_FAIL;
    }
    *resolved = name;
    return 1;
}

int SAFEFILE_OpenUserFile(SafeFile *file, const char *path) {
    std::string target;
    if (SAFEFILE_UserFileTarget(path, &target) != 1) {
        const int reason = errno;
        static std::set<std::string> told;
        if (path && told.insert(path).second)
            fprintf(stderr, "%s\n", MSG_Filled(MSG_USER_FILE_KEPT, path).c_str());
        if (file) memset(file, 0, sizeof *file);
        errno = reason;
        return RC_FAIL;
    }
    return SAFEFILE_Open(file, target.c_str(), nullptr);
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

enum { SAVE_LIST_MAX = 256 * 1024 };

std::string g_saveList;                 // the list's path, "" when none is kept
std::set<std::string> g_listedFolders;  // folders known to be in it

std::vector<std::string> ListedFolders() {
    std::vector<std::string> folders;
    std::string text;
    if (g_saveList.empty() ||
        LOCALFILE_ReadAll(g_saveList.c_str(), SAVE_LIST_MAX, &text, nullptr) != 1)
        return folders;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at && text[at] == '/') folders.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return folders;
}

// Adds the folder of a save that starts to the list, once.
void ListFolderOf(const char *target) {
    if (g_saveList.empty() || !target) return;
    std::string folder = FolderOf(target);
    if (folder.empty() || folder[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return;
        folder = std::string(here) + "/" + folder;
    }
    if (folder.find('\n') != std::string::npos || !g_listedFolders.insert(folder).second) return;
    for (const std::string &listed : ListedFolders())
        if (listed == folder) return;
    // One short line appended at once: browsers that save at the same
    // moment do not cut each other's lines.
    const int fd =
        open(g_saveList.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = folder + "\n";
    if (write(fd, line.data(), line.size()) < 0) g_listedFolders.erase(folder);
    close(fd);
}

// Whether a browser's unfinished file is still in the folder.
bool HoldsUnfinished(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent *entry = readdir(dir))
        if (IsUnfinishedName(entry->d_name)) found = true;
    closedir(dir);
    return found;
}

}  // namespace

void SAFEFILE_SetSaveList(const char *path) {
    g_saveList = path ? path : "";
    g_listedFolders.clear();
}

std::vector<std::string> SAFEFILE_RemoveAllLeftovers(const char *folder) {
    std::vector<std::string> removed = SAFEFILE_RemoveLeftovers(folder);
    const std::vector<std::string> listed = ListedFolders();
    if (listed.empty()) return removed;
    std::string kept;
    for (const std::string &one : listed) {
        for (const std::string &path : SAFEFILE_RemoveLeftovers(one.c_str()))
            removed.push_back(path);
        if (HoldsUnfinished(one) && kept.find(one + "\n") == std::string::npos) kept += one + "\n";
    }
    if (kept.empty()) {
        unlink(g_saveList.c_str());
    } else {
        SafeFile file;
        if (SAFEFILE_Open(&file, g_saveList.c_str(), nullptr) == 1 &&
            SAFEFILE_Puts(&file, kept.c_str()) == 1)
            SAFEFILE_Commit(&file);
        else SAFEFILE_Abort(&file);
    }
    return removed;
}

int SAFEFILE_OpenDocument(SafeFile *file, const char *target) {
    const unsigned mode = SAFEFILE_DocumentMode(target);
    ListFolderOf(target);
    if (SAFEFILE_Open(file, target, nullptr) != 1) return RC_FAIL;
    fchmod(fileno(file->fp), mode);
    file->mode = mode;
    return 1;
}

int SAFEFILE_OpenNewDocument(SafeFile *file, const char *target) {
    const unsigned mode = SAFEFILE_DocumentMode(nullptr);
    ListFolderOf(target);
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
    if (fclose(file->fp) != 0) ok = false;
    file->fp = nullptr;
    if (file->failed) errno = file->failed;
    if (ok && rename(file->temp, file->target) != 0) ok = false;
    // The caller reports why the save failed: errno survives the clean-up.
    const int reason = errno;
    if (!ok) unlink(file->temp);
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
    if (moved != 1) unlink(file->temp);
    Untrack(file->temp);
    file->temp[0] = '\0';
    return moved == 1 ? 1 : RC_FAIL;
}

void SAFEFILE_Abort(SafeFile *file) {
    if (!file) return;
    const int reason = errno;
    if (file->fp) fclose(file->fp);
    file->fp = nullptr;
    if (file->temp[0]) {
        unlink(file->temp);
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
    std::vector<std::string> removed;
    DIR *dir = folder && *folder ? opendir(folder) : nullptr;
    if (!dir) return removed;
    const uid_t me = geteuid();
    while (const dirent *entry = readdir(dir)) {
        if (!IsUnfinishedName(entry->d_name)) continue;
        std::string path = folder;
        if (path.back() != '/') path += '/';
        path += entry->d_name;
        // Only a regular file of this user, never through a link, and only
        // while no browser holds its lock.
        const int fd =
            open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == me &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino && unlink(path.c_str()) == 0)
            removed.push_back(path);
        close(fd);
    }
    closedir(dir);
    return removed;
}
