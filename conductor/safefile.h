// Whole-file replacement that never loses the old file: the new text goes
// to a temporary file beside the target (mode 0600), every write and the
// close are checked, and only a complete file is renamed over the target.
// Every save over a file goes through here, so its rules live in one place:
// the browser's own files stay private (0600); a file the user saves is
// asked about before it replaces anything, gets its mode by
// SAFEFILE_DocumentMode, and is named in the window's status line once
// written; and the temporary file of a save that has not ended is removed
// at exit, whatever ends the program.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct stat;

struct Plan;

enum { SAFEFILE_PATH_MAX = 1100 };

struct SafeFile {
    FILE *fp;
    int failed;     // errno of the first failed write, or 0
    unsigned mode;  // what the file has once committed
    char target[SAFEFILE_PATH_MAX];
    char temp[SAFEFILE_PATH_MAX];
};

// Opens the temporary file: `tempPath` when given (replaced if present,
// unless another save holds it: EBUSY), else a fresh unique name beside the
// target, "TARGET.ostrel-part-" and six random letters, recorded (see
// SAFEFILE_SetSaveList). Either is held locked until the file is committed
// or aborted. 1, or -1 (nothing created; ENAMETOOLONG for a name that does
// not fit).
int SAFEFILE_Open(SafeFile *file, const char *target, const char *tempPath);
// The same for a file the user saves (a document, a download): the new file
// keeps the mode of the file it replaces, else it gets the user's normal
// mode (0666 less the umask), so a private file stays private.
int SAFEFILE_OpenDocument(SafeFile *file, const char *target);
// The same for a file saved under a free name (SAFEFILE_CommitNew): it is
// never the file it would replace, so it takes the user's normal mode.
int SAFEFILE_OpenNewDocument(SafeFile *file, const char *target);
// The mode a document saved over `target` takes: the read and write bits
// of the regular file it replaces, else (nothing there, or a link, which is
// never followed) 0666 less the umask. Never setuid, setgid, sticky or
// executable.
unsigned SAFEFILE_DocumentMode(const char *target);
// True when saving to `path` would replace something (a file, a folder, a
// link, even one that points nowhere): the user is asked first.
bool SAFEFILE_AsksBeforeReplacing(const char *path);
// The question asked first: "Do you want to replace the existing NAME?"
// with the last component of the path.
std::string SAFEFILE_ReplaceQuestion(const char *path);
// What the status line says of a document written to `path`: "Saved to PATH".
std::string SAFEFILE_SavedText(const char *path);
// Shows that text in the window's status line.
void SAFEFILE_ReportSaved(Plan *window, const char *path);
// Creates a new file (mode 0600, exclusively) whose name is the path with
// the six "X" characters before its last `suffixLength` characters made
// random; the path is rewritten in place. The descriptor, or -1.
int SAFEFILE_CreateUnique(char *path, size_t suffixLength);
// Whether a folder the browser writes its own files into is fit for them:
// another user who owns it, or may write in it, could put a link or a file
// of theirs in place of the browser's. `info` is the folder's stat.
enum SafeFolder { SAFEFOLDER_OWN, SAFEFOLDER_NOT_FOLDER, SAFEFOLDER_OTHER_OWNER, SAFEFOLDER_OPEN };
SafeFolder SAFEFILE_CheckFolder(const struct stat &info);
// The text every unfinished file's name ends with, before its six letters.
const char *SAFEFILE_UnfinishedMark(void);
// Where the browser writes a file of the user's own that it read at start
// (cookie jar, preferences, hotlist, history, viewers): the name itself,
// or the file a link there names (the user keeps it elsewhere, say in a
// folder of their own files). The path is walked a component at a time
// and every link followed by hand, and only where the link and the folder
// holding it belong to the user (or root) and nobody else may write in
// that folder; from a folder anyone may write in, only an entry of the
// user's (or root's) in a sticky folder is taken. 1 with `resolved` set (a
// path without links); -1 when what is there may not be written over: a
// link or file another user could have put there or changed (errno
// EACCES), not a regular file, or a file that was not read whole (EPERM),
// or a loop of links (ELOOP).
int SAFEFILE_UserFileTarget(const char *path, std::string *resolved);
// Whether the user's file may be read and written: false (and the user
// told once, on standard error and in the window: see SAFEFILE_TakeNotes)
// when the way to it leads through a link another user could have put
// there or changed.
bool SAFEFILE_CheckUserFile(const char *path);
// What was told of the user's files until now, one a line, for the window
// that start-up opens ("" when nothing); told from then on in the window
// at once.
std::string SAFEFILE_TakeNotes(void);
// The mode a user's file written over `target` keeps: that of the regular
// file of the user's there, else 0600.
unsigned SAFEFILE_UserFileMode(const char *target);
// Gives an open save that mode.
void SAFEFILE_KeepMode(SafeFile *file, const char *target);
// SAFEFILE_Open for such a file: the new text is written beside the file
// the name leads to, keeps its mode, and replaces that file. A refusal is
// told once: a link not to be trusted in the window too, the rest on
// standard error. 1, or -1.
int SAFEFILE_OpenUserFile(SafeFile *file, const char *path);
// Writes text or bytes; a failure is remembered and fails the commit.
// 1, or -1 once anything failed.
int SAFEFILE_Printf(SafeFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
int SAFEFILE_Write(SafeFile *file, const void *bytes, size_t length);
int SAFEFILE_Puts(SafeFile *file, const char *text);
// Flushes, syncs and closes, then renames over the target: 1; on any
// failure the temporary file is removed, the target left as it was, -1,
// with errno saying why. A temporary name that no longer leads to this
// save's file (another save took it) is neither renamed nor removed: EBUSY.
int SAFEFILE_Commit(SafeFile *file);
// For a writer that writes the temporary file by its name (file->temp)
// rather than through this handle, and may even replace it: closes the
// handle, gives the file the mode chosen at open and renames it over the
// target. 1, or -1 with errno saying why (the temporary file removed, the
// target as it was). The caller calls it only once the writer succeeded,
// else SAFEFILE_Abort.
int SAFEFILE_CommitWritten(SafeFile *file);
// As SAFEFILE_Commit, but an existing file (or link) is never replaced:
// when the target's name is taken, a number goes before its suffix
// ("page.html", "page-1.html", "page-2.html", ...) and the first free name
// is used; `target` then holds it. 1, or -1 (the temporary file removed).
int SAFEFILE_CommitNew(SafeFile *file);
// Closes and removes the temporary file; errno stays as it was.
void SAFEFILE_Abort(SafeFile *file);
// Removes from `folder` the temporary files that saves of browsers that
// ended (killed, or the machine stopped) left there, and only those: files
// the record names (never a file by its name alone), that are still the
// very file the save made (device, inode and birth time), regular files of this user
// reached without a link, that no running browser holds. Answers the paths
// removed, for the user to be told.
std::vector<std::string> SAFEFILE_RemoveLeftovers(const char *folder);
// Names the record (the browser's own file) of the temporary files the
// saves make, "DEVICE INODE BIRTH PATH" a line (BIRTH the file's birth time
// in nanoseconds where the file system keeps one, else 0), so that a later
// start finds the unfinished files of a browser that was killed. "" or
// NULL: none kept.
// The record is opened without waiting and only as a regular file.
void SAFEFILE_SetSaveList(const char *path);
// SAFEFILE_RemoveLeftovers wherever the record's files are (`folder` is
// not needed); the record keeps the files still there, those of saves
// under way in running browsers.
std::vector<std::string> SAFEFILE_RemoveAllLeftovers(const char *folder);
// Removes the temporary file of every save opened and not yet committed or
// aborted (an exit that cannot wait for them): the targets stay as they
// were. Touches neither the display nor the saves' records.
void SAFEFILE_RemoveUnfinished(void);
