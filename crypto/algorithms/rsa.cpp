// RSA block operations and key-pair generation.
#include "crypto/algorithms/rsa.h"

namespace {

// Significant bits of an item, 0 for an empty or all-zero string.
unsigned ItemBits(const TK_Item &item) { return TK_ByteStringBitLength(item.data, item.len); }

// Converts an item into n digits; false when it does not fit.
bool ItemToDigits(TK_BNDigit *r, unsigned n, const TK_Item &item) {
    return TK_BNFromBytes(r, n, item.data, item.len) == 0;
}

// The work area of one block operation: from TK_Alloc, wiped on every path.
template <unsigned Digits>
struct BlockWork {
    TK_BNDigit *x = nullptr;
    TK_BNDigit *r = nullptr;
    BlockWork() {
        x = static_cast<TK_BNDigit *>(TK_Alloc(2 * Digits * sizeof(TK_BNDigit)));
        if (x) r = x + Digits;
    }
    ~BlockWork() {
        if (!x) return;
        TK_MemSet(x, 0, 2 * Digits * sizeof(TK_BNDigit));
        TK_Free(x);
    }
};

// Shared Update of both directions: completes the buffered block, then runs
// whole blocks straight from the caller's data, then buffers the rest.
template <typename Ctx, typename BlockFn>
int RSAUpdate(Ctx *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
              const unsigned char *in, unsigned int in_len, const TK_Surrender *surrender,
              BlockFn block) {
    *out_len = 0;
    unsigned k = ctx->k;
    if (ctx->buffered + in_len < k) {
        TK_MemCopy(ctx->buffer + ctx->buffered, in, in_len);
        ctx->buffered += in_len;
        return 0;
    }
    unsigned take = k - ctx->buffered;
    TK_MemCopy(ctx->buffer + ctx->buffered, in, take);
    in += take;
    in_len -= take;
    unsigned done;
    int status = block(ctx, out, &done, out_max, ctx->buffer, surrender);
    if (status) return status;
    *out_len += done;
    ctx->buffered = 0;
    while (in_len >= k) {
        status = block(ctx, out + *out_len, &done, out_max - *out_len, in, surrender);
        if (status) return status;
        *out_len += done;
        in += k;
        in_len -= k;
    }
    TK_MemCopy(ctx->buffer, in, in_len);
    ctx->buffered = in_len;
    return 0;
}

}  // namespace

int TK_RSAPublicInit(TK_RSAPublicContext *ctx, const TK_RSAPublicKey *key) {
    unsigned bits = ItemBits(key->modulus);
    if (bits > 1024) return TK_IE_MODULUS_LEN;
    ctx->n = bits / 16 + 1;
    ctx->k = (bits + 7) / 8;
    ctx->buffered = 0;
    TK_BNZero(ctx->modulus, 65);
    TK_BNZero(ctx->exponent, 65);
    ctx->constants.words = 0;
    if (!ItemToDigits(ctx->modulus, ctx->n, key->modulus) ||
        !ItemToDigits(ctx->exponent, ctx->n, key->exponent))
        return TK_IE_KEY_ITEM;
    TK_BNModulusInit(&ctx->constants, ctx->modulus, ctx->n);
    return 0;
}

int TK_RSAPublicBlock(TK_RSAPublicContext *ctx, unsigned char *out, unsigned int *out_len,
                      unsigned int out_max, const unsigned char *block,
                      const TK_Surrender *surrender) {
    *out_len = 0;
    if (out_max < ctx->k) return TK_IE_OUTPUT_LEN;
    BlockWork<65> w;
    if (!w.x) return TK_IE_MEMORY;
    unsigned n = ctx->n;
    if (TK_BNFromBytes(w.x, n, block, ctx->k) || TK_BNCompare(w.x, ctx->modulus, n) >= 0)
        return TK_IE_ENCODING;
    int status =
        TK_BNModExpWith(w.r, w.x, ctx->exponent, ctx->modulus, &ctx->constants, n, surrender);
    if (status) return status;
    TK_BNToBytes(out, ctx->k, w.r, n);
    *out_len = ctx->k;
    return 0;
}

int TK_RSAPublicUpdate(TK_RSAPublicContext *ctx, unsigned char *out, unsigned int *out_len,
                       unsigned int out_max, const unsigned char *in, unsigned int in_len,
                       const TK_Surrender *surrender) {
    return RSAUpdate(ctx, out, out_len, out_max, in, in_len, surrender, TK_RSAPublicBlock);
}

int TK_RSAPublicFinal(TK_RSAPublicContext *ctx) { return ctx->buffered ? TK_IE_INPUT_LEN : 0; }

namespace {

// a = a mod (m - 1) when sub_one, else a mod m; n digits.
void Reduce(TK_BNDigit *a, const TK_BNDigit *m, unsigned n, bool sub_one) {
    TK_BNDigit d[33];
    TK_BNCopy(d, m, n);
    if (sub_one) TK_BNDecrement(d, n);
    TK_BNDivide(nullptr, a, a, d, n, n);
    TK_MemSet(d, 0, sizeof d);
}

// r = m - 1 - a for a < m - 1; n digits.
void Complement(TK_BNDigit *r, const TK_BNDigit *a, const TK_BNDigit *m, unsigned n) {
    TK_BNSub(r, m, a, n);
    TK_BNDecrement(r, n);
}

// An odd prime other than 1 (Montgomery arithmetic needs odd moduli).
bool UsablePrime(const TK_BNDigit *p, unsigned n) {
    return TK_BNTestBit(p, 0) && TK_BNSign(p, n) > 0 && TK_BNBitLength(p, n) > 1;
}

// Digits that held key material, wiped however the scope is left.
template <unsigned Digits>
struct Secret {
    TK_BNDigit d[Digits] = {};
    ~Secret() { TK_MemSet(d, 0, sizeof d); }
    operator TK_BNDigit *() { return d; }
};

bool IsOne(const TK_BNDigit *a, unsigned n) {
    return TK_BNBitLength(a, n) == 1 && TK_BNTestBit(a, 0);
}

// a mod m into r (nm digits); a of na digits, m > 0.
void Mod(TK_BNDigit *r, const TK_BNDigit *a, unsigned na, const TK_BNDigit *m, unsigned nm) {
    TK_BNDivide(nullptr, r, a, m, na, nm);
}

// The CRT parts, reduced, belong to one key: p and q differ, qInv q = 1
// mod p, and dP and dQ are the residues of one exponent d prime to
// (p - 1)(q - 1): each prime to its p - 1, and equal modulo the common
// factor of p - 1 and q - 1. Otherwise the exponentiation gives blocks that
// no public key undoes.
bool CRTPartsAgree(const TK_RSAPrivateContext *ctx) {
    const unsigned n = ctx->n;
    if (TK_BNCompare(ctx->p, ctx->q, n) == 0) return false;
    Secret<66> product;
    Secret<33> rest, p1, q1, g, u, v, a, b;
    TK_BNMultiply(product, ctx->qInv, ctx->q, n);
    Mod(rest, product, 2 * n, ctx->p, n);
    if (!IsOne(rest, n)) return false;
    TK_BNCopy(p1, ctx->p, n);
    TK_BNDecrement(p1, n);
    TK_BNCopy(q1, ctx->q, n);
    TK_BNDecrement(q1, n);
    TK_BNExtendedGCD(g, u, v, ctx->dP, p1, n);
    if (!IsOne(g, n)) return false;
    TK_BNExtendedGCD(g, u, v, ctx->dQ, q1, n);
    if (!IsOne(g, n)) return false;
    TK_BNExtendedGCD(g, u, v, p1, q1, n);
    Mod(a, ctx->dP, n, g, n);
    Mod(b, ctx->dQ, n, g, n);
    return TK_BNCompare(a, b, n) == 0;
}

// Reads the key into the context and checks that its parts belong together
// (Init without the random generator).
int LoadPrivateKey(TK_RSAPrivateContext *ctx, const TK_RSAPrivateKey *key) {
    unsigned bits = ItemBits(key->modulus);
    if (bits > 1024) return TK_IE_MODULUS_LEN;
    unsigned n = ItemBits(key->prime[0]) / 16 + 1;
    if (n > 33) return TK_IE_KEY_ITEM;
    ctx->n = n;
    ctx->k = (bits + 7) / 8;
    ctx->buffered = 0;
    ctx->blind_uses = 0;
    TK_BNZero(ctx->modulus, 66);
    TK_BNZero(ctx->p, 33);
    TK_BNZero(ctx->q, 33);
    TK_BNZero(ctx->dP, 33);
    TK_BNZero(ctx->dQ, 33);
    TK_BNZero(ctx->qInv, 33);
    if (!ItemToDigits(ctx->modulus, 2 * n, key->modulus) ||
        !ItemToDigits(ctx->p, n, key->prime[0]) || !ItemToDigits(ctx->q, n, key->prime[1]) ||
        !ItemToDigits(ctx->dP, n, key->prime_exponent[0]) ||
        !ItemToDigits(ctx->dQ, n, key->prime_exponent[1]) ||
        !ItemToDigits(ctx->qInv, n, key->coefficient))
        return TK_IE_KEY_ITEM;
    // A key read from a damaged file must not make the private operation
    // divide by zero, nor give wrong blocks: the blinding works modulo the
    // modulus, the exponentiation modulo the primes.
    if (!UsablePrime(ctx->p, n) || !UsablePrime(ctx->q, n)) return TK_IE_KEY_ITEM;
    TK_BNDigit pq[66];
    TK_BNMultiply(pq, ctx->p, ctx->q, n);
    const bool same = TK_BNCompare(pq, ctx->modulus, 2 * n) == 0;
    TK_MemSet(pq, 0, sizeof pq);
    if (!same) return TK_IE_KEY_ITEM;
    // The exponentiation reads as many exponent bits as the primes have and
    // takes qInv below p.
    Reduce(ctx->dP, ctx->p, n, true);
    Reduce(ctx->dQ, ctx->q, n, true);
    Reduce(ctx->qInv, ctx->p, n, false);
    if (!CRTPartsAgree(ctx)) return TK_IE_KEY_ITEM;
    Complement(ctx->unblind_dP, ctx->dP, ctx->p, n);
    Complement(ctx->unblind_dQ, ctx->dQ, ctx->q, n);
    TK_BNModulusInit(&ctx->constants, ctx->modulus, 2 * n);
    return 0;
}

// The wiped and freed home of a context used only to check a key.
struct CheckContext {
    TK_RSAPrivateContext *ctx = static_cast<TK_RSAPrivateContext *>(TK_Alloc(sizeof *ctx));
    ~CheckContext() {
        if (!ctx) return;
        TK_MemSet(ctx, 0, sizeof *ctx);
        TK_Free(ctx);
    }
};

// d mod (prime - 1) equals the prime's exponent, and e times it is 1 modulo
// prime - 1; e and d of 65 digits.
bool ExponentsFit(const TK_BNDigit *e, const TK_BNDigit *d, const TK_BNDigit *prime,
                  const TK_BNDigit *exponent, unsigned n) {
    Secret<33> p1, r, er;
    Secret<66> product;
    TK_BNCopy(p1, prime, n);
    TK_BNDecrement(p1, n);
    Mod(r, d, 65, p1, n);
    if (TK_BNCompare(r, exponent, n) != 0) return false;
    Mod(er, e, 65, p1, n);
    TK_BNMultiply(product, er, exponent, n);
    Mod(r, product, 2 * n, p1, n);
    return IsOne(r, n);
}

}  // namespace

int TK_RSAPrivateInit(TK_RSAPrivateContext *ctx, const TK_RSAPrivateKey *key) {
    int status = LoadPrivateKey(ctx, key);
    if (status) return status;
    unsigned char seed[32];
    status = TK_SystemRandom(seed, sizeof seed);
    if (status) return status;
    TK_MD5RandomInit(&ctx->random);
    TK_MD5RandomSeed(&ctx->random, seed, sizeof seed);
    TK_MemSet(seed, 0, sizeof seed);
    return 0;
}

int TK_RSACheckKeyPair(const TK_RSAKeyPair *key) {
    const TK_RSAPrivateKey crt = {key->modulus,
                                  {key->prime[0], key->prime[1]},
                                  {key->prime_exponent[0], key->prime_exponent[1]},
                                  key->coefficient};
    CheckContext check;
    if (!check.ctx) return TK_IE_MEMORY;
    int status = LoadPrivateKey(check.ctx, &crt);
    if (status) return status;
    if (ItemBits(key->public_exponent) > 1024 || ItemBits(key->private_exponent) > 1024)
        return TK_IE_KEY_ITEM;
    Secret<65> e, d;
    if (!ItemToDigits(e, 65, key->public_exponent) || !ItemToDigits(d, 65, key->private_exponent))
        return TK_IE_KEY_ITEM;
    const TK_RSAPrivateContext *c = check.ctx;
    if (!ExponentsFit(e, d, c->p, c->dP, c->n) || !ExponentsFit(e, d, c->q, c->dQ, c->n))
        return TK_IE_KEY_ITEM;
    return 0;
}

namespace {

// The blinding pair for the next block: the last one squared, or a fresh
// one at the first block and after TK_RSA_BLINDING_USES.
int NextBlinding(TK_RSAPrivateContext *ctx, const TK_Surrender *surrender) {
    const unsigned n2 = 2 * ctx->n;
    if (ctx->blind_uses > 0 && ctx->blind_uses < TK_RSA_BLINDING_USES) {
        TK_BNMontMultiplyWith(ctx->blind, ctx->blind, ctx->blind, ctx->modulus, &ctx->constants,
                              n2);
        TK_BNMontMultiplyWith(ctx->unblind, ctx->unblind, ctx->unblind, ctx->modulus,
                              &ctx->constants, n2);
        ctx->blind_uses++;
        return 0;
    }
    ctx->blind_uses = 0;
    // blind: as many random bits as the modulus has, drawn again until the
    // value lies in [1, modulus); half the draws or more qualify.
    const unsigned bits = TK_BNBitLength(ctx->modulus, n2);
    unsigned char bytes[128];
    TK_BNDigit below[66];
    bool found = false;
    for (int tries = 0; tries < 64 && !found; tries++) {
        TK_MD5RandomGenerate(&ctx->random, bytes, ctx->k);
        bytes[0] &= (unsigned char)(0xff >> (8 * ctx->k - bits));
        TK_BNFromBytes(ctx->blind, n2, bytes, ctx->k);
        TK_BNDigit any = 0;
        for (unsigned i = 0; i < n2; i++) any |= ctx->blind[i];
        TK_BNSub(below, ctx->blind, ctx->modulus, n2);
        found = any != 0 && (below[n2 - 1] >> 15) != 0;
    }
    TK_MemSet(bytes, 0, sizeof bytes);
    TK_MemSet(below, 0, sizeof below);
    if (!found) return TK_IE_FAILURE;
    // unblind = blind^(p - 1 - dP) mod p and blind^(q - 1 - dQ) mod q, put
    // together: blind^-d mod pq.
    int status = TK_BNModExpCRT(ctx->unblind, ctx->blind, ctx->p, ctx->q, ctx->unblind_dP,
                                ctx->unblind_dQ, ctx->qInv, ctx->n, surrender);
    if (status) return status;
    TK_BNToMontgomeryWith(ctx->blind, ctx->blind, ctx->modulus, &ctx->constants, n2);
    TK_BNToMontgomeryWith(ctx->unblind, ctx->unblind, ctx->modulus, &ctx->constants, n2);
    ctx->blind_uses = 1;
    return 0;
}

}  // namespace

int TK_RSAPrivateBlock(TK_RSAPrivateContext *ctx, unsigned char *out, unsigned int *out_len,
                       unsigned int out_max, const unsigned char *block,
                       const TK_Surrender *surrender) {
    *out_len = 0;
    if (out_max < ctx->k) return TK_IE_OUTPUT_LEN;
    BlockWork<66> w;
    if (!w.x) return TK_IE_MEMORY;
    unsigned n2 = 2 * ctx->n;
    if (TK_BNFromBytes(w.x, n2, block, ctx->k) || TK_BNCompare(w.x, ctx->modulus, n2) >= 0)
        return TK_IE_ENCODING;
    int status = NextBlinding(ctx, surrender);
    if (status) return status;
    TK_BNMontMultiplyWith(w.x, w.x, ctx->blind, ctx->modulus, &ctx->constants, n2);
    status =
        TK_BNModExpCRT(w.r, w.x, ctx->p, ctx->q, ctx->dP, ctx->dQ, ctx->qInv, ctx->n, surrender);
    if (status) return status;
    TK_BNMontMultiplyWith(w.r, w.r, ctx->unblind, ctx->modulus, &ctx->constants, n2);
    TK_BNToBytes(out, ctx->k, w.r, n2);
    *out_len = ctx->k;
    return 0;
}

int TK_RSAPrivateUpdate(TK_RSAPrivateContext *ctx, unsigned char *out, unsigned int *out_len,
                        unsigned int out_max, const unsigned char *in, unsigned int in_len,
                        const TK_Surrender *surrender) {
    return RSAUpdate(ctx, out, out_len, out_max, in, in_len, surrender, TK_RSAPrivateBlock);
}

int TK_RSAPrivateFinal(TK_RSAPrivateContext *ctx) { return ctx->buffered ? TK_IE_INPUT_LEN : 0; }

// Key generation.

unsigned int TK_RSAKeyGenRandomLength(unsigned int modulus_bits) {
    return 4 * ((modulus_bits + 1) / 32 + 1);
}

int TK_RSAKeyGenInit(TK_RSAKeyGenContext *ctx, const TK_RSAKeyGenParams *params) {
    TK_MemSet(ctx, 0, sizeof *ctx);
    ctx->modulus_bits = params->modulus_bits;
    const TK_Item &e = params->public_exponent;
    unsigned bits = ItemBits(e);
    if (!ItemToDigits(ctx->public_exponent, 65, e) || bits >= params->modulus_bits)
        return TK_IE_EXPONENT_LEN;
    if (!TK_BNTestBit(ctx->public_exponent, 0)) return TK_IE_EVEN_EXPONENT;
    return 0;
}

namespace {

// Stack numbers of key generation, wiped whatever the outcome.
struct KeyGenWork {
    TK_BNDigit p1[66], q1[66], phi[132], g[66], v[66], t[66];
    ~KeyGenWork() { TK_MemSet(this, 0, sizeof *this); }
};

}  // namespace

int TK_RSAKeyGenerate(TK_RSAKeyGenContext *ctx, TK_RSAKeyPair **result, const unsigned char *random,
                      const TK_Surrender *surrender) {
    const unsigned L = ctx->modulus_bits;
    const unsigned m = (L + 1) / 32 + 1;  // digits per prime
    const unsigned first_bits = (L + 1) / 2, second_bits = L - first_bits;
    const unsigned ne = TK_BNBitLength(ctx->public_exponent, 65) / 16 + 1;
    KeyGenWork w;

    int status =
        TK_FindPrime(ctx->prime[0], first_bits, m, ctx->public_exponent, ne, random, surrender);
    if (status) return status;
    status = TK_FindPrime(ctx->prime[1], second_bits, m, ctx->public_exponent, ne, random + 2 * m,
                          surrender);
    if (status) return status;

    // The larger prime is p.
    TK_BNDigit *p = ctx->prime[0];
    TK_BNDigit *q = ctx->prime[1];
    int order = TK_BNCompare(p, q, m);
    if (order == 0) return TK_IE_GENERATION;  // equal primes give no usable key
    if (order < 0) {
        TK_BNCopy(w.t, p, m);
        TK_BNCopy(p, q, m);
        TK_BNCopy(q, w.t, m);
    }

    // n = p q; phi = (p - 1)(q - 1); d = e^-1 mod phi.
    TK_BNZero(w.p1, 66);
    TK_BNZero(w.q1, 66);
    TK_BNCopy(w.p1, p, m);
    TK_BNCopy(w.q1, q, m);
    TK_BNZero(ctx->modulus, 65);
    TK_BNMultiply(w.phi, w.p1, w.q1, 33);
    TK_BNCopy(ctx->modulus, w.phi, 65);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
    TK_BNDecrement(w.p1, 66);
    TK_BNDecrement(w.q1, 66);
    TK_BNMultiply(w.phi, w.p1, w.q1, 33);  // 66 digits, top half zero
    TK_BNDigit e66[66], d66[66];
    TK_BNZero(e66, 66);
    TK_BNCopy(e66, ctx->public_exponent, 65);
    TK_BNExtendedGCD(w.g, d66, w.v, e66, w.phi, 66);
    TK_BNSetSmall(w.t, 1, 66);
    if (TK_BNCompare(w.g, w.t, 66) != 0) {
        TK_MemSet(d66, 0, sizeof d66);
        return TK_IE_GENERATION;
    }
    TK_BNCopy(ctx->private_exponent, d66, 65);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // dP = d mod (p - 1), dQ = d mod (q - 1), qInv = q^-1 mod p.
    TK_BNDivide(nullptr, ctx->dP, d66, w.p1, 66, m);
    TK_BNDivide(nullptr, ctx->dQ, d66, w.q1, 66, m);
    TK_MemSet(d66, 0, sizeof d66);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;
    TK_BNExtendedGCD(w.g, ctx->qInv, w.v, q, p, m);
    if (TK_CheckSurrender(surrender)) return TK_IE_CANCEL;

    // Result bytes in PKCS #1 order.
    const unsigned big = (L + 7) / 8, half = ((L + 1) / 2 + 7) / 8;
    unsigned char *at = ctx->result_bytes;
    auto put = [&](TK_Item *item, const TK_BNDigit *v, unsigned n, unsigned len) {
        TK_BNToBytes(at, len, v, n);
        item->data = at;
        item->len = len;
        at += len;
    };
    TK_RSAKeyPair *r = &ctx->result;
    put(&r->modulus, ctx->modulus, 65, big);
    put(&r->public_exponent, ctx->public_exponent, 65, big);
    put(&r->private_exponent, ctx->private_exponent, 65, big);
    put(&r->prime[0], p, m, half);
    put(&r->prime[1], q, m, half);
    put(&r->prime_exponent[0], ctx->dP, m, half);
    put(&r->prime_exponent[1], ctx->dQ, m, half);
    put(&r->coefficient, ctx->qInv, m, half);
    *result = r;
    return 0;
}
