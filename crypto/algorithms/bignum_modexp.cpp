// Modular exponentiation and the RSA private operation by the Chinese
// remainder theorem. Each call takes one workspace from TK_Alloc and wipes it
// on every path.
#include "crypto/algorithms/bignum.h"
#include "crypto/algorithms/bn_wide.h"

using tk_wide::Word;

namespace {

// The workspace block: zeroed and freed whatever the outcome.
struct Workspace {
    Word *w = nullptr;
    unsigned words = 0;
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
    TK_MemSet(mod, 0, sizeof *mod);
    unsigned nw = tk_wide::WordsFor(n);
    Word wm[tk_wide::kModWords] = {}, wide[2 * tk_wide::kModWords + 1];
    if (nw > tk_wide::kModWords) return;
    tk_wide::Load(wm, nw, m, n);
    unsigned mw = tk_wide::Used(wm, nw);
    if (mw == 0 || (wm[0] & 1) == 0) return;
    tk_wide::RSquared(mod->rr, wm, mw, wide);
    mod->words = mw;
    TK_MemSet(wm, 0, sizeof wm);
    TK_MemSet(wide, 0, sizeof wide);
}

int TK_BNModExpWith(TK_BNDigit *r, const TK_BNDigit *x, const TK_BNDigit *e, const TK_BNDigit *m,
                    const TK_BNModulus *mod, unsigned n, const TK_Surrender *surrender) {
    unsigned nw = tk_wide::WordsFor(n);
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
    unsigned nw = tk_wide::WordsFor(n), cw = tk_wide::WordsFor(2 * n);
    Workspace ws(5 * nw + 2 * cw + 2 * nw + 4 + 3 * nw + tk_wide::ExpWorkWords(nw));
    if (!ws.w) return TK_IE_MEMORY;
    Word *wp = ws.w;
    Word *wq = wp + nw;
    Word *wdp = wq + nw;
    Word *wdq = wdp + nw;
    Word *wqi = wdq + nw;
    Word *wc = wqi + nw;
    Word *wide = wc + cw;  // cw words: products and the result
    Word *m1 = wide + cw;  // nw words each
    Word *m2 = m1 + nw;
    Word *h = m2 + nw;
    Word *small = h + nw;  // 2nw + 4 words
    Word *work = small + 2 * nw + 4;

    tk_wide::Load(wp, nw, p, n);
    tk_wide::Load(wq, nw, q, n);
    tk_wide::Load(wdp, nw, dP, n);
    tk_wide::Load(wdq, nw, dQ, n);
    tk_wide::Load(wqi, nw, qInv, n);
    tk_wide::Load(wc, cw, c, 2 * n);
    unsigned pw = tk_wide::Used(wp, nw), qw = tk_wide::Used(wq, nw);
    if (!pw) pw = 1;
    if (!qw) qw = 1;

    // m1 = (c mod p)^dP mod p
    tk_wide::DivMod(nullptr, small, wc, cw, wp, pw);
    int status = tk_wide::ModExp(m1, small, wdp, nw, wp, pw, surrender, work);
    if (status) return status;
    for (unsigned i = pw; i < nw; i++) m1[i] = 0;
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // m2 = (c mod q)^dQ mod q
    tk_wide::DivMod(nullptr, small, wc, cw, wq, qw);
    status = tk_wide::ModExp(m2, small, wdq, nw, wq, qw, surrender, work);
    if (status) return status;
    for (unsigned i = qw; i < nw; i++) m2[i] = 0;
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // h = (m1 - m2) mod p, taking m2 mod p first so one correction suffices.
    tk_wide::DivMod(nullptr, small, m2, nw, wp, pw);
    for (unsigned i = pw; i < nw; i++) small[i] = 0;
    if (tk_wide::Sub(h, m1, small, nw)) tk_wide::Add(h, h, wp, nw);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // h = h * qInv mod p
    tk_wide::Mul(small, h, nw, wqi, nw);
    tk_wide::DivMod(nullptr, h, small, 2 * nw, wp, nw);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // r = q h + m2 over 2n digits
    tk_wide::Mul(small, wq, nw, h, nw);
    for (unsigned i = 0; i < cw; i++) wide[i] = i < 2 * nw ? small[i] : 0;
    for (unsigned i = 0; i < cw; i++) small[i] = i < nw ? m2[i] : 0;
    tk_wide::Add(wide, wide, small, cw);
    tk_wide::Store(r, 2 * n, wide, cw);
    return 0;
}
