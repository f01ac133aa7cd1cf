// The Save As and Open Local file dialogs.
#include <Xm/FileSB.h>
#include <Xm/Frame.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "conductor/errreport.h"
#include "conductor/safefile.h"
#include "conductor/savename.h"
#include "include/api_view.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/planui.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

// PATH_MAX_TEXT leaves out the terminating NUL, so the record's text buffers are one byte longer.
enum {
    PATH_MAX_TEXT = 1024,
    FORMAT_SLOTS = 5,
    TYPE_BUTTONS = 10,
};

// Where the last confirmed dialog of each kind was; for the whole run.
std::string g_saveAsDirectory;
// Holds a DirPart result: empty, or ending in '/', so that a file pattern can be appended to it
// directly.
std::string g_openLocalDirectory;

// The state of one open Save As dialog. It is allocated zeroed, so unset widgets and format slots
// are null, and it is passed as client data to each callback. SaveAsFinish is the one way out.
struct SaveAsRecord {
    DialogRecord base;  // form: the file selection box
    Widget frame, optionMenu, menuShell, pulldown;
    Widget formatButtons[FORMAT_SLOTS];
    // Index into formatButtons of the chosen format. It stays 0 when no button matches, and goes
    // to the done callback as the result of a confirmed save.
    int format;
    Widget nameLabel;
    char initialName[PATH_MAX_TEXT + 1];
    char path[PATH_MAX_TEXT + 1];
    bool hasPath;
    SaveAsDone done;
    void *data;
};

// The Open Local counterpart of SaveAsRecord. The chosen path is not kept here but passed on as a
// string, and SelectFileEnd closes the dialog for both OK and Cancel.
struct SelectFileRecord {
    DialogRecord base;
    void *data;
    SelectFileDone done;
    Widget frame, optionMenu, menuShell, pulldown;
    Widget typeButtons[TYPE_BUTTONS];
};

// Indexed by a type button's code minus one. Each entry brings its own slash because
// SelectFileType first strips the slashes at the end of the directory.
const char *const kTypeSuffixes[TYPE_BUTTONS] = {"/*.html", "/*.htm", "/*.txt", "/*.gif",  "/*.jpg",
                                                 "/*.jpeg", "/*.au",  "/*.snd", "/*.aiff", "/*"};

// Copies the text out of a Motif string, giving "" for a null one. The unparsed text is a separate
// allocation that must be released with XtFree; the string itself still belongs to the caller.
std::string PlainText(XmString string) {
    if (!string) return "";
    auto *text = static_cast<char *>(
        XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

// Everything up to and including the last '/'; empty without one.
std::string DirPart(const std::string &path) {
    // "/tmp/a.html" gives "/tmp/", while "/tmp/" gives itself, which is how NoFileName recognises
    // a path without a name.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The other half of DirPart: the two results joined give the path back. A path ending in '/' has
// an empty name.
std::string NamePart(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only a plain name: no control characters, and "." and ".." are no names.
std::string CleanName(const std::string &name) {
    // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, pass the test;
    // as negative chars they would be dropped. The dot names are checked last, so a ".." that only
    // appears once a control character is gone is refused too.
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
    return out == "." || out == ".." ? std::string() : out;
}

// Makes the widget a stop of its own for the Tab key, with a one pixel highlight when it has the
// focus. Null is accepted, so the result of a child lookup can be passed straight in.
void TabGroup(Widget widget) {
    if (!widget) return;
    XtVaSetValues(widget, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True, XmNhighlightColor,
                  WIN_Display()->foreground, XmNhighlightThickness, 1, nullptr);
}

// The file selection box with the labels both dialogs share, the help
// button gone and the tab groups set.
Widget BuildBox(Widget shell, const char *name, MessageName selectionLabel, bool allLabelFonts) {
    // The two arrays below are matched by index, so a label and its resource must be added or
    // moved together. MSG_FILTER appears twice because it names both the Apply button and the
    // filter field.
    const WinDisplay *d = WIN_Display();
    const MessageName numbers[] = {MSG_OK,          MSG_CANCEL, MSG_FILTER,    MSG_FILTER,
                                   MSG_DIRECTORIES, MSG_FILES,  selectionLabel};
    const char *resources[] = {
        XmNokLabelString,      XmNcancelLabelString,   XmNapplyLabelString,    XmNfilterLabelString,
        XmNdirListLabelString, XmNfileListLabelString, XmNselectionLabelString};
    XmString labels[7];
    Arg args[24];
    Cardinal n = 0;
    for (int i = 0; i < 7; ++i) {
        labels[i] = DLG_Compound(MSG_GetString(numbers[i]));
        // The increment stands outside XtSetArg because that macro evaluates its first argument
        // twice, and args[n++] would advance two slots. At most 20 of the 24 slots are filled.
        XtSetArg(args[n], const_cast<char *>(resources[i]), labels[i]), ++n;
    }
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    XtSetArg(args[n], XmNtextFontList, allLabelFonts ? d->labelFontList : d->boldFontList), ++n;
    XtSetArg(args[n], XmNbuttonFontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNlabelFontList, d->labelFontList), ++n;
    if (allLabelFonts) XtSetArg(args[n], XmNdefaultFontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
    XtSetArg(args[n], XmNfileTypeMask, XmFILE_REGULAR), ++n;
    // Otherwise the box would take itself down on OK or Cancel. It has to stay up when the path
    // names no file or while the replace question is open.
    XtSetArg(args[n], XmNautoUnmanage, False), ++n;
    XtSetArg(args[n], XmNx, 90), ++n;
    XtSetArg(args[n], XmNy, 196), ++n;
    XtSetArg(args[n], XmNwidth, 534), ++n;
    XtSetArg(args[n], XmNheight, 441), ++n;
    Widget box = XtCreateWidget(name, xmFileSelectionBoxWidgetClass, shell, args, n);
    // The box keeps its own copies of the labels, so these can be freed once it is created.
    for (XmString label : labels) XmStringFree(label);
    XtUnmanageChild(XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    for (unsigned char child :
         {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_APPLY_BUTTON}) {
        Widget button = XmFileSelectionBoxGetChild(box, child);
        XtVaSetValues(button, XmNfontList, d->labelFontList, nullptr);
        TabGroup(button);
    }
    for (unsigned char child :
         {XmDIALOG_FILTER_TEXT, XmDIALOG_DIR_LIST, XmDIALOG_LIST, XmDIALOG_TEXT})
        TabGroup(XmFileSelectionBoxGetChild(box, child));
    for (unsigned char child : {XmDIALOG_FILTER_TEXT, XmDIALOG_TEXT})
        XtVaSetValues(XmFileSelectionBoxGetChild(box, child), XmNcursorPositionVisible, True,
                      nullptr);
    return box;
}

// The frame in the box's work area with an option menu on a pulldown.
void BuildMenu(Widget box, MessageName label, Widget *frame, Widget *optionMenu, Widget *menuShell,
               Widget *pulldown) {
    // The option menu is made without a submenu, because the pulldown is still empty here. The
    // caller adds the buttons and then sets XmNsubMenuId.
    const WinDisplay *d = WIN_Display();
    *frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, box, XmNcolormap, d->colormap,
                                     XmNdepth, d->depth, XmNwidth, 512, XmNheight, 38, nullptr);
    *menuShell = XtVaCreatePopupShell("pulldownMenuMenuShell", xmMenuShellWidgetClass, *frame,
                                      XmNwidth, 1, XmNheight, 1, XmNcolormap, d->colormap, XmNdepth,
                                      d->depth, XmNvisual, d->visual, nullptr);
    *pulldown =
        XtVaCreateWidget("pulldownMenu", xmRowColumnWidgetClass, *menuShell, XmNrowColumnType,
                         XmMENU_PULLDOWN, XmNx, 0, XmNy, 0, XmNwidth, 114, XmNheight, 124,
                         XmNcolormap, d->colormap, XmNdepth, d->depth, nullptr);
    XmString text = DLG_Compound(MSG_GetString(label));
    Arg args[12];
    Cardinal n = 0;
    XtSetArg(args[n], XmNlabelString, text), ++n;
    XtSetArg(args[n], XmNspacing, 50), ++n;
    XtSetArg(args[n], XmNx, 2), ++n;
    XtSetArg(args[n], XmNy, 2), ++n;
    XtSetArg(args[n], XmNwidth, 508), ++n;
    XtSetArg(args[n], XmNheight, 34), ++n;
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    *optionMenu = XmCreateOptionMenu(*frame, const_cast<char *>("optionMenu"), args, n);
    XmStringFree(text);
    TabGroup(*optionMenu);
    XtManageChild(*optionMenu);
}

// The code is stored in the button's XmNuserData. The cast to intptr_t matters: Xt reads a
// pointer-sized value from the argument list, and a plain int could be read at the wrong width.
Widget MenuButton(Widget pulldown, const char *name, const char *label, int code) {
    const WinDisplay *d = WIN_Display();
    XmString text = DLG_Compound(label);
    Widget button = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, pulldown, XmNlabelString,
                                            text, XmNfontList, d->labelFontList, XmNuserData,
                                            static_cast<intptr_t>(code), XmNcolormap, d->colormap,
                                            XmNdepth, d->depth, nullptr);
    XmStringFree(text);
    return button;
}

// Sized like the box from BuildBox. Explicit focus policy lets the keyboard focus be placed with
// XmProcessTraversal and moved between the tab groups, instead of following the pointer.
Widget Shell(Widget parent, const char *title, const char *iconName) {
    Widget shell = DLG_CreateShell(title, parent);
    if (shell)
        XtVaSetValues(shell, XmNtitle, title, XmNiconName, iconName, XmNwidth, 534, XmNheight, 441,
                      XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    return shell;
}

// Reports message 307 for a path that names no file; true when it did.
bool NoFileName(Plan *window, const std::string &path) {
    // A path equals its directory part when it is empty or ends in '/': "" and "/tmp/" are
    // reported, "/tmp/a" is not. The dialog stays open so that the user can correct the name.
    if (path != DirPart(path)) return false;
    char text[PATH_MAX_TEXT + 128];
    snprintf(text, sizeof text, MSG_GetString(MSG_INVALID_NAME), path.c_str());
    ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(text), {});
    return true;
}

// ---- Save As ----

void SaveAsFinish(SaveAsRecord *record, int result) {
    // Closes the dialog and reports to the caller. A result of 0 means confirmed and is replaced
    // by the format index; a negative one means cancelled and comes with a null path. With format
    // 3, OK ends in done(window, 3, path, data) and Cancel in done(window, -1, nullptr, data).
    Plan *window = record->base.window;
    SaveAsDone done = record->done;
    void *data = record->data;
    const std::string path = record->path;
    const bool hasPath = result >= 0;
    if (result == 0) result = record->format;
    // What done needs has been copied into locals by now, since the record must not be used after
    // this call.
    DLG_Destroy(&record->base);
    if (done) done(window, result, hasPath ? path.c_str() : nullptr, data);
}

// Answer 1 goes ahead with the path and format that SaveAsOK stored. With another answer the
// dialog is made usable again and nothing is saved.
void SaveAsReplaceAnswered(void *, int answer, void *, void *client) {
    auto *record = static_cast<SaveAsRecord *>(client);
    if (answer == 1) {
        SaveAsFinish(record, 0);
        return;
    }
    XtSetSensitive(record->base.shell, True);
}

// Stores the path and format in the record first, because the replace question is answered later
// in a callback that has only the record to work from.
void SaveAsOK(Widget, XtPointer client, XtPointer call) {
    auto *record = static_cast<SaveAsRecord *>(client);
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    snprintf(record->path, sizeof record->path, "%s",
             PlainText(cbs ? cbs->value : nullptr).c_str());
    record->hasPath = true;
    // Remembered before the name is checked, so confirming just "/tmp/" is refused but still makes
    // that the starting directory of the next dialog.
    g_saveAsDirectory = DirPart(record->path);
    if (NoFileName(record->base.window, record->path)) return;
    // XmNmenuHistory is the button last picked from the option menu. Its slot number is the
    // format; the null test keeps empty slots from matching when there is no such button.
    Widget chosen = nullptr;
    XtVaGetValues(record->optionMenu, XmNmenuHistory, &chosen, nullptr);
    for (int i = 0; i < FORMAT_SLOTS; ++i)
        if (chosen && record->formatButtons[i] == chosen) record->format = i;
    // Whatever is at the name is asked about, as every save does: a file
    // that cannot be read, or a link (even one that points nowhere).
    if (SAFEFILE_AsksBeforeReplacing(record->path)) {
        // Blocks the dialog while the question is open, so that OK cannot be pressed again and the
        // stored path cannot change under it. SaveAsReplaceAnswered lifts this.
        XtSetSensitive(record->base.shell, False);
        DLG_MessageBox(record->base.shell,
                       ShownText::Words(SAFEFILE_ReplaceQuestion(record->path).c_str()), 1,
                       SaveAsReplaceAnswered, record);
        return;
    }
    SaveAsFinish(record, 0);
}

// Keeps the file name when the user moves to another directory. With a stored path of
// "/home/u/notes.html" and a callback value of "/tmp/", the field becomes "/tmp/notes.html". The
// name is taken from the record, not from the text field.
void SaveAsFilter(Widget, XtPointer client, XtPointer call) {
    auto *record = static_cast<SaveAsRecord *>(client);
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    std::string name;
    if (record->hasPath) name = NamePart(record->path);
    else if (record->initialName[0]) name = NamePart(record->initialName);
    std::string text =
        (DirPart(PlainText(cbs ? cbs->value : nullptr)) + name).substr(0, PATH_MAX_TEXT);
    XmTextFieldSetString(XmFileSelectionBoxGetChild(record->base.form, XmDIALOG_TEXT),
                         const_cast<char *>(text.c_str()));
    snprintf(record->path, sizeof record->path, "%s", text.c_str());
    record->hasPath = true;
}

// Ends with -1, which SaveAsFinish turns into a null path for the caller. The remembered directory
// is left as it was.
void SaveAsCancel(Widget, XtPointer client, XtPointer) {
    auto *record = static_cast<SaveAsRecord *>(client);
    record->path[0] = '\0';
    record->initialName[0] = '\0';
    SaveAsFinish(record, -1);
}

// Offers the formats the view lists for itself, or a fixed set when there is no view to ask. If
// the view does not answer the query with 1, the menu gets no buttons and the format stays 0.
void BuildFormats(SaveAsRecord *record) {
    Plan *window = record->base.window;
    const API_View *api = window ? window->viewTable : nullptr;
    if (window && window->view && api && api->QueryCommand) {
        ViewSaveFormat formats[FORMAT_SLOTS] = {};
        // format_count goes in as the room available and is read back as the number of formats.
        // The loop also stops at FORMAT_SLOTS, in case the view reports more than fit.
        ViewSaveRequest list = {FORMAT_SLOTS, formats, nullptr, 0, 0, 0};
        if (api->QueryCommand(window->view, VIEW_CMD_SAVE, &list) != 1) return;
        for (int i = 0; i < list.format_count && i < FORMAT_SLOTS; ++i)
            record->formatButtons[i] =
                MenuButton(record->pulldown, "pushButton", formats[i].name, i);
    } else {
        record->formatButtons[0] =
            MenuButton(record->pulldown, "pushButton1", MSG_GetString(MSG_PLAIN_TEXT), 0);
        // Slot 1 is left empty in the fixed set. The slot number is what the caller receives as
        // the format, so closing the gap would change the meaning of the later ones.
        record->formatButtons[2] =
            MenuButton(record->pulldown, "pushButton3", MSG_GetString(MSG_POSTSCRIPT), 2);
        record->formatButtons[3] = MenuButton(record->pulldown, "pushButton4", "HTML", 3);
        record->formatButtons[4] =
            MenuButton(record->pulldown, "pushButton5", MSG_GetString(MSG_FORMAT_BINARY), 4);
    }
    XtVaSetValues(record->optionMenu, XmNsubMenuId, record->pulldown, nullptr);
    // Preselects the first button present, so that SaveAsOK finds a format even if the user never
    // opens the menu.
    for (Widget button : record->formatButtons)
        if (button) {
            XtVaSetValues(record->optionMenu, XmNmenuHistory, button, nullptr);
            break;
        }
}

// ---- Open Local ----

void SelectFileEnd(SelectFileRecord *record, int ok, const std::string &path) {
    // The fields are copied before the record goes away; path is the caller's own string and
    // outlives it. On Cancel done receives ok 0 and an empty path, not a null one as in Save As.
    Plan *window = record->base.window;
    SelectFileDone done = record->done;
    void *data = record->data;
    DLG_Destroy(&record->base);
    // Sends the requests that remove the dialog now, so it does not linger on the screen while
    // done is at work.
    if (WIN_Display()) XFlush(WIN_Display()->display);
    if (done) done(window, ok, path.c_str(), data);
}

void SelectFileOK(Widget, XtPointer client, XtPointer call) {
    auto *record = static_cast<SelectFileRecord *>(client);
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    const std::string path = PlainText(cbs ? cbs->value : nullptr).substr(0, PATH_MAX_TEXT);
    // As in Save As, the directory is remembered even when the path turns out to name no file.
    g_openLocalDirectory = DirPart(path);
    if (NoFileName(record->base.window, path)) return;
    SelectFileEnd(record, 1, path);
}

void SelectFileCancel(Widget, XtPointer client, XtPointer) {
    SelectFileEnd(static_cast<SelectFileRecord *>(client), 0, "");
}

void SelectFileType(Widget button, XtPointer client, XtPointer) {
    auto *record = static_cast<SelectFileRecord *>(client);
    const int code = DLG_Code(button);
    XmString directory = nullptr;
    XtVaGetValues(record->base.form, XmNdirectory, &directory, nullptr);
    std::string mask = PlainText(directory);
    // Reading a string resource from a Motif widget returns a copy, which the reader must free.
    XmStringFree(directory);
    while (!mask.empty() && mask.back() == '/') mask.pop_back();
    mask += code >= 1 && code <= 9 ? kTypeSuffixes[code - 1] : "/*";
    XmString search = DLG_Compound(mask.c_str());
    XmFileSelectionDoSearch(record->base.form, search);
    XmStringFree(search);
}

}  // namespace

// Writes the file name suggested for a URL, cut to size - 1 characters and terminated.
void SAVEAS_BaseName(const char *url, char *out, size_t size) {
    snprintf(out, size, "%s", SAVENAME_FromURL(Url(url)).c_str());
}

// Returns without calling done when there is no display, no shell to sit over, or no memory.
// Otherwise it returns with the dialog up, and done is called later from SaveAsFinish.
void SAVEAS_Show(Plan *window, Widget parent, const char *initialPath, const char *title,
                 SaveAsDone done, void *data) {
    PlanUI *ui = WIN_UI(window);
    Widget over = ui && ui->shell ? ui->shell : parent;
    if (!WIN_Display() || !over) return;
    auto *record = static_cast<SaveAsRecord *>(MEM_Calloc(1, sizeof(SaveAsRecord)));
    if (!record) return;
    snprintf(record->initialName, sizeof record->initialName, "%s", initialPath ? initialPath : "");
    record->base.window = window;
    record->done = done;
    record->data = data;
    const char *saveAs = MSG_GetString(MSG_SAVE_AS_TITLE);
    record->base.shell = Shell(over, saveAs, saveAs);
    Widget box = BuildBox(record->base.shell, "SaveAs", MSG_NAME_LABEL, false);
    record->base.form = box;
    record->nameLabel = XmFileSelectionBoxGetChild(box, XmDIALOG_SELECTION_LABEL);
    BuildMenu(box, MSG_FORMAT_LABEL, &record->frame, &record->optionMenu, &record->menuShell,
              &record->pulldown);
    // Needs the option menu and pulldown that BuildMenu has just stored in the record.
    BuildFormats(record);
    XtAddCallback(box, XmNokCallback, SaveAsOK, record);
    XtAddCallback(box, XmNapplyCallback, SaveAsFilter, record);
    XtAddCallback(box, XmNcancelCallback, SaveAsCancel, record);

    // The proposed name is a plain name in the proposed (or last) directory.
    const std::string name = CleanName(NamePart(record->initialName)).substr(0, PATH_MAX_TEXT - 2);
    // A directory in the proposed path wins over the remembered one. If both are empty the mask is
    // just "*", and the box settles the directory itself.
    std::string dir = DirPart(record->initialName);
    if (dir.empty()) dir = g_saveAsDirectory;
    XmString mask = DLG_Compound((dir + "*").c_str());
    XmFileSelectionDoSearch(box, mask);
    XmStringFree(mask);
    XmString spec = nullptr;
    // Read only after the search, when the box has worked out the directory. The proposed name is
    // appended to this text.
    XtVaGetValues(box, XmNdirSpec, &spec, nullptr);
    std::string path = PlainText(spec);
    XmStringFree(spec);
    // The directory part is cut, not the name: a name of 10 characters leaves 1014 for the
    // directory, so the sum stays within PATH_MAX_TEXT and fits the record.
    path = path.substr(0, PATH_MAX_TEXT - name.size()) + name;
    snprintf(record->path, sizeof record->path, "%s", path.c_str());
    record->hasPath = true;
    XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT),
                         const_cast<char *>(path.c_str()));
    XtVaSetValues(record->base.shell, XmNtitle, title ? title : saveAs, nullptr);
    XmString label = DLG_Compound(MSG_GetString(MSG_NAME_LABEL));
    XtVaSetValues(record->nameLabel, XmNlabelString, label, nullptr);
    XmStringFree(label);
    DLG_Popup(&record->base);
    // Comes after the popup because a widget that is not yet on the screen cannot take the focus.
    XmProcessTraversal(XmFileSelectionBoxGetChild(box, XmDIALOG_FILTER_TEXT), XmTRAVERSE_CURRENT);
}

// Needs a window with a shell, and returns without calling done when that, the display or memory
// is missing. A null title becomes the standard one.
void SELFILE_Show(Plan *window, int showTypeMenu, const char *pattern, const char *title,
                  SelectFileDone done, void *data) {
    PlanUI *ui = WIN_UI(window);
    if (!WIN_Display() || !ui || !ui->shell) return;
    if (!title) title = MSG_GetString(MSG_SELECT_FILE);
    auto *record = static_cast<SelectFileRecord *>(MEM_Calloc(1, sizeof(SelectFileRecord)));
    if (!record) return;
    record->base.window = window;
    record->done = done;
    record->data = data;
    record->base.shell = Shell(ui->shell, title, title);
    Widget box = BuildBox(record->base.shell, "selfile", MSG_SELECTION, true);
    record->base.form = box;
    BuildMenu(box, MSG_FILE_TYPE, &record->frame, &record->optionMenu, &record->menuShell,
              &record->pulldown);
    // Codes run from 1 to 10, one above the index, as SelectFileType expects. The labels come from
    // a run of messages in the same order as kTypeSuffixes, so the two must be kept in step.
    for (int i = 0; i < TYPE_BUTTONS; ++i) {
        char name[16];
        snprintf(name, sizeof name, "pushButton%d", i + 1);
        record->typeButtons[i] = MenuButton(record->pulldown, name,
                                            MSG_GetString(MSG_InRun(MSG_RUN_FIRST_TYPE, i)), i + 1);
        XtAddCallback(record->typeButtons[i], XmNactivateCallback, SelectFileType, record);
    }
    XtVaSetValues(record->optionMenu, XmNsubMenuId, record->pulldown, nullptr);
    XtAddCallback(box, XmNokCallback, SelectFileOK, record);
    XtAddCallback(box, XmNcancelCallback, SelectFileCancel, record);
    const std::string mask = g_openLocalDirectory + (pattern && pattern[0] ? pattern : "*");
    XmString search = DLG_Compound(mask.c_str());
    XmFileSelectionDoSearch(box, search);
    XmStringFree(search);
    // The type menu is built either way; leaving its frame unmanaged is what hides it.
    if (showTypeMenu) XtManageChild(record->frame);
    else XtUnmanageChild(record->frame);
    DLG_Popup(&record->base);
    XmProcessTraversal(XmFileSelectionBoxGetChild(box, XmDIALOG_FILTER_TEXT), XmTRAVERSE_CURRENT);
}
