// The global history: every document visited with the time of its last
// visit, kept across sessions in an HTML list file, newest first.
#pragma once

#include <ctime>

struct Dictionary;

// Makes the history dictionary and reads the history file into it
// (duplicate URLs after the first are skipped).
void GHIST_Load(void);
// Writes the history file with History_Expire_Days; 0, -1.
int GHIST_Save(void);
// Writes the entries newest first: none for days 0, all for days below 0,
// else those at most `days` whole days old. 0, or -1 when the file cannot
// be written (the old file stays as it was).
int GHIST_WriteFile(const char *path, int days);
// Records a visit: the title without leading white space (the URL when
// empty), any older entry of the URL removed, the new one at the end; then
// the window-history hook (by default a save). The insertion's result: the
// entry's index, or -1.
int GHIST_AddVisit(const char *url, const char *title, time_t when);
// Removes the entry at an index; 0, -1.
int GHIST_DeleteItem(int index);
// Reorders the entries newest first; of visits with one time, the one
// recorded last comes first.
void GHIST_Sort(void);
void GHIST_Free(void);
// The history dictionary: key URL, value title, data word the visit time.
// A sort may replace it: ask again afterwards.
Dictionary *GHIST_GetDictionary(void);
// 1 when the URL has been visited.
int GHIST_IsVisited(const char *url);

// What a recorded visit calls: the window-history window installs its own
// (which saves and refreshes); NULL restores the plain save.
void GHIST_SetChangedHook(void (*changed)(void));
