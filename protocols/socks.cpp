// The SOCKS 4 net handler: CONNECT through a SOCKS server, then the socket
// is a tunnel to the destination and the lower instance serves it.
#include "protocols/socks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocols/handler_common.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/netlayer.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// ---- Options -------------------------------------------------------------

char *g_server = nullptr;
char *g_port = nullptr;
char *g_app = nullptr;
char *g_user = nullptr;

const PROTO_TextOption kOptions[] = {
    {"socks_server", "", "Name of host machine where SOCKS server is running", &g_server},
    {"socks_port", "", "Port no on host machine where SOCKS server is running", &g_port},
    {"socks_app", "", "Name of application using SOCKS", &g_app},
    {"socks_user", "", "Name of user running the application using SOCKS ", &g_user},
};
// GetOptionLength gives the value's length without its terminator: an empty
// socks_server gives 0, which tells the conductor that no SOCKS server is
// configured.
const PROTO_OptionTable kOptionTable = {kOptions, sizeof kOptions / sizeof kOptions[0], 0};

using Options = PROTO_Options<kOptionTable>;

// Stops at the first option that cannot be emptied.
int SOCKS_SetDefaults(void) {
    for (const auto &def : kOptions)
        if (Options::SetOption(def.name, def.defaultValue) != 1) return RC_LOW_MEMORY;
    return 1;
}

// ---- Configuration -------------------------------------------------------

void FreeConfigTexts(SOCKS_Config *config) {
    MEM_Free(config->server);
    MEM_Free(config->application);
    MEM_Free(config->user);
    memset(config, 0, sizeof *config);
}

// A decimal port of 1 to 65535, else 0.
int32_t ParsePort(const char *text) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || n <= 0 || n > 65535) return 0;
    return static_cast<int32_t>(n);
}

// Copies the current options into the configuration; -3 when memory runs out.
// A server given as "host:port" (as the preferences' one field takes it)
// names its port there.
int RefreshConfig(SOCKS_Config *config) {
    FreeConfigTexts(config);
    const char *server = g_server ? g_server : "";
    const char *colon = strrchr(server, ':');
    config->server = colon ? STR_DupN(server, size_t(colon - server)) : STR_Dup(server);
    config->application = STR_Dup(g_app ? g_app : "");
    config->user = STR_Dup(g_user ? g_user : "");
    config->port = ParsePort(g_port);
    if (!config->server || !config->application || !config->user) {
        FreeConfigTexts(config);
        return RC_LOW_MEMORY;
    }
    if (colon) {
        int port = 0;
        config->port = URL_ReadPort(colon + 1, strlen(colon + 1), &port) ? port : 0;
        config->unreadable = config->port == 0 || !config->server[0];
    } else if (server[0] && g_port && g_port[0] && config->port == 0) {
        config->unreadable = 1;
    }
    // The server's name is read as every other host is ("LocalHost." is
    // localhost here as it is for the HTTP proxy and the mail server).
    if (config->server[0]) {
        char name[URL_HOST_MAX + 1];
        if (URL_CanonicalName(config->server, strlen(config->server), name))
            memcpy(config->server, name, strlen(name) + 1);  // never longer
        else config->unreadable = 1;
    }
    return 1;
}

// Why a connect through an unreadable server setting was refused.
void SayUnreadable(NetInstance *net) {
    snprintf(net->reason, sizeof net->reason,
             "The SOCKS server \"%.60s\" (port \"%.12s\") in the preferences cannot be read.",
             g_server ? g_server : "", g_port ? g_port : "");
}

// ---- The CONNECT exchange --------------------------------------------------

enum {
    SOCKS_VERSION = 4,
    SOCKS_CONNECT = 1,
    SOCKS_GRANTED = 90,
    SOCKS_NO_IDENTD = 92,
    SOCKS_BAD_USER = 93,
    REPLY_SIZE = 8
};

struct SocksTask {
    NetInstance *net;
    int *status;
    NetAddressList *list;
    uint16_t port;
    int *socket;
    int mode;                    // 0 Connect, 1 ConnectByName
    char *host;                  // ConnectByName's destination
    char *request;               // the CONNECT request and the user id with its NUL
    NetAddressList *serverList;  // the server's addresses, filled below us
    int requestLength;
    unsigned char reply[REPLY_SIZE];
    int replied;  // reply bytes read so far
};

enum { STATE_CONNECT = 1, STATE_SEND = 2, STATE_SENT = 3, STATE_READ = 4, STATE_REPLY = 5 };

void FreeTask(SocksTask *t) {
    MEM_Free(t->host);
    MEM_Free(t->request);
    if (t->serverList) MEM_Free(const_cast<char *>(t->serverList->host));
    MEM_Free(t->serverList);
    t->host = nullptr;
    t->request = nullptr;
    t->serverList = nullptr;
}

// The exchange failed after the server connection opened: this task still
// owns the socket, so it closes it and the caller sees -1 as after a failed
// connect.
int Fail(SocksTask *t) {
    // The page says the SOCKS server failed, not the destination.
    auto *config = static_cast<SOCKS_Config *>(t->net->data);
    if (!t->net->reason[0] && config)
        snprintf(t->net->reason, sizeof t->net->reason,
                 "The connection through the SOCKS server %.60s port %d failed or was refused.",
                 config->server ? config->server : "", int(config->port));
    NetInstance *lower = t->net->lower;
    if (*t->socket >= 0 && lower) lower->api->Close(lower, *t->socket);
    *t->socket = -1;
    *t->status = RC_FAIL;
    FreeTask(t);
    return THR_FINISHED;
}

int BuildRequest(SocksTask *t, const SOCKS_Config *config) {
    size_t userLength = strlen(config->user);
    t->requestLength = static_cast<int>(8 + userLength + 1);
    t->request = static_cast<char *>(MEM_Alloc(static_cast<size_t>(t->requestLength)));
    if (!t->request) return RC_LOW_MEMORY;
    auto *r = reinterpret_cast<unsigned char *>(t->request);
    r[0] = SOCKS_VERSION;
    r[1] = SOCKS_CONNECT;
    r[2] = static_cast<unsigned char>(t->port >> 8);
    r[3] = static_cast<unsigned char>(t->port & 0xff);
    memcpy(r + 4, &t->list->addresses[0], 4);  // already in network order
    memcpy(r + 8, config->user, userLength + 1);
    return 1;
}

int SOCKS_Step(int state, void **data) {
    auto *t = static_cast<SocksTask *>(*data);
    if (!t || !t->net || !t->net->lower) return THR_FINISHED;
    NetInstance *lower = t->net->lower;
    auto *config = static_cast<SOCKS_Config *>(t->net->data);
    if (state == -1) {
        // Aborted: the socket, if any, stays for the caller to close.
        *t->status = RC_FAIL;
        FreeTask(t);
        return THR_FINISHED;
    }
    if (state != 0 && *t->status < 0) return Fail(t);
    switch (state) {
    case 0:
        // ConnectByName: the destination is looked up here, SOCKS 4 carries
        // an address.
        if (t->mode == 1 && lower->api->ResolveSync(lower, t->status, t->host, t->list) != 1)
            return Fail(t);
        if (t->list->count == 0) return Fail(t);
        [[fallthrough]];
    case STATE_CONNECT: {
        // Connecting to the SOCKS server.
        if (BuildRequest(t, config) != 1) return Fail(t);
        auto *serverList = static_cast<NetAddressList *>(MEM_Calloc(1, sizeof(NetAddressList)));
        char *serverName = STR_Dup(config->server);
        if (!serverList || !serverName) {
            MEM_Free(serverList);
            MEM_Free(serverName);
            return Fail(t);
        }
        // The task owns the list: connects of one net chain may overlap, and
        // the connect below fills the list over several turns.
        serverList->host = serverName;
        t->serverList = serverList;
        *t->status = 0;
        if (lower->api->ConnectByName(lower, t->status, config->server,
                                      static_cast<uint16_t>(config->port), serverList,
                                      t->socket) != 1)
            return Fail(t);
        return STATE_SEND;
    }
    case STATE_SEND:
        // Connected: the CONNECT request goes out with the user id.
        if (lower->api->Send(lower, t->status, *t->socket, t->request, t->requestLength) != 1)
            return Fail(t);
        return STATE_SENT;
    case STATE_SENT:
        if (*t->status != t->requestLength) return Fail(t);
        t->replied = 0;
        [[fallthrough]];
    case STATE_READ:
        // Reading the 8-byte reply, in as many pieces as it comes.
        if (lower->api->Receive(lower, t->status, *t->socket,
                                reinterpret_cast<char *>(t->reply) + t->replied,
                                REPLY_SIZE - t->replied) != 1)
            return Fail(t);
        return STATE_REPLY;
    case STATE_REPLY:
        // A reply cut short by the server closing is a refusal.
        if (*t->status == 0) return Fail(t);
        t->replied += *t->status;
        if (t->replied < REPLY_SIZE) return SOCKS_Step(STATE_READ, data);
        switch (t->reply[1]) {
        case SOCKS_GRANTED:
            *t->status = 0;
            FreeTask(t);
            return THR_FINISHED;
        case SOCKS_NO_IDENTD:
            fputs(MSG_GetString(MSG_SOCKS_NO_IDENTD), stderr);
            return Fail(t);
        case SOCKS_BAD_USER:
            fputs(MSG_GetString(MSG_SOCKS_BAD_USER), stderr);
            return Fail(t);
        default:
            return Fail(t);
        }
    default:
        return Fail(t);
    }
}

int StartConnect(NetInstance *net, int *status, const char *host, NetAddressList *list,
                 uint16_t port, int *socket, int mode) {
    if (!net || !status || !list || !socket || !net->lower || !net->data) return 0;
    auto *config = static_cast<SOCKS_Config *>(net->data);
    if (RefreshConfig(config) != 1) return 0;
    NetInstance *lower = net->lower;
    net->reason[0] = '\0';
    if (config->unreadable) {
        // Refused at once: no step is pushed, the caller reads the status.
        SayUnreadable(net);
        *socket = -1;
        *status = RC_FAIL;
        return 1;
    }
    if (!SOCKS_IsConfigured(config)) {
        return mode == 0 ? lower->api->Connect(lower, status, list, port, socket)
                         : lower->api->ConnectByName(lower, status, host, port, list, socket);
    }
    auto *t = static_cast<SocksTask *>(MEM_Calloc(1, sizeof(SocksTask)));
    if (!t) return 0;
    if (mode == 1) {
        if (!host || !(t->host = STR_Dup(host))) {
            MEM_Free(t);
            return 0;
        }
        list->host = host;
    }
    t->net = net;
    t->status = status;
    t->list = list;
    t->port = port;
    t->socket = socket;
    t->mode = mode;
    *socket = -1;
    if (THR_PushStep(SOCKS_Step, t) != 1) return 0;
    return 1;
}

// ---- API_Net -----------------------------------------------------------------

NetInstance *SOCKS_Create(NetInstance *lower, void *) {
    if (!g_server || !g_app || !g_user) return nullptr;
    auto *net = static_cast<NetInstance *>(MEM_Calloc(1, sizeof(NetInstance)));
    auto *config = static_cast<SOCKS_Config *>(MEM_Calloc(1, sizeof(SOCKS_Config)));
    if (!net || !config || RefreshConfig(config) != 1) {
        MEM_Free(net);
        MEM_Free(config);
        return nullptr;
    }
    net->api = &SOCKS_NetApi;
    net->data = config;
    net->lower = lower;
    return net;
}

int SOCKS_Destroy(NetInstance *net) {
    if (!net) return RC_BAD_ARGUMENT;
    if (net->data) {
        FreeConfigTexts(static_cast<SOCKS_Config *>(net->data));
        MEM_Free(net->data);
    }
    MEM_Free(net);
    return 1;
}

int SOCKS_Connect(NetInstance *net, int *status, NetAddressList *list, uint16_t port, int *socket) {
    return StartConnect(net, status, nullptr, list, port, socket, 0);
}

int SOCKS_ConnectByName(NetInstance *net, int *status, const char *host, uint16_t port,
                        NetAddressList *list, int *socket) {
    return StartConnect(net, status, host, list, port, socket, 1);
}

// The tunnel is an ordinary connection of the lower instance from here on.
int SOCKS_Close(NetInstance *net, int socket) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Close(l, socket) : RC_BAD_ARGUMENT;
}
int SOCKS_Receive(NetInstance *net, int *status, int socket, char *buffer, int size) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Receive(l, status, socket, buffer, size) : RC_BAD_ARGUMENT;
}
int SOCKS_Send(NetInstance *net, int *status, int socket, const char *data, int length) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Send(l, status, socket, data, length) : RC_BAD_ARGUMENT;
}
int SOCKS_ReceiveBuffer(NetInstance *net, int *status, int socket, Buffer *buffer) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->ReceiveBuffer(l, status, socket, buffer) : 0;
}
int SOCKS_SendBuffer(NetInstance *net, int *status, int socket, Buffer *buffer) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->SendBuffer(l, status, socket, buffer) : 0;
}
int SOCKS_Peek(NetInstance *net, int socket) {
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Peek(l, socket) : 1;
}

// ---- Handler entry -----------------------------------------------------------

int SOCKS_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_NET, &SOCKS_NetApi}, {API_ID_OPTIONS, &SOCKS_OptionsApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_NET, CRITERIA_NET, "socks", apis, 2, "SOCKS");
}

int SOCKS_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int SOCKS_InitializeHandler(int, void *, ServiceList, int) {
    return SOCKS_SetDefaults() == 1 ? 1 : RC_FAIL;
}

int SOCKS_TerminateHandler(int, int) {
    PROTO_FreeOptionTexts(&kOptionTable);
    return 1;
}

}  // namespace

const API_Net SOCKS_NetApi = {
    SOCKS_Create,        SOCKS_Destroy,
    SOCKS_Connect,       SOCKS_ConnectByName,
    SOCKS_Close,         SOCKS_Receive,
    SOCKS_Send,          SOCKS_ReceiveBuffer,
    SOCKS_SendBuffer,    NETLAYER_Listen,
    NETLAYER_Accept,     NETLAYER_ResolveSync,
    NETLAYER_Resolve,    NETLAYER_GetLocalHostName,
    NETLAYER_Drain,      SOCKS_Peek,
    NETLAYER_Reserved16,
};

const API_Options SOCKS_OptionsApi = Options::Api(SOCKS_SetDefaults);

const HandlerEntryTable SOCKS_HandlerEntry = {
    SOCKS_GetHandlerInfo,
    SOCKS_FreeHandlerInfo,
    SOCKS_InitializeHandler,
    SOCKS_TerminateHandler,
};

int SOCKS_IsConfigured(const SOCKS_Config *config) {
    return config && config->server && config->server[0] && config->port != 0;
}
