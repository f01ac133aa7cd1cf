/*
 * Exercises the one-call crypto helpers: signing and recovering a digest, hashing, encrypting
 * under a key, and binding an algorithm from a list. Two small holder structs own toolkit objects
 * for the length of a scope, and the tests hand their raw pointers to the calls. Later checks
 * reuse earlier output, such as the signature or the ciphertext, so the steps they depend on use
 * ASSERT and stop the test at once.
 */
#include "crypto/messages/tk_crypto_ops.h"

#include <gtest/gtest.h>

#include "crypto/pki/tk_public_key.h"
#include "crypto/testing/openssl_key.h"

using tk_test::Bytes;
using tk_test::Hex;

namespace {

struct Alg {
    TK_AlgorithmObject *a = nullptr;
    // With no type the object stays unbound, which the list checks need. Status codes are dropped
    // here, so a failed setup shows up only in a later call.
    explicit Alg(TK_AIType type = nullptr, const void *params = nullptr) {
        TK_CreateAlgorithm(&a);
        if (type) TK_SetAlgorithmInfo(a, type, params);
    }
    ~Alg() { TK_DestroyAlgorithm(&a); }
};

struct Key {
    TK_KeyObject *k = nullptr;
    Key(TK_KIType type, const Bytes &der) {
        TK_CreateKey(&k);
        // The item points straight at der's bytes; the cast is needed because TK_Item holds a
        // non-const pointer.
        TK_Item in = {const_cast<unsigned char *>(der.data()), (unsigned)der.size()};
        TK_SetKeyInfo(k, type, &in);
    }
    ~Key() { TK_DestroyKey(&k); }
};

TEST(MessageSignatures, RecoveredDigestsMustNameTheExpectedAlgorithm) {
    const auto &o = tk_test::TestKey();
    ASSERT_TRUE(o.ok);
    Key priv(TK_KI_RSAPrivateBER, o.pkcs8), pub(TK_KI_RSAPublicBER, o.spki);
    const unsigned char digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Alg md2(TK_AI_MD2), md5(TK_AI_MD5);
    unsigned char sig[128];
    unsigned sig_len = 0;
    Alg encrypt(TK_AI_RSAPrivatePKCS1);
    // The algorithm passed here is signed along with the 16 bytes, and the recovery cases below
    // depend on that.
    ASSERT_EQ(0, TK_SignDigest(encrypt.a, sig, &sig_len, sizeof sig, digest, 16, md2.a, priv.k,
                               nullptr, nullptr));
    unsigned char out[16];
    unsigned out_len = 0;
    {
        Alg decrypt(TK_AI_RSAPublicPKCS1);
        EXPECT_EQ(0, TK_RecoverSignedDigest(out, &out_len, sizeof out, decrypt.a, pub.k, sig,
                                            sig_len, md2.a, nullptr, nullptr));
        EXPECT_EQ(Hex(digest, 16), Hex(out, out_len));
    }
    {
        Alg decrypt(TK_AI_RSAPublicPKCS1);
        // Same signature and key as the passing case; only the expected algorithm differs, so that
        // alone must cause the failure.
        EXPECT_EQ(TK_E_MESSAGE_SIGNATURE,
                  TK_RecoverSignedDigest(out, &out_len, sizeof out, decrypt.a, pub.k, sig, sig_len,
                                         md5.a, nullptr, nullptr));
    }
    {
        Alg decrypt(TK_AI_RSAPublicPKCS1);
        // The limit of 15 is one byte short of the 16-byte digest.
        EXPECT_EQ(TK_E_OUTPUT_LEN, TK_RecoverSignedDigest(out, &out_len, 15, decrypt.a, pub.k, sig,
                                                          sig_len, md2.a, nullptr, nullptr));
    }
    // The same bytes as openssl's PKCS #1 signature of that DigestInfo.
    tk_test::TempFile info;
    info.Write(tk_test::Unhex("3020300c06082a864886f70d020205000410" + Hex(digest, 16)));
    int status = -1;
    // PKCS #1 v1.5 signature padding has no random part, so the same key and DigestInfo must give
    // identical bytes.
    Bytes theirs = tk_test::Run("openssl pkeyutl -sign -inkey " + o.pem.path + " -in " + info.path,
                                {}, &status);
    ASSERT_EQ(0, status);
    EXPECT_EQ(Hex(theirs), Hex(sig, sig_len));
}

TEST(OneCallOperations, DigestsCiphersAndLists) {
    unsigned char out[64];
    unsigned len = 0;
    TK_Item abc = {(unsigned char *)"abc", 3};
    ASSERT_EQ(0, TK_ComputeDigest(TK_AI_MD5, out, &len, sizeof out, &abc, nullptr, nullptr));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(out, len));
    // Eight bytes cannot hold the 16-byte MD5 result, and this call reports that as an unsupported
    // digest, not as TK_E_OUTPUT_LEN.
    EXPECT_EQ(TK_E_DIGEST_ALG_UNSUPPORTED,
              TK_ComputeDigest(TK_AI_MD5, out, &len, 8, &abc, nullptr, nullptr));

    // Encrypt and decrypt with a key; a buffer too small is 301.
    unsigned char iv[8] = {}, key_bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TK_KeyObject *key = nullptr;
    TK_CreateKey(&key);
    TK_SetKeyInfo(key, TK_KI_DESKey, key_bytes);
    // Separate objects with the same IV let each operation start from a fresh cipher state.
    Alg enc(TK_AI_DES_CBCPad, iv), dec(TK_AI_DES_CBCPad, iv), small(TK_AI_DES_CBCPad, iv);
    TK_Item text = {(unsigned char *)"eight!!!", 8};
    ASSERT_EQ(
        0, TK_EncryptWithKey(enc.a, key, out, &len, sizeof out, &text, nullptr, nullptr, nullptr));
    // Padding adds a whole block when the text already fills one: 8 bytes become 8 + 8 = 16.
    EXPECT_EQ(16u, len);
    TK_Item cipher = {out, len};
    unsigned char plain[32];
    unsigned plain_len = 0;
    ASSERT_EQ(0, TK_DecryptWithKey(dec.a, key, plain, &plain_len, sizeof plain, &cipher, nullptr,
                                   nullptr, nullptr));
    EXPECT_EQ("eight!!!", std::string((char *)plain, plain_len));
    // The padded output needs 16 bytes, so a limit of 8 must be refused.
    EXPECT_EQ(TK_E_OUTPUT_LEN, TK_EncryptWithKey(small.a, key, plain, &plain_len, 8, &text, nullptr,
                                                 nullptr, nullptr));
    TK_DestroyKey(&key);

    // Algorithm lists: the first type that takes the parameter binds.
    const TK_AIType deks[] = {TK_AI_DES_CBC_PEM, TK_AI_RC2_CBC_PEM, nullptr};
    Alg none, des;
    EXPECT_EQ(TK_AE_AI_FORM, TK_SetAlgorithmFromList(none.a, "RSA", deks));
    ASSERT_EQ(0, TK_SetAlgorithmFromList(des.a, "DES-CBC,0123456789ABCDEF", deks));
    void *text_form = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmFromList(&text_form, des.a, deks));
    EXPECT_STREQ("DES-CBC,0123456789ABCDEF", static_cast<char *>(text_form));
    const TK_AIType digests[] = {TK_AI_RSA_MD2_PEM, TK_AI_RSA_MD5_PEM, nullptr};
    // The bound DES algorithm is not among these types, so it has no text form to return.
    EXPECT_EQ(TK_AE_AI_FORM, TK_GetAlgorithmFromList(&text_form, des.a, digests));
}

}  // namespace
