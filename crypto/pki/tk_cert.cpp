// Certificates and CRLs on one signed-object core.
#include "crypto/pki/tk_cert.h"

#include "crypto/asn1/tk_der.h"
#include "crypto/pki/tk_name.h"
#include "crypto/pki/tk_public_key.h"

namespace {

// ---- Templates ----

const TK_ASN1Entry kEnd = {TK_ASN1_END, nullptr, nullptr, 0};

// Entries for a name, which takes the five slots from slot to slot + 4. The enums below therefore
// step by 5 after a name, and the two must change together. The closing kEnd ends the innermost
// SEQUENCE.
#define TK_NAME_ENTRIES(slot)                                                   \
    {0x230, nullptr, nullptr, slot}, {0x231, nullptr, nullptr, slot + 1},       \
        {0x30, nullptr, nullptr, slot + 2}, {0x06, nullptr, nullptr, slot + 3}, \
        {TK_ASN1_ANY, nullptr, nullptr, slot + 4}, kEnd
// Entries for an algorithm identifier, which takes three slots, so the enums step by 3 after one.
#define TK_ALGID_ENTRIES(slot)                                          \
    {0x30, nullptr, nullptr, slot}, {0x06, nullptr, nullptr, slot + 1}, \
        {0x11d, nullptr, nullptr, slot + 2}, kEnd

// Slot numbers index the arrays of targets or values given to the decoder and encoder; slots that
// are not used stay null there. The steps add up like this: kCSigAlg is 5, so kCIssuer is 8 and
// kCValidity is 13. The last name, kCertSlots, is 32 and sizes the arrays.
enum CertSlot {
    kCTop,
    kCTBS,
    kCVersionTag,
    kCVersion,
    kCSerial,
    kCSigAlg,
    kCIssuer = kCSigAlg + 3,
    kCValidity = kCIssuer + 5,
    kCNotBefore,
    kCNotAfter,
    kCSubject,
    kCSPKI = kCSubject + 5,
    kCSPKIAlg,
    kCSPKIKey = kCSPKIAlg + 3,
    kCIssuerUID,
    kCSubjectUID,
    kCOuterAlg,
    kCSignature = kCOuterAlg + 3,
    kCertSlots
};

// The whole signed certificate in the order of its encoding. One table serves both directions, as
// an entry holds a reading and a writing function. Nothing follows the unique identifiers, so
// there is no place for extensions, in keeping with the version limit in DecodeCertRecord.
const TK_ASN1Entry kCertSigned[] = {
    {0x30, nullptr, nullptr, kCTop},
    {0x30, nullptr, nullptr, kCTBS},
    {0x1a0, nullptr, nullptr, kCVersionTag},
    {0x02, TK_BERGetShort, TK_DERPutShort, kCVersion},
    {0x02, TK_BERGetContents, TK_DERPutUnsigned, kCSerial},
    TK_ALGID_ENTRIES(kCSigAlg),
    TK_NAME_ENTRIES(kCIssuer),
    {0x30, nullptr, nullptr, kCValidity},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, kCNotBefore},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, kCNotAfter},
    kEnd,
    TK_NAME_ENTRIES(kCSubject),
    {0x30, nullptr, nullptr, kCSPKI},
    TK_ALGID_ENTRIES(kCSPKIAlg),
    {0x03, nullptr, nullptr, kCSPKIKey},
    kEnd,
    {0x181, nullptr, nullptr, kCIssuerUID},
    {0x182, nullptr, nullptr, kCSubjectUID},
    kEnd,
    TK_ALGID_ENTRIES(kCOuterAlg),
    {0x03, TK_BERGetBitString, TK_DERPutBitString, kCSignature},
    kEnd,
};
// The signed part begins at the second entry and ends at its matching kEnd, so the same table and
// slot numbers serve for it alone. An entry put in front of it would shift this index.
const TK_ASN1Entry *const kCertTBS = &kCertSigned[1];

enum CRLSlot {
    kLTop,
    kLTBS,
    kLSigAlg,
    kLIssuer = kLSigAlg + 3,
    kLLast = kLIssuer + 5,
    kLNext,
    kLRevoked,
    kLEntry,
    kLEntrySerial,
    kLEntryDate,
    kLOuterAlg,
    kLSignature = kLOuterAlg + 3,
    kCRLSlots
};

// kLRevoked takes in the list as one piece of DER; its entries have no reading functions here and
// are read later by WalkRevoked with kRevokedEntry.
const TK_ASN1Entry kCRLSigned[] = {
    {0x30, nullptr, nullptr, kLTop},
    {0x30, nullptr, nullptr, kLTBS},
    TK_ALGID_ENTRIES(kLSigAlg),
    TK_NAME_ENTRIES(kLIssuer),
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, kLLast},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, kLNext},
    {0x330, nullptr, nullptr, kLRevoked},
    {0x30, nullptr, nullptr, kLEntry},
    {0x02, nullptr, nullptr, kLEntrySerial},
    {0x17, nullptr, nullptr, kLEntryDate},
    kEnd,
    kEnd,
    TK_ALGID_ENTRIES(kLOuterAlg),
    {0x03, TK_BERGetBitString, TK_DERPutBitString, kLSignature},
    kEnd,
};
const TK_ASN1Entry *const kCRLTBS = &kCRLSigned[1];
const unsigned kMaxSlots = (unsigned)kCertSlots > (unsigned)kCRLSlots ? (unsigned)kCertSlots
                                                                      : (unsigned)kCRLSlots;

#undef TK_NAME_ENTRIES
#undef TK_ALGID_ENTRIES

// One revoked entry: SEQUENCE { INTEGER, UTCTime }.
const TK_ASN1Entry kRevokedEntry[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, TK_BERGetContents, TK_DERPutUnsigned, 1},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, 2},
    kEnd,
};

// DER leaves a version of 0 (v1) out.
unsigned char kVersionZero[] = {0xa0, 0x03, 0x02, 0x01, 0x00};
TK_Item kVersionDefault = {kVersionZero, sizeof kVersionZero};

// ---- The signed-object core ----

void CertTag(void *) {}
// Empty functions whose addresses tell the object kinds apart: an object is looked up with the tag
// it was created with, so a CRL handle given to a certificate call is refused.
void CRLTag(void *) {}
void CertFieldsTag(void *) {}
void CRLFieldsTag(void *) {}
void RevokedTag(void *) {}

// One certificate or CRL in up to five forms, derived from each other and then kept. From der come
// tbs, signature and record; from fields come tbs and then record; from tbs and signature comes
// der. A setter drops the forms that its new content replaces. Items in the record point into tbs,
// so the two are dropped together.
struct SignedData {
    TK_Item der;  // owned
    TK_Item tbs;  // owned, or pointing into der
    void *record;
    TK_BitString signature;  // owned, or pointing into der
    TK_Object *fields;
};

// What differs between certificates and CRLs, so that the core below is written once: templates,
// slots of the three outer parts, result codes, log texts and three functions. kCert and kCRL fill
// it in by position, so a new field must go to the same place in both.
struct Kind {
    TK_ObjectTag tag;
    const TK_ASN1Entry *signed_templ;
    const TK_ASN1Entry *tbs_templ;
    unsigned slots;
    unsigned tbs_slot, outer_alg_slot, signature_slot;
    unsigned record_size;
    int obj_code, enc_code;
    const char *read_ctx;
    const char *decode_ctx;
    const char *recode_ctx;
    const char *inner_ctx;
    int (*decode_record)(void *record, const TK_Item &tbs);  // algorithm-layer or toolkit code
    const TK_Item *(*inner_alg)(const void *record);
    int (*encode_fields)(TK_Item *tbs, SignedData *d, const TK_LogHandler *log);
};

int GetData(const Kind *k, TK_Object *obj, SignedData **d) {
    void *data = nullptr;
    int status = TK_GetObjectData(&data, obj, k->tag);
    *d = static_cast<SignedData *>(data);
    return status;
}

void FreeOwned(TK_Object *obj, void *block) { TK_ObjectFree(&block, obj); }

// Drops every form derived from the previous content.
void DropForms(TK_Object *obj, SignedData *d, bool drop_fields) {
    // tbs and signature may point into der, so this relies on TK_ObjectFree releasing only blocks
    // that the object owns. All pointers are cleared afterwards, which makes the next getter build
    // the forms anew.
    FreeOwned(obj, d->record);
    FreeOwned(obj, d->tbs.data);
    FreeOwned(obj, d->signature.data);
    FreeOwned(obj, d->der.data);
    d->record = nullptr;
    d->tbs = {nullptr, 0};
    d->signature = {nullptr, 0, 0};
    d->der = {nullptr, 0};
    // The field setters keep fields, as that is the content the other forms are rebuilt from.
    if (drop_fields && d->fields) TK_DestroyChild(&d->fields, obj);
}

// TK_E_MEMORY_OBJ stands for a wrong handle as well as for an object without content and is
// reported with the object code; other failures go with the encoding code.
int Finish(const Kind *k, int status, const TK_LogHandler *log) {
    if (status == 0) return 0;
    if (status == TK_E_MEMORY_OBJ) return TK_Report(k->read_ctx, status, k->obj_code, log);
    return TK_Report(k->decode_ctx, status, k->enc_code, log);
}

int GetTBSCore(const Kind *k, TK_Object *obj, SignedData *d, const TK_LogHandler *log);

// Decodes tbs into the record once and keeps it. GetTBSCore calls back here when it starts from
// der; this does not go round for ever, because it sets tbs before that call and returns at once
// when tbs is there.
int EnsureRecord(const Kind *k, TK_Object *obj, SignedData *d, const TK_LogHandler *log) {
    if (d->record) return 0;
    int status = GetTBSCore(k, obj, d, log);
    if (status) return status;
    void *record = nullptr;
    if ((status = TK_ObjectAlloc(&record, k->record_size, obj))) return status;
    // An absent optional element leaves its target alone, so the record must start as zeros: a
    // certificate without a version then reads as 0.
    TK_MemSet(record, 0, k->record_size);
    if ((status = k->decode_record(record, d->tbs))) {
        FreeOwned(obj, record);
        // Codes from 512 up come from the algorithm layer and need mapping; decode_record can also
        // give a toolkit code, which is passed on as it is.
        return TK_Report(k->inner_ctx, status >= 512 ? TK_MapError(status) : status, k->enc_code,
                         log);
    }
    d->record = record;
    return 0;
}

// Tries the sources in order: tbs itself, then der, then fields. With none of them the object is
// empty, which gives TK_E_MEMORY_OBJ. The der branch leaves tbs and signature pointing into the
// DER, while the fields branch makes new bytes that the object then owns.
int GetTBSCore(const Kind *k, TK_Object *obj, SignedData *d, const TK_LogHandler *log) {
    if (d->tbs.data) return 0;
    int status;
    if (d->der.data) {
        TK_Item tbs = {}, outer = {};
        TK_BitString signature = {};
        void *targets[kMaxSlots] = {};
        targets[k->tbs_slot] = &tbs;
        targets[k->outer_alg_slot] = &outer;
        targets[k->signature_slot] = &signature;
        if ((status = TK_BERDecode(nullptr, k->signed_templ, targets, d->der.data, d->der.len)))
            return TK_MapError(status);
        d->tbs = tbs;
        d->signature = signature;
        if ((status = EnsureRecord(k, obj, d, log))) return status;
        const TK_Item *inner = k->inner_alg(d->record);
        // The algorithm is named twice, once inside the signed part and once outside it. The
        // signature does not cover the outer one, so both must agree byte for byte. The signature
        // value itself is not checked here.
        if (inner->len != outer.len || TK_MemCompare(inner->data, outer.data, outer.len))
            return TK_E_BER_ENCODING;
        return 0;
    }
    if (d->fields) {
        TK_Item tbs = {};
        if ((status = k->encode_fields(&tbs, d, log))) return status;
        void *block = tbs.data;
        if ((status = TK_ObjectAdopt(&block, tbs.len, obj))) return status;
        d->tbs = {static_cast<unsigned char *>(block), tbs.len};
        return 0;
    }
    return TK_E_MEMORY_OBJ;
}

// Takes over der's memory. The old content is gone before the new is decoded, so a failure does
// not bring it back. Decoding at once reports bad input here rather than in a later getter.
int StoreDER(const Kind *k, TK_Object *obj, SignedData *d, TK_Item *der, const TK_LogHandler *log) {
    DropForms(obj, d, true);
    void *block = der->data;
    int status = TK_ObjectAdopt(&block, der->len, obj);
    if (status) return status;
    d->der = {static_cast<unsigned char *>(block), der->len};
    return EnsureRecord(k, obj, d, log);
}

int SetBER(const Kind *k, TK_Object *obj, const TK_Item *ber, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status) return Finish(k, status, log);
    // 32 slots also cover the CRL template, which uses 20. Only certificates have a version with a
    // default.
    void *defaults[kCertSlots] = {};
    if (k->tag == CertTag) defaults[kCVersionTag] = &kVersionDefault;
    TK_Item der = {};
    if ((status = TK_BERToDER(&der, k->signed_templ, defaults, ber->data, ber->len)))
        return TK_ReportMapped(k->recode_ctx, status, k->enc_code, log);
    return Finish(k, StoreDER(k, obj, d, &der, log), log);
}

int SetDER(const Kind *k, TK_Object *obj, const TK_Item *der, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status) return Finish(k, status, log);
    // Keeps the bytes as given, without recoding, so the caller vouches that they are DER. The
    // copy is made before the old forms are dropped, so der may be the item TK_GetCertDER gave for
    // this same object.
    TK_Item copy = {static_cast<unsigned char *>(TK_Alloc(der->len)), der->len};
    if (!copy.data) return TK_E_MEMORY;
    TK_MemCopy(copy.data, der->data, der->len);
    return Finish(k, StoreDER(k, obj, d, &copy, log), log);
}

// Makes bytes from TK_Alloc the object's TBS; the object then has no signature.
int StoreTBS(const Kind *k, TK_Object *obj, SignedData *d, TK_Item *tbs, bool drop_fields,
             const TK_LogHandler *log) {
    DropForms(obj, d, drop_fields);
    void *block = tbs->data;
    int status = TK_ObjectAdopt(&block, tbs->len, obj);
    if (status) return status;
    d->tbs = {static_cast<unsigned char *>(block), tbs->len};
    return EnsureRecord(k, obj, d, log);
}

int SetTBSBER(const Kind *k, TK_Object *obj, const TK_Item *ber, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status) return Finish(k, status, log);
    void *defaults[kCertSlots] = {};
    if (k->tag == CertTag) defaults[kCVersionTag] = &kVersionDefault;
    TK_Item tbs = {};
    if ((status = TK_BERToDER(&tbs, k->tbs_templ, defaults, ber->data, ber->len)))
        return TK_ReportMapped(k->recode_ctx, status, k->enc_code, log);
    return Finish(k, StoreTBS(k, obj, d, &tbs, true, log), log);
}

int SetSignature(const Kind *k, TK_Object *obj, const unsigned char *sig, unsigned len) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status) return status;
    // A signature can be set only once per content, and not on an object loaded from a complete
    // DER. Set the signed part first, since every setter of content drops the signature.
    if (d->signature.data || d->der.data) return TK_E_MEMORY_OBJ;
    void *block = nullptr;
    if ((status = TK_ObjectAllocCopy(&block, sig, len, obj))) return status;
    d->signature = {static_cast<unsigned char *>(block), len, 0};
    return 0;
}

// Returns the stored DER, or builds it once from the signed part, the algorithm repeated from
// inside the record, and the signature. Without a signature the status is TK_E_MEMORY_OBJ,
// reported with the object code. The bytes returned stay the object's and go when its content
// changes.
int GetDER(const Kind *k, TK_Item *der, TK_Object *obj, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status == 0 && !d->der.data) {
        if ((status = EnsureRecord(k, obj, d, log)) == 0 && !d->signature.data)
            status = TK_E_MEMORY_OBJ;
        if (status == 0) {
            void *values[kMaxSlots] = {};
            TK_Item tbs = d->tbs, alg = *k->inner_alg(d->record);
            TK_BitString sig = d->signature;
            values[k->tbs_slot] = &tbs;
            values[k->outer_alg_slot] = &alg;
            values[k->signature_slot] = &sig;
            TK_Item out = {};
            if ((status = TK_DEREncode(&out, k->signed_templ, values))) {
                status = TK_MapError(status);
            } else {
                void *block = out.data;
                if ((status = TK_ObjectAdopt(&block, out.len, obj)) == 0)
                    d->der = {static_cast<unsigned char *>(block), out.len};
            }
        }
    }
    if (status) return Finish(k, status, log);
    *der = d->der;
    return 0;
}

int GetTBS(const Kind *k, TK_Item *tbs, TK_Object *obj, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status == 0) status = GetTBSCore(k, obj, d, log);
    if (status) return status == TK_E_MEMORY_OBJ ? status : Finish(k, status, log);
    *tbs = d->tbs;
    return 0;
}

int GetRecord(const Kind *k, const void **record, TK_Object *obj, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status == 0) status = EnsureRecord(k, obj, d, log);
    if (status) return Finish(k, status, log);
    *record = d->record;
    return 0;
}

// Gives out a pointer to the object's own signature field, not a copy, so later changes show
// through it. An object with DER is decoded first if needed; one built from a TBS or from fields
// has a signature only after SetSignature.
int GetSignature(const Kind *k, const TK_BitString **sig, TK_Object *obj,
                 const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(k, obj, &d);
    if (status) return status;
    if (!d->signature.data && d->der.data && (status = GetTBSCore(k, obj, d, log)))
        return Finish(k, status, log);
    if (!d->signature.data) return TK_E_MEMORY_OBJ;
    *sig = &d->signature;
    return 0;
}

// ---- Certificates ----

int DecodeCertRecord(void *record, const TK_Item &tbs) {
    TK_CertInnerFields *r = static_cast<TK_CertInnerFields *>(record);
    void *targets[kCertSlots] = {};
    targets[kCVersion] = &r->version;
    targets[kCSerial] = &r->serial;
    targets[kCSigAlg] = &r->signature;
    targets[kCIssuer] = &r->issuer;
    targets[kCNotBefore] = &r->not_before;
    targets[kCNotAfter] = &r->not_after;
    targets[kCSubject] = &r->subject;
    // The unique identifiers get no target, so they are accepted but not kept in the record.
    targets[kCSPKI] = &r->spki;
    int status = TK_BERDecode(nullptr, kCertTBS, targets, tbs.data, tbs.len);
    if (status) return status;
    // The encoded value is one less than the version: 0 is v1 and 1 is v2, so a v3 certificate,
    // with value 2, is refused. Equal dates pass.
    if (r->version > 1 || r->not_after < r->not_before) return TK_E_CERT_ENCODING;
    return 0;
}

const TK_Item *CertInnerAlg(const void *record) {
    return &static_cast<const TK_CertInnerFields *>(record)->signature;
}

// The value array holds non-const pointers, so it is filled from local copies of the record's
// items. The bytes behind the items are not copied.
int EncodeCertRecord(TK_Item *tbs, const TK_CertInnerFields *r) {
    void *values[kCertSlots] = {};
    uint16_t version = r->version;
    TK_Item serial = r->serial, sig = r->signature, issuer = r->issuer, subject = r->subject,
            spki = r->spki;
    TK_Time nb = r->not_before, na = r->not_after;
    // For v1 the slot stays null, which tells the encoder to omit the optional element; a version
    // of 1 is written.
    if (version) values[kCVersion] = &version;
    values[kCSerial] = &serial;
    values[kCSigAlg] = &sig;
    values[kCIssuer] = &issuer;
    values[kCNotBefore] = &nb;
    values[kCNotAfter] = &na;
    values[kCSubject] = &subject;
    values[kCSPKI] = &spki;
    *tbs = {nullptr, 0};
    int status = TK_DEREncode(tbs, kCertTBS, values);
    return status ? TK_MapError(status) : 0;
}

int NameDERItem(TK_Item *der, TK_Object *name, const TK_LogHandler *log) {
    return TK_GetNameDER(&der->data, &der->len, name, log);
}

// Builds a temporary record from the fields and encodes it. The record only borrows: serial and
// SPKI from the fields, names from the name objects. scratch must live until EncodeCertRecord is
// done, since the algorithm's DER is made with it.
int EncodeCertFields(TK_Item *tbs, SignedData *d, const TK_LogHandler *log) {
    void *data = nullptr;
    if (TK_GetObjectData(&data, d->fields, CertFieldsTag)) return TK_E_MEMORY_OBJ;
    const TK_CertFields *f = static_cast<TK_CertFields *>(data);
    TK_AlgorithmObject *scratch = nullptr;
    if (TK_CreateAlgorithm(&scratch)) return TK_E_MEMORY;
    TK_CertInnerFields r = {};
    r.version = f->version;
    r.serial = f->serial;
    r.not_before = f->not_before;
    r.not_after = f->not_after;
    r.spki = f->spki;
    int status = TK_SignatureDERFromNumber(&r.signature, f->signature_algorithm, scratch, log);
    if (status == 0) status = NameDERItem(&r.issuer, f->issuer, log);
    if (status == 0) status = NameDERItem(&r.subject, f->subject, log);
    if (status == 0) status = EncodeCertRecord(tbs, &r);
    TK_DestroyAlgorithm(&scratch);
    return status;
}

const Kind kCert = {CertTag,
                    kCertSigned,
                    kCertTBS,
                    kCertSlots,
                    kCTBS,
                    kCOuterAlg,
                    kCSignature,
                    sizeof(TK_CertInnerFields),
                    TK_E_CERT_OBJ,
                    TK_E_CERT_ENCODING,
                    "reading certificate object",
                    "decoding certificate",
                    "recoding certificate",
                    "decoding inner certificate",
                    DecodeCertRecord,
                    CertInnerAlg,
                    EncodeCertFields};

// Copies bytes into a block the holder owns, replacing the old one.
int ReplaceBytes(TK_Item *item, const unsigned char *data, unsigned len, TK_Object *holder) {
    void *copy = nullptr;
    // Copies before freeing, so data may lie in the old block, and a failed allocation leaves the
    // item as it was.
    int status = TK_ObjectAllocCopy(&copy, data, len, holder);
    if (status) return status;
    FreeOwned(holder, item->data);
    *item = {static_cast<unsigned char *>(copy), len};
    return 0;
}

int NewChildName(TK_Object **name, TK_Object *parent) {
    int status = TK_CreateName(name);
    return status ? status : TK_AttachChild(name, parent);
}

// Returns the fields object, making it on first use. The issuer and subject names are children of
// fields, and fields is a child of the certificate. d->fields is set only when the whole tree
// stands; a failure destroys what was made and leaves the certificate without fields.
int CreateCertFields(TK_Object *cert, SignedData *d, TK_CertFields **out) {
    void *data = nullptr;
    if (!d->fields) {
        TK_Object *fields = nullptr;
        int status =
            TK_CreateChildObject(&fields, &data, sizeof(TK_CertFields), cert, CertFieldsTag);
        if (status) return status;
        TK_CertFields *f = static_cast<TK_CertFields *>(data);
        if ((status = NewChildName(&f->issuer, fields)) ||
            (status = NewChildName(&f->subject, fields))) {
            TK_DestroyChild(&fields, cert);
            return status;
        }
        d->fields = fields;
    }
    TK_GetObjectData(&data, d->fields, CertFieldsTag);
    *out = static_cast<TK_CertFields *>(data);
    return 0;
}

int CopyName(TK_Object *to, TK_Object *from, const TK_LogHandler *log) {
    // TK_GetCertFields hands out the object's own name handles, so a caller may edit a name in
    // place and pass it back; then there is nothing to copy.
    if (to == from) return 0;
    TK_Item der;
    int status = NameDERItem(&der, from, log);
    return status ? status : TK_SetNameDER(to, der.data, der.len, log);
}

// ---- CRLs ----

int DecodeCRLRecord(void *record, const TK_Item &tbs) {
    TK_CRLInnerFields *r = static_cast<TK_CRLInnerFields *>(record);
    void *targets[kCRLSlots] = {};
    targets[kLSigAlg] = &r->signature;
    targets[kLIssuer] = &r->issuer;
    targets[kLLast] = &r->last_update;
    targets[kLNext] = &r->next_update;
    // Kept as the raw DER of the list, empty if the CRL has none; WalkRevoked goes through it on
    // demand instead of an array being built here.
    targets[kLRevoked] = &r->revoked;
    int status = TK_BERDecode(nullptr, kCRLTBS, targets, tbs.data, tbs.len);
    if (status) return status;
    return r->next_update < r->last_update ? TK_E_CRL_ENCODING : 0;
}

const TK_Item *CRLInnerAlg(const void *record) {
    return &static_cast<const TK_CRLInnerFields *>(record)->signature;
}

struct RevokedEntry {
    unsigned char *serial;
    unsigned int len;
    TK_Time date;
};

// Lives in a child object of the CRL fields; the array and each serial are blocks of that object.
// The array may have room beyond count after a removal, so only count tells which entries are
// valid.
struct RevokedData {
    unsigned int count;
    RevokedEntry *entries;
};

int GetRevoked(RevokedData **r, TK_Object *entries) {
    void *data = nullptr;
    if (TK_GetObjectData(&data, entries, RevokedTag)) return TK_E_CRL_OBJ;
    *r = static_cast<RevokedData *>(data);
    return 0;
}

// Walks the revokedCertificates DER: handler(serial without leading zeros,
// length, date, user); a non-zero answer stops the walk and is returned.
template <typename F>
int WalkRevoked(const TK_Item &revoked, F handler) {
    if (revoked.len == 0) return 0;
    TK_Item contents;
    if (TK_BERCheckTag(&contents, 0x30, &revoked)) return TK_AE_ENCODING;
    const unsigned char *p = contents.data;
    unsigned left = contents.len;
    while (left) {
        TK_Item serial = {};
        TK_Time date = 0;
        void *targets[3] = {nullptr, &serial, &date};
        // Receives the full length of this entry, header included, so that p lands on the next one
        // and left reaches 0 after the last.
        unsigned used = 0;
        int status = TK_BERDecode(&used, kRevokedEntry, targets, p, left);
        if (status) return status;
        const unsigned char *s = serial.data;
        unsigned n = serial.len;
        TK_TrimSerial(&s, &n);
        if ((status = handler(s, n, date))) return status;
        p += used;
        left -= used;
    }
    return 0;
}

// State for NextRevoked. The encoder's value array points at serial and date here, so refilling
// them between entries changes what it writes next.
struct RevokedWalk {
    RevokedData *data;
    unsigned next;
    TK_Item serial;
    TK_Time date;
};

// The encoder calls this for each element of the list. With two entries, the first two calls load
// entries 0 and 1 and the third ends the list through TK_DEREnd. The const_cast is needed because
// the position moves on behind a const value pointer.
int NextRevoked(TK_DEREncoder *encoder, unsigned int, int, const void *value) {
    RevokedWalk *w = static_cast<RevokedWalk *>(const_cast<void *>(value));
    if (w->next >= w->data->count) return TK_DEREnd(encoder, 0);
    const RevokedEntry &e = w->data->entries[w->next++];
    w->serial = {e.serial, e.len};
    w->date = e.date;
    return 0;
}

const TK_ASN1Entry kRevokedList[] = {
    {0x230, nullptr, NextRevoked, 0},
    {0x30, nullptr, nullptr, 1},
    {0x02, nullptr, TK_DERPutUnsigned, 2},
    {0x17, nullptr, TK_DERPutUTCTime, 3},
    kEnd,
};

// Encodes the revoked list into a buffer of its own first, then puts that DER as one item into the
// TBS. An empty list is left out altogether instead of being written as an empty SEQUENCE.
int EncodeCRLFields(TK_Item *tbs, SignedData *d, const TK_LogHandler *log) {
    void *data = nullptr;
    if (TK_GetObjectData(&data, d->fields, CRLFieldsTag)) return TK_E_MEMORY_OBJ;
    const TK_CRLFields *f = static_cast<TK_CRLFields *>(data);
    RevokedData *rd;
    int status = GetRevoked(&rd, f->entries);
    if (status) return status;
    TK_Item revoked = {};
    if (rd->count) {
        RevokedWalk walk = {rd, 0, {}, 0};
        void *values[4] = {&walk, nullptr, &walk.serial, &walk.date};
        if ((status = TK_DEREncode(&revoked, kRevokedList, values))) return TK_MapError(status);
    }
    TK_AlgorithmObject *scratch = nullptr;
    // Sets status instead of returning, because the revoked buffer must still be released below.
    if (TK_CreateAlgorithm(&scratch)) status = TK_E_MEMORY;
    TK_Item sig = {}, issuer = {};
    if (status == 0) status = TK_SignatureDERFromNumber(&sig, f->signature_algorithm, scratch, log);
    if (status == 0) status = NameDERItem(&issuer, f->issuer, log);
    if (status == 0) {
        void *values[kCRLSlots] = {};
        TK_Time last = f->last_update, next = f->next_update;
        values[kLSigAlg] = &sig;
        values[kLIssuer] = &issuer;
        values[kLLast] = &last;
        values[kLNext] = &next;
        if (revoked.data) values[kLRevoked] = &revoked;
        *tbs = {nullptr, 0};
        if ((status = TK_DEREncode(tbs, kCRLTBS, values))) status = TK_MapError(status);
    }
    TK_DestroyAlgorithm(&scratch);
    if (revoked.data) {
        TK_MemSet(revoked.data, 0, revoked.len);
        TK_Free(revoked.data);
    }
    return status;
}

const Kind kCRL = {CRLTag,
                   kCRLSigned,
                   kCRLTBS,
                   kCRLSlots,
                   kLTBS,
                   kLOuterAlg,
                   kLSignature,
                   sizeof(TK_CRLInnerFields),
                   TK_E_CRL_OBJ,
                   TK_E_CRL_ENCODING,
                   "reading CRL object",
                   "decoding CRL",
                   "recoding CRL",
                   "decoding inner CRL",
                   DecodeCRLRecord,
                   CRLInnerAlg,
                   EncodeCRLFields};

// Appends without sorting or looking for the same serial. The trimmed serial is copied first and
// released again if the array cannot grow, so a failure leaves the list unchanged. index may be
// null.
int AddRevoked(unsigned *index, TK_Object *entries, RevokedData *r, const unsigned char *serial,
               unsigned len, TK_Time date) {
    TK_TrimSerial(&serial, &len);
    void *copy = nullptr;
    int status = TK_ObjectAllocCopy(&copy, serial, len, entries);
    if (status) return status;
    void *block = r->entries;
    if ((status =
             TK_ObjectResize(&block, (r->count + 1) * (unsigned)sizeof(RevokedEntry), entries))) {
        FreeOwned(entries, copy);
        return status;
    }
    r->entries = static_cast<RevokedEntry *>(block);
    r->entries[r->count] = {static_cast<unsigned char *>(copy), len, date};
    if (index) *index = r->count;
    r->count++;
    return 0;
}

void ClearRevoked(TK_Object *entries, RevokedData *r) {
    for (unsigned i = 0; i < r->count; i++) FreeOwned(entries, r->entries[i].serial);
    r->count = 0;
}

// Like CreateCertFields, with one name and the entry list as children of fields; a half-built tree
// is destroyed and d->fields stays null.
int CreateCRLFields(TK_Object *crl, SignedData *d, TK_CRLFields **out) {
    void *data = nullptr;
    if (!d->fields) {
        TK_Object *fields = nullptr;
        int status = TK_CreateChildObject(&fields, &data, sizeof(TK_CRLFields), crl, CRLFieldsTag);
        if (status) return status;
        TK_CRLFields *f = static_cast<TK_CRLFields *>(data);
        if ((status = NewChildName(&f->issuer, fields)) ||
            (status = TK_CreateChildObject(&f->entries, nullptr, sizeof(RevokedData), fields,
                                           RevokedTag))) {
            TK_DestroyChild(&fields, crl);
            return status;
        }
        d->fields = fields;
    }
    TK_GetObjectData(&data, d->fields, CRLFieldsTag);
    *out = static_cast<TK_CRLFields *>(data);
    return 0;
}

}  // namespace

// DER puts a 00 before a positive integer whose first byte is 80 or more, while callers may give
// the serial without it. Trimming lets both compare equal: 00 8F 01 becomes 8F 01 with length 2. A
// serial of 0 becomes empty. Only the pointer and length change, not the bytes.
void TK_TrimSerial(const unsigned char **serial, unsigned int *len) {
    while (*len && **serial == 0) {
        (*serial)++;
        (*len)--;
    }
}

int TK_SignatureNumberFromDER(int *number, const TK_Item *der, const TK_LogHandler *log) {
    TK_AlgorithmObject *a = nullptr;
    if (TK_CreateAlgorithm(&a)) return TK_E_MEMORY;
    int status = TK_DecodeSignatureAlgorithmID(a, der, log);
    if (status == 0) status = TK_GetSignatureAlgorithmNumber(number, a, log);
    TK_DestroyAlgorithm(&a);
    return status;
}

// The DER is made from algorithm, so the caller keeps that object until it is done with der. Only
// native is used of the two types; the lookup returns them together.
int TK_SignatureDERFromNumber(TK_Item *der, int number, TK_AlgorithmObject *algorithm,
                              const TK_LogHandler *log) {
    TK_AIType native, digest;
    int status = TK_GetSignatureAlgorithmInfo(&native, &digest, number);
    if (status) return status;
    if ((status = TK_SetAlgorithmInfo(algorithm, native, nullptr)))
        return TK_ReportMapped("setting signature algorithm", status, TK_E_DATA, log);
    return TK_EncodeSignatureAlgorithmID(der, algorithm, log);
}

// ---- Certificates ----

int TK_CreateCert(TK_Object **cert) {
    return TK_CreateObject(cert, nullptr, sizeof(SignedData), CertTag);
}
void TK_DestroyCert(TK_Object **cert) { TK_DestroyObject(cert); }
int TK_SetCertBER(TK_Object *cert, const TK_Item *ber, const TK_LogHandler *log) {
    return SetBER(&kCert, cert, ber, log);
}
int TK_SetCertDER(TK_Object *cert, const TK_Item *der, const TK_LogHandler *log) {
    return SetDER(&kCert, cert, der, log);
}
int TK_SetCertTBSBER(TK_Object *cert, const TK_Item *ber, const TK_LogHandler *log) {
    return SetTBSBER(&kCert, cert, ber, log);
}

int TK_SetCertTBSRecord(TK_Object *cert, const TK_CertInnerFields *record,
                        const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(&kCert, cert, &d);
    if (status) return Finish(&kCert, status, log);
    TK_Item tbs = {};
    // Encoding happens before StoreTBS drops the old forms, so record may be the one got from this
    // same object. Version and dates are checked when StoreTBS decodes the new bytes.
    if ((status = EncodeCertRecord(&tbs, record))) return Finish(&kCert, status, log);
    return Finish(&kCert, StoreTBS(&kCert, cert, d, &tbs, true, log), log);
}

int TK_SetCertSignature(TK_Object *cert, const unsigned char *signature, unsigned int len,
                        const TK_LogHandler *log) {
    return SetSignature(&kCert, cert, signature, len);
}
int TK_GetCertDER(TK_Item *der, TK_Object *cert, const TK_LogHandler *log) {
    return GetDER(&kCert, der, cert, log);
}
int TK_GetCertTBS(TK_Item *tbs, TK_Object *cert, const TK_LogHandler *log) {
    return GetTBS(&kCert, tbs, cert, log);
}
int TK_GetCertTBSRecord(const TK_CertInnerFields **record, TK_Object *cert,
                        const TK_LogHandler *log) {
    const void *r = nullptr;
    int status = GetRecord(&kCert, &r, cert, log);
    *record = static_cast<const TK_CertInnerFields *>(r);
    return status;
}
int TK_GetCertSignature(const TK_BitString **signature, TK_Object *cert, const TK_LogHandler *log) {
    return GetSignature(&kCert, signature, cert, log);
}

// Fills the fields from the record on first use and then answers from them. The struct copied out
// shares its bytes and name handles with the certificate, so the caller must not free them, and
// they end when new DER or TBS is set.
int TK_GetCertFields(TK_CertFields *fields, TK_Object *cert, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(&kCert, cert, &d);
    if (status) return Finish(&kCert, status, log);
    if (!d->fields) {
        const TK_CertInnerFields *r;
        if ((status = TK_GetCertTBSRecord(&r, cert, log))) return status;
        TK_CertFields *f;
        if ((status = CreateCertFields(cert, d, &f)))
            return TK_Report("reading certificate fields object", status, TK_E_CERT_OBJ, log);
        int number = 0;
        // A certificate signed with an algorithm the toolkit does not know can
        // still be read; only signing it again needs the number.
        status = TK_SignatureNumberFromDER(&number, &r->signature, log);
        if (status == TK_E_SIGNATURE_ALG_UNKNOWN) status = 0;
        f->version = r->version;
        f->signature_algorithm = number;
        f->not_before = r->not_before;
        f->not_after = r->not_after;
        if (status == 0)
            status = ReplaceBytes(&f->serial, r->serial.data, r->serial.len, d->fields);
        if (status == 0) status = ReplaceBytes(&f->spki, r->spki.data, r->spki.len, d->fields);
        if (status == 0) status = TK_SetNameRawDER(f->issuer, &r->issuer, log);
        if (status == 0) status = TK_SetNameRawDER(f->subject, &r->subject, log);
        if (status) {
            // Half-filled fields must not stay, or the next call would return them as complete.
            TK_DestroyChild(&d->fields, cert);
            return Finish(&kCert, status, log);
        }
    }
    void *data = nullptr;
    TK_GetObjectData(&data, d->fields, CertFieldsTag);
    *fields = *static_cast<TK_CertFields *>(data);
    return 0;
}

// Makes the fields the new content, after which the certificate is unsigned and needs
// TK_SetCertSignature. DropForms runs before the bytes are copied, so serial and SPKI may come
// from TK_GetCertFields or the caller's memory, but not from this certificate's record or DER.
int TK_SetCertFields(TK_Object *cert, const TK_CertFields *fields, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(&kCert, cert, &d);
    if (status) return Finish(&kCert, status, log);
    TK_CertFields *f;
    if ((status = CreateCertFields(cert, d, &f)))
        return TK_Report("reading certificate fields object", status, TK_E_CERT_OBJ, log);
    DropForms(cert, d, false);
    f->version = fields->version;
    if (fields->not_after < fields->not_before) return TK_E_VALIDITY;
    f->not_before = fields->not_before;
    f->not_after = fields->not_after;
    f->signature_algorithm = fields->signature_algorithm;
    // The same pointer and length mean the serial came from TK_GetCertFields and is already the
    // fields' own copy.
    if (fields->serial.data != f->serial.data || fields->serial.len != f->serial.len) {
        const unsigned char *s = fields->serial.data;
        unsigned n = fields->serial.len;
        TK_TrimSerial(&s, &n);
        if ((status = ReplaceBytes(&f->serial, s, n, d->fields))) return status;
    }
    if (fields->spki.data != f->spki.data &&
        (status = ReplaceBytes(&f->spki, fields->spki.data, fields->spki.len, d->fields)))
        return status;
    if ((status = CopyName(f->issuer, fields->issuer, log)) ||
        (status = CopyName(f->subject, fields->subject, log)))
        return Finish(&kCert, status, log);
    // Encodes now, so fields that cannot be encoded fail here and not in a later getter.
    return Finish(&kCert, GetTBSCore(&kCert, cert, d, log), log);
}

int TK_CreateCertList(TK_Object **list) { return TK_CreateObjectList(list, nullptr); }
int TK_GetCertListCount(unsigned int *count, TK_Object *list) {
    return TK_GetObjectListCount(count, list, nullptr);
}

// The list keeps the flags as an int, which is turned back here. flags may be null if they are not
// wanted.
int TK_GetCertListItem(TK_Object **cert, uint32_t *flags, TK_Object *list, unsigned int index) {
    int value = 0;
    int status = TK_GetObjectListItem(cert, &value, list, index, nullptr);
    if (status == 0 && flags) *flags = (uint32_t)value;
    return status;
}

int TK_AddCertListBER(unsigned int *index, TK_Object *list, const TK_Item *ber, uint32_t flags,
                      const TK_LogHandler *log) {
    TK_Object *cert = nullptr;
    int status = TK_CreateCert(&cert);
    if (status) return status;
    if ((status = TK_SetCertBER(cert, ber, log))) {
        TK_DestroyCert(&cert);
        return status;
    }
    return TK_AppendObjectListItem(index, &cert, (int)flags, list, nullptr);
}

int TK_RemoveCertListItem(TK_Object *list, unsigned int index) {
    return TK_RemoveObjectListItem(list, index, nullptr);
}
void TK_DestroyCertList(TK_Object **list) { TK_DestroyObjectList(list); }

// ---- CRLs ----

int TK_CreateCRL(TK_Object **crl) {
    return TK_CreateObject(crl, nullptr, sizeof(SignedData), CRLTag);
}
void TK_DestroyCRL(TK_Object **crl) { TK_DestroyObject(crl); }
int TK_SetCRLBER(TK_Object *crl, const TK_Item *ber, const TK_LogHandler *log) {
    return SetBER(&kCRL, crl, ber, log);
}
int TK_SetCRLDER(TK_Object *crl, const TK_Item *der, const TK_LogHandler *log) {
    return SetDER(&kCRL, crl, der, log);
}
int TK_SetCRLTBSBER(TK_Object *crl, const TK_Item *ber, const TK_LogHandler *log) {
    return SetTBSBER(&kCRL, crl, ber, log);
}
int TK_SetCRLSignature(TK_Object *crl, const unsigned char *signature, unsigned int len,
                       const TK_LogHandler *log) {
    return SetSignature(&kCRL, crl, signature, len);
}
int TK_GetCRLDER(TK_Item *der, TK_Object *crl, const TK_LogHandler *log) {
    return GetDER(&kCRL, der, crl, log);
}
int TK_GetCRLTBS(TK_Item *tbs, TK_Object *crl, const TK_LogHandler *log) {
    return GetTBS(&kCRL, tbs, crl, log);
}
int TK_GetCRLTBSRecord(const TK_CRLInnerFields **record, TK_Object *crl, const TK_LogHandler *log) {
    const void *r = nullptr;
    int status = GetRecord(&kCRL, &r, crl, log);
    *record = static_cast<const TK_CRLInnerFields *>(r);
    return status;
}
int TK_GetCRLSignature(const TK_BitString **signature, TK_Object *crl, const TK_LogHandler *log) {
    return GetSignature(&kCRL, signature, crl, log);
}

// Works as TK_GetCertFields does, and also copies the revoked entries out of the DER into the
// entry list in their order. An unknown signature algorithm is no obstacle here either.
int TK_GetCRLFields(TK_CRLFields *fields, TK_Object *crl, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(&kCRL, crl, &d);
    if (status) return Finish(&kCRL, status, log);
    if (!d->fields) {
        const TK_CRLInnerFields *r;
        if ((status = TK_GetCRLTBSRecord(&r, crl, log))) return status;
        TK_CRLFields *f;
        if ((status = CreateCRLFields(crl, d, &f)))
            return TK_Report("reading CRL fields object", status, TK_E_CRL_OBJ, log);
        int number = 0;
        status = TK_SignatureNumberFromDER(&number, &r->signature, log);
        if (status == TK_E_SIGNATURE_ALG_UNKNOWN) status = 0;
        f->signature_algorithm = number;
        f->last_update = r->last_update;
        f->next_update = r->next_update;
        if (status == 0) status = TK_SetNameRawDER(f->issuer, &r->issuer, log);
        RevokedData *rd = nullptr;
        if (status == 0) status = GetRevoked(&rd, f->entries);
        if (status == 0) {
            TK_Object *entries = f->entries;
            status = WalkRevoked(r->revoked, [&](const unsigned char *s, unsigned n, TK_Time date) {
                return AddRevoked(nullptr, entries, rd, s, n, date);
            });
            if (status >= 512) status = TK_MapError(status);
        }
        if (status) {
            TK_DestroyChild(&d->fields, crl);
            return TK_Report("decoding CRL entries", status, TK_E_CRL_ENCODING, log);
        }
    }
    void *data = nullptr;
    TK_GetObjectData(&data, d->fields, CRLFieldsTag);
    *fields = *static_cast<TK_CRLFields *>(data);
    return 0;
}

int TK_SetCRLFields(TK_Object *crl, const TK_CRLFields *fields, const TK_LogHandler *log) {
    SignedData *d;
    int status = GetData(&kCRL, crl, &d);
    if (status) return Finish(&kCRL, status, log);
    TK_CRLFields *f;
    if ((status = CreateCRLFields(crl, d, &f)))
        return TK_Report("reading CRL fields object", status, TK_E_CRL_OBJ, log);
    DropForms(crl, d, false);
    if (fields->next_update < fields->last_update) return TK_E_VALIDITY;
    f->signature_algorithm = fields->signature_algorithm;
    f->last_update = fields->last_update;
    f->next_update = fields->next_update;
    if ((status = CopyName(f->issuer, fields->issuer, log))) return Finish(&kCRL, status, log);
    // Null entries mean an empty list. Another object's entries are copied, while the CRL's own
    // list, as got from TK_GetCRLFields, is kept with the edits made to it in place.
    if (!fields->entries) {
        RevokedData *to = nullptr;
        if (GetRevoked(&to, f->entries))
            return TK_Report("reading CRL entries object", TK_E_CRL_OBJ, TK_E_CRL_OBJ, log);
        ClearRevoked(f->entries, to);
    } else if (fields->entries != f->entries) {
        RevokedData *from = nullptr;
        RevokedData *to = nullptr;
        if (GetRevoked(&from, fields->entries) || GetRevoked(&to, f->entries))
            return TK_Report("reading CRL entries object", TK_E_CRL_OBJ, TK_E_CRL_OBJ, log);
        ClearRevoked(f->entries, to);
        for (unsigned i = 0; i < from->count; i++)
            if ((status = AddRevoked(nullptr, f->entries, to, from->entries[i].serial,
                                     from->entries[i].len, from->entries[i].date)))
                return status;
    }
    return Finish(&kCRL, GetTBSCore(&kCRL, crl, d, log), log);
}

int TK_GetCRLNextUpdate(TK_Time *next_update, TK_Object *crl, const TK_LogHandler *log) {
    const TK_CRLInnerFields *r;
    int status = TK_GetCRLTBSRecord(&r, crl, log);
    if (status == 0) *next_update = r->next_update;
    return status;
}

// Searches the CRL's DER from front to back without building the entry list, and takes the first
// match. The date is set only on a match; TK_E_NOT_FOUND means the serial is not listed. Neither
// the signature nor the update dates are looked at, so the caller has to check those itself.
int TK_FindRevokedSerial(TK_Time *date, TK_Object *crl, const unsigned char *serial,
                         unsigned int len, const TK_LogHandler *log) {
    const TK_CRLInnerFields *r;
    int status = TK_GetCRLTBSRecord(&r, crl, log);
    if (status) return status;
    TK_TrimSerial(&serial, &len);
    bool found = false;
    status = WalkRevoked(r->revoked, [&](const unsigned char *s, unsigned n, TK_Time when) {
        if (n != len || TK_MemCompare(s, serial, n)) return 0;
        found = true;
        *date = when;
        return 1;  // stops the walk
    });
    // found is tested before status because a match leaves the handler's 1 in status, which is not
    // an error.
    if (found) return 0;
    if (status) return TK_ReportMapped("decoding CRL entries", status, TK_E_CRL_ENCODING, log);
    return TK_E_NOT_FOUND;
}

int TK_CreateCRLList(TK_Object **list) { return TK_CreateObjectList(list, nullptr); }
int TK_GetCRLListCount(unsigned int *count, TK_Object *list) {
    return TK_GetObjectListCount(count, list, nullptr);
}
// The certificate function can serve here, as it only passes the list item on and does not look at
// its kind.
int TK_GetCRLListItem(TK_Object **crl, uint32_t *flags, TK_Object *list, unsigned int index) {
    return TK_GetCertListItem(crl, flags, list, index);
}

int TK_AddCRLListBER(unsigned int *index, TK_Object *list, const TK_Item *ber, uint32_t flags,
                     const TK_LogHandler *log) {
    TK_Object *crl = nullptr;
    int status = TK_CreateCRL(&crl);
    if (status) return status;
    if ((status = TK_SetCRLBER(crl, ber, log))) {
        TK_DestroyCRL(&crl);
        return status;
    }
    return TK_AppendObjectListItem(index, &crl, (int)flags, list, nullptr);
}

void TK_DestroyCRLList(TK_Object **list) { TK_DestroyObjectList(list); }

int TK_GetCRLEntryCount(unsigned int *count, TK_Object *entries) {
    RevokedData *r;
    if (GetRevoked(&r, entries)) return TK_E_CRL_OBJ;
    *count = r->count;
    return 0;
}

// The serial comes without leading zeros and points into the list, so it lasts until that entry is
// removed or the list is cleared. Each output may be null.
int TK_GetCRLEntry(const unsigned char **serial, unsigned int *len, TK_Time *date,
                   TK_Object *entries, unsigned int index) {
    RevokedData *r;
    if (GetRevoked(&r, entries)) return TK_E_CRL_OBJ;
    if (index >= r->count) return TK_E_INDEX;
    if (serial) *serial = r->entries[index].serial;
    if (len) *len = r->entries[index].len;
    if (date) *date = r->entries[index].date;
    return 0;
}

// Changes only the entry list. If the list belongs to a CRL, the TBS and DER already made stay as
// they were until TK_SetCRLFields is called with it.
int TK_AddCRLEntry(unsigned int *index, TK_Object *entries, const unsigned char *serial,
                   unsigned int len, TK_Time date) {
    RevokedData *r;
    if (GetRevoked(&r, entries)) return TK_E_CRL_OBJ;
    return AddRevoked(index, entries, r, serial, len, date);
}

int TK_RemoveCRLEntry(TK_Object *entries, unsigned int index) {
    RevokedData *r;
    if (GetRevoked(&r, entries)) return TK_E_CRL_OBJ;
    if (index >= r->count) return TK_E_INDEX;
    FreeOwned(entries, r->entries[index].serial);
    // Closes the gap and keeps the order: of four entries, removing index 1 moves 2 to 1 and 3 to
    // 2, so higher indexes held by a caller shift down by one. The array is not shrunk.
    for (unsigned i = index + 1; i < r->count; i++) r->entries[i - 1] = r->entries[i];
    r->count--;
    return 0;
}

int TK_ClearCRLEntries(TK_Object *entries) {
    RevokedData *r;
    if (GetRevoked(&r, entries)) return TK_E_CRL_OBJ;
    ClearRevoked(entries, r);
    return 0;
}
