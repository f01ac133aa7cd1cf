// The "socks" net handler (SOCKS): stacked over "tcp" when the preferences
// name a SOCKS server, it opens every connection through the server with
// the SOCKS version 4 CONNECT exchange. Only Connect and ConnectByName do
// work of their own; every other operation is the lower instance's.
#pragma once

#include <cstdint>

#include "include/api_net.h"
#include "include/api_options.h"
#include "include/handler.h"

extern const API_Net SOCKS_NetApi;
extern const API_Options SOCKS_OptionsApi;
// The static component's record "SOCKS".
extern const HandlerEntryTable SOCKS_HandlerEntry;

// The options as the last Connect saw them (owned by the instance).
struct SOCKS_Config {
    char *server;       // socks_server
    char *application;  // socks_app
    char *user;         // socks_user
    int32_t port;       // socks_port as a number, 0 when unset or not one
    // The server or port given cannot be read ("host:99999", a port of
    // "abc"): every connect is refused, saying why, rather than made
    // directly behind the user's back.
    int unreadable;
};

// 1 when connections go through the server: a server name and a port are
// set. An empty user id is sent as it is.
int SOCKS_IsConfigured(const SOCKS_Config *config);
