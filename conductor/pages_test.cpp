// The built-in page handlers: error pages byte for byte, and the "ostrel:"
// pages as python3's html.parser reads them.
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "conductor/aboutpages.h"
#include "conductor/errorpage.h"
#include "conductor/pagewriter.h"
#include "conductor/pages_test_support.h"
#include "runtime/url.h"
#include "testing/tempdir.h"

namespace pages_test {
namespace {

// Prints, per data row of the page's top-level tables, the section heading
// and the row's cells (cells of nested tables joined by "|"), then every
// input field with the section it sits in.
const char kTableScript[] = R"PY(
import sys
from html.parser import HTMLParser

class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.section = ''
        self.in_h2 = False
        self.depth = 0
        self.row = None
        self.rows = []
        self.inputs = []

    def flush(self):
        if self.row:
            self.rows.append((self.section, self.row))
        self.row = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'h2':
            self.flush()
            self.in_h2 = True
            self.section = ''
        elif tag == 'table':
            self.depth += 1
        elif tag == 'tr' and self.depth == 1:
            self.flush()
            self.row = []
        elif tag == 'td' and self.row is not None:
            if self.depth == 1:
                self.row.append('')
            elif self.row and self.row[-1]:
                self.row[-1] += '|'
        elif tag == 'input':
            self.inputs.append((self.section, a.get('type'), a.get('name'), a.get('value')))

    def handle_endtag(self, tag):
        if tag == 'h2':
            self.in_h2 = False
        elif tag == 'table':
            if self.depth == 1:
                self.flush()
            self.depth -= 1

    def handle_data(self, data):
        if self.in_h2:
            self.section += data
        elif self.row:
            self.row[-1] += data.strip('\n')

page = Page()
page.feed(open(sys.argv[1], encoding='latin-1').read())
page.close()
page.flush()
for section, row in page.rows:
    print('\t'.join([section] + row))
for section, kind, name, value in page.inputs:
    print('\t'.join(['INPUT', section, str(kind), str(name), str(value)]))
)PY";

// Runs the built-in "error:" and "ostrel:" page handlers against a sink that records what they
// send, then checks the result byte for byte or as rows read by the Python script. SetUp loads the
// internal handlers, then the drop-in library, then the fixture's own handlers; the URL handler
// table lists them in that order, so a change here changes the expected rows. Options, recorded
// pairs and the failing-sink switch are globals, reset before each test. Where a test starts a
// request itself, it calls THR_Schedule in a loop to let the page's thread run.
class PagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        THR_Init();
        ASSERT_EQ(COMPTABL_Initialize(), 1);
        ASSERT_EQ(COMPTABL_LoadStaticComponent(CD_GetInternalEntryPoints), 1);
        dir_ = testsupport::MakeTempDir("cdviews");
        ASSERT_FALSE(dir_.empty());
        std::string path = dir_ + "/good";
        {
            // The inner block closes both streams before the copy is loaded, so its last bytes are
            // written by then. The copy has the plain name "good", which the handler page prints
            // in its DropIn File column.
            std::ifstream in(std::string(OSTREL_BINARY_DIR) + "/conductor/testdata/good.so",
                             std::ios::binary);
            ASSERT_TRUE(in);
            std::ofstream out(path, std::ios::binary);
            out << in.rdbuf();
        }
        chmod(path.c_str(), 0755);
        ASSERT_EQ(COMPTABL_LoadDropIn(path.c_str()), 1);
        ASSERT_EQ(COMPTABL_LoadStaticComponent(FixtureEntry), 1);
        // The first value holds a quote, angle brackets and a ready-made "&amp;". All of them must
        // be escaped in the form field, the ampersand too, or the parser would hand back a
        // different value from the one set here.
        g_options = {{"colour", "\"<b>&amp;"}, {"size", "12"}};
        g_setPairs.clear();
        g_failSink = false;
    }
    void TearDown() override {
        // The registry goes before the directory, since one of its components was loaded from the
        // file there.
        COMPTABL_Terminate();
        THR_Init();
        testsupport::RemoveTree(dir_);
    }
    std::string dir_;
};

const char kHead[] = "X-URL: %s\r\nContent-Type: text/html\r\n\r\n";

// The fixed part of the head takes 36 bytes, so the buffer holds URLs of up to 2011 characters
// (2047 - 36); past that snprintf would cut the end of the head.
std::string Headers(const std::string &url) {
    char text[2048];
    snprintf(text, sizeof text, kHead, url.c_str());
    return text;
}

// The code stands between the colon and the '?', and the failed URL follows. A positive code may
// be taken as its negative: 13 gives the connect failure page, as -13 does, and 77 is reported as
// -77, while 404 and 403 stay positive as server statuses. "error:abc", with neither a number nor
// a '?', gives the unknown page without a code line; an empty code before a '?' counts as 0 and
// does get one.
TEST_F(PagesTest, ErrorPagesAreExact) {
    const std::string title = "<title>Error</title>\n\n";
    const std::string end = "<p><hr>\n";
    struct Case {
        const char *url;
        std::string page;
        const char *shownUrl;
    } cases[] = {
        {"error:-12?http://h/x",
         title +
             "<h1>Error: DNS Failure</h1>\n<p>The Domain Name System could not find an IP "
             "address for the given hostname.\n<p>Unable to access <a "
             "href=\"http://h/x\">http://h/x</a>.\n" +
             end,
         "http://h/x"},
        {"error:13?http://h/",
         title +
             "<h1>Error: Connect Failure</h1>\n<p>Could not connect to the requested host.\n"
             "<p>Unable to access <a href=\"http://h/\">http://h/</a>.\n" +
             end,
         "http://h/"},
        {"error:77?http://h/y",
         title +
             "<h1>Error</h1>\n<p>An unknown or unspecified error has occurred.\nError code "
             "-77.\n<p>Unable to access <a href=\"http://h/y\">http://h/y</a>.\n" +
             end,
         "http://h/y"},
        // A code without a page of its own that still tells what happened
        // says so in place of "unknown".
        {"error:404?http://h/n",
         title +
             "<h1>Error</h1>\n<p>The server answered with the status 404.\nError code "
             "404.\n<p>Unable to access <a href=\"http://h/n\">http://h/n</a>.\n" +
             end,
         "http://h/n"},
        // A local file has a page of its own; 403 is the server's.
        {"error:-21?file:///tmp/x",
         title +
             "<h1>Error: Local File</h1>\n<p>The local file could not be read.\n<p>Unable to "
             "access <a href=\"file:///tmp/x\">file:///tmp/x</a>.\n" +
             end,
         "file:///tmp/x"},
        // A URL too long for where it must go is refused, never cut.
        {"error:-22?http://h/z",
         title +
             "<h1>Error: Invalid URL</h1>\n<p>URL is longer than 1023 bytes.\n<p>Unable to "
             "access <a href=\"http://h/z\">http://h/z</a>.\n" +
             end,
         "http://h/z"},
        {"error:403?http://h/f",
         title +
             "<h1>Error</h1>\n<p>The server answered with the status 403.\nError code "
             "403.\n<p>Unable to access <a href=\"http://h/f\">http://h/f</a>.\n" +
             end,
         "http://h/f"},
        {"error:-1203?ftp://u@h/",
         title +
             "<h1>Error</h1>\n<p>The FTP server refused the login.\nError code "
             "-1203.\n<p>Unable to access <a href=\"ftp://u@h/\">ftp://u@h/</a>.\n" +
             end,
         "ftp://u@h/"},
        {"error:abc",
         title + "<h1>Error</h1>\n<p>An unknown or unspecified error has occurred.\n" + end,
         "error:abc"},
        {"error:?http://h/",
         title +
             "<h1>Error</h1>\n<p>An unknown or unspecified error has occurred.\nError code "
             "0.\n<p>Unable to access <a href=\"http://h/\">http://h/</a>.\n" +
             end,
         "http://h/"},
        {"error:-9?http://h/",
         title +
             "<h1>Error: Missing Service API</h1>\n<p>A handler could not be initialized "
             "because of a missing SVC API.\n" +
             end,
         "http://h/"},
        {"error:-15?",
         title +
             "<h1>Error: Bad Input Stream</h1>\n<p>A Url Handler was given an invalid "
             "Input Stream.\n" +
             end,
         "error:-15?"},
        {"error:-65539?ostrel:nothing",
         title +
             "<h1>Ostrel Url Error</h1>\n<p>The 'ostrel:' Url Handler was unable to "
             "process the given URL.\n<p>Unable to access <a "
             "href=\"ostrel:nothing\">ostrel:nothing</a>.\n" +
             end,
         "ostrel:nothing"},
        {"error:-1306?x:\"><script>a&b</script>",
         title +
             "<h1>Error: Invalid URL</h1>\n<p>An invalid URL was specified.\n<p>Unable to "
             "access <a href=\"x:&quot;&gt;&lt;script&gt;a&amp;b&lt;/script&gt;\">"
             "x:&quot;&gt;&lt;script&gt;a&amp;b&lt;/script&gt;</a>.\n" +
             end,
         "x:\"><script>a&b</script>"},
    };
    for (const Case &c : cases) {
        PageResult page;
        ASSERT_EQ(RunPage(c.url, &page), 1) << c.url;
        EXPECT_EQ(page.body, c.page) << c.url;
        // X-URL names the failed URL, raw, and not the "error:" address; the escaping seen in the
        // last case is for the body alone. When no failed URL is given, as in "error:-15?", the
        // whole "error:" address stands in.
        EXPECT_EQ(page.headers, Headers(c.shownUrl)) << c.url;
        EXPECT_EQ(page.ended, 1);
        EXPECT_EQ(page.completed, 1);
        EXPECT_EQ(page.completeStatus, 1);
    }
}

// A failure that came with a reason (the request header only the browser's
// own error loads carry) says it after the page's own words: the
// certificate refused. A refused redirect's reason stands in for the
// sentence that says no location was given, and a known reason (the file
// and the system's reason) for the one that calls the error unknown: it
// leads, the code follows it.
TEST_F(PagesTest, AReasonGivenWithTheFailureFollowsOrReplacesThePagesOwnWords) {
    const std::string title = "<title>Error</title>\n\n";
    const std::string end = "<p><hr>\n";
    struct Case {
        const char *url, *reason;
        std::string page;
    } cases[] = {
        {"error:-21?file:///tmp/nothere.html",
         "Could not read /tmp/nothere.html: there is no such file.",
         title +
             "<h1>Error: Local File</h1>\n<p>Could not read /tmp/nothere.html: there is no "
             "such file.\n<p>Unable to access <a href=\"file:///tmp/nothere.html\">"
             "file:///tmp/nothere.html</a>.\n" +
             end},
        {"error:-13?https://h/", "Certificate was issued to another server",
         title +
             "<h1>Error: Connect Failure</h1>\n<p>Could not connect to the requested host.\n"
             "<p>Certificate was issued to another server.\n<p>Unable to access <a "
             "href=\"https://h/\">https://h/</a>.\n" +
             end},
        {"error:-18?http://h/r", "The server redirected the current request to a file: address.",
         title +
             "<h1>Error: Invalid Server Redirect</h1>\n<p>The server redirected the current "
             "request to a file: address.\n<p>Unable to access <a href=\"http://h/r\">"
             "http://h/r</a>.\n" +
             end},
        {"error:-21?file:///x", "Could not read /<b>&x: it is a named pipe, not a file.",
         title +
             "<h1>Error: Local File</h1>\n<p>Could not read /&lt;b&gt;&amp;x: it is a named "
             "pipe, not a file.\n<p>Unable to access <a href=\"file:///x\">file:///x</a>.\n" +
             end},
    };
    // The page ends the reason with a full stop where it lacks one: the certificate's words gain a
    // '.', and the others do not get a second. The reason is text, not markup, so "/<b>&x" comes
    // out as "/&lt;b&gt;&amp;x".
    for (const Case &c : cases) {
        PageResult page;
        ASSERT_EQ(RunPage(c.url, &page, nullptr, URL_NEW_THREAD, {{"X-Failure-Reason", c.reason}}),
                  1)
            << c.url;
        EXPECT_EQ(page.body, c.page) << c.url;
        EXPECT_EQ(
            ERRPAGE_Text(atoi(strchr(c.url, ':') + 1), ShownUrl(strchr(c.url, '?') + 1), c.reason),
            c.page)
            << c.url;
    }
    // The words come with their line breaks and '%' escaped.
    PageResult carried;
    // %0A becomes one line feed and the 'b' after it stays, as an escape takes exactly two digits;
    // %25 becomes '%'.
    ASSERT_EQ(RunPage("error:-21?file:///a", &carried, nullptr, URL_NEW_THREAD,
                      {{"X-Failure-Reason", "Could not read /a%0Ab%25: there is no such file."}}),
              1);
    EXPECT_NE(carried.body.find("Could not read /a\nb%: there is no such file."), std::string::npos)
        << carried.body;
    // The debug page shows the table's own words.
    PageResult debug;
    ASSERT_EQ(RunPage("error:debug?http://h/", &debug, nullptr, URL_NEW_THREAD,
                      {{"X-Failure-Reason", "Not on the debug page"}}),
              1);
    EXPECT_EQ(debug.body, ERRPAGE_DebugText(ShownUrl("http://h/")));
    EXPECT_EQ(debug.body.find("Not on the debug page"), std::string::npos);
}

TEST_F(PagesTest, DebugPageHoldsEveryPageInTableOrder) {
    PageResult page;
    ASSERT_EQ(RunPage("error:DEBUG?http://h/", &page), 1);
    std::vector<std::string> headings;
    for (size_t at = page.body.find("<h1>"); at != std::string::npos;
         at = page.body.find("<h1>", at + 1))
        headings.push_back(page.body.substr(at, page.body.find('\n', at) - at));
    // Each heading runs from "<h1>" to its line end, closing tag included. The indexes below are
    // places in the table, so a page added in the middle shifts those after it and changes the
    // count.
    ASSERT_EQ(headings.size(), 28u);
    EXPECT_EQ(headings[0], "<h1>Error</h1>");
    EXPECT_EQ(headings[3], "<h1>Error: Aborted</h1>");
    EXPECT_EQ(headings[15], "<h1>Error: Unknown Server Error</h1>");
    EXPECT_EQ(headings[16], "<h1>Error: Invalid URL</h1>");  // an unreadable host or port
    EXPECT_EQ(headings[17], "<h1>Error: Local File</h1>");
    EXPECT_EQ(headings[18], "<h1>Error: Invalid URL</h1>");  // a URL too long
    EXPECT_EQ(headings[25], "<h1>Error: Invalid URL</h1>");
    EXPECT_EQ(headings[27], "<h1>Ostrel Url Error</h1>");
    // Every page but those of -9, -11 and -15 names the URL; none has a
    // code line, each being written for its own code.
    size_t links = 0;
    for (size_t at = page.body.find("Unable to access"); at != std::string::npos;
         at = page.body.find("Unable to access", at + 1))
        ++links;
    EXPECT_EQ(links, 25u);
    EXPECT_EQ(page.body.find("Error code"), std::string::npos);
    EXPECT_EQ(page.body, ERRPAGE_DebugText(ShownUrl("http://h/")));
}

TEST_F(PagesTest, LongEscapedUrlIsShownWhole) {
    std::string failed = "http://h/?" + std::string(1000, '&');
    PageResult page;
    ASSERT_EQ(RunPage(("error:-14?" + failed).c_str(), &page), 1);
    std::string escaped = "http://h/?";
    for (int i = 0; i < 1000; ++i) escaped += "&amp;";
    EXPECT_NE(page.body.find("<a href=\"" + escaped + "\">" + escaped + "</a>.\n"),
              std::string::npos);
    EXPECT_GT(page.writes, 5);
}

TEST_F(PagesTest, PageWithoutDataSinkStillCompletesOnce) {
    // With no sink to write to, the page has nowhere to go, yet the requester must still hear of
    // the end, once and with status 1. The switch stays on for the rest of the test, and the next
    // SetUp clears it.
    g_failSink = true;
    PageResult error, about;
    ASSERT_EQ(RunPage("error:-12?http://h/", &error), 1);
    ASSERT_EQ(RunPage("ostrel:handlers", &about), 1);
    for (const PageResult *page : {&error, &about}) {
        EXPECT_EQ(page->body, "");
        EXPECT_EQ(page->completed, 1);
        EXPECT_EQ(page->completeStatus, 1);
    }
}

TEST_F(PagesTest, SinkThatHoldsTheSenderIsWaitedFor) {
    for (const char *url : {"error:-13?http://h/", "ostrel:handlers"}) {
        const char *colon = strchr(url, ':');
        auto api = static_cast<const API_URL *>(COMPTABL_FindHandlerApi(
            CRITERIA_SCHEME, std::string(url, static_cast<size_t>(colon - url)).c_str(),
            API_ID_URL));
        PageResult page;
        g_page = &page;
        g_holdAtEnd = true;
        UrlRequest request = {};
        STR_CopyN(request.url, url, sizeof request.url);
        // Of the three entries, the request's is the one filled in, with the page as its context.
        // Net and upload stay null.
        ParmEntry parms[3] = {{API_ID_NET, nullptr, nullptr},
                              {API_ID_REQUEST, &kRequestApi, &page},
                              {API_ID_UPLOAD, nullptr, nullptr}};
        request.parms = parms;
        request.parm_count = 3;
        void *handle = nullptr;
        ASSERT_EQ(api->StartRequest(&request, URL_NEW_THREAD, &handle), 1);
        // Fifty turns must take the page to End, where it waits. Until the sink lets go, no
        // completion may be reported and IsDone must stay 0.
        for (int i = 0; i < 50; ++i) THR_Schedule();
        EXPECT_EQ(page.ended, 1);
        EXPECT_EQ(page.completed, 0);  // held at End
        EXPECT_EQ(api->IsDone(handle), 0);
        ASSERT_NE(page.back, nullptr);
        // Release lets the held sender go on. The loop after it has a limit, so a page that does
        // not wake fails the test instead of hanging it.
        page.back->Release(page.backContext);
        for (int i = 0; i < 50 && !api->IsDone(handle); ++i) THR_Schedule();
        EXPECT_EQ(page.completed, 1);
        api->FreeRequest(handle);
        // SetUp does not touch this switch, so the pass puts it back itself.
        g_holdAtEnd = false;
        g_page = nullptr;
    }
}

TEST_F(PagesTest, CancelledRequestCompletesWithoutPage) {
    auto api =
        static_cast<const API_URL *>(COMPTABL_FindHandlerApi(CRITERIA_SCHEME, "error", API_ID_URL));
    PageResult page;
    g_page = &page;
    UrlRequest request = {};
    STR_CopyN(request.url, "error:-5?http://h/", sizeof request.url);
    ParmEntry parms[3] = {{API_ID_NET, nullptr, nullptr},
                          {API_ID_REQUEST, &kRequestApi, &page},
                          {API_ID_UPLOAD, nullptr, nullptr}};
    request.parms = parms;
    request.parm_count = 3;
    void *handle = nullptr;
    ASSERT_EQ(api->StartRequest(&request, URL_NEW_THREAD, &handle), 1);
    // No THR_Schedule call lies between start and cancel, so nothing of the page may have been
    // sent. The requester is still owed one completion, which is why the loop goes on until the
    // request is done.
    EXPECT_EQ(api->CancelRequest(handle, nullptr), 1);
    for (int i = 0; i < 100 && !api->IsDone(handle); ++i) THR_Schedule();
    EXPECT_EQ(api->IsDone(handle), 1);
    EXPECT_EQ(page.body, "");
    EXPECT_EQ(page.completed, 1);
    api->FreeRequest(handle);
    // Both bad calls answer -1: here there is no place to put the handle, and below the parameter
    // list is null while parm_count still says 3.
    EXPECT_EQ(api->StartRequest(&request, 0, nullptr), -1);
    request.parms = nullptr;
    EXPECT_EQ(api->StartRequest(&request, URL_NEW_THREAD, &handle), -1);
    g_page = nullptr;
}

BufferPool *g_plainPool;
// The writer's parameters have no place for a pool, so it comes through the global. The length -1
// stands for the whole string, and '<' goes out as it is: escaping is left to the writer, even for
// "text/html".
void WritePlain(PageRequest *request, const Url &) {
    DS_WriteString(g_plainPool, request->sink.instance, request->sink.stream, "a < b\n", -1);
}

TEST_F(PagesTest, PageWriterOpensTheSinkForTheGivenType) {
    g_plainPool = BUFPOOL_Create(4, 1, 256);
    ASSERT_NE(g_plainPool, nullptr);
    for (const char *type : {"text/plain", "text/html"}) {
        PageResult page;
        g_page = &page;
        PageRequest setup = {};
        setup.flags = URL_NEW_THREAD;
        setup.write = WritePlain;
        setup.sink.requestApi = &kRequestApi;
        setup.sink.context = &page;
        void *handle = nullptr;
        ASSERT_EQ(PAGE_StartRequest(setup, type, Url("x:y"), "x:y", g_plainPool, &handle), 1);
        for (int i = 0; i < 100 && !PAGE_IsDone(handle); ++i) THR_Schedule();
        EXPECT_EQ(PAGE_IsDone(handle), 1);
        EXPECT_EQ(page.headers, "X-URL: x:y\r\nContent-Type: " + std::string(type) + "\r\n\r\n");
        EXPECT_EQ(page.body, "a < b\n");
        EXPECT_EQ(page.completed, 1);
        PAGE_FreeRequest(handle);
        g_page = nullptr;
    }
    // Both passes write from one pool, so it is freed after the loop, when both requests are gone.
    EXPECT_EQ(BUFPOOL_Free(g_plainPool), 1);
}

// Starts a request from inside a step, as a converter's thread would.
struct StartOnThread {
    const API_URL *api;
    UrlRequest *request;
    void *handle;
    int result;
    int resumed;
};
// The thread's data is a block that holds a pointer to StartOnThread, hence the double step
// through slot. State 0 starts the page with flags 0, which puts it on this same thread, and
// returns 1 as the next state. State 1 runs after the page has finished, so IsDone answers 1 there
// and is kept in resumed.
int StarterStep(int state, void **slot) {
    StartOnThread *start = *static_cast<StartOnThread **>(*slot);
    if (state == 0) {
        start->result = start->api->StartRequest(start->request, 0, &start->handle);
        return 1;
    }
    start->resumed = start->api->IsDone(start->handle);
    return THR_FINISHED;
}

TEST_F(PagesTest, WithoutNewThreadThePageRunsOnTheCallersThread) {
    for (const char *url : {"error:-13?http://h/", "ostrel:components"}) {
        const char *colon = strchr(url, ':');
        auto api = static_cast<const API_URL *>(COMPTABL_FindHandlerApi(
            CRITERIA_SCHEME, std::string(url, static_cast<size_t>(colon - url)).c_str(),
            API_ID_URL));
        PageResult page;
        g_page = &page;
        UrlRequest request = {};
        STR_CopyN(request.url, url, sizeof request.url);
        ParmEntry parms[3] = {{API_ID_NET, nullptr, nullptr},
                              {API_ID_REQUEST, &kRequestApi, &page},
                              {API_ID_UPLOAD, nullptr, nullptr}};
        request.parms = parms;
        request.parm_count = 3;
        StartOnThread start = {api, &request, nullptr, 0, 0};
        // The step data is a block of its own from MEM_Alloc, handed to THR_Create and not touched
        // here again. It points at start, which lives on this stack, so the loop below has to run
        // the thread to its end before start goes.
        auto **slot = static_cast<StartOnThread **>(MEM_Alloc(sizeof(StartOnThread *)));
        *slot = &start;
        ASSERT_NE(THR_Create(StarterStep, slot), nullptr);
        for (int i = 0; i < 100 && THR_Any(); ++i) THR_Schedule();
        EXPECT_EQ(start.result, 1);
        EXPECT_EQ(start.resumed, 1);  // the caller's step resumed after the page
        EXPECT_EQ(page.completed, 1);
        EXPECT_NE(page.body, "");
        api->FreeRequest(start.handle);
        g_page = nullptr;
    }
}

// Picks the lines of one section and drops the section and its tab: "URL Handlers\tgood\tgood0"
// gives "good\tgood0". The tab is part of the match, so "URL" alone would not match that line. The
// script prints input fields with INPUT in the section's place, so the same call fetches them.
std::vector<std::string> Rows(const std::vector<std::string> &lines, const std::string &section) {
    std::vector<std::string> rows;
    for (const std::string &line : lines)
        if (line.compare(0, section.size() + 1, section + "\t") == 0)
            rows.push_back(line.substr(section.size() + 1));
    return rows;
}

TEST_F(PagesTest, HandlerPageListsEveryHandlerByKind) {
    PageResult page;
    // The name matches in any case and the '?' ends it, but X-URL repeats the address as it was
    // asked for.
    ASSERT_EQ(RunPage("ostrel:HANDLERS?ignored=1", &page), 1);
    EXPECT_EQ(page.headers, Headers("ostrel:HANDLERS?ignored=1"));
    const std::string start =
        "<HTML>\n<HEAD>\n<TITLE>handler_info</TITLE>\n</HEAD>\n<BODY bgcolor=\"silver\" "
        "text=\"black\">\n<H1>Information on currently active handlers</H1>\n<H2>Media "
        "Handlers</H2>\n<table border=1 width=\"100%\">\n<tr><th>DropIn File<th>Headers<th>"
        "Suffixes<th>Version<th>Compile Date<th>Vendor<th>Name<th>Copyright\n<tr align=center>";
    EXPECT_EQ(page.body.substr(0, start.size()), start);
    std::vector<std::string> lines = ParsePage(page.body, kTableScript);
    const std::string made = "Velmarch\t";
    // A '|' joins the cells of a table inside a cell, here the two suffixes .fk and .fake. The
    // name Fake<Media> comes back whole because the page escaped its brackets.
    EXPECT_EQ(Rows(lines, "Media Handlers"),
              std::vector<std::string>{"static_component\tcontent-type:text/x-fake\t.fk|.fake\t"
                                       "2.1.3a4 (Build 7)\tJan  2 2000\tFixture & Co\t"
                                       "Fake<Media>\t(c) tests"});
    std::vector<std::string> url = Rows(lines, "URL Handlers");
    // Two from the internal component, two from the drop-in and one from the fixture, in the order
    // SetUp loaded them.
    ASSERT_EQ(url.size(), 5u);
    EXPECT_EQ(url[0],
              "static_component\tostrel\t3.0b3\tSep  5 1996\tVelmarch\tOSTREL_UH\t"
              "Copyright (c) Velmarch. All rights reserved.");
    // The error handler carries the date its own file was compiled, which
    // may be a day before this test's own when a build crosses midnight.
    EXPECT_TRUE(std::regex_match(
        url[1], std::regex("static_component\terror\t3\\.0b3\t[A-Z][a-z]{2} [ 123][0-9] "
                           "[0-9]{4}\tVelmarch\tError_UH\tCopyright \\(c\\) Velmarch\\. "
                           "All rights reserved\\.")))
        << url[1];
    EXPECT_EQ(url[2], "good\tgood0\t0.0\t\tTest Vendor\tgood_0\t");
    EXPECT_EQ(url[3], "good\tgood1\t0.0\t\tTest Vendor\tgood_1\t");
    EXPECT_EQ(url[4],
              "static_component\tfakeurl\t1.0\tJan  2 2000\tFixture & Co\tFakeUrl\t"
              "(c) tests");
    EXPECT_EQ(Rows(lines, "Stream Handlers"),
              std::vector<std::string>{"static_component\tcontent-type:application/x-in\t1.0d2\t"
                                       "Jan  2 2000\tFixture & Co\tFakeConv\t(c) tests"});
    EXPECT_EQ(Rows(lines, "Net Handlers"),
              std::vector<std::string>{"static_component\tfakenet\t1.2\tJan  2 2000\t"
                                       "Fixture & Co\tFakeNet\t(c) tests"});
    EXPECT_EQ(Rows(lines, "Authentication Handlers"),
              std::vector<std::string>{"static_component\tTODO\t1.0b1\tJan  2 2000\t"
                                       "Fixture & Co\tFakeAuth\t(c) tests"});
    EXPECT_EQ(Rows(lines, "Output Handlers"),
              std::vector<std::string>{"static_component\tTODO\t1.0\tJan  2 2000\t"
                                       "Fixture & Co\tFakeOut\t(c) tests"});
    // Sixteen bytes: 7 + 1 for </BODY> and its line end, and the same for </HTML>. Nothing may
    // follow them.
    EXPECT_EQ(page.body.substr(page.body.size() - 16), "</BODY>\n</HTML>\n");
}

TEST_F(PagesTest, OptionsPageHoldsOneFormPerHandlerWithOptions) {
    PageResult page;
    ASSERT_EQ(RunPage("ostrel:options", &page), 1);
    std::vector<std::string> lines = ParsePage(page.body, kTableScript);
    std::vector<std::string> media = Rows(lines, "Media Handlers");
    ASSERT_EQ(media.size(), 1u);
    // 29 is the length of the prefix: 16 for the component, 11 for Fake<Media> and two tabs. The
    // fields of the form in the rest of the row are checked below as INPUT lines.
    EXPECT_EQ(media[0].compare(0, 29, "static_component\tFake<Media>\t"), 0) << media[0];
    // A handler's row ends in one of three ways: a form, this message when its options cannot be
    // listed, or "API_Options not supported".
    EXPECT_EQ(Rows(lines, "Output Handlers"),
              std::vector<std::string>{"static_component\tFakeOut\tGetOptionList failed"});
    std::vector<std::string> url = Rows(lines, "URL Handlers");
    ASSERT_EQ(url.size(), 5u);
    EXPECT_EQ(url[0], "static_component\tOSTREL_UH\tAPI_Options not supported");
    // This page heads the section "Network Handlers", where the handler page says "Net Handlers".
    EXPECT_EQ(Rows(lines, "Network Handlers").size(), 1u);
    const std::string token = OSTREL_OptionsToken();
    EXPECT_EQ(token.size(), 32u);
    // Fields come in page order. "None" is Python's word for an attribute that is not there: the
    // submit button has no name, so pressing it adds no pair to the query. The colour is back to
    // the value SetUp stored, which shows that it was escaped exactly once.
    EXPECT_EQ(Rows(lines, "INPUT"), (std::vector<std::string>{
                                        "Media Handlers\thidden\tHandlerName\tFake<Media>",
                                        "Media Handlers\thidden\tOptionsToken\t" + token,
                                        "Media Handlers\tsubmit\tNone\tSet",
                                        "Media Handlers\ttext\tcolour\t\"<b>&amp;",
                                        "Media Handlers\ttext\tsize\t12",
                                    }));
}

TEST_F(PagesTest, SetOptionsOnlyFromThisRunsOptionsPage) {
    const std::string token = OSTREL_OptionsToken();
    const std::string query = "ostrel:set_options?HandlerName=Fake%3CMedia%3E&size=14+pt";
    // Options are set when the referer is the options page and the token is this run's. The first
    // five cases each lack or spoil one of the two, among them a token short by one character; the
    // last has both, with the scheme in capitals.
    struct Case {
        const char *referer;
        std::string url;
        int result;
    } cases[] = {
        {nullptr, query + "&OptionsToken=" + token, RC_INTERNAL_URL},
        {"http://elsewhere/page", query + "&OptionsToken=" + token, RC_INTERNAL_URL},
        {"ostrel:options", query, RC_INTERNAL_URL},
        {"ostrel:options", query + "&OptionsToken=" + std::string(32, '0'), RC_INTERNAL_URL},
        {"ostrel:options", query + "&OptionsToken=" + token.substr(1), RC_INTERNAL_URL},
        {"OSTREL:options", query + "&OptionsToken=" + token, 1},
    };
    for (const Case &c : cases) {
        PageResult page;
        g_setPairs.clear();
        EXPECT_EQ(RunPage(c.url.c_str(), &page, c.referer), c.result) << c.url;
        if (c.result != 1) {
            EXPECT_TRUE(g_setPairs.empty());
        }
    }
    EXPECT_EQ(g_options["size"], "14 pt");
    // The handler gets decoded pairs, "%3C" as '<' and '+' as a space, with HandlerName among
    // them; the token is not passed on.
    EXPECT_EQ(g_setPairs, (std::vector<std::string>{"HandlerName=Fake<Media>", "size=14 pt"}));
}

TEST_F(PagesTest, SetOptionsAnswers) {
    const std::string token = "&OptionsToken=" + std::string(OSTREL_OptionsToken());
    // A missing '?' is answered before the token is looked at: the first case has neither and
    // still gets a page, while a query without a token is refused in the test above. Handler and
    // field names match in any case ("fakeout", "handlername"), but "FakeMedia" is not
    // "Fake<Media>" and finds no options API.
    struct Case {
        std::string url;
        const char *page;
    } cases[] = {
        {"ostrel:set_options",
         "<h1>Syntax Error</h1>\nNo question mark found in URL for set "
         "options.<p>\n"},
        {"ostrel:set_options?HandlerName=FakeMedia" + token,
         "<h1>ERROR</h1>\nNo Options API found for the given handler.<p>\n"},
        {"ostrel:set_options?HandlerName=fakeout&nothing=1" + token,
         "<h1>ERROR</h1>\nThe attempt to set the options failed.<p>\n"},
        {"ostrel:set_options?handlername=fake%3cmedia%3e&colour=%41%2" + token,
         "<h1>OK</h1>\nThe options have been set.<p>\n"},
    };
    for (const Case &c : cases) {
        PageResult page;
        ASSERT_EQ(RunPage(c.url.c_str(), &page, "ostrel:options"), 1) << c.url;
        EXPECT_EQ(page.body, c.page) << c.url;
        EXPECT_EQ(page.completed, 1);
    }
    // A '%' without two characters after it stays as it is.
    EXPECT_EQ(g_options["colour"], "A%2");
}

TEST_F(PagesTest, SmallPagesAndUnknownNames) {
    struct Case {
        const char *url;
        const char *page;
    } cases[] = {
        {"ostrel:handler_info",
         "The URL <b>ostrel:handler_info</b> has been changed to <a "
         "href=ostrel:handlers>ostrel:handlers</a>.<p>\n"},
        {"ostrel:Components", "Component info not done yet (TODO).<p>\n"},
        {"ostrel:debug", "<h1>Ostrel Url Handler Choices</h1>\n...to be continued...\n"},
        {"ostrel:back", ""},
        {"ostrel:forward?x", ""},
    };
    for (const Case &c : cases) {
        PageResult page;
        ASSERT_EQ(RunPage(c.url, &page), 1) << c.url;
        EXPECT_EQ(page.body, c.page) << c.url;
        // A known name without text, such as "back", still opens and closes its stream, so an
        // empty page differs from a refusal.
        EXPECT_EQ(page.begun, 1);
        EXPECT_EQ(page.ended, 1);
        EXPECT_EQ(page.headers, Headers(c.url));
    }
    PageResult page;
    EXPECT_EQ(RunPage("ostrel:nothing", &page), RC_INTERNAL_URL);
    // A name of 256 letters must be refused like an unknown one.
    EXPECT_EQ(RunPage(("ostrel:" + std::string(256, 'a')).c_str(), &page), RC_INTERNAL_URL);
}

}  // namespace
}  // namespace pages_test
