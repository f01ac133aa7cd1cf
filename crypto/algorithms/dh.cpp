// Diffie-Hellman key agreement.
#include "crypto/algorithms/dh.h"

namespace {

// Writes r as exactly k bytes.
int Output(TK_DHContext *ctx, const TK_BNDigit *r, unsigned char *out, unsigned int *out_len) {
    TK_BNToBytes(out, ctx->k, r, ctx->n);
    *out_len = ctx->k;
    return 0;
}

int Fail(TK_DHContext *ctx, int status) {
    ctx->state = TK_DH_UNUSABLE;
    return status;
}

}  // namespace

int TK_DHInit(TK_DHContext *ctx, const TK_DHKeyAgreeParams *params) {
    TK_MemSet(ctx, 0, sizeof *ctx);
    unsigned k = params->prime.len;
    if (k < params->base.len || k < (params->private_bits + 7) / 8 || k > 128 ||
        TK_ByteStringBitLength(params->prime.data, k) < 2)
        return TK_IE_PARAMETER;
    ctx->k = k;
    ctx->n = k / 2 + 1;
    ctx->private_bits = params->private_bits;
    if (TK_BNFromBytes(ctx->prime, ctx->n, params->prime.data, k) ||
        TK_BNFromBytes(ctx->peer, ctx->n, params->base.data, params->base.len))
        return TK_IE_PARAMETER;
    // A base at or above the prime stands for its residue.
    TK_BNDivide(nullptr, ctx->base, ctx->peer, ctx->prime, ctx->n, ctx->n);
    TK_BNZero(ctx->peer, ctx->n);
    ctx->state = TK_DH_INITIALISED;
    return 0;
}

int TK_DHPhase1(TK_DHContext *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *random, const TK_Surrender *surrender) {
    if (ctx->state == TK_DH_PUBLIC_MADE) return TK_IE_ORDER;
    if (ctx->state != TK_DH_INITIALISED && ctx->state != TK_DH_AGREED) return TK_IE_STATE;
    if (out_max < ctx->k) return Fail(ctx, TK_IE_OUTPUT_LEN);
    unsigned b = ctx->private_bits, n = ctx->n;
    TK_BNFromBytes(ctx->x, n, random, (b + 7) / 8);
    for (unsigned i = b; i < 16 * n; i++) TK_BNClearBit(ctx->x, i);
    int status = TK_BNModExp(ctx->result, ctx->base, ctx->x, ctx->prime, n, surrender);
    if (status) return Fail(ctx, status);
    ctx->state = TK_DH_PUBLIC_MADE;
    return Output(ctx, ctx->result, out, out_len);
}

int TK_DHPhase2(TK_DHContext *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *peer, unsigned int peer_len, const TK_Surrender *surrender) {
    if (ctx->state == TK_DH_INITIALISED) return TK_IE_ORDER;
    if (ctx->state != TK_DH_PUBLIC_MADE && ctx->state != TK_DH_AGREED) return TK_IE_STATE;
    if (out_max < ctx->k) return Fail(ctx, TK_IE_OUTPUT_LEN);
    if (peer_len > ctx->k) return Fail(ctx, TK_IE_INPUT_LEN);
    unsigned n = ctx->n;
    TK_BNDigit value[TK_BN_MODEXP_DIGITS];
    if (TK_BNFromBytes(value, n, peer, peer_len)) return Fail(ctx, TK_IE_INPUT_LEN);
    TK_BNDivide(nullptr, ctx->peer, value, ctx->prime, n, n);
    TK_MemSet(value, 0, sizeof value);
    int status = TK_BNModExp(ctx->result, ctx->peer, ctx->x, ctx->prime, n, surrender);
    if (status) return Fail(ctx, status);
    ctx->state = TK_DH_AGREED;
    return Output(ctx, ctx->result, out, out_len);
}

int TK_DHOutputLength(const TK_DHContext *ctx, unsigned int *len) {
    if (ctx->state < TK_DH_INITIALISED || ctx->state > TK_DH_AGREED) return TK_IE_STATE;
    *len = ctx->k;
    return 0;
}
