// DES (FIPS 46) and its three CBC ciphers: DES-CBC, DES-EDE3-CBC (three-key
// triple DES) and DESX-CBC (DES with input and output whitening). Each side
// runs the CBC engine (cbc.h) with its cipher's block function; results are
// the engine's implementation codes (6 partial block at Final, 10 output room).
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

// The sixteen 48-bit round keys in the order the block function uses them
// (reversed for a decrypting schedule); 8 bytes per round, held as two words
// of four 6-bit groups each. The key's parity bits are ignored.
struct TK_DESSchedule {
    uint32_t keys[32];
};

struct TK_DESCBCContext {
    unsigned char iv[8];
    unsigned char chain[8];
    TK_DESSchedule schedule;
    unsigned char hold[16];
    uint32_t hold_count;
};

struct TK_DES3CBCContext {
    unsigned char iv[8];
    unsigned char chain[8];
    TK_DESSchedule schedule[3];  // in the order the block function applies them
    unsigned char hold[16];
    uint32_t hold_count;
};

struct TK_DESXSchedule {
    unsigned char in_whitening[8];   // Kin
    unsigned char out_whitening[8];  // Kout
    unsigned char scratch[8];        // the whitened block
    TK_DESSchedule des;
};

struct TK_DESXCBCContext {
    unsigned char iv[8];
    unsigned char chain[8];
    TK_DESXSchedule schedule;
    unsigned char hold[16];
    uint32_t hold_count;
};

// DES core. direction: 1 encrypt, 0 decrypt.
void TK_DESKeySchedule(TK_DESSchedule *schedule, const unsigned char key[8], int direction);
void TK_DESEncryptSchedule(TK_DESSchedule *schedule, const unsigned char key[8]);
void TK_DESDecryptSchedule(TK_DESSchedule *schedule, const unsigned char key[8]);
// One block through the 16 rounds with initial and final permutation; out may be in.
void TK_DESBlock(void *schedule, unsigned char *out, const unsigned char *in);
// TK_DESBlock with the three schedules in turn.
void TK_DES3Block(void *schedules, unsigned char *out, const unsigned char *in);
// The DES schedule of K for the direction, then Kin and Kout copied (key K || Kin || Kout).
void TK_DESXSetEncryptKey(TK_DESXSchedule *schedule, const unsigned char key[24]);
void TK_DESXSetDecryptKey(TK_DESXSchedule *schedule, const unsigned char key[24]);
void TK_DESXEncryptBlock(void *schedule, unsigned char *out,
                         const unsigned char *in);  // Kout ^ E(K, x ^ Kin)
void TK_DESXDecryptBlock(void *schedule, unsigned char *out,
                         const unsigned char *in);  // Kin ^ D(K, y ^ Kout)

// DES-CBC: 8-byte key, 8-byte initial vector.
void TK_DESCBCEncryptInit(TK_DESCBCContext *ctx, const unsigned char key[8],
                          const unsigned char iv[8]);
int TK_DESCBCEncryptUpdate(TK_DESCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_DESCBCEncryptFinal(TK_DESCBCContext *ctx);
void TK_DESCBCEncryptReset(TK_DESCBCContext *ctx);
void TK_DESCBCDecryptInit(TK_DESCBCContext *ctx, const unsigned char key[8],
                          const unsigned char iv[8]);
int TK_DESCBCDecryptUpdate(TK_DESCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_DESCBCDecryptFinal(TK_DESCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                          unsigned int out_max);
void TK_DESCBCDecryptReset(TK_DESCBCContext *ctx);

// DES-EDE3-CBC: 24-byte key K1 || K2 || K3; E(K3, D(K2, E(K1, x))).
void TK_DES3CBCEncryptInit(TK_DES3CBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]);
int TK_DES3CBCEncryptUpdate(TK_DES3CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_DES3CBCEncryptFinal(TK_DES3CBCContext *ctx);
void TK_DES3CBCDecryptInit(TK_DES3CBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]);
int TK_DES3CBCDecryptUpdate(TK_DES3CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_DES3CBCDecryptFinal(TK_DES3CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max);
void TK_DES3CBCReset(TK_DES3CBCContext *ctx);

// DESX-CBC: 24-byte key K || Kin || Kout.
void TK_DESXCBCEncryptInit(TK_DESXCBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]);
int TK_DESXCBCEncryptUpdate(TK_DESXCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_DESXCBCEncryptFinal(TK_DESXCBCContext *ctx);
void TK_DESXCBCDecryptInit(TK_DESXCBCContext *ctx, const unsigned char key[24],
                           const unsigned char iv[8]);
int TK_DESXCBCDecryptUpdate(TK_DESXCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                            unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_DESXCBCDecryptFinal(TK_DESXCBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max);
void TK_DESXCBCReset(TK_DESXCBCContext *ctx);
