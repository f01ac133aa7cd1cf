// The view's widget tree (a form holding two scroll bars and a sunken frame
// around the drawing area), its events, the expose compression, the blink
// and refresh timers, and the element under a point.
#include <X11/IntrinsicP.h>
#include <Xm/DragDrop.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Frame.h>
#include <Xm/ScrollBar.h>
#include <Xm/ToolTipT.h>
#include <Xm/TraitP.h>
#include <Xm/Xm.h>
#include <Xm/XmP.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "conductor/loadurl.h"
#include "html/engine/composer.h"
#include "html/engine/options.h"
#include "html/view/forms.h"
#include "html/view/options.h"
#include "html/view/view.h"
#include "include/load_request.h"
#include "runtime/mem.h"
#include "runtime/messages.h"

namespace {

// Views alive now: event handlers and timers check their client data here,
// since a view may go while the toolkit still holds its callbacks.
std::unordered_set<HTMLView *> &LiveViews() {
    static std::unordered_set<HTMLView *> live;
    return live;
}

Region g_exposeRegion = nullptr;

XtAppContext AppOf(const HTMLView *view) {
    if (view->area) return XtWidgetToApplicationContext(view->area);
    if (view->parent && *static_cast<Widget *>(view->parent))
        return XtWidgetToApplicationContext(*static_cast<Widget *>(view->parent));
    return HTML_Display ? HTML_Display->app_context : nullptr;
}

void ExposeCallback(Widget widget, XtPointer client, XtPointer data);

void GraphicsExposeHandler(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    if (event->type != GraphicsExpose) return;
    XmDrawingAreaCallbackStruct call = {};
    call.reason = XmCR_EXPOSE;
    call.event = event;
    call.window = event->xgraphicsexpose.drawable;
    ExposeCallback(widget, client, &call);
}

void AddToRegion(const XEvent &event) {
    XRectangle r;
    r.x = static_cast<short>(event.xexpose.x);
    r.y = static_cast<short>(event.xexpose.y);
    r.width = static_cast<unsigned short>(event.xexpose.width);
    r.height = static_cast<unsigned short>(event.xexpose.height);
    if (!g_exposeRegion) g_exposeRegion = XCreateRegion();
    XUnionRectWithRegion(&r, g_exposeRegion, g_exposeRegion);
}

void ExposeCallback(Widget widget, XtPointer client, XtPointer data) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    auto *call = static_cast<XmDrawingAreaCallbackStruct *>(data);
    if (!view || !call || !call->event || call->reason != XmCR_EXPOSE || !view->exposeEnabled)
        return;
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || document->isFrameset || !view->area) return;
    Window window = XtWindow(view->area);
    XEvent *event = call->event;
    if (event->xany.window != window) return;
    AddToRegion(*event);
    int more = event->xexpose.count;
    Display *display = XtDisplay(view->area);
    XEvent next;
    while (more > 0 && XCheckTypedWindowEvent(display, window, Expose, &next)) {
        AddToRegion(next);
        more = next.xexpose.count;
    }
    if (more > 0) return;  // the rest of the series comes with a later call
    XRectangle box;
    XClipBox(g_exposeRegion, &box);
    XDestroyRegion(g_exposeRegion);
    g_exposeRegion = nullptr;
    RECT rect = {box.x, box.x + box.width, box.y, box.y + box.height};
    HVIEW_Paint(view, &rect);
}

bool HasBlinkingText(HTMLDocument *document) {
    for (HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next)
        if (element->flags & HTML_FLAG_BLINK) return true;
    return false;
}

// A finished page without blinking text needs no ticks: an idle browser
// must not wake for nothing.
bool NeedsBlinkTicks(HTMLDocument *document) {
    return !document || !document->complete || HasBlinkingText(document);
}

// One timer ticks for every view whose text blinks or whose page is still
// coming, however many views there are: a timer each, a grid of thousands
// of frames kept the toolkit running timers, which it serves before the
// user's input, and nothing else.
struct Blinking {
    std::unordered_set<HTMLView *> views;
    std::vector<HTMLView *> turn;  // a tick's own copy: painting may end views
    XtIntervalId timer = 0;
    XtAppContext app = nullptr;
    int32_t phase = 0;
};

Blinking &Blinkers() {
    static Blinking blinking;
    return blinking;
}

void BlinkTick(XtPointer, XtIntervalId *);

void ArmBlink(XtAppContext app, unsigned long ms) {
    Blinking &blinking = Blinkers();
    if (blinking.timer || blinking.views.empty() || !app) return;
    blinking.app = app;
    blinking.timer = XtAppAddTimeOut(app, ms, BlinkTick, nullptr);
}

// The view ticks no more; the timer goes with the last view.
void StopBlinking(HTMLView *view) {
    Blinking &blinking = Blinkers();
    view->blinkTimer = 0;
    blinking.views.erase(view);
    if (blinking.views.empty() && blinking.timer) {
        XtRemoveTimeOut(blinking.timer);
        blinking.timer = 0;
    }
}

void StartBlinking(HTMLView *view, XtAppContext app) {
    Blinking &blinking = Blinkers();
    try {
        blinking.views.insert(view);
    } catch (const std::bad_alloc &) {
        return;  // its text stays lit
    }
    view->blinkPhase = blinking.phase;
    ArmBlink(app, 1000);
    // Only a mark: the timer is the one of all views.
    view->blinkTimer = blinking.timer;
}

// One view's turn of a tick; false when it needs no more ticks.
bool BlinkView(HTMLView *view, int32_t phase) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->area || !XtIsManaged(view->area)) return false;
    view->blinkPhase = phase;
    // Only what can be on screen needs painting.
    if (document->lineCount > 0 && document->firstVisible) {
        for (HTMLElement *element = document->firstVisible; element; element = element->next) {
            if (element->flags & HTML_FLAG_BLINK) {
                RECT rect = element->rect;
                RECT_Offset(&rect, -view->layout.scrollX, -view->layout.scrollY);
                HVIEW_Paint(view, &rect);
            }
            if (element == document->lastVisible) break;
        }
    }
    return NeedsBlinkTicks(document);
}

void BlinkTick(XtPointer, XtIntervalId *) {
    Blinking &blinking = Blinkers();
    blinking.timer = 0;
    blinking.phase = !blinking.phase;
    std::vector<HTMLView *> &turn = blinking.turn;
    turn.clear();
    try {
        turn.assign(blinking.views.begin(), blinking.views.end());
    } catch (const std::bad_alloc &) {
        turn.clear();
    }
    for (HTMLView *view : turn) {
        if (!blinking.views.count(view) || !LiveViews().count(view)) continue;
        if (!BlinkView(view, blinking.phase)) StopBlinking(view);
    }
    ArmBlink(blinking.app, blinking.phase ? 500 : 1000);
    for (HTMLView *view : blinking.views) view->blinkTimer = blinking.timer;
}

void RefreshTimer(XtPointer client, XtIntervalId *) {
    auto *view = static_cast<HTMLView *>(client);
    if (!LiveViews().count(view)) return;
    view->refreshTimer = 0;
    if (!view->host || !view->host->LoadURL || !view->refreshURL) return;
    if (view->refreshRefused) {
        if (view->host->SetStatusText)
            view->host->SetStatusText(view->hostContext, view->handle,
                                      CD_RefusalText(view->refreshURL).c_str());
        return;
    }
    LoadRequest load = {};
    load.url = view->refreshURL;
    view->host->LoadURL(view->hostContext, view->handle, nullptr, &load,
                        VIEW_LOAD_AFRESH | VIEW_LOAD_AUTOMATIC, "_self", 0);
}

// The widgets went with their parent's: nothing may refer to them now, nor
// to the parent's record, which goes too.
void FormDestroyed(Widget widget, XtPointer client, XtPointer) {
    HTMLView *view = HVIEW_LiveView(client, nullptr);
    if (!view || view->form != widget) return;
    HVIEW_ForgetWidgets(view);
    view->parent = nullptr;
}

Widget Make(const char *name, WidgetClass kind, Widget parent, ArgList args, Cardinal count) {
    Widget widget = XtCreateWidget(name, kind, parent, args, count);
    return widget;
}

// Expose events already queued are handled before the next widget goes,
// so the parent repaints what it uncovers.
void SyncAndDispatch(Widget widget) {
    if (!widget) return;
    Display *display = XtDisplay(widget);
    XSync(display, False);
    XEvent event;
    while (XCheckMaskEvent(display, ExposureMask, &event)) XtDispatchEvent(&event);
}

// The forms of child views (frames, inline frames) made inside another
// view's drawing area: managed one at a time, each would have the area lay
// out and the toolkit look over all those before it, and a frameset of
// thousands of frames would take minutes. A child's form is realized at
// once, so that everything inside it works as it is made, and the forms
// made in one turn of the event loop are managed together at the next.
struct PendingForm {
    HTMLView *view;
    Widget form;
};

enum { FORMS_MANY = 64, FORMS_WAIT_MS = 100 };

struct PendingForms {
    std::vector<PendingForm> forms;
    XtIntervalId timer = 0;
};

PendingForms &Pending() {
    static PendingForms pending;
    return pending;
}

HTMLView *AreaView(Widget widget);

// A note stays above the frames made after it.
void RaiseCutNote(HTMLView *view) {
    if (view && view->cutNote && XtIsRealized(view->cutNote))
        XRaiseWindow(XtDisplay(view->cutNote), XtWindow(view->cutNote));
}

void ManagePendingForms(XtPointer, XtIntervalId *) {
    PendingForms &pending = Pending();
    pending.timer = 0;
    std::vector<PendingForm> forms;
    forms.swap(pending.forms);
    // Grouped by parent, each group in the order its forms were made.
    std::vector<Widget> group;
    std::vector<bool> done(forms.size(), false);
    for (size_t i = 0; i < forms.size(); i++) {
        if (done[i]) continue;
        const Widget parent = XtParent(forms[i].form);
        group.clear();
        for (size_t k = i; k < forms.size(); k++) {
            if (done[k] || XtParent(forms[k].form) != parent) continue;
            done[k] = true;
            group.push_back(forms[k].form);
        }
        XtManageChildren(group.data(), static_cast<Cardinal>(group.size()));
        RaiseCutNote(AreaView(parent));
    }
}

// The view whose drawing area the widget is, or NULL.
HTMLView *AreaView(Widget widget) {
    if (!widget || !XmIsDrawingArea(widget)) return nullptr;
    XtPointer data = nullptr;
    XtVaGetValues(widget, XmNuserData, &data, nullptr);
    HTMLView *view = HVIEW_LiveView(data, nullptr);
    return view && view->area == widget ? view : nullptr;
}

// Manages the view's form, or, for a child view inside another view's
// realized area, realizes it and has it managed with the others made
// before the next turn.
void ManageForm(HTMLView *view) {
    Widget form = view->form;
    Widget parent = XtParent(form);
    if (!XtIsRealized(parent) || !AreaView(parent)) {
        XtManageChild(form);
        return;
    }
    PendingForms &pending = Pending();
    try {
        pending.forms.push_back({view, form});
    } catch (const std::bad_alloc &) {
        XtManageChild(form);
        return;
    }
    XtRealizeWidget(form);
    // Each managing looks over all the area's children: beside many, the
    // forms of a tenth of a second are managed together.
    Cardinal siblings = 0;
    XtVaGetValues(parent, XmNnumChildren, &siblings, nullptr);
    RaiseCutNote(AreaView(parent));
    if (!pending.timer)
        pending.timer =
            XtAppAddTimeOut(XtWidgetToApplicationContext(form),
                            siblings > FORMS_MANY ? FORMS_WAIT_MS : 0, ManagePendingForms, nullptr);
}

// The view's form, not yet managed, goes before it is.
void ForgetPendingForm(HTMLView *view) {
    auto &forms = Pending().forms;
    forms.erase(std::remove_if(forms.begin(), forms.end(),
                               [view](const PendingForm &p) { return p.view == view; }),
                forms.end());
}

// Widget trees taken out of the window and destroyed once it is idle:
// the tree leaves the window at once, and the next page need not wait for
// the toolkit to take down thousands of controls or frames. `bulk` is the
// widget whose children are many.
enum { REAP_AT = 100 };

struct Reaping {
    Widget root;
    Widget bulk;
};

struct Reaper {
    std::vector<Reaping> queue;
    std::unordered_set<Widget> roots;
    XtIntervalId timer = 0;
};

Reaper &Reaped() {
    static Reaper reaper;
    return reaper;
}

void ReapStep(XtPointer, XtIntervalId *);

void Schedule(Widget any) {
    Reaper &reaper = Reaped();
    if (!reaper.timer && !reaper.queue.empty())
        reaper.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(any), 0, ReapStep, nullptr);
}

// A tree taken down from above (its window closed) is no longer ours.
void ReapedRootDestroyed(Widget root, XtPointer, XtPointer) {
    Reaper &reaper = Reaped();
    reaper.roots.erase(root);
    reaper.queue.erase(std::remove_if(reaper.queue.begin(), reaper.queue.end(),
                                      [root](const Reaping &r) { return r.root == root; }),
                       reaper.queue.end());
}

// A primitive widget's translations watch its window being unmapped, so
// the toolkit asks for the window's structure events: a tree of thousands
// taken down together would have each window send one more event, to be
// read and thrown away. Its windows stop asking first.
void StopStructureEvents(Widget widget) {
    if (XtIsRealized(widget)) {
        const EventMask mask = XtBuildEventMask(widget);
        if (mask & StructureNotifyMask)
            XSelectInput(XtDisplay(widget), XtWindow(widget), mask & ~StructureNotifyMask);
    }
    if (!XtIsComposite(widget)) return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(widget, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; i++) StopStructureEvents(children[i]);
}

void ReapStep(XtPointer, XtIntervalId *) {
    Reaper &reaper = Reaped();
    reaper.timer = 0;
    if (reaper.queue.empty()) return;
    const Reaping reaping = reaper.queue.front();
    reaper.queue.erase(reaper.queue.begin());
    reaper.roots.erase(reaping.root);
    XtRemoveCallback(reaping.root, XmNdestroyCallback, ReapedRootDestroyed, nullptr);
    Widget any = reaper.queue.empty() ? nullptr : reaper.queue.front().root;
    // The tree goes in one call: its widgets then leave their parents'
    // lists without each being looked up in them, and the toolkit works
    // out where the window's drop sites lie once, not for each one gone.
    Widget shell = reaping.root;
    while (!XtIsShell(shell)) shell = XtParent(shell);
    XmDropSiteStartUpdate(shell);
    StopStructureEvents(reaping.root);
    XtDestroyWidget(reaping.root);
    XmDropSiteEndUpdate(shell);
    // A tree this large left megabytes free in the heap after the page's
    // documents were trimmed away: they go back too, now, as the program
    // may next wait for events.
    MEM_Trim();
    if (any) Schedule(any);
}

// Takes the unmanaged tree out of the window and queues it. Its children
// leave the bulk's management in one call, and the tree takes no part in
// keyboard traversal: the toolkit would otherwise look each widget up in
// its traversal list as it goes.
void Reap(Widget root, Widget bulk) {
    Reaper &reaper = Reaped();
    try {
        reaper.queue.push_back({root, bulk});
        reaper.roots.insert(root);
    } catch (const std::bad_alloc &) {
        ReapedRootDestroyed(root, nullptr, nullptr);
        XtDestroyWidget(root);
        return;
    }
    if (XtIsRealized(root)) XUnmapWindow(XtDisplay(root), XtWindow(root));
    XtVaSetValues(root, XmNtraversalOn, False, nullptr);
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(bulk, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::vector<Widget> managed;
    try {
        for (Cardinal i = 0; i < count; i++)
            if (XtIsManaged(children[i])) managed.push_back(children[i]);
    } catch (const std::bad_alloc &) {
        managed.clear();
    }
    if (!managed.empty()) XtUnmanageChildren(managed.data(), static_cast<Cardinal>(managed.size()));
    // Out of the traversal, its controls leave the window's bound to the
    // next page.
    for (Cardinal i = 0; i < count; i++) HVIEW_UncountControlWidget(children[i]);
    XtAddCallback(root, XmNdestroyCallback, ReapedRootDestroyed, nullptr);
    Schedule(root);
}

}  // namespace

int HVIEW_RegisterLive(HTMLView *view) {
    try {
        LiveViews().insert(view);
        return 1;
    } catch (const std::bad_alloc &) {
        return RC_LOW_MEMORY;
    }
}
void HVIEW_ForgetLive(HTMLView *view) {
    StopBlinking(view);
    LiveViews().erase(view);
}

HTMLView *HVIEW_LiveView(XtPointer client, Widget widget) {
    auto *view = static_cast<HTMLView *>(client);
    if (!view || !LiveViews().count(view)) return nullptr;
    if (widget && widget != view->area && widget != view->vbar && widget != view->hbar)
        return nullptr;
    return view;
}

Cardinal HVIEW_DisplayArgs(Arg *args) {
    const SystemDisplayInfo *display = HTML_Display;
    Cardinal n = 0;
    if (display && display->colormap) {
        XtSetArg(args[n], XmNcolormap, display->colormap);
        n++;
    }
    if (display && display->depth > 0) {
        XtSetArg(args[n], XmNdepth, display->depth);
        n++;
    }
    return n;
}

namespace {

// The form that holds the view's widgets, over the view's rectangle.
void MakeForm(HTMLView *view, Widget parent) {
    const RECT &r = view->layout.viewRect;
    Arg args[32];
    Cardinal n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNhorizontalSpacing, 0);
    n++;
    XtSetArg(args[n], XmNverticalSpacing, 0);
    n++;
    XtSetArg(args[n], XmNhighlightThickness, 0);
    n++;
    XtSetArg(args[n], XmNx, r.left);
    n++;
    XtSetArg(args[n], XmNy, r.top);
    n++;
    XtSetArg(args[n], XmNwidth, view->width);
    n++;
    XtSetArg(args[n], XmNheight, view->height);
    n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE);
    n++;
    view->form = Make("HVIEWForm", xmFormWidgetClass, parent, args, n);
    XtAddCallback(view->form, XmNdestroyCallback, FormDestroyed, view);
}

// The horizontal scroll bar along the form's foot, left unmapped until the
// page needs it.
void MakeHorizontalBar(HTMLView *view, int size) {
    const RECT &r = view->layout.viewRect;
    Arg args[32];
    Cardinal n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNorientation, XmHORIZONTAL);
    n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_NONE);
    n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNx, r.left);
    n++;
    XtSetArg(args[n], XmNy, r.top + view->height - size);
    n++;
    XtSetArg(args[n], XmNwidth, view->width);
    n++;
    XtSetArg(args[n], XmNheight, size);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    // The view takes the keys that scroll. A bar in the Tab order of its
    // own, two per frame, would also have the toolkit look through a list
    // of them all as each one goes.
    XtSetArg(args[n], XmNnavigationType, XmNONE);
    n++;
    view->hbar = Make("HVIEWhbar", xmScrollBarWidgetClass, view->form, args, n);
    XtAddCallback(view->hbar, XmNvalueChangedCallback, HVIEW_HScrollCallback, view);
    XtAddCallback(view->hbar, XmNdragCallback, HVIEW_HScrollCallback, view);
    XtManageChild(view->hbar);
}

// The vertical scroll bar along the form's right side, left unmapped until
// the page needs it.
void MakeVerticalBar(HTMLView *view, int size) {
    const RECT &r = view->layout.viewRect;
    Arg args[32];
    Cardinal n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNmappedWhenManaged, False);
    n++;
    XtSetArg(args[n], XmNorientation, XmVERTICAL);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_NONE);
    n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNx, r.left + view->width - size);
    n++;
    XtSetArg(args[n], XmNy, r.top);
    n++;
    XtSetArg(args[n], XmNwidth, size);
    n++;
    XtSetArg(args[n], XmNheight, view->height);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNnavigationType, XmNONE);
    n++;
    view->vbar = Make("HVIEWvbar", xmScrollBarWidgetClass, view->form, args, n);
    XtAddCallback(view->vbar, XmNvalueChangedCallback, HVIEW_VScrollCallback, view);
    XtAddCallback(view->vbar, XmNdragCallback, HVIEW_VScrollCallback, view);
    XtManageChild(view->vbar);
}

// The sunken frame the page is shown in.
void MakeFrame(HTMLView *view) {
    const RECT &r = view->layout.viewRect;
    Arg args[32];
    Cardinal n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNshadowType, XmSHADOW_IN);
    n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNx, r.left);
    n++;
    XtSetArg(args[n], XmNy, r.top);
    n++;
    XtSetArg(args[n], XmNwidth, view->width);
    n++;
    XtSetArg(args[n], XmNheight, view->height);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNhighlightThickness, 0);
    n++;
    XtSetArg(args[n], XmNresizable, False);
    n++;
    XtSetArg(args[n], XmNchildType, XmFRAME_GENERIC_CHILD);
    n++;
    view->frame = Make("HVIEWframe", xmFrameWidgetClass, view->form, args, n);
    XtManageChild(view->frame);
}

// The one-pixel widget that takes the page's keys when no control has them.
void MakeKeysWidget(HTMLView *view) {
    const RECT &r = view->layout.viewRect;
    Arg args[32];
    // Motif gives no focus of its own to a drawing area with form controls
    // (its controls take it), so a childless one takes the page's keys in
    // its stead. Motif moves the focus only to a widget not wholly covered:
    // it is one pixel on the frame's corner, in the shadow's colour, raised
    // above the frame once the form is up.
    Pixel shadow = 0;
    XtVaGetValues(view->frame, XmNbottomShadowColor, &shadow, nullptr);
    Cardinal n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNx, r.left);
    n++;
    XtSetArg(args[n], XmNy, r.top);
    n++;
    XtSetArg(args[n], XmNwidth, 1);
    n++;
    XtSetArg(args[n], XmNheight, 1);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE);
    n++;
    XtSetArg(args[n], XmNbackground, shadow);
    n++;
    XtSetArg(args[n], XmNuserData, static_cast<XtPointer>(view));
    n++;
    view->keys = Make("HVIEWkeys", xmDrawingAreaWidgetClass, view->form, args, n);
    XtManageChild(view->keys);
    HVIEW_SetTranslations(view->keys, -1);
}

// The drawing area the page is drawn in, in a form inside the frame.
void MakeDrawingArea(HTMLView *view) {
    const RECT &r = view->layout.viewRect;
    Arg args[32];
    Cardinal n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNwidth, view->width);
    n++;
    XtSetArg(args[n], XmNheight, view->height);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNhorizontalSpacing, 0);
    n++;
    XtSetArg(args[n], XmNverticalSpacing, 0);
    n++;
    XtSetArg(args[n], XmNhighlightThickness, 0);
    n++;
    Widget inner = Make("hTMLframeForm", xmFormWidgetClass, view->frame, args, n);
    XtManageChild(inner);

    n = HVIEW_DisplayArgs(args);
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM);
    n++;
    XtSetArg(args[n], XmNbackground, static_cast<Pixel>(HTML_Options.backgroundColor.pixel));
    n++;
    XtSetArg(args[n], XmNx, r.left);
    n++;
    XtSetArg(args[n], XmNy, r.top);
    n++;
    XtSetArg(args[n], XmNwidth, view->width);
    n++;
    XtSetArg(args[n], XmNheight, view->height);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY);
    n++;
    XtSetArg(args[n], XmNuserData, static_cast<XtPointer>(view));
    n++;
    view->area = Make("HVIEWarea", xmDrawingAreaWidgetClass, inner, args, n);
    XtManageChild(view->area);
}

// The drawing area's handlers for the pointer, the keys, the buttons and
// exposures.
void WatchDrawingArea(HTMLView *view) {
    Widget area = view->area;
    XtAddEventHandler(area, EnterWindowMask | LeaveWindowMask | PointerMotionMask, False,
                      HVIEW_PointerEvent, view);
    XtAddEventHandler(
        area, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask,
        True, GraphicsExposeHandler, view);
    XtAddCallback(area, XmNexposeCallback, ExposeCallback, view);
    XtAddEventHandler(area, ButtonReleaseMask, False, HVIEW_ButtonRelease, view);
    XtAddEventHandler(area, ButtonPressMask, False, HVIEW_ButtonPress, view);
    XtAddEventHandler(area, Button1MotionMask | Button3MotionMask, False, HVIEW_SelectExtend, view);
    XtAddEventHandler(area, ButtonReleaseMask, False, HVIEW_SelectEnd, view);
    XtAddEventHandler(area, ButtonPressMask, False, HVIEW_SelectStart, view);
}

}  // namespace

int HVIEW_CreateWidgets(HTMLView *view) {
    Widget parent = view->parent ? *static_cast<Widget *>(view->parent) : nullptr;
    if (!parent) return 0;
    HVIEW_RegisterActions(XtWidgetToApplicationContext(parent));
    if (view->window && view->window->widget) return 1;
    auto *record = static_cast<HTMLViewWindow *>(MEM_Calloc(1, sizeof(HTMLViewWindow)));
    if (!record) return 0;
    const RECT &r = view->layout.viewRect;
    view->width = r.right - r.left > 0 ? r.right - r.left : 1;
    view->height = r.bottom - r.top > 0 ? r.bottom - r.top : 1;
    const int size = view->layout.scrollbarSize > 0 ? view->layout.scrollbarSize : 1;

    MakeForm(view, parent);
    MakeHorizontalBar(view, size);
    MakeVerticalBar(view, size);
    MakeFrame(view);
    MakeKeysWidget(view);
    MakeDrawingArea(view);

    record->widget = view->area;
    record->window = 0;
    view->window = record;
    view->layout.hasWidgets = 1;

    WatchDrawingArea(view);
    HVIEW_DropEmptyToolTips(view->form);
    ManageForm(view);
    if (XtIsRealized(view->keys)) XRaiseWindow(XtDisplay(view->keys), XtWindow(view->keys));

    if (view->layout.vbarSpace && XtWindow(view->vbar))
        XMapWindow(XtDisplay(view->vbar), XtWindow(view->vbar));
    if (view->hbarSpace && XtWindow(view->hbar))
        XMapWindow(XtDisplay(view->hbar), XtWindow(view->hbar));
    view->exposeEnabled = 1;
    HVIEW_EnsureGCs(view);
    HVIEW_SetActionView(view);
    HVIEW_SetTranslations(view->area, -1);
    return 1;
}

// The toolkit gives every primitive widget a record for its tool tip, kept
// with the classes' traits in one table whose lookups slow with each entry:
// with thousands of controls or frames, the many lookups made for every
// widget created walked them all. A widget without a tip needs none: it
// shows no tip without one, as with an empty one.
void HVIEW_DropEmptyToolTips(Widget widget) {
    if (!widget) return;
    auto *tip = static_cast<XmToolTipTrait>(XmeTraitGet(widget, XmQTtoolTip));
    if (tip && !tip->tool_tip_string) {
        XmeTraitSet(widget, XmQTtoolTip, nullptr);
        XtFree(reinterpret_cast<char *>(tip));
    }
    if (!XtIsComposite(widget)) return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(widget, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; i++) HVIEW_DropEmptyToolTips(children[i]);
}

namespace {

// The note's room beside its text: the label's margins and shadow, and a
// gap to what is around it.
enum { NOTE_PADDING = 2 * (2 + 1), NOTE_GAP = 2 };

XmFontList NoteFonts(const HTMLView *view) {
    if (XmFontList fonts = HTML_FormLabelFonts()) return fonts;
    return view->area ? XmeGetDefaultRenderTable(view->area, XmLABEL_FONTLIST) : nullptr;
}

// The text broken at its spaces into lines `width` pixels wide at most in
// the fonts (a word wider than that has a line of its own).
XmString NoteLines(XmFontList fonts, const char *text, int32_t width) {
    auto measure = [&](const std::string &line) {
        XmString string = XmStringCreateLocalized(const_cast<char *>(line.c_str()));
        const Dimension wide = fonts ? XmStringWidth(fonts, string) : 0;
        XmStringFree(string);
        return static_cast<int32_t>(wide);
    };
    std::vector<std::string> lines(1);
    for (const char *p = text; *p;) {
        const char *end = std::strchr(p, ' ');
        const std::string word(p, end ? end - p : std::strlen(p));
        p = end ? end + 1 : p + word.size();
        std::string &line = lines.back();
        const std::string longer = line.empty() ? word : line + " " + word;
        if (line.empty() || measure(longer) <= width) line = longer;
        else lines.push_back(word);
    }
    XmString all = nullptr;
    for (const std::string &line : lines) {
        XmString one = XmStringCreateLocalized(const_cast<char *>(line.c_str()));
        all =
            all ? XmStringConcatAndFree(XmStringConcatAndFree(all, XmStringSeparatorCreate()), one)
                : one;
    }
    return all;
}

// The height of the note of `text` in an area `width` wide, with its gap.
int32_t NoteHeight(XmFontList fonts, const char *text, int32_t width) {
    XmString lines = NoteLines(fonts, text, width - 2 * NOTE_GAP - NOTE_PADDING);
    const int32_t height = fonts && lines ? XmStringHeight(fonts, lines) : 0;
    XmStringFree(lines);
    return height > 0 ? height + NOTE_PADDING + 2 * NOTE_GAP : 0;
}

const HTMLElement *OutermostFrameset(HTMLDocument *document) {
    for (const HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next)
        if (element->type == HTMLElementType::BeginFrameset) return element;
    return nullptr;
}

}  // namespace

int32_t HVIEW_CutNoteHeight(HTMLView *view, int32_t width) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->area) return 0;
    // Counted as if every frame were shown: the note says at most that
    // many, and its height does not change with what the layout cuts.
    int32_t frames = 0;
    for (const HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        frames += slot->element && slot->element->type == HTMLElementType::Frame;
    char text[160];
    std::snprintf(text, sizeof text, MSG_GetString(MSG_FRAMESET_CUT), static_cast<int>(frames),
                  static_cast<int>(frames));
    return NoteHeight(NoteFonts(view), text, width);
}

void HVIEW_ShowCutNote(HTMLView *view, const char *text) {
    if (!view || !view->area || !text) return;
    HTMLDocument *document = HVIEW_Document(view);
    const int32_t areaWidth =
        view->layout.contentRect.right > 0 ? view->layout.contentRect.right : view->width;
    const int32_t areaBottom =
        view->layout.contentRect.bottom > 0 ? view->layout.contentRect.bottom : view->height;
    // The note fits the area's width, its text in as many lines as that
    // takes.
    XmString label = NoteLines(NoteFonts(view), text, areaWidth - 2 * NOTE_GAP - NOTE_PADDING);
    if (!label) return;
    if (!view->cutNote) {
        Arg args[5];
        Cardinal n = 0;
        XtSetArg(args[n], XmNlabelString, label);
        n++;
        if (XmFontList fonts = HTML_FormLabelFonts()) {
            XtSetArg(args[n], XmNfontList, fonts);
            n++;
        }
        XtSetArg(args[n], XmNtraversalOn, False);
        n++;
        XtSetArg(args[n], XmNshadowThickness, 1);
        n++;
        XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING);
        n++;
        view->cutNote = XmCreateLabel(view->area, const_cast<char *>("HVIEWcutNote"), args, n);
        XtManageChild(view->cutNote);
    } else {
        XtVaSetValues(view->cutNote, XmNlabelString, label, nullptr);
    }
    XmStringFree(label);
    // The area keeps a child's size: a text that changed, as the frames of
    // a frameset still arriving grow in number, needs the note resized.
    XtWidgetGeometry preferred = {};
    XtQueryGeometry(view->cutNote, nullptr, &preferred);
    int32_t width = (preferred.request_mode & CWWidth) ? preferred.width : 1;
    int32_t height = (preferred.request_mode & CWHeight) ? preferred.height : 1;
    width = std::max<int32_t>(1, std::min(width, areaWidth - 2 * NOTE_GAP));
    // A frameset's note has the strip its layout left below the panes; a
    // page's is at the foot of what the area shows, over the page.
    int32_t y = areaBottom - height - NOTE_GAP;
    const HTMLElement *frameset =
        document && document->isFrameset ? OutermostFrameset(document) : nullptr;
    if (frameset && frameset->rect.bottom < areaBottom) {
        y = frameset->rect.bottom + NOTE_GAP;
        height = std::max<int32_t>(1, std::min(height, areaBottom - y - NOTE_GAP));
    }
    XtConfigureWidget(view->cutNote, static_cast<Position>(NOTE_GAP),
                      static_cast<Position>(y > 0 ? y : 0), static_cast<Dimension>(width),
                      static_cast<Dimension>(height), 0);
    RaiseCutNote(view);
}

void HVIEW_HideCutNote(HTMLView *view) {
    if (!view || !view->cutNote) return;
    XtDestroyWidget(view->cutNote);
    view->cutNote = nullptr;
}

void HVIEW_EnsureGCs(HTMLView *view) {
    if (!view->area || !XtIsRealized(view->area) || view->gc) return;
    Display *display = XtDisplay(view->area);
    Window window = XtWindow(view->area);
    view->display = display;
    XGCValues values;
    values.foreground = HTML_Options.textColor.pixel;
    values.background = HTML_Options.backgroundColor.pixel;
    values.graphics_exposures = False;
    view->gc =
        XCreateGC(display, window, GCForeground | GCBackground | GCGraphicsExposures, &values);
    values.graphics_exposures = True;
    view->copyGC =
        XCreateGC(display, window, GCForeground | GCBackground | GCGraphicsExposures, &values);
    if (HTML_Display && (HTML_Display->wm_abilities & 1)) {
        XSetWindowAttributes attributes;
        attributes.bit_gravity = StaticGravity;
        attributes.win_gravity = StaticGravity;
        XChangeWindowAttributes(display, window, CWBitGravity | CWWinGravity, &attributes);
    }
}

void HVIEW_FreeGCs(HTMLView *view) {
    if (view->gc) XFreeGC(view->display, view->gc);
    if (view->copyGC) XFreeGC(view->display, view->copyGC);
    view->gc = view->copyGC = nullptr;
}

void HVIEW_ForgetWidgets(HTMLView *view) {
    ForgetPendingForm(view);
    HVIEW_ForgetFormWidgets(view);
    StopBlinking(view);
    if (view->refreshTimer) XtRemoveTimeOut(view->refreshTimer);
    if (view->autoscrollTimer) XtRemoveTimeOut(view->autoscrollTimer);
    view->refreshTimer = view->autoscrollTimer = 0;
    HVIEW_FreeGCs(view);
    view->area = view->keys = view->hbar = view->vbar = view->frame = view->form = nullptr;
    view->cutNote = nullptr;
    MEM_Free(view->window);
    view->window = nullptr;
    view->layout.hasWidgets = 0;
    view->layout.vbarSpace = 0;
    view->hbarSpace = 0;
    if (HVIEW_GetActionView() == view) HVIEW_SetActionView(nullptr);
}

void HVIEW_ResizeWidgets(HTMLView *view, const RECT *rect) {
    if (!view->area) return;
    // A view given no room (a frame its frameset cut at this size, after
    // it had a pane at another) shows nothing, not a sliver of a pixel:
    // as if it had never been given a pane.
    const bool room = rect->right > rect->left && rect->bottom > rect->top;
    if (view->form && view->form->core.mapped_when_managed != (room ? True : False))
        XtSetMappedWhenManaged(view->form, room ? True : False);
    const int32_t width = rect->right - rect->left > 0 ? rect->right - rect->left : 1;
    const int32_t height = rect->bottom - rect->top > 0 ? rect->bottom - rect->top : 1;
    if (width != view->width || height != view->height ||
        rect->left != view->layout.viewRect.left || rect->top != view->layout.viewRect.top) {
        view->width = width;
        view->height = height;
        view->layout.contentRect.right = width - view->layout.vbarSpace;
        view->layout.contentRect.bottom = height - view->hbarSpace;
        XtConfigureWidget(view->form, static_cast<Position>(rect->left),
                          static_cast<Position>(rect->top), static_cast<Dimension>(width),
                          static_cast<Dimension>(height), 0);
    }
    HVIEW_UpdateScrollBars(view);
}

int HVIEW_DestroyWidgets(HTMLView *view) {
    if (!view) return 0;
    if (!view->window || (!view->window->widget && !view->window->window)) return 1;
    // Widgets going with an enclosing view's are only forgotten: unmanaging
    // them and waiting for the server would gain nothing.
    if (view->form && HVIEW_WidgetsGoing(view->form)) {
        HVIEW_ForgetWidgets(view);
        return 1;
    }
    view->exposeEnabled = 0;
    Widget parent = view->form ? XtParent(view->form) : nullptr;
    Widget widgets[] = {view->area, view->hbar, view->vbar, view->frame, view->form};
    for (Widget widget : widgets) {
        if (widget) {
            XtUnmanageChild(widget);
            SyncAndDispatch(widget);
        }
    }
    Widget form = view->form, area = view->area;
    HVIEW_ForgetWidgets(view);
    // The form takes its children with it: at once, or a part at a time
    // while the window is idle when they are many.
    if (form) {
        Cardinal many = 0;
        if (area) XtVaGetValues(area, XmNnumChildren, &many, nullptr);
        if (many >= REAP_AT) Reap(form, area);
        else XtDestroyWidget(form);
    }
    SyncAndDispatch(parent);
    view->exposeEnabled = 1;
    HVIEW_SetActionView(nullptr);
    return 1;
}

int HVIEW_WidgetsGoing(Widget widget) {
    if (widget && widget->core.being_destroyed) return 1;
    const std::unordered_set<Widget> &reaped = Reaped().roots;
    for (Widget w = widget; w && !reaped.empty(); w = XtParent(w))
        if (reaped.count(w)) return 1;
    return 0;
}

void HVIEW_SettleBlinkTimer(HTMLView *view) {
    if (view && view->blinkTimer && !NeedsBlinkTicks(HVIEW_Document(view))) StopBlinking(view);
}

void HVIEW_Show(HTMLView *view, int flag) {
    if (flag == 1) {
        if (view->area && XtWindow(view->area))
            XMapWindow(XtDisplay(view->area), XtWindow(view->area));
        XtAppContext app = AppOf(view);
        if (!view->blinkTimer && app && view->area && NeedsBlinkTicks(HVIEW_Document(view)))
            StartBlinking(view, app);
        if (view->refreshURL) HVIEW_StartRefreshTimer(view);
        return;
    }
    if (view->area && XtWindow(view->area))
        XUnmapWindow(XtDisplay(view->area), XtWindow(view->area));
    StopBlinking(view);
    if (view->refreshTimer) XtRemoveTimeOut(view->refreshTimer);
    view->refreshTimer = 0;
    HVIEW_ClearSelection(view);
    if (view->layout.vbarSpace) view->layout.contentRect.right += view->layout.scrollbarSize;
    if (view->hbarSpace) view->layout.contentRect.bottom += view->layout.scrollbarSize;
}

void HVIEW_StartRefreshTimer(HTMLView *view) {
    if (!view || view->refreshSeconds == 0 || view->refreshTimer || !LiveViews().count(view))
        return;
    XtAppContext app = AppOf(view);
    if (!app) return;
    const unsigned long milliseconds = static_cast<unsigned long>(view->refreshSeconds) * 1000UL;
    view->refreshTimer = XtAppAddTimeOut(app, milliseconds, RefreshTimer, view);
}

void HVIEW_HoldArea(HTMLView *view, int hold) {
    if (!view->area) return;
    if (hold) XtUnmanageChild(view->area);
    else XtManageChild(view->area);
}

int HVIEW_RefreshPending(HTMLView *view) {
    // A refused refresh only says so when its time comes: nothing to stop.
    if (view->refreshTimer && !view->refreshRefused) return 1;
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next)
        if (slot->child && slot->childView && slot->childView->QueryCommand &&
            slot->childView->QueryCommand(slot->child, VIEW_CMD_STOP_REFRESH, nullptr) == 1)
            return 1;
    return 0;
}

void HVIEW_StopRefresh(HTMLView *view) {
    if (view->refreshTimer) XtRemoveTimeOut(view->refreshTimer);
    view->refreshTimer = 0;
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next)
        if (slot->child && slot->childView && slot->childView->DoCommand)
            slot->childView->DoCommand(slot->child, VIEW_CMD_STOP_REFRESH, nullptr);
}

HTMLElement *HVIEW_ElementAt(HTMLView *view, int32_t x, int32_t y) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !document->elements) return nullptr;
    for (HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next) {
        // A table's, a cell's and a frameset's boxes enclose those of what
        // they hold.
        if (HTML_KindIs(element->type, HTMLKind::TablePart) ||
            element->type == HTMLElementType::BeginFrameset)
            continue;
        const RECT &r = element->rect;
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return element;
    }
    return nullptr;
}

int HVIEW_ContextMenu(HTMLView *view, int32_t x, int32_t y) {
    HTMLElement *element =
        HVIEW_ElementAt(view, x + view->layout.scrollX, y + view->layout.scrollY);
    const char *kind = "text/html";
    uint32_t flags = 0;
    int state = view->loadState;
    if (element) {
        flags = (element->flags & HTML_FLAG_LINK) &&
                        !(element->flags & (HTML_FLAG_ISMAP | HTML_FLAG_USEMAP))
                    ? 5
                    : 1;
        if (element->type == HTMLElementType::Image) {
            kind = "image";
            flags |= 0x10;
            const HTMLObjectSlot *slot = element->image.slot;
            const int32_t s = slot ? slot->state : 0;
            state = s == 0 ? 0 : s == 6 ? -1 : s == 7 ? 2 : s == 8 ? 1 : 3;
        }
    }
    if (!view->host || !view->host->ShowContextMenu) return RC_FAIL;
    return view->host->ShowContextMenu(view->hostContext, view->handle, element,
                                       reinterpret_cast<intptr_t>(view->window), x, y, kind, flags,
                                       state);
}
