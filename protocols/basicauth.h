// Basic authentication: answers 401 challenges of the Basic scheme by asking
// the user through the credentials dialog, keeps the answers in memory per
// protected area and sends them on later requests. The challenge parsing
// and path patterns here serve Digest too.
#pragma once

#include "include/api_auth.h"
#include "include/api_dialog.h"
#include "include/api_options.h"
#include "include/handler.h"
#include "protocols/authdialog.h"
#include "runtime/url.h"

extern const API_Auth BASIC_AuthApi;
extern const API_Options BASIC_OptionsApi;
// The static component's record "Basic".
extern const HandlerEntryTable BASIC_HandlerEntry;

// One pending question to the user, with the protected area it is about.
struct BasicExchange : AuthQuestion {
    char *server;
    char *path;
    char *realm;
};

// Installs the dialog (NULL: none, every question ends unanswered).
void BASIC_SetDialogOps(const AuthDialogOps *ops);

// The dialog's OK (ok 1) or Cancel (ok 0): copies the texts into the
// exchange, forgets the dialog and releases its request, which lets the
// waiting request run on.
void BASIC_AnswerDialog(BasicExchange *exchange, int ok, const char *user, const char *password);

// ---- Shared with Digest.

// Walks the attributes of a challenge ("Basic realm=..." or "Digest a=b,
// c="d""): fn gets every name and its value (NULL when it has none).
void AUTH_ParseAttributes(const char *challenge,
                          void (*fn)(void *context, const char *name, const char *value),
                          void *context);
// The protection key of a document: server ("scheme://host:port", the host
// as URL_GetHost reads it and the port always written, so credentials typed
// for one scheme or port never go to another) and path
// (with its leading "/" and query). 1; -20 when the URL's host cannot be
// read (URL_GetHost); -3 out of memory.
int AUTH_ServerAndPath(const Url &url, char **server, char **path);
// The server of a protection key as the credentials dialog names it:
// "host", with ":port" when the port is not the scheme's own. NULL out of
// memory; the caller frees it.
char *AUTH_ShownServer(const char *server);
// The directory of the path followed by "*" (just "*" without a "/").
char *AUTH_MakePathPattern(const char *path);
int AUTH_MatchPathPattern(const char *pattern, const char *path);
// Leading decimal number of an option text when above 0, else 0.
int AUTH_ParseGuesses(const char *value);
// Removes the first (all 0) or every (all 1) header of the name while the
// list keeps its first node: hooks get the request's list by its head, so
// the head must stay where it is. 1 when any was removed.
int AUTH_RemoveHeader(HeaderList *list, const char *name, int all);
