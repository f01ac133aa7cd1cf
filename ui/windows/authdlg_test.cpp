// The credentials dialog against nginx with a Basic-protected location:
// the realm shown, the password typed as asterisks, OK reaching the page;
// and a question taken down when its load is stopped.
#include "ui/windows/window_test_support.h"

#include <Xm/TextF.h>

#include <string>
#include <vector>

#include "protocols/testpeers.h"

namespace wintest {
namespace {

// The credentials dialogs popped up now.
std::vector<Widget> Questions() {
    // Looks for the Basic form inside the shell as well as at the shell's name, so other dialogs,
    // the Digest one included, are not counted.
    return ShownShells([](Widget w) {
        return std::string(XtName(w)) == "Dialog" && XtNameToWidget(w, "basic_auth");
    });
}

// A realm far wider than the dialog.
const std::string kLongRealm = "Bank of Example " + std::string(200, 'W');

// Each test gets its own nginx with two protected areas: one with a short realm, one with a realm
// too long for the label. Both accept the same user and password.
class CredentialsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        const std::string htpasswd = nginx_.dir.File("htpasswd");
        // Starts as a failure, so the assertion below can't pass unless the command really
        // reported success.
        int made = -1;
        // The password contains a space on purpose, so it is quoted for the shell here and again
        // when typed.
        testsupport::RunCommand(
            "htpasswd -bc " + testsupport::ShellQuote(htpasswd) + " alice 's3cret pw'", 10,
            testsupport::Errors::Drop, &made);
        ASSERT_EQ(made, 0);
        // The page type is declared so that the test pages are served with the type the program
        // displays. The pages can be written after the start, because nginx opens them on each
        // request.
        ASSERT_TRUE(
            nginx_.Start("    types { text/x-ostrel-page opage; }\n"
                         "    location /private/ { auth_basic \"Test Realm\"; "
                         "auth_basic_user_file " +
                         htpasswd +
                         "; }\n"
                         "    location /long/ { auth_basic \"" +
                         kLongRealm + "\"; auth_basic_user_file " + htpasswd + "; }\n"));
        testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(nginx_.Root() + "/private") +
                                    " " + testsupport::ShellQuote(nginx_.Root() + "/long"),
                                10);
        testsupport::WriteFile(nginx_.Root() + "/long/page.opage", "Behind a long realm\n");
        testsupport::WriteFile(nginx_.Root() + "/private/page.opage",
                               "The secret page\nWelcome in.\n");
        testsupport::WriteFile(nginx_.Root() + "/private/other.opage", "Another secret\n");
        testpeers::Own(nginx_.Root());
    }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(nginx_.port) + path;
    }
    testpeers::Nginx nginx_;
};

// Follows one question from the first request to the shown page, then checks that a second page of
// the same area loads without asking.
TEST_F(CredentialsTest, TypedCredentialsReachAProtectedPage) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    WIN_LoadURL(window, Url("/private/page.opage").c_str(), nullptr);
    ASSERT_TRUE(Pump([] { return Questions().size() == 1; }));
    Widget dialog = Questions()[0];
    char *title = nullptr;
    XtVaGetValues(dialog, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Basic Authentication");
    // The realm, then the server that asks for it.
    EXPECT_EQ(Text(XtNameToWidget(dialog, "*realmVlabel")),
              "Test Realm at 127.0.0.1:" + std::to_string(nginx_.port));
    EXPECT_EQ(Text(XtNameToWidget(dialog, "*okButton")), "OK");
    EXPECT_EQ(Text(XtNameToWidget(dialog, "*cancelButton")), "Cancel");
    Widget user = XtNameToWidget(dialog, "*userName");
    Widget password = XtNameToWidget(dialog, "*passwd");
    Click(user);
    Xdo("type alice");
    Click(password);
    // Typed, a mistake deleted, and the rest typed again.
    Xdo("type --delay 5 's3cret pX'");
    Xdo("key BackSpace");
    Xdo("type w");
    // The keys arrive through the X server, so the test waits for the count. A length of 9 is also
    // reached before the BackSpace, so this alone doesn't prove the last edit came through.
    ASSERT_TRUE(Pump([&] { return FieldText(password).size() == 9; })) << FieldText(password);
    EXPECT_EQ(FieldText(password), std::string(9, '*'));
    EXPECT_EQ(FieldText(user), "alice");
    Screenshot("credentials");
    Xdo("key Return");  // Return in the password field is OK
    // The asterisks say nothing about the hidden text; the page opening shows that the real
    // password was kept and sent.
    EXPECT_TRUE(Pump([&] { return Title(window) == "The secret page"; })) << Title(window);
    EXPECT_TRUE(Questions().empty());

    // The same area again: the credentials are kept, nothing is asked.
    WIN_LoadURL(window, Url("/private/other.opage").c_str(), nullptr);
    EXPECT_TRUE(Pump([&] { return Title(window) == "Another secret"; })) << Title(window);
    EXPECT_TRUE(Questions().empty());
}

// However long the realm, the server's name shows whole: the realm is cut.
TEST_F(CredentialsTest, ALongRealmNeverHidesTheServer) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    WIN_LoadURL(window, Url("/long/page.opage").c_str(), nullptr);
    ASSERT_TRUE(Pump([] { return Questions().size() == 1; }));
    Widget label = XtNameToWidget(Questions()[0], "*realmVlabel");
    const std::string text = Text(label);
    const std::string tail = "... at 127.0.0.1:" + std::to_string(nginx_.port);
    // Checked first, since the subtraction in the next check would wrap on a shorter text.
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // What stands before the tail must be the start of the realm, so the cut took characters from
    // its end and nowhere else.
    EXPECT_EQ(kLongRealm.compare(0, text.size() - tail.size(), text, 0, text.size() - tail.size()),
              0)
        << text;
    XmString string = nullptr;
    XmFontList font = nullptr;
    Dimension width = 0;
    XtVaGetValues(label, XmNlabelString, &string, XmNfontList, &font, XmNwidth, &width, nullptr);
    // The text must fit in the label as well as end correctly, or the server's name would be
    // clipped on the screen despite a correct string.
    EXPECT_LE(XmStringWidth(font, string), width) << text;
    // Motif hands out a copy of the label string, which the caller frees. The font list still
    // belongs to the label and is left alone.
    XmStringFree(string);
    Screenshot("credentials-long-realm");
    Activate(XtNameToWidget(Questions()[0], "*cancelButton"));
    // Cancel must also end the load: the wait level of the window returns to 0, not just the
    // dialog's count.
    EXPECT_TRUE(Pump([&] { return Questions().empty() && WAIT_GetLevel(window) == 0; }));
}

// Covers the handler's way of closing the dialog, where no button is pressed, and then the Cancel
// button on a second question.
TEST_F(CredentialsTest, StoppingTheLoadTakesTheQuestionDown) {
    Plan *window = Open();
    ASSERT_NE(window, nullptr);
    WIN_LoadURL(window, Url("/private/page.opage").c_str(), nullptr);
    ASSERT_TRUE(Pump([] { return Questions().size() == 1; }));
    Widget password = XtNameToWidget(Questions()[0], "*passwd");
    Click(password);
    // Leaves a partly typed password, so the dialog is taken down while it holds text.
    Xdo("type secret");
    PLAN_CancelRequests(window);
    EXPECT_TRUE(Pump([&] { return Questions().empty() && WAIT_GetLevel(window) == 0; }));
    // Lets remaining events run, so that a late callback from the destroyed dialog would show up
    // here and not in the next step.
    Settle();
    // A Cancel on a fresh question leaves the page unreached.
    WIN_LoadURL(window, Url("/private/page.opage").c_str(), nullptr);
    // The question comes up again, since the stopped load left no credentials behind.
    ASSERT_TRUE(Pump([] { return Questions().size() == 1; }));
    Activate(XtNameToWidget(Questions()[0], "*cancelButton"));
    EXPECT_TRUE(Pump([&] { return Questions().empty() && WAIT_GetLevel(window) == 0; }));
    EXPECT_NE(Title(window), "The secret page");
}

}  // namespace
}  // namespace wintest
