// What a net handler stacked over another (socks, ssl) hands to the layer
// below unchanged. Each operation answers what the layer below answers, or
// the value named when there is no layer below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/api_net.h"

// The layer below; NULL at the bottom or for no instance.
NetInstance *NETLAYER_Lower(NetInstance *net);
// The first reason a layer of the chain, from the top down, gave for its
// last failed Connect; NULL when none said why.
const char *NETLAYER_Reason(const NetInstance *net);
// Why a Connect with the list to the host and port failed, in words for the
// user, into `out` (cut to `size`): the reason a layer gave, else the
// system's reason the bottom layer kept in the list ("The connection to
// h port 80 failed: Connection refused."). 1 when written, 0 when nothing
// said why.
int NETLAYER_ConnectFailure(const NetInstance *net, const NetAddressList *list, const char *host,
                            int port, char *out, size_t size);

int NETLAYER_Listen(NetInstance *net, uint16_t port);               // -1
int NETLAYER_Accept(NetInstance *net, int socket, uint32_t *peer);  // -1
int NETLAYER_ResolveSync(NetInstance *net, int *status, const char *host,
                         NetAddressList *list);                                               // -2
int NETLAYER_Resolve(NetInstance *net, int *status, const char *host, NetAddressList *list);  // 0
int NETLAYER_GetLocalHostName(NetInstance *net, char *buffer);                                // -2
int NETLAYER_Drain(NetInstance *net, int socket);                                             // -1
int NETLAYER_Reserved16(NetInstance *net, int socket);                                        // 1
