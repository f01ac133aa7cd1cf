// Test support for net handlers: connecting and talking through an API_Net
// instance from a step of its own, as a protocol handler would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "include/api_net.h"
#include "protocols/testpeers.h"

namespace nettest {

// Connect (ConnectByName when a host is given) to the list; answers the
// status, *socket the descriptor.
inline int Connect(const API_Net &api, NetInstance *net, NetAddressList *list, uint16_t port,
                   int *socket, const char *host = nullptr) {
    int status = 99;
    testpeers::Script s;
    s.fn = [&](int state) {
        if (state == 0) {
            int rc = host ? api.ConnectByName(net, &status, host, port, list, socket)
                          : api.Connect(net, &status, list, port, socket);
            EXPECT_EQ(rc, 1);
            return 1;
        }
        return int(THR_FINISHED);
    };
    EXPECT_TRUE(testpeers::RunScript(s));
    return status;
}

// Sends a text and reads until the peer closes; answers what came back,
// *sent the status of the send.
inline std::string Exchange(const API_Net &api, NetInstance *net, int socket,
                            const std::string &request, int *sent = nullptr) {
    std::string reply;
    int status = 0;
    char buf[512];
    testpeers::Script s;
    s.fn = [&](int state) {
        switch (state) {
        case 0:
            api.Send(net, &status, socket, request.data(), int(request.size()));
            return 1;
        case 1:
            if (sent) *sent = status;
            api.Receive(net, &status, socket, buf, sizeof buf);
            return 2;
        default:
            if (status <= 0) return int(THR_FINISHED);
            reply.append(buf, size_t(status));
            api.Receive(net, &status, socket, buf, sizeof buf);
            return 2;
        }
    };
    EXPECT_TRUE(testpeers::RunScript(s));
    return reply;
}

}  // namespace nettest
