// What the message tests share: a database holding the intermediate CA and
// the CRLs of the fixture hierarchy, a you set trusting its root, a me set
// whose entry is the leaf with its private key, and a seeded random object.
#pragma once

#include <string>

#include "crypto/messages/tk_random.h"
#include "crypto/pki/tk_sets.h"
#include "crypto/testing/pki_fixture.h"
#include "crypto/testing/test_db.h"

namespace tk_test {

struct MessageParties {
    TestDB db;
    TK_Object *you = nullptr;
    TK_Object *me = nullptr;
    TK_Object *random = nullptr;
    unsigned me_index = 0;
    bool ok = false;

    static Bytes FileBytes(const std::string &path) {
        std::string text = testsupport::ReadFile(path);
        return Bytes(text.begin(), text.end());
    }

    MessageParties() {
        const PKIFixture &pki = PKI();
        if (!pki.ok) return;
        db.AddCertDER(pki.Der("inter"));
        db.AddCRLDER(pki.Der("inter_crl"));
        db.AddCRLDER(pki.Der("root_crl"));
        db.keys.push_back({pki.Part("leaf", "spki"), FileBytes(pki.Path("leaf.p8"))});
        Bytes name = pki.Part("root", "subject"), key = pki.Part("root", "spki");
        TK_CreateYouSet(&you);
        TK_CreateMeSet(&me);
        TK_AddYouSetTLCA(nullptr, you, name.data(), (unsigned)name.size(), key.data(),
                         (unsigned)key.size());
        TK_AddMeSetTLCA(nullptr, me, name.data(), (unsigned)name.size(), key.data(),
                        (unsigned)key.size());
        TK_Object *leaf = nullptr;
        TK_CreateCert(&leaf);
        Bytes der = pki.Der("leaf");
        TK_Item in = {der.data(), (unsigned)der.size()};
        ok = TK_SetCertBER(leaf, &in, nullptr) == 0 &&
             TK_AddMeSetCert(&me_index, me, leaf, 0, nullptr, &db.iface, nullptr, nullptr) == 0;
        TK_DestroyCert(&leaf);
        TK_CreateRandomObject(&random);
        unsigned char seed[256];
        for (int i = 0; i < 256; i++) seed[i] = (unsigned char)(i * 7 + 1);
        TK_SeedRandomObject(random, seed, sizeof seed, nullptr);
    }
    ~MessageParties() {
        TK_DestroyYouSet(&you);
        TK_DestroyMeSet(&me);
        TK_DestroyRandomObject(&random);
    }
    MessageParties(const MessageParties &) = delete;
    MessageParties &operator=(const MessageParties &) = delete;
};

}  // namespace tk_test
