// The in-memory certificate database.
#include "ssl/certdb.h"

#include <cstring>

#include "crypto/pki/tk_public_key.h"

namespace {

// One certificate, allocated in one block with its DER bytes right behind the struct. The two
// digests serve the two lookups: by subject, and by issuer together with serial number. The second
// is the entry's identity, while several entries may share a subject.
struct CertEntry {
    unsigned char subject_key[16];
    unsigned char issuer_serial_key[16];
    unsigned int length;
    CertEntry *next;
    unsigned char *der;  // in the same allocation
};

// Laid out like CertEntry. Issuer and last_update together identify an entry, so an issuer may
// have several CRLs from different times.
struct CRLEntry {
    unsigned char issuer_key[16];
    TK_Time last_update;
    unsigned int length;
    CRLEntry *next;
    unsigned char *der;
};

// The key bytes lie in a fixed array, so the size of the struct is the whole allocation. The
// length never exceeds TK_PRIVATE_KEY_MAX, which InsertPrivateKey checks.
struct KeyEntry {
    unsigned char public_key_key[16];
    unsigned char data[TK_PRIVATE_KEY_MAX];
    unsigned int length;
    KeyEntry *next;
};

// MD5 of up to two pieces; false when the digest fails.
bool Digest(unsigned char out[16], const unsigned char *a, unsigned alen, const unsigned char *b,
            unsigned blen) {
    TK_AlgorithmObject *md5 = nullptr;
    if (TK_CreateDigestObject(&md5, TK_ALG_MD5)) return false;
    unsigned len = 0;
    // Stops at the first step that fails; the digest object is destroyed in either case. An empty
    // second piece is skipped, so a single field is hashed alone.
    bool ok = TK_UpdateDigestObject(md5, a, alen, nullptr) == 0 &&
              (!blen || TK_UpdateDigestObject(md5, b, blen, nullptr) == 0) &&
              TK_FinishDigestObject(out, &len, md5, nullptr) == 0 && len == 16;
    TK_DestroyDigestObject(&md5);
    return ok;
}

// Wipes an entry before releasing it. The size must be that of the whole allocation, including DER
// bytes behind the struct, or they would stay in freed memory.
template <typename T>
void FreeEntry(T *e, unsigned size) {
    TK_MemSet(e, 0, size);
    TK_Free(e);
}

}  // namespace

// Heads of three singly linked lists that own their entries. Inserts go to the front, so a walk
// meets the newest entry first.
struct CertDB {
    CertEntry *certs;
    CRLEntry *crls;
    KeyEntry *keys;
};

namespace {

CertDB *DB(void *user) { return static_cast<CertDB *>(user); }

// Called by the toolkit with a list whose last item is the certificate to store; the fields passed
// beside it become the digests.
int InsertCert(const unsigned char *issuer, unsigned il, const unsigned char *serial, unsigned sl,
               const unsigned char *subject, unsigned subl, TK_Object *list, void *user) {
    unsigned char *der;
    unsigned len;
    uint32_t flags;
    int status = TK_GetLastListItem(&der, &len, &flags, list);
    if (status) return status;
    // The item came out of a database, so it is not stored a second time; this counts as success.
    if (flags & TK_ITEM_FROM_DB) return 0;
    return CERTDB_InsertCertDER(issuer, il, serial, sl, subject, subl, der, len, DB(user));
}

int InsertCRL(const unsigned char *issuer, unsigned il, TK_Time last, TK_Object *list, void *user) {
    unsigned char *der;
    unsigned len;
    uint32_t flags;
    int status = TK_GetLastListItem(&der, &len, &flags, list);
    if (status) return status;
    if (flags & TK_ITEM_FROM_DB) return 0;
    return CERTDB_InsertCRLDER(issuer, il, last, der, len, DB(user));
}

int InsertPrivateKey(const unsigned char *pub, unsigned pl, const unsigned char *data, unsigned len,
                     void *user) {
    CertDB *db = DB(user);
    unsigned char key[16];
    // The length is checked before anything changes, because the bytes are later copied into a
    // fixed array.
    if (len > TK_PRIVATE_KEY_MAX || !Digest(key, pub, pl, nullptr, 0)) return TK_E_DATABASE;
    // Walks the links rather than the entries, so the first entry is unlinked like any other. It
    // may stop at the first match, since replacing on insert keeps at most one entry per public
    // key.
    for (KeyEntry **p = &db->keys; *p; p = &(*p)->next) {
        if (memcmp((*p)->public_key_key, key, 16)) continue;
        KeyEntry *old = *p;
        *p = old->next;
        FreeEntry(old, sizeof *old);
        break;
    }
    KeyEntry *e = static_cast<KeyEntry *>(TK_Alloc(sizeof(KeyEntry)));
    if (!e) return TK_E_DATABASE;
    TK_MemSet(e, 0, sizeof *e);
    memcpy(e->public_key_key, key, 16);
    memcpy(e->data, data, len);
    e->length = len;
    e->next = db->keys;
    db->keys = e;
    return 0;
}

// Appends at most one certificate. Finding none is not an error: the answer is 0 and the list
// stays as it was.
int SelectCertByIssuerSerial(TK_Object *list, const unsigned char *issuer, unsigned il,
                             const unsigned char *serial, unsigned sl, void *user) {
    unsigned char key[16];
    if (!Digest(key, issuer, il, serial, sl)) return TK_E_DATABASE;
    for (CertEntry *e = DB(user)->certs; e; e = e->next)
        if (!memcmp(e->issuer_serial_key, key, 16))
            return TK_AppendListItemCopy(list, e->der, e->length, 0);
    return 0;
}

// Appends every certificate of the subject, the latest inserted first. When an append fails, those
// added before it remain in the list.
int SelectCertsBySubject(TK_Object *list, const unsigned char *subject, unsigned sl, void *user) {
    unsigned char key[16];
    if (!Digest(key, subject, sl, nullptr, 0)) return TK_E_DATABASE;
    for (CertEntry *e = DB(user)->certs; e; e = e->next) {
        if (memcmp(e->subject_key, key, 16)) continue;
        if (int status = TK_AppendListItemCopy(list, e->der, e->length, 0)) return status;
    }
    return 0;
}

// Picks the issuer's newest CRL that is not later than the given time. With entries from 100, 200
// and 300 and a time of 250, the one from 200 is taken. An entry whose last_update is 0 is never
// chosen.
int SelectCRLByIssuer(TK_Object *list, const unsigned char *issuer, unsigned il, TK_Time time,
                      void *user) {
    unsigned char key[16];
    if (!Digest(key, issuer, il, nullptr, 0)) return TK_E_DATABASE;
    const CRLEntry *best = nullptr;
    for (const CRLEntry *e = DB(user)->crls; e; e = e->next)
        if (!memcmp(e->issuer_key, key, 16) && e->last_update && e->last_update <= time &&
            (!best || e->last_update > best->last_update))
            best = e;
    return best ? TK_AppendListItemCopy(list, best->der, best->length, 0) : 0;
}

// The output buffer must have room for TK_PRIVATE_KEY_MAX bytes. Unlike the list lookups, a
// missing key is an error here, and both outputs are then left unchanged.
int SelectPrivateKeyByPublicKey(unsigned char *out, unsigned *out_len, const unsigned char *pub,
                                unsigned pl, void *user) {
    unsigned char key[16];
    if (!Digest(key, pub, pl, nullptr, 0)) return TK_E_DATABASE;
    for (const KeyEntry *e = DB(user)->keys; e; e = e->next) {
        if (memcmp(e->public_key_key, key, 16)) continue;
        memcpy(out, e->data, e->length);
        *out_len = e->length;
        return 0;
    }
    return TK_E_NOT_FOUND;
}

}  // namespace

void CERTDB_InitInterface(TK_DatabaseInterface *iface) {
    iface->InsertCert = InsertCert;
    iface->InsertCRL = InsertCRL;
    iface->InsertPrivateKey = InsertPrivateKey;
    iface->SelectCertByIssuerSerial = SelectCertByIssuerSerial;
    iface->SelectCertsBySubject = SelectCertsBySubject;
    iface->SelectCRLByIssuer = SelectCRLByIssuer;
    iface->SelectPrivateKeyByPublicKey = SelectPrivateKeyByPublicKey;
    // The lookups reach the lists through this word, so it has to be set before the toolkit makes
    // its first call.
    iface->user = nullptr;
    iface->reserved = nullptr;
}

int CERTDB_Create(CertDB **db, int (*hook)(CertDB *db)) {
    *db = static_cast<CertDB *>(TK_Alloc(sizeof(CertDB)));
    if (!*db) return TK_E_MEMORY;
    TK_MemSet(*db, 0, sizeof(CertDB));
    int status = hook ? hook(*db) : 0;
    // Also releases whatever the hook had inserted and sets the caller's pointer to null.
    if (status) CERTDB_Free(db);
    return status;
}

void CERTDB_Free(CertDB **db) {
    // CERTDB_Free sets the pointer to null at its end, so calling it twice on the same pointer
    // does nothing the second time.
    if (!db || !*db) return;
    for (CertEntry *e = (*db)->certs; e;) {
        // The link is read first, because FreeEntry wipes the entry.
        CertEntry *next = e->next;
        FreeEntry(e, sizeof *e + e->length);
        e = next;
    }
    for (CRLEntry *e = (*db)->crls; e;) {
        CRLEntry *next = e->next;
        FreeEntry(e, sizeof *e + e->length);
        e = next;
    }
    for (KeyEntry *e = (*db)->keys; e;) {
        KeyEntry *next = e->next;
        FreeEntry(e, sizeof *e);
        e = next;
    }
    TK_Free(*db);
    *db = nullptr;
}

int CERTDB_InsertCertDER(const unsigned char *issuer, unsigned int issuer_len,
                         const unsigned char *serial, unsigned int serial_len,
                         const unsigned char *subject, unsigned int subject_len,
                         const unsigned char *der, unsigned int len, CertDB *db) {
    unsigned char subject_key[16], issuer_serial_key[16];
    // Both digests are made before the list is touched, so a failure here leaves the database as
    // it was.
    if (!db || !Digest(subject_key, subject, subject_len, nullptr, 0) ||
        !Digest(issuer_serial_key, issuer, issuer_len, serial, serial_len))
        return TK_E_DATABASE;
    for (CertEntry **p = &db->certs; *p; p = &(*p)->next) {
        if (memcmp((*p)->issuer_serial_key, issuer_serial_key, 16)) continue;
        CertEntry *old = *p;
        *p = old->next;
        FreeEntry(old, sizeof *old + old->length);
        break;
    }
    // One allocation for struct and DER bytes: where the struct takes 56 bytes, as on common
    // 64-bit systems, a certificate of 1000 bytes needs 1056 and its DER starts at offset 56.
    CertEntry *e = static_cast<CertEntry *>(TK_Alloc((unsigned)sizeof(CertEntry) + len));
    if (!e) return TK_E_DATABASE;
    TK_MemSet(e, 0, sizeof *e);
    memcpy(e->subject_key, subject_key, 16);
    memcpy(e->issuer_serial_key, issuer_serial_key, 16);
    e->der = reinterpret_cast<unsigned char *>(e + 1);
    memcpy(e->der, der, len);
    e->length = len;
    e->next = db->certs;
    db->certs = e;
    return 0;
}

int CERTDB_InsertCRLDER(const unsigned char *issuer, unsigned int issuer_len, TK_Time last_update,
                        const unsigned char *der, unsigned int len, CertDB *db) {
    unsigned char issuer_key[16];
    if (!db || !Digest(issuer_key, issuer, issuer_len, nullptr, 0)) return TK_E_DATABASE;
    for (CRLEntry **p = &db->crls; *p; p = &(*p)->next) {
        // Both issuer and time must match for a replacement. A CRL with another last_update is
        // kept beside this one, and SelectCRLByIssuer chooses among them by time.
        if (memcmp((*p)->issuer_key, issuer_key, 16) || (*p)->last_update != last_update) continue;
        CRLEntry *old = *p;
        *p = old->next;
        FreeEntry(old, sizeof *old + old->length);
        break;
    }
    CRLEntry *e = static_cast<CRLEntry *>(TK_Alloc((unsigned)sizeof(CRLEntry) + len));
    if (!e) return TK_E_DATABASE;
    TK_MemSet(e, 0, sizeof *e);
    memcpy(e->issuer_key, issuer_key, 16);
    e->last_update = last_update;
    e->der = reinterpret_cast<unsigned char *>(e + 1);
    memcpy(e->der, der, len);
    e->length = len;
    e->next = db->crls;
    db->crls = e;
    return 0;
}

// Walks the lists on every call, as no totals are kept. A null database counts as empty, and a
// null output pointer is skipped.
void CERTDB_Counts(const CertDB *db, unsigned int *certs, unsigned int *crls, unsigned int *keys) {
    unsigned a = 0, b = 0, c = 0;
    for (const CertEntry *e = db ? db->certs : nullptr; e; e = e->next) a++;
    for (const CRLEntry *e = db ? db->crls : nullptr; e; e = e->next) b++;
    for (const KeyEntry *e = db ? db->keys : nullptr; e; e = e->next) c++;
    if (certs) *certs = a;
    if (crls) *crls = b;
    if (keys) *keys = c;
}
