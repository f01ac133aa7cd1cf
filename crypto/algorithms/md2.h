// MD2 message digest (RFC 1319): 16-byte blocks, a running checksum and an
// 18-round substitution over a 48-byte work block.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

// 52 zero bytes are a freshly initialised context.
struct TK_MD2Context {
    unsigned char state[16];
    unsigned char checksum[16];
    uint32_t count;  // bytes waiting in the buffer (0-15)
    unsigned char buffer[16];
};

void TK_MD2Init(TK_MD2Context *ctx);
void TK_MD2Update(TK_MD2Context *ctx, const unsigned char *data, unsigned int len);
// Writes the 16-byte digest and zeroes the context, ready for a new message.
void TK_MD2Final(TK_MD2Context *ctx, unsigned char out[16]);
void TK_MD2Transform(unsigned char state[16], unsigned char checksum[16],
                     const unsigned char block[16]);

// MD2's framing around a block step, for each digest built the MD2 way
// (Context laid out as TK_MD2Context): data gathers into 16-byte blocks,
// whole blocks go straight from the caller's data.
template <typename Context, void (*step)(unsigned char *, unsigned char *, const unsigned char *)>
void TK_MD2FramedUpdate(Context *ctx, const unsigned char *data, unsigned int len) {
    unsigned index = ctx->count;
    ctx->count = (index + len) & 15;
    unsigned part = 16 - index, i = 0;
    if (len >= part) {
        TK_MemCopy(ctx->buffer + index, data, part);
        step(ctx->state, ctx->checksum, ctx->buffer);
        for (i = part; i + 15 < len; i += 16) step(ctx->state, ctx->checksum, data + i);
        index = 0;
    }
    TK_MemCopy(ctx->buffer + index, data + i, len - i);
}

// The end: n bytes of value n fill the last block, the checksum follows as
// one more block, and the state is the digest. The context is zeroed.
template <typename Context, void (*step)(unsigned char *, unsigned char *, const unsigned char *)>
void TK_MD2FramedFinal(Context *ctx, unsigned char out[16]) {
    unsigned char padding[16];
    unsigned pad = 16 - ctx->count;
    TK_MemSet(padding, (int)pad, pad);
    TK_MD2FramedUpdate<Context, step>(ctx, padding, pad);
    unsigned char checksum[16];
    TK_MemCopy(checksum, ctx->checksum, 16);
    TK_MD2FramedUpdate<Context, step>(ctx, checksum, 16);
    TK_MemCopy(out, ctx->state, 16);
    TK_MemSet(checksum, 0, sizeof checksum);
    TK_MemSet(ctx, 0, sizeof *ctx);
}
