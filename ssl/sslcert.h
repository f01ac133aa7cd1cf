// The SSL client's certificate store: the trusted root, CA certificates
// and CRLs loaded from files named by SSL_* environment variables into the
// in-memory certificate database, the user's own certificate and key, the
// toolkit's log handler, and the check of every server certificate.
//
// Store codes: 0 success, 1 bad argument, 2 roots or database, 3 CA list,
// 4 CRL list, 5 memory, 6 no certificate, 7 no public key, 8 no private key,
// 10 key file name, 11 key file data, 12 database, 13 unknown certificate
// file format, 15 certificate file, 16 trust set, 19 no own name, 20
// certificate file data, 21 name file name, 22 CRL file data, 23 decoding,
// 24 issuer or signature, 25 chain check, 26 settings, 27 CRL file, 28 name
// file data, 40 the certificate names another server.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"
#include "crypto/pki/tk_chain.h"
#include "ssl/ssl_engine.h"

enum {
    SSLCERT_OK = 0,
    SSLCERT_PENDING = 29,
    SSLCERT_EXPIRED = 30,
    SSLCERT_CRL_EXPIRED = 31,
    SSLCERT_REVOCATION_UNKNOWN = 32,
    SSLCERT_REVOKED = 33,
    SSLCERT_CHAIN_PENDING = 34,  // 34-38: VALID, the chain PENDING to REVOKED
    SSLCERT_CHAIN_REVOKED = 38,
    SSLCERT_UNKNOWN_ISSUER = 39,
    SSLCERT_WRONG_HOST = 40,
};

// The environment variable that names the file of the trusted root
// certificate (DER, or a base64 block between BEGIN and END CERTIFICATE
// lines); unset, the built-in root is trusted.
extern const char SSLCERT_RootFileVariable[];

// Fills the store from the environment (the arguments may be null).
int SSLCERT_Setup(const char *name_file, const char *cert_file, const char *key_file,
                  const char *ca_list, const char *crl_list);
void SSLCERT_Cleanup(void);
// The server certificate checked against the trusted root through the
// database at the current time, and against the server's host name.
int SSLCERT_VerifyServer(SslCertRecord *record, const char *server_name);
// The certificate's SubjectPublicKeyInfo DER in a new TK_Alloc block.
int SSLCERT_GetPublicKey(const unsigned char *der, unsigned int len, unsigned char **key,
                         unsigned int *key_len);
// Loads a certificate or CRL file (by its extension: pem, pkc, der).
int SSLCERT_LoadFile(const char *path, int crl);
// The store's database and log handler, for the toolkit calls of the client.
const TK_DatabaseInterface *SSLCERT_Database(void);
const TK_LogHandler *SSLCERT_Log(void);
// The store's texts go to this sink (severity, text); none by default.
void SSLCERT_SetMessageSink(void (*sink)(int severity, const char *text));
const char *SSLCERT_ErrorText(int code);
