// Public keys and algorithm identifiers from certificates (DER), and what a
// client does with a server's key: measure it and encrypt a short block to it.
#include <cstdint>
#include <vector>

#include "crypto/core/tk_algorithm.h"
#include "crypto/pki/tk_public_key.h"
#include "crypto/testing/objects.h"

namespace {

using tk_test::Alg;
using tk_test::Key;

// Tries the same DER bytes as one structure after another, each with its own Key or Alg, so that a
// failed try leaves nothing to the next. A public key that decodes is also measured and passed to
// EncryptTo, which draws its random bytes from here. The generator is seeded once and kept across
// inputs, so what it yields for one input depends on the encryptions before it.
TK_AlgorithmObject *Random() {
    static Alg random;
    static bool seeded = false;
    if (!seeded) {
        TK_SetAlgorithmInfo(random.a, TK_AI_MD5Random, nullptr);
        TK_RandomInit(random.a, TK_ToolkitChooser, nullptr);
        // The seed is a 7 followed by 63 zeros, constant so that the same inputs in the same order
        // repeat a run.
        unsigned char seed[64] = {7};
        TK_RandomUpdate(random.a, seed, sizeof seed, nullptr);
        seeded = true;
    }
    return random.a;
}

void EncryptTo(TK_KeyObject *key) {
    Alg alg;
    if (TK_SetAlgorithmInfo(alg.a, TK_AI_RSAPublicPKCS1, nullptr) != 0) return;
    if (TK_EncryptInit(alg.a, key, TK_ToolkitChooser, nullptr) != 0) return;
    // PKCS #1 encryption padding takes at least 11 bytes, so these 8 need a modulus of 19 bytes or
    // more; a smaller key has to be refused.
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // RSA output is as long as the modulus, so this holds keys up to 8192 bits. The size passed
    // below has to stop larger ones.
    std::vector<unsigned char> out(1024);
    unsigned n = 0, tail = 0;
    if (TK_EncryptUpdate(alg.a, out.data(), &n, static_cast<unsigned>(out.size()), block,
                         sizeof block, Random(), nullptr) == 0)
        TK_EncryptFinal(alg.a, out.data() + n, &tail, static_cast<unsigned>(out.size()) - n,
                        Random(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // All the decoders share this item. The cast only suits its non-const pointer; the input bytes
    // must not be written.
    TK_Item der = {const_cast<unsigned char *>(data), static_cast<unsigned>(size)};
    {
        Key key;
        const TK_PublicKeyType *type = nullptr;
        // The type is tested as well as the status, because the next call goes through it.
        if (TK_SetPublicKeyFromSPKI(key.k, &type, &der, nullptr) == 0 && type) {
            void *bits = nullptr;
            if (type->key_size(&bits, key.k, nullptr) == 0) TK_Free(bits);
            EncryptTo(key.k);
        }
    }
    {
        Key key;
        void *info = nullptr;
        if (TK_SetKeyInfo(key.k, TK_KI_RSAPublicBER, &der) == 0)
            TK_GetKeyInfo(&info, key.k, TK_KI_RSAPublic);
    }
    {
        Key key;
        void *info = nullptr;
        // Goes in as BER and is asked for in CRT form, so the conversion is exercised along with
        // the parser.
        if (TK_SetKeyInfo(key.k, TK_KI_RSAPrivateBER, &der) == 0)
            TK_GetKeyInfo(&info, key.k, TK_KI_RSAPrivateCRT);
    }
    {
        Alg alg;
        int number = 0;
        if (TK_DecodeSignatureAlgorithmID(alg.a, &der, nullptr) == 0)
            TK_GetSignatureAlgorithmNumber(&number, alg.a, nullptr);
    }
    {
        Alg alg;
        TK_DecodePBEAlgorithmID(alg.a, &der, nullptr);
    }
    for (TK_AlgorithmTable table : {TK_DigestAlgorithmTable, TK_DEKAlgorithmTable}) {
        Alg alg;
        TK_DecodeAlgorithmID(alg.a, &der, table, nullptr);
    }
    for (TK_AIType ai :
         {TK_AI_DES_CBC_BER, TK_AI_RC2_CBC_BER, TK_AI_MD2WithRSA_BER, TK_AI_MD5WithRSA_BER,
          TK_AI_RSAPublic_BER, TK_AI_PBE_MD5_DES_BER, TK_AI_PBE_MD2_RC2_BER}) {
        Alg alg;
        // The type is fixed by ai and not read from the bytes, so a mismatch is normal and the
        // status is dropped.
        TK_SetAlgorithmInfo(alg.a, ai, &der);
    }
    return 0;
}
