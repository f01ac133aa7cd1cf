// RC2 block cipher and RC2-CBC.
#include "crypto/algorithms/rc2.h"

#include "crypto/algorithms/cbc.h"

namespace {

// The permutation of RFC 2268 drawn from the digits of pi.
const unsigned char kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// x is widened to int for the shifts, and the cast drops the bits above 16. n must be from 1 to 15
// for a true rotation; the rounds use 1, 2, 3 and 5.
inline uint16_t Rotl16(uint16_t x, int n) { return (uint16_t)((x << n) | (x >> (16 - n))); }
inline uint16_t Rotr16(uint16_t x, int n) { return (uint16_t)((x >> n) | (x << (16 - n))); }

}  // namespace

int TK_RC2ExpandKey(uint16_t schedule[64], const TK_Item *key, unsigned int effective_bits) {
    unsigned t = key->len;
    // The key length is checked before the copy into the 128-byte buffer. The bit limit keeps t8
    // between 1 and 128, so the indexes below stay inside l.
    if (t < 1 || t > 128 || effective_bits < 1 || effective_bits > 1024) return TK_IE_NOT_SUPPORTED;
    unsigned char l[128];
    TK_MemCopy(l, key->data, t);
    // Stretches the key to 128 bytes, each new one from its predecessor and the byte t places
    // back. A 128-byte key skips the loop.
    for (unsigned i = t; i < 128; i++) l[i] = kPiTable[(l[i - 1] + l[i - t]) & 0xff];
    unsigned t8 = (effective_bits + 7) / 8;
    // t8 is the effective length rounded up to bytes, and tm masks the unused high bits of its
    // first byte. For 63 bits, t8 is 8 and tm is 0xff >> 1 = 0x7f; for 40 bits, t8 is 5 and tm is
    // 0xff.
    unsigned tm = 0xff >> (8 * t8 - effective_bits);
    l[128 - t8] = kPiTable[l[128 - t8] & tm];
    // Works downwards because each byte needs the one above it and the one t8 above it. The whole
    // schedule therefore depends only on the last t8 bytes, which is how the effective length
    // limits the key. The decrement inside the test lets the unsigned index stop after 0.
    for (unsigned i = 128 - t8; i-- > 0;) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
    for (int i = 0; i < 64; i++) schedule[i] = (uint16_t)(l[2 * i] | l[2 * i + 1] << 8);
    // The expanded key would otherwise stay on the stack.
    TK_MemSet(l, 0, sizeof l);
    return 0;
}

// One mixing round with key words 4j to 4j + 3. Every line uses the words already updated by the
// lines above, so their order matters. The two masked terms choose bit by bit: for r0, a 1 in r3
// takes the bit of r2 and a 0 takes that of r1.
#define RC2_MIX(j)                                                                \
    do {                                                                          \
        r0 = Rotl16((uint16_t)(r0 + k[4 * (j)] + (r3 & r2) + (~r3 & r1)), 1);     \
        r1 = Rotl16((uint16_t)(r1 + k[4 * (j) + 1] + (r0 & r3) + (~r0 & r2)), 2); \
        r2 = Rotl16((uint16_t)(r2 + k[4 * (j) + 2] + (r1 & r0) + (~r1 & r3)), 3); \
        r3 = Rotl16((uint16_t)(r3 + k[4 * (j) + 3] + (r2 & r1) + (~r2 & r0)), 5); \
    } while (0)

// Adds key words chosen by the data itself; the low six bits of the neighbouring word give an
// index from 0 to 63.
#define RC2_MASH()                        \
    do {                                  \
        r0 = (uint16_t)(r0 + k[r3 & 63]); \
        r1 = (uint16_t)(r1 + k[r0 & 63]); \
        r2 = (uint16_t)(r2 + k[r1 & 63]); \
        r3 = (uint16_t)(r3 + k[r2 & 63]); \
    } while (0)

// Undoes RC2_MIX(j) by going from r3 back to r0. r3 was changed last, so r0 to r2 still hold the
// values that went into it; once it is restored, r2 can follow. Each line rotates back before it
// subtracts, the reverse of adding and then rotating.
#define RC2_RMIX(j)                                                                         \
    do {                                                                                    \
        r3 = (uint16_t)(Rotr16(r3, 5) - k[4 * (j) + 3] - (r2 & r1) - ((uint16_t)~r2 & r0)); \
        r2 = (uint16_t)(Rotr16(r2, 3) - k[4 * (j) + 2] - (r1 & r0) - ((uint16_t)~r1 & r3)); \
        r1 = (uint16_t)(Rotr16(r1, 2) - k[4 * (j) + 1] - (r0 & r3) - ((uint16_t)~r0 & r2)); \
        r0 = (uint16_t)(Rotr16(r0, 1) - k[4 * (j)] - (r3 & r2) - ((uint16_t)~r3 & r1));     \
    } while (0)

// Undoes RC2_MASH in the same backward order, so each index is computed from the same word value
// as in encryption.
#define RC2_RMASH()                       \
    do {                                  \
        r3 = (uint16_t)(r3 - k[r2 & 63]); \
        r2 = (uint16_t)(r2 - k[r1 & 63]); \
        r1 = (uint16_t)(r1 - k[r0 & 63]); \
        r0 = (uint16_t)(r0 - k[r3 & 63]); \
    } while (0)

// The schedule comes as void * so that this function fits the block-function argument of the
// shared CBC code. All input is read before any output is written, so out and in may be the same
// buffer.
void TK_RC2EncryptBlock(void *schedule, unsigned char *out, const unsigned char *in) {
    const uint16_t *k = static_cast<const uint16_t *>(schedule);
    // Words are read low byte first: the bytes 34 12 (hex) become 0x1234.
    uint16_t r0 = (uint16_t)(in[0] | in[1] << 8), r1 = (uint16_t)(in[2] | in[3] << 8);
    uint16_t r2 = (uint16_t)(in[4] | in[5] << 8), r3 = (uint16_t)(in[6] | in[7] << 8);
    // Sixteen mixing rounds in groups of 5, 6 and 5, with a mash after the first two groups. j
    // runs from 0 to 15, so mixing uses each of the 64 key words once.
    RC2_MIX(0);
    RC2_MIX(1);
    RC2_MIX(2);
    RC2_MIX(3);
    RC2_MIX(4);
    RC2_MASH();
    RC2_MIX(5);
    RC2_MIX(6);
    RC2_MIX(7);
    RC2_MIX(8);
    RC2_MIX(9);
    RC2_MIX(10);
    RC2_MASH();
    RC2_MIX(11);
    RC2_MIX(12);
    RC2_MIX(13);
    RC2_MIX(14);
    RC2_MIX(15);
    out[0] = (unsigned char)r0;
    out[1] = (unsigned char)(r0 >> 8);
    out[2] = (unsigned char)r1;
    out[3] = (unsigned char)(r1 >> 8);
    out[4] = (unsigned char)r2;
    out[5] = (unsigned char)(r2 >> 8);
    out[6] = (unsigned char)r3;
    out[7] = (unsigned char)(r3 >> 8);
}

void TK_RC2DecryptBlock(void *schedule, unsigned char *out, const unsigned char *in) {
    const uint16_t *k = static_cast<const uint16_t *>(schedule);
    uint16_t r0 = (uint16_t)(in[0] | in[1] << 8), r1 = (uint16_t)(in[2] | in[3] << 8);
    uint16_t r2 = (uint16_t)(in[4] | in[5] << 8), r3 = (uint16_t)(in[6] | in[7] << 8);
    // The rounds of encryption in reverse: j counts down, and the mashes are undone after rounds
    // 11 and 5, the points where encryption had gone from mashing to mixing.
    RC2_RMIX(15);
    RC2_RMIX(14);
    RC2_RMIX(13);
    RC2_RMIX(12);
    RC2_RMIX(11);
    RC2_RMASH();
    RC2_RMIX(10);
    RC2_RMIX(9);
    RC2_RMIX(8);
    RC2_RMIX(7);
    RC2_RMIX(6);
    RC2_RMIX(5);
    RC2_RMASH();
    RC2_RMIX(4);
    RC2_RMIX(3);
    RC2_RMIX(2);
    RC2_RMIX(1);
    RC2_RMIX(0);
    out[0] = (unsigned char)r0;
    out[1] = (unsigned char)(r0 >> 8);
    out[2] = (unsigned char)r1;
    out[3] = (unsigned char)(r1 >> 8);
    out[4] = (unsigned char)r2;
    out[5] = (unsigned char)(r2 >> 8);
    out[6] = (unsigned char)r3;
    out[7] = (unsigned char)(r3 >> 8);
}

// Goes back to the start of a message with the same key and IV, and forgets held bytes. The
// schedule stays, so no new key expansion is needed.
void TK_RC2CBCEncryptReset(TK_RC2CBCContext *ctx) {
    TK_MemCopy(ctx->chain, ctx->iv, 8);
    ctx->hold_count = 0;
}

// Both directions start with the IV as the chain and nothing held, so one reset serves both.
void TK_RC2CBCDecryptReset(TK_RC2CBCContext *ctx) { TK_RC2CBCEncryptReset(ctx); }

int TK_RC2CBCEncryptInit(TK_RC2CBCContext *ctx, const TK_Item *key, const TK_RC2Params *params) {
    int status = TK_RC2ExpandKey(ctx->schedule, key, params->effective_bits);
    // A rejected key returns before the IV and chain are touched.
    if (status) return status;
    TK_MemCopy(ctx->iv, params->iv, 8);
    TK_RC2CBCEncryptReset(ctx);
    return 0;
}

int TK_RC2CBCDecryptInit(TK_RC2CBCContext *ctx, const TK_Item *key, const TK_RC2Params *params) {
    // Decryption needs no schedule of its own: TK_RC2DecryptBlock reads the same words in the
    // opposite order.
    return TK_RC2CBCEncryptInit(ctx, key, params);
}

int TK_RC2CBCEncryptUpdate(TK_RC2CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    // Chain, held bytes and their count live in the context, which lets a message arrive over
    // several calls. The block function passed along sets the cipher.
    return TK_CBCEncryptUpdate(ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                               TK_RC2EncryptBlock, out, out_len, out_max, in, in_len);
}

int TK_RC2CBCEncryptFinal(TK_RC2CBCContext *ctx) {
    int status = TK_CBCEncryptFinal(ctx->hold_count);
    // Only a successful end makes the context ready for the next message; after an error the chain
    // and held bytes stay as they were.
    if (status == 0) TK_RC2CBCEncryptReset(ctx);
    return status;
}

int TK_RC2CBCDecryptUpdate(TK_RC2CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    // Uses the same context fields as encryption, so a context must finish or be reset before it
    // changes direction.
    return TK_CBCDecryptUpdate(ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                               TK_RC2DecryptBlock, out, out_len, out_max, in, in_len);
}

int TK_RC2CBCDecryptFinal(TK_RC2CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                          unsigned int out_max) {
    // Unlike the encrypting end, this one can still produce output, so it gets the schedule, the
    // held bytes and the output room.
    int status = TK_CBCDecryptFinal(ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                                    TK_RC2DecryptBlock, out, out_len, out_max);
    // The reset waits for success, so an error is returned without restoring the IV here.
    if (status == 0) TK_RC2CBCDecryptReset(ctx);
    return status;
}
