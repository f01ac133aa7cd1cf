// Attributes objects.
#include "crypto/messages/tk_attributes.h"

#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"

namespace {

// These arrays hold bare OID contents, without tag and length, because SameOID compares them with
// what TK_BERGetContents yields for a 0x06 element.
unsigned char kContentType[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03};
unsigned char kMessageDigest[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};
unsigned char kSigningTime[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x05};
unsigned char kChallengePassword[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x07};
unsigned char kPostalAddress[] = {0x55, 0x04, 0x10};
// pkcs-7 1 to 5: data, signedData, envelopedData, signedAndEnvelopedData, digestedData.
unsigned char kContentTypes[5][9] = {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01},
                                     {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02},
                                     {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x03},
                                     {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x04},
                                     {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x05}};

// The address serves as the object's type mark: TK_GetObjectData is given the same function that
// was used at creation. Attributes objects and their lists use different functions, so both are
// needed although the bodies are empty.
void AttributesTag(void *) {}
void AttributeListTag(void *) {}

// der spans a whole element, tag and length included, so the encoder can write it out as it
// stands. decoded stays null until a typed getter has read the value successfully.
struct Value {
    TK_Item der;
    void *decoded;  // the typed form, made on first read
};

// An OID appears once in a list: DecodeAttribute and TK_AddAttributeValue both look for the type
// first and add to it when found. Lookup and removal can therefore stop at the first match.
struct Type {
    TK_Item oid;
    unsigned int count;
    Value *values;
};

struct ListData {
    unsigned int count;
    Type *types;
};

// Two forms of the same attributes. With der alone, nothing has been read yet; with list alone,
// there was a change since the last encoding; with both, they agree; with neither, reads answer
// TK_E_ATTRIBUTES_OBJ.
struct AttrData {
    TK_Item der;
    TK_Object *list;
};

int GetAttrs(AttrData **d, TK_Object *obj) {
    void *data = nullptr;
    // Whatever the lookup reports, callers see one code for an object that is not an attributes
    // object.
    if (TK_GetObjectData(&data, obj, AttributesTag)) return TK_E_ATTRIBUTES_OBJ;
    *d = static_cast<AttrData *>(data);
    return 0;
}

// Called only with d->list, which EnsureList created under AttributeListTag, so the lookup status
// is not examined.
ListData *ListOf(TK_Object *list) {
    void *data = nullptr;
    TK_GetObjectData(&data, list, AttributeListTag);
    return static_cast<ListData *>(data);
}

bool SameOID(const TK_Item &a, const TK_Item &b) {
    // The lengths are compared first, so the byte compare cannot run past the shorter item.
    return a.len == b.len && !TK_MemCompare(a.data, b.data, a.len);
}

Type *FindType(ListData *l, const TK_Item &oid) {
    for (unsigned i = 0; i < l->count; i++)
        if (SameOID(l->types[i].oid, oid)) return &l->types[i];
    return nullptr;
}

// Grows the array by one entry, which may move it, so a Type pointer obtained earlier must not be
// used after this call; the new entry's address is taken after the resize for that reason. The OID
// is stored by reference, and its bytes have to live as long as the list.
int AppendType(TK_Object *list, ListData *l, const TK_Item &oid, Type **out) {
    void *block = l->types;
    int status = TK_ObjectResize(&block, (l->count + 1) * (unsigned)sizeof(Type), list);
    if (status) return status;
    l->types = static_cast<Type *>(block);
    Type *t = &l->types[l->count++];
    *t = {oid, 0, nullptr};
    *out = t;
    return 0;
}

// Stores der by reference too, so its bytes must already be in memory that lasts as long as the
// list. Value pointers taken before the call may be stale after it, because the array can move.
int AppendValue(TK_Object *list, Type *t, const TK_Item &der) {
    void *block = t->values;
    int status = TK_ObjectResize(&block, (t->count + 1) * (unsigned)sizeof(Value), list);
    if (status) return status;
    t->values = static_cast<Value *>(block);
    t->values[t->count++] = {der, nullptr};
    return 0;
}

struct DecodeContext {
    TK_Object *list;
    ListData *data;
};

// The last field of a row is an index into the targets array given to TK_BERDecode: the 0x06 row
// fills targets[1] (oid) and the 0x31 row targets[2] (values). Rows and targets have to be changed
// together.
const TK_ASN1Entry kAttributeTemplate[] = {
    {0x30, nullptr, nullptr, 0},           {0x06, TK_BERGetContents, nullptr, 1},
    {0x31, TK_BERGetContents, nullptr, 2}, {TK_ASN1_END, nullptr, nullptr, 0},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// Handles one attribute of the set. Its values are merged into an existing type with the same OID,
// so two attributes of one type with 1 and 2 values end up as a single type with 3.
int DecodeAttribute(const TK_BERElement *element, void *target) {
    DecodeContext *ctx = static_cast<DecodeContext *>(target);
    TK_Item oid = {}, values = {};
    void *targets[3] = {nullptr, &oid, &values};
    int status =
        TK_BERDecode(nullptr, kAttributeTemplate, targets, element->element, element->element_len);
    if (status) return status;
    if (values.len == 0) return TK_AE_ENCODING;  // at least one value
    Type *t = FindType(ctx->data, oid);
    if (!t && (status = AppendType(ctx->list, ctx->data, oid, &t))) return TK_AE_MEMORY;
    // Cuts the SET contents into single elements. For 04 01 aa 04 02 bb cc the values are 3 and 4
    // bytes long, and left goes 7, 4, 0.
    const unsigned char *p = values.data;
    unsigned left = values.len;
    while (left) {
        unsigned total, tag, extra;
        TK_Item contents;
        if (TK_BERParseTagLength(&total, &tag, &extra, &contents, p, left)) return TK_AE_ENCODING;
        // A total of 0 means the header does not state the length, so the element has to be
        // measured. Otherwise the loop would not advance.
        if (total == 0 && TK_BERIndefiniteLength(&total, p, left)) return TK_AE_ENCODING;
        // The item starts at p, not at contents, so that the value keeps its tag and length.
        if ((status = AppendValue(ctx->list, t, {const_cast<unsigned char *>(p), total})))
            return TK_AE_MEMORY;
        p += total;
        left -= total;
    }
    return 0;
}

const TK_ASN1Entry kSetDecoder[] = {
    {0x231, nullptr, nullptr, 0},
    {0x30, DecodeAttribute, nullptr, 1},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// The decoded list, built from the DER when needed; an object holding
// neither gets an empty list when `create`.
int EnsureList(ListData **out, TK_Object *obj, AttrData *d, bool create) {
    // An existing list is used as it is and the DER is not decoded again, since changes are made
    // to the list.
    if (d->list) {
        *out = ListOf(d->list);
        return 0;
    }
    // Reads pass create as false and fail on an object that was never filled; changes pass true
    // and start from an empty list.
    if (!d->der.data && !create) return TK_E_ATTRIBUTES_OBJ;
    TK_Object *list = nullptr;
    void *data = nullptr;
    int status = TK_CreateChildObject(&list, &data, sizeof(ListData), obj, AttributeListTag);
    if (status) return status;
    if (d->der.data) {
        void *copy = nullptr;
        // Decoding runs over a copy owned by the list, because the list's items refer to bytes
        // instead of holding them. DropDER can then free the object's own DER while the list stays
        // usable.
        if ((status = TK_ObjectAllocCopy(&copy, d->der.data, d->der.len, list)) == 0) {
            DecodeContext ctx = {list, static_cast<ListData *>(data)};
            void *targets[2] = {nullptr, &ctx};
            status = TK_BERDecode(nullptr, kSetDecoder, targets, static_cast<unsigned char *>(copy),
                                  d->der.len);
            // DecodeAttribute reports its append failures as TK_AE_MEMORY, which is kept apart
            // here. Any other decoding failure means the stored bytes are not a valid attribute
            // set.
            if (status) status = status == TK_AE_MEMORY ? TK_E_MEMORY : TK_E_ATTRIBUTES_OBJ;
        }
        if (status) {
            // A half-built list is discarded before d->list is set, so the object keeps its DER
            // and a later call starts over.
            TK_DestroyChild(&list, obj);
            return status;
        }
    }
    d->list = list;
    *out = static_cast<ListData *>(data);
    return 0;
}

// Once der.data is null, TK_GetAttributesDER knows it has to encode from the list. Call this only
// when the list exists, or the attributes would be lost.
void DropDER(TK_Object *obj, AttrData *d) {
    void *block = d->der.data;
    TK_ObjectFree(&block, obj);
    d->der = {nullptr, 0};
}

// Makes sure the list exists and drops the DER, before a change.
int ForChange(ListData **l, TK_Object *obj, AttrData *d) {
    // The list comes first because the DER may be the only form present. If decoding fails, the
    // DER is kept.
    int status = EnsureList(l, obj, d, true);
    if (status == 0) DropDER(obj, d);
    return status;
}

// ---- Encoding ----

struct Walk {
    // One Walk is shared by NextType, NextValue and the rows that write the OID and the value, so
    // the position survives from one callback to the next.
    const ListData *list;
    unsigned type;
    unsigned value;
    // Both flags keep the first step from skipping index 0: started for the types, fresh for the
    // values of each new type.
    bool started, fresh;
    TK_Item oid, current;
};

// Advances to the next type and publishes its OID for the 0x06 row. With types of 2 and 1 values,
// the calls give type 0 with values 0 and 1, then type 1 with value 0, and the third call here
// ends the set.
int NextType(TK_DEREncoder *encoder, unsigned int, int, const void *v) {
    Walk *w = static_cast<Walk *>(const_cast<void *>(v));
    if (w->started) w->type++;
    w->started = true;
    if (w->type >= w->list->count) return TK_DEREnd(encoder, 1);
    w->oid = w->list->types[w->type].oid;
    w->fresh = true;
    return 0;
}

// Relies on NextType having run before it, since it reads the current type and restarts at value 0
// when fresh is set. Reaching t.count ends the inner set only.
int NextValue(TK_DEREncoder *encoder, unsigned int, int, const void *v) {
    Walk *w = static_cast<Walk *>(const_cast<void *>(v));
    const Type &t = w->list->types[w->type];
    if (w->fresh) w->value = 0;
    else w->value++;
    w->fresh = false;
    if (w->value >= t.count) return TK_DEREnd(encoder, 1);
    w->current = t.values[w->value].der;
    return 0;
}

// The last field picks the entry of the values array in TK_GetAttributesDER. Both 0x231 rows use
// 0, the shared Walk; the 0x06 row uses 2 (oid) and the TK_ASN1_ANY row uses 3 (current).
const TK_ASN1Entry kSetEncoder[] = {
    {0x231, nullptr, NextType, 0},         {0x30, nullptr, nullptr, 1},
    {0x06, nullptr, TK_DERPutContents, 2}, {0x231, nullptr, NextValue, 0},
    {TK_ASN1_ANY, nullptr, nullptr, 3},    {TK_ASN1_END, nullptr, nullptr, 0},
};

// ---- Typed values ----

int OneValue(Value **value, TK_Object *obj, const TK_Item &oid) {
    AttrData *d;
    int status = GetAttrs(&d, obj);
    if (status) return status;
    ListData *l;
    if ((status = EnsureList(&l, obj, d, false))) return status;
    Type *t = FindType(l, oid);
    if (!t) return TK_E_ATTR_NOT_FOUND;
    if (t->count != 1) return TK_E_ATTR_VALUES;
    *value = &t->values[0];
    return 0;
}

// Keeps a decoded form with its value, owned by the list.
int CacheDecoded(Value *v, TK_Object *obj, const void *form, unsigned size) {
    AttrData *d = nullptr;
    int status = GetAttrs(&d, obj);
    if (status) return status;
    void *block = nullptr;
    // d->list is the owner, so a list must exist before this call; both ways of reaching a Value
    // go through EnsureList. The copy is shallow: text pointers inside the form still refer to the
    // value's bytes in the list.
    status = TK_ObjectAllocCopy(&block, form, size, d->list);
    if (status == 0) v->decoded = block;
    return status;
}

// Accepts PrintableString (19) and TeletexString (20) lines of 1 to 30 bytes. The tests run in the
// order tag, length, characters, and the first failure decides the status; only tag 19 has its
// characters checked.
bool ValidLineText(unsigned tag, const unsigned char *text, unsigned len, int *status) {
    if (tag != 19 && tag != 20) *status = TK_E_ATTR_VALUE_TAG;
    else if (len == 0 || len > 30) *status = TK_E_ATTR_VALUE_LEN;
    else if (tag == 19 && !TK_IsPrintableString(text, len)) *status = TK_E_ATTR_VALUE;
    else *status = 0;
    return *status == 0;
}

struct LineWalk {
    const TK_PostalAddress *address;
    unsigned next;
    unsigned tag;
    TK_Item text;
};

int NextLine(TK_DEREncoder *encoder, unsigned int, int, const void *v) {
    LineWalk *w = static_cast<LineWalk *>(const_cast<void *>(v));
    if (w->next >= w->address->count) return TK_DEREnd(encoder, 0);
    const TK_PostalLine &line = w->address->lines[w->next++];
    w->tag = line.tag;
    w->text = {const_cast<unsigned char *>(line.text), line.len};
    return 0;
}

// Writes the line that NextLine has just loaded, using the line's own tag, which is why the row in
// the table is TK_ASN1_ANY.
int PutLine(TK_DEREncoder *encoder, unsigned int, int, const void *v) {
    const LineWalk *w = static_cast<const LineWalk *>(v);
    return TK_DERAddCopy(encoder, w->text.data, w->text.len, w->tag, 0);
}

const TK_ASN1Entry kPostalEncoder[] = {
    {0x230, nullptr, NextLine, 0},
    {TK_ASN1_ANY, nullptr, PutLine, 0},
};

// Removing first leaves the attribute with a single value, which OneValue insists on when reading
// it back. This relies on TK_RemoveAttribute answering 0 when the type is absent.
int ReplaceWithTagged(TK_Object *obj, const TK_Item &oid, unsigned tag, const TK_Item &contents) {
    int status = TK_RemoveAttribute(obj, &oid);
    return status ? status : TK_AddAttributeValueTagged(obj, &oid, tag, &contents);
}

}  // namespace

const TK_Item TK_AttrContentType = {kContentType, sizeof kContentType};
const TK_Item TK_AttrMessageDigest = {kMessageDigest, sizeof kMessageDigest};
const TK_Item TK_AttrSigningTime = {kSigningTime, sizeof kSigningTime};
const TK_Item TK_AttrChallengePassword = {kChallengePassword, sizeof kChallengePassword};
const TK_Item TK_AttrPostalAddress = {kPostalAddress, sizeof kPostalAddress};

int TK_CreateAttributes(TK_Object **attributes) {
    return TK_CreateObject(attributes, nullptr, sizeof(AttrData), AttributesTag);
}

void TK_DestroyAttributes(TK_Object **attributes) { TK_DestroyObject(attributes); }

int TK_ClearAttributes(TK_Object *attributes) {
    AttrData *d;
    int status = GetAttrs(&d, attributes);
    if (status == 0) TK_ResetObject(attributes);
    return status;
}

int TK_SetAttributesDER(TK_Object *attributes, const unsigned char *ber, unsigned int len) {
    AttrData *d;
    int status = GetAttrs(&d, attributes);
    if (status) return status;
    const TK_ASN1Entry recode[] = {
        {0x231, nullptr, nullptr, 0},       {0x30, nullptr, nullptr, 1},
        {0x06, nullptr, nullptr, 2},        {0x231, nullptr, nullptr, 3},
        {TK_ASN1_ANY, nullptr, nullptr, 4}, {TK_ASN1_END, nullptr, nullptr, 0},
    };
    TK_Item der = {};
    // Conversion is done before the reset, so input that does not decode leaves the object's
    // present attributes in place.
    if ((status = TK_BERToDER(&der, recode, nullptr, ber, len)))
        return status == TK_AE_MEMORY ? TK_E_MEMORY : TK_E_ATTRIBUTES_OBJ;
    TK_ResetObject(attributes);
    void *block = der.data;
    // The converted block is handed to the object instead of being copied again, and d->der then
    // refers to it.
    if ((status = TK_ObjectAdopt(&block, der.len, attributes))) return status;
    d->der = {static_cast<unsigned char *>(block), der.len};
    return 0;
}

// Stores a copy of the bytes without parsing them, so malformed DER is reported only when the list
// is first needed. TK_SetAttributesDER is the variant that checks and converts.
int TK_SetAttributesRaw(TK_Object *attributes, const TK_Item *der) {
    AttrData *d;
    int status = GetAttrs(&d, attributes);
    if (status) return status;
    TK_ResetObject(attributes);
    void *block = nullptr;
    if ((status = TK_ObjectAllocCopy(&block, der->data, der->len, attributes))) return status;
    d->der = {static_cast<unsigned char *>(block), der->len};
    return 0;
}

int TK_SetAttributesImplicit(TK_Object *attributes, const TK_Item *contents) {
    TK_Item wrapped = {};
    // The contents come without their outer header, as under an implicit tag, so a SET header is
    // put in front: 5 bytes of contents become 31 05 and those 5 bytes.
    int status = TK_BERWrap(&wrapped, contents->data, contents->len, 0x31);
    if (status) return TK_E_MEMORY;
    status = TK_SetAttributesDER(attributes, wrapped.data, wrapped.len);
    // The temporary may carry a challenge password, so it is wiped before being freed, whether or
    // not the set call succeeded.
    TK_MemSet(wrapped.data, 0, wrapped.len);
    TK_Free(wrapped.data);
    return status;
}

int TK_GetAttributesDER(unsigned int *len, const unsigned char **der, TK_Object *attributes) {
    AttrData *d;
    int status = GetAttrs(&d, attributes);
    if (status) return status;
    // Encodes only when no DER is kept, that is, after a change. The result is adopted by the
    // object and returned again on later calls; the caller does not free it, and the next change
    // drops it.
    if (!d->der.data) {
        if (!d->list) return TK_E_ATTRIBUTES_OBJ;
        Walk walk = {};
        walk.list = ListOf(d->list);
        // The order must match the index column of kSetEncoder.
        void *values[4] = {&walk, nullptr, &walk.oid, &walk.current};
        TK_Item out = {};
        if ((status = TK_DEREncode(&out, kSetEncoder, values))) return TK_MapError(status);
        void *block = out.data;
        if ((status = TK_ObjectAdopt(&block, out.len, attributes))) return status;
        d->der = {static_cast<unsigned char *>(block), out.len};
    }
    *len = d->der.len;
    *der = d->der.data;
    return 0;
}

int TK_GetAttributesContents(TK_Item *contents, TK_Object *attributes) {
    TK_Item der;
    int status =
        TK_GetAttributesDER(&der.len, const_cast<const unsigned char **>(&der.data), attributes);
    if (status) return status;
    // Strips the outer SET header, the reverse of TK_SetAttributesImplicit. The contents point
    // into the DER kept by the object and last no longer than it does.
    return TK_BERCheckTag(contents, 0x31, &der) ? TK_E_ATTRIBUTES_OBJ : 0;
}

int TK_GetAttributeTypeCount(unsigned int *count, TK_Object *attributes) {
    AttrData *d;
    ListData *l;
    int status = GetAttrs(&d, attributes);
    // Reading goes through EnsureList and not ForChange, so the DER stays and need not be encoded
    // again.
    if (status == 0) status = EnsureList(&l, attributes, d, false);
    if (status) return status;
    *count = l->count;
    return 0;
}

int TK_GetAttributeType(const unsigned char **oid, unsigned int *len, TK_Object *attributes,
                        unsigned int index) {
    AttrData *d;
    ListData *l;
    int status = GetAttrs(&d, attributes);
    if (status == 0) status = EnsureList(&l, attributes, d, false);
    if (status) return status;
    // Types are numbered in the order they were first met or added, and removing one shifts the
    // later ones down. The OID returned belongs to the list.
    if (index >= l->count) return TK_E_INDEX;
    *oid = l->types[index].oid.data;
    *len = l->types[index].oid.len;
    return 0;
}

int TK_GetAttributeValueCount(unsigned int *count, TK_Object *attributes, const TK_Item *oid) {
    AttrData *d;
    ListData *l;
    int status = GetAttrs(&d, attributes);
    if (status == 0) status = EnsureList(&l, attributes, d, false);
    if (status) return status;
    Type *t = FindType(l, *oid);
    // A missing type is an error here, not a count of 0; TK_GetPostalAddressCount turns it into 0
    // for its own callers.
    if (!t) return TK_E_ATTR_NOT_FOUND;
    *count = t->count;
    return 0;
}

int TK_GetAttributeValue(TK_Item *value, TK_Object *attributes, const TK_Item *oid,
                         unsigned int index) {
    AttrData *d;
    ListData *l;
    int status = GetAttrs(&d, attributes);
    if (status == 0) status = EnsureList(&l, attributes, d, false);
    if (status) return status;
    Type *t = FindType(l, *oid);
    if (!t) return TK_E_ATTR_NOT_FOUND;
    // The value returned below is the whole element with its header, still owned by the list.
    // TK_GetAttributeValueTagged gives the tag and contents separately.
    if (index >= t->count) return TK_E_INDEX;
    *value = t->values[index].der;
    return 0;
}

int TK_GetAttributeValueTagged(unsigned int *tag, TK_Item *contents, TK_Object *attributes,
                               const TK_Item *oid, unsigned int index) {
    TK_Item value;
    int status = TK_GetAttributeValue(&value, attributes, oid, index);
    if (status) return status;
    unsigned total, t, extra;
    if (TK_BERParseTagLength(&total, &t, &extra, contents, value.data, value.len))
        return TK_E_ATTR_VALUE;
    // A value whose header does not state its length is refused, because contents would have no
    // definite end.
    if (total == 0) return TK_E_ATTR_VALUE;
    if (extra) return TK_E_ATTR_VALUE_TAG;
    *tag = t;
    return 0;
}

int TK_AddAttributeValue(TK_Object *attributes, const TK_Item *oid, const TK_Item *value) {
    AttrData *d;
    int status = GetAttrs(&d, attributes);
    if (status) return status;
    if (value->len == 0) return TK_E_ATTR_VALUE_LEN;
    ListData *l;
    // Drops the DER, which would otherwise be returned later without the new value. It must
    // precede the lookup, since it supplies l and guarantees that d->list exists as owner of the
    // copies below.
    if ((status = ForChange(&l, attributes, d))) return status;
    Type *t = FindType(l, *oid);
    void *copy = nullptr;
    if (!t) {
        // The OID is copied only for a new type; an existing type already has its own. Since
        // AppendType stores references, the caller's bytes cannot be used directly.
        if ((status = TK_ObjectAllocCopy(&copy, oid->data, oid->len, d->list))) return status;
        if ((status = AppendType(d->list, l, {static_cast<unsigned char *>(copy), oid->len}, &t)))
            return status;
    }
    if ((status = TK_ObjectAllocCopy(&copy, value->data, value->len, d->list))) return status;
    // Equal values are not merged: adding the same bytes twice gives a count of 2.
    return AppendValue(d->list, t, {static_cast<unsigned char *>(copy), value->len});
}

int TK_AddAttributeValueTagged(TK_Object *attributes, const TK_Item *oid, unsigned int tag,
                               const TK_Item *contents) {
    // In BER, low tag bits of 31 announce a tag number in further bytes, which a single tag byte
    // cannot express. So 0x1f, 0x3f and 0xbf are all refused.
    if ((tag & 0x1f) == 31) return TK_E_ATTR_VALUE_TAG;
    TK_Item wrapped = {};
    if (TK_BERWrap(&wrapped, contents->data, contents->len, tag)) return TK_E_MEMORY;
    int status = TK_AddAttributeValue(attributes, oid, &wrapped);
    // TK_AddAttributeValue made its own copy, so the wrapped form is wiped and freed on success
    // and failure alike.
    TK_MemSet(wrapped.data, 0, wrapped.len);
    TK_Free(wrapped.data);
    return status;
}

int TK_RemoveAttribute(TK_Object *attributes, const TK_Item *oid) {
    AttrData *d;
    int status = GetAttrs(&d, attributes);
    if (status) return status;
    ListData *l;
    // Runs even if the type turns out to be absent, so an object that held nothing has an empty
    // list afterwards and reads report 0 types instead of an error.
    if ((status = ForChange(&l, attributes, d))) return status;
    for (unsigned i = 0; i < l->count; i++) {
        if (!SameOID(l->types[i].oid, *oid)) continue;
        // Closes the gap and keeps the order: removing index 1 of 3 moves entry 2 to place 1, and
        // count becomes 2. The removed type's OID and values stay allocated until the list is
        // destroyed.
        for (unsigned j = i + 1; j < l->count; j++) l->types[j - 1] = l->types[j];
        l->count--;
        break;
    }
    return 0;
}

int TK_ContentTypeOID(TK_Item *oid, int number) {
    // Numbers 1 to 5 map to rows 0 to 4. The item returned points into the static table, so it
    // must not be freed or written to.
    if (number < 1 || number > 5) return TK_E_DATA;
    *oid = {kContentTypes[number - 1], 9};
    return 0;
}

// The reverse of TK_ContentTypeOID: a match with row 1 gives 2. An OID outside the table leaves
// *number untouched.
int TK_ContentTypeNumber(int *number, const TK_Item *oid) {
    for (int i = 0; i < 5; i++)
        if (oid->len == 9 && !TK_MemCompare(oid->data, kContentTypes[i], 9)) {
            *number = i + 1;
            return 0;
        }
    return TK_E_BER_ENCODING;
}

int TK_SetContentTypeAttribute(TK_Object *attributes, int number) {
    TK_Item oid;
    int status = TK_ContentTypeOID(&oid, number);
    return status ? status : ReplaceWithTagged(attributes, TK_AttrContentType, 0x06, oid);
}

int TK_GetSigningTime(TK_Time *time, TK_Object *attributes) {
    Value *v;
    int status = OneValue(&v, attributes, TK_AttrSigningTime);
    if (status) return status;
    // The text is converted once; later reads take the cached TK_Time.
    if (!v->decoded) {
        TK_Item contents;
        unsigned total, tag, extra;
        // 0x17 is UTCTime. An unreadable header and another tag both give the tag error.
        if (TK_BERParseTagLength(&total, &tag, &extra, &contents, v->der.data, v->der.len) ||
            tag != 0x17)
            return TK_E_ATTR_VALUE_TAG;
        TK_Time t;
        if (TK_UTCTimeToSeconds(&t, contents.data, contents.len)) return TK_E_ATTR_VALUE;
        if ((status = CacheDecoded(v, attributes, &t, sizeof t))) return status;
    }
    *time = *static_cast<TK_Time *>(v->decoded);
    return 0;
}

int TK_SetSigningTime(TK_Object *attributes, TK_Time time) {
    char text[16];
    unsigned len = 0;
    if (TK_SecondsToUTCTime(text, &len, time)) return TK_E_ATTR_VALUE;
    // Passing the local text buffer works because the value is wrapped and copied into the list
    // before this returns.
    return ReplaceWithTagged(attributes, TK_AttrSigningTime, 0x17,
                             {reinterpret_cast<unsigned char *>(text), len});
}

// The form cached for a challenge password. text points at the value's contents inside the list
// and has no terminating NUL, so len must always go with it.
struct Password {
    unsigned tag;
    const unsigned char *text;
    unsigned len;
};

int TK_GetChallengePassword(unsigned int *tag, const unsigned char **text, unsigned int *len,
                            TK_Object *attributes) {
    Value *v;
    int status = OneValue(&v, attributes, TK_AttrChallengePassword);
    if (status) return status;
    if (!v->decoded) {
        TK_Item contents;
        unsigned total, t, extra;
        if (TK_BERParseTagLength(&total, &t, &extra, &contents, v->der.data, v->der.len))
            return TK_E_ATTR_VALUE;
        if (t != 19 && t != 20) return TK_E_ATTR_VALUE_TAG;
        // Only PrintableString text has a restricted character set to check; tag 20 is taken as it
        // is.
        if (t == 19 && !TK_IsPrintableString(contents.data, contents.len)) return TK_E_ATTR_VALUE;
        Password p = {t, contents.data, contents.len};
        if ((status = CacheDecoded(v, attributes, &p, sizeof p))) return status;
    }
    const Password *p = static_cast<Password *>(v->decoded);
    *tag = p->tag;
    *text = p->text;
    *len = p->len;
    return 0;
}

int TK_SetChallengePassword(TK_Object *attributes, unsigned int tag, const unsigned char *text,
                            unsigned int len) {
    // Everything is checked before ReplaceWithTagged, so a rejected password leaves the existing
    // one in place.
    if (tag != 19 && tag != 20) return TK_E_ATTR_VALUE_TAG;
    if (len == 0) return TK_E_ATTR_VALUE_LEN;
    if (tag == 19 && !TK_IsPrintableString(text, len)) return TK_E_ATTR_VALUE;
    return ReplaceWithTagged(attributes, TK_AttrChallengePassword, tag,
                             {const_cast<unsigned char *>(text), len});
}

int TK_GetPostalAddressCount(unsigned int *count, TK_Object *attributes) {
    int status = TK_GetAttributeValueCount(count, attributes, &TK_AttrPostalAddress);
    if (status == TK_E_ATTR_NOT_FOUND) {
        *count = 0;
        return 0;
    }
    return status;
}

int TK_GetPostalAddress(const TK_PostalAddress **address, TK_Object *attributes,
                        unsigned int index) {
    AttrData *d;
    ListData *l;
    int status = GetAttrs(&d, attributes);
    if (status == 0) status = EnsureList(&l, attributes, d, false);
    if (status) return status;
    Type *t = FindType(l, TK_AttrPostalAddress);
    if (!t) return TK_E_ATTR_NOT_FOUND;
    if (index >= t->count) return TK_E_INDEX;
    Value *v = &t->values[index];
    if (!v->decoded) {
        TK_Item contents;
        // Each value of this attribute is one complete address, a SEQUENCE of lines, so index
        // selects an address and not a line.
        if (TK_BERCheckTag(&contents, 0x30, &v->der)) return TK_E_BER_ENCODING;
        TK_PostalAddress a = {};
        const unsigned char *p = contents.data;
        unsigned left = contents.len;
        while (left) {
            unsigned total, tag, extra;
            TK_Item text;
            if (TK_BERParseTagLength(&total, &tag, &extra, &text, p, left) || total == 0)
                return TK_E_BER_ENCODING;
            // The count is tested before a line is stored, so a seventh line is refused instead of
            // being written past the sixth. The detailed status from ValidLineText is replaced by
            // the encoding error.
            if (a.count == 6 || !ValidLineText(tag, text.data, text.len, &status))
                return TK_E_BER_ENCODING;
            a.lines[a.count++] = {tag, text.data, text.len};
            p += total;
            left -= total;
        }
        if (a.count == 0) return TK_E_BER_ENCODING;
        // Reached only with 1 to 6 valid lines, so a bad address is never cached. The address
        // returned stays owned by the list, and its line texts point into the value's bytes.
        if ((status = CacheDecoded(v, attributes, &a, sizeof a))) return status;
    }
    *address = static_cast<TK_PostalAddress *>(v->decoded);
    return 0;
}

int TK_AddPostalAddress(TK_Object *attributes, const TK_PostalAddress *address) {
    if (address->count < 1 || address->count > 6) return TK_E_ATTR_VALUE;
    int status;
    // All lines are checked before encoding starts, and here the caller gets the exact reason from
    // ValidLineText.
    for (unsigned i = 0; i < address->count; i++)
        if (!ValidLineText(address->lines[i].tag, address->lines[i].text, address->lines[i].len,
                           &status))
            return status;
    LineWalk walk = {address, 0, 0, {}};
    void *values[1] = {&walk};
    TK_Item der = {};
    if ((status = TK_DEREncode(&der, kPostalEncoder, values))) return TK_MapError(status);
    // Adds a further address next to any already present, unlike the setters that go through
    // ReplaceWithTagged.
    status = TK_AddAttributeValue(attributes, &TK_AttrPostalAddress, &der);
    TK_MemSet(der.data, 0, der.len);
    TK_Free(der.data);
    return status;
}

int TK_RemovePostalAddress(TK_Object *attributes) {
    return TK_RemoveAttribute(attributes, &TK_AttrPostalAddress);
}

int TK_StoreAttributes(TK_Object *attributes, const TK_Item *contents) {
    // A null object means the caller does not want the attributes, which counts as success.
    if (!attributes) return 0;
    if (!contents || !contents->data) {
        // Absent contents are stored as an empty set, 31 00, so later reads find 0 types instead
        // of failing as on an unfilled object. These two bytes are already DER and need no
        // conversion.
        unsigned char empty[] = {0x31, 0x00};
        TK_Item item = {empty, 2};
        return TK_SetAttributesRaw(attributes, &item);
    }
    return TK_SetAttributesImplicit(attributes, contents);
}
