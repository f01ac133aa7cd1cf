// MD5 message digest (RFC 1321).
#pragma once

#include <cstdint>

struct TK_MD5Context {
    uint32_t state[4];  // A, B, C, D
    uint32_t count[2];  // bits processed modulo 2^64, low word first
    unsigned char buffer[64];
};

void TK_MD5Init(TK_MD5Context *ctx);
void TK_MD5Update(TK_MD5Context *ctx, const unsigned char *data, unsigned int len);
// Writes the 16-byte digest, then initialises the context again.
void TK_MD5Final(TK_MD5Context *ctx, unsigned char out[16]);
void TK_MD5Transform(uint32_t state[4], const unsigned char block[64]);
// 32-bit words to little-endian bytes and back; len in bytes, a multiple of 4.
void TK_MD5Encode(unsigned char *out, const uint32_t *in, unsigned int len);
void TK_MD5Decode(uint32_t *out, const unsigned char *in, unsigned int len);
