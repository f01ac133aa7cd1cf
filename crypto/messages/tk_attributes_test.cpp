/*
 * Exercises the attributes object from outside, through its public calls and its encoded bytes.
 * One test builds a set out of order, compares the DER with a literal, has the openssl tool parse
 * it and loads it into a second object. The other drives the typed accessors with good and bad
 * values, then the generic calls with absent types, undecodable sets and an object of another
 * kind. State builds up within a test, so the order of its steps matters: later indexes and counts
 * depend on values added earlier.
 */
#include "crypto/messages/tk_attributes.h"

#include <gtest/gtest.h>

#include "crypto/testing/peer.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

struct Attrs {
    TK_Object *o = nullptr;
    Attrs() { TK_CreateAttributes(&o); }
    ~Attrs() { TK_DestroyAttributes(&o); }
    std::string Der() {
        unsigned len = 0;
        const unsigned char *der = nullptr;
        return TK_GetAttributesDER(&len, &der, o) ? "<none>" : Hex(der, len);
    }
};

// Sorting can be seen in the length bytes: the members start 300c, 3013 and 3018, so the second
// byte decides. The outer 3d is 61, the sum of members of 14, 21 and 26 bytes.
TEST(Attributes, SetsAreWrittenInDEROrder) {
    Attrs a;
    unsigned char digest[4] = {9, 9, 9, 9};
    TK_Item d = {digest, 4};
    // messageDigest (…09 04) before contentType (…09 03), values out of order.
    ASSERT_EQ(0, TK_AddAttributeValueTagged(a.o, &TK_AttrMessageDigest, 0x04, &d));
    ASSERT_EQ(0, TK_SetContentTypeAttribute(a.o, 1));
    TK_Item b = {(unsigned char *)"\x02", 1}, c = {(unsigned char *)"\x01", 1};
    unsigned char oid[] = {0x2a, 0x03};
    TK_Item other = {oid, 2};
    ASSERT_EQ(0, TK_AddAttributeValueTagged(a.o, &other, 0x04, &b));
    ASSERT_EQ(0, TK_AddAttributeValueTagged(a.o, &other, 0x04, &c));
    std::string der = a.Der();
    // The set's members sorted by their encodings (1.2.3, messageDigest,
    // contentType: the shorter encodings first here), the values of 1.2.3 too.
    EXPECT_EQ(
        "313d"
        "300c06022a033106040101040102"
        "301306092a864886f70d0109043106040409090909"
        "301806092a864886f70d010903310b06092a864886f70d010701",
        der);
    // openssl reads it as a SET of three attributes.
    tk_test::TempFile file;
    file.Write(Unhex(der));
    // Starts at -1 so that a run which sets no status is not taken for success. The openssl
    // command must be installed for this test.
    int status = -1;
    std::string parsed =
        tk_test::RunText("openssl asn1parse -inform DER -in " + file.path, "", &status);
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, parsed.find("contentType")) << parsed;
    // Read back through the DER: the same types and values.
    Attrs back;
    Bytes bytes = Unhex(der);
    ASSERT_EQ(0, TK_SetAttributesDER(back.o, bytes.data(), (unsigned)bytes.size()));
    unsigned count = 0;
    ASSERT_EQ(0, TK_GetAttributeTypeCount(&count, back.o));
    EXPECT_EQ(3u, count);
    ASSERT_EQ(0, TK_GetAttributeValueCount(&count, back.o, &other));
    EXPECT_EQ(2u, count);
    // A value added to a type read from DER appears in the newly encoded set.
    TK_Item third = {(unsigned char *)"\x03", 1};
    ASSERT_EQ(0, TK_AddAttributeValueTagged(back.o, &other, 0x04, &third));
    EXPECT_NE(std::string::npos, back.Der().find("040103"));
}

TEST(Attributes, TypedValuesAndTheirChecks) {
    Attrs a;
    // 946684799 is 1999-12-31 23:59:59 UTC, the same moment as the UTCTime text added below. The
    // equal second value still counts, and the getter then refuses to choose between two.
    ASSERT_EQ(0, TK_SetSigningTime(a.o, 946684799));
    TK_Time t = 0;
    ASSERT_EQ(0, TK_GetSigningTime(&t, a.o));
    EXPECT_EQ(946684799u, t);
    char when[] = "991231235959Z";
    TK_Item second = {(unsigned char *)when, 13};
    ASSERT_EQ(0, TK_AddAttributeValueTagged(a.o, &TK_AttrSigningTime, 0x17, &second));
    EXPECT_EQ(TK_E_ATTR_VALUES, TK_GetSigningTime(&t, a.o));

    // 22 is IA5String, outside the two accepted string types. The asterisk is not in the
    // PrintableString alphabet, so the same text fails under tag 19 and passes under tag 20.
    EXPECT_EQ(TK_E_ATTR_VALUE_TAG,
              TK_SetChallengePassword(a.o, 22, (const unsigned char *)"pw", 2));
    EXPECT_EQ(TK_E_ATTR_VALUE, TK_SetChallengePassword(a.o, 19, (const unsigned char *)"p*w", 3));
    ASSERT_EQ(0, TK_SetChallengePassword(a.o, 20, (const unsigned char *)"p*w", 3));
    unsigned tag;
    const unsigned char *text;
    unsigned len;
    ASSERT_EQ(0, TK_GetChallengePassword(&tag, &text, &len, a.o));
    EXPECT_EQ(20u, tag);
    EXPECT_EQ("p*w", std::string((const char *)text, len));

    TK_PostalAddress address = {
        2, {{19, (const unsigned char *)"1 Main St", 9}, {20, (const unsigned char *)"Town", 4}}};
    ASSERT_EQ(0, TK_AddPostalAddress(a.o, &address));
    // The lines array has only six elements, so a count of 7 has to be refused before the lines
    // are walked.
    TK_PostalAddress seven = address;
    seven.count = 7;
    EXPECT_EQ(TK_E_ATTR_VALUE, TK_AddPostalAddress(a.o, &seven));
    TK_PostalAddress bad = {1, {{19, (const unsigned char *)"a*b", 3}}};
    EXPECT_EQ(TK_E_ATTR_VALUE, TK_AddPostalAddress(a.o, &bad));
    bad.lines[0] = {19, (const unsigned char *)"", 0};
    EXPECT_EQ(TK_E_ATTR_VALUE_LEN, TK_AddPostalAddress(a.o, &bad));
    bad.lines[0] = {22, (const unsigned char *)"x", 1};
    EXPECT_EQ(TK_E_ATTR_VALUE_TAG, TK_AddPostalAddress(a.o, &bad));
    const TK_PostalAddress *read = nullptr;
    ASSERT_EQ(0, TK_GetPostalAddress(&read, a.o, 0));
    ASSERT_EQ(2u, read->count);
    EXPECT_EQ("Town", std::string((const char *)read->lines[1].text, read->lines[1].len));
    // A stored value with seven lines does not read.
    Bytes seven_lines = Unhex("3015130161130162130163130164130165130166130167");
    TK_Item stored = {seven_lines.data(), (unsigned)seven_lines.size()};
    ASSERT_EQ(0, TK_AddAttributeValue(a.o, &TK_AttrPostalAddress, &stored));
    EXPECT_EQ(TK_E_BER_ENCODING, TK_GetPostalAddress(&read, a.o, 1));

    ASSERT_EQ(0, TK_RemovePostalAddress(a.o));
    // Preset to 9 so that the zero must really have been written. With all addresses removed the
    // typed count is 0 and not an error, unlike the generic count for an absent type below.
    unsigned count = 9;
    ASSERT_EQ(0, TK_GetPostalAddressCount(&count, a.o));
    EXPECT_EQ(0u, count);
    unsigned char oid[] = {0x2a, 0x04};
    TK_Item absent = {oid, 2};
    EXPECT_EQ(0, TK_RemoveAttribute(a.o, &absent));
    EXPECT_EQ(TK_E_ATTR_NOT_FOUND, TK_GetAttributeValueCount(&count, a.o, &absent));
    TK_Item empty = {(unsigned char *)"", 0};
    EXPECT_EQ(TK_E_ATTR_VALUE_LEN, TK_AddAttributeValue(a.o, &absent, &empty));
    TK_Item value;
    // Signing time holds two values, at indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(TK_E_INDEX, TK_GetAttributeValue(&value, a.o, &TK_AttrSigningTime, 2));

    // Wrong or empty objects, undecodable DER, an attribute without values.
    Attrs fresh;
    unsigned n;
    const unsigned char *der;
    EXPECT_EQ(TK_E_ATTRIBUTES_OBJ, TK_GetAttributesDER(&n, &der, fresh.o));
    // One attribute, type 1.2.3, with an empty value set (3100). Loading the DER succeeds; the
    // error comes only when a count needs the decoded list.
    Bytes no_values = Unhex("3108300606022a033100");
    ASSERT_EQ(0, TK_SetAttributesDER(fresh.o, no_values.data(), (unsigned)no_values.size()));
    EXPECT_EQ(TK_E_ATTRIBUTES_OBJ, TK_GetAttributeTypeCount(&count, fresh.o));
    TK_Object *not_attrs = nullptr;
    TK_CreateList(&not_attrs);
    EXPECT_EQ(TK_E_ATTRIBUTES_OBJ, TK_GetAttributeTypeCount(&count, not_attrs));
    TK_DestroyList(&not_attrs);
    // The reader's store: nothing in the message stores the empty SET.
    ASSERT_EQ(0, TK_StoreAttributes(fresh.o, nullptr));
    EXPECT_EQ("3100", fresh.Der());
    EXPECT_EQ(0, TK_StoreAttributes(nullptr, nullptr));
}

}  // namespace
