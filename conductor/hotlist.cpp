// The hotlist: folders of links in memory, read from and written to an
// HTML list file; and the anchor reader that the global history shares.
#include "conductor/hotlist.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "include/api_ids.h"
#include "runtime/dict.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

enum { PATH_BUFFER = 1024 };

const char kParent[] = "PARENT";

Dictionary *g_root;
Dictionary *g_stack[HOTLIST_DEPTH_MAX];
int g_depth;
void (*g_refresh)(int, int);

// ---- escaping ----

struct Entity {
    char c;
    const char *text;
};
const Entity kEntities[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};

// ---- the anchor reader ----

// Reads one line, whatever its length, up to and including '\n' or '\r'.
bool ReadLine(FILE *fp, std::string &line) {
    line.clear();
    int c;
    while ((c = getc(fp)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n' || c == '\r') break;
    }
    return !line.empty();
}

// The first anchor of a line: URL, optional name and title (raw texts).
bool ParseAnchor(const std::string &line, std::string &url, std::string &name, bool &hasName,
                 std::string &title) {
    static const char kHref[] = "<a href=\"";
    size_t at = line.find(kHref);
    if (at == std::string::npos) return false;
    size_t start = at + sizeof kHref - 1;
    size_t end = line.find('"', start);
    if (end == std::string::npos) return false;
    url.assign(line, start, end - start);
    size_t cursor = end + 1;
    hasName = false;
    size_t nameAt = line.find("name=\"", cursor);
    if (nameAt != std::string::npos) {
        size_t nameStart = nameAt + 6;
        size_t nameEnd = line.find('"', nameStart);
        if (nameEnd != std::string::npos) {
            name.assign(line, nameStart, nameEnd - nameStart);
            hasName = true;
            cursor = nameEnd + 1;
        }
    }
    size_t open = line.find('>', cursor);
    if (open == std::string::npos) return false;
    size_t close = line.find("</a>", open + 1);
    if (close == std::string::npos) return false;
    title.assign(line, open + 1, close - open - 1);
    return true;
}

// ---- folders ----

bool IsParentItem(const char *key) { return key && strcmp(key, kParent) == 0; }

void FreeTree(Dictionary *folder, int level) {
    if (!folder || level > HOTLIST_DEPTH_MAX) return;
    int count = DICT_Count(folder);
    for (int i = 0; i < count; ++i) {
        const char *key = nullptr;
        uintptr_t data = 0;
        if (DICT_ItemAt(folder, i, &key, nullptr, &data) != 0 || !data || IsParentItem(key))
            continue;
        FreeTree(reinterpret_cast<Dictionary *>(data), level + 1);
    }
    DICT_Free(folder);
}

// Four spaces per level below the root.
bool Spaces(SafeFile *file, int level) {
    for (int i = 1; i < level; ++i)
        if (SAFEFILE_Puts(file, "    ") != 1) return false;
    return true;
}

// An item's start: the indentation, and "<dt>" below the root.
bool Indent(SafeFile *file, int level) {
    return Spaces(file, level) && (level <= 1 || SAFEFILE_Puts(file, "<dt>") == 1);
}

bool WriteEscaped(SafeFile *file, const char *format, const char *first, const char *second) {
    char *a = HOTLIST_Escape(first ? first : "");
    char *b = second ? HOTLIST_Escape(second) : nullptr;
    bool ok = a && (!second || b) && SAFEFILE_Printf(file, format, a, b) == 1;
    MEM_Free(a);
    MEM_Free(b);
    return ok;
}

int LoadAnchor(void *, const char *title, const char *url, const char *) {
    // A URL met twice keeps its first link; the rest of the file still loads.
    // Its host is read as every URL's is now, whichever run wrote it.
    char *kept = URL_StoredForm(url);
    DICT_Add(g_root, kept ? kept : url, title, 0);
    MEM_Free(kept);
    return 1;
}

}  // namespace

char *HOTLIST_Escape(const char *text) {
    if (!text) return nullptr;
    size_t length = 0;
    for (const char *p = text; *p; ++p) {
        size_t add = 1;
        for (const Entity &entity : kEntities)
            if (*p == entity.c) add = strlen(entity.text);
        length += add;
    }
    char *out = static_cast<char *>(MEM_Alloc(length + 1));
    if (!out) return nullptr;
    char *w = out;
    for (const char *p = text; *p; ++p) {
        const char *replacement = nullptr;
        for (const Entity &entity : kEntities)
            if (*p == entity.c) replacement = entity.text;
        if (replacement) {
            size_t n = strlen(replacement);
            memcpy(w, replacement, n);
            w += n;
        } else {
            // The list files are read line by line: a line break inside a
            // title would lose its entry.
            *w++ = *p == '\n' || *p == '\r' ? ' ' : *p;
        }
    }
    *w = '\0';
    return out;
}

char *HOTLIST_Unescape(const char *text) {
    if (!text) return nullptr;
    char *out = STR_Dup(text);
    if (!out) return nullptr;
    char *w = out;
    for (const char *p = text; *p;) {
        bool replaced = false;
        if (*p == '&') {
            for (const Entity &entity : kEntities) {
                size_t n = strlen(entity.text);
                if (strncmp(p, entity.text, n) == 0) {
                    *w++ = entity.c;
                    p += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) *w++ = *p++;
    }
    *w = '\0';
    return out;
}

int HOTLIST_ParseFile(const char *path, HotlistAnchorFn callback, void *user) {
    if (!path || !callback) return RC_FAIL;
    // What another user could have put in the list's place is not read.
    if (!SAFEFILE_CheckUserFile(path)) return RC_FAIL;
    FILE *fp = LOCALFILE_OpenQuietly(path);
    if (!fp) return RC_FAIL;
    std::string line, url, name, title;
    int taken = 0;
    while (ReadLine(fp, line)) {
        bool hasName = false;
        if (!ParseAnchor(line, url, name, hasName, title)) continue;
        char *u = HOTLIST_Unescape(url.c_str());
        char *t = HOTLIST_Unescape(title.c_str());
        char *n = hasName ? HOTLIST_Unescape(name.c_str()) : nullptr;
        int go = 1;
        if (u && t && (!hasName || n)) {
            ++taken;
            go = callback(user, t, u, n);
        }
        MEM_Free(u);
        MEM_Free(t);
        MEM_Free(n);
        if (!go) break;
    }
    fclose(fp);
    return taken;
}

void HOTLIST_Load(void) {
    char path[PATH_BUFFER];
    HOTLIST_LoadFrom(HOTLIST_HotlistFile(path));
}

void HOTLIST_LoadFrom(const char *path) {
    HOTLIST_FreeFolder(nullptr);
    g_root = DICT_New();
    g_stack[0] = g_root;
    g_depth = 0;
    if (!g_root) return;
    if (path[0]) HOTLIST_ParseFile(path, LoadAnchor, nullptr);
}

int HOTLIST_Save(void) {
    char path[PATH_BUFFER];
    HOTLIST_HotlistFile(path);
    return HOTLIST_WriteFile(path);
}

int HOTLIST_WriteFile(const char *path) {
    SafeFile file;
    if (SAFEFILE_OpenUserFile(&file, path) != 1) return RC_FAIL;
    bool ok = SAFEFILE_Puts(&file, MSG_GetString(MSG_HOTLIST_TITLE)) == 1 &&
              SAFEFILE_Puts(&file, MSG_GetString(MSG_HOTLIST_HEADING)) == 1;
    // An explicit stack of (folder, next index), level 1 for the root.
    Dictionary *folders[HOTLIST_DEPTH_MAX + 1];
    int next[HOTLIST_DEPTH_MAX + 1];
    int level = 1;
    folders[1] = g_root;
    next[1] = 0;
    while (ok && level >= 1) {
        Dictionary *folder = folders[level];
        int count = folder ? DICT_Count(folder) : 0;
        bool descended = false;
        while (ok && next[level] < count) {
            const char *key = nullptr, *value = nullptr;
            uintptr_t data = 0;
            DICT_ItemAt(folder, next[level]++, &key, &value, &data);
            if (IsParentItem(key)) continue;
            if (!data) {
                ok = Indent(&file, level) &&
                     WriteEscaped(&file, "<a href=\"%s\">%s</a><br>\n", key, value ? value : "");
                continue;
            }
            ok = Indent(&file, level) && WriteEscaped(&file, "<h3>%s</h3>\n", key, nullptr) &&
                 Spaces(&file, level) && SAFEFILE_Puts(&file, "<dl><br>\n") == 1;
            if (ok && level < HOTLIST_DEPTH_MAX) {
                folders[++level] = reinterpret_cast<Dictionary *>(data);
                next[level] = 0;
                descended = true;
                break;
            }
        }
        if (descended || !ok) continue;
        // This level is done: climb and close the folder we came from.
        if (--level >= 1) ok = Spaces(&file, level) && SAFEFILE_Puts(&file, "</dl><br>\n") == 1;
    }
    if (!ok) {
        SAFEFILE_Abort(&file);
        return RC_FAIL;
    }
    return SAFEFILE_Commit(&file) == 1 ? 0 : RC_FAIL;
}

int HOTLIST_AddItem(const char *title, const char *raw) {
    Dictionary *folder = HOTLIST_GetCurrentFolder();
    if (!folder || !raw || !*raw || IsParentItem(raw)) return 0;
    // What goes into the hotlist is the URL as shown: never its password.
    char *url = URL_ShownForm(raw);
    if (!url) return 0;
    if (!title || strspn(title, " \t\r\n") == strlen(title) || strcmp(title, raw) == 0) title = url;
    const int added = DICT_Add(folder, url, title, 0);
    MEM_Free(url);
    if (added < 0) return 0;
    HOTLIST_Save();
    if (g_refresh) g_refresh(-1, 2);
    return 1;
}

int HOTLIST_AddFolder(const char *name) {
    Dictionary *folder = HOTLIST_GetCurrentFolder();
    if (!folder || !name || !*name || IsParentItem(name) || g_depth + 1 >= HOTLIST_DEPTH_MAX)
        return 0;
    if (DICT_Find(folder, name, nullptr, nullptr) >= 0) return 0;
    Dictionary *sub = DICT_NewSmall();
    if (!sub) return 0;
    if (DICT_Add(sub, kParent, nullptr, reinterpret_cast<uintptr_t>(folder)) < 0 ||
        DICT_Add(folder, name, name, reinterpret_cast<uintptr_t>(sub)) < 0) {
        DICT_Free(sub);
        return 0;
    }
    return 1;
}

int HOTLIST_DeleteItem(int index) {
    Dictionary *folder = HOTLIST_GetCurrentFolder();
    const char *key = nullptr;
    uintptr_t data = 0;
    if (!folder || DICT_ItemAt(folder, index, &key, nullptr, &data) != 0 || IsParentItem(key))
        return RC_BAD_ARGUMENT;
    if (data) FreeTree(reinterpret_cast<Dictionary *>(data), g_depth + 2);
    DICT_Remove(folder, index);
    return HOTLIST_Save();
}

void HOTLIST_FreeFolder(Dictionary *folder) {
    if (folder) {
        int count = DICT_Count(folder);
        for (int i = count - 1; i >= 0; --i) {
            const char *key = nullptr;
            uintptr_t data = 0;
            if (DICT_ItemAt(folder, i, &key, nullptr, &data) != 0 || !data || IsParentItem(key))
                continue;
            FreeTree(reinterpret_cast<Dictionary *>(data), 2);
            DICT_SetData(folder, i, 0);
            DICT_Remove(folder, i);
        }
        return;
    }
    FreeTree(g_root, 1);
    g_root = nullptr;
    memset(g_stack, 0, sizeof g_stack);
    g_depth = 0;
}

Dictionary *HOTLIST_GetCurrentFolder(void) { return g_stack[g_depth]; }

void HOTLIST_EnterFolder(Dictionary *folder) {
    if (!folder || g_depth + 1 >= HOTLIST_DEPTH_MAX) return;
    g_stack[++g_depth] = folder;
}

void HOTLIST_LeaveFolder(void) {
    if (g_depth > 0) g_stack[g_depth--] = nullptr;
}

int HOTLIST_GetDepth(void) { return g_depth; }

int HOTLIST_ItemFolder(Dictionary *folder, int index, Dictionary **subfolder) {
    const char *key = nullptr;
    uintptr_t data = 0;
    if (!folder || DICT_ItemAt(folder, index, &key, nullptr, &data) != 0 || IsParentItem(key))
        return -1;
    if (subfolder) *subfolder = reinterpret_cast<Dictionary *>(data);
    return data ? 1 : 0;
}

char *HOTLIST_ListFile(char *buffer, const char *key) {
    static char own[PATH_BUFFER];
    if (!buffer) buffer = own;
    const char *value = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key);
    int n;
    if (!*value) n = snprintf(buffer, PATH_BUFFER, "%s", "");
    else if (strchr(value, ':') || strchr(value, '/'))
        n = snprintf(buffer, PATH_BUFFER, "%s", value);
    else
        n = snprintf(buffer, PATH_BUFFER, "%s/%s",
                     PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Prefs_Directory"), value);
    // No file rather than a cut name, which would be another file.
    if (n < 0 || n >= PATH_BUFFER) buffer[0] = '\0';
    return buffer;
}

char *HOTLIST_HotlistFile(char *buffer) { return HOTLIST_ListFile(buffer, "Hotlist_File"); }

void HOTLIST_SetRefresh(void (*refresh)(int item, int how)) { g_refresh = refresh; }

int URL_EscapePath(char *path, size_t size) {
    if (!path) return 0;
    char *escaped = URL_EscapeByClass(path, URL_CLASS_PATH, '/');
    if (!escaped) return 0;
    size_t length = strlen(escaped);
    bool fits = length < size;
    if (fits) memcpy(path, escaped, length + 1);
    MEM_Free(escaped);
    return fits ? 1 : 0;
}
