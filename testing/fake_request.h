// Test support: a stand-in for the conductor's request services (the
// API_Request table a data sink or handler calls back into). Each call is
// recorded in the FakeRequest passed as the request; a test that needs its
// own answer sets the matching hook, or copies the table and replaces one
// entry.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "include/api_request.h"

namespace testsupport {

struct FakeRequest {
    // Every call as one line, in order: "ready", "visited 1", "complete -5",
    // "status Reading...", "property title=T".
    std::vector<std::string> calls;
    // DocumentReady
    void *ready = nullptr;
    int ready_calls = 0;
    // MarkVisited
    int visited_calls = 0;
    void *visited_document = nullptr;
    int visited_status = 0;
    // Complete
    int complete_calls = 0;
    int complete_status = 0;
    // StatusText, SetProperty and Progress, in order
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, std::string>> properties;
    int progress_calls = 0;
    // GetWindowId's answer
    void *window = nullptr;

    // Called after the call is recorded; their result is the call's.
    std::function<int(void *document)> onReady;
    std::function<int(int status)> onComplete;
    // RequestDatasink and FindHandler answer -1 unless these are set.
    std::function<int(HeaderList *response, const API_Request **stage, const API_Stream **stream,
                      void **instance)>
        chooseSink;
    std::function<int(int type, const void *key, HandlerInfo **out)> findHandler;
};

// The recording table; every entry takes the request as a FakeRequest *.
// LoadURL and Redirect answer -1.
const API_Request *FakeRequestTable();

// The entries on their own, for tables that mix them with a test's own.
int FakeDocumentReady(void *request, void *document);
int FakeMarkVisited(void *request, void *document, int status);
int FakeComplete(void *request, int status);

}  // namespace testsupport
