// The session cache: sessions the servers named, kept in memory by host
// and port so a later connection can resume without the RSA exchange. The
// key is the whole host name: a name too long for an entry is not cached,
// since a cut one would let one server's session answer for another.
#include <cstring>
#include <ctime>

#include "crypto/core/tk_core.h"
#include "ssl/ssl_engine.h"

namespace {

SslCacheEntry *g_table = nullptr;
int g_size = 128;
int g_timeout = 100;
bool g_created = false;

int64_t SystemNow() { return (int64_t)time(nullptr); }
int64_t (*g_now)() = SystemNow;

// A name an entry holds whole; none is held whole too (an empty key).
bool Fits(const char *name) { return !name || strlen(name) < sizeof(SslCacheEntry::server_name); }

bool Expired(const SslCacheEntry &e, int64_t now) { return e.time_stored < now - g_timeout; }

void Fill(SslCacheEntry *e, int64_t now, const unsigned char *id, unsigned id_len,
          const unsigned char *key, unsigned key_len, const unsigned char *arg, unsigned arg_len,
          int kind, const char *name, uint16_t port) {
    TK_MemSet(e, 0, sizeof *e);
    e->in_use = 1;
    e->time_stored = now;
    if (id_len > sizeof e->session_id) id_len = sizeof e->session_id;
    if (key_len > sizeof e->master_key) key_len = sizeof e->master_key;
    if (arg_len > sizeof e->key_arg) arg_len = sizeof e->key_arg;
    TK_MemCopy(e->session_id, id, id_len);
    TK_MemCopy(e->master_key, key, key_len);
    TK_MemCopy(e->key_arg, arg, arg_len);
    e->session_id_len = (uint16_t)id_len;
    e->master_key_len = (uint16_t)key_len;
    e->key_arg_len = (uint16_t)arg_len;
    e->cipher_kind = kind;
    if (name) memcpy(e->server_name, name, strlen(name) + 1);
    e->server_port = port;
}

// The first free or expired slot, else the oldest (the lowest index on a tie).
SslCacheEntry *ChooseSlot(int64_t now) {
    SslCacheEntry *oldest = nullptr;
    for (int i = 0; i < g_size; i++) {
        SslCacheEntry &e = g_table[i];
        if (!e.in_use || Expired(e, now)) return &e;
        if (!oldest || e.time_stored < oldest->time_stored) oldest = &e;
    }
    return oldest;
}

}  // namespace

void SSL_CacheSetSize(int n) { g_size = n; }

int SSL_CacheSetTimeout(int seconds) { return g_timeout = seconds; }

void SSL_CacheSetClock(int64_t (*now)(void)) { g_now = now ? now : SystemNow; }

SslResult SSL_CacheInit(void) {
    if (g_created) {
        SSL_SetLastError("SSL cache has already been initialized");
        return SslResult::Other;
    }
    if (g_size <= 0) {
        g_size = 0;
    } else {
        g_table = static_cast<SslCacheEntry *>(
            TK_Alloc((unsigned)g_size * (unsigned)sizeof(SslCacheEntry)));
        if (!g_table) {
            SSL_SetLastError("Couldn't allocate memory for SSL cache");
            g_size = 0;
            return SslResult::NoMemory;
        }
        TK_MemSet(g_table, 0, (unsigned)g_size * (unsigned)sizeof(SslCacheEntry));
    }
    g_created = true;
    return SslResult::Ok;
}

void SSL_CacheFree(void) {
    if (g_table) {
        TK_MemSet(g_table, 0, (unsigned)g_size * (unsigned)sizeof(SslCacheEntry));
        TK_Free(g_table);
    }
    g_table = nullptr;
    g_created = false;
}

void SSL_CacheClearEntry(int index) {
    if (g_table && index >= 0 && index < g_size)
        TK_MemSet(&g_table[index], 0, sizeof(SslCacheEntry));
}

void SSL_CacheStoreByName(const unsigned char *session_id, unsigned int id_len,
                          const unsigned char *master_key, unsigned int key_len,
                          const unsigned char *key_arg, unsigned int arg_len, int cipher_kind,
                          const char *server_name, uint16_t port) {
    if (!g_table || g_size == 0 || !Fits(server_name)) return;
    int64_t now = g_now();
    SslCacheEntry *slot = nullptr;
    if (server_name && server_name[0]) {
        for (int i = 0; i < g_size && !slot; i++)
            if (g_table[i].in_use && g_table[i].server_port == port &&
                strcmp(g_table[i].server_name, server_name) == 0)
                slot = &g_table[i];
    }
    if (!slot) slot = ChooseSlot(now);
    Fill(slot, now, session_id, id_len, master_key, key_len, key_arg, arg_len, cipher_kind,
         server_name, port);
}

SslCacheEntry *SSL_CacheFindByName(const char *server_name, uint16_t port) {
    if (!g_table || !server_name || !server_name[0] || !Fits(server_name)) return nullptr;
    int64_t now = g_now();
    for (int i = 0; i < g_size; i++) {
        SslCacheEntry &e = g_table[i];
        // The very host and port, and a session still within its timeout.
        if (e.in_use && e.server_port == port && strcmp(e.server_name, server_name) == 0) {
            if (!Expired(e, now)) return &e;
            SSL_CacheClearEntry(i);
            return nullptr;
        }
    }
    return nullptr;
}

void SSL_CacheRemoveSession(const char *server_name, uint16_t port, const unsigned char *session_id,
                            unsigned int id_len) {
    if (!g_table || !server_name || !session_id) return;
    for (int i = 0; i < g_size; i++) {
        SslCacheEntry &e = g_table[i];
        if (e.in_use && e.server_port == port && strcmp(e.server_name, server_name) == 0 &&
            e.session_id_len == id_len && memcmp(e.session_id, session_id, id_len) == 0)
            SSL_CacheClearEntry(i);
    }
}
