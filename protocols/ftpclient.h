// The FTP protocol client behind the "ftp" URL handler: the request record
// and the step functions that log in, set up the passive data connection,
// run the one command and move the data.
#pragma once

#include <cstdint>

#include "include/api_net.h"
#include "include/api_upload.h"
#include "protocols/simpleurl.h"

struct Buffer;
struct BufferPool;
struct HeaderList;

// What the SYST and PWD replies tell of the server; its name travels in the
// "FTP-Server-Type" header to the listing converter.
enum FtpServerType {
    FTP_UNKNOWN = -1,
    FTP_GENERIC = 0,
    FTP_MACHTEN = 1,
    FTP_UNIX = 2,
    FTP_VMS = 3,
    FTP_CMS = 4,
    FTP_DCTS = 5,
    FTP_TCPC = 6,
    FTP_TOVIN_HALBER = 7,
    FTP_VARN = 8,
    FTP_WINDOWS_NT = 9,
};

enum { FTP_SHOWN_REPLY = 160 };

struct FTP_Request {
    SimpleRequest s;  // s.last is the net status word
    char *host;
    char *command_line;  // ending in CR LF
    char *path;
    char *command;  // GET, CLST, STOR or the method itself
    char *user;
    char *password;
    uint32_t flags;
    char type;  // 'I' unless the URL named one
    BufferPool *pool;
    Buffer *buffer;       // data blocks
    Buffer *control;      // control replies; bytes of a reply not yet read stay here
    HeaderList *headers;  // handed to the data sink as request and response headers
    int server_type;
    NetInstance *net;
    const API_Upload *upload_api;
    void *upload;
    int reply_code;
    char *reply_text;
    int upload_mark;
    int data_mark;
    NetAddressList addresses;
    int port;
    int data_port;
    int control_socket;
    int data_socket;
    int control_closed;  // the server closed the control connection (seen at logout)
    int size_announced;  // the reply to the command gave a byte count
    // The last line of the last reply, cut short: the error page quotes it
    // when the reply ends the request.
    char last_reply[FTP_SHOWN_REPLY];
};

// A new record for the host and port with the tables of the parameter list.
// 1; -2 NULL out; -3 out of memory; -10 without the net chain or the request
// services.
int FTP_NewRequest(const char *host, int port, uint32_t flags, const ParmEntry *parms, int count,
                   BufferPool *pool, FTP_Request **out);
// Frees the record and everything it owns (the password wiped first). The
// sockets are the final step's to close.
void FTP_FreeRequestState(FTP_Request *r);

// The request's step; its data block's first word is the record.
int FTP_RequestProc(int state, void **data);

// The server type from a SYST reply ("215 UNIX Type: L8" and its line end);
// 1 when recognised (the type is set), else 0.
int FTP_DetectServerType(FTP_Request *r, const char *text);
// The server type from a 257 reply to PWD.
void FTP_ApplyPwdRule(FTP_Request *r, const char *text);
// The name of a server type ("UNKNOWN" for anything unnamed).
const char *FTP_ServerTypeName(int type);
// The data port of a 227 reply: the sixth and seventh of the numbers in
// it; -1 when it holds fewer than seven or the port is not one.
int FTP_ParsePasvReply(const char *text);
// 1 for a reply code of the success list.
int FTP_IsSuccessReply(int code);
