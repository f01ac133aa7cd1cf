// The history window: the global history, newest visit first.
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "conductor/history.h"
#include "conductor/loadurl.h"
#include "conductor/window.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/hotlistwin.h"
#include "ui/windows/listwindow.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winmenu.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    CODE_LIST = 1,
    CODE_DELETE = 3,
    CODE_EXPORT = 5,
    CODE_GO_TO = 6,
    CODE_CLOSE = 7,
};

// The one history window; NULL while closed.
ListWindow *g_window;

Dictionary *Store() { return GHIST_GetDictionary(); }
int Count() { return Store() ? DICT_Count(Store()) : 0; }

Widget Button(int code) { return LISTWIN_Button(g_window, code); }

void Item(int index, std::string *url, std::string *title) {
    const char *key = nullptr, *value = nullptr;
    DICT_ItemAt(Store(), index, &key, &value, nullptr);
    if (url) *url = key ? key : "";
    if (title) *title = value ? value : "";
}

std::string RowText(int position) {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(g_window->list, XmNitems, &items, XmNitemCount, &count, nullptr);
    if (position < 1 || position > count) return "";
    char *text = nullptr;
    XmStringGetLtoR(items[position - 1], const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

// The first row showing the text; 0 for none.
int RowOf(const std::string &text) {
    XmString row = LISTWIN_Row(text.c_str());
    const int position = XmListItemPos(g_window->list, row);
    XmStringFree(row);
    return position;
}

void OnSelect(int row) {
    std::string url;
    Item(row - 1, &url, nullptr);
    LISTWIN_SetLink(g_window, url.empty() ? "   " : url.c_str());
    LISTWIN_SetSelectedKey(g_window, url.c_str());
}

void GoTo() {
    if (!g_window->selectedKey) return;
    const std::string url = g_window->selectedKey;
    Plan *window = WIN_GetCurrent();
    if (window) {
        WIN_Raise(window);
        if (Widget shell = WIN_GetShell(window)) XmUpdateDisplay(shell);
    }
    PLAN_UserLoads(window);
    LoadRequest load;
    LOADREQ_Init(&load, url.c_str(), "GET");
    CD_LoadURL(&load,
               {window, nullptr, window ? LOAD_SKIP_SHARED : LOAD_SKIP_SHARED | LOAD_NEW_WINDOW});
}

void ExportDone(Plan *, int format, const char *path, void *) {
    LISTWIN_FinishExport(g_window, format, path,
                         [](const char *file) { return GHIST_WriteFile(file, -1); });
}

void Close() { LISTWIN_Close(&g_window); }

void OnWindowClose(Widget, XtPointer, XtPointer) { Close(); }

void OnControl(Widget widget, XtPointer, XtPointer call) {
    if (!g_window) return;
    const int row = LISTWIN_SelectedRow(g_window);
    switch (DLG_Code(widget)) {
    case CODE_LIST:
        LISTWIN_ListEvent(call, OnSelect, GoTo);
        break;
    case CODE_GO_TO:
        if (!row) {
            LISTWIN_Bell();
            break;
        }
        GoTo();
        break;
    case CODE_DELETE:
        if (!row) {
            LISTWIN_Bell();
            break;
        }
        GHIST_DeleteItem(row - 1);
        WINHIST_Refresh(row - 1, 3);
        // The save may take in another browser's changes, and then shows
        // the whole list again.
        GHIST_Save();
        break;
    case CODE_EXPORT:
        LISTWIN_StartExport(g_window, "history.html", MSG_EXPORT_HISTORY_TITLE, ExportDone);
        break;
    case CODE_CLOSE:
        Close();
        break;
    default:
        break;
    }
}

// A visit was recorded: item 0 is the visited document. Its row goes to
// the top, replacing a row that showed its URL until it had a title.
void FollowVisit() {
    std::string u, t;
    Item(0, &u, &t);
    const bool topIsUrl = RowText(1) == u;
    const int p = RowOf(t);
    if (p > 1) {
        std::string u2, t2;
        Item(topIsUrl ? p - 2 : p - 1, &u2, &t2);
        if ((u != u2 && t != t2) || (u == u2 && t == t2)) XmListDeletePos(g_window->list, p);
    }
    XmString row = LISTWIN_Row(t.c_str());
    if (topIsUrl) XmListReplaceItemsPos(g_window->list, &row, 1, 1);
    else if (p != 1) XmListAddItemUnselected(g_window->list, row, 1);
    XmStringFree(row);
}

}  // namespace

void WINHIST_ShowWindow(void) {
    if (g_window) {
        LISTWIN_Raise(g_window);
        return;
    }
    if (!WIN_Display()) return;
    g_window = static_cast<ListWindow *>(MEM_Calloc(1, sizeof(ListWindow)));
    if (!g_window) return;
    static const ListButton kButtons[] = {
        {"goTo", MSG_GO_TO_BUTTON, CODE_GO_TO, 1, 19},
        {"delete", MSG_DELETE, CODE_DELETE, 21, 39},
        {"export", MSG_EXPORT, CODE_EXPORT, 41, 59},
        {"close", MSG_CLOSE, CODE_CLOSE, 61, 79},
    };
    LISTWIN_Build(g_window, "winhist", "Win_Hist", "winHist", MSG_HISTORY_WINDOW_TITLE, kButtons, 4,
                  80, OnControl, OnWindowClose, nullptr);
    WINHIST_Refresh(-1, 1);
}

void WINHIST_Refresh(int index, int mode) {
    if (!g_window) return;
    if (index < 0) {
        index = g_window->selectedKey && Store()
                    ? DICT_Find(Store(), g_window->selectedKey, nullptr, nullptr)
                    : 0;
        if (index < 0) index = 0;
    }
    GHIST_Sort();
    const int n = Count();
    if (mode == 1) {
        XmListDeleteAllItems(g_window->list);
        for (int i = 0; i < n; ++i) {
            std::string title;
            Item(i, nullptr, &title);
            XmString row = LISTWIN_Row(title.c_str());
            XmListAddItemUnselected(g_window->list, row, 0);
            XmStringFree(row);
        }
    } else if (mode == 2 && n > 0) {
        index = 0;
        FollowVisit();
    } else if (mode == 3) {
        XmListDeletePos(g_window->list, index + 1);
    }
    const bool any = n > 0;
    for (int code : {CODE_GO_TO, CODE_DELETE, CODE_EXPORT})
        XtSetSensitive(Button(code), any ? True : False);
    if (!any) {
        LISTWIN_SetLink(g_window, "   ");
        LISTWIN_SetSelectedKey(g_window, nullptr);
        return;
    }
    XmListSelectPos(g_window->list, index + 1 > n ? n : index + 1, True);
}

void WINHIST_Changed(void) {
    if (g_window) WINHIST_Refresh(-1, 2);
}

void WINHIST_Merged(void) {
    if (g_window) WINHIST_Refresh(-1, 1);
}

Widget WINHIST_Shell(void) { return g_window ? g_window->shell : nullptr; }
