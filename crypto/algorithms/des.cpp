// DES block function and key schedule, and DES-CBC.
//
// The permutations and S-boxes below are the standard's tables; the fast
// tables the rounds use (byte-indexed initial and final permutations, S-boxes
// combined with the P permutation) are derived from them at compile time.
#include "crypto/algorithms/des.h"

#include "crypto/algorithms/cbc.h"
#include "crypto/core/tk_core.h"

namespace {

// Entries are bit numbers from 1, the most significant. The same table, inverted, gives the final
// permutation.
constexpr unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                   62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                   57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                   61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Applied to the 32-bit word of all eight S-box outputs while the tables are built, so the rounds
// never permute at run time.
constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill c and the last 28 fill d. No multiple of 8 appears, which is why the
// low bit of each key byte has no effect.
constexpr unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks 48 of the 56 bits of c followed by d; each run of six entries forms one S-box group.
constexpr unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn of each half, so the halves end the sixteenth round where
// they began.
constexpr unsigned char kLeftShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Walks the encryption rotations backwards. The last encryption round uses the unrotated halves,
// so the first step here is 0, and the rest are the left shifts from the last down to the second.
constexpr unsigned char kRightShifts[16] = {0, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box is four rows of sixteen values laid end to end, read as row * 16 + column.
constexpr unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Trades about 34 KB of constant data for speed: 16 KB for each of the two permutations and 2 KB
// for the S-boxes.
struct FastTables {
    uint64_t ip[8][256];  // initial permutation, one table per input byte
    uint64_t fp[8][256];  // final permutation
    uint32_t sp[8][64];   // S-box i followed by P, indexed by the 6-bit group
};

// A 64-bit permutation as byte tables: out bit k (1 = most significant) takes
// in bit table[k - 1]; `inverse` builds the inverse permutation instead.
constexpr void BuildByteTables(uint64_t (&tables)[8][256], const unsigned char *table,
                               bool inverse) {
    unsigned char source[64] = {};  // source[k] = input bit feeding output bit k + 1
    for (int k = 0; k < 64; k++) {
        // The forward rule sends input bit table[k] to output bit k + 1, so the inverse swaps the
        // two roles. With a first entry of 58, output 1 takes input 58 forward, and output 58
        // takes input 1 in the inverse.
        if (inverse) source[table[k] - 1] = (unsigned char)(k + 1);
        else source[k] = table[k];
    }
    for (int j = 0; j < 8; j++) {
        for (int b = 0; b < 256; b++) {
            uint64_t v = 0;
            for (int k = 0; k < 64; k++) {
                int s = source[k] - 1;
                // Only bits that come from byte j count in its table. Input bit 58 gives s = 57,
                // which is byte 7, bit value 1 << 6.
                if (s / 8 == j && ((b >> (7 - s % 8)) & 1)) v |= (uint64_t)1 << (63 - k);
            }
            tables[j][b] = v;
        }
    }
}

constexpr FastTables MakeTables() {
    FastTables t{};
    BuildByteTables(t.ip, kIP, false);
    BuildByteTables(t.fp, kIP, true);
    for (int i = 0; i < 8; i++) {
        for (int x = 0; x < 64; x++) {
            // The outer two bits of the group choose the row and the inner four the column. For x
            // = 37 (100101) the row is 3 and the column 2, so entry 50 is read.
            int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
            // Box 0 goes to the top four bits and box 7 to the lowest four. Because the boxes fill
            // separate bits before the permutation, their permuted results stay separate too, and
            // F can join them with OR.
            uint32_t placed = (uint32_t)kS[i][row * 16 + col] << (28 - 4 * i);
            uint32_t permuted = 0;
            for (int k = 0; k < 32; k++)
                if ((placed >> (32 - kP[k])) & 1) permuted |= 1u << (31 - k);
            t.sp[i][x] = permuted;
        }
    }
    return t;
}

constexpr FastTables kT = MakeTables();

// n must be 1 to 31, because a shift by 32 is undefined; the callers use 5 and 9.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Each input byte selects the output bits it sets, and no two bytes set the same one, so eight
// lookups joined by OR give the whole permutation.
inline uint64_t Permute(const uint64_t (&tables)[8][256], const unsigned char *in) {
    return tables[0][in[0]] | tables[1][in[1]] | tables[2][in[2]] | tables[3][in[3]] |
           tables[4][in[4]] | tables[5][in[5]] | tables[6][in[6]] | tables[7][in[7]];
}

// The cipher function: the expansion is read off two rotations of R, whose
// bytes carry the even and the odd 6-bit groups.
inline uint32_t F(uint32_t r, uint32_t ke, uint32_t ko) {
    // Rotating by 5 brings bits 32, 1, 2, 3, 4, 5 of r into the low six bits, the group for box 0;
    // rotating by 9 brings bits 4 to 9, the group for box 1. The higher bytes hold groups 6, 4, 2
    // and 7, 5, 3, so the key words must be packed in that same order.
    uint32_t a = Rotl(r, 5) ^ ke, b = Rotl(r, 9) ^ ko;
    return kT.sp[0][a & 63] | kT.sp[6][(a >> 8) & 63] | kT.sp[4][(a >> 16) & 63] |
           kT.sp[2][(a >> 24) & 63] | kT.sp[1][b & 63] | kT.sp[7][(b >> 8) & 63] |
           kT.sp[5][(b >> 16) & 63] | kT.sp[3][(b >> 24) & 63];
}

// Reads big-endian, so bit 1 in the tables' numbering is the top bit of the result.
uint64_t Load64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
}

}  // namespace

// Splits the key into two 28-bit halves, rotates them before each round and picks that round's 48
// bits. Only the rotation depends on direction, so a decrypting schedule holds the same round keys
// in reverse order.
void TK_DESKeySchedule(TK_DESSchedule *schedule, const unsigned char key[8], int direction) {
    uint64_t k = Load64(key);
    uint32_t c = 0, d = 0;  // the 28-bit halves, most significant bit first
    for (int i = 0; i < 28; i++) {
        // Bit n sits at shift 64 - n, so entry 57 reads shift 7, the top bit of the last key byte.
        c = c << 1 | (uint32_t)((k >> (64 - kPC1[i])) & 1);
        d = d << 1 | (uint32_t)((k >> (64 - kPC1[28 + i])) & 1);
    }
    for (int round = 0; round < 16; round++) {
        if (direction) {
            int s = kLeftShifts[round];
            // The halves live in 32-bit words, so the mask drops the bits that a rotation pushes
            // above bit 27.
            c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
            d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        } else {
            int s = kRightShifts[round];
            if (s) {
                c = ((c >> s) | (c << (28 - s))) & 0x0fffffff;
                d = ((d >> s) | (d << (28 - s))) & 0x0fffffff;
            }
        }
        // Bit n of the joined 56-bit value sits at shift 56 - n, with c on top.
        uint64_t cd = (uint64_t)c << 28 | d;
        unsigned groups[8] = {};
        for (int b = 0; b < 48; b++)
            if ((cd >> (56 - kPC2[b])) & 1) groups[b / 6] |= 1u << (5 - b % 6);
        // Even groups go in the first word and odd ones in the second, one per byte, in the order
        // F looks them up. Changing this packing means changing F as well.
        schedule->keys[2 * round] = groups[0] | groups[6] << 8 | groups[4] << 16 | groups[2] << 24;
        schedule->keys[2 * round + 1] =
            groups[1] | groups[7] << 8 | groups[5] << 16 | groups[3] << 24;
    }
}

void TK_DESEncryptSchedule(TK_DESSchedule *schedule, const unsigned char key[8]) {
    TK_DESKeySchedule(schedule, key, 1);
}

// With the keys reversed, TK_DESBlock decrypts without any change of its own.
void TK_DESDecryptSchedule(TK_DESSchedule *schedule, const unsigned char key[8]) {
    TK_DESKeySchedule(schedule, key, 0);
}

// Reads all of in through the initial permutation before writing out, which is what allows both to
// be the same buffer.
void TK_DESBlock(void *schedule, unsigned char *out, const unsigned char *in) {
    const uint32_t *k = static_cast<TK_DESSchedule *>(schedule)->keys;
    uint64_t v = Permute(kT.ip, in);
    uint32_t l = (uint32_t)(v >> 32), r = (uint32_t)v;
    // Each pass does two rounds with l and r trading roles, so the halves never need swapping. A
    // pass uses four key words, from 0 to 3 in the first to 28 to 31 in the last.
    for (int round = 0; round < 16; round += 2) {
        l ^= F(r, k[2 * round], k[2 * round + 1]);
        r ^= F(l, k[2 * round + 2], k[2 * round + 3]);
    }
    unsigned char pre[8];  // R16 L16
    // The right half goes first: DES does not swap after the last round, and the same routine can
    // then invert itself with reversed keys.
    for (int i = 0; i < 4; i++) {
        pre[i] = (unsigned char)(r >> (24 - 8 * i));
        pre[4 + i] = (unsigned char)(l >> (24 - 8 * i));
    }
    v = Permute(kT.fp, pre);
    for (int i = 0; i < 8; i++) out[i] = (unsigned char)(v >> (56 - 8 * i));
}

// DES-CBC.

void TK_DESCBCEncryptReset(TK_DESCBCContext *ctx) {
    // The chain advances with every block, so the untouched iv is what makes a new message
    // possible. The key schedule is kept and any held bytes are dropped.
    TK_MemCopy(ctx->chain, ctx->iv, 8);
    ctx->hold_count = 0;
}

void TK_DESCBCDecryptReset(TK_DESCBCContext *ctx) { TK_DESCBCEncryptReset(ctx); }

// The iv must be stored before the reset, which copies it into the chain.
void TK_DESCBCEncryptInit(TK_DESCBCContext *ctx, const unsigned char key[8],
                          const unsigned char iv[8]) {
    TK_DESEncryptSchedule(&ctx->schedule, key);
    TK_MemCopy(ctx->iv, iv, 8);
    TK_DESCBCEncryptReset(ctx);
}

void TK_DESCBCDecryptInit(TK_DESCBCContext *ctx, const unsigned char key[8],
                          const unsigned char iv[8]) {
    TK_DESDecryptSchedule(&ctx->schedule, key);
    TK_MemCopy(ctx->iv, iv, 8);
    TK_DESCBCDecryptReset(ctx);
}

int TK_DESCBCEncryptUpdate(TK_DESCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    return TK_CBCEncryptUpdate(&ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count, TK_DESBlock,
                               out, out_len, out_max, in, in_len);
}

int TK_DESCBCEncryptFinal(TK_DESCBCContext *ctx) {
    int status = TK_CBCEncryptFinal(ctx->hold_count);
    // Resets only on success, so the next message starts from the same iv. After a partial-block
    // failure the held bytes remain, and further input can still complete the block.
    if (status == 0) TK_DESCBCEncryptReset(ctx);
    return status;
}

int TK_DESCBCDecryptUpdate(TK_DESCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    return TK_CBCDecryptUpdate(&ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count, TK_DESBlock,
                               out, out_len, out_max, in, in_len);
}

int TK_DESCBCDecryptFinal(TK_DESCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                          unsigned int out_max) {
    int status = TK_CBCDecryptFinal(&ctx->schedule, ctx->chain, ctx->hold, &ctx->hold_count,
                                    TK_DESBlock, out, out_len, out_max);
    // The engine has already cleared the held count, but the chain still holds the last ciphertext
    // block and needs the iv back. On failure the context is left alone, so a call refused for
    // lack of room can be repeated.
    if (status == 0) TK_DESCBCDecryptReset(ctx);
    return status;
}
