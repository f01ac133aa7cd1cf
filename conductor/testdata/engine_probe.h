// What the request engine's test component reports, and how the test
// steers it. The test fills the probe returned by ENGINE_Probe.
#pragma once

#include <cstdint>

struct NetInstance;
struct OutputClient;
struct UrlRequest;

struct EngineProbe {
    void *user;
    // A URL handler's StartRequest; its answer is StartRequest's (1 makes a
    // request object).
    int (*Started)(void *user, const char *scheme, UrlRequest *request, uint32_t flags);
    void (*Cancelled)(void *user, void *request);
    void (*Freed)(void *user, void *request);
    void (*NetCreated)(void *user, const char *name, NetInstance *net);
    void (*NetDestroyed)(void *user, const char *name, NetInstance *net);
    int socksServerLength;  // what "socks_server" reports as its length
    // The output handler's Print; its answer is Print's.
    int (*Printed)(void *user, void *client, const OutputClient *api, void *view);
    // The output handler's Cancel; the job is the view it was printing.
    void (*PrintCancelled)(void *user, void *client, void *job);
};

using EngineProbeFunction = EngineProbe *(*)(void);
