// Every handler that connects reads a URL's host and port one strict way:
// what it cannot read is refused with RC_UNREADABLE_ADDRESS, never looked up
// or connected to as some other address or port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "include/api_ids.h"
#include "protocols/finger.h"
#include "protocols/ftp.h"
#include "protocols/gopher.h"
#include "protocols/basicauth.h"
#include "protocols/http.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

struct Read {
    int rc;
    std::string host;
    int port;
};

// The host and port each handler reads from scheme://authority/.
Read ViaHttp(const std::string &authority) {
    char *host = nullptr, *path = nullptr;
    int port = 0;
    Read r{HTTP_ParseUrl(Url(("http://" + authority + "/").c_str()), 80, 0, &host, &port, &path),
           host ? host : "", port};
    MEM_Free(host);
    MEM_Free(path);
    return r;
}

Read ViaFtp(const std::string &authority) {
    FtpUrl u;
    Read r{FTP_ParseURL(Url(("ftp://" + authority + "/").c_str()), &u), "", 0};
    if (r.rc == 1) {
        r.host = u.host;
        r.port = u.port;
        FTP_FreeUrl(&u);
    }
    return r;
}

Read ViaGopher(const std::string &authority) {
    char *host = nullptr, *selector = nullptr, type = 0;
    int port = 0;
    Read r{GOPHER_ParseURL(Url(("gopher://" + authority + "/").c_str()), &host, &port, &type,
                           &selector),
           host ? host : "", port};
    MEM_Free(host);
    MEM_Free(selector);
    return r;
}

Read ViaFinger(const std::string &authority) {
    char *host = nullptr, *user = nullptr;
    int port = 0;
    Read r{FINGER_ParseURL(Url(("finger://" + authority + "/").c_str()), &host, &port, &user),
           host ? host : "", port};
    MEM_Free(host);
    MEM_Free(user);
    return r;
}

const struct {
    const char *name;
    Read (*read)(const std::string &);
    int defaultPort;
} kHandlers[] = {
    {"http", ViaHttp, 80},
    {"ftp", ViaFtp, 21},
    {"gopher", ViaGopher, 70},
    {"finger", ViaFinger, 79},
};

TEST(UrlAddress, HostileHostsAndPortsAreRefusedByEveryHandler) {
    const char *const hostile[] = {
        "",              // no host
        ":80",           // a port without a host
        "2130706433",    // one number: the resolver reads 127.0.0.1
        "48121",         // a port's digits taken for a host
        "127.1",         // short dotted forms
        "0x7f.1",        // hexadecimal parts
        "0x7f000001",    //
        "0177.0.0.1",    // octal to some readers, decimal to others
        "1.2.3.4.5",     // five parts
        "256.1.1.1",     // a part above 255
        "1.2.3.4..",     // an address with two final dots
        "h:0",           // ports outside 1-65535
        "h:65536",       //
        "h:2130706433",  //
        "h:99999999999999999999",
        "h:-1",         // signs, blanks and letters in the port
        "h:+80",        //
        "h: 80",        //
        "h:80x",        //
        "a%20b",        // a blank in the host, escaped
        "\\127.0.0.1",  // backslashes
        "a\\b",         //
        "[::1]",        // no IPv6 here
        "h..x",         // empty labels
        ".h",           //
        "h:80:81",      // two ports
        // Bytes no name holds, escaped: refused, never cut at a NUL to a
        // name the cookies would not see.
        "127.0.0.2%00.www.example.org",
        "a%00b",
        "a%01b",
        "a%7fb",
        "a%25b",
        "a%2fb",
        "a%5cb",
        "a%40b",
        "a%3a80",
    };
    for (const auto &handler : kHandlers) {
        for (const char *authority : hostile) {
            const Read r = handler.read(authority);
            EXPECT_EQ(r.rc, RC_UNREADABLE_ADDRESS) << handler.name << "://" << authority << "/";
        }
    }
}

TEST(UrlAddress, ReadableHostsAndPortsPass) {
    const struct {
        const char *authority;
        const char *host;
        int port;  // 0: the scheme's own
    } readable[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"0.0.0.0:1", "0.0.0.0", 1},
        {"h.example.:65535", "h.example", 65535},  // read as the URL's text keeps it
        {"WWW.%45xample.ORG", "www.example.org", 0},
        {"www-1.a_b.example", "www-1.a_b.example", 0},
        {"1e100.net", "1e100.net", 0},
        {"localhost:", "localhost", 0},          // an empty port is the scheme's
        {"127.0.0.1.:8080", "127.0.0.1", 8080},  // a final dot as on a name
    };
    for (const auto &handler : kHandlers) {
        for (const auto &c : readable) {
            const Read r = handler.read(c.authority);
            EXPECT_EQ(r.rc, 1) << handler.name << "://" << c.authority << "/";
            EXPECT_EQ(r.host, c.host) << handler.name << "://" << c.authority << "/";
            EXPECT_EQ(r.port, c.port ? c.port : handler.defaultPort)
                << handler.name << "://" << c.authority << "/";
        }
    }
    // The user part of an ftp: URL is no host: its '@' and ':' are read
    // there, but a backslash before the path makes the URL unreadable.
    EXPECT_EQ(ViaFtp("u:p@127.0.0.1:2121").rc, 1);
    EXPECT_EQ(ViaFtp("u:p@127.0.0.1:2121").port, 2121);
    EXPECT_EQ(ViaFtp("\\\\u:p@127.0.0.1:2121").rc, RC_UNREADABLE_ADDRESS);
    FtpUrl u;
    EXPECT_EQ(FTP_ParseURL(Url("ftp:\\\\u:p@127.0.0.1:2121/"), &u), RC_UNREADABLE_ADDRESS);
}

// Each form of a URL is read one way by the connection, the host that the
// cookies and the history take (URL_GetHost), the credentials key and the
// form shown; a URL the connection cannot read is refused, not read as
// another host.
TEST(UrlAddress, TheConnectionAndEveryOtherReaderReadOneHost) {
    const struct {
        const char *url;
        const char *connect;  // "host:port path"; NULL: refused
        const char *host;     // URL_GetHost
        const char *key;      // the credentials server; NULL: none
        const char *shown;    // URL_ShownForm of the loaded (canonical) URL
    } cases[] = {
        {"http://127.0.0.1.:8080/a", "127.0.0.1:8080 /a", "127.0.0.1", "http://127.0.0.1:8080",
         "http://127.0.0.1:8080/a"},
        {"http://127.0.0.1:8080?x=1", "127.0.0.1:8080 /?x=1", "127.0.0.1", "http://127.0.0.1:8080",
         "http://127.0.0.1:8080/?x=1"},
        {"http://Example.COM.?x=1#top", "example.com:80 /?x=1", "example.com",
         "http://example.com:80", "http://example.com/?x=1"},
        {"http://h:8080#top", "h:8080 /", "h", "http://h:8080", "http://h:8080/"},
        {"http:/127.0.0.2/x", nullptr, "", "http://:80", "http:/127.0.0.2/x"},
        {"http:127.0.0.2/x", nullptr, "", "http://:80", "http:127.0.0.2/x"},
        {"ftp://User:Pw@FTP.Example.:2121/a.html", "ftp.example:2121 a.html", "ftp.example",
         "ftp://ftp.example:2121", "ftp://User@ftp.example:2121/a.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        char *loaded = STR_Dup(c.url);
        char *fragment = nullptr;
        ASSERT_EQ(URL_Canonicalize(&loaded, &fragment), 1);
        MEM_Free(fragment);

        std::string connect;
        char *host = nullptr, *path = nullptr;
        int port = 0, rc;
        if (strncmp(loaded, "ftp:", 4) == 0) {
            FtpUrl u;
            rc = FTP_ParseURL(Url(loaded), &u);
            if (rc == 1) {
                host = STR_Dup(u.host);
                port = u.port;
                path = STR_Dup(u.path);
                FTP_FreeUrl(&u);
            }
        } else {
            rc = HTTP_ParseUrl(Url(loaded), 80, 0, &host, &port, &path);
        }
        if (rc == 1) connect = std::string(host) + ":" + std::to_string(port) + " " + path;
        if (c.connect) {
            EXPECT_EQ(connect, c.connect);
        } else {
            EXPECT_EQ(rc, RC_UNREADABLE_ADDRESS) << connect;
        }
        MEM_Free(host);
        MEM_Free(path);

        char *name = nullptr;
        EXPECT_EQ(URL_GetHost(loaded, &name), 1);
        EXPECT_STREQ(name, c.host);
        MEM_Free(name);

        char *server = nullptr;
        path = nullptr;
        EXPECT_EQ(AUTH_ServerAndPath(Url(loaded), &server, &path) == 1, c.key != nullptr);
        if (c.key) {
            EXPECT_STREQ(server, c.key);
        }
        MEM_Free(server);
        MEM_Free(path);

        char *shown = URL_ShownForm(loaded);
        EXPECT_STREQ(shown, c.shown);
        MEM_Free(shown);
        MEM_Free(loaded);
    }
}

}  // namespace
