// The certificate store: what it loads from the SSL_* variables and files,
// the user's certificate and key file, and the checks and texts of server
// certificates, without a server.
#include "ssl/sslcert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/pki/tk_cert.h"
#include "ssl/certdb.h"
#include "ssl/testing/ssl_peer.h"
#include "testing/python.h"

namespace {

using ssltest::PKIFile;

// Global because the sink's signature has no room for a context pointer. It lasts from one test to
// the next, so SetUp empties it, and a test that loads repeatedly must clear it itself.
std::vector<std::string> g_texts;
// Severity and text are joined with one space, so severity 3 becomes "3 Error In ..." and a test
// compares both in a single string.
void Sink(int severity, const char *text) {
    g_texts.push_back(std::to_string(severity) + " " + text);
}

// Fixture for a store that is driven only through the environment. SetUp sets the plain
// environment and installs the sink before a test loads anything; TearDown empties the store while
// the sink is still in place.
class Store : public ::testing::Test {
  protected:
    ssltest::Environment env;
    testsupport::TempDir dir{"ostrel-sslcert"};

    void SetUp() override {
        ASSERT_FALSE(ssltest::PKIDir().empty());
        ssltest::PlainStore(env);
        g_texts.clear();
        SSLCERT_SetMessageSink(Sink);
    }
    void TearDown() override {
        SSLCERT_Cleanup();
        SSLCERT_SetMessageSink(nullptr);
    }
    // With five null arguments, everything comes from the SSL_* variables. Many tests ignore the
    // result: with no certificate of the user's own it is SSLCERT_NO_CERTIFICATE, yet the database
    // is there and filled.
    int Load() { return SSLCERT_Setup(nullptr, nullptr, nullptr, nullptr, nullptr); }

    // Reads the count straight from the CertDB behind the toolkit interface's user pointer, so it
    // can show a load that reported success but stored nothing new. The null outputs skip the
    // other counts.
    unsigned Certs() const {
        unsigned n = 0;
        CERTDB_Counts(static_cast<const CertDB *>(SSLCERT_Database()->user), &n, nullptr, nullptr);
        return n;
    }
    unsigned CRLs() const {
        unsigned n = 0;
        CERTDB_Counts(static_cast<const CertDB *>(SSLCERT_Database()->user), nullptr, &n, nullptr);
        return n;
    }
    static std::string Read(const std::string &name) {
        return testsupport::ReadFile(PKIFile(name));
    }
    // The record borrows the bytes of the local string, which end with this call. The length field
    // has 16 bits, so a certificate must stay below 65536 bytes. The default host matches the
    // certificates issued to localhost.
    int Verify(const std::string &cert, const char *host = "localhost") {
        std::string der = Read(cert + ".cer");
        SslCertRecord record{1, (uint16_t)der.size(), reinterpret_cast<unsigned char *>(der.data()),
                             0, 0};
        return SSLCERT_VerifyServer(&record, host);
    }
    // A key file of the store's layout for the key of a test certificate.
    std::string KeyFile(const std::string &cert, bool spoil = false) {
        // The file is a 16-byte MD5 check value, the RC4-encrypted PKCS #8 key, then the 16-byte
        // RC4 key. RC4 keeps the length, so a 1200-byte key makes a 1232-byte file. The check
        // covers key plus encrypted body, in that order. Spoiling flips one bit of the check value
        // alone, leaving the key itself decodable. The name is fixed, so each call overwrites the
        // last file.
        std::string path = dir.File("key.der");
        int status = -1;
        testsupport::RunPythonWithArguments(
            "import os, sys\n"
            "from Cryptodome.Cipher import ARC4\n"
            "from Cryptodome.Hash import MD5\n"
            "from Cryptodome.PublicKey import RSA\n"
            "der = RSA.import_key(open(sys.argv[1]).read()).export_key('DER', pkcs=8)\n"
            "key = os.urandom(16)\n"
            "body = ARC4.new(key).encrypt(der)\n"
            "check = bytearray(MD5.new(key + body).digest())\n"
            "if sys.argv[3] == '1': check[0] ^= 1\n"
            "open(sys.argv[2], 'wb').write(bytes(check) + body + key)\n",
            PKIFile(cert + ".key") + " " + path + (spoil ? " 1" : " 0"), 60, &status);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_EQ(0, status);
        // The mode is set explicitly because the umask might leave the file readable by others,
        // which the store refuses.
        chmod(path.c_str(), 0600);
        return path;
    }
};

TEST_F(Store, TheUsersCertificateNeedsAPrivateKeyFileOfItsOwn) {
    // The four failing key cases share one result code, so the message has to tell them apart. A
    // spoilt check value reads exactly like a missing key. A null text means that no message at
    // all may appear.
    struct Case {
        const char *name;
        bool cert;
        int key;  // 0 none, 1 good, 2 spoilt check value, 3 readable by others, 4 no .der name
        int result;
        const char *text;
    } cases[] = {
        {"no certificate", false, 0, SSLCERT_NO_CERTIFICATE,
         "3 Error In Certificate Handling: No Certificate Info Found"},
        {"certificate and key", true, 1, 0, nullptr},
        {"no key", true, 0, SSLCERT_NO_PRIVATE_KEY,
         "3 Error In Certificate Handling: No Private Key Info Found"},
        {"spoilt key", true, 2, SSLCERT_NO_PRIVATE_KEY,
         "3 Error In Certificate Handling: No Private Key Info Found"},
        {"key others may read", true, 3, SSLCERT_NO_PRIVATE_KEY,
         "3 Error In Certificate Handling: Invalid Data In Key File"},
        {"key named .key", true, 4, SSLCERT_NO_PRIVATE_KEY,
         "3 Error In Certificate Handling: Invalid Key File Format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scoped to one pass, so a variable set for one case does not reach the next: "no key"
        // follows a case that set SSL_PRIVATE_KEY_FILE.
        ssltest::Environment local;
        if (c.cert) {
            std::string cert = dir.File("client.der");
            testsupport::WriteFile(cert, Read("client.txt"));
            local.Set("SSL_CERT_FILE", cert);
        }
        if (c.key) {
            std::string key = KeyFile("client", c.key == 2);
            // Only the mode changes; name and contents stay good, so the refusal can come from
            // nothing else.
            if (c.key == 3) chmod(key.c_str(), 0644);
            if (c.key == 4) {
                // Renaming keeps the contents and the 0600 mode, which leaves the extension as the
                // single difference.
                rename(key.c_str(), dir.File("key.key").c_str());
                key = dir.File("key.key");
            }
            local.Set("SSL_PRIVATE_KEY_FILE", key);
        }
        // Without this, a message left from an earlier case could satisfy the search or break the
        // check for silence.
        g_texts.clear();
        EXPECT_EQ(c.result, Load());
        // The expected text may stand anywhere among the messages but must match whole. Indexing
        // g_texts[0] is sound because the streamed part is evaluated only when the vector is not
        // empty.
        if (c.text)
            EXPECT_NE(g_texts.end(),
                      std::find(g_texts.begin(), g_texts.end(), std::string(c.text)));
        else EXPECT_TRUE(g_texts.empty()) << g_texts[0];
        SSLCERT_Cleanup();
    }
}

TEST_F(Store, FilesAreReadByTheirExtension) {
    // Opens the database that the cases below share; its result does not matter here.
    Load();
    std::string block = Read("inter.txt");
    auto file = [&](const std::string &name, const std::string &text) {
        testsupport::WriteFile(dir.File(name), text);
        return dir.File(name);
    };
    // The cases build on one another, so their order counts. INTER.DER brings the certificates to
    // 1, the same certificate under another name leaves them at 1, and two.der makes 2, not 3. A
    // name that is nothing but ".der" has no extension, and an upper-case one is accepted. The
    // .pem and .pkc files fail because no own name is set.
    struct Case {
        std::string path;
        int crl;
        int result;
        unsigned certs, crls;  // in the database afterwards
    } cases[] = {
        {file("c.txt", block), 0, SSLCERT_UNKNOWN_FORMAT, 0, 0},
        {file(".der", block), 0, SSLCERT_UNKNOWN_FORMAT, 0, 0},
        {file("missing.der", ""), 0, SSLCERT_CERT_FILE_DATA, 0, 0},
        {dir.File("absent.der"), 1, SSLCERT_CRL_FILE, 0, 0},
        {file("empty.der", ""), 1, SSLCERT_CRL_FILE_DATA, 0, 0},
        {file("late.der", "a line before the block\n" + block), 0, SSLCERT_DECODING, 0, 0},
        {file("nameless.pem", block), 0, SSLCERT_NO_OWN_NAME, 0, 0},
        {file("nameless.pkc", block), 0, SSLCERT_NO_OWN_NAME, 0, 0},
        {file("INTER.DER", block), 0, 0, 1, 0},
        {file("inter_again.der", block), 0, 0, 1, 0},
        {file("crl.der", Read("crl/root_crl.der")), 1, 0, 1, 1},
        // Only the first of two blocks counts.
        {file("two.der", Read("old_inter.txt") + Read("good.txt")), 0, 0, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.result, SSLCERT_LoadFile(c.path.c_str(), c.crl));
        // Counted after failures too: a refused file must leave the database as it was.
        EXPECT_EQ(c.certs, Certs());
        EXPECT_EQ(c.crls, CRLs());
    }
    // With the root's CRL a certificate of the root is fully valid; one
    // under the expired CA is refused for its CA's dates, though its
    // revocation (no CRL of that CA) is unknown too.
    EXPECT_EQ(0, Verify("good"));
    // The expired CA entered the database as the first block of two.der, so this check depends on
    // that case.
    EXPECT_EQ(SSLCERT_CHAIN_EXPIRED, Verify("via_old"));
}

TEST_F(Store, CAFilesInMessagesNeedTheOwnNameAndListsSkipWhatTheyCannotRead) {
    // a.pem: a CRL message carrying the root's CRL and the issuing CA; b.der:
    // a base64 block; c.txt: a format the store does not read.
    int status = -1;
    std::string message =
        testsupport::RunCommand(std::string(testsupport::kPython3) + " " + OSTREL_SOURCE_DIR +
                                    "/crypto/testing/pem_reference.py crl " +
                                    PKIFile("root_crl.cer") + " --certs " + PKIFile("inter.cer"),
                                60, testsupport::Errors::Inherit, &status);
    ASSERT_EQ(0, status);
    testsupport::WriteFile(dir.File("a.pem"), message);
    testsupport::WriteFile(dir.File("b.der"), Read("old_inter.txt"));
    testsupport::WriteFile(dir.File("c.txt"), Read("good.txt"));
    // The list is separated by plus signs. The unreadable c.txt must not cost the entries before
    // it.
    env.Set("SSL_CA_FILES", dir.File("a.pem") + "+" + dir.File("b.der") + "+" + dir.File("c.txt"));
    // Copied before loading, because getenv points into the environment itself and would show a
    // change made in place on both sides of the comparison.
    std::string list = getenv("SSL_CA_FILES");

    Load();
    EXPECT_EQ(1u, Certs()) << "a.pem needs the own name";
    EXPECT_EQ(0u, CRLs());
    EXPECT_EQ(list, getenv("SSL_CA_FILES")) << "the variable is read, not cut";
    // Empties the store so that the second load counts from zero.
    SSLCERT_Cleanup();

    // The own name: the subject of the user's certificate.
    std::string client = Read("client.cer");
    TK_Object *cert = nullptr;
    TK_Item in = {reinterpret_cast<unsigned char *>(client.data()), (unsigned)client.size()};
    const TK_CertInnerFields *fields = nullptr;
    ASSERT_EQ(0, TK_CreateCert(&cert));
    ASSERT_EQ(0, TK_SetCertBER(cert, &in, nullptr));
    ASSERT_EQ(0, TK_GetCertTBSRecord(&fields, cert, nullptr));
    // The subject's bytes are written out before the certificate object they were obtained from is
    // destroyed. The file gets a .der name because the store takes no other for a name file.
    testsupport::WriteFile(
        dir.File("own.der"),
        std::string(fields->subject.data, fields->subject.data + fields->subject.len));
    TK_DestroyCert(&cert);
    env.Set("SSL_SERVER_NAME_FILE", dir.File("own.der"));

    Load();
    EXPECT_EQ(2u, Certs());
    EXPECT_EQ(1u, CRLs());
    // The root's CRL settles certificates the root issued, but via_inter needs a list from the
    // issuing CA, which is not loaded.
    EXPECT_EQ(SSLCERT_REVOCATION_UNKNOWN, Verify("via_inter"));
    EXPECT_EQ(SSLCERT_REVOKED, Verify("revoked"));
    SSLCERT_Cleanup();

    // A certificates-only PKCS #7 file is read the same way.
    ASSERT_EQ(0, system(("openssl crl2pkcs7 -nocrl -certfile " + PKIFile("inter.pem") +
                         " -outform DER -out " + dir.File("inter.pkc"))
                            .c_str()));
    // Replaces the earlier list, so one certificate is expected. The own name set above still
    // applies, and a .pkc file needs it.
    env.Set("SSL_CA_FILES", dir.File("inter.pkc"));
    Load();
    EXPECT_EQ(1u, Certs());
    EXPECT_EQ(SSLCERT_REVOCATION_UNKNOWN, Verify("via_inter"));
}

TEST_F(Store, RelativeDirectoriesAreTakenFromTheCurrentDirectory) {
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(ssltest::PKIDir().c_str()));
    env.Set("SSL_CRL_DIR", "crl");
    env.Set("SSL_CA_DIR", "ca+nowhere");
    Load();
    // Changed back only after loading, when the relative names have been resolved, and before the
    // checks, since the working directory belongs to the whole process. The missing "nowhere"
    // directory is passed over.
    EXPECT_EQ(0, chdir(cwd));
    EXPECT_EQ(3u, CRLs());
    EXPECT_EQ(2u, Certs());
    // With every CRL at hand the statuses are exact.
    EXPECT_EQ(0, Verify("via_inter"));
    EXPECT_EQ(SSLCERT_CHAIN_EXPIRED, Verify("via_old")) << "valid, in an expired chain";
    EXPECT_EQ(SSLCERT_REVOKED, Verify("revoked"));
}

// Every certificate of a chain must be within its dates, whatever the
// other statuses (here no revocation list is at hand, an unknown revocation
// that must not hide the dates); the certificate at fault is kept to be
// named.
TEST_F(Store, AChainIsTrustedOnlyWhenEveryCertificateIsWithinItsDates) {
    struct Case {
        const char *ca;  // given through SSL_CA_FILES
        const char *cert;
        int verdict;
        const char *fault;  // the subject of the certificate at fault, or null
    } cases[] = {
        {"ca/inter.der", "via_inter", SSLCERT_REVOCATION_UNKNOWN, nullptr},
        {"ca/old_inter.der", "via_old", SSLCERT_CHAIN_EXPIRED, "CN = Old Issuing CA"},
        {"later/new_inter.der", "via_new", SSLCERT_CHAIN_PENDING, "CN = New Issuing CA"},
        // The server's own dates, as before.
        {"ca/old_inter.der", "expired", SSLCERT_EXPIRED, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cert);
        env.Set("SSL_CA_FILES", PKIFile(c.ca));
        Load();
        int verdict = Verify(c.cert);
        EXPECT_EQ(c.verdict, verdict);
        // An unknown revocation alone lets the server through; the other verdicts in the table
        // refuse it.
        EXPECT_EQ(c.fault != nullptr || c.verdict == SSLCERT_EXPIRED,
                  SSLCERT_Refused(verdict) == 1);
        // Left unset, and read only when SSLCERT_ChainFault has answered 1. That answer concerns
        // the latest verification, so no other may come between. For the expired server it is 0,
        // as the fault is not in an issuer.
        SslCertRecord fault;
        ASSERT_EQ(c.fault ? 1 : 0, SSLCERT_ChainFault(&fault));
        if (c.fault) {
            char *text = SSL_CertificateText(&fault);
            ASSERT_NE(nullptr, text);
            EXPECT_NE(std::string::npos,
                      std::string(text).find(std::string("Subject Name:           ") + c.fault))
                << text;
            TK_Free(text);
        }
        SSLCERT_Cleanup();
    }
    // The verdicts that let the handshake go on: none out of its dates.
    for (int verdict = SSLCERT_CHAIN_PENDING; verdict <= SSLCERT_CHAIN_REVOKED; verdict++)
        EXPECT_EQ(verdict == SSLCERT_CHAIN_PENDING || verdict == SSLCERT_CHAIN_EXPIRED ||
                      verdict == SSLCERT_CHAIN_REVOKED,
                  SSLCERT_Refused(verdict) == 1)
            << verdict;
}

TEST_F(Store, SignaturesAreCheckedAllTheWayToTheRoot) {
    // The issuing CA's certificate with one bit of its signature changed.
    std::string inter = Read("inter.cer");
    // The signature ends a DER certificate, so flipping the last bit spoils it without touching
    // names or lengths. The file still decodes and loads, which the count of 1 below confirms; the
    // forgery shows only during verification.
    inter[inter.size() - 1] ^= 1;
    int status = -1;
    std::string block = testsupport::RunPython(
        "import base64, sys, textwrap\n"
        "der = sys.stdin.buffer.read()\n"
        "print('-----BEGIN CERTIFICATE-----')\n"
        "print('\\n'.join(textwrap.wrap(base64.b64encode(der).decode(), 64)))\n"
        "print('-----END CERTIFICATE-----')\n",
        inter, &status);
    ASSERT_EQ(0, status);
    testsupport::WriteFile(dir.File("forged.der"), block);
    env.Set("SSL_CA_FILES", dir.File("forged.der"));
    Load();
    EXPECT_EQ(1u, Certs());
    EXPECT_EQ(SSLCERT_UNKNOWN_ISSUER, Verify("via_inter")) << "the forged CA leads nowhere";
    // A server certificate with a spoilt signature of its own.
    std::string good = Read("good.cer");
    // The record is built by hand because Verify reads the unaltered file. A bad signature on the
    // server's own certificate answers SSLCERT_SIGNATURE, while a forged CA above it answers
    // SSLCERT_UNKNOWN_ISSUER.
    good[good.size() - 1] ^= 1;
    SslCertRecord record{1, (uint16_t)good.size(), reinterpret_cast<unsigned char *>(good.data()),
                         0, 0};
    EXPECT_EQ(SSLCERT_SIGNATURE, SSLCERT_VerifyServer(&record, "localhost"));
    // The counterpart: the same certificate unaltered gets past the signature check and lacks only
    // a revocation list.
    EXPECT_EQ(SSLCERT_REVOCATION_UNKNOWN, Verify("good"));
}

TEST_F(Store, TheCertificateTextNamesItsFieldsWithTheSerialInHex) {
    Load();
    std::string der = Read("expired.cer");
    SslCertRecord record{1, (uint16_t)der.size(), reinterpret_cast<unsigned char *>(der.data()), 0,
                         0};
    char *text = SSL_CertificateText(&record);
    ASSERT_NE(nullptr, text);
    // Compared whole, so the leading blank lines, the CRLF endings and the column padding are all
    // fixed. The serial is shown byte by byte: 10:04 is 0x1004, or 4100.
    EXPECT_EQ(
        "\n\nCertificate Information Follows:\r\n"
        "Certificate version:     1\r\n"
        "Serial Number:          10:04\r\n"
        "Issuer Name:            CN = Test Root, O = Ostrel Test, C = US\r\n"
        "Subject Name:           CN = localhost, O = Ostrel Test, C = US\r\n"
        "Start Date:             1/1/2020 at 00:00:00 GMT\r\n"
        "End Date:               2/1/2020 at 00:00:00 GMT\r\n",
        std::string(text));
    TK_Free(text);
    EXPECT_EQ(SSLCERT_EXPIRED, Verify("expired"));
}

}  // namespace
