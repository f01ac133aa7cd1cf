// The Helpers list and the Configure File Type dialog: the external viewer
// records edited, every change written to the viewers file at once.
#include "shell/helperdlg.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "conductor/custom.h"
#include "conductor/mime.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "shell/display.h"
#include "shell/helpers.h"
#include "shell/viewers.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/winlist.h"

namespace {

// Limits in bytes without the terminator: FIELD_MAX caps typing in the text fields and the suffix
// text read back, TYPE_MAX a type name, APP_MAX the viewer command. Buffers need one byte more, as
// ListDialog::remembered has.
enum {
    FIELD_MAX = 511,
    TYPE_MAX = 127,
    APP_MAX = 1024,
};

// The controls of the configuration dialog.
enum {
    // Each code travels in its widget's XmNuserData and comes back through DLG_Code, so one
    // callback can serve the whole dialog. Codes within the dialog must differ; the plain text
    // fields carry 0, which the callback ignores.
    CONF_OK = 1,
    CONF_CANCEL = 2,
    CONF_BROWSE = 3,
    CONF_BINARY = 4,
    CONF_TEXT = 5,
    CONF_BUILTIN = 6,
    CONF_SAVE = 7,
    CONF_EXTERN = 8,
    CONF_SAVE_EXTERN = 9,
    CONF_QAP = 10,
};

// The controls of the list dialog.
enum { LIST_SELECT = 1, LIST_ADD = 2, LIST_DELETE = 3, LIST_EDIT = 4, LIST_CLOSE = 7 };

// State of one open Configure File Type dialog. HELPERS_ShowConfig allocates it zeroed and fills
// it, HELPERS_ConfigCallback handles its controls, and ConfHelp applies or drops the edit and
// destroys it. It comes from MEM_Calloc, so no constructor runs: keep the members plain data, with
// nothing like std::string among them.
struct ConfigDialog {
    DialogRecord base;
    Widget actionArea, separator;
    Widget descLabel, descText, mimeLabel, mimeText, suffLabel, suffText;
    Widget encodeLabel, encodeBox, encodeBinary, encodeText;
    Widget howLabel, howMenu, howShell, howPulldown;
    // The order is a contract: HELPERS_ShowConfig picks the starting item by index, and indices
    // from 2 up are the choices that need an application.
    Widget howItems[5];  // builtin, save, extern, save_extern, qap
    Widget appLabel, appText, appBrowse;
    // Called once from ConfHelp, after the dialog is gone, on Cancel as well as OK. The Helpers
    // list relies on that to become usable again.
    HelperDone done;
    void *data;
    // Nonzero when the caller passed in a record. It decides ownership: zero means the record
    // below was allocated for this dialog and ConfHelp has to free it.
    int existing;
    ViewerRecord *record;
};

// State of the Helpers list, zeroed raw memory like ConfigDialog. Row i of the list widget shows
// Viewers_at(i), and the code turns a selected row back into a record by that index, so a change
// to the table must be followed by RefillList.
struct ListDialog {
    DialogRecord base;
    Widget actionArea, separator, link, scrolled, list, close, add, edit, remove;
    // The type last opened in the editor, kept so that RefillList can find its row again when
    // called with a negative position. Empty until the first edit.
    char remembered[TYPE_MAX + 1];
};

const MainDisplay &D() { return MAIN_Display; }

// Makes the widget a Tab stop of its own, with a thin highlight in the foreground colour to show
// where the keyboard focus is.
void TabGroup(Widget widget) {
    XtVaSetValues(widget, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True, XmNhighlightColor,
                  D().foreground, XmNhighlightThickness, 1, nullptr);
}

// Reads a field into a std::string cut to max bytes. Motif returns an allocated copy, which must
// go back through XtFree; a null return becomes an empty string.
std::string FieldText(Widget field, size_t max) {
    char *text = XmTextFieldGetString(field);
    std::string out = text ? text : "";
    XtFree(text);
    return out.substr(0, max);
}

// Gives an empty string for a null record, a record without a type or an atom without a name, so
// callers can pass the result straight to strcmp or Motif.
const char *TypeName(const ViewerRecord *record) {
    const char *name = record && record->type ? ATOM_ToString(record->type) : nullptr;
    return name ? name : "";
}

// A row of buttons along the bottom of the dialog's form under a
// separator: the buttons share the row in equal parts.
Widget ButtonRow(DialogRecord *record, const ActionButton *buttons, int count, Widget *separator) {
    // The row is divided into count * 10 - 1 units, and button i spans 10 * i to 10 * i + 9, which
    // leaves a one-unit gap between neighbours. With four buttons the base is 39 and the spans are
    // 0-9, 10-19, 20-29 and 30-39, the last ending exactly at the right edge.
    const MainDisplay &d = D();
    Widget row =
        XtVaCreateWidget("form", xmFormWidgetClass, record->form, XmNfractionBase, count * 10 - 1,
                         XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 8, XmNleftAttachment,
                         XmATTACH_FORM, XmNleftOffset, 8, XmNrightAttachment, XmATTACH_FORM,
                         XmNrightOffset, 8, XmNbuttonFontList, d.labelFontList, nullptr);
    for (int i = 0; i < count; ++i) {
        const ActionButton &b = buttons[i];
        // userData is widened to intptr_t because a variadic call does no conversion and Xt reads
        // a pointer-sized value. Discarding multiple clicks keeps a double click on OK or Close
        // from activating a button whose dialog the first click has already destroyed.
        Widget button = XtVaCreateManagedWidget(
            b.name, xmPushButtonWidgetClass, row, XmNuserData, static_cast<intptr_t>(b.userData),
            XmNshowAsDefault, b.showAsDefault, XmNfontList, d.labelFontList, XmNleftAttachment,
            XmATTACH_POSITION, XmNleftPosition, 10 * i, XmNrightAttachment, XmATTACH_POSITION,
            XmNrightPosition, 10 * i + 9, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
            XmATTACH_FORM, XmNmultiClick, XmMULTICLICK_DISCARD, nullptr);
        TabGroup(button);
        if (b.callback) XtAddCallback(button, XmNactivateCallback, b.callback, b.clientData);
        if (b.widgetOut) *b.widgetOut = button;
    }
    // Managed after its buttons exist, so the row works out its layout once. The separator then
    // hangs on the row, and other widgets can be attached to the separator.
    XtManageChild(row);
    *separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, record->form, XmNbottomAttachment, XmATTACH_WIDGET,
        XmNbottomWidget, row, XmNbottomOffset, 8, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
        4, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 4, nullptr);
    return row;
}

// ---- Configure File Type ----

Widget ConfigLabel(ConfigDialog *dialog, const char *name, MessageName message, Widget above) {
    // Fixed width and no recomputing keep the labels equally wide, so right-aligned texts of
    // different lengths still leave the fields beside them in one column. Each label hangs 16
    // pixels below the one given as above; a null above attaches it to the top of the form.
    XmString text = DLG_Compound(MSG_GetString(message));
    Widget label = XtVaCreateManagedWidget(
        name, xmLabelWidgetClass, dialog->base.form, XmNlabelString, text, XmNalignment,
        XmALIGNMENT_END, XmNfontList, D().boldFontList, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 10, XmNwidth, 170, XmNrecomputeSize, False, XmNtopAttachment,
        above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, XmNtopOffset, 16, nullptr);
    // The label widget keeps its own copy of the compound string, so ours is freed here.
    XmStringFree(text);
    return label;
}

Widget ConfigField(ConfigDialog *dialog, const char *name, Widget label, int code);

// The command field and its Browse button go together: both are usable just when the chosen
// handling runs an application.
void SetAppSensitive(ConfigDialog *dialog, bool on) {
    XtSetSensitive(dialog->appText, on ? True : False);
    XtSetSensitive(dialog->appBrowse, on ? True : False);
}

// Closes the configuration dialog, applying it first when asked; the list
// (or another caller) hears whether a viewer is in use now.
void ConfHelp(ConfigDialog *dialog, int apply) {
    int result = 0;
    if (apply) {
        ViewerRecord *record = dialog->record;
        std::string type = FieldText(dialog->mimeText, TYPE_MAX);
        // Types are stored in lower case, so Image/PNG and image/png name the same viewer. The
        // cast to unsigned char is needed because tolower is undefined for negative char values.
        for (char &c : type) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        record->type = ATOM_FromString(type.c_str());
        snprintf(record->description, sizeof record->description, "%s",
                 FieldText(dialog->descText, VIEWER_DESCRIPTION_MAX).c_str());
        const std::string suffixes = FieldText(dialog->suffText, FIELD_MAX);
        // The old suffixes are cleared first, so that Viewers_addSuffixes starts from an empty
        // record and the field's text replaces them instead of adding to them.
        record->suffixes[0] = '\0';
        record->suffixCount = 0;
        Viewers_addSuffixes(record, suffixes.c_str());
        // The final count is the number of dots in the typed text, whatever Viewers_addSuffixes
        // left there: ".ps .eps" gives 2.
        int dots = 0;
        for (char c : suffixes) dots += c == '.';
        record->suffixCount = dots;
        Widget chosen = nullptr;
        XtVaGetValues(dialog->howMenu, XmNmenuHistory, &chosen, nullptr);
        // The option menu's history is the item last chosen. Without one the code falls back to
        // CONF_SAVE, which the default case handles. The result becomes 1 for built-in, external
        // and smart handling and stays 0 for the two kinds that save.
        switch (chosen ? DLG_Code(chosen) : CONF_SAVE) {
        case CONF_BUILTIN:
            record->presentation = VIEWER_PRESENT_BUILTIN, result = 1;
            break;
        case CONF_EXTERN:
            record->presentation = VIEWER_PRESENT_EXTERNAL, result = 1;
            break;
        case CONF_QAP:
            record->presentation = VIEWER_PRESENT_SMART, result = 1;
            break;
        case CONF_SAVE_EXTERN:
            record->presentation = VIEWER_PRESENT_SAVELAUNCH;
            break;
        default:
            record->presentation = VIEWER_PRESENT_SAVE;
            break;
        }
        snprintf(record->viewerApp, sizeof record->viewerApp, "%s",
                 FieldText(dialog->appText, APP_MAX).c_str());
        // Three cases meet here. Editing a table record finds that same record, already changed in
        // place. A new record whose type the table already holds is copied over the held one, so
        // pointers to that entry stay valid, and the private record is freed. A type not in the
        // table is merged in below.
        if (ViewerRecord *held = Viewers_find(type.c_str())) {
            if (held != record) {
                *held = *record;
                if (!dialog->existing) MEM_Free(record);
            }
            MIME_AddExternalViewer(type.c_str(), held);
        } else {
            if (dialog->existing) fputs("ConfHelp: ERROR in viewer structs\n", stderr);
            Viewers_merge(record);
            // The private record is freed right after the merge, so Viewers_merge must not keep
            // this pointer. A record that came from the caller is left alone.
            if (!dialog->existing) MEM_Free(record);
        }
        dialog->record = nullptr;
    } else if (!dialog->existing) {
        // On Cancel a record allocated for this dialog has no other owner, so it is freed here.
        MEM_Free(dialog->record);
        dialog->record = nullptr;
    }
    Viewers_save();
    // The callback and its data are copied out because the dialog must not be read after
    // DLG_Destroy. The flush sends the closing to the server before the callback starts its own
    // work.
    HelperDone done = dialog->done;
    void *data = dialog->data;
    DLG_Destroy(&dialog->base);
    XFlush(D().display);
    if (done) done(nullptr, result, nullptr, data);
}

// Takes the file chooser's answer. A path without a %s or %S placeholder gets one appended, so
// /usr/bin/xv becomes "/usr/bin/xv %s". A cancelled choice leaves the field as it was; in both
// cases the dialog accepts input again.
void BrowseDone(Plan *, int ok, const char *path, void *client) {
    auto *dialog = static_cast<ConfigDialog *>(client);
    if (ok && path) {
        std::string command = path;
        if (!strstr(path, "%s") && !strstr(path, "%S")) command += " %s";
        XmTextFieldSetString(dialog->appText, const_cast<char *>(command.c_str()));
    }
    XtSetSensitive(dialog->base.shell, True);
}

// The one callback behind the dialog's buttons, toggles and menu items. The OK and Cancel branch
// destroys the dialog, so nothing may touch it after ConfHelp returns.
void HELPERS_ConfigCallback(Widget widget, XtPointer client, XtPointer) {
    auto *dialog = static_cast<ConfigDialog *>(client);
    const int code = DLG_Code(widget);
    switch (code) {
    case CONF_OK:
    case CONF_CANCEL:
        ConfHelp(dialog, code == CONF_OK);
        break;
    case CONF_BROWSE:
        // The dialog is blocked while the chooser is open, because BrowseDone receives this
        // pointer and the dialog has to outlive the choice.
        XtSetSensitive(dialog->base.shell, False);
        SELFILE_Show(dialog->base.window, 0, "*", MSG_GetString(MSG_SELECT_HELPER), BrowseDone,
                     dialog);
        break;
    case CONF_BINARY:
    case CONF_TEXT: {
        // A radio box reports the toggle being switched off as well as the one switched on; the
        // first must not set an encoding.
        if (!XmToggleButtonGetState(widget)) break;
        const char *encoding = "binary";
        // Text means 7bit for a type that begins with text/plain, which includes one followed by
        // parameters, and 8bit for others such as text/html. The type is read from the field at
        // the moment of the click.
        if (code == CONF_TEXT)
            encoding =
                FieldText(dialog->mimeText, TYPE_MAX).rfind("text/plain", 0) == 0 ? "7bit" : "8bit";
        dialog->record->encoding = ATOM_FromString(encoding);
        break;
    }
    case CONF_BUILTIN:
    case CONF_SAVE:
        SetAppSensitive(dialog, false);
        break;
    case CONF_EXTERN:
    case CONF_SAVE_EXTERN:
    case CONF_QAP:
        SetAppSensitive(dialog, true);
        break;
    default:
        break;
    }
}

// The field starts 5 pixels above its label's top, so that the text inside the frame lines up with
// the label, and it stretches to the form's right edge. XmNmaxLength limits typing but not
// XmTextFieldSetString, so a browsed path can be longer than FIELD_MAX.
Widget ConfigField(ConfigDialog *dialog, const char *name, Widget label, int code) {
    Widget field = XtVaCreateManagedWidget(
        name, xmTextFieldWidgetClass, dialog->base.form, XmNmaxLength, FIELD_MAX, XmNfontList,
        D().mediumFontList, XmNuserData, static_cast<intptr_t>(code), XmNtopAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, label, XmNtopOffset, -5, XmNleftAttachment,
        XmATTACH_WIDGET, XmNleftWidget, label, XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 20, nullptr);
    TabGroup(field);
    return field;
}

Widget ConfigButton(ConfigDialog *dialog, Widget parent, const char *name, MessageName message,
                    int code, WidgetClass kind) {
    // A text that names the product takes its name from the customisation,
    // as the Help menu's do.
    char label[256];
    XmString text = DLG_Compound(CM_NamedMessage(message, label, sizeof label));
    Widget button = XtVaCreateManagedWidget(name, kind, parent, XmNlabelString, text, XmNfontList,
                                            D().labelFontList, XmNuserData,
                                            static_cast<intptr_t>(code), nullptr);
    XmStringFree(text);
    // Toggles report through the value-changed callback and push buttons through activate, so the
    // widget class decides which one is hooked.
    XtAddCallback(button,
                  kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback,
                  HELPERS_ConfigCallback, dialog);
    return button;
}

// Creates the controls from top to bottom, each label attached to the one before and each control
// to its label, so the order of creation matters. The button row comes last. Values are not set
// here; HELPERS_ShowConfig fills them in afterwards.
void BuildConfig(ConfigDialog *dialog, bool typeGiven) {
    const MainDisplay &d = D();
    // With XmNautoUnmanage left on, Motif would take the form down on a button press inside it;
    // here closing is left to ConfHelp.
    Widget form =
        XtVaCreateWidget(MSG_GetString(MSG_CONFIGURE_TITLE), xmFormWidgetClass, dialog->base.shell,
                         XmNcolormap, d.colormap, XmNdepth, d.depth, XmNresizePolicy, XmRESIZE_NONE,
                         XmNautoUnmanage, False, XmNwidth, 650, XmNheight, 350, nullptr);
    dialog->base.form = form;
    dialog->descLabel = ConfigLabel(dialog, "desc_label", MSG_DESCRIPTION, nullptr);
    dialog->descText = ConfigField(dialog, "desc_text", dialog->descLabel, 0);
    dialog->mimeLabel = ConfigLabel(dialog, "mime_label", MSG_MIME_TYPE, dialog->descLabel);
    dialog->mimeText = ConfigField(dialog, "mime_text", dialog->mimeLabel, 0);
    // A type given by the caller identifies the record being edited, so it can be read but not
    // changed.
    if (typeGiven) XtVaSetValues(dialog->mimeText, XmNeditable, False, nullptr);
    dialog->suffLabel = ConfigLabel(dialog, "suff_label", MSG_SUFFIXES, dialog->mimeLabel);
    dialog->suffText = ConfigField(dialog, "suff_text", dialog->suffLabel, 0);
    dialog->encodeLabel = ConfigLabel(dialog, "encode_label", MSG_ENCODING, dialog->suffLabel);
    dialog->encodeBox = XmCreateRadioBox(form, const_cast<char *>("encode_rowcol"), nullptr, 0);
    XtVaSetValues(dialog->encodeBox, XmNorientation, XmHORIZONTAL, XmNtopAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, dialog->encodeLabel, XmNtopOffset, -8,
                  XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, dialog->encodeLabel,
                  XmNleftOffset, 10, nullptr);
    dialog->encodeBinary =
        ConfigButton(dialog, dialog->encodeBox, "encode_binary", MSG_ENCODING_BINARY, CONF_BINARY,
                     xmToggleButtonWidgetClass);
    dialog->encodeText = ConfigButton(dialog, dialog->encodeBox, "encode_text", MSG_ENCODING_TEXT,
                                      CONF_TEXT, xmToggleButtonWidgetClass);
    // XmCreateRadioBox returns an unmanaged widget; it is managed once both toggles are in it.
    XtManageChild(dialog->encodeBox);
    dialog->howLabel = ConfigLabel(dialog, "how_label", MSG_HOW, dialog->encodeLabel);
    // The menu shell is given the application's colormap, depth and visual together, since X
    // refuses a window whose depth and visual do not match.
    dialog->howShell = XtVaCreatePopupShell(
        "how_pulldownMenuShell", xmMenuShellWidgetClass, form, XmNwidth, 1, XmNheight, 1,
        XmNcolormap, d.colormap, XmNdepth, d.depth, XmNvisual, d.visualInfo.visual, nullptr);
    dialog->howPulldown = XtVaCreateWidget("how_pulldown", xmRowColumnWidgetClass, dialog->howShell,
                                           XmNrowColumnType, XmMENU_PULLDOWN, nullptr);
    // Same order as howItems, and as the indices HELPERS_ShowConfig uses: 0 built-in, 1 save, 2
    // external, 3 save and launch, 4 smart.
    const struct {
        const char *name;
        MessageName message;
        int code;
    } items[5] = {{"how_builtin", MSG_HOW_BUILTIN, CONF_BUILTIN},
                  {"how_save", MSG_HOW_SAVE, CONF_SAVE},
                  {"how_extern", MSG_HOW_EXTERN, CONF_EXTERN},
                  {"how_save_extern", MSG_HOW_SAVE_EXTERN, CONF_SAVE_EXTERN},
                  {"how_qap", MSG_HOW_QAP, CONF_QAP}};
    for (int i = 0; i < 5; ++i)
        dialog->howItems[i] =
            ConfigButton(dialog, dialog->howPulldown, items[i].name, items[i].message,
                         items[i].code, xmPushButtonWidgetClass);
    Arg args[2];
    // The pulldown has to exist before the option menu, which takes it as a creation argument.
    XtSetArg(args[0], XmNsubMenuId, dialog->howPulldown);
    dialog->howMenu = XmCreateOptionMenu(form, const_cast<char *>("how_optionMenu"), args, 1);
    XtVaSetValues(dialog->howMenu, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  dialog->howLabel, XmNtopOffset, -8, XmNleftAttachment, XmATTACH_WIDGET,
                  XmNleftWidget, dialog->howLabel, XmNleftOffset, 5, nullptr);
    TabGroup(dialog->howMenu);
    XtManageChild(dialog->howMenu);
    dialog->appLabel = ConfigLabel(dialog, "app_label", MSG_APPLICATION, dialog->howLabel);
    // Browse sits at the right edge of the application's line. The form is made before the text
    // field, whose right side is then moved from the dialog's edge to 10 pixels short of this
    // form.
    Widget browseForm = XtVaCreateManagedWidget(
        "browse_form", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, dialog->appLabel, XmNtopOffset, -8, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 20, nullptr);
    dialog->appBrowse = ConfigButton(dialog, browseForm, "app_browse", MSG_BROWSE_SPACED,
                                     CONF_BROWSE, xmPushButtonWidgetClass);
    TabGroup(dialog->appBrowse);
    dialog->appText = ConfigField(dialog, "app_text", dialog->appLabel, 0);
    XtVaSetValues(dialog->appText, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, browseForm,
                  XmNrightOffset, 10, nullptr);
    ActionButton buttons[2] = {
        {"cancel", CONF_CANCEL, nullptr, 0, 0, HELPERS_ConfigCallback, dialog},
        {"ok", CONF_OK, nullptr, 1, 0, HELPERS_ConfigCallback, dialog},
    };
    dialog->actionArea = ButtonRow(&dialog->base, buttons, 2, &dialog->separator);
    // The buttons were made without a widgetOut, so they are found by name to receive their
    // translated labels. The star lets the name match at any depth below the row.
    for (const char *name : {"*cancel", "*ok"}) {
        Widget button = XtNameToWidget(dialog->actionArea, name);
        XmString label =
            DLG_Compound(MSG_GetString(strcmp(name, "*ok") == 0 ? MSG_OK : MSG_CANCEL));
        XtVaSetValues(button, XmNlabelString, label, nullptr);
        XmStringFree(label);
    }
}

// ---- the Helpers list ----

void RefillList(ListDialog *dialog, int position) {
    if (position < 0) {
        position = 0;
        for (int i = 0; ViewerRecord *record = Viewers_at(i); ++i)
            if (strcmp(TypeName(record), dialog->remembered) == 0) position = i;
    }
    XmListDeleteAllItems(dialog->list);
    int count = 0;
    for (int i = 0; ViewerRecord *record = Viewers_at(i); ++i, ++count) {
        XmString item = DLG_Compound(TypeName(record));
        XmListAddItemUnselected(dialog->list, item, 0);
        XmStringFree(item);
    }
    const bool any = count > 0;
    for (Widget button : {dialog->add, dialog->edit, dialog->remove})
        XtSetSensitive(button, any ? True : False);
    // With no rows there is nothing to select, so no selection callback would come to replace the
    // old link text; it is cleared by hand.
    if (!any) {
        XmString empty = DLG_Compound("");
        XtVaSetValues(dialog->link, XmNlabelString, empty, nullptr);
        XmStringFree(empty);
        return;
    }
    // List positions count from 1, and the row is held within the list. After deleting the last of
    // five rows, position 4 becomes 5, which is cut to 4, the new last row.
    int selected = position + 1;
    if (selected > count) selected = count;
    if (selected < 1) selected = 1;
    // True makes the list run its browse callback, and that sets the link text and the Edit and
    // Delete buttons for the chosen row. Both must therefore exist before this is called.
    XmListSelectPos(dialog->list, selected, True);
}

// The type name of the list's selection; empty without one.
std::string SelectedType(ListDialog *dialog) {
    // Motif allocates the array of positions and the caller frees it. It stays null without a
    // selection, which XtFree accepts.
    int *positions = nullptr;
    int count = 0;
    std::string type;
    if (XmListGetSelectedPos(dialog->list, &positions, &count) && count > 0)
        type = TypeName(Viewers_at(positions[0] - 1));
    XtFree(reinterpret_cast<char *>(positions));
    return type;
}

// Row of the selection counted from 0, or -1 without one.
int SelectedPosition(ListDialog *dialog) {
    int *positions = nullptr;
    int count = 0;
    int position = -1;
    if (XmListGetSelectedPos(dialog->list, &positions, &count) && count > 0)
        position = positions[0] - 1;
    XtFree(reinterpret_cast<char *>(positions));
    return position;
}

void SetLink(ListDialog *dialog, const char *text) {
    XmString label = DLG_Compound(text);
    XtVaSetValues(dialog->link, XmNlabelString, label, nullptr);
    XmStringFree(label);
}

// Runs when the configuration dialog closes, whether applied or not, and lets the list take input
// again. Result 1 also refills it and returns to the remembered type.
void ConfigDone(void *, int result, void *, void *client) {
    auto *dialog = static_cast<ListDialog *>(client);
    XtSetSensitive(dialog->base.shell, True);
    if (result == 1) RefillList(dialog, -1);
}

// Opens the editor on a type and blocks the list until ConfigDone, which is handed this dialog and
// so needs it alive. If no viewer is held for the type, the editor gets a null record and starts a
// new one for that atom.
void OpenEditor(ListDialog *dialog, const std::string &type) {
    snprintf(dialog->remembered, sizeof dialog->remembered, "%s", type.c_str());
    XtSetSensitive(dialog->base.shell, False);
    HELPERS_ShowConfig(dialog->base.window, dialog->base.shell, Viewers_find(type.c_str()),
                       ATOM_FromString(type.c_str()), ConfigDone, dialog);
}

// Serves the four buttons and both callbacks of the list widget, told apart by code and, for the
// list, by the reason in the call data.
void HELPERS_ListCallback(Widget widget, XtPointer client, XtPointer call) {
    auto *dialog = static_cast<ListDialog *>(client);
    switch (DLG_Code(widget)) {
    case LIST_SELECT: {
        auto *cbs = static_cast<XmListCallbackStruct *>(call);
        const std::string type = SelectedType(dialog);
        ViewerRecord *record = Viewers_find(type.c_str());
        // A double click or Return on a row reports the default action, and opens the editor as
        // the Edit button does.
        if (cbs && cbs->reason == XmCR_DEFAULT_ACTION) {
            if (!type.empty()) OpenEditor(dialog, type);
            return;
        }
        if (!cbs || cbs->reason != XmCR_BROWSE_SELECT) return;
        if (!record) {
            XtSetSensitive(dialog->edit, False);
            XtSetSensitive(dialog->remove, False);
            return;
        }
        // The www/present entry cannot be opened with the Edit button, and a record marked fixed
        // cannot be deleted. This runs again on each browse selection, so the buttons follow the
        // row.
        XtSetSensitive(dialog->edit, type != "www/present" ? True : False);
        XtSetSensitive(dialog->remove, record->fixed ? False : True);
        if (record->presentation == VIEWER_PRESENT_BUILTIN)
            SetLink(dialog, MSG_GetString(MSG_BUILTIN_SUPPORT));
        else if (record->presentation == VIEWER_PRESENT_EXTERNAL ||
                 record->presentation == VIEWER_PRESENT_SMART ||
                 record->presentation == VIEWER_PRESENT_SAVELAUNCH)
            SetLink(dialog, record->viewerApp);
        else SetLink(dialog, "   ");
        break;
    }
    case LIST_ADD:
        XtSetSensitive(dialog->base.shell, False);
        // No record and no type: the dialog starts blank and its type field can be typed in.
        HELPERS_ShowConfig(dialog->base.window, dialog->base.shell, nullptr, 0, ConfigDone, dialog);
        break;
    case LIST_DELETE: {
        const std::string type = SelectedType(dialog);
        if (type.empty()) {
            UI_Bell(3);
            break;
        }
        // The row is noted before the removal, because the refill empties the list. Reusing it
        // selects the entry that moved up into the gap. The MIME side is told only when
        // Viewers_remove returns 0.
        const int position = SelectedPosition(dialog);
        ViewerRecord *record = Viewers_find(type.c_str());
        if (Viewers_remove(type.c_str()) == 0) MIME_RemoveExternalViewer(type.c_str(), record);
        Viewers_save();
        RefillList(dialog, position);
        break;
    }
    case LIST_EDIT: {
        const std::string type = SelectedType(dialog);
        if (type.empty()) {
            UI_Bell(3);
            break;
        }
        OpenEditor(dialog, type);
        break;
    }
    case LIST_CLOSE:
        Viewers_save();
        DLG_Destroy(&dialog->base);
        break;
    default:
        break;
    }
}

}  // namespace

// Prepares the record, builds the controls, then fills them. A record from the caller is edited in
// place by ConfHelp; otherwise a zeroed private one is used, which reaches the table only through
// OK.
void HELPERS_ShowConfig(Plan *window, Widget parent, ViewerRecord *record, int typeAtom,
                        HelperDone done, void *data) {
    Widget shellParent = window ? WIN_GetShell(window) : parent;
    if (!shellParent) return;
    auto *dialog = static_cast<ConfigDialog *>(MEM_Calloc(1, sizeof(ConfigDialog)));
    if (!dialog) return;
    dialog->base.window = window;
    dialog->done = done;
    dialog->data = data;
    dialog->existing = record != nullptr;
    dialog->record = record;
    if (!dialog->record) {
        dialog->record = static_cast<ViewerRecord *>(MEM_Calloc(1, sizeof(ViewerRecord)));
        if (!dialog->record) {
            MEM_Free(dialog);
            return;
        }
    }
    ViewerRecord *working = dialog->record;
    // A new record for a known type takes the atom and, if the table already holds that type,
    // starts as a copy of the entry, so its description, suffixes and application appear in the
    // fields.
    if (!working->type && typeAtom) {
        working->type = typeAtom;
        if (ViewerRecord *held = Viewers_findAtom(typeAtom)) *working = *held;
    }
    dialog->base.shell = DLG_CreateShell(MSG_GetString(MSG_CONFIGURE_TITLE), shellParent);
    XtVaSetValues(dialog->base.shell, XmNwidth, 650, XmNheight, 350, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    BuildConfig(dialog, typeAtom != 0);

    int how = 1;  // "how_save"
    if (dialog->existing) {
        const char *encoding = working->encoding ? ATOM_ToString(working->encoding) : nullptr;
        // Every encoding but "binary" counts as text, a missing one included. The False in the
        // toggle call suppresses the callback, which would read the still empty type field and
        // turn a stored 7bit into 8bit.
        const bool text = !encoding || strcmp(encoding, "binary") != 0;
        XmToggleButtonSetState(text ? dialog->encodeText : dialog->encodeBinary, True, False);
        switch (working->presentation) {
        case VIEWER_PRESENT_BUILTIN:
            how = 0;
            break;
        case VIEWER_PRESENT_EXTERNAL:
            how = 2;
            break;
        case VIEWER_PRESENT_SMART:
            how = 4;
            break;
        case VIEWER_PRESENT_SAVELAUNCH:
            how = 3;
            break;
        default:
            how = 1;
            break;
        }
    } else {
        working->encoding = ATOM_FromString("binary");
        working->presentation = VIEWER_PRESENT_SAVE;
        XmToggleButtonSetState(dialog->encodeBinary, True, False);
    }
    // Setting the history shows the item without running its callback, which is why the
    // application controls are set separately below. Built-in can be picked just for records
    // marked fixed.
    XtVaSetValues(dialog->howMenu, XmNmenuHistory, dialog->howItems[how], nullptr);
    XtSetSensitive(dialog->howItems[0], working->fixed ? True : False);

    if (dialog->existing || typeAtom) {
        XmTextFieldSetString(dialog->mimeText, const_cast<char *>(TypeName(working)));
        XmTextFieldSetString(dialog->descText, working->description);
    }
    // Set in every case: a blank new record was zeroed, so both strings are empty.
    XmTextFieldSetString(dialog->suffText, working->suffixes);
    XmTextFieldSetString(dialog->appText, working->viewerApp);
    // Indices 2, 3 and 4 are the choices that run an application.
    SetAppSensitive(dialog, how >= 2);
    DLG_Popup(&dialog->base);
    // Keyboard focus goes to the description. Motif honours this call under the explicit focus
    // policy set on the shell above.
    XmProcessTraversal(dialog->descText, XmTRAVERSE_CURRENT);
}

void HELPERS_ShowList(Plan *window) {
    Widget parent = WIN_GetShell(window);
    const char *title = MSG_GetString(MSG_HELPERS_TITLE);
    // Without a window shell the list opens over the main shell under a different title; with
    // neither there is nothing to attach it to, and no dialog is made.
    if (!parent) {
        fputs("No Parent shell for USEHELPER\n", stderr);
        title = MSG_GetString(MSG_CONFIGURE_FILE_TYPE);
        parent = MAIN_Display.shell;
    }
    if (!parent) return;
    auto *dialog = static_cast<ListDialog *>(MEM_Calloc(1, sizeof(ListDialog)));
    if (!dialog) return;
    dialog->base.window = window;
    dialog->base.shell = DLG_CreateShell(title, parent);
    XtVaSetValues(dialog->base.shell, XmNwidth, 550, XmNheight, 345, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    const MainDisplay &d = D();
    Widget form = XtVaCreateWidget("helpers", xmFormWidgetClass, dialog->base.shell, XmNcolormap,
                                   d.colormap, XmNdepth, d.depth, XmNresizePolicy, XmRESIZE_NONE,
                                   XmNautoUnmanage, False, XmNwidth, 550, XmNheight, 345, nullptr);
    dialog->base.form = form;
    XmString blank = DLG_Compound("   ");
    dialog->link = XtVaCreateManagedWidget(
        "link", xmLabelWidgetClass, form, XmNlabelString, blank, XmNalignment,
        XmALIGNMENT_BEGINNING, XmNrecomputeSize, False, XmNfontList, d.mediumFontList,
        XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    XmStringFree(blank);
    // Left to right: Close, Delete, Add, Edit, with Edit shown as the default. ButtonRow stores
    // the widgets through the given addresses, and they are needed for the labels and for
    // RefillList.
    ActionButton buttons[4] = {
        {"close", LIST_CLOSE, &dialog->close, 0, 0, HELPERS_ListCallback, dialog},
        {"delete", LIST_DELETE, &dialog->remove, 0, 0, HELPERS_ListCallback, dialog},
        {"add", LIST_ADD, &dialog->add, 0, 0, HELPERS_ListCallback, dialog},
        {"edit", LIST_EDIT, &dialog->edit, 1, 0, HELPERS_ListCallback, dialog},
    };
    // Built before the scrolled window, whose bottom edge is attached to the separator made here.
    dialog->actionArea = ButtonRow(&dialog->base, buttons, 4, &dialog->separator);
    // The list fills what the label and the button row leave.
    dialog->scrolled = XtVaCreateManagedWidget(
        "scrolledWindow", xmScrolledWindowWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, dialog->link, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10,
        XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, dialog->separator, XmNbottomOffset,
        10, nullptr);
    TabGroup(dialog->scrolled);
    dialog->list = XtVaCreateManagedWidget(
        "list", xmListWidgetClass, dialog->scrolled, XmNselectionPolicy, XmBROWSE_SELECT,
        XmNuserData, static_cast<intptr_t>(LIST_SELECT), XmNfontList, d.mediumFontList, nullptr);
    // A single selection and a double click reach the same callback with the same code; it tells
    // them apart by the reason.
    XtAddCallback(dialog->list, XmNbrowseSelectionCallback, HELPERS_ListCallback, dialog);
    XtAddCallback(dialog->list, XmNdefaultActionCallback, HELPERS_ListCallback, dialog);
    const MessageName labels[4] = {MSG_CLOSE, MSG_DELETE, MSG_ADD, MSG_EDIT};
    // Must keep the order of labels, since both arrays are walked with one index.
    Widget made[4] = {dialog->close, dialog->remove, dialog->add, dialog->edit};
    for (int i = 0; i < 4; ++i) {
        XmString label = DLG_Compound(MSG_GetString(labels[i]));
        XtVaSetValues(made[i], XmNlabelString, label, nullptr);
        XmStringFree(label);
    }
    // Comes after the link, the buttons and the list callbacks are in place, because selecting the
    // first row runs the callback that updates them.
    RefillList(dialog, 0);
    DLG_Popup(&dialog->base);
    XmProcessTraversal(dialog->scrolled, XmTRAVERSE_CURRENT);
}
