// Diffie-Hellman key agreement over primes of up to 1024 bits, and the
// generation of its parameters: p = 2kq + 1 with a large prime factor q of
// p - 1, and a base g of order q.
//
// Implementation codes: 6 peer value longer than the prime, 7 parameter sizes
// out of range, 8 generation failed, 10 output room, 11 wrong state, 14 phase
// out of order, 15 inconsistent parameters; 1 cancelled, 128 out of memory.
#pragma once

#include <cstdint>

#include "crypto/algorithms/bignum.h"
#include "crypto/core/tk_core.h"

// Unsigned big-endian prime and base; private values of private_bits bits.
struct TK_DHKeyAgreeParams {
    TK_Item prime;
    TK_Item base;
    unsigned int private_bits;
};

enum {
    TK_DH_UNUSABLE = 0,
    TK_DH_INITIALISED = 1,
    TK_DH_PUBLIC_MADE = 2,
    TK_DH_AGREED = 3,
};

// The numbers live in the context, so a context must be wiped before it is
// freed. The peer's value has its own place: the base survives Phase 2, and a
// new Phase 1 after an agreement makes a fresh key pair on the same base.
struct TK_DHContext {
    uint32_t state;
    uint32_t k;  // prime length in bytes: every public value and agreed key is k bytes
    uint32_t private_bits;
    uint32_t n;  // digits: k / 2 + 1
    TK_BNDigit prime[TK_BN_MODEXP_DIGITS];
    TK_BNDigit base[TK_BN_MODEXP_DIGITS];
    TK_BNDigit peer[TK_BN_MODEXP_DIGITS];
    TK_BNDigit x[TK_BN_MODEXP_DIGITS];
    TK_BNDigit result[TK_BN_MODEXP_DIGITS];
};

// 15 unless the prime (at most 128 bytes) is at least as long as the base and
// as ceil(private_bits / 8).
int TK_DHInit(TK_DHContext *ctx, const TK_DHKeyAgreeParams *params);
// Makes x from ceil(b/8) random bytes (bits from b upwards cleared) and writes
// y = g^x mod p as k bytes. Accepted in states 1 and 3; 14 in state 2.
int TK_DHPhase1(TK_DHContext *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *random, const TK_Surrender *surrender);
// Writes z = y'^x mod p as k bytes for the peer's y' (at most k bytes).
// Accepted in states 2 and 3; 14 in state 1.
int TK_DHPhase2(TK_DHContext *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *peer, unsigned int peer_len, const TK_Surrender *surrender);
int TK_DHOutputLength(const TK_DHContext *ctx, unsigned int *len);

struct TK_DHParamGenParams {
    unsigned int prime_bits;     // P, 256-1024
    unsigned int subprime_bits;  // Q, 128-1023 and below P
};

struct TK_DHParamResult {
    TK_Item prime;     // ceil(P/8) bytes
    TK_Item subprime;  // ceil(Q/8) bytes
    TK_Item base;      // its significant length
};

struct TK_DHParamContext {
    uint32_t state;
    uint32_t prime_bits;
    uint32_t subprime_bits;
    unsigned char result_bytes[3 * 128];
    TK_DHParamResult result;
    TK_DHKeyAgreeParams agreement;  // {p, g, Q}: ready for TK_DHInit
};

// Random bytes TK_DHParamGenerate needs.
inline unsigned int TK_DHParamRandomLength(unsigned int prime_bits) {
    return 2 * ((prime_bits + 7) / 8);
}
int TK_DHParamInit(TK_DHParamContext *ctx, const TK_DHParamGenParams *params);
int TK_DHParamGenerate(TK_DHParamContext *ctx, TK_DHParamResult **result,
                       const unsigned char *random, const TK_Surrender *surrender);
