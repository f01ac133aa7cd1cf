// The "FTP2HTML" stream handler: an FTP directory listing
// ("application/x-ftp-list") becomes an HTML page with a heading that links
// every parent directory and a table with one linked row per entry. Its
// text builder, output emitter and converter stage also serve the gopher
// menu converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/handler.h"
#include "runtime/url.h"

struct Buffer;
struct BufferPool;
struct HeaderList;

extern const API_Stream FTP2HTML_StreamApi;
// The static component's record "FTP2HTML". InitializeHandler takes the
// shared BufferPool * as its argument.
extern const HandlerEntryTable FTP2HTML_HandlerEntry;

// ---- Text built up in memory ----------------------------------------------------------------

struct ListText {
    char *data;  // NUL-terminated; NULL until something was added
    size_t length;
    size_t capacity;
    int failed;  // out of memory once: every later append does nothing
};

void LTEXT_Clear(ListText *t);
void LTEXT_Free(ListText *t);
void LTEXT_Add(ListText *t, const char *text, size_t n);
void LTEXT_AddString(ListText *t, const char *text);
// Text for element content or a quoted attribute: & < > " written as
// character references.
void LTEXT_AddHtml(ListText *t, const char *text, size_t n);
// A URL part: every byte but letters, digits and - . _ ~ ! $ ' ( ) * + , =
// : @ (and '/' with keep_slash) as '%' and two hex digits, so that a name
// can neither end the link nor change what it names.
void LTEXT_AddEscaped(ListText *t, const char *text, size_t n, int keep_slash);

// ---- The output emitter ------------------------------------------------------------------------

struct ListEmitter {
    Buffer *buffer;  // being filled
    const API_Stream *api;
    void *instance;
    int *hold;  // the caller's pause word
};

// Appends to the output buffer; full buffers go downstream (offset 0) and a
// fresh one comes from the pool of the full one. 1, -3, or the downstream's
// failure.
int FTPLIST_Emit(ListEmitter *e, const char *text, int length);
// Sends what the buffer holds downstream (an empty buffer is released). 1,
// or the downstream's failure.
int FTPLIST_Flush(ListEmitter *e);

// ---- The converter stage ----------------------------------------------------------------------

// What a converter that writes a page shares with the other: its place
// between the request and the data sink that shows the page. A converter's
// record derives from it and sets `destroy`, which frees the whole record.
struct ListStage {
    uint32_t flags;
    void *request;
    const API_Request *chooser;
    const BackTable *back;
    void *back_context;
    const API_Stream *down_api;
    void *down;
    Buffer *out;     // the page text being filled
    ListText carry;  // the unfinished last line of the previous block
    int head_written;
    HeaderList *request_headers;
    HeaderList *response_headers;
    int ended;  // End has run; a paused End leaves the freeing to Release
    void (*destroy)(ListStage *stage);
};

// A line longer than this is cut: a server that never ends its line must
// not fill memory.
constexpr size_t LSTAGE_MAX_LINE = 65536;

// Adds to the carried line what still fits under LSTAGE_MAX_LINE; the count
// of bytes kept.
size_t LSTAGE_Carry(ListStage *s, const char *data, size_t n);
// The common part of Begin: keeps the flags and the back table, takes an
// output buffer from the pool and copies both header lists, the response's
// Content-Type made "text/html". 1, -3, or RC_WRONG_STATE without a pool
// (the handler is not initialised).
int LSTAGE_Begin(ListStage *s, BufferPool *pool, HeaderList *request_headers,
                 HeaderList *response_headers, uint32_t flags, const BackTable *back,
                 void *back_context);
// The common part of Write: the first block asks for the data sink and
// begins it. 1; else the buffer is released and the answer is -2 (no stage
// or no buffer) or -1 (no data sink).
int LSTAGE_StartWrite(ListStage *s, Buffer *buffer);
// Sends the page head once: `build` writes it into the text. 1, -3, or the
// downstream's failure.
int LSTAGE_WriteHead(ListStage *s, ListEmitter *e, void (*build)(ListStage *s, ListText *head));
// The end of End, once the page's last text is in the emitter: ends the data
// sink with the status, passes its pause on and frees the record unless the
// sink paused (Release then does). 1.
int LSTAGE_Finish(ListStage *s, ListEmitter *e, int status, int *hold);
// Frees what the stage holds, not the record.
void LSTAGE_FreeParts(ListStage *s);

// ---- Listing lines --------------------------------------------------------------------------

struct ListEntry {
    char *name;
    char *permissions;
    const char *kind;  // "Folder" or "Document"
    char *links;
    char *owner;
    char *group;
    char *size;  // display text
    char *date;  // display text
};
void FTPLIST_FreeEntry(ListEntry *entry);

// A UNIX "ls -l" line: 0 rejected, 1 a bare name, 6 or 7 a full entry.
int FTPLIST_ParseLine(const char *line, ListEntry *entry);
// A VMS line ("NAME.EXT;VERSION ..."): 0 rejected, 1 accepted.
int FTPLIST_ParseVmsLine(const char *line, ListEntry *entry);
// "999 Bytes", "1.00 KB", "1.54 MB": a new string, NULL out of memory.
char *FTPLIST_FormatSize(const char *digits);

// The page head, the table head and one row, appended to the text. The
// listing URL's password never shows: links name the user alone.
void FTPLIST_PageHeader(ListText *t, const char *url);
void FTPLIST_TableHeader(ListText *t, int long_listing, const char *command);
void FTPLIST_Row(ListText *t, int layout, const ListEntry *entry, const char *url,
                 const char *command, const char *link_base);
// The listing URL cut at ";type=" and without its password: a new string.
char *FTPLIST_LinkBase(const Url &url);
