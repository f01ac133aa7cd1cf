// PEM messages: frame, bodies and the four message operations.
#include "crypto/messages/tk_pem.h"

#include <cstdio>
#include <cstring>

#include "crypto/pki/tk_name.h"

namespace {

// These two lines enclose a written message: WriteFrameStart puts out the first, and both writers
// put out the second once the body is complete.
const char kBegin[] = "-----BEGIN PRIVACY-ENHANCED MESSAGE-----";
const char kEnd[] = "-----END PRIVACY-ENHANCED MESSAGE-----";
// CRL must come after CRL-RETRIEVAL-REQUEST. Keywords are matched as prefixes, so with CRL first a
// retrieval request would match it, leave "-RETRIEVAL-REQUEST" over and be refused as a syntax
// error.
const char *const kKeywords[] = {"MIC-ONLY", "MIC-CLEAR", "ENCRYPTED", "CRL-RETRIEVAL-REQUEST",
                                 "CRL"};
// Runs parallel to kKeywords, entry by entry; a new keyword needs an entry in both, and the loops
// over them count to 5.
const int kKeywordTypes[] = {TK_PEM_MIC_ONLY, TK_PEM_MIC_CLEAR, TK_PEM_ENCRYPTED,
                             TK_PEM_CRL_RETRIEVAL_REQUEST, TK_PEM_CRL};

// A cipher update can give out bytes held back from the piece before, so the output buffer has 24
// bytes more than the 1000 of an input piece.
enum { kPiece = 1000, kCipherRoom = 1024, kLine = 1001 };

// Compares the text at the cursor with a keyword, then skips blanks and tabs.
int MatchKeyword(const char **cursor, const char *keyword) {
    // The cursor moves only on a match, so a caller can try one keyword after another at the same
    // place. Skipping blanks afterwards makes "Proc-Type: 4, MIC-ONLY" read the same as the form
    // without spaces.
    size_t n = strlen(keyword);
    if (strncmp(*cursor, keyword, n)) return TK_E_HEADER_SYNTAX;
    *cursor += n;
    while (**cursor == ' ' || **cursor == '\t') (*cursor)++;
    return 0;
}

// Body copying; `reading` swaps the input and output failure codes so that
// 279 always names the enhanced stream.
int Copy(TK_TextStream *out, TK_TextStream *in, TK_AlgorithmObject *digest, bool reading,
         const TK_LogHandler *log) {
    unsigned char buffer[kPiece];
    int status = 0;
    int in_failure = reading ? TK_E_ENHANCED_TEXT_IO : TK_E_TEXT_IO;
    int out_failure = reading ? TK_E_TEXT_IO : TK_E_ENHANCED_TEXT_IO;
    for (;;) {
        unsigned n = 0;
        int read = in->ReadBytes(buffer, &n, sizeof buffer, in->user);
        // The end of the stream is the normal way out and leaves status at 0; any other nonzero
        // code is a read failure.
        if (read == TK_E_END_OF_STREAM) break;
        if (read) {
            status = in_failure;
            break;
        }
        if (digest && (status = TK_DigestUpdate(digest, buffer, n, nullptr))) {
            status = TK_ReportMapped("digesting text", status, TK_E_DATA, log);
            break;
        }
        // A null out is allowed: the text is then only digested, which is enough to check a
        // message.
        if (out && out->WriteBytes(buffer, n, out->user)) {
            status = out_failure;
            break;
        }
    }
    // The buffer held message text, so it is wiped on the error paths too; that is why the loop
    // breaks instead of returning.
    TK_MemSet(buffer, 0, sizeof buffer);
    return status;
}

// Closes the digest taken over the body and compares it with the MIC in the context. The lengths
// are compared first, so that a MIC of another length fails without comparing the bytes.
int FinishDigestAndCompare(TK_PEMContext *ctx, const TK_LogHandler *log) {
    unsigned char digest[16];
    unsigned len = 0;
    int status = TK_DigestFinal(ctx->base.digest, digest, &len, sizeof digest, nullptr);
    if (status) return TK_ReportMapped("getting message digest final", status, TK_E_DATA, log);
    status =
        len == ctx->mic_len && !TK_MemCompare(digest, ctx->mic, len) ? 0 : TK_E_MESSAGE_SIGNATURE;
    TK_MemSet(digest, 0, sizeof digest);
    return status;
}

// Writes the lines in the order in which TK_ReadPEMBoundary and TK_ReadContentDomain expect them.
int WriteFrameStart(TK_TextStream *out, int process_type) {
    if (out->WriteLine(kBegin, out->user)) return TK_E_OUTPUT_IO;
    int status = TK_WriteProcType(out, process_type);
    return status ? status : TK_WriteContentDomain(out);
}

// ---- The re-encoding context of TK_DecryptPEMMessage ----

struct ReencodeContext {
    // Must stay the first member, as base must in TK_PEMContext: both handlers receive a
    // TK_MessageContext pointer and cast it back to this struct.
    TK_PEMContext pem;
    TK_Object *originator;  // issuer name
    // The serial number and signature are kept by value, so they are still there when the new
    // header is written after the old one has been read.
    unsigned char serial[64];
    unsigned int serial_len;
    unsigned char signature[128];
    unsigned int signature_len;
    TK_AIType private_type;
};

// The verify slot: keeps the originator and its decrypted signature, unchecked.
int SaveOriginatorSignature(TK_MessageContext *ctx, unsigned char *, unsigned int *digest_len,
                            unsigned int, const TK_Item *issuer, const TK_Item *serial,
                            TK_AlgorithmObject *algorithm, const unsigned char *signature,
                            unsigned int signature_len, const TK_DatabaseInterface *,
                            const TK_LogHandler *log, const TK_Surrender *s) {
    // The zero digest length says that no digest was recovered. Nothing on the re-encoding path
    // compares a MIC, so none is missed.
    ReencodeContext *r = reinterpret_cast<ReencodeContext *>(ctx);
    *digest_len = 0;
    // Keeps the copy below within the 64 bytes of the serial buffer; a longer number counts as a
    // malformed header.
    if (serial->len > sizeof r->serial) return TK_E_HEADER_SYNTAX;
    int status = TK_CreateNameFromDER(&r->originator, issuer, log);
    if (status) return status;
    TK_MemCopy(r->serial, serial->data, serial->len);
    r->serial_len = serial->len;
    TK_Item in = {const_cast<unsigned char *>(signature), signature_len};
    // The signature of an encrypted message is itself encrypted under the DEK, so the cipher is
    // started for decryption (0) first. Bad padding or a result over 128 bytes means that the
    // header is wrong, and is reported so.
    if ((status = TK_StartMessageDEK(ctx, 0, log)) ||
        (status = TK_DecryptData(ctx->dek, r->signature, &r->signature_len, sizeof r->signature,
                                 &in, nullptr, log, s)))
        return status == TK_E_PROTECTED_DATA || status == TK_E_OUTPUT_LEN ? TK_E_HEADER_SYNTAX
                                                                          : status;
    if ((status = TK_GetPrivateAlgorithmType(&r->private_type, algorithm, log))) return status;
    return 0;
}

// The sign slot: gives back what the verify slot kept.
int ReuseOriginatorSignature(TK_MessageContext *ctx, TK_Item *issuer, TK_Item *serial,
                             TK_AlgorithmObject *algorithm, unsigned char *signature,
                             unsigned int *signature_len, unsigned int max, const unsigned char *,
                             unsigned int, const TK_LogHandler *log, const TK_Surrender *) {
    // Relies on SaveOriginatorSignature having run on the same context, which holds because
    // TK_DecryptPEMMessage reads the old header before it writes the new one. The serial handed
    // back points into the context, so the context must outlive its use.
    ReencodeContext *r = reinterpret_cast<ReencodeContext *>(ctx);
    int status = TK_GetNameDER(&issuer->data, &issuer->len, r->originator, log);
    if (status) return status;
    *serial = {r->serial, r->serial_len};
    if (r->signature_len > max) return TK_E_OUTPUT_LEN;
    TK_MemCopy(signature, r->signature, r->signature_len);
    *signature_len = r->signature_len;
    // Gives the new header the same signature algorithm as the old one, since the signature bytes
    // are carried over unchanged.
    if ((status = TK_SetAlgorithmInfo(algorithm, r->private_type, nullptr)))
        return TK_ReportMapped("setting private algorithm", status, TK_E_DATA, log);
    return 0;
}

// The order is that of TK_MessageHandlers: sign first, then verify.
const TK_MessageHandlers kReencodeHandlers = {ReuseOriginatorSignature, SaveOriginatorSignature};

}  // namespace

int TK_WriteProcType(TK_TextStream *stream, int process_type) {
    // A CRL message is read, never written: no writer makes its body.
    if (process_type == TK_PEM_CRL) return TK_E_PROCESS_TYPE;
    // Stays null when the number matches no entry, which is how an unknown process type is caught.
    const char *keyword = nullptr;
    for (int i = 0; i < 5; i++)
        if (kKeywordTypes[i] == process_type) keyword = kKeywords[i];
    if (!keyword) return TK_E_PROCESS_TYPE;
    char line[64];
    // A return of 64 or more would mean a cut-off line. The longest keyword gives 12 + 21 = 33
    // characters, so this matters only if longer ones are added.
    if (snprintf(line, sizeof line, "Proc-Type:4,%s", keyword) >= int(sizeof line))
        return TK_E_PROCESS_TYPE;
    return stream->WriteLine(line, stream->user) ? TK_E_OUTPUT_IO : 0;
}

int TK_WriteContentDomain(TK_TextStream *stream) {
    return stream->WriteLine("Content-Domain:RFC822", stream->user) ? TK_E_OUTPUT_IO : 0;
}

int TK_ReadPEMBoundary(int *process_type, TK_TextStream *input) {
    char line[kLine];
    int status = input->ReadLine(line, sizeof line, input->user);
    // An end before any line gets its own code, so a caller can tell that no message is left from
    // a read that failed.
    if (status == TK_E_END_OF_STREAM) return TK_E_PEM_BEGIN;
    if (status) return TK_E_INPUT_IO;
    // Compares 27 characters, the length of the marker, so anything after it on the line is
    // ignored. These frames have no Proc-Type line, so the stream is left at the first line of
    // their contents.
    if (strncmp(line, "-----BEGIN CERTIFICATE-----", 27) == 0) {
        *process_type = TK_PEM_BEGIN_CERTIFICATE;
        return 0;
    }
    if (strncmp(line, "-----BEGIN CRL-----", 19) == 0) {
        *process_type = TK_PEM_BEGIN_CRL;
        return 0;
    }
    // The line just read opened the frame, so running out of input here is an input error and no
    // longer a missing message.
    if (input->ReadLine(line, sizeof line, input->user)) return TK_E_INPUT_IO;
    const char *p = line;
    if (MatchKeyword(&p, "Proc-Type:") || MatchKeyword(&p, "4") || MatchKeyword(&p, ","))
        return TK_E_HEADER_SYNTAX;
    for (int i = 0; i < 5; i++) {
        if (MatchKeyword(&p, kKeywords[i])) continue;
        // Text left after the keyword is an error at once, without trying the rest: "MIC-ONLYX"
        // matches MIC-ONLY and fails on the X.
        if (*p) return TK_E_HEADER_SYNTAX;
        *process_type = kKeywordTypes[i];
        return 0;
    }
    return TK_E_HEADER_SYNTAX;
}

int TK_ReadContentDomain(TK_TextStream *input) {
    char line[kLine];
    if (input->ReadLine(line, sizeof line, input->user)) return TK_E_INPUT_IO;
    const char *p = line;
    if (MatchKeyword(&p, "Content-Domain:") || MatchKeyword(&p, "RFC822") || *p)
        return TK_E_HEADER_SYNTAX;
    return 0;
}

int TK_CopyText(TK_TextStream *output, TK_TextStream *input, TK_AlgorithmObject *digest,
                const TK_LogHandler *log) {
    // The input is the plain text here, so its read failures are reported as TK_E_TEXT_IO and
    // write failures as TK_E_ENHANCED_TEXT_IO.
    return Copy(output, input, digest, false, log);
}

int TK_EncryptText(TK_TextStream *output, TK_TextStream *input, TK_AlgorithmObject *dek,
                   const TK_LogHandler *log) {
    unsigned char in[kPiece], out[kCipherRoom];
    int status = 0;
    for (;;) {
        unsigned n = 0, made = 0;
        int read = input->ReadBytes(in, &n, sizeof in, input->user);
        if (read == TK_E_END_OF_STREAM) {
            // The final call gives out the bytes the cipher was still holding back; without it the
            // end of the text would be lost.
            if ((status = TK_EncryptFinal(dek, out, &made, sizeof out, nullptr, nullptr)))
                status = TK_ReportMapped("encrypting text", status, TK_E_DATA, log);
            else if (made && output->WriteBytes(out, made, output->user))
                status = TK_E_ENHANCED_TEXT_IO;
            break;
        }
        if (read) {
            status = TK_E_TEXT_IO;
            break;
        }
        if ((status = TK_EncryptUpdate(dek, out, &made, sizeof out, in, n, nullptr, nullptr))) {
            status = TK_ReportMapped("encrypting text", status, TK_E_DATA, log);
            break;
        }
        // A short piece may not fill a cipher block, in which case nothing was made and there is
        // nothing to write yet.
        if (made && output->WriteBytes(out, made, output->user)) {
            status = TK_E_ENHANCED_TEXT_IO;
            break;
        }
    }
    TK_MemSet(in, 0, sizeof in);
    TK_MemSet(out, 0, sizeof out);
    return status;
}

int TK_DecryptText(TK_TextStream *output, TK_AlgorithmObject *dek, TK_AlgorithmObject *digest,
                   TK_TextStream *input, const TK_LogHandler *log) {
    unsigned char in[kPiece], out[kCipherRoom];
    int status = 0;
    // A flag ends the loop instead of a break, because the bytes from the final call still have to
    // pass through the digest and the output below.
    for (bool last = false; !last;) {
        unsigned n = 0, made = 0;
        int read = input->ReadBytes(in, &n, sizeof in, input->user);
        if (read == TK_E_END_OF_STREAM) {
            last = true;
            if ((status = TK_DecryptFinal(dek, out, &made, sizeof out, nullptr, nullptr))) {
                status = TK_ReportMapped("decrypting text final", status, TK_E_DATA, log);
                break;
            }
        } else if (read) {
            // The codes are the reverse of those in TK_EncryptText: the input is now the enhanced
            // stream and the output the plain text.
            status = TK_E_ENHANCED_TEXT_IO;
            break;
        } else if ((status =
                        TK_DecryptUpdate(dek, out, &made, sizeof out, in, n, nullptr, nullptr))) {
            status = TK_ReportMapped("decrypting text", status, TK_E_DATA, log);
            break;
        }
        // The digest is taken over the decrypted text, not the ciphertext, as the MIC covers the
        // text itself.
        if (digest && made && (status = TK_DigestUpdate(digest, out, made, nullptr))) {
            status = TK_ReportMapped("digesting decrypted text", status, TK_E_DATA, log);
            break;
        }
        if (output && made && output->WriteBytes(out, made, output->user)) {
            status = TK_E_TEXT_IO;
            break;
        }
    }
    TK_MemSet(in, 0, sizeof in);
    TK_MemSet(out, 0, sizeof out);
    return status;
}

// Works in layers: the body stream reads the input, and a Base64 or text stream decodes what comes
// through it. The header is read before the body because the digest, DEK and MIC needed for the
// body come from it. Text reaches output before the MIC is compared, so a caller must not rely on
// it until the result is 0.
int TK_ReadPEMMessage(TK_TextStream *output, unsigned int *me_index, TK_Object *you_set,
                      TK_Object *co_set, int *process_type, int *dek_code, int *digest_number,
                      TK_TextStream *input, TK_Object *me_set, const TK_DatabaseInterface *db,
                      const TK_LogHandler *log, const TK_Surrender *surrender) {
    TK_PEMBodyStream body;
    TK_Base64Stream base64;
    TK_PEMTextStream text;
    TK_InitPEMBodyStream(&body, input);
    TK_InitBase64Stream(&base64, &body.base);
    TK_InitPEMTextStream(&text, &body.base);
    int type = 0;
    int status = TK_ReadPEMBoundary(&type, &body.base);
    // Depends on the numeric order of the message types, with TK_PEM_MIC_ONLY the lowest and
    // TK_PEM_CRL the highest.
    if (status == 0 && (type < TK_PEM_MIC_ONLY || type > TK_PEM_CRL)) status = TK_E_PROCESS_TYPE;
    if (status == 0 && process_type) *process_type = type;
    // A CRL message carries no Content-Domain line, and below it has no body to check either.
    if (status == 0 && type != TK_PEM_CRL) status = TK_ReadContentDomain(&body.base);
    TK_PEMContext ctx;
    // Done even after a failure, so that the cleanup at the end finds an initialized context.
    TK_InitPEMContext(&ctx);
    ctx.base.you_set = you_set;
    ctx.base.me_set = me_set;
    ctx.base.co_set = co_set;
    ctx.base.kind = type == TK_PEM_CRL         ? TK_PEM_KIND_CRL
                    : type == TK_PEM_ENCRYPTED ? TK_PEM_KIND_ENCRYPTED
                                               : TK_PEM_KIND_SIGNED;
    // Only MIC-CLEAR carries its body as readable text; the other bodies are Base64.
    TK_TextStream *chosen = type == TK_PEM_MIC_CLEAR ? &text.base : &base64.base;
    if (status == 0) status = TK_ReadPEMHeader(&ctx, &body.base, db, log, surrender);
    if (status == 0 && type != TK_PEM_CRL) {
        if (digest_number)
            status = TK_GetDigestAlgorithmNumber(digest_number, ctx.base.digest, log);
        if (status == 0 && type == TK_PEM_ENCRYPTED) {
            // Stored before the body is decrypted, so it is set even if the body then fails. For
            // other message types the caller's value is left alone.
            if (me_index) *me_index = ctx.base.me_index;
            if (dek_code) status = TK_GetDEKCode(dek_code, ctx.base.dek, log);
            // Reading the header may already have used the DEK on the signature, so the cipher is
            // started again to begin the body from the IV.
            if (status == 0) status = TK_StartMessageDEK(&ctx.base, 0, log);
            if (status == 0)
                status = TK_DecryptText(output, ctx.base.dek, ctx.base.digest, chosen, log);
        } else if (status == 0) {
            status = Copy(output, chosen, ctx.base.digest, true, log);
        }
        if (status == 0) status = FinishDigestAndCompare(&ctx, log);
    }
    if (status == TK_E_PROTECTED_DATA)
        status = TK_Report("decrypting signature with DEK", status, TK_E_HEADER_SYNTAX, log);
    // The body copy reports just a failed enhanced stream; the decoding stream keeps the exact
    // cause in error, which has to be read before the streams are freed below.
    if (status == TK_E_ENHANCED_TEXT_IO) {
        int error = chosen == &text.base ? text.error : base64.error;
        if (error) status = error;
    }
    TK_FreePEMContext(&ctx);
    TK_FreeBase64Stream(&base64);
    TK_FreePEMTextStream(&text);
    return status;
}

int TK_WritePEMMessage(TK_TextStream *output, TK_TextStream *input, TK_Object *me_set,
                       unsigned int signer, TK_Object *you_set, int process_type, int dek_code,
                       int digest_number, TK_Object *random, const TK_LogHandler *log,
                       const TK_Surrender *surrender) {
    // Also a test on numeric order: the types from MIC-ONLY to ENCRYPTED can be written, the CRL
    // types cannot.
    if (process_type < TK_PEM_MIC_ONLY || process_type > TK_PEM_ENCRYPTED) return TK_E_PROCESS_TYPE;
    TK_Base64Stream base64;
    TK_PEMTextStream text;
    TK_InitBase64Stream(&base64, output);
    TK_InitPEMTextStream(&text, output);
    TK_TextStream *body = process_type == TK_PEM_MIC_CLEAR ? &text.base : &base64.base;
    // The frame goes out before any key work, so a later failure leaves an unfinished message in
    // output.
    int status = WriteFrameStart(output, process_type);
    TK_PEMContext ctx;
    TK_InitPEMContext(&ctx);
    ctx.base.me_set = me_set;
    ctx.base.me_index = signer;
    ctx.base.you_set = you_set;
    ctx.base.kind = process_type == TK_PEM_ENCRYPTED ? TK_PEM_KIND_ENCRYPTED : TK_PEM_KIND_SIGNED;
    // The DEK has to exist before the header is written, since the header carries it to the
    // recipients in their envelopes.
    if (status == 0 && process_type == TK_PEM_ENCRYPTED)
        status = TK_GenerateMessageDEK(&ctx.base, dek_code, random, log, surrender);
    if (status == 0) status = TK_AddSenderCertificates(&ctx.base, log);
    if (status == 0) status = TK_StartMessageDigest(&ctx.base, digest_number, log);
    if (status == 0) status = TK_WritePEMHeader(&ctx, output, input, random, log, surrender);
    // The header, which holds the MIC, stands ahead of the body, so the input is gone through
    // twice. It must therefore be a stream that can be rewound.
    if (status == 0 && input->Rewind(input->user)) status = TK_E_TEXT_IO;
    if (status == 0) {
        if (process_type == TK_PEM_ENCRYPTED) {
            status = TK_StartMessageDEK(&ctx.base, 1, log);
            if (status == 0) status = TK_EncryptText(body, input, ctx.base.dek, log);
        } else {
            // No digest is passed, as the MIC is already in the header by now.
            status = TK_CopyText(body, input, nullptr, log);
        }
    }
    // Writes out a last incomplete Base64 group. It must come before the end line, or those
    // characters would land after it or be lost.
    if (status == 0 && process_type != TK_PEM_MIC_CLEAR) status = TK_FinishBase64Stream(&base64);
    if (status == 0 && output->WriteLine(kEnd, output->user)) status = TK_E_OUTPUT_IO;
    if (status == TK_E_ENHANCED_TEXT_IO) {
        int error = body == &text.base ? text.error : base64.error;
        if (error) status = error;
    }
    TK_FreePEMContext(&ctx);
    TK_FreeBase64Stream(&base64);
    TK_FreePEMTextStream(&text);
    return status;
}

// Turns an encrypted message into a signed one without checking or renewing the signature: the
// handlers above lift it out of the old header and put it into the new one. The body is decrypted
// and written again as Base64 or as text.
int TK_DecryptPEMMessage(TK_TextStream *output, TK_TextStream *input, int process_type,
                         TK_Object *me_set, const TK_LogHandler *log,
                         const TK_Surrender *surrender) {
    if (process_type != TK_PEM_MIC_ONLY && process_type != TK_PEM_MIC_CLEAR)
        return TK_E_PROCESS_TYPE;
    TK_PEMBodyStream body;
    TK_Base64Stream in64, out64;
    TK_PEMTextStream outtext;
    TK_InitPEMBodyStream(&body, input);
    TK_InitBase64Stream(&in64, &body.base);
    TK_InitBase64Stream(&out64, output);
    TK_InitPEMTextStream(&outtext, output);
    TK_TextStream *out_body = process_type == TK_PEM_MIC_ONLY ? &out64.base : &outtext.base;
    int type = 0;
    int status = TK_ReadPEMBoundary(&type, &body.base);
    if (status == 0 && type != TK_PEM_ENCRYPTED) status = TK_E_HEADER_SYNTAX;
    if (status == 0) status = TK_ReadContentDomain(&body.base);
    // Comes after the input's own frame has been accepted, so a message of the wrong type produces
    // no output.
    if (status == 0) status = WriteFrameStart(output, process_type);
    ReencodeContext ctx;
    // Must come before TK_InitPEMContext, whose settings it would otherwise wipe. It also leaves
    // originator null in case the header fails before a name is made.
    TK_MemSet(&ctx, 0, sizeof ctx);
    TK_InitPEMContext(&ctx.pem);
    ctx.pem.base.me_set = me_set;
    ctx.pem.base.kind = TK_PEM_KIND_ENCRYPTED;
    ctx.pem.base.handlers = &kReencodeHandlers;
    if (status == 0) status = TK_ReadPEMHeader(&ctx.pem, &body.base, nullptr, log, surrender);
    if (status == 0) {
        // The same context now serves to write: the kind changes to signed, so that the new header
        // is made for an unencrypted message. No input or random object is needed, as the
        // signature is reused instead of computed.
        ctx.pem.base.kind = TK_PEM_KIND_SIGNED;
        status = TK_WritePEMHeader(&ctx.pem, output, nullptr, nullptr, log, surrender);
    }
    if (status == 0) status = TK_StartMessageDEK(&ctx.pem.base, 0, log);
    // The null digest means the MIC is not checked here; that is left to whoever reads the
    // resulting message.
    if (status == 0) status = TK_DecryptText(out_body, ctx.pem.base.dek, nullptr, &in64.base, log);
    if (status == 0 && process_type == TK_PEM_MIC_ONLY) status = TK_FinishBase64Stream(&out64);
    if (status == 0 && output->WriteLine(kEnd, output->user)) status = TK_E_OUTPUT_IO;
    if (status == TK_E_ENHANCED_TEXT_IO && in64.error) status = in64.error;
    if (status == TK_E_TEXT_IO) {
        int error = out_body == &out64.base ? out64.error : outtext.error;
        // The output stream is plain text in the eyes of TK_DecryptText, so a general
        // enhanced-stream code from it would point at the wrong side and is not passed on.
        if (error && error != TK_E_ENHANCED_TEXT_IO) status = error;
    }
    TK_DestroyName(&ctx.originator);
    // The signature was encrypted in the original message, so its decrypted copy is wiped.
    TK_MemSet(ctx.signature, 0, sizeof ctx.signature);
    TK_FreePEMContext(&ctx.pem);
    TK_FreeBase64Stream(&in64);
    TK_FreeBase64Stream(&out64);
    TK_FreePEMTextStream(&outtext);
    return status;
}
