// Attribute URLs resolve as the runtime's parser resolves them, and long
// ones come out whole.
#include <gtest/gtest.h>

#include <string>

#include "html/engine/urlresolve.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

// These tests check HTML_ResolveURL in two ways: against URL_Resolve over every pairing of some
// bases and references, and against strings put together by hand where the result runs to
// thousands of characters. Each result goes through Resolved, which copies it, frees it with
// MEM_Free and turns NULL into "(null)", so that a call without a result shows as a difference in
// text.
std::string Resolved(char *text) {
    std::string out = text ? text : "(null)";
    MEM_Free(text);
    return out;
}

TEST(ResolveUrl, AgreesWithTheRuntimeParserOnOrdinaryUrls) {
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
            EXPECT_EQ(Resolved(HTML_ResolveURL(ref, base)), Resolved(URL_Resolve(ref, base)));
        }
    }
    // NULL stands apart from the table because the trace message above adds each reference to a
    // std::string, which may not be given a null pointer.
    EXPECT_EQ(Resolved(HTML_ResolveURL(nullptr, "http://h/a")),
              Resolved(URL_Resolve(nullptr, "http://h/a")));
}

TEST(ResolveUrl, LongUrlsAreNeverCut) {
    std::string path(5000, 'p');
    std::string query(3000, 'q');
    // The ".." climbs out of d/ and leaves the 5000 characters before it.
    EXPECT_EQ(
        Resolved(HTML_ResolveURL(("../x?" + query).c_str(), ("http://h/" + path + "/d/").c_str())),
        "http://h/" + path + "/x?" + query);
    EXPECT_EQ(Resolved(HTML_ResolveURL(("/" + path + "#" + query).c_str(), "http://h/")),
              "http://h/" + path + "#" + query);
}

}  // namespace
