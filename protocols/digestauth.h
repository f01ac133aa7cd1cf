// Digest authentication in the form without qop: answers 401 challenges of
// the Digest scheme, keeps credentials with the server's realm, nonce and
// opaque value, and signs later requests; a stale nonce is renewed without
// asking the user.
#pragma once

#include "include/api_auth.h"
#include "include/api_dialog.h"
#include "include/api_options.h"
#include "include/handler.h"
#include "protocols/basicauth.h"

extern const API_Auth DIGEST_AuthApi;
extern const API_Options DIGEST_OptionsApi;
// The static component's record "Digest".
extern const HandlerEntryTable DIGEST_HandlerEntry;

// One pending question to the user, with the challenge it answers.
struct DigestExchange : AuthQuestion {
    char *host;
    char *path;
    char *realm;
    char *nonce;
    char *opaque;
};

void DIGEST_SetDialogOps(const AuthDialogOps *ops);
void DIGEST_AnswerDialog(DigestExchange *exchange, int ok, const char *user, const char *password);

// The "Authorization" value: "Digest username=..., realm=..., nonce=...,
// response=..., uri=..." and opaque when not empty. NULL out of memory;
// the caller frees it.
char *DIGEST_BuildAuthorization(const char *user, const char *realm, const char *nonce,
                                const char *opaque, const char *password, const char *method,
                                const char *uri);
