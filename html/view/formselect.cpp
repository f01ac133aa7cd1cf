// SELECT as a Motif widget: an option menu, or a scrolled list of one or
// many choices, built from the control's options; the user's choice is
// saved into the options when the widget goes, so the next one shows it.
#include <X11/IntrinsicP.h>
#include <Xm/CascadeBG.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/engine/composer.h"
#include "html/engine/options.h"
#include "html/view/forms.h"
#include "html/view/options.h"
#include "html/view/view.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

namespace {

struct Option {
    const char *key;
    const char *text;
    uintptr_t bits;
};

std::vector<Option> OptionsOf(const HTMLFormControl *control) {
    std::vector<Option> options;
    const int count = control->options ? DICT_Count(control->options) : 0;
    for (int i = 0; i < count; i++) {
        Option o = {nullptr, nullptr, 0};
        DICT_ItemAt(control->options, i, &o.key, &o.text, &o.bits);
        options.push_back(o);
    }
    return options;
}

// The label an option shows: its text, else its key, else nothing.
std::string Label(const Option &o) {
    if (o.text && *o.text) return o.text;
    return o.key ? o.key : "";
}

void Colours(HTMLView *view, Widget widget) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!HTML_Options.ignoreDocumentAttributes && document && widget)
        XmChangeColor(widget, document->bgPixel);
}

// The element names what the SELECT shows.
void SetElementLabel(HTMLView *view, HTMLElement *element, const std::string &label) {
    HTML_SetElementText(HVIEW_Document(view), element, label.c_str());
}

void KeepOnly(HTMLFormControl *control, uintptr_t keep) {
    const int count = control->options ? DICT_Count(control->options) : 0;
    for (int i = 0; i < count; i++) {
        uintptr_t bits = 0;
        DICT_ItemAt(control->options, i, nullptr, nullptr, &bits);
        DICT_SetData(control->options, i, bits & keep);
    }
}

void MarkCurrent(HTMLFormControl *control, int index) {
    uintptr_t bits = 0;
    if (DICT_ItemAt(control->options, index, nullptr, nullptr, &bits) == 0)
        DICT_SetData(control->options, index, bits | HTML_OPTION_CURRENT);
}

void CreateMenu(HTMLView *view, HTMLElement *element, Position x, Position y) {
    HTMLFormControl *control = element->control;
    Widget area = view->window->widget;
    const SystemDisplayInfo *display = HTML_Display;
    Arg args[16];
    Cardinal n = 0;
    XtSetArg(args[n], XmNwidth, 1);
    n++;
    XtSetArg(args[n], XmNheight, 1);
    n++;
    if (display && display->depth > 0) {
        XtSetArg(args[n], XmNdepth, display->depth);
        n++;
    }
    if (display && display->visual_info) {
        XtSetArg(args[n], XmNvisual, display->visual_info->visual);
        n++;
    }
    if (display && display->colormap) {
        XtSetArg(args[n], XmNcolormap, display->colormap);
        n++;
    }
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNinitialResourcesPersistent, False);
    n++;
    Widget shell =
        XtCreatePopupShell("OstrelFormComboMenuShell", xmMenuShellWidgetClass, area, args, n);

    n = 0;
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNwidth, 0);
    n++;
    XtSetArg(args[n], XmNheight, 0);
    n++;
    if (display && display->colormap) {
        XtSetArg(args[n], XmNcolormap, display->colormap);
        n++;
    }
    if (display && display->depth > 0) {
        XtSetArg(args[n], XmNdepth, display->depth);
        n++;
    }
    XtSetArg(args[n], XmNrowColumnType, XmMENU_PULLDOWN);
    n++;
    XtSetArg(args[n], XmNinitialResourcesPersistent, False);
    n++;
    Widget pulldown =
        XtCreateWidget("OstrelFormComboRowCol", xmRowColumnWidgetClass, shell, args, n);
    control->innerWidget = pulldown;
    XtVaSetValues(pulldown, XmNuserData, static_cast<XtPointer>(nullptr), nullptr);
    Colours(view, pulldown);

    n = 0;
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNinitialResourcesPersistent, False);
    n++;
    XtSetArg(args[n], XmNsubMenuId, pulldown);
    n++;
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP);
    n++;
    XtSetArg(args[n], XmNtraversalOn, True);
    n++;
    XtSetArg(args[n], XmNx, x);
    n++;
    XtSetArg(args[n], XmNy, y);
    n++;
    Widget menu = XmCreateOptionMenu(
        area, control->widgetName ? control->widgetName : const_cast<char *>(""), args, n);
    control->widget = menu;
    if (HTML_FormLabelFontList) XtVaSetValues(menu, XmNfontList, HTML_FormLabelFontList, nullptr);
    XtVaSetValues(menu, XmNsubMenuId, pulldown, XmNuserData, static_cast<XtPointer>(element), XmNx,
                  x, XmNy, y, nullptr);
    Colours(view, menu);
    HVIEW_SetTranslations(menu, static_cast<int>(element->type));

    std::vector<Option> options = OptionsOf(control);
    std::vector<Widget> buttons;
    for (const Option &o : options) {
        std::string label = Label(o);
        XmString string =
            XmStringCreateLtoR(const_cast<char *>(label.c_str()), const_cast<char *>(""));
        Arg b[2];
        XtSetArg(b[0], XmNinitialResourcesPersistent, False);
        Widget button = XmCreatePushButton(pulldown, const_cast<char *>(label.c_str()), b, 1);
        XtManageChild(button);
        if (HTML_FormLabelFontList)
            XtVaSetValues(button, XmNfontList, HTML_FormLabelFontList, nullptr);
        XtVaSetValues(button, XmNuserData, const_cast<char *>(o.key), XmNlabelString, string,
                      nullptr);
        Colours(view, button);
        XmStringFree(string);
        buttons.push_back(button);
    }
    int current = -1, fallback = -1;
    for (size_t i = 0; i < options.size(); i++) {
        if (options[i].bits & HTML_OPTION_CURRENT) current = static_cast<int>(i);
        if (options[i].bits & HTML_OPTION_DEFAULT) fallback = static_cast<int>(i);
    }
    if (!buttons.empty()) {
        XtVaSetValues(menu, XmNmenuHistory, buttons[current >= 0 ? current : 0], nullptr);
        XtVaSetValues(pulldown, XmNuserData,
                      static_cast<XtPointer>(buttons[fallback >= 0 ? fallback : 0]), nullptr);
    }
    if (current >= 0) SetElementLabel(view, element, Label(options[static_cast<size_t>(current)]));

    Widget cascade = XmOptionButtonGadget(menu);
    Widget label = XmOptionLabelGadget(menu);
    Dimension bw = 0, bh = 0, lw = 0, mw = 0, mh = 0, spacing = 0;
    if (cascade) XtVaGetValues(cascade, XmNwidth, &bw, XmNheight, &bh, nullptr);
    if (label) XtVaGetValues(label, XmNwidth, &lw, nullptr);
    XtManageChild(menu);
    XtVaGetValues(menu, XmNmarginWidth, &mw, XmNmarginHeight, &mh, XmNspacing, &spacing, nullptr);
    const int width = bw + lw + spacing + 2 * mw, height = bh + 2 * mh;
    XtConfigureWidget(menu, x, y, static_cast<Dimension>(width > 0 ? width : 1),
                      static_cast<Dimension>(height > 0 ? height : 1), 0);
}

void CreateList(HTMLView *view, HTMLElement *element, Position x, Position y) {
    HTMLFormControl *control = element->control;
    Widget area = view->window->widget;
    const bool multiple = element->type == HTMLElementType::FormMultiList;
    Arg args[16];
    Cardinal n = 0;
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNinitialResourcesPersistent, False);
    n++;
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP);
    n++;
    XtSetArg(args[n], XmNtraversalOn, True);
    n++;
    XtSetArg(args[n], XmNx, x);
    n++;
    XtSetArg(args[n], XmNy, y);
    n++;
    const int width = element->rect.right - element->rect.left;
    const int height = element->rect.bottom - element->rect.top;
    if (width > 0) {
        XtSetArg(args[n], XmNwidth, width);
        n++;
    }
    if (height > 0) {
        XtSetArg(args[n], XmNheight, height);
        n++;
    }
    Widget list = XmCreateScrolledList(
        area, control->widgetName ? control->widgetName : const_cast<char *>(""), args, n);
    control->innerWidget = list;
    Widget scrolled = XtParent(list);
    control->widget = scrolled;
    if (HTML_FormTextFontList) XtVaSetValues(list, XmNfontList, HTML_FormTextFontList, nullptr);
    XtVaSetValues(list, XmNselectionPolicy, multiple ? XmMULTIPLE_SELECT : XmBROWSE_SELECT,
                  XmNvisibleItemCount, control->rows > 0 ? control->rows : 1, XmNuserData,
                  static_cast<XtPointer>(element), nullptr);
    HVIEW_SetTranslations(list, static_cast<int>(element->type));

    std::vector<Option> options = OptionsOf(control);
    std::vector<XmString> strings;
    for (const Option &o : options) {
        std::string label = Label(o);
        strings.push_back(
            XmStringCreateLtoR(const_cast<char *>(label.c_str()), const_cast<char *>("")));
    }
    if (!strings.empty()) XmListAddItems(list, strings.data(), static_cast<int>(strings.size()), 1);
    for (size_t i = 0; i < options.size(); i++) {
        if (options[i].bits & HTML_OPTION_CURRENT) {
            XmListSelectPos(list, static_cast<int>(i) + 1, False);
            SetElementLabel(view, element, Label(options[i]));
        }
    }
    for (XmString s : strings) XmStringFree(s);
    if (multiple) XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);

    HTML_SizeScrolledControl(scrolled, list, view, element);
    XtManageChild(scrolled);
}

}  // namespace

void HTML_CreateFormSelect(HTMLView *view, HTMLElement *element) {
    HTMLFormControl *control = element->control;
    if (control->widget || !view->window || !view->window->widget) return;
    control->widgetType = static_cast<uint8_t>(element->type);
    if (!control->widgetName && element->nameLength > 0 && element->nameOffset >= 0) {
        const char *name = HTML_TextAt(HVIEW_Document(view), element->nameOffset);
        control->widgetName = static_cast<char *>(MEM_Alloc(element->nameLength + 1u));
        if (control->widgetName) {
            std::memcpy(control->widgetName, name, element->nameLength);
            control->widgetName[element->nameLength] = '\0';
        }
    }
    const Position x = static_cast<Position>(element->rect.left - view->layout.scrollX);
    const Position y = static_cast<Position>(element->rect.top - view->layout.scrollY);
    if (element->type == HTMLElementType::FormCombo) CreateMenu(view, element, x, y);
    else CreateList(view, element, x, y);
}

void HTML_DestroyFormSelect(HTMLFormControl *control) {
    if (!control->widget) return;
    if (control->widgetType == static_cast<uint8_t>(HTMLElementType::FormCombo)) {
        Widget menu = static_cast<Widget>(control->widget);
        Widget history = nullptr;
        XtVaGetValues(menu, XmNmenuHistory, &history, nullptr);
        XtPointer key = nullptr;
        if (history) XtVaGetValues(history, XmNuserData, &key, nullptr);
        MEM_Free(control->savedChoice);
        control->savedChoice = nullptr;
        if (key) {
            const char *text = static_cast<const char *>(key);
            const size_t length = std::strlen(text);
            control->savedChoice = static_cast<char *>(MEM_Alloc(length + 1));
            if (control->savedChoice) std::memcpy(control->savedChoice, text, length + 1);
        }
        XtVaSetValues(menu, XmNsubMenuId, static_cast<Widget>(nullptr), nullptr);
        KeepOnly(control, HTML_OPTION_DEFAULT);
        if (control->savedChoice) {
            int index = DICT_Find(control->options, control->savedChoice, nullptr, nullptr);
            if (index >= 0) MarkCurrent(control, index);
        }
        if (control->innerWidget)
            XtDestroyWidget(XtParent(static_cast<Widget>(control->innerWidget)));
        control->innerWidget = nullptr;
        return;
    }
    Widget list = static_cast<Widget>(control->innerWidget);
    KeepOnly(control, HTML_OPTION_DEFAULT);
    int *positions = nullptr;
    int count = 0;
    if (list && XmListGetSelectedPos(list, &positions, &count)) {
        for (int i = 0; i < count; i++) MarkCurrent(control, positions[i] - 1);
        XtFree(reinterpret_cast<char *>(positions));
    }
}
