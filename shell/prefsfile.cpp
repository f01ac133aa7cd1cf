// The preferences file reader and writer.
#include "shell/prefsfile.h"

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "conductor/custom.h"
#include "conductor/diskcache.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "conductor/window.h"
#include "include/api_ids.h"
#include "runtime/localfile.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "shell/config.h"

namespace {

enum { WORD_MAX = 255, KEY_MAX = 255, VALUE_MAX = 1027, REST_MAX = 2063 };

// NULL: the line is ignored; the key itself: unchanged.
const char *const kLegacy[][2] = {
    {"autoload_images", "Auto_Load_Images"},
    {"underline_links", "Underline_Links"},
    {"style_sheet", nullptr},
    {"home_page", "Home_URL"},
    {"proxy_server", nullptr},
    {"news_server", "Server_NNTP"},
    {"use_default_colormap", "Use_Default_Color_Map"},
    {"background_color", "Window_BgColor"},
    {"anchor_color", "Anchor_Color"},
    {"visited_color", "Anchor_Color_Been_There"},
    {"paper_size", "Paper_Size"},
    {"page_margins", "Paper_Margins"},
    {"print_command", "Custom_Print_Command"},
    {"custom_print_command", "Custom_Print_Command"},
    {"document_reformat_handling", "Reformat_Handling"},
    {"show_toolbar", "Show_Tool_Bar"},
    {"show_urlbar", "Show_URL_Bar"},
    {"show_statusbar", "Show_Status_Bar"},
    {"scrollbar_size", "Scroll_Bar_Size"},
    {"use_pixmaps", "Use_Pixmaps"},
    {"network_timeout", "Network_Timeout"},
    {"visitation_limit", "Visitation_Horizon"},
    {"proxy_overrides", "Proxy_Overrides"},
    {"document_menu_file", "Custom_URL_Menu_File"},
    {"color_limit", "Color_Limit"},
    {"show_menubar", "Show_Menu_Bar"},
    {"enable_disk_cache", "Enable_Disk_Cache"},
    {"disk_cache_alias", "Disk_Cache_Alias"},
    {"disk_cache", "Disk_Cache"},
    {"qap_port", "qap_port"},
    {"search_app", "Search_Engine"},
    {"socks_proxy_server", "Proxy_SOCKS"},
    {"strict_html", "Strict_HTML"},
    {"main_cache_dir", "Main_Cache_Dir"},
    {"main_cache_kb_size", "Dcache_Size_In_Kilo_Bytes"},
    {"dcache_verify_policy", "Dcache_Verify_Policy"},
    {"clear_main_cache_on_exit", "Clear_Main_Cache_On_Exit"},
    {"accept_language_header", "Accept_Language_Header"},
    {"http_proxy_server", "Proxy_HTTP"},
    {"gopher_proxy_server", "Proxy_GOPHER"},
    {"ftp_proxy_server", "Proxy_FTP"},
    {"main_font_name", "Main_Font_Name"},
    {"header_font_name", "Header_Font_Name"},
    {"pre_font_name", "Monospace_Font_Name"},
    {"user_text_size", "User_Text_Size"},
    {"dither_images", "Dither_Colors"},
    {"text_color", "Window_Color_Text"},
    {"email_address", "Email_Address"},
    {"email_server", "Email_Server"},
    {"show_server_messages", "Show_Server_Errors"},
    {"show_images_progressively", "Progressive_Image_Display"},
    {"progressively_fill_images", "Fillin_Progressive"},
    {"max_connections", "Max_Connections"},
    {"ignore_document_attributes", "Ignore_Document_Attributes"},
    {"disable_keepalive", "Disable_KeepAlive"},
    {"main_index_file", "main_index_file"},
};

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// One line as the reader sees it: a first word, all white space skipped
// (a word alone on its line takes the next line as its rest), then the
// rest of the line. Over-long parts are cut to the format's limits. Where
// its text lies in the file is kept too, so that a save can leave it be:
// the first word starts at `start`, the rest runs from `restStart` to
// `end` (its line break included).
struct Entry {
    std::string word, rest;
    size_t start = 0, restStart = 0, end = 0;
};

bool NextEntry(const std::string &text, size_t &at, Entry &entry) {
    entry.word.clear();
    entry.rest.clear();
    size_t i = at;
    while (i < text.size() && IsBlank(text[i])) ++i;
    at = i;
    if (i == text.size()) return false;
    entry.start = i;
    do {
        if (entry.word.size() < WORD_MAX) entry.word.push_back(text[i]);
    } while (++i < text.size() && !IsBlank(text[i]));
    while (i < text.size() && IsBlank(text[i])) ++i;
    entry.restStart = i;
    while (i < text.size()) {
        const char c = text[i++];
        if (entry.rest.size() < REST_MAX) entry.rest.push_back(c);
        if (c == '\n') break;
    }
    entry.end = at = i;
    return true;
}

// The whole file; false when it cannot be opened or read, or is larger
// than any preferences file (read whole, a huge one would hold the start).
bool ReadWhole(const char *path, std::string &text) {
    text.clear();
    if (!path || !*path) return false;
    LocalFileFailure failure;
    if (LOCALFILE_ReadAll(path, PREFSFILE_SIZE_MAX, &text, &failure) == 1) return true;
    LOCALFILE_Note(path, failure);
    return false;
}

// The start-up reads both files once for every handler's section: while
// reads are held, a file's text (or why it could not be read) and the
// safety check of the user's file come from the first read of that path.
struct HeldText {
    bool ok = false;
    std::string text;
    LocalFileFailure failure;
};
bool g_holding = false;
std::map<std::string, HeldText> g_heldTexts;
std::map<std::string, bool> g_heldChecks;

bool ReadSection(const char *path, std::string &text) {
    if (!g_holding || !path || !*path) return ReadWhole(path, text);
    auto held = g_heldTexts.find(path);
    if (held == g_heldTexts.end()) {
        HeldText read;
        read.ok = LOCALFILE_ReadAll(path, PREFSFILE_SIZE_MAX, &read.text, &read.failure) == 1;
        held = g_heldTexts.emplace(path, std::move(read)).first;
    }
    if (!held->second.ok) {
        // Each reader is told as when the file is read again.
        text.clear();
        LOCALFILE_Note(path, held->second.failure);
        return false;
    }
    text = held->second.text;
    return true;
}

bool UserFileTrusted(const char *path) {
    if (!g_holding) return SAFEFILE_CheckUserFile(path);
    auto held = g_heldChecks.find(path);
    if (held == g_heldChecks.end())
        held = g_heldChecks.emplace(path, SAFEFILE_CheckUserFile(path)).first;
    return held->second;
}

// Splits the rest at "=" (section lines) or a blank (old-form lines).
bool SplitEntry(const std::string &word, const std::string &rest, std::string &key,
                std::string &value) {
    size_t at = word[0] == '[' ? rest.find('=') : rest.find_first_of(" \t");
    if (at == std::string::npos) return false;
    key.assign(rest, 0, at < static_cast<size_t>(KEY_MAX) ? at : static_cast<size_t>(KEY_MAX));
    value.assign(rest, at + 1, std::string::npos);
    return true;
}

// The store's key a file's key stands for; NULL for a legacy line that
// is ignored.
const char *StoredKey(const char *key) {
    for (const auto &entry : kLegacy)
        if (strcmp(entry[0], key) == 0) return entry[1];
    return key;
}

std::string Trim(const std::string &text) {
    size_t first = 0, last = text.size();
    auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (first < last && trimmed(text[first])) ++first;
    while (last > first && trimmed(text[last - 1])) --last;
    return text.substr(first, last - first);
}

const char *SectionWord(char *buffer, size_t size, const char *vendor, const char *handler) {
    snprintf(buffer, size, "[%s;%s]", vendor ? vendor : "", handler ? handler : "");
    return buffer;
}

// The first document of this run comes from "-url", WWW_HOME or the
// built-in page; kept in the file, it would replace every later "-url".
bool IsRunOnly(const char *key) { return STR_CaseCompare(key, "Initial") == 0; }

bool HasLineBreak(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

const char *UserPrefsPath() { return CONFIG_FromPrefs(CM_GetResource("CM_PrefsFile", 0)); }

int ReadFilesService(const char *vendor, const char *handler, const API_Options *table) {
    return PREFS_ReadFiles(vendor, handler, table);
}
int WriteFileService(void) { return PREFS_WriteFile(); }
void AddIndexService(const char *value) { DCACHE_AddIndexPref(value); }
void AddAliasService(const char *value) { DCACHE_AddAliasPref(value); }

}  // namespace

void PREFS_MapLegacyKey(const char *vendor, const char *handler, const char *key,
                        const char *value) {
    if (!key) return;
    const char *mapped = StoredKey(key);
    if (!mapped) return;
    std::string trimmed = Trim(value ? value : "");
    if (trimmed.size() > VALUE_MAX) trimmed.resize(VALUE_MAX);
    if (strcmp(mapped, "Main_Cache_Dir") == 0) {
        const char *absolute = CONFIG_FromPrefs(trimmed.c_str());
        trimmed = absolute ? absolute : "";
    }
    PREFS_SetLegacyOption(vendor, handler, mapped, trimmed.c_str());
}

int PREFS_ReadFile(const char *vendor, const char *handler, const API_Options *, const char *path) {
    std::string text;
    ReadSection(path, text);
    char section[WORD_MAX * 2 + 8];
    SectionWord(section, sizeof section, vendor, handler);
    bool browser = vendor && handler && strcmp(vendor, PREFS_VENDOR) == 0 &&
                   strcmp(handler, PREFS_BROWSER) == 0;
    const char *className = CM_GetResource("CM_ClassName", 0);
    std::string key, value;
    Entry entry;
    for (size_t at = 0; NextEntry(text, at, entry);) {
        bool ours = entry.word == section || (browser && className && entry.word == className);
        if (!ours || !SplitEntry(entry.word, entry.rest, key, value)) continue;
        if (browser && IsRunOnly(key.c_str())) continue;
        PREFS_MapLegacyKey(vendor, handler, key.c_str(), value.c_str());
    }
    return 1;
}

int PREFS_ReadFiles(const char *vendor, const char *handler, const API_Options *table) {
    char system[CONFIG_PATH_MAX];
    CONFIG_HelpFile(system, CM_GetResource("CM_CustomPrefsFile", 0));
    PREFS_ReadFile(vendor, handler, table, system);
    const char *user = UserPrefsPath();
    // Settings another user could have put in the file's place are not read.
    if (user && UserFileTrusted(user)) {
        std::string copy(user);
        PREFS_ReadFile(vendor, handler, table, copy.c_str());
    }
    // With no folder to write in, the notice on the home says the disk
    // cache is off: the cache does not look for a folder and say so again.
    if (CONFIG_NoFolderToWrite())
        PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Enable_Disk_Cache", "FALSE");
    if (DCACHE_IsEnabled()) DCACHE_Start();
    return 1;
}

// A save keeps the user's file as it is, line for line: only a value set
// since the file was read or last written is written (every value when
// there is no file yet), in place of the
// line that held it (the key spelled as it was) or, when no line did, at
// the end. An earlier line for a key that a later line overrides has no
// effect and goes, so that no key ever has two lines.
int PREFS_WriteFileTo(const char *path) {
    if (!path || !*path) {
        fputs(MSG_GetString(MSG_NO_TEMP_PREFS), stderr);
        return RC_FAIL;
    }
    // A link there leads to the user's own file: that file is written.
    std::string target;
    if (SAFEFILE_UserFileTarget(path, &target) != 1) {
        if (errno == EACCES) SAFEFILE_CheckUserFile(path);
        else fputs(MSG_GetString(MSG_PREFS_UNREADABLE), stderr);
        return RC_FAIL;
    }
    std::string old;
    const bool exists = access(target.c_str(), F_OK) == 0;
    if (!ReadWhole(target.c_str(), old) && exists) {
        // Saved over without being read, its lines would be lost.
        fputs(MSG_GetString(MSG_PREFS_UNREADABLE), stderr);
        return RC_FAIL;
    }

    // Every line the reader stores, by section and stored key; a line of
    // the X application class belongs to the browser's own section.
    char own[WORD_MAX * 2 + 8];
    SectionWord(own, sizeof own, PREFS_VENDOR, PREFS_BROWSER);
    const char *className = CM_GetResource("CM_ClassName", 0);
    std::vector<Entry> entries;
    std::vector<std::string> keys;  // the key as spelled in the file
    std::map<std::string, size_t> last;
    std::vector<bool> dropped;
    std::string key, value;
    Entry entry;
    for (size_t at = 0; NextEntry(old, at, entry);) {
        entries.push_back(entry);
        keys.emplace_back();
        dropped.push_back(false);
        if (!SplitEntry(entry.word, entry.rest, key, value)) continue;
        const bool browser = entry.word == own || (className && entry.word == className);
        const char *stored = StoredKey(key.c_str());
        if (!stored || (browser && IsRunOnly(key.c_str()))) continue;
        keys.back() = key;
        // Each Disk_Cache and Disk_Cache_Alias line is a command of its own.
        if (STR_CaseCompare(stored, "Disk_Cache") == 0 ||
            STR_CaseCompare(stored, "Disk_Cache_Alias") == 0)
            continue;
        const std::string identity = std::string(browser ? own : entry.word) + '\n' + stored;
        auto before = last.find(identity);
        if (before != last.end()) dropped[before->second] = true;
        last[identity] = entries.size() - 1;
    }

    std::map<size_t, std::string> replaced;  // entry -> its new rest
    std::string appended;
    char section[CONFIG_PATH_MAX * 2];
    int count = PREFS_OptionCount();
    for (int i = 0; i < count; ++i) {
        const OptionValue *option = PREFS_OptionAt(i);
        // Without a file (a first save, or one removed since) it gets every value.
        if (!option || (exists && !option->unsaved) || !option->key || !option->value) continue;
        if (!*option->vendor && !*option->handler) continue;
        if (strstr(option->key, "Root_Directory") || IsRunOnly(option->key)) continue;
        // A line break would cut the line in two, and an "=" in the key
        // would move the rest of the key into the value: either forges
        // another option when the file is read back.
        if (HasLineBreak(option->vendor) || HasLineBreak(option->handler) ||
            HasLineBreak(option->key) || HasLineBreak(option->value) || strchr(option->key, '='))
            continue;
        SectionWord(section, sizeof section, option->vendor, option->handler);
        auto held = last.find(std::string(section) + '\n' + option->key);
        if (held == last.end()) {
            if (option->derived) continue;
            appended += std::string(section) + " " + option->key + "=" + option->value + " \n";
            continue;
        }
        const Entry &line = entries[held->second];
        const std::string &spelled = keys[held->second];
        // A line that already reads as the value stays exactly as written.
        if (SplitEntry(line.word, line.rest, key, value) && Trim(value) == option->value) continue;
        replaced[held->second] = line.word[0] == '[' ? spelled + "=" + option->value + " \n"
                                                     : spelled + " " + option->value + "\n";
    }

    std::string text;
    size_t copied = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &line = entries[i];
        text.append(old, copied, line.start - copied);
        copied = line.end;
        if (dropped[i]) continue;
        auto rest = replaced.find(i);
        if (rest == replaced.end()) {
            text.append(old, line.start, line.end - line.start);
        } else {
            text.append(old, line.start, line.restStart - line.start);
            text += rest->second;
        }
    }
    text.append(old, copied, std::string::npos);
    if (!appended.empty() && !text.empty() && text.back() != '\n') text += '\n';
    text += appended;
    // The file already says all of it: written again it would only become
    // another file (a new inode, a new time) of the same bytes.
    if (exists && text == old) {
        PREFS_MarkSaved();
        return 1;
    }

    std::string temp = target + "$$";
    SafeFile file;
    if (SAFEFILE_Open(&file, target.c_str(), temp.c_str()) != 1) {
        fputs(MSG_GetString(MSG_NO_TEMP_PREFS), stderr);
        return RC_FAIL;
    }
    SAFEFILE_KeepMode(&file, target.c_str());
    if (SAFEFILE_Write(&file, text.data(), text.size()) != 1) {
        SAFEFILE_Abort(&file);
        return RC_FAIL;
    }
    if (SAFEFILE_Commit(&file) != 1) return RC_FAIL;
    PREFS_MarkSaved();
    return 1;
}

int PREFS_WriteFile(void) {
    const char *path = UserPrefsPath();
    std::string copy(path ? path : "");
    return PREFS_WriteFileTo(copy.c_str());
}

void PREFSFILE_HoldReads(bool hold) {
    g_holding = hold;
    if (hold) return;
    g_heldTexts.clear();
    g_heldChecks.clear();
}

void PREFSFILE_FillServices(PrefsServices *services) {
    if (!services) return;
    services->ReadFiles = ReadFilesService;
    services->WriteFile = WriteFileService;
    services->SetTableDefaults = PREFS_SetTableDefaults;
    services->SetColorPref = PREFS_SetColorPref;
    services->AddCacheIndex = AddIndexService;
    services->AddCacheAlias = AddAliasService;
    services->diskCacheOptions = &DCACHE_Options;
    services->NotifyViews = PLAN_NotifyOptionsChanged;
}
