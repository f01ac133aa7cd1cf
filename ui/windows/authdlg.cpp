// The credentials dialog of Basic and Digest authentication: the realm and
// the server asking, a user name and a password shown as asterisks, over
// the window of the request; OK or Cancel answers the exchange and releases
// its request.
#include "ui/windows/authdlg.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "protocols/basicauth.h"
#include "protocols/digestauth.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/pictures.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    // The user name buffer is larger than the 255 characters that the field accepts, so
    // OnControl's copy always has space left for its terminator.
    USER_SIZE = 512,
    PASSWORD_SIZE = 256,  // 255 characters and the end
    // Limits both text fields and the hidden password. It must stay one below PASSWORD_SIZE,
    // because EditPassword lets the text grow to exactly this length and then writes the
    // terminator after it.
    FIELD_MAX = 255,
    // Each control carries one of these codes in XmNuserData, and OnControl compares them with
    // what DLG_Code gives for the widget that called. That way one callback serves the buttons and
    // the password field.
    CODE_OK = 1,
    CODE_CANCEL = 2,
    CODE_USER = 3,
    CODE_PASSWORD = 4,
};

// What differs between the two kinds of dialog. There is one long-lived record for each kind,
// shared by its dialogs and changed only when the picture is made.
struct Scheme {
    MessageName title;
    const char *formName;
    // The address of the icon variable, not its value. It is followed only when the first dialog
    // is built, so the tables below don't depend on when the variable gets its value.
    const char *const *const *icon;
    Pixmap picture;  // made on the first dialog, kept for the run
    // Tells which exchange type the untyped owner pointer really has. Create reads the realm and
    // host through it and Answer picks the handler by it, so a wrong value would cast the pointer
    // to the wrong type.
    bool digest;
};

Scheme g_basic = {MSG_BASIC_AUTH_TITLE, "basic_auth", &WIN_BasicIconXpm, XmUNSPECIFIED_PIXMAP,
                  false};
Scheme g_digest = {MSG_DIGEST_AUTH_TITLE, "digest_auth", &WIN_DigestIconXpm, XmUNSPECIFIED_PIXMAP,
                   true};

// One record for each open dialog, allocated by Create and freed by OnShellDestroyed. It must live
// as long as the shell, because the callbacks hold a bare pointer to it.
struct AuthDialog {
    Widget shell, form, passwordLabel, realmLabel, realmValue, separator, buttonForm, passwordField,
        userField, nameLabel, cancel, ok, icon;
    char user[USER_SIZE];
    char password[PASSWORD_SIZE];  // what was typed; the field shows asterisks
    void *owner;                   // the exchange; NULL once the handler took the dialog down
    // Kept so that Answer knows which handler to call.
    Scheme *scheme;
};

// Writes through a volatile pointer, so the compiler can't drop the stores as useless just before
// the buffer is freed or goes out of scope.
void Wipe(char *text, size_t size) {
    volatile char *p = text;
    for (size_t i = 0; i < size; ++i) p[i] = '\0';
}

// The shell is gone: taken down, or with its window. In the second case
// the exchange, still waiting, must not reach for the dialog again.
void OnShellDestroyed(Widget, XtPointer client, XtPointer) {
    auto *dialog = static_cast<AuthDialog *>(client);
    // The owner is still set only when the window took the shell with it, because TakeDown clears
    // it first. The cast goes straight from an untyped pointer, so AuthQuestion must sit at the
    // very start of both exchange types.
    if (dialog->owner) static_cast<AuthQuestion *>(dialog->owner)->dialog = nullptr;
    Wipe(dialog->password, sizeof dialog->password);
    MEM_Free(dialog);
}

// Pops the dialog down and destroys it; the record goes with its shell.
void TakeDown(AuthDialog *dialog) {
    // Cleared before the shell is destroyed, so that OnShellDestroyed leaves the exchange alone
    // and OnControl ignores events that still arrive.
    dialog->owner = nullptr;
    XtPopdown(dialog->shell);
    // Xt puts the real destruction off while it is dispatching an event, but otherwise it may run
    // at once and free the record. Don't touch the dialog after this call.
    XtDestroyWidget(dialog->shell);
}

// Ends the dialog with ok as 1 or 0 and passes the answer on. Everything needed is copied out
// first, since TakeDown may free the record, and the handler runs last, when the dialog no longer
// has any tie to the exchange.
void Answer(AuthDialog *dialog, int ok) {
    void *owner = dialog->owner;
    Scheme *scheme = dialog->scheme;
    char user[USER_SIZE];
    char password[PASSWORD_SIZE];
    memcpy(user, dialog->user, sizeof user);
    memcpy(password, dialog->password, sizeof password);
    TakeDown(dialog);
    if (owner) {
        if (scheme->digest)
            DIGEST_AnswerDialog(static_cast<DigestExchange *>(owner), ok, user, password);
        else BASIC_AnswerDialog(static_cast<BasicExchange *>(owner), ok, user, password);
    }
    // The record's own password is wiped by OnShellDestroyed; this clears the second copy on the
    // stack.
    Wipe(password, sizeof password);
}

// The hidden text takes the field's edit; the field shows one '*' a
// character. An edit the hidden text has no room for is refused.
void EditPassword(AuthDialog *dialog, XmTextVerifyCallbackStruct *cbs) {
    // The hidden text and the row of asterisks have the same length, so the field's positions
    // serve as offsets here. They are still clamped to the text and put in order, which keeps the
    // subtraction below from wrapping and the moves inside the buffer.
    const size_t length = strlen(dialog->password);
    size_t start = cbs->startPos < 0 ? 0 : static_cast<size_t>(cbs->startPos);
    size_t end = cbs->endPos < 0 ? 0 : static_cast<size_t>(cbs->endPos);
    if (start > length) start = length;
    if (end > length) end = length;
    if (end < start) end = start;
    // A deletion brings no text, so it counts as zero characters inserted.
    const size_t inserted =
        cbs->text && cbs->text->ptr ? static_cast<size_t>(cbs->text->length) : 0;
    // Counts the length after the edit, not before. With 255 characters held and 5 selected,
    // pasting 5 gives 255 and passes, while pasting 6 gives 256 and is refused. A refusal changes
    // neither the field nor the hidden text, so the two stay in step.
    if (length - (end - start) + inserted > FIELD_MAX) {
        cbs->doit = False;
        return;
    }
    // Shifts the rest of the text together with its terminator, hence the + 1. BackSpace at the
    // end of "s3cret pX" gives start 8 and end 9, so one byte, the terminator, moves to offset 8.
    // Typing w then has start and end 8: the terminator moves to 9 and the w goes in at 8.
    memmove(dialog->password + start + inserted, dialog->password + end, length - end + 1);
    if (inserted) memcpy(dialog->password + start, cbs->text->ptr, inserted);
    // Motif inserts this same buffer into the field after the callback returns, so the characters
    // turn into asterisks before they are drawn. It must come after the copy above, or the hidden
    // text would receive asterisks too.
    for (size_t i = 0; i < inserted; ++i) cbs->text->ptr[i] = '*';
    cbs->doit = True;
}

// Serves the activation of both buttons, and for the password field both its edits and the Return
// key. The reason in the callback data tells those last two apart.
void OnControl(Widget widget, XtPointer client, XtPointer call) {
    auto *dialog = static_cast<AuthDialog *>(client);
    if (!dialog->owner) return;  // taken down already
    const int code = DLG_Code(widget);
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    const int reason = cbs ? cbs->reason : 0;
    if (code == CODE_PASSWORD && reason == XmCR_MODIFYING_TEXT_VALUE) {
        EditPassword(dialog, static_cast<XmTextVerifyCallbackStruct *>(call));
        return;
    }
    // From the password field only Return goes further, and it then counts as OK.
    if (code == CODE_PASSWORD && reason != XmCR_ACTIVATE) return;
    if (code == CODE_OK || code == CODE_PASSWORD) {
        // The user name is read from its field only now. The password can't be read that way,
        // since its field holds just asterisks; EditPassword has already kept it in the record.
        char *user = XmTextFieldGetString(dialog->userField);
        // Copies at most 511 characters. The record was allocated zeroed, so the last byte still
        // ends the string.
        strncpy(dialog->user, user ? user : "", sizeof dialog->user - 1);
        XtFree(user);
        // The record may be gone after Answer, so nothing here may use the dialog afterwards.
        Answer(dialog, 1);
    } else if (code == CODE_CANCEL) {
        Answer(dialog, 0);
    }
}

// Width of a text in the font.
int TextWidth(XmFontList font, const std::string &text) {
    // Measures the same kind of compound string that the label displays, so the width agrees with
    // what will be drawn.
    XmString string = DLG_Compound(text.c_str());
    const int width = XmStringWidth(font, string);
    XmStringFree(string);
    return width;
}

// The realm label names the realm and then the server that asks, so that
// the same realm on another host never looks the same: "Test Realm at
// host:8080". The server's name always shows whole: a realm too long for
// the label is cut, and its control characters show as blanks (a line
// break would push the name out of the one-line label).
void ShowRealmAndServer(AuthDialog *dialog, XmFontList font, const char *realm,
                        const char *server) {
    std::string shown(realm ? realm : "");
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
    // An empty realm leaves the server alone, without " at ". With no server there is no tail, and
    // only the realm shows.
    const std::string tail = server ? (shown.empty() ? "" : " at ") + std::string(server) : "";
    Dimension width = 0, margin = 0, shadow = 0, highlight = 0, left = 0, right = 0;
    XtVaGetValues(dialog->realmValue, XmNwidth, &width, XmNmarginWidth, &margin, XmNshadowThickness,
                  &shadow, XmNhighlightThickness, &highlight, XmNmarginLeft, &left, XmNmarginRight,
                  &right, nullptr);
    // The space left for text inside the label. A width of 280 with margin 2, no shadow, highlight
    // 1 and no side margins leaves 280 - 2 * 3 = 274. The sum is done in int, so a very narrow
    // label gives a negative room instead of a huge one.
    const int room = int(width) - 2 * (margin + shadow + highlight) - left - right;
    if (TextWidth(font, shown + tail) > room) {
        // The longest start of the realm that fits with "..." before the server.
        size_t low = 0, high = shown.size();
        // A binary search: low characters are taken to fit, and more than high do not. If even
        // none fit, low ends at 0 and the realm becomes just "...".
        while (low < high) {
            // Rounds up so that the loop ends. With low 3 and high 4, mid is 4, and either branch
            // closes the gap; rounded down it would be 3, and low = mid would repeat for ever.
            const size_t mid = (low + high + 1) / 2;
            if (TextWidth(font, shown.substr(0, mid) + "..." + tail) <= room) low = mid;
            else high = mid - 1;
        }
        shown = shown.substr(0, low) + "...";
    }
    XmString string = DLG_Compound((shown + tail).c_str());
    XtVaSetValues(dialog->realmValue, XmNlabelString, string, nullptr);
    XmStringFree(string);
}

// The label keeps its own copy of the compound string, so the local one is freed here. With
// recompute False a later change of text doesn't resize the label, which ShowRealmAndServer relies
// on when it cuts a text to the label's width.
Widget Label(Widget form, const char *name, const char *text, unsigned char alignment,
             XmFontList font, Boolean recompute) {
    XmString string = DLG_Compound(text);
    Widget label = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNlabelString, string,
                                           XmNalignment, alignment, XmNfontList, font,
                                           XmNrecomputeSize, recompute, nullptr);
    XmStringFree(string);
    return label;
}

// The caller attaches the field to its label and adds any callbacks. Being a tab group of its own,
// the field is a separate stop for the Tab key.
Widget Field(AuthDialog *dialog, const char *name, int code, XmFontList font, Pixel highlight) {
    Widget field = XtVaCreateManagedWidget(
        name, xmTextFieldWidgetClass, dialog->form, XmNuserData, static_cast<intptr_t>(code),
        XmNmaxLength, FIELD_MAX, XmNfontList, font, XmNtraversalOn, True, XmNnavigationType,
        XmTAB_GROUP, XmNhighlightColor, highlight, XmNhighlightThickness, 1, nullptr);
    return field;
}

// The left and right values are positions in the button form, counted in sevenths of its width.
Widget Button(AuthDialog *dialog, const char *name, const char *text, int code, int left, int right,
              XmFontList font, Pixel highlight) {
    XmString string = DLG_Compound(text);
    Widget button = XtVaCreateManagedWidget(
        name, xmPushButtonWidgetClass, dialog->buttonForm, XmNlabelString, string, XmNuserData,
        static_cast<intptr_t>(code), XmNmultiClick, XmMULTICLICK_DISCARD, XmNwidth, 100,
        XmNfontList, font, XmNtraversalOn, True, XmNnavigationType, XmTAB_GROUP, XmNhighlightColor,
        highlight, XmNhighlightThickness, 1, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition,
        left, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, right, nullptr);
    XmStringFree(string);
    XtAddCallback(button, XmNactivateCallback, OnControl, dialog);
    return button;
}

// Builds the dialog hidden, ties it to the exchange, shows it and only then fits the realm text.
// It returns 1 and sets the result to 1 on success; on failure it returns an RC_ code, with the
// result and the exchange untouched.
int Create(Scheme *scheme, void *windowId, void *exchange, int *result) {
    // The window id is a pointer to a Widget, not the Widget itself.
    Widget window = windowId ? *static_cast<Widget *>(windowId) : nullptr;
    if (!window || !exchange || !result) return RC_BAD_ARGUMENT;
    if (!DLG_FindWMShell(window)) return RC_BAD_ARGUMENT;
    // Zeroed memory gives an empty password and a null owner, so a shell destroyed during the
    // building below would not touch the exchange.
    auto *dialog = static_cast<AuthDialog *>(MEM_Calloc(1, sizeof(AuthDialog)));
    if (!dialog) return RC_LOW_MEMORY;
    dialog->scheme = scheme;

    Colormap colormap = 0;
    int depth = 0;
    Pixel foreground = 0, background = 0;
    XmFontList buttonFont = nullptr, textFont = nullptr, labelFont = nullptr;
    // Xt leaves a variable as it was when the widget lacks that resource, so the values set above
    // remain, and missing fonts are then taken from the display record.
    XtVaGetValues(window, XmNcolormap, &colormap, XmNdepth, &depth, XmNforeground, &foreground,
                  XmNbackground, &background, XmNbuttonFontList, &buttonFont, XmNtextFontList,
                  &textFont, XmNlabelFontList, &labelFont, nullptr);
    const WinDisplay *d = WIN_Display();
    if (!buttonFont && d) buttonFont = d->boldFontList;
    if (!textFont && d) textFont = d->textFontList;
    if (!labelFont && d) labelFont = d->labelFontList;

    dialog->shell = DLG_CreateInheritingShell(MSG_GetString(scheme->title), &window);
    if (!dialog->shell) {
        // No destroy callback exists yet, so the record is freed by hand here.
        MEM_Free(dialog);
        return RC_BAD_ARGUMENT;
    }
    // Explicit focus lets the dialog place the keyboard itself, as the last step of this function
    // does with the user name field.
    XtVaSetValues(dialog->shell, XmNautoUnmanage, False, XmNforeground, foreground, XmNbackground,
                  background, XmNdefaultFontList, buttonFont, XmNlabelFontList, buttonFont,
                  XmNwidth, 394, XmNheight, 200, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    if (d) XtVaSetValues(dialog->shell, XmNvisual, d->visual, nullptr);
    // From here on the shell owns the record: destroying the shell frees it, and nothing else may.
    XtAddCallback(dialog->shell, XmNdestroyCallback, OnShellDestroyed, dialog);

    // Created unmanaged and managed only once its children are in place, so the form lays them out
    // together.
    dialog->form = XtVaCreateWidget(
        scheme->formName, xmFormWidgetClass, dialog->shell, XmNcolormap, colormap, XmNdepth, depth,
        XmNresizePolicy, XmRESIZE_ANY, XmNautoUnmanage, False, XmNx, 8, XmNy, 32, XmNwidth, 394,
        XmNheight, 200, XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL, nullptr);
    // Made at most once for each scheme and then shared by later dialogs, so it must not be freed
    // with a dialog.
    if (scheme->picture == XmUNSPECIFIED_PIXMAP && WIN_Shell()->PixmapFromData) {
        // The transparent parts of the icon take the window's background. The colour set before is
        // put back afterwards, since the setting is shared with other users of the loader.
        Pixel previous = WIN_Shell()->SetNoneColor ? WIN_Shell()->SetNoneColor(background) : 0;
        scheme->picture = WIN_Shell()->PixmapFromData(window, const_cast<char **>(*scheme->icon));
        if (WIN_Shell()->SetNoneColor) WIN_Shell()->SetNoneColor(previous);
    }
    dialog->icon = XtVaCreateManagedWidget(
        "graphic", xmLabelWidgetClass, dialog->form, XmNlabelType, XmPIXMAP, XmNlabelPixmap,
        scheme->picture, XmNalignment, XmALIGNMENT_BEGINNING, XmNrecomputeSize, True,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNtopAttachment, XmATTACH_FORM,
        XmNtopOffset, 10, nullptr);

    // "Realm:" ends where "User Name:" ends.
    XmString name = DLG_Compound(MSG_GetString(MSG_USER_NAME)),
             realm = DLG_Compound(MSG_GetString(MSG_REALM));
    // If "User Name:" is 80 pixels wide and "Realm:" 45, the realm label starts 35 pixels further
    // right, and both end at the same place. The name and password labels then attach to that
    // right edge.
    const int indent = XmStringWidth(buttonFont, name) - XmStringWidth(buttonFont, realm);
    XmStringFree(name);
    XmStringFree(realm);
    dialog->realmLabel = Label(dialog->form, "realm_label", MSG_GetString(MSG_REALM),
                               XmALIGNMENT_END, buttonFont, False);
    XtVaSetValues(dialog->realmLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  dialog->icon, XmNleftOffset, indent, XmNbottomAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, dialog->icon, XmNtopOffset, 10,
                  nullptr);
    const char *realmText = scheme->digest ? static_cast<DigestExchange *>(exchange)->realm
                                           : static_cast<BasicExchange *>(exchange)->realm;
    // The full realm is only a first text, and ShowRealmAndServer replaces it. The size is not
    // recomputed, so the label's width comes from its attachments on both sides.
    dialog->realmValue = Label(dialog->form, "realmVlabel", realmText ? realmText : "",
                               XmALIGNMENT_BEGINNING, buttonFont, False);
    XtVaSetValues(dialog->realmValue, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  dialog->realmLabel, XmNleftOffset, 15, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                  XmNtopWidget, dialog->realmLabel, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 10, nullptr);
    dialog->nameLabel = Label(dialog->form, "name_label", MSG_GetString(MSG_USER_NAME),
                              XmALIGNMENT_END, buttonFont, True);
    XtVaSetValues(dialog->nameLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  dialog->realmLabel, XmNtopOffset, 20, XmNrightAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, dialog->realmLabel, nullptr);
    dialog->userField = Field(dialog, "userName", CODE_USER, labelFont, foreground);
    // The field is taller than its label because of its frame, so it starts 5 pixels higher to
    // bring the two texts level.
    XtVaSetValues(dialog->userField, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  dialog->nameLabel, XmNtopOffset, -5, XmNleftAttachment, XmATTACH_WIDGET,
                  XmNleftWidget, dialog->nameLabel, XmNleftOffset, 15, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    dialog->passwordLabel = Label(dialog->form, "passwd_label", MSG_GetString(MSG_PASSWORD),
                                  XmALIGNMENT_END, buttonFont, True);
    XtVaSetValues(dialog->passwordLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  dialog->nameLabel, XmNtopOffset, 20, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                  XmNrightWidget, dialog->nameLabel, nullptr);
    dialog->passwordField = Field(dialog, "passwd", CODE_PASSWORD, labelFont, foreground);
    XtVaSetValues(dialog->passwordField, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  dialog->passwordLabel, XmNtopOffset, -5, XmNleftAttachment, XmATTACH_WIDGET,
                  XmNleftWidget, dialog->passwordLabel, XmNleftOffset, 15, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    // This callback runs before the field changes, which is what lets EditPassword swap the
    // characters or refuse the edit.
    XtAddCallback(dialog->passwordField, XmNmodifyVerifyCallback, OnControl, dialog);
    XtAddCallback(dialog->passwordField, XmNactivateCallback, OnControl, dialog);
    // The lower part is attached from the bottom up: this form to the bottom edge, then the
    // separator on top of it.
    dialog->buttonForm = XtVaCreateManagedWidget(
        "form1", xmFormWidgetClass, dialog->form, XmNcolormap, colormap, XmNdepth, depth,
        XmNbuttonFontList, textFont, XmNlabelFontList, textFont, XmNtextFontList, textFont,
        XmNresizePolicy, XmRESIZE_GROW, XmNheight, 38, XmNfractionBase, 7, XmNbottomAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
        nullptr);
    dialog->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, dialog->form, XmNcolormap, colormap, XmNdepth, depth,
        XmNheight, 20, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 4, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
        dialog->buttonForm, XmNbottomOffset, 0, nullptr);
    // With a base of 7, OK spans positions 1 to 3 and Cancel 4 to 6, leaving a seventh free at
    // each side and between them. In a form 394 pixels wide that is about 56 to 168 and 225 to
    // 337.
    dialog->ok =
        Button(dialog, "okButton", MSG_GetString(MSG_OK), CODE_OK, 1, 3, buttonFont, foreground);
    dialog->cancel = Button(dialog, "cancelButton", MSG_GetString(MSG_CANCEL), CODE_CANCEL, 4, 6,
                            buttonFont, foreground);

    // The two are linked only when the dialog is complete: the dialog finds the exchange through
    // its owner, and the exchange finds the dialog through AuthQuestion.
    dialog->owner = exchange;
    static_cast<AuthQuestion *>(exchange)->dialog = dialog;
    XtManageChild(dialog->form);
    XtPopup(dialog->shell, XtGrabNone);
    // The label's width is known once the form has laid it out.
    char *server =
        AUTH_ShownServer(scheme->digest ? static_cast<DigestExchange *>(exchange)->host
                                        : static_cast<BasicExchange *>(exchange)->server);
    ShowRealmAndServer(dialog, buttonFont, realmText, server);
    // The server text was allocated for this call; ShowRealmAndServer has made its own copy.
    MEM_Free(server);
    XmProcessTraversal(dialog->userField, XmTRAVERSE_CURRENT);
    *result = 1;
    return 1;
}

// CreateBasic and CreateDigest only pick the scheme. The unnamed parameters are there to match the
// signature in AuthDialogOps and are not used.
int CreateBasic(void *window, void *exchange, DialogRequest *, int *result, int *) {
    return Create(&g_basic, window, exchange, result);
}
int CreateDigest(void *window, void *exchange, DialogRequest *, int *result, int *) {
    return Create(&g_digest, window, exchange, result);
}

// The handler takes the question down (its request ended or was aborted):
// nothing of the dialog reaches the exchange any more.
void Destroy(void *record) {
    // The record must be one whose shell still exists. OnShellDestroyed clears the exchange's
    // pointer when the window goes first, which makes this a null and so a call without effect.
    if (record) TakeDown(static_cast<AuthDialog *>(record));
}

}  // namespace

// Both tables share Destroy, because taking a dialog down doesn't depend on its scheme.
const AuthDialogOps AUTHDLG_BasicOps = {CreateBasic, Destroy};
const AuthDialogOps AUTHDLG_DigestOps = {CreateDigest, Destroy};
