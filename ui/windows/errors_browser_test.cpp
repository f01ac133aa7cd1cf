// The whole browser under a private X server, where a user meets failures
// and addresses: an HTTP status, a redirect loop and an FTP reply say what
// happened; a typed path opens the local file and an http URL without a
// host is an invalid URL; View Source is titled with the page's address.
#include <gtest/gtest.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/python.h"
#include "ui/windows/served_pages_test_support.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

class BrowserErrors : public browsertest::HostilePagesTest {
  protected:
    // The error page of the text typed, once the window shows `title`; its
    // text.
    std::string ErrorPageOf(const std::string &typed, const std::string &title = "Error") {
        Open(typed);
        EXPECT_TRUE(Shows(title)) << typed << ": " << Name();
        return PageText();
    }
};

// Each failure says what happened in plain words, then its code (of an HTTP
// status the number the server sent); none of them is called unknown. The
// page the server sent with its status follows, with its own title.
TEST_F(BrowserErrors, FailuresSayWhatHappened) {
    const std::string start = Page("start.html", "<title>Start</title><p>Where it starts.");
    const browsertest::FtpGreeter greeter(home_.dir.File("ftp.log"));
    ASSERT_TRUE(greeter.Listening());
    const int ftpPort = greeter.port;

    Program browser(home_, Display(), {"-url", start});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Start")) << Name() << browser.Err();

    const struct {
        std::string typed;
        std::string says;
        std::string title = "Error";
        std::string server = "";  // what the page shows of the server's own page
    } cases[] = {
        {Url("/nope.html"),
         "Error The server answered 404 Not Found. Error code 404. Unable to access " +
             Url("/nope.html") + ".",
         "Error response",
         "Error response Error code: 404 Message: Not Found. Error code explanation: 404 - "
         "Nothing matches the given URI."},
        {Url("/loop"),
         "Error The server redirected the request too many times (20 in a row), so the browser "
         "stopped following it. Error code 302."},
        {"ftp://127.0.0.1:" + std::to_string(ftpPort) + "/x.txt",
         "Error The FTP server answered: 550 Nothing here. Error code -1200."},
        // No host: an invalid URL, never a host named "home" to look up.
        {"http:///home/user/notes.html",
         "Error: Invalid URL The URL's host or port cannot be read, so nothing was connected to."},
        {"gopher://127.0.0.1:99999/",
         "Error: Invalid URL The URL's host or port cannot be read, so nothing was connected to."},
        // A NUL or line break would go to the server as a command of its own.
        {"gopher://127.0.0.1:" + std::to_string(port_) + "/0a%00b",
         "Error: Invalid URL An invalid URL was specified."},
        {"ftp://127.0.0.1:" + std::to_string(ftpPort) + "/a%0d%0aDELE%20b",
         "Error: Invalid URL An invalid URL was specified."},
    };
    for (const auto &c : cases) {
        const std::string text = ErrorPageOf(c.typed, c.title);
        EXPECT_NE(text.find(c.says), std::string::npos) << c.typed << "\n" << text;
        EXPECT_NE(text.find(c.server, text.find(c.says)), std::string::npos) << text;
        EXPECT_EQ(text.find("unknown"), std::string::npos) << c.typed << "\n" << text;
        Open(start);
        ASSERT_TRUE(Shows("Start")) << Name() << browser.Err();
    }
    Open(Url("/nope.html"));
    ASSERT_TRUE(Shows("Error response")) << Name();
    Settle();
    Screenshot("errors-not-found");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A path typed as a user types it opens that local file, as Open Local does.
TEST_F(BrowserErrors, ATypedPathOpensTheLocalFile) {
    const std::string start = Page("start.html", "<title>Start</title><p>Where it starts.");
    const std::string notes = home_.dir.File("notes.html");
    testsupport::WriteFile(notes, "<title>My notes</title><p>Written at home.");
    Program browser(home_, Display(), {"-url", start});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Start")) << Name() << browser.Err();
    Open(notes);
    EXPECT_TRUE(Shows("My notes")) << Name() << browser.Err();
}

// The source of a page opens in a window titled with the page's address,
// not with the name of the temporary file that holds it.
TEST_F(BrowserErrors, ViewSourceIsTitledWithThePagesAddress) {
    const std::string page = Page("titled.html", "<title>Titled</title><p>Some source.");
    Program browser(home_, Display(), {"-url", page});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Titled")) << Name() << browser.Err();
    Settle();
    // Edit, then its item View Source by its mnemonic.
    ASSERT_TRUE(browsertest::PickFromMenu(
        Display(), "mousemove --window " + window_ + " 72 16 click 1", "View Source", "v"));
    std::string names;
    EXPECT_TRUE(WaitFor([&] {
        names.clear();
        const std::string ids = Xdo("search --onlyvisible --class Ostrel");
        for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1)
            names += Name(ids.substr(at, end - at)) + "\n";
        return names.find(page + "\n") != std::string::npos;
    })) << names
        << browser.Err();
    EXPECT_EQ(names.find(".txt"), std::string::npos) << names;
    Screenshot("errors-view-source");
}

}  // namespace
