// The shift-register keyed MAC.
#include "crypto/algorithms/keyed_mac.h"

void TK_KeyedMACInit(TK_KeyedMAC *ctx, unsigned int n) {
    ctx->length = n;
    TK_MemSet(TK_KeyedMACRegister(ctx), 0, n);
}

void TK_KeyedMACUpdate(TK_KeyedMAC *ctx, const unsigned char *data, unsigned int len) {
    unsigned char *r = TK_KeyedMACRegister(ctx);
    unsigned n = ctx->length;
    for (unsigned i = 0; i < len; i++) {
        // Taken before the shift, because the move overwrites r[0]. Reading r[1] makes 2 the
        // smallest usable length.
        unsigned char t = TK_MixPermutation[r[0] ^ r[1]];
        TK_MemMove(r, r + 1, n - 1);
        r[n - 1] = t ^ data[i];
    }
}

int TK_KeyedMACFinal(TK_KeyedMAC *ctx, unsigned char *out, unsigned int *out_len,
                     unsigned int out_max) {
    unsigned n = ctx->length;
    // Tested before anything is written or cleared, so after this error the register is still
    // intact and the call can be repeated with more room.
    if (out_max < n) return TK_IE_OUTPUT_LEN;
    TK_MemCopy(out, TK_KeyedMACRegister(ctx), n);
    *out_len = n;
    TK_KeyedMACInit(ctx, n);
    return 0;
}
