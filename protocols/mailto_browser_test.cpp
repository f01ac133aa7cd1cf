// The browser program under a private X server with a mail server on
// loopback (python3-aiosmtpd): a mailto: link's subject is the message's
// subject, and Send without a mail server set says where to set one.
#include <gtest/gtest.h>

#include <string>

#include "protocols/smtppeer.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/screentext.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// The fonts of the compose form's buttons, of its labels and of its text
// fields.
const char *const kFormFonts[] = {browsertest::kStatusFont,
                                  "-*-helvetica-bold-r-normal-*-14-*-*-*-*-*-iso8859-1",
                                  "-*-lucidatypewriter-medium-r-normal-*-14-*-iso8859-1"};

class MailtoBrowser : public browsertest::BrowserWindowScreenTest {
  protected:
    MailtoBrowser() : BrowserWindowScreenTest("mailto-screens") {}

    // Whether the screen shows `text` in one of the form's fonts; where.
    bool Find(const std::string &text, int *x = nullptr, int *y = nullptr) {
        int at[2] = {0, 0};
        const bool found = WaitFor([&] {
            for (const char *font : kFormFonts)
                if (testsupport::ScreenShowsText(Display(), font, text, 0, -1, at)) return true;
            return false;
        });
        if (x) *x = at[0] + 3;
        if (y) *y = at[1] + 3;
        return found;
    }
    // Opens the compose form of `url` in a browser of these preferences
    // and presses its Send button.
    void ComposeAndSend(Program *browser, const std::string &url) {
        ASSERT_NO_FATAL_FAILURE(Start(browser));
        ASSERT_TRUE(Find("Subject:")) << Name() << browser->Err();
        Settle();
        int x = 0, y = 0;
        ASSERT_TRUE(Find("Send", &x, &y)) << browser->Err();
        Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
};

// A link's "?subject=" fills the Subject field: the mail goes out with that
// subject, and its body does not hold the words of the link.
TEST_F(MailtoBrowser, ALinksSubjectIsTheSubjectOfTheMailSent) {
    smtppeer::Aiosmtpd peer;
    ASSERT_TRUE(peer.Start());
    testsupport::WriteFile(home_.Home() + "/prefs",
                           "[Velmarch;Ostrel] Email_Address=me@here.example \n"
                           "[Velmarch;Ostrel] Email_Server=127.0.0.1:" +
                               std::to_string(peer.port) + " \n");
    const std::string url = "mailto:desk@x.example?subject=Quarterly%20figures";
    Program browser(home_, Display(), {"-url", url});
    ASSERT_NO_FATAL_FAILURE(ComposeAndSend(&browser, url));
    ASSERT_TRUE(WaitFor([&] { return peer.Count() == 1; })) << browser.Err();
    Screenshot("mailto-subject-sent");
    const std::string mail = peer.Messages("To,Subject");
    EXPECT_NE(mail.find("To: desk@x.example\nSubject: Quarterly figures\n--\n"), std::string::npos)
        << mail;
    EXPECT_EQ(mail.find("subject="), std::string::npos) << mail;
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// Send without a mail server says so in the form's status line, and where
// the user sets one.
TEST_F(MailtoBrowser, SendWithoutAMailServerSaysWhereToSetIt) {
    testsupport::WriteFile(home_.Home() + "/prefs",
                           "[Velmarch;Ostrel] Email_Address=me@here.example \n");
    const std::string url = "mailto:desk@x.example";
    Program browser(home_, Display(), {"-url", url});
    ASSERT_NO_FATAL_FAILURE(ComposeAndSend(&browser, url));
    EXPECT_TRUE(Find("ERROR: Email server not configured (Edit, Preferences ..., Miscellaneous)"))
        << browser.Err();
    Screenshot("mailto-no-server");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
