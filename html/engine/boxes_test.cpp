// Image box sizes, rule rectangles and child view placement.
#include <gtest/gtest.h>

#include "html/engine/boxes.h"
#include "html/engine/layout_test_doc.h"
#include "html/engine/layout_test_font.h"
#include "include/api_view.h"

using layout_test::ScopedFont;
using layout_test::TestDocument;

// Each row feeds one slot state and one set of attributes through HTML_ImageSize. Percentages are
// taken of the 400 by 300 room, so WIDTH=50% gives 200. A single given side scales the other by
// the picture's own ratio: HEIGHT=50 of a 200 by 100 picture gives 200 * 50 / 100 = 100 wide. The
// expected numbers hold at 72 units per inch, where the final resolution step changes nothing.
TEST(ImageBoxes, SizeFromAttributesAndThePicture) {
    ScopedFont font;
    struct Case {
        const char *name;
        int state, naturalWidth, naturalHeight;
        uint16_t width, height, widthPercent, heightPercent;
        int reformatMode;
        int result, expectedWidth, expectedHeight;
    };
    // Room: 400 wide (the layout edges), 300 high (the view).
    const Case cases[] = {
        {"both given, percent and pixels", 8, 999, 999, 0, 20, 50, 0, 2, 1, 200, 20},
        {"height given scales the width", 8, 200, 100, 0, 50, 0, 0, 2, 1, 100, 50},
        {"width given scales the height", 5, 200, 100, 50, 0, 0, 0, 2, 1, 50, 25},
        {"natural size", 3, 31, 17, 0, 0, 0, 0, 2, 1, 31, 17},
        {"an empty picture keeps its width", 8, 40, 0, 0, 0, 0, 0, 2, 1, 40, 0},
        {"awaited size stops mode 3", 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
        {"awaited size while connected stops mode 3", 4, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
        {"awaited size gives the ALT box in mode 2", 2, 0, 0, 0, 0, 0, 0, 2, 1, 6 * 7, 17},
        {"failed picture gives the ALT box", 6, -1, -1, 0, 0, 0, 0, 3, 1, 6 * 7, 17},
        {"failed picture never sized is no empty picture", 6, 0, 0, 0, 0, 0, 0, 2, 1, 6 * 7, 17},
    };
    for (const Case &c : cases) {
        // A fresh document for each row keeps the slot and view settings of one case out of the
        // next.
        TestDocument t(400, 300);
        HTMLElement *image = t.Image(c.state, c.naturalWidth, c.naturalHeight);
        image->image.width = c.width;
        image->image.height = c.height;
        image->image.widthPercent = c.widthPercent;
        image->image.heightPercent = c.heightPercent;
        t.view.reformatMode = c.reformatMode;
        HTMLLayoutContext context = {};
        context.leftEdge = 0;
        context.rightEdge = 400;
        HTMLImageBoxSize size = {-1, -1};
        EXPECT_EQ(HTML_ImageSize(t.document, &context, &t.view, image, &size), c.result) << c.name;
        // A result of 0 means layout has to wait, so the size is compared just for the rows that
        // return 1.
        if (c.result) {
            EXPECT_EQ(size.width, c.expectedWidth) << c.name;
            EXPECT_EQ(size.height, c.expectedHeight) << c.name;
        }
    }
}

// The box adds 4 * (2 * 72 / 72) = 8 to both sides of the six-letter placeholder, which measures 6
// * 7 = 42 by 17.
TEST(ImageBoxes, AltBoxGrowsByFourBorders) {
    ScopedFont font;
    TestDocument t;
    HTMLElement *image = t.Image(0, 0, 0);
    image->border = 2;
    HTMLLayoutContext context = {};
    // The size can stay unset here because HTML_ImageSize clears both sides before anything else.
    HTMLImageBoxSize size;
    ASSERT_EQ(HTML_ImageSize(t.document, &context, &t.view, image, &size), 1);
    EXPECT_EQ(size.width, 42 + 8);
    EXPECT_EQ(size.height, 17 + 8);

    // In a line the border is added twice more around the box.
    t.Finish();
    t.Layout();
    EXPECT_EQ(image->rect.right - image->rect.left, 42 + 8 + 4);
}

// On screen ALT text is drawn 4 pixels inside the box, which grows to hold
// it; the placeholder word and the printed box keep the text's extent.
TEST(ImageBoxes, AltTextGetsRoomInsideTheBoxOnScreen) {
    ScopedFont font;
    TestDocument t;
    // This text fills the start of the pool, so that the ALT text stored next gets an offset above
    // 0; offset 0 would mark it as the placeholder.
    HTML_StoreText(t.document, "String", 6);
    HTMLElement *image = t.Image(6, -1, -1);
    // The pool's length has to be read before the store, since it is the offset at which "Logo"
    // will begin.
    image->textOffset = TBUF_Length(&t.document->text);
    image->textLength = static_cast<uint16_t>(HTML_StoreText(t.document, "Logo", 4));
    EXPECT_EQ(HTML_ImageHasAltText(image), 1);
    HTMLLayoutContext context = {};
    HTMLImageBoxSize size;
    ASSERT_EQ(HTML_ImageSize(t.document, &context, &t.view, image, &size), 1);
    EXPECT_EQ(size.width, 4 * 7 + 8);
    EXPECT_EQ(size.height, 17 + 8);
    // A line with less room cuts the box to it (the text ends in "...").
    context.leftEdge = 10;
    // The room is now 30 - 10 = 20, less than the 36 the box wants. The width is cut and the
    // height stays. The empty context before had a room of 0, which turns the cut off.
    context.rightEdge = 30;
    ASSERT_EQ(HTML_ImageSize(t.document, &context, &t.view, image, &size), 1);
    EXPECT_EQ(size.width, 20);
    EXPECT_EQ(size.height, 17 + 8);
    // Back to no room limit, or the printed width of 28 would be cut to 20 as well.
    context = {};

    // Printing measures with the screen font when no print measure is set.
    int paper = 0;
    const auto measure = HTML_LayoutHooks.printTextExtent;
    // The hook is global, so it is saved above and put back below for the tests that run after
    // this one.
    HTML_LayoutHooks.printTextExtent = nullptr;
    t.view.printContext = &paper;
    ASSERT_EQ(HTML_ImageSize(t.document, &context, &t.view, image, &size), 1);
    EXPECT_EQ(size.width, 4 * 7);
    EXPECT_EQ(size.height, 17);
    t.view.printContext = nullptr;
    HTML_LayoutHooks.printTextExtent = measure;

    // Offset 0 makes the same element a placeholder again, and the 4-pixel inset on each side is
    // no longer added: 42 instead of 50.
    image->textOffset = 0;
    image->textLength = 6;
    EXPECT_EQ(HTML_ImageHasAltText(image), 0);
    ASSERT_EQ(HTML_ImageSize(t.document, &context, &t.view, image, &size), 1);
    EXPECT_EQ(size.width, 6 * 7);
}

// RECT lists left, right, top, bottom. The middle of 0 to 16 is 8, and half the thickness is
// rounded down on each side, so sizes 2 and 3 both give 7 to 9 while size 5 gives 6 to 10. Half of
// 400 centred starts at (0 + 400 - 200) / 2 = 100. Without a width flag the rule fills its
// laid-out rectangle.
TEST(RuleBoxes, DrawnRectangleFromSizeWidthAndAlignment) {
    TestDocument t;
    const HTMLStyleSheet *sheet = t.document->styleSheet;
    struct Case {
        uint16_t size, width;
        uint32_t flag;
        uint8_t align;
        RECT expected;
    };
    const Case cases[] = {
        {2, 50, HTML_FLAG_RULE_PERCENT, HTML_ALIGN_CENTER, {100, 300, 7, 9}},
        {2, 0, 0, HTML_ALIGN_CENTER, {0, 400, 7, 9}},
        {3, 100, HTML_FLAG_RULE_PIXELS, HTML_ALIGN_RIGHT, {300, 400, 7, 9}},
        {5, 100, HTML_FLAG_RULE_PIXELS, HTML_ALIGN_LEFT, {0, 100, 6, 10}},
    };
    for (const Case &c : cases) {
        HTMLElement *rule = t.Rule(c.size, c.width, c.flag, c.align);
        rule->rect = RECT{0, 400, 0, 16};
        RECT out;
        HTML_RuleRect(&out, rule, sheet);
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
}

namespace {
RECT g_placed;
int g_mode;
int SetGeometry(void *, const RECT *rect, const RECT *, int mode) {
    g_placed = *rect;
    g_mode = mode;
    return 1;
}
}  // namespace

TEST(ObjectViews, ChildIsPlacedInsideTheBorderAndScrolled) {
    TestDocument t;
    API_View table = {};
    table.SetGeometry = SetGeometry;
    HTMLElement *image = t.Image(8, 10, 10);
    image->border = 2;
    image->rect = RECT{10, 60, 100, 140};
    HTMLObjectSlot *slot = image->image.slot;
    slot->childView = &table;
    t.view.scrollX = 5;
    t.view.scrollY = 50;

    // Mode 2 is passed below, so a 0 left here shows that the child was not called.
    g_mode = 0;
    HTML_PlaceObjectView(&t.view, image, slot, 2);
    EXPECT_EQ(g_mode, 0);  // not placed yet: nothing happens

    slot->placed = 1;
    EXPECT_EQ(HTML_PlaceObjectView(&t.view, image, slot, 2), 1);
    EXPECT_EQ(g_mode, 2);
    EXPECT_EQ(g_placed.left, 10 + 2 - 5);
    EXPECT_EQ(g_placed.right, 60 - 2 - 5);
    EXPECT_EQ(g_placed.top, 100 + 2 - 50);
    EXPECT_EQ(g_placed.bottom, 140 - 2 - 50);
}
