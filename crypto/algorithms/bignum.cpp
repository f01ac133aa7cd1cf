// Big-number arithmetic on 16-bit digit arrays (two's complement).
#include "crypto/algorithms/bignum.h"

#include "crypto/algorithms/bn_wide.h"

using tk_wide::Word;

namespace {

// Wipes a stack temporary on scope exit: the digits are often private keys.
template <typename T, unsigned N>
struct Scratch {
    T v[N];
    Scratch() {}
    ~Scratch() { TK_MemSet(v, 0, sizeof v); }
    operator T *() { return v; }
};

bool Negative(const TK_BNDigit *a, unsigned n) { return n && (a[n - 1] & 0x8000); }

}  // namespace

void TK_BNZero(TK_BNDigit *a, unsigned n) {
    for (unsigned i = 0; i < n; i++) a[i] = 0;
}

void TK_BNCopy(TK_BNDigit *r, const TK_BNDigit *a, unsigned n) {
    if (r != a) TK_MemMove(r, a, n * 2);
}

void TK_BNSetSmall(TK_BNDigit *r, int v, unsigned n) {
    if (!n) return;
    r[0] = (TK_BNDigit)v;
    TK_BNDigit fill = (v < 0) ? 0xffff : 0;
    for (unsigned i = 1; i < n; i++) r[i] = fill;
}

void TK_BNSetPowerOfTwo(TK_BNDigit *r, unsigned i, unsigned n) {
    TK_BNZero(r, n);
    if (i / 16 < n) TK_BNSetBit(r, i);
}

void TK_BNSetBit(TK_BNDigit *a, unsigned i) { a[i / 16] |= (TK_BNDigit)(1u << (i % 16)); }
void TK_BNClearBit(TK_BNDigit *a, unsigned i) { a[i / 16] &= (TK_BNDigit) ~(1u << (i % 16)); }
int TK_BNTestBit(const TK_BNDigit *a, unsigned i) { return (a[i / 16] >> (i % 16)) & 1; }

void TK_BNAdd(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n) {
    uint32_t carry = 0;
    for (unsigned i = 0; i < n; i++) {
        uint32_t s = (uint32_t)a[i] + b[i] + carry;
        r[i] = (TK_BNDigit)s;
        // At most 0xffff + 0xffff + 1 = 0x1ffff, so the carry is 0 or 1. Both operands' digits are
        // read before r[i] is written, which lets r be a or b.
        carry = s >> 16;
    }
}

void TK_BNSub(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n) {
    uint32_t borrow = 0;
    for (unsigned i = 0; i < n; i++) {
        uint32_t s = (uint32_t)a[i] - b[i] - borrow;
        r[i] = (TK_BNDigit)s;
        // A digit that goes below zero wraps the 32-bit s, which sets bit 16: 0 - 1 gives
        // 0xffffffff, so digit 0xffff and borrow 1.
        borrow = (s >> 16) & 1;
    }
}

void TK_BNNegate(TK_BNDigit *r, const TK_BNDigit *a, unsigned n) {
    uint32_t carry = 1;
    for (unsigned i = 0; i < n; i++) {
        // The complement works on the promoted int and sets the high bits; the cast drops them, or
        // they would spill into the carry. The most negative value, 0x8000 on top of zeros, comes
        // back unchanged.
        uint32_t s = (uint32_t)(TK_BNDigit)~a[i] + carry;
        r[i] = (TK_BNDigit)s;
        carry = s >> 16;
    }
}

void TK_BNAbs(TK_BNDigit *r, const TK_BNDigit *a, unsigned n) {
    if (Negative(a, n)) TK_BNNegate(r, a, n);
    else TK_BNCopy(r, a, n);
}

void TK_BNIncrement(TK_BNDigit *a, unsigned n) {
    for (unsigned i = 0; i < n; i++)
        if (++a[i] != 0) break;
}

void TK_BNDecrement(TK_BNDigit *a, unsigned n) {
    // The test sees the digit before the decrement: a 0 has become 0xffff and borrows from the
    // next one. Digits {0, 1} (65536) turn into {0xffff, 0}.
    for (unsigned i = 0; i < n; i++)
        if (a[i]-- != 0) break;
}

int TK_BNSign(const TK_BNDigit *a, unsigned n) {
    if (Negative(a, n)) return -1;
    return TK_BNDigitsUsed(a, n) ? 1 : 0;
}

int TK_BNCompare(const TK_BNDigit *a, const TK_BNDigit *b, unsigned n) {
    bool na = Negative(a, n), nb = Negative(b, n);
    if (na != nb) return na ? -1 : 1;
    // Same sign: two's-complement digits order like unsigned ones.
    for (unsigned i = n; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

unsigned TK_BNDigitsUsed(const TK_BNDigit *a, unsigned n) {
    while (n && a[n - 1] == 0) n--;
    return n;
}

unsigned TK_BNBitLength(const TK_BNDigit *a, unsigned n) {
    TK_BNDigit sign = Negative(a, n) ? 0xffff : 0;
    for (unsigned i = n; i-- > 0;) {
        // Against the sign fill, leading copies of the sign bit become 0: -5 is 0xfffb, which
        // gives 4, so 3 bits. The test for zero must come first, as __builtin_clz is undefined for
        // 0.
        TK_BNDigit d = a[i] ^ sign;
        if (d) return 16 * i + (32 - __builtin_clz(d));
    }
    return 1;
}

TK_BNDigit TK_BNMultiplyDigitAdd(TK_BNDigit *r, TK_BNDigit d, const TK_BNDigit *a, unsigned n) {
    uint32_t carry = 0;
    for (unsigned i = 0; i < n; i++) {
        // The sum cannot overflow: 0xffff * 0xffff + 0xffff + 0xffff is exactly 0xffffffff. The
        // cast keeps the product out of signed int arithmetic.
        uint32_t s = (uint32_t)d * a[i] + r[i] + carry;
        r[i] = (TK_BNDigit)s;
        carry = s >> 16;
    }
    return (TK_BNDigit)carry;
}

void TK_BNMultiply(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n) {
    unsigned nw = tk_wide::WordsFor(n);
    Scratch<Word, tk_wide::kMaxWords> wa, wb;
    Scratch<Word, 2 * tk_wide::kMaxWords> wr;
    tk_wide::Load(wa, nw, a, n);
    tk_wide::Load(wb, nw, b, n);
    tk_wide::Mul(wr, wa, nw, wb, nw);
    tk_wide::Store(r, 2 * n, wr, 2 * nw);
}

void TK_BNMultiplyLow(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n) {
    Scratch<TK_BNDigit, 4 * tk_wide::kMaxWords * 2> full;
    TK_BNMultiply(full, a, b, n);
    TK_BNCopy(r, full, n);
}

void TK_BNSquare(TK_BNDigit *r, const TK_BNDigit *a, unsigned n) { TK_BNMultiply(r, a, a, n); }

void TK_BNMultiplySigned(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n) {
    Scratch<TK_BNDigit, TK_BN_MAX_DIGITS> ma, mb;
    TK_BNAbs(ma, a, n);
    TK_BNAbs(mb, b, n);
    TK_BNMultiply(r, ma, mb, n);
    // The signs are read again after r has been written, one reason why r must not overlap a or b.
    if (Negative(a, n) != Negative(b, n)) TK_BNNegate(r, r, 2 * n);
}

void TK_BNDivide(TK_BNDigit *q, TK_BNDigit *rem, const TK_BNDigit *a, const TK_BNDigit *b,
                 unsigned na, unsigned nb) {
    unsigned wa = tk_wide::WordsFor(na), wb = tk_wide::WordsFor(nb);
    Scratch<Word, tk_wide::kMaxWords> xa, xb, xq, xr;
    tk_wide::Load(xa, wa, a, na);
    tk_wide::Load(xb, wb, b, nb);
    // Both results land in scratch first and are stored once the inputs are no longer needed, so q
    // or rem may overwrite a or b.
    tk_wide::DivMod(xq, xr, xa, wa, xb, wb);
    if (q) tk_wide::Store(q, na, xq, wa);
    if (rem) tk_wide::Store(rem, nb, xr, wb);
}

TK_BNDigit TK_BNModSmall(const TK_BNDigit *a, unsigned d, unsigned n) {
    // Horner's rule from the top digit, the remainder kept below d.
    uint32_t r = 0;
    // r < d <= 65535 keeps the shifted value within 32 bits. For 65541, digits {5, 1}, and d =
    // 1000: r = 1, then 65541 % 1000 = 541.
    for (unsigned i = n; i-- > 0;) r = ((r << 16) | a[i]) % d;
    return (TK_BNDigit)r;
}

// The result is above t by 1 to 16: 15 gives 16, 16 gives 32 and 2048 gives 2064.
unsigned TK_BNReciprocalShift(unsigned t) { return (t + 16) / 16 * 16; }

unsigned TK_BNBitCount(unsigned t) {
    unsigned v = t - 1, bits = 0;
    while (v) {
        bits++;
        v >>= 1;
    }
    return bits;
}

void TK_BNBarrettReciprocal(TK_BNDigit *mu, const TK_BNDigit *m, unsigned n) {
    unsigned k = TK_BNReciprocalShift(2 * TK_BNBitLength(m, n));
    // 2^k needs bit k itself, hence the extra word: a 1024-bit m gives k = 2064, so 33 words with
    // bit 16 of the last one set.
    unsigned nw = k / 64 + 1, mw = tk_wide::WordsFor(n);
    Scratch<Word, 2 * tk_wide::kMaxWords> num;
    Scratch<Word, 2 * tk_wide::kMaxWords> quot;
    Scratch<Word, tk_wide::kMaxWords> wm;
    for (unsigned i = 0; i < nw; i++) num[i] = 0;
    num[k / 64] = (Word)1 << (k % 64);
    tk_wide::Load(wm, mw, m, n);
    tk_wide::DivMod(quot, nullptr, num, nw, wm, mw);
    tk_wide::Store(mu, n + 2, quot, nw);
}

void TK_BNBarrettReduce(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *m,
                        const TK_BNDigit *mu, unsigned n) {
    // The remainder is what Barrett's estimate converges to; one division
    // yields it directly.
    unsigned xw = tk_wide::WordsFor(2 * n), mw = tk_wide::WordsFor(n);
    Scratch<Word, tk_wide::kMaxWords> wx, wm, wr;
    tk_wide::Load(wx, xw, x, 2 * n);
    tk_wide::Load(wm, mw, m, n);
    tk_wide::DivMod(nullptr, wr, wx, xw, wm, mw);
    tk_wide::Store(r, n, wr, mw);
}

void TK_BNModMultiply(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, const TK_BNDigit *m,
                      const TK_BNDigit *mu, unsigned n) {
    // The product gets its own buffer, so r may be a or b; both factors must be below m to keep it
    // under m^2.
    Scratch<TK_BNDigit, 2 * TK_BN_MAX_DIGITS> product;
    TK_BNMultiply(product, a, b, n);
    TK_BNBarrettReduce(r, product, m, mu, n);
}

void TK_BNModSquare(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *m, const TK_BNDigit *mu,
                    unsigned n) {
    Scratch<TK_BNDigit, 2 * TK_BN_MAX_DIGITS> product;
    TK_BNSquare(product, a, n);
    TK_BNBarrettReduce(r, product, m, mu, n);
}

void TK_BNExtendedGCD(TK_BNDigit *g, TK_BNDigit *u, TK_BNDigit *v, const TK_BNDigit *a,
                      const TK_BNDigit *b, unsigned n) {
    // (g, u, v) = (a, 1, 0) and (g', u', v') = (b, 0, 1); each step replaces the
    // pair by (g', u', v') and (g, u, v) - t (g', u', v') for t = g / g'. The
    // coefficients stay below a and b in magnitude, so n digits hold them.
    Scratch<TK_BNDigit, TK_BN_MAX_DIGITS> g0, u0, v0, g1, u1, v1, t, tmp;
    TK_BNCopy(g0, a, n);
    TK_BNSetSmall(u0, 1, n);
    TK_BNZero(v0, n);
    TK_BNCopy(g1, b, n);
    TK_BNZero(u1, n);
    TK_BNSetSmall(v1, 1, n);
    // With b = 0 the loop does not run and the result is g = a, u = 1, v = 0.
    while (TK_BNSign(g1, n) != 0) {
        TK_BNDivide(t, tmp, g0, g1, n, n);  // tmp = g0 - t g1
        TK_BNCopy(g0, g1, n);
        TK_BNCopy(g1, tmp, n);
        TK_BNMultiplyLow(tmp, t, u1, n);
        TK_BNSub(tmp, u0, tmp, n);
        TK_BNCopy(u0, u1, n);
        TK_BNCopy(u1, tmp, n);
        TK_BNMultiplyLow(tmp, t, v1, n);
        TK_BNSub(tmp, v0, tmp, n);
        TK_BNCopy(v0, v1, n);
        TK_BNCopy(v1, tmp, n);
    }
    // Each coefficient is raised by itself, so afterwards u is right modulo b and v modulo a, but
    // the sum need not be g. For 3 and 7 the loop ends with u = -2, v = 1; u becomes 5, and 5 * 3
    // = 15 = 1 mod 7.
    if (Negative(u0, n)) TK_BNAdd(u0, u0, b, n);
    if (Negative(v0, n)) TK_BNAdd(v0, v0, a, n);
    TK_BNCopy(g, g0, n);
    TK_BNCopy(u, u0, n);
    TK_BNCopy(v, v0, n);
}

int TK_BNFromBytes(TK_BNDigit *r, unsigned n, const unsigned char *bytes, unsigned len) {
    unsigned bits = TK_ByteStringBitLength(bytes, len);
    // One bit more than the value must fit, for the sign: 16 bits already need 2 digits. The check
    // precedes the first write, so a refused r keeps its contents.
    if (n < bits / 16 + 1) return TK_IE_FAILURE;
    TK_BNZero(r, n);
    // Digit 0 from the last two bytes; an odd leading byte is a low half.
    // Bytes beyond the n digits are zero, by the length check above.
    const unsigned digits = (len + 1) / 2 < n ? (len + 1) / 2 : n;
    for (unsigned k = 0; k < digits; k++) {
        const unsigned pos = len - 1 - 2 * k;  // the low byte, weight 256^(2k)
        r[k] = (TK_BNDigit)(bytes[pos] | (pos ? bytes[pos - 1] << 8 : 0));
    }
    return 0;
}

int TK_BNToBytes(unsigned char *bytes, unsigned len, const TK_BNDigit *a, unsigned n) {
    if (Negative(a, n)) return TK_IE_FAILURE;
    // TK_BNBitLength answers 1 for zero; counting 0 lets zero fit even len = 0.
    unsigned bits = TK_BNDigitsUsed(a, n) ? TK_BNBitLength(a, n) : 0;
    if (bits > 8 * len) return TK_IE_FAILURE;
    const unsigned filled = 2 * n < len ? 2 * n : len;
    for (unsigned i = 0; i + 1 < filled; i += 2) {
        bytes[len - 1 - i] = (unsigned char)a[i / 2];
        bytes[len - 2 - i] = (unsigned char)(a[i / 2] >> 8);
    }
    // An odd count leaves one byte, the low half of the next digit: 0x010203 into 3 bytes writes
    // 03 and 02 in the loop and 01 here.
    if (filled % 2) bytes[len - filled] = (unsigned char)a[filled / 2];
    for (unsigned i = filled; i < len; i++) bytes[len - 1 - i] = 0;
    return 0;
}

unsigned TK_ByteStringBitLength(const unsigned char *bytes, unsigned len) {
    for (unsigned i = 0; i < len; i++) {
        if (bytes[i]) return 8 * (len - i - 1) + (32 - __builtin_clz(bytes[i]));
    }
    return 0;
}
