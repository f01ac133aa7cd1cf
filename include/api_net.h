// API_Net (0x2006): a net handler ("tcp", "socks", "ssl"). Net handlers
// stack into a chain of NetInstances; a URL handler talks to the top one.
// Operations that may wait are tasks: they push a step on the calling
// cooperative thread and return 1 at once; the step writes its outcome into
// the caller's status word (0 or a count on success, -1 on failure) before
// it finishes, so the caller reads the status when it resumes.
#pragma once

#include <cstdint>

struct Buffer;
struct API_Net;

enum { NET_MAX_ADDRESSES = 8, NET_REASON_SIZE = 512 };

// One layer of a net chain.
struct NetInstance {
    const API_Net *api;
    void *data;          // the handler's own; freed by Destroy
    NetInstance *lower;  // the layer below, NULL at the bottom
    // Why the layer's last Connect failed, in words for the user (the ssl
    // layer's refused certificate, with the names and dates of the
    // certificate); empty when it did not say. Read by the URL handler once
    // a connect failed (NETLAYER_Reason).
    char reason[NET_REASON_SIZE];
};

// Owned by the caller; filled by Resolve, read by Connect.
struct NetAddressList {
    const char *host;                       // not owned; the ssl layer reads it as server name
    uint16_t count;                         // valid addresses, 0 to 8
    uint16_t current;                       // the address Connect tries first
    uint32_t addresses[NET_MAX_ADDRESSES];  // IPv4, network byte order
    // Why the bottom layer's last Connect with this list failed: the
    // system's error number of its last attempt (refused, timed out, no
    // route); 0 after a success. Per list, so that each request reads its
    // own.
    int32_t connectError;
};

struct API_Net {
    // A new instance over `lower` (NULL at the bottom); NULL out of memory.
    NetInstance *(*Create)(NetInstance *lower, void *data);
    // Frees the handler data and the instance; 1, -2 for NULL.
    int (*Destroy)(NetInstance *net);
    // Task: connects to the list's addresses in turn (port in host order,
    // 0 = the layer's default); *socket is the descriptor, -1 after failure.
    int (*Connect)(NetInstance *net, int *status, NetAddressList *list, uint16_t port, int *socket);
    // Task: Resolve into the list, then Connect; 0 out of memory.
    int (*ConnectByName)(NetInstance *net, int *status, const char *host, uint16_t port,
                         NetAddressList *list, int *socket);
    // Closes the socket (unless -1) and gives back its connection slot; 1.
    int (*Close)(NetInstance *net, int socket);
    // Task: reads up to `size` bytes; *status the count, 0 at end of stream.
    int (*Receive)(NetInstance *net, int *status, int socket, char *buffer, int size);
    // Task: sends all `length` bytes; *status the length.
    int (*Send)(NetInstance *net, int *status, int socket, const char *data, int length);
    // Task: reads into the Buffer's free space and extends its data.
    int (*ReceiveBuffer)(NetInstance *net, int *status, int socket, Buffer *buffer);
    // Task: sends the Buffer's unread bytes (the Buffer stays the caller's).
    int (*SendBuffer)(NetInstance *net, int *status, int socket, Buffer *buffer);
    // A listening socket on the port; the descriptor or -1.
    int (*Listen)(NetInstance *net, uint16_t port);
    // Accepts a connection; the descriptor or -1; *peer the IPv4 address in
    // host order when given.
    int (*Accept)(NetInstance *net, int socket, uint32_t *peer);
    // Blocking lookup; 1 (status 0) or -1 (status -1).
    int (*ResolveSync)(NetInstance *net, int *status, const char *host, NetAddressList *list);
    // Task: lookup through the host cache; 0 for a NULL argument or out of
    // memory.
    int (*Resolve)(NetInstance *net, int *status, const char *host, NetAddressList *list);
    // Copies the local host name into the buffer; 1.
    int (*GetLocalHostName)(NetInstance *net, char *buffer);
    // Discards what is waiting on the socket: 0 still usable, -1 closed.
    int (*Drain)(NetInstance *net, int socket);
    // 0 when the peer has closed the connection, else 1.
    int (*Peek)(NetInstance *net, int socket);
    int (*Reserved16)(NetInstance *net, int socket);
};
