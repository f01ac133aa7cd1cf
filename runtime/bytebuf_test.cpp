/*
 * Checks the byte buffer's form encoder against fixed cases and against Python, then its growth
 * and its handling of NULL. Encoded gives each encoding check a fresh buffer. The growth tests
 * read the capacity field directly, so they pin exact block sizes and depend on both the starting
 * size and the doubling rule.
 */
#include "runtime/bytebuf.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "testing/python.h"

namespace {

// Builds the result from the length, not as a C string, because the block has no closing zero.
std::string Encoded(const std::string &in) {
    ByteBuffer *b = BBUF_New();
    EXPECT_EQ(BBUF_AppendFormEncoded(b, in.data(), static_cast<int>(in.size())), 0);
    std::string out(BBUF_Data(b), static_cast<size_t>(BBUF_Length(b)));
    BBUF_Free(b);
    return out;
}

TEST(ByteBuffer, FormEncodesLikeHtmlForms) {
    // The inputs are std::string so that one case can hold a zero byte, given with its length.
    struct {
        std::string in;
        const char *out;
    } cases[] = {
        {"a b&c=d", "a+b%26c%3Dd"}, {"\xe9", "%E9"},  {"\n", "%0A"},
        {"*-.@_", "*-.@_"},         {"~+", "%7E%2B"}, {std::string("\0\x7f", 2), "%00%7F"},
        {"AZaz09", "AZaz09"},       {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(Encoded(c.in), c.out) << c.in;
}

// python3's quote_plus agrees on every byte but '~', which HTML forms encode.
TEST(ByteBuffer, FormEncodingOfEveryByteMatchesPythonQuotePlus) {
    std::string all;
    for (int c = 0; c < 256; c++)
        if (c != '~') all += static_cast<char>(c);
    int status = -1;
    // quote_plus already leaves letters, digits and _ . - alone, so only * and @ have to be named
    // as safe.
    std::string expected = testsupport::RunPython(
        "import sys, urllib.parse\n"
        "b = bytes(c for c in range(256) if c != 0x7e)\n"
        "sys.stdout.write(urllib.parse.quote_plus(b, safe=\"*@\"))\n",
        "", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Encoded(all), expected);
}

TEST(ByteBuffer, StartsAt8192AndGrowsOnceForOneMoreByte) {
    ByteBuffer *b = BBUF_New();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 8192);
    EXPECT_EQ(b->length, 0);
    std::string bytes(8193, 'x');
    // Filling the block to its last byte must not grow it; byte 8193 does.
    EXPECT_EQ(BBUF_AppendBytes(b, bytes.data(), 8192), 0);
    EXPECT_EQ(b->capacity, 8192);
    EXPECT_EQ(BBUF_AppendByte(b, 'y'), 0);
    EXPECT_EQ(b->capacity, 16384);
    EXPECT_EQ(BBUF_Length(b), 8193);
    EXPECT_EQ(BBUF_Data(b)[8192], 'y');
    EXPECT_EQ(BBUF_Grow(b), 0);
    EXPECT_EQ(b->capacity, 16384 + 8192);
    EXPECT_EQ(BBUF_Reset(b), 0);
    EXPECT_EQ(BBUF_Length(b), 0);
    // This byte held an 'x' before the reset.
    EXPECT_EQ(BBUF_Data(b)[100], 0);
    BBUF_Free(b);

    ByteBuffer at_once;
    ASSERT_EQ(BBUF_Init(&at_once), 0);
    EXPECT_EQ(BBUF_AppendBytes(&at_once, bytes.data(), 8193), 0);
    EXPECT_EQ(at_once.capacity, 16384);
    EXPECT_EQ(BBUF_Destroy(&at_once), 0);
    EXPECT_EQ(at_once.data, nullptr);
    EXPECT_EQ(at_once.capacity, 0);
}

TEST(ByteBuffer, LargeBodiesGrowGeometrically) {
    ByteBuffer *b = BBUF_New();
    std::string chunk(1000, 'a');
    int growths = 0, capacity = b->capacity;
    for (int i = 0; i < 10000; i++) {
        ASSERT_EQ(BBUF_AppendBytes(b, chunk.data(), 1000), 0);
        if (b->capacity != capacity) growths++, capacity = b->capacity;
    }
    EXPECT_EQ(BBUF_Length(b), 10000000);
    // Doubling from 8192 passes 10,000,000 after 11 growths, at 16777216; steps of 8192 would take
    // over 1200.
    EXPECT_LT(growths, 20);
    BBUF_Free(b);
}

TEST(ByteBuffer, NullIsHandled) {
    EXPECT_EQ(BBUF_Data(nullptr), nullptr);
    EXPECT_EQ(BBUF_Length(nullptr), 0);
    EXPECT_EQ(BBUF_Destroy(nullptr), -1);
    EXPECT_EQ(BBUF_Init(nullptr), -1);
}

}  // namespace
