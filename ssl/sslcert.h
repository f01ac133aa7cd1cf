// The SSL client's certificate store: the trusted root, CA certificates
// and CRLs loaded from files named by SSL_* environment variables into the
// in-memory certificate database, the user's own certificate and key, the
// toolkit's log handler, and the check of every server certificate.
//
// Every call that answers an int answers one of the store codes below: 0
// success, else what failed.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"
#include "crypto/pki/tk_chain.h"
#include "ssl/ssl_engine.h"

enum {
    SSLCERT_OK = 0,
    SSLCERT_BAD_ARGUMENT = 1,
    SSLCERT_ROOTS = 2,  // the trusted roots or their database
    SSLCERT_CA_LIST = 3,
    SSLCERT_CRL_LIST = 4,
    SSLCERT_NO_MEMORY = 5,
    SSLCERT_NO_CERTIFICATE = 6,  // no certificate of the user's own
    SSLCERT_NO_PUBLIC_KEY = 7,
    SSLCERT_NO_PRIVATE_KEY = 8,
    SSLCERT_KEY_FILE_NAME = 10,  // the key file is not a .der file
    SSLCERT_KEY_FILE_DATA = 11,
    SSLCERT_DATABASE = 12,
    SSLCERT_UNKNOWN_FORMAT = 13,  // a certificate file neither PEM nor PKCS
    SSLCERT_CERT_FILE = 15,       // the certificate file cannot be opened
    SSLCERT_TRUST_SET = 16,
    SSLCERT_CANNOT_LOAD = 17,
    SSLCERT_NO_NAME = 18,
    SSLCERT_NO_OWN_NAME = 19,
    SSLCERT_CERT_FILE_DATA = 20,
    SSLCERT_NAME_FILE_NAME = 21,  // the name file is not a .der file
    SSLCERT_CRL_FILE_DATA = 22,
    SSLCERT_DECODING = 23,
    SSLCERT_SIGNATURE = 24,  // the issuer is unknown or its signature does not hold
    SSLCERT_CHAIN_CHECK = 25,
    SSLCERT_SETTINGS = 26,
    SSLCERT_CRL_FILE = 27,  // the CRL file cannot be opened
    SSLCERT_NAME_FILE_DATA = 28,
    SSLCERT_PENDING = 29,
    SSLCERT_EXPIRED = 30,
    SSLCERT_CRL_EXPIRED = 31,
    SSLCERT_REVOCATION_UNKNOWN = 32,
    SSLCERT_REVOKED = 33,
    // 34-38: the certificate VALID, its chain PENDING to REVOKED. A chain is
    // PENDING or EXPIRED when any of its certificates is, whatever else.
    SSLCERT_CHAIN_PENDING = 34,
    SSLCERT_CHAIN_EXPIRED = 35,
    SSLCERT_CHAIN_CRL_EXPIRED = 36,
    SSLCERT_CHAIN_REVOCATION_UNKNOWN = 37,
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
// 1 when a verdict of SSLCERT_VerifyServer refuses the server: all but 0
// and the unknown or out-of-date revocation lists (the server's own or its
// chain's), which only the user's lists could settle.
int SSLCERT_Refused(int verdict);
// After a verdict of SSLCERT_CHAIN_PENDING or SSLCERT_CHAIN_EXPIRED: the
// chain's certificate that is out of its dates, in a record whose data the
// store keeps until the next verification; 1, or 0 when there is none.
int SSLCERT_ChainFault(SslCertRecord *record);
// The certificate's SubjectPublicKeyInfo DER in a new TK_Alloc block.
int SSLCERT_GetPublicKey(const unsigned char *der, unsigned int len, unsigned char **key,
                         unsigned int *key_len);
// Loads a certificate or CRL file (by its extension: pem, pkc, der).
int SSLCERT_LoadFile(const char *path, int crl);
// The store's database, for the toolkit calls of the client.
const TK_DatabaseInterface *SSLCERT_Database(void);
// The store's texts go to this sink (severity, text); none by default.
void SSLCERT_SetMessageSink(void (*sink)(int severity, const char *text));
const char *SSLCERT_ErrorText(int code);
