// Privacy-enhanced messages (text) and PKCS #7 messages (bytes) as the SSL
// client reads its ".pem" and ".pkc" files: frames, headers, certificates
// and CRLs carried in them, signatures checked against a trusted party that
// can also open what is encrypted to it; and PKCS #9 attribute sets.
#include <cstdint>
#include <string>

#include "crypto/messages/tk_attributes.h"
#include "crypto/messages/tk_pem.h"
#include "crypto/messages/tk_pkcs.h"
#include "crypto/pki/tk_cert.h"
#include "crypto/pki/tk_name.h"
#include "crypto/pki/tk_sets.h"
#include "crypto/testing/memory_stream.h"
#include "crypto/testing/test_db.h"
#include "fuzz/party.h"

namespace {

// Gives the same input to three readers: as PEM text, as a binary PKCS message and as a DER
// attribute set. The first two each get a fresh Party, whose two sets and key database all come
// from one built-in certificate and its private key. Their status is ignored, since refusing a
// message is an ordinary outcome. The attribute set is walked and encoded again only if it
// decoded.
struct Party {
    tk_test::TestDB db;
    TK_Object *you = nullptr;
    TK_Object *me = nullptr;
    tk_test::Bytes subject, spki;

    Party() {
        TK_Object *cert = nullptr;
        TK_CreateCert(&cert);
        TK_Item der = {const_cast<unsigned char *>(fuzz::kPartyCert), sizeof fuzz::kPartyCert};
        TK_CertFields fields{};
        // If either call fails, subject and spki stay empty and the constructor still goes on.
        if (TK_SetCertBER(cert, &der, nullptr) == 0 &&
            TK_GetCertFields(&fields, cert, nullptr) == 0) {
            unsigned char *name = nullptr;
            unsigned len = 0;
            TK_GetNameDER(&name, &len, fields.subject, nullptr);
            // Copied into the Party, because the certificate is destroyed before the constructor
            // ends.
            subject.assign(name, name + len);
            spki.assign(fields.spki.data, fields.spki.data + fields.spki.len);
        }
        // Pairs the public key with its private key. This is done before db.iface is handed to
        // TK_AddMeSetCert, so that a lookup made there can find the entry.
        db.keys.push_back(
            {spki, tk_test::Bytes(fuzz::kPartyKey, fuzz::kPartyKey + sizeof fuzz::kPartyKey)});
        TK_CreateYouSet(&you);
        TK_CreateMeSet(&me);
        TK_AddYouSetTLCA(nullptr, you, subject.data(), (unsigned)subject.size(), spki.data(),
                         (unsigned)spki.size());
        // Both sets get the same name and key; only this one is also given the certificate.
        TK_AddMeSetTLCA(nullptr, me, subject.data(), (unsigned)subject.size(), spki.data(),
                        (unsigned)spki.size());
        unsigned index = 0;
        TK_AddMeSetCert(&index, me, cert, 0, nullptr, &db.iface, nullptr, nullptr);
        TK_DestroyCert(&cert);
    }
    // The body runs before the members are destroyed, so the sets go while db and the copied bytes
    // still exist.
    ~Party() {
        TK_DestroyYouSet(&you);
        TK_DestroyMeSet(&me);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    {
        // The block ends this Party before the next reader starts, so nothing one message left in
        // the sets or the database reaches the other.
        Party p;
        tk_test::MemoryStream in, out;
        in.SetText(bytes);
        int type = 0, dek = 0, digest = 0;
        TK_ReadPEMMessage(&out.base, nullptr, p.you, nullptr, &type, &dek, &digest, &in.base, p.me,
                          &p.db.iface, nullptr, nullptr);
    }
    {
        Party p;
        tk_test::MemoryStream in, out;
        // Assigned directly rather than through SetText, so that the binary reader gets the input
        // bytes unchanged.
        in.bytes = bytes;
        TK_Object *authenticated = nullptr, *unauthenticated = nullptr;
        TK_CreateAttributes(&authenticated);
        TK_CreateAttributes(&unauthenticated);
        int version = 0, flags = 0, dek = 0, digest = 0;
        TK_ReadPKCSMessage(&out.base, nullptr, p.you, nullptr, &version, &flags, &dek, &digest,
                           authenticated, unauthenticated, &in.base, nullptr, p.me, &p.db.iface,
                           nullptr, nullptr);
        TK_DestroyAttributes(&authenticated);
        TK_DestroyAttributes(&unauthenticated);
    }
    TK_Object *attributes = nullptr;
    if (TK_CreateAttributes(&attributes) == 0) {
        if (TK_SetAttributesDER(attributes, data, static_cast<unsigned>(size)) == 0) {
            unsigned count = 0;
            if (TK_GetAttributeTypeCount(&count, attributes) == 0)
                for (unsigned i = 0; i < count; i++) {
                    const unsigned char *oid = nullptr;
                    unsigned len = 0;
                    // Without a type there is no key to look up values by, so the entry is passed
                    // over.
                    if (TK_GetAttributeType(&oid, &len, attributes, i) != 0) continue;
                    TK_Item type = {const_cast<unsigned char *>(oid), len};
                    // Starts at 0, so that a failed count which leaves it alone skips the loop
                    // below.
                    unsigned values = 0;
                    TK_GetAttributeValueCount(&values, attributes, &type);
                    // Bounds the work for one type: of 40 values, those at 0 to 15 are fetched.
                    for (unsigned v = 0; v < values && v < 16; v++) {
                        TK_Item value = {};
                        TK_GetAttributeValue(&value, attributes, &type, v);
                    }
                }
            unsigned len = 0;
            const unsigned char *der = nullptr;
            // Encodes from the decoded set; the result is not compared with the input, which may
            // have been encoded differently.
            TK_GetAttributesDER(&len, &der, attributes);
        }
        TK_DestroyAttributes(&attributes);
    }
    return 0;
}
