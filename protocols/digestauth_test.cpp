/*
 * Checks the Digest scheme from the single header value up to whole loads. One test compares the
 * computed response with Python's MD5; others follow URLs against a scripted Python server, which
 * can call nonces stale, and against lighttpd. The dialog is replaced by a queue of prepared
 * answers that also counts how often it was opened, so the tests can tell a silent renewal from a
 * new question.
 */
#include "protocols/digestauth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "protocols/basicauth_dialogdouble.h"
#include "protocols/http_harness.h"
#include "runtime/mem.h"
#include "testing/process.h"

using httptest::PyServer;
using httptest::Recorder;

namespace {

// Strips the line end that the commands print, so that the output can be compared or embedded as
// it is.
std::string Shell(const std::string &cmd) {
    std::string out = testsupport::RunCommand(cmd, 30, testsupport::Errors::Inherit);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(DigestAuthorization, ResponseAgreesWithPythonsMd5) {
    // Builds the same three hashes independently; the query string is part of the hashed uri.
    std::string expected = Shell(
        "/usr/bin/python3 -c \"import hashlib\nh=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
        "print(h(h('u:r:p') + ':n:' + h('GET:/dir/index.html?x=1')))\"");
    // Stops here if Python failed to run, since a wrong expected value would otherwise look like a
    // wrong response.
    ASSERT_EQ(expected.size(), 32u);
    // An empty opaque must leave no attribute behind, so the whole value is compared, up to its
    // last quote.
    char *value = DIGEST_BuildAuthorization("u", "r", "n", "", "p", "GET", "/dir/index.html?x=1");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), "Digest username=\"u\", realm=\"r\", nonce=\"n\", response=\"" +
                                      expected + "\", uri=\"/dir/index.html?x=1\"");
    MEM_Free(value);
    value = DIGEST_BuildAuthorization("u", "r", "n", "op", "p", "GET", "/dir/index.html?x=1");
    EXPECT_NE(std::string(value).find(", uri=\"/dir/index.html?x=1\", opaque=\"op\""),
              std::string::npos);
    MEM_Free(value);
}

// Challenges without qop; on /stale/ a correct answer on the first nonce is
// called stale once, on /always/ every correct answer is.
const char kDigestServer[] = R"PY(
import sys, http.server, hashlib
def md5(s): return hashlib.md5(s.encode()).hexdigest()
state = {'nonce': 'n1', 'count': 1, 'rotated': False}
def attrs(text):
    out = {}
    for part in text.split(','):
        if '=' in part:
            k, v = part.split('=', 1)
            out[k.strip()] = v.strip().strip('"')
    return out
class H(http.server.BaseHTTPRequestHandler):
    def challenge(self, stale):
        self.send_response(401)
        extra = ', stale=TRUE' if stale else ''
        self.send_header('WWW-Authenticate', 'Digest realm="R", nonce="%s", opaque="op"%s' % (state['nonce'], extra))
        self.send_header('Content-Length', '0')
        self.end_headers()
    def do_GET(self):
        auth = self.headers.get('Authorization', '')
        if not auth.startswith('Digest '):
            return self.challenge(False)
        a = attrs(auth[7:])
        ha1 = md5('alice:R:secret')
        ha2 = md5('GET:' + a.get('uri', ''))
        ok = (a.get('response') == md5(ha1 + ':' + a.get('nonce', '') + ':' + ha2) and a.get('uri') == self.path
              and a.get('opaque') == 'op' and a.get('username') == 'alice' and a.get('realm') == 'R')
        if not ok or a.get('nonce') != state['nonce']:
            return self.challenge(ok)
        if self.path.startswith('/always/') or (self.path.startswith('/stale/') and not state['rotated']):
            state['rotated'] = True
            state['count'] += 1
            state['nonce'] = 'n%d' % state['count']
            return self.challenge(True)
        body = ('digest-ok ' + state['nonce'] + '\n').encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// Hands the base fixture the Digest tables and the setter through which the dialog double is
// installed.
class DigestTest : public authtest::SchemeTest {
  protected:
    DigestTest()
        : SchemeTest({&DIGEST_HandlerEntry, &DIGEST_AuthApi, DIGEST_SetDialogOps,
                      &authtest::kDigestOps, 12}) {}
};

// The first load has no credentials and gets nonce n1, the second is signed with n1 and called
// stale with n2 offered, the third is signed with n2 and succeeds: three loads, one dialog.
TEST_F(DigestTest, StaleNonceIsRenewedWithoutAsking) {
    PyServer server;
    ASSERT_TRUE(server.Start(kDigestServer));
    // Only one answer is queued, as the renewal has to reuse the stored password.
    authtest::TheQueue().answers = {{1, "alice", "secret"}};
    int loads = 0;
    Recorder r = Follow(server.Url("/stale/s.txt?v=1"), 0, {}, "GET", 10, &loads);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "digest-ok n2\n");
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(authtest::TheQueue().opened, 1);
    // The realm shown to the user is the one from the challenge.
    EXPECT_EQ(authtest::TheQueue().realms, std::vector<std::string>{"R"});

    // Later documents of the directory are signed with the new nonce at once.
    Recorder next = Follow(server.Url("/stale/t.txt"), 0, {}, "GET", 10, &loads);
    EXPECT_EQ(next.body, "digest-ok n2\n");
    // One load means that the request was signed before any challenge; an unsigned one would have
    // cost a 401 first. The nonce is still n2, because the server rotates only once for /stale/.
    EXPECT_EQ(loads, 1);
}

// Each correct answer is met with another nonce, so only the use count can end this. The stored
// answer counts 1 and two renewals bring it to 3, the default limit; the next stale reply gives
// up, which makes four loads.
TEST_F(DigestTest, EndlessStaleAnswersStopAtTheGuessLimit) {
    PyServer server;
    ASSERT_TRUE(server.Start(kDigestServer));
    authtest::TheQueue().answers = {{1, "alice", "secret"}};
    int loads = 0;
    Recorder r = Follow(server.Url("/always/x"), 0, {}, "GET", 30, &loads);
    EXPECT_EQ(r.result, -401);
    // An upper bound, well below the 30 passed to Follow, is enough to show that the guess limit
    // ended the loop.
    EXPECT_LE(loads, 5);
    // The retries reuse the stored password, so the dialog is not opened again.
    EXPECT_EQ(authtest::TheQueue().opened, 1);
}

// Has an independent server judge the response, so that an error shared by the client and the
// Python script would still show.
TEST_F(DigestTest, LighttpdAcceptsTheResponse) {
    testpeers::TempDir dir;
    mkdir(dir.File("www").c_str(), 0755);
    mkdir(dir.File("www/secret").c_str(), 0755);
    testpeers::WriteFile(dir.File("www/secret/s.txt"), "digest-ok\n");
    // The htdigest file stores MD5(user:realm:password) in place of the password. printf adds no
    // newline, which would change the hash, and cut drops the file name column of md5sum.
    std::string ha1 = Shell("printf alice:DigestRealm:secret | md5sum | cut -d' ' -f1");
    // The realm here, in the hash and in the auth.require setting must be the same, or no password
    // would match.
    testpeers::WriteFile(dir.File("htdigest"), "alice:DigestRealm:" + ha1 + "\n");
    pid_t pid = -1;
    int port = -1;
    port = testpeers::StartOnFreePort(&pid, [&](int p) {
        // Written inside the callback because the port is known only there.
        testpeers::WriteFile(dir.File("lighttpd.conf"),
                             "server.document-root = \"" + dir.File("www") +
                                 "\"\nserver.port = " + std::to_string(p) +
                                 "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" +
                                 dir.File("error.log") +
                                 "\"\nserver.modules = (\"mod_auth\", "
                                 "\"mod_authn_file\")\nauth.backend = \"htdigest\"\n"
                                 "auth.backend.htdigest.userfile = \"" +
                                 dir.File("htdigest") +
                                 "\"\nauth.require = ( \"/secret/\" => ( \"method\" => \"digest\", "
                                 "\"realm\" => \"DigestRealm\", "
                                 "\"require\" => \"valid-user\" ) )\n");
        testpeers::Own(dir.path);
        // With -D lighttpd stays in the foreground, so the pid remains that of the server to be
        // stopped.
        return testpeers::Spawn({"lighttpd", "-D", "-f", dir.File("lighttpd.conf")},
                                dir.File("out"));
    });
    ASSERT_GT(pid, 0) << testpeers::ReadFile(dir.File("out"));
    authtest::TheQueue().answers = {{1, "alice", "secret"}};
    int loads = 0;
    Recorder r = Follow("http://127.0.0.1:" + std::to_string(port) + "/secret/s.txt", 0, {}, "GET",
                        5, &loads);
    testpeers::Stop(pid);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "digest-ok\n");
    // One load for the challenge and one with the accepted response.
    EXPECT_EQ(loads, 2);
}

// Realm and nonce both enter the hash, so a challenge lacking either cannot be answered. The third
// one has no nonce and also ends in a bare attribute name, which the parser has to get past.
TEST_F(DigestTest, ChallengeWithoutNonceOrRealmIsNotHandled) {
    for (const char *challenge :
         {"Digest realm=\"r\"", "Digest nonce=\"n\"", "Digest realm=\"a\", realm"})
        ExpectNotHandled(challenge);
}

}  // namespace
