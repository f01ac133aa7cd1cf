// Colour texts: names and hexadecimal forms to pixels, and back.
#include "conductor/colour.h"

#include <gtest/gtest.h>

#include "include/window_services.h"

namespace {

// These tests check colour parsing, name lookup and formatting against a stub display service. The
// stub keeps the components it was asked for and returns a fixed pixel, so a test sees both the
// filled record and the request behind it. The fixture installs the stub for each test and removes
// it afterwards.
uint16_t g_rgb[3];

uint32_t Pixel(uint16_t r, uint16_t g, uint16_t b) {
    g_rgb[0] = r;
    g_rgb[1] = g;
    g_rgb[2] = b;
    return 42;
}
const DisplayServices kDisplay = {Pixel};

class ColourTest : public ::testing::Test {
  protected:
    void SetUp() override { CD_SetDisplayServices(&kDisplay); }
    void TearDown() override { CD_SetDisplayServices(nullptr); }
};

TEST_F(ColourTest, ColourTexts) {
    struct Case {
        const char *text;
        uint16_t r, g, b;
    } cases[] = {
        {"Red", 0xff00, 0, 0},
        {"navy", 0, 0, 0x8000},
        {"#ffff00000000", 0xffff, 0, 0},
        {"123456789abc", 0x1234, 0x5678, 0x9abc},
        {"#ff8000", 0xff00, 0x8000, 0},
        {"c0c0c0", 0xc000, 0xc000, 0xc000},
        {"orange", 0, 0, 0},
        {"", 0, 0, 0},
    };
    // "navy" goes through its table text "#000080" and yields blue 0x8000. "orange" is not among
    // the names and is no hexadecimal form, so it yields black.
    for (const Case &c : cases) {
        ColourRecord colour{};
        COLOUR_Parse(&colour, c.text);
        EXPECT_EQ(colour.pixel, 42u) << c.text;
        EXPECT_EQ(colour.red, c.r) << c.text;
        EXPECT_EQ(colour.green, c.g) << c.text;
        EXPECT_EQ(colour.blue, c.b) << c.text;
        EXPECT_EQ(g_rgb[0], c.r) << c.text;
    }
    EXPECT_STREQ(COLOUR_LookupName("FUCHSIA"), "#ff00ff");
    EXPECT_STREQ(COLOUR_LookupName("yellow"), "#ffff00");
    EXPECT_EQ(COLOUR_LookupName("brown"), nullptr);
    ColourRecord colour{};
    // The lower byte ff is dropped, not rounded, so red prints as ab.
    colour.red = 0xabff;
    colour.green = 0x1200;
    colour.blue = 0x0034;
    char text[8];
    EXPECT_EQ(COLOUR_ToText(text, sizeof text, &colour), 1);
    EXPECT_STREQ(text, "#ab1200");
    // Size 7 leaves no room for the terminator after "#ab1200".
    EXPECT_EQ(COLOUR_ToText(text, 7, &colour), -2);
    EXPECT_TRUE(COLOUR_IsHexDigit('F'));
    EXPECT_FALSE(COLOUR_IsHexDigit('g'));
}

}  // namespace
