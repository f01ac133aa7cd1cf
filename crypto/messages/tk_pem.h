// Privacy-enhanced messages (RFC 1421 to 1424) as text: the frame (boundary,
// Proc-Type, Content-Domain), the encapsulated header with its fields and line
// codec, and the four message operations. The SSL client reads every ".pem"
// file with TK_ReadPEMMessage; the writers serve tests and CAs. Results are
// toolkit codes: 265 no message, 284 header or frame syntax, 287 input
// failure, 291 MIC mismatch, 299 not a recipient, 302 output failure, 312 a
// process type the operation does not handle, 321 wrong context version.
#pragma once

#include "crypto/messages/tk_message.h"
#include "crypto/messages/tk_text_stream.h"

// Process types.
enum {
    TK_PEM_MIC_ONLY = 1,
    TK_PEM_MIC_CLEAR = 2,
    TK_PEM_ENCRYPTED = 3,
    TK_PEM_CRL = 4,
    TK_PEM_CRL_RETRIEVAL_REQUEST = 5,
    TK_PEM_BEGIN_CERTIFICATE = 6,  // the first line is "-----BEGIN CERTIFICATE-----"
    TK_PEM_BEGIN_CRL = 7,          // the first line is "-----BEGIN CRL-----"
};

// ---- Messages ----

// Reads one message: its text (decoded, decrypted, unescaped, canonical) to
// the output stream, its certificates and CRLs to the database, the
// originator's chain into the you set. Any output may be null.
int TK_ReadPEMMessage(TK_TextStream *output, unsigned int *me_index, TK_Object *you_set,
                      TK_Object *co_set, int *process_type, int *dek_code, int *digest_number,
                      TK_TextStream *input, TK_Object *me_set, const TK_DatabaseInterface *db,
                      const TK_LogHandler *log, const TK_Surrender *surrender);
// Writes one message (types 1-3) over the text read from input, which must
// rewind: the text is read once for the MIC and once for the body.
int TK_WritePEMMessage(TK_TextStream *output, TK_TextStream *input, TK_Object *me_set,
                       unsigned int signer, TK_Object *you_set, int process_type, int dek_code,
                       int digest_number, TK_Object *random, const TK_LogHandler *log,
                       const TK_Surrender *surrender);
// Reads an ENCRYPTED message addressed to a me-set entry and writes it again
// as MIC-ONLY (1) or MIC-CLEAR (2), the originator's signature carried over.
int TK_DecryptPEMMessage(TK_TextStream *output, TK_TextStream *input, int process_type,
                         TK_Object *me_set, const TK_LogHandler *log,
                         const TK_Surrender *surrender);

// ---- Frame helpers ----

// The Proc-Type line of types 1, 2, 3 and 5; 312 for any other (a CRL
// message is read but never written).
int TK_WriteProcType(TK_TextStream *stream, int process_type);
int TK_WriteContentDomain(TK_TextStream *stream);
// 265 for an empty input; 6 and 7 for certificate and CRL blocks.
int TK_ReadPEMBoundary(int *process_type, TK_TextStream *input);
int TK_ReadContentDomain(TK_TextStream *input);

// ---- Bodies ----

// Copies the input to the output (which may be null) through the digest
// (which may be null), in pieces of up to 1000 bytes. 319 input, 279 output.
int TK_CopyText(TK_TextStream *output, TK_TextStream *input, TK_AlgorithmObject *digest,
                const TK_LogHandler *log);
int TK_EncryptText(TK_TextStream *output, TK_TextStream *input, TK_AlgorithmObject *dek,
                   const TK_LogHandler *log);
// 279 input, 319 output.
int TK_DecryptText(TK_TextStream *output, TK_AlgorithmObject *dek, TK_AlgorithmObject *digest,
                   TK_TextStream *input, const TK_LogHandler *log);

// ---- The encapsulated header ----

struct TK_HeaderWriter {
    char line[66];
    unsigned int length;
    TK_TextStream *out;
};
struct TK_HeaderReader {
    char *line;  // 1001 bytes
    unsigned int position;
    int ended;  // the input has no more lines
    TK_TextStream *in;
};
void TK_InitHeaderWriter(TK_HeaderWriter *writer, TK_TextStream *out);
// Reads the first header line; 287 when that fails, 256 without memory.
int TK_InitHeaderReader(TK_HeaderReader *reader, TK_TextStream *in);
void TK_FreeHeaderReader(TK_HeaderReader *reader);

// Writes text on the current line, folding at 65 characters.
int TK_PutHeaderText(TK_HeaderWriter *writer, const char *text, unsigned int len);
// Directives: s a string; h bytes in upper-case hex (two arguments: bytes,
// pointer to the length); r bytes in base64 (two arguments); blank, comma,
// colon themselves; n ends the line.
int TK_WriteFieldValues(TK_HeaderWriter *writer, const char *format, const void *a = nullptr,
                        const void *b = nullptr, const void *c = nullptr);
// The next field name, colon included; an empty name at the end of the header.
int TK_ReadFieldName(char name[80], TK_HeaderReader *reader);
int TK_ExpectHeaderField(TK_HeaderReader *reader, const char *name);
// Directive and terminator pairs (terminator ',', ':' or 'n' for the end of
// the field). Arguments per directive: s (TK_Object* pool, char** text),
// a (TK_Object* pool, TK_Item* bytes) base64, b (TK_Object* pool, TK_Item*
// bytes) a hexadecimal number, h (unsigned char[8]) 16 hexadecimal digits.
// Decoded values are blocks of the pool object.
int TK_ReadFieldValues(TK_HeaderReader *reader, const char *format, const TK_LogHandler *log, ...);

int TK_WritePEMHeader(TK_PEMContext *ctx, TK_TextStream *output, TK_TextStream *input,
                      TK_Object *random, const TK_LogHandler *log, const TK_Surrender *surrender);
int TK_ReadPEMHeader(TK_PEMContext *ctx, TK_TextStream *input, const TK_DatabaseInterface *db,
                     const TK_LogHandler *log, const TK_Surrender *surrender);
// The first certificate of the list with this issuer name DER and serial.
int TK_FindCertInList(int *found, unsigned int *position, TK_Object *list, const TK_Item *issuer,
                      const TK_Item *serial, const TK_LogHandler *log);
int TK_WriteCertField(TK_HeaderWriter *writer, TK_MessageContext *ctx, unsigned int position,
                      const char *field);
