// RC4 stream cipher.
#include "crypto/algorithms/rc4.h"

#include <cstdint>
#include <cstring>

void TK_RC4SetKey(TK_RC4Context *ctx, const TK_Item *key) {
    unsigned char *s = ctx->s;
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

namespace {

// One step of the generator over a permutation of words: the next
// key-stream byte.
inline uint32_t Rc4Next(uint32_t *s, uint32_t &i, uint32_t &j) {
    i = (i + 1) & 0xff;
    uint32_t si = s[i];
    j = (j + si) & 0xff;
    uint32_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    return s[(si + sj) & 0xff];
}

}  // namespace

int TK_RC4Crypt(TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *in, unsigned int in_len) {
    if (out_max < in_len) return TK_IE_OUTPUT_LEN;
    if (!ctx->initialised) return TK_IE_STATE;
    if (in_len < 1024) {
        // Too short to pay for the copies below.
        unsigned char *p = ctx->s;
        unsigned i = ctx->i, j = ctx->j;
        for (unsigned n = 0; n < in_len; n++) {
            i = (i + 1) & 0xff;
            unsigned char si = p[i];
            j = (j + si) & 0xff;
            unsigned char sj = p[j];
            p[i] = sj;
            p[j] = si;
            out[n] = in[n] ^ p[(si + sj) & 0xff];
        }
        ctx->i = i;
        ctx->j = j;
        *out_len = in_len;
        return 0;
    }
    // The permutation is worked on as words, which the processor loads and
    // stores without merging bytes; it goes back into the context at the end.
    uint32_t s[256];
    for (unsigned k = 0; k < 256; k++) s[k] = ctx->s[k];
    uint32_t i = ctx->i, j = ctx->j;
    unsigned n = 0;
    // Eight key-stream bytes are gathered into a word and XORed at once.
    for (; n + 8 <= in_len; n += 8) {
        unsigned char stream[8];
        for (unsigned b = 0; b < 8; b++) stream[b] = (unsigned char)Rc4Next(s, i, j);
        uint64_t k, v;
        std::memcpy(&k, stream, 8);
        std::memcpy(&v, in + n, 8);
        v ^= k;
        std::memcpy(out + n, &v, 8);
    }
    for (; n < in_len; n++) out[n] = in[n] ^ (unsigned char)Rc4Next(s, i, j);
    for (unsigned k = 0; k < 256; k++) ctx->s[k] = (unsigned char)s[k];
    TK_MemSet(s, 0, sizeof s);
    ctx->i = i;
    ctx->j = j;
    *out_len = in_len;
    return 0;
}

int TK_RC4Final(TK_RC4Context *ctx) {
    if (!ctx->initialised) return TK_IE_STATE;
    ctx->initialised = 0;
    return 0;
}
