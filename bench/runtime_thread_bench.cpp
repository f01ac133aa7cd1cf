// Scheduler passes per second with 1, 20 and 200 runnable threads, and with
// 200 threads of which all but one wait on sockets.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "runtime/thread.h"

namespace {

// Stays runnable without end: the state counts up and wraps from 4095 to 0, so it never becomes -1
// by itself, the value that asks the thread to finish.
int Spin(int state, void **) { return state == -1 ? THR_FINISHED : (state + 1) & 0xfff; }

void BM_SchedulerPass(benchmark::State &state) {
    THR_Init();
    THR_ResetSocketWaits();
    for (int i = 0; i < state.range(0); ++i) THR_Create(Spin, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(THR_Schedule());
    state.SetItemsProcessed(state.iterations());
    THR_Init();
}
BENCHMARK(BM_SchedulerPass)->Arg(1)->Arg(20)->Arg(200);

// The descriptor number itself travels in the data pointer, so there is nothing to allocate or
// free for it.
int WaitForever(int state, void **data) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(*data));
    if (state == -1) {
        THR_ClearSocketWait(fd);
        *data = nullptr;
        return THR_FINISHED;
    }
    THR_WaitSocket(fd, THR_SOCKET_READ, 3600);
    return 1;
}

void BM_SchedulerPassWithSocketWaits(benchmark::State &state) {
    THR_Init();
    THR_ResetSocketWaits();
    std::vector<int> fds;
    for (int i = 0; i < state.range(0); ++i) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) break;
        // Both ends stay open and unwritten until the run is over; closing the peer would make
        // sv[0] readable and end the wait.
        fds.push_back(sv[0]);
        fds.push_back(sv[1]);
        THR_Create(WaitForever, reinterpret_cast<void *>(static_cast<intptr_t>(sv[0])));
    }
    // The one runnable thread comes on top of the waiting ones: Arg(200) makes 201.
    THR_Create(Spin, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(THR_Schedule());
    state.SetItemsProcessed(state.iterations());
    THR_Init();
    for (int fd : fds) close(fd);
}
BENCHMARK(BM_SchedulerPassWithSocketWaits)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
