/*
 * Checks the MD5 code against known digests, against the md5sum command, and against itself when
 * the input arrives in pieces. The first two go through the Hex helper and so through
 * MD5_HexDigest; the last drives a context directly.
 */
#include "protocols/md5.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "testing/process.h"

namespace {

// The text is measured by strlen inside MD5_HexDigest, so a NUL in it would cut the input short.
std::string Hex(const std::string &text) {
    char out[33];
    char *end = MD5_HexDigest(text.c_str(), out);
    EXPECT_EQ(end, out + 32);
    return out;
}

TEST(Md5, MatchesTheReferenceSuite) {
    const struct {
        const char *text;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) EXPECT_EQ(Hex(c.text), c.digest) << c.text;
}

// Texts at the trailer's boundaries, checked against md5sum.
TEST(Md5, AgreesWithMd5sumAtPaddingBoundaries) {
    // The fixed seed gives the same texts in every run, so a failing length can be reproduced.
    std::mt19937 rng(1321);
    // 55 is the longest text whose padding and length still fit one block; 56 needs a second.
    for (int length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        std::string text;
        // The characters run from 32 to 125, so none is a NUL.
        for (int i = 0; i < length; i++) text += char(' ' + rng() % 94);
        int status = -1;
        std::string line = testsupport::RunCommandWithInput("md5sum", text, 30, testsupport::Errors::Drop, &status);
        ASSERT_EQ(status, 0) << "length " << length;
        ASSERT_GE(line.size(), 32u) << "length " << length;
        EXPECT_EQ(Hex(text), line.substr(0, 32)) << "length " << length;
    }
}

TEST(Md5, UpdateInChunksEqualsOneUpdate) {
    std::string text(300, 'x');
    // The bytes at 0 and 256 are zero, which is why this test passes explicit lengths instead of
    // using Hex.
    for (size_t i = 0; i < text.size(); i++) text[i] = char(i * 7);
    unsigned char whole[16], chunked[16];
    MD5Context c;
    MD5_Init(&c);
    MD5_Update(&c, text.data(), text.size());
    MD5_Final(whole, &c);
    // 64 keeps to block boundaries, while 63 and 65 shift the buffer position with each call.
    for (size_t step : {1u, 3u, 63u, 64u, 65u}) {
        // MD5_Final wiped the context, so every round has to initialise it again.
        MD5_Init(&c);
        for (size_t at = 0; at < text.size(); at += step)
            MD5_Update(&c, text.data() + at, std::min(step, text.size() - at));
        MD5_Final(chunked, &c);
        EXPECT_EQ(memcmp(whole, chunked, 16), 0) << step;
    }
}

}  // namespace
