// Names: X.509 distinguished names held as DER, as a list of attribute-value
// assertions (AVAs) or as text, each produced from the others on demand; the
// attribute checks, the comparison certificates are matched by, the text and
// labelled forms shown to users, and name lists with a search for the nearest
// superior name. Results are toolkit codes (256-323).
#pragma once

#include <cstdint>

#include "crypto/core/tk_object.h"

// One attribute-value assertion, in the order of the Name's DER.
struct TK_AVA {
    const unsigned char *type;  // OID contents; the table's own bytes for a known type
    unsigned int type_len;
    unsigned int tag;  // universal tag number of the value (19 PrintableString, 20 T61String, ...)
    const unsigned char *value;
    unsigned int value_len;
    unsigned int new_rdn;  // 1 when the AVA begins an RDN, 0 when it joins the previous one
};

// The attribute types the toolkit checks.
struct TK_AttributeType {
    const char *short_name;
    const char *label;
    unsigned char oid[3];
    unsigned int max_len;  // countryName: exactly this length
};
extern const TK_AttributeType TK_AttributeTypeTable[9];

enum { TK_E_NO_SUPERIOR = 769 };

int TK_CreateName(TK_Object **name);
void TK_DestroyName(TK_Object **name);
// Recodes the bytes to DER and makes them the whole content of the name.
int TK_SetNameDER(TK_Object *name, const unsigned char *der, unsigned int len,
                  const TK_LogHandler *log);
// Stores a copy of bytes that come from a decoded certificate or CRL as they are.
int TK_SetNameRawDER(TK_Object *name, const TK_Item *der, const TK_LogHandler *log);
int TK_CreateNameFromDER(TK_Object **name, const TK_Item *der, const TK_LogHandler *log);
// The DER stays the name's until it changes.
int TK_GetNameDER(unsigned char **der, unsigned int *len, TK_Object *name,
                  const TK_LogHandler *log);
int TK_GetNameAVACount(unsigned int *count, TK_Object *name, const TK_LogHandler *log);
int TK_GetNameAVA(const unsigned char **type, unsigned int *type_len, unsigned int *tag,
                  const unsigned char **value, unsigned int *value_len, unsigned int *new_rdn,
                  TK_Object *name, unsigned int index, const TK_LogHandler *log);
int TK_AddNameAVA(unsigned int *index, TK_Object *name, const unsigned char *type,
                  unsigned int type_len, unsigned int tag, const unsigned char *value,
                  unsigned int value_len, unsigned int new_rdn, const TK_LogHandler *log);
void TK_ClearName(TK_Object *name);
// 261 bad tag, 264 bad length, 298 unknown type (acceptable to callers);
// *table_oid gets the table's OID bytes for a known type.
int TK_CheckAttributeType(const unsigned char **table_oid, const unsigned char *type,
                          unsigned int type_len, unsigned int tag, unsigned int value_len);
// 0 when the names match, 298 when they do not.
int TK_CompareNames(const TK_Item *first, const TK_Item *second, const TK_LogHandler *log);
// Text such as "CN = Host + OU = Unit, O = Example, C = US"; owned by the name.
int TK_GetNameText(const char **text, TK_Object *name, const TK_LogHandler *log);
int TK_SetNameText(TK_Object *name, const char *text, const TK_LogHandler *log);
// One labelled line per AVA in a TK_Alloc block the caller frees.
int TK_FormatNameLabels(char **text, TK_Object *name, const TK_LogHandler *log);

// Name lists.
int TK_CreateNameList(TK_Object **list);
int TK_AddNameListDER(unsigned int *index, TK_Object *list, const unsigned char *der,
                      unsigned int len, const TK_LogHandler *log);
int TK_GetNameListCount(unsigned int *count, TK_Object *list);
int TK_GetNameListItem(TK_Object **name, TK_Object *list, unsigned int index);
int TK_RemoveNameListItem(TK_Object *list, unsigned int index);
void TK_ClearNameList(TK_Object *list);
void TK_DestroyNameList(TK_Object **list);
// Sets out from the longest list name that is a proper superior of reference;
// TK_E_NO_SUPERIOR when none is.
int TK_FindSuperiorName(TK_Object *out, TK_Object *reference, TK_Object *list,
                        const TK_LogHandler *log);
