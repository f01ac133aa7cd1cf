// The hotlist window, its entry editor, and adding a window's document.
#include "ui/windows/hotlistwin.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "conductor/errreport.h"
#include "conductor/hotlist.h"
#include "conductor/window.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/listwindow.h"
#include "ui/windows/planui.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    KIND_FOLDER = 4,
    KIND_ENTRY = 5,
    EDIT_TITLE = 1,
    EDIT_URL = 2,
    EDIT_OK = 3,
    EDIT_CANCEL = 4,
    URL_MAX = 1024,
    TITLE_MAX = 256,
    LINK_KEY_MAX = 200,
};

const char kParent[] = "PARENT";

// The one hotlist window; NULL while closed.
ListWindow *g_window;

struct EntryEditor {
    DialogRecord base;
    Widget buttonForm, separator, urlText, titleText, urlLabel, titleLabel, cancel, ok;
    char originalKey[URL_MAX + 1];
};

Dictionary *Folder() { return HOTLIST_GetCurrentFolder(); }
int Count() { return Folder() ? DICT_Count(Folder()) : 0; }

Widget Button(int code) { return LISTWIN_Button(g_window, code); }

// The row text of the item at an index: an entry's title, a folder's key in
// "<< >>".
std::string RowText(int index) {
    const char *key = nullptr, *value = nullptr;
    uintptr_t data = 0;
    if (DICT_ItemAt(Folder(), index, &key, &value, &data) != 0) return "";
    if (data) return std::string("<< ") + (key ? key : "") + " >>";
    return value ? value : "";
}

void AddRow(int index, int position) {
    XmString row = LISTWIN_Row(RowText(index).c_str());
    XmListAddItemUnselected(g_window->list, row, position);
    XmStringFree(row);
}

void OnSelect(int row) {
    const int index = Count() - row;
    const char *key = nullptr;
    uintptr_t data = 0;
    if (DICT_ItemAt(Folder(), index, &key, nullptr, &data) != 0) return;
    const bool editable = !(data && key && STR_CaseCompare(key, kParent) == 0);
    g_window->selectedKind = data ? KIND_FOLDER : KIND_ENTRY;
    XtSetSensitive(Button(LISTWIN_DELETE), editable ? True : False);
    XtSetSensitive(Button(LISTWIN_EDIT), editable ? True : False);
    if (data)
        LISTWIN_SetLink(
            g_window,
            ("SUBMENU: << " + std::string(key ? key : "").substr(0, LINK_KEY_MAX) + " >>").c_str());
    else LISTWIN_SetLink(g_window, key);
    LISTWIN_SetSelectedKey(g_window, key);
}

void GoTo() {
    if (!g_window->selectedKey) return;
    const std::string key = g_window->selectedKey;
    if (g_window->selectedKind == KIND_ENTRY) {
        LISTWIN_Load(key.c_str(), 0);
        return;
    }
    uintptr_t data = 0;
    if (DICT_Find(Folder(), key.c_str(), nullptr, &data) < 0 || !data) return;
    if (STR_CaseCompare(key.c_str(), kParent) == 0) HOTLIST_LeaveFolder();
    else HOTLIST_EnterFolder(reinterpret_cast<Dictionary *>(data));
    HOTLIST_Refresh(-1, 1);
}

void Delete(int row) {
    const int index = Count() - row;
    HOTLIST_DeleteItem(index);
    HOTLIST_Save();
    HOTLIST_Refresh(index, 3);
}

void Edit(int row) { HOTLIST_EditEntry(g_window->shell, Count() - row); }

int Export(const char *path) { return HOTLIST_WriteFile(path); }

// ---- the entry editor ----

void EditorEnd(EntryEditor *editor) {
    DLG_Destroy(&editor->base);
    if (g_window) XtSetSensitive(g_window->shell, True);
}

void OnEditor(Widget widget, XtPointer client, XtPointer) {
    auto *editor = static_cast<EntryEditor *>(client);
    if (DLG_Code(widget) != EDIT_OK) {
        EditorEnd(editor);
        return;
    }
    char *title = XmTextFieldGetString(editor->titleText);
    char *url = XmTextFieldGetString(editor->urlText);
    int index = -1;
    uintptr_t data = 0;
    if (!title || !url || !title[0] || !url[0]) {
        LISTWIN_Bell();
    } else if ((index = DICT_Find(Folder(), editor->originalKey, nullptr, &data)) < 0) {
        LISTWIN_Bell();
    } else {
        // A key another item has already leaves this one as it was.
        if (data) DICT_Rekey(Folder(), index, title, nullptr, data);
        else DICT_Rekey(Folder(), index, url, title, 0);
        HOTLIST_Save();
        HOTLIST_Refresh(index, 1);
    }
    XtFree(title);
    XtFree(url);
    EditorEnd(editor);
}

Widget EditorField(EntryEditor *editor, const char *name, int max, int code) {
    const WinDisplay *d = WIN_Display();
    Widget field = XtVaCreateManagedWidget(
        name, xmTextFieldWidgetClass, editor->base.form, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNmaxLength, max, XmNfontList, d->textFontList, XmNuserData,
        static_cast<intptr_t>(code), XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True,
        XmNhighlightColor, d->foreground, XmNhighlightThickness, 1, nullptr);
    return field;
}

Widget EditorLabel(EntryEditor *editor, const char *name, MessageName message) {
    const WinDisplay *d = WIN_Display();
    XmString text = LISTWIN_Row(MSG_GetString(message));
    Widget label =
        XtVaCreateManagedWidget(name, xmLabelWidgetClass, editor->base.form, XmNcolormap,
                                d->colormap, XmNdepth, d->depth, XmNlabelString, text, XmNfontList,
                                d->labelFontList, XmNalignment, XmALIGNMENT_END, nullptr);
    XmStringFree(text);
    return label;
}

Widget EditorButton(EntryEditor *editor, const char *name, MessageName message, int code, int left,
                    int right) {
    const WinDisplay *d = WIN_Display();
    XmString text = LISTWIN_Row(MSG_GetString(message));
    Widget button = XtVaCreateManagedWidget(
        name, xmPushButtonWidgetClass, editor->buttonForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNlabelString, text, XmNfontList, d->labelFontList, XmNuserData,
        static_cast<intptr_t>(code), XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, left,
        XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, right, XmNnavigationType,
        XmTAB_GROUP, XmNtraversalOn, True, XmNhighlightColor, d->foreground, XmNhighlightThickness,
        1, nullptr);
    XmStringFree(text);
    XtAddCallback(button, XmNactivateCallback, OnEditor, editor);
    return button;
}

void BuildEditor(EntryEditor *editor) {
    const WinDisplay *d = WIN_Display();
    Widget form = XtVaCreateWidget("Edit_URL", xmFormWidgetClass, editor->base.shell, XmNcolormap,
                                   d->colormap, XmNdepth, d->depth, XmNresizePolicy, XmRESIZE_NONE,
                                   XmNx, 8, XmNy, 32, XmNwidth, 450, XmNheight, 155, nullptr);
    editor->base.form = form;
    editor->titleLabel = EditorLabel(editor, "titleLabel", MSG_TITLE_LABEL);
    XtVaSetValues(editor->titleLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNwidth, 38, XmNheight, 20,
                  nullptr);
    editor->titleText = EditorField(editor, "titleText", TITLE_MAX, EDIT_TITLE);
    XtVaSetValues(editor->titleText, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  editor->titleLabel, XmNleftOffset, 5, XmNtopAttachment, XmATTACH_FORM,
                  XmNtopOffset, 15, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    editor->urlLabel = EditorLabel(editor, "urlLabel", MSG_URL);
    XtVaSetValues(editor->urlLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  editor->titleLabel, XmNtopOffset, 20, XmNrightAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, editor->titleLabel, nullptr);
    editor->urlText = EditorField(editor, "urlText", URL_MAX, EDIT_URL);
    XtVaSetValues(editor->urlText, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  editor->titleText, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_WIDGET,
                  XmNleftWidget, editor->titleLabel, XmNleftOffset, 5, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    editor->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, editor->urlText, XmNtopOffset, 5,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, nullptr);
    editor->buttonForm = XtVaCreateManagedWidget(
        "form1", xmFormWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNfractionBase, 7, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, editor->separator,
        XmNtopOffset, -3, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 8, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5,
        nullptr);
    editor->ok = EditorButton(editor, "okButton", MSG_OK, EDIT_OK, 1, 3);
    editor->cancel = EditorButton(editor, "cancelButton", MSG_CANCEL_PADDED, EDIT_CANCEL, 4, 6);
}

const ListButton kButtons[] = {
    {"goTo", MSG_GO_TO_BUTTON, LISTWIN_GO_TO, 1, 19},
    {"delete", MSG_DELETE, LISTWIN_DELETE, 21, 39},
    {"edit", MSG_EDIT, LISTWIN_EDIT, 41, 59},
    {"export", MSG_EXPORT, LISTWIN_EXPORT, 61, 79},
    {"close", MSG_CLOSE, LISTWIN_CLOSE, 81, 99},
};

const ListWindowKind kHotlist = {
    "hotlist",
    "Hot_List",
    "hotList",
    MSG_HOTLIST_WINDOW_TITLE,
    kButtons,
    5,
    100,
    OnSelect,
    GoTo,
    Delete,
    Edit,
    "hotlist.html",
    MSG_EXPORT_HOTLIST_TITLE,
    Export,
};

}  // namespace

void HOTLIST_ShowWindow(void) {
    if (!LISTWIN_Show(&g_window, &kHotlist)) return;
    g_window->selectedKind = KIND_ENTRY;
    HOTLIST_Refresh(-1, 1);
}

void HOTLIST_Refresh(int index, int mode) {
    if (!g_window) return;
    int n = Count();
    if (index < 0) {
        index = g_window->selectedKey ? DICT_Find(Folder(), g_window->selectedKey, nullptr, nullptr)
                                      : -1;
        if (index < 0) index = n - 1;  // the top row
    }
    if (mode == 1) {
        XmListDeleteAllItems(g_window->list);
        for (int i = n - 1; i >= 0; --i) AddRow(i, 0);
    } else if (mode == 2 && n > 0) {
        AddRow(n - 1, 1);
    } else if (mode == 3) {
        XmListDeletePos(g_window->list, n + 1 - index);
    }
    if (n == 0) g_window->selectedKind = KIND_ENTRY;
    LISTWIN_ShowRows(g_window, n, mode == 3 ? n + 1 - index : n - index);
}

void HOTLIST_EditEntry(Widget parent, int index) {
    const char *key = nullptr, *value = nullptr;
    uintptr_t data = 0;
    if (!Folder() || DICT_ItemAt(Folder(), index, &key, &value, &data) != 0) return;
    if (g_window) XtSetSensitive(g_window->shell, False);
    auto *editor = static_cast<EntryEditor *>(MEM_Calloc(1, sizeof(EntryEditor)));
    if (!editor) return;
    editor->base.shell = DLG_CreateShell(MSG_GetString(MSG_EDITOR_TITLE), parent);
    XtVaSetValues(editor->base.shell, XmNwidth, 450, XmNheight, 155, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    BuildEditor(editor);
    snprintf(editor->originalKey, sizeof editor->originalKey, "%s", key ? key : "");
    if (data) {
        XmTextFieldSetString(editor->titleText, const_cast<char *>(key ? key : ""));
        XmTextFieldSetString(editor->urlText, const_cast<char *>("<< NOT USED >>"));
        XtVaSetValues(editor->urlText, XmNeditable, False, nullptr);
        XtSetSensitive(editor->urlLabel, False);
    } else {
        XmTextFieldSetString(editor->titleText, const_cast<char *>(value ? value : ""));
        XmTextFieldSetString(editor->urlText, const_cast<char *>(key ? key : ""));
    }
    DLG_Popup(&editor->base);
    XmProcessTraversal(editor->titleText, XmTRAVERSE_CURRENT);
}

void HOTLIST_AddCurrent(Plan *window) {
    if (!window || !window->url[0]) return;
    const std::string url = window->url, title = window->title;
    if (HOTLIST_AddItem(title.c_str(), url.c_str()) != 1)
        ERR_Report(window, MSG_ALREADY_THERE, {}, {});
}

Widget HOTLIST_Shell(void) { return g_window ? g_window->shell : nullptr; }
