// Distinguished names from certificates (DER) and as users and files write
// them (text): read, shown, compared; a name made from text and shown, when
// the shown text reads back, gives the same DER.
#include <cstdint>
#include <cstring>
#include <string>

#include "crypto/core/tk_core.h"
#include "crypto/pki/tk_name.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Name {
    TK_Object *n = nullptr;
    Name() { TK_CreateName(&n); }
    ~Name() { TK_DestroyName(&n); }
};

std::string Der(TK_Object *name) {
    unsigned char *der = nullptr;
    unsigned len = 0;
    if (TK_GetNameDER(&der, &len, name, nullptr) != 0) return "";
    return std::string(reinterpret_cast<char *>(der), len);
}

std::string Hex(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        Name name;
        if (TK_SetNameDER(name.n, data, static_cast<unsigned>(size), nullptr) == 0) {
            const char *text = nullptr;
            TK_GetNameText(&text, name.n, nullptr);
            char *labels = nullptr;
            if (TK_FormatNameLabels(&labels, name.n, nullptr) == 0) TK_Free(labels);
            unsigned count = 0;
            if (TK_GetNameAVACount(&count, name.n, nullptr) == 0)
                for (unsigned i = 0; i < count; i++) {
                    const unsigned char *type = nullptr, *value = nullptr;
                    unsigned type_len = 0, tag = 0, value_len = 0, new_rdn = 0;
                    TK_GetNameAVA(&type, &type_len, &tag, &value, &value_len, &new_rdn, name.n, i,
                                  nullptr);
                }
            TK_Item item = {const_cast<unsigned char *>(data), static_cast<unsigned>(size)};
            std::string der = Der(name.n);
            TK_Item again = {reinterpret_cast<unsigned char *>(&der[0]),
                             static_cast<unsigned>(der.size())};
            TK_CompareNames(&item, &again, nullptr);
        }
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    Name first;
    if (TK_SetNameText(first.n, text.c_str(), nullptr) != 0) return 0;
    std::string der = Der(first.n);
    const char *shown = nullptr;
    if (der.empty() || TK_GetNameText(&shown, first.n, nullptr) != 0) return 0;
    // (A shown name need not read back at all: an empty last value shows as
    // nothing, which the reader refuses.)
    Name second;
    if (TK_SetNameText(second.n, shown, nullptr) == 0)
        fuzz::CheckSame(std::string(shown) + ": " + Hex(Der(second.n)),
                        std::string(shown) + ": " + Hex(der));
    return 0;
}
