/*
 * Checks RC2 at three levels: the limits of the key expansion, single blocks against published
 * vectors, and whole CBC messages against two other implementations. The block tests call the
 * expansion and block functions directly, while the CBC test goes through a pair of helpers that
 * run Init and then hand Update and Final to a shared driver as lambdas. Ciphertexts are collected
 * over the loop and compared after one Python run at its end, so input lines and results must stay
 * in the same order.
 */
#include "crypto/algorithms/rc2.h"

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/algorithms/cipher_test_util.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

// A failed Init comes back as an empty result, which the comparison with non-empty data in the CBC
// test then reports.
Bytes RC2Encrypt(const Bytes &key, unsigned bits, const Bytes &iv, const Bytes &in,
                 size_t piece = 0) {
    TK_RC2CBCContext ctx;
    TK_Item k = {const_cast<unsigned char *>(key.data()), (unsigned)key.size()};
    TK_RC2Params params = {bits, iv.data()};
    if (TK_RC2CBCEncryptInit(&ctx, &k, &params)) return Bytes();
    return tk_test::RunCipher(
        [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
            return TK_RC2CBCEncryptUpdate(&ctx, o, l, m, i, n);
        },
        [&](unsigned char *, unsigned *l, unsigned) {
            *l = 0;
            // Encryption's Final has no output parameters, so the zero length is set here on its
            // behalf; decryption's Final reports its own.
            return TK_RC2CBCEncryptFinal(&ctx);
        },
        in, piece);
}

Bytes RC2Decrypt(const Bytes &key, unsigned bits, const Bytes &iv, const Bytes &in,
                 size_t piece = 0) {
    TK_RC2CBCContext ctx;
    TK_Item k = {const_cast<unsigned char *>(key.data()), (unsigned)key.size()};
    TK_RC2Params params = {bits, iv.data()};
    if (TK_RC2CBCDecryptInit(&ctx, &k, &params)) return Bytes();
    return tk_test::RunCipher(
        [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
            return TK_RC2CBCDecryptUpdate(&ctx, o, l, m, i, n);
        },
        [&](unsigned char *o, unsigned *l, unsigned m) {
            return TK_RC2CBCDecryptFinal(&ctx, o, l, m);
        },
        in, piece);
}

TEST(RC2, ReproducesTheRfc2268Vectors) {
    // Effective bits are independent of key length: one 16-byte key appears under both 64 and 128
    // bits with different ciphertexts. 63 and 129 are not multiples of eight, so the expansion has
    // to mask part of a byte.
    struct {
        const char *key;
        unsigned bits;
        const char *plain, *cipher;
    } cases[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
        {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129,
         "0000000000000000", "5b78d3a43dfff1f1"},
    };
    for (auto &c : cases) {
        Bytes key = Unhex(c.key), in = Unhex(c.plain), out(8), back(8);
        uint16_t schedule[64];
        TK_Item k = {key.data(), (unsigned)key.size()};
        ASSERT_EQ(0, TK_RC2ExpandKey(schedule, &k, c.bits));
        TK_RC2EncryptBlock(schedule, out.data(), in.data());
        EXPECT_EQ(c.cipher, Hex(out)) << c.key << "/" << c.bits;
        // The same schedule serves both directions, and the input is the block just computed.
        TK_RC2DecryptBlock(schedule, back.data(), out.data());
        EXPECT_EQ(c.plain, Hex(back));
    }
}

TEST(RC2, RefusesKeyAndEffectiveBitsOutOfRange) {
    uint16_t schedule[64];
    // One byte past the longest key, so that even the refused length of 129 describes real memory.
    Bytes key(129, 1);
    struct {
        unsigned len, bits;
        int status;
    } cases[] = {{0, 64, TK_IE_NOT_SUPPORTED},
                 {129, 64, TK_IE_NOT_SUPPORTED},
                 {16, 0, TK_IE_NOT_SUPPORTED},
                 {16, 1025, TK_IE_NOT_SUPPORTED},
                 {1, 1, 0},
                 {128, 1024, 0}};
    for (auto &c : cases) {
        TK_Item k = {key.data(), c.len};
        EXPECT_EQ(c.status, TK_RC2ExpandKey(schedule, &k, c.bits)) << c.len << "/" << c.bits;
    }
}

// RC2-CBC with several effective key lengths, against pycryptodome and the
// three key sizes openssl enc names.
TEST(RC2, AgreesWithPycryptodomeAndOpenssl) {
    std::mt19937 rng(21);
    std::ostringstream py_in;
    std::vector<std::string> ours;
    const unsigned lengths[][2] = {{5, 40},   {8, 64},   {16, 128},  {16, 40},
                                   {7, 1024}, {32, 200}, {128, 1024}};
    for (auto &kl : lengths) {
        Bytes key = tk_test::RandomBytes(rng, kl[0]), iv = tk_test::RandomBytes(rng, 8);
        // Encryption's Final cannot emit padding, so the data must be whole blocks: a 5-byte key
        // gives 8 * (3 + 5) = 64 bytes.
        Bytes data = tk_test::RandomBytes(rng, 8 * (3 + kl[0]));
        Bytes enc = RC2Encrypt(key, kl[1], iv, data, 11);
        EXPECT_EQ(data, RC2Decrypt(key, kl[1], iv, enc, 5));
        py_in << Hex(key) << " " << kl[1] << " " << Hex(iv) << " " << Hex(data) << "\n";
        ours.push_back(Hex(enc));
        // Both numbers must match: {16, 40} has the bits of rc2-40-cbc but not its key length, so
        // it gets no name and is compared with pycryptodome only.
        const char *name = kl[0] == 5 && kl[1] == 40     ? "rc2-40-cbc"
                           : kl[0] == 8 && kl[1] == 64   ? "rc2-64-cbc"
                           : kl[0] == 16 && kl[1] == 128 ? "rc2-cbc"
                                                         : nullptr;
        if (name) {
            EXPECT_EQ(tk_test::OpensslEnc(name, key, &iv, data, true), Hex(enc)) << name;
        }
    }
    int status = 0;
    auto theirs = tk_test::Lines(tk_test::Python(R"(
import sys
from Cryptodome.Cipher import ARC2
for line in sys.stdin:
    key, bits, iv, data = line.split()
    c = ARC2.new(bytes.fromhex(key), ARC2.MODE_CBC, iv=bytes.fromhex(iv), effective_keylen=int(bits))
    print(c.encrypt(bytes.fromhex(data)).hex())
)",
                                                 py_in.str(), &status));
    // Stops here if the script failed, before its incomplete output is compared.
    ASSERT_EQ(0, status);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
