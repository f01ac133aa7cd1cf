// The "Unknown Type" file selection: a Motif file selection dialog over the
// window of the request, proposing the document's own file name.
#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cstring>
#include <string>

#include "conductor/safefile.h"
#include "conductor/sinks.h"
#include "runtime/mem.h"
#include "runtime/messages.h"

namespace {

enum {
    DIALOG_WIDTH = 534,
    DIALOG_HEIGHT = 441,
};

Widget FindWMShell(Widget widget) {
    while (widget && !XtIsWMShell(widget)) widget = XtParent(widget);
    return widget;
}

// The question before an existing file is replaced, a child of the file
// selection: taken down with it when the load goes first.
struct ReplaceQuestion {
    SaveFileAdaptor *adaptor;
    Widget box;
    char *path;
};

void QuestionGone(Widget, XtPointer client, XtPointer) {
    auto *question = static_cast<ReplaceQuestion *>(client);
    MEM_Free(question->path);
    MEM_Free(question);
}

void OnReplace(Widget widget, XtPointer client, XtPointer) {
    auto *question = static_cast<ReplaceQuestion *>(client);
    XtDestroyWidget(XtParent(widget));
    // The answer takes the file selection (and so this question) down.
    SAVEFILE_Answer(question->adaptor, question->path);
}

void OnKeep(Widget widget, XtPointer client, XtPointer) {
    auto *question = static_cast<ReplaceQuestion *>(client);
    XtSetSensitive(question->box, True);
    XtDestroyWidget(XtParent(widget));
}

void SetLabel(Widget button, MessageName number) {
    XmString label = XmStringCreateLocalized(const_cast<char *>(MSG_GetString(number)));
    XtVaSetValues(button, XmNlabelString, label, nullptr);
    XmStringFree(label);
}

// Asks whether the file at `path` may be replaced, as Save As does; the
// file selection stays and waits meanwhile.
void AskReplace(Widget box, SaveFileAdaptor *adaptor, const char *path) {
    auto *question = static_cast<ReplaceQuestion *>(MEM_Calloc(1, sizeof(ReplaceQuestion)));
    if (!question) return;
    question->path = static_cast<char *>(MEM_Alloc(strlen(path) + 1));
    if (!question->path) {
        MEM_Free(question);
        return;
    }
    memcpy(question->path, path, strlen(path) + 1);
    question->adaptor = adaptor;
    question->box = box;
    const std::string text = SAFEFILE_ReplaceQuestion(path);
    XmString message = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XmString title = XmStringCreateLocalized(const_cast<char *>(MSG_GetString(MSG_MESSAGE_TITLE)));
    Arg args[3];
    int n = 0;
    XtSetArg(args[n], XmNmessageString, message);
    ++n;
    XtSetArg(args[n], XmNdialogTitle, title);
    ++n;
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    ++n;
    Widget dialog = XmCreateQuestionDialog(box, const_cast<char *>("replace"), args, n);
    XmStringFree(message);
    XmStringFree(title);
    if (!dialog) {
        QuestionGone(nullptr, question, nullptr);
        return;
    }
    XtAddCallback(XtParent(dialog), XmNdestroyCallback, QuestionGone, question);
    XtAddCallback(dialog, XmNokCallback, OnReplace, question);
    XtAddCallback(dialog, XmNcancelCallback, OnKeep, question);
    SetLabel(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON), MSG_YES);
    SetLabel(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON), MSG_NO);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XtSetSensitive(box, False);
    XtManageChild(dialog);
}

void OnOk(Widget box, XtPointer client, XtPointer call) {
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    if (!cbs || cbs->reason != XmCR_OK) return;
    char *name =
        cbs->value ? static_cast<char *>(XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT,
                                                         XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
                   : nullptr;
    auto *adaptor = static_cast<SaveFileAdaptor *>(client);
    // Nothing is replaced without a question: a Yes answers later (and
    // when it cannot be asked, the file selection simply stays).
    if (name && *name && SAFEFILE_AsksBeforeReplacing(name)) AskReplace(box, adaptor, name);
    else SAVEFILE_Answer(adaptor, name);
    XtFree(name);
}

void OnCancel(Widget, XtPointer client, XtPointer) {
    SAVEFILE_Answer(static_cast<SaveFileAdaptor *>(client), nullptr);
}

int Build(void *windowId, const char *suggested, SaveFileAdaptor *adaptor, void **dialog) {
    if (!adaptor || !dialog) return RC_BAD_ARGUMENT;
    // The window id is the window's widget reference: the widget is read from it.
    Widget parent = windowId ? FindWMShell(*static_cast<Widget *>(windowId)) : nullptr;
    if (!parent) return RC_FAIL;
    const MessageName numbers[] = {MSG_SELECTION, MSG_FILTER,      MSG_CANCEL, MSG_OK,
                                   MSG_FILTER,    MSG_DIRECTORIES, MSG_FILES};
    String resources[] = {
        const_cast<String>(XmNselectionLabelString), const_cast<String>(XmNapplyLabelString),
        const_cast<String>(XmNcancelLabelString),    const_cast<String>(XmNokLabelString),
        const_cast<String>(XmNfilterLabelString),    const_cast<String>(XmNdirListLabelString),
        const_cast<String>(XmNfileListLabelString)};
    XmString labels[7];
    Arg args[10];
    int n = 0;
    for (int i = 0; i < 7; ++i) {
        labels[i] = XmStringCreateLocalized(const_cast<char *>(MSG_GetString(numbers[i])));
        XtSetArg(args[n], resources[i], labels[i]);
        ++n;
    }
    XtSetArg(args[n], XmNwidth, DIALOG_WIDTH);
    ++n;
    XtSetArg(args[n], XmNheight, DIALOG_HEIGHT);
    ++n;
    // The box keeps its size when the replace question comes up over it.
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE);
    ++n;
    Widget box = XmCreateFileSelectionDialog(parent, const_cast<char *>("Unknown Type"), args, n);
    for (XmString label : labels) XmStringFree(label);
    if (!box) return RC_FAIL;
    // Titled by its own name, not by the widget name the toolkit gives its shell.
    const char *title = MSG_GetString(MSG_UNKNOWN_TYPE_TITLE);
    XtVaSetValues(XtParent(box), XmNwidth, DIALOG_WIDTH, XmNheight, DIALOG_HEIGHT, XmNtitle, title,
                  XmNiconName, title, nullptr);
    XtAddCallback(box, XmNokCallback, OnOk, adaptor);
    XtAddCallback(box, XmNcancelCallback, OnCancel, adaptor);

    // The document's own name in the current directory.
    XmString directory = nullptr;
    XtVaGetValues(box, XmNdirectory, &directory, nullptr);
    char *text =
        directory ? static_cast<char *>(XmStringUnparse(directory, nullptr, XmCHARSET_TEXT,
                                                        XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
                  : nullptr;
    if (directory) XmStringFree(directory);
    if (text && *text) {
        std::string selection = std::string(text) + (suggested ? suggested : "");
        XmString value = XmStringCreateLocalized(const_cast<char *>(selection.c_str()));
        XtVaSetValues(box, XmNdirSpec, value, nullptr);
        XmStringFree(value);
    }
    XtFree(text);
    XtManageChild(box);
    *dialog = box;
    return 1;
}

void Destroy(void *dialog) {
    if (!dialog) return;
    Widget box = static_cast<Widget>(dialog);
    XtDestroyWidget(XtParent(box) ? XtParent(box) : box);
}

}  // namespace

const UnknownTypeDialog SAVEFILE_MotifDialog = {Build, Destroy};
