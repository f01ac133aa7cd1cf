// The hotlist (bookmarks in folders) and the anchor reader shared with the
// global history: both lists live in small HTML files any browser can show.
#pragma once

#include <cstddef>

struct Dictionary;

enum { HOTLIST_DEPTH_MAX = 16 };

// Called for every anchor of a list file, texts unescaped; 0 stops the
// reading. `name` is NULL when the anchor has no name value.
using HotlistAnchorFn = int (*)(void *user, const char *title, const char *url, const char *name);

// Reads every line's first anchor (lines of any length, ended by '\n' or
// '\r'); the number of anchors taken, or -1 when the file cannot be read.
int HOTLIST_ParseFile(const char *path, HotlistAnchorFn callback, void *user);

// HTML escaping of URLs and titles in the list files: & < > " become
// entities and line breaks blanks; plain texts stay as they are. New strings (MEM_Free them);
// NULL when out of memory.
char *HOTLIST_Escape(const char *text);
char *HOTLIST_Unescape(const char *text);

// Empties the folder stack, makes the root folder and reads the hotlist
// file into it (flat: every link in the root, duplicates skipped).
void HOTLIST_Load(void);
// The same from another file (the installation's, while the user's is
// still to be copied); saves still go to the hotlist file.
void HOTLIST_LoadFrom(const char *path);
// Writes the hotlist file; 0, -1 when it cannot be written (the old file
// stays as it was).
int HOTLIST_Save(void);
int HOTLIST_WriteFile(const char *path);
// Adds a link to the current folder, saves and refreshes the hotlist
// window; 1, or 0 when the URL is already there or cannot be added.
int HOTLIST_AddItem(const char *title, const char *url);
// Adds an empty sub-folder to the current folder; 1, or 0 when the name is
// taken, the folder would be deeper than the stack, or memory runs out.
int HOTLIST_AddFolder(const char *name);
// Removes the item at an index of the current folder (a folder with its
// subtree) and saves; the save's result, -2 for a bad index.
int HOTLIST_DeleteItem(int index);
// Frees every folder below `folder` (the root for NULL), deepest first,
// and the root itself for NULL.
void HOTLIST_FreeFolder(Dictionary *folder);
Dictionary *HOTLIST_GetCurrentFolder(void);
void HOTLIST_EnterFolder(Dictionary *folder);
void HOTLIST_LeaveFolder(void);
// The depth index of the current folder (0 for the root).
int HOTLIST_GetDepth(void);
// 1 when the item at an index of a folder is a sub-folder (its dictionary
// through the out), 0 for a link, -1 for a bad index or a "PARENT" item.
int HOTLIST_ItemFolder(Dictionary *folder, int index, Dictionary **subfolder);

// The hotlist window's refresh, installed by the window code.
void HOTLIST_SetRefresh(void (*refresh)(int item, int how));

// The list files' paths from Hotlist_File and Global_History_File: the
// value itself when it holds ":" or "/", else under Prefs_Directory. Into
// the buffer (1024 bytes, cut at 1023 characters), or a static one for
// NULL.
char *HOTLIST_HotlistFile(char *buffer);
char *HOTLIST_HistoryFile(char *buffer);
char *HOTLIST_ListFile(char *buffer, const char *key);

// "file:" URL paths: replaces the path in place by its escaped form (class
// 4, '/' kept); the buffer of `size` bytes must hold it. 1, or 0 when it
// does not fit (the buffer is left as it was).
int URL_EscapePath(char *path, size_t size);
