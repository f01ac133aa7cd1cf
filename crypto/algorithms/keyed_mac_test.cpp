/*
 * Checks the keyed MAC, the second digest and RC4 with MAC through properties that must hold for
 * random data: the way input is cut into pieces must not change the result, while changed input
 * must. The helpers Mac, AltDigest, Seal and Open each take a fresh context through init, updates
 * and final, and the tests compare what they return. Seal and Open share no context, so a round
 * trip also shows that key, salt and MAC length alone are enough to open a message. The generators
 * have fixed seeds.
 */
#include "crypto/algorithms/keyed_mac.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "crypto/algorithms/md2.h"
#include "crypto/testing/peer.h"

using tk_test::Bytes;
using tk_test::Hex;

namespace {

TEST(MixPermutation, IsAPermutation) {
    // The set drops duplicates, so 256 entries left from 256 bytes mean that each value from 0 to
    // 255 occurs once.
    std::set<int> seen(TK_MixPermutation, TK_MixPermutation + 256);
    EXPECT_EQ(256u, seen.size());
}

Bytes Mac(unsigned n, const Bytes &data, size_t piece) {
    std::vector<unsigned char> ctx_bytes(TK_KeyedMACContextSize(n) + 8);
    TK_KeyedMAC *ctx = reinterpret_cast<TK_KeyedMAC *>(ctx_bytes.data());
    TK_KeyedMACInit(ctx, n);
    for (size_t i = 0; i < data.size(); i += piece)
        TK_KeyedMACUpdate(ctx, data.data() + i, (unsigned)std::min(piece, data.size() - i));
    Bytes out(n);
    unsigned len;
    // One byte too little room must be refused, and the next call on the same context must still
    // give the MAC, so the refusal may not disturb the register.
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_KeyedMACFinal(ctx, out.data(), &len, n - 1));
    EXPECT_EQ(0, TK_KeyedMACFinal(ctx, out.data(), &len, n));
    EXPECT_EQ(n, len);
    // Final leaves the register zeroed: the MAC of nothing follows.
    Bytes again(n);
    EXPECT_EQ(0, TK_KeyedMACFinal(ctx, again.data(), &len, n));
    EXPECT_EQ(Bytes(n, 0), again);
    return out;
}

TEST(KeyedMAC, EmptyInputIsZeroAndPiecesDoNotMatter) {
    for (unsigned n : {2u, 8u, 16u, 33u}) {
        EXPECT_EQ(Bytes(n, 0), Mac(n, Bytes(), 1));
        std::mt19937 rng(n);
        Bytes data = tk_test::RandomBytes(rng, 300);
        Bytes whole = Mac(n, data, data.size());
        // 300 is 42 pieces of 7 and a last one of 6, so uneven pieces are covered too.
        EXPECT_EQ(whole, Mac(n, data, 7));
        data[150] ^= 1;
        EXPECT_NE(whole, Mac(n, data, 300));
    }
}

std::string AltDigest(const Bytes &data, size_t piece) {
    TK_AltDigestContext ctx;
    TK_AltDigestInit(&ctx);
    for (size_t i = 0; i < data.size(); i += piece)
        TK_AltDigestUpdate(&ctx, data.data() + i, (unsigned)std::min(piece, data.size() - i));
    unsigned char out[16];
    TK_AltDigestFinal(&ctx, out);
    return Hex(out, 16);
}

TEST(AltDigest, SameDigestInAnyPiecesAndDistinctFromMD2) {
    std::mt19937 rng(4);
    std::set<std::string> digests;
    // The lengths lie around the 16-byte block: 15 leaves one byte of padding, while 0 and 16 are
    // padded with a whole block.
    for (size_t len : {0, 1, 15, 16, 17, 100}) {
        Bytes data = tk_test::RandomBytes(rng, len);
        std::string d = AltDigest(data, std::max<size_t>(len, 1));
        EXPECT_EQ(32u, d.size());
        EXPECT_EQ(d, AltDigest(data, 3));
        EXPECT_EQ(d, AltDigest(data, 16));
        digests.insert(d);
        TK_MD2Context md2;
        TK_MD2Init(&md2);
        TK_MD2Update(&md2, data.data(), (unsigned)len);
        unsigned char out[16];
        TK_MD2Final(&md2, out);
        EXPECT_NE(Hex(out, 16), d);
    }
    // One digest for each of the six lengths, none equal to another.
    EXPECT_EQ(6u, digests.size());
}

// Owns the memory of a context whose size depends on key and salt. ctx points into storage, so it
// is valid only as long as this object.
struct RC4MAC {
    std::vector<unsigned char> storage;
    TK_RC4MACContext *ctx;
    RC4MAC(const Bytes &key, const Bytes &salt, unsigned m)
        : storage(TK_RC4MACContextSize((unsigned)key.size(), (unsigned)salt.size())) {
        ctx = reinterpret_cast<TK_RC4MACContext *>(storage.data());
        TK_Item k = {const_cast<unsigned char *>(key.data()), (unsigned)key.size()};
        TK_RC4MACParams params = {salt.empty() ? nullptr : salt.data(), (unsigned)salt.size(), m};
        TK_RC4MACInit(ctx, &k, &params);
    }
};

Bytes Seal(const Bytes &key, const Bytes &salt, unsigned m, const Bytes &plain) {
    RC4MAC c(key, salt, m);
    Bytes out(plain.size() + m);
    unsigned len, tail;
    EXPECT_EQ(0, TK_RC4MACEncryptUpdate(c.ctx, out.data(), &len, (unsigned)plain.size(),
                                        plain.data(), (unsigned)plain.size()));
    // Again a refused call comes first, and the same context must then deliver the whole encrypted
    // MAC.
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_RC4MACEncryptFinal(c.ctx, out.data() + len, &tail, m - 1));
    EXPECT_EQ(0, TK_RC4MACEncryptFinal(c.ctx, out.data() + len, &tail, m));
    EXPECT_EQ(m, tail);
    return out;
}

int Open(const Bytes &key, const Bytes &salt, unsigned m, const Bytes &sealed, size_t piece,
         Bytes *plain) {
    RC4MAC c(key, salt, m);
    plain->assign(sealed.size() + 16, 0);
    size_t done = 0;
    for (size_t i = 0; i < sealed.size(); i += piece) {
        unsigned n = (unsigned)std::min(piece, sealed.size() - i), len;
        int status =
            TK_RC4MACDecryptUpdate(c.ctx, plain->data() + done, &len, n, sealed.data() + i, n);
        if (status) return status;
        // Advances by the length reported, not by the piece size, because the trailing MAC bytes
        // must not come out as plaintext.
        done += len;
    }
    plain->resize(done);
    return TK_RC4MACDecryptFinal(c.ctx);
}

TEST(RC4WithMAC, RoundTripsInAnyPiecesAndDetectsTampering) {
    std::mt19937 rng(8);
    Bytes key = tk_test::RandomBytes(rng, 16), salt = tk_test::RandomBytes(rng, 5);
    for (unsigned m : {2u, 8u, 16u}) {
        for (size_t k : {0, 1, 5, 40}) {
            Bytes plain = tk_test::RandomBytes(rng, k);
            Bytes sealed = Seal(key, salt, m, plain);
            ASSERT_EQ(k + m, sealed.size());
            for (size_t piece : {1, 3, 16, 100}) {
                Bytes back;
                ASSERT_EQ(0, Open(key, salt, m, sealed, piece, &back))
                    << m << "/" << k << "/" << piece;
                EXPECT_EQ(plain, back);
            }
            // Bits from 8 * k onwards belong to the encrypted MAC, so the plaintext stays right
            // and only the comparison in Final can fail. For m = 2 the flipped bits are 0, 5, 10
            // and 15 of the MAC.
            for (size_t bit = 8 * k; bit < 8 * (k + m); bit += 5) {
                Bytes bad = sealed, back;
                bad[bit / 8] ^= (unsigned char)(1 << (bit % 8));
                EXPECT_EQ(TK_IE_ENCODING, Open(key, salt, m, bad, 4, &back)) << bit;
            }
            Bytes back;
            // With m - 1 bytes there is not even a full MAC, which must be reported as a length
            // error and not as a mismatch.
            if (m > 2) {
                EXPECT_EQ(
                    TK_IE_INPUT_LEN,
                    Open(key, salt, m, Bytes(sealed.begin(), sealed.begin() + m - 1), 2, &back));
            }
        }
    }
    // Without the salt the key stream and MAC differ.
    Bytes plain(10, 1);
    EXPECT_NE(Seal(key, salt, 8, plain), Seal(key, Bytes(), 8, plain));
}

}  // namespace
