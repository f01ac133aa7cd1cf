// Me sets, you sets and co sets.
#include "crypto/pki/tk_sets.h"

#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/messages/tk_pbe_key.h"
#include "crypto/pki/tk_name.h"

namespace {

// The address of a tag function marks the type of an object, so a set of one kind is refused where
// another is expected. These have empty bodies because their data holds nothing that needs a
// release of its own.
void MeSetTag(void *) {}
void YouSetTag(void *) {}
void CoSetTag(void *) {}
void CoItemTag(void *) {}

// One identity in a me set or you set. The chain and subject are child objects of the entry's own
// object and go away with it, while the keys and the size block are released by ReleaseEntry. The
// row stays null until a public key has been recognised, and readers that need it check for that.
struct Entry {
    TK_Object *chain;
    TK_Object *subject;
    uint32_t *key_size;  // made on first request
    TK_KeyObject *public_key;
    const TK_PublicKeyType *row;
    // Me-set entries only.
    unsigned int cert_count;
    int send_crls;
    int include_self;
    TK_KeyObject *private_key;
};

// Entries own two key objects and a block that are not toolkit objects.
void ReleaseEntry(void *data) {
    Entry *e = static_cast<Entry *>(data);
    // This also runs for entries that NewEntry could not finish, and for you-set entries, which
    // are not given a private key.
    TK_DestroyKey(&e->public_key);
    TK_DestroyKey(&e->private_key);
    if (e->key_size) {
        // Four bytes is the whole block, a single uint32_t.
        TK_MemSet(e->key_size, 0, 4);
        TK_Free(e->key_size);
        e->key_size = nullptr;
    }
}
// Both tags do the same release, but they stay two functions so that their addresses tell me-set
// entries from you-set entries.
void MeEntryTag(void *data) { ReleaseEntry(data); }
void YouEntryTag(void *data) { ReleaseEntry(data); }

// The data block of a me set or you set. The list functions are told only the size of the whole
// block, so the list head has to stay first. The add function and its user pointer are reached
// through you-set calls only.
struct SetData {
    TK_ObjectListHead head;
    TK_ChainParams params;
    TK_YouSetAddFunction add;
    void *add_user;
};

// The list head comes first here for the same reason as in SetData. The function decides whether
// TK_AddCoSet stores items or passes them on.
struct CoSetData {
    TK_ObjectListHead head;
    TK_CoSetLogFunction function;
    void *user;
};

// The name is a child of the item's object and the bytes are allocated from it, so destroying the
// item releases both.
struct CoItem {
    TK_Object *name;
    unsigned char *bytes;
    unsigned int len;
};

// Lets one helper serve both kinds of set. It carries the tags to check, the error to give when
// the object is not such a set, and whether entries hold a private key.
struct Kind {
    TK_ObjectTag tag;
    TK_ObjectTag entry_tag;
    int code;
    bool me;
};
const Kind kMe = {MeSetTag, MeEntryTag, TK_E_ME_SET, true};
const Kind kYou = {YouSetTag, YouEntryTag, TK_E_YOU_SET, false};

// Turns a failed tag check into the error code of the kind, so a you set passed to a me-set call
// yields TK_E_ME_SET. The output is null after a failure.
int GetSet(const Kind &k, TK_Object *set, SetData **d) {
    void *data = nullptr;
    *d = nullptr;
    if (TK_GetObjectData(&data, set, k.tag)) return k.code;
    *d = static_cast<SetData *>(data);
    return 0;
}

// Finds the entry at an index. A wrong object gives the error of the kind, while other list
// errors, such as a bad index, reach the caller unchanged.
int GetEntry(const Kind &k, TK_Object *set, unsigned index, Entry **e) {
    TK_Object *child = nullptr;
    int status = TK_GetObjectListItem(&child, nullptr, set, index, k.tag);
    if (status == TK_E_MEMORY_OBJ) return k.code;
    if (status) return status;
    void *data = nullptr;
    // Only Append puts items into these lists, and they come from NewEntry with the same kind, so
    // the entry tag matches.
    TK_GetObjectData(&data, child, k.entry_tag);
    *e = static_cast<Entry *>(data);
    return 0;
}

int CreateSet(const Kind &k, TK_Object **set) {
    // The size is that of SetData rather than of a bare list head, which leaves room for the chain
    // parameters behind the list.
    int status = TK_CreateObjectListSized(set, sizeof(SetData), k.tag);
    if (status) return status;
    // A set that cannot give its data back is no set: it goes, and the caller
    // learns why rather than finding a set without its depth limit.
    SetData *d = nullptr;
    status = GetSet(k, *set, &d);
    if (status) {
        TK_DestroyObject(set);
        return status;
    }
    d->params.max_depth = TK_CHAIN_DEFAULT_DEPTH;
    return 0;
}

// A fresh entry object with its chain, subject name and key objects.
int NewEntry(const Kind &k, TK_Object **obj, Entry **e) {
    void *data = nullptr;
    // The entry object is made first so that everything after it has an owner. A later failure
    // then needs just one destroy, which takes the attached children and, through the entry tag,
    // the keys.
    int status = TK_CreateObject(obj, &data, sizeof(Entry), k.entry_tag);
    if (status) return status;
    *e = static_cast<Entry *>(data);
    TK_Object *chain = nullptr;
    TK_Object *subject = nullptr;
    // Each child is attached as soon as it exists. The pointers saved in the entry afterwards are
    // plain references, since the entry's object owns the children. The private key is skipped for
    // you sets.
    if ((status = TK_CreateChain(&chain)) == 0 && (status = TK_AttachChild(&chain, *obj)) == 0 &&
        (status = TK_CreateName(&subject)) == 0 && (status = TK_AttachChild(&subject, *obj)) == 0 &&
        !TK_CreateKey(&(*e)->public_key) && (!k.me || !TK_CreateKey(&(*e)->private_key))) {
        (*e)->chain = chain;
        (*e)->subject = subject;
        (*e)->include_self = 1;
        return 0;
    }
    // A failed TK_CreateKey does not store its result, so a status of zero here means that a key
    // could not be made.
    if (status == 0) status = TK_E_MEMORY;
    TK_DestroyObject(obj);
    return status;
}

// Holds an entry while it is being built. Any early return in the add functions destroys the
// half-made entry, and Append takes a finished one out.
struct NewEntryHolder {
    TK_Object *obj = nullptr;
    Entry *e = nullptr;
    ~NewEntryHolder() { TK_DestroyObject(&obj); }
};

// Moves a finished entry from its holder into the set and gives back its index.
int Append(const Kind &k, unsigned *index, TK_Object *set, NewEntryHolder *h) {
    TK_Object *obj = h->obj;
    // The holder is emptied before the append. Otherwise its destructor would destroy an entry
    // that the set already lists.
    h->obj = nullptr;
    int status = TK_AppendObjectListItem(index, &obj, 0, set, k.tag);
    return status == TK_E_MEMORY_OBJ ? k.code : status;
}

// Chains are built against the time of the add call, so a stored status tells how things stood
// then.
TK_Time Now() {
    TK_Time now;
    TK_GetTime(&now);
    return now;
}

int SetSubjectFromDER(Entry *e, const TK_Item *der, const TK_LogHandler *log) {
    return TK_SetNameDER(e->subject, der->data, der->len, log);
}

// The steps that me and you sets share when adding a certificate: entry, subject, chain. It
// neither decodes the public key nor appends the entry. The caller does both, because a me set
// must also find its private key before the entry may join the set.
int AddCertEntry(const Kind &k, NewEntryHolder *h, TK_Object *set, SetData *d, TK_Object *cert,
                 uint32_t flags, const TK_DatabaseInterface *db, const TK_LogHandler *log,
                 const TK_Surrender *s) {
    int status = NewEntry(k, &h->obj, &h->e);
    if (status) return status;
    const TK_CertInnerFields *r;
    if ((status = TK_GetCertTBSRecord(&r, cert, log))) return status;
    if ((status = SetSubjectFromDER(h->e, &r->subject, log))) return status;
    return TK_BuildChainForCert(h->e->chain, 0, cert, flags, Now(), &d->params, db, log, s);
}

// Loads a me-set entry's private key once its chain is built.
int LoadPrivateKey(Entry *e, const TK_Item *password, const TK_DatabaseInterface *db,
                   const TK_LogHandler *log) {
    // Every error after the buffer is first used is carried in status instead of being returned at
    // once, so the code always reaches the wipe at the end. A new step in between has to follow
    // the same pattern.
    unsigned length = 0;
    TK_GetChainLength(&length, e->chain);
    // Starts at the highest value that TK_SetMeSetCertCount will store. A chain of length 2 gives
    // 3.
    e->cert_count = length + 1;
    e->send_crls = 1;
    TK_Object *cert = nullptr;
    const TK_CertInnerFields *r;
    // Position 0 is the entry's own certificate, and its public key is the one the private key
    // must match.
    int status = TK_GetChainCert(&cert, e->chain, 0);
    if (status == 0) status = TK_GetCertTBSRecord(&r, cert, log);
    if (status) return status;
    // Sets the row as well as the key. The row is needed below, to know the form of the private
    // key and to compare the pair.
    if ((status = TK_SetPublicKeyFromSPKI(e->public_key, &e->row, &r->spki, log)))
        return TK_Report("decoding certificate public key", status, TK_E_CHAIN, log);
    unsigned char buffer[TK_PRIVATE_KEY_MAX];
    unsigned len = 0;
    // Having no database counts as not finding the key. Of the callback's own errors only
    // TK_E_NOT_FOUND passes through, and the rest become TK_E_DATABASE. The lookup uses the
    // certificate's encoded public key, so TK_StoreMeSetKey must have stored the key under the
    // same bytes for it to be found.
    if (!db) status = TK_E_NOT_FOUND;
    else if ((status = db->SelectPrivateKeyByPublicKey(buffer, &len, r->spki.data, r->spki.len,
                                                       db->user)))
        status = status == TK_E_NOT_FOUND ? TK_E_NOT_FOUND : TK_E_DATABASE;
    // The callback is not told the buffer size, so it has to keep to TK_PRIVATE_KEY_MAX bytes. A
    // larger reported length is refused before the buffer is read.
    if (status == 0 && len > sizeof buffer) status = TK_E_DATABASE;
    // Decrypts in place, with the same buffer as input and output. Without a password the stored
    // bytes are taken as an unencrypted key.
    if (status == 0 && password && password->data)
        status = TK_DecryptPrivateKey(buffer, &len, sizeof buffer, buffer, len, password->data,
                                      password->len, log, nullptr);
    if (status == 0) {
        TK_Item key = {buffer, len};
        // A key that fails to decode is logged and mapped. One that decodes but does not belong to
        // the certificate gives TK_E_PRIVATE_KEY from the second branch.
        if ((status = TK_SetKeyInfo(e->private_key, e->row->private_key, &key)))
            status = TK_ReportMapped("decoding private key", status, TK_E_PRIVATE_KEY, log);
        else if (e->row->check_pair(e->private_key, e->public_key, log)) status = TK_E_PRIVATE_KEY;
    }
    // An entry added by name has an empty subject until this point. For one added by certificate
    // this sets the same name again.
    if (status == 0) status = SetSubjectFromDER(e, &r->subject, log);
    // The buffer may hold the private key in the clear, so it is wiped on success and failure
    // alike.
    TK_MemSet(buffer, 0, sizeof buffer);
    return status;
}

// Adds a trusted name and key to the parameters used for later chains. Both are copied into memory
// owned by the set, so the caller's buffers may go afterwards.
int AddTLCA(const Kind &k, unsigned *index, TK_Object *set, const unsigned char *name,
            unsigned name_len, const unsigned char *key, unsigned key_len) {
    SetData *d;
    int status = GetSet(k, set, &d);
    if (status) return status;
    void *n = nullptr;
    void *kcopy = nullptr;
    if ((status = TK_ObjectAllocCopy(&n, name, name_len, set)) ||
        (status = TK_ObjectAllocCopy(&kcopy, key, key_len, set)))
        return status;
    void *block = d->params.tlcas;
    // Grows the array by one record, for instance from two to three. The count goes up only after
    // the record is filled in, so a failed call leaves the number of TLCAs as it was.
    if ((status =
             TK_ObjectResize(&block, (d->params.tlca_count + 1) * (unsigned)sizeof(TK_TLCA), set)))
        return status;
    d->params.tlcas = static_cast<TK_TLCA *>(block);
    d->params.tlcas[d->params.tlca_count] = {static_cast<unsigned char *>(n), name_len,
                                             static_cast<unsigned char *>(kcopy), key_len};
    // The count before the increment is the position of the new record, so the first TLCA gets
    // index 0.
    if (index) *index = d->params.tlca_count;
    d->params.tlca_count++;
    return 0;
}

// The pointers handed out refer to the set's own copies and last no longer than the set. An output
// the caller does not want may be null.
int GetTLCA(const Kind &k, const unsigned char **name, unsigned *name_len,
            const unsigned char **key, unsigned *key_len, TK_Object *set, unsigned index) {
    SetData *d;
    int status = GetSet(k, set, &d);
    if (status) return status;
    if (index >= d->params.tlca_count) return TK_E_INDEX;
    const TK_TLCA &t = d->params.tlcas[index];
    if (name) *name = t.name;
    if (name_len) *name_len = t.name_len;
    if (key) *key = t.key;
    if (key_len) *key_len = t.key_len;
    return 0;
}

// Common path to one certificate of one entry, where position 0 is the entry's own. A null record
// pointer skips the decoding, which suits callers that want just the object. The certificate still
// belongs to the chain.
int ChainCertRecord(const Kind &k, const TK_CertInnerFields **r, TK_Object **cert, TK_Object *set,
                    unsigned index, unsigned position, const TK_LogHandler *log) {
    Entry *e;
    int status = GetEntry(k, set, index, &e);
    if (status == 0) status = TK_GetChainCert(cert, e->chain, position);
    if (status == 0 && r) status = TK_GetCertTBSRecord(r, *cert, log);
    return status;
}

int PublicKeyInfo(const Kind &k, int *number, const uint32_t **bits, TK_Object *set, unsigned index,
                  const TK_LogHandler *log) {
    Entry *e;
    int status = GetEntry(k, set, index, &e);
    if (status) return status;
    // Without a row there is no way to measure the key, so an entry whose key type was not
    // recorded is reported as not found.
    if (!e->row)
        return TK_Report(k.me ? "reading me set public key" : "reading you set public key",
                         TK_E_NOT_FOUND, k.code, log);
    // The size is worked out once and kept in the entry. That is what lets the caller hold on to
    // the returned pointer until the entry is removed, and ReleaseEntry frees the block.
    if (!e->key_size) {
        void *block = nullptr;
        if ((status = e->row->key_size(&block, e->public_key, log)))
            return TK_Report(k.me ? "reading me set public key" : "reading you set public key",
                             status, k.code, log);
        e->key_size = static_cast<uint32_t *>(block);
    }
    if (number) *number = e->row->number;
    if (bits) *bits = e->key_size;
    return 0;
}

// Checks a signature with the public key of a you-set entry. The index alone picks the key, so the
// caller must already know which entry is the signer.
int VerifyWithEntry(TK_Object *set, unsigned index, const TK_Item &tbs, const TK_BitString *sig,
                    const TK_Item &alg, const TK_LogHandler *log, const TK_Surrender *s) {
    Entry *e;
    int status = GetEntry(kYou, set, index, &e);
    return status ? status : TK_VerifySignature(&tbs, sig, &alg, e->public_key, log, s);
}

}  // namespace

// ---- Set management ----

int TK_CreateMeSet(TK_Object **set) { return CreateSet(kMe, set); }
int TK_CreateYouSet(TK_Object **set) { return CreateSet(kYou, set); }
void TK_DestroyMeSet(TK_Object **set) { TK_DestroyObject(set); }
void TK_DestroyYouSet(TK_Object **set) { TK_DestroyObject(set); }

int TK_AddMeSetTLCA(unsigned int *index, TK_Object *set, const unsigned char *name,
                    unsigned int name_len, const unsigned char *key, unsigned int key_len) {
    return AddTLCA(kMe, index, set, name, name_len, key, key_len);
}
int TK_AddYouSetTLCA(unsigned int *index, TK_Object *set, const unsigned char *name,
                     unsigned int name_len, const unsigned char *key, unsigned int key_len) {
    return AddTLCA(kYou, index, set, name, name_len, key, key_len);
}

// The count is written only on success, and the same holds for the you-set version.
int TK_GetMeSetTLCACount(unsigned int *count, TK_Object *set) {
    SetData *d;
    int status = GetSet(kMe, set, &d);
    if (status == 0) *count = d->params.tlca_count;
    return status;
}
int TK_GetYouSetTLCACount(unsigned int *count, TK_Object *set) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status == 0) *count = d->params.tlca_count;
    return status;
}

int TK_GetMeSetTLCA(const unsigned char **name, unsigned int *name_len, const unsigned char **key,
                    unsigned int *key_len, TK_Object *set, unsigned int index) {
    return GetTLCA(kMe, name, name_len, key, key_len, set, index);
}
int TK_GetYouSetTLCA(const unsigned char **name, unsigned int *name_len, const unsigned char **key,
                     unsigned int *key_len, TK_Object *set, unsigned int index) {
    return GetTLCA(kYou, name, name_len, key, key_len, set, index);
}

static int GetDepth(const Kind &k, unsigned int *depth, TK_Object *set) {
    SetData *d;
    int status = GetSet(k, set, &d);
    if (status == 0) *depth = d->params.max_depth;
    return status;
}
// A depth of 0 is stored as 1. The limit is read while a chain is being built, so entries already
// in the set keep the chains they have.
static int SetDepth(const Kind &k, TK_Object *set, unsigned int depth) {
    SetData *d;
    int status = GetSet(k, set, &d);
    if (status == 0) d->params.max_depth = depth ? depth : 1;
    return status;
}
int TK_GetMeSetMaxDepth(unsigned int *depth, TK_Object *set) { return GetDepth(kMe, depth, set); }
int TK_GetYouSetMaxDepth(unsigned int *depth, TK_Object *set) { return GetDepth(kYou, depth, set); }
int TK_SetMeSetMaxDepth(TK_Object *set, unsigned int depth) { return SetDepth(kMe, set, depth); }
int TK_SetYouSetMaxDepth(TK_Object *set, unsigned int depth) { return SetDepth(kYou, set, depth); }

// Whatever the list call reports, the caller sees just the me-set error.
int TK_GetMeSetCount(unsigned int *count, TK_Object *set) {
    return TK_GetObjectListCount(count, set, MeSetTag) ? TK_E_ME_SET : 0;
}
int TK_GetYouSetCount(unsigned int *count, TK_Object *set) {
    return TK_GetObjectListCount(count, set, YouSetTag) ? TK_E_YOU_SET : 0;
}

// Cuts the set back to its first index entries, working from the end. With five entries and index
// 2, items 4, 3 and 2 go, and 0 and 1 keep their positions. An index at or past the count removes
// nothing.
int TK_RemoveYouSetEntries(TK_Object *set, unsigned int index) {
    unsigned count = 0;
    if (TK_GetYouSetCount(&count, set)) return TK_E_YOU_SET;
    while (count > index) TK_RemoveObjectListItem(set, --count, YouSetTag);
    return 0;
}

int TK_SetYouSetAddFunction(TK_Object *set, TK_YouSetAddFunction function, void *user) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status) return status;
    // Installing a function empties the set first, while clearing it with null leaves the entries
    // in place. GetSet has already accepted the set, so the removal cannot fail on its type.
    if (function) TK_RemoveYouSetEntries(set, 0);
    d->add = function;
    d->add_user = user;
    return 0;
}

int TK_GetYouSetAddFunction(TK_YouSetAddFunction *function, void **user, TK_Object *set) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status) return status;
    if (function) *function = d->add;
    if (user) *user = d->add_user;
    return 0;
}

// Gives a view into the set rather than a copy, so later changes to the depth or the TLCAs show
// through it.
int TK_GetYouSetParams(const TK_ChainParams **params, TK_Object *set) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status == 0) *params = &d->params;
    return status;
}

// ---- Adding entries ----

int TK_AddYouSetCert(unsigned int *index, TK_Object *set, TK_Object *cert, uint32_t flags,
                     const TK_DatabaseInterface *db, const TK_LogHandler *log,
                     const TK_Surrender *surrender) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status) return status;
    // From here on the holder owns the entry, and the set does not change until Append. A failed
    // add therefore leaves the earlier entries and their indexes alone.
    NewEntryHolder h;
    if ((status = AddCertEntry(kYou, &h, set, d, cert, flags, db, log, surrender))) return status;
    const TK_CertInnerFields *r;
    // AddCertEntry gives up when this record cannot be read, so the certificate is known to decode
    // by now.
    TK_GetCertTBSRecord(&r, cert, log);
    if ((status = TK_SetPublicKeyFromSPKI(h.e->public_key, &h.e->row, &r->spki, log)))
        return TK_Report("decoding public key", status, TK_E_CHAIN, log);
    return Append(kYou, index, set, &h);
}

// Adds whoever the name belongs to, with the certificates found through the database.
int TK_AddYouSetByName(unsigned int *index, TK_Object *set, TK_Object *name,
                       const TK_DatabaseInterface *db, const TK_LogHandler *log,
                       const TK_Surrender *surrender) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status) return status;
    TK_Item der;
    if ((status = TK_GetNameDER(&der.data, &der.len, name, log))) return status;
    NewEntryHolder h;
    if ((status = NewEntry(kYou, &h.obj, &h.e)) || (status = SetSubjectFromDER(h.e, &der, log)))
        return status;
    // The chain builder fills in the public key and its row itself. They cannot be read from a
    // certificate afterwards, because a name that is a TLCA has a chain without one.
    if ((status = TK_BuildChainForName(h.e->public_key, &h.e->row, h.e->chain, 0, &der, Now(),
                                       &d->params, nullptr, db, log, surrender)))
        return status;
    return Append(kYou, index, set, &h);
}

// Looks the certificate up in the database and then takes the same path as TK_AddYouSetCert, with
// the flags that the database gave for it.
int TK_AddYouSetByIssuerSerial(unsigned int *index, TK_Object *set, const TK_Item *issuer,
                               const TK_Item *serial, const TK_DatabaseInterface *db,
                               const TK_LogHandler *log, const TK_Surrender *surrender) {
    SetData *d;
    int status = GetSet(kYou, set, &d);
    if (status) return status;
    TK_Object *cert = nullptr;
    if ((status = TK_CreateCert(&cert))) return status;
    uint32_t flags = 0;
    status =
        TK_DBSelectCertByIssuerSerial(cert, &flags, issuer, serial->data, serial->len, db, log);
    // A missing certificate stays TK_E_NOT_FOUND so that the caller can tell it from a failed
    // lookup, which is logged as a chain error.
    if (status && status != TK_E_NOT_FOUND)
        status = TK_Report("selecting certificate", status, TK_E_CHAIN, log);
    if (status == 0) status = TK_AddYouSetCert(index, set, cert, flags, db, log, surrender);
    // The certificate object was made for this call alone, so it is destroyed whether or not the
    // entry was added.
    TK_DestroyCert(&cert);
    return status;
}

int TK_AddMeSetCert(unsigned int *index, TK_Object *set, TK_Object *cert, uint32_t flags,
                    const TK_Item *password, const TK_DatabaseInterface *db,
                    const TK_LogHandler *log, const TK_Surrender *surrender) {
    SetData *d;
    int status = GetSet(kMe, set, &d);
    if (status) return status;
    NewEntryHolder h;
    if ((status = AddCertEntry(kMe, &h, set, d, cert, flags, db, log, surrender))) return status;
    // Must come after the chain is built, since it takes the certificate from the chain. An entry
    // without a matching private key does not reach Append.
    if ((status = LoadPrivateKey(h.e, password, db, log))) return status;
    return Append(kMe, index, set, &h);
}

// Differs from the you-set version in needing a certificate and a private key, so a name that only
// matches a TLCA is refused.
int TK_AddMeSetByName(unsigned int *index, TK_Object *set, TK_Object *name, const TK_Item *password,
                      const TK_DatabaseInterface *db, const TK_LogHandler *log,
                      const TK_Surrender *surrender) {
    SetData *d;
    int status = GetSet(kMe, set, &d);
    if (status) return status;
    TK_Item der;
    if ((status = TK_GetNameDER(&der.data, &der.len, name, log))) return status;
    NewEntryHolder h;
    if ((status = NewEntry(kMe, &h.obj, &h.e))) return status;
    // No public key is asked for here, because LoadPrivateKey decodes it from the certificate at
    // the start of the chain.
    if ((status = TK_BuildChainForName(nullptr, nullptr, h.e->chain, 0, &der, Now(), &d->params,
                                       nullptr, db, log, surrender)))
        return status;
    unsigned length = 0;
    TK_GetChainLength(&length, h.e->chain);
    if (length == 0) return TK_E_INDEX;  // a TLCA has no certificate to hold a key for
    if ((status = LoadPrivateKey(h.e, password, db, log))) return status;
    return Append(kMe, index, set, &h);
}

int TK_AddMeSetByIssuerSerial(unsigned int *index, TK_Object *set, TK_Object *issuer,
                              const unsigned char *serial, unsigned int serial_len,
                              const TK_Item *password, const TK_DatabaseInterface *db,
                              const TK_LogHandler *log, const TK_Surrender *surrender) {
    SetData *d;
    int status = GetSet(kMe, set, &d);
    if (status) return status;
    // Drops leading zero bytes before the lookup, so 00 9a is searched for as 9a. Only the local
    // pointer and length change, not the caller's bytes.
    TK_TrimSerial(&serial, &serial_len);
    TK_Item der;
    if ((status = TK_GetNameDER(&der.data, &der.len, issuer, log))) return status;
    TK_Object *cert = nullptr;
    if ((status = TK_CreateCert(&cert))) return status;
    uint32_t flags = 0;
    // Unlike the you-set version, this one reports a missing certificate as a chain error too.
    if ((status = TK_DBSelectCertByIssuerSerial(cert, &flags, &der, serial, serial_len, db, log)))
        status = TK_Report("selecting certificate", status, TK_E_CHAIN, log);
    if (status == 0)
        status = TK_AddMeSetCert(index, set, cert, flags | TK_ITEM_FROM_DB, password, db, log,
                                 surrender);
    TK_DestroyCert(&cert);
    return status;
}

// ---- Reading entries ----

static int ReadStatus(const Kind &k, int *status, TK_Time *time, TK_Object *set, unsigned index) {
    // Two results are in play: the return value says whether the entry could be read, and the
    // status output holds the verdict on its chain. A return of 0 does not mean that the chain is
    // good.
    Entry *e;
    int result = GetEntry(k, set, index, &e);
    return result ? result : TK_GetChainStatus(status, time, e->chain);
}
int TK_GetMeSetStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index) {
    return ReadStatus(kMe, status, time, set, index);
}
int TK_GetYouSetStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index) {
    return ReadStatus(kYou, status, time, set, index);
}

static int ReadLength(const Kind &k, unsigned *count, TK_Object *set, unsigned index) {
    Entry *e;
    int result = GetEntry(k, set, index, &e);
    return result ? result : TK_GetChainLength(count, e->chain);
}
int TK_GetMeSetChainLength(unsigned int *count, TK_Object *set, unsigned int index) {
    return ReadLength(kMe, count, set, index);
}
int TK_GetYouSetChainLength(unsigned int *count, TK_Object *set, unsigned int index) {
    return ReadLength(kYou, count, set, index);
}

int TK_GetMeSetChainCert(TK_Object **cert, TK_Object *set, unsigned int index,
                         unsigned int position) {
    return ChainCertRecord(kMe, nullptr, cert, set, index, position, nullptr);
}
int TK_GetYouSetChainCert(TK_Object **cert, TK_Object *set, unsigned int index,
                          unsigned int position) {
    return ChainCertRecord(kYou, nullptr, cert, set, index, position, nullptr);
}

// The bytes belong to the certificate in the chain, so they must not be freed and are lost when
// the entry goes. The outputs are not touched on failure.
static int ReadDER(const Kind &k, const unsigned char **der, unsigned *len, TK_Object *set,
                   unsigned index, unsigned position, const TK_LogHandler *log) {
    TK_Object *cert = nullptr;
    int status = ChainCertRecord(k, nullptr, &cert, set, index, position, log);
    TK_Item item;
    if (status == 0 && (status = TK_GetCertDER(&item, cert, log)) == 0) {
        *der = item.data;
        *len = item.len;
    }
    return status;
}
int TK_GetMeSetChainCertDER(const unsigned char **der, unsigned int *len, TK_Object *set,
                            unsigned int index, unsigned int position, const TK_LogHandler *log) {
    return ReadDER(kMe, der, len, set, index, position, log);
}
int TK_GetYouSetChainCertDER(const unsigned char **der, unsigned int *len, TK_Object *set,
                             unsigned int index, unsigned int position, const TK_LogHandler *log) {
    return ReadDER(kYou, der, len, set, index, position, log);
}

// Goes straight to the chain instead of through ChainCertRecord, because the chain call supplies
// the issuer as a name object.
static int ReadIssuerSerial(const Kind &k, TK_Object **issuer, const unsigned char **serial,
                            unsigned *len, TK_Object *set, unsigned index, unsigned position,
                            const TK_LogHandler *log) {
    Entry *e;
    int status = GetEntry(k, set, index, &e);
    return status ? status
                  : TK_GetChainCertIssuerSerial(issuer, serial, len, e->chain, position, log);
}
int TK_GetMeSetChainCertIssuerSerial(TK_Object **issuer, const unsigned char **serial,
                                     unsigned int *len, TK_Object *set, unsigned int index,
                                     unsigned int position, const TK_LogHandler *log) {
    return ReadIssuerSerial(kMe, issuer, serial, len, set, index, position, log);
}
int TK_GetYouSetChainCertIssuerSerial(TK_Object **issuer, const unsigned char **serial,
                                      unsigned int *len, TK_Object *set, unsigned int index,
                                      unsigned int position, const TK_LogHandler *log) {
    return ReadIssuerSerial(kYou, issuer, serial, len, set, index, position, log);
}

// Gives the verdict on a single certificate of the chain, where ReadStatus gives the one for the
// chain as a whole. Here too the return value covers only the access.
static int ReadCertStatus(const Kind &k, int *status, TK_Time *time, TK_Object *set, unsigned index,
                          unsigned position) {
    Entry *e;
    int result = GetEntry(k, set, index, &e);
    return result ? result : TK_GetChainEntryStatus(status, time, e->chain, position);
}
int TK_GetMeSetChainCertStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index,
                               unsigned int position) {
    return ReadCertStatus(kMe, status, time, set, index, position);
}
int TK_GetYouSetChainCertStatus(int *status, TK_Time *time, TK_Object *set, unsigned int index,
                                unsigned int position) {
    return ReadCertStatus(kYou, status, time, set, index, position);
}

// The times are copied out, so they outlive the entry. Either output may be null.
static int ReadValidity(const Kind &k, TK_Time *nb, TK_Time *na, TK_Object *set, unsigned index,
                        unsigned position, const TK_LogHandler *log) {
    TK_Object *cert = nullptr;
    const TK_CertInnerFields *r;
    int status = ChainCertRecord(k, &r, &cert, set, index, position, log);
    if (status) return status;
    if (nb) *nb = r->not_before;
    if (na) *na = r->not_after;
    return 0;
}
int TK_GetMeSetChainCertValidity(TK_Time *not_before, TK_Time *not_after, TK_Object *set,
                                 unsigned int index, unsigned int position,
                                 const TK_LogHandler *log) {
    return ReadValidity(kMe, not_before, not_after, set, index, position, log);
}
int TK_GetYouSetChainCertValidity(TK_Time *not_before, TK_Time *not_after, TK_Object *set,
                                  unsigned int index, unsigned int position,
                                  const TK_LogHandler *log) {
    return ReadValidity(kYou, not_before, not_after, set, index, position, log);
}

// Hands out the entry's own name object, which the caller must not destroy.
int TK_GetMeSetSubject(TK_Object **name, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) *name = e->subject;
    return status;
}
int TK_GetYouSetSubject(TK_Object **name, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kYou, set, index, &e);
    if (status == 0) *name = e->subject;
    return status;
}

// The size comes back as a pointer into the entry, worked out on the first call and reused after
// that.
int TK_GetMeSetPublicKey(int *number, const uint32_t **bits, TK_Object *set, unsigned int index,
                         const TK_LogHandler *log) {
    return PublicKeyInfo(kMe, number, bits, set, index, log);
}
int TK_GetYouSetPublicKey(int *number, const uint32_t **bits, TK_Object *set, unsigned int index,
                          const TK_LogHandler *log) {
    return PublicKeyInfo(kYou, number, bits, set, index, log);
}

// The keys are lent, not given: they go away with the entry. Outputs may be null when the caller
// does not need them.
int TK_GetMeSetKeys(TK_KeyObject **public_key, TK_KeyObject **private_key,
                    const TK_PublicKeyType **type, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status) return status;
    if (public_key) *public_key = e->public_key;
    if (private_key) *private_key = e->private_key;
    if (type) *type = e->row;
    return 0;
}

int TK_GetYouSetKey(TK_KeyObject **public_key, const TK_PublicKeyType **type, TK_Object *set,
                    unsigned int index) {
    Entry *e;
    int status = GetEntry(kYou, set, index, &e);
    if (status) return status;
    if (public_key) *public_key = e->public_key;
    if (type) *type = e->row;
    return 0;
}

// The chain remains a child of the entry, so the caller may read it but not destroy it.
int TK_GetMeSetChain(TK_Object **chain, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) *chain = e->chain;
    return status;
}

// ---- Me-set entry options ----

int TK_GetMeSetCertCount(unsigned int *count, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) *count = e->cert_count;
    return status;
}

// Clamps the count to the chain length plus one instead of refusing it. With a chain of length 3,
// a request for 10 stores 4 and a request for 2 stores 2. Zero is accepted.
int TK_SetMeSetCertCount(TK_Object *set, unsigned int index, unsigned int count) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status) return status;
    unsigned length = 0;
    TK_GetChainLength(&length, e->chain);
    e->cert_count = count < length + 1 ? count : length + 1;
    return 0;
}

int TK_GetMeSetSendCRLs(int *flag, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) *flag = e->send_crls;
    return status;
}
// Any nonzero flag is stored as 1, so the getter returns exactly 0 or 1. The include-self option
// works the same way.
int TK_SetMeSetSendCRLs(TK_Object *set, unsigned int index, int flag) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) e->send_crls = flag ? 1 : 0;
    return status;
}
// NewEntry sets this to 1, so it reads as on until the caller turns it off.
int TK_GetMeSetIncludeSelf(int *flag, TK_Object *set, unsigned int index) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) *flag = e->include_self;
    return status;
}
int TK_SetMeSetIncludeSelf(TK_Object *set, unsigned int index, int flag) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status == 0) e->include_self = flag ? 1 : 0;
    return status;
}

// Finds the first entry whose own certificate has this issuer and serial, which tells whether one
// of our keys is meant. Issuers are compared as encoded bytes, so another encoding of the same
// name does not match.
int TK_FindMeSetEntry(unsigned int *index, TK_Object *set, const TK_Item *issuer,
                      const TK_Item *serial) {
    unsigned count = 0;
    if (TK_GetMeSetCount(&count, set)) return TK_E_ME_SET;
    for (unsigned i = 0; i < count; i++) {
        TK_Object *cert = nullptr;
        const TK_CertInnerFields *r;
        // An entry whose certificate cannot be read is passed over, so it does not hide a match
        // further on.
        if (ChainCertRecord(kMe, &r, &cert, set, i, 0, nullptr)) continue;
        // Serials compare without leading zero bytes: a serial read from text
        // (a PEM header's hexadecimal) has lost the sign byte its DER carries.
        const unsigned char *a = r->serial.data;
        const unsigned char *b = serial->data;
        unsigned alen = r->serial.len, blen = serial->len;
        // Only the local pointers move, and the record keeps its bytes. A stored 00 c1 02 thus
        // matches a given c1 02.
        TK_TrimSerial(&a, &alen);
        TK_TrimSerial(&b, &blen);
        // Lengths are compared before the bytes on both fields, so neither comparison reads past
        // the shorter value.
        if (r->issuer.len == issuer->len &&
            !TK_MemCompare(r->issuer.data, issuer->data, issuer->len) && alen == blen &&
            !TK_MemCompare(a, b, alen)) {
            *index = i;
            return 0;
        }
    }
    return TK_E_NOT_FOUND;
}

// Writes an entry's private key to the database under its encoded public key, the counterpart of
// the lookup in LoadPrivateKey.
int TK_StoreMeSetKey(TK_Object *set, unsigned int index, const TK_Item *password, int pbe_number,
                     const TK_DatabaseInterface *db, const TK_LogHandler *log) {
    Entry *e;
    int status = GetEntry(kMe, set, index, &e);
    if (status) return status;
    // The row says which encoded forms to ask the key objects for, so nothing can be stored
    // without it.
    if (!e->row) return TK_E_ME_SET;
    void *pub = nullptr;
    void *priv = nullptr;
    if ((status = TK_GetKeyInfo(&pub, e->public_key, e->row->public_key)))
        return TK_ReportMapped("encoding public key", status, TK_E_ME_SET, log);
    if ((status = TK_GetKeyInfo(&priv, e->private_key, e->row->private_key)))
        return TK_ReportMapped("encoding private key", status, TK_E_ME_SET, log);
    // Both items belong to the key objects, so they are read here but not freed.
    const TK_Item *p = static_cast<TK_Item *>(pub);
    const TK_Item *k = static_cast<TK_Item *>(priv);
    unsigned char buffer[TK_PRIVATE_KEY_MAX];
    unsigned len = 0;
    // With a password the key is encrypted using the given PBE number. Without one the encoded key
    // is stored as it is and the number is ignored.
    if (password && password->data) {
        status = TK_EncryptPrivateKey(buffer, &len, sizeof buffer, k->data, k->len, password->data,
                                      password->len, pbe_number, log, nullptr);
    } else if (k->len > sizeof buffer) {
        status = TK_E_OUTPUT_LEN;
    } else {
        TK_MemCopy(buffer, k->data, k->len);
        len = k->len;
    }
    // With a null database the key is still encoded, and encrypted if asked, but nothing is stored
    // and the call can succeed. Any callback failure becomes TK_E_DATABASE.
    if (status == 0 && db && db->InsertPrivateKey(p->data, p->len, buffer, len, db->user))
        status = TK_E_DATABASE;
    // Without a password the buffer holds the key in the clear, so it is wiped whatever the
    // outcome.
    TK_MemSet(buffer, 0, sizeof buffer);
    return status;
}

// ---- Using entries ----

int TK_CheckCertChain(int *cert_status, TK_Time *cert_time, int *chain_status, TK_Time *chain_time,
                      TK_Object *cert, uint32_t flags, TK_Object *you_set,
                      const TK_DatabaseInterface *db, const TK_LogHandler *log,
                      const TK_Surrender *surrender) {
    // Borrows the you set for its TLCAs and depth limit: the certificate is added as a temporary
    // entry, its verdicts are read, and the entry is removed. The count taken here marks where to
    // cut back to.
    unsigned before = 0;
    int status = TK_GetYouSetCount(&before, you_set);
    if (status) return status;
    unsigned index = 0;
    status = TK_AddYouSetCert(&index, you_set, cert, flags, db, log, surrender);
    if (status == 0) status = TK_GetYouSetStatus(chain_status, chain_time, you_set, index);
    if (status == 0)
        status = TK_GetYouSetChainCertStatus(cert_status, cert_time, you_set, index, 0);
    // Runs after a failure too, so the set ends as it began. With three entries before, the
    // temporary one has index 3, and cutting back to 3 removes just that one.
    TK_RemoveYouSetEntries(you_set, before);
    return status;
}

// Checks the signature alone, using the algorithm named in the certificate's inner record. Dates
// and chain status are not looked at here.
int TK_VerifyCertWithYouSet(TK_Object *cert, TK_Object *you_set, unsigned int index,
                            const TK_LogHandler *log, const TK_Surrender *surrender) {
    const TK_CertInnerFields *r;
    TK_Item tbs;
    const TK_BitString *sig;
    int status = TK_GetCertTBSRecord(&r, cert, log);
    if (status == 0) status = TK_GetCertTBS(&tbs, cert, log);
    if (status == 0) status = TK_GetCertSignature(&sig, cert, log);
    return status ? status
                  : VerifyWithEntry(you_set, index, tbs, sig, r->signature, log, surrender);
}

// The same steps for a CRL: the signed bytes, the signature and the algorithm come from the CRL,
// and the key from the entry.
int TK_VerifyCRLWithYouSet(TK_Object *crl, TK_Object *you_set, unsigned int index,
                           const TK_LogHandler *log, const TK_Surrender *surrender) {
    const TK_CRLInnerFields *r;
    TK_Item tbs;
    const TK_BitString *sig;
    int status = TK_GetCRLTBSRecord(&r, crl, log);
    if (status == 0) status = TK_GetCRLTBS(&tbs, crl, log);
    if (status == 0) status = TK_GetCRLSignature(&sig, crl, log);
    return status ? status
                  : VerifyWithEntry(you_set, index, tbs, sig, r->signature, log, surrender);
}

// ---- Co sets ----

int TK_CreateCoSet(TK_Object **set) {
    return TK_CreateObjectListSized(set, sizeof(CoSetData), CoSetTag);
}
void TK_DestroyCoSet(TK_Object **set) { TK_DestroyObject(set); }

// Co sets have their own data layout and error code, so they do not go through GetSet and Kind.
static int GetCoSet(CoSetData **d, TK_Object *set) {
    void *data = nullptr;
    if (TK_GetObjectData(&data, set, CoSetTag)) return TK_E_CO_SET;
    *d = static_cast<CoSetData *>(data);
    return 0;
}

int TK_GetCoSetCount(unsigned int *count, TK_Object *set) {
    return TK_GetObjectListCount(count, set, CoSetTag) ? TK_E_CO_SET : 0;
}

// Every list error becomes TK_E_CO_SET, a bad index included, whereas GetEntry lets index errors
// through. The name and bytes belong to the item.
int TK_GetCoSetItem(TK_Object **name, const unsigned char **bytes, unsigned int *len,
                    TK_Object *set, unsigned int index) {
    TK_Object *child = nullptr;
    if (TK_GetObjectListItem(&child, nullptr, set, index, CoSetTag)) return TK_E_CO_SET;
    void *data = nullptr;
    TK_GetObjectData(&data, child, CoItemTag);
    const CoItem *item = static_cast<CoItem *>(data);
    if (name) *name = item->name;
    if (bytes) *bytes = item->bytes;
    if (len) *len = item->len;
    return 0;
}

// Items collected earlier stay in the set, unlike with the you-set add function. Passing null
// makes TK_AddCoSet store items again.
int TK_SetCoSetLogFunction(TK_Object *set, TK_CoSetLogFunction function, void *user) {
    CoSetData *d;
    int status = GetCoSet(&d, set);
    if (status) return status;
    d->function = function;
    d->user = user;
    return 0;
}

int TK_GetCoSetLogFunction(TK_CoSetLogFunction *function, void **user, TK_Object *set) {
    CoSetData *d;
    int status = GetCoSet(&d, set);
    if (status) return status;
    if (function) *function = d->function;
    if (user) *user = d->user;
    return 0;
}

// Records a name with some bytes in one of two ways: a log function, if set, receives them and
// nothing is stored, otherwise a copy joins the list.
int TK_AddCoSet(TK_Object *set, const TK_Item *name, const TK_Item *bytes,
                const TK_LogHandler *log) {
    // A null set means that the caller does not want a record, so this is success and not an
    // error.
    if (!set) return 0;
    CoSetData *d;
    int status = GetCoSet(&d, set);
    if (status) return status;
    if (d->function) {
        // The name object lives only for the duration of the callback, so a function that wants to
        // keep the name has to copy it.
        TK_Object *scratch = nullptr;
        if ((status = TK_CreateName(&scratch))) return status;
        if ((status = TK_SetNameDER(scratch, name->data, name->len, log)) == 0)
            status = d->function(scratch, bytes->data, bytes->len, d->user, log);
        TK_DestroyName(&scratch);
        // A name that does not decode and a callback that fails are both reported as a co set
        // error.
        return status ? TK_Report("calling co set log function", status, TK_E_CO_SET, log) : 0;
    }
    TK_Object *item = nullptr;
    void *data = nullptr;
    if ((status = TK_CreateObject(&item, &data, sizeof(CoItem), CoItemTag))) return status;
    CoItem *ci = static_cast<CoItem *>(data);
    void *copy = nullptr;
    TK_Object *n = nullptr;
    // The name and the copied bytes are tied to the item as they are made, so destroying the item
    // is enough to undo a failure part way through.
    if ((status = TK_CreateName(&n)) == 0 && (status = TK_AttachChild(&n, item)) == 0 &&
        (status = TK_SetNameDER(n, name->data, name->len, log)) == 0 &&
        (status = TK_ObjectAllocCopy(&copy, bytes->data, bytes->len, item)) == 0) {
        // The fields are filled before the append, so the list does not show a half-made item.
        ci->name = n;
        ci->bytes = static_cast<unsigned char *>(copy);
        ci->len = bytes->len;
        status = TK_AppendObjectListItem(nullptr, &item, 0, set, CoSetTag);
        // Returns here so that the destroy below is reached only by an item that was not handed to
        // the list.
        return status == TK_E_MEMORY_OBJ ? TK_E_CO_SET : status;
    }
    TK_DestroyObject(&item);
    return status;
}
