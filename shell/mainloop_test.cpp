#include <gtest/gtest.h>

#include <stdlib.h>

#include "shell/mainloop.h"

#include <X11/Intrinsic.h>

#include "runtime/thread.h"
#include "shell/startup.h"

namespace {

// A thread that wants `steps` more steps.
int Countdown(int state, void **data) {
    int *left = static_cast<int *>(*data);
    return --*left > 0 ? state + 1 : THR_FINISHED;
}

class IdleWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        THR_Init();
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
        MAIN_AppContext = app_;
        MAIN_Loop = MainLoopState{0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};
    }
    void TearDown() override {
        THR_Init();
        XtDestroyApplicationContext(app_);
        MAIN_AppContext = nullptr;
        unsetenv("KVD_IDLE");
    }
    // Calls the work procedure until it asks to be removed; the results.
    std::vector<bool> CallsUntilParked(int most = 20) {
        std::vector<bool> results;
        while ((int)results.size() < most) {
            results.push_back(MAIN_IdleWorkProc(nullptr) == True);
            if (results.back()) break;
        }
        return results;
    }
    // Waits (bounded) for the 50 ms timer to put the procedure back.
    bool TimerFires() {
        for (int i = 0; i < 100 && !MAIN_Loop.rearmed; i++) XtAppProcessEvent(app_, XtIMTimer);
        return MAIN_Loop.rearmed == 1;
    }
    XtAppContext app_ = nullptr;
};

TEST_F(IdleWorkTest, EmptyCallsParkBehindTheTimerAfterTheIdleLimit) {
    const struct {
        const char *value;  // KVD_IDLE; NULL: unset
        int emptyCalls;     // calls that stay installed before the one that parks
    } cases[] = {{nullptr, 0}, {"abc", 0}, {"0", 0}, {"3", 3}, {"-4", 0}};
    for (const auto &c : cases) {
        MAIN_Loop = MainLoopState{0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};
        if (c.value)
            setenv("KVD_IDLE", c.value, 1);
        else
            unsetenv("KVD_IDLE");
        std::vector<bool> results = CallsUntilParked();
        ASSERT_EQ(results.size(), size_t(c.emptyCalls + 1)) << (c.value ? c.value : "unset");
        EXPECT_TRUE(results.back());
        // The timer puts it back and the count starts again.
        EXPECT_TRUE(TimerFires()) << (c.value ? c.value : "unset");
        EXPECT_EQ(MAIN_Loop.idleCount, 0);
        EXPECT_EQ(CallsUntilParked().size(), size_t(c.emptyCalls + 1));
        EXPECT_TRUE(TimerFires());
    }
}

TEST_F(IdleWorkTest, StepsKeepItInstalledAndDoNotResetTheCount) {
    setenv("KVD_IDLE", "2", 1);
    EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));  // empty: count 1
    int *left = static_cast<int *>(malloc(sizeof(int)));
    *left = 3;
    ASSERT_NE(THR_Create(Countdown, left), nullptr);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(MAIN_IdleWorkProc(nullptr)) << i;
    EXPECT_EQ(MAIN_Loop.idleCount, 1);
    EXPECT_FALSE(THR_Any());
    EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));  // count 2
    EXPECT_TRUE(MAIN_IdleWorkProc(nullptr));   // count 3 passes the limit
}

}  // namespace
