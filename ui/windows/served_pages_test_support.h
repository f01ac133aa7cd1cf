// Test support: the browser program in a window of the shared X server
// against a server of ui/windows/testdata (hostile_pages.py, named_files.py)
// that serves a folder of the test's own and logs every request it answers
// as a "GET path" line; hostile_pages.py also answers gopher on a port of
// its own with a menu that never ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace browsertest {

class ServedPagesTest : public BrowserWindowScreenTest {
  protected:
    // `script` takes the port, the folder and, when `gopher`, the gopher
    // port.
    explicit ServedPagesTest(std::string script, bool gopher = false)
        : BrowserWindowScreenTest("ui/windows/screenshots"),
          script_(std::move(script)),
          gopher_(gopher) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserWindowScreenTest::SetUp());
        served_ = folder_.path;
        chmod(served_.c_str(), 0755);
        testpeers::Own(served_);
        port_ = testpeers::FreePort();
        std::vector<std::string> argv = {
            testsupport::kPython3,
            std::string(OSTREL_SOURCE_DIR) + "/ui/windows/testdata/" + script_,
            std::to_string(port_), served_};
        if (gopher_) {
            gopherPort_ = testpeers::FreePort();
            argv.push_back(std::to_string(gopherPort_));
        }
        peer_ = testpeers::Spawn(argv, home_.dir.File("peer.log"));
        ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port_)) << PeerLog();
        if (gopher_) {
            ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", gopherPort_)) << PeerLog();
        }
    }
    void TearDown() override { testpeers::Stop(peer_); }

    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Writes a file of the served folder; its URL.
    std::string Page(const std::string &name, const std::string &html) {
        testsupport::WriteFile(served_ + "/" + name, html);
        testpeers::Own(served_ + "/" + name);
        return Url("/" + name);
    }
    // What the server logged.
    std::string PeerLog() const { return testsupport::ReadFile(home_.dir.File("peer.log")); }
    // How often the path was asked for.
    int Requests(const std::string &path) const {
        const std::string log = PeerLog(), line = "GET " + path + "\n";
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    testsupport::TempDir folder_{"ostrel-served"};
    std::string served_;
    int port_ = -1, gopherPort_ = -1;
    pid_t peer_ = -1;

  private:
    std::string script_;
    bool gopher_;
};

// ui/windows/testdata/ftp_greeter.py on a port of its own while the record
// lives, its log in `log`.
struct FtpGreeter {
    const int port = testpeers::FreePort();
    const pid_t pid;
    explicit FtpGreeter(const std::string &log)
        : pid(testpeers::Spawn(
              {testsupport::kPython3,
               std::string(OSTREL_SOURCE_DIR) + "/ui/windows/testdata/ftp_greeter.py",
               std::to_string(port)},
              log)) {}
    ~FtpGreeter() { testpeers::Stop(pid); }
    FtpGreeter(const FtpGreeter &) = delete;
    FtpGreeter &operator=(const FtpGreeter &) = delete;
    bool Listening() const { return testpeers::WaitListen("127.0.0.1", port); }
};

// Against hostile_pages.py.
class HostilePagesTest : public ServedPagesTest {
  protected:
    HostilePagesTest() : ServedPagesTest("hostile_pages.py", true) {}
};

}  // namespace browsertest
