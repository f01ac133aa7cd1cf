/*
 * Checks the DES block function, the three CBC ciphers built on it and the holding rules of the
 * CBC engine. Small adapters give each cipher a one-call Encrypt and Decrypt, which set up a fresh
 * context and let RunCipher feed the message in pieces of a chosen size. The tests go from fixed
 * block vectors and a known CBC example, through cases where the variants must equal plain DES, to
 * random messages compared with openssl and pycryptodome. The last test drives a context directly,
 * to see held bytes, output room and failures that the adapters would hide.
 */
#include "crypto/algorithms/des.h"

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/algorithms/cipher_test_util.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

// Key and iv are passed as bare pointers, so the caller must supply 8 bytes of each. The status of
// Final is not passed on, so a failure shows up only as wrong or short output.
struct DESCBC {
    static Bytes Encrypt(const Bytes &key, const Bytes &iv, const Bytes &in, size_t piece = 0) {
        TK_DESCBCContext ctx;
        TK_DESCBCEncryptInit(&ctx, key.data(), iv.data());
        return tk_test::RunCipher(
            [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
                return TK_DESCBCEncryptUpdate(&ctx, o, l, m, i, n);
            },
            [&](unsigned char *, unsigned *l, unsigned) {
                *l = 0;
                // Encryption's Final writes no data, so the adapter reports a length of zero
                // itself.
                return TK_DESCBCEncryptFinal(&ctx);
            },
            in, piece);
    }
    static Bytes Decrypt(const Bytes &key, const Bytes &iv, const Bytes &in, size_t piece = 0) {
        TK_DESCBCContext ctx;
        TK_DESCBCDecryptInit(&ctx, key.data(), iv.data());
        return tk_test::RunCipher(
            [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
                return TK_DESCBCDecryptUpdate(&ctx, o, l, m, i, n);
            },
            [&](unsigned char *o, unsigned *l, unsigned m) {
                // Unlike encryption, Final here delivers the last held blocks, so output room is
                // passed through.
                return TK_DESCBCDecryptFinal(&ctx, o, l, m);
            },
            in, piece);
    }
};

// Same shape as the DES adapter, but the key must hold 24 bytes, because Init reads three 8-byte
// keys from it.
struct DES3CBC {
    static Bytes Encrypt(const Bytes &key, const Bytes &iv, const Bytes &in, size_t piece = 0) {
        TK_DES3CBCContext ctx;
        TK_DES3CBCEncryptInit(&ctx, key.data(), iv.data());
        return tk_test::RunCipher(
            [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
                return TK_DES3CBCEncryptUpdate(&ctx, o, l, m, i, n);
            },
            [&](unsigned char *, unsigned *l, unsigned) {
                *l = 0;
                return TK_DES3CBCEncryptFinal(&ctx);
            },
            in, piece);
    }
    static Bytes Decrypt(const Bytes &key, const Bytes &iv, const Bytes &in, size_t piece = 0) {
        TK_DES3CBCContext ctx;
        TK_DES3CBCDecryptInit(&ctx, key.data(), iv.data());
        return tk_test::RunCipher(
            [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
                return TK_DES3CBCDecryptUpdate(&ctx, o, l, m, i, n);
            },
            [&](unsigned char *o, unsigned *l, unsigned m) {
                return TK_DES3CBCDecryptFinal(&ctx, o, l, m);
            },
            in, piece);
    }
};

// Also needs a 24-byte key: the DES key followed by the two whitening values.
struct DESXCBC {
    static Bytes Encrypt(const Bytes &key, const Bytes &iv, const Bytes &in, size_t piece = 0) {
        TK_DESXCBCContext ctx;
        TK_DESXCBCEncryptInit(&ctx, key.data(), iv.data());
        return tk_test::RunCipher(
            [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
                return TK_DESXCBCEncryptUpdate(&ctx, o, l, m, i, n);
            },
            [&](unsigned char *, unsigned *l, unsigned) {
                *l = 0;
                return TK_DESXCBCEncryptFinal(&ctx);
            },
            in, piece);
    }
    static Bytes Decrypt(const Bytes &key, const Bytes &iv, const Bytes &in, size_t piece = 0) {
        TK_DESXCBCContext ctx;
        TK_DESXCBCDecryptInit(&ctx, key.data(), iv.data());
        return tk_test::RunCipher(
            [&](unsigned char *o, unsigned *l, unsigned m, const unsigned char *i, unsigned n) {
                return TK_DESXCBCDecryptUpdate(&ctx, o, l, m, i, n);
            },
            [&](unsigned char *o, unsigned *l, unsigned m) {
                return TK_DESXCBCDecryptFinal(&ctx, o, l, m);
            },
            in, piece);
    }
};

// Each case is encrypted and compared, then decrypted back with the reversed schedule, so an error
// in either key order shows up.
TEST(DES, BlockReproducesPublishedVectorsAndInverts) {
    struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
        {"ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"},
        {"3000000000000000", "1000000000000001", "958e6e627a05557b"},
        {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},
    };
    for (auto &c : cases) {
        Bytes key = Unhex(c.key), in = Unhex(c.plain), out(8), back(8);
        TK_DESSchedule enc, dec;
        TK_DESEncryptSchedule(&enc, key.data());
        TK_DESDecryptSchedule(&dec, key.data());
        TK_DESBlock(&enc, out.data(), in.data());
        EXPECT_EQ(c.cipher, Hex(out)) << c.key;
        TK_DESBlock(&dec, back.data(), out.data());
        EXPECT_EQ(c.plain, Hex(back)) << c.key;
        // Parity bits (the low bit of each key byte) do not matter.
        for (int i = 0; i < 8; i++) {
            // Flips one parity bit at a time, starting from the original key, and expects the same
            // ciphertext from a newly built schedule.
            Bytes flipped = key;
            flipped[i] ^= 1;
            TK_DESEncryptSchedule(&enc, flipped.data());
            TK_DESBlock(&enc, back.data(), in.data());
            EXPECT_EQ(c.cipher, Hex(back));
        }
    }
}

TEST(DES, CbcReproducesTheFips81ExampleAndStartsAgainAfterFinal) {
    Bytes key = Unhex("0123456789abcdef"), iv = Unhex("1234567890abcdef");
    const char *text = "Now is the time for all ";
    Bytes plain(text, text + 24);
    const char *expected = "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6";
    EXPECT_EQ(expected, Hex(DESCBC::Encrypt(key, iv, plain)));
    // Pieces of 5 never line up with the 8-byte blocks until late, so the bytes held between calls
    // must be joined correctly to give the same result.
    EXPECT_EQ(expected, Hex(DESCBC::Encrypt(key, iv, plain, 5)));
    // Pieces of 3 make decryption fill its 16-byte hold in small steps, and Final must release the
    // rest.
    EXPECT_EQ(plain, DESCBC::Decrypt(key, iv, Unhex(expected), 3));

    TK_DESCBCContext ctx;
    TK_DESCBCEncryptInit(&ctx, key.data(), iv.data());
    unsigned char out[24];
    unsigned len;
    // Init is not repeated for the second round; the ciphertext matches only if Final put the iv
    // back in the chain.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(0, TK_DESCBCEncryptUpdate(&ctx, out, &len, 24, plain.data(), 24));
        ASSERT_EQ(0, TK_DESCBCEncryptFinal(&ctx));
        EXPECT_EQ(expected, Hex(out, 24));
    }
}

// Uses the variants' own structure as the check, so no outside reference is needed.
TEST(DES, VariantsReduceToPlainDes) {
    std::mt19937 rng(5);
    Bytes k = tk_test::RandomBytes(rng, 8), iv = tk_test::RandomBytes(rng, 8),
          data = tk_test::RandomBytes(rng, 64);
    Bytes k3 = k;
    // With the same key three times, the encrypt and decrypt passes cancel and one DES encryption
    // remains.
    k3.insert(k3.end(), k.begin(), k.end());
    k3.insert(k3.end(), k.begin(), k.end());
    Bytes kx = k;
    // The added zero bytes are the input and output whitening, and XOR with zero changes nothing.
    kx.resize(24, 0);
    Bytes des = DESCBC::Encrypt(k, iv, data);
    EXPECT_EQ(des, DES3CBC::Encrypt(k3, iv, data));
    EXPECT_EQ(des, DESXCBC::Encrypt(kx, iv, data));
}

// Random keys, vectors and lengths against openssl enc and pycryptodome.
TEST(DES, AgreesWithOpensslAndPycryptodome) {
    // A fixed seed gives the generator the same sequence on every run, so a failure can be
    // repeated.
    std::mt19937 rng(11);
    std::ostringstream py_in;
    std::vector<std::string> ours;
    for (int i = 0; i < 6; i++) {
        Bytes k8 = tk_test::RandomBytes(rng, 8), k24 = tk_test::RandomBytes(rng, 24),
              iv = tk_test::RandomBytes(rng, 8);
        // The ciphers add no padding, so lengths are whole blocks: 8, 304, 600, 896, 1192 and 1488
        // bytes.
        Bytes data = tk_test::RandomBytes(rng, 8 * (1 + i * 37));
        // DES is fed in pieces of 7 to 12 bytes as i grows, so updates both below and above one
        // block are covered.
        Bytes des = DESCBC::Encrypt(k8, iv, data, 7 + i),
              des3 = DES3CBC::Encrypt(k24, iv, data, 13);
        // Pieces of 1 to 6 bytes mean that no single update brings a whole block.
        Bytes desx = DESXCBC::Encrypt(k24, iv, data, 1 + i);
        // Single DES and DESX need openssl's legacy provider, while triple DES comes from the
        // default one.
        EXPECT_EQ(tk_test::OpensslEnc("des-cbc", k8, &iv, data, true), Hex(des)) << i;
        EXPECT_EQ(tk_test::OpensslEnc("des-ede3-cbc", k24, &iv, data, false), Hex(des3)) << i;
        EXPECT_EQ(tk_test::OpensslEnc("desx-cbc", k24, &iv, data, true), Hex(desx)) << i;
        // Decryption uses other piece sizes than encryption, so the result cannot depend on
        // matching boundaries.
        EXPECT_EQ(data, DESCBC::Decrypt(k8, iv, des, 9));
        EXPECT_EQ(data, DES3CBC::Decrypt(k24, iv, des3, 17));
        EXPECT_EQ(data, DESXCBC::Decrypt(k24, iv, desx, 8));
        // One line per case feeds a single Python run after the loop. Its answer has two hex
        // fields, so the line kept in ours must have the same order and spacing; DESX is compared
        // with openssl alone.
        py_in << Hex(k8) << " " << Hex(k24) << " " << Hex(iv) << " " << Hex(data) << "\n";
        ours.push_back(Hex(des) + " " + Hex(des3));
    }
    int status = 0;
    auto theirs = tk_test::Lines(tk_test::Python(R"(
import sys
from Cryptodome.Cipher import DES, DES3
for line in sys.stdin:
    k8, k24, iv, data = (bytes.fromhex(t) for t in line.split())
    a = DES.new(k8, DES.MODE_CBC, iv=iv).encrypt(data)
    # DES3 refuses keys that degenerate to single DES; random keys never do.
    b = DES3.new(k24, DES3.MODE_CBC, iv=iv).encrypt(data)
    print(a.hex(), b.hex())
)",
                                                 py_in.str(), &status));
    // Stops here if Python failed, since comparing its output would then say nothing about the
    // ciphers.
    ASSERT_EQ(0, status);
    EXPECT_EQ(ours, theirs);
}

// The CBC engine's holding rules, shown with DES-CBC.
TEST(CBC, HoldsBackTheLastBlocksAndChecksRoom) {
    Bytes key = Unhex("0123456789abcdef"), iv(8, 0);
    Bytes plain(24, 0x5a);
    Bytes cipher = DESCBC::Encrypt(key, iv, plain);
    TK_DESCBCContext ctx;
    unsigned char out[64];
    unsigned len;

    // Each row gives the input length, what Update releases, and the status and output of Final.
    // For 24 bytes, 16 fill the hold and 8 remain, so one block comes out and 16 stay; for 17, one
    // block comes out and 9 stay, which Final refuses.
    struct {
        unsigned in, update_out;
        int final_status;
        unsigned final_out;
    } cases[] = {
        {16, 0, 0, 16}, {24, 8, 0, 16}, {17, 8, TK_IE_INPUT_LEN, 0}, {8, 0, 0, 8}, {0, 0, 0, 0}};
    for (auto &c : cases) {
        TK_DESCBCDecryptInit(&ctx, key.data(), iv.data());
        ASSERT_EQ(0, TK_DESCBCDecryptUpdate(&ctx, out, &len, 64, cipher.data(), c.in));
        EXPECT_EQ(c.update_out, len) << c.in;
        EXPECT_EQ(c.final_status, TK_DESCBCDecryptFinal(&ctx, out + len, &len, 64)) << c.in;
        if (c.final_status == 0) {
            EXPECT_EQ(c.final_out, len) << c.in;
        }
    }

    // Encryption: 0 bytes then Final is fine; 7 bytes leave a partial block.
    TK_DESCBCEncryptInit(&ctx, key.data(), iv.data());
    // No room is needed when no whole block is complete, so an out_max of 0 is accepted.
    ASSERT_EQ(0, TK_DESCBCEncryptUpdate(&ctx, out, &len, 0, plain.data(), 0));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(0, TK_DESCBCEncryptFinal(&ctx));
    // Carries on without a new Init, since the successful Final has reset the context. The 7 bytes
    // are only held, so again no room is needed.
    ASSERT_EQ(0, TK_DESCBCEncryptUpdate(&ctx, out, &len, 0, plain.data(), 7));
    EXPECT_EQ(TK_IE_INPUT_LEN, TK_DESCBCEncryptFinal(&ctx));

    // One block short of room: refused without effect, then repeated with room.
    TK_DESCBCEncryptInit(&ctx, key.data(), iv.data());
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_DESCBCEncryptUpdate(&ctx, out, &len, 16, plain.data(), 24));
    // The same input must now give the full ciphertext, which shows that the refused call moved
    // neither the chain nor the held count.
    ASSERT_EQ(0, TK_DESCBCEncryptUpdate(&ctx, out, &len, 24, plain.data(), 24));
    EXPECT_EQ(Hex(cipher), Hex(out, len));
    TK_DESCBCDecryptInit(&ctx, key.data(), iv.data());
    // All 8 bytes are held and nothing comes out, which sets up the refusal on the next call.
    ASSERT_EQ(0, TK_DESCBCDecryptUpdate(&ctx, out, &len, 64, cipher.data(), 8));
    // The 8 held bytes take 8 more to fill the hold, and the remaining 8 push one block out, so 7
    // bytes of room are one too few.
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_DESCBCDecryptUpdate(&ctx, out, &len, 7, cipher.data() + 8, 16));
    ASSERT_EQ(0, TK_DESCBCDecryptUpdate(&ctx, out, &len, 8, cipher.data() + 8, 16));
    EXPECT_EQ(8u, len);
    unsigned tail;
    // Final releases the two held blocks behind the 8 bytes already written, completing the
    // 24-byte plaintext.
    ASSERT_EQ(0, TK_DESCBCDecryptFinal(&ctx, out + len, &tail, 16));
    EXPECT_EQ(16u, tail);
    EXPECT_EQ(Hex(plain), Hex(out, len + tail));
}

}  // namespace
