// The request services (API_Request) the conductor hands every URL
// handler with its request record: the data-sink choice for a response,
// progress and status fan-out to the waiting windows, completion with error
// pages, and redirects. Also the stream-stage table that converters and the
// disk-cache writer use to ask for the data sink of their own output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/api_request.h"
#include "runtime/shown.h"
#include "runtime/url.h"

struct API_Document;
struct API_View;
struct HeaderList;
struct Plan;
struct RequestRecord;
struct ViewerRecord;

// The main table (context: the RequestRecord) and the stream-stage table.
extern const API_Request CD_RequestApi;
extern const API_Request CD_StreamStageApi;

// What the media stage installs: its table for media handlers and the
// DocumentReady that shows a document in every waiting window. Until it
// does, a minimal stage is used: DocumentReady marks the shared entry
// complete and shows the document through the engine's StartMediaInWindow.
struct MediaStageServices {
    const API_Request *mediaStage;
    int (*DocumentReady)(void *request, void *document);
};
void CD_SetMediaStage(const MediaStageServices *services);
const API_Request *CD_MediaStageApi(void);

// The parts of an external viewer record the conductor reads, installed
// by the viewers file's owner at start-up (NULL: no record has a command
// or asks to be saved).
struct ViewerAccess {
    const char *(*Command)(const ViewerRecord *viewer);  // format with one "%s"
    int (*Presentation)(const ViewerRecord *viewer);     // 4 = SAVE
};
void CD_SetViewerAccess(const ViewerAccess *access);

// The progress bar and status line of a window beyond push and pop;
// installed by the window code. Slots left NULL do nothing.
struct ProgressServices {
    void (*SetRange)(Plan *window, int start, int end, int scale);
    void (*Advance)(Plan *window, int amount);
    // The status line shows no URL but a shown one.
    void (*SetText)(Plan *window, int level, const ShownText &text);
};
void CD_SetProgressServices(const ProgressServices *services);

// The outcome of the data-sink choice.
struct DatasinkChoice {
    const API_Stream *stream;
    const API_Document *document;
    const API_View *view;
    int media;      // 1 for a media handler
    int32_t flags;  // the handler's flags word (bit 0: documents may be shared)
};

// Chooses the data sink for a response whose type is decided (server push,
// the disk-cache writer in front, save to a file, the type's viewers, the
// no-viewer adaptor). The response headers gain "X-Cache-In-Use" or
// "X-File-Name" as needed. 1, -1 when no sink fits.
int CD_ChooseDatasink(RequestRecord *request, HeaderList *responseHeaders, DatasinkChoice *out);

// Runs the viewer command on a local file in the background: "%s" becomes
// the path as one shell-quoted word, any other '%' stays as it is. A
// command that would not fit the command buffer is refused (nothing runs).
void CD_RunExternalViewer(ViewerRecord *viewer, const char *path);
// Formats the command line of CD_RunExternalViewer; 1, or -1 when it does
// not fit in `size` (1028 bytes in use).
int CD_FormatViewerCommand(const char *format, const char *path, char *out, size_t size);
// Starts a shell command line without waiting for it; 1, -1.
int CD_RunInBackground(const char *command);

// A fresh file for an external viewer: created exclusively (mode 0600) in a
// private directory of this process, named "kvd<pid>x<n>" and the URL's
// extension with anything outside [A-Za-z0-9._-] left out. 1 and the path,
// -1 when it cannot be made or does not fit.
int CD_MakeViewerFile(const char *url, char *path, size_t size);

// Where a link saved without a dialog goes: the Download Directory, else
// the user's home; "" when there is neither.
std::string CD_DownloadFolder(void);
// The name a download takes in the download folder: the safe name of the
// URL path's text after its last '/' (SAVENAME_FromURL: never its query or
// fragment, no dot file, no file the browser keeps, bounded);
// "kvd<pid>x<n>.tmp" when that leaves nothing.
std::string CD_SaveName(const Url &url);
// Removes the private directory and what is left in it, and the temporary
// file of every save still under way (SAFEFILE_RemoveUnfinished): at exit.
void CD_RemoveViewerFiles(void);

// The first waiting window of a request; NULL when none.
struct WaitingWindow *CD_FirstWaiter(RequestRecord *request);

// Sets a header of a sender's list in place: every header of the name goes
// (a server's own "X-File-Name" never names the file) and one with the
// value is appended; the list keeps its first node's address. 1, -2, -3.
int CD_SetHeaderInPlace(HeaderList *headers, const char *name, const char *value);
