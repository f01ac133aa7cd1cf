// MD2 message digest (RFC 1319): 16-byte blocks, a running checksum and an
// 18-round substitution over a 48-byte work block.
#pragma once

#include <cstdint>

// 52 zero bytes are a freshly initialised context.
struct TK_MD2Context {
  unsigned char state[16];
  unsigned char checksum[16];
  uint32_t count;  // bytes waiting in the buffer (0-15)
  unsigned char buffer[16];
};

void TK_MD2Init(TK_MD2Context* ctx);
void TK_MD2Update(TK_MD2Context* ctx, const unsigned char* data, unsigned int len);
// Writes the 16-byte digest and zeroes the context, ready for a new message.
void TK_MD2Final(TK_MD2Context* ctx, unsigned char out[16]);
void TK_MD2Transform(unsigned char state[16], unsigned char checksum[16], const unsigned char block[16]);
