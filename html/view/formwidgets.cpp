// Form controls as Motif widgets over the painted document: the two form
// fonts, one widget per control made from the state it last had, kept on
// its element while the document is laid out and scrolled, mapped when it
// first comes into view, and its state saved when it is destroyed. Also
// the controls' own callbacks: password editing, radio groups, Return in a
// form's only text field, submit and reset.
#include <X11/IntrinsicP.h>
#include <Xm/DragDrop.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/form.h"
#include "html/engine/options.h"
#include "html/engine/print.h"
#include "html/view/forms.h"
#include "html/view/options.h"
#include "html/view/view.h"
#include "runtime/mem.h"

namespace {

enum { PASSWORD_MAX = 256 };

HTMLFormControl *ControlOf(HTMLElement *element) {
    return element ? HTML_ControlOf(element) : nullptr;
}

char *Copy(const char *text, size_t length) {
    auto *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

std::string ElementText(const HTMLDocument *document, const HTMLElement *element) {
    if (element->textLength == 0 || element->textOffset < 0) return "";
    return std::string(HTML_TextAt(document, element->textOffset), element->textLength);
}

std::string ElementName(const HTMLDocument *document, const HTMLElement *element) {
    if (element->nameLength == 0 || element->nameOffset < 0) return "";
    return std::string(HTML_TextAt(document, element->nameOffset), element->nameLength);
}

// The NAME and text copies a widget starts from (text widgets always make
// both; buttons and toggles only what is not empty).
void Prepare(HTMLView *view, HTMLElement *element, bool always) {
    HTMLFormControl *control = element->control;
    HTMLDocument *document = HVIEW_Document(view);
    control->widgetType = static_cast<uint8_t>(element->type);
    if (!control->widgetName) {
        std::string name = ElementName(document, element);
        if (always || !name.empty()) control->widgetName = Copy(name.data(), name.size());
    }
    if (!control->savedText) {
        std::string text = ElementText(document, element);
        if (always || !text.empty()) control->savedText = Copy(text.data(), text.size());
    }
}

Widget AreaOf(const HTMLView *view) { return view->window ? view->window->widget : nullptr; }

// The resources every control widget is made with; `n` of `args` filled.
Cardinal Common(HTMLView *view, HTMLElement *element, Arg *args) {
    Cardinal n = 0;
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNinitialResourcesPersistent, False);
    n++;
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP);
    n++;
    XtSetArg(args[n], XmNtraversalOn, True);
    n++;
    XtSetArg(args[n], XmNx, element->rect.left - view->layout.scrollX);
    n++;
    XtSetArg(args[n], XmNy, element->rect.top - view->layout.scrollY);
    n++;
    return n;
}

// The font given with the other resources, so that the widget is not made
// over again for it: each change of a text widget's font also goes to its
// input method.
Cardinal WithFont(Arg *args, Cardinal n, XmFontList font) {
    if (!font) return n;
    XtSetArg(args[n], XmNfontList, font);
    return n + 1;
}

// The element as the widget's userData, given with the other resources:
// a text widget takes every change of its resources to its input method.
Cardinal WithElement(Arg *args, Cardinal n, HTMLElement *element) {
    XtSetArg(args[n], XmNuserData, static_cast<XtPointer>(element));
    return n + 1;
}

// The widget is left unmanaged: the view manages its controls' widgets
// together.
void Finish(HTMLElement *element, Widget keys) {
    HVIEW_SetTranslations(keys, static_cast<int>(element->type));
}

void DocumentColours(HTMLView *view, Widget widget) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!HTML_Options.ignoreDocumentAttributes && document && widget)
        XmChangeColor(widget, document->bgPixel);
}

std::string Stars(size_t n) { return std::string(n, '*'); }

void TextFieldActivate(Widget widget, XtPointer client, XtPointer) {
    HTMLView *view = HVIEW_LiveView(client, nullptr);
    XtPointer data = nullptr;
    XtVaGetValues(widget, XmNuserData, &data, nullptr);
    auto *element = static_cast<HTMLElement *>(data);
    HTMLFormControl *control = ControlOf(element);
    if (!view || !control || control->multiLine) return;
    int counted = 0;
    for (HTMLElement *e = control->form; e && counted < 2; e = e->next) {
        if (e->type == HTMLElementType::EndForm) break;
        if (HTMLFormControl *c = HTML_ControlOf(e); c && c->widget) counted++;
    }
    if (counted != 1) return;
    HTMLDocument *document = HVIEW_Document(view);
    if (element->nameLength >= 7 &&
        std::memcmp(HTML_TextAt(document, element->nameOffset), "isindex", 7) == 0)
        HTML_SubmitIsindex(view, element);
    else HTML_SubmitForm(view, element, nullptr);
}

void SubmitActivate(Widget widget, XtPointer client, XtPointer) {
    HTMLView *view = HVIEW_LiveView(client, nullptr);
    XtPointer data = nullptr;
    XtVaGetValues(widget, XmNuserData, &data, nullptr);
    if (view && data) HTML_SubmitForm(view, static_cast<HTMLElement *>(data), nullptr);
}

void ResetActivate(Widget widget, XtPointer client, XtPointer) {
    HTMLView *view = HVIEW_LiveView(client, nullptr);
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        if (HTMLFormControl *c = HTML_ControlOf(e); c && c->widget == widget) {
            HTML_ResetForm(document, e);
            return;
        }
    }
}

void PasswordModifyVerify(Widget, XtPointer client, XtPointer data) {
    auto *control = static_cast<HTMLFormControl *>(client);
    auto *call = static_cast<XmTextVerifyCallbackStruct *>(data);
    if (!control || !call || call->reason != XmCR_MODIFYING_TEXT_VALUE || !control->passwordText)
        return;
    char *text = control->passwordText;
    const long length = static_cast<long>(std::strlen(text));
    long start = call->startPos, end = call->endPos;
    start = start < 0 ? 0 : start > length ? length : start;
    end = end < start ? start : end > length ? length : end;
    long inserted = call->text && call->text->ptr ? call->text->length : 0;
    // The real text stays within its buffer whatever the widget allows.
    if (length - (end - start) + inserted > PASSWORD_MAX)
        inserted = PASSWORD_MAX - (length - (end - start));
    if (inserted < 0) inserted = 0;
    std::memmove(text + start + inserted, text + end, static_cast<size_t>(length - end + 1));
    if (inserted > 0) std::memcpy(text + start, call->text->ptr, static_cast<size_t>(inserted));
    if (call->text && call->text->ptr) {
        call->text->length = static_cast<int>(inserted);
        for (long i = 0; i < inserted; i++) call->text->ptr[i] = '*';
    }
    call->doit = True;
}

void RadioValueChanged(Widget widget, XtPointer client, XtPointer data) {
    HTMLView *view = HVIEW_LiveView(client, nullptr);
    auto *call = static_cast<XmToggleButtonCallbackStruct *>(data);
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !call) return;
    if (!call->set) {
        XmToggleButtonSetState(widget, True, False);
        return;
    }
    HTMLFormControl *pressed = nullptr;
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl)
        if (e->control->widget == widget) pressed = e->control;
    if (!pressed || !pressed->radioGroup) return;
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl) {
        HTMLFormControl *control = e->control;
        if (control == pressed || e->type != HTMLElementType::FormRadio || !control->radioGroup ||
            std::strcmp(control->radioGroup, pressed->radioGroup) != 0)
            continue;
        if (control->widget)
            XmToggleButtonSetState(static_cast<Widget>(control->widget), False, False);
        control->savedSet = 0;
    }
}

// A text widget is made light to keep and to destroy in thousands: the
// toolkit keeps lists of its text widgets that it searches as each one
// goes. It is no drop site, as the window takes no drops; and it tells the
// input method of itself only once it may take text, becoming editable as
// the user first reaches it, before its own handling of that event.
constexpr EventMask kReachedMask = ButtonPressMask | KeyPressMask | FocusChangeMask;

void BecomeEditable(Widget widget, XtPointer, XEvent *event, Boolean *) {
    if (event->type == FocusOut) return;
    XtRemoveEventHandler(widget, kReachedMask, False, BecomeEditable, nullptr);
    if (XmIsTextField(widget)) XmTextFieldSetEditable(widget, True);
    else XmTextSetEditable(widget, True);
}

void MakeLight(Widget widget) {
    XmDropSiteUnregister(widget);
    XtInsertEventHandler(widget, kReachedMask, False, BecomeEditable, nullptr, XtListHead);
}

void MapNow(Widget widget) {
    if (widget && XtWindow(widget)) XMapWindow(XtDisplay(widget), XtWindow(widget));
}

// Maps a control's window, which keeps its place in the area as the window
// manager moves things when the display can.
void MapControl(Widget widget) {
    if (HTML_Display && (HTML_Display->wm_abilities & 1)) {
        XSetWindowAttributes attributes;
        attributes.bit_gravity = StaticGravity;
        attributes.win_gravity = StaticGravity;
        XChangeWindowAttributes(XtDisplay(widget), XtWindow(widget), CWBitGravity | CWWinGravity,
                                &attributes);
    }
    XMapWindow(XtDisplay(widget), XtWindow(widget));
}

}  // namespace

void HTML_SizeScrolledControl(Widget scrolled, Widget inner, HTMLView *view, HTMLElement *element) {
    const int size = view->layout.scrollbarSize > 0 ? view->layout.scrollbarSize : 16;
    Widget hbar = nullptr, vbar = nullptr;
    XtVaGetValues(scrolled, XmNhorizontalScrollBar, &hbar, XmNverticalScrollBar, &vbar, nullptr);
    if (hbar) XtVaSetValues(hbar, XmNheight, size, nullptr);
    if (vbar) XtVaSetValues(vbar, XmNwidth, size, nullptr);
    Dimension w0 = 0, h0 = 0, w1 = 0, h1 = 0, sw = 0, sh = 0;
    XtVaGetValues(inner, XmNwidth, &w0, XmNheight, &h0, nullptr);
    XtManageChild(inner);
    XtVaGetValues(inner, XmNwidth, &w1, XmNheight, &h1, nullptr);
    XtVaGetValues(scrolled, XmNwidth, &sw, XmNheight, &sh, nullptr);
    const int width = w0 + sw - w1, height = h0 + sh - h1;
    XtConfigureWidget(scrolled, static_cast<Position>(element->rect.left - view->layout.scrollX),
                      static_cast<Position>(element->rect.top - view->layout.scrollY),
                      static_cast<Dimension>(width > 0 ? width : 1),
                      static_cast<Dimension>(height > 0 ? height : 1), 0);
}

namespace {

// The two lists and the fonts under them, which the lists do not free.
XmFontList g_labelFonts = nullptr;
XmFontList g_textFonts = nullptr;
XFontStruct *g_formFonts[2] = {nullptr, nullptr};

XmFontList LoadFormFonts(XmFontList *list, const char *name, XFontStruct **kept) {
    if (*list) return *list;
    Display *display = HTML_Display ? HTML_Display->display : nullptr;
    if (!display) return nullptr;
    XFontStruct *font = XLoadQueryFont(display, name);
    if (!font) font = XLoadQueryFont(display, "fixed");
    if (!font) return nullptr;
    *kept = font;
    *list = XmFontListCreate(font, const_cast<char *>(""));
    return *list;
}

}  // namespace

XmFontList HTML_FormLabelFonts(void) {
    return LoadFormFonts(&g_labelFonts, "-*-helvetica-bold-r-*-*-*-120-*-*-*-*-iso8859-*",
                         &g_formFonts[0]);
}

XmFontList HTML_FormTextFonts(void) {
    return LoadFormFonts(&g_textFonts, "-*-courier-medium-r-*-*-*-120-*-*-*-*-iso8859-*",
                         &g_formFonts[1]);
}

// Forgets the lists, so that a handler started again loads its own. The lists
// and their fonts are kept, never freed: they belong to a display that may be
// closed already, and the toolkit may still read them through the widgets and
// caches it made from them.
void HTML_FreeFormFonts(void) {
    static auto *retired = new std::vector<XmFontList>;
    for (XmFontList *list : {&g_labelFonts, &g_textFonts}) {
        if (*list) retired->push_back(*list);
        *list = nullptr;
    }
}

void HTML_CreateFormEdit(HTMLView *view, HTMLElement *element) {
    HTMLFormControl *control = element->control;
    if (control->widget) return;
    Prepare(view, element, true);
    control->multiLine = control->rows > 1;
    Arg args[16];
    Cardinal n = Common(view, element, args);
    XtSetArg(args[n], XmNeditable, False);
    n++;
    if (control->maxLength > 0) {
        XtSetArg(args[n], XmNmaxLength, control->maxLength);
        n++;
    }
    if (control->columns > 0) {
        XtSetArg(args[n], XmNcolumns, static_cast<short>(control->columns));
        n++;
    }
    n = WithFont(args, n, HTML_FormTextFonts());
    n = WithElement(args, n, element);
    XtSetArg(args[n], XmNvalue, control->savedText);
    n++;
    Widget widget = XmCreateTextField(AreaOf(view), control->widgetName, args, n);
    XtAddCallback(widget, XmNactivateCallback, TextFieldActivate, view);
    MakeLight(widget);
    control->widget = widget;
    Finish(element, widget);
}

void HTML_CreateFormPassword(HTMLView *view, HTMLElement *element) {
    HTMLFormControl *control = element->control;
    if (control->widget) return;
    Prepare(view, element, true);
    if (!control->passwordText) {
        control->passwordText = static_cast<char *>(MEM_Calloc(PASSWORD_MAX + 1, 1));
        if (!control->passwordText) return;
        std::strncpy(control->passwordText, control->savedText ? control->savedText : "",
                     PASSWORD_MAX);
    }
    Arg args[16];
    Cardinal n = Common(view, element, args);
    XtSetArg(args[n], XmNeditable, False);
    n++;
    XtSetArg(args[n], XmNmaxLength, PASSWORD_MAX);
    n++;
    if (control->columns > 0) {
        XtSetArg(args[n], XmNcolumns, static_cast<short>(control->columns));
        n++;
    }
    n = WithFont(args, n, HTML_FormTextFonts());
    n = WithElement(args, n, element);
    std::string stars = Stars(std::strlen(control->passwordText));
    XtSetArg(args[n], XmNvalue, const_cast<char *>(stars.c_str()));
    n++;
    Widget widget = XmCreateTextField(AreaOf(view), control->widgetName, args, n);
    XtAddCallback(widget, XmNmodifyVerifyCallback, PasswordModifyVerify, control);
    MakeLight(widget);
    control->widget = widget;
    Finish(element, widget);
}

// A check box's or radio button's indicator is as tall as the page's text,
// as a toggle labelled in that font would have it.
static Dimension IndicatorSize(HTMLView *view) {
    const int32_t fallback = 13, smallest = 9, largest = 64;
    const SystemFont *font = HTML_DefaultFont(HVIEW_Document(view));
    const int32_t height = font && font->height > 0 ? font->height : fallback;
    return static_cast<Dimension>(height < smallest  ? smallest
                                  : height > largest ? largest
                                                     : height);
}

// Sizes a check box's or radio button's indicator to the page's text, the
// widget holding the whole indicator inside its highlight and shadow.
static void FitIndicator(HTMLView *view, Widget widget) {
    const Dimension indicator = IndicatorSize(view);
    Dimension highlight = 0, shadow = 0;
    XtVaGetValues(widget, XmNhighlightThickness, &highlight, XmNshadowThickness, &shadow, nullptr);
    const Dimension side = static_cast<Dimension>(indicator + 2 * (highlight + shadow));
    XtVaSetValues(widget, XmNindicatorSize, indicator, XmNwidth, side, XmNheight, side, nullptr);
}

void HVIEW_FitFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return;
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl)
        if (e->control->widget &&
            (e->type == HTMLElementType::FormCheckBox || e->type == HTMLElementType::FormRadio))
            FitIndicator(view, static_cast<Widget>(e->control->widget));
}

static void CreateToggle(HTMLView *view, HTMLElement *element, bool radio) {
    HTMLFormControl *control = element->control;
    if (control->widget) return;
    Prepare(view, element, false);
    Arg args[20];
    Cardinal n = Common(view, element, args);
    XtSetArg(args[n], XmNindicatorType, radio ? XmONE_OF_MANY : XmN_OF_MANY);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNspacing, 0);
    n++;
    XtSetArg(args[n], XmNrecomputeSize, False);
    n++;
    XtSetArg(args[n], XmNwidth, 20);
    n++;
    XtSetArg(args[n], XmNheight, 16);
    n++;
    n = WithFont(args, n, HTML_FormLabelFonts());
    n = WithElement(args, n, element);
    Widget widget = XmCreateToggleButton(AreaOf(view), const_cast<char *>(""), args, n);
    FitIndicator(view, widget);
    XmToggleButtonSetState(widget, control->savedSet ? True : False, False);
    if (radio) {
        if (!control->radioGroup)
            control->radioGroup = Copy(control->widgetName ? control->widgetName : "",
                                       control->widgetName ? std::strlen(control->widgetName) : 0);
        XtAddCallback(widget, XmNvalueChangedCallback, RadioValueChanged, view);
    }
    DocumentColours(view, widget);
    control->widget = widget;
    Finish(element, widget);
}

void HTML_CreateFormCheckBox(HTMLView *view, HTMLElement *element) {
    CreateToggle(view, element, false);
}
void HTML_CreateFormRadio(HTMLView *view, HTMLElement *element) {
    CreateToggle(view, element, true);
}

static void CreateButton(HTMLView *view, HTMLElement *element, bool submit) {
    HTMLFormControl *control = element->control;
    if (control->widget) return;
    Prepare(view, element, false);
    Arg args[20];
    Cardinal n = Common(view, element, args);
    if (submit) {
        XtSetArg(args[n], XmNdefaultButtonShadowThickness, 1);
        n++;
        XtSetArg(args[n], XmNshowAsDefault, 1);
        n++;
        XtSetArg(args[n], XmNmarginWidth, 0);
        n++;
        XtSetArg(args[n], XmNmarginHeight, 0);
        n++;
    }
    n = WithElement(args, n, element);
    Widget widget = XmCreatePushButton(
        AreaOf(view), control->savedText ? control->savedText : const_cast<char *>(""), args, n);
    // Given after, as the size a button keeps depends on it.
    if (XmFontList fonts = HTML_FormLabelFonts())
        XtVaSetValues(widget, XmNfontList, fonts, nullptr);
    XtAddCallback(widget, XmNactivateCallback, submit ? SubmitActivate : ResetActivate, view);
    DocumentColours(view, widget);
    control->widget = widget;
    Finish(element, widget);
}

void HTML_CreateFormSubmit(HTMLView *view, HTMLElement *element) {
    CreateButton(view, element, true);
}
void HTML_CreateFormReset(HTMLView *view, HTMLElement *element) {
    CreateButton(view, element, false);
}

void HTML_CreateFormTextArea(HTMLView *view, HTMLElement *element) {
    HTMLFormControl *control = element->control;
    if (control->widget) return;
    Prepare(view, element, true);
    Arg args[20];
    Cardinal n = Common(view, element, args);
    XtSetArg(args[n], XmNeditable, False);
    n++;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT);
    n++;
    XtSetArg(args[n], XmNmaxLength, 1024);
    n++;
    if (control->columns > 0) {
        XtSetArg(args[n], XmNcolumns, static_cast<short>(control->columns));
        n++;
    }
    if (control->rows > 0) {
        XtSetArg(args[n], XmNrows, static_cast<short>(control->rows));
        n++;
    }
    XtSetArg(args[n], XmNresizeWidth, False);
    n++;
    n = WithFont(args, n, HTML_FormTextFonts());
    Widget text = XmCreateScrolledText(AreaOf(view), control->widgetName, args, n);
    XmTextSetString(text, control->savedText);
    Widget scrolled = XtParent(text);
    control->widget = scrolled;
    control->textWidget = text;
    XtVaSetValues(text, XmNuserData, static_cast<XtPointer>(element), nullptr);
    HVIEW_SetTranslations(text, static_cast<int>(element->type));
    MakeLight(text);
    HTML_SizeScrolledControl(scrolled, text, view, element);
}

namespace {

// The toolkit keeps the keyboard traversal of each top-level window (each
// shell) in a table of at most 65,535 widgets and overruns it past that: a
// page of 66,000 fields ended the program at the first Tab. The controls of
// one window's pages stay well below it; a control past that gets no widget
// (it still submits what the page gave it), and the page says so once
// loaded. Submit buttons get theirs further on, so that a cut form can
// still be sent, up to a bound that still leaves the table room. A window
// counts for itself: another window's pages take nothing from it, nor do
// the trees of a page left and waiting to be taken down, which the
// traversal no longer looks at.
constexpr long kControlWidgetsAtMost = 30000;
constexpr long kButtonWidgetsAtMost = 60000;

struct Counted {
    Widget shell;
    long widgets;
};

struct ControlCounts {
    std::unordered_map<Widget, long> ofShell;
    std::unordered_map<Widget, Counted> ofWidget;
};

ControlCounts &Counts() {
    static ControlCounts counts;
    return counts;
}

Widget ShellOf(Widget widget) {
    while (widget && !XtIsShell(widget)) widget = XtParent(widget);
    return widget;
}

long CountedIn(Widget shell) {
    auto at = Counts().ofShell.find(shell);
    return at == Counts().ofShell.end() ? 0 : at->second;
}

// The widgets a control adds to its window's traversal: a scrolled one has
// its bars, an option menu its button.
long WidgetsFor(HTMLElementType type) {
    switch (HTML_ControlKindOf(type)) {
    case HTMLControlKind::TextArea:
    case HTMLControlKind::List:
    case HTMLControlKind::MultiList:
        return 4;
    case HTMLControlKind::Combo:
        return 3;
    case HTMLControlKind::NoControl:
    case HTMLControlKind::Edit:
    case HTMLControlKind::Password:
    case HTMLControlKind::CheckBox:
    case HTMLControlKind::Radio:
    case HTMLControlKind::Submit:
    case HTMLControlKind::Reset:
        break;
    }
    return 1;
}

void Uncount(Widget widget, XtPointer, XtPointer) { HVIEW_UncountControlWidget(widget); }

}  // namespace

// What the view keeps of its controls' widgets. A page arrives in many
// blocks and each is laid out: walking every control after each one would
// make a long form cost the square of its length.
struct HTMLViewControls {
    std::vector<HTMLElement *> made;  // controls given a widget, in document order
    HTMLElement *walked = nullptr;    // the making went through this control
    size_t managed = 0;               // made[0, managed) were managed together
    size_t shown = 0;                 // made[0, shown) were offered to be mapped
    size_t unplaced = 0;              // made[unplaced, ...) came since the last placing
    // Where the last placing of every widget found the view.
    bool placed = false;
    RECT visible = {};
    int32_t scrollX = 0;
    int32_t scrollY = 0;
};

namespace {

// The view's index, made with its first widget; NULL when memory ran short
// keeping it (every walk then takes all the controls, until the widgets go).
HTMLViewControls *IndexOf(HTMLView *view) {
    if (view->controlsUnindexed) return nullptr;
    if (!view->controlIndex) {
        view->controlIndex = new (std::nothrow) HTMLViewControls;
        if (!view->controlIndex) view->controlsUnindexed = 1;
    }
    return view->controlIndex;
}

// The widgets are all gone: the next are indexed afresh.
void DropIndex(HTMLView *view) {
    delete view->controlIndex;
    view->controlIndex = nullptr;
    view->controlsUnindexed = 0;
}

uint32_t OrderOf(const HTMLElement *element) { return HTML_DocumentOrder(element); }

// The first of `made` at or after a place in document order.
size_t FirstFrom(const HTMLViewControls *index, uint32_t order) {
    auto at = std::lower_bound(
        index->made.begin(), index->made.end(), order,
        [](const HTMLElement *element, uint32_t key) { return OrderOf(element) < key; });
    return static_cast<size_t>(at - index->made.begin());
}

// Keeps a control just given its widget in the index. A control ended
// after later ones (a SELECT still open as they came) goes in its place.
void Index(HTMLView *view, HTMLElement *element) {
    HTMLViewControls *index = IndexOf(view);
    if (!index) return;
    std::vector<HTMLElement *> &made = index->made;
    size_t at = made.size();
    if (!made.empty() && OrderOf(made.back()) >= OrderOf(element))
        at = FirstFrom(index, OrderOf(element));
    if (at < made.size() && made[at] == element) return;
    try {
        made.insert(made.begin() + static_cast<std::ptrdiff_t>(at), element);
    } catch (const std::bad_alloc &) {
        delete view->controlIndex;
        view->controlIndex = nullptr;
        view->controlsUnindexed = 1;
        return;
    }
    index->managed = std::min(index->managed, at);
    index->shown = std::min(index->shown, at);
    index->unplaced = std::min(index->unplaced, at);
}

// Makes the control's widget, unmanaged; 0 when the element has none to
// make.
int MakeWidget(HTMLView *view, HTMLElement *element) {
    if (!element || !element->control || !AreaOf(view)) return 0;
    HTMLFormControl *control = element->control;
    const long widgets = WidgetsFor(element->type);
    const Widget shell = ShellOf(AreaOf(view));
    const long counted = CountedIn(shell);
    const long bound =
        element->type == HTMLElementType::FormSubmit ? kButtonWidgetsAtMost : kControlWidgetsAtMost;
    if (counted + widgets > bound) {
        view->controlsRefused = 1;
        return 0;
    }
    control->element = element;
    switch (HTML_ControlKindOf(element->type)) {
    case HTMLControlKind::Edit:
        HTML_CreateFormEdit(view, element);
        break;
    case HTMLControlKind::Password:
        HTML_CreateFormPassword(view, element);
        break;
    case HTMLControlKind::CheckBox:
        HTML_CreateFormCheckBox(view, element);
        break;
    case HTMLControlKind::Radio:
        HTML_CreateFormRadio(view, element);
        break;
    case HTMLControlKind::Submit:
        HTML_CreateFormSubmit(view, element);
        break;
    case HTMLControlKind::Reset:
        HTML_CreateFormReset(view, element);
        break;
    case HTMLControlKind::TextArea:
        HTML_CreateFormTextArea(view, element);
        break;
    case HTMLControlKind::Combo:
    case HTMLControlKind::List:
    case HTMLControlKind::MultiList:
        HTML_CreateFormSelect(view, element);
        break;
    case HTMLControlKind::NoControl:
        return 0;
    }
    control->widgetState = HTML_CONTROL_WIDGET;
    view->controlsWaiting++;
    if (control->widget) Index(view, element);
    HVIEW_DropEmptyToolTips(static_cast<Widget>(control->widget));
    // Counted until the widget is gone, however it goes.
    if (Widget widget = static_cast<Widget>(control->widget)) {
        try {
            Counts().ofWidget[widget] = Counted{shell, widgets};
            Counts().ofShell[shell] += widgets;
        } catch (const std::bad_alloc &) {
            // Not counted: it is taken down with the rest as any other.
        }
        XtAddCallback(widget, XmNdestroyCallback, Uncount, nullptr);
    }
    return 1;
}

// A text area's text and a list show at once once managed: they have no
// place of their own to wait for.
void MapInside(const HTMLFormControl *control) {
    const auto type = static_cast<HTMLElementType>(control->widgetType);
    if (type == HTMLElementType::FormTextArea) MapNow(static_cast<Widget>(control->textWidget));
    else if (type == HTMLElementType::FormList || type == HTMLElementType::FormMultiList)
        MapNow(static_cast<Widget>(control->innerWidget));
}

}  // namespace

void HVIEW_UncountControlWidget(Widget widget) {
    ControlCounts &counts = Counts();
    auto at = counts.ofWidget.find(widget);
    if (at == counts.ofWidget.end()) return;
    auto shell = counts.ofShell.find(at->second.shell);
    if (shell != counts.ofShell.end() && (shell->second -= at->second.widgets) <= 0)
        counts.ofShell.erase(shell);
    MEM_NoteFreed(static_cast<size_t>(at->second.widgets) * HTML_WIDGET_HELD_BYTES);
    counts.ofWidget.erase(at);
}

void HVIEW_CountControls(HTMLView *view, int32_t *shown, int32_t *all) {
    *shown = *all = 0;
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLElement *e = document ? document->controls : nullptr; e; e = e->control->nextControl) {
        if (HTML_IsFormControl(e->type)) {
            ++*all;
            if (e->control->widget) ++*shown;
        }
    }
}

int HVIEW_CreateFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->window || !AreaOf(view)) return 0;
    // The widgets are made unmanaged: the placing manages them together
    // once laid out (HVIEW_PlaceFormWidgets). The walk goes on from the
    // first control it could not finish with (one still being built, or
    // one memory was short for).
    HTMLViewControls *index = IndexOf(view);
    HTMLElement *from =
        index && index->walked ? index->walked->control->nextControl : document->controls;
    bool finished = true;
    for (HTMLElement *e = from; e; e = e->control->nextControl) {
        HTMLFormControl *control = e->control;
        try {
            if (control->widgetState == HTML_CONTROL_BUILDING) finished = false;
            if (control->widgetState != HTML_CONTROL_COMPLETE || !MakeWidget(view, e)) {
                if (finished && (index = view->controlIndex) != nullptr) index->walked = e;
                continue;
            }
        } catch (const std::bad_alloc &) {
            // No room for the controls' texts: the rest get their widgets
            // with a later layout.
            return 0;
        }
        if (finished && (index = view->controlIndex) != nullptr) index->walked = e;
        // A scrolled text or list comes managed already.
        if (control->widget && XtIsManaged(static_cast<Widget>(control->widget)))
            MapInside(control);
    }
    return 1;
}

namespace {

enum { CONTROLS_AT_ONCE = 64 };

// Maps the control's widget when it is placed, in view and has a window.
void MapIfVisible(HTMLView *view, HTMLFormControl *control) {
    Widget widget = static_cast<Widget>(control->widget);
    if (widget && !control->mapped && control->placed &&
        RECT_Intersects(&control->placedRect, &view->layout.contentRect) && XtWindow(widget)) {
        MapControl(widget);
        control->mapped = 1;
    }
}

// Calls visit for each control with a widget from the index's `from` on,
// or for every control on the list without an index.
template <typename Visit>
void EachMade(HTMLView *view, HTMLDocument *document, size_t from, Visit visit) {
    if (HTMLViewControls *index = view->controlIndex) {
        // The index may grow meanwhile: the count is read at each step.
        for (size_t i = from; i < index->made.size(); i++) visit(index->made[i]);
        return;
    }
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl)
        if (e->control->widget) visit(e);
}

// Manages together the controls' widgets made and not yet managed, in
// document order (the order of keyboard traversal), and maps those then in
// view.
void ManageWaitingControls(HTMLView *view, HTMLDocument *document) {
    view->controlsWaiting = 0;
    std::vector<Widget> waiting;
    std::vector<HTMLFormControl *> controls;
    // An option menu sizes itself anew as it is managed: it keeps the size
    // its buttons or its place gave it.
    struct Sized {
        Widget widget;
        Position x, y;
        Dimension width, height;
    };
    std::vector<Sized> menus;
    HTMLViewControls *index = view->controlIndex;
    const size_t from = index ? index->managed : 0;
    EachMade(view, document, from, [&](HTMLElement *e) {
        HTMLFormControl *control = e->control;
        Widget widget = static_cast<Widget>(control->widget);
        if (control->widgetState != HTML_CONTROL_WIDGET || !widget || XtIsManaged(widget)) return;
        Sized sized = {widget, 0, 0, 0, 0};
        const bool menu = e->type == HTMLElementType::FormCombo && XmIsRowColumn(widget);
        if (menu)
            XtVaGetValues(widget, XmNx, &sized.x, XmNy, &sized.y, XmNwidth, &sized.width, XmNheight,
                          &sized.height, nullptr);
        try {
            waiting.push_back(widget);
            controls.push_back(control);
            if (menu) menus.push_back(sized);
        } catch (const std::bad_alloc &) {
            if (!waiting.empty() && waiting.back() == widget) waiting.pop_back();
            if (!controls.empty() && controls.back() == control) controls.pop_back();
            XtManageChild(widget);
            if (menu) XtConfigureWidget(widget, sized.x, sized.y, sized.width, sized.height, 0);
            MapInside(control);
        }
    });
    if (index) index->managed = index->made.size();
    if (!waiting.empty()) XtManageChildren(waiting.data(), static_cast<Cardinal>(waiting.size()));
    for (const Sized &menu : menus)
        XtConfigureWidget(menu.widget, menu.x, menu.y, menu.width, menu.height, 0);
    for (HTMLFormControl *control : controls) MapInside(control);
    // Those in view show now that they have windows.
    EachMade(view, document, from, [&](HTMLElement *e) { MapIfVisible(view, e->control); });
}

// Whether the page has all its elements: stopped or ended.
bool Ended(const HTMLDocument *document) {
    const HTMLElement *last = HTML_LastElement(document->elements);
    return document->complete || (last && last->type == HTMLElementType::EndOfDocument);
}

}  // namespace

int HTML_FormWidgetRect(HTMLFormControl *control, RECT *out) {
    if (!control || !control->widget) return 0;
    Widget widget = static_cast<Widget>(control->widget);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(widget, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
    *out = RECT{x, x + width, y, y + height};
    return 1;
}

namespace {

// What a placing counted: the widgets managed and waiting, and whether one
// waiting is in view.
struct PlaceCount {
    int32_t managed = 0;
    int32_t waiting = 0;
    bool due = false;
};

// Moves a control's widget onto its element and maps it once in view.
void PlaceControl(HTMLView *view, HTMLElement *e, bool gravity, PlaceCount *count) {
    HTMLFormControl *control = e->control;
    if (!control->widget || e->type == HTMLElementType::Hidden) return;
    const RECT &visible = view->layout.contentRect;
    Widget widget = static_cast<Widget>(control->widget);
    RECT place = e->rect;
    RECT_Offset(&place, -view->layout.scrollX, -view->layout.scrollY);
    if (!XtIsManaged(widget)) {
        count->waiting++;
        if (!count->due && place.right > place.left) count->due = RECT_Intersects(&place, &visible);
    } else {
        count->managed++;
    }
    if (control->placedRect.right == 0) {
        control->placedRect = place;
        const int32_t width = e->rect.right - e->rect.left, height = e->rect.bottom - e->rect.top;
        if (width > 0 && height > 0) {
            XtConfigureWidget(widget, static_cast<Position>(place.left),
                              static_cast<Position>(place.top), static_cast<Dimension>(width),
                              static_cast<Dimension>(height), 0);
            control->placed = 1;
        }
    } else {
        RECT scratch;
        const bool away = !gravity && control->placed &&
                          !RECT_Intersect(&place, &visible, &scratch) &&
                          !RECT_Intersect(&control->placedRect, &visible, &scratch);
        if (!away && !RECT_Equal(&place, &control->placedRect)) {
            XtMoveWidget(widget, static_cast<Position>(place.left),
                         static_cast<Position>(place.top));
            control->placedRect = place;
            control->placed = 1;
        }
    }
    // What is out of view is mapped when it comes into view: each map
    // makes the server look over every window beside it in the area.
    MapIfVisible(view, control);
}

// Each managing has the drawing area lay out and look over all its
// children: managed after every block of a long page, thousands of controls
// would cost that walk again and again. The widgets made wait, unmanaged,
// until one of them is in view, the page has ended, or they are as many as
// those managed before them, so that the walks add up to a few times the
// controls. Those waiting are out of view and take no keys meanwhile.
void ManageWhenDue(HTMLView *view, HTMLDocument *document, const PlaceCount &count) {
    if (count.waiting == 0) {
        view->controlsWaiting = 0;
        return;
    }
    if (!count.due && !Ended(document) &&
        count.waiting < std::max<int32_t>(count.managed, CONTROLS_AT_ONCE))
        return;
    ManageWaitingControls(view, document);
}

}  // namespace

void HVIEW_PlaceFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->area || !document->elements) return;
    const bool gravity = HTML_Display && (HTML_Display->wm_abilities & 1);
    PlaceCount count;
    HTMLViewControls *index = view->controlIndex;
    if (index) {
        index->placed = true;
        index->visible = view->layout.contentRect;
        index->scrollX = view->layout.scrollX;
        index->scrollY = view->layout.scrollY;
        index->unplaced = index->made.size();
    }
    EachMade(view, document, 0, [&](HTMLElement *e) { PlaceControl(view, e, gravity, &count); });
    ManageWhenDue(view, document, count);
}

// The boxes before the first line a layout run laid out again stayed where
// they were, and so did the widgets on them while the view did not scroll:
// only those from that line on and those made since are placed. The
// widgets waiting to be managed are counted from the index.
void HVIEW_PlaceMovedFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    HTMLViewControls *index = view->controlIndex;
    if (!document || !view->area || !document->elements || !index || !index->placed ||
        view->layout.movedFromOrder == 0 || index->scrollX != view->layout.scrollX ||
        index->scrollY != view->layout.scrollY ||
        !RECT_Equal(&index->visible, &view->layout.contentRect)) {
        HVIEW_PlaceFormWidgets(view);
        return;
    }
    const bool gravity = HTML_Display && (HTML_Display->wm_abilities & 1);
    const size_t from = std::min(FirstFrom(index, view->layout.movedFromOrder), index->unplaced);
    index->unplaced = index->made.size();
    PlaceCount count;
    EachMade(view, document, from, [&](HTMLElement *e) { PlaceControl(view, e, gravity, &count); });
    const size_t made = index->made.size();
    count.managed = static_cast<int32_t>(std::min(index->managed, made));
    count.waiting = static_cast<int32_t>(made - std::min(index->managed, made));
    ManageWhenDue(view, document, count);
}

void HTML_DestroyControlWidgets(HTMLFormControl *control) {
    if (control->widget) {
        if (control->innerWidget &&
            control->widgetType == static_cast<uint8_t>(HTMLElementType::FormCombo))
            XtDestroyWidget(static_cast<Widget>(control->innerWidget));
        XtDestroyWidget(static_cast<Widget>(control->widget));
    }
    HTML_ForgetControlWidgets(control);
}

void HTML_ForgetControlWidgets(HTMLFormControl *control) {
    control->widget = nullptr;
    control->innerWidget = nullptr;
    control->textWidget = nullptr;
    MEM_Free(control->radioGroup);
    control->radioGroup = nullptr;
    control->placed = 0;
    control->mapped = 0;
    control->placedRect.left = 0;
    control->placedRect.right = 0;
    control->widgetState = HTML_CONTROL_COMPLETE;
}

namespace {

// Keeps in the control what its widget shows, for the next widget: the
// text of a field or text area, the state of a check box or radio button,
// a SELECT's choice (its option menu's pulldown goes with it).
void SaveWidgetState(HTMLFormControl *control) {
    Widget widget = static_cast<Widget>(control->widget);
    switch (HTML_ControlKindOf(static_cast<HTMLElementType>(control->widgetType))) {
    case HTMLControlKind::Edit: {
        MEM_Free(control->savedText);
        control->savedText = nullptr;
        if (char *text = XmTextFieldGetString(widget)) {
            control->savedText = Copy(text, std::strlen(text));
            XtFree(text);
        }
        break;
    }
    case HTMLControlKind::TextArea: {
        MEM_Free(control->savedText);
        control->savedText = nullptr;
        if (char *text = control->textWidget
                             ? XmTextGetString(static_cast<Widget>(control->textWidget))
                             : nullptr) {
            control->savedText = Copy(text, std::strlen(text));
            XtFree(text);
        }
        break;
    }
    case HTMLControlKind::CheckBox:
    case HTMLControlKind::Radio:
        control->savedSet = XmToggleButtonGetState(widget) ? 1 : 0;
        break;
    case HTMLControlKind::Combo:
    case HTMLControlKind::List:
    case HTMLControlKind::MultiList:
        HTML_DestroyFormSelect(control);
        break;
    case HTMLControlKind::NoControl:
    case HTMLControlKind::Password:
    case HTMLControlKind::Submit:
    case HTMLControlKind::Reset:
        break;
    }
}

}  // namespace

void HTML_DestroyFormWidget(HTMLFormControl *control) {
    Widget widget = static_cast<Widget>(control->widget);
    if (widget && XtWindow(widget)) XUnmapWindow(XtDisplay(widget), XtWindow(widget));
    if (widget) SaveWidgetState(control);
    HTML_DestroyControlWidgets(control);
}

void HTML_ShowFormWidget(HTMLView *view, HTMLFormControl *control, int flag) {
    if (flag == 1) {
        Widget widget = static_cast<Widget>(control->widget);
        // Only what can be seen: the placing maps the others as they come
        // into view. Mapping a window makes the server look over all those
        // beside it, and the view asks again after every block of the page.
        if (widget && control->placed && !control->mapped && XtWindow(widget) &&
            RECT_Intersects(&control->placedRect, &view->layout.contentRect)) {
            MapControl(widget);
            control->mapped = 1;
        }
        return;
    }
    HTML_DestroyFormWidget(control);
}

namespace {

// Destroys the widgets of every control, having saved what they show; when
// the view's own widgets go right after (`going`), they are only forgotten
// and go with those. They leave the drawing area's management together
// first: one by one, each would have the area lay out and look over all
// those left.
void DestroyEveryWidget(HTMLView *view, HTMLDocument *document, bool going) {
    std::vector<Widget> managed;
    try {
        for (HTMLElement *e = document->controls; e; e = e->control->nextControl) {
            Widget widget = static_cast<Widget>(e->control->widget);
            if (e->control->widgetState == HTML_CONTROL_WIDGET && widget && XtIsManaged(widget))
                managed.push_back(widget);
        }
    } catch (const std::bad_alloc &) {
        managed.clear();
    }
    if (!managed.empty()) XtUnmanageChildren(managed.data(), static_cast<Cardinal>(managed.size()));
    if (going) {
        for (HTMLElement *e = document->controls; e; e = e->control->nextControl) {
            HTMLFormControl *control = e->control;
            if (control->widgetState != HTML_CONTROL_WIDGET) continue;
            if (control->widget) SaveWidgetState(control);
            HTML_ForgetControlWidgets(control);
        }
        return;
    }
    // Text widgets are drop sites: each one gone would have the toolkit
    // work out again where all the others lie.
    Widget area = AreaOf(view);
    if (area) XmDropSiteStartUpdate(area);
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl) {
        if (e->control->widgetState == HTML_CONTROL_WIDGET) {
            HTML_DestroyFormWidget(e->control);
            e->control->widgetState = HTML_CONTROL_COMPLETE;
        }
    }
    if (area) XmDropSiteEndUpdate(area);
}

}  // namespace

void HVIEW_ShowFormWidgets(HTMLView *view, int flag) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || (flag == 1 && !view->window)) return;
    if (flag != 1) {
        Widget area = AreaOf(view);
        DestroyEveryWidget(view, document, area && HVIEW_WidgetsGoing(area));
        DropIndex(view);
        return;
    }
    // A page ended without a layout after its last controls came.
    if (view->controlsWaiting > 0 && Ended(document)) ManageWaitingControls(view, document);
    // The widgets offered before had their windows, or were waiting to be
    // managed (the managing maps them): the placing maps those as they
    // come into view.
    HTMLViewControls *index = view->controlIndex;
    EachMade(view, document, index ? index->shown : 0, [&](HTMLElement *e) {
        if (e->control->widgetState == HTML_CONTROL_WIDGET)
            HTML_ShowFormWidget(view, e->control, flag);
    });
    Widget area = AreaOf(view);
    if (index && area && XtIsRealized(area)) index->shown = index->made.size();
}

void HVIEW_ShowEveryFormWidget(HTMLView *view) {
    if (view->controlIndex) view->controlIndex->shown = 0;
    HVIEW_ShowFormWidgets(view, 1);
}

int HVIEW_DestroyFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (document) DestroyEveryWidget(view, document, false);
    DropIndex(view);
    return 1;
}

void HVIEW_LeaveFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (document) DestroyEveryWidget(view, document, true);
    DropIndex(view);
}

void HVIEW_ForgetFormWidgets(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLElement *e = document ? document->controls : nullptr; e; e = e->control->nextControl)
        if (e->control->widgetState == HTML_CONTROL_WIDGET) HTML_ForgetControlWidgets(e->control);
    DropIndex(view);
}

// ---- What printing and layout read of the widgets

namespace {

char *CopyOut(const char *text) { return text ? Copy(text, std::strlen(text)) : nullptr; }

char *PrintText(HTMLFormControl *control) {
    Widget widget = static_cast<Widget>(control->widget);
    if (!widget) return nullptr;
    char *text = nullptr;
    if (control->textWidget) text = XmTextGetString(static_cast<Widget>(control->textWidget));
    else text = XmTextFieldGetString(widget);
    char *copy = CopyOut(text);
    XtFree(text);
    return copy;
}

int PrintIsSet(HTMLFormControl *control) {
    return control->widget ? (XmToggleButtonGetState(static_cast<Widget>(control->widget)) ? 1 : 0)
                           : -1;
}

char *PrintChoice(HTMLFormControl *control) {
    if (!control->widget) return nullptr;
    const std::string label = HTML_ComboLabel(control);
    return label.empty() ? nullptr : CopyOut(label.c_str());
}

char *PrintButtonLabel(HTMLFormControl *control) {
    return control->widget ? CopyOut(XtName(static_cast<Widget>(control->widget))) : nullptr;
}

int PrintShowAsDefault(HTMLFormControl *control) {
    Dimension value = 0;
    if (control->widget)
        XtVaGetValues(static_cast<Widget>(control->widget), XmNshowAsDefault, &value, nullptr);
    return value;
}

int LayoutWidgetRect(HTMLLayoutView *, HTMLElement *element, RECT *out) {
    return element ? HTML_FormWidgetRect(element->control, out) : 0;
}

}  // namespace

void HTML_InstallFormHooks(void) {
    HTML_FormPrintHooks.text = PrintText;
    HTML_FormPrintHooks.isSet = PrintIsSet;
    HTML_FormPrintHooks.choice = PrintChoice;
    HTML_FormPrintHooks.buttonLabel = PrintButtonLabel;
    HTML_FormPrintHooks.showAsDefault = PrintShowAsDefault;
    HTML_LayoutHooks.formWidgetRect = LayoutWidgetRect;
}
