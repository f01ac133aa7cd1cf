/*
 * Turns an FTP directory listing that arrives in blocks into an HTML page with a table row for
 * each usable entry. Begin copies the headers and settles command and server type. Write opens the
 * next stream on the first block, emits the page head once and converts whole lines, while an
 * unfinished line waits in the carry text. End converts that last line, closes the page and ends
 * the next stream. Rows grow in a ListText, then pass through a ListEmitter into pool buffers that
 * are handed on when full. The stage is freed at End, or on a later release if the next stream
 * asked to hold.
 */
#include "protocols/ftplist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/api_request.h"
#include "protocols/ftp.h"
#include "protocols/handler_common.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/url.h"

// ---- Text ------------------------------------------------------------------------------------

void LTEXT_Clear(ListText *t) {
    // Keeps the allocation and the failed flag, so one text can serve many lines and an early
    // failure still shows when the caller checks at the end.
    t->length = 0;
    if (t->data) t->data[0] = '\0';
}

void LTEXT_Free(ListText *t) {
    MEM_Free(t->data);
    *t = ListText{};
}

// Failure is sticky: after a failed allocation later adds do nothing and the text so far stays
// intact, so callers can chain adds and test failed once. The added text must not point into t's
// own data, since growing may move it.
void LTEXT_Add(ListText *t, const char *text, size_t n) {
    if (t->failed) return;
    // The extra byte holds the terminator, which length does not count. With length 250 and n 10,
    // 261 bytes are needed, so a capacity of 256 doubles to 512.
    if (t->length + n + 1 > t->capacity) {
        size_t capacity = t->capacity ? t->capacity : 256;
        while (capacity < t->length + n + 1) capacity *= 2;
        auto *grown = static_cast<char *>(MEM_Realloc(t->data, capacity));
        if (!grown) {
            t->failed = 1;
            return;
        }
        t->data = grown;
        t->capacity = capacity;
    }
    memcpy(t->data + t->length, text, n);
    t->length += n;
    t->data[t->length] = '\0';
}

void LTEXT_AddString(ListText *t, const char *text) { LTEXT_Add(t, text, strlen(text)); }

// Copies the runs between special characters in one piece: "a<b" adds "a", the entity for "<",
// then "b". Single quotes are not replaced, so an attribute filled with this text has to stand in
// double quotes.
void LTEXT_AddHtml(ListText *t, const char *text, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; i++) {
        const char *entity = nullptr;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            continue;
        }
        LTEXT_Add(t, text + start, i - start);
        LTEXT_AddString(t, entity);
        start = i + 1;
    }
    LTEXT_Add(t, text + start, n - start);
}

// Expects unescaped text, since a percent sign itself becomes "%25". A space, 0x20, becomes "%20"
// from its high and low four bits. The semicolon is escaped too, so a file name cannot pass for
// the ";type=" suffix of a link. keep_slash suits whole paths; without it "/" becomes "%2F".
void LTEXT_AddEscaped(ListText *t, const char *text, size_t n, int keep_slash) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; i++) {
        // Unsigned, so that bytes above 127 do not become negative indexes into kHex.
        auto c = static_cast<unsigned char>(text[i]);
        // strchr also finds the terminating zero of its string; the test of c keeps a zero byte
        // from counting as plain.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c && strchr("-._~!$'()*+,=:@", c)) || (keep_slash && c == '/');
        if (plain) {
            LTEXT_Add(t, text + i, 1);
        } else {
            char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            LTEXT_Add(t, escaped, 3);
        }
    }
}

// ---- Emitter ---------------------------------------------------------------------------------

int FTPLIST_Flush(ListEmitter *e) {
    // The emitter gives up its buffer in every case: an empty one, or one with no stream to go to,
    // is released here, and any other passes to the stream's Write. To go on emitting, a new
    // buffer must be put in its place.
    Buffer *b = e->buffer;
    e->buffer = nullptr;
    if (!b) return 1;
    if (BUF_Length(b) == 0 || !e->api) {
        BUF_Release(b);
        return 1;
    }
    return e->api->Write(e->instance, 0, b, e->hold);
}

// A negative length means the text is zero terminated. A full buffer is sent only when more text
// is waiting, so one that was filled exactly stays with the emitter until the next call or flush.
int FTPLIST_Emit(ListEmitter *e, const char *text, int length) {
    size_t left = length < 0 ? strlen(text) : size_t(length);
    while (left > 0) {
        if (!e->buffer) return RC_LOW_MEMORY;
        int space = BUF_Space(e->buffer);
        if (space == 0) {
            // The pool has to be read before the flush gives the buffer away. If the pool has no
            // buffer to give, the next round finds none and returns RC_LOW_MEMORY.
            BufferPool *pool = BUF_GetPool(e->buffer);
            int rc = FTPLIST_Flush(e);
            if (rc != 1) return rc;
            e->buffer = BUFPOOL_Get(pool);
            continue;
        }
        int n = int(left < size_t(space) ? left : size_t(space));
        BUF_Write(e->buffer, text, n);
        text += n;
        left -= size_t(n);
    }
    return 1;
}

// ---- Converter stage ---------------------------------------------------------------------------

namespace {

// Hands the next stream's status back to the feeder of this stage, through the table and context
// that LSTAGE_Begin stored.
int StageNotify(void *context, int status) {
    auto *s = static_cast<ListStage *>(context);
    if (s && s->back && s->back->Notify) s->back->Notify(s->back_context, status);
    return 1;
}

// The release goes to the feeder first, while s still holds its table and context. The stage is
// destroyed only if its End has run; before that it is still needed for further blocks.
int StageRelease(void *context) {
    auto *s = static_cast<ListStage *>(context);
    if (!s) return 1;
    if (s->back && s->back->Release) s->back->Release(s->back_context);
    if (s->ended) s->destroy(s);
    return 1;
}

const BackTable kStageBackTable = {StageNotify, StageRelease};

// The chooser may supply a ready instance or only the function table, in which case one is created
// here. s->down is set only after the stream's Begin succeeded, so Write and End can take a
// non-null down as a started stream.
int OpenDownstream(ListStage *s, Buffer *first) {
    const API_Request *stage = nullptr;
    const API_Stream *api = nullptr;
    void *instance = nullptr;
    if (!s->chooser || !s->chooser->RequestDatasink ||
        s->chooser->RequestDatasink(s->request, s->request_headers, s->response_headers, first,
                                    &stage, &api, &instance) != 1 ||
        !api)
        return RC_FAIL;
    if (!instance && (!api->Create || api->Create(s->request, stage, &instance) != 1 || !instance))
        return RC_FAIL;
    if (!api->Begin || api->Begin(instance, s->request_headers, s->response_headers, s->flags,
                                  &kStageBackTable, s) != 1)
        return RC_FAIL;
    s->down_api = api;
    s->down = instance;
    return 1;
}

}  // namespace

int LSTAGE_Begin(ListStage *s, BufferPool *pool, HeaderList *request_headers,
                 HeaderList *response_headers, uint32_t flags, const BackTable *back,
                 void *back_context) {
    s->flags = flags;
    s->back = back;
    s->back_context = back_context;
    // An uninitialised handler has no pool: the call came too early.
    if (!pool) return RC_WRONG_STATE;
    if (!s->out && !(s->out = BUFPOOL_Get(pool))) return RC_LOW_MEMORY;
    if (HDR_Copy(request_headers, &s->request_headers) != 1 ||
        HDR_Copy(response_headers, &s->response_headers) != 1)
        return RC_LOW_MEMORY;
    // Only the copies change, so the caller's header list keeps the listing's own type while the
    // next stream is told it gets HTML.
    HDR_Remove(&s->response_headers, "Content-Type", -1);
    if (HDR_Add(&s->response_headers, "Content-Type", "text/html", -1) != 1) return RC_LOW_MEMORY;
    return 1;
}

// Caps an unfinished line at LSTAGE_MAX_LINE, so input without line ends cannot grow the carry
// without bound. The excess is dropped: with room for 10 more bytes and n of 25, 10 are kept and
// 10 is returned.
size_t LSTAGE_Carry(ListStage *s, const char *data, size_t n) {
    size_t room = s->carry.length < LSTAGE_MAX_LINE ? LSTAGE_MAX_LINE - s->carry.length : 0;
    size_t kept = n < room ? n : room;
    LTEXT_Add(&s->carry, data, kept);
    return kept;
}

// On failure the buffer is released here and the caller just returns; on 1 the caller still owns
// it. The next stream is opened this late because the chooser is also given the first block.
int LSTAGE_StartWrite(ListStage *s, Buffer *buffer) {
    if (!s || !buffer) {
        BUF_Release(buffer);
        return RC_BAD_ARGUMENT;
    }
    if (!s->down && OpenDownstream(s, buffer) != 1) {
        BUF_Release(buffer);
        return RC_FAIL;
    }
    return 1;
}

// head_written is set only after the whole head was emitted. End reads it to decide whether there
// is a page to close.
int LSTAGE_WriteHead(ListStage *s, ListEmitter *e, void (*build)(ListStage *s, ListText *head)) {
    if (s->head_written) return 1;
    ListText head{};
    build(s, &head);
    int rc = head.failed ? -3 : FTPLIST_Emit(e, head.data, int(head.length));
    LTEXT_Free(&head);
    if (rc == 1) s->head_written = 1;
    return rc;
}

// The caller must not touch s afterwards, as it may be freed. The emitter's buffer goes back into
// s->out first, because emitting may have replaced it or given it away, and LSTAGE_FreeParts
// releases whatever s->out holds.
int LSTAGE_Finish(ListStage *s, ListEmitter *e, int status, int *hold) {
    s->out = e->buffer;
    int paused = 0;
    // If the next stream sets paused, the stage outlives this call, and StageRelease recognises by
    // this flag that it must destroy it.
    s->ended = 1;
    s->down_api->End(s->down, status, &paused);
    if (hold) *hold = paused;
    if (!paused) s->destroy(s);
    return 1;
}

void LSTAGE_FreeParts(ListStage *s) {
    if (s->out) BUF_Release(s->out);
    s->out = nullptr;
    LTEXT_Free(&s->carry);
    HDR_Free(s->request_headers);
    HDR_Free(s->response_headers);
    s->request_headers = s->response_headers = nullptr;
}

// ---- Listing lines ---------------------------------------------------------------------------

void FTPLIST_FreeEntry(ListEntry *e) {
    MEM_Free(e->name);
    MEM_Free(e->permissions);
    MEM_Free(e->links);
    MEM_Free(e->owner);
    MEM_Free(e->group);
    MEM_Free(e->size);
    MEM_Free(e->date);
    *e = ListEntry{};
}

namespace {

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated token from *p: its start and length (0: none).
size_t NextToken(const char **p, const char **start) {
    while (IsBlank(**p)) (*p)++;
    *start = *p;
    while (**p && !IsBlank(**p)) (*p)++;
    // *p now rests on the blank or terminator after the token, so the next call carries on from
    // there; at the end of the line it returns 0 again and again.
    return size_t(*p - *start);
}

int AllDigits(const char *s, size_t n) {
    if (n == 0) return 0;
    for (size_t i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9') return 0;
    return 1;
}

}  // namespace

// The result doubles as the row layout: 0 for no entry, 1 for a bare name, 6 for a long line
// without a group and 7 for one with a group. On a non-zero result the caller frees the strings
// with FTPLIST_FreeEntry; kind points to a constant and is not freed.
int FTPLIST_ParseLine(const char *line, ListEntry *e) {
    *e = ListEntry{};
    const char *p = line;
    const char *token[5];
    size_t length[5];
    length[0] = NextToken(&p, &token[0]);
    if (length[0] == 0) return 0;
    length[1] = NextToken(&p, &token[1]);
    // A line of one word is a bare name. "/pub" gives "pub", and "/" gives an empty name, for
    // which ConvertLine writes no row.
    if (length[1] == 0) {
        const char *name = token[0];
        size_t n = length[0];
        while (n > 0 && *name == '/') {
            name++;
            n--;
        }
        e->name = STR_DupN(name, n);
        e->kind = "Document";
        return e->name ? 1 : 0;
    }
    length[2] = NextToken(&p, &token[2]);
    length[3] = NextToken(&p, &token[3]);
    // Also catches a missing third word, since NextToken keeps returning 0 at the end of the line.
    // Nothing has been allocated yet, so there is nothing to free.
    if (length[3] == 0) return 0;
    e->permissions = STR_DupN(token[0], length[0]);
    e->kind = token[0][0] == 'd' ? "Folder" : "Document";
    e->links = STR_DupN(token[1], length[1]);
    e->owner = STR_DupN(token[2], length[2]);
    int result;
    const char *sizeEnd;
    // The fourth word may be the group or already the size. In "-rw-r--r-- 1 joe 1234 Jan 01 12:34
    // a.txt" a letter follows the number, so 1234 is the size and the result 6. In "-rw-r--r-- 1
    // 10 20 1234 Jan 01 12:34 a.txt" a digit follows, so 20 is the group, 1234 the size and the
    // result 7. q only looks ahead; p stays put.
    if (AllDigits(token[3], length[3])) {
        const char *q = p;
        while (IsBlank(*q)) q++;
        if (*q >= '0' && *q <= '9') {
            e->group = STR_DupN(token[3], length[3]);
            length[4] = NextToken(&p, &token[4]);
            if (length[4] == 0) {
                FTPLIST_FreeEntry(e);
                return 0;
            }
            e->size = STR_DupN(token[4], length[4]);
            result = 7;
        } else {
            e->size = STR_DupN(token[3], length[3]);
            result = 6;
        }
        sizeEnd = p;
    } else {
        // A fourth word that is not a number is the group, and the fifth is the size, shown with a
        // unit: "joe staff 512" gives "512 Bytes".
        e->group = STR_DupN(token[3], length[3]);
        length[4] = NextToken(&p, &token[4]);
        if (length[4] == 0) {
            FTPLIST_FreeEntry(e);
            return 0;
        }
        char *digits = STR_DupN(token[4], length[4]);
        e->size = digits ? FTPLIST_FormatSize(digits) : nullptr;
        MEM_Free(digits);
        sizeEnd = p;
        result = 7;
    }
    // A month, a day and a time or year in twelve fixed columns.
    const char *date = sizeEnd;
    while (IsBlank(*date)) date++;
    // "Jan 01 12:34" fills the twelve columns exactly. strnlen stops at the end of a shorter line,
    // which then yields an empty name. The name is the whole rest of the line, so blanks inside it
    // survive.
    size_t dateLength = strnlen(date, 12);
    e->date = STR_DupN(date, dateLength);
    const char *name = date + dateLength;
    while (IsBlank(*name)) name++;
    // A symbolic link is listed under its own name: "cur -> v2" gives "cur".
    const char *arrow = strstr(name, " -> ");
    e->name = STR_DupN(name, arrow ? size_t(arrow - name) : strlen(name));
    if (!e->permissions || !e->links || !e->owner || !e->size || !e->date || !e->name) {
        FTPLIST_FreeEntry(e);
        return 0;
    }
    return result;
}

int FTPLIST_ParseVmsLine(const char *line, ListEntry *e) {
    *e = ListEntry{};
    // "FOO.TXT;3" gives the name "foo.txt"; the version and everything after it are ignored. Lines
    // without a semicolon, such as headings, give no entry.
    const char *semicolon = strchr(line, ';');
    if (!*line || !semicolon) return 0;
    char *name = STR_DupN(line, size_t(semicolon - line));
    if (!name) return 0;
    STR_ToLower(name);
    size_t n = strlen(name);
    // Lower-casing also changed the capital Z that marks a compressed file, so it is put back:
    // "FOO.TAR_Z;1" ends up as "foo.tar_Z".
    if (n >= 4 && (strcmp(name + n - 2, ".z") == 0 || strcmp(name + n - 2, "_z") == 0))
        name[n - 1] = 'Z';
    // "PUB.DIR;1" becomes the folder "pub". The name is cut in place, so the pointer stays the one
    // to free.
    char *dir = strstr(name, ".dir");
    if (dir) {
        *dir = '\0';
        e->kind = "Folder";
        e->permissions = STR_Dup("[dir]");
    } else {
        e->kind = "Document";
        e->permissions = STR_Dup("[file]");
    }
    // Stored before the check below, so that FTPLIST_FreeEntry frees the name as well when the
    // other copy failed.
    e->name = name;
    if (!e->permissions) {
        FTPLIST_FreeEntry(e);
        return 0;
    }
    return 1;
}

// Counts in thousands, with MB as the largest unit: 999 gives "999 Bytes", 1536 gives "1.54 KB"
// and 2500000 gives "2.50 MB". Exactly 1000000 is still "1000.00 KB", because the second division
// needs more than 1000. Text that does not start with a number counts as 0. The caller frees the
// result.
char *FTPLIST_FormatSize(const char *digits) {
    float value = strtof(digits, nullptr);
    char text[64];
    if (value < 1000) {
        snprintf(text, sizeof text, "%0.0f Bytes", double(value));
    } else {
        value /= 1000;
        int divisions = 1;
        if (value > 1000) {
            value /= 1000;
            divisions = 2;
        }
        snprintf(text, sizeof text, divisions == 1 ? "%0.2f KB" : "%0.2f MB", double(value));
    }
    return STR_Dup(text);
}

// ---- Page parts ------------------------------------------------------------------------------

namespace {

// "user:password@" keeps only the user, in place: the password is cut
// where the URL's one reading finds it, up to the last '@'.
void HidePassword(char *url) {
    // The tail moves down over the password together with its terminator; memmove is needed
    // because the two ranges can overlap.
    size_t from = 0, to = 0;
    if (URL_FindPassword(url, &from, &to)) memmove(url + from, url + to, strlen(url + to) + 1);
}

}  // namespace

char *FTPLIST_LinkBase(const Url &url) {
    // The listing's own transfer type, in its path, is no part of its links.
    const UrlRecord &record = url.Record();
    // path_at.from is where the path starts in the full text, so a path starting at 15 with
    // ";type=" at its position 4 cuts the URL at 19. Without this, file links would be appended
    // after the type suffix.
    const size_t type = record.path.find(";type=");
    const size_t length =
        type != std::string::npos ? record.path_at.from + type : record.text.size();
    char *base = STR_DupN(url.Text(), length);
    if (base) HidePassword(base);
    return base;
}

namespace {

// "user@host:port" (user when not anonymous, port when not the default) for
// links.
void AddLinkHost(ListText *t, const FtpUrl &u) {
    if (u.has_user && STR_CaseCompare(u.user, "anonymous") != 0 && *u.user) {
        LTEXT_AddEscaped(t, u.user, strlen(u.user), 0);
        LTEXT_AddString(t, "@");
    }
    LTEXT_AddEscaped(t, u.host, strlen(u.host), 0);
    if (u.port != URL_DefaultPort("ftp")) {
        char port[16];
        snprintf(port, sizeof port, ":%d", u.port);
        LTEXT_AddString(t, port);
    }
}

}  // namespace

void FTPLIST_PageHeader(ListText *t, const char *url) {
    FtpUrl u;
    // For a URL that does not parse, the path "/" leads into the top level branch below, which
    // needs no links. The strings are duplicated because FTP_FreeUrl is called on u in either
    // case.
    if (FTP_ParseURL(Url(url), &u) != 1) {
        memset(&u, 0, sizeof u);
        u.host = STR_Dup("");
        u.user = STR_Dup("anonymous");
        u.path = STR_Dup("/");
        u.port = URL_DefaultPort("ftp");
    }
    const char *host = u.host ? u.host : "";
    LTEXT_AddString(t, "<HTML>\r\n<HEAD>\r\n<TITLE>Ftp to ");
    LTEXT_AddHtml(t, host, strlen(host));
    LTEXT_AddString(t, "</TITLE>\r\n</HEAD>\r\n<BODY>\r\n");
    const char *path = u.path && *u.path ? u.path : "/";
    size_t n = strlen(path);
    // Drops one trailing slash so that the last part of the trail is not empty; a lone "/" stays
    // and means the top level.
    if (n > 1 && path[n - 1] == '/') n--;
    if (n == 1 && path[0] == '/') {
        LTEXT_AddString(t, "<H1> Top Level </H1>\r\nPath: [top level]<p><HR>");
        FTP_FreeUrl(&u);
        return;
    }
    LTEXT_AddString(t, "<H1>");
    LTEXT_AddHtml(t, path, n);
    LTEXT_AddString(t, "</H1>\r\nPath: [<A HREF=\"ftp://");
    AddLinkHost(t, u);
    LTEXT_AddString(t, "/\">top level</A>] ");
    size_t start = 0;
    // Each slash ends a part, which is linked to the path up to that slash. For "pub/docs" the
    // slash at 3 gives a link ending in "/pub" and labelled "pub"; "docs", the directory being
    // shown, follows as plain text after the loop.
    for (size_t i = 0; i < n; i++) {
        if (path[i] != '/') continue;
        LTEXT_AddString(t, "[<A HREF=\"ftp://");
        AddLinkHost(t, u);
        LTEXT_AddString(t, "/");
        LTEXT_AddEscaped(t, path, i, 1);
        LTEXT_AddString(t, "\">");
        LTEXT_AddHtml(t, path + start, i - start);
        LTEXT_AddString(t, "</A>] ");
        start = i + 1;
    }
    LTEXT_AddString(t, "[");
    LTEXT_AddHtml(t, path + start, n - start);
    LTEXT_AddString(t, "]<p><HR>");
    FTP_FreeUrl(&u);
}

void FTPLIST_TableHeader(ListText *t, int long_listing, const char *command) {
    LTEXT_AddString(t, "\r\n<TABLE BORDER = 1 WIDTH = 100%>\r\n<TR>\r\n\t");
    if (long_listing) {
        LTEXT_AddString(t,
                        "<TD><B>File Name</B></TD>\r\n\t<TD><B>Size</B></TD>\r\n\t"
                        "<TD><B>Kind</B></TD>\r\n\t<TD><B>Date</B></TD>\r\n\t");
    } else {
        LTEXT_AddString(t, "<TD><B>");
        LTEXT_AddHtml(t, command, strlen(command));
        LTEXT_AddString(t, "</B></TD>\r\n");
    }
    LTEXT_AddString(t, "</TR>\r\n");
}

namespace {

void AddCell(ListText *t, const char *text) {
    LTEXT_AddString(t, "<TD>");
    if (text) LTEXT_AddHtml(t, text, strlen(text));
    LTEXT_AddString(t, "</TD>\r\n\t");
}

}  // namespace

void FTPLIST_Row(ListText *t, int layout, const ListEntry *e, const char *url, const char *command,
                 const char *base) {
    ListText link{};
    LTEXT_AddString(&link, base);
    if (!link.length || link.data[link.length - 1] != '/') LTEXT_AddString(&link, "/");
    LTEXT_AddEscaped(&link, e->name, strlen(e->name), 0);
    // Marks the link as a directory to list. When it is followed, FTPLIST_LinkBase cuts the suffix
    // off again before building that page's links.
    if (e->kind && strcmp(e->kind, "Folder") == 0) LTEXT_AddString(&link, ";type=d");
    const char *href = link.data ? link.data : "";
    LTEXT_AddString(t, "<TR>\r\n\t");
    if (layout != 1) {
        LTEXT_AddString(t, "<TD><A HREF=\"");
        LTEXT_AddHtml(t, href, strlen(href));
        LTEXT_AddString(t, "\"> ");
        LTEXT_AddHtml(t, e->name, strlen(e->name));
        LTEXT_AddString(t, " </A></TD>\r\n");
        AddCell(t, e->size);
        AddCell(t, e->kind);
        AddCell(t, e->date);
    } else if (STR_CaseCompare(command, "NLST") == 0) {
        char *resolved = URL_Resolve(href, url);
        LTEXT_AddString(t, "<TD><A HREF=\"");
        if (resolved) {
            // The listing URL's password stays out of the page; a folder's
            // ";type=d" stays in, as in the long layout.
            HidePassword(resolved);
            LTEXT_AddHtml(t, resolved, strlen(resolved));
        } else {
            LTEXT_AddString(t, "./");
            LTEXT_AddEscaped(t, e->name, strlen(e->name), 0);
        }
        MEM_Free(resolved);
        LTEXT_AddString(t, "\"> ");
        LTEXT_AddHtml(t, e->name, strlen(e->name));
        LTEXT_AddString(t, " </A></TD>\r\n");
    } else {
        LTEXT_AddString(t, "<TD> ");
        LTEXT_AddHtml(t, e->name, strlen(e->name));
        LTEXT_AddString(t, " </TD>\r\n");
    }
    LTEXT_AddString(t, "</TR>\r\n");
    // A link cut short by lack of memory must fail the whole block, so the failure is carried over
    // to the text that ConvertBlock checks.
    if (link.failed) t->failed = 1;
    LTEXT_Free(&link);
}

// ---- The stream handler --------------------------------------------------------------------

namespace {

BufferPool *g_pool = nullptr;
int g_initialised = 0;

// Allocated with MEM_Calloc and no constructor run, so each field, including those of ListStage,
// must be valid as all zero bits.
struct Converter : ListStage {
    int server_type;
    char *command;
    char *url;
    char *link_base;
    int first_line_seen;
    int kind;  // 1 NLST, 2 LIST
};

void FreeConverter(ListStage *s) {
    auto *c = static_cast<Converter *>(s);
    MEM_Free(c->command);
    MEM_Free(c->url);
    MEM_Free(c->link_base);
    LSTAGE_FreeParts(c);
    MEM_Free(c);
}

// The position in the table is the type number, so the order has to match FtpServerType: "UNIX" is
// at 2, as is FTP_UNIX. A missing or unlisted name gives 0, whose lines are shown whole.
int ServerType(const char *name) {
    static const char *const kNames[] = {"GENERIC", "MACHTEN",   "UNIX", "VMS",
                                         "CMS",     "DCTS",      "TCPC", "TOVIN_HALBER",
                                         "VARN",    "WINDOWS_NT"};
    if (!name) return 0;
    for (int i = 0; i < 10; i++)
        if (STR_CaseCompare(name, kNames[i]) == 0) return i;
    return 0;
}

int Create(void *request, const API_Request *stage, void **instance) {
    if (!instance) return RC_BAD_ARGUMENT;
    auto *c = static_cast<Converter *>(MEM_Calloc(1, sizeof(Converter)));
    if (!c) return RC_LOW_MEMORY;
    c->request = request;
    c->chooser = stage;
    c->destroy = FreeConverter;
    *instance = c;
    return 1;
}

int Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers, uint32_t flags,
          const BackTable *back, void *back_context) {
    auto *c = static_cast<Converter *>(instance);
    if (!c) return RC_BAD_ARGUMENT;
    c->down = nullptr;
    int rc = LSTAGE_Begin(c, g_pool, request_headers, response_headers, flags, back, back_context);
    if (rc != 1) return rc;
    // Without the header the listing is taken as NLST. Only the first four letters are compared,
    // so a command with arguments passes too and is kept in full for the table heading.
    const char *command = HDR_Get(response_headers, 0, "FTP-Command", nullptr);
    if (!command) command = "NLST";
    if (STR_CaseCompareN(command, "NLST", 4) == 0) c->kind = 1;
    else if (STR_CaseCompareN(command, "LIST", 4) == 0) c->kind = 2;
    else return RC_BAD_ARGUMENT;
    const char *url = HDR_Get(response_headers, 0, "X-URL", nullptr);
    if (!url) return RC_BAD_ARGUMENT;
    c->command = STR_Dup(command);
    c->url = STR_Dup(url);
    c->link_base = FTPLIST_LinkBase(Url(url));
    if (!c->command || !c->url || !c->link_base) return RC_LOW_MEMORY;
    c->server_type = ServerType(HDR_Get(response_headers, 0, "FTP-Server-Type", nullptr));
    return 1;
}

enum { kUnix, kVms, kWhole };

// The numbers are FtpServerType values: 1, 2, 7 and 9 list in the Unix manner and 3 is VMS. For
// the others the line is not split and serves as the name.
int LineStyle(int type) {
    switch (type) {
    case 1:
    case 2:
    case 7:
    case 9:
        return kUnix;
    case 3:
        return kVms;
    default:
        return kWhole;
    }
}

// Converts one line into the text: 1, or 0 when it gave no row.
int ConvertLine(Converter *c, const char *line, int *layout, ListText *text) {
    int style = LineStyle(c->server_type);
    // Only the first line can be the "total" line or a "not available" message; later lines are
    // entries even if they contain such words.
    if (style == kUnix && !c->first_line_seen) {
        c->first_line_seen = 1;
        if (STR_CaseCompareN(line, "total ", 6) == 0 || strstr(line, "not available")) return 0;
    }
    c->first_line_seen = 1;
    ListEntry e{};
    int result;
    if (style == kUnix) {
        result = FTPLIST_ParseLine(line, &e);
    } else if (style == kVms) {
        result = FTPLIST_ParseVmsLine(line, &e);
    } else {
        if (!*line) return 0;
        e.name = STR_Dup(line);
        e.kind = "Document";
        result = e.name ? 1 : 0;
    }
    if (result == 0) return 0;
    // The first line that parses sets the layout for the rest of this ConvertBlock call, so its
    // rows have the same columns.
    if (*layout == 0) *layout = result;
    if (e.name && *e.name && strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0)
        FTPLIST_Row(text, *layout, &e, c->url, c->command, c->link_base);
    FTPLIST_FreeEntry(&e);
    return 1;
}

// Converts every whole line of the data; the unfinished last one is kept.
int ConvertBlock(Converter *c, const char *data, size_t n, ListEmitter *e, int final) {
    // Rows are gathered here and emitted in one go, so a memory failure on any line leaves the
    // block's rows out altogether. final is set when the data is known to end a line, so that a
    // last line without line end is converted and not carried.
    ListText text{};
    ListText line{};
    int layout = 0;
    size_t i = 0;
    while (i < n) {
        size_t end = i;
        while (end < n && data[end] != '\r' && data[end] != '\n') end++;
        if (end == n && !final) {
            LSTAGE_Carry(c, data + i, n - i);
            break;
        }
        LTEXT_Clear(&line);
        LTEXT_Add(&line, data + i, end - i);
        ConvertLine(c, line.data ? line.data : "", &layout, &text);
        i = end + 1;
        // Takes CR LF as one line end. If the pair is split between blocks, the LF starts the next
        // block as an empty line, which gives no row in any line style.
        if (i < n && (data[i] == '\r' || data[i] == '\n')) i++;
    }
    int rc = text.failed || line.failed || c->carry.failed ? -3 : 1;
    if (rc == 1 && text.length) rc = FTPLIST_Emit(e, text.data, int(text.length));
    LTEXT_Free(&text);
    LTEXT_Free(&line);
    return rc;
}

void BuildHead(ListStage *s, ListText *head) {
    auto *c = static_cast<Converter *>(s);
    FTPLIST_PageHeader(head, c->url);
    FTPLIST_TableHeader(head, c->kind == 2, c->command);
}

int Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *c = static_cast<Converter *>(instance);
    int rc = LSTAGE_StartWrite(c, buffer);
    if (rc != 1) return rc;
    ListEmitter e = {c->out, c->down_api, c->down, hold};
    const char *data = BUF_ReadPtr(buffer);
    size_t n = size_t(BUF_Length(buffer));
    rc = LSTAGE_WriteHead(c, &e, BuildHead);
    // With "ab" carried and a block "c\r\nde", end is 1, the carry becomes "abc" and is converted,
    // consumed is 3, and "de" goes on to the call below, which carries it. If the block has no
    // line end, all of it joins the carry and n becomes 0.
    if (rc == 1 && c->carry.length) {
        // Finish the line the last block began.
        size_t end = 0;
        while (end < n && data[end] != '\r' && data[end] != '\n') end++;
        LSTAGE_Carry(c, data, end);
        if (end < n) {
            size_t consumed = end + 1;
            if (consumed < n && (data[consumed] == '\r' || data[consumed] == '\n')) consumed++;
            // whole takes over the carried memory and the carry starts empty, ready for the
            // unfinished line at the end of this same block.
            ListText whole = c->carry;
            c->carry = ListText{};
            rc = ConvertBlock(c, whole.data, whole.length, &e, 1);
            LTEXT_Free(&whole);
            data += consumed;
            n -= consumed;
        } else {
            n = 0;
        }
    }
    if (rc == 1) rc = ConvertBlock(c, data, n, &e, 0);
    // Done on failure too: the emitter may have given the old buffer away, and c->out must not
    // keep pointing to it.
    c->out = e.buffer;
    BUF_Release(buffer);
    return rc;
}

int WriteFile(void *, const char *, int *) { return RC_FAIL; }

int End(void *instance, int status, int *hold) {
    auto *c = static_cast<Converter *>(instance);
    if (!c) return RC_BAD_ARGUMENT;
    // No stream was opened, so there is nothing to end downstream, and the converter is freed at
    // once.
    if (!c->down) {
        FreeConverter(c);
        return RC_FAIL;
    }
    ListEmitter e = {c->out, c->down_api, c->down, hold};
    // Results are not checked here: the next stream must be ended whatever happens to the closing
    // text. The flush sends the last, partly filled buffer.
    if (c->head_written) {
        // A last line without line end still counts.
        if (c->carry.length) {
            ListText whole = c->carry;
            c->carry = ListText{};
            ConvertBlock(c, whole.data, whole.length, &e, 1);
            LTEXT_Free(&whole);
        }
        FTPLIST_Emit(&e, "\r\n</TABLE>\r\n", -1);
        FTPLIST_Emit(&e, "\r\n</BODY>\r\n</HTML>", -1);
        FTPLIST_Flush(&e);
    }
    return LSTAGE_Finish(c, &e, status, hold);
}

// ---- Handler entry ----------------------------------------------------------------------------

int GetHandlerInfo(int, HandlerInfo *info) {
    // Static, so the tables still exist after the call; the counts passed below must match their
    // lengths.
    static const HeaderPair in[] = {{"content-type", "application/x-ftp-list"}};
    static const HeaderPair out[] = {{"content-type", "text/html"},
                                     {"x-content-charset", "us-ascii"}};
    static const ApiEntry apis[] = {{API_ID_STREAM, &FTP2HTML_StreamApi}};
    return PROTO_StreamHandlerInfo(info, in, 1, out, 2, apis, 1, "FTP2HTML", kProtocolsVersion);
}

int FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeStreamHandlerInfo(info); }

// The pool kept here serves every converter until TerminateHandler. A second call without that
// fails, and a Begin outside this span gets RC_WRONG_STATE from LSTAGE_Begin.
int InitializeHandler(int, void *pool, ServiceList, int) {
    if (g_initialised) return RC_FAIL;
    if (!pool) return RC_BAD_ARGUMENT;
    g_pool = static_cast<BufferPool *>(pool);
    g_initialised = 1;
    return 1;
}

int TerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = 0;
    return 1;
}

}  // namespace

const API_Stream FTP2HTML_StreamApi = {Create, Begin, Write, WriteFile, End};

const HandlerEntryTable FTP2HTML_HandlerEntry = {GetHandlerInfo, FreeHandlerInfo, InitializeHandler,
                                                 TerminateHandler};
