// User errors: shown at once, or queued while a batch is open.
#include "conductor/errreport.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "conductor/errorpage.h"
#include "conductor/loadurl.h"
#include "include/window_services.h"
#include "runtime/messages.h"
#include "testing/said.h"

namespace {

std::vector<std::string> g_shown;

void Shown(Plan *, const char *text) { g_shown.push_back(text); }
int Titled(Plan *, const char *) { return 0; }
const WindowServices kWindow = {Shown, Titled};

class ErrReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_shown.clear();
        CD_SetWindowServices(&kWindow);
    }
    void TearDown() override { CD_SetWindowServices(nullptr); }
};

TEST_F(ErrReportTest, UserErrorsShowAtOnceOrQueueInABatch) {
    ERR_Report(nullptr, MSG_TWO_TEXTS, Said("Bad "), {});
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Bad "}));

    g_shown.clear();
    ERR_SetBatch(nullptr, 1);
    for (int i = 0; i < 6; ++i)
        ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(("e" + std::to_string(i)).c_str()),
                   ShownText());
    EXPECT_TRUE(g_shown.empty());
    ERR_SetBatch(nullptr, 0);
    EXPECT_EQ(g_shown,
              (std::vector<std::string>{"e0", "e1", "e2", "e3", "2 additional errors occurred."}));

    g_shown.clear();
    ERR_SetBatch(nullptr, 1);
    for (int i = 0; i < 5; ++i) ERR_Report(nullptr, MSG_TWO_TEXTS, Said("x"), ShownText());
    ERR_SetBatch(nullptr, 0);
    EXPECT_EQ(g_shown.back(), "One additional error occurred.");

    // Without window services the text goes to standard error.
    CD_SetWindowServices(nullptr);
    testing::internal::CaptureStderr();
    ERR_Show(nullptr, MSG_TWO_TEXTS, Said("lost "), Said("link"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: lost link\n");
}

// What went wrong before the first window, said on standard error only,
// is shown again in the window once it is up, whole and once.
TEST_F(ErrReportTest, ErrorsBeforeTheFirstWindowAreShownInItToo) {
    CD_SetWindowServices(nullptr);
    const std::string longText(3000, 'p');
    testing::internal::CaptureStderr();
    ERR_HoldForWindow(1);
    ERR_Report(nullptr, MSG_TWO_TEXTS, Said("The disk cache is off: "),
               ShownText::Words(longText.c_str()));
    ERR_Report(nullptr, MSG_TWO_TEXTS, Said("second"), ShownText());
    ERR_HoldForWindow(0);
    ERR_Report(nullptr, MSG_TWO_TEXTS, Said("after the hold"), ShownText());
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "ERROR: The disk cache is off: " + longText + "\nERROR: second\nERROR: after the hold\n");
    CD_SetWindowServices(&kWindow);
    ERR_ShowHeld();
    ERR_ShowHeld();
    EXPECT_EQ(g_shown, (std::vector<std::string>{"The disk cache is off: " + longText, "second"}));
}

// A message or an error page takes an address only as a shown one: plain
// text, a filled buffer or a string does not become one unseen.
static_assert(!std::is_convertible<const char *, ShownText>::value, "raw text is no shown text");
static_assert(!std::is_convertible<char (&)[64], ShownText>::value, "nor is a buffer");
static_assert(!std::is_convertible<std::string, ShownText>::value, "nor a string");
static_assert(!std::is_convertible<const char *, ShownUrl>::value, "a URL is shown on purpose");

// Every way a URL with a password reaches a message or an error page shows
// it without the password.
TEST_F(ErrReportTest, NoRouteToAMessageOrErrorPageShowsAPassword) {
    const char kRaw[] = "http://u:secretpw@127.0.0.1:8080/a?b";
    const std::string shown = "http://u@127.0.0.1:8080/a?b";
    struct Case {
        const char *route;
        std::string (*text)(const char *url);
        std::string expected;  // a part of the text the route must give
    } const cases[] = {
        {"message now",
         [](const char *url) {
             ERR_Report(nullptr, MSG_TWO_TEXTS, Said("Unable to reach "), ShownUrl(url));
             return g_shown.back();
         },
         "Unable to reach " + shown},
        {"message queued in a batch",
         [](const char *url) {
             ERR_SetBatch(nullptr, 1);
             ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText(Said("Queued"), ShownUrl(url)),
                        ShownText());
             ERR_SetBatch(nullptr, 0);
             return g_shown.back();
         },
         "Queued: " + shown},
        {"message held until the first window",
         [](const char *url) {
             CD_SetWindowServices(nullptr);
             testing::internal::CaptureStderr();
             ERR_HoldForWindow(1);
             ERR_Report(nullptr, MSG_TWO_TEXTS, ShownUrl(url), ShownText());
             ERR_HoldForWindow(0);
             const std::string said = testing::internal::GetCapturedStderr();
             CD_SetWindowServices(&kWindow);
             ERR_ShowHeld();
             return said + g_shown.back();
         },
         "ERROR: " + shown + "\n" + shown},
        {"words that hold an address",
         [](const char *url) {
             const std::string words = std::string("Cannot open '") + url + "'.";
             ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(words.c_str()), ShownText());
             return g_shown.back();
         },
         "Cannot open '" + shown + "'."},
        {"a link saved to disk that failed",
         [](const char *url) {
             LoadDestination to;
             to.kind = TARGET_SAVE;
             CD_ShowError(to, Url(url), RC_CONNECT_FAILURE, "Connection refused");
             return g_shown.back();
         },
         "'" + shown + "'"},
        {"error page",
         [](const char *url) { return ERRPAGE_Text(RC_CONNECT_FAILURE, ShownUrl(url)); },
         "<a href=\"" + shown + "\">" + shown + "</a>"},
        {"error page with a reason naming the address",
         [](const char *url) {
             const std::string reason = std::string("Redirected to ") + url;
             return ERRPAGE_Text(RC_FAIL, ShownUrl(url), reason.c_str());
         },
         "<a href=\""},
        {"debug page", [](const char *url) { return ERRPAGE_DebugText(ShownUrl(url)); },
         "<a href=\"" + shown + "\">"},
    };
    for (const Case &c : cases) {
        g_shown.assign(1, std::string());
        const std::string text = c.text(kRaw);
        EXPECT_EQ(text.find("secretpw"), std::string::npos) << c.route << ": " << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.route << ": " << text;
    }
}

}  // namespace
