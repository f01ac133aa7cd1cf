// The whole browser under a private X server against the hostile pages'
// server (ui/windows/testdata/hostile_pages.py): what the status line says
// of an address while a page loads.
#include <gtest/gtest.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/screentext.h"
#include "ui/windows/served_pages_test_support.h"

namespace {

using browsertest::Program;

class BrowserStatusLine : public browsertest::HostilePagesTest {};

// While a page loads, the status line names its address without the
// password of its user part: not over HTTP while the answer is awaited, nor
// over FTP while the server has not greeted, the password holding an '@'.
TEST_F(BrowserStatusLine, ALoadingAddressShowsNoPassword) {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    Program browser(home_, Display(), {"-url", "http://u:secretpw@" + host + "/slow?60"});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    EXPECT_TRUE(ScreenShows("Sending request: http://u@" + host + "/slow?60")) << browser.Err();
    Screenshot("status-http-password");
    EXPECT_FALSE(ScreenShows("Sending request: http://u:secretpw", 0));
    EXPECT_FALSE(ScreenShows("secretpw@", 0));
    // Stop: the URL field takes a new address.
    Xdo("mousemove --window " + window_ + " 414 53 click 1");

    // A server that takes the connection and never greets.
    const int ftp = testpeers::FreePort();
    const pid_t silent =
        testpeers::Spawn(testpeers::Socat(ftp, "SYSTEM:sleep 60"), home_.dir.File("ftp.log"));
    ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", ftp));
    const std::string ftpHost = "127.0.0.1:" + std::to_string(ftp);
    Open("ftp://bob:p@ss@" + ftpHost + "/");
    EXPECT_TRUE(ScreenShows("Logging onto ftp server: ftp://bob@" + ftpHost + "/"))
        << browser.Err();
    Screenshot("status-ftp-password");
    EXPECT_FALSE(ScreenShows("Logging onto ftp server: ftp://bob:p", 0));
    EXPECT_FALSE(ScreenShows("bob:p@ss", 0));
    testpeers::Stop(silent);
}

}  // namespace
