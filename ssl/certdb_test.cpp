// The in-memory certificate database through the toolkit's interface.
#include "ssl/certdb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;
Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Owns one database for the length of a test. The constructor checks with EXPECT because ASSERT
// returns from the function, which a constructor cannot do. The user pointer is set once
// CERTDB_Create has filled db, since the tests hand it to the callbacks as their last argument.
struct Db {
    CertDB *db = nullptr;
    TK_DatabaseInterface iface;
    Db() {
        CERTDB_InitInterface(&iface);
        EXPECT_EQ(0, CERTDB_Create(&db, nullptr));
        iface.user = db;
    }
    ~Db() { CERTDB_Free(&db); }
    // A count the caller does not want is passed as null; CRLs() and the private key test rely on
    // the same.
    unsigned Certs() const {
        unsigned n;
        CERTDB_Counts(db, &n, nullptr, nullptr);
        return n;
    }
    unsigned CRLs() const {
        unsigned n;
        CERTDB_Counts(db, nullptr, &n, nullptr);
        return n;
    }
};

// Owns one toolkit list. Items() copies each item by its length, so zero bytes survive and the
// text stays usable after the list is destroyed.
struct List {
    TK_Object *list = nullptr;
    List() { TK_CreateList(&list); }
    ~List() { TK_DestroyList(&list); }
    // The items as text, each with its flags.
    std::vector<std::pair<std::string, uint32_t>> Items() const {
        std::vector<std::pair<std::string, uint32_t>> out;
        unsigned n = 0;
        TK_GetListCount(&n, list);
        for (unsigned i = 0; i < n; i++) {
            TK_Item item;
            uint32_t flags;
            TK_GetListItem(&item, &flags, i, list);
            out.emplace_back(std::string(item.data, item.data + item.len), flags);
        }
        return out;
    }
};

// Wraps the DER in a list of one item, with the flags on that item. The list and the byte vectors
// die on return, so the later selects can only find what the database kept for itself.
int InsertCert(Db &d, const std::string &issuer, const std::string &serial,
               const std::string &subject, const std::string &der, uint32_t flags = 0) {
    List item;
    Bytes data = B(der);
    TK_AppendListItemCopy(item.list, data.data(), (unsigned)data.size(), flags);
    Bytes i = B(issuer), s = B(serial), sub = B(subject);
    return d.iface.InsertCert(i.data(), (unsigned)i.size(), s.data(), (unsigned)s.size(),
                              sub.data(), (unsigned)sub.size(), item.list, d.iface.user);
}

TEST(CertDB, CertificatesAreKeptOncePerIssuerAndSerialAndHandedOutForChecking) {
    Db d;
    ASSERT_EQ(0, InsertCert(d, "issuer", "\x01", "subject", "first"));
    // The same issuer and serial replace the stored certificate: the selects below find "again"
    // and no "first".
    ASSERT_EQ(0, InsertCert(d, "issuer", "\x01", "subject", "again"));
    ASSERT_EQ(0, InsertCert(d, "issuer", "\x02", "subject", "second"));
    // An item flagged as coming from the database is accepted but not stored. Four inserts less
    // one replacement and this one leave the 2 counted below.
    ASSERT_EQ(0, InsertCert(d, "issuer", "\x03", "subject", "from the database", TK_ITEM_FROM_DB));
    EXPECT_EQ(2u, d.Certs());

    List by_subject;
    Bytes subject = B("subject");
    ASSERT_EQ(0, d.iface.SelectCertsBySubject(by_subject.list, subject.data(),
                                              (unsigned)subject.size(), d.iface.user));
    // Newest first, and never marked as needing no signature check.
    std::vector<std::pair<std::string, uint32_t>> want = {{"second", 0}, {"again", 0}};
    EXPECT_EQ(want, by_subject.Items());

    List by_serial, none;
    // Serial 9 was never inserted. That lookup still answers 0 and leaves the list empty, unlike a
    // missing private key, which is an error.
    Bytes issuer = B("issuer"), serial = {0x01}, other = {0x09};
    ASSERT_EQ(
        0, d.iface.SelectCertByIssuerSerial(by_serial.list, issuer.data(), (unsigned)issuer.size(),
                                            serial.data(), 1, d.iface.user));
    want = {{"again", 0}};
    EXPECT_EQ(want, by_serial.Items());
    ASSERT_EQ(0, d.iface.SelectCertByIssuerSerial(none.list, issuer.data(), (unsigned)issuer.size(),
                                                  other.data(), 1, d.iface.user));
    EXPECT_TRUE(none.Items().empty());
}

TEST(CertDB, TheCRLInForceAtATimeIsTheLatestNotAfterIt) {
    Db d;
    Bytes issuer = B("ca");
    // Returns the status so that each call can be asserted where it stands.
    auto insert = [&](TK_Time last, const std::string &der) {
        Bytes data = B(der);
        return CERTDB_InsertCRLDER(issuer.data(), (unsigned)issuer.size(), last, data.data(),
                                   (unsigned)data.size(), d.db);
    };
    ASSERT_EQ(0, insert(100, "crl 100"));
    ASSERT_EQ(0, insert(200, "crl 200"));
    // The same issuer and time replace the earlier CRL, so the count is 3: times 100, 200 and 0.
    ASSERT_EQ(0, insert(200, "crl 200 again"));
    ASSERT_EQ(0, insert(0, "undated"));
    EXPECT_EQ(3u, d.CRLs());
    // The time itself counts as in force: 100 finds "crl 100". At 150 the CRL of 200 is still to
    // come, so 100 answers again. At 50 nothing is found, although the undated one has time 0: it
    // is stored but not selected.
    struct {
        TK_Time at;
        const char *want;
    } cases[] = {{50, nullptr}, {100, "crl 100"}, {150, "crl 100"}, {250, "crl 200 again"}};
    for (const auto &c : cases) {
        List found;
        ASSERT_EQ(0, d.iface.SelectCRLByIssuer(found.list, issuer.data(), (unsigned)issuer.size(),
                                               c.at, d.iface.user));
        auto items = found.Items();
        if (!c.want) {
            EXPECT_TRUE(items.empty()) << c.at;
        } else {
            ASSERT_EQ(1u, items.size()) << c.at;
            EXPECT_EQ(c.want, items[0].first);
            EXPECT_EQ(0u, items[0].second);
        }
    }
}

TEST(CertDB, PrivateKeysUpTo713BytesAreStoredPerPublicKey) {
    Db d;
    Bytes pub = B("public key"), other = B("another key");
    // One key exactly at the limit and one a byte over it.
    Bytes big(713, 0x5a), too_big(714, 0x5a), small = B("small");
    EXPECT_EQ(0, d.iface.InsertPrivateKey(pub.data(), (unsigned)pub.size(), big.data(), 713,
                                          d.iface.user));
    EXPECT_EQ(TK_E_DATABASE, d.iface.InsertPrivateKey(pub.data(), (unsigned)pub.size(),
                                                      too_big.data(), 714, d.iface.user));
    // A second key for the same public key replaces the first, and the refusal just before does
    // not hinder it.
    EXPECT_EQ(0, d.iface.InsertPrivateKey(pub.data(), (unsigned)pub.size(), small.data(), 5,
                                          d.iface.user));
    // The select is given no buffer size, so the buffer must have room for the largest key that
    // can be stored.
    unsigned char out[TK_PRIVATE_KEY_MAX];
    unsigned len = 0;
    ASSERT_EQ(0, d.iface.SelectPrivateKeyByPublicKey(out, &len, pub.data(), (unsigned)pub.size(),
                                                     d.iface.user));
    EXPECT_EQ("small", std::string(out, out + len));
    EXPECT_EQ(TK_E_NOT_FOUND, d.iface.SelectPrivateKeyByPublicKey(
                                  out, &len, other.data(), (unsigned)other.size(), d.iface.user));
    // Two accepted inserts under one public key make one entry; the refused key and the failed
    // lookup add none.
    unsigned keys;
    CERTDB_Counts(d.db, nullptr, nullptr, &keys);
    EXPECT_EQ(1u, keys);
}

TEST(CertDB, ACreationHookThatFailsLeavesNoDatabase) {
    CertDB *db = nullptr;
    // The hook's own code comes back unchanged, and db stays null, so there is nothing to free.
    EXPECT_EQ(12, CERTDB_Create(&db, [](CertDB *) { return 12; }));
    EXPECT_EQ(nullptr, db);
}

}  // namespace
