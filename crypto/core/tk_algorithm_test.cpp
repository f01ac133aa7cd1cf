/*
 * Drives the toolkit through its public calls and checks status codes as well as results: binding
 * information to algorithm and key objects, reading it back in other forms, choosing methods, and
 * running digests, random generation, key generation and Diffie-Hellman agreement. The flows keep
 * one order: create an object, set its information, initialise it with a chooser, then update,
 * finalise or generate. Known answers, a key from openssl and openssl commands give an outside
 * check on the output. Two tests make allocations fail at successive points and accept only
 * success or TK_AE_MEMORY.
 */
#include "crypto/core/tk_algorithm.h"

#include <gtest/gtest.h>

#include "crypto/core/tk_method_internal.h"
#include "crypto/core/tk_testing.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/openssl_key.h"

using tk_test::Alg;
using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Key;

namespace {

// Copies the bytes out, so the result stays valid when the item's owner goes away or the pointer
// to it is reused.
Bytes ItemBytes(const TK_Item &i) { return Bytes(i.data, i.data + i.len); }

TEST(AlgorithmObject, BindsOnceAndAnswersItsForms) {
    Alg alg;
    void *params = nullptr;
    EXPECT_EQ(TK_AE_NO_ALGORITHM_INFO, TK_GetAlgorithmInfo(&params, alg.a, TK_AI_MD5));
    ASSERT_EQ(0, TK_SetAlgorithmInfo(alg.a, TK_AI_MD5, nullptr));
    // An object takes its information once: even the same type with the same null parameter is
    // refused the second time.
    EXPECT_EQ(TK_AE_ALGORITHM_INFO_SET, TK_SetAlgorithmInfo(alg.a, TK_AI_MD5, nullptr));
    EXPECT_EQ(0, TK_GetAlgorithmInfo(&params, alg.a, TK_AI_MD5));
    // Once something is bound, asking for an unrelated form is a form error, distinct from the "no
    // information" answer an empty object gave above.
    EXPECT_EQ(TK_AE_AI_FORM, TK_GetAlgorithmInfo(&params, alg.a, TK_AI_MD2));
    EXPECT_EQ(TK_AE_ALGORITHM_OBJ, TK_SetAlgorithmInfo(nullptr, TK_AI_MD5, nullptr));
    uint32_t short_mac = 1;
    Alg mac;
    // The object is fresh, so this refusal comes from the parameter value 1 and not from earlier
    // information.
    EXPECT_EQ(TK_AE_PARAMETER, TK_SetAlgorithmInfo(mac.a, TK_AI_KeyedMAC, &short_mac));
}

TEST(KeyObject, RefusesMisuse) {
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TK_Item item = {bytes, 8};
    EXPECT_EQ(TK_AE_KEY_OBJ, TK_SetKeyInfo(nullptr, TK_KI_Item, &item));
    Key key;
    void *data = nullptr;
    EXPECT_EQ(TK_AE_NO_KEY_INFO, TK_GetKeyInfo(&data, key.k, TK_KI_Item));
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_Item, &item));
    EXPECT_EQ(TK_AE_KEY_INFO_SET, TK_SetKeyInfo(key.k, TK_KI_Item, &item));
    // Destroying a null handle counts as success, so cleanup code need not test for it first.
    TK_KeyObject *none = nullptr;
    EXPECT_EQ(0, TK_DestroyKey(&none));
}

TEST(KeyObject, DESKeyForms) {
    // Each byte has exactly one bit set, so the whole key already has odd parity.
    unsigned char eight[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    // Same bytes except the last: 0x03 has two ones, which breaks odd parity in that byte alone.
    unsigned char even[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x03};
    // The des and parity members are the statuses expected when the raw item is read as a DES key
    // and as a DES key with parity. Seven bytes fail both; eight bytes with one even byte fail
    // only the parity form.
    struct {
        unsigned char *bytes;
        unsigned len;
        int des;
        int parity;
    } cases[] = {
        {eight, 8, 0, 0}, {eight, 7, TK_AE_KI_FORM, TK_AE_KI_FORM}, {even, 8, 0, TK_AE_KI_FORM}};
    for (auto &c : cases) {
        Key key;
        TK_Item item = {c.bytes, c.len};
        ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_Item, &item));
        void *data = nullptr;
        EXPECT_EQ(c.des, TK_GetKeyInfo(&data, key.k, TK_KI_DESKey));
        EXPECT_EQ(c.parity, TK_GetKeyInfo(&data, key.k, TK_KI_DESKeyParity));
    }
    // Given with parity set, every byte comes back with an odd number of ones.
    Key key;
    // Setting through the parity form corrects the key instead of refusing it, unlike reading a
    // raw item through that form above.
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_DESKeyParity, even));
    void *data = nullptr;
    ASSERT_EQ(0, TK_GetKeyInfo(&data, key.k, TK_KI_DESKey));
    // Only the last byte changes: 0x03 loses its low bit and becomes 0x02, while 0x01 to 0x40 were
    // odd already.
    EXPECT_EQ("0102040810204002", Hex(static_cast<unsigned char *>(data), 8));
}

TEST(KeyObject, OpenSSLKeyConvertsToTheSamePublicKey) {
    const tk_test::OpenSSLKey &ossl = tk_test::TestKey();
    ASSERT_TRUE(ossl.ok);
    Key key;
    // TK_Item holds a non-const pointer, hence the cast; the key object is given openssl's own
    // buffer and its length.
    TK_Item der = {const_cast<unsigned char *>(ossl.pkcs8.data()), (unsigned)ossl.pkcs8.size()};
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &der));
    void *data = nullptr;
    // The public encoding is derived from the private key and must match openssl's byte for byte,
    // which also fixes the algorithm identifier and the integer encoding.
    ASSERT_EQ(0, TK_GetKeyInfo(&data, key.k, TK_KI_RSAPublicBER));
    EXPECT_EQ(Hex(ossl.spki), Hex(ItemBytes(*static_cast<TK_Item *>(data))));
    void *again = nullptr;
    EXPECT_EQ(0, TK_GetKeyInfo(&again, key.k, TK_KI_RSAPublicBER));
    EXPECT_EQ(data, again);  // cached
    for (TK_KIType form :
         {TK_KI_RSAPublic, TK_KI_RSAPrivate, TK_KI_RSAPrivateCRT, TK_KI_RSAPrivateComponents})
        EXPECT_EQ(0, TK_GetKeyInfo(&data, key.k, form));
    // Written back, the private key is the DER openssl wrote.
    Key copy;
    // Goes through the component form into a second object, so the encoding compared below has to
    // be rebuilt from the integers and cannot be the input handed back.
    ASSERT_EQ(0, TK_GetKeyInfo(&data, key.k, TK_KI_RSAPrivateComponents));
    ASSERT_EQ(0, TK_SetKeyInfo(copy.k, TK_KI_RSAPrivateComponents, data));
    ASSERT_EQ(0, TK_GetKeyInfo(&data, copy.k, TK_KI_RSAPrivateBER));
    EXPECT_EQ(Hex(ossl.pkcs8), Hex(ItemBytes(*static_cast<TK_Item *>(data))));

    // A public key alone gives no private form.
    Key pub;
    TK_Item spki = {const_cast<unsigned char *>(ossl.spki.data()), (unsigned)ossl.spki.size()};
    ASSERT_EQ(0, TK_SetKeyInfo(pub.k, TK_KI_RSAPublicBER, &spki));
    EXPECT_EQ(0, TK_GetKeyInfo(&data, pub.k, TK_KI_RSAPublic));
    EXPECT_EQ(TK_AE_KI_FORM, TK_GetKeyInfo(&data, pub.k, TK_KI_RSAPrivate));
    EXPECT_EQ(TK_AE_KI_FORM, TK_GetKeyInfo(&data, pub.k, TK_KI_RSAPrivateBER));
}

TEST(KeyObject, IntegersLoseLeadingZeros) {
    // Both integers carry leading zeros, and the exponent also has an inner zero that must
    // survive: 00 01 00 01 becomes 01 00 01.
    unsigned char n[] = {0, 0, 0xc5, 0x01}, e[] = {0, 1, 0, 1};
    TK_RSAPublicKey pub = {{n, 4}, {e, 4}};
    Key key;
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_RSAPublic, &pub));
    void *data = nullptr;
    ASSERT_EQ(0, TK_GetKeyInfo(&data, key.k, TK_KI_RSAPublic));
    TK_RSAPublicKey *stored = static_cast<TK_RSAPublicKey *>(data);
    // The top bit of 0xc5 is set, yet the stored integer has no sign byte in front; that zero
    // belongs to the DER encoding.
    EXPECT_EQ("c501", Hex(stored->modulus.data, stored->modulus.len));
    EXPECT_EQ("010001", Hex(stored->exponent.data, stored->exponent.len));
    // Checks just that an encoding can be made from the stripped integers.
    ASSERT_EQ(0, TK_GetKeyInfo(&data, key.k, TK_KI_RSAPublicBER));
}

TEST(KeyObject, BrokenKeyDataIsRefused) {
    const tk_test::OpenSSLKey &ossl = tk_test::TestKey();
    ASSERT_TRUE(ossl.ok);
    // One cut drops the last byte and the other keeps 20 bytes. In both, the outer DER length
    // promises more than the item holds.
    for (size_t cut : {ossl.pkcs8.size() - 1, (size_t)20}) {
        Key key;
        TK_Item der = {const_cast<unsigned char *>(ossl.pkcs8.data()), (unsigned)cut};
        EXPECT_EQ(TK_AE_ENCODING, TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &der));
    }
    Key key;
    // A complete public key encoding this time: the lengths agree, but the structure is not that
    // of a private key.
    TK_Item der = {const_cast<unsigned char *>(ossl.spki.data()), (unsigned)ossl.spki.size()};
    EXPECT_EQ(TK_AE_ENCODING, TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &der));
}

// ---- Methods and choosers ----

TEST(Chooser, NoEntryForTheAlgorithm) {
    Alg alg;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(alg.a, TK_AI_MD2, nullptr));
    EXPECT_EQ(TK_AE_NO_METHOD, TK_DigestInit(alg.a, nullptr, TK_MD5Chooser, nullptr));
    // The failed init left nothing chosen, so an update is refused even with no data.
    EXPECT_EQ(TK_AE_NOT_INITIALIZED, TK_DigestUpdate(alg.a, nullptr, 0, nullptr));
    // The kind of operation is checked too: asking a digest algorithm to encrypt reports the kind,
    // not a missing chooser entry.
    EXPECT_EQ(TK_AE_METHOD_KIND, TK_EncryptInit(alg.a, nullptr, TK_MD5Chooser, nullptr));

    Alg rc4;
    Key key;
    unsigned char k[5] = {1, 2, 3, 4, 5};
    TK_Item item = {k, 5};
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_Item, &item));
    ASSERT_EQ(0, TK_SetAlgorithmInfo(rc4.a, TK_AI_RC4, nullptr));
    // A chooser holding just the decrypting entry does not serve encryption. The next line shows
    // that this failure does not stop a later init of the same object.
    EXPECT_EQ(TK_AE_NO_METHOD, TK_EncryptInit(rc4.a, key.k, TK_RC4DecryptChooser, nullptr));
    EXPECT_EQ(0, TK_EncryptInit(rc4.a, key.k, TK_RC4EncryptChooser, nullptr));
}

TEST(Chooser, SkipsAnEntryWhoseKeyFormIsMissing) {
    // An entry for DES-CBC that wants a triple-DES key comes first.
    const TK_MethodEntry wants_ede3 = {TK_ME_DESCBCEncrypt.ai, 1, &TK_KID_DES_EDE3Key,
                                       TK_ME_DESCBCEncrypt.table};
    // Choosers are arrays of entry pointers ended by a null pointer. Both entries name the same
    // algorithm and method table here and differ in the key form they want.
    const TK_MethodEntry *const chooser[] = {&wants_ede3, &TK_ME_DESCBCEncrypt, nullptr};
    const TK_MethodEntry *const only_first[] = {&wants_ede3, nullptr};
    unsigned char iv[8] = {}, k[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    Key key;
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_DESKey, k));
    Alg des;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(des.a, TK_AI_DES_CBC, iv));
    // With no other entry to try, the key form error of the skipped entry becomes the result, not
    // TK_AE_NO_METHOD.
    EXPECT_EQ(TK_AE_KI_FORM, TK_EncryptInit(des.a, key.k, only_first, nullptr));
    ASSERT_EQ(0, TK_EncryptInit(des.a, key.k, chooser, nullptr));
    // FIPS 81 example: "Now is t" under 0123456789abcdef is 3fa40e8a984d4815.
    unsigned char k2[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    Key key2;
    ASSERT_EQ(0, TK_SetKeyInfo(key2.k, TK_KI_DESKey, k2));
    // Initialising again replaces the first key. The IV is zero, so CBC's XOR leaves the first
    // block unchanged and the output equals plain DES of that block.
    ASSERT_EQ(0, TK_EncryptInit(des.a, key2.k, chooser, nullptr));
    unsigned char out[8];
    unsigned n = 0;
    ASSERT_EQ(
        0, TK_EncryptUpdate(des.a, out, &n, 8, reinterpret_cast<const unsigned char *>("Now is t"),
                            8, nullptr, nullptr));
    EXPECT_EQ("3fa40e8a984d4815", Hex(out, n));
}

TEST(Digest, FinalCapacityAndReuse) {
    Alg md5;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(md5.a, TK_AI_MD5, nullptr));
    ASSERT_EQ(0, TK_DigestInit(md5.a, nullptr, TK_ToolkitChooser, nullptr));
    unsigned char out[16];
    unsigned n = 0;
    ASSERT_EQ(0,
              TK_DigestUpdate(md5.a, reinterpret_cast<const unsigned char *>("xyz"), 3, nullptr));
    // A buffer one byte short is refused, but n still reports the 16 bytes needed, and the call
    // can be repeated with enough room.
    EXPECT_EQ(TK_AE_OUTPUT_LEN, TK_DigestFinal(md5.a, out, &n, 15, nullptr));
    EXPECT_EQ(16u, n);
    ASSERT_EQ(0, TK_DigestFinal(md5.a, out, &n, 16, nullptr));
    // No new init after Final: the object has gone back to its start state. The expected value is
    // the MD5 of "abc" alone, so "xyz" must have left no trace.
    ASSERT_EQ(0,
              TK_DigestUpdate(md5.a, reinterpret_cast<const unsigned char *>("abc"), 3, nullptr));
    ASSERT_EQ(0, TK_DigestFinal(md5.a, out, &n, 16, nullptr));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(out, n));
}

TEST(Random, NeedsInitAndAnObject) {
    Alg r;
    unsigned char out[4];
    EXPECT_EQ(TK_AE_RANDOM_OBJ, TK_RandomGenerate(nullptr, out, 4, nullptr));
    ASSERT_EQ(0, TK_SetAlgorithmInfo(r.a, TK_AI_MD5Random, nullptr));
    // Three states are told apart: no object, an object bound but not initialised, and one that is
    // ready.
    EXPECT_EQ(TK_AE_RANDOM_NOT_INITIALIZED, TK_RandomGenerate(r.a, out, 4, nullptr));
    ASSERT_EQ(0, TK_RandomInit(r.a, TK_MD5RandomChooser, nullptr));
    // Generation succeeds without any seed having been fed in; this checks the call order, not the
    // quality of the output.
    EXPECT_EQ(0, TK_RandomGenerate(r.a, out, 4, nullptr));
}

TEST(KeyGeneration, MakesAPairThatConvertsAndAgrees) {
    Alg random, gen;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(random.a, TK_AI_MD5Random, nullptr));
    ASSERT_EQ(0, TK_RandomInit(random.a, TK_ToolkitChooser, nullptr));
    // A fixed seed, first byte 7 and the rest zero, gives the generator the same seed input on
    // each run.
    unsigned char seed[32] = {7};
    ASSERT_EQ(0, TK_RandomUpdate(random.a, seed, sizeof seed, nullptr));
    // Big-endian 01 00 01 is the public exponent 65537; the 512 beside it in the parameters is the
    // modulus size in bits.
    unsigned char e[] = {1, 0, 1};
    TK_RSAKeyGenParams params = {512, {e, 3}};
    ASSERT_EQ(0, TK_SetAlgorithmInfo(gen.a, TK_AI_RSAKeyGen, &params));
    ASSERT_EQ(0, TK_GenerateInit(gen.a, TK_ToolkitChooser, nullptr));
    Key pub, priv;
    ASSERT_EQ(0, TK_GenerateKeypair(gen.a, pub.k, priv.k, random.a, nullptr));
    void *der = nullptr;
    ASSERT_EQ(0, TK_GetKeyInfo(&der, priv.k, TK_KI_RSAPrivateBER));
    // Copied at once because der is reused for the public key at the end of the test.
    Bytes pkcs8 = ItemBytes(*static_cast<TK_Item *>(der));
    // openssl accepts the generated key as consistent.
    tk_test::TempFile f;
    f.Write(pkcs8);
    int status = -1;
    // The exit status decides the result; the command's text is kept to explain a failure.
    std::string out =
        tk_test::RunText("openssl rsa -inform DER -check -noout -in " + f.path, "", &status);
    EXPECT_EQ(0, status) << out;
    ASSERT_EQ(0, TK_GetKeyInfo(&der, pub.k, TK_KI_RSAPublic));
}

TEST(AlgorithmObject, OutOfMemoryIsReported) {
    // The rising skip value moves the failure to a later allocation on each pass, so creation and
    // parameter binding both get hit.
    for (int skip = 0; skip < 4; skip++) {
        TK_AlgorithmObject *a = nullptr;
        TK_TestFailAllocation(skip);
        int status = TK_CreateAlgorithm(&a);
        if (status == 0) status = TK_SetAlgorithmInfo(a, TK_AI_DES_CBCPad, "12345678");
        // Failures are switched off before the checks and the cleanup, so that gtest's reporting
        // and the destroy call run normally.
        TK_TestFailAllocation(-1);
        EXPECT_TRUE(status == 0 || status == TK_AE_MEMORY) << status;
        TK_DestroyAlgorithm(&a);
    }
}

}  // namespace

namespace {

// Every allocation of a flow fails once in turn: the flow answers 518 (or
// gets through), and nothing leaks or breaks.
TEST(OutOfMemory, KeyConversionSignatureAndIdentifiers) {
    const tk_test::OpenSSLKey &ossl = tk_test::TestKey();
    ASSERT_TRUE(ossl.ok);
    // Runs one long chain and returns the first error. Later toolkit calls are guarded by status,
    // while the objects are still constructed and destroyed, which puts their cleanup under test
    // as well.
    auto flow = [&]() -> int {
        Key key;
        // The wrapper's constructor cannot return a status, so a null handle is how a failed
        // creation shows.
        if (!key.k) return TK_AE_MEMORY;
        TK_Item der = {const_cast<unsigned char *>(ossl.pkcs8.data()), (unsigned)ossl.pkcs8.size()};
        int status = TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &der);
        void *data = nullptr;
        if (status == 0) status = TK_GetKeyInfo(&data, key.k, TK_KI_RSAPublicBER);
        Alg sig;
        if (!sig.a) return TK_AE_MEMORY;
        if (status == 0) status = TK_SetAlgorithmInfo(sig.a, TK_AI_MD5WithRSA, nullptr);
        if (status == 0) status = TK_SignInit(sig.a, key.k, TK_ToolkitChooser, nullptr);
        unsigned char out[128];
        unsigned n = 0;
        // No update came before, so this signs the digest of an empty message; 128 bytes hold a
        // signature for a modulus of up to 1024 bits.
        if (status == 0) status = TK_SignFinal(sig.a, out, &n, sizeof out, nullptr, nullptr);
        Alg des;
        if (!des.a) return TK_AE_MEMORY;
        if (status == 0)
            status = TK_SetAlgorithmInfo(des.a, TK_AI_DES_CBC_PEM, "DES-CBC,0123456789ABCDEF");
        // Asks for a different form from the one that was set, so the conversion has to run and
        // make its own allocations.
        if (status == 0) status = TK_GetAlgorithmInfo(&data, des.a, TK_AI_DES_CBC_BER);
        Alg rc2;
        unsigned char iv[8] = {};
        TK_RC2Params p = {40, iv};
        if (!rc2.a) return TK_AE_MEMORY;
        if (status == 0) status = TK_SetAlgorithmInfo(rc2.a, TK_AI_RC2_CBCPad, &p);
        if (status == 0) status = TK_GetAlgorithmInfo(&data, rc2.a, TK_AI_RC2_CBC_PEM);
        return status;
    };
    // The chain must first work without injected failures; otherwise an ordinary error could not
    // be told from an injected one.
    ASSERT_EQ(0, flow());
    int failures = 0;
    for (int skip = 0; skip < 400; skip++) {
        TK_TestFailAllocation(skip);
        int status = flow();
        TK_TestFailAllocation(-1);
        EXPECT_TRUE(status == 0 || status == TK_AE_MEMORY) << skip << ": " << status;
        if (status == TK_AE_MEMORY) failures++;
    }
    // Guards against an empty test: were the injection to stop working, each pass would return 0
    // and the loop alone would still succeed.
    EXPECT_GT(failures, 20);
}

}  // namespace

namespace {

TEST(KeyAgreement, TwoPartiesAgree) {
    // The 768-bit MODP group of RFC 2409, base 2.
    Bytes prime = tk_test::Unhex(
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E"
        "3404DD"
        "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A63A3620FFFFFFFFFF"
        "FFFFFF");
    unsigned char two = 2;
    TK_DHKeyAgreeParams params = {{prime.data(), (unsigned)prime.size()}, {&two, 1}, 160};
    Alg random;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(random.a, TK_AI_MD5Random, nullptr));
    ASSERT_EQ(0, TK_RandomInit(random.a, TK_FullChooser, nullptr));
    unsigned char seed[16] = {42};
    ASSERT_EQ(0, TK_RandomUpdate(random.a, seed, sizeof seed, nullptr));
    Alg a, b;
    // Both parties bind the same prime and base; without a common group the two secrets would not
    // match.
    for (Alg *party : {&a, &b}) {
        ASSERT_EQ(0, TK_SetAlgorithmInfo(party->a, TK_AI_DHKeyAgree, &params));
        ASSERT_EQ(0, TK_KeyAgreeInit(party->a, TK_FullChooser, nullptr));
    }
    // 96 bytes is the 768-bit prime's length, which bounds the public values and the shared
    // secret.
    unsigned char ya[96], yb[96], za[96], zb[96];
    unsigned na = 0, nb = 0, ka = 0, kb = 0;
    // Both first phases come before either second phase, since each side needs the other's public
    // value. They draw from one random object in turn, so the private values should differ.
    ASSERT_EQ(0, TK_KeyAgreePhase1(a.a, ya, &na, sizeof ya, random.a, nullptr));
    ASSERT_EQ(0, TK_KeyAgreePhase1(b.a, yb, &nb, sizeof yb, random.a, nullptr));
    ASSERT_EQ(0, TK_KeyAgreePhase2(a.a, za, &ka, sizeof za, yb, nb, nullptr));
    ASSERT_EQ(0, TK_KeyAgreePhase2(b.a, zb, &kb, sizeof zb, ya, na, nullptr));
    EXPECT_EQ(96u, ka);
    EXPECT_EQ(Hex(za, ka), Hex(zb, kb));
    EXPECT_NE(Hex(ya, na), Hex(yb, nb));
    // A private-value length not below the prime's is refused.
    TK_DHKeyAgreeParams too_long = params;
    // The copied structure still points at the same prime and base; just the length changes, to
    // exactly the prime's 768 bits, the smallest value that must fail.
    too_long.private_bits = 768;
    EXPECT_EQ(TK_AE_ENCODING, TK_SetAlgorithmInfo(Alg().a, TK_AI_DHKeyAgree, &too_long));
}

}  // namespace

namespace {

TEST(KeyGeneration, DiffieHellmanParametersBindTheAgreement) {
    Alg random, gen, result;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(random.a, TK_AI_MD5Random, nullptr));
    ASSERT_EQ(0, TK_RandomInit(random.a, TK_FullChooser, nullptr));
    unsigned char seed[16] = {9};
    ASSERT_EQ(0, TK_RandomUpdate(random.a, seed, sizeof seed, nullptr));
    TK_DHParamGenParams params = {256, 128};
    ASSERT_EQ(0, TK_SetAlgorithmInfo(gen.a, TK_AI_DHParamGen, &params));
    ASSERT_EQ(0, TK_GenerateInit(gen.a, TK_FullChooser, nullptr));
    // The result object starts empty: generation binds the new parameters to it, and it can then
    // serve as an agreement object without being set by hand.
    ASSERT_EQ(0, TK_GenerateParameters(gen.a, result.a, random.a, nullptr));
    void *agreed = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&agreed, result.a, TK_AI_DHKeyAgree));
    TK_DHKeyAgreeParams *dh = static_cast<TK_DHKeyAgreeParams *>(agreed);
    // 256 bits requested gives 32 bytes, so the prime has its full length with no leading zero
    // byte.
    EXPECT_EQ(32u, dh->prime.len);
    // The prime is one openssl also finds prime.
    int status = -1;
    std::string out =
        tk_test::RunText("openssl prime -hex " + Hex(dh->prime.data, dh->prime.len), "", &status);
    EXPECT_NE(std::string::npos, out.find("is prime")) << out;
    // Using the generated object directly shows that its parameters are accepted by the agreement
    // method, not merely readable.
    ASSERT_EQ(0, TK_KeyAgreeInit(result.a, TK_FullChooser, nullptr));
    unsigned char y[32];
    unsigned n = 0;
    EXPECT_EQ(0, TK_KeyAgreePhase1(result.a, y, &n, sizeof y, random.a, nullptr));
}

}  // namespace
