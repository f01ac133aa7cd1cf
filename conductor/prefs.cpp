// The preference store and the conductor's table of browser preferences.
#include "conductor/prefs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conductor/comptabl.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/optlist.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

// JOINED_KEY_MAX counts the terminator, so a joined key holds at most 1023 characters.
// PROXY_HOST_MAX does not count it, which is why the host buffer is declared one byte larger.
enum { JOINED_KEY_MAX = 1024, PROXY_HOST_MAX = 255 };

// The name is the lookup key, compared without regard to case. The value is a heap copy the row
// owns: null until CD_SetDefaults or CD_SetOption fills it, and null again after PREFS_Terminate.
struct ConductorRow {
    const char *name;
    char *value;
    const char *description;
};

// Table order matters: CD_GetOptionList exports the rows in this order, so
// PREFS_LoadConductorDefaults stores and pushes them in it too. Names must stay fixed at run time,
// because FindRow sorts them by length once and keeps the result.
ConductorRow g_rows[] = {
    {"Auto_Load_Images", nullptr, "Auto_Load_Images"},
    {"Reformat_Handling", nullptr, "Reformat_Handling"},
    {"Underline_Links", nullptr, "Underline_Links"},
    {"Proxy_HTTP", nullptr, "Proxy_HTTP"},
    {"Proxy_GOPHER", nullptr, "Proxy_GOPHER"},
    {"Proxy_FTP", nullptr, "Proxy_FTP"},
    {"Base_Point_Size", nullptr, "Base_Point_Size"},
    {"Proxy_SOCKS", nullptr, "Proxy_SOCKS"},
    {"Server_NNTP", nullptr, "Server_NNTP"},
    {"Proxy_Overrides", nullptr, "Proxy_Overrides"},
    {"Doc_Cache_Size", nullptr, "Doc_Cache_Size"},
    {"Image_Cache_Size", nullptr, "Image_Cache_Size"},
    {"Visitation_Horizon", nullptr, "Visitation_Horizon"},
    {"History_Expire_Days", nullptr, "History_Expire_Days"},
    {"Home_URL", nullptr, "Home_URL"},
    {"Anchor_Color", nullptr, "Anchor_Color"},
    {"Anchor_Color_Been_There", nullptr, "Anchor_Color_Been_There"},
    {"Anchor_Color_Active", nullptr, "Anchor_Color_Active"},
    {"Window_Color_Text", nullptr, "Window_Color_Text"},
    {"Window_BgColor", nullptr, "Window_BgColor"},
    {"Highlight_Color", nullptr, "Highlight_Color"},
    {"Max_Connections", nullptr, "Max_Connections"},
    {"Use_Temp_Viewer_Files", nullptr, "Use_Temp_Viewer_Files"},
    {"Search_Engine", nullptr, "Search_Engine"},
    {"Socket_Connection_Timeout", nullptr, "Socket_Connection_Timeout"},
    {"Prefs_Directory", nullptr, "Prefs_Directory"},
    {"Download_Directory", nullptr, "Download_Directory"},
    {"Main_Font_Name", nullptr, "Main_Font_Name"},
    {"Header_Font_Name", nullptr, "Header_Font_Name"},
    {"Monospace_Font_Name", nullptr, "Monospace_Font_Name"},
    {"Show_Tool_Bar", nullptr, "Show_Tool_Bar"},
    {"Show_URL_Bar", nullptr, "Show_URL_Bar"},
    {"Show_Status_Bar", nullptr, "Show_Status_Bar"},
    {"Show_Menu_Bar", nullptr, "Show_Menu_Bar"},
    {"Hash_Viewers", nullptr, "Hash_Viewers"},
    {"Protocol_Helpers", nullptr, "Protocol_Helpers"},
    {"Save_Session_History_On_Exit", nullptr, "Save_Session_History_On_Exit"},
    {"Delete_Temp_Files_On_Exit", nullptr, "Delete_Temp_Files_On_Exit"},
    {"User_Temp_Directory", nullptr, "User_Temp_Directory"},
    {"Page_Setup", nullptr, "Page_Setup"},
    {"Help_File", nullptr, "Help_File"},
    {"Hotlist_File", nullptr, "Hotlist_File"},
    {"Global_History_File", nullptr, "Global_History_File"},
    {"Cx_Window", nullptr, "Cx_Window"},
    {"Cy_Window", nullptr, "Cy_Window"},
    {"X_Window", nullptr, "X_Window"},
    {"Y_Window", nullptr, "Y_Window"},
    {"User_Text_Size", nullptr, "User_Text_Size"},
    {"Enable_Disk_Cache", nullptr, "Enable_Disk_Cache"},
    {"Show_Server_Errors", nullptr, "Show_Server_Errors"},
    {"Strict_HTML", nullptr, "Strict_HTML"},
    {"Main_Cache_Dir", nullptr, "Main_Cache_Dir"},
    {"Pref_Main_Cache_Dir", nullptr, "Pref_Main_Cache_Dir"},
    {"Dcache_Size_In_Kilo_Bytes", nullptr, "Dcache_Size_In_Kilo_Bytes"},
    {"Dcache_Verify_Policy", nullptr, "Dcache_Verify_Policy"},
    {"Clear_Main_Cache_On_Exit", nullptr, "Clear_Main_Cache_On_Exit"},
    {"Disk_Cache_Alias", nullptr, "Disk_Cache_Alias"},
    {"Disk_Cache", nullptr, "Disk_Cache"},
    {"Accept_Language_Header", nullptr, "Accept_Language_Header"},
    {"Dither_Colors", nullptr, "Dither_Colors"},
    {"Progressive_Image_Display", nullptr, "Progressive_Image_Display"},
    {"Fillin_Progressive", nullptr, "Fillin_Progressive"},
    {"Default_Charset", nullptr, "Default_Charset"},
    {"Disable_KeepAlive", nullptr, "Disable_KeepAlive"},
    {"Email_Address", nullptr, "Email_Address"},
    {"Email_Server", nullptr, "Email_Server"},
    {"Ignore_Document_Attributes", nullptr, "Ignore_Document_Attributes"},
    {"Custom_URL_Menu", nullptr, "Custom_URL_Menu"},
    {"Custome_URL_Menu_Name", nullptr, "Custom_URL_Menu_Name"},
    {"Custom_URL_Menu_Items", nullptr, "Custom_URL_Menu_Items"},
    {"Left_Margin", nullptr, "Left_Margin"},
    {"Right_Margin", nullptr, "Right_Margin"},
    {"Top_Margin", nullptr, "Top_Margin"},
    {"Bottom_Margin", nullptr, "Bottom_Margin"},
    {"Left_Header", nullptr, "Left_Header"},
    {"Right_Header", nullptr, "Right_Header"},
    {"Left_Footer", nullptr, "Left_Footer"},
    {"Right_Footer", nullptr, "Right_Footer"},
    {"Use_Explicit_Accept_Headers", nullptr, "Use_Explicit_Accept_Headers"},
    {"Root_Directory", nullptr, "Root_Directory"},
    {"Use_System_Colors", nullptr, "Use_System_Colors"},
    {"Use_Wedge", nullptr, "Use_Wedge"},
    {"Use_Async_DNS", nullptr, "Use_Async_DNS"},
    {"Tool_Bar_Info", nullptr, "Tool_Bar_Info"},
    {"Mail_To_Helper", nullptr, "Mail_To_Helper"},
    {"Telnet_Helper", nullptr, "Telnet_Helper"},
    {"Status_Bar_User_Name", nullptr, "Status_Bar_User_Name"},
    {"Print_Text_Size", nullptr, "Print_Text_Size"},
    {"Show_Title_Bar", nullptr, "Show_Title_Bar"},
    {"Allow_CTRL_Click", nullptr, "Allow_CTRL_Click"},
    {"Allow_Shift_Click", nullptr, "Allow_Shift_Click"},
    {"Show_Master_Window", nullptr, "Show_Master_Window"},
    {"Default_X", nullptr, "Default_X"},
    {"Default_Y", nullptr, "Default_Y"},
    {"Default_Width", nullptr, "Default_Width"},
    {"Default_Height", nullptr, "Default_Height"},
    {"Centered", nullptr, "Centered"},
    {"Maximized", nullptr, "Maximized"},
    {"Display_Text_Size", nullptr, "Display_Text_Size"},
    {"Display_Inline_Images", nullptr, "Display_Inline_Images"},
    {"Gray_Background", nullptr, "Gray_Background"},
    {"Build_Version", nullptr, "Build_Version"},
    {"Cache_Fld_Res_ID", nullptr, "Cache_Fld_Res_ID"},
    {"Use_Default_Color_Map", nullptr, "Use_Default_Color_Map"},
    {"Home_Directory", nullptr, "Home_Directory"},
    {"User_Name", nullptr, "User_Name"},
    {"Initial", nullptr, "Initial"},
    {"Help_Directory", nullptr, "Help_Directory"},
    {"Viewers_File", nullptr, "Viewers_File"},
    {"Scroll_Bar_Size", nullptr, "Scroll_Bar_Size"},
    {"Color_Limit", nullptr, "Color_Limit"},
    {"Anchor_Style_Been_There", nullptr, "Anchor_Style_Been_There"},
    {"Anchor_Line_Width", nullptr, "Anchor_Line_Width"},
    {"Use_Pixmaps", nullptr, "Use_Pixmaps"},
    {"Custom_URL_Menu_File", nullptr, "Custom_URL_Menu_File"},
    {"Local_Cache_Info_File", nullptr, "Local_Cache_Info_File"},
    {"Custom_Print_Command", nullptr, "Custom_Print_Command"},
    {"Network_Timeout", nullptr, "Network_Timeout"},
    {"QAP_Unix", nullptr, "QAP_Unix"},
    {"QAP_Enable", nullptr, "QAP_Enable"},
    {"QAP_Pref_Save", nullptr, "QAP_Pref_Save"},
    {"QAP_Port", nullptr, "QAP_Port"},
    {"QAP_Current_Port", nullptr, "QAP_Current_Port"},
    {"Paper_Size", nullptr, "Paper_Size"},
    {"Paper_Margins", nullptr, "Paper_Margins"},
    {"Print_Spooler", nullptr, "Print_Spooler"},
};
// Taken from the array itself, so a new row needs no count changed by hand.
const int kRowCount = static_cast<int>(sizeof g_rows / sizeof g_rows[0]);

// The data word of an entry is the pointer to the caller's table. The table is borrowed: it is not
// copied here and PREFS_Terminate does not free it, so it must outlive the store.
Dictionary *g_handlers;  // vendor + handler -> API_Options table
// The data word of an entry is a pointer to a record the store owns. Both dictionaries are null
// before CreateStore and after PREFS_Terminate, which is what the null checks in the functions
// below test for.
Dictionary *g_options;   // vendor + handler + key -> OptionValue
const PrefsServices *g_services;
// Set while a browser preference passes its value on to a handler's option.
bool g_pushing;
// Zero-initialised, so all its slots are null. Through Services() a caller has to test only the
// slot it wants, whether or not a service table was installed.
const PrefsServices kNoServices = {};

const PrefsServices &Services() { return g_services ? *g_services : kNoServices; }

// Joins up to three texts; false when the result would not stay below
// JOINED_KEY_MAX characters.
// Every option of every handler passes here as the browser starts: plain
// copies, no formatting.
bool Join(char *out, const char *a, const char *b, const char *c = "") {
    // The parts are run together without a separator: "Velmarch", "HTML" and "iUserTextSize" give
    // "VelmarchHTMLiUserTextSize". A null part is skipped and so counts as empty text.
    size_t used = 0;
    bool whole = true;
    for (const char *part : {a, b, c}) {
        if (!part) continue;
        const size_t length = strlen(part);
        // One byte is kept back for the terminator, and used cannot pass JOINED_KEY_MAX - 1, so
        // the subtraction cannot wrap. With 1000 characters used, room is 23: a part of 30 is cut
        // to 23, the answer becomes false, and later parts find room 0.
        const size_t room = JOINED_KEY_MAX - 1 - used;
        if (length > room) whole = false;
        const size_t copied = length < room ? length : room;
        memcpy(out + used, part, copied);
        used += copied;
    }
    // The text is terminated even when it was cut, but a cut key could stand for another option,
    // so callers must give up when the answer is false.
    out[used] = '\0';
    return whole;
}

// The record and its texts are one block (see PREFS_SetOption).
void FreeValue(OptionValue *record) { MEM_Free(record); }

// Answers null when there is no store, when the joined key is too long or when nothing is stored
// under it. The index, if asked for, is negative for a missing entry and is left untouched on the
// two early exits. The record stays the store's property.
OptionValue *FindValue(const char *vendor, const char *handler, const char *key, int *index) {
    char joined[JOINED_KEY_MAX];
    if (!g_options || !Join(joined, vendor, handler, key)) return nullptr;
    uintptr_t data = 0;
    int found = DICT_Find(g_options, joined, nullptr, &data);
    if (index) *index = found;
    return found < 0 ? nullptr : reinterpret_cast<OptionValue *>(data);
}

// Null means the pair has not been registered; PREFS_SetOption relies on this to refuse options
// for unknown handlers.
const API_Options *FindHandler(const char *vendor, const char *handler) {
    char joined[JOINED_KEY_MAX];
    if (!g_handlers || !Join(joined, vendor, handler)) return nullptr;
    uintptr_t data = 0;
    if (DICT_Find(g_handlers, joined, nullptr, &data) < 0) return nullptr;
    return reinterpret_cast<const API_Options *>(data);
}

// Can be called repeatedly: a dictionary that exists is kept with its contents. If one of the two
// cannot be made, the other stays and the next call tries again for the missing one.
int CreateStore() {
    if (!g_handlers) g_handlers = DICT_New();
    if (!g_options) g_options = DICT_New();
    return g_handlers && g_options ? 1 : RC_FAIL;
}

// Names that differ in length never match, whatever their case: a lookup
// compares only the rows of its name's length, in table order.
constexpr size_t ROW_NAME_MAX = 64;

// A counting sort of the row pointers by name length. The rows of length L end up in
// rows[start[L]] up to, but not including, rows[start[L + 1]]. The one name of 7 characters gives
// start[7] = 0 and start[8] = 1; the six names of 8 give start[9] = 7, so looking up "X_Window"
// compares entries 1 to 6 at most.
struct RowsByLength {
    RowsByLength() {
        // The extra last slot collects names of ROW_NAME_MAX characters or more. The loop that
        // builds start does not read it, so such names get no place in the index.
        int counts[ROW_NAME_MAX + 1] = {};
        for (const ConductorRow &row : g_rows) ++counts[Length(row)];
        for (size_t length = 0; length < ROW_NAME_MAX; ++length)
            start[length + 1] = start[length] + counts[length];
        // Counts the rows already placed per length. Filling in table order keeps rows of equal
        // length in that order, so the first match is the one a scan of the whole table would
        // give.
        int filled[ROW_NAME_MAX] = {};
        for (ConductorRow &row : g_rows) {
            const size_t length = Length(row);
            if (length < ROW_NAME_MAX) rows[start[length] + filled[length]++] = &row;
        }
    }
    // Names this long (none is) are looked for through the whole table.
    static size_t Length(const ConductorRow &row) {
        const size_t length = strlen(row.name);
        return length < ROW_NAME_MAX ? length : ROW_NAME_MAX;
    }
    ConductorRow *rows[sizeof g_rows / sizeof g_rows[0]] = {};
    // One slot more than there are indexed lengths, so that start[length + 1] can be read for the
    // longest of them, 63.
    int start[ROW_NAME_MAX + 1] = {};
};

ConductorRow *FindRow(const char *name) {
    if (!name) return nullptr;
    // Built on the first call and kept. It holds pointers into g_rows, which does not move, and
    // values may change freely because the index depends on names alone.
    static const RowsByLength index;
    const size_t length = strlen(name);
    // Lengths from ROW_NAME_MAX up have no range in the index, and start[length + 1] would lie
    // outside the array; hence the plain scan.
    if (length >= ROW_NAME_MAX) {
        for (ConductorRow &row : g_rows)
            if (STR_CaseCompare(row.name, name) == 0) return &row;
        return nullptr;
    }
    for (int i = index.start[length]; i < index.start[length + 1]; ++i)
        if (STR_CaseCompare(index.rows[i]->name, name) == 0) return index.rows[i];
    return nullptr;
}

// ---- the conductor's API_Options ----

int CD_SetOption(const char *name, const char *value) {
    // Changes the conductor's row and nothing else: neither the store nor any handler option
    // follows. Code that wants those updated goes through PREFS_SetOption or
    // PREFS_SetLegacyOption, which call back into this function by way of the registered table.
    if (!name || !value) return RC_BAD_ARGUMENT;
    ConductorRow *row = FindRow(name);
    if (!row) return RC_BAD_ARGUMENT;
    // The copy is made before the old text is freed. A failed allocation then leaves the row as it
    // was, and the caller may even pass the row's own current text.
    char *copy = STR_Dup(value);
    if (!copy) return RC_LOW_MEMORY;
    MEM_Free(row->value);
    row->value = copy;
    return 1;
}

// Results for single entries are dropped: an unknown name or a null value is skipped, the rest are
// still applied, and the answer is 1.
int CD_SetOptions(const OptionList *list) {
    if (!list) return RC_BAD_ARGUMENT;
    for (int i = 0; i < list->count; ++i)
        CD_SetOption(list->entries[i].name, list->entries[i].value);
    return 1;
}

// The length excludes the terminator: "TRUE" answers 4, and CD_GetOption then needs a size of at
// least 5. A row whose value is null answers 0, the same as an empty text.
int CD_GetOptionLength(const char *name) {
    if (!name) return RC_FAIL;
    ConductorRow *row = FindRow(name);
    if (!row) return RC_BAD_ARGUMENT;
    return row->value ? static_cast<int>(strlen(row->value)) : 0;
}

int CD_GetOption(const char *name, char *buffer, int size) {
    if (!name || !buffer || size <= 0) return RC_BAD_ARGUMENT;
    ConductorRow *row = FindRow(name);
    if (!row) return RC_BAD_ARGUMENT;
    const char *value = row->value ? row->value : "";
    size_t length = strlen(value);
    // A value that does not fit with its terminator is refused rather than cut, and the buffer is
    // left untouched.
    if (length >= static_cast<size_t>(size)) return RC_BAD_ARGUMENT;
    memcpy(buffer, value, length + 1);
    return 1;
}

// Sets the rows to empty texts, not to null. When memory runs out it stops there: rows already
// visited are empty and the others keep their old values.
int CD_SetDefaults(void) {
    for (ConductorRow &row : g_rows) {
        char *empty = STR_Dup("");
        if (!empty) return RC_LOW_MEMORY;
        MEM_Free(row.value);
        row.value = empty;
    }
    return 1;
}

// On success the caller owns the list and frees it with OPTLIST_Free, which is also the last slot
// of CD_ConductorOptions. On failure the half-filled list is freed here and *out is not written.
int CD_GetOptionList(OptionList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    OptionList *list = OPTLIST_New(kRowCount);
    if (!list) return RC_LOW_MEMORY;
    for (int i = 0; i < kRowCount; ++i) {
        if (OPTLIST_Set(list, i, g_rows[i].name, g_rows[i].value, g_rows[i].description) != 1) {
            OPTLIST_Free(list);
            return RC_LOW_MEMORY;
        }
    }
    *out = list;
    return 1;
}

// ---- the legacy push ----

// The handler's value follows from the browser preference, which the file
// keeps: it is saved only over a line of its own that the file holds.
void Push(const char *handler, const char *option, const char *value) {
    // The flag is how PREFS_SetOption learns to mark the record as derived, so it must be set
    // around this one call. The result is dropped: when the handler is not registered the push has
    // no effect.
    g_pushing = true;
    PREFS_SetOption(PREFS_VENDOR, handler, option, value);
    g_pushing = false;
}

// Proxy values: "scheme://host:port/..." gives the host and the port; a
// value without any "/" clears both. The value is read from its first '/'
// on, so that values written without a scheme keep their old reading.
void PushProxy(const char *handler, const char *prefix, const char *proxyUrl) {
    // The prefix "ftp" gives the option names "ftp_proxy_port" and "ftp_proxy_host".
    char portOption[64], hostOption[64];
    snprintf(portOption, sizeof portOption, "%s_proxy_port", prefix);
    snprintf(hostOption, sizeof hostOption, "%s_proxy_host", prefix);
    const char *slash = strchr(proxyUrl, '/');
    if (!slash) {
        Push(handler, portOption, "");
        Push(handler, hostOption, "");
        return;
    }
    // The host starts after the "//"; a value that ends before it has none.
    size_t skip = slash[1] ? 2 : 1;
    const char *host = slash + skip;
    // Only the host part may hold the port: a ":" further on belongs to
    // the path.
    size_t hostSpan = strcspn(host, "/");
    const char *colon = static_cast<const char *>(memchr(host, ':', hostSpan));
    size_t hostLength = colon ? static_cast<size_t>(colon - host) : hostSpan;
    // atoi stops at the "/" after the port. A missing, empty or non-numeric port gives 0, which
    // the next step turns into the default for http, whatever protocol the prefix names.
    int port = colon ? atoi(colon + 1) : 0;
    // A proxy is spoken to in http.
    if (port == 0) port = URL_DefaultPort("http");
    // Longer hosts are cut so that the copy and its terminator fit in hostText.
    if (hostLength > PROXY_HOST_MAX) hostLength = PROXY_HOST_MAX;
    char portText[16], hostText[PROXY_HOST_MAX + 1];
    snprintf(portText, sizeof portText, "%d", port);
    memcpy(hostText, host, hostLength);
    hostText[hostLength] = '\0';
    Push(handler, portOption, portText);
    Push(handler, hostOption, hostText);
}

// Pushes a browser preference into the handler options that implement it.
// Answers true when the preference itself is not stored afterwards.
bool PushLegacy(const char *key, const char *value, char *stored, size_t storedSize) {
    // Each preference is tried against every name below: only one of the
    // same length can match.
    const size_t keyLength = strlen(key);
    // The name must arrive as a reference to the literal's array: sizeof then gives the text's
    // length plus its terminator, without a strlen. Passed as a plain pointer, it would give the
    // size of the pointer and the length test would be meaningless.
    auto is = [key, keyLength](const auto &name) {
        return sizeof name - 1 == keyLength && STR_CaseCompare(key, name) == 0;
    };
    const PrefsServices &services = Services();
    if (is("Auto_Load_Images")) {
        Push("HTML", "bAutoLoadImages", value);
    } else if (is("Use_Default_Color_Map")) {
        // An exact comparison is enough here, because PREFS_SetLegacyOption has already turned
        // "yes" and "true" in any case into "TRUE".
        if (services.SetUseDefaultColormap)
            services.SetUseDefaultColormap(strcmp(value, "TRUE") == 0);
        Push("HTML", "bUseSystemColors", value);
        Push("TEXT", "bUseSystemColors", value);
    } else if (is("Highlight_Color") || is("Window_BgColor") || is("Anchor_Color") ||
               is("Anchor_Color_Been_There") || is("Window_Color_Text")) {
        // The service does the storing for colours, so the answer is true to keep
        // PREFS_SetLegacyOption from storing the raw text as well. The key is passed on to tell
        // the five preferences apart.
        if (services.SetColorPref) services.SetColorPref(PREFS_VENDOR, PREFS_BROWSER, key, value);
        return true;
    } else if (is("Disk_Cache_Alias")) {
        // The store holds one value per key, so a second alias would replace the first there.
        // Handed to the cache and answered with true, each one is delivered as it comes and none
        // is stored; Disk_Cache below works the same way.
        if (services.AddCacheAlias) services.AddCacheAlias(value);
        return true;
    } else if (is("Disk_Cache")) {
        if (services.AddCacheIndex) services.AddCacheIndex(value);
        return true;
    } else if (is("Print_Text_Size")) {
        Push("PrintCommand", "Print_Header_Font_Size", value);
    } else if (is("Paper_Size") || is("Print_Spooler") || is("Custom_Print_Command")) {
        // The option has the same name as the preference, and the key goes on in the caller's
        // spelling.
        Push("PrintCommand", key, value);
    } else if (is("Enable_Disk_Cache")) {
        Push("Disk_Cache", "enable_disk_cache", value);
    } else if (is("Clear_Main_Cache_On_Exit")) {
        Push("Disk_Cache", "clear_main_cache_on_exit", value);
    } else if (is("Dcache_Verify_Policy")) {
        Push("Disk_Cache", "dcache_verify_policy", value);
    } else if (is("Dcache_Size_In_Kilo_Bytes")) {
        Push("Disk_Cache", "main_cache_kb_size", value);
    } else if (is("Local_Cache_Info_File")) {
        Push("Disk_Cache", "local_cache_info_file", value);
    } else if (is("Main_Cache_Dir")) {
        Push("Disk_Cache", "main_cache_dir", value);
    } else if (is("Left_Margin")) {
        Push("PrintCommand", "Print_Left_Margin", value);
    } else if (is("Right_Margin")) {
        Push("PrintCommand", "Print_Right_Margin", value);
    } else if (is("Top_Margin")) {
        Push("PrintCommand", "Print_Top_Margin", value);
    } else if (is("Bottom_Margin")) {
        Push("PrintCommand", "Print_Bottom_Margin", value);
    } else if (is("Left_Header")) {
        Push("PrintCommand", "Print_Left_Header_String", value);
    } else if (is("Right_Header")) {
        Push("PrintCommand", "Print_Right_Header_String", value);
    } else if (is("Left_Footer")) {
        Push("PrintCommand", "Print_Left_Footer_String", value);
    } else if (is("Right_Footer")) {
        Push("PrintCommand", "Print_Right_Footer_String", value);
    } else if (is("Paper_Margins")) {
        double top, left, bottom, right;
        // The order is top, left, bottom, right: "0.5,0.75,0.5,1" pushes a left margin of "0.75"
        // and a right one of "1". Unless all four numbers are read nothing is pushed, though the
        // preference itself is still stored as given. These are the same four options that the
        // single margin preferences set, so the later of the two wins.
        if (sscanf(value, "%lg,%lg,%lg,%lg", &top, &left, &bottom, &right) == 4) {
            char text[64];
            snprintf(text, sizeof text, "%g", top);
            Push("PrintCommand", "Print_Top_Margin", text);
            snprintf(text, sizeof text, "%g", left);
            Push("PrintCommand", "Print_Left_Margin", text);
            snprintf(text, sizeof text, "%g", bottom);
            Push("PrintCommand", "Print_Bottom_Margin", text);
            snprintf(text, sizeof text, "%g", right);
            Push("PrintCommand", "Print_Right_Margin", text);
        }
    } else if (is("Accept_Language_Header")) {
        if (services.ChooseLanguage) services.ChooseLanguage();
    } else if (is("User_Text_Size")) {
        Push("HTML", "iUserTextSize", value);
        Push("TEXT", "iUserTextSize", value);
    } else if (is("Scroll_Bar_Size")) {
        Push("HTML", "iScrollbarSize", value);
        Push("TEXT", "iScrollbarSize", value);
    } else if (is("Monospace_Font_Name")) {
        Push("HTML", "PRE font-family", value);
        Push("TEXT", "PRE font-family", value);
        Push("PrintCommand", "Print_Fixed_Text_Font", value);
    } else if (is("Header_Font_Name")) {
        Push("HTML", "H* font-family", value);
        Push("PrintCommand", "Print_Header_Font", value);
    } else if (is("Main_Font_Name")) {
        Push("HTML", "BODY font-family", value);
        Push("PrintCommand", "Print_Text_Font", value);
    } else if (is("Reformat_Handling")) {
        Push("HTML", "iReformatHandling", value);
    } else if (is("Dither_Colors")) {
        Push("JPEG", "Dither_Colors", value);
        Push("XBM", "Dither_Colors", value);
        Push("GIF", "Dither_Colors", value);
    } else if (is("Progressive_Image_Display")) {
        Push("HTML", "bProgressiveImageDisplay", value);
        Push("JPEG", "Progressive_Image_Display", value);
        Push("XBM", "Progressive_Image_Display", value);
        Push("GIF", "Progressive_Image_Display", value);
    } else if (is("Strict_HTML")) {
        Push("HTML", "bStrictHTML", value);
    } else if (is("Underline_Links")) {
        Push("HTML", "bUnderlineLinks", value);
    } else if (is("Ignore_Document_Attributes")) {
        Push("HTML", "bIgnoreDocumentAttributes", value);
    } else if (is("Email_Address")) {
        Push("MAILTO", "Email_Address", value);
        Push("NEWSCB", "email_address", value);
    } else if (is("Server_NNTP")) {
        Push("NEWSCB", "news_server", value);
    } else if (is("Email_Server")) {
        Push("MAILTO", "Email_Server", value);
    } else if (is("Proxy_Overrides")) {
        Push("HTTP", "http_proxy_overrides", value);
        Push("FTP", "ftp_proxy_overrides", value);
        Push("Gopher", "gopher_proxy_overrides", value);
    } else if (is("Proxy_SOCKS")) {
        // The value goes on whole as the server, while port and application are fixed texts. The
        // user is read from the store as it stands at this moment and is empty when no User_Name
        // is stored yet; a later change of User_Name does not push it again.
        Push("SOCKS", "socks_server", value);
        Push("SOCKS", "socks_port", "1080");
        Push("SOCKS", "socks_app", PREFS_BROWSER);
        Push("SOCKS", "socks_user", PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "User_Name"));
    } else if (is("Proxy_HTTP")) {
        PushProxy("HTTP", "http", value);
    } else if (is("Proxy_FTP")) {
        PushProxy("FTP", "ftp", value);
    } else if (is("Proxy_GOPHER")) {
        PushProxy("Gopher", "gopher", value);
    } else if (is("Max_Connections")) {
        // Held within 1 to 20: "50" becomes "20", and an empty or non-numeric text, which atoi
        // reads as 0, becomes "1". Writing the result to stored makes PREFS_SetLegacyOption keep
        // the corrected number instead of the text it was given.
        int connections = atoi(value);
        if (connections < 1) connections = 1;
        if (connections > 20) connections = 20;
        snprintf(stored, storedSize, "%d", connections);
        Push("Unix_TCP", "max_connections", stored);
    }
    // Reached by keys that match no name above as well; the caller then stores the preference
    // under its own key.
    return false;
}

// A handler's vendor and name as terminated texts: the handler may fill
// its fixed fields to the last byte.
struct Section {
    explicit Section(const HandlerInfo *info) {
        STR_CopyN(vendor, info->vendor, HANDLER_TEXT_SIZE);
        vendor[HANDLER_TEXT_SIZE] = '\0';
        STR_CopyN(name, info->name, HANDLER_TEXT_SIZE);
        name[HANDLER_TEXT_SIZE] = '\0';
    }
    // One byte more than the handler's field, so that the terminator has a place behind a name
    // that fills it.
    char vendor[HANDLER_TEXT_SIZE + 1];
    char name[HANDLER_TEXT_SIZE + 1];
};

}  // namespace

// This table connects the store to the rows: once it is registered, a PREFS_SetOption on the
// browser's section also calls CD_SetOption. The slots are filled by position and must follow the
// order of the members of API_Options.
const API_Options CD_ConductorOptions = {
    CD_SetOption,   CD_SetOptions,    CD_GetOptionLength, CD_GetOption,
    CD_SetDefaults, CD_GetOptionList, OPTLIST_Free,
};

// The pointer is kept, not the contents, so the structure must stay alive while it is installed.
// Null takes the services away again.
void PREFS_SetServices(const PrefsServices *services) { g_services = services; }

// The store has to exist and the browser's section be registered before any browser preference can
// be set, since PREFS_SetOption refuses both cases. The rows are emptied here, but an existing
// store keeps its records.
int PREFS_Initialize(void) {
    if (CreateStore() != 1) return RC_FAIL;
    CD_SetDefaults();
    PREFS_RegisterHandler(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions);
    return 1;
}

// May run before PREFS_Initialize, because it creates the store when needed. Registering a pair
// again swaps in the new table and leaves the options already stored for it alone. A pair that
// joins to an empty text is refused.
int PREFS_RegisterHandler(const char *vendor, const char *handler, const API_Options *table) {
    if (!table) return RC_BAD_ARGUMENT;
    char joined[JOINED_KEY_MAX];
    if (!Join(joined, vendor, handler) || !joined[0]) return RC_BAD_ARGUMENT;
    if (CreateStore() != 1) return RC_FAIL;
    int index = DICT_Find(g_handlers, joined, nullptr, nullptr);
    if (index >= 0)
        return DICT_SetData(g_handlers, index, reinterpret_cast<uintptr_t>(table)) == 0 ? 1 : -1;
    return DICT_Add(g_handlers, joined, nullptr, reinterpret_cast<uintptr_t>(table)) < 0
               ? RC_LOW_MEMORY
               : 1;
}

int PREFS_SetOption(const char *vendor, const char *handler, const char *key, const char *value) {
    if (!g_handlers || !g_options) return RC_FAIL;
    char joined[JOINED_KEY_MAX];
    if (!Join(joined, vendor, handler) || !joined[0] || !key || !*key) return RC_BAD_ARGUMENT;
    const API_Options *table = FindHandler(vendor, handler);
    if (!table) return RC_BAD_ARGUMENT;
    // The buffer held vendor and handler for the first check; from here on it holds the full key,
    // which both the lookup and the DICT_Add further down use.
    if (!Join(joined, vendor, handler, key)) return RC_BAD_ARGUMENT;
    uintptr_t data = 0;
    int index = DICT_Find(g_options, joined, nullptr, &data);
    if (index >= 0) {
        OptionValue *old = reinterpret_cast<OptionValue *>(data);
        // Two nulls are equal, but null and "" are not. For an equal value nothing happens at all:
        // the handler is not called, and the unsaved and derived marks stay as they were.
        bool same =
            (!old->value && !value) || (old->value && value && strcmp(old->value, value) == 0);
        if (same) return 1;
        // A changed value gets a new record, as the old block has no room for a longer text. Texts
        // handed out earlier by PREFS_GetString for this key are invalid from here on.
        DICT_Remove(g_options, index);
        FreeValue(old);
    }
    // The record and its four texts in one block: every option of every
    // handler is stored as the browser starts.
    const size_t sizes[] = {strlen(vendor) + 1, strlen(handler) + 1, strlen(key) + 1,
                            value ? strlen(value) + 1 : 0};
    auto *record = static_cast<OptionValue *>(
        MEM_Calloc(1, sizeof(OptionValue) + sizes[0] + sizes[1] + sizes[2] + sizes[3]));
    if (!record) return RC_LOW_MEMORY;
    // The texts start right behind the record. With the sizes 9, 5 and 12 the handler lies at
    // offset 9, the key at 14 and the value at 26; text itself moves forward inside the two middle
    // calls. Since they share the block, none of the texts may be freed alone.
    char *text = reinterpret_cast<char *>(record + 1);
    record->vendor = static_cast<char *>(memcpy(text, vendor, sizes[0]));
    record->handler = static_cast<char *>(memcpy(text += sizes[0], handler, sizes[1]));
    record->key = static_cast<char *>(memcpy(text += sizes[1], key, sizes[2]));
    record->value = value ? static_cast<char *>(memcpy(text + sizes[2], value, sizes[3])) : nullptr;
    // Holds for values read from files and defaults as well, which is why PREFS_MarkSaved has to
    // be called once those are loaded.
    record->unsaved = 1;
    record->derived = g_pushing ? 1 : 0;
    if (DICT_Add(g_options, joined, nullptr, reinterpret_cast<uintptr_t>(record)) < 0) {
        FreeValue(record);
        return RC_LOW_MEMORY;
    }
    // The handler is told last, so that it finds the new value if it reads the store from within
    // the call. Its result is dropped: the value stays stored even if the handler rejects it.
    if (table->SetOption) table->SetOption(key, value);
    return 1;
}

int PREFS_SetLegacyOption(const char *vendor, const char *handler, const char *key,
                          const char *value) {
    // A null value is ignored here, whereas PREFS_SetOption stores it as null.
    if (!value) return 0;
    // Applies to every section, not just the browser's. Other spellings, such as "on" or "1", pass
    // through unchanged.
    if (STR_CaseCompare(value, "no") == 0 || STR_CaseCompare(value, "false") == 0) value = "FALSE";
    else if (STR_CaseCompare(value, "yes") == 0 || STR_CaseCompare(value, "true") == 0)
        value = "TRUE";
    bool browser = vendor && handler && strcmp(vendor, PREFS_VENDOR) == 0 &&
                   strcmp(handler, PREFS_BROWSER) == 0;
    if (!browser || !key) return PREFS_SetOption(vendor, handler, key, value);
    // Stays empty unless PushLegacy puts a corrected value in it, so the first character tells
    // which of the two texts to store. The pushes into handler options come before the preference
    // itself is stored.
    char stored[32] = "";
    if (PushLegacy(key, value, stored, sizeof stored)) return 1;
    return PREFS_SetOption(vendor, handler, key, stored[0] ? stored : value);
}

// A bad entry does not stop the rest, and its result is dropped. Only the browser's entries take
// the legacy path with its pushes and its TRUE/FALSE spelling; entries of other sections are
// stored exactly as listed, null values included.
int PREFS_LoadOptionList(const char *vendor, const char *handler, const OptionList *list) {
    if (!list) return RC_BAD_ARGUMENT;
    if (!g_options) return RC_FAIL;
    bool browser = vendor && handler && strcmp(vendor, PREFS_VENDOR) == 0 &&
                   strcmp(handler, PREFS_BROWSER) == 0;
    for (int i = 0; i < list->count; ++i) {
        const OptionTriple &entry = list->entries[i];
        if (!entry.name) continue;
        if (browser) PREFS_SetLegacyOption(vendor, handler, entry.name, entry.value);
        else PREFS_SetOption(vendor, handler, entry.name, entry.value);
    }
    return 1;
}

// The text is good until this option is set to a different value or the store is terminated; copy
// it to keep it longer.
const char *PREFS_GetString(const char *vendor, const char *handler, const char *key) {
    OptionValue *record = FindValue(vendor, handler, key, nullptr);
    return record && record->value ? record->value : "";
}

int PREFS_GetBool(const char *vendor, const char *handler, const char *key) {
    return STR_IsYes(PREFS_GetString(vendor, handler, key)) ? 1 : 0;
}

// A missing option, an empty one and "0" all answer 0, and text after the digits is ignored:
// "12px" gives 12. The long and double getters below treat missing values the same way.
int PREFS_GetInt(const char *vendor, const char *handler, const char *key) {
    return atoi(PREFS_GetString(vendor, handler, key));
}

long PREFS_GetLong(const char *vendor, const char *handler, const char *key) {
    return atol(PREFS_GetString(vendor, handler, key));
}

double PREFS_GetDouble(const char *vendor, const char *handler, const char *key) {
    return atof(PREFS_GetString(vendor, handler, key));
}

// Read as an int and then narrowed, with no range check: where a short has 16 bits, 70000 comes
// back as 4464.
short PREFS_GetShort(const char *vendor, const char *handler, const char *key) {
    return static_cast<short>(atoi(PREFS_GetString(vendor, handler, key)));
}

// Copies the rows into the store through the legacy path, so handlers registered by now receive
// the pushes too.
int PREFS_LoadConductorDefaults(void) {
    OptionList *list = nullptr;
    if (CD_GetOptionList(&list) != 1) return RC_FAIL;
    PREFS_LoadOptionList(PREFS_VENDOR, PREFS_BROWSER, list);
    OPTLIST_Free(list);
    // The cache is registered after the rows are loaded. If it was not registered before, the
    // pushes to "Disk_Cache" made during that load are refused, and the rows' values do not reach
    // its options.
    if (Services().diskCacheOptions)
        PREFS_RegisterHandler(PREFS_VENDOR, "Disk_Cache", Services().diskCacheOptions);
    return 1;
}

// Takes over the option defaults of the media handlers: each table found is registered, then its
// own list is loaded into the store.
int COMPTABL_GetAllPrefs(void) {
    HandlerIterator *it = nullptr;
    while (const HandlerInfo *info = COMPTABL_NextHandler(0, &it)) {
        auto table = static_cast<const API_Options *>(COMPTABL_FindApi(info, API_ID_OPTIONS));
        if (!table) continue;
        Section section(info);
        // Registration must come before the load, because PREFS_SetOption turns away options of an
        // unregistered handler. While loading, each new value is also passed back to the table's
        // SetOption.
        PREFS_RegisterHandler(section.vendor, section.name, table);
        OptionList *list = nullptr;
        if (table->GetOptionList && table->GetOptionList(&list) == 1 && list) {
            PREFS_LoadOptionList(section.vendor, section.name, list);
            // The list was made by the handler, so it is released by the handler's own function.
            if (table->FreeOptionList) table->FreeOptionList(list);
        }
    }
    COMPTABL_FreeIterator(it);
    return 1;
}

// The joined text is not used further; joining serves to check that the pair is neither empty nor
// too long. With no reader installed the answer is 1, as if there were nothing to read.
int PREFS_ReadFilesFor(const char *vendor, const char *handler, const API_Options *table) {
    char joined[JOINED_KEY_MAX];
    if (!g_options || !table || !Join(joined, vendor, handler) || !joined[0])
        return RC_BAD_ARGUMENT;
    return Services().ReadFiles ? Services().ReadFiles(vendor, handler, table) : 1;
}

int PREFS_ReadConductorPrefs(void) {
    // The defaults go in first so that values read from the files afterwards replace them.
    if (Services().SetTableDefaults) Services().SetTableDefaults();
    // Only RC_BAD_ARGUMENT counts as failure; any other result of the reader still answers 1.
    return PREFS_ReadFilesFor(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions) == RC_BAD_ARGUMENT
               ? RC_FAIL
               : 1;
}

// The same walk over the handlers as in COMPTABL_GetAllPrefs, but it registers nothing, and values
// for a handler not yet registered would be refused. A handler whose files cannot be read does not
// stop the others.
int PREFS_ReadAllHandlerPrefs(void) {
    HandlerIterator *it = nullptr;
    while (const HandlerInfo *info = COMPTABL_NextHandler(0, &it)) {
        auto table = static_cast<const API_Options *>(COMPTABL_FindApi(info, API_ID_OPTIONS));
        if (!table) continue;
        Section section(info);
        PREFS_ReadFilesFor(section.vendor, section.name, table);
    }
    COMPTABL_FreeIterator(it);
    return 1;
}

// Without a store there is nothing to write, which counts as success, as does having no writer
// installed. The unsaved marks are not cleared here; that is left to PREFS_MarkSaved.
int PREFS_SaveFile(void) {
    if (!g_options) return 1;
    return Services().WriteFile ? Services().WriteFile() : 1;
}

// Clears the unsaved mark alone; derived stays, since it records where the value came from and not
// whether it was written.
void PREFS_MarkSaved(void) {
    const int count = PREFS_OptionCount();
    for (int i = 0; i < count; ++i) {
        uintptr_t data = 0;
        if (DICT_ItemAt(g_options, i, nullptr, nullptr, &data) == 0)
            reinterpret_cast<OptionValue *>(data)->unsaved = 0;
    }
}

int PREFS_NotifyOptionsChanged(void) {
    if (Services().NotifyViews) Services().NotifyViews();
    return 1;
}

int PREFS_OptionCount(void) { return g_options ? DICT_Count(g_options) : 0; }

// Replacing a value removes one entry and adds another, so neither an index nor the record should
// be kept across a PREFS_SetOption.
const OptionValue *PREFS_OptionAt(int index) {
    uintptr_t data = 0;
    if (!g_options || DICT_ItemAt(g_options, index, nullptr, nullptr, &data) != 0) return nullptr;
    return reinterpret_cast<const OptionValue *>(data);
}

int PREFS_Terminate(void) {
    DICT_Free(g_handlers);
    g_handlers = nullptr;
    if (g_options) {
        int count = DICT_Count(g_options);
        // The dictionary holds the records as plain numbers, so they are freed one by one while it
        // can still be walked; PREFS_OptionAt needs g_options to be set.
        for (int i = 0; i < count; ++i) FreeValue(const_cast<OptionValue *>(PREFS_OptionAt(i)));
        DICT_Free(g_options);
        g_options = nullptr;
    }
    for (ConductorRow &row : g_rows) {
        MEM_Free(row.value);
        // Nulled so that a later CD_SetDefaults or CD_SetOption does not free the same text twice.
        // With both dictionaries null as well, PREFS_Initialize can start over; the installed
        // services are kept.
        row.value = nullptr;
    }
    return 1;
}
