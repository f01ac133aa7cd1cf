// SELECT as a Motif widget: an option menu, or a scrolled list of one or
// many choices, built from the control's options; the user's choice is
// saved into the options when the widget goes, so the next one shows it.
#include <X11/IntrinsicP.h>
#include <Xm/CascadeBG.h>
#include <Xm/ComboBox.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstring>
#include <new>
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

// The document colours of an option menu's buttons: the first button takes
// them as every button once did, and the others are made with what it got,
// sparing a change of colours on each of thousands of buttons.
struct ButtonColours {
    bool known = false;
    Pixel background = 0, foreground = 0, top = 0, bottom = 0, highlight = 0, arm = 0;

    void Learn(HTMLView *view, Widget button) {
        HTMLDocument *document = HVIEW_Document(view);
        if (HTML_Options.ignoreDocumentAttributes || !document) return;
        XmChangeColor(button, document->bgPixel);
        XtVaGetValues(button, XmNbackground, &background, XmNforeground, &foreground,
                      XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, XmNhighlightColor,
                      &highlight, XmNarmColor, &arm, nullptr);
        known = true;
    }
    // The resources for a button made after the first; how many were set.
    Cardinal Args(Arg *args) const {
        if (!known) return 0;
        XtSetArg(args[0], XmNbackground, background);
        XtSetArg(args[1], XmNforeground, foreground);
        XtSetArg(args[2], XmNtopShadowColor, top);
        XtSetArg(args[3], XmNbottomShadowColor, bottom);
        XtSetArg(args[4], XmNhighlightColor, highlight);
        XtSetArg(args[5], XmNarmColor, arm);
        return 6;
    }
};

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

// An option menu holds a button for each option, which the toolkit makes
// in time that grows with the buttons already there (and past 32,767 it
// numbers them in 16 bits); no screen shows a menu of thousands. A SELECT of
// more options is a drop-down list, whose list takes them all in one call.
enum { MENU_OPTIONS_MAX = 5000 };

// The current choice: the last option marked current, else the first; the
// default choice likewise of those marked default. -1 without options.
void Choices(const std::vector<Option> &options, int *current, int *fallback) {
    *current = *fallback = -1;
    for (size_t i = 0; i < options.size(); i++) {
        if (options[i].bits & HTML_OPTION_CURRENT) *current = static_cast<int>(i);
        if (options[i].bits & HTML_OPTION_DEFAULT) *fallback = static_cast<int>(i);
    }
}

// A drop-down list opens from a click on its text as from its arrow: the
// text only shows the choice and takes no typing, so a click there can mean
// nothing else, and one that did nothing would leave the options unreached.
void OpenFromText(Widget, XtPointer box, XEvent *event, Boolean *) {
    if (event->type != ButtonPress || event->xbutton.button != Button1) return;
    XtCallActionProc(static_cast<Widget>(box), const_cast<char *>("CBDropDownList"), event, nullptr,
                     0);
}

// A drop-down list as wide as its longest label (in characters, within a
// bound); the list keeps the default choice's position in its userData.
void CreateDropDown(HTMLView *view, HTMLElement *element, const std::vector<Option> &options,
                    Position x, Position y) {
    HTMLFormControl *control = element->control;
    std::vector<XmString> strings;
    size_t longest = 1;
    try {
        strings.reserve(options.size());
        for (const Option &o : options) {
            std::string label = Label(o);
            longest = std::max(longest, label.size());
            strings.push_back(
                XmStringCreateLtoR(const_cast<char *>(label.c_str()), const_cast<char *>("")));
        }
    } catch (const std::bad_alloc &) {
        for (XmString string : strings) XmStringFree(string);
        return;
    }
    // The box hands what it is made with to the field and list inside it:
    // its own place and mapping are given to it alone, after.
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNinitialResourcesPersistent, False);
    n++;
    XtSetArg(args[n], XmNpositionMode, XmONE_BASED);
    n++;
    XtSetArg(args[n], XmNcolumns, static_cast<short>(std::min<size_t>(longest, 60)));
    n++;
    if (XmFontList fonts = HTML_FormLabelFonts()) {
        XtSetArg(args[n], XmNfontList, fonts);
        n++;
    }
    Widget box = XmCreateDropDownList(
        view->window->widget, control->widgetName ? control->widgetName : const_cast<char *>(""),
        args, n);
    XtSetMappedWhenManaged(box, False);
    XtVaSetValues(box, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True, XmNx, x, XmNy, y,
                  nullptr);
    Widget list = nullptr, text = nullptr;
    XtVaGetValues(box, XmNlist, &list, XmNtextField, &text, nullptr);
    if (text) XtAddEventHandler(text, ButtonPressMask, False, OpenFromText, box);
    control->widget = box;
    control->innerWidget = list;
    if (list && !strings.empty())
        XmListAddItems(list, strings.data(), static_cast<int>(strings.size()), 0);
    for (XmString string : strings) XmStringFree(string);
    int current = -1, fallback = -1;
    Choices(options, &current, &fallback);
    if (!options.empty()) {
        XtVaSetValues(box, XmNselectedPosition, (current >= 0 ? current : 0) + 1, nullptr);
        // The field shows what the list holds only once told.
        XmComboBoxUpdate(box);
    }
    if (list)
        XtVaSetValues(
            list, XmNuserData,
            reinterpret_cast<XtPointer>(static_cast<intptr_t>((fallback >= 0 ? fallback : 0) + 1)),
            nullptr);
    if (current >= 0) SetElementLabel(view, element, Label(options[static_cast<size_t>(current)]));
    XtVaSetValues(box, XmNuserData, static_cast<XtPointer>(element), nullptr);
    Colours(view, box);
    HVIEW_SetTranslations(box, static_cast<int>(element->type));
}

bool IsDropDown(const HTMLFormControl *control) {
    return control->widget && XmIsComboBox(static_cast<Widget>(control->widget));
}

// The option a drop-down list shows; -1 for none.
int DropDownChoice(const HTMLFormControl *control) {
    int position = 0;
    XtVaGetValues(static_cast<Widget>(control->widget), XmNselectedPosition, &position, nullptr);
    const int count = control->options ? DICT_Count(control->options) : 0;
    return position >= 1 && position <= count ? position - 1 : -1;
}

// A pulldown's entries in columns that fit its screen: the rows a column
// holds come from the screen's height and the tallest entry, the columns
// from the rows, and the columns must fit the screen's width too. A menu
// taller or wider than the screen would leave options no pointer reaches.
struct MenuColumns {
    int screenWidth = 0, screenHeight = 0;
    int frameWidth = 0, frameHeight = 0, spacing = 0;  // around and between entries
    int entryWidth = 0, entryHeight = 0;               // the largest entry yet

    MenuColumns(Widget pulldown) {
        Screen *screen = XtScreen(pulldown);
        screenWidth = WidthOfScreen(screen);
        screenHeight = HeightOfScreen(screen);
        Dimension marginWidth = 0, marginHeight = 0, shadow = 0, between = 0;
        XtVaGetValues(pulldown, XmNmarginWidth, &marginWidth, XmNmarginHeight, &marginHeight,
                      XmNshadowThickness, &shadow, XmNspacing, &between, nullptr);
        frameWidth = 2 * (shadow + marginWidth + pulldown->core.border_width);
        frameHeight = 2 * (shadow + marginHeight + pulldown->core.border_width);
        spacing = between;
    }
    void Take(Widget entry) {
        const int border = 2 * entry->core.border_width;
        entryWidth = std::max(entryWidth, entry->core.width + border);
        entryHeight = std::max(entryHeight, entry->core.height + border);
    }
    int Rows() const {
        const int pitch = std::max(1, entryHeight + spacing);
        return std::max(0, (screenHeight - frameHeight + spacing) / pitch);
    }
    // The columns `count` entries take; 0 when they cannot fit the screen.
    int Columns(size_t count) const {
        if (count == 0) return 1;
        const int rows = Rows();
        if (rows < 1) return 0;
        const size_t columns = std::max<size_t>(1, (count + rows - 1) / rows);
        const size_t width = columns * static_cast<size_t>(entryWidth + spacing) - spacing;
        return width + frameWidth <= static_cast<size_t>(screenWidth) ? static_cast<int>(columns)
                                                                      : 0;
    }
};

void CreateMenu(HTMLView *view, HTMLElement *element, Position x, Position y) {
    HTMLFormControl *control = element->control;
    std::vector<Option> options = OptionsOf(control);
    if (options.size() > MENU_OPTIONS_MAX) {
        CreateDropDown(view, element, options, x, y);
        return;
    }
    Widget area = view->window->widget;
    const SystemDisplayInfo *display = HTML_Display;
    Arg args[16];
    Cardinal n = 0;
    XtSetArg(args[n], XmNwidth, 1);
    n++;
    XtSetArg(args[n], XmNheight, 1);
    n++;
    n += HVIEW_DisplayArgs(args + n);
    if (display && display->visual_info) {
        XtSetArg(args[n], XmNvisual, display->visual_info->visual);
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
    n += HVIEW_DisplayArgs(args + n);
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
    XmFontList fonts = HTML_FormLabelFonts();
    if (fonts) XtVaSetValues(menu, XmNfontList, fonts, nullptr);
    XtVaSetValues(menu, XmNsubMenuId, pulldown, XmNuserData, static_cast<XtPointer>(element), XmNx,
                  x, XmNy, y, nullptr);
    Colours(view, menu);
    HVIEW_SetTranslations(menu, static_cast<int>(element->type));

    // The buttons are made unmanaged with all their resources and managed
    // in one call: managed one by one, the pulldown would lay out all those
    // before each new one. Once they cannot fit the screen even in columns,
    // the SELECT is a drop-down list instead, whose list scrolls.
    std::vector<Widget> buttons;
    buttons.reserve(options.size());
    ButtonColours colours;
    MenuColumns columns(pulldown);
    for (const Option &o : options) {
        std::string label = Label(o);
        XmString string =
            XmStringCreateLtoR(const_cast<char *>(label.c_str()), const_cast<char *>(""));
        Arg b[12];
        Cardinal k = 0;
        XtSetArg(b[k], XmNinitialResourcesPersistent, False);
        k++;
        if (fonts) {
            XtSetArg(b[k], XmNfontList, fonts);
            k++;
        }
        XtSetArg(b[k], XmNuserData, const_cast<char *>(o.key));
        k++;
        XtSetArg(b[k], XmNlabelString, string);
        k++;
        k += colours.Args(b + k);
        Widget button = XmCreatePushButton(pulldown, const_cast<char *>(label.c_str()), b, k);
        XmStringFree(string);
        if (!colours.known) colours.Learn(view, button);
        buttons.push_back(button);
        columns.Take(button);
        if (columns.Columns(options.size()) == 0) {
            XtVaSetValues(menu, XmNsubMenuId, static_cast<Widget>(nullptr), nullptr);
            XtDestroyWidget(shell);
            XtDestroyWidget(menu);
            control->widget = control->innerWidget = nullptr;
            CreateDropDown(view, element, options, x, y);
            return;
        }
    }
    if (const int count = columns.Columns(options.size()); count > 1)
        XtVaSetValues(pulldown, XmNpacking, XmPACK_COLUMN, XmNnumColumns, static_cast<short>(count),
                      nullptr);
    if (!buttons.empty()) XtManageChildren(buttons.data(), static_cast<Cardinal>(buttons.size()));
    int current = -1, fallback = -1;
    Choices(options, &current, &fallback);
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
    if (XmFontList fonts = HTML_FormTextFonts()) XtVaSetValues(list, XmNfontList, fonts, nullptr);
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

const char *HTML_ComboChoice(HTMLFormControl *control) {
    if (!control || !control->widget) return nullptr;
    if (IsDropDown(control)) {
        const char *key = nullptr;
        const int index = DropDownChoice(control);
        if (index >= 0) DICT_ItemAt(control->options, index, &key, nullptr, nullptr);
        return key;
    }
    Widget history = nullptr;
    XtVaGetValues(static_cast<Widget>(control->widget), XmNmenuHistory, &history, nullptr);
    XtPointer key = nullptr;
    if (history) XtVaGetValues(history, XmNuserData, &key, nullptr);
    return static_cast<const char *>(key);
}

std::string HTML_ComboLabel(HTMLFormControl *control) {
    if (!control || !control->widget) return "";
    if (IsDropDown(control)) {
        Option o = {nullptr, nullptr, 0};
        const int index = DropDownChoice(control);
        if (index < 0 || DICT_ItemAt(control->options, index, &o.key, &o.text, &o.bits) != 0)
            return "";
        return Label(o);
    }
    Widget history = nullptr;
    XtVaGetValues(static_cast<Widget>(control->widget), XmNmenuHistory, &history, nullptr);
    return history ? XtName(history) : "";
}

void HTML_ResetCombo(HTMLFormControl *control) {
    if (!control || !control->widget || !control->innerWidget) return;
    XtPointer fallback = nullptr;
    XtVaGetValues(static_cast<Widget>(control->innerWidget), XmNuserData, &fallback, nullptr);
    if (!fallback) return;
    // A drop-down list keeps the default's position, an option menu its button.
    if (IsDropDown(control)) {
        XtVaSetValues(static_cast<Widget>(control->widget), XmNselectedPosition,
                      static_cast<int>(reinterpret_cast<intptr_t>(fallback)), nullptr);
        XmComboBoxUpdate(static_cast<Widget>(control->widget));
    } else {
        XtVaSetValues(static_cast<Widget>(control->widget), XmNmenuHistory,
                      static_cast<Widget>(fallback), nullptr);
    }
}

void HTML_DestroyFormSelect(HTMLFormControl *control) {
    if (!control->widget) return;
    if (IsDropDown(control)) {
        // Its list goes with it.
        const int index = DropDownChoice(control);
        KeepOnly(control, HTML_OPTION_DEFAULT);
        if (index >= 0) MarkCurrent(control, index);
        const char *key = nullptr;
        if (index >= 0) DICT_ItemAt(control->options, index, &key, nullptr, nullptr);
        MEM_Free(control->savedChoice);
        control->savedChoice = nullptr;
        if (key) {
            const size_t length = std::strlen(key);
            control->savedChoice = static_cast<char *>(MEM_Alloc(length + 1));
            if (control->savedChoice) std::memcpy(control->savedChoice, key, length + 1);
        }
        control->innerWidget = nullptr;
        return;
    }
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
