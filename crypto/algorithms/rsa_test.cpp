/*
 * Tests raw RSA through its public and private contexts, key checking, key generation and the
 * Fermat test, with pycryptodome, openssl and Python integers as the independent judges. Most
 * tests get or make a key, wrap its big-endian bytes in items, run Init and compare single blocks
 * of k bytes with the expected result. The items only point at byte vectors, so those must outlive
 * the Init call that reads them. Other tests feed in damaged keys, bad lengths and stop requests
 * and expect particular error codes.
 */
#include "crypto/algorithms/rsa.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "crypto/core/tk_algorithm.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/peer.h"

using tk_test::Bytes;
using tk_test::Hex;

namespace {

// Points into the vector without copying, so the vector must stay alive and keep its size while
// the item is in use. The non-const reference also keeps temporaries from being passed.
TK_Item ItemOf(Bytes &b) { return {b.data(), (unsigned)b.size()}; }

// A named set of big-endian hex fields printed by python, one "name hex" per line.
std::map<std::string, Bytes> ParseFields(const std::string &text) {
    std::map<std::string, Bytes> out;
    for (const std::string &line : tk_test::Lines(text)) {
        std::istringstream s(line);
        std::string name, hex;
        s >> name >> hex;
        // Python's %x drops leading zeros, so a value can have an odd number of digits: 65537
        // prints as 10001 and becomes 010001, three bytes.
        if (hex.size() % 2) hex = "0" + hex;
        out[name] = tk_test::Unhex(hex);
    }
    return out;
}

// Pads a number with zero bytes on the left to the k bytes that the block operations read. The
// number must not be longer than k, or the unsigned subtraction wraps to a huge size.
Bytes Block(const Bytes &b, unsigned k) {
    Bytes out(k - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A key made by pycryptodome; our public and private operations must agree
// with its raw operations on random blocks.
TEST(RSA, AgreesWithPycryptodomeKeyAndOperations) {
    // The script orders the primes itself so that p is the larger, and computes qinv for that
    // order. Each m is put through both operations separately: c is m^e and s is m^d, so neither
    // result depends on the other being right.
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

    // The items point at vectors held in the map. Later lookups with [] leave them valid, since a
    // std::map does not move its elements.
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
        // The first round draws the blinding pair and the next three square it, so both ways of
        // getting a pair are compared with the expected value.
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
    // After 1 + 50 = 51 buffered bytes, 128 - 51 = 77 complete the block, so this call gives
    // output and leaves the buffer empty for Final.
    ASSERT_EQ(0, TK_RSAPublicUpdate(&pc, out.data(), &len, 256, m.data() + 51, 77, nullptr));
    EXPECT_EQ(128u, len);
    total += len;
    EXPECT_EQ(Block(f["c0"], 128), Bytes(out.begin(), out.begin() + 128));
    EXPECT_EQ(0, TK_RSAPublicFinal(&pc));
    // Three bytes stay buffered, which Final reports without clearing them. The block calls
    // further down are not disturbed, as they do not touch the buffer.
    ASSERT_EQ(0, TK_RSAPublicUpdate(&pc, out.data(), &len, 256, m.data(), 3, nullptr));
    EXPECT_EQ(TK_IE_INPUT_LEN, TK_RSAPublicFinal(&pc));
    (void)total;

    // A block equal to the modulus is refused before any exponentiation; zero stays zero.
    EXPECT_EQ(TK_IE_ENCODING,
              TK_RSAPrivateBlock(&sc, out.data(), &len, 128, f["n"].data(), nullptr));
    EXPECT_EQ(TK_IE_ENCODING,
              TK_RSAPublicBlock(&pc, out.data(), &len, 128, f["n"].data(), nullptr));
    Bytes zero(128, 0);
    // Zero times the blinding factor is still zero, and so is any positive power of it, so the
    // blinded path must return the zero block.
    ASSERT_EQ(0, TK_RSAPrivateBlock(&sc, out.data(), &len, 128, zero.data(), nullptr));
    EXPECT_EQ(zero, Bytes(out.begin(), out.begin() + 128));
    // One byte less than k is refused before the block is even read.
    EXPECT_EQ(TK_IE_OUTPUT_LEN,
              TK_RSAPublicBlock(&pc, out.data(), &len, 127, zero.data(), nullptr));
}

// Many keys and blocks against pycryptodome: public exponents 65537 and 3
// (the short way of 2^k + 1) and 35 (the windowed one), blocks at the ends
// of the range and random ones.
TEST(RSA, ManyKeysAndBlocksAgreeWithPycryptodome) {
    // Twelve keys with ten blocks each give 120 lines, four keys for each exponent. Every line
    // repeats the whole key, so it can be checked without the lines before it.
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
        // The order is n, e, p, q, dP, dQ, qInv, then the block and its results under e and d,
        // which the indexes below rely on.
        ASSERT_EQ(10u, f.size());
        TK_RSAPublicKey pub = {ItemOf(f[0]), ItemOf(f[1])};
        TK_RSAPrivateKey priv = {
            ItemOf(f[0]), {ItemOf(f[2]), ItemOf(f[3])}, {ItemOf(f[4]), ItemOf(f[5])}, ItemOf(f[6])};
        TK_RSAPublicContext pc;
        // A new private context for each line means that each block here is served by a freshly
        // drawn blinding pair; squared pairs are covered by the tests that keep a context.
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

// Keys made by openssl of several sizes, odd ones among them (769 bits has
// primes of seven and six words), read from their PKCS #8 form: the private
// operation, blinded, gives openssl's raw results for random blocks in one
// context, past the point where its blinding pair is drawn afresh (python
// checks every block, openssl three); its PKCS #1 signature is openssl's
// byte for byte, and it decrypts what openssl encrypts. The pair it used
// last (kept in Montgomery form) is a blinding pair, unblind^e blind = 1
// mod n, and another context draws another.
TEST(RSA, BlindedPrivateOperationAgreesWithOpenssl) {
    std::mt19937 rng(62);
    for (unsigned bits : {512u, 769u, 1000u, 1024u}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit key");
        tk_test::TempFile pem, public_pem, in;
        // The statuses start at -1, so a command that never reports success cannot pass for one
        // that did.
        int s1 = -1, s2 = -1, s3 = -1;
        tk_test::Run("openssl genrsa -out " + pem.path + " " + std::to_string(bits), {}, &s1);
        Bytes pkcs8 =
            tk_test::Run("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + pem.path, {}, &s2);
        tk_test::Run("openssl rsa -pubout -out " + public_pem.path + " -in " + pem.path, {}, &s3);
        ASSERT_TRUE(s1 == 0 && s2 == 0 && s3 == 0);
        tk_test::Key key;
        TK_Item p8 = {pkcs8.data(), (unsigned)pkcs8.size()};
        void *crt = nullptr, *pub = nullptr;
        ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &p8));
        ASSERT_EQ(0, TK_GetKeyInfo(&crt, key.k, TK_KI_RSAPrivateCRT));
        ASSERT_EQ(0, TK_GetKeyInfo(&pub, key.k, TK_KI_RSAPublic));
        const TK_RSAPublicKey *pk = static_cast<TK_RSAPublicKey *>(pub);
        // Both contexts hold the same key, but each Init seeds its own generator from the system,
        // so their blinding factors should differ while their results agree.
        TK_RSAPrivateContext ctx, other;
        ASSERT_EQ(0, TK_RSAPrivateInit(&ctx, static_cast<TK_RSAPrivateKey *>(crt)));
        ASSERT_EQ(0, TK_RSAPrivateInit(&other, static_cast<TK_RSAPrivateKey *>(crt)));
        const unsigned k = ctx.k;
        ASSERT_EQ((bits + 7) / 8, k);

        // Random blocks below the modulus, the last one n - 1.
        const unsigned count = bits == 1024 ? TK_RSA_BLINDING_USES + 3 : 4;
        Bytes blocks = tk_test::RandomBytes(rng, count * k), out(count * k);
        // The modulus has a nonzero top byte at length k, so a zero top byte puts the random block
        // below it. This matters most at 769 bits, where the modulus's top byte is only 1.
        for (unsigned i = 0; i < count; i++) blocks[i * k] = 0;
        Bytes n_minus_1 = Block(Bytes(pk->modulus.data, pk->modulus.data + pk->modulus.len), k);
        n_minus_1.back()--;  // n is odd
        std::copy(n_minus_1.begin(), n_minus_1.end(), blocks.end() - k);
        unsigned len = 0;
        // One call covers both paths of Update: the first block is completed in the context's
        // buffer, the others are read straight from the input.
        ASSERT_EQ(0, TK_RSAPrivateUpdate(&ctx, out.data(), &len, (unsigned)out.size(),
                                         blocks.data(), (unsigned)blocks.size(), nullptr));
        ASSERT_EQ(count * k, len);
        const std::string raw =
            "openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:none -inkey " + pem.path;
        // Each index costs an openssl run, so only the first, a middle and the last block are
        // compared here: 0, 17 and 34 for the 1024-bit key. The last one is n - 1.
        for (unsigned i : {0u, count / 2, count - 1}) {
            in.Write(Bytes(blocks.begin() + i * k, blocks.begin() + (i + 1) * k));
            int status = -1;
            Bytes theirs = tk_test::Run(raw + " -in " + in.path, {}, &status);
            ASSERT_EQ(0, status);
            EXPECT_EQ(Hex(theirs), Hex(out.data() + i * k, k)) << "block " << i;
        }
        Bytes one(k);
        // The same block under a different blinding factor must give the same result, which shows
        // that the factor cancels out completely.
        ASSERT_EQ(0, TK_RSAPrivateBlock(&other, one.data(), &len, k, blocks.data(), nullptr));
        EXPECT_EQ(Hex(out.data(), k), Hex(one));
        std::ostringstream check;
        // The script reads n and e from the first line, the three blinding values from the second,
        // and an input and output pair from each line after that.
        check << Hex(pk->modulus.data, pk->modulus.len) << " "
              << Hex(pk->exponent.data, pk->exponent.len) << "\n";
        auto digits = [&check](const TK_BNDigit *v, unsigned n) {
            // A digit holds 16 bits, so n digits fill 2n bytes.
            Bytes b(2 * n);
            TK_BNToBytes(b.data(), 2 * n, v, n);
            check << Hex(b) << " ";
        };
        digits(ctx.blind, 2 * ctx.n);
        digits(ctx.unblind, 2 * ctx.n);
        digits(other.blind, 2 * other.n);
        check << "\n";
        for (unsigned i = 0; i < count; i++)
            check << Hex(blocks.data() + i * k, k) << " " << Hex(out.data() + i * k, k) << "\n";
        int status = -1;
        // As unblind is blind^-d, raising it to e gives the inverse of blind, and squaring both
        // keeps that true, so the check holds for whichever pair the context ended on. The blocks
        // are checked backwards, y^e = x, which needs no private exponent.
        EXPECT_EQ("pair ok\nblocks ok\n", tk_test::Python(R"(
import sys
n, e = (int(t, 16) for t in sys.stdin.readline().split())
# The context keeps the pair times R mod n, R = 2^64 to the modulus's words.
inverse = pow(2 ** (64 * ((n.bit_length() + 63) // 64)), -1, n)
blind, unblind, other = (int(t, 16) * inverse % n for t in sys.stdin.readline().split())
if 1 < blind < n and pow(unblind, e, n) * blind % n == 1 and other != blind:
    print("pair ok")
if all(pow(int(y, 16), e, n) == int(x, 16) for x, y in (l.split() for l in sys.stdin)):
    print("blocks ok")
)",
                                                          check.str(), &status));

        // A PKCS #1 signature and a decryption through the toolkit's objects.
        Bytes data = {'a', 'b', 'c'}, sig(k);
        {
            tk_test::Alg alg;
            // PKCS #1 v1.5 signature padding has no random part, so the signature can be compared
            // with openssl's byte for byte.
            ASSERT_EQ(0, TK_SetAlgorithmInfo(alg.a, TK_AI_MD5WithRSA, nullptr));
            ASSERT_EQ(0, TK_SignInit(alg.a, key.k, TK_ToolkitChooser, nullptr));
            ASSERT_EQ(0, TK_SignUpdate(alg.a, data.data(), (unsigned)data.size(), nullptr));
            ASSERT_EQ(0, TK_SignFinal(alg.a, sig.data(), &len, k, nullptr, nullptr));
            ASSERT_EQ(k, len);
        }
        Bytes theirs = tk_test::Run("openssl dgst -md5 -sign " + pem.path, data, &status);
        ASSERT_EQ(0, status);
        EXPECT_EQ(Hex(theirs), Hex(sig));
        Bytes message = {'a', 't', ' ', 'd', 'a', 'w', 'n'};
        // Encryption padding is random, so there is no fixed ciphertext to compare; openssl
        // encrypts and the toolkit has to recover the message.
        Bytes cipher = tk_test::Run("openssl pkeyutl -encrypt -pubin -inkey " + public_pem.path,
                                    message, &status);
        ASSERT_EQ(0, status);
        Bytes plain(k);
        unsigned tail = 0;
        {
            tk_test::Alg alg;
            ASSERT_EQ(0, TK_SetAlgorithmInfo(alg.a, TK_AI_RSAPrivatePKCS1, nullptr));
            ASSERT_EQ(0, TK_DecryptInit(alg.a, key.k, TK_ToolkitChooser, nullptr));
            // The message may come out of Update, Final or both. Final therefore writes behind
            // what Update gave, with the room that is left, and the comparison covers len + tail
            // bytes.
            ASSERT_EQ(0, TK_DecryptUpdate(alg.a, plain.data(), &len, k, cipher.data(),
                                          (unsigned)cipher.size(), nullptr, nullptr));
            ASSERT_EQ(0,
                      TK_DecryptFinal(alg.a, plain.data() + len, &tail, k - len, nullptr, nullptr));
        }
        EXPECT_EQ(Hex(message), Hex(plain.data(), len + tail));
    }
}

TEST(RSA, ModulusLengthLimits) {
    Bytes e = {1, 0, 1};
    // Two zero bytes and 128 bytes of 0xff make exactly 1024 bits, the largest modulus allowed.
    // The public Init does not ask whether the number is a product of two primes.
    Bytes n1024(130, 0xff);
    n1024[0] = n1024[1] = 0;  // leading zero bytes do not count
    TK_RSAPublicKey key = {ItemOf(n1024), ItemOf(e)};
    TK_RSAPublicContext pc;
    EXPECT_EQ(0, TK_RSAPublicInit(&pc, &key));
    EXPECT_EQ(128u, pc.k);
    // A private key whose primes are zero is refused rather than used.
    Bytes zero = {0}, one = {1};
    // The first prime sets the digit count: a value of 1 gives 1 / 16 + 1 = 1 digit, and a
    // 1024-bit modulus does not fit the 2 digits that this leaves for it.
    TK_RSAPrivateKey broken = {
        ItemOf(n1024), {ItemOf(one), ItemOf(zero)}, {ItemOf(one), ItemOf(one)}, ItemOf(one)};
    TK_RSAPrivateContext sc;
    EXPECT_EQ(TK_IE_KEY_ITEM, TK_RSAPrivateInit(&sc, &broken));
    // 67 bytes of 0xff are 536 bits, which need 536 / 16 + 1 = 34 digits, one more than the
    // context holds for a prime.
    Bytes big_prime(67, 0xff);
    broken.prime[0] = ItemOf(big_prime);
    EXPECT_EQ(TK_IE_KEY_ITEM, TK_RSAPrivateInit(&sc, &broken));

    Bytes n1025(129, 0xff);
    // A top byte of 1 before 128 full bytes makes 1025 bits, one over the limit.
    n1025[0] = 1;
    key.modulus = ItemOf(n1025);
    EXPECT_EQ(TK_IE_MODULUS_LEN, TK_RSAPublicInit(&pc, &key));
}

// A private key whose parts do not belong together would make the blinding
// (modulo n) and the exponentiation (modulo p and q) disagree, and an even
// prime has no Montgomery form: such keys are refused. A stop asked for
// while the blinding pair is made leaves the context usable.
TEST(RSA, PrivateKeyPartsMustBelongTogether) {
    // p = 2^32 - 5 and q = 65521 are prime; n = pq = 0xfff0fffb004b, and
    // q^-1 mod p = 0xa4129d14.
    Bytes p = {0xff, 0xff, 0xff, 0xfb}, q = {0xff, 0xf1}, d = {0x01, 0x01},
          qinv = {0xa4, 0x12, 0x9d, 0x14}, n = {0xff, 0xf0, 0xff, 0xfb, 0x00, 0x4b},
          wrong_n = {0xff, 0xf0, 0xff, 0xfb, 0x00, 0x4d}, even = {0xff, 0xff, 0xff, 0xfa},
          even_n = {0xff, 0xf0, 0xff, 0xfa, 0x00, 0x5a}, one(6, 0);
    one.back() = 1;
    TK_RSAPrivateContext sc;
    // The exponent 0x0101 = 257 is below both p - 1 and q - 1 and prime to both, so it can stand
    // as dP and dQ alike.
    TK_RSAPrivateKey key = {
        ItemOf(n), {ItemOf(p), ItemOf(q)}, {ItemOf(d), ItemOf(d)}, ItemOf(qinv)};
    ASSERT_EQ(0, TK_RSAPrivateInit(&sc, &key));
    // Larger than pq by 2 and still odd, so the primes pass their own checks and the product
    // comparison has to refuse it.
    key.modulus = ItemOf(wrong_n);
    EXPECT_EQ(TK_IE_KEY_ITEM, TK_RSAPrivateInit(&sc, &key));
    // This is the true product of the even number and q, so the product comparison would accept it
    // and the refusal rests on the even prime.
    key.modulus = ItemOf(even_n);
    key.prime[0] = ItemOf(even);
    EXPECT_EQ(TK_IE_KEY_ITEM, TK_RSAPrivateInit(&sc, &key));

    key.modulus = ItemOf(n);
    key.prime[0] = ItemOf(p);
    ASSERT_EQ(0, TK_RSAPrivateInit(&sc, &key));
    // The callback asks to stop the first time it is called, which happens while the blinding pair
    // is being made.
    TK_Surrender stop = {[](void *) { return 1; }, nullptr};
    Bytes out(6);
    unsigned len;
    EXPECT_EQ(TK_IE_CANCEL, TK_RSAPrivateBlock(&sc, out.data(), &len, 6, one.data(), &stop));
    // The cancelled call left the use count at 0, so this one draws a new pair instead of squaring
    // a half-made one. The block is 1, and 1 to any power is 1, so the output must equal the
    // input.
    ASSERT_EQ(0, TK_RSAPrivateBlock(&sc, out.data(), &len, 6, one.data(), nullptr));
    EXPECT_EQ(Hex(one), Hex(out));
}

// A key made by openssl, then corrupted one part at a time with the others
// kept (p q = n still holds): each corruption is refused when the key is set
// (TK_AE_IMPL_13, as the private Init's 13) where openssl's own key check
// refuses it too; the private Init alone refuses what it can tell without e
// and d. The good key is taken, and its private operation gives openssl's
// result. Before, all of them were taken and signed differently from openssl.
TEST(RSA, InconsistentPrivateKeysAreRefused) {
    tk_test::TempFile pem;
    int status = -1;
    tk_test::Run("openssl genrsa -out " + pem.path + " 1024", {}, &status);
    ASSERT_EQ(0, status);
    // The script encodes the keys by hand, so it can write parts that contradict each other. The
    // second column says who must refuse a case: "init" where the CRT parts alone show the damage,
    // "set" where e and d are needed. Adding 1 to dP is an "init" case: dP is odd, being prime to
    // the even p - 1, so dP + 1 is even and shares the factor 2. Adding 2 keeps it odd, and Init
    // may well accept it.
    const char *script = R"(
import subprocess, sys, tempfile
from Cryptodome.PublicKey import RSA
key = RSA.import_key(open(sys.stdin.readline().strip()).read())
n, e, d = key.n, key.e, key.d
p, q = max(key.p, key.q), min(key.p, key.q)
good = dict(n=n, e=e, d=d, p=p, q=q, dp=d % (p - 1), dq=d % (q - 1), qinv=pow(q, -1, p))
def length(k):
    return bytes([k]) if k < 128 else bytes([0x80 | len(k.to_bytes(4, "big").lstrip(b"\0"))]) + k.to_bytes(4, "big").lstrip(b"\0")
def tlv(tag, body):
    return bytes([tag]) + length(len(body)) + body
def integer(v):
    return tlv(2, v.to_bytes(v.bit_length() // 8 + 1, "big"))
def pkcs1(k):
    return tlv(0x30, integer(0) + b"".join(integer(k[x]) for x in ("n", "e", "d", "p", "q", "dp", "dq", "qinv")))
def pkcs8(k):
    algorithm = tlv(0x30, tlv(6, bytes.fromhex("2a864886f70d010101")) + b"\x05\x00")
    return tlv(0x30, integer(0) + algorithm + tlv(4, pkcs1(k)))
pp = good["p"]
cases = [
    ("good", "-", {}),
    ("p-equals-q", "init", dict(q=pp, n=pp * pp, d=pow(e, -1, pp - 1), dp=pow(e, -1, pp - 1) % (pp - 1),
                                dq=pow(e, -1, pp - 1) % (pp - 1), qinv=1)),
    ("qinv-plus-1", "init", dict(qinv=good["qinv"] + 1)),
    ("qinv-zero", "init", dict(qinv=0)),
    ("dp-plus-1", "init", dict(dp=good["dp"] + 1)),
    ("dq-zero", "init", dict(dq=0)),
    ("dp-plus-2", "set", dict(dp=good["dp"] + 2)),
    ("dq-minus-2", "set", dict(dq=good["dq"] - 2)),
    ("d-plus-2", "set", dict(d=good["d"] + 2)),
    ("e-plus-2", "set", dict(e=good["e"] + 2)),
]
for name, where, change in cases:
    k = dict(good)
    k.update(change)
    with tempfile.NamedTemporaryFile(suffix=".der") as f:
        f.write(pkcs1(k))
        f.flush()
        r = subprocess.run(["openssl", "rsa", "-check", "-noout", "-inform", "DER", "-in", f.name],
                           capture_output=True, text=True)
    verdict = "ok" if r.returncode == 0 and "RSA key ok" in r.stdout else "bad"
    print(name, where, verdict, pkcs8(k).hex(), *("%x" % k[x] for x in ("n", "p", "q", "dp", "dq", "qinv")))
)";
    const std::vector<std::string> lines =
        tk_test::Lines(tk_test::Python(script, pem.path + "\n", &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(10u, lines.size());
    for (const std::string &line : lines) {
        std::istringstream fields(line);
        std::string name, where, verdict, der;
        // Only the first four words are read here; the six hex numbers stay in the stream for the
        // loop below.
        fields >> name >> where >> verdict >> der;
        SCOPED_TRACE(name);
        const bool good = name == "good";
        // openssl's own check agrees on every case.
        EXPECT_EQ(good ? "ok" : "bad", verdict);
        Bytes pkcs8 = tk_test::Unhex(der);
        TK_Item item = {pkcs8.data(), (unsigned)pkcs8.size()};
        tk_test::Key key;
        // Setting the key sees the whole PKCS #8 form with e and d, so it must refuse all the
        // damaged keys, those marked "set" included.
        EXPECT_EQ(good ? 0 : TK_AE_IMPL_13, TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &item));

        // n, p, q, dP, dQ and qInv in the order the script prints them. e and d are not among them
        // because the private Init takes neither.
        std::vector<Bytes> part(6);
        for (Bytes &b : part) {
            std::string hex;
            fields >> hex;
            if (hex.size() % 2) hex = "0" + hex;
            b = tk_test::Unhex(hex);
        }
        TK_RSAPrivateKey crt = {ItemOf(part[0]),
                                {ItemOf(part[1]), ItemOf(part[2])},
                                {ItemOf(part[3]), ItemOf(part[4])},
                                ItemOf(part[5])};
        TK_RSAPrivateContext ctx;
        const int init = TK_RSAPrivateInit(&ctx, &crt);
        // For the "set" cases Init's answer is left open: whether dP + 2 happens to share a factor
        // with p - 1 depends on the key that was generated.
        if (where == "init") {
            EXPECT_EQ(TK_IE_KEY_ITEM, init);
        }
        if (!good) continue;

        // The good key: a raw private operation as openssl does it.
        ASSERT_EQ(0, init);
        std::mt19937 rng(7);
        Bytes block = tk_test::RandomBytes(rng, ctx.k), out(ctx.k);
        // Keeps the random block below the modulus, whose top byte is not zero; otherwise it could
        // be refused with TK_IE_ENCODING.
        block[0] = 0;
        unsigned len = 0;
        ASSERT_EQ(0, TK_RSAPrivateBlock(&ctx, out.data(), &len, ctx.k, block.data(), nullptr));
        tk_test::TempFile in;
        in.Write(block);
        Bytes theirs =
            tk_test::Run("openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:none -inkey " +
                             pem.path + " -in " + in.path,
                         {}, &status);
        ASSERT_EQ(0, status);
        EXPECT_EQ(Hex(theirs), Hex(out));
    }
}

TEST(RSA, KeyGenerationRefusesBadExponents) {
    TK_RSAKeyGenContext ctx;
    // 65536 has 17 bits, well under 512, so it passes the length check and is refused for being
    // even.
    Bytes even = {1, 0, 0};
    TK_RSAKeyGenParams params = {512, ItemOf(even)};
    EXPECT_EQ(TK_IE_EVEN_EXPONENT, TK_RSAKeyGenInit(&ctx, &params));
    // 512 bits of ones is an odd number, but an exponent must have fewer bits than the modulus, so
    // the length check refuses it.
    Bytes as_long(64, 0xff);
    params.public_exponent = ItemOf(as_long);
    EXPECT_EQ(TK_IE_EXPONENT_LEN, TK_RSAKeyGenInit(&ctx, &params));

    // With an even e no candidate is prime to it: the search fails after 1000.
    std::mt19937 rng(1);
    // The prime search reads 2m bytes, here 2 * 33 for a prime of 33 digits.
    Bytes random = tk_test::RandomBytes(rng, 66);
    TK_BNDigit prime[33], two[2] = {2, 0};
    EXPECT_EQ(TK_IE_GENERATION, TK_FindPrime(prime, 512, 33, two, 2, random.data(), nullptr));
}

// Generated keys checked with python3 integers: n = p q, e d = 1 mod phi, and
// a block survives the public then the private operation.
TEST(RSA, GeneratedKeysAreConsistent) {
    std::mt19937 rng(2024);
    // The odd size gives primes of different lengths: 769 bits split into 385 and 384.
    for (unsigned bits : {512u, 769u, 1024u}) {
        Bytes e = {1, 0, 1};
        TK_RSAKeyGenContext ctx;
        TK_RSAKeyGenParams params = {bits, ItemOf(e)};
        ASSERT_EQ(0, TK_RSAKeyGenInit(&ctx, &params));
        // For 769 bits this is 4 * (770 / 32 + 1) = 100 bytes, 50 for each prime search.
        Bytes random = tk_test::RandomBytes(rng, TK_RSAKeyGenRandomLength(bits));
        // The result points into ctx, so kp and its items are usable only as long as ctx lives and
        // is not set up again.
        TK_RSAKeyPair *kp;
        ASSERT_EQ(0, TK_RSAKeyGenerate(&ctx, &kp, random.data(), nullptr)) << bits;
        // The public exponent is padded to the length of the modulus: 65537 takes 64 bytes in a
        // 512-bit key.
        EXPECT_EQ((bits + 7) / 8, kp->public_exponent.len);
        EXPECT_EQ((bits + 7) / 8, kp->modulus.len);

        std::ostringstream in;
        // The order must match the names that the script unpacks.
        for (const TK_Item *it :
             {&kp->modulus, &kp->public_exponent, &kp->private_exponent, &kp->prime[0],
              &kp->prime[1], &kp->prime_exponent[0], &kp->prime_exponent[1], &kp->coefficient})
            in << tk_test::Hex(it->data, it->len) << " ";
        // Each of the nine checks prints its own digit, so the place of a 0 in the output tells
        // which relation failed. The last two are Fermat tests of p and q to base 2.
        const char *script = R"(
import sys
n, e, d, p, q, dp, dq, qi = (int(t, 16) for t in sys.stdin.read().split())
phi = (p - 1) * (q - 1)
ok = [n == p * q, p > q, n.bit_length() == BITS, e * d % phi == 1, dp == d % (p - 1),
      dq == d % (q - 1), q * qi % p == 1, pow(2, p - 1, p) == 1, pow(2, q - 1, q) == 1]
print("".join("1" if x else "0" for x in ok))
)";
        std::string s = script;
        // The script is a raw string, so the expected bit length is put in by replacing its
        // placeholder.
        s.replace(s.find("BITS"), 4, std::to_string(bits));
        int status = 0;
        EXPECT_EQ("111111111\n", tk_test::Python(s, in.str(), &status)) << bits;

        // The generated items go into the key structures as they are, which also shows that Init
        // accepts their zero padding on the left.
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
        // The message comes back only if e and the CRT exponents belong together, so this ties the
        // two halves of the generated key to each other.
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
    // Answers 0 three times and 1 from the fourth call on, so generation is already under way when
    // it is told to stop.
    TK_Surrender stop = {[](void *user) { return ++*static_cast<int *>(user) > 3 ? 1 : 0; },
                         &calls};
    TK_RSAKeyPair *kp;
    EXPECT_EQ(TK_IE_CANCEL, TK_RSAKeyGenerate(&ctx, &kp, random.data(), &stop));
    // Exactly four calls mean that the first request to stop was obeyed and the callback was not
    // asked again.
    EXPECT_EQ(4, calls);
}

TEST(RSA, FermatTestSeparatesPrimesFromComposites) {
    struct {
        uint32_t value;
        // 561 = 3 * 11 * 17 is a Carmichael number: a^560 = 1 holds for every base prime to it, so
        // 5 and 7 do not expose it, but 3 and 11 do because they divide it. 1000001 is 101 * 9901.
        int verdict;
    } cases[] = {{65537, 1}, {1000003, 1}, {1000001, 0}, {561, 0}, {104729u * 3, 0}};
    for (auto &c : cases) {
        // Splits the value into 16-bit digits, lowest first: 65537 becomes 1, 1, 0. The zero digit
        // on top keeps the sign bit clear.
        TK_BNDigit n[3] = {(TK_BNDigit)c.value, (TK_BNDigit)(c.value >> 16), 0};
        // Starts at a value that no case expects, so a test that leaves the verdict unwritten
        // fails.
        int verdict = -1;
        ASSERT_EQ(0, TK_FermatTest(&verdict, n, 3, nullptr));
        EXPECT_EQ(c.verdict, verdict) << c.value;
    }
}

}  // namespace
