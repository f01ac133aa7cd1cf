// The pixmap a text field keeps the pixels under its insertion cursor in.
// The toolkit makes one for every text field as its window is made: a page
// of 20,000 fields had the X server allocate, clear and keep 20,000 of them,
// most of its work and memory for the page. Only a field on screen ever
// shows what it saves there, and the view maps a field only once it comes
// into view: until then the fields of a display share one pixmap, and each
// gets its own, to be filled afresh, just before its window is mapped.
#include <Xm/TextFP.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <new>
#include <vector>

#include "html/view/view.h"

namespace {

// One pixmap for the fields of a display whose cursors are alike: the
// toolkit sizes a field's pixmap by its cursor and its depth alone.
struct SharedArea {
    Display *display;
    int cursorWidth, cursorHeight;
    unsigned depth;
    Window root;
    unsigned width, height;
    Pixmap pixmap;
};

std::vector<SharedArea> &Shared() {
    static auto *areas = new std::vector<SharedArea>;
    return *areas;
}

XmTextFieldWidget FieldOf(Widget widget) {
    return widget && XmIsTextField(widget) ? reinterpret_cast<XmTextFieldWidget>(widget) : nullptr;
}

bool IsShared(Display *display, Pixmap pixmap) {
    const auto &areas = Shared();
    return std::any_of(areas.begin(), areas.end(), [&](const SharedArea &area) {
        return area.display == display && area.pixmap == pixmap;
    });
}

// The shared pixmap for the field, whose own pixmap is `own`; made, with
// the size of `own`, for the first field of its kind. NULL when it cannot
// be kept.
const SharedArea *SharedFor(XmTextFieldWidget field, Display *display, Pixmap own) {
    const unsigned depth = field->core.depth;
    auto &areas = Shared();
    for (const SharedArea &area : areas)
        if (area.display == display && area.cursorWidth == field->text.cursor_width &&
            area.cursorHeight == field->text.cursor_height && area.depth == depth)
            return &area;
    Window root = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, drawableDepth = 0;
    if (!XGetGeometry(display, own, &root, &x, &y, &width, &height, &border, &drawableDepth) ||
        drawableDepth != depth)
        return nullptr;
    const Pixmap pixmap = XCreatePixmap(display, root, width, height, depth);
    try {
        areas.push_back({display, field->text.cursor_width, field->text.cursor_height, depth, root,
                         width, height, pixmap});
    } catch (const std::bad_alloc &) {
        XFreePixmap(display, pixmap);
        return nullptr;
    }
    return &areas.back();
}

}  // namespace

void HVIEW_ShareFieldCursorArea(Widget widget) {
    XmTextFieldWidget field = FieldOf(widget);
    if (!field || !XtIsRealized(widget)) return;
    Display *display = XtDisplay(widget);
    const Pixmap own = field->text.ibeam_off;
    if (own == XmUNSPECIFIED_PIXMAP || own == None || IsShared(display, own)) return;
    const SharedArea *area = SharedFor(field, display, own);
    if (!area) return;
    XFreePixmap(display, own);
    field->text.ibeam_off = area->pixmap;
}

void HVIEW_OwnFieldCursorArea(Widget widget) {
    XmTextFieldWidget field = FieldOf(widget);
    if (!field) return;
    Display *display = XtDisplay(widget);
    const Pixmap shared = field->text.ibeam_off;
    for (const SharedArea &area : Shared()) {
        if (area.display != display || area.pixmap != shared) continue;
        // As the toolkit leaves a field it has just made: a pixmap of its
        // own, whose pixels the cursor's next drawing takes from the window.
        field->text.ibeam_off =
            XCreatePixmap(display, area.root, area.width, area.height, area.depth);
        field->text.refresh_ibeam_off = True;
        return;
    }
}

void HVIEW_ReleaseFieldCursorArea(Widget widget) {
    XmTextFieldWidget field = FieldOf(widget);
    // The toolkit frees the field's pixmap as the field goes, but for none.
    if (field && IsShared(XtDisplay(widget), field->text.ibeam_off))
        field->text.ibeam_off = XmUNSPECIFIED_PIXMAP;
}

// The pixmaps belong to a display that may be closed already: forgotten,
// never freed, as the fields that used them are gone.
void HVIEW_ForgetFieldCursorAreas(void) { Shared().clear(); }
