// Password-based protection of private keys: PKCS #5 (v1.5) encryption of a
// key's DER PrivateKeyInfo, written as a PKCS #8 EncryptedPrivateKeyInfo.
// The salt is derived from the password and the key, so the same key and
// password always give the same bytes. Results are toolkit codes: 305 wrong
// password, 306 other PBE failures, 307 unknown PBE algorithm, 313 an
// EncryptedPrivateKeyInfo that does not decode.
#pragma once

#include "crypto/core/tk_algorithm.h"

int TK_EncryptPrivateKey(unsigned char *out, unsigned int *out_len, unsigned int size,
                         const unsigned char *key, unsigned int key_len,
                         const unsigned char *password, unsigned int password_len, int pbe_number,
                         const TK_LogHandler *log, const TK_Surrender *surrender);
// The output may be the input's own buffer.
int TK_DecryptPrivateKey(unsigned char *out, unsigned int *out_len, unsigned int max,
                         const unsigned char *epki, unsigned int epki_len,
                         const unsigned char *password, unsigned int password_len,
                         const TK_LogHandler *log, const TK_Surrender *surrender);
// The digest of the password followed by the key data.
int TK_ComputePBESalt(unsigned char *out, unsigned int max, TK_AIType digest,
                      const unsigned char *key, unsigned int key_len, const unsigned char *password,
                      unsigned int password_len, const TK_LogHandler *log);
