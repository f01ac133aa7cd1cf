#include "runtime/thread.h"

#include <sys/select.h>
#include <sys/time.h>

#include <cstring>
#include <map>
#include <new>

#include "include/api_ids.h"
#include "runtime/mem.h"

namespace {

struct Scheduler {
    Thread *head = nullptr;
    Thread *tail = nullptr;
    Thread *current = nullptr;
    uint64_t cursor = 0;  // order of the thread where the next search starts; 0: the head
    uint64_t lastOrder = 0;
    int64_t polledAt = -1;  // when the sockets were last looked at, in microseconds; -1: never
    // A thread unblocked when memory was short may be missing from the
    // unblocked ones: the next pass makes them again from the list.
    bool unblockedLost = false;
};
Scheduler g_sched;

// The threads that are not blocked, in list order: a pass looks at these
// only, so that threads waiting for a connection or a semaphore cost it
// nothing.
std::map<uint64_t, Thread *> &Unblocked() {
    static std::map<uint64_t, Thread *> *unblocked = new std::map<uint64_t, Thread *>;
    return *unblocked;
}

void SetBlocked(Thread *t, int blocked) {
    if (blocked && !t->blocked) {
        Unblocked().erase(t->order);
    } else if (!blocked && t->blocked) {
        try {
            Unblocked().emplace(t->order, t);
        } catch (const std::bad_alloc &) {
            g_sched.unblockedLost = true;
        }
    }
    t->blocked = blocked;
}

// Makes the unblocked threads again from the list after one was lost.
void FindLostThreads() {
    if (!g_sched.unblockedLost) return;
    try {
        for (Thread *t = g_sched.head; t; t = t->next)
            if (!t->blocked) Unblocked().emplace(t->order, t);
        g_sched.unblockedLost = false;
    } catch (const std::bad_alloc &) {
        // Tried again at the next pass.
    }
}
void (*g_wakeHook)(void) = nullptr;

struct SocketWait {
    Thread *thread;
    int64_t deadline;  // ticks
};

struct SocketWaitTable {
    SocketWait waits[FD_SETSIZE];
    fd_set read_interest;
    fd_set write_interest;
    int max_fd = -1;        // highest descriptor ever registered since reset
    int64_t tick_base = 0;  // whole seconds
    bool initialised = false;
};
SocketWaitTable g_waits;

// Descriptors 0, 1 and 2 are the terminal's, never a socket we wait on.
const int kFirstWaitedFd = 3;

void EnsureWaitTable() {
    if (g_waits.initialised) return;
    THR_ResetSocketWaits();
}

void NowOfDay(int64_t *sec, int32_t *usec) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = static_cast<int32_t>(tv.tv_usec);
}

void Unlink(Thread *t) {
    if (t->prev) t->prev->next = t->next;
    else g_sched.head = t->next;
    if (t->next) t->next->prev = t->prev;
    else g_sched.tail = t->prev;
    if (g_sched.cursor == t->order) g_sched.cursor = t->next ? t->next->order : 0;
    if (!t->blocked) Unblocked().erase(t->order);
    t->next = t->prev = nullptr;
}

void FreeFrame(ThreadFrame *f) {
    MEM_Free(f->data);
    MEM_Free(f);
}

// A freed thread must not be woken later through a wait it left behind.
void ForgetSocketWaits(Thread *t) {
    for (int fd = 0; fd <= g_waits.max_fd; ++fd) {
        if (g_waits.waits[fd].thread == t) THR_ClearSocketWait(fd);
    }
}

// Every frame still on the thread gets -1 once (unless it already had it),
// with the thread current; then the thread is unlinked and freed.
void FreeThread(Thread *t) {
    Thread *previous = g_sched.current;
    g_sched.current = t;
    while (ThreadFrame *f = t->top) {
        t->top = f->next;
        if (f->abort_mark != 2) {
            f->abort_mark = 2;
            f->step(-1, &f->data);
        }
        FreeFrame(f);
    }
    g_sched.current = previous;
    ForgetSocketWaits(t);
    Unlink(t);
    MEM_Free(t);
}

bool WakeTimeReached(const Thread *t, int64_t sec, int32_t usec) {
    return sec > t->wake_seconds || (sec == t->wake_seconds && usec >= t->wake_microseconds);
}

// Clears the sleeping mark of a thread whose wake time has come; true when
// the thread may run.
bool Runnable(Thread *t, int64_t sec, int32_t usec) {
    if (t->sleeping && WakeTimeReached(t, sec, usec)) t->sleeping = 0;
    return !t->blocked && !t->sleeping;
}

void WakeWaiter(int fd) {
    Thread *t = g_waits.waits[fd].thread;
    g_waits.waits[fd].thread = nullptr;
    FD_CLR(fd, &g_waits.read_interest);
    FD_CLR(fd, &g_waits.write_interest);
    if (t) THR_Unblock(t);
}

}  // namespace

// ---- Threads

int THR_Init(void) {
    while (g_sched.head) FreeThread(g_sched.head);
    g_sched = Scheduler();
    Unblocked().clear();
    return 1;
}

int THR_Schedule(void) {
    int64_t sec;
    int32_t usec;
    NowOfDay(&sec, &usec);
    // A look at the sockets is a system call: while a thread is ready to
    // run anyway it is made at most once a millisecond, not for each of
    // the many short steps of a page's image loads.
    const int64_t micros = sec * 1000000 + usec;
    bool ready = false;
    if (g_sched.polledAt >= 0 && micros >= g_sched.polledAt && micros - g_sched.polledAt < 1000) {
        for (const auto &entry : Unblocked()) {
            if (Runnable(entry.second, sec, usec)) {
                ready = true;
                break;
            }
        }
    }
    if (!ready) {
        THR_PollSockets(0);
        g_sched.polledAt = micros;
    }
    THR_WakeExpired();
    if (!g_sched.head) return 0;
    FindLostThreads();

    auto &unblocked = Unblocked();
    Thread *chosen = nullptr;
    for (auto it = unblocked.lower_bound(g_sched.cursor); it != unblocked.end(); ++it) {
        if (Runnable(it->second, sec, usec)) {
            chosen = it->second;
            break;
        }
    }
    if (!chosen) {
        // Wrap around to the threads before the cursor. A sleeping thread
        // there waits for its wake time like any other.
        for (auto it = unblocked.begin(); it != unblocked.end() && it->first < g_sched.cursor;
             ++it) {
            if (Runnable(it->second, sec, usec)) {
                chosen = it->second;
                break;
            }
        }
        if (!chosen) {
            g_sched.cursor = 0;
            return 0;
        }
    }

    g_sched.current = chosen;
    ThreadFrame *frame = chosen->top;
    if (frame->abort_mark == 1) {
        frame->state = -1;
        frame->abort_mark = 2;
    }
    int result = frame->step(frame->state, &frame->data);
    frame->state = result;
    if (result == THR_FINISHED) {
        if (chosen->top == frame) {
            chosen->top = frame->next;
        } else {
            // The step pushed frames during this call: they now rest on the
            // frame below the finished one.
            ThreadFrame *above = chosen->top;
            while (above->next != frame) above = above->next;
            above->next = frame->next;
        }
        FreeFrame(frame);
    }
    g_sched.cursor = chosen->next ? chosen->next->order : 0;
    if (!chosen->top) {
        ForgetSocketWaits(chosen);
        Unlink(chosen);
        MEM_Free(chosen);
    }
    g_sched.current = nullptr;
    return 1;
}

Thread *THR_Create(ThreadStep step, void *data) {
    ThreadFrame *frame = static_cast<ThreadFrame *>(MEM_Calloc(1, sizeof(ThreadFrame)));
    Thread *t = static_cast<Thread *>(MEM_Calloc(1, sizeof(Thread)));
    if (!frame || !t) {
        MEM_Free(frame);
        MEM_Free(t);
        MEM_Free(data);
        return nullptr;
    }
    frame->step = step;
    frame->data = data;
    t->top = frame;
    t->order = ++g_sched.lastOrder;
    try {
        Unblocked().emplace(t->order, t);
    } catch (const std::bad_alloc &) {
        MEM_Free(frame);
        MEM_Free(t);
        MEM_Free(data);
        return nullptr;
    }
    t->prev = g_sched.tail;
    if (g_sched.tail) g_sched.tail->next = t;
    else g_sched.head = t;
    g_sched.tail = t;
    THR_Wake();
    return t;
}

int THR_PushStep(ThreadStep step, void *data) {
    Thread *t = g_sched.current;
    if (!t) {
        MEM_Free(data);
        return RC_WRONG_STATE;
    }
    ThreadFrame *frame = static_cast<ThreadFrame *>(MEM_Calloc(1, sizeof(ThreadFrame)));
    if (!frame) {
        MEM_Free(data);
        return RC_LOW_MEMORY;
    }
    frame->step = step;
    frame->data = data;
    frame->next = t->top;
    t->top = frame;
    return 1;
}

Thread *THR_Current(void) { return g_sched.current; }

void THR_LeaveStep(void) {
    Thread *left = g_sched.current;
    g_sched.current = nullptr;
    THR_Abort(left);
}

int THR_Abort(Thread *thread) {
    if (!thread) return 1;
    for (ThreadFrame *f = thread->top; f; f = f->next)
        if (f->abort_mark == 0) f->abort_mark = 1;
    SetBlocked(thread, 0);
    THR_Wake();
    return 1;
}

int THR_Block(Thread *thread) {
    if (thread) SetBlocked(thread, 1);
    return 1;
}

int THR_Unblock(Thread *thread) {
    if (thread && thread->blocked) {
        SetBlocked(thread, 0);
        THR_Wake();
    }
    return 1;
}

int THR_Any(void) { return g_sched.head ? 1 : 0; }

int THR_Sleep(Thread *thread, int milliseconds) {
    if (!thread) return 1;
    int64_t sec;
    int32_t usec;
    NowOfDay(&sec, &usec);
    if (milliseconds < 0) milliseconds = 0;
    int64_t total = static_cast<int64_t>(usec) + static_cast<int64_t>(milliseconds) * 1000;
    // Carry every whole second, so that sleeps longer than one second last.
    thread->wake_seconds = sec + total / 1000000;
    thread->wake_microseconds = static_cast<int32_t>(total % 1000000);
    thread->sleeping = 1;
    THR_Wake();
    return 1;
}

int THR_SleepCurrent(int milliseconds) {
    if (!g_sched.current) return RC_BAD_ARGUMENT;
    return THR_Sleep(g_sched.current, milliseconds);
}

// ---- Semaphores

Semaphore *SEM_Create(int count) {
    Semaphore *sem = static_cast<Semaphore *>(MEM_Calloc(1, sizeof(Semaphore)));
    if (!sem) return nullptr;
    sem->initial = count;
    sem->free_units = count;
    return sem;
}

int SEM_Wait(Semaphore *sem, int *blocked) {
    Thread *t = g_sched.current;
    if (!t || !sem) return RC_FAIL;
    SemNode *node = static_cast<SemNode *>(MEM_Alloc(sizeof(SemNode)));
    if (!node) return RC_LOW_MEMORY;
    node->thread = t;
    node->next = nullptr;
    if (sem->free_units > 0) {
        node->next = sem->holders;
        sem->holders = node;
        sem->free_units--;
        if (blocked) *blocked = 0;
    } else {
        SemNode **tail = &sem->waiters;
        while (*tail) tail = &(*tail)->next;
        *tail = node;
        THR_Block(t);
        if (blocked) *blocked = 1;
    }
    return 1;
}

namespace {

SemNode *RemoveFirst(SemNode **list, Thread *t) {
    for (SemNode **p = list; *p; p = &(*p)->next) {
        if ((*p)->thread == t) {
            SemNode *node = *p;
            *p = node->next;
            node->next = nullptr;
            return node;
        }
    }
    return nullptr;
}

}  // namespace

int SEM_Signal(Semaphore *sem, Thread *thread) {
    if (!sem) return 0;
    if (SemNode *held = RemoveFirst(&sem->holders, thread)) {
        MEM_Free(held);
        sem->free_units++;
        SemNode *waiter = sem->waiters;
        if (!waiter) return 0;
        // Hand the unit straight to the first waiter.
        sem->waiters = waiter->next;
        waiter->next = sem->holders;
        sem->holders = waiter;
        sem->free_units--;
        THR_Unblock(waiter->thread);
        return 1;
    }
    if (SemNode *waiting = RemoveFirst(&sem->waiters, thread)) {
        MEM_Free(waiting);
        return 1;
    }
    return 0;
}

int SEM_Free(Semaphore *sem) {
    if (!sem) return RC_BAD_ARGUMENT;
    if (sem->waiters) return RC_WRONG_STATE;
    while (SemNode *node = sem->holders) {
        sem->holders = node->next;
        MEM_Free(node);
    }
    MEM_Free(sem);
    return 1;
}

// ---- Socket waits

int THR_ResetSocketWaits(void) {
    std::memset(g_waits.waits, 0, sizeof g_waits.waits);
    FD_ZERO(&g_waits.read_interest);
    FD_ZERO(&g_waits.write_interest);
    g_waits.max_fd = -1;
    int64_t sec;
    int32_t usec;
    NowOfDay(&sec, &usec);
    g_waits.tick_base = sec;
    g_waits.initialised = true;
    return 1;
}

int64_t THR_Ticks(void) {
    EnsureWaitTable();
    int64_t sec;
    int32_t usec;
    NowOfDay(&sec, &usec);
    return 100 * (sec - g_waits.tick_base) + usec / 10000;
}

void THR_WaitSocket(int fd, int flags, int timeout_seconds) {
    Thread *t = g_sched.current;
    if (!t || fd < 0 || fd >= FD_SETSIZE) return;
    EnsureWaitTable();
    THR_Block(t);
    g_waits.waits[fd].thread = t;
    g_waits.waits[fd].deadline = THR_Ticks() + 100 * static_cast<int64_t>(timeout_seconds);
    if (flags & THR_SOCKET_READ) FD_SET(fd, &g_waits.read_interest);
    if (flags & THR_SOCKET_WRITE) FD_SET(fd, &g_waits.write_interest);
    if (fd > g_waits.max_fd) g_waits.max_fd = fd;
    THR_Wake();
}

void THR_ClearSocketWait(int fd) {
    if (fd < 0 || fd >= FD_SETSIZE) return;
    EnsureWaitTable();
    FD_CLR(fd, &g_waits.read_interest);
    FD_CLR(fd, &g_waits.write_interest);
    g_waits.waits[fd].thread = nullptr;
    g_waits.waits[fd].deadline = 0;
}

void THR_SetSocketInterest(int fd, int flags) {
    if (fd < 0 || fd >= FD_SETSIZE) return;
    EnsureWaitTable();
    if (flags & THR_SOCKET_READ) FD_SET(fd, &g_waits.read_interest);
    else FD_CLR(fd, &g_waits.read_interest);
    if (flags & THR_SOCKET_WRITE) FD_SET(fd, &g_waits.write_interest);
    else FD_CLR(fd, &g_waits.write_interest);
    g_waits.waits[fd].thread = nullptr;
    if (fd > g_waits.max_fd) g_waits.max_fd = fd;
    THR_Wake();
}

int THR_PollSockets(int milliseconds) {
    EnsureWaitTable();
    if (g_waits.max_fd < 0 && milliseconds == 0) return 0;  // nothing to ask about
    fd_set readable = g_waits.read_interest;
    fd_set writable = g_waits.write_interest;
    struct timeval tv;
    struct timeval *timeout = nullptr;
    if (milliseconds >= 0) {
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
        timeout = &tv;
    }
    int n = select(g_waits.max_fd + 1, &readable, &writable, nullptr, timeout);
    if (n <= 0) return 0;  // an error wakes nobody: the deadlines still apply
    for (int fd = kFirstWaitedFd; fd <= g_waits.max_fd; ++fd) {
        if (g_waits.waits[fd].thread && (FD_ISSET(fd, &readable) || FD_ISSET(fd, &writable)))
            WakeWaiter(fd);
    }
    return 1;
}

int THR_WakeExpired(void) {
    EnsureWaitTable();
    if (g_waits.max_fd < kFirstWaitedFd) return 0;
    int64_t now = THR_Ticks();
    int woke = 0;
    for (int fd = kFirstWaitedFd; fd <= g_waits.max_fd; ++fd) {
        if (g_waits.waits[fd].thread && g_waits.waits[fd].deadline - now < 0) {
            WakeWaiter(fd);
            woke = 1;
        }
    }
    return woke;
}

// ---- Idling

int THR_AnyRunnable(void) {
    int64_t sec;
    int32_t usec;
    NowOfDay(&sec, &usec);
    for (const auto &entry : Unblocked())
        if (Runnable(entry.second, sec, usec)) return 1;
    return 0;
}

int64_t THR_NextDeadline(void) {
    int64_t soonest = -1;
    auto consider = [&soonest](int64_t ms) {
        if (ms < 0) ms = 0;
        if (soonest < 0 || ms < soonest) soonest = ms;
    };
    int64_t sec;
    int32_t usec;
    NowOfDay(&sec, &usec);
    // A blocked thread runs only once unblocked, which wakes the loop.
    for (const auto &entry : Unblocked()) {
        const Thread *t = entry.second;
        if (!t->sleeping) continue;
        const int64_t micros = (t->wake_seconds - sec) * 1000000 + (t->wake_microseconds - usec);
        // Rounded up: a timer that fires before the wake time finds nothing to run.
        consider((micros + 999) / 1000);
    }
    if (g_waits.initialised && g_waits.max_fd >= kFirstWaitedFd) {
        const int64_t now = THR_Ticks();
        for (int fd = kFirstWaitedFd; fd <= g_waits.max_fd; ++fd)
            if (g_waits.waits[fd].thread) consider((g_waits.waits[fd].deadline - now) * 10 + 10);
    }
    return soonest;
}

void THR_ForEachWaitedSocket(void (*visit)(int fd, int flags, void *data), void *data) {
    if (!g_waits.initialised) return;
    for (int fd = kFirstWaitedFd; fd <= g_waits.max_fd; ++fd) {
        if (!g_waits.waits[fd].thread) continue;
        const int flags = (FD_ISSET(fd, &g_waits.read_interest) ? THR_SOCKET_READ : 0) |
                          (FD_ISSET(fd, &g_waits.write_interest) ? THR_SOCKET_WRITE : 0);
        if (flags) visit(fd, flags, data);
    }
}

void THR_SetWakeHook(void (*hook)(void)) { g_wakeHook = hook; }

void THR_Wake(void) {
    if (g_wakeHook) g_wakeHook();
}
