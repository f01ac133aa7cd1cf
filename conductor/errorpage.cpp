// The "error:" URL handler and the error pages.
#include "conductor/errorpage.h"
#include "conductor/pagewriter.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "conductor/loadurl.h"
#include "include/api_request.h"
#include "include/api_url.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

struct ErrorPage {
    int code;
    const char *heading;
    const char *sentence;
    bool namesUrl;  // the page carries the "Unable to access" line
    // A reason given with the failure stands in for the sentence, which
    // would say otherwise (a redirect refused names a location; an error
    // with a known reason is not unknown).
    bool reasonReplacesSentence = false;
};

// In the order the debug page shows them; ends with code 0.
const ErrorPage kPages[] = {
    {-1, "<h1>Error</h1>\n", "<p>An unknown or unspecified error has occurred.\n", true, true},
    {-2, "<h1>Error: Bad Argument</h1>\n",
     "<p>An invalid argument was passed to a function or subroutine.\n", true},
    {-3, "<h1>Error: Low Memory</h1>\n",
     "<p>The current operation was aborted because the system is low on free memory.\n", true},
    {-5, "<h1>Error: Aborted</h1>\n", "<p>The current operation was aborted.\n", true},
    {-6, "<h1>Error: Bad Header</h1>\n",
     "<p>An invalid MIME header was passed to a function or subroutine.\n", true},
    {-9, "<h1>Error: Missing Service API</h1>\n",
     "<p>A handler could not be initialized because of a missing SVC API.\n", false},
    {-10, "<h1>Error: Missing Request API</h1>\n",
     "<p>A request could not be started because of a missing request API.\n", true},
    {-11, "<h1>Error: Multiple Initialization</h1>\n",
     "<p>A handler was initialized more than once.\n", false},
    {-12, "<h1>Error: DNS Failure</h1>\n",
     "<p>The Domain Name System could not find an IP address for the given hostname.\n", true},
    {-13, "<h1>Error: Connect Failure</h1>\n", "<p>Could not connect to the requested host.\n",
     true},
    {-14, "<h1>Error: Network Error</h1>\n",
     "<p>A problem occurred while communicating with the remote host.\n", true},
    {-15, "<h1>Error: Bad Input Stream</h1>\n",
     "<p>A Url Handler was given an invalid Input Stream.\n", false},
    {-16, "<h1>Error: Request Datasink Failed</h1>\n",
     "<p>Operation terminated because a Datasink could not be found to process the incomming "
     "data.\n",
     true},
    {-17, "<h1>Error: New Datasink Failed</h1>\n",
     "<p>Operation terminated because a Datasink could not be instantiated to process the "
     "incomming data.\n",
     true},
    {-18, "<h1>Error: Invalid Server Redirect</h1>\n",
     "<p>The server redirected the current request, but failed to specify a new location.\n", true,
     true},
    {-19, "<h1>Error: Unknown Server Error</h1>\n",
     "<p>The server returned an unknown error code.\n", true},
    {-20, "<h1>Error: Invalid URL</h1>\n",
     "<p>The URL's host or port cannot be read, so nothing was connected to.\n", true},
    {-21, "<h1>Error: Local File</h1>\n", "<p>The local file could not be read.\n", true, true},
    {-22, "<h1>Error: Invalid URL</h1>\n", "<p>URL is longer than 1023 bytes.\n", true},
    {-1300, "<h1>Error: Missing From Address</h1>\n",
     "<p>The message could not be posted because an email address has not been specified for "
     "the user.\n",
     true},
    {-1301, "<h1>Error: Missing Newsgroup Name</h1>\n",
     "<p>The message could not be posted because of a missing newsgroup name.\n", true},
    {-1302, "<h1>Error: Missing Article Subject</h1>\n",
     "<p>The message could not be posted because of a missing article subject.\n", true},
    {-1303, "<h1>Error: Invalid Newsgroup Name</h1>\n",
     "<p>The message could not be posted because of a invalid newsgroup name.\n", true},
    {-1304, "<h1>Error: No Posting Allowed</h1>\n", "<p>The news server does not allow posting.\n",
     true},
    {-1305, "<h1>Error: Greeting Failed</h1>\n", "<p>The news server greeting failed.\n", true},
    {-1306, "<h1>Error: Invalid URL</h1>\n", "<p>An invalid URL was specified.\n", true},
    {-65538, "<h1>Error: Unknown Url</h1>\n",
     "<p>No url handler could be found to process the given URL.\n", true},
    {-65539, "<h1>Ostrel Url Error</h1>\n",
     "<p>The 'ostrel:' Url Handler was unable to process the given URL.\n", true},
    {0, nullptr, nullptr, false},
};

enum { CODE_TEXT_MAX = 255 };

const ErrorPage &PageOf(int code) {
    for (const ErrorPage &page : kPages)
        if (page.code == code && page.heading) return page;
    return kPages[0];
}

// A reason as a sentence: the SSL client's texts have no full stop.
std::string AsSentence(const char *reason) {
    std::string text(reason);
    const char last = text.empty() ? '.' : text.back();
    if (last != '.' && last != '!' && last != '?') text += '.';
    return text;
}

// Words for a code without a page of its own, where the failure came
// without a reason: "unknown" would hide what is known (an HTTP status
// stands for itself). NULL for a code with nothing more to say.
std::string CodeWords(int code) {
    if (code <= -300 && code >= -599)
        return "The server answered with the status " + std::to_string(-code) + ".";
    switch (code) {
    case RC_FTP_UNEXPECTED_REPLY:
        return "The FTP server gave a reply the browser did not expect.";
    case RC_FTP_ACCOUNT_REQUIRED:
        return "The FTP server asks for an account, which the browser cannot give.";
    case RC_FTP_LOGIN_REFUSED:
        return "The FTP server refused the login.";
    default:
        return std::string();
    }
}

// The reason a page shows: the one the failure came with, else the words
// of a code without a page of its own. A handler's reason may name an
// address (a refused redirect's location): it is shown without a password.
std::string ReasonFor(int code, const char *reason) {
    if (reason && reason[0]) return ShownText::Words(reason).Text();
    return PageOf(code).code == RC_FAIL && code != RC_FAIL ? CodeWords(code) : std::string();
}

// The number a page names for a code: an HTTP status as the server sent it
// (404), not as the failure's code (-404); any other code as it is.
int ShownCode(int code) { return code <= -300 && code >= -599 ? -code : code; }

// The texts of one page, each the contents of one data Buffer. The reason,
// when the failure came with one, follows what the table says, or leads
// where it stands in for the sentence; the code, where the page names it,
// follows the first paragraph; the server's own page, when it sent one,
// comes last.
template <typename Emit>
void WritePage(const ErrorPage &page, int code, const ShownUrl &url, const char *reason,
               const char *serverPage, Emit emit) {
    const bool reasoned = reason && reason[0];
    const bool leads = reasoned && page.reasonReplacesSentence;
    const std::string because =
        reasoned ? "<p>" + CD_HtmlEscape(AsSentence(reason).c_str()) + "\n" : std::string();
    emit(std::string("<title>Error</title>\n\n"));
    emit(std::string(page.heading));
    emit(leads ? because : std::string(page.sentence));
    if (page.code == RC_FAIL && code != RC_FAIL) {
        char line[48];
        snprintf(line, sizeof line, "Error code %d.\n", ShownCode(code));
        emit(std::string(line));
    }
    if (reasoned && !leads) emit(because);
    if (page.namesUrl && !url.Text().empty()) {
        // The URL came from outside: escaped, it cannot end the attribute
        // or open markup of its own.
        const std::string safe = CD_HtmlEscape(url.Text().c_str());
        emit("<p>Unable to access <a href=\"" + safe + "\">" + safe + "</a>.\n");
    }
    emit(std::string("<p><hr>\n"));
    if (serverPage && serverPage[0]) emit(std::string(serverPage));
}

template <typename Emit>
void WriteCode(int code, const ShownUrl &url, const char *reason, const char *serverPage,
               bool debug, Emit emit) {
    if (debug) {
        for (const ErrorPage &page : kPages)
            if (page.heading) WritePage(page, page.code, url, nullptr, nullptr, emit);
        return;
    }
    const std::string because = ReasonFor(code, reason);
    WritePage(PageOf(code), code, url, because.c_str(), serverPage, emit);
}

// ---- the handler ----

BufferPool *g_pool;
bool g_initialised;

// An "error:" URL: "error:" [ "-" ] code text [ "?" failed URL ], read as
// a URL. The failed URL is all that follows the first '?', its own
// fragment included.
struct ErrorUrl {
    std::string code;    // the code text, without its sign
    const char *failed;  // points into the URL read; NULL when none
};

ErrorUrl ReadErrorUrl(const Url &url) {
    const UrlRecord &record = url.Record();
    ErrorUrl error;
    error.code = record.path;
    if (!error.code.empty() && error.code[0] == '-') error.code.erase(0, 1);
    error.failed = record.HasQuery() ? url.Text() + record.query_at.from : nullptr;
    return error;
}

// Writes the page of an "error:" URL: the code's page, or every page.
void WriteErrorPage(PageRequest *request, const Url &url) {
    const ErrorUrl error = ReadErrorUrl(url);
    PageSink &sink = request->sink;
    WriteCode(request->code, ShownUrl(error.failed), request->detail, request->serverPage,
              request->debug != 0, [&](const std::string &text) {
                  DS_WriteString(g_pool, sink.instance, sink.stream, text.c_str(),
                                 static_cast<int>(text.size()));
              });
}

int ErrStartRequest(UrlRequest *url, uint32_t flags, void **out) {
    if (out) *out = nullptr;
    if (!url || !url->parms || url->parm_count <= 0 || !out) return RC_FAIL;
    PageRequest setup = {};
    setup.flags = flags;
    setup.code = RC_FAIL;
    setup.write = WriteErrorPage;
    // Only the browser's own error loads carry the header (CD_ShowError).
    // Both come with their line breaks and '%' escaped.
    auto readBack = [&](const char *name, std::string *text) -> char * {
        const char *carried = HDR_Get(url->headers, 0, name, nullptr);
        if (!carried) return nullptr;
        *text = carried;
        URL_Unescape(&(*text)[0]);
        text->resize(strlen(text->c_str()));
        return &(*text)[0];
    };
    std::string detail, serverPage;
    setup.detail = readBack(CD_FailureReasonHeader, &detail);
    setup.serverPage = readBack(CD_FailurePageHeader, &serverPage);
    for (int i = 0; i < url->parm_count; ++i)
        if (url->parms[i].id == API_ID_REQUEST) {
            setup.sink.requestApi = static_cast<const API_Request *>(url->parms[i].table);
            setup.sink.context = url->parms[i].context;
        }

    const Url page(url->url);
    const ErrorUrl error = ReadErrorUrl(page);
    const std::string text = error.code.substr(0, CODE_TEXT_MAX);
    bool digits = true;
    for (char c : text) digits = digits && isdigit(static_cast<unsigned char>(c));
    if (digits) {
        long value = 0;
        for (char c : text) {
            value = value * 10 + (c - '0');
            if (value > 0x7fffffffL) value = 0x7fffffffL;
        }
        setup.code = static_cast<int32_t>(-value);
    } else if (STR_CaseCompare(text.c_str(), "debug") == 0) {
        setup.debug = 1;
    }
    const char *shown = error.failed && error.failed[0] ? error.failed : url->url;
    return PAGE_StartRequest(setup, "text/html", page, shown, g_pool, out);
}

const API_URL kErrorUrlApi = {ErrStartRequest,  PAGE_IsDone,        PAGE_SetProgressInterval,
                              PAGE_GetProgress, PAGE_CancelRequest, PAGE_FreeRequest};

int ErrGetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    memset(info, 0, sizeof *info);
    const ApiEntry apis[] = {{API_ID_URL, &kErrorUrlApi}};
    if (HINFO_SetKeyed(info, HANDLER_URL, CRITERIA_SCHEME, "error", apis, 1) != 1)
        return RC_LOW_MEMORY;
    HINFO_FillIdentity(info, "Error_UH", HINFO_COPYRIGHT, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3},
                       __DATE__);
    return 1;
}

int ErrFreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FreeKeyed(info);
    return 1;
}

int ErrInitializeHandler(int, void *argument, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!argument) return RC_BAD_ARGUMENT;
    g_pool = *static_cast<BufferPool **>(argument);
    g_initialised = true;
    return 1;
}

int ErrTerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = false;
    return 1;
}

}  // namespace

const HandlerEntryTable ERRPAGE_HandlerEntry = {ErrGetHandlerInfo, ErrFreeHandlerInfo,
                                                ErrInitializeHandler, ErrTerminateHandler};

std::string ERRPAGE_Text(int code, const ShownUrl &url, const char *reason) {
    std::string page;
    WriteCode(code, url, reason, nullptr, false, [&](const std::string &text) { page += text; });
    return page;
}

std::string ERRPAGE_DebugText(const ShownUrl &url) {
    std::string page;
    WriteCode(0, url, nullptr, nullptr, true, [&](const std::string &text) { page += text; });
    return page;
}

std::string ERRPAGE_Summary(int code, const char *given) {
    const ErrorPage &page = PageOf(code);
    const std::string words = ReasonFor(code, given);
    const char *reason = words.c_str();
    const bool reasoned = reason && reason[0];
    const bool leads = reasoned && page.reasonReplacesSentence;
    std::string text;
    if (leads) {
        text = AsSentence(reason);
    } else {
        text = page.sentence + 3;  // without "<p>"
        text.pop_back();           // and the line end
    }
    if (page.code == RC_FAIL && code != RC_FAIL)
        text += "  Error code " + std::to_string(ShownCode(code)) + ".";
    if (reasoned && !leads) text += "  " + AsSentence(reason);
    return text;
}
