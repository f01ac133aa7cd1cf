// Certificate chains, revocation checks and the database calls.
#include "crypto/pki/tk_chain.h"

#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/pki/tk_name.h"

namespace {

// However deep the caller allows, and however many certificates share a
// subject, a chain search ends: cross-certified CAs could otherwise make the
// search grow with the number of candidates raised to the depth.
enum { kHardMaxDepth = 32, kMaxCandidatesTried = 64 };

// One counter is passed by pointer through the whole recursion, so the limit holds for all levels
// of a search together and not for each list of candidates.
struct Budget {
    unsigned candidates;
};

// Does nothing when called. TK_CreateChain and GetChain have to pass this same function, since it
// stands for the chain type when the data is fetched.
void ChainTag(void *) {}

// One certificate of a chain with its own status. The certificate and the CRL are copies that
// belong to the chain; crl is null when no CRL decided the status. The issuer and the serial are
// filled in together, and the serial points into the TBS of cert, so it lasts no longer than that
// copy.
struct ChainEntry {
    TK_Object *cert;
    int status;
    TK_Time time;
    TK_Object *crl;
    TK_Object *issuer;  // made on first request
    TK_Item serial;
};

// Entry 0 is the certificate the chain was built for and the last entry the one nearest the
// top-level CA, which has no entry itself. The status and time are those of the worst entry and
// mean nothing while count is 0.
struct ChainData {
    unsigned int count;
    int status;
    TK_Time time;
    ChainEntry *entries;
};

// The pointer is written even on failure, so callers must look at the status before they use it.
int GetChain(ChainData **d, TK_Object *chain) {
    void *data = nullptr;
    int status = TK_GetObjectData(&data, chain, ChainTag);
    *d = static_cast<ChainData *>(data);
    return status;
}

// A constructor cannot return a code, so the outcome is kept in status, which has to be checked
// before k is used. The key is destroyed on every way out of the scope.
struct KeyHolder {
    TK_KeyObject *k = nullptr;
    int status;
    KeyHolder() { status = TK_CreateKey(&k) ? TK_E_MEMORY : 0; }
    ~KeyHolder() { TK_DestroyKey(&k); }
};

// Owns one object until the scope ends, which covers the many early returns below. It must not be
// copied, as both copies would destroy the same object.
struct ObjectHolder {
    TK_Object *o = nullptr;
    ~ObjectHolder() { TK_DestroyObject(&o); }
};

// Compares bytes, so two encodings of one name count as different; the database calls use
// TK_CompareNames instead. The length test comes first and keeps the comparison inside both
// buffers.
bool SameItem(const TK_Item &a, const TK_Item &b) {
    return a.len == b.len && TK_MemCompare(a.data, b.data, a.len) == 0;
}

// Reduces whatever a callback returned to one database code. A memory failure can be let through
// so that the caller still sees it as such.
int DatabaseFailure(int status, bool memory_passes) {
    return memory_passes && status == TK_E_MEMORY ? TK_E_MEMORY : TK_E_DATABASE;
}

// Copies a certificate or CRL (through its DER) into a new child of the chain.
int CopySigned(TK_Object **out, TK_Object *source, TK_Object *chain, bool crl) {
    // The source is often an item of a candidate list that is destroyed when the search at that
    // level ends, so the chain needs an object of its own, made anew from the DER.
    TK_Item der;
    int status = crl ? TK_GetCRLDER(&der, source, nullptr) : TK_GetCertDER(&der, source, nullptr);
    if (status) return status;
    TK_Object *copy = nullptr;
    if ((status = crl ? TK_CreateCRL(&copy) : TK_CreateCert(&copy))) return status;
    // The copy is not yet a child of the chain, so nothing else would free it on this path.
    if ((status = crl ? TK_SetCRLDER(copy, &der, nullptr) : TK_SetCertDER(copy, &der, nullptr))) {
        TK_DestroyObject(&copy);
        return status;
    }
    if ((status = TK_AttachChild(&copy, chain))) return status;
    *out = copy;
    return 0;
}

// Inserts an entry at the position (0 in front, count at the end) and folds
// its status into the chain's.
int InsertEntry(TK_Object *chain, unsigned at, TK_Object *cert, int status, TK_Time time,
                TK_Object *crl) {
    ChainData *d;
    int result = GetChain(&d, chain);
    if (result) return result;
    ChainEntry entry = {};
    if ((result = CopySigned(&entry.cert, cert, chain, false))) return result;
    if (crl && (result = CopySigned(&entry.crl, crl, chain, true))) {
        TK_DestroyChild(&entry.cert, chain);
        return result;
    }
    // The resize works on a separate pointer, and d->entries changes only after it succeeds. On
    // failure the old array and count still describe the chain, and only the new copies are
    // dropped.
    void *block = d->entries;
    if ((result = TK_ObjectResize(&block, (d->count + 1) * (unsigned)sizeof(ChainEntry), chain))) {
        TK_DestroyChild(&entry.cert, chain);
        if (entry.crl) TK_DestroyChild(&entry.crl, chain);
        return result;
    }
    d->entries = static_cast<ChainEntry *>(block);
    // Moves entries from the end so that none is overwritten before it has been copied. With two
    // entries and position 0, entry 1 goes to slot 2, then entry 0 to slot 1.
    for (unsigned i = d->count; i > at; i--) d->entries[i] = d->entries[i - 1];
    entry.status = status;
    entry.time = time;
    d->entries[at] = entry;
    // The first entry sets the chain's status without a comparison, as there is no earlier one to
    // compare with. Later entries replace it only when they are worse.
    if (d->count == 0 || TK_CompareStatus(status, time, d->status, d->time) > 0) {
        d->status = status;
        d->time = time;
    }
    d->count++;
    return 0;
}

// Issuers are added before the certificates they signed, so putting each new one in front leaves
// the end certificate at index 0.
int ChainAddCert(TK_Object *chain, TK_Object *cert, int status, TK_Time time, TK_Object *crl) {
    return InsertEntry(chain, 0, cert, status, time, crl);
}

// Copies every entry of one chain, in order, into another (emptied first).
int CopyChain(TK_Object *to, TK_Object *from) {
    ChainData *src;
    int status = GetChain(&src, from);
    if (status) return status;
    // The target is emptied before the source is read, so the two must be different chains. A
    // failure further down leaves the target with the entries copied so far.
    TK_ClearChain(to);
    for (unsigned i = 0; i < src->count; i++) {
        const ChainEntry &e = src->entries[i];
        if ((status = InsertEntry(to, i, e.cert, e.status, e.time, e.crl))) return status;
    }
    return 0;
}

// Declared ahead because the builders call each other: BuildForName collects candidates for a
// subject, ChooseChain tries them, and BuildForCert calls BuildForName again for the candidate's
// issuer. The recursion ends at a TLCA, at the depth limit, or when candidates or budget run out.
int BuildForName(TK_KeyObject *key, const TK_PublicKeyType **type, TK_Object *chain, unsigned depth,
                 const TK_Item *subject, TK_Time t, const TK_ChainParams *params,
                 const TK_CertInnerFields *child, const TK_DatabaseInterface *db,
                 const TK_LogHandler *log, const TK_Surrender *s, Budget *budget);

int BuildForCert(TK_Object *chain, unsigned depth, TK_Object *cert, uint32_t flags, TK_Time t,
                 const TK_ChainParams *params, const TK_DatabaseInterface *db,
                 const TK_LogHandler *log, const TK_Surrender *s, Budget *budget);

// The revocation status of a certificate at time t by its issuer's CRL.
// *crl gets the CRL that decided, or stays null.
int CheckRevocation(int *result, TK_Time *when, TK_Object **crl_used,
                    const TK_CertInnerFields *cert, TK_KeyObject *issuer_key, TK_Time t,
                    const TK_DatabaseInterface *db, const TK_LogHandler *log,
                    const TK_Surrender *s) {
    *result = TK_STATUS_REVOCATION_UNKNOWN;
    *when = cert->not_after;
    TK_Object *crl = nullptr;
    int status = TK_CreateCRL(&crl);
    if (status) return status;
    uint32_t flags = 0;
    const TK_CRLInnerFields *record = nullptr;
    // Each failure goes through TK_Warn, whose result decides: nonzero ends the build, while 0
    // lets it go on with the revocation status still unknown.
    if ((status = TK_DBSelectCRL(crl, &flags, &cert->issuer, t, db, log))) {
        status = TK_Warn("selecting CRL", status, log);
    } else if ((status = TK_GetCRLTBSRecord(&record, crl, log))) {
        status = TK_Warn("reading CRL", status, log);
        // A null record keeps the lookup below from running when TK_Warn has turned the failure
        // into 0. A CRL that could not be read or verified thus has no say in the result.
        record = nullptr;
    } else if (!(flags & TK_ITEM_TRUSTED)) {
        // A CRL without the trusted flag has to verify under the key of the certificate's issuer
        // before its entries count.
        TK_Item tbs;
        const TK_BitString *sig;
        int check = TK_GetCRLTBS(&tbs, crl, log);
        if (check == 0) check = TK_GetCRLSignature(&sig, crl, log);
        if (check == 0)
            check = TK_VerifySignature(&tbs, sig, &record->signature, issuer_key, log, s);
        if (check) {
            status = TK_Warn("verifying CRL signature", check, log);
            record = nullptr;
        }
    }
    if (status == 0 && record) {
        // The CRL is stored before it is searched, with TK_ITEM_FROM_DB as its only flag, whatever
        // flags it was selected with.
        if ((status = TK_DBInsertCRL(crl, TK_ITEM_FROM_DB, db, log)))
            status = TK_Warn("inserting CRL", status, log);
        TK_Time date = 0;
        int found =
            status ? status
                   : TK_FindRevokedSerial(&date, crl, cert->serial.data, cert->serial.len, log);
        // A listed serial is tested for before the age of the CRL, so an outdated CRL still
        // revokes. If the serial is absent, next_update 500 is good at time 500 and expired at
        // 501. A valid result keeps the certificate's not_after as its time.
        if (status == 0 && found == 0) {
            *result = TK_STATUS_REVOKED;
            *when = date;
        } else if (status == 0 && found == TK_E_NOT_FOUND) {
            if (record->next_update < t) {
                *result = TK_STATUS_CRL_EXPIRED;
                *when = record->last_update;
            } else {
                *result = TK_STATUS_VALID;
            }
        } else if (status == 0) {
            status = TK_Warn("decoding CRL entries", found, log);
        }
    }
    // A definite result hands the CRL to the caller, who must destroy it. In all other cases it is
    // destroyed here and *crl_used is left alone.
    if (*result != TK_STATUS_REVOCATION_UNKNOWN) *crl_used = crl;
    else TK_DestroyCRL(&crl);
    return status;
}

// Works from the top down: the issuer's chain and key come first, then the signature made with
// that key, the database insert, the status, and last the entry in front of the issuers. Status
// problems such as expiry are recorded in the entry and do not fail the build; a bad signature
// does.
int BuildForCert(TK_Object *chain, unsigned depth, TK_Object *cert, uint32_t flags, TK_Time t,
                 const TK_ChainParams *params, const TK_DatabaseInterface *db,
                 const TK_LogHandler *log, const TK_Surrender *s, Budget *budget) {
    KeyHolder key;
    if (key.status) return key.status;
    const TK_CertInnerFields *record;
    int status = TK_GetCertTBSRecord(&record, cert, log);
    if (status) return TK_Report("reading chain certificate", status, TK_E_CHAIN, log);
    // Passing the record as the child keeps this certificate from being picked as its own issuer.
    // The call leaves the issuer's public key in key and the issuer's chain in chain.
    if ((status = BuildForName(key.k, nullptr, chain, depth + 1, &record->issuer, t, params, record,
                               db, log, s, budget)))
        return status;
    // The flag spares only the signature check; the issuer chain above must have been found all
    // the same.
    if (!(flags & TK_ITEM_TRUSTED)) {
        TK_Item tbs;
        const TK_BitString *sig;
        status = TK_GetCertTBS(&tbs, cert, log);
        if (status == 0) status = TK_GetCertSignature(&sig, cert, log);
        if (status == 0) status = TK_VerifySignature(&tbs, sig, &record->signature, key.k, log, s);
        if (status) return TK_Report("verifying certificate signature", status, TK_E_CHAIN, log);
    }
    if ((status = TK_DBInsertCert(cert, flags, db, log)) &&
        (status = TK_Warn("inserting selected certificate", status, log)))
        return status;

    int result;
    TK_Time when;
    ObjectHolder crl;
    // For an expired certificate the CRL is chosen for the end of its validity and not for t: with
    // not_after 100 and t 150 the lookup uses time 100. Only a revocation outranks the expiry, and
    // the other results are replaced by it.
    if (record->not_after < t) {
        if ((status = CheckRevocation(&result, &when, &crl.o, record, key.k, record->not_after, db,
                                      log, s)))
            return status;
        if (result != TK_STATUS_REVOKED) {
            result = TK_STATUS_EXPIRED;
            when = record->not_after;
        }
    } else {
        if ((status = CheckRevocation(&result, &when, &crl.o, record, key.k, t, db, log, s)))
            return status;
        // A certificate that is not yet valid is pending even if its revocation status is unknown,
        // with the start of its validity as the time. Revocation still comes first.
        if (result != TK_STATUS_REVOKED && t < record->not_before) {
            result = TK_STATUS_PENDING;
            when = record->not_before;
        }
    }
    if ((status = ChainAddCert(chain, cert, result, when, crl.o))) return status;
    // The new certificate is already entry 0 when the constraint runs. As this happens at each
    // level, the callback sees partial chains that grow from the top towards the end certificate.
    if (params->constraint && (status = params->constraint(chain, params->constraint_user, log)))
        return TK_Report("checking certificate constraint", status, TK_E_CHAIN, log);
    return 0;
}

// Tries every candidate and keeps the best chain in the caller's.
int ChooseChain(TK_Object *chain, TK_Object *candidates, unsigned depth, TK_Time t,
                const TK_ChainParams *params, const TK_DatabaseInterface *db,
                const TK_LogHandler *log, const TK_Surrender *s, Budget *budget) {
    unsigned count = 0;
    int status = TK_GetCertListCount(&count, candidates);
    if (status)
        return TK_Warn("reading certificate list object", status, log) ? status : TK_E_CHAIN;
    if (count == 0) return TK_Report("selecting certificate chain", TK_E_CHAIN, TK_E_CHAIN, log);
    // One buffer holds the best chain so far and the other is for work. With best at -1 or 1 the
    // work goes to buffer 0, with best at 0 to buffer 1, so a better chain is kept by changing the
    // index, without a copy.
    ObjectHolder buffers[2];
    if ((status = TK_CreateChain(&buffers[0].o)) || (status = TK_CreateChain(&buffers[1].o)))
        return status;
    int best = -1;
    for (unsigned i = 0; i < count; i++) {
        if (TK_CheckSurrender(s)) return TK_E_CANCEL;
        // Running out of budget does not fail the search by itself: a best chain found earlier at
        // this level is still used.
        if (budget->candidates >= kMaxCandidatesTried) break;
        budget->candidates++;
        TK_Object *cert = nullptr;
        uint32_t flags = 0;
        if ((status = TK_GetCertListItem(&cert, &flags, candidates, i))) {
            if ((status = TK_Warn("reading certificate list object", status, log))) return status;
            continue;
        }
        TK_Object *work = buffers[best == 0 ? 1 : 0].o;
        // The buffer may still hold entries of a candidate that failed or lost.
        TK_ClearChain(work);
        status =
            BuildForCert(work, depth, cert, flags | TK_ITEM_FROM_DB, t, params, db, log, s, budget);
        // TK_E_CHAIN rules out this candidate alone. Other codes, such as a cancel or lack of
        // memory, would meet the next one too and end the search.
        if (status == TK_E_CHAIN) continue;
        if (status) return status;
        // Smaller means better, and on a tie the earlier candidate stays.
        if (best < 0 || TK_CompareChains(work, buffers[best].o) < 0)
            best = work == buffers[0].o ? 0 : 1;
    }
    if (best < 0) return TK_E_CHAIN;
    // The buffers go away on return, so the winner has to be copied. Until this point the caller's
    // chain has not been touched.
    if ((status = CopyChain(chain, buffers[best].o)))
        return TK_Warn("reading certificate chain object", status, log) ? status : TK_E_CHAIN;
    return 0;
}

int BuildForName(TK_KeyObject *key, const TK_PublicKeyType **type, TK_Object *chain, unsigned depth,
                 const TK_Item *subject, TK_Time t, const TK_ChainParams *params,
                 const TK_CertInnerFields *child, const TK_DatabaseInterface *db,
                 const TK_LogHandler *log, const TK_Surrender *s, Budget *budget) {
    int status;
    // The TLCAs are searched before the depth is tested, so a chain may still end at one when the
    // limit has been reached. A match supplies the key and adds no entry, which means that a
    // certificate issued directly by a TLCA gives a chain of length 1.
    for (unsigned i = 0; i < params->tlca_count; i++) {
        const TK_TLCA &tlca = params->tlcas[i];
        TK_Item name = {tlca.name, tlca.name_len};
        if (!SameItem(name, *subject)) continue;
        if (key) {
            TK_Item spki = {tlca.key, tlca.key_len};
            if ((status = TK_SetPublicKeyFromSPKI(key, type, &spki, log)))
                return TK_Report("decoding TLCA public key", status, TK_E_CHAIN, log);
        }
        return 0;
    }
    unsigned max_depth =
        params->max_depth < (unsigned)kHardMaxDepth ? params->max_depth : (unsigned)kHardMaxDepth;
    // With max_depth 1, a certificate at depth 0 asks for its issuer at depth 1 and gets here only
    // if no TLCA matched, so the build fails. One more level would allow a single certificate from
    // the database in between.
    if (depth >= max_depth) return TK_E_CHAIN;
    ObjectHolder candidates;
    if ((status = TK_CreateCertList(&candidates.o))) return status;
    if ((status = TK_DBSelectCertsBySubject(candidates.o, subject, db, log))) return status;
    if (child) {
        // A certificate is never its own issuer: a self-signed one is trusted only as a TLCA.
        unsigned count = 0;
        TK_GetCertListCount(&count, candidates.o);
        // Counts down because a removal moves the later items: going up, the item after a removed
        // one would be skipped. Items that cannot be read stay in the list for ChooseChain to deal
        // with.
        for (unsigned i = count; i-- > 0;) {
            TK_Object *cert = nullptr;
            const TK_CertInnerFields *r;
            if (TK_GetCertListItem(&cert, nullptr, candidates.o, i) ||
                TK_GetCertTBSRecord(&r, cert, log))
                continue;
            if (SameItem(r->issuer, child->issuer) && SameItem(r->serial, child->serial))
                TK_RemoveCertListItem(candidates.o, i);
        }
    }
    if ((status = ChooseChain(chain, candidates.o, depth, t, params, db, log, s, budget)))
        return status;
    if (key) {
        // Entry 0 is the certificate whose subject was asked for, so its key is the one the caller
        // needs to verify what that subject signed.
        TK_Object *top = nullptr;
        const TK_CertInnerFields *r;
        if ((status = TK_GetChainCert(&top, chain, 0)) ||
            (status = TK_GetCertTBSRecord(&r, top, log)) ||
            (status = TK_SetPublicKeyFromSPKI(key, type, &r->spki, log)))
            return TK_Report("decoding chain certificate public key", status, TK_E_CHAIN, log);
    }
    return 0;
}

}  // namespace

const char *TK_CertStatusName(int status) {
    switch (status) {
    case TK_STATUS_VALID:
        return "VALID";
    case TK_STATUS_PENDING:
        return "PENDING";
    case TK_STATUS_EXPIRED:
        return "EXPIRED";
    case TK_STATUS_CRL_EXPIRED:
        return "CRL EXPIRED";
    case TK_STATUS_REVOCATION_UNKNOWN:
        return "REVOCATION UNKNOWN";
    case TK_STATUS_REVOKED:
        return "REVOKED";
    }
    return "UNRECOGNIZED TYPE";
}

// A positive result means that a is worse. The larger status number is worse; with equal numbers
// the time decides. A pending certificate is worse when it starts later, so 200 loses to 100,
// while for the other statuses the earlier time is worse, so 100 loses to 200.
int TK_CompareStatus(int a, TK_Time time_a, int b, TK_Time time_b) {
    if (a != b) return a < b ? -1 : 1;
    if (time_a == time_b) return 0;
    bool a_earlier = time_a < time_b;
    if (a == TK_STATUS_PENDING) return a_earlier ? -1 : 1;
    return a_earlier ? 1 : -1;
}

// ---- Database calls ----

int TK_DBInsertCert(TK_Object *cert, uint32_t flags, const TK_DatabaseInterface *db,
                    const TK_LogHandler *log) {
    // Having no database counts as success with nothing stored, so chains can be built without
    // one.
    if (!db) return 0;
    const TK_CertInnerFields *r;
    TK_Item der;
    int status = TK_GetCertTBSRecord(&r, cert, log);
    if (status == 0) status = TK_GetCertDER(&der, cert, log);
    if (status) return status;
    // The callback gets the DER as the one item of a list, which carries the flags along with it.
    ObjectHolder list;
    if ((status = TK_CreateList(&list.o)) ||
        (status = TK_AppendListItem(list.o, der.data, der.len, flags)))
        return status;
    if (db->InsertCert(r->issuer.data, r->issuer.len, r->serial.data, r->serial.len,
                       r->subject.data, r->subject.len, list.o, db->user))
        return TK_E_DATABASE;
    return 0;
}

int TK_DBInsertCRL(TK_Object *crl, uint32_t flags, const TK_DatabaseInterface *db,
                   const TK_LogHandler *log) {
    // Follows the certificate insert, but the CRL is stored under its issuer and last_update, as
    // it has no serial to tell it from others.
    if (!db) return 0;
    const TK_CRLInnerFields *r;
    TK_Item der;
    int status = TK_GetCRLTBSRecord(&r, crl, log);
    if (status == 0) status = TK_GetCRLDER(&der, crl, log);
    if (status) return status;
    ObjectHolder list;
    if ((status = TK_CreateList(&list.o)) ||
        (status = TK_AppendListItem(list.o, der.data, der.len, flags)))
        return status;
    if (db->InsertCRL(r->issuer.data, r->issuer.len, r->last_update, list.o, db->user))
        return TK_E_DATABASE;
    return 0;
}

int TK_DBSelectCertByIssuerSerial(TK_Object *cert, uint32_t *flags, const TK_Item *issuer,
                                  const unsigned char *serial, unsigned int serial_len,
                                  const TK_DatabaseInterface *db, const TK_LogHandler *log) {
    if (!db) return TK_E_NOT_FOUND;
    ObjectHolder list;
    int status = TK_CreateList(&list.o);
    if (status) return status;
    if ((status = db->SelectCertByIssuerSerial(list.o, issuer->data, issuer->len, serial,
                                               serial_len, db->user)))
        return DatabaseFailure(status, true);
    unsigned count = 0;
    TK_GetListCount(&count, list.o);
    if (count == 0 && (serial_len == 0 || serial[0] & 0x80)) {
        // Callers that drop leading zero bytes also find a serial that its DER
        // writes with a sign byte.
        unsigned char signed_form[130];
        // 80 A1 is asked for a second time as 00 80 A1, and an empty serial as a single 00. The
        // buffer needs one byte for the added zero, so serials of 130 bytes or more get no second
        // lookup.
        if (serial_len < sizeof signed_form) {
            signed_form[0] = 0;
            TK_MemCopy(signed_form + 1, serial, serial_len);
            if ((status = db->SelectCertByIssuerSerial(list.o, issuer->data, issuer->len,
                                                       signed_form, serial_len + 1, db->user)))
                return DatabaseFailure(status, true);
        }
    }
    TK_Item item;
    uint32_t item_flags = 0;
    if (TK_GetListItem(&item, &item_flags, 0, list.o)) return TK_E_NOT_FOUND;
    if ((status = TK_SetCertBER(cert, &item, log))) return status;
    const TK_CertInnerFields *r;
    if ((status = TK_GetCertTBSRecord(&r, cert, log))) return status;
    // The answer is checked against the request, with leading zeros dropped on both sides, and a
    // different certificate becomes TK_E_NOT_FOUND. By then cert has already been loaded with it,
    // so callers may use cert only when the result is 0.
    const unsigned char *have = r->serial.data;
    unsigned have_len = r->serial.len;
    TK_TrimSerial(&have, &have_len);
    TK_TrimSerial(&serial, &serial_len);
    if (have_len != serial_len || TK_MemCompare(have, serial, serial_len) ||
        TK_CompareNames(&r->issuer, issuer, log))
        return TK_E_NOT_FOUND;
    if (flags) *flags = item_flags;
    return 0;
}

int TK_DBSelectCertsBySubject(TK_Object *list, const TK_Item *subject,
                              const TK_DatabaseInterface *db, const TK_LogHandler *log) {
    // Unlike the lookup by serial, this returns success and an unchanged list when there is no
    // database; ChooseChain then reports that no chain was found.
    if (!db) return 0;
    ObjectHolder found;
    int status = TK_CreateList(&found.o);
    if (status) return status;
    if ((status = db->SelectCertsBySubject(found.o, subject->data, subject->len, db->user)))
        return DatabaseFailure(status, true);
    unsigned count = 0;
    TK_GetListCount(&count, found.o);
    for (unsigned i = 0; i < count; i++) {
        TK_Item item;
        uint32_t flags = 0;
        TK_GetListItem(&item, &flags, i, found.o);
        unsigned index;
        // The item has to be added before its subject can be read, so one that turns out to have
        // the wrong name is taken out again by its index. TK_Warn then decides whether the
        // remaining items are still read.
        status = TK_AddCertListBER(&index, list, &item, flags, log);
        if (status == 0) {
            TK_Object *cert = nullptr;
            const TK_CertInnerFields *r;
            TK_GetCertListItem(&cert, nullptr, list, index);
            if ((status = TK_GetCertTBSRecord(&r, cert, log)) == 0 &&
                TK_CompareNames(&r->subject, subject, log)) {
                status = TK_E_NOT_FOUND;
            }
            if (status) TK_RemoveCertListItem(list, index);
        }
        if (status && (status = TK_Warn("adding certificate to list object", status, log)))
            return status;
    }
    return 0;
}

int TK_DBSelectCRL(TK_Object *crl, uint32_t *flags, const TK_Item *issuer, TK_Time time,
                   const TK_DatabaseInterface *db, const TK_LogHandler *log) {
    if (!db) return TK_E_NOT_FOUND;
    ObjectHolder list;
    int status = TK_CreateList(&list.o);
    if (status) return status;
    if ((status = db->SelectCRLByIssuer(list.o, issuer->data, issuer->len, time, db->user)))
        return DatabaseFailure(status, true);
    TK_Item item;
    uint32_t item_flags = 0;
    if (TK_GetListItem(&item, &item_flags, 0, list.o)) return TK_E_NOT_FOUND;
    if ((status = TK_SetCRLBER(crl, &item, log))) return status;
    const TK_CRLInnerFields *r;
    if ((status = TK_GetCRLTBSRecord(&r, crl, log))) return status;
    // A CRL issued after the requested time is refused: last_update 100 serves time 100 but not
    // 99. The expiry of the CRL is left to CheckRevocation.
    if (r->last_update > time || TK_CompareNames(&r->issuer, issuer, log)) return TK_E_NOT_FOUND;
    if (flags) *flags = item_flags;
    return 0;
}

// ---- Chains ----

int TK_CreateChain(TK_Object **chain) {
    // Nothing here sets the fields of the new data, so the chain code relies on a count of 0 and a
    // null entry array from the start.
    return TK_CreateObject(chain, nullptr, sizeof(ChainData), ChainTag);
}

void TK_ClearChain(TK_Object *chain) {
    ChainData *d;
    // CopyChain inserts from position 0 right after this, so the reset must leave the count at 0.
    // An object that is not a chain is left alone.
    if (GetChain(&d, chain) == 0) TK_ResetObject(chain);
}

void TK_DestroyChain(TK_Object **chain) { TK_DestroyObject(chain); }

int TK_GetChainLength(unsigned int *count, TK_Object *chain) {
    ChainData *d;
    int status = GetChain(&d, chain);
    if (status == 0) *count = d->count;
    return status;
}

int TK_GetChainStatus(int *status, TK_Time *time, TK_Object *chain) {
    ChainData *d;
    int result = GetChain(&d, chain);
    if (result) return result;
    // An empty chain comes from a subject that is itself a TLCA. No entry has set a status, so it
    // counts as valid as of now.
    if (d->count == 0) {
        if (status) *status = TK_STATUS_VALID;
        if (time) TK_GetTime(time);
        return 0;
    }
    if (status) *status = d->status;
    if (time) *time = d->time;
    return 0;
}

// The entry lies inside the array, which may move when InsertEntry enlarges it, so the pointer
// must not be kept across an added certificate.
static int GetEntry(ChainEntry **entry, TK_Object *chain, unsigned int index) {
    ChainData *d;
    int status = GetChain(&d, chain);
    if (status) return status;
    if (index >= d->count) return TK_E_INDEX;
    *entry = &d->entries[index];
    return 0;
}

// The chain keeps ownership, so the certificate must not be destroyed by the caller and is gone
// once the chain is cleared. Index 0 is the end certificate.
int TK_GetChainCert(TK_Object **cert, TK_Object *chain, unsigned int index) {
    ChainEntry *e;
    int status = GetEntry(&e, chain, index);
    if (status == 0) *cert = e->cert;
    return status;
}

int TK_GetChainCRL(TK_Object **crl, TK_Object *chain, unsigned int index) {
    ChainEntry *e;
    int status = GetEntry(&e, chain, index);
    // A null CRL comes with status 0 and means that no CRL decided this entry.
    if (status == 0 && crl) *crl = e->crl;
    return status;
}

int TK_GetChainEntryStatus(int *status, TK_Time *time, TK_Object *chain, unsigned int index) {
    ChainEntry *e;
    int result = GetEntry(&e, chain, index);
    if (result) return result;
    if (status) *status = e->status;
    if (time) *time = e->time;
    return 0;
}

int TK_GetChainCertIssuerSerial(TK_Object **issuer, const unsigned char **serial, unsigned int *len,
                                TK_Object *chain, unsigned int index, const TK_LogHandler *log) {
    ChainEntry *e;
    int status = GetEntry(&e, chain, index);
    if (status) return status;
    // The name is decoded once and kept. It is stored in the entry only after the chain has taken
    // ownership, so a failed attempt leaves the entry empty and the next call tries again.
    if (!e->issuer) {
        const TK_CertInnerFields *r;
        if ((status = TK_GetCertTBSRecord(&r, e->cert, log))) return status;
        TK_Object *name = nullptr;
        if ((status = TK_CreateNameFromDER(&name, &r->issuer, log))) return status;
        if ((status = TK_AttachChild(&name, chain))) return status;
        e->issuer = name;
        e->serial = r->serial;
    }
    if (issuer) *issuer = e->issuer;
    if (serial) *serial = e->serial.data;
    if (len) *len = e->serial.len;
    return 0;
}

int TK_CompareChains(TK_Object *a, TK_Object *b) {
    ChainData *da;
    ChainData *db;
    if (GetChain(&da, a) || GetChain(&db, b)) return 0;
    // Compares from the top-level end, where the last entry lies: with 3 entries the order is 2,
    // 1, 0. The first difference in status or time decides, and only chains that agree over their
    // common part are judged by length, the shorter being better. Objects that are not chains
    // compare as equal.
    for (unsigned i = 0; i < da->count && i < db->count; i++) {
        const ChainEntry &x = da->entries[da->count - 1 - i];
        const ChainEntry &y = db->entries[db->count - 1 - i];
        int c = TK_CompareStatus(x.status, x.time, y.status, y.time);
        if (c) return c;
    }
    if (da->count == db->count) return 0;
    return da->count < db->count ? -1 : 1;
}

int TK_BuildChainForName(TK_KeyObject *key, const TK_PublicKeyType **type, TK_Object *chain,
                         unsigned int depth, const TK_Item *subject, TK_Time time,
                         const TK_ChainParams *params, const TK_CertInnerFields *child,
                         const TK_DatabaseInterface *db, const TK_LogHandler *log,
                         const TK_Surrender *surrender) {
    // Each call from outside starts with a full budget, which the whole recursion below it shares.
    Budget budget = {0};
    return BuildForName(key, type, chain, depth, subject, time, params, child, db, log, surrender,
                        &budget);
}

int TK_BuildChainForCert(TK_Object *chain, unsigned int depth, TK_Object *cert, uint32_t flags,
                         TK_Time time, const TK_ChainParams *params, const TK_DatabaseInterface *db,
                         const TK_LogHandler *log, const TK_Surrender *surrender) {
    Budget budget = {0};
    return BuildForCert(chain, depth, cert, flags, time, params, db, log, surrender, &budget);
}

int TK_GetCertStatus(int *status, TK_Time *status_time, TK_Object *cert, TK_Time time,
                     const TK_ChainParams *params, const TK_DatabaseInterface *db,
                     const TK_LogHandler *log, const TK_Surrender *surrender) {
    ObjectHolder chain;
    int result = TK_CreateChain(&chain.o);
    // The flags are 0, so the signature of the given certificate is checked. The result is the
    // worst status in the whole chain, which may come from one of its issuers.
    if (result == 0)
        result = TK_BuildChainForCert(chain.o, 0, cert, 0, time, params, db, log, surrender);
    if (result == 0) result = TK_GetChainStatus(status, status_time, chain.o);
    return result;
}

int TK_VerifyCRLSignature(TK_Object *crl, TK_Time time, const TK_ChainParams *params,
                          const TK_DatabaseInterface *db, const TK_LogHandler *log,
                          const TK_Surrender *surrender) {
    const TK_CRLInnerFields *r;
    int status = TK_GetCRLTBSRecord(&r, crl, log);
    if (status) return status;
    KeyHolder key;
    ObjectHolder chain;
    if ((status = key.status) || (status = TK_CreateChain(&chain.o))) return status;
    // The chain serves only to find the issuer's key, and its status is not part of the result.
    // With no child given, no candidate is excluded.
    if ((status = TK_BuildChainForName(key.k, nullptr, chain.o, 0, &r->issuer, time, params,
                                       nullptr, db, log, surrender)))
        return status;
    TK_Item tbs;
    const TK_BitString *sig;
    status = TK_GetCRLTBS(&tbs, crl, log);
    if (status == 0) status = TK_GetCRLSignature(&sig, crl, log);
    if (status == 0) status = TK_VerifySignature(&tbs, sig, &r->signature, key.k, log, surrender);
    return status ? TK_Report("verifying CRL signature", status, TK_E_CHAIN, log) : 0;
}

int TK_CheckSelfSigned(int *self_signed, TK_Object *cert, const TK_LogHandler *log,
                       const TK_Surrender *surrender) {
    *self_signed = 0;
    const TK_CertInnerFields *r;
    int status = TK_GetCertTBSRecord(&r, cert, log);
    // Different names settle the question without any key work, and the call succeeds with
    // *self_signed at 0.
    if (status == 0 && !SameItem(r->issuer, r->subject)) return 0;
    KeyHolder key;
    if (status == 0) status = key.status;
    if (status == 0 && (status = TK_SetPublicKeyFromSPKI(key.k, nullptr, &r->spki, log)))
        status = TK_Report("setting self-signed cert public key", status, TK_E_CERT_ENCODING, log);
    if (status == 0) {
        TK_Item tbs;
        const TK_BitString *sig;
        status = TK_GetCertTBS(&tbs, cert, log);
        if (status == 0) status = TK_GetCertSignature(&sig, cert, log);
        if (status == 0)
            status = TK_VerifySignature(&tbs, sig, &r->signature, key.k, log, surrender);
    }
    // If TK_Warn lets the failure pass, the call returns 0 with *self_signed still 0, so callers
    // have to read the flag and not just the result.
    if (status) return TK_Warn("verifying self-signed cert signature", status, log);
    *self_signed = 1;
    return 0;
}
