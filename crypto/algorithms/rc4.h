// RC4 stream cipher.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

struct TK_RC4Context {
    uint32_t initialised;  // 1 between SetKey and Final
    uint32_t i;
    uint32_t j;
    unsigned char s[256];
};

// Key scheduling over a key of any length from 1 byte; i = j = 0.
void TK_RC4SetKey(TK_RC4Context *ctx, const TK_Item *key);
// XORs the key stream over the input (out may be in); 10 when out_max <
// in_len, 11 when not keyed. The stream continues across calls.
int TK_RC4Crypt(TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *in, unsigned int in_len);
// Ends the key: 11 when not keyed.
int TK_RC4Final(TK_RC4Context *ctx);
