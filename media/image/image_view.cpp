// The image view: its API_View table, the document events, its widgets
// with their scroll bars, and copy-area scrolling. The picture itself is
// built and painted in image_picture.cpp.
#include "media/image/image_view.h"

#include <initializer_list>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "include/load_request.h"
#include "media/image/image_handler.h"
#include "media/scrollbar.h"
#include "runtime/handlerinfo.h"
#include "runtime/mem.h"

namespace {

// The hooks take a view or a bare value and pass it on to the view's own routines and the X
// toolkit. This one only turns the arguments round into the order IVIEW_Notify takes.
void IVIEW_HookEvent(ImageView *view, ImageDocument *document, int event) {
    IVIEW_Notify(view, document, event);
}
void IVIEW_HookDestroy(ImageView *view) {
    // Destroying goes through the same table entry a host would use, so widgets, document and
    // focus are given up in the order IVIEW_Destroy keeps. The view is freed when this returns,
    // and the caller must drop its pointer.
    if (view && view->object) IVIEW_ViewTable.Destroy(view->object);
}
void IVIEW_HookFreePixmap(Pixmap pixmap) {
    const SystemDisplayInfo *display = IMAGE_Settings()->display;
    if (pixmap && display && display->display) XFreePixmap(display->display, pixmap);
}

// Gives 0 when there is no application context to run a timer in. A toolkit timeout fires once, so
// a repeating job has to add a new one after each call.
XtIntervalId IVIEW_HookAddTimer(unsigned long ms, XtTimerCallbackProc proc, XtPointer closure) {
    const SystemDisplayInfo *display = IMAGE_Settings()->display;
    if (!display || !display->app_context) return 0;
    return XtAppAddTimeOut(display->app_context, ms, proc, closure);
}
void IVIEW_HookRemoveTimer(XtIntervalId id) { XtRemoveTimeOut(id); }

// Filled by position: the entries must stay in the order in which ImageViewHooks declares its
// members.
const ImageViewHooks kHooks = {
    IVIEW_HookEvent,   IVIEW_HookDestroy, IVIEW_ArmRefresh,   IVIEW_HookFreePixmap,
    IVIEW_FreeRefresh, &IVIEW_ViewTable,  IVIEW_HookAddTimer, IVIEW_HookRemoveTimer,
};

// The view gives the focus back through this hook; it holds nothing else.
void NoFocusHook(void *) {}

}  // namespace

const ImageViewHooks *IVIEW_Hooks(void) { return &kHooks; }

// NULL gives NULL, which the table entries below turn into an error code. The cast itself checks
// nothing, so any other object must be one that IVIEW_Create made and IVIEW_Destroy has not freed
// yet.
ImageView *IVIEW_Of(void *object) {
    return object ? static_cast<ImageViewObject *>(object)->view : nullptr;
}

// An embedded view has no widgets: it draws straight into its parent's target and has no scroll
// bars. Mode 3 or style 2 is enough for that, while style 3 needs mode 1 as well, so style 3 with
// mode 2 still gets widgets of its own. The window kind is never embedded, whatever the other two
// say.
bool IVIEW_IsEmbedded(const ImageView *view) {
    return view->kind != IVIEW_KIND_WINDOW &&
           (view->mode == 3 || view->style == 2 || (view->style == 3 && view->mode == 1));
}

// Mode 3 makes such a view embedded too, so IVIEW_CreateWidgets meets it on its embedded path and
// builds its pixmap there at once.
bool IVIEW_IsBackground(const ImageView *view) {
    return view->kind == IVIEW_KIND_BACKGROUND && view->mode == 3;
}

// ---- The view object

int IVIEW_GetViewInterfaces(void *, ApiList **out) {
    return HINFO_NewApiList(API_ID_VIEW, &IVIEW_ViewTable, out);
}

// ---- Document events

void IVIEW_Notify(ImageView *view, ImageDocument *doc, int event) {
    // The document, its state and its size come in through here, also before a host is set. Events
    // meant for the host are then dropped, and IVIEW_SetHost makes up for the size.
    if (!view) return;
    const ViewHost *host = view->host;
    switch (event) {
    case IMAGE_EVENT_ROWS:
        IVIEW_ShowNewRows(view);
        break;
    case IMAGE_EVENT_SIZE:
        // This comes before the test for a host, so pictures are dropped for a document that holds
        // no rows even while nobody listens.
        if (doc && !doc->rows) IVIEW_ForgetPictures(view);
        if (!host || !doc) break;
        // The host takes the height before the width.
        if (host->SizeHint)
            host->SizeHint(view->host_context, view->object, doc->height, doc->width);
        // A document may have finished loading before the host was set, when its state event had
        // nobody to go to. Telling the host here lets the replayed size event of IVIEW_SetHost
        // report the end of loading as well.
        if (doc->state == IMAGE_STATE_COMPLETE && host->ChildLoadState)
            host->ChildLoadState(view->host_context, view->object, 1);
        break;
    case IMAGE_EVENT_DETACH:
        view->detached = 1;
        break;
    case IMAGE_EVENT_RELEASE:
        // A view that owns its document destroys it outright. Otherwise the host is asked, and
        // only the answer 1 destroys it: without a host, or without that callback, the document is
        // left alone.
        if (view->create_flags & VIEW_OWNS_DOCUMENT) {
            IMAGE_DocDestroy(view->document_object);
        } else if (host && host->IsDocumentUnshared &&
                   host->IsDocumentUnshared(view->host_context, view->document_object) == 1) {
            IMAGE_DocDestroy(view->document_object);
        }
        break;
    case IMAGE_EVENT_STATE:
        if (host && host->ChildLoadState && doc)
            host->ChildLoadState(view->host_context, view->object, doc->state);
        break;
    default:
        break;
    }
}

// ---- Scroll bars

namespace {

// Lays out both bars, pulls the scroll position back into range and stores the limits in the
// document. It must start from a view_width and view_height that already exclude the bars marked
// as shown, since w and h refer to those fields and MEDIA_ShowScrollBar changes them in place.
void IVIEW_UpdateScrollBars(ImageView *view) {
    ImageDocument *doc = view->document;
    if (!doc || !view->area) return;
    int &w = view->view_width;
    int &h = view->view_height;
    // The bars run over the picture as it is shown (smaller than the
    // document's own size only where that exceeds what a pixmap can hold).
    int picture_w = 0, picture_h = 0;
    IVIEW_TargetSize(view, &picture_w, &picture_h);
    const int rounded = MEDIA_RoundUpToStep(picture_h);
    const int bar = IMAGE_Settings()->scroll_bar_size;
    int limit_x = 0, limit_y = 0;
    // A bar that appears takes room from the other direction: a second
    // round lays out again with both bars as they are now.
    for (int round = 0; round < 2; ++round) {
        // Take a picture of 410 by 300 in an area of 400 by 310, with bars of 15 and no rounding.
        // The first round finds limit_x 10, so the horizontal bar cuts the height to 295; limit_y
        // is then 5, and the vertical bar cuts the width to 385. The second round corrects limit_x
        // to 25. When a round changes neither size, the limits are final and the loop ends.
        const int before_w = w, before_h = h;
        limit_x = picture_w - w;
        if (limit_x < 0) limit_x = 0;
        // A larger area or a smaller picture can leave the old position beyond the new limit. It
        // is cut here because the bar gets it as its value further down.
        if (view->scroll_x > limit_x) view->scroll_x = limit_x;
        // The horizontal bar takes its room from the height.
        MEDIA_ShowScrollBar(view->hbar, view->frame, bar, limit_x > 0, &view->hbar_shown, &h,
                            XmNbottomOffset, XmNrightAttachment, XmNrightWidget);

        // The limit comes from the rounded height, so the last position can lie a little past the
        // end of the picture. It agrees with the bar below: a Motif bar's highest value is its
        // maximum less the slider size, here rounded - h.
        limit_y = rounded - h;
        if (limit_y < 0) limit_y = 0;
        if (view->scroll_y > limit_y) view->scroll_y = limit_y;
        MEDIA_ShowScrollBar(view->vbar, view->frame, bar, limit_y > 0, &view->vbar_shown, &w,
                            XmNrightOffset, XmNbottomAttachment, XmNbottomWidget);
        if (w == before_w && h == before_h) break;
    }
    if (limit_x > 0 && view->hbar)
        XtVaSetValues(view->hbar, XmNminimum, 0, XmNmaximum, MEDIA_RoundUpToStep(picture_w),
                      XmNvalue, view->scroll_x, XmNsliderSize, w > 0 ? w : 1, XmNincrement,
                      MEDIA_SCROLL_STEP, XmNpageIncrement, picture_w > 0 ? picture_w : 1, nullptr);
    if (limit_y > 0 && view->vbar)
        XtVaSetValues(view->vbar, XmNminimum, 0, XmNmaximum, rounded, XmNvalue, view->scroll_y,
                      XmNsliderSize, h > 0 ? h : 1, XmNincrement, MEDIA_SCROLL_STEP,
                      XmNpageIncrement, picture_h > 0 ? picture_h : 1, nullptr);
    doc->scroll_limit_x = limit_x;
    doc->scroll_limit_y = limit_y;
}

// Repaints a strip of the drawing area given as x, y, width, height.
void PaintStrip(ImageView *view, int x, int y, int width, int height) {
    // IVIEW_Paint takes edges, not sizes, so the width and height are added to the corner.
    RECT strip;
    RECT_SetBounds(&strip, x, y, x + width, y + height);
    IVIEW_Paint(view, &strip);
}

// Moves what is already on the window with a server-side copy and paints the strip that came free.
// A positive d moves towards the bottom or right of the picture, so the pixels on the window move
// up or left.
void IVIEW_Scroll(ImageView *view, bool vertical, int value) {
    Display *display = IVIEW_Display(view);
    const int current = vertical ? view->scroll_y : view->scroll_x;
    const int d = value - current;
    // When a drag ends, the toolkit reports the value once more as a changed value; this drops the
    // repeat without painting.
    if (d == 0) return;
    const int w = view->view_width, h = view->view_height;
    const Window window = view->target ? view->target->window : 0;
    // The new position is stored before any painting, so that the strips are drawn for where the
    // picture is now.
    if (vertical) view->scroll_y = value;
    else view->scroll_x = value;
    const int across = vertical ? h : w;
    // A copy helps only while the old and the new part overlap. With an area 300 high, a move of
    // 300 or more leaves nothing to reuse, and everything is painted. The same happens without a
    // window or a scroll GC.
    if (!display || !window || !view->scroll_gc || d >= across || -d >= across) {
        PaintStrip(view, 0, 0, w, h);
        return;
    }
    if (vertical && d > 0) {
        // What comes in from below the window is reported as a graphics
        // exposure; the strip above the bottom edge is repainted as well.
        XCopyArea(display, window, window, view->scroll_gc, 0, d, w, h, 0, 0);
        PaintStrip(view, 0, h - MEDIA_SCROLL_STEP, w, d + 5);
    } else if (vertical) {
        // Going back by 20 in an area 300 high, d is -20: the top 280 rows are copied down to y
        // 20, and rows 0 to 19 are painted.
        XCopyArea(display, window, window, view->scroll_gc, 0, 0, w, h + d, 0, -d);
        PaintStrip(view, 0, 0, w, -d);
    } else if (d > 0) {
        // Going right by 30 in an area 400 wide, the 370 columns from x 30 on are copied to x 0,
        // and the strip from x 370 to the right edge is painted.
        XCopyArea(display, window, window, view->scroll_gc, d, 0, w - d, h, 0, 0);
        PaintStrip(view, w - d, 0, d, h);
    } else {
        XCopyArea(display, window, window, view->scroll_gc, 0, 0, w + d, h, -d, 0);
        PaintStrip(view, 0, 0, -d, h);
    }
}

// Both bars share this callback, for drags as well as for finished changes, so the picture follows
// the slider. The widget that called tells the direction.
void ScrollCallback(Widget bar, XtPointer client, XtPointer call) {
    auto *view = static_cast<ImageView *>(client);
    auto *data = static_cast<XmScrollBarCallbackStruct *>(call);
    if (view && data) IVIEW_Scroll(view, bar == view->vbar, data->value);
}

void ExposeRect(ImageView *view, int x, int y, int width, int height) {
    PaintStrip(view, x, y, width, height);
}

// The drawing area can call back for reasons other than exposure, and with no event at all; the
// type is checked before the event is read as an exposure.
void ExposeCallback(Widget, XtPointer client, XtPointer call) {
    auto *view = static_cast<ImageView *>(client);
    auto *data = static_cast<XmDrawingAreaCallbackStruct *>(call);
    if (!view || !data || !data->event || data->event->type != Expose) return;
    const XExposeEvent &e = data->event->xexpose;
    ExposeRect(view, e.x, e.y, e.width, e.height);
}

// Keys and buttons reach the area but do nothing here; graphics exposures
// from scrolling arrive only through this handler.
void AreaEvents(Widget, XtPointer client, XEvent *event, Boolean *) {
    auto *view = static_cast<ImageView *>(client);
    if (!view || !event) return;
    if (event->type == GraphicsExpose) {
        const XGraphicsExposeEvent &e = event->xgraphicsexpose;
        ExposeRect(view, e.x, e.y, e.width, e.height);
    } else if (event->type == Expose) {
        const XExposeEvent &e = event->xexpose;
        ExposeRect(view, e.x, e.y, e.width, e.height);
    }
}

// The GCs are made on the drawing target's window, or on the root window
// (same depth) while that window does not exist yet.
void MakeGCs(ImageView *view, Drawable drawable) {
    Display *display = IVIEW_Display(view);
    const ImageSettings *settings = IMAGE_Settings();
    if (!display || !drawable) return;
    XGCValues values;
    values.foreground = settings->foreground;
    values.background = settings->background;
    values.graphics_exposures = False;
    const unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
    // A GC that exists is kept, so calling this again is harmless. The two differ in graphics
    // exposures: ordinary drawing does without them, while the scrolling copy needs them to hear
    // of source parts that were covered and could not be copied.
    if (!view->draw_gc) view->draw_gc = XCreateGC(display, drawable, mask, &values);
    values.graphics_exposures = True;
    // An embedded view has no bars and gets no scroll GC; IVIEW_Scroll takes a missing one as a
    // reason to paint everything.
    if (!view->scroll_gc && !IVIEW_IsEmbedded(view))
        view->scroll_gc = XCreateGC(display, drawable, mask, &values);
}

// A widget that is not realized has window 0, and a GC cannot be made on that. The result is 0 as
// well when no display is set, and MakeGCs then makes nothing.
Drawable GCDrawable(ImageView *view, Window window) {
    if (window) return window;
    const SystemDisplayInfo *display = IMAGE_Settings()->display;
    return display ? display->root : 0;
}

// The records of widgets that are gone: the server resources are freed and
// the view has no widgets of its own.
void ForgetOwnWidgets(ImageView *view, Display *display) {
    if (display && view->draw_gc) XFreeGC(display, view->draw_gc);
    if (display && view->scroll_gc) XFreeGC(display, view->scroll_gc);
    view->draw_gc = view->scroll_gc = nullptr;
    IVIEW_FreePictures(view);
    // The target is either a record CreateOwnWidgets allocated or, for an embedded view, the
    // parent's own record, which is only borrowed. Comparing the two tells them apart, so
    // view->parent must still be the old parent when this runs.
    if (view->target != view->parent) MEM_Free(view->target);
    view->target = nullptr;
    view->form = view->hbar = view->vbar = view->frame = view->frame_form = view->area = nullptr;
    view->hbar_shown = view->vbar_shown = 0;
}

// The form went with its parent's widgets (a window that closes), before
// the view was told: nothing may refer to them now, nor to the parent.
void FormDestroyed(Widget form, XtPointer client, XtPointer) {
    auto *view = static_cast<ImageView *>(client);
    // A call for a form the view no longer holds is ignored, so it cannot clear the records of
    // newer widgets.
    if (!view || view->form != form) return;
    ForgetOwnWidgets(view, XtDisplay(form));
    view->parent = nullptr;
}

// Builds a form that holds the two bars and a frame; the frame holds an inner form, and that holds
// the drawing area. Returns 1 when done, 0 when there is no parent widget to build in, and
// RC_LOW_MEMORY when the target record cannot be allocated.
int CreateOwnWidgets(ImageView *view) {
    const SystemDisplayInfo *display = IMAGE_Settings()->display;
    const int bar = IMAGE_Settings()->scroll_bar_size;
    Widget parent = view->parent ? view->parent->widget : nullptr;
    if (!parent) return 0;
    const int left = view->geometry.left, top = view->geometry.top;
    int w = view->geometry.right - view->geometry.left;
    int h = view->geometry.bottom - view->geometry.top;
    // X windows cannot have a width or height of zero.
    if (w < 1) w = 1;
    if (h < 1) h = 1;

    Arg args[24];
    int n = 0;
    // Starts a new argument list by setting n back to 0, so it has to be the first step for each
    // widget; attach_all only adds to the list. The longest list, that of the outer form, takes 5
    // + 7 + 8 = 20 of the 24 places when the display is known.
    auto common = [&]() {
        n = 0;
        if (display) {
            // XtSetArg is a macro that uses its first argument more than once. That is why n is
            // counted up outside it.
            XtSetArg(args[n], XmNcolormap, display->colormap), n++;
            XtSetArg(args[n], XmNdepth, display->depth), n++;
        }
        XtSetArg(args[n], XmNmarginWidth, 0), n++;
        XtSetArg(args[n], XmNmarginHeight, 0), n++;
        XtSetArg(args[n], XmNhighlightThickness, 0), n++;
    };
    auto attach_all = [&]() {
        XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
        XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
        XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
        XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
        XtSetArg(args[n], XmNtopOffset, 0), n++;
        XtSetArg(args[n], XmNbottomOffset, 0), n++;
        XtSetArg(args[n], XmNleftOffset, 0), n++;
        XtSetArg(args[n], XmNrightOffset, 0), n++;
    };

    common();
    XtSetArg(args[n], XmNx, left), n++;
    XtSetArg(args[n], XmNy, top), n++;
    XtSetArg(args[n], XmNwidth, w), n++;
    XtSetArg(args[n], XmNheight, h), n++;
    XtSetArg(args[n], XmNhorizontalSpacing, 0), n++;
    XtSetArg(args[n], XmNverticalSpacing, 0), n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), n++;
    attach_all();
    view->form = XmCreateForm(parent, const_cast<char *>("IVIEWForm"), args, n);
    XtAddCallback(view->form, XmNdestroyCallback, FormDestroyed, view);

    common();
    XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
    // A bar that is managed but not mapped belongs to the form's layout without being seen.
    // IVIEW_UpdateScrollBars decides at the end whether it is needed.
    XtSetArg(args[n], XmNmappedWhenManaged, False), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNy, top + h - bar), n++;
    XtSetArg(args[n], XmNwidth, w), n++;
    XtSetArg(args[n], XmNheight, bar), n++;
    view->hbar = XmCreateScrollBar(view->form, const_cast<char *>("IVIEWhbar"), args, n);

    common();
    XtSetArg(args[n], XmNorientation, XmVERTICAL), n++;
    XtSetArg(args[n], XmNmappedWhenManaged, False), n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNx, left + w - bar), n++;
    XtSetArg(args[n], XmNwidth, bar), n++;
    XtSetArg(args[n], XmNheight, h), n++;
    view->vbar = XmCreateScrollBar(view->form, const_cast<char *>("IVIEWvbar"), args, n);
    for (Widget scroll : {view->hbar, view->vbar}) {
        XtAddCallback(scroll, XmNvalueChangedCallback, ScrollCallback, view);
        XtAddCallback(scroll, XmNdragCallback, ScrollCallback, view);
    }

    common();
    XtSetArg(args[n], XmNshadowType, 7), n++;
    XtSetArg(args[n], XmNresizable, False), n++;
    attach_all();
    view->frame = XmCreateFrame(view->form, const_cast<char *>("IVIEWframe"), args, n);

    common();
    XtSetArg(args[n], XmNwidth, w), n++;
    XtSetArg(args[n], XmNheight, h), n++;
    view->frame_form = XmCreateForm(view->frame, const_cast<char *>("hTMLframeForm"), args, n);

    common();
    XtSetArg(args[n], XmNwidth, w), n++;
    XtSetArg(args[n], XmNheight, h), n++;
    attach_all();
    if (display) XtSetArg(args[n], XmNbackground, display->background), n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY), n++;
    view->area =
        XmCreateDrawingArea(view->frame_form, const_cast<char *>("IVIEWDrawingarea"), args, n);
    // True asks for the events that no mask selects, and GraphicsExpose is one of them. Without it
    // the parts a scrolling copy could not fill would stay unpainted.
    XtAddEventHandler(
        view->area,
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask, True,
        AreaEvents, view);
    XtAddCallback(view->area, XmNexposeCallback, ExposeCallback, view);

    // Children are managed before the form that holds them, so the form lays itself out with all
    // of them in place.
    XtManageChild(view->area);
    XtManageChild(view->frame_form);
    XtManageChild(view->frame);
    XtManageChild(view->hbar);
    XtManageChild(view->vbar);
    XtManageChild(view->form);

    auto *target = static_cast<IViewTarget *>(MEM_Calloc(1, sizeof(IViewTarget)));
    if (!target) return RC_LOW_MEMORY;
    target->widget = view->area;
    // This is 0 while the widgets are not realized, and the GCs are then made on the root window.
    target->window = XtWindow(view->area);
    view->target = target;
    MakeGCs(view, GCDrawable(view, target->window));

    // The full size goes in first, as no bar is marked as shown yet; the layout below takes the
    // bars off.
    view->view_width = w;
    view->view_height = h;
    RECT_SetBounds(&view->view_rect, left, top, left + w, top + h);
    IVIEW_UpdateScrollBars(view);
    return 1;
}

// Picks between widgets of its own and drawing into the parent. The kind, mode, style and parent
// must be set before, and the geometry is read here too.
int IVIEW_CreateWidgets(ImageView *view) {
    ImageDocument *doc = view->document;
    if (!IVIEW_IsEmbedded(view)) return CreateOwnWidgets(view);

    view->target = view->parent;
    Window window = view->parent ? view->parent->window : 0;
    // The parent's record may have been filled before its widget was realized, so the widget is
    // asked again.
    if (!window && view->parent && view->parent->widget) window = XtWindow(view->parent->widget);
    MakeGCs(view, GCDrawable(view, window));
    int w = view->geometry.right - view->geometry.left;
    int h = view->geometry.bottom - view->geometry.top;
    // A side the page left open takes the document's size: a geometry 0 wide and 50 high with a
    // document of 120 by 80 becomes 120 by 50. The rectangle is then put at 0, 0.
    if (w == 0 || h == 0) {
        if (w == 0) w = doc ? doc->width : 0;
        if (h == 0) h = doc ? doc->height : 0;
        RECT_SetBounds(&view->geometry, 0, 0, w, h);
    }
    view->view_width = w;
    view->view_height = h;
    view->view_rect = view->geometry;
    if (doc && (IVIEW_IsBackground(view) || !IMAGE_Settings()->progressive))
        IVIEW_BuildPixmap(view, doc);
    return 1;
}

void DestroyWidget(Widget *widget) {
    if (!*widget) return;
    XtUnmanageChild(*widget);
    XtDestroyWidget(*widget);
    *widget = nullptr;
}

// Takes down the form if there is one, then frees what the view holds on the server. An embedded
// view has no form, so only its GCs and pictures go and the parent's target is left untouched.
void IVIEW_DestroyWidgets(ImageView *view) {
    Display *display = IVIEW_Display(view);
    Widget form = view->form;
    if (form) {
        // The view may be gone before the toolkit ends the form's life.
        XtRemoveCallback(form, XmNdestroyCallback, FormDestroyed, view);
        XtUnmanageChild(form);
        // Waits until the server has taken the form off the screen. False keeps the events that
        // are already queued.
        if (display) XSync(display, False);
    }
    // The form takes its children with it.
    DestroyWidget(&view->form);
    ForgetOwnWidgets(view, display);
}

// Resizing a view with widgets: the form follows the rectangle and the
// bars are laid out again for the new size.
void IVIEW_Resize(ImageView *view, const RECT *rect) {
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    const int old_w = view->view_rect.right - view->view_rect.left;
    const int old_h = view->view_rect.bottom - view->view_rect.top;
    if (w == old_w && h == old_h) return;
    XtVaSetValues(view->form, XmNx, rect->left, XmNy, rect->top, XmNwidth, w, XmNheight, h,
                  nullptr);
    // The size left for the image still excludes the bars that stay shown.
    view->view_width = w - view->vbar_shown;
    // The shown fields hold the pixels a bar takes, or 0 when it is hidden: a height of 300 with a
    // horizontal bar of 15 leaves 285. Using the full size here would make the layout count the
    // room of a shown bar as free.
    view->view_height = h - view->hbar_shown;
    RECT_SetBounds(&view->view_rect, rect->left, rect->top, rect->left + w, rect->top + h);
    IVIEW_UpdateScrollBars(view);
    // The layout may have pulled the scroll position back, which moves the whole picture, so all
    // of the area is painted.
    PaintStrip(view, 0, 0, view->view_width, view->view_height);
}

// ---- API_View

int IVIEW_Create(void *document, uint32_t flags, int, char **, char **, void **out) {
    ImageDocument *doc = IMAGE_DocumentOf(document);
    if (!doc || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    auto *view = static_cast<ImageView *>(MEM_Calloc(1, sizeof(ImageView)));
    auto *object = static_cast<ImageViewObject *>(MEM_Calloc(1, sizeof(ImageViewObject)));
    // Either allocation may have succeeded alone, so both are given back.
    if (!view || !object) {
        MEM_Free(view);
        MEM_Free(object);
        return RC_LOW_MEMORY;
    }
    object->Query = IVIEW_GetViewInterfaces;
    object->FreeList = HINFO_FreeApiList;
    // The object is the handle that hosts hold, and the view is the state behind it. They point at
    // each other, and IVIEW_Destroy frees them together.
    object->view = view;
    view->object = object;
    view->document = doc;
    view->document_object = doc->object;
    view->create_flags = flags;
    // The document must know the view before anyone else does. If it refuses, nothing outside
    // refers to the two blocks yet and they can simply be freed.
    if (IMAGE_AddView(doc, view) != 0) {
        MEM_Free(view);
        MEM_Free(object);
        return RC_FAIL;
    }
    doc->view = view;
    if (const char *refresh = IMAGE_FindHeader(doc->headers, "refresh"))
        IVIEW_ParseRefresh(view, refresh);
    view->mode_word = 3;
    *out = object;
    return 1;
}

int IVIEW_SetHost(void *object, void *host_context, const ViewHost *host) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    // A host can be set once and is not replaced afterwards.
    if (view->host) return RC_FAIL;
    view->host_context = host_context;
    view->host = host;
    // The size may have been known before there was a host to tell, so the event is sent again.
    if (view->document && view->document->height > 0)
        IVIEW_Notify(view, view->document, IMAGE_EVENT_SIZE);
    return 1;
}

int IVIEW_SetParent(void *object, void *parent, int kind, int mode, int style) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    // A view that is being shown cannot move to another parent; it has to be hidden first. A NULL
    // parent is accepted, and means that the old one has ended.
    if (view->target && parent) return RC_FAIL;
    if (view->target) {
        // The parent's widgets are gone, and our own with them: only the
        // server resources and the records are left to free. A form whose
        // end the toolkit has put off must not call back later.
        if (view->form) XtRemoveCallback(view->form, XmNdestroyCallback, FormDestroyed, view);
        // This has to come before view->parent is overwritten. With the new parent in place, a
        // borrowed target would look like the view's own record and be freed.
        ForgetOwnWidgets(view, IVIEW_Display(view));
    }
    view->kind = kind;
    view->mode = mode;
    view->style = style;
    view->parent = static_cast<IViewTarget *>(parent);
    view->scroll_x = view->scroll_y = 0;
    view->target = nullptr;
    view->view_rect = RECT{0, 0, 0, 0};
    // The geometry has to be set again before the view is shown. If it is not, a view with widgets
    // starts at 1 by 1 and an embedded one takes the document's size.
    view->geometry = RECT{0, 0, 0, 0};
    return 1;
}

int IVIEW_SetGeometry(void *object, const RECT *rect, const RECT *, int) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (!rect) return RC_BAD_ARGUMENT;
    // With widgets the form is resized at once. An embedded view that is shown only drops its
    // pictures when the size differs, and a view not yet shown just keeps the rectangle for when
    // it is created.
    if (view->area) {
        IVIEW_Resize(view, rect);
    } else if (view->target && (rect->right - rect->left != view->view_width ||
                                rect->bottom - rect->top != view->view_height)) {
        // An embedded picture is built at the size the page gives it; a new
        // size needs a new picture.
        IVIEW_FreePictures(view);
        view->view_width = rect->right - rect->left;
        view->view_height = rect->bottom - rect->top;
    }
    view->view_rect = *rect;
    view->geometry = *rect;
    return 1;
}

int IVIEW_SetMode(void *object, int mode) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    view->mode_word = mode;
    return 1;
}

int IVIEW_Focus(void *object, int request) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    // An image takes no keyboard focus, so these requests are answered with 0; only giving the
    // focus up does something.
    if (request == 1 || request == 2) return 0;
    if (request == 3) {
        VIEW_ClearHostFlag(object, &view->focus, NoFocusHook);
        return 1;
    }
    return RC_BAD_ARGUMENT;
}

int IVIEW_Activate(void *object, int show) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (show == 1) {
        if (!view->target) {
            // Showing needs both the parent and a host that can take the target, so
            // IVIEW_SetParent and IVIEW_SetHost come first. Until then the answer is 0 and the
            // view stays inactive.
            if (!view->parent || !view->host || !view->host->SetValue) return 0;
            const int made = IVIEW_CreateWidgets(view);
            if (made != 1) return made;
            // Only a target the view made itself is news to the host; an embedded view uses the
            // one it was given.
            if (view->area) view->host->SetValue(view->host_context, object, view->target);
        }
    } else {
        VIEW_ReleaseHostFocus(object, view->host_context, view->host, &view->focus, NoFocusHook, 3);
        // A hidden view ends client pull for good.
        if (view->document) view->document->refresh_seconds = 0;
        IVIEW_ArmRefresh(view);
        // Noted before the widgets are destroyed, since that clears the area. The host is then
        // told NULL, because the target it was given has been freed.
        const bool own = view->area != nullptr;
        IVIEW_DestroyWidgets(view);
        if (own && view->host && view->host->SetValue)
            view->host->SetValue(view->host_context, object, nullptr);
    }
    view->active = show == 1;
    return 1;
}

int IVIEW_Redraw(void *object, intptr_t, const RECT *rect, const void *) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (!rect || !view->target) return RC_FAIL;
    IVIEW_Paint(view, rect);
    return 1;
}

int IVIEW_GetDocument(void *object, void **document) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (document) *document = view->document_object;
    return 1;
}

int IVIEW_Query(void *object, void *flag, int, int kind, void **out) {
    ImageView *view = IVIEW_Of(object);
    // Cleared before any check, so a failed query leaves NULL behind instead of an old pointer.
    if (out) *out = nullptr;
    if (!view) return RC_BAD_ARGUMENT;
    if (!out || flag) return RC_BAD_ARGUMENT;
    if (kind == 1) {
        const char *url = nullptr;
        const int result = IMAGE_DocGetURL(view->document_object, &url);
        *out = const_cast<char *>(url);
        return result;
    }
    if (kind == 2) {
        *out = view->document_object;
        return 1;
    }
    return RC_BAD_ARGUMENT;
}

// An image holds no other objects: attaching one fails, and listing the children below finds none.
int IVIEW_AttachObject(void *object, void *, const API_View *, void *, int) {
    return IVIEW_Of(object) ? RC_FAIL : RC_BAD_ARGUMENT;
}
int IVIEW_EnumerateChildren(void *object, ViewChildCallback, void *) {
    return IVIEW_Of(object) ? 0 : RC_BAD_ARGUMENT;
}
int IVIEW_Reserved17(void *object) { return IVIEW_Of(object) ? 1 : -2; }
int IVIEW_ReservedOther(void *) { return RC_BAD_ARGUMENT; }

int IVIEW_LoadTarget(void *object, LoadRequest *load, uint32_t flags, const char *target) {
    ImageView *view = IVIEW_Of(object);
    if (!view || !view->host || !view->host->LoadURL) return RC_BAD_ARGUMENT;
    return view->host->LoadURL(view->host_context, object, nullptr, load, flags, target, 0);
}

// The widgets go first, while the view is still whole. The blocks are freed last, because the
// release event and the focus call still read the view's host and flags.
int IVIEW_Destroy(void *object) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    IVIEW_DestroyWidgets(view);
    // After a detach event the document is left alone. Otherwise the view signs off, and the last
    // one to do so sends itself the release event, which decides whether the document is
    // destroyed.
    if (!view->detached && view->document) {
        const int left = IMAGE_RemoveView(view->document, view);
        if (left == 0) IVIEW_Notify(view, view->document, IMAGE_EVENT_RELEASE);
    }
    VIEW_ReleaseHostFocus(object, view->host_context, view->host, &view->focus, NoFocusHook, 3);
    MEM_NoteFreed(MEM_VIEW_HELD_BYTES);
    MEM_Free(view);
    MEM_Free(object);
    return 1;
}

}  // namespace

// Filled by position, in the order of API_View. Neighbours such as the reserved entries share a
// type, so a wrong order there would compile without a word.
const API_View IVIEW_ViewTable = {
    IVIEW_Create,
    IVIEW_SetHost,
    IVIEW_SetParent,
    IVIEW_SetGeometry,
    IVIEW_SetMode,
    IVIEW_Focus,
    IVIEW_Activate,
    IVIEW_Redraw,
    IVIEW_PrintBegin,
    IVIEW_PrintPage,
    IVIEW_PrintEnd,
    IVIEW_QueryCommand,
    IVIEW_DoCommand,
    IVIEW_GetDocument,
    IVIEW_Query,
    IVIEW_AttachObject,
    IVIEW_EnumerateChildren,
    IVIEW_Reserved17,
    IVIEW_ReservedOther,
    IVIEW_ReservedOther,
    IVIEW_ReservedOther,
    IVIEW_LoadTarget,
    IVIEW_Destroy,
};
