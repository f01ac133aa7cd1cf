// The "tcp" net handler: sockets, the host cache and the connection limit.
//
// Every operation that may wait is a task pushed on the caller's
// cooperative thread; it reports through the caller's status word. A socket
// belongs to whoever holds its descriptor word: failed sends and receives
// leave it open and the owner closes it, exactly once, through Close. Each
// connection opened by Connect carries one unit of the connection semaphore,
// tied to the descriptor, so Close gives back exactly that unit whichever
// thread closes it.
#include "protocols/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "protocols/handler_common.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

// ---- Connection units --------------------------------------------------

Semaphore *g_semaphore = nullptr;
// Bumped whenever the semaphore is replaced: units of an older generation
// belong to a semaphore that no longer exists and are simply forgotten.
uint32_t g_generation = 0;
int g_timeout = 2400;

struct UnitTie {
    uint32_t generation;  // 0: the descriptor holds no unit
    Thread *holder;       // the thread that took the unit
};
UnitTie *g_ties = nullptr;
int g_tieCount = 0;

void GiveBackUnit(uint32_t generation, Thread *holder) {
    if (generation != 0 && generation == g_generation && g_semaphore)
        SEM_Signal(g_semaphore, holder);
}

// An aborted connect gives back the unit it was waiting for. A thread that
// already holds a unit for another connection (an FTP data connection next
// to its control connection) must leave the queue, not give that unit up,
// so the queue is searched first.
void LeaveQueueOrGiveBack(uint32_t generation, Thread *thread) {
    if (generation == 0 || generation != g_generation || !g_semaphore) return;
    for (SemNode **p = &g_semaphore->waiters; *p; p = &(*p)->next) {
        if ((*p)->thread == thread) {
            SemNode *gone = *p;
            *p = gone->next;
            MEM_Free(gone);
            return;
        }
    }
    SEM_Signal(g_semaphore, thread);
}

// Ties a unit to a descriptor. When the table cannot grow the unit goes
// back at once: the connection then simply is not counted.
void TieUnit(int socket, uint32_t generation, Thread *holder) {
    if (socket < 0) {
        GiveBackUnit(generation, holder);
        return;
    }
    if (socket >= g_tieCount) {
        int count = g_tieCount ? g_tieCount : 64;
        while (count <= socket) count *= 2;
        auto *grown = static_cast<UnitTie *>(MEM_Realloc(g_ties, sizeof(UnitTie) * count));
        if (!grown) {
            GiveBackUnit(generation, holder);
            return;
        }
        memset(grown + g_tieCount, 0, sizeof(UnitTie) * (count - g_tieCount));
        g_ties = grown;
        g_tieCount = count;
    }
    g_ties[socket] = {generation, holder};
}

int ReleaseTie(int socket) {
    if (socket < 0 || socket >= g_tieCount || g_ties[socket].generation == 0) return 0;
    UnitTie tie = g_ties[socket];
    g_ties[socket] = {0, nullptr};
    GiveBackUnit(tie.generation, tie.holder);
    return 1;
}

TCP_CloseHook g_closeHook = nullptr;

// Closes a descriptor this handler made and forgets everything about it.
void CloseDescriptor(int socket) {
    if (socket < 0) return;
    if (g_closeHook) g_closeHook(socket);
    if (socket < FD_SETSIZE) THR_ClearSocketWait(socket);
    ReleaseTie(socket);
    close(socket);
}

// ---- Options -----------------------------------------------------------

char *g_optAsyncDns = nullptr;
char *g_optTimeout = nullptr;
char *g_optMaxConnections = nullptr;

const PROTO_TextOption kOptions[] = {
    {"use_async_dns", "", "Use Asynchronous DNS", &g_optAsyncDns},
    {"socket_timeout", "2400", "Socket timeout", &g_optTimeout},
    {"max_connections", "5", "Maximum number of connections", &g_optMaxConnections},
};
const PROTO_OptionTable kOptionTable = {kOptions, sizeof kOptions / sizeof kOptions[0], 1};

// A whole positive decimal number, or 0.
long ParsePositive(const char *text) {
    char *end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (end == text || errno != 0 || n <= 0 || n > 1000000000L) return 0;
    return n;
}

int ApplyMaxConnections(long n) {
    Semaphore *fresh = SEM_Create(static_cast<int>(n));
    if (!fresh) return RC_FAIL;
    if (g_semaphore && SEM_Free(g_semaphore) != 1) {
        SEM_Free(fresh);
        return RC_FAIL;
    }
    g_semaphore = fresh;
    g_generation++;
    if (g_generation == 0) g_generation = 1;
    return 1;
}

int TCP_SetOption(const char *name, const char *value) {
    if (!name || !value) return RC_BAD_ARGUMENT;
    const PROTO_TextOption *def = PROTO_FindOption(&kOptionTable, name);
    if (!def) return RC_BAD_ARGUMENT;
    if (def->value == &g_optTimeout) {
        long n = ParsePositive(value);
        if (n <= 0) return RC_FAIL;
        char *copy = STR_Dup(value);
        if (!copy) return RC_LOW_MEMORY;
        g_timeout = static_cast<int>(n);
        MEM_Free(g_optTimeout);
        g_optTimeout = copy;
        return 1;
    }
    char *copy = STR_Dup(value);
    if (!copy) return RC_LOW_MEMORY;
    if (def->value == &g_optMaxConnections) {
        long n = ParsePositive(value);
        if (n <= 0 || ApplyMaxConnections(n) != 1) {
            MEM_Free(copy);
            return RC_FAIL;
        }
    }
    MEM_Free(*def->value);
    *def->value = copy;
    return 1;
}

using Options = PROTO_Options<kOptionTable, TCP_SetOption>;

// ---- Host cache ----------------------------------------------------------

struct ResolveTask;

struct CacheWaiter {
    Thread *thread;
    ResolveTask *task;
    CacheWaiter *next;
};

struct HostCacheEntry {
    char host[TCP_HOST_NAME_SIZE];
    NetAddressList list;
    int32_t status;  // 0 resolved, -1 failed
    time_t lastUse;
    int used;
    ResolveTask *owner;
    int inProgress;
    CacheWaiter *waiters;  // newest first
};

HostCacheEntry g_cache[TCP_HOST_CACHE_SIZE];
long g_lookups = 0;

void ClearEntry(HostCacheEntry *e) { memset(e, 0, sizeof *e); }

// gethostbyname() into the list: the first eight IPv4 addresses.
int LookupBlocking(const char *host, NetAddressList *list) {
    g_lookups++;
    struct hostent *he = gethostbyname(host);
    if (!he || he->h_addrtype != AF_INET || he->h_length != 4) return RC_FAIL;
    int n = 0;
    for (char **p = he->h_addr_list; *p && n < NET_MAX_ADDRESSES; p++, n++)
        memcpy(&list->addresses[n], *p, 4);
    if (n == 0) return RC_FAIL;
    list->count = static_cast<uint16_t>(n);
    list->current = 0;
    return 1;
}

// Copies addresses, count and current, keeping the caller's host word.
void CopyAddresses(NetAddressList *to, const NetAddressList *from) {
    to->count = from->count;
    to->current = from->current;
    memcpy(to->addresses, from->addresses, sizeof to->addresses);
}

int FindVictim(time_t now) {
    for (int i = 0; i < TCP_HOST_CACHE_SIZE; i++)
        if (!g_cache[i].used) return i;
    int victim = -1;
    for (int i = 0; i < TCP_HOST_CACHE_SIZE; i++) {
        const HostCacheEntry &e = g_cache[i];
        if (e.inProgress || e.lastUse >= now) continue;
        if (victim < 0 || e.lastUse < g_cache[victim].lastUse) victim = i;
    }
    return victim;
}

// ---- Step helpers ----------------------------------------------------------

template <typename T>
T *NewTask() {
    return static_cast<T *>(MEM_Calloc(1, sizeof(T)));
}

// ---- Connect task ----------------------------------------------------------

struct ConnectTask {
    int *status;
    NetAddressList *list;
    uint16_t port;
    int *socket;
    int start;
    int current;
    int holding;          // this task holds a unit not yet tied to a socket
    uint32_t generation;  // of the semaphore the unit came from
    Thread *thread;
};

enum { CONNECT_WAITED = 1, CONNECT_TRY = 2 };

int AddressCount(const NetAddressList *list) {
    return list->count < int(NET_MAX_ADDRESSES) ? int(list->count) : int(NET_MAX_ADDRESSES);
}

int TryNextAddress(ConnectTask *t) {
    if (*t->socket != -1) {
        CloseDescriptor(*t->socket);
        *t->socket = -1;
    }
    int count = AddressCount(t->list);
    t->current = count ? (t->current + 1) % count : 0;
    if (count == 0 || t->current == t->start) {
        *t->status = RC_FAIL;
        *t->socket = -1;
        if (t->holding) GiveBackUnit(t->generation, t->thread);
        t->holding = 0;
        return THR_FINISHED;
    }
    *t->status = 0;
    return CONNECT_TRY;
}

// The attempt at the current address failed with the system's error.
int AttemptFailed(ConnectTask *t, int error) {
    t->list->connectError = error ? error : EIO;
    return TryNextAddress(t);
}

// Why a connect that was waited for did not complete: the socket's pending
// error, or, with none, the deadline passed.
int WaitedConnectError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return EIO;
    return error ? error : ETIMEDOUT;
}

int ConnectStep(int state, void **data) {
    auto *t = static_cast<ConnectTask *>(*data);
    for (;;) {
        switch (state) {
        case 0: {
            // Waiting for a connection unit.
            t->thread = THR_Current();
            t->generation = g_generation;
            int blocked = 0;
            if (!g_semaphore || SEM_Wait(g_semaphore, &blocked) != 1) {
                // No semaphore to count against: connect uncounted.
                t->generation = 0;
                state = CONNECT_TRY;
                continue;
            }
            t->holding = 1;
            if (blocked) return CONNECT_TRY;
            state = CONNECT_TRY;
            continue;
        }
        case CONNECT_TRY: {
            // Starting an attempt at the current address.
            if (AddressCount(t->list) == 0) return TryNextAddress(t);
            int fd = TCP_NewSocket();
            *t->socket = fd;
            if (fd < 0) {
                state = AttemptFailed(t, errno);
                if (state == THR_FINISHED) return state;
                continue;
            }
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(t->port);
            sa.sin_addr.s_addr = t->list->addresses[t->current];
            if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
                *t->status = 0;
                t->list->connectError = 0;
                TieUnit(fd, t->holding ? t->generation : 0, t->thread);
                t->holding = 0;
                return THR_FINISHED;
            }
            const int error = errno;
            if ((error == EINPROGRESS || error == EAGAIN) && fd < FD_SETSIZE) {
                THR_WaitSocket(fd, THR_SOCKET_WRITE, g_timeout);
                return CONNECT_WAITED;
            }
            // One that could wait but not here: too many descriptors are open.
            state = AttemptFailed(t, error == EINPROGRESS || error == EAGAIN ? EMFILE : error);
            if (state == THR_FINISHED) return state;
            continue;
        }
        case CONNECT_WAITED: {
            // Woken by writability or by the deadline.
            int fd = *t->socket;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            if (fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0) {
                *t->status = 0;
                t->list->connectError = 0;
                TieUnit(fd, t->holding ? t->generation : 0, t->thread);
                t->holding = 0;
                return THR_FINISHED;
            }
            state = AttemptFailed(t, WaitedConnectError(fd));
            if (state == THR_FINISHED) return state;
            continue;
        }
        case -1:
            // Aborted: the unit goes back (or the queue is left); the socket
            // stays open for the caller to close.
            if (t->holding) LeaveQueueOrGiveBack(t->generation, t->thread);
            t->holding = 0;
            if (*t->socket >= 0 && *t->socket < FD_SETSIZE) THR_ClearSocketWait(*t->socket);
            return THR_FINISHED;
        default:
            return THR_FINISHED;
        }
    }
}

// ---- Receive and send tasks ----------------------------------------------

struct IoTask {
    int *status;
    int socket;
    char *buffer;
    const char *data;
    int length;
    int sent;
    int waited;
};

int ReceiveStep(int state, void **data) {
    auto *t = static_cast<IoTask *>(*data);
    if (state == -1) {
        if (t->socket >= 0 && t->socket < FD_SETSIZE) THR_ClearSocketWait(t->socket);
        *t->status = RC_FAIL;
        return THR_FINISHED;
    }
    // Reading; state 1 after one wait for readability.
    ssize_t n = recv(t->socket, t->buffer, static_cast<size_t>(t->length), 0);
    if (n >= 0) {
        *t->status = static_cast<int>(n);
        return THR_FINISHED;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !t->waited && t->socket < FD_SETSIZE) {
        THR_WaitSocket(t->socket, THR_SOCKET_READ, g_timeout);
        t->waited = 1;
        return 1;
    }
    if (errno == EINTR && state == 0) return 0;
    *t->status = RC_FAIL;
    return THR_FINISHED;
}

int SendStep(int state, void **data) {
    auto *t = static_cast<IoTask *>(*data);
    if (state == -1) {
        if (t->socket >= 0 && t->socket < FD_SETSIZE) THR_ClearSocketWait(t->socket);
        *t->status = RC_FAIL;
        return THR_FINISHED;
    }
    // Sending what is left; a wait without progress in between is a timeout.
    while (t->sent < t->length) {
        ssize_t n = send(t->socket, t->data + t->sent, static_cast<size_t>(t->length - t->sent),
                         MSG_NOSIGNAL);
        if (n > 0) {
            t->sent += static_cast<int>(n);
            t->waited = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !t->waited &&
            t->socket < FD_SETSIZE) {
            THR_WaitSocket(t->socket, THR_SOCKET_WRITE, g_timeout);
            t->waited = 1;
            return 1;
        }
        *t->status = RC_FAIL;
        return THR_FINISHED;
    }
    *t->status = t->length;
    return THR_FINISHED;
}

// ---- Buffer tasks ------------------------------------------------------------

// Received: the Buffer's data grows by the count, followed by a NUL.
void GrowBuffer(Buffer *buffer, int count) {
    if (count < 0) return;
    BUF_SetLength(buffer, BUF_Length(buffer) + count);
    if (BUF_Space(buffer) > 0) *BUF_WritePtr(buffer) = '\0';
}

struct BufferTask {
    NetInstance *net;
    int *status;
    int socket;
    Buffer *buffer;
    int receive;
};

int BufferStep(int state, void **data) {
    auto *t = static_cast<BufferTask *>(*data);
    switch (state) {
    case 0: {
        // Through the instance's own receive or send task.
        int rc = t->receive ? t->net->api->Receive(t->net, t->status, t->socket,
                                                   BUF_WritePtr(t->buffer), BUF_Space(t->buffer))
                            : t->net->api->Send(t->net, t->status, t->socket,
                                                BUF_ReadPtr(t->buffer), BUF_Length(t->buffer));
        if (rc != 1) {
            *t->status = RC_FAIL;
            return THR_FINISHED;
        }
        return t->receive ? 1 : THR_FINISHED;
    }
    case 1:
        GrowBuffer(t->buffer, *t->status);
        return THR_FINISHED;
    default:
        *t->status = RC_FAIL;
        return THR_FINISHED;
    }
}

// ---- Resolve task ------------------------------------------------------------

struct ResolveTask {
    int *status;
    NetAddressList *list;
    char host[TCP_LOOKUP_NAME_SIZE];
    int entry;  // -1 none
    int retry;
    Thread *thread;
};

enum { RESOLVE_COMPLETE = 1, RESOLVE_WOKEN = 2, RESOLVE_FAILED = 3 };

void RemoveWaiter(HostCacheEntry *e, ResolveTask *t) {
    for (CacheWaiter **p = &e->waiters; *p; p = &(*p)->next) {
        if ((*p)->task == t) {
            CacheWaiter *gone = *p;
            *p = gone->next;
            MEM_Free(gone);
            return;
        }
    }
}

// Wakes every waiter of an entry this task owns; `retry` makes them start
// their own lookup, otherwise they fail (entry -1) or read the entry.
void WakeWaiters(HostCacheEntry *e, int entry, int retry) {
    CacheWaiter *w = e->waiters;
    e->waiters = nullptr;
    while (w) {
        CacheWaiter *next = w->next;
        w->task->entry = entry;
        w->task->retry = retry;
        THR_Unblock(w->thread);
        MEM_Free(w);
        w = next;
    }
}

bool EntryServes(const HostCacheEntry &e, const char *host) {
    return e.used && !e.inProgress && e.status == 0 && e.list.count > 0 &&
           STR_CaseCompare(e.host, host) == 0;
}

int ResolveFail(ResolveTask *t, int retry) {
    if (t->entry >= 0) {
        HostCacheEntry *e = &g_cache[t->entry];
        if (e->owner == t) {
            WakeWaiters(e, retry ? t->entry : -1, retry);
            ClearEntry(e);
        } else {
            RemoveWaiter(e, t);
        }
        t->entry = -1;
    }
    *t->status = RC_FAIL;
    return THR_FINISHED;
}

int ResolveLookup(ResolveTask *t) {
    uint32_t address;
    if (!t->host[0]) return ResolveFail(t, 0);
    if (TCP_ParseDottedQuad(t->host, &address)) {
        t->list->count = 1;
        t->list->current = 0;
        t->list->addresses[0] = address;
        *t->status = 0;
        return THR_FINISHED;
    }
    time_t now = time(nullptr);
    // Names too long for a cache entry are looked up uncached.
    bool cacheable = strlen(t->host) < TCP_HOST_NAME_SIZE;
    if (cacheable) {
        for (int i = 0; i < TCP_HOST_CACHE_SIZE; i++) {
            HostCacheEntry *e = &g_cache[i];
            if (!e->used || STR_CaseCompare(e->host, t->host) != 0) continue;
            t->entry = i;
            if (e->inProgress) {
                auto *w = static_cast<CacheWaiter *>(MEM_Calloc(1, sizeof(CacheWaiter)));
                if (!w) return ResolveFail(t, 0);
                w->thread = THR_Current();
                w->task = t;
                w->next = e->waiters;
                e->waiters = w;
                THR_Block(w->thread);
                return RESOLVE_WOKEN;
            }
            CopyAddresses(t->list, &e->list);
            e->lastUse = now;
            *t->status = 0;
            return THR_FINISHED;
        }
    }
    int victim = cacheable ? FindVictim(now) : -1;
    if (victim < 0) {
        int rc = LookupBlocking(t->host, t->list);
        *t->status = rc == 1 ? 0 : -1;
        return THR_FINISHED;
    }
    HostCacheEntry *e = &g_cache[victim];
    ClearEntry(e);
    STR_CopyN(e->host, t->host, sizeof e->host);
    e->lastUse = now;
    e->used = 1;
    e->owner = t;
    e->inProgress = 1;
    t->entry = victim;
    if (LookupBlocking(t->host, &e->list) != 1) {
        e->status = -1;
        return ResolveFail(t, 0);
    }
    return RESOLVE_COMPLETE;
}

int ResolveStep(int state, void **data) {
    auto *t = static_cast<ResolveTask *>(*data);
    switch (state) {
    case 0:
        // Looking the name up: dotted quad, cache hit, merge or lookup.
        t->entry = -1;
        t->retry = 0;
        return ResolveLookup(t);
    case RESOLVE_COMPLETE: {
        // The owner's lookup is done: publish it to the caller and waiters.
        HostCacheEntry *e = &g_cache[t->entry];
        if (e->status == -1) return ResolveFail(t, 0);
        CopyAddresses(t->list, &e->list);
        e->owner = nullptr;
        e->inProgress = 0;
        WakeWaiters(e, t->entry, 0);
        t->entry = -1;
        *t->status = 0;
        return THR_FINISHED;
    }
    case RESOLVE_WOKEN:
        // A waiter woken by the owner: retry, fail with it, or take its result.
        if (t->retry || (t->entry >= 0 && !EntryServes(g_cache[t->entry], t->host))) {
            t->entry = -1;
            t->retry = 0;
            return ResolveLookup(t);
        }
        if (t->entry < 0) return ResolveFail(t, 0);
        CopyAddresses(t->list, &g_cache[t->entry].list);
        g_cache[t->entry].lastUse = time(nullptr);
        t->entry = -1;
        *t->status = 0;
        return THR_FINISHED;
    case RESOLVE_FAILED:
        return ResolveFail(t, 0);
    case -1:
        // Aborted: waiters of an entry this task owns look the name up
        // themselves.
        return ResolveFail(t, 1);
    default:
        return THR_FINISHED;
    }
}

// ---- ConnectByName task ----------------------------------------------------

struct ConnectByNameTask {
    NetInstance *net;
    int *status;
    char *host;
    uint16_t port;
    NetAddressList *list;
    int *socket;
};

int ConnectByNameStep(int state, void **data) {
    auto *t = static_cast<ConnectByNameTask *>(*data);
    int rc;
    if (state != -1 && state != 0 && *t->status < 0) state = -1;
    switch (state) {
    case 0:
        // Resolving the host into the caller's list.
        rc = t->net->api->Resolve(t->net, t->status, t->host, t->list);
        if (rc != 1) break;
        return 1;
    case 1:
        // Connecting to the addresses found.
        rc = t->net->api->Connect(t->net, t->status, t->list, t->port, t->socket);
        if (rc != 1) break;
        return 2;
    case 2:
        MEM_Free(t->host);
        t->host = nullptr;
        return THR_FINISHED;
    default:
        break;
    }
    *t->status = RC_FAIL;
    MEM_Free(t->host);
    t->host = nullptr;
    return THR_FINISHED;
}

// ---- API_Net -----------------------------------------------------------------

NetInstance *TCP_Create(NetInstance *lower, void *data) {
    auto *net = static_cast<NetInstance *>(MEM_Calloc(1, sizeof(NetInstance)));
    if (!net) return nullptr;
    net->api = &TCP_NetApi;
    net->data = data;
    net->lower = lower;
    return net;
}

int TCP_Destroy(NetInstance *net) {
    if (!net) return RC_BAD_ARGUMENT;
    MEM_Free(net->data);
    MEM_Free(net);
    return 1;
}

int TCP_Connect(NetInstance *net, int *status, NetAddressList *list, uint16_t port, int *socket) {
    if (!status || !list || !socket) return RC_BAD_ARGUMENT;
    *socket = -1;
    auto *t = NewTask<ConnectTask>();
    if (!t) return RC_LOW_MEMORY;
    t->status = status;
    t->list = list;
    t->port = port;
    t->socket = socket;
    list->connectError = 0;
    int count = AddressCount(list);
    t->start = t->current = count ? list->current % count : 0;
    return THR_PushStep(ConnectStep, t) == 1 ? 1 : RC_LOW_MEMORY;
}

int TCP_ConnectByName(NetInstance *net, int *status, const char *host, uint16_t port,
                      NetAddressList *list, int *socket) {
    if (!net || !status || !host || !list || !socket) return 0;
    auto *t = NewTask<ConnectByNameTask>();
    if (!t) return 0;
    t->host = STR_Dup(host);
    if (!t->host) {
        MEM_Free(t);
        return 0;
    }
    t->net = net;
    t->status = status;
    t->port = port;
    t->list = list;
    t->socket = socket;
    if (THR_PushStep(ConnectByNameStep, t) != 1) return 0;
    return 1;
}

int TCP_Close(NetInstance *, int socket) {
    CloseDescriptor(socket);
    return 1;
}

int PushIo(ThreadStep step, int *status, int socket, char *buffer, const char *data, int length) {
    if (!status) return RC_BAD_ARGUMENT;
    auto *t = NewTask<IoTask>();
    if (!t) return RC_LOW_MEMORY;
    t->status = status;
    t->socket = socket;
    t->buffer = buffer;
    t->data = data;
    t->length = length < 0 ? 0 : length;
    return THR_PushStep(step, t) == 1 ? 1 : RC_LOW_MEMORY;
}

int TCP_Receive(NetInstance *, int *status, int socket, char *buffer, int size) {
    return PushIo(ReceiveStep, status, socket, buffer, nullptr, size);
}

int TCP_Send(NetInstance *, int *status, int socket, const char *data, int length) {
    return PushIo(SendStep, status, socket, nullptr, data, length);
}

int PushBufferTask(NetInstance *net, int *status, int socket, Buffer *buffer, int receive) {
    if (!net || !status || !buffer) return 0;
    auto *t = NewTask<BufferTask>();
    if (!t) return 0;
    t->net = net;
    t->status = status;
    t->socket = socket;
    t->buffer = buffer;
    t->receive = receive;
    return THR_PushStep(BufferStep, t) == 1 ? 1 : 0;
}

// A Buffer receive over this handler itself, as the receive task does it
// but straight into the Buffer.
struct DirectReceive {
    int *status;
    int socket;
    Buffer *buffer;
    int waited;
};

// One read: 1 when it ended the receive (status set), 0 when it would block.
int ReadIntoBuffer(int *status, int socket, Buffer *buffer) {
    for (;;) {
        ssize_t n = recv(socket, BUF_WritePtr(buffer), size_t(BUF_Space(buffer)), 0);
        if (n >= 0) {
            *status = static_cast<int>(n);
            GrowBuffer(buffer, *status);
            return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *status = RC_FAIL;
        return 1;
    }
}

// Pushed after a read found nothing waiting: waits for the socket first,
// and a read that still finds nothing after the wait is a timeout.
int DirectReceiveStep(int state, void **data) {
    auto *t = static_cast<DirectReceive *>(*data);
    if (state == -1) {
        if (t->socket >= 0 && t->socket < FD_SETSIZE) THR_ClearSocketWait(t->socket);
        *t->status = RC_FAIL;
        return THR_FINISHED;
    }
    if (t->waited && ReadIntoBuffer(t->status, t->socket, t->buffer)) return THR_FINISHED;
    if (t->waited || t->socket < 0 || t->socket >= FD_SETSIZE) {
        *t->status = RC_FAIL;
        return THR_FINISHED;
    }
    THR_WaitSocket(t->socket, THR_SOCKET_READ, g_timeout);
    t->waited = 1;
    return 1;
}

// Over this handler itself, data or an end of stream that is already
// waiting is taken at once and no task is pushed: a caller that finds its
// thread's stack unchanged has its answer in the status word now. Only a
// read that would block pushes a task, which waits for the socket.
int TCP_ReceiveBuffer(NetInstance *net, int *status, int socket, Buffer *buffer) {
    if (!net || !status || !buffer) return 0;
    if (net->api != &TCP_NetApi) return PushBufferTask(net, status, socket, buffer, 1);
    if (ReadIntoBuffer(status, socket, buffer)) return 1;
    auto *t = NewTask<DirectReceive>();
    if (!t) return 0;
    t->status = status;
    t->socket = socket;
    t->buffer = buffer;
    return THR_PushStep(DirectReceiveStep, t) == 1 ? 1 : 0;
}

int TCP_SendBuffer(NetInstance *net, int *status, int socket, Buffer *buffer) {
    return PushBufferTask(net, status, socket, buffer, 0);
}

int TCP_Listen(NetInstance *, uint16_t port) {
    int fd = TCP_NewSocket();
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return -1;
    }
    if (fd < FD_SETSIZE) THR_SetSocketInterest(fd, THR_SOCKET_READ);
    return fd;
}

int TCP_Accept(NetInstance *, int socket, uint32_t *peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd = accept(socket, reinterpret_cast<sockaddr *>(&sa), &len);
    if (fd <= 0) return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (peer) *peer = ntohl(sa.sin_addr.s_addr);
    return fd;
}

int TCP_ResolveSync(NetInstance *, int *status, const char *host, NetAddressList *list) {
    if (!status || !host || !list) return RC_BAD_ARGUMENT;
    int rc = LookupBlocking(host, list);
    *status = rc == 1 ? 0 : -1;
    return rc == 1 ? 1 : RC_FAIL;
}

int TCP_Resolve(NetInstance *, int *status, const char *host, NetAddressList *list) {
    if (!status || !host || !list) return 0;
    auto *t = NewTask<ResolveTask>();
    if (!t) return 0;
    t->status = status;
    t->list = list;
    t->entry = -1;
    // A name that does not fit the task's copy cannot be a host name.
    if (strlen(host) >= sizeof t->host) t->host[0] = '\0';
    else memcpy(t->host, host, strlen(host) + 1);
    if (THR_PushStep(ResolveStep, t) != 1) return 0;
    return 1;
}

int TCP_GetLocalHostName(NetInstance *, char *buffer) {
    if (!buffer) return RC_BAD_ARGUMENT;
    memcpy(buffer, "localhost", sizeof "localhost");
    return 1;
}

int TCP_Drain(NetInstance *, int socket) {
    char scratch[2048];
    for (;;) {
        ssize_t n = recv(socket, scratch, sizeof scratch, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // Closed by the peer or broken: the owner closes it.
        return RC_FAIL;
    }
}

int TCP_Peek(NetInstance *, int socket) {
    char c;
    ssize_t n = recv(socket, &c, 1, MSG_PEEK);
    return n == 0 ? 0 : 1;
}

int TCP_Reserved16(NetInstance *, int) { return 1; }

// ---- Handler entry -----------------------------------------------------------

int TCP_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_NET, &TCP_NetApi}, {API_ID_OPTIONS, &TCP_OptionsApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_NET, CRITERIA_NET, "tcp", apis, 2, "Unix_TCP");
}

int TCP_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int TCP_InitializeHandler(int, void *, ServiceList, int) {
    if (Options::SetDefaults() != 1) return RC_FAIL;
    return THR_ResetSocketWaits() == 1 ? 1 : RC_FAIL;
}

int TCP_TerminateHandler(int, int) {
    if (g_semaphore) SEM_Free(g_semaphore);
    g_semaphore = nullptr;
    g_generation++;
    MEM_Free(g_ties);
    g_ties = nullptr;
    g_tieCount = 0;
    PROTO_FreeOptionTexts(&kOptionTable);
    return 1;
}

}  // namespace

const API_Net TCP_NetApi = {
    TCP_Create,  TCP_Destroy,     TCP_Connect,       TCP_ConnectByName,    TCP_Close,
    TCP_Receive, TCP_Send,        TCP_ReceiveBuffer, TCP_SendBuffer,       TCP_Listen,
    TCP_Accept,  TCP_ResolveSync, TCP_Resolve,       TCP_GetLocalHostName, TCP_Drain,
    TCP_Peek,    TCP_Reserved16,
};

const API_Options TCP_OptionsApi = Options::Api();

const HandlerEntryTable TCP_HandlerEntry = {
    TCP_GetHandlerInfo,
    TCP_FreeHandlerInfo,
    TCP_InitializeHandler,
    TCP_TerminateHandler,
};

int TCP_ParseDottedQuad(const char *host, uint32_t *address) {
    if (!host) return 0;
    unsigned char bytes[4];
    const char *p = host;
    for (int part = 0; part < 4; part++) {
        int digits = 0;
        unsigned value = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3) return 0;
            value = value * 10 + static_cast<unsigned>(*p - '0');
            p++;
        }
        if (digits == 0 || value > 255) return 0;
        bytes[part] = static_cast<unsigned char>(value);
        if (part < 3) {
            if (*p != '.') return 0;
            p++;
        }
    }
    if (*p != '\0') return 0;
    if (address) memcpy(address, bytes, 4);
    return 1;
}

int TCP_NewSocket(void) {
    // Non-blocking and closed on exec from the start, in one call: a page
    // of failing pictures opens a connection for each. Lingering is off
    // as a new socket has it.
    return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int TCP_ReleaseUnit(int socket) { return ReleaseTie(socket); }

void TCP_SetCloseHook(TCP_CloseHook hook) { g_closeHook = hook; }

int TCP_FreeUnits(void) { return g_semaphore ? g_semaphore->free_units : -1; }

int TCP_SocketTimeout(void) { return g_timeout; }

void TCP_ResetHostCache(void) {
    for (auto &e : g_cache) {
        CacheWaiter *w = e.waiters;
        while (w) {
            CacheWaiter *next = w->next;
            MEM_Free(w);
            w = next;
        }
        ClearEntry(&e);
    }
}

long TCP_LookupCount(void) { return g_lookups; }
