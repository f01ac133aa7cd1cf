// Three-key triple DES in CBC mode.
#include "crypto/algorithms/cbc.h"
#include "crypto/algorithms/des.h"
#include "crypto/core/tk_core.h"

// The first pass reads in, and the other two work in place on out. The schedules alone decide the
// direction of each pass, so the same routine serves encryption and decryption.
void TK_DES3Block(void *schedules, unsigned char *out, const unsigned char *in) {
    TK_DESSchedule *s = static_cast<TK_DESSchedule *>(schedules);
    TK_DESBlock(&s[0], out, in);
    TK_DESBlock(&s[1], out, out);
    TK_DESBlock(&s[2], out, out);
}

// Serves both directions, since neither the iv nor the held count depends on them. It must run
// after the iv has been stored.
void TK_DES3CBCReset(TK_DES3CBCContext *ctx) {
    TK_MemCopy(ctx->chain, ctx->iv, 8);
    ctx->hold_count = 0;
}

// The middle key gets a decrypting schedule. When all three keys are equal, the first two passes
// cancel and the result is plain DES.
void TK_DES3CBCEncryptInit(TK_DES3CBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]) {
    TK_DESEncryptSchedule(&ctx->schedule[0], key);
    TK_DESDecryptSchedule(&ctx->schedule[1], key + 8);
    TK_DESEncryptSchedule(&ctx->schedule[2], key + 16);
    TK_MemCopy(ctx->iv, iv, 8);
    TK_DES3CBCReset(ctx);
}

// Undoes encryption from the outside in: the third key comes first, and each direction is
// reversed, giving D(K1, E(K2, D(K3, y))).
void TK_DES3CBCDecryptInit(TK_DES3CBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]) {
    TK_DESDecryptSchedule(&ctx->schedule[0], key + 16);
    TK_DESEncryptSchedule(&ctx->schedule[1], key + 8);
    TK_DESDecryptSchedule(&ctx->schedule[2], key);
    TK_MemCopy(ctx->iv, iv, 8);
    TK_DES3CBCReset(ctx);
}

int TK_DES3CBCEncryptUpdate(TK_DES3CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    // The schedule array is passed as a pointer to its first element, and TK_DES3Block casts it
    // back to reach all three.
    return TK_CBCEncryptUpdate(ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count, TK_DES3Block,
                               out, out_len, out_max, in, in_len);
}

int TK_DES3CBCEncryptFinal(TK_DES3CBCContext *ctx) {
    int status = TK_CBCEncryptFinal(ctx->hold_count);
    // A failed Final keeps the chain and the held bytes, so the message can still be completed.
    if (status == 0) TK_DES3CBCReset(ctx);
    return status;
}

int TK_DES3CBCDecryptUpdate(TK_DES3CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    return TK_CBCDecryptUpdate(ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count, TK_DES3Block,
                               out, out_len, out_max, in, in_len);
}

int TK_DES3CBCDecryptFinal(TK_DES3CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max) {
    int status = TK_CBCDecryptFinal(ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                                    TK_DES3Block, out, out_len, out_max);
    // Puts the iv back in the chain for the next message; after a failure the held blocks stay
    // available for another try.
    if (status == 0) TK_DES3CBCReset(ctx);
    return status;
}
