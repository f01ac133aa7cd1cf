// A bench for the built-in page handlers: request services whose data sink
// collects the page, a registry holding the internal component and a fake
// component with one handler of every kind, and a page parser run by
// python3's own html.parser.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/conductor.h"
#include "include/api_options.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_url.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/optlist.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace pages_test {

// What one request produced.
struct PageResult {
    std::string body;
    std::string headers;  // formatted at RequestDatasink
    int writes = 0;
    int begun = 0;
    int ended = 0;
    int completed = 0;
    int completeStatus = 0;
    const BackTable *back = nullptr;  // kept at Begin
    void *backContext = nullptr;
};

// The page of the request under way, which the sink and request functions below write through
// without a null check. RunPage points it at the caller's result before StartRequest and clears it
// after FreeRequest, so they may run only within that span.
inline PageResult *g_page;
// Makes RequestDatasink fail and hand out no stream. For a page writer request PAGE_Open then
// stops before Begin, so begun and ended stay 0 while Complete is still called.
inline bool g_failSink;
inline bool g_holdAtEnd;  // the sink asks the sender to wait at End

// The instance handed out must not be NULL: PAGE_Open turns a successful Create without one into
// -1.
inline int SinkCreate(void *, const API_Request *, void **instance) {
    *instance = g_page;
    return 1;
}
// Saves the pair that wakes a sender told to wait at End. For a page writer request the context is
// the PageRequest itself, so the pair must not be called once FreeRequest has run.
inline int SinkBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *back,
                     void *context) {
    ++g_page->begun;
    g_page->back = back;
    g_page->backContext = context;
    return 1;
}
// The Buffer belongs to the sink from here on, so it is released here; DS_WriteString does not
// touch it again after Write.
inline int SinkWrite(void *, int32_t, Buffer *buffer, int *hold) {
    g_page->body.append(BUF_ReadPtr(buffer), static_cast<size_t>(BUF_Length(buffer)));
    ++g_page->writes;
    BUF_Release(buffer);
    *hold = 0;
    return 1;
}
inline int SinkWriteFile(void *, const char *, int *) { return RC_FAIL; }
inline int SinkEnd(void *, int, int *hold) {
    ++g_page->ended;
    *hold = g_holdAtEnd ? 1 : 0;
    return 1;
}
inline const API_Stream kSink = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

inline int RequestDatasink(void *, HeaderList *, HeaderList *response, Buffer *,
                           const API_Request **stage, const API_Stream **stream, void **instance) {
    // Formatted before the failure is decided, so a test sees the headers with g_failSink set too.
    // The text is owned here and goes back through MEM_Free.
    char *text = HDR_Format(response);
    g_page->headers = text ? text : "";
    MEM_Free(text);
    *stage = nullptr;
    *instance = nullptr;
    *stream = g_failSink ? nullptr : &kSink;
    return g_failSink ? RC_FAIL : 1;
}
inline int Complete(void *, int status) {
    ++g_page->completed;
    g_page->completeStatus = status;
    return 1;
}
// Two slots are filled, RequestDatasink and Complete. A handler that calls another one without
// checking it first calls through a null pointer.
inline const API_Request kRequestApi = {RequestDatasink, nullptr, nullptr, Complete,
                                        nullptr,         nullptr, nullptr, nullptr,
                                        nullptr,         nullptr, nullptr};

// Runs a URL through the scheme's handler to its end, with the request
// headers named. The start's result; the page lands in *out.
inline int RunPage(const char *url, PageResult *out, const char *referer = nullptr,
                   uint32_t flags = URL_NEW_THREAD,
                   const std::vector<std::pair<std::string, std::string>> &headers = {}) {
    const char *colon = strchr(url, ':');
    // Takes what stands before the first colon: "fakeurl:x" gives "fakeurl". A URL without a colon
    // gives an empty scheme.
    std::string scheme(url, colon ? static_cast<size_t>(colon - url) : 0);
    auto api = static_cast<const API_URL *>(
        COMPTABL_FindHandlerApi(CRITERIA_SCHEME, scheme.c_str(), API_ID_URL));
    EXPECT_NE(api, nullptr) << scheme;
    if (!api) return RC_FAIL;
    *out = PageResult{};
    g_page = out;
    UrlRequest request;
    memset(&request, 0, sizeof request);
    STR_CopyN(request.url, url, sizeof request.url);
    request.method = const_cast<char *>("GET");
    if (referer) HDR_Add(&request.headers, "Referer", referer, -1);
    for (const auto &header : headers)
        HDR_Add(&request.headers, header.first.c_str(), header.second.c_str(), -1);
    ParmEntry parms[3] = {{API_ID_NET, nullptr, nullptr},
                          {API_ID_REQUEST, &kRequestApi, out},
                          {API_ID_UPLOAD, nullptr, nullptr}};
    request.parms = parms;
    request.parm_count = 3;
    void *handle = nullptr;
    int result = api->StartRequest(&request, flags, &handle);
    // The headers go while the page may still be unwritten, so a handler must take what it needs
    // from them inside StartRequest.
    if (request.headers) HDR_Free(request.headers);
    if (result != 1) return result;
    // Lets the writing step run. The cap of 1000 turns makes a request that never finishes fail
    // the check below instead of hanging the test.
    for (int i = 0; i < 1000 && !api->IsDone(handle); ++i) THR_Schedule();
    EXPECT_EQ(api->IsDone(handle), 1);
    api->FreeRequest(handle);
    g_page = nullptr;
    return result;
}

// ---- a component with one handler of each kind ----

inline std::map<std::string, std::string> g_options;
inline std::vector<std::string> g_setPairs;  // what SetOptions received

// Changes only names already in g_options, so a test has to seed the map first. An unknown or NULL
// name is RC_BAD_ARGUMENT; a NULL value is stored as an empty string.
inline int OptSetOption(const char *name, const char *value) {
    if (!name || !g_options.count(name)) return RC_BAD_ARGUMENT;
    g_options[name] = value ? value : "";
    return 1;
}
// A refused pair does not stop the loop. With only "color" known, the pairs HandlerName, bogus and
// color are all recorded, color is set, and the result is RC_FAIL.
inline int OptSetOptions(const OptionList *list) {
    int result = 1;
    for (int i = 0; i < list->count; ++i) {
        g_setPairs.push_back(std::string(list->entries[i].name) + "=" + list->entries[i].value);
        // HandlerName is recorded but not set: it is not one of the options, and passing it on
        // would turn the result into RC_FAIL.
        if (STR_CaseCompare(list->entries[i].name, "HandlerName") != 0 &&
            OptSetOption(list->entries[i].name, list->entries[i].value) != 1)
            result = RC_FAIL;
    }
    return result;
}
inline int OptGetList(OptionList **out) {
    OptionList *list = OPTLIST_New(static_cast<int>(g_options.size()));
    int i = 0;
    // The map iterates in name order, so the list comes out sorted whatever the order of
    // insertion. An option "color" is described as "About color".
    for (const auto &option : g_options) {
        OPTLIST_Set(list, i, option.first.c_str(), option.second.c_str(),
                    ("About " + option.first).c_str());
        ++i;
    }
    *out = list;
    return 1;
}
inline int OptFreeList(OptionList *list) { return OPTLIST_Free(list); }
inline int OptFailList(OptionList **) { return RC_LOW_MEMORY; }
inline const API_Options kOptions = {OptSetOption, OptSetOptions, nullptr,    nullptr,
                                     nullptr,      OptGetList,    OptFreeList};
// Differs from kOptions only in the list slot: the setters work on the same g_options, but asking
// for the list gives RC_LOW_MEMORY and leaves the out pointer untouched.
inline const API_Options kFailingOptions = {OptSetOption, OptSetOptions, nullptr,    nullptr,
                                            nullptr,      OptFailList,   OptFreeList};

inline HeaderPair g_mediaHeaders[] = {{"content-type", "text/x-fake"}};
inline char g_mediaSuffixes[2][16] = {".fk", ".fake"};
// The counts 1 and 2 must match the lengths of the two arrays above.
inline MediaCriteria g_media = {1, g_mediaHeaders, 2, g_mediaSuffixes};
inline HeaderPair g_streamInputs[] = {{"content-type", "application/x-in"}};
inline StreamCriteria g_stream = {1, g_streamInputs, 0, nullptr, 0};
inline AuthCriteria g_auth = {AUTH_CATEGORY_OPEN, 0, nullptr};
inline int32_t g_outputKind = 1;
// Only its address is used, as the interface table of an id other than API_ID_OPTIONS. It is a
// plain int, so nothing may call through it.
inline int g_tableMarker;
inline bool g_failFixture;

struct FixtureHandler {
    int type;
    int form;
    // What it points to depends on form: a criteria struct for media, stream and auth, an int32_t
    // for output, a plain string for net and scheme.
    void *criteria;
    const char *name;
    HandlerVersion version;
    const API_Options *options;
};
// The row number is the index FixGetInfo receives. The markup characters in "Fake<Media>" and in
// the vendor "Fixture & Co" show whether a page escapes names: the first must appear as
// "Fake&lt;Media&gt;".
inline const FixtureHandler kFixture[] = {
    {HANDLER_MEDIA,
     CRITERIA_MEDIA,
     &g_media,
     "Fake<Media>",
     {2, 1, 3, 7, STAGE_ALPHA, 4},
     &kOptions},
    {HANDLER_STREAM,
     CRITERIA_STREAM,
     &g_stream,
     "FakeConv",
     {1, 0, 0, 0, STAGE_DEVELOPMENT, 2},
     nullptr},
    {HANDLER_NET,
     CRITERIA_NET,
     const_cast<char *>("fakenet"),
     "FakeNet",
     {1, 2, 0, 0, 0, 0},
     nullptr},
    {HANDLER_AUTH, CRITERIA_AUTH, &g_auth, "FakeAuth", {1, 0, 0, 0, STAGE_BETA, 1}, nullptr},
    {HANDLER_OUTPUT,
     CRITERIA_OUTPUT,
     &g_outputKind,
     "FakeOut",
     {1, 0, 0, 0, 0, 0},
     &kFailingOptions},
    {HANDLER_URL,
     CRITERIA_SCHEME,
     const_cast<char *>("fakeurl"),
     "FakeUrl",
     {1, 0, 0, 0, 0, 0},
     nullptr},
};
// Must equal the number of rows in kFixture: FixCount reports it, and FixGetInfo indexes the table
// without a bounds check.
constexpr int kFixtureCount = 6;

inline int FixInfo(ComponentInfo *) { return 1; }
inline int FixCount(void) { return kFixtureCount; }
inline int FixGetInfo(int index, HandlerInfo *info) {
    if (g_failFixture) return RC_FAIL;
    const FixtureHandler &h = kFixture[index];
    info->iHandlerType = h.type;
    info->criteria_form = h.form;
    info->criteria = h.criteria;
    // Room for two entries is allocated either way; the count tells whether the second one, the
    // options table, is filled or still zero.
    info->interface_count = h.options ? 2 : 1;
    info->interfaces = static_cast<ApiEntry *>(MEM_Calloc(2, sizeof(ApiEntry)));
    info->interfaces[0] = ApiEntry{API_ID_URL + 100, &g_tableMarker};
    if (h.options) info->interfaces[1] = ApiEntry{API_ID_OPTIONS, h.options};
    STR_CopyN(info->vendor, "Fixture & Co", sizeof info->vendor);
    STR_CopyN(info->name, h.name, sizeof info->name);
    STR_CopyN(info->copyright, "(c) tests", sizeof info->copyright);
    info->version = h.version;
    STR_CopyN(info->compile_date, "Jan  2 2000", sizeof info->compile_date);
    return 1;
}
// Only the interface array was allocated by FixGetInfo. The strings lie inside the info, and the
// criteria point at static data.
inline int FixFreeInfo(int, HandlerInfo *info) {
    MEM_Free(info->interfaces);
    return 1;
}
inline int FixInitialize(int, void *, ServiceList, int) { return 1; }
inline int FixTerminate(int, int) { return 1; }
inline int FixTerminateComponent(void) { return 1; }
inline const ComponentEntryTable kFixtureComponent = {
    FixInfo, FixCount, FixGetInfo, FixFreeInfo, FixInitialize, FixTerminate, FixTerminateComponent};
inline int FixtureEntry(const ComponentEntryTable **out) {
    *out = &kFixtureComponent;
    return 1;
}

// ---- python3's reading of a page ----

// Runs the parser script over the page; its output lines.
inline std::vector<std::string> ParsePage(const std::string &page, const char *script) {
    std::vector<std::string> lines;
    testsupport::TempDir dir("cdpages");
    if (dir.path.empty()) return lines;
    testsupport::WriteFile(dir.File("page.html"), page);
    testsupport::WriteFile(dir.File("parse.py"), script);
    // The page's path becomes the script's first argument. The single quotes keep spaces in a path
    // together, but a path must not contain a single quote itself.
    std::string command = std::string(testsupport::kPython3) + " '" + dir.File("parse.py") + "' '" +
                          dir.File("page.html") + "'";
    std::string out = testsupport::RunCommand(command, 20, testsupport::Errors::Merge);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a newline still counts. "a\n\nb" gives "a", "" and "b", while "a\n"
        // gives just "a", with no empty line after it.
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace pages_test
