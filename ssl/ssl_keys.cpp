// SSL keys and randomness: cipher kinds and specs, the master key and its
// RSA-encrypted part, session keys, MACs, the record ciphers and the random
// generator.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "crypto/core/tk_algorithm.h"
#include "ssl/ssl_engine.h"

// Makes the secrets of a connection and runs bytes through the ciphers built on them. Random bytes
// fill the master key and part of it is RSA-encrypted for the server. MD5 over the master key,
// challenge and connection id then gives a read and a write key, and RC4 objects are started from
// those. One struct serves both RC4 and RSA, with its encrypt flag choosing the library calls.
// SSL_DeriveKeys reads its inputs from the connection, so they must be in place first. Several
// functions return static or reused buffers, so a caller copies the result before calling again.
struct SslCipher {
    TK_AlgorithmObject *algorithm;
    TK_KeyObject *key;
    TK_AlgorithmObject *random;  // RSA encryption only: the PKCS #1 padding
    unsigned char *out;          // made on first use and reused
    // Zero until EnsureOut allocates out. After that it is both the output limit given to the
    // library and the number of bytes wiped.
    unsigned int out_size;
    int rsa;
    int encrypt;
};

namespace {

enum { kOutSize = 32767, kRandomMax = 256 };

// Sizes are in bytes. The first clear_len bytes of the master key are copied to clear_key as they
// are, and only the rest goes through RSA: a 16-byte key with clear_len 11 leaves 5 bytes to
// encrypt.
struct KindRow {
    int key_len;  // -1 refused
    int key_arg_len;
    int clear_len;
};
// Kinds 0-7 by the first byte of their spec.
const KindRow kKinds[8] = {{-1, 0, 0},  {16, 0, 0}, {16, 0, 11}, {16, 8, 0},
                           {16, 8, 11}, {-1, 0, 0}, {8, 8, 0},   {24, 8, 0}};

// The spec table: only its first entry is supported.
const unsigned char kSpecs[6][3] = {{0x02, 0x00, 0x80}, {0x04, 0x00, 0x80}, {0x01, 0x00, 0x80},
                                    {0x03, 0x00, 0x80}, {0x06, 0x00, 0x40}, {0x07, 0x00, 0xc0}};

// One generator serves the whole process and is made on first use. The buffer below holds the
// latest bytes given out until the next request or SSL_RandomFree.
TK_AlgorithmObject *g_random = nullptr;
unsigned char g_random_out[kRandomMax];

// Bytes from the operating system; false when it cannot give them.
bool SystemRandom(unsigned char *out, size_t n) {
    // getrandom may give fewer bytes than asked, so the loop moves on by what it got, and an
    // interrupted call is simply tried again. When this returns false, the start of out may
    // already have been written.
    while (n) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        n -= (size_t)got;
    }
    return true;
}

// A digest-based generator seeded from the operating system.
TK_AlgorithmObject *NewSeededGenerator() {
    TK_AlgorithmObject *a = nullptr;
    unsigned char seed[kRandomMax];
    // The && chain stops at the first failing step, so the generator is seeded only after it has
    // been set up, and it counts as usable only if the full seed went in.
    bool ok =
        TK_CreateAlgorithm(&a) == 0 && TK_SetAlgorithmInfo(a, TK_AI_MD5Random, nullptr) == 0 &&
        TK_RandomInit(a, TK_MD5RandomChooser, nullptr) == 0 && SystemRandom(seed, sizeof seed) &&
        TK_RandomUpdate(a, seed, sizeof seed, nullptr) == 0;
    // The seed is wiped on success and failure alike, since whoever knows it could repeat the
    // generator's output.
    TK_MemSet(seed, 0, sizeof seed);
    // Callers recognise failure by a null result, so this counts on TK_DestroyAlgorithm clearing
    // the pointer that is returned next.
    if (!ok) TK_DestroyAlgorithm(&a);
    return a;
}

}  // namespace

int SSL_RandomInit(void) {
    if (g_random) return 1;
    g_random = NewSeededGenerator();
    return g_random ? 1 : 0;
}

const unsigned char *SSL_RandomBytes(unsigned int n) {
    if (!g_random && !SSL_RandomInit()) return nullptr;
    // A larger request is cut to 256 bytes without telling the caller, so nobody may ask for more
    // and rely on the length.
    if (n > kRandomMax) n = kRandomMax;
    return TK_RandomGenerate(g_random, g_random_out, n, nullptr) ? nullptr : g_random_out;
}

void SSL_RandomFree(void) {
    TK_DestroyAlgorithm(&g_random);
    TK_MemSet(g_random_out, 0, sizeof g_random_out);
}

// The result is the cipher kind, 2, and not a plain yes. Zero means unsupported.
int SSL_IsSupportedCipher(const unsigned char spec[3]) {
    return memcmp(spec, kSpecs[0], 3) == 0 ? 2 : 0;
}

const unsigned char *SSL_CipherSpec(int kind) {
    // The same three bytes are rewritten by each call, so a second call changes what an earlier
    // pointer shows. A kind other than 2 gives three zero bytes.
    static unsigned char spec[3];
    static const unsigned char none[3] = {0, 0, 0};
    memcpy(spec, kind == 2 ? kSpecs[0] : none, 3);
    return spec;
}

const unsigned char *SSL_ClientCipherSpecs(unsigned int *length) {
    *length = 3;
    return kSpecs[0];
}

// Kinds 0 and 5 are refused before the outputs are touched, so a caller must check the result
// before reading the lengths. Kinds outside 0 to 7 succeed with both lengths zero, which also
// keeps them from indexing the table.
SslResult SSL_CipherKeySizes(int kind, int *key_len, int *key_arg_len) {
    if (kind == 0 || kind == 5) return SslResult::Cipher;
    if (kind < 0 || kind > 7) {
        *key_len = *key_arg_len = 0;
        return SslResult::Ok;
    }
    *key_len = kKinds[kind].key_len;
    *key_arg_len = kKinds[kind].key_arg_len;
    return SslResult::Ok;
}

int SSL_CipherBlockSize(int kind) { return kind >= 3 && kind <= 7 ? 8 : 0; }

// Packs the supported specs to the front of the same array. With nine bytes of which only the last
// three match, bytes 6 to 8 move to 0 and the length becomes 3. One or two odd bytes at the end
// are dropped, and no match leaves a length of zero.
void SSL_FilterCipherSpecs(SslConnection *c) {
    unsigned kept = 0;
    for (unsigned i = 0; i + 3 <= c->server_specs_len; i += 3) {
        if (!SSL_IsSupportedCipher(c->server_specs + i)) continue;
        memmove(c->server_specs + kept, c->server_specs + i, 3);
        kept += 3;
    }
    c->server_specs_len = (uint16_t)kept;
}

SslResult SSL_MakeClientMasterKey(SslConnection *c) {
    int key_len, arg_len;
    if (SSL_CipherKeySizes(c->cipher_kind, &key_len, &arg_len) != SslResult::Ok)
        return SslResult::Cipher;
    const unsigned char *bytes = SSL_RandomBytes((unsigned)key_len);
    if (!bytes) return SslResult::Other;
    // Copied at once, because the request for the key argument below overwrites the shared random
    // buffer.
    memcpy(c->master_key, bytes, (size_t)key_len);
    c->master_key_len = (uint16_t)key_len;
    int clear = c->cipher_kind >= 0 && c->cipher_kind <= 7 ? kKinds[c->cipher_kind].clear_len : 0;
    if (arg_len) {
        if (!(bytes = SSL_RandomBytes((unsigned)arg_len))) return SslResult::Other;
        memcpy(c->key_arg, bytes, (size_t)arg_len);
    }
    c->key_arg_len = (uint16_t)arg_len;
    // Kinds above 7 have no row in the table: they leave here with zero lengths and nothing
    // encrypted.
    if (c->cipher_kind > 7) return SslResult::Ok;
    memcpy(c->clear_key, c->master_key, (size_t)clear);
    c->clear_key_len = (uint16_t)clear;
    unsigned out_len = 0;
    // Only the tail of the master key is encrypted. For kind 4 the key has 16 bytes and 11 are
    // clear, so RSA gets the 5 bytes from offset 11, while kind 2 has no clear part and sends all
    // 16.
    const unsigned char *encrypted =
        SSL_RSAEncrypt(c->master_key + clear, (unsigned)(key_len - clear), c->server_key,
                       c->server_key_len, &out_len);
    if (!encrypted || !out_len) {
        SSL_SetLastError("Couldn't encrypt master key with server's public key");
        return SslResult::Other;
    }
    // The encrypted bytes sit in a static buffer of SSL_RSAEncrypt that its next call overwrites,
    // so the connection gets its own copy.
    c->encrypted_key = static_cast<unsigned char *>(TK_Alloc(out_len));
    if (!c->encrypted_key) {
        SSL_SetLastError("Out of Memory");
        return SslResult::NoMemory;
    }
    memcpy(c->encrypted_key, encrypted, out_len);
    c->encrypted_key_len = (uint16_t)out_len;
    return SslResult::Ok;
}

// MD5 over up to five pieces in the order given, as if they were one string. The 16-byte result is
// allocated here and belongs to the caller, who returns it through SSL_FreeDigest. Null means that
// memory or a digest step failed.
unsigned char *SSL_DigestPieces(const unsigned char *p1, unsigned int l1, const unsigned char *p2,
                                unsigned int l2, const unsigned char *p3, unsigned int l3,
                                const unsigned char *p4, unsigned int l4, const unsigned char *p5,
                                unsigned int l5) {
    const unsigned char *pieces[5] = {p1, p2, p3, p4, p5};
    const unsigned int lens[5] = {l1, l2, l3, l4, l5};
    TK_AlgorithmObject *md5 = nullptr;
    unsigned char *out = static_cast<unsigned char *>(TK_Alloc(16));
    unsigned len = 0;
    bool ok = out && TK_CreateAlgorithm(&md5) == 0 &&
              TK_SetAlgorithmInfo(md5, TK_AI_MD5, nullptr) == 0 &&
              TK_DigestInit(md5, nullptr, TK_MD5Chooser, nullptr) == 0;
    // A null or empty piece is skipped and adds nothing to the hash, which lets callers with fewer
    // inputs fill up with nulls.
    for (int i = 0; ok && i < 5; i++)
        if (pieces[i] && lens[i]) ok = TK_DigestUpdate(md5, pieces[i], lens[i], nullptr) == 0;
    ok = ok && TK_DigestFinal(md5, out, &len, 16, nullptr) == 0 && len == 16;
    TK_DestroyAlgorithm(&md5);
    if (!ok) {
        SSL_FreeDigest(out);
        return nullptr;
    }
    return out;
}

// The order secret, data, padding, sequence is part of the protocol, and both ends must hash the
// same bytes. The sequence must be the record's own number, so the record layer advances its
// counter only after this call.
unsigned char *SSL_ComputeMAC(const unsigned char *secret, unsigned int secret_len,
                              const unsigned char *data, unsigned int data_len,
                              const unsigned char *padding, unsigned int pad_len,
                              const unsigned char sequence[4]) {
    return SSL_DigestPieces(secret, secret_len, data, data_len, padding, pad_len, sequence, 4,
                            nullptr, 0);
}

// Wipes a fixed 16 bytes, so it suits only buffers from SSL_DigestPieces and not the 8- or 24-byte
// session keys.
void SSL_FreeDigest(unsigned char *digest) {
    if (!digest) return;
    TK_MemSet(digest, 0, 16);
    TK_Free(digest);
}

int SSL_KeyMaterial(const unsigned char spec[3], const unsigned char *master,
                    unsigned int master_len, const unsigned char *challenge,
                    unsigned int challenge_len, const unsigned char *connection_id,
                    unsigned int id_len, unsigned char **key_a, int *a_len, unsigned char **key_b,
                    int *b_len) {
    // Hashes master key, one label character, challenge and connection id. The label is what makes
    // the digests differ, and a null label leaves that piece out.
    auto d = [&](const char *label) {
        return SSL_DigestPieces(master, master_len, reinterpret_cast<const unsigned char *>(label),
                                label ? 1 : 0, challenge, challenge_len, connection_id, id_len,
                                nullptr, 0);
    };
    unsigned kind = spec[0];
    bool rc4_like = spec[1] == 0 && spec[2] == 0x80 && kind <= 5;
    bool none = spec[0] == 0 && spec[1] == 0 && spec[2] == 0;
    unsigned char *a = nullptr;
    unsigned char *b = nullptr;
    if (rc4_like || none) {
        a = d("0");
        b = d("1");
        *a_len = *b_len = 16;
    } else if (kind == 6 && spec[2] == 0x40 && (spec[1] == 0 || spec[1] == 1)) {
        unsigned char *one = d(nullptr);
        a = static_cast<unsigned char *>(TK_Alloc(8));
        b = static_cast<unsigned char *>(TK_Alloc(8));
        if (one && a && b) {
            // One 16-byte digest is enough for two 8-byte keys: bytes 0 to 7 become key A and
            // bytes 8 to 15 key B.
            memcpy(a, one, 8);
            memcpy(b, one + 8, 8);
        }
        SSL_FreeDigest(one);
        *a_len = *b_len = 8;
    } else if (kind == 7 && spec[1] == 0 && spec[2] == 0xc0) {
        unsigned char *d0 = d("0");
        unsigned char *d1 = d("1");
        unsigned char *d2 = d("2");
        a = static_cast<unsigned char *>(TK_Alloc(24));
        b = static_cast<unsigned char *>(TK_Alloc(24));
        if (d0 && d1 && d2 && a && b) {
            // Three digests give 48 bytes, cut into two keys of 24. Key A is all of d0 and the
            // first 8 bytes of d1; key B is the last 8 bytes of d1 and all of d2.
            memcpy(a, d0, 16);
            memcpy(a + 16, d1, 8);
            memcpy(b, d1 + 8, 8);
            memcpy(b + 8, d2, 16);
        }
        SSL_FreeDigest(d0);
        SSL_FreeDigest(d1);
        SSL_FreeDigest(d2);
        *a_len = *b_len = 24;
    } else {
        return 0;
    }
    // The key pointers are handed over only as a pair, and the caller then owns both. On a return
    // of 0 they are untouched, though the lengths may have been written.
    if (!a || !b) {
        TK_Free(a);
        TK_Free(b);
        return 0;
    }
    *key_a = a;
    *key_b = b;
    return 1;
}

SslResult SSL_DeriveKeys(SslConnection *c) {
    unsigned char *a = nullptr;
    unsigned char *b = nullptr;
    int a_len = 0, b_len = 0;
    if (!SSL_KeyMaterial(c->chosen_spec, c->master_key, c->master_key_len, c->challenge,
                         c->challenge_len, c->connection_id, c->connection_id_len, &a, &a_len, &b,
                         &b_len))
        return SslResult::Other;
    // Wipes an old key before freeing it. The pointer is taken by reference so that the
    // connection's own field becomes null.
    auto drop = [](unsigned char *&key, int len) {
        if (key) TK_MemSet(key, 0, (unsigned)len);
        TK_Free(key);
        key = nullptr;
    };
    // The old keys go only after the new ones exist, so a failed derivation leaves the
    // connection's keys as they were.
    drop(c->read_key, c->read_key_len);
    drop(c->write_key, c->write_key_len);
    // The client reads what the server writes with key A.
    if (c->role) {
        c->read_key = a, c->read_key_len = a_len;
        c->write_key = b, c->write_key_len = b_len;
    } else {
        c->read_key = b, c->read_key_len = b_len;
        c->write_key = a, c->write_key_len = a_len;
    }
    // From here the record layer treats records in both directions as encrypted, so both ciphers
    // must be started before the next one is read or written.
    c->encrypted = 1;
    return SslResult::Ok;
}

SslCipher *SSL_NewCipher(const unsigned char *key, unsigned int len, int encrypt) {
    SslCipher *c = static_cast<SslCipher *>(TK_Alloc(sizeof(SslCipher)));
    if (!c) return nullptr;
    // Zeroed first, so that a failure part way through setup gives SSL_FreeCipher null pointers
    // and not leftover memory.
    TK_MemSet(c, 0, sizeof *c);
    c->encrypt = encrypt;
    TK_Item item = {const_cast<unsigned char *>(key), len};
    if (TK_CreateAlgorithm(&c->algorithm) || TK_CreateKey(&c->key) ||
        TK_SetAlgorithmInfo(c->algorithm, TK_AI_RC4, nullptr) ||
        TK_SetKeyInfo(c->key, TK_KI_Item, &item) ||
        (encrypt ? TK_EncryptInit(c->algorithm, c->key, TK_RC4EncryptChooser, nullptr)
                 : TK_DecryptInit(c->algorithm, c->key, TK_RC4DecryptChooser, nullptr))) {
        SSL_FreeCipher(c);
        return nullptr;
    }
    return c;
}

// A public key makes an encrypting object and a private key a decrypting one. The key comes in BER
// form and is read back as an RSA key before the algorithm is set up, so a failure to do so ends
// here.
SslCipher *SSL_NewRSACipher(const unsigned char *key, unsigned int len, int public_key) {
    SslCipher *c = static_cast<SslCipher *>(TK_Alloc(sizeof(SslCipher)));
    if (!c) return nullptr;
    TK_MemSet(c, 0, sizeof *c);
    c->rsa = 1;
    c->encrypt = public_key;
    TK_Item item = {const_cast<unsigned char *>(key), len};
    void *check = nullptr;
    bool ok =
        TK_CreateAlgorithm(&c->algorithm) == 0 && TK_CreateKey(&c->key) == 0 &&
        TK_SetKeyInfo(c->key, public_key ? TK_KI_RSAPublicBER : TK_KI_RSAPrivateBER, &item) == 0 &&
        TK_GetKeyInfo(&check, c->key, public_key ? TK_KI_RSAPublic : TK_KI_RSAPrivate) == 0;
    // The padding's random bytes come from a generator seeded by the system.
    if (ok && public_key) ok = (c->random = NewSeededGenerator()) != nullptr;
    if (ok)
        ok = public_key ? TK_SetAlgorithmInfo(c->algorithm, TK_AI_RSAPublicPKCS1, nullptr) == 0 &&
                              TK_EncryptInit(c->algorithm, c->key, TK_FullChooser, nullptr) == 0
                        : TK_SetAlgorithmInfo(c->algorithm, TK_AI_RSAPrivatePKCS1, nullptr) == 0 &&
                              TK_DecryptInit(c->algorithm, c->key, TK_FullChooser, nullptr) == 0;
    if (!ok) {
        SSL_FreeCipher(c);
        return nullptr;
    }
    return c;
}

static bool EnsureOut(SslCipher *c) {
    if (!c->out) {
        c->out = static_cast<unsigned char *>(TK_Alloc(kOutSize));
        if (!c->out) return false;
        c->out_size = kOutSize;
    }
    // Clears the previous result, so a pointer from an earlier update is good only until the next
    // call on the same cipher. For the same reason the input must not lie in this buffer.
    TK_MemSet(c->out, 0, c->out_size);
    return true;
}

const unsigned char *SSL_CipherUpdate(SslCipher *c, const unsigned char *data, unsigned int len,
                                      unsigned int *out_len) {
    *out_len = 0;
    if (!c || !EnsureOut(c)) return nullptr;
    int status = c->encrypt ? TK_EncryptUpdate(c->algorithm, c->out, out_len, c->out_size, data,
                                               len, c->random, nullptr)
                            : TK_DecryptUpdate(c->algorithm, c->out, out_len, c->out_size, data,
                                               len, c->random, nullptr);
    if (status) {
        *out_len = 0;
        return nullptr;
    }
    return c->out;
}

const unsigned char *SSL_CipherFinal(SslCipher *c, unsigned int *out_len) {
    *out_len = 0;
    // Without an earlier update there is no output buffer, and the call fails.
    if (!c || !c->out) return nullptr;
    TK_MemSet(c->out, 0, c->out_size);
    int status =
        c->encrypt
            ? TK_EncryptFinal(c->algorithm, c->out, out_len, c->out_size, c->random, nullptr)
            : TK_DecryptFinal(c->algorithm, c->out, out_len, c->out_size, c->random, nullptr);
    // Failure shows in the null pointer; the length is not reset here, so callers test the pointer
    // first.
    return status ? nullptr : c->out;
}

void SSL_FreeCipher(SslCipher *c) {
    if (!c) return;
    TK_DestroyKey(&c->key);
    TK_DestroyAlgorithm(&c->algorithm);
    TK_DestroyAlgorithm(&c->random);
    if (c->out) {
        // The buffer may hold decrypted data, so it is wiped before it goes back to the allocator.
        TK_MemSet(c->out, 0, c->out_size);
        TK_Free(c->out);
    }
    TK_MemSet(c, 0, sizeof *c);
    TK_Free(c);
}

const unsigned char *SSL_RSAEncrypt(const unsigned char *data, unsigned int len,
                                    const unsigned char *key, unsigned int key_len,
                                    unsigned int *out_len) {
    // Each call overwrites this buffer. An RSA block is as long as the modulus, so 256 bytes fit
    // keys of up to 2048 bits, and a longer result is refused below.
    static unsigned char result[256];
    *out_len = 0;
    SslCipher *rsa = SSL_NewRSACipher(key, key_len, 1);
    if (!rsa) {
        SSL_SetLastError("Couldn't initialize RSA encryption with servers public key");
        return nullptr;
    }
    unsigned n = 0, m = 0;
    const unsigned char *out = SSL_CipherUpdate(rsa, data, len, &n);
    if (out) out = SSL_CipherFinal(rsa, &m);
    bool ok = out && m <= sizeof result;
    if (ok) {
        memcpy(result, out, m);
        *out_len = m;
    }
    SSL_FreeCipher(rsa);
    return ok ? result : nullptr;
}
