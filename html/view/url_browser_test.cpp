// The browser program typing addresses a user writes (and one given with
// -url) against a logger on loopback that records which address and port
// each connection reached and its first lines. Whatever follows a host, a
// load reaches the host and port the address names or is refused; the
// bytes it sends are the typed ones; and a password never shows in the URL
// field or on the page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/python.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;

// Listens on every "address:port" of its command line and logs
// "address:port line" for each line a connection sends. A client that
// says nothing first is greeted as an ftp server would greet it, and told
// its login failed; a "GET" is answered with a page titled "Reached".
const char kLogger[] = R"PY(
import socket, sys, threading
log = sys.argv[1]
lock = threading.Lock()
def note(where, line):
    with lock, open(log, "a") as f:
        f.write("%s %s\n" % (where, line))
def serve(conn, where):
    conn.settimeout(1.0)
    f = conn.makefile("rb")
    try:
        try:
            first = f.readline()
        except socket.timeout:
            first = b""
        if not first:
            note(where, "(silent)")
            conn.sendall(b"220 ready\r\n")
            conn.settimeout(10.0)
            for _ in range(3):
                line = f.readline()
                if not line:
                    break
                note(where, line.decode("latin-1").strip())
                conn.sendall(b"331 say more\r\n" if line.startswith(b"USER") else b"530 no\r\n")
            return
        note(where, first.decode("latin-1").strip())
        if first.startswith(b"GET"):
            body = b"<title>Reached</title>reached"
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(body), body))
        else:
            conn.sendall(b"reached\r\n")
    except Exception as e:
        note(where, "(%s)" % type(e).__name__)
    finally:
        conn.close()
def listen(address, port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(8)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, "%s:%d" % (address, port)), daemon=True).start()
for where in sys.argv[2:]:
    address, port = where.rsplit(":", 1)
    threading.Thread(target=listen, args=(address, int(port)), daemon=True).start()
threading.Event().wait()
)PY";

class BrowserTypedUrls : public browsertest::BrowserWindowScreenTest {
  protected:
    BrowserTypedUrls() : BrowserWindowScreenTest("html/view/screenshots") {}
    void TearDown() override {
        if (logger_ > 0) testpeers::Stop(logger_);
    }
    // A free port on the address, which the logger will listen on.
    std::string Named(const std::string &address) {
        const std::string where =
            address + ":" + std::to_string(testpeers::FreePort(address.c_str()));
        listening_.push_back(where);
        return where;
    }
    void StartLogger() {
        testsupport::WriteFile(folder_.File("logger.py"), kLogger);
        std::vector<std::string> argv = {testsupport::kPython3, folder_.File("logger.py"), Log()};
        argv.insert(argv.end(), listening_.begin(), listening_.end());
        logger_ = testpeers::SpawnAsIs(argv, folder_.File("logger.out"));
        for (const std::string &where : listening_) {
            const size_t colon = where.rfind(':');
            ASSERT_TRUE(testpeers::WaitListen(where.substr(0, colon).c_str(),
                                              std::stoi(where.substr(colon + 1))))
                << testsupport::ReadFile(folder_.File("logger.out"));
        }
    }
    std::string Log() const { return folder_.File("connections.log"); }
    std::string Logged() const { return testsupport::ReadFile(Log()); }
    // Waits until the load ended: the logger heard from the port the
    // address names, or the window shows a page of the title.
    bool Ended(const std::string &where, const std::string &title) {
        return browsertest::WaitFor([&] {
            return Logged().find(where + " ") != std::string::npos || Name() == title ||
                   Name() == "Error";
        });
    }
    // The URL field's whole text, selected; the page then takes the focus
    // back. A busy machine may take the keys before the click: then it
    // selects again.
    std::string UrlField() {
        std::string text;
        browsertest::WaitFor([&] {
            Xdo("mousemove --window " + window_ + " " + browsertest::kUrlField + " click 1");
            Xdo("key End shift+Home");
            text = testsupport::PrimarySelection(Display(), 5000);
            return !text.empty();
        });
        Xdo("mousemove --window " + window_ + " 600 500 click 1");
        return text;
    }

    testsupport::TempDir folder_{"ostrel-typed"};
    std::vector<std::string> listening_;
    pid_t logger_ = -1;
    std::unique_ptr<Program> browser_;
};

TEST_F(BrowserTypedUrls, ATypedAddressReachesOnlyTheHostAndPortItNames) {
    const std::string finger = Named("127.0.0.1"), gopher = Named("127.0.0.2"),
                      https = Named("127.0.0.1"), ftp = Named("127.0.0.2"),
                      http = Named("127.0.0.3"), typedUser = Named("127.0.0.3");
    ASSERT_NO_FATAL_FAILURE(StartLogger());
    const struct {
        std::string where;  // the address and port the address names
        std::string url;
        std::string title;  // of the page the load ends on, when it is reached
    } cases[] = {
        {gopher, "gopher://" + gopher + "?x", "Error"},
        {https, "https://" + https + "?x", "Error"},
        // The password holds a '?': its bytes go as typed, or not at all.
        {ftp, "ftp://alice:PW?SECRET@" + ftp + "/", "Error"},
        {http,
         "HTTP://" + http.substr(0, http.find(':')) + ".:" + http.substr(http.find(':') + 1) +
             "?x=1#top",
         "Reached"},
        // No scheme: a user part and a host, never the scheme "alice".
        {typedUser, "alice:secret@" + typedUser + "/x", "Error"},
    };
    browser_ = std::make_unique<Program>(
        home_, Display(), std::vector<std::string>{"-url", "finger://" + finger + "?x"});
    ASSERT_NO_FATAL_FAILURE(Start(browser_.get()));
    EXPECT_TRUE(Ended(finger, "Error")) << Name() << Logged();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        Open(c.url);
        EXPECT_TRUE(Ended(c.where, c.title)) << Name() << Logged();
        browsertest::SettleWindow(Display(), window_);
        const std::string field = UrlField(), page = PageText();
        for (const char *secret : {"SECRET", "secret"}) {
            EXPECT_EQ(field.find(secret), std::string::npos) << field;
            EXPECT_EQ(page.find(secret), std::string::npos) << page;
        }
        EXPECT_EQ(page.find("Unknown URL"), std::string::npos) << page;
        if (c.title == "Reached") {
            EXPECT_TRUE(Shows("Reached")) << Name();
        }
    }
    Screenshot("typed-user-part");
    // The query after the host reached the server as the root's, and no
    // byte of the password was doubled.
    const std::string log = Logged();
    EXPECT_NE(log.find(http + " GET /?x=1 "), std::string::npos) << log;
    EXPECT_EQ(log.find("PWW"), std::string::npos) << log;
}

}  // namespace
