// Internal word arithmetic behind the big-number routines: unsigned numbers
// of 64-bit words, least significant first. Only the big-number files (and
// their tests) include this; the toolkit's interface stays the 16-bit digit
// arrays of bignum.h.
#pragma once

#include <cstdint>

#include "crypto/algorithms/bignum.h"

namespace tk_wide {

typedef uint64_t Word;
typedef unsigned __int128 DWord;

// Enough words for any operand of the digit interface (66 digits) and for
// the 2^K numerators of the Barrett reciprocal.
enum { kMaxWords = 40, kModWords = 17 };

inline unsigned WordsFor(unsigned digits) { return (digits + 3) / 4; }

// w (nw words) = the unsigned value of the n digits; higher words zero.
void Load(Word *w, unsigned nw, const TK_BNDigit *d, unsigned n);
// The low n digits of w (nw words); digits beyond the words are zero.
void Store(TK_BNDigit *d, unsigned n, const Word *w, unsigned nw);

// All ones for bit 1 and zero for bit 0, passed through a register the
// compiler cannot see into, so that a selection by it stays free of
// branches.
inline Word MaskOf(Word bit) {
    Word m = (Word)0 - (bit & 1);
    __asm__("" : "+r"(m));
    return m;
}
// r = a where mask is all ones, b where it is zero; r may be a or b.
inline void Choose(Word *r, Word mask, const Word *a, const Word *b, unsigned n) {
    for (unsigned i = 0; i < n; i++) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

unsigned Used(const Word *a, unsigned n);
int Compare(const Word *a, const Word *b, unsigned n);
Word Add(Word *r, const Word *a, const Word *b, unsigned n);  // returns the carry
Word Sub(Word *r, const Word *a, const Word *b, unsigned n);  // returns the borrow
// r (na + nb words) = a * b; r distinct from a and b.
void Mul(Word *r, const Word *a, unsigned na, const Word *b, unsigned nb);
// q (na words, may be null) and r (nb words, may be null) of a / b, b != 0.
// Works on copies, so the outputs may overlap the inputs.
void DivMod(Word *q, Word *r, const Word *a, unsigned na, const Word *b, unsigned nb);

// r = x^e mod m, x < m, m of nm words with a non-zero top word (nm <= 17),
// e of ne words. `work` holds ExpWorkWords(nm) words. Returns 0 or 1 (stopped).
unsigned ExpWorkWords(unsigned nm);
// rr, when given, is R^2 mod m (RSquared), which the call then does not
// work out itself.
int ModExp(Word *r, const Word *x, const Word *e, unsigned ne, const Word *m, unsigned nm,
           const TK_Surrender *surrender, Word *work, const Word *rr = nullptr);
// rr (nm words) = R^2 mod m for R = 2^(64 nm); `wide` holds 2 nm + 1 words.
void RSquared(Word *rr, const Word *m, unsigned nm, Word *wide);

// A Montgomery product r = a b / 2^(64 n) mod m for an odd m of n words,
// with -m^-1 mod 2^64 and scratch of MontScratchWords(n) words; r may be a
// or b. Correct for a < 2^(64 n) and b < m. Every kernel runs the same
// instructions and reads the same addresses whatever the values, the last
// subtraction of m included.
typedef void (*MontMulFn)(Word *r, const Word *a, const Word *b, const Word *m, Word minv,
                          Word *scratch);
// The product and square kernels for moduli of n words (1 <= n <= 17): the
// processor's wide ones where it has them (and they are allowed), else the
// portable ones.
void MontKernels(unsigned n, MontMulFn *mul, MontMulFn *sqr);
unsigned MontScratchWords(unsigned n);
// Whether the processor has AVX2 (and the wide kernels are allowed).
bool HaveAvx2();
// -m0^-1 mod 2^64 for an odd m0.
Word MontInverse(Word m0);

// Arithmetic on secret values (bn_secret.cpp): the RSA private operation by
// the Chinese remainder theorem and the products of its blinding, in a
// sequence of steps that does not depend on the values.

// Work words ModExpCRT needs for primes of at most nw words.
unsigned CRTWorkWords(unsigned nw);
// r (2 nw words) = c^d mod pq by the Chinese remainder theorem, for c < pq
// (2 nw words), odd primes p and q, dp and dq below 2^max(bits(p), bits(q))
// and qinv = q^-1 mod p below p, all of nw words. Returns 0 or 1 (stopped).
int ModExpCRT(Word *r, const Word *c, const Word *p, const Word *q, const Word *dp, const Word *dq,
              const Word *qinv, unsigned nw, const TK_Surrender *surrender, Word *work);
// r = a b mod m for an odd m of nm words (nm <= 17) with rr = R^2 mod m,
// and a, b < m.
void ModMulSecret(Word *r, const Word *a, const Word *b, const Word *m, unsigned nm,
                  const Word *rr);
// r = a b / R mod m (R = 2^(64 nm)) for an odd m of nm words, a < 2^(64 nm)
// and b < m; r may be a or b. With rr = R^2 mod m for b, r = a R mod m.
void MontMulSecret(Word *r, const Word *a, const Word *b, const Word *m, unsigned nm);

// For tests. A trace of the secret arithmetic: every Montgomery product and
// square (kTraceMul, kTraceSqr) with its result and operands, and every
// table entry read (kTraceRead), as word offsets from the start of the
// operation's workspace. Null stops it.
enum TraceStep { kTraceMul, kTraceSqr, kTraceRead };
typedef void (*TraceFn)(void *user, TraceStep step, long r, long a, long b);
void SetTrace(TraceFn fn, void *user);
// For tests: false keeps every caller on the portable kernels even on a
// processor with the wide ones; true allows them again, unless
// OSTREL_BIGNUM_PORTABLE=1 in the environment keeps the portable ones.
void AllowWideKernels(bool allowed);

}  // namespace tk_wide

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
// The frame of the ADX kernels, as assembler macros their asm blocks
// begin with: the callee-saved registers pushed, and r, m and minv kept at
// 0, 8 and 16(%rsp); tk_adx_leave undoes it and returns.
#define TK_BN_ADX_FRAME_MACROS                                                           \
    "  .macro tk_adx_enter\n  .cfi_startproc\n  endbr64\n"                               \
    "  push %rbp\n  .cfi_adjust_cfa_offset 8\n  .cfi_rel_offset %rbp, 0\n"               \
    "  push %rbx\n  .cfi_adjust_cfa_offset 8\n  .cfi_rel_offset %rbx, 0\n"               \
    "  push %r12\n  .cfi_adjust_cfa_offset 8\n  .cfi_rel_offset %r12, 0\n"               \
    "  push %r13\n  .cfi_adjust_cfa_offset 8\n  .cfi_rel_offset %r13, 0\n"               \
    "  push %r14\n  .cfi_adjust_cfa_offset 8\n  .cfi_rel_offset %r14, 0\n"               \
    "  push %r15\n  .cfi_adjust_cfa_offset 8\n  .cfi_rel_offset %r15, 0\n"               \
    "  sub $24, %rsp\n  .cfi_adjust_cfa_offset 24\n"                                     \
    "  mov %rdi, 0(%rsp)\n  mov %rcx, 8(%rsp)\n  mov %r8, 16(%rsp)\n  .endm\n"           \
    "  .macro tk_adx_leave\n  add $24, %rsp\n  .cfi_adjust_cfa_offset -24\n"             \
    "  pop %r15\n  .cfi_adjust_cfa_offset -8\n  pop %r14\n  .cfi_adjust_cfa_offset -8\n" \
    "  pop %r13\n  .cfi_adjust_cfa_offset -8\n  pop %r12\n  .cfi_adjust_cfa_offset -8\n" \
    "  pop %rbx\n  .cfi_adjust_cfa_offset -8\n  pop %rbp\n  .cfi_adjust_cfa_offset -8\n" \
    "  ret\n  .cfi_endproc\n  .endm\n"
// The 8-word Montgomery product and square for processors with BMI2 and
// ADX (bn_mont8_adx.cpp), with the arguments of the C products; the last
// is 16 words of scratch.
#define TK_BN_HAVE_MONT8_ADX 1
extern "C" {
void TK_BNMontMul8Adx(tk_wide::Word *r, const tk_wide::Word *a, const tk_wide::Word *b,
                      const tk_wide::Word *m, tk_wide::Word minv, tk_wide::Word *scratch);
void TK_BNMontSqr8Adx(tk_wide::Word *r, const tk_wide::Word *a, const tk_wide::Word *b,
                      const tk_wide::Word *m, tk_wide::Word minv, tk_wide::Word *scratch);
}
// The 16-word Montgomery product and square (bn_mont16_adx.cpp); the
// square takes a == b and three products of halves where the product takes
// four. Their scratch is 104 words.
#define TK_BN_HAVE_MONT16_ADX 1
extern "C" void TK_BNMontMul16Adx(tk_wide::Word *r, const tk_wide::Word *a, const tk_wide::Word *b,
                                  const tk_wide::Word *m, tk_wide::Word minv,
                                  tk_wide::Word *scratch);
extern "C" void TK_BNMontSqr16Adx(tk_wide::Word *r, const tk_wide::Word *a, const tk_wide::Word *b,
                                  const tk_wide::Word *m, tk_wide::Word minv,
                                  tk_wide::Word *scratch);
#endif
