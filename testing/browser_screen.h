// Test support: a test of the browser program on an X server of its own,
// with a home of its own, driven by xdotool as a user would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/browser_program.h"
#include "testing/xserver.h"

namespace browsertest {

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

}  // namespace browsertest
