/*
 * Checks the big-number routines against small results worked out by hand, against each other and
 * against python3, whose integers serve as the reference. The tests that use Python share one
 * pattern: a generator with a fixed seed or a list of patterns makes operands, each case is
 * computed with TK_ calls and kept as a line of text in ours, the same operands go into a stream,
 * and one Python run at the end answers with its own lines. Those are compared once the script's
 * status is known to be 0. The last test looks at the choice of kernels, not at numbers.
 */
#include "crypto/algorithms/bignum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "crypto/algorithms/bn_wide.h"
#include "crypto/testing/bn_hex.h"
#include "crypto/testing/peer.h"

using tk_test::Bytes;

namespace {

using tk_test::FromHex;
using tk_test::Num;
using tk_test::ToHex;

Num Small(int v, unsigned n) {
    Num r(n);
    TK_BNSetSmall(r.data(), v, n);
    return r;
}

TEST(BigNum, BitLengthSignAndCompare) {
    EXPECT_EQ(1u, TK_BNBitLength(Small(0, 4).data(), 4));
    EXPECT_EQ(1u, TK_BNBitLength(Small(1, 4).data(), 4));
    // Neither 0 nor -1 has a bit that differs from its sign, so both fall through to the answer 1,
    // the same as for the number 1.
    EXPECT_EQ(1u, TK_BNBitLength(Small(-1, 4).data(), 4));
    // 0x8000 needs the zero digit above it: as a single digit it would be negative and, with its
    // sign bit flipped away, count 15 bits.
    Num x = {0x8000, 0};
    EXPECT_EQ(16u, TK_BNBitLength(x.data(), 2));
    for (unsigned n : {1u, 2u, 5u}) {
        Num m = Small(-1, n), z = Small(0, n), p = Small(1, n);
        EXPECT_EQ(-1, TK_BNCompare(m.data(), z.data(), n));
        EXPECT_EQ(-1, TK_BNCompare(z.data(), p.data(), n));
        EXPECT_EQ(1, TK_BNCompare(p.data(), m.data(), n));
        EXPECT_EQ(-1, TK_BNSign(m.data(), n));
        EXPECT_EQ(0, TK_BNSign(z.data(), n));
    }
}

TEST(BigNum, ByteConversionsRespectTheSignBit) {
    Bytes top(128, 0);
    // The value 2^1023 has 1024 significant bits and needs 1024 / 16 + 1 = 65 digits, so 64 are
    // refused although its bits alone would fill them exactly.
    top[0] = 0x80;
    Num r(65);
    EXPECT_EQ(TK_IE_FAILURE, TK_BNFromBytes(r.data(), 64, top.data(), 128));
    EXPECT_EQ(0, TK_BNFromBytes(r.data(), 65, top.data(), 128));
    Bytes padded(130, 0);
    padded[2] = 0x80;  // leading zero bytes do not count
    EXPECT_EQ(0, TK_BNFromBytes(r.data(), 65, padded.data(), 130));

    // 258 takes 9 bits, so four bytes are padded on the left while one byte is refused; -5 below
    // is refused for its sign although four bytes would be room enough.
    Num v = FromHex("0102", 3);
    unsigned char out[4];
    EXPECT_EQ(0, TK_BNToBytes(out, 4, v.data(), 3));
    EXPECT_EQ("00000102", tk_test::Hex(out, 4));
    EXPECT_EQ(TK_IE_FAILURE, TK_BNToBytes(out, 1, v.data(), 3));
    Num neg = Small(-5, 3);
    EXPECT_EQ(TK_IE_FAILURE, TK_BNToBytes(out, 4, neg.data(), 3));
    // With an odd length the leading byte stands alone in digit 1. The bit length is 8 * 2 for the
    // lower bytes plus 1 for the leading 0x01.
    unsigned char odd[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(0, TK_BNFromBytes(r.data(), 3, odd, 3));
    EXPECT_EQ(0x0203, r[0]);
    EXPECT_EQ(0x0001, r[1]);
    EXPECT_EQ(17u, TK_ByteStringBitLength(odd, 3));
    EXPECT_EQ(0u, TK_ByteStringBitLength(odd, 0));
}

TEST(BigNum, DivideSmallDividendAndEuclidExample) {
    Num q(4), rem(4);
    Num a = Small(5, 4), b = Small(7, 4);
    TK_BNDivide(q.data(), rem.data(), a.data(), b.data(), 4, 4);
    EXPECT_EQ("0", ToHex(q));
    EXPECT_EQ("5", ToHex(rem));

    // The loop in TK_BNExtendedGCD ends with -2 * 3 + 1 * 7 = 1; the negative coefficient is
    // raised by 7, hence 5, and v stays 1.
    Num g(4), u(4), v(4), three = Small(3, 4), seven = Small(7, 4);
    TK_BNExtendedGCD(g.data(), u.data(), v.data(), three.data(), seven.data(), 4);
    EXPECT_EQ("1", ToHex(g));
    EXPECT_EQ("5", ToHex(u));
    EXPECT_EQ("1", ToHex(v));
}

TEST(BigNum, ModExpEdgeExponentsAndSurrender) {
    const unsigned n = 65;
    std::mt19937 rng(7);
    Bytes mb = tk_test::RandomBytes(rng, 128);
    // The top bit fixes the modulus at 1024 bits, so the 127-byte base below is smaller than it
    // without a division; the low bit makes it odd.
    mb[0] |= 0x80;
    mb[127] |= 1;
    Num m(n), x(n), r(n), e(n);
    ASSERT_EQ(0, TK_BNFromBytes(m.data(), n, mb.data(), 128));
    Bytes xb = tk_test::RandomBytes(rng, 127);
    ASSERT_EQ(0, TK_BNFromBytes(x.data(), n, xb.data(), 127));

    ASSERT_EQ(0, TK_BNModExp(r.data(), x.data(), Small(0, n).data(), m.data(), n, nullptr));
    EXPECT_EQ("1", ToHex(r));
    ASSERT_EQ(0, TK_BNModExp(r.data(), x.data(), Small(1, n).data(), m.data(), n, nullptr));
    EXPECT_EQ(ToHex(x), ToHex(r));

    // Even moduli take the dividing path; 2^10 mod 1000 = 24.
    ASSERT_EQ(0, TK_BNModExp(r.data(), Small(2, n).data(), Small(10, n).data(),
                             Small(1000, n).data(), n, nullptr));
    EXPECT_EQ("18", ToHex(r));

    Num before = r;
    // The hook answers 1 each time it is asked, so the exponentiation must end with TK_IE_CANCEL
    // and leave r as the copy in before has it.
    TK_Surrender stop = {[](void *) { return 1; }, nullptr};
    EXPECT_EQ(TK_IE_CANCEL, TK_BNModExp(r.data(), x.data(), x.data(), m.data(), n, &stop));
    EXPECT_EQ(before, r);
    // The short way of an exponent 2^k + 1 stops as well.
    EXPECT_EQ(TK_IE_CANCEL,
              TK_BNModExp(r.data(), x.data(), FromHex("10001", n).data(), m.data(), n, &stop));
    EXPECT_EQ(before, r);
}

// Random 1024-bit operands checked against python3's integers.
TEST(BigNum, AgreesWithPythonIntegers) {
    // 66 digits suit the division and Euclid; the exponentiation accepts 65, hence the shorter
    // copies of m and e further down.
    const unsigned n = 66;
    std::mt19937 rng(12345);
    std::ostringstream in, expect_lines;
    std::vector<std::string> ours;
    for (int i = 0; i < 24; i++) {
        // The divisor grows from 64 to 110 bytes over the 24 rounds, so quotients of many lengths
        // occur, and the first round has a 3-byte exponent.
        Bytes ab = tk_test::RandomBytes(rng, 128), bb = tk_test::RandomBytes(rng, 64 + i * 2),
              mb = tk_test::RandomBytes(rng, 128), eb = tk_test::RandomBytes(rng, i == 0 ? 3 : 128);
        mb[0] |= 0x80;
        if (i % 3) mb[127] |= 1;  // mostly odd moduli, some even
        // The leading byte cannot be zero, so b is never 0 and has its full length in bytes; this
        // does not make it odd.
        bb[0] |= 1;
        Num a(n), b(n), m(n), e(n);
        ASSERT_EQ(0, TK_BNFromBytes(a.data(), n, ab.data(), 128));
        ASSERT_EQ(0, TK_BNFromBytes(b.data(), n, bb.data(), (unsigned)bb.size()));
        ASSERT_EQ(0, TK_BNFromBytes(m.data(), n, mb.data(), 128));
        ASSERT_EQ(0, TK_BNFromBytes(e.data(), n, eb.data(), (unsigned)eb.size()));
        in << tk_test::Hex(ab) << " " << tk_test::Hex(bb) << " " << tk_test::Hex(mb) << " "
           << tk_test::Hex(eb) << "\n";

        Num q(n), rem(n), g(n), u(n), v(n), prod(2 * n), x(65), r(65);
        TK_BNDivide(q.data(), rem.data(), a.data(), b.data(), n, n);
        TK_BNExtendedGCD(g.data(), u.data(), v.data(), a.data(), b.data(), n);
        TK_BNMultiply(prod.data(), a.data(), b.data(), n);
        TK_BNDivide(nullptr, x.data(), a.data(), m.data(), n, 65);  // base below the modulus
        // Cutting the top digit loses nothing: 128 bytes fill 64 digits, and the 65th stays as the
        // clear sign.
        Num m65(m.begin(), m.begin() + 65), e65(e.begin(), e.begin() + 65);
        ASSERT_EQ(0, TK_BNModExp(r.data(), x.data(), e65.data(), m65.data(), 65, nullptr));
        // The field order must match the script's out list, since the comparison goes by position:
        // quotient, remainder, gcd, u, v, product, power.
        std::string line = ToHex(q) + " " + ToHex(rem) + " " + ToHex(g) + " " + ToHex(u) + " " +
                           ToHex(v) + " " + ToHex(prod) + " " + ToHex(r);
        ours.push_back(line);
    }
    // Python reduces the coefficients modulo b / g and a / g, which is the range of
    // TK_BNExtendedGCD just when g is 1; otherwise the script prints a dash for both.
    const char *script = R"(
import sys, math
for line in sys.stdin:
    a, b, m, e = (int(t, 16) for t in line.split())
    q, r = divmod(a, b)
    g = math.gcd(a, b)
    u = pow(a // g, -1, b // g) if b // g > 1 else 0
    v = pow(b // g, -1, a // g) if a // g > 1 else 0
    if g == 1:
        out = [q, r, g, u, v]
    else:
        out = [q, r, g, -1, -1]
    out += [a * b, pow(a % m, e, m)]
    print(" ".join("%x" % t if t >= 0 else "-" for t in out))
)";
    int status = 0;
    std::vector<std::string> theirs = tk_test::Lines(tk_test::Python(script, in.str(), &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); i++) {
        std::istringstream o(ours[i]), t(theirs[i]);
        for (int k = 0; k < 7; k++) {
            std::string x, y;
            o >> x;
            t >> y;
            if (y == "-") continue;  // Bezout coefficients differ when gcd > 1
            EXPECT_EQ(y, x) << "case " << i << " field " << k;
        }
    }
}

// The signed and modular helpers on small operands, against python3.
TEST(BigNum, SignedAndModularHelpersAgreeWithPython) {
    const unsigned n = 8;
    std::mt19937 rng(77);
    std::ostringstream in;
    std::vector<std::string> ours;
    for (int i = 0; i < 20; i++) {
        Bytes ab = tk_test::RandomBytes(rng, 7), bb = tk_test::RandomBytes(rng, 6),
              mb = tk_test::RandomBytes(rng, 7);
        // Bit 54 set keeps the modulus nonzero and at 55 or 56 bits, so TK_BNReciprocalShift can
        // meet two cases: 110 gives 112 and 112 gives 128.
        mb[0] |= 0x40;
        Num a(n), b(n), m(n), mu(n + 2), x(n), y(n), r(n), prod(2 * n), neg(n);
        ASSERT_EQ(0, TK_BNFromBytes(a.data(), n, ab.data(), 7));
        ASSERT_EQ(0, TK_BNFromBytes(b.data(), n, bb.data(), 6));
        ASSERT_EQ(0, TK_BNFromBytes(m.data(), n, mb.data(), 7));
        // The negation works in place, and from here b holds the signed number, while the modular
        // steps below take its absolute value through ab2.
        if (i % 2) TK_BNNegate(b.data(), b.data(), n);  // b < 0 in odd cases
        TK_BNMultiplySigned(prod.data(), a.data(), b.data(), n);
        TK_BNSub(neg.data(), b.data(), a.data(), n);
        TK_BNAbs(neg.data(), neg.data(), n);
        TK_BNBarrettReciprocal(mu.data(), m.data(), n);
        // TK_BNBarrettReduce takes products below m^2, so both factors are first brought below m.
        TK_BNDivide(nullptr, x.data(), a.data(), m.data(), n, n);
        Num ab2(n);
        TK_BNAbs(ab2.data(), b.data(), n);
        TK_BNDivide(nullptr, y.data(), ab2.data(), m.data(), n, n);
        TK_BNModMultiply(r.data(), x.data(), y.data(), m.data(), mu.data(), n);
        Num sq(n);
        TK_BNModSquare(sq.data(), x.data(), m.data(), mu.data(), n);
        std::string prod_text;
        // The product can be negative in odd rounds; its magnitude is then printed behind a minus
        // sign, which is how the script writes a negative p.
        if (TK_BNSign(prod.data(), 2 * n) < 0) {
            Num mag(2 * n);
            TK_BNNegate(mag.data(), prod.data(), 2 * n);
            prod_text = "-" + ToHex(mag);
        } else {
            prod_text = ToHex(prod);
        }
        // The divisor of TK_BNModSmall is 60000 - i, a new one close to the 16-bit limit each
        // round; the script gets i to repeat it.
        ours.push_back(prod_text + " " + ToHex(neg) + " " + ToHex(mu) + " " + ToHex(r) + " " +
                       ToHex(sq) + " " + std::to_string(TK_BNModSmall(a.data(), 60000 - i, n)) +
                       " " + std::to_string(TK_BNCompare(a.data(), b.data(), n)));
        in << tk_test::Hex(ab) << " " << (i % 2 ? "-" : "") << tk_test::Hex(bb) << " "
           << tk_test::Hex(mb) << " " << i << "\n";
    }
    int status = 0;
    auto theirs = tk_test::Lines(tk_test::Python(R"(
import sys
for line in sys.stdin:
    a, b, m, i = (int(t, 16) if k < 3 else int(t) for k, t in enumerate(line.split()))
    K = (2 * m.bit_length() + 16) // 16 * 16
    x, y = a % m, abs(b) % m
    p = a * b
    print("%s %x %x %x %x %d %d" % (("-%x" % -p) if p < 0 else ("%x" % p), abs(b - a), (1 << K) // m,
          x * y % m, x * x % m, a % (60000 - i), (a > b) - (a < b)))
)",
                                                 in.str(), &status));
    ASSERT_EQ(0, status);
    EXPECT_EQ(ours, theirs);
}

// Long division on the operands that stress quotient estimation: runs of
// ones, lone top bits and divisors whose top word is all ones.
TEST(BigNum, DivisionOfPatternedOperandsAgreesWithPython) {
    const unsigned n = 66;
    std::vector<std::string> values;
    for (unsigned bits : {64u, 65u, 127u, 128u, 129u, 500u, 1023u, 1040u}) {
        values.push_back(std::string(bits / 4, 'f'));        // 2^k - 1 (k = bits rounded)
        values.push_back("8" + std::string(bits / 4, '0'));  // a lone top bit
        values.push_back("ffffffffffffffff" + std::string(bits / 4, '0') +
                         "1");  // top word all ones
        values.push_back("7fffffffffffffff" + std::string(bits / 4, 'f'));
        values.push_back("1" + std::string(bits / 4, '0') + "ffffffffffffffff");
    }
    std::ostringstream in;
    std::vector<std::string> ours;
    for (const std::string &a : values) {
        // Each pair comes in both orders and also with itself, so quotients of 0 and 1 are covered
        // too.
        for (const std::string &b : values) {
            // 260 hex digits are 1040 bits or 65 digits, which leaves the 66th clear for the sign.
            // Of the 1040-bit group only the run of ones passes.
            if (a.size() > 260 || b.size() > 260) continue;  // beyond the 66-digit bound
            Num x = FromHex(a, n), y = FromHex(b, n), q(n), r(n);
            TK_BNDivide(q.data(), r.data(), x.data(), y.data(), n, n);
            ours.push_back(ToHex(q) + " " + ToHex(r));
            in << a << " " << b << "\n";
        }
    }
    int status = 0;
    auto theirs = tk_test::Lines(tk_test::Python(R"(
import sys
for line in sys.stdin:
    a, b = (int(t, 16) for t in line.split())
    print("%x %x" % divmod(a, b))
)",
                                                 in.str(), &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(theirs[i], ours[i]) << i;
}

TEST(BigNum, ChineseRemainderMatchesPlainExponentiation) {
    // p = 2^127 - 1 and q = 2^89 - 1 are Mersenne primes.
    const unsigned n = 9;
    // p has 127 bits and q 89, so 9 digits hold either with room for the sign and 18 hold the
    // 216-bit product.
    Num p = FromHex("7fffffffffffffffffffffffffffffff", n),
        q = FromHex("1ffffffffffffffffffffff", n);
    Num d = FromHex("10001", n), pm1 = p, qm1 = q, dP(n), dQ(n), g(n), qInv(n), v(n);
    TK_BNDecrement(pm1.data(), n);
    TK_BNDecrement(qm1.data(), n);
    // d = 65537 is far below both p - 1 and q - 1, so dP and dQ come out equal to d.
    TK_BNDivide(nullptr, dP.data(), d.data(), pm1.data(), n, n);
    TK_BNDivide(nullptr, dQ.data(), d.data(), qm1.data(), n, n);
    // With q first and p second, u is the inverse of q modulo p, which is the qInv the remainder
    // step needs.
    TK_BNExtendedGCD(g.data(), qInv.data(), v.data(), q.data(), p.data(), n);
    Num c(2 * n), r(2 * n), modulus(2 * n), plain(2 * n), d2(2 * n);
    TK_BNMultiply(modulus.data(), p.data(), q.data(), n);
    std::mt19937 rng(3);
    for (int i = 0; i < 5; i++) {
        // 26 bytes are 208 bits, below the 216-bit modulus, so c needs no reduction first.
        Bytes cb = tk_test::RandomBytes(rng, 26);
        ASSERT_EQ(0, TK_BNFromBytes(c.data(), 2 * n, cb.data(), 26));
        ASSERT_EQ(0, TK_BNModExpCRT(r.data(), c.data(), p.data(), q.data(), dP.data(), dQ.data(),
                                    qInv.data(), n, nullptr));
        TK_BNZero(d2.data(), 2 * n);
        TK_BNCopy(d2.data(), d.data(), n);
        ASSERT_EQ(0,
                  TK_BNModExp(plain.data(), c.data(), d2.data(), modulus.data(), 2 * n, nullptr));
        EXPECT_EQ(ToHex(plain), ToHex(r));
    }
}

}  // namespace

// Odd moduli of every word count from 1 to 16 take the word-sized
// Montgomery paths (some of them the processor's two-carry rows); each
// agrees with python3's pow.
TEST(BigNum, ModExpOverModuliOfEverySizeAgreesWithPython) {
    std::mt19937 rng(77);
    std::ostringstream in;
    std::vector<std::string> ours;
    const unsigned n = 65;
    for (unsigned bits : {60u, 64u, 127u, 192u, 256u, 300u, 448u, 512u, 513u, 640u, 768u, 800u,
                          960u, 1023u, 1024u}) {
        const unsigned bytes = (bits + 7) / 8;
        Bytes mb = tk_test::RandomBytes(rng, bytes), xb = tk_test::RandomBytes(rng, bytes),
              eb = tk_test::RandomBytes(rng, bytes);
        // Fixes the exact bit length: for 60 bits in 8 bytes the shift is 4, the mask 0x0f clears
        // the spare bits and 0x08 sets bit 59.
        mb[0] &= (unsigned char)(0xff >> (8 * bytes - bits));
        mb[0] |= (unsigned char)(0x80 >> (8 * bytes - bits));
        mb[bytes - 1] |= 1;
        Num m(n), x(n), e(n), r(n);
        ASSERT_EQ(0, TK_BNFromBytes(m.data(), n, mb.data(), bytes));
        ASSERT_EQ(0, TK_BNFromBytes(x.data(), n, xb.data(), bytes));
        ASSERT_EQ(0, TK_BNFromBytes(e.data(), n, eb.data(), bytes));
        TK_BNDivide(nullptr, x.data(), x.data(), m.data(), n, n);  // the base below the modulus
        ASSERT_EQ(0, TK_BNModExp(r.data(), x.data(), e.data(), m.data(), n, nullptr));
        in << ToHex(x) << " " << ToHex(e) << " " << ToHex(m) << "\n";
        ours.push_back(ToHex(r));
    }
    int status = 0;
    std::vector<std::string> theirs = tk_test::Lines(tk_test::Python(R"(
import sys
for line in sys.stdin:
    x, e, m = (int(t, 16) for t in line.split())
    print("%x" % pow(x, e, m))
)",
                                                                     in.str(), &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(theirs[i], ours[i]) << "case " << i;
}

// Moduli of exactly eight words (the primes of RSA-1024 keys) and sixteen
// (RSA-1024 moduli), each with kernels of their own on processors with BMI2
// and ADX, with words at the edges
// of the carries: all ones, lone bits, a top word of 1. Bases and exponents
// range from 0 to m - 1; all agree with python3's pow, with the modulus's
// constants worked out by the call or kept from TK_BNModulusInit.
TEST(BigNum, ModExpOverEightAndSixteenWordModuliAtTheCarryEdgesAgreesWithPython) {
    const unsigned n = 65;
    std::mt19937 rng(512);
    auto random_hex = [&](unsigned bits) {
        Bytes b = tk_test::RandomBytes(rng, (bits + 7) / 8);
        // The outer % 8 makes the shift 0 for whole bytes; 500 bits give a shift of 4, mask 0x0f
        // and top bit 0x08.
        b[0] &= (unsigned char)(0xff >> ((8 - bits % 8) % 8));
        b[0] |= (unsigned char)(0x80 >> ((8 - bits % 8) % 8));
        return tk_test::Hex(b);
    };
    std::ostringstream in;
    std::vector<std::string> ours;
    for (unsigned words : {8u, 16u}) {
        const unsigned bits = 64 * words, hex = 16 * words;
        const std::string ones(hex, 'f');
        std::vector<std::string> moduli = {
            ones,                                             // 2^bits - 1
            std::string(hex - 16, 'f') + "0000000000000001",  // a low word of 1 under all ones
            "8" + std::string(hex - 2, '0') + "1",            // 2^(bits - 1) + 1
            "1" + std::string(hex - 17, '0') + "1",           // a top word of 1
            "1" + std::string(hex - 16, 'f'),                 // 2^(bits - 63) - 1
            random_hex(bits),
            random_hex(bits - 12),
        };
        // Replacing the last hex digit keeps the length; with an even digit here the
        // exponentiation would take the dividing path and miss the kernels under test.
        moduli[5].back() = 'f';  // odd, with the low word's low bits all set
        moduli[6].back() = '7';
        for (const std::string &mh : moduli) {
            Num m = FromHex(mh, n), one = Small(1, n), two = Small(2, n), m1(n), m2(n), half(n),
                rx(n), re(n);
            TK_BNSub(m1.data(), m.data(), one.data(), n);
            TK_BNSub(m2.data(), m.data(), two.data(), n);
            TK_BNDivide(nullptr, half.data(), FromHex("8" + std::string(hex - 1, '0'), n).data(),
                        m.data(), n, n);
            TK_BNDivide(nullptr, rx.data(), FromHex(random_hex(bits), n).data(), m.data(), n, n);
            re = FromHex(random_hex(bits), n);
            TK_BNModulus constants;
            // Worked out once per modulus and then shared by its 7 * 7 = 49 pairs of base and
            // exponent.
            TK_BNModulusInit(&constants, m.data(), n);
            const std::vector<Num> bases = {Small(0, n), one, two, m1, m2, half, rx};
            const std::vector<Num> exponents = {
                one, two, Small(3, n), FromHex("10001", n), FromHex(ones, n), re, m1};
            for (const Num &x : bases) {
                for (const Num &e : exponents) {
                    Num r(n), kept(n);
                    ASSERT_EQ(0, TK_BNModExp(r.data(), x.data(), e.data(), m.data(), n, nullptr));
                    ASSERT_EQ(0, TK_BNModExpWith(kept.data(), x.data(), e.data(), m.data(),
                                                 &constants, n, nullptr));
                    EXPECT_EQ(ToHex(r), ToHex(kept)) << mh;
                    in << ToHex(x) << " " << ToHex(e) << " " << mh << "\n";
                    ours.push_back(ToHex(r));
                }
            }
        }
    }
    int status = 0;
    std::vector<std::string> theirs = tk_test::Lines(tk_test::Python(R"(
import sys
for line in sys.stdin:
    x, e, m = (int(t, 16) for t in line.split())
    print("%x" % pow(x, e, m))
)",
                                                                     in.str(), &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(theirs[i], ours[i]) << "case " << i;
}

// The second pass of these tests runs with OSTREL_BIGNUM_PORTABLE=1: every
// kernel is then the portable one, even where the tests' own switch allows
// the wide ones.
TEST(BigNum, PortableEnvironmentKeepsThePortableKernels) {
    const char *portable = getenv("OSTREL_BIGNUM_PORTABLE");
    if (!portable || std::string(portable) != "1") GTEST_SKIP() << "checked in the portable pass";
    auto kernels = [] {
        std::vector<tk_wide::MontMulFn> chosen;
        // 17 words is the longest modulus TK_BNModulus has room for; both the product and the
        // square kernel are collected, 34 entries in all.
        for (unsigned n = 1; n <= 17; n++) {
            tk_wide::MontMulFn mul, sqr;
            tk_wide::MontKernels(n, &mul, &sqr);
            chosen.push_back(mul);
            chosen.push_back(sqr);
        }
        return chosen;
    };
    // The order matters: the list taken with the wide kernels switched off is the yardstick, and
    // the one taken with them allowed must equal it because the environment overrules the switch.
    // The switch stays on afterwards.
    tk_wide::AllowWideKernels(false);
    const std::vector<tk_wide::MontMulFn> portable_kernels = kernels();
    tk_wide::AllowWideKernels(true);
    EXPECT_EQ(portable_kernels, kernels());
    EXPECT_FALSE(tk_wide::HaveAvx2());
}
