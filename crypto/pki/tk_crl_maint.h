// A certification authority's own CRL: start one, revoke certificates, purge
// entries that no longer matter and issue the next CRL, always as an unsigned
// CRL (a new to-be-signed part) for the caller to sign; and database lookups
// keyed by name objects. Results are toolkit codes.
#pragma once

#include "crypto/pki/tk_sets.h"

enum { TK_E_NEXT_UPDATE_PAST = 768 };

// An empty CRL of the issuer: md2WithRSAEncryption, both update times 0.
int TK_StartCRL(TK_Object *crl, TK_Object *issuer, const TK_LogHandler *log);
// Purges, revokes the certificate when one is given (dated now) and renews
// the update times: lastUpdate now, nextUpdate as given (768 when past).
int TK_UpdateCRL(TK_Object *crl, TK_Object *cert, uint32_t cert_flags, TK_Time next_update,
                 TK_Object *you_set, const TK_DatabaseInterface *db, const TK_LogHandler *log,
                 const TK_Surrender *surrender);
// Collapses duplicate serials to the earliest revocation and drops entries
// whose certificate has expired; the issuer's key is you-set entry `issuer`.
int TK_PurgeCRL(TK_Object *crl, TK_Object *you_set, unsigned int issuer,
                const TK_DatabaseInterface *db, const TK_LogHandler *log,
                const TK_Surrender *surrender);
int TK_RevokeCert(unsigned int *index, TK_Object *crl, TK_Object *cert, TK_Time date,
                  TK_Object *you_set, unsigned int issuer, uint32_t flags, const TK_LogHandler *log,
                  const TK_Surrender *surrender);
// The first entry at or after `first` with this serial; 298 when none.
int TK_FindCRLEntry(unsigned int *index, TK_Time *date, TK_Object *entries, unsigned int first,
                    const TK_Item *serial);
// The database's certificates with the certificate's subject and issuer whose
// validity overlaps its own.
int TK_FindOverlappingCerts(TK_Object *list, TK_Object *cert, const TK_DatabaseInterface *db,
                            const TK_LogHandler *log);
int TK_SelectCRLByName(TK_Object *crl, uint32_t *flags, TK_Object *issuer, TK_Time time,
                       const TK_DatabaseInterface *db, const TK_LogHandler *log);
int TK_SelectCertByName(TK_Object *cert, uint32_t *flags, TK_Object *issuer,
                        const unsigned char *serial, unsigned int serial_len,
                        const TK_DatabaseInterface *db, const TK_LogHandler *log);
