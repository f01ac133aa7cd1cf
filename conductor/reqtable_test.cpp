// The shared request table: joining, showing without traffic, reloads,
// eviction, unsharing, cancelling and release.
#include "conductor/reqtable.h"

#include <algorithm>

#include "conductor/testdata/engine_fixture.h"

namespace engine_test {
namespace {

using SharedTableTest = EngineTest;

TEST_F(SharedTableTest, TwoWindowsJoinOneRequestAndALaterOneIsShownItsDocument) {
    Plan *first = PLAN_Alloc(1);
    Plan *second = PLAN_Alloc(1);
    Plan *third = PLAN_Alloc(1);
    ASSERT_EQ(Load(first, "http://h/page"), 1);
    events.clear();
    ASSERT_EQ(Load(second, "http://h/page"), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(events, std::vector<std::string>{"push 2"});
    RequestRecord *record = started[0].record;
    EXPECT_EQ(DLIST_Count(record->waiting), 2);
    EXPECT_EQ(DLIST_Count(second->pending), 1);

    FakeDocument *document = Finish(record);
    EXPECT_EQ(ViewOf(first)->document, document);
    EXPECT_EQ(ViewOf(second)->document, document);
    EXPECT_EQ(DLIST_Count(first->pending), 0);
    EXPECT_EQ(DLIST_Count(second->pending), 0);
    void *held = nullptr;
    EXPECT_EQ(REQTABLE_Lookup("http://h/page*GET*0*0x0*0x0", &held, nullptr, nullptr),
              REQTABLE_COMPLETE);
    EXPECT_EQ(held, document);

    // Complete: the third window is shown the same document, no request.
    ASSERT_EQ(Load(third, "http://h/page"), 1);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(ViewOf(third)->document, document);
    EXPECT_STREQ(third->url, "http://h/page");
}

TEST_F(SharedTableTest, NothingIsSharedWithoutAnImageCache) {
    SetPref("Image_Cache_Size", "0");
    Plan *first = PLAN_Alloc(1);
    Plan *second = PLAN_Alloc(1);
    ASSERT_EQ(Load(first, "http://h/page"), 1);
    ASSERT_EQ(Load(second, "http://h/page"), 1);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(REQTABLE_EntryCount(), 0);
}

TEST_F(SharedTableTest, OnlyPlainHttpLoadsShare) {
    Plan *first = PLAN_Alloc(1);
    Plan *second = PLAN_Alloc(1);
    // Other schemes, skip flags and attributes all start their own request.
    ASSERT_EQ(Load(first, "ftp://h/file"), 1);
    ASSERT_EQ(Load(second, "ftp://h/file"), 1);
    ASSERT_EQ(Load(first, "http://h/a"), 1);
    ASSERT_EQ(Load(second, "http://h/a", LOAD_SKIP_SHARED), 1);
    LoadRequest load;
    LOADREQ_Init(&load, "http://h/a", "GET");
    char name[] = "MARGINWIDTH", value[] = "4";
    char *names[] = {name}, *values[] = {value};
    load.attr_count = 1;
    load.attr_names = names;
    load.attr_values = values;
    ASSERT_EQ(CD_LoadURL(&load, {second, nullptr, 0, TARGET_FRAME}), 1);
    EXPECT_EQ(started.size(), 5u);
    EXPECT_EQ(started[4].attrCount, 1);
    // The frame's waiter keeps its own copy of the attributes.
    auto *waiter = static_cast<WaitingWindow *>(started[4].record->waiting->head.next->data);
    ASSERT_EQ(waiter->attrCount, 1);
    EXPECT_STREQ(waiter->attrNames[0], "MARGINWIDTH");
    EXPECT_STREQ(waiter->attrValues[0], "4");
    EXPECT_NE(waiter->attrNames[0], name);
}

TEST_F(SharedTableTest, ReloadStartsAfreshAndTheSamePageJoinsTheReload) {
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/page"), 1);
    ASSERT_EQ(Load(window, "http://h/logo.gif", 0, TARGET_FRAME), 1);
    Finish(started[1].record, 0);
    ASSERT_EQ(started.size(), 2u);
    // The page is reloaded: its frames and images are reloaded too.
    ASSERT_EQ(Load(window, "http://h/page", LOAD_RELOAD), 1);
    ASSERT_EQ(started.size(), 3u);
    ASSERT_EQ(Load(window, "http://h/logo.gif", 0, TARGET_FRAME), 1);
    ASSERT_EQ(started.size(), 4u);
    EXPECT_NE(started[3].headers.find("pragma: no-cache"), std::string::npos);
    // The same image again on the reloaded page joins the reload's request.
    ASSERT_EQ(Load(window, "http://h/logo.gif", 0, TARGET_FRAME), 1);
    EXPECT_EQ(started.size(), 4u);
    EXPECT_EQ(DLIST_Count(started[3].record->waiting), 2);
}

TEST_F(SharedTableTest, EvictionKeepsDocumentsInUseAndPendingEntries) {
    SetPref("Image_Cache_Size", "1");
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/a.gif", 0, TARGET_SAVE), 1);
    FakeDocument *onScreen = Finish(started[0].record, 1);
    ASSERT_EQ(Load(window, "http://h/b.gif", 0, TARGET_SAVE), 1);
    // The image still shown survives: the table briefly holds two entries.
    EXPECT_EQ(REQTABLE_EntryCount(), 2);
    EXPECT_FALSE(onScreen->destroyed);
    FakeDocument *second = Finish(started[1].record, 0);
    onScreen->uses = 0;
    ASSERT_EQ(Load(window, "http://h/c.gif", 0, TARGET_SAVE), 1);
    // Trimmed to the limit before the new entry: the oldest unused one goes.
    EXPECT_TRUE(onScreen->destroyed);
    EXPECT_FALSE(second->destroyed);
    EXPECT_EQ(REQTABLE_HoldsDocument(onScreen), 0);
    EXPECT_EQ(REQTABLE_HoldsDocument(second), 1);
    EXPECT_EQ(REQTABLE_EntryCount(), 2);
}

TEST_F(SharedTableTest, UnsharingGivesLaterWaitersRequestsOfTheirOwn) {
    Plan *first = PLAN_Alloc(1);
    Plan *second = PLAN_Alloc(1);
    ASSERT_EQ(Load(first, "http://h/page"), 1);
    ASSERT_EQ(Load(second, "http://h/page"), 1);
    RequestRecord *record = started[0].record;
    events.clear();
    EXPECT_EQ(REQTABLE_Unshare(record), REQTABLE_DONE);
    EXPECT_EQ(REQTABLE_EntryCount(), 0);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].url, "http://h/page");
    EXPECT_EQ(started[1].record->window, second);
    EXPECT_NE(started[1].record->loadFlags & LOAD_UNSHARED, 0u);
    EXPECT_EQ(DLIST_Count(record->waiting), 1);
    EXPECT_EQ(DLIST_Count(second->pending), 1);
    // The second window's old load gave way to its own: one progress each.
    EXPECT_EQ(std::count(events.begin(), events.end(), "pop"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "push 3"), 1);
}

TEST_F(SharedTableTest, CancellingStopsARequestOnlyWhenNobodyWantsIt) {
    completeOnCancel = false;
    Plan *first = PLAN_Alloc(1);
    Plan *second = PLAN_Alloc(1);
    ASSERT_EQ(Load(first, "http://h/page"), 1);
    ASSERT_EQ(Load(second, "http://h/page"), 1);
    // Each window settles at its cancel, not when the request ends.
    auto pops = [&] { return std::count(events.begin(), events.end(), "pop"); };
    events.clear();
    PLAN_CancelRequests(first);
    EXPECT_EQ(pops(), 1);
    EXPECT_TRUE(cancelled.empty());
    EXPECT_EQ(REQTABLE_EntryCount(), 1);
    PLAN_CancelRequests(second);
    EXPECT_EQ(pops(), 2);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0], started[0].record->handlerRequest);
    EXPECT_EQ(started[0].record->cancelled, 1);
    // A stopped request is never joined again.
    EXPECT_EQ(REQTABLE_EntryCount(), 0);
    Complete(started[0].record, -5);
    EXPECT_EQ(DLIST_Count(first->pending), 0);
    EXPECT_EQ(DLIST_Count(second->pending), 0);
    EXPECT_EQ(pops(), 2);
}

TEST_F(SharedTableTest, AFailedRequestIsNeverReused) {
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/page", 0, TARGET_SAVE), 1);
    Complete(started[0].record, -13);
    EXPECT_EQ(REQTABLE_EntryCount(), 0);
    ASSERT_EQ(Load(window, "http://h/page", 0, TARGET_SAVE), 1);
    EXPECT_EQ(started.size(), 2u);
}

// A shared document whose request failed or was stopped once it was shown
// holds only part of what was sent: later loads ask for it again, and the
// windows that show it keep it until they let it go.
TEST_F(SharedTableTest, ADocumentThatDidNotComeWholeIsNotSharedAgain) {
    for (int status : {RC_ABORTED, RC_NETWORK_ERROR}) {
        SCOPED_TRACE(status);
        const std::string url = "http://h/picture" + std::to_string(status);
        Plan *window = PLAN_Alloc(1);
        ASSERT_EQ(Load(window, url.c_str()), 1);
        RequestRecord *record = started.back().record;
        FakeDocument *part = Arrive(record);
        EXPECT_EQ(REQTABLE_Lookup((url + "*GET*0*0x0*0x0").c_str(), nullptr, nullptr, nullptr),
                  REQTABLE_COMPLETE);
        if (status == RC_ABORTED) {
            PLAN_Stop(window);
        } else {
            Complete(record, status);
        }
        EXPECT_EQ(REQTABLE_Lookup((url + "*GET*0*0x0*0x0").c_str(), nullptr, nullptr, nullptr),
                  REQTABLE_ABSENT);
        EXPECT_EQ(ViewOf(window)->document, part);

        Plan *other = PLAN_Alloc(1);
        const size_t before = started.size();
        ASSERT_EQ(Load(other, url.c_str()), 1);
        EXPECT_EQ(started.size(), before + 1);
    }
}

}  // namespace
}  // namespace engine_test
