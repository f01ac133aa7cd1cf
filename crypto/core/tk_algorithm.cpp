// Algorithm objects and key objects: binding, info lists and the
// cache-first lookup of converted forms.
#include "crypto/core/tk_algorithm.h"

#include "crypto/core/tk_method_internal.h"

namespace {

// The fixed words whose addresses tag the two object kinds.
const int kAlgorithmTag = 0x414c47;
// The validity checks compare addresses and never read these numbers. As two separate objects have
// different addresses, a key object passed where an algorithm object is expected fails the tag
// test, and the reverse.
const int kKeyTag = 0x4b4559;

// Appends one entry and grows the array by exactly one slot. It does not look for an existing
// entry with the same descriptor, so callers that must avoid duplicates search first.
int AddInfo(TK_OwnedMemory *owned, uint32_t *count, TK_InfoEntry **info, const void *descriptor,
            void *value) {
    void *block = *info;
    // Asks for room for the old entries plus one: with 16-byte entries, going from 2 to 3 requests
    // 48 bytes. The block may move, so it is stored back at once, and entry pointers from an
    // earlier lookup must not be kept across an add.
    int status = TK_OwnedResize(owned, &block, (*count + 1) * (unsigned)sizeof(TK_InfoEntry));
    *info = static_cast<TK_InfoEntry *>(block);
    // Zeroing the count makes the list read as empty, so later lookups do not touch an array that
    // could not be resized.
    if (status) {
        *count = 0;
        return TK_AE_MEMORY;
    }
    (*info)[*count] = {descriptor, value};
    (*count)++;
    return 0;
}

// A linear search by descriptor address that returns the first match. The result points into the
// array itself; the entry's value may be null, so test the returned pointer and not the value to
// learn whether it exists.
TK_InfoEntry *FindInfo(uint32_t count, TK_InfoEntry *info, const void *descriptor) {
    for (uint32_t i = 0; i < count; i++)
        if (info[i].descriptor == descriptor) return &info[i];
    return nullptr;
}

}  // namespace

// The self test catches objects that were copied byte by byte, since the copy still points at the
// original, and objects whose self was cleared by TK_DestroyAlgorithm.
bool TK_ValidAlgorithm(const TK_AlgorithmObject *object) {
    return object && object->self == object && object->tag == &kAlgorithmTag;
}

bool TK_ValidKey(const TK_KeyObject *key) {
    return key && key->self == key && key->tag == &kKeyTag;
}

int TK_AddAlgorithmInfo(TK_AlgorithmObject *object, const void *descriptor, void *value) {
    return AddInfo(&object->owned, &object->info_count, &object->info, descriptor, value);
}

TK_InfoEntry *TK_FindAlgorithmInfo(TK_AlgorithmObject *object, const void *descriptor) {
    return FindInfo(object->info_count, object->info, descriptor);
}

int TK_AddKeyInfo(TK_KeyObject *key, const void *descriptor, void *value) {
    return AddInfo(&key->owned, &key->info_count, &key->info, descriptor, value);
}

TK_InfoEntry *TK_FindKeyInfo(TK_KeyObject *key, const void *descriptor) {
    return FindInfo(key->info_count, key->info, descriptor);
}

// Replaces a borrowed big-endian integer with an owned copy in shortest form: 00 00 01 00 01
// becomes 01 00 01 with length 3. A null data pointer counts as length 0, and zero itself also
// ends with length 0.
int TK_CopyInteger(TK_OwnedMemory *owned, TK_Item *item) {
    const unsigned char *p = item->data;
    unsigned n = p ? item->len : 0;
    while (n && *p == 0) {
        p++;
        n--;
    }
    void *copy = nullptr;
    int status = TK_OwnedAddCopy(owned, &copy, p, n);
    if (status) return status;
    // The item is changed only after the copy succeeds, so on failure it still describes the
    // original bytes.
    item->data = static_cast<unsigned char *>(copy);
    item->len = n;
    return 0;
}

int TK_CreateAlgorithm(TK_AlgorithmObject **object) {
    TK_AlgorithmObject *a = static_cast<TK_AlgorithmObject *>(TK_Alloc(sizeof(TK_AlgorithmObject)));
    *object = a;
    if (!a) return TK_AE_MEMORY;
    // Clearing comes before TK_OwnedInit and the tag, as it would wipe them otherwise. It also
    // gives the empty info list and null method that TK_SetAlgorithmInfoFor expects.
    TK_MemSet(a, 0, sizeof *a);
    TK_OwnedInit(&a->owned);
    a->tag = &kAlgorithmTag;
    a->self = a;
    return 0;
}

void TK_FreeMethodObject(TK_MethodObject *method) {
    if (method) method->destroy(method);
}

void TK_DestroyAlgorithm(TK_AlgorithmObject **object) {
    TK_AlgorithmObject *a = *object;
    *object = nullptr;
    // The caller's pointer is already null by now. A null or invalid object is then left alone
    // without any report, unlike in TK_DestroyKey.
    if (!TK_ValidAlgorithm(a)) return;
    a->self = nullptr;
    // The method goes before the owned memory because it was built from pointers into that memory,
    // such as the stored IV.
    TK_FreeMethodObject(a->method);
    TK_OwnedDestroy(&a->owned);
    // Must follow TK_OwnedDestroy, which still needs the bookkeeping inside the object.
    TK_MemSet(a, 0, sizeof *a);
    TK_Free(a);
}

// Binds an object once. The order is fixed: SetParams files the checked copy, then
// CreateMethodObject looks it up under the same descriptor. The caller must have validated the
// object.
int TK_SetAlgorithmInfoFor(TK_AlgorithmObject *object, const TK_AIDescriptor *d,
                           const void *params) {
    if (object->info_count) return TK_AE_ALGORITHM_INFO_SET;
    int status = d->handlers->SetParams(d, object, params);
    if (status) return status;
    object->method = d->handlers->CreateMethodObject(d, object);
    // A null method is reported as TK_AE_MEMORY whatever its cause. The info entry stays, so
    // another attempt on this object gets TK_AE_ALGORITHM_INFO_SET.
    return object->method ? 0 : TK_AE_MEMORY;
}

int TK_SetAlgorithmInfo(TK_AlgorithmObject *object, TK_AIType type, const void *params) {
    if (!TK_ValidAlgorithm(object)) return TK_AE_ALGORITHM_OBJ;
    const TK_AIDescriptor *d = nullptr;
    // An AI type must answer 0. A key-info type cast to this signature answers 1 and is refused
    // before its descriptor is used.
    if (!type || type(&d) != 0 || !d) return TK_AE_AI_TYPE;
    return TK_SetAlgorithmInfoFor(object, d, params);
}

int TK_GetAlgorithmInfoFor(void **params, TK_AlgorithmObject *object, const TK_AIDescriptor *d) {
    if (object->info_count == 0) return TK_AE_NO_ALGORITHM_INFO;
    TK_InfoEntry *e = TK_FindAlgorithmInfo(object, d);
    if (e) {
        *params = e->value;
        return 0;
    }
    void *value = nullptr;
    // Only reached for a form not yet stored. The value is cached below, so GetParams must return
    // memory that lives as long as the object.
    int status = d->handlers->GetParams(d, &value, object);
    if (status) return status;
    status = TK_AddAlgorithmInfo(object, d, value);
    if (status) return status;
    *params = value;
    return 0;
}

int TK_GetAlgorithmInfo(void **params, TK_AlgorithmObject *object, TK_AIType type) {
    if (!TK_ValidAlgorithm(object)) return TK_AE_ALGORITHM_OBJ;
    const TK_AIDescriptor *d = nullptr;
    if (!type || type(&d) != 0 || !d) return TK_AE_AI_TYPE;
    return TK_GetAlgorithmInfoFor(params, object, d);
}

int TK_CreateKey(TK_KeyObject **key) {
    TK_KeyObject *k = static_cast<TK_KeyObject *>(TK_Alloc(sizeof(TK_KeyObject)));
    *key = k;
    if (!k) return TK_AE_MEMORY;
    TK_MemSet(k, 0, sizeof *k);
    TK_OwnedInit(&k->owned);
    k->tag = &kKeyTag;
    k->self = k;
    return 0;
}

int TK_DestroyKey(TK_KeyObject **key) {
    TK_KeyObject *k = *key;
    *key = nullptr;
    if (!k) return 0;
    // A bad object is reported but not freed, and the caller's pointer has been cleared all the
    // same.
    if (!TK_ValidKey(k)) return TK_AE_KEY_OBJ;
    k->self = nullptr;
    TK_OwnedDestroy(&k->owned);
    TK_MemSet(k, 0, sizeof *k);
    TK_Free(k);
    return 0;
}

int TK_SetKeyInfoFor(TK_KeyObject *key, const TK_KIDescriptor *d, const void *data) {
    if (key->info_count) return TK_AE_KEY_INFO_SET;
    // AddToKey must file the first entry itself. Until one exists, the key counts as empty and
    // TK_GetKeyInfoFor refuses it.
    return d->AddToKey(key, data);
}

int TK_SetKeyInfo(TK_KeyObject *key, TK_KIType type, const void *data) {
    if (!TK_ValidKey(key)) return TK_AE_KEY_OBJ;
    const TK_KIDescriptor *d = nullptr;
    // The test is the reverse of the one for AI types: here an answer of 0 marks the wrong kind of
    // type function.
    if (!type || type(&d) == 0 || !d) return TK_AE_METHOD_KIND;
    return TK_SetKeyInfoFor(key, d, data);
}

int TK_GetKeyInfoFor(void **data, TK_KeyObject *key, const TK_KIDescriptor *d) {
    if (!TK_ValidKey(key)) return TK_AE_KEY_OBJ;
    if (key->info_count == 0) return TK_AE_NO_KEY_INFO;
    TK_InfoEntry *e = TK_FindKeyInfo(key, d);
    if (e) {
        *data = e->value;
        return 0;
    }
    void *value = nullptr;
    int status = d->GetFromKey(&value, key);
    if (status) return status;
    // A conversion may have cached this very form on its way.
    e = TK_FindKeyInfo(key, d);
    // Adds an entry only if the second lookup found none, which keeps one entry per form. The
    // caller receives the value GetFromKey returned in either case.
    if (!e && (status = TK_AddKeyInfo(key, d, value))) return status;
    *data = value;
    return 0;
}

int TK_GetKeyInfo(void **data, TK_KeyObject *key, TK_KIType type) {
    if (!TK_ValidKey(key)) return TK_AE_KEY_OBJ;
    const TK_KIDescriptor *d = nullptr;
    if (!type || type(&d) == 0 || !d) return TK_AE_METHOD_KIND;
    return TK_GetKeyInfoFor(data, key, d);
}
