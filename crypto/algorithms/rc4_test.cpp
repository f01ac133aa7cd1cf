/*
 * Checks RC4 against fixed vectors, a byte-at-a-time generator written here, pycryptodome and
 * openssl, and against itself with the data cut into calls of different lengths. The one-shot
 * helper keys a new context for its single call, so its output starts at the first byte of the key
 * stream; the tests that split the data keep one context and expect the stream to run on. Random
 * keys and data come from fixed seeds, so a failure can be repeated.
 */
#include "crypto/algorithms/rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "crypto/algorithms/cipher_test_util.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

Bytes RC4(const Bytes &key, const Bytes &in) {
    TK_RC4Context ctx;
    // TK_Item takes a non-const pointer, hence the cast; the item points at the caller's key bytes
    // and copies nothing.
    TK_Item k = {const_cast<unsigned char *>(key.data()), (unsigned)key.size()};
    TK_RC4SetKey(&ctx, &k);
    Bytes out(in.size());
    unsigned len;
    EXPECT_EQ(0, TK_RC4Crypt(&ctx, out.data(), &len, (unsigned)out.size(), in.data(),
                             (unsigned)in.size()));
    return out;
}

// Leaves out the terminating zero, so "Key" gives a key of 3 bytes.
Bytes Str(const char *s) { return Bytes(s, s + strlen(s)); }

TEST(RC4, ReproducesPublishedVectors) {
    struct {
        const char *key, *plain, *cipher;
    } cases[] = {{"Key", "Plaintext", "bbf316e8d940af0ad3"},
                 {"Wiki", "pedia", "1021bf0420"},
                 {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"}};
    for (auto &c : cases) EXPECT_EQ(c.cipher, Hex(RC4(Str(c.key), Str(c.plain)))) << c.key;
}

TEST(RC4, StreamContinuesAcrossCallsAndWorksInPlace) {
    Bytes key = Unhex("0102030405"), data(10, 0x33);
    Bytes whole = RC4(key, data);
    TK_RC4Context ctx;
    TK_Item k = {key.data(), 5};
    TK_RC4SetKey(&ctx, &k);
    unsigned len;
    Bytes buf = data;
    ASSERT_EQ(0, TK_RC4Crypt(&ctx, buf.data(), &len, 5, buf.data(), 5));
    // The second half must use key stream bytes 5 to 9. Setting the key again between the calls
    // would start at byte 0 and break the comparison with the one-shot result.
    ASSERT_EQ(0, TK_RC4Crypt(&ctx, buf.data() + 5, &len, 5, buf.data() + 5, 5));
    EXPECT_EQ(whole, buf);

    // Room for 4 bytes against 5 of input is refused. Final then ends the context, after which
    // both Crypt and Final are expected to answer TK_IE_STATE.
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_RC4Crypt(&ctx, buf.data(), &len, 4, buf.data(), 5));
    EXPECT_EQ(0, TK_RC4Final(&ctx));
    EXPECT_EQ(TK_IE_STATE, TK_RC4Crypt(&ctx, buf.data(), &len, 5, buf.data(), 5));
    EXPECT_EQ(TK_IE_STATE, TK_RC4Final(&ctx));
}

// Short and long calls take different paths through the generator; the
// stream runs on across them.
TEST(RC4, LongAndShortCallsContinueOneStream) {
    std::mt19937 rng(7);
    Bytes key = tk_test::RandomBytes(rng, 16), data = tk_test::RandomBytes(rng, 6000);
    const Bytes whole = RC4(key, data);
    TK_RC4Context ctx;
    TK_Item k = {key.data(), (unsigned)key.size()};
    TK_RC4SetKey(&ctx, &k);
    Bytes pieces(data.size());
    size_t at = 0;
    // The lengths add up to the 6000 bytes of data and lie on both sides of 1024; the 7 and the 1
    // make the calls after them start at odd offsets, such as 2054 and 4555.
    for (unsigned n : {1023u, 1024u, 7u, 2500u, 1u, 1445u}) {
        unsigned len;
        ASSERT_EQ(0, TK_RC4Crypt(&ctx, pieces.data() + at, &len, n, data.data() + at, n));
        at += n;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(pieces, whole);
}

// RC4 as published, a byte at a time: the reference for the calls below.
Bytes PlainRC4(const Bytes &key, const Bytes &in) {
    unsigned char s[256];
    for (int n = 0; n < 256; n++) s[n] = (unsigned char)n;
    for (unsigned n = 0, j = 0; n < 256; n++) {
        // The key is repeated over the 256 steps, so it must not be empty: the remainder would
        // divide by zero.
        j = (j + s[n] + key[n % key.size()]) & 0xff;
        std::swap(s[n], s[j]);
    }
    Bytes out(in.size());
    unsigned i = 0, j = 0;
    for (size_t n = 0; n < in.size(); n++) {
        // The index steps before it is used, so the first output byte comes from s[1], not s[0].
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = in[n] ^ s[(s[i] + s[j]) & 0xff];
    }
    return out;
}

// Calls of every length from 1 to 300, each followed by one of a byte so
// that the next starts at another position of the permutation, and a few
// longer ones, in place and into another buffer, give the published stream.
TEST(RC4, CallsOfAnyLengthAndPositionGiveThePlainStream) {
    std::mt19937 rng(11);
    const Bytes key = tk_test::RandomBytes(rng, 16), data = tk_test::RandomBytes(rng, 40000);
    const Bytes plain = PlainRC4(key, data);
    // Encrypts all the data in one context, going round the list of lengths until nothing is left.
    // On a wrong output length it returns an empty result, which cannot equal the expected stream.
    auto encrypt = [&](const std::vector<unsigned> &lengths, bool in_place) {
        TK_RC4Context ctx;
        TK_Item k = {const_cast<unsigned char *>(key.data()), (unsigned)key.size()};
        TK_RC4SetKey(&ctx, &k);
        Bytes out(data.size());
        if (in_place) out = data;
        unsigned len;
        for (size_t at = 0, n = 0; at < out.size(); at += len, n++) {
            // The last call is cut to what remains: with lengths 300 and 1, 132 rounds cover 39732
            // bytes and the next call takes 268.
            unsigned want = std::min<size_t>(lengths[n % lengths.size()], out.size() - at);
            const unsigned char *from = in_place ? out.data() + at : data.data() + at;
            EXPECT_EQ(0, TK_RC4Crypt(&ctx, out.data() + at, &len, want, from, want));
            if (len != want) return Bytes();
        }
        return out;
    };
    std::vector<unsigned> lengths;
    for (unsigned n = 1; n <= 300; n++) lengths.push_back(n);
    for (unsigned n : {1007u, 1024u, 1041u, 4096u, 4099u, 20000u}) lengths.push_back(n);
    for (unsigned n : lengths) {
        EXPECT_EQ(plain, encrypt({n, 1}, true)) << n;
        EXPECT_EQ(plain, encrypt({n, 1}, false)) << n;
    }
    // Lengths 1 to 282 cover 39903 bytes, so the call of 283 is cut to 97 and ends the run.
    EXPECT_EQ(plain, encrypt(lengths, true));
    EXPECT_EQ(plain, encrypt({1}, true));
}

// Keys of 1, 5, 16, 200 and 256 bytes against pycryptodome; 16-byte keys also
// against openssl enc.
TEST(RC4, AgreesWithPycryptodomeAndOpenssl) {
    std::mt19937 rng(31);
    std::ostringstream py_in;
    std::vector<std::string> ours;
    for (unsigned len : {1u, 5u, 16u, 200u, 256u}) {
        Bytes key = tk_test::RandomBytes(rng, len), data = tk_test::RandomBytes(rng, 1000 + len);
        Bytes enc = RC4(key, data);
        // pycryptodome wants 5 bytes at least; a key repeated schedules exactly as the key.
        Bytes theirs_key = key;
        while (theirs_key.size() < 5) theirs_key.insert(theirs_key.end(), key.begin(), key.end());
        py_in << Hex(theirs_key) << " " << Hex(data) << "\n";
        ours.push_back(Hex(enc));
        // The openssl comparison is limited to 16 bytes because its rc4 takes a 128-bit key.
        if (len == 16) {
            EXPECT_EQ(tk_test::OpensslEnc("rc4", key, nullptr, data, true), Hex(enc));
        }
    }
    int status = 0;
    // The script prints one line for each input line, so its results stand in the same order as
    // ours.
    auto theirs = tk_test::Lines(tk_test::Python(R"(
import sys
from Cryptodome.Cipher import ARC4
for line in sys.stdin:
    key, data = (bytes.fromhex(t) for t in line.split())
    print(ARC4.new(key).encrypt(data).hex())
)",
                                                 py_in.str(), &status));
    ASSERT_EQ(0, status);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
