/*
 * Tests the mail handler from address parsing up to whole dialogues. SMTP_Recipients is checked
 * directly; the other tests drive requests through SmtpTest::Send, which returns what the start of
 * the request gave, while the later outcome lands in the Recorder. One real mail server shows that
 * a message arrives intact, and the Scripted server plays fixed replies to reach each refusal and
 * to log the exact commands.
 */
#include "protocols/smtp.h"

#include <gtest/gtest.h>

#include <string>

#include "protocols/http_harness.h"
#include "protocols/smtppeer.h"
#include "runtime/bytebuf.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/stream.h"

using httptest::Headers;
using httptest::Recorder;

namespace {

// Covers names with brackets, inner spaces, comments, several headers and headers that give
// nothing. In the "(unclosed" case, To is lost but Cc still counts, because a bad header empties
// the list without ending the search.
TEST(SmtpAddresses, TakenFromToCcAndBccInReverseOrder) {
    const struct {
        Headers headers;
        const char *recipients;  // nullptr: none could be taken
    } cases[] = {
        {{{"To", "Jo Doe <jo@x.example>"}}, "jo@x.example\n"},
        {{{"To", "jo @ x . example"}}, "jo@x.example\n"},
        {{{"To", "jo@x.example (Jo Doe)"}}, "jo@x.example\n"},
        {{{"To", "a@x, b@x"}, {"Cc", "c@x"}}, "c@x\nb@x\na@x\n"},
        {{{"To", "a@x"}, {"Cc", "c@x"}, {"Bcc", "hidden@x"}}, "hidden@x\nc@x\na@x\n"},
        {{{"To", "a@x (unclosed"}, {"Cc", "c@x"}}, "c@x\n"},
        {{{"To", ", ,"}}, nullptr},
        {{{"Subject", "no one"}}, nullptr},
    };
    for (const auto &c : cases) {
        HeaderList *list = nullptr;
        // Headers are added in the order written in the table, one list per case.
        for (const auto &h : c.headers) HDR_Add(&list, h.first.c_str(), h.second.c_str(), -1);
        char *text = SMTP_Recipients(list);
        if (c.recipients) {
            EXPECT_STREQ(text, c.recipients) << c.headers[0].second;
        } else {
            EXPECT_EQ(text, nullptr) << c.headers[0].second;
        }
        MEM_Free(text);
        HDR_Free(list);
    }
}

// Sets the handler up anew for each test, on top of the network and buffers of HttpTest.
class SmtpTest : public httptest::HttpTest {
  protected:
    void SetUp() override {
        // The base class has to come first, because the pool passed to the handler is ready only
        // after it. The handler keeps the pool pointer, not the pair, so a local array will do.
        HttpTest::SetUp();
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(SMTP_HandlerEntry.InitializeHandler(9, pair, nullptr, 0), 1);
    }
    void TearDown() override {
        // Reverse order of SetUp: the handler lets go of the pool before the base class takes it
        // down.
        SMTP_HandlerEntry.TerminateHandler(9, 0);
        HttpTest::TearDown();
    }
    // Sends a message with the headers and (unless null) the body.
    int Send(Recorder &r, int port, const Headers &headers, const char *body) {
        // The stream reads from these bytes, so they are destroyed only after the load is over and
        // the stream is freed.
        ByteBuffer bytes;
        BBUF_Init(&bytes);
        void *stream = nullptr;
        const API_Upload *memory = STREAM_GetMemoryOps();
        std::vector<ParmEntry> extra;
        // A null body adds no upload entry at all, which is not the same as an empty body: the
        // handler then goes from the header straight to the final dot.
        if (body) {
            BBUF_AppendBytes(&bytes, body, int(strlen(body)));
            memory->Open(&stream, &bytes);
            extra.push_back({API_ID_UPLOAD, memory, stream});
        }
        int rc = Load(r, "smtp://127.0.0.1:" + std::to_string(port) + "/", 0, headers, "PUT", extra,
                      &SMTP_UrlApi);
        // The handler closes the stream, but freeing it is left to its owner here.
        if (stream) memory->Free(stream);
        BBUF_Destroy(&bytes);
        return rc;
    }
};

// On the wire ".first" goes out as "..first" and "..second" as "...second"; the server takes the
// extra dot off again, so the text must come back as written. The blind copy shows up among the
// recipients but not in the header.
TEST_F(SmtpTest, AMessageArrivesWithItsRecipientsHeadersAndBody) {
    smtppeer::Aiosmtpd server;
    ASSERT_TRUE(server.Start());
    Recorder r;
    ASSERT_EQ(Send(r, server.port,
                   {{"From", "me@here.example"},
                    {"To", "Ann <ann@x.example>, bob@x.example"},
                    {"Cc", "cy@x.example"},
                    {"Bcc", "secret@x.example"},
                    {"Subject", "dots"}},
                   // Dots at line starts, bare LFs, a block boundary in the middle.
                   ".first\n..second\nmiddle . dot\n.\nlast line"),
              1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.statuses.back(), "Message sent");
    EXPECT_EQ(r.begins, 0);  // nothing to show
    EXPECT_EQ(server.Messages(),
              "From: me@here.example\n"
              "To: Ann <ann@x.example>, bob@x.example\n"
              "Cc: cy@x.example\n"
              "Subject: dots\n"
              "X-MailFrom: me@here.example\n"
              "X-RcptTo: secret@x.example, cy@x.example, bob@x.example, ann@x.example\n"
              "--\n"
              ".first\n..second\nmiddle . dot\n.\nlast line\n==\n");

    // A long body with a dot after every block boundary.
    std::string body;
    // The 3000 lines make 31890 bytes, so at least 16 blocks of 2048 are needed. This checks that
    // the line state carries over from one block to the next.
    for (int i = 0; i < 3000; i++) body += ".line " + std::to_string(i) + "\n";
    Recorder big;
    ASSERT_EQ(Send(big, server.port, {{"From", "me@here.example"}, {"To", "ann@x.example"}},
                   body.c_str()),
              1);
    EXPECT_EQ(big.result, 1);
    std::string messages = server.Messages("From");
    // The marks on both sides pin the start and end of the body, so a lost or added byte at either
    // edge fails too.
    EXPECT_NE(messages.find("--\n" + body + "=="), std::string::npos) << messages.substr(0, 300);
}

// These requests are refused before any step exists, so nothing has to listen on port 25 and the
// code comes back from the start call itself.
TEST_F(SmtpTest, WithoutSenderOrRecipientNothingStarts) {
    Recorder r;
    EXPECT_EQ(Send(r, 25, {{"To", "a@x"}}, "x"), SMTP_NO_SENDER);
    // The comment without end empties the list, and no other header fills it again.
    EXPECT_EQ(Send(r, 25, {{"From", "me@x"}, {"To", "(broken"}}, "x"), SMTP_NO_RECIPIENT);
    EXPECT_EQ(Send(r, 25, {{"From", "me@x"}}, nullptr), SMTP_NO_RECIPIENT);
    UrlRequest request{};
    STR_CopyN(request.url, "http://h/", sizeof request.url);
    // The entry list must not be empty, or the start would fail before it looks at the URL. It
    // needs no request API, because the scheme is refused earlier than that is checked.
    ParmEntry parm = {API_ID_NET, &TCP_NetApi, net};
    request.parms = &parm;
    request.parm_count = 1;
    void *out = nullptr;
    EXPECT_EQ(SMTP_UrlApi.StartRequest(&request, 0, &out), RC_BAD_ARGUMENT);
}

// A server of the test's own that answers each command with the next canned
// reply and logs what it receives.
struct Scripted {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;
    // Replies are separated by "|", and a backslash followed by n inside one becomes a line break,
    // which makes multi-line replies. After a reply starting with 354 the script reads on to the
    // line with the single dot before it answers again. It closes the connection when the replies
    // run out.
    bool Start(const std::string &replies) {
        testpeers::WriteFile(
            dir.File("server.py"),
            "import socket, sys\n"
            "srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "srv.bind(('127.0.0.1', int(sys.argv[1]))); srv.listen(4)\n"
            "replies = sys.argv[3].split('|')\n"
            "def serve(s):\n"
            "    f = s.makefile('rb'); log = open(sys.argv[2] + '/log', 'ab')\n"
            "    s.sendall(b'220 hi\\r\\n'); data = False\n"
            "    for reply in replies:\n"
            "        while True:\n"
            "            line = f.readline()\n"
            "            if not line: break\n"
            "            log.write(line); log.flush()\n"
            "            if not data or line == b'.\\r\\n': break\n"
            "        if not line: break\n"
            "        data = reply.startswith('354')\n"
            "        s.sendall(reply.encode().replace(b'\\\\n', b'\\r\\n') + b'\\r\\n')\n"
            "while True:\n"
            "    s, _ = srv.accept()\n"
            "    # A client gone early (the start-up probe) must not end the server.\n"
            "    try: serve(s)\n"
            "    except OSError: pass\n"
            "    s.close()\n");
        testpeers::Own(dir.path);
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            return testpeers::Spawn({testsupport::kPython3, dir.File("server.py"),
                                     std::to_string(p), dir.path, replies},
                                    dir.File("out"));
        });
        return pid > 0;
    }
    std::string Log() const { return testpeers::ReadFile(dir.File("log")); }
    // Ends the server with the scope, so each case has a process and a log of its own.
    ~Scripted() { testpeers::Stop(pid); }
};

// Each list of replies stops where the client should give up, and the last status text shows which
// state ended the dialogue. For a refused recipient or message that is the specific text, which
// Finish must not replace.
TEST_F(SmtpTest, RepliesDecideEveryStepAndTheFinalDotDecidesSuccess) {
    const struct {
        const char *name;
        const char *replies;
        int result;
        const char *status;
    } cases[] = {
        {"multi-line replies",
         "250-one\\n250-two\\n250 three|250 ok|250 ok|354 go|250 queued|221 bye", 1,
         "Message sent"},
        {"message rejected after the dot", "250 hi|250 ok|250 ok|354 go|554 no thanks|221 bye",
         SMTP_REFUSED_DATA, "ERROR: The mail server did not accept the message"},
        {"HELO refused", "500 who", SMTP_REFUSED_RECIPIENT,
         "ERROR: Message not sent: the mail server 127.0.0.1:PORT refused the greeting or a "
         "recipient. Error code -1102."},
        {"sender refused", "250 hi|553 no", SMTP_REFUSED_SENDER,
         "ERROR: Message not sent: the mail server 127.0.0.1:PORT refused the sender's address. "
         "Error code -1103."},
        {"unknown user", "250 hi|250 ok|550 unknown", SMTP_REFUSED_RECIPIENT,
         "ERROR: a@x - user unknown"},
        {"bad address", "250 hi|250 ok|501 syntax", SMTP_REFUSED_RECIPIENT,
         "ERROR: a@x - invalid address"},
        {"DATA refused", "250 hi|250 ok|250 ok|451 later", SMTP_REFUSED_DATA,
         "ERROR: Message not sent: the mail server 127.0.0.1:PORT did not accept the message. "
         "Error code -1104."},
    };
    for (const auto &c : cases) {
        Scripted s;
        ASSERT_TRUE(s.Start(c.replies)) << c.name;
        Recorder r;
        // Starting succeeds even in the refused cases, because the refusal comes later and is seen
        // in r.result.
        ASSERT_EQ(Send(r, s.port, {{"From", "me@x"}, {"To", "a@x"}}, "body\n"), 1) << c.name;
        EXPECT_EQ(r.result, c.result) << c.name;
        ASSERT_FALSE(r.statuses.empty());
        std::string status = c.status;
        // The port is known only once the server runs, so the four letters PORT in the expected
        // text are replaced here.
        const size_t port = status.find("PORT");
        if (port != std::string::npos) status.replace(port, 4, std::to_string(s.port));
        EXPECT_EQ(r.statuses.back(), status) << c.name;
    }
    // A server that cannot be reached says so, with its address.
    Recorder refused;
    // Relies on nothing listening on port 1. The failed connection is noticed in kGreeting, which
    // gives RC_CONNECT_FAILURE.
    ASSERT_EQ(Send(refused, 1, {{"From", "me@x"}, {"To", "a@x"}}, "body\n"), 1);
    EXPECT_EQ(refused.result, RC_CONNECT_FAILURE);
    ASSERT_FALSE(refused.statuses.empty());
    EXPECT_EQ(refused.statuses.back(),
              "ERROR: Message not sent: could not connect to the mail server 127.0.0.1:1. Error "
              "code -13.");
    // The exact dialogue of a message without body.
    Scripted s;
    // Seven replies for HELO, MAIL FROM, two RCPT TO, DATA, the message and QUIT.
    ASSERT_TRUE(s.Start("250 hi|250 ok|250 ok|250 ok|354 go|250 queued|221 bye"));
    Recorder r;
    ASSERT_EQ(Send(r, s.port, {{"From", "me@x"}, {"To", "a@x"}, {"Bcc", "b@x"}}, nullptr), 1);
    EXPECT_EQ(r.result, 1);
    // The server writes its log in another process, so the QUIT line may appear only after Send
    // has returned.
    ASSERT_TRUE(
        testpeers::RunUntil([&] { return s.Log().find("QUIT") != std::string::npos; }, 3000));
    // The blind copy is named first and is missing from the header. The header's blank line
    // already ends in LF, so the dot follows without another line break.
    EXPECT_EQ(s.Log(),
              "HELO localhost\r\nMAIL FROM:<me@x>\r\nRCPT TO:<b@x>\r\nRCPT TO:<a@x>\r\nDATA\r\n"
              "From: me@x\r\nTo: a@x\r\n\r\n.\r\nQUIT\r\n");
}

}  // namespace
