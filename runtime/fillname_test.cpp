#include <gtest/gtest.h>

#include <string>

#include "runtime/messages.h"

namespace {

// The product's name goes into a message text as a plain copy: a text that
// holds more than one "%s", a "%n" or a "%d" is never read as a format, so
// neither the name nor a customised text can reach memory it should not.
TEST(FillName, PutsTheNameForTheFirstPlaceholderOnly) {
    struct {
        const char *text;
        const char *name;
        const char *result;
    } cases[] = {
        {"About %s ...", "Ostrel Web Browser", "About Ostrel Web Browser ..."},
        {"Welcome to %s.", nullptr, "Welcome to ."},
        {"No placeholder", "Ostrel", "No placeholder"},
        {"%s", "", ""},
        {"%s and %s", "A", "A and %s"},
        {"%n%s%n", "B", "%nB%n"},
        {"100%% %d %s", "C", "100%% %d C"},
        {"%s", "%s%n%x", "%s%n%x"},
        {"", "D", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        EXPECT_EQ(MSG_FillName(out, sizeof out, c.text, c.name), out);
        EXPECT_STREQ(out, c.result) << c.text;
    }
}

TEST(FillName, CutsToTheBufferAndAlwaysEnds) {
    const std::string name(300, 'n');
    struct {
        const char *text;
        size_t size;
        std::string result;
    } cases[] = {
        {"About %s ...", 10, "About nnn"},
        {"About %s ...", 6, "About"},
        {"About %s ...", 1, ""},
        {"Welcome %s", 256, "Welcome " + std::string(247, 'n')},
    };
    for (const auto &c : cases) {
        std::string out(c.size + 8, '#');
        MSG_FillName(&out[0], c.size, c.text, name.c_str());
        EXPECT_EQ(std::string(out.c_str()), c.result) << c.size;
        EXPECT_EQ(out.substr(c.size), std::string(8, '#')) << "wrote past the buffer " << c.size;
    }
    char untouched = '#';
    MSG_FillName(&untouched, 0, "About %s", "x");
    EXPECT_EQ(untouched, '#');
}

}  // namespace
