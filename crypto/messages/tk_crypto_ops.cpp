// One-call signature, digest and encryption operations.
#include "crypto/messages/tk_crypto_ops.h"

#include "crypto/asn1/tk_der.h"
#include "crypto/pki/tk_public_key.h"

namespace {

// A temporary algorithm object that is released on every return path. A constructor cannot return
// a code, so status must be checked before a is used. Do not copy one, or both copies would
// destroy the same object.
struct Scratch {
    TK_AlgorithmObject *a = nullptr;
    int status;
    Scratch() { status = TK_CreateAlgorithm(&a) ? TK_E_MEMORY : 0; }
    ~Scratch() { TK_DestroyAlgorithm(&a); }
};

// Template for DigestInfo, used both to encode and to decode: a sequence of an AlgorithmIdentifier
// and an octet string. The last column is the index into the caller's array of five pointers. Slot
// 1 carries the identifier as one whole item and slot 2 the digest, so the slots for the
// identifier's inner parts, 3 and 4, stay null.
const TK_ASN1Entry kDigestInfo[] = {
    {0x30, nullptr, nullptr, 0},        {0x30, nullptr, nullptr, 1},
    {0x06, nullptr, nullptr, 3},        {0x11d, nullptr, nullptr, 4},
    {TK_ASN1_END, nullptr, nullptr, 0}, {0x04, TK_BERGetContents, TK_DERPutContents, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// Algorithm-layer codes that mean the signature itself is bad, as opposed to a failure to carry
// out the check. TK_VerifySignature turns them into one answer without logging.
bool BadSignatureData(int status) {
    return status == TK_AE_ENCODING || status == TK_AE_INPUT_LEN || status == TK_AE_SIGNATURE;
}

// Joins Update and Final into one output. Final writes directly behind Update's bytes with the
// room that is left: with max 128 and 120 bytes from Update, it gets out + 120 and 8. The total is
// stored only on success, but after a failure the buffer may already hold part of the output.
int Crypt(bool encrypt, TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
          unsigned int max, const TK_Item *in, TK_AlgorithmObject *random, const TK_LogHandler *log,
          const TK_Surrender *s) {
    unsigned first = 0, last = 0;
    int status = encrypt ? TK_EncryptUpdate(a, out, &first, max, in->data, in->len, random, s)
                         : TK_DecryptUpdate(a, out, &first, max, in->data, in->len, random, s);
    if (status == 0)
        status = encrypt ? TK_EncryptFinal(a, out + first, &last, max - first, random, s)
                         : TK_DecryptFinal(a, out + first, &last, max - first, random, s);
    // A buffer that is too small is returned as its own code and is not logged.
    if (status == TK_AE_OUTPUT_LEN) return TK_E_OUTPUT_LEN;
    // Decryption passes TK_E_PROTECTED_DATA where encryption passes TK_E_DATA.
    // TK_RecoverSignedDigest looks for that code, so keep the two in step.
    if (status)
        return encrypt ? TK_ReportMapped("encrypting data", status, TK_E_DATA, log)
                       : TK_ReportMapped("decrypting data", status, TK_E_PROTECTED_DATA, log);
    *out_len = first + last;
    return 0;
}

}  // namespace

int TK_VerifySignature(const TK_Item *signed_der, const TK_BitString *signature,
                       const TK_Item *algorithm_id, TK_KeyObject *public_key,
                       const TK_LogHandler *log, const TK_Surrender *surrender) {
    // The signatures handled here are whole bytes, so a bit string with unused bits is refused
    // before any algorithm is set up.
    if (signature->unused_bits) return TK_E_CERT_SIGNATURE;
    Scratch alg;
    if (alg.status) return alg.status;
    int status = TK_DecodeSignatureAlgorithmID(alg.a, algorithm_id, log);
    if (status) return status;
    // A failure here concerns the algorithm or the key and not the signature bytes, so it is
    // reported apart from the verdict below.
    if ((status = TK_VerifyInit(alg.a, public_key, TK_ToolkitChooser, surrender)))
        return TK_ReportMapped("Initializing signature algorithm", status,
                               TK_E_SIGNATURE_ALG_UNSUPPORTED, log);
    status = TK_VerifyUpdate(alg.a, signed_der->data, signed_der->len, surrender);
    if (status == 0)
        status = TK_VerifyFinal(alg.a, signature->data, signature->len, nullptr, surrender);
    // Covers both Update and Final, whichever failed first. The test must precede the general
    // mapping, which would report a bad signature as a processing error.
    if (BadSignatureData(status)) return TK_E_CERT_SIGNATURE;
    return status ? TK_ReportMapped("verifying ASN signature", status, TK_E_DATA, log) : 0;
}

// The algorithm object must already be bound, as TK_EncodeSelfSignedCert does with
// TK_AI_MD2WithRSA. Init, Update and Final then run in one go, and the first error skips the rest.
int TK_ComputeSignature(TK_AlgorithmObject *algorithm, unsigned char *out, unsigned int *out_len,
                        unsigned int max, const TK_Item *data, TK_KeyObject *private_key,
                        const TK_LogHandler *log, const TK_Surrender *surrender) {
    int status = TK_SignInit(algorithm, private_key, TK_ToolkitChooser, surrender);
    if (status == 0) status = TK_SignUpdate(algorithm, data->data, data->len, surrender);
    if (status == 0) status = TK_SignFinal(algorithm, out, out_len, max, nullptr, surrender);
    return status ? TK_ReportMapped("computing ASN signature", status, TK_E_DATA, log) : 0;
}

// Works from a finished digest, where TK_ComputeSignature hashes the data itself. The digest
// algorithm object supplies only the identifier; nothing is hashed here.
int TK_SignDigest(TK_AlgorithmObject *encryption, unsigned char *out, unsigned int *out_len,
                  unsigned int max, const unsigned char *digest, unsigned int digest_len,
                  TK_AlgorithmObject *digest_algorithm, TK_KeyObject *private_key,
                  const TK_LogHandler *log, const TK_Surrender *surrender) {
    TK_Item alg_id;
    int status = TK_EncodeDigestAlgorithmID(&alg_id, digest_algorithm, log);
    if (status) return status;
    // Ample for the digests of this era: an MD5 DigestInfo takes 34 bytes, 18 of header and
    // identifier and 16 of digest. The encoder is given the size as its limit.
    unsigned char info[128];
    unsigned info_len = 0;
    TK_Item d = {const_cast<unsigned char *>(digest), digest_len};
    void *values[5] = {nullptr, &alg_id, &d, nullptr, nullptr};
    if ((status = TK_DEREncodeToBuffer(info, &info_len, sizeof info, kDigestInfo, values))) {
        TK_MemSet(info, 0, sizeof info);
        return TK_ReportMapped("computing message signature", status, TK_E_DATA, log);
    }
    TK_Item in = {info, info_len};
    // Encrypting with the private key is the RSA signing step. Block type 1 pads with fixed bytes,
    // so no random source is passed.
    status =
        TK_EncryptWithKey(encryption, private_key, out, out_len, max, &in, nullptr, log, surrender);
    TK_MemSet(info, 0, sizeof info);
    return status;
}

// Reverses TK_SignDigest: decrypts with the public key, decodes the DigestInfo, checks its
// algorithm and returns the digest. It does not compare the digest with that of the message; the
// caller has to do that.
int TK_RecoverSignedDigest(unsigned char *out, unsigned int *out_len, unsigned int max,
                           TK_AlgorithmObject *encryption, TK_KeyObject *public_key,
                           const unsigned char *signature, unsigned int signature_len,
                           TK_AlgorithmObject *expected_digest, const TK_LogHandler *log,
                           const TK_Surrender *surrender) {
    unsigned char work[128];
    unsigned work_len = 0;
    TK_Item in = {const_cast<unsigned char *>(signature), signature_len};
    int status = TK_DecryptWithKey(encryption, public_key, work, &work_len, sizeof work, &in,
                                   nullptr, log, surrender);
    // A block that does not decrypt under this key means a signature that does not match, so the
    // decryption error is renamed. Other errors pass through unchanged.
    if (status == TK_E_PROTECTED_DATA) status = TK_E_MESSAGE_SIGNATURE;
    TK_Item alg_id = {}, digest = {};
    if (status == 0) {
        void *targets[5] = {nullptr, &alg_id, &digest, nullptr, nullptr};
        unsigned used = 0;
        // The DigestInfo must fill the recovered block exactly. If a 34-byte structure is followed
        // by 2 more bytes, decoding succeeds with used at 34 and work_len at 36, and the mismatch
        // is then reported as an encoding error.
        if ((status = TK_BERDecode(&used, kDigestInfo, targets, work, work_len)) ||
            used != work_len)
            status = TK_ReportMapped("verifying message signature",
                                     status ? status : TK_AE_ENCODING, TK_E_DATA, log);
    }
    TK_AIType ber = nullptr;
    if (status == 0) status = TK_GetDigestAlgorithmIDType(&ber, expected_digest, log);
    if (status == 0) {
        // Tests the algorithm by trying to bind a fresh object to the recovered identifier under
        // the expected digest's type. TK_AE_AI_FORM means the identifier names something else,
        // which counts as a bad signature; other failures are mapped as errors.
        Scratch check;
        if ((status = check.status) == 0) {
            status = TK_SetAlgorithmInfo(check.a, ber, &alg_id);
            if (status == TK_AE_AI_FORM) status = TK_E_MESSAGE_SIGNATURE;
            else if (status)
                status = TK_ReportMapped("verifying message signature", status, TK_E_DATA, log);
        }
    }
    // Checked before the copy: a 16-byte digest with max 15 fails here and leaves out and out_len
    // untouched.
    if (status == 0 && digest.len > max) status = TK_E_OUTPUT_LEN;
    if (status == 0) {
        TK_MemCopy(out, digest.data, digest.len);
        *out_len = digest.len;
    }
    // Comes after the copy because digest is only a pointer and a length, set while decoding work.
    // Every path reaches this line, as the steps above set status instead of returning.
    TK_MemSet(work, 0, sizeof work);
    return status;
}

// Binds the type with a null parameter, so it suits digest types that need none. Digesting takes
// no key, hence the null in the Init call.
int TK_ComputeDigest(TK_AIType type, unsigned char *out, unsigned int *out_len, unsigned int max,
                     const TK_Item *data, const TK_LogHandler *log, const TK_Surrender *surrender) {
    Scratch alg;
    if (alg.status) return alg.status;
    int status = TK_SetAlgorithmInfo(alg.a, type, nullptr);
    if (status == 0) status = TK_DigestInit(alg.a, nullptr, TK_ToolkitChooser, surrender);
    if (status == 0) status = TK_DigestUpdate(alg.a, data->data, data->len, surrender);
    if (status == 0) status = TK_DigestFinal(alg.a, out, out_len, max, surrender);
    return status ? TK_ReportMapped("computing digest", status, TK_E_DIGEST_ALG_UNSUPPORTED, log)
                  : 0;
}

// Does no Init, so the algorithm object must already hold its key and be ready to encrypt.
int TK_EncryptData(TK_AlgorithmObject *algorithm, unsigned char *out, unsigned int *out_len,
                   unsigned int max, const TK_Item *in, TK_AlgorithmObject *random,
                   const TK_LogHandler *log, const TK_Surrender *surrender) {
    return Crypt(true, algorithm, out, out_len, max, in, random, log, surrender);
}

int TK_DecryptData(TK_AlgorithmObject *algorithm, unsigned char *out, unsigned int *out_len,
                   unsigned int max, const TK_Item *in, TK_AlgorithmObject *random,
                   const TK_LogHandler *log, const TK_Surrender *surrender) {
    return Crypt(false, algorithm, out, out_len, max, in, random, log, surrender);
}

// Whether this seals or signs depends on the key given: TK_SignDigest passes a private key. An
// Init failure is reported with TK_E_NOT_SUPPORTED, which keeps it apart from errors in the data.
int TK_EncryptWithKey(TK_AlgorithmObject *algorithm, TK_KeyObject *key, unsigned char *out,
                      unsigned int *out_len, unsigned int max, const TK_Item *in,
                      TK_AlgorithmObject *random, const TK_LogHandler *log,
                      const TK_Surrender *surrender) {
    int status = TK_EncryptInit(algorithm, key, TK_ToolkitChooser, surrender);
    if (status)
        return TK_ReportMapped("initializing encryption algorithm", status, TK_E_NOT_SUPPORTED,
                               log);
    return Crypt(true, algorithm, out, out_len, max, in, random, log, surrender);
}

// TK_RecoverSignedDigest uses this with a public key. Init failures are mapped apart from
// decryption failures, so an unusable key or algorithm is not taken for a bad signature by that
// caller.
int TK_DecryptWithKey(TK_AlgorithmObject *algorithm, TK_KeyObject *key, unsigned char *out,
                      unsigned int *out_len, unsigned int max, const TK_Item *in,
                      TK_AlgorithmObject *random, const TK_LogHandler *log,
                      const TK_Surrender *surrender) {
    int status = TK_DecryptInit(algorithm, key, TK_ToolkitChooser, surrender);
    if (status)
        return TK_ReportMapped("initializing decryption algorithm", status, TK_E_NOT_SUPPORTED,
                               log);
    return Crypt(false, algorithm, out, out_len, max, in, random, log, surrender);
}

// Only TK_AE_AI_FORM moves on to the next type; success or any other error ends the walk at once.
// If the first type answers TK_AE_AI_FORM and the second 0, the result is 0 and a third is not
// tried. An empty list gives TK_AE_AI_FORM.
int TK_SetAlgorithmFromList(TK_AlgorithmObject *algorithm, const void *param, TK_AITypeList list) {
    for (; *list; list++) {
        int status = TK_SetAlgorithmInfo(algorithm, *list, param);
        if (status != TK_AE_AI_FORM) return status;
    }
    return TK_AE_AI_FORM;
}

// Walks by the same rule as TK_SetAlgorithmFromList. The caller is not told which type answered,
// so the types in one list should give parameters that can be read in the same way.
int TK_GetAlgorithmFromList(void **param, TK_AlgorithmObject *algorithm, TK_AITypeList list) {
    for (; *list; list++) {
        int status = TK_GetAlgorithmInfo(param, algorithm, *list);
        if (status != TK_AE_AI_FORM) return status;
    }
    return TK_AE_AI_FORM;
}
