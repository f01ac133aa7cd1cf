// Word arithmetic for the big-number routines: schoolbook products, long
// division on 64-bit words and the windowed modular exponentiation, which
// multiplies in Montgomery form for odd moduli (all RSA and Diffie-Hellman
// moduli) and by product-and-divide otherwise.
#include "crypto/algorithms/bn_wide.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace tk_wide {

void Load(Word *w, unsigned nw, const TK_BNDigit *d, unsigned n) {
    unsigned whole = n / 4 < nw ? n / 4 : nw, i = 0;
    for (; i < whole; i++)
        w[i] = (Word)d[4 * i] | (Word)d[4 * i + 1] << 16 | (Word)d[4 * i + 2] << 32 |
               (Word)d[4 * i + 3] << 48;
    for (unsigned k = i; k < nw; k++) w[k] = 0;
    for (unsigned k = 4 * i; k < n && k / 4 < nw; k++) w[k / 4] |= (Word)d[k] << (16 * (k % 4));
}

void Store(TK_BNDigit *d, unsigned n, const Word *w, unsigned nw) {
    unsigned whole = n / 4 < nw ? n / 4 : nw, i = 0;
    for (; i < whole; i++) {
        Word v = w[i];
        d[4 * i] = (TK_BNDigit)v;
        d[4 * i + 1] = (TK_BNDigit)(v >> 16);
        d[4 * i + 2] = (TK_BNDigit)(v >> 32);
        d[4 * i + 3] = (TK_BNDigit)(v >> 48);
    }
    for (unsigned k = 4 * i; k < n; k++)
        d[k] = k / 4 < nw ? (TK_BNDigit)(w[k / 4] >> (16 * (k % 4))) : 0;
}

unsigned Used(const Word *a, unsigned n) {
    while (n && a[n - 1] == 0) n--;
    return n;
}

int Compare(const Word *a, const Word *b, unsigned n) {
    while (n--) {
        if (a[n] != b[n]) return a[n] < b[n] ? -1 : 1;
    }
    return 0;
}

Word Add(Word *r, const Word *a, const Word *b, unsigned n) {
    Word carry = 0;
    for (unsigned i = 0; i < n; i++) {
        DWord s = (DWord)a[i] + b[i] + carry;
        r[i] = (Word)s;
        carry = (Word)(s >> 64);
    }
    return carry;
}

Word Sub(Word *r, const Word *a, const Word *b, unsigned n) {
    Word borrow = 0;
    for (unsigned i = 0; i < n; i++) {
        DWord s = (DWord)a[i] - b[i] - borrow;
        r[i] = (Word)s;
        borrow = (Word)(s >> 64) & 1;
    }
    return borrow;
}

void Mul(Word *r, const Word *a, unsigned na, const Word *b, unsigned nb) {
    for (unsigned i = 0; i < na + nb; i++) r[i] = 0;
    // No word is skipped, zero or not: the operands may be secret.
    for (unsigned i = 0; i < na; i++) {
        Word carry = 0, ai = a[i];
        for (unsigned j = 0; j < nb; j++) {
            DWord s = (DWord)ai * b[j] + r[i + j] + carry;
            r[i + j] = (Word)s;
            carry = (Word)(s >> 64);
        }
        r[i + nb] = carry;
    }
}

namespace {

// (hi, lo) / d for hi < d, so that the quotient is one word.
inline void DivWide(Word hi, Word lo, Word d, Word *q, Word *r) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("divq %4" : "=a"(*q), "=d"(*r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
#else
    DWord num = ((DWord)hi << 64) | lo;
    *q = (Word)(num / d);
    *r = (Word)(num % d);
#endif
}

}  // namespace

// Long division (Knuth's algorithm D) on normalised copies.
void DivMod(Word *q, Word *r, const Word *a, unsigned na, const Word *b, unsigned nb) {
    Word un[kMaxWords * 2 + 2], vn[kMaxWords + 1], qq[kMaxWords * 2 + 1], row[kMaxWords + 1];
    unsigned m = Used(a, na), n = Used(b, nb);
    for (unsigned i = 0; i < na + 1 && i < kMaxWords * 2 + 1; i++) qq[i] = 0;

    if (m < n) {
        // Dividend below the divisor: quotient 0, remainder the dividend.
        for (unsigned i = 0; i < m; i++) un[i] = a[i];
        for (unsigned i = m; i < n; i++) un[i] = 0;
    } else if (n == 1) {
        DWord rem = 0;
        for (unsigned j = m; j-- > 0;) {
            DWord cur = (rem << 64) | a[j];
            qq[j] = (Word)(cur / b[0]);
            rem = cur % b[0];
        }
        un[0] = (Word)rem;
    } else {
        unsigned s = __builtin_clzll(b[n - 1]);
        for (unsigned i = n - 1; i > 0; i--) vn[i] = (b[i] << s) | (s ? b[i - 1] >> (64 - s) : 0);
        vn[0] = b[0] << s;
        un[m] = s ? a[m - 1] >> (64 - s) : 0;
        for (unsigned i = m - 1; i > 0; i--) un[i] = (a[i] << s) | (s ? a[i - 1] >> (64 - s) : 0);
        un[0] = a[0] << s;

        const DWord base = (DWord)1 << 64;
        for (unsigned j = m - n + 1; j-- > 0;) {
            DWord num = ((DWord)un[j + n] << 64) | un[j + n - 1];
            DWord qhat, rhat;
            if (un[j + n] < vn[n - 1]) {
                Word qw, rw;
                DivWide(un[j + n], un[j + n - 1], vn[n - 1], &qw, &rw);
                qhat = qw;
                rhat = rw;
            } else {
                qhat = num / vn[n - 1];
                rhat = num - qhat * vn[n - 1];
            }
            while (qhat >= base || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
                qhat--;
                rhat += vn[n - 1];
                if (rhat >= base) break;
            }
            // Multiply and subtract; the test above left the estimate below the base.
            Word qd = (Word)qhat, carry = 0;
            for (unsigned i = 0; i < n; i++) {
                DWord p = (DWord)qd * vn[i] + carry;
                row[i] = (Word)p;
                carry = (Word)(p >> 64);
            }
            row[n] = carry;
            const Word negative = Sub(un + j, un + j, row, n + 1);
            if (negative) {
                // Estimate one too large: add the divisor back.
                qd--;
                Word c = 0;
                for (unsigned i = 0; i < n; i++) {
                    DWord s2 = (DWord)un[i + j] + vn[i] + c;
                    un[i + j] = (Word)s2;
                    c = (Word)(s2 >> 64);
                }
                un[j + n] += c;
            }
            qq[j] = qd;
        }
        // Undo the normalisation of the remainder.
        for (unsigned i = 0; i < n; i++) un[i] = (un[i] >> s) | (s ? un[i + 1] << (64 - s) : 0);
    }

    if (q)
        for (unsigned i = 0; i < na; i++) q[i] = i < m ? qq[i] : 0;
    if (r)
        for (unsigned i = 0; i < nb; i++) r[i] = i < n ? un[i] : 0;
    TK_MemSet(un, 0, sizeof un);
    TK_MemSet(vn, 0, sizeof vn);
    TK_MemSet(qq, 0, sizeof qq);
    TK_MemSet(row, 0, sizeof row);
}

namespace {

// Montgomery reduction of the 2N-word t (with t[2N] spare): r = t / 2^(64N)
// mod m for t < m 2^(64N). r may alias nothing in t's upper half.
template <unsigned N>
inline void MontReduce(Word *r, Word *t, const Word *m, Word minv) {
    // Clear one low word per step by adding a multiple of m.
    Word top = 0;
    for (unsigned i = 0; i < N; i++) {
        Word u = t[i] * minv, k = 0;
        for (unsigned j = 0; j < N; j++) {
            DWord s = (DWord)u * m[j] + t[i + j] + k;
            t[i + j] = (Word)s;
            k = (Word)(s >> 64);
        }
        DWord s = (DWord)t[i + N] + k + top;
        t[i + N] = (Word)s;
        top = (Word)(s >> 64);
    }
    // t[N .. 2N) plus top * 2^(64N) is below 2m: one conditional
    // subtraction, chosen by a mask.
    Word borrow = 0;
    for (unsigned i = 0; i < N; i++) {
        DWord s = (DWord)t[N + i] - m[i] - borrow;
        t[i] = (Word)s;
        borrow = (Word)(s >> 64) & 1;
    }
    Choose(r, MaskOf(top | (borrow ^ 1)), t, t + N, N);
}

// Montgomery product r = a * b / 2^(64N) mod m for a, b < m, with -m^-1 mod
// 2^64 in minv. r may be a or b. The accumulator is a local array, which the
// compiler knows aliases nothing; it is wiped before returning.
template <unsigned N>
void MontMul(Word *r, const Word *a, const Word *b, const Word *m, Word minv, Word *) {
    Word t[2 * N + 1];
    for (unsigned i = 0; i < N; i++) t[i] = 0;
    for (unsigned i = 0; i < N; i++) {
        Word c = 0, ai = a[i];
        for (unsigned j = 0; j < N; j++) {
            DWord s = (DWord)ai * b[j] + t[i + j] + c;
            t[i + j] = (Word)s;
            c = (Word)(s >> 64);
        }
        t[i + N] = c;
    }
    MontReduce<N>(r, t, m, minv);
    TK_MemSet(t, 0, sizeof t);
}

// Montgomery square r = a^2 / 2^(64N) mod m: the cross products are formed
// once and doubled, then the 2N-word square is reduced. r may be a.
template <unsigned N>
void MontSqr(Word *r, const Word *a, const Word *, const Word *m, Word minv, Word *) {
    Word t[2 * N + 1];
    for (unsigned i = 0; i < 2 * N + 1; i++) t[i] = 0;
    for (unsigned i = 0; i + 1 < N; i++) {
        Word c = 0, ai = a[i];
        for (unsigned j = i + 1; j < N; j++) {
            DWord s = (DWord)ai * a[j] + t[i + j] + c;
            t[i + j] = (Word)s;
            c = (Word)(s >> 64);
        }
        t[i + N] = c;
    }
    // Double the cross products and add the squares of the words.
    Word carry = 0;
    for (unsigned i = 0; i < 2 * N; i++) {
        Word v = t[i];
        t[i] = (v << 1) | carry;
        carry = v >> 63;
    }
    Word c = 0;
    for (unsigned i = 0; i < N; i++) {
        DWord sq = (DWord)a[i] * a[i];
        DWord s = (DWord)t[2 * i] + (Word)sq + c;
        t[2 * i] = (Word)s;
        s = (DWord)t[2 * i + 1] + (Word)(sq >> 64) + (Word)(s >> 64);
        t[2 * i + 1] = (Word)s;
        c = (Word)(s >> 64);
    }
    MontReduce<N>(r, t, m, minv);
    TK_MemSet(t, 0, sizeof t);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Processors with the two-flag add instructions (ADX) and the flagless
// multiply (BMI2) run two carry chains through one row of products at
// once: the low halves through CF, the high halves through OF.
#define TK_BN_HAVE_ADX_ROWS 1

// t[0 .. 4q + 1] += a * b[0 .. 4q), q >= 1.
inline void MulAddRowAdx(Word *t, const Word *b, Word a, unsigned long quads) {
    Word lo, hi, tmp, zero;
    __asm__ volatile(
        "xor %k[hi], %k[hi]\n\t"
        "xor %k[zero], %k[zero]\n\t"  // CF = OF = 0
        "1:\n\t"
        "mulx 0(%[b]), %[lo], %[tmp]\n\t"
        "adox %[hi], %[lo]\n\t"
        "adcx 0(%[t]), %[lo]\n\t"
        "mov %[lo], 0(%[t])\n\t"
        "mulx 8(%[b]), %[lo], %[hi]\n\t"
        "adox %[tmp], %[lo]\n\t"
        "adcx 8(%[t]), %[lo]\n\t"
        "mov %[lo], 8(%[t])\n\t"
        "mulx 16(%[b]), %[lo], %[tmp]\n\t"
        "adox %[hi], %[lo]\n\t"
        "adcx 16(%[t]), %[lo]\n\t"
        "mov %[lo], 16(%[t])\n\t"
        "mulx 24(%[b]), %[lo], %[hi]\n\t"
        "adox %[tmp], %[lo]\n\t"
        "adcx 24(%[t]), %[lo]\n\t"
        "mov %[lo], 24(%[t])\n\t"
        // Loop control that leaves both flags alone.
        "lea 32(%[b]), %[b]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -1(%[n]), %[n]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "mov 0(%[t]), %[lo]\n\t"
        "adox %[hi], %[lo]\n\t"
        "adcx %[zero], %[lo]\n\t"
        "mov %[lo], 0(%[t])\n\t"
        "mov 8(%[t]), %[lo]\n\t"
        "adox %[zero], %[lo]\n\t"
        "adcx %[zero], %[lo]\n\t"
        "mov %[lo], 8(%[t])\n\t"
        : [t] "+r"(t), [b] "+r"(b), [n] "+c"(quads), [lo] "=&r"(lo), [hi] "=&r"(hi),
          [tmp] "=&r"(tmp), [zero] "=&r"(zero)
        : "d"(a)
        : "cc", "memory");
}

// Montgomery product by rows of the above, each row of a's words followed
// by the row of the multiple of m that clears the lowest word; r may be a
// or b. N is a multiple of 4.
template <unsigned N>
void MontMulAdx(Word *r, const Word *a, const Word *b, const Word *m, Word minv, Word *) {
    Word t[2 * N + 2];
    for (unsigned i = 0; i < 2 * N + 2; i++) t[i] = 0;
    for (unsigned i = 0; i < N; i++) {
        MulAddRowAdx(t + i, b, a[i], N / 4);
        MulAddRowAdx(t + i, m, t[i] * minv, N / 4);
    }
    // t[N .. 2N] is below 2m: one conditional subtraction.
    Word d[N];
    Word borrow = 0;
    for (unsigned i = 0; i < N; i++) {
        DWord s = (DWord)t[N + i] - m[i] - borrow;
        d[i] = (Word)s;
        borrow = (Word)(s >> 64) & 1;
    }
    Choose(r, MaskOf(t[2 * N] | (borrow ^ 1)), d, t + N, N);
    TK_MemSet(t, 0, sizeof t);
    TK_MemSet(d, 0, sizeof d);
}

// Montgomery square by the same rows: the cross products a_i a_j (i < j)
// once, a row per word, doubled, plus the squares of the words; then the
// low half reduced by rows of m and the high half added. The rows of the
// cross products run over a copy of a padded with zeros to whole quads, so
// every row is a whole number of quads; the padding adds nothing. r may be
// a. N is a multiple of 4.
template <unsigned N>
void MontSqrAdx(Word *r, const Word *a, const Word *, const Word *m, Word minv, Word *) {
    Word ap[N + 3], t[2 * N + 4], s[2 * N + 2];
    for (unsigned i = 0; i < N; i++) ap[i] = a[i];
    ap[N] = ap[N + 1] = ap[N + 2] = 0;
    for (unsigned i = 0; i < 2 * N + 4; i++) t[i] = 0;
    // Row i adds a_i a_(i+1 ..) at word 2i + 1; the sum of rows 0..i is
    // below 2^(64 (i + N + 1)), so no carry leaves the two words past a row.
    for (unsigned i = 0; i + 1 < N; i++)
        MulAddRowAdx(t + 2 * i + 1, ap + i + 1, ap[i], (N - 1 - i + 3) / 4);
    // Twice the cross products plus the squares.
    Word carry = 0, c = 0;
    for (unsigned i = 0; i < N; i++) {
        DWord sq = (DWord)ap[i] * ap[i];
        Word lo = t[2 * i], hi = t[2 * i + 1];
        Word dlo = (lo << 1) | carry, dhi = (hi << 1) | (lo >> 63);
        carry = hi >> 63;
        DWord x = (DWord)dlo + (Word)sq + c;
        t[2 * i] = (Word)x;
        x = (DWord)dhi + (Word)(sq >> 64) + (Word)(x >> 64);
        t[2 * i + 1] = (Word)x;
        c = (Word)(x >> 64);
    }
    // (T_lo + U m) / 2^(64N) for U = -T_lo m^-1 mod 2^(64N): rows of m over
    // a copy of the low half, as in the product.
    for (unsigned i = 0; i < N; i++) s[i] = t[i];
    for (unsigned i = N; i < 2 * N + 2; i++) s[i] = 0;
    for (unsigned i = 0; i < N; i++) MulAddRowAdx(s + i, m, s[i] * minv, N / 4);
    // Plus T_hi: the sum is below 2m (T_hi < m since a < m), one conditional
    // subtraction.
    Word top = s[2 * N];
    c = 0;
    for (unsigned i = 0; i < N; i++) {
        DWord x = (DWord)s[N + i] + t[N + i] + c;
        s[N + i] = (Word)x;
        c = (Word)(x >> 64);
    }
    top += c;
    Word d[N];
    Word borrow = 0;
    for (unsigned i = 0; i < N; i++) {
        DWord x = (DWord)s[N + i] - m[i] - borrow;
        d[i] = (Word)x;
        borrow = (Word)(x >> 64) & 1;
    }
    Choose(r, MaskOf(top | (borrow ^ 1)), d, s + N, N);
    TK_MemSet(ap, 0, sizeof ap);
    TK_MemSet(t, 0, sizeof t);
    TK_MemSet(s, 0, sizeof s);
    TK_MemSet(d, 0, sizeof d);
}

#endif

// Whether the wide kernels may run where the processor has them (tests turn
// them off to check the portable ones on the same machine).
std::atomic<bool> g_wide_allowed{true};

// OSTREL_BIGNUM_PORTABLE=1 in the environment, read once, keeps the library
// on the portable kernels whatever the processor has, so that one machine
// can test both paths; the tests' switch never brings the wide ones back.
[[maybe_unused]] bool WideAllowed() {
    static const bool portable = [] {
        const char *value = getenv("OSTREL_BIGNUM_PORTABLE");
        return value && strcmp(value, "1") == 0;
    }();
    return !portable && g_wide_allowed.load(std::memory_order_relaxed);
}

#ifdef TK_BN_HAVE_ADX_ROWS
// BMI2 and ADX: bits 8 and 19 of EBX in the extended features leaf.
bool HaveAdxRows() {
    static const bool have = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
        return (ebx & (1u << 8)) != 0 && (ebx & (1u << 19)) != 0;
    }();
    return have && WideAllowed();
}
#endif

}  // namespace

bool HaveAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    // AVX2 (bit 5 of EBX in the extended features leaf), with the system
    // saving the 256-bit registers (OSXSAVE, and XCR0's SSE and AVX state).
    static const bool have = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 27))) return false;
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6) != 6) return false;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
        return (ebx & (1u << 5)) != 0;
    }();
    return have && WideAllowed();
#else
    return false;
#endif
}

namespace {

template <unsigned... Ns>
struct MontTable {
    static constexpr MontMulFn mul[] = {nullptr, &MontMul<Ns>...};
    static constexpr MontMulFn sqr[] = {nullptr, &MontSqr<Ns>...};
};

typedef MontTable<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17> MontFunctions;

// The multiplier the exponentiation runs on: Montgomery for odd moduli,
// product-and-divide for even ones. Values stay below m in either form.
struct ModMultiplier {
    const Word *m;
    unsigned n;
    bool mont;
    MontMulFn mul, sqr;
    Word minv;
    Word *scratch;  // 7n + 4 words

    void Mul(Word *r, const Word *a, const Word *b) const {
        if (mont) {
            (a == b ? sqr : mul)(r, a, b, m, minv, scratch);
        } else {
            tk_wide::Mul(scratch, a, n, b, n);
            DivMod(nullptr, r, scratch, 2 * n, m, n);
        }
    }
};

unsigned BitLength(const Word *e, unsigned ne) {
    unsigned used = Used(e, ne);
    if (!used) return 1;
    return 64 * (used - 1) + (64 - __builtin_clzll(e[used - 1]));
}

bool Bit(const Word *e, unsigned ne, unsigned i) {
    return i / 64 < ne && ((e[i / 64] >> (i % 64)) & 1);
}

}  // namespace

void MontKernels(unsigned n, MontMulFn *mul, MontMulFn *sqr) {
    *mul = MontFunctions::mul[n];
    *sqr = MontFunctions::sqr[n];
#ifdef TK_BN_HAVE_ADX_ROWS
    if (n % 4 == 0 && n <= 16 && HaveAdxRows()) {
        static const MontMulFn adx[] = {nullptr, &MontMulAdx<4>, &MontMulAdx<8>, &MontMulAdx<12>,
                                        &MontMulAdx<16>};
        *mul = *sqr = adx[n / 4];
#ifdef TK_BN_HAVE_MONT16_ADX
        // RSA-1024 public operations and 1024-bit groups: the unrolled
        // kernels, mostly the square.
        if (n == 16) {
            *mul = TK_BNMontMul16Adx;
            *sqr = TK_BNMontSqr16Adx;
        }
#else
        // RSA-1024 public operations and 1024-bit groups: mostly squares.
        if (n == 16) *sqr = &MontSqrAdx<16>;
#endif
#ifdef TK_BN_HAVE_MONT8_ADX
        // The halves of an RSA-1024 private operation: the unrolled kernels.
        if (n == 8) {
            *mul = TK_BNMontMul8Adx;
            *sqr = TK_BNMontSqr8Adx;
        }
#endif
    }
#endif
}

// As much as the even moduli's product-and-divide takes; more than the
// unrolled kernels keep (16 words for 8, 104 for 16).
unsigned MontScratchWords(unsigned n) { return 7 * n + 4; }

Word MontInverse(Word m0) {
    Word inv = m0;  // Newton's iteration for m0^-1 mod 2^64
    for (int i = 0; i < 5; i++) inv *= 2 - m0 * inv;
    return (Word)0 - inv;
}

void AllowWideKernels(bool allowed) { g_wide_allowed.store(allowed, std::memory_order_relaxed); }

// Work layout: 16 table entries, the accumulator, R^2 mod m, and the
// multiplier's scratch (7n + 4), plus the numerator of R^2 (2n + 1).
unsigned ExpWorkWords(unsigned nm) { return 16 * nm + nm + nm + (7 * nm + 4) + (2 * nm + 1); }

void RSquared(Word *rr, const Word *m, unsigned nm, Word *wide) {
    for (unsigned i = 0; i < 2 * nm; i++) wide[i] = 0;
    wide[2 * nm] = 1;
    DivMod(nullptr, rr, wide, 2 * nm + 1, m, nm);
}

int ModExp(Word *r, const Word *x, const Word *e, unsigned ne, const Word *m, unsigned nm,
           const TK_Surrender *surrender, Word *work, const Word *known_rr) {
    Word *table = work;
    Word *acc = table + 16 * nm;
    Word *own_rr = acc + nm;
    const Word *rr = known_rr ? known_rr : own_rr;
    Word *scratch = own_rr + nm;
    Word *wide = scratch + 7 * nm + 4;

    ModMultiplier mm{m, nm, (m[0] & 1) != 0, nullptr, nullptr, 0, scratch};
    bool computed[16] = {};
    if (mm.mont) {
        MontKernels(nm, &mm.mul, &mm.sqr);
        mm.minv = MontInverse(m[0]);
        // R^2 mod m for R = 2^(64 nm), to enter Montgomery form.
        if (!known_rr) RSquared(own_rr, m, nm, wide);
        // e = 2^k + 1 (65537 above all, the public exponent of nearly every
        // RSA key): x R, k squares, and a last product by x itself, which also
        // leaves Montgomery form; no table and no conversion back.
        unsigned ones = 0;
        for (unsigned i = 0; i < ne; i++) ones += (unsigned)__builtin_popcountll(e[i]);
        if (ones == 2 && (e[0] & 1)) {
            mm.Mul(acc, x, rr);
            if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
            for (unsigned k = BitLength(e, ne) - 1; k > 0; k--) {
                mm.Mul(acc, acc, acc);
                if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
            }
            mm.Mul(r, acc, x);
            return 0;
        }
        // table[0], R mod m (1 in Montgomery form), is made only for a zero exponent, below.
        mm.Mul(&table[nm], x, rr);  // x R mod m
    } else {
        for (unsigned i = 0; i < nm; i++) table[i] = 0;
        table[0] = Used(m, nm) == 1 && m[0] == 1 ? 0 : 1;
        for (unsigned i = 0; i < nm; i++) table[nm + i] = x[i];
    }
    computed[0] = computed[1] = true;
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    unsigned bits = BitLength(e, ne);
    unsigned w = bits <= 3 ? 1 : bits <= 15 ? 2 : bits <= 63 ? 3 : 4;
    bool acc_set = false;
    unsigned v = 0;
    for (unsigned i = bits + 1; i-- > 0;) {
        if (acc_set) {
            mm.Mul(acc, acc, acc);
            if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
        }
        v <<= 1;
        if (!computed[v]) {
            mm.Mul(&table[v * nm], &table[(v / 2) * nm], &table[(v / 2) * nm]);
            computed[v] = true;
            if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
        }
        if (Bit(e, ne, i)) {
            v++;
            if (!computed[v]) {
                mm.Mul(&table[v * nm], &table[(v - 1) * nm], &table[nm]);
                computed[v] = true;
                if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
            }
        }
        if (i == 0 || v >= (1u << (w - 1))) {
            if (acc_set) {
                // v is 0 only at the last bit, where multiplying by 1 would leave acc as it is.
                if (v) mm.Mul(acc, acc, &table[v * nm]);
            } else {
                if (v == 0 && mm.mont) {
                    for (unsigned k = 0; k < nm; k++) acc[k] = 0;
                    acc[0] = 1;
                    mm.Mul(&table[0], rr, acc);
                }
                for (unsigned k = 0; k < nm; k++) acc[k] = table[v * nm + k];
                acc_set = true;
            }
            if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
            v = 0;
        }
    }

    if (mm.mont) {
        Word *one = own_rr;
        for (unsigned i = 0; i < nm; i++) one[i] = 0;
        one[0] = 1;
        mm.Mul(r, acc, one);  // leave Montgomery form
    } else {
        for (unsigned i = 0; i < nm; i++) r[i] = acc[i];
    }
    return 0;
}

}  // namespace tk_wide
