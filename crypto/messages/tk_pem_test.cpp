/*
 * Checks the PEM message code against a Python reference in both directions, then tests the header
 * codec and certificate requests by themselves. Reference runs the script in a temporary
 * directory, where WriteDER has put the certificates and the text under the names its arguments
 * use, and ReadMessage runs our reader on a message held in memory. The same leaf serves as signer
 * and recipient, so one key opens everything. A successful read adds an entry to the fixture's you
 * set, so a test that counts entries or writes again must trim the set after each read.
 */
#include "crypto/messages/tk_pem.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/messages/tk_cert_request.h"
#include "crypto/pki/tk_name.h"
#include "crypto/testing/memory_stream.h"
#include "crypto/testing/message_fixture.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::MemoryStream;
using tk_test::MessageParties;
using tk_test::PKI;

namespace {

// Reference changes directory before it uses this path, so a relative source directory would be
// looked up under the temporary one.
const std::string kReference = std::string(OSTREL_SOURCE_DIR) + "/crypto/testing/pem_reference.py";

// Canonical text, one line beginning with a dash.
const std::string kText = "Dear reader,\r\n-- not a boundary\r\n\r\nThe last line.\r\n";

// Arguments are shell text: file names are relative to dir, and $P stands for the directory with
// the PKI's keys. The script's output is returned, and its exit status goes to *status.
std::string Reference(const testsupport::TempDir &dir, const std::string &arguments, int *status) {
    std::string command = "P=" + PKI().dir + "; cd " + dir.path + " && /usr/bin/python3 " +
                          kReference + " " + arguments;
    // Quoting makes the whole command a single argument of sh -c, so $P is expanded by that inner
    // shell, after P has been set.
    return tk_test::RunText("sh -c " + testsupport::ShellQuote(command), "", status);
}

struct ReadResult {
    int status = -1;
    int type = 0;
    std::string text;
};

// Reads with the fixture's me set and database on fresh streams. The originator's entry is left in
// p.you for the caller to inspect and remove. The type stays 0 if the reader reports none.
ReadResult ReadMessage(MessageParties &p, const std::string &message) {
    MemoryStream in, out;
    in.SetText(message);
    ReadResult r;
    r.status = TK_ReadPEMMessage(&out.base, nullptr, p.you, nullptr, &r.type, nullptr, nullptr,
                                 &in.base, p.me, &p.db.iface, nullptr, nullptr);
    r.text = out.bytes;
    return r;
}

// The file names written here, leaf.der, inter.der and text, are the ones spelled out in the
// arguments to Reference.
void WriteDER(const testsupport::TempDir &dir) {
    for (const char *name : {"leaf", "inter"}) {
        Bytes der = PKI().Der(name);
        testsupport::WriteFile(dir.File(std::string(name) + ".der"),
                               std::string(der.begin(), der.end()));
    }
    testsupport::WriteFile(dir.File("text"), kText);
}

TEST(PEMMessages, ReadsWhatTheReferenceWrites) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    testsupport::TempDir dir("tkpem");
    WriteDER(dir);
    for (const char *type : {"MIC-ONLY", "MIC-CLEAR", "ENCRYPTED"}) {
        int status = -1;
        // Only ENCRYPTED needs a recipient. It is the leaf again, whose key is in p.me, so
        // ReadMessage can open the message.
        std::string message =
            Reference(dir,
                      std::string("write ") + type + " text $P/leaf.key leaf.der inter.der" +
                          (std::string(type) == "ENCRYPTED" ? " --to leaf.der" : ""),
                      &status);
        ASSERT_EQ(0, status) << type;
        ReadResult r = ReadMessage(p, message);
        EXPECT_EQ(0, r.status) << type << "\n" << message;
        EXPECT_EQ(kText, r.text) << type;
        // The originator's checked chain stays in the you set.
        unsigned entries = 0;
        TK_GetYouSetCount(&entries, p.you);
        EXPECT_EQ(1u, entries) << type;
        // Empties the set so that the next type's count starts from zero; otherwise the second
        // pass would find two entries.
        TK_RemoveYouSetEntries(p.you, 0);
        // Only this type carries the text unencoded, so only here can the sentence be found and
        // altered in the message.
        if (std::string(type) == "MIC-CLEAR") {
            // A changed text no longer matches its MIC.
            size_t at = message.find("The last line.");
            // Swapping one letter keeps the length and the line structure, so the framing still
            // parses and only the MIC comparison can fail.
            message[at] = 't';
            EXPECT_EQ(TK_E_MESSAGE_SIGNATURE, ReadMessage(p, message).status);
            TK_RemoveYouSetEntries(p.you, 0);
        }
    }
    // A CRL message: the CRL reaches the database, no Content-Domain, no MIC.
    Bytes crl = PKI().Der("inter_crl");
    testsupport::WriteFile(dir.File("crl.der"), std::string(crl.begin(), crl.end()));
    // With the database emptied first, the count of one below can only come from this message.
    p.db.crls.clear();
    int status = -1;
    std::string message = Reference(dir, "crl crl.der --certs inter.der", &status);
    ASSERT_EQ(0, status);
    ReadResult r = ReadMessage(p, message);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(TK_PEM_CRL, r.type);
    EXPECT_EQ(1u, p.db.crls.size());
}

TEST(PEMMessages, TheReferenceReadsWhatWeWrite) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    testsupport::TempDir dir("tkpem");
    WriteDER(dir);
    TK_Object *leaf = nullptr;
    ASSERT_EQ(0, TK_GetMeSetChainCert(&leaf, p.me, p.me_index, 0));
    // The writer encrypts to the you set, so the leaf is entered as recipient once before the
    // loop. Both the reference and our reader can then decrypt with the leaf's key.
    ASSERT_EQ(0, TK_AddYouSetCert(nullptr, p.you, leaf, 0, &p.db.iface, nullptr, nullptr));
    struct {
        int type;
        const char *name;
    } cases[] = {{TK_PEM_MIC_ONLY, "MIC-ONLY"},
                 {TK_PEM_MIC_CLEAR, "MIC-CLEAR"},
                 {TK_PEM_ENCRYPTED, "ENCRYPTED"}};
    for (auto &c : cases) {
        MemoryStream in, out;
        in.bytes = kText;
        ASSERT_EQ(0, TK_WritePEMMessage(&out.base, &in.base, p.me, p.me_index, p.you, c.type, 1, 5,
                                        p.random, nullptr, nullptr))
            << c.name;
        testsupport::WriteFile(dir.File("message"), out.Text());
        int status = -1;
        std::string read = Reference(dir, "read message $P/leaf.key leaf.der", &status);
        EXPECT_EQ(0, status);
        // The reference prints the process type, its verdict on the MIC and the text in hex, so
        // one comparison covers all three.
        EXPECT_EQ(std::string(c.name) + " yes " +
                      Hex((const unsigned char *)kText.data(), kText.size()) + "\n",
                  read)
            << out.Text();
        // Header lines are at most 65 characters; our own reader takes it back.
        for (auto &line : out.lines) EXPECT_LE(line.size(), 65u) << line;
        ReadResult back = ReadMessage(p, out.Text());
        EXPECT_EQ(0, back.status) << c.name;
        EXPECT_EQ(kText, back.text);
        // The second argument is the number of entries to keep: the recipient added before the
        // loop stays, and what ReadMessage appended goes. With 0 here the ENCRYPTED case would
        // have no recipient.
        TK_RemoveYouSetEntries(p.you, 1);

        if (c.type == TK_PEM_ENCRYPTED) {
            // Decrypted into a MIC-ONLY message with the originator's signature: still valid.
            MemoryStream encrypted, decrypted;
            encrypted.SetText(out.Text());
            ASSERT_EQ(0, TK_DecryptPEMMessage(&decrypted.base, &encrypted.base, TK_PEM_MIC_ONLY,
                                              p.me, nullptr, nullptr));
            testsupport::WriteFile(dir.File("message"), decrypted.Text());
            // No key is passed this time, because nothing in the rewritten message is encrypted
            // any more.
            EXPECT_EQ(
                "MIC-ONLY yes " + Hex((const unsigned char *)kText.data(), kText.size()) + "\n",
                Reference(dir, "read message", &status))
                << decrypted.Text();
        }
    }
}

TEST(PEMMessages, FramesAndHeadersThatDoNotFollowTheSyntax) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    testsupport::TempDir dir("tkpem");
    WriteDER(dir);
    int status = -1;
    // Each altered message below starts from this valid one, so a failure can be traced to the
    // single change made to it.
    std::string good =
        Reference(dir, "write MIC-ONLY text $P/leaf.key leaf.der inter.der", &status);
    ASSERT_EQ(0, status);
    // Replaces the first match in a copy of the good message. When the text is missing it returns
    // a string that is no message, so a case whose change did not take effect is not mistaken for
    // the unaltered original.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string m = good;
        size_t at = m.find(from);
        return at == std::string::npos ? std::string("(not found)")
                                       : m.replace(at, from.size(), to);
    };
    // The first case must still be read: blanks around the value of a field are tolerated. Field
    // names are case sensitive, since mic-info: is refused. A certificate block is recognised as a
    // frame but is no message, hence TK_E_PROCESS_TYPE, while empty input has no frame at all and
    // gives TK_E_PEM_BEGIN.
    struct {
        std::string message;
        int status;
    } cases[] = {
        {replaced("Proc-Type: 4,MIC-ONLY", "Proc-Type:4, MIC-ONLY  "), 0},
        {replaced("Proc-Type: 4,MIC-ONLY", "Proc-Type: 4,MIC-ONLYX"), TK_E_HEADER_SYNTAX},
        {replaced("Proc-Type: 4,MIC-ONLY", "Proc-Type: 4,CRL-RETRIEVAL-REQUEST"),
         TK_E_PROCESS_TYPE},
        {replaced("MIC-Info:", "mic-info:"), TK_E_HEADER_SYNTAX},
        {replaced("MIC-Info:", "Key-Info: RSA,AAAA\nMIC-Info:"), TK_E_HEADER_SYNTAX},
        {replaced("Content-Domain: RFC822", "Content-Domain: RFC934"), TK_E_HEADER_SYNTAX},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", TK_E_PROCESS_TYPE},
        {"", TK_E_PEM_BEGIN},
    };
    for (auto &c : cases) EXPECT_EQ(c.status, ReadMessage(p, c.message).status) << c.message;
}

TEST(PEMHeaders, ProcTypeLinesOnlyForTheTypesThatAreWritten) {
    // A null line means that the call must fail without having written anything.
    struct {
        int type;
        int status;
        const char *line;
    } cases[] = {
        {TK_PEM_MIC_ONLY, 0, "Proc-Type:4,MIC-ONLY"},
        {TK_PEM_MIC_CLEAR, 0, "Proc-Type:4,MIC-CLEAR"},
        {TK_PEM_ENCRYPTED, 0, "Proc-Type:4,ENCRYPTED"},
        {TK_PEM_CRL_RETRIEVAL_REQUEST, 0, "Proc-Type:4,CRL-RETRIEVAL-REQUEST"},
        {TK_PEM_CRL, TK_E_PROCESS_TYPE, nullptr},
        {TK_PEM_BEGIN_CERTIFICATE, TK_E_PROCESS_TYPE, nullptr},
        {0, TK_E_PROCESS_TYPE, nullptr},
    };
    for (auto &c : cases) {
        MemoryStream out;
        EXPECT_EQ(c.status, TK_WriteProcType(&out.base, c.type)) << c.type;
        if (c.line) {
            ASSERT_EQ(1u, out.lines.size()) << c.type;
            EXPECT_EQ(c.line, out.lines[0]);
        } else {
            EXPECT_TRUE(out.lines.empty()) << c.type;
        }
    }
}

TEST(PEMHeaders, FieldCodec) {
    // Folding at 65 characters: a blank and 64 characters per continuation line.
    MemoryStream out;
    TK_HeaderWriter w;
    TK_InitHeaderWriter(&w, &out.base);
    std::string value(300, 'v');
    // The two s take the strings, the blank between them is written as it stands, and n ends the
    // line. The arithmetic is 58 + 3 * 64 + 50 = 300.
    ASSERT_EQ(0, TK_WriteFieldValues(&w, "s sn", "Field:", value.c_str()));
    ASSERT_EQ(5u, out.lines.size());  // "Field: " and 58 characters, then 64 + 64 + 64 + 50
    EXPECT_EQ(65u, out.lines[0].size());
    EXPECT_EQ(" " + std::string(64, 'v'), out.lines[1]);
    EXPECT_EQ(" " + std::string(50, 'v'), out.lines[4]);
    unsigned char serial0[1];
    unsigned zero = 0;
    // A serial of length zero is written as 00, the same form that is read back as an empty serial
    // further down.
    ASSERT_EQ(0, TK_WriteFieldValues(&w, "hn", serial0, &zero));
    EXPECT_EQ("00", out.lines.back());

    // Reading: continuation lines with blanks inside the base64, and serials.
    MemoryStream in;
    // Without the blanks and the fold the base64 is QUJDREVG, which decodes to ABCDEF. The comma
    // ends it, and the serial follows on a continuation line of its own, where 00A1 loses its
    // leading zero byte.
    in.lines = {"Originator-ID-Asymmetric: QUJ", "  DRE  VG,", " 00A1", "Next:", ""};
    TK_HeaderReader r;
    ASSERT_EQ(0, TK_InitHeaderReader(&r, &in.base));
    TK_Object *pool = nullptr;
    TK_CreateList(&pool);
    char name[80];
    ASSERT_EQ(0, TK_ReadFieldName(name, &r));
    EXPECT_STREQ("Originator-ID-Asymmetric:", name);
    TK_Item issuer, serial;
    ASSERT_EQ(0, TK_ReadFieldValues(&r, "a,bn", nullptr, pool, &issuer, pool, &serial));
    EXPECT_EQ("ABCDEF", std::string((const char *)issuer.data, issuer.len));
    EXPECT_EQ("a1", Hex(serial.data, serial.len));
    ASSERT_EQ(0, TK_ReadFieldName(name, &r));
    EXPECT_STREQ("Next:", name);
    // Next: has no value, so the first string the format asks for is already missing.
    EXPECT_EQ(TK_E_HEADER_SYNTAX,
              TK_ReadFieldValues(&r, "s,sn", nullptr, pool, nullptr, pool, nullptr));
    TK_FreeHeaderReader(&r);
    // 00 gives an empty serial, an odd number of digits is padded on the left (A01 becomes 0a01),
    // leading zero bytes are dropped, and lower-case digits are refused.
    struct {
        const char *value;
        int status;
        const char *hex;
    } serials[] = {
        {"00", 0, ""}, {"A01", 0, "0a01"}, {"0000A1", 0, "a1"}, {"a1", TK_E_HEADER_SYNTAX, ""}};
    for (auto &s : serials) {
        MemoryStream one;
        one.lines = {std::string("F: ") + s.value, ""};
        ASSERT_EQ(0, TK_InitHeaderReader(&r, &one.base));
        ASSERT_EQ(0, TK_ReadFieldName(name, &r));
        // A refused value may leave serial untouched; without the reset it would be compared while
        // still holding the previous case's bytes.
        serial = {nullptr, 0};
        EXPECT_EQ(s.status, TK_ReadFieldValues(&r, "bn", nullptr, pool, &serial)) << s.value;
        EXPECT_EQ(s.hex, Hex(serial.data, serial.len)) << s.value;
        TK_FreeHeaderReader(&r);
    }
    TK_DestroyList(&pool);
}

TEST(CertificateRequests, ANewKeyAndASelfSignedCertificate) {
    MessageParties p;
    ASSERT_TRUE(p.ok) << PKI().log;
    TK_Object *subject = nullptr;
    TK_CreateName(&subject);
    ASSERT_EQ(0, TK_SetNameText(subject, "CN = Requester, O = Example, C = US", nullptr));
    // f4 selects the public exponent: 65537 when set, otherwise 3.
    for (int f4 : {1, 0}) {
        MemoryStream in, out;
        in.bytes = kText;
        unsigned char digest[16];
        unsigned digest_len = 0;
        size_t keys_before = p.db.keys.size();
        // Start and end of the validity are both 1000 here and are accepted; the last call of this
        // test shows that 1001 to 1000 is not.
        ASSERT_EQ(0, TK_WritePEMCertRequest(&out.base, digest, &digest_len, &in.base, subject, 5,
                                            512, f4, 1000, 1000, (const unsigned char *)"pw", 2, 9,
                                            p.random, &p.db.iface, nullptr, nullptr));
        EXPECT_EQ(keys_before + 1, p.db.keys.size());
        EXPECT_EQ(16u, digest_len);
        // The reference takes the message apart: the originator certificate is
        // self-signed with MD2, its exponent as asked, and the MIC verifies.
        testsupport::TempDir dir("tkreq");
        testsupport::WriteFile(dir.File("message"), out.Text());
        // The script joins the blank-indented lines after Originator-Certificate:, decodes the
        // certificate and verifies its signature with the key inside it. A failed verification
        // raises an exception, which shows up as a nonzero exit status.
        std::string check =
            "import base64, sys\n"
            "from pyasn1.codec.der import decoder, encoder\n"
            "from Cryptodome.PublicKey import RSA\n"
            "from Cryptodome.Hash import MD2\n"
            "from Cryptodome.Signature import pkcs1_15\n"
            "lines = open(sys.argv[1]).read().split('\\n')\n"
            "i = lines.index('Originator-Certificate:') + 1\n"
            "b64 = ''\n"
            "while lines[i].startswith(' '):\n"
            "    b64 += lines[i].strip(); i += 1\n"
            "der = base64.b64decode(b64)\n"
            "cert, _ = decoder.decode(der)\n"
            "key = RSA.import_key(der)\n"
            "pkcs1_15.new(key).verify(MD2.new(encoder.encode(cert[0])), cert[2].asOctets())\n"
            "print(key.e, str(cert[1][0]), MD2.new(encoder.encode(cert[0])).hexdigest())\n";
        testsupport::WriteFile(dir.File("check.py"), check);
        int status = -1;
        std::string seen = tk_test::RunText(
            "/usr/bin/python3 " + dir.File("check.py") + " " + dir.File("message"), "", &status);
        EXPECT_EQ(0, status) << out.Text();
        // The object identifier is that of MD2 with RSA encryption, and the hex string ties the
        // digest handed to the caller to the signed part of the certificate.
        EXPECT_EQ(
            std::string(f4 ? "65537" : "3") + " 1.2.840.113549.1.1.2 " + Hex(digest, 16) + "\n",
            seen);
        std::string read = Reference(dir, "read message", &status);
        EXPECT_EQ("MIC-ONLY yes " + Hex((const unsigned char *)kText.data(), kText.size()) + "\n",
                  read);
    }
    MemoryStream in, out;
    in.bytes = kText;
    // The validity would end before it starts, so the request is refused.
    EXPECT_EQ(TK_E_VALIDITY, TK_WritePEMCertRequest(&out.base, nullptr, nullptr, &in.base, subject,
                                                    5, 512, 1, 1001, 1000, nullptr, 0, 0, p.random,
                                                    &p.db.iface, nullptr, nullptr));
    TK_DestroyName(&subject);
}

}  // namespace
