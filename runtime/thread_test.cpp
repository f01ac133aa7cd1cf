#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "include/api_ids.h"
#include "runtime/mem.h"

namespace {

// Every step of these tests appends "<name>:<state>" to one trace.
std::vector<std::string> g_trace;

struct StepData {
    const char *name;
    int passes;  // how many calls before it finishes
    int *out;    // optional result written for the caller
};

StepData *NewData(const char *name, int passes, int *out = nullptr) {
    StepData *d = static_cast<StepData *>(MEM_Alloc(sizeof(StepData)));
    *d = {name, passes, out};
    return d;
}

void Trace(void **data, int state) {
    g_trace.push_back(std::string(static_cast<StepData *>(*data)->name) + ":" +
                      std::to_string(state));
}

// Counts up one state per call and finishes after `passes` calls.
int CountingStep(int state, void **data) {
    Trace(data, state);
    if (state == -1) return THR_FINISHED;
    StepData *d = static_cast<StepData *>(*data);
    if (state + 1 >= d->passes) {
        if (d->out) *d->out = 42;
        return THR_FINISHED;
    }
    return state + 1;
}

struct Threads : ::testing::Test {
    void SetUp() override {
        THR_Init();
        THR_ResetSocketWaits();
        g_trace.clear();
    }
    void TearDown() override { THR_Init(); }

    int RunAll(int limit = 1000) {
        int passes = 0;
        while (THR_Any() && passes < limit) {
            THR_Schedule();
            ++passes;
        }
        return passes;
    }
};

TEST_F(Threads, APassWithoutThreadsRunsNothing) {
    EXPECT_EQ(THR_Schedule(), 0);
    EXPECT_EQ(THR_Any(), 0);
    EXPECT_EQ(THR_Current(), nullptr);
}

TEST_F(Threads, StepsRunOnePerPassInListOrder) {
    THR_Create(CountingStep, NewData("a", 2));
    THR_Create(CountingStep, NewData("b", 3));
    THR_Create(CountingStep, NewData("c", 1));
    EXPECT_EQ(THR_Schedule(), 1);
    EXPECT_EQ(g_trace.size(), 1u);
    RunAll();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a:0", "b:0", "c:0", "a:1", "b:1", "b:2"}));
    EXPECT_EQ(THR_Any(), 0);  // finished threads and their data are freed
}

TEST_F(Threads, BlockedThreadsAreSkippedAndAPassOfOnlyBlockedOnesRunsNothing) {
    Thread *a = THR_Create(CountingStep, NewData("a", 3));
    Thread *b = THR_Create(CountingStep, NewData("b", 3));
    THR_Block(a);
    THR_Block(b);
    EXPECT_EQ(THR_Schedule(), 0);
    EXPECT_EQ(THR_Schedule(), 0);
    THR_Unblock(b);
    EXPECT_EQ(THR_Schedule(), 1);
    THR_Unblock(a);
    EXPECT_EQ(THR_Schedule(), 1);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"b:0", "a:0"}));
}

// Waiters unblocked in any order take their turns in list order from the
// cursor, as if they had never left the list; a waiter freed meanwhile is
// passed over, and the runnable ones share the passes evenly.
TEST_F(Threads, UnblockedWaitersTakeTurnsInListOrderAmongManyBlocked) {
    static const char *const kNames[] = {"w0", "w1", "w2", "w3", "w4",
                                         "w5", "w6", "w7", "w8", "w9"};
    ASSERT_NE(THR_Create(CountingStep, NewData("r", 4)), nullptr);
    std::vector<Thread *> waiters;
    for (const char *name : kNames) {
        waiters.push_back(THR_Create(CountingStep, NewData(name, 1)));
        THR_Block(waiters.back());
    }
    ASSERT_NE(THR_Create(CountingStep, NewData("s", 4)), nullptr);
    EXPECT_EQ(THR_AnyRunnable(), 1);
    EXPECT_EQ(THR_Schedule(), 1);  // r; the cursor stands on w0
    THR_Unblock(waiters[7]);
    THR_Unblock(waiters[2]);
    THR_Abort(waiters[5]);
    THR_Block(waiters[5]);
    EXPECT_EQ(THR_Schedule(), 1);  // w2
    EXPECT_EQ(THR_Schedule(), 1);  // w7
    THR_Unblock(waiters[0]);       // behind the cursor: next round
    EXPECT_EQ(THR_Schedule(), 1);  // s
    EXPECT_EQ(THR_Schedule(), 1);  // r
    EXPECT_EQ(THR_Schedule(), 1);  // w0
    EXPECT_EQ(THR_Schedule(), 1);  // s
    THR_Unblock(waiters[5]);
    auto runReady = [] {
        int steps = 0;
        while (steps < 1000 && THR_Schedule()) ++steps;
        return steps;
    };
    EXPECT_EQ(runReady(), 5);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"r:0", "w2:0", "w7:0", "s:0", "r:1", "w0:0", "s:1",
                                                 "r:2", "w5:-1", "s:2", "r:3", "s:3"}));
    for (int i : {1, 3, 4, 6, 8, 9}) THR_Unblock(waiters[i]);
    EXPECT_EQ(runReady(), 6);
    EXPECT_EQ(THR_Any(), 0);
    EXPECT_EQ(THR_AnyRunnable(), 0);
}

// Pushes a counting sub-step on its first call, then reads its result.
int CallerStep(int state, void **data) {
    Trace(data, state);
    StepData *d = static_cast<StepData *>(*data);
    switch (state) {
    case 0:
        // Start the sub-step; resume in state 1 when it finishes.
        EXPECT_EQ(THR_PushStep(CountingStep, NewData("sub", 2, d->out)), 1);
        return 1;
    case 1:
        // The sub-step has written its result.
        EXPECT_EQ(*d->out, 42);
        return THR_FINISHED;
    default:
        return THR_FINISHED;
    }
}

TEST_F(Threads, ASubStepRunsNextAndTheCallerResumesWithItsState) {
    int result = 0;
    THR_Create(CallerStep, NewData("caller", 0, &result));
    RunAll();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"caller:0", "sub:0", "sub:1", "caller:1"}));
    EXPECT_EQ(result, 42);
}

// Hands its work to a sub-step and finishes in the same call.
int HandOffStep(int state, void **data) {
    Trace(data, state);
    THR_PushStep(CountingStep, NewData("sub", 2));
    return THR_FINISHED;
}

TEST_F(Threads, AStepThatPushesAndFinishesInOneCallLeavesTheSubStep) {
    THR_Create(HandOffStep, NewData("outer", 0));
    EXPECT_EQ(THR_Schedule(), 1);
    EXPECT_EQ(THR_Any(), 1);
    RunAll();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"outer:0", "sub:0", "sub:1"}));
}

// Pushes one more frame on its first call, then waits blocked for ever.
int NestingStep(int state, void **data) {
    Trace(data, state);
    StepData *d = static_cast<StepData *>(*data);
    if (state == -1) return THR_FINISHED;
    if (state == 0 && d->passes > 0) {
        THR_PushStep(NestingStep, NewData(d->passes == 2 ? "middle" : "top", d->passes - 1));
        return 1;
    }
    THR_Block(THR_Current());
    return 1;
}

TEST_F(Threads, AnAbortReachesEveryFrameOnceTopFirst) {
    Thread *t = THR_Create(NestingStep, NewData("bottom", 2));
    for (int i = 0; i < 5; ++i) THR_Schedule();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"bottom:0", "middle:0", "top:0"}));
    g_trace.clear();
    THR_Abort(t);
    THR_Abort(t);  // a second request changes nothing
    RunAll();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"top:-1", "middle:-1", "bottom:-1"}));
    EXPECT_EQ(THR_Any(), 0);
}

TEST_F(Threads, FreeingTheListGivesEveryUnfinishedFrameMinusOne) {
    THR_Create(NestingStep, NewData("bottom", 1));
    THR_Schedule();
    THR_Schedule();
    g_trace.clear();
    THR_Init();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"top:-1", "bottom:-1"}));
    EXPECT_EQ(THR_Any(), 0);
}

TEST_F(Threads, PushingOutsideAStepFreesTheData) {
    EXPECT_EQ(THR_PushStep(CountingStep, NewData("x", 1)), -1);
    EXPECT_EQ(THR_SleepCurrent(10), RC_BAD_ARGUMENT);
}

int SleepyStep(int state, void **data) {
    Trace(data, state);
    if (state == 0) {
        THR_SleepCurrent(150);
        return 1;
    }
    return THR_FINISHED;
}

double Now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1e6;
}

TEST_F(Threads, ASleepingThreadWaitsForItsWakeTimeWhereverTheCursorIs) {
    THR_Create(SleepyStep, NewData("sleepy", 0));
    THR_Create(CountingStep, NewData("busy", 1000000));
    double start = Now();
    while (Now() - start < 5) {
        THR_Schedule();
        if (g_trace.back() == "sleepy:1") break;
    }
    double slept = Now() - start;
    EXPECT_GE(slept, 0.14);
    EXPECT_LT(slept, 2.0);
}

TEST_F(Threads, SleepsLongerThanASecondCarryEveryWholeSecond) {
    Thread *t = THR_Create(CountingStep, NewData("t", 1));
    struct timeval before;
    gettimeofday(&before, nullptr);
    THR_Sleep(t, 3500);
    EXPECT_LT(t->wake_microseconds, 1000000);
    double wake = t->wake_seconds + t->wake_microseconds / 1e6;
    double expected = before.tv_sec + before.tv_usec / 1e6 + 3.5;
    EXPECT_NEAR(wake, expected, 0.1);
}

// ---- Semaphores

struct SemData {
    const char *name;
    Semaphore *sem;
    bool release;  // give the unit back on the second call
};

int SemStep(int state, void **data) {
    SemData *d = static_cast<SemData *>(*data);
    g_trace.push_back(std::string(d->name) + ":" + std::to_string(state));
    switch (state) {
    case 0: {
        // Ask for a unit; state 1 runs once we hold it.
        int blocked = -1;
        EXPECT_EQ(SEM_Wait(d->sem, &blocked), 1);
        return 1;
    }
    case 1:
        // Holding a unit: wait here until told to release it.
        if (!d->release) {
            THR_Block(THR_Current());
            return 1;
        }
        SEM_Signal(d->sem, THR_Current());
        return THR_FINISHED;
    default:
        // Aborted: give back the unit or leave the queue.
        SEM_Signal(d->sem, THR_Current());
        return THR_FINISHED;
    }
}

SemData *NewSem(const char *name, Semaphore *sem) {
    SemData *d = static_cast<SemData *>(MEM_Alloc(sizeof(SemData)));
    *d = {name, sem, false};
    return d;
}

TEST_F(Threads, ASemaphoreHandsAUnitStraightToTheFirstWaiter) {
    Semaphore *sem = SEM_Create(2);
    Thread *a = THR_Create(SemStep, NewSem("a", sem));
    THR_Create(SemStep, NewSem("b", sem));
    Thread *c = THR_Create(SemStep, NewSem("c", sem));
    for (int i = 0; i < 6; ++i) THR_Schedule();
    EXPECT_EQ(sem->free_units, 0);
    EXPECT_TRUE(c->blocked);
    ASSERT_NE(sem->waiters, nullptr);
    EXPECT_EQ(sem->waiters->thread, c);

    // a gives its unit back: c holds it at once and is runnable again.
    EXPECT_EQ(SEM_Signal(sem, a), 1);
    EXPECT_EQ(sem->free_units, 0);
    EXPECT_FALSE(c->blocked);
    EXPECT_EQ(sem->waiters, nullptr);
    EXPECT_EQ(sem->holders->thread, c);
    EXPECT_EQ(SEM_Signal(sem, a), 0);  // no longer a holder

    THR_Init();  // b and c give their units back on -1
    EXPECT_EQ(sem->free_units, 2);
    EXPECT_EQ(SEM_Free(sem), 1);
}

TEST_F(Threads, AnAbortedWaiterLeavesTheQueueAndHoldersStay) {
    Semaphore *sem = SEM_Create(1);
    Thread *a = THR_Create(SemStep, NewSem("a", sem));
    Thread *b = THR_Create(SemStep, NewSem("b", sem));
    for (int i = 0; i < 4; ++i) THR_Schedule();
    EXPECT_EQ(SEM_Free(sem), -1);  // b still waits
    THR_Abort(b);
    for (int i = 0; i < 4; ++i) THR_Schedule();
    EXPECT_EQ(sem->waiters, nullptr);
    ASSERT_NE(sem->holders, nullptr);
    EXPECT_EQ(sem->holders->thread, a);
    EXPECT_EQ(sem->free_units, 0);
    EXPECT_EQ(SEM_Wait(sem, nullptr), -1);  // outside a step
    EXPECT_EQ(SEM_Free(nullptr), RC_BAD_ARGUMENT);
    THR_Init();  // a releases its unit on -1
    EXPECT_EQ(sem->free_units, 1);
    EXPECT_EQ(SEM_Free(sem), 1);
}

// ---- Socket waits

struct WaitData {
    int fd;
    int timeout;
    int wakes;
    int *readable;  // set when a byte could be read
};

int ReadWaitStep(int state, void **data) {
    WaitData *d = static_cast<WaitData *>(*data);
    switch (state) {
    case 0:
        // Wait until the socket is readable or the deadline passes.
        THR_WaitSocket(d->fd, THR_SOCKET_READ, d->timeout);
        return 1;
    case 1: {
        // Woken: readiness or timeout, we cannot tell; try the read.
        char c;
        if (recv(d->fd, &c, 1, MSG_DONTWAIT) == 1) *d->readable = 1;
        return THR_FINISHED;
    }
    default:
        THR_ClearSocketWait(d->fd);
        return THR_FINISHED;
    }
}

Thread *StartWait(int fd, int timeout, int *readable) {
    WaitData *d = static_cast<WaitData *>(MEM_Alloc(sizeof(WaitData)));
    *d = {fd, timeout, 0, readable};
    return THR_Create(ReadWaitStep, d);
}

TEST_F(Threads, ASocketWaitWakesOnRealReadiness) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Well above the old limit of 50 descriptors.
    int fd = dup2(sv[0], 300);
    ASSERT_EQ(fd, 300);
    int readable = 0;
    Thread *t = StartWait(fd, 60, &readable);
    EXPECT_EQ(THR_Schedule(), 1);
    EXPECT_TRUE(t->blocked);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(THR_Schedule(), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(THR_Schedule(), 1);  // the poll wakes it and it runs in this pass
    EXPECT_EQ(readable, 1);
    EXPECT_EQ(THR_Any(), 0);
    close(fd);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Threads, ASocketWaitWakesWhenATcpPeerOnLoopbackSends) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    int readable = 0;
    StartWait(server, 60, &readable);
    THR_Schedule();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(THR_Schedule(), 0);
    ASSERT_EQ(send(client, "y", 1, 0), 1);
    double began = Now();
    while (THR_Any() && Now() - began < 5) THR_Schedule();
    EXPECT_EQ(readable, 1);
    EXPECT_LT(Now() - began, 1.0);  // readiness, not the 60 s deadline
    close(server);
    close(client);
    close(listener);
}

TEST_F(Threads, AReadySocketWakesItsWaiterWhileAnotherThreadKeepsRunning) {
    // The sockets are looked at less often while some thread is ready to
    // run: one that becomes readable is still seen within a moment.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int readable = 0;
    StartWait(sv[0], 60, &readable);
    EXPECT_EQ(THR_Schedule(), 1);
    THR_Create(CountingStep, NewData("busy", 1 << 30));
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    double began = Now();
    while (!readable && Now() - began < 5) EXPECT_EQ(THR_Schedule(), 1);
    EXPECT_EQ(readable, 1);
    EXPECT_LT(Now() - began, 1.0);  // readiness, not the 60 s deadline
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Threads, ASocketWaitWakesAtItsDeadline) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int readable = 0;
    StartWait(sv[0], 0, &readable);
    int64_t start = THR_Ticks();
    THR_Schedule();
    double began = Now();
    while (THR_Any() && Now() - began < 5) THR_Schedule();
    EXPECT_EQ(THR_Any(), 0);
    EXPECT_EQ(readable, 0);
    EXPECT_GE(THR_Ticks(), start + 1);  // not before the centisecond passed

    // A one-second deadline holds for about one second.
    StartWait(sv[0], 1, &readable);
    THR_Schedule();
    began = Now();
    while (THR_Any() && Now() - began < 5) THR_Schedule();
    EXPECT_GE(Now() - began, 0.9);
    EXPECT_LT(Now() - began, 2.5);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Threads, AnAbortedWaitIsClearedAndTheThreadFreed) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int readable = 0;
    Thread *t = StartWait(sv[0], 60, &readable);
    THR_Schedule();
    THR_Abort(t);
    EXPECT_EQ(THR_Schedule(), 1);
    EXPECT_EQ(THR_Any(), 0);
    // Readiness after the thread is gone wakes nobody.
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(THR_PollSockets(0), 0);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Threads, ListeningSocketsArePolledWithoutAThread) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    THR_SetSocketInterest(sv[0], THR_SOCKET_READ);
    EXPECT_EQ(THR_PollSockets(0), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(THR_PollSockets(0), 1);
    EXPECT_EQ(THR_PollSockets(-1), 1);  // no time limit, but ready at once
    THR_SetSocketInterest(sv[0], 0);
    EXPECT_EQ(THR_PollSockets(0), 0);
    EXPECT_EQ(THR_WakeExpired(), 0);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
