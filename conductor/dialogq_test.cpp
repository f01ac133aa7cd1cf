// The dialog request queue: queueing, the exclusive limit, completion and
// release.
#include "conductor/dialogq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;
int g_startStatus;  // what Start leaves in the status word (0: untouched)
int g_startResult = 1;
bool g_finishReleases = true;

struct Requester {
    std::string name;
    DialogRequest *request = nullptr;
    int status = -9;
};

void OnRelease(void *context) {
    g_events.push_back("release " + static_cast<Requester *>(context)->name);
}

int OnStart(void *, void *context, DialogRequest *, int *result, int *status) {
    g_events.push_back("start " + static_cast<Requester *>(context)->name);
    *result = 7;
    if (g_startStatus) *status = g_startStatus;
    return g_startResult;
}

int OnFinish(void *context, DialogRequest *request, int *, int how) {
    auto *requester = static_cast<Requester *>(context);
    g_events.push_back("finish " + requester->name + " " + std::to_string(how));
    if (g_finishReleases) CD_DialogApi.Release(context, request);
    return 1;
}

const DialogCallbacks kCallbacks = {OnRelease, OnStart, OnFinish};

class DialogQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_events.clear();
        g_startStatus = 0;
        g_startResult = 1;
        g_finishReleases = true;
    }
    void TearDown() override { CD_FreeDialogQueue(); }
    int Open(Requester &r, uint32_t flags, intptr_t argument = 0) {
        return CD_DialogApi.OpenWithArg(nullptr, &r, &kCallbacks, &r.request, &r.status, flags,
                                        argument);
    }
    using Events = std::vector<std::string>;
};

TEST_F(DialogQueueTest, ExclusiveRequestsOpenOneAtATime) {
    Requester a{"a"}, b{"b"};
    ASSERT_EQ(Open(a, DIALOG_EXCLUSIVE), 1);
    ASSERT_EQ(Open(b, DIALOG_EXCLUSIVE), 1);
    EXPECT_EQ(a.status, DIALOG_STATUS_QUEUED);
    EXPECT_TRUE(g_events.empty());

    EXPECT_EQ(CD_DialogQueueStep(), 1);
    EXPECT_EQ(g_events, (Events{"start a"}));
    EXPECT_EQ(a.request->state, DIALOG_OPEN);
    EXPECT_EQ(a.request->result, 7);
    EXPECT_EQ(b.request->state, DIALOG_PENDING);
    EXPECT_EQ(CD_DialogQueueStep(), 0);

    // The user closes a's dialog: the next step finishes and releases it,
    // which lets b open further down the same walk.
    EXPECT_EQ(CD_DialogApi.Finish(nullptr, a.request, &a.status), 1);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(CD_DialogQueueStep(), 1);
    EXPECT_EQ(g_events, (Events{"start a", "finish a 1", "release a", "start b"}));
    EXPECT_EQ(b.request->state, DIALOG_OPEN);
}

TEST_F(DialogQueueTest, UnitComesBackWhenTheStepFreesAFinishedRequest) {
    g_finishReleases = false;  // a Finish that leaves the request queued
    Requester a{"a"}, b{"b"};
    Open(a, DIALOG_EXCLUSIVE);
    Open(b, DIALOG_EXCLUSIVE);
    CD_DialogQueueStep();
    CD_DialogApi.Finish(nullptr, a.request, &a.status);
    CD_DialogQueueStep();  // frees a itself, and b may open
    EXPECT_EQ(g_events, (Events{"start a", "finish a 1", "start b"}));
}

TEST_F(DialogQueueTest, StartThatCompletesAtOnceIsReleasedInTheSameStep) {
    g_startStatus = DIALOG_STATUS_COMPLETED;
    Requester a{"a"}, b{"b"};
    Open(a, DIALOG_EXCLUSIVE);
    Open(b, DIALOG_EXCLUSIVE);
    EXPECT_EQ(CD_DialogQueueStep(), 1);
    // a completed and released its unit, so b got its turn in the same walk.
    EXPECT_EQ(g_events, (Events{"start a", "release a", "start b", "release b"}));
    EXPECT_EQ(CD_DialogQueueStep(), 0);
}

TEST_F(DialogQueueTest, FailingStartFinishesTheRequestAndGivesTheUnitBack) {
    g_startResult = -1;
    Requester a{"a"}, b{"b"};
    Open(a, DIALOG_EXCLUSIVE);
    Open(b, DIALOG_EXCLUSIVE);
    EXPECT_EQ(CD_DialogQueueStep(), 1);
    EXPECT_EQ(a.status, DIALOG_STATUS_DONE);
    EXPECT_EQ(g_events, (Events{"start a", "start b"}));
    g_startResult = 1;
    CD_DialogQueueStep();
    EXPECT_EQ(g_events,
              (Events{"start a", "start b", "finish a 1", "release a", "finish b 1", "release b"}));
}

TEST_F(DialogQueueTest, AtOnceRequests) {
    Requester a{"a"}, b{"b"}, c{"c"};
    ASSERT_EQ(Open(a, DIALOG_EXCLUSIVE | DIALOG_AT_ONCE), 1);
    EXPECT_EQ(g_events, (Events{"start a"}));
    EXPECT_EQ(a.request->state, DIALOG_OPEN);
    // A second exclusive request that must open now is refused.
    ASSERT_EQ(Open(b, DIALOG_EXCLUSIVE | DIALOG_AT_ONCE), 1);
    EXPECT_EQ(b.status, DIALOG_STATUS_REFUSED);
    EXPECT_EQ(b.request, nullptr);
    // An immediate start that fails answers Start's result and queues nothing.
    g_startResult = -4;
    EXPECT_EQ(Open(c, DIALOG_AT_ONCE), -4);
    EXPECT_EQ(c.status, DIALOG_STATUS_DONE);
    g_startResult = 1;
    CD_DialogApi.Release(&a, a.request);
    EXPECT_EQ(g_events.back(), "release a");
    EXPECT_EQ(CD_DialogQueueStep(), 0);
}

TEST_F(DialogQueueTest, EdgeResults) {
    Requester a{"a"};
    int status = -9;
    DialogRequest *request = nullptr;
    EXPECT_EQ(CD_DialogApi.Open(nullptr, &a, nullptr, &request, &status, 0), 1);
    EXPECT_EQ(status, DIALOG_STATUS_DONE);
    EXPECT_EQ(request, nullptr);
    EXPECT_EQ(CD_DialogQueueStep(), 0);
    EXPECT_EQ(CD_DialogApi.Open(nullptr, &a, &kCallbacks, nullptr, &status, 0), -2);
    EXPECT_EQ(CD_DialogApi.Finish(nullptr, nullptr, &status), 1);
    EXPECT_EQ(status, DIALOG_STATUS_COMPLETED);
    EXPECT_EQ(CD_DialogApi.Finish(nullptr, nullptr, nullptr), -2);
    CD_DialogApi.Release(&a, nullptr);
    EXPECT_TRUE(g_events.empty());

    // A request with an argument goes to the front of the queue.
    Requester b{"b"}, c{"c"};
    Open(b, 0);
    Open(c, 0, 5);
    CD_DialogQueueStep();
    EXPECT_EQ(g_events, (Events{"start c", "start b"}));
    EXPECT_EQ(c.request->argument, 5);
}

}  // namespace
