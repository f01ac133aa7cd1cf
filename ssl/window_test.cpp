// The browser program under a private X server fetching https: pages from
// the python3 SSL 2.0 server: a page shown, and certificates refused with
// the reason on the error page.
#include <gtest/gtest.h>

#include <string>

#include "ssl/testing/ssl_peer.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

class HttpsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ASSERT_FALSE(ssltest::PKIDir().empty());
        ssltest::PlainStore(env);
    }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(server.name(), arguments);
    }
    std::string Window() { return browsertest::BrowserWindow(server.name()); }
    std::string Name(const std::string &window) {
        return browsertest::WindowName(server.name(), window);
    }
    bool Named(const std::string &window, const std::string &name, std::string *seen) {
        return browsertest::WaitForTitle(server.name(), window, name, seen);
    }
    // The window's picture, kept under the build tree; "" when none was taken.
    std::string Screenshot(const std::string &window, const std::string &name) {
        return browsertest::Screenshot(server.name(), window, "ssl/screenshots", name);
    }
    // Types the URL into the window's URL field and asks for it.
    void Open(const std::string &window, const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(server.name(), window, url)) << url;
    }
    // The text the document shows, dragged over with the mouse and asked
    // for as the PRIMARY selection; its words joined by one space.
    std::string PageText(const std::string &window) {
        return browsertest::DocumentText(server.name(), window);
    }
    testsupport::XServer server{{"-screen", "0", "1024x768x24"}};
    ssltest::Environment env;
    BrowserHome home;
};

TEST_F(HttpsWindow, AnHttpsPageIsShownAndACertificateForAnotherHostIsRefused) {
    ssltest::Server good, other;
    ASSERT_TRUE(good.Start("good")) << good.Output();
    ASSERT_TRUE(other.Start("other")) << other.Output();
    const std::string url = "https://localhost:" + std::to_string(good.port) + "/";
    {
        Program browser(home, server.name(), {"-url", url});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        std::string seen;
        EXPECT_TRUE(Named(window, "Secure Test Page", &seen)) << seen << browser.Err();
        Screenshot(window, "https-page");
        EXPECT_NE(std::string::npos, good.Log().find("\"request\", \"line\": \"GET / HTTP/1.0\""));
    }
    {
        const std::string refused = "https://localhost:" + std::to_string(other.port) + "/";
        Program browser(home, server.name(), {"-url", refused});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        // The error page of a connection that could not be made.
        std::string seen;
        EXPECT_TRUE(Named(window, "Error", &seen)) << seen << browser.Err();
        Screenshot(window, "https-refused");
        EXPECT_NE(std::string::npos, other.Log().find("client-hello"));
        EXPECT_EQ(std::string::npos, other.Log().find("client-master-key"))
            << "no key goes to a server not trusted";
    }
}

// A refused certificate keeps the page's heading and words, and adds the
// reason the SSL client found and the certificate it found it in: the
// server it was issued to, its issuer, its dates.
TEST_F(HttpsWindow, ARefusedCertificateSaysWhyOnItsErrorPage) {
    const struct {
        const char *certificate, *reason, *named;
    } cases[] = {
        {"other", "Certificate was issued to another server",
         "Certificate: \"CN = other.example, O = Ostrel Test, C = US\", issued by \"CN = Test "
         "Root, O = Ostrel Test, C = US\", valid from "},
        // localhost, then evil.example: only the last common name counts.
        {"evil_last", "Certificate was issued to another server", "evil.example"},
        {"lost", "Certificate was issued by an unknown certificate authority",
         "Certificate: \"CN = localhost, O = Nobody, C = US\", issued by \"CN = Stranger Root, O "
         "= Nobody, C = US\""},
        {"expired", "Certificate has expired",
         "Certificate: \"CN = localhost, O = Ostrel Test, C = US\", issued by \"CN = Test Root, O "
         "= Ostrel Test, C = US\", valid from 1/1/2020 at 00:00:00 GMT to 2/1/2020 at 00:00:00 "
         "GMT."},
        {"pending", "Certificate is still pending",
         "Certificate: \"CN = localhost, O = Ostrel Test, C = US\", issued by \"CN = Test Root, O "
         "= Ostrel Test, C = US\", valid from 1/1/2045 at 00:00:00 GMT to 1/1/2046 at 00:00:00 "
         "GMT."},
    };
    ssltest::Server good;
    ASSERT_TRUE(good.Start("good")) << good.Output();
    Program browser(home, server.name(),
                    {"-url", "https://localhost:" + std::to_string(good.port) + "/"});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    std::string seen;
    ASSERT_TRUE(Named(window, "Secure Test Page", &seen)) << seen << browser.Err();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.certificate);
        ssltest::Server refused;
        ASSERT_TRUE(refused.Start(c.certificate)) << refused.Output();
        Open(window, "https://localhost:" + std::to_string(refused.port) + "/");
        ASSERT_TRUE(Named(window, "Error", &seen)) << seen << browser.Err();
        const std::string text = PageText(window);
        EXPECT_NE(text.find("Error: Connect Failure"), std::string::npos) << text;
        EXPECT_NE(text.find("Could not connect to the requested host."), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Bad Certificate from server. Couldn't Authenticate. ") +
                            c.reason + ". Certificate: \"CN = "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        Screenshot(window, std::string("https-refused-") + c.certificate);
        // The page of the good server again: a reason belongs to its failure.
        Open(window, "https://localhost:" + std::to_string(good.port) + "/");
        ASSERT_TRUE(Named(window, "Secure Test Page", &seen)) << seen << browser.Err();
    }
}

}  // namespace
