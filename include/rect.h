// RECT: a rectangle of a document, view, window or print device, in pixels
// (or device units), with the helpers shared by the HTML engine, the views,
// the image viewer and the conductor. Header only: no library to link.
//
// A RECT is stored as {left, right, top, bottom}; note that the setter takes
// its arguments in the reading order left, top, right, bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct RECT {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// Fills the four fields. Returns 1.
inline int RECT_SetBounds(RECT *rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    rect->left = left;
    rect->right = right;
    rect->top = top;
    rect->bottom = bottom;
    return 1;
}

// Fills a 16-bit X clip rectangle (any record with x, y, width and height,
// such as Xlib's XRectangle) and returns it. Values are truncated to the
// field widths, as the X protocol carries them.
template <class XRect>
inline XRect *RECT_SetXRectangle(XRect *xrect, int x, int y, int width, int height) {
    xrect->x = static_cast<int16_t>(x);
    xrect->y = static_cast<int16_t>(y);
    xrect->width = static_cast<uint16_t>(width);
    xrect->height = static_cast<uint16_t>(height);
    return xrect;
}

// Left and top grow by dx and dy, right and bottom shrink by them. Returns 1.
inline int RECT_Inset(RECT *rect, int32_t dx, int32_t dy) {
    rect->left += dx;
    rect->top += dy;
    rect->right -= dx;
    rect->bottom -= dy;
    return 1;
}

// 1 when all four values are equal, else 0.
inline int RECT_Equal(const RECT *a, const RECT *b) {
    return a->left == b->left && a->right == b->right && a->top == b->top && a->bottom == b->bottom;
}

// Moves the rectangle by (dx, dy). Returns 1.
inline int RECT_Offset(RECT *rect, int32_t dx, int32_t dy) {
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return 1;
}

// The same operation as RECT_Offset under the name some callers use.
inline int RECT_Move(RECT *rect, int32_t dx, int32_t dy) { return RECT_Offset(rect, dx, dy); }

// 1 when (x, y) lies inside the bounds, edges included.
inline int RECT_PointInside(int32_t x, int32_t y, int32_t top, int32_t bottom, int32_t left,
                            int32_t right) {
    return top <= y && y <= bottom && left <= x && x <= right;
}

// 1 when the two rectangles overlap; edges that only touch do not count.
inline int RECT_Intersects(const RECT *a, const RECT *b) {
    return b->left < a->right && a->left < b->right && b->top < a->bottom && a->top < b->bottom;
}

// The overlap of a and b into out and 1; when they do not overlap, out is
// all zeros and 0. out may be a or b.
inline int RECT_Intersect(const RECT *a, const RECT *b, RECT *out) {
    if (!RECT_Intersects(a, b)) {
        *out = RECT{0, 0, 0, 0};
        return 0;
    }
    RECT r;
    r.left = a->left > b->left ? a->left : b->left;
    r.right = a->right < b->right ? a->right : b->right;
    r.top = a->top > b->top ? a->top : b->top;
    r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    *out = r;
    return 1;
}

// The smallest rectangle holding a and b, into out (which may be a or b).
// Returns 1.
inline int RECT_Union(const RECT *a, const RECT *b, RECT *out) {
    RECT r;
    r.left = a->left < b->left ? a->left : b->left;
    r.right = a->right > b->right ? a->right : b->right;
    r.top = a->top < b->top ? a->top : b->top;
    r.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
    *out = r;
    return 1;
}

// RECT_SetBounds under the conductor's name. Returns 1.
inline int RECT_Set(RECT *rect, int left, int top, int right, int bottom) {
    return RECT_SetBounds(rect, left, top, right, bottom);
}

// Fill the four fields in field order (left, right, top, bottom). Return the
// rectangle.
inline RECT *RECT_SetFields(RECT *rect, int left, int right, int top, int bottom) {
    RECT_SetBounds(rect, left, top, right, bottom);
    return rect;
}
inline RECT *RECT_SetFields2(RECT *rect, int left, int right, int top, int bottom) {
    return RECT_SetFields(rect, left, right, top, bottom);
}

// RECT_Intersects and RECT_Intersect under the conductor's names.
inline int RECT_Overlaps(const RECT *a, const RECT *b) { return RECT_Intersects(a, b); }
inline int RECT_Clip(const RECT *a, const RECT *b, RECT *out) { return RECT_Intersect(a, b, out); }
