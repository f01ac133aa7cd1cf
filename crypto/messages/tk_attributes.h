// Attributes objects: a set of attributes (X.501 / PKCS #9), types named by
// OIDs each with one or more values, held as DER or as a decoded list and
// produced from each other on demand; typed access to contentType,
// messageDigest, signingTime, challengePassword and postalAddress. The set is
// written in DER order (sorted), so that any verifier digests what a signer
// digested. Results are toolkit codes: 258 invalid or empty object or bad DER,
// 259 wrong number of values, 260 absent type, 261 bad tag, 263 bad value,
// 264 bad length, 285 index past the end.
#pragma once

#include "crypto/core/tk_object.h"

struct TK_PostalLine {
    unsigned int tag;  // 19 PrintableString or 20 T61String
    const unsigned char *text;
    unsigned int len;  // 1 to 30
};
struct TK_PostalAddress {
    unsigned int count;  // 1 to 6
    TK_PostalLine lines[6];
};

// The typed attributes' OIDs (contents bytes).
extern const TK_Item TK_AttrContentType, TK_AttrMessageDigest, TK_AttrSigningTime,
    TK_AttrChallengePassword, TK_AttrPostalAddress;

int TK_CreateAttributes(TK_Object **attributes);
void TK_DestroyAttributes(TK_Object **attributes);
int TK_ClearAttributes(TK_Object *attributes);
// A SET OF Attribute, recoded to DER.
int TK_SetAttributesDER(TK_Object *attributes, const unsigned char *ber, unsigned int len);
int TK_SetAttributesRaw(TK_Object *attributes, const TK_Item *der);
// The contents of a SET (as an implicitly tagged set carries them).
int TK_SetAttributesImplicit(TK_Object *attributes, const TK_Item *contents);
int TK_GetAttributesDER(unsigned int *len, const unsigned char **der, TK_Object *attributes);
int TK_GetAttributesContents(TK_Item *contents, TK_Object *attributes);

int TK_GetAttributeTypeCount(unsigned int *count, TK_Object *attributes);
int TK_GetAttributeType(const unsigned char **oid, unsigned int *len, TK_Object *attributes,
                        unsigned int index);
int TK_GetAttributeValueCount(unsigned int *count, TK_Object *attributes, const TK_Item *oid);
int TK_GetAttributeValue(TK_Item *value, TK_Object *attributes, const TK_Item *oid,
                         unsigned int index);
int TK_GetAttributeValueTagged(unsigned int *tag, TK_Item *contents, TK_Object *attributes,
                               const TK_Item *oid, unsigned int index);
int TK_AddAttributeValue(TK_Object *attributes, const TK_Item *oid, const TK_Item *value);
int TK_AddAttributeValueTagged(TK_Object *attributes, const TK_Item *oid, unsigned int tag,
                               const TK_Item *contents);
// An absent type is no error.
int TK_RemoveAttribute(TK_Object *attributes, const TK_Item *oid);

// Content type numbers: 1 data, 2 signedData, 3 envelopedData,
// 4 signedAndEnvelopedData, 5 digestedData.
int TK_ContentTypeOID(TK_Item *oid, int number);
int TK_ContentTypeNumber(int *number, const TK_Item *oid);
int TK_SetContentTypeAttribute(TK_Object *attributes, int number);
int TK_GetSigningTime(TK_Time *time, TK_Object *attributes);
int TK_SetSigningTime(TK_Object *attributes, TK_Time time);
int TK_GetChallengePassword(unsigned int *tag, const unsigned char **text, unsigned int *len,
                            TK_Object *attributes);
int TK_SetChallengePassword(TK_Object *attributes, unsigned int tag, const unsigned char *text,
                            unsigned int len);
int TK_GetPostalAddressCount(unsigned int *count, TK_Object *attributes);
int TK_GetPostalAddress(const TK_PostalAddress **address, TK_Object *attributes,
                        unsigned int index);
int TK_AddPostalAddress(TK_Object *attributes, const TK_PostalAddress *address);
int TK_RemovePostalAddress(TK_Object *attributes);
// The message reader's store: nothing without an object; no contents store
// the empty SET.
int TK_StoreAttributes(TK_Object *attributes, const TK_Item *contents);
