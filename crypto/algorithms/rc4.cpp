// RC4 stream cipher.
#include "crypto/algorithms/rc4.h"

void TK_RC4SetKey(TK_RC4Context* ctx, const TK_Item* key) {
  unsigned char* s = ctx->s;
  for (int i = 0; i < 256; i++) s[i] = (unsigned char)i;
  unsigned j = 0;
  for (unsigned i = 0, k = 0; i < 256; i++) {
    j = (j + s[i] + key->data[k]) & 0xff;
    if (++k == key->len) k = 0;
    unsigned char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  ctx->i = ctx->j = 0;
  ctx->initialised = 1;
}

int TK_RC4Crypt(TK_RC4Context* ctx, unsigned char* out, unsigned int* out_len, unsigned int out_max,
                const unsigned char* in, unsigned int in_len) {
  if (out_max < in_len) return TK_IE_OUTPUT_LEN;
  if (!ctx->initialised) return TK_IE_STATE;
  unsigned char* s = ctx->s;
  unsigned i = ctx->i, j = ctx->j;
  for (unsigned n = 0; n < in_len; n++) {
    i = (i + 1) & 0xff;
    unsigned char si = s[i];
    j = (j + si) & 0xff;
    unsigned char sj = s[j];
    s[i] = sj;
    s[j] = si;
    out[n] = in[n] ^ s[(si + sj) & 0xff];
  }
  ctx->i = i;
  ctx->j = j;
  *out_len = in_len;
  return 0;
}

int TK_RC4Final(TK_RC4Context* ctx) {
  if (!ctx->initialised) return TK_IE_STATE;
  ctx->initialised = 0;
  return 0;
}
