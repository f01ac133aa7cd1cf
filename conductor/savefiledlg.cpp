// The "Unknown Type" file selection: a Motif file selection dialog over the
// window of the request, proposing the document's own file name.
#include <Xm/FileSB.h>
#include <Xm/Xm.h>

#include <string>

#include "conductor/sinks.h"
#include "runtime/messages.h"

namespace {

enum {
    DIALOG_WIDTH = 534,
    DIALOG_HEIGHT = 441,
    MSG_CANCEL = 1,
    MSG_OK = 2,
    MSG_FILTER = 578,
    MSG_DIRECTORIES = 579,
    MSG_FILES = 580,
    MSG_SELECTION = 581,
};

Widget FindWMShell(Widget widget) {
    while (widget && !XtIsWMShell(widget)) widget = XtParent(widget);
    return widget;
}

void OnOk(Widget, XtPointer client, XtPointer call) {
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    if (!cbs || cbs->reason != XmCR_OK) return;
    char *name =
        cbs->value ? static_cast<char *>(XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT,
                                                         XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
                   : nullptr;
    SAVEFILE_Answer(static_cast<SaveFileAdaptor *>(client), name);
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
    const int numbers[] = {MSG_SELECTION, MSG_FILTER,      MSG_CANCEL, MSG_OK,
                           MSG_FILTER,    MSG_DIRECTORIES, MSG_FILES};
    String resources[] = {
        const_cast<String>(XmNselectionLabelString), const_cast<String>(XmNapplyLabelString),
        const_cast<String>(XmNcancelLabelString),    const_cast<String>(XmNokLabelString),
        const_cast<String>(XmNfilterLabelString),    const_cast<String>(XmNdirListLabelString),
        const_cast<String>(XmNfileListLabelString)};
    XmString labels[7];
    Arg args[9];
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
    Widget box = XmCreateFileSelectionDialog(parent, const_cast<char *>("Unknown Type"), args, n);
    for (XmString label : labels) XmStringFree(label);
    if (!box) return RC_FAIL;
    XtVaSetValues(XtParent(box), XmNwidth, DIALOG_WIDTH, XmNheight, DIALOG_HEIGHT, nullptr);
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
