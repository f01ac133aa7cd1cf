// The HTML handler's twenty options: colours, switches, numbers and font
// faces, listed, read and set as texts through API_Options.
#include "html/view/options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/options.h"
#include "html/engine/parser.h"
#include "runtime/optlist.h"

// Maps option names to the engine's live variables and converts their values to and from text. A
// keyed call first finds its row in HTML_OptionRows; the row's get or set function then looks the
// key up again through ColorOf, NumberOf or FamilyOf and works on the engine's variable in place,
// so no second copy has to be kept in step. HTML_SetDefaultOptions must fetch the display record
// before it sets the text and background colours, which are taken from it. The painting code reads
// the same record and falls back to the widget's own screen while it is null.
const SystemDisplayInfo *HTML_Display = nullptr;
const SystemDitherCube *HTML_DitherCube = nullptr;

namespace {

// Returns a pointer into the live options, not a copy, so SetColor can write through it. Case is
// ignored, and an unknown name gives null, which the callers turn into RC_BAD_ARGUMENT.
HTMLColor *ColorOf(const char *name) {
    struct Entry {
        const char *key;
        HTMLColor *color;
    };
    const Entry entries[] = {
        {"A:active color", &HTML_Options.activeColor},
        {"A:visited color", &HTML_Options.visitedColor},
        {"A:link color", &HTML_Options.linkColor},
        {"HL color", &HTML_Options.highlightColor},
        {"BODY color", &HTML_Options.textColor},
        {"BODY background", &HTML_Options.backgroundColor},
    };
    for (const Entry &entry : entries)
        if (strcasecmp(name, entry.key) == 0) return entry.color;
    return nullptr;
}

// Switches and plain numbers share this lookup because both are stored as int32_t. Whether the
// text is read as a boolean or as an integer is decided by the function pair in the option's row.
int32_t *NumberOf(const char *name) {
    struct Entry {
        const char *key;
        int32_t *value;
    };
    const Entry entries[] = {
        {"bIgnoreDocumentAttributes", &HTML_Options.ignoreDocumentAttributes},
        {"bUnderlineLinks", &HTML_FontOptions.underlineLinks},
        {"bStrictHTML", &bStrictHTML},
        {"bAutoLoadImages", &HTML_Options.autoLoadImages},
        {"bProgressiveImageDisplay", &HTML_Options.progressiveImageDisplay},
        {"iReformatHandling", &HTML_Options.reformatHandling},
        {"iUserTextSize", &HTML_FontOptions.userTextSize},
        {"BODY margin-top", &HTML_Options.marginTop},
        {"BODY margin-right", &HTML_Options.marginRight},
        {"bUseSystemColors", &HTML_Options.useSystemColors},
        {"iScrollbarSize", &HTML_Options.scrollbarSize},
    };
    for (const Entry &entry : entries)
        if (strcasecmp(name, entry.key) == 0) return entry.value;
    return nullptr;
}

// Hands out the engine's own character array. SetFamily writes up to HTML_FONT_FAMILY_MAX + 1
// bytes into it, so an array added here needs at least that much room.
char *FamilyOf(const char *name) {
    if (strcasecmp(name, "BODY font-family") == 0) return HTML_FontOptions.bodyFamily;
    if (strcasecmp(name, "H* font-family") == 0) return HTML_FontOptions.headingFamily;
    if (strcasecmp(name, "PRE font-family") == 0) return HTML_FontOptions.preFamily;
    return nullptr;
}

int GetColor(const char *name, char *buffer, int size) {
    const HTMLColor *color = ColorOf(name);
    if (!color) return RC_BAD_ARGUMENT;
    return OPT_FormatColor(buffer, size, color->red, color->green, color->blue);
}

int SetColor(const char *name, const char *value) {
    HTMLColor *color = ColorOf(name);
    if (!color) return RC_BAD_ARGUMENT;
    // The parser's result is not passed on: a known name reports 1 whatever the text was. A null
    // value is handed over as an empty text.
    HTML_ParseColor(color, value ? value : "");
    return 1;
}

int GetFlag(const char *name, char *buffer, int size) {
    const int32_t *value = NumberOf(name);
    return value ? OPT_FormatBool(buffer, size, *value) : RC_BAD_ARGUMENT;
}

int SetFlag(const char *name, const char *value) {
    int32_t *flag = NumberOf(name);
    if (!flag) return RC_BAD_ARGUMENT;
    *flag = OPT_ParseBool(value ? value : "");
    return 1;
}

int GetNumber(const char *name, char *buffer, int size) {
    const int32_t *value = NumberOf(name);
    return value ? OPT_FormatInt(buffer, size, *value) : RC_BAD_ARGUMENT;
}

// atoi reads the leading digits and ignores the rest, so "12px" stores 12 and a text with no
// number in front stores 0.
int SetNumber(const char *name, const char *value) {
    int32_t *number = NumberOf(name);
    if (!number) return RC_BAD_ARGUMENT;
    *number = std::atoi(value ? value : "");
    return 1;
}

int GetFamily(const char *name, char *buffer, int size) {
    const char *family = FamilyOf(name);
    if (!family || !buffer) return RC_BAD_ARGUMENT;
    const size_t length = std::strlen(family);
    // The name is copied whole or not at all: "Courier" needs 8 bytes with its terminator, so a
    // size of 7 is refused and the buffer stays untouched. The sign is tested first because a
    // negative size would turn huge in the cast.
    if (size < 0 || length + 1 > static_cast<size_t>(size)) return RC_BAD_ARGUMENT;
    std::memcpy(buffer, family, length + 1);
    return 1;
}

int SetFamily(const char *name, const char *value) {
    char *family = FamilyOf(name);
    if (!family) return RC_BAD_ARGUMENT;
    // A longer name is cut to HTML_FONT_FAMILY_MAX characters and still terminated, so GetFamily
    // can rely on strlen.
    std::snprintf(family, HTML_FONT_FAMILY_MAX + 1, "%s", value ? value : "");
    return 1;
}

// The keys here must also appear in the lookup behind the row's functions, or the row is found but
// its get and set answer RC_BAD_ARGUMENT. The table is passed on without a count, so the row of
// nulls has to stay last.
const OptionRow HTML_OptionRows[] = {
    {"A:active color", "Active Anchor Color", GetColor, SetColor},
    {"A:visited color", "Visited Anchor Color", GetColor, SetColor},
    {"A:link color", "Anchor Color", GetColor, SetColor},
    {"HL color", "Highlight Color", GetColor, SetColor},
    {"BODY color", "Text Color", GetColor, SetColor},
    {"BODY background", "Document Background Color", GetColor, SetColor},
    {"bIgnoreDocumentAttributes", "Ignore Document <BODY> Attributes", GetFlag, SetFlag},
    {"bUnderlineLinks", "Under Line Links", GetFlag, SetFlag},
    {"bStrictHTML", "Strict HTML", GetFlag, SetFlag},
    {"bAutoLoadImages", "Automatically Load Images", GetFlag, SetFlag},
    {"bProgressiveImageDisplay", "Progressive Image Display", GetFlag, SetFlag},
    {"iReformatHandling", "Reformat Handling", GetNumber, SetNumber},
    {"iUserTextSize", "User Text Size", GetNumber, SetNumber},
    {"BODY font-family", "Main Font Name", GetFamily, SetFamily},
    {"H* font-family", "Header Font Name", GetFamily, SetFamily},
    {"PRE font-family", "Monospace Font Name", GetFamily, SetFamily},
    {"BODY margin-top", "Margin Height", GetNumber, SetNumber},
    {"BODY margin-right", "Margin Width", GetNumber, SetNumber},
    {"bUseSystemColors", "Use System Colors", GetFlag, SetFlag},
    {"iScrollbarSize", "Scrollbar Size", GetNumber, SetNumber},
    {nullptr, nullptr, nullptr, nullptr},
};

// The display's colour of a pixel, so that a colour taken from the
// display lists and saves as what it shows.
void FromDisplayPixel(HTMLColor *color, unsigned long pixel, uint16_t fallback) {
    *color = HTMLColor{static_cast<uint32_t>(pixel), fallback, fallback, fallback, 7, 0};
    // Without a usable display the components keep the fallback. The defaults pass 0 for text and
    // 0xffff for the background, which gives black on white.
    const SystemDisplayInfo *display = HTML_Display;
    if (!display || !display->display || display->cell_count <= 0) return;
    XColor query = {};
    query.pixel = pixel;
    // The server fills in the red, green and blue of the pixel asked for. The pixel itself is
    // kept, so drawing uses the display's own cell while listing uses its components.
    XQueryColor(display->display, display->colormap, &query);
    color->red = query.red;
    color->green = query.green;
    color->blue = query.blue;
}

}  // namespace

// Filled by position, so the order must follow the members of API_Options.
const API_Options HTML_OptionsInterface = {
    HTML_SetOption,         HTML_SetOptions,  HTML_OptionValueLength, HTML_GetOption,
    HTML_SetDefaultOptions, HTML_ListOptions, HTML_FreeOptionList,
};

int HTML_SetOption(const char *key, const char *value) {
    int row = key ? OPT_FindRow(HTML_OptionRows, key) : -1;
    if (row < 0) return RC_BAD_ARGUMENT;
    // The setter gets the key again because one function serves several rows and has to find out
    // which variable is meant.
    return HTML_OptionRows[row].set(key, value);
}

// Results of single entries are dropped, so an unknown name does not keep later ones from being
// set. If a name occurs twice the later value stays, and a null list counts as done.
int HTML_SetOptions(const OptionList *list) {
    for (int i = 0; list && i < list->count; i++)
        HTML_SetOption(list->entries[i].name, list->entries[i].value);
    return 1;
}

int HTML_OptionValueLength(const char *key) {
    // A null key and an unknown key answer differently here: RC_FAIL for the first, 0 for the
    // second.
    if (!key) return RC_FAIL;
    if (OPT_FindRow(HTML_OptionRows, key) < 0) return 0;
    return OPT_GetValueLength(HTML_OptionRows, key);
}

int HTML_GetOption(const char *key, char *buffer, int size) {
    int row = key ? OPT_FindRow(HTML_OptionRows, key) : -1;
    if (row < 0 || !buffer) return RC_BAD_ARGUMENT;
    return HTML_OptionRows[row].get(key, buffer, size);
}

int HTML_SetDefaultOptions(void) {
    // Both pointers are cleared first, so a system that cannot answer leaves them null instead of
    // pointing at records from an earlier call.
    HTML_Display = nullptr;
    HTML_DitherCube = nullptr;
    const API_System *system = HTML_GetFontSystem();
    if (system && system->GetColorInfo) {
        void *out = nullptr;
        if (system->GetColorInfo(COLORINFO_DISPLAY, &out) == 1)
            HTML_Display = static_cast<const SystemDisplayInfo *>(out);
        out = nullptr;
        if (system->GetColorInfo(COLORINFO_DITHER_CUBE, &out) == 1)
            HTML_DitherCube = static_cast<const SystemDitherCube *>(out);
    }
    HTML_Options.ignoreDocumentAttributes = 0;
    HTML_FontOptions.underlineLinks = 1;
    bStrictHTML = 0;
    HTML_Options.autoLoadImages = 1;
    HTML_Options.progressiveImageDisplay = 1;
    HTML_Options.reformatHandling = 2;
    HTML_FontOptions.userTextSize = 2;
    HTML_Options.marginTop = 20;
    HTML_Options.marginRight = 20;
    HTML_Options.useSystemColors = 1;
    HTML_Options.scrollbarSize = 16;
    SetFamily("BODY font-family", "New Century");
    SetFamily("H* font-family", "Helvetica");
    SetFamily("PRE font-family", "Courier");
    HTML_ParseColor(&HTML_Options.activeColor, "red");
    HTML_ParseColor(&HTML_Options.visitedColor, "teal");
    HTML_ParseColor(&HTML_Options.linkColor, "blue");
    HTML_ParseColor(&HTML_Options.highlightColor, "fuchsia");
    // The pixel is 0 when there is no display record; the last argument then supplies the
    // components.
    FromDisplayPixel(&HTML_Options.textColor, HTML_Display ? HTML_Display->foreground : 0, 0);
    FromDisplayPixel(&HTML_Options.backgroundColor, HTML_Display ? HTML_Display->background : 0,
                     0xffff);
    return 1;
}

int HTML_ListOptions(OptionList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = OPT_GetAll(HTML_OptionRows);
    // A null list is reported as lack of memory. A list that was handed out goes back through
    // HTML_FreeOptionList.
    return *out ? 1 : RC_LOW_MEMORY;
}

int HTML_FreeOptionList(OptionList *list) { return OPT_FreeAll(list); }
