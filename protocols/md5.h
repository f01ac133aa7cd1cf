// MD5 message digest of the protocol handlers (Digest authentication). Kept
// apart from the cryptographic toolkit so that HTTP needs nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5Context {
    uint32_t state[4];
    uint32_t count[2];  // bits so far, low word first
    unsigned char buffer[64];
};

void MD5_Init(MD5Context *context);
// Adds `length` bytes; whole 64-byte blocks are transformed at once.
void MD5_Update(MD5Context *context, const void *bytes, size_t length);
// Writes the 16-byte digest and wipes the context.
void MD5_Final(unsigned char digest[16], MD5Context *context);
// One 64-byte block into the four chaining words.
void MD5_Transform(uint32_t state[4], const unsigned char block[64]);
// The digest of a NUL-terminated text as 32 lower-case hex digits and a NUL
// in `out` (33 bytes); answers the address of that NUL.
char *MD5_HexDigest(const char *text, char *out);
