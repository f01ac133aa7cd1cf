/*
 * Checks the FTP client at three depths: URL and command-line building from tables, reply parsing
 * on a bare request record, and whole requests run against pyftpdlib, vsftpd and a scripted peer.
 * The fixtures build on one another: FtpTest hands the handler its pool, and the server fixtures
 * then write their files and start the server. A request goes through Get or Put into Load, which
 * starts it and fills a Recorder. Two results must be told apart: the value returned by Get is the
 * start code (1 started, 2 handed to another handler, negative refused), while Recorder::result is
 * how a started request ended.
 */
#include "protocols/ftp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "protocols/ftpclient.h"
#include "protocols/ftppeers.h"
#include "protocols/http_harness.h"
#include "runtime/bytebuf.h"
#include "runtime/mem.h"
#include "runtime/stream.h"
#include "runtime/url.h"

using httptest::Find;
using httptest::Has;
using httptest::Recorder;

namespace {

// Rows whose rc is not 1 leave the other columns empty, because the loop stops at the code and
// does not look at the record.
TEST(FtpParseUrl, SplitsUserHostPortPathAndType) {
    const struct {
        const char *url;
        int rc;
        const char *user;
        const char *password;  // nullptr: none given
        const char *host;
        int port;
        const char *path;
        char type;
    } cases[] = {
        {"ftp://h", 1, "anonymous", nullptr, "h", 21, "/", 0},
        {"ftp://h/", 1, "anonymous", nullptr, "h", 21, "", 0},
        {"ftp://h:2121/pub/a%20b.txt", 1, "anonymous", nullptr, "h", 2121, "pub/a b.txt", 0},
        {"ftp://alice@h/x", 1, "alice", nullptr, "h", 21, "x", 0},
        {"ftp://alice:p%40ss@h/x", 1, "alice", "p@ss", "h", 21, "x", 0},
        {"ftp://alice:@h/", 1, "alice", "", "h", 21, "", 0},
        // The user part ends at its last '@'.
        {"ftp://u:p@ss@h/x", 1, "u", "p@ss", "h", 21, "x", 0},
        {"ftp://u@x:p@ss@h:2121/", 1, "u@x", "p@ss", "h", 2121, "", 0},
        {"ftp://h/pub/;type=d", 1, "anonymous", nullptr, "h", 21, "pub/", 'd'},
        {"ftp://h/a;type=A", 1, "anonymous", nullptr, "h", 21, "a", 'A'},
        {"ftp://h/a;type=x", 1, "anonymous", nullptr, "h", 21, "a", 0},
        {"FTP://h/;type=d", 1, "anonymous", nullptr, "h", 21, "", 'd'},
        // The host ends at the first '/', '?' or '#': a type written into
        // it leaves no host to read, and nor does a URL without "//".
        {"ftp://h;type=d", RC_UNREADABLE_ADDRESS, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp:/h/x", RC_UNREADABLE_ADDRESS, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp://h/a?b#c", 1, "anonymous", nullptr, "h", 21, "a?b", 0},
        // An '@' in the path is part of a file name, not a user.
        {"ftp://h/mail/bob@example.org", 1, "anonymous", nullptr, "h", 21, "mail/bob@example.org",
         0},
        {"http://h/", -1, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp://h:0/", RC_UNREADABLE_ADDRESS, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp://h:99999/", RC_UNREADABLE_ADDRESS, nullptr, nullptr, nullptr, 0, nullptr, 0},
        // Line ends and NUL would write commands of their own.
        {"ftp://h/a%0d%0aDELE%20b", RC_INVALID_URL, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp://h/a%00b", RC_INVALID_URL, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp://u%0aX:p@h/", RC_INVALID_URL, nullptr, nullptr, nullptr, 0, nullptr, 0},
        {"ftp://u:p%0d@h/", RC_INVALID_URL, nullptr, nullptr, nullptr, 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        FtpUrl u;
        ASSERT_EQ(FTP_ParseURL(Url(c.url), &u), c.rc) << c.url;
        // A row that is meant to fail ends here, so the fields of u are neither compared nor freed
        // for it.
        if (c.rc != 1) continue;
        EXPECT_STREQ(u.user, c.user) << c.url;
        // No password and an empty one are different answers: "alice@" must give NULL, which lets
        // a remembered password apply, while "alice:@" must give "".
        if (c.password) {
            EXPECT_STREQ(u.password, c.password) << c.url;
        } else {
            EXPECT_EQ(u.password, nullptr) << c.url;
        }
        EXPECT_STREQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_STREQ(u.path, c.path) << c.url;
        EXPECT_EQ(u.type, c.type) << c.url;
        FTP_FreeUrl(&u);
    }
}

// The two functions are tested as a chain, since the word made by the first is the input of the
// second. GET stays "GET" as a word and turns into "RETR" in the line; type d makes "CLST", which
// becomes "CWD". Words without a mapping, such as DELE, pass through both.
TEST(FtpCommands, MethodAndPathMakeOneCommandLine) {
    // needs_path matters where the path is empty: with 1 the line becomes "RETR /", with 0 the
    // command stands alone as "CWD" and CR LF.
    const struct {
        const char *method;
        char type;
        const char *path;
        int needs_path;
        const char *word;
        const char *line;
    } cases[] = {
        {nullptr, 0, "pub/a.txt", 1, "GET", "RETR pub/a.txt\r\n"},
        {"GET", 0, "", 1, "GET", "RETR /\r\n"},
        {"GET", 'd', "pub", 1, "CLST", "CWD pub\r\n"},
        {nullptr, 'D', "", 0, "CLST", "CWD\r\n"},
        {"PUT", 0, "in/up.txt", 1, "STOR", "STOR in/up.txt\r\n"},
        {"POST", 0, "x", 0, "POST", "POST x\r\n"},
        {"DELE", 0, "x", 0, "DELE", "DELE x\r\n"},
        {"NLST", 0, "", 1, "NLST", "NLST /\r\n"},
    };
    for (const auto &c : cases) {
        char *word = FTP_MethodToCommand(c.method, c.type);
        EXPECT_STREQ(word, c.word);
        char *line = FTP_BuildCommand(word, c.path, c.needs_path);
        EXPECT_STREQ(line, c.line);
        // Both calls return new strings, and the line does not take over the word, so the two are
        // freed separately.
        MEM_Free(word);
        MEM_Free(line);
    }
}

// These helpers need no connection. A zeroed record is enough because they touch nothing in it but
// server_type.
TEST(FtpReplies, ServerTypeFromSystAndPwdAndThePassivePort) {
    FTP_Request r{};
    const struct {
        const char *syst;
        int known;
        int type;
    } syst[] = {
        {"215 UNIX Type: L8\r\n", 1, FTP_UNIX},
        {"215 UNIX Type: L8MAC-OSMachTen\r\n", 1, FTP_MACHTEN},
        {"215 VMS V5.5\r\n", 1, FTP_VMS},
        {"215 VM/CMS\r\n", 1, FTP_CMS},
        {"215 Windows_NT\r\n", 1, FTP_WINDOWS_NT},
        {"215 MAC-OS TCP/ConnectII\r\n", 1, FTP_TCPC},
        {"215 NETWARE\r\n", 0, FTP_UNKNOWN},
        {"215 X", 0, FTP_UNKNOWN},
    };
    for (const auto &c : syst) {
        // A SYST text that is not recognised leaves server_type as it was, so without this reset
        // the NETWARE row would still show the type of the row before it.
        r.server_type = FTP_UNKNOWN;
        EXPECT_EQ(FTP_DetectServerType(&r, c.syst), c.known) << c.syst;
        EXPECT_EQ(r.server_type, c.type) << c.syst;
    }
    // The column "before" is what SYST left behind. A path starting with '/' means UNIX unless the
    // type was TCPC, which becomes VARN; a closing ']' means VMS; a reply without quotes means
    // GENERIC; and "A1" fits no rule, so CMS stays.
    const struct {
        int before;
        const char *pwd;
        int type;
    } pwd[] = {
        {FTP_UNKNOWN, "257 \"/home\" is current\r\n", FTP_UNIX},
        {FTP_TCPC, "257 \"/\"\r\n", FTP_VARN},
        {FTP_UNKNOWN, "257 \"DISK$USER:[ME]\"\r\n", FTP_VMS},
        {FTP_UNKNOWN, "257 current directory\r\n", FTP_GENERIC},
        {FTP_CMS, "257 \"A1\"\r\n", FTP_CMS},
    };
    for (const auto &c : pwd) {
        r.server_type = c.before;
        FTP_ApplyPwdRule(&r, c.pwd);
        EXPECT_EQ(r.server_type, c.type) << c.pwd;
    }
    // The last two numbers are the high and low byte of the port: 4 * 256 + 1 = 1025.
    EXPECT_EQ(FTP_ParsePasvReply("227 Entering Passive Mode (10,0,0,1,4,1)\r\n"), 1025);
    EXPECT_EQ(FTP_ParsePasvReply("227 =127,0,0,1,117,48\r\n"), 117 * 256 + 48);
    // One number short: with the reply code there are six where seven are needed. The next case
    // has all seven but gives port 0, which cannot be connected to.
    EXPECT_EQ(FTP_ParsePasvReply("227 (10,0,0,1,4)\r\n"), -1);
    EXPECT_EQ(FTP_ParsePasvReply("227 (1,2,3,4,0,0)\r\n"), -1);
}

// The handlers over real tcp, the shared pool and a recording conductor.
class FtpTest : public httptest::HttpTest {
  protected:
    // The base set-up runs first because the inherited pool goes into the pair that
    // InitializeHandler takes.
    void SetUp() override {
        HttpTest::SetUp();
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(FTP_HandlerEntry.InitializeHandler(7, pair, nullptr, 0), 1);
    }
    // The reverse order of SetUp: the handler lets go before the base class clears up what it was
    // using.
    void TearDown() override {
        FTP_HandlerEntry.TerminateHandler(7, 0);
        HttpTest::TearDown();
    }
    // Starts the request with no flags and no extra headers. The return value is the start code,
    // so a test asserts on it first and then reads r.result.
    int Get(Recorder &r, const std::string &url, const char *method = "GET",
            const std::vector<ParmEntry> &extra = {}) {
        return Load(r, url, 0, {}, method, extra, &FTP_UrlApi);
    }
    // Puts a body through a memory stream.
    int Put(Recorder &r, const std::string &url, const std::string &body) {
        // The request reads the stream while it runs, so the stream and the bytes under it are
        // released after Get has come back, the stream before the bytes.
        ByteBuffer bytes;
        BBUF_Init(&bytes);
        BBUF_AppendBytes(&bytes, body.data(), int(body.size()));
        void *stream = nullptr;
        const API_Upload *memory = STREAM_GetMemoryOps();
        memory->Open(&stream, &bytes);
        // The upload travels as one parameter entry: the operations as its table and the open
        // stream as its context. FTP_NewRequest ignores the entry when either is missing.
        int rc = Get(r, url, "PUT", {{API_ID_UPLOAD, memory, stream}});
        memory->Free(stream);
        BBUF_Destroy(&bytes);
        return rc;
    }
};

class FtpPyftpdlib : public FtpTest {
  protected:
    // The files are put in place before the server starts. Anonymous requests see what is under
    // Pub, and a login as alice sees Alice.
    void SetUp() override {
        FtpTest::SetUp();
        testpeers::WriteFile(server.Pub() + "/readme.txt", "hello ftp\n");
        mkdir((server.Pub() + "/sub dir").c_str(), 0755);
        testpeers::WriteFile(server.Pub() + "/sub dir/inner.txt", "inner\n");
        testpeers::WriteFile(server.Alice() + "/alice.txt", "for alice\n");
        // 50000 bytes span many blocks. The alphabet repeats every 26 bytes and 4096 leaves a
        // remainder of 14 when divided by 26, so two swapped 4096-byte blocks would show up in the
        // comparison.
        std::string big;
        for (int i = 0; i < 50000; i++) big += char('a' + i % 26);
        testpeers::WriteFile(server.Pub() + "/big.bin", big);
        ASSERT_TRUE(server.Start());
    }
    ftppeers::PyFtpd server;
};

TEST_F(FtpPyftpdlib, RetrievesAFileWhole) {
    Recorder r;
    ASSERT_EQ(Get(r, server.Url("/readme.txt")), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "hello ftp\n");
    EXPECT_EQ(r.endStatus, 1);
    EXPECT_EQ(Find(r.response, "X-URL"), server.Url("/readme.txt"));
    EXPECT_EQ(Find(r.response, "Ftp-Command"), "RETR");
    EXPECT_EQ(Find(r.response, "FTP-Server-Type"), "UNIX");
    // A plain file gets no Content-Type from the client; SetListHeaders adds one for listings
    // alone.
    EXPECT_FALSE(Has(r.response, "Content-Type"));
    EXPECT_EQ(r.statuses.front(), "Logging onto ftp server");

    Recorder big;
    ASSERT_EQ(Get(big, server.Url("/big.bin")), 1);
    EXPECT_EQ(big.result, 1);
    EXPECT_EQ(big.body, testpeers::ReadFile(server.Pub() + "/big.bin"));
    // One write carries one block at most, so 50000 bytes need at least 50000 / 4096 = 12 writes.
    // Fewer would mean the body was collected instead of streamed.
    EXPECT_GE(big.writes, 50000 / 4096);
}

// The first three paths start as a RETR, which the server refuses with 550, and the client then
// tries CWD and LIST. The last one says ;type=d and goes to CWD at once. The four requests must
// look alike afterwards, which is why Ftp-Command has to read LIST and not the command tried
// first.
TEST_F(FtpPyftpdlib, ADirectoryFallsBackFromRetrToAListing) {
    for (const char *path : {"/", "", "/sub%20dir/", "/sub%20dir;type=d"}) {
        Recorder r;
        ASSERT_EQ(Get(r, server.Url(path)), 1) << path;
        EXPECT_EQ(r.result, 1) << path;
        EXPECT_EQ(Find(r.response, "Content-Type"), "application/x-ftp-list") << path;
        EXPECT_EQ(Find(r.response, "Ftp-Command"), "LIST") << path;
        // The two root paths must show the root entries, and the two paths into "sub dir" the file
        // inside it. This catches a LIST sent without the CWD having taken effect.
        if (std::string(path).find("sub") == std::string::npos) {
            EXPECT_NE(r.body.find("readme.txt"), std::string::npos) << r.body;
            EXPECT_NE(r.body.find("sub dir"), std::string::npos) << r.body;
        } else {
            EXPECT_NE(r.body.find("inner.txt"), std::string::npos) << r.body;
        }
    }
    // An empty directory is still a listing (an empty file shows nothing).
    mkdir((server.Pub() + "/empty").c_str(), 0755);
    testpeers::WriteFile(server.Pub() + "/empty.txt", "");
    Recorder empty;
    ASSERT_EQ(Get(empty, server.Url("/empty/")), 1);
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.begins, 1);
    EXPECT_EQ(Find(empty.response, "Content-Type"), "application/x-ftp-list");
    EXPECT_EQ(empty.body, "");
    Recorder nothing;
    ASSERT_EQ(Get(nothing, server.Url("/empty.txt")), 1);
    EXPECT_EQ(nothing.result, 1);
    // The file ended before its first byte, so the sink was not opened, yet the request still
    // counts as a success.
    EXPECT_EQ(nothing.begins, 0);
}

TEST_F(FtpPyftpdlib, UploadsThroughPutAndLandsOnDisk) {
    // The lines add up to 108890 bytes, far more than one block. They end in CR LF so that a
    // line-end conversion on the way would change the stored file.
    std::string body;
    for (int i = 0; i < 10000; i++) body += "line " + std::to_string(i) + "\r\n";
    Recorder r;
    ASSERT_EQ(Put(r, server.Url("/up.txt"), body), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.begins, 0);  // an upload shows nothing
    EXPECT_EQ(testpeers::ReadFile(server.Pub() + "/up.txt"), body);

    // STOR without a body has nothing to send.
    Recorder none;
    // The start succeeds because the lack of a body is noticed later, when the server has accepted
    // STOR and the client looks for something to send.
    ASSERT_EQ(Get(none, server.Url("/none.txt"), "PUT"), 1);
    EXPECT_EQ(none.result, RC_BAD_INPUT_STREAM);
}

// The steps depend on their order: the first request stores alice's password, the second can log
// in only because of it, and the third shows that a password written in the URL wins over the
// stored one.
TEST_F(FtpPyftpdlib, LogsInWithUserAndPasswordAndRemembersThePassword) {
    Recorder r;
    ASSERT_EQ(Get(r, server.Url("/alice.txt", "alice:secret@")), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "for alice\n");
    // A link naming only the user logs in with the password given before.
    Recorder again;
    ASSERT_EQ(Get(again, server.Url("/alice.txt", "alice@")), 1);
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.body, "for alice\n");

    Recorder refused;
    ASSERT_EQ(Get(refused, server.Url("/alice.txt", "alice:wrong@")), 1);
    EXPECT_EQ(refused.result, RC_FTP_LOGIN_REFUSED);
    // The sink is opened after a login and a first block, so a refused login must not have begun a
    // document.
    EXPECT_EQ(refused.begins, 0);
    // The error page quotes the server's refusal.
    EXPECT_EQ(refused.failureReason.rfind("The FTP server refused the login: 530 ", 0), 0u)
        << refused.failureReason;
}

// A password holding '@' logs in whole, written as it is or escaped; its
// listing links name the user alone.
TEST_F(FtpPyftpdlib, APasswordHoldingAnAtLogsInWhole) {
    testpeers::WriteFile(server.Bob() + "/bob.txt", "for bob\n");
    // "%40" is '@' and "%6F" is 'o', so the three spellings name the same user and password.
    for (const char *user : {"bob:p@ss@", "bob:p%40ss@", "b%6Fb:p%40ss@"}) {
        Recorder r;
        ASSERT_EQ(Get(r, server.Url("/bob.txt", user)), 1) << user;
        EXPECT_EQ(r.result, 1) << user;
        EXPECT_EQ(r.body, "for bob\n") << user;
    }
    // Emptying the store makes the listing depend on the password in its own URL and not on one
    // kept from the loop above.
    FTP_ForgetPasswords();
    Recorder list;
    ASSERT_EQ(Get(list, server.Url("/", "bob:p@ss@")), 1);
    EXPECT_EQ(list.result, 1);
    EXPECT_EQ(Find(list.response, "Content-Type"), "application/x-ftp-list");
    EXPECT_NE(list.body.find("bob.txt"), std::string::npos) << list.body;
    // The password cut at its first '@' is refused.
    Recorder cut;
    ASSERT_EQ(Get(cut, server.Url("/bob.txt", "bob:p@")), 1);
    EXPECT_EQ(cut.result, RC_FTP_LOGIN_REFUSED);
}

// DELE has no data connection, so the server's reply text becomes the document. POST reaches the
// server unchanged as a command word and is refused there.
TEST_F(FtpPyftpdlib, OtherCommandsAnswerWithTheirReplyOrFail) {
    testpeers::WriteFile(server.Pub() + "/gone.txt", "x");
    testpeers::Own(server.Pub() + "/gone.txt");
    Recorder dele;
    ASSERT_EQ(Get(dele, server.Url("/gone.txt"), "DELE"), 1);
    EXPECT_EQ(dele.result, 1);
    EXPECT_EQ(Find(dele.response, "Content-Type"), "text/plain");
    EXPECT_EQ(dele.body.compare(0, 4, "250 "), 0) << dele.body;
    // The reply alone proves little; the file must also be gone from the disk.
    struct stat info;
    EXPECT_NE(stat((server.Pub() + "/gone.txt").c_str(), &info), 0);

    Recorder post;
    ASSERT_EQ(Get(post, server.Url("/readme.txt"), "POST"), 1);
    EXPECT_EQ(post.result, RC_FTP_UNEXPECTED_REPLY);

    Recorder missing;
    // RETR is answered with 550, and so is the CWD tried next. A second refusal ends the request,
    // and the failure text quotes that last reply.
    ASSERT_EQ(Get(missing, server.Url("/no-such-file")), 1);
    EXPECT_EQ(missing.result, RC_FTP_UNEXPECTED_REPLY);
    EXPECT_EQ(missing.begins, 0);
    EXPECT_EQ(missing.failureReason.rfind("The FTP server answered: 550 ", 0), 0u)
        << missing.failureReason;
}

TEST_F(FtpPyftpdlib, CancelDuringTheTransferEndsTheSinkWithAbort) {
    Recorder r;
    // The held write keeps the transfer unfinished, and the idle condition lets Load return after
    // the first write. Together they leave a live request to cancel.
    r.holdOnWrite = true;
    idle = [&] { return r.writes > 0; };
    ASSERT_EQ(Get(r, server.Url("/big.bin")), 1);
    ASSERT_EQ(r.writes, 1);
    UrlProgress progress{};
    // The call reports the new status at once, but the request is not over: its step still has to
    // run, take the cancel and end the sink. That is why the test keeps running until completed is
    // set.
    EXPECT_EQ(FTP_UrlApi.CancelRequest(r.handle, &progress), 1);
    EXPECT_EQ(progress.status, RC_ABORTED);
    ASSERT_TRUE(testpeers::RunUntil([&] { return r.completed; }));
    EXPECT_EQ(r.result, RC_ABORTED);
    EXPECT_EQ(r.endStatus, RC_ABORTED);
}

// A hand-off opens no FTP connection. Get returns 2, and the conductor receives one redirect whose
// address is the proxy followed by the complete ftp: URL, with the original kept in X-URL.
TEST_F(FtpPyftpdlib, AProxyHandsTheRequestToHttpThroughSquid) {
    ftppeers::Squid squid;
    ASSERT_TRUE(squid.Start());
    ASSERT_EQ(FTP_OptionsApi.SetOption("ftp_proxy_host", "127.0.0.1"), 1);
    ASSERT_EQ(FTP_OptionsApi.SetOption("ftp_proxy_port", std::to_string(squid.port).c_str()), 1);
    Recorder handed;
    const std::string url = server.Url("/big.bin");
    const std::string content = testpeers::ReadFile(server.Pub() + "/big.bin");
    EXPECT_EQ(Get(handed, url), 2);
    ASSERT_EQ(handed.redirects.size(), 1u);
    const httptest::Redirected &next = handed.redirects[0];
    EXPECT_EQ(next.url, "http://127.0.0.1:" + std::to_string(squid.port) + "/" + url);
    EXPECT_EQ(Find(next.headers, "X-URL"), url);
    // Masking leaves other flags out of the comparison. URL_NO_PROXY has to be among the three, or
    // the new request could be sent to a proxy again.
    EXPECT_EQ(next.flags & (URL_ADDRESSES_PROXY | URL_USE_X_URL | URL_NO_PROXY),
              uint32_t(URL_ADDRESSES_PROXY | URL_USE_X_URL | URL_NO_PROXY));

    // As the conductor would: the HTTP handler runs the new request.
    Recorder r;
    ASSERT_EQ(Load(r, next.url, next.flags, next.headers, next.method.c_str()), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, content);
    EXPECT_EQ(Find(r.response, "X-URL"), url);

    // A request that may not use a proxy goes straight to the server.
    Recorder direct;
    // The proxy options are still set here, so the flag alone brings about the direct transfer.
    ASSERT_EQ(Load(direct, url, URL_NO_PROXY, {}, "GET", {}, &FTP_UrlApi), 1);
    EXPECT_EQ(direct.body, content);
}

class FtpVsftpd : public FtpTest {
  protected:
    void SetUp() override {
        FtpTest::SetUp();
        testpeers::WriteFile(server.Pub() + "/readme.txt", "hello vsftpd\n");
        ASSERT_TRUE(server.Start());
    }
    ftppeers::Vsftpd server;
};

TEST_F(FtpVsftpd, RetrievesWithTheAnnouncedSizeListsAndUploads) {
    Recorder r;
    ASSERT_EQ(Get(r, server.Url("/readme.txt")), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "hello vsftpd\n");
    // vsftpd names the size in its 150 reply, and "hello vsftpd" with its line end is 12 + 1 = 13
    // bytes.
    EXPECT_EQ(Find(r.response, "Content-Length"), "13");

    Recorder put;
    ASSERT_EQ(Put(put, server.Url("/in/up.txt"), "uploaded\r\n"), 1);
    EXPECT_EQ(put.result, 1);
    EXPECT_EQ(testpeers::ReadFile(server.Pub() + "/in/up.txt"), "uploaded\r\n");

    Recorder list;
    // The listing must show the file uploaded just before, so this part cannot be moved ahead of
    // the PUT.
    ASSERT_EQ(Get(list, server.Url("/in/")), 1);
    EXPECT_EQ(list.result, 1);
    EXPECT_EQ(Find(list.response, "Content-Type"), "application/x-ftp-list");
    EXPECT_NE(list.body.find("up.txt"), std::string::npos) << list.body;
}

// Replies the real servers do not give on their own.
class FtpScripted : public FtpTest {};

// The script is the server's side: c.line() takes one command, c.send() answers it, and c.accept()
// takes the data connection. The log fixes the order of the dialogue, in which SYST follows PASV.
// It also shows that ";type=a" is sent with its letter as written.
TEST_F(FtpScripted, SendsExactlyTheCommandsOfTheDialogue) {
    ftppeers::Scripted s;
    ASSERT_TRUE(
        s.Start("    c.login(); c.line(); c.send('150 here (5 bytes)\\r\\n'); d = c.accept()\n"
                "    d.sendall(b'12345'); d.close(); c.send('226 done\\r\\n'); c.line()\n"
                "    c.send('221 bye\\r\\n')\n"));
    Recorder r;
    ASSERT_EQ(Get(r, s.Url("/dir/f.bin;type=a")), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "12345");
    EXPECT_EQ(Find(r.response, "Content-Length"), "5");
    // The log belongs to the peer, so the test waits for the last command to appear before
    // comparing the whole text.
    ASSERT_TRUE(
        testpeers::RunUntil([&] { return s.Log().find("QUIT") != std::string::npos; }, 3000));
    EXPECT_EQ(s.Log(), "USER anonymous\nPASS Kaldorn@\nTYPE a\nPASV\nSYST\nRETR dir/f.bin\nQUIT\n");
}

// Received bytes are not enough for success. The second case delivers 9 bytes after 100 were
// announced and fails despite its 226; the third has its data but no final reply. The last case
// refuses SYST with 500, which must lead on to PWD and not end the request.
TEST_F(FtpScripted, SuccessNeedsTheFinalReplyAndTheAnnouncedBytes) {
    const struct {
        const char *name;
        const char *script;
        int result;
    } cases[] = {
        {"transfer aborted",
         "    c.login(); c.line(); c.send('150 here\\r\\n'); d = c.accept()\n"
         "    d.sendall(b'partial'); d.close(); c.send('426 aborted\\r\\n'); c.line()\n",
         -1200},
        {"short of the announced size",
         "    c.login(); c.line(); c.send('150 here (100 bytes)\\r\\n'); d = c.accept()\n"
         "    d.sendall(b'only part'); d.close(); c.send('226 done\\r\\n'); c.line()\n",
         -14},
        {"control connection lost",
         "    c.login(); c.line(); c.send('150 here\\r\\n'); d = c.accept()\n"
         "    d.sendall(b'data'); d.close(); c.s.shutdown(socket.SHUT_RDWR)\n",
         -14},
        {"multi-line replies read whole",
         "    c.login(); c.line(); c.send('150-one\\r\\n150-two\\r\\n150 three\\r\\n'); d = "
         "c.accept()\n"
         "    d.sendall(b'ok'); d.close(); c.send('226-a\\r\\n226 b\\r\\n'); c.line(); c.send('221 "
         "bye\\r\\n')\n",
         1},
        {"a reply without line end", "    c.send('220 ' + 'x' * 6000); c.line()\n", -14},
        {"an account asked for",
         "    c.send('220 ready\\r\\n'); c.line(); c.send('332 account\\r\\n'); c.line()\n", -1202},
        {"USER answered with 230 needs neither PASS nor TYPE",
         "    c.send('220 ready\\r\\n'); c.line(); c.send('230 in\\r\\n'); c.line(); c.pasv(); "
         "c.line()\n"
         "    c.send('500 no\\r\\n'); c.line(); c.send('257 \"/\"\\r\\n'); c.line(); c.send('150 "
         "go\\r\\n')\n"
         "    d = c.accept(); d.sendall(b'x'); d.close(); c.send('226 ok\\r\\n'); c.line(); "
         "c.send('221 bye\\r\\n')\n",
         1},
    };
    for (const auto &c : cases) {
        ftppeers::Scripted s;
        ASSERT_TRUE(s.Start(c.script)) << c.name;
        Recorder r;
        ASSERT_EQ(Get(r, s.Url("/f")), 1) << c.name;
        EXPECT_EQ(r.result, c.result) << c.name;
        // A request that failed during login has opened no sink, so there is no end status to
        // compare.
        if (r.begins) {
            EXPECT_EQ(r.endStatus, c.result) << c.name;
        }
    }
}

// These are refused by the start itself, so the code comes back from the call. The second one has
// its line break in the method, which would otherwise reach the control connection as two
// commands.
TEST_F(FtpTest, RefusesWhatItCannotStart) {
    Recorder r;
    EXPECT_EQ(Get(r, "ftp://127.0.0.1/a%0d%0aDELE%20x"), RC_INVALID_URL);
    EXPECT_EQ(Get(r, "ftp://127.0.0.1/a", "RETR x\r\nDELE"), -1);
    EXPECT_EQ(FTP_UrlApi.StartRequest(nullptr, 0, &r.handle), RC_BAD_ARGUMENT);
    UrlRequest request{};
    EXPECT_EQ(FTP_UrlApi.StartRequest(&request, 0, &r.handle), RC_MISSING_REQUEST_API);
    // No refusal may leave a handle behind, or a caller could cancel a request that does not
    // exist.
    EXPECT_EQ(r.handle, nullptr);
}

// This test runs without the fixture and therefore makes its own pool. A handler that is already
// set up refuses a second InitializeHandler with a code of its own.
TEST(FtpOptions, KeepTheirValuesAndDefaults) {
    BufferPool *pool = BUFPOOL_Create(2, 0, 4096);
    void *pair[2] = {pool, nullptr};
    ASSERT_EQ(FTP_HandlerEntry.InitializeHandler(7, pair, nullptr, 0), 1);
    EXPECT_EQ(FTP_HandlerEntry.InitializeHandler(7, pair, nullptr, 0), RC_MULTIPLE_INIT);
    char value[32];
    EXPECT_EQ(FTP_OptionsApi.GetOption("email_address", value, sizeof value), 1);
    EXPECT_STREQ(value, FTP_DEFAULT_EMAIL);
    // The length counts the final NUL, so a value of two characters gives 3. The name is found in
    // capitals too.
    EXPECT_EQ(FTP_OptionsApi.GetOptionLength("FTP_PROXY_PORT"), 3);
    // One byte too small gives the empty text.
    EXPECT_EQ(FTP_OptionsApi.GetOption("ftp_proxy_port", value, 2), 1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(FTP_OptionsApi.SetOption("no_such_option", "x"), RC_BAD_ARGUMENT);
    OptionList *list = nullptr;
    ASSERT_EQ(FTP_OptionsApi.GetOptionList(&list), 1);
    ASSERT_EQ(list->count, 4);
    EXPECT_STREQ(list->entries[0].name, "ftp_proxy_host");
    EXPECT_STREQ(list->entries[3].description, "The full email address of the user");
    FTP_OptionsApi.FreeOptionList(list);
    // The handler is ended before its pool is freed, since it was given that pool at the start.
    EXPECT_EQ(FTP_HandlerEntry.TerminateHandler(7, 0), 1);
    BUFPOOL_Free(pool);
}

}  // namespace
