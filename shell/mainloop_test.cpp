#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "shell/mainloop.h"

#include <X11/Intrinsic.h>

#include "conductor/history.h"
#include "conductor/plan.h"
#include "conductor/window.h"
#include "conductor/prefs.h"
#include "runtime/list.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "shell/lowmem.h"
#include "shell/startup.h"
#include "testing/process.h"
#include "testing/tempdir.h"
#include "testing/xt_app.h"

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
        xt_ = std::make_unique<testsupport::XtApp>();
        app_ = xt_->app;
        MAIN_AppContext = app_;
        MAIN_Loop = MainLoopState{0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};
    }
    void TearDown() override {
        MAIN_WakeIdle();
        THR_SetWakeHook(nullptr);
        THR_Init();
        xt_.reset();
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
    std::unique_ptr<testsupport::XtApp> xt_;
    XtAppContext app_ = nullptr;
};

TEST_F(IdleWorkTest, EmptyCallsParkAfterTheIdleLimitUntilWorkArrives) {
    const struct {
        const char *value;  // KVD_IDLE; NULL: unset
        int emptyCalls;     // calls that stay installed before the one that parks
    } cases[] = {{nullptr, 0}, {"abc", 0}, {"0", 0}, {"3", 3}, {"-4", 0}};
    for (const auto &c : cases) {
        MAIN_Loop = MainLoopState{0, 0, MAIN_IDLE_UNREAD, 0, 0, 0};
        if (c.value) setenv("KVD_IDLE", c.value, 1);
        else unsetenv("KVD_IDLE");
        std::vector<bool> results = CallsUntilParked();
        ASSERT_EQ(results.size(), size_t(c.emptyCalls + 1)) << (c.value ? c.value : "unset");
        EXPECT_TRUE(results.back());
        EXPECT_EQ(MAIN_IdleParked(), 1);
        // Nothing waits and nothing is due: only new work puts it back, at
        // once, and the count starts again.
        int *left = static_cast<int *>(malloc(sizeof(int)));
        *left = 1;
        ASSERT_NE(THR_Create(Countdown, left), nullptr);
        EXPECT_EQ(MAIN_Loop.rearmed, 1) << (c.value ? c.value : "unset");
        EXPECT_EQ(MAIN_IdleParked(), 0);
        EXPECT_EQ(MAIN_Loop.idleCount, 0);
        EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));  // runs the thread
        EXPECT_FALSE(THR_Any());
        EXPECT_EQ(CallsUntilParked().size(), size_t(c.emptyCalls + 1));
        MAIN_WakeIdle();
        EXPECT_EQ(MAIN_IdleParked(), 0);
    }
}

// A thread that waits for its socket to turn readable, then finishes.
int WaitForReadable(int state, void **data) {
    if (state == -1) return THR_FINISHED;
    if (state == 0) {
        THR_WaitSocket(*static_cast<int *>(*data), THR_SOCKET_READ, 30);
        return 1;
    }
    return THR_FINISHED;
}

// A thread that sleeps once, then finishes.
int SleepOnce(int state, void **data) {
    if (state == 0) {
        THR_SleepCurrent(*static_cast<int *>(*data));
        return 1;
    }
    return THR_FINISHED;
}

TEST_F(IdleWorkTest, ParkedLoopWakesForItsSocketsAndDeadlines) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int *fd = static_cast<int *>(malloc(sizeof(int)));
    *fd = sv[0];
    ASSERT_NE(THR_Create(WaitForReadable, fd), nullptr);
    std::vector<bool> results = CallsUntilParked();
    ASSERT_TRUE(results.back());
    ASSERT_TRUE(THR_Any());
    // The thread's 30 s deadline is the only timer; the data comes first
    // and the input source puts the procedure back.
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    for (int i = 0; i < 100 && MAIN_IdleParked(); i++) XtAppProcessEvent(app_, XtIMAlternateInput);
    EXPECT_EQ(MAIN_Loop.rearmed, 1);
    for (int i = 0; i < 10 && THR_Any(); i++) MAIN_IdleWorkProc(nullptr);
    EXPECT_FALSE(THR_Any());
    close(sv[0]);
    close(sv[1]);

    // A sleeping thread: the timer fires when it is due, not before.
    int *ms = static_cast<int *>(malloc(sizeof(int)));
    *ms = 40;
    ASSERT_NE(THR_Create(SleepOnce, ms), nullptr);
    EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));  // it goes to sleep
    const int64_t slept = STR_NowMilliseconds();
    ASSERT_TRUE(CallsUntilParked().back());
    EXPECT_EQ(THR_NextDeadline() > 0, true);
    for (int i = 0; i < 100 && MAIN_IdleParked(); i++) XtAppProcessEvent(app_, XtIMTimer);
    EXPECT_GE(STR_NowMilliseconds() - slept, 35);  // not much before it is due
    EXPECT_TRUE(THR_AnyRunnable());
    EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));
    EXPECT_FALSE(THR_Any());
}

TEST_F(IdleWorkTest, StepsKeepItInstalledAndDoNotResetTheCount) {
    setenv("KVD_IDLE", "2", 1);
    EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));  // empty: count 1
    int *left = static_cast<int *>(malloc(sizeof(int)));
    *left = 3;
    ASSERT_NE(THR_Create(Countdown, left), nullptr);
    // Calls that run steps (one or more each) count nothing.
    for (int i = 0; i < 3 && THR_Any(); i++) EXPECT_FALSE(MAIN_IdleWorkProc(nullptr)) << i;
    EXPECT_EQ(MAIN_Loop.idleCount, 1);
    EXPECT_FALSE(THR_Any());
    EXPECT_FALSE(MAIN_IdleWorkProc(nullptr));  // count 2
    EXPECT_TRUE(MAIN_IdleWorkProc(nullptr));   // count 3 passes the limit
}

// While a window loads, a visit that came within a second of the history
// file's last write is written by the parked loop once the second is over:
// no event and no task (a task would make closing a window ask) needs to
// wake it. Once nothing loads, the next idle pass writes what waits, so
// that the write does not fall into the next page's load.
TEST_F(IdleWorkTest, AWaitingHistoryChangeIsWrittenWhenDueOrOnceNothingLoadsAndIsNoTask) {
    testsupport::TempDir dir("ostrel-idle-history");
    ASSERT_EQ(PREFS_Initialize(), 1);
    PREFS_LoadConductorDefaults();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Prefs_Directory", dir.path.c_str());
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Global_History_File", "history.html");
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "History_Expire_Days", "-1");
    GHIST_Load();
    auto written = [&dir](const char *text) {
        return testsupport::ReadFile(dir.File("history.html")).find(text) != std::string::npos;
    };
    Plan *window = PLAN_Alloc(PLAN_TYPE_BROWSER);
    ASSERT_NE(window, nullptr);
    int request = 0;  // stands for a request the window waits for
    ASSERT_EQ(DLIST_Append(window->pending, &request), 1);

    // The interval runs from the save's start: a slow write takes part of it.
    const int64_t saved = STR_NowMilliseconds();
    ASSERT_EQ(GHIST_Save(), 0);
    GHIST_AddVisit("http://waiting.example/", "Waiting", 100);
    EXPECT_FALSE(written("waiting"));
    EXPECT_FALSE(THR_Any());
    ASSERT_TRUE(CallsUntilParked().back());
    for (int i = 0; i < 300 && MAIN_IdleParked(); i++) {
        if (XtAppPending(app_) & XtIMTimer) XtAppProcessEvent(app_, XtIMTimer);
        else usleep(10000);
    }
    EXPECT_EQ(MAIN_IdleParked(), 0) << "no timer put the loop back";
    EXPECT_GE(STR_NowMilliseconds() - saved, 900);
    MAIN_IdleWorkProc(nullptr);  // the call the timer put back writes it
    EXPECT_TRUE(written(">Waiting</a>"));
    EXPECT_EQ(GHIST_SaveDeadline(), -1);

    // The page's last visit, within the second; then its load ends.
    GHIST_AddVisit("http://last.example/", "Last", 200);
    EXPECT_GT(GHIST_SaveDeadline(), 0);
    MAIN_IdleWorkProc(nullptr);
    EXPECT_FALSE(written("last.example"));
    DLIST_RemoveValue(window->pending, &request);
    EXPECT_EQ(GHIST_SaveDeadline(), 0);
    MAIN_IdleWorkProc(nullptr);
    EXPECT_TRUE(written(">Last</a>"));
    EXPECT_EQ(GHIST_SaveDeadline(), -1);

    PLAN_Free(PLAN_ReleaseDocuments(window));
    GHIST_Free();
    PREFS_Terminate();
}

// A timer that is always due, as a page's pictures and refreshes can keep
// the loop: it comes back at once, and after a hundred turns a termination
// signal arrives.
void AlwaysDue(XtPointer client, XtIntervalId *) {
    static int turns = 0;
    if (++turns == 100) raise(static_cast<int>(reinterpret_cast<intptr_t>(client)));
    XtAppAddTimeOut(MAIN_AppContext, 0, AlwaysDue, client);
}

// Page work that is never done.
Boolean NeverDone(XtPointer) { return False; }

// The toolkit serves a due timer before any input source, the signal's pipe
// among them: the loop itself looks at the signal before each turn, and the
// program saves and ends with status 0 though timers and work never stop.
TEST_F(IdleWorkTest, ATerminationSignalEndsTheLoopThoughTimersAndWorkNeverStop) {
    for (const int number : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        const testsupport::ChildResult child = testsupport::RunChild([&] {
            MAIN_WatchTermination(app_);
            XtAppAddWorkProc(app_, NeverDone, nullptr);
            XtAppAddTimeOut(app_, 0, AlwaysDue, reinterpret_cast<XtPointer>(intptr_t(number)));
            MAIN_RunGuardedLoop(app_);
            _exit(3);  // the loop never returns by itself
        });
        EXPECT_EQ(child.status, 0) << child.err;
        EXPECT_NE(child.err.find(std::string(strsignal(number)) + ": saving and exiting"),
                  std::string::npos)
            << child.err;
    }
}

}  // namespace
