// Image box sizes, child view placement and rule rectangles.
#include "html/engine/boxes.h"

#include <algorithm>

#include "html/engine/element.h"
#include "html/engine/fontcache.h"
#include "include/api_system.h"
#include "include/api_view.h"

namespace {

// No side of a picture's box passes this: hostile sizes (a WIDTH of
// thousands of percent of a wide cell, a tall picture scaled to it) can
// then not overflow the arithmetic of the box or of the line it stands in.
constexpr int64_t kLargestSide = int64_t{1} << 20;

int32_t Side(int64_t value) {
    return static_cast<int32_t>(value < -kLargestSide  ? -kLargestSide
                                : value > kLargestSide ? kLargestSide
                                                       : value);
}

int32_t FromAttribute(uint16_t percent, uint16_t pixels, int32_t room) {
    return percent ? Side(int64_t{percent} * room / 100) : pixels;
}

}  // namespace

int HTML_ImageSize(HTMLDocument *document, HTMLLayoutContext *context, HTMLLayoutView *view,
                   HTMLElement *element, HTMLImageBoxSize *out) {
    out->width = 0;
    out->height = 0;
    if (!element || element->type != HTMLElementType::Image) return 1;
    const HTMLImageData &image = element->image;
    const HTMLStyleSheet *sheet = document->styleSheet;
    bool widthGiven = image.widthPercent || image.width;
    bool heightGiven = image.heightPercent || image.height;
    int32_t roomWidth = context->rightEdge - context->leftEdge;
    int32_t roomHeight = view->viewRect.bottom - view->viewRect.top;
    bool empty = false;

    if (widthGiven && heightGiven) {
        out->width = FromAttribute(image.widthPercent, image.width, roomWidth);
        out->height = FromAttribute(image.heightPercent, image.height, roomHeight);
    } else {
        const HTMLObjectSlot *slot = image.slot;
        // A failed image without a size of its own keeps the ALT text's
        // box it had while awaited: its empty slot is no empty picture.
        bool failedUnsized =
            slot && slot->state == HTML_OBJECT_FAILED && (slot->height < 1 || slot->width < 1);
        bool sized = slot &&
                     (slot->state == HTML_OBJECT_REQUESTED_SIZED ||
                      slot->state >= HTML_OBJECT_ATTACHED_SIZED) &&
                     !failedUnsized;
        if (!sized) {
            if (view->reformatMode > 2 && slot &&
                (slot->state == HTML_OBJECT_REQUESTED || slot->state == HTML_OBJECT_ATTACHED))
                return 0;
        } else {
            int32_t naturalWidth = slot->width, naturalHeight = slot->height;
            if (naturalHeight < 1 || naturalWidth < 1) {
                // A failed load that never had a size is no empty picture:
                // it keeps the placeholder it was first laid out with.
                if (naturalHeight == 0 && slot->state != HTML_OBJECT_FAILED) {
                    out->width = naturalWidth;
                    empty = true;
                }
            } else if (heightGiven) {
                out->height = FromAttribute(image.heightPercent, image.height, roomHeight);
                out->width = Side(int64_t{naturalWidth} * out->height / naturalHeight);
            } else if (widthGiven) {
                out->width = FromAttribute(image.widthPercent, image.width, roomWidth);
                out->height = Side(int64_t{naturalHeight} * out->width / naturalWidth);
            } else {
                out->width = naturalWidth;
                out->height = naturalHeight;
            }
        }
    }

    if (out->width != 0 || empty) {
        out->width = Side(int64_t{out->width} * sheet->xResolution / 72);
        out->height = Side(int64_t{out->height} * sheet->yResolution / 72);
        return 1;
    }

    // No size yet: a box for the ALT text.
    const char *text = HTML_TextAt(document, element->textOffset);
    TextExtent extent = {0, 0};
    if (view->printContext && HTML_LayoutHooks.printTextExtent) {
        HTML_LayoutHooks.printTextExtent(view, element, text, element->textLength, &extent);
    } else if (SystemFont *font = HTML_DefaultFont(document)) {
        extent.width = HTML_FontTextWidth(font, text, element->textLength);
        extent.height = font->height;
    }
    out->width = Side(int64_t{extent.width} + 4 * (element->border * sheet->xResolution / 72));
    out->height = Side(int64_t{extent.height} + 4 * (element->border * sheet->yResolution / 72));
    // On screen the text sits inside the box's raised edge, so the box
    // grows by that margin; an exact fit would leave no room to draw it.
    if (!view->printContext && HTML_ImageHasAltText(element)) {
        out->width += 2 * HTML_ALT_TEXT_INSET;
        out->height += 2 * HTML_ALT_TEXT_INSET;
    }
    // A long ALT text is cut to the room of its line (ending in "..."),
    // never making the page wider than the window.
    if (HTML_ImageHasAltText(element) && roomWidth > 0 && out->width > roomWidth)
        out->width = roomWidth;
    return 1;
}

int HTML_ImageHasAltText(const HTMLElement *element) {
    return element && element->type == HTMLElementType::Image && element->textLength > 0 &&
           element->textOffset > 0;
}

int HTML_PlaceObjectView(HTMLLayoutView *view, HTMLElement *element, HTMLObjectSlot *slot,
                         int mode) {
    if (!element || !slot || !slot->childView || !slot->childView->SetGeometry) return 1;
    RECT rect = element->rect;
    if (element->type == HTMLElementType::Image) {
        if (!slot->placed) return 1;
        HTMLDocument *document = HTML_LayoutDocument(view);
        const HTMLStyleSheet *sheet = document ? document->styleSheet : nullptr;
        int32_t dx = sheet ? element->border * sheet->xResolution / 72 : element->border;
        int32_t dy = sheet ? element->border * sheet->yResolution / 72 : element->border;
        RECT_Inset(&rect, dx, dy);
    } else if (element->type == HTMLElementType::Frame) {
        mode = 2;
    } else {
        return 1;
    }
    RECT_Offset(&rect, -view->scrollX, -view->scrollY);
    slot->childView->SetGeometry(slot->child, &rect, &rect, mode);
    return 1;
}

void HTML_RuleRect(RECT *out, const HTMLElement *rule, const HTMLStyleSheet *sheet) {
    const RECT &laid = rule->rect;
    int32_t thickness = rule->rule.size * sheet->yResolution / 72;
    int32_t middle = (laid.top + laid.bottom) / 2;
    out->top = middle - thickness / 2;
    out->bottom = middle + thickness / 2;
    int32_t width = laid.right - laid.left;
    if (rule->flags & HTML_FLAG_RULE_PERCENT) width = width * rule->rule.width / 100;
    else if (rule->flags & HTML_FLAG_RULE_PIXELS)
        width = rule->rule.width * sheet->xResolution / 72;
    if (rule->align == HTML_ALIGN_CENTER) out->left = (laid.left + laid.right - width) / 2;
    else if (rule->align == HTML_ALIGN_RIGHT) out->left = laid.right - width;
    else out->left = laid.left;
    out->right = out->left + width;
}
