/*
 * Exercises RSA PKCS #1 encryption and signatures, DES CBC padding, password-based encryption and
 * Base64, checking results against openssl, Pycryptodome and coreutils run as outside programs.
 * The helpers Crypt, Sign, Verify and Base64 each take a fresh algorithm object through set info,
 * init, update and final, in that order, and return or store the first non-zero status, so a test
 * can compare it with an expected TK_AE code. Tests that need RSA build a Keys and stop unless its
 * ok flag is set. Malformed blocks are made with the raw RSA or unpadded CBC algorithms and then
 * handed to the padded ones, which must refuse them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crypto/core/tk_algorithm.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/openssl_key.h"

using tk_test::Alg;
using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Key;

namespace {

// A generator for padding bytes with a fixed seed, so that a failure repeats.
struct Random : Alg {
    // The algorithm must be chosen and initialised before the seed goes in, and the seed must go
    // in before the object is passed to Crypt as its random source.
    Random() {
        TK_SetAlgorithmInfo(a, TK_AI_MD5Random, nullptr);
        TK_RandomInit(a, TK_ToolkitChooser, nullptr);
        unsigned char seed[64];
        // The cast keeps the low eight bits, so the seed runs 11, 48, 85 and so on; at i = 7 the
        // value 270 wraps to 14. Since 37 is odd, the 64 bytes are all different.
        for (size_t i = 0; i < sizeof seed; i++) seed[i] = (unsigned char)(i * 37 + 11);
        TK_RandomUpdate(a, seed, sizeof seed, nullptr);
    }
};

// The test key, private (from openssl's PKCS #8) and public (from its SPKI).
struct Keys {
    Key priv, pub;
    // Modulus length in bytes, which is also the size of every RSA block built or checked in these
    // tests. It is read back from the imported public key, so the tests adapt to whatever size the
    // test key has.
    unsigned k = 0;
    bool ok = false;
    Keys() {
        const tk_test::OpenSSLKey &o = tk_test::TestKey();
        if (!o.ok) return;
        // TK_Item holds a non-const pointer, hence the const_cast. Both items only point into the
        // buffers of the shared test key; nothing is copied here.
        TK_Item p8 = {const_cast<unsigned char *>(o.pkcs8.data()), (unsigned)o.pkcs8.size()};
        TK_Item spki = {const_cast<unsigned char *>(o.spki.data()), (unsigned)o.spki.size()};
        ok = TK_SetKeyInfo(priv.k, TK_KI_RSAPrivateBER, &p8) == 0 &&
             TK_SetKeyInfo(pub.k, TK_KI_RSAPublicBER, &spki) == 0;
        void *data = nullptr;
        if (ok && TK_GetKeyInfo(&data, pub.k, TK_KI_RSAPublic) == 0)
            k = static_cast<TK_RSAPublicKey *>(data)->modulus.len;
    }
};

// Runs one whole encryption or decryption. The contents of *out mean something only when the
// result is 0. The input and *out must be different objects, because *out is overwritten with
// zeros before the input is read.
int Crypt(bool encrypt, TK_AIType ai, const void *params, TK_KeyObject *key,
          TK_AlgorithmObject *random, const Bytes &in, Bytes *out,
          TK_Chooser chooser = TK_ToolkitChooser) {
    Alg alg;
    int status = TK_SetAlgorithmInfo(alg.a, ai, params);
    if (status) return status;
    status = encrypt ? TK_EncryptInit(alg.a, key, chooser, nullptr)
                     : TK_DecryptInit(alg.a, key, chooser, nullptr);
    if (status) return status;
    // The extra 300 bytes matter most for short input: an empty RSA message still produces a full
    // block of k bytes, so room cannot be a multiple of the input size.
    out->assign(in.size() + 300, 0);
    unsigned n = 0, tail = 0;
    status = encrypt ? TK_EncryptUpdate(alg.a, out->data(), &n, (unsigned)out->size(), in.data(),
                                        (unsigned)in.size(), random, nullptr)
                     : TK_DecryptUpdate(alg.a, out->data(), &n, (unsigned)out->size(), in.data(),
                                        (unsigned)in.size(), random, nullptr);
    if (status) return status;
    // Final writes directly after the n bytes that update produced and is told only the room that
    // remains, so the result is n + tail bytes long.
    status = encrypt ? TK_EncryptFinal(alg.a, out->data() + n, &tail, (unsigned)out->size() - n,
                                       random, nullptr)
                     : TK_DecryptFinal(alg.a, out->data() + n, &tail, (unsigned)out->size() - n,
                                       random, nullptr);
    out->resize(status ? 0 : n + tail);
    return status;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Writes binary data as a Python expression, so that it can be pasted into a script without
// escaping. Empty data gives bytes.fromhex(''), which is still valid.
std::string PyHex(const Bytes &b) { return "bytes.fromhex('" + Hex(b) + "')"; }

// ---- PKCS #1 ----

TEST(PKCS1, EncryptionsDecryptWithOpenSSLAndPycryptodome) {
    Keys keys;
    ASSERT_TRUE(keys.ok);
    Random random;
    const tk_test::OpenSSLKey &o = tk_test::TestKey();
    // The longest message is k - 11 bytes, because the block also holds 00, 02, at least eight
    // padding bytes and a 00 separator. With k = 128 that is 117 bytes.
    for (size_t len : {(size_t)0, (size_t)1, (size_t)keys.k - 11}) {
        Bytes message(len);
        // The pattern contains a zero of its own: at i = 73 the value is 512, which is cut to 0. A
        // long message therefore also shows that decryption splits at the first zero after the
        // padding and not at a later one.
        for (size_t i = 0; i < len; i++) message[i] = (unsigned char)(i * 7 + 1);
        Bytes cipher;
        ASSERT_EQ(
            0, Crypt(true, TK_AI_RSAPublicPKCS1, nullptr, keys.pub.k, random.a, message, &cipher));
        ASSERT_EQ(keys.k, cipher.size());
        int status = -1;
        Bytes plain =
            tk_test::Run("openssl pkeyutl -decrypt -inkey " + o.pem.path, cipher, &status);
        EXPECT_EQ(0, status);
        EXPECT_EQ(Hex(message), Hex(plain));
        // On bad padding Pycryptodome returns the sentinel instead of raising an error, and its
        // hex would not match the message. The newline added to the expected text below comes from
        // print.
        std::string script =
            "from Cryptodome.PublicKey import RSA\n"
            "from Cryptodome.Cipher import PKCS1_v1_5\n"
            "key = RSA.import_key(open('" +
            o.pem.path +
            "','rb').read())\n"
            "print(PKCS1_v1_5.new(key).decrypt(" +
            PyHex(cipher) + ", b'SENTINEL').hex())\n";
        EXPECT_EQ(Hex(message) + "\n", tk_test::Python(script, "", &status));
        // And back through our private key.
        Bytes back;
        ASSERT_EQ(
            0, Crypt(false, TK_AI_RSAPrivatePKCS1, nullptr, keys.priv.k, nullptr, cipher, &back));
        EXPECT_EQ(Hex(message), Hex(back));
    }
    // What openssl encrypts, we decrypt.
    Bytes message = Text("attack at dawn");
    int status = -1;
    Bytes cipher = tk_test::Run("openssl pkeyutl -encrypt -pubin -inkey " + o.public_pem.path,
                                message, &status);
    ASSERT_EQ(0, status);
    Bytes plain;
    ASSERT_EQ(0,
              Crypt(false, TK_AI_RSAPrivatePKCS1, nullptr, keys.priv.k, nullptr, cipher, &plain));
    EXPECT_EQ(Hex(message), Hex(plain));
}

TEST(PKCS1, LimitsAndBadBlocks) {
    Keys keys;
    ASSERT_TRUE(keys.ok);
    Random random;
    Bytes out;
    // One byte over the limit: it would leave room for only seven padding bytes.
    EXPECT_EQ(TK_AE_INPUT_LEN, Crypt(true, TK_AI_RSAPublicPKCS1, nullptr, keys.pub.k, random.a,
                                     Bytes(keys.k - 10, 1), &out));
    // Public-key encryption needs random padding, so a null generator is refused. The private-key
    // direction that follows pads with fixed bytes and succeeds without one.
    EXPECT_EQ(TK_AE_RANDOM_OBJ,
              Crypt(true, TK_AI_RSAPublicPKCS1, nullptr, keys.pub.k, nullptr, Bytes(5, 1), &out));
    EXPECT_EQ(0,
              Crypt(true, TK_AI_RSAPrivatePKCS1, nullptr, keys.priv.k, nullptr, Bytes(5, 1), &out));

    // Type 2 padding never holds a zero byte: look at the raw block.
    Bytes cipher, block;
    // With a one-byte message the block must read 00 02, then k - 4 padding bytes, then 00 at
    // index k - 2 and the message at k - 1. The raw private-key operation exposes it with the
    // padding still in place.
    ASSERT_EQ(0, Crypt(true, TK_AI_RSAPublicPKCS1, nullptr, keys.pub.k, random.a, Bytes(1, 0xaa),
                       &cipher));
    ASSERT_EQ(0, Crypt(false, TK_AI_RSAPrivateRaw, nullptr, keys.priv.k, nullptr, cipher, &block));
    ASSERT_EQ(keys.k, block.size());
    EXPECT_EQ(0, block[0]);
    EXPECT_EQ(2, block[1]);
    for (unsigned i = 2; i < keys.k - 2; i++) EXPECT_NE(0, block[i]) << i;
    EXPECT_EQ(0, block[keys.k - 2]);

    // A type 2 block with only seven padding bytes.
    Bytes bad(keys.k, 0x11);
    // Besides being part of the format, the leading zero keeps the block's value below the
    // modulus, as the raw operation requires.
    bad[0] = 0;
    bad[1] = 2;
    // Puts the separator at index 9, so that only indices 2 to 8 are padding, one fewer than the
    // minimum of eight.
    bad[9] = 0;
    ASSERT_EQ(0, Crypt(true, TK_AI_RSAPublicRaw, nullptr, keys.pub.k, nullptr, bad, &cipher));
    EXPECT_EQ(TK_AE_ENCODING,
              Crypt(false, TK_AI_RSAPrivatePKCS1, nullptr, keys.priv.k, nullptr, cipher, &out));
    bad[1] = 1;  // wrong block type for the private key
    ASSERT_EQ(0, Crypt(true, TK_AI_RSAPublicRaw, nullptr, keys.pub.k, nullptr, bad, &cipher));
    EXPECT_EQ(TK_AE_ENCODING,
              Crypt(false, TK_AI_RSAPrivatePKCS1, nullptr, keys.priv.k, nullptr, cipher, &out));
}

// ---- Signatures ----

Bytes Sign(TK_AIType ai, TK_KeyObject *key, const Bytes &data, int *status) {
    Alg alg;
    // Room for a modulus of up to 256 bytes; a larger test key would need more.
    Bytes sig(256);
    unsigned n = 0;
    *status = TK_SetAlgorithmInfo(alg.a, ai, nullptr);
    if (*status == 0) *status = TK_SignInit(alg.a, key, TK_ToolkitChooser, nullptr);
    if (*status == 0) *status = TK_SignUpdate(alg.a, data.data(), (unsigned)data.size(), nullptr);
    if (*status == 0)
        *status = TK_SignFinal(alg.a, sig.data(), &n, (unsigned)sig.size(), nullptr, nullptr);
    // If a step before the final one fails, n is still 0 and the caller gets an empty signature,
    // so the status must be checked first.
    sig.resize(n);
    return sig;
}

// Returns 0 only if every step succeeds. The tests expect a signature that does not match to give
// TK_AE_SIGNATURE, as opposed to a setup error.
int Verify(TK_AIType ai, TK_KeyObject *key, const Bytes &data, const Bytes &sig) {
    Alg alg;
    int status = TK_SetAlgorithmInfo(alg.a, ai, nullptr);
    if (status == 0) status = TK_VerifyInit(alg.a, key, TK_ToolkitChooser, nullptr);
    if (status == 0) status = TK_VerifyUpdate(alg.a, data.data(), (unsigned)data.size(), nullptr);
    if (status == 0)
        status = TK_VerifyFinal(alg.a, sig.data(), (unsigned)sig.size(), nullptr, nullptr);
    return status;
}

TEST(Signature, VerifiesWithOpenSSLAndPycryptodome) {
    Keys keys;
    ASSERT_TRUE(keys.ok);
    const tk_test::OpenSSLKey &o = tk_test::TestKey();
    Bytes data = Text("The quick brown fox jumps over the lazy dog");
    struct {
        TK_AIType ai;
        const char *hash;
    } cases[] = {{TK_AI_MD5WithRSA, "MD5"}, {TK_AI_MD2WithRSA, "MD2"}};
    for (auto &c : cases) {
        int status = -1;
        Bytes sig = Sign(c.ai, keys.priv.k, data, &status);
        ASSERT_EQ(0, status) << c.hash;
        EXPECT_EQ(0, Verify(c.ai, keys.pub.k, data, sig)) << c.hash;
        // Pycryptodome's verify raises an exception on a mismatch, so the script reaches its print
        // only for a good signature.
        std::string script =
            "from Cryptodome.PublicKey import RSA\n"
            "from Cryptodome.Signature import pkcs1_15\n"
            "from Cryptodome.Hash import " +
            std::string(c.hash) +
            "\n"
            "key = RSA.import_key(open('" +
            o.public_pem.path +
            "','rb').read())\n"
            "h = " +
            c.hash + ".new(" + PyHex(data) +
            ")\n"
            "pkcs1_15.new(key).verify(h, " +
            PyHex(sig) +
            ")\n"
            "print('verified')\n";
        EXPECT_EQ("verified\n", tk_test::Python(script, "", &status)) << c.hash;
        if (std::string(c.hash) == "MD5") {
            // openssl takes the signature as a file path, while the signed data is passed as the
            // command's input.
            tk_test::TempFile sigfile;
            sigfile.Write(sig);
            std::string out = tk_test::RunText(
                "openssl dgst -md5 -verify " + o.public_pem.path + " -signature " + sigfile.path,
                std::string(data.begin(), data.end()), &status);
            EXPECT_EQ(0, status) << out;
            // And an openssl signature verifies here.
            Bytes theirs = tk_test::Run("openssl dgst -md5 -sign " + o.pem.path, data, &status);
            ASSERT_EQ(0, status);
            EXPECT_EQ(0, Verify(c.ai, keys.pub.k, data, theirs));
        }
    }
    int status;
    Bytes md5sig = Sign(TK_AI_MD5WithRSA, keys.priv.k, data, &status);
    // The same signature must fail both when the digest algorithm differs and when the data
    // differs.
    EXPECT_EQ(TK_AE_SIGNATURE, Verify(TK_AI_MD2WithRSA, keys.pub.k, data, md5sig));
    EXPECT_EQ(TK_AE_SIGNATURE, Verify(TK_AI_MD5WithRSA, keys.pub.k, Text("other"), md5sig));
}

// A block that carries the right DigestInfo followed by extra bytes must not verify.
TEST(Signature, TrailingDataAfterTheDigestInfoIsRejected) {
    Keys keys;
    ASSERT_TRUE(keys.ok);
    Bytes data = Text("abc");
    // DigestInfo of MD5("abc").
    Bytes info =
        tk_test::Unhex("3020300c06082a864886f70d020505000410900150983cd24fb0d6963f7d28e17f72");
    // No extra bytes is the control case: it proves that the hand-built block is otherwise valid,
    // so the other two can fail only because of the added bytes.
    for (size_t extra : {(size_t)0, (size_t)1, (size_t)4}) {
        Bytes payload = info;
        payload.insert(payload.end(), extra, 0x00);
        // The padding shrinks as the payload grows, so the block is always k bytes. With k = 128
        // and four extra bytes, the payload is 38 bytes and this part is 90: 00, 01, 87 bytes of
        // ff, and 00.
        Bytes block(keys.k - payload.size(), 0xff);
        block[0] = 0;
        block[1] = 1;
        block.back() = 0;
        block.insert(block.end(), payload.begin(), payload.end());
        Bytes sig;
        ASSERT_EQ(0, Crypt(true, TK_AI_RSAPrivateRaw, nullptr, keys.priv.k, nullptr, block, &sig));
        EXPECT_EQ(extra ? TK_AE_SIGNATURE : 0, Verify(TK_AI_MD5WithRSA, keys.pub.k, data, sig))
            << extra;
    }
}

// ---- RFC 1423 padding ----

TEST(Padding, FullBlockOfEightsAndBadPadding) {
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8},
                  k[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    Key key;
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_DESKey, k));
    Bytes plain = Text("12345678"), cipher, raw;
    // Eight bytes already fill a DES block, yet padding must still be added or the decoder could
    // not tell it from data. A whole block of 08 follows, giving 16 bytes.
    ASSERT_EQ(0, Crypt(true, TK_AI_DES_CBCPad, iv, key.k, nullptr, plain, &cipher));
    ASSERT_EQ(16u, cipher.size());
    // Decrypting without padding removal leaves the padding visible.
    ASSERT_EQ(0, Crypt(false, TK_AI_DES_CBC, iv, key.k, nullptr, cipher, &raw));
    EXPECT_EQ(Hex(plain) + "0808080808080808", Hex(raw));
    Bytes back;
    ASSERT_EQ(0, Crypt(false, TK_AI_DES_CBCPad, iv, key.k, nullptr, cipher, &back));
    EXPECT_EQ(Hex(plain), Hex(back));
    // Three ways to be wrong: a count of 9 is larger than the block, a count of 0 is never
    // written, and a count of 2 must be preceded by another 02, not 03.
    for (const char *tail : {"0000000000000009", "0000000000000000", "0000000000000302"}) {
        Bytes bad = tk_test::Unhex(std::string("4142434445464748") + tail);
        ASSERT_EQ(0, Crypt(true, TK_AI_DES_CBC, iv, key.k, nullptr, bad, &cipher));
        EXPECT_EQ(TK_AE_ENCODING, Crypt(false, TK_AI_DES_CBCPad, iv, key.k, nullptr, cipher, &back))
            << tail;
    }
    ASSERT_EQ(0, Crypt(true, TK_AI_DES_CBC, iv, key.k, nullptr, Bytes(16, 0), &cipher));
    // Twelve bytes is not a multiple of the eight-byte block. Any non-zero status is accepted.
    cipher.resize(12);
    EXPECT_NE(0, Crypt(false, TK_AI_DES_CBCPad, iv, key.k, nullptr, cipher, &back));
}

// ---- PKCS #5 ----

TEST(PBE, AgreesWithPycryptodomePBKDF1) {
    unsigned char salt[8] = {0x78, 0x57, 0x8e, 0x5a, 0x5d, 0x63, 0xcb, 0x06};
    Bytes password = Text("password");
    Bytes message = Text("Now is the time for all good men");
    struct {
        TK_AIType ai;
        const char *hash;
        bool rc2;
        unsigned iterations;
        unsigned bits;
    } cases[] = {
        {TK_AI_PBE_MD5_DES, "MD5", false, 1, 0}, {TK_AI_PBE_MD5_DES, "MD5", false, 1000, 0},
        {TK_AI_PBE_MD2_DES, "MD2", false, 5, 0}, {TK_AI_PBE_MD5_RC2, "MD5", true, 7, 64},
        {TK_AI_PBE_MD2_RC2, "MD2", true, 2, 40},
    };
    for (auto &c : cases) {
        Key key;
        TK_Item item = {password.data(), (unsigned)password.size()};
        ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_Item, &item));
        // Both parameter structures are filled on each pass, and c.rc2 picks the one that matches
        // the algorithm. The cast to void * gives the two branches of that choice a common type.
        TK_PBEParams des = {salt, c.iterations};
        TK_PBERC2Params rc2 = {c.bits, salt, c.iterations};
        Bytes cipher, back;
        ASSERT_EQ(0, Crypt(true, c.ai, c.rc2 ? static_cast<void *>(&rc2) : &des, key.k, nullptr,
                           message, &cipher));
        // The 16 derived bytes are split in two: the first eight are the cipher key and the last
        // eight the CBC initial vector. For RC2, bits separately limits the effective key length.
        std::string cipher_expr =
            c.rc2 ? "ARC2.new(k[:8], ARC2.MODE_CBC, k[8:16], effective_keylen=" +
                        std::to_string(c.bits) + ")"
                  : std::string("DES.new(k[:8], DES.MODE_CBC, k[8:16])");
        // The password is spelled out in the script and must stay equal to the variable above. The
        // message is 32 bytes, so pad adds a full block and the ciphertext is 40 bytes.
        std::string script =
            "from Cryptodome.Protocol.KDF import PBKDF1\n"
            "from Cryptodome.Hash import " +
            std::string(c.hash) +
            "\n"
            "from Cryptodome.Cipher import DES, ARC2\n"
            "from Cryptodome.Util.Padding import pad\n"
            "k = PBKDF1(b'password', " +
            PyHex(Bytes(salt, salt + 8)) + ", 16, " + std::to_string(c.iterations) + ", " + c.hash +
            ")\n"
            "print(" +
            cipher_expr + ".encrypt(pad(" + PyHex(message) + ", 8)).hex())\n";
        int status = -1;
        EXPECT_EQ(Hex(cipher) + "\n", tk_test::Python(script, "", &status))
            << c.hash << " " << c.iterations;
        ASSERT_EQ(0, Crypt(false, c.ai, c.rc2 ? static_cast<void *>(&rc2) : &des, key.k, nullptr,
                           cipher, &back));
        EXPECT_EQ(Hex(message), Hex(back));
    }
    Key key;
    TK_Item item = {password.data(), (unsigned)password.size()};
    ASSERT_EQ(0, TK_SetKeyInfo(key.k, TK_KI_Item, &item));
    // An iteration count of zero must be refused.
    TK_PBEParams none = {salt, 0};
    Bytes out;
    EXPECT_EQ(TK_AE_ENCODING, Crypt(true, TK_AI_PBE_MD5_DES, &none, key.k, nullptr, message, &out));
}

// ---- Base64 ----

int Base64(bool encode, const Bytes &in, Bytes *out, unsigned cap = 0) {
    Alg alg;
    int status = TK_SetAlgorithmInfo(alg.a, TK_AI_Base64, nullptr);
    if (status) return status;
    status = encode ? TK_EncodeInit(alg.a) : TK_DecodeInit(alg.a);
    if (status) return status;
    // A cap of 0 selects ample room, since encoding turns three bytes into four characters. Any
    // other value sets the exact buffer size, which lets a test provoke an output length error.
    out->assign(cap ? cap : in.size() * 2 + 8, 0);
    unsigned n = 0, tail = 0;
    // Fed in two pieces, to cross group boundaries.
    unsigned half = (unsigned)in.size() / 2, m = 0;
    status = encode
                 ? TK_EncodeUpdate(alg.a, out->data(), &n, (unsigned)out->size(), in.data(), half)
                 : TK_DecodeUpdate(alg.a, out->data(), &n, (unsigned)out->size(), in.data(), half);
    if (status == 0)
        status = encode ? TK_EncodeUpdate(alg.a, out->data() + n, &m, (unsigned)out->size() - n,
                                          in.data() + half, (unsigned)in.size() - half)
                        : TK_DecodeUpdate(alg.a, out->data() + n, &m, (unsigned)out->size() - n,
                                          in.data() + half, (unsigned)in.size() - half);
    // If the first update failed, the second was skipped and m is still 0.
    n += m;
    if (status == 0)
        status = encode ? TK_EncodeFinal(alg.a, out->data() + n, &tail, (unsigned)out->size() - n)
                        : TK_DecodeFinal(alg.a, out->data() + n, &tail, (unsigned)out->size() - n);
    out->resize(status ? 0 : n + tail);
    return status;
}

TEST(Base64, AgreesWithCoreutils) {
    std::mt19937 rng(5);
    // The short lengths cover each remainder modulo 3, and so no, one and two padding characters.
    // 57 bytes encode to 76 characters, and 58 and 59 go just past that.
    for (size_t len : {0, 1, 2, 3, 4, 5, 57, 58, 59, 1000}) {
        Bytes data = tk_test::RandomBytes(rng, len);
        Bytes ours, back;
        ASSERT_EQ(0, Base64(true, data, &ours));
        int status = -1;
        Bytes theirs = tk_test::Run("base64 -w 0", data, &status);
        EXPECT_EQ(std::string(theirs.begin(), theirs.end()), std::string(ours.begin(), ours.end()))
            << len;
        // coreutils' wrapped lines decode here.
        Bytes wrapped = tk_test::Run("base64 -w 20", data, &status);
        ASSERT_EQ(0, Base64(false, wrapped, &back)) << len;
        EXPECT_EQ(Hex(data), Hex(back));
    }
}

TEST(Base64, MalformedTextAndSmallRoom) {
    // Padding may only end the text: anything but whitespace after it is an encoding error, as is
    // a character outside the alphabet. An incomplete last group is a length error instead.
    // Whitespace is skipped wherever it stands.
    struct {
        const char *text;
        int status;
    } cases[] = {{"QUJD", 0},
                 {"QUI=", 0},
                 {"QQ==", 0},
                 {"QUJ", TK_AE_INPUT_LEN},
                 {"Q=JD", TK_AE_ENCODING},
                 {"=UJD", TK_AE_ENCODING},
                 {"QQ==QUJD", TK_AE_ENCODING},
                 {"QU*D", TK_AE_ENCODING},
                 {" Q U\r\nJ\tD ", 0},
                 {"QU=D", TK_AE_ENCODING}};
    for (auto &c : cases) {
        Bytes out;
        EXPECT_EQ(c.status, Base64(false, Text(c.text), &out)) << c.text;
    }
    Bytes out;
    // Six bytes encode to exactly eight characters, so room for seven fails and room for eight is
    // enough.
    EXPECT_EQ(TK_AE_OUTPUT_LEN, Base64(true, Text("abcdef"), &out, 7));
    EXPECT_EQ(0, Base64(true, Text("abcdef"), &out, 8));
}

}  // namespace

namespace {

// Only the signing side has been initialised, so the verifying final must report that state and
// not judge the signature. The one-byte array supplies a real pointer to go with the length of
// zero.
TEST(Signature, FinalOfTheDirectionNotInitialisedIsRefused) {
    Keys keys;
    ASSERT_TRUE(keys.ok);
    Alg alg;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(alg.a, TK_AI_MD5WithRSA, nullptr));
    ASSERT_EQ(0, TK_SignInit(alg.a, keys.priv.k, TK_ToolkitChooser, nullptr));
    unsigned char sig[1] = {0};
    EXPECT_EQ(TK_AE_NOT_INITIALIZED, TK_VerifyFinal(alg.a, sig, 0, nullptr, nullptr));
}

}  // namespace
