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

// Where key-stream byte b of eight goes in a word that is stored as-is.
constexpr unsigned ByteShift(unsigned b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 56 - 8 * b;
#else
    return 8 * b;
#endif
}

// One step of the generator: the next key-stream byte.
inline uint8_t Rc4Next(unsigned char *s, uint8_t &i, uint8_t &j) {
    i++;
    const uint8_t si = s[i];
    j += si;
    const uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    return s[(uint8_t)(si + sj)];
}

}  // namespace

int TK_RC4Crypt(TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *in, unsigned int in_len) {
    if (out_max < in_len) return TK_IE_OUTPUT_LEN;
    if (!ctx->initialised) return TK_IE_STATE;
    // The permutation is worked on in place with byte-sized indices, which
    // wrap by themselves: no masking, and no copy of the state in and out.
    unsigned char *s = ctx->s;
    uint8_t i = (uint8_t)ctx->i, j = (uint8_t)ctx->j;
    unsigned n = 0;
    // Eight key-stream bytes are gathered into a word and XORed at once.
    for (; n + 8 <= in_len; n += 8) {
        uint64_t k = 0;
        for (unsigned b = 0; b < 8; b++) k |= (uint64_t)Rc4Next(s, i, j) << ByteShift(b);
        uint64_t v;
        std::memcpy(&v, in + n, 8);
        v ^= k;
        std::memcpy(out + n, &v, 8);
    }
    for (; n < in_len; n++) out[n] = in[n] ^ Rc4Next(s, i, j);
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
