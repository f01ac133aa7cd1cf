// Diffie-Hellman parameter generation.
#include "crypto/algorithms/dh.h"
#include "crypto/algorithms/rsa.h"

namespace {

enum { kDigits = TK_BN_MODEXP_DIGITS };

// Numbers of one generation, wiped whatever the outcome.
struct ParamWork {
    TK_BNDigit q[kDigits], two_q[kDigits], t[kDigits], rem[kDigits], p[kDigits];
    TK_BNDigit h[kDigits], exponent[kDigits], g[kDigits], tmp[kDigits];
    ~ParamWork() { TK_MemSet(this, 0, sizeof *this); }
};

}  // namespace

int TK_DHParamInit(TK_DHParamContext *ctx, const TK_DHParamGenParams *params) {
    TK_MemSet(ctx, 0, sizeof *ctx);
    unsigned P = params->prime_bits, Q = params->subprime_bits;
    if (P < 256 || P > 1024 || Q < 128 || Q > 1023 || Q >= P) return TK_IE_MODULUS_LEN;
    ctx->prime_bits = P;
    ctx->subprime_bits = Q;
    ctx->state = 1;
    return 0;
}

int TK_DHParamGenerate(TK_DHParamContext *ctx, TK_DHParamResult **result,
                       const unsigned char *random, const TK_Surrender *surrender) {
    if (ctx->state != 1) return TK_IE_STATE;
    const unsigned P = ctx->prime_bits, Q = ctx->subprime_bits;
    const unsigned kp = (P + 7) / 8, kq = (Q + 7) / 8, d = P / 16 + 1;
    ParamWork w;
    TK_BNDigit one[1] = {1};

    // 1. q: a Q-bit prime from the start of the random bytes (no gcd condition).
    TK_BNZero(w.q, kDigits);
    int status = TK_FindPrime(w.q, Q, Q / 16 + 1, one, 1, random, surrender);
    if (status) return status;

    // 2. t = (R[kq .. kp-1] << Q) mod 2^P, with bit P - 1 set.
    TK_BNZero(w.t, kDigits);
    const unsigned char *bytes = random + kq;
    unsigned nbytes = kp - kq;
    for (unsigned i = 0; i < 8 * nbytes; i++) {
        unsigned char byte = bytes[nbytes - 1 - i / 8];
        if (((byte >> (i % 8)) & 1) && i + Q < P) TK_BNSetBit(w.t, i + Q);
    }
    TK_BNSetBit(w.t, P - 1);

    // 3. p = t - (t mod 2q) + 2q + 1, then upwards in steps of 2q to a probable prime.
    TK_BNAdd(w.two_q, w.q, w.q, d);
    TK_BNDivide(nullptr, w.rem, w.t, w.two_q, d, d);
    TK_BNSub(w.p, w.t, w.rem, d);
    TK_BNAdd(w.p, w.p, w.two_q, d);
    TK_BNIncrement(w.p, d);
    for (;;) {
        if (TK_BNBitLength(w.p, d) > P) return TK_IE_GENERATION;
        int verdict;
        status = TK_FermatTest(&verdict, w.p, d, surrender);
        if (status) return status;
        if (verdict) break;
        TK_BNAdd(w.p, w.p, w.two_q, d);
    }

    // 4. g = h^((p - 1) / q) mod p for h from the second half of the random bytes.
    if (TK_BNFromBytes(w.tmp, d, random + kp, kp)) return TK_IE_GENERATION;
    TK_BNDivide(nullptr, w.h, w.tmp, w.p, d, d);
    TK_BNDivide(w.exponent, nullptr, w.p, w.q, d, d);
    status = TK_BNModExp(w.g, w.h, w.exponent, w.p, d, surrender);
    if (status) return status;
    if (TK_BNDigitsUsed(w.g, d) == 0 || TK_BNBitLength(w.g, d) < 2) return TK_IE_GENERATION;

    // 5. The results: p in kp bytes, q in kq bytes, g in its significant length.
    unsigned char *at = ctx->result_bytes;
    TK_BNToBytes(at, kp, w.p, d);
    ctx->result.prime = {at, kp};
    at += kp;
    TK_BNToBytes(at, kq, w.q, d);
    ctx->result.subprime = {at, kq};
    at += kq;
    unsigned glen = (TK_BNBitLength(w.g, d) + 7) / 8;
    TK_BNToBytes(at, glen, w.g, d);
    ctx->result.base = {at, glen};
    ctx->agreement = {ctx->result.prime, ctx->result.base, Q};
    *result = &ctx->result;
    return 0;
}
