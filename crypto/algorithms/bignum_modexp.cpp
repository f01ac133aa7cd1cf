// Modular exponentiation, the RSA private operation by the Chinese remainder
// theorem and the products of its blinding. Each exponentiation takes one
// workspace from TK_Alloc and wipes it on every path.
#include "crypto/algorithms/bignum.h"
#include "crypto/algorithms/bn_wide.h"

using tk_wide::Word;

namespace {

// The workspace block: zeroed and freed whatever the outcome.
struct Workspace {
    Word *w = nullptr;
    unsigned words = 0;
    // A failed allocation leaves w null, which users must test before touching the block. Since
    // the destructor frees w, a Workspace must not be copied.
    explicit Workspace(unsigned n)
        : w(static_cast<Word *>(TK_Alloc(n * (unsigned)sizeof(Word)))), words(n) {}
    ~Workspace() {
        if (!w) return;
        TK_MemSet(w, 0, words * (unsigned)sizeof(Word));
        TK_Free(w);
    }
};

}  // namespace

void TK_BNModulusInit(TK_BNModulus *mod, const TK_BNDigit *m, unsigned n) {
    // Clearing first makes words = 0 the answer of both early returns below, which the users of
    // mod read as no constants kept.
    TK_MemSet(mod, 0, sizeof *mod);
    unsigned nw = tk_wide::WordsFor(n);
    Word wm[tk_wide::kModWords] = {}, wide[2 * tk_wide::kModWords + 1];
    if (nw > tk_wide::kModWords) return;
    tk_wide::Load(wm, nw, m, n);
    // Leading zero words are dropped, so words follows the modulus and not n: a 1024-bit m counts
    // 16 words even when n = 65 digits take 17.
    unsigned mw = tk_wide::Used(wm, nw);
    // Montgomery reduction needs an inverse of m modulo a power of two, and an even m has none.
    if (mw == 0 || (wm[0] & 1) == 0) return;
    tk_wide::RSquared(mod->rr, wm, mw, wide);
    mod->words = mw;
    TK_MemSet(wm, 0, sizeof wm);
    TK_MemSet(wide, 0, sizeof wide);
}

int TK_BNModExpWith(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *e, const TK_BNDigit *m,
                    const TK_BNModulus *mod, unsigned n, const TK_Surrender *surrender) {
    unsigned nw = tk_wide::WordsFor(n);
    // Four operands of nw words (modulus, base, exponent, result), then ModExp's own work area,
    // which starts at wr + nw.
    Workspace ws(4 * nw + tk_wide::ExpWorkWords(nw));
    if (!ws.w) return TK_IE_MEMORY;
    Word *wm = ws.w;
    Word *wx = wm + nw;
    Word *we = wx + nw;
    Word *wr = we + nw;
    tk_wide::Load(wm, nw, m, n);
    tk_wide::Load(wx, nw, x, n);
    tk_wide::Load(we, nw, e, n);
    unsigned mw = tk_wide::Used(wm, nw);
    if (mw == 0) mw = 1;  // a zero modulus is the caller's error; keep it harmless
    // The constants belong to m; ones made for a modulus of another size are
    // left alone.
    const Word *rr = mod && mod->words == mw && (wm[0] & 1) ? mod->rr : nullptr;
    int status = tk_wide::ModExp(wr, wx, we, nw, wm, mw, surrender, wr + nw, rr);
    // On a stop or failure the partial result stays in the workspace and is wiped with it, so r
    // keeps its old digits.
    if (status == 0) tk_wide::Store(r, n, wr, mw);
    return status;
}

int TK_BNModExp(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *e, const TK_BNDigit *m,
                unsigned n, const TK_Surrender *surrender) {
    return TK_BNModExpWith(r, x, e, m, nullptr, n, surrender);
}

int TK_BNModExpCRT(TK_BNDigit *r, const TK_BNDigit *c, const TK_BNDigit *p, const TK_BNDigit *q,
                   const TK_BNDigit *dP, const TK_BNDigit *dQ, const TK_BNDigit *qInv, unsigned n,
                   const TK_Surrender *surrender) {
    const unsigned nw = tk_wide::WordsFor(n);
    // Five numbers of nw words (p, q, dP, dQ, qInv) and two of 2 nw (c and the result), then the
    // work area from wr + 2 * nw.
    Workspace ws(5 * nw + 4 * nw + tk_wide::CRTWorkWords(nw));
    if (!ws.w) return TK_IE_MEMORY;
    Word *wp = ws.w;
    Word *wq = wp + nw;
    Word *wdp = wq + nw;
    Word *wdq = wdp + nw;
    Word *wqi = wdq + nw;
    Word *wc = wqi + nw;  // 2 nw words each
    Word *wr = wc + 2 * nw;
    tk_wide::Load(wp, nw, p, n);
    tk_wide::Load(wq, nw, q, n);
    tk_wide::Load(wdp, nw, dP, n);
    tk_wide::Load(wdq, nw, dQ, n);
    tk_wide::Load(wqi, nw, qInv, n);
    tk_wide::Load(wc, 2 * nw, c, 2 * n);
    // The Montgomery arithmetic needs odd primes, and 1 is none.
    auto usable = [nw](const Word *prime) {
        // A low word of 1 is refused only when the higher words are zero, so a prime of the form k
        // * 2^64 + 1 still passes.
        return (prime[0] & 1) && (prime[0] != 1 || tk_wide::Used(prime, nw) > 1);
    };
    if (!usable(wp) || !usable(wq)) return TK_IE_FAILURE;
    int status = tk_wide::ModExpCRT(wr, wc, wp, wq, wdp, wdq, wqi, nw, surrender, wr + 2 * nw);
    if (status == 0) tk_wide::Store(r, 2 * n, wr, 2 * nw);
    return status;
}

int TK_BNModMultiplyWith(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b,
                         const TK_BNDigit *m, const TK_BNModulus *mod, unsigned n) {
    const unsigned mw = mod ? mod->words : 0;
    // A null mod and one without constants end here alike, before r is touched.
    if (mw == 0) return TK_IE_FAILURE;
    Word wa[tk_wide::kModWords], wb[tk_wide::kModWords], wm[tk_wide::kModWords],
        wr[tk_wide::kModWords];
    // Loaded at the modulus's length mw, which may be shorter than n digits; a and b below m have
    // nothing above it.
    tk_wide::Load(wa, mw, a, n);
    tk_wide::Load(wb, mw, b, n);
    tk_wide::Load(wm, mw, m, n);
    tk_wide::ModMulSecret(wr, wa, wb, wm, mw, mod->rr);
    tk_wide::Store(r, n, wr, mw);
    TK_MemSet(wa, 0, sizeof wa);
    TK_MemSet(wb, 0, sizeof wb);
    TK_MemSet(wr, 0, sizeof wr);
    return 0;
}

namespace {

// One Montgomery product a b / R mod m; b of the modulus's R^2 when null.
int MontProduct(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b, const TK_BNDigit *m,
                const TK_BNModulus *mod, unsigned n) {
    const unsigned mw = mod ? mod->words : 0;
    if (mw == 0) return TK_IE_FAILURE;
    Word wa[tk_wide::kModWords], wb[tk_wide::kModWords], wm[tk_wide::kModWords],
        wr[tk_wide::kModWords];
    tk_wide::Load(wa, mw, a, n);
    if (b) tk_wide::Load(wb, mw, b, n);
    tk_wide::Load(wm, mw, m, n);
    // With b null the factor is R^2 mod m, and a * R^2 / R = a R. In small numbers, m = 7, R = 16,
    // a = 3: R^2 mod 7 = 4, and 3 * 4 / 16 = 6 mod 7, the same as 3 * 16.
    tk_wide::MontMulSecret(wr, wa, b ? wb : mod->rr, wm, mw);
    tk_wide::Store(r, n, wr, mw);
    TK_MemSet(wa, 0, sizeof wa);
    TK_MemSet(wb, 0, sizeof wb);
    TK_MemSet(wr, 0, sizeof wr);
    return 0;
}

}  // namespace

int TK_BNMontMultiplyWith(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *b,
                          const TK_BNDigit *m, const TK_BNModulus *mod, unsigned n) {
    return MontProduct(r, a, b, m, mod, n);
}

int TK_BNToMontgomeryWith(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *m,
                          const TK_BNModulus *mod, unsigned n) {
    return MontProduct(r, a, nullptr, m, mod, n);
}
