// The HTML view: one HTML document shown in a window, or in a frame or
// object of another view. Hosts reach it only through its API_View table
// and the handle; it calls back through the host's ViewHost table for
// links, targets, sizes and focus, and is itself the host of the views
// embedded in its document (images, objects, frames).
//
// Operations answer 1 for success, -2 for a missing argument or object and
// -3 when memory runs out, unless a slot says otherwise.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "html/engine/layout.h"
#include "include/api_view.h"
#include "include/handler.h"

struct HTMLComposer;
struct HTMLMediaObject;
struct HTMLView;
struct HTMLViewChildren;
struct HTMLViewControls;
struct HTMLViewFetches;
struct LoadRequest;

enum : uint32_t { HTML_VIEW_MAGIC = 0x48544d4c };  // "HTML"

// About what one control's widget holds of the heap: counted as they go,
// so that leaving a page of many controls has the heap trimmed (a view's
// own is MEM_VIEW_HELD_BYTES).
enum { HTML_WIDGET_HELD_BYTES = 2 << 10 };

// Nesting of views inside views (frames, inline frames, objects) stops here.
enum { HTML_MAX_VIEW_DEPTH = 8 };

// What hosts hold: word 0 answers the interface query with API_View.
struct HTMLViewHandle {
    int (*query)(void *handle, ApiList **out);
    int (*freeList)(ApiList *list);
    HTMLView *view;
};

// The widget record the view hands its host and its children as their
// parent: the drawing area and its window (0: the widget's own).
struct HTMLViewWindow {
    Widget widget;
    Window window;
};

// One "_subview" request, handed to the host and given back to
// AttachObject. Kind 0 is for a slot of this view; kind 1 is passed on to
// the child in `slot`, whose own request is `inner`.
struct HTMLObjectRequest {
    int32_t kind;
    HTMLObjectSlot *slot;
    void *inner;
    HTMLView *owner;  // the view that made it and whose host holds it
};

struct HTMLView {
    uint32_t magic;
    HTMLComposer *composer;
    HTMLMediaObject *documentObject;
    HTMLViewHandle *handle;
    HTMLViewWindow *window;  // NULL while the view has no widgets
    int32_t refreshSeconds;  // 0: no refresh
    char *refreshURL;
    char *refreshTarget;     // kept, not used
    int32_t refreshLoop;     // kept, not used
    int32_t refreshRefused;  // 1: a place the page may not go to; its time says so
    void *focusChild;        // own handle, a child instance, or NULL
    HTMLElement *focusElement;
    void *parent;  // parent widget record: its first word is the Widget
    void *hostContext;
    const ViewHost *host;
    uint32_t createFlags;  // VIEW_OWNS_DOCUMENT
    int32_t loadState;     // 3 loading, then 1 done, 2 stopped, -1 failed
    int32_t mode;          // of the window: 3 idle, 2 loading, 1 busy
    int32_t scrolling;     // 2: never show scroll bars
    int32_t parentKind2;
    int32_t parentKind1;
    int32_t blinkPhase;
    int32_t height;  // of the widget tree
    int32_t width;
    GC gc;
    GC copyGC;
    Display *display;  // of the graphics contexts and timers' widgets
    Widget vbar;
    Widget hbar;
    Widget form;
    Widget area;
    Widget keys;  // takes the page's keys when the area holds form controls
    Widget frame;
    int32_t hbarSpace;
    HTMLElement *pointerElement;
    HTMLElement *armedElement;
    // A link followed from this page that may still show the active
    // colour: drawn normally again once the pointer leaves it.
    HTMLElement *followedElement;
    int32_t pointerX;
    int32_t pointerY;
    // What the pointer last put on the status line, hashed (0: nothing).
    uint64_t pointerStatus;
    int32_t pressX;
    int32_t pressY;
    XtIntervalId autoscrollTimer;
    XtIntervalId blinkTimer;
    int32_t exposeEnabled;
    XtIntervalId refreshTimer;
    char *gotoPosition;  // fragment to show once loaded

    // The words layout reads and writes: scroll origin, rectangles,
    // margins, vertical bar space, reformat mode, `active`,
    // `requestingObjects` and `layoutStopped` live here.
    HTMLLayoutView layout;
    char *queryText;  // the last URL answered by Query
    // Slots whose child came since the children were last given the mode:
    // a mode set again to the same value reaches only these.
    HTMLObjectSlot **modeless;
    int32_t modelessCount;
    int32_t modelessSize;
    // The objects up to this one are asked for or settled: a data block
    // asks only for those after it. Cleared when an object goes back to
    // waiting, which `requestResets` counts.
    HTMLObjectSlot *requestedThrough;
    uint32_t requestResets;
    // 1: a control got no widget, the windows holding as many as they may;
    // the status line says so once the page is loaded.
    int32_t controlsRefused;
    // Controls' widgets made since their last managing together; at times
    // more than there are (the widgets went), never fewer.
    int32_t controlsWaiting;
    // The note in the page saying what the window's bounds cut from it (a
    // frameset's frames, a form's controls); NULL while nothing is cut.
    Widget cutNote;
    // 1 while a check of what the window cuts waits for its turn: a page
    // laid out at every block of its data asks for one at a time.
    int32_t cutCheckWaiting;
    // 1 once the frames were walked for the panes a frameset layout gave
    // them, and the document's count of frameset layouts at the last walk.
    int32_t framesWalked;
    uint32_t framesWalkedAtLayout;
    // 1 while the status line says what the frameset's layout cut.
    int32_t cutStatusSaid;
    // The slot of each child and where each was last placed; made with the
    // first child, NULL without (the object list is walked then).
    HTMLViewChildren *children;
    // The controls given widgets, in document order, and how far making,
    // managing and showing them got: a block of the page costs what it
    // brought. NULL until the first widget; `controlsUnindexed` set when
    // memory ran short keeping it, and every walk then takes all controls.
    HTMLViewControls *controlIndex;
    int32_t controlsUnindexed;
    // The pictures asked for, by URL: which slots wait on a first request
    // and which URLs failed. NULL until the first picture is asked for.
    HTMLViewFetches *fetches;
};

extern const API_View HVIEW_Interface;
// The host table the view gives the views embedded in it.
extern const ViewHost HVIEW_ChildHost;

// The view of a handle, NULL when there is none.
HTMLView *HVIEW_FromHandle(void *handle);
// The view a layout record belongs to.
HTMLView *HVIEW_FromLayout(HTMLLayoutView *layout);
HTMLDocument *HVIEW_Document(const HTMLView *view);
// The view of toolkit client data when it is still alive (and, given a
// widget, when the widget is one of its drawing area and scroll bars).
HTMLView *HVIEW_LiveView(XtPointer client, Widget widget);
// The display's colormap and depth, the first arguments of every widget of
// a view and of its menus; answers how many were set.
Cardinal HVIEW_DisplayArgs(Arg *args);
// Notes the view as alive; 1, -3 when memory is short.
int HVIEW_RegisterLive(HTMLView *view);
void HVIEW_ForgetLive(HTMLView *view);
// Puts the view's hooks into the document engine; done by Create.
void HVIEW_InstallHooks(void);

// ---- API_View (the handle first)
int HVIEW_Create(void *document, uint32_t flags, int count, char **names, char **values,
                 void **out);
int HVIEW_SetHost(void *handle, void *context, const ViewHost *host);
int HVIEW_SetParent(void *handle, void *parent, int kind1, int kind2, int scrolling);
int HVIEW_SetGeometry(void *handle, const RECT *rect, const RECT *clip, int mode);
int HVIEW_SetMode(void *handle, int mode);
int HVIEW_Activate(void *handle, int how);
int HVIEW_RedrawRect(void *handle, intptr_t word, const RECT *rect, const void *background);
int HVIEW_GetDocument(void *handle, void **document);
int HVIEW_Query(void *handle, void *element, int flags, int kind, void **out);
int HVIEW_LoadTarget(void *handle, LoadRequest *load, uint32_t flags, const char *target);
int HVIEW_Destroy(void *handle);

int HVIEW_CanLayout(const HTMLView *view);
int HVIEW_IsLoadFinished(const HTMLView *view);
void HVIEW_EndLoadReformat(HTMLView *view);
void HVIEW_GetContentRect(const HTMLView *view, RECT *out);

// ---- Embedded objects and the child host (objects.cpp)
int HVIEW_AttachObject(void *handle, void *child, const API_View *api, void *request, int status);
int HVIEW_EnumerateChildren(void *handle, ViewChildCallback callback, void *user);
int HVIEW_RequestObject(HTMLView *view, HTMLObjectSlot *slot, int force);
int HVIEW_RequestObjects(HTMLView *view, int force);
int HVIEW_ObjectsPending(HTMLView *view);
int HVIEW_LoadImages(HTMLView *view, HTMLElement *element);
// Gives every child its rectangle at the view's scroll position.
void HVIEW_PlaceChildViews(HTMLView *view);
// After a layout run: the same for the children the run may have moved and
// those attached since, at the scroll position of the last placing.
void HVIEW_PlaceMovedChildViews(HTMLView *view);
void HVIEW_SetChildParent(HTMLView *view, HTMLObjectSlot *slot, void *parent);
void HVIEW_ActivateChildren(HTMLView *view, int value);
// Asks for the frames the frameset's last layout gave a pane and that were
// not asked for yet; frames without a pane are never asked for.
void HVIEW_RequestFrames(HTMLView *view);
// Tells the status line that the frameset was cut, and how many of its
// frames are shown, when some got no pane; or how many of the page's
// controls are shown, when some got no widget.
void HVIEW_TellCut(HTMLView *view);
// The page's controls that have a widget to show, and those that have or
// would have one.
void HVIEW_CountControls(HTMLView *view, int32_t *shown, int32_t *all);
// The control's widget no longer counts towards its window's bound: it is
// gone, or its page's tree left the window to be taken down.
void HVIEW_UncountControlWidget(Widget widget);
// Shows the text in a note at the foot of the view's area, as wide as the
// area at most, in as many lines as that takes: a frameset's in the strip
// its layout left below the panes, a page's above what the area holds.
void HVIEW_ShowCutNote(HTMLView *view, const char *text);
// The height of the strip a frameset's note needs in an area `width`
// wide; 0 without widgets.
int32_t HVIEW_CutNoteHeight(HTMLView *view, int32_t width);
// Takes the note away: what it said is no longer so.
void HVIEW_HideCutNote(HTMLView *view);
// Shows a child the layout has just placed; a frame without room is left
// unplaced for a later layout.
void HVIEW_ActivatePlacedChild(HTMLObjectSlot *slot);
void HVIEW_DestroyChildren(HTMLView *view);
// Frees what the view keeps about its children and the pictures it asked
// for; done by Destroy.
void HVIEW_FreeChildIndex(HTMLView *view);
int HVIEW_CheckLoadDone(HTMLView *view);
void HVIEW_ApplyFrameMargins(HTMLView *view, int count, char **names, char **values);
// The slot whose child is `child`, NULL when none.
HTMLObjectSlot *HVIEW_FindChildSlot(HTMLView *view, void *child);
// The element whose slot holds the child, NULL when none.
HTMLElement *HVIEW_FindChildElement(HTMLView *view, void *child);
// The URL an object is requested by: CLASSID when given, else its source.
const char *HVIEW_ObjectURL(const HTMLObjectSlot *slot);
// The load flags of a request for the slot's object: VIEW_LOAD_PICTURE for
// the place of a picture (IMG, INPUT TYPE=image), which nothing else may
// fill; 0 otherwise.
uint32_t HVIEW_ObjectLoadFlags(const HTMLObjectSlot *slot);

// ---- Link targets and refresh (targets.cpp)
int HVIEW_ChildLoad(void *context, void *child, void *request, LoadRequest *load, uint32_t flags,
                    const char *target, intptr_t extra);
int HVIEW_LoadURL(HTMLView *view, void *request, LoadRequest *load, uint32_t flags,
                  const char *target, intptr_t extra);
struct HTMLFrameSearch {
    void *found;
    const API_View *api;
    const char *name;
};
int HVIEW_FindFrame(void *handle, HTMLFrameSearch *search);
int HVIEW_MatchTarget(void *search, ViewChildEntry *entry);
void HVIEW_ParseRefresh(HTMLView *view, const char *value);

// ---- Focus traversal (focus.cpp)
int HVIEW_Focus(void *handle, int kind);
void HVIEW_TakeFocus(HTMLView *view, int tellHost);
void HVIEW_DropFocus(HTMLView *view);
void HVIEW_FocusOut(HTMLView *view, int direction);
int HVIEW_MoveFocus(HTMLView *view, int kind);
void HVIEW_FocusNext(HTMLView *view, int direction, int wrap);
int HVIEW_ChildTakeFocus(void *context, void *child, int unused);
int HVIEW_ChildFocusMove(void *context, void *child, int direction);

// ---- Commands, find and save (commands.cpp)
int HVIEW_QueryCommand(void *handle, int command, void *argument);
int HVIEW_DoCommand(void *handle, int command, void *argument);
int HVIEW_ApplyOptions(HTMLView *view);
// Marks the links that became visited (those that may lead to `visited`, or
// all when NULL), shows them so, and has the views inside do the same; 1,
// or -2 without a document.
int HVIEW_MarkVisits(HTMLView *view, const char *visited);
int HTML_HasDocument(const HTMLView *view);
int HTML_SelectAll(HTMLView *view);
int HTML_FindText(HTMLView *view, const FindRequest *request);
int HTML_NextCharacter(HTMLTextPosition *position);
int HTML_MatchText(HTMLDocument *document, const FindRequest *request, HTMLTextPosition start,
                   HTMLTextPosition *out);
int HTML_GetSaveFormats(HTMLView *view, ViewSaveRequest *list);
int HTML_SaveAs(HTMLView *view, ViewSaveRequest *list);
int HTML_SetGotoPosition(HTMLView *view, const char *position);
int HTML_GotoPosition(HTMLView *view);
int HTML_AttachView(HTMLComposer *composer, HTMLView *view);
int HTML_DetachView(HTMLComposer *composer, HTMLView *view);
void HTML_RequestPendingObjects(HTMLComposer *composer);
// The first element carrying the anchor NAME (exact comparison), or NULL.
HTMLElement *HTML_FindAnchor(HTMLDocument *document, const char *name);

// ---- Printing (viewprint.cpp)
int HVIEW_PrintBegin(void *handle, uint32_t flags, void **context);
int HVIEW_PrintPage(void *handle, void *context, const PrintDevice *device_api, void *device,
                    const int32_t *page, const int32_t *pageSize, int *result);
int HVIEW_PrintEnd(void *handle, void *context);

// ---- Pointer and links (pointer.cpp): event handlers of the drawing area
// (client data: the view) and what they use.
void HVIEW_PointerEvent(Widget widget, XtPointer view, XEvent *event, Boolean *go);
void HVIEW_ButtonPress(Widget widget, XtPointer view, XEvent *event, Boolean *go);
void HVIEW_ButtonRelease(Widget widget, XtPointer view, XEvent *event, Boolean *go);
HTMLElement *HVIEW_ElementUnderPointer(HTMLView *view);
void HVIEW_ShowStatus(HTMLView *view);
void HVIEW_UpdatePointer(HTMLView *view);
void HVIEW_ShowArmed(HTMLView *view, int active);
int HTML_ScrollToFragment(HTMLView *view, const char *url);
// Asks the host for the document menu at a window point.
int HVIEW_ContextMenu(HTMLView *view, int32_t x, int32_t y);

// ---- What the screen parts provide; without widgets they do nothing.
// Paints a rectangle of the window (window coordinates).
void HVIEW_Repaint(HTMLView *view, const RECT *rect);
void HVIEW_RepaintContent(HTMLView *view);
void HVIEW_UpdateScrollBars(HTMLView *view);
int32_t HTML_ScrollbarSize(const HTMLView *view);
void HVIEW_UpdateVisibleRange(HTMLView *view);
// The character positions of a document point: the one before it and the
// one after it (selection).
HTMLTextPosition HVIEW_PositionBefore(HTMLDocument *document, int32_t x, int32_t y);
HTMLTextPosition HVIEW_PositionAfter(HTMLDocument *document, int32_t x, int32_t y);
// Where q lies against [start, end): -2 before, -1 at the start, 0 inside,
// 1 at the end, 2 after.
int HVIEW_ComparePositions(HTMLView *view, HTMLTextPosition start, HTMLTextPosition end,
                           HTMLTextPosition q);
void HVIEW_DrawSelectionRange(HTMLView *view, HTMLTextPosition a, HTMLTextPosition b,
                              int highlighted);
void HVIEW_ClearSelection(HTMLView *view);
// The background working colour of the view's document.
unsigned long HVIEW_BackgroundPixel(const HTMLView *view);
// Scrolls so that the element is at the top; 1 when it could be reached.
int HVIEW_ScrollToElement(HTMLView *view, HTMLElement *element);
// Brings a Find hit into full view, a blank line below the top edge.
int HVIEW_ScrollToFindHit(HTMLView *view, HTMLElement *element);
int HVIEW_CreateWidgets(HTMLView *view);
void HVIEW_ResizeWidgets(HTMLView *view, const RECT *rect);
// Takes the view's widgets down with its children's; a tree of very many
// goes a part at a time while the window is idle.
int HVIEW_DestroyWidgets(HTMLView *view);
// 1 when the widget goes with a tree being destroyed or taken down.
int HVIEW_WidgetsGoing(Widget widget);
void HVIEW_Show(HTMLView *view, int flag);
// Stops the blink timer of a finished page that has nothing to blink.
void HVIEW_SettleBlinkTimer(HTMLView *view);
void HVIEW_StartRefreshTimer(HTMLView *view);
// Takes the drawing area out of its form's layout (1) and puts it back (0)
// around the making of many children's widgets, so that the toolkit lays
// it out once and not once for each child.
void HVIEW_HoldArea(HTMLView *view, int hold);
// 1 while the view or a view inside it waits to refresh or pull.
int HVIEW_RefreshPending(HTMLView *view);
// Cancels the pending refreshes of the view and of the views inside it.
void HVIEW_StopRefresh(HTMLView *view);
void HVIEW_ScrollTo(Widget bar, HTMLView *view, int32_t value);
// Scrolls as the page keys do: kind 0 page up, 1 page down, 2 top, 3
// bottom, 4 line up, 5 line down; nothing without a view, document or
// vertical scroll bar.
void HVIEW_ScrollVertically(HTMLView *view, int kind);
// Overrides the widget's key translations with the table for an element
// type (-1: the drawing area).
void HVIEW_SetTranslations(Widget widget, int type);
int HVIEW_CreateFormWidgets(HTMLView *view);
int HVIEW_DestroyFormWidgets(HTMLView *view);
// Saves what the controls' widgets show and forgets them: they go with the
// view's own widgets, which are destroyed next.
void HVIEW_LeaveFormWidgets(HTMLView *view);
// Flag 1 shows the widgets made since the last call (a block of the page
// shows what it brought); 0 saves what they show and destroys them all.
void HVIEW_ShowFormWidgets(HTMLView *view, int flag);
// Shows every control's widget: the view itself was shown again.
void HVIEW_ShowEveryFormWidget(HTMLView *view);
// Places and maps every widget (after a scroll or a new size).
void HVIEW_PlaceFormWidgets(HTMLView *view);
// The same after a layout run: only the widgets of the controls it laid
// out again, and those made since.
void HVIEW_PlaceMovedFormWidgets(HTMLView *view);
// Takes the empty tool-tip records from the widget and those inside it.
void HVIEW_DropEmptyToolTips(Widget widget);
// Sizes the widgets whose size follows the page's text (the indicators of
// check boxes and radio buttons) for the text size now chosen.
void HVIEW_FitFormWidgets(HTMLView *view);

// ---- Painting (paint.cpp)
void HVIEW_Paint(HTMLView *view, RECT *rect);
// Paints a rectangle given in window coordinates.
void HVIEW_PaintXRect(HTMLView *view, int32_t x, int32_t y, int32_t width, int32_t height);
void HVIEW_FillBackground(HTMLView *view, const RECT *rect);
void HVIEW_DrawText(HTMLView *view, HTMLDocument *document, HTMLElement *element, SystemFont *font,
                    int selected, int partial, int active);
void HVIEW_DrawTextRange(HTMLView *view, HTMLElement *element, SystemFont *font, int highlighted,
                         int active, int32_t from, int32_t to);
void HVIEW_RedrawChildImage(HTMLView *view, HTMLElement *element, int active, const RECT *clip);
int HVIEW_InSelection(const HTMLView *view, const HTMLElement *element);

// ---- Selection (selection.cpp): event handlers of the drawing area
// (client data: the view) and what they use.
void HVIEW_SelectStart(Widget widget, XtPointer view, XEvent *event, Boolean *go);
void HVIEW_SelectExtend(Widget widget, XtPointer view, XEvent *event, Boolean *go);
void HVIEW_SelectEnd(Widget widget, XtPointer view, XEvent *event, Boolean *go);
void HVIEW_StartAutoscroll(HTMLView *view);
void HVIEW_ForgetSelectionOwner(HTMLView *view);

// ---- Scroll bars and key actions (scroll.cpp)
void HVIEW_VScrollCallback(Widget widget, XtPointer view, XtPointer data);
void HVIEW_HScrollCallback(Widget widget, XtPointer view, XtPointer data);
void HVIEW_RegisterActions(XtAppContext app);
// The view the key actions act on.
void HVIEW_SetActionView(HTMLView *view);
HTMLView *HVIEW_GetActionView(void);

// ---- Widgets (widgets.cpp)
void HVIEW_EnsureGCs(HTMLView *view);
void HVIEW_ForgetWidgets(HTMLView *view);
// The element whose box holds the document point, or NULL.
HTMLElement *HVIEW_ElementAt(HTMLView *view, int32_t x, int32_t y);

// ---- Children's reports to the view as their host (objects.cpp)
int HVIEW_ChildSize(void *context, void *child, int height, int width);
int HVIEW_ChildSetValue(void *context, void *child, void *value);
int HVIEW_ChildRequestBackground(void *context, void *child, intptr_t word, const RECT *rect);
int HVIEW_ChildLoadState(void *context, void *child, int result);
// The object requests still out: tracked while a load may answer them,
// released once (0 when it had been given back already).
int HVIEW_TrackRequest(HTMLObjectRequest *request);
int HVIEW_ReleaseRequest(HTMLObjectRequest *request);
void HVIEW_ForgetRequests(HTMLView *view);
