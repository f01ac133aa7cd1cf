// The custom URL menu: named URLs read once from a small file, shown as a
// menu of every browser window.
#include "ui/windows/custommenu.h"

#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "conductor/custom.h"
#include "conductor/prefs.h"
#include "runtime/dict.h"
#include "runtime/localfile.h"
#include "runtime/messages.h"
#include "ui/windows/planui.h"
#include "ui/windows/progress.h"
#include "ui/windows/widgets.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

enum { TITLE_MAX = 255, PATH_SIZE = 1024 };

// Title to URL, in file order; separators are titled "--%d" with no URL.
Dictionary *g_entries;

void SetPref(const char *key, const char *value) {
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
}

const char *EntryURL(int index) {
    const char *url = nullptr;
    if (!g_entries || DICT_ItemAt(g_entries, index, nullptr, &url, nullptr) != 0) return nullptr;
    return url;
}

int IndexOf(Widget item) {
    XtPointer index = nullptr;
    XtVaGetValues(item, XmNuserData, &index, nullptr);
    return static_cast<int>(reinterpret_cast<intptr_t>(index));
}

// Reads "keyword = value" pairs: the value runs to the end of its line and
// may start on a later one; without "=" the keyword alone counts and the
// value stays what it was.
void ReadMenu(FILE *fp) {
    char keyword[260] = "";
    char piece[1028] = "";
    std::string value;  // whole: the rest of a long line is never a keyword
    std::string title, url;
    int counter = 0;
    int read;
    while ((read = fscanf(fp, "%259s = %1027[^\n]", keyword, piece)) != EOF) {
        if (read < 1) break;
        if (read == 2) {
            value = piece;
            // A URL is kept whole, never cut: one too long is refused with
            // the load's own words when it is chosen.
            int c;
            if (value.size() == sizeof piece - 1)
                while ((c = getc(fp)) != EOF && c != '\n') value += static_cast<char>(c);
        }
        if (strcmp(keyword, "menu") == 0) {
            SetPref("Custome_URL_Menu_Name", value.c_str());
        } else if (strncmp(keyword, "url", 3) == 0) {
            url = value;
            CUSTOMMENU_AddEntry(url.c_str(), title.c_str());
            ++counter;
            title.clear();
            url.clear();
        } else if (strncmp(keyword, "title", 5) == 0) {
            title = value.substr(0, TITLE_MAX);
        } else if (strncmp(keyword, "sep", 3) == 0) {
            char name[32];
            snprintf(name, sizeof name, "--%d", counter);
            CUSTOMMENU_AddEntry("", name);
            ++counter;
            title.clear();
        }
    }
}

}  // namespace

void CUSTOMMENU_Load(void) {
    const WinShellServices *shell = WIN_Shell();
    const char *file = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Custom_URL_Menu_File");
    const char *path = shell->FromHome ? shell->FromHome(file) : nullptr;
    FILE *fp = LOCALFILE_OpenQuietly(path);
    if (!fp && shell->HelpFile) {
        char fallback[PATH_SIZE];
        const char *name = CM_GetResource("CM_CustomDocumentsFile", 0);
        shell->HelpFile(fallback, name ? name : "");
        if (name && fallback[0]) fp = LOCALFILE_OpenQuietly(fallback);
    }
    if (!fp) {
        SetPref("Custom_URL_Menu", "false");
        return;
    }
    SetPref("Custom_URL_Menu", "true");
    DICT_Free(g_entries);
    g_entries = DICT_New();
    if (g_entries) ReadMenu(fp);
    fclose(fp);
    if (!PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Custome_URL_Menu_Name")[0])
        SetPref("Custome_URL_Menu_Name", "URL");
}

void CUSTOMMENU_AddEntry(const char *url, const char *title) {
    if (!g_entries && !(g_entries = DICT_New())) return;
    if (!url || !url[0]) {
        DICT_Add(g_entries, title ? title : "", "", 0);
        return;
    }
    std::string name =
        title && title[0] ? std::string(title) : std::string(url).substr(0, TITLE_MAX);
    // A title already in the menu keeps its first entry.
    DICT_Add(g_entries, name.c_str(), url, 0);
}

void CUSTOMMENU_CreateItems(PlanWidgets *w, Widget pane) {
    const WinDisplay *d = WIN_Display();
    const int count = g_entries ? DICT_Count(g_entries) : 0;
    for (int i = 0; i < count; ++i) {
        const char *title = nullptr;
        DICT_ItemAt(g_entries, i, &title, nullptr, nullptr);
        if (!title || title[0] == '-') {
            XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, pane, nullptr);
            continue;
        }
        XmString label = XmStringCreateLtoR(const_cast<char *>(title),
                                            const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
        Widget item = XtVaCreateManagedWidget("szName", xmPushButtonWidgetClass, pane, XmNfontList,
                                              d->labelFontList, XmNmarginWidth, 0, XmNmarginHeight,
                                              0, XmNuserData, static_cast<intptr_t>(i),
                                              XmNlabelString, label, nullptr);
        XmStringFree(label);
        XtAddCallback(item, XmNactivateCallback, CUSTOMMENU_OnActivate, w->plan);
        XtAddCallback(item, XmNarmCallback, CUSTOMMENU_OnArm, w->plan);
        XtAddCallback(item, XmNdisarmCallback, MENU_DisarmHelp, w->plan);
    }
}

void CUSTOMMENU_OnActivate(Widget item, XtPointer window, XtPointer) {
    const char *url = EntryURL(IndexOf(item));
    if (url && url[0]) WIN_LoadURL(static_cast<Plan *>(window), url, nullptr);
}

void CUSTOMMENU_OnArm(Widget item, XtPointer window, XtPointer) {
    STATUS_ShowHint(static_cast<Plan *>(window), ShownUrl(EntryURL(IndexOf(item))));
}

void CUSTOMMENU_Free(void) {
    if (!PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Custom_URL_Menu")) return;
    DICT_Free(g_entries);
    g_entries = nullptr;
}

int CUSTOMMENU_Count(void) { return g_entries ? DICT_Count(g_entries) : 0; }
