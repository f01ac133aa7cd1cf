// The Preferences dialog's frame: the shell, the row of page toggles, the
// page area with its seven pages, OK and Cancel, switching pages, and the
// one callback that every control calls.
#include "ui/prefs/prefdlg.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "runtime/mem.h"
#include "runtime/messages.h"
#include "ui/prefs/prefwidgets.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

// One page of the selector. The id does double duty: it names the page and is also the code its
// toggle carries, which is how the callback knows which page to show.
struct PageEntry {
    int32_t id;
    const char *toggle;
    MessageName label;
};

// The selector's order; Printing comes fourth.
const PageEntry kPages[7] = {
    {PREFS_PAGE_DISPLAY, "display_pref", MSG_PREFS_DISPLAY},
    {PREFS_PAGE_FONTS, "fonts_pref", MSG_PREFS_FONTS},
    {PREFS_PAGE_COLORS, "colors_pref", MSG_PREFS_COLORS},
    {PREFS_PAGE_PRINTING, "print_pref", MSG_PREFS_PRINTING},
    {PREFS_PAGE_CACHE, "cache_pref", MSG_PREFS_CACHE},
    {PREFS_PAGE_PROXIES, "proxies_pref", MSG_PREFS_PROXIES},
    {PREFS_PAGE_MISC, "misc_pref", MSG_PREFS_MISC},
};

// A table of null functions, so that g_services always points at something. Callers test the
// single function they want, as the Fonts page does, and not the table.
const PrefsDialogServices kNoServices = {};
const PrefsDialogServices *g_services = &kNoServices;

// The page shown last in any dialog; it outlives the dialogs.
int32_t g_lastPage = PREFS_PAGE_NONE;
// The one open dialog: preferences are global, so a second dialog would
// only edit the same values from a stale copy.
PrefsDialog *g_open = nullptr;

// Ready-made argument lists, one for each kind of widget, which the pages pass to Xt as nested
// lists so that all controls share colormap, depth, fonts and focus highlight.
struct Looks {
    XtVarArgsList plain, label, control, toggle, field;
};

// Builds the lists on the first call and keeps them for the rest of the run. They hold the
// display's values as they were at that moment, so the display has to be set up before the first
// widget is made; PREFDLG_Show checks for it before it builds anything.
const Looks &GetLooks() {
    static Looks looks = [] {
        Looks made{};
        const WinDisplay *d = WIN_Display();
        Colormap colormap = d ? d->colormap : 0;
        int depth = d ? d->depth : 0;
        XmFontList labelFont = d ? d->labelFontList : nullptr;
        XmFontList textFont = d ? d->textFontList : nullptr;
        Pixel highlight = d ? d->foreground : 0;
        made.plain = XtVaCreateArgsList(nullptr, XmNcolormap, colormap, XmNdepth, depth, nullptr);
        made.label = XtVaCreateArgsList(nullptr, XmNcolormap, colormap, XmNdepth, depth,
                                        XmNfontList, labelFont, nullptr);
        made.control =
            XtVaCreateArgsList(nullptr, XmNcolormap, colormap, XmNdepth, depth, XmNfontList,
                               labelFont, XmNtraversalOn, True, XmNnavigationType, XmTAB_GROUP,
                               XmNhighlightThickness, 1, XmNhighlightColor, highlight, nullptr);
        // XmMULTICLICK_DISCARD drops the second click of a quick double click, which would
        // otherwise flip the toggle straight back.
        made.toggle = XtVaCreateArgsList(
            nullptr, XmNcolormap, colormap, XmNdepth, depth, XmNfontList, labelFont, XmNtraversalOn,
            True, XmNnavigationType, XmTAB_GROUP, XmNhighlightThickness, 1, XmNhighlightColor,
            highlight, XmNindicatorOn, True, XmNmultiClick, XmMULTICLICK_DISCARD, nullptr);
        made.field =
            XtVaCreateArgsList(nullptr, XmNcolormap, colormap, XmNdepth, depth, XmNfontList,
                               textFont, XmNtraversalOn, True, XmNnavigationType, XmTAB_GROUP,
                               XmNhighlightThickness, 1, XmNhighlightColor, highlight, nullptr);
        return made;
    }();
    return looks;
}

// Frees only the array of entry handles; the entry widgets belong to the widget tree. Zeroing the
// count makes PREFW_ShowEntry refuse any index afterwards.
void FreeMenu(PrefsMenu *menu) {
    MEM_Free(menu->entries);
    menu->entries = nullptr;
    menu->count = 0;
}

// The shell is gone: the record goes with it.
void Release(DialogRecord *record) {
    // The cast works only while base stands at the very start of PrefsDialog, so nothing may be
    // put before it.
    auto *dialog = reinterpret_cast<PrefsDialog *>(record);
    for (PrefsMenu *menu :
         {&dialog->fonts.size, &dialog->fonts.normal, &dialog->fonts.header, &dialog->fonts.mono,
          &dialog->print.font, &dialog->print.paper, &dialog->cache.verify, &dialog->misc.language})
        FreeMenu(menu);
    MEM_Free(dialog->homeLoaded);
    dialog->homeLoaded = nullptr;
    MEM_Free(dialog->commandCopy);
    dialog->commandCopy = nullptr;
    // Each loaded record owns two strings, the stored one and the shown one. Only the first
    // loadedCount records are in use.
    for (int i = 0; i < dialog->loadedCount; ++i) {
        MEM_Free(dialog->loaded[i].stored);
        MEM_Free(dialog->loaded[i].shown);
    }
    dialog->loadedCount = 0;
    // Lets the next PREFDLG_Show build a new dialog. The test keeps the release of some other
    // record from clearing the pointer to the open one.
    if (g_open == dialog) g_open = nullptr;
}

// Maps a page id to its form. Null means an unknown id or a page not built yet, and
// PREFDLG_SwitchPage refuses the switch in both cases.
Widget PageForm(PrefsDialog *dialog, int32_t page) {
    switch (page) {
    case PREFS_PAGE_DISPLAY:
        return dialog->display.form;
    case PREFS_PAGE_FONTS:
        return dialog->fonts.form;
    case PREFS_PAGE_COLORS:
        return dialog->colors.form;
    case PREFS_PAGE_PRINTING:
        return dialog->print.form;
    case PREFS_PAGE_CACHE:
        return dialog->cache.form;
    case PREFS_PAGE_PROXIES:
        return dialog->proxies.form;
    case PREFS_PAGE_MISC:
        return dialog->misc.form;
    default:
        return nullptr;
    }
}

// pageToggles has no ids of its own: slot i belongs to kPages[i], because PREFDLG_Build fills it
// in that order.
Widget PageToggle(PrefsDialog *dialog, int32_t page) {
    for (int i = 0; i < 7; ++i)
        if (kPages[i].id == page) return dialog->pageToggles[i];
    return nullptr;
}

// Page ids share one number space with the other control codes, so no control may use a code equal
// to a page id: PREFDLG_ValueChanged would take it for a page toggle.
bool IsPage(int code) {
    return std::any_of(std::begin(kPages), std::end(kPages),
                       [code](const PageEntry &p) { return p.id == code; });
}

// XtGrabNone keeps the dialog modeless. A shell has no window until it is realized, so the raise
// has to wait for that.
void Raise(PrefsDialog *dialog) {
    Widget shell = dialog->base.shell;
    XtPopup(shell, XtGrabNone);
    if (XtIsRealized(shell)) XRaiseWindow(XtDisplay(shell), XtWindow(shell));
}

}  // namespace

// ---- widget helpers shared by the pages ----

XtVarArgsList PREFW_Plain(void) { return GetLooks().plain; }
XtVarArgsList PREFW_Label(void) { return GetLooks().label; }
XtVarArgsList PREFW_Control(void) { return GetLooks().control; }
XtVarArgsList PREFW_Toggle(void) { return GetLooks().toggle; }
XtVarArgsList PREFW_Field(void) { return GetLooks().field; }

const PrefsDialogServices *PREFW_Services(void) { return g_services; }

const char *PREFW_Msg(MessageName number) { return MSG_GetString(number); }

Widget PREFW_MakeLabel(Widget form, const char *name, const char *text) {
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XtVaNestedList, PREFW_Label(),
                                   PREFW_TEXT(text), nullptr);
}

// A columns or maxLength of zero or less leaves the widget's own default in place.
Widget PREFW_MakeField(Widget form, const char *name, int columns, int maxLength) {
    Widget field = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, form, XtVaNestedList,
                                           PREFW_Field(), nullptr);
    if (columns > 0) XtVaSetValues(field, XmNcolumns, columns, nullptr);
    if (maxLength > 0) XtVaSetValues(field, XmNmaxLength, maxLength, nullptr);
    return field;
}

// A code of 0 means no callback: such a toggle changes nothing in the dialog record when clicked,
// and its state has to be read from the widget, as PREFW_IsSet does.
Widget PREFW_MakeToggle(Widget parent, const char *name, const char *text, int code,
                        PrefsDialog *dialog) {
    Widget toggle =
        XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XtVaNestedList,
                                PREFW_Toggle(), PREFW_TEXT(text), PREFW_CODE(code), nullptr);
    if (code) XtAddCallback(toggle, XmNvalueChangedCallback, PREFDLG_ValueChanged, dialog);
    return toggle;
}

// Builds an option menu in the order Motif needs: the menu shell, the pulldown pane inside it, the
// entries, and last the option menu that refers to the pane. Entry i carries the code codeBase +
// i, so the caller must leave count free codes from codeBase on. WIN_Display must have a display
// by now, since its fields are read directly.
void PREFW_MakeOptionMenu(PrefsMenu *menu, PrefsDialog *dialog, Widget page, const char *menuName,
                          const char *shellName, const char *paneName, const char *const *labels,
                          int count, int codeBase) {
    const WinDisplay *d = WIN_Display();
    // Long menus (the font families) spread over columns so that the pane
    // stays on the screen.
    enum { PER_COLUMN = 20 };
    *menu = PrefsMenu{};
    // The shell starts at 1 by 1 and is allowed to resize, so it grows to fit the pane.
    menu->menuShell =
        XtVaCreatePopupShell(shellName, xmMenuShellWidgetClass, page, XmNwidth, 1, XmNheight, 1,
                             XmNcolormap, d->colormap, XmNdepth, d->depth, XmNvisual, d->visual,
                             XmNallowShellResize, True, XmNoverrideRedirect, True, nullptr);
    menu->pane = XtVaCreateWidget(paneName, xmRowColumnWidgetClass, menu->menuShell, XtVaNestedList,
                                  PREFW_Plain(), XmNrowColumnType, XmMENU_PULLDOWN, XmNwidth, 250,
                                  XmNheight, 29, nullptr);
    // Rounds up to whole columns: 45 entries give (45 + 19) / 20 = 3 columns, 40 give 2, and 20 or
    // fewer keep the single default column.
    if (count > PER_COLUMN)
        XtVaSetValues(menu->pane, XmNpacking, XmPACK_COLUMN, XmNnumColumns,
                      (count + PER_COLUMN - 1) / PER_COLUMN, nullptr);
    if (count > 0) {
        // If the array cannot be allocated, count drops to 0 and the menu is built empty, so that
        // entries and count always agree.
        menu->entries =
            static_cast<Widget *>(MEM_Calloc(static_cast<size_t>(count), sizeof(Widget)));
        if (!menu->entries) count = 0;
    }
    for (int i = 0; i < count; ++i) {
        Widget entry = XtVaCreateManagedWidget("pushButton2", xmPushButtonWidgetClass, menu->pane,
                                               XtVaNestedList, PREFW_Label(), PREFW_TEXT(labels[i]),
                                               PREFW_CODE(codeBase + i), nullptr);
        XtAddCallback(entry, XmNactivateCallback, PREFDLG_ValueChanged, dialog);
        menu->entries[i] = entry;
    }
    menu->count = count;
    Arg args[8];
    Cardinal n = 0;
    // XtSetArg is a macro that evaluates its first argument more than once, so n is stepped in a
    // separate expression and not inside the brackets.
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    XtSetArg(args[n], XmNsubMenuId, menu->pane), ++n;
    XtSetArg(args[n], XmNtraversalOn, True), ++n;
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP), ++n;
    XtSetArg(args[n], XmNhighlightThickness, 1), ++n;
    XtSetArg(args[n], XmNhighlightColor, d->foreground), ++n;
    menu->menu = XmCreateOptionMenu(page, const_cast<char *>(menuName), args, n);
    XtManageChild(menu->menu);
    // The option menu's own label is empty: the page's label names it.
    XtUnmanageChild(XmOptionLabelGadget(menu->menu));
    // Motif makes this button itself along with the menu, so its font is set afterwards, through
    // its handle.
    if (Widget button = XmOptionButtonGadget(menu->menu))
        XtVaSetValues(button, XmNfontList, d->labelFontList, nullptr);
}

// Makes the menu show an entry. Setting XmNmenuHistory does not run the entry's callback, so the
// matching field of the dialog record is not updated here. An index outside the menu, or an empty
// menu, leaves the present choice alone.
void PREFW_ShowEntry(PrefsMenu *menu, int index) {
    if (!menu->menu) return;
    if (const WinDisplay *d = WIN_Display())
        XtVaSetValues(XmOptionLabelGadget(menu->menu), XmNfontList, d->labelFontList, nullptr);
    if (index >= 0 && index < menu->count)
        XtVaSetValues(menu->menu, XmNmenuHistory, menu->entries[index], nullptr);
}

// Works out the left offset of the first label in a column whose labels all share its right edge.
// It only reads widths, so the texts must be set before the call.
void PREFW_FitColumn(Widget first, int leftOffset, const Widget *labels, int count, int margin) {
    Dimension firstWidth = 0;
    XtVaGetValues(first, XmNwidth, &firstWidth, nullptr);
    int widest = firstWidth;
    for (int i = 0; i < count; ++i) {
        Dimension width = 0;
        XtVaGetValues(labels[i], XmNwidth, &width, nullptr);
        widest = std::max(widest, static_cast<int>(width));
    }
    // The widest label must start at least margin pixels from the edge. With leftOffset 100,
    // margin 20, a first label of 80 and a widest of 180, the offset is max(100, 20 + 180 - 80) =
    // 120: the shared right edge falls at 200 and the widest label starts at 20. When the labels
    // are short, leftOffset wins.
    int offset = std::max(leftOffset, margin + widest - static_cast<int>(firstWidth));
    XtVaSetValues(first, XmNleftOffset, offset, nullptr);
}

// Motif hands out an allocated copy of the text, which must be released with XtFree after it has
// been copied into the string. A missing field reads as empty.
std::string PREFW_FieldText(Widget field) {
    if (!field) return "";
    char *text = XmTextFieldGetString(field);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

// Motif runs the field's value-changed callbacks for this just as it does for typing, so a field
// with a callback reports text set by the program too.
void PREFW_SetField(Widget field, const char *text) {
    if (field) XmTextFieldSetString(field, const_cast<char *>(text ? text : ""));
}

void PREFW_SetLabel(Widget label, const char *text) {
    if (label) XtVaSetValues(label, PREFW_TEXT(text ? text : ""), nullptr);
}

bool PREFW_IsSet(Widget toggle) { return toggle && XmToggleButtonGetState(toggle); }

void PREFW_SetToggle(Widget toggle, bool on) {
    // The last argument suppresses the value-changed callback, so setting a toggle from code does
    // not come back through PREFDLG_ValueChanged. PREFDLG_Build passes True there instead, because
    // it wants the callback to show the page.
    if (toggle) XmToggleButtonSetState(toggle, on ? True : False, False);
}

// ---- the dialog ----

void PREFDLG_SetServices(const PrefsDialogServices *services) {
    // Only the pointer is kept, so the caller's table must live as long as the dialog may use it.
    // Null goes back to the empty table.
    g_services = services ? services : &kNoServices;
}

PrefsDialog *PREFDLG_Current(void) { return g_open; }

int32_t PREFDLG_LastPage(void) { return g_lastPage; }

// Opens the dialog, or raises the one already open, in which case the window argument is ignored.
// Widgets are built first, then loaded with values, then popped up, so that the user does not see
// them unfilled. It returns without a dialog when the parent shell, the display or the memory is
// missing.
void PREFDLG_Show(Plan *window) {
    if (g_open) {
        Raise(g_open);
        return;
    }
    Widget parent = WIN_GetShell(window);
    const WinDisplay *d = WIN_Display();
    if (!parent || !d) return;
    // Zero-filled memory matters: Release frees strings and menus by what these fields hold, so
    // whatever has not been set up must read as null or as a count of 0.
    auto *dialog = static_cast<PrefsDialog *>(MEM_Calloc(1, sizeof(PrefsDialog)));
    if (!dialog) return;
    dialog->base.window = window;
    dialog->base.release = Release;
    dialog->base.shell = DLG_CreateShell(PREFW_Msg(MSG_PREFERENCES), parent);
    // No shell exists yet to take the record down with it, so the record is freed directly.
    if (!dialog->base.shell) {
        MEM_Free(dialog);
        return;
    }
    // With the explicit policy the focus moves by Tab or click and not with the pointer.
    // XmProcessTraversal, used below, works only under this policy.
    XtVaSetValues(dialog->base.shell, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    Arg args[9];
    Cardinal n = 0;
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
    XtSetArg(args[n], XmNfractionBase, 100), ++n;
    // Without this a Motif form takes itself down when a button inside it is activated. Here the
    // dialog closes only where OK and Cancel destroy it.
    XtSetArg(args[n], XmNautoUnmanage, False), ++n;
    XtSetArg(args[n], XmNlabelFontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNx, 8), ++n;
    XtSetArg(args[n], XmNy, 32), ++n;
    PREFDLG_Build(dialog, dialog->base.shell, "Pref_Set", args, n);
    PREFDLG_Load(dialog);
    g_open = dialog;
    DLG_Popup(&dialog->base);
    // Puts the keyboard focus on the toggle of the page being shown. This comes after the popup
    // because a widget that is not yet visible cannot take the focus.
    if (Widget toggle = PageToggle(dialog, dialog->currentPage))
        XmProcessTraversal(toggle, XmTRAVERSE_CURRENT);
}

// Creates everything inside the shell: selector, frame, page area, the seven pages and the action
// buttons. It fills the record but loads no preferences and leaves the outer form unmanaged.
// Without a dialog or a shell it does nothing and returns its argument.
PrefsDialog *PREFDLG_Build(PrefsDialog *dialog, Widget shell, const char *formName, ArgList args,
                           Cardinal count) {
    if (!dialog || !shell) return dialog;
    Widget form = XtCreateWidget(formName, xmFormWidgetClass, shell, args, count);
    dialog->base.form = form;

    dialog->selector = XtVaCreateWidget(
        "pref_type_row_col", xmRowColumnWidgetClass, form, XtVaNestedList, PREFW_Plain(),
        XmNorientation, XmHORIZONTAL, XmNpacking, XmPACK_TIGHT, XmNradioBehavior, True,
        XmNradioAlwaysOne, True, XmNheight, 36, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 25,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 25, nullptr);
    // The toggles are made in the order of kPages, which PageToggle relies on. Each gets its page
    // id as its code.
    for (int i = 0; i < 7; ++i)
        dialog->pageToggles[i] = PREFW_MakeToggle(dialog->selector, kPages[i].toggle,
                                                  PREFW_Msg(kPages[i].label), kPages[i].id, dialog);
    XtManageChild(dialog->selector);

    dialog->frame = XtVaCreateWidget(
        "prefs_frame", xmFrameWidgetClass, form, XtVaNestedList, PREFW_Plain(), XmNtopAttachment,
        XmATTACH_WIDGET, XmNtopWidget, dialog->selector, XmNtopOffset, 18, XmNleftAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, dialog->selector, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 25, XmNuserData, dialog, nullptr);
    dialog->pageArea =
        XtVaCreateWidget("prefs_form", xmFormWidgetClass, dialog->frame, XtVaNestedList,
                         PREFW_Plain(), XmNwidth, 580, XmNheight, 382, XmNfractionBase, 100,
                         XmNresizePolicy, XmRESIZE_NONE, XmNautoUnmanage, False, nullptr);

    // The pages are children of the page area, so it must exist first. Each page form starts
    // unmanaged, so managing the area below shows none of them until a page is chosen.
    PREFDLG_BuildDisplayPage(dialog);
    PREFDLG_BuildFontsPage(dialog);
    PREFDLG_BuildColorsPage(dialog);
    PREFDLG_BuildPrintPage(dialog);
    PREFDLG_BuildCachePage(dialog);
    PREFDLG_BuildProxiesPage(dialog);
    PREFDLG_BuildMiscPage(dialog);

    XtManageChild(dialog->pageArea);
    XtManageChild(dialog->frame);
    const ActionButton buttons[2] = {
        {PREFW_Msg(MSG_OK), PREFS_CODE_OK, &dialog->ok, 1, 0, PREFDLG_ValueChanged, dialog},
        {PREFW_Msg(MSG_CANCEL), PREFS_CODE_CANCEL, &dialog->cancel, 0, 0, PREFDLG_ValueChanged,
         dialog},
    };
    // Fills dialog->ok and dialog->cancel through the pointers in the table, so it must come
    // before the default button is set.
    DLG_CreateActionArea(&dialog->base, dialog->frame, buttons, 2);
    XtVaSetValues(form, XmNdefaultButton, dialog->ok, nullptr);

    // The page shown last in this run opens again; setting its toggle runs
    // the toggle's own callback, which shows the page. The form itself is
    // managed when the dialog pops up, so that it shows already loaded.
    int32_t first = g_lastPage != PREFS_PAGE_NONE ? g_lastPage : PREFS_PAGE_DISPLAY;
    // The callback runs within this call and looks up the page's form, so all the pages must be
    // built by now.
    if (Widget toggle = PageToggle(dialog, first)) XmToggleButtonSetState(toggle, True, True);
    return dialog;
}

// Swaps the visible page and returns 1, or returns 0 and changes nothing when the page is unknown
// or not built. It does not touch the selector's toggles: it is normally reached from their
// callback, when they are already right.
int PREFDLG_SwitchPage(int32_t page, PrefsDialog *dialog) {
    if (!dialog || page == PREFS_PAGE_NONE) return 0;
    Widget next = PageForm(dialog, page);
    if (!next) return 0;
    // Choosing the page already shown skips the hiding step, so the page is not taken down and put
    // up again.
    if (dialog->currentPage != PREFS_PAGE_NONE && dialog->currentPage != page) {
        if (Widget old = PageForm(dialog, dialog->currentPage)) {
            XtVaSetValues(old, XmNtraversalOn, False, nullptr);
            XtUnmanageChild(old);
        }
    }
    XtManageChild(next);
    XtVaSetValues(next, XmNtraversalOn, True, nullptr);
    dialog->currentPage = page;
    // Kept outside the dialog, so the next dialog in this run opens on the same page.
    g_lastPage = page;
    return 1;
}

// Decides what to do from the code stored on the widget, not from the widget itself. Page ids are
// tested first, then the ranges of codes whose offset is an index, then the single codes. Menu and
// radio choices are noted in the dialog record; PREFDLG_Apply runs only on OK. A new control needs
// a code outside all of these ranges, or an earlier test will claim it.
void PREFDLG_ValueChanged(Widget widget, XtPointer client, XtPointer call) {
    auto *dialog = static_cast<PrefsDialog *>(client);
    if (!dialog || !widget) return;
    const int code = DLG_Code(widget);
    // A toggle that its radio box clears calls back too: those act only
    // when set.
    bool set = true;
    // A toggle's state comes from the call data or, when there is none, from the widget. Other
    // widgets count as set.
    if (XmIsToggleButton(widget)) {
        auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call);
        set = cbs ? cbs->set != 0 : PREFW_IsSet(widget);
    }
    if (IsPage(code)) {
        if (set) PREFDLG_SwitchPage(code, dialog);
        return;
    }
    // The three family menus are handled as one range. The quotient names the menu and the
    // remainder the family: the code 2 * PREFS_CODE_FAMILY_SPAN + 3 stores 3 in headerFamily. This
    // holds only while each menu's base is a multiple of the span and its entries number no more
    // than the span.
    if (code >= PREFS_CODE_NORMAL_FONT && code < PREFS_CODE_MONO_FONT + PREFS_CODE_FAMILY_SPAN) {
        const int index = code % PREFS_CODE_FAMILY_SPAN;
        switch (code / PREFS_CODE_FAMILY_SPAN) {
        case 1:
            dialog->normalFamily = index;
            break;
        case 2:
            dialog->headerFamily = index;
            break;
        default:
            dialog->monoFamily = index;
            break;
        }
        return;
    }
    if (code >= PREFS_CODE_COLOR_TEXT && code <= PREFS_CODE_COLOR_VISITED) {
        // The difference is 0 to 3, the index used by the swatches, their colours and the
        // preference keys alike.
        PREFDLG_PickColor(dialog, code - PREFS_CODE_COLOR_TEXT);
        return;
    }
    if (code >= PREFS_CODE_VERIFY && code <= PREFS_CODE_VERIFY + 2) {
        // Three choices, stored as 0, 1 or 2 by their place in the menu.
        dialog->verifyPolicy = code - PREFS_CODE_VERIFY;
        return;
    }
    if (code >= PREFS_CODE_LANGUAGE && code < PREFS_CODE_LANGUAGE + PREFDLG_LANGUAGE_MAX) {
        dialog->language = code - PREFS_CODE_LANGUAGE;
        return;
    }
    if (code >= PREFS_CODE_TEXT_SIZE && code <= PREFS_CODE_TEXT_SIZE + 4) {
        // 0 is Very Small and 4 the largest, the order in which PREFW_SizeLabels lists them.
        dialog->displayTextSize = code - PREFS_CODE_TEXT_SIZE;
        return;
    }
    if (code >= PREFS_CODE_PRINT_SIZE && code <= PREFS_CODE_PRINT_SIZE + 4) {
        dialog->printTextSize = code - PREFS_CODE_PRINT_SIZE;
        return;
    }
    if (code >= PREFS_CODE_PAPER && code <= PREFS_CODE_PAPER + 5) {
        dialog->paperSize = code - PREFS_CODE_PAPER;
        return;
    }
    switch (code) {
    case PREFS_CODE_REFORMAT_ONCE:
    case PREFS_CODE_REFORMAT_EACH:
        // Choosing one toggle also reports the other as cleared. Without the test on set,
        // whichever callback came last would decide the value.
        if (set) dialog->reformat = code == PREFS_CODE_REFORMAT_ONCE ? 1 : 2;
        break;
    case PREFS_CODE_BROWSE:
        PREFDLG_ChooseDirectory(dialog->base.window, dialog->cache.dirText);
        break;
    case PREFS_CODE_FLUSH:
        PREFDLG_FlushCache(dialog);
        break;
    case PREFS_CODE_OK:
        // Applied before the shell is destroyed, since some settings, such as the switches on the
        // Display page, are held only by their widgets until now.
        PREFDLG_Apply(dialog);
        DLG_Destroy(&dialog->base);
        break;
    case PREFS_CODE_CANCEL:
        // Restoring repaints the swatches, so it has to run while those widgets still exist.
        PREFDLG_RestoreColors(dialog);
        DLG_Destroy(&dialog->base);
        break;
    case PREFS_CODE_LP:
    case PREFS_CODE_LPR:
    case PREFS_CODE_CUSTOM:
        if (set) PREFDLG_SpoolerChosen(dialog, code);
        break;
    case PREFS_CODE_COMMAND:
        PREFDLG_CommandEdited(dialog);
        break;
    default:
        break;
    }
}
