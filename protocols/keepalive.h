// The keep-alive connection pool: open connections kept after a response
// that granted keep-alive, so that the next request to the same server
// sends over them instead of connecting again. The pool reaches the network
// only through the API_Net table of the instance each caller hands in.
//
// A connection is identified by the first address of its address list, its
// port and (for reuse and queueing) its net instance. At most `limit`
// pooled connections belong to one address and port; when all of them are
// busy a further request queues behind one and takes it over in turn.
//
// A pooled connection is only ever one whose previous response was read to
// its end: a request gives its connection back with CONNPOOL_Put after a
// complete response, and with CONNPOOL_Release in every other case (failed,
// aborted, or not kept alive), which closes it. A connection the request
// closes itself through the net Close leaves the pool as well, and one that
// the peer has closed is closed here and leaves the pool.
#pragma once

#include <cstdint>

#include "include/api_net.h"

struct Thread;
struct ConnPoolWaiter;

// One slot; the pool is an array of slot count + 1 slots whose last one is
// the end marker (socket -1).
struct ConnPoolSlot {
    int socket;           // -2 free, -1 end marker only
    NetAddressList list;  // copy taken when the connection entered
    int port;
    NetInstance *net;         // the instance serving the connection
    int limit;                // pooled connections per address and port
    int busy;                 // a request uses it
    int occupied;             // holds a connection
    ConnPoolWaiter *waiters;  // oldest first
};

// A thread queued on a busy connection. The record belongs to the step
// frame that keeps the thread waiting, so an aborted waiter leaves the queue.
struct ConnPoolWaiter {
    Thread *thread;
    NetInstance *net;
    int *status;
    int *socket;           // the waiter's socket word
    NetAddressList *list;  // where to connect when no connection comes
    uint16_t port;
    ConnPoolSlot *slot;         // the slot it waits on; NULL once served
    ConnPoolSlot *handed_slot;  // the slot whose connection it was handed
    int handed_socket;          // and that connection
    int outcome;                // 0 waiting, 1 handed a connection, 2 connect anew
    ConnPoolWaiter *next;
};

// A pool with `count` free slots; NULL when count <= 0 or out of memory.
ConnPoolSlot *CONNPOOL_Create(int limit, int count);

// Closes the idle connections and frees the pool; 1, -2 for NULL. Busy
// connections stay with their users; their waiters are told to connect
// anew.
int CONNPOOL_Free(ConnPoolSlot *pool);

// A connection for a request to `list`/`port` through `net` (call it from
// inside a step). 1 with *socket set to a pooled connection (tested with
// Peek and emptied with Drain, *is_new 0), or 1 with a new connection being
// opened by net Connect (*is_new 1, the status word gets its outcome), or 1
// with the thread queued behind a busy connection: the step returns, and
// when its thread runs again *socket and *status hold the connection handed
// over (or the outcome of a fresh Connect). -1 when Connect refused to
// start; -2 for a NULL pool, instance, list or socket, or when the status
// already reads -1.
int CONNPOOL_Get(ConnPoolSlot *pool, NetInstance *net, int *status, NetAddressList *list,
                 uint16_t port, int *socket, int *is_new);

// Gives a connection back after a response that was read to its end: it
// goes to the oldest waiter, becomes idle, or enters a free slot; when the
// address already has `limit` pooled connections or no slot is free it is
// closed. 1; -2 for a NULL pool, instance or list.
int CONNPOOL_Put(ConnPoolSlot *pool, NetInstance *net, NetAddressList *list, uint16_t port,
                 int socket);

// Gives a pooled connection back when it cannot be kept (failed or aborted
// request, or keep-alive not granted): it is closed through its instance
// and leaves the pool, and its waiters connect anew. 1; -1 when no slot
// holds the socket (the caller then closes it); -2 for NULL.
int CONNPOOL_Release(ConnPoolSlot *pool, int socket);

// The socket of an idle connection to reuse, or of the busy one to queue
// on (when `limit` are busy), else -1; *free_count gets the free slots.
int CONNPOOL_Find(ConnPoolSlot *pool, NetInstance *net, const NetAddressList *list, uint16_t port,
                  int *free_count);

// Frees a slot when none is free: first the idle connections the peer has
// closed, else every idle one. 1 when a slot is or became free, else 0.
int CONNPOOL_MakeRoom(ConnPoolSlot *pool);

// Queues the current thread on a busy slot and blocks it until the
// connection is handed over; 1, -1 out of memory (nothing queued).
int CONNPOOL_Wait(ConnPoolSlot *slot, NetInstance *net, int *status, int *socket,
                  NetAddressList *list, uint16_t port);

// Gives the slot's connection to its oldest waiter; 1, -1 when the slot
// holds no connection.
int CONNPOOL_HandOver(ConnPoolSlot *slot);

// Number of slots holding a connection (for the status pages and tests).
int CONNPOOL_Occupied(const ConnPoolSlot *pool);
