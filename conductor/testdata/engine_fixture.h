// The request engine's test bench: the fake handlers of the engine test
// component, window and media-stage doubles, and fake views and documents.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/testdata/engine_probe.h"
#include "conductor/window.h"
#include "include/api_document.h"
#include "include/api_net.h"
#include "include/api_upload.h"
#include "include/api_url.h"
#include "include/api_view.h"
#include "include/rect.h"
#include "include/window_services.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "testing/tempdir.h"

namespace engine_test {

// What a URL handler's StartRequest received.
struct Started {
    std::string scheme;
    std::string url;
    std::string method;
    std::string headers;  // formatted
    uint32_t flags = 0;
    int parmCount = 0;
    // Copies of the first three parameters at most; unused slots stay zeroed. OnStarted reads the
    // request record from slot 1 and the upload source from slot 2.
    ParmEntry parms[3] = {};
    // Not owned, and null when the request had fewer than two parameters. It may outlive the
    // record, so check it with CD_IsLiveRequest before reading through it.
    RequestRecord *record = nullptr;
    std::string body;
    int attrCount = 0;
};

// Destruction only sets a flag; the object stays in the fixture's list so that a test can still
// examine it.
struct FakeDocument {
    void *query = nullptr;
    std::string url;
    std::string title;
    int uses = 1;  // what Check answers
    bool destroyed = false;
};

// The two pointers must stay first and in this order, since code holding just an untyped view
// pointer reads them from its start. The remaining members record what the view functions were
// told.
struct FakeView {
    void *query = nullptr;  // as every view object: Query, then FreeList
    void *freeList = nullptr;
    FakeDocument *document = nullptr;
    int mode = 0;
    int active = 0;
    bool destroyed = false;
    std::string fragment;
    int geometryMode = 0;
};

class EngineTest;
// The view and window callbacks have no user pointer, so they reach the running test through this
// one. It is set at the start of SetUp and cleared at the end of TearDown, and the callbacks must
// not run outside that span.
inline EngineTest *g_bench;

// Runs the real request engine between fakes. A load reaches the component's StartRequest, whose
// probe callback stores a Started entry; the test then plays the media stage with Finish, or with
// Arrive and Complete separately, which creates documents and views and releases the request. What
// the engine does to windows, views, net layers and print jobs is collected in the public members
// for the test to compare.
class EngineTest : public ::testing::Test {
  public:
    std::vector<Started> started;
    // Handler request pointers in the order they were cancelled. The blocks may be freed by then,
    // so use them for comparison only.
    std::vector<void *> cancelled;
    std::vector<std::string> netCreated;
    std::vector<std::string> netDestroyed;
    std::vector<std::string> events;  // "push 3", "pop", "refresh", "error 20125"
    int listsOut = 0;                 // interface lists a view handed out and did not get back
    // Held through unique_ptr so that the addresses given to the engine stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<FakeDocument>> documents;
    std::vector<std::unique_ptr<FakeView>> views;
    std::vector<std::string> viewerRuns;
    // What the fake StartRequest returns. With a value other than 1 the component creates no
    // request.
    int startResult = 1;
    bool completeOnCancel = true;          // as a handler's aborted thread would
    std::vector<RequestRecord *> records;  // every record a handler saw
    // Makes the record end with -1 inside StartRequest, as when a handler fails before its start
    // call has returned.
    bool completeOnStart = false;
    std::string cachedPrefix;  // URLs the disk cache serves itself
    std::vector<std::string> findTexts;
    // What the media stage does while Finish's document arrives (after it is
    // shown, before the request completes), such as cutting it.
    std::function<void(RequestRecord *)> whileArriving;

  protected:
    // The order matters: preferences come before the options set in them, the component table
    // before the drop-in is loaded, and the probe is filled before the engine starts, so that
    // handler calls from then on are recorded.
    void SetUp() override {
        g_bench = this;
        dir_ = testsupport::MakeTempDir("cdengine");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/engine.so";
        {
            std::ifstream in(std::string(OSTREL_BINARY_DIR) + "/conductor/testdata/engine.so",
                             std::ios::binary);
            ASSERT_TRUE(in);
            std::ofstream out(path_, std::ios::binary);
            out << in.rdbuf();
        }
        chmod(path_.c_str(), 0755);
        ASSERT_EQ(PREFS_Initialize(), 1);
        SetPref("Doc_Cache_Size", "2");
        SetPref("Image_Cache_Size", "4");
        ASSERT_EQ(MIME_Initialize(), 1);
        ASSERT_EQ(COMPTABL_Initialize(), 1);
        ASSERT_EQ(COMPTABL_LoadDropIn(path_.c_str()), 1);
        ASSERT_EQ(MakeParmList(), 1);
        // RTLD_NOLOAD succeeds only if the library is already loaded, so this is the same instance
        // the component table uses and not a second one with its own probe. It also takes a
        // reference, which TearDown gives back.
        library_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library_, nullptr);
        auto probeFn = reinterpret_cast<EngineProbeFunction>(dlsym(library_, "ENGINE_Probe"));
        ASSERT_NE(probeFn, nullptr);
        // The structure below is filled by position, so its values must follow the member order of
        // EngineProbe. The null callback is skipped by the component.
        probe_ = probeFn();
        *probe_ = EngineProbe{this,           OnStarted, OnCancelled, nullptr,         OnNetCreated,
                              OnNetDestroyed, 0,         OnPrinted,   OnPrintCancelled};
        CD_SetUserAgent("TestAgent/1.0");
        ASSERT_EQ(CD_InitRequestEngine(), 1);
        ASSERT_EQ(REQTABLE_CreateDocCache(), 1);
        // The service tables are static so that they stay valid after SetUp returns; TearDown
        // replaces each with null.
        static const PlanServices kPlan = {nullptr, WaitPush, WaitPop, WaitLevel, Refresh, Area};
        CD_SetPlanServices(&kPlan);
        static const WindowServices kWindow = {ErrorMessage, SetTitle};
        CD_SetWindowServices(&kWindow);
        static const EngineServices kEngine = {nullptr, ShowInWindow, RunViewer, CacheHasEntry,
                                               nullptr};
        CD_SetEngineServices(&kEngine);
    }

    void TearDown() override {
        // A test may have switched this off; closing windows can cancel requests, and those
        // cancels should complete here.
        completeOnCancel = true;
        // Fetches the first window afresh each time, because freeing one removes it from the list
        // and would spoil a saved position.
        while (Plan *window = PLAN_First()) {
            PLAN_ReleaseDocuments(window);
            PLAN_Free(window);
        }
        // Requests nobody finished end here, as at program exit.
        for (RequestRecord *record : records)
            if (CD_IsLiveRequest(record)) REQTABLE_ReleaseRequest(record, -5);
        // Checks for leaked requests while the engine that counts them is still running.
        EXPECT_EQ(CD_LiveRequestCount(), 0);
        REQTABLE_DestroyDocCache();
        CD_TerminateRequestEngine();
        *probe_ = EngineProbe{};
        // The probe is cleared just before this, since it lives inside the library and may be
        // unmapped once the last reference is gone.
        dlclose(library_);
        COMPTABL_Terminate();
        MIME_Terminate();
        PREFS_Terminate();
        CD_SetPlanServices(nullptr);
        CD_SetWindowServices(nullptr);
        CD_SetEngineServices(nullptr);
        CD_SetUserAgent(nullptr);
        testsupport::RemoveTree(dir_);
        g_bench = nullptr;
    }

  public:
    // A failed ASSERT leaves only this helper, so the calling test or SetUp carries on after a
    // refused option.
    static void SetPref(const char *key, const char *value) {
        ASSERT_EQ(PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value), 1);
    }

    // ---- loads ----

    static int Load(Plan *window, const char *url, uint32_t flags = 0, int32_t target = 0,
                    const char *method = "GET", PostData *post = nullptr,
                    const char *referer = nullptr, uint32_t extra = 0) {
        LoadRequest load;
        // Initialised first, so that the post fields set below are added to a complete request. A
        // null post leaves them as the initialiser set them.
        LOADREQ_Init(&load, url, method);
        if (post) {
            load.post = post;
            load.post_flag = 1;
        }
        return CD_LoadURL(&load, {window, referer, flags, target, nullptr, 0, extra});
    }

    void SetSocksServerLength(int n) { probe_->socksServerLength = n; }

    // Gives the record of the newest start, or null when nothing has started or that start carried
    // no record. The record may already have been released.
    RequestRecord *LastRecord() { return started.empty() ? nullptr : started.back().record; }

    // The media stage's part: the request's document is ready and shown in
    // every waiting window, then the request completes. A document that
    // cannot be shared (HTML) leaves the table when its sink is chosen.
    FakeDocument *Finish(RequestRecord *record, int uses = 1, bool shareable = true) {
        // The hook runs between arrival and completion, and Complete reads the record afterwards,
        // so a hook must leave the record alive.
        FakeDocument *document = Arrive(record, uses, shareable);
        if (whileArriving) whileArriving(record);
        Complete(record, 1);
        return document;
    }
    // Finish's part before the request completes: the document is ready and
    // shown while the rest of it still comes.
    FakeDocument *Arrive(RequestRecord *record, int uses = 1, bool shareable = true) {
        // Unsharing comes before the record is marked complete, so the finished document is never
        // offered to other loads.
        if (!shareable) REQTABLE_Unshare(record);
        documents.push_back(std::make_unique<FakeDocument>());
        FakeDocument *document = documents.back().get();
        document->url = record->url;
        document->uses = uses;
        // Both tables are stored before any window is shown, because ShowInWindow creates the view
        // through them.
        record->documentApi = &kDocumentApi;
        record->viewApi = &kViewApi;
        REQTABLE_MarkComplete(record, document, &kViewApi, &kDocumentApi);
        // The waiters are copied first, since showing a document runs window code that could
        // change the list during the walk. The list ends at the address of its tail node, not at
        // null.
        std::vector<WaitingWindow *> waiters;
        for (DListNode *n = record->waiting->head.next; n != &record->waiting->tail; n = n->next)
            waiters.push_back(static_cast<WaitingWindow *>(n->data));
        for (WaitingWindow *waiter : waiters) ShowInWindow(waiter, document);
        return document;
    }

    // Complete: every waiting window's progress entry still there goes,
    // then the request is released.
    static void Complete(RequestRecord *record, int status) {
        // A record without a waiting list is only released. Waiters whose progress entry has
        // already gone are passed over, so no window is popped twice.
        if (record->waiting)
            for (DListNode *n = record->waiting->head.next; n != &record->waiting->tail;
                 n = n->next) {
                auto *waiter = static_cast<WaitingWindow *>(n->data);
                if (!waiter->progressPopped) PLAN_WaitPop(waiter->window);
            }
        // Released last, because the walk above still reads the record; do not use the record
        // after this call.
        REQTABLE_ReleaseRequest(record, status);
    }

    // Destroyed views stay in the vector, so its size is the number ever created and the flag has
    // to be checked.
    int LiveViews() const {
        return static_cast<int>(
            std::count_if(views.begin(), views.end(), [](const auto &v) { return !v->destroyed; }));
    }

    // The cast holds because views in this bench come from ViewCreate. The result is null for a
    // window without a view.
    static FakeView *ViewOf(Plan *window) { return static_cast<FakeView *>(window->view); }

    // ---- the fakes' tables ----

    static int DocGetURL(void *document, const char **url) {
        *url = static_cast<FakeDocument *>(document)->url.c_str();
        return 1;
    }
    // An empty title is reported as a null pointer with a result of 1, so success does not promise
    // a string.
    static int DocGetField(void *document, const char **out) {
        auto *doc = static_cast<FakeDocument *>(document);
        *out = doc->title.empty() ? nullptr : doc->title.c_str();
        return 1;
    }
    static int DocCheck(void *document) { return static_cast<FakeDocument *>(document)->uses; }
    static int DocDestroy(void *document) {
        static_cast<FakeDocument *>(document)->destroyed = true;
        return 1;
    }
    static constexpr API_Document kDocumentApi = {DocGetURL, DocGetField, DocCheck, DocDestroy};

    static int ViewCreate(void *document, uint32_t, int, char **, char **, void **out) {
        g_bench->views.push_back(std::make_unique<FakeView>());
        FakeView *view = g_bench->views.back().get();
        view->document = static_cast<FakeDocument *>(document);
        // Fills the two leading pointers, through which code that knows only the view can ask for
        // its interfaces and return the list.
        view->query = reinterpret_cast<void *>(ViewApiList);
        view->freeList = reinterpret_cast<void *>(ViewFreeApiList);
        *out = view;
        return 1;
    }
    // Like the real views, hands out a list of its own that FreeList takes
    // back; the lists still out are counted.
    static int ViewApiList(void *, ApiList **out) {
        // The entries are static and shared by the lists handed out; only the small header is
        // allocated, so ViewFreeApiList deletes that alone. The 2 must match the number of
        // entries.
        static ApiEntry entries[] = {{API_ID_VIEW, &kViewApi}, {API_ID_DOCUMENT, &kDocumentApi}};
        *out = new ApiList{2, entries};
        g_bench->listsOut++;
        return 1;
    }
    static int ViewFreeApiList(ApiList *list) {
        delete list;
        g_bench->listsOut--;
        return 1;
    }
    static int ViewSetHost(void *, void *, const ViewHost *) { return 1; }
    static int ViewSetParent(void *, void *, int, int, int) { return 1; }
    static int ViewSetGeometry(void *view, const RECT *, const RECT *, int mode) {
        static_cast<FakeView *>(view)->geometryMode = mode;
        return 1;
    }
    static int ViewSetMode(void *view, int mode) {
        static_cast<FakeView *>(view)->mode = mode;
        return 1;
    }
    static int ViewFocus(void *, int) { return 1; }
    static int ViewActivate(void *view, int how) {
        // Only 1 makes the view active; any other value marks it inactive.
        static_cast<FakeView *>(view)->active = how == 1;
        return 1;
    }
    // Offers just fragment jumps and saving; other commands answer 0 here.
    static int ViewQueryCommand(void *, int command, void *) {
        return command == VIEW_CMD_GOTO_FRAGMENT || command == VIEW_CMD_SAVE ? 1 : 0;
    }
    // Stores what a test will want to compare and returns 1, even for a command it does not know.
    // The one failure is a save whose path cannot be opened, which gives -1.
    static int ViewDoCommand(void *view, int command, void *argument) {
        if (command == VIEW_CMD_GOTO_FRAGMENT)
            static_cast<FakeView *>(view)->fragment = static_cast<const char *>(argument);
        if (command == VIEW_CMD_SAVE) {
            auto *save = static_cast<ViewSaveRequest *>(argument);
            FILE *file = fopen(save->path, "w");
            if (!file) return -1;
            fputs("<p>source</p>", file);
            fclose(file);
            return 1;
        }
        if (command == VIEW_CMD_LOAD_IMAGES) {
            g_bench->events.push_back("load image");
            return 1;
        }
        if (command == VIEW_CMD_FIND) {
            auto *find = static_cast<FindRequest *>(argument);
            // Stored as text, a slash and the flags: searching for "cat" with flags 1 gives
            // "cat/1".
            g_bench->findTexts.push_back(std::string(find->text) + "/" +
                                         std::to_string(find->flags));
            return 1;
        }
        return 1;
    }
    static int ViewGetDocument(void *view, void **document) {
        *document = static_cast<FakeView *>(view)->document;
        return 1;
    }
    static int ViewQuery(void *view, void *, int which, int kind, void **out) {
        // Static because the caller receives a pointer into it; the next query overwrites the
        // text.
        static std::string answer;
        answer = (which & 4 ? "http://h/link-of-" : "http://h/image-of-") +
                 static_cast<FakeView *>(view)->document->url.substr(9);
        *out = kind == 1 ? const_cast<char *>(answer.c_str()) : nullptr;
        return 1;
    }
    static int ViewAttachObject(void *, void *child, const API_View *, void *, int result) {
        g_bench->attached.push_back(std::to_string(result));
        g_bench->attachedChild = child;
        return 1;
    }
    static int ViewDestroy(void *view) {
        auto *fake = static_cast<FakeView *>(view);
        // Detectable because the object outlives its destruction: a second call finds the flag
        // already set.
        EXPECT_FALSE(fake->destroyed) << "a view destroyed twice";
        fake->destroyed = true;
        return 1;
    }
    static constexpr API_View kViewApi = {
        ViewCreate,       ViewSetHost,      ViewSetParent, ViewSetGeometry, ViewSetMode,
        ViewFocus,        ViewActivate,     nullptr,       nullptr,         nullptr,
        nullptr,          ViewQueryCommand, ViewDoCommand, ViewGetDocument, ViewQuery,
        ViewAttachObject, nullptr,          nullptr,       nullptr,         nullptr,
        nullptr,          nullptr,          ViewDestroy};

    // ---- doubles of the window code and the media stage ----

    static void WaitPush(Plan *, int level, const ShownText *) {
        g_bench->events.push_back("push " + std::to_string(level));
    }
    static void WaitPop(Plan *) { g_bench->events.push_back("pop"); }
    // A test sets busyLevel to make a window look busy; the pushes and pops recorded here do not
    // change it.
    static int WaitLevel(Plan *) { return g_bench->busyLevel; }
    static void Refresh(Plan *) { g_bench->events.push_back("refresh"); }
    static void Area(Plan *, RECT *area) { *area = RECT{0, 640, 0, 480}; }
    static void ErrorMessage(Plan *, const char *text) {
        g_bench->events.push_back(std::string("error ") + text);
    }
    static int SetTitle(Plan *, const char *) { return 0; }
    static void RunViewer(ViewerRecord *, const char *path) { g_bench->viewerRuns.push_back(path); }
    static int CacheHasEntry(const char *url) {
        const std::string &prefix = g_bench->cachedPrefix;
        return !prefix.empty() && std::string(url).compare(0, prefix.size(), prefix) == 0;
    }

    // The media stage's showing of a document in a window.
    static int ShowInWindow(WaitingWindow *waiter, void *document) {
        // A waiter that was cancelled or has lost its window is not an error: nothing is shown and
        // the result is still 1.
        if (waiter->cancelled || !waiter->window) return 1;
        RequestRecord *request = waiter->request;
        Plan *window = waiter->window;
        request->shown = 1;
        // The old view is detached while the window still holds the tables that view came with;
        // the next two lines replace them.
        PLAN_DetachViewFor(window, request);
        window->documentTable = request->documentApi;
        window->viewTable = request->viewApi;
        const char *url = nullptr;
        request->documentApi->GetURL(document, &url);
        snprintf(window->url, sizeof window->url, "%s", url);
        // Uses the URL just copied into the window, so it has to follow the snprintf above.
        PLAN_RecordHistoryForWaiter(window->url, request, waiter);
        PLAN_SetCurrentKey(window, request->method, window->url, request->postData,
                           request->postLength, request->targetKind);
        void *view = nullptr;
        request->viewApi->Create(document, 0, 0, nullptr, nullptr, &view);
        window->view = view;
        // The jump needs an existing view, so it comes after Create and before the view is
        // activated.
        if (request->fragment)
            request->viewApi->DoCommand(view, VIEW_CMD_GOTO_FRAGMENT, request->fragment);
        request->viewApi->Activate(view, 1);
        // Comes last, when the window's tables, URL, key and view all describe the new document.
        PLAN_CacheCurrentDocument(window);
        return 1;
    }

    int busyLevel = 0;
    // What the fake Print returns to the engine; a test changes it to imitate a failed print.
    int printResult = 1;
    // The client of the latest print call, kept so that the test can end the job itself. It
    // becomes null once that job is cancelled.
    void *printClient = nullptr;
    const OutputClient *printClientApi = nullptr;
    void *printedView = nullptr;
    // Each print job cancelled, as "view destroyed" or "view alive" when
    // the cancel came; the job then ends at once.
    std::vector<std::string> printCancels;
    std::vector<std::string> attached;  // AttachObject calls
    void *attachedChild = nullptr;

  private:
    // Copies the request's text into strings, since the request is not relied on after the call
    // returns.
    static int OnStarted(void *user, const char *scheme, UrlRequest *request, uint32_t flags) {
        auto *self = static_cast<EngineTest *>(user);
        Started s;
        s.scheme = scheme;
        s.url = request->url;
        s.method = request->method ? request->method : "";
        char *text = HDR_Format(request->headers);
        s.headers = text ? text : "";
        // The formatted text belongs to the caller, so it is freed once copied. A null result is
        // stored as an empty string.
        MEM_Free(text);
        s.flags = flags;
        s.parmCount = request->parm_count;
        for (int i = 0; i < 3 && i < request->parm_count; ++i) s.parms[i] = request->parms[i];
        s.record = request->parm_count > 1 ? static_cast<RequestRecord *>(request->parms[1].context)
                                           : nullptr;
        // The third parameter, when it has a table, is the upload source. It is read once, so a
        // body longer than the 256-byte buffer is recorded only in part.
        if (request->parm_count > 2 && request->parms[2].table) {
            auto upload = static_cast<const API_Upload *>(request->parms[2].table);
            char buffer[256];
            int32_t length = sizeof buffer;
            int n = upload->Read(request->parms[2].context, buffer, &length);
            if (n > 0) s.body.assign(buffer, static_cast<size_t>(n));
        }
        s.attrCount = request->attr_count;
        self->started.push_back(s);
        self->records.push_back(s.record);
        // Runs after the start has been recorded, so the entry survives; its record pointer is
        // stale from here on.
        if (self->completeOnStart && s.record) REQTABLE_ReleaseRequest(s.record, -1);
        return self->startResult;
    }
    static void OnCancelled(void *user, void *request) {
        auto *self = static_cast<EngineTest *>(user);
        self->cancelled.push_back(request);
        if (!self->completeOnCancel) return;
        // The list keeps pointers to released records, so liveness is tested before handlerRequest
        // is read.
        for (RequestRecord *record : self->records)
            if (CD_IsLiveRequest(record) && record->handlerRequest == request) {
                Complete(record, -5);
                // Stops at the match: that record is now released, and completing it could have
                // changed the vector being walked.
                break;
            }
    }
    static int OnPrinted(void *user, void *client, const OutputClient *api, void *view) {
        auto *self = static_cast<EngineTest *>(user);
        self->printClient = client;
        self->printClientApi = api;
        self->printedView = view;
        return self->printResult;
    }
    static void OnPrintCancelled(void *user, void *client, void *job) {
        auto *self = static_cast<EngineTest *>(user);
        // The cast works because the fake Print hands out the view itself as the job. It shows
        // whether the engine cancelled the job before or after destroying the view.
        self->printCancels.push_back(static_cast<FakeView *>(job)->destroyed ? "view destroyed"
                                                                             : "view alive");
        // Forgotten before Release, which ends the job, so that the test does not release the same
        // client again.
        if (client == self->printClient) self->printClient = nullptr;
        self->printClientApi->Release(client, job, -5);
    }
    static void OnNetCreated(void *user, const char *name, NetInstance *) {
        static_cast<EngineTest *>(user)->netCreated.push_back(name);
    }
    static void OnNetDestroyed(void *user, const char *name, NetInstance *) {
        static_cast<EngineTest *>(user)->netDestroyed.push_back(name);
    }

    std::string dir_, path_;
    void *library_ = nullptr;
    EngineProbe *probe_ = nullptr;
};

}  // namespace engine_test
