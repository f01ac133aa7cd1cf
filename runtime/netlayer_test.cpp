#include "runtime/netlayer.h"

#include <gtest/gtest.h>

namespace {

// A bottom layer that answers a number of its own for each operation and
// remembers which instance it was asked on.
NetInstance *g_asked;
int Answer(NetInstance *net, int answer) {
    g_asked = net;
    return answer;
}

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
        g_asked = nullptr;
        EXPECT_EQ(c.call(&stacked, &status, name, &peer, &list), c.passed);
        EXPECT_EQ(g_asked, &bottom);
        g_asked = nullptr;
        EXPECT_EQ(c.call(&alone, &status, name, &peer, &list), c.missing);
        EXPECT_EQ(c.call(nullptr, &status, name, &peer, &list), c.missing);
        EXPECT_EQ(g_asked, nullptr);
    }
    EXPECT_EQ(NETLAYER_Lower(&stacked), &bottom);
    EXPECT_EQ(NETLAYER_Lower(&alone), nullptr);
    EXPECT_EQ(NETLAYER_Lower(nullptr), nullptr);
}

}  // namespace
