// Certificates (X.509 v1 and v2) and CRLs (X.509 v1, as PEM uses them): one
// signed-object core that keeps, as far as known, the whole DER, the DER of
// the to-be-signed part (TBS), the decoded TBS record, the signature and a
// record of editable fields, each produced from the others on demand; the
// revoked entries of a CRL; certificate and CRL lists with a flags word per
// item. Results are toolkit codes.
#pragma once

#include <cstdint>

#include "crypto/asn1/tk_ber.h"
#include "crypto/core/tk_algorithm.h"
#include "crypto/core/tk_object.h"

// The decoded TBS of a certificate; the spans point into the TBS DER.
struct TK_CertInnerFields {
    uint16_t version;   // 0 for v1, 1 for v2
    TK_Item serial;     // INTEGER contents as the DER holds them
    TK_Item signature;  // AlgorithmIdentifier DER
    TK_Item issuer;     // Name DER
    TK_Time not_before;
    TK_Time not_after;
    TK_Item subject;  // Name DER
    TK_Item spki;     // SubjectPublicKeyInfo DER
};

struct TK_CRLInnerFields {
    TK_Item signature;
    TK_Item issuer;
    TK_Time last_update;
    TK_Time next_update;
    TK_Item revoked;  // the revokedCertificates DER; length 0 when absent
};

// Editable fields; the name objects belong to the certificate or CRL.
struct TK_CertFields {
    uint16_t version;
    TK_Item serial;
    int signature_algorithm;  // 6 md2WithRSAEncryption, 7 md5WithRSAEncryption
    TK_Object *issuer;
    TK_Time not_before;
    TK_Time not_after;
    TK_Object *subject;
    TK_Item spki;
};

struct TK_CRLFields {
    int signature_algorithm;
    TK_Object *issuer;
    TK_Time last_update;
    TK_Time next_update;
    TK_Object *entries;  // revoked entries; null when setting: none
};

// Flags of certificate and CRL list items (see the chain builder).
enum {
    TK_ITEM_TRUSTED = 1,  // the signature need not be checked
    TK_ITEM_FROM_DB = 2,  // the item came from the database
};

// Certificates.
int TK_CreateCert(TK_Object **cert);
void TK_DestroyCert(TK_Object **cert);
int TK_SetCertBER(TK_Object *cert, const TK_Item *ber, const TK_LogHandler *log);
int TK_SetCertDER(TK_Object *cert, const TK_Item *der, const TK_LogHandler *log);
int TK_SetCertTBSBER(TK_Object *cert, const TK_Item *ber, const TK_LogHandler *log);
int TK_SetCertTBSRecord(TK_Object *cert, const TK_CertInnerFields *record,
                        const TK_LogHandler *log);
int TK_SetCertSignature(TK_Object *cert, const unsigned char *signature, unsigned int len,
                        const TK_LogHandler *log);
int TK_GetCertDER(TK_Item *der, TK_Object *cert, const TK_LogHandler *log);
int TK_GetCertTBS(TK_Item *tbs, TK_Object *cert, const TK_LogHandler *log);
int TK_GetCertTBSRecord(const TK_CertInnerFields **record, TK_Object *cert,
                        const TK_LogHandler *log);
int TK_GetCertSignature(const TK_BitString **signature, TK_Object *cert, const TK_LogHandler *log);
int TK_GetCertFields(TK_CertFields *fields, TK_Object *cert, const TK_LogHandler *log);
int TK_SetCertFields(TK_Object *cert, const TK_CertFields *fields, const TK_LogHandler *log);

int TK_CreateCertList(TK_Object **list);
int TK_GetCertListCount(unsigned int *count, TK_Object *list);
int TK_GetCertListItem(TK_Object **cert, uint32_t *flags, TK_Object *list, unsigned int index);
int TK_AddCertListBER(unsigned int *index, TK_Object *list, const TK_Item *ber, uint32_t flags,
                      const TK_LogHandler *log);
int TK_RemoveCertListItem(TK_Object *list, unsigned int index);
void TK_DestroyCertList(TK_Object **list);

// CRLs.
int TK_CreateCRL(TK_Object **crl);
void TK_DestroyCRL(TK_Object **crl);
int TK_SetCRLBER(TK_Object *crl, const TK_Item *ber, const TK_LogHandler *log);
int TK_SetCRLDER(TK_Object *crl, const TK_Item *der, const TK_LogHandler *log);
int TK_SetCRLTBSBER(TK_Object *crl, const TK_Item *ber, const TK_LogHandler *log);
int TK_SetCRLSignature(TK_Object *crl, const unsigned char *signature, unsigned int len,
                       const TK_LogHandler *log);
int TK_GetCRLDER(TK_Item *der, TK_Object *crl, const TK_LogHandler *log);
int TK_GetCRLTBS(TK_Item *tbs, TK_Object *crl, const TK_LogHandler *log);
int TK_GetCRLTBSRecord(const TK_CRLInnerFields **record, TK_Object *crl, const TK_LogHandler *log);
int TK_GetCRLSignature(const TK_BitString **signature, TK_Object *crl, const TK_LogHandler *log);
int TK_GetCRLFields(TK_CRLFields *fields, TK_Object *crl, const TK_LogHandler *log);
int TK_SetCRLFields(TK_Object *crl, const TK_CRLFields *fields, const TK_LogHandler *log);
int TK_GetCRLNextUpdate(TK_Time *next_update, TK_Object *crl, const TK_LogHandler *log);
// 0 and the revocation date when the serial is listed, 298 when not.
int TK_FindRevokedSerial(TK_Time *date, TK_Object *crl, const unsigned char *serial,
                         unsigned int len, const TK_LogHandler *log);

int TK_CreateCRLList(TK_Object **list);
int TK_GetCRLListCount(unsigned int *count, TK_Object *list);
int TK_GetCRLListItem(TK_Object **crl, uint32_t *flags, TK_Object *list, unsigned int index);
int TK_AddCRLListBER(unsigned int *index, TK_Object *list, const TK_Item *ber, uint32_t flags,
                     const TK_LogHandler *log);
void TK_DestroyCRLList(TK_Object **list);

// Revoked entries of a CRL's fields (serials without leading zero bytes).
int TK_GetCRLEntryCount(unsigned int *count, TK_Object *entries);
int TK_GetCRLEntry(const unsigned char **serial, unsigned int *len, TK_Time *date,
                   TK_Object *entries, unsigned int index);
int TK_AddCRLEntry(unsigned int *index, TK_Object *entries, const unsigned char *serial,
                   unsigned int len, TK_Time date);
int TK_RemoveCRLEntry(TK_Object *entries, unsigned int index);
int TK_ClearCRLEntries(TK_Object *entries);

// Signature algorithm numbers and their AlgorithmIdentifiers.
int TK_SignatureNumberFromDER(int *number, const TK_Item *der, const TK_LogHandler *log);
// The DER belongs to the given algorithm object.
int TK_SignatureDERFromNumber(TK_Item *der, int number, TK_AlgorithmObject *algorithm,
                              const TK_LogHandler *log);

// Drops the leading zero bytes of an unsigned serial.
void TK_TrimSerial(const unsigned char **serial, unsigned int *len);
