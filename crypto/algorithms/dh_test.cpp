#include "crypto/algorithms/dh.h"

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/testing/peer.h"

using tk_test::Bytes;
using tk_test::Hex;

namespace {

TEST(DHParams, SizeLimits) {
    TK_DHParamContext ctx;
    struct {
        unsigned p, q;
        int status;
    } cases[] = {{256, 255, 0},   {256, 256, TK_IE_MODULUS_LEN},  {255, 128, TK_IE_MODULUS_LEN},
                 {1024, 1023, 0}, {1025, 160, TK_IE_MODULUS_LEN}, {512, 127, TK_IE_MODULUS_LEN}};
    for (auto &c : cases) {
        TK_DHParamGenParams params = {c.p, c.q};
        EXPECT_EQ(c.status, TK_DHParamInit(&ctx, &params)) << c.p << "/" << c.q;
    }
    TK_DHParamResult *result;
    unsigned char random[256] = {};
    EXPECT_EQ(TK_IE_STATE, TK_DHParamGenerate(&ctx, &result, random, nullptr));
}

// Generated parameters and two-party agreements checked with python3 integers.
TEST(DH, GeneratedParametersAndAgreementCheckWithPython) {
    std::mt19937 rng(77);
    TK_DHParamResult *params = nullptr;
    TK_DHParamContext pctx;
    TK_DHParamGenParams gen = {512, 160};
    ASSERT_EQ(0, TK_DHParamInit(&pctx, &gen));
    for (int attempt = 0; attempt < 5; attempt++) {  // a rare failure asks for fresh random bytes
        Bytes random = tk_test::RandomBytes(rng, TK_DHParamRandomLength(512));
        if (TK_DHParamGenerate(&pctx, &params, random.data(), nullptr) == 0) break;
        params = nullptr;
    }
    ASSERT_NE(nullptr, params);
    EXPECT_EQ(64u, params->prime.len);
    EXPECT_EQ(20u, params->subprime.len);

    TK_DHContext a, b;
    ASSERT_EQ(0, TK_DHInit(&a, &pctx.agreement));
    ASSERT_EQ(0, TK_DHInit(&b, &pctx.agreement));
    unsigned k;
    ASSERT_EQ(0, TK_DHOutputLength(&a, &k));
    EXPECT_EQ(64u, k);
    Bytes ra = tk_test::RandomBytes(rng, 20), rb = tk_test::RandomBytes(rng, 20),
          ra2 = tk_test::RandomBytes(rng, 20);
    Bytes ya(64), yb(64), za(64), zb(64), ya2(64);
    unsigned len;
    ASSERT_EQ(0, TK_DHPhase1(&a, ya.data(), &len, 64, ra.data(), nullptr));
    ASSERT_EQ(0, TK_DHPhase1(&b, yb.data(), &len, 64, rb.data(), nullptr));
    ASSERT_EQ(0, TK_DHPhase2(&a, za.data(), &len, 64, yb.data(), 64, nullptr));
    ASSERT_EQ(0, TK_DHPhase2(&b, zb.data(), &len, 64, ya.data(), 64, nullptr));
    EXPECT_EQ(za, zb);
    // A new key pair after an agreement still uses the base g.
    ASSERT_EQ(0, TK_DHPhase1(&a, ya2.data(), &len, 64, ra2.data(), nullptr));

    std::ostringstream in;
    in << Hex(params->prime.data, params->prime.len) << " "
       << Hex(params->subprime.data, params->subprime.len) << " "
       << Hex(params->base.data, params->base.len) << " " << Hex(ra) << " " << Hex(rb) << " "
       << Hex(ra2) << " " << Hex(ya) << " " << Hex(yb) << " " << Hex(za) << " " << Hex(ya2) << "\n";
    int status = 0;
    std::string verdict = tk_test::Python(R"(
import sys
p, q, g, ra, rb, ra2, ya, yb, za, ya2 = (int(t, 16) for t in sys.stdin.read().split())
def probable_prime(n):
    return all(pow(a, n - 1, n) == 1 for a in (2, 3, 5, 7, 11, 13, 17, 19, 23))
bits = 160
xa, xb, xa2 = (r & ((1 << bits) - 1) for r in (ra, rb, ra2))
ok = [p.bit_length() == 512, q.bit_length() == 160, probable_prime(p), probable_prime(q), (p - 1) % q == 0,
      pow(g, q, p) == 1, g != 1, ya == pow(g, xa, p), yb == pow(g, xb, p), za == pow(g, xa * xb, p),
      ya2 == pow(g, xa2, p)]
print("".join("1" if x else "0" for x in ok))
)",
                                          in.str(), &status);
    EXPECT_EQ("11111111111\n", verdict);
}

TEST(DH, PhasesInOrderAndFailuresDropTheState) {
    // Any odd modulus shows the rules of the phases.
    Bytes prime = tk_test::Unhex(
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff43");  // 2^256 - 189
    Bytes base = {2}, random(32, 0x11);
    TK_DHKeyAgreeParams params = {{prime.data(), (unsigned)prime.size()}, {base.data(), 1}, 200};
    TK_DHContext ctx;
    Bytes out(40), too_long(33, 1);
    unsigned len;
    ASSERT_EQ(0, TK_DHInit(&ctx, &params));
    EXPECT_EQ(TK_IE_ORDER, TK_DHPhase2(&ctx, out.data(), &len, 40, base.data(), 1, nullptr));
    ASSERT_EQ(0, TK_DHPhase1(&ctx, out.data(), &len, 40, random.data(), nullptr));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(TK_IE_ORDER, TK_DHPhase1(&ctx, out.data(), &len, 40, random.data(), nullptr));
    EXPECT_EQ(TK_IE_INPUT_LEN,
              TK_DHPhase2(&ctx, out.data(), &len, 40, too_long.data(), 33, nullptr));
    EXPECT_EQ(TK_IE_STATE, TK_DHPhase2(&ctx, out.data(), &len, 40, base.data(), 1, nullptr));
    EXPECT_EQ(TK_IE_STATE, TK_DHOutputLength(&ctx, &len));

    ASSERT_EQ(0, TK_DHInit(&ctx, &params));
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_DHPhase1(&ctx, out.data(), &len, 31, random.data(), nullptr));
    EXPECT_EQ(TK_IE_STATE, TK_DHPhase1(&ctx, out.data(), &len, 40, random.data(), nullptr));

    TK_DHKeyAgreeParams bad = params;
    bad.private_bits = 257 + 8;
    EXPECT_EQ(TK_IE_PARAMETER, TK_DHInit(&ctx, &bad));
    Bytes long_base(33, 1);
    bad = params;
    bad.base = {long_base.data(), 33};
    EXPECT_EQ(TK_IE_PARAMETER, TK_DHInit(&ctx, &bad));
}

}  // namespace
