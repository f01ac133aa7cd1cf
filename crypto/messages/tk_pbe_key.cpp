// Password-based key encryption.
#include "crypto/messages/tk_pbe_key.h"

#include "crypto/asn1/tk_der.h"
#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/pki/tk_public_key.h"

namespace {

// The last number of an entry is its slot in the five-pointer arrays that encrypting and
// decrypting pass with this table. Slot 1 is the whole algorithm identifier and slot 2 the
// encrypted octets; the identifier's own two fields, slots 3 and 4, stay null because it is
// handled as one block.
const TK_ASN1Entry kEncryptedPrivateKeyInfo[] = {
    {0x30, nullptr, nullptr, 0},        {0x30, nullptr, nullptr, 1},
    {0x06, nullptr, nullptr, 3},        {0x11d, nullptr, nullptr, 4},
    {TK_ASN1_END, nullptr, nullptr, 0}, {0x04, TK_BERGetContents, TK_DERPutContents, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// A constructor cannot return a code, so a failed creation is kept in status, which must be
// checked before alg or key is used. The destructor releases both on every return path, also when
// only the first was created.
struct Objects {
    TK_AlgorithmObject *alg = nullptr;
    TK_KeyObject *key = nullptr;
    int status;
    Objects() { status = TK_CreateAlgorithm(&alg) || TK_CreateKey(&key) ? TK_AE_MEMORY : 0; }
    ~Objects() {
        TK_DestroyAlgorithm(&alg);
        TK_DestroyKey(&key);
    }
};

int SetPassword(TK_KeyObject *key, const unsigned char *password, unsigned int len) {
    TK_Item item = {const_cast<unsigned char *>(password), len};
    return TK_SetKeyInfo(key, TK_KI_Item, &item);
}

}  // namespace

// Hashes the password first and the key data second; swapping the two updates would change the
// salt and so every encrypted result. The first failing step skips the rest, but the algorithm
// object is destroyed in any case.
int TK_ComputePBESalt(unsigned char *out, unsigned int max, TK_AIType digest,
                      const unsigned char *key, unsigned int key_len, const unsigned char *password,
                      unsigned int password_len, const TK_LogHandler *log) {
    TK_AlgorithmObject *a = nullptr;
    int status = TK_CreateAlgorithm(&a) ? TK_AE_MEMORY : 0;
    unsigned len = 0;
    if (status == 0) status = TK_SetAlgorithmInfo(a, digest, nullptr);
    if (status == 0) status = TK_DigestInit(a, nullptr, TK_ToolkitChooser, nullptr);
    if (status == 0) status = TK_DigestUpdate(a, password, password_len, nullptr);
    if (status == 0) status = TK_DigestUpdate(a, key, key_len, nullptr);
    if (status == 0) status = TK_DigestFinal(a, out, &len, max, nullptr);
    TK_DestroyAlgorithm(&a);
    return status ? TK_ReportMapped("computing PBE salt", status, TK_E_PBE_ALG_UNSUPPORTED, log)
                  : 0;
}

// The salt comes first because it goes into the algorithm parameters, then the cipher runs into a
// scratch block, and only then is the result encoded into out. size bounds both the scratch block
// and the encoded output.
int TK_EncryptPrivateKey(unsigned char *out, unsigned int *out_len, unsigned int size,
                         const unsigned char *key, unsigned int key_len,
                         const unsigned char *password, unsigned int password_len, int pbe_number,
                         const TK_LogHandler *log, const TK_Surrender *surrender) {
    TK_AIType digest, ber;
    int status = TK_GetPBEAlgorithmInfo(&digest, &ber, pbe_number);
    if (status) return status;
    unsigned char salt[16];
    if ((status = TK_ComputePBESalt(salt, sizeof salt, digest, key, key_len, password, password_len,
                                    log)))
        return status;
    Objects o;
    unsigned char *work = nullptr;
    void *alg_id = nullptr;
    // The scratch block is allocated last, so a failure in an earlier step leaves work null and
    // the cleanup below skips it.
    if ((status = o.status) == 0 &&
        (status = TK_SetPBEAlgorithm(o.alg, pbe_number, salt, log)) == 0 &&
        (status = SetPassword(o.key, password, password_len)) == 0 &&
        (status = TK_GetAlgorithmInfo(&alg_id, o.alg, ber)) == 0 &&
        !(work = static_cast<unsigned char *>(TK_Alloc(size))))
        status = TK_E_MEMORY;
    if (status && status != TK_E_MEMORY)
        status = TK_ReportMapped("encrypting password-protected data", status,
                                 TK_E_PBE_ALG_UNSUPPORTED, log);
    unsigned work_len = 0;
    if (status == 0) {
        TK_Item in = {const_cast<unsigned char *>(key), key_len};
        status =
            TK_EncryptWithKey(o.alg, o.key, work, &work_len, size, &in, nullptr, log, surrender);
        if (status == TK_E_NOT_SUPPORTED) status = TK_E_PBE_ALG_UNSUPPORTED;
    }
    // The encoding adds the algorithm identifier and the headers to the ciphertext, so a size that
    // was enough for the cipher can still be too small here.
    if (status == 0) {
        TK_Item data = {work, work_len};
        void *values[5] = {nullptr, alg_id, &data, nullptr, nullptr};
        status = TK_DEREncodeToBuffer(out, out_len, size, kEncryptedPrivateKeyInfo, values);
        if (status == TK_AE_OUTPUT_LEN) status = TK_E_OUTPUT_LEN;
        else if (status) status = TK_MapError(status);
    }
    TK_MemSet(salt, 0, sizeof salt);
    if (work) {
        // Cleared over its whole size, not just work_len, since a cipher that failed midway may
        // have written bytes it did not count.
        TK_MemSet(work, 0, size);
        TK_Free(work);
    }
    return status;
}

int TK_DecryptPrivateKey(unsigned char *out, unsigned int *out_len, unsigned int max,
                         const unsigned char *epki, unsigned int epki_len,
                         const unsigned char *password, unsigned int password_len,
                         const TK_LogHandler *log, const TK_Surrender *surrender) {
    TK_Item alg_id = {}, data = {};
    void *targets[5] = {nullptr, &alg_id, &data, nullptr, nullptr};
    int status = TK_BERDecode(nullptr, kEncryptedPrivateKeyInfo, targets, epki, epki_len);
    if (status)
        return TK_ReportMapped("decoding password-protected data", status, TK_E_PROTECTED_DATA,
                               log);
    Objects o;
    if ((status = o.status))
        return TK_ReportMapped("decrypting password-protected data", status,
                               TK_E_PBE_ALG_UNSUPPORTED, log);
    // The salt and iteration count come from the encoded identifier. They cannot be worked out
    // again here, because the salt depends on the key that is still encrypted.
    if ((status = TK_DecodePBEAlgorithmID(o.alg, &alg_id, log))) return status;
    if ((status = SetPassword(o.key, password, password_len)))
        return TK_ReportMapped("decrypting password-protected data", status,
                               TK_E_PBE_ALG_UNSUPPORTED, log);
    // The output may overlap the input: decrypt into a scratch block first.
    unsigned char *plain = static_cast<unsigned char *>(TK_Alloc(data.len));
    // Removing the padding only shortens the data, so a block as long as the ciphertext has room
    // for the plaintext.
    if (!plain) return TK_E_MEMORY;
    unsigned len = 0;
    status = TK_DecryptWithKey(o.alg, o.key, plain, &len, data.len, &data, nullptr, log, surrender);
    // A wrong password normally shows up as bad padding, which the cipher reports as protected
    // data; here that becomes the password code.
    if (status == TK_E_NOT_SUPPORTED) status = TK_E_PBE_ALG_UNSUPPORTED;
    else if (status == TK_E_PROTECTED_DATA) status = TK_E_PASSWORD;
    // The limit is checked against the real plaintext length, so max need not cover the padding.
    // When it is too small, neither out nor out_len is written.
    if (status == 0 && len > max) status = TK_E_OUTPUT_LEN;
    if (status == 0) {
        TK_MemMove(out, plain, len);
        *out_len = len;
    }
    // The block holds the private key in the clear, so it is wiped on failure as well as on
    // success.
    TK_MemSet(plain, 0, data.len);
    TK_Free(plain);
    return status;
}
