// Digest-based random generators.
#include "crypto/algorithms/digest_random.h"

#include "crypto/core/tk_core.h"

namespace {

// state += 1 modulo 2^128, big-endian.
void Increment(unsigned char *state, unsigned len) {
    for (unsigned i = len; i-- > 0;)
        if (++state[i] != 0) break;
}

void MD2Update(void *r, const unsigned char *data, unsigned int len) {
    TK_MD2Update(&static_cast<TK_MD2Random *>(r)->digest, data, len);
}
void MD2Final(void *r, unsigned char out[16]) {
    TK_MD2Final(&static_cast<TK_MD2Random *>(r)->digest, out);
}
void MD5Update(void *r, const unsigned char *data, unsigned int len) {
    TK_MD5Update(&static_cast<TK_MD5Random *>(r)->digest, data, len);
}
void MD5Final(void *r, unsigned char out[16]) {
    TK_MD5Final(&static_cast<TK_MD5Random *>(r)->digest, out);
}

}  // namespace

void TK_DigestRandomInitState(TK_DigestRandom *ctx, unsigned int digest_len,
                              unsigned char *storage) {
    ctx->digest_len = digest_len;
    ctx->state = storage;
    ctx->output = storage + digest_len;
    ctx->seed_digest = storage + 2 * digest_len;
    ctx->remaining = 0;
    TK_MemSet(storage, 0, 3 * digest_len);
}

void TK_DigestRandomSeed(TK_DigestRandom *ctx, const unsigned char *data, unsigned int len) {
    ctx->update(ctx, data, len);
    ctx->final(ctx, ctx->seed_digest);
    // state = (state + T) mod 2^128, from the last byte to the first.
    unsigned carry = 0;
    for (unsigned i = ctx->digest_len; i-- > 0;) {
        carry += ctx->state[i] + ctx->seed_digest[i];
        ctx->state[i] = (unsigned char)carry;
        carry >>= 8;
    }
    TK_MemSet(ctx->seed_digest, 0, ctx->digest_len);
}

void TK_DigestRandomGenerate(TK_DigestRandom *ctx, unsigned char *out, unsigned int len) {
    const unsigned block = ctx->digest_len;
    while (len > ctx->remaining) {
        TK_MemCopy(out, ctx->output + block - ctx->remaining, ctx->remaining);
        out += ctx->remaining;
        len -= ctx->remaining;
        ctx->update(ctx, ctx->state, block);
        ctx->final(ctx, ctx->output);
        Increment(ctx->state, block);
        ctx->remaining = block;
    }
    TK_MemCopy(out, ctx->output + block - ctx->remaining, len);
    ctx->remaining -= len;
}

void TK_MD2RandomInit(TK_MD2Random *ctx) {
    ctx->random.update = MD2Update;
    ctx->random.final = MD2Final;
    TK_DigestRandomInitState(&ctx->random, 16, ctx->random.storage);
    TK_MD2Init(&ctx->digest);
}

void TK_MD2RandomSeed(TK_MD2Random *ctx, const unsigned char *data, unsigned int len) {
    TK_DigestRandomSeed(&ctx->random, data, len);
}

void TK_MD2RandomGenerate(TK_MD2Random *ctx, unsigned char *out, unsigned int len) {
    TK_DigestRandomGenerate(&ctx->random, out, len);
}

void TK_MD5RandomInit(TK_MD5Random *ctx) {
    ctx->random.update = MD5Update;
    ctx->random.final = MD5Final;
    TK_DigestRandomInitState(&ctx->random, 16, ctx->random.storage);
    TK_MD5Init(&ctx->digest);
}

void TK_MD5RandomSeed(TK_MD5Random *ctx, const unsigned char *data, unsigned int len) {
    TK_DigestRandomSeed(&ctx->random, data, len);
}

void TK_MD5RandomGenerate(TK_MD5Random *ctx, unsigned char *out, unsigned int len) {
    TK_DigestRandomGenerate(&ctx->random, out, len);
}
