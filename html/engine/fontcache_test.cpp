// The font cache: sizes, faces, keys, and fonts made once.
#include <gtest/gtest.h>

#include <string>

#include "html/engine/fontcache.h"
#include "html/engine/layout_test_doc.h"
#include "html/engine/layout_test_font.h"
#include "runtime/dict.h"

using layout_test::CreatedFonts;
using layout_test::ScopedFont;

namespace {

std::string KeyOf(int32_t index) {
    // The cache's key is what the font was asked for.
    SystemFont *font = HTML_FontAt(index);
    return font ? std::to_string(font->size) + "/" + std::to_string(font->flags) : "none";
}

// Copies the options when constructed and puts them back at the end of the scope, also when an
// assertion leaves the test early. It must be declared before the test changes an option. The font
// cache is not restored.
struct Options {
    HTMLFontOptions saved = HTML_FontOptions;
    ~Options() { HTML_FontOptions = saved; }
};

}  // namespace

TEST(FontCache, SizesComeFromTheTableOfTheUserTextSize) {
    Options options;
    struct Case {
        int userTextSize;
        HTMLFontAttributes attributes;
        int decipoints;
    };
    // Sizes above 7 run through 14 - value: 13 becomes 1 and gives 100, 8 becomes 6 and gives 360.
    // Bit 0x08 selects the monospace half, which is why size 6 drops from 360 to 240.
    const Case cases[] = {
        {2, {6, 0x21}, 360}, {2, {6, 0x08}, 240}, {2, {13, 0}, 100},  {2, {8, 0}, 360},
        {0, {1, 0}, 60},     {4, {7, 0}, 780},    {0, {1, 0x08}, 40}, {4, {7, 0x08}, 640},
        {9, {3, 0}, 140},  // a row outside the table takes the middle one
    };
    for (const Case &c : cases) {
        HTML_FontOptions.userTextSize = c.userTextSize;
        EXPECT_EQ(HTML_FontPointSize(c.attributes), c.decipoints)
            << c.userTextSize << " " << int(c.attributes.size) << " " << int(c.attributes.bits);
    }
    HTML_FontOptions.userTextSize = 2;
    EXPECT_EQ(HTML_FontPoints(6, 0x21, 0), 36);
    // Out of range sizes stay inside the table.
    testing::internal::CaptureStdout();
    // Size 0 is raised to 1, the first column of row 2, and nothing is printed about it.
    EXPECT_EQ(HTML_FontPointSize(HTMLFontAttributes{0, 0}), 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(FontCache, EachCombinationIsCreatedOnceUnderItsKey) {
    ScopedFont font;
    Options options;
    // The counter is cleared because the test compares absolute numbers. The indexes 0 and 1 below
    // likewise need a cache that starts empty.
    CreatedFonts() = 0;
    int32_t heading = HTML_GetFontIndex(HTMLFontAttributes{6, 0x21}, 0);
    int32_t mono = HTML_GetFontIndex(HTMLFontAttributes{6, 0x08}, 0);
    EXPECT_EQ(heading, 0);
    EXPECT_EQ(mono, 1);
    // A repeated request must be answered by the lookup, so the count of created fonts stays at 2.
    EXPECT_EQ(HTML_GetFontIndex(HTMLFontAttributes{6, 0x21}, 0), heading);
    EXPECT_EQ(CreatedFonts(), 2);
    // The flags print in decimal, so 0x21 shows as 33.
    EXPECT_EQ(KeyOf(heading), "360/33");
    EXPECT_EQ(KeyOf(mono), "240/8");
    EXPECT_EQ(HTML_FontCacheCount(), 2);

    // The face is part of the key: another heading face is another font.
    std::snprintf(HTML_FontOptions.headingFamily, sizeof HTML_FontOptions.headingFamily, "%s",
                  "Times");
    // The font of the earlier face keeps index 0, and the new one is added behind the monospace
    // font at 1.
    EXPECT_EQ(HTML_GetFontIndex(HTMLFontAttributes{6, 0x21}, 0), 2);
    EXPECT_EQ(CreatedFonts(), 3);
}

TEST(FontCache, LinksGetTheUnderlineFontWhenLinksAreUnderlined) {
    ScopedFont font;
    Options options;
    layout_test::TestDocument t;
    HTMLElement *plain = t.Text("plain");
    HTMLElement *link = t.Text("link");
    link->flags |= HTML_FLAG_LINK;

    HTML_FontOptions.underlineLinks = 1;
    SystemFont *plainFont = HTML_ElementFont(t.document, plain);
    SystemFont *linkFont = HTML_ElementFont(t.document, link);
    EXPECT_NE(plainFont, linkFont);
    EXPECT_EQ(linkFont->flags & 0x04, 0x04);

    HTML_FontOptions.underlineLinks = 0;
    // Without this the remembered index would win and the underlined font would come back despite
    // the new option.
    link->text.fontIndex = -1;  // the view forgets indexes when options change
    // Equal pointers show that the underline bit was never stored in the element: its key is now
    // the same as the plain run's.
    EXPECT_EQ(HTML_ElementFont(t.document, link), plainFont);

    // Anything but text is drawn in the default font.
    HTMLElement *bullet = t.Add(HTMLElementType::Bullet);
    EXPECT_EQ(HTML_ElementFont(t.document, bullet), HTML_DefaultFont(t.document));
}

TEST(FontCache, NoFontWithoutDisplayServices) {
    HTML_SetFontSystem(nullptr);
    // This needs a cache without this font, since a cached one would be found even with no display
    // services.
    EXPECT_EQ(HTML_GetFontIndex(HTMLFontAttributes{3, 0}, 0), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HTML_DefaultFont(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Starts at 0 so that the 20 below can only have been written by the call.
    int32_t width = 0;
    testing::internal::CaptureStdout();
    HTML_DigitWidth(&width);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(width, 20);
    // The failed requests still created the empty dictionary, which is freed here.
    HTML_FreeFontCache();
}
