#include <gtest/gtest.h>

#include "conductor/prefs.h"
#include "runtime/shown.h"
#include "runtime/thread.h"
#include "shell/helpers.h"
#include "shell/services.h"

namespace {

TEST(ShellServices, LanguageIndexFollowsTheAcceptLanguagePreference) {
    ASSERT_EQ(PREFS_Initialize(), 1);
    const struct {
        const char *value;
        int index;
    } cases[] = {{"fr", 3}, {"en", 0}, {"zh", 9}, {"", 0}, {"xx", 0}, {"sv", 8}};
    for (auto c : cases) {
        ASSERT_GE(PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Accept_Language_Header", c.value),
                  0);
        EXPECT_EQ(PREFS_LanguageIndex(), c.index) << c.value;
    }
    PREFS_Terminate();
}

int Waiting(int state, void **) { return state == -1 ? THR_FINISHED : state; }

// A blocked thread still counts as a task.
TEST(ShellServices, TasksRunningWhileAThreadIsBlocked) {
    THR_Init();
    EXPECT_EQ(MAIN_TasksRunning(), 0);
    Thread *thread = THR_Create(Waiting, nullptr);
    ASSERT_NE(thread, nullptr);
    THR_Block(thread);
    EXPECT_EQ(MAIN_RunScheduler(), 0);  // nothing runnable
    EXPECT_EQ(MAIN_TasksRunning(), 1);
    EXPECT_EQ(MAIN_TasksRunning(nullptr), 1);
    THR_UnblockThread(thread);
    EXPECT_EQ(MAIN_RunScheduler(), 1);
    THR_Init();
    EXPECT_EQ(MAIN_TasksRunning(), 0);
}

TEST(ShellServices, StatusTextGoesToTheWindowCode) {
    static std::string shown;
    static const ShellWindowHooks hooks = {
        nullptr, nullptr, nullptr, [](Plan *, const ShownText &text) { shown = text.Text(); }};
    STATUS_SetMessage(nullptr, "ignored without window code");
    UI_SetWindowHooks(&hooks);
    STATUS_SetMessage(nullptr, "http://example.test/");
    EXPECT_EQ(shown, "http://example.test/");
    // An address's password never reaches the window's status line.
    STATUS_SetMessage(nullptr, "http://u:secret@example.test/");
    UI_SetWindowHooks(nullptr);
    EXPECT_EQ(shown, "http://u@example.test/");
}

TEST(ShellServices, WindowBackgroundIsAlsoTheTransparentColour) {
    Pixel first = UI_SetWindowBackground(0x123456);
    EXPECT_EQ(UI_GetWindowBackground(), 0x123456u);
    EXPECT_EQ(XPM_SetNoneColor(0x654321), 0x123456u);
    EXPECT_EQ(UI_SetWindowBackground(first), 0x123456u);
}

}  // namespace
