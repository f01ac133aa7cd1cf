/*
 * Checks chain building, certificate statuses and the database calls against a fixture set of
 * certificates, CRLs and keys. A typical test fills a TestDB with the issuers and CRLs that a
 * search may find, makes a Trust in the root, parses the certificate in question and passes the
 * database's iface to the toolkit. Times are counted from pki.made, so the dates in the fixture
 * stay in step with the times asked about. One test takes the openssl command as a second opinion;
 * the others hold expected results themselves. pki.ok is asserted before the fixture is used, with
 * its log as the message.
 */
#include "crypto/pki/tk_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/pki/tk_name.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/pki_fixture.h"
#include "crypto/testing/test_db.h"

using tk_test::Bytes;
using tk_test::ItemOf;
using tk_test::Obj;
using tk_test::PKI;
using tk_test::TestDB;

namespace {

// In seconds, the unit of TK_Time, as the openssl -attime argument made from the same values also
// needs.
const TK_Time kDay = 86400;

// Trust in one root, given by its name and key.
struct Trust {
    // These own the bytes that tlca points to. Whoever replaces one of them must set the pointer
    // and length in tlca again.
    Bytes name, key;
    TK_TLCA tlca;
    // Holds the address of this object's own tlca, so a copied Trust would still refer to the tlca
    // of the one it was copied from. Pass it by reference or make a new one.
    TK_ChainParams params = {TK_CHAIN_DEFAULT_DEPTH, 1, &tlca, nullptr, nullptr};
    explicit Trust(const std::string &root)
        : name(PKI().Part(root, "subject")), key(PKI().Part(root, "spki")) {
        tlca = {name.data(), (unsigned)name.size(), key.data(), (unsigned)key.size()};
    }
};

// A fixture certificate, parsed, together with its DER, which lives as long as the object. Do not
// copy it: both copies would hold the same pointer and destroy it twice.
struct Cert {
    Bytes der;
    TK_Object *o = nullptr;
    explicit Cert(const std::string &name) : der(PKI().Der(name)) {
        TK_CreateCert(&o);
        TK_Item in = ItemOf(der);
        TK_SetCertBER(o, &in, nullptr);
    }
    ~Cert() { TK_DestroyCert(&o); }
};

// What `openssl verify` says of a certificate issued by the root at a time,
// as a status name.
std::string OpenSSLStatus(const std::string &cert, TK_Time t, bool with_crl) {
    // The options mirror what the toolkit gets: the root as the only trusted CA, the time from
    // -attime, and revocation looked up for the certificate itself through -crl_check. Level 0 of
    // -auth_level lets OpenSSL accept short keys and old digests, which would otherwise fail for a
    // reason that has no status here.
    const auto &pki = PKI();
    std::string command = "openssl verify -auth_level 0 -attime " + std::to_string(t) +
                          " -crl_check -CAfile " + pki.Path("root.pem") +
                          (with_crl ? " -CRLfile " + pki.Path("root_crl.pem") : "") + " " +
                          pki.Path(cert + ".pem");
    // openssl verify reports errors on stderr, so the two streams are merged inside the shell
    // before the text is searched.
    std::string out = tk_test::RunText("sh -c " + testsupport::ShellQuote(command + " 2>&1"), "");
    if (out.find(": OK") != std::string::npos) return "VALID";
    // The space after each number matters: without it "error 2" would also match errors 20 and 23,
    // and "error 1" style prefixes could mix 10 with 12. When the output lists several errors, the
    // first row of this table that matches decides.
    struct {
        const char *error;
        const char *status;
    } map[] = {{"error 9 ", "PENDING"},      {"error 10 ", "EXPIRED"},
               {"error 12 ", "CRL EXPIRED"}, {"error 3 ", "REVOCATION UNKNOWN"},
               {"error 23 ", "REVOKED"},     {"error 20 ", "NO CHAIN"},
               {"error 2 ", "NO CHAIN"}};
    for (auto &m : map)
        if (out.find(m.error) != std::string::npos) return m.status;
    // Matches no toolkit status, so the comparison fails and prints the whole openssl output.
    return "UNMAPPED: " + out;
}

// Asks the toolkit and OpenSSL the same question and compares names, so no expected status is
// written down. The certificates here need no intermediate, as the database gets at most the
// root's CRL.
TEST(Chains, StatusesAgreeWithOpenSSLVerify) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TK_Time now = (TK_Time)pki.made;
    struct {
        const char *cert;
        TK_Time at;
        bool with_crl;
    } cases[] = {
        {"rleaf", now + 60, true},   {"rrevoked", now + 60, true},
        {"rleaf", now - kDay, true}, {"rshort", now + 3 * kDay, true},
        {"rleaf", now + 60, false},  {"rleaf", now + 40 * kDay, true},
        {"lost", now + 60, true},    {"rgone", now + 3 * kDay, true},
    };
    for (auto &c : cases) {
        // A new database for each case, so that a case without a CRL can't find one left by the
        // case before.
        TestDB db;
        if (c.with_crl) db.AddCRLDER(pki.Der("root_crl"));
        Trust trust("root");
        Cert cert(c.cert);
        int status = 0;
        TK_Time when = 0;
        int result = TK_GetCertStatus(&status, &when, cert.o, c.at, &trust.params, &db.iface,
                                      nullptr, nullptr);
        // A missing path is a result to compare, not a failure of the test. Other error codes
        // become "FAILED", a name OpenSSLStatus does not return, so they show up as a mismatch.
        std::string ours = result == TK_E_CHAIN ? "NO CHAIN"
                           : result             ? "FAILED"
                                                : TK_CertStatusName(status);
        EXPECT_EQ(OpenSSLStatus(c.cert, c.at, c.with_crl), ours)
            << c.cert << " at now + " << (long)(c.at - now);
    }
}

// Follows one leaf under an intermediate: its status at the edges of its validity, the status and
// time of the whole chain, access by index, and then the revoked and no-CRL cases.
TEST(Chains, StatusTimesAndEntries) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TK_Time now = (TK_Time)pki.made;
    TestDB db;
    db.AddCertDER(pki.Der("inter"));
    db.AddCRLDER(pki.Der("inter_crl"));
    db.AddCRLDER(pki.Der("root_crl"));
    Trust trust("root");
    Obj chain(TK_CreateChain);
    Cert leaf("leaf");
    const TK_CertInnerFields *r;
    ASSERT_EQ(0, TK_GetCertTBSRecord(&r, leaf.o, nullptr));
    // Not pending from notBefore exactly; not expired until after notAfter
    // (where the CRL, 30 days long, has run out).
    struct {
        TK_Time at;
        const char *status;
    } edges[] = {{r->not_before - 1, "PENDING"},
                 {r->not_before, "VALID"},
                 {r->not_after, "CRL EXPIRED"},
                 {r->not_after + 1, "EXPIRED"}};
    for (auto &e : edges) {
        // Building adds to the chain it is given, so entries from the previous time must go first,
        // or entry 0 would not be this run's leaf.
        TK_ClearChain(chain.o);
        ASSERT_EQ(0, TK_BuildChainForCert(chain.o, 0, leaf.o, 0, e.at, &trust.params, &db.iface,
                                          nullptr, nullptr));
        int status;
        TK_Time when;
        // Reads the leaf's own entry, as the chain status would mix in the intermediate. At
        // notAfter the leaf is still within its validity, so the outdated CRL shows; one second
        // later EXPIRED takes precedence over it.
        ASSERT_EQ(0, TK_GetChainEntryStatus(&status, &when, chain.o, 0));
        EXPECT_STREQ(e.status, TK_CertStatusName(status)) << e.at;
    }
    TK_ClearChain(chain.o);
    ASSERT_EQ(0, TK_BuildChainForCert(chain.o, 0, leaf.o, 0, now + 60, &trust.params, &db.iface,
                                      nullptr, nullptr));
    int chain_status;
    TK_Time chain_time;
    ASSERT_EQ(0, TK_GetChainStatus(&chain_status, &chain_time, chain.o));
    EXPECT_STREQ("VALID", TK_CertStatusName(chain_status));
    EXPECT_EQ(r->not_after, chain_time);  // the earlier notAfter of the two VALID entries
    unsigned length = 0;
    ASSERT_EQ(0, TK_GetChainLength(&length, chain.o));
    ASSERT_EQ(2u, length);
    TK_Object *crl = nullptr;
    ASSERT_EQ(0, TK_GetChainCRL(&crl, chain.o, 0));
    EXPECT_NE(nullptr, crl);
    TK_Object *issuer = nullptr;
    const unsigned char *serial;
    unsigned serial_len;
    // Entry 1 is the intermediate, the last of two. Index 2 below is therefore the first one out
    // of range.
    ASSERT_EQ(0, TK_GetChainCertIssuerSerial(&issuer, &serial, &serial_len, chain.o, 1, nullptr));
    EXPECT_EQ("02", tk_test::Hex(serial, serial_len));
    EXPECT_EQ(TK_E_INDEX, TK_GetChainCert(&issuer, chain.o, 2));

    // Revoked after its validity ended: REVOKED with the revocation date.
    Cert gone("gone");
    int status;
    TK_Time when;
    ASSERT_EQ(0, TK_GetCertStatus(&status, &when, gone.o, now + 3 * kDay, &trust.params, &db.iface,
                                  nullptr, nullptr));
    EXPECT_STREQ("REVOKED", TK_CertStatusName(status));
    // Together the two bounds put the time within 60 seconds of the fixture's making. The question
    // was asked for three days later, so the time returned can't be the one passed in.
    EXPECT_LE(when, now + 60);
    EXPECT_GE(when + 60, now);

    // No CRL at all: REVOCATION UNKNOWN at notAfter, and the log hears "selecting CRL".
    TestDB bare;
    bare.AddCertDER(pki.Der("inter"));
    std::vector<std::string> warnings;
    // A lambda can become a plain function pointer only when it captures nothing, so the vector
    // travels through the user pointer. Only level 1 messages are kept.
    TK_LogHandler log = {[](const char *context, int level, int, void *user) {
                             if (level == 1)
                                 static_cast<std::vector<std::string> *>(user)->push_back(context);
                         },
                         &warnings};
    // The call still succeeds without a CRL: the gap is told through the status and the log, not
    // through the return code.
    ASSERT_EQ(0, TK_GetCertStatus(&status, &when, leaf.o, now + 60, &trust.params, &bare.iface,
                                  &log, nullptr));
    EXPECT_STREQ("REVOCATION UNKNOWN", TK_CertStatusName(status));
    EXPECT_EQ(r->not_after, when);
    EXPECT_NE(warnings.end(),
              std::find(warnings.begin(), warnings.end(), std::string("selecting CRL")));
    // Status values start at 1, so 0 takes the fallback text.
    EXPECT_STREQ("UNRECOGNIZED TYPE", TK_CertStatusName(0));
}

TEST(Chains, TrustedAuthoritiesAndSelfSignedCertificates) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TK_Time now = (TK_Time)pki.made + 60;
    TestDB db;
    db.AddCertDER(pki.Der("stranger"));
    Trust trust("root");
    Obj chain(TK_CreateChain);
    // Issued by the TLCA: one entry. The TLCA's own certificate: one entry too, checked with the TLCA key.
    for (const char *name : {"inter", "root"}) {
        Cert cert(name);
        TK_ClearChain(chain.o);
        // No CRL is in this database, yet the build returns 0: missing revocation data affects the
        // status, not whether a path exists.
        ASSERT_EQ(0, TK_BuildChainForCert(chain.o, 0, cert.o, 0, now, &trust.params, &db.iface,
                                          nullptr, nullptr));
        unsigned length = 0;
        TK_GetChainLength(&length, chain.o);
        EXPECT_EQ(1u, length) << name;
    }
    // A self-signed certificate in the database that is not a TLCA leads nowhere.
    Cert lost("lost");
    TK_ClearChain(chain.o);
    EXPECT_EQ(TK_E_CHAIN, TK_BuildChainForCert(chain.o, 0, lost.o, 0, now, &trust.params, &db.iface,
                                               nullptr, nullptr));
    Cert stranger("stranger");
    int self_signed = 0;
    ASSERT_EQ(0, TK_CheckSelfSigned(&self_signed, stranger.o, nullptr, nullptr));
    EXPECT_EQ(1, self_signed);
    // self_signed still holds 1 from the call above, so the 0 checked next must have been written
    // by this call.
    ASSERT_EQ(0, TK_CheckSelfSigned(&self_signed, lost.o, nullptr, nullptr));
    EXPECT_EQ(0, self_signed);
    // A certificate signed by someone else than its issuer's key fails.
    TestDB wrong;
    Bytes inter = pki.Der("inter"), stranger_key = pki.Part("stranger", "spki");
    wrong.AddCertDER(inter);
    Trust fake("root");
    fake.key = stranger_key;
    // The assignment to key may have moved its buffer, so pointer and length are set anew. The
    // name is still the root's: the search gets from leaf to inter and matches the trusted name,
    // and only the signature check with the stranger's key stops it.
    fake.tlca.key = fake.key.data();
    fake.tlca.key_len = (unsigned)fake.key.size();
    Cert leaf("leaf");
    TK_ClearChain(chain.o);
    EXPECT_EQ(TK_E_CHAIN, TK_BuildChainForCert(chain.o, 0, leaf.o, 0, now, &fake.params,
                                               &wrong.iface, nullptr, nullptr));
    // A CRL's signature by its issuer's chain.
    TestDB good;
    good.AddCertDER(inter);
    Obj crl(TK_CreateCRL);
    Bytes crl_der = pki.Der("inter_crl");
    TK_Item in = ItemOf(crl_der);
    ASSERT_EQ(0, TK_SetCRLBER(crl.o, &in, nullptr));
    // The same CRL and database are used twice, once with the real root key and once with the
    // wrong one, so the second result can only come from the trust setting.
    EXPECT_EQ(0, TK_VerifyCRLSignature(crl.o, now, &trust.params, &good.iface, nullptr, nullptr));
    EXPECT_EQ(TK_E_CHAIN,
              TK_VerifyCRLSignature(crl.o, now, &fake.params, &good.iface, nullptr, nullptr));
}

// Puts two certificates for the same intermediate in the database and checks which one the chain
// takes.
TEST(Chains, TheBestCandidateWinsWhateverTheDatabaseOrder) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TK_Time now = (TK_Time)pki.made;
    Trust trust("root");
    Cert leaf("leaf");
    Cert inter("inter");
    Cert inter_short("inter_short");
    const TK_CertInnerFields *long_record;
    ASSERT_EQ(0, TK_GetCertTBSRecord(&long_record, inter.o, nullptr));
    // At +10 days the short one has expired (VALID beats EXPIRED); at +60 s both
    // are valid and the one that expires later wins.
    for (TK_Time at : {now + 10 * kDay, now + 60}) {
        // Each time is tried with both insertion orders, four runs in all. Taking simply the first
        // or the last candidate would fail two of them.
        for (bool short_first : {true, false}) {
            TestDB db;
            db.AddCertDER(pki.Der(short_first ? "inter_short" : "inter"));
            db.AddCertDER(pki.Der(short_first ? "inter" : "inter_short"));
            db.AddCRLDER(pki.Der("inter_crl"));
            db.AddCRLDER(pki.Der("root_crl"));
            Obj chain(TK_CreateChain);
            ASSERT_EQ(0, TK_BuildChainForCert(chain.o, 0, leaf.o, 0, at, &trust.params, &db.iface,
                                              nullptr, nullptr));
            // Entry 1 is the issuer chosen for the leaf. Its notAfter tells the two candidates
            // apart.
            TK_Object *top = nullptr;
            ASSERT_EQ(0, TK_GetChainCert(&top, chain.o, 1));
            const TK_CertInnerFields *r;
            ASSERT_EQ(0, TK_GetCertTBSRecord(&r, top, nullptr));
            EXPECT_EQ(long_record->not_after, r->not_after) << at << " " << short_first;
        }
    }
    // Status is compared before time: VALID at 5 beats EXPIRED at 9. Within one status the time
    // decides, and its direction depends on the status: a later time is better for VALID (9 beats
    // 5), an earlier one for PENDING (5 beats 9).
    EXPECT_LT(TK_CompareStatus(TK_STATUS_VALID, 5, TK_STATUS_EXPIRED, 9), 0);
    EXPECT_LT(TK_CompareStatus(TK_STATUS_VALID, 9, TK_STATUS_VALID, 5), 0);
    EXPECT_LT(TK_CompareStatus(TK_STATUS_PENDING, 5, TK_STATUS_PENDING, 9), 0);
    EXPECT_EQ(0, TK_CompareStatus(TK_STATUS_REVOKED, 5, TK_STATUS_REVOKED, 5));
}

// A certificate for `subject` with `key` (a fixture key's name) issued by
// `issuer`, signed with the issuer's key.
Bytes MakeCert(const char *subject, const std::string &key, const char *issuer,
               const std::string &issuer_key, unsigned char serial) {
    const auto &pki = PKI();
    Obj s(TK_CreateName), i(TK_CreateName), cert(TK_CreateCert);
    TK_SetNameText(s.o, subject, nullptr);
    TK_SetNameText(i.o, issuer, nullptr);
    Bytes spki = pki.Part(key, "spki");
    // The validity from 0 to 0x7fffffff covers the times used here, so dates don't decide the
    // search. The serial is one byte read from the parameter; values below 0x80, as the callers
    // pass, need no sign byte in DER.
    TK_CertFields f = {0, {&serial, 1}, TK_ALG_MD5_WITH_RSA, i.o, 0, 0x7fffffff, s.o, ItemOf(spki)};
    if (TK_SetCertFields(cert.o, &f, nullptr)) return {};
    std::string p8 = testsupport::ReadFile(pki.Path(issuer_key + ".p8"));
    TK_KeyObject *k = nullptr;
    TK_AlgorithmObject *alg = nullptr;
    TK_CreateKey(&k);
    TK_CreateAlgorithm(&alg);
    TK_Item key_item = {(unsigned char *)p8.data(), (unsigned)p8.size()}, tbs;
    // 128 bytes hold the signature of a 1024-bit RSA key. The size is passed along as the limit,
    // so a fixture with longer keys needs a larger buffer.
    unsigned char sig[128];
    unsigned len = 0;
    TK_SetKeyInfo(k, TK_KI_RSAPrivateBER, &key_item);
    TK_SetAlgorithmInfo(alg, TK_AI_MD5WithRSA, nullptr);
    // The order is fixed: the fields must be set before the part to be signed can be encoded, and
    // the signature must be in place before the whole certificate is.
    TK_GetCertTBS(&tbs, cert.o, nullptr);
    int status = TK_ComputeSignature(alg, sig, &len, sizeof sig, &tbs, k, nullptr, nullptr);
    // Released before the status is looked at, so the failure return below leaks neither object.
    TK_DestroyKey(&k);
    TK_DestroyAlgorithm(&alg);
    TK_Item der;
    if (status || TK_SetCertSignature(cert.o, sig, len, nullptr) ||
        TK_GetCertDER(&der, cert.o, nullptr))
        return {};
    // Copied out because cert is destroyed on return.
    return Bytes(der.data, der.data + der.len);
}

TEST(Chains, SearchesAreBoundedInDepthAndCandidates) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    // Two CAs that certify each other, many times over, and a leaf under one:
    // no path reaches the trusted root, and the search gives up in bounded time.
    TestDB db;
    // Name A goes with the root's key and B with inter's in both roles, so the signatures verify
    // and can't end the search early. The serial n keeps the 12 certificates of each pair
    // distinct.
    for (unsigned char n = 1; n <= 12; n++) {
        db.AddCertDER(MakeCert("CN = A", "root", "CN = B", "inter", n));
        db.AddCertDER(MakeCert("CN = B", "inter", "CN = A", "root", n));
    }
    ASSERT_EQ(24u, db.certs.size());
    Bytes l = MakeCert("CN = L", "leaf", "CN = A", "root", 99);
    Obj cert(TK_CreateCert);
    TK_Item in = ItemOf(l);
    ASSERT_EQ(0, TK_SetCertBER(cert.o, &in, nullptr));
    Trust trust("root");
    // Raised far above the default of 8, so that the caller's own depth limit is not what ends the
    // search.
    trust.params.max_depth = 1000;
    Obj chain(TK_CreateChain);
    EXPECT_EQ(TK_E_CHAIN, TK_BuildChainForCert(chain.o, 0, cert.o, 0, (TK_Time)pki.made,
                                               &trust.params, &db.iface, nullptr, nullptr));
    // Each name has 12 issuer certificates, so trying them all would multiply the work by 12 per
    // level: 144 paths after two levels, about 430 million after eight. Staying below 400 selects
    // shows that the search is cut off as a whole, not just per level.
    EXPECT_LT(db.selects, 400);
}

TEST(Database, SelectionsCheckWhatTheDatabaseAnswers) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TestDB db;
    db.AddCertDER(pki.Der("revoked"));
    Cert revoked("revoked");
    const TK_CertInnerFields *r;
    ASSERT_EQ(0, TK_GetCertTBSRecord(&r, revoked.o, nullptr));
    Obj found(TK_CreateCert);
    // Set to a value other than the expected 0, so that the check below proves the call wrote it.
    uint32_t flags = 9;
    // The serial as the DER holds it (00 80 A1) and without its sign byte both find it.
    EXPECT_EQ(0, TK_DBSelectCertByIssuerSerial(found.o, &flags, &r->issuer, r->serial.data,
                                               r->serial.len, &db.iface, nullptr));
    EXPECT_EQ(0u, flags);
    // Skips the leading 00, which DER adds because 80 has its top bit set and would otherwise read
    // as negative. The search must treat 80 A1 as the same serial.
    EXPECT_EQ(0, TK_DBSelectCertByIssuerSerial(found.o, &flags, &r->issuer, r->serial.data + 1,
                                               r->serial.len - 1, &db.iface, nullptr));
    unsigned char other[] = {0x42};
    // The callback answers 0 with an empty list for an unknown serial; the toolkit turns that into
    // TK_E_NOT_FOUND.
    EXPECT_EQ(TK_E_NOT_FOUND, TK_DBSelectCertByIssuerSerial(found.o, &flags, &r->issuer, other, 1,
                                                            &db.iface, nullptr));
    // A database that answers a certificate of another subject is not believed.
    TestDB liar;
    liar.AddCertDER(pki.Der("leaf"));
    // Files the leaf's certificate under the subject of another one, so a select for that subject
    // returns it. The call still succeeds, but the item is dropped because the subject inside the
    // certificate differs, leaving a count of 0.
    liar.certs[0].subject = TestDB::B(r->subject.data, r->subject.len);
    Obj list(TK_CreateCertList);
    ASSERT_EQ(0, TK_DBSelectCertsBySubject(list.o, &r->subject, &liar.iface, nullptr));
    unsigned count = 9;
    ASSERT_EQ(0, TK_GetCertListCount(&count, list.o));
    EXPECT_EQ(0u, count);
    // A failing database is fatal.
    TestDB broken;
    // Any nonzero answer counts as a failure; the 5 itself is not passed on, the caller sees
    // TK_E_DATABASE.
    broken.iface.SelectCertsBySubject = [](TK_Object *, const unsigned char *, unsigned, void *) {
        return 5;
    };
    EXPECT_EQ(TK_E_DATABASE,
              TK_DBSelectCertsBySubject(list.o, &r->subject, &broken.iface, nullptr));
    Trust trust("root");
    Obj chain(TK_CreateChain);
    // The search must stop with the database's error here. TK_E_CHAIN would wrongly say that the
    // database was searched and no path exists.
    EXPECT_EQ(TK_E_DATABASE, TK_BuildChainForCert(chain.o, 0, revoked.o, 0, (TK_Time)pki.made,
                                                  &trust.params, &broken.iface, nullptr, nullptr));
    // Items that came from the database are not inserted again.
    TestDB once;
    once.AddCertDER(pki.Der("inter"));
    once.AddCRLDER(pki.Der("inter_crl"));
    Cert leaf("leaf");
    // The leaf comes from the caller with flags 0 and gets stored, while inter and its CRL were
    // selected from the database and must not be: 1 + 1 certificates and still 1 CRL.
    ASSERT_EQ(0, TK_BuildChainForCert(chain.o, 0, leaf.o, 0, (TK_Time)pki.made + 60, &trust.params,
                                      &once.iface, nullptr, nullptr));
    EXPECT_EQ(2u, once.certs.size());  // inter, and the leaf the chain was built for
    EXPECT_EQ(1u, once.crls.size());
}

}  // namespace
