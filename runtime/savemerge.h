// Saving a file that another browser on the same home may save too (the
// cookie jar, the global history): under a lock, the file is read again
// and merged with what this browser holds, so that neither browser's
// changes are lost to the other's save.
#pragma once

#include <cstdint>
#include <string>

// One key's record as one side holds it: absent, or its text (what the
// file writes for it) and when it was made (a visit's time, the time a
// server set a cookie; for an absent record, when it went away, 0 when
// not known).
struct SaveMergeRecord {
    bool present = false;
    std::string text;
    int64_t when = 0;
};

// Which record of one key a merged save keeps: `base` is what this browser
// last read from or wrote to the file, `mine` what it holds now, `theirs`
// what the file holds now. Only a side that changed the record since the
// base has a say: when the other browser changed nothing, this browser's
// record stands (a record it removed stays removed); when only the other
// changed it, theirs stands; when both did, the later `when` wins, this
// browser's on a tie.
enum SaveMergeSide { SAVEMERGE_MINE, SAVEMERGE_THEIRS };
SaveMergeSide SAVEMERGE_Choose(const SaveMergeRecord &base, const SaveMergeRecord &mine,
                               const SaveMergeRecord &theirs);

// How long a save waits for another browser's save of the same file.
enum { SAVEMERGE_LOCK_WAIT_MS = 2000 };

// Takes the lock of the file `path` names: an exclusive lock on a file
// beside it (SAVEMERGE_LockName; a private regular file, made when
// missing, never removed), waiting at most `waitMs`. The lock is the system's, so it
// goes with a browser that ends, however it ends. The lock's descriptor,
// or -1 with errno (EWOULDBLOCK: another save held it all that time; a
// link or another kind of file in the lock's place is refused).
int SAVEMERGE_Lock(const char *path, int waitMs);
// The lock file of `path`: beside it, hidden, "DIR/.NAME.lock".
std::string SAVEMERGE_LockName(const char *path);
// Gives the lock up.
void SAVEMERGE_Unlock(int lock);
// The text a save tells on standard error when it goes on without the lock.
std::string SAVEMERGE_NoLockText(const char *path, int error);
