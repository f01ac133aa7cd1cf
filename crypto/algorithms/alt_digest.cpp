// The second digest: MD2's framing with its own block step.
#include "crypto/algorithms/keyed_mac.h"

void TK_AltDigestInit(TK_AltDigestContext* ctx) { TK_MemSet(ctx, 0, sizeof *ctx); }

void TK_AltDigestTransform(unsigned char state[16], unsigned char checksum[16], const unsigned char block[16]) {
  unsigned char x[48];
  for (int j = 0; j < 16; j++) {
    x[j] = state[j];
    x[16 + j] = block[j];
    x[32 + j] = state[j] ^ block[j];
  }
  // t runs on from round to round; no round number is added.
  unsigned t = 0;
  for (int r = 0; r < 18; r++)
    for (int j = 0; j < 48; j++) t = x[j] ^= TK_MixPermutation[(t - j + 48) & 0xff];
  TK_MemCopy(state, x, 16);

  unsigned char l = checksum[15];
  for (int j = 0; j < 16; j++) l = checksum[j] ^= TK_MixPermutation[block[j] ^ l];
  TK_MemSet(x, 0, sizeof x);
}

void TK_AltDigestUpdate(TK_AltDigestContext* ctx, const unsigned char* data, unsigned int len) {
  unsigned index = ctx->count;
  ctx->count = (index + len) & 15;
  unsigned part = 16 - index, i = 0;
  if (len >= part) {
    TK_MemCopy(ctx->buffer + index, data, part);
    TK_AltDigestTransform(ctx->state, ctx->checksum, ctx->buffer);
    for (i = part; i + 15 < len; i += 16) TK_AltDigestTransform(ctx->state, ctx->checksum, data + i);
    index = 0;
  }
  TK_MemCopy(ctx->buffer + index, data + i, len - i);
}

void TK_AltDigestFinal(TK_AltDigestContext* ctx, unsigned char out[16]) {
  unsigned char padding[16];
  unsigned pad = 16 - ctx->count;
  TK_MemSet(padding, (int)pad, pad);
  TK_AltDigestUpdate(ctx, padding, pad);
  unsigned char checksum[16];
  TK_MemCopy(checksum, ctx->checksum, 16);
  TK_AltDigestUpdate(ctx, checksum, 16);
  TK_MemCopy(out, ctx->state, 16);
  TK_MemSet(checksum, 0, sizeof checksum);
  TK_MemSet(ctx, 0, sizeof *ctx);
}
