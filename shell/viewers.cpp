// The external viewers table and its file.
#include "shell/viewers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conductor/custom.h"
#include "conductor/errreport.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "runtime/dict.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/message_filled.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "shell/config.h"

namespace {

// Counts the line end too: a line of 3000 characters comes back as its first 2047, without a
// newline.
enum { LINE_MAX_READ = 2047 };

const char kHeader[] = "# Quostrel Viewers 2.0";
// The index is the presentation value: Store turns a word into its position ("EXTERNAL" gives 2)
// and Viewers_saveTo turns the position back into the word. Reordering the words would change the
// meaning of saved files.
const char *const kPresent[] = {"VOID", "BUILTIN",    "EXTERNAL", "SMART",
                                "SAVE", "SAVELAUNCH", "UNKNOWN"};

Dictionary *g_table;
// Viewers_remove parks records here instead of freeing them, so pointers held by the registries
// stay valid until Viewers_free.
std::vector<ViewerRecord *> g_removed;  // still registered with the MIME registries

// The capacity leaves out the terminator, so the field must be capacity + 1 bytes long. Longer
// text is cut, and null becomes an empty string.
void Copy(char *field, size_t capacity, const char *text) {
    snprintf(field, capacity + 1, "%s", text ? text : "");
}

const char *TypeName(const ViewerRecord *record) {
    const char *name = ATOM_ToString(record->type);
    return name ? name : "";
}

// An empty value must not be written as it is: on reading, the blank after the colon in the sscanf
// pattern would also take the line end, the conversion would find nothing, and Match would reject
// the line. Store turns the word back into an empty string.
const char *Void(const char *text) { return *text ? text : "VOID"; }

// Reads one line with its line end; longer lines are cut to the format's
// limit (the rest of the line is dropped).
bool ReadLine(FILE *fp, std::string &line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = getc(fp)) != EOF) {
        any = true;
        if (line.size() < LINE_MAX_READ) line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // False means the end came before a single character. A last line without a newline still
    // counts, and a line handed back has at least one character, so the caller may look at
    // line[0].
    return any;
}

// The six line patterns; the value through `out` (sized to the line).
bool Match(int state, const char *line, char *out) {
    // The state is the number of the line in the file, the header being 1. A blank in a pattern
    // takes any run of white space, even none, so indentation is free. %s stops at the first white
    // space, while %[^\n] keeps inner and trailing blanks, which the suffix list needs.
    switch (state) {
    case 2:  // the type: "MIME:" begins the line
        return sscanf(line, "MIME: %s", out) == 1;
    case 3:
        return sscanf(line, " Description: %[^\n]", out) == 1;
    case 4:
        return sscanf(line, " Suffixes: %[^\n]", out) == 1;
    case 5:
        return sscanf(line, " Encoding: %s", out) == 1;
    case 6:
        return sscanf(line, " ViewerApp: %[^\n]", out) == 1;
    case 7:
        return sscanf(line, " Present: %s", out) == 1;
    }
    return false;
}

// The record being read, with its type as text until it is merged.
struct WorkingRecord {
    std::string type;
    ViewerRecord record;
};

void Store(WorkingRecord &work, int state, const char *value) {
    ViewerRecord &r = work.record;
    bool isVoid = strcmp(value, "VOID") == 0;
    switch (state) {
    case 2:
        work.type = value;
        break;
    case 3:
        Copy(r.description, VIEWER_DESCRIPTION_MAX, isVoid ? "" : value);
        break;
    case 4:
        Copy(r.suffixes, VIEWER_SUFFIXES_MAX, isVoid ? "" : value);
        r.suffixCount = Viewers_countSuffixes(r.suffixes);
        break;
    case 5:
        r.encoding = ATOM_FromString(isVoid ? "binary" : value);
        break;
    case 6:
        Copy(r.viewerApp, VIEWER_APP_MAX, isVoid ? "" : value);
        break;
    case 7:
        // A word not in the table leaves 0, the same as "VOID".
        r.presentation = 0;
        for (int i = 1; i < static_cast<int>(sizeof kPresent / sizeof kPresent[0]); ++i)
            if (strcmp(value, kPresent[i]) == 0) r.presentation = i;
        // The format has no line for these flags, so a loaded record carries none, and merging it
        // empties those of the entry it updates.
        r.smartFlags[0] = '\0';
        break;
    }
}

// The dictionary keeps the bare pointer as an integer. On failure the record still belongs to the
// caller, who must free it; on success it stays with the table until Viewers_remove or
// Viewers_free.
bool Insert(const char *type, ViewerRecord *record) {
    if (!g_table && !(g_table = DICT_New())) return false;
    return DICT_Add(g_table, type, nullptr, reinterpret_cast<uintptr_t>(record)) >= 0;
}

}  // namespace

namespace {

bool g_savePending = false;

}  // namespace

void Viewers_init(void) {
    // The defaults go in first so that the user's file is merged over them. The other way round,
    // Viewers_add would put the default descriptions, encodings and presentation back over what
    // was loaded.
    Viewers_addDefaults();
    Viewers_loadFile();
    g_savePending = true;
}

// Writes at most once after Viewers_init, and not at all if Viewers_save ran in between, since
// that clears the flag.
void Viewers_savePending(void) {
    if (g_savePending) Viewers_save();
}

void Viewers_addDefaults(void) {
    if (!g_table) g_table = DICT_New();
    static const char *const kDefaults[][4] = {
        {"audio/x-wav", "WAVE Files", ".wav", "binary"},
        {"image/tiff", "TIFF Images", ".tiff .tif", "binary"},
        {"application/postscript", "PostScript Files", ".ps .eps .ai", "8bit"},
        {"video/mpeg", "MPEG Files", ".mpeg .mpg", "binary"},
        {"video/quicktime", "QuickTime Files", ".qt .mov", "binary"},
        {"video/x-msvideo", "Microsoft Video Files", ".avi", "binary"},
        {"application/pdf", "PDF Files", ".pdf", "binary"},
        {"application/zip", "Zip Files", ".zip", "binary"},
    };
    for (const auto &d : kDefaults)
        Viewers_add(d[0], d[1], d[2], d[3], nullptr, 0, VIEWER_PRESENT_SAVE);
}

// Adds a type or updates the one already listed. Null text, or 0 for fixed and presentation,
// leaves the present value alone, so this call cannot clear fixed or set presentation back to 0.
// The table owns the returned record.
ViewerRecord *Viewers_add(const char *type, const char *description, const char *suffixes,
                          const char *encoding, const char *viewerApp, int fixed,
                          int presentation) {
    if (!type || !*type) return nullptr;
    ViewerRecord *record = Viewers_find(type);
    bool fresh = !record;
    if (fresh) {
        record = static_cast<ViewerRecord *>(MEM_Calloc(1, sizeof(ViewerRecord)));
        if (!record) return nullptr;
    }
    // Set before the suffixes are added, because Viewers_addSuffixes registers them under the name
    // of this atom.
    record->type = ATOM_FromString(type);
    if (description && *description) Copy(record->description, VIEWER_DESCRIPTION_MAX, description);
    else if (!record->description[0]) Copy(record->description, VIEWER_DESCRIPTION_MAX, type);
    // Inserted before any suffix is registered, so a failure here leaves no suffix pointing to a
    // type the table lacks.
    if (fresh && !Insert(type, record)) {
        MEM_Free(record);
        return nullptr;
    }
    if (suffixes) Viewers_addSuffixes(record, suffixes);
    if (encoding) record->encoding = ATOM_FromString(encoding);
    if (presentation) record->presentation = presentation;
    if (viewerApp) Copy(record->viewerApp, VIEWER_APP_MAX, viewerApp);
    if (fixed) record->fixed = fixed;
    return record;
}

// Returns 0 when the user's own file could be opened, whatever Viewers_load made of it. RC_FAIL
// also covers the case where the fallback was loaded instead. With no path in the preferences, the
// fallback is not tried either.
int Viewers_loadFile(void) {
    const char *path = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Viewers_File");
    if (!*path) return RC_FAIL;
    std::string user(path);
    // Viewers another user could have put in the file's place run nothing.
    FILE *fp = SAFEFILE_CheckUserFile(user.c_str()) ? LOCALFILE_OpenQuietly(user.c_str()) : nullptr;
    if (fp) {
        fclose(fp);
        Viewers_load(user.c_str());
        return 0;
    }
    char fallback[CONFIG_PATH_MAX];
    CONFIG_HelpFile(fallback, CM_GetResource("CM_CustomViewersFile", 0));
    if (fallback[0]) Viewers_load(fallback);
    return RC_FAIL;
}

// Reads blocks of six lines, with state naming the line expected next, and merges a block once its
// "Present:" line is in. A block cut off by the end of the file is dropped. The result counts the
// blocks read, including those Viewers_merge refused.
int Viewers_load(const char *path) {
    FILE *fp = LOCALFILE_OpenQuietly(path);
    if (!fp) return RC_FAIL;
    WorkingRecord work{};
    int state = 1, merged = 0;
    std::string line;
    std::vector<char> value;
    while (ReadLine(fp, line)) {
        if (state == 1) {
            // Just the first character is tested. If the file starts with "MIME: image/x-site",
            // that line is used up as the header, its "Description:" line then fails in state 2,
            // and the whole block is skipped.
            if (line[0] != '#') {
                fputs("Bad header on viewer file\n", stderr);
                // Written back, the file would lose the blocks misread
                // after it: it stays the user's, and the window says why.
                LOCALFILE_NoteKept(path, MSG_Filled(MSG_VIEWERS_BAD_HEADER, path));
            }
            state = 2;
            continue;
        }
        value.assign(line.size() + 1, '\0');
        if (!Match(state, line.c_str(), value.data())) {
            fprintf(stderr, "Viewers_load() error: '%s'\n", line.c_str());
            // Skip to the next block; the working record is kept as it is.
            bool found = false;
            while (ReadLine(fp, line)) {
                value.assign(line.size() + 1, '\0');
                if (Match(2, line.c_str(), value.data())) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                // Blocks merged before the bad line stay in the table despite the failure result.
                fclose(fp);
                return RC_FAIL;
            }
            // The inner loop has already put the type of the new block in value, so control goes
            // on to Store as for an ordinary "MIME:" line. The five lines that must follow
            // overwrite what the broken block left in the working record.
            state = 2;
        }
        Store(work, state, value.data());
        if (state < 7) {
            ++state;
            continue;
        }
        work.record.type = ATOM_FromString(work.type.c_str());
        Viewers_merge(&work.record);
        ++merged;
        work = WorkingRecord{};
        state = 2;
    }
    fclose(fp);
    return merged;
}

// Returns 1 for a new type, 0 for an update and RC_FAIL for a refusal. The argument is copied, so
// the caller may reuse it at once, as Viewers_load does.
int Viewers_merge(const ViewerRecord *record) {
    if (!record) return RC_FAIL;
    const char *type = TypeName(record);
    if (STR_CaseCompare(type, "application/octet-stream") == 0) {
        ERR_Report(nullptr, MSG_OCTET_STREAM, {}, {});
        return RC_FAIL;
    }
    ViewerRecord *existing = Viewers_find(type);
    if (!existing) {
        // A file cannot introduce a built-in viewer for a type the table does not know.
        if (record->presentation == VIEWER_PRESENT_BUILTIN || !*type) return RC_FAIL;
        auto *copy = static_cast<ViewerRecord *>(MEM_Alloc(sizeof(ViewerRecord)));
        if (!copy) return RC_FAIL;
        *copy = *record;
        if (!Insert(type, copy)) {
            MEM_Free(copy);
            return RC_FAIL;
        }
        MIME_AddExternalViewer(type, copy);
        return 1;
    }
    if (strcmp(existing->description, record->description) != 0)
        Copy(existing->description, VIEWER_DESCRIPTION_MAX, record->description);
    if (strcmp(existing->suffixes, record->suffixes) != 0) {
        // Emptied first so that the file's list replaces the old one. Going through
        // Viewers_addSuffixes also lowers the case, drops repeats and registers the suffixes.
        existing->suffixes[0] = '\0';
        existing->suffixCount = 0;
        Viewers_addSuffixes(existing, record->suffixes);
    }
    existing->suffixCount = Viewers_countSuffixes(existing->suffixes);
    // A fixed record keeps its encoding whatever the file says.
    if (existing->encoding != record->encoding && !existing->fixed)
        existing->encoding = record->encoding;
    if (strcmp(existing->viewerApp, record->viewerApp) != 0) {
        Copy(existing->viewerApp, VIEWER_APP_MAX, record->viewerApp);
        MIME_AddExternalViewer(type, existing);
    }
    // "BUILTIN" is taken just for fixed records: in a block for image/tiff, added by default as
    // not fixed, it leaves the presentation as it was.
    if (existing->presentation != record->presentation &&
        (record->presentation != VIEWER_PRESENT_BUILTIN || existing->fixed))
        existing->presentation = record->presentation;
    if (strcmp(existing->smartFlags, record->smartFlags) != 0)
        Copy(existing->smartFlags, VIEWER_SMART_MAX, record->smartFlags);
    return 0;
}

// Writes the header and one block per record in table order. The first failed write ends the loop
// and aborts the file; otherwise the result is that of the commit.
int Viewers_saveTo(const char *path) {
    if (!g_table || !path || !*path) return RC_FAIL;
    SafeFile file;
    if (SAFEFILE_OpenUserFile(&file, path) != 1) return RC_FAIL;
    bool ok = SAFEFILE_Printf(&file, "%s\n", kHeader) == 1;
    for (int i = 0; ok; ++i) {
        ViewerRecord *r = Viewers_at(i);
        if (!r) break;
        const char *encoding = ATOM_ToString(r->encoding);
        int present =
            r->presentation >= 0 && r->presentation <= VIEWER_PRESENT_UNKNOWN ? r->presentation : 0;
        ok = SAFEFILE_Printf(&file,
                             "MIME: %s\n Description: %s\n Suffixes: %s\n Encoding: %s\n "
                             "ViewerApp: %s\n Present: %s\n",
                             TypeName(r), Void(r->description), Void(r->suffixes),
                             encoding && *encoding ? encoding : "binary", Void(r->viewerApp),
                             kPresent[present]) == 1;
    }
    if (!ok) {
        SAFEFILE_Abort(&file);
        return RC_FAIL;
    }
    return SAFEFILE_Commit(&file);
}

void Viewers_save(void) {
    g_savePending = false;
    std::string path(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Viewers_File"));
    if (!path.empty()) Viewers_saveTo(path.c_str());
}

ViewerRecord *Viewers_find(const char *type) {
    uintptr_t data = 0;
    if (!g_table || !type || DICT_Find(g_table, type, nullptr, &data) < 0) return nullptr;
    return reinterpret_cast<ViewerRecord *>(data);
}

ViewerRecord *Viewers_findAtom(int type) { return Viewers_find(ATOM_ToString(type)); }

ViewerRecord *Viewers_at(int index) {
    uintptr_t data = 0;
    if (!g_table || DICT_ItemAt(g_table, index, nullptr, nullptr, &data) != 0) return nullptr;
    return reinterpret_cast<ViewerRecord *>(data);
}

void Viewers_addSuffixes(ViewerRecord *record, const char *text) {
    if (!record || !text) return;
    for (const char *dot = strchr(text, '.'); dot; dot = strchr(dot + 1, '.')) {
        size_t length = strcspn(dot + 1, " ,.");
        if (length == 0) continue;
        std::string suffix(dot, length + 1);
        STR_ToLower(&suffix[0]);
        std::string listed = suffix + " ";
        // Whole entries only: ".tif " must not match inside ".tiff ".
        std::string list = std::string(" ") + record->suffixes;
        if (list.find(" " + listed) != std::string::npos) continue;
        // A suffix that no longer fits is neither listed nor registered, so the two stay in step;
        // a shorter one after it may still fit.
        if (strlen(record->suffixes) + listed.size() > VIEWER_SUFFIXES_MAX) continue;
        std::vector<char> registered(suffix.begin(), suffix.end());
        registered.push_back('\0');
        MIME_SetSuffix(registered.data(), TypeName(record));
        STR_AppendBounded(record->suffixes, listed.c_str(), sizeof record->suffixes);
        ++record->suffixCount;
    }
}

// Counts dots, which equals the number of entries in a list built by Viewers_addSuffixes, where
// each entry has exactly one.
int Viewers_countSuffixes(const char *list) {
    int count = 0;
    for (const char *p = list; p && *p; ++p)
        if (*p == '.') ++count;
    return count;
}

int Viewers_remove(const char *type) {
    ViewerRecord *record = Viewers_find(type);
    if (!record || record->fixed) return RC_FAIL;
    DICT_Remove(g_table, DICT_Find(g_table, type, nullptr, nullptr));
    g_removed.push_back(record);
    return 0;
}

void Viewers_free(void) {
    // The records go first, as the dictionary is the way to reach them. Clearing the pointer
    // afterwards lets a later Insert or Viewers_addDefaults start a new table.
    for (int i = 0;; ++i) {
        ViewerRecord *record = Viewers_at(i);
        if (!record) break;
        MEM_Free(record);
    }
    DICT_Free(g_table);
    g_table = nullptr;
    for (ViewerRecord *record : g_removed) MEM_Free(record);
    g_removed.clear();
}

const MimeViewerFile Viewers_MimeFile = {Viewers_init, Viewers_save};

namespace {
const char *RecordCommand(const ViewerRecord *viewer) {
    return viewer ? viewer->viewerApp : nullptr;
}
int RecordPresentation(const ViewerRecord *viewer) { return viewer ? viewer->presentation : 0; }
}  // namespace

const ViewerAccess Viewers_Access = {RecordCommand, RecordPresentation};
