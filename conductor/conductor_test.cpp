// Conductor start-up and shutdown: components in their order, the FAILED
// lines of the start-up log, and a clean take-down.
#include "conductor/conductor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "conductor/aboutpages.h"
#include "conductor/comptabl.h"
#include "conductor/diskcache.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/pages_test_support.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/reqtable.h"
#include "conductor/tempfiles.h"
#include "conductor/viewhost.h"
#include "conductor/window.h"
#include "include/api_document.h"
#include "include/api_view.h"
#include "runtime/startlog.h"
#include "testing/program/external_viewer.h"

namespace pages_test {
namespace {

// Stands for a component that is present but refuses to hand out its table, which is fatal, unlike
// an absent SSL component.
int RefusingEntry(const ComponentEntryTable **) { return RC_FAIL; }

// Preferences and MIME are brought up around each test because conductor start-up fills both but
// creates neither. Tests choose their components and start the conductor themselves; TearDown
// stops it whether or not the start succeeded.
class ConductorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(PREFS_Initialize(), 1);
        ASSERT_EQ(MIME_Initialize(), 1);
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/cdstartXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        g_failFixture = false;
        // The start-up log keeps growing through the whole process; this position lets Log() show
        // just what the current test added.
        logStart_ = MAIN_LogLength();
        // Without the variable there is no component directory, so no drop-ins load unless a test
        // asks for them.
        unsetenv("OSTREL_HOME");
    }
    void TearDown() override {
        // One test moves the temporary folder into root_, which is deleted below, so the setting
        // goes back to /tmp first.
        TEMP_SetFolder("/tmp");
        // The conductor stops before the MIME and preference registries it has filled, the reverse
        // of the order in SetUp. The null settings after it drop the pointers that this test's
        // start-up installed.
        CD_TerminateConductor();
        CD_SetComponents(nullptr);
        CD_SetMediaStage(nullptr);
        CD_SetEngineServices(nullptr);
        MIME_Terminate();
        PREFS_Terminate();
        unsetenv("OSTREL_HOME");
        system(("rm -rf '" + root_ + "'").c_str());
    }
    // Makes root_ an installation root with one component: the variable names root_, and start-up
    // then looks in root_/lib.
    void InstallDropIn() {
        mkdir((root_ + "/lib").c_str(), 0755);
        std::string path = root_ + "/lib/good.so";
        std::ifstream in(std::string(OSTREL_BINARY_DIR) + "/conductor/testdata/good.so",
                         std::ios::binary);
        ASSERT_TRUE(in);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        // Closing writes out what is still buffered, so the object is complete on disk before
        // start-up tries to load it.
        out.close();
        // Mode 0755 lets nobody but the owner write, which the registry requires of a drop-in.
        chmod(path.c_str(), 0755);
        setenv("OSTREL_HOME", root_.c_str(), 1);
    }
    std::string Log() const { return std::string(MAIN_LogText() + logStart_); }

    std::string root_;
    size_t logStart_ = 0;
};

// The names are copied, so the result can still be used after the registry has been terminated.
std::vector<std::string> HandlerNames(int type) {
    std::vector<std::string> names;
    HandlerIterator *it = nullptr;
    while (const HandlerInfo *info = COMPTABL_NextHandler(type, &it)) names.push_back(info->name);
    COMPTABL_FreeIterator(it);
    return names;
}

TEST_F(ConductorTest, StartsWithComponentsInOrderAndStopsCleanly) {
    InstallDropIn();
    const ConductorComponents components = {FixtureEntry, nullptr};
    CD_SetComponents(&components);
    // The second round shows that shutdown leaves nothing behind that would hinder or change a new
    // start.
    for (int run = 0; run < 2; ++run) {
        logStart_ = MAIN_LogLength();
        ASSERT_EQ(CD_InitializeConductor(), 1) << Log();
        // Internal handlers first, then drop-ins, static, the disk cache.
        std::vector<std::string> url = HandlerNames(HANDLER_URL);
        // Five names are compared and the disk cache adds at least one more. This is an ASSERT
        // because begin() + 5 below needs that many elements.
        ASSERT_GE(url.size(), 6u);
        EXPECT_EQ(
            std::vector<std::string>(url.begin(), url.begin() + 5),
            (std::vector<std::string>{"OSTREL_UH", "Error_UH", "good_0", "good_1", "FakeUrl"}));
        EXPECT_NE(COMPTABL_FindHandler(CRITERIA_SCHEME, "dcache"), nullptr);
        EXPECT_NE(Log().find("Load Component good.so.\n"), std::string::npos) << Log();
        EXPECT_NE(Log().find("CD_InitializeConductor: (LoadSSLHandler) not present.\n"),
                  std::string::npos);
        EXPECT_EQ(Log().find("FAILED"), std::string::npos) << Log();
        int count = 0;
        EXPECT_NE(COMPTABL_ParmList(&count), nullptr);
        EXPECT_EQ(count, 5);  // three, and one per authentication handler
        EXPECT_NE(CD_StandardHeader(), nullptr);
        EXPECT_EQ(REQTABLE_EntryCount(), 0);
        EXPECT_EQ(MIME_TypeForSuffix(".fk") != nullptr, true);
        EXPECT_EQ(CD_MediaStageApi(), &CD_MediaStageTable);
        EXPECT_EQ(CD_GetEngineServices()->StartMediaInWindow, CD_StartMediaInWindow);
        EXPECT_EQ(CD_GetEngineServices()->requestApi, &CD_RequestApi);
        CD_TerminateConductor();
        EXPECT_EQ(COMPTABL_FindHandler(CRITERIA_SCHEME, "ostrel"), nullptr);
        EXPECT_EQ(CD_StandardHeader(), nullptr);
    }
}

// Waits, bounded, for a file that a background process writes.
bool WaitForFile(const std::string &path) {
    // At most 500 waits of 10 ms, about 5 seconds. An empty file does not count, as the writer may
    // have just created it.
    for (int i = 0; i < 500; ++i) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return true;
        usleep(10000);
    }
    return false;
}

TEST_F(ConductorTest, LocalFilesOpenInTheirExternalViewerAndShutdownTakesTheViewerDirectory) {
    // Set before start-up, so that the private viewer directory is made below root_, where the end
    // of the test looks for it.
    TEMP_SetFolder(root_.c_str());
    const ConductorComponents components = {FixtureEntry, nullptr};
    CD_SetComponents(&components);
    ASSERT_EQ(CD_InitializeConductor(), 1) << Log();
    EXPECT_EQ(CD_GetEngineServices()->RunExternalViewer, CD_RunExternalViewer);

    // A viewer that records its arguments, configured for a type of its own.
    const std::string script = root_ + "/viewer.sh";
    // The script writes args.tmp and then renames it. A rename within one directory happens in a
    // single step, so WaitForFile cannot see a half-written args. The unnamed stream closes at the
    // end of the statement, before the script is made executable.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << root_ << "/args.tmp\nmv "
                          << root_ << "/args.tmp " << root_ << "/args\n";
    chmod(script.c_str(), 0755);
    CD_SetViewerAccess(testsupport::ProgramViewerAccess());
    testsupport::ExternalViewer viewer(script + " %s");
    char suffix[] = ".xyz";
    // The suffix leads from the file name to the type, and the type to the viewer added below;
    // both are needed for the file URL to reach the script.
    MIME_SetSuffix(suffix, "application/x-xyz");
    ASSERT_EQ(MIME_AddExternalViewer("application/x-xyz", viewer.record()), 1);
    const std::string document = root_ + "/doc.xyz";
    std::ofstream(document) << "data";

    Plan *window = PLAN_Alloc(PLAN_TYPE_BROWSER);
    ASSERT_NE(window, nullptr);
    LoadRequest load;
    const std::string url = "file://" + document;
    LOADREQ_Init(&load, url.c_str(), "GET");
    EXPECT_EQ(CD_LoadURL(&load, {window}), 1);
    ASSERT_TRUE(WaitForFile(root_ + "/args"));
    std::ifstream args(root_ + "/args");
    // The %s in the command became the path of the local file itself. The viewer opens the
    // original document, not a temporary copy.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(args), {}), document + "\n");
    // Handing a file to an external viewer ends the request, so none may be left running.
    EXPECT_EQ(CD_LiveRequestCount(), 0);
    // The record comes from the local viewer object, so the MIME registry has to let go of it
    // before that object is destroyed.
    MIME_RemoveExternalViewer("application/x-xyz", viewer.record());
    CD_SetViewerAccess(nullptr);
    PLAN_ReleaseDocuments(window);
    PLAN_Free(window);

    // Viewer files live in a private directory that shutdown takes away.
    char path[1025];
    ASSERT_EQ(CD_MakeViewerFile("http://h/a.ps", path, sizeof path), 1);
    // Cutting at the last slash leaves the directory that holds the viewer file.
    const std::string directory = std::string(path).substr(0, std::string(path).rfind('/'));
    EXPECT_EQ(directory.rfind(root_ + "/", 0), 0u) << directory;
    // Removing the file leaves the directory to be cleared by shutdown, whose absence the last
    // check confirms.
    unlink(path);
    CD_TerminateConductor();
    struct stat info;
    EXPECT_NE(stat(directory.c_str(), &info), 0);
}

TEST_F(ConductorTest, MissingLibDirectoryIsNoFailure) {
    setenv("OSTREL_HOME", root_.c_str(), 1);  // no lib folder in it
    const ConductorComponents components = {FixtureEntry, nullptr};
    CD_SetComponents(&components);
    ASSERT_EQ(CD_InitializeConductor(), 1);
    EXPECT_EQ(Log().find("Load Component"), std::string::npos);
    EXPECT_EQ(HandlerNames(HANDLER_URL).front(), "OSTREL_UH");
}

// Each case stops start-up at a different point: no static component, one that fails to load, and
// an SSL component that refuses.
TEST_F(ConductorTest, FailingBuiltInStepsLogTheirLine) {
    struct Case {
        ComponentEntryFunction staticEntry;
        ComponentEntryFunction sslEntry;
        bool failFixture;
        const char *line;
    } cases[] = {
        {nullptr, nullptr, false, "CD_InitializeConductor: (LoadStaticHandlers) FAILED.\n"},
        {FixtureEntry, nullptr, true, "CD_InitializeConductor: (LoadStaticHandlers) FAILED.\n"},
        {FixtureEntry, RefusingEntry, false, "CD_InitializeConductor: (LoadSSLHandler) FAILED.\n"},
    };
    for (const Case &c : cases) {
        logStart_ = MAIN_LogLength();
        const ConductorComponents components = {c.staticEntry, c.sslEntry};
        CD_SetComponents(&components);
        g_failFixture = c.failFixture;
        EXPECT_EQ(CD_InitializeConductor(), 0);
        const std::string log = Log();
        // Protects the subtraction in the next line, which is unsigned. The end of the log is
        // compared because other lines may come before the failing step's.
        ASSERT_GE(log.size(), strlen(c.line));
        EXPECT_EQ(log.substr(log.size() - strlen(c.line)), c.line);
        // Needed in each round: a failed start leaves the registry up, and COMPTABL_Initialize
        // would then answer -1 in the next case, so the wrong line would be logged.
        CD_TerminateConductor();
    }
}

}  // namespace
}  // namespace pages_test

namespace pages_test {
namespace {

// A text/html viewer for the whole road of a page: its data sink keeps the
// bytes and announces the document through the media stage; its views
// remember their host so that a test can follow a link as a view would.
struct ShownDocument {
    std::string url;
    std::string body;
    const API_Request *stage = nullptr;
    void *request = nullptr;
};
// Holds the host and its function table from ViewSetHost; a test needs both to load a URL in the
// name of this view.
struct ShownView {
    ShownDocument *document = nullptr;
    void *host = nullptr;
    const ViewHost *hostApi = nullptr;
};
// These lists own the documents and views for the whole test. Each object is allocated separately,
// so the raw pointers handed to the conductor stay valid when a list grows.
std::vector<std::unique_ptr<ShownDocument>> g_shownDocuments;
std::vector<std::unique_ptr<ShownView>> g_shownViews;

// Keeps the stage and the request, because PageEnd needs both to announce the finished document.
int PageCreate(void *request, const API_Request *stage, void **instance) {
    g_shownDocuments.push_back(std::make_unique<ShownDocument>());
    g_shownDocuments.back()->stage = stage;
    g_shownDocuments.back()->request = request;
    *instance = g_shownDocuments.back().get();
    return 1;
}
// The address is taken from the X-URL field of the request headers; a missing field leaves it
// empty.
int PageBegin(void *instance, HeaderList *request, HeaderList *, uint32_t, const BackTable *,
              void *) {
    const char *url = HDR_Get(request, 0, "X-URL", nullptr);
    static_cast<ShownDocument *>(instance)->url = url ? url : "";
    return 1;
}
// The bytes are copied before the buffer is released, which is this function's duty as their
// receiver. Setting hold to 0 tells the caller that the sink is ready for more.
int PageWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    static_cast<ShownDocument *>(instance)->body.append(BUF_ReadPtr(buffer),
                                                        static_cast<size_t>(BUF_Length(buffer)));
    BUF_Release(buffer);
    *hold = 0;
    return 1;
}
// Refuses a body delivered as a file, so the text has to arrive through PageWrite.
int PageWriteFile(void *, const char *, int *) { return RC_FAIL; }
// The whole body is in place by now. DocumentReady passes the document on to the media stage,
// which goes on to create a view for it.
int PageEnd(void *instance, int, int *hold) {
    auto *document = static_cast<ShownDocument *>(instance);
    *hold = 0;
    document->stage->DocumentReady(document->request, document);
    return 1;
}
const API_Stream kPageStream = {PageCreate, PageBegin, PageWrite, PageWriteFile, PageEnd};

// The pointer leads into the document's own string, so it is good for as long as the document is
// kept in g_shownDocuments.
int DocUrl(void *document, const char **url) {
    *url = static_cast<ShownDocument *>(document)->url.c_str();
    return 1;
}
int DocField(void *, const char **out) {
    *out = nullptr;
    return RC_FAIL;
}
int DocCheck(void *) { return 1; }
// Nothing is freed here, nor in ViewOne: the lists above own the objects, and the test still reads
// them after the conductor has finished with them.
int DocDestroy(void *) { return 1; }
const API_Document kPageDocument = {DocUrl, DocField, DocCheck, DocDestroy};

int ViewCreate(void *document, uint32_t, int, char **, char **, void **view) {
    g_shownViews.push_back(std::make_unique<ShownView>());
    g_shownViews.back()->document = static_cast<ShownDocument *>(document);
    *view = g_shownViews.back().get();
    return 1;
}
int ViewSetHost(void *view, void *host, const ViewHost *api) {
    static_cast<ShownView *>(view)->host = host;
    static_cast<ShownView *>(view)->hostApi = api;
    return 1;
}
int ViewOne(void *) { return 1; }
// Starting from {} leaves each entry not assigned here null, so this viewer offers creation, a
// host and destruction and nothing more.
API_View PageViewApi() {
    API_View api = {};
    api.Create = ViewCreate;
    api.SetHost = ViewSetHost;
    api.Destroy = ViewOne;
    return api;
}
const API_View kPageView = PageViewApi();
ApiEntry g_pageInterfaces[] = {
    {API_ID_STREAM, &kPageStream}, {API_ID_DOCUMENT, &kPageDocument}, {API_ID_VIEW, &kPageView}};
HeaderPair g_pageType = {"content-type", "text/html"};
MediaCriteria g_pageCriteria = {1, &g_pageType, 0, nullptr};

// The fixture's handlers and the viewer after them.
int WithViewerCount(void) { return kFixtureCount + 1; }
// Indexes below kFixtureCount go to the fixture unchanged, and the one after them is the viewer.
// It is therefore registered last and does not shift the indexes of the fixture's handlers.
int WithViewerInfo(int index, HandlerInfo *info) {
    if (index < kFixtureCount) return FixGetInfo(index, info);
    info->iHandlerType = HANDLER_MEDIA;
    info->criteria_form = CRITERIA_MEDIA;
    info->criteria = &g_pageCriteria;
    info->interface_count = 3;
    info->interfaces = g_pageInterfaces;
    STR_CopyN(info->name, "PageViewer", sizeof info->name);
    return 1;
}
int WithViewerFree(int index, HandlerInfo *info) {
    return index < kFixtureCount ? FixFreeInfo(index, info) : 1;
}
// The fixture's FixInitialize and FixTerminate are used directly, so they also receive the
// viewer's index, kFixtureCount, and have to accept it.
const ComponentEntryTable kWithViewer = {
    FixInfo,       WithViewerCount, WithViewerInfo,       WithViewerFree,
    FixInitialize, FixTerminate,    FixTerminateComponent};
int WithViewerEntry(const ComponentEntryTable **out) {
    *out = &kWithViewer;
    return 1;
}

// The limit of 2000 rounds turns a thread that does not finish into a failed check instead of an
// endless loop.
void RunThreads() {
    for (int i = 0; i < 2000 && THR_Any(); ++i) THR_Schedule();
    EXPECT_EQ(THR_Any(), 0);
}

// A window without a view gives null, which the callers assert on before they read the body.
const ShownDocument *Shown(Plan *window) {
    auto *view = static_cast<ShownView *>(window->view);
    return view ? view->document : nullptr;
}

// Sends the same kind of set_options address twice with the genuine token, first from a web page
// and then from the options page. The page it comes from is therefore what decides. Each result is
// followed through to the text shown in the window.
TEST_F(ConductorTest, OptionsAreSetFromTheOptionsPageOnlyAndPagesReachTheWindow) {
    const ConductorComponents components = {WithViewerEntry, nullptr};
    CD_SetComponents(&components);
    ASSERT_EQ(CD_InitializeConductor(), 1) << Log();
    DCACHE_Options.SetOption("main_cache_kb_size", "0");
    g_options = {{"colour", "red"}, {"size", "12"}};
    Plan *window = PLAN_Alloc(PLAN_TYPE_BROWSER);
    ASSERT_NE(window, nullptr);
    STR_CopyN(window->url, "http://h/page.html", sizeof window->url);

    // A page of the web cannot set options, even with the right token.
    const std::string token = OSTREL_OptionsToken();
    // %3C and %3E are the escaped angle brackets of the handler name Fake<Media>.
    const std::string forged =
        "ostrel:set_options?HandlerName=Fake%3CMedia%3E&size=99&OptionsToken=" + token;
    LoadRequest load;
    LOADREQ_Init(&load, forged.c_str(), "GET");
    EXPECT_EQ(CD_LoadURL(&load, {window, window->url}), 1);
    RunThreads();
    // The option keeps its old value, although the address was loaded and the window now shows the
    // handler's error page for it.
    EXPECT_EQ(g_options["size"], "12");
    EXPECT_EQ(window->url, forged);
    ASSERT_NE(Shown(window), nullptr);
    std::string escaped = forged;
    // The replacement starts with & itself, so the search resumes one character further on;
    // otherwise it would find the same place for ever.
    for (size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at + 1))
        escaped.replace(at, 1, "&amp;");
    EXPECT_EQ(Shown(window)->body,
              "<title>Error</title>\n\n<h1>Ostrel Url Error</h1>\n<p>The 'ostrel:' Url Handler "
              "was unable to process the given URL.\n<p>Unable to access <a href=\"" +
                  escaped + "\">" + escaped + "</a>.\n<p><hr>\n");

    // The options page, and its form submitted from there.
    LOADREQ_Init(&load, "ostrel:options", "GET");
    EXPECT_EQ(CD_LoadURL(&load, {window, window->url}), 1);
    RunThreads();
    EXPECT_STREQ(window->url, "ostrel:options");
    ASSERT_NE(Shown(window), nullptr);
    // The options page carries the token in its form, which is how a genuine submission comes to
    // include it.
    EXPECT_NE(Shown(window)->body.find("value=\"" + token + "\""), std::string::npos);
    auto *view = static_cast<ShownView *>(window->view);
    ASSERT_EQ(view->hostApi, &CD_WindowViewHost);
    const std::string submit =
        "ostrel:set_options?HandlerName=Fake%3CMedia%3E&size=20&OptionsToken=" + token;
    LOADREQ_Init(&load, submit.c_str(), "GET");
    // The form is submitted through the view's host, as a real view would do it. The window stands
    // at ostrel:options now, so size=20 is accepted.
    EXPECT_EQ(view->hostApi->LoadURL(view->host, view, nullptr, &load, 0, "_self", 0), 1);
    RunThreads();
    EXPECT_EQ(g_options["size"], "20");
    ASSERT_NE(Shown(window), nullptr);
    EXPECT_EQ(Shown(window)->body, "<h1>OK</h1>\nThe options have been set.<p>\n");
    // The three entries are the error page, the options page and the confirmation. The address
    // copied into the window at the start was not a load and does not count.
    EXPECT_EQ(PLAN_HistoryCount(window), 3);

    // The window lets go of its documents and views first. Then the views are freed before the
    // documents they point to.
    PLAN_ReleaseDocuments(window);
    PLAN_Free(window);
    g_shownViews.clear();
    g_shownDocuments.clear();
}

}  // namespace
}  // namespace pages_test
