// The record layer between two engine ends over an in-memory wire, the
// session cache, and the handshake's name handling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/core/tk_core.h"
#include "ssl/ssl_engine.h"

namespace {

// One wire per direction, chosen by the socket number.
std::string g_wire[2];

void WireRead(int *status, int socket, unsigned char *buffer, int n, void *) {
    std::string &w = g_wire[socket];
    int got = n < (int)w.size() ? n : (int)w.size();
    memcpy(buffer, w.data(), (size_t)got);
    w.erase(0, (size_t)got);
    *status = got;
}

void WireWrite(int *status, int socket, unsigned char *buffer, int n, void *) {
    g_wire[socket].append(reinterpret_cast<char *>(buffer), (size_t)n);
    *status = n;
}

// A client end writing to wire 0 and reading wire 1, and a server end the
// other way round, both with keys from the same master key.
struct Pair {
    SslConnection *client = SSL_New();
    SslConnection *server = SSL_New();
    Pair() {
        g_wire[0].clear();
        g_wire[1].clear();
        SSL_SetIOHooks(WireRead, WireWrite);
        Setup(client, 1);
        Setup(server, 0);
        client->socket = 0;  // writes to wire 0; reads are redirected below
        server->socket = 0;
    }
    static void Setup(SslConnection *c, uint32_t role) {
        c->role = role;
        c->cipher_kind = 2;
        memcpy(c->chosen_spec, "\x02\x00\x80", 3);
        memset(c->master_key, 0x42, 16);
        c->master_key_len = 16;
        memset(c->challenge, 0x17, 16);
        c->challenge_len = 16;
        memset(c->connection_id, 0x99, 16);
        c->connection_id_len = 16;
        ASSERT_EQ(SslResult::Ok, SSL_DeriveKeys(c));
        ASSERT_EQ(SslResult::Ok, SSL_StartWriteCipher(c));
        ASSERT_EQ(SslResult::Ok, SSL_StartReadCipher(c));
        c->flags = SSL_HS_DONE;
    }
    ~Pair() {
        SSL_Destroy(client);
        SSL_Destroy(server);
    }
    // Sends from the client; answers the total, or -1 when it failed.
    int Send(const std::string &data) {
        SslStatus status = SslStatus::Again;
        int total = 0;
        for (int i = 0; i < 100 && status == SslStatus::Again; i++)
            total = SSL_Send(&status, client, reinterpret_cast<const unsigned char *>(data.data()),
                             (int)data.size());
        return status == SslStatus::Done ? total : -1;
    }
    // What the server end reads from wire 0, in pieces of at most `chunk`;
    // *failed when it failed.
    std::string Receive(int chunk, bool *failed) {
        std::string out;
        std::vector<unsigned char> buffer((size_t)chunk);
        *failed = false;
        for (int i = 0; i < 100000; i++) {
            SslStatus status = SslStatus::Again;
            int n = SSL_Recv(&status, server, buffer.data(), chunk);
            if (status == SslStatus::Failed) {
                *failed = true;
                break;
            }
            if (status == SslStatus::Done && n == 0) break;
            out.append(reinterpret_cast<char *>(buffer.data()), (size_t)n);
        }
        return out;
    }
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + 1);
    return s;
}

// The body lengths of the two-byte-header records on a wire.
std::vector<unsigned> RecordLengths(const std::string &wire) {
    std::vector<unsigned> out;
    for (size_t at = 0; at + 2 <= wire.size();) {
        unsigned len = ((unsigned char)wire[at] & 0x7f) << 8 | (unsigned char)wire[at + 1];
        out.push_back(len);
        at += 2 + len;
    }
    return out;
}

TEST(Records, EncryptedDataIsSplitAt16356BytesAndReadBackInAnyPieces) {
    struct Case {
        size_t size;
        std::vector<unsigned> bodies;
        int chunk;
    } cases[] = {
        {16356, {16372}, 100000},
        {16357, {16372, 17}, 100000},
        {40000, {16372, 16372, 7304}, 7},
        {1, {17}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        Pair p;
        std::string data = Pattern(c.size);
        EXPECT_EQ((int)c.size, p.Send(data));
        EXPECT_EQ(c.bodies, RecordLengths(g_wire[0]));
        bool failed = true;
        EXPECT_TRUE(data == p.Receive(c.chunk, &failed));
        EXPECT_FALSE(failed) << SSL_GetLastError();
    }
}

TEST(Records, AChangedReplayedOrEmptyRecordIsCaught) {
    {
        Pair p;
        ASSERT_EQ(5, p.Send("hello"));
        g_wire[0][10] ^= 0x01;
        bool failed = false;
        p.Receive(100, &failed);
        EXPECT_TRUE(failed);
        EXPECT_STREQ("An I/O error has occured.  Please try again later.", SSL_GetLastError());
    }
    {
        // The same record twice: the second carries the wrong sequence number.
        Pair p;
        ASSERT_EQ(5, p.Send("hello"));
        g_wire[0] += g_wire[0];
        bool failed = false;
        EXPECT_EQ("hello", p.Receive(100, &failed));
        EXPECT_TRUE(failed);
    }
    {
        // An encrypted record too short for its MAC fails before anything is read from it.
        Pair p;
        g_wire[0] = std::string(
            "\x80\x05"
            "abcde",
            7);
        bool failed = false;
        p.Receive(100, &failed);
        EXPECT_TRUE(failed);
    }
}

TEST(Records, SequenceNumbersCarryAcrossBytes) {
    unsigned char counter[4] = {0, 0, 0, 0xff};
    SSL_NextSequence(counter);
    EXPECT_EQ(0, memcmp(counter, "\x00\x00\x01\x00", 4));
    memset(counter, 0xff, 4);
    SSL_NextSequence(counter);
    EXPECT_EQ(0, memcmp(counter, "\x00\x00\x00\x00", 4));
}

int64_t g_now = 1000;
int64_t Now() { return g_now; }

TEST(SessionCache, SessionsAreFoundByTheirExactHostAndPortWithinTheTimeout) {
    SSL_CacheSetClock(Now);
    SSL_CacheSetTimeout(100);
    SSL_CacheSetSize(2);
    ASSERT_EQ(SslResult::Ok, SSL_CacheInit());
    unsigned char id[16], key[16];
    memset(id, 1, 16);
    memset(key, 2, 16);
    g_now = 1000;
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, "example.com", 443);
    EXPECT_NE(nullptr, SSL_CacheFindByName("example.com", 443));
    EXPECT_EQ(nullptr, SSL_CacheFindByName("example.com", 8443));
    EXPECT_EQ(nullptr, SSL_CacheFindByName("example.co", 443));
    EXPECT_EQ(nullptr, SSL_CacheFindByName("example.com.evil", 443));
    g_now = 1100;
    EXPECT_NE(nullptr, SSL_CacheFindByName("example.com", 443));
    g_now = 1101;
    EXPECT_EQ(nullptr, SSL_CacheFindByName("example.com", 443)) << "past its timeout";
    // A full cache gives the oldest slot to a new server.
    g_now = 2000;
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, "a.example", 443);
    g_now = 2001;
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, "b.example", 443);
    g_now = 2002;
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, "c.example", 443);
    EXPECT_EQ(nullptr, SSL_CacheFindByName("a.example", 443));
    EXPECT_NE(nullptr, SSL_CacheFindByName("b.example", 443));
    EXPECT_NE(nullptr, SSL_CacheFindByName("c.example", 443));
    SSL_CacheFree();
    SSL_CacheSetClock(nullptr);
    SSL_CacheSetSize(128);
}

TEST(Handshake, AServerNameIsKeptWhole) {
    SslConnection *c = SSL_New();
    std::string name = std::string(63, 'h') + ".example";
    SSL_SetServerName(c, name.c_str(), 443);
    EXPECT_EQ(name, c->server_name);
    SSL_SetServerName(c, "short.example", 443);
    EXPECT_STREQ("short.example", c->server_name);
    SSL_Destroy(c);
}

// Long names are keys whole: two that share their first 63 (or 255)
// characters are two servers, and a name no entry can hold is not cached.
TEST(SessionCache, LongHostNamesAreKeyedWholeOrNotAtAll) {
    SSL_CacheSetClock(Now);
    SSL_CacheSetSize(4);
    ASSERT_EQ(SslResult::Ok, SSL_CacheInit());
    unsigned char id[16], key[16];
    memset(id, 1, 16);
    memset(key, 2, 16);
    g_now = 1000;
    std::string a63(63, 'a');
    std::string attacker = a63 + ".attacker.example", victim = a63 + ".victim.example";
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, attacker.c_str(), 443);
    EXPECT_NE(nullptr, SSL_CacheFindByName(attacker.c_str(), 443));
    EXPECT_EQ(nullptr, SSL_CacheFindByName(victim.c_str(), 443));
    EXPECT_EQ(nullptr, SSL_CacheFindByName(a63.c_str(), 443));
    std::string longest(SSL_SERVER_NAME - 1, 'b'), too_long(SSL_SERVER_NAME, 'b');
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, longest.c_str(), 443);
    EXPECT_NE(nullptr, SSL_CacheFindByName(longest.c_str(), 443));
    SSL_CacheStoreByName(id, 16, key, 16, nullptr, 0, 2, too_long.c_str(), 8443);
    EXPECT_EQ(nullptr, SSL_CacheFindByName(too_long.c_str(), 8443));
    EXPECT_EQ(nullptr, SSL_CacheFindByName(longest.c_str(), 8443));
    // A removal names the session as well as the host and port.
    unsigned char other[16];
    memset(other, 9, 16);
    SSL_CacheRemoveSession(attacker.c_str(), 443, other, 16);
    SSL_CacheRemoveSession(attacker.c_str(), 8443, id, 16);
    EXPECT_NE(nullptr, SSL_CacheFindByName(attacker.c_str(), 443));
    SSL_CacheRemoveSession(attacker.c_str(), 443, id, 16);
    EXPECT_EQ(nullptr, SSL_CacheFindByName(attacker.c_str(), 443));
    EXPECT_NE(nullptr, SSL_CacheFindByName(longest.c_str(), 443));
    SSL_CacheFree();
    SSL_CacheSetClock(nullptr);
    SSL_CacheSetSize(128);
}

}  // namespace
