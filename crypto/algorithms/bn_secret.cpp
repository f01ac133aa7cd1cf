// Arithmetic on secret values: the RSA private operation by the Chinese
// remainder theorem and the products of its blinding. Whatever the values,
// the same Montgomery products run in the same order on the same addresses:
// the exponent goes in fixed windows, every table read scans all entries and
// keeps one by a mask, and every reduction subtracts and then chooses by a
// mask. Only lengths (the words and bits of the primes) shape the sequence.
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "crypto/algorithms/bn_wide.h"

namespace tk_wide {

namespace {

std::atomic<TraceFn> g_trace{nullptr};
void *g_trace_user = nullptr;

long Offset(const Word *p, const Word *origin) {
    return (long)(((intptr_t)p - (intptr_t)origin) / (intptr_t)sizeof(Word));
}

// r = a + b mod m for a, b < m; r may be a or b; t holds n words.
void AddMod(Word *r, const Word *a, const Word *b, const Word *m, unsigned n, Word *t) {
    Word carry = Add(r, a, b, n);
    Word borrow = Sub(t, r, m, n);
    Choose(r, MaskOf(carry | (borrow ^ 1)), t, r, n);
}

// r = a - b mod m for a, b < m; r may be a or b; t holds n words.
void SubMod(Word *r, const Word *a, const Word *b, const Word *m, unsigned n, Word *t) {
    Word mask = MaskOf(Sub(r, a, b, n));
    for (unsigned i = 0; i < n; i++) t[i] = m[i] & mask;
    Add(r, r, t, n);
}

enum { kMaxWindow = 5 };

// r = entry `index` of the table of N-word entries, reading every entry:
// the entries go through the processor's vector registers (V words each),
// all but one masked to zero, into accumulators kept in registers.
template <unsigned N, unsigned V>
__attribute__((always_inline)) inline void SelectWith(Word *r, const Word *table, unsigned entries,
                                                      Word index) {
    typedef Word Vec __attribute__((vector_size(8 * V)));
    constexpr unsigned kVecs = N / V, kRest = N % V;
    Vec acc[kVecs ? kVecs : 1];
    Word rest[kRest ? kRest : 1];
    for (unsigned a = 0; a < kVecs; a++) acc[a] = Vec{};
    for (unsigned a = 0; a < kRest; a++) rest[a] = 0;
    // The mask of each entry from comparing a running count with the
    // index, lane by lane.
    const Vec want = Vec{} + index;
    Vec count = {};
    for (unsigned i = 0; i < entries; i++, table += N, count += 1) {
        const Vec mask = (Vec)(count == want);
        for (unsigned a = 0; a < kVecs; a++) {
            Vec v;
            __builtin_memcpy(&v, table + a * V, sizeof v);
            acc[a] |= v & mask;
        }
        Word lane;
        __builtin_memcpy(&lane, &mask, sizeof lane);
        for (unsigned a = 0; a < kRest; a++) rest[a] |= table[kVecs * V + a] & lane;
    }
    for (unsigned a = 0; a < kVecs; a++) __builtin_memcpy(r + a * V, &acc[a], sizeof(Vec));
    for (unsigned a = 0; a < kRest; a++) r[kVecs * V + a] = rest[a];
}

typedef void (*SelectFn)(Word *r, const Word *table, unsigned entries, Word index);

template <unsigned N>
void SelectSse2(Word *r, const Word *table, unsigned entries, Word index) {
    SelectWith<N, 2>(r, table, entries, index);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TK_BN_HAVE_AVX2_SELECT 1
template <unsigned N>
__attribute__((target("avx2"))) void SelectAvx2(Word *r, const Word *table, unsigned entries,
                                                Word index) {
    SelectWith<N, 4>(r, table, entries, index);
}
#endif

template <unsigned... Ns>
struct SelectTable {
    static constexpr SelectFn sse2[] = {nullptr, &SelectSse2<Ns>...};
#ifdef TK_BN_HAVE_AVX2_SELECT
    static constexpr SelectFn avx2[] = {nullptr, &SelectAvx2<Ns>...};
#endif
};
typedef SelectTable<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17> Selects;

SelectFn SelectFor(unsigned n) {
#ifdef TK_BN_HAVE_AVX2_SELECT
    if (HaveAvx2()) return Selects::avx2[n];
#endif
    return Selects::sse2[n];
}

// The Montgomery multiplier of one modulus. The trace reports offsets from
// `origin` (none when it is null).
struct Mont {
    const Word *m;
    unsigned n;
    Word minv;
    MontMulFn mul, sqr;
    Word *scratch;
    const Word *origin;
    SelectFn select;

    void Init(const Word *modulus, unsigned words, Word *work, const Word *trace_origin) {
        m = modulus;
        n = words;
        minv = MontInverse(modulus[0]);
        MontKernels(words, &mul, &sqr);
        select = SelectFor(words);
        scratch = work;
        origin = trace_origin;
    }

    // r = a b / R mod m; the square's kernel when a and b are one number.
    void Mul(Word *r, const Word *a, const Word *b) const {
        TraceFn trace = g_trace.load(std::memory_order_relaxed);
        if (trace && origin)
            trace(g_trace_user, a == b ? kTraceSqr : kTraceMul, Offset(r, origin),
                  Offset(a, origin), Offset(b, origin));
        (a == b ? sqr : mul)(r, a, b, m, minv, scratch);
    }
};

void Select(const Mont &mm, Word *r, const Word *table, unsigned entries, Word index) {
    TraceFn trace = g_trace.load(std::memory_order_relaxed);
    if (trace && mm.origin)
        for (unsigned i = 0; i < entries; i++)
            trace(g_trace_user, kTraceRead, Offset(table + i * mm.n, mm.origin), 0, 0);
    mm.select(r, table, entries, index);
}

// Bits pos .. pos + w - 1 of e (n words).
Word WindowAt(const Word *e, unsigned n, unsigned pos, unsigned w) {
    const unsigned i = pos / 64, s = pos % 64;
    Word v = e[i] >> s;
    if (s + w > 64 && i + 1 < n) v |= e[i + 1] << (64 - s);
    return v & (((Word)1 << w) - 1);
}

unsigned BitsOf(const Word *a, unsigned n) {
    unsigned used = Used(a, n);
    return used ? 64 * (used - 1) + (64 - __builtin_clzll(a[used - 1])) : 0;
}

// Window width by the exponent's length: each more bit halves the products
// between squares and doubles the table, every entry of which each
// product's read scans.
unsigned WindowFor(unsigned bits) { return bits > 256 ? 5 : bits > 64 ? 4 : bits > 16 ? 3 : 1; }

// acc = x^e in Montgomery form, for xm = x R and one = R mod m, over the
// lowest `bits` bits of e (n words): a table of x^0 .. x^(2^w - 1), then
// w squares and one product for every window, the top one taken as it is.
// t holds n words.
int PowFixed(const Mont &mm, Word *acc, const Word *xm, const Word *one, const Word *e,
             unsigned bits, Word *table, Word *t, const TK_Surrender *surrender) {
    const unsigned n = mm.n, w = WindowFor(bits), entries = 1u << w;
    for (unsigned k = 0; k < n; k++) {
        table[k] = one[k];
        table[n + k] = xm[k];
    }
    for (unsigned i = 2; i < entries; i++) {
        Word *entry = table + i * n;
        if (i % 2 == 0) {
            mm.Mul(entry, table + i / 2 * n, table + i / 2 * n);
        } else {
            mm.Mul(entry, entry - n, table + n);
        }
    }
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
    unsigned pos = bits - (bits % w ? bits % w : w);
    Select(mm, acc, table, entries, WindowAt(e, n, pos, bits - pos));
    while (pos > 0) {
        pos -= w;
        for (unsigned j = 0; j < w; j++) mm.Mul(acc, acc, acc);
        Select(mm, t, table, entries, WindowAt(e, n, pos, w));
        mm.Mul(acc, acc, t);
        if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
    }
    return 0;
}

// The constants of one prime: R, R^2 and R^3 mod m for R = 2^(64 n), from
// the prime's bit length alone. 2^(bits - 1) is below m and doubles up to
// R; the Montgomery form of 2 (2R) then goes up to that of 2^(64 n), which
// is R^2, by squares and doublings along the bits of 64 n.
struct Prime {
    Mont mm;
    Word *one, *rr, *rrr;

    void Constants(Word *t) {
        const Word *m = mm.m;
        const unsigned n = mm.n, bits = BitsOf(m, n);
        for (unsigned k = 0; k < n; k++) one[k] = 0;
        one[(bits - 1) / 64] = (Word)1 << ((bits - 1) % 64);
        for (unsigned i = bits - 1; i < 64 * n; i++) AddMod(one, one, one, m, n, t);
        AddMod(rr, one, one, m, n, t);
        const unsigned k = 64 * n;
        for (int b = 30 - __builtin_clz(k); b >= 0; b--) {
            mm.Mul(rr, rr, rr);
            if ((k >> b) & 1) AddMod(rr, rr, rr, m, n, t);
        }
        mm.Mul(rrr, rr, rr);
    }

    // out = c R mod m for c < m R of 2n words: its low half times R^2 and
    // its high half times R^3, each divided by R in the product.
    void Enter(Word *out, const Word *c, Word *t1, Word *t2) const {
        mm.Mul(out, c, rr);
        mm.Mul(t1, c + mm.n, rrr);
        AddMod(out, out, t1, mm.m, mm.n, t2);
    }
};

}  // namespace

unsigned CRTWorkWords(unsigned nw) {
    // The kernels' scratch; the two primes' constants; the table; c's two
    // halves in Montgomery form, the two powers, h and three temporaries;
    // the product q h.
    return MontScratchWords(nw) + 6 * nw + (1u << kMaxWindow) * nw + 8 * nw + 2 * nw;
}

int ModExpCRT(Word *r, const Word *c, const Word *p, const Word *q, const Word *dp, const Word *dq,
              const Word *qinv, unsigned nw, const TK_Surrender *surrender, Word *work) {
    // Both halves run on the same number of words and exponent bits, the
    // larger prime's; c < pq is below 2^(128 n).
    const unsigned pw = Used(p, nw), qw = Used(q, nw);
    const unsigned n = pw > qw ? pw : qw;
    const unsigned pb = BitsOf(p, nw), qb = BitsOf(q, nw), bits = pb > qb ? pb : qb;
    Word *at = work + MontScratchWords(nw);
    auto take = [&at](unsigned words) {
        Word *w = at;
        at += words;
        return w;
    };
    Prime hp, hq;
    hp.mm.Init(p, n, work, work);
    hq.mm.Init(q, n, work, work);
    for (Prime *h : {&hp, &hq}) {
        h->one = take(n);
        h->rr = take(n);
        h->rrr = take(n);
    }
    Word *table = take((1u << kMaxWindow) * n);
    Word *cp = take(n), *cq = take(n), *m1 = take(n), *m2 = take(n), *h = take(n);
    Word *t1 = take(n), *t2 = take(n), *t3 = take(n), *prod = take(2 * n);

    hp.Constants(t1);
    hq.Constants(t1);
    hp.Enter(cp, c, t1, t2);
    hq.Enter(cq, c, t1, t2);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // m1 = c^dp mod p and m2 = c^dq mod q, both still in Montgomery form.
    int status = PowFixed(hp.mm, m1, cp, hp.one, dp, bits, table, t1, surrender);
    if (status) return status;
    status = PowFixed(hq.mm, m2, cq, hq.one, dq, bits, table, t1, surrender);
    if (status) return status;

    // m2 out of q's form (a product by 1), then into p's (by R^2: m2 < R).
    for (unsigned k = 0; k < n; k++) t3[k] = k == 0;
    hq.mm.Mul(m2, m2, t3);
    hp.mm.Mul(t3, m2, hp.rr);
    // h = (m1 - m2) qinv mod p: the difference in p's form, which the
    // product by qinv leaves.
    SubMod(t1, m1, t3, p, n, t2);
    hp.mm.Mul(h, t1, qinv);

    // r = m2 + q h, below pq.
    Mul(prod, q, n, h, n);
    for (unsigned k = 0; k < 2 * nw; k++) r[k] = k < 2 * n ? prod[k] : 0;
    Word carry = Add(r, r, m2, n);
    for (unsigned k = n; k < 2 * nw; k++) {
        DWord s = (DWord)r[k] + carry;
        r[k] = (Word)s;
        carry = (Word)(s >> 64);
    }
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
    return 0;
}

void ModMulSecret(Word *r, const Word *a, const Word *b, const Word *m, unsigned nm,
                  const Word *rr) {
    Word scratch[7 * kModWords + 4], t[kModWords];
    Mont mm;
    mm.Init(m, nm, scratch, nullptr);
    mm.Mul(t, a, b);   // a b / R
    mm.Mul(r, t, rr);  // a b
    TK_MemSet(scratch, 0, sizeof scratch);
    TK_MemSet(t, 0, sizeof t);
}

void MontMulSecret(Word *r, const Word *a, const Word *b, const Word *m, unsigned nm) {
    Word scratch[7 * kModWords + 4];
    Mont mm;
    mm.Init(m, nm, scratch, nullptr);
    mm.Mul(r, a, b);
    TK_MemSet(scratch, 0, sizeof scratch);
}

void SetTrace(TraceFn fn, void *user) {
    g_trace_user = user;
    g_trace.store(fn, std::memory_order_relaxed);
}

}  // namespace tk_wide
