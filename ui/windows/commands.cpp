// The command dispatcher, the sensitivity rules and the confirmations.
#include "ui/windows/commands.h"

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "conductor/errreport.h"
#include "conductor/loadurl.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "conductor/window.h"
#include "include/api_ids.h"
#include "include/api_view.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/hotlistwin.h"
#include "ui/windows/planui.h"
#include "ui/windows/progress.h"
#include "ui/windows/widgets.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winmenu.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    URL_SIZE = 1024,
    CWD_MAX = 511,
    SAVE_FORMATS = 5,
};

void Sensitive(Widget widget, bool on) {
    if (widget) XtSetSensitive(widget, on ? True : False);
}

// Loads a URL with GET into the window, or a new window for NULL.
int Load(Plan *window, const char *url, uint32_t flags) {
    PLAN_UserLoads(window);
    LoadRequest load;
    LOADREQ_Init(&load, url, "GET");
    return CD_LoadURL(&load, {window, nullptr, flags});
}

// Asks the question over the window's shell; the shell stays insensitive
// until the answer.
void Ask(Plan *window, MessageName message, MessageBoxDone done) {
    Widget shell = WIN_GetShell(window);
    if (!shell) return;
    DLG_MessageBox(shell, ShownText::Words(MSG_GetString(message)), 1, done, window);
    XtSetSensitive(shell, False);
}

// The window is about to go: the Close item's disarm callback must not
// reach it afterwards.
void CloseNow(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    if (w && w->close) XtRemoveCallback(w->close, XmNdisarmCallback, MENU_DisarmHelp, window);
    WIN_Close(window);
}

// The window is still open (the question may outlive it).
bool Alive(Plan *window) {
    for (Plan *w = PLAN_First(); w; w = w->next)
        if (w == window) return true;
    return false;
}

}  // namespace

void MENU_Dispatch(Widget widget, XtPointer, XtPointer call) {
    Plan *window = WIN_FromWidget(widget);
    if (!window) return;
    WIN_SetCurrent(window);
    PlanWidgets *w = WIN_Widgets(window);
    if (w && w->documentParent) XmUpdateDisplay(w->documentParent);
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    MENU_RunCommand(window, DLG_Code(widget), widget, cbs ? cbs->event : nullptr);
}

void MENU_RunCommand(Plan *window, int code, Widget widget, XEvent *event) {
    const WinShellServices *shell = WIN_Shell();
    // Every command is named, without a default, so that one added to the
    // list and forgotten here does not build; a code that names none does
    // nothing.
    switch (static_cast<WinCommand>(code)) {
    case CMD_NEW_WINDOW: {
        char home[URL_SIZE] = "";
        if (shell->HomeURL) shell->HomeURL(home);
        Load(nullptr, home, LOAD_NEW_WINDOW);
        break;
    }
    case CMD_OPEN_URL:
        OPENURL_Show(window);
        break;
    case CMD_OPEN_LOCAL:
        WIN_OpenLocal(window);
        break;
    case CMD_SAVE_AS: {
        char name[URL_SIZE];
        MENU_ProposedName(window, name, sizeof name);
        SAVEAS_Show(window, WIN_GetShell(window), name, "Save As", MENU_SaveAsDone, nullptr);
        break;
    }
    case CMD_FIND:
        FIND_Show(window);
        break;
    case CMD_CLOSE:
        MENU_ConfirmClose(window);
        break;
    case CMD_PRINT:
        PLAN_Print(window);
        break;
    case CMD_EXIT:
        MENU_ConfirmExit(window);
        break;
    case CMD_FIND_AGAIN:
        WIN_FindAgain(window, 0);
        break;
    case CMD_VIEW_SOURCE:
        PLAN_ViewSource(window);
        break;
    case CMD_PREFERENCES:
        if (shell->ShowPreferences) shell->ShowPreferences(window);
        break;
    case CMD_HISTORY:
        WINHIST_ShowWindow();
        break;
    case CMD_HOTLIST:
        HOTLIST_ShowWindow();
        break;
    case CMD_ADD_TO_HOTLIST:
        HOTLIST_AddCurrent(window);
        break;
    case CMD_TILE:
        WIN_Tile();
        break;
    case CMD_CASCADE:
        WIN_Cascade();
        break;
    case CMD_RAISE_WINDOW:
        MENU_RaiseFromToggle(window, widget);
        break;
    case CMD_BACK:
        PLAN_UserLoads(window);
        PLAN_GoBack(window);
        break;
    case CMD_FORWARD:
        PLAN_UserLoads(window);
        PLAN_GoForward(window);
        break;
    case CMD_HOME:
        PLAN_UserLoads(window);
        WIN_GoHome(window);
        break;
    case CMD_LOAD_MISSING_IMAGES:
        WIN_LoadMissingImages(window);
        break;
    case CMD_RELOAD:
        PLAN_UserLoads(window);
        PLAN_Reload(window);
        break;
    case CMD_ABOUT:
        ABOUT_Show(window);
        break;
    case CMD_HELP_PAGE:
        PLAN_UserLoads(window);
        WIN_ShowHelpPage(window);
        break;
    case CMD_HELPERS:
        if (shell->ShowHelpers) shell->ShowHelpers(window);
        break;
    case CMD_STOP:
        // Only events in the issuing widget's own window stop the loads.
        if (widget && event && event->xany.window == XtWindow(widget)) {
            PLAN_Stop(window);
            // Nothing may be left to stop: a refresh has no progress entry.
            MENU_UpdateSensitivity(window);
        }
        break;
    case CMD_CLOSE_ALL:
    case CMD_PAGE_SETUP:
    case CMD_PRINTER_SETUP:
    case CMD_SELECT_ALL:
    case CMD_SECURITY:
        // Commands without an action.
        break;
    }
}

// ---- sensitivity ----

void MENU_UpdateSensitivity(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    if (!window || window->type == PLAN_TYPE_VIEWER || !w) return;
    const int level = WAIT_GetLevel(window);
    const bool busy = WAIT_IsBusy(window);
    const bool view = window->view != nullptr;
    const bool url = window->url[0] != '\0';
    Sensitive(w->tbStop, WIN_UI(window)->waitTop != nullptr || PLAN_RefreshPending(window));
    const bool shown = view && url && !busy;
    for (Widget control : {w->reload, w->tbReload, w->addToHotList, w->tbAddToHotList, w->print,
                           w->tbPrint, w->find, w->tbFind})
        Sensitive(control, shown);
    const API_View *api = window->viewTable;
    const bool images = view && level <= 1 && api && api->QueryCommand &&
                        api->QueryCommand(window->view, VIEW_CMD_LOAD_IMAGES, nullptr) == 1;
    Sensitive(w->loadMissingImages, images);
    Sensitive(w->tbLoadMissingImages, images);
    Sensitive(w->selectAll, false);
    const bool again = shown && window->findText[0] != '\0';
    Sensitive(w->findAgain, again);
    Sensitive(w->tbFindAgain, again);
    for (Widget control : {w->saveAs, w->tbSaveAs, w->viewSource})
        Sensitive(control, view && !busy);
    for (Widget control : {w->about, w->helpPage, w->tbHelp, w->history}) Sensitive(control, true);
    const bool back = PLAN_CanGoBack(window) && !busy;
    const bool forward = PLAN_CanGoForward(window) && !busy;
    Sensitive(w->back, back);
    Sensitive(w->arrowLeft, back);
    Sensitive(w->forward, forward);
    Sensitive(w->arrowRight, forward);
    Sensitive(w->tile, WIN_CountByType(5) > 1);
    Sensitive(w->cascade, WIN_CountByType(5) > 1);
    // The URL field stays sensitive through loads: the keys typed into it
    // during one are the user's next address.
    URL_ShowState(window);
}

void MENU_NavigateCascading(Widget, XtPointer window, XtPointer call) {
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    if (cbs && cbs->reason == XmCR_CASCADING) MENU_UpdateSensitivity(static_cast<Plan *>(window));
}

void WIN_ShowURL(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    PlanWidgets *w = WIN_Widgets(window);
    if (!w || window->type != PLAN_TYPE_BROWSER || !window->url[0] || !w->urlText ||
        window->urlTyped)
        return;
    char *text = XmTextFieldGetString(w->urlText);
    const bool same = text && strcmp(text, PLAN_ShownURL(window)) == 0;
    XtFree(text);
    // The field's change callback tells this from the user's typing.
    ui->showingURL = 1;
    if (same) {
        // The same address again (a page that reloads itself) leaves the
        // field as it is, what the user selected in it still selected; its
        // label follows the page shown now.
        XmAnyCallbackStruct changed = {XmCR_VALUE_CHANGED, nullptr};
        URL_TextChanged(w->urlText, window, &changed);
    } else {
        XmTextFieldSetString(w->urlText, const_cast<char *>(PLAN_ShownURL(window)));
    }
    ui->showingURL = 0;
}

void WIN_RefreshControls(Plan *window) {
    WIN_ShowURL(window);
    MENU_UpdateSensitivity(window);
}

// ---- close and exit ----

void MENU_ConfirmClose(Plan *window) {
    if (!window) return;
    const bool last = PLAN_IsLastBrowserWindow(window) != 0;
    const WinShellServices *shell = WIN_Shell();
    const bool running = shell->TasksRunning && shell->TasksRunning();
    if (last || (window->type == PLAN_TYPE_BROWSER && running)) {
        Ask(window, last ? MSG_EXIT_QUESTION : MSG_CLOSE_QUESTION, MENU_CloseAnswered);
        return;
    }
    CloseNow(window);
}

void MENU_CloseAnswered(void *, int answer, void *, void *client) {
    auto *window = static_cast<Plan *>(client);
    if (!Alive(window)) return;
    if (Widget shell = WIN_GetShell(window)) XtSetSensitive(shell, True);
    if (answer == 1) CloseNow(window);
}

void MENU_ConfirmExit(Plan *window) {
    const WinShellServices *shell = WIN_Shell();
    if (!(shell->TasksRunning && shell->TasksRunning())) {
        if (shell->Quit) shell->Quit(0);
        return;
    }
    Ask(window, MSG_EXIT_QUESTION, MENU_ExitAnswered);
}

void MENU_ExitAnswered(void *, int answer, void *, void *client) {
    auto *window = static_cast<Plan *>(client);
    if (Alive(window))
        if (Widget shell = WIN_GetShell(window)) XtSetSensitive(shell, True);
    if (answer == 1 && WIN_Shell()->Quit) WIN_Shell()->Quit(0);
}

// ---- small commands ----

void WIN_GoHome(Plan *window) {
    const WinShellServices *shell = WIN_Shell();
    char home[URL_SIZE] = "";
    if (shell->HomeURL) shell->HomeURL(home);
    int result = RC_FAIL;
    if (home[0]) result = Load(window, home, CD_MakeLoadFlags(1, 0, 0, 0));
    if (!home[0] || result < 0) {
        char initial[URL_SIZE] = "";
        if (shell->InitialURL) shell->InitialURL(initial);
        if (STR_CaseCompare(initial, home) != 0)
            Load(window, initial, CD_MakeLoadFlags(1, 0, 0, 0));
    }
    WIN_RefreshControls(window);
}

void WIN_ShowHelpPage(Plan *window) {
    const char *root = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory");
    const char *file = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Help_File");
    bool found = false;
    char path[URL_SIZE + CWD_MAX + 8];
    if (file && file[0]) {
        char cwd[CWD_MAX + 1];
        if (root && root[0]) {
            found = snprintf(path, sizeof path, "%s/help/%s", root, file) < (int)sizeof path;
        } else if (getcwd(cwd, sizeof cwd)) {
            found = snprintf(path, sizeof path, "%s/help/%s", cwd, file) < (int)sizeof path;
        }
    }
    if (found) {
        WIN_LoadFile(nullptr, path);
        return;
    }
    ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(MSG_GetString(MSG_NO_HELP_DIRECTORY)),
               ShownText::Words(MSG_GetString(MSG_SET_HELP_PATH)));
}

void WIN_FindAgain(Plan *window, int fromTop) {
    WAIT_AnimateGlobe(window, 1);
    const int found = fromTop ? PLAN_FindWithOption(window) : PLAN_Find(window);
    // A search that ends without a match says so: the view stays as it was
    // and would leave the user guessing.
    if (!found && window->view)
        ERR_Report(window, MSG_TEXT_NOT_FOUND, ShownText::Words(window->findText), {});
    PlanWidgets *w = WIN_Widgets(window);
    if (w) {
        const bool again = window->view && window->findText[0];
        Sensitive(w->findAgain, again);
        Sensitive(w->tbFindAgain, again);
    }
    WAIT_AnimateGlobe(window, 0);
}

void WIN_LoadMissingImages(Plan *window) {
    if (window && window->view && window->viewTable && window->viewTable->DoCommand)
        window->viewTable->DoCommand(window->view, VIEW_CMD_LOAD_IMAGES, nullptr);
}

void WIN_OpenLocal(Plan *window) {
    SELFILE_Show(window, 1, "*.html", MSG_GetString(MSG_OPEN_LOCAL_TITLE), WIN_OpenLocalDone,
                 nullptr);
}

void WIN_OpenLocalDone(Plan *window, int ok, const char *path, void *) {
    if (ok) WIN_LoadFile(window, path);
}

void MENU_ProposedName(Plan *window, char *out, int size) {
    // The page's URL names the file as a link saved to disk would.
    SAVEAS_BaseName(window ? window->url : "", out, static_cast<size_t>(size));
}

void MENU_SaveAsDone(Plan *window, int format, const char *path, void *) {
    if (format == -1 || !path || !window || !window->view || !window->viewTable ||
        !window->viewTable->DoCommand)
        return;
    auto *formats = static_cast<ViewSaveFormat *>(MEM_Calloc(SAVE_FORMATS, sizeof(ViewSaveFormat)));
    if (!formats) {
        ERR_ReportSaveFailure(window, path, ENOMEM);
        return;
    }
    // A view that fetches its document again writes the file itself once
    // the data is in, whole or not at all, and says so in the status line:
    // it gets the path itself, since a file renamed now would stay empty.
    ViewSaveRequest query = {SAVE_FORMATS, formats, nullptr, 0, format, 0};
    if (window->viewTable->QueryCommand &&
        window->viewTable->QueryCommand(window->view, VIEW_CMD_SAVE, &query) == 1 &&
        query.written_later) {
        ViewSaveRequest save = {SAVE_FORMATS, formats, path, 0, format, 0};
        errno = 0;
        const bool started = window->viewTable->DoCommand(window->view, VIEW_CMD_SAVE, &save) == 1;
        const int reason = errno;
        MEM_Free(formats);
        if (!started) ERR_ReportSaveFailure(window, path, reason);
        return;
    }
    // The view writes a new file beside the target by its name, which
    // replaces the target only once it is whole: a failed save leaves the
    // old file. The system's reason for a failure is kept for the message.
    SafeFile file;
    errno = 0;
    bool saved = SAFEFILE_OpenDocument(&file, path) == 1;
    int reason = errno;
    if (saved) {
        ViewSaveRequest save = {SAVE_FORMATS, formats, file.temp, 0, format, 0};
        errno = 0;
        saved = window->viewTable->DoCommand(window->view, VIEW_CMD_SAVE, &save) == 1;
        if (saved) saved = SAFEFILE_CommitWritten(&file) == 1;
        else SAFEFILE_Abort(&file);
        reason = errno;
    }
    MEM_Free(formats);
    if (!saved) ERR_ReportSaveFailure(window, path, reason);
    else SAFEFILE_ReportSaved(window, path);
}
