/*
 * Checks the forwarding functions and the wording of connect failures without touching a network.
 * A fake bottom layer answers a different number for each operation and records the instance it
 * was called on, so a test can tell both which operation ran and on which layer. The instances are
 * linked by hand into short chains, and tables of cases run through them.
 */
#include "runtime/netlayer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// A bottom layer that answers a number of its own for each operation and
// remembers which instance it was asked on.
NetInstance *g_asked;
// Shared by all the fake operations; g_asked holds just the latest call, so a test clears it
// before the call it wants to judge.
int Answer(NetInstance *net, int answer) {
    g_asked = net;
    return answer;
}

// The lambdas capture nothing and so convert to the plain function pointers of the table. Entries
// not set here stay null.
const API_Net kBottom = [] {
    API_Net t{};
    t.Listen = [](NetInstance *n, uint16_t) { return Answer(n, 50); };
    t.Accept = [](NetInstance *n, int, uint32_t *) { return Answer(n, 51); };
    t.ResolveSync = [](NetInstance *n, int *, const char *, NetAddressList *) {
        return Answer(n, 52);
    };
    t.Resolve = [](NetInstance *n, int *, const char *, NetAddressList *) { return Answer(n, 53); };
    t.GetLocalHostName = [](NetInstance *n, char *) { return Answer(n, 54); };
    t.Drain = [](NetInstance *n, int) { return Answer(n, 55); };
    t.Reserved16 = [](NetInstance *n, int) { return Answer(n, 57); };
    return t;
}();

TEST(NetLayer, PassesDownOrAnswersForAMissingLayer) {
    NetInstance bottom = {&kBottom, nullptr, nullptr, {}};
    // Has a working table of its own but nothing below it. A function that called its own layer by
    // mistake would answer 50 here, say, and not the -1 expected of Listen.
    NetInstance alone = {&kBottom, nullptr, nullptr, {}};
    NetInstance stacked = {&kBottom, nullptr, &bottom, {}};
    char name[64];
    uint32_t peer = 0;
    int status = 0;
    NetAddressList list{};
    const struct {
        const char *what;
        int (*call)(NetInstance *, int *, char *, uint32_t *, NetAddressList *);
        int passed, missing;
    } cases[] = {
        {"Listen",
         [](NetInstance *n, int *, char *, uint32_t *, NetAddressList *) {
             // Each wrapper brings one operation to the common signature of the table and ignores
             // the arguments it has no use for.
             return NETLAYER_Listen(n, 80);
         },
         50, -1},
        {"Accept",
         [](NetInstance *n, int *, char *, uint32_t *p, NetAddressList *) {
             return NETLAYER_Accept(n, 3, p);
         },
         51, -1},
        {"ResolveSync",
         [](NetInstance *n, int *s, char *, uint32_t *, NetAddressList *l) {
             return NETLAYER_ResolveSync(n, s, "h", l);
         },
         52, -2},
        {"Resolve",
         [](NetInstance *n, int *s, char *, uint32_t *, NetAddressList *l) {
             return NETLAYER_Resolve(n, s, "h", l);
         },
         53, 0},
        {"GetLocalHostName",
         [](NetInstance *n, int *, char *b, uint32_t *, NetAddressList *) {
             return NETLAYER_GetLocalHostName(n, b);
         },
         54, -2},
        {"Drain",
         [](NetInstance *n, int *, char *, uint32_t *, NetAddressList *) {
             return NETLAYER_Drain(n, 3);
         },
         55, -1},
        {"Reserved16",
         [](NetInstance *n, int *, char *, uint32_t *, NetAddressList *) {
             return NETLAYER_Reserved16(n, 3);
         },
         57, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a pointer left by the case before cannot pass for this one's.
        g_asked = nullptr;
        EXPECT_EQ(c.call(&stacked, &status, name, &peer, &list), c.passed);
        // The lower layer must be handed its own instance, not the stacked one the caller passed.
        EXPECT_EQ(g_asked, &bottom);
        g_asked = nullptr;
        EXPECT_EQ(c.call(&alone, &status, name, &peer, &list), c.missing);
        EXPECT_EQ(c.call(nullptr, &status, name, &peer, &list), c.missing);
        // Neither call above may reach an operation: the answer came from the forwarding function
        // itself.
        EXPECT_EQ(g_asked, nullptr);
    }
    EXPECT_EQ(NETLAYER_Lower(&stacked), &bottom);
    EXPECT_EQ(NETLAYER_Lower(&alone), nullptr);
    EXPECT_EQ(NETLAYER_Lower(nullptr), nullptr);
}

// A failed connect says why: a layer's own reason first (the certificate
// the ssl layer refused), else the system's reason the list kept, with the
// host and port; a host of any length leaves the reason readable.
TEST(NetLayer, AConnectFailureNamesTheLayersOrTheSystemsReason) {
    NetInstance bottom = {&kBottom, nullptr, nullptr, {}};
    NetInstance ssl = {&kBottom, nullptr, &bottom, "Certificate was issued to another server"};
    NetAddressList refused{}, unknown{};
    // `unknown` keeps its connectError of 0, which means that the system gave no reason.
    refused.connectError = ECONNREFUSED;
    // Far longer than `out`: uncut, the name alone would fill the 512 bytes and push the reason
    // out.
    const std::string longHost(100000, 'h');
    char out[512];
    const struct {
        const NetInstance *net;
        const NetAddressList *list;
        const char *host;
        int written;
        std::string text;
    } cases[] = {
        {&ssl, &refused, "h", 1, "Certificate was issued to another server"},
        {&bottom, &refused, "127.0.0.1", 1,
         "The connection to 127.0.0.1 port 8080 failed: Connection refused."},
        {&bottom, &unknown, "h", 0, ""},
        {&bottom, nullptr, "h", 0, ""},
        {&bottom, &refused, longHost.c_str(), 1,
         "The connection to " + longHost.substr(0, 255) + " port 8080 failed: Connection refused."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NETLAYER_ConnectFailure(c.net, c.list, c.host, 8080, out, sizeof out), c.written)
            << c.text;
        // `out` is shared by all cases, so the ones that answer 0 also prove that the text of the
        // case before was cleared.
        EXPECT_EQ(out, c.text);
    }
    // Cut to the room given.
    EXPECT_EQ(NETLAYER_ConnectFailure(&bottom, &refused, "h", 80, out, 8), 1);
    EXPECT_STREQ(out, "The con");
}

}  // namespace
