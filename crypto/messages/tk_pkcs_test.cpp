/*
 * Runs the PKCS #7 reader and writer against the openssl command line and against each other. One
 * test signs with openssl and reads the result, one does the same with certificate bundles and
 * encrypted messages, one has openssl verify and decrypt the writer's output, and the last pairs
 * writer and reader and checks refusals. Read and Write wrap the two long calls with memory
 * streams. Each test has its own MessageParties, whose you set and database carry over from one
 * call to the next within that test, so the order of steps matters.
 */
#include "crypto/messages/tk_pkcs.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/messages/tk_attributes.h"
#include "crypto/testing/memory_stream.h"
#include "crypto/testing/message_fixture.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::MemoryStream;
using tk_test::MessageParties;
using tk_test::PKI;

namespace {

// OpenSSL 3 keeps single DES and RC2 in the legacy provider. Naming a provider stops the default
// one from loading by itself, so both are listed. The leading space lets the text be appended
// straight to a command.
const std::string kLegacy = " -provider legacy -provider default";

std::string Content() {
    std::string text;
    for (int i = 0; i < 300; i++) text += "line " + std::to_string(i) + " of the content\n";
    return text;  // about 6 KB, more than one piece
}

// Runs an openssl command in a test's own directory; $P names the fixture's.
std::string OpenSSL(const testsupport::TempDir &dir, const std::string &command, int *status) {
    // P is set in the same shell that runs the command, so $P expands there and not in the outer
    // shell. With 2>&1 the error text lands in the returned string, which some checks print on
    // failure.
    return tk_test::RunText(
        "sh -c " + testsupport::ShellQuote("P=" + PKI().dir + "; cd " + dir.path + " && " +
                                           command + " 2>&1"),
        "", status);
}

// The numbers start at -1, which no test expects, so an output that the reader leaves alone can't
// pass for a real 0 such as the version of enveloped data.
struct ReadResult {
    int status = -1;
    int version = -1, flags = -1, dek = -1, digest = -1;
    std::string content;
};

// Without detached the reader gets a null stream for it, which is how the tests ask for the digest
// of a detached message. The call works on p's you set and database, so what it adds there is
// still present for the next read.
ReadResult Read(MessageParties &p, const std::string &message,
                const std::string *detached = nullptr, TK_Object *auth = nullptr) {
    MemoryStream in, out, det;
    in.bytes = message;
    if (detached) det.bytes = *detached;
    ReadResult r;
    r.status = TK_ReadPKCSMessage(
        &out.base, nullptr, p.you, nullptr, &r.version, &r.flags, &r.dek, &r.digest, auth, nullptr,
        &in.base, detached ? &det.base : nullptr, p.me, &p.db.iface, nullptr, nullptr);
    r.content = out.bytes;
    return r;
}

TEST(PKCSMessages, ReadsWhatOpenSSLSigns) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    std::string content = Content();
    testsupport::TempDir dir("tkpkcs");
    testsupport::WriteFile(dir.File("content.txt"), content);
    // The flags are what the reader should report: 2 is signed, 6 is 2 + 4 for signed with the
    // content elsewhere, and 8 means the digest is handed out. The empty option string appears
    // twice: the same kind of detached message gives 6 with the content supplied and 8 without it.
    struct {
        const char *options;
        bool give_content;
        int flags;
        bool attributes;
    } cases[] = {
        {"-nodetach", false, 2, true}, {"-nodetach -noattr", false, 2, false}, {"", true, 6, true},
        {"", false, 8, true},          {"-noattr", false, 8, false},
    };
    for (auto &c : cases) {
        int status = -1;
        // The content has bare newlines, and -binary keeps openssl from turning them into CRLF
        // before hashing. Without it the detached cases would hash other bytes than the test
        // supplies. The MD5 choice is what the digest number 5 below answers to.
        OpenSSL(dir,
                std::string("openssl smime -sign -binary -md md5 -in content.txt -signer "
                            "$P/leaf.pem -inkey $P/leaf.key "
                            "-certfile $P/inter.pem -outform DER -out signed.der ") +
                    c.options,
                &status);
        ASSERT_EQ(0, status) << c.options;
        std::string message = testsupport::ReadFile(dir.File("signed.der"));
        TK_Object *auth = nullptr;
        // A new attribute object for each case keeps the count below from including attributes of
        // an earlier message.
        TK_CreateAttributes(&auth);
        ReadResult r = Read(p, message, c.give_content ? &content : nullptr, auth);
        EXPECT_EQ(0, r.status) << c.options;
        EXPECT_EQ(c.flags, r.flags) << c.options;
        EXPECT_EQ(1, r.version);
        EXPECT_EQ(5, r.digest);
        unsigned count = 0;
        TK_GetAttributeTypeCount(&count, auth);
        EXPECT_EQ(c.attributes, count > 0) << c.options;
        if (c.flags == 8) {
            // The digest handed out instead of checked: the content's MD5.
            std::string md5 = tk_test::RunText("md5sum", content).substr(0, 32);
            // md5sum prints 32 hex digits before the file name, hence the cut; the reader's output
            // is the raw digest, so it goes through Hex first.
            EXPECT_EQ(md5, Hex((const unsigned char *)r.content.data(), r.content.size()))
                << c.options;
        } else if (!c.give_content) {
            EXPECT_TRUE(content == r.content) << c.options;
        }
        TK_DestroyAttributes(&auth);
        // The originator's chain stayed in the you set.
        unsigned entries = 0;
        TK_GetYouSetCount(&entries, p.you);
        EXPECT_GE(entries, 1u);
        // Entries left over from this case could otherwise satisfy the count check of the next
        // one.
        TK_RemoveYouSetEntries(p.you, 0);
    }
    // Content that differs from what was signed.
    std::string other = content + "!";
    // signed.der still holds the last case's message, detached and without attributes, so the one
    // added character must surface as a digest or signature mismatch.
    ReadResult bad = Read(p, testsupport::ReadFile(dir.File("signed.der")), &other);
    EXPECT_EQ(TK_E_MESSAGE_SIGNATURE, bad.status);
}

TEST(PKCSMessages, ReadsOpenSSLCertificateBundlesAndEnvelopes) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    testsupport::TempDir dir("tkpkcs");
    int status = -1;
    // Certificates and CRLs only: they reach the database.
    OpenSSL(dir,
            "openssl crl2pkcs7 -in $P/inter_crl.pem -certfile $P/root.pem -certfile $P/rleaf.pem "
            "-outform DER -out bundle.der",
            &status);
    ASSERT_EQ(0, status);
    // The fixture's database may already hold entries, so the checks compare growth and not
    // totals.
    size_t certs_before = p.db.certs.size(), crls_before = p.db.crls.size();
    ReadResult r = Read(p, testsupport::ReadFile(dir.File("bundle.der")));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(16, r.flags);
    EXPECT_EQ(certs_before + 2, p.db.certs.size());  // root (self-signed) and rleaf (under it)
    EXPECT_EQ(crls_before + 1, p.db.crls.size());

    std::string content = Content();
    testsupport::WriteFile(dir.File("content.txt"), content);
    struct {
        const char *cipher;
        int dek;
    } ciphers[] = {{"-des", 1}, {"-rc2-40", 130}};
    for (auto &c : ciphers) {
        OpenSSL(dir,
                std::string("openssl smime -encrypt -binary ") + c.cipher + kLegacy +
                    " -in content.txt -outform DER -out enveloped.der $P/leaf.pem",
                &status);
        ASSERT_EQ(0, status) << c.cipher;
        ReadResult e = Read(p, testsupport::ReadFile(dir.File("enveloped.der")));
        EXPECT_EQ(0, e.status) << c.cipher;
        EXPECT_EQ(1, e.flags);
        EXPECT_EQ(0, e.version);
        EXPECT_EQ(c.dek, e.dek);
        EXPECT_TRUE(content == e.content) << c.cipher;
    }
    // Addressed to someone else.
    OpenSSL(dir,
            "openssl smime -encrypt -binary -des" + kLegacy +
                " -in content.txt -outform DER -out other.der $P/lost.pem",
            &status);
    ASSERT_EQ(0, status);
    // The cipher is the same as in the first passing case; only the recipient's certificate
    // differs.
    EXPECT_EQ(TK_E_NOT_RECIPIENT, Read(p, testsupport::ReadFile(dir.File("other.der"))).status);
}

// Braced cases follow this field order: {3, 1, 1} is signed and enveloped, version 1, cipher code
// 1. A dek of 0 goes with messages that aren't encrypted.
struct WriteCase {
    int flags;
    int version;
    int dek;
};

// The recipients come from p.you, so a test that envelopes must add a certificate there first. The
// digest is fixed at 5, and the content is fed in even when the flags leave it out of the message.
std::string Write(MessageParties &p, const WriteCase &c, const std::string &content,
                  TK_Object *auth, int *status) {
    MemoryStream out, in;
    in.bytes = content;
    *status = TK_WritePKCSMessage(&out.base, nullptr, &in.base, p.me, p.me_index, p.you, c.version,
                                  c.flags, c.dek, 5, auth, nullptr, p.random, nullptr, nullptr);
    return out.bytes;
}

TEST(PKCSMessages, OpenSSLVerifiesAndDecryptsWhatWeWrite) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    std::string content = Content();
    testsupport::TempDir dir("tkpkcs");
    testsupport::WriteFile(dir.File("content.txt"), content);
    TK_Object *leaf = nullptr;
    ASSERT_EQ(0, TK_GetMeSetChainCert(&leaf, p.me, p.me_index, 0));
    // Our own certificate becomes the recipient, so both openssl, using leaf.key, and our reader
    // can open what is written.
    ASSERT_EQ(0, TK_AddYouSetCert(nullptr, p.you, leaf, 0, &p.db.iface, nullptr, nullptr));

    // Signed, attached and detached, with attributes.
    TK_Object *auth = nullptr;
    TK_CreateAttributes(&auth);
    TK_SetSigningTime(auth, 946684799);
    for (int flags : {2, 6}) {
        int status = -1;
        std::string message = Write(p, {flags, 1, 0}, content, auth, &status);
        ASSERT_EQ(0, status) << flags;
        testsupport::WriteFile(dir.File("ours.der"), message);
        // With -noverify openssl skips the signer's certificate chain but still checks the
        // signature. It writes the content to verified.txt for the detached message too, so one
        // comparison serves both flags.
        std::string out = OpenSSL(
            dir,
            std::string("openssl smime -verify -noverify -binary -inform DER -in ours.der") +
                (flags == 6 ? " -content content.txt" : "") + " -out verified.txt",
            &status);
        EXPECT_EQ(0, status) << out;
        EXPECT_TRUE(content == testsupport::ReadFile(dir.File("verified.txt"))) << flags;
        // And our reader agrees.
        ReadResult r = Read(p, message, flags == 6 ? &content : nullptr);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(flags, r.flags);
    }
    TK_DestroyAttributes(&auth);

    // Enveloped with DES and with 40-bit RC2.
    for (int dek : {1, 130}) {
        int status = -1;
        std::string message = Write(p, {1, 0, dek}, content, nullptr, &status);
        ASSERT_EQ(0, status) << dek;
        testsupport::WriteFile(dir.File("ours.der"), message);
        std::string out = OpenSSL(dir,
                                  "openssl smime -decrypt -binary -inform DER -in ours.der -recip "
                                  "$P/leaf.pem -inkey $P/leaf.key "
                                  "-out decrypted.txt" +
                                      kLegacy,
                                  &status);
        EXPECT_EQ(0, status) << out;
        EXPECT_TRUE(content == testsupport::ReadFile(dir.File("decrypted.txt"))) << dek;
    }
}

TEST(PKCSMessages, OurOwnRoundTripsAndRefusals) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    std::string content = Content();
    TK_Object *leaf = nullptr;
    ASSERT_EQ(0, TK_GetMeSetChainCert(&leaf, p.me, p.me_index, 0));
    ASSERT_EQ(0, TK_AddYouSetCert(nullptr, p.you, leaf, 0, &p.db.iface, nullptr, nullptr));
    // The last column is what the reader reports, which can differ from what was written: 7 (1 + 2
    // + 4) comes back as 8. It goes unused where the writer is expected to refuse.
    struct {
        WriteCase write;
        int status;
        int flags;
    } cases[] = {
        {{3, 1, 1}, 0, 3},                     // signed and enveloped
        {{5, 0, 1}, 0, 5},                     // enveloped, content left out
        {{1, 1, 1}, TK_E_MESSAGE_VERSION, 0},  // enveloped data is version 0
        {{2, 0, 0}, TK_E_MESSAGE_VERSION, 0},
        {{7, 1, 1}, 0, 8},  // no content: the signed digest is handed out
        {{32, 1, 0}, TK_E_PROCESS_TYPE, 0},
    };
    for (auto &c : cases) {
        int status = -1;
        std::string message = Write(p, c.write, content, nullptr, &status);
        ASSERT_EQ(c.status, status) << c.write.flags;
        if (status) continue;
        ReadResult r = Read(p, message);
        EXPECT_EQ(0, r.status) << c.write.flags;
        EXPECT_EQ(c.flags, r.flags) << c.write.flags;
        // Only a message that carries its content can be compared: 3 & 12 is 0, while 5 & 12 is 4
        // and 8 & 12 is 8.
        if (!(c.flags & (4 | 8))) {
            EXPECT_TRUE(content == r.content);
        }
    }
    // A message cut short, and one that is not PKCS #7.
    int status = -1;
    std::string message = Write(p, {2, 1, 0}, content, nullptr, &status);
    ASSERT_EQ(0, status);
    // Any failure code is accepted for the cut message; only success would be wrong.
    EXPECT_NE(0, Read(p, message.substr(0, message.size() / 2)).status);
    // The length is passed because the last byte is zero, and a plain C string would end before
    // it.
    EXPECT_EQ(TK_E_BER_ENCODING, Read(p, std::string("\x30\x03\x02\x01\x00", 5)).status);
}

}  // namespace
