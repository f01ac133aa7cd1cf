// The texts of PEM headers: algorithm names with their parameters
// ("DES-CBC,0123456789ABCDEF") and base64 bodies, decoded in pieces.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/core/tk_algorithm.h"
#include "crypto/testing/objects.h"
#include "fuzz/fuzz_support.h"

using tk_test::Alg;

// Uses the input twice: as a string offered to each PEM algorithm type in turn, with a fresh
// object each time, and then as base64 text decoded piece by piece into one output vector. A
// refused string moves on to the next type and a decoding error ends the loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    for (TK_AIType ai : {TK_AI_DES_CBC_PEM, TK_AI_RC2_CBC_PEM, TK_AI_RSA_MD2_PEM, TK_AI_RSA_MD5_PEM,
                         TK_AI_RSAPrivate_PEM, TK_AI_RSAPublic_PEM}) {
        Alg alg;
        // The string ends at the first zero byte of the input, unlike the base64 pass, which gets
        // all of it.
        if (TK_SetAlgorithmInfo(alg.a, ai, text.c_str()) != 0) continue;
        void *value = nullptr;
        TK_GetAlgorithmInfo(&value, alg.a, ai);
    }

    Alg base64;
    if (TK_SetAlgorithmInfo(base64.a, TK_AI_Base64, nullptr) != 0 || TK_DecodeInit(base64.a) != 0)
        return 0;
    fuzz::Pieces pieces(data, size);
    // Base64 turns 4 characters into 3 bytes, so this is ample: 8 characters give 6 bytes, with
    // room for 24.
    std::vector<unsigned char> out(size + 16);
    unsigned total = 0;
    int status = 0;
    while (status == 0 && !pieces.done()) {
        std::string piece = pieces.Next();
        unsigned n = 0;
        status = TK_DecodeUpdate(base64.a, out.data() + total, &n,
                                 static_cast<unsigned>(out.size()) - total,
                                 reinterpret_cast<const unsigned char *>(piece.data()),
                                 static_cast<unsigned>(piece.size()));
        // Checked before total moves, since a total past the end would make the unsigned room wrap
        // to a huge number.
        if (n > out.size() - total) __builtin_trap();
        total += n;
    }
    unsigned tail = 0;
    if (status == 0)
        TK_DecodeFinal(base64.a, out.data() + total, &tail,
                       static_cast<unsigned>(out.size()) - total);
    return 0;
}
