// Certificate requests.
#include "crypto/messages/tk_cert_request.h"

#include "crypto/messages/tk_pbe_key.h"
#include "crypto/messages/tk_random.h"
#include "crypto/pki/tk_name.h"

namespace {

// The frame lines carry no line ending, as they go out through the stream's WriteLine.
const char kBegin[] = "-----BEGIN PRIVACY-ENHANCED MESSAGE-----";
const char kEnd[] = "-----END PRIVACY-ENHANCED MESSAGE-----";

// Extends the PEM context with what the sign slot needs. The message layer hands back only a
// TK_MessageContext pointer, which SignWithNewKey casts to this type, so pem must stay the first
// member and its base must lie at the same address. The key and certificate are borrowed from the
// caller and are not released with the context.
struct RequestContext {
    TK_PEMContext pem;
    TK_KeyObject *private_key;
    TK_Object *cert;
};

// The sign slot: the new key signs, the new certificate names the signer.
int SignWithNewKey(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                   TK_AlgorithmObject *algorithm, unsigned char *signature,
                   unsigned int *signature_len, unsigned int max, const unsigned char *digest,
                   unsigned int digest_len, const TK_LogHandler *log, const TK_Surrender *s) {
    RequestContext *r = reinterpret_cast<RequestContext *>(ctx);
    int status = TK_SetAlgorithmInfo(algorithm, TK_AI_RSAPrivatePKCS1, nullptr);
    if (status) return TK_ReportMapped("setting RSA algorithm", status, TK_E_DATA, log);
    // The digest algorithm object of the context goes along because TK_SignDigest puts its
    // identifier in front of the digest before encrypting.
    if ((status = TK_SignDigest(algorithm, signature, signature_len, max, digest, digest_len,
                                ctx->digest, r->private_key, log, s)))
        return status;
    const TK_CertInnerFields *rec;
    // Issuer and serial are copied as pointer and length only. They refer to data reached through
    // the certificate's record, so the certificate must stay alive and unchanged while the message
    // layer uses them.
    if ((status = TK_GetCertTBSRecord(&rec, r->cert, log))) return status;
    *issuer = rec->issuer;
    *serial = rec->serial;
    return 0;
}

// Only signing differs from an ordinary message; the verify slot keeps the toolkit's own function.
const TK_MessageHandlers kRequestHandlers = {SignWithNewKey, TK_VerifyMessage};

}  // namespace

// Needs a certificate whose TBS fields are already set, as TK_MakeCertRequest does with
// TK_SetCertTBSRecord. The signature and the optional digest are computed over the same TBS bytes.
int TK_EncodeSelfSignedCert(TK_Object *cert, unsigned char *digest, unsigned int *digest_len,
                            TK_KeyObject *private_key, const TK_LogHandler *log,
                            const TK_Surrender *surrender) {
    TK_AlgorithmObject *alg = nullptr;
    if (TK_CreateAlgorithm(&alg)) return TK_E_MEMORY;
    // An RSA signature is as long as the modulus, so 128 bytes hold one from a 1024-bit key. The
    // size is passed as the limit for longer ones.
    unsigned char signature[128];
    unsigned len = 0;
    TK_Item tbs;
    int status = TK_SetAlgorithmInfo(alg, TK_AI_MD2WithRSA, nullptr);
    // TK_SetAlgorithmInfo answers in algorithm-layer codes, while the other calls in this chain
    // return toolkit codes. It is mapped here so that the final report sees one kind.
    if (status) status = TK_MapError(status);
    if (status == 0) status = TK_GetCertTBS(&tbs, cert, log);
    if (status == 0)
        status = TK_ComputeSignature(alg, signature, &len, sizeof signature, &tbs, private_key, log,
                                     surrender);
    if (status == 0) status = TK_SetCertSignature(cert, signature, len, log);
    // A null digest skips this step. Otherwise the caller's buffer must have room for 16 bytes,
    // the size of an MD2 digest, since no size is passed in.
    if (status == 0 && digest)
        status = TK_ComputeDigest(TK_AI_MD2, digest, digest_len, 16, &tbs, log, surrender);
    TK_MemSet(signature, 0, sizeof signature);
    TK_DestroyAlgorithm(&alg);
    return status ? TK_Report("encoding self-signed certificate", status, TK_E_DATA, log) : 0;
}

// Reads the input twice: once while the header is made, because the signature there covers the
// text, and once to copy it to the body. The input stream must therefore support Rewind.
int TK_WriteCertRequestBody(TK_TextStream *output, TK_TextStream *body, TK_TextStream *input,
                            int version, int digest_number, TK_KeyObject *private_key,
                            TK_Object *cert, const TK_LogHandler *log,
                            const TK_Surrender *surrender) {
    RequestContext ctx;
    // Clears the two added fields as well as the PEM part, so it has to come before the
    // initialisation and the assignments below.
    TK_MemSet(&ctx, 0, sizeof ctx);
    TK_InitPEMContext(&ctx.pem);
    ctx.pem.base.version = version;
    ctx.pem.base.kind = TK_PEM_KIND_SIGNED;
    // The handlers, key and certificate are all set before the context goes to the message calls,
    // since SignWithNewKey reads the last two through it.
    ctx.pem.base.handlers = &kRequestHandlers;
    ctx.private_key = private_key;
    ctx.cert = cert;
    TK_Item der;
    int status = TK_GetCertDER(&der, cert, log);
    if (status == 0) status = TK_AddMessageCert(&ctx.pem.base, nullptr, &der, log);
    if (status == 0) status = TK_StartMessageDigest(&ctx.pem.base, digest_number, log);
    if (status == 0) status = TK_WritePEMHeader(&ctx.pem, output, input, nullptr, log, surrender);
    if (status == 0 && input->Rewind(input->user)) status = TK_E_TEXT_IO;
    if (status == 0) status = TK_CopyText(body, input, nullptr, log);
    // There is no early return after the initialisation, so the context is released on failure
    // too. The key and certificate stay with the caller.
    TK_FreePEMContext(&ctx.pem);
    return status;
}

// Runs as one chain in which status, once set, skips the later steps but not the cleanup. The
// private key is handed to the database before the header is written, so no request goes out for a
// key the database refused. An error while writing the message leaves the inserted key there.
int TK_MakeCertRequest(TK_TextStream *output, TK_TextStream *body, unsigned char *digest,
                       unsigned int *digest_len, TK_TextStream *input, TK_Object *subject,
                       int version, int digest_number, unsigned int modulus_bits,
                       int exponent_65537, TK_Time start, TK_Time end,
                       const unsigned char *password, unsigned int password_len, int pbe_number,
                       TK_Object *random, const TK_DatabaseInterface *db, const TK_LogHandler *log,
                       const TK_Surrender *surrender) {
    TK_KeyObject *public_key = nullptr;
    TK_KeyObject *private_key = nullptr;
    TK_AlgorithmObject *generator = nullptr;
    TK_Object *cert = nullptr;
    // The chain of || stops at the first failed creation and leaves the later pointers null; the
    // destroy calls at the end still run on all four.
    int status = TK_CreateKey(&public_key) || TK_CreateKey(&private_key) ||
                         TK_CreateAlgorithm(&generator) || TK_CreateCert(&cert)
                     ? TK_E_MEMORY
                     : 0;
    TK_AlgorithmObject *rng = nullptr;
    if (status == 0) status = TK_GetRandomAlgorithm(&rng, random);
    // Public exponents as big-endian bytes: 01 00 01 is 65536 + 1 = 65537, and 03 is 3. The
    // parameters point at these arrays, so they have to outlive the generator's set-up.
    unsigned char f4[3] = {0x01, 0x00, 0x01}, three[1] = {0x03};
    if (status == 0) {
        TK_RSAKeyGenParams params = {modulus_bits,
                                     exponent_65537 ? TK_Item{f4, 3} : TK_Item{three, 1}};
        // Kept apart from status because these are algorithm-layer codes. A bad modulus length
        // gets its own toolkit code, so the caller can tell a wrong modulus_bits from other
        // failures; the rest are mapped and logged.
        int generated = TK_SetAlgorithmInfo(generator, TK_AI_RSAKeyGen, &params);
        if (generated == 0) generated = TK_GenerateInit(generator, TK_ToolkitChooser, surrender);
        if (generated == 0)
            generated = TK_GenerateKeypair(generator, public_key, private_key, rng, surrender);
        if (generated == TK_AE_MODULUS_LEN) status = TK_E_MODULUS_LEN;
        else if (generated)
            status =
                TK_ReportMapped("generating PEM certificate request", generated, TK_E_DATA, log);
    }
    TK_Item name = {};
    if (status == 0) status = TK_GetNameDER(&name.data, &name.len, subject, log);
    // Equal times pass; only a start later than the end is refused.
    if (status == 0 && start > end) status = TK_E_VALIDITY;
    void *spki = nullptr;
    // The returned item belongs to the public key. It is used for the certificate and again as the
    // database's lookup data, so public_key is destroyed only at the end.
    if (status == 0 && (status = TK_GetKeyInfo(&spki, public_key, TK_KI_RSAPublicBER)))
        status = TK_ReportMapped("generating PEM certificate request", status, TK_E_DATA, log);
    if (status == 0) {
        TK_AlgorithmObject *scratch = nullptr;
        TK_CertInnerFields record = {};
        if (TK_CreateAlgorithm(&scratch)) status = TK_E_MEMORY;
        // This identifier goes inside the signed part, while TK_EncodeSelfSignedCert picks the
        // signing algorithm by itself. X.509 requires the two to agree, so change them together.
        if (status == 0) status = TK_SignatureDERFromNumber(&record.signature, 6, scratch, log);
        if (status == 0) {
            // The same name as issuer and subject is what makes the certificate self-issued.
            record.issuer = name;
            record.subject = name;
            record.not_before = start;
            record.not_after = end;
            record.spki = *static_cast<TK_Item *>(spki);
            status = TK_SetCertTBSRecord(cert, &record, log);
        }
        TK_DestroyAlgorithm(&scratch);
    }
    if (status == 0)
        status = TK_EncodeSelfSignedCert(cert, digest, digest_len, private_key, log, surrender);
    void *private_der = nullptr;
    if (status == 0 && (status = TK_GetKeyInfo(&private_der, private_key, TK_KI_RSAPrivateBER)))
        status = TK_ReportMapped("generating PEM certificate request", status, TK_E_DATA, log);
    unsigned char stored[TK_PRIVATE_KEY_MAX];
    unsigned stored_len = 0;
    if (status == 0) {
        const TK_Item *k = static_cast<TK_Item *>(private_der);
        // A null password selects the plain encoding, and pbe_number is then ignored. A password
        // that is not null but has length 0 still takes the encrypting branch.
        if (password) {
            status = TK_EncryptPrivateKey(stored, &stored_len, sizeof stored, k->data, k->len,
                                          password, password_len, pbe_number, log, surrender);
        } else if (k->len > sizeof stored) {
            status = TK_E_OUTPUT_LEN;
        } else {
            TK_MemCopy(stored, k->data, k->len);
            stored_len = k->len;
        }
    }
    // Without a database interface the key is not handed over. Any nonzero answer from the
    // callback becomes TK_E_DATABASE, so its own code is not passed on.
    if (status == 0 && db) {
        const TK_Item *p = static_cast<TK_Item *>(spki);
        if (db->InsertPrivateKey(p->data, p->len, stored, stored_len, db->user))
            status = TK_E_DATABASE;
    }
    // Clears the whole buffer rather than stored_len bytes, because a failed encryption may leave
    // data behind with the length still 0.
    TK_MemSet(stored, 0, sizeof stored);
    if (status == 0)
        status = TK_WriteCertRequestBody(output, body, input, version, digest_number, private_key,
                                         cert, log, surrender);
    TK_DestroyCert(&cert);
    TK_DestroyAlgorithm(&generator);
    TK_DestroyKey(&private_key);
    TK_DestroyKey(&public_key);
    return status;
}

// Two paths lead to the same output: frame and header lines go to it directly, and the body goes
// through the base64 stream. The order of calls is therefore the order of the message.
int TK_WritePEMCertRequest(TK_TextStream *output, unsigned char *digest, unsigned int *digest_len,
                           TK_TextStream *input, TK_Object *subject, int digest_number,
                           unsigned int modulus_bits, int exponent_65537, TK_Time start,
                           TK_Time end, const unsigned char *password, unsigned int password_len,
                           int pbe_number, TK_Object *random, const TK_DatabaseInterface *db,
                           const TK_LogHandler *log, const TK_Surrender *surrender) {
    TK_Base64Stream base64;
    TK_InitBase64Stream(&base64, output);
    int status = output->WriteLine(kBegin, output->user) ? TK_E_OUTPUT_IO : 0;
    if (status == 0) status = TK_WriteProcType(output, TK_PEM_MIC_ONLY);
    if (status == 0) status = TK_WriteContentDomain(output);
    if (status == 0)
        status = TK_MakeCertRequest(output, &base64.base, digest, digest_len, input, subject, 4,
                                    digest_number, modulus_bits, exponent_65537, start, end,
                                    password, password_len, pbe_number, random, db, log, surrender);
    // Base64 works on groups of 3 bytes, so up to 2 may still be waiting. They have to be flushed
    // before the end line is written.
    if (status == 0) status = TK_FinishBase64Stream(&base64);
    if (status == 0 && output->WriteLine(kEnd, output->user)) status = TK_E_OUTPUT_IO;
    // The copying code can only tell that writing to the body stream failed. If the base64 stream
    // recorded a cause, that more exact code is returned instead.
    if (status == TK_E_ENHANCED_TEXT_IO && base64.error) status = base64.error;
    TK_FreeBase64Stream(&base64);
    return status;
}
