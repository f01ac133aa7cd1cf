#include "runtime/localfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "runtime/messages.h"

namespace {

std::string g_notes;
// The files noted: what the browser did not read it must not write over.
std::set<std::string> g_refused;

bool IsMissing(const LocalFileFailure &failure) {
    return failure.refusal == LOCALFILE_SYSTEM &&
           (failure.error == ENOENT || failure.error == ENOTDIR);
}

// The refusal for a file of this mode, or LOCALFILE_OPENED when `accept`
// takes it.
LocalFileRefusal Judge(mode_t mode, int accept) {
    if (S_ISREG(mode)) return accept & LOCALFILE_FILE ? LOCALFILE_OPENED : LOCALFILE_OTHER_KIND;
    if (S_ISDIR(mode)) return LOCALFILE_IS_FOLDER;
    if (S_ISFIFO(mode)) return LOCALFILE_PIPE;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return LOCALFILE_DEVICE;
    if (S_ISSOCK(mode)) return LOCALFILE_SOCKET;
    return LOCALFILE_OTHER_KIND;
}

int Refuse(LocalFileFailure *failure, LocalFileRefusal refusal, int error) {
    if (failure) {
        failure->refusal = refusal;
        failure->error = error;
    }
    errno = error;
    return -1;
}

// The errno a refusal of this kind stands for, for callers that only look
// at errno.
int ErrorOf(LocalFileRefusal refusal) {
    switch (refusal) {
    case LOCALFILE_IS_FOLDER:
        return EISDIR;
    case LOCALFILE_DEVICE:
        return ENODEV;
    case LOCALFILE_TOO_LARGE:
        return EFBIG;
    default:
        return EINVAL;
    }
}

}  // namespace

namespace {

int OpenWith(const char *path, int accept, int access, LocalFileFailure *failure) {
    if (failure) *failure = LocalFileFailure();
    if (!path || !*path) return Refuse(failure, LOCALFILE_SYSTEM, ENOENT);
    // Looked at before opening: opening some devices already acts on them.
    struct stat info;
    if (stat(path, &info) != 0) return Refuse(failure, LOCALFILE_SYSTEM, errno);
    LocalFileRefusal refusal = Judge(info.st_mode, accept);
    if (refusal != LOCALFILE_OPENED) return Refuse(failure, refusal, ErrorOf(refusal));
    const int fd = open(path, access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Refuse(failure, LOCALFILE_SYSTEM, errno);
    // The name may have been given to something else meanwhile.
    refusal = fstat(fd, &info) != 0 ? LOCALFILE_SYSTEM : Judge(info.st_mode, accept);
    const int flags = fcntl(fd, F_GETFL);
    if (refusal == LOCALFILE_OPENED && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        refusal = LOCALFILE_SYSTEM;
    if (refusal != LOCALFILE_OPENED) {
        const int error = refusal == LOCALFILE_SYSTEM ? errno : ErrorOf(refusal);
        close(fd);
        return Refuse(failure, refusal, error);
    }
    return fd;
}

}  // namespace

int LOCALFILE_Open(const char *path, int accept, LocalFileFailure *failure) {
    return OpenWith(path, accept, O_RDONLY, failure);
}

FILE *LOCALFILE_OpenStream(const char *path, LocalFileFailure *failure) {
    const int fd = LOCALFILE_Open(path, LOCALFILE_FILE, failure);
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, "rb");
    if (!stream) {
        const int error = errno;
        close(fd);
        Refuse(failure, LOCALFILE_SYSTEM, error);
    }
    return stream;
}

int LOCALFILE_ReadAll(const char *path, size_t limit, std::string *out, LocalFileFailure *failure) {
    out->clear();
    const int fd = LOCALFILE_Open(path, LOCALFILE_FILE, failure);
    if (fd < 0) return -1;
    // Room for the whole file at once: grown a block at a time, a file as
    // large as the splash picture is copied and faulted in several times.
    struct stat status;
    if (fstat(fd, &status) == 0 && status.st_size > 0 && size_t(status.st_size) <= limit)
        out->reserve(size_t(status.st_size));
    char block[8192];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        // A file that grows while it is read is held to the same bound.
        const int error = errno;
        if (n < 0 || out->size() + size_t(n) > limit) {
            close(fd);
            out->clear();
            if (n < 0) return Refuse(failure, LOCALFILE_SYSTEM, error);
            return Refuse(failure, LOCALFILE_TOO_LARGE, EFBIG);
        }
        out->append(block, size_t(n));
    }
    close(fd);
    return 1;
}

std::string LOCALFILE_Reason(const char *path, const LocalFileFailure &failure) {
    MessageName number = MSG_LOCAL_FILE_FAILED;
    switch (failure.refusal) {
    case LOCALFILE_PIPE:
        number = MSG_LOCAL_FILE_PIPE;
        break;
    case LOCALFILE_DEVICE:
        number = MSG_LOCAL_FILE_DEVICE;
        break;
    case LOCALFILE_SOCKET:
        number = MSG_LOCAL_FILE_SOCKET;
        break;
    case LOCALFILE_IS_FOLDER:
        number = MSG_LOCAL_FILE_FOLDER;
        break;
    case LOCALFILE_OTHER_KIND:
        number = MSG_LOCAL_FILE_OTHER_KIND;
        break;
    case LOCALFILE_TOO_LARGE:
        number = MSG_LOCAL_FILE_TOO_LARGE;
        break;
    case LOCALFILE_OPENED:
    case LOCALFILE_SYSTEM:
        if (IsMissing(failure)) number = MSG_LOCAL_FILE_MISSING;
        else if (failure.error == EACCES || failure.error == EPERM) number = MSG_LOCAL_FILE_DENIED;
        break;
    }
    const char *name = path ? path : "";
    std::vector<char> text(strlen(name) + strlen(MSG_GetString(number)) + 1);
    MSG_FillName(text.data(), text.size(), MSG_GetString(number), name);
    std::string sentence = text.data();
    if (number == MSG_LOCAL_FILE_FAILED) {
        sentence += strerror(failure.error ? failure.error : EIO);
        sentence += ".";
    }
    return sentence;
}

void LOCALFILE_Note(const char *path, const LocalFileFailure &failure) {
    if (failure.refusal == LOCALFILE_OPENED || IsMissing(failure)) return;
    if (path) g_refused.insert(path);
    const std::string sentence = LOCALFILE_Reason(path, failure);
    // A file read again and again (once per section of the preferences)
    // is told once until the notes are taken.
    for (size_t at = 0; at < g_notes.size();) {
        size_t end = g_notes.find('\n', at);
        if (end == std::string::npos) end = g_notes.size();
        if (g_notes.compare(at, end - at, sentence) == 0) return;
        at = end + 1;
    }
    fprintf(stderr, "%s\n", sentence.c_str());
    if (!g_notes.empty()) g_notes += "\n";
    g_notes += sentence;
}

FILE *LOCALFILE_OpenQuietly(const char *path) {
    if (!path || !*path) return nullptr;
    LocalFileFailure failure;
    FILE *stream = LOCALFILE_OpenStream(path, &failure);
    if (!stream) LOCALFILE_Note(path, failure);
    return stream;
}

bool LOCALFILE_WasRefused(const char *path) { return path && g_refused.count(path) != 0; }

std::string LOCALFILE_TakeNotes(void) {
    std::string notes;
    notes.swap(g_notes);
    return notes;
}
