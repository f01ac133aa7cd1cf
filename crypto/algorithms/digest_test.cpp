#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "crypto/algorithms/digest_random.h"
#include "crypto/algorithms/md2.h"
#include "crypto/algorithms/md5.h"
#include "crypto/testing/peer.h"

using tk_test::Bytes;

namespace {

template <typename Ctx, void (*Init)(Ctx *),
          void (*Update)(Ctx *, const unsigned char *, unsigned int),
          void (*Final)(Ctx *, unsigned char *)>
struct Digest {
    static std::string Of(const Bytes &data, size_t piece = 0) {
        Ctx ctx;
        Init(&ctx);
        if (piece == 0) piece = data.size() ? data.size() : 1;
        for (size_t i = 0; i < data.size(); i += piece)
            Update(&ctx, data.data() + i, (unsigned)std::min(piece, data.size() - i));
        unsigned char out[16];
        Final(&ctx, out);
        return tk_test::Hex(out, 16);
    }
};
typedef Digest<TK_MD2Context, TK_MD2Init, TK_MD2Update, TK_MD2Final> MD2;
typedef Digest<TK_MD5Context, TK_MD5Init, TK_MD5Update, TK_MD5Final> MD5;

Bytes Str(const char *s) { return Bytes(s, s + strlen(s)); }

const char *kSuite[] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};

TEST(MD2, ReproducesTheRfc1319Suite) {
    const char *expected[] = {
        "8350e5a3e24c153df2275c9f80692773", "32ec01ec4a6dac72c0ab96fb34c0b5d1",
        "da853b0d3f88d99b30283a69e6ded6bb", "ab4f496bfb2a530b219ff33031fe06b0",
        "4e8ddff3650292ab5a4108c3aa47940b", "da33def2a42df13975352846c30338cd",
        "d5976f79d83d3a0dc9806c3c66f3efd8"};
    for (int i = 0; i < 7; i++) EXPECT_EQ(expected[i], MD2::Of(Str(kSuite[i]))) << kSuite[i];
}

TEST(MD5, ReproducesTheRfc1321Suite) {
    const char *expected[] = {
        "d41d8cd98f00b204e9800998ecf8427e", "0cc175b9c0f1b6a831c399e269772661",
        "900150983cd24fb0d6963f7d28e17f72", "f96b697d7cb7938d525a2f31aaf161d0",
        "c3fcd3d76192e4007dfb496cca67e13b", "d174ab98d277d9f5a5611c2c9f419d9f",
        "57edf4a22be3c955ac49da2e2107b67a"};
    for (int i = 0; i < 7; i++) EXPECT_EQ(expected[i], MD5::Of(Str(kSuite[i]))) << kSuite[i];
}

// Every length around the block and padding boundaries, in one piece and in
// odd pieces, against pycryptodome's MD2 and openssl's MD5.
TEST(Digests, AgreeWithIndependentImplementations) {
    std::mt19937 rng(99);
    std::vector<Bytes> inputs;
    for (size_t len :
         {0, 1, 15, 16, 17, 31, 32, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 70000})
        inputs.push_back(tk_test::RandomBytes(rng, len));

    std::ostringstream lines;
    for (const Bytes &in : inputs) lines << (in.empty() ? "-" : tk_test::Hex(in)) << "\n";
    int status = 0;
    std::vector<std::string> md2 = tk_test::Lines(tk_test::Python(R"(
import sys
from Cryptodome.Hash import MD2
for line in sys.stdin:
    data = b"" if line.strip() == "-" else bytes.fromhex(line.strip())
    print(MD2.new(data).hexdigest())
)",
                                                                  lines.str(), &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(inputs.size(), md2.size());

    for (size_t i = 0; i < inputs.size(); i++) {
        EXPECT_EQ(md2[i], MD2::Of(inputs[i])) << inputs[i].size();
        EXPECT_EQ(md2[i], MD2::Of(inputs[i], 7)) << inputs[i].size();
        Bytes out = tk_test::Run("openssl dgst -md5 -r", inputs[i], &status);
        ASSERT_EQ(0, status);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 32), MD5::Of(inputs[i]))
            << inputs[i].size();
        EXPECT_EQ(MD5::Of(inputs[i]), MD5::Of(inputs[i], 13)) << inputs[i].size();
    }
}

TEST(Digests, ContextStartsAgainAfterFinal) {
    TK_MD5Context md5;
    TK_MD2Context md2;
    unsigned char out[16];
    TK_MD5Init(&md5);
    TK_MD2Init(&md2);
    TK_MD5Update(&md5, (const unsigned char *)"junk", 4);
    TK_MD2Update(&md2, (const unsigned char *)"junk", 4);
    TK_MD5Final(&md5, out);
    TK_MD2Final(&md2, out);
    TK_MD5Update(&md5, (const unsigned char *)"abc", 3);
    TK_MD5Final(&md5, out);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", tk_test::Hex(out, 16));
    TK_MD2Update(&md2, (const unsigned char *)"abc", 3);
    TK_MD2Final(&md2, out);
    EXPECT_EQ("da853b0d3f88d99b30283a69e6ded6bb", tk_test::Hex(out, 16));
}

// H(counter) blocks handed out in order, reproduced with python's hashlib.
TEST(DigestRandom, BlocksFollowTheCounterAndSeeds) {
    int status = 0;
    std::string expected = tk_test::Python(R"(
import hashlib
from Cryptodome.Hash import MD2
def blocks(h, state, n):
    out = b""
    for i in range(n):
        out += h((state + i).to_bytes(16, "big"))
    return out
md5 = lambda b: hashlib.md5(b).digest()
md2 = lambda b: MD2.new(b).digest()
print(blocks(md5, 0, 2)[:20].hex())
print(blocks(md2, 0, 2)[:20].hex())
seed = int.from_bytes(md5(b"seed material"), "big")
print((blocks(md5, 0, 1)[10:16] + md5(((1 + seed) % 2**128).to_bytes(16, "big"))[:4]).hex())
)",
                                           "", &status);
    ASSERT_EQ(0, status);
    auto lines = tk_test::Lines(expected);
    ASSERT_EQ(3u, lines.size());

    TK_MD5Random r5;
    TK_MD5RandomInit(&r5);
    unsigned char a[20], b[20];
    TK_MD5RandomGenerate(&r5, a, 10);
    TK_MD5RandomGenerate(&r5, a + 10, 10);
    EXPECT_EQ(lines[0], tk_test::Hex(a, 20));
    TK_MD5RandomInit(&r5);
    TK_MD5RandomGenerate(&r5, b, 20);
    EXPECT_EQ(lines[0], tk_test::Hex(b, 20));

    TK_MD2Random r2;
    TK_MD2RandomInit(&r2);
    TK_MD2RandomGenerate(&r2, a, 20);
    EXPECT_EQ(lines[1], tk_test::Hex(a, 20));

    // Seeding keeps the bytes already drawn and changes only later blocks.
    TK_MD5RandomInit(&r5);
    TK_MD5RandomGenerate(&r5, a, 10);
    TK_MD5RandomSeed(&r5, (const unsigned char *)"seed material", 13);
    TK_MD5RandomGenerate(&r5, b, 10);
    EXPECT_EQ(lines[2], tk_test::Hex(b, 10));
}

}  // namespace
