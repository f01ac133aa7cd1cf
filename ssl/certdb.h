// The SSL client's certificate database behind the toolkit's
// TK_DatabaseInterface: three lists in memory (certificates, CRLs, private
// keys), each entry found by an MD5 digest of its key fields. Every item it
// hands back carries flags 0, so the toolkit checks every signature itself.
#pragma once

#include "crypto/pki/tk_chain.h"

struct CertDB;

// The seven callbacks in slot order; the caller sets the user word to the database.
void CERTDB_InitInterface(TK_DatabaseInterface *iface);
// An empty database; the hook (may be null) runs on it, and a non-zero
// answer frees it again and is returned. 256 out of memory.
int CERTDB_Create(CertDB **db, int (*hook)(CertDB *db));
void CERTDB_Free(CertDB **db);
// Replaces the entry of the same issuer and serial. 275 on failure.
int CERTDB_InsertCertDER(const unsigned char *issuer, unsigned int issuer_len,
                         const unsigned char *serial, unsigned int serial_len,
                         const unsigned char *subject, unsigned int subject_len,
                         const unsigned char *der, unsigned int len, CertDB *db);
// Replaces the entry of the same issuer and lastUpdate. 275 on failure.
int CERTDB_InsertCRLDER(const unsigned char *issuer, unsigned int issuer_len, TK_Time last_update,
                        const unsigned char *der, unsigned int len, CertDB *db);
// Entry counts, for tests and the store's texts.
void CERTDB_Counts(const CertDB *db, unsigned int *certs, unsigned int *crls, unsigned int *keys);
