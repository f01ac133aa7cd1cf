// The media stage of a request and the top view host of a window. A media
// handler announces through the media-stage table that its document is
// ready; the document is then shown in every waiting window, and the view
// made for it calls back through the window's ViewHost for links, targets,
// size hints, status texts, the popup menu and focus.
#pragma once

#include <cstdint>

#include "include/api_request.h"
#include "include/api_view.h"
#include "runtime/shown.h"

struct LoadRequest;
struct Plan;
struct WaitingWindow;

// The media-stage table (context: the conductor's RequestRecord).
extern const API_Request CD_MediaStageTable;
// The host handed to a window's top view (context: the window's Plan).
extern const ViewHost CD_WindowViewHost;

// Shows a ready document in every waiting window; 1.
int CD_DocumentReady(void *request, void *document);
// Shows the document in one waiting window: a new top view of the window,
// or a frame's view handed to the window's current view. 1.
int CD_StartMediaInWindow(WaitingWindow *waiter, void *document);
// Records the visit of each waiting window once per request; 1.
int CD_MarkVisited(void *request, void *document, int status);
// "title" sets the window's title; every property records a visit. 1.
int CD_SetProperty(void *request, void *reserved, const char *name, const char *value);
// Loads into the caller's data sink. `context` is the window, or the
// request record of the caller (its first waiting window is used). 1, -1.
int CD_MediaLoadURL(void *context, LoadRequest *load, int32_t word, void *reserved,
                    const API_Stream *stream, void *instance);

// What the host calls in the window code: the document popup menu and the
// status line. Missing slots do nothing.
struct ViewHostServices {
    void (*ShowPopup)(Plan *window, const char *kind, uint32_t flags, int elementKind, int x,
                      int y);
    // Shows the text in the window's status line (empty clears it); the
    // caller keeps the text.
    void (*ShowStatus)(Plan *window, const ShownText &text);
};
void CD_SetViewHostServices(const ViewHostServices *services);
// Shows the text in the window's status line (ShowStatus above).
void CD_ShowStatus(Plan *window, const ShownText &text);
// The user gave the window's URL field back to the page's address
// (Escape): as PLAN_UserLoads, and a reload of the page held for the
// user's typing goes now.
void CD_FieldGivenBack(Plan *window);

// Installs the media stage into the request services and the load entry.
void CD_InstallMediaStage(void);
// Frees the records of caller data sinks whose loads have ended; at exit
// every one that is left.
void CD_SweepSinkTargets(int all);
