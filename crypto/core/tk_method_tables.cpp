// The method tables over the toolkit's algorithm implementations, the
// method entries that offer them and the choosers of the program.
#include "crypto/algorithms/des.h"
#include "crypto/algorithms/digest_random.h"
#include "crypto/algorithms/md2.h"
#include "crypto/algorithms/md5.h"
#include "crypto/algorithms/rc4.h"
#include "crypto/core/tk_method_internal.h"

namespace {

// Raw-byte view for the DES-family keys and IVs. No length travels with the pointer, so the key
// form and the AI's parameters have to supply as many bytes as the cipher reads.
const unsigned char *Bytes(const void *p) { return static_cast<const unsigned char *>(p); }

// RSA: both directions run the same operation; the block length is k.
int RSAPublicSize(unsigned *size, const void *, const void *) {
    // The comma expression stores the size first and then yields 0 as the status. The short
    // adapters below use the same form, and a nonzero return is an error code.
    return *size = sizeof(TK_RSAPublicContext), 0;
}
// The key arrives as an untyped pointer and is cast without a check, so the key form named in the
// method entry must be the one that yields a TK_RSAPublicKey. The AI parameters are not used, and
// the status of TK_RSAPublicInit goes back to the caller.
int RSAPublicInit(void *ctx, const void *key, const void *, const TK_Surrender *) {
    return TK_RSAPublicInit(static_cast<TK_RSAPublicContext *>(ctx),
                            static_cast<const TK_RSAPublicKey *>(key));
}
// Passes the surrender argument on to the RSA code, which Init and Final do not. Output comes from
// here, as Final produces none.
int RSAPublicUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                    const unsigned char *in, unsigned in_len, const TK_Surrender *s) {
    return TK_RSAPublicUpdate(static_cast<TK_RSAPublicContext *>(ctx), out, out_len, cap, in,
                              in_len, s);
}
// Sets the output length to 0 before the call, so a failing Final also reports no output. The
// returned status is the whole result.
int RSAPublicFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_RSAPublicFinal(static_cast<TK_RSAPublicContext *>(ctx));
}
// Counts the bytes already buffered plus the new input and rounds down to whole blocks of k. With
// k = 64, 10 bytes buffered and 120 new ones, 130 / 64 * 64 gives 128. The divisor k is read from
// the context, so Init must have succeeded first.
int RSAPublicBound(void *ctx, unsigned *bound, unsigned in_len) {
    TK_RSAPublicContext *c = static_cast<TK_RSAPublicContext *>(ctx);
    *bound = (c->buffered + in_len) / c->k * c->k;
    return 0;
}
// The block length depends on the key and is taken from the context, so it can be asked for after
// Init but not before.
int RSAPublicBlock(void *ctx, unsigned *size) {
    return *size = static_cast<TK_RSAPublicContext *>(ctx)->k, 0;
}
// The functions are listed by position: size, init, update, final, bound, block size. Each takes
// the context as a void pointer, so putting a function of another algorithm into a slot with the
// same signature would still compile and then cast the context to the wrong type.
const TK_CipherTable kRSAPublic = {RSAPublicSize,  RSAPublicInit,  RSAPublicUpdate,
                                   RSAPublicFinal, RSAPublicBound, RSAPublicBlock};

// The context has a fixed size, so neither the key nor the parameters are looked at; a bad key can
// first be reported by Init.
int RSAPrivateSize(unsigned *size, const void *, const void *) {
    return *size = sizeof(TK_RSAPrivateContext), 0;
}
// Expects the structure behind TK_KID_RSAPrivateCRT, the form that both private-key entries below
// name. Changing the form in an entry means changing this cast too.
int RSAPrivateInit(void *ctx, const void *key, const void *, const TK_Surrender *) {
    return TK_RSAPrivateInit(static_cast<TK_RSAPrivateContext *>(ctx),
                             static_cast<const TK_RSAPrivateKey *>(key));
}
int RSAPrivateUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                     const unsigned char *in, unsigned in_len, const TK_Surrender *s) {
    return TK_RSAPrivateUpdate(static_cast<TK_RSAPrivateContext *>(ctx), out, out_len, cap, in,
                               in_len, s);
}
int RSAPrivateFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_RSAPrivateFinal(static_cast<TK_RSAPrivateContext *>(ctx));
}
// Same sum as for the public key, on the private context. With k = 128 and 100 bytes buffered, 28
// new bytes complete a block and give 128, while 27 give 0.
int RSAPrivateBound(void *ctx, unsigned *bound, unsigned in_len) {
    TK_RSAPrivateContext *c = static_cast<TK_RSAPrivateContext *>(ctx);
    *bound = (c->buffered + in_len) / c->k * c->k;
    return 0;
}
int RSAPrivateBlock(void *ctx, unsigned *size) {
    return *size = static_cast<TK_RSAPrivateContext *>(ctx)->k, 0;
}
// Used for both directions, since the entries for encryption and decryption differ in their
// direction value and not in the work done.
const TK_CipherTable kRSAPrivate = {RSAPrivateSize,  RSAPrivateInit,  RSAPrivateUpdate,
                                    RSAPrivateFinal, RSAPrivateBound, RSAPrivateBlock};

// The 8-byte block ciphers in CBC mode. Encryption emits whole blocks;
// decryption holds back up to 16 bytes for the padding layer's Final. Each
// Final restarts the chain from the IV.
int EightBytes(void *, unsigned *size) { return *size = 8, 0; }
// Bytes held from earlier calls count towards the next whole blocks. With 5 bytes held and 12 new
// ones, 17 / 8 * 8 gives 16, and 1 byte stays behind.
template <typename Ctx>
int EncryptBound(void *ctx, unsigned *bound, unsigned in_len) {
    *bound = (static_cast<Ctx *>(ctx)->hold_count + in_len) / 8 * 8;
    return 0;
}
// Does not round down, so it is an upper limit and not the exact output: 5 bytes held and 12 new
// ones give 17, although output comes in blocks of 8. Callers should use the length that Update
// reports.
template <typename Ctx>
int DecryptBound(void *ctx, unsigned *bound, unsigned in_len) {
    *bound = static_cast<Ctx *>(ctx)->hold_count + in_len;
    return 0;
}
// Serves the CBC tables, whose context sizes do not depend on the key or the parameters. Both are
// ignored here, so this step does not check them.
template <typename Ctx>
int SizeOf(unsigned *size, const void *, const void *) {
    return *size = sizeof(Ctx), 0;
}

// The cipher's Init returns no status, so this adapter can only report success. DES takes an
// 8-byte key and an 8-byte IV, and neither length is checked here.
int DESEncInit(void *ctx, const void *key, const void *iv, const TK_Surrender *) {
    TK_DESCBCEncryptInit(static_cast<TK_DESCBCContext *>(ctx), Bytes(key), Bytes(iv));
    return 0;
}
// Has its own Init because encryption and decryption share the context type. A context set up here
// must go on to the decrypting Update and Final, which the tables ensure by keeping the two sets
// apart.
int DESDecInit(void *ctx, const void *key, const void *iv, const TK_Surrender *) {
    TK_DESCBCDecryptInit(static_cast<TK_DESCBCContext *>(ctx), Bytes(key), Bytes(iv));
    return 0;
}
int DESEncUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                 const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_DESCBCEncryptUpdate(static_cast<TK_DESCBCContext *>(ctx), out, out_len, cap, in,
                                  in_len);
}
int DESDecUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                 const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_DESCBCDecryptUpdate(static_cast<TK_DESCBCContext *>(ctx), out, out_len, cap, in,
                                  in_len);
}
// Encryption has no output left to deliver at this point, so the output pointer and capacity are
// ignored and the length is set to 0. What remains is the status.
int DESEncFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_DESCBCEncryptFinal(static_cast<TK_DESCBCContext *>(ctx));
}
// Unlike the encrypting Final, this one can write output, because decryption holds bytes back. The
// caller has to supply a real buffer and its capacity.
int DESDecFinal(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                const TK_Surrender *) {
    return TK_DESCBCDecryptFinal(static_cast<TK_DESCBCContext *>(ctx), out, out_len, cap);
}
// The bound must match the direction: EncryptBound rounds down to whole blocks, while the decrypt
// table below needs DecryptBound, which also covers the held-back bytes that Final may release.
const TK_CipherTable kDESEncrypt = {
    SizeOf<TK_DESCBCContext>,       DESEncInit, DESEncUpdate, DESEncFinal,
    EncryptBound<TK_DESCBCContext>, EightBytes};
const TK_CipherTable kDESDecrypt = {
    SizeOf<TK_DESCBCContext>,       DESDecInit, DESDecUpdate, DESDecFinal,
    DecryptBound<TK_DESCBCContext>, EightBytes};

// Same pattern as DES with a wider key: the three DES keys lie one after another, 24 bytes in all,
// while the IV stays at 8 bytes because the block size does not change.
int DES3EncInit(void *ctx, const void *key, const void *iv, const TK_Surrender *) {
    TK_DES3CBCEncryptInit(static_cast<TK_DES3CBCContext *>(ctx), Bytes(key), Bytes(iv));
    return 0;
}
int DES3DecInit(void *ctx, const void *key, const void *iv, const TK_Surrender *) {
    TK_DES3CBCDecryptInit(static_cast<TK_DES3CBCContext *>(ctx), Bytes(key), Bytes(iv));
    return 0;
}
int DES3EncUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                  const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_DES3CBCEncryptUpdate(static_cast<TK_DES3CBCContext *>(ctx), out, out_len, cap, in,
                                   in_len);
}
int DES3DecUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                  const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_DES3CBCDecryptUpdate(static_cast<TK_DES3CBCContext *>(ctx), out, out_len, cap, in,
                                   in_len);
}
int DES3EncFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_DES3CBCEncryptFinal(static_cast<TK_DES3CBCContext *>(ctx));
}
// As with single DES, the held-back bytes come out here, so the output buffer and capacity are
// passed through.
int DES3DecFinal(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                 const TK_Surrender *) {
    return TK_DES3CBCDecryptFinal(static_cast<TK_DES3CBCContext *>(ctx), out, out_len, cap);
}
// The context type appears twice, in SizeOf and in EncryptBound, and must be the type that the
// DES3 functions cast to. A smaller type in SizeOf would make the caller allocate too little
// memory.
const TK_CipherTable kDES3Encrypt = {
    SizeOf<TK_DES3CBCContext>,       DES3EncInit, DES3EncUpdate, DES3EncFinal,
    EncryptBound<TK_DES3CBCContext>, EightBytes};
const TK_CipherTable kDES3Decrypt = {
    SizeOf<TK_DES3CBCContext>,       DES3DecInit, DES3DecUpdate, DES3DecFinal,
    DecryptBound<TK_DES3CBCContext>, EightBytes};

// DESX uses one DES key and two 8-byte whitening values, 24 bytes together. That is the length of
// a triple DES key, and the DESX entries below use the same key form.
int DESXEncInit(void *ctx, const void *key, const void *iv, const TK_Surrender *) {
    TK_DESXCBCEncryptInit(static_cast<TK_DESXCBCContext *>(ctx), Bytes(key), Bytes(iv));
    return 0;
}
int DESXDecInit(void *ctx, const void *key, const void *iv, const TK_Surrender *) {
    TK_DESXCBCDecryptInit(static_cast<TK_DESXCBCContext *>(ctx), Bytes(key), Bytes(iv));
    return 0;
}
int DESXEncUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                  const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_DESXCBCEncryptUpdate(static_cast<TK_DESXCBCContext *>(ctx), out, out_len, cap, in,
                                   in_len);
}
int DESXDecUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                  const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_DESXCBCDecryptUpdate(static_cast<TK_DESXCBCContext *>(ctx), out, out_len, cap, in,
                                   in_len);
}
int DESXEncFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_DESXCBCEncryptFinal(static_cast<TK_DESXCBCContext *>(ctx));
}
int DESXDecFinal(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                 const TK_Surrender *) {
    return TK_DESXCBCDecryptFinal(static_cast<TK_DESXCBCContext *>(ctx), out, out_len, cap);
}
// Same layout as the other CBC tables. Only the context type and the cipher functions differ, so a
// change to the table type has to be made in all of them.
const TK_CipherTable kDESXEncrypt = {
    SizeOf<TK_DESXCBCContext>,       DESXEncInit, DESXEncUpdate, DESXEncFinal,
    EncryptBound<TK_DESXCBCContext>, EightBytes};
const TK_CipherTable kDESXDecrypt = {
    SizeOf<TK_DESXCBCContext>,       DESXDecInit, DESXDecUpdate, DESXDecFinal,
    DecryptBound<TK_DESXCBCContext>, EightBytes};

// Differs from the DES family in three ways: the key is a TK_Item that carries its length, the
// parameters are a TK_RC2Params and not a bare IV, and setup can fail. The status must therefore
// be passed on and not replaced by 0.
int RC2EncInit(void *ctx, const void *key, const void *params, const TK_Surrender *) {
    return TK_RC2CBCEncryptInit(static_cast<TK_RC2CBCContext *>(ctx),
                                static_cast<const TK_Item *>(key),
                                static_cast<const TK_RC2Params *>(params));
}
int RC2DecInit(void *ctx, const void *key, const void *params, const TK_Surrender *) {
    return TK_RC2CBCDecryptInit(static_cast<TK_RC2CBCContext *>(ctx),
                                static_cast<const TK_Item *>(key),
                                static_cast<const TK_RC2Params *>(params));
}
int RC2EncUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                 const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_RC2CBCEncryptUpdate(static_cast<TK_RC2CBCContext *>(ctx), out, out_len, cap, in,
                                  in_len);
}
int RC2DecUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                 const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_RC2CBCDecryptUpdate(static_cast<TK_RC2CBCContext *>(ctx), out, out_len, cap, in,
                                  in_len);
}
int RC2EncFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_RC2CBCEncryptFinal(static_cast<TK_RC2CBCContext *>(ctx));
}
// Releases what decryption held back, so it needs the output buffer that RC2EncFinal ignores.
int RC2DecFinal(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                const TK_Surrender *) {
    return TK_RC2CBCDecryptFinal(static_cast<TK_RC2CBCContext *>(ctx), out, out_len, cap);
}
// Key length and parameters are not examined by SizeOf, so for RC2 an unusable key or parameter
// set is reported by Init, after the context has been allocated.
const TK_CipherTable kRC2Encrypt = {
    SizeOf<TK_RC2CBCContext>,       RC2EncInit, RC2EncUpdate, RC2EncFinal,
    EncryptBound<TK_RC2CBCContext>, EightBytes};
const TK_CipherTable kRC2Decrypt = {
    SizeOf<TK_RC2CBCContext>,       RC2DecInit, RC2DecUpdate, RC2DecFinal,
    DecryptBound<TK_RC2CBCContext>, EightBytes};

// RC4: one table for both directions; keys of 1-256 bytes.
int RC4Size(unsigned *size, const void *key, const void *) {
    const TK_Item *k = static_cast<const TK_Item *>(key);
    // The key is checked here because RC4Init has no way to report a bad one. Lengths 1 and 256
    // pass; 0, 257 and a null key give TK_IE_KEY_LEN and leave the size unset.
    if (!k || k->len < 1 || k->len > 256) return TK_IE_KEY_LEN;
    return *size = sizeof(TK_RC4Context), 0;
}
// Relies on RC4Size having accepted the key: the key setup returns no status, so this function
// reports success whatever it is given.
int RC4Init(void *ctx, const void *key, const void *, const TK_Surrender *) {
    TK_RC4SetKey(static_cast<TK_RC4Context *>(ctx), static_cast<const TK_Item *>(key));
    return 0;
}
// RC4 combines the data with a key stream, so the same call encrypts and decrypts. The stream
// position lives in the context, and data must therefore be passed in its original order.
int RC4Update(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
              const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_RC4Crypt(static_cast<TK_RC4Context *>(ctx), out, out_len, cap, in, in_len);
}
int RC4Final(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_RC4Final(static_cast<TK_RC4Context *>(ctx));
}
// A stream cipher gives one output byte for each input byte and holds nothing back, so the input
// length is the bound.
int StreamBound(void *, unsigned *bound, unsigned in_len) { return *bound = in_len, 0; }
// A block size of 1 tells callers that input of any length can be processed without padding.
int OneByte(void *, unsigned *size) { return *size = 1, 0; }
const TK_CipherTable kRC4 = {RC4Size, RC4Init, RC4Update, RC4Final, StreamBound, OneByte};

// RC4 with MAC: key plus salt of 1-256 bytes, MAC of at most 16 bytes.
int RC4MACSize(unsigned *size, const void *key, const void *params) {
    const TK_Item *k = static_cast<const TK_Item *>(key);
    const TK_RC4WithMACParams *p = static_cast<const TK_RC4WithMACParams *>(params);
    // A null salt counts as length 0 even if salt_len is set. RC4MACInit applies the same rule,
    // and the two must agree because the context is sized from this value.
    unsigned salt = p && p->salt ? p->salt_len : 0;
    // The limit applies to key and salt together: a 16-byte key with an 8-byte salt gives 24 and
    // passes, while 250 and 10 give 260 and are refused. Missing parameters also return the key
    // length error.
    if (!k || !p || k->len + salt < 1 || k->len + salt > 256) return TK_IE_KEY_LEN;
    if (p->mac_length > 16) return TK_IE_PARAMETER;
    // The context size varies with the key and salt lengths, so sizeof would not do here. A
    // context sized for one key and salt must not be reused for longer ones.
    return *size = TK_RC4MACContextSize(k->len, salt), 0;
}
// Reads the parameters without a null check and reports success in every case, because RC4MACSize
// has already refused bad input. It must run with the same key and parameters that the size was
// computed from.
int RC4MACInit(void *ctx, const void *key, const void *params, const TK_Surrender *) {
    const TK_RC4WithMACParams *p = static_cast<const TK_RC4WithMACParams *>(params);
    TK_RC4MACParams mp = {p->salt, p->salt ? p->salt_len : 0, p->mac_length};
    TK_RC4MACInit(static_cast<TK_RC4MACContext *>(ctx), static_cast<const TK_Item *>(key), &mp);
    return 0;
}
// Encryption and decryption need separate Update functions here, unlike plain RC4, so there are
// two tables for this cipher.
int RC4MACEncUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                    const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_RC4MACEncryptUpdate(static_cast<TK_RC4MACContext *>(ctx), out, out_len, cap, in,
                                  in_len);
}
int RC4MACDecUpdate(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                    const unsigned char *in, unsigned in_len, const TK_Surrender *) {
    return TK_RC4MACDecryptUpdate(static_cast<TK_RC4MACContext *>(ctx), out, out_len, cap, in,
                                  in_len);
}
// Has output of its own, so the buffer and capacity are handed on. The caller must leave room for
// it after the encrypted data.
int RC4MACEncFinal(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                   const TK_Surrender *) {
    return TK_RC4MACEncryptFinal(static_cast<TK_RC4MACContext *>(ctx), out, out_len, cap);
}
// Decryption ends without further output. The status is the only result of this step, and callers
// must check it before they use the decrypted data.
int RC4MACDecFinal(void *ctx, unsigned char *, unsigned *out_len, unsigned, const TK_Surrender *) {
    *out_len = 0;
    return TK_RC4MACDecryptFinal(static_cast<TK_RC4MACContext *>(ctx));
}
// Adds the MAC length to the input length, so the figure leaves room for the MAC as well as the
// data: 100 bytes with a 10-byte MAC give 110. It is added on every query, not just for the last
// piece of input.
int RC4MACEncBound(void *ctx, unsigned *bound, unsigned in_len) {
    return *bound = in_len + static_cast<TK_RC4MACContext *>(ctx)->mac_length, 0;
}
const TK_CipherTable kRC4MACEncrypt = {RC4MACSize,     RC4MACInit,     RC4MACEncUpdate,
                                       RC4MACEncFinal, RC4MACEncBound, OneByte};
// Shares Size and Init with the encrypt table, so both directions accept the same keys, salts and
// MAC lengths. The bound is the plain input length, as no MAC is added to the output.
const TK_CipherTable kRC4MACDecrypt = {RC4MACSize,     RC4MACInit,  RC4MACDecUpdate,
                                       RC4MACDecFinal, StreamBound, OneByte};

// Digests of 16 bytes; Final leaves the context ready for a new message.
template <typename Ctx, void (*InitFn)(Ctx *),
          void (*UpdateFn)(Ctx *, const unsigned char *, unsigned),
          void (*FinalFn)(Ctx *, unsigned char *)>
struct Digest16 {
    // The functions are template arguments, so each digest gets its own set of adapters and its
    // own table, and the signatures must match exactly. The AI parameter is ignored, as these
    // digests take none.
    static int Size(unsigned *size, const void *) { return *size = sizeof(Ctx), 0; }
    static int Init(void *ctx, const void *, const TK_Surrender *) {
        return InitFn(static_cast<Ctx *>(ctx)), 0;
    }
    // The digest's own Update returns nothing, so the status is always 0. It may be called many
    // times between Init and Final, with the message cut at any point.
    static int Update(void *ctx, const unsigned char *data, unsigned len, const TK_Surrender *) {
        return UpdateFn(static_cast<Ctx *>(ctx), data, len), 0;
    }
    static int Final(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
                     const TK_Surrender *) {
        *out_len = 16;
        // The needed length is already stored when this check fails, so a caller with a 10-byte
        // buffer gets 16 back along with the error. Nothing has been written and the context is
        // unchanged, so Final can be called again with a larger buffer.
        if (cap < 16) return TK_IE_OUTPUT_LEN;
        FinalFn(static_cast<Ctx *>(ctx), out);
        // Without this step a second message would start from the finished state of the first and
        // give a wrong digest.
        InitFn(static_cast<Ctx *>(ctx));
        return 0;
    }
    static int Length(void *, unsigned *len) { return *len = 16, 0; }
    // A static constexpr member is implicitly inline since C++17, so the entries below can take
    // its address without a separate definition.
    static constexpr TK_DigestTable table = {Size, Init, Update, Final, Length};
};
using MD2Digest = Digest16<TK_MD2Context, TK_MD2Init, TK_MD2Update, TK_MD2Final>;
using MD5Digest = Digest16<TK_MD5Context, TK_MD5Init, TK_MD5Update, TK_MD5Final>;
using AltDigest =
    Digest16<TK_AltDigestContext, TK_AltDigestInit, TK_AltDigestUpdate, TK_AltDigestFinal>;

// The keyed MAC: its length is the AI's parameter.
int MACSize(unsigned *size, const void *param) {
    return *size = TK_KeyedMACContextSize(*static_cast<const uint32_t *>(param)), 0;
}
int MACInit(void *ctx, const void *param, const TK_Surrender *) {
    TK_KeyedMACInit(static_cast<TK_KeyedMAC *>(ctx), *static_cast<const uint32_t *>(param));
    return 0;
}
int MACUpdate(void *ctx, const unsigned char *data, unsigned len, const TK_Surrender *) {
    TK_KeyedMACUpdate(static_cast<TK_KeyedMAC *>(ctx), data, len);
    return 0;
}
int MACFinal(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap, const TK_Surrender *) {
    TK_KeyedMAC *m = static_cast<TK_KeyedMAC *>(ctx);
    // The length is read before the call, so it does not depend on what Final does to the context.
    // On failure it is reported as the output length, which tells the caller how much room a MAC
    // needs.
    unsigned n = m->length;
    int status = TK_KeyedMACFinal(m, out, out_len, cap);
    if (status) *out_len = n;
    return status;
}
// Unlike the 16-byte digests, the length is set per object, so it is read from the context and is
// valid after Init.
int MACLength(void *ctx, unsigned *len) {
    return *len = static_cast<TK_KeyedMAC *>(ctx)->length, 0;
}
const TK_DigestTable kKeyedMAC = {MACSize, MACInit, MACUpdate, MACFinal, MACLength};

// Digest-based random generators.
template <typename Ctx, void (*InitFn)(Ctx *),
          void (*SeedFn)(Ctx *, const unsigned char *, unsigned),
          void (*GenFn)(Ctx *, unsigned char *, unsigned)>
struct Random {
    static int Size(unsigned *size, const void *) { return *size = sizeof(Ctx), 0; }
    static int Init(void *ctx, const void *, const TK_Surrender *) {
        return InitFn(static_cast<Ctx *>(ctx)), 0;
    }
    static int Update(void *ctx, const unsigned char *seed, unsigned len, const TK_Surrender *) {
        return SeedFn(static_cast<Ctx *>(ctx), seed, len), 0;
    }
    // The generator returns no status, so this reports success even if no seed has been added.
    // Seeding before the first output is up to the caller.
    static int Generate(void *ctx, unsigned char *out, unsigned len, const TK_Surrender *) {
        return GenFn(static_cast<Ctx *>(ctx), out, len), 0;
    }
    static constexpr TK_RandomTable table = {Size, Init, Update, Generate};
};
using MD2Random = Random<TK_MD2Random, TK_MD2RandomInit, TK_MD2RandomSeed, TK_MD2RandomGenerate>;
using MD5Random = Random<TK_MD5Random, TK_MD5RandomInit, TK_MD5RandomSeed, TK_MD5RandomGenerate>;

// RSA key-pair generation, moduli of 256-1024 bits.
int KeyGenSizes(unsigned *ctx, unsigned *work, unsigned *random, const void **form,
                const void *params) {
    const TK_RSAKeyGenParams *p = static_cast<const TK_RSAKeyGenParams *>(params);
    if (p->modulus_bits < 256 || p->modulus_bits > 1024) return TK_IE_MODULUS_LEN;
    *ctx = sizeof(TK_RSAKeyGenContext);
    *work = 0;
    *random = TK_RSAKeyGenRandomLength(p->modulus_bits);
    *form = &TK_KID_RSAPrivateComponents;
    return 0;
}
int KeyGenInit(void *ctx, void *, const void *params, const TK_Surrender *) {
    return TK_RSAKeyGenInit(static_cast<TK_RSAKeyGenContext *>(ctx),
                            static_cast<const TK_RSAKeyGenParams *>(params));
}
// The random buffer must hold the number of bytes that KeyGenSizes reported, as no length is
// passed here. The result is stored even on failure and may then be null, so the status has to be
// checked first.
int KeyGenGenerate(void *ctx, void **result, const unsigned char *random, const TK_Surrender *s) {
    TK_RSAKeyPair *pair = nullptr;
    int status = TK_RSAKeyGenerate(static_cast<TK_RSAKeyGenContext *>(ctx), &pair, random, s);
    *result = pair;
    return status;
}
const TK_KeyGenTable kRSAKeyGen = {KeyGenSizes, KeyGenInit, KeyGenGenerate};

// Diffie-Hellman parameters; the result binds as the key-agreement AI.
int DHGenSizes(unsigned *ctx, unsigned *work, unsigned *random, const void **form,
               const void *params) {
    const TK_DHParamGenParams *p = static_cast<const TK_DHParamGenParams *>(params);
    if (p->prime_bits < 256 || p->prime_bits > 1024 || p->subprime_bits < 128 ||
        p->subprime_bits > 1023 || p->subprime_bits >= p->prime_bits)
        return TK_IE_MODULUS_LEN;
    *ctx = sizeof(TK_DHParamContext);
    *work = 0;
    *random = TK_DHParamRandomLength(p->prime_bits);
    *form = &TK_AID_DHKeyAgree;
    return 0;
}
int DHGenInit(void *ctx, void *, const void *params, const TK_Surrender *) {
    return TK_DHParamInit(static_cast<TK_DHParamContext *>(ctx),
                          static_cast<const TK_DHParamGenParams *>(params));
}
int DHGenGenerate(void *ctx, void **result, const unsigned char *random, const TK_Surrender *s) {
    TK_DHParamContext *c = static_cast<TK_DHParamContext *>(ctx);
    TK_DHParamResult *r = nullptr;
    int status = TK_DHParamGenerate(c, &r, random, s);
    *result = &c->agreement;
    return status;
}
const TK_KeyGenTable kDHParamGen = {DHGenSizes, DHGenInit, DHGenGenerate};

// The private length is given in bits and rounded up to whole bytes: 160 bits give 20 bytes and
// 161 give 21.
int DHSizes(unsigned *ctx, unsigned *work, unsigned *private_len, const void *,
            const void *params) {
    *ctx = sizeof(TK_DHContext);
    *work = 0;
    *private_len = (static_cast<const TK_DHKeyAgreeParams *>(params)->private_bits + 7) / 8;
    return 0;
}
int DHInit(void *ctx, void *, const void *, const void *params, const TK_Surrender *) {
    return TK_DHInit(static_cast<TK_DHContext *>(ctx),
                     static_cast<const TK_DHKeyAgreeParams *>(params));
}
// No length comes with x, while the second phase gets one for the other side's value. The byte
// count of the private value is what DHSizes and DHPrivateLength report.
int DHPhase1(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap, const unsigned char *x,
             const TK_Surrender *s) {
    return TK_DHPhase1(static_cast<TK_DHContext *>(ctx), out, out_len, cap, x, s);
}
int DHPhase2(void *ctx, unsigned char *out, unsigned *out_len, unsigned cap,
             const unsigned char *other, unsigned other_len, const TK_Surrender *s) {
    return TK_DHPhase2(static_cast<TK_DHContext *>(ctx), out, out_len, cap, other, other_len, s);
}
// Same rounding as in DHSizes, but from the context, so it works after Init without the
// parameters. The two must stay in step, or the buffer and the reported length would differ.
int DHPrivateLength(void *ctx, unsigned *len) {
    return *len = (static_cast<TK_DHContext *>(ctx)->private_bits + 7) / 8, 0;
}
const TK_KeyAgreeTable kDHKeyAgree = {DHSizes, DHInit, DHPhase1, DHPhase2, DHPrivateLength};

}  // namespace

// An entry ties together an AI, a direction (1 to encrypt, 0 to decrypt), the key form that the
// table's Init expects, and the table. A const at namespace scope is local to its source file
// unless declared extern before, so a new entry also needs an extern declaration in an included
// header.
const TK_MethodEntry TK_ME_RSAPrivateDecrypt = {&TK_AID_RSAPrivateRaw, 0, &TK_KID_RSAPrivateCRT,
                                                &kRSAPrivate};
const TK_MethodEntry TK_ME_RSAPrivateEncrypt = {&TK_AID_RSAPrivateRaw, 1, &TK_KID_RSAPrivateCRT,
                                                &kRSAPrivate};
const TK_MethodEntry TK_ME_DESCBCDecrypt = {&TK_AID_DES_CBC, 0, &TK_KID_DESKey, &kDESDecrypt};
const TK_MethodEntry TK_ME_DESCBCEncrypt = {&TK_AID_DES_CBC, 1, &TK_KID_DESKey, &kDESEncrypt};
// Methods without a direction use 0, and a null key form means that the table is not given a key
// through a descriptor.
const TK_MethodEntry TK_ME_DHKeyAgree = {&TK_AID_DHKeyAgree, 0, nullptr, &kDHKeyAgree};
const TK_MethodEntry TK_ME_DHParamGen = {&TK_AID_DHParamGen, 0, nullptr, &kDHParamGen};
const TK_MethodEntry TK_ME_DES3CBCDecrypt = {&TK_AID_DES_EDE3_CBC, 0, &TK_KID_DES_EDE3Key,
                                             &kDES3Decrypt};
const TK_MethodEntry TK_ME_DES3CBCEncrypt = {&TK_AID_DES_EDE3_CBC, 1, &TK_KID_DES_EDE3Key,
                                             &kDES3Encrypt};
// Takes the triple DES key form, as the three 8-byte parts of a DESX key fill the same 24 bytes.
const TK_MethodEntry TK_ME_DESXCBCDecrypt = {&TK_AID_DESX_CBC, 0, &TK_KID_DES_EDE3Key,
                                             &kDESXDecrypt};
const TK_MethodEntry TK_ME_DESXCBCEncrypt = {&TK_AID_DESX_CBC, 1, &TK_KID_DES_EDE3Key,
                                             &kDESXEncrypt};
const TK_MethodEntry TK_ME_KeyedMAC = {&TK_AID_KeyedMAC, 0, nullptr, &kKeyedMAC};
const TK_MethodEntry TK_ME_AltDigest = {&TK_AID_AltDigest, 0, nullptr, &AltDigest::table};
const TK_MethodEntry TK_ME_MD2 = {&TK_AID_MD2, 0, nullptr, &MD2Digest::table};
const TK_MethodEntry TK_ME_MD2Random = {&TK_AID_MD2Random, 0, nullptr, &MD2Random::table};
const TK_MethodEntry TK_ME_MD5 = {&TK_AID_MD5, 0, nullptr, &MD5Digest::table};
const TK_MethodEntry TK_ME_MD5Random = {&TK_AID_MD5Random, 0, nullptr, &MD5Random::table};
// The general item form keeps the key length, which RC2 and RC4 need because their keys vary in
// size.
const TK_MethodEntry TK_ME_RC2CBCDecrypt = {&TK_AID_RC2_CBC, 0, &TK_KID_Item, &kRC2Decrypt};
const TK_MethodEntry TK_ME_RC2CBCEncrypt = {&TK_AID_RC2_CBC, 1, &TK_KID_Item, &kRC2Encrypt};
// Both directions point to the same table, yet each needs its own entry because the direction is
// part of what an entry offers.
const TK_MethodEntry TK_ME_RC4Decrypt = {&TK_AID_RC4, 0, &TK_KID_Item, &kRC4};
const TK_MethodEntry TK_ME_RC4Encrypt = {&TK_AID_RC4, 1, &TK_KID_Item, &kRC4};
const TK_MethodEntry TK_ME_RC4WithMACDecrypt = {&TK_AID_RC4WithMAC, 0, &TK_KID_Item,
                                                &kRC4MACDecrypt};
const TK_MethodEntry TK_ME_RC4WithMACEncrypt = {&TK_AID_RC4WithMAC, 1, &TK_KID_Item,
                                                &kRC4MACEncrypt};
const TK_MethodEntry TK_ME_RSAKeyGen = {&TK_AID_RSAKeyGen, 0, nullptr, &kRSAKeyGen};
const TK_MethodEntry TK_ME_RSAPublicDecrypt = {&TK_AID_RSAPublicRaw, 0, &TK_KID_RSAPublic,
                                               &kRSAPublic};
const TK_MethodEntry TK_ME_RSAPublicEncrypt = {&TK_AID_RSAPublicRaw, 1, &TK_KID_RSAPublic,
                                               &kRSAPublic};

// The array carries no count, so the null at the end marks where a search stops and must stay
// last. Triple DES, DESX, RC4, Diffie-Hellman, the keyed MAC and the MD2 random generator are not
// offered here, so methods for them need another chooser.
const TK_MethodEntry *const TK_ToolkitChooser[] = {&TK_ME_RSAPublicEncrypt,
                                                   &TK_ME_RSAPublicDecrypt,
                                                   &TK_ME_RSAPrivateEncrypt,
                                                   &TK_ME_RSAPrivateDecrypt,
                                                   &TK_ME_MD2,
                                                   &TK_ME_MD5,
                                                   &TK_ME_DESCBCEncrypt,
                                                   &TK_ME_DESCBCDecrypt,
                                                   &TK_ME_RC2CBCEncrypt,
                                                   &TK_ME_RC2CBCDecrypt,
                                                   &TK_ME_MD5Random,
                                                   &TK_ME_RSAKeyGen,
                                                   nullptr};

// Lists every method entry defined above. A new entry has to be added here as well, before the
// closing null, to be found through this chooser.
const TK_MethodEntry *const TK_FullChooser[] = {&TK_ME_DESXCBCDecrypt,    &TK_ME_DESXCBCEncrypt,
                                                &TK_ME_DESCBCDecrypt,     &TK_ME_DESCBCEncrypt,
                                                &TK_ME_DES3CBCDecrypt,    &TK_ME_DES3CBCEncrypt,
                                                &TK_ME_DHKeyAgree,        &TK_ME_DHParamGen,
                                                &TK_ME_KeyedMAC,          &TK_ME_MD2,
                                                &TK_ME_MD2Random,         &TK_ME_MD5,
                                                &TK_ME_MD5Random,         &TK_ME_AltDigest,
                                                &TK_ME_RC2CBCDecrypt,     &TK_ME_RC2CBCEncrypt,
                                                &TK_ME_RC4Decrypt,        &TK_ME_RC4Encrypt,
                                                &TK_ME_RC4WithMACDecrypt, &TK_ME_RC4WithMACEncrypt,
                                                &TK_ME_RSAPrivateDecrypt, &TK_ME_RSAPrivateEncrypt,
                                                &TK_ME_RSAPublicDecrypt,  &TK_ME_RSAPublicEncrypt,
                                                &TK_ME_RSAKeyGen,         nullptr};

// Choosers with a single entry, for callers that need one algorithm. This one offers RC4 for
// encryption only; decryption needs the chooser below, although both lead to the same table.
const TK_MethodEntry *const TK_RC4EncryptChooser[] = {&TK_ME_RC4Encrypt, nullptr};
const TK_MethodEntry *const TK_RC4DecryptChooser[] = {&TK_ME_RC4Decrypt, nullptr};
const TK_MethodEntry *const TK_MD5RandomChooser[] = {&TK_ME_MD5Random, nullptr};
const TK_MethodEntry *const TK_MD5Chooser[] = {&TK_ME_MD5, nullptr};
