/*
 * Loads certificates and CRLs made with openssl, compares the decoded fields with openssl's
 * printout or with parts of the test PKI, and rebuilds them to the same bytes. The round trip
 * reads BER, takes the fields or the TBS record, sets them on a fresh object, adds the original
 * signature and asks for the DER. Refusal cases start from good input and change one property,
 * such as the version, the algorithm or a single bit, and expect a given code. Names, entries and
 * spans belong to the object they were read from, so that object has to exist while another is set
 * from them.
 */
#include "crypto/pki/tk_cert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crypto/messages/tk_crypto_ops.h"
#include "crypto/pki/tk_name.h"
#include "crypto/pki/tk_public_key.h"
#include "crypto/testing/objects.h"
#include "crypto/testing/pki_fixture.h"

using tk_test::Alg;
using tk_test::Bytes;
using tk_test::Hex;
using tk_test::ItemOf;
using tk_test::Key;
using tk_test::Obj;
using tk_test::PKI;
using tk_test::Unhex;

namespace {

// Renders a toolkit time the way openssl prints it, so that a test can search the command's output
// for it. The day is padded with a space to two places, as in "Jan  5 09:03:07 2024 GMT"; a zero
// there would break the match.
std::string OpenSSLDate(TK_Time t) {
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    TK_Date d;
    TK_SecondsToDate(&d, t);
    char text[64];
    snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d %d GMT", months[d.month - 1], d.day, d.hour,
             d.minute, d.second, d.year);
    return text;
}

Bytes ItemBytes(const TK_Item &i) { return Bytes(i.data, i.data + i.len); }

// A TLV with a definite length.
Bytes Wrap(unsigned char tag, const Bytes &contents) {
    Bytes out = {tag};
    size_t n = contents.size();
    // Lengths below 128 take one byte, up to 255 the byte 81 and one more, above that 82 and two
    // more. 300 bytes, hex 012C, give 82 01 2C. The last form holds 65535 at most, so longer
    // contents must not be passed.
    if (n < 128) out.push_back((unsigned char)n);
    else if (n < 256) out.insert(out.end(), {0x81, (unsigned char)n});
    else out.insert(out.end(), {0x82, (unsigned char)(n >> 8), (unsigned char)n});
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

TEST(Certificates, OpenSSLCertificatesReadFieldByFieldAndReEncodeIdentically) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    for (const char *name : {"root", "inter", "leaf", "revoked"}) {
        Bytes der = pki.Der(name);
        std::string info =
            tk_test::RunText("openssl x509 -in " + pki.Path(std::string(name) + ".pem") +
                                 " -noout -serial -startdate -enddate",
                             "");
        Obj cert(TK_CreateCert);
        TK_Item in = ItemOf(der);
        ASSERT_EQ(0, TK_SetCertBER(cert.o, &in, nullptr)) << name;
        TK_CertFields f;
        ASSERT_EQ(0, TK_GetCertFields(&f, cert.o, nullptr));
        EXPECT_EQ(0, f.version);
        EXPECT_EQ(TK_ALG_MD5_WITH_RSA, f.signature_algorithm);
        const unsigned char *s = f.serial.data;
        unsigned n = f.serial.len;
        // The DER keeps a zero byte in front of a serial whose top bit is set, and openssl prints
        // the serial without it: 00 80 A1 has to become 80A1 before the texts can agree.
        TK_TrimSerial(&s, &n);
        std::string serial = Hex(s, n);
        for (auto &c : serial) c = (char)toupper(c);
        // The line break at the end of the pattern makes the serial match to its last digit;
        // without it a serial that is only the beginning of the printed one would pass.
        EXPECT_NE(std::string::npos, info.find("serial=" + serial + "\n")) << info;
        EXPECT_NE(std::string::npos, info.find("notBefore=" + OpenSSLDate(f.not_before))) << info;
        EXPECT_NE(std::string::npos, info.find("notAfter=" + OpenSSLDate(f.not_after))) << info;
        EXPECT_EQ(Hex(pki.Part(name, "spki")), Hex(ItemBytes(f.spki)));
        unsigned char *nd;
        unsigned nl;
        ASSERT_EQ(0, TK_GetNameDER(&nd, &nl, f.subject, nullptr));
        EXPECT_EQ(Hex(pki.Part(name, "subject")), Hex(nd, nl));
        ASSERT_EQ(0, TK_GetNameDER(&nd, &nl, f.issuer, nullptr));
        EXPECT_EQ(Hex(pki.Part(name, "issuer")), Hex(nd, nl));

        // From its fields again, with the original signature: the same bytes.
        TK_Item tbs;
        ASSERT_EQ(0, TK_GetCertTBS(&tbs, cert.o, nullptr));
        // A copy is taken because the same item is filled again below from the rebuilt
        // certificate, and the first value is still needed for the comparison.
        Bytes original_tbs = ItemBytes(tbs);
        const TK_BitString *sig;
        ASSERT_EQ(0, TK_GetCertSignature(&sig, cert.o, nullptr));
        Bytes signature(sig->data, sig->data + sig->len);
        Obj copy(TK_CreateCert);
        // The fields supply what goes into the TBS but no signature. The TBS can therefore be
        // compared at once, while the whole DER is asked for only after the signature has been
        // set.
        ASSERT_EQ(0, TK_SetCertFields(copy.o, &f, nullptr));
        ASSERT_EQ(0, TK_GetCertTBS(&tbs, copy.o, nullptr));
        EXPECT_EQ(Hex(original_tbs), Hex(ItemBytes(tbs)));
        ASSERT_EQ(
            0, TK_SetCertSignature(copy.o, signature.data(), (unsigned)signature.size(), nullptr));
        TK_Item out;
        ASSERT_EQ(0, TK_GetCertDER(&out, copy.o, nullptr));
        EXPECT_EQ(Hex(der), Hex(ItemBytes(out)));
        // And from its TBS record.
        const TK_CertInnerFields *record;
        // The record's spans point into the TBS DER that cert holds, so cert has to stay alive
        // until the second object has been set from them.
        ASSERT_EQ(0, TK_GetCertTBSRecord(&record, cert.o, nullptr));
        Obj again(TK_CreateCert);
        ASSERT_EQ(0, TK_SetCertTBSRecord(again.o, record, nullptr));
        ASSERT_EQ(0, TK_GetCertTBS(&tbs, again.o, nullptr));
        EXPECT_EQ(Hex(original_tbs), Hex(ItemBytes(tbs)));
    }
}

TEST(Certificates, IndefiniteLengthsAreRecodedToTheSameDER) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    Bytes der = pki.Der("leaf");
    TK_Item whole = ItemOf(der), contents;
    ASSERT_EQ(0, TK_BERCheckTag(&contents, 0x30, &whole));
    // Only the outermost SEQUENCE changes its form: 30 80 opens it with an indefinite length, the
    // old contents follow untouched, and two zero bytes close it. The DER produced from this must
    // have the definite length back.
    Bytes ber = {0x30, 0x80};
    ber.insert(ber.end(), contents.data, contents.data + contents.len);
    ber.insert(ber.end(), {0, 0});
    Obj cert(TK_CreateCert);
    TK_Item in = ItemOf(ber);
    ASSERT_EQ(0, TK_SetCertBER(cert.o, &in, nullptr));
    TK_Item out;
    ASSERT_EQ(0, TK_GetCertDER(&out, cert.o, nullptr));
    EXPECT_EQ(Hex(der), Hex(ItemBytes(out)));
}

TEST(Certificates, MD2SignedCertificatesVerify) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    // The inner and the outer algorithm are both replaced before signing, since the signature
    // covers the inner one and the two must agree. Index 1 of the TBS is the algorithm only
    // because a v1 certificate leaves the version element out, which puts the serial at index 0.
    const char *resign =
        "import sys\n"
        "from pyasn1.codec.der import decoder, encoder\n"
        "from pyasn1.type import univ\n"
        "from Cryptodome.PublicKey import RSA\n"
        "from Cryptodome.Signature import pkcs1_15\n"
        "from Cryptodome.Hash import MD2\n"
        "cert, _ = decoder.decode(sys.stdin.buffer.read())\n"
        "key = RSA.import_key(open(sys.argv[1]).read())\n"
        "md2rsa = univ.ObjectIdentifier('1.2.840.113549.1.1.2')\n"
        "cert[0][1][0] = md2rsa\n"
        "cert[1][0] = md2rsa\n"
        "sig = pkcs1_15.new(key).sign(MD2.new(encoder.encode(cert[0])))\n"
        "cert[2] = univ.BitString.fromOctetString(sig)\n"
        "sys.stdout.write(encoder.encode(cert).hex())\n";
    testsupport::TempFile script;
    testsupport::WriteFile(script.path, resign);
    Bytes leaf = pki.Der("leaf");
    int status = -1;
    std::string hex =
        tk_test::RunText("/usr/bin/python3 " + script.path + " " + pki.Path("inter.key"),
                         std::string(leaf.begin(), leaf.end()), &status);
    ASSERT_EQ(0, status);
    Bytes der = Unhex(hex);
    Obj cert(TK_CreateCert);
    TK_Item in = ItemOf(der);
    ASSERT_EQ(0, TK_SetCertBER(cert.o, &in, nullptr));
    TK_CertFields f;
    ASSERT_EQ(0, TK_GetCertFields(&f, cert.o, nullptr));
    EXPECT_EQ(TK_ALG_MD2_WITH_RSA, f.signature_algorithm);
    const TK_CertInnerFields *record;
    const TK_BitString *sig;
    TK_Item tbs;
    ASSERT_EQ(0, TK_GetCertTBSRecord(&record, cert.o, nullptr));
    ASSERT_EQ(0, TK_GetCertSignature(&sig, cert.o, nullptr));
    ASSERT_EQ(0, TK_GetCertTBS(&tbs, cert.o, nullptr));
    Key issuer, stranger;
    Bytes spki = pki.Part("inter", "spki"), other = pki.Part("stranger", "spki");
    TK_Item ispki = ItemOf(spki), ospki = ItemOf(other);
    ASSERT_EQ(0, TK_SetPublicKeyFromSPKI(issuer.k, nullptr, &ispki, nullptr));
    ASSERT_EQ(0, TK_SetPublicKeyFromSPKI(stranger.k, nullptr, &ospki, nullptr));
    EXPECT_EQ(0, TK_VerifySignature(&tbs, sig, &record->signature, issuer.k, nullptr, nullptr));
    EXPECT_EQ(TK_E_CERT_SIGNATURE,
              TK_VerifySignature(&tbs, sig, &record->signature, stranger.k, nullptr, nullptr));
    Bytes changed(tbs.data, tbs.data + tbs.len);
    // Flipping one bit of a copy leaves the length and the certificate's own TBS alone, so the
    // refusal can come only from the changed digest.
    changed[changed.size() - 1] ^= 1;
    TK_Item changed_tbs = ItemOf(changed);
    EXPECT_EQ(TK_E_CERT_SIGNATURE, TK_VerifySignature(&changed_tbs, sig, &record->signature,
                                                      issuer.k, nullptr, nullptr));
    // This copies the pointer and the counts, not the signature bytes. The bytes are thus still
    // the right ones, and the single unused bit alone must cause the refusal.
    TK_BitString unused = *sig;
    unused.unused_bits = 1;
    EXPECT_EQ(TK_E_CERT_SIGNATURE,
              TK_VerifySignature(&tbs, &unused, &record->signature, issuer.k, nullptr, nullptr));
}

TEST(Certificates, MalformedAndMismatchedCertificatesAreRefused) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    Bytes der = pki.Der("leaf");
    Obj cert(TK_CreateCert);
    TK_Item in = ItemOf(der);
    ASSERT_EQ(0, TK_SetCertBER(cert.o, &in, nullptr));
    // A certificate read whole already has its signature, so setting another is refused, whereas
    // the copy built from fields in the first test accepts one.
    EXPECT_EQ(TK_E_MEMORY_OBJ, TK_SetCertSignature(cert.o, (const unsigned char *)"x", 1, nullptr));
    const TK_CertInnerFields *record;
    const TK_BitString *sig;
    TK_Item tbs;
    ASSERT_EQ(0, TK_GetCertTBSRecord(&record, cert.o, nullptr));
    ASSERT_EQ(0, TK_GetCertSignature(&sig, cert.o, nullptr));
    ASSERT_EQ(0, TK_GetCertTBS(&tbs, cert.o, nullptr));
    // The contents of a BIT STRING begin with the number of unused bits, here 0, ahead of the
    // signature bytes.
    Bytes bits = {0};
    bits.insert(bits.end(), sig->data, sig->data + sig->len);
    Bytes tbs_bytes = ItemBytes(tbs), signature = Wrap(0x03, bits);
    // Puts a certificate together from a TBS, an outer algorithm and the leaf's real signature, so
    // a test can vary one part and keep the rest good.
    auto signed_with = [&](const Bytes &t, const Bytes &alg) {
        Bytes body = t;
        body.insert(body.end(), alg.begin(), alg.end());
        body.insert(body.end(), signature.begin(), signature.end());
        return Wrap(0x30, body);
    };
    // The outer algorithm without the NULL the inner one carries.
    Bytes md5rsa_oid = Unhex("06092a864886f70d010104");
    Bytes mismatched = signed_with(tbs_bytes, Wrap(0x30, md5rsa_oid));
    int reported = 0;
    // Each logged code overwrites the one before, so reported ends up with the last. That shows
    // the cause, a BER encoding error, which the returned certificate code hides.
    TK_LogHandler log = {
        [](const char *, int, int code, void *user) { *static_cast<int *>(user) = code; },
        &reported};
    in = ItemOf(mismatched);
    Obj bad(TK_CreateCert);
    EXPECT_EQ(TK_E_CERT_ENCODING, TK_SetCertBER(bad.o, &in, &log));
    EXPECT_EQ(TK_E_BER_ENCODING, reported);

    // Versions and validity through the TBS record.
    struct {
        uint16_t version;
        TK_Time nb, na;
        int status;
    } cases[] = {{0, 100, 100, 0},
                 {1, 100, 200, 0},
                 {2, 100, 200, TK_E_CERT_ENCODING},
                 {0, 200, 100, TK_E_CERT_ENCODING}};
    // The first row shows that a period may begin and end in the same second; 200 to 100 is
    // reversed and fails. Versions 0 and 1 pass and 2 does not. Since each round starts from the
    // leaf's good record, only the replaced values can decide the result.
    for (auto &c : cases) {
        TK_CertInnerFields r = *record;
        r.version = c.version;
        r.not_before = c.nb;
        r.not_after = c.na;
        Obj made(TK_CreateCert);
        EXPECT_EQ(c.status, TK_SetCertTBSRecord(made.o, &r, nullptr))
            << c.version << " " << c.nb << " " << c.na;
    }
    // A v3 certificate from openssl (with extensions) is refused.
    testsupport::TempDir dir("tkv3");
    int status = -1;
    tk_test::RunText(
        "sh -c " + testsupport::ShellQuote(
                       "cd " + dir.path +
                       " && printf 'basicConstraints=CA:FALSE\\n' > ext && openssl x509 -req"
                       " -in " +
                       pki.Path("leaf.csr") + " -CA " + pki.Path("inter.pem") + " -CAkey " +
                       pki.Path("inter.key") +
                       " -md5 -days 1 -set_serial 9"
                       " -extfile ext -outform DER -out v3.der"),
        "", &status);
    ASSERT_EQ(0, status);
    std::string v3text = testsupport::ReadFile(dir.File("v3.der"));
    Bytes v3der(v3text.begin(), v3text.end());
    in = ItemOf(v3der);
    Obj v3cert(TK_CreateCert);
    EXPECT_EQ(TK_E_CERT_ENCODING, TK_SetCertBER(v3cert.o, &in, nullptr));
    // Garbage, a CRL handed to a certificate operation, and an empty object.
    Bytes junk = {0x30, 0x03, 0x02, 0x01};
    in = ItemOf(junk);
    // The outer length announces 3 bytes but only 2 follow. The object is the one whose previous
    // load was refused, so this also covers a second attempt on it.
    EXPECT_EQ(TK_E_CERT_ENCODING, TK_SetCertBER(v3cert.o, &in, nullptr));
    Obj crl(TK_CreateCRL);
    in = ItemOf(der);
    // The input is the good leaf again, so it is the kind of object that gets refused and not the
    // encoding.
    EXPECT_EQ(TK_E_CERT_OBJ, TK_SetCertBER(crl.o, &in, nullptr));
    Obj empty(TK_CreateCert);
    TK_Item out;
    // An object that was never filled gives different codes for the whole DER and for the TBS, so
    // a caller cannot test for just one of them.
    EXPECT_EQ(TK_E_CERT_OBJ, TK_GetCertDER(&out, empty.o, nullptr));
    EXPECT_EQ(TK_E_MEMORY_OBJ, TK_GetCertTBS(&out, empty.o, nullptr));
}

TEST(CRLs, OpenSSLCRLsReadFieldByFieldAndReEncodeIdentically) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    Bytes der = pki.Der("inter_crl");
    std::string text =
        tk_test::RunText("openssl crl -in " + pki.Path("inter_crl.pem") + " -noout -text", "");
    Obj crl(TK_CreateCRL);
    TK_Item in = ItemOf(der);
    ASSERT_EQ(0, TK_SetCRLBER(crl.o, &in, nullptr));
    TK_CRLFields f;
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    EXPECT_NE(std::string::npos, text.find("Last Update: " + OpenSSLDate(f.last_update))) << text;
    EXPECT_NE(std::string::npos, text.find("Next Update: " + OpenSSLDate(f.next_update))) << text;
    unsigned count = 0;
    ASSERT_EQ(0, TK_GetCRLEntryCount(&count, f.entries));
    ASSERT_EQ(2u, count);  // revoked and gone
    std::string serials;
    TK_Time date = 0;
    for (unsigned i = 0; i < count; i++) {
        const unsigned char *serial;
        unsigned len;
        ASSERT_EQ(0, TK_GetCRLEntry(&serial, &len, &date, f.entries, i));
        std::string hex = Hex(serial, len);
        for (auto &c : hex) c = (char)toupper(c);
        // The space behind each serial marks its end, so the searches below cannot stop in the
        // middle of a longer one.
        serials += hex + " ";
        EXPECT_NE(std::string::npos, text.find("Serial Number: " + hex)) << text;
        EXPECT_NE(std::string::npos, text.find("Revocation Date: " + OpenSSLDate(date))) << text;
    }
    EXPECT_NE(std::string::npos, serials.find("80A1 "));
    EXPECT_NE(std::string::npos, serials.find("0103 "));
    unsigned char *nd;
    unsigned nl;
    ASSERT_EQ(0, TK_GetNameDER(&nd, &nl, f.issuer, nullptr));
    EXPECT_EQ(Hex(pki.Part("inter", "subject")), Hex(nd, nl));

    // The revoked certificate's serial as its DER holds it (00 80 A1) is found.
    Obj cert(TK_CreateCert);
    Bytes revoked = pki.Der("revoked");
    TK_Item rin = ItemOf(revoked);
    ASSERT_EQ(0, TK_SetCertBER(cert.o, &rin, nullptr));
    const TK_CertInnerFields *record;
    ASSERT_EQ(0, TK_GetCertTBSRecord(&record, cert.o, nullptr));
    // The DER form with its leading zero is passed to the lookup on purpose, while the entry list
    // above showed the same serial as 80A1. Both forms have to lead to the same entry.
    EXPECT_EQ("0080a1", Hex(record->serial.data, record->serial.len));
    TK_Time found = 0;
    EXPECT_EQ(
        0, TK_FindRevokedSerial(&found, crl.o, record->serial.data, record->serial.len, nullptr));
    EXPECT_NE(std::string::npos, text.find("Revocation Date: " + OpenSSLDate(found))) << text;
    unsigned char other[] = {0x01, 0x01};
    // 01 01 differs from the listed 01 03 in its last byte only, so a lookup that compared just
    // the length or the first byte would fail here.
    EXPECT_EQ(TK_E_NOT_FOUND, TK_FindRevokedSerial(&found, crl.o, other, 2, nullptr));

    // From its fields again, with the original signature: the same bytes.
    const TK_BitString *sig;
    ASSERT_EQ(0, TK_GetCRLSignature(&sig, crl.o, nullptr));
    Bytes signature(sig->data, sig->data + sig->len);
    Obj copy(TK_CreateCRL);
    ASSERT_EQ(0, TK_SetCRLFields(copy.o, &f, nullptr));
    ASSERT_EQ(0, TK_SetCRLSignature(copy.o, signature.data(), (unsigned)signature.size(), nullptr));
    TK_Item out;
    ASSERT_EQ(0, TK_GetCRLDER(&out, copy.o, nullptr));
    EXPECT_EQ(Hex(der), Hex(ItemBytes(out)));
}

TEST(CRLs, EmptyListsAndEntries) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    Bytes der = pki.Der("stranger_crl");
    Obj crl(TK_CreateCRL);
    TK_Item in = ItemOf(der);
    ASSERT_EQ(0, TK_SetCRLBER(crl.o, &in, nullptr));
    TK_Time date;
    unsigned char serial[] = {1};
    EXPECT_EQ(TK_E_NOT_FOUND, TK_FindRevokedSerial(&date, crl.o, serial, 1, nullptr));
    const TK_CRLInnerFields *record;
    ASSERT_EQ(0, TK_GetCRLTBSRecord(&record, crl.o, nullptr));
    EXPECT_EQ(0u, record->revoked.len);

    // Entries: leading zeros dropped, removal moves later entries down.
    TK_CRLFields f;
    ASSERT_EQ(0, TK_GetCRLFields(&f, crl.o, nullptr));
    unsigned char a[] = {0, 0, 5}, b[] = {0x80};
    // The odd starting value proves that the call writes the index, since the first entry must
    // report 0.
    unsigned index = 9;
    ASSERT_EQ(0, TK_AddCRLEntry(&index, f.entries, a, 3, 1000));
    EXPECT_EQ(0u, index);
    ASSERT_EQ(0, TK_AddCRLEntry(&index, f.entries, b, 1, 2000));
    // The entries object belongs to the very CRL being set. It must survive this call, because the
    // steps below go on editing it through f.
    ASSERT_EQ(0, TK_SetCRLFields(crl.o, &f, nullptr));
    // The serial is looked up as 00 00 05 though it is kept as 05, so the lookup has to drop the
    // zeros as well.
    EXPECT_EQ(0, TK_FindRevokedSerial(&date, crl.o, a, 3, nullptr));
    EXPECT_EQ(1000u, date);
    EXPECT_EQ(0, TK_FindRevokedSerial(&date, crl.o, b, 1, nullptr));
    ASSERT_EQ(0, TK_RemoveCRLEntry(f.entries, 0));
    const unsigned char *s;
    unsigned len;
    ASSERT_EQ(0, TK_GetCRLEntry(&s, &len, &date, f.entries, 0));
    EXPECT_EQ("80", Hex(s, len));
    EXPECT_EQ(TK_E_INDEX, TK_GetCRLEntry(&s, &len, &date, f.entries, 1));
    EXPECT_EQ(TK_E_INDEX, TK_RemoveCRLEntry(f.entries, 1));
    // With no entries left the revokedCertificates element is left out.
    ASSERT_EQ(0, TK_ClearCRLEntries(f.entries));
    ASSERT_EQ(0, TK_SetCRLFields(crl.o, &f, nullptr));
    TK_Item tbs;
    // After adding, removing and clearing entries, the TBS must equal that of a CRL freshly read
    // from the same bytes, so no trace of the edits may remain.
    ASSERT_EQ(0, TK_GetCRLTBS(&tbs, crl.o, nullptr));
    Bytes original = pki.Der("stranger_crl");
    TK_Item oin = ItemOf(original);
    Obj fresh(TK_CreateCRL);
    ASSERT_EQ(0, TK_SetCRLBER(fresh.o, &oin, nullptr));
    TK_Item original_tbs;
    ASSERT_EQ(0, TK_GetCRLTBS(&original_tbs, fresh.o, nullptr));
    EXPECT_EQ(Hex(ItemBytes(original_tbs)), Hex(ItemBytes(tbs)));
    // A reversed update period is refused.
    f.next_update = f.last_update - 1;
    EXPECT_EQ(TK_E_VALIDITY, TK_SetCRLFields(crl.o, &f, nullptr));
}

TEST(CertificateLists, ItemsKeepTheirFlags) {
    const auto &pki = PKI();
    ASSERT_TRUE(pki.ok) << pki.log;
    TK_Object *list = nullptr;
    ASSERT_EQ(0, TK_CreateCertList(&list));
    // 30 00 is a well-formed empty SEQUENCE, so it passes as BER and has to be refused for holding
    // no certificate.
    Bytes a = pki.Der("leaf"), junk = {0x30, 0};
    TK_Item ia = ItemOf(a), ij = ItemOf(junk);
    unsigned index = 9;
    ASSERT_EQ(0, TK_AddCertListBER(&index, list, &ia, 3, nullptr));
    EXPECT_EQ(0u, index);
    EXPECT_NE(0, TK_AddCertListBER(&index, list, &ij, 0, nullptr));
    unsigned count = 0;
    ASSERT_EQ(0, TK_GetCertListCount(&count, list));
    // The failed second add must leave no half-made item behind, so the count is still 1 and index
    // 1 is out of range below.
    EXPECT_EQ(1u, count);
    TK_Object *cert = nullptr;
    uint32_t flags = 0;
    ASSERT_EQ(0, TK_GetCertListItem(&cert, &flags, list, 0));
    EXPECT_EQ(3u, flags);
    EXPECT_EQ(TK_E_INDEX, TK_GetCertListItem(&cert, &flags, list, 1));
    ASSERT_EQ(0, TK_RemoveCertListItem(list, 0));
    TK_DestroyCertList(&list);
}

}  // namespace
