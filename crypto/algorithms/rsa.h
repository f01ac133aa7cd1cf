// Raw RSA for moduli of at most 1024 bits: the public operation, the private
// operation by the Chinese remainder theorem, key-pair generation and the
// probable-prime search it shares with Diffie-Hellman parameter generation.
//
// Every input and output block is exactly k bytes, big-endian, where k is the
// byte length of the modulus. Padding and DigestInfo belong to the method
// layer above. Results are implementation codes (tk_core.h): 3 even public
// exponent, 4 exponent too long, 5 block not below the modulus, 6 partial
// block at Final, 7 modulus length, 8 no prime found or degenerate result,
// 10 output room, 13 a key item does not fit or is no part of a key (an
// even prime, a modulus other than pq), 2 no random bytes for the
// blinding, 1 cancelled, 128 out of memory.
#pragma once

#include <cstdint>

#include "crypto/algorithms/bignum.h"
#include "crypto/algorithms/digest_random.h"
#include "crypto/core/tk_core.h"

// Key data as unsigned big-endian byte strings; the caller keeps the bytes.
struct TK_RSAPublicKey {
    TK_Item modulus;
    TK_Item exponent;
};

struct TK_RSAPrivateKey {
    TK_Item modulus;
    TK_Item prime[2];           // p (the larger), q
    TK_Item prime_exponent[2];  // d mod (p - 1), d mod (q - 1)
    TK_Item coefficient;        // q^-1 mod p
};

struct TK_RSAPublicContext {
    uint32_t k;                 // block length in bytes
    unsigned char buffer[128];  // a partial input block
    uint32_t buffered;
    uint32_t n;  // digits: bits(modulus) / 16 + 1
    TK_BNDigit modulus[65];
    TK_BNDigit exponent[65];
    TK_BNModulus constants;  // of the modulus, made once at Init
};

// Blocks one blinding pair serves before a fresh one is drawn.
enum { TK_RSA_BLINDING_USES = 32 };

// The private operation is blinded: each block is multiplied by `blind`
// before the exponentiation and the result by `unblind` = blind^-d after
// it, so what the exponentiation works on is unknown outside. The pair is
// drawn at the first block (blind at random below the modulus, unblind by
// the Chinese remainder theorem with the exponents p - 1 - dP and
// q - 1 - dQ, which needs no public exponent), then squared for each later
// block, and drawn afresh after TK_RSA_BLINDING_USES blocks. Both are kept
// in Montgomery form (times R = 2^(64 w) mod the modulus, w its 64-bit
// words), so that each of their products is a single Montgomery product.
// The random generator is seeded from the system at Init and must not be
// copied.
struct TK_RSAPrivateContext {
    uint32_t k;
    unsigned char buffer[128];
    uint32_t buffered;
    uint32_t n;              // digits of the first prime: bits(p) / 16 + 1
    TK_BNDigit modulus[66];  // 2n digits
    TK_BNDigit p[33], q[33], dP[33], dQ[33], qInv[33];  // dP, dQ and qInv reduced
    TK_BNDigit unblind_dP[33], unblind_dQ[33];          // p - 1 - dP, q - 1 - dQ
    TK_BNDigit blind[66], unblind[66];                  // 2n digits, times R
    uint32_t blind_uses;     // blocks the pair has served; 0 before the first
    TK_BNModulus constants;  // of the modulus, for the blinding's products
    TK_MD5Random random;
};

struct TK_RSAKeyGenParams {
    unsigned int modulus_bits;  // L
    TK_Item public_exponent;
};

// The generated key, in PKCS #1 order, each item pointing into the context's
// result bytes: modulus, public and private exponent of ceil(L/8) bytes, then
// p, q, dP, dQ, qInv of ceil(ceil(L/2)/8) bytes, zero-padded on the left.
struct TK_RSAKeyPair {
    TK_Item modulus;
    TK_Item public_exponent;
    TK_Item private_exponent;
    TK_Item prime[2];
    TK_Item prime_exponent[2];
    TK_Item coefficient;
};

struct TK_RSAKeyGenContext {
    uint32_t modulus_bits;
    TK_BNDigit modulus[65], public_exponent[65], private_exponent[65];
    TK_BNDigit prime[2][33], dP[33], dQ[33], qInv[33];
    TK_RSAKeyPair result;
    unsigned char result_bytes[3 * 128 + 5 * 64];
};

int TK_RSAPublicInit(TK_RSAPublicContext *ctx, const TK_RSAPublicKey *key);
// Transforms every complete k-byte block of buffered + new input; out_len gets
// k times the blocks done. A failing block ends the call with its code.
int TK_RSAPublicUpdate(TK_RSAPublicContext *ctx, unsigned char *out, unsigned int *out_len,
                       unsigned int out_max, const unsigned char *in, unsigned int in_len,
                       const TK_Surrender *surrender);
int TK_RSAPublicFinal(TK_RSAPublicContext *ctx);  // 6 when input is buffered
int TK_RSAPublicBlock(TK_RSAPublicContext *ctx, unsigned char *out, unsigned int *out_len,
                      unsigned int out_max, const unsigned char *block,
                      const TK_Surrender *surrender);

// 13 also for parts that do not belong to one key: p = q, qInv q not 1 mod
// p, dP or dQ not prime to p - 1 or q - 1, or not residues of one exponent.
// The CRT form holds no public exponent, so nothing here ties dP and dQ to
// the key's e: a wrong dP and dQ that are residues of one other exponent
// form a sound key for another e, pass, and give blocks that e does not
// undo. Only TK_RSACheckKeyPair, given e and d, can tell.
int TK_RSAPrivateInit(TK_RSAPrivateContext *ctx, const TK_RSAPrivateKey *key);
// Checks a whole private key as the private Init does, and besides that
// dP = d mod (p - 1), dQ = d mod (q - 1) and e dP = e dQ = 1 modulo p - 1
// and q - 1: 0, 13 when a part does not belong, 7 or 128.
int TK_RSACheckKeyPair(const TK_RSAKeyPair *key);
int TK_RSAPrivateUpdate(TK_RSAPrivateContext *ctx, unsigned char *out, unsigned int *out_len,
                        unsigned int out_max, const unsigned char *in, unsigned int in_len,
                        const TK_Surrender *surrender);
int TK_RSAPrivateFinal(TK_RSAPrivateContext *ctx);
int TK_RSAPrivateBlock(TK_RSAPrivateContext *ctx, unsigned char *out, unsigned int *out_len,
                       unsigned int out_max, const unsigned char *block,
                       const TK_Surrender *surrender);

// Random bytes needed by TK_RSAKeyGenerate for a modulus of L bits.
unsigned int TK_RSAKeyGenRandomLength(unsigned int modulus_bits);
int TK_RSAKeyGenInit(TK_RSAKeyGenContext *ctx, const TK_RSAKeyGenParams *params);
// Generates the key pair from TK_RSAKeyGenRandomLength(L) random bytes; the
// result points into the context. 0, 1, 8 or 128.
int TK_RSAKeyGenerate(TK_RSAKeyGenContext *ctx, TK_RSAKeyPair **result, const unsigned char *random,
                      const TK_Surrender *surrender);

// A probable prime of `bits` bits (in m digits) with gcd(prime - 1, e) = 1,
// searched from the 2m random bytes over 1000 candidates. 0, 1, 8 or 128.
int TK_FindPrime(TK_BNDigit *prime, unsigned bits, unsigned m, const TK_BNDigit *e, unsigned ne,
                 const unsigned char *random, const TK_Surrender *surrender);
// Fermat test to the bases 3, 5, 7 and 11: *verdict 1 for a probable prime.
int TK_FermatTest(int *verdict, const TK_BNDigit *candidate, unsigned n,
                  const TK_Surrender *surrender);
