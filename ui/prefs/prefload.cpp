// Loading the Preferences dialog from the preference store and applying it
// back: the keys are written through the store's legacy entry, which also
// passes them on to the handlers' options; OK then saves the preferences
// file and tells the open views when something they show changed.
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conductor/prefs.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"
#include "ui/windows/toolbar.h"
#include "ui/windows/winshell.h"

namespace {

enum { URL_BUFFER = 1024, LANGUAGE_BUFFER = 256, MULTIPLE_CONNECTIONS = 5 };

const char *Get(const char *key) { return PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key); }
int GetInt(const char *key) { return PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, key); }
bool GetBool(const char *key) { return PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, key) != 0; }

// Only a value the user changed is stored: storing one again would pass it
// on to the handlers' own options over what the user's file set there.
void Set(const char *key, const char *value) {
    if (value && strcmp(Get(key), value) == 0) return;
    PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
}

void SetInt(const char *key, int value) {
    char text[24];
    snprintf(text, sizeof text, "%d", value);
    Set(key, text);
}

// Remembers a value's stored text and what its control shows of it.
void Remember(PrefsDialog *dialog, Widget control, const char *stored, const std::string &shown) {
    if (!control) return;
    PrefsLoadedValue *slot = nullptr;
    for (int i = 0; i < dialog->loadedCount; ++i)
        if (dialog->loaded[i].control == control) slot = &dialog->loaded[i];
    if (!slot) {
        if (dialog->loadedCount == PREFDLG_LOADED_MAX) return;
        slot = &dialog->loaded[dialog->loadedCount++];
        *slot = {control, nullptr, nullptr};
    }
    MEM_Free(slot->stored);
    MEM_Free(slot->shown);
    slot->stored = STR_Dup(stored ? stored : "");
    slot->shown = STR_Dup(shown.c_str());
}

// The stored text of a value whose control shows `now`, what it showed at
// loading; NULL once the user changed it (or nothing was remembered).
const char *Unedited(const PrefsDialog *dialog, Widget control, const std::string &now) {
    for (int i = 0; control && i < dialog->loadedCount; ++i) {
        const PrefsLoadedValue &value = dialog->loaded[i];
        if (value.control == control && value.stored && value.shown && now == value.shown)
            return value.stored;
    }
    return nullptr;
}

std::string State(bool on) { return on ? "1" : "0"; }

// Shows a stored text in a field, remembering it.
void LoadField(PrefsDialog *dialog, Widget field, const char *stored) {
    PREFW_SetField(field, stored);
    Remember(dialog, field, stored, PREFW_FieldText(field));
}

// Writes a field's text; one the user left as it was shown writes the
// stored text back as it was read.
void SetFromField(const PrefsDialog *dialog, const char *key, Widget field) {
    const std::string text = PREFW_FieldText(field);
    const char *stored = Unedited(dialog, field, text);
    Set(key, stored ? stored : text.c_str());
}

// Writes when the store holds another value; whether it wrote.
bool SetBoolIfChanged(const char *key, bool value) {
    if (GetBool(key) == value) return false;
    Set(key, value ? "TRUE" : "FALSE");
    return true;
}

bool SetIntIfChanged(const char *key, int value) {
    if (GetInt(key) == value) return false;
    SetInt(key, value);
    return true;
}

// A proxy is spoken to in http: a row without a port names http's.
int DefaultProxyPort() { return URL_DefaultPort("http"); }

// A proxy port field: its number, or the default when it holds none (or 0,
// or a number no port can have).
int ProxyPort(const std::string &text) {
    errno = 0;
    long port = strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || port <= 0 || port > 65535) return DefaultProxyPort();
    return static_cast<int>(port);
}

// Splits a stored proxy, "scheme://host:port/...", into its host and port
// as the URL record reads them; false (both empty) when the value holds no
// "/".
bool SplitProxy(const char *value, std::string *host, int *port) {
    host->clear();
    *port = DefaultProxyPort();
    if (!strchr(value, '/')) return false;
    UrlRecord record;
    URL_Read(value, &record);
    *host = record.host;
    const int number = atoi(record.port.c_str());
    if (number != 0) *port = number;
    return true;
}

void LoadMenuIndex(PrefsMenu *menu, int index) { PREFW_ShowEntry(menu, index); }

const char *const kProxyKeys[3] = {"Proxy_HTTP", "Proxy_GOPHER", "Proxy_FTP"};

void LoadDisplay(PrefsDialog *dialog) {
    PrefsDisplayPage &p = dialog->display;
    dialog->reformat = GetInt("Reformat_Handling");
    PREFW_SetToggle(p.reformatOnce, dialog->reformat == 1);
    PREFW_SetToggle(p.reformatEach, dialog->reformat == 2);
    PREFW_SetToggle(p.autoToggle, GetBool("Auto_Load_Images"));
    PREFW_SetToggle(p.progressiveToggle, GetBool("Progressive_Image_Display"));
    PREFW_SetToggle(p.ditherToggle, GetBool("Dither_Colors"));
    PREFW_SetToggle(p.colormapToggle, !GetBool("Use_Default_Color_Map"));
}

void LoadFonts(PrefsDialog *dialog) {
    PrefsFontsPage &p = dialog->fonts;
    dialog->displayTextSize = GetInt("User_Text_Size");
    LoadMenuIndex(&p.size, dialog->displayTextSize);
    const PrefsDialogServices *s = PREFW_Services();
    auto find = [s](const char *key) {
        return s->FindFontFamily ? s->FindFontFamily(Get(key)) : -1;
    };
    dialog->normalFamily = dialog->normalFamilyLoaded = find("Main_Font_Name");
    dialog->headerFamily = dialog->headerFamilyLoaded = find("Header_Font_Name");
    dialog->monoFamily = dialog->monoFamilyLoaded = find("Monospace_Font_Name");
    LoadMenuIndex(&p.normal, dialog->normalFamily);
    LoadMenuIndex(&p.header, dialog->headerFamily);
    LoadMenuIndex(&p.mono, dialog->monoFamily);
}

void LoadPrinting(PrefsDialog *dialog) {
    PrefsPrintPage &p = dialog->print;
    dialog->printTextSize = GetInt("Print_Text_Size");
    LoadMenuIndex(&p.font, dialog->printTextSize);
    const float top =
        static_cast<float>(PREFS_GetDouble(PREFS_VENDOR, PREFS_BROWSER, "Top_Margin"));
    const float bottom =
        static_cast<float>(PREFS_GetDouble(PREFS_VENDOR, PREFS_BROWSER, "Bottom_Margin"));
    const float left =
        static_cast<float>(PREFS_GetDouble(PREFS_VENDOR, PREFS_BROWSER, "Left_Margin"));
    const float right =
        static_cast<float>(PREFS_GetDouble(PREFS_VENDOR, PREFS_BROWSER, "Right_Margin"));
    dialog->paperSize = GetInt("Paper_Size");
    if (dialog->paperSize < 0 || dialog->paperSize > 5) dialog->paperSize = 0;
    LoadMenuIndex(&p.paper, dialog->paperSize);
    Remember(dialog, p.paper.menu, Get("Paper_Size"), std::to_string(dialog->paperSize));
    // Margins show with one decimal on A4 and B5, with three on the others;
    // the stored value stays exact unless the user edits the field.
    const bool metric = dialog->paperSize == 4 || dialog->paperSize == 5;
    const struct {
        Widget field;
        float value;
        const char *key;
    } margins[] = {{p.marginTop, top, "Top_Margin"},
                   {p.marginBottom, bottom, "Bottom_Margin"},
                   {p.marginLeft, left, "Left_Margin"},
                   {p.marginRight, right, "Right_Margin"}};
    for (const auto &margin : margins) {
        char text[64];
        snprintf(text, sizeof text, metric ? "%-5.1f" : "%-6.3f",
                 static_cast<double>(margin.value));
        PREFW_SetField(margin.field, text);
        Remember(dialog, margin.field, Get(margin.key), PREFW_FieldText(margin.field));
    }
    // Setting the spooler runs its callback, which fills the command field.
    const int spooler = GetInt("Print_Spooler");
    Widget chosen = spooler == 0 ? p.lpToggle : spooler == 2 ? p.customToggle : p.lprToggle;
    if (chosen) XmToggleButtonSetState(chosen, True, True);
    Remember(dialog, p.spoolerRadio, Get("Print_Spooler"), std::to_string(dialog->spooler));
    LoadField(dialog, p.headerLeft, Get("Left_Header"));
    LoadField(dialog, p.headerRight, Get("Right_Header"));
    LoadField(dialog, p.footerLeft, Get("Left_Footer"));
    LoadField(dialog, p.footerRight, Get("Right_Footer"));
}

void LoadColors(PrefsDialog *dialog) {
    for (int i = 0; i < 4; ++i) {
        XColor &colour = dialog->swatchColors[i];
        PREFDLG_ParseColor(Get(PREFDLG_ColorKeys[i]), &colour);
        PREFDLG_AllocColor(&colour);
        dialog->loadedColors[i] = colour;
        if (Widget swatch = dialog->colors.rows[i].swatch)
            XtVaSetValues(swatch, XmNbackground, colour.pixel, nullptr);
    }
    PREFW_SetToggle(dialog->colors.ignoreToggle, GetBool("Ignore_Document_Attributes"));
}

void LoadCache(PrefsDialog *dialog) {
    PrefsCachePage &p = dialog->cache;
    const char *section = "Disk_Cache";
    auto stored = [section](const char *key) {
        return PREFS_GetString(PREFS_VENDOR, section, key);
    };
    dialog->verifyPolicy = PREFS_GetInt(PREFS_VENDOR, section, "dcache_verify_policy");
    Remember(dialog, p.verify.menu, stored("dcache_verify_policy"),
             std::to_string(dialog->verifyPolicy));
    LoadField(dialog, p.dirText, stored("main_cache_dir"));
    char size[24];
    snprintf(size, sizeof size, "%6d", PREFS_GetInt(PREFS_VENDOR, section, "main_cache_kb_size"));
    PREFW_SetField(p.sizeText, size);
    Remember(dialog, p.sizeText, stored("main_cache_kb_size"), PREFW_FieldText(p.sizeText));
    PREFDLG_RefreshCacheSize(dialog);
    LoadMenuIndex(&p.verify, dialog->verifyPolicy);
    const bool flush = PREFS_GetBool(PREFS_VENDOR, section, "clear_main_cache_on_exit") != 0;
    PREFW_SetToggle(p.flushOnExit, flush);
    Remember(dialog, p.flushOnExit, stored("clear_main_cache_on_exit"), State(flush));
}

void LoadProxies(PrefsDialog *dialog) {
    PrefsProxiesPage &p = dialog->proxies;
    LoadField(dialog, p.bypassText, Get("Proxy_Overrides"));
    LoadField(dialog, p.socksText, Get("Proxy_SOCKS"));
    for (int i = 0; i < 3; ++i) {
        const PrefsProxyRow &row = p.rows[i];
        std::string host;
        int port = DefaultProxyPort();
        if (!SplitProxy(Get(kProxyKeys[i]), &host, &port)) {
            PREFW_SetField(row.host, "");
            PREFW_SetField(row.port, "");
        } else {
            char text[24];
            snprintf(text, sizeof text, "%d", port);
            PREFW_SetField(row.port, text);
            PREFW_SetField(row.host, host.c_str());
        }
        // The row shows the stored proxy in two fields.
        Remember(dialog, row.host, Get(kProxyKeys[i]), PREFW_FieldText(row.host));
        Remember(dialog, row.port, Get(kProxyKeys[i]), PREFW_FieldText(row.port));
    }
}

void LoadMisc(PrefsDialog *dialog) {
    PrefsMiscPage &p = dialog->misc;
    const WinShellServices *shell = WIN_Shell();
    char home[URL_BUFFER] = "";
    if (shell->HomeURL) shell->HomeURL(home);
    if (!home[0] && shell->InitialURL) shell->InitialURL(home);
    home[URL_BUFFER - 1] = '\0';
    PREFW_SetField(p.homeText, home);
    // What the field shows: OK writes the home page only when it differs,
    // so that a stored bare file name stays as it is.
    const std::string shown = PREFW_FieldText(p.homeText);
    MEM_Free(dialog->homeLoaded);
    dialog->homeLoaded = STR_Dup(shown.c_str());
    LoadField(dialog, p.emailText, Get("Email_Address"));
    LoadField(dialog, p.serverText, Get("Email_Server"));
    LoadField(dialog, p.newsText, Get("Server_NNTP"));
    LoadField(dialog, p.downloadText, Get("Download_Directory"));
    const PrefsDialogServices *s = PREFW_Services();
    dialog->language = s->LanguageIndex ? s->LanguageIndex() : 0;
    LoadMenuIndex(&p.language, dialog->language);
    // The menu shows the first language of the stored list.
    Remember(dialog, p.language.menu, Get("Accept_Language_Header"),
             std::to_string(dialog->language));
    PREFW_SetToggle(p.underlineToggle, GetBool("Underline_Links"));
    PREFW_SetToggle(p.serverMessagesToggle, GetBool("Show_Server_Errors"));
    Remember(dialog, p.serverMessagesToggle, Get("Show_Server_Errors"),
             State(GetBool("Show_Server_Errors")));
    PREFW_SetToggle(p.toolbarToggle, GetBool("Show_Tool_Bar"));
    dialog->connectionsLoaded = GetInt("Max_Connections");
    PREFW_SetToggle(p.connectionsToggle, dialog->connectionsLoaded != 1);
}

// The code of a language entry: the text between its first "(" and the
// ")" after it ("German (de)" gives de).
std::string LanguageCode(const char *entry) {
    char copy[LANGUAGE_BUFFER];
    snprintf(copy, sizeof copy, "%s", entry ? entry : "");
    char *open = strchr(copy, '(');
    if (!open) return "";
    char *close = strchr(open + 1, ')');
    if (close) *close = '\0';
    return open + 1;
}

bool ApplyColors(PrefsDialog *dialog) {
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        const XColor &c = dialog->swatchColors[i];
        char text[32];
        snprintf(text, sizeof text, "#%04x%04x%04x", c.red, c.green, c.blue);
        if (STR_CaseCompare(text, Get(PREFDLG_ColorKeys[i])) == 0) continue;
        // A colour the user did not choose stays as it is stored, in
        // whatever form (two digits a channel, or none that loads).
        const XColor &loaded = dialog->loadedColors[i];
        const bool picked = c.red != loaded.red || c.green != loaded.green || c.blue != loaded.blue;
        if (!picked) continue;
        Set(PREFDLG_ColorKeys[i], text);
        changed = true;
    }
    return changed;
}

bool ApplyFamily(const char *key, int index, int loaded) {
    const PrefsDialogServices *s = PREFW_Services();
    if (index == loaded || index < 0 || !s->GetFontFamilyName) return false;
    char name[PREFDLG_FAMILY_NAME_SIZE] = "";
    s->GetFontFamilyName(index, name);
    name[PREFDLG_FAMILY_NAME_SIZE - 1] = '\0';
    Set(key, name);
    return true;
}

}  // namespace

void PREFDLG_Load(PrefsDialog *dialog) {
    if (!dialog) return;
    LoadDisplay(dialog);
    LoadFonts(dialog);
    LoadPrinting(dialog);
    LoadColors(dialog);
    LoadCache(dialog);
    LoadProxies(dialog);
    LoadMisc(dialog);
}

int PREFDLG_Apply(PrefsDialog *dialog) {
    if (!dialog) return 0;
    bool viewsChanged = false;  // a key the views read was written

    // Display
    viewsChanged |= SetIntIfChanged("Reformat_Handling", dialog->reformat);
    viewsChanged |= SetBoolIfChanged("Auto_Load_Images", PREFW_IsSet(dialog->display.autoToggle));
    viewsChanged |= SetBoolIfChanged("Progressive_Image_Display",
                                     PREFW_IsSet(dialog->display.progressiveToggle));
    viewsChanged |= SetBoolIfChanged("Dither_Colors", PREFW_IsSet(dialog->display.ditherToggle));
    viewsChanged |=
        SetBoolIfChanged("Use_Default_Color_Map", !PREFW_IsSet(dialog->display.colormapToggle));
    // Colors
    viewsChanged |= ApplyColors(dialog);
    viewsChanged |=
        SetBoolIfChanged("Ignore_Document_Attributes", PREFW_IsSet(dialog->colors.ignoreToggle));
    viewsChanged |= SetBoolIfChanged("Underline_Links", PREFW_IsSet(dialog->misc.underlineToggle));

    // Printing
    const PrefsPrintPage &print = dialog->print;
    SetIntIfChanged("Print_Text_Size", dialog->printTextSize);
    // A stored paper size or spooler that shows as another (7 as Letter, as
    // lpr) stays unless the user chose one.
    if (!Unedited(dialog, print.paper.menu, std::to_string(dialog->paperSize)))
        SetIntIfChanged("Paper_Size", dialog->paperSize);
    SetFromField(dialog, "Left_Margin", print.marginLeft);
    SetFromField(dialog, "Right_Margin", print.marginRight);
    SetFromField(dialog, "Top_Margin", print.marginTop);
    SetFromField(dialog, "Bottom_Margin", print.marginBottom);
    SetFromField(dialog, "Left_Header", print.headerLeft);
    SetFromField(dialog, "Right_Header", print.headerRight);
    SetFromField(dialog, "Left_Footer", print.footerLeft);
    SetFromField(dialog, "Right_Footer", print.footerRight);
    if (!Unedited(dialog, print.spoolerRadio, std::to_string(dialog->spooler)))
        SetIntIfChanged("Print_Spooler", dialog->spooler);
    if (dialog->spooler == 2) SetFromField(dialog, "Custom_Print_Command", print.command);

    // Fonts
    viewsChanged |= SetIntIfChanged("User_Text_Size", dialog->displayTextSize);
    viewsChanged |= ApplyFamily("Main_Font_Name", dialog->normalFamily, dialog->normalFamilyLoaded);
    viewsChanged |=
        ApplyFamily("Header_Font_Name", dialog->headerFamily, dialog->headerFamilyLoaded);
    viewsChanged |=
        ApplyFamily("Monospace_Font_Name", dialog->monoFamily, dialog->monoFamilyLoaded);

    // Cache
    const PrefsCachePage &cache = dialog->cache;
    SetFromField(dialog, "Main_Cache_Dir", cache.dirText);
    SetFromField(dialog, "Dcache_Size_In_Kilo_Bytes", cache.sizeText);
    if (const char *stored =
            Unedited(dialog, cache.verify.menu, std::to_string(dialog->verifyPolicy)))
        Set("Dcache_Verify_Policy", stored);
    else SetInt("Dcache_Verify_Policy", dialog->verifyPolicy);
    const bool flush = PREFW_IsSet(cache.flushOnExit);
    if (const char *stored = Unedited(dialog, cache.flushOnExit, State(flush)))
        Set("Clear_Main_Cache_On_Exit", stored);
    else Set("Clear_Main_Cache_On_Exit", flush ? "TRUE" : "FALSE");

    // Proxies: every proxy as an HTTP proxy URL; an empty row stores an
    // empty host with port 80.
    const PrefsProxiesPage &proxies = dialog->proxies;
    for (int i = 0; i < 3; ++i) {
        const PrefsProxyRow &row = proxies.rows[i];
        const std::string host = PREFW_FieldText(row.host), port = PREFW_FieldText(row.port);
        const char *stored = Unedited(dialog, row.host, host);
        if (stored && Unedited(dialog, row.port, port)) {
            Set(kProxyKeys[i], stored);
            continue;
        }
        std::string value = "http://" + host + ":" + std::to_string(ProxyPort(port));
        Set(kProxyKeys[i], value.c_str());
    }
    SetFromField(dialog, "Proxy_Overrides", proxies.bypassText);
    SetFromField(dialog, "Proxy_SOCKS", proxies.socksText);

    // Miscellaneous
    const PrefsMiscPage &misc = dialog->misc;
    const std::string home = PREFW_FieldText(misc.homeText);
    if (!dialog->homeLoaded || strcmp(home.c_str(), dialog->homeLoaded) != 0)
        Set("Home_URL", home.c_str());
    SetFromField(dialog, "Email_Address", misc.emailText);
    SetFromField(dialog, "Email_Server", misc.serverText);
    SetFromField(dialog, "Server_NNTP", misc.newsText);
    SetFromField(dialog, "Download_Directory", misc.downloadText);
    const PrefsDialogServices *s = PREFW_Services();
    if (const char *stored = Unedited(dialog, misc.language.menu, std::to_string(dialog->language)))
        Set("Accept_Language_Header", stored);
    else if (s->languages && dialog->language >= 0 && dialog->language < s->languageCount &&
             dialog->language < PREFDLG_LANGUAGE_MAX)
        Set("Accept_Language_Header", LanguageCode(s->languages[dialog->language]).c_str());
    if (SetBoolIfChanged("Show_Tool_Bar", PREFW_IsSet(misc.toolbarToggle))) TBAR_UpdateBars();
    const bool serverErrors = PREFW_IsSet(misc.serverMessagesToggle);
    if (const char *stored = Unedited(dialog, misc.serverMessagesToggle, State(serverErrors)))
        Set("Show_Server_Errors", stored);
    else Set("Show_Server_Errors", serverErrors ? "TRUE" : "FALSE");
    // The toggle asks for several connections: a count as loaded that
    // gives one (or none) becomes the usual five.
    if (PREFW_IsSet(misc.connectionsToggle))
        SetInt("Max_Connections",
               dialog->connectionsLoaded > 1 ? dialog->connectionsLoaded : MULTIPLE_CONNECTIONS);
    else Set("Max_Connections", "1");

    PREFS_SaveFile();
    if (viewsChanged) PREFS_NotifyOptionsChanged();
    return 1;
}
