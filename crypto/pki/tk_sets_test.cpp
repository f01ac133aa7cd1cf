/*
 * Runs the you-set, me-set, co-set and CRL upkeep functions against a fixture PKI and a test
 * database, and checks result codes, counts, statuses and dates. Small owner structs create
 * toolkit objects and release them in their destructors, while the signing helpers produce
 * certificates and CRL signatures the fixture does not supply. Each PKI test first seeds the
 * database, because what it holds when an entry is added decides whether a chain is found and what
 * status it gets. Steps inside a test build on one another: indexes, entries and stored keys left
 * by one call are the input of later ones, so reordering them changes the expected numbers.
 */
#include "crypto/pki/tk_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/pki/tk_crl_maint.h"
#include "crypto/pki/tk_name.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/pki_fixture.h"
#include "crypto/testing/test_db.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::ItemOf;
using tk_test::Obj;
using tk_test::PKI;
using tk_test::TestDB;

namespace {

TK_Time Now() { return (TK_Time)time(nullptr); }

Bytes FileBytes(const std::string &path) {
    std::string text = testsupport::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// Owns a certificate object together with the DER it was parsed from. The bytes are a member, not
// a local, so they live as long as the object that was given a pointer to them. The destructor
// destroys the object, so pass this by reference and do not copy it.
struct Cert {
    Bytes der;
    TK_Object *o = nullptr;
    explicit Cert(const std::string &name) : Cert(PKI().Der(name), 0) {}
    // The unnamed int only tells this constructor apart from the one taking a fixture name; its
    // value is ignored. The name constructor delegates here, so parsing happens in one place.
    Cert(const Bytes &d, int) : der(d) {
        TK_CreateCert(&o);
        TK_Item in = ItemOf(der);
        TK_SetCertBER(o, &in, nullptr);
    }
    ~Cert() { TK_DestroyCert(&o); }
    // The record is borrowed from the certificate object and is not released by the caller. Use
    // it, and the issuer and serial items inside it, only while this Cert is alive.
    const TK_CertInnerFields *Record() const {
        const TK_CertInnerFields *r = nullptr;
        TK_GetCertTBSRecord(&r, o, nullptr);
        return r;
    }
};

// Loads a fixture's private key from its .p8 file into a key object that lives as long as this
// struct.
struct PrivateKey {
    TK_KeyObject *k = nullptr;
    explicit PrivateKey(const std::string &name) {
        Bytes p8 = FileBytes(PKI().Path(name + ".p8"));
        TK_CreateKey(&k);
        TK_Item in = ItemOf(p8);
        // The file bytes are a local that goes away when the constructor returns, so this relies
        // on the key object holding what it needs by the end of the call.
        TK_SetKeyInfo(k, TK_KI_RSAPrivateBER, &in);
    }
    ~PrivateKey() { TK_DestroyKey(&k); }
};

// A you set or me set trusting the fixture's root.
struct Sets {
    TK_Object *you = nullptr;
    TK_Object *me = nullptr;
    // A trusted CA is given as a subject name and a public key, without a certificate. As members
    // with initialisers, both are filled before the constructor body passes them on, and tests
    // reuse the name to address the root.
    Bytes name = PKI().Part("root", "subject"), key = PKI().Part("root", "spki");
    Sets() {
        TK_CreateYouSet(&you);
        TK_CreateMeSet(&me);
        TK_AddYouSetTLCA(nullptr, you, name.data(), (unsigned)name.size(), key.data(),
                         (unsigned)key.size());
        TK_AddMeSetTLCA(nullptr, me, name.data(), (unsigned)name.size(), key.data(),
                        (unsigned)key.size());
    }
    ~Sets() {
        TK_DestroyYouSet(&you);
        TK_DestroyMeSet(&me);
    }
};

// Signs a TBS with MD5 and RSA.
Bytes Sign(const TK_Item &tbs, TK_KeyObject *key) {
    TK_AlgorithmObject *alg = nullptr;
    TK_CreateAlgorithm(&alg);
    TK_SetAlgorithmInfo(alg, TK_AI_MD5WithRSA, nullptr);
    // 128 bytes is exactly one signature by a 1024-bit RSA key (1024 / 8). A longer signing key
    // would need a larger buffer, which is why the size is passed along as the limit.
    unsigned char sig[128];
    unsigned len = 0;
    int status = TK_ComputeSignature(alg, sig, &len, sizeof sig, &tbs, key, nullptr, nullptr);
    // Released before the status is looked at, so success and failure both free it. Failure is
    // reported as an empty result, which callers must test for.
    TK_DestroyAlgorithm(&alg);
    return status ? Bytes() : Bytes(sig, sig + len);
}

// A certificate made from another's fields with a new serial and validity,
// signed by the given key.
Bytes MakeCert(const std::string &from, const std::vector<unsigned char> &serial, TK_Time nb,
               TK_Time na, TK_KeyObject *signer) {
    // Stays alive to the end of the function, so anything the copied fields refer to in the base
    // certificate remains valid while the new one is built.
    Cert base(from);
    TK_CertFields f;
    TK_GetCertFields(&f, base.o, nullptr);
    // Points into the caller's vector without copying; the cast only satisfies the item type.
    f.serial = {const_cast<unsigned char *>(serial.data()), (unsigned)serial.size()};
    f.not_before = nb;
    f.not_after = na;
    Obj made(TK_CreateCert);
    if (TK_SetCertFields(made.o, &f, nullptr)) return {};
    TK_Item tbs;
    // The order is fixed: set the fields, take the TBS encoded from them, sign that, attach the
    // signature, then ask for the whole DER. A field changed after signing would no longer match
    // the signature.
    TK_GetCertTBS(&tbs, made.o, nullptr);
    Bytes sig = Sign(tbs, signer);
    TK_SetCertSignature(made.o, sig.data(), (unsigned)sig.size(), nullptr);
    TK_Item der;
    if (TK_GetCertDER(&der, made.o, nullptr)) return {};
    // Copied out because the item's bytes come from an object that is destroyed on return.
    return Bytes(der.data, der.data + der.len);
}

TEST(YouSets, EntriesCarryCheckedChainsAndKeys) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TestDB db;
    // The intermediate lets the chain reach the root, and a CRL from each of the two issuers lets
    // revocation be settled, which the VALID status below depends on. The leaf is deliberately not
    // seeded, as a later step looks it up.
    db.AddCertDER(pki.Der("inter"));
    db.AddCRLDER(pki.Der("inter_crl"));
    db.AddCRLDER(pki.Der("root_crl"));
    Sets sets;
    Cert leaf("leaf");
    // Starts at a value the call should not return, so the check for 0 proves that the index was
    // written.
    unsigned index = 9;
    ASSERT_EQ(0, TK_AddYouSetCert(&index, sets.you, leaf.o, 0, &db.iface, nullptr, nullptr));
    EXPECT_EQ(0u, index);
    unsigned length = 0;
    ASSERT_EQ(0, TK_GetYouSetChainLength(&length, sets.you, 0));
    // The leaf at position 0 and the intermediate at position 1. The trusted root is held as a
    // chain parameter and is not counted.
    EXPECT_EQ(2u, length);
    int status;
    TK_Time when;
    ASSERT_EQ(0, TK_GetYouSetStatus(&status, &when, sets.you, 0));
    EXPECT_EQ(TK_STATUS_VALID, status);
    int number = 0;
    const uint32_t *bits = nullptr;
    ASSERT_EQ(0, TK_GetYouSetPublicKey(&number, &bits, sets.you, 0, nullptr));
    EXPECT_EQ(3, number);
    EXPECT_EQ(1024u, *bits);
    const unsigned char *der;
    unsigned der_len;
    ASSERT_EQ(0, TK_GetYouSetChainCertDER(&der, &der_len, sets.you, 0, 1, nullptr));
    EXPECT_EQ(Hex(pki.Der("inter")), Hex(der, der_len));
    TK_Object *subject = nullptr;
    ASSERT_EQ(0, TK_GetYouSetSubject(&subject, sets.you, 0));
    const char *text;
    ASSERT_EQ(0, TK_GetNameText(&text, subject, nullptr));
    EXPECT_STREQ("CN = server.test, O = Example Trust, C = US", text);
    TK_Time nb, na;
    ASSERT_EQ(0, TK_GetYouSetChainCertValidity(&nb, &na, sets.you, 0, 0, nullptr));
    EXPECT_EQ(leaf.Record()->not_after, na);
    // With positions 0 and 1 in use, 2 is the first one past the end; likewise entry 1 does not
    // exist yet on the next line.
    EXPECT_EQ(TK_E_INDEX, TK_GetYouSetChainCertStatus(&status, &when, sets.you, 0, 2));
    EXPECT_EQ(TK_E_INDEX, TK_GetYouSetStatus(&status, &when, sets.you, 1));

    // By the TLCA's name: no chain, the TLCA's key, VALID now.
    Obj root_name(TK_CreateName);
    ASSERT_EQ(0, TK_SetNameDER(root_name.o, sets.name.data(), (unsigned)sets.name.size(), nullptr));
    ASSERT_EQ(0, TK_AddYouSetByName(&index, sets.you, root_name.o, &db.iface, nullptr, nullptr));
    ASSERT_EQ(0, TK_GetYouSetChainLength(&length, sets.you, index));
    EXPECT_EQ(0u, length);
    ASSERT_EQ(0, TK_GetYouSetStatus(&status, &when, sets.you, index));
    EXPECT_EQ(TK_STATUS_VALID, status);
    // A time is reported even without a chain; five seconds allow for a slow run.
    EXPECT_LE(Now() - when, 5u);
    // The intermediate's certificate checks with the root entry's key; the leaf does not.
    Cert inter("inter");
    EXPECT_EQ(0, TK_VerifyCertWithYouSet(inter.o, sets.you, index, nullptr, nullptr));
    // The leaf was signed by the intermediate, so the root entry's key must reject it even though
    // the leaf is itself an entry of the same set.
    EXPECT_EQ(TK_E_CERT_SIGNATURE,
              TK_VerifyCertWithYouSet(leaf.o, sets.you, index, nullptr, nullptr));
    Obj crl(TK_CreateCRL);
    Bytes crl_der = pki.Der("root_crl");
    TK_Item in = ItemOf(crl_der);
    ASSERT_EQ(0, TK_SetCRLBER(crl.o, &in, nullptr));
    EXPECT_EQ(0, TK_VerifyCRLWithYouSet(crl.o, sets.you, index, nullptr, nullptr));

    // By issuer and serial from the database, where the first chain put the leaf.
    TK_Item issuer = leaf.Record()->issuer, serial = leaf.Record()->serial;
    ASSERT_EQ(0, TK_AddYouSetByIssuerSerial(&index, sets.you, &issuer, &serial, &db.iface, nullptr,
                                            nullptr));
    // Entry 0 is the leaf and entry 1 the root, so this is a second entry for the leaf: a
    // certificate already in the set is added again, not merged.
    EXPECT_EQ(2u, index);
    TK_Item other = {(unsigned char *)"\x42", 1};
    EXPECT_EQ(TK_E_NOT_FOUND, TK_AddYouSetByIssuerSerial(&index, sets.you, &issuer, &other,
                                                         &db.iface, nullptr, nullptr));
}

TEST(YouSets, ParametersTemporaryEntriesAndAddFunctions) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TestDB db;
    // No CRLs are seeded here, so a chain can be built but its revocation state stays unknown, as
    // the two statuses below show.
    db.AddCertDER(pki.Der("inter"));
    Sets sets;
    unsigned depth = 0;
    ASSERT_EQ(0, TK_SetYouSetMaxDepth(sets.you, 0));
    ASSERT_EQ(0, TK_GetYouSetMaxDepth(&depth, sets.you));
    EXPECT_EQ(1u, depth);
    Cert leaf("leaf");
    // Depth 1: the leaf's issuer is not a TLCA, so no chain.
    int cs, chs;
    TK_Time ct, cht;
    EXPECT_EQ(TK_E_CHAIN, TK_CheckCertChain(&cs, &ct, &chs, &cht, leaf.o, 0, sets.you, &db.iface,
                                            nullptr, nullptr));
    // Depth is read when a chain is built, so raising it lets the same leaf succeed through the
    // intermediate without a new set.
    ASSERT_EQ(0, TK_SetYouSetMaxDepth(sets.you, 8));
    // A checked chain leaves the set as it was, whether it works or not.
    unsigned count = 9;
    ASSERT_EQ(0, TK_CheckCertChain(&cs, &ct, &chs, &cht, leaf.o, 0, sets.you, &db.iface, nullptr,
                                   nullptr));
    EXPECT_EQ(TK_STATUS_REVOCATION_UNKNOWN, cs);
    EXPECT_EQ(TK_STATUS_REVOCATION_UNKNOWN, chs);
    ASSERT_EQ(0, TK_GetYouSetCount(&count, sets.you));
    EXPECT_EQ(0u, count);
    Cert lost("lost");
    // Shows the failing path too: the temporary entry must not remain when no chain can be built.
    EXPECT_EQ(TK_E_CHAIN, TK_CheckCertChain(&cs, &ct, &chs, &cht, lost.o, 0, sets.you, &db.iface,
                                            nullptr, nullptr));
    ASSERT_EQ(0, TK_GetYouSetCount(&count, sets.you));
    EXPECT_EQ(0u, count);
    // Setting an add function empties the set.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(0, TK_AddYouSetCert(nullptr, sets.you, leaf.o, 0, &db.iface, nullptr, nullptr));
    ASSERT_EQ(0, TK_GetYouSetCount(&count, sets.you));
    // Three adds of one certificate count as three entries, which also gives the next step
    // something to empty.
    EXPECT_EQ(3u, count);
    // Captures nothing, so it converts to the plain function pointer the toolkit takes. It adds no
    // entries, so a count of 0 afterwards can only mean that the old ones were dropped.
    auto add = [](TK_Object *, void *, const TK_LogHandler *, const TK_Surrender *) { return 0; };
    ASSERT_EQ(0, TK_SetYouSetAddFunction(sets.you, add, nullptr));
    ASSERT_EQ(0, TK_GetYouSetCount(&count, sets.you));
    EXPECT_EQ(0u, count);
    // Wrong objects.
    EXPECT_EQ(TK_E_YOU_SET, TK_GetYouSetCount(&count, sets.me));
    EXPECT_EQ(TK_E_ME_SET, TK_GetMeSetCount(&count, sets.you));
}

TEST(MeSets, PrivateKeysAreLoadedCheckedAndStored) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TestDB db;
    db.AddCertDER(pki.Der("inter"));
    db.AddCRLDER(pki.Der("inter_crl"));
    db.AddCRLDER(pki.Der("root_crl"));
    Cert leaf("leaf");
    Bytes spki = pki.Part("leaf", "spki"), p8 = FileBytes(pki.Path("leaf.p8"));
    // The key is filed under the leaf's public key, which is what ties it to the certificate.
    // Later steps change only the data half of this pair.
    db.keys.push_back({spki, p8});
    Sets sets;
    unsigned index = 9;
    ASSERT_EQ(0, TK_AddMeSetCert(&index, sets.me, leaf.o, 0, nullptr, &db.iface, nullptr, nullptr));
    unsigned count = 0;
    ASSERT_EQ(0, TK_GetMeSetCertCount(&count, sets.me, index));
    // The initial count is also the ceiling: asking for 100 below succeeds but reads back as 3, so
    // too large a value is cut down and not refused.
    EXPECT_EQ(3u, count);
    ASSERT_EQ(0, TK_SetMeSetCertCount(sets.me, index, 100));
    ASSERT_EQ(0, TK_GetMeSetCertCount(&count, sets.me, index));
    EXPECT_EQ(3u, count);
    int flag = 0;
    ASSERT_EQ(0, TK_GetMeSetSendCRLs(&flag, sets.me, index));
    EXPECT_EQ(1, flag);
    ASSERT_EQ(0, TK_GetMeSetIncludeSelf(&flag, sets.me, index));
    EXPECT_EQ(1, flag);
    unsigned found = 9;
    TK_Item issuer = leaf.Record()->issuer, serial = leaf.Record()->serial;
    ASSERT_EQ(0, TK_FindMeSetEntry(&found, sets.me, &issuer, &serial));
    EXPECT_EQ(index, found);

    // Stored under a password, loaded with it; refused with another.
    const unsigned char pw[] = "hunter2";
    // Length 7 leaves out the terminating zero, which is not part of the password.
    TK_Item password = {const_cast<unsigned char *>(pw), 7};
    ASSERT_EQ(0, TK_StoreMeSetKey(sets.me, index, &password, 9, &db.iface, nullptr));
    // Still one record: storing replaced the data under the same public key and did not append.
    // The bytes now differ from the plain key, so loading needs the password.
    ASSERT_EQ(1u, db.keys.size());
    EXPECT_NE(Hex(p8), Hex(db.keys[0].data));
    // Lookup by issuer and serial goes through the database, so the leaf is put there explicitly
    // and the step does not depend on what the earlier add stored.
    db.AddCertDER(leaf.der);
    Obj issuer_name(TK_CreateName);
    ASSERT_EQ(0, TK_SetNameDER(issuer_name.o, issuer.data, issuer.len, nullptr));
    ASSERT_EQ(0, TK_AddMeSetByIssuerSerial(&index, sets.me, issuer_name.o, serial.data, serial.len,
                                           &password, &db.iface, nullptr, nullptr));
    EXPECT_EQ(1u, index);
    TK_Item wrong = {(unsigned char *)"hunter3", 7};
    int status = TK_AddMeSetByIssuerSerial(&index, sets.me, issuer_name.o, serial.data, serial.len,
                                           &wrong, &db.iface, nullptr, nullptr);
    // Either code is accepted, since a wrong password may be noticed while decrypting or only when
    // the result turns out not to be a usable key.
    EXPECT_TRUE(status == TK_E_PASSWORD || status == TK_E_PRIVATE_KEY) << status;
    // Nothing stored for a certificate: 298; another key stored for it: 311.
    Cert revoked("revoked");
    // The database holds only the leaf's key, so the lookup for this certificate's key comes back
    // empty.
    EXPECT_EQ(TK_E_NOT_FOUND,
              TK_AddMeSetCert(&index, sets.me, revoked.o, 0, nullptr, &db.iface, nullptr, nullptr));
    // Puts the intermediate's key under the leaf's public key. It loads without a password but
    // does not belong to the certificate, so the add must compare the two halves.
    db.keys[0].data = FileBytes(pki.Path("inter.p8"));
    EXPECT_EQ(TK_E_PRIVATE_KEY,
              TK_AddMeSetCert(&index, sets.me, leaf.o, 0, nullptr, &db.iface, nullptr, nullptr));
    unsigned entries = 0;
    ASSERT_EQ(0, TK_GetMeSetCount(&entries, sets.me));
    // Only the two successful adds count; the three refused ones left no partial entry behind.
    EXPECT_EQ(2u, entries);
    // A TLCA's name holds no key.
    Obj root_name(TK_CreateName);
    ASSERT_EQ(0, TK_SetNameDER(root_name.o, sets.name.data(), (unsigned)sets.name.size(), nullptr));
    EXPECT_EQ(TK_E_INDEX, TK_AddMeSetByName(&index, sets.me, root_name.o, nullptr, &db.iface,
                                            nullptr, nullptr));
}

TEST(CoSets, KeepOrHandOnIdentifiers) {
    TK_Item name_item, bytes = {(unsigned char *)"\x01\x02", 2};
    Obj name(TK_CreateName);
    ASSERT_EQ(0, TK_SetNameText(name.o, "CN = Someone, C = US", nullptr));
    // The item refers to bytes obtained from the name object, so that object has to outlive the
    // uses of the item below.
    ASSERT_EQ(0, TK_GetNameDER(&name_item.data, &name_item.len, name.o, nullptr));
    EXPECT_EQ(0, TK_AddCoSet(nullptr, &name_item, &bytes, nullptr));
    Obj co(TK_CreateCoSet);
    ASSERT_EQ(0, TK_AddCoSet(co.o, &name_item, &bytes, nullptr));
    unsigned count = 0;
    ASSERT_EQ(0, TK_GetCoSetCount(&count, co.o));
    EXPECT_EQ(1u, count);
    TK_Object *kept = nullptr;
    const unsigned char *b;
    unsigned len;
    ASSERT_EQ(0, TK_GetCoSetItem(&kept, &b, &len, co.o, 0));
    EXPECT_EQ("0102", Hex(b, len));
    // Unlike the you-set getters, a co set answers an index past the end with its own set code,
    // not TK_E_INDEX.
    EXPECT_EQ(TK_E_CO_SET, TK_GetCoSetItem(&kept, &b, &len, co.o, 1));
    std::vector<std::string> seen;
    // Has no captures, so it can be a plain function pointer; the vector to fill travels through
    // the user argument and is cast back inside.
    TK_CoSetLogFunction record = [](TK_Object *n, const unsigned char *, unsigned, void *user,
                                    const TK_LogHandler *) {
        const char *text;
        TK_GetNameText(&text, n, nullptr);
        static_cast<std::vector<std::string> *>(user)->push_back(text);
        return 0;
    };
    ASSERT_EQ(0, TK_SetCoSetLogFunction(co.o, record, &seen));
    ASSERT_EQ(0, TK_AddCoSet(co.o, &name_item, &bytes, nullptr));
    EXPECT_EQ(std::vector<std::string>{"CN = Someone, C = US"}, seen);
    ASSERT_EQ(0, TK_GetCoSetCount(&count, co.o));
    // The count stays at 1 from the first add: once a function is set, the identifier goes to it
    // and is not kept, while the item kept earlier remains.
    EXPECT_EQ(1u, count);
}

TEST(CRLMaintenance, AnIssuedCRLVerifiesWithOpenSSL) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TestDB db;
    Sets sets;
    Obj crl(TK_CreateCRL);
    Obj root_name(TK_CreateName);
    ASSERT_EQ(0, TK_SetNameDER(root_name.o, sets.name.data(), (unsigned)sets.name.size(), nullptr));
    ASSERT_EQ(0, TK_StartCRL(crl.o, root_name.o, nullptr));
    TK_CRLFields f;
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    // The defaults of a newly started CRL: an MD2 signature algorithm and no next-update time.
    EXPECT_EQ(TK_ALG_MD2_WITH_RSA, f.signature_algorithm);
    EXPECT_EQ(0u, f.next_update);
    // Ten seconds ago is already past, so the update is refused. The next call gives a time a week
    // ahead (7 * 86400 seconds) and is accepted.
    EXPECT_EQ(TK_E_NEXT_UPDATE_PAST,
              TK_UpdateCRL(crl.o, nullptr, 0, Now() - 10, sets.you, &db.iface, nullptr, nullptr));
    Cert rleaf("rleaf");
    ASSERT_EQ(0, TK_UpdateCRL(crl.o, rleaf.o, 0, Now() + 7 * 86400, sets.you, &db.iface, nullptr,
                              nullptr));
    unsigned count = 9;
    ASSERT_EQ(0, TK_GetYouSetCount(&count, sets.you));
    // The you set is only used for the check of the certificate; the update leaves no entry in it.
    EXPECT_EQ(0u, count);
    // Signed with MD5 (openssl has no MD2) by the root's key.
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    // The algorithm is part of the signed bytes and has to agree with what Sign uses, so it is
    // changed and written back before the TBS is taken.
    f.signature_algorithm = TK_ALG_MD5_WITH_RSA;
    ASSERT_EQ(0, TK_SetCRLFields(crl.o, &f, nullptr));
    TK_Item tbs;
    ASSERT_EQ(0, TK_GetCRLTBS(&tbs, crl.o, nullptr));
    PrivateKey root_key("root");
    Bytes sig = Sign(tbs, root_key.k);
    ASSERT_FALSE(sig.empty());
    ASSERT_EQ(0, TK_SetCRLSignature(crl.o, sig.data(), (unsigned)sig.size(), nullptr));
    TK_Item der;
    ASSERT_EQ(0, TK_GetCRLDER(&der, crl.o, nullptr));
    tk_test::TempFile file;
    file.Write(Bytes(der.data, der.data + der.len));
    int status = -1;
    // The shell is needed for the redirection, which brings openssl's verification message from
    // the error stream into the captured text. Quoting makes the whole command a single argument
    // of sh -c.
    std::string text = tk_test::RunText(
        "sh -c " +
            testsupport::ShellQuote("openssl crl -inform DER -in " + file.path + " -CAfile " +
                                    pki.Path("root.pem") + " -noout -text 2>&1"),
        "", &status);
    EXPECT_EQ(0, status) << text;
    // The exit status alone does not show that the signature was checked, so the message is looked
    // for too. Serial 11 is that of rleaf, the certificate handed to the update.
    EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
    EXPECT_NE(std::string::npos, text.find("Serial Number: 11")) << text;
}

TEST(CRLMaintenance, RevokingAndPurging) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    PrivateKey root_key("root");
    TK_Time now = Now();
    // Valid for 1000 seconds and over 1000 seconds before the fixture was made. It keeps rleaf's
    // names but has serial 77, and is signed with the root key so that it still passes the
    // issuer's signature check.
    Bytes expired =
        MakeCert("rleaf", {0x77}, (TK_Time)pki.made - 2000, (TK_Time)pki.made - 1000, root_key.k);
    ASSERT_FALSE(expired.empty());
    TestDB db;
    db.AddCertDER(pki.Der("rleaf"));
    db.AddCertDER(expired);
    Sets sets;
    Obj root_name(TK_CreateName);
    ASSERT_EQ(0, TK_SetNameDER(root_name.o, sets.name.data(), (unsigned)sets.name.size(), nullptr));
    unsigned issuer = 0;
    // This entry supplies the root's key for the checks below; its index is kept apart from the
    // one the revocation calls write to.
    ASSERT_EQ(0, TK_AddYouSetByName(&issuer, sets.you, root_name.o, &db.iface, nullptr, nullptr));
    Obj crl(TK_CreateCRL);
    ASSERT_EQ(0, TK_StartCRL(crl.o, root_name.o, nullptr));

    Cert rleaf("rleaf");
    Cert old(expired, 0);
    unsigned index = 9;
    // An expired certificate needs no entry.
    ASSERT_EQ(0, TK_RevokeCert(&index, crl.o, old.o, now, sets.you, issuer, 0, nullptr, nullptr));
    TK_CRLFields f;
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    unsigned count = 9;
    ASSERT_EQ(0, TK_GetCRLEntryCount(&count, f.entries));
    EXPECT_EQ(0u, count);
    // Twice: the earlier date stays.
    ASSERT_EQ(0, TK_RevokeCert(&index, crl.o, rleaf.o, 500, sets.you, issuer, 0, nullptr, nullptr));
    // 900 is later than the recorded 500, so nothing changes; 300 on the next line is earlier and
    // replaces it. One entry dated 300 is left.
    ASSERT_EQ(0, TK_RevokeCert(&index, crl.o, rleaf.o, 900, sets.you, issuer, 0, nullptr, nullptr));
    ASSERT_EQ(0, TK_RevokeCert(&index, crl.o, rleaf.o, 300, sets.you, issuer, 0, nullptr, nullptr));
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    ASSERT_EQ(0, TK_GetCRLEntryCount(&count, f.entries));
    ASSERT_EQ(1u, count);
    TK_Time date;
    ASSERT_EQ(0, TK_GetCRLEntry(nullptr, nullptr, &date, f.entries, 0));
    EXPECT_EQ(300u, date);
    // A certificate signed by someone else is not revoked.
    Cert lost("lost");
    EXPECT_EQ(TK_E_CERT_SIGNATURE,
              TK_RevokeCert(&index, crl.o, lost.o, now, sets.you, issuer, 0, nullptr, nullptr));

    // Purging: duplicates collapse to the earlier date, the expired
    // certificate's entry goes, an entry the database cannot place stays.
    unsigned char unknown[] = {0x55};
    // Adds to the list directly, without the duplicate handling of TK_RevokeCert, so serial 11 now
    // stands twice, dated 300 and 200. That gives the purge something to merge.
    ASSERT_EQ(0, TK_AddCRLEntry(nullptr, f.entries, rleaf.Record()->serial.data,
                                rleaf.Record()->serial.len, 200));
    ASSERT_EQ(0, TK_AddCRLEntry(nullptr, f.entries, unknown, 1, 100));
    ASSERT_EQ(0, TK_AddCRLEntry(nullptr, f.entries, (const unsigned char *)"\x77", 1, 100));
    // Writes the edited list back into the CRL before purging, and the fields are read again
    // afterwards to see the result.
    ASSERT_EQ(0, TK_SetCRLFields(crl.o, &f, nullptr));
    ASSERT_EQ(0, TK_PurgeCRL(crl.o, sets.you, issuer, &db.iface, nullptr, nullptr));
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    std::vector<std::string> left;
    ASSERT_EQ(0, TK_GetCRLEntryCount(&count, f.entries));
    for (unsigned i = 0; i < count; i++) {
        const unsigned char *s;
        unsigned len;
        TK_GetCRLEntry(&s, &len, &date, f.entries, i);
        left.push_back(Hex(s, len) + "@" + std::to_string(date));
    }
    // From 11@300, 11@200, 55@100 and 77@100: the two 11s become 11@200, 55 is unknown to the
    // database and stays, and 77 has expired and goes.
    EXPECT_EQ((std::vector<std::string>{"11@200", "55@100"}), left);
    TK_Item serial = {unknown, 1};
    unsigned at = 9;
    EXPECT_EQ(0, TK_FindCRLEntry(&at, &date, f.entries, 0, &serial));
    EXPECT_EQ(1u, at);
    // The fourth argument is where the search starts. From 0 the entry is found at 1; 2 is already
    // past the last entry, which counts as not found and not as a bad index.
    EXPECT_EQ(TK_E_NOT_FOUND, TK_FindCRLEntry(&at, &date, f.entries, 2, &serial));

    // Lookups by name.
    Obj found(TK_CreateCert);
    uint32_t flags;
    // rleaf's serial prints as 11, yet 00 11 also finds a certificate, so a leading zero byte does
    // not prevent the match.
    EXPECT_EQ(0, TK_SelectCertByName(found.o, &flags, root_name.o,
                                     (const unsigned char *)"\x00\x11", 2, &db.iface, nullptr));
    Obj overlapping(TK_CreateCertList);
    db.AddCertDER(pki.Der("leaf"));  // same subject, another issuer
    ASSERT_EQ(0, TK_FindOverlappingCerts(overlapping.o, rleaf.o, &db.iface, nullptr));
    ASSERT_EQ(0, TK_GetCertListCount(&count, overlapping.o));
    EXPECT_EQ(1u,
              count);  // rleaf itself; the expired one does not overlap, leaf has another issuer
}

}  // namespace
