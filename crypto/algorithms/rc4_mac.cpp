// RC4 with an appended, encrypted keyed MAC.
#include "crypto/algorithms/keyed_mac.h"

namespace {

// The room directly behind the context, which the caller must allocate with it: Init builds key
// and salt there, so it needs key->len + salt_len bytes whenever there is a salt.
unsigned char *Tail(TK_RC4MACContext *ctx) { return reinterpret_cast<unsigned char *>(ctx + 1); }

// RC4 over bytes whose room the caller has checked.
void Crypt(TK_RC4MACContext *ctx, unsigned char *out, const unsigned char *in, unsigned len) {
    // Passing len as the output limit rules out a length error, and the callers have checked that
    // the cipher is keyed, so the status is dropped.
    unsigned done;
    TK_RC4Crypt(&ctx->rc4, out, &done, len, in, len);
}

// Zeros end the MAC input on both sides, just before TK_KeyedMACFinal; mac_length may not exceed
// the 16 bytes of kZeros.
void MacZeros(TK_RC4MACContext *ctx) {
    static const unsigned char kZeros[16] = {};
    TK_KeyedMACUpdate(&ctx->mac, kZeros, ctx->mac_length);
}

}  // namespace

void TK_RC4MACInit(TK_RC4MACContext *ctx, const TK_Item *key, const TK_RC4MACParams *params) {
    TK_Item effective = *key;
    if (params->salt_len) {
        unsigned char *tail = Tail(ctx);
        TK_MemCopy(tail, key->data, key->len);
        TK_MemCopy(tail + key->len, params->salt, params->salt_len);
        effective = {tail, key->len + params->salt_len};
    }
    TK_RC4SetKey(&ctx->rc4, &effective);
    ctx->mac_length = params->mac_length;
    TK_KeyedMACInit(&ctx->mac, params->mac_length);
    // The MAC absorbs the same salted key as RC4, ahead of any data.
    TK_KeyedMACUpdate(&ctx->mac, effective.data, effective.len);
    ctx->held_count = 0;
}

int TK_RC4MACEncryptUpdate(TK_RC4MACContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    if (out_max < in_len) return TK_IE_OUTPUT_LEN;
    if (!ctx->rc4.initialised) return TK_IE_STATE;
    // The MAC covers the plaintext, so it must run first: with out equal to in, Crypt overwrites
    // it.
    TK_KeyedMACUpdate(&ctx->mac, in, in_len);
    Crypt(ctx, out, in, in_len);
    *out_len = in_len;
    return 0;
}

int TK_RC4MACEncryptFinal(TK_RC4MACContext *ctx, unsigned char *out, unsigned int *out_len,
                          unsigned int out_max) {
    unsigned m = ctx->mac_length;
    if (out_max < m) return TK_IE_OUTPUT_LEN;
    if (!ctx->rc4.initialised) return TK_IE_STATE;
    MacZeros(ctx);
    unsigned len;
    TK_KeyedMACFinal(&ctx->mac, out, &len, m);
    // The MAC is encrypted in place with the key stream that follows the data's.
    Crypt(ctx, out, out, m);
    *out_len = m;
    TK_RC4Final(&ctx->rc4);
    return 0;
}

int TK_RC4MACDecryptUpdate(TK_RC4MACContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    unsigned m = ctx->mac_length;
    // Only what exceeds the free room in held is written out; the sum is 64-bit so that a large
    // out_max cannot wrap it.
    if ((uint64_t)out_max + (m - ctx->held_count) < in_len) return TK_IE_OUTPUT_LEN;
    if (!ctx->rc4.initialised) return TK_IE_STATE;
    // The last m bytes seen may be the MAC: keep them held.
    unsigned fill = m - ctx->held_count;
    if (fill > in_len) fill = in_len;
    TK_MemCopy(ctx->held + ctx->held_count, in, fill);
    ctx->held_count += fill;
    in += fill;
    in_len -= fill;
    *out_len = in_len;
    if (in_len == 0) return 0;
    if (in_len < m) {
        // With m = 16, nothing held and 20 bytes in, 16 fill held and 4 remain: the oldest 4 are
        // decrypted, 12 move down and the new 4 go in at offset 12.
        Crypt(ctx, out, ctx->held, in_len);
        TK_KeyedMACUpdate(&ctx->mac, out, in_len);
        TK_MemMove(ctx->held, ctx->held + in_len, m - in_len);
        TK_MemCopy(ctx->held + m - in_len, in, in_len);
    } else {
        Crypt(ctx, out, ctx->held, m);
        Crypt(ctx, out + m, in, in_len - m);
        TK_KeyedMACUpdate(&ctx->mac, out, in_len);
        TK_MemCopy(ctx->held, in + in_len - m, m);
    }
    return 0;
}

int TK_RC4MACDecryptFinal(TK_RC4MACContext *ctx) {
    unsigned m = ctx->mac_length;
    // Fewer than m bytes arrived in total, so there is no complete MAC to check.
    if (ctx->held_count != m) return TK_IE_INPUT_LEN;
    if (!ctx->rc4.initialised) return TK_IE_STATE;
    MacZeros(ctx);
    Crypt(ctx, ctx->held, ctx->held, m);
    unsigned len;
    TK_KeyedMACFinal(&ctx->mac, ctx->scratch, &len, m);
    unsigned char diff = 0;  // constant time: the MAC is a secret until it matches
    for (unsigned i = 0; i < m; i++) diff |= ctx->held[i] ^ ctx->scratch[i];
    TK_MemSet(ctx->scratch, 0, sizeof ctx->scratch);
    // The updates have already handed out plaintext, which stays unverified until this returns 0.
    if (diff) return TK_IE_ENCODING;
    TK_RC4Final(&ctx->rc4);
    return 0;
}
