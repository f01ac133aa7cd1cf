// PKCS #7 messages: the streaming reader (template and handlers) and writer.
#include "crypto/messages/tk_pkcs.h"

#include <initializer_list>

#include "crypto/asn1/tk_der.h"
#include "crypto/messages/tk_attributes.h"
#include "crypto/messages/tk_random.h"

namespace {

// The block ciphers used here work on 8-byte blocks, so an update can return a few bytes held over
// from the piece before. A piece of 1000 plus one block still fits in 1024; if kPiece grows, the
// buffer must grow with it.
enum { kPiece = 1000, kContentBuffer = 1024 };

// Null-terminated lists of the algorithms accepted on reading. The writer looks up its algorithm
// identifiers in the same lists, so an entry added here affects both directions.
const TK_AIType kDigestIDs[] = {TK_AI_MD2_BER, TK_AI_MD5_BER, nullptr};
const TK_AIType kDEKIDs[] = {TK_AI_DES_CBC_BER, TK_AI_RC2_CBC_BER, nullptr};
const TK_AIType kPrivateRSAID[] = {TK_AI_RSAPrivate_BER, nullptr};

const TK_ASN1Entry kEnd = {TK_ASN1_END, nullptr, nullptr, 0};

// A signed-and-enveloped message satisfies both this test and the next, so code that must tell it
// from a plain signed one has to ask Enveloped as well.
bool Signed(int type) { return type == TK_PKCS_SIGNED || type == TK_PKCS_SIGNED_ENVELOPED; }
bool Enveloped(int type) { return type == TK_PKCS_ENVELOPED || type == TK_PKCS_SIGNED_ENVELOPED; }

// ---- Reading ----

enum Slot {
    // These values index the targets array and are the last column of kContentInfo. A new template
    // entry with a target of its own needs a slot before kSlots, which gives the array its size.
    kTop,
    kType,
    kWrap,
    kContent,
    kVersion,
    kRecipients,
    kRecipient,
    kDigestAlgs,
    kDigestAlg,
    kInfo,
    kInfoType,
    kEncAlg,
    kSignedWrap,
    kSignedOctets,
    kSignedPiece,
    kEncContent,
    kEncPiece,
    kCerts,
    kCert,
    kCRLs,
    kCRL,
    kSigners,
    kSigner,
    kSlots
};

// The state of one read, handed to each handler as its target. TK_ReadPKCSMessage clears it
// bytewise, so it must stay free of members with constructors.
struct Reader {
    TK_PKCSContext ctx;
    TK_TextStream *output;
    TK_TextStream *detached;
    const TK_DatabaseInterface *db;
    const TK_LogHandler *log;
    const TK_Surrender *surrender;
    unsigned char *buffer;  // kContentBuffer bytes
    // The decoder's own target array, kept here so that VersionHandler can mark parts of the
    // template absent while decoding is under way.
    void **targets;
    int type;
    int matched;
    // Set as soon as a piece has been seen, even an empty one, which separates empty content from
    // missing content.
    int content_started;
    // Set only by pieces inside the message, never by detached content, so the flags reported at
    // the end can tell the two apart.
    int content_in_message;
    int signers;
    int failure;  // the toolkit status that stopped a handler
};

// The decoder's own result is replaced at the end of the read, so the handler's status is kept
// here for TK_ReadPKCSMessage to return. A handler that fails without going through Stop would be
// reported as an encoding error or another general failure.
int Stop(Reader *r, int status) {
    r->failure = status;
    return status;
}

Reader *ReaderOf(void *target) { return static_cast<Reader *>(target); }

// Content takes this path whether it comes from the message or from the detached stream: decrypt,
// digest the plaintext, write it out. Long input is cut to kPiece, so 2500 bytes go through as
// 1000, 1000 and 500. An empty first piece still makes one pass, which marks the content as
// started; later empty pieces do nothing.
int ProcessPiece(Reader *r, const unsigned char *data, unsigned len) {
    TK_MessageContext *m = &r->ctx.base;
    while (len || !r->content_started) {
        r->content_started = 1;
        unsigned n = len < (unsigned)kPiece ? len : (unsigned)kPiece;
        const unsigned char *plain = data;
        unsigned plain_len = n;
        int status;
        if (Enveloped(r->type)) {
            // plain_len may come back smaller than n, or as zero, while the cipher holds back an
            // incomplete or last block. The steps below therefore test plain_len and not n.
            if ((status = TK_DecryptUpdate(m->dek, r->buffer, &plain_len, kContentBuffer, data, n,
                                           nullptr, nullptr)))
                return TK_ReportMapped("processing enhanced text stream", status, TK_E_DATA,
                                       r->log);
            plain = r->buffer;
        }
        // A signed message with an empty set of digest algorithms has no digest object, so its
        // content is passed on undigested.
        if (Signed(r->type) && m->digest && plain_len &&
            (status = TK_DigestUpdate(m->digest, plain, plain_len, nullptr)))
            return TK_ReportMapped("processing enhanced text stream", status, TK_E_DATA, r->log);
        if (r->output && plain_len && r->output->WriteBytes(plain, plain_len, r->output->user))
            return TK_E_TEXT_IO;
        data += n;
        len -= n;
    }
    return 0;
}

// Flushes the cipher once the content is over. No handler marks that point, so the handlers for
// certificates, CRLs and signers call this first, and TK_ReadPKCSMessage calls it at the end.
// Clearing content_absent makes repeated calls harmless. If no content has started, the flag stays
// set, which is how VerifySigner learns that content is missing.
int FinishContent(Reader *r) {
    if (!r->content_started || !r->ctx.content_absent) return 0;
    r->ctx.content_absent = 0;
    TK_MessageContext *m = &r->ctx.base;
    if (!Enveloped(r->type)) return 0;
    unsigned len = 0;
    int status = TK_DecryptFinal(m->dek, r->buffer, &len, kContentBuffer, nullptr, nullptr);
    // The last plaintext block appears only now and must enter the digest before VerifySigner
    // finishes it.
    if (status == 0 && Signed(r->type) && len)
        status = TK_DigestUpdate(m->digest, r->buffer, len, nullptr);
    if (status)
        return TK_ReportMapped("finalizing enhanced text stream", status, TK_E_DATA, r->log);
    if (r->output && len && r->output->WriteBytes(r->buffer, len, r->output->user))
        return TK_E_TEXT_IO;
    return 0;
}

int ReadDetached(Reader *r) {
    for (;;) {
        unsigned char piece[kPiece];
        unsigned n = 0;
        int status = r->detached->ReadBytes(piece, &n, sizeof piece, r->detached->user);
        if (status == TK_E_END_OF_STREAM) break;
        if (status) return TK_E_INPUT_IO;
        if ((status = ProcessPiece(r, piece, n))) return status;
    }
    // An empty stream ends before any piece is processed. Setting the flag here makes
    // FinishContent treat it as content of length zero and not as missing.
    r->content_started = 1;
    return FinishContent(r);
}

// The handlers after this one branch on r->type, so the type must be known before the version is
// read. Types outside the range from TK_PKCS_SIGNED to TK_PKCS_SIGNED_ENVELOPED are refused.
int TypeHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    TK_Item oid = {const_cast<unsigned char *>(e->contents), e->contents_len};
    int type = 0;
    if (TK_ContentTypeNumber(&type, &oid) || type < TK_PKCS_SIGNED ||
        type > TK_PKCS_SIGNED_ENVELOPED)
        return Stop(r, TK_E_BER_ENCODING);
    r->type = type;
    r->ctx.base.kind = type;
    return 0;
}

int VersionHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    uint16_t version = 0;
    if (TK_BERGetShort(e, &version)) return Stop(r, TK_E_BER_ENCODING);
    // An enveloped message must have version 0; the two signed types may have 0 or 1.
    if (r->type == TK_PKCS_ENVELOPED ? version != 0 : version > 1)
        return Stop(r, TK_E_BER_ENCODING);
    r->ctx.base.version = version;
    // The parts this type does not have.
    void **t = r->targets;
    // The version comes before all the optional parts, so this is the point at which the template
    // can still be cut down to the type. For a signed message the recipients, the encryption
    // algorithm and the encrypted content go, leaving the digest algorithms, the plain content,
    // certificates, CRLs and signers.
    if (!Enveloped(r->type)) t[kRecipients] = t[kEncAlg] = t[kEncContent] = TK_ASN1Absent;
    if (!Signed(r->type))
        t[kDigestAlgs] = t[kSignedWrap] = t[kCerts] = t[kCRLs] = t[kSigners] = TK_ASN1Absent;
    // A signed-and-enveloped message keeps its signed parts but carries its content encrypted.
    // Both content forms start with tag [0], so one of them has to be ruled out.
    if (Enveloped(r->type)) t[kSignedWrap] = TK_ASN1Absent;
    return 0;
}

const TK_ASN1Entry kRecipientInfo[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, nullptr, nullptr, 1},
    {0x30, nullptr, nullptr, 2},
    {0x30, nullptr, nullptr, 3},
    kEnd,
    {0x02, TK_BERGetContents, nullptr, 4},
    kEnd,
    {0x30, nullptr, nullptr, 5},
    kEnd,
    {0x04, TK_BERGetContents, nullptr, 6},
    kEnd,
};

// Runs once per RecipientInfo. Each one is decoded and compared with the me set, but the DEK
// envelope is opened only for the first that matches.
int RecipientHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    TK_Item issuer = {}, serial = {}, alg = {}, key = {};
    void *t[7] = {nullptr, nullptr, nullptr, &issuer, &serial, &alg, &key};
    if (TK_BERDecode(nullptr, kRecipientInfo, t, e->element, e->element_len))
        return Stop(r, TK_E_BER_ENCODING);
    int was = r->matched;
    int status = TK_MatchRecipient(&r->ctx.base, &r->matched, &issuer, &serial, r->log);
    // was holds the state before this entry, so the step from unmatched to matched happens once
    // and a second matching entry cannot replace the DEK.
    if (status == 0 && !was && r->matched) {
        status = TK_OpenDEKEnvelope(&r->ctx.base, &alg, kPrivateRSAID, &key, r->log, r->surrender);
        // TK_ReadPKCSMessage reports TK_E_PROTECTED_DATA as a failure to decrypt the signature.
        // Translating it here keeps a bad key envelope from being logged under that text.
        if (status == TK_E_PROTECTED_DATA) status = TK_E_BER_ENCODING;
    }
    return status ? Stop(r, status) : 0;
}

// One digest algorithm is supported per message, so a second is refused. The digest is initialised
// at once because content pieces may follow before any other handler could do it.
int DigestAlgHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    if (r->ctx.base.digest) return Stop(r, TK_E_DIGEST_ALG_UNKNOWN);
    TK_Item alg = {const_cast<unsigned char *>(e->element), e->element_len};
    int status = TK_SetMessageDigestFromList(&r->ctx.base, &alg, kDigestIDs, r->log);
    if (status == 0 &&
        (status = TK_DigestInit(r->ctx.base.digest, nullptr, TK_ToolkitChooser, nullptr)))
        status = TK_ReportMapped("initializing digest algorithm", status,
                                 TK_E_DIGEST_ALG_UNSUPPORTED, r->log);
    return status ? Stop(r, status) : 0;
}

// The inner content must be of type 1, the number EncodeMessage uses for the data type it writes.
// Nested message types are refused.
int InnerTypeHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    TK_Item oid = {const_cast<unsigned char *>(e->contents), e->contents_len};
    int type = 0;
    return TK_ContentTypeNumber(&type, &oid) || type != 1 ? Stop(r, TK_E_BER_ENCODING) : 0;
}

int EncAlgHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    // All recipients come before this element, so if none has matched by now none will, and there
    // is no key for the content that follows.
    if (!r->matched) return Stop(r, TK_E_NOT_RECIPIENT);
    TK_Item alg = {const_cast<unsigned char *>(e->element), e->element_len};
    int status = TK_SetMessageDEKFromList(&r->ctx.base, &alg, kDEKIDs, r->log);
    if (status == 0) status = TK_StartMessageDEK(&r->ctx.base, 0, r->log);
    return status ? Stop(r, status) : 0;
}

// Serves both the plain and the encrypted content; ProcessPiece decides by the type whether to
// decrypt.
int PieceHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    r->content_in_message = 1;
    int status = ProcessPiece(r, e->contents, e->contents_len);
    return status ? Stop(r, status) : 0;
}

// A certificate or CRL of the message goes to the context; one that does not
// decode is a warning the log may let pass.
int AddToMessage(const TK_BERElement *e, void *target,
                 int (*add)(TK_MessageContext *, unsigned int *, const TK_Item *,
                            const TK_LogHandler *),
                 const char *what) {
    Reader *r = ReaderOf(target);
    // Certificates and CRLs follow the content, so the first of them also marks its end.
    int status = FinishContent(r);
    if (status) return Stop(r, status);
    TK_Item der = {const_cast<unsigned char *>(e->element), e->element_len};
    // TK_Warn has the last word: if it returns 0 the item is skipped and reading goes on,
    // otherwise its status stops the decoder.
    if ((status = add(&r->ctx.base, nullptr, &der, r->log)) &&
        (status = TK_Warn(what, status, r->log)))
        return Stop(r, status);
    return 0;
}

int CertHandler(const TK_BERElement *e, void *target) {
    return AddToMessage(e, target, TK_AddMessageCert, "decoding certificate");
}

int CRLHandler(const TK_BERElement *e, void *target) {
    return AddToMessage(e, target, TK_AddMessageCRL, "decoding CRL");
}

// The last column indexes the array t in VerifySigner, and kSignerOut uses the same numbering for
// writing. A change to one table has to be carried over to the array and to the other table.
const TK_ASN1Entry kSignerInfo[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, nullptr, nullptr, 1},
    {0x30, nullptr, nullptr, 2},
    {0x30, nullptr, nullptr, 3},
    kEnd,
    {0x02, TK_BERGetContents, nullptr, 4},
    kEnd,
    {0x30, nullptr, nullptr, 5},
    kEnd,
    {0x9a0, TK_BERGetContents, nullptr, 6},
    kEnd,
    {0x30, nullptr, nullptr, 7},
    kEnd,
    {0x04, TK_BERGetContents, nullptr, 8},
    {0x9a1, TK_BERGetContents, nullptr, 9},
    kEnd,
    kEnd,
};

// Completes the content, imports the certificates, then checks the signature. Without
// authenticated attributes the signature covers the content digest. With them it covers the
// attributes, and one of these must hold the content digest, so two comparisons are needed.
int VerifySigner(Reader *r, const TK_BERElement *e) {
    TK_PKCSContext *ctx = &r->ctx;
    TK_MessageContext *m = &ctx->base;
    const TK_LogHandler *log = r->log;
    // The count is raised before the test result is used, so the first signer passes and a second
    // is refused as an encoding error.
    if (r->signers++) return TK_E_BER_ENCODING;
    int status;
    // Content inside the message has priority over a detached stream. With neither there is
    // nothing to digest, so digest_output is set and the digest the signer vouches for is written
    // to the output for the caller to compare.
    if (ctx->content_absent) {
        if (r->content_started) status = FinishContent(r);
        else if (r->detached) status = ReadDetached(r);
        else status = 0, ctx->digest_output = 1;
        if (status) return status;
    }
    // Certificates and CRLs precede the signers, so all those in the message have been collected
    // by now; verification below depends on this import.
    if ((status = TK_ImportMessageCerts(m, r->db, log, r->surrender))) return status;
    TK_Item issuer = {}, serial = {}, auth = {}, sigalg_der = {}, signature = {}, unauth = {};
    void *t[10] = {nullptr, nullptr, nullptr,     &issuer,    &serial,
                   nullptr, &auth,   &sigalg_der, &signature, &unauth};
    if (TK_BERDecode(nullptr, kSignerInfo, t, e->element, e->element_len)) return TK_E_BER_ENCODING;
    if (!m->digest) return TK_E_BER_ENCODING;
    unsigned char digest[16];
    unsigned digest_len = 0;
    // The items start out zeroed and an absent optional element leaves them so, which makes a null
    // data pointer the sign that there are no attributes.
    bool with_attributes = auth.data != nullptr;
    if (with_attributes) {
        if ((status = TK_EnsureAuthenticatedAttributes(ctx)) ||
            (status = TK_SetAttributesImplicit(ctx->authenticated, &auth)))
            return status;
        unsigned tag = 0;
        TK_Item value;
        if ((status = TK_GetAttributeValueTagged(&tag, &value, ctx->authenticated,
                                                 &TK_AttrMessageDigest, 0)))
            return status == TK_E_ATTR_NOT_FOUND ? status : TK_E_BER_ENCODING;
        // The value must be an OCTET STRING.
        if (tag != 0x04) return TK_E_BER_ENCODING;
        // Without content, the digest in the attribute goes to the caller. The signature over the
        // attributes is still verified below.
        if (ctx->digest_output) {
            if (r->output && r->output->WriteBytes(value.data, value.len, r->output->user))
                return TK_E_TEXT_IO;
        } else {
            if ((status = TK_DigestFinal(m->digest, digest, &digest_len, sizeof digest, nullptr)))
                return TK_ReportMapped("decoding signer info", status, TK_E_DATA, log);
            if (digest_len != value.len || TK_MemCompare(digest, value.data, digest_len))
                return TK_E_MESSAGE_SIGNATURE;
        }
        TK_Item type_oid;
        int type = 0;
        // The content type attribute is required and must be an object identifier. A missing or
        // malformed one is an encoding error, while a well-formed one naming another type than
        // data counts as a bad signature.
        if (TK_GetAttributeValueTagged(&tag, &type_oid, ctx->authenticated, &TK_AttrContentType,
                                       0) ||
            tag != 0x06 || TK_ContentTypeNumber(&type, &type_oid))
            return TK_Report("getting content type attribute", TK_E_BER_ENCODING, TK_E_BER_ENCODING,
                             log);
        if (type != 1) return TK_E_MESSAGE_SIGNATURE;
        unsigned len = 0;
        const unsigned char *der = nullptr;
        if ((status = TK_GetAttributesDER(&len, &der, ctx->authenticated))) return status;
        // The digest object is used a second time, now for the attributes: TK_DigestFinal above
        // has ended the content digest, and in the digest_output case nothing had been added to
        // it. The bytes digested are the full SET encoding, not the [0] form found in the message.
        if ((status = TK_DigestUpdate(m->digest, der, len, nullptr)))
            return TK_ReportMapped("decoding signer info", status, TK_E_DATA, log);
    } else if (ctx->authenticated) {
        TK_StoreAttributes(ctx->authenticated, nullptr);
    }
    TK_AlgorithmObject *sigalg = nullptr;
    if (TK_CreateAlgorithm(&sigalg)) return TK_E_MEMORY;
    unsigned char signed_digest[16];
    unsigned signed_len = 0;
    if ((status = TK_SetAlgorithmInfo(sigalg, TK_AI_RSAPublic_BER, &sigalg_der)))
        status =
            TK_ReportMapped("reading digest encryption algorithm", status, TK_E_BER_ENCODING, log);
    // The result is the digest recovered from the signature, not a verdict; comparing it is left
    // to the code below. 16 bytes are enough because MD2 and MD5 both produce that length.
    if (status == 0)
        status = m->handlers->verify(m, signed_digest, &signed_len, sizeof signed_digest, &issuer,
                                     &serial, sigalg, signature.data, signature.len, r->db, log,
                                     r->surrender);
    // Destroyed before the status is looked at, so that the failing paths release it too.
    TK_DestroyAlgorithm(&sigalg);
    if (status) return status;
    // Only here does the signature contain the content digest itself, so it can be handed to the
    // caller. With attributes the signed digest is that of the attributes and has to be compared
    // in any case.
    if (ctx->digest_output && !with_attributes) {
        if (r->output && r->output->WriteBytes(signed_digest, signed_len, r->output->user))
            return TK_E_TEXT_IO;
    } else {
        if ((status = TK_DigestFinal(m->digest, digest, &digest_len, sizeof digest, nullptr)))
            return TK_ReportMapped("decoding signer info", status, TK_E_DATA, log);
        if (digest_len != signed_len || TK_MemCompare(digest, signed_digest, digest_len))
            return TK_E_MESSAGE_SIGNATURE;
    }
    return TK_StoreAttributes(ctx->unauthenticated, unauth.data ? &unauth : nullptr);
}

// Finishing the content first matters when the message has neither certificates nor CRLs, since
// then nothing before the signer has flushed the cipher.
int SignerHandler(const TK_BERElement *e, void *target) {
    Reader *r = ReaderOf(target);
    int status = FinishContent(r);
    if (status == 0) status = VerifySigner(r, e);
    return status ? Stop(r, status) : 0;
}

// Elements reach the handlers in this order while the input streams through, and the handlers rely
// on it: the type before the version, recipients before the encryption algorithm, digest and
// cipher before the content, certificates before signers. Rows without a handler give only the
// structure. The last column selects the target, which VersionHandler may have replaced by
// TK_ASN1Absent.
const TK_ASN1Entry kContentInfo[] = {
    {0x2030, nullptr, nullptr, kTop},
    {0x06, TypeHandler, nullptr, kType},
    {0x20a0, nullptr, nullptr, kWrap},
    {0x2030, nullptr, nullptr, kContent},
    {0x02, VersionHandler, nullptr, kVersion},
    {0x2231, nullptr, nullptr, kRecipients},
    {0x30, RecipientHandler, nullptr, kRecipient},
    kEnd,
    {0x2231, nullptr, nullptr, kDigestAlgs},
    {0x30, DigestAlgHandler, nullptr, kDigestAlg},
    kEnd,
    {0x2030, nullptr, nullptr, kInfo},
    {0x06, InnerTypeHandler, nullptr, kInfoType},
    {0x30, EncAlgHandler, nullptr, kEncAlg},
    kEnd,
    {0x21a0, nullptr, nullptr, kSignedWrap},
    {0x2224, nullptr, nullptr, kSignedOctets},
    {TK_ASN1_PIECES | TK_ASN1_ANY, PieceHandler, nullptr, kSignedPiece},
    {0x2ba0, nullptr, nullptr, kEncContent},
    {TK_ASN1_PIECES | TK_ASN1_ANY, PieceHandler, nullptr, kEncPiece},
    kEnd,
    {0x2ba0, nullptr, nullptr, kCerts},
    {0x30, CertHandler, nullptr, kCert},
    kEnd,
    {0x2ba1, nullptr, nullptr, kCRLs},
    {0x30, CRLHandler, nullptr, kCRL},
    kEnd,
    {0x2231, nullptr, nullptr, kSigners},
    {0x30, SignerHandler, nullptr, kSigner},
    kEnd,
    kEnd,
    kEnd,
};

// ---- Writing ----

struct Writer {
    TK_PKCSContext ctx = {};
    // Bound to the same stream as output. Templates go through the sink and everything else
    // through Raw, so calls to the two must follow the order of the message.
    TK_TextDERSink sink = {};
    TK_TextStream *output = nullptr;
    TK_TextStream *copy = nullptr;
    TK_TextStream *input = nullptr;
    TK_AlgorithmObject *random = nullptr;
    const TK_LogHandler *log = nullptr;
    const TK_Surrender *surrender = nullptr;
    unsigned char *buffer = nullptr;
    // Set from the flags once they prove valid; Signed and Enveloped are asked about this field
    // and not about the flags.
    int type = 0;
};

// Every failure of the stream becomes TK_E_PKCS_IO, whatever code the stream itself returned.
int Raw(Writer *w, const unsigned char *data, unsigned len) {
    return w->output->WriteBytes(data, len, w->output->user) ? TK_E_PKCS_IO : 0;
}

// Starts an element of indefinite length, since the size is not known while streaming. BER allows
// this only for constructed tags such as 0x30, 0x31, 0xa0 or 0x24, and each Open needs its own
// Close.
int Open(Writer *w, unsigned char tag) {
    unsigned char header[2] = {tag, 0x80};
    return Raw(w, header, 2);
}

// Two zero bytes are the end-of-contents mark. The length is given explicitly because the string
// would count as empty.
int Close(Writer *w) { return Raw(w, reinterpret_cast<const unsigned char *>("\0\0"), 2); }

// The header of an element of definite length.
int Header(Writer *w, unsigned char tag, unsigned len) {
    // One byte of tag and at most five of length fit easily. A length of 1000 under tag 0x04 is
    // written as 04 82 03 e8.
    unsigned char header[8];
    unsigned n = 0;
    if (TK_BERBuildTagLength(header, &n, sizeof header, tag, 0, nullptr, len)) return TK_E_DATA;
    return Raw(w, header, n);
}

// One primitive element with definite length.
int Primitive(Writer *w, unsigned char tag, const unsigned char *data, unsigned len) {
    int status = Header(w, tag, len);
    // An empty element is complete after its header: tag and 00.
    return status || !len ? status : Raw(w, data, len);
}

int Encode(Writer *w, const TK_ASN1Entry *templ, void **values) {
    int status = TK_DEREncodeToSink(&w->sink.base, templ, values);
    // The sink reports a stream failure as TK_E_IO; it is turned into the code that Raw returns,
    // so callers see one code for output trouble.
    if (status == TK_E_IO) return TK_E_PKCS_IO;
    return status ? TK_MapError(status) : 0;
}

// Numbered like kRecipientInfo on the reading side; the array values in WriteRecipient follows
// these indices.
const TK_ASN1Entry kRecipientOut[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, nullptr, TK_DERPutShort, 1},
    {0x30, nullptr, nullptr, 2},
    {0x30, nullptr, nullptr, 3},
    kEnd,
    {0x02, nullptr, TK_DERPutContents, 4},
    kEnd,
    {0x30, nullptr, nullptr, 5},
    kEnd,
    {0x04, nullptr, TK_DERPutContents, 6},
    kEnd,
};

// RecipientInfo n (a you-set entry, or the originator past them); *written
// is false when n yields none.
int WriteRecipient(Writer *w, unsigned n, bool *written) {
    TK_MessageContext *m = &w->ctx.base;
    TK_AlgorithmObject *keyenc = nullptr;
    if (TK_CreateAlgorithm(&keyenc)) return TK_E_MEMORY;
    TK_Item issuer = {}, serial = {};
    // Room for the DEK encrypted under a 1024-bit RSA key.
    unsigned char key[128];
    unsigned key_len = 0;
    // An index for which there is no recipient comes back with status 0 and no issuer, and then
    // nothing is written.
    int status = TK_MakeRecipientInfo(m, &issuer, &serial, keyenc, key, &key_len, sizeof key, n,
                                      w->random, w->log, w->surrender);
    void *alg = nullptr;
    *written = status == 0 && issuer.data;
    if (*written && (status = TK_GetAlgorithmInfo(&alg, keyenc, TK_AI_RSAPublic_BER)))
        status = TK_ReportMapped("computing recipient info", status, TK_E_DATA, w->log);
    if (status == 0 && *written) {
        uint16_t version = 0;
        TK_Item key_item = {key, key_len};
        void *values[7] = {nullptr, &version, nullptr, &issuer, &serial, alg, &key_item};
        // alg was obtained from keyenc and is not freed here, so the encoding has to be done
        // before that object is destroyed.
        status = Encode(w, kRecipientOut, values);
    }
    TK_MemSet(key, 0, sizeof key);
    TK_DestroyAlgorithm(&keyenc);
    return status;
}

int WriteRecipients(Writer *w) {
    TK_MessageContext *m = &w->ctx.base;
    TK_YouSetAddFunction add = nullptr;
    void *user = nullptr;
    // add stays null when there is no you set, which leads to the fixed-list branch with a count
    // of zero.
    if (m->you_set) TK_GetYouSetAddFunction(&add, &user, m->you_set);
    int status = 0;
    bool written;
    unsigned count = 0;
    if (add) {
        // Batches from the add function until it leaves the you set empty.
        for (;;) {
            // Each round starts from an empty set, so the entries found after the call are just
            // the new batch. Batches of 3, 2 and 0 entries give five RecipientInfos and end the
            // loop with count at 0, which is then the index just past the entries, as the
            // originator's call after the branch needs.
            TK_RemoveYouSetEntries(m->you_set, 0);
            if ((status = add(m->you_set, user, w->log, w->surrender)))
                return TK_Report("calling you set add function", status, TK_E_CHAIN, w->log);
            TK_GetYouSetCount(&count, m->you_set);
            if (count == 0) break;
            for (unsigned n = 0; n < count; n++)
                if ((status = WriteRecipient(w, n, &written))) return status;
        }
    } else {
        // With a fixed set of two entries the loop writes 0 and 1, and count, now 2, again serves
        // as the originator's index.
        if (m->you_set) TK_GetYouSetCount(&count, m->you_set);
        for (unsigned n = 0; n < count; n++)
            if ((status = WriteRecipient(w, n, &written))) return status;
    }
    // The originator's own, when its entry asks for it.
    return WriteRecipient(w, count, &written);
}

// Reads the content and hands each piece on: digested, encrypted, copied,
// and written as an OCTET STRING when `write`.
int WriteContent(Writer *w, bool write) {
    TK_MessageContext *m = &w->ctx.base;
    for (;;) {
        unsigned char piece[kPiece];
        unsigned n = 0;
        int status = w->input->ReadBytes(piece, &n, sizeof piece, w->input->user);
        unsigned made = 0;
        const unsigned char *out = piece;
        // Remembered separately because status is overwritten below. The end of the stream still
        // needs one pass, in which the cipher gives up its last block.
        bool last = status == TK_E_END_OF_STREAM;
        if (status && !last) return TK_E_TEXT_IO;
        if (!last) {
            // The digest and the copy take the plaintext, so both come before encryption, in step
            // with ProcessPiece on the reading side.
            if (Signed(w->type) && (status = TK_DigestUpdate(m->digest, piece, n, nullptr)))
                return TK_ReportMapped("encoding signer info", status, TK_E_DATA, w->log);
            if (w->copy && w->copy->WriteBytes(piece, n, w->copy->user)) return TK_E_OUTPUT_IO;
            made = n;
            if (Enveloped(w->type)) {
                if ((status = TK_EncryptUpdate(m->dek, w->buffer, &made, kContentBuffer, piece, n,
                                               nullptr, nullptr)))
                    return TK_ReportMapped("encrypting data", status, TK_E_DATA, w->log);
                out = w->buffer;
            }
        } else if (Enveloped(w->type)) {
            if ((status =
                     TK_EncryptFinal(m->dek, w->buffer, &made, kContentBuffer, nullptr, nullptr)))
                return TK_ReportMapped("encrypting data", status, TK_E_DATA, w->log);
            out = w->buffer;
        }
        // Nothing is written while the cipher has produced no output. Plain content of 2500 bytes
        // that arrives in full pieces becomes three OCTET STRINGs of 1000, 1000 and 500 bytes.
        if (write && made && (status = Primitive(w, 0x04, out, made))) return status;
        if (last) return 0;
    }
}

// Numbered like kSignerInfo. WriteSigner passes a null value for slots 6 and 9 when there are no
// attributes of that kind.
const TK_ASN1Entry kSignerOut[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, nullptr, TK_DERPutShort, 1},
    {0x30, nullptr, nullptr, 2},
    {0x30, nullptr, nullptr, 3},
    kEnd,
    {0x02, nullptr, TK_DERPutContents, 4},
    kEnd,
    {0x30, nullptr, nullptr, 5},
    kEnd,
    {0x11d, nullptr, TK_DERPutVerbatim, 6},  // [0] IMPLICIT attributes, encoded whole
    {0x30, nullptr, nullptr, 7},
    kEnd,
    {0x04, nullptr, TK_DERPutContents, 8},
    {0x11d, nullptr, TK_DERPutVerbatim, 9},  // [1] IMPLICIT attributes
    kEnd,
};

// An attributes set as [n] IMPLICIT: the SET's tag replaced.
int ImplicitAttributes(TK_Item *out, TK_Object *attributes, unsigned char tag) {
    unsigned len = 0;
    const unsigned char *der = nullptr;
    int status = TK_GetAttributesDER(&len, &der, attributes);
    if (status) return status;
    // The encoding is reached through a const pointer and must keep its SET tag, because that is
    // the form that is digested. The new tag therefore goes into a copy, which the caller has to
    // free.
    unsigned char *copy = static_cast<unsigned char *>(TK_Alloc(len));
    if (!copy) return TK_E_MEMORY;
    TK_MemCopy(copy, der, len);
    // Both tags are one byte long, so the length and contents after it stay valid: 31 becomes a0
    // or a1.
    copy[0] = tag;
    *out = {copy, len};
    return 0;
}

// A null object, a failed count and an empty object all mean that no attributes are written.
bool HoldsAttributes(TK_Object *attributes) {
    unsigned count = 0;
    return attributes && TK_GetAttributeTypeCount(&count, attributes) == 0 && count > 0;
}

// Gets the content digest, puts it into the attributes if there are any, signs and writes the
// SignerInfo. The content must have passed through WriteContent already, unless the caller
// supplies the digest, in which case the input stream holds the digest in place of the content.
int WriteSigner(Writer *w, bool digest_supplied) {
    TK_PKCSContext *ctx = &w->ctx;
    TK_MessageContext *m = &ctx->base;
    const TK_LogHandler *log = w->log;
    // Longer than the 16 bytes allowed, so that excess input is actually read and noticed. It also
    // keeps the space offered to ReadBytes from reaching zero.
    unsigned char digest[32];
    unsigned digest_len = 0;
    int status = 0;
    if (digest_supplied) {
        for (;;) {
            unsigned n = 0;
            int read = w->input->ReadBytes(digest + digest_len, &n, sizeof digest - digest_len,
                                           w->input->user);
            if (read == TK_E_END_OF_STREAM) break;
            if (read) return TK_E_TEXT_IO;
            digest_len += n;
            // A stream of 17 bytes or more is refused as soon as the total passes 16, before the
            // next read.
            if (digest_len > 16) return TK_E_TEXT_IO;
        }
    } else if ((status = TK_DigestFinal(m->digest, digest, &digest_len, sizeof digest, nullptr))) {
        return TK_ReportMapped("encoding signer info", status, TK_E_DATA, log);
    }
    TK_Item auth = {}, unauth = {};
    // Frees both copies on each of the returns below, so an added early return needs no cleanup
    // for them.
    struct Free {
        TK_Item *a;
        TK_Item *b;
        ~Free() {
            TK_Free(a->data);
            TK_Free(b->data);
        }
    } free_both = {&auth, &unauth};
    if (HoldsAttributes(ctx->authenticated)) {
        // Attributes are refused for signed-and-enveloped messages, whose signer information has
        // the digest signed directly.
        if (w->type == TK_PKCS_SIGNED_ENVELOPED) return TK_E_ATTRIBUTES_OBJ;
        TK_Item value = {digest, digest_len};
        // An object used for an earlier message may still hold that message's digest, so the old
        // value is removed before the new one is added. The caller's object is changed by this.
        if ((status = TK_RemoveAttribute(ctx->authenticated, &TK_AttrMessageDigest)) ||
            (status = TK_AddAttributeValueTagged(ctx->authenticated, &TK_AttrMessageDigest, 0x04,
                                                 &value)) ||
            (status = TK_SetContentTypeAttribute(ctx->authenticated, 1)))
            return TK_Report("encoding signer info", status, TK_E_DATA, log);
        unsigned len = 0;
        const unsigned char *der = nullptr;
        if ((status = TK_GetAttributesDER(&len, &der, ctx->authenticated))) return status;
        // From here on digest holds the digest of the attributes, and that is what gets signed.
        // The content digest had to be stored in the attributes first. The digest object is free
        // for this second use, as in VerifySigner.
        if ((status = TK_DigestUpdate(m->digest, der, len, nullptr)) ||
            (status = TK_DigestFinal(m->digest, digest, &digest_len, sizeof digest, nullptr)))
            return TK_ReportMapped("encoding signer info", status, TK_E_DATA, log);
        if ((status = ImplicitAttributes(&auth, ctx->authenticated, 0xa0))) return status;
    }
    if (HoldsAttributes(ctx->unauthenticated)) {
        if (w->type == TK_PKCS_SIGNED_ENVELOPED) return TK_E_ATTRIBUTES_OBJ;
        if ((status = ImplicitAttributes(&unauth, ctx->unauthenticated, 0xa1))) return status;
    }
    void *digest_alg = nullptr;
    if ((status = TK_GetAlgorithmFromList(&digest_alg, m->digest, kDigestIDs)))
        return TK_ReportMapped("encoding signer info", status, TK_E_DATA, log);
    TK_AlgorithmObject *sigalg = nullptr;
    if (TK_CreateAlgorithm(&sigalg)) return TK_E_MEMORY;
    // In a signed-and-enveloped message PKCS #7 has the signature encrypted with the DEK as well.
    // A 1024-bit signature takes 128 bytes, and padding can add one block of 8.
    unsigned char signature[136];
    unsigned sig_len = 0;
    TK_Item issuer = {}, serial = {};
    status = m->handlers->sign(m, &issuer, &serial, sigalg, signature, &sig_len, sizeof signature,
                               digest, digest_len, log, w->surrender);
    void *sig_alg_der = nullptr;
    if (status == 0 && (status = TK_GetAlgorithmInfo(&sig_alg_der, sigalg, TK_AI_RSAPrivate_BER)))
        status = TK_ReportMapped("encoding signer info", status, TK_E_DATA, log);
    if (status == 0) {
        uint16_t version = 1;
        TK_Item sig = {signature, sig_len};
        void *values[10] = {nullptr,
                            &version,
                            nullptr,
                            &issuer,
                            &serial,
                            digest_alg,
                            auth.data ? &auth : nullptr,
                            sig_alg_der,
                            &sig,
                            unauth.data ? &unauth : nullptr};
        status = Encode(w, kSignerOut, values);
    }
    // From the creation of sigalg on there is no early return, so a failure also reaches the
    // wiping and the release.
    TK_MemSet(signature, 0, sizeof signature);
    TK_MemSet(digest, 0, sizeof digest);
    TK_DestroyAlgorithm(&sigalg);
    return status;
}

// Two passes over the same code: certificates under [0], then CRLs under [1]. Both parts are
// optional, so an empty or missing list is left out together with its tag.
int WriteCertsAndCRLs(Writer *w) {
    TK_MessageContext *m = &w->ctx.base;
    int status = 0;
    for (int crls = 0; crls < 2 && status == 0; crls++) {
        TK_Object *list = crls ? m->crls : m->certs;
        unsigned count = 0;
        if (list) TK_GetCertListCount(&count, list);
        if (count == 0) continue;
        if ((status = Open(w, crls ? 0xa1 : 0xa0))) break;
        for (unsigned i = 0; i < count && status == 0; i++) {
            TK_Object *item = nullptr;
            TK_Item der;
            TK_GetCertListItem(&item, nullptr, list, i);
            status = crls ? TK_GetCRLDER(&der, item, w->log) : TK_GetCertDER(&der, item, w->log);
            // The stored encodings are copied unchanged, which keeps the signatures on them valid.
            if (status == 0) status = Raw(w, der.data, der.len);
        }
        if (status == 0) status = Close(w);
    }
    return status;
}

// Writes the parts in the order the reader's template expects. flags must come without
// TK_PKCS_FLAG_NO_CONTENT, since it is compared for equality; that choice arrives as
// content_absent.
int EncodeMessage(Writer *w, int flags, bool content_absent) {
    TK_MessageContext *m = &w->ctx.base;
    bool certs_only = flags == TK_PKCS_FLAG_CERTS_ONLY;
    bool digest_supplied = flags == TK_PKCS_FLAG_DIGEST_ONLY;
    TK_Item type_oid, data_oid;
    TK_ContentTypeOID(&type_oid, w->type);
    TK_ContentTypeOID(&data_oid, 1);
    void *dek_alg = nullptr;
    int status;
    // Both algorithm identifiers are looked up before the first byte goes out, so an unsuitable
    // algorithm leaves no partial message behind.
    if (Enveloped(w->type) && (status = TK_GetAlgorithmFromList(&dek_alg, m->dek, kDEKIDs)))
        return TK_ReportMapped("getting DEK algorithm ID", status, TK_E_DATA, w->log);
    void *digest_alg = nullptr;
    if (Signed(w->type) && !certs_only &&
        (status = TK_GetAlgorithmFromList(&digest_alg, m->digest, kDigestIDs)))
        return TK_ReportMapped("getting digest algorithm ID", status, TK_E_DATA, w->log);
    // One byte is enough, since TK_WritePKCSMessage lets only versions 0 and 1 through.
    unsigned char version = (unsigned char)m->version;
    // Three elements of indefinite length are opened here and stay open until the loop at the end
    // closes them.
    if ((status = Open(w, 0x30)) || (status = Primitive(w, 0x06, type_oid.data, type_oid.len)) ||
        (status = Open(w, 0xa0)) || (status = Open(w, 0x30)) ||
        (status = Primitive(w, 0x02, &version, 1)))
        return status;
    if (Enveloped(w->type) &&
        ((status = Open(w, 0x31)) || (status = WriteRecipients(w)) || (status = Close(w))))
        return status;
    if (Signed(w->type)) {
        const TK_Item *alg = static_cast<TK_Item *>(digest_alg);
        // Without a digest algorithm, as for certificates only, this gives the empty set 31 00.
        if ((status = Header(w, 0x31, alg ? alg->len : 0)) ||
            (alg && (status = Raw(w, alg->data, alg->len))))
            return status;
    }
    if ((status = Open(w, 0x30)) || (status = Primitive(w, 0x06, data_oid.data, data_oid.len)))
        return status;
    if (Enveloped(w->type)) {
        const TK_Item *alg = static_cast<TK_Item *>(dek_alg);
        if ((status = Raw(w, alg->data, alg->len))) return status;
    }
    // A supplied digest is still waiting in the input stream for WriteSigner, so the stream must
    // not be read here.
    if (!certs_only && !digest_supplied) {
        if (content_absent) {
            // Not in the message, but still digested and copied.
            if ((status = WriteContent(w, false))) return status;
        } else if (Enveloped(w->type)) {
            // The encrypted pieces stand directly under [0], which replaces the OCTET STRING's
            // tag. Plain content keeps a constructed OCTET STRING, 0x24, inside the [0], hence the
            // two levels to close in the other branch.
            if ((status = Open(w, 0xa0)) || (status = WriteContent(w, true)) || (status = Close(w)))
                return status;
        } else if ((status = Open(w, 0xa0)) || (status = Open(w, 0x24)) ||
                   (status = WriteContent(w, true)) || (status = Close(w)) || (status = Close(w))) {
            return status;
        }
    }
    if ((status = Close(w))) return status;
    if (Signed(w->type)) {
        // Follows the content and precedes the signer, the order in which VerifySigner needs them.
        if ((status = WriteCertsAndCRLs(w))) return status;
        if (certs_only) {
            // A message that only carries certificates still has the set of signers, written empty
            // as 31 00.
            status = Header(w, 0x31, 0);
        } else if ((status = Open(w, 0x31)) == 0 &&
                   (status = WriteSigner(w, digest_supplied)) == 0) {
            status = Close(w);
        }
        if (status) return status;
    }
    for (int i = 0; i < 3 && status == 0; i++) status = Close(w);
    return status;
}

}  // namespace

// Decodes the message as a stream, with the handlers doing the work, then deals with what no
// handler could: content at the very end, and signed messages without a signer. Plaintext goes to
// content_output as it arrives, before the signature has been checked, so a caller must not rely
// on the output until the status is 0.
int TK_ReadPKCSMessage(TK_TextStream *content_output, unsigned int *me_index, TK_Object *you_set,
                       TK_Object *co_set, int *version, int *flags, int *dek_code,
                       int *digest_number, TK_Object *authenticated, TK_Object *unauthenticated,
                       TK_TextStream *input, TK_TextStream *detached_content, TK_Object *me_set,
                       const TK_DatabaseInterface *db, const TK_LogHandler *log,
                       const TK_Surrender *surrender) {
    Reader r;
    TK_MemSet(&r, 0, sizeof r);
    TK_InitPKCSContext(&r.ctx);
    r.ctx.base.you_set = you_set;
    r.ctx.base.co_set = co_set;
    r.ctx.base.me_set = me_set;
    r.ctx.authenticated = authenticated;
    r.ctx.unauthenticated = unauthenticated;
    r.output = content_output;
    r.detached = detached_content;
    r.db = db;
    r.log = log;
    r.surrender = surrender;
    r.buffer = static_cast<unsigned char *>(TK_Alloc(kContentBuffer));
    if (!r.buffer) return TK_E_MEMORY;
    void *targets[kSlots] = {};
    // Only the slots whose template rows have a handler receive the reader; the others stay null.
    for (Slot s : {kType, kVersion, kRecipient, kDigestAlg, kInfoType, kEncAlg, kSignedPiece,
                   kEncPiece, kCert, kCRL, kSigner})
        targets[s] = &r;
    r.targets = targets;
    TK_TextBERStream stream;
    TK_InitTextBERStream(&stream, input);
    int status = TK_BERDecodeLargeStream(kContentInfo, targets, &stream.base);
    if (status) {
        // A handler's own status is more precise than the decoder's and goes first. What remains
        // is a stream failure, lack of memory or input that does not fit the template.
        if (r.failure) status = r.failure;
        else if (status == TK_E_IO) status = TK_E_PKCS_IO;
        else if (status == TK_AE_MEMORY) status = TK_E_MEMORY;
        else status = TK_E_BER_ENCODING;
    }
    // An enveloped message ends with its content, so none of the handlers has flushed the cipher
    // yet.
    if (status == 0) status = FinishContent(&r);
    // Detached content is normally read by VerifySigner. Without a signer it is passed through
    // here, so that it still reaches the output.
    if (status == 0 && r.ctx.content_absent && !r.content_started && r.detached && Signed(r.type) &&
        !r.signers)
        status = ReadDetached(&r);
    // The import in VerifySigner never ran, so the certificates are taken in here. Dropping the
    // digest object keeps an algorithm from being reported for a message without a signature.
    if (status == 0 && Signed(r.type) && !r.signers) {
        status = TK_ImportMessageCertsBySelfSigned(&r.ctx.base, db, log, surrender);
        TK_DestroyAlgorithm(&r.ctx.base.digest);
    }
    if (status == 0) {
        int f = r.type == TK_PKCS_ENVELOPED ? TK_PKCS_FLAG_ENVELOPED
                : r.type == TK_PKCS_SIGNED  ? TK_PKCS_FLAG_SIGNED
                                            : TK_PKCS_FLAG_ENVELOPED | TK_PKCS_FLAG_SIGNED;
        // The order matters: no signer makes it certificates only, whatever else is missing.
        // Missing content without a detached stream makes it digest only. Content that came from
        // the detached stream just adds the no-content flag to the type, for example signed plus
        // no content.
        if (Signed(r.type) && !r.signers) f = TK_PKCS_FLAG_CERTS_ONLY;
        else if (r.ctx.digest_output) f = TK_PKCS_FLAG_DIGEST_ONLY;
        else if (!r.content_in_message) f |= TK_PKCS_FLAG_NO_CONTENT;
        if (flags) *flags = f;
        if (version) *version = r.ctx.base.version;
        if (Signed(r.type) && digest_number && r.ctx.base.digest)
            status = TK_GetDigestAlgorithmNumber(digest_number, r.ctx.base.digest, log);
        if (status == 0 && Enveloped(r.type)) {
            if (me_index) *me_index = r.ctx.base.me_index;
            if (dek_code) status = TK_GetDEKCode(dek_code, r.ctx.base.dek, log);
        }
    }
    // RecipientHandler has translated this code for the key envelope, so what arrives here
    // concerns the signature.
    if (status == TK_E_PROTECTED_DATA)
        status = TK_Report("decrypting signature with DEK", status, TK_E_BER_ENCODING, log);
    // The buffer has held decrypted content. All paths after the allocation come through here; a
    // return added above would skip the wiping and the release.
    TK_MemSet(r.buffer, 0, kContentBuffer);
    TK_Free(r.buffer);
    TK_FreePKCSContext(&r.ctx);
    return status;
}

// Prepares the keys, certificates and digest that the flags ask for, checks the combination, then
// lets EncodeMessage write. A bad combination or version is found before any output.
int TK_WritePKCSMessage(TK_TextStream *output, TK_TextStream *content_copy,
                        TK_TextStream *content_input, TK_Object *me_set, unsigned int signer,
                        TK_Object *you_set, int version, int flags, int dek_code, int digest_number,
                        TK_Object *authenticated, TK_Object *unauthenticated, TK_Object *random,
                        const TK_LogHandler *log, const TK_Surrender *surrender) {
    Writer w;
    TK_InitPKCSContext(&w.ctx);
    TK_MessageContext *m = &w.ctx.base;
    m->me_set = me_set;
    m->me_index = signer;
    m->you_set = you_set;
    m->version = version;
    w.ctx.authenticated = authenticated;
    w.ctx.unauthenticated = unauthenticated;
    w.output = output;
    w.copy = content_copy;
    w.input = content_input;
    w.log = log;
    w.surrender = surrender;
    TK_InitTextDERSink(&w.sink, output);
    w.buffer = static_cast<unsigned char *>(TK_Alloc(kContentBuffer));
    if (!w.buffer) return TK_E_MEMORY;
    int status = 0;
    if (flags & TK_PKCS_FLAG_ENVELOPED)
        status = TK_GenerateMessageDEK(m, dek_code, random, log, surrender);
    if (status == 0 &&
        (flags & (TK_PKCS_FLAG_SIGNED | TK_PKCS_FLAG_CERTS_ONLY | TK_PKCS_FLAG_DIGEST_ONLY))) {
        status = TK_AddSenderCertificates(m, log);
        // A message of certificates only is not signed, and EncodeMessage does not ask for its
        // digest algorithm either.
        if (status == 0 && !(flags & TK_PKCS_FLAG_CERTS_ONLY))
            status = TK_StartMessageDigest(m, digest_number, log);
    }
    bool content_absent = (flags & TK_PKCS_FLAG_NO_CONTENT) != 0;
    // The no-content flag may accompany the others, so it is removed before the exact comparison.
    // Signed plus no content becomes signed, while enveloped plus certificates only matches no
    // case and is refused.
    int kind = flags & ~TK_PKCS_FLAG_NO_CONTENT;
    if (status == 0) {
        switch (kind) {
        case TK_PKCS_FLAG_ENVELOPED:
            w.type = TK_PKCS_ENVELOPED;
            break;
        case TK_PKCS_FLAG_SIGNED:
        case TK_PKCS_FLAG_DIGEST_ONLY:
        case TK_PKCS_FLAG_CERTS_ONLY:
            w.type = TK_PKCS_SIGNED;
            break;
        case TK_PKCS_FLAG_ENVELOPED | TK_PKCS_FLAG_SIGNED:
            w.type = TK_PKCS_SIGNED_ENVELOPED;
            break;
        default:
            status = TK_E_PROCESS_TYPE;
        }
    }
    // The writer is stricter than the reader: 0 for enveloped and 1 for both signed types, where
    // VersionHandler also takes 0.
    if (status == 0 && version != (w.type == TK_PKCS_ENVELOPED ? 0 : 1))
        status = TK_E_MESSAGE_VERSION;
    m->kind = w.type;
    if (status == 0 && Enveloped(w.type)) {
        status = TK_GetRandomAlgorithm(&w.random, random);
        TK_YouSetAddFunction add = nullptr;
        // With an add function the recipients come from it in batches, so entries already in the
        // set are not recipients of this message.
        if (status == 0 && you_set && TK_GetYouSetAddFunction(&add, nullptr, you_set) == 0 && add)
            TK_RemoveYouSetEntries(you_set, 0);
    }
    if (status == 0) status = EncodeMessage(&w, kind, content_absent);
    // For enveloped content the buffer was used by the cipher. It is cleared and released on
    // failure too, because the steps above record a status and do not return.
    TK_MemSet(w.buffer, 0, kContentBuffer);
    TK_Free(w.buffer);
    TK_FreePKCSContext(&w.ctx);
    return status;
}
