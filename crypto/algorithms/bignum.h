// Big-number arithmetic for the public-key algorithms (RSA, prime search,
// Diffie-Hellman) on integers of at most 1024 significant bits.
//
// A TK_BigNum is an array of 16-bit digits, least significant first, read as
// a two's-complement integer (the top bit of the last digit is the sign). The
// array carries no length: every operation takes the digit count n, and all
// operands of one call have that count unless it names two. A positive value
// needs one bit more than its magnitude, so a 1024-bit modulus takes 65 digits.
//
// Bounds (callers check bit lengths first; the operations do not):
//   65 digits for the Barrett and modular routines (products 130 digits),
//   66 digits for TK_BNDivide operands and TK_BNExtendedGCD,
//   33 digits per factor of TK_BNMultiplySigned.
//
// Nothing here allocates except TK_BNModExp and TK_BNModExpCRT, which take one
// workspace from TK_Alloc; every temporary that held digits is wiped before
// the call returns, since the values are often private keys. Internally the
// heavy routines compute on 64-bit words; the digit interface is unchanged.
// The private-key routines (TK_BNModExpCRT, TK_BNModMultiplyWith) run the
// same steps on the same addresses whatever the values; the others take
// shortcuts by the values and serve public ones (and key generation).
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

typedef uint16_t TK_BNDigit;

// Most digits any operand may have (TK_BNDivide's and Euclid's bound).
enum { TK_BN_MAX_DIGITS = 66, TK_BN_MODEXP_DIGITS = 65 };

void TK_BNZero(TK_BNDigit *a, unsigned n);
void TK_BNCopy(TK_BNDigit *r, const TK_BNDigit *a, unsigned n);
// r = v, a signed 16-bit value sign-extended over n digits.
void TK_BNSetSmall(TK_BNDigit *r, int v, unsigned n);
void TK_BNSetPowerOfTwo(TK_BNDigit *r, unsigned i, unsigned n);
void TK_BNSetBit(TK_BNDigit *a, unsigned i);
void TK_BNClearBit(TK_BNDigit *a, unsigned i);
int TK_BNTestBit(const TK_BNDigit *a, unsigned i);

// Two's-complement arithmetic modulo 2^(16n); r may be a or b.
void TK_BNAdd(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n);
void TK_BNSub(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n);
void TK_BNNegate(TK_BNDigit *r, const TK_BNDigit *a, unsigned n);
void TK_BNAbs(TK_BNDigit *r, const TK_BNDigit *a, unsigned n);
void TK_BNIncrement(TK_BNDigit *a, unsigned n);
void TK_BNDecrement(TK_BNDigit *a, unsigned n);

// -1 negative, 0 zero, 1 positive.
int TK_BNSign(const TK_BNDigit *a, unsigned n);
// Signed comparison: -1, 0 or 1.
int TK_BNCompare(const TK_BNDigit *a, const TK_BNDigit *b, unsigned n);
// Index of the highest non-zero digit plus 1; 0 for zero.
unsigned TK_BNDigitsUsed(const TK_BNDigit *a, unsigned n);
// Position of the highest bit that differs from the sign bit, plus 1: the
// significant bits of a non-negative number; 1 for 0 and for -1.
unsigned TK_BNBitLength(const TK_BNDigit *a, unsigned n);

// r[0..n) += d * a[0..n); returns the carry digit.
TK_BNDigit TK_BNMultiplyDigitAdd(TK_BNDigit *r, TK_BNDigit d, const TK_BNDigit *a, unsigned n);
// r (2n digits) = a * b, operands unsigned; r distinct from a and b.
void TK_BNMultiply(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n);
// r (n digits) = the low n digits of a * b (exact modulo 2^(16n) for signed operands too).
void TK_BNMultiplyLow(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n);
// r (2n digits) = a^2; r distinct from a.
void TK_BNSquare(TK_BNDigit *r, const TK_BNDigit *a, unsigned n);
// r (2n digits) = a * b with signs; r distinct from a and b.
void TK_BNMultiplySigned(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, unsigned n);

// q (na digits) = floor(a / b), rem (nb digits) = a - b*q, for a >= 0, b > 0.
// Works on copies: q or rem may share storage with a or b. Either may be null.
void TK_BNDivide(TK_BNDigit *q, TK_BNDigit *rem, const TK_BNDigit *a, const TK_BNDigit *b,
                 unsigned na, unsigned nb);
// a mod d for 1 <= d <= 65535, a read as unsigned.
TK_BNDigit TK_BNModSmall(const TK_BNDigit *a, unsigned d, unsigned n);

// Barrett helpers: K = TK_BNReciprocalShift(2 * bits(m)).
unsigned TK_BNReciprocalShift(unsigned t);  // (t + 16) rounded down to a multiple of 16
unsigned TK_BNBitCount(unsigned t);         // bits of t - 1 (0 for t = 1)
// mu (n + 2 digits) = floor(2^K / m): the largest value with mu * m <= 2^K.
void TK_BNBarrettReciprocal(TK_BNDigit *mu, const TK_BNDigit *m, unsigned n);
// r (n digits) = x mod m for 0 <= x < m^2, x of 2n digits.
void TK_BNBarrettReduce(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *m,
                        const TK_BNDigit *mu, unsigned n);
// r = a * b mod m (r may be a or b); r = a^2 mod m (r may be a).
void TK_BNModMultiply(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, const TK_BNDigit *m,
                      const TK_BNDigit *mu, unsigned n);
void TK_BNModSquare(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *m, const TK_BNDigit *mu,
                    unsigned n);

// r = x^e mod m for 0 <= x < m, e >= 0 (left-to-right sliding window).
// Returns 0, 1 (stopped by the surrender hook) or 128 (no workspace); r is
// written only on success.
int TK_BNModExp(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *e, const TK_BNDigit *m,
                unsigned n, const TK_Surrender *surrender);
// What exponentiation modulo one modulus can keep from call to call: R^2
// mod m for R = 2^(64 words), the constant that takes a number into
// Montgomery form, which otherwise costs a long division on every call.
// Words is 0 when the modulus is even or zero (nothing kept).
struct TK_BNModulus {
    uint64_t rr[17];
    uint32_t words;
};
// Works out the constants of m (n digits, at most 68).
void TK_BNModulusInit(TK_BNModulus *mod, const TK_BNDigit *m, unsigned n);
// TK_BNModExp with the constants of m from TK_BNModulusInit.
int TK_BNModExpWith(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *e, const TK_BNDigit *m,
                    const TK_BNModulus *mod, unsigned n, const TK_Surrender *surrender);
// r (2n digits) = c^d mod pq by the Chinese remainder theorem; c < pq of 2n
// digits, p, q, dP, dQ, qInv of n digits, with odd primes (the call answers
// 2 otherwise), dP and dQ below 2^max(bits(p), bits(q)) and qInv below p.
// The private key's values decide nothing in it: the exponents go in fixed
// windows, table reads touch every entry, reductions choose by masks. Returns
// 0, 1, 2 or 128; r written only on success.
int TK_BNModExpCRT(TK_BNDigit *r, const TK_BNDigit *c, const TK_BNDigit *p, const TK_BNDigit *q,
                   const TK_BNDigit *dP, const TK_BNDigit *dQ, const TK_BNDigit *qInv, unsigned n,
                   const TK_Surrender *surrender);

// r = a * b mod m for an odd m with its constants from TK_BNModulusInit and
// a, b < m, in steps that do not depend on a and b (the RSA blinding);
// r may be a or b. 2 when m has no constants.
int TK_BNModMultiplyWith(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b,
                         const TK_BNDigit *m, const TK_BNModulus *mod, unsigned n);
// The same for numbers kept in Montgomery form, times R = 2^(64 w) mod m
// for the w 64-bit words of m: TK_BNMontMultiplyWith gives a * b / R mod m
// (of two such numbers their product's form, of one and a plain number
// their plain product) in one reduction where TK_BNModMultiplyWith takes
// two; TK_BNToMontgomeryWith gives a R mod m. Same terms otherwise.
int TK_BNMontMultiplyWith(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b,
                          const TK_BNDigit *m, const TK_BNModulus *mod, unsigned n);
int TK_BNToMontgomeryWith(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *m,
                          const TK_BNModulus *mod, unsigned n);

// g = gcd(a, b) for a, b >= 0 with u*a + v*b = g, u raised into [0, b) and v
// into [0, a): with g = 1, u = a^-1 mod b and v = b^-1 mod a. Outputs distinct
// from inputs.
void TK_BNExtendedGCD(TK_BNDigit *g, TK_BNDigit *u, TK_BNDigit *v, const TK_BNDigit *a,
                      const TK_BNDigit *b, unsigned n);

// r (n digits) = the unsigned big-endian bytes; 2 when the value would not
// leave the sign bit clear (n < floor(bits/16) + 1).
int TK_BNFromBytes(TK_BNDigit *r, unsigned n, const unsigned char *bytes, unsigned len);
// Exactly len big-endian bytes, zero-padded on the left; 2 when a is negative
// or has more than 8*len significant bits.
int TK_BNToBytes(unsigned char *bytes, unsigned len, const TK_BNDigit *a, unsigned n);
// Significant bits of an unsigned big-endian string; 0 when empty or all zero.
unsigned TK_ByteStringBitLength(const unsigned char *bytes, unsigned len);
