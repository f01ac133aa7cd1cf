// Every handler that connects takes the host and port from the URL's one
// reading (URL_Read): started on each spelling of a URL, through a net
// layer that records what it is asked to look up and connect to, it dials
// the record's host and port, or refuses the URL without dialling anything.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/finger.h"
#include "protocols/ftp.h"
#include "protocols/ftppeers.h"
#include "protocols/gopher.h"
#include "protocols/http_harness.h"
#include "protocols/https.h"
#include "protocols/smtp.h"

using httptest::Recorder;

namespace {

// What the handler asked the net layer for: "host:port", "host" alone when
// it looked a host up but never connected, "" when it did neither.
struct Dialled {
    std::string host;
    int port = 0;
    std::string Text() const { return port ? host + ":" + std::to_string(port) : host; }
};

Dialled &Of(NetInstance *net) { return *static_cast<Dialled *>(net->data); }

// Looks every host up as 127.0.0.1 and refuses every connection, so that
// nothing leaves the machine.
int RecordResolve(NetInstance *net, int *status, const char *host, NetAddressList *list) {
    Of(net).host = host ? host : "(null)";
    list->count = 1;
    list->current = 0;
    list->addresses[0] = htonl(INADDR_LOOPBACK);
    *status = 0;
    return 1;
}
int RecordConnect(NetInstance *net, int *status, NetAddressList *, uint16_t port, int *socket) {
    Of(net).port = port;
    *status = -1;
    *socket = -1;
    return 1;
}
int RecordConnectByName(NetInstance *net, int *status, const char *host, uint16_t port,
                        NetAddressList *list, int *socket) {
    RecordResolve(net, status, host, list);
    return RecordConnect(net, status, list, port, socket);
}
int Closed(NetInstance *, int) { return 1; }
int NoData(NetInstance *, int *status, int, char *, int) { return *status = -1, 1; }
int NoSend(NetInstance *, int *status, int, const char *, int) { return *status = -1, 1; }
int NoBuffer(NetInstance *, int *status, int, Buffer *) { return *status = -1, 1; }
int NoListen(NetInstance *, uint16_t) { return -1; }
int NoAccept(NetInstance *, int, uint32_t *) { return -1; }
int NoLookup(NetInstance *, int *status, const char *, NetAddressList *) { return *status = -1; }
int LocalName(NetInstance *, char *buffer) { return buffer[0] = '\0', 1; }
int Gone(NetInstance *, int) { return -1; }
int Peek(NetInstance *, int) { return 0; }

const API_Net kRecordingNet = {
    nullptr,       nullptr,   RecordConnect, RecordConnectByName,
    Closed,        NoData,    NoSend,        NoBuffer,
    NoBuffer,      NoListen,  NoAccept,      NoLookup,
    RecordResolve, LocalName, Gone,          Peek,
    Gone,
};

class UrlSpelling : public httptest::HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(FTP_HandlerEntry.InitializeHandler(7, pair, nullptr, 0), 1);
        ASSERT_EQ(GOPHER_HandlerEntry.InitializeHandler(8, pair, nullptr, 0), 1);
        ASSERT_EQ(FINGER_HandlerEntry.InitializeHandler(6, pair, nullptr, 0), 1);
        ASSERT_EQ(SMTP_HandlerEntry.InitializeHandler(9, pair, nullptr, 0), 1);
        tcp = net;
        recording.api = &kRecordingNet;
        recording.data = &dialled;
        net = &recording;
    }
    void TearDown() override {
        net = tcp;
        SMTP_HandlerEntry.TerminateHandler(9, 0);
        FINGER_HandlerEntry.TerminateHandler(6, 0);
        GOPHER_HandlerEntry.TerminateHandler(8, 0);
        FTP_HandlerEntry.TerminateHandler(7, 0);
        HttpTest::TearDown();
    }
    // Starts the URL on the handler and answers what it dialled, or
    // "refused" when StartRequest would not take it (having dialled
    // nothing).
    std::string Dial(const API_URL *api, const std::string &url) {
        dialled = Dialled();
        Recorder r;
        // The smtp handler needs a sender and a recipient before it dials.
        const int rc = Load(r, url, 0, {{"From", "a@example.org"}, {"To", "b@example.org"}},
                            api == &SMTP_UrlApi ? "PUT" : "GET", {}, api);
        if (rc != 1) return dialled.Text().empty() ? "refused" : "refused after " + dialled.Text();
        EXPECT_TRUE(r.completed) << url;
        return dialled.Text();
    }

    NetInstance recording{};
    NetInstance *tcp = nullptr;
    Dialled dialled;
};

TEST_F(UrlSpelling, EachHandlerDialsTheHostAndPortTheUrlNames) {
    const struct {
        const char *scheme;
        const API_URL *api;
        int port;
    } handlers[] = {
        {"http", &HTTP_UrlApi, 80},     {"https", &HTTPS_UrlApi, 443},  {"ftp", &FTP_UrlApi, 21},
        {"gopher", &GOPHER_UrlApi, 70}, {"finger", &FINGER_UrlApi, 79}, {"smtp", &SMTP_UrlApi, 25},
    };
    // What follows "scheme:"; what is dialled (a final ':' for the scheme's
    // default port, or "refused"). Finger without a host asks its default
    // one, localhost; the mail server takes no user.
    const struct {
        const char *rest;
        const char *dialled;
        const char *finger;  // when finger dials otherwise
        bool user = false;   // names a user
    } spellings[] = {
        {"//127.0.0.1:7079?x", "127.0.0.1:7079", nullptr},
        {"//127.0.0.1:7079#x", "127.0.0.1:7079", nullptr},
        {"//127.0.0.1?@www.example.org/x", "127.0.0.1:", nullptr},
        {"//127.0.0.1#@www.example.org:7079/x", "127.0.0.1:", nullptr},
        // The user part ends at its last '@', whatever the password holds.
        {"//u:p@ss@127.0.0.1:7079/", "127.0.0.1:7079", nullptr, true},
        {"//u:p%40ss@127.0.0.1:7079/", "127.0.0.1:7079", nullptr, true},
        {"//u:p%3Fss@127.0.0.1:7079/", "127.0.0.1:7079", nullptr, true},
        {"//alice@127.0.0.1:7079/x", "127.0.0.1:7079", nullptr, true},
        {"//alice:@127.0.0.1/", "127.0.0.1:", nullptr, true},
        // A '?' or '#' in a password ends the host part there: "u" with the
        // port "p" is no address, and nothing is dialled.
        {"//u:p?ss@127.0.0.1:7079/", "refused", nullptr},
        {"//u:p#ss@127.0.0.1:7079/", "refused", nullptr},
        // Without "//" no host is named.
        {"127.0.0.1:7079/x", "refused", "localhost:79"},
        {"/127.0.0.1:7079/x", "refused", "localhost:79"},
        // Upper case, a final dot and an empty port read as the name.
        {"//LOCALHOST:7079/X", "localhost:7079", nullptr},
        {"//localhost.:7079/", "localhost:7079", nullptr},
        {"//Example.ORG./", "example.org:", nullptr},
        {"//127.0.0.1:/", "127.0.0.1:", nullptr},
        // What no reading takes for an address.
        {"//127.1:7079/", "refused", nullptr},
        {"//127.0.0.1:70790/", "refused", nullptr},
        {"//a%00b/", "refused", nullptr},
        {"//\\\\u@127.0.0.1/", "refused", nullptr},
    };
    for (const auto &h : handlers) {
        for (const auto &s : spellings) {
            for (const bool upper : {false, true}) {
                std::string scheme = h.scheme;
                if (upper)
                    for (char &c : scheme) c = char(toupper(c));
                const std::string url = scheme + ":" + s.rest;
                SCOPED_TRACE(url);
                std::string expected = s.finger && h.api == &FINGER_UrlApi ? s.finger : s.dialled;
                if (s.user && h.api == &SMTP_UrlApi) expected = "refused";
                if (!expected.empty() && expected.back() == ':') expected += std::to_string(h.port);
                EXPECT_EQ(Dial(h.api, url), expected);
            }
        }
    }
}

}  // namespace
