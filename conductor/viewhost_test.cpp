// The media stage and the window view host, driven through the request
// engine's test bench.
#include "conductor/viewhost.h"

#include "conductor/history.h"
#include "conductor/reqservices.h"
#include "conductor/testdata/engine_fixture.h"
#include "conductor/window.h"
#include "include/api_stream.h"
#include "runtime/dict.h"

namespace engine_test {
namespace {

// Drives the media stage and the window's host table with fake documents and views, and checks
// what ends up in the window, the history and the request records. A test starts a load, takes the
// newest record, gives it the fake tables with AsMedia, announces a document and at last completes
// the request; AsMedia has to come before the announcement. The installed services and the history
// hook write into globals of this namespace, which SetUp empties for each test. Further down, a
// small tree of nodes stands in for frames in the search for a named target, and a caller's sink
// for loads that bypass the window.
int g_historyChanges;
void CountChange(void) { ++g_historyChanges; }

// Both lists keep the calls in the order they came, so a test can compare a whole vector and
// thereby also notice a call too many.
std::vector<std::string> g_popups;
std::vector<std::string> g_statuses;
void ShowStatus(Plan *, const ShownText &text) { g_statuses.push_back(text.Text()); }
// Flattens one call into one text: kind "image", flags 4, element kind 1 at 10,20 becomes "image 4
// 1 10,20".
void ShowPopup(Plan *, const char *kind, uint32_t flags, int elementKind, int x, int y) {
    g_popups.push_back(std::string(kind) + " " + std::to_string(flags) + " " +
                       std::to_string(elementKind) + " " + std::to_string(x) + "," +
                       std::to_string(y));
}

class ViewHostTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        CD_InstallMediaStage();
        GHIST_SetChangedHook(CountChange);
        // The table is static, so the pointer handed over stays valid after SetUp returns and
        // until TearDown takes it back with null.
        static const ViewHostServices kHost = {ShowPopup, ShowStatus};
        CD_SetViewHostServices(&kHost);
        // The globals outlive a test, so without this reset the counts and texts of the test
        // before would be added to those of the next.
        g_historyChanges = 0;
        g_popups.clear();
        g_statuses.clear();
    }
    // The base fixture goes first, while the services, the hook and the media stage of this class
    // are still installed. Only then are they taken out, and the sweep with 1 frees the sink
    // records that are left, whether or not their loads have ended.
    void TearDown() override {
        EngineTest::TearDown();
        CD_SetMediaStage(nullptr);
        CD_SetViewHostServices(nullptr);
        CD_SweepSinkTargets(1);
        GHIST_Free();
        GHIST_SetChangedHook(nullptr);
    }

    // The fixture owns the document. The vector holds pointers to separately allocated objects, so
    // a document returned earlier keeps its address when later ones are added.
    FakeDocument *NewDocument(const std::string &url) {
        documents.push_back(std::make_unique<FakeDocument>());
        documents.back()->url = url;
        return documents.back().get();
    }

    // The request's media handler is the bench's fake.
    static void AsMedia(RequestRecord *record) {
        // Both tables are needed: a window that shows the document takes its viewTable from here,
        // as the first test checks against &kViewApi.
        record->documentApi = &kDocumentApi;
        record->viewApi = &kViewApi;
    }

    // Shows a document in the window through the media stage.
    FakeDocument *ShowIn(Plan *window, const std::string &url) {
        // The document gets the URL of the record, not the one passed in: a load with "#part" has
        // a record URL without it. Completing with 1 ends the request, so the window is left with
        // a finished page and no wait of this load.
        EXPECT_EQ(Load(window, url.c_str()), 1);
        RequestRecord *record = LastRecord();
        AsMedia(record);
        FakeDocument *document = NewDocument(record->url);
        CD_MediaStageTable.DocumentReady(record, document);
        Complete(record, 1);
        return document;
    }

    // The list runs between two sentinel nodes, so the first waiter is the one after the head. The
    // window must have a load pending: in an empty list that node is the tail, which holds no
    // waiter.
    static WaitingWindow *WaiterOf(Plan *window) {
        return static_cast<WaitingWindow *>(window->pending->head.next->data);
    }
};

// Three windows join one request and the wait of the second is cancelled, so the document must
// appear in the first and third only.
TEST_F(ViewHostTest, ReadyDocumentBecomesAViewInEveryWaitingWindow) {
    Plan *a = PLAN_Alloc(1), *b = PLAN_Alloc(1), *c = PLAN_Alloc(1);
    ASSERT_EQ(Load(a, "http://h/shared.gif#part"), 1);
    ASSERT_EQ(Load(b, "http://h/shared.gif"), 1);
    ASSERT_EQ(Load(c, "http://h/shared.gif"), 1);
    ASSERT_EQ(started.size(), 1u);  // one request serves all three
    RequestRecord *record = LastRecord();
    AsMedia(record);
    // Cancels just the wait of b. The request goes on for a and c, and the stage has to pass over
    // this one waiter.
    WaiterOf(b)->cancelled = 1;
    FakeDocument *document = NewDocument(record->url);
    EXPECT_EQ(CD_MediaStageTable.DocumentReady(record, document), 1);
    EXPECT_EQ(record->shown, 1);
    for (Plan *window : {a, c}) {
        FakeView *view = ViewOf(window);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->document, document);
        EXPECT_TRUE(view->active);
        // PLAN_SetViewGeometry passes 2 as well, while a view restored from the window's cache is
        // placed with 1.
        EXPECT_EQ(view->geometryMode, 2);
        EXPECT_STREQ(window->url, "http://h/shared.gif");
        EXPECT_STREQ(window->title, "http://h/shared.gif");
        EXPECT_EQ(window->viewTable, &kViewApi);
        // Window a asked with "#part" and c without, yet both must have the same key: the fragment
        // is no part of it.
        EXPECT_STREQ(window->requestKey, "http://h/shared.gif*GET*0*0x0*0x0");
        EXPECT_EQ(PLAN_HistoryCount(window), 1);
    }
    // The fragment survives the sharing of the request: a started it with "part", and its own view
    // is the one sent there.
    EXPECT_EQ(ViewOf(a)->fragment, "part");
    EXPECT_EQ(b->view, nullptr);
    EXPECT_STREQ(b->url, "");
    // The entry is complete: a fourth window is shown the same document
    // without a new request.
    Plan *d = PLAN_Alloc(1);
    ASSERT_EQ(Load(d, "http://h/shared.gif"), 1);
    EXPECT_EQ(started.size(), 1u);
    ASSERT_NE(ViewOf(d), nullptr);
    EXPECT_EQ(ViewOf(d)->document, document);
    // The request ends only here, so window d was served from it while it was still running.
    Complete(record, 1);
}

// A redirected record answers 1 like a shown one; the difference is seen in the window, which gets
// no view, and in the record, whose shown stays 0.
TEST_F(ViewHostTest, RedirectedRequestShowsNothing) {
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/moved"), 1);
    RequestRecord *record = LastRecord();
    AsMedia(record);
    // Set by hand, since the test lets no real redirect run through the engine.
    record->redirected = 1;
    EXPECT_EQ(CD_DocumentReady(record, NewDocument(record->url)), 1);
    EXPECT_EQ(window->view, nullptr);
    EXPECT_EQ(record->shown, 0);
    Complete(record, 1);
}

TEST_F(ViewHostTest, FrameDocumentGoesToTheParentView) {
    Plan *window = PLAN_Alloc(1);
    ShowIn(window, "http://h/frameset");
    ASSERT_NE(window->view, nullptr);
    // The two rounds use different URLs, "frame0" and "frame1", so the second is a request of its
    // own and is not answered with the first round's document.
    for (int push : {0, 1}) {
        // Emptied in each round, so that the comparison below also proves that the parent was
        // reached exactly once.
        attached.clear();
        std::string url = "http://h/frame" + std::to_string(push);
        ASSERT_EQ(Load(window, url.c_str(), 0, TARGET_FRAME), 1);
        RequestRecord *record = LastRecord();
        AsMedia(record);
        record->serverPush = push;
        CD_DocumentReady(record, NewDocument(record->url));
        // A server-push part reaches the parent with 4.
        EXPECT_EQ(attached, std::vector<std::string>{push ? "4" : "1"});
        ASSERT_NE(attachedChild, nullptr);
        // The child must be a view of its own, and the window's URL stays that of the frameset: a
        // load into a frame does not navigate the window.
        EXPECT_NE(attachedChild, window->view);
        EXPECT_STREQ(window->url, "http://h/frameset");
        Complete(record, 1);
    }
}

// A link into a frame that names a place in its document has the frame's
// new view scroll there, whether the document is fetched or the frame's
// own document is shown again from the shared requests.
TEST_F(ViewHostTest, AFrameIsScrolledToTheFragmentOfItsLink) {
    Plan *window = PLAN_Alloc(1);
    ShowIn(window, "http://h/frameset");
    ASSERT_EQ(Load(window, "http://h/right#end", 0, TARGET_FRAME), 1);
    RequestRecord *record = LastRecord();
    AsMedia(record);
    CD_DocumentReady(record, NewDocument(record->url));
    ASSERT_NE(attachedChild, nullptr);
    EXPECT_EQ(static_cast<FakeView *>(attachedChild)->fragment, "end");

    // Cleared so that the checks below can't pass on the view left from the first load.
    attachedChild = nullptr;
    const size_t requests = started.size();
    ASSERT_EQ(Load(window, "http://h/right#middle", 0, TARGET_FRAME), 1);
    EXPECT_EQ(started.size(), requests);  // the document already at hand
    ASSERT_NE(attachedChild, nullptr);
    EXPECT_EQ(static_cast<FakeView *>(attachedChild)->fragment, "middle");
    // The first request is completed only now; the second load was answered with its document
    // while it was still open.
    Complete(record, 1);
}

// One request announces three documents in turn. Each must replace the view of the part before,
// but the history grows only once, from 1 to 2.
TEST_F(ViewHostTest, EveryPartOfAServerPushIsShownUnderOneHistoryEntry) {
    Plan *window = PLAN_Alloc(1);
    ShowIn(window, "http://h/before");
    ASSERT_EQ(Load(window, "http://h/camera"), 1);
    RequestRecord *record = LastRecord();
    AsMedia(record);
    record->serverPush = 1;
    for (int part = 0; part < 3; part++) {
        FakeDocument *document = NewDocument(record->url);
        CD_DocumentReady(record, document);
        ASSERT_NE(ViewOf(window), nullptr);
        EXPECT_EQ(ViewOf(window)->document, document) << part;
    }
    EXPECT_EQ(PLAN_HistoryCount(window), 2);  // "before" and the push
    EXPECT_STREQ(window->url, "http://h/camera");
    Complete(record, 1);
}

// The history hook counts the writes: the first title makes it 1 and the longer one 2. The
// MarkVisited call, the keywords and the repeated title leave it at 2, and the second page brings
// it to 3.
TEST_F(ViewHostTest, VisitsAreRecordedOncePerRequestAndTitlesEachTime) {
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/titled"), 1);
    RequestRecord *record = LastRecord();
    AsMedia(record);
    CD_DocumentReady(record, NewDocument(record->url));
    const API_Request &stage = CD_MediaStageTable;
    // The name is compared without regard to case: "TITLE" here and "title" below both set the
    // window's title.
    EXPECT_EQ(stage.SetProperty(record, nullptr, "TITLE", "First"), 1);
    EXPECT_STREQ(window->title, "First");
    // Of the 300 characters the window keeps 256, the limit that TITLE_COPY_MAX also sets for
    // titles in the window code.
    EXPECT_EQ(stage.SetProperty(record, nullptr, "title", std::string(300, 't').c_str()), 1);
    EXPECT_EQ(strlen(window->title), 256u);
    EXPECT_EQ(g_historyChanges, 2);  // a second title renames the visit
    EXPECT_EQ(stage.MarkVisited(record, nullptr, 1), 1);
    EXPECT_EQ(g_historyChanges, 2);  // after SetProperty MarkVisited does nothing
    // Other properties, and the same title again, record nothing more.
    stage.SetProperty(record, nullptr, "keywords", "a, b");
    // The same 300 characters are sent again. They must count as unchanged although the title kept
    // from them is shorter.
    stage.SetProperty(record, nullptr, "title", std::string(300, 't').c_str());
    EXPECT_EQ(g_historyChanges, 2);
    EXPECT_EQ(GHIST_IsVisited("http://h/titled"), 1);
    EXPECT_EQ(DICT_Count(GHIST_GetDictionary()), 1);
    const char *recorded = nullptr;
    // The dictionary holds one entry under the page's URL, and its value must be the shortened
    // title the window shows, not the first title or the full text.
    DICT_Find(GHIST_GetDictionary(), "http://h/titled", &recorded, nullptr);
    EXPECT_STREQ(recorded, window->title);
    Complete(record, 1);

    ASSERT_EQ(Load(window, "http://h/plain"), 1);
    record = LastRecord();
    AsMedia(record);
    CD_DocumentReady(record, NewDocument(record->url));
    stage.MarkVisited(record, nullptr, 1);
    // The second call must change nothing: the count goes from 2 to 3 for this page, not to 4.
    stage.MarkVisited(record, nullptr, 1);
    EXPECT_EQ(g_historyChanges, 3);
    Complete(record, 1);
}

// The error page of a failed load stands in the window under the failed
// URL, but is no visit and stays out of the window's document cache: asked
// for again, the URL goes to the network again.
TEST_F(ViewHostTest, AnErrorPageIsNeitherAVisitNorKeptForTheNextLoad) {
    Plan *window = PLAN_Alloc(1);
    ShowIn(window, "http://h/fine");
    ASSERT_EQ(Load(window, "http://h/down"), 1);
    // Ends the load with an error through the request table. That starts a request for the error
    // page, so LastRecord, asked again on the next line, gives a different record than the one
    // just completed.
    CD_RequestApi.Complete(LastRecord(), -13);
    RequestRecord *error = LastRecord();
    ASSERT_EQ(started.back().url, "error:-13?http://h/down");
    AsMedia(error);
    // The document is announced under the URL that failed, which is why the window below shows
    // that URL and not the one beginning with "error:".
    CD_MediaStageTable.DocumentReady(error, NewDocument("http://h/down"));
    CD_MediaStageTable.SetProperty(error, nullptr, "title", "Error");
    CD_MediaStageTable.MarkVisited(error, nullptr, 1);
    Complete(error, 1);
    EXPECT_STREQ(window->url, "http://h/down");
    EXPECT_EQ(GHIST_IsVisited("http://h/down"), 0);

    const size_t before = started.size();
    ASSERT_EQ(Load(window, "http://h/down"), 1);
    // Exactly one new request proves that the error page was not taken from the window's cache.
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_EQ(started.back().url, "http://h/down");
    Complete(LastRecord(), -5);
    // A document that loaded is still shown again from the cache.
    ASSERT_EQ(Load(window, "http://h/fine"), 1);
    // The count is still before + 1, so going to the earlier page started no request.
    EXPECT_EQ(started.size(), before + 1);
}

// Creating a sink fails and the last three slots are empty. The tests mostly use the table's
// address, to see whether a load carries the caller's sink through to the end.
int SinkCreate(void *, const API_Request *, void **) { return RC_FAIL; }
int SinkBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) { return 1; }
const API_Stream kCallerSink = {SinkCreate, SinkBegin, nullptr, nullptr, nullptr};

// A form sent by GET with a password: the URL stays out of the global
// history, shows with its query masked and is sent to no server as Referer.
TEST_F(ViewHostTest, APasswordQueryIsNeitherRememberedNorShownNorSent) {
    // The window goes through four loads: the secret page, a picture loaded into a sink while that
    // page stands, an ordinary page, and a page with a plain query. The checks on Referer depend
    // on this order.
    Plan *window = PLAN_Alloc(1);
    LoadRequest load = {};
    load.url = "http://h/login?user=a&pw=secret";
    ASSERT_EQ(CD_WindowViewHost.LoadURL(window, nullptr, nullptr, &load, 4 | VIEW_LOAD_SECRET_QUERY,
                                        "_self", 0),
              1);
    RequestRecord *record = LastRecord();
    AsMedia(record);
    CD_DocumentReady(record, NewDocument(record->url));
    CD_MediaStageTable.MarkVisited(record, nullptr, 1);
    CD_MediaStageTable.SetProperty(record, nullptr, "title", "Welcome");
    Complete(record, 1);
    // The window keeps the full URL, which a reload needs; only the form for display is masked.
    // The question mark stays and all after it becomes eight asterisks.
    EXPECT_STREQ(window->url, "http://h/login?user=a&pw=secret");
    EXPECT_STREQ(PLAN_ShownURL(window), "http://h/login?********");
    EXPECT_EQ(GHIST_IsVisited("http://h/login?user=a&pw=secret"), 0);
    EXPECT_EQ(g_historyChanges, 0);

    // The fragment is ignored in the lookup, so another anchor of the page is secret too.
    EXPECT_EQ(PLAN_IsSecretURL("http://h/login?user=a&pw=secret#top"), 1);

    // What the secret page loads (its images, a link from it) names no referer.
    const char *fromSecret[] = {"http://other/pixel.gif", "http://other/next"};
    for (const char *url : fromSecret) {
        LoadRequest next;
        LOADREQ_Init(&next, url, "GET");
        // Compares pointers, which is enough here because url is copied from the same array. The
        // first address goes into a sink and leaves the window on the secret page, so the second
        // load starts from that page as well.
        if (url == fromSecret[0])
            ASSERT_EQ(CD_WindowViewHost.LoadURLWithArgs(window, nullptr, &next, 0, 0, &kCallerSink,
                                                        nullptr),
                      1);
        else
            ASSERT_EQ(CD_WindowViewHost.LoadURL(window, nullptr, nullptr, &next, 0, "_self", 0), 1);
        ASSERT_EQ(started.back().url, url);
        EXPECT_EQ(started.back().headers.find("Referer"), std::string::npos)
            << started.back().headers;
    }
    // The newest record is that of the link, not of the picture. Showing its document gives the
    // window the URL from which the next load takes its Referer.
    record = LastRecord();
    AsMedia(record);
    CD_DocumentReady(record, NewDocument(record->url));
    Complete(record, 1);

    LoadRequest after;
    LOADREQ_Init(&after, "http://h/plain?q=1", "GET");
    ASSERT_EQ(CD_WindowViewHost.LoadURL(window, nullptr, nullptr, &after, 0, "_self", 0), 1);
    // The Referer is back as soon as the page shown is no longer a secret one.
    EXPECT_NE(started.back().headers.find("Referer: http://other/next\r\n"), std::string::npos);
    record = LastRecord();
    AsMedia(record);
    CD_DocumentReady(record, NewDocument(record->url));
    CD_MediaStageTable.MarkVisited(record, nullptr, 1);
    Complete(record, 1);
    // A query alone is not masked: only a URL marked as secret is.
    EXPECT_STREQ(PLAN_ShownURL(window), "http://h/plain?q=1");
    EXPECT_EQ(GHIST_IsVisited("http://h/plain?q=1"), 1);
}

// The horizon counts in days. The old visit lies two days and ten seconds back, so a horizon of 2
// just misses it and 3 includes it. With 0 nothing counts as visited, while from 1 on a bare
// "#top" does without any record.
TEST_F(ViewHostTest, VisitedLinksFollowTheHorizon) {
    const time_t now = time(nullptr);
    GHIST_AddVisit("http://h/today", "", now);
    GHIST_AddVisit("http://h/old", "", now - 2 * 86400 - 10);
    struct Case {
        const char *horizon;
        const char *url;
        int visited;
    } cases[] = {
        {"0", "http://h/today", 0},
        {"0", "#top", 0},
        {"1", "#top", 1},
        {"1", "http://h/today", 1},
        {"1", "http://h/today#a", 1},
        {"1", "http://h/other", 0},
        {"1", "http://h/old", 0},
        {"2", "http://h/old", 0},
        {"3", "http://h/old", 1},
    };
    for (const Case &c : cases) {
        SetPref("Visitation_Horizon", c.horizon);
        // The slot is given a writable copy, since a string literal must not be written to. This
        // also lets the test see whether the text was changed.
        char link[64];
        snprintf(link, sizeof link, "%s", c.url);
        EXPECT_EQ(CD_WindowViewHost.IsVisited(nullptr, nullptr, link), c.visited)
            << c.horizon << " " << c.url;
        EXPECT_STREQ(link, c.url);  // the link's text is left as it was
    }
}

// A frame tree for the name search: the window's view holds "left" and a
// child whose object id is "Right"; "Right" holds "deep".
struct Node {
    // A target may match either the name or the object id; a null one can't match.
    const char *name;
    const char *id;
    std::vector<Node *> children;
};
Node g_deep = {"deep", nullptr, {}};
Node g_left = {"left", nullptr, {}};
Node g_right = {nullptr, "Right", {&g_deep}};
Node g_top = {nullptr, nullptr, {&g_left, &g_right}};
std::vector<std::string> g_targetLoads;

// Declared ahead because the two need each other: kNodeApi holds the function's address, and the
// function hands out kNodeApi with each child.
int NodeEnumerate(void *view, ViewChildCallback callback, void *user);
int NodeLoadTarget(void *view, LoadRequest *load, uint32_t, const char *target) {
    auto *node = static_cast<Node *>(view);
    g_targetLoads.push_back(std::string(node->name ? node->name : node->id) + " " + load->url +
                            " " + target);
    // A value the plain loads in these tests don't return, so a 7 from the host proves that the
    // answer of the frame's view was passed on.
    return 7;
}
API_View NodeApi() {
    API_View api = {};
    api.EnumerateChildren = NodeEnumerate;
    api.LoadTarget = NodeLoadTarget;
    return api;
}
const API_View kNodeApi = NodeApi();
// Reports the children in order until the callback answers something other than 1, and returns how
// many were reported, the last one included.
int NodeEnumerate(void *view, ViewChildCallback callback, void *user) {
    int calls = 0;
    for (Node *child : static_cast<Node *>(view)->children) {
        ViewChildEntry entry = {child, &kNodeApi, child->name, child->id, {0, 0}};
        ++calls;
        if (callback(user, &entry) != 1) break;
    }
    return calls;
}
// Ignores the view it is given: the framed window holds a FakeView, which must not be cast to a
// Node.
int TopEnumerate(void *, ViewChildCallback callback, void *user) {
    return NodeEnumerate(&g_top, callback, user);
}

// The first part finds frames by name, the second sends loads to windows. The frames belong to
// another window than the one that asks, so the search has to go beyond the caller's own view.
TEST_F(ViewHostTest, TargetsReachTheRightPlace) {
    Plan *framed = PLAN_Alloc(1);
    ShowIn(framed, "http://h/frames");
    // A static copy, because the window keeps the pointer beyond the body of this test. Changing
    // kViewApi itself would give the frames to every fake view.
    static API_View framedApi = kViewApi;
    framedApi.EnumerateChildren = TopEnumerate;
    framed->viewTable = &framedApi;
    Plan *window = PLAN_Alloc(1);
    ShowIn(window, "http://h/start");
    const ViewHost &host = CD_WindowViewHost;
    g_targetLoads.clear();

    struct Found {
        const char *target;
        const char *load;
    } found[] = {{"LEFT", "left http://h/1 _self"},
                 {"right", "Right http://h/1 _self"},
                 {"Deep", "deep http://h/1 _self"}};
    // "LEFT" matches a name, "right" an object id and "Deep" a name one level further down, each
    // in another case. The frame found is then loaded with "_self", since the search is over.
    for (const Found &f : found) {
        LoadRequest load;
        LOADREQ_Init(&load, "http://h/1", "GET");
        EXPECT_EQ(host.LoadURL(window, ViewOf(window), nullptr, &load, 0, f.target, 0), 7);
        ASSERT_FALSE(g_targetLoads.empty());
        EXPECT_EQ(g_targetLoads.back(), f.load);
    }
    EXPECT_EQ(g_targetLoads.size(), 3u);

    // Each row gives a target and flags with the record expected from them. "nowhere" stands for a
    // name that no frame has and falls back to the window; flag 1 opens a new window even for
    // "_self", and flag 2 turns the load into a save.
    struct Own {
        const char *target;
        uint32_t flags;
        int32_t kind;
        int32_t frameArgument;
        uint32_t loadFlags;
        bool newWindow;
    } own[] = {
        {"_self", 0, TARGET_WINDOW, 0, 0, false},     {"_top", 0, TARGET_WINDOW, 0, 0, false},
        {"_PARENT", 0, TARGET_WINDOW, 0, 0, false},   {"nowhere", 0, TARGET_WINDOW, 0, 0, false},
        {"_subview", 0, TARGET_FRAME, 1, 0, false},   {"_self", 2, TARGET_SAVE, 0, 0x016, false},
        {"_blank", 0, TARGET_WINDOW, 0, 0, true},     {"_self", 1, TARGET_WINDOW, 0, 0, true},
        {nullptr, 4, TARGET_WINDOW, 0, 0x016, false},
    };
    int n = 0;
    for (const Own &o : own) {
        // A new URL for each row, or a later row could be answered from an earlier one without a
        // new request.
        std::string url = "http://h/own" + std::to_string(n++);
        LoadRequest load;
        LOADREQ_Init(&load, url.c_str(), "GET");
        size_t before = started.size();
        int windows = 0;
        // Counted before and after the load, so that a row with a new window must add exactly one
        // and the others none.
        for (Plan *w = PLAN_First(); w; w = w->next) ++windows;
        EXPECT_EQ(host.LoadURL(window, ViewOf(window), nullptr, &load, o.flags, o.target, 0), 1)
            << url;
        ASSERT_EQ(started.size(), before + 1) << url;
        RequestRecord *record = LastRecord();
        EXPECT_EQ(record->startTargetKind, o.kind) << url;
        EXPECT_EQ(record->frameArgument, o.frameArgument) << url;
        EXPECT_EQ(record->loadFlags & 0x016, o.loadFlags) << url;
        EXPECT_EQ(record->window != window, o.newWindow) << url;
        int after = 0;
        for (Plan *w = PLAN_First(); w; w = w->next) ++after;
        EXPECT_EQ(after, windows + (o.newWindow ? 1 : 0)) << url;
        EXPECT_NE(started.back().headers.find("Referer: http://h/start\r\n"), std::string::npos);
        Complete(record, 1);
    }
    // Still the three loads of the first part: no row of the table reached a frame of the other
    // window.
    EXPECT_EQ(g_targetLoads.size(), 3u);
    EXPECT_EQ(host.LoadURL(window, nullptr, nullptr, nullptr, 0, "_self", 0), RC_BAD_ARGUMENT);
}

// Such a load carries its sink in the record's targetData and has no entry in the shared table, so
// no other window can join it.
TEST_F(ViewHostTest, LoadsIntoACallersSinkStayOutOfTheSharedTable) {
    Plan *window = PLAN_Alloc(1);
    ShowIn(window, "http://h/page");
    int instance = 0;
    LoadRequest load;
    LOADREQ_Init(&load, "http://h/map", "GET");
    EXPECT_EQ(
        CD_WindowViewHost.LoadURLWithArgs(window, nullptr, &load, 5, 0, &kCallerSink, &instance),
        1);
    RequestRecord *record = LastRecord();
    EXPECT_EQ(record->startTargetKind, TARGET_SINK);
    EXPECT_EQ(record->loadFlags & LOAD_UNSHARED, LOAD_UNSHARED);
    EXPECT_EQ(record->shared, nullptr);
    auto *target = static_cast<SinkTarget *>(record->targetData);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->word, 5);
    EXPECT_EQ(target->api, &kCallerSink);
    EXPECT_EQ(target->instance, &instance);
    // The main table hands the caller's own sink over.
    const API_Request *stage = nullptr;
    const API_Stream *stream = nullptr;
    void *sink = nullptr;
    HeaderList *headers = nullptr;
    // The same list serves as both header arguments below and is freed here afterwards.
    HDR_Add(&headers, "Content-Type", "text/plain", -1);
    EXPECT_EQ(
        CD_RequestApi.RequestDatasink(record, headers, headers, nullptr, &stage, &stream, &sink),
        1);
    EXPECT_EQ(stream, &kCallerSink);
    EXPECT_EQ(sink, &instance);
    HDR_Free(headers);

    // A media handler holding only its request loads through the media
    // stage into the request's window.
    LoadRequest more;
    LOADREQ_Init(&more, "http://h/more", "GET");
    // The context is a request record, not a window: the load must find the window through the
    // record's first waiter, so the record has to be still open.
    EXPECT_EQ(CD_MediaStageTable.LoadURL(record, &more, 0, nullptr, &kCallerSink, &instance), 1);
    EXPECT_EQ(LastRecord()->window, window);
    EXPECT_EQ(LastRecord()->startTargetKind, TARGET_SINK);
    Complete(LastRecord(), 1);
    Complete(record, 1);
    // Both loads have ended by now, so the sweep with 0 may free their sink records.
    CD_SweepSinkTargets(0);
}

TEST_F(ViewHostTest, HostSlotsActOnTheWindow) {
    Plan *window = PLAN_Alloc(1);
    FakeDocument *document = ShowIn(window, "http://h/page");
    const ViewHost &host = CD_WindowViewHost;
    void *view = window->view;
    // Only its address is used, as a view or element that is not the window's own.
    int other = 0;

    EXPECT_EQ(host.ShowContextMenu(nullptr, view, nullptr, 0, 1, 2, "image", 4, 1),
              RC_BAD_ARGUMENT);
    EXPECT_EQ(host.ShowContextMenu(window, view, &other, 0, 10, 20, "image", 4, 1), 1);
    EXPECT_EQ(window->popupView, view);
    EXPECT_EQ(window->popupElement, &other);
    EXPECT_EQ(g_popups, std::vector<std::string>{"image 4 1 10,20"});
    EXPECT_EQ(host.SetStatusText(window, view, "http://h/link"), 1);
    EXPECT_EQ(g_statuses, std::vector<std::string>{"http://h/link"});

    // A hint from a view other than the window's leaves the size alone but still sets
    // viewSizeHinted.
    EXPECT_EQ(host.SizeHint(window, &other, 900, 900), 1);
    EXPECT_EQ(window->sizeHintWidth, 0);
    EXPECT_EQ(window->viewSizeHinted, 1u);
    host.SizeHint(window, view, 300, 200);
    // Each side keeps its largest hint: 300 by 200 and then 250 by 400 give 300 by 400.
    host.SizeHint(window, view, 250, 400);
    EXPECT_EQ(window->sizeHintWidth, 300);
    EXPECT_EQ(window->sizeHintHeight, 400);

    EXPECT_EQ(host.SetValue(window, view, &other), 1);
    EXPECT_EQ(window->viewValue, &other);

    EXPECT_EQ(host.RequestFocus(nullptr, view, 1), RC_BAD_ARGUMENT);
    EXPECT_EQ(host.RequestFocus(window, view, 0), 1);
    EXPECT_EQ(window->focusPending, 0);
    EXPECT_EQ(host.RequestFocus(window, view, 2), 1);
    EXPECT_EQ(window->focusPending, 1);
    // Nothing has the focus yet, so the call ends the wait for it but names no view. Once a view
    // is focused, the same call below moves the focus to the one given.
    EXPECT_EQ(host.FocusHandOver(window, &other, 0), 1);
    EXPECT_EQ(window->focusPending, 0);
    EXPECT_EQ(window->focusedView, nullptr);
    window->focusedView = view;
    EXPECT_EQ(host.FocusHandOver(window, &other, 0), 1);
    EXPECT_EQ(window->focusedView, &other);
    EXPECT_EQ(host.FocusHandOver(nullptr, &other, 0), RC_BAD_ARGUMENT);

    // The window's document stays in the shared table.
    EXPECT_EQ(host.IsDocumentUnshared(window, document), 0);
    EXPECT_EQ(host.IsDocumentUnshared(window, &other), 1);
    EXPECT_EQ(host.Reserved2(window, view), 1);
    EXPECT_EQ(host.Reserved9(window, view), 0);
    EXPECT_EQ(host.Reserved15(window, view), -1);
    EXPECT_EQ(host.RequestBackground(window, view, 0, nullptr), 1);
    EXPECT_EQ(host.ChildLoadState(window, view, 1), 1);

    RECT area = {0, 10, 0, 10};
    // Set to 0 first, so that the 2 found below can only come from this call.
    ViewOf(window)->geometryMode = 0;
    EXPECT_EQ(PLAN_SetViewGeometry(window, &area), 1);
    EXPECT_EQ(ViewOf(window)->geometryMode, 2);
}

}  // namespace
}  // namespace engine_test
