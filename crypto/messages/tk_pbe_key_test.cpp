/*
 * Checks the private key encryption against the openssl command line and against itself, using the
 * leaf key of the shared PKI fixture. The first test passes encrypted keys in both directions,
 * then checks that the output is repeatable and that decrypting in place works. The second covers
 * wrong passwords, the error codes and a round trip for several algorithm numbers. Both stop at
 * once when the fixture could not be built.
 */
#include "crypto/messages/tk_pbe_key.h"

#include <gtest/gtest.h>

#include "crypto/testing/pki_fixture.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::PKI;

namespace {

// OpenSSL 3 keeps single DES and RC2 in its legacy provider. Naming any provider turns off the
// automatic loading of the default one, so both have to be listed.
const std::string kLegacy = " -provider legacy -provider default";

Bytes FileBytes(const std::string &path) {
    std::string text = testsupport::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

TEST(PrivateKeyProtection, AgreesWithOpenSSLBothWays) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    Bytes key = FileBytes(pki.Path("leaf.p8"));
    const unsigned char password[] = "secret";
    // Ours, opened by openssl.
    unsigned char out[713];
    unsigned len = 0;
    // The length 6 counts the letters of "secret" without the terminating null; counting the null
    // would give a different password from openssl's pass:secret.
    ASSERT_EQ(0, TK_EncryptPrivateKey(out, &len, sizeof out, key.data(), (unsigned)key.size(),
                                      password, 6, 9, nullptr, nullptr));
    tk_test::TempFile ours;
    ours.Write(Bytes(out, out + len));
    int status = -1;
    // With -nocrypt openssl writes the opened key as plain PKCS #8 DER, the same form as leaf.p8,
    // so the two can be compared byte for byte.
    Bytes opened = tk_test::Run("openssl pkcs8 -topk8 -nocrypt -inform DER -in " + ours.path +
                                    " -passin pass:secret -outform DER" + kLegacy,
                                {}, &status);
    ASSERT_EQ(0, status);
    EXPECT_EQ(Hex(key), Hex(opened));
    // The same key and password always give the same bytes.
    unsigned char again[713];
    unsigned again_len = 0;
    ASSERT_EQ(0, TK_EncryptPrivateKey(again, &again_len, sizeof again, key.data(),
                                      (unsigned)key.size(), password, 6, 9, nullptr, nullptr));
    EXPECT_EQ(Hex(out, len), Hex(again, again_len));

    // openssl's, opened by us, whatever salt and iteration count it chose.
    for (const char *iter : {"", " -iter 1"}) {
        tk_test::TempFile theirs;
        // The empty option leaves openssl's default iteration count and the other forces 1. Since
        // openssl also picks a random salt, decryption succeeds only if both values are read from
        // the encoded identifier.
        Bytes enc =
            tk_test::Run("openssl pkcs8 -topk8 -v1 PBE-MD5-DES" + std::string(iter) + " -in " +
                             pki.Path("leaf.key") + " -outform DER -passout pass:secret" + kLegacy,
                         {}, &status);
        ASSERT_EQ(0, status);
        unsigned char plain[713];
        unsigned plain_len = 0;
        ASSERT_EQ(0, TK_DecryptPrivateKey(plain, &plain_len, sizeof plain, enc.data(),
                                          (unsigned)enc.size(), password, 6, nullptr, nullptr));
        EXPECT_EQ(Hex(key), Hex(plain, plain_len));
    }

    // In place, as the me set opens keys.
    Bytes in_place(out, out + len);
    // Input and output are the same buffer here. Its capacity is the full encrypted length, which
    // is more than the plaintext needs.
    unsigned n = 0;
    ASSERT_EQ(0, TK_DecryptPrivateKey(in_place.data(), &n, (unsigned)in_place.size(),
                                      in_place.data(), len, password, 6, nullptr, nullptr));
    EXPECT_EQ(Hex(key), Hex(in_place.data(), n));
}

TEST(PrivateKeyProtection, WrongPasswordsAndAlgorithms) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    Bytes key = FileBytes(pki.Path("leaf.p8"));
    unsigned char out[713];
    unsigned len = 0;
    ASSERT_EQ(0, TK_EncryptPrivateKey(out, &len, sizeof out, key.data(), (unsigned)key.size(),
                                      (const unsigned char *)"right", 5, 8, nullptr, nullptr));
    // A wrong password shows as 305 whenever the padding check fails (a rare
    // wrong password passes it and yields garbage).
    int refused = 0;
    // The wrong passwords differ in case, in length or altogether. Garbage ends in a valid
    // one-byte padding about once in 256 tries, so a single one may slip through.
    for (const char *wrong : {"wrong", "Right", "right!", "x", "secret"}) {
        unsigned char plain[713];
        unsigned plain_len = 0;
        int status = TK_DecryptPrivateKey(plain, &plain_len, sizeof plain, out, len,
                                          (const unsigned char *)wrong, (unsigned)strlen(wrong),
                                          nullptr, nullptr);
        if (status == TK_E_PASSWORD) refused++;
        else EXPECT_NE(Hex(key), Hex(plain, plain_len));
    }
    // Asking for three refusals out of five leaves room for such chance passes without making the
    // test flaky.
    EXPECT_GE(refused, 3);
    EXPECT_EQ(TK_E_PBE_ALG_UNKNOWN,
              TK_EncryptPrivateKey(out, &len, sizeof out, key.data(), (unsigned)key.size(),
                                   (const unsigned char *)"p", 1, 12, nullptr, nullptr));
    // The buffer really has 713 bytes; only the stated size of 100 is too small for the key.
    EXPECT_EQ(TK_E_OUTPUT_LEN,
              TK_EncryptPrivateKey(out, &len, 100, key.data(), (unsigned)key.size(),
                                   (const unsigned char *)"p", 1, 9, nullptr, nullptr));
    // Well-formed BER with the wrong shape: the outer sequence holds an octet string of one byte
    // where the algorithm identifier should stand.
    unsigned char junk[] = {0x30, 0x03, 0x04, 0x01, 0x00};
    unsigned char plain[16];
    EXPECT_EQ(TK_E_PROTECTED_DATA,
              TK_DecryptPrivateKey(plain, &len, sizeof plain, junk, sizeof junk,
                                   (const unsigned char *)"p", 1, nullptr, nullptr));
    // Every PBE algorithm round-trips (RC2 with 64 effective bits).
    for (int number : {8, 9, 10 | (32 << 4), 11 | (32 << 4)}) {
        // The two RC2 numbers come to 522 and 523, as 32 << 4 is 512. Decryption is given no
        // number, so the effective key bits must survive in the encoded identifier.
        ASSERT_EQ(0, TK_EncryptPrivateKey(out, &len, sizeof out, key.data(), (unsigned)key.size(),
                                          (const unsigned char *)"pw", 2, number, nullptr, nullptr))
            << number;
        unsigned char back[713];
        unsigned back_len = 0;
        ASSERT_EQ(0, TK_DecryptPrivateKey(back, &back_len, sizeof back, out, len,
                                          (const unsigned char *)"pw", 2, nullptr, nullptr));
        EXPECT_EQ(Hex(key), Hex(back, back_len)) << number;
    }
}

}  // namespace
