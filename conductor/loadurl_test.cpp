// The load-URL entry and the request start, driven through the fake
// handlers of the engine test component.
#include "conductor/loadurl.h"

#include "conductor/testdata/engine_fixture.h"
#include "runtime/str.h"
#include "runtime/stream.h"

namespace engine_test {
namespace {

using LoadUrlTest = EngineTest;

// What a document or server may load by itself, whatever the spelling.
TEST(LoadUrlAutomatic, NeverMailAndLocalFilesOnlyFromLocalDocuments) {
    struct Case {
        const char *from, *url;
        int allowed;
    } cases[] = {
        {"http://host/page.html", "http://other/next.html", 1},
        {"http://host/page.html", "file:///etc/passwd", 0},
        {"http://host/page.html", "  FILE:///etc/passwd", 0},
        {"https://host/page.html", "File:/etc/passwd", 0},
        {"http://host/page.html", "mailto:desk@x.example", 0},
        {"file:///home/me/page.html", "MailTo:desk@x.example", 0},
        {"file:///home/me/page.html", "smtp:desk@x.example", 0},
        {"file:///home/me/page.html", "file:///home/me/next.html", 1},
        {"", "file:///home/me/next.html", 1},
        {"http://host/page.html", "relative/file.html", 1},
        // The browser's own error pages, from anywhere.
        {"http://host/page.html", "error:-13?http://bank.example/", 0},
        {"file:///home/me/page.html", " Error:debug", 0},
        {"", "error:", 0},
        // Only the schemes that say so: one the browser does not know, or
        // one added without its row, is refused.
        {"http://host/page.html", "https://other/", 1},
        {"http://host/page.html", "gopher://other/1/", 1},
        {"http://host/page.html", "finger://other/user", 1},
        {"http://host/page.html", "news:comp.lang.c", 0},
        {"http://host/page.html", "x-new-scheme://other/", 0},
        {"file:///home/me/page.html", "x-new-scheme://other/", 0},
        {"http://host/page.html", ":nothing", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CD_AutomaticLoadAllowed(c.from, c.url), c.allowed) << c.from << " -> " << c.url;
}

// Loading an ftp: URL that names a user logs in: a document or server may
// not make the browser do that by itself, however the URL is spelt.
TEST(LoadUrlAutomatic, NeverAnFtpLogin) {
    struct Case {
        const char *from, *url;
        int allowed;
    } cases[] = {
        {"http://host/page.html", "ftp://victim:secret@127.0.0.1:25/x.gif", 0},
        {"http://host/page.html", "FTP://victim@127.0.0.1/x.gif", 0},
        {"http://host/page.html", " ftp:victim:secret@127.0.0.1/x.gif", 0},
        {"http://host/page.html", "ftp:///victim:@127.0.0.1/", 0},
        {"http://host/page.html", "victim.x:secret@ftp.example/x.gif", 0},
        {"file:///home/me/page.html", "ftp://me:pw@ftp.example/", 0},
        {"http://host/page.html", "ftp://ftp.example/pub/x.gif", 1},
        {"http://host/page.html", "ftp://ftp.example/pub/a@b.gif", 1},
        {"http://host/page.html", "ftp://ftp.example/pub/x.gif#a@b", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CD_AutomaticLoadAllowed(c.from, c.url), c.allowed) << c.from << " -> " << c.url;
}

// What the status line says of a refused load: the kind of address the
// document asked for, as the load would read its scheme.
TEST(LoadUrlAutomatic, ARefusalNamesTheKindOfAddress) {
    const std::string kind = "Not followed: the document may not open ";
    const std::string tail = ": addresses by itself.";
    const std::string login =
        "Not followed: the document may not log in at an ftp: address by itself.";
    struct Case {
        std::string url, text;
    } cases[] = {
        {"file:///etc/passwd", kind + "file" + tail},
        {"  MailTo:desk@x.example", kind + "mailto" + tail},
        {"ERROR:-13?http://bank.example/", kind + "error" + tail},
        {"ftp://victim:secret@127.0.0.1/x.gif", login},
        {"victim.x:secret@ftp.example/x.gif", login},
        // A scheme as long as a URL may be is cut.
        {std::string(2000, 'x') + ":y", kind + std::string(29, 'x') + tail},
    };
    for (const Case &c : cases) EXPECT_EQ(CD_RefusalText(c.url.c_str()), c.text) << c.url;
}

TEST(LoadUrlKeys, RequestKeysAreExact) {
    struct Case {
        const char *method;
        const char *url;
        std::string post;
        bool hasPost;
        int32_t target;
        const char *key;
    } cases[] = {
        {"GET", "http://h/", "", false, 0, "http://h/*GET*0*0x0*0x0"},
        {"GET", "http://h/a", "", false, 4, "http://h/a*GET*0*0x0*0x4"},
        {"POST", "http://h/f", "ab", true, 0, "http://h/f*POST*2*0x3*0x0"},
        {"POST", "http://h/f", "\x80", true, 0, "http://h/f*POST*1*0xffffff80*0x0"},
        {"POST", "http://h/f", "", true, 1, "http://h/f*POST*0*0x0*0x1"},
    };
    for (const Case &c : cases) {
        char *key = CD_MakeRequestKey(c.method, c.url, c.hasPost ? c.post.data() : nullptr,
                                      static_cast<uint32_t>(c.post.size()), c.target);
        EXPECT_STREQ(key, c.key);
        MEM_Free(key);
    }
    // A long URL gets its whole key.
    std::string url = "http://h/" + std::string(1014, 'a');
    char *key = CD_MakeRequestKey("GET", url.c_str(), nullptr, 0, 0);
    EXPECT_EQ(std::string(key), url + "*GET*0*0x0*0x0");
    MEM_Free(key);
}

TEST(LoadUrlKeys, LoadFlagsForWindowCode) {
    EXPECT_EQ(CD_MakeLoadFlags(0, 0, 0, 0), 0x001u);
    EXPECT_EQ(CD_MakeLoadFlags(1, 1, 0, 0), 0x000u);
    EXPECT_EQ(CD_MakeLoadFlags(1, 0, 1, 1), 0x006u);
    LoadRequest load;
    load.attr_count = 7;
    LOADREQ_Init(&load, "http://h/", nullptr);
    EXPECT_STREQ(load.url, "http://h/");
    EXPECT_EQ(load.method, nullptr);
    EXPECT_EQ(load.attr_count, 0);
}

TEST(LoadUrlKeys, WindowKeysTellBodiesApartBeyondTheirXor) {
    // "ab" and "ba" XOR alike and have one length: one RequestKey.
    char *a = CD_MakeRequestKey("POST", "http://h/f", "ab", 2, 0);
    char *b = CD_MakeRequestKey("POST", "http://h/f", "ba", 2, 0);
    EXPECT_STREQ(a, b);
    MEM_Free(a);
    MEM_Free(b);
    a = CD_MakeWindowKey("POST", "http://h/f", "ab", 2, 0);
    b = CD_MakeWindowKey("POST", "http://h/f", "ba", 2, 0);
    EXPECT_STRNE(a, b);
    // SHA-256("ab"), as sha256sum gives it.
    EXPECT_STREQ(a,
                 "http://h/f*POST*2*0x3*0x0*"
                 "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
    MEM_Free(a);
    MEM_Free(b);
    a = CD_MakeWindowKey("GET", "http://h/", nullptr, 0, 0);
    EXPECT_STREQ(a, "http://h/*GET*0*0x0*0x0");
    MEM_Free(a);
}

TEST_F(LoadUrlTest, GetLoadReachesTheHandlerWithHeadersParametersAndFlags) {
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "HTTP://Example.COM.#top"), 1);
    ASSERT_EQ(started.size(), 1u);
    const Started &s = started[0];
    EXPECT_EQ(s.scheme, "http");
    EXPECT_EQ(s.url, "http://example.com/");
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.headers, "User-Agent: TestAgent/1.0\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(s.flags, 0x003u);
    ASSERT_EQ(s.parmCount, 3);
    EXPECT_EQ(s.parms[0].id, API_ID_NET);
    ASSERT_NE(s.parms[0].context, nullptr);
    EXPECT_EQ(static_cast<NetInstance *>(s.parms[0].context)->api, s.parms[0].table);
    EXPECT_EQ(s.parms[1].id, API_ID_REQUEST);
    EXPECT_EQ(s.parms[2].id, API_ID_UPLOAD);
    EXPECT_EQ(s.parms[2].table, nullptr);
    ASSERT_NE(s.record, nullptr);
    EXPECT_STREQ(s.record->fragment, "top");
    EXPECT_EQ(s.record->window, window);
    EXPECT_EQ(s.record->handlerFlags, 0x003u);
    EXPECT_EQ(DLIST_Count(window->pending), 1);
    EXPECT_EQ(events, std::vector<std::string>{"push 3"});
    EXPECT_EQ(REQTABLE_EntryCount(), 1);
}

TEST_F(LoadUrlTest, ReloadRefererAndHandlerFlags) {
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/page", LOAD_RELOAD | LOAD_HANDLER_0x040, 0, "GET", nullptr,
                   "http://from/", URL_NO_PROXY),
              1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].headers,
              "User-Agent: TestAgent/1.0\r\nAccept: */*\r\n"
              "pragma: no-cache\r\nReferer: http://from/\r\n\r\n");
    EXPECT_EQ(started[0].flags, 0x003u | 0x020u | 0x040u | 0x200u);
    EXPECT_EQ(window->reloadFlag, 1);
    EXPECT_NE(window->reloadTime, 0);
}

// The page a link was followed from goes to the server without who logged
// in to it, or how.
TEST_F(LoadUrlTest, TheRefererCarriesNoUserPart) {
    const struct {
        const char *from, *referer;
    } cases[] = {
        {"ftp://alice:secret@h:2121/a.html", "ftp://h:2121/a.html"},
        {"ftp://alice@h/a.html", "ftp://h/a.html"},
        {"ftp://alice:p@ss@h/a", "ftp://h/a"},
        {"http://h/x?u:pw@y", "http://h/x?u:pw@y"},
    };
    int n = 0;
    for (const auto &c : cases) {
        started.clear();
        Plan *window = PLAN_Alloc(1);
        const std::string page = "http://h/page" + std::to_string(++n);
        ASSERT_EQ(Load(window, page.c_str(), 0, 0, "GET", nullptr, c.from, URL_NO_PROXY), 1);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_NE(started[0].headers.find("Referer: " + std::string(c.referer) + "\r\n"),
                  std::string::npos)
            << started[0].headers;
        EXPECT_EQ(started[0].headers.find("alice"), std::string::npos) << started[0].headers;
    }
}

TEST_F(LoadUrlTest, PostSendsItsBodyWithTypeAndLengthAndStaysUnshared) {
    Plan *window = PLAN_Alloc(1);
    PostData post = {"a=1&b=2", 7, "application/x-www-form-urlencoded"};
    ASSERT_EQ(Load(window, "http://h/form", 0, 0, "POST", &post), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].headers,
              "User-Agent: TestAgent/1.0\r\nAccept: */*\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n");
    EXPECT_EQ(started[0].parms[2].table, STREAM_GetMemoryOps());
    EXPECT_EQ(started[0].body, "a=1&b=2");
    EXPECT_EQ(started[0].record->loadFlags & (LOAD_NO_DISK_CACHE | LOAD_UNSHARED),
              static_cast<uint32_t>(LOAD_NO_DISK_CACHE | LOAD_UNSHARED));
    EXPECT_EQ(REQTABLE_EntryCount(), 0);
}

TEST_F(LoadUrlTest, CallersHeaderListIsTheWholeRequestHeader) {
    Plan *window = PLAN_Alloc(1);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "X-Own", "yes", -1);
    LoadRequest load;
    LOADREQ_Init(&load, "http://h/form", "POST");
    load.headers = headers;
    PostData post = {"x", 1, "text/plain"};
    load.post = &post;
    ASSERT_EQ(CD_LoadURL(&load, {window, "http://ref/", LOAD_RELOAD}), 1);
    HDR_Free(headers);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].headers, "X-Own: yes\r\n\r\n");
}

TEST_F(LoadUrlTest, UrlLengthLimitStands) {
    Plan *window = PLAN_Alloc(1);
    std::string fits = "http://h/" + std::string(1023 - 9, 'a');
    ASSERT_EQ(fits.size(), 1023u);
    EXPECT_EQ(Load(window, fits.c_str()), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].url, fits);
    events.clear();
    std::string tooLong = fits + "a";
    EXPECT_EQ(Load(window, tooLong.c_str()), -1);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(events, std::vector<std::string>{"error URL is longer than 1023 bytes"});
    // A guessed scheme may not push a URL past the limit either.
    events.clear();
    std::string bare = "h.example/" + std::string(1013, 'b');
    ASSERT_EQ(bare.size(), 1023u);
    EXPECT_EQ(Load(window, bare.c_str()), -1);
    EXPECT_EQ(events, std::vector<std::string>{"error URL is longer than 1023 bytes"});
    EXPECT_EQ(started.size(), 1u);
    // An error page links to the failed URL only whole: its own URL cannot
    // hold one near the limit, which is then left out, never cut.
    started.clear();
    EXPECT_EQ(CD_ShowError({window}, Url(fits), RC_URL_TOO_LONG), 1);
    EXPECT_EQ(CD_ShowError({window}, Url("http://h/x"), RC_URL_TOO_LONG), 1);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].url, "error:-22");
    EXPECT_EQ(started[1].url, "error:-22?http://h/x");
}

TEST_F(LoadUrlTest, LineBreaksInUrlsAreRefused) {
    Plan *window = PLAN_Alloc(1);
    EXPECT_EQ(Load(window, "http://h/a\r\nX-Evil: 1", LOAD_RETURN_FAILURE), RC_BAD_ARGUMENT);
    EXPECT_EQ(Load(window, "http://h/a\nb", LOAD_RETURN_FAILURE), RC_BAD_ARGUMENT);
    EXPECT_TRUE(started.empty());
    // Without 0x020 the window shows the error page, which does not repeat
    // the refused URL.
    EXPECT_EQ(Load(window, "http://h/a\rb"), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].scheme, "error");
    EXPECT_EQ(started[0].url, "error:-2?");
}

// A host that cannot be read never reaches a handler, whatever the scheme:
// the window shows the invalid-URL page, which names the URL as given.
TEST_F(LoadUrlTest, UnreadableHostsAreRefusedBeforeAnyHandler) {
    Plan *window = PLAN_Alloc(1);
    const char *urls[] = {
        "http://127.0.0.2%00.www.example.org:8080/steal",
        "ftp://127.0.0.2%00.www.example.org/x",
        "gopher://127.0.0.2%00.www.example.org/1/",
        "https://a%2fb/",
        "file://a%00b/etc/passwd",
        "nosuch://a%40b/",
    };
    for (const char *url : urls) {
        SCOPED_TRACE(url);
        started.clear();
        EXPECT_EQ(Load(window, url, LOAD_RETURN_FAILURE), RC_UNREADABLE_ADDRESS);
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(Load(window, url), 1);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].url, std::string("error:-20?") + url);
    }
}

TEST_F(LoadUrlTest, FailedLoadsBecomeErrorPages) {
    Plan *window = PLAN_Alloc(1);
    snprintf(window->url, sizeof window->url, "http://previous/");
    startResult = -13;
    // The failed start is followed by the error page load (which the fake
    // "error" handler also answers -13): without its page, the failure is
    // told all the same.
    events.clear();
    EXPECT_EQ(Load(window, "http://h/x"), RC_CONNECT_FAILURE);
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started[1].scheme, "error");
    EXPECT_EQ(started[1].url, "error:-13?http://h/x");
    EXPECT_EQ(started[1].headers.find("Referer: http://previous/\r\n") != std::string::npos, true);
    EXPECT_EQ(events.back(), "error http://h/x: Could not connect to the requested host.");

    // Words with a line break (a file's name) reach the page, escaped.
    startResult = 1;
    started.clear();
    EXPECT_EQ(CD_ShowError({window}, Url("file:///a"), RC_FILE_NOT_OPENED,
                           "Could not read /a\nb%: there is no such file."),
              1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].headers.find(
                  "X-Failure-Reason: Could not read /a%0Ab%25: there is no such file.\r\n"),
              std::string::npos)
        << started[0].headers;

    startResult = 1;
    started.clear();
    EXPECT_EQ(Load(window, "nosuch://h/x"), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].url, "error:-65538?nosuch://h/x");
    // Error pages skip both caches and the shared table and are never
    // disk-cached.
    EXPECT_EQ(started[0].record->loadFlags & 0x0AEu, 0x0AEu);

    started.clear();
    startResult = -12;
    EXPECT_EQ(Load(window, "http://h/y", LOAD_RETURN_FAILURE), RC_DNS_FAILURE);
    EXPECT_EQ(started.size(), 1u);
    // Other targets show nothing.
    started.clear();
    EXPECT_EQ(Load(window, "http://h/z", 0, TARGET_SAVE), 1);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(LoadUrlTest, NetChainsAreSharedForHttpAndFreshForHttps) {
    Plan *a = PLAN_Alloc(1);
    Plan *b = PLAN_Alloc(1);
    ASSERT_EQ(Load(a, "http://one/"), 1);
    ASSERT_EQ(Load(b, "http://two/"), 1);
    EXPECT_EQ(netCreated, std::vector<std::string>{"tcp"});
    EXPECT_EQ(started[0].parms[0].context, started[1].parms[0].context);

    ASSERT_EQ(Load(a, "https://secure/"), 1);
    ASSERT_EQ(Load(b, "https://secure/"), 1);
    EXPECT_EQ(netCreated, (std::vector<std::string>{"tcp", "tcp", "ssl", "tcp", "ssl"}));
    auto *top = static_cast<NetInstance *>(started[2].parms[0].context);
    ASSERT_NE(top, nullptr);
    EXPECT_NE(top->lower, nullptr);
    EXPECT_NE(started[2].parms[0].context, started[3].parms[0].context);
    // Each https chain goes with its request.
    Complete(started[2].record, -5);
    EXPECT_EQ(netDestroyed, (std::vector<std::string>{"ssl", "tcp"}));
}

TEST_F(LoadUrlTest, SocksJoinsTheChainWhenAServerIsSet) {
    SetSocksServerLength(5);
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/"), 1);
    EXPECT_EQ(netCreated, (std::vector<std::string>{"tcp", "socks"}));
    auto *top = static_cast<NetInstance *>(started[0].parms[0].context);
    ASSERT_NE(top->lower, nullptr);
    EXPECT_EQ(top->lower->lower, nullptr);
}

// The disk cache is asked with the URL as its entries are kept: canonical
// and without the fragment, which the request keeps for the view.
TEST_F(LoadUrlTest, DiskCacheEntriesAreFoundByTheCanonicalUrl) {
    cachedPrefix = "http://h/";
    Plan *window = PLAN_Alloc(1);
    // The component has no "dcache" handler: the error page shows the URL
    // that went to it.
    EXPECT_EQ(Load(window, " HTTP://H./a#frag"), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].url, "error:-65538?http://h/a");
}

TEST_F(LoadUrlTest, LocalFileWithAnExternalViewerLeavesTheWindowAlone) {
    char suffix[] = ".xyz";
    MIME_SetSuffix(suffix, "application/x-xyz");
    int marker;
    auto *viewer = reinterpret_cast<ViewerRecord *>(&marker);
    ASSERT_EQ(MIME_AddExternalViewer("application/x-xyz", viewer), 1);
    Plan *window = PLAN_Alloc(1);
    EXPECT_EQ(Load(window, "file:///tmp/some%20file.XYZ"), 1);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(viewerRuns, std::vector<std::string>{"/tmp/some file.XYZ"});
    // Into a frame it is an ordinary load.
    EXPECT_EQ(Load(window, "file:///tmp/other.xyz", 0, TARGET_FRAME), 1);
    EXPECT_EQ(started.size(), 1u);
    MIME_RemoveExternalViewer("application/x-xyz", viewer);
}

TEST_F(LoadUrlTest, ExplicitAcceptHeadersNameEveryMediaType) {
    SetPref("Use_Explicit_Accept_Headers", "TRUE");
    ASSERT_EQ(CD_InitRequestEngine(), 1);
    Plan *window = PLAN_Alloc(1);
    ASSERT_EQ(Load(window, "http://h/"), 1);
    EXPECT_EQ(started[0].headers,
              "User-Agent: TestAgent/1.0\r\nAccept: text/html\r\n"
              "Accept: */*; q=0.100\r\n\r\n");
}

TEST_F(LoadUrlTest, NewWindowFlagMakesTheWindow) {
    EXPECT_EQ(PLAN_First(), nullptr);
    EXPECT_EQ(Load(nullptr, "http://h/", LOAD_NEW_WINDOW), 1);
    ASSERT_NE(PLAN_First(), nullptr);
    EXPECT_EQ(started[0].record->window, PLAN_First());
    EXPECT_EQ(started[0].record->loadFlags & LOAD_NEW_WINDOW, 0u);
}

TEST_F(LoadUrlTest, CompleteDuringStartRequestIsSafe) {
    completeOnStart = true;
    Plan *window = PLAN_Alloc(1);
    EXPECT_EQ(Load(window, "http://h/"), 1);
    EXPECT_EQ(CD_LiveRequestCount(), 0);
    EXPECT_EQ(REQTABLE_EntryCount(), 0);
    EXPECT_EQ(DLIST_Count(window->pending), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"push 3", "pop"}));
}

}  // namespace
}  // namespace engine_test
