// Printing of form controls: a plain picture of each control drawn from
// the current state of its widget (the text a field holds, whether a box is
// set, the chosen option) in the control's box of the printed page.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "html/engine/form.h"
#include "html/engine/print.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

// Starts with all entries NULL, so the code here tests an entry before it calls through it.
HTMLFormPrintHooks HTML_FormPrintHooks = {};

namespace {

// What the drawing helpers need for one control. Begin fills it and the others take it by const
// reference; `font` may be NULL, which the helpers that measure or draw text check for.
struct Context {
    HTMLLayoutView *view;
    const PrintDevice *api;
    void *device;
    PS_Color colour;
    PS_Font *font;
    RECT r;  // {left, right, top, bottom} as RECT holds it
};

// Gives false, leaving `c` as it was, when the view is not printing, no device is set yet, or the
// element has no control. True does not promise a font.
bool Begin(HTMLElement *element, HTMLLayoutView *view, Context *c) {
    HTMLPrintContext *print = HTML_PrintContextOf(view);
    if (!print || !print->deviceApi || !element->control) return false;
    c->view = view;
    c->api = print->deviceApi;
    c->device = print->device;
    HTML_PrintTextColour(element, view, &c->colour);
    c->font = HTML_PrintFont(element, view);
    c->r = element->rect;
    return true;
}

void Outline(const Context &c, const RECT &r) {
    c.api->DrawRectangle(c.device, 0, &c.colour, &r, nullptr);
}

// Takes the rectangle by value, so the caller's box, usually the context's own `r`, stays
// unchanged.
RECT Inset(RECT r, int32_t dx, int32_t dy) {
    r.left += dx;
    r.right -= dx;
    r.top += dy;
    r.bottom -= dy;
    return r;
}

// The size starts at zero, so the height is 0 when there is no font.
int32_t Height(const Context &c, const std::string &text) {
    PS_Size size = {0, 0};
    if (c.font)
        c.api->TextExtent(c.device, c.font, text.data(), static_cast<int32_t>(text.size()), &size);
    return size.height;
}

void Draw(const Context &c, uint32_t flags, const std::string &text, int32_t x, int32_t y,
          const RECT &clip) {
    if (text.empty() || !c.font) return;
    const PS_Point at = {x, y};
    c.api->DrawText(c.device, flags, c.font, &c.colour, nullptr, text.data(),
                    static_cast<int32_t>(text.size()), &at, &clip);
}

// A hook's text as a string; false when there is none.
bool Take(char *text, std::string *out) {
    // Without text `out` keeps its old content, so callers go by the result and not by the string.
    if (!text) return false;
    *out = text;
    // The hook hands over a new copy, which is released here once the string holds its characters.
    MEM_Free(text);
    return true;
}

// Centres the line vertically within the border. In a box from 0 to 20 the inner edges are 1 and
// 19, so text 10 high starts at (1 + 19 - 10) / 2 = 5. Text 30 high starts at -5, and the clip to
// `inner` cuts it at top and bottom alike.
void TextLine(const Context &c, std::string text) {
    const RECT inner = Inset(c.r, 1, 1);
    const int32_t h = Height(c, text);
    Draw(c, 16, text, inner.left, (inner.top + inner.bottom - h) / 2, inner);
}

// The outline comes first, so a field that is empty or has no text hook still shows as an empty
// box.
void PrintEdit(HTMLElement *element, const Context &c, bool password) {
    Outline(c, c.r);
    std::string text;
    if (!HTML_FormPrintHooks.text || !Take(HTML_FormPrintHooks.text(element->control), &text) ||
        text.empty())
        return;
    // Replaced before anything is measured or drawn, so the device gets asterisks and not the
    // password. There is one per byte, so a character stored in several bytes prints as several
    // asterisks.
    if (password) text.assign(text.size(), '*');
    TextLine(c, text);
}

// A square for the mark, set in from the left and top by a fifth of the shorter side, with sides
// of three fifths. A control 20 wide and 30 high at the origin has a = 4, so the square runs from
// 4 to 16 both ways. It keeps to the top left instead of being centred, and a shorter side under 5
// makes it a single point.
RECT Box(const RECT &r) {
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    const int32_t a = (width < height ? width : height) / 5;
    return RECT{r.left + a, r.left + 4 * a, r.top + a, r.top + 4 * a};
}

// Without the hook the answer is -1, as for a missing widget. Callers compare with 1, so an
// unknown state prints as not set.
int IsSet(HTMLElement *element) {
    return HTML_FormPrintHooks.isSet ? HTML_FormPrintHooks.isSet(element->control) : -1;
}

void PrintCheckBox(HTMLElement *element, const Context &c) {
    const RECT box = Box(c.r);
    Outline(c, box);
    if (IsSet(element) != 1) return;
    // The two diagonals of the square make the cross of a set box.
    const PS_Point down[2] = {{box.left, box.top}, {box.right, box.bottom}};
    const PS_Point up[2] = {{box.right, box.top}, {box.left, box.bottom}};
    c.api->DrawPolyline(c.device, &c.colour, down, 2);
    c.api->DrawPolyline(c.device, &c.colour, up, 2);
}

void PrintRadio(HTMLElement *element, const Context &c) {
    const RECT box = Box(c.r);
    c.api->DrawEllipse(c.device, &c.colour, &box, nullptr, nullptr);
    if (IsSet(element) != 1) return;
    // The dot leaves a quarter of the ring's box free on each side: a box 12 wide gives dx = 3 and
    // a dot 6 wide.
    const int32_t dx = (box.right - box.left) / 4, dy = (box.bottom - box.top) / 4;
    const RECT dot = {box.left + dx, box.right - dx, box.top + dy, box.bottom - dy};
    c.api->FillEllipse(c.device, &c.colour, &dot, nullptr, nullptr);
}

// The frame a submit button shows as the default one, in device units.
PS_Size DefaultFrame(HTMLElement *element, HTMLLayoutView *view) {
    const HTMLDocument *document = HTML_LayoutDocument(view);
    const HTMLStyleSheet *sheet = document ? document->styleSheet : nullptr;
    // Without the hook the value is 0, so no frame is set aside.
    const int32_t s =
        HTML_FormPrintHooks.showAsDefault ? HTML_FormPrintHooks.showAsDefault(element->control) : 0;
    // Scales from 72 units per inch to the sheet's resolution, multiplying first to keep the
    // fraction: 6 at a resolution of 300 gives 1800 / 72 = 25, where dividing first would give 24.
    // Without a style sheet the value is taken as it is.
    return PS_Size{sheet ? s * sheet->xResolution / 72 : s,
                   sheet ? s * sheet->yResolution / 72 : s};
}

// A label set whole in `room`, as HTML_PrintPlaceText places it.
void DrawPlaced(const Context &c, const std::string &text, const RECT &room) {
    HTMLPrintPlace place;
    // `place` has no contents until HTML_PrintPlaceText succeeds, so its result must be tested
    // before the point is built.
    if (text.empty() || !c.font ||
        !HTML_PrintPlaceText(c.view, c.font, text.data(), static_cast<int32_t>(text.size()), room,
                             &place))
        return;
    // The y here is a baseline and not the top of the text, so PS_TEXT_BASELINE has to go with it.
    const PS_Point at = {place.left, place.baseline};
    c.api->DrawText(c.device, PS_TEXT_BASELINE, c.font, &c.colour, nullptr, text.data(),
                    static_cast<int32_t>(text.size()), &at, &room);
}

// The option menu's arrow: a triangle of side t, q from the box's right.
struct Arrow {
    int32_t t, q;
};
// Shared by PrintCombo and HTML_PrintControlSize, so that the room reserved for the arrow is the
// room it takes when drawn. A height of 20 gives t = 10 and q = 5.
Arrow ArrowOf(int32_t height) { return Arrow{height / 2, height / 4}; }

// A submit button first gives up its default frame on all sides, which is left blank, and the
// rounded outline is drawn inside it. A reset button uses its whole box.
void PrintButton(HTMLElement *element, HTMLLayoutView *view, const Context &c, bool submit) {
    RECT r = c.r;
    if (submit) {
        const PS_Size frame = DefaultFrame(element, view);
        r = Inset(r, frame.width, frame.height);
    }
    // Taken from the height that remains after the frame is removed, so the corners fit the
    // outline actually drawn.
    const int32_t radius = (r.bottom - r.top) / 5;
    const PS_Point radii = {radius, radius};
    c.api->DrawRectangle(c.device, 0, &c.colour, &r, &radii);
    std::string label;
    if (!HTML_FormPrintHooks.buttonLabel ||
        !Take(HTML_FormPrintHooks.buttonLabel(element->control), &label) || label.empty())
        return;
    // The inset of 1 on each side is what HTML_PrintControlSize counts as 2 in width and height;
    // change both together.
    DrawPlaced(c, label, Inset(r, 1, 1));
}

void PrintCombo(HTMLElement *element, const Context &c) {
    const RECT &r = c.r;
    Outline(c, r);
    const int32_t t = ArrowOf(r.bottom - r.top).t, q = ArrowOf(r.bottom - r.top).q;
    // Left end of the arrow. In a box 100 wide and 20 high at the origin x0 = 100 - 5 - 10 = 85,
    // so the corners are (85, 5), (95, 5) and the tip (90, 15). The first point is repeated to
    // close the shape.
    const int32_t x0 = r.right - q - t;
    const PS_Point triangle[4] = {
        {x0, r.top + q}, {x0 + t, r.top + q}, {x0 + q, r.top + q + t}, {x0, r.top + q}};
    c.api->FillPolygon(c.device, &c.colour, triangle, 4);
    std::string label;
    if (!HTML_FormPrintHooks.choice ||
        !Take(HTML_FormPrintHooks.choice(element->control), &label) || label.empty())
        return;
    // The label's room ends 1 before the arrow. With x0 = 85 it runs from 1 to 84, which is 83
    // wide: the box's 100 less the 17 that HTML_PrintControlSize sets aside.
    DrawPlaced(c, label, RECT{r.left + 1, x0 - 1, r.top + 1, r.bottom - 1});
}

// Gives 0 without a font; rows then do not advance, but Draw puts out no text in that case either.
int32_t LineHeight(const Context &c) {
    PS_Metrics metrics = {0, 0, 0, 0};
    if (c.font) c.api->GetFontMetrics(c.device, c.font, &metrics);
    return metrics.height;
}

// Prints the options from the first one down, without marking which are chosen. Rows beyond the
// bottom are still passed to the device, and the clip to `inner` keeps them out of sight.
void PrintList(HTMLElement *element, const Context &c) {
    Outline(c, c.r);
    const RECT inner = Inset(c.r, 1, 1);
    const int32_t step = LineHeight(c);
    HTMLFormControl *control = element->control;
    const int count = control->options ? DICT_Count(control->options) : 0;
    int32_t y = inner.top;
    for (int i = 0; i < count; i++, y += step) {
        const char *key = nullptr;
        const char *text = nullptr;
        DICT_ItemAt(control->options, i, &key, &text, nullptr);
        // An option with no text, or an empty one, prints its key. With neither it is blank but
        // still takes up a row, since `y` advances in the loop header.
        std::string label = text && *text ? text : key ? key : "";
        Draw(c, 16, label, inner.left, y, inner);
    }
}

void PrintTextArea(HTMLElement *element, const Context &c) {
    Outline(c, c.r);
    std::string text;
    if (!HTML_FormPrintHooks.text || !Take(HTML_FormPrintHooks.text(element->control), &text) ||
        text.empty())
        return;
    const RECT inner = Inset(c.r, 1, 1);
    const int32_t step = LineHeight(c);
    int32_t y = inner.top;
    size_t start = 0;
    // Prints one row per newline-separated piece, without wrapping long ones. "a\n\nb" gives three
    // rows, the middle one blank: Draw skips the empty piece, but `y` still moves on.
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string piece =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Draw(c, 16, piece, inner.left, y, inner);
        // Must come before `start` is advanced: npos + 1 wraps to 0, and the text would start over
        // without end.
        if (end == std::string::npos) break;
        y += step;
        start = end + 1;
    }
}

}  // namespace

namespace {

// Draws nothing when Begin refuses. Otherwise the kind of control picks the drawing, and both
// kinds of list share one.
void PrintControl(HTMLElement *element, HTMLLayoutView *view) {
    Context c = {};
    if (!element || !Begin(element, view, &c)) return;
    // A control without a widget prints its outline only.
    if (!element->control->widget) {
        // Check boxes and radios keep the same small shape as with a widget, just without a mark;
        // other controls get their whole box outlined.
        if (element->type == HTMLElementType::FormCheckBox) {
            const RECT box = Box(c.r);
            Outline(c, box);
        } else if (element->type == HTMLElementType::FormRadio) {
            const RECT box = Box(c.r);
            c.api->DrawEllipse(c.device, &c.colour, &box, nullptr, nullptr);
        } else {
            Outline(c, c.r);
        }
        return;
    }
    switch (HTML_ControlKindOf(element->type)) {
    case HTMLControlKind::Edit:
        PrintEdit(element, c, false);
        break;
    case HTMLControlKind::Password:
        PrintEdit(element, c, true);
        break;
    case HTMLControlKind::CheckBox:
        PrintCheckBox(element, c);
        break;
    case HTMLControlKind::Radio:
        PrintRadio(element, c);
        break;
    case HTMLControlKind::Submit:
        PrintButton(element, view, c, true);
        break;
    case HTMLControlKind::Reset:
        PrintButton(element, view, c, false);
        break;
    case HTMLControlKind::Combo:
        PrintCombo(element, c);
        break;
    case HTMLControlKind::List:
    case HTMLControlKind::MultiList:
        PrintList(element, c);
        break;
    case HTMLControlKind::TextArea:
        PrintTextArea(element, c);
        break;
    case HTMLControlKind::NoControl:
        break;
    }
}

}  // namespace

// The sizes can grow here but not shrink, and they stay as given for other kinds of control,
// without a widget or font, or when there is no label to measure.
void HTML_PrintControlSize(HTMLLayoutView *view, HTMLElement *element, int32_t *width,
                           int32_t *height) {
    if (!element || !element->control || !element->control->widget) return;
    const HTMLControlKind kind = HTML_ControlKindOf(element->type);
    char *(*labelOf)(HTMLFormControl *) = nullptr;
    if (kind == HTMLControlKind::Submit || kind == HTMLControlKind::Reset)
        labelOf = HTML_FormPrintHooks.buttonLabel;
    else if (kind == HTMLControlKind::Combo) labelOf = HTML_FormPrintHooks.choice;
    std::string label;
    PS_Font *font = HTML_PrintFont(element, view);
    HTMLPrintPlace place;
    try {
        // An empty room is enough, because just the measured `box` of the result is used and not
        // the position. The tests run in this order so that the label is fetched before it is
        // measured.
        if (!labelOf || !font || !Take(labelOf(element->control), &label) || label.empty() ||
            !HTML_PrintPlaceText(view, font, label.data(), static_cast<int32_t>(label.size()),
                                 RECT{0, 0, 0, 0}, &place))
            return;
    } catch (const std::bad_alloc &) {
        return;
    }
    // The label's room lies 1 inside the box, and inside a default
    // button's frame or left of an option menu's arrow.
    int32_t aside = 2, above = 2;
    // The frame lies on both sides of the label, so it counts twice in each direction, matching
    // the inset in PrintButton.
    if (kind == HTMLControlKind::Submit) {
        const PS_Size frame = DefaultFrame(element, view);
        aside += 2 * frame.width;
        above += 2 * frame.height;
    }
    *height = std::max(*height, place.box.height + above);
    // The height has to be final first, because the arrow's size follows from it. A label 60 by 18
    // in a box 10 high raises the height to 20; the arrow then takes 10 + 5, `aside` is 17 and the
    // width becomes at least 77.
    if (kind == HTMLControlKind::Combo) aside += ArrowOf(*height).t + ArrowOf(*height).q;
    *width = std::max(*width, place.box.width + aside);
}

void HTML_PrintFormControl(HTMLElement *element, HTMLLayoutView *view) {
    try {
        PrintControl(element, view);
    } catch (const std::bad_alloc &) {
        // No room for the control's text: it prints as far as it came.
    }
}
