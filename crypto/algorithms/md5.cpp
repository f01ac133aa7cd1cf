// MD5 message digest, unrolled over its 64 steps.
#include "crypto/algorithms/md5.h"

#include <cstddef>
#include <cstring>

#include "crypto/core/tk_core.h"

// The functions written so that x, the word just computed, enters last:
// the rest is ready earlier. G's two terms share no bits, so their sum is
// their union.
#define F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define G(x, y, z) (((y) & ~(z)) + ((x) & (z)))
#define H(x, y, z) ((x) ^ ((y) ^ (z)))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
// n must lie between 1 and 31, because a shift by 32 is undefined. x has to be unsigned so that
// zeros enter from the left, and it is evaluated twice.
#define ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
// Changes only a. The message word and constant go in first and the function of b, c and d after
// them; b is added again after the rotation.
#define STEP(f, a, b, c, d, x, s, t) \
    do {                             \
        (a) += (x) + (uint32_t)(t);  \
        (a) += f((b), (c), (d));     \
        (a) = ROTL((a), (s)) + (b);  \
    } while (0)

// The buffer is left alone: bytes at or above the fill position are written before they are read.
void TK_MD5Init(TK_MD5Context *ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

// Shifts make the result independent of the host's byte order: 0x67452301 is written as 01 23 45
// 67.
void TK_MD5Encode(unsigned char *out, const uint32_t *in, unsigned int len) {
    for (unsigned i = 0, j = 0; j < len; i++, j += 4) {
        out[j] = (unsigned char)in[i];
        out[j + 1] = (unsigned char)(in[i] >> 8);
        out[j + 2] = (unsigned char)(in[i] >> 16);
        out[j + 3] = (unsigned char)(in[i] >> 24);
    }
}

// Each byte is widened to 32 bits before its shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int.
void TK_MD5Decode(uint32_t *out, const unsigned char *in, unsigned int len) {
    for (unsigned i = 0, j = 0; j < len; i++, j += 4)
        out[i] = (uint32_t)in[j] | ((uint32_t)in[j + 1] << 8) | ((uint32_t)in[j + 2] << 16) |
                 ((uint32_t)in[j + 3] << 24);
}

namespace {

// The compression of `blocks` 64-byte blocks; the message words are wiped
// once at the end.
void Md5Compress(uint32_t state[4], const unsigned char *data, size_t blocks) {
    // The chaining values stay in locals over all blocks and are stored once after the loop. With
    // zero blocks the state comes back unchanged.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    for (; blocks > 0; blocks--, data += 64) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // On a little-endian host the bytes already have the layout of the words. The copy also
        // allows data at any alignment.
        std::memcpy(x, data, 64);
#else
        TK_MD5Decode(x, data, 64);
#endif
        // Kept because the block's result is added to the values it started from.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // The first 16 steps take the message words in order. Instead of moving values, each call
        // shifts the roles of a, b, c and d by one, so after four steps every variable has been
        // updated once and the names are back in place.
        STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
        STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
        STEP(F, c, d, a, b, x[2], 17, 0x242070db);
        STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
        STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
        STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
        STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
        STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
        STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
        STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
        STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
        STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
        STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
        STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
        STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
        STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

        // The word index now starts at 1 and grows by 5 modulo 16: 1, 6, 11, 0.
        STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
        STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
        STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
        STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
        STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
        STEP(G, d, a, b, c, x[10], 9, 0x02441453);
        STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
        STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
        STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
        STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
        STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
        STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
        STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
        STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
        STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
        STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

        // Here it starts at 5 and grows by 3 modulo 16: 5, 8, 11, 14, 1.
        STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
        STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
        STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
        STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
        STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
        STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
        STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
        STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
        STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
        STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
        STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
        STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
        STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
        STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
        STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
        STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

        // The last 16 steps start at 0 and grow by 7 modulo 16: 0, 7, 14, 5, 12.
        STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
        STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
        STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
        STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
        STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
        STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
        STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
        STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
        STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
        STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
        STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
        STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
        STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
        STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
        STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
        STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

        // Adding the starting values keeps the block from being undone by running the steps
        // backwards, and chains it to the blocks before.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    TK_MemSet(x, 0, sizeof x);
}

}  // namespace

void TK_MD5Transform(uint32_t state[4], const unsigned char block[64]) {
    Md5Compress(state, block, 1);
}

void TK_MD5Update(TK_MD5Context *ctx, const unsigned char *data, unsigned int len) {
    // The fill of the buffer is not stored but derived from the bit count: after 70 bytes the
    // count is 560, and 560 / 8 = 70 leaves 6 modulo 64.
    unsigned index = (ctx->count[0] >> 3) & 63;
    uint32_t bits = (uint32_t)len << 3;
    // An unsigned sum smaller than what was added has wrapped, so a carry goes to the high word:
    // 0xfffffff8 + 8 gives 0.
    if ((ctx->count[0] += bits) < bits) ctx->count[1]++;
    // The shift by 3 above lost the top three bits of len; they belong in the high word. A len of
    // 0x20000000 gives bits = 0 and adds 1 here.
    ctx->count[1] += (uint32_t)len >> 29;
    // part is what the buffer lacks. With index = 60 and len = 200, part is 4, three whole blocks
    // follow, i becomes 196 and 4 bytes are left for the buffer.
    unsigned part = 64 - index, i = 0;
    if (len >= part) {
        TK_MemCopy(ctx->buffer + index, data, part);
        TK_MD5Transform(ctx->state, ctx->buffer);
        // Whole blocks straight from the caller's data.
        i = part + (len - part) / 64 * 64;
        Md5Compress(ctx->state, data + part, (len - part) / 64);
        index = 0;
    }
    // Fewer than 64 bytes remain here. If the buffer was not filled, i is still 0 and all of data
    // goes behind the bytes already waiting.
    TK_MemCopy(ctx->buffer + index, data + i, len - i);
}

void TK_MD5Final(TK_MD5Context *ctx, unsigned char out[16]) {
    static const unsigned char kPadding[64] = {0x80};
    unsigned char length[8];
    // The length must be saved before padding, because TK_MD5Update counts the padding as well.
    TK_MD5Encode(length, ctx->count, 8);
    unsigned index = (ctx->count[0] >> 3) & 63;
    // Pads to 56 modulo 64, leaving 8 bytes for the length. An index of 10 needs 46 bytes; 60 has
    // no room left and needs 60, running into another block. The range is 1 to 64, so kPadding is
    // long enough.
    unsigned pad = index < 56 ? 56 - index : 120 - index;
    TK_MD5Update(ctx, kPadding, pad);
    // These 8 bytes complete the last block, so the state is final when it is encoded next.
    TK_MD5Update(ctx, length, 8);
    TK_MD5Encode(out, ctx->state, 16);
    TK_MemSet(ctx, 0, sizeof *ctx);
    // Needed after the wipe, as an MD5 state does not start from zeros.
    TK_MD5Init(ctx);
}
