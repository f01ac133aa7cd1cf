// DESX in CBC mode: DES under K between input and output whitening.
#include "crypto/algorithms/cbc.h"
#include "crypto/algorithms/des.h"
#include "crypto/core/tk_core.h"

void TK_DESXSetEncryptKey(TK_DESXSchedule *schedule, const unsigned char key[24]) {
    TK_DESEncryptSchedule(&schedule->des, key);
    TK_MemCopy(schedule->in_whitening, key + 8, 8);
    TK_MemCopy(schedule->out_whitening, key + 16, 8);
}

void TK_DESXSetDecryptKey(TK_DESXSchedule *schedule, const unsigned char key[24]) {
    TK_DESDecryptSchedule(&schedule->des, key);
    TK_MemCopy(schedule->in_whitening, key + 8, 8);
    TK_MemCopy(schedule->out_whitening, key + 16, 8);
}

void TK_DESXEncryptBlock(void *schedule, unsigned char *out, const unsigned char *in) {
    TK_DESXSchedule *s = static_cast<TK_DESXSchedule *>(schedule);
    for (int i = 0; i < 8; i++) s->scratch[i] = in[i] ^ s->in_whitening[i];
    TK_DESBlock(&s->des, out, s->scratch);
    for (int i = 0; i < 8; i++) out[i] ^= s->out_whitening[i];
}

void TK_DESXDecryptBlock(void *schedule, unsigned char *out, const unsigned char *in) {
    TK_DESXSchedule *s = static_cast<TK_DESXSchedule *>(schedule);
    for (int i = 0; i < 8; i++) s->scratch[i] = in[i] ^ s->out_whitening[i];
    TK_DESBlock(&s->des, out, s->scratch);
    for (int i = 0; i < 8; i++) out[i] ^= s->in_whitening[i];
}

void TK_DESXCBCReset(TK_DESXCBCContext *ctx) {
    TK_MemCopy(ctx->chain, ctx->iv, 8);
    ctx->hold_count = 0;
}

void TK_DESXCBCEncryptInit(TK_DESXCBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]) {
    TK_DESXSetEncryptKey(&ctx->schedule, key);
    TK_MemCopy(ctx->iv, iv, 8);
    TK_DESXCBCReset(ctx);
}

void TK_DESXCBCDecryptInit(TK_DESXCBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]) {
    TK_DESXSetDecryptKey(&ctx->schedule, key);
    TK_MemCopy(ctx->iv, iv, 8);
    TK_DESXCBCReset(ctx);
}

int TK_DESXCBCEncryptUpdate(TK_DESXCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    return TK_CBCEncryptUpdate(&ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                               TK_DESXEncryptBlock, out, out_len, out_max, in, in_len);
}

int TK_DESXCBCEncryptFinal(TK_DESXCBCContext *ctx) {
    int status = TK_CBCEncryptFinal(ctx->hold_count);
    if (status == 0) TK_DESXCBCReset(ctx);
    return status;
}

int TK_DESXCBCDecryptUpdate(TK_DESXCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    return TK_CBCDecryptUpdate(&ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                               TK_DESXDecryptBlock, out, out_len, out_max, in, in_len);
}

int TK_DESXCBCDecryptFinal(TK_DESXCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max) {
    int status = TK_CBCDecryptFinal(&ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                                    TK_DESXDecryptBlock, out, out_len, out_max);
    if (status == 0) TK_DESXCBCReset(ctx);
    return status;
}
