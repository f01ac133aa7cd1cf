// Customisation lookup: the build-time identity of the browser and the
// customised preference defaults, kept as named texts in a scrambled block.
#pragma once

#include <cstddef>

#include "runtime/message_names.h"

// Looks a customisation key up by its exact name. Answers the value, or NULL
// when the key is absent or its value is empty; a required key that answers
// NULL prints "Required Resource '%s' does not exist\n" on standard error.
// Values belong to the block and are never freed.
const char *CM_GetResource(const char *name, int required);

// The product's name under `key` (CM_ProductNameLong, CM_ProductNameShort),
// or `fallback` when the customisation has none.
const char *CM_ProductName(const char *key, const char *fallback);

// The text of message `number` with the product's long name (or nothing) in
// place of its "%s", written into `out` of `size` bytes (MSG_FillName: the
// text is never read as a format). Answers `out`.
char *CM_NamedMessage(MessageName number, char *out, size_t size);

// The key at `index` in the block's order and its value (through `value`,
// may be NULL); NULL past the last key. Both belong to the block.
const char *CM_ResourceAt(int index, const char **value);

// Reads every customisation key into CM_Values and the customised defaults
// into CM_PrefDefaults. When any required key is missing, prints one line
// per missing key, then "This program has not been properly customized\n",
// and exits with status 1. Answers 0.
int CM_LoadCustomization();

// Reads the customised preference defaults into CM_PrefDefaults; answers
// how many of them were missing.
int CM_LoadPrefNames();

// The process-wide values read by CM_LoadCustomization (NULL when absent).
struct CustomizationValues {
    const char *state;                // CM_State
    const char *uaString;             // CM_UAString
    const char *baseLineVer;          // CM_BaseLineVer
    const char *executableName;       // CM_ExecutableName
    const char *envName;              // CM_EnvName
    const char *className;            // CM_ClassName
    const char *vendorName;           // CM_VendorName
    const char *productNameShort;     // CM_ProductNameShort
    const char *productNameLong;      // CM_ProductNameLong
    const char *productNameNoSpaces;  // CM_ProductNameNoSpaces
    const char *baseName;             // CM_BaseName
    const char *initialFile;          // CM_InitialFile
    const char *helpFile;             // CM_HelpFile
    const char *customHotlistFile;    // CM_CustomHotlistFile
    const char *customHistoryFile;    // CM_CustomHistoryFile
    const char *customDocumentsFile;  // CM_CustomDocumentsFile
    const char *customViewersFile;    // CM_CustomViewersFile
    const char *customPrefsFile;      // CM_CustomPrefsFile
    const char *historyFile;          // CM_HistoryFile
    const char *hotlistFile;          // CM_HotlistFile
    const char *viewersFile;          // CM_ViewersFile
    const char *documentsFile;        // CM_DocumentsFile
    const char *prefsFile;            // CM_PrefsFile
    const char *cacheDir;             // CM_CacheDir
    int majorVersion;                 // CM_MajorVersion
    int minorVersion;                 // CM_MinorVersion
    int buildNum;                     // CM_BuildNum
    const char *customCacheInfoFile;  // CM_CustomCacheInfoFile
    const char *customCopyrightFile;  // CM_CustomCopyrightFile
    const char *qapFile;              // CM_QapFile
    const char *oldPrefsFile;         // CM_OldPrefsFile
    const char *mailcapFile;          // CM_MailcapFile
    const char *mimetypesFile;        // CM_MimetypesFile
};
extern CustomizationValues CM_Values;

// One customised preference default: the customisation key, the browser
// preference it sets, and the value read by CM_LoadPrefNames (NULL until then
// or when missing). The table keeps the order in which the defaults are set.
struct CustomizedDefault {
    const char *resourceName;
    const char *prefName;
    const char *value;
};
enum { CM_PREF_DEFAULT_COUNT = 26 };
extern CustomizedDefault CM_PrefDefaults[CM_PREF_DEFAULT_COUNT];

// Replaces the customisation block by another one in stored (scrambled)
// form: pairs of NUL-terminated texts ended by an empty name. The block is
// unscrambled in place at the next lookup. Lets a build (or a check of a
// miscustomised build) supply its own table.
void CM_UseBlock(char *pairs);

// Scrambles or unscrambles a block of the given length in place: every
// byte other than 0x00 and 0xFF is complemented.
void CM_ScrambleBlock(char *bytes, size_t length);
