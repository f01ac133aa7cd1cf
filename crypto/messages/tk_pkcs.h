// PKCS #7 (v1.5) messages through a binary text stream: signed data
// (attached, detached, certificates only), enveloped data and signed and
// enveloped data, with PKCS #9 attributes in the signer information. The
// content is streamed in pieces and never held whole; the writer gives every
// element that encloses streamed parts an indefinite length. The SSL client
// reads every ".pkc" file with TK_ReadPKCSMessage. Results are toolkit codes:
// 266 structural errors of a message, 291 digest or signature mismatch, 299
// not a recipient, 310 message stream failure, 319 / 302 content stream
// failures, 321 a version that does not fit the content type.
#pragma once

#include "crypto/messages/tk_message.h"
#include "crypto/messages/tk_text_stream.h"

// What is asked of the writer and what the reader reports.
enum {
    TK_PKCS_FLAG_ENVELOPED = 1,
    TK_PKCS_FLAG_SIGNED = 2,
    TK_PKCS_FLAG_NO_CONTENT = 4,   // the content is not in the message
    TK_PKCS_FLAG_DIGEST_ONLY = 8,  // signed digest supplied (writing) or handed out (reading)
    TK_PKCS_FLAG_CERTS_ONLY = 16,  // signed data without signers
};

int TK_ReadPKCSMessage(TK_TextStream *content_output, unsigned int *me_index, TK_Object *you_set,
                       TK_Object *co_set, int *version, int *flags, int *dek_code,
                       int *digest_number, TK_Object *authenticated, TK_Object *unauthenticated,
                       TK_TextStream *input, TK_TextStream *detached_content, TK_Object *me_set,
                       const TK_DatabaseInterface *db, const TK_LogHandler *log,
                       const TK_Surrender *surrender);
int TK_WritePKCSMessage(TK_TextStream *output, TK_TextStream *content_copy,
                        TK_TextStream *content_input, TK_Object *me_set, unsigned int signer,
                        TK_Object *you_set, int version, int flags, int dek_code, int digest_number,
                        TK_Object *authenticated, TK_Object *unauthenticated, TK_Object *random,
                        const TK_LogHandler *log, const TK_Surrender *surrender);
