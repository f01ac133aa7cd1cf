#include "crypto/algorithms/rsa.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "crypto/testing/peer.h"

using tk_test::Bytes;

namespace {

TK_Item ItemOf(Bytes &b) { return {b.data(), (unsigned)b.size()}; }

// A named set of big-endian hex fields printed by python, one "name hex" per line.
std::map<std::string, Bytes> ParseFields(const std::string &text) {
    std::map<std::string, Bytes> out;
    for (const std::string &line : tk_test::Lines(text)) {
        std::istringstream s(line);
        std::string name, hex;
        s >> name >> hex;
        if (hex.size() % 2) hex = "0" + hex;
        out[name] = tk_test::Unhex(hex);
    }
    return out;
}

Bytes Block(const Bytes &b, unsigned k) {
    Bytes out(k - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A key made by pycryptodome; our public and private operations must agree
// with its raw operations on random blocks.
TEST(RSA, AgreesWithPycryptodomeKeyAndOperations) {
    const char *script = R"(
from Cryptodome.PublicKey import RSA
from Cryptodome.Random import random
import sys
key = RSA.generate(1024)
n, e, d = key.n, key.e, key.d
p, q = max(key.p, key.q), min(key.p, key.q)
f = {"n": n, "e": e, "p": p, "q": q, "dp": d % (p - 1), "dq": d % (q - 1), "qinv": pow(q, -1, p)}
for i in range(4):
    m = random.randint(0, n - 1)
    f["m%d" % i] = m
    f["c%d" % i] = pow(m, e, n)
    f["s%d" % i] = key._decrypt(m)
for k, v in f.items():
    print(k, "%x" % v)
)";
    int status = 0;
    auto f = ParseFields(tk_test::Python(script, "", &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(128u, f["n"].size());

    TK_RSAPublicKey pub = {ItemOf(f["n"]), ItemOf(f["e"])};
    TK_RSAPrivateKey priv = {ItemOf(f["n"]),
                             {ItemOf(f["p"]), ItemOf(f["q"])},
                             {ItemOf(f["dp"]), ItemOf(f["dq"])},
                             ItemOf(f["qinv"])};
    TK_RSAPublicContext pc;
    TK_RSAPrivateContext sc;
    ASSERT_EQ(0, TK_RSAPublicInit(&pc, &pub));
    ASSERT_EQ(0, TK_RSAPrivateInit(&sc, &priv));
    for (int i = 0; i < 4; i++) {
        std::string k = std::to_string(i);
        Bytes m = Block(f["m" + k], 128), out(128);
        unsigned len;
        ASSERT_EQ(0, TK_RSAPublicBlock(&pc, out.data(), &len, 128, m.data(), nullptr));
        EXPECT_EQ(Block(f["c" + k], 128), out);
        ASSERT_EQ(0, TK_RSAPrivateBlock(&sc, out.data(), &len, 128, m.data(), nullptr));
        EXPECT_EQ(Block(f["s" + k], 128), out);
    }

    // Whole blocks fed in pieces of 1, 50 and 77 bytes come out once complete.
    Bytes m = Block(f["m0"], 128), out(256);
    unsigned len, total = 0;
    ASSERT_EQ(0, TK_RSAPublicUpdate(&pc, out.data(), &len, 256, m.data(), 1, nullptr));
    EXPECT_EQ(0u, len);
    ASSERT_EQ(0, TK_RSAPublicUpdate(&pc, out.data(), &len, 256, m.data() + 1, 50, nullptr));
    EXPECT_EQ(0u, len);
    ASSERT_EQ(0, TK_RSAPublicUpdate(&pc, out.data(), &len, 256, m.data() + 51, 77, nullptr));
    EXPECT_EQ(128u, len);
    total += len;
    EXPECT_EQ(Block(f["c0"], 128), Bytes(out.begin(), out.begin() + 128));
    EXPECT_EQ(0, TK_RSAPublicFinal(&pc));
    ASSERT_EQ(0, TK_RSAPublicUpdate(&pc, out.data(), &len, 256, m.data(), 3, nullptr));
    EXPECT_EQ(TK_IE_INPUT_LEN, TK_RSAPublicFinal(&pc));
    (void)total;

    // A block equal to the modulus is refused before any exponentiation; zero stays zero.
    EXPECT_EQ(TK_IE_ENCODING,
              TK_RSAPrivateBlock(&sc, out.data(), &len, 128, f["n"].data(), nullptr));
    EXPECT_EQ(TK_IE_ENCODING,
              TK_RSAPublicBlock(&pc, out.data(), &len, 128, f["n"].data(), nullptr));
    Bytes zero(128, 0);
    ASSERT_EQ(0, TK_RSAPrivateBlock(&sc, out.data(), &len, 128, zero.data(), nullptr));
    EXPECT_EQ(zero, Bytes(out.begin(), out.begin() + 128));
    EXPECT_EQ(TK_IE_OUTPUT_LEN,
              TK_RSAPublicBlock(&pc, out.data(), &len, 127, zero.data(), nullptr));
}

// Many keys and blocks against pycryptodome: public exponents 65537 and 3
// (the short way of 2^k + 1) and 35 (the windowed one), blocks at the ends
// of the range and random ones.
TEST(RSA, ManyKeysAndBlocksAgreeWithPycryptodome) {
    const char *script = R"(
from Cryptodome.PublicKey import RSA
from Cryptodome.Random import random
for i in range(12):
    key = RSA.generate(1024, e=(65537, 3, 35)[i % 3])
    n, e, d = key.n, key.e, key.d
    p, q = max(key.p, key.q), min(key.p, key.q)
    for m in [0, 1, 2, n - 1, n - 2] + [random.randint(0, n - 1) for _ in range(5)]:
        print(" ".join("%x" % v for v in (n, e, p, q, d % (p - 1), d % (q - 1), pow(q, -1, p),
                                          m, pow(m, e, n), pow(m, d, n))))
)";
    int status = 0;
    std::vector<std::string> lines = tk_test::Lines(tk_test::Python(script, "", &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(120u, lines.size());
    for (const std::string &line : lines) {
        std::istringstream fields(line);
        std::vector<Bytes> f;
        for (std::string hex; fields >> hex;)
            f.push_back(tk_test::Unhex(hex.size() % 2 ? "0" + hex : hex));
        ASSERT_EQ(10u, f.size());
        TK_RSAPublicKey pub = {ItemOf(f[0]), ItemOf(f[1])};
        TK_RSAPrivateKey priv = {
            ItemOf(f[0]), {ItemOf(f[2]), ItemOf(f[3])}, {ItemOf(f[4]), ItemOf(f[5])}, ItemOf(f[6])};
        TK_RSAPublicContext pc;
        TK_RSAPrivateContext sc;
        ASSERT_EQ(0, TK_RSAPublicInit(&pc, &pub));
        ASSERT_EQ(0, TK_RSAPrivateInit(&sc, &priv));
        const unsigned k = pc.k;
        Bytes m = Block(f[7], k), out(k);
        unsigned len;
        ASSERT_EQ(0, TK_RSAPublicBlock(&pc, out.data(), &len, k, m.data(), nullptr));
        EXPECT_EQ(Block(f[8], k), out) << line;
        ASSERT_EQ(0, TK_RSAPrivateBlock(&sc, out.data(), &len, k, m.data(), nullptr));
        EXPECT_EQ(Block(f[9], k), out) << line;
    }
}

TEST(RSA, ModulusLengthLimits) {
    Bytes e = {1, 0, 1};
    Bytes n1024(130, 0xff);
    n1024[0] = n1024[1] = 0;  // leading zero bytes do not count
    TK_RSAPublicKey key = {ItemOf(n1024), ItemOf(e)};
    TK_RSAPublicContext pc;
    EXPECT_EQ(0, TK_RSAPublicInit(&pc, &key));
    EXPECT_EQ(128u, pc.k);
    // A private key whose primes are zero is refused rather than used.
    Bytes zero = {0}, one = {1};
    TK_RSAPrivateKey broken = {
        ItemOf(n1024), {ItemOf(one), ItemOf(zero)}, {ItemOf(one), ItemOf(one)}, ItemOf(one)};
    TK_RSAPrivateContext sc;
    EXPECT_EQ(TK_IE_KEY_ITEM, TK_RSAPrivateInit(&sc, &broken));
    Bytes big_prime(67, 0xff);
    broken.prime[0] = ItemOf(big_prime);
    EXPECT_EQ(TK_IE_KEY_ITEM, TK_RSAPrivateInit(&sc, &broken));

    Bytes n1025(129, 0xff);
    n1025[0] = 1;
    key.modulus = ItemOf(n1025);
    EXPECT_EQ(TK_IE_MODULUS_LEN, TK_RSAPublicInit(&pc, &key));
}

TEST(RSA, KeyGenerationRefusesBadExponents) {
    TK_RSAKeyGenContext ctx;
    Bytes even = {1, 0, 0};
    TK_RSAKeyGenParams params = {512, ItemOf(even)};
    EXPECT_EQ(TK_IE_EVEN_EXPONENT, TK_RSAKeyGenInit(&ctx, &params));
    Bytes as_long(64, 0xff);
    params.public_exponent = ItemOf(as_long);
    EXPECT_EQ(TK_IE_EXPONENT_LEN, TK_RSAKeyGenInit(&ctx, &params));

    // With an even e no candidate is prime to it: the search fails after 1000.
    std::mt19937 rng(1);
    Bytes random = tk_test::RandomBytes(rng, 66);
    TK_BNDigit prime[33], two[2] = {2, 0};
    EXPECT_EQ(TK_IE_GENERATION, TK_FindPrime(prime, 512, 33, two, 2, random.data(), nullptr));
}

// Generated keys checked with python3 integers: n = p q, e d = 1 mod phi, and
// a block survives the public then the private operation.
TEST(RSA, GeneratedKeysAreConsistent) {
    std::mt19937 rng(2024);
    for (unsigned bits : {512u, 769u, 1024u}) {
        Bytes e = {1, 0, 1};
        TK_RSAKeyGenContext ctx;
        TK_RSAKeyGenParams params = {bits, ItemOf(e)};
        ASSERT_EQ(0, TK_RSAKeyGenInit(&ctx, &params));
        Bytes random = tk_test::RandomBytes(rng, TK_RSAKeyGenRandomLength(bits));
        TK_RSAKeyPair *kp;
        ASSERT_EQ(0, TK_RSAKeyGenerate(&ctx, &kp, random.data(), nullptr)) << bits;
        EXPECT_EQ((bits + 7) / 8, kp->public_exponent.len);
        EXPECT_EQ((bits + 7) / 8, kp->modulus.len);

        std::ostringstream in;
        for (const TK_Item *it :
             {&kp->modulus, &kp->public_exponent, &kp->private_exponent, &kp->prime[0],
              &kp->prime[1], &kp->prime_exponent[0], &kp->prime_exponent[1], &kp->coefficient})
            in << tk_test::Hex(it->data, it->len) << " ";
        const char *script = R"(
import sys
n, e, d, p, q, dp, dq, qi = (int(t, 16) for t in sys.stdin.read().split())
phi = (p - 1) * (q - 1)
ok = [n == p * q, p > q, n.bit_length() == BITS, e * d % phi == 1, dp == d % (p - 1),
      dq == d % (q - 1), q * qi % p == 1, pow(2, p - 1, p) == 1, pow(2, q - 1, q) == 1]
print("".join("1" if x else "0" for x in ok))
)";
        std::string s = script;
        s.replace(s.find("BITS"), 4, std::to_string(bits));
        int status = 0;
        EXPECT_EQ("111111111\n", tk_test::Python(s, in.str(), &status)) << bits;

        TK_RSAPublicKey pub = {kp->modulus, kp->public_exponent};
        TK_RSAPrivateKey priv = {kp->modulus,
                                 {kp->prime[0], kp->prime[1]},
                                 {kp->prime_exponent[0], kp->prime_exponent[1]},
                                 kp->coefficient};
        TK_RSAPublicContext pc;
        TK_RSAPrivateContext sc;
        ASSERT_EQ(0, TK_RSAPublicInit(&pc, &pub));
        ASSERT_EQ(0, TK_RSAPrivateInit(&sc, &priv));
        Bytes msg = tk_test::RandomBytes(rng, pc.k), c(pc.k), back(pc.k);
        msg[0] = 0;
        unsigned len;
        ASSERT_EQ(0, TK_RSAPublicBlock(&pc, c.data(), &len, pc.k, msg.data(), nullptr));
        ASSERT_EQ(0, TK_RSAPrivateBlock(&sc, back.data(), &len, sc.k, c.data(), nullptr));
        EXPECT_EQ(msg, back);
    }
}

TEST(RSA, KeyGenerationStopsWhenAskedTo) {
    Bytes e = {1, 0, 1};
    TK_RSAKeyGenContext ctx;
    TK_RSAKeyGenParams params = {512, ItemOf(e)};
    ASSERT_EQ(0, TK_RSAKeyGenInit(&ctx, &params));
    std::mt19937 rng(3);
    Bytes random = tk_test::RandomBytes(rng, TK_RSAKeyGenRandomLength(512));
    int calls = 0;
    TK_Surrender stop = {[](void *user) { return ++*static_cast<int *>(user) > 3 ? 1 : 0; },
                         &calls};
    TK_RSAKeyPair *kp;
    EXPECT_EQ(TK_IE_CANCEL, TK_RSAKeyGenerate(&ctx, &kp, random.data(), &stop));
    EXPECT_EQ(4, calls);
}

TEST(RSA, FermatTestSeparatesPrimesFromComposites) {
    struct {
        uint32_t value;
        int verdict;
    } cases[] = {{65537, 1}, {1000003, 1}, {1000001, 0}, {561, 0}, {104729u * 3, 0}};
    for (auto &c : cases) {
        TK_BNDigit n[3] = {(TK_BNDigit)c.value, (TK_BNDigit)(c.value >> 16), 0};
        int verdict = -1;
        ASSERT_EQ(0, TK_FermatTest(&verdict, n, 3, nullptr));
        EXPECT_EQ(c.verdict, verdict) << c.value;
    }
}

}  // namespace
