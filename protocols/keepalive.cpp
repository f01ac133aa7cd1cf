// The keep-alive connection pool.
//
// Slots move free -> idle (Put) -> busy (Get or a hand-over) -> idle again
// or straight to the next waiter, and back to free when their connection
// is closed. Every connection the pool drops it also closes, through the
// instance that last served it, so no descriptor is left open or closed
// twice. Pooled connections hold no unit of the TCP connection limit: the
// unit goes back when a connection enters the pool, so idle connections
// never keep new ones from opening.
#include "protocols/keepalive.h"

#include <cstring>

#include "protocols/tcp.h"
#include "runtime/mem.h"
#include "runtime/thread.h"

namespace {

enum { WAITING = 0, HANDED = 1, CONNECT_ANEW = 2 };
enum { MAX_WAITERS = 32000 };

bool SameServer(const ConnPoolSlot *slot, const NetAddressList *list, uint16_t port) {
    return slot->occupied && slot->port == port && slot->list.addresses[0] == list->addresses[0];
}

int WaiterCount(const ConnPoolSlot *slot) {
    int n = 0;
    for (const ConnPoolWaiter *w = slot->waiters; w; w = w->next) n++;
    return n;
}

// Every waiter of the slot leaves it and opens a connection of its own.
void SendWaitersAway(ConnPoolSlot *slot) {
    ConnPoolWaiter *w = slot->waiters;
    slot->waiters = nullptr;
    while (w) {
        ConnPoolWaiter *next = w->next;
        w->slot = nullptr;
        w->next = nullptr;
        w->outcome = CONNECT_ANEW;
        THR_Unblock(w->thread);
        w = next;
    }
}

void ClearSlot(ConnPoolSlot *slot) {
    int limit = slot->limit;
    memset(slot, 0, sizeof *slot);
    slot->socket = -2;
    slot->limit = limit;
}

// Closes the slot's connection and frees the slot; its waiters connect anew.
// The slot is cleared first, so the close hook finds nothing left to forget.
void DropSlot(ConnPoolSlot *slot) {
    SendWaitersAway(slot);
    NetInstance *net = slot->net;
    int socket = slot->socket;
    ClearSlot(slot);
    if (net && socket >= 0) net->api->Close(net, socket);
}

// Every live pool, so that a connection closed behind the pool's back (a
// request that closed it through the net Close) leaves its slot before the
// descriptor number can be given to another connection.
struct PoolLink {
    ConnPoolSlot *pool;
    PoolLink *next;
};
PoolLink *g_pools = nullptr;

void ForgetClosed(int socket) {
    for (PoolLink *l = g_pools; l; l = l->next) {
        for (ConnPoolSlot *s = l->pool; s->socket != -1; s++) {
            if (s->occupied && s->socket == socket) {
                SendWaitersAway(s);
                ClearSlot(s);
            }
        }
    }
}

ConnPoolSlot *SlotOf(ConnPoolSlot *pool, int socket) {
    for (ConnPoolSlot *s = pool; s->socket != -1; s++)
        if (s->occupied && s->socket == socket) return s;
    return nullptr;
}

// Gives a busy slot's clean connection to its next waiter, or makes it idle.
int GiveBack(ConnPoolSlot *slot, NetInstance *net) {
    if (net) slot->net = net;
    if (slot->waiters) return CONNPOOL_HandOver(slot);
    slot->busy = 0;
    slot->occupied = 1;
    return 1;
}

// The connection handed to a waiter is still in its slot, busy for it.
bool StillHanded(const ConnPoolWaiter *w) {
    const ConnPoolSlot *slot = w->handed_slot;
    return slot && slot->occupied && slot->busy && slot->socket == w->handed_socket;
}

// The frame that keeps a queued thread waiting. Its data is the waiter
// record, so the record lives exactly as long as the wait.
int WaitStep(int state, void **data) {
    auto *w = static_cast<ConnPoolWaiter *>(*data);
    if (state == -1) {
        // Aborted: leave the queue, or pass on a connection already handed.
        if (w->slot) {
            for (ConnPoolWaiter **p = &w->slot->waiters; *p; p = &(*p)->next) {
                if (*p == w) {
                    *p = w->next;
                    break;
                }
            }
        } else if (w->outcome == HANDED && StillHanded(w)) {
            GiveBack(w->handed_slot, nullptr);
        }
        *w->status = RC_FAIL;
        return THR_FINISHED;
    }
    if (w->outcome == HANDED && !StillHanded(w)) w->outcome = CONNECT_ANEW;
    switch (w->outcome) {
    case HANDED:
        // A live connection was handed over: it is ours now.
        *w->socket = w->handed_socket;
        *w->status = 0;
        return THR_FINISHED;
    case CONNECT_ANEW:
        // The connection went away: open one of our own.
        *w->socket = -1;
        if (w->net->api->Connect(w->net, w->status, w->list, w->port, w->socket) != 1)
            *w->status = RC_FAIL;
        return THR_FINISHED;
    default:
        // Still queued (woken by somebody else): keep waiting.
        THR_Block(THR_Current());
        return 0;
    }
}

}  // namespace

ConnPoolSlot *CONNPOOL_Create(int limit, int count) {
    if (count <= 0) return nullptr;
    auto *pool = static_cast<ConnPoolSlot *>(
        MEM_Calloc(static_cast<size_t>(count) + 1, sizeof(ConnPoolSlot)));
    if (!pool) return nullptr;
    for (int i = 0; i < count; i++) {
        pool[i].socket = -2;
        pool[i].limit = limit;
    }
    pool[count].socket = -1;
    pool[count].limit = limit;
    auto *link = static_cast<PoolLink *>(MEM_Calloc(1, sizeof(PoolLink)));
    if (!link) {
        MEM_Free(pool);
        return nullptr;
    }
    link->pool = pool;
    link->next = g_pools;
    g_pools = link;
    TCP_SetCloseHook(ForgetClosed);
    return pool;
}

int CONNPOOL_Free(ConnPoolSlot *pool) {
    if (!pool) return RC_BAD_ARGUMENT;
    for (ConnPoolSlot *s = pool; s->socket != -1; s++) {
        if (!s->occupied) continue;
        if (s->busy) {
            // Its user keeps the connection; nobody may wait on a freed pool.
            SendWaitersAway(s);
        } else {
            DropSlot(s);
        }
    }
    for (PoolLink **l = &g_pools; *l; l = &(*l)->next) {
        if ((*l)->pool == pool) {
            PoolLink *gone = *l;
            *l = gone->next;
            MEM_Free(gone);
            break;
        }
    }
    if (!g_pools) TCP_SetCloseHook(nullptr);
    MEM_Free(pool);
    return 1;
}

int CONNPOOL_Find(ConnPoolSlot *pool, NetInstance *net, const NetAddressList *list, uint16_t port,
                  int *free_count) {
    if (!pool || !list) return -1;
    int free = 0, busy = 0, fewest = -1;
    ConnPoolSlot *queue = nullptr;
    int answer = -1;
    for (ConnPoolSlot *s = pool; s->socket != -1; s++) {
        if (!s->occupied) {
            free++;
            continue;
        }
        if (s->net != net || !SameServer(s, list, port)) continue;
        if (!s->busy) {
            answer = s->socket;
            break;
        }
        busy++;
        int waiting = WaiterCount(s);
        if (waiting < MAX_WAITERS && (fewest < 0 || waiting < fewest)) {
            fewest = waiting;
            queue = s;
        }
    }
    if (free_count) *free_count = free;
    if (answer != -1) return answer;
    if (busy == 0 || busy < pool[0].limit || !queue) return -1;
    return queue->socket;
}

int CONNPOOL_MakeRoom(ConnPoolSlot *pool) {
    if (!pool) return 0;
    for (ConnPoolSlot *s = pool; s->socket != -1; s++)
        if (!s->occupied) return 1;
    int freed = 0;
    for (ConnPoolSlot *s = pool; s->socket != -1; s++) {
        if (s->occupied && !s->busy && s->net->api->Peek(s->net, s->socket) == 0) {
            DropSlot(s);
            freed = 1;
        }
    }
    if (freed) return 1;
    for (ConnPoolSlot *s = pool; s->socket != -1; s++) {
        if (s->occupied && !s->busy) {
            DropSlot(s);
            freed = 1;
        }
    }
    return freed;
}

int CONNPOOL_Wait(ConnPoolSlot *slot, NetInstance *net, int *status, int *socket,
                  NetAddressList *list, uint16_t port) {
    Thread *self = THR_Current();
    if (!slot || !self) return RC_FAIL;
    auto *w = static_cast<ConnPoolWaiter *>(MEM_Calloc(1, sizeof(ConnPoolWaiter)));
    if (!w) return RC_FAIL;
    w->thread = self;
    w->net = net;
    w->status = status;
    w->socket = socket;
    w->list = list;
    w->port = port;
    w->slot = slot;
    w->outcome = WAITING;
    if (THR_PushStep(WaitStep, w) != 1) return RC_FAIL;  // the record is freed there
    ConnPoolWaiter **tail = &slot->waiters;
    while (*tail) tail = &(*tail)->next;
    *tail = w;
    THR_Block(self);
    return 1;
}

int CONNPOOL_HandOver(ConnPoolSlot *slot) {
    if (!slot || !slot->occupied) return RC_FAIL;
    ConnPoolWaiter *w = slot->waiters;
    if (!w) return 1;
    if (w->net->api->Peek(w->net, slot->socket) == 0) {
        // Closed by the peer while it was ours: every waiter connects anew.
        DropSlot(slot);
        return 1;
    }
    slot->waiters = w->next;
    w->next = nullptr;
    w->slot = nullptr;
    w->handed_slot = slot;
    w->handed_socket = slot->socket;
    w->outcome = HANDED;
    slot->net = w->net;
    slot->busy = 1;
    slot->occupied = 1;
    THR_Unblock(w->thread);
    return 1;
}

int CONNPOOL_Get(ConnPoolSlot *pool, NetInstance *net, int *status, NetAddressList *list,
                 uint16_t port, int *socket, int *is_new) {
    if (!pool || !net || !list || !socket || !status || *status == RC_FAIL) return RC_BAD_ARGUMENT;
    if (is_new) *is_new = 0;
    int free = 0;
    int found = CONNPOOL_Find(pool, net, list, port, &free);
    if (found == -1 && free == 0 && CONNPOOL_MakeRoom(pool))
        found = CONNPOOL_Find(pool, net, list, port, &free);
    if (found != -1) {
        ConnPoolSlot *slot = SlotOf(pool, found);
        if (slot && slot->busy) {
            *socket = -1;
            if (CONNPOOL_Wait(slot, net, status, socket, list, port) == 1) return 1;
            // No memory to queue: open a connection of our own instead.
        } else if (slot) {
            if (net->api->Peek(net, found) != 0 && net->api->Drain(net, found) == 0) {
                slot->busy = 1;
                slot->occupied = 1;
                slot->net = net;
                *socket = found;
                return 1;
            }
            DropSlot(slot);
        }
    }
    if (net->api->Connect(net, status, list, port, socket) <= 0) return RC_FAIL;
    if (is_new) *is_new = 1;
    return 1;
}

int CONNPOOL_Put(ConnPoolSlot *pool, NetInstance *net, NetAddressList *list, uint16_t port,
                 int socket) {
    if (!pool || !net || !list) return RC_BAD_ARGUMENT;
    if (socket < 0) return 1;
    // An idle connection holds no unit of the connection limit.
    TCP_ReleaseUnit(socket);
    ConnPoolSlot *held = SlotOf(pool, socket);
    if (net->api->Peek(net, socket) == 0) {
        // The peer closed it: nothing to keep.
        if (held) {
            held->net = net;
            DropSlot(held);
        } else {
            net->api->Close(net, socket);
        }
        return 1;
    }
    if (held) return GiveBack(held, net);
    int same = 0;
    ConnPoolSlot *vacant = nullptr;
    for (ConnPoolSlot *s = pool; s->socket != -1; s++) {
        if (SameServer(s, list, port)) same++;
        if (!s->occupied && !vacant) vacant = s;
    }
    if (same >= pool[0].limit || !vacant) {
        net->api->Close(net, socket);
        return 1;
    }
    vacant->socket = socket;
    vacant->list = *list;
    vacant->list.host = nullptr;  // the caller's text may not outlive the request
    vacant->port = port;
    vacant->net = net;
    vacant->busy = 0;
    vacant->occupied = 1;
    vacant->waiters = nullptr;
    return 1;
}

int CONNPOOL_Release(ConnPoolSlot *pool, int socket) {
    if (!pool) return RC_BAD_ARGUMENT;
    ConnPoolSlot *slot = SlotOf(pool, socket);
    if (!slot) return RC_FAIL;
    DropSlot(slot);
    return 1;
}

int CONNPOOL_Occupied(const ConnPoolSlot *pool) {
    int n = 0;
    if (!pool) return 0;
    for (const ConnPoolSlot *s = pool; s->socket != -1; s++)
        if (s->occupied) n++;
    return n;
}
