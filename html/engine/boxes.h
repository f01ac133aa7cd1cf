// Image, object and rule boxes: the size of an Image element's box, the
// placing of the child viewer of an embedded object or frame at its
// element's rectangle, and the rectangle a horizontal rule is drawn in.
#pragma once

#include <cstdint>

#include "html/engine/layout.h"

struct HTMLImageBoxSize {
    int32_t width;
    int32_t height;
};

// The size of an image's box without its border: 1 with the size, 0 when
// layout must wait for the picture's size. Non-image elements give {0, 0}.
int HTML_ImageSize(HTMLDocument *document, HTMLLayoutContext *context, HTMLLayoutView *view,
                   HTMLElement *element, HTMLImageBoxSize *out);
// The ALT text of a failed or unsized image is drawn this far inside its
// placeholder box on screen.
enum { HTML_ALT_TEXT_INSET = 4 };
// 1 when an Image element has ALT text of its own; 0 when its text is the
// composer's placeholder (the text pool's first entry).
int HTML_ImageHasAltText(const HTMLElement *element);
// Gives the child viewer of an Image or Frame element its rectangle through
// API_View SetGeometry. Returns 1.
int HTML_PlaceObjectView(HTMLLayoutView *view, HTMLElement *element, HTMLObjectSlot *slot,
                         int mode);
// The rectangle a rule element is drawn in, from its laid-out rectangle.
void HTML_RuleRect(RECT *out, const HTMLElement *rule, const HTMLStyleSheet *sheet);
