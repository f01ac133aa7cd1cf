/*
 * Turns a gopher menu, search result or CSO phone-book answer into an HTML page while the data
 * streams through. Begin picks the page kind from the URL, Write cuts the blocks into lines and
 * converts each whole one, and End closes the page. A line split between blocks waits in the carry
 * until its end arrives. The head must go out before any converted line, so Write asks for it
 * ahead of each conversion. Text is collected in ListText values whose failed flag is checked once
 * at the end, not after each addition.
 */
#include "protocols/gopher2html.h"

#include <cstring>
#include <string>

#include "include/api_request.h"
#include "protocols/ftplist.h"
#include "protocols/handler_common.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

// Set by InitializeHandler and handed to each stage in Begin, so initialisation has to come first.
BufferPool *g_pool = nullptr;
int g_initialised = 0;

// The gopher error pseudo-host: items on it carry no link.
const char kErrorHost[] = "error.host:1/0";

// The two "page" kinds are search forms whose incoming data is dropped; the other three convert
// the lines they receive.
enum PageKind { kMenu = 1, kSearchResults = 2, kCsoResults = 3, kSearchPage = 4, kCsoPage = 5 };

// Letters, digits and . / - _ $ go into a link as they are.
int IsSafe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '/' || c == '-' || c == '_' || c == '$';
}

// Takes a length because the text is usually a slice of a menu line without a terminator of its
// own. A space, for example, becomes %20.
void AddSafe(ListText *t, const char *text, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and give a wrong index
        // into kHex; 0xE9 becomes %e9.
        auto c = static_cast<unsigned char>(text[i]);
        if (IsSafe(c)) {
            LTEXT_Add(t, text + i, 1);
        } else {
            char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            LTEXT_Add(t, escaped, 3);
        }
    }
}

void AddHtml(ListText *t, const char *text) { LTEXT_AddHtml(t, text, strlen(text)); }

// A telnet or tn3270 item: the selector, when there is one, names the user.
void AddLoginLink(ListText *t, const char *scheme, const char *user, size_t user_length,
                  const char *host, const char *display, size_t display_length) {
    LTEXT_AddString(t, "        <A HREF=\"");
    LTEXT_AddString(t, scheme);
    if (user_length) {
        AddSafe(t, user, user_length);
        LTEXT_AddString(t, "@");
    }
    AddHtml(t, host);
    LTEXT_AddString(t, "/\">");
    LTEXT_AddHtml(t, display, display_length);
    LTEXT_AddString(t, "</A>");
}

}  // namespace

// "/7/find" with a query is kSearchResults and without one kSearchPage; type '2' is divided the
// same way. Other types and paths shorter than two characters count as a menu.
int GOPHER2HTML_PageKind(const Url &url) {
    // The item type starts the path; a search or phone-book query follows it.
    const UrlRecord &record = url.Record();
    const std::string &path = record.path;
    if (path.size() < 2 || path[0] != '/' || (path[1] != '2' && path[1] != '7')) return kMenu;
    if (path[1] == '2') return record.HasQuery() ? kCsoResults : kCsoPage;
    return record.HasQuery() ? kSearchResults : kSearchPage;
}

void GOPHER2HTML_MenuItem(ListText *t, const char *line) {
    char type = line[0];
    // Each search depends on the one before, so a short line leaves the later tabs null. The test
    // of type keeps an empty line from being read beyond its terminator.
    const char *tab1 = type ? strchr(line + 1, '\t') : nullptr;
    const char *tab2 = tab1 ? strchr(tab1 + 1, '\t') : nullptr;
    const char *tab3 = tab2 ? strchr(tab2 + 1, '\t') : nullptr;
    bool full = type && line[1] && tab3;
    const char *display = type ? line + 1 : line;
    // The fields are slices of the line and have no terminators, so each travels with its length;
    // a missing tab makes the field run to the end of the line.
    size_t displayLength = tab1 ? size_t(tab1 - display) : strlen(display);
    const char *selector = tab1 ? tab1 + 1 : "";
    size_t selectorLength = tab2 ? size_t(tab2 - selector) : strlen(selector);
    ListText host{};
    if (full) {
        LTEXT_Add(&host, tab2 + 1, size_t(tab3 - tab2 - 1));
        const char *port = tab3 + 1;
        // Stops at a further tab, so extra fields after the port are ignored.
        size_t portLength = strcspn(port, "\t");
        // Port "0" means that none is given, and the link then names the host alone.
        if (!(portLength == 1 && port[0] == '0')) {
            LTEXT_AddString(&host, ":");
            LTEXT_Add(&host, port, portLength);
        }
    }
    const char *hostText = host.data ? host.data : "";
    LTEXT_AddString(t, "<LI>\r\n");
    // Tested before full because the selector is the whole link here, so host and port may be
    // missing.
    if (type == 'w') {
        LTEXT_AddString(t, "<A HREF=\"");
        LTEXT_AddHtml(t, selector, selectorLength);
        LTEXT_AddString(t, "\">");
        LTEXT_AddHtml(t, display, displayLength);
        LTEXT_AddString(t, "</A>");
    } else if (!full) {
        // A line without all its fields is shown as plain text up to its first tab, including its
        // first character, since that may not be a type.
        LTEXT_AddHtml(t, line, tab1 ? size_t(tab1 - line) : strlen(line));
    } else if (type == '8') {
        AddLoginLink(t, "telnet://", selector, selectorLength, hostText, display, displayLength);
    } else if (type == 'T') {
        AddLoginLink(t, "tn3270://", selector, selectorLength, hostText, display, displayLength);
    } else {
        // The address is built apart from the output so that it can be compared with kErrorHost
        // before any markup is written. It is HTML-escaped only when it goes into the attribute.
        ListText link{};
        LTEXT_AddString(&link, "gopher://");
        LTEXT_AddString(&link, hostText);
        LTEXT_AddString(&link, "/");
        LTEXT_Add(&link, &type, 1);
        AddSafe(&link, selector, selectorLength);
        const char *href = link.data ? link.data : "";
        LTEXT_AddString(t, "        ");
        // An item of type '0' on host error.host and port 1 gives an address containing this text,
        // and is shown without a link.
        if (strstr(href, kErrorHost)) {
            LTEXT_AddHtml(t, display, displayLength);
        } else {
            LTEXT_AddString(t, "<A HREF=\"");
            AddHtml(t, href);
            LTEXT_AddString(t, "\">");
            LTEXT_AddHtml(t, display, displayLength);
            LTEXT_AddString(t, "</A>");
        }
        // A failure in a local text is passed on to t, the text whose flag the caller checks.
        if (link.failed) t->failed = 1;
        LTEXT_Free(&link);
    }
    LTEXT_AddString(t, "\r\n\t</LI>\r\n\t");
    if (host.failed) t->failed = 1;
    LTEXT_Free(&host);
}

namespace {

// Allocated with MEM_Calloc and released with MEM_Free, without constructor or destructor, so
// members must be plain data for which zero is a valid start.
struct Converter : ListStage {
    char *url;
    int kind;
    int body_started;
    int menu_done;     // the "." line has come
    char last_record;  // the record mark of the previous CSO field
};

// The parts are released before the structure that holds them. Create stores this function in
// destroy, which lets code that knows only ListStage free a Converter.
void FreeConverter(ListStage *s) {
    auto *c = static_cast<Converter *>(s);
    MEM_Free(c->url);
    LSTAGE_FreeParts(c);
    MEM_Free(c);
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
    int rc = LSTAGE_Begin(c, g_pool, request_headers, response_headers, flags, back, back_context);
    if (rc != 1) return rc;
    // The response's X-URL takes precedence over the request's. With neither, the page kind cannot
    // be decided and the stage fails.
    const char *url = HDR_Get(response_headers, 0, "X-URL", nullptr);
    if (!url) url = HDR_Get(request_headers, 0, "X-URL", nullptr);
    if (!url) return RC_FAIL;
    c->url = STR_Dup(url);
    if (!c->url) return RC_LOW_MEMORY;
    // Has to be settled before the first Write, because both the head and the treatment of lines
    // depend on it.
    c->kind = GOPHER2HTML_PageKind(Url(url));
    return 1;
}

// Passed to LSTAGE_WriteHead as a callback. The URL comes from outside the page, so it is
// HTML-escaped in the title.
void WriteHead(ListStage *s, ListText *t) {
    auto *c = static_cast<Converter *>(s);
    LTEXT_AddString(t, "<HTML>\r\n<HEAD>\r\n<TITLE>");
    AddHtml(t, c->url);
    LTEXT_AddString(t, "</TITLE>\r\n");
    if (c->kind == kCsoResults) LTEXT_AddString(t, "<H1>CSO Search Results</H1>\r\n");
    if (c->kind == kSearchPage || c->kind == kCsoPage) {
        LTEXT_AddString(t, "<H1> index</H1>\r\n");
        LTEXT_AddString(
            t,
            c->kind == kSearchPage
                ? "\nThis is a searchable Gopher index.  Please enter keywords to search for.\n"
                : "\nThis is a searchable index of a CSO database.\nPlease enter keywords to "
                  "search "
                  "for. The keywords that you enter will allow you to search on a person's name in "
                  "the database.\n");
        // A browser shows ISINDEX as an input field and asks for the same URL with "?" and the
        // words added. PageKind then finds a query and chooses the results page.
        LTEXT_AddString(t, "\r\n<ISINDEX>\r\n");
    }
    if (c->kind == kMenu || c->kind == kSearchResults)
        LTEXT_AddString(t, "Select one of following:\n\n");
    LTEXT_AddString(t, "</HEAD>\r\n<BODY>\r\n");
}

void ConvertMenuLine(Converter *c, const char *line, ListText *t) {
    // Lines after the closing "." are ignored, even when they arrive in later blocks, because the
    // flag lives in the converter.
    if (c->menu_done) return;
    if (strcmp(line, ".") == 0) {
        c->menu_done = 1;
        return;
    }
    // The list is opened by the first item, not by the head, and the flag keeps later blocks from
    // opening it again.
    if (!c->body_started) {
        LTEXT_AddString(t, "\r\n<UL>\r\n\t");
        c->body_started = 1;
    }
    GOPHER2HTML_MenuItem(t, line);
}

// In "-200:1:name: Smith" the character before the second colon, '1', marks the record, and "name:
// Smith" is the text shown. A change of mark starts a new record, whose first field becomes a
// heading.
void ConvertCsoLine(Converter *c, const char *line, ListText *t, int *first_of_block) {
    if (c->menu_done) return;
    if (!c->body_started) {
        LTEXT_AddString(t, "\r\n<PRE>\r\n\t");
        c->body_started = 1;
    }
    // Data lines start with '-' before their code, so a '2' in first place can only be the final
    // status.
    if (line[0] == '2') {
        // The closing status line.
        c->menu_done = 1;
        return;
    }
    // An error status is shown whole as a heading and does not end the answer.
    if (line[0] == '5') {
        LTEXT_AddString(t, "<H2>\r\n\t");
        AddHtml(t, line);
        LTEXT_AddString(t, "\r\n\t</H2>\r\n\t");
    } else if (line[0] == '-') {
        const char *first = strchr(line, ':');
        const char *second = first ? strchr(first + 1, ':') : nullptr;
        // A line without two colons has no field text, so only the separator at the end is written
        // for it.
        if (second) {
            char record = second[-1];
            // first_of_block also forces a heading for the first field of a ConvertLines call;
            // later fields compare their mark with last_record.
            bool opens = *first_of_block || record != c->last_record;
            *first_of_block = 0;
            c->last_record = record;
            if (opens) LTEXT_AddString(t, "\r\n\t<PRE>\r\n\t\r\n\t<H2>\r\n\t");
            AddHtml(t, second + 1);
            if (opens) LTEXT_AddString(t, "\r\n\t</H2>\r\n\t\r\n\t</PRE>\r\n\t");
            LTEXT_AddString(t, "\n");
        }
    }
    LTEXT_AddString(t, "\r\n\t\r\n\t");
}

// Converts every whole line of the data; the unfinished last one is kept.
int ConvertLines(Converter *c, const char *data, size_t n, ListEmitter *e, int final) {
    if (c->kind == kSearchPage || c->kind == kCsoPage)
        return 1;  // the page is the search field alone
    ListText text{};
    ListText line{};
    int firstOfBlock = 1;
    size_t i = 0;
    while (i < n) {
        const char *lf = static_cast<const char *>(memchr(data + i, '\n', n - i));
        size_t end = lf ? size_t(lf - data) : n;
        // Without a line feed the line may continue in the next block, so it is kept in the carry.
        // With final set no more is coming, and the rest counts as a line.
        if (!lf && !final) {
            LSTAGE_Carry(c, data + i, end - i);
            break;
        }
        LTEXT_Clear(&line);
        // CR is dropped wherever it stands. A line longer than LSTAGE_MAX_LINE is cut, and its
        // remainder is skipped because i moves on to the line feed.
        for (size_t k = i; k < end && line.length < LSTAGE_MAX_LINE; k++)
            if (data[k] != '\r') LTEXT_Add(&line, data + k, 1);
        // The buffer may still be null when the line is empty, while the converters need a string.
        const char *l = line.data ? line.data : "";
        if (c->kind == kCsoResults) ConvertCsoLine(c, l, &text, &firstOfBlock);
        else ConvertMenuLine(c, l, &text);
        // Steps over the line feed; for a final line without one it goes past n, which ends the
        // loop.
        i = end + 1;
    }
    // One check covers all additions of the loop. After a failure nothing of this call is sent on.
    int rc = text.failed || line.failed || c->carry.failed ? -3 : 1;
    if (rc == 1 && text.length) rc = FTPLIST_Emit(e, text.data, int(text.length));
    LTEXT_Free(&text);
    LTEXT_Free(&line);
    return rc;
}

int Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *c = static_cast<Converter *>(instance);
    int rc = LSTAGE_StartWrite(c, buffer);
    if (rc != 1) return rc;
    // The emitter works on its own copy of the output buffer pointer, which has to be stored back
    // into c->out before returning.
    ListEmitter e = {c->out, c->down_api, c->down, hold};
    const char *data = BUF_ReadPtr(buffer);
    size_t n = size_t(BUF_Length(buffer));
    if (c->carry.length) {
        // Finish the line the last block began.
        const char *lf = static_cast<const char *>(memchr(data, '\n', n));
        // Includes the line feed. With "1Do" carried and "cs\n1Next" arriving, take is 3 and the
        // completed line is "1Docs".
        size_t take = lf ? size_t(lf - data) + 1 : n;
        // A cut line still ends where the server ended it.
        if (LSTAGE_Carry(c, data, take) < take && lf) LTEXT_Add(&c->carry, "\n", 1);
        if (lf) {
            // Ownership of the text moves to whole and the carry is emptied, so the memory is
            // freed once and the carry is ready for the tail of this block.
            ListText whole = c->carry;
            c->carry = ListText{};
            rc = LSTAGE_WriteHead(c, &e, WriteHead);
            // final is 1 because the text is a complete line; nothing of it may return to the
            // carry.
            if (rc == 1) rc = ConvertLines(c, whole.data, whole.length, &e, 1);
            LTEXT_Free(&whole);
        }
        // If no line feed was found, the whole block has gone into the carry and n becomes 0, so
        // the conversion below has nothing to do.
        data += take;
        n -= take;
    }
    // Asked for here even when the block holds no whole line, so that the head does not wait for
    // one. End relies on this to know whether a page was begun.
    if (rc == 1) rc = LSTAGE_WriteHead(c, &e, WriteHead);
    if (rc == 1) rc = ConvertLines(c, data, n, &e, 0);
    c->out = e.buffer;
    // Reached on conversion errors as well, so the block is given back once whatever rc is.
    BUF_Release(buffer);
    return rc;
}

int WriteFile(void *, const char *, int *) { return RC_FAIL; }

int End(void *instance, int status, int *hold) {
    auto *c = static_cast<Converter *>(instance);
    if (!c) return RC_BAD_ARGUMENT;
    // Without a next stage there is nothing to finish or notify, so the converter is freed
    // directly.
    if (!c->down) {
        FreeConverter(c);
        return RC_BAD_ARGUMENT;
    }
    ListEmitter e = {c->out, c->down_api, c->down, hold};
    // If no head was written there is no page to close, and only the status is passed on below.
    if (c->head_written) {
        // A last line that came without a line feed is still in the carry and is converted now,
        // before the closing tags.
        if (c->carry.length) {
            ListText whole = c->carry;
            c->carry = ListText{};
            ConvertLines(c, whole.data, whole.length, &e, 1);
            LTEXT_Free(&whole);
        }
        // The closing tag follows the kind: UL for menus and search results, PRE for CSO results.
        // The search forms have neither.
        if (c->kind == kMenu || c->kind == kSearchResults) FTPLIST_Emit(&e, "\r\n</UL>\r\n", -1);
        if (c->kind == kCsoResults) FTPLIST_Emit(&e, "\r\n</PRE>\r\n", -1);
        FTPLIST_Emit(&e, "</BODY>\r\n</HTML>", -1);
        FTPLIST_Flush(&e);
    }
    // The emitter is handed over together with the status, so c->out is not stored back as it is
    // in Write.
    return LSTAGE_Finish(c, &e, status, hold);
}

int GetHandlerInfo(int, HandlerInfo *info) {
    // The stage accepts gopher menus, the type that the gopher handler assigns to items '1', '2'
    // and '7', and announces HTML in us-ascii.
    static const HeaderPair in[] = {{"content-type", "application/x-gopher-menu"}};
    static const HeaderPair out[] = {{"content-type", "text/html"},
                                     {"x-content-charset", "us-ascii"}};
    static const ApiEntry apis[] = {{API_ID_STREAM, &GOPHER2HTML_StreamApi}};
    return PROTO_StreamHandlerInfo(info, in, 1, out, 2, apis, 1, "GOPHER2HTML", kProtocolsVersion);
}

int FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeStreamHandlerInfo(info); }

// Here the argument is the pool itself, not an array holding it as in the gopher handler. A second
// call without a termination in between fails and keeps the first pool.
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

const API_Stream GOPHER2HTML_StreamApi = {Create, Begin, Write, WriteFile, End};

const HandlerEntryTable GOPHER2HTML_HandlerEntry = {GetHandlerInfo, FreeHandlerInfo,
                                                    InitializeHandler, TerminateHandler};
