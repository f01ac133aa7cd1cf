/*
 * Passes net operations from a stacked layer to the one below, and puts a failed connect into
 * words. Each forwarding function finds the lower instance through NETLAYER_Lower and calls that
 * instance's own table with it, never with the caller's. Without a lower layer it answers a fixed
 * value, which differs between operations.
 */
#include "runtime/netlayer.h"

#include <cstdio>
#include <cstring>

#include "include/api_ids.h"
#include "runtime/messages.h"

namespace {

enum { HOST_SHOWN_MAX = 255 };

}  // namespace

NetInstance *NETLAYER_Lower(NetInstance *net) { return net && net->lower ? net->lower : nullptr; }

// An empty reason counts as none, so the walk goes on to the layer below. The text belongs to the
// instance it was found in.
const char *NETLAYER_Reason(const NetInstance *net) {
    for (; net; net = net->lower)
        if (net->reason[0]) return net->reason;
    return nullptr;
}

int NETLAYER_ConnectFailure(const NetInstance *net, const NetAddressList *list, const char *host,
                            int port, char *out, size_t size) {
    if (!out || size == 0) return 0;
    // Emptied first, so a caller that ignores a 0 answer still holds a valid string.
    out[0] = '\0';
    if (const char *reason = NETLAYER_Reason(net)) {
        // Copied through "%s", so a percent sign in the reason is not read as a format.
        snprintf(out, size, "%s", reason);
        return 1;
    }
    if (!list || list->connectError == 0) return 0;
    // A host name is as long as its URL allows: the reason stays readable.
    snprintf(out, size, MSG_GetString(MSG_CONNECT_FAILED), HOST_SHOWN_MAX, host ? host : "", port,
             strerror(list->connectError));
    return 1;
}

int NETLAYER_Listen(NetInstance *net, uint16_t port) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Listen(l, port) : -1;
}

int NETLAYER_Accept(NetInstance *net, int socket, uint32_t *peer) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Accept(l, socket, peer) : -1;
}

int NETLAYER_ResolveSync(NetInstance *net, int *status, const char *host, NetAddressList *list) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->ResolveSync(l, status, host, list) : RC_BAD_ARGUMENT;
}

int NETLAYER_Resolve(NetInstance *net, int *status, const char *host, NetAddressList *list) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Resolve(l, status, host, list) : 0;
}

int NETLAYER_GetLocalHostName(NetInstance *net, char *buffer) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->GetLocalHostName(l, buffer) : RC_BAD_ARGUMENT;
}

int NETLAYER_Drain(NetInstance *net, int socket) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Drain(l, socket) : RC_FAIL;
}

int NETLAYER_Reserved16(NetInstance *net, int socket) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Reserved16(l, socket) : 1;
}
