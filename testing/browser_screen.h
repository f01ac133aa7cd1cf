// Test support: a test of the browser program on an X server of its own,
// with a home of its own, driven by xdotool as a user would.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/browser_program.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace browsertest {

// The text the document in `window` shows, dragged over with the mouse and
// asked for as the PRIMARY selection; its words joined by one space. A
// drag the browser has not taken in by the time the selection is asked for
// (a loaded machine) is made again.
inline std::string DocumentText(const std::string &display, const std::string &window) {
    std::string text;
    WaitFor([&] {
        SettleWindow(display, window);
        Xdo(display, "mousemove --window " + window + " 20 130 mousedown 1 mousemove --window " +
                         window + " 300 300 mousemove --window " + window + " 650 520 mouseup 1");
        text = testsupport::Words(testsupport::PrimarySelection(display));
        return !text.empty();
    });
    return text;
}

// The font of the status line and of the messages, and of the menus' items.
constexpr char kStatusFont[] = "-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1";
constexpr char kMenuFont[] = "-*-helvetica-bold-o-normal-*-14-*-*-*-*-*-iso8859-1";

// Pops a menu up by `click` (xdotool's words, as "mousemove --window W 26
// 16 click 1") and, once the screen shows its item `item`, picks it by its
// mnemonic `key`, as a user who looks before pressing would. A menu that
// comes late on a busy machine is taken down before the next try, which
// would otherwise close it. False (and nothing picked) when the item never
// showed.
inline bool PickFromMenu(const std::string &display, const std::string &click,
                         const std::string &item, const std::string &key) {
    const bool shown = WaitFor([&] {
        Xdo(display, click);
        if (WaitFor([&] { return testsupport::ScreenShowsText(display, kMenuFont, item); }, 30000))
            return true;
        Xdo(display, "key Escape");
        return false;
    });
    if (shown) Xdo(display, "key " + key);
    return shown;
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

// The browser program on an X server of its own, with a home of its own,
// for a test that ends it from outside as a session does: by a signal, or
// by taking the X server away.
struct OwnScreenBrowser {
    std::unique_ptr<testsupport::XServer> server = std::make_unique<testsupport::XServer>(
        std::vector<std::string>{"-screen", "0", "1024x768x24"});
    BrowserHome home;
    std::string display, window;
    std::unique_ptr<Program> browser;

    // Starts the program with `args` (once the home holds what it should)
    // and waits until its window shows `title`.
    void Start(const std::vector<std::string> &args, const std::string &title) {
        ASSERT_TRUE(server->ok());
        display = server->name();
        browser = std::make_unique<Program>(home, display, args);
        window = BrowserWindow(display);
        ASSERT_FALSE(window.empty()) << browser->Err();
        ASSERT_TRUE(WaitForTitle(display, window, title)) << browser->Err();
    }
    // Ends the program by `signal`, or when 0 by taking its X server away;
    // true once it has ended.
    bool End(int signal) {
        if (signal) kill(browser->pid, signal);
        else server.reset();
        return browser->Wait(kPatienceMs);
    }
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

// A test of the browser program in one window on the shared X server, with
// a home of its own: what a user does with the window, each step waiting
// for what the browser does. Screenshots go to `folder` under the build
// tree.
class BrowserWindowScreenTest : public SharedScreenTest {
  protected:
    explicit BrowserWindowScreenTest(std::string folder) : screenshots_(std::move(folder)) {}
    void SetUp() override { ASSERT_TRUE(display_->ok()); }

    std::string Display() const { return display_->name(); }
    std::string Xdo(const std::string &arguments) { return browsertest::Xdo(Display(), arguments); }
    // The browser's window once it maps.
    void Start(const Program *browser) {
        window_ = BrowserWindow(Display());
        ASSERT_FALSE(window_.empty()) << browser->Err();
    }
    std::string Name() { return Name(window_); }
    std::string Name(const std::string &window) { return WindowName(Display(), window); }
    bool Shows(const std::string &title, int ms = kPatienceMs) {
        return WaitForTitle(Display(), window_, title, nullptr, ms);
    }
    // Types the URL into the window's URL field and, once it holds it,
    // asks for it.
    void Open(const std::string &url) { EXPECT_TRUE(OpenUrl(Display(), window_, url)) << url; }
    // Waits until the window's picture stays the same for 300 ms.
    void Settle() { SettleWindow(Display(), window_); }
    // The text the document shows, as a user takes it with the mouse.
    std::string PageText() { return DocumentText(Display(), window_); }
    // Whether the screen shows the text in the font; waits for it.
    bool ScreenShowsIn(const std::string &font, const std::string &text, int ms = kPatienceMs) {
        return WaitFor([&] { return testsupport::ScreenShowsText(Display(), font, text); }, ms);
    }
    // Whether the screen shows the text in the status line's font.
    bool ScreenShows(const std::string &text, int ms = kPatienceMs) {
        return ScreenShowsIn(kStatusFont, text, ms);
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(Display(), "root", screenshots_, name);
    }

    BrowserHome home_;
    std::string window_;

  private:
    std::string screenshots_;
};

}  // namespace browsertest
