// API_Auth (0x200D): an authentication hook (cookies, Basic, Digest, the
// disk cache's validation). The HTTP handler asks every hook of the
// parameter list before it sends a request and after the response headers,
// by category in the order 4, 1, 2, 3.
#pragma once

#include <cstdint>

struct Thread;
struct HeaderList;
struct API_Request;
struct AuthCallbacks;

// The handle a pending hook keeps to let the request go on later.
struct AuthResume {
    Thread *thread;
    int32_t value;
    int32_t category;
    const API_Request *request_api;
    void *request_context;
};

struct AuthCallbacks {
    // Unblocks the hook run's thread and stores the value (1 ends the run);
    // the hook has written its final result word first. 1.
    int (*Resume)(AuthResume *resume, int value);
    // *out gets the request's window widget (API_Request GetWindowId).
    int (*GetWindowId)(AuthResume *resume, void **out);
};

// Result words of PrepareRequest.
enum AuthPrepareResult : int32_t {
    AUTH_PENDING = 0,  // the hook will call Resume
    AUTH_NOTHING_ADDED = 2,
    AUTH_HEADER_ADDED = 3,
    AUTH_USE_DISK_CACHE = 4,  // category 4 only
};

// Result words of HandleResponse (0 is AUTH_PENDING).
enum AuthResponseResult : int32_t {
    AUTH_NOT_HANDLED = 5,
    AUTH_RETRY = 6,
    AUTH_GIVE_UP = 7,
};

struct API_Auth {
    // Before sending: may add headers to the request list. `hook` is a word
    // the hook may keep its own object in. 1 when *result was written.
    int (*PrepareRequest)(const char *url, const char *method, AuthResume *resume,
                          HeaderList *request_headers, const AuthCallbacks *callbacks, void **hook,
                          uint32_t flags, int *result);
    // After the response headers (status and reason of the status line).
    // 1 when *result was written.
    int (*HandleResponse)(const char *url, const char *method, AuthResume *resume, int status,
                          const char *reason, HeaderList *request_headers,
                          HeaderList *response_headers, const AuthCallbacks *callbacks, void **hook,
                          uint32_t flags, int *result);
    // Frees a pending exchange (NULL allowed) and sets *result to 1; 1, -2
    // without a result word.
    int (*Finish)(void *exchange, intptr_t reserved, int *result);
};
