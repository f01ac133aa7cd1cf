// The history window: the global history, newest visit first.
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "conductor/history.h"
#include "include/load_request.h"
#include "runtime/dict.h"
#include "runtime/messages.h"
#include "ui/windows/hotlistwin.h"
#include "ui/windows/listwindow.h"

namespace {

// The one history window; NULL while closed.
ListWindow *g_window;

// The dictionary can be null, which Count treats as an empty history.
Dictionary *Store() { return GHIST_GetDictionary(); }
int Count() { return Store() ? DICT_Count(Store()) : 0; }

// Items are counted from 0, with the URL as key and the title as value. Either output may be null,
// and a missing text comes back as "".
void Item(int index, std::string *url, std::string *title) {
    const char *key = nullptr, *value = nullptr;
    DICT_ItemAt(Store(), index, &key, &value, nullptr);
    if (url) *url = key ? key : "";
    if (title) *title = value ? value : "";
}

// Rows count from 1, and a position outside the list gives "". The items array belongs to the list
// widget and must not be freed; the extracted text must.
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
    // The row is built with LISTWIN_Row, as the list's own rows are, because XmListItemPos looks
    // for an equal string.
    XmString row = LISTWIN_Row(text.c_str());
    const int position = XmListItemPos(g_window->list, row);
    XmStringFree(row);
    return position;
}

// Row 1 is item 0. The URL is kept as the selected key, so GoTo and a later refresh still find the
// document after rows have moved.
void OnSelect(int row) {
    std::string url;
    Item(row - 1, &url, nullptr);
    LISTWIN_SetLink(g_window, url.empty() ? "   " : url.c_str());
    LISTWIN_SetSelectedKey(g_window, url.c_str());
}

void GoTo() {
    if (g_window->selectedKey) LISTWIN_Load(g_window->selectedKey, LOAD_SKIP_SHARED);
}

// The item leaves the store first, so the refresh counts what remains. Deleting row 3 removes item
// 2, and mode 3 then deletes position 3.
void Delete(int row) {
    GHIST_DeleteItem(row - 1);
    WINHIST_Refresh(row - 1, 3);
    // The save may take in another browser's changes, and then shows the
    // whole list again.
    GHIST_Save();
}

int Export(const char *path) { return GHIST_WriteFile(path, -1); }

// A visit was recorded: item 0 is the visited document. Its row goes to
// the top, replacing a row that showed its URL until it had a title.
void FollowVisit() {
    std::string u, t;
    Item(0, &u, &t);
    const bool topIsUrl = RowText(1) == u;
    const int p = RowOf(t);
    if (p > 1) {
        std::string u2, t2;
        // Once a URL row is on top, row p is compared with the item one place earlier: p = 4 reads
        // item 2 instead of item 3.
        Item(topIsUrl ? p - 2 : p - 1, &u2, &t2);
        // The old row goes when that item differs from the visited one in both URL and title, or
        // matches it in both. If only one of them matches, the row stays.
        if ((u != u2 && t != t2) || (u == u2 && t == t2)) XmListDeletePos(g_window->list, p);
    }
    XmString row = LISTWIN_Row(t.c_str());
    // A title already in row 1 needs no change, so revisiting the top document adds no second row.
    if (topIsUrl) XmListReplaceItemsPos(g_window->list, &row, 1, 1);
    else if (p != 1) XmListAddItemUnselected(g_window->list, row, 1);
    XmStringFree(row);
}

const ListButton kButtons[] = {
    {"goTo", MSG_GO_TO_BUTTON, LISTWIN_GO_TO, 1, 19},
    {"delete", MSG_DELETE, LISTWIN_DELETE, 21, 39},
    {"export", MSG_EXPORT, LISTWIN_EXPORT, 41, 59},
    {"close", MSG_CLOSE, LISTWIN_CLOSE, 61, 79},
};

const ListWindowKind kHistory = {
    "winhist",
    "Win_Hist",
    "winHist",
    MSG_HISTORY_WINDOW_TITLE,
    kButtons,
    4,
    80,
    OnSelect,
    GoTo,
    Delete,
    nullptr,
    "history.html",
    MSG_EXPORT_HISTORY_TITLE,
    Export,
};

}  // namespace

void WINHIST_ShowWindow(void) {
    if (LISTWIN_Show(&g_window, &kHistory)) WINHIST_Refresh(-1, 1);
}

// Mode 1 rebuilds the list, 2 follows a visit and 3 removes the row of item index. A negative
// index stands for the selected document, or item 0 if none is found. Does nothing while the
// window is closed.
void WINHIST_Refresh(int index, int mode) {
    if (!g_window) return;
    if (index < 0) {
        index = g_window->selectedKey && Store()
                    ? DICT_Find(Store(), g_window->selectedKey, nullptr, nullptr)
                    : 0;
        if (index < 0) index = 0;
    }
    // Sorted before items are read, since rows and items are matched by position.
    GHIST_Sort();
    const int n = Count();
    if (mode == 1) {
        XmListDeleteAllItems(g_window->list);
        for (int i = 0; i < n; ++i) {
            std::string title;
            Item(i, nullptr, &title);
            XmString row = LISTWIN_Row(title.c_str());
            // Position 0 appends at the end, which keeps the store's order.
            XmListAddItemUnselected(g_window->list, row, 0);
            XmStringFree(row);
        }
    } else if (mode == 2 && n > 0) {
        index = 0;
        FollowVisit();
    } else if (mode == 3) {
        XmListDeletePos(g_window->list, index + 1);
    }
    LISTWIN_ShowRows(g_window, n, index + 1);
}

void WINHIST_Changed(void) {
    if (g_window) WINHIST_Refresh(-1, 2);
}

// A merge can change entries anywhere, so the whole list is rebuilt instead of only its top row.
void WINHIST_Merged(void) {
    if (g_window) WINHIST_Refresh(-1, 1);
}

Widget WINHIST_Shell(void) { return g_window ? g_window->shell : nullptr; }
