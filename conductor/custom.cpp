// Customisation lookup. The table below is this build's identity; it is
// stored scrambled and unscrambled in place at the first lookup.
#include "conductor/custom.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/messages.h"

namespace {

// The "\0" stands as a literal of its own because escapes are read before neighbouring literals
// are joined: "\0" "12" stays a NUL followed by two digits, while "\012" would be a single
// character.
#define CM_PAIR(name, value) name "\0" value "\0"

// The marker lets the block be found and patched in a built program.
constexpr char kMarker[] = "OSTREL CUSTOMIZATION BLOCK";

// One long literal holding name, NUL, value, NUL for each key. The closing "" adds no characters;
// the literal's implicit NUL, which sizeof counts, is the empty name the walkers stop at. Give no
// key an empty value: CM_GetResource and CM_ResourceAt end there, hiding the keys behind it.
constexpr char kPlainPairs[] = CM_PAIR("CM_ExecutableName", "ostrel") CM_PAIR(
    "CM_EnvName", "OSTREL_HOME") CM_PAIR("CM_ClassName", "Ostrel")
    CM_PAIR("CM_VendorName", "Velmarch") CM_PAIR("CM_ProductNameShort", "ostrel") CM_PAIR(
        "CM_ProductNameLong",
        "Ostrel Web Browser") CM_PAIR("CM_ProductNameNoSpaces",
                                      "Ostrel") CM_PAIR("CM_BaseName",
                                                        "Ostrel") CM_PAIR("CM_InitialFile",
                                                                          "initial.html")
        CM_PAIR("CM_HelpFile", "help.html") CM_PAIR("CM_CustomHotlistFile", "hotlist.html") CM_PAIR(
            "CM_CustomHistoryFile",
            "history.html") CM_PAIR("CM_CustomDocumentsFile",
                                    "documents.txt") CM_PAIR("CM_CustomViewersFile", "viewers.txt")
            CM_PAIR("CM_CustomPrefsFile", "ostrel.prefs") CM_PAIR(
                "CM_HistoryFile", "history.html") CM_PAIR("CM_HotlistFile",
                                                          "hotlist.html") CM_PAIR("CM_ViewersFile",
                                                                                  "viewers")
                CM_PAIR("CM_DocumentsFile", "documents") CM_PAIR("CM_PrefsFile", "prefs") CM_PAIR(
                    "CM_CacheDir",
                    "cache") CM_PAIR("CM_MajorVersion",
                                     "3") CM_PAIR("CM_MinorVersion",
                                                  "0") CM_PAIR("CM_BuildNum", "1")
                    CM_PAIR("CM_CustomCacheInfoFile", "cacheinfo.txt") CM_PAIR(
                        "CM_CustomCopyrightFile", "copyright.html") CM_PAIR("CM_QapFile", "qap.txt")
                        CM_PAIR("CM_OldPrefsFile", "preferences") CM_PAIR(
                            "CM_MailcapFile", "mailcap") CM_PAIR("CM_MimetypesFile", "mime.types")
                            CM_PAIR("PREFS_STR_BASE_POINT_SIZE", "12") CM_PAIR(
                                "PREFS_STR_MAX_CONNECTIONS",
                                "4") CM_PAIR("PREFS_STR_PROGRESSIVE_IMAGE_DISPLAY",
                                             "TRUE") CM_PAIR("PREFS_STR_REFORMAT_HANDLING", "1")
                                CM_PAIR("PREFS_STR_SHOW_SERVER_ERRORS", "TRUE") CM_PAIR(
                                    "PREFS_STR_ACCEPT_LANGUAGE_HEADER",
                                    "en") CM_PAIR("PREFS_STR_UNDERLINE_LINKS",
                                                  "TRUE") CM_PAIR("PREFS_STR_VISITATION_HORIZON",
                                                                  "30")
                                    CM_PAIR("PREFS_STR_HISTORY_EXPIRE_DAYS", "30") CM_PAIR(
                                        "PREFS_STR_ENABLE_DISK_CACHE",
                                        "TRUE") CM_PAIR("PREFS_STR_HOME_URL", "index.html")
                                        CM_PAIR("PREFS_STR_USE_ASYNC_DNS", "FALSE") CM_PAIR(
                                            "PREFS_STR_DOC_CACHE_SIZE",
                                            "4") CM_PAIR("PREFS_STR_IMAGE_CACHE_SIZE", "2048")
                                            CM_PAIR("PREFS_STR_CUSTOM_URL_MENU", "FALSE") CM_PAIR(
                                                "PREFS_STR_HASH_CUSTOM_URL_MENU_ITEMS",
                                                "20") CM_PAIR("PREFS_STR_DELETE_TEMP_FILES_ON_EXIT",
                                                              "TRUE")
                                                CM_PAIR("PREFS_STR_PAPER_LEFT_MARGIN", "0.75")
                                                    CM_PAIR("PREFS_STR_PAPER_RIGHT_MARGIN", "0.75")
                                                        CM_PAIR("PREFS_STR_PAPER_TOP_MARGIN",
                                                                "0.75")
                                                            CM_PAIR("PREFS_STR_PAPER_BOTTOM_MARGIN",
                                                                    "0.75")
    // Page templates in the print handler's codes: title, URL, date, page.
    CM_PAIR("PREFS_STR_PAPER_LEFT_HEADER", "&w") CM_PAIR("PREFS_STR_PAPER_RIGHT_HEADER", "&u")
        CM_PAIR("PREFS_STR_PAPER_LEFT_FOOTER", "&d")
            CM_PAIR("PREFS_STR_PAPER_RIGHT_FOOTER", "Page &p")
                CM_PAIR("PREFS_STR_USE_EXPLICIT_ACCEPT_HEADERS",
                        "FALSE") "";  // the empty name that ends the table

#undef CM_PAIR

// Does in a constant expression what CM_ScrambleBlock does at run time. The two must keep the same
// byte rule, because UnscrambleOnce undoes this copy with CM_ScrambleBlock. Taking the array by
// reference keeps N, so the embedded NULs and the last one are copied too.
template <size_t N>
constexpr std::array<char, N> ScrambledCopy(const char (&text)[N]) {
    std::array<char, N> out{};
    for (size_t i = 0; i < N; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // 'C' is 0x43 and is stored as 0xBC; complementing again gives 0x43. NUL stays so that
        // strlen still finds the ends of scrambled texts, and 0xFF stays because its complement
        // would be a new NUL that cuts a text short.
        out[i] = (c == 0x00 || c == 0xFF) ? static_cast<char>(c) : static_cast<char>(~c & 0xFF);
    }
    return out;
}

// The stored block: the marker in clear, then the scrambled pairs.
struct StoredBlock {
    char marker[sizeof kMarker];
    std::array<char, sizeof kPlainPairs> pairs;
};
// Not const, since the first lookup rewrites the pairs in this storage. The names and values
// handed out point into it.
StoredBlock g_stored = {{"OSTREL CUSTOMIZATION BLOCK"}, ScrambledCopy(kPlainPairs)};
static_assert(sizeof kMarker == sizeof g_stored.marker, "marker size");

// The block the lookups read, and whether it is already in plain form. The two belong together:
// whoever changes the pointer must also reset the flag, as CM_UseBlock does.
char *g_pairs = g_stored.pairs.data();
bool g_unscrambled = false;

// Unscrambles the pairs up to and including the empty name that ends them.
void UnscrambleOnce() {
    // Scrambling is its own inverse, so a second pass over the same block would turn the plain
    // texts back into scrambled ones.
    if (g_unscrambled) return;
    g_unscrambled = true;
    char *p = g_pairs;
    for (;;) {
        // Measuring the still scrambled text gives the right length, as scrambling neither removes
        // nor adds a NUL.
        size_t nameLength = strlen(p);
        CM_ScrambleBlock(p, nameLength);
        if (nameLength == 0) return;
        // Steps over the text and its NUL. For "CM_QapFile" with "qap.txt" the name moves p by 11
        // and the value by 8, which lands on the next name.
        p += nameLength + 1;
        size_t valueLength = strlen(p);
        // An empty value does not stop this walk, unlike the lookups, so pairs behind it are
        // unscrambled as well. Only an empty name ends the loop, so a block must have one.
        CM_ScrambleBlock(p, valueLength);
        p += valueLength + 1;
    }
}

// Adds the count of missing keys to a lookup; CM_GetResource has already printed the line for the
// key. An absent optional key gives NULL and leaves the count alone.
const char *Read(const char *name, int required, int *missing) {
    const char *value = CM_GetResource(name, required);
    if (!value && required) ++*missing;
    return value;
}

// The key is always required. A missing key and a text that does not start with a number both give
// 0, so only the count tells a missing version from a real 0 such as CM_MinorVersion.
int ReadInt(const char *name, int *missing) {
    const char *value = Read(name, 1, missing);
    return value ? atoi(value) : 0;
}

}  // namespace

// All NULL and 0 until CM_LoadCustomization runs. The texts are pointers into the block in use at
// that time; a later CM_UseBlock does not refresh them.
CustomizationValues CM_Values;

// The preference name cannot be worked out from the key: the margin keys lose their PAPER part and
// the menu items key loses HASH. Keep the number of rows equal to CM_PREF_DEFAULT_COUNT: a row too
// many does not compile, and a row too few leaves a NULL key that CM_LoadPrefNames counts as
// missing.
CustomizedDefault CM_PrefDefaults[CM_PREF_DEFAULT_COUNT] = {
    {"PREFS_STR_BASE_POINT_SIZE", "Base_Point_Size", nullptr},
    {"PREFS_STR_MAX_CONNECTIONS", "Max_Connections", nullptr},
    {"PREFS_STR_PROGRESSIVE_IMAGE_DISPLAY", "Progressive_Image_Display", nullptr},
    {"PREFS_STR_REFORMAT_HANDLING", "Reformat_Handling", nullptr},
    {"PREFS_STR_SHOW_SERVER_ERRORS", "Show_Server_Errors", nullptr},
    {"PREFS_STR_ACCEPT_LANGUAGE_HEADER", "Accept_Language_Header", nullptr},
    {"PREFS_STR_UNDERLINE_LINKS", "Underline_Links", nullptr},
    {"PREFS_STR_VISITATION_HORIZON", "Visitation_Horizon", nullptr},
    {"PREFS_STR_HISTORY_EXPIRE_DAYS", "History_Expire_Days", nullptr},
    {"PREFS_STR_ENABLE_DISK_CACHE", "Enable_Disk_Cache", nullptr},
    {"PREFS_STR_HOME_URL", "Home_URL", nullptr},
    {"PREFS_STR_USE_ASYNC_DNS", "Use_Async_DNS", nullptr},
    {"PREFS_STR_DOC_CACHE_SIZE", "Doc_Cache_Size", nullptr},
    {"PREFS_STR_IMAGE_CACHE_SIZE", "Image_Cache_Size", nullptr},
    {"PREFS_STR_CUSTOM_URL_MENU", "Custom_URL_Menu", nullptr},
    {"PREFS_STR_HASH_CUSTOM_URL_MENU_ITEMS", "Custom_URL_Menu_Items", nullptr},
    {"PREFS_STR_DELETE_TEMP_FILES_ON_EXIT", "Delete_Temp_Files_On_Exit", nullptr},
    {"PREFS_STR_PAPER_LEFT_MARGIN", "Left_Margin", nullptr},
    {"PREFS_STR_PAPER_RIGHT_MARGIN", "Right_Margin", nullptr},
    {"PREFS_STR_PAPER_TOP_MARGIN", "Top_Margin", nullptr},
    {"PREFS_STR_PAPER_BOTTOM_MARGIN", "Bottom_Margin", nullptr},
    {"PREFS_STR_PAPER_LEFT_HEADER", "Left_Header", nullptr},
    {"PREFS_STR_PAPER_RIGHT_HEADER", "Right_Header", nullptr},
    {"PREFS_STR_PAPER_LEFT_FOOTER", "Left_Footer", nullptr},
    {"PREFS_STR_PAPER_RIGHT_FOOTER", "Right_Footer", nullptr},
    {"PREFS_STR_USE_EXPLICIT_ACCEPT_HEADERS", "Use_Explicit_Accept_Headers", nullptr},
};

// Applying it twice restores the bytes, so one function serves both directions. The length may
// span several texts, since the NULs between them are left as they are; a length of 0 changes
// nothing.
void CM_ScrambleBlock(char *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c != 0x00 && c != 0xFF) bytes[i] = static_cast<char>(~c & 0xFF);
    }
}

// The block is kept by pointer, not copied, so it must be writable and outlive the lookups and the
// values taken from them. A block that has been looked up is in plain form and must be scrambled
// again before it is passed here once more.
void CM_UseBlock(char *pairs) {
    g_pairs = pairs;
    g_unscrambled = false;
}

// Walks the pairs from the start, with p on a name and value on the text after it. The first match
// ends the search, so a repeated name further on is not seen.
const char *CM_GetResource(const char *name, int required) {
    UnscrambleOnce();
    const char *found = nullptr;
    const char *p = g_pairs;
    // A NULL name skips the walk and counts as absent.
    while (name && *p) {
        const char *value = p + strlen(p) + 1;
        // The comparison is case-sensitive. A match with an empty value leaves found NULL and
        // still ends the search.
        if (strcmp(p, name) == 0) {
            if (*value) found = value;
            break;
        }
        // An empty value ends the table as an empty name does.
        if (!*value) break;
        p = value + strlen(value) + 1;
    }
    // Only required keys are reported. The empty text stands in for a NULL name, which must not
    // reach a %s.
    if (!found && required)
        fprintf(stderr, MSG_GetString(MSG_REQUIRED_RESOURCE_MISSING), name ? name : "");
    return found;
}

// Asks for the key as optional, so falling back prints nothing.
const char *CM_ProductName(const char *key, const char *fallback) {
    const char *name = CM_GetResource(key, 0);
    return name ? name : fallback;
}

// The name is looked up on every call, so the message follows a block set by CM_UseBlock. An
// absent name becomes an empty text.
char *CM_NamedMessage(MessageName number, char *out, size_t size) {
    return MSG_FillName(out, size, MSG_GetString(number), CM_ProductName("CM_ProductNameLong", ""));
}

// Counts pairs from the start on each call. A negative index matches no pair and ends in NULL like
// one past the end; in both cases *value is left untouched.
const char *CM_ResourceAt(int index, const char **value) {
    UnscrambleOnce();
    const char *p = g_pairs;
    for (int at = 0; *p; ++at) {
        const char *text = p + strlen(p) + 1;
        if (!*text) break;  // an empty value ends the table, as for CM_GetResource
        if (at == index) {
            if (value) *value = text;
            return p;
        }
        p = text + strlen(text) + 1;
    }
    return nullptr;
}

// Carries on after a missing key so that each one gets its line, and overwrites the value of every
// row, with NULL where the key is missing.
int CM_LoadPrefNames() {
    int missing = 0;
    for (CustomizedDefault &entry : CM_PrefDefaults)
        entry.value = Read(entry.resourceName, 1, &missing);
    return missing;
}

// Reads everything before judging, so a single run lists all missing keys. With a block that holds
// just CM_ExecutableName, 29 keys are missing here and 26 in CM_LoadPrefNames, giving 55 lines
// before the exit.
int CM_LoadCustomization() {
    int missing = 0;
    CustomizationValues &v = CM_Values;
    // These three are optional: their absence is neither printed nor counted. The built-in table
    // has none of them, so they read as NULL.
    v.state = Read("CM_State", 0, &missing);
    v.uaString = Read("CM_UAString", 0, &missing);
    v.baseLineVer = Read("CM_BaseLineVer", 0, &missing);
    v.executableName = Read("CM_ExecutableName", 1, &missing);
    v.envName = Read("CM_EnvName", 1, &missing);
    v.className = Read("CM_ClassName", 1, &missing);
    v.vendorName = Read("CM_VendorName", 1, &missing);
    v.productNameShort = Read("CM_ProductNameShort", 1, &missing);
    v.productNameLong = Read("CM_ProductNameLong", 1, &missing);
    v.productNameNoSpaces = Read("CM_ProductNameNoSpaces", 1, &missing);
    v.baseName = Read("CM_BaseName", 1, &missing);
    v.initialFile = Read("CM_InitialFile", 1, &missing);
    v.helpFile = Read("CM_HelpFile", 1, &missing);
    v.customHotlistFile = Read("CM_CustomHotlistFile", 1, &missing);
    v.customHistoryFile = Read("CM_CustomHistoryFile", 1, &missing);
    v.customDocumentsFile = Read("CM_CustomDocumentsFile", 1, &missing);
    v.customViewersFile = Read("CM_CustomViewersFile", 1, &missing);
    v.customPrefsFile = Read("CM_CustomPrefsFile", 1, &missing);
    v.historyFile = Read("CM_HistoryFile", 1, &missing);
    v.hotlistFile = Read("CM_HotlistFile", 1, &missing);
    v.viewersFile = Read("CM_ViewersFile", 1, &missing);
    v.documentsFile = Read("CM_DocumentsFile", 1, &missing);
    v.prefsFile = Read("CM_PrefsFile", 1, &missing);
    v.cacheDir = Read("CM_CacheDir", 1, &missing);
    // The version numbers are kept as integers; their texts are not stored in CM_Values.
    v.majorVersion = ReadInt("CM_MajorVersion", &missing);
    v.minorVersion = ReadInt("CM_MinorVersion", &missing);
    v.buildNum = ReadInt("CM_BuildNum", &missing);
    v.customCacheInfoFile = Read("CM_CustomCacheInfoFile", 1, &missing);
    v.customCopyrightFile = Read("CM_CustomCopyrightFile", 1, &missing);
    v.qapFile = Read("CM_QapFile", 1, &missing);
    v.oldPrefsFile = Read("CM_OldPrefsFile", 1, &missing);
    v.mailcapFile = Read("CM_MailcapFile", 1, &missing);
    v.mimetypesFile = Read("CM_MimetypesFile", 1, &missing);
    missing += CM_LoadPrefNames();
    // The closing message comes after the lines for the single keys. As exit does not return, a
    // caller that gets control back has every required value set.
    if (missing != 0) {
        fputs(MSG_GetString(MSG_NOT_CUSTOMIZED), stderr);
        exit(1);
    }
    return 0;
}
