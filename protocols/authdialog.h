// The credentials question Basic and Digest put to the user through the
// dialog queue, the cache entries both keep per protected area, and their
// guess limit option.
#pragma once

#include "include/api_auth.h"
#include "include/api_dialog.h"
#include "include/api_options.h"
#include "include/handler.h"

struct AuthScheme;

// The head of a cache entry: the server key, the path pattern the entry
// covers, the realm and how often it was used.
struct AuthCredential {
    AuthCredential *next;
    char *server;
    char *pattern;
    char *realm;
    int use_count;
};

struct AuthGuesses {
    int max;     // questions per protected area before giving up
    char *text;  // the option's value
};

// One pending question to the user. The credentials dialog fills user name,
// password and dialog result, then releases its dialog request.
struct AuthQuestion {
    Thread *thread;
    const AuthCallbacks *callbacks;
    int *result;
    char *user;
    char *password;
    int dialog_result;  // 0 none yet, 1 OK, 2 Cancel
    DialogRequest *request;
    AuthResume *resume;
    void *dialog;
    int dialog_status;
    AuthScheme *scheme;  // the handler asking
    void *exchange;      // the handler's record holding this question
};

// What the credentials dialog offers the two handlers: Create builds and
// shows the dialog over the window for the exchange (a BasicExchange or a
// DigestExchange) and answers 1, -2 or -3; Destroy takes it down.
struct AuthDialogOps {
    int (*Create)(void *window, void *exchange, DialogRequest *request, int *result, int *status);
    void (*Destroy)(void *dialog);
};

// What one credentials handler keeps.
struct AuthScheme {
    const API_Dialog *dialog;  // the dialog queue of the start-up services
    const AuthDialogOps *ops;  // the credentials dialog; NULL: none
    // Keeps the user's answer; true when the request may be retried.
    bool (*Keep)(AuthQuestion *question);
    // Frees the handler's record with the question in it.
    void (*Free)(AuthQuestion *question);
    void (*FreeCredential)(AuthCredential *entry);
    AuthCredential *cache;  // newest first
    AuthGuesses guesses;
    int initialised;
};

// InitializeHandler: takes the dialog queue from the services and sets the
// options to their defaults; 1, -1 when started already or the defaults
// cannot be set.
int AUTH_StartScheme(AuthScheme *scheme, ServiceList services, int count, int (*setDefaults)(void));
// TerminateHandler: forgets every credential and the options; 1, -1 when
// not started.
int AUTH_StopScheme(AuthScheme *scheme);

// Puts the question to the user: queues it and pushes the step that waits
// for the answer, which then reports the decision through the callbacks
// and frees the record. 1 with *result AUTH_PENDING while it is asked;
// otherwise the record is freed and the answer is HandleResponse's (1 when
// the queue would not take it, so the response stands as it came).
int AUTH_Ask(AuthScheme *scheme, AuthQuestion *question, void *exchange, void *window,
             const AuthCallbacks *callbacks, AuthResume *resume, void **hook, int *result);
// The dialog's OK (ok 1) or Cancel (ok 0): copies the texts into the
// question, forgets the dialog and releases its request, which lets the
// waiting request run on.
void AUTH_Answer(AuthQuestion *question, int ok, const char *user, const char *password);
// Frees the texts the dialog gave (the password wiped).
void AUTH_FreeAnswer(AuthQuestion *question);

// Wipes a secret text and frees it.
void AUTH_FreeSecret(char *text);

// ---- Credential cache

// The entry covering the path on the server, else one of the server with
// the realm (when one is given); NULL when none.
AuthCredential *AUTH_FindCredential(AuthCredential *cache, const char *server, const char *path,
                                    const char *realm);
// The entry covering the path on the server; NULL when none.
AuthCredential *AUTH_FindCovering(AuthCredential *cache, const char *server, const char *path);

// ---- The guess limit

// SetOption of "max_password_guesses": a positive number; 1, -2, -3.
int AUTH_SetGuesses(AuthGuesses *guesses, const char *name, const char *value);
