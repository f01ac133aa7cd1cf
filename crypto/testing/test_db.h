// A certificate database for toolkit tests: plain vectors behind the
// toolkit's TK_DatabaseInterface, counting its calls.
#pragma once

#include <cstring>
#include <vector>

#include "crypto/pki/tk_chain.h"
#include "crypto/testing/peer.h"

namespace tk_test {

// Keeps certificates, CRLs and private keys in vectors and serves them to the toolkit through the
// callbacks in iface, which find their way back through its user pointer. Insert callbacks store
// copies of what they are given; the certificate and CRL selects append matches to the caller's
// list, marked with select_flags. Tests can fill the vectors directly, through AddCert, or from
// DER, and read the counters afterwards. Lookups are linear and compare whole byte strings.
struct TestDB {
    struct Cert {
        Bytes issuer, serial, subject, der;
    };
    struct CRL {
        Bytes issuer, der;
        TK_Time last_update;
    };
    struct Key {
        Bytes public_key, data;
    };
    std::vector<Cert> certs;
    std::vector<CRL> crls;
    std::vector<Key> keys;
    uint32_t select_flags = 0;  // the flags selected items carry (1: trusted)
    // Raised by the two certificate selects and the CRL select, whether or not they find a match;
    // private key lookups leave it alone.
    int selects = 0;            // calls of the select callbacks
    int inserted_certs = 0, inserted_crls = 0;
    TK_DatabaseInterface iface;

    static Bytes B(const unsigned char *p, unsigned n) { return Bytes(p, p + n); }
    static TestDB *Self(void *user) { return static_cast<TestDB *>(user); }

    TestDB() {
        iface.InsertCert = [](const unsigned char *issuer, unsigned il, const unsigned char *serial,
                              unsigned sl, const unsigned char *subject, unsigned subl,
                              TK_Object *list, void *user) {
            unsigned char *der;
            unsigned len;
            uint32_t flags;
            if (TK_GetLastListItem(&der, &len, &flags, list)) return 1;
            // The last list item is the one to store. If it came from a database it is left out
            // and not counted, yet the call succeeds.
            if (flags & TK_ITEM_FROM_DB) return 0;
            Self(user)->AddCert(B(issuer, il), B(serial, sl), B(subject, subl), B(der, len));
            // Counts accepted inserts, not stored entries: replacing a certificate raises it too,
            // while calling AddCert directly does not.
            Self(user)->inserted_certs++;
            return 0;
        };
        iface.InsertCRL = [](const unsigned char *issuer, unsigned il, TK_Time last,
                             TK_Object *list, void *user) {
            unsigned char *der;
            unsigned len;
            uint32_t flags;
            if (TK_GetLastListItem(&der, &len, &flags, list)) return 1;
            if (flags & TK_ITEM_FROM_DB) return 0;
            // Unlike certificates, CRLs are never replaced, so several from one issuer can stand
            // side by side for SelectCRLByIssuer to choose from.
            Self(user)->crls.push_back({B(issuer, il), B(der, len), last});
            Self(user)->inserted_crls++;
            return 0;
        };
        iface.InsertPrivateKey = [](const unsigned char *pub, unsigned pl,
                                    const unsigned char *data, unsigned dl, void *user) {
            auto &keys = Self(user)->keys;
            for (auto &k : keys)
                if (k.public_key == B(pub, pl)) {
                    // One entry per public key on this path: a second insert overwrites the
                    // private key data.
                    k.data = B(data, dl);
                    return 0;
                }
            keys.push_back({B(pub, pl), B(data, dl)});
            return 0;
        };
        iface.SelectCertByIssuerSerial = [](TK_Object *list, const unsigned char *issuer,
                                            unsigned il, const unsigned char *serial, unsigned sl,
                                            void *user) {
            TestDB *db = Self(user);
            db->selects++;
            // At most one item is appended, as the first match returns. No match is a success that
            // leaves the list as it was.
            for (auto &c : db->certs)
                if (c.issuer == B(issuer, il) && c.serial == B(serial, sl))
                    return TK_AppendListItemCopy(list, c.der.data(), (unsigned)c.der.size(),
                                                 db->select_flags);
            return 0;
        };
        iface.SelectCertsBySubject = [](TK_Object *list, const unsigned char *subject, unsigned sl,
                                        void *user) {
            TestDB *db = Self(user);
            db->selects++;
            // Several certificates may share a subject, such as a CA certified twice, so all
            // matches are appended; the first failing append ends the search with its status.
            for (auto &c : db->certs)
                if (c.subject == B(subject, sl))
                    if (int status = TK_AppendListItemCopy(
                            list, c.der.data(), (unsigned)c.der.size(), db->select_flags))
                        return status;
            return 0;
        };
        iface.SelectCRLByIssuer = [](TK_Object *list, const unsigned char *issuer, unsigned il,
                                     TK_Time time, void *user) {
            TestDB *db = Self(user);
            db->selects++;
            // Picks the newest CRL that had already been issued at the given time. With updates at
            // 10, 20 and 30 and time 25, the one from 20 is chosen; at time 5 nothing is appended
            // and the answer is still 0. On equal updates the one stored first stays.
            const CRL *best = nullptr;
            for (auto &c : db->crls)
                if (c.issuer == B(issuer, il) && c.last_update <= time &&
                    (!best || c.last_update > best->last_update))
                    best = &c;
            return best ? TK_AppendListItemCopy(list, best->der.data(), (unsigned)best->der.size(),
                                                db->select_flags)
                        : 0;
        };
        iface.SelectPrivateKeyByPublicKey = [](unsigned char *out, unsigned *out_len,
                                               const unsigned char *pub, unsigned pl, void *user) {
            for (auto &k : Self(user)->keys)
                if (k.public_key == B(pub, pl)) {
                    memcpy(out, k.data.data(), k.data.size());
                    *out_len = (unsigned)k.data.size();
                    return 0;
                }
            // A missing key is an error, whereas the other selects report an empty result as
            // success. The cast gives both returns the type int, which the lambda's deduced return
            // type requires.
            return (int)TK_E_NOT_FOUND;
        };
        // Ties the callbacks to this object's address, so the struct must not be copied.
        iface.user = this;
        iface.reserved = nullptr;
    }
    TestDB(const TestDB &) = delete;
    TestDB &operator=(const TestDB &) = delete;

    void AddCert(const Bytes &issuer, const Bytes &serial, const Bytes &subject, const Bytes &der) {
        for (auto &c : certs)
            if (c.issuer == issuer && c.serial == serial) {
                // Issuer and serial together identify a certificate, so a second one with the same
                // pair takes the place of the first, keeping its position in the vector.
                c = {issuer, serial, subject, der};
                return;
            }
        certs.push_back({issuer, serial, subject, der});
    }

    // Adds a certificate or CRL through the toolkit's own insert calls.
    void AddCertDER(const Bytes &der) {
        TK_Object *cert = nullptr;
        TK_CreateCert(&cert);
        TK_Item in = {const_cast<unsigned char *>(der.data()), (unsigned)der.size()};
        // Only DER that parses is inserted; the temporary object is destroyed either way.
        if (TK_SetCertBER(cert, &in, nullptr) == 0) TK_DBInsertCert(cert, 0, &iface, nullptr);
        TK_DestroyCert(&cert);
    }
    void AddCRLDER(const Bytes &der) {
        TK_Object *crl = nullptr;
        TK_CreateCRL(&crl);
        TK_Item in = {const_cast<unsigned char *>(der.data()), (unsigned)der.size()};
        if (TK_SetCRLBER(crl, &in, nullptr) == 0) TK_DBInsertCRL(crl, 0, &iface, nullptr);
        TK_DestroyCRL(&crl);
    }
};

}  // namespace tk_test
