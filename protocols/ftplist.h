// The "FTP2HTML" stream handler: an FTP directory listing
// ("application/x-ftp-list") becomes an HTML page with a heading that links
// every parent directory and a table with one linked row per entry. Its
// text builder and output emitter also serve the gopher menu converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/api_stream.h"
#include "include/handler.h"

struct Buffer;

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
    int *hold;       // the caller's pause word
};

// Appends to the output buffer; full buffers go downstream (offset 0) and a
// fresh one comes from the pool of the full one. 1, -3, or the downstream's
// failure.
int FTPLIST_Emit(ListEmitter *e, const char *text, int length);
// Sends what the buffer holds downstream (an empty buffer is released). 1,
// or the downstream's failure.
int FTPLIST_Flush(ListEmitter *e);

// ---- Listing lines --------------------------------------------------------------------------

struct ListEntry {
    char *name;
    char *permissions;
    const char *kind;  // "Folder" or "Document"
    char *links;
    char *owner;
    char *group;
    char *size;        // display text
    char *date;        // display text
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
void FTPLIST_Row(ListText *t, int layout, const ListEntry *entry, const char *url, const char *command,
                 const char *link_base);
// The listing URL cut at ";type=" and without its password: a new string.
char *FTPLIST_LinkBase(const char *url);
