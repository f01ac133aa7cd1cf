// User errors: shown at once, or queued while a batch is open.
#include "conductor/errreport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/window_services.h"
#include "runtime/messages.h"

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
    ERR_Report(nullptr, MSG_TWO_TEXTS, "Bad ", nullptr);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Bad "}));

    g_shown.clear();
    ERR_SetBatch(nullptr, 1);
    for (int i = 0; i < 6; ++i)
        ERR_Report(nullptr, MSG_TWO_TEXTS, ("e" + std::to_string(i)).c_str(), "");
    EXPECT_TRUE(g_shown.empty());
    ERR_SetBatch(nullptr, 0);
    EXPECT_EQ(g_shown,
              (std::vector<std::string>{"e0", "e1", "e2", "e3", "2 additional errors occurred."}));

    g_shown.clear();
    ERR_SetBatch(nullptr, 1);
    for (int i = 0; i < 5; ++i) ERR_Report(nullptr, MSG_TWO_TEXTS, "x", "");
    ERR_SetBatch(nullptr, 0);
    EXPECT_EQ(g_shown.back(), "One additional error occurred.");

    // Without window services the text goes to standard error.
    CD_SetWindowServices(nullptr);
    testing::internal::CaptureStderr();
    ERR_Show(nullptr, MSG_TWO_TEXTS, "lost ", "link");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: lost link\n");
}

// What went wrong before the first window, said on standard error only,
// is shown again in the window once it is up, whole and once.
TEST_F(ErrReportTest, ErrorsBeforeTheFirstWindowAreShownInItToo) {
    CD_SetWindowServices(nullptr);
    const std::string longText(3000, 'p');
    testing::internal::CaptureStderr();
    ERR_HoldForWindow(1);
    ERR_Report(nullptr, MSG_TWO_TEXTS, "The disk cache is off: ", longText.c_str());
    ERR_Report(nullptr, MSG_TWO_TEXTS, "second", "");
    ERR_HoldForWindow(0);
    ERR_Report(nullptr, MSG_TWO_TEXTS, "after the hold", "");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "ERROR: The disk cache is off: " + longText + "\nERROR: second\nERROR: after the hold\n");
    CD_SetWindowServices(&kWindow);
    ERR_ShowHeld();
    ERR_ShowHeld();
    EXPECT_EQ(g_shown, (std::vector<std::string>{"The disk cache is off: " + longText, "second"}));
}

}  // namespace
