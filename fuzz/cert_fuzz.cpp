// Certificates, CRLs and password-protected private keys (BER/DER): read,
// their fields and names taken out as the chain checker and the dialogs
// take them, written back to DER.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/core/tk_core.h"
#include "crypto/messages/tk_pbe_key.h"
#include "crypto/pki/tk_cert.h"
#include "crypto/pki/tk_name.h"

namespace {

void ShowName(TK_Object *name) {
    const char *text = nullptr;
    if (name) TK_GetNameText(&text, name, nullptr);
}

void Certificate(const TK_Item &ber) {
    TK_Object *cert = nullptr;
    if (TK_CreateCert(&cert) != 0) return;
    if (TK_SetCertBER(cert, &ber, nullptr) == 0) {
        TK_CertFields fields{};
        if (TK_GetCertFields(&fields, cert, nullptr) == 0) {
            ShowName(fields.issuer);
            ShowName(fields.subject);
        }
        const TK_BitString *signature = nullptr;
        TK_GetCertSignature(&signature, cert, nullptr);
        TK_Item der = {}, tbs = {};
        TK_GetCertDER(&der, cert, nullptr);
        TK_GetCertTBS(&tbs, cert, nullptr);
    }
    TK_DestroyCert(&cert);
}

void Crl(const TK_Item &ber) {
    TK_Object *crl = nullptr;
    if (TK_CreateCRL(&crl) != 0) return;
    if (TK_SetCRLBER(crl, &ber, nullptr) == 0) {
        TK_CRLFields fields{};
        if (TK_GetCRLFields(&fields, crl, nullptr) == 0) {
            ShowName(fields.issuer);
            unsigned count = 0;
            if (fields.entries && TK_GetCRLEntryCount(&count, fields.entries) == 0)
                for (unsigned i = 0; i < count && i < 64; i++) {
                    const unsigned char *serial = nullptr;
                    unsigned len = 0;
                    TK_Time date = 0;
                    if (TK_GetCRLEntry(&serial, &len, &date, fields.entries, i) == 0) {
                        TK_Time when = 0;
                        TK_FindRevokedSerial(&when, crl, serial, len, nullptr);
                    }
                }
        }
        TK_Time next = 0;
        TK_GetCRLNextUpdate(&next, crl, nullptr);
        const unsigned char serial[] = {0x01};
        TK_Time when = 0;
        TK_FindRevokedSerial(&when, crl, serial, sizeof serial, nullptr);
        TK_Item der = {};
        TK_GetCRLDER(&der, crl, nullptr);
    }
    TK_DestroyCRL(&crl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TK_Item ber = {const_cast<unsigned char *>(data), static_cast<unsigned>(size)};
    Certificate(ber);
    Crl(ber);
    TK_Object *list = nullptr;
    if (TK_CreateCertList(&list) == 0) {
        unsigned index = 0;
        TK_AddCertListBER(&index, list, &ber, 0, nullptr);
        TK_DestroyCertList(&list);
    }
    int number = 0;
    TK_SignatureNumberFromDER(&number, &ber, nullptr);
    std::vector<unsigned char> key(size + 64);
    unsigned len = 0;
    const unsigned char password[] = "secret";
    TK_DecryptPrivateKey(key.data(), &len, static_cast<unsigned>(key.size()), data,
                         static_cast<unsigned>(size), password, sizeof password - 1, nullptr,
                         nullptr);
    return 0;
}
