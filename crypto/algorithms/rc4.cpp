// RC4 stream cipher.
#include "crypto/algorithms/rc4.h"

#include <cstdint>
#include <cstring>

void TK_RC4SetKey(TK_RC4Context *ctx, const TK_Item *key) {
    unsigned char *s = ctx->s;
    for (int i = 0; i < 256; i++) s[i] = (unsigned char)i;
    unsigned j = 0;
    for (unsigned i = 0, k = 0; i < 256; i++) {
        j = (j + s[i] + key->data[k]) & 0xff;
        if (++k == key->len) k = 0;
        unsigned char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    ctx->i = ctx->j = 0;
    ctx->initialised = 1;
}

namespace {

// One step of the generator over a permutation held one entry per cell
// (bytes in the context, words in the spread copy below): the next
// key-stream byte. Byte-sized indices wrap by themselves.
template <typename Cell>
inline uint8_t Rc4Next(Cell *s, uint8_t &i, uint8_t &j) {
    i++;
    const uint8_t si = (uint8_t)s[i];
    j += si;
    const uint8_t sj = (uint8_t)s[j];
    s[i] = sj;
    s[j] = si;
    return (uint8_t)s[(uint8_t)(si + sj)];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TK_RC4_HAS_SPREAD 1
// Both ways run sixteen steps to a loop in assembly, on a permutation of
// cells of CELL bytes with the entry in the low byte: the context's bytes in
// place (packed), or a copy with one entry a 32-bit word (spread). The
// compiled byte loop computes i and the address of s[i] at every step,
// nearly twice the instructions of these, which take i+1..i+16 as fixed
// offsets from one pointer.
//
// One step for the entry at p[b]: the key-stream byte goes into the low byte
// of k, which then turns by a byte, so that after eight steps step b sits in
// byte b % 8.
//
// The registers j, si and sj index s[] as whole 64-bit registers, so their
// bits above the low byte must stay zero, or an address would leave the
// table: j starts as the zero-extended byte, and every write to the three
// is either movzbl (which clears bits 8-63) or a byte-wide add (which leaves
// them as they were). Nothing else may write them.
// clang-format off
#define TK_RC4_STEP(b, k, cell)                         \
    "movzbl " #cell "*" #b "(%[p]), %k[si]\n\t"         \
    "addb %b[si], %b[j]\n\t"                            \
    "movzbl (%[s],%[j]," #cell "), %k[sj]\n\t"          \
    "movb %b[sj], " #cell "*" #b "(%[p])\n\t"           \
    "movb %b[si], (%[s],%[j]," #cell ")\n\t"            \
    "addb %b[sj], %b[si]\n\t"                           \
    "movb (%[s],%[si]," #cell "), %b[" #k "]\n\t"       \
    "rorq $8, %[" #k "]\n\t"
#define TK_RC4_ROUND(cell)                                                                   \
    TK_RC4_STEP(0, k0, cell) TK_RC4_STEP(1, k0, cell) TK_RC4_STEP(2, k0, cell)               \
    TK_RC4_STEP(3, k0, cell) TK_RC4_STEP(4, k0, cell) TK_RC4_STEP(5, k0, cell)               \
    TK_RC4_STEP(6, k0, cell) TK_RC4_STEP(7, k0, cell) TK_RC4_STEP(8, k1, cell)               \
    TK_RC4_STEP(9, k1, cell) TK_RC4_STEP(10, k1, cell) TK_RC4_STEP(11, k1, cell)             \
    TK_RC4_STEP(12, k1, cell) TK_RC4_STEP(13, k1, cell) TK_RC4_STEP(14, k1, cell)            \
    TK_RC4_STEP(15, k1, cell)
// clang-format on

// Sixteen steps from i+1 on a table of Cell, where i+1..i+16 lie in one run.
template <typename Cell>
inline void Round16(Cell *s, uint8_t i, uint64_t &jr, unsigned char *out, const unsigned char *in) {
    Cell *p = s + (uint8_t)(i + 1);
    uint64_t k0 = 0, k1 = 0, si = 0, sj;
    if (sizeof(Cell) == 1) {
        asm volatile(TK_RC4_ROUND(1)
                     : [j] "+r"(jr), [k0] "+r"(k0), [k1] "+r"(k1), [si] "+r"(si), [sj] "=&r"(sj)
                     : [s] "r"(s), [p] "r"(p)
                     : "memory", "cc");
    } else {
        static_assert(sizeof(Cell) == 1 || sizeof(Cell) == 4, "cells of one or four bytes");
        asm volatile(TK_RC4_ROUND(4)
                     : [j] "+r"(jr), [k0] "+r"(k0), [k1] "+r"(k1), [si] "+r"(si), [sj] "=&r"(sj)
                     : [s] "r"(s), [p] "r"(p)
                     : "memory", "cc");
    }
    uint64_t v[2];
    std::memcpy(v, in, 16);
    v[0] ^= k0;
    v[1] ^= k1;
    std::memcpy(out, v, 16);
}
#undef TK_RC4_ROUND
#undef TK_RC4_STEP

// The steps of a call on a table of Cell: rounds wherever the sixteen
// entries from i+1 lie in one run and sixteen bytes are left, single steps
// elsewhere (at most fifteen before the index wraps, and the tail).
template <typename Cell>
void CryptRounds(Cell *s, uint8_t &i_io, uint8_t &j_io, unsigned char *out, const unsigned char *in,
                 unsigned len) {
    uint8_t i = i_io, j = j_io;
    // Counted as what is left: n + 16 would wrap on a call near 4 GB.
    for (unsigned n = 0; n < len;) {
        if (len - n >= 16 && (uint8_t)(i + 1) <= 240) {
            uint64_t jr = j;
            Round16(s, i, jr, out + n, in + n);
            j = (uint8_t)jr;
            i += 16;
            n += 16;
        } else {
            out[n] = in[n] ^ Rc4Next(s, i, j);
            n++;
        }
    }
    i_io = i;
    j_io = j;
}

// Long calls may work on a copy of the permutation with one entry in each
// 32-bit word. The copy in and out (and its wiping) costs a fixed amount per
// call, so short calls stay packed. The length from which the spread way is
// taken comes from the RC4Way rows of bench/crypto_cipher_bench.cpp, which
// run both ways at a sweep of call sizes.
const unsigned kSpreadFrom = 4096;

void CryptSpread(unsigned char *packed, uint8_t &i, uint8_t &j, unsigned char *out,
                 const unsigned char *in, unsigned len) {
    alignas(64) uint32_t s[256];
    for (unsigned q = 0; q < 256; q++) s[q] = packed[q];
    CryptRounds(s, i, j, out, in, len);
    for (unsigned q = 0; q < 256; q++) packed[q] = (unsigned char)s[q];
    // The copy is key material. It is wiped a word at a time: clearing the
    // table as one block (memset) made the next call's stream far slower
    // in one of the two states.
    volatile uint32_t *wipe = s;
    for (unsigned q = 0; q < 256; q++) wipe[q] = 0;
}

// Calls from this length work on a copy of the permutation on the stack,
// which costs a copy in and out per call: on the context in place, the
// same build ran at three quarters of its speed or at full speed depending
// on where the context lay from the data (a context 64 KB apart from the
// data ran slow at most distances, one within the same few pages fast).
const unsigned kCopyFrom = 256;

void CryptPacked(unsigned char *s, uint8_t &i, uint8_t &j, unsigned char *out,
                 const unsigned char *in, unsigned len) {
    if (len < kCopyFrom) {
        CryptRounds(s, i, j, out, in, len);
        return;
    }
    alignas(64) unsigned char copy[256];
    std::memcpy(copy, s, 256);
    CryptRounds(copy, i, j, out, in, len);
    std::memcpy(s, copy, 256);
    // The copy is key material.
    volatile uint64_t *wipe = reinterpret_cast<uint64_t *>(copy);
    for (unsigned q = 0; q < 32; q++) wipe[q] = 0;
}
#else
// Where key-stream byte b of eight goes in a word that is stored as-is.
constexpr unsigned ByteShift(unsigned b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 56 - 8 * b;
#else
    return 8 * b;
#endif
}

// Elsewhere the compiled loop on the permutation in place, eight key-stream bytes
// gathered into a word and XORed at once.
void CryptPacked(unsigned char *s, uint8_t &i_io, uint8_t &j_io, unsigned char *out,
                 const unsigned char *in, unsigned len) {
    // Locals, which the stores into s cannot reach: a byte behind a
    // reference would be reloaded after every one of them.
    uint8_t i = i_io, j = j_io;
    unsigned n = 0;
    for (; len - n >= 8; n += 8) {
        uint64_t k = 0;
        for (unsigned b = 0; b < 8; b++) k |= (uint64_t)Rc4Next(s, i, j) << ByteShift(b);
        uint64_t v;
        std::memcpy(&v, in + n, 8);
        v ^= k;
        std::memcpy(out + n, &v, 8);
    }
    for (; n < len; n++) out[n] = in[n] ^ Rc4Next(s, i, j);
    i_io = i;
    j_io = j;
}
#endif

}  // namespace

unsigned TK_RC4SpreadFrom(void) {
#ifdef TK_RC4_HAS_SPREAD
    return kSpreadFrom;
#else
    return 0;
#endif
}

int TK_RC4CryptWay(TK_RC4Way way, TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len,
                   unsigned int out_max, const unsigned char *in, unsigned int in_len) {
    if (out_max < in_len) return TK_IE_OUTPUT_LEN;
    if (!ctx->initialised) return TK_IE_STATE;
    uint8_t i = (uint8_t)ctx->i, j = (uint8_t)ctx->j;
#ifdef TK_RC4_HAS_SPREAD
    if (way == TK_RC4_SPREAD) CryptSpread(ctx->s, i, j, out, in, in_len);
    else
#endif
        CryptPacked(ctx->s, i, j, out, in, in_len);
    ctx->i = i;
    ctx->j = j;
    *out_len = in_len;
    return 0;
}

int TK_RC4Crypt(TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *in, unsigned int in_len) {
    const unsigned from = TK_RC4SpreadFrom();
    return TK_RC4CryptWay(from && in_len >= from ? TK_RC4_SPREAD : TK_RC4_PACKED, ctx, out, out_len,
                          out_max, in, in_len);
}

int TK_RC4Final(TK_RC4Context *ctx) {
    if (!ctx->initialised) return TK_IE_STATE;
    ctx->initialised = 0;
    return 0;
}
