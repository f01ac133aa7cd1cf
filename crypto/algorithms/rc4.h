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

// TK_RC4Crypt runs a call one of two ways, the same stream either way: on
// the permutation in place, or (x86-64 only) on a copy spread one entry a
// word, which costs a copy in and out per call. It takes the spread way from
// TK_RC4SpreadFrom() bytes on (0 where that way is not built). The cipher
// benchmark runs each way at a sweep of call sizes to set that length.
enum TK_RC4Way { TK_RC4_PACKED, TK_RC4_SPREAD };
unsigned TK_RC4SpreadFrom(void);
// As TK_RC4Crypt, on the given way (the packed one where the other is not
// built).
int TK_RC4CryptWay(TK_RC4Way way, TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len,
                   unsigned int out_max, const unsigned char *in, unsigned int in_len);
