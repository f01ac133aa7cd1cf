// The toolkit's own algorithms: a shift-register keyed MAC of configurable
// length, a second 16-byte digest built like MD2, and RC4 that appends an
// encrypted keyed MAC to the data. All three read TK_MixPermutation.
#pragma once

#include <cstdint>

#include "crypto/algorithms/rc4.h"
#include "crypto/core/tk_core.h"

// A fixed permutation of 0-255 (distinct from MD2's table).
extern const unsigned char TK_MixPermutation[256];

// Keyed MAC context: the MAC length n, followed in memory by the n-byte
// register; allocate TK_KeyedMACContextSize(n) bytes for it.
struct TK_KeyedMAC {
    uint32_t length;
};

inline unsigned int TK_KeyedMACContextSize(unsigned int n) {
    return (unsigned)sizeof(TK_KeyedMAC) + n;
}
inline unsigned char *TK_KeyedMACRegister(TK_KeyedMAC *ctx) {
    return reinterpret_cast<unsigned char *>(ctx) + sizeof(TK_KeyedMAC);
}

void TK_KeyedMACInit(TK_KeyedMAC *ctx, unsigned int n);
// Each byte b: t = P[r0 ^ r1]; the register moves one byte towards its start;
// the new last byte is t ^ b.
void TK_KeyedMACUpdate(TK_KeyedMAC *ctx, const unsigned char *data, unsigned int len);
// Writes the n register bytes (10 when out_max < n) and zeroes the register.
int TK_KeyedMACFinal(TK_KeyedMAC *ctx, unsigned char *out, unsigned int *out_len,
                     unsigned int out_max);

// The second digest: the MD2 procedure with TK_MixPermutation in its block step.
struct TK_AltDigestContext {
    unsigned char state[16];
    unsigned char checksum[16];
    uint32_t count;
    unsigned char buffer[16];
};

void TK_AltDigestInit(TK_AltDigestContext *ctx);
void TK_AltDigestUpdate(TK_AltDigestContext *ctx, const unsigned char *data, unsigned int len);
// Writes 16 bytes and zeroes the context.
void TK_AltDigestFinal(TK_AltDigestContext *ctx, unsigned char out[16]);
void TK_AltDigestTransform(unsigned char state[16], unsigned char checksum[16],
                           const unsigned char block[16]);

// RC4 with MAC: the key followed by the salt keys both RC4 and the MAC;
// encryption appends the RC4-encrypted MAC of the plaintext (m bytes).
struct TK_RC4MACParams {
    const unsigned char *salt;  // may be null
    unsigned int salt_len;
    unsigned int mac_length;  // m, 2-16
};

struct TK_RC4MACContext {
    TK_RC4Context rc4;
    TK_KeyedMAC mac;
    unsigned char mac_register[16];  // the MAC's register, right behind it
    uint32_t mac_length;
    uint32_t held_count;
    unsigned char held[16];
    unsigned char scratch[16];
    // followed by the key and the salt when a salt is given
};

// Bytes to allocate for a context with a salt of salt_len bytes.
inline unsigned int TK_RC4MACContextSize(unsigned int key_len, unsigned int salt_len) {
    return (unsigned)sizeof(TK_RC4MACContext) + (salt_len ? key_len + salt_len : 0);
}

// Results: 5 MAC mismatch, 6 wrong held count at Final, 10 output room,
// 11 RC4 not keyed.
void TK_RC4MACInit(TK_RC4MACContext *ctx, const TK_Item *key, const TK_RC4MACParams *params);
int TK_RC4MACEncryptUpdate(TK_RC4MACContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_RC4MACEncryptFinal(TK_RC4MACContext *ctx, unsigned char *out, unsigned int *out_len,
                          unsigned int out_max);
int TK_RC4MACDecryptUpdate(TK_RC4MACContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_RC4MACDecryptFinal(TK_RC4MACContext *ctx);
