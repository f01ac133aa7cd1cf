// Message context and message cryptography.
#include "crypto/messages/tk_message.h"

#include "crypto/messages/tk_attributes.h"
#include "crypto/messages/tk_random.h"
#include "crypto/pki/tk_name.h"

// Default sign and verify pair, in that order. TK_InitMessageContext points each context at this
// table, so both functions must keep the signatures the handler struct expects.
const TK_MessageHandlers TK_DefaultMessageHandlers = {TK_SignMessage, TK_VerifyMessage};

namespace {

// Scoped algorithm object, destroyed on every return path. A constructor cannot return a code, so
// callers must check status before they use the pointer.
struct AlgHolder {
    TK_AlgorithmObject *a = nullptr;
    int status;
    AlgHolder() { status = TK_CreateAlgorithm(&a) ? TK_E_MEMORY : 0; }
    ~AlgHolder() { TK_DestroyAlgorithm(&a); }
};

// The issuer DER and serial of a chain's own certificate.
int IssuerSerial(TK_Object *chain, TK_Item *issuer, TK_Item *serial, const TK_LogHandler *log) {
    TK_Object *cert = nullptr;
    const TK_CertInnerFields *r;
    int status = TK_GetChainCert(&cert, chain, 0);
    if (status == 0) status = TK_GetCertTBSRecord(&r, cert, log);
    // The items filled in below copy only a pointer and a length. The bytes stay with the
    // certificate record, so the chain must outlive the caller's use of them.
    if (status) return status;
    *issuer = r->issuer;
    *serial = r->serial;
    return 0;
}

// Creates a list on first use, so a null list in the context means that nothing has been added
// yet. An existing list is left as it is.
int EnsureList(TK_Object **list, bool crl) {
    if (*list) return 0;
    return (crl ? TK_CreateCRLList(list) : TK_CreateCertList(list)) ? TK_E_MEMORY : 0;
}

// Adds a certificate or CRL unless the list already holds the same DER bytes. A duplicate counts
// as success, so callers can add overlapping chains without checking first.
int AddOnce(TK_MessageContext *ctx, const TK_Item *der, bool crl, const TK_LogHandler *log) {
    int status = EnsureList(crl ? &ctx->crls : &ctx->certs, crl);
    if (status) return status;
    TK_Object *list = crl ? ctx->crls : ctx->certs;
    unsigned count = 0;
    TK_GetCertListCount(&count, list);
    for (unsigned i = 0; i < count; i++) {
        TK_Object *item = nullptr;
        TK_Item have;
        TK_GetCertListItem(&item, nullptr, list, i);
        // Lengths are compared before contents, so the memory compare never reads past the shorter
        // item. An entry whose DER cannot be fetched counts as different, and the search goes on.
        if ((crl ? TK_GetCRLDER(&have, item, log) : TK_GetCertDER(&have, item, log)) == 0 &&
            have.len == der->len && !TK_MemCompare(have.data, der->data, der->len))
            return 0;
    }
    return crl ? TK_AddMessageCRL(ctx, nullptr, der, log)
               : TK_AddMessageCert(ctx, nullptr, der, log);
}

// Statuses that say the environment failed, not the item under test. The import loop stops on
// these without asking TK_Warn, since trying further items would not help.
bool Fatal(int status) {
    return status == TK_E_MEMORY || status == TK_E_CANCEL || status == TK_E_DATABASE ||
           status == TK_E_HARDWARE;
}

// One pass of the import loop over certificates or CRLs, from the last to the first.
int ImportPass(TK_MessageContext *ctx, bool crls, unsigned char *done, bool by_self_signed,
               const TK_ChainParams *params, TK_Time now, const TK_DatabaseInterface *db,
               const TK_LogHandler *log, const TK_Surrender *s, bool *progress) {
    TK_Object *list = crls ? ctx->crls : ctx->certs;
    unsigned count = 0;
    if (list) TK_GetCertListCount(&count, list);
    // The test reads i before the decrement, so an unsigned index ends cleanly: a count of 3
    // visits 2, 1, 0, and a count of 0 visits nothing.
    for (unsigned i = count; i-- > 0;) {
        if (done[i]) continue;
        // Checked once per item, because each one may need database lookups and signature checks.
        if (TK_CheckSurrender(s)) return TK_E_CANCEL;
        TK_Object *item = nullptr;
        TK_GetCertListItem(&item, nullptr, list, i);
        int status;
        if (!crls) {
            int self_signed = 0;
            // TK_Warn decides whether a problem ends the import: a nonzero result is returned, and
            // zero means carry on. The same pattern is used throughout this function.
            if ((status = TK_CheckSelfSigned(&self_signed, item, log, s)) &&
                (status = TK_Warn("checking self signed certificate", status, log)))
                return status;
            if (self_signed) {
                // Marked before the insert, so an item whose insert only draws a warning is not
                // tried again in the next round.
                done[i] = 1;
                *progress = true;
                if ((status = TK_DBInsertCert(item, 0, db, log)) &&
                    (status =
                         TK_Warn("inserting self-signed certificate from message", status, log)))
                    return status;
                continue;
            }
            TK_Object *chain = nullptr;
            if (TK_CreateChain(&chain)) return TK_E_MEMORY;
            // Only the status matters here. The chain is scratch space for finding out whether the
            // certificate can be linked to what the database holds now, and it is destroyed either
            // way.
            status = TK_BuildChainForCert(chain, 0, item, 0, now, params, db, log, s);
            TK_DestroyChain(&chain);
            if (status == 0) {
                done[i] = 1;
                *progress = true;
                continue;
            }
            // A failure that is not fatal leaves done[i] clear, so the item gets another chance
            // after other items have been inserted.
            if (Fatal(status) || (status = TK_Warn("selecting certificate status", status, log)))
                return status;
        } else {
            // A CRL is inserted only after its signature verifies; until then it stays pending
            // like a certificate without a chain.
            status = TK_VerifyCRLSignature(item, now, params, db, log, s);
            if (status == 0) {
                done[i] = 1;
                *progress = true;
                if ((status = TK_DBInsertCRL(item, 0, db, log)) &&
                    (status = TK_Warn("inserting CRL from message", status, log)))
                    return status;
                continue;
            }
            if (Fatal(status) ||
                (status = TK_Warn("checking status of CRL in message", status, log)))
                return status;
        }
        // In the plain mode an item that failed its normal check waits for the next round. The
        // other mode goes on to test its signature directly against self-signed issuers.
        if (!by_self_signed) continue;
        // Signed by a self-signed certificate the database holds?
        TK_Item tbs, issuer, alg;
        const TK_BitString *sig;
        if (crls) {
            const TK_CRLInnerFields *r;
            if ((status = TK_GetCRLTBSRecord(&r, item, log))) {
                if ((status = TK_Warn("getting CRL info", status, log))) return status;
                continue;
            }
            if ((status = TK_GetCRLTBS(&tbs, item, log))) {
                if ((status = TK_Warn("getting CRL inner DER", status, log))) return status;
                continue;
            }
            if ((status = TK_GetCRLSignature(&sig, item, log))) {
                if ((status = TK_Warn("getting crl signature", status, log))) return status;
                continue;
            }
            issuer = r->issuer;
            alg = r->signature;
        } else {
            const TK_CertInnerFields *r;
            if ((status = TK_GetCertTBSRecord(&r, item, log))) {
                if ((status = TK_Warn("getting certificate information", status, log)))
                    return status;
                continue;
            }
            if ((status = TK_GetCertTBS(&tbs, item, log))) {
                if ((status = TK_Warn("getting certificate info DER", status, log))) return status;
                continue;
            }
            if ((status = TK_GetCertSignature(&sig, item, log))) {
                if ((status = TK_Warn("getting certificate signature", status, log))) return status;
                continue;
            }
            issuer = r->issuer;
            alg = r->signature;
        }
        // Both branches above reduce their item to the same four inputs: issuer name, signed
        // bytes, algorithm and signature. One check can therefore serve certificates and CRLs
        // alike.
        if ((status = TK_VerifyBySelfSignedIssuer(&issuer, &tbs, &alg, sig, db, log, s))) {
            if ((status = TK_Warn(crls ? "verifying CRL in message by issuer self-signed cert"
                                       : "verifying cert in message by issuer self-signed cert",
                                  status, log)))
                return status;
            continue;
        }
        done[i] = 1;
        *progress = true;
        status = crls ? TK_DBInsertCRL(item, 0, db, log) : TK_DBInsertCert(item, 0, db, log);
        if (status && (status = TK_Warn(crls ? "inserting CRL from message"
                                             : "inserting certificate from message",
                                        status, log)))
            return status;
    }
    return 0;
}

// Repeats the certificate and CRL passes until a whole round settles nothing new. Message items
// may arrive in any order, so one that fails in the first round can succeed once its issuer has
// been inserted.
int Import(TK_MessageContext *ctx, bool by_self_signed, const TK_DatabaseInterface *db,
           const TK_LogHandler *log, const TK_Surrender *s) {
    // Without a database there is nowhere to import to, and that counts as success.
    if (!db) return 0;
    const TK_ChainParams *params;
    // The chain parameters come from the you set, so a context without one cannot import.
    if (!ctx->you_set || TK_GetYouSetParams(&params, ctx->you_set)) return TK_E_YOU_SET;
    TK_Time now;
    TK_GetTime(&now);
    unsigned certs = 0, crls = 0;
    if (ctx->certs) TK_GetCertListCount(&certs, ctx->certs);
    if (ctx->crls) TK_GetCRLListCount(&crls, ctx->crls);
    // One flag per item, certificates first and CRLs after them. With 3 certificates and 2 CRLs,
    // flags 0 to 2 are certificates and 3 to 4 are CRLs. The lists must not grow during the
    // import, since the array is sized only once.
    unsigned char *done = static_cast<unsigned char *>(TK_Alloc(certs + crls));
    if (!done) return TK_E_MEMORY;
    TK_MemSet(done, 0, certs + crls);
    int status = 0;
    // Each productive round marks at least one more flag, so the loop must end: 5 items allow at
    // most 5 productive rounds and one idle one.
    for (bool progress = true; progress && status == 0;) {
        progress = false;
        status = ImportPass(ctx, false, done, by_self_signed, params, now, db, log, s, &progress);
        if (status == 0)
            status = ImportPass(ctx, true, done + certs, by_self_signed, params, now, db, log, s,
                                &progress);
    }
    TK_Free(done);
    return status;
}

}  // namespace

// Sets only the fields listed here. The me, you and co sets are not touched, so the two
// initializers below clear the whole struct before calling this.
void TK_InitMessageContext(TK_MessageContext *ctx) {
    ctx->digest = nullptr;
    ctx->dek_key = nullptr;
    ctx->dek = nullptr;
    ctx->certs = nullptr;
    ctx->crls = nullptr;
    ctx->chain_crls = 0;
    ctx->handlers = &TK_DefaultMessageHandlers;
}

void TK_InitPEMContext(TK_PEMContext *ctx) {
    // The clearing has to come first; done after the base setup, it would wipe the handler table
    // pointer.
    TK_MemSet(ctx, 0, sizeof *ctx);
    TK_InitMessageContext(&ctx->base);
    ctx->base.kind = TK_PEM_KIND_CRL;
    ctx->base.version = 4;
}

void TK_InitPKCSContext(TK_PKCSContext *ctx) {
    TK_MemSet(ctx, 0, sizeof *ctx);
    TK_InitMessageContext(&ctx->base);
    ctx->base.kind = TK_PKCS_SIGNED;
    ctx->base.version = 1;
    // Lets TK_AddChainCertificates attach CRLs beside the certificates. PEM contexts keep the base
    // value of 0 and so never send them by that route.
    ctx->base.chain_crls = 1;
    ctx->content_absent = 1;
}

// Releases what the context itself created. The me, you and co sets are not destroyed here, so
// they remain the caller's to manage.
void TK_FreeMessageContext(TK_MessageContext *ctx) {
    TK_DestroyAlgorithm(&ctx->digest);
    TK_DestroyAlgorithm(&ctx->dek);
    TK_DestroyKey(&ctx->dek_key);
    TK_DestroyCertList(&ctx->certs);
    TK_DestroyCRLList(&ctx->crls);
}

void TK_FreePEMContext(TK_PEMContext *ctx) {
    // Overwrites the MIC bytes so that they do not linger in memory after the context is finished
    // with.
    TK_MemSet(ctx->mic, 0, sizeof ctx->mic);
    TK_FreeMessageContext(&ctx->base);
}

void TK_FreePKCSContext(TK_PKCSContext *ctx) {
    // The flag separates attributes created by TK_EnsureAuthenticatedAttributes from an object
    // placed in the context by someone else, which must not be destroyed here.
    if (ctx->owns_authenticated) TK_DestroyAttributes(&ctx->authenticated);
    TK_FreeMessageContext(&ctx->base);
}

// Selects the digest by number and starts it, so the context is ready for data on success. The
// algorithm object is reused if one exists already.
int TK_StartMessageDigest(TK_MessageContext *ctx, int number, const TK_LogHandler *log) {
    if (!ctx->digest && TK_CreateAlgorithm(&ctx->digest)) return TK_E_MEMORY;
    int status = TK_SetDigestAlgorithm(ctx->digest, number);
    if (status) return status;
    if ((status = TK_DigestInit(ctx->digest, nullptr, TK_ToolkitChooser, nullptr)))
        return TK_ReportMapped("initializing digest algorithm", status, TK_E_DIGEST_ALG_UNSUPPORTED,
                               log);
    return 0;
}

// Binds the digest algorithm from an encoded parameter but does not start it, unlike
// TK_StartMessageDigest. An encoding that no type in the list accepts is reported as an unknown
// digest.
int TK_SetMessageDigestFromList(TK_MessageContext *ctx, const void *param, TK_AITypeList list,
                                const TK_LogHandler *log) {
    if (!ctx->digest && TK_CreateAlgorithm(&ctx->digest)) return TK_E_MEMORY;
    int status = TK_SetAlgorithmFromList(ctx->digest, param, list);
    return status
               ? TK_ReportMapped("decoding digest algorithm", status, TK_E_DIGEST_ALG_UNKNOWN, log)
               : 0;
}

// Binds only the data cipher and its parameters. The key arrives separately through
// TK_OpenDEKEnvelope, and TK_StartMessageDEK needs both.
int TK_SetMessageDEKFromList(TK_MessageContext *ctx, const void *param, TK_AITypeList list,
                             const TK_LogHandler *log) {
    if (!ctx->dek && TK_CreateAlgorithm(&ctx->dek)) return TK_E_MEMORY;
    int status = TK_SetAlgorithmFromList(ctx->dek, param, list);
    return status ? TK_ReportMapped("setting DEK algorithm from list", status,
                                    TK_E_DATA_ALG_UNKNOWN, log)
                  : 0;
}

// Starts the data cipher from its IV in the chosen direction. Calling it again restarts the
// cipher, which the signature code relies on, so it must not be called halfway through a content
// stream.
int TK_StartMessageDEK(TK_MessageContext *ctx, int encrypt, const TK_LogHandler *log) {
    if (!ctx->dek || !ctx->dek_key) return TK_E_DATA_ALG_UNSUPPORTED;
    int status = encrypt ? TK_EncryptInit(ctx->dek, ctx->dek_key, TK_ToolkitChooser, nullptr)
                         : TK_DecryptInit(ctx->dek, ctx->dek_key, TK_ToolkitChooser, nullptr);
    return status ? TK_ReportMapped("initializing DEK algorithm", status, TK_E_DATA_ALG_UNSUPPORTED,
                                    log)
                  : 0;
}

// Appends without looking for duplicates; position receives the index from the list call. Use the
// Once variant when the same certificate may come from several chains.
int TK_AddMessageCert(TK_MessageContext *ctx, unsigned int *position, const TK_Item *ber,
                      const TK_LogHandler *log) {
    int status = EnsureList(&ctx->certs, false);
    return status ? status : TK_AddCertListBER(position, ctx->certs, ber, 0, log);
}

int TK_AddMessageCRL(TK_MessageContext *ctx, unsigned int *position, const TK_Item *ber,
                     const TK_LogHandler *log) {
    int status = EnsureList(&ctx->crls, true);
    return status ? status : TK_AddCRLListBER(position, ctx->crls, ber, 0, log);
}

int TK_AddMessageCertOnce(TK_MessageContext *ctx, const TK_Item *der, const TK_LogHandler *log) {
    return AddOnce(ctx, der, false, log);
}

int TK_AddMessageCRLOnce(TK_MessageContext *ctx, const TK_Item *der, const TK_LogHandler *log) {
    return AddOnce(ctx, der, true, log);
}

// Creates the attributes object on first use and records that the context owns it. An object that
// is already present keeps its current ownership.
int TK_EnsureAuthenticatedAttributes(TK_PKCSContext *ctx) {
    if (ctx->authenticated) return 0;
    if (TK_CreateAttributes(&ctx->authenticated)) return TK_E_MEMORY;
    ctx->owns_authenticated = 1;
    return 0;
}

// Sender's side: makes a fresh key and algorithm for the given code, then starts encryption. On
// success the context can take content at once, and dek_key is ready for TK_MakeRecipientInfo to
// wrap.
int TK_GenerateMessageDEK(TK_MessageContext *ctx, int code, TK_Object *random,
                          const TK_LogHandler *log, const TK_Surrender *surrender) {
    if ((!ctx->dek && TK_CreateAlgorithm(&ctx->dek)) ||
        (!ctx->dek_key && TK_CreateKey(&ctx->dek_key)))
        return TK_E_MEMORY;
    int status = TK_SetDEKAlgorithm(ctx->dek, ctx->dek_key, code, random, log, surrender);
    return status ? status : TK_StartMessageDEK(ctx, 1, log);
}

// Called for each recipient in a message. The first one that matches the me set fixes me_index,
// which TK_OpenDEKEnvelope uses later; the others go into the co set.
int TK_MatchRecipient(TK_MessageContext *ctx, int *found, const TK_Item *issuer,
                      const TK_Item *serial, const TK_LogHandler *log) {
    if (!*found && ctx->me_set) {
        unsigned index;
        int status = TK_FindMeSetEntry(&index, ctx->me_set, issuer, serial);
        if (status == 0) {
            ctx->me_index = index;
            *found = 1;
            return 0;
        }
        // Not being in the me set is normal and falls through to the co set. Any other status is a
        // real failure.
        if (status != TK_E_NOT_FOUND) return status;
    }
    return TK_AddCoSet(ctx->co_set, issuer, serial, log);
}

// Recipient's side: decrypts the wrapped key with the private key at me_index and stores it in
// dek_key. TK_MatchRecipient must have found an entry first, or the index means nothing.
int TK_OpenDEKEnvelope(TK_MessageContext *ctx, const void *param, TK_AITypeList list,
                       const TK_Item *encrypted_key, const TK_LogHandler *log,
                       const TK_Surrender *surrender) {
    if (!ctx->dek_key && TK_CreateKey(&ctx->dek_key)) return TK_E_MEMORY;
    // The key-wrapping algorithm lives in its own object, so the content cipher already bound in
    // ctx->dek is not disturbed.
    AlgHolder alg;
    if (alg.status) return alg.status;
    int status = TK_SetAlgorithmFromList(alg.a, param, list);
    if (status) return TK_ReportMapped("setting DEK algorithm from list", status, TK_E_DATA, log);
    TK_KeyObject *private_key = nullptr;
    if ((status = TK_GetMeSetKeys(nullptr, &private_key, nullptr, ctx->me_set, ctx->me_index)))
        return status;
    unsigned char work[128];
    unsigned len = 0;
    status = TK_DecryptWithKey(alg.a, private_key, work, &len, sizeof work, encrypted_key, nullptr,
                               log, surrender);
    if (status == 0) {
        TK_Item key = {work, len};
        if ((status = TK_SetKeyInfo(ctx->dek_key, TK_KI_Item, &key)))
            status = TK_ReportMapped("setting dek from envelope", status, TK_E_DATA, log);
    }
    // Reached on success and failure alike, so the unwrapped key never stays on the stack.
    TK_MemSet(work, 0, sizeof work);
    return status;
}

// Builds the entry for recipient n. Values below the you set count pick that entry; with 2
// entries, n of 0 and 1 are the others and n of 2 is the sender. Larger values also land on the
// sender, so the caller must stop there.
int TK_MakeRecipientInfo(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                         TK_AlgorithmObject *key_encryption, unsigned char *out,
                         unsigned int *out_len, unsigned int max, unsigned int n,
                         TK_AlgorithmObject *random, const TK_LogHandler *log,
                         const TK_Surrender *surrender) {
    unsigned count = 0;
    if (ctx->you_set && TK_GetYouSetCount(&count, ctx->you_set)) return TK_E_YOU_SET;
    TK_KeyObject *key = nullptr;
    const TK_PublicKeyType *type = nullptr;
    TK_Object *chain = nullptr;
    int status;
    if (n < count) {
        if ((status = TK_GetYouSetKey(&key, &type, ctx->you_set, n))) return status;
        // The you set keeps the chain inside the entry; reach it through the chain accessors.
        TK_Object *cert = nullptr;
        const TK_CertInnerFields *r;
        if ((status = TK_GetYouSetChainCert(&cert, ctx->you_set, n, 0)) ||
            (status = TK_GetCertTBSRecord(&r, cert, log)))
            return TK_Report("computing recipient info", status, TK_E_DATA, log);
        *issuer = r->issuer;
        *serial = r->serial;
    } else {
        int include = 0;
        // When the sender is not to be included, the call succeeds with a null issuer and writes
        // no key. Callers must test issuer->data before they use the other outputs.
        if (!ctx->me_set || TK_GetMeSetIncludeSelf(&include, ctx->me_set, ctx->me_index) ||
            !include) {
            *issuer = {nullptr, 0};
            return 0;
        }
        if ((status = TK_GetMeSetKeys(&key, nullptr, &type, ctx->me_set, ctx->me_index)) ||
            (status = TK_GetMeSetChain(&chain, ctx->me_set, ctx->me_index)) ||
            (status = IssuerSerial(chain, issuer, serial, log)))
            return TK_Report("computing recipient info", status, TK_E_DATA, log);
    }
    // The key type supplies the encryption algorithm, so an entry without one cannot be used.
    if (!type) return TK_Report("computing recipient info", TK_E_PUBLIC_KEY, TK_E_DATA, log);
    void *dek = nullptr;
    // The DEK is read back in the same item form in which TK_OpenDEKEnvelope stores it, which
    // makes the cast to TK_Item below valid.
    if ((status = TK_SetAlgorithmInfo(key_encryption, type->public_ai, nullptr)) ||
        (status = TK_GetKeyInfo(&dek, ctx->dek_key, TK_KI_Item)))
        return TK_ReportMapped("computing recipient info", status, TK_E_DATA, log);
    status = TK_EncryptWithKey(key_encryption, key, out, out_len, max, static_cast<TK_Item *>(dek),
                               random, log, surrender);
    return status ? TK_Report("computing recipient info", status, TK_E_DATA, log) : 0;
}

// Signs the digest with the key at me_index, encrypts the signature if the message has a DEK, and
// returns the signer's issuer and serial. The digest must be final already, as ctx->digest serves
// here only to name its algorithm.
int TK_SignMessage(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                   TK_AlgorithmObject *algorithm, unsigned char *signature,
                   unsigned int *signature_len, unsigned int max, const unsigned char *digest,
                   unsigned int digest_len, const TK_LogHandler *log,
                   const TK_Surrender *surrender) {
    TK_KeyObject *private_key = nullptr;
    const TK_PublicKeyType *type = nullptr;
    TK_Object *chain = nullptr;
    int status = TK_GetMeSetKeys(nullptr, &private_key, &type, ctx->me_set, ctx->me_index);
    if (status == 0) status = TK_GetMeSetChain(&chain, ctx->me_set, ctx->me_index);
    if (status) return status;
    if (!type || (status = TK_SetAlgorithmInfo(algorithm, type->private_ai, nullptr)))
        return TK_ReportMapped("setting private algorithm", status ? status : TK_E_PUBLIC_KEY,
                               TK_E_DATA, log);
    if ((status = TK_SignDigest(algorithm, signature, signature_len, max, digest, digest_len,
                                ctx->digest, private_key, log, surrender)))
        return status;
    if (ctx->dek) {
        // The signature is encrypted under the DEK on its own, from the IV.
        unsigned char plain[136];
        // The copy below must fit in the buffer, so the length is checked first.
        if (*signature_len > sizeof plain) return TK_E_OUTPUT_LEN;
        // Encryption writes back into the signature buffer, so its input has to come from a copy.
        // Padding can make the result longer, and max must leave room for it.
        TK_MemCopy(plain, signature, *signature_len);
        TK_Item in = {plain, *signature_len};
        status = TK_StartMessageDEK(ctx, 1, log);
        if (status == 0)
            status = TK_EncryptData(ctx->dek, signature, signature_len, max, &in, nullptr, log,
                                    surrender);
        // Wiped before the status test, so the plain signature is cleared on failure too.
        TK_MemSet(plain, 0, sizeof plain);
        if (status) return status;
    }
    return IssuerSerial(chain, issuer, serial, log);
}

// Adds the signer to the you set, decrypts the signature if there is a DEK, and recovers the
// signed digest. Success means only that a digest came out under the expected algorithm; comparing
// it with the message's own digest is left to the caller.
int TK_VerifyMessage(TK_MessageContext *ctx, unsigned char *digest, unsigned int *digest_len,
                     unsigned int max, const TK_Item *issuer, const TK_Item *serial,
                     TK_AlgorithmObject *algorithm, const unsigned char *signature,
                     unsigned int signature_len, const TK_DatabaseInterface *db,
                     const TK_LogHandler *log, const TK_Surrender *surrender) {
    unsigned before = 0;
    int status = TK_GetYouSetCount(&before, ctx->you_set);
    if (status) return status;
    unsigned index = 0;
    if ((status =
             TK_AddYouSetByIssuerSerial(&index, ctx->you_set, issuer, serial, db, log, surrender)))
        return status;
    unsigned char work[128];
    // Without a DEK these values pass the signature through unchanged. With one, decryption
    // replaces both the length and the pointer.
    unsigned work_len = signature_len;
    const unsigned char *sig = signature;
    if (ctx->dek) {
        TK_Item in = {const_cast<unsigned char *>(signature), signature_len};
        status = TK_StartMessageDEK(ctx, 0, log);
        if (status == 0)
            status = TK_DecryptData(ctx->dek, work, &work_len, sizeof work, &in, nullptr, log,
                                    surrender);
        sig = work;
    }
    TK_KeyObject *key = nullptr;
    // Each step runs only if the ones before it succeeded, so every failure reaches the shared
    // cleanup below.
    if (status == 0) status = TK_GetYouSetKey(&key, nullptr, ctx->you_set, index);
    if (status == 0)
        status = TK_RecoverSignedDigest(digest, digest_len, max, algorithm, key, sig, work_len,
                                        ctx->digest, log, surrender);
    TK_MemSet(work, 0, sizeof work);
    // Takes the signer's entry out again after a failure. With 2 entries before the call, the set
    // is cut back to those 2, and the signer of a bad signature does not become a recipient.
    if (status) TK_RemoveYouSetEntries(ctx->you_set, before);
    return status;
}

// Reads the user's own settings, how many certificates to send and whether to add CRLs, and
// applies them to the chain at me_index.
int TK_AddSenderCertificates(TK_MessageContext *ctx, const TK_LogHandler *log) {
    unsigned count = 0;
    int send = 0;
    int status = TK_GetMeSetCertCount(&count, ctx->me_set, ctx->me_index);
    if (status == 0) status = TK_GetMeSetSendCRLs(&send, ctx->me_set, ctx->me_index);
    return status ? status : TK_AddChainCertificates(ctx, ctx->me_index, count, send, log);
}

// Copies the first certificates of a chain into the message, each with its CRL if wanted. An error
// partway leaves the items already added in the context.
int TK_AddChainCertificates(TK_MessageContext *ctx, unsigned int entry, unsigned int count,
                            int send_crls, const TK_LogHandler *log) {
    TK_Object *chain = nullptr;
    int status = TK_GetMeSetChain(&chain, ctx->me_set, entry);
    if (status) return status;
    unsigned length = 0;
    TK_GetChainLength(&length, chain);
    // Both limits apply: a chain of 3 with a count of 2 gives certificates 0 and 1, while a count
    // of 5 gives all 3.
    for (unsigned i = 0; i < length && i < count; i++) {
        TK_Object *cert = nullptr;
        TK_Item der;
        if ((status = TK_GetChainCert(&cert, chain, i)) ||
            (status = TK_GetCertDER(&der, cert, log)) ||
            (status = TK_AddMessageCertOnce(ctx, &der, log)))
            return status;
        TK_Object *crl = nullptr;
        // Three things must hold: the caller asks for CRLs, the message format carries them, and
        // the chain has one here. A missing CRL is skipped, but once one is found, an error in
        // handling it is returned.
        if (send_crls && ctx->chain_crls && TK_GetChainCRL(&crl, chain, i) == 0 && crl) {
            if ((status = TK_GetCRLDER(&der, crl, log)) ||
                (status = TK_AddMessageCRLOnce(ctx, &der, log)))
                return status;
        }
    }
    return 0;
}

int TK_ImportMessageCerts(TK_MessageContext *ctx, const TK_DatabaseInterface *db,
                          const TK_LogHandler *log, const TK_Surrender *surrender) {
    return Import(ctx, false, db, log, surrender);
}

int TK_ImportMessageCertsBySelfSigned(TK_MessageContext *ctx, const TK_DatabaseInterface *db,
                                      const TK_LogHandler *log, const TK_Surrender *surrender) {
    return Import(ctx, true, db, log, surrender);
}

// Looks up certificates whose subject is the given issuer and tries the self-signed ones until one
// key verifies the signature. Returns 0 for a match and TK_E_NOT_FOUND when no candidate fits.
int TK_VerifyBySelfSignedIssuer(const TK_Item *issuer, const TK_Item *signed_der,
                                const TK_Item *algorithm, const TK_BitString *signature,
                                const TK_DatabaseInterface *db, const TK_LogHandler *log,
                                const TK_Surrender *surrender) {
    TK_Object *list = nullptr;
    if (TK_CreateCertList(&list)) return TK_E_MEMORY;
    int status = TK_DBSelectCertsBySubject(list, issuer, db, log);
    unsigned count = 0;
    if (status == 0 && (status = TK_GetCertListCount(&count, list)))
        status = TK_Report("reading certificate list object", status, TK_E_LIST_OBJ, log);
    // Having no candidates is reported to the log here, whereas candidates that all fail end in
    // the plain return at the bottom.
    if (status == 0 && count == 0)
        status =
            TK_Report("selecting self signed certificate", TK_E_NOT_FOUND, TK_E_NOT_FOUND, log);
    bool verified = false;
    // Several certificates can share one subject name, for instance after a key change, so a
    // failed candidate does not end the search.
    for (unsigned i = 0; status == 0 && !verified && i < count; i++) {
        TK_Object *cert = nullptr;
        TK_GetCertListItem(&cert, nullptr, list, i);
        int self_signed = 0;
        if ((status = TK_CheckSelfSigned(&self_signed, cert, log, surrender)) &&
            (status = TK_Warn("checking self signed certificate", status, log)))
            break;
        // Other certificates with this subject are passed over; their keys are not tried even if
        // they might match.
        if (!self_signed) continue;
        TK_KeyObject *key = nullptr;
        if (TK_CreateKey(&key)) {
            status = TK_E_MEMORY;
            break;
        }
        TK_CertFields f;
        int check = TK_GetCertFields(&f, cert, log);
        if (check) check = TK_Warn("getting certificate information", check, log);
        else if (TK_SetPublicKeyFromSPKI(key, nullptr, &f.spki, log)) check = -1;
        if (check == 0) {
            check = TK_VerifySignature(signed_der, signature, algorithm, key, log, surrender);
            if (check == 0) verified = true;
            else check = TK_Warn("checking certificate using self signed certificate", check, log);
        }
        TK_DestroyKey(&key);
        // Only a positive code ends the search. The -1 set above for a key that could not be
        // loaded just moves on to the next certificate.
        if (check > 0) status = check;
    }
    TK_DestroyCertList(&list);
    if (status) return status;
    return verified ? 0 : TK_E_NOT_FOUND;
}
