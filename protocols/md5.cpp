/*
 * Turns a byte stream into an MD5 digest in three stages that share one MD5Context: MD5_Init sets
 * the chaining words, MD5_Update buffers input until a 64-byte block is full, and MD5_Final pads
 * and writes the result. Both later stages end up in MD5_Transform, which alone changes the
 * chaining words once they are set. MD5_HexDigest runs the whole sequence for a text.
 */
#include "protocols/md5.h"

#include <cstring>

namespace {

constexpr uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The row is the round and the column is the step modulo 4: step 17 takes row 1, column 1, a
// rotation by 9.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, because a shift by 32 is undefined; the amounts in kShift run from 4
// to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void MD5_Init(MD5Context *context) {
    context->count[0] = context->count[1] = 0;
    memcpy(context->state, kInit, sizeof kInit);
}

// The words are put together byte by byte, lowest first, so neither the host's byte order nor the
// alignment of the block matters.
void MD5_Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
               uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        int round = i / 16;
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        // g picks the message word. Step 16 gives 81 & 15 = 1 and step 17 gives 86 & 15 = 6, so
        // each round reads all 16 words in its own order.
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + x[g], kShift[round][i & 3]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // The writes go through volatile because x is dead from here on and a plain memset could be
    // optimised away.
    volatile unsigned char *wipe = reinterpret_cast<volatile unsigned char *>(x);
    for (size_t i = 0; i < sizeof x; i++) wipe[i] = 0;
}

void MD5_Update(MD5Context *context, const void *bytes, size_t length) {
    const auto *in = static_cast<const unsigned char *>(bytes);
    size_t index = (context->count[0] >> 3) & 0x3f;
    uint64_t bits = uint64_t(length) << 3;
    uint32_t low = context->count[0] + uint32_t(bits);
    // A sum smaller than the old value means the low word wrapped: 0xfffffff8 plus 16 bits gives
    // 8, and the carry goes to the high word.
    if (low < context->count[0]) context->count[1]++;
    context->count[0] = low;
    context->count[1] += uint32_t(bits >> 32);
    size_t part = 64 - index;
    size_t i = 0;
    // With index 60 and length 70, 4 bytes complete the buffered block, 64 are transformed
    // straight from the input, and 2 stay in the buffer.
    if (length >= part) {
        memcpy(context->buffer + index, in, part);
        MD5_Transform(context->state, context->buffer);
        for (i = part; i + 63 < length; i += 64) MD5_Transform(context->state, in + i);
        index = 0;
    }
    if (length > i) memcpy(context->buffer + index, in + i, length - i);
}

void MD5_Final(unsigned char digest[16], MD5Context *context) {
    // The length is saved before padding, since MD5_Update counts the padding bytes too.
    unsigned char bits[8];
    for (int i = 0; i < 4; i++) {
        bits[i] = static_cast<unsigned char>(context->count[0] >> (8 * i));
        bits[i + 4] = static_cast<unsigned char>(context->count[1] >> (8 * i));
    }
    static const unsigned char kPad[64] = {0x80};
    size_t index = (context->count[0] >> 3) & 0x3f;
    // Padding stops 8 bytes short of a block end: index 55 needs 1 byte, index 56 needs 64. The
    // length then fills the block, which makes MD5_Update transform it.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5_Update(context, kPad, padLength);
    MD5_Update(context, bits, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) digest[i * 4 + j] = static_cast<unsigned char>(context->state[i] >> (8 * j));
    volatile unsigned char *wipe = reinterpret_cast<volatile unsigned char *>(context);
    for (size_t i = 0; i < sizeof *context; i++) wipe[i] = 0;
}

char *MD5_HexDigest(const char *text, char *out) {
    static const char kHex[] = "0123456789abcdef";
    MD5Context context;
    unsigned char digest[16];
    MD5_Init(&context);
    MD5_Update(&context, text, strlen(text));
    MD5_Final(digest, &context);
    for (int i = 0; i < 16; i++) {
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
    return out + 32;
}
