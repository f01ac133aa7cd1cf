// The browser program under a private X server with the protocols' real
// peers: an FTP listing, a gopher menu and a mailto: link as a user meets
// them, driven with xdotool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "protocols/ftppeers.h"
#include "protocols/smtppeer.h"
#include "testing/browser_program.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

class BrowserWindow : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(server.name(), arguments);
    }
    std::string Window() { return browsertest::BrowserWindow(server.name()); }
    std::string Name(const std::string &window) {
        return browsertest::WindowName(server.name(), window);
    }
    // Waits for the window's name; false (and the last name in *seen) when it
    // does not come.
    bool Named(const std::string &window, const std::string &name, std::string *seen) {
        return browsertest::WaitForTitle(server.name(), window, name, seen);
    }
    void Click(const std::string &window, int x, int y) {
        Xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
    }
    // Waits until the window shows a text field (its background colour) at
    // (x, y): the compose form maps a moment after the title changes.
    bool FieldAt(const std::string &window, int x, int y) {
        return WaitFor([&] {
            return testsupport::RunCommand("env DISPLAY=" + server.name() + " import -window " +
                                               window + " -crop 1x1+" + std::to_string(x) + "+" +
                                               std::to_string(y) + " -depth 8 txt:-",
                                           120)
                       .find("#D3B5B5") != std::string::npos;
        });
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(server.name(), "root", "protocols/screenshots", name);
    }
    testsupport::XServer server{{"-screen", "0", "1024x768x24"}};
    BrowserHome home;
};

TEST_F(BrowserWindow, AnFtpDirectoryShowsItsListingTitledFtpToTheHost) {
    ftppeers::PyFtpd ftp;
    mkdir((ftp.Pub() + "/pub").c_str(), 0755);
    testpeers::WriteFile(ftp.Pub() + "/pub/readme.txt", "hello\n");
    ASSERT_TRUE(ftp.Start());
    Program browser(home, server.name(), {"-url", ftp.Url("/pub/")});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    std::string seen;
    EXPECT_TRUE(Named(window, "Ftp to 127.0.0.1", &seen)) << seen << browser.Err();
    Screenshot("ftp-listing");
}

TEST_F(BrowserWindow, AGopherMenuShowsTitledWithItsUrl) {
    testpeers::TempDir tree;
    chmod(tree.path.c_str(), 0755);
    testpeers::Own(tree.path);
    int port = -1;
    pid_t pid = -1;
    port = testpeers::StartOnFreePort(&pid, [&](int p) {
        testpeers::WriteFile(tree.File("gophermap"),
                             "1Docs\t/docs/\t127.0.0.1\t" + std::to_string(p) + "\r\n");
        return testpeers::Spawn(
            testpeers::Socat(p, "EXEC:gophernicus -h 127.0.0.1 -p " + std::to_string(p) + " -r " +
                                    tree.path + " -nv -nf -ns"),
            tree.File("out"));
    });
    ASSERT_GT(pid, 0);
    const std::string url = "gopher://127.0.0.1:" + std::to_string(port) + "/1/";
    {
        Program browser(home, server.name(), {"-url", url});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        std::string seen;
        EXPECT_TRUE(Named(window, url, &seen)) << seen << browser.Err();
        Screenshot("gopher-menu");
    }
    testpeers::Stop(pid);
}

TEST_F(BrowserWindow, AMailtoLinkOpensTheComposeFormAndTypedFieldsArriveInTheStoredMail) {
    smtppeer::Aiosmtpd smtp;
    ASSERT_TRUE(smtp.Start());
    testpeers::WriteFile(home.Home() + "/prefs",
                         "[Velmarch;Ostrel] Email_Address=me@here.example \n"
                         "[Velmarch;Ostrel] Email_Server=127.0.0.1:" +
                             std::to_string(smtp.port) + " \n");
    testpeers::WriteFile(
        home.dir.File("page.html"),
        "<html><head><title>Contact</title></head>"
        "<body><p>Write to <a href=\"mailto:desk@x.example\">the desk</a>.</p></body></html>\n");
    Program browser(home, server.name(), {"-url", "file://" + home.dir.File("page.html")});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    std::string seen;
    ASSERT_TRUE(Named(window, "Contact", &seen)) << seen << browser.Err();

    // The link, then the form's fields where a 700 x 600 window puts them.
    Click(window, 130, 146);
    ASSERT_TRUE(Named(window, "mailto:desk@x.example", &seen)) << seen << browser.Err();
    ASSERT_TRUE(FieldAt(window, 400, 192)) << browser.Err();
    ASSERT_TRUE(FieldAt(window, 300, 350)) << browser.Err();
    Click(window, 400, 192);
    Xdo("type --delay 5 'cc@x.example'");
    Click(window, 400, 242);
    Xdo("type --delay 5 'Typed subject'");
    Click(window, 300, 350);
    Xdo("type --delay 5 'Hello,\n.a dot line\nbye'");
    Screenshot("mailto-compose");
    Click(window, 43, 495);
    ASSERT_TRUE(WaitFor([&] { return smtp.Count() == 1; })) << browser.Err();
    EXPECT_EQ(
        smtp.Messages("From,To,Cc,Subject,X-RcptTo"),
        "From: me@here.example\nTo: desk@x.example\nCc: cc@x.example\nSubject: Typed subject\n"
        "X-RcptTo: cc@x.example, desk@x.example\n--\nHello,\n.a dot line\nbye\n==\n");
    Screenshot("mailto-sent");
}

// A typed "mailto:" shows the compose form without a word from the toolkit
// about its layout, and a page loaded over it takes the compose document
// along: the exit that follows finds nothing left unfreed.
TEST_F(BrowserWindow, ATypedMailtoComposesQuietlyAndLeavingItFreesItsDocument) {
    testpeers::WriteFile(home.dir.File("start.html"), "<title>Start</title><p>Start.\n");
    testpeers::WriteFile(home.dir.File("after.html"), "<title>After</title><p>After.\n");
    Program browser(home, server.name(), {"-url", "file://" + home.dir.File("start.html")}, {},
                    {{"ASAN_OPTIONS", "detect_leaks=1"}});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    std::string seen;
    ASSERT_TRUE(Named(window, "Start", &seen)) << seen << browser.Err();
    ASSERT_TRUE(browsertest::OpenUrl(server.name(), window, "mailto:")) << browser.Err();
    ASSERT_TRUE(Named(window, "mailto:", &seen)) << seen << browser.Err();
    ASSERT_TRUE(FieldAt(window, 400, 192)) << browser.Err();
    Screenshot("mailto-typed");
    ASSERT_TRUE(
        browsertest::OpenUrl(server.name(), window, "file://" + home.dir.File("after.html")))
        << browser.Err();
    ASSERT_TRUE(Named(window, "After", &seen)) << seen << browser.Err();
    // The document takes the keys again (the URL field had them), and Exit.
    Click(window, 300, 300);
    Xdo("key ctrl+x");
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
    EXPECT_EQ(browser.Err().find("Warning"), std::string::npos) << browser.Err();
    EXPECT_EQ(browser.Err().find("LeakSanitizer"), std::string::npos) << browser.Err();
}

}  // namespace
