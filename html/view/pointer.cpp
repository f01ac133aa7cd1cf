// Links under the pointer: the element under it, the status text and the
// pointer shape, arming a link on a press and following it on the release,
// with server-side (ISMAP) and client-side (USEMAP) image maps, image
// submits, and jumps to anchors of the same document.
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/imagemap.h"
#include "html/view/forms.h"
#include "html/view/view.h"
#include "runtime/messages.h"
#include "include/load_request.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

enum { DISARM_DISTANCE = 7 };

bool IsLinkish(const HTMLElement *element) {
    return element && (element->flags & (HTML_FLAG_LINK | HTML_FLAG_ISMAP | HTML_FLAG_USEMAP));
}

// A table's and a cell's boxes enclose the boxes of what they hold.
bool Excluded(const HTMLElement *element) {
    return HTML_KindIs(element->type, HTMLKind::TablePart);
}

bool Contains(const RECT &r, int32_t x, int32_t y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// An address as the status line shows it: as every address is shown,
// without a password.
std::string Shown(const char *url) {
    char *shown = URL_ShownForm(url);
    std::string text(shown ? shown : "");
    MEM_Free(shown);
    return text;
}

std::string Href(const HTMLDocument *document, const HTMLElement *element) {
    if (element->hrefOffset == 0 || element->hrefLength == 0) return "";
    return std::string(HTML_TextAt(document, element->hrefOffset), element->hrefLength);
}

// The pointer's text goes to the status line only when it changes: the
// same text again (the pointer back over the page after a dialog closed,
// say) would wipe what the window said since, a save's "Saved to" among it.
// Set while the pointer only crossed into the view: it moved nothing there
// (a dialog over the page closed), and the status line keeps what it says.
bool g_entering;

void ShowText(HTMLView *view, const std::string &text) {
    if (g_entering) return;
    uint64_t hash = 0;
    if (!text.empty()) {
        hash = 14695981039346656037ull;
        for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        hash |= 1;
    }
    if (hash == view->pointerStatus) return;
    view->pointerStatus = hash;
    if (view->host && view->host->SetStatusText)
        view->host->SetStatusText(view->hostContext, view->handle, text.c_str());
}

void Pointer(HTMLView *view, int kind, int state) {
    const API_System *system = HTML_GetFontSystem();
    Cursor cursor = 0;
    if (!view->area || !XtWindow(view->area) || !system || !system->GetCursor ||
        system->GetCursor(kind, state, &cursor) != 1)
        return;
    XDefineCursor(XtDisplay(view->area), XtWindow(view->area), cursor);
}

int32_t Border(const HTMLDocument *document, const HTMLElement *element) {
    const HTMLStyleSheet *sheet = document->styleSheet;
    return sheet ? element->border * sheet->xResolution / 72 : element->border;
}

// The shell whose keys a widget would receive.
Widget FocusShell(Widget widget) {
    while (widget && !XtIsShell(widget)) widget = XtParent(widget);
    return widget;
}

}  // namespace

HTMLElement *HVIEW_ElementUnderPointer(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !document->lines || !document->elements || !document->firstVisible ||
        !document->lastVisible)
        return nullptr;
    const int32_t x = view->pointerX + view->layout.scrollX;
    const int32_t y = view->pointerY + view->layout.scrollY;
    for (HTMLElement *element = document->firstVisible; element; element = element->next) {
        if (!Excluded(element) && Contains(element->rect, x, y)) return element;
        if (element == document->lastVisible) break;
    }
    for (HTMLFloat *node = document->floats; node; node = node->next)
        if (node->element && !Excluded(node->element) && Contains(node->element->rect, x, y))
            return node->element;
    return nullptr;
}

namespace {

void ShowStatus(HTMLView *view) {
    if (view->mode == 1) {
        Pointer(view, 0, 3);
        return;
    }
    const int state = view->mode == 2 ? 2 : 1;
    HTMLDocument *document = HVIEW_Document(view);
    HTMLElement *element = view->pointerElement;
    if (!element || !document) {
        ShowText(view, "");
        Pointer(view, 0, state);
        return;
    }
    const int32_t x = view->pointerX + view->layout.scrollX;
    const int32_t y = view->pointerY + view->layout.scrollY;
    if (element->type == HTMLElementType::Image) {
        if (element->flags & HTML_FLAG_USEMAP) {
            const char *href = element->image.map
                                   ? HTML_MapHitTest(element->image.map, x - element->rect.left,
                                                     y - element->rect.top, nullptr)
                                   : nullptr;
            ShowText(view, href ? Shown(href) : MSG_GetString(MSG_NO_LINK));
            Pointer(view, 0, state);
        } else if (element->flags & HTML_FLAG_LINK) {
            ShowText(view, MSG_GetString(MSG_LINK_PREFIX) + Shown(Href(document, element).c_str()));
            Pointer(view, 1, state);
        } else {
            const char *url = HVIEW_ObjectURL(element->image.slot);
            ShowText(view, MSG_GetString(MSG_IMAGE_PREFIX) + Shown(url ? url : ""));
            Pointer(view, 0, state);
        }
        return;
    }
    if (element->flags & HTML_FLAG_LINK) {
        ShowText(view, MSG_GetString(MSG_LINK_PREFIX) + Shown(Href(document, element).c_str()));
        Pointer(view, 1, state);
        return;
    }
    ShowText(view, "");
    Pointer(view, 0, state);
}

}  // namespace

void HVIEW_ShowStatus(HTMLView *view) {
    try {
        ShowStatus(view);
    } catch (const std::bad_alloc &) {
        // No room for the status line's text: it is left as it was.
    }
}

void HVIEW_UpdatePointer(HTMLView *view) {
    if (!HVIEW_Document(view)) return;
    view->pointerElement = HVIEW_ElementUnderPointer(view);
    HVIEW_ShowStatus(view);
}

namespace {

// Whether two elements are pieces of one link (a link is often split over
// several text elements and lines).
bool SameLink(const HTMLElement *a, const HTMLElement *b) {
    return a == b || (a && b && (a->flags & HTML_FLAG_LINK) && (b->flags & HTML_FLAG_LINK) &&
                      a->hrefOffset == b->hrefOffset);
}

// Draws every visible piece of a link in the active colour (1) or its own.
void ShowLink(HTMLView *view, HTMLElement *armed, int active) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!armed || !document) return;
    // The armed element, then the other pieces of its link in sight.
    for (HTMLElement *element = armed; element;) {
        if (element->type == HTMLElementType::Text) {
            SystemFont *font = HTML_ElementFont(document, element);
            if (font && font->xfont && view->copyGC)
                XSetFont(XtDisplay(view->area), view->copyGC, font->xfont->fid);
            const int partial = element == document->selectionStart.element ||
                                element == document->selectionEnd.element;
            HVIEW_DrawText(view, document, element, font, HVIEW_InSelection(view, element), partial,
                           active);
        } else if (element->type == HTMLElementType::Image &&
                   !(element->flags & (HTML_FLAG_ISMAP | HTML_FLAG_USEMAP))) {
            HVIEW_RedrawChildImage(view, element, active, nullptr);
        }
        HTMLElement *next = element == armed ? document->firstVisible : element->next;
        if (element != armed && element == document->lastVisible) next = nullptr;
        while (next && (next == armed || !(next->flags & HTML_FLAG_LINK) ||
                        next->hrefOffset != armed->hrefOffset)) {
            if (next == document->lastVisible) next = nullptr;
            else next = next->next;
        }
        element = next;
    }
}

// The followed link goes back to its own colour once the pointer is off it
// (or off the view): Ctrl+click, Shift+click and links that open nothing
// here leave the page in place, and it must not keep saying "pressed".
void LeaveFollowed(HTMLView *view, bool left) {
    HTMLElement *followed = view->followedElement;
    if (!followed || (!left && SameLink(view->pointerElement, followed))) return;
    view->followedElement = nullptr;
    ShowLink(view, followed, 0);
}

}  // namespace

void HVIEW_ShowArmed(HTMLView *view, int active) { ShowLink(view, view->armedElement, active); }

int HTML_ScrollToFragment(HTMLView *view, const char *url) {
    const char *fragment = URL_LoadFragment(url);
    if (!fragment) return 0;
    const char *hash = fragment - 1;
    HTMLDocument *document = HVIEW_Document(view);
    const size_t baseLength = static_cast<size_t>(hash - url);
    const bool here =
        hash == url || (document && document->url && std::strlen(document->url) == baseLength &&
                        std::strncmp(url, document->url, baseLength) == 0);
    if (!here) return 0;
    if (HTMLElement *anchor = HTML_FindAnchor(document, hash + 1))
        HVIEW_ScrollToElement(view, anchor);
    return 1;
}

void HVIEW_PointerEvent(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || !document->elements) return;
    int x = 0, y = 0;
    unsigned int state = 0;
    if (event->type == MotionNotify) {
        x = event->xmotion.x;
        y = event->xmotion.y;
        state = event->xmotion.state;
    } else if (event->type == EnterNotify || event->type == LeaveNotify) {
        x = event->xcrossing.x;
        y = event->xcrossing.y;
        state = event->xcrossing.state;
    } else {
        return;
    }
    view->pointerX = x;
    view->pointerY = y;
    view->pointerElement = HVIEW_ElementUnderPointer(view);
    LeaveFollowed(view, event->type == LeaveNotify);
    if (view->armedElement) {
        const int dx = x - view->pressX, dy = y - view->pressY;
        if (dx >= DISARM_DISTANCE || dx <= -DISARM_DISTANCE || dy >= DISARM_DISTANCE ||
            dy <= -DISARM_DISTANCE) {
            HVIEW_ShowArmed(view, 0);
            view->armedElement = nullptr;
            ShowText(view, "");
            return;
        }
    }
    if (!(state & Button1Mask) || view->armedElement) {
        g_entering = event->type == EnterNotify;
        HVIEW_ShowStatus(view);
        g_entering = false;
        return;
    }
    if ((x < 0 || x > view->width || y < 0 || y > view->height) && !view->autoscrollTimer)
        HVIEW_StartAutoscroll(view);
}

void HVIEW_ButtonPress(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || !document->elements || event->type != ButtonPress) return;
    const int x = event->xbutton.x, y = event->xbutton.y;
    // A click in the document gives it the keys, which scroll it. A drawing
    // area that holds form controls is no focus target for Motif (its
    // controls are), so the view's key widget takes Motif's focus for it:
    // the toolkit then gives the keys back to the page, not to the widget
    // that had them before, when it lays the window out or it regains focus.
    if (event->xbutton.button == Button1 && widget) {
        Widget target = widget;
        if (!XmIsTraversable(widget) && view->keys) target = view->keys;
        if (XmGetFocusWidget(target) != target) {
            if (XmProcessTraversal(target, XmTRAVERSE_CURRENT)) {
                HVIEW_TakeFocus(view, 1);
            } else if (Widget shell = FocusShell(widget)) {
                XtSetKeyboardFocus(shell, widget);
                HVIEW_TakeFocus(view, 1);
            }
        }
    }
    view->pointerX = x;
    view->pointerY = y;
    view->pointerElement = HVIEW_ElementUnderPointer(view);
    LeaveFollowed(view, true);
    if (IsLinkish(view->pointerElement)) {
        view->pressX = x;
        view->pressY = y;
        view->armedElement = view->pointerElement;
    } else {
        view->armedElement = nullptr;
    }
    if (event->xbutton.button == Button3) HVIEW_ContextMenu(view, x, y);
    // The menu may have taken the view with it.
    if (HVIEW_LiveView(client, nullptr) && view->armedElement) HVIEW_ShowArmed(view, 1);
}

namespace {

// The link under the released button, followed.
void FollowLink(HTMLView *view, HTMLDocument *document, HTMLElement *element, const XEvent *event);

}  // namespace

void HVIEW_ButtonRelease(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    if (!view || event->type != ButtonRelease) return;
    if (view->autoscrollTimer) {
        XtRemoveTimeOut(view->autoscrollTimer);
        view->autoscrollTimer = 0;
    }
    HTMLDocument *document = HVIEW_Document(view);
    HTMLElement *element = view->pointerElement;
    if (!view->armedElement || !document || !element || event->xbutton.button == Button3 ||
        !IsLinkish(element))
        return;
    try {
        FollowLink(view, document, element, event);
    } catch (const std::bad_alloc &) {
        // No room for the link's URL: the click does nothing.
        view->armedElement = nullptr;
    }
}

namespace {

void FollowLink(HTMLView *view, HTMLDocument *document, HTMLElement *element, const XEvent *event) {
    const int x = event->xbutton.x, y = event->xbutton.y;
    const int32_t px = x + view->layout.scrollX - element->rect.left;
    const int32_t py = y + view->layout.scrollY - element->rect.top;
    if (element->type == HTMLElementType::Image && element->image.state == HTML_IMAGE_INPUT) {
        const int32_t b = Border(document, element);
        const HTMLClickPoint click = {px - b, py - b};
        HTML_SubmitForm(view, element, &click);
        return;
    }
    std::string url;
    std::string target;
    if (element->targetOffset && element->targetLength)
        target.assign(HTML_TextAt(document, element->targetOffset), element->targetLength);
    if (element->flags & HTML_FLAG_USEMAP) {
        const char *areaTarget = nullptr;
        const char *href =
            element->image.map ? HTML_MapHitTest(element->image.map, px, py, &areaTarget) : nullptr;
        if (href) url = href;
        if (areaTarget) target = areaTarget;
    } else {
        url = Href(document, element);
        if (!url.empty() && (element->flags & HTML_FLAG_ISMAP)) {
            const int32_t b = Border(document, element);
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "?%d,%d", px - b, py - b);
            url += suffix;
        }
    }
    // The link keeps the active colour while the pointer stays on it.
    view->followedElement = view->armedElement;
    view->armedElement = nullptr;
    const unsigned int state = event->xbutton.state;
    const uint32_t flags = (state & ShiftMask) ? 1 : (state & ControlMask) ? 2 : 0;
    // A plain click on an anchor of this document scrolls to it; with Shift
    // or Ctrl the user asked for a window or a file, as for any link.
    if (flags == 0 && HTML_ScrollToFragment(view, url.c_str())) return;
    if (!view->host || url.empty()) return;
    // An anchor of this document is kept as "#name": it names this URL.
    if (url[0] == '#' && document->url) url.insert(0, URL_WithoutFragment(document->url));
    LoadRequest load = {};
    load.url = url.c_str();
    HVIEW_LoadURL(view, nullptr, &load, flags, target.c_str(), 0);
}

}  // namespace
