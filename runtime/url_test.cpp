#include "runtime/url.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/mem.h"
#include "runtime/str.h"
#include "testing/python.h"

namespace {

std::string Take(char *s) {
    std::string out = s != nullptr ? s : "(null)";
    MEM_Free(s);
    return out;
}

std::string Parse(const char *url, const char *base, int mask) {
    return Take(URL_Parse(url, base, mask));
}

std::string Resolve(const char *url, const char *base) { return Take(URL_Resolve(url, base)); }

struct ResolveCase {
    const char *base;
    const char *url;
    const char *expected;
};

// Cases where the browser agrees with the usual reading of relative URLs.
const ResolveCase kCommonCases[] = {
    {"http://h/a/x.html", "b.html", "http://h/a/b.html"},
    {"http://h/a/b/x", "../c", "http://h/a/c"},
    {"http://h/a/x.html", "/d", "http://h/d"},
    {"http://h/a/x.html", "//k/e", "http://k/e"},
    {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "/g", "http://a/g"},
    {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
    {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
    {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g#s"},
    {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
    {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
    {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
    {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
    {"http://h/a/x.html", "ftp://f/pub/file.txt", "ftp://f/pub/file.txt"},
    {"http://h/a/x.html", "mailto:x", "mailto:x"},
    {"http://h:8080/a/x", "y", "http://h:8080/a/y"},
};

// The browser's own rules, where they part from others.
const ResolveCase kBrowserCases[] = {
    // default ports vanish from http and gopher hosts, no others
    {nullptr, "http://h:80/x", "http://h/x"},
    {nullptr, "http://h:8080/x", "http://h:8080/x"},
    {nullptr, "https://h:443/x", "https://h:443/x"},
    {nullptr, "gopher://h:70/1", "gopher://h/1"},
    {nullptr, "ftp://h:21/x", "ftp://h:21/x"},
    {nullptr, "finger://h:79/u", "finger://h:79/u"},
    // only the port spelt exactly as the default
    {nullptr, "http://h:080/x", "http://h:080/x"},
    {nullptr, "http://h:/x", "http://h:/x"},
    // a trailing dot ends the host name but not the port
    {nullptr, "http://h./x", "http://h/x"},
    {nullptr, "http://h.:8080/x", "http://h:8080/x"},
    // scheme and host alone address the root, anchor kept
    {nullptr, "http://h", "http://h/"},
    {nullptr, "http://h#top", "http://h/#top"},
    // a reference without anchor keeps the base's anchor
    {"http://h/a/x.html#sec", "b.html", "http://h/a/b.html#sec"},
    // dots collapse only where a relative reference met the base's path
    {"http://h/a/b/x", "http://h/a/./b/../c", "http://h/a/./b/../c"},
    {"http://h/a/b/x", "./q/../r", "http://h/a/b/r"},
    {"http://h/a/b/x", "../../../../up", "http://h/up"},
    // "//host" alone becomes the host's root
    {"http://a/b/c/d;p?q", "//g", "http://g/"},
    // a query-only reference replaces the last segment
    {"http://a/b/c/d;p?q", "?y", "http://a/b/c/?y"},
    // "." and ".." lose their trailing slash
    {"http://a/b/c/d;p?q", ".", "http://a/b/c"},
    {"http://a/b/c/d;p?q", "..", "http://a/b"},
    // surrounding blanks are trimmed, line breaks inside dropped
    {"http://h/a/x", "  b.html\r\n", "http://h/a/b.html"},
    {"http://h/a/x", "b\r\n.html", "http://h/a/b.html"},
    // schemes are compared as written
    {"http://h/a/x.html", "HTTP://k:80/p", "HTTP://k:80/p"},
    // odd input never fails
    {nullptr, nullptr, "/"},
    {nullptr, ":::", ":::"},
    {nullptr, "#", "/#"},
    {"http://h/", "a##b", "http://h/a##b"},
    // the text after a second ':' is kept, never dropped
    {nullptr, "a:b:c/d", "a:b:c/d"},
    {"http://h/x", "ftp:\\\\u:p@127.0.0.1:2121/", "ftp:\\\\u:p@127.0.0.1:2121/"},
    {nullptr, "file:///etc/passwd", "file:///etc/passwd"},
    {"file:///home/u/x.html", "img/p.gif", "file:///home/u/img/p.gif"},
};

TEST(UrlResolve, AgreesWithTheUsualReadingOfRelativeUrls) {
    for (const ResolveCase &c : kCommonCases)
        EXPECT_EQ(Resolve(c.url, c.base), c.expected) << c.base << " + " << c.url;
}

// A second opinion: python3's urllib.parse joins the common cases alike.
TEST(UrlResolve, CommonCasesMatchPythonUrljoin) {
    std::string input;
    for (const ResolveCase &c : kCommonCases) input += std::string(c.base) + "\t" + c.url + "\n";
    int status = -1;
    std::string out = testsupport::RunPython(
        "import sys, urllib.parse\n"
        "for line in sys.stdin:\n"
        "    b, r = line.rstrip(\"\\n\").split(\"\\t\")\n"
        "    print(urllib.parse.urljoin(b, r))\n",
        input, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> joined;
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        joined.push_back(out.substr(start, end - start));
    }
    ASSERT_EQ(joined.size(), sizeof kCommonCases / sizeof kCommonCases[0]);
    for (size_t i = 0; i < joined.size(); i++)
        EXPECT_EQ(Resolve(kCommonCases[i].url, kCommonCases[i].base), joined[i])
            << kCommonCases[i].base << " + " << kCommonCases[i].url;
}

TEST(UrlResolve, FollowsTheBrowsersOwnRules) {
    for (const ResolveCase &c : kBrowserCases)
        EXPECT_EQ(Resolve(c.url, c.base), c.expected)
            << (c.base ? c.base : "(none)") << " + " << (c.url ? c.url : "(null)");
}

TEST(UrlParse, PartMasksPickTheirParts) {
    struct {
        const char *url;
        int mask;
        const char *expected;
    } cases[] = {
        {"http://h:8080/a/b?q#f", 16, "http"},
        {"http://h:8080/a/b?q#f", 25, "http://h:8080"},
        {"http://h:8080/a/b?q#f", 8, "h:8080"},
        {"http://h:80/a/b?q#f", 8, "h"},
        {"http://h:8080/a/b?q#f", 5, "/a/b?q"},
        {"http://h:8080/a/b?q#f", 4, "a/b?q"},
        {"http://h:8080/a/b?q#f", 3, "#f"},
        {"http://h:8080/a/b?q#f", 2, "f"},
        {"http://h", 5, "/"},
        {"http://h", 4, ""},
        {"relative/path", 8, ""},
        {"relative/path", 4, "relative/path"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parse(c.url, nullptr, c.mask), c.expected) << c.url << " " << c.mask;
}

// A URL is never cut: a cut one may name another host than the one written
// ("http://" + 1003 'u' + "@127.0.0.2:80@www.example.org/" cut at 1023 bytes
// names 127.0.0.2). Those too long for a load are refused where they are
// loaded.
TEST(UrlParse, NeverCutsLongUrls) {
    const std::string user(1003, 'u');
    const std::string location = "http://" + user + "@127.0.0.2:80@www.example.org:48300/c";
    EXPECT_EQ(Resolve(location.c_str(), "http://127.0.0.1/"), location);
    EXPECT_EQ(Parse(location.c_str(), nullptr, URL_PART_ALL), location);
    EXPECT_EQ(Parse(location.c_str(), nullptr, URL_PART_HOST),
              user + "@127.0.0.2:80@www.example.org:48300");
    const std::string query(5040, 'q');
    EXPECT_EQ(Resolve(("/s?" + query).c_str(), "http://h/a"), "http://h/s?" + query);
    const std::string base = "http://h/" + std::string(1000, 'b') + "/x";
    EXPECT_EQ(Resolve(std::string(1000, 'r').c_str(), base.c_str()),
              "http://h/" + std::string(1000, 'b') + "/" + std::string(1000, 'r'));
}

TEST(UrlCopyWhole, CopiesOnlyWhatFitsWhole) {
    char dest[8];
    EXPECT_TRUE(URL_CopyWhole(dest, "http:/"));
    EXPECT_STREQ(dest, "http:/");
    EXPECT_TRUE(URL_CopyWhole(dest, "http://"));  // 7 bytes and the NUL
    EXPECT_STREQ(dest, "http://");
    EXPECT_FALSE(URL_CopyWhole(dest, "http://h"));
    EXPECT_STREQ(dest, "");
    EXPECT_TRUE(URL_CopyWhole(dest, nullptr));
    EXPECT_STREQ(dest, "");
    EXPECT_FALSE(URL_CopyWhole(dest, 0, "x"));
    char request[1024];
    EXPECT_TRUE(URL_CopyWhole(request, std::string(1023, 'a').c_str()));
    EXPECT_FALSE(URL_CopyWhole(request, std::string(1024, 'a').c_str()));
    EXPECT_STREQ(request, "");
}

TEST(UrlSplit, CutsTheCopyInPlace) {
    char url[] = "http://h:1/a/b?c#d#e";
    UrlParts parts;
    URL_Split(url, &parts);
    EXPECT_STREQ(parts.scheme, "http");
    EXPECT_STREQ(parts.host, "h:1");
    EXPECT_STREQ(parts.absolute, "a/b?c");
    EXPECT_EQ(parts.relative, nullptr);
    EXPECT_STREQ(parts.anchor, "d#e");

    // Only the first ':' ends the scheme: nothing after it is dropped.
    char rel[] = "x:y:z";
    URL_Split(rel, &parts);
    EXPECT_STREQ(parts.scheme, "x");
    EXPECT_STREQ(parts.relative, "y:z");
    EXPECT_EQ(parts.host, nullptr);

    char root[] = "/";
    URL_Split(root, &parts);
    EXPECT_STREQ(parts.absolute, "");
}

TEST(UrlCollapseDots, RemovesDotSegments) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"http://h/a/./b/../c", "http://h/a/c"},
        {"http://h/../x", "http://h/x"},
        {"/a/././b", "/a/b"},
        {"/a/..", "/"},
        {"../a/../b", "../b"},
        {"a/../../b", "a/../../b"},
        {"./.././x", "./.././x"},
        {"/a/b/c/../../d", "/a/d"},
        // After an empty host the path's own '/' is no host boundary.
        {"file:///a/../x", "file:///x"},
        {"file:///a/b/../../x", "file:///x"},
        {"http://h//a/../x", "http://h//x"},
        {"//h/../x", "//h/x"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char buffer[256];
        strcpy(buffer, c.in);
        URL_CollapseDots(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST(UrlEscape, EscapesBytesOutsideTheClass) {
    struct {
        const char *in;
        int mask;
        char keep;
        const char *out;
    } cases[] = {
        {"/a b/c+d\xe9", 4, '/', "/a%20b/c+d%E9"},
        {"a+b/c", 2, 0, "a+b%2Fc"},
        {"a+b/c", 1, 0, "a%2Bb%2Fc"},
        {"x*-.@_~\x7f\x01", 1, 0, "x*-.@_%7E%7F%01"},
        {"a?b", 4, '?', "a?b"},
        {"", 4, '/', ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Take(URL_EscapeByClass(c.in, c.mask, c.keep)), c.out) << c.in;
}

// python3's quote agrees with the path class on every byte but '~'.
TEST(UrlEscape, PathClassMatchesPythonQuote) {
    std::string all;
    for (int c = 1; c < 256; c++)
        if (c != '~') all += static_cast<char>(c);
    int status = -1;
    std::string expected = testsupport::RunPython(
        "import sys, urllib.parse\n"
        "b = bytes(c for c in range(1, 256) if c != 0x7e)\n"
        "sys.stdout.write(urllib.parse.quote(b, safe=\"/*@+\"))\n",
        "", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Take(URL_EscapeByClass(all.c_str(), URL_CLASS_PATH, '/')), expected);
}

TEST(UrlUnescape, DecodesOnlyWellFormedEscapes) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"%41%42", "AB"},   {"%4a%4A", "JJ"}, {"100%", "100%"}, {"a%4", "a%4"},
        {"%zz%0", "%zz%0"}, {"%%41", "%A"},   {"%2", "%2"},
    };
    for (const auto &c : cases) {
        char buffer[64];
        strcpy(buffer, c.in);
        EXPECT_STREQ(URL_Unescape(buffer), c.out) << c.in;
    }
    char path[] = "/a%20b";
    EXPECT_EQ(URL_UnescapePath(path), 1);
    EXPECT_STREQ(path, "/a b");
}

TEST(UrlLocalPath, AcceptsOnlyThisHost) {
    EXPECT_EQ(Take(URL_LocalPath("file:///tmp/a%20b.txt")), "/tmp/a b.txt");
    EXPECT_EQ(Take(URL_LocalPath("file://LocalHost/etc/x")), "/etc/x");
    EXPECT_EQ(Take(URL_LocalPath("file:/etc/x")), "/etc/x");
    EXPECT_EQ(URL_LocalPath("file://elsewhere/etc/x"), nullptr);
}

TEST(UrlExtension, FindsTheLastComponentsExtension) {
    const char *name = "/a.b/c.tar.gz";
    EXPECT_EQ(URL_Extension(name), name + 10);
    EXPECT_EQ(URL_Extension("/a.b/c"), nullptr);
    EXPECT_EQ(URL_Extension("dir\\file"), nullptr);
    EXPECT_EQ(URL_Extension(""), nullptr);
    EXPECT_STREQ(URL_Extension("x.html"), ".html");
}

TEST(UrlProxyOverride, MatchesDomainsAndPorts) {
    const char *list = "example.org, :8080";
    struct {
        const char *scheme;
        const char *url;
        int expected;
    } cases[] = {
        {"http", "http://www.example.org/x", 1},
        {"http", "http://badexample.org/x", 1},  // no dot boundary required
        {"http", "http://other.net:8080/", 1},
        {"http", "http://other.net/", 0},
        {"ftp", "ftp://other.net/", 0},
        {"http", "http://example.org.evil/", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URL_IsProxyOverride(c.scheme, c.url, list), c.expected) << c.url;

    EXPECT_EQ(URL_IsProxyOverride("http", "http://h/", ""), 0);
    EXPECT_EQ(URL_IsProxyOverride("http", "http://h/", nullptr), 0);
    EXPECT_EQ(URL_IsProxyOverride("http", "/no/host", "h"), 0);
    // A domain with a port matches only that port; an unknown scheme counts as 80.
    EXPECT_EQ(URL_IsProxyOverride("ftp", "ftp://h.net/", "h.net:21"), 1);
    EXPECT_EQ(URL_IsProxyOverride("http", "http://h.net/", "h.net:21"), 0);
    EXPECT_EQ(URL_IsProxyOverride("wais", "wais://h.net/", "h.net:80"), 1);
}

// Entries written in any case, or with a final dot, in a preferences file of
// an earlier run still name the hosts they named: hosts are lower-cased now.
TEST(UrlProxyOverride, EntriesAreReadAsHostsAre) {
    const struct {
        const char *url, *list;
        int expected;
    } cases[] = {
        {"http://intranet.example.com/", "Intranet.Example.COM", 1},
        {"http://Intranet.Example.COM./x", "intranet.example.com.", 1},
        {"http://h/", "h.", 1},
        {"http://h:8080/", "H.:8080", 1},
        {"http://h:8081/", "H.:8080", 0},
        {"http://www.EXAMPLE.org/", ".Example.Org.", 1},
        {"http://other.net/", "Example.ORG, H., .", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URL_IsProxyOverride("http", c.url, c.list), c.expected) << c.url << " " << c.list;
}

TEST(UrlBuildProxyUrl, RewritesForTheProxyOnce) {
    std::string dest = "untouched";
    int flags = 0;
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "http://h/x", &flags, "p:3128", nullptr), 1);
    EXPECT_EQ(dest, "http://p:3128/http://h/x");
    EXPECT_EQ(flags & URL_FLAG_PROXIED, URL_FLAG_PROXIED);

    // Already proxied: nothing changes.
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "http://other/", &flags, "p:3128", nullptr), 1);
    EXPECT_EQ(dest, "http://p:3128/http://h/x");

    // Overridden host: the URL itself, no flag.
    flags = 0;
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "http://in.lan/", &flags, "p:3128", "lan"), 1);
    EXPECT_EQ(dest, "http://in.lan/");
    EXPECT_EQ(flags, 0);

    // No proxy: the destination is left alone.
    dest = "kept";
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "http://h/", &flags, "", nullptr), 1);
    EXPECT_EQ(dest, "kept");

    // Never cut: the caller refuses what is too long for where it goes.
    const std::string query(1100, 'q');
    flags = 0;
    EXPECT_EQ(URL_BuildProxyUrl(&dest, ("http://h/?" + query).c_str(), &flags, "p:3128", nullptr),
              1);
    EXPECT_EQ(dest, "http://p:3128/http://h/?" + query);

    flags = 0;
    EXPECT_EQ(URL_BuildProxyUrl(nullptr, "http://h/", &flags, "p", nullptr), -1);
    EXPECT_EQ(URL_BuildProxyUrl(&dest, nullptr, &flags, "p", nullptr), -1);
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "", &flags, "p", nullptr), 1);
    EXPECT_EQ(dest, "");

    // Line breaks never reach the request line.
    flags = 0;
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "http://h/a\r\nX: y", &flags, "p:1", nullptr), 1);
    EXPECT_EQ(dest, "http://p:1/http://h/aX: y");
    flags = 0;
    EXPECT_EQ(URL_BuildProxyUrl(&dest, "http://h/a\r\nX: y", &flags, "p:1", "h"), 1);
    EXPECT_EQ(dest, "http://h/aX: y");
}

TEST(UrlTrim, CutsBlanksOnBothSides) {
    char text[] = " \t http://h/ \r\n";
    EXPECT_STREQ(URL_Trim(text), "http://h/");
}

TEST(StrMoveDown, MovesOverlappingText) {
    char text[] = "abcdef";
    STR_MoveDown(text + 1, text + 3);
    EXPECT_STREQ(text, "adef");
}

}  // namespace

namespace {

// Odd input of every shape: the parser answers, stays in bounds and never
// lets a line break through.
TEST(UrlParse, NeverFailsOnOddInput) {
    static const char kAlphabet[] = "/:.#?%@ab\r\n 0F";
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int round = 0; round < 20000; round++) {
        std::string url, base;
        int url_length = next() % 24, base_length = next() % 24;
        for (int i = 0; i < url_length; i++) url += kAlphabet[next() % (sizeof kAlphabet - 1)];
        for (int i = 0; i < base_length; i++) base += kAlphabet[next() % (sizeof kAlphabet - 1)];
        int mask = next() % 32;
        char *out = URL_Parse(url.c_str(), base.c_str(), mask);
        ASSERT_NE(out, nullptr);
        EXPECT_LE(strlen(out), static_cast<size_t>(URL_MAX_LENGTH));
        EXPECT_EQ(strpbrk(out, "\r\n"), nullptr) << url << " | " << base;
        MEM_Free(out);

        std::string copy = url;
        URL_CollapseDots(&copy[0]);
        URL_Unescape(&copy[0]);
        EXPECT_EQ(URL_IsProxyOverride("http", url.c_str(), base.c_str()) & ~1, 0);
    }
    // A long run of segments collapses without leaving the string.
    std::string deep = "http://h";
    for (int i = 0; i < 200; i++) deep += "/a/..";
    EXPECT_EQ(Resolve("./x", (deep + "/b").c_str()), "http://h/x");
}

std::string Canonical(const char *text, std::string *fragment = nullptr) {
    char *url = STR_Dup(text);
    char *cut = nullptr;
    EXPECT_EQ(URL_Canonicalize(&url, &cut), 1);
    std::string result = url;
    if (fragment) *fragment = cut ? cut : "(none)";
    MEM_Free(url);
    MEM_Free(cut);
    return result;
}

TEST(UrlCanonical, NormalisesSchemesPathsAndFragments) {
    struct Case {
        const char *in;
        const char *out;
        const char *fragment;
    } cases[] = {
        {"  www.example.com  ", "http://www.example.com/", "(none)"},
        {"ftp.example.com/pub", "ftp://ftp.example.com/pub", "(none)"},
        {"gopher.example.com", "gopher://gopher.example.com", "(none)"},
        {"localhost", "http://localhost/", "(none)"},
        {"host.example.com:8080/x", "http://host.example.com:8080/x", "(none)"},
        {"news:comp.lang.c", "news:comp.lang.c", "(none)"},
        {"HTTP://Example.COM", "http://example.com/", "(none)"},
        {"HtTpS://Host/Path", "https://host/Path", "(none)"},
        {"http://h/a#one#two", "http://h/a", "one#two"},
        {"http://h/a#", "http://h/a", ""},
        {"http://h", "http://h/", "(none)"},
        {"http://h#top", "http://h/", "top"},
        {"\t\nhttp://h/x \r\n", "http://h/x", "(none)"},
    };
    for (const Case &c : cases) {
        std::string fragment;
        EXPECT_EQ(Canonical(c.in, &fragment), c.out) << c.in;
        EXPECT_EQ(fragment, c.fragment) << c.in;
    }
}

// A host is read once, the same way for the URL's text and for every part
// that takes the host from it: decoded, checked, lower-cased, without its
// final dot. A name that cannot be read is never cut to one that can.
TEST(UrlHost, OneReadingForTheTextAndEveryReader) {
    const struct {
        const char *url;
        const char *canonical;  // URL_Canonicalize, and URL_Resolve the same
        const char *host;       // URL_GetHost; NULL: unreadable
    } cases[] = {
        {"http://WWW.Example.ORG./x", "http://www.example.org/x", "www.example.org"},
        {"http://%57ww.example.org:8080/", "http://www.example.org:8080/", "www.example.org"},
        {"http://www.example.org:80/", "http://www.example.org/", "www.example.org"},
        {"ftp://Me:Pw@FTP.Example/", "ftp://Me:Pw@ftp.example/", "ftp.example"},
        {"file:///etc/passwd", "file:///etc/passwd", ""},
        {"mailto:desk@X.example", "mailto:desk@X.example", ""},
        // Kept as written, for the load to refuse: never cut at a NUL.
        {"http://127.0.0.2%00.www.example.org:8080/steal",
         "http://127.0.0.2%00.www.example.org:8080/steal", nullptr},
        {"http://127.0.0.2%00/", "http://127.0.0.2%00/", nullptr},
        {"gopher://a%01b/", "gopher://a%01b/", nullptr},
        {"http://a%20b/", "http://a%20b/", nullptr},
        {"http://a%25b/", "http://a%25b/", nullptr},
        {"http://a%2fb/", "http://a%2fb/", nullptr},
        {"http://a%5cb/", "http://a%5cb/", nullptr},
        {"http://www.example.org%40127.0.0.2/", "http://www.example.org%40127.0.0.2/", nullptr},
        {"http://a%3a80/", "http://a%3a80/", nullptr},
        {"http://h\\x/", "http://h\\x/", nullptr},
        {"http://127.1/", "http://127.1/", nullptr},
        {"http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1"},
        {"http://127.0.0.1.:8080?x=1", "http://127.0.0.1:8080/?x=1", "127.0.0.1"},
        {"http://LocalHost.:8080?x=1", "http://localhost:8080/?x=1", "localhost"},
        {"http://127.0.0.1..:8080/", "http://127.0.0.1..:8080/", nullptr},
        {"http://127.0.0.1.1./", "http://127.0.0.1.1./", nullptr},
        {"http://%e9t%e9.example/", "http://%e9t%e9.example/", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Canonical(c.url), c.canonical);
        EXPECT_EQ(Resolve(c.url, "http://base.example/"), c.canonical);
        char *host = nullptr;
        const int rc = URL_GetHost(c.url, &host);
        if (c.host) {
            EXPECT_EQ(rc, 1);
            EXPECT_STREQ(host, c.host);
        } else {
            EXPECT_EQ(rc, -20);
            EXPECT_EQ(host, nullptr);
        }
        MEM_Free(host);
    }
    // A relative reference keeps the base's host as the base's reader had it.
    EXPECT_EQ(Resolve("x", "http://A.Example./d/"), "http://a.example/d/x");
    // The same host however written keeps what the base gives (its anchor),
    // another host drops it.
    EXPECT_EQ(Resolve("//H./y", "http://h/x#q"), "http://h/y#q");
    EXPECT_EQ(Resolve("http://H:80/y", "http://h/x#q"), "http://h/y#q");
    EXPECT_EQ(Resolve("http://H:8080/y", "http://h/x#q"), "http://h:8080/y");
    char longest[URL_HOST_MAX + 1];
    const std::string name(URL_HOST_MAX, 'a');
    EXPECT_EQ(URL_CanonicalName(name.c_str(), name.size(), longest), 1);
    EXPECT_EQ(URL_CanonicalName((name + "a").c_str(), name.size() + 1, longest), 0);
    EXPECT_STREQ(longest, "");
}

// Which schemes a page may load by itself: only those listed as allowed,
// so that a scheme added later is refused until its row says otherwise.
TEST(UrlScheme, TheTableGivesPortsAndAutomaticLoads) {
    const struct {
        const char *name;
        int port;
        int automatic;
    } cases[] = {
        {"http", 80, URL_AUTOMATIC_ALWAYS},    {"HTTPS", 443, URL_AUTOMATIC_ALWAYS},
        {"ftp", 21, URL_AUTOMATIC_ALWAYS},     {"gopher", 70, URL_AUTOMATIC_ALWAYS},
        {"file", 0, URL_AUTOMATIC_FROM_LOCAL}, {"mailto", 0, URL_AUTOMATIC_NEVER},
        {"error", 0, URL_AUTOMATIC_NEVER},     {"smtp", 25, URL_AUTOMATIC_NEVER},
    };
    for (const auto &c : cases) {
        const UrlScheme *scheme = URL_FindScheme(c.name, strlen(c.name));
        ASSERT_NE(scheme, nullptr) << c.name;
        EXPECT_EQ(scheme->port, c.port) << c.name;
        EXPECT_EQ(scheme->automatic, c.automatic) << c.name;
    }
    EXPECT_EQ(URL_FindScheme("news", 4), nullptr);
    EXPECT_EQ(URL_FindScheme("httpx", 5), nullptr);
    EXPECT_EQ(URL_FindScheme("http", 3), nullptr);
    EXPECT_EQ(URL_FindScheme(nullptr, 0), nullptr);
}

// What the handlers connect to, the credentials dialog shows and the
// preferences store when a URL or a proxy names no port.
TEST(UrlScheme, DefaultPortsAsNumberAndText) {
    const struct {
        const char *scheme;
        int port;
        const char *text;
    } cases[] = {
        {"http", 80, "80"},   {"HTTP", 80, "80"},   {"https", 443, "443"}, {"ftp", 21, "21"},
        {"gopher", 70, "70"}, {"finger", 79, "79"}, {"smtp", 25, "25"},    {"mailto", 0, ""},
        {"file", 0, ""},      {"error", 0, ""},     {"news", 0, ""},       {"", 0, ""},
        {"http ", 0, ""},     {"socks", 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(URL_DefaultPort(c.scheme), c.port) << c.scheme;
        EXPECT_STREQ(URL_DefaultPortText(c.scheme), c.text) << c.scheme;
    }
    EXPECT_EQ(URL_DefaultPort(nullptr), 0);
    EXPECT_STREQ(URL_DefaultPortText(nullptr), "");
}

// Encryption is the table's to say, for every place that asks.
TEST(UrlScheme, OnlyAnEncryptedSchemeIsSecure) {
    const struct {
        const char *url;
        bool secure;
    } cases[] = {
        {"https://h/", true}, {"HTTPS://h:8443/x", true}, {"https:x", true},
        {"http://h/", false}, {"httpss://h/", false},     {"xhttps://h/", false},
        {"https//h/", false}, {"ftp://h/", false},        {"h/https://", false},
        {"", false},          {nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URL_IsSecure(c.url), c.secure) << (c.url ? c.url : "NULL");
}

TEST(UrlScheme, OneParserForEveryScheme) {
    const struct {
        const char *url;
        size_t length;
    } cases[] = {
        {"http://h/", 4}, {"ostrel:options", 6}, {"x-my.s+1:y", 8}, {"HTTP:", 4}, {":nothing", 0},
        {"no scheme", 0}, {"a b:c", 0},          {"path/x:y", 0},   {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(URL_SchemeLength(c.url), c.length) << c.url;
    EXPECT_EQ(URL_SchemeLength(nullptr), 0u);

    // A handler's own scheme, in any case, and nothing that merely begins
    // with it.
    const struct {
        const char *url;
        const char *scheme;
        const char *rest;
    } own[] = {
        {"finger://h/u", "finger", "//h/u"},
        {"FINGER:u", "finger", "u"},
        {"Mailto:a@b", "mailto", "a@b"},
        {"file:", "file", ""},
        {"files:/x", "file", nullptr},
        {"fil:/x", "file", nullptr},
        {"a b:file:/x", "file", nullptr},
        {"/file:/x", "file", nullptr},
        {"", "file", nullptr},
        {nullptr, "file", nullptr},
    };
    for (const auto &c : own) {
        const char *rest = URL_AfterScheme(c.url, c.scheme);
        if (c.rest) EXPECT_STREQ(rest, c.rest) << c.url;
        else EXPECT_EQ(rest, nullptr) << (c.url ? c.url : "NULL");
    }
}

}  // namespace

// What is kept (history, hotlist, cache index) and what is shown (titles,
// the URL field, error pages, printed headers) of a URL: one host reading,
// and never a password where it is shown.
TEST(UrlForms, StoredAndShownFormsReadTheHostOnceAndHideThePassword) {
    const struct {
        const char *url, *stored, *shown;
    } cases[] = {
        {"HTTP://WWW.Example.ORG./x?Q=A#F", "http://www.example.org/x?Q=A#F",
         "http://www.example.org/x?Q=A#F"},
        {"http://Example.COM:80?x=1", "http://example.com?x=1", "http://example.com?x=1"},
        {"ftp://user:pw@127.0.0.1.:2121/a.html", "ftp://user:pw@127.0.0.1:2121/a.html",
         "ftp://user@127.0.0.1:2121/a.html"},
        {"ftp://user:p%40w@H/", "ftp://user:p%40w@h/", "ftp://user@h/"},
        {"ftp://:pw@h/", "ftp://:pw@h/", "ftp://@h/"},
        {"ftp://user@h/a:b@c", "ftp://user@h/a:b@c", "ftp://user@h/a:b@c"},
        {"ftp://h/a:b@c", "ftp://h/a:b@c", "ftp://h/a:b@c"},
        {"mailto:Desk@X.example", "mailto:Desk@X.example", "mailto:Desk@X.example"},
        {"file:///tmp/a:b@c", "file:///tmp/a:b@c", "file:///tmp/a:b@c"},
        {"http://a%00b/", "http://a%00b/", "http://a%00b/"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Take(URL_StoredForm(c.url)), c.stored) << c.url;
        EXPECT_EQ(Take(URL_ShownForm(c.url)), c.shown) << c.url;
    }
    EXPECT_EQ(URL_ShownForm(nullptr), nullptr);
}

// The password goes also from URLs that no handler loads (a host or port
// that cannot be read, a scheme without a user part of its own) and from
// every spelling the ftp: handler logs in with; what follows the user part
// stays as it was.
TEST(UrlForms, TheShownFormHidesEveryPasswordAHandlerOrAUserCouldMean) {
    const std::string big(4000, 'p');
    const struct {
        std::string url, shown;
    } cases[] = {
        {"http://u:pw@127.0.0.1:8080/x.html", "http://u@127.0.0.1:8080/x.html"},
        {"http://u:pw@", "http://u@"},
        {"http://u:pw@/x", "http://u@/x"},
        {"http://u:pw@h:99999/", "http://u@h:99999/"},
        {"http://u:p%00w@h%00x/", "http://u@h%00x/"},
        {"http://u:" + big + "@h/", "http://u@h/"},
        {"ftp://u:" + big + "@h/", "ftp://u@h/"},
        {"ftp://u:p@ss@h/", "ftp://u@h/"},
        {"http://u:p@ss@h/a", "http://u@h/a"},
        {"ftp://u:p?w@h/", "ftp://u@h/"},
        {"ftp://u?v:pw@h/", "ftp://u?v@h/"},
        {"FTP:u:pw@H/a", "ftp:u@H/a"},
        {"ftp:///u:pw@h/a", "ftp:///u@h/a"},
        {"  ftp://u:pw@h/", "  ftp://u@h/"},
        {"gopher://u:pw@h:7070/1", "gopher://u@h:7070/1"},
        {"http://u:pw@h/#x", "http://u@h/#x"},
        {"http://h/x?u:pw@y", "http://h/x?u:pw@y"},
        {"http://h?u:pw@y", "http://h?u:pw@y"},
        {"http://h/u:pw@y", "http://h/u:pw@y"},
        {"http://h#u:pw@y", "http://h#u:pw@y"},
        {"ftp://h/u:pw@y", "ftp://h/u:pw@y"},
        {"http://u@h/", "http://u@h/"},
        {"http:u:pw@h/", "http:u@h/"},
        {"https:/u:pw@h/", "https:/u@h/"},
        {"file://u:pw@h/x", "file://u@h/x"},
        {"file:/tmp/u:pw@h", "file:/tmp/u:pw@h"},
        {"mailto:u:pw@h", "mailto:u:pw@h"},
        {"error:-20?http://h/", "error:-20?http://h/"},
        {"//u:p@ss.@127.0.0.1/", "//u@127.0.0.1/"},
    };
    for (const auto &c : cases) EXPECT_EQ(Take(URL_ShownForm(c.url.c_str())), c.shown) << c.url;
}

namespace {

// A record as one line: each part as written, "-" when absent.
std::string Parts(const char *url) {
    UrlRecord r;
    URL_Read(url, &r);
    auto part = [&](const UrlSpan &span, const std::string &copy) {
        EXPECT_EQ(span.present ? r.text.substr(span.from, span.length()) : "", copy);
        return span.present ? copy : std::string("-");
    };
    return part(r.scheme_at, r.scheme) + "|" + part(r.user_at, r.user) + "|" +
           part(r.password_at, r.password) + "|" + part(r.host_at, r.host) + "|" +
           part(r.port_at, r.port) + "|" + part(r.path_at, r.path) + "|" +
           part(r.query_at, r.query) + "|" + part(r.fragment_at, r.fragment);
}

// The one reading of a URL, for every scheme and every spelling a user, a
// page or a server writes: the host ends at the first '/', '?' or '#' after
// "//", the user part at the last '@' before that.
TEST(UrlRecord, ReadsEveryPartOnce) {
    const struct {
        const char *url;
        const char *parts;  // scheme|user|password|host|port|path|query|fragment
    } cases[] = {
        {"http://h/x?q#f", "http|-|-|h|-|/x|q|f"},
        {"http://h", "http|-|-|h|-||-|-"},
        {"http://h?x", "http|-|-|h|-||x|-"},
        {"http://h#x", "http|-|-|h|-||-|x"},
        {"http://h:8080?x=1#y?z", "http|-|-|h|8080||x=1|y?z"},
        {"finger://127.0.0.1:7079?x", "finger|-|-|127.0.0.1|7079||x|-"},
        {"ftp://127.0.0.3?@www.example.org/x", "ftp|-|-|127.0.0.3|-||@www.example.org/x|-"},
        {"ftp://alice:PW?SECRET@127.0.0.2/", "ftp|-|-|alice|PW||SECRET@127.0.0.2/|-"},
        {"ftp://alice:PW%3FSECRET@127.0.0.2/", "ftp|alice|PW%3FSECRET|127.0.0.2|-|/|-|-"},
        {"ftp://u:p@ss@127.0.0.1:2121/", "ftp|u|p@ss|127.0.0.1|2121|/|-|-"},
        {"ftp://u:p%40ss@h/", "ftp|u|p%40ss|h|-|/|-|-"},
        {"ftp://u:a:b@h/", "ftp|u|a:b|h|-|/|-|-"},
        {"ftp://u@h/", "ftp|u|-|h|-|/|-|-"},
        {"ftp://:pw@h/", "ftp||pw|h|-|/|-|-"},
        {"ftp://h/a:b@c", "ftp|-|-|h|-|/a:b@c|-|-"},
        {"ftp://h#u:pw@x", "ftp|-|-|h|-||-|u:pw@x"},
        {"gopher://h?x", "gopher|-|-|h|-||x|-"},
        {"gopher://H.Example.:70/1sel", "gopher|-|-|H.Example.|70|/1sel|-|-"},
        {"https://h?x", "https|-|-|h|-||x|-"},
        {"HTTPS://User@Host.:443/P", "HTTPS|User|-|Host.|443|/P|-|-"},
        {"news://h?x", "news|-|-|h|-||x|-"},
        {"news:comp.lang.c", "news|-|-|-|-|comp.lang.c|-|-"},
        {"wais://h:210?x", "wais|-|-|h|210||x|-"},
        {"telnet://u:pw@h:23#x", "telnet|u|pw|h|23||-|x"},
        {"file:///tmp/a:b@c?x", "file|-|-||-|/tmp/a:b@c|x|-"},
        {"file://localhost?x", "file|-|-|localhost|-||x|-"},
        {"file:/tmp/x", "file|-|-|-|-|/tmp/x|-|-"},
        {"mailto:desk@x.example?subject=a", "mailto|-|-|-|-|desk@x.example|subject=a|-"},
        {"finger:user", "finger|-|-|-|-|user|-|-"},
        {"ftp:h/x", "ftp|-|-|-|-|h/x|-|-"},
        {"http:u:pw@h/", "http|-|-|-|-|u:pw@h/|-|-"},
        {"alice:secret@127.0.0.2/x", "alice|-|-|-|-|secret@127.0.0.2/x|-|-"},
        {"//h:1/x", "-|-|-|h|1|/x|-|-"},
        {"/a/b?c", "-|-|-|-|-|/a/b|c|-"},
        {"a/b:c", "-|-|-|-|-|a/b:c|-|-"},
        {"#top", "-|-|-|-|-||-|top"},
        {"http://", "http|-|-||-||-|-"},
        {"http://@:", "http||-||||-|-"},
        {"", "-|-|-|-|-||-|-"},
    };
    for (const auto &c : cases) EXPECT_EQ(Parts(c.url), c.parts) << c.url;
    EXPECT_EQ(Parts(nullptr), "-|-|-|-|-||-|-");
}

// The port and the host as the handlers take them from the record.
TEST(UrlRecord, GivesThePortAndHostTheHandlersUse) {
    const struct {
        const char *url;
        int port;
        const char *host;  // NULL: cannot be read
    } cases[] = {
        {"finger://127.0.0.1:7079?x", 7079, "127.0.0.1"},
        {"ftp://127.0.0.3?@www.example.org/x", 21, "127.0.0.3"},
        {"gopher://H.Example.?x", 70, "h.example"},
        {"https://h:", 443, "h"},
        {"http://h:0/", -1, "h"},
        {"http://h:65536/", -1, "h"},
        {"http://h:+80/", -1, "h"},
        {"ftp://alice:PW?SECRET@127.0.0.2/", -1, "alice"},
        {"http://a%00b/", 80, nullptr},
        {"http://www.example.org%40127.0.0.2/", 80, nullptr},
        {"mailto:x@y", 0, ""},
        {"news:x", 0, ""},
    };
    for (const auto &c : cases) {
        UrlRecord r;
        URL_Read(c.url, &r);
        EXPECT_EQ(URL_RecordPort(r), c.port) << c.url;
        char host[URL_HOST_MAX + 1];
        EXPECT_EQ(URL_RecordHost(r, host), c.host ? 1 : 0) << c.url;
        EXPECT_STREQ(host, c.host ? c.host : "") << c.url;
    }
}

}  // namespace

namespace {

// A typed address reaches the host and port it names, whatever follows the
// host: canonicalising rewrites only the host part's bytes, and reading the
// result again names the same user, host and port.
TEST(UrlCanonical, KeepsTheHostPortAndUserTheRecordNames) {
    const struct {
        const char *typed;
        const char *canonical;
        const char *shown;
    } cases[] = {
        {"finger://127.0.0.1:7079?x", "finger://127.0.0.1:7079?x", "finger://127.0.0.1:7079?x"},
        {"ftp://127.0.0.3?@www.example.org/x", "ftp://127.0.0.3?@www.example.org/x",
         "ftp://127.0.0.3?@www.example.org/x"},
        {"ftp://alice:PW?SECRET@127.0.0.2/", "ftp://alice:PW?SECRET@127.0.0.2/",
         "ftp://alice@127.0.0.2/"},
        {"ftp://alice:PW%3FSECRET@127.0.0.2/", "ftp://alice:PW%3FSECRET@127.0.0.2/",
         "ftp://alice@127.0.0.2/"},
        {"ftp://u:p@ss@127.0.0.1:2121/", "ftp://u:p@ss@127.0.0.1:2121/", "ftp://u@127.0.0.1:2121/"},
        {"ftp://u:p%40ss@H./", "ftp://u:p%40ss@h/", "ftp://u@h/"},
        {"FTP://U@H.Example.:21/a", "ftp://U@h.example:21/a", "ftp://U@h.example:21/a"},
        {"gopher://h?x", "gopher://h?x", "gopher://h?x"},
        {"gopher://H:70?x", "gopher://h?x", "gopher://h?x"},
        {"https://h?x", "https://h?x", "https://h?x"},
        {"https://H.:443#top", "https://h:443", "https://h:443"},
        {"news://h?x", "news://h?x", "news://h?x"},
        {"wais://h:210?x", "wais://h:210?x", "wais://h:210?x"},
        {"telnet://u:pw@h?x", "telnet://u:pw@h?x", "telnet://u@h?x"},
        {"file://localhost?x", "file://localhost?x", "file://localhost?x"},
        {"http://h?x", "http://h/?x", "http://h/?x"},
        {"http://u:pw@H.:80?x", "http://u:pw@h/?x", "http://u@h/?x"},
        {"HTTP://h#a#b", "http://h/", "http://h/"},
        {"finger:user", "finger:user", "finger:user"},
        {"ftp:h/x", "ftp:h/x", "ftp:h/x"},
        {"mailto:Desk@X.example", "mailto:Desk@X.example", "mailto:Desk@X.example"},
        // A user part typed without a scheme is never read as a scheme.
        {"alice:secret@127.0.0.2/x", "http://alice:secret@127.0.0.2/x", "http://alice@127.0.0.2/x"},
        {"alice@127.0.0.2", "http://alice@127.0.0.2/", "http://alice@127.0.0.2/"},
        {"news:12@x", "news:12@x", "news:12@x"},
        {"Telnet:u:pw@h", "telnet:u:pw@h", "telnet:u:pw@h"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string canonical = Canonical(c.typed);
        EXPECT_EQ(canonical, c.canonical);
        EXPECT_EQ(Take(URL_ShownForm(canonical.c_str())), c.shown);
        UrlRecord before, after;
        URL_Read(c.typed, &before);
        URL_Read(canonical.c_str(), &after);
        // A guessed scheme: the record read is the typed text's after it.
        if (!before.HasScheme() ||
            STR_CaseCompareN(canonical.c_str(), c.typed, before.scheme.size() + 1) != 0)
            URL_Read((canonical.substr(0, canonical.find("//") + 2) + c.typed).c_str(), &before);
        char host_before[URL_HOST_MAX + 1], host_after[URL_HOST_MAX + 1];
        EXPECT_EQ(URL_RecordHost(before, host_before), URL_RecordHost(after, host_after));
        EXPECT_STREQ(host_before, host_after);
        EXPECT_EQ(URL_RecordPort(before), URL_RecordPort(after));
        EXPECT_EQ(before.user, after.user);
        EXPECT_EQ(before.password, after.password);
    }
}

}  // namespace

// Attribute URLs resolve as the cut resolver resolves them, and long ones
// come out whole.
namespace {

std::string Whole(char *text) {
    std::string out = text ? text : "(null)";
    MEM_Free(text);
    return out;
}

TEST(UrlResolveWhole, AgreesWithTheCutResolverOnOrdinaryUrls) {
    const char *const bases[] = {"http://host/dir/page.html?q=1#frag",
                                 "http://host:80/a/b/",
                                 "ftp://f.example./pub/",
                                 "file:///usr/share/doc/x.html",
                                 "",
                                 "news:comp"};
    const char *const refs[] = {"",
                                "x.html",
                                "../up.html",
                                "/root",
                                "//other/p",
                                "#name",
                                "?query",
                                "  spaced.html \r\n",
                                "mailto:a@b",
                                "http://h.example.:80/",
                                "gopher://g:70/1",
                                "./././dot",
                                "a/../../b",
                                "http:rel.html"};
    for (const char *base : bases) {
        for (const char *ref : refs) {
            SCOPED_TRACE(std::string(base) + " + " + ref);
            EXPECT_EQ(Whole(URL_ResolveWhole(ref, base)), Whole(URL_Resolve(ref, base)));
        }
    }
    EXPECT_EQ(Whole(URL_ResolveWhole(nullptr, "http://h/a")),
              Whole(URL_Resolve(nullptr, "http://h/a")));
}

TEST(UrlResolveWhole, LongUrlsAreNeverCut) {
    std::string path(5000, 'p');
    std::string query(3000, 'q');
    EXPECT_EQ(
        Whole(URL_ResolveWhole(("../x?" + query).c_str(), ("http://h/" + path + "/d/").c_str())),
        "http://h/" + path + "/x?" + query);
    EXPECT_EQ(Whole(URL_ResolveWhole(("/" + path + "#" + query).c_str(), "http://h/")),
              "http://h/" + path + "#" + query);
}

}  // namespace

namespace {

// Resolution never makes an authority that neither the reference nor the
// base had: dots collapsed out of a host-less path may leave "//" at its
// start, which a later reading would take for a host (a local page's
// picture "..//127.0.0.2/x" once logged in to 127.0.0.2 by FTP).
TEST(UrlResolve, NeverMakesAnAuthority) {
    const ResolveCase cases[] = {
        {"file:/docs/x.html", "..//127.0.0.2/x", "file:/.//127.0.0.2/x"},
        {"file:/docs/a/x.html", "../..//127.0.0.2/x", "file:/.//127.0.0.2/x"},
        {"file:/docs/x.html", "./..//127.0.0.2/x?q#f", "file:/.//127.0.0.2/x?q#f"},
        {"file:/.//127.0.0.2/x", "y", "file:/.//127.0.0.2/y"},
        {"file:/.//127.0.0.2/x", "..//127.0.0.3/y", "file:/.///127.0.0.3/y"},
        {"news:/a/b", "..//h/", "news:/.//h/"},
        {"/docs/x.html", "..//127.0.0.2/x", "/.//127.0.0.2/x"},
        // An authority the reference or the base names stays.
        {"file:/docs/x.html", "//127.0.0.2/x", "file://127.0.0.2/x"},
        {"file:///docs/x.html", "..//127.0.0.2/x", "file:////127.0.0.2/x"},
        {"http://h/docs/x.html", "..//127.0.0.2/x", "http://h//127.0.0.2/x"},
        {"file:/docs/x.html", "../y", "file:/y"},
    };
    for (const ResolveCase &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.url);
        const std::string resolved = Resolve(c.url, c.base);
        EXPECT_EQ(resolved, c.expected);
        UrlRecord ref, base, out;
        URL_Read(c.url, &ref);
        URL_Read(c.base, &base);
        URL_Read(resolved.c_str(), &out);
        EXPECT_EQ(out.HasAuthority(), ref.HasAuthority() || base.HasAuthority());
        char *host = nullptr;
        if (!ref.HasAuthority() && !base.HasAuthority()) {
            EXPECT_EQ(URL_GetHost(resolved.c_str(), &host), 1);
            EXPECT_STREQ(host, "");
        }
        MEM_Free(host);
    }
}

// The host and port of a URL's text are the record's, CR and LF included:
// a reader that dropped them would take a host the record refuses.
TEST(UrlHost, LineBreaksAreReadAsTheRecordReadsThem) {
    const struct {
        const char *url;
        int port;
        const char *host;  // NULL: unreadable
    } cases[] = {
        {"http://127.0.0.2\r\n/x", 80, nullptr}, {"http://www.exam\nple.org/", 80, nullptr},
        {"http://h:8\r\n0/", -1, "h"},           {"http://h:80\n/", -1, "h"},
        {"http:/\n/127.0.0.2/x", 80, ""},        {"http://h/\r\nx", 80, "h"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        UrlRecord r;
        URL_Read(c.url, &r);
        char name[URL_HOST_MAX + 1];
        char *host = nullptr;
        EXPECT_EQ(URL_GetHost(c.url, &host), c.host ? 1 : -20);
        EXPECT_EQ(URL_RecordHost(r, name), c.host ? 1 : 0);
        if (c.host) {
            EXPECT_STREQ(host, c.host);
        }
        MEM_Free(host);
        EXPECT_EQ(URL_RecordPort(r), c.port);
    }
}

// One rule for where a fragment starts, its first '#': the record, the
// split, the canonical form, the load's fragment and the resolver agree.
TEST(UrlFragment, StartsAtTheFirstHashForEveryReader) {
    const struct {
        const char *url;
        const char *without;   // the URL a load asks for
        const char *fragment;  // NULL: none
        const char *tail;      // the path and query
    } cases[] = {
        {"http://h/p#a", "http://h/p", "a", "/p"},
        {"http://h/p#a#b", "http://h/p", "a#b", "/p"},
        {"http://h/p?q#a?b#c", "http://h/p?q", "a?b#c", "/p?q"},
        {"http://h/p#", "http://h/p", "", "/p"},
        {"http://h/p##", "http://h/p", "#", "/p"},
        {"http://h/#@127.0.0.2/#x", "http://h/", "@127.0.0.2/#x", "/"},
        {"http://h/p", "http://h/p", nullptr, "/p"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        UrlRecord r;
        URL_Read(c.url, &r);
        EXPECT_EQ(r.HasFragment(), c.fragment != nullptr);
        if (c.fragment) {
            EXPECT_EQ(r.fragment, c.fragment);
        }
        EXPECT_EQ(URL_WithoutFragment(c.url), c.without);
        EXPECT_EQ(URL_PageTail(Url(c.url)), c.tail);
        const char *load = URL_LoadFragment(c.url);
        EXPECT_STREQ(load ? load : "(none)", c.fragment ? c.fragment : "(none)");
        std::string fragment;
        EXPECT_EQ(Canonical(c.url, &fragment), c.without);
        EXPECT_EQ(fragment, c.fragment ? c.fragment : "(none)");
        std::string copy = c.url;
        UrlParts parts;
        URL_Split(&copy[0], &parts);
        EXPECT_STREQ(parts.anchor ? parts.anchor : "(none)", c.fragment ? c.fragment : "(none)");
        EXPECT_EQ(Resolve(c.url, nullptr), c.url);
        EXPECT_EQ(Parse(c.url, nullptr, URL_PART_ANCHOR), c.fragment ? c.fragment : "");
    }
}

}  // namespace
