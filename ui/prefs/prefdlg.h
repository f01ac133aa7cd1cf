// The Preferences dialog of a browser window: seven pages (Display, Fonts,
// Colors, Printing, Cache, Proxies, Miscellaneous) behind a row of page
// toggles, filled from the preference store when it opens and written back
// by OK, which also saves the preferences file and tells the open views
// that their options changed. Cancel stores nothing.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <cstdint>

#include "ui/windows/dialogs.h"

struct Plan;

// What the dialog needs of the shell above it: the font families found at
// start-up and the list of preferred languages. The shell installs the
// table at start-up; until then the family menus and the language menu
// are empty.
struct PrefsDialogServices {
    // The number of font families.
    int (*CountFontFamilies)(void);
    // Copies family i's name (at most 63 characters and a terminator) into
    // a buffer of PREFDLG_FAMILY_NAME_SIZE bytes.
    void (*GetFontFamilyName)(int index, char *buffer);
    // The index of the first family named so (ignoring case) or of which
    // the name is a prefix; -1 when none.
    int (*FindFontFamily)(const char *name);
    // The preferred languages, each a name followed by its code in
    // parentheses ("German (de)"), and the index of the one the
    // Accept_Language_Header preference names (0 when none does).
    const char *const *languages;
    int languageCount;
    int (*LanguageIndex)(void);
};
void PREFDLG_SetServices(const PrefsDialogServices *services);

enum {
    PREFDLG_FAMILY_NAME_SIZE = 64,
    PREFDLG_LANGUAGE_MAX = 25,  // entries of the language menu
    PREFDLG_COMMAND_MAX = 255,  // characters of the print command field
};

// Page identifiers; the page toggles carry them as their code.
enum PrefsPage : int32_t {
    PREFS_PAGE_NONE = 0,
    PREFS_PAGE_DISPLAY = 1,
    PREFS_PAGE_FONTS = 2,
    PREFS_PAGE_COLORS = 3,
    PREFS_PAGE_CACHE = 4,
    PREFS_PAGE_PROXIES = 5,
    PREFS_PAGE_MISC = 6,
    PREFS_PAGE_PRINTING = 501,
};

// The code in the userData of every control that calls back.
enum PrefsCode : int32_t {
    PREFS_CODE_REFORMAT_ONCE = 7,
    PREFS_CODE_REFORMAT_EACH = 8,
    PREFS_CODE_COLOR_TEXT = 9,  // 9-12: the colours' "Set..." buttons
    PREFS_CODE_COLOR_VISITED = 12,
    PREFS_CODE_BROWSE = 13,
    PREFS_CODE_FLUSH = 14,
    PREFS_CODE_OK = 18,
    PREFS_CODE_CANCEL = 19,
    PREFS_CODE_VERIFY = 20,        // 20-22
    PREFS_CODE_LANGUAGE = 30,      // 30-54
    PREFS_CODE_TEXT_SIZE = 55,     // 55-59
    PREFS_CODE_CONNECTIONS = 500,  // no callback
    PREFS_CODE_PRINT_SIZE = 556,   // 556-560
    PREFS_CODE_LP = 571,
    PREFS_CODE_LPR = 572,
    PREFS_CODE_CUSTOM = 573,
    PREFS_CODE_COMMAND = 574,
    PREFS_CODE_PAPER = 575,  // 575-580
    // The font family menus hold every family: each menu has a range of
    // its own, wide enough for any family index, above every other code.
    PREFS_CODE_FAMILY_SPAN = 0x10000,
    PREFS_CODE_NORMAL_FONT = 0x10000,
    PREFS_CODE_HEADER_FONT = 0x20000,
    PREFS_CODE_MONO_FONT = 0x30000,
};

// An option menu with its menu shell, pull-down pane and entries.
struct PrefsMenu {
    Widget menu, menuShell, pane;
    Widget *entries;  // `count` entries (MEM_Calloc), freed with the dialog
    int count;
};

struct PrefsDisplayPage {
    Widget form;
    Widget progressiveLabel, reformatRadio, reformatOnce, reformatEach;
    Widget imageLabel, autoToggle, progressiveToggle, ditherToggle, colormapToggle;
};

struct PrefsFontsPage {
    Widget form;
    Widget sizeLabel;
    PrefsMenu size;
    Widget normalLabel;
    PrefsMenu normal;
    Widget headerLabel;
    PrefsMenu header;
    Widget monoLabel;
    PrefsMenu mono;
};

struct PrefsPrintPage {
    Widget form;
    Widget fontLabel;
    PrefsMenu font;
    Widget paperLabel;
    PrefsMenu paper;
    Widget marginLabel, topLabel, leftLabel, bottomLabel, rightLabel;
    Widget marginTop, marginLeft, marginRight, marginBottom, marginRowColumn;
    Widget headersLabel, headerLeftLabel, headerRightLabel, headerLeft, headerRight;
    Widget footersLabel, footerLeftLabel, footerRightLabel, footerLeft, footerRight;
    Widget commandLabel, command;
    Widget spoolerRadio, spoolerLabel, customToggle, lprToggle, lpToggle;
};

struct PrefsColorRow {
    Widget label, swatch, set;
};

struct PrefsColorsPage {
    Widget form;
    PrefsColorRow rows[4];  // text, background, link, visited link
    Widget ignoreToggle;
};

struct PrefsCachePage {
    Widget form;
    Widget dirLabel, dirText, browse;
    Widget sizeLabel, sizeText;
    Widget currentLabel, currentSize, flush;
    Widget verifyLabel;
    PrefsMenu verify;
    Widget flushOnExit;
};

struct PrefsProxyRow {
    Widget label, prefix, host, colon, port, slash;
};

struct PrefsProxiesPage {
    Widget form;
    PrefsProxyRow rows[3];  // HTTP, gopher, FTP
    Widget bypassLabel, bypassText, separator, socksLabel, socksText;
};

struct PrefsMiscPage {
    Widget form;
    Widget homeLabel, homeText;
    Widget emailLabel, emailText;
    Widget serverLabel, serverText;
    Widget newsLabel, newsText;
    Widget downloadLabel, downloadText;
    Widget languageLabel;
    PrefsMenu language;
    Widget separator;
    Widget toolbarToggle, serverMessagesToggle, underlineToggle, connectionsToggle;
};

enum { PREFS_COLOR_TEXT, PREFS_COLOR_BACKGROUND, PREFS_COLOR_LINK, PREFS_COLOR_VISITED };

// A value as the dialog loaded it: the stored text and what its control
// showed of it (a field's text, a menu's index, a toggle's state). A value
// may show rounded or in another form; OK writes the stored text back, as
// it was, for a control that still shows what it showed.
struct PrefsLoadedValue {
    Widget control;
    char *stored;  // MEM
    char *shown;   // MEM
};
enum { PREFDLG_LOADED_MAX = 40 };

// One open dialog. It starts with the dialog bookkeeping (shell, window,
// form) that the dialog shells rely on; the shell's destruction frees it.
struct PrefsDialog {
    DialogRecord base;
    Widget frame, pageArea, selector;
    Widget pageToggles[7];  // Display, Fonts, Colors, Printing, Cache, Proxies, Miscellaneous
    PrefsDisplayPage display;
    PrefsFontsPage fonts;
    PrefsPrintPage print;
    PrefsColorsPage colors;
    PrefsCachePage cache;
    PrefsProxiesPage proxies;
    PrefsMiscPage misc;
    Widget ok, cancel;
    int32_t currentPage;  // 0 while none is shown

    // What the controls chose since the dialog was loaded.
    int reformat;  // 1 once, 2 each; as stored until one is chosen
    int verifyPolicy;
    int connectionsLoaded;
    int displayTextSize;
    int printTextSize;
    int normalFamily, normalFamilyLoaded;
    int headerFamily, headerFamilyLoaded;
    int monoFamily, monoFamilyLoaded;
    int language;
    XColor swatchColors[4];  // text, background, link, visited link
    XColor loadedColors[4];
    char *homeLoaded;  // the home page text shown at loading (MEM)
    int paperSize;
    int spooler;        // 0 lp, 1 lpr, 2 custom
    char *commandCopy;  // the text last placed in the command field (MEM)
    PrefsLoadedValue loaded[PREFDLG_LOADED_MAX];
    int loadedCount;
};

// Opens the Preferences dialog over the window, filled from the store; a
// dialog already open is raised instead of making a second one.
void PREFDLG_Show(Plan *window);
// Builds the frame and every page under the shell; the dialog.
PrefsDialog *PREFDLG_Build(PrefsDialog *dialog, Widget shell, const char *formName, ArgList args,
                           Cardinal count);
// Shows a page; 0 for a NULL dialog or page 0, else 1.
int PREFDLG_SwitchPage(int32_t page, PrefsDialog *dialog);
// The callback of every control: acts by the control's code.
void PREFDLG_ValueChanged(Widget widget, XtPointer dialog, XtPointer call);
// The open dialog, or NULL.
PrefsDialog *PREFDLG_Current(void);
// The page shown last in any dialog of this run (0 before the first).
int32_t PREFDLG_LastPage(void);

void PREFDLG_BuildDisplayPage(PrefsDialog *dialog);
void PREFDLG_BuildFontsPage(PrefsDialog *dialog);
void PREFDLG_BuildColorsPage(PrefsDialog *dialog);
void PREFDLG_BuildPrintPage(PrefsDialog *dialog);
void PREFDLG_BuildCachePage(PrefsDialog *dialog);
void PREFDLG_BuildProxiesPage(PrefsDialog *dialog);
void PREFDLG_BuildMiscPage(PrefsDialog *dialog);

// Fills every page from the store.
void PREFDLG_Load(PrefsDialog *dialog);
// Writes the pages into the store, saves the preferences file and, when a
// key that views read changed, tells the views; 1 (0 for NULL).
int PREFDLG_Apply(PrefsDialog *dialog);
// Puts the stored colours back into the dialog's records and swatches.
void PREFDLG_RestoreColors(PrefsDialog *dialog);
// Shows the disk cache's current size in the Cache page.
void PREFDLG_RefreshCacheSize(PrefsDialog *dialog);
// A chooser of directories whose OK writes the chosen one into the field;
// 1 when opened, 0 without a window, a field or an open dialog.
int PREFDLG_ChooseDirectory(Plan *window, Widget field);

// The parts of the dialog's callbacks that belong to a page.
void PREFDLG_SpoolerChosen(PrefsDialog *dialog, int code);
void PREFDLG_CommandEdited(PrefsDialog *dialog);
void PREFDLG_PickColor(PrefsDialog *dialog, int which);
void PREFDLG_FlushCache(PrefsDialog *dialog);
