// The second digest: MD2's framing with its own block step.
#include "crypto/algorithms/keyed_mac.h"
#include "crypto/algorithms/md2.h"

void TK_AltDigestInit(TK_AltDigestContext *ctx) { TK_MemSet(ctx, 0, sizeof *ctx); }

void TK_AltDigestTransform(unsigned char state[16], unsigned char checksum[16],
                           const unsigned char block[16]) {
    unsigned char x[48];
    for (int j = 0; j < 16; j++) {
        x[j] = state[j];
        x[16 + j] = block[j];
        x[32 + j] = state[j] ^ block[j];
    }
    // t runs on from round to round; no round number is added.
    unsigned t = 0;
    // The sum t - j + 48 cannot go below 1, since j stops at 47, and the mask folds large sums
    // back into the table: t = 0, j = 0 reads entry 48, while t = 255, j = 0 gives 303 and reads
    // entry 47.
    for (int r = 0; r < 18; r++)
        for (int j = 0; j < 48; j++) t = x[j] ^= TK_MixPermutation[(t - j + 48) & 0xff];
    TK_MemCopy(state, x, 16);

    // The chain starts from the previous checksum's last byte, so each block's checksum depends on
    // the ones before it.
    unsigned char l = checksum[15];
    for (int j = 0; j < 16; j++) l = checksum[j] ^= TK_MixPermutation[block[j] ^ l];
    TK_MemSet(x, 0, sizeof x);
}

void TK_AltDigestUpdate(TK_AltDigestContext *ctx, const unsigned char *data, unsigned int len) {
    TK_MD2FramedUpdate<TK_AltDigestContext, TK_AltDigestTransform>(ctx, data, len);
}

void TK_AltDigestFinal(TK_AltDigestContext *ctx, unsigned char out[16]) {
    TK_MD2FramedFinal<TK_AltDigestContext, TK_AltDigestTransform>(ctx, out);
}
