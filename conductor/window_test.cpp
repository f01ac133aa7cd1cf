// Window records: history, Back, Forward and Reload over the window's
// document cache, the revisit rule for posted forms, teardown and find.
#include "conductor/window.h"

#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "conductor/blankview.h"
#include "conductor/doclimit.h"
#include "conductor/tempfiles.h"
#include "conductor/viewhost.h"
#include "include/window_services.h"
#include "conductor/testdata/engine_fixture.h"
#include "testing/tempdir.h"

namespace engine_test {
namespace {

using WindowTest = EngineTest;

// Loads a URL into the window and shows its document.
FakeView *Visit(EngineTest *bench, Plan *window, const char *url, const char *method = "GET",
                PostData *post = nullptr) {
    size_t before = bench->started.size();
    EXPECT_EQ(EngineTest::Load(window, url, 0, 0, method, post), 1);
    if (bench->started.size() == before) return EngineTest::ViewOf(window);
    bench->Finish(bench->started.back().record, 1, false);
    return EngineTest::ViewOf(window);
}

TEST_F(WindowTest, BackShowsCachedViewsAndLoadsEvictedOnesAgain) {
    Plan *window = PLAN_Alloc(1);  // Doc_Cache_Size 2
    FakeView *a = Visit(this, window, "http://h/a");
    FakeView *b = Visit(this, window, "http://h/b");
    FakeView *c = Visit(this, window, "http://h/c");
    EXPECT_EQ(started.size(), 3u);
    EXPECT_TRUE(a->destroyed);  // pushed out of the last slot
    EXPECT_FALSE(b->destroyed);
    EXPECT_EQ(PLAN_HistoryCount(window), 3);
    EXPECT_EQ(PLAN_CanGoBack(window), 1);
    EXPECT_EQ(PLAN_CanGoForward(window), 0);

    PLAN_GoBack(window);  // b from the cache, no request
    EXPECT_EQ(started.size(), 3u);
    EXPECT_EQ(ViewOf(window), b);
    EXPECT_EQ(b->active, 1);
    EXPECT_EQ(c->active, 0);
    EXPECT_STREQ(window->url, "http://h/b");
    EXPECT_EQ(PLAN_HistoryCount(window), 3);
    EXPECT_STREQ(PLAN_CurrentHistoryEntry(window)->url, "http://h/b");

    PLAN_GoBack(window);  // a was evicted: loaded anew, kept out of the history
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[3].url, "http://h/a");
    EXPECT_NE(started[3].record->loadFlags & LOAD_HISTORY_NAVIGATION, 0u);
    Finish(started[3].record, 1, false);
    EXPECT_EQ(PLAN_HistoryCount(window), 3);
    EXPECT_EQ(PLAN_CanGoBack(window), 0);
    EXPECT_EQ(PLAN_CanGoForward(window), 1);

    PLAN_GoForward(window);  // b again from the cache
    EXPECT_EQ(started.size(), 4u);
    EXPECT_EQ(ViewOf(window), b);
}

TEST_F(WindowTest, FragmentsTravelWithTheHistory) {
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/a#part");
    FakeView *a = ViewOf(window);
    EXPECT_EQ(a->fragment, "part");
    Visit(this, window, "http://h/b");
    PLAN_GoBack(window);
    EXPECT_EQ(ViewOf(window), a);
    EXPECT_EQ(a->fragment, "part");
    EXPECT_STREQ(PLAN_CurrentHistoryEntry(window)->fragment, "part");
}

TEST_F(WindowTest, PostedFormsAreShownAgainOnlyFromTheCache) {
    Plan *window = PLAN_Alloc(1);
    PostData post = {"q=1", 3, "application/x-www-form-urlencoded"};
    FakeView *result = Visit(this, window, "http://h/search", "POST", &post);
    Visit(this, window, "http://h/next");
    PLAN_GoBack(window);  // the posted page from the cache, never posted again
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(ViewOf(window), result);
    PLAN_GoForward(window);

    // Another body whose bytes XOR alike is another document.
    PostData other = {"q=1", 3, "application/x-www-form-urlencoded"};
    other.data = "1=q";
    Visit(this, window, "http://h/search", "POST", &other);
    EXPECT_EQ(started.size(), 3u);
}

TEST_F(WindowTest, BackSkipsPostsThatLeftTheCache) {
    SetPref("Doc_Cache_Size", "0");
    Plan *window = PLAN_Alloc(1);
    PostData post = {"q=1", 3, "text/plain"};
    FakeView *first = Visit(this, window, "http://h/search", "POST", &post);
    EXPECT_FALSE(first->destroyed);
    Visit(this, window, "http://h/search", "POST", &post);
    EXPECT_TRUE(first->destroyed);  // no cache: replaced views go
    ASSERT_EQ(started.size(), 2u);
    PLAN_GoBack(window);
    // Nothing loads; the position runs before the first entry.
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(PLAN_CanGoBack(window), 0);
    EXPECT_EQ(PLAN_CurrentHistoryEntry(window), nullptr);
    EXPECT_EQ(PLAN_CanGoForward(window), 1);
}

TEST_F(WindowTest, ReloadDropsTheCachedViewAndAsksAgain) {
    Plan *window = PLAN_Alloc(1);
    FakeView *a = Visit(this, window, "http://h/a", "GET");
    PLAN_Reload(window);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[1].headers.find("pragma: no-cache"), std::string::npos);
    EXPECT_EQ(started[1].flags & URL_RELOAD, URL_RELOAD);
    Finish(started[1].record, 1, false);
    EXPECT_TRUE(a->destroyed);
    EXPECT_EQ(PLAN_FindCachedDocument(window->requestKey, window), 0);
    EXPECT_EQ(window->docCache[1].key, nullptr);
    EXPECT_EQ(PLAN_HistoryCount(window), 1);
}

// A fresh load of another document (a form sent) keeps the page it left in
// the cache, with what was entered in it, for Back.
TEST_F(WindowTest, AFreshLoadOfAnotherDocumentKeepsThePageItLeft) {
    Plan *window = PLAN_Alloc(1);
    FakeView *form = Visit(this, window, "http://h/form");
    ASSERT_EQ(
        Load(window, "http://h/result?q=1", LOAD_SKIP_DOC_CACHE | LOAD_SKIP_SHARED | LOAD_RELOAD),
        1);
    Finish(started.back().record, 1, false);
    EXPECT_FALSE(form->destroyed);
    PLAN_GoBack(window);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(ViewOf(window), form);
}

TEST_F(WindowTest, ANewDocumentAfterBackDropsTheLaterEntries) {
    Plan *window = PLAN_Alloc(1);
    SetPref("Doc_Cache_Size", "4");
    Plan *big = PLAN_Alloc(1);
    for (const char *url : {"http://h/1", "http://h/2", "http://h/3"}) Visit(this, big, url);
    PLAN_GoBack(big);
    PLAN_GoBack(big);
    Visit(this, big, "http://h/4");
    EXPECT_EQ(PLAN_HistoryCount(big), 2);
    EXPECT_EQ(PLAN_CanGoForward(big), 0);
    EXPECT_STREQ(PLAN_CurrentHistoryEntry(big)->url, "http://h/4");
    EXPECT_EQ(PLAN_HistoryCount(window), 0);
}

TEST_F(WindowTest, ADocumentShownAnewTakesOverItsSlot) {
    Plan *window = PLAN_Alloc(1);
    FakeView *old = Visit(this, window, "http://h/a");
    ASSERT_EQ(Load(window, "http://h/a", LOAD_SKIP_DOC_CACHE), 1);
    Finish(started.back().record, 1, false);
    FakeView *fresh = ViewOf(window);
    ASSERT_NE(fresh, old);
    EXPECT_TRUE(old->destroyed);
    EXPECT_EQ(window->docCache[0].view, fresh);
    EXPECT_EQ(window->docCache[1].key, nullptr);
}

// A page cut at the document limit holds up to the limit: however the user
// leaves it, its view goes at once instead of waiting in the cache for Back,
// and going back asks the server again (where the cut is told again). An
// uncut page stays in the cache.
TEST_F(WindowTest, APageCutAtTheDocumentLimitIsNotKeptOnceLeft) {
    SetPref("Doc_Cache_Size", "4");
    const char *const cutUrl = "http://h/endless";
    // The media stage reaching the limit while the page arrives.
    const auto cutAtTheLimit = [](RequestRecord *record) {
        CD_ReportDocumentCut(&CD_MediaStageTable, record);
    };
    // Loads the endless page, shown as it arrives and then cut.
    auto visitCut = [this, cutUrl, cutAtTheLimit](Plan *window) {
        whileArriving = cutAtTheLimit;
        FakeView *view = Visit(this, window, cutUrl);
        whileArriving = nullptr;
        return view;
    };
    auto requestsFor = [this](const std::string &url) {
        return std::count_if(started.begin(), started.end(),
                             [&url](const Started &s) { return s.url == url; });
    };
    struct Way {
        const char *name;
        std::function<void(Plan *)> leave;  // leaves the cut page shown in the window
        int requests;                       // for the cut page in all
    };
    const Way ways[] = {
        {"a link or a typed URL", [this](Plan *w) { Visit(this, w, "http://h/next"); }, 1},
        {"Back", [](Plan *w) { PLAN_GoBack(w); }, 1},
        {"the same page asked for again", [this, cutUrl](Plan *w) { Visit(this, w, cutUrl); }, 2},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        Plan *window = PLAN_Alloc(1);
        FakeView *before = Visit(this, window, "http://h/before");
        const auto asked = requestsFor(cutUrl);
        FakeView *cut = visitCut(window);
        ASSERT_NE(cut, before);
        char *beforeKey = CD_MakeWindowKey("GET", "http://h/before", nullptr, 0, 0);
        way.leave(window);
        EXPECT_TRUE(cut->destroyed);
        for (int i = 0; i < window->docCacheCount; ++i) EXPECT_NE(window->docCache[i].view, cut);
        EXPECT_FALSE(before->destroyed);
        EXPECT_GE(PLAN_FindCachedDocument(beforeKey, window), 0);
        MEM_Free(beforeKey);
        EXPECT_EQ(requestsFor(cutUrl), asked + way.requests);
    }

    // Forward from a cut page loaded again by Back; Back to it asks again.
    Plan *window = PLAN_Alloc(1);
    visitCut(window);
    FakeView *next = Visit(this, window, "http://h/next");
    const auto asked = requestsFor(cutUrl);
    PLAN_GoBack(window);
    ASSERT_EQ(requestsFor(cutUrl), asked + 1);
    whileArriving = cutAtTheLimit;
    Finish(started.back().record, 1, false);
    whileArriving = nullptr;
    FakeView *again = ViewOf(window);
    PLAN_GoForward(window);
    EXPECT_EQ(ViewOf(window), next);  // from the cache
    EXPECT_TRUE(again->destroyed);
    PLAN_GoBack(window);
    EXPECT_EQ(requestsFor(cutUrl), asked + 2);
}

// A page that did not come whole, stopped while it came or given up for
// another, or whose transfer failed, is not shown again from the window's
// cache: asked for again or by Back, it is fetched again. The same page
// once whole comes from the cache.
TEST_F(WindowTest, APageThatDidNotComeWholeIsFetchedAgain) {
    SetPref("Doc_Cache_Size", "4");
    const char *const url = "http://h/trickle";
    auto requestsFor = [this](const std::string &u) {
        return std::count_if(started.begin(), started.end(),
                             [&u](const Started &s) { return s.url == u; });
    };
    struct Ending {
        const char *name;
        std::function<void(Plan *, RequestRecord *)> end;
    };
    const Ending endings[] = {
        {"Stop", [](Plan *w, RequestRecord *) { PLAN_Stop(w); }},
        {"a failed transfer", [](Plan *, RequestRecord *r) { Complete(r, RC_NETWORK_ERROR); }},
        {"another page asked for",
         [](Plan *w, RequestRecord *) { ASSERT_EQ(Load(w, "http://h/other"), 1); }},
        {"a frame still loading",
         [](Plan *w, RequestRecord *r) {
             ASSERT_EQ(Load(w, "http://h/frame", 0, TARGET_FRAME), 1);
             Complete(r, 1);
             PLAN_Stop(w);
         }},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        Plan *window = PLAN_Alloc(1);
        Visit(this, window, "http://h/before");
        ASSERT_EQ(Load(window, url), 1);
        RequestRecord *record = started.back().record;
        Arrive(record, 1, false);
        FakeView *cut = ViewOf(window);
        ending.end(window, record);
        EXPECT_EQ(window->holdsCutDocument, 1);
        FakeView *next = Visit(this, window, "http://h/next");
        EXPECT_TRUE(cut->destroyed);
        for (int i = 0; i < window->docCacheCount; ++i) EXPECT_NE(window->docCache[i].view, cut);

        // Back asks again; once whole, the page stays for the next Back.
        auto asked = requestsFor(url);
        PLAN_GoBack(window);
        ASSERT_EQ(requestsFor(url), asked + 1);
        Finish(started.back().record, 1, false);
        FakeView *whole = ViewOf(window);
        PLAN_GoForward(window);
        EXPECT_EQ(ViewOf(window), next);
        PLAN_GoBack(window);
        EXPECT_EQ(ViewOf(window), whole);
        EXPECT_EQ(requestsFor(url), asked + 1);

        // Typed again while it still comes: asked for again.
        ASSERT_EQ(Load(window, url, LOAD_SKIP_DOC_CACHE), 1);
        Arrive(started.back().record, 1, false);
        cut = ViewOf(window);
        asked = requestsFor(url);
        ASSERT_EQ(Load(window, url), 1);
        EXPECT_EQ(requestsFor(url), asked + 1);
        Finish(started.back().record, 1, false);
        EXPECT_TRUE(cut->destroyed);
        EXPECT_NE(ViewOf(window), cut);
    }
}

TEST_F(WindowTest, TheCachedUrlIsKeptWholeEvenWithAStar) {
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/a*b");
    Visit(this, window, "http://h/c");
    PLAN_GoBack(window);
    EXPECT_STREQ(window->url, "http://h/a*b");
}

TEST_F(WindowTest, BusyLevelsSelectViewModes) {
    Plan *window = PLAN_Alloc(1);
    FakeView *view = Visit(this, window, "http://h/a");
    const int modes[][2] = {{0, 3}, {1, 3}, {2, 2}, {3, 1}, {5, 1}};
    for (const auto &pair : modes) {
        busyLevel = pair[0];
        PLAN_SyncViewMode(window);
        EXPECT_EQ(view->mode, pair[1]) << pair[0];
    }
    view->mode = 99;
    for (int level : {4, 6}) {
        busyLevel = level;
        PLAN_SyncViewMode(window);
        EXPECT_EQ(view->mode, 99) << level;
    }
}

TEST_F(WindowTest, ClosingAWindowLeavesSharedRequestsRunning) {
    Plan *leaving = PLAN_Alloc(1);
    Plan *staying = PLAN_Alloc(1);
    ASSERT_EQ(Load(leaving, "http://h/page"), 1);
    ASSERT_EQ(Load(staying, "http://h/page"), 1);
    PLAN_ReleaseDocuments(leaving);
    PLAN_Free(leaving);
    EXPECT_TRUE(cancelled.empty());
    RequestRecord *record = started[0].record;
    ASSERT_TRUE(CD_IsLiveRequest(record));
    // The gone window's waiter is detached; the other is shown the page.
    FakeDocument *document = Finish(record);
    EXPECT_EQ(ViewOf(staying)->document, document);
}

TEST_F(WindowTest, ClosingNeverHangsOnARequestThatDoesNotEnd) {
    completeOnCancel = false;
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/slow"), 1);
    RequestRecord *record = started[0].record;
    PLAN_ReleaseDocuments(window);  // waits at most the drain deadline
    PLAN_Free(window);
    EXPECT_EQ(cancelled.size(), 1u);
    // When the request ends later it finds no window to touch.
    ASSERT_TRUE(CD_IsLiveRequest(record));
    Complete(record, -5);
    EXPECT_FALSE(CD_IsLiveRequest(record));
}

TEST_F(WindowTest, ClosingDrainsRequestsThatEndWhenCancelled) {
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/a");
    ASSERT_EQ(Load(window, "http://h/b"), 1);
    PLAN_ReleaseDocuments(window);
    EXPECT_EQ(CD_LiveRequestCount(), 0);
    EXPECT_EQ(LiveViews(), 0);
    PLAN_Free(window);
}

TEST_F(WindowTest, FindAsksTheViewWithTheWindowsOptions) {
    Plan *window = PLAN_Alloc(1);
    EXPECT_EQ(PLAN_Find(window), 0);  // no view yet
    Visit(this, window, "http://h/a");
    snprintf(window->findText, sizeof window->findText, "needle");
    EXPECT_EQ(PLAN_FindWithOption(window), 1);
    window->findOption = 1;
    EXPECT_EQ(PLAN_Find(window), 1);
    EXPECT_EQ(findTexts, (std::vector<std::string>{"needle/1", "needle/2"}));
}

TEST_F(WindowTest, HomeBecomesTheCurrentDocument) {
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/home");
    EXPECT_EQ(PLAN_SetHomeToCurrent(window), 1);
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Home_URL"), "http://h/home");
}

TEST_F(WindowTest, WindowListAndLastBrowserWindow) {
    Plan *first = PLAN_Alloc(1);
    EXPECT_EQ(PLAN_IsLastBrowserWindow(first), 1);
    Plan *viewer = PLAN_Alloc(4);
    EXPECT_EQ(viewer->pending, nullptr);
    EXPECT_EQ(PLAN_IsLastBrowserWindow(first), 1);
    Plan *second = PLAN_Alloc(1);
    EXPECT_EQ(PLAN_First(), second);
    EXPECT_EQ(PLAN_IsLastBrowserWindow(first), 0);
    EXPECT_EQ(PLAN_IsLastBrowserWindow(viewer), 0);
    EXPECT_EQ(first->focusPending, 1);
}

TEST_F(WindowTest, ViewSourceOpensTheSavedSourceInANewWindowThatOwnsIt) {
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/a");
    ASSERT_EQ(PLAN_ViewSource(window), 1);
    Plan *source = PLAN_First();
    ASSERT_NE(source, window);
    ASSERT_NE(source->viewSourceFile, nullptr);
    const std::string path = source->viewSourceFile;
    EXPECT_EQ(path.substr(path.size() - 4), ".txt");
    ASSERT_EQ(started.back().scheme, "file");
    EXPECT_EQ(started.back().url, "file://" + path);
    EXPECT_EQ(started.back().record->window, source);
    // The copy never enters the disk cache, whatever the page was loaded with.
    EXPECT_NE(started.back().record->loadFlags & LOAD_NO_DISK_CACHE, 0u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "<p>source</p>");
    // Shown, the copy is titled with the page's address, not the file's name.
    snprintf(source->url, sizeof source->url, "file://%s", path.c_str());
    snprintf(source->title, sizeof source->title, "%s", path.c_str());
    EXPECT_STREQ(PLAN_GetTitleText(source), "http://h/a");
    PLAN_ReleaseDocuments(source);
    PLAN_Free(source);
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // gone with its window
}

// The copy goes to the run's temporary folder; a run that may write nothing
// to disk, or whose folder takes no file, makes no copy and no window and
// says why.
TEST_F(WindowTest, ViewSourceWritesOnlyWhereTheRunsTemporaryFilesGo) {
    testsupport::TempDir made("ostrel-viewsource");
    const std::string folder = made.path;
    ASSERT_FALSE(folder.empty());
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/a");
    TEMP_SetFolder((folder + "/").c_str());
    ASSERT_EQ(PLAN_ViewSource(window), 1);
    Plan *source = PLAN_First();
    ASSERT_NE(source, window);
    ASSERT_NE(source->viewSourceFile, nullptr);
    EXPECT_EQ(std::string(source->viewSourceFile).rfind(folder + "/", 0), 0u)
        << source->viewSourceFile;
    PLAN_ReleaseDocuments(source);
    PLAN_Free(source);

    const struct {
        std::string folder, said;
    } refused[] = {
        {"", "this run writes nothing to disk"},
        {folder + "/missing",
         "no temporary file could be made in " + folder + "/missing (No such file or directory)"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.folder);
        TEMP_SetFolder(c.folder.c_str());
        events.clear();
        const size_t loads = started.size();
        EXPECT_EQ(PLAN_ViewSource(window), 0);
        EXPECT_EQ(PLAN_First(), window);  // no window
        EXPECT_EQ(started.size(), loads);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0].find(c.said), std::string::npos) << events[0];
    }
    TEMP_SetFolder("/tmp");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(WindowTest, PrintHandsTheViewToTheOutputHandler) {
    Plan *window = PLAN_Alloc(1);
    FakeView *view = Visit(this, window, "http://h/a");
    window->documentArea = &printResult;  // stands for the widget
    ASSERT_EQ(PLAN_Print(window), 1);
    EXPECT_EQ(printedView, view);
    ASSERT_NE(printClientApi, nullptr);
    void *parent = nullptr;
    EXPECT_EQ(printClientApi->GetParentWindow(printClient, nullptr, &parent), 1);
    EXPECT_EQ(parent, &printResult);
    EXPECT_EQ(printClientApi->Notify(printClient, nullptr, 0), 1);
    EXPECT_EQ(printClientApi->Release(printClient, nullptr, 1), 1);  // frees the client
    printResult = -3;  // a refused job frees its client at once
    EXPECT_EQ(PLAN_Print(window), 0);
}

TEST_F(WindowTest, PrintJobsAreCancelledBeforeTheirViewIsDestroyed) {
    // Without a document cache a view goes as soon as another is shown.
    SetPref("Doc_Cache_Size", "0");
    Plan *window = PLAN_Alloc(1);
    FakeView *a = Visit(this, window, "http://h/a");
    ASSERT_EQ(PLAN_Print(window), 1);
    Visit(this, window, "http://h/b");
    EXPECT_TRUE(a->destroyed);
    EXPECT_EQ(printCancels, std::vector<std::string>{"view alive"});
    // A job that has ended is left alone.
    ASSERT_EQ(PLAN_Print(window), 1);
    printClientApi->Release(printClient, printedView, 1);
    Visit(this, window, "http://h/c");
    EXPECT_EQ(printCancels.size(), 1u);
    PLAN_ReleaseDocuments(window);
    PLAN_Free(window);

    // With a cache a hidden view keeps printing; eviction, reload and
    // closing the window end its jobs.
    SetPref("Doc_Cache_Size", "2");
    printCancels.clear();
    window = PLAN_Alloc(1);
    FakeView *x = Visit(this, window, "http://h/x");
    ASSERT_EQ(PLAN_Print(window), 1);
    Visit(this, window, "http://h/y");
    EXPECT_TRUE(printCancels.empty());
    Visit(this, window, "http://h/z");
    EXPECT_TRUE(x->destroyed);
    EXPECT_EQ(printCancels, std::vector<std::string>{"view alive"});
    FakeView *z = ViewOf(window);
    ASSERT_EQ(PLAN_Print(window), 1);
    PLAN_Reload(window);
    Finish(started.back().record, 1, false);
    EXPECT_TRUE(z->destroyed);
    EXPECT_EQ(printCancels.size(), 2u);
    ASSERT_EQ(PLAN_Print(window), 1);
    PLAN_ReleaseDocuments(window);
    EXPECT_EQ(printCancels, std::vector<std::string>(3, "view alive"));
}

TEST_F(WindowTest, PopupOperationsActOnTheElementsUrl) {
    Plan *window = PLAN_Alloc(1);
    FakeView *view = Visit(this, window, "http://h/page");
    window->popupView = view;
    char *url = PLAN_QueryElementURL(window, 4);
    EXPECT_STREQ(url, "http://h/link-of-page");
    MEM_Free(url);
    PLAN_OpenLink(window, 1, 16);
    EXPECT_EQ(started.back().url, "http://h/image-of-page");
    EXPECT_NE(started.back().headers.find("Referer: http://h/page\r\n"), std::string::npos);
    PLAN_OpenLink(window, 3, 4);
    EXPECT_EQ(started.back().record->targetKind, TARGET_SAVE);
    EXPECT_NE(started.back().record->loadFlags & LOAD_SKIP_SHARED, 0u);
    PLAN_OpenLink(window, 2, 4);
    EXPECT_NE(started.back().record->window, window);
    EXPECT_EQ(started.back().record->window, PLAN_First());
    PLAN_LoadPopupImage(window);
    EXPECT_EQ(events.back(), "load image");
    EXPECT_EQ(listsOut, 0);
}

TEST_F(WindowTest, AFailedFrameLoadPutsABlankViewInTheFrame) {
    Plan *window = PLAN_Alloc(1);
    Visit(this, window, "http://h/frameset");
    startResult = -13;
    int frame = 0;
    LoadRequest load;
    LOADREQ_Init(&load, "http://h/frame", "GET");
    EXPECT_EQ(CD_LoadURL(&load, {window, nullptr, 0, TARGET_FRAME, &frame}), 1);
    EXPECT_EQ(attached, std::vector<std::string>{"1"});
    ASSERT_NE(attachedChild, nullptr);
    BLANK_ViewApi.Destroy(attachedChild);
}

std::string g_title;

int Titled(Plan *, const char *text) {
    g_title = text;
    return 0;
}

class TitleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static const WindowServices kTitles = {nullptr, Titled};
        CD_SetWindowServices(&kTitles);
    }
    void TearDown() override { CD_SetWindowServices(nullptr); }
};

TEST_F(TitleTest, TitleTexts) {
    Plan window{};
    std::string title48(48, 't'), title49(49, 'u');
    snprintf(window.title, sizeof window.title, "%s", title48.c_str());
    EXPECT_EQ(PLAN_GetTitleText(&window), title48);
    snprintf(window.title, sizeof window.title, "%s", title49.c_str());
    EXPECT_EQ(PLAN_GetTitleText(&window), std::string(45, 'u') + "...");
    // Two long titles in a row each give exactly 48 characters.
    snprintf(window.title, sizeof window.title, "%s", std::string(60, 'v').c_str());
    EXPECT_EQ(strlen(PLAN_GetTitleText(&window)), 48u);

    // Without a title: the shortened URL, or "Untitled" without a URL.
    window.title[0] = '\0';
    snprintf(window.url, sizeof window.url, "http://example.com/a.html");
    EXPECT_STREQ(PLAN_GetTitleText(&window), "http://example.com/a.html");
    window.url[0] = '\0';
    EXPECT_STREQ(PLAN_GetTitleText(&window), "Untitled");

    snprintf(window.title, sizeof window.title, "Home");
    PLAN_UpdateTitle(&window);
    EXPECT_EQ(g_title, "Home");
}

TEST_F(TitleTest, ShortenedUrls) {
    struct Case {
        std::string url;
        std::string expected;
    } cases[] = {
        {"http://example.com/short", "http://example.com/short"},
        // 60 characters, short last segment: host, "/..." and that segment.
        {"http://www.example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/c.html",
         "http://www.example.com/.../c.html"},
        // As many whole trailing segments as fit.
        {"http://www.example.com/aaaaaaaaaaaaaaaaaaaa/bbbbbbbb/c.html",
         "http://www.example.com/.../bbbbbbbb/c.html"},
    };
    for (const Case &c : cases) EXPECT_EQ(PLAN_ShortenUrl(c.url.c_str()), c.expected) << c.url;
    EXPECT_EQ(strlen(cases[1].url.c_str()), 60u);

    // No '/' in the path: "..." and the last 45 characters.
    std::string noPath = "http://" + std::string(53, 'h');
    ASSERT_EQ(noPath.size(), 60u);
    EXPECT_EQ(PLAN_ShortenUrl(noPath.c_str()), "..." + noPath.substr(15));
    EXPECT_EQ(strlen(PLAN_ShortenUrl(noPath.c_str())), 48u);
}

}  // namespace
}  // namespace engine_test
