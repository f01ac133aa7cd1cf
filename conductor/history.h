// The global history: every document visited with the time of its last
// visit, kept across sessions in an HTML list file, newest first.
#pragma once

#include <cstdint>
#include <ctime>

struct Dictionary;

// Makes the history dictionary and reads the history file into it
// (duplicate URLs after the first are skipped).
void GHIST_Load(void);
// The same from another file (the installation's, while the user's is
// still to be copied); saves still go to the history file.
void GHIST_LoadFrom(const char *path);
// Writes the history file with History_Expire_Days; 0, -1. Another
// browser on the same home writes it too: under the file's lock it is read
// again first, and what that browser changed since this one last read or
// wrote it is taken into the list (its visits, titles and removals; of two
// visits of one URL the later; an entry the user removed here stays
// removed unless visited there since). A recorded
// change is written at once when the file has not been written for a
// second, else by GHIST_SaveIfDue; the exit writes what is left.
int GHIST_Save(void);
// For the idle loop: writes a waiting change once no window loads, or
// while one does once a second has passed since the last write; 1 when it
// wrote, else 0.
int GHIST_SaveIfDue(void);
// Milliseconds until a waiting change is due (0: now); -1 when none waits.
int64_t GHIST_SaveDeadline(void);
// Writes the entries newest first, without any merge (an export): none for
// days 0, all for days below 0, else those at most `days` whole days old and
// those of no known visit time (0: the file they were read from held none).
// 0, or -1 when the file cannot
// be written (the old file stays as it was).
int GHIST_WriteFile(const char *path, int days);
// Records a visit: the title without leading white space (the URL when
// empty), any older entry of the URL removed, the new one at the end; then
// the file is written soon and the window-history hook told. The
// insertion's result: the entry's index, or -1.
int GHIST_AddVisit(const char *url, const char *title, time_t when);
// Gives the URL's entry a new title (as GHIST_AddVisit takes it) without
// a new visit: a document that names itself again. The entry's index, or
// -1 when the URL has none.
int GHIST_SetTitle(const char *url, const char *title);
// Removes the entry at an index; 0, -1. The removal is remembered, so that
// a save does not take the entry back from another browser's file.
int GHIST_DeleteItem(int index);
// Reorders the entries newest first; of visits with one time, the one
// recorded last comes first.
void GHIST_Sort(void);
// Frees the list; until the next GHIST_Load nothing is written by itself
// (the exit saves first: a visit told after it must not replace the file).
void GHIST_Free(void);
// The history dictionary: key URL, value title, data word the visit time.
// A sort may replace it: ask again afterwards.
Dictionary *GHIST_GetDictionary(void);
// 1 when the URL has been visited.
int GHIST_IsVisited(const char *url);
// The same, and the visit's time in *when (may be NULL) when there is one.
int GHIST_FindVisit(const char *url, uintptr_t *when);

// What a recorded visit or title calls after it: the window-history window
// installs its refresh; NULL for none.
void GHIST_SetChangedHook(void (*changed)(void));
// What a save that took in another browser's changes calls: the list was
// rebuilt (its indexes changed); NULL for none.
void GHIST_SetMergedHook(void (*merged)(void));
