// Test support for the http handler and its hooks: a recording stand-in for
// the conductor's request services and data sink, and a driver that starts
// loads over the real "tcp" handler and follows re-issues as the conductor
// would.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "include/api_auth.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "protocols/http.h"
#include "protocols/https.h"
#include "protocols/tcp.h"
#include "protocols/testpeers.h"
#include "testing/python.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace httptest {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Copies the strings, so the result outlives the list it came from. Order and duplicates are kept;
// an entry whose name or value is null is dropped.
inline Headers ToVector(const HeaderList *list) {
    Headers out;
    for (const HeaderList *h = list; h; h = h->next)
        if (h->name && h->value) out.emplace_back(h->name, h->value);
    return out;
}

// Names compare without regard to case and the first match wins. A missing header and one with an
// empty value both give "", so a test for absence has to use Has instead.
inline std::string Find(const Headers &headers, const std::string &name) {
    for (const auto &h : headers)
        if (STR_CaseCompare(h.first.c_str(), name.c_str()) == 0) return h.second;
    return "";
}

inline bool Has(const Headers &headers, const std::string &name) {
    for (const auto &h : headers)
        if (STR_CaseCompare(h.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

// A re-issue the handler asked for, held as copies so that it can be read after the request behind
// it has been cancelled and its lists released.
struct Redirected {
    std::string url;
    std::string method;
    Headers headers;
    uint32_t flags;
};

// One load as the conductor sees it.
struct Recorder {
    const API_URL *api = nullptr;
    // Written by StartRequest through the pointer Load gives it, and set back to null when
    // ReqComplete frees the request.
    void *handle = nullptr;
    bool completed = false;
    // INT_MIN marks a load that has not completed, so it cannot be mistaken for 1 or for one of
    // the small negative codes the tests expect. endStatus uses the same mark for a sink that was
    // never ended.
    int result = INT_MIN;
    std::vector<std::string> statuses;
    int progressCalls = 0;
    // Data sink.
    int begins = 0;
    int writes = 0;
    int endStatus = INT_MIN;
    std::string body;
    Headers response;
    std::vector<Redirected> redirects;
    std::string failureReason;  // the last REQUEST_FAILURE_REASON given
    std::string failurePage;    // the last REQUEST_FAILURE_PAGE given
    int datasinkAnswer = 1;
    // When set, chooses the data sink instead of the recording one.
    std::function<int(const API_Request **, const API_Stream **, void **)> chooseSink;
    bool holdOnWrite = false;  // answer "wait" and let go from the test
    const BackTable *back = nullptr;
    void *backContext = nullptr;
    void *window = reinterpret_cast<void *>(0x1234);
};

inline int ReqDatasink(void *request, HeaderList *, HeaderList *response, Buffer *,
                       const API_Request **stage, const API_Stream **stream, void **instance);
inline int ReqProgress(void *request, const UrlProgress *) {
    static_cast<Recorder *>(request)->progressCalls++;
    return 1;
}
inline int ReqStatus(void *request, const char *text) {
    static_cast<Recorder *>(request)->statuses.push_back(text);
    return 1;
}
// Records the outcome and then frees the request from inside its own completion call. After this
// the handle is null, so neither a test nor ReqRedirect may use it for a cancel.
inline int ReqComplete(void *request, int status) {
    auto *r = static_cast<Recorder *>(request);
    EXPECT_FALSE(r->completed) << "Complete called twice";
    r->completed = true;
    r->result = status;
    if (r->api && r->handle) r->api->FreeRequest(r->handle);
    r->handle = nullptr;
    return 1;
}
inline int ReqDocReady(void *, void *) { return 1; }
inline int ReqVisited(void *, void *, int) { return 1; }
inline int ReqProperty(void *request, void *, const char *name, const char *value) {
    if (name && value && std::string(name) == REQUEST_FAILURE_REASON)
        static_cast<Recorder *>(request)->failureReason = value;
    if (name && value && std::string(name) == REQUEST_FAILURE_PAGE)
        static_cast<Recorder *>(request)->failurePage = value;
    return 1;
}
// Takes its copy before the cancel, because cancelling may release what next points to. The cancel
// is also why a redirected or retried load shows RC_ABORTED as its result rather than 1.
inline int ReqRedirect(void *request, UrlRequest *next, uint32_t flags) {
    auto *r = static_cast<Recorder *>(request);
    // A null method is stored as "", which a std::string could not be built from directly.
    r->redirects.push_back(
        {next->url, next->method ? next->method : "", ToVector(next->headers), flags});
    // As the conductor: the old request is cancelled.
    if (r->api && r->handle) r->api->CancelRequest(r->handle, nullptr);
    return 1;
}
inline int ReqWindow(void *request, void **out) {
    *out = static_cast<Recorder *>(request)->window;
    return 1;
}
// Nested loads and, below, handler lookups are answered with a failure, since the harness has
// neither to offer.
inline int ReqLoad(void *, LoadRequest *, int32_t, void *, const API_Stream *, void *) {
    return RC_FAIL;
}
inline int ReqFind(void *, int, const void *, HandlerInfo **) { return RC_FAIL; }

// Filled by position, so the functions must stand in the field order of API_Request; kSinkApi
// below depends on the order of API_Stream in the same way.
const API_Request kRequestApi = {ReqDatasink, ReqProgress, ReqStatus,   ReqComplete,
                                 ReqDocReady, ReqVisited,  ReqProperty, ReqRedirect,
                                 ReqWindow,   ReqLoad,     ReqFind};

// The request pointer the harness handed out is the Recorder itself. Making it the sink instance
// too lets the sink calls and the request calls write into one record.
inline int SinkCreate(void *request, const API_Request *, void **instance) {
    *instance = request;
    return 1;
}
// Snapshots the response headers as the sink receives them and keeps the back table with its
// context, through which a test can later release a held load.
inline int SinkBegin(void *instance, HeaderList *, HeaderList *response, uint32_t,
                     const BackTable *back, void *context) {
    auto *r = static_cast<Recorder *>(instance);
    r->begins++;
    r->response = ToVector(response);
    r->back = back;
    r->backContext = context;
    return 1;
}
// The sink owns the buffer it is given: the bytes are copied out first, then the buffer is
// released. With holdOnWrite set the load stays parked until the test calls back->Notify.
inline int SinkWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *r = static_cast<Recorder *>(instance);
    r->writes++;
    r->body.append(BUF_ReadPtr(buffer), size_t(BUF_Length(buffer)));
    BUF_Release(buffer);
    if (r->holdOnWrite) *hold = 1;
    return 1;
}
inline int SinkWriteFile(void *, const char *, int *) { return RC_FAIL; }
inline int SinkEnd(void *instance, int status, int *) {
    static_cast<Recorder *>(instance)->endStatus = status;
    return 1;
}
const API_Stream kSinkApi = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

// A datasinkAnswer other than 1 is returned before anything is chosen and leaves the out
// parameters unset. Next comes the test's own chooser, and last the recording sink, whose instance
// is filled in by SinkCreate.
inline int ReqDatasink(void *request, HeaderList *, HeaderList *, Buffer *,
                       const API_Request **stage, const API_Stream **stream, void **instance) {
    auto *r = static_cast<Recorder *>(request);
    if (r->datasinkAnswer != 1) return r->datasinkAnswer;
    if (r->chooseSink) return r->chooseSink(stage, stream, instance);
    *stage = &kRequestApi;
    *stream = &kSinkApi;
    *instance = nullptr;
    return 1;
}

// An authentication hook of the parameter list.
struct Hook {
    const API_Auth *api;
    AuthCriteria *criteria;
};

// Brings up threads, tcp, the shared pool and the http handler; tears them
// down in reverse.
class HttpTest : public ::testing::Test {
  protected:
    // The order matters: the http handler is given the pool at initialization, so the pool has to
    // exist first, and the net instance is made once tcp is up.
    void SetUp() override {
        THR_Init();
        ASSERT_EQ(TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0), 1);
        TCP_ResetHostCache();
        pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        ASSERT_NE(pool, nullptr);
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(HTTP_HandlerEntry.InitializeHandler(0, pair, nullptr, 0), 1);
        net = TCP_NetApi.Create(nullptr, nullptr);
        ASSERT_NE(net, nullptr);
    }
    void TearDown() override {
        THR_Init();
        HTTP_HandlerEntry.TerminateHandler(0, 0);
        TCP_NetApi.Destroy(net);
        TCP_HandlerEntry.TerminateHandler(1, 0);
        BUFPOOL_Free(pool);
    }

    // Starts one load on a thread of its own and runs it to completion.
    int Load(Recorder &r, const std::string &url, uint32_t flags = 0, const Headers &headers = {},
             const char *method = "GET", const std::vector<ParmEntry> &extra = {},
             const API_URL *api = &HTTP_UrlApi, int ms = 15000) {
        HeaderList *list = nullptr;
        for (const auto &h : headers) HDR_Add(&list, h.first.c_str(), h.second.c_str(), -1);
        UrlRequest request{};
        STR_CopyN(request.url, url.c_str(), sizeof request.url);
        request.method = const_cast<char *>(method);
        request.headers = list;
        // Hooks go in last and in the order they were added, which the hook tests rely on. The
        // array's address is taken after the last push_back, since growing the vector can move its
        // entries.
        std::vector<ParmEntry> parms = {{API_ID_NET, &TCP_NetApi, net},
                                        {API_ID_REQUEST, &kRequestApi, &r}};
        for (const auto &p : extra) parms.push_back(p);
        for (const auto &h : hooks) parms.push_back({API_ID_AUTH, h.api, h.criteria});
        request.parms = parms.data();
        request.parm_count = int(parms.size());
        r.api = api;
        int rc = api->StartRequest(&request, flags | URL_NEW_THREAD, &r.handle);
        HDR_Free(request.headers);
        if (rc != 1) return rc;
        // Waiting ends on completion or as soon as idle answers true. In the second case the load
        // is still running and keeps a pointer to r, so r must live until the test has finished or
        // cancelled it.
        EXPECT_TRUE(testpeers::RunUntil([&] { return r.completed || idle(); }, ms)) << url;
        return rc;
    }

    // Loads and follows re-issues (redirects and retries) as the conductor
    // does, at most `limit` times; the last load's record is answered.
    Recorder Follow(const std::string &url, uint32_t flags = 0, const Headers &headers = {},
                    const char *method = "GET", int limit = 25, int *loads = nullptr) {
        std::string current = url;
        Headers h = headers;
        std::string m = method;
        uint32_t f = flags;
        int count = 0;
        // Each round uses a fresh Recorder, so the one returned describes the last load alone. The
        // check is count > limit, so a limit of 25 allows 26 loads: the first and 25 re-issues.
        for (;;) {
            Recorder r;
            Load(r, current, f, h, m.c_str());
            count++;
            if (r.redirects.empty() || count > limit) {
                if (loads) *loads = count;
                return r;
            }
            const Redirected &next = r.redirects.back();
            // The target is resolved against the URL just loaded, so current may be overwritten
            // only after the call. The resolved string belongs to the caller and is freed once
            // copied.
            char *resolved = URL_Resolve(next.url.c_str(), current.c_str());
            current = resolved;
            MEM_Free(resolved);
            // Passing the headers on unchanged keeps the handler's internal redirect count in
            // them; without it a redirect loop would run until limit.
            h = next.headers;
            m = next.method;
            f = next.flags;
        }
    }

    // Evaluated on each poll of Load while the request is incomplete. Tests replace it to stop
    // early at a chosen moment or to count passes.
    std::function<bool()> idle = [] { return false; };
    BufferPool *pool = nullptr;
    NetInstance *net = nullptr;
    std::vector<Hook> hooks;
};

// A python3 server of the test's own: the script gets the port as argv[1]
// and the directory as argv[2].
struct PyServer {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    // Extra arguments follow the port and the directory, so the script finds them from argv[3] on.
    // The script's output goes to the file "out" in the same directory.
    bool Start(const std::string &script, const std::vector<std::string> &args = {}) {
        testpeers::WriteFile(dir.File("server.py"), script);
        testpeers::Own(dir.path);
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            std::vector<std::string> argv = {testsupport::kPython3, dir.File("server.py"),
                                             std::to_string(p), dir.path};
            argv.insert(argv.end(), args.begin(), args.end());
            return testpeers::Spawn(argv, dir.File("out"));
        });
        return pid > 0;
    }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // The body of a destructor runs before the members are destroyed, so the server is stopped
    // while its directory still exists.
    ~PyServer() { testpeers::Stop(pid); }
};

}  // namespace httptest
