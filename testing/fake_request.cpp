/*
 * Callbacks that cast the opaque request back to a FakeRequest and note there what they were told.
 * Status, property, ready, visited and complete calls each append a line to one shared list, so a
 * test can check their order across kinds. Progress only bumps a counter, and the sink, handler,
 * window, redirect and load entries record nothing themselves. Where a hook is set, its result
 * becomes the call's.
 */
#include "testing/fake_request.h"

#include <string>

namespace testsupport {

namespace {

FakeRequest *Of(void *request) { return static_cast<FakeRequest *>(request); }

int Datasink(void *request, HeaderList *, HeaderList *response, Buffer *, const API_Request **stage,
             const API_Stream **stream, void **instance) {
    FakeRequest *r = Of(request);
    // Without a hook the answer is -1 and the three out pointers stay untouched.
    return r->chooseSink ? r->chooseSink(response, stage, stream, instance) : -1;
}
int Progress(void *request, const UrlProgress *) {
    ++Of(request)->progress_calls;
    return 1;
}
int Status(void *request, const char *text) {
    Of(request)->statuses.push_back(text ? text : "");
    Of(request)->calls.push_back(std::string("status ") + (text ? text : ""));
    return 1;
}
int Property(void *request, void *, const char *name, const char *value) {
    FakeRequest *r = Of(request);
    // A null name or value is kept as an empty string: "title" with null gives "property title=".
    r->properties.emplace_back(name ? name : "", value ? value : "");
    r->calls.push_back("property " + r->properties.back().first + "=" +
                       r->properties.back().second);
    return 1;
}
int Redirect(void *, UrlRequest *, uint32_t) { return -1; }
int WindowId(void *request, void **out) {
    *out = Of(request)->window;
    return 1;
}
int Load(void *, LoadRequest *, int32_t, void *, const API_Stream *, void *) { return -1; }
int Find(void *request, int type, const void *key, HandlerInfo **out) {
    FakeRequest *r = Of(request);
    return r->findHandler ? r->findHandler(type, key, out) : -1;
}

}  // namespace

int FakeDocumentReady(void *request, void *document) {
    FakeRequest *r = Of(request);
    r->ready = document;
    ++r->ready_calls;
    r->calls.push_back("ready");
    // Recording comes first, so a hook reading ready_calls finds this call already counted.
    return r->onReady ? r->onReady(document) : 1;
}

int FakeMarkVisited(void *request, void *document, int status) {
    FakeRequest *r = Of(request);
    ++r->visited_calls;
    r->visited_document = document;
    r->visited_status = status;
    r->calls.push_back("visited " + std::to_string(status));
    return 1;
}

int FakeComplete(void *request, int status) {
    FakeRequest *r = Of(request);
    ++r->complete_calls;
    r->complete_status = status;
    r->calls.push_back("complete " + std::to_string(status));
    return r->onComplete ? r->onComplete(status) : 1;
}

const API_Request *FakeRequestTable() {
    // The entries are matched by position, so their order must follow the members of API_Request.
    static const API_Request table = {
        Datasink, Progress, Status, FakeComplete, FakeDocumentReady, FakeMarkVisited, Property,
        Redirect, WindowId, Load,   Find};
    return &table;
}

}  // namespace testsupport
