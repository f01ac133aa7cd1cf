// Line breaking: text runs broken at blanks, inline images and form
// controls, the vertical and horizontal alignment of a finished line, and
// the floating images that narrow the lines beside them.
//
// Text is measured from the font's width table where it has one, adding
// character widths as the scan goes, so a long paragraph costs what its
// lines hold, not its whole length once per line.
#include <cstring>

#include "html/engine/boxes.h"
#include "html/engine/element.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/table.h"
#include "include/api_system.h"

namespace {

const HTMLFontClass* ClassOf(const HTMLDocument* document, const HTMLElement* element)
{
    const HTMLStyleSheet* sheet = document->styleSheet;
    if (!sheet || element->styleClass >= HTML_FONT_CLASS_COUNT)
        return nullptr;
    return sheet->classes[element->styleClass];
}

bool IsWrappingText(const HTMLDocument* document, const HTMLElement* element)
{
    if (element->type != HTMLElementType::Text)
        return false;
    const HTMLFontClass* fontClass = ClassOf(document, element);
    return fontClass && fontClass->breakAtBlanks;
}

bool BreaksAtBlanks(const HTMLDocument* document, const HTMLElement* element)
{
    const HTMLFontClass* fontClass = ClassOf(document, element);
    return fontClass && fontClass->breakAtBlanks;
}

bool IsControl(HTMLElementType type)
{
    switch (type) {
    case HTMLElementType::FormEdit:
    case HTMLElementType::FormPassword:
    case HTMLElementType::FormCheckBox:
    case HTMLElementType::FormRadio:
    case HTMLElementType::FormSubmit:
    case HTMLElementType::FormReset:
    case HTMLElementType::FormCombo:
    case HTMLElementType::FormList:
    case HTMLElementType::FormTextArea:
    case HTMLElementType::FormMultiList:
        return true;
    default:
        return false;
    }
}

bool IsFloat(const HTMLElement* element)
{
    return element->type == HTMLElementType::Image &&
           (element->align == HTML_ALIGN_LEFT || element->align == HTML_ALIGN_RIGHT);
}

void MoveElement(HTMLElement* element, int32_t dx, int32_t dy)
{
    RECT_Offset(&element->rect, dx, dy);
    if (element->type == HTMLElementType::Text || element->type == HTMLElementType::Image)
        element->baseline += dy;
}

// Widths of an element's text, by prefix.
struct Measurer {
    HTMLLineState* state;
    HTMLElement* element;
    SystemFont* font;
    const unsigned char* text;
    int32_t length;
    const int16_t* table;  // per-character widths, or NULL
    int32_t fixed;         // fixed advance when there is no table
    bool additive;         // widths add up character by character

    Measurer(HTMLLineState* s, HTMLElement* e, SystemFont* f)
        : state(s), element(e), font(f),
          text(reinterpret_cast<const unsigned char*>(HTML_TextAt(s->document, e->textOffset))),
          length(e->textLength), table(nullptr), fixed(0), additive(false)
    {
        if (font && !s->view->printContext) {
            if (font->widths) {
                table = font->widths;
                additive = true;
            } else if (font->fixed_width > 0) {
                fixed = font->fixed_width;
                additive = true;
            }
        }
    }

    int32_t Char(unsigned char c) const { return table ? table[c] : fixed; }

    int32_t Prefix(int32_t n) const
    {
        if (!additive)
            return HTML_LayoutTextWidth(state, element, font, 0, n);
        int32_t width = 0;
        for (int32_t i = 0; i < n; i++)
            width += Char(text[i]);
        return width;
    }

    // The whole text's width when it fits in `room`; false as soon as it
    // cannot.
    bool Fits(int32_t room, int32_t* width) const
    {
        if (!additive) {
            // Text measured as a whole (the printer kerns pairs): a prefix
            // up to a blank that is already too wide settles it, so a long
            // paragraph is not measured whole for every line.
            for (int32_t i = 0; i < length; i++)
                if (text[i] == ' ' && Prefix(i + 1) > room)
                    return false;
            *width = Prefix(length);
            return *width <= room;
        }
        int32_t sum = 0;
        for (int32_t i = 0; i < length; i++) {
            sum += Char(text[i]);
            if (sum > room)
                return false;
        }
        *width = sum;
        return true;
    }
};

void PlaceText(HTMLLineState* state, HTMLElement* element, SystemFont* font, int32_t width)
{
    HTMLLayoutContext* context = state->context;
    element->rect.left = state->x;
    element->rect.right = state->x + width;
    element->rect.top = context->lineTop;
    element->rect.bottom = context->lineTop + HTML_LayoutTextHeight(state, element, font);
    element->baseline = font || state->view->printContext
                            ? context->lineTop + HTML_LayoutAscent(state, element, font)
                            : context->lineBottom;
    state->x += width;
    state->measured = 1;
    state->count++;
    HTML_AccountElement(state, element);
}

int32_t LastBlank(const HTMLDocument* document, const HTMLElement* element)
{
    const char* text = HTML_TextAt(document, element->textOffset);
    for (int32_t i = element->textLength - 1; i >= 0; i--)
        if (text[i] == ' ')
            return i + 1;
    return -1;
}

int32_t Scaled(int32_t points, int32_t resolution) { return points * resolution / 72; }

// Calls `visit` for the elements of the current line that alignment moves,
// passing over the insides of tables (their layout placed them).
// Where a walk over a line's boxes goes after `element`: past the content
// of an OBJECT shown as an object, else to the next element.
HTMLElement* NextBox(HTMLElement* element, HTMLElement* last)
{
    if (element->type != HTMLElementType::Image || !element->image.endObject)
        return element->next;
    // Stay inside the line even if the object's end lies beyond it.
    for (HTMLElement* e = element->next; e; e = e->next) {
        if (e == element->image.endObject)
            return e;
        if (e == last)
            return e;
    }
    return nullptr;
}

// Calls `visit` for the elements of the current line that alignment moves,
// passing over the insides of tables (their layout placed them) and the
// content of objects.
template <class Visit>
void ForLineBoxes(HTMLLayoutContext* context, Visit visit)
{
    HTMLElement* last = context->lineLast;
    for (HTMLElement* element = context->lineFirst; element;) {
        // A table that ends inside the line was placed by table layout; one
        // that goes on past the line's end has its elements in this line.
        bool skip = false;
        if (element->type == HTMLElementType::BeginTable && element->table.endTable &&
            element != last) {
            skip = true;
            for (HTMLElement* e = element; e != element->table.endTable; e = e->next) {
                if (!e || e == last) {
                    skip = false;
                    break;
                }
            }
        }
        if (skip)
            element = element->table.endTable;
        else
            visit(element);
        if (element == last)
            break;
        element = NextBox(element, last);
    }
}

}  // namespace

int32_t HTML_LayoutTextWidth(HTMLLineState* state, HTMLElement* element, SystemFont* font,
                             int32_t offset, int32_t n)
{
    const char* text = HTML_TextAt(state->document, element->textOffset + offset);
    if (state->view->printContext && HTML_LayoutHooks.printTextExtent) {
        TextExtent extent = {0, 0};
        HTML_LayoutHooks.printTextExtent(state->view, element, text, n, &extent);
        return extent.width;
    }
    return HTML_FontTextWidth(font, text, n);
}

int32_t HTML_LayoutTextHeight(HTMLLineState* state, HTMLElement* element, SystemFont* font)
{
    if (state->view->printContext && HTML_LayoutHooks.printTextExtent) {
        TextExtent extent = {0, 0};
        HTML_LayoutHooks.printTextExtent(state->view, element, "", 0, &extent);
        return extent.height;
    }
    return font ? font->height : 0;
}

int32_t HTML_LayoutAscent(HTMLLineState* state, HTMLElement* element, SystemFont* font)
{
    if (state->view->printContext && HTML_LayoutHooks.printAscent)
        return HTML_LayoutHooks.printAscent(state->view, element);
    return HTML_FontAscent(font);
}

int HTML_SplitTextElement(HTMLDocument* document, HTMLElement* element, int32_t position)
{
    if (!element || position >= element->textLength || position <= 0)
        return 0;
    HTMLElement* copy = HTML_InsertCopyAfter(document->elements, element);
    if (!copy)
        return -3;
    element->textLength = static_cast<uint16_t>(position);
    copy->textOffset += position;
    copy->textLength = static_cast<uint16_t>(copy->textLength - position);
    copy->flags |= HTML_FLAG_CONTINUATION;
    return 1;
}

int HTML_BreakText(HTMLLineState* state, HTMLElement* element, SystemFont* font, int32_t x,
                   int32_t* width, int32_t* position, int forced)
{
    Measurer measure(state, element, font);
    int32_t room = state->context->rightEdge - x;
    int32_t firstPosition = -1, firstWidth = 0, fitPosition = -1, fitWidth = 0;
    if (measure.additive) {
        int32_t sum = 0;
        for (int32_t i = 0; i < measure.length; i++) {
            sum += measure.Char(measure.text[i]);
            if (measure.text[i] == ' ') {
                if (firstPosition < 0) {
                    firstPosition = i + 1;
                    firstWidth = sum;
                }
                if (sum > room)
                    break;
                fitPosition = i + 1;
                fitWidth = sum;
            } else if (sum > room && firstPosition >= 0) {
                break;
            }
        }
    } else {
        for (int32_t i = 0; i < measure.length; i++) {
            if (measure.text[i] != ' ')
                continue;
            int32_t sum = measure.Prefix(i + 1);
            if (firstPosition < 0) {
                firstPosition = i + 1;
                firstWidth = sum;
            }
            if (sum > room)
                break;
            fitPosition = i + 1;
            fitWidth = sum;
        }
    }

    int32_t at = -1, atWidth = 0;
    if (forced && firstPosition >= 0) {
        at = firstPosition;
        atWidth = firstWidth;
    } else if (!forced && fitPosition >= 0) {
        at = fitPosition;
        atWidth = fitWidth;
    }
    if (at >= 0 && HTML_SplitTextElement(state->document, element, at) >= 0) {
        *width = atWidth;
        *position = at;
        return 1;
    }
    *width = firstWidth;
    *position = firstPosition;
    return 0;
}

void HTML_FormatTextRun(HTMLLineState* state, HTMLElement* first)
{
    HTMLLayoutContext* context = state->context;
    HTMLDocument* document = state->document;
    const int32_t keptBottom = context->lineBottom;
    const int32_t keptBaseline = context->baseline;
    const int32_t keptNeedsAlign = state->needsAlign;
    const int32_t countBefore = state->count;
    const int32_t xBefore = state->x;
    auto restore = [&]() {
        context->lineBottom = keptBottom;
        context->baseline = keptBaseline;
        state->needsAlign = keptNeedsAlign;
        state->count = countBefore;
        state->x = xBefore;
    };
    auto endAt = [&](HTMLElement* element) {
        context->lineLast = element;
        state->ends = 1;
    };

    bool forced = false;
    HTMLElement* withBlank = nullptr;  // the last element placed whole that holds a blank
    HTMLElement* element = first;
    while (element && IsWrappingText(document, element)) {
        if (element != first) {
            context->previous = context->lineLast;
            context->lineLast = element;
        }
        SystemFont* font = HTML_ElementFont(document, element);
        Measurer measure(state, element, font);

        int32_t width = 0;
        if (measure.Fits(context->rightEdge - state->x, &width)) {
            PlaceText(state, element, font, width);
            if (std::memchr(measure.text, ' ', measure.length))
                withBlank = element;
            element = element->next;
            continue;
        }

        int32_t position = -1;
        if (HTML_BreakText(state, element, font, state->x, &width, &position, forced)) {
            PlaceText(state, element, font, width);
            endAt(element);
            return;
        }

        // Go back to the last blank of the text already on the line: the
        // nearest earlier element of the run that holds one.
        if (element != first && withBlank) {
            HTMLElement* back = withBlank;
            int32_t blank = LastBlank(document, back);
            if (HTML_SplitTextElement(document, back, blank) >= 0) {
                Measurer kept(state, back, HTML_ElementFont(document, back));
                back->rect.right = back->rect.left + kept.Prefix(blank);
                restore();
                for (HTMLElement* placed = first;; placed = placed->next) {
                    state->count++;
                    HTML_AccountElement(state, placed);
                    if (placed == back)
                        break;
                }
                state->x = back->rect.right;
                endAt(back);
                return;
            }
        }

        if (countBefore > 0) {
            restore();
            HTML_BreakBefore(state, first);
            return;
        }

        if (position >= 0 && !forced) {
            if (HTML_SplitTextElement(document, element, position) >= 0) {
                PlaceText(state, element, font, width);
                endAt(element);
                return;
            }
        }

        // A word wider than the line: it overflows, and the text after it
        // breaks at its first blank.
        forced = true;
        PlaceText(state, element, font, measure.Prefix(measure.length));
        if (std::memchr(measure.text, ' ', measure.length))
            withBlank = element;
        element = element->next;
    }

    if (forced && countBefore > 0) {
        restore();
        HTML_BreakBefore(state, first);
        return;
    }
    state->jumpTarget = element;
    state->jump = 1;
}

void HTML_FormatImage(HTMLLineState* state, HTMLElement* element)
{
    HTMLLayoutContext* context = state->context;
    HTMLDocument* document = state->document;
    const HTMLStyleSheet* sheet = document->styleSheet;
    HTMLImageBoxSize size = {0, 0};

    if (IsFloat(element)) {
        context->floatCount++;
        if (context->tablePass && element->align == HTML_ALIGN_RIGHT &&
            HTML_ImageSize(document, context, state->view, element, &size)) {
            int32_t width = size.width + 2 * Scaled(element->border, sheet->xResolution);
            int32_t height = size.height + 2 * Scaled(element->border, sheet->yResolution);
            element->rect = {state->x, state->x + width, context->lineTop, context->lineTop + height};
            element->baseline = element->rect.bottom;
        }
        if (state->count == 0)
            state->ends = 1;
        return;
    }

    if (!HTML_ImageSize(document, context, state->view, element, &size)) {
        state->ends = 1;
        state->view->layoutStopped = 1;
        return;
    }
    int32_t width = size.width + 2 * Scaled(element->border, sheet->xResolution);
    int32_t height = size.height + 2 * Scaled(element->border, sheet->yResolution);
    int32_t hspace = Scaled(element->image.hspace, sheet->xResolution);
    int32_t vspace = Scaled(element->image.vspace, sheet->yResolution);
    if (state->count > 0 && BreaksAtBlanks(document, element) &&
        state->x + width + 2 * hspace > context->rightEdge) {
        HTML_BreakBefore(state, element);
        return;
    }
    element->rect.left = state->x + hspace;
    element->rect.right = element->rect.left + width;
    element->rect.top = context->lineTop + vspace;
    element->rect.bottom = element->rect.top + height;
    element->baseline = element->rect.bottom;
    state->x = element->rect.right + hspace;
    if (context->lineBottom < element->rect.bottom + vspace)
        context->lineBottom = element->rect.bottom + vspace;
    state->needsAlign = 1;
    state->count++;
}

void HTML_FormatControl(HTMLLineState* state, HTMLElement* element, int32_t gap, int32_t margin,
                        uint8_t align)
{
    HTMLLayoutContext* context = state->context;
    const HTMLStyleSheet* sheet = state->document->styleSheet;
    element->align = align;
    RECT box = {0, 0, 0, 0};
    if (!HTML_LayoutHooks.formWidgetRect ||
        !HTML_LayoutHooks.formWidgetRect(state->view, element, &box))
        box = RECT{0, 0, 0, 0};
    int32_t width = Scaled(box.right - box.left, sheet->xResolution);
    int32_t height = Scaled(box.bottom - box.top, sheet->yResolution);
    if (state->count > 0 && BreaksAtBlanks(state->document, element) &&
        state->x + width > context->rightEdge) {
        HTML_BreakBefore(state, element);
        return;
    }
    element->rect.left = state->x + margin;
    element->rect.right = element->rect.left + width;
    element->rect.top = context->lineTop;
    element->rect.bottom = context->lineTop + height;
    state->x = element->rect.right + gap;
    if (context->lineBottom < element->rect.bottom)
        context->lineBottom = element->rect.bottom;
    state->needsAlign = 1;
    state->count++;
}

void HTML_AlignLineVertically(HTMLDocument* document, HTMLLayoutContext* context)
{
    const HTMLStyleSheet* sheet = document->styleSheet;
    auto vspaceOf = [&](const HTMLElement* element) {
        return element->type == HTMLElementType::Image
                   ? Scaled(element->image.vspace, sheet->yResolution)
                   : 0;
    };
    auto takesPart = [](const HTMLElement* element) {
        return element->type == HTMLElementType::Text ||
               (element->type == HTMLElementType::Image && !IsFloat(element)) ||
               element->type == HTMLElementType::Bullet || IsControl(element->type);
    };

    // Text sits on the common baseline; the rest is measured.
    bool hasText = false;
    int32_t top = 0, bottom = 0, tallest = 0;
    ForLineBoxes(context, [&](HTMLElement* element) {
        if (!takesPart(element))
            return;
        if (element->type == HTMLElementType::Text) {
            if (context->baseline >= 0)
                MoveElement(element, 0, context->baseline - element->baseline);
            if (!hasText || element->rect.top < top)
                top = element->rect.top;
            if (!hasText || element->rect.bottom > bottom)
                bottom = element->rect.bottom;
            hasText = true;
            return;
        }
        int32_t height = element->rect.bottom - element->rect.top + 2 * vspaceOf(element);
        if (height > tallest)
            tallest = height;
    });
    if (!hasText) {
        top = context->lineTop;
        bottom = top + tallest;
    }

    // Boxes take their places against the text.
    int32_t extentTop = top, extentBottom = bottom;
    ForLineBoxes(context, [&](HTMLElement* element) {
        if (!takesPart(element) || element->type == HTMLElementType::Text)
            return;
        int32_t v = vspaceOf(element);
        int32_t gap = IsControl(element->type) ? sheet->controlGap : 0;
        switch (element->align) {
        case HTML_ALIGN_MIDDLE:
            MoveElement(element, 0,
                        ((top + bottom) - (element->rect.top + element->rect.bottom)) / 2);
            break;
        case HTML_ALIGN_TOP:
            MoveElement(element, 0, top + v - element->rect.top);
            break;
        case HTML_ALIGN_BOTTOM:
            MoveElement(element, 0, bottom - v - element->rect.bottom);
            break;
        default:
            break;
        }
        int32_t above = element->align == HTML_ALIGN_TOP ? v : gap + v;
        if (element->rect.top - above < extentTop)
            extentTop = element->rect.top - above;
        if (element->rect.bottom + gap + v > extentBottom)
            extentBottom = element->rect.bottom + gap + v;
    });

    int32_t shift = context->lineTop - extentTop;
    if (shift != 0)
        ForLineBoxes(context, [&](HTMLElement* element) {
            if (takesPart(element))
                MoveElement(element, 0, shift);
        });
    context->lineBottom = extentBottom + shift + context->extraSpace;
}

void HTML_AlignLineHorizontally(HTMLDocument* document, HTMLLayoutContext* context, int mode)
{
    auto measured = [](const HTMLElement* element) {
        switch (element->type) {
        case HTMLElementType::Text:
        case HTMLElementType::HorizontalRule:
        case HTMLElementType::Bullet:
        case HTMLElementType::BeginTable:
            return true;
        case HTMLElementType::Image:
            return !IsFloat(element);
        default:
            return IsControl(element->type);
        }
    };
    bool any = false;
    int32_t left = 0, right = 0;
    HTMLElement* last = context->lineLast;
    for (HTMLElement* element = context->lineFirst; element; element = NextBox(element, last)) {
        if (measured(element)) {
            if (!any || element->rect.left < left)
                left = element->rect.left;
            if (!any || element->rect.right > right)
                right = element->rect.right;
            any = true;
        }
        if (element == context->lineLast)
            break;
    }
    if (!any)
        return;
    int32_t free = (context->rightEdge - context->leftEdge) - (right - left);
    int32_t shift = mode == 1 ? free / 2 : free;
    if (shift <= 0)
        return;
    for (HTMLElement* element = context->lineFirst; element; element = NextBox(element, last)) {
        HTMLElementType type = element->type;
        if (measured(element) || type == HTMLElementType::EndTable ||
            type == HTMLElementType::BeginCell || type == HTMLElementType::EndCell)
            RECT_Offset(&element->rect, shift, 0);
        if (type == HTMLElementType::BeginTable) {
            int32_t index = element->table.tableIndex;
            if (index >= 0 && index < document->tables.count) {
                auto* table = static_cast<HTMLTable*>(document->tables.items[index]);
                for (int32_t i = 0; table && i < table->columnEdges.count; i++)
                    table->columnEdges.values[i] += shift;
            }
        }
        if (element == context->lineLast)
            break;
    }
}

int HTML_PlaceFloats(HTMLDocument* document, HTMLLayoutContext* context, HTMLLayoutView* view)
{
    const HTMLStyleSheet* sheet = document->styleSheet;
    int result = 1;
    ForLineBoxes(context, [&](HTMLElement* element) {
        if (result == 0 || !IsFloat(element))
            return;
        HTMLImageBoxSize size = {0, 0};
        if (!HTML_ImageSize(document, context, view, element, &size)) {
            view->layoutStopped = 1;
            result = 0;
            return;
        }
        int32_t width = size.width + 2 * Scaled(element->border, sheet->xResolution);
        int32_t height = size.height + 2 * Scaled(element->border, sheet->yResolution);
        int32_t hspace = Scaled(element->image.hspace, sheet->xResolution);
        int32_t vspace = Scaled(element->image.vspace, sheet->yResolution);
        bool left = element->align == HTML_ALIGN_LEFT || context->tablePass;
        RECT& rect = element->rect;
        rect.top = context->lineTop + vspace;
        rect.bottom = rect.top + height;
        element->baseline = rect.bottom;
        if (left) {
            rect.left = context->leftEdge + context->indentLevel * sheet->indentStep + hspace;
            rect.right = rect.left + width;
            if (context->leftFloatCount < HTML_MAX_FLOATS) {
                context->leftFloats[context->leftFloatCount++] = {
                    context->leftEdge, rect.right + hspace, rect.bottom + vspace, 4};
                context->leftEdge = rect.right + hspace;
            }
        } else {
            rect.right = context->rightEdge - hspace;
            rect.left = rect.right - width;
            if (context->rightFloatCount < HTML_MAX_FLOATS) {
                int32_t edge = context->rightEdge - (2 * hspace + width);
                context->rightFloats[context->rightFloatCount++] = {
                    context->rightEdge, edge, rect.bottom + vspace, 5};
                context->rightEdge = edge;
            }
        }
    });
    return result;
}

void HTML_PopFloats(HTMLLayoutContext* context)
{
    while (context->leftFloatCount > 0 &&
           context->leftFloats[context->leftFloatCount - 1].bottom < context->lineTop)
        context->leftEdge = context->leftFloats[--context->leftFloatCount].before;
    while (context->rightFloatCount > 0 &&
           context->rightFloats[context->rightFloatCount - 1].bottom < context->lineTop)
        context->rightEdge = context->rightFloats[--context->rightFloatCount].before;
}
