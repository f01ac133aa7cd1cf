// Test support: a test of the browser program on an X server of its own,
// with a home of its own, driven by xdotool as a user would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/browser_program.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace browsertest {

// The text the document in `window` shows, dragged over with the mouse and
// asked for as the PRIMARY selection; its words joined by one space. A
// drag the browser has not taken in by the time the selection is asked for
// (a loaded machine) is made again, for a few seconds at most.
inline std::string DocumentText(const std::string &display, const std::string &window) {
    std::string text;
    WaitFor(
        [&] {
            SettleWindow(display, window);
            Xdo(display, "mousemove --window " + window +
                             " 20 130 mousedown 1 mousemove --window " + window +
                             " 300 300 mousemove --window " + window + " 650 520 mouseup 1");
            text = testsupport::Words(testsupport::PrimarySelection(display));
            return !text.empty();
        },
        15000);
    return text;
}

class BrowserScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.ok()); }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(server_.name(), arguments);
    }
    // The title of `window`.
    std::string Name(const std::string &window) {
        return browsertest::WindowName(server_.name(), window);
    }

    testsupport::XServer server_{{"-screen", "0", "1024x768x24"}};
    BrowserHome home_;
};

// Tests of the browser program that share one X server: each test's
// SetUp checks display_->ok().
class SharedScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        display_ = new testsupport::XServer({"-screen", "0", "1024x768x24"});
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    inline static testsupport::XServer *display_ = nullptr;
};

}  // namespace browsertest
