/*
 * Checks that PEM names and DER AlgorithmIdentifiers reach the same stored parameters as the
 * algorithms behind them. The tests set one form on an algorithm object and often read another
 * form back, comparing it with fixed hex or text. DER and SetDER convert between hex strings and
 * the TK_Item values used for identifiers. Tables of bad input fix which status belongs to which
 * fault: TK_AE_AI_FORM for another name or identifier, TK_AE_ENCODING for malformed parameters.
 * One test also runs the openssl command line tool, which must be installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/core/tk_algorithm.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/peer.h"

using tk_test::Alg;
using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

// Reads the identifier as hex. On failure it returns an empty string and leaves the verdict in
// *status, so callers check that first or, for expected errors, check it alone.
std::string DER(TK_AlgorithmObject *a, TK_AIType type, int *status) {
    void *value = nullptr;
    *status = TK_GetAlgorithmInfo(&value, a, type);
    if (*status) return "";
    TK_Item *item = static_cast<TK_Item *>(value);
    return Hex(item->data, item->len);
}

// The decoded bytes go into the caller's keep and so outlive the call, while the TK_Item
// describing them is gone on return. A second call with the same keep replaces the earlier bytes.
int SetDER(TK_AlgorithmObject *a, TK_AIType type, const std::string &hex, Bytes *keep) {
    *keep = Unhex(hex);
    TK_Item item = {keep->data(), (unsigned)keep->size()};
    return TK_SetAlgorithmInfo(a, type, &item);
}

TEST(PEMName, DESIVTextToAlgorithmIdentifier) {
    Alg alg;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(alg.a, TK_AI_DES_CBC_PEM, "DES-CBC,0123456789ABCDEF"));
    int status;
    std::string der = DER(alg.a, TK_AI_DES_CBC_BER, &status);
    ASSERT_EQ(0, status);
    // The outer length 0x11 is 17: 7 bytes for the OID element and 10 for the IV element.
    EXPECT_EQ(
        "3011"
        "06052b0e030207"
        "04080123456789abcdef",
        der);
    // openssl knows the identifier.
    Bytes bytes = Unhex(der);
    std::string parsed = tk_test::RunText("openssl asn1parse -inform DER",
                                          std::string(bytes.begin(), bytes.end()), &status);
    EXPECT_NE(std::string::npos, parsed.find("des-cbc")) << parsed;
    void *text = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&text, alg.a, TK_AI_DES_CBC_PEM));
    EXPECT_STREQ("DES-CBC,0123456789ABCDEF", static_cast<char *>(text));

    // Blanks are allowed within the name and between digits. 15 digits pass with a 0 put in front,
    // while 14 and 17 fail, as do lower case digits and a missing IV. A differing name is a form
    // error, not an encoding error.
    struct {
        const char *text;
        int status;
        const char *iv;
    } cases[] = {
        {"DES-CBC,01 23 45 67 89 AB CD EF", 0, "0123456789abcdef"},
        {" DES - CBC ,0123456789ABCDEF", 0, "0123456789abcdef"},
        {"DES-CBC,123456789ABCDEF", 0, "0123456789abcdef"},
        {"DES-CBC,0123456789abcdef", TK_AE_ENCODING, nullptr},
        {"DES-CBC,23456789ABCDEF", TK_AE_ENCODING, nullptr},
        {"DES-CBC,0123456789ABCDEF0", TK_AE_ENCODING, nullptr},
        {"DES-CBC", TK_AE_ENCODING, nullptr},
        {"DES-CBCX,0123456789ABCDEF", TK_AE_AI_FORM, nullptr},
        {"DES-EDE,0123456789ABCDEF", TK_AE_AI_FORM, nullptr},
    };
    for (auto &c : cases) {
        Alg a;
        EXPECT_EQ(c.status, TK_SetAlgorithmInfo(a.a, TK_AI_DES_CBC_PEM, c.text)) << c.text;
        if (c.iv) {
            void *iv = nullptr;
            // Read through the target form, which gives the raw 8 bytes and so shows what the text
            // was decoded to.
            ASSERT_EQ(0, TK_GetAlgorithmInfo(&iv, a.a, TK_AI_DES_CBCPad));
            EXPECT_EQ(c.iv, Hex(static_cast<unsigned char *>(iv), 8));
        }
    }
}

// The name must stand alone: a trailing blank is skipped, a comma with text is an encoding error,
// and further letters make it another name.
TEST(PEMName, NamesWithoutParameters) {
    struct {
        TK_AIType type;
        const char *text;
        int status;
    } cases[] = {{TK_AI_RSA_MD5_PEM, "RSA-MD5", 0},
                 {TK_AI_RSA_MD5_PEM, "RSA-MD5,x", TK_AE_ENCODING},
                 {TK_AI_RSA_MD5_PEM, "RSA-MD4", TK_AE_AI_FORM},
                 {TK_AI_RSA_MD2_PEM, "RSA-MD2 ", 0},
                 {TK_AI_RSAPublic_PEM, "RSA", 0},
                 {TK_AI_RSAPrivate_PEM, "RSAX", TK_AE_AI_FORM}};
    for (auto &c : cases) {
        Alg a;
        EXPECT_EQ(c.status, TK_SetAlgorithmInfo(a.a, c.type, c.text)) << c.text;
    }
    // Bound through its identifier, an MD5 object writes its PEM name.
    Alg md5;
    Bytes keep;
    ASSERT_EQ(0, SetDER(md5.a, TK_AI_MD5_BER, "300c06082a864886f70d02050500", &keep));
    void *text = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&text, md5.a, TK_AI_RSA_MD5_PEM));
    EXPECT_STREQ("RSA-MD5", static_cast<char *>(text));
}

// Each row breaks one rule. The MD5 identifier asked for as MD2 is well formed, so it counts as
// the wrong form; the other failures are malformed parameters or a byte left over after the
// SEQUENCE.
TEST(AlgorithmIdentifier, ParametersAreChecked) {
    struct {
        TK_AIType type;
        const char *der;
        int status;
    } cases[] = {
        {TK_AI_MD5_BER, "300c06082a864886f70d02050500", 0},
        {TK_AI_MD5_BER, "300a06082a864886f70d0205", TK_AE_ENCODING},        // no parameters
        {TK_AI_MD5_BER, "300d06082a864886f70d0205040100", TK_AE_ENCODING},  // not NULL
        {TK_AI_MD2_BER, "300c06082a864886f70d02050500", TK_AE_AI_FORM},     // md5, asked as md2
        {TK_AI_DES_CBC_BER, "300f06052b0e0302070406010203040506", TK_AE_ENCODING},  // 6-byte IV
        {TK_AI_RSAPublic_BER, "300d06092a864886f70d0101010500", 0},
        {TK_AI_RSAPublic_BER, "300d06092a864886f70d010101050000", TK_AE_ENCODING},  // trailing byte
    };
    for (auto &c : cases) {
        Alg a;
        Bytes keep;
        EXPECT_EQ(c.status, SetDER(a.a, c.type, c.der, &keep)) << c.der;
    }
}

// Follows the effective key length through its three spellings: the bits in TK_RC2Params, the
// version in DER and the base64 in PEM text.
TEST(AlgorithmIdentifier, RC2VersionsAndCachedPEMText) {
    // Only an IV: 32 effective bits.
    Alg iv_only;
    Bytes keep;
    ASSERT_EQ(0, SetDER(iv_only.a, TK_AI_RC2_CBC_BER,
                        "301406082a864886f70d030204080102030405060708", &keep));
    void *value = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&value, iv_only.a, TK_AI_RC2_CBCPad));
    EXPECT_EQ(32u, static_cast<TK_RC2Params *>(value)->effective_bits);

    // 40 bits are written as version 160 (0xa0).
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TK_RC2Params p40 = {40, iv};
    Alg rc2;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(rc2.a, TK_AI_RC2_CBCPad, &p40));
    int status;
    std::string der = DER(rc2.a, TK_AI_RC2_CBC_BER, &status);
    ASSERT_EQ(0, status);
    // The SEQUENCE is 0x0e = 14 bytes: 4 for the version and 10 for the IV. The version takes two
    // bytes, 00 a0, because a0 alone would read as a negative INTEGER.
    EXPECT_EQ(
        "301a06082a864886f70d0302"
        "300e020200a004080102030405060708",
        der);
    Alg back;
    ASSERT_EQ(0, SetDER(back.a, TK_AI_RC2_CBC_BER, der, &keep));
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&value, back.a, TK_AI_RC2_CBCPad));
    EXPECT_EQ(40u, static_cast<TK_RC2Params *>(value)->effective_bits);
    void *text = nullptr;
    void *again = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&text, back.a, TK_AI_RC2_CBC_PEM));
    EXPECT_STREQ("RC2-CBC,MA4CAgCgBAgBAgMEBQYHCA==", static_cast<char *>(text));
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&again, back.a, TK_AI_RC2_CBC_PEM));
    // Compares pointers, not text: the second read must return the string made by the first
    // instead of a new one.
    EXPECT_EQ(text, again);
    Alg from_text;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(from_text.a, TK_AI_RC2_CBC_PEM, static_cast<char *>(text)));
    // Closes the circle: DER to object, to PEM text, to a new object and back to identical DER.
    EXPECT_EQ(der, DER(from_text.a, TK_AI_RC2_CBC_BER, &status));

    // 256 bits can be stored on the object but has no table entry, so the failure shows only when
    // the identifier is written.
    TK_RC2Params p256 = {256, iv};
    Alg big;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(big.a, TK_AI_RC2_CBCPad, &p256));
    DER(big.a, TK_AI_RC2_CBC_BER, &status);
    EXPECT_EQ(TK_AE_PARAMETER, status);
}

// Covers the salt and iteration count with and without a version in front.
TEST(AlgorithmIdentifier, PBEParameters) {
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TK_PBEParams des = {salt, 2048};
    Alg a;
    ASSERT_EQ(0, TK_SetAlgorithmInfo(a.a, TK_AI_PBE_MD5_DES, &des));
    int status;
    std::string der = DER(a.a, TK_AI_PBE_MD5_DES_BER, &status);
    ASSERT_EQ(0, status);
    // The count 2048 is 0x0800, hence 02 02 08 00 at the end; the parameters start directly with
    // the salt, as DES writes no version.
    EXPECT_EQ(
        "301b06092a864886f70d010503300e04080102030405060708020208"
        "00",
        der);
    Alg back;
    Bytes keep;
    ASSERT_EQ(0, SetDER(back.a, TK_AI_PBE_MD5_DES_BER, der, &keep));
    // A version before the salt is for the RC2 variants only.
    EXPECT_EQ(TK_AE_ENCODING, SetDER(Alg().a, TK_AI_PBE_MD5_DES_BER,
                                     "301e06092a864886f70d0105033011020100"
                                     "04080102030405060708020208"
                                     "00",
                                     &keep));
    Alg rc2;
    // Version 00 a0 stands for 40 bits. The count 02 03 00 01 00 carries a spare leading zero byte
    // and still has to read as 256.
    ASSERT_EQ(0, SetDER(rc2.a, TK_AI_PBE_MD5_RC2_BER,
                        "302006092a864886f70d0105063013020200a0"
                        "04080102030405060708020300"
                        "0100",
                        &keep));
    void *value = nullptr;
    ASSERT_EQ(0, TK_GetAlgorithmInfo(&value, rc2.a, TK_AI_PBE_MD5_RC2));
    EXPECT_EQ(40u, static_cast<TK_PBERC2Params *>(value)->effective_bits);
    EXPECT_EQ(256u, static_cast<TK_PBERC2Params *>(value)->iterations);
}

}  // namespace
