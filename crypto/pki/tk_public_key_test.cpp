/*
 * Checks key and algorithm handling through its public calls: numeric codes that choose a cipher
 * and its strength, RSA keys read from encoded form, identifier encoding and decoding, and digest
 * objects. The tests pass values through one call and read them back through another, so a table
 * row that is wrong in one direction shows up. Failing inputs sit beside good ones and pin the
 * exact error code. Keys made by OpenSSL serve as outside reference data, and a fixed seed feeds
 * the random object where a key has to be generated.
 */
#include "crypto/pki/tk_public_key.h"

#include <gtest/gtest.h>

#include "crypto/messages/tk_random.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/openssl_key.h"

using tk_test::Alg;
using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Key;

namespace {

// Owns a random object seeded with fixed bytes, so key generation can run without outside entropy.
// The destructor releases it even when an ASSERT leaves the test early.
struct SeededRandom {
    TK_Object *r = nullptr;
    SeededRandom() {
        TK_CreateRandomObject(&r);
        unsigned char seed[256] = {3};
        TK_SeedRandomObject(r, seed, sizeof seed, nullptr);
    }
    ~SeededRandom() { TK_DestroyRandomObject(&r); }
};

// The low four bits of a code pick the cipher and the bits above them carry the RC2 strength less
// 32. Thus 130 is 8 * 16 + 2, giving 8 + 32 = 40 bits, and 96 * 16 + 2 = 1538 gives 128. For DES
// the upper bits are dropped, so 1 | (0x55 << 4) reads back as 1.
TEST(DEK, CodeWordsGiveTheAlgorithmAndStrength) {
    SeededRandom random;
    struct {
        int code;
        TK_AIType ai;
        unsigned bits;  // 0 for DES
        int code_back;
    } cases[] = {{1, TK_AI_DES_CBCPad, 0, 1},
                 {1 | (0x55 << 4), TK_AI_DES_CBCPad, 0, 1},
                 {130, TK_AI_RC2_CBCPad, 40, 130},
                 {(96 << 4) | 2, TK_AI_RC2_CBCPad, 128, 1538}};
    for (auto &c : cases) {
        Alg alg;
        Key key;
        ASSERT_EQ(0, TK_SetDEKAlgorithm(alg.a, key.k, c.code, random.r, nullptr, nullptr))
            << c.code;
        void *params = nullptr;
        ASSERT_EQ(0, TK_GetAlgorithmInfo(&params, alg.a, c.ai));
        if (c.bits) {
            EXPECT_EQ(c.bits, static_cast<TK_RC2Params *>(params)->effective_bits);
        }
        int code = 0;
        ASSERT_EQ(0, TK_GetDEKCode(&code, alg.a, nullptr));
        EXPECT_EQ(c.code_back, code);
        void *k = nullptr;
        // The generated key is read in the form its cipher uses: a counted item for RC2, the
        // parity-adjusted form for DES.
        EXPECT_EQ(0, TK_GetKeyInfo(&k, key.k, c.bits ? TK_KI_Item : TK_KI_DESKeyParity));
    }
    Alg alg;
    Key key;
    // Code 3 has no cipher in its low four bits, so the call fails although the random object is
    // seeded.
    EXPECT_EQ(TK_E_DATA_ALG_UNKNOWN,
              TK_SetDEKAlgorithm(alg.a, key.k, 3, random.r, nullptr, nullptr));
    TK_Object *unseeded = nullptr;
    ASSERT_EQ(0, TK_CreateRandomObject(&unseeded));
    // Code 1 is valid here, which leaves the missing seed as the sole cause of failure.
    EXPECT_EQ(TK_E_NOT_SEEDED, TK_SetDEKAlgorithm(alg.a, key.k, 1, unseeded, nullptr, nullptr));
    TK_DestroyRandomObject(&unseeded);
}

TEST(PublicKey, FromSubjectPublicKeyInfo) {
    const tk_test::OpenSSLKey &o = tk_test::TestKey();
    ASSERT_TRUE(o.ok);
    Key pub, priv;
    TK_Item spki = {const_cast<unsigned char *>(o.spki.data()), (unsigned)o.spki.size()};
    const TK_PublicKeyType *type = nullptr;
    ASSERT_EQ(0, TK_SetPublicKeyFromSPKI(pub.k, &type, &spki, nullptr));
    ASSERT_EQ(TK_PublicKeyTypeTable[0], type);
    void *bits = nullptr;
    ASSERT_EQ(0, type->key_size(&bits, pub.k, nullptr));
    EXPECT_EQ(1024u, *static_cast<uint32_t *>(bits));
    // The size block is handed over by key_size, so the caller frees it.
    TK_Free(bits);

    TK_Item p8 = {const_cast<unsigned char *>(o.pkcs8.data()), (unsigned)o.pkcs8.size()};
    ASSERT_EQ(0, TK_SetKeyInfo(priv.k, TK_KI_RSAPrivateBER, &p8));
    EXPECT_EQ(0, type->check_pair(priv.k, pub.k, nullptr));
    // A tiny unrelated modulus is enough, because check_pair has to notice that the two halves do
    // not belong together.
    unsigned char n[] = {0xc5, 0x01}, e[] = {3};
    TK_RSAPublicKey other = {{n, 2}, {e, 1}};
    Key stranger;
    ASSERT_EQ(0, TK_SetKeyInfo(stranger.k, TK_KI_RSAPublic, &other));
    EXPECT_EQ(TK_E_PRIVATE_KEY, type->check_pair(priv.k, stranger.k, nullptr));

    // An elliptic-curve key is not ours: 300, and the key stays empty.
    int status = -1;
    // The shell reports the exit status of the last command in the pipeline, so the status check
    // below covers the conversion to DER.
    Bytes ec = tk_test::Run(
        "sh -c 'openssl ecparam -name prime256v1 -genkey | openssl ec -pubout -outform DER'", {},
        &status);
    ASSERT_EQ(0, status);
    Key unknown;
    TK_Item ec_item = {ec.data(), (unsigned)ec.size()};
    // The type output may be null when the caller only wants the key filled.
    EXPECT_EQ(TK_E_NOT_SUPPORTED, TK_SetPublicKeyFromSPKI(unknown.k, nullptr, &ec_item, nullptr));
    void *data = nullptr;
    EXPECT_EQ(TK_AE_NO_KEY_INFO, TK_GetKeyInfo(&data, unknown.k, TK_KI_RSAPublic));
}

// Both moduli are 128 bytes long, but only the bits from the highest set one down count. A first
// byte of 0x80 gives 128 * 8 = 1024, while 0x01 gives 127 * 8 + 1 = 1017.
TEST(PublicKey, KeySizeCountsSignificantBits) {
    for (unsigned char first : {0x80, 0x01}) {
        Bytes modulus(128, 0x55);
        modulus[0] = first;
        unsigned char e[] = {3};
        TK_RSAPublicKey pub = {{modulus.data(), 128}, {e, 1}};
        Key key;
        ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_RSAPublic, &pub));
        void *bits = nullptr;
        ASSERT_EQ(0, TK_PublicKeyTypeTable[0]->key_size(&bits, key.k, nullptr));
        EXPECT_EQ(first == 0x80 ? 1024u : 1017u, *static_cast<uint32_t *>(bits));
        TK_Free(bits);
    }
}

TEST(AlgorithmTables, SignatureAndDigestIdentifiers) {
    Alg sig;
    Bytes md5rsa = tk_test::Unhex("300d06092a864886f70d0101040500");
    TK_Item der = {md5rsa.data(), (unsigned)md5rsa.size()};
    ASSERT_EQ(0, TK_DecodeSignatureAlgorithmID(sig.a, &der, nullptr));
    int number = 0;
    ASSERT_EQ(0, TK_GetSignatureAlgorithmNumber(&number, sig.a, nullptr));
    EXPECT_EQ(TK_ALG_MD5_WITH_RSA, number);
    TK_Item out = {};
    ASSERT_EQ(0, TK_EncodeSignatureAlgorithmID(&out, sig.a, nullptr));
    EXPECT_EQ(Hex(md5rsa), Hex(out.data, out.len));

    Bytes md5 = tk_test::Unhex("300c06082a864886f70d02050500");
    TK_Item md5der = {md5.data(), (unsigned)md5.size()};
    Alg wrong;
    // A well-formed identifier that names a digest is an unknown signature algorithm, not an
    // encoding error.
    EXPECT_EQ(TK_E_SIGNATURE_ALG_UNKNOWN, TK_DecodeSignatureAlgorithmID(wrong.a, &md5der, nullptr));
    // Differs from the accepted bytes in the next-to-last byte alone, 04 in place of 05, and so
    // must fail as bad encoding rather than as an unknown algorithm.
    Bytes bad = tk_test::Unhex("300d06092a864886f70d0101040400");
    TK_Item badder = {bad.data(), (unsigned)bad.size()};
    Alg broken;
    EXPECT_EQ(TK_E_BER_ENCODING, TK_DecodeSignatureAlgorithmID(broken.a, &badder, nullptr));

    Alg digest;
    ASSERT_EQ(0, TK_SetDigestAlgorithm(digest.a, TK_ALG_MD2));
    ASSERT_EQ(0, TK_EncodeDigestAlgorithmID(&out, digest.a, nullptr));
    EXPECT_EQ("300c06082a864886f70d02020500", Hex(out.data, out.len));
    EXPECT_EQ(TK_E_DIGEST_ALG_UNKNOWN, TK_SetDigestAlgorithm(Alg().a, 6));
    TK_AIType native, digest_ai;
    EXPECT_EQ(TK_E_SIGNATURE_ALG_UNKNOWN, TK_GetSignatureAlgorithmInfo(&native, &digest_ai, 5));
    ASSERT_EQ(0, TK_GetSignatureAlgorithmInfo(&native, &digest_ai, TK_ALG_MD2_WITH_RSA));
    EXPECT_EQ(TK_AI_MD2, digest_ai);
}

TEST(AlgorithmTables, PBEAlgorithms) {
    unsigned char salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    Alg rc2;
    // The strength is packed as in the DEK codes: 8 in the upper bits gives 8 + 32 = 40 effective
    // bits. The iteration count is not passed in and comes out as 1.
    ASSERT_EQ(0, TK_SetPBEAlgorithm(rc2.a, TK_ALG_PBE_MD5_RC2 | (8 << 4), salt, nullptr));
    void *params = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&params, rc2.a, TK_AI_PBE_MD5_RC2));
    EXPECT_EQ(40u, static_cast<TK_PBERC2Params *>(params)->effective_bits);
    EXPECT_EQ(1u, static_cast<TK_PBERC2Params *>(params)->iterations);
    void *der = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&der, rc2.a, TK_AI_PBE_MD5_RC2_BER));
    Alg back;
    // Feeds the encoding made by one object to a fresh one, so encoder and decoder have to agree.
    ASSERT_EQ(0, TK_DecodePBEAlgorithmID(back.a, static_cast<TK_Item *>(der), nullptr));
    EXPECT_EQ(TK_E_PBE_ALG_UNKNOWN, TK_SetPBEAlgorithm(Alg().a, 12, salt, nullptr));
    TK_AIType digest, ber;
    ASSERT_EQ(0, TK_GetPBEAlgorithmInfo(&digest, &ber, TK_ALG_PBE_MD2_DES));
    EXPECT_EQ(TK_AI_MD2, digest);
    EXPECT_EQ(TK_AI_PBE_MD2_DES_BER, ber);
}

// A refused create leaves the pointer null, and destroy sets it back to null, so the caller can
// test the pointer after either call.
TEST(DigestObject, HashesAndRefusesUnknownNumbers) {
    TK_AlgorithmObject *d = nullptr;
    EXPECT_EQ(TK_E_DIGEST_ALG_UNKNOWN, TK_CreateDigestObject(&d, 6));
    EXPECT_EQ(nullptr, d);
    ASSERT_EQ(0, TK_CreateDigestObject(&d, TK_ALG_MD2));
    ASSERT_EQ(0,
              TK_UpdateDigestObject(d, reinterpret_cast<const unsigned char *>("abc"), 3, nullptr));
    unsigned char out[16];
    unsigned len = 0;
    ASSERT_EQ(0, TK_FinishDigestObject(out, &len, d, nullptr));
    EXPECT_EQ("da853b0d3f88d99b30283a69e6ded6bb", Hex(out, len));
    TK_DestroyDigestObject(&d);
    EXPECT_EQ(nullptr, d);
}

}  // namespace
