// The "ostrel:" URL handler.
#include "conductor/aboutpages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/pagewriter.h"
#include "include/api_options.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_url.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// Answers "ostrel:" URLs with generated HTML pages about the installed handlers and their options.
// StartRequest checks the URL, turns the page name into one of these numbers and hands WritePage
// to PAGE_StartRequest as the writer, which then picks the page by that number. Long pages collect
// in r->pageBuffer through WriteText and leave it through Flush; short ones go straight out
// through WriteDirect. InitializeHandler has to run first, because it supplies the buffer pool
// used for writing. The options page puts a token for this run into its forms, and MaySetOptions
// looks for it before set_options is let through.
enum Page {
    PAGE_HANDLER_INFO = 1,
    PAGE_OPTIONS = 3,
    PAGE_SET_OPTIONS = 4,
    PAGE_HANDLERS = 5,
    PAGE_COMPONENTS = 6,
    PAGE_BACK = 7,
    PAGE_FORWARD = 8,
    PAGE_DEBUG = 9,
};

// PAGE_NAME_MAX limits the URL path, OPTION_TEXT_MAX each decoded name or value of a query.
// TOKEN_BYTES counts raw bytes; as text the token is 32 hex digits.
enum { PAGE_NAME_MAX = 255, OPTION_TEXT_MAX = 255, TOKEN_BYTES = 16 };

// The form writer, MaySetOptions and SetOptionsPage share this name, so an option called the same
// would be taken for the token.
const char kTokenField[] = "OptionsToken";

// Borrowed from the caller of InitializeHandler; nothing here frees it.
BufferPool *g_pool;
bool g_initialised;
// An empty string means that no token has been made yet.
char g_token[TOKEN_BYTES * 2 + 1];

// Compares the whole name without regard to case, so "Handlers" gives 5. Zero means an unknown
// name, which is why no page may have the number 0.
int PageNumber(const std::string &name) {
    static const struct {
        const char *name;
        int page;
    } kPages[] = {{"handler_info", PAGE_HANDLER_INFO}, {"handlers", PAGE_HANDLERS},
                  {"components", PAGE_COMPONENTS},     {"options", PAGE_OPTIONS},
                  {"set_options", PAGE_SET_OPTIONS},   {"back", PAGE_BACK},
                  {"forward", PAGE_FORWARD},           {"debug", PAGE_DEBUG}};
    for (const auto &entry : kPages)
        if (STR_CaseCompare(name.c_str(), entry.name) == 0) return entry.page;
    return 0;
}

// ---- writing ----

void Flush(PageRequest *r) {
    Buffer *full = r->pageBuffer;
    // Detached before anything else, so whichever way the buffer goes, the next WriteText fetches
    // a new one.
    r->pageBuffer = nullptr;
    if (!full) return;
    // With no open sink or no bytes there is nothing to pass on, and the buffer goes back from
    // here. Otherwise it is handed to Write and not touched again.
    if (!r->sink.instance || BUF_Length(full) == 0) {
        BUF_Release(full);
        return;
    }
    int hold = 0;
    r->sink.stream->Write(r->sink.instance, 0, full, &hold);
}

// Spreads the text over as many buffers as it needs. With buffers of 1000 bytes, a text of 2500
// sends two full ones and leaves 500 bytes waiting for more text or for Flush.
void WriteText(PageRequest *r, const std::string &text) {
    if (!r->sink.instance) return;
    size_t at = 0;
    while (at < text.size()) {
        // When the pool has no buffer to give, the rest of this text is dropped.
        if (!r->pageBuffer && !(r->pageBuffer = BUFPOOL_Get(g_pool))) return;
        int space = BUF_Space(r->pageBuffer);
        // A full buffer is sent and the loop starts again with a new one. The test also keeps a
        // negative space from becoming a huge size_t below.
        if (space <= 0) {
            Flush(r);
            continue;
        }
        size_t n = text.size() - at < static_cast<size_t>(space) ? text.size() - at
                                                                 : static_cast<size_t>(space);
        BUF_Write(r->pageBuffer, text.data() + at, static_cast<int>(n));
        at += n;
    }
}

// Goes around r->pageBuffer, so its text would overtake anything still waiting there. A page
// should therefore use either this or WriteText, not both.
void WriteDirect(PageRequest *r, const char *text) {
    DS_WriteString(g_pool, r->sink.instance, r->sink.stream, text, -1);
}

std::string Esc(const char *text) { return CD_HtmlEscape(text); }

// The file name without its directory: "/a/b/net.so" gives "net.so". A handler without a component
// or file name counts as built in.
std::string DropInName(const HandlerRecord *record) {
    const char *file = record->component ? record->component->fileName : nullptr;
    if (!file) return "static_component";
    const char *slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// Leaves out the parts that are zero. Version 3.0 with patch 1, stage 3, stage number 2 and build
// 7 becomes "3.0.1b2 (Build 7)"; with only major and minor set it is "3.0".
std::string VersionText(const HandlerVersion &v) {
    // Five 32-bit numbers at 11 characters each and the fixed text come to at most 67 characters,
    // so n stays inside the array and the remaining size cannot wrap.
    char text[96];
    int n = snprintf(text, sizeof text, "%d.%d", v.major, v.minor);
    if (v.patch) n += snprintf(text + n, sizeof text - n, ".%d", v.patch);
    static const char kStages[] = "dab";
    if (v.stage >= 1 && v.stage <= 3)
        n += snprintf(text + n, sizeof text - n, "%c%d", kStages[v.stage - 1], v.stage_number);
    if (v.build) snprintf(text + n, sizeof text - n, " (Build %d)", v.build);
    return text;
}

// These five cells must keep the order of the last five headings in each table of
// WriteHandlersPage. The cells are left open because HTML lets the next one close them.
std::string VersionCells(const HandlerInfo *info) {
    return "<td>" + Esc(VersionText(info->version).c_str()) + "<td>" + Esc(info->compile_date) +
           "<td>" + Esc(info->vendor) + "<td>" + Esc(info->name) + "<td><font size=1>" +
           Esc(info->copyright) + "</font>";
}

// A null array gives an empty inner table whatever the count says, so the cell is still there and
// the row stays aligned.
std::string PairsTable(const HeaderPair *pairs, int count) {
    std::string cells = "<td><table>";
    for (int i = 0; pairs && i < count; ++i)
        cells += "<tr align=center><td>" + Esc(pairs[i].name) + ":" + Esc(pairs[i].value);
    return cells + "</table>";
}

// Gives the cells between the file name and the version: two for media handlers, one for the
// others, to match the headings. The criteria pointer has no type of its own, so it is cast only
// when criteria_form names the matching form.
std::string TypeCells(const HandlerInfo *info) {
    switch (info->iHandlerType) {
    case HANDLER_MEDIA: {
        auto *media = info->criteria_form == CRITERIA_MEDIA
                          ? static_cast<const MediaCriteria *>(info->criteria)
                          : nullptr;
        std::string cells =
            PairsTable(media ? media->headers : nullptr, media ? media->header_count : 0);
        cells += "<td><table>";
        for (int i = 0; media && media->suffixes && i < media->suffix_count; ++i) {
            // A suffix may fill all 16 bytes without a terminator, so a 17th byte is added before
            // it is used as a string.
            char suffix[17];
            memcpy(suffix, media->suffixes[i], 16);
            suffix[16] = '\0';
            cells += "<tr align=center><td>" + Esc(suffix);
        }
        return cells + "</table>";
    }
    case HANDLER_URL:
    case HANDLER_NET:
        return "<td>" +
               Esc(info->criteria_form == CRITERIA_SCHEME || info->criteria_form == CRITERIA_NET
                       ? static_cast<const char *>(info->criteria)
                       : nullptr);
    case HANDLER_STREAM: {
        auto *stream = info->criteria_form == CRITERIA_STREAM
                           ? static_cast<const StreamCriteria *>(info->criteria)
                           : nullptr;
        return PairsTable(stream ? stream->inputs : nullptr, stream ? stream->input_count : 0);
    }
    default:
        return "<td>TODO";
    }
}

// The start of a generated page up to its first heading, and its end.
void WritePageStart(PageRequest *r, const char *title, const char *heading) {
    WriteText(r, "<HTML>\n");
    WriteText(r, "<HEAD>\n");
    // Title and heading go in unescaped, so callers must pass fixed text that is already valid
    // HTML.
    WriteText(r, std::string("<TITLE>") + title + "</TITLE>\n");
    WriteText(r, "</HEAD>\n");
    WriteText(r, "<BODY bgcolor=\"silver\" text=\"black\">\n");
    WriteText(r, std::string("<H1>") + heading + "</H1>\n");
}

void WritePageEnd(PageRequest *r) {
    WriteText(r, "</BODY>\n");
    WriteText(r, "</HTML>\n");
    // Sends the last, partly filled buffer; without this the end of the page would stay in
    // r->pageBuffer.
    Flush(r);
}

void WriteHandlersPage(PageRequest *r) {
    WritePageStart(r, "handler_info", "Information on currently active handlers");
    // Each header row must have as many cells as TypeCells and VersionCells write for its type,
    // plus one for the file name.
    static const struct {
        int type;
        const char *heading;
        const char *header;
    } kTables[] = {
        {HANDLER_MEDIA, "<H2>Media Handlers</H2>\n",
         "<tr><th>DropIn File<th>Headers<th>Suffixes<th>Version<th>Compile Date<th>Vendor<th>"
         "Name<th>Copyright\n"},
        {HANDLER_URL, "<H2>URL Handlers</H2>\n",
         "<tr><th>DropIn File<th>URL Type<th>Version<th>Compile Date<th>Vendor<th>Name<th>"
         "Copyright\n"},
        {HANDLER_STREAM, "<H2>Stream Handlers</H2>\n",
         "<tr><th>DropIn File<th>Headers<th>Version<th>Compile Date<th>Vendor<th>Name<th>"
         "Copyright\n"},
        {HANDLER_NET, "<H2>Net Handlers</H2>\n",
         "<tr><th>DropIn File<th>Type<th>Version<th>Compile Date<th>Vendor<th>Name<th>"
         "Copyright\n"},
        {HANDLER_AUTH, "<H2>Authentication Handlers</H2>\n",
         "<tr><th>DropIn File<th>Type<th>Version<th>Compile Date<th>Vendor<th>Name<th>"
         "Copyright\n"},
        {HANDLER_OUTPUT, "<H2>Output Handlers</H2>\n",
         "<tr><th>DropIn File<th>Type<th>Version<th>Compile Date<th>Vendor<th>Name<th>"
         "Copyright\n"},
    };
    for (const auto &table : kTables) {
        WriteText(r, table.heading);
        WriteText(r, "<table border=1 width=\"100%\">\n");
        WriteText(r, table.header);
        // Starts null for each type, is advanced through its address by the lookup, and is freed
        // once the type is done.
        HandlerIterator *it = nullptr;
        while (const HandlerRecord *record = COMPTABL_NextHandlerRecord(table.type, &it)) {
            if (!record->info) continue;
            WriteText(r, "<tr align=center><td>" + Esc(DropInName(record).c_str()) +
                             TypeCells(record->info) + VersionCells(record->info));
        }
        COMPTABL_FreeIterator(it);
        WriteText(r, "</table>\n");
    }
    WritePageEnd(r);
}

// Writes one form per handler. Being a GET form, it comes back as the query of
// "ostrel:set_options", which SplitQuery takes apart again.
void WriteOptionForm(PageRequest *r, const HandlerInfo *info, const OptionList *list) {
    std::string form = "<td><form method=GET action=\"ostrel:set_options\">\n";
    form += "<input type=hidden name=HandlerName value=\"" + Esc(info->name) + "\">\n";
    form += std::string("<input type=hidden name=") + kTokenField + " value=\"" +
            OSTREL_OptionsToken() + "\">\n";
    form += "<table border=1>\n";
    form += "<tr><th>Name<th>Value<th>Desc<th><input type=submit value=\"Set\">\n";
    for (int i = 0; i < list->count; ++i) {
        const OptionTriple &o = list->entries[i];
        // The value appears as text and again as the preset of the input field. A browser submits
        // every field, so unchanged options are sent along with the edited ones.
        form += "<tr align=center><td>" + Esc(o.name) + "<td>" + Esc(o.value) + "<td>" +
                Esc(o.description) + "<td><input type=text value=\"" + Esc(o.value) + "\" name=\"" +
                Esc(o.name) + "\">" + "\n";
    }
    form += "</table>\n";
    form += "</form>\n";
    WriteText(r, form);
}

void WriteOptionsPage(PageRequest *r) {
    WritePageStart(r, "Options", "Options");
    WriteText(r,
              "<hr><font size=5 color=purple>This page is not intended to be the end-user "
              "visible way of editing options.  It is here to facilitate diagnostics and "
              "testing for the options API. (TODO)</font><hr>\n");
    static const struct {
        int type;
        const char *word;
    } kSections[] = {{HANDLER_MEDIA, "Media"},         {HANDLER_URL, "URL"},
                     {HANDLER_STREAM, "Stream"},       {HANDLER_NET, "Network"},
                     {HANDLER_AUTH, "Authentication"}, {HANDLER_OUTPUT, "Output"}};
    for (const auto &section : kSections) {
        WriteText(r, std::string("<H2>") + section.word + " Handlers</H2>\n");
        WriteText(r, "<table border=1 width=\"100%\">\n");
        WriteText(r, "<tr><th>DropIn File<th>Name<th>Options\n");
        HandlerIterator *it = nullptr;
        while (const HandlerRecord *record = COMPTABL_NextHandlerRecord(section.type, &it)) {
            const HandlerInfo *info = record->info;
            if (!info) continue;
            WriteText(r, "<tr><td>" + Esc(DropInName(record).c_str()) + "<td>" + Esc(info->name));
            auto options = static_cast<const API_Options *>(COMPTABL_FindApi(info, API_ID_OPTIONS));
            if (!options) {
                WriteText(r, "<td bgcolor=yellow>API_Options not supported\n");
                continue;
            }
            OptionList *list = nullptr;
            // An options table without GetOptionList is treated like a call that failed.
            int got = options->GetOptionList ? options->GetOptionList(&list) : -1;
            if (got < 0 || !list) {
                WriteText(r, "<td bgcolor=red>GetOptionList failed\n");
                continue;
            }
            WriteOptionForm(r, info, list);
            // Freed only after the form is written, since the form reads its strings from the
            // list.
            if (options->FreeOptionList) options->FreeOptionList(list);
        }
        COMPTABL_FreeIterator(it);
        WriteText(r, "</table>\n");
    }
    WritePageEnd(r);
}

// ---- set_options ----

int HexValue(char c) {
    // Anything that is not a hex digit counts as 0, so "%2G" decodes to 2 * 16 + 0 = 32, a blank.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// '+' is a blank, "%xy" the byte xy; a '%' without two characters after it
// stays as it is. Cut to OPTION_TEXT_MAX.
std::string Decode(const char *from, const char *to) {
    std::string out;
    for (const char *p = from; p < to; ++p) {
        if (*p == '+') {
            out += ' ';
        } else if (*p == '%' && to - p > 2) {
            // For "%41" this is 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and
            // the percent sign by the loop.
            out += static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
            p += 2;
        } else {
            out += *p;
        }
    }
    // The limit applies to the decoded bytes, so "%41" counts as one.
    if (out.size() > OPTION_TEXT_MAX) out.resize(OPTION_TEXT_MAX);
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays part of its name or value. The query
// "a=1&b&&c=" gives a with "1", b with an empty value and c with an empty value; the empty piece
// between the two "&" is left out.
std::vector<std::pair<std::string, std::string>> SplitQuery(const char *query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const char *p = query;
    while (*p) {
        const char *end = p + strcspn(p, "&");
        const char *equals =
            static_cast<const char *>(memchr(p, '=', static_cast<size_t>(end - p)));
        if (equals) pairs.emplace_back(Decode(p, equals), Decode(equals + 1, end));
        else if (end > p) pairs.emplace_back(Decode(p, end), std::string());
        // Steps over the "&" but stays on the final zero byte, which ends the loop.
        p = *end ? end + 1 : end;
    }
    return pairs;
}

// Collects the differences of all characters instead of stopping at the first, so the time taken
// does not tell how much of a token of the right length matched.
bool SameToken(const std::string &given) {
    const char *token = OSTREL_OptionsToken();
    size_t n = strlen(token);
    if (given.size() != n) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

// A set_options load must come from an "ostrel:" page of this run: its
// referer is such a page and its query carries this run's token.
bool MaySetOptions(const UrlRequest *url, const Url &page) {
    const char *referer = HDR_Get(url->headers, 0, "Referer", nullptr);
    if (!URL_AfterScheme(referer, "ostrel")) return false;
    const UrlRecord &record = page.Record();
    if (!record.HasQuery()) return true;  // answered with its syntax error page
    // The first token field decides; later ones are not looked at. A query without one is refused
    // below.
    for (const auto &pair : SplitQuery(record.query.c_str()))
        if (STR_CaseCompare(pair.first.c_str(), kTokenField) == 0) return SameToken(pair.second);
    return false;
}

void SetOptionsPage(PageRequest *r, const Url &url) {
    const UrlRecord &record = url.Record();
    if (!record.HasQuery()) {
        WriteDirect(r,
                    "<h1>Syntax Error</h1>\nNo question mark found in URL for set options.<p>\n");
        return;
    }
    std::vector<std::pair<std::string, std::string>> pairs = SplitQuery(record.query.c_str());
    std::string handler;
    bool named = false;
    std::vector<OptionTriple> entries;
    for (auto &pair : pairs) {
        // Only the first HandlerName chooses the handler.
        if (!named && STR_CaseCompare(pair.first.c_str(), "HandlerName") == 0) {
            handler = pair.second;
            named = true;
        }
        // The token proves where the form came from; it is no option.
        if (STR_CaseCompare(pair.first.c_str(), kTokenField) == 0) continue;
        // The entries point into the strings of pairs and copy nothing, so pairs must stay alive
        // and unchanged until SetOptions returns. This is also why the loop takes each pair by
        // reference.
        entries.push_back(OptionTriple{&pair.first[0], &pair.second[0], nullptr});
    }
    // Without a HandlerName the lookup is skipped, and the null pointer leads to the same error
    // page as an unknown handler.
    auto options = named ? static_cast<const API_Options *>(
                               COMPTABL_FindApiByName(handler.c_str(), API_ID_OPTIONS))
                         : nullptr;
    if (!options || !options->SetOptions) {
        WriteDirect(r, "<h1>ERROR</h1>\nNo Options API found for the given handler.<p>\n");
        return;
    }
    OptionList list = {static_cast<int32_t>(entries.size()), entries.data()};
    // Only a result of exactly 1 is reported as success.
    if (options->SetOptions(&list) == 1)
        WriteDirect(r, "<h1>OK</h1>\nThe options have been set.<p>\n");
    else WriteDirect(r, "<h1>ERROR</h1>\nThe attempt to set the options failed.<p>\n");
}

// ---- the request ----

void WritePage(PageRequest *r, const Url &url) {
    switch (r->code) {
    case PAGE_HANDLER_INFO:
        WriteDirect(r,
                    "The URL <b>ostrel:handler_info</b> has been changed to <a "
                    "href=ostrel:handlers>ostrel:handlers</a>.<p>\n");
        break;
    case PAGE_HANDLERS:
        WriteHandlersPage(r);
        break;
    case PAGE_COMPONENTS:
        WriteDirect(r, "Component info not done yet (TODO).<p>\n");
        break;
    case PAGE_OPTIONS:
        WriteOptionsPage(r);
        break;
    case PAGE_SET_OPTIONS:
        SetOptionsPage(r, url);
        break;
    case PAGE_DEBUG:
        WriteDirect(r, "<h1>Ostrel Url Handler Choices</h1>\n");
        WriteDirect(r, "...to be continued...\n");
        break;
    default:  // back, forward: an empty document
        break;
    }
}

int StartRequest(UrlRequest *url, uint32_t flags, void **out) {
    // Cleared first, so a caller sees null after every refusal below.
    if (out) *out = nullptr;
    if (!url || !url->parms || url->parm_count <= 0 || !out) return RC_FAIL;
    // "ostrel:" page name [ "?" query ]
    const Url page(url->url);
    const UrlRecord &record = page.Record();
    if (!record.HasScheme() || record.HasAuthority() || record.path.size() > PAGE_NAME_MAX)
        return RC_INTERNAL_URL;
    int pageNumber = PageNumber(record.path);
    if (!pageNumber) return RC_INTERNAL_URL;
    // Checked before the request starts, so a refused load never reaches SetOptionsPage; the
    // caller gets the same code as for an unknown page.
    if (pageNumber == PAGE_SET_OPTIONS && !MaySetOptions(url, page)) return RC_INTERNAL_URL;

    const ParmEntry *services = nullptr;
    // The loop runs to the end, so the last matching entry is used if there are several.
    for (int i = 0; i < url->parm_count; ++i)
        if (url->parms[i].id == API_ID_REQUEST) services = &url->parms[i];
    if (!services) return RC_MISSING_REQUEST_API;
    // Zeroed so that pageBuffer starts as null, which WriteText and Flush take to mean that no
    // buffer is held.
    PageRequest setup = {};
    setup.flags = flags;
    setup.code = pageNumber;
    setup.write = WritePage;
    setup.sink.requestApi = static_cast<const API_Request *>(services->table);
    setup.sink.context = services->context;
    return PAGE_StartRequest(setup, "text/html", page, url->url, g_pool, out);
}

// Only the start is specific to this scheme; the other five calls come from the shared page
// writer.
const API_URL kOstrelUrlApi = {StartRequest,     PAGE_IsDone,        PAGE_SetProgressInterval,
                               PAGE_GetProgress, PAGE_CancelRequest, PAGE_FreeRequest};

int GetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    // Gives every field that is not filled below a zero value.
    memset(info, 0, sizeof *info);
    const ApiEntry apis[] = {{API_ID_URL, &kOstrelUrlApi}};
    if (HINFO_SetKeyed(info, HANDLER_URL, CRITERIA_SCHEME, "ostrel", apis, 1) != 1)
        return RC_LOW_MEMORY;
    HINFO_FillIdentity(info, "OSTREL_UH", HINFO_COPYRIGHT,
                       HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3}, "Sep  5 1996");
    return 1;
}

int FreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    if (info->criteria_form != CRITERIA_SCHEME) info->criteria = nullptr;  // not ours to free
    HINFO_FreeKeyed(info);
    return 1;
}

// The argument points to a variable holding the pool pointer, not to the pool itself. A second
// call is refused until TerminateHandler has run.
int InitializeHandler(int, void *argument, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!argument) return RC_BAD_ARGUMENT;
    g_pool = *static_cast<BufferPool **>(argument);
    g_initialised = true;
    return 1;
}

// Allows a new InitializeHandler. The token is kept, so forms written earlier still match
// afterwards.
int TerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = false;
    return 1;
}

}  // namespace

const HandlerEntryTable OSTREL_HandlerEntry = {GetHandlerInfo, FreeHandlerInfo, InitializeHandler,
                                               TerminateHandler};

// Made on the first call and then returned unchanged, so forms and checks agree for the whole run.
// The string belongs to this code and must not be freed.
const char *OSTREL_OptionsToken(void) {
    if (g_token[0]) return g_token;
    unsigned char bytes[TOKEN_BYTES] = {};
    bool random = false;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A short read counts as a failure, because all 16 bytes must be filled.
        random = read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        close(fd);
    }
    if (!random) {
        // Without the system's source the token still differs per run.
        unsigned long mix = static_cast<unsigned long>(time(nullptr)) * 2654435761UL ^
                            static_cast<unsigned long>(getpid()) * 40503UL ^
                            reinterpret_cast<uintptr_t>(&mix);
        for (unsigned char &b : bytes) {
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            // Takes higher bits, since the lowest bits of such a multiply-and-add sequence repeat
            // after a few steps.
            b = static_cast<unsigned char>(mix >> 33);
        }
    }
    // Each step writes two digits and a zero byte that the next step overwrites, so byte 10
    // becomes "0a". The last zero byte lands at index 32, the end of the array.
    for (int i = 0; i < TOKEN_BYTES; ++i) snprintf(g_token + 2 * i, 3, "%02x", bytes[i]);
    return g_token;
}
