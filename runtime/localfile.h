// Opening a file the browser did not create itself (a file: URL, the home
// page, an installation's pictures, a preference file) to read it. A named
// pipe or a device would hold the whole program in open() or read() for
// good, and /dev/zero never ends: only a regular file is opened, and a
// refusal says why in the user's words.
#pragma once

#include <cstdio>
#include <string>

// What a caller takes (a mask).
enum { LOCALFILE_FILE = 1 };

// Why a path was not opened.
enum LocalFileRefusal {
    LOCALFILE_OPENED = 0,
    LOCALFILE_SYSTEM,  // the system's reason is in `error`
    LOCALFILE_PIPE,
    LOCALFILE_DEVICE,
    LOCALFILE_SOCKET,
    LOCALFILE_IS_FOLDER,
    LOCALFILE_OTHER_KIND,
    LOCALFILE_TOO_LARGE,  // larger than the caller reads of such a file
};

struct LocalFileFailure {
    LocalFileRefusal refusal = LOCALFILE_OPENED;
    int error = 0;  // errno, for LOCALFILE_SYSTEM
};

// Opens `path` to read, close-on-exec, when it is of a kind in `accept`:
// it is examined before it is opened, opened without waiting and without
// becoming the controlling terminal, examined again through the descriptor,
// and only then made to block as usual. The descriptor, or -1 with
// `failure` (when given) set; errno is set too.
int LOCALFILE_Open(const char *path, int accept, LocalFileFailure *failure);

// The same for a regular file as a stream opened "rb"; NULL on refusal.
FILE *LOCALFILE_OpenStream(const char *path, LocalFileFailure *failure);

// For the files read at start and in the background (preferences, lists,
// pictures, fonts): the stream of a regular file, else NULL. A file that is
// there and still not read (a pipe, a device, not allowed) is noted: its
// reason goes to standard error at once and waits for LOCALFILE_TakeNotes;
// a file that is simply not there is no news.
FILE *LOCALFILE_OpenQuietly(const char *path);
void LOCALFILE_Note(const char *path, const LocalFileFailure &failure);
// Notes `path` with the sentence that says why it is kept as it is (a file
// not of its format): as LOCALFILE_Note, and nothing writes over it.
void LOCALFILE_NoteKept(const char *path, const std::string &sentence);
// Whether `path` was noted in this run: there, and not read (or kept).
bool LOCALFILE_WasRefused(const char *path);
// The sentences noted since the last call, one a line; "" when none.
std::string LOCALFILE_TakeNotes(void);

// Reads a whole regular file of at most `limit` bytes into `out`: 1, or
// -1 with `failure` set (a longer file is LOCALFILE_TOO_LARGE, errno EFBIG).
int LOCALFILE_ReadAll(const char *path, size_t limit, std::string *out, LocalFileFailure *failure);

// The sentence that tells the user why `path` was not read, e.g.
// "Could not read /tmp/p: it is a named pipe, not a file.".
std::string LOCALFILE_Reason(const char *path, const LocalFileFailure &failure);
