// Probable-prime search: a sieve over 1000 candidates by every odd number
// below 9000, then a Fermat test to four small bases.
#include "crypto/algorithms/rsa.h"

namespace {

enum { kCandidates = 1000, kSieveLimit = 9000 };

// Numbers of the search, wiped whatever the outcome.
struct PrimeWork {
    TK_BNDigit candidate[TK_BN_MAX_DIGITS], less[TK_BN_MAX_DIGITS], rem[TK_BN_MAX_DIGITS];
    TK_BNDigit g[TK_BN_MAX_DIGITS], u[TK_BN_MAX_DIGITS], v[TK_BN_MAX_DIGITS];
    TK_BNDigit base[TK_BN_MAX_DIGITS], power[TK_BN_MAX_DIGITS];
    ~PrimeWork() { TK_MemSet(this, 0, sizeof *this); }
};

// gcd(e, c - 1) == 1, computed on e's digits after reducing c - 1 modulo e.
bool PrimeToExponent(PrimeWork *w, const TK_BNDigit *c, unsigned m, const TK_BNDigit *e,
                     unsigned ne) {
    TK_BNCopy(w->less, c, m);
    TK_BNDecrement(w->less, m);
    TK_BNDivide(nullptr, w->rem, w->less, e, m, ne);
    TK_BNExtendedGCD(w->g, w->u, w->v, e, w->rem, ne);
    return TK_BNDigitsUsed(w->g, ne) == 1 && w->g[0] == 1;
}

}  // namespace

int TK_FermatTest(int *verdict, const TK_BNDigit *candidate, unsigned n,
                  const TK_Surrender *surrender) {
    *verdict = 0;
    PrimeWork w;
    static const int kBases[] = {3, 5, 7, 11};
    for (int a : kBases) {
        if (TK_BNModSmall(candidate, a, n) == 0) return 0;
        TK_BNSetSmall(w.base, a, n);
        int status = TK_BNModExp(w.power, w.base, candidate, candidate, n, surrender);
        if (status) return status;
        if (TK_BNCompare(w.power, w.base, n) != 0) return 0;
    }
    *verdict = 1;
    return 0;
}

int TK_FindPrime(TK_BNDigit *prime, unsigned bits, unsigned m, const TK_BNDigit *e, unsigned ne,
                 const unsigned char *random, const TK_Surrender *surrender) {
    // The base: digit i from bytes 2i and 2i + 1, the top two bits of the
    // length set, everything above cleared, and even.
    for (unsigned i = 0; i < m; i++)
        prime[i] = (TK_BNDigit)(random[2 * i] << 8 | random[2 * i + 1]);
    TK_BNSetBit(prime, bits - 1);
    TK_BNSetBit(prime, bits - 2);
    for (unsigned i = bits; i < 16 * m; i++) TK_BNClearBit(prime, i);
    TK_BNClearBit(prime, 0);

    // Sieve: offsets whose candidate has a small odd divisor (or is even).
    bool marked[kCandidates];
    for (unsigned o = 0; o < kCandidates; o++) marked[o] = (o % 2) == 0;
    for (unsigned d = 3; d < kSieveLimit; d += 2) {
        unsigned s = TK_BNModSmall(prime, d, m);
        for (unsigned o = s ? d - s : 0; o < kCandidates; o += d) marked[o] = true;
    }
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    PrimeWork w;
    TK_BNCopy(w.candidate, prime, m);
    for (unsigned o = 0; o < kCandidates; o++, TK_BNIncrement(w.candidate, m)) {
        if (marked[o] || !PrimeToExponent(&w, w.candidate, m, e, ne)) continue;
        int verdict;
        int status = TK_FermatTest(&verdict, w.candidate, m, surrender);
        if (status) return status;
        if (verdict) {
            TK_BNCopy(prime, w.candidate, m);
            return 0;
        }
    }
    return TK_IE_GENERATION;
}
