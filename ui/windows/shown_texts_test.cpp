// The status line, the message boxes and the error reports take a message
// of the table or a shown text, never a plain literal, pointer or string.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "conductor/errreport.h"
#include "conductor/viewhost.h"
#include "runtime/messages.h"
#include "runtime/shown.h"
#include "testing/trial_build.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/progress.h"

namespace {

// Guards the rule twice, by types at compile time and by building small sources at run time. The
// trait below is true as soon as one display function, or ShownText itself, accepts the given
// type, so a single careless overload or conversion trips the assertions and this test no longer
// compiles. Taking each function's address also needs its name to have just one overload. The
// trial builds then cover what the trait leaves out, such as WAIT_Push and a literal handed to
// ShownText::Words.
template <typename Text>
constexpr bool kShowsPlain =
    std::is_invocable_v<decltype(&CD_ShowStatus), Plan *, Text> ||
    std::is_invocable_v<decltype(&DLG_ErrorMessage), Plan *, Text> ||
    std::is_invocable_v<decltype(&DLG_MessageBox), Widget, Text, int, MessageBoxDone, void *> ||
    std::is_invocable_v<decltype(&STATUS_SetText), Plan *, Text> ||
    std::is_invocable_v<decltype(&STATUS_ShowText), Plan *, Text> ||
    std::is_invocable_v<decltype(&STATUS_ShowHint), Plan *, Text> ||
    std::is_invocable_v<decltype(&WAIT_SetText), Plan *, int, Text> ||
    std::is_invocable_v<decltype(&ERR_Report), Plan *, MessageName, Text, const ShownText &> ||
    std::is_invocable_v<decltype(&ERR_Show), Plan *, MessageName, const ShownText &, Text> ||
    std::is_convertible_v<Text, ShownText> || std::is_constructible_v<ShownText, Text>;
// "Done" has type const char[5], four letters and the terminator. Arrays are asked about apart
// from pointers because a template taking an array by reference could accept one and refuse the
// other. The int keeps a bare number from passing as a message.
static_assert(!kShowsPlain<const char *> && !kShowsPlain<char *> &&
              !kShowsPlain<const char (&)[5]> && !kShowsPlain<char (&)[5]> &&
              !kShowsPlain<std::string> && !kShowsPlain<const std::string &> && !kShowsPlain<int>);
// What they do take: a message (through the table) and a shown text.
static_assert(std::is_invocable_v<decltype(&CD_ShowStatus), Plan *, MessageName> &&
              std::is_invocable_v<decltype(&DLG_ErrorMessage), Plan *, MessageName> &&
              std::is_invocable_v<decltype(&CD_ShowStatus), Plan *, const ShownText &>);

// The literal texts that once reached the status line and the message
// boxes, each compiled against the real headers: none builds. The sound
// forms build, so each trial fails for its misuse alone.
TEST(ShownTexts, NoLiteralReachesTheStatusLineOrAMessageBox) {
    const std::string head =
        "#include \"conductor/errreport.h\"\n#include \"conductor/viewhost.h\"\n"
        "#include \"runtime/messages.h\"\n#include \"ui/windows/dialogs.h\"\n"
        "#include \"ui/windows/progress.h\"\n#include <string>\n";
    // Both halves of a pair make the same call and differ in the text handed over. The Words pairs
    // mark the border: a literal is refused, a filled char array or a const char pointer is
    // accepted.
    const struct {
        const char *trial, *sound;
    } trials[] = {
        {"CD_ShowStatus(nullptr, \"Done\");", "CD_ShowStatus(nullptr, MSG_NO_DOCUMENT);"},
        {"DLG_ErrorMessage(nullptr, \"Unable to save\");",
         "DLG_ErrorMessage(nullptr, MSG_CANNOT_SAVE);"},
        {"DLG_MessageBox(nullptr, \"Close?\", 1, nullptr, nullptr);",
         "DLG_MessageBox(nullptr, MSG_NO_DOCUMENT, 1, nullptr, nullptr);"},
        {"STATUS_ShowText(nullptr, \"Done\");", "STATUS_ShowText(nullptr, ShownText());"},
        {"WAIT_Push(nullptr, 3, \"Connecting\");", "WAIT_Push(nullptr, 3, MSG_NO_DOCUMENT);"},
        {"ERR_Report(nullptr, MSG_TWO_TEXTS, \"Failed\", ShownText());",
         "ERR_Report(nullptr, MSG_TWO_TEXTS, MSG_NO_DOCUMENT, ShownText());"},
        {"CD_ShowStatus(nullptr, ShownText::Words(\"Done\"));",
         "char made[8] = \"Done\"; CD_ShowStatus(nullptr, ShownText::Words(made));"},
        {"const char *text = \"Done\"; CD_ShowStatus(nullptr, text);",
         "const char *text = \"Done\"; CD_ShowStatus(nullptr, ShownText::Words(text));"},
        {"std::string text = \"Done\"; DLG_ErrorMessage(nullptr, text);",
         "std::string text = \"Done\"; DLG_ErrorMessage(nullptr, ShownText::Words(text.c_str()));"},
        {"CD_ShowStatus(nullptr, MSG_GetString(MSG_NO_DOCUMENT));",
         "CD_ShowStatus(nullptr, MSG_NO_DOCUMENT);"},
    };
    // One build serves all the sound forms. Each gets its own function, Sound0 to Sound9, since
    // several declare a local named text.
    std::string sounds = head;
    for (size_t i = 0; i < sizeof trials / sizeof *trials; i++)
        sounds += "void Sound" + std::to_string(i) + "() {\n" + trials[i].sound + "\n}\n";
    const testsupport::TrialBuild sound = testsupport::BuildTrial(sounds);
    // Without this stop, a broken header would fail every trial too, and the test would pass
    // having shown nothing.
    ASSERT_TRUE(sound.built) << sound.said;
    for (const auto &t : trials) {
        // Each misuse is built alone: together, one error would hide another misuse that compiles.
        const testsupport::TrialBuild trial =
            testsupport::BuildTrial(head + "void Trial() {\n" + t.trial + "\n}\n");
        EXPECT_FALSE(trial.built) << t.trial;
    }
}

}  // namespace
