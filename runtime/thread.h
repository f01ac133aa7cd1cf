// Cooperative threads, counting semaphores and socket waits.
//
// The whole browser runs on one operating-system thread. Network work and
// anything that must not hold up the X event loop runs as a cooperative
// thread: a stack of step functions that the scheduler calls one step per
// pass. A step does a little work and returns the state in which it wants
// to be called next; it never blocks. State 0 is the first call, state -1
// says the thread was aborted (or is being freed): the step releases what it
// holds and returns THR_FINISHED, which ends its frame.
#pragma once

#include <cstdint>

enum { THR_FINISHED = 0x7fff };

// A step: gets its state and the address of its frame's data slot, returns
// its next state.
using ThreadStep = int (*)(int state, void **data);

struct ThreadFrame {
    ThreadFrame *next;  // the frame below
    ThreadStep step;
    int state;       // passed to the next call
    int abort_mark;  // 0 none, 1 requested, 2 delivered
    void *data;      // owned by the frame (MEM_Free when it ends)
};

struct Thread {
    ThreadFrame *top;  // runs next; NULL when empty
    Thread *next;
    Thread *prev;
    int blocked;  // waiting for a socket, semaphore or another party
    int sleeping;
    int64_t wake_seconds;  // time of day the sleep ends
    int32_t wake_microseconds;
    uint64_t order;  // place in the list: grows with each thread created
};

// Empties the thread list and clears the scheduler's state; 1. Threads
// still listed are freed (each frame gets -1 once).
int THR_Init(void);
// One scheduler pass: polls the sockets, wakes expired waits and runs one
// step of the next runnable thread; 1 when a step ran, else 0.
int THR_Schedule(void);
// A new thread whose first frame runs step(0, data); appended to the list,
// runs in a later pass. NULL when out of memory (the data is then freed).
Thread *THR_Create(ThreadStep step, void *data);
// Pushes a frame on the current thread (only inside a step); it runs at
// the thread's next turn and the frame below resumes when it finishes.
// 1, -3 out of memory (the data is then freed), -1 outside a step (the data
// is freed).
int THR_PushStep(ThreadStep step, void *data);
// The thread whose step is running; NULL outside a step.
Thread *THR_Current(void);
// The step that was running was left without returning (memory ran out
// under it and the program went back to its loop): its thread is aborted,
// and no step is running any more.
void THR_LeaveStep(void);
// Marks every frame of the thread for abort and unblocks it; each marked
// frame gets -1 once, top first, as it comes to the top. Socket and
// semaphore waits are left to the aborted steps. 1.
int THR_Abort(Thread *thread);
// Set and clear the blocked mark; 1.
int THR_Block(Thread *thread);
int THR_Unblock(Thread *thread);
// 1 while any thread exists.
int THR_Any(void);
// Sleeps the thread for `milliseconds` from now; 1.
int THR_Sleep(Thread *thread, int milliseconds);
// THR_Sleep of the current thread; -2 outside a step.
int THR_SleepCurrent(int milliseconds);

// ---- Counting semaphores.
struct SemNode {
    Thread *thread;
    SemNode *next;
};

struct Semaphore {
    int initial;
    int free_units;
    SemNode *holders;  // newest first; a thread holding two units has two
    SemNode *waiters;  // first come first served
};

// NULL when out of memory.
Semaphore *SEM_Create(int count);
// For the current thread: takes a unit (*blocked = 0) or queues and blocks
// the thread (*blocked = 1; the step returns the state in which it goes on
// once it holds the unit). 1, -1 outside a step, -3 out of memory.
int SEM_Wait(Semaphore *sem, int *blocked);
// A holder gives its unit back (handed to the first waiter, which is
// unblocked: 1; no waiter: 0); a waiter leaves the queue (1, not
// unblocked); anybody else: 0.
int SEM_Signal(Semaphore *sem, Thread *thread);
// Frees the semaphore; 1, -1 while threads wait (nothing freed), -2 NULL.
int SEM_Free(Semaphore *sem);

// ---- Socket waits. Ticks are hundredths of a second since the table was
// last reset, 64 bits wide. Any descriptor below FD_SETSIZE can be waited
// on; callers treat a larger one as not waitable.
enum { THR_SOCKET_READ = 1, THR_SOCKET_WRITE = 2 };

// Clears every wait and sets the tick base to the current second; 1.
int THR_ResetSocketWaits(void);
int64_t THR_Ticks(void);
// Blocks the current thread until the descriptor is ready for `flags` or
// `timeout_seconds` have passed; the step then returns the state in which
// it retries (it cannot tell readiness from timeout). Outside a step, or
// for a descriptor out of range, nothing happens.
void THR_WaitSocket(int fd, int flags, int timeout_seconds);
// Drops the descriptor's wait and interest without unblocking anybody.
void THR_ClearSocketWait(int fd);
// Sets (bit set) or clears the read and write interest and forgets the
// waiting thread: for listening sockets, which are polled without a thread.
void THR_SetSocketInterest(int fd, int flags);
// select() over the waited descriptors (milliseconds -1: no time limit);
// wakes the threads whose descriptor is ready; 1 when any was ready.
int THR_PollSockets(int milliseconds);
// Wakes the waiting threads whose deadline has passed; 1 when any.
int THR_WakeExpired(void);

// ---- Idling. A loop that has nothing to run waits on the descriptors the
// blocked threads wait for and on the next deadline, without polling.

// 1 when some thread could take a step now.
int THR_AnyRunnable(void);
// Milliseconds until the earliest sleeping thread wakes or socket wait runs
// out (0 when one is due); -1 when nothing has a deadline.
int64_t THR_NextDeadline(void);
// Calls visit for every descriptor a blocked thread waits on, with the
// THR_SOCKET_* bits it waits for.
void THR_ForEachWaitedSocket(void (*visit)(int fd, int flags, void *data), void *data);
// The hook is called whenever a thread may have become runnable or the
// waited descriptors changed (a thread made, unblocked, aborted or put to
// sleep, a wait or interest set) and by THR_Wake, so that an idle loop goes
// back to work; NULL removes it.
void THR_SetWakeHook(void (*hook)(void));
// Calls the hook: for work that does not come through a thread.
void THR_Wake(void);
