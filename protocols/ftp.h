// The "ftp" URL handler: one FTP command per request over a fresh control
// connection in passive mode (login, server-type detection, download,
// upload or a plain reply), or a hand-off to the HTTP handler when an FTP
// proxy is configured.
#pragma once

#include <cstdint>

#include "include/api_options.h"
#include "include/api_url.h"
#include "include/handler.h"
#include "runtime/url.h"

// StartRequest without URL_NEW_THREAD needs a running cooperative step
// (else RC_WRONG_STATE, as before InitializeHandler).
extern const API_URL FTP_UrlApi;
extern const API_Options FTP_OptionsApi;
// The static component's record "FTP". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable FTP_HandlerEntry;

// The default of the option "email_address": the anonymous password.
extern const char FTP_DEFAULT_EMAIL[];

// An ftp: URL taken apart. Every text is a new string (FTP_FreeUrl).
struct FtpUrl {
    char *host;
    int port;        // the scheme's default when none is given
    char *path;      // unescaped, without its leading '/'; "/" without a path, "" for a bare '/'
    char *user;      // "anonymous" without a user part
    int has_user;    // the URL named a user
    char *password;  // NULL: none given (the anonymous address or a remembered one applies)
    char type;       // a, A, i, I, d, D, or 0
};

// Splits an ftp: URL. 1; -1 when it is no ftp: URL, its port is not one, or
// a decoded part holds CR, LF or NUL (which would let a URL write FTP
// commands of its own); -3 out of memory.
int FTP_ParseURL(const Url &url, FtpUrl *out);
void FTP_FreeUrl(FtpUrl *url);

// The command word for a method and transfer type: "CLST" (change into the
// directory, then list it) for type d with GET, "GET" for none, "STOR" for
// PUT, else the method itself. A new string, NULL out of memory.
char *FTP_MethodToCommand(const char *method, char type);
// The command line for a command word and path, ending in CR LF: "RETR" for
// GET, "CWD" for CLST; an empty path gives "/" when the command needs one.
// A new string, NULL out of memory.
char *FTP_BuildCommand(const char *command, const char *path, int needs_path);

// Passwords given in ftp: URLs are kept in memory per user, host and port,
// so that links which name only the user (listing pages never carry the
// password) log in again. The recalled text is the store's; NULL when none.
int FTP_RememberPassword(const char *user, const char *host, int port, const char *password);
const char *FTP_RecallPassword(const char *user, const char *host, int port);
// Forgets every password, wiping it first.
void FTP_ForgetPasswords(void);

// Longest control reply the client reads (all its lines together), and the
// longest line: a server sending more, or a line without end, fails the
// request instead of filling memory.
enum { FTP_MAX_REPLY = 65536 };
