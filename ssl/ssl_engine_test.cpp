// The engine against the python3 SSL 2.0 server: handshakes, resumption,
// the server's errors and protocol faults, the record layer's framing and
// integrity, and the server certificate checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/api_net.h"
#include "ssl/ssl_engine.h"
#include "ssl/sslcert.h"
#include "ssl/testing/ssl_peer.h"

namespace {

using ssltest::Client;
using ssltest::Server;

// The test body starts the engine itself through StartEngine, so a test can first change the
// environment or start its servers. The log helpers below turn what the server recorded into
// checks on the bytes it received.
class Engine : public ::testing::Test {
  protected:
    ssltest::Environment env;

    // A fatal failure in SetUp makes gtest skip the test body, so without a PKI directory the
    // tests stop here and not in a confusing handshake error.
    void SetUp() override {
        ASSERT_FALSE(ssltest::PKIDir().empty());
        ssltest::PlainStore(env);
    }
    // Certificate setup comes before SSL_Init, which makes a session cache of size 10. Tests that
    // loop over cases either call this once or pair it with SSL_CleanUp in each pass; the pairing
    // empties the session cache between cases.
    void StartEngine() {
        SSLCERT_Setup(nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(SslResult::Ok, SSL_Init(10));
    }
    // This also runs after tests whose loops have just called SSL_CleanUp, so a second clean-up in
    // a row has to be harmless.
    void TearDown() override { SSL_CleanUp(); }

    // Lines of the server's log with this event.
    static std::vector<std::string> Events(const Server &server, const std::string &event) {
        std::vector<std::string> out;
        // The log is read whole once per call, so the result is a snapshot; events logged later
        // need another call.
        std::string log = server.Log();
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            std::string line = log.substr(at, end - at);
            // The closing quote is part of the pattern, so a longer event name that begins the
            // same way does not match.
            if (line.find("\"event\": \"" + event + "\"") != std::string::npos) out.push_back(line);
            // A last line without a newline gives npos. The substr above then took the rest of the
            // log, and the loop has to end before a new start is computed from npos.
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return out;
    }
    // The lines of this event once there are `want` of them, or those there
    // are after a bound: the server logs on its own thread.
    static std::vector<std::string> EventsOnce(const Server &server, const std::string &event,
                                               size_t want) {
        std::vector<std::string> lines = Events(server, event);
        // Up to 500 waits of 20 ms, about 10 seconds in total. Running out is not reported here:
        // the short list goes back and the caller's count check fails on it.
        for (int i = 0; i < 500 && lines.size() < want; i++) {
            usleep(20000);
            lines = Events(server, event);
        }
        return lines;
    }
    // Returns the text up to the next quote without unescaping, which is enough for hex values. A
    // missing field gives an empty string, which then fails the caller's length or value check.
    static std::string Field(const std::string &line, const std::string &name) {
        size_t at = line.find("\"" + name + "\": \"");
        if (at == std::string::npos) return "";
        // Besides the name, the pattern has two quotes around it, a colon, a space and the opening
        // quote, five characters. For "bytes" the value starts 5 + 5 = 10 characters after the
        // match.
        at += name.size() + 5;
        return line.substr(at, line.find('"', at) - at);
    }
};

TEST_F(Engine, FullHandshakeSendsTheExactMessagesAndCarriesAPage) {
    Server server;
    ASSERT_TRUE(server.Start("good")) << server.Output();
    StartEngine();
    Client client;
    ASSERT_EQ(SslStatus::Done, client.Handshake(server.port)) << SSL_GetLastError();
    bool ok = false;
    std::string answer = client.Get("/", &ok);
    ASSERT_TRUE(ok) << SSL_GetLastError();
    EXPECT_NE(std::string::npos, ssltest::Body(answer).find("Served over SSL"));

    // CLIENT-HELLO: version 2, one cipher spec, no session id, a 16-byte
    // challenge; CLIENT-MASTER-KEY: RC4-128-EXPORT40, 11 clear bytes, the
    // secret under the server's 1024-bit key, no key argument.
    auto hellos = Events(server, "client-hello");
    // A fatal check, because the next line indexes the first entry.
    ASSERT_EQ(1u, hellos.size());
    std::string hello = Field(hellos[0], "bytes");
    // Two hex digits stand for a byte: 9 header bytes, one 3-byte cipher spec and a 16-byte
    // challenge make 28 bytes, so 56 digits.
    ASSERT_EQ(2u * (9 + 3 + 16), hello.size());
    // Read in fields: 01 the message type, 0002 the version, 0003 the length of the specs, 0000 no
    // session id, 0010 a challenge of 16 bytes, and 020080 the spec. The random challenge follows,
    // so the comparison stops after 24 digits.
    EXPECT_EQ("010002000300000010020080", hello.substr(0, 24));
    auto keys = Events(server, "client-master-key");
    ASSERT_EQ(1u, keys.size());
    std::string cmk = Field(keys[0], "bytes"), master = Field(keys[0], "master");
    // 10 header bytes, 11 clear key bytes and 128 encrypted bytes make 149 bytes, 298 digits. A
    // key argument would make the message longer.
    ASSERT_EQ(2u * (10 + 11 + 128), cmk.size());
    // 02 is the message type, 020080 the chosen spec, 000b the 11 clear bytes, 0080 the 128
    // encrypted bytes and 0000 the empty key argument.
    EXPECT_EQ("02020080000b00800000", cmk.substr(0, 20));
    ASSERT_EQ(32u, master.size());
    // The clear key follows the 10-byte header, so it starts at digit 20 and takes 22 digits. It
    // has to equal the start of the 16-byte master key that the server logged.
    EXPECT_EQ(master.substr(0, 22), cmk.substr(20, 22))
        << "the clear key is the master key's first 11 bytes";

    // A second connection draws a new challenge and resumes the session.
    Client again;
    ASSERT_EQ(SslStatus::Done, again.Handshake(server.port)) << SSL_GetLastError();
    EXPECT_NE(std::string::npos, ssltest::Body(again.Get("/", &ok)).find("Served over SSL"));
    EXPECT_TRUE(ok);
    hellos = Events(server, "client-hello");
    ASSERT_EQ(2u, hellos.size());
    std::string resumed = Field(hellos[1], "bytes");
    // The offered session id adds 16 bytes, which gives 44 bytes or 88 digits, and the id length
    // field in the next check reads 0010 instead of 0000.
    ASSERT_EQ(2u * (9 + 3 + 16 + 16), resumed.size());
    EXPECT_EQ("010002000300100010020080", resumed.substr(0, 24));
    // The first challenge starts at digit 24, the second at 24 + 32 = 56, past the session id.
    // They differ because SendClientHello draws random bytes for a resumed session too.
    EXPECT_NE(hello.substr(24), resumed.substr(24 + 32));
    EXPECT_EQ(1u, Events(server, "resumed").size());
    EXPECT_EQ(1u, Events(server, "client-master-key").size())
        << "a resumed session sends no master key";
}

TEST_F(Engine, ResumptionRefusedOrWithoutSessionIdFallsBackToFullHandshakes) {
    // A refused offer makes GetServerHello drop the cached id and key and go on with a full
    // handshake. A SERVER-FINISHED without an id makes GetServerFinished store nothing. Two
    // connections are made per option, since the first has no session to offer in either case.
    for (const char *option : {"--no-resume", "--no-session-id"}) {
        SCOPED_TRACE(option);
        Server server;
        ASSERT_TRUE(server.Start("good", {option})) << server.Output();
        StartEngine();
        for (int i = 0; i < 2; i++) {
            Client client;
            ASSERT_EQ(SslStatus::Done, client.Handshake(server.port)) << SSL_GetLastError();
            bool ok = false;
            EXPECT_NE(std::string::npos, client.Get("/", &ok).find("Served over SSL"));
        }
        EXPECT_EQ(2u, Events(server, "client-master-key").size());
        EXPECT_EQ(0u, Events(server, "resumed").size());
        // Frees the session cache, so the next option starts with nothing to offer even if its
        // server gets the same port.
        SSL_CleanUp();
    }
}

// The session-id length a CLIENT-HELLO offered, from its logged bytes.
int OfferedIdLength(const std::string &hello_line) {
    std::string bytes = hello_line.substr(hello_line.find("\"bytes\": \"") + 11);
    return std::stoi(bytes.substr(10, 4), nullptr, 16);
}

TEST_F(Engine, ASessionIsOfferedOnlyToItsWholeHostAndPort) {
    std::string a63(63, 'a');
    Server server;
    ASSERT_TRUE(server.Start("long")) << server.Output();
    StartEngine();
    {
        Client first;
        ASSERT_EQ(SslStatus::Done, first.Handshake(server.port, a63.c_str())) << SSL_GetLastError();
        bool ok = false;
        first.Get("/", &ok);
        ASSERT_TRUE(ok) << SSL_GetLastError();
    }
    // Another host whose name begins with the same 63 characters gets no
    // session of the first: a full handshake, whose certificate check fails.
    Client victim;
    // This failure must leave the first host's session alone. GetServerHello has set
    // session_id_len to 0 before the certificate is refused, so SSL_MarkFailed removes nothing
    // from the cache and the last connection of this test can still resume.
    EXPECT_EQ(SslStatus::Failed, victim.Handshake(server.port, (a63 + ".victim.example").c_str()));
    EXPECT_EQ(0u, std::string(SSL_GetLastError())
                      .find("Bad Certificate from server. Couldn't Authenticate. "
                            "Certificate was issued to another server"))
        << SSL_GetLastError();
    auto hellos = Events(server, "client-hello");
    ASSERT_EQ(2u, hellos.size());
    EXPECT_EQ(0, OfferedIdLength(hellos[1]));
    EXPECT_EQ(0u, Events(server, "resumed").size());

    // The same host on another port is another server too.
    Server elsewhere;
    // The certificate and host name are the same as before and the port alone differs. The cache
    // lookup is given the port with the name, so this is a full handshake, and an accepted one.
    ASSERT_TRUE(elsewhere.Start("long")) << elsewhere.Output();
    Client other_port;
    EXPECT_EQ(SslStatus::Done, other_port.Handshake(elsewhere.port, a63.c_str()))
        << SSL_GetLastError();
    hellos = Events(elsewhere, "client-hello");
    ASSERT_EQ(1u, hellos.size());
    EXPECT_EQ(0, OfferedIdLength(hellos[0]));

    // The very host and port resumes.
    Client again;
    EXPECT_EQ(SslStatus::Done, again.Handshake(server.port, a63.c_str())) << SSL_GetLastError();
    // The client can reach Done before the server's thread has written its line, so this count is
    // waited for.
    EXPECT_EQ(1u, EventsOnce(server, "resumed", 1).size());
}

// A record that fails its MAC ends the session: neither a new session nor
// a resumed one is offered again.
TEST_F(Engine, ASessionWhoseConnectionFailedIsNotResumed) {
    for (const char *option : {"--tamper", "--tamper-resumed"}) {
        SCOPED_TRACE(option);
        Server server;
        ASSERT_TRUE(server.Start("good", {option})) << server.Output();
        StartEngine();
        bool tamper_all = std::string(option) == "--tamper";
        // --tamper fails the first connection; --tamper-resumed the second,
        // which resumes the first's session.
        for (int i = 0; i < (tamper_all ? 1 : 2); i++) {
            Client client;
            ASSERT_EQ(SslStatus::Done, client.Handshake(server.port)) << SSL_GetLastError();
            // Starts as true, so the expected failure is seen only if Get reports it.
            bool ok = true;
            client.Get("/", &ok);
            // With --tamper the single connection fails. With --tamper-resumed the first pass has
            // i == 0, so both sides are false and the page must arrive; the second pass has i == 1
            // and must fail.
            EXPECT_EQ(i == 1 || tamper_all, !ok);
        }
        // Taken before the next connection, because --tamper-resumed has already resumed once. The
        // check is that the count does not grow.
        size_t resumed = Events(server, "resumed").size();
        Client next;
        ASSERT_EQ(SslStatus::Done, next.Handshake(server.port)) << SSL_GetLastError();
        EXPECT_EQ(resumed, Events(server, "resumed").size())
            << "the failed session was offered again";
        auto hellos = Events(server, "client-hello");
        EXPECT_EQ(0, OfferedIdLength(hellos.back()));
        SSL_CleanUp();
    }
}

TEST_F(Engine, ServerErrorsAndProtocolFaultsFailTheHandshakeWithTheirTexts) {
    // The expected text depends on the state as well as the code: 0001 has its own text at hello
    // and verify, 0004 and 0006 have theirs at the finished step, and other codes are named. Specs
    // of 0400800200 are 5 bytes, no multiple of 3, and connection ids of 15 and 33 bytes lie just
    // outside the accepted 16 to 32.
    struct Case {
        std::vector<std::string> options;
        const char *text;
    } cases[] = {
        {{"--error-at", "hello", "--error-code", "0001"}, "Couldn't agree on a cipher"},
        {{"--error-at", "hello", "--error-code", "0002"},
         "unexpected NO CERTIFICATE error from server"},
        {{"--error-at", "hello", "--error-code", "0003"},
         "unexpected UNKNOWN (0x0003) error from server"},
        {{"--error-at", "verify", "--error-code", "0001"}, "Couldn't agree on a cipher"},
        {{"--error-at", "verify", "--error-code", "0004"},
         "unexpected BAD CERTIFICATE error from server"},
        {{"--error-at", "finished", "--error-code", "0004"},
         "Server didn't like client's certificate"},
        {{"--error-at", "finished", "--error-code", "0006"},
         "Server doesn't support client's certificate type"},
        {{"--error-at", "finished", "--error-code", "0002"},
         "Unexpected NO CERTIFICATE error from server"},
        {{"--bad-challenge"}, "Server failed to send correct challenge data"},
        {{"--specs", "040080"}, "Couldn't agree on a cipher with server"},
        {{"--specs", "0400800200"}, "Protocol Error: cipher specs from server corrupted"},
        {{"--conn-id-len", "15"}, "Protocol Error: connection ID length(15) breaks protocol"},
        {{"--conn-id-len", "33"}, "Protocol Error: connection ID length(33) breaks protocol"},
        {{"--cert-type", "2"}, "Server sent an unsupported certificate type (2)"},
        // Only a SERVER-HELLO answers a CLIENT-HELLO, however well the rest
        // of the record reads.
        {{"--hello-type", "120"}, "Expected Server-Hello message"},
        {{"--hello-type", "5"}, "Expected Server-Hello message"},
        {{"--garbage-hello"}, "Expected Server-Hello message"},
        {{"--short-hello"}, "Server-Hello message incomplete"},
        {{"--request-cert", "2"}, "Protocol Error: server request authentication twice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options.back());
        Server server;
        ASSERT_TRUE(server.Start("good", c.options)) << server.Output();
        StartEngine();
        Client client;
        EXPECT_EQ(SslStatus::Failed, client.Handshake(server.port));
        // The whole text is compared, letter case included: the hello and verify steps write
        // "unexpected", the finished step "Unexpected".
        EXPECT_EQ(std::string(c.text), SSL_GetLastError());
        SSL_CleanUp();
    }
}

// The last-error text tells of the last handshake: a failure's text is gone
// once a later handshake, full or resumed, is done.
TEST_F(Engine, AHandshakeThatSucceedsClearsAnEarlierFailure) {
    Server good, refusing;
    ASSERT_TRUE(good.Start("good")) << good.Output();
    ASSERT_TRUE(refusing.Start("good", {"--error-at", "hello", "--error-code", "0001"}))
        << refusing.Output();
    StartEngine();
    // The first pass stores a session for the good server and the second resumes it. The refusing
    // server sets the error text again in both passes, so each success has something to clear.
    for (const char *kind : {"full", "resumed"}) {
        SCOPED_TRACE(kind);
        Client failing;
        ASSERT_EQ(SslStatus::Failed, failing.Handshake(refusing.port));
        EXPECT_STREQ("Couldn't agree on a cipher", SSL_GetLastError());
        Client client;
        ASSERT_EQ(SslStatus::Done, client.Handshake(good.port)) << SSL_GetLastError();
        EXPECT_STREQ("", SSL_GetLastError());
    }
    // Exactly one resumption shows that the second pass took the short path; without this check
    // both passes could be full handshakes.
    EXPECT_EQ(1u, EventsOnce(good, "resumed", 1).size());
}

TEST_F(Engine, CertificateRequestIsAnsweredWithNoCertificate) {
    Server server;
    // The server lists 040080 first, which alone is refused in the table of faults above. Success
    // here shows that the client picks from the specs left after filtering, not simply the
    // server's first.
    ASSERT_TRUE(server.Start("good", {"--request-cert", "1", "--specs", "040080020080"}))
        << server.Output();
    StartEngine();
    Client client;
    ASSERT_EQ(SslStatus::Done, client.Handshake(server.port)) << SSL_GetLastError();
    bool ok = false;
    EXPECT_NE(std::string::npos, client.Get("/", &ok).find("Served over SSL"));
    auto answers = Events(server, "certificate-answer");
    ASSERT_EQ(1u, answers.size());
    // 00 is the ERROR type and 0002 the NO CERTIFICATE code, the three bytes built by
    // SendClientCertificate. The page above shows that the handshake went on after them.
    EXPECT_EQ("000002", Field(answers[0], "bytes"));
}

TEST_F(Engine, RecordFramingVariantsAndLargeBodiesArriveWhole) {
    // The chunk is the argument given to Receive. It is far below the record size in one row, 7
    // against 1000, and above it in another, 50000 against 32751, so both a partly consumed record
    // and a request larger than a record are covered.
    struct Case {
        std::vector<std::string> options;
        std::string path;
        size_t size;
        int chunk;
    } cases[] = {
        {{"--escape"}, "/big/40000", 40000, 4096},
        {{"--three-byte"}, "/big/40000", 40000, 4096},
        {{"--trickle"}, "/big/3000", 3000, 4096},
        {{"--record-size", "32751"}, "/big/100000", 100000, 50000},
        {{"--record-size", "1000"}, "/big/20000", 20000, 7},
        {{}, "/big/4000000", 4000000, 65536},
    };
    StartEngine();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + (c.options.empty() ? "" : c.options[0]));
        Server server;
        ASSERT_TRUE(server.Start("good", c.options)) << server.Output();
        Client client;
        ASSERT_EQ(SslStatus::Done, client.Handshake(server.port)) << SSL_GetLastError();
        ASSERT_TRUE(client.Send("GET " + c.path + " HTTP/1.0\r\n\r\n"));
        bool ok = false;
        std::string answer = client.Receive(&ok, c.chunk);
        EXPECT_TRUE(ok) << SSL_GetLastError();
        // The comparison is made inside EXPECT_TRUE so that a failure prints the size received and
        // not two bodies of up to 4,000,000 bytes.
        EXPECT_TRUE(ssltest::Body(answer) == ssltest::BigBody(c.size)) << answer.size();
    }
}

TEST_F(Engine, ATamperedRecordOrOneCutShortFailsTheConnection) {
    struct Case {
        std::vector<std::string> options;
        const char *path;
        const char *text;
    } cases[] = {
        {{"--tamper"}, "/", "An I/O error has occured.  Please try again later."},
        {{}, "/cut", "Couldn't read SSL record body"},
    };
    StartEngine();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Server server;
        ASSERT_TRUE(server.Start("good", c.options)) << server.Output();
        Client client;
        ASSERT_EQ(SslStatus::Done, client.Handshake(server.port)) << SSL_GetLastError();
        // Both faults appear after the handshake is done, so they have to be reported by Get;
        // starting from true shows that it did.
        bool ok = true;
        client.Get(c.path, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(c.text), SSL_GetLastError());
    }
}

TEST_F(Engine, ServerCertificatesAreCheckedToTheTrustedRootAndTheHost) {
    // A row gives the server's certificate, the host name the client asks for and the optional
    // store directories. The detail is the sentence expected after the common beginning, and the
    // checks below also work out from it which certificate must be named.
    struct Case {
        const char *cert;
        const char *host;
        const char *ca_dir;  // under the PKI directory, or null
        const char *crl_dir;
        const char *detail;  // null: accepted
    } cases[] = {
        {"good", "localhost", nullptr, nullptr, nullptr},
        {"good", "LocalHost.", nullptr, nullptr, nullptr},
        {"good", "otherhost", nullptr, nullptr, "Certificate was issued to another server"},
        {"other", "localhost", nullptr, nullptr, "Certificate was issued to another server"},
        // Of two common names only the last, the most specific, names the
        // server.
        {"local_last", "localhost", nullptr, nullptr, nullptr},
        {"local_last", "evil.example", nullptr, nullptr,
         "Certificate was issued to another server"},
        {"evil_last", "evil.example", nullptr, nullptr, nullptr},
        {"evil_last", "localhost", nullptr, nullptr, "Certificate was issued to another server"},
        // The whole host is compared: a name of 63 a's is not a longer one
        // that begins with them.
        {"long", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr,
         nullptr, nullptr},
        {"long", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.attacker.example",
         nullptr, nullptr, "Certificate was issued to another server"},
        {"lost", "localhost", "ca", nullptr,
         "Certificate was issued by an unknown certificate authority"},
        {"via_inter", "localhost", nullptr, nullptr,
         "Certificate was issued by an unknown certificate authority"},
        {"via_inter", "localhost", "ca", "crl", nullptr},
        // A chain is trusted only when every certificate in it is within
        // its dates, with its revocation lists or without.
        {"via_old", "localhost", "ca", nullptr, "A certificate of its chain has expired"},
        {"via_old", "localhost", "ca", "crl", "A certificate of its chain has expired"},
        {"via_new", "localhost", "later", nullptr, "A certificate of its chain is still pending"},
        {"revoked", "localhost", nullptr, nullptr, nullptr},
        {"revoked", "localhost", nullptr, "crl", "Certificate has been revoked"},
        {"expired", "localhost", nullptr, nullptr, "Certificate has expired"},
        {"pending", "localhost", nullptr, nullptr, "Certificate is still pending"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " as " + c.host + (c.ca_dir ? " with CAs" : "") +
                     (c.crl_dir ? " with CRLs" : ""));
        // Declared inside the loop so that the settings belong to one row, and filled before
        // StartEngine so that they are in place when SSLCERT_Setup runs.
        ssltest::Environment local;
        if (c.ca_dir) local.Set("SSL_CA_DIR", ssltest::PKIFile(c.ca_dir));
        if (c.crl_dir) local.Set("SSL_CRL_DIR", ssltest::PKIFile(c.crl_dir));
        Server server;
        ASSERT_TRUE(server.Start(c.cert)) << server.Output();
        StartEngine();
        Client client;
        SslStatus result = client.Handshake(server.port, c.host);
        if (!c.detail) {
            EXPECT_EQ(SslStatus::Done, result) << SSL_GetLastError();
        } else {
            EXPECT_EQ(SslStatus::Failed, result);
            std::string text = SSL_GetLastError();
            EXPECT_EQ(
                0u, text.find(std::string("Bad Certificate from server. Couldn't Authenticate. ") +
                              c.detail))
                << text;
            EXPECT_NE(std::string::npos, text.find("\n\nCertificate Information Follows:\r\n"))
                << text;
            // The certificate at fault is named: the chain's, else the
            // server's own.
            const bool chain = std::string(c.detail).find("chain") != std::string::npos;
            EXPECT_NE(std::string::npos,
                      text.find(std::string("\r\nSubject Name:           CN = ") +
                                (chain ? (c.cert == std::string("via_old") ? "Old" : "New") +
                                             std::string(" Issuing CA")
                                       : "")))
                << text;
            EXPECT_NE(std::string::npos, text.find("\r\nSerial Number:          10:0")) << text;
            // The user's line says why and names that certificate.
            const char *refusal = SSL_GetRefusal(client.c);
            ASSERT_NE(nullptr, refusal);
            const std::string line = refusal;
            EXPECT_EQ(0u, line.find(std::string("Bad Certificate from server. Couldn't "
                                                "Authenticate. ") +
                                    c.detail + ". Certificate: \""))
                << line;
            EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << line;
            const std::string cert = c.cert;
            // Matched as a beginning, so more name parts may follow. For evil_last the summary
            // lists the most specific name first: evil.example, the last in the certificate, and
            // then localhost.
            const std::string subject =
                chain             ? (cert == "via_old" ? "Old" : "New") + std::string(" Issuing CA")
                : cert == "other" ? "other.example"
                : cert == "evil_last" ? "evil.example, CN = localhost"
                : cert == "long"      ? std::string(63, 'a')
                                      : "localhost";
            EXPECT_NE(std::string::npos, line.find("Certificate: \"CN = " + subject)) << line;
            // A chain fault names the intermediate certificate, whose issuer is Test Root. A
            // refused via_inter names the server's own certificate, whose issuer is Test Issuing
            // CA.
            EXPECT_NE(std::string::npos,
                      line.find(std::string("\", issued by \"CN = ") +
                                (c.cert == std::string("lost")        ? "Stranger Root"
                                 : c.cert == std::string("via_inter") ? "Test Issuing CA"
                                                                      : "Test Root")))
                << line;
            EXPECT_NE(std::string::npos, line.find(" GMT to ")) << line;
            // The refusal ends GetServerHello before it sets the master key state, so the refused
            // server has been sent no key material.
            EXPECT_EQ(0u, Events(server, "client-master-key").size());
        }
        SSL_CleanUp();
    }
}

// Names as long as a server likes are cut in the user's line, which keeps
// to one line that a connect failure's reason holds whole.
TEST_F(Engine, ARefusalNamesALongCertificateInOneLineThatFitsTheReason) {
    Server server;
    ASSERT_TRUE(server.Start("wordy")) << server.Output();
    StartEngine();
    Client client;
    EXPECT_EQ(SslStatus::Failed, client.Handshake(server.port));
    const char *refusal = SSL_GetRefusal(client.c);
    ASSERT_NE(nullptr, refusal);
    const std::string line = refusal;
    EXPECT_EQ(0u, line.find("Bad Certificate from server. Couldn't Authenticate. Certificate was "
                            "issued to another server. Certificate: \"CN = wordy.example, O = "))
        << line;
    // The long subject is cut with three dots inside its quotes, while the issuer and the dates
    // after it are still there: the name is shortened, not the end of the line.
    EXPECT_NE(std::string::npos, line.find("...\", issued by \"CN = Test Root, O = Ostrel Test, "
                                           "C = US\", valid from "))
        << line;
    // Strictly less, so that the terminating null also fits in a buffer of NET_REASON_SIZE.
    EXPECT_LT(line.size(), size_t{NET_REASON_SIZE});
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << line;
}

TEST_F(Engine, TheBuiltInRootTrustsNoneOfTheTestCertificates) {
    // Done before StartEngine. The same certificate is accepted in the tests that keep the
    // variable, so the refusal below comes from the change of root.
    env.Unset(SSLCERT_RootFileVariable);
    Server server;
    ASSERT_TRUE(server.Start("good")) << server.Output();
    StartEngine();
    Client client;
    EXPECT_EQ(SslStatus::Failed, client.Handshake(server.port));
    EXPECT_NE(std::string::npos,
              std::string(SSL_GetLastError()).find("unknown certificate authority"));
}

}  // namespace
