// RC2 (RFC 2268) in cipher-block-chaining mode.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

struct TK_RC2Params {
    unsigned int effective_bits;  // 1-1024
    const unsigned char *iv;      // 8 bytes
};

struct TK_RC2CBCContext {
    unsigned char iv[8];
    unsigned char chain[8];
    uint16_t schedule[64];  // the expanded key words
    unsigned char hold[16];
    uint32_t hold_count;
};

// RFC 2268 key expansion of a 1-128 byte key; 9 for a bad key length or
// effective-bits value.
int TK_RC2ExpandKey(uint16_t schedule[64], const TK_Item *key, unsigned int effective_bits);
void TK_RC2EncryptBlock(void *schedule, unsigned char *out, const unsigned char *in);
void TK_RC2DecryptBlock(void *schedule, unsigned char *out, const unsigned char *in);

// Results are the CBC engine's (6, 10) and 9 from Init.
int TK_RC2CBCEncryptInit(TK_RC2CBCContext *ctx, const TK_Item *key, const TK_RC2Params *params);
int TK_RC2CBCEncryptUpdate(TK_RC2CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_RC2CBCEncryptFinal(TK_RC2CBCContext *ctx);
void TK_RC2CBCEncryptReset(TK_RC2CBCContext *ctx);
int TK_RC2CBCDecryptInit(TK_RC2CBCContext *ctx, const TK_Item *key, const TK_RC2Params *params);
int TK_RC2CBCDecryptUpdate(TK_RC2CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                           unsigned int out_max, const unsigned char *in, unsigned int in_len);
int TK_RC2CBCDecryptFinal(TK_RC2CBCContext *ctx, unsigned char *out, unsigned int *out_len,
                          unsigned int out_max);
void TK_RC2CBCDecryptReset(TK_RC2CBCContext *ctx);
