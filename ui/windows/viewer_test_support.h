// Test support: a small viewer component and an HTTP server for the window
// tests. The viewer shows "text/x-ostrel-page" documents (suffix ".opage")
// as a label in the window's document area; a page's first line is its
// title, handed to the conductor as the HTML view hands a TITLE. It saves a
// page as its own bytes and finds texts in it. The server is python3's own,
// with a path "/slow" that trickles a page for half a minute.
#pragma once

#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "include/api_document.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_view.h"
#include "include/rect.h"
#include "protocols/testpeers.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "testing/tempdir.h"

namespace wintest {

// Word 0 of a document or view makes its interface list, word 1 frees it.
using QueryFn = int (*)(void *object, ApiList **list);
using FreeListFn = int (*)(ApiList *list);

// Shared by the stream that fills it, the owner and the views, and deleted by whichever lets go
// last. With one view refs is 3: StreamEnd takes it to 2, and the owner's and the view's releases
// to 0.
struct PageDoc {
    QueryFn query = nullptr;
    FreeListFn freeList = nullptr;
    std::string url;
    std::string body;
    std::string title;
    int refs = 2;  // the owner's and the stream's, then one per view
    // Both DocDestroy and ViewDestroy can end the owner's hold; this flag keeps the second from
    // counting it down again.
    bool ownerGone = false;
    // Not owned: each view adds itself in ViewCreate and leaves in ViewDestroy. StreamWrite goes
    // through the list to show new text.
    std::vector<struct PageView *> views;
};

// Holds one reference on its document from ViewCreate to ViewDestroy, so doc stays valid for the
// whole life of the view.
struct PageView {
    QueryFn query = nullptr;
    FreeListFn freeList = nullptr;
    PageDoc *doc = nullptr;
    bool owns = false;
    void *host = nullptr;
    const ViewHost *hostApi = nullptr;
    Widget parent = nullptr;
    // Null before activation, after deactivation and once the toolkit has destroyed the widget;
    // code that touches it checks first.
    Widget label = nullptr;
    RECT rect{};
    int mode = 0;
};

// Lives from StreamCreate to StreamEnd. The document is made only in StreamBegin, which must run
// before StreamWrite.
struct PageStream {
    void *request;
    const API_Request *stage;
    PageDoc *doc = nullptr;
};

inline int g_pageViews;  // views alive
// The last search a page view ran: its text and flags.
inline std::string g_lastFind;
// Set together with g_lastFind; a search refused for its empty text leaves both as they were.
inline uint32_t g_lastFindFlags;

// The document may be gone on return, so a caller mustn't touch it unless it has another hold.
inline void Release(PageDoc *doc) {
    if (doc && --doc->refs == 0) delete doc;
}
// The shared requests' hold on the document ends (once).
inline void ReleaseOwner(PageDoc *doc) {
    if (doc->ownerGone) return;
    doc->ownerGone = true;
    Release(doc);
}

// The string is lent: it belongs to the document and lasts no longer than it does.
inline int DocURL(void *document, const char **url) {
    if (!document) return RC_BAD_ARGUMENT;
    *url = static_cast<PageDoc *>(document)->url.c_str();
    return 1;
}
// Fails with a null string while there is no title, which is the case until the first line has
// arrived whole.
inline int DocField(void *document, const char **out) {
    if (!document) return RC_BAD_ARGUMENT;
    auto *doc = static_cast<PageDoc *>(document);
    *out = doc->title.empty() ? nullptr : doc->title.c_str();
    return doc->title.empty() ? RC_FAIL : 1;
}
inline int DocCheck(void *document) { return document ? 1 : -2; }
// Ends the owner's hold only; the document lives on while its stream or a view still has one.
inline int DocDestroy(void *document) {
    ReleaseOwner(static_cast<PageDoc *>(document));
    return 1;
}
inline const API_Document kPageDocument = {DocURL, DocField, DocCheck, DocDestroy};

// Declared ahead because kPageView names it, while its body needs ViewObjectQuery, which in turn
// needs kPageView.
inline int ViewCreate(void *document, uint32_t flags, int, char **, char **, void **out);
inline int ViewSetHost(void *view, void *host, const ViewHost *api) {
    static_cast<PageView *>(view)->host = host;
    static_cast<PageView *>(view)->hostApi = api;
    return 1;
}
// The parent comes as a pointer to a Widget, not as the Widget itself. It is read at once, so the
// caller's variable needn't outlive the call.
inline int ViewSetParent(void *view, void *parent, int, int, int) {
    static_cast<PageView *>(view)->parent = parent ? *static_cast<Widget *>(parent) : nullptr;
    return 1;
}
inline int ViewSetGeometry(void *view, const RECT *rect, const RECT *, int) {
    if (!rect) return RC_BAD_ARGUMENT;
    auto *v = static_cast<PageView *>(view);
    v->rect = *rect;
    // Xt doesn't accept a widget of zero size, so an empty rectangle such as left 10, right 10
    // becomes a width of 1.
    if (v->label)
        XtVaSetValues(v->label, XmNwidth, std::max(1, rect->right - rect->left), XmNheight,
                      std::max(1, rect->bottom - rect->top), nullptr);
    return 1;
}
inline int ViewSetMode(void *view, int mode) {
    static_cast<PageView *>(view)->mode = mode;
    return 1;
}
inline int ViewFocus(void *, int) { return 1; }
// Rebuilds the whole label from the body gathered so far; newlines become line breaks. The label
// keeps its own copy of the string, so ours is freed straight away.
inline void ShowBody(PageView *v) {
    if (!v->label) return;
    XmString text = XmStringCreateLtoR(const_cast<char *>(v->doc->body.c_str()),
                                       const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(v->label, XmNlabelString, text, nullptr);
    XmStringFree(text);
}

// The window's shell goes before its views: the label may die first.
inline void LabelGone(Widget, XtPointer view, XtPointer) {
    static_cast<PageView *>(view)->label = nullptr;
}
// 1 creates the label and 2 destroys it. Asking twice is harmless, since each branch checks
// whether the label exists. Without a parent, 1 makes nothing yet still reports success.
inline int ViewActivate(void *view, int how) {
    auto *v = static_cast<PageView *>(view);
    if (how == 1 && !v->label && v->parent) {
        XmString text = XmStringCreateLtoR(const_cast<char *>(v->doc->body.c_str()),
                                           const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
        v->label = XtVaCreateManagedWidget(
            "page", xmLabelWidgetClass, v->parent, XmNlabelString, text, XmNalignment,
            XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
            XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
            XmNbackground, WhitePixelOfScreen(XtScreen(v->parent)), nullptr);
        XmStringFree(text);
        // Lets the view forget a label that the toolkit destroys along with its parent.
        XtAddCallback(v->label, XmNdestroyCallback, LabelGone, v);
    } else if (how == 2 && v->label) {
        // The callback goes first because Xt may finish destroying a widget later. LabelGone could
        // then run after a new label was made and clear the pointer to it.
        XtRemoveCallback(v->label, XmNdestroyCallback, LabelGone, v);
        XtDestroyWidget(v->label);
        v->label = nullptr;
    }
    return 1;
}
inline int ViewRedraw(void *, intptr_t, const RECT *, const void *) { return 1; }
// Printing is refused here, at its start, so no page or print state ever exists.
inline int ViewPrintBegin(void *, uint32_t, void **) { return RC_FAIL; }
inline int ViewPrintPage(void *, void *, const PrintDevice *, void *, const int32_t *,
                         const int32_t *, int *) {
    return RC_FAIL;
}
inline int ViewPrintEnd(void *, void *) { return 1; }
inline int ViewQueryCommand(void *view, int command, void *argument) {
    if (command == VIEW_CMD_SAVE) {
        auto *save = static_cast<ViewSaveRequest *>(argument);
        // The format is written only if the caller has room for one, though the answer is 1 either
        // way: a page can be saved.
        if (save && save->formats && save->capacity > 0) {
            snprintf(save->formats[0].name, sizeof save->formats[0].name, "Plain Text");
            snprintf(save->formats[0].pattern, sizeof save->formats[0].pattern, "*.txt");
            save->format_count = 1;
        }
        return 1;
    }
    return command == VIEW_CMD_GOTO_FRAGMENT ? 1 : 0;
}
inline int ViewDoCommand(void *view, int command, void *argument) {
    auto *v = static_cast<PageView *>(view);
    if (command == VIEW_CMD_SAVE) {
        auto *save = static_cast<ViewSaveRequest *>(argument);
        FILE *out = save && save->path ? fopen(save->path, "w") : nullptr;
        if (!out) return RC_FAIL;
        const bool written =
            fwrite(v->doc->body.data(), 1, v->doc->body.size(), out) == v->doc->body.size();
        // fclose stands on the left so that it runs even after a short write. Its result counts
        // too, as buffered bytes may fail only when they are flushed at the close.
        return fclose(out) == 0 && written ? 1 : RC_FAIL;
    }
    if (command == VIEW_CMD_FIND) {
        auto *find = static_cast<FindRequest *>(argument);
        if (!find || !find->text || !find->text[0]) return RC_BAD_ARGUMENT;
        g_lastFind = find->text;
        g_lastFindFlags = find->flags;
        // A plain search from the start of the body that minds case: in "Title\nalpha", "alpha"
        // gives 1 and "Alpha" gives 0. The flags are recorded but don't change the result.
        return v->doc->body.find(find->text) != std::string::npos ? 1 : 0;
    }
    return command == VIEW_CMD_GOTO_FRAGMENT ? 1 : 0;
}
// Lends the document without adding a reference.
inline int ViewGetDocument(void *view, void **document) {
    *document = static_cast<PageView *>(view)->doc;
    return 1;
}
inline int ViewQuery(void *, void *, int, int, void **out) {
    if (out) *out = nullptr;
    return 1;
}
inline int ViewAttach(void *, void *, const API_View *, void *, int) { return RC_BAD_ARGUMENT; }
inline int ViewChildren(void *, ViewChildCallback, void *) { return 0; }
inline int ViewReserved(void *) { return RC_FAIL; }
// The view loads nothing itself but passes the request to its host, so it fails until ViewSetHost
// has supplied one.
inline int ViewLoadTarget(void *view, LoadRequest *load, uint32_t flags, const char *target) {
    auto *v = static_cast<PageView *>(view);
    return v->hostApi ? v->hostApi->LoadURL(v->host, v, nullptr, load, flags, target, 0)
                      : RC_BAD_ARGUMENT;
}
inline int ViewDestroy(void *view) {
    auto *v = static_cast<PageView *>(view);
    auto &views = v->doc->views;
    // The view leaves the list before it is freed; otherwise the next StreamWrite would call
    // ShowBody on freed memory.
    views.erase(std::remove(views.begin(), views.end(), v), views.end());
    if (v->label) {
        // The widget's destruction may finish after the view is deleted, and LabelGone would then
        // write into freed memory.
        XtRemoveCallback(v->label, XmNdestroyCallback, LabelGone, v);
        XtDestroyWidget(v->label);
    }
    // A view that owns its document, or the last one of a document no
    // shared request holds any more, ends the owner's hold.
    if (v->owns || (v->hostApi && v->hostApi->IsDocumentUnshared &&
                    v->hostApi->IsDocumentUnshared(v->host, v->doc) == 1))
        ReleaseOwner(v->doc);
    // The view's own hold goes last, since the steps above still use the document. Once the stream
    // has ended, a sole view finds refs at 2: ReleaseOwner makes it 1 and this call deletes the
    // document. If the stream still runs, its hold remains for StreamEnd.
    Release(v->doc);
    delete v;
    --g_pageViews;
    return 1;
}
// Filled by position, so the order must follow API_View. ViewReserved takes the slots this viewer
// doesn't support and answers RC_FAIL.
inline const API_View kPageView = {
    ViewCreate,    ViewSetHost,     ViewSetParent,  ViewSetGeometry, ViewSetMode,  ViewFocus,
    ViewActivate,  ViewRedraw,      ViewPrintBegin, ViewPrintPage,   ViewPrintEnd, ViewQueryCommand,
    ViewDoCommand, ViewGetDocument, ViewQuery,      ViewAttach,      ViewChildren, ViewReserved,
    ViewReserved,  ViewReserved,    ViewReserved,   ViewLoadTarget,  ViewDestroy};

// Each call allocates a new list, which the caller gives back through the object's freeList. The
// entries are static and shared by all lists.
inline int DocQuery(void *, ApiList **out) {
    static ApiEntry kDocument[] = {{API_ID_DOCUMENT, &kPageDocument}};
    *out = new ApiList{1, kDocument};
    return 1;
}
inline int ViewObjectQuery(void *, ApiList **out) {
    static ApiEntry kView[] = {{API_ID_VIEW, &kPageView}};
    *out = new ApiList{1, kView};
    return 1;
}
// Deletes the list alone; its entries are static and must not be freed.
inline int FreeObjectList(ApiList *list) {
    delete list;
    return 1;
}

inline int ViewCreate(void *document, uint32_t flags, int, char **, char **, void **out) {
    if (!document || !out) return RC_BAD_ARGUMENT;
    auto *v = new PageView;
    v->query = ViewObjectQuery;
    v->freeList = FreeObjectList;
    v->doc = static_cast<PageDoc *>(document);
    v->owns = (flags & VIEW_OWNS_DOCUMENT) != 0;
    v->doc->views.push_back(v);
    // This hold is separate from the owner's, even when the view owns the document; ViewDestroy
    // gives up both in that case.
    ++v->doc->refs;
    ++g_pageViews;
    *out = v;
    return 1;
}

inline int StreamCreate(void *request, const API_Request *stage, void **instance) {
    *instance = new PageStream{request, stage};
    return 1;
}
inline int StreamBegin(void *instance, HeaderList *request, HeaderList *, uint32_t,
                       const BackTable *, void *) {
    auto *s = static_cast<PageStream *>(instance);
    // A new document already counts two holds: this stream's, given up in StreamEnd, and the
    // owner's, given up through ReleaseOwner.
    s->doc = new PageDoc;
    s->doc->query = DocQuery;
    s->doc->freeList = FreeObjectList;
    const char *url = HDR_Get(request, 0, "X-URL", nullptr);
    s->doc->url = url ? url : "";
    // Called only once the query functions and the URL are in place, as the document can be used
    // from here on.
    if (s->stage && s->stage->DocumentReady) s->stage->DocumentReady(s->request, s->doc);
    return 1;
}
inline int StreamWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *s = static_cast<PageStream *>(instance);
    // Checked before the new bytes are added, so the title is set once, by the write that brings
    // the first newline. With "My Pa" and then "ge\nText", the second write sets "My Page" and
    // later ones leave it alone.
    const bool titled = s->doc->body.find('\n') != std::string::npos;
    s->doc->body.append(BUF_ReadPtr(buffer), static_cast<size_t>(BUF_Length(buffer)));
    // The bytes have been copied into the body by now, so the buffer can go.
    BUF_Release(buffer);
    *hold = 0;
    for (PageView *v : s->doc->views) ShowBody(v);
    const size_t end = s->doc->body.find('\n');
    if (!titled && end != std::string::npos) {
        s->doc->title = s->doc->body.substr(0, end);
        if (s->stage && s->stage->SetProperty)
            s->stage->SetProperty(s->request, s->doc, "title", s->doc->title.c_str());
    }
    return 1;
}
// Pages are taken only as buffers through StreamWrite, never as a file.
inline int StreamWriteFile(void *, const char *, int *) { return RC_FAIL; }
inline int StreamEnd(void *instance, int status, int *hold) {
    auto *s = static_cast<PageStream *>(instance);
    // Must come before Release, which deletes the document if the owner and all views have already
    // let go. A page that ends without a newline gets here with no title.
    if (s->stage && s->stage->MarkVisited) s->stage->MarkVisited(s->request, s->doc, status);
    Release(s->doc);
    delete s;
    *hold = 0;
    return 1;
}
inline const API_Stream kPageStream = {StreamCreate, StreamBegin, StreamWrite, StreamWriteFile,
                                       StreamEnd};

inline int HandlerInfoOf(int, HandlerInfo *info) {
    // This array and the next are static so that pointers to them stay good after the return. The
    // counts passed below, 1 and 3, must be changed along with them.
    static const char *const kSuffixes[] = {".opage"};
    static const ApiEntry kApis[] = {{API_ID_STREAM, &kPageStream},
                                     {API_ID_DOCUMENT, &kPageDocument},
                                     {API_ID_VIEW, &kPageView}};
    MediaCriteria *criteria = HINFO_NewMediaCriteria("text/x-ostrel-page", kSuffixes, 1);
    if (!criteria) return RC_LOW_MEMORY;
    info->flags = 1;
    HINFO_FillIdentity(info, "TestPage", "Window test pages", HandlerVersion{1, 0, 0, 0, 0, 0},
                       __DATE__);
    return HINFO_SetHandler(info, HANDLER_MEDIA, CRITERIA_MEDIA, criteria, kApis, 3);
}
// Frees what HandlerInfoOf put into the info: the criteria first, then the interfaces.
inline int HandlerFreeInfo(int, HandlerInfo *info) {
    HINFO_FreeMediaCriteria(static_cast<MediaCriteria *>(info->criteria));
    HINFO_FreeInterfaces(info);
    return 1;
}
inline int ComponentInfoOf(ComponentInfo *info) {
    HINFO_FillComponent(info, HandlerVersion{1, 0, 0, 0, 0, 0}, __DATE__);
    return 1;
}
// There is a single handler, which is why the functions taking a handler's number ignore it.
inline int ComponentCount(void) { return 1; }
inline int HandlerInit(int, void *, ServiceList, int) { return 1; }
inline int HandlerTerminate(int, int) { return 1; }
inline int ComponentTerminate(void) { return 1; }
inline const ComponentEntryTable kPageComponent = {
    ComponentInfoOf, ComponentCount,   HandlerInfoOf,     HandlerFreeInfo,
    HandlerInit,     HandlerTerminate, ComponentTerminate};
// The way into the component: the table given out here leads to HandlerInfoOf, which in turn names
// the stream, document and view interfaces.
inline int PageComponentEntry(const ComponentEntryTable **out) {
    *out = &kPageComponent;
    return 1;
}

// python3's HTTP server over a directory, with "/slow".
struct PageServer : testpeers::PythonHttpServer {
    // On the port given, or on a free one.
    bool Start(int chosenPort = -1) {
        // "/slow" promises 100000 bytes but sends 10 and then 300 times 16, 4810 in all, so the
        // load stays unfinished for as long as it runs. The title line is flushed at once. Each
        // request has its own thread, so other pages are served meanwhile, and a client that goes
        // away just ends the trickle.
        return PythonHttpServer::Start(R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map)
    extensions_map['.opage'] = 'text/x-ostrel-page'
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        if not self.path.startswith('/slow'):
            return super().do_GET()
        self.send_response(200)
        self.send_header('Content-Type', 'text/x-ostrel-page')
        self.send_header('Content-Length', '100000')
        self.end_headers()
        try:
            self.wfile.write(b'Slow page\n')
            self.wfile.flush()
            for _ in range(300):
                time.sleep(0.1)
                self.wfile.write(b'.' * 16)
                self.wfile.flush()
        except OSError:
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY",
                                       chosenPort);
    }
};

}  // namespace wintest
