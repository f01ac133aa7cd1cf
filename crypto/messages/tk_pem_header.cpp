// The PEM encapsulated header: the line codec, and the fields each process
// type writes and accepts.
#include <cstdarg>
#include <cstring>

#include "crypto/core/tk_textbuf.h"
#include "crypto/messages/tk_pem.h"
#include "crypto/messages/tk_random.h"

namespace {

// kReaderLine is the size of the reader's line buffer. kMaxValue bounds one decoded token, counted
// after white space is dropped, so a value folded over many lines is still limited as a whole.
enum { kReaderLine = 1001, kMaxValue = 32767 };

// These lists end with a null pointer. The writer uses them to turn an algorithm object into its
// name for a field, and the reader uses the same lists to turn the name back into an algorithm, so
// an entry added here is both written and accepted.
const TK_AIType kDEKNames[] = {TK_AI_DES_CBC_PEM, TK_AI_RC2_CBC_PEM, nullptr};
const TK_AIType kDigestNames[] = {TK_AI_RSA_MD2_PEM, TK_AI_RSA_MD5_PEM, nullptr};
// The side decides which RSA list applies. The signer names its signature algorithm through the
// private list and the reader sets the same name up through the public one. Opening a DEK envelope
// again takes the private list.
const TK_AIType kPrivateRSAName[] = {TK_AI_RSAPrivate_PEM, nullptr};
const TK_AIType kPublicRSAName[] = {TK_AI_RSAPublic_PEM, nullptr};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Does nothing. Pool passes its address when it creates the object.
void PoolTag(void *) {}

// Scoped owner of the memory that decoded field values live in. What is allocated from o is
// released when the Pool leaves scope, so a value that must outlast a loop round or block has to
// come from a longer-lived Pool. The constructor cannot return an error, so check status before
// using o.
struct Pool {
    TK_Object *o = nullptr;
    int status;
    Pool() { status = TK_CreateObject(&o, nullptr, 1, PoolTag); }
    ~Pool() { TK_DestroyObject(&o); }
};

// ---- Writing ----

int FlushLine(TK_HeaderWriter *w) {
    // PutHeaderText stops at 65 characters, so the terminator lands at index 65 at the latest, the
    // last byte of the buffer.
    w->line[w->length] = 0;
    int status = w->out->WriteLine(w->line, w->out->user);
    // The line is emptied even when the write failed; the caller sees the failure in the status.
    w->length = 0;
    return status ? TK_E_OUTPUT_IO : 0;
}

// Encodes in pieces and hands each to TK_PutHeaderText, which does the folding, so no buffer for
// the whole value is needed. A length of 0 writes nothing and succeeds.
int PutBase64(TK_HeaderWriter *w, const unsigned char *data, unsigned len) {
    TK_AlgorithmObject *coder = nullptr;
    int status = TK_CreateAlgorithm(&coder) ? TK_E_MEMORY : 0;
    if (status == 0 && (TK_SetAlgorithmInfo(coder, TK_AI_Base64, nullptr) || TK_EncodeInit(coder)))
        status = TK_E_DATA;
    // 48 input bytes become 64 characters, and the final call may add up to 8 more: 64 + 8 = 72.
    char text[72];
    // 48 is a multiple of 3, so padding can arise only in the last piece. A value of 100 bytes
    // goes in as 48, 48 and 4 and comes to 136 characters.
    for (unsigned at = 0; status == 0 && at < len; at += 48) {
        unsigned piece = len - at < 48 ? len - at : 48;
        unsigned made = 0, last = 0;
        if (TK_EncodeUpdate(coder, reinterpret_cast<unsigned char *>(text), &made, 64, data + at,
                            piece) ||
            (at + piece == len &&
             TK_EncodeFinal(coder, reinterpret_cast<unsigned char *>(text) + made, &last, 8)))
            status = TK_E_DATA;
        else status = TK_PutHeaderText(w, text, made + last);
    }
    TK_DestroyAlgorithm(&coder);
    return status;
}

// ---- Reading ----

int NextLine(TK_HeaderReader *r) {
    // Position 0 is also the mark for "at the start of a line", which TK_ReadFieldName insists on.
    r->position = 0;
    // Once the input has ended the stream is not asked again; each further call gives an empty
    // line, which reads as the end of the header.
    if (r->ended) {
        r->line[0] = 0;
        return 0;
    }
    int status = r->in->ReadLine(r->line, kReaderLine, r->in->user);
    // Running out of input is not an error here. Whether the header may stop at this point is
    // decided by the field parsers.
    if (status == TK_E_END_OF_STREAM) {
        r->ended = 1;
        r->line[0] = 0;
        return 0;
    }
    return status ? TK_E_INPUT_IO : 0;
}

// True for an empty line too, so a line of nothing but blanks ends the header just as an empty one
// does.
bool Blank(const char *s) {
    for (; *s; s++)
        if (!IsWhite(*s)) return false;
    return true;
}

// The next token of the current field up to the terminator (',' or ':'),
// or to the end of the field ('n'), blanks removed wherever they are.
int ReadToken(TK_HeaderReader *r, TK_TextBuf *out, char terminator) {
    // Failures of the buffer are not checked one by one; they gather in out->failed, which is
    // tested when the token is complete.
    TK_TextReserve(out, 0);
    for (;;) {
        char c = r->line[r->position];
        if (c == 0) {
            // Finding the end of a field takes one line of lookahead: the line that does not
            // continue it stays in the reader as the next field, or as the blank line that ends
            // the header. Nothing after that blank line is read, so the stream is left at the
            // message body.
            int status = NextLine(r);
            if (status) return status;
            // A line that begins with white space continues the field.
            if (r->ended || !IsWhite(r->line[0]) || Blank(r->line)) {
                r->position = 0;
                // A field may end here only if the caller asked for its last value. If a comma or
                // colon was still expected, a value is absent and the header is malformed.
                return terminator == 'n' ? (out->failed ? TK_E_MEMORY : 0) : TK_E_HEADER_SYNTAX;
            }
            continue;
        }
        r->position++;
        // Dropping white space also removes the blank that folding put in, so "AB" followed by a
        // line " CD" gives "ABCD".
        if (IsWhite(c)) continue;
        // With terminator 'n' a comma or colon is ordinary data and goes into the token.
        if (terminator != 'n' && c == terminator) return out->failed ? TK_E_MEMORY : 0;
        // Exactly 32767 characters are accepted; the next one fails.
        if (out->len >= kMaxValue) return TK_E_OVER_32K;
        TK_TextAppendChar(out, c);
    }
}

// Returns -1 for anything but 0-9 and A-F. Lower-case digits are refused, in line with the
// upper-case digits the writer produces.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes a token into a block of the pool. The block is not freed on failure, since it goes with
// the pool, and out is set only on success.
int DecodeBase64(TK_Item *out, TK_Object *pool, const TK_TextBuf &text, const TK_LogHandler *log) {
    void *block = nullptr;
    // Three bytes for each full group of four characters, plus three to spare for an incomplete
    // group. For 136 characters this is 34 * 3 + 3 = 105 bytes.
    unsigned room = text.len / 4 * 3 + 3;
    int status = TK_ObjectAlloc(&block, room, pool);
    if (status) return status;
    TK_AlgorithmObject *coder = nullptr;
    if (TK_CreateAlgorithm(&coder)) return TK_E_MEMORY;
    unsigned made = 0, last = 0;
    unsigned char *bytes = static_cast<unsigned char *>(block);
    status = TK_SetAlgorithmInfo(coder, TK_AI_Base64, nullptr);
    if (status == 0) status = TK_DecodeInit(coder);
    // A coder that cannot be set up is reported as a data error, while text it refuses is reported
    // as a header syntax error, because that text came from the message.
    if (status) status = TK_ReportMapped("reading 1113 header field", status, TK_E_DATA, log);
    else if ((status = TK_DecodeUpdate(coder, bytes, &made, room,
                                       reinterpret_cast<unsigned char *>(text.data), text.len)))
        status = TK_ReportMapped("decoding 1113 header field", status, TK_E_HEADER_SYNTAX, log);
    else if ((status = TK_DecodeFinal(coder, bytes + made, &last, room - made)))
        status =
            TK_ReportMapped("decoding 1113 header field final", status, TK_E_HEADER_SYNTAX, log);
    TK_DestroyAlgorithm(&coder);
    if (status) return status;
    *out = {bytes, made + last};
    return 0;
}

// A hexadecimal number in upper-case digits as big-endian bytes.
int DecodeHexNumber(TK_Item *out, TK_Object *pool, const TK_TextBuf &text) {
    // Leading zeros are skipped, so "00ABC" becomes the two bytes 0A BC, and "00" becomes an item
    // of length 0. That matches the writer, which prints an empty number as "00".
    unsigned start = 0;
    while (start < text.len && text.data[start] == '0') start++;
    unsigned digits = text.len - start;
    for (unsigned i = start; i < text.len; i++)
        if (HexDigit(text.data[i]) < 0) return TK_E_HEADER_SYNTAX;
    // A number of zeros is valid, but a field with no digits at all is not.
    if (text.len == 0) return TK_E_HEADER_SYNTAX;
    void *block = nullptr;
    // The extra byte rounds an odd digit count up (3 digits need 2 bytes) and keeps the request
    // above zero when all the digits were zeros.
    int status = TK_ObjectAlloc(&block, digits / 2 + 1, pool);
    if (status) return status;
    unsigned char *bytes = static_cast<unsigned char *>(block);
    unsigned n = 0, i = start;
    // With an odd count the first digit gets a byte of its own, so the rest pairs up evenly and
    // the loop below never reads past the end.
    if (digits % 2) bytes[n++] = (unsigned char)HexDigit(text.data[i++]);
    for (; i < text.len; i += 2)
        bytes[n++] = (unsigned char)(HexDigit(text.data[i]) << 4 | HexDigit(text.data[i + 1]));
    *out = {bytes, n};
    return 0;
}

// ---- Fields ----

int WriteIdentifier(TK_HeaderWriter *w, const char *field, const TK_Item &issuer,
                    const TK_Item &serial) {
    // The field name stands on a line of its own, then the issuer in base64 with a comma, then the
    // serial in hex, the last two on lines that begin with a blank. The reader takes this back
    // with the format "a,bn".
    int status = TK_WriteFieldValues(w, "sn", field);
    if (status == 0) status = TK_WriteFieldValues(w, " r,n", issuer.data, &issuer.len);
    if (status == 0) status = TK_WriteFieldValues(w, " hn", serial.data, &serial.len);
    return status;
}

int WriteKeyInfo(TK_HeaderWriter *w, const unsigned char *key, unsigned len) {
    // The capitals R, S and A are not directives, so they are written as they stand.
    int status = TK_WriteFieldValues(w, "s RSA,n", "Key-Info:");
    return status ? status : TK_WriteFieldValues(w, " rn", key, &len);
}

// Recipient-ID-Asymmetric and Key-Info for recipients first to the end of the you set.
int WriteRecipients(TK_HeaderWriter *w, TK_PEMContext *ctx, TK_Object *random,
                    const TK_LogHandler *log, const TK_Surrender *s) {
    unsigned count = 0;
    TK_GetYouSetCount(&count, ctx->base.you_set);
    // The generator is obtained from random and is not destroyed here, unlike keyenc, which is
    // created afresh for each recipient.
    TK_AlgorithmObject *generator = nullptr;
    int status = TK_GetRandomAlgorithm(&generator, random);
    if (status) return status;
    for (unsigned n = 0; n < count; n++) {
        TK_AlgorithmObject *keyenc = nullptr;
        if (TK_CreateAlgorithm(&keyenc)) return TK_E_MEMORY;
        TK_Item issuer, serial;
        unsigned char key[128];
        unsigned len = 0;
        status = TK_MakeRecipientInfo(&ctx->base, &issuer, &serial, keyenc, key, &len, sizeof key,
                                      n, generator, log, s);
        // A recipient that comes back without an issuer is left out: no fields are written for it
        // and the loop goes on.
        if (status == 0 && issuer.data) {
            status = WriteIdentifier(w, "Recipient-ID-Asymmetric: ", issuer, serial);
            if (status == 0) status = WriteKeyInfo(w, key, len);
        }
        TK_DestroyAlgorithm(&keyenc);
        if (status) return TK_Report("formatting PEM recipient field", status, TK_E_DATA, log);
    }
    return 0;
}

// Writes the fields in the order ParsePEMHeader demands: DEK-Info, originator, the originator's
// own Key-Info, issuer certificates, MIC-Info, recipients, blank line. Moving one breaks reading,
// as the parser does not search for fields.
int FormatHeader(TK_HeaderWriter *w, TK_PEMContext *ctx, TK_TextStream *input, TK_Object *random,
                 const TK_LogHandler *log, const TK_Surrender *s) {
    TK_MessageContext *m = &ctx->base;
    bool encrypted = m->kind == TK_PEM_KIND_ENCRYPTED;
    int status;
    // The MIC is computed first because the signature covers it. Without an input the MIC and
    // length already in ctx are signed, so the caller must have filled them.
    if (input) {
        if ((status = TK_CopyText(nullptr, input, m->digest, log))) return status;
        if ((status = TK_DigestFinal(m->digest, ctx->mic, &ctx->mic_len, sizeof ctx->mic, nullptr)))
            return TK_ReportMapped("getting message digest final", status, TK_E_DATA, log);
    }
    TK_AlgorithmObject *sigalg = nullptr;
    if (TK_CreateAlgorithm(&sigalg)) return TK_E_MEMORY;
    unsigned char signature[136];
    unsigned sig_len = 0;
    TK_Item issuer = {}, serial = {};
    // Signing comes before any field is written, because it supplies the issuer and serial for the
    // originator field and the algorithm named in MIC-Info.
    status = m->handlers->sign(m, &issuer, &serial, sigalg, signature, &sig_len, sizeof signature,
                               ctx->mic, ctx->mic_len, log, s);
    void *text = nullptr;
    if (status == 0 && encrypted) {
        if ((status = TK_GetAlgorithmFromList(&text, m->dek, kDEKNames)))
            status = TK_ReportMapped("formatting PEM message header", status, TK_E_DATA, log);
        else status = TK_WriteFieldValues(w, "s sn", "DEK-Info:", text);
    }
    // If the signer's certificate is among the message's certificates it is written whole and
    // names the originator by itself; otherwise, or without a certificate list, issuer and serial
    // are written.
    int found = 0;
    unsigned originator = 0;
    if (status == 0 && m->certs)
        status = TK_FindCertInList(&found, &originator, m->certs, &issuer, &serial, log);
    if (status == 0) {
        if (found) status = TK_WriteCertField(w, m, originator, "Originator-Certificate:");
        else status = WriteIdentifier(w, "Originator-ID-Asymmetric:", issuer, serial);
    }
    if (status == 0 && encrypted) {
        // An index equal to the you-set count lies one past the last recipient and asks for the
        // originator's own copy of the key. With 3 recipients, 0 to 2 are theirs and 3 is the
        // originator's. If no issuer comes back, no Key-Info is written; otherwise it needs no
        // identifier, as the originator field just before it serves as one.
        unsigned count = 0;
        TK_GetYouSetCount(&count, m->you_set);
        TK_AlgorithmObject *generator = nullptr;
        TK_AlgorithmObject *keyenc = nullptr;
        TK_Item me_issuer, me_serial;
        unsigned char key[128];
        unsigned len = 0;
        status = TK_GetRandomAlgorithm(&generator, random);
        if (status == 0 && TK_CreateAlgorithm(&keyenc)) status = TK_E_MEMORY;
        if (status == 0)
            status = TK_MakeRecipientInfo(m, &me_issuer, &me_serial, keyenc, key, &len, sizeof key,
                                          count, generator, log, s);
        if (status == 0 && me_issuer.data) status = WriteKeyInfo(w, key, len);
        TK_DestroyAlgorithm(&keyenc);
    }
    unsigned cert_count = 0;
    if (status == 0 && m->certs) TK_GetCertListCount(&cert_count, m->certs);
    // The originator's certificate is skipped here when it has already gone out as
    // Originator-Certificate. Without a list the count stays 0 and nothing is written.
    for (unsigned i = 0; status == 0 && i < cert_count; i++)
        if (!found || i != originator) status = TK_WriteCertField(w, m, i, "Issuer-Certificate:");
    void *digest_name = nullptr;
    void *sig_name = nullptr;
    if (status == 0 && ((status = TK_GetAlgorithmFromList(&digest_name, m->digest, kDigestNames)) ||
                        (status = TK_GetAlgorithmFromList(&sig_name, sigalg, kPrivateRSAName))))
        status = TK_ReportMapped("formatting PEM message header", status, TK_E_DATA, log);
    if (status == 0) status = TK_WriteFieldValues(w, "s s,s,n", "MIC-Info:", digest_name, sig_name);
    if (status == 0) status = TK_WriteFieldValues(w, " rn", signature, &sig_len);
    if (status == 0 && encrypted) {
        TK_YouSetAddFunction add = nullptr;
        void *user = nullptr;
        TK_GetYouSetAddFunction(&add, &user, m->you_set);
        if (!add) {
            status = WriteRecipients(w, ctx, random, log, s);
        } else {
            // Batches from the add function until it leaves the you set empty.
            for (;;) {
                // Each batch replaces the one before, so a recipient is not written again in the
                // next round.
                TK_RemoveYouSetEntries(m->you_set, 0);
                if ((status = add(m->you_set, user, log, s))) {
                    status = TK_Report("calling you set add function", status, TK_E_CHAIN, log);
                    break;
                }
                unsigned count = 0;
                TK_GetYouSetCount(&count, m->you_set);
                if (count == 0 || (status = WriteRecipients(w, ctx, random, log, s))) break;
            }
            // This also runs after a failure, so the last batch does not stay in the you set.
            TK_RemoveYouSetEntries(m->you_set, 0);
        }
    }
    // The current line is empty at this point, so this writes the blank line that ends the header.
    if (status == 0) status = TK_WriteFieldValues(w, "n");
    TK_MemSet(signature, 0, sizeof signature);
    TK_DestroyAlgorithm(&sigalg);
    return status;
}

// Adds a certificate from a field to the context's list.
int ReadCertField(TK_HeaderReader *r, TK_MessageContext *m, unsigned *position, bool crl,
                  const TK_LogHandler *log) {
    // The DER bytes live in this local pool and are gone when the function returns. The position
    // argument may be null when the caller does not need to know where the certificate went.
    Pool pool;
    if (pool.status) return pool.status;
    TK_Item der;
    int status = TK_ReadFieldValues(r, "an", log, pool.o, &der);
    if (status) return status;
    return crl ? TK_AddMessageCRL(m, position, &der, log)
               : TK_AddMessageCert(m, position, &der, log);
}

// The certificate and CRL fields may come in any order and number, and any other name is a syntax
// error. Importing waits until the whole header has been read.
int ParseCRLHeader(TK_HeaderReader *r, TK_PEMContext *ctx, const TK_DatabaseInterface *db,
                   const TK_LogHandler *log, const TK_Surrender *s) {
    for (;;) {
        char name[80];
        int status = TK_ReadFieldName(name, r);
        if (status) return status;
        if (!name[0]) break;
        bool crl = strcmp(name, "CRL:") == 0;
        if (!crl && strcmp(name, "Originator-Certificate:") && strcmp(name, "Issuer-Certificate:"))
            return TK_E_HEADER_SYNTAX;
        status = ReadCertField(r, &ctx->base, nullptr, crl, log);
        // After these errors the reader's place in the header can no longer be relied on, so they
        // end the read. Other errors concern one certificate or CRL: they go to TK_Warn, and a
        // zero answer lets the loop go on with the next field.
        if (status == TK_E_HEADER_SYNTAX || status == TK_E_INPUT_IO || status == TK_E_OVER_32K)
            return status;
        if (status && (status = TK_Warn(
                           crl ? "parsing CRL in CRL header" : "parsing certificate in CRL header",
                           status, log)))
            return status;
    }
    return TK_ImportMessageCerts(&ctx->base, db, log, s);
}

// A recipient named in a header: matched against the me set; the first
// match opens the DEK envelope.
int TakeRecipient(TK_PEMContext *ctx, int *matched, const TK_Item &issuer, const TK_Item &serial,
                  const char *alg_name, const TK_Item &key, const TK_LogHandler *log,
                  const TK_Surrender *s) {
    // The old value is kept because matching updates the flag. Comparing the two shows whether
    // this recipient made the first match; a second matching entry leaves the opened DEK as it is.
    int was = *matched;
    int status = TK_MatchRecipient(&ctx->base, matched, &issuer, &serial, log);
    // The issuer bytes came from the header, so bad encoding in them counts as a header syntax
    // error.
    if (status) return status == TK_E_BER_ENCODING ? TK_E_HEADER_SYNTAX : status;
    if (!was && *matched) {
        status = TK_OpenDEKEnvelope(&ctx->base, alg_name, kPrivateRSAName, &key, log, s);
        if (status == TK_E_PROTECTED_DATA) status = TK_E_HEADER_SYNTAX;
    }
    return status;
}

// Takes the fields strictly in sequence, with name holding the one field read ahead. An optional
// field is handled if name matches and otherwise left for the next test, so each branch that uses
// a field must read the next name before it goes on.
int ParsePEMHeader(TK_HeaderReader *r, TK_PEMContext *ctx, const TK_DatabaseInterface *db,
                   const TK_LogHandler *log, const TK_Surrender *s) {
    TK_MessageContext *m = &ctx->base;
    bool encrypted = m->kind == TK_PEM_KIND_ENCRYPTED;
    Pool keep;  // the originator and the MIC live to the end
    if (keep.status) return keep.status;
    char name[80];
    int status;
    // DEK-Info must come first because the algorithm has to be set before an envelope holding its
    // key can be opened.
    if (encrypted) {
        if ((status = TK_ExpectHeaderField(r, "DEK-Info:"))) return status;
        char *dek = nullptr;
        if ((status = TK_ReadFieldValues(r, "sn", log, keep.o, &dek))) return status;
        if ((status = TK_SetMessageDEKFromList(m, dek, kDEKNames, log))) return status;
    }
    if ((status = TK_ReadFieldName(name, r))) return status;
    TK_Item issuer = {}, serial = {};
    if (strcmp(name, "Originator-ID-Asymmetric:") == 0) {
        if ((status = TK_ReadFieldValues(r, "a,bn", log, keep.o, &issuer, keep.o, &serial)))
            return status;
    } else if (strcmp(name, "Originator-Certificate:") == 0) {
        unsigned position = 0;
        // Unlike a bad issuer certificate, a bad originator certificate ends the read, since
        // verifying needs the issuer and serial taken from it.
        if ((status = ReadCertField(r, m, &position, false, log)))
            return TK_Report("parsing originator certificate", status, TK_E_HEADER_SYNTAX, log);
        TK_Object *cert = nullptr;
        const TK_CertInnerFields *rec;
        TK_GetCertListItem(&cert, nullptr, m->certs, position);
        if ((status = TK_GetCertTBSRecord(&rec, cert, log))) return status;
        // These point into the certificate's record and are not copied into keep, so that record
        // has to stay valid until verify is called at the end.
        issuer = rec->issuer;
        serial = rec->serial;
    } else {
        return TK_E_HEADER_SYNTAX;
    }
    int matched = 0;
    if ((status = TK_ReadFieldName(name, r))) return status;
    // A Key-Info directly after the originator belongs to the originator, so it is matched with
    // the originator's issuer and serial. This lets senders open their own messages.
    if (strcmp(name, "Key-Info:") == 0) {
        if (!encrypted) return TK_E_HEADER_SYNTAX;
        Pool pool;
        char *alg = nullptr;
        TK_Item key;
        if ((status = pool.status) ||
            (status = TK_ReadFieldValues(r, "s,an", log, pool.o, &alg, pool.o, &key)) ||
            (status = TakeRecipient(ctx, &matched, issuer, serial, alg, key, log, s)))
            return status;
        if ((status = TK_ReadFieldName(name, r))) return status;
    }
    while (strcmp(name, "Issuer-Certificate:") == 0) {
        status = ReadCertField(r, m, nullptr, false, log);
        if (status == TK_E_HEADER_SYNTAX || status == TK_E_INPUT_IO || status == TK_E_OVER_32K)
            return status;
        if (status && (status = TK_Warn("parsing issuer certificate", status, log))) return status;
        if ((status = TK_ReadFieldName(name, r))) return status;
    }
    if (strcmp(name, "MIC-Info:")) return TK_E_HEADER_SYNTAX;
    char *digest_name = nullptr;
    char *sig_name = nullptr;
    TK_Item mic = {};
    if ((status = TK_ReadFieldValues(r, "s,s,an", log, keep.o, &digest_name, keep.o, &sig_name,
                                     keep.o, &mic)))
        return status;
    TK_AlgorithmObject *sigalg = nullptr;
    if (TK_CreateAlgorithm(&sigalg)) return TK_E_MEMORY;
    // Destroys sigalg on each of the many returns below.
    struct Destroy {
        TK_AlgorithmObject **a;
        ~Destroy() { TK_DestroyAlgorithm(a); }
    } destroy = {&sigalg};
    if ((status = TK_SetAlgorithmFromList(sigalg, sig_name, kPublicRSAName)))
        return TK_ReportMapped("reading digest encryption algorithm", status, TK_E_HEADER_SYNTAX,
                               log);
    if ((status = TK_SetMessageDigestFromList(m, digest_name, kDigestNames, log))) return status;
    // The digest has to be started before the message text is read, and its algorithm is known
    // only once MIC-Info has been parsed.
    if ((status = TK_DigestInit(m->digest, nullptr, TK_ToolkitChooser, nullptr)))
        return TK_ReportMapped("initializing digest algorithm", status, TK_E_DIGEST_ALG_UNSUPPORTED,
                               log);
    for (;;) {
        if ((status = TK_ReadFieldName(name, r))) return status;
        if (!name[0]) break;
        if (!encrypted || strcmp(name, "Recipient-ID-Asymmetric:")) return TK_E_HEADER_SYNTAX;
        // Each round has its own pool, so a long recipient list does not pile up memory. The
        // values are used up by TakeRecipient within the round.
        Pool pool;
        TK_Item rissuer, rserial, key;
        char *alg = nullptr;
        if ((status = pool.status) ||
            (status = TK_ReadFieldValues(r, "a,bn", log, pool.o, &rissuer, pool.o, &rserial)) ||
            (status = TK_ExpectHeaderField(r, "Key-Info:")) ||
            (status = TK_ReadFieldValues(r, "s,an", log, pool.o, &alg, pool.o, &key)) ||
            (status = TakeRecipient(ctx, &matched, rissuer, rserial, alg, key, log, s)))
            return status;
    }
    // Importing comes before the recipient test, so the certificates reach the import step even
    // when the message is addressed to someone else.
    if ((status = TK_ImportMessageCerts(m, db, log, s))) return status;
    if (encrypted) {
        if (!matched) return TK_E_NOT_RECIPIENT;
        // The key was set by the envelope opened in TakeRecipient, so this must follow the match.
        // It comes before verify, which is handed the same context.
        if ((status = TK_StartMessageDEK(m, 0, log))) return status;
    }
    // Here ctx->mic is an output buffer, passed with its size. The body has not been read yet, so
    // nothing at this point says whether the text agrees with the signature.
    return m->handlers->verify(m, ctx->mic, &ctx->mic_len, sizeof ctx->mic, &issuer, &serial,
                               sigalg, mic.data, mic.len, db, log, s);
}

}  // namespace

void TK_InitHeaderWriter(TK_HeaderWriter *writer, TK_TextStream *out) {
    TK_MemSet(writer, 0, sizeof *writer);
    writer->out = out;
}

int TK_InitHeaderReader(TK_HeaderReader *reader, TK_TextStream *in) {
    // Clearing first makes TK_FreeHeaderReader valid even if the allocation fails. If reading the
    // first line fails, the buffer stays allocated, so the caller must free the reader after an
    // error as well.
    TK_MemSet(reader, 0, sizeof *reader);
    reader->in = in;
    reader->line = static_cast<char *>(TK_Alloc(kReaderLine));
    if (!reader->line) return TK_E_MEMORY;
    return NextLine(reader);
}

void TK_FreeHeaderReader(TK_HeaderReader *reader) {
    if (reader->line) {
        // The line may hold header data such as keys and signatures, so it is wiped before
        // release. The pointer is then cleared, which makes a second call harmless; the stream is
        // left to the caller.
        TK_MemSet(reader->line, 0, kReaderLine);
        TK_Free(reader->line);
        reader->line = nullptr;
    }
}

int TK_PutHeaderText(TK_HeaderWriter *writer, const char *text, unsigned int len) {
    for (unsigned i = 0; i < len; i++) {
        // The line is flushed when a further character arrives, not when it fills, so text of
        // exactly 65 characters leaves no empty continuation line. A blank and 136 base64
        // characters give lines of 65, 65 and 9 characters, where each continuation spends its
        // first place on the blank.
        if (writer->length >= 65) {
            int status = FlushLine(writer);
            if (status) return status;
            writer->line[writer->length++] = ' ';
        }
        writer->line[writer->length++] = text[i];
    }
    return 0;
}

int TK_WriteFieldValues(TK_HeaderWriter *writer, const char *format, const void *a, const void *b,
                        const void *c) {
    // Arguments are used up from left to right: s takes one, h and r take two each. A format may
    // therefore need no more than three, as in "s s,s,n".
    const void *args[3] = {a, b, c};
    unsigned next = 0;
    int status = 0;
    for (const char *f = format; status == 0 && *f; f++) {
        switch (*f) {
        case 's': {
            const char *text = static_cast<const char *>(args[next++]);
            status = TK_PutHeaderText(writer, text, (unsigned)strlen(text));
            break;
        }
        case 'h': {
            const unsigned char *bytes = static_cast<const unsigned char *>(args[next++]);
            unsigned len = *static_cast<const unsigned *>(args[next++]);
            // An empty number still needs digits, since the reader refuses a field that has none.
            if (len == 0) {
                status = TK_PutHeaderText(writer, "00", 2);
                break;
            }
            static const char digits[] = "0123456789ABCDEF";
            for (unsigned i = 0; status == 0 && i < len; i++) {
                char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
                status = TK_PutHeaderText(writer, pair, 2);
            }
            break;
        }
        case 'r': {
            const unsigned char *bytes = static_cast<const unsigned char *>(args[next++]);
            unsigned len = *static_cast<const unsigned *>(args[next++]);
            status = PutBase64(writer, bytes, len);
            break;
        }
        case 'n':
            status = FlushLine(writer);
            break;
        // Any other character is copied as it is. Literal text in a format therefore cannot
        // contain a lower-case s, h, r or n.
        default:
            status = TK_PutHeaderText(writer, f, 1);
        }
    }
    return status;
}

int TK_ReadFieldName(char name[80], TK_HeaderReader *reader) {
    name[0] = 0;
    // A position other than 0 means the values of the previous field were not read to their end,
    // so the line does not start with a name.
    if (reader->position != 0) return TK_E_HEADER_SYNTAX;
    // The blank line is not consumed: a repeated call again gives the empty name.
    if (Blank(reader->line)) return 0;
    // A continuation line with no field before it has no name to belong to.
    if (IsWhite(reader->line[0])) return TK_E_HEADER_SYNTAX;
    const char *colon = strchr(reader->line, ':');
    if (!colon || colon == reader->line) return TK_E_HEADER_SYNTAX;
    unsigned len = (unsigned)(colon - reader->line) + 1;
    // The length includes the colon, and 79 characters leave one byte for the terminator. For
    // "MIC-Info: ..." the length is 9 and the values start at position 9.
    if (len > 79) return TK_E_HEADER_SYNTAX;
    TK_MemCopy(name, reader->line, len);
    name[len] = 0;
    reader->position = len;
    return 0;
}

int TK_ExpectHeaderField(TK_HeaderReader *reader, const char *name) {
    char found[80];
    int status = TK_ReadFieldName(found, reader);
    if (status) return status;
    // At the end of the header the name found is empty, so an absent field is a syntax error too.
    return strcmp(found, name) ? TK_E_HEADER_SYNTAX : 0;
}

int TK_ReadFieldValues(TK_HeaderReader *reader, const char *format, const TK_LogHandler *log, ...) {
    va_list args;
    va_start(args, log);
    int status = 0;
    // The format is taken two characters at a time: "s,an" reads a string up to a comma, then
    // base64 to the end of the field. The last terminator has to be 'n', since that is what moves
    // the reader to the next field. After a failure the remaining arguments are not touched,
    // though earlier targets may already be set.
    for (const char *f = format; status == 0 && f[0] && f[1]; f += 2) {
        TK_TextBuf token;
        status = ReadToken(reader, &token, f[1]);
        if (status == 0) {
            switch (f[0]) {
            case 's': {
                TK_Object *pool = va_arg(args, TK_Object *);
                char **target = va_arg(args, char **);
                void *copy = nullptr;
                // One more than the length is copied to take the terminator along.
                if ((status = TK_ObjectAllocCopy(&copy, token.data, token.len + 1, pool)) == 0)
                    *target = static_cast<char *>(copy);
                break;
            }
            case 'a': {
                TK_Object *pool = va_arg(args, TK_Object *);
                TK_Item *target = va_arg(args, TK_Item *);
                status = DecodeBase64(target, pool, token, log);
                break;
            }
            case 'b': {
                TK_Object *pool = va_arg(args, TK_Object *);
                TK_Item *target = va_arg(args, TK_Item *);
                status = DecodeHexNumber(target, pool, token);
                break;
            }
            case 'h': {
                unsigned char *target = va_arg(args, unsigned char *);
                // The length is checked first because the target holds exactly 8 bytes. On a bad
                // digit some of them may already be written, so they count only when the status is
                // 0.
                if (token.len != 16) {
                    status = TK_E_HEADER_SYNTAX;
                    break;
                }
                for (unsigned i = 0; status == 0 && i < 16; i += 2) {
                    int hi = HexDigit(token.data[i]), lo = HexDigit(token.data[i + 1]);
                    if (hi < 0 || lo < 0) status = TK_E_HEADER_SYNTAX;
                    else target[i / 2] = (unsigned char)(hi << 4 | lo);
                }
                break;
            }
            default:
                status = TK_E_HEADER_SYNTAX;
            }
        }
        TK_TextRelease(&token);
    }
    va_end(args);
    return status;
}

int TK_FindCertInList(int *found, unsigned int *position, TK_Object *list, const TK_Item *issuer,
                      const TK_Item *serial, const TK_LogHandler *log) {
    *found = 0;
    // A certificate that is not in the list is no error: the status is 0, found is 0 and position
    // is left unset.
    unsigned count = 0;
    int status = TK_GetCertListCount(&count, list);
    if (status) return TK_Report("finding certificate in list", status, TK_E_DATA, log);
    for (unsigned i = 0; i < count; i++) {
        TK_Object *cert = nullptr;
        const TK_CertInnerFields *r;
        if ((status = TK_GetCertListItem(&cert, nullptr, list, i)) ||
            (status = TK_GetCertTBSRecord(&r, cert, log)))
            return TK_Report("finding certificate in list", status, TK_E_DATA, log);
        // Lengths are compared before contents, so neither comparison runs past the shorter value.
        // The match is byte for byte, so an equivalent name encoded differently does not match.
        if (r->issuer.len == issuer->len &&
            !TK_MemCompare(r->issuer.data, issuer->data, issuer->len) &&
            r->serial.len == serial->len &&
            !TK_MemCompare(r->serial.data, serial->data, serial->len)) {
            *found = 1;
            *position = i;
            return 0;
        }
    }
    return 0;
}

int TK_WriteCertField(TK_HeaderWriter *writer, TK_MessageContext *ctx, unsigned int position,
                      const char *field) {
    TK_Object *cert = nullptr;
    TK_Item der;
    int status = TK_GetCertListItem(&cert, nullptr, ctx->certs, position);
    if (status == 0) status = TK_GetCertDER(&der, cert, nullptr);
    // The name goes on its own line and the DER follows in base64 on lines that begin with a
    // blank, which the reader joins again as one value.
    if (status == 0) status = TK_WriteFieldValues(writer, "sn", field);
    if (status == 0) status = TK_WriteFieldValues(writer, " rn", der.data, &der.len);
    return status;
}

int TK_WritePEMHeader(TK_PEMContext *ctx, TK_TextStream *output, TK_TextStream *input,
                      TK_Object *random, const TK_LogHandler *log, const TK_Surrender *surrender) {
    if (ctx->base.version != 4) return TK_E_MESSAGE_VERSION;
    if (ctx->base.kind != TK_PEM_KIND_SIGNED && ctx->base.kind != TK_PEM_KIND_ENCRYPTED)
        return TK_E_PROCESS_TYPE;
    TK_HeaderWriter writer;
    TK_InitHeaderWriter(&writer, output);
    // Lines go out as they fill, so after a failure the output may already hold the first part of
    // a header.
    int status = FormatHeader(&writer, ctx, input, random, log, surrender);
    TK_MemSet(&writer, 0, sizeof writer);
    return status;
}

int TK_ReadPEMHeader(TK_PEMContext *ctx, TK_TextStream *input, const TK_DatabaseInterface *db,
                     const TK_LogHandler *log, const TK_Surrender *surrender) {
    if (ctx->base.version != 4) return TK_E_MESSAGE_VERSION;
    TK_HeaderReader reader;
    int status = TK_InitHeaderReader(&reader, input);
    if (status == 0) {
        // The kind chosen by the caller selects the grammar. A CRL header takes the looser loop;
        // signed and encrypted headers share one parser, which requires or refuses the key fields
        // according to the kind.
        if (ctx->base.kind == TK_PEM_KIND_CRL)
            status = ParseCRLHeader(&reader, ctx, db, log, surrender);
        else if (ctx->base.kind == TK_PEM_KIND_SIGNED || ctx->base.kind == TK_PEM_KIND_ENCRYPTED)
            status = ParsePEMHeader(&reader, ctx, db, log, surrender);
        else status = TK_E_PROCESS_TYPE;
    }
    // This runs on every path past the version check, including a failed start of the reader,
    // whose buffer may already exist.
    TK_FreeHeaderReader(&reader);
    return status;
}
