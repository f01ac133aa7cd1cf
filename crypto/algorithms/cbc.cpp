// Cipher-block-chaining engine.
#include "crypto/algorithms/cbc.h"

#include "crypto/core/tk_core.h"

namespace {

// XORs into a local copy before the cipher runs, so the input is fully read before out is written.
// The new ciphertext block becomes the chain for the next call, and the copy, which holds masked
// plaintext, is wiped.
void EncryptBlock(void *schedule, unsigned char chain[8], TK_BlockFunction block,
                  unsigned char *out, const unsigned char *in) {
    unsigned char x[8];
    for (int i = 0; i < 8; i++) x[i] = in[i] ^ chain[i];
    block(schedule, out, x);
    TK_MemCopy(chain, out, 8);
    TK_MemSet(x, 0, sizeof x);
}

}  // namespace

int TK_CBCEncryptUpdate(void *schedule, unsigned char chain[8], unsigned char hold[16],
                        uint32_t *hold_count, TK_BlockFunction block, unsigned char *out,
                        unsigned int *out_len, unsigned int out_max, const unsigned char *in,
                        unsigned int in_len) {
    unsigned total = *hold_count + in_len;
    // Rounds down to whole blocks: 5 bytes held plus 12 new make 17, so 16 are produced and 1
    // stays held.
    unsigned produce = total & ~7u;
    // Checked before hold or chain is touched, so a refused call can be repeated with more room.
    if (out_max < produce) return TK_IE_OUTPUT_LEN;
    *out_len = produce;
    if (total < 8) {
        TK_MemCopy(hold + *hold_count, in, in_len);
        *hold_count = total;
        return 0;
    }
    // Encryption leaves at most 7 bytes held, and total is at least 8 here, so take is 1 to 8 and
    // the input covers it.
    unsigned take = 8 - *hold_count;
    TK_MemCopy(hold + *hold_count, in, take);
    EncryptBlock(schedule, chain, block, out, hold);
    in += take;
    in_len -= take;
    out += 8;
    // Whole blocks straight from the caller's data.
    for (; in_len >= 8; in += 8, in_len -= 8, out += 8)
        EncryptBlock(schedule, chain, block, out, in);
    TK_MemCopy(hold, in, in_len);
    *hold_count = in_len;
    return 0;
}

int TK_CBCEncryptFinal(uint32_t hold_count) { return hold_count ? TK_IE_INPUT_LEN : 0; }

void TK_CBCDecryptBlock(void *schedule, unsigned char chain[8], TK_BlockFunction block,
                        unsigned char *out, const unsigned char *in) {
    // The ciphertext is saved first because the cipher may overwrite it when out is in, and it is
    // the next chain value.
    unsigned char saved[8];
    TK_MemCopy(saved, in, 8);
    block(schedule, out, in);
    for (int i = 0; i < 8; i++) out[i] ^= chain[i];
    TK_MemCopy(chain, saved, 8);
}

int TK_CBCDecryptUpdate(void *schedule, unsigned char chain[8], unsigned char hold[16],
                        uint32_t *hold_count, TK_BlockFunction block, unsigned char *out,
                        unsigned int *out_len, unsigned int out_max, const unsigned char *in,
                        unsigned int in_len) {
    *out_len = 0;
    if (*hold_count + in_len <= 16) {
        TK_MemCopy(hold + *hold_count, in, in_len);
        *hold_count += in_len;
        return 0;
    }
    unsigned take = 16 - *hold_count;
    unsigned rest = in_len - take;
    // Rounds up, since what stays held must be 9 to 16 bytes. With 8 held and 16 new, take is 8,
    // rest is 8 and 8 bytes come out; a rest of 17 gives 24.
    unsigned produce = (rest + 7) & ~7u;
    if (out_max < produce) return TK_IE_OUTPUT_LEN;  // the hold count is untouched
    TK_MemCopy(hold + *hold_count, in, take);
    in += take;

    TK_CBCDecryptBlock(schedule, chain, block, out, hold);
    out += 8;
    // With more than 8 input bytes left, the input alone can refill hold, so both held blocks can
    // go.
    if (rest > 8) {
        TK_CBCDecryptBlock(schedule, chain, block, out, hold + 8);
        out += 8;
        // Stops at 9 to 16 bytes, which become the new held tail.
        for (; rest > 16; in += 8, rest -= 8, out += 8)
            TK_CBCDecryptBlock(schedule, chain, block, out, in);
        TK_MemCopy(hold, in, rest);
        *hold_count = rest;
    } else {
        // Too little input is left to fill hold alone, so the second held block moves to the front
        // and the rest follows it.
        TK_MemMove(hold, hold + 8, 8);
        TK_MemCopy(hold + 8, in, rest);
        *hold_count = 8 + rest;
    }
    *out_len = produce;
    return 0;
}

int TK_CBCDecryptFinal(void *schedule, unsigned char chain[8], unsigned char hold[16],
                       uint32_t *hold_count, TK_BlockFunction block, unsigned char *out,
                       unsigned int *out_len, unsigned int out_max) {
    *out_len = 0;
    unsigned held = *hold_count;
    // The count is left as it is on failure, and so is the chain.
    if (held != 0 && held != 8 && held != 16) return TK_IE_INPUT_LEN;
    if (out_max < held) return TK_IE_OUTPUT_LEN;
    for (unsigned i = 0; i < held; i += 8)
        TK_CBCDecryptBlock(schedule, chain, block, out + i, hold + i);
    *out_len = held;
    *hold_count = 0;
    return 0;
}
