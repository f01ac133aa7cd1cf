// CRL maintenance and lookups by name.
#include "crypto/pki/tk_crl_maint.h"

#include "crypto/pki/tk_name.h"

namespace {

// Keeps a CRL's entry list in shape, then answers lookups by name. A full renewal first makes sure
// the issuer has an entry in the you-set, then purges, then revokes, and last stamps the update
// times, since purging and revoking both check certificates against that entry. Changes go into
// the entry list taken from the CRL's fields and are finished by writing the fields back, so
// fields read before such a step have to be read again after it. The lookups by name turn a name
// object into its DER, which is the database key.
TK_Time Now() {
    TK_Time now;
    TK_GetTime(&now);
    return now;
}

// Compares lengths first, so 05 and 00 05 count as different serials; callers have to trim leading
// zero bytes beforehand.
bool SameSerial(const unsigned char *a, unsigned alen, const TK_Item &b) {
    return alen == b.len && TK_MemCompare(a, b.data, alen) == 0;
}

// Frees the certificate on each way out of the purge loop's body. Creation can fail, which shows
// as a null cert that the user of the holder must test for.
struct CertHolder {
    TK_Object *cert = nullptr;
    CertHolder() { TK_CreateCert(&cert); }
    ~CertHolder() { TK_DestroyCert(&cert); }
};

}  // namespace

int TK_StartCRL(TK_Object *crl, TK_Object *issuer, const TK_LogHandler *log) {
    TK_CRLFields f = {TK_ALG_MD2_WITH_RSA, issuer, 0, 0, nullptr};
    return TK_SetCRLFields(crl, &f, log);
}

// Scans linearly from first, so passing i + 1 searches for later duplicates of entry i. Both index
// and date may be null, and neither is written when nothing matches.
int TK_FindCRLEntry(unsigned int *index, TK_Time *date, TK_Object *entries, unsigned int first,
                    const TK_Item *serial) {
    unsigned count = 0;
    int status = TK_GetCRLEntryCount(&count, entries);
    if (status) return status;
    for (unsigned i = first; i < count; i++) {
        const unsigned char *s;
        unsigned len;
        TK_Time when;
        TK_GetCRLEntry(&s, &len, &when, entries, i);
        if (SameSerial(s, len, *serial)) {
            if (index) *index = i;
            if (date) *date = when;
            return 0;
        }
    }
    return TK_E_NOT_FOUND;
}

int TK_PurgeCRL(TK_Object *crl, TK_Object *you_set, unsigned int issuer,
                const TK_DatabaseInterface *db, const TK_LogHandler *log,
                const TK_Surrender *surrender) {
    TK_CRLFields f;
    int status = TK_GetCRLFields(&f, crl, log);
    if (status) return status;
    TK_Item issuer_der;
    if ((status = TK_GetNameDER(&issuer_der.data, &issuer_der.len, f.issuer, log))) return status;
    TK_Time now = Now();
    unsigned count = 0;
    TK_GetCRLEntryCount(&count, f.entries);
    // Walking from the last entry down keeps the lower indexes valid, because removals happen at i
    // or above it.
    for (unsigned i = count; i-- > 0;) {
        if (TK_CheckSurrender(surrender)) return TK_E_CANCEL;
        const unsigned char *s;
        unsigned len;
        TK_Time date;
        TK_GetCRLEntry(&s, &len, &date, f.entries, i);
        TK_Item serial = {const_cast<unsigned char *>(s), len};
        bool removed = false;
        unsigned later;
        TK_Time later_date;
        // Leaves one entry per serial, the earliest. With dates 30, 10, 20 for one serial, the
        // entry dated 10 removes the later 20, then the entry dated 30 finds 10 behind it and
        // removes itself. On equal dates the entry with the lower index stays.
        while (TK_FindCRLEntry(&later, &later_date, f.entries, i + 1, &serial) == 0) {
            if (later_date < date) {
                TK_RemoveCRLEntry(f.entries, i);
                removed = true;
                break;
            }
            TK_RemoveCRLEntry(f.entries, later);
        }
        if (removed) continue;
        CertHolder holder;
        if (!holder.cert) return TK_E_MEMORY;
        uint32_t flags = 0;
        if ((status = TK_DBSelectCertByIssuerSerial(holder.cert, &flags, &issuer_der, s, len, db,
                                                    log))) {
            // When the warning handler lets the failure pass, the entry is kept: a certificate
            // that cannot be found or checked is no proof that its entry has expired.
            if ((status = TK_Warn("selecting revoked certificate", status, log))) return status;
            continue;
        }
        if (!(flags & TK_ITEM_TRUSTED) &&
            (status = TK_VerifyCertWithYouSet(holder.cert, you_set, issuer, log, surrender))) {
            if ((status = TK_Warn("checking certificate signature", status, log))) return status;
            continue;
        }
        const TK_CertInnerFields *r;
        if (TK_GetCertTBSRecord(&r, holder.cert, log) == 0 && r->not_after < now)
            TK_RemoveCRLEntry(f.entries, i);
    }
    return TK_SetCRLFields(crl, &f, log);
}

int TK_RevokeCert(unsigned int *index, TK_Object *crl, TK_Object *cert, TK_Time date,
                  TK_Object *you_set, unsigned int issuer, uint32_t flags, const TK_LogHandler *log,
                  const TK_Surrender *surrender) {
    int status;
    if (!(flags & TK_ITEM_TRUSTED) &&
        (status = TK_VerifyCertWithYouSet(cert, you_set, issuer, log, surrender)))
        return status;
    const TK_CertInnerFields *r;
    if ((status = TK_GetCertTBSRecord(&r, cert, log))) return status;
    // An expired certificate needs no entry, so this succeeds without touching the CRL or *index.
    if (r->not_after < Now()) return 0;
    TK_CRLFields f;
    if ((status = TK_GetCRLFields(&f, crl, log))) return status;
    // Entries are kept without leading zero bytes; look the serial up the same way.
    TK_Item serial = r->serial;
    TK_TrimSerial(const_cast<const unsigned char **>(&serial.data), &serial.len);
    unsigned existing;
    TK_Time existing_date;
    if (TK_FindCRLEntry(&existing, &existing_date, f.entries, 0, &serial) == 0) {
        // An earlier revocation wins. An entry dated 50 stays when the new date is 90, while one
        // dated 100 is removed and added again with 90; an equal date is replaced too.
        if (existing_date < date) {
            if (index) *index = existing;
            return 0;
        }
        TK_RemoveCRLEntry(f.entries, existing);
    }
    if ((status = TK_AddCRLEntry(index, f.entries, serial.data, serial.len, date))) return status;
    return TK_SetCRLFields(crl, &f, log);
}

int TK_UpdateCRL(TK_Object *crl, TK_Object *cert, uint32_t cert_flags, TK_Time next_update,
                 TK_Object *you_set, const TK_DatabaseInterface *db, const TK_LogHandler *log,
                 const TK_Surrender *surrender) {
    // Remembers the size of the you-set so that whatever is added for the issuer can be taken out
    // again at the end, on failure as well as on success.
    unsigned before = 0;
    int status = TK_GetYouSetCount(&before, you_set);
    if (status) return status;
    TK_Time now = Now();
    if (next_update < now) return TK_E_NEXT_UPDATE_PAST;
    TK_CRLFields f;
    unsigned issuer = 0;
    if ((status = TK_GetCRLFields(&f, crl, log)) == 0 &&
        (status = TK_AddYouSetByName(&issuer, you_set, f.issuer, db, log, surrender)) == 0 &&
        (status = TK_PurgeCRL(crl, you_set, issuer, db, log, surrender)) == 0 && cert)
        status =
            TK_RevokeCert(nullptr, crl, cert, now, you_set, issuer, cert_flags, log, surrender);
    // Reads the fields afresh, because the purge and the revocation each wrote the CRL through
    // their own copy and the earlier f may be out of date.
    if (status == 0 && (status = TK_GetCRLFields(&f, crl, log)) == 0) {
        f.last_update = now;
        f.next_update = next_update;
        status = TK_SetCRLFields(crl, &f, log);
    }
    TK_RemoveYouSetEntries(you_set, before);
    return status;
}

int TK_FindOverlappingCerts(TK_Object *list, TK_Object *cert, const TK_DatabaseInterface *db,
                            const TK_LogHandler *log) {
    const TK_CertInnerFields *r;
    int status = TK_GetCertTBSRecord(&r, cert, log);
    if (status) return status;
    if ((status = TK_DBSelectCertsBySubject(list, &r->subject, db, log))) return status;
    unsigned count = 0;
    TK_GetCertListCount(&count, list);
    for (unsigned i = count; i-- > 0;) {
        TK_Object *item = nullptr;
        const TK_CertInnerFields *ir;
        if (TK_GetCertListItem(&item, nullptr, list, i) || TK_GetCertTBSRecord(&ir, item, log)) {
            TK_RemoveCertListItem(list, i);
            continue;
        }
        bool same_issuer = ir->issuer.len == r->issuer.len &&
                           !TK_MemCompare(ir->issuer.data, r->issuer.data, r->issuer.len);
        // Both comparisons are strict, so periods that merely touch do not overlap: one ending at
        // 100 and one starting at 100 are dropped.
        bool overlaps = ir->not_after > r->not_before && r->not_after > ir->not_before;
        if (!same_issuer || !overlaps) TK_RemoveCertListItem(list, i);
    }
    return 0;
}

int TK_SelectCRLByName(TK_Object *crl, uint32_t *flags, TK_Object *issuer, TK_Time time,
                       const TK_DatabaseInterface *db, const TK_LogHandler *log) {
    TK_Item der;
    int status = TK_GetNameDER(&der.data, &der.len, issuer, log);
    return status ? status : TK_DBSelectCRL(crl, flags, &der, time, db, log);
}

int TK_SelectCertByName(TK_Object *cert, uint32_t *flags, TK_Object *issuer,
                        const unsigned char *serial, unsigned int serial_len,
                        const TK_DatabaseInterface *db, const TK_LogHandler *log) {
    TK_Item der;
    int status = TK_GetNameDER(&der.data, &der.len, issuer, log);
    if (status) return status;
    // Moves the local pointer and length past leading zero bytes, so 00 05 is looked up as 05; the
    // caller's bytes stay as they are.
    TK_TrimSerial(&serial, &serial_len);
    return TK_DBSelectCertByIssuerSerial(cert, flags, &der, serial, serial_len, db, log);
}
