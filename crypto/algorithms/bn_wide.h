// Internal word arithmetic behind the big-number routines: unsigned numbers
// of 64-bit words, least significant first. Only bignum*.cpp include this;
// the toolkit's interface stays the 16-bit digit arrays of bignum.h.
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
