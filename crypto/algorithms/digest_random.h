// Random generators built on a digest (MD2 or MD5): a 128-bit big-endian
// state is hashed into 16-byte output blocks and incremented after each;
// seeding adds the digest of the seed bytes to the state.
#pragma once

#include <cstdint>

#include "crypto/algorithms/md2.h"
#include "crypto/algorithms/md5.h"

typedef void (*TK_DigestUpdateFn)(void *random, const unsigned char *data, unsigned int len);
typedef void (*TK_DigestFinalFn)(void *random, unsigned char out[16]);

// The generator's fields; the bound digest's context follows it in the
// MD2 and MD5 records below. The pointers point into `storage`, so a context
// must not be copied or moved once initialised.
struct TK_DigestRandom {
    unsigned char *state;        // 16 bytes
    unsigned char *output;       // the current output block, 16 bytes
    uint32_t remaining;          // output-block bytes still to be handed out
    unsigned char *seed_digest;  // 16 bytes
    uint32_t digest_len;         // 16
    TK_DigestUpdateFn update;
    TK_DigestFinalFn final;
    unsigned char storage[48];  // state, output block, seed digest
};

struct TK_MD2Random {
    TK_DigestRandom random;
    TK_MD2Context digest;
};

struct TK_MD5Random {
    TK_DigestRandom random;
    TK_MD5Context digest;
};

void TK_DigestRandomInitState(TK_DigestRandom *ctx, unsigned int digest_len,
                              unsigned char *storage);
void TK_DigestRandomSeed(TK_DigestRandom *ctx, const unsigned char *data, unsigned int len);
void TK_DigestRandomGenerate(TK_DigestRandom *ctx, unsigned char *out, unsigned int len);

void TK_MD2RandomInit(TK_MD2Random *ctx);
void TK_MD2RandomSeed(TK_MD2Random *ctx, const unsigned char *data, unsigned int len);
void TK_MD2RandomGenerate(TK_MD2Random *ctx, unsigned char *out, unsigned int len);

void TK_MD5RandomInit(TK_MD5Random *ctx);
void TK_MD5RandomSeed(TK_MD5Random *ctx, const unsigned char *data, unsigned int len);
void TK_MD5RandomGenerate(TK_MD5Random *ctx, unsigned char *out, unsigned int len);
