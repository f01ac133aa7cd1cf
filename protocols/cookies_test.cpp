/*
 * Tests the cookie store through its handler entry, its date functions and its request and
 * response hooks. CookieTest gives each test a temporary HOME, feeds Set-Cookie values in with
 * Receive and reads back the Cookie header with Sent, so no network is used. Terminating the
 * handler writes $HOME/cookie.jar and initializing it reads that file, so tests of the jar
 * terminate, inspect or rewrite the file, and initialize again. They leave the handler initialized
 * because TearDown terminates it once more. CookieNginx repeats the basic exchange over real HTTP
 * against a local nginx.
 */
#include "protocols/cookies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocols/http_harness.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "testing/filelimit.h"

using httptest::Find;
using httptest::Recorder;

namespace {

// The two-digit years sit on both sides of the limit of 70: 99 reads as 1999 and 26 as 2026. The
// last rows must give -1, among them a date that has a day, month and year but no time.
TEST(CookieExpires, ReadsTheThreeDateFormsAndTheJarsOwn) {
    const time_t nov1999 = 942189160;   // Tue, 09 Nov 1999 23:12:40 GMT
    const time_t nov2026 = 1794265960;  // Mon, 09 Nov 2026 23:12:40 GMT
    const struct {
        const char *text;
        time_t expected;
    } cases[] = {
        {"Tue, 09 Nov 1999 23:12:40 GMT", nov1999},
        {"Tuesday, 09-Nov-99 23:12:40 GMT", nov1999},
        {"Tue Nov  9 23:12:40 1999", nov1999},
        {"Tue,  9-Nov-99 23:12:40 GMT", nov1999},
        {"Mon,  9-Nov-26 23:12:40 GMT", nov2026},
        {"Mon, 09 Nov 2026 23:12:40 GMT", nov2026},
        {"", -1},
        {"soon", -1},
        {"Mon, 09 Nov 2026", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(COOKIE_ParseExpires(c.text), c.expected) << c.text;
}

// The jar writes two digits of the year, so the round trip holds only for years from 1970 to 2069.
// The samples reach up to 2065 and include one in December 2000, whose year is written as 00.
TEST(CookieExpires, JarFormReadsBackTheSameTime) {
    for (time_t t : {time_t(942189160), time_t(1794265960), time_t(3000000000 - 1),
                     time_t(86400 * 365 * 31)}) {
        char text[32];
        COOKIE_FormatExpires(t, text);
        // 27 characters and the closing NUL take 28 of the 32 bytes the caller must supply. The
        // width is the same for one-digit days because they are padded with a blank.
        EXPECT_EQ(strlen(text), 27u) << text;
        EXPECT_EQ(COOKIE_ParseExpires(text), t) << text;
    }
    char text[32];
    COOKIE_FormatExpires(942189160, text);
    EXPECT_STREQ(text, "Tue,  9-Nov-99 23:12:40 GMT");
}

// Runs the store in-process on an empty home directory. HOME must be changed before
// InitializeHandler, which reads the jar found there.
class CookieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *old = getenv("HOME");
        // Copied into a string because the setenv below may invalidate what getenv returned, and
        // because getenv gives null when HOME is unset.
        oldHome = old ? old : "";
        setenv("HOME", home.path.c_str(), 1);
        ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    }
    void TearDown() override {
        // Terminating saves the jar, so it comes while HOME still names the temporary directory.
        COOKIE_HandlerEntry.TerminateHandler(0, 0);
        setenv("HOME", oldHome.c_str(), 1);
    }
    // Hands the store one 200 response with a separate Set-Cookie header for each value, in the
    // order given; that order later decides the order in which Sent lists them. The hook must
    // return 1 and report AUTH_NOT_HANDLED even when it keeps none of the cookies, since it only
    // looks at the response and never answers it.
    void Receive(const std::string &url, const std::vector<std::string> &setCookies) {
        HeaderList *response = nullptr;
        HDR_Add(&response, "Content-Type", "text/html", -1);
        for (const auto &v : setCookies) HDR_Add(&response, "Set-Cookie", v.c_str(), -1);
        int result = 0;
        EXPECT_EQ(COOKIE_AuthApi.HandleResponse(url.c_str(), "GET", nullptr, 200, "OK", nullptr,
                                                response, nullptr, nullptr, 0, &result),
                  1);
        EXPECT_EQ(result, AUTH_NOT_HANDLED);
        HDR_Free(response);
    }
    // The Cookie header sent for the URL ("<none>" when the request keeps
    // no Cookie header).
    std::string Sent(const std::string &url, const char *existing = nullptr) {
        HeaderList *request = nullptr;
        HDR_Copy(nullptr, &request);
        // Stands for a Cookie header the request already had before the store saw it.
        if (existing) HDR_Insert(&request, "Cookie", existing, -1);
        int result = 0;
        EXPECT_EQ(COOKIE_AuthApi.PrepareRequest(url.c_str(), "GET", nullptr, request, nullptr,
                                                nullptr, 0, &result),
                  1);
        // Expected even when no cookie fits, so this result does not tell whether a Cookie header
        // is there; only the list itself does.
        EXPECT_EQ(result, AUTH_HEADER_ADDED);
        auto headers = httptest::ToVector(request);
        HDR_Free(request);
        // The marker keeps a missing header apart from one with an empty value.
        return httptest::Has(headers, "Cookie") ? Find(headers, "Cookie") : "<none>";
    }
    testpeers::TempDir home;
    std::string oldHome;
};

TEST_F(CookieTest, DefaultPathAndDirectoryMatching) {
    Receive("http://x.y.com/dir/p.html", {"a=1"});
    EXPECT_EQ(Sent("http://x.y.com/dir/x"), "a=1");
    EXPECT_EQ(Sent("http://x.y.com/other"), "<none>");
    EXPECT_EQ(Sent("http://x.y.com/dirx/"), "<none>");
    EXPECT_EQ(Sent("http://x.y.comx/dir/x"), "<none>");
}

TEST_F(CookieTest, DomainsMatchOnlyAtDots) {
    // Only wide names a domain with a leading dot that holds the sending host and has a dot
    // inside. The other three are not dropped but kept for x.y.com alone: y.com lacks the leading
    // dot, .z.com does not hold the host, and .com has no inner dot.
    Receive("http://x.y.com/", {"wide=1; domain=.y.com", "one=1; domain=y.com",
                                "other=1; domain=.z.com", "tail=1; domain=.com"});
    Receive("http://x.y.co.zz/", {"cc=1; domain=.y.co.zz", "short=1; domain=y.co.zz"});
    Receive("http://y.com/", {"top=1"});
    // Cookies of the exact host come first, then those of the wider domains; within one domain the
    // latest set leads, hence tail, other, one.
    EXPECT_EQ(Sent("http://x.y.com/"), "tail=1; other=1; one=1; top=1; wide=1");
    EXPECT_EQ(Sent("http://w.y.com/"), "top=1; wide=1");
    // The host ends in the text "y.com" but not after a dot, so a plain suffix comparison would
    // wrongly match here.
    EXPECT_EQ(Sent("http://evily.com/"), "<none>");
    EXPECT_EQ(Sent("http://q.y.co.zz/"), "cc=1");
    EXPECT_EQ(Sent("http://x.y.co.zz/"), "short=1; cc=1");
}

// A domain is read as the connection reads a host: in any case, with or
// without its final dot, it is kept once and fits the same hosts; one that
// names no readable host stands for the request's host alone.
TEST_F(CookieTest, ADomainIsReadAsTheHostIs) {
    Receive("http://www.example.org/",
            {"dot=1; domain=.Example.ORG.", "plain=1; domain=.example.org",
             "odd=1; domain=.exa mple.org", "pct=1; domain=.%45xample.org"});
    Receive("http://WWW.Example.Org./", {"upper=1; domain=WWW.EXAMPLE.ORG."});
    EXPECT_EQ(Sent("http://other.example.org/"), "pct=1; plain=1; dot=1");
    EXPECT_EQ(Sent("http://www.example.org/"), "upper=1; odd=1; pct=1; plain=1; dot=1");
    // Terminating before the jar is written by hand keeps the store from overwriting it later. The
    // cookies above have no expiry, so they end here and only old=1 is present after the restart.
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    testpeers::WriteFile(
        home.File("cookie.jar"),
        "old=1; expires=Wed, 09-Nov-61 23:12:40 GMT; path=/; domain=.EXAMPLE.org.\n");
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(Sent("http://w.example.org/"), "old=1");
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    // The domain read from the jar is normalized as well: it is written back in lower case without
    // the final dot, and the day is padded with a blank instead of a zero.
    EXPECT_EQ(testpeers::ReadFile(home.File("cookie.jar")),
              "old=1; expires=Wed,  9-Nov-61 23:12:40 GMT; path=/; domain=.example.org\n");
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
}

// A host given as an address has no parent domains: what it sets is for
// that very host, and an address gets only the cookies set for exactly it.
TEST_F(CookieTest, AddressesKeepTheirCookiesToThemselves) {
    struct Case {
        const char *from, *setCookie, *to, *sent;
    } cases[] = {
        {"http://127.0.0.1:8080/", "a=1; domain=.0.0.1", "http://10.0.0.1/", "<none>"},
        {"http://127.0.0.1:8080/", "a=1; domain=.0.0.1", "http://127.0.0.1/", "a=1"},
        {"http://127.0.0.1/", "a=1; domain=127.0.0.1", "http://127.0.0.1/", "a=1"},
        {"http://127.0.0.1./", "a=1; domain=.0.0.1", "http://1.0.0.1/", "<none>"},
        {"http://0x7f.0.0.1/", "a=1; domain=.0.0.1", "http://10.0.0.1/", "<none>"},
        {"http://10.20.30.40/", "a=1; domain=.20.30.40", "http://99.20.30.40/", "<none>"},
        // A name's cookie for a wide domain reaches its fellow names, never
        // an address that happens to end the same way; and a name that ends
        // in a number is no host at all (no connection reads it), so it
        // neither sets nor gets one.
        {"http://a.0.0.1/", "a=1; domain=.0.0.1", "http://b.0.0.1/", "<none>"},
        {"http://a.0.0.1/", "a=1; domain=.0.0.1", "http://10.0.0.1/", "<none>"},
        {"http://x.y.com/", "a=1; domain=.y.com", "http://w.y.com/", "a=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.setCookie + " -> " + c.to);
        // Restarting empties the store between rows: the cookies have no expiry, so none reaches
        // the jar, and one row's a=1 cannot satisfy the next.
        ASSERT_EQ(COOKIE_HandlerEntry.TerminateHandler(0, 0), 1);
        ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
        Receive(c.from, {c.setCookie});
        EXPECT_EQ(Sent(c.to), c.sent);
    }
}

// A host that cannot be read (a NUL, a '%', a '/', a '\\' or an '@' once
// decoded) neither sets nor gets a cookie, whatever names its text holds;
// a readable one is matched as the connection reads it.
TEST_F(CookieTest, UnreadableHostsNeitherSetNorGetCookies) {
    Receive("http://www.example.org/", {"hostonly=secret"});
    // The text of this host ends in .example.org although it holds a NUL once decoded. Were the
    // domain checked against the raw text, wide would be kept and show up in the requests below.
    Receive("http://127.0.0.2%00.example.org:8080/", {"wide=1; domain=.example.org"});
    Receive("http://a%2f.example.org/", {"slash=1; domain=.example.org"});
    EXPECT_EQ(Sent("http://www.example.org/"), "hostonly=secret");
    EXPECT_EQ(Sent("http://WWW.%45xample.org./"), "hostonly=secret");
    const char *unreadable[] = {
        "http://127.0.0.2%00.www.example.org:8080/steal",
        "http://127.0.0.2%00www.example.org/",
        "http://x%2f.www.example.org/",
        "http://x%5c.www.example.org/",
        "http://x%40www.example.org/",
        "http://x%25.www.example.org/",
    };
    for (const char *url : unreadable) EXPECT_EQ(Sent(url), "<none>") << url;
}

// The order goes by path length, not by time: deep was set after root but a=3 and deep=2 lead
// because their paths are longer. A path without a final slash, /a, fits /a/b and /a?q, where a
// slash or the query follows, but not /ab.
TEST_F(CookieTest, PathsLongestFirstAndOnSlashBoundaries) {
    Receive("http://h.example.org/", {"root=1; path=/", "deep=2; path=/dir/", "a=3; path=/a"});
    EXPECT_EQ(Sent("http://h.example.org/dir/x"), "deep=2; root=1");
    EXPECT_EQ(Sent("http://h.example.org/a/b"), "a=3; root=1");
    EXPECT_EQ(Sent("http://h.example.org/a?q"), "a=3; root=1");
    EXPECT_EQ(Sent("http://h.example.org/ab"), "root=1");
}

TEST_F(CookieTest, ReplacementExpiryAndSecure) {
    Receive("http://h.example.org/", {"a=1; path=/", "b=2; path=/"});
    // Names are compared without regard to case, so A replaces a and brings its own spelling. It
    // keeps the old one's place: a new entry would be listed before b.
    Receive("http://h.example.org/", {"A=9; path=/"});
    EXPECT_EQ(Sent("http://h.example.org/"), "b=2; A=9");
    // A date in the past is how a server deletes a cookie; the value "gone" must never be sent.
    Receive("http://h.example.org/", {"b=gone; path=/; expires=Thu, 01 Jan 1998 00:00:00 GMT"});
    EXPECT_EQ(Sent("http://h.example.org/"), "A=9");
    Receive("http://h.example.org/", {"s=1; path=/; secure"});
    EXPECT_EQ(Sent("http://h.example.org/"), "A=9");
    EXPECT_EQ(Sent("https://h.example.org/"), "s=1; A=9");
    // A fitting domain replaces what the request brought; an unknown one
    // leaves it alone.
    EXPECT_EQ(Sent("http://h.example.org/", "old=1"), "A=9");
    EXPECT_EQ(Sent("http://elsewhere.example.org/", "old=1"), "old=1");
}

// Sixty cookies go in and fifty stay. Which ten are lost is not checked, only that a full domain
// still takes a cookie set afterwards.
TEST_F(CookieTest, StoreIsCappedPerDomain) {
    std::vector<std::string> many;
    for (int i = 0; i < COOKIE_MAX_PER_DOMAIN + 10; i++)
        many.push_back("c" + std::to_string(i) + "=v");
    Receive("http://h.example.org/", many);
    EXPECT_EQ(COOKIE_Count(), COOKIE_MAX_PER_DOMAIN);
    Receive("http://h.example.org/", {"c0=new"});
    EXPECT_NE(Sent("http://h.example.org/").find("c0=new"), std::string::npos);
}

TEST_F(CookieTest, JarKeepsCookiesWithAFutureExpiryPrivately) {
    // Of the three only keep may reach the jar: session has no expiry and old is already past it.
    // The path /d/ in the jar line is the default taken from /d/p.
    Receive("http://h.example.org/d/p",
            {"keep=1; expires=Wed, 09 Nov 2061 23:12:40 GMT; secure", "session=1",
             "old=1; expires=Thu, 01 Jan 1998 00:00:00 GMT"});
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    std::string jar = home.File("cookie.jar");
    struct stat st {};
    ASSERT_EQ(stat(jar.c_str(), &st), 0);
    // Only the owner may read or write the jar, as it holds live cookies.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(
        testpeers::ReadFile(jar),
        "keep=1; expires=Wed,  9-Nov-61 23:12:40 GMT; path=/d/; domain=h.example.org; secure\n");

    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(COOKIE_Count(), 1);
    EXPECT_EQ(Sent("https://h.example.org/d/x"), "keep=1");
    // The secure flag must survive the trip through the jar, or the cookie would go out over plain
    // http after a restart.
    EXPECT_EQ(Sent("http://h.example.org/d/x"), "<none>");
}

TEST_F(CookieTest, AJarCutShortLeavesTheOldJarWhole) {
    Receive("http://h.example.org/", {"first=1; expires=Wed, 09 Nov 2061 23:12:40 GMT"});
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    const std::string jar = home.File("cookie.jar");
    const std::string before = testpeers::ReadFile(jar);
    // With an empty jar the comparison at the end would prove nothing.
    ASSERT_NE(before, "");

    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    std::vector<std::string> many;
    for (int i = 0; i < 40; i++)
        many.push_back("c" + std::to_string(i) + "=" + std::string(200, 'v') +
                       "; expires=Wed, 09 Nov 2061 23:12:40 GMT");
    Receive("http://h.example.org/", many);
    {
        // The jar is one line of 75 bytes, so the limit is 175, while each new value alone is 200
        // bytes long: the save must fail partway. The block ends the limit before the checks and
        // the restart.
        testsupport::FileSizeLimit limit(before.size() + 100);
        COOKIE_HandlerEntry.TerminateHandler(0, 0);
    }
    EXPECT_EQ(testpeers::ReadFile(jar), before);
    // A failed save must also leave no partial file beside the jar. rfind with position 0 finds
    // the prefix only at the start of the name.
    for (const std::string &name : testsupport::DirectoryNames(home.path))
        EXPECT_EQ(name.rfind("cookie.jar.", 0), std::string::npos) << name;
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(COOKIE_Count(), 1);
}

TEST_F(CookieTest, CookiesExpiringAfter2069StayInTheJar) {
    // The jar's two-digit year would turn 2080 into 1980 and 9999 into 1999, and the cookies would
    // be expired when read. Later dates are therefore written as the last second of 2069, which
    // edge has exactly.
    Receive("http://h.example.org/", {"forever=1; expires=Fri, 31 Dec 9999 23:59:59 GMT",
                                      "late=1; expires=Thu, 01 Jan 2080 00:00:00 GMT",
                                      "edge=1; expires=Tue, 31 Dec 2069 23:59:59 GMT"});
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    EXPECT_EQ(testpeers::ReadFile(home.File("cookie.jar")),
              "edge=1; expires=Tue, 31-Dec-69 23:59:59 GMT; path=/; domain=h.example.org\n"
              "late=1; expires=Tue, 31-Dec-69 23:59:59 GMT; path=/; domain=h.example.org\n"
              "forever=1; expires=Tue, 31-Dec-69 23:59:59 GMT; path=/; domain=h.example.org\n");
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    // The jar lists the oldest cookie first, so reading it in file order restores the latest-first
    // order of the header.
    EXPECT_EQ(Sent("http://h.example.org/"), "forever=1; late=1; edge=1");
}

TEST_F(CookieTest, JarLinesWithAnyLineEndAreRead) {
    // Saves first, so that the file written next is what InitializeHandler finds.
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    // Covers CRLF, an empty line, a lone CR and a last line with no line end. The line that starts
    // with a semicolon has no cookie before its attributes and is skipped, which leaves a, b and
    // c.
    testpeers::WriteFile(
        home.File("cookie.jar"),
        "a=1; expires=Wed, 09-Nov-61 23:12:40 GMT; path=/; domain=h.example.org\r\n\r\n"
        "b=2; expires=Wed, 09-Nov-61 23:12:40 GMT; path=/; domain=h.example.org\r"
        "; path=/; domain=h.example.org\n"
        "c=3; expires=Wed, 09-Nov-61 23:12:40 GMT; path=/; domain=h.example.org");
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(COOKIE_Count(), 3);
}

// The jar line of a cookie of h.example.org kept until 2061.
std::string JarLine(const std::string &cookie) {
    return cookie + "; expires=Wed,  9-Nov-61 23:12:40 GMT; path=/; domain=h.example.org\n";
}

// The cookies ("name=value") of the jar file, sorted.
std::set<std::string> JarCookies(const std::string &jar) {
    // A set drops the order of the lines and any repeats, so a comparison with it checks neither.
    std::set<std::string> cookies;
    std::istringstream lines(testpeers::ReadFile(jar));
    for (std::string line; std::getline(lines, line);)
        cookies.insert(line.substr(0, line.find(';')));
    return cookies;
}

// Another browser on the same home saved the jar while this one ran: what
// it changed since this one read the jar stays, what this one changed is
// added, and a cookie this one deleted does not come back from that jar.
// A cookie both changed keeps the later change: this one's when it was set
// after the other browser wrote the jar.
TEST_F(CookieTest, TheJarKeepsWhatAnotherBrowserSavedMeanwhile) {
    for (const bool theirsLater : {false, true}) {
        SCOPED_TRACE(theirsLater ? "the other browser's change is later" : "this one's is later");
        COOKIE_HandlerEntry.TerminateHandler(0, 0);
        const std::string jar = home.File("cookie.jar");
        // This is the common starting point: the store can tell a change on either side only by
        // comparing with the jar it read here.
        testpeers::WriteFile(jar, JarLine("kept=1") + JarLine("deletedHere=1") +
                                      JarLine("deletedThere=1") + JarLine("both=1") +
                                      JarLine("sessionHere=1"));
        ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
        // Makes one change of each kind: a new cookie, a deletion by a past date, a new value, and
        // a kept cookie turned into a session one, which has to leave the jar.
        Receive("http://h.example.org/",
                {"mine=1; expires=Wed, 09 Nov 2061 23:12:40 GMT",
                 "deletedHere=; expires=Tue, 09 Nov 1999 23:12:40 GMT",
                 "both=here; expires=Wed, 09 Nov 2061 23:12:40 GMT", "sessionHere=session"});
        EXPECT_EQ(Sent("http://h.example.org/"),
                  "mine=1; sessionHere=session; both=here; deletedThere=1; kept=1");

        // The other browser's version lacks deletedThere, changes both, adds theirs and still has
        // deletedHere and sessionHere as first read. The expired gone must not be taken over.
        testpeers::WriteFile(jar, JarLine("kept=1") + JarLine("deletedHere=1") +
                                      JarLine("both=there") + JarLine("sessionHere=1") +
                                      JarLine("theirs=1") +
                                      "gone=1; expires=Tue,  9-Nov-99 23:12:40 GMT; path=/; "
                                      "domain=h.example.org\n");
        // Moves the file's time 100 seconds to either side of now, so its order against the
        // cookies just set does not depend on how fast the test runs. The two entries are the
        // access and the modification time.
        const struct timespec written[2] = {{time(nullptr) + (theirsLater ? 100 : -100), 0},
                                            {time(nullptr) + (theirsLater ? 100 : -100), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, jar.c_str(), written, 0), 0);
        COOKIE_HandlerEntry.TerminateHandler(0, 0);
        // Only both depends on the file's time. deletedHere and sessionHere stay out even when the
        // jar is later, because the other browser did not change them, and deletedThere goes
        // because this store held it unchanged.
        EXPECT_EQ(JarCookies(jar),
                  (std::set<std::string>{"kept=1", "mine=1", "theirs=1",
                                         theirsLater ? "both=there" : "both=here"}));
        ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    }
}

// A jar that went away meanwhile tells nothing of what another browser
// wants gone: every cookie this one holds is written.
TEST_F(CookieTest, AJarRemovedMeanwhileGetsEveryCookieHeldHere) {
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    const std::string jar = home.File("cookie.jar");
    testpeers::WriteFile(jar, JarLine("read=1"));
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    Receive("http://h.example.org/", {"set=1; expires=Wed, 09 Nov 2061 23:12:40 GMT"});
    // With a jar in place that lacked read=1, the merge would take it as deleted by the other
    // browser; with no file at all, it must be written again.
    ASSERT_EQ(unlink(jar.c_str()), 0);
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    EXPECT_EQ(JarCookies(jar), (std::set<std::string>{"read=1", "set=1"}));
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
}

// Puts the cookie hooks into the HTTP harness and loads pages from a real nginx, so headers pass
// through the actual request and response handling.
class CookieNginx : public httptest::HttpTest {
  protected:
    void SetUp() override {
        // The base is set up first and torn down last, around everything this class adds.
        HttpTest::SetUp();
        const char *old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", home.path.c_str(), 1);
        ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
        ASSERT_EQ(COOKIE_HandlerEntry.GetHandlerInfo(0, &info), 1);
        // The hook uses the criteria that GetHandlerInfo put into info, so info must stay valid
        // for as long as pages are loaded.
        hooks.push_back({&COOKIE_AuthApi, static_cast<AuthCriteria *>(info.criteria)});
        // One location sets a cookie; the other returns the Cookie header it received as the body,
        // which lets a test see what really reached the server.
        ASSERT_TRUE(
            nginx.Start("    location = /setcookie { add_header Set-Cookie \"sess=abc; Path=/\" "
                        "always; return 204; }\n"
                        "    location = /cookie { return 200 \"cookie=$http_cookie\\n\"; }\n"));
    }
    void TearDown() override {
        COOKIE_HandlerEntry.FreeHandlerInfo(0, &info);
        COOKIE_HandlerEntry.TerminateHandler(0, 0);
        setenv("HOME", oldHome.c_str(), 1);
        HttpTest::TearDown();
    }
    // The port is known only once nginx has started, so this is of use only after SetUp.
    std::string Url(const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(nginx.port) + path;
    }
    testpeers::Nginx nginx;
    testpeers::TempDir home;
    std::string oldHome;
    HandlerInfo info{};
};

TEST_F(CookieNginx, ServerSeesTheCookieItSet) {
    Recorder before, set, after;
    // The first load shows that nothing is sent beforehand, so the sess=abc in the last one can
    // only come from the response in between.
    Load(before, Url("/cookie"));
    EXPECT_EQ(before.body, "cookie=\n");
    Load(set, Url("/setcookie"));
    EXPECT_EQ(set.result, 1);
    Load(after, Url("/cookie"));
    EXPECT_EQ(after.body, "cookie=sess=abc\n");
}

}  // namespace
