// MD2 message digest.
#include "crypto/algorithms/md2.h"

#include "crypto/core/tk_core.h"

// The substitution built from the digits of pi.
static constexpr unsigned char kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

void TK_MD2Init(TK_MD2Context *ctx) { TK_MemSet(ctx, 0, sizeof *ctx); }

namespace {

// The substitution widened to words: the round's chain of lookups then needs
// no byte extension between steps.
struct WideSubst {
    uint32_t s[256];
    constexpr WideSubst() : s() {
        for (int i = 0; i < 256; i++) s[i] = kPiSubst[i];
    }
};
// Being constexpr, the table is built at compile time and is ready before any code runs.
constexpr WideSubst kWide;

}  // namespace

// Blocks must be passed in message order, since both state and checksum carry over from one to the
// next. block is read again after state has been written, so the two must not overlap.
void TK_MD2Transform(unsigned char state[16], unsigned char checksum[16],
                     const unsigned char block[16]) {
    uint32_t x[48];
    for (int j = 0; j < 16; j++) {
        x[j] = state[j];
        x[16 + j] = block[j];
        x[32 + j] = state[j] ^ block[j];
    }
    uint32_t t = 0;
    for (uint32_t r = 0; r < 18; r++) {
        // Each word is changed by the lookup of the word before it. With x all zero, the first
        // lookup gives 41, so the second reads entry 41. Table values are bytes, so t stays a
        // valid index.
        for (int j = 0; j < 48; j++) t = x[j] ^= kWide.s[t];
        // The mask keeps the next index in the table: t = 250 in round 17 gives 267, which becomes
        // 11.
        t = (t + r) & 0xff;
    }
    // Only the first 16 words become the new state; the other 32 served the mixing.
    for (int j = 0; j < 16; j++) state[j] = (unsigned char)x[j];

    // Starting from the last checksum byte links this block's checksum to that of the block
    // before.
    unsigned char l = checksum[15];
    for (int j = 0; j < 16; j++) l = checksum[j] ^= kPiSubst[block[j] ^ l];
    TK_MemSet(x, 0, sizeof x);
}

void TK_MD2Update(TK_MD2Context *ctx, const unsigned char *data, unsigned int len) {
    TK_MD2FramedUpdate<TK_MD2Context, TK_MD2Transform>(ctx, data, len);
}

void TK_MD2Final(TK_MD2Context *ctx, unsigned char out[16]) {
    // Runs the block step exactly twice: 1 to 16 bytes of padding complete one block, and the
    // checksum makes the other.
    TK_MD2FramedFinal<TK_MD2Context, TK_MD2Transform>(ctx, out);
}
