// Text streams: the one interface all message input and output of the
// toolkit goes through, and its implementations: a stdio file (text or
// binary), the PEM body (which ends at the PEM end boundary), base64 in lines
// of 64 characters, and the dash escaping of MIC-CLEAR text. The base64 and
// PEM text streams are enhanced streams: they sit on another stream and keep
// the precise status of their last failure in `error`.
#pragma once

#include <cstdint>
#include <cstdio>

#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_algorithm.h"

// Results: 0; 280 end of stream; 288 (or any non-zero on writing) failure.
struct TK_TextStream {
    // One line, NUL-terminated, without its line end.
    int (*ReadLine)(char *buffer, unsigned int size, void *user);
    // Writes the text and a line end.
    int (*WriteLine)(const char *text, void *user);
    int (*ReadBytes)(unsigned char *buffer, unsigned int *count, unsigned int max, void *user);
    int (*Rewind)(void *user);
    int (*WriteBytes)(const unsigned char *data, unsigned int len, void *user);
    void *user;
};

// A stdio FILE; the caller stores the FILE in base.user after the init.
// Text mode reads and writes lines ending CR LF (canonical text); binary
// mode moves bytes.
struct TK_FileStream {
    TK_TextStream base;
    int spare;
};
void TK_InitFileStream(TK_FileStream *stream, int binary);

// Passes lines on until the line "-----END PRIVACY-ENHANCED MESSAGE-----",
// which it consumes; then, and at the underlying end, 280. Only ReadLine.
struct TK_PEMBodyStream {
    TK_TextStream base;
    int spare;
    TK_TextStream *under;
    int ended;
};
void TK_InitPEMBodyStream(TK_PEMBodyStream *stream, TK_TextStream *under);

// RFC 1113 base64 in lines of 64 characters over another stream: writing
// encodes, reading decodes (the first use after init or rewind decides).
struct TK_Base64Stream {
    TK_TextStream base;
    TK_AlgorithmObject *coder;
    unsigned char *buffer;
    unsigned int count;
    unsigned int position;
    int error;  // the precise status of the last failure
    int reserved;
    int ended;
    int spare;
    TK_TextStream *under;
};
void TK_InitBase64Stream(TK_Base64Stream *stream, TK_TextStream *under);
// Ends the output: the last characters as a shorter line. 279 when a line
// cannot be written, 274 when the encoder fails.
int TK_FinishBase64Stream(TK_Base64Stream *stream);
void TK_FreeBase64Stream(TK_Base64Stream *stream);

// MIC-CLEAR text: canonical lines (ending CR LF) written with "- " before
// a line that begins with a dash, and read back without it.
struct TK_PEMTextStream {
    TK_TextStream base;
    int spare;
    char *line;
    unsigned int length;
    int error;
    int ended;
    TK_TextStream *under;
};
void TK_InitPEMTextStream(TK_PEMTextStream *stream, TK_TextStream *under);
void TK_FreePEMTextStream(TK_PEMTextStream *stream);

// BER input and DER output through a text stream (binary PKCS messages):
// reads ask ReadBytes until the count is reached or the stream ends; any
// failure is 288.
struct TK_TextBERStream {
    TK_BERStream base;
    TK_TextStream *text;
};
void TK_InitTextBERStream(TK_TextBERStream *stream, TK_TextStream *text);
struct TK_TextDERSink {
    TK_DERSink base;
    TK_TextStream *text;
};
void TK_InitTextDERSink(TK_TextDERSink *sink, TK_TextStream *text);
