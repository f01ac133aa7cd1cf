// Composite methods: PKCS #1 v1.5 block formatting around raw RSA,
// DigestInfo signatures, RFC 1423 padding around the CBC ciphers, PKCS #5
// password-based encryption and base64 (RFC 1113).
#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_method_internal.h"

namespace {

// Clears memory that may have held keys, digests or plaintext, before it is freed or goes out of
// scope.
void Zero(void *p, unsigned n) { TK_MemSet(p, 0, n); }

// ---- PKCS #1 ----

struct PKCS1 {
    // Must stay the first member: callers hold a pointer to raw.base, and P() turns that address
    // back into the whole structure.
    TK_ChooserMethod raw;
    // Collects the input until Final, because RSA works on one whole block. It holds block_size
    // bytes, the size the raw method reports for the key.
    unsigned char *block;
    unsigned int block_size;
    unsigned int used;
    // k - 11 when encrypting, k when decrypting; zero until an init succeeds in getting that far,
    // so a new object refuses any non-empty input.
    unsigned int max_input;
    int private_key;  // pads type 1 and unpads type 2; the public method the reverse
};

PKCS1 *P(TK_MethodObject *m) { return reinterpret_cast<PKCS1 *>(m); }

// The structure is cleared last, since the block pointer and its size are read from it first.
void PKCS1Destroy(TK_MethodObject *m) {
    PKCS1 *p = P(m);
    TK_ChooserMethodRelease(&p->raw);
    if (p->block) Zero(p->block, p->block_size);
    TK_Free(p->block);
    Zero(p, sizeof *p);
    TK_Free(p);
}

// There is no fixed input block to report: one operation may collect any length from nothing up to
// max_input.
int PKCS1BlockSize(TK_MethodObject *, unsigned int *) { return TK_AE_NOT_SUPPORTED; }

// Shared by both directions: picks the raw RSA method for the key, learns the block size k from
// it, and allocates a block of that size. With a 64-byte modulus, encryption then accepts up to 53
// bytes and decryption up to 64.
int PKCS1Init(PKCS1 *p, unsigned direction, TK_KeyObject *key, TK_Chooser chooser,
              const TK_Surrender *s) {
    int status = TK_ChooseMethod(&p->raw, direction, key, chooser, s);
    if (status) return status;
    unsigned k = 0;
    if ((status = TK_CMBlockSize(&p->raw, &k))) return status;
    // The format costs 11 bytes: a zero, the type, at least eight padding bytes and a zero
    // separator. Refusing smaller blocks also keeps the unsigned k - 11 from wrapping.
    if (k <= 11) return TK_AE_NOT_SUPPORTED;
    p->max_input = direction ? k - 11 : k;
    p->used = 0;
    // On a repeated init the old block is wiped with its old size before it is replaced, as the
    // new key may have another length.
    if (p->block) Zero(p->block, p->block_size);
    TK_Free(p->block);
    p->block = static_cast<unsigned char *>(TK_Alloc(k));
    // A size of zero goes with a null block, the state in which both Final functions answer "not
    // initialised".
    p->block_size = p->block ? k : 0;
    return p->block ? 0 : TK_AE_MEMORY;
}

int PKCS1EncryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                     const TK_Surrender *s) {
    return PKCS1Init(P(m), 1, key, chooser, s);
}
int PKCS1DecryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                     const TK_Surrender *s) {
    return PKCS1Init(P(m), 0, key, chooser, s);
}

int PKCS1Update(TK_MethodObject *m, unsigned char *, unsigned int *out_len, unsigned int,
                const unsigned char *in, unsigned int in_len, TK_AlgorithmObject *,
                const TK_Surrender *) {
    PKCS1 *p = P(m);
    *out_len = 0;
    // Comparing with the room left avoids the overflow that used + in_len could have; used does
    // not exceed max_input, so the subtraction cannot wrap.
    if (in_len > p->max_input - p->used) return TK_AE_INPUT_LEN;
    TK_MemCopy(p->block + p->used, in, in_len);
    p->used += in_len;
    return 0;
}

// Formats the collected message in place as 00, type, padding, 00, message and runs raw RSA over
// the block. With k = 64 and d = 10 the message moves to bytes 54 to 63, the separator is byte 53,
// and bytes 2 to 52 are padding.
int PKCS1EncryptFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s) {
    PKCS1 *p = P(m);
    unsigned k = p->block_size, d = p->used;
    *out_len = 0;
    if (!p->block) return TK_AE_NOT_INITIALIZED;
    // Encryption init holds d to k - 11, but after a decryption init d can be as large as k, and
    // the padding lengths below would wrap.
    if (k < d + 3) return TK_AE_INPUT_LEN;
    unsigned char *b = p->block;
    // Must come before the header is written, because the message still starts at b[0]. The two
    // ranges can overlap, hence a move and not a copy.
    TK_MemMove(b + k - d, b, d);
    b[0] = 0;
    b[k - d - 1] = 0;
    if (p->private_key) {
        b[1] = 1;
        TK_MemSet(b + 2, 0xff, k - d - 3);
    } else {
        // Type 2 padding is random, so the public-key side cannot work without a random object;
        // the type 1 branch does without one.
        if (!random) return TK_AE_RANDOM_OBJ;
        b[1] = 2;
        // Draws one byte at a time and repeats on zero: the first zero after the type marks the
        // end of the padding, so a zero inside it would cut the block in the wrong place.
        for (unsigned i = 2; i < k - d - 1; i++) {
            do {
                int status = TK_RandomGenerate(random, &b[i], 1, s);
                if (status) return status;
            } while (b[i] == 0);
        }
    }
    unsigned n = 0, tail = 0;
    // The block goes in as one full unit, and whatever the raw method still holds back is appended
    // by its Final.
    int status = TK_CMCipherUpdate(&p->raw, out, &n, cap, b, k, s);
    if (status == 0) status = TK_CMCipherFinal(&p->raw, out + n, &tail, cap - n, s);
    // Done before the status is looked at, so a failed RSA call also uses up the message, and the
    // caller has to supply it again.
    p->used = 0;
    Zero(b, k);
    if (status) return status;
    *out_len = n + tail;
    return 0;
}

// Runs raw RSA into a private buffer, checks the block format there, and copies out just the
// message. The full k bytes are recovered whatever the caller's capacity, so padding errors are
// found before a short buffer is reported.
int PKCS1DecryptFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, TK_AlgorithmObject *, const TK_Surrender *s) {
    PKCS1 *p = P(m);
    unsigned k = p->block_size;
    *out_len = 0;
    if (!p->block) return TK_AE_NOT_INITIALIZED;  // the other direction was initialised
    unsigned char *plain = static_cast<unsigned char *>(TK_Alloc(k));
    if (!plain) return TK_AE_MEMORY;
    unsigned n = 0, tail = 0;
    int status = TK_CMCipherUpdate(&p->raw, plain, &n, k, p->block, p->used, s);
    if (status == 0) status = TK_CMCipherFinal(&p->raw, plain + n, &tail, k - n, s);
    // The ciphertext is consumed whatever the outcome, so a call that ends in TK_AE_OUTPUT_LEN has
    // to be repeated from Update.
    p->used = 0;
    Zero(p->block, k);
    // The format needs the block at its full length, leading zero included; anything shorter would
    // shift the positions tested below.
    if (status == 0 && n + tail != k) status = TK_AE_INPUT_LEN;
    unsigned start = 0;
    if (status == 0) {
        // The private key unpads the public key's type 2, and the reverse.
        unsigned type = p->private_key ? 2 : 1;
        if (plain[0] != 0 || plain[1] != type) {
            status = TK_AE_ENCODING;
        } else {
            unsigned i = 2;
            // Type 1 padding may hold nothing but 0xff, so the scan stops at the first other byte,
            // which must be the separator. Type 2 padding runs up to the first zero.
            if (type == 1) {
                while (i < k && plain[i] == 0xff) i++;
            } else {
                while (i < k && plain[i] != 0) i++;
            }
            // The bound is tested first because a block without a separator leaves i equal to k,
            // one past the end.
            if (i >= k || plain[i] != 0) status = TK_AE_ENCODING;
            start = i + 1;
        }
    }
    // Equivalent to start < 11, so at least eight padding bytes are required. With k = 64 and
    // seven of them the separator is byte 9, start is 10, and 54 > 53 is refused.
    if (status == 0 && k - start > k - 11) status = TK_AE_ENCODING;
    if (status == 0) {
        *out_len = k - start;
        if (cap < k - start) status = TK_AE_OUTPUT_LEN;
        else TK_MemCopy(out, plain + start, k - start);
    }
    Zero(plain, k);
    TK_Free(plain);
    return status;
}

// One Update serves both directions, because the difference in input length is already stored in
// max_input.
const TK_CipherOps kPKCS1Ops = {PKCS1Destroy, PKCS1BlockSize, PKCS1EncryptInit,  PKCS1DecryptInit,
                                PKCS1Update,  PKCS1Update,    PKCS1EncryptFinal, PKCS1DecryptFinal};

// ---- Signatures ----

struct Signature {
    // First member for the same reason as in PKCS1: S() casts the method pointer back to this
    // structure.
    TK_MethodObject base;
    TK_ChooserMethod digest;
    TK_MethodObject *verify;  // public-key PKCS #1
    TK_MethodObject *sign;    // private-key PKCS #1
    // The same digest in two forms: digest_ai is what BuildDigestInfo binds, and digest_oid is the
    // form it reads back to get the encoded algorithm identifier.
    const TK_AIDescriptor *digest_ai;
    const TK_AIDescriptor *digest_oid;
};

Signature *S(TK_MethodObject *m) { return reinterpret_cast<Signature *>(m); }

// Also called by TK_NewSignatureMethod for a half-built object, where verify or sign can still be
// null.
void SignatureDestroy(TK_MethodObject *m) {
    Signature *g = S(m);
    TK_ChooserMethodRelease(&g->digest);
    TK_FreeMethodObject(g->verify);
    TK_FreeMethodObject(g->sign);
    Zero(g, sizeof *g);
    TK_Free(g);
}

// The digest is chosen without a key; the key goes to the private-key PKCS #1 method, which is
// started in the encrypting direction to build a type 1 block.
int SignInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser, const TK_Surrender *s) {
    Signature *g = S(m);
    int status = TK_ChooseMethod(&g->digest, 0, nullptr, chooser, s);
    return status ? status : PKCS1Init(P(g->sign), 1, key, chooser, s);
}
// Starts the public-key method in the decrypting direction, which recovers the block and expects
// type 1, the one signing writes.
int VerifyInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser, const TK_Surrender *s) {
    Signature *g = S(m);
    int status = TK_ChooseMethod(&g->digest, 0, nullptr, chooser, s);
    return status ? status : PKCS1Init(P(g->verify), 0, key, chooser, s);
}
// Message data goes to the digest alone; RSA is not involved until Final.
int SignatureUpdate(TK_MethodObject *m, const unsigned char *data, unsigned int len,
                    const TK_Surrender *s) {
    return TK_CMDigestUpdate(&S(m)->digest, data, len, s);
}

// Bytes of room for a DigestInfo. For a 16-byte MD5 digest the DER takes 34: 2 for the outer
// header, 14 for the algorithm identifier and 18 for the octet string.
enum { kDigestInfoRoom = 64 };

// One table for both directions; the last column indexes the values or targets array. Encoding
// supplies the algorithm identifier ready-made in slot 1, while decoding picks out the digest in
// slot 2, the object identifier in slot 3 and the parameters in slot 4.
const TK_ASN1Entry kDigestInfo[] = {
    {0x30, nullptr, nullptr, 0},           {0x30, nullptr, nullptr, 1},  // digestAlgorithm, whole
    {0x06, TK_BERGetContents, nullptr, 3}, {0x11d, nullptr, nullptr, 4},
    {TK_ASN1_END, nullptr, nullptr, 0},    {0x04, TK_BERGetContents, TK_DERPutContents, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// The DER DigestInfo of a digest under this signature's digest algorithm.
int BuildDigestInfo(Signature *g, const unsigned char *digest, unsigned len, unsigned char *out,
                    unsigned *out_len) {
    // A temporary algorithm object does the conversion: it is bound to the digest with null
    // parameters and then read in the identifier form.
    TK_AlgorithmObject *temp = nullptr;
    int status = TK_CreateAlgorithm(&temp);
    if (status) return status;
    void *alg = nullptr;
    status = TK_SetAlgorithmInfoFor(temp, g->digest_ai, nullptr);
    if (status == 0) status = TK_GetAlgorithmInfoFor(&alg, temp, g->digest_oid);
    if (status == 0) {
        TK_Item octets = {const_cast<unsigned char *>(digest), len};
        void *values[5] = {nullptr, alg, &octets, nullptr, nullptr};
        status = TK_DEREncodeToBuffer(out, out_len, kDigestInfoRoom, kDigestInfo, values);
    }
    // Destroyed only after encoding, because alg was obtained from this object.
    TK_DestroyAlgorithm(&temp);
    return status;
}

// Finishes the digest, wraps it in a DigestInfo and sends that through the private-key PKCS #1
// method. With a 64-byte modulus, 34 bytes of DigestInfo leave 64 - 34 - 3 = 27 bytes of 0xff
// padding.
int SignFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
              TK_AlgorithmObject *random, const TK_Surrender *s) {
    Signature *g = S(m);
    unsigned char digest[16], info[kDigestInfoRoom];
    unsigned dlen = 0, ilen = 0, n = 0;
    *out_len = 0;
    int status = TK_CMDigestFinal(&g->digest, digest, &dlen, sizeof digest, s);
    if (status == 0) status = BuildDigestInfo(g, digest, dlen, info, &ilen);
    // Calls the PKCS #1 functions directly; n just receives the zero output length, as nothing
    // comes out before the Final call.
    if (status == 0) status = PKCS1Update(g->sign, nullptr, &n, 0, info, ilen, random, s);
    if (status == 0) status = PKCS1EncryptFinal(g->sign, out, out_len, cap, random, s);
    Zero(digest, sizeof digest);
    Zero(info, sizeof info);
    return status;
}

// Recovers the signed block with the public key, decodes it to find what kind of mismatch there
// is, and finally compares it with a freshly built DigestInfo. A result of 0 needs that last
// comparison to succeed.
int VerifyFinal(TK_MethodObject *m, const unsigned char *signature, unsigned int len,
                TK_AlgorithmObject *random, const TK_Surrender *s) {
    Signature *g = S(m);
    unsigned char digest[16], recovered[kDigestInfoRoom], expected[kDigestInfoRoom];
    unsigned dlen = 0, rlen = 0, elen = 0, n = 0;
    int status = TK_CMDigestFinal(&g->digest, digest, &dlen, sizeof digest, s);
    if (status == 0) status = PKCS1Update(g->verify, nullptr, &n, 0, signature, len, random, s);
    if (status == 0) {
        status = PKCS1DecryptFinal(g->verify, recovered, &rlen, sizeof recovered, random, s);
        // The capacity here is the local buffer's, not the caller's: recovered data beyond 64
        // bytes cannot be a valid DigestInfo, so it is reported as bad encoding.
        if (status == TK_AE_OUTPUT_LEN) status = TK_AE_ENCODING;
    }
    if (status == 0) {
        TK_Item oid = {}, params = {}, octets = {};
        void *targets[5] = {nullptr, nullptr, &octets, &oid, &params};
        unsigned used = 0;
        if (TK_BERDecode(&used, kDigestInfo, targets, recovered, rlen)) {
            status = TK_AE_ENCODING;
        } else if (octets.len != dlen || TK_MemCompare(octets.data, digest, dlen) != 0) {
            status = TK_AE_SIGNATURE;
        } else {
            status = BuildDigestInfo(g, digest, dlen, expected, &elen);
            // Byte for byte against the whole recovered block: a different
            // algorithm, other parameters, another encoding or trailing data fail.
            if (status == 0 && (elen != rlen || TK_MemCompare(expected, recovered, rlen) != 0)) {
                // 05 00 is the DER encoding of NULL. Testing the length first keeps params.data
                // from being read when no parameters were found.
                bool null_params =
                    params.len == 2 && params.data[0] == 0x05 && params.data[1] == 0x00;
                // Parameters other than NULL count as an encoding error. If they are NULL or
                // absent, the difference lies elsewhere, for example in the object identifier, and
                // the signature is reported as wrong.
                status = (params.data && !null_params) ? TK_AE_ENCODING : TK_AE_SIGNATURE;
            }
        }
    }
    Zero(digest, sizeof digest);
    Zero(recovered, sizeof recovered);
    Zero(expected, sizeof expected);
    return status;
}

const TK_SignatureOps kSignatureOps = {SignatureDestroy, SignInit,  VerifyInit, SignatureUpdate,
                                       SignatureUpdate,  SignFinal, VerifyFinal};

// ---- RFC 1423 padding ----

struct Padding {
    // Stays first so that D() can cast. PBE in turn starts with a Padding, which lets these
    // functions work on PBE objects too.
    TK_ChooserMethod inner;
    unsigned int count;  // input bytes modulo 8 seen by encryption
};

Padding *D(TK_MethodObject *m) { return reinterpret_cast<Padding *>(m); }

// Kept apart from PaddingDestroy so that PBEDestroy can release the inner method and then wipe its
// own, larger structure.
void PaddingRelease(Padding *p) { TK_ChooserMethodRelease(&p->inner); }

void PaddingDestroy(TK_MethodObject *m) {
    PaddingRelease(D(m));
    Zero(m, sizeof(Padding));
    TK_Free(m);
}

int PadBlockSize(TK_MethodObject *m, unsigned int *size) {
    return TK_CMBlockSize(&D(m)->inner, size);
}
int PadEncryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s) {
    D(m)->count = 0;
    return TK_ChooseMethod(&D(m)->inner, 1, key, chooser, s);
}
// Leaves count alone: unpadding reads the pad length from the last byte and needs no running
// total.
int PadDecryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s) {
    return TK_ChooseMethod(&D(m)->inner, 0, key, chooser, s);
}
int PadEncryptUpdate(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const unsigned char *in, unsigned int in_len,
                     TK_AlgorithmObject *, const TK_Surrender *s) {
    int status = TK_CMCipherUpdate(&D(m)->inner, out, out_len, cap, in, in_len, s);
    // Advances only on success, so a refused update does not change the pad length. Updates of 5
    // and 6 bytes leave 11 % 8 = 3. Wrapping of the unsigned sum does no harm, since 8 divides its
    // range.
    if (status == 0) D(m)->count = (D(m)->count + in_len) % 8;
    return status;
}
// Passes data straight through and relies on the inner cipher to hold back the end of the message
// for Final, which is where the padding has to be removed.
int PadDecryptUpdate(TK_MethodObject *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const unsigned char *in, unsigned int in_len,
                     TK_AlgorithmObject *, const TK_Surrender *s) {
    return TK_CMCipherUpdate(&D(m)->inner, out, out_len, cap, in, in_len, s);
}
int PadEncryptFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                    TK_AlgorithmObject *, const TK_Surrender *s) {
    Padding *p = D(m);
    unsigned char pad[8];
    // Ranges from 1 to 8: a count of 3 gives five bytes of 05, and a message that already fills
    // its blocks gets a whole extra block of 08, so there is padding to remove in either case.
    unsigned n = 8 - p->count, written = 0, tail = 0;
    TK_MemSet(pad, (int)n, n);
    *out_len = 0;
    int status = TK_CMCipherUpdate(&p->inner, out, &written, cap, pad, n, s);
    if (status == 0) status = TK_CMCipherFinal(&p->inner, out + written, &tail, cap - written, s);
    if (status) return status;
    // Ready for the next message; on an error the count is kept.
    p->count = 0;
    *out_len = written + tail;
    return 0;
}
int PadDecryptFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                    TK_AlgorithmObject *, const TK_Surrender *s) {
    unsigned char last[16];
    unsigned n = 0;
    *out_len = 0;
    int status = TK_CMCipherFinal(&D(m)->inner, last, &n, sizeof last, s);
    // The inner Final must deliver one or two whole blocks. This also guarantees n >= 8, so last[n
    // - i] stays inside the buffer for i up to 8.
    if (status == 0 && n != 8 && n != 16) status = TK_AE_INPUT_LEN;
    if (status == 0) {
        unsigned p = last[n - 1];
        // Every padding byte is checked, whatever the first mismatch.
        unsigned bad = (p < 1 || p > 8) ? 1 : 0;
        // Runs eight rounds whatever p is and gathers mismatches in bad. With n = 8 and p = 3 it
        // compares last[7], last[6] and last[5] with 3 and passes over the rest, leaving 5 message
        // bytes.
        for (unsigned i = 1; i <= 8; i++) bad |= (i <= p && p <= 8 && last[n - i] != p) ? 1 : 0;
        if (bad) {
            status = TK_AE_ENCODING;
        } else {
            *out_len = n - p;
            if (cap < n - p) status = TK_AE_OUTPUT_LEN;
            else TK_MemCopy(out, last, n - p);
        }
    }
    Zero(last, sizeof last);
    return status;
}

const TK_CipherOps kPaddingOps = {PaddingDestroy,  PadBlockSize,     PadEncryptInit,
                                  PadDecryptInit,  PadEncryptUpdate, PadDecryptUpdate,
                                  PadEncryptFinal, PadDecryptFinal};

// ---- PKCS #5 password-based encryption ----

struct PBE {
    // Must remain first: the Pad functions are handed this object and cast it to Padding.
    Padding pad;
    // The first eight bytes become the cipher key. The buffer sits in the object because the inner
    // cipher's parameters point into it.
    unsigned char derived[20];  // bytes 8-15: the inner cipher's IV
    const TK_AIDescriptor *digest;
    unsigned char salt[8];
    unsigned int iterations;
    const TK_KIDescriptor *derived_ki;
    TK_RC2Params rc2;
};

PBE *B(TK_MethodObject *m) { return reinterpret_cast<PBE *>(m); }

void PBEDestroy(TK_MethodObject *m) {
    PaddingRelease(&B(m)->pad);
    Zero(m, sizeof(PBE));
    TK_Free(m);
}

// Derives key and IV by hashing password and salt, then hashing the result repeatedly, and starts
// the padded cipher with them. The password is whatever the key object yields in its plain item
// form.
int PBEInit(TK_MethodObject *m, int encrypt, TK_KeyObject *key, TK_Chooser chooser,
            const TK_Surrender *s) {
    PBE *b = B(m);
    void *value = nullptr;
    int status = TK_GetKeyInfoFor(&value, key, &TK_KID_Item);
    if (status) return status;
    if (b->iterations == 0) return TK_AE_ENCODING;
    const TK_Item *password = static_cast<const TK_Item *>(value);
    TK_ChooserMethod digest;
    TK_ChooserMethodSetup(&digest, TK_MK_DIGEST, b->digest, nullptr);
    unsigned n = 0;
    status = TK_ChooseMethod(&digest, 0, nullptr, chooser, s);
    if (status == 0) status = TK_CMDigestUpdate(&digest, password->data, password->len, s);
    if (status == 0) status = TK_CMDigestUpdate(&digest, b->salt, 8, s);
    if (status == 0) status = TK_CMDigestFinal(&digest, b->derived, &n, sizeof b->derived, s);
    // The hash of password and salt counts as the first iteration, so the loop starts at 1: a
    // count of 3 means that hash plus two more. Each round relies on the digest being reusable
    // after Final without another init.
    for (unsigned i = 1; status == 0 && i < b->iterations; i++) {
        status = TK_CMDigestUpdate(&digest, b->derived, n, s);
        if (status == 0) status = TK_CMDigestFinal(&digest, b->derived, &n, sizeof b->derived, s);
    }
    TK_ChooserMethodRelease(&digest);
    TK_KeyObject *temp = nullptr;
    if (status == 0) status = TK_CreateKey(&temp);
    // Binds the front of derived in the form picked at construction, with odd parity applied for
    // DES but not for RC2.
    if (status == 0) status = TK_SetKeyInfoFor(temp, b->derived_ki, b->derived);
    if (status == 0) {
        // Has to follow the derivation: the inner parameters point at derived + 8, and the IV is
        // not there until the loop has finished.
        status = encrypt ? PadEncryptInit(&b->pad.inner.base, temp, chooser, s)
                         : PadDecryptInit(&b->pad.inner.base, temp, chooser, s);
    }
    TK_DestroyKey(&temp);
    return status;
}

int PBEEncryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s) {
    return PBEInit(m, 1, key, chooser, s);
}
int PBEDecryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s) {
    return PBEInit(m, 0, key, chooser, s);
}

// Only destruction and the two inits differ from plain padding; once the key is derived, the data
// path is the same.
const TK_CipherOps kPBEOps = {PBEDestroy,       PadBlockSize,     PBEEncryptInit,  PBEDecryptInit,
                              PadEncryptUpdate, PadDecryptUpdate, PadEncryptFinal, PadDecryptFinal};

// ---- Base64 ----

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64 {
    TK_MethodObject base;
    unsigned int pending;
    // Encoding fills up to three raw bytes; decoding fills up to five characters, four of a group
    // and one that proves another group follows.
    unsigned char bytes[5];
};

Base64 *E(TK_MethodObject *m) { return reinterpret_cast<Base64 *>(m); }

void Base64Destroy(TK_MethodObject *m) {
    Zero(m, sizeof(Base64));
    TK_Free(m);
}

// Serves as init for both directions. Clearing the count is enough, since bytes beyond it are not
// read.
int Base64Reset(TK_MethodObject *m) {
    E(m)->pending = 0;
    return 0;
}

// Splits 24 bits into four 6-bit indexes. For "Man", 4d 61 6e, they are 19, 22, 5 and 46, giving
// "TWFu".
void EncodeGroup(const unsigned char *in, unsigned char *out) {
    out[0] = (unsigned char)kAlphabet[in[0] >> 2];
    out[1] = (unsigned char)kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    out[2] = (unsigned char)kAlphabet[((in[1] & 15) << 2) | (in[2] >> 6)];
    out[3] = (unsigned char)kAlphabet[in[2] & 63];
}

int EncodeUpdate(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 const unsigned char *in, unsigned int in_len) {
    Base64 *e = E(m);
    // Counts the groups this call completes: two pending bytes and five new ones make two groups,
    // so 8 characters. The 64-bit sum cannot overflow, and checking before any byte is taken lets
    // a refused call be repeated with a larger buffer.
    unsigned long long need = 4ull * ((e->pending + (unsigned long long)in_len) / 3);
    *out_len = 0;
    if (need > cap) return TK_AE_OUTPUT_LEN;
    unsigned o = 0;
    for (unsigned i = 0; i < in_len; i++) {
        e->bytes[e->pending++] = in[i];
        if (e->pending == 3) {
            EncodeGroup(e->bytes, out + o);
            o += 4;
            e->pending = 0;
        }
    }
    *out_len = o;
    return 0;
}

int EncodeFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap) {
    Base64 *e = E(m);
    *out_len = 0;
    if (e->pending == 0) return 0;
    if (cap < 4) return TK_AE_OUTPUT_LEN;
    // Missing bytes are encoded as zero and their characters then replaced: "M" gives "TQAA" and
    // becomes "TQ==", while "Ma" becomes "TWE=".
    unsigned char group[3] = {e->bytes[0], e->pending > 1 ? e->bytes[1] : (unsigned char)0, 0};
    EncodeGroup(group, out);
    out[3] = '=';
    if (e->pending == 1) out[2] = '=';
    e->pending = 0;
    *out_len = 4;
    return 0;
}

// Gives the 6-bit value of a character, or -1 for anything outside the alphabet, which includes
// '='.
int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes four characters without '=' into 3 bytes.
void DecodeGroup(const unsigned char *c, unsigned char *out) {
    // Callers must pass alphabet characters only, as -1 is not checked here. "TWFu" gives 19, 22,
    // 5 and 46, and from these 4d 61 6e.
    int v0 = Value(c[0]), v1 = Value(c[1]), v2 = Value(c[2]), v3 = Value(c[3]);
    out[0] = (unsigned char)(v0 << 2 | v1 >> 4);
    out[1] = (unsigned char)((v1 & 15) << 4 | v2 >> 2);
    out[2] = (unsigned char)((v2 & 3) << 6 | v3);
}

// Skips white space, gathers characters into groups and decodes a group once the next one has
// begun. For "TWFuTWE=" the second 'T' triggers decoding of "TWFu", and "TWE=" is left for Final.
int DecodeUpdate(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 const unsigned char *in, unsigned int in_len) {
    Base64 *e = E(m);
    unsigned o = 0;
    *out_len = 0;
    for (unsigned i = 0; i < in_len; i++) {
        unsigned char c = in[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        // An '=' is let into the buffer here; whether its position is legal is decided when the
        // group is decoded.
        if (c != '=' && Value(c) < 0) return TK_AE_ENCODING;
        e->bytes[e->pending++] = c;
        if (e->pending == 5) {
            // Four decode now; the fifth waits, so the last group reaches Final.
            for (unsigned k = 0; k < 4; k++)
                if (e->bytes[k] == '=') return TK_AE_ENCODING;
            // The value of o grows only after this test, so it does not pass cap and the
            // subtraction does not wrap.
            if (cap - o < 3) return TK_AE_OUTPUT_LEN;
            DecodeGroup(e->bytes, out + o);
            o += 3;
            *out_len = o;
            e->bytes[0] = e->bytes[4];
            e->pending = 1;
        }
    }
    *out_len = o;
    return 0;
}

int DecodeFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap) {
    Base64 *e = E(m);
    *out_len = 0;
    if (e->pending == 0) return 0;
    // Encoded text comes in groups of four, so any other remainder means the input was cut short.
    if (e->pending != 4) return TK_AE_INPUT_LEN;
    unsigned char *c = e->bytes;
    // Padding may take the last place or the last two: "TQ==" and "TWE=" pass, "T===" and "TW=u"
    // do not.
    if (c[0] == '=' || c[1] == '=' || (c[2] == '=' && c[3] != '=')) return TK_AE_ENCODING;
    unsigned n = c[2] == '=' ? 1 : c[3] == '=' ? 2 : 3;
    if (cap < n) return TK_AE_OUTPUT_LEN;
    // 'A' has the value 0, so it stands in for '=' and adds no bits; DecodeGroup could not look up
    // '=' itself.
    unsigned char group[4] = {c[0], c[1], c[2] == '=' ? (unsigned char)'A' : c[2],
                              c[3] == '=' ? (unsigned char)'A' : c[3]};
    // Decoded into a local buffer because DecodeGroup writes three bytes, while the caller may
    // have room for just the n that count.
    unsigned char bytes[3];
    DecodeGroup(group, bytes);
    TK_MemCopy(out, bytes, n);
    e->pending = 0;
    *out_len = n;
    return 0;
}

const TK_EncodingOps kBase64Ops = {Base64Destroy, Base64Reset, Base64Reset, EncodeUpdate,
                                   DecodeUpdate,  EncodeFinal, DecodeFinal};

// Zeroed memory gives the start state the methods rely on, such as null block pointers and zero
// counts. No constructor runs, so T has to be a plain structure.
template <typename T>
T *NewZeroed() {
    T *p = static_cast<T *>(TK_Alloc(sizeof(T)));
    if (p) TK_MemSet(p, 0, sizeof(T));
    return p;
}

}  // namespace

TK_MethodObject *TK_NewPKCS1Method(int private_key, TK_AlgorithmObject *) {
    PKCS1 *p = NewZeroed<PKCS1>();
    if (!p) return nullptr;
    TK_ChooserMethodSetup(&p->raw, TK_MK_CIPHER,
                          private_key ? &TK_AID_RSAPrivateRaw : &TK_AID_RSAPublicRaw, nullptr);
    // Set after the chooser setup, so that callers reach the PKCS #1 functions while raw is driven
    // from inside them through the TK_CM calls.
    p->raw.base.ops = &kPKCS1Ops;
    p->private_key = private_key;
    return &p->raw.base;
}

TK_MethodObject *TK_NewSignatureMethod(const TK_AIDescriptor *digest,
                                       const TK_AIDescriptor *digest_oid) {
    Signature *g = NewZeroed<Signature>();
    if (!g) return nullptr;
    g->base = {TK_SignatureInterface, &kSignatureOps};
    TK_ChooserMethodSetup(&g->digest, TK_MK_DIGEST, digest, nullptr);
    g->digest_ai = digest;
    g->digest_oid = digest_oid;
    // Both RSA methods are made up front, because signing or verifying is not decided until an
    // init is called.
    g->verify = TK_NewPKCS1Method(0, nullptr);
    g->sign = TK_NewPKCS1Method(1, nullptr);
    if (!g->verify || !g->sign) {
        SignatureDestroy(&g->base);
        return nullptr;
    }
    return &g->base;
}

// The params pointer is handed on to the inner cipher's setup without being looked at here.
TK_MethodObject *TK_NewPaddingMethod(const TK_AIDescriptor *inner, const void *params) {
    Padding *p = NewZeroed<Padding>();
    if (!p) return nullptr;
    TK_ChooserMethodSetup(&p->inner, TK_MK_CIPHER, inner, params);
    p->inner.base.ops = &kPaddingOps;
    return &p->inner.base;
}

TK_MethodObject *TK_NewPBEMethod(const TK_AIDescriptor *digest, int rc2, const void *params) {
    PBE *b = NewZeroed<PBE>();
    if (!b) return nullptr;
    const void *inner_params;
    // The flag also tells which structure params points to, so it must match what the caller
    // passes.
    if (rc2) {
        const TK_PBERC2Params *p = static_cast<const TK_PBERC2Params *>(params);
        TK_MemCopy(b->salt, p->salt, 8);
        b->iterations = p->iterations;
        // Points at the part of derived that PBEInit fills later; the address is fixed now and the
        // IV bytes come with each init.
        b->rc2 = {p->effective_bits, b->derived + 8};
        // The form without parity, since adjusting parity would alter bits of the RC2 key; the DES
        // branch picks the parity form.
        b->derived_ki = &TK_KID_DESKey;
        inner_params = &b->rc2;
    } else {
        const TK_PBEParams *p = static_cast<const TK_PBEParams *>(params);
        TK_MemCopy(b->salt, p->salt, 8);
        b->iterations = p->iterations;
        b->derived_ki = &TK_KID_DESKeyParity;
        inner_params = b->derived + 8;
    }
    b->digest = digest;
    TK_ChooserMethodSetup(&b->pad.inner, TK_MK_CIPHER, rc2 ? &TK_AID_RC2_CBC : &TK_AID_DES_CBC,
                          inner_params);
    b->pad.inner.base.ops = &kPBEOps;
    return &b->pad.inner.base;
}

TK_MethodObject *TK_NewBase64Method() {
    Base64 *e = NewZeroed<Base64>();
    if (!e) return nullptr;
    e->base = {TK_EncodingInterface, &kBase64Ops};
    return &e->base;
}
