/*
 * Turns a mailto: URL into a compose form and passes the filled-in form to MAILTO_SendMessage.
 * StartRequest takes address, subject and text from the URL and any uploaded form body, and starts
 * a thread that delivers a compose document and then reports completion. A view made over that
 * document puts up its Motif form at the first activation or redraw and fills it from the
 * document. While a message is on its way the view's `sending` flag blocks both a second Send and
 * the view's destruction. Sender address and mail server are options held in file-wide strings.
 */
#include "protocols/mailto.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstring>

#include "include/api_request.h"
#include "include/api_upload.h"
#include "protocols/handler_common.h"
#include "protocols/mailto_view.h"
#include "protocols/simpleurl.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/optlist.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// ---- Options ----------------------------------------------------------------------------------

char *g_emailAddress = nullptr;
// Like the address above, NULL until the defaults are set and again after the handler terminates;
// the sending code therefore tests for NULL as well as for empty text.
char *g_emailServer = nullptr;

const PROTO_TextOption kOptionRows[] = {
    {"Email_Address", "", "Email Address", &g_emailAddress},
    {"Email_Server", "", "Email Server", &g_emailServer},
};
const PROTO_OptionTable kOptionTable = {kOptionRows, 2, 1};

// Unlike the other handlers', these names are matched exactly when set or
// read (without regard to case only when their length is asked), and
// setting answers 1 whatever became of the value.
const PROTO_TextOption *ExactOption(const char *name) {
    // The table search ignores case, so the strcmp has the last word: "email_server" finds the row
    // but is refused, "Email_Server" passes.
    const PROTO_TextOption *row = name ? PROTO_FindOption(&kOptionTable, name) : nullptr;
    return row && strcmp(row->name, name) == 0 ? row : nullptr;
}

// A NULL value is stored as empty text, which the sending code treats like an option that was not
// set.
int SetOption(const char *name, const char *value) {
    const PROTO_TextOption *o = ExactOption(name);
    if (o) PROTO_ReplaceText(o->value, value ? value : "");
    return 1;
}

using Options = PROTO_Options<kOptionTable, SetOption>;

// A NULL list means nothing to set and counts as success.
int SetOptions(const OptionList *list) { return list ? Options::SetOptions(list) : 1; }

int GetOptionLength(const char *name) {
    // Tested before the general routine so that NULL and unknown names are both answered with
    // RC_BAD_ARGUMENT.
    if (!name || !PROTO_FindOption(&kOptionTable, name)) return RC_BAD_ARGUMENT;
    return Options::GetOptionLength(name);
}

// A buffer too small for the value is refused rather than left empty.
int GetOption(const char *name, char *buffer, int length) {
    // The order of the tests fixes the answers: an unknown or wrongly cased name gives 0 even with
    // a NULL buffer, and only a known name gets as far as the checks on the buffer.
    if (!ExactOption(name)) return 0;
    if (!buffer) return RC_BAD_ARGUMENT;
    if (length < GetOptionLength(name)) return RC_FAIL;
    return length > 0 ? Options::GetOption(name, buffer, length) : 1;
}

// The list shows at most 255 characters of a value.
int GetOptionList(OptionList **out) {
    int rc = Options::GetOptionList(out);
    if (rc != 1) return rc;
    // Cuts the list's own entries in place: a value of 300 characters keeps its first 255.
    for (int i = 0; i < (*out)->count; i++)
        if (strlen((*out)->entries[i].value) > 255) (*out)->entries[i].value[255] = '\0';
    return 1;
}

// ---- The compose form --------------------------------------------------------------------------

MailtoViewData *DataOf(void *view) {
    // The view methods rest their argument check on this: NULL comes back both for a NULL view and
    // for one without data.
    auto *v = static_cast<MailtoView *>(view);
    return v ? v->data : nullptr;
}

// A widget is NULL before the form exists and after it was destroyed; the call then does nothing.
void SetField(Widget w, const char *text) {
    if (w) XmTextFieldSetString(w, const_cast<char *>(text ? text : ""));
}

// Puts back what the link or form submission brought along, not a blank form: recipient, subject
// and text come from the document, while CC and the status line are emptied. A new form gets its
// first contents the same way.
void ResetForm(MailtoViewData *v) {
    const MailtoMessageData *doc = v->document->data;
    SetField(v->to, doc->address);
    SetField(v->cc, "");
    SetField(v->subject, doc->subject);
    if (v->message) XmTextSetString(v->message, const_cast<char *>(doc->text ? doc->text : ""));
    SetField(v->status_line, "");
}

// A copy of a field's text (NULL when empty); line breaks become blanks,
// so that no address or subject can end a command or header line.
int TakeField(Widget w, char **out) {
    *out = nullptr;
    // Motif hands out an allocated copy that must go back through XtFree, whereas the result is
    // made with STR_Dup for MEM_Free; the two must not be mixed.
    char *text = w ? XmTextFieldGetString(w) : nullptr;
    if (!text) return 1;
    int rc = 1;
    // An empty field counts as success with *out left NULL, and the header builder then leaves
    // that header out.
    if (*text) {
        *out = STR_Dup(text);
        if (!*out) rc = RC_LOW_MEMORY;
        // Each break becomes one blank, so the length stays the same: "Hi\r\nBcc: you" turns into
        // "Hi  Bcc: you", one subject instead of a second header line.
        for (char *p = *out; p && *p; p++)
            if (*p == '\r' || *p == '\n') *p = ' ';
    }
    XtFree(text);
    return rc;
}

// Replaces the texts of the previous Send. All pointers are cleared before anything can fail, so
// an early return leaves no freed text behind; whatever was filled by then is freed at the next
// call or with the view.
int CollectFields(MailtoViewData *v) {
    MEM_Free(v->to_text);
    MEM_Free(v->cc_text);
    MEM_Free(v->subject_text);
    MEM_Free(v->body);
    v->to_text = v->cc_text = v->subject_text = v->body = nullptr;
    v->body_length = 0;
    if (TakeField(v->to, &v->to_text) != 1 || TakeField(v->cc, &v->cc_text) != 1 ||
        TakeField(v->subject, &v->subject_text) != 1)
        return RC_LOW_MEMORY;
    // The message text keeps its line breaks, unlike the one-line fields above.
    char *text = v->message ? XmTextGetString(v->message) : nullptr;
    if (text && *text) {
        v->body = STR_Dup(text);
        if (!v->body) {
            XtFree(text);
            return RC_LOW_MEMORY;
        }
        v->body_length = int(strlen(v->body));
    }
    if (text) XtFree(text);
    return 1;
}

void SendPressed(Widget, XtPointer client, XtPointer) {
    auto *v = static_cast<MailtoViewData *>(client);
    // One message at a time: the body of the one on its way is still read.
    if (v->sending) return;
    if (CollectFields(v) != 1) return;
    MAILTO_SendMessage(v);
}

// May run while a message is being sent: the request reads the copy in body_bytes, not the
// widgets.
void ResetPressed(Widget, XtPointer client, XtPointer) {
    ResetForm(static_cast<MailtoViewData *>(client));
}

// Adds the label text as one more argument, so the caller's array needs room for count + 1
// entries; the callers fill 5 of their 8. The widget keeps its own copy of the string, which is
// why it is freed here.
Widget Label(const char *name, const char *text, Widget parent, Arg *args, Cardinal count) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    XtSetArg(args[count], XmNlabelString, s);
    count++;
    Widget w = XtCreateManagedWidget(name, xmLabelWidgetClass, parent, args, count);
    XmStringFree(s);
    return w;
}

// The top follows the label's top and the right edge follows the form, so the field stays level
// with its label and takes up the width a resize adds.
Widget Field(const char *name, Widget parent, Widget label) {
    return XtVaCreateManagedWidget(
        name, xmTextFieldWidgetClass, parent, XmNmaxLength, 255, XmNnavigationType, XmTAB_GROUP,
        XmNtraversalOn, True, XmNhighlightThickness, 1, XmNleftAttachment, XmATTACH_WIDGET,
        XmNleftWidget, label, XmNleftOffset, 15, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, label, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 15, nullptr);
}

// A label right-aligned with the one above, 18 below the row above.
Widget RowLabel(const char *name, const char *text, Widget parent, Widget labelAbove,
                Widget rowAbove) {
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET);
    n++;
    XtSetArg(args[n], XmNrightWidget, labelAbove);
    n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET);
    n++;
    XtSetArg(args[n], XmNtopWidget, rowAbove);
    n++;
    XtSetArg(args[n], XmNtopOffset, 18);
    n++;
    return Label(name, text, parent, args, n);
}

// Runs as a callback when the form is destroyed along with its parent, and is called directly by
// ViewDestroy. The cleared pointers turn later status texts and field accesses into no-ops and let
// EnsureForm build a new form.
void FormDestroyed(Widget, XtPointer client, XtPointer) {
    auto *v = static_cast<MailtoViewData *>(client);
    v->form = nullptr;
    v->to = v->cc = v->subject = v->message = v->status_line = nullptr;
}

Widget CreateComposeForm(MailtoViewData *v) {
    // The rectangle is empty until a geometry arrives, and Xt does not accept a widget of zero
    // size, so each side is at least 1.
    Dimension width = Dimension(v->rect.right > v->rect.left ? v->rect.right - v->rect.left : 1);
    Dimension height = Dimension(v->rect.bottom > v->rect.top ? v->rect.bottom - v->rect.top : 1);
    // Created unmanaged and managed only after all children are in place, so the form is laid out
    // once instead of after each child.
    Widget form =
        XtVaCreateWidget("Mailto", xmFormWidgetClass, v->parent, XmNx, Position(v->rect.left), XmNy,
                         Position(v->rect.top), XmNwidth, width, XmNheight, height, XmNmarginWidth,
                         0, XmNmarginHeight, 0, XmNhorizontalSpacing, 0, XmNverticalSpacing, 0,
                         XmNhighlightThickness, 0, nullptr);
    Widget frame = XtVaCreateManagedWidget(
        "MAILTOframe", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_IN, XmNtopAttachment,
        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
        XmNrightAttachment, XmATTACH_FORM, XmNtopOffset, 0, XmNbottomOffset, 0, XmNleftOffset, 0,
        XmNrightOffset, 0, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNhighlightThickness, 0,
        XmNresizable, False, nullptr);
    Widget inner = XtVaCreateManagedWidget(
        "MAILTOframeForm", xmFormWidgetClass, frame, XmNmarginWidth, 0, XmNmarginHeight, 0,
        XmNhorizontalSpacing, 0, XmNverticalSpacing, 0, XmNhighlightThickness, 0, nullptr);
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING);
    n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNtopOffset, 10);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNleftOffset, 75);
    n++;
    Widget toLabel = Label("ToLabel", "To:", inner, args, n);
    v->to = Field("toText", inner, toLabel);
    // Each row hangs on the one before: the label takes its right edge from the label above and
    // its top from the field above, so the rows have to be created in this order.
    Widget ccLabel = RowLabel("CcLabel", "CC:", inner, toLabel, v->to);
    v->cc = Field("CcText", inner, ccLabel);
    Widget subjectLabel = RowLabel("SubjectLabel", "Subject:", inner, ccLabel, v->cc);
    v->subject = Field("SubjectText", inner, subjectLabel);

    n = 0;
    XtSetArg(args[n], XmNcolumns, 40);
    n++;
    XtSetArg(args[n], XmNrows, 20);
    n++;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT);
    n++;
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP);
    n++;
    XtSetArg(args[n], XmNtraversalOn, True);
    n++;
    XtSetArg(args[n], XmNhighlightThickness, 1);
    n++;
    v->message = XmCreateScrolledText(inner, const_cast<char *>("MessageText"), args, n);
    // XmCreateScrolledText returns the text widget, but the child the form places is the scrolled
    // window around it, so the attachments belong on the parent.
    Widget scrolled = XtParent(v->message);
    // The bottom is attached further down, because the Send button it hangs on does not exist yet.
    XtVaSetValues(scrolled, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, v->subject,
                  XmNtopOffset, 18, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 15,
                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 15, nullptr);
    XtManageChild(v->message);

    // Status line, buttons and message are stacked from the bottom up, so
    // that a window lower than the message's 20 rows shrinks the message
    // rather than hiding Send. Send lines up with the message by the same
    // offset from the form: attached to the message, whose bottom hangs on
    // Send, each would wait for the other and the form gives up placing them.
    v->status_line = XtVaCreateManagedWidget(
        "StatusText", xmTextFieldWidgetClass, inner, XmNmaxLength, 255, XmNeditable, False,
        XmNcursorPositionVisible, False, XmNtraversalOn, False, XmNhighlightThickness, 1,
        XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 15, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 15, nullptr);
    XmString sendText = XmStringCreateLocalized(const_cast<char *>(MSG_GetString(MSG_SEND)));
    Widget send = XtVaCreateManagedWidget(
        "SendButton", xmPushButtonWidgetClass, inner, XmNlabelString, sendText, XmNbottomAttachment,
        XmATTACH_WIDGET, XmNbottomWidget, v->status_line, XmNbottomOffset, 18, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 15, nullptr);
    XmStringFree(sendText);
    XmString resetText = XmStringCreateLocalized(const_cast<char *>(MSG_GetString(MSG_RESET)));
    Widget reset = XtVaCreateManagedWidget(
        "ResetButton", xmPushButtonWidgetClass, inner, XmNlabelString, resetText,
        XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, v->status_line, XmNbottomOffset, 18,
        XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, send, XmNleftOffset, 18, nullptr);
    XmStringFree(resetText);
    XtVaSetValues(scrolled, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, send,
                  XmNbottomOffset, 18, nullptr);
    // The callbacks carry `v` itself, so it must live as long as these widgets can call back.
    XtAddCallback(send, XmNactivateCallback, SendPressed, v);
    XtAddCallback(reset, XmNactivateCallback, ResetPressed, v);
    XtAddCallback(form, XmNdestroyCallback, FormDestroyed, v);
    // Comes after the last widget is created, since it skips those that are still NULL.
    ResetForm(v);
    XtManageChild(form);
    return form;
}

// The form goes up on first use; the host learns its widget.
void EnsureForm(MailtoView *view) {
    // Nothing happens while a form exists or before a parent is set. After the form was destroyed
    // with its window, a later activation or redraw builds another, filled from the document
    // again; what the user had typed is gone.
    MailtoViewData *v = view->data;
    if (v->form || !v->parent) return;
    v->form = CreateComposeForm(v);
    // Hosts take widget records: the form field's address is one.
    if (v->host && v->host->SetValue) v->host->SetValue(v->host_context, view, &v->form);
}

// ---- The compose view ----------------------------------------------------------------------

int ViewCreate(void *document, uint32_t value, int, char **, char **, void **out) {
    auto *doc = static_cast<MailtoMessage *>(document);
    if (!doc || !doc->data) return RC_BAD_ARGUMENT;
    auto *view = static_cast<MailtoView *>(MEM_Calloc(1, sizeof(MailtoView)));
    auto *v = static_cast<MailtoViewData *>(MEM_Calloc(1, sizeof(MailtoViewData)));
    // Either allocation may have failed alone, so both are released.
    if (!view || !v) {
        MEM_Free(view);
        MEM_Free(v);
        return RC_LOW_MEMORY;
    }
    v->document = doc;
    v->value = value;
    // No body has been collected yet; the header builder reads a negative length as empty.
    v->body_length = -1;
    v->mode = -1;
    v->status = 1;
    view->data = v;
    // Names the newest view. DocCheck tests this pointer, and ViewDestroy clears it only if it
    // still names the view being destroyed.
    doc->data->view = view;
    if (out) *out = view;
    return 1;
}

// A host can be set once; a second call is refused with RC_FAIL. The table is kept by pointer, so
// it has to outlive the view.
int ViewSetHost(void *view, void *context, const ViewHost *host) {
    MailtoViewData *v = DataOf(view);
    if (!v) return RC_BAD_ARGUMENT;
    if (v->host) return RC_FAIL;
    v->host = host;
    v->host_context = context;
    if (host && host->SizeHint) host->SizeHint(context, view, -1, -1);
    return 1;
}

int ViewSetParent(void *view, void *parent, int, int, int) {
    MailtoViewData *v = DataOf(view);
    if (!v) return RC_BAD_ARGUMENT;
    // Moving to another parent takes two calls: first NULL, then the new one.
    if (v->parent && parent) return RC_FAIL;
    // A widget record: its first word is the parent widget.
    v->parent = parent ? *static_cast<Widget *>(parent) : nullptr;
    // The old rectangle was relative to the former parent, so a new geometry has to follow.
    v->rect = RECT{};
    return 1;
}

int ViewSetGeometry(void *view, const RECT *rect, const RECT *, int) {
    MailtoViewData *v = DataOf(view);
    if (!v || !v->parent || !rect) return RC_BAD_ARGUMENT;
    // Stored before the form is tested: a call that comes too early answers RC_BAD_ARGUMENT, but
    // CreateComposeForm still starts from this rectangle.
    v->rect = *rect;
    if (!v->form) return RC_BAD_ARGUMENT;
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    XtVaSetValues(v->form, XmNx, Position(rect->left), XmNy, Position(rect->top), XmNwidth,
                  Dimension(width > 0 ? width : 1), XmNheight, Dimension(height > 0 ? height : 1),
                  nullptr);
    return 1;
}

int ViewSetMode(void *view, int mode) {
    MailtoViewData *v = DataOf(view);
    if (!v) return RC_BAD_ARGUMENT;
    v->mode = mode;
    return 1;
}

int ViewFocus(void *, int) { return 0; }

// A `how` of 1 shows the form and any other value hides it. Hiding only unmanages it, so the texts
// typed so far stay.
int ViewActivate(void *view, int how) {
    MailtoViewData *v = DataOf(view);
    if (!v) return RC_BAD_ARGUMENT;
    EnsureForm(static_cast<MailtoView *>(view));
    if (v->form) {
        if (how == 1) XtManageChild(v->form);
        else XtUnmanageChild(v->form);
    }
    return 1;
}

// The widgets draw themselves; all a redraw has to see to is that the form exists.
int ViewRedraw(void *view, intptr_t, const RECT *, const void *) {
    if (!DataOf(view)) return RC_BAD_ARGUMENT;
    EnsureForm(static_cast<MailtoView *>(view));
    return 1;
}

int ViewPrintBegin(void *, uint32_t, void **) { return 0; }
int ViewPrintPage(void *, void *, const PrintDevice *, void *, const int32_t *, const int32_t *,
                  int *) {
    return RC_FAIL;
}
int ViewPrintEnd(void *, void *) { return RC_FAIL; }
int ViewQueryCommand(void *, int, void *) { return 0; }
int ViewDoCommand(void *, int, void *) { return VIEW_CMD_LACKED_DO; }

int ViewGetDocument(void *view, void **out) {
    MailtoViewData *v = DataOf(view);
    if (!v || !out) return RC_BAD_ARGUMENT;
    *out = v->document;
    return 1;
}

int ViewQuery(void *, void *, int, int, void **) { return RC_FAIL; }
int ViewAttach(void *, void *, const API_View *, void *, int) { return RC_FAIL; }
int ViewEnumerate(void *, ViewChildCallback, void *) { return 0; }
int ViewReserved17(void *) { return 1; }
int ViewReserved(void *) { return RC_BAD_ARGUMENT; }
int ViewLoadTarget(void *, LoadRequest *, uint32_t, const char *) { return 0; }

int DocDestroy(void *document);

// Refused with RC_FAIL while a message is being sent, so the caller has to try again after
// Complete. Otherwise the form goes first, then the texts and the body, then the view, and last
// the document if it goes along.
int ViewDestroy(void *view) {
    MailtoViewData *v = DataOf(view);
    if (!v) return RC_BAD_ARGUMENT;
    // The message on its way still reads the body and reports here.
    if (v->sending) return RC_FAIL;
    if (v->form) {
        Widget form = v->form;
        // Xt may put off the destroy callbacks until the current event is finished, when `v` is
        // already freed. The callback is therefore removed and its work done directly.
        XtRemoveCallback(form, XmNdestroyCallback, FormDestroyed, v);
        FormDestroyed(nullptr, v, nullptr);
        XtDestroyWidget(form);
    }
    MEM_Free(v->to_text);
    MEM_Free(v->cc_text);
    MEM_Free(v->subject_text);
    MEM_Free(v->body);
    MAILTO_DropBody(v);
    // A document the view owns, or one no shared request holds, has nobody
    // else to free it: it goes with the view.
    MailtoMessage *document = v->document;
    // Worked out now because it reads `v`, which is freed before the document. Without a host that
    // answers IsDocumentUnshared only the flag decides.
    const bool owned = (v->value & VIEW_OWNS_DOCUMENT) ||
                       (v->host && v->host->IsDocumentUnshared &&
                        v->host->IsDocumentUnshared(v->host_context, document) == 1);
    // Another view may have taken this place since; its pointer is left alone.
    if (document && document->data && document->data->view == view) document->data->view = nullptr;
    MEM_Free(v);
    MEM_Free(view);
    if (owned && document) DocDestroy(document);
    return 1;
}

// ---- The compose document ------------------------------------------------------------------

int DocGetURL(void *document, const char **out) {
    auto *doc = static_cast<MailtoMessage *>(document);
    if (!doc || !doc->data) return RC_BAD_ARGUMENT;
    // Points into the document and is valid only as long as that is; the text is empty when the
    // URL was too long to store.
    if (out) *out = doc->data->url;
    return 1;
}

// A compose document has no fields to offer: RC_FAIL for a valid document, RC_BAD_ARGUMENT for
// none.
int DocGetField(void *document, const char **) {
    auto *doc = static_cast<MailtoMessage *>(document);
    return doc && doc->data ? RC_FAIL : RC_BAD_ARGUMENT;
}

// Answers 1 only while a view is attached.
int DocCheck(void *document) {
    auto *doc = static_cast<MailtoMessage *>(document);
    return doc && doc->data && doc->data->view ? 1 : 0;
}

// Also takes the half-built documents of NewMessage, whose data may be NULL. The view is not told,
// and it reads the document when it is destroyed, so it has to go first.
int DocDestroy(void *document) {
    auto *doc = static_cast<MailtoMessage *>(document);
    if (!doc) return RC_BAD_ARGUMENT;
    if (doc->data) {
        MEM_Free(doc->data->address);
        MEM_Free(doc->data->text);
        MEM_Free(doc->data->subject);
        MEM_Free(doc->data);
    }
    MEM_Free(doc);
    return 1;
}

// Copies the texts but only borrows `chain` and `smtp`, which must outlive the document. NULL when
// out of memory, with everything released.
MailtoMessage *NewMessage(const char *url, const char *address, const char *text,
                          const char *subject, void *chain, const API_URL *smtp) {
    auto *doc = static_cast<MailtoMessage *>(MEM_Calloc(1, sizeof(MailtoMessage)));
    auto *data = static_cast<MailtoMessageData *>(MEM_Calloc(1, sizeof(MailtoMessageData)));
    if (doc && data) {
        // Never cut: a URL too long for the field leaves it empty.
        if (!URL_CopyWhole(data->url, url)) data->url[0] = '\0';
        data->address = STR_Dup(address);
        data->text = text ? STR_Dup(text) : nullptr;
        data->subject = subject ? STR_Dup(subject) : nullptr;
        data->net_chain = chain;
        data->smtp = smtp;
        doc->data = data;
        // A NULL text or subject is a valid absence; only a copy that was asked for and failed
        // counts as an error.
        if (data->address && (!text || data->text) && (!subject || data->subject)) return doc;
    }
    // Once `data` hangs on the document, DocDestroy frees both with the copied texts; if only one
    // of the two was allocated, that one is freed alone.
    if (doc) DocDestroy(doc);
    else MEM_Free(data);
    return nullptr;
}

// ---- The request ----------------------------------------------------------------------------

struct MailtoRequest {
    char *url;
    char *address;
    char *text;     // the message a form submission puts into the compose form
    char *subject;  // the subject a link names ("mailto:desk@x?subject=Hello")
    uint32_t flags;
    // This and the interval concern progress reports; no step counts bytes, and GetProgress
    // answers zeros.
    int32_t progress[2];
    int interval;
    const API_Request *request_api;
    void *request_context;
    void *net_chain;
    int status;
    Thread *thread;
    // Passed on through DocumentReady, so it is not freed with the request.
    MailtoMessage *document;
    const API_URL *smtp;
    int cancel;
    // Set before Complete is called; from then on CancelRequest changes nothing.
    int done;
};

// The thread's data leads to `r`, so the request must stay until its last step has run. It also
// releases requests that StartRequest filled only in part.
void FreeMailtoRequest(MailtoRequest *r) {
    if (!r) return;
    MEM_Free(r->url);
    MEM_Free(r->address);
    MEM_Free(r->text);
    MEM_Free(r->subject);
    MEM_Free(r);
}

// Form pairs ("a=1&b=x+y") as lines ("a=1", "b=x y"), decoded; what a
// form sent by mailto: would send shows in the compose form before Send.
// With `subject`, a pair named "subject" (a link's "?subject=Hello") is
// the message's subject rather than a line of it; the last one counts.
int AppendPairs(ByteBuffer *out, const char *query, size_t n, char **subject) {
    // "subject=Hi&a=x+y&&b=1%2B1" gives *subject "Hi" and the lines "a=x y" and "b=1+1"; the empty
    // pair adds no line. Splitting comes before decoding, so an encoded '&' stays inside its
    // value.
    size_t start = 0;
    while (start < n) {
        size_t end = start;
        while (end < n && query[end] != '&') end++;
        char *pair = STR_DupN(query + start, end - start);
        if (!pair) return RC_LOW_MEMORY;
        // Has to come before the unescaping: afterwards a '+' that was sent as %2B could not be
        // told from one that stands for a blank.
        for (char *p = pair; *p; p++)
            if (*p == '+') *p = ' ';
        URL_Unescape(pair);
        // The 8 is the length of "subject="; the name is matched without regard to case.
        if (subject && STR_CaseCompareN(pair, "subject=", 8) == 0) {
            MEM_Free(*subject);
            *subject = STR_Dup(pair + 8);
            MEM_Free(pair);
            if (!*subject) return RC_LOW_MEMORY;
            // Steps over the '&'. After the last pair `end` equals n, so start becomes n + 1 and
            // the loop stops.
            start = end + 1;
            continue;
        }
        // The buffer functions answer 0 for success, unlike the 1 used elsewhere here.
        if (*pair && (BBUF_AppendBytes(out, pair, int(strlen(pair))) != 0 ||
                      BBUF_AppendByte(out, '\n') != 0)) {
            MEM_Free(pair);
            return RC_LOW_MEMORY;
        }
        MEM_Free(pair);
        start = end + 1;
    }
    return 1;
}

// The message of a form submission: the pairs of the URL's query and of a
// POST body; the subject the URL's query names. NULL in *text and *subject
// when there are none.
int FormText(const char *query, const ParmEntry *parms, int count, char **text, char **subject) {
    *text = nullptr;
    *subject = nullptr;
    ByteBuffer out;
    if (BBUF_Init(&out) != 0) return RC_LOW_MEMORY;
    // Only the query may name the subject. Uploaded bodies get a NULL further down, so a
    // "subject=" pair of theirs stays a line of the message.
    int rc = query ? AppendPairs(&out, query, strlen(query), subject) : 1;
    for (int i = 0; rc == 1 && parms && i < count; i++) {
        if (parms[i].id != API_ID_UPLOAD || !parms[i].table || !parms[i].context) continue;
        auto *upload = static_cast<const API_Upload *>(parms[i].table);
        int32_t size = 0;
        upload->GetSize(parms[i].context, &size);
        // An empty body, or one whose size was not told, adds nothing.
        if (size <= 0) continue;
        auto *body = static_cast<char *>(MEM_Alloc(size_t(size)));
        if (!body) {
            rc = RC_LOW_MEMORY;
            break;
        }
        // Goes in as the room in the block and comes back as the bytes read; only those are
        // parsed, and a negative count is taken as none.
        int32_t got = size;
        upload->Read(parms[i].context, body, &got);
        rc = AppendPairs(&out, body, size_t(got > 0 ? got : 0), nullptr);
        MEM_Free(body);
    }
    // Without a single line *text stays NULL and the form opens with an empty message. On failure
    // the caller still owns whatever *text and *subject hold.
    if (rc == 1 && out.length > 0) {
        *text = STR_DupN(out.data, size_t(out.length));
        if (!*text) rc = RC_LOW_MEMORY;
    }
    BBUF_Destroy(&out);
    return rc;
}

// A normal run goes from state 0 to state 2 and ends there. The thread's data is a cell holding
// the request's pointer, hence the two dereferences.
int MAILTO_RequestProc(int state, void **data) {
    MailtoRequest *r = *static_cast<MailtoRequest **>(*data);
    // Cancelling skips the document but not the report: state -1 shares the code of state 2, so
    // Complete is called either way and the status tells the two apart.
    if (r->cancel) {
        r->cancel = 0;
        r->status = RC_ABORTED;
        state = -1;
    }
    switch (state) {
    case 0:
        // The compose document; the window makes its view.
        r->document = NewMessage(r->url, r->address, r->text, r->subject, r->net_chain, r->smtp);
        // From here on the document belongs to the receiver.
        r->request_api->DocumentReady(r->request_context, r->document);
        return 2;
    case 2:
    case -1: {
        // Complete may free the request, so `done` is set and everything needed is copied before
        // the call, and `r` is not touched after it.
        r->done = 1;
        const API_Request *api = r->request_api;
        void *context = r->request_context;
        int status = r->status;
        api->Complete(context, status);
        return THR_FINISHED;
    }
    default:
        r->status = RC_BAD_ARGUMENT;
        return RC_FAIL;
    }
}

// On success *out is the request, which the caller gives back with FreeRequest. On failure *out is
// NULL and the partly built request is freed.
int StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (out) *out = nullptr;
    if (!request || !out) return RC_BAD_ARGUMENT;
    if (!request->parms) return RC_MISSING_REQUEST_API;
    // Ends the text inside its field before anything reads it; this writes into the caller's
    // request.
    request->url[sizeof request->url - 1] = '\0';
    if (!URL_AfterScheme(request->url, "mailto")) return RC_FAIL;
    auto *r = static_cast<MailtoRequest *>(MEM_Calloc(1, sizeof(MailtoRequest)));
    if (!r) return RC_LOW_MEMORY;
    r->status = 1;
    r->flags = flags;
    // The address is all that the URL's one reading puts before its query.
    UrlRecord record;
    URL_Read(request->url, &record);
    // Skips the colon. In "mailto:desk@x?subject=Hello" the scheme ends at 6, the address starts
    // at 7 and the path ends at 13, which leaves "desk@x".
    const size_t from = record.scheme_at.to + 1;
    // The address goes into a header and a command: no line breaks.
    int rc = SIMPLE_DecodePart(record.text.data() + from, record.path_at.to - from, &r->address);
    if (rc == 1)
        rc = FormText(record.HasQuery() ? record.query.c_str() : nullptr, request->parms,
                      request->parm_count, &r->text, &r->subject);
    r->url = rc == 1 ? STR_Dup(request->url) : nullptr;
    if (rc == 1 && !r->url) rc = RC_LOW_MEMORY;
    // The last matching entry counts. The request services are required, while the net instance
    // may be missing and then stays NULL.
    for (int i = 0; rc == 1 && i < request->parm_count; i++) {
        if (request->parms[i].id == API_ID_REQUEST && request->parms[i].table) {
            r->request_api = static_cast<const API_Request *>(request->parms[i].table);
            r->request_context = request->parms[i].context;
        } else if (request->parms[i].id == API_ID_NET) {
            r->net_chain = request->parms[i].context;
        }
    }
    if (rc == 1 && !r->request_api) rc = RC_MISSING_REQUEST_API;
    if (rc == 1) {
        // The smtp handler is looked up before any form is shown, so a window without one refuses
        // the link at once instead of letting the user write a message that cannot be sent.
        HandlerInfo *smtp = nullptr;
        if (!r->request_api->FindHandler ||
            r->request_api->FindHandler(r->request_context, HANDLER_URL, "smtp", &smtp) != 1 ||
            !smtp)
            rc = RC_FAIL;
        else
            r->smtp = static_cast<const API_URL *>(
                API_FindInList(smtp->interfaces, smtp->interface_count, API_ID_URL));
        if (rc == 1 && !r->smtp) rc = RC_FAIL;
    }
    auto *data =
        rc == 1 ? static_cast<MailtoRequest **>(MEM_Alloc(sizeof(MailtoRequest *))) : nullptr;
    if (rc == 1 && !data) rc = RC_LOW_MEMORY;
    if (rc == 1) {
        *data = r;
        // Created last, when every field its steps read has been filled in.
        r->thread = THR_Create(MAILTO_RequestProc, data);
        if (!r->thread) rc = RC_LOW_MEMORY;
    }
    if (rc != 1) {
        FreeMailtoRequest(r);
        return rc;
    }
    *out = r;
    return 1;
}

// A NULL request counts as done, so a caller polling it does not wait for ever.
int IsDone(void *request) {
    auto *r = static_cast<MailtoRequest *>(request);
    return r ? r->done : 1;
}

int SetProgressInterval(void *request, int seconds) {
    auto *r = static_cast<MailtoRequest *>(request);
    if (!r || seconds < 0) return RC_BAD_ARGUMENT;
    r->interval = seconds;
    return 1;
}

// No bytes are counted for a compose form; only the status says anything: 1 while all is well,
// RC_ABORTED after a cancel.
int GetProgress(void *request, UrlProgress *out) {
    auto *r = static_cast<MailtoRequest *>(request);
    if (!r || !out) return RC_FAIL;
    *out = {0, 0, r->status};
    return 1;
}

int CancelRequest(void *request, UrlProgress *out) {
    auto *r = static_cast<MailtoRequest *>(request);
    if (!r) return RC_BAD_ARGUMENT;
    if (out) *out = {0, 0, RC_ABORTED};
    if (r->done) return 1;
    // Set before the abort so that the final Complete reports RC_ABORTED. A request already done
    // was left alone above and keeps its status.
    r->status = RC_ABORTED;
    if (r->thread) THR_Abort(r->thread);
    return 1;
}

int FreeRequest(void *request) {
    if (!request) return RC_BAD_ARGUMENT;
    FreeMailtoRequest(static_cast<MailtoRequest *>(request));
    return 1;
}

// ---- Handler entry -------------------------------------------------------------------------

int GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &MAILTO_UrlApi},
                             {API_ID_OPTIONS, &MAILTO_OptionsApi},
                             {API_ID_DOCUMENT, &MAILTO_DocumentApi},
                             {API_ID_VIEW, &MAILTO_ViewApi}};
    // The 4 is the number of entries in `apis` and has to change with them.
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "mailto", apis, 4, "MAILTO");
}

int FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int InitializeHandler(int, void *arg, ServiceList, int) {
    if (!arg) return RC_BAD_ARGUMENT;
    // Gives both options a value before the first link is opened; without it the stored pointers
    // would still be NULL.
    Options::SetDefaults();
    return 1;
}

int TerminateHandler(int, int) {
    PROTO_FreeOptionTexts(&kOptionTable);
    return 1;
}

}  // namespace

// The text stays the option's own: callers must not free it or keep it past the next change, and
// have to expect NULL.
const char *MAILTO_EmailAddress(void) { return g_emailAddress; }
const char *MAILTO_EmailServer(void) { return g_emailServer; }

// Does nothing when there is no form, so a message whose window has gone meanwhile can still
// report its progress.
void MAILTO_SetStatusText(MailtoViewData *view, const char *text) {
    if (view && view->status_line)
        XmTextFieldSetString(view->status_line, const_cast<char *>(text ? text : ""));
}

const API_URL MAILTO_UrlApi = {StartRequest, IsDone,        SetProgressInterval,
                               GetProgress,  CancelRequest, FreeRequest};

const API_Options MAILTO_OptionsApi = {SetOption,           SetOptions,           GetOptionLength,
                                       GetOption,           Options::SetDefaults, GetOptionList,
                                       PROTO_FreeOptionList};

const API_Document MAILTO_DocumentApi = {DocGetURL, DocGetField, DocCheck, DocDestroy};

// The entries are positional: each must stand at its own field of API_View, which is why the
// reserved ones are filled with functions too.
const API_View MAILTO_ViewApi = {
    ViewCreate,   ViewSetHost,      ViewSetParent,  ViewSetGeometry, ViewSetMode,
    ViewFocus,    ViewActivate,     ViewRedraw,     ViewPrintBegin,  ViewPrintPage,
    ViewPrintEnd, ViewQueryCommand, ViewDoCommand,  ViewGetDocument, ViewQuery,
    ViewAttach,   ViewEnumerate,    ViewReserved17, ViewReserved,    ViewReserved,
    ViewReserved, ViewLoadTarget,   ViewDestroy,
};

const HandlerEntryTable MAILTO_HandlerEntry = {GetHandlerInfo, FreeHandlerInfo, InitializeHandler,
                                               TerminateHandler};
