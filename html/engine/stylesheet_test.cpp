/*
 * Checks the default sheet's spacings and class values, then copying and rescaling. Both tests use
 * the one shared sheet and free it at their end, so the next request builds a fresh one.
 */
#include "html/engine/stylesheet.h"

#include <gtest/gtest.h>

#include "html/engine/element.h"

namespace {

TEST(StyleSheet, DefaultsAndClasses) {
    HTMLStyleSheet *sheet = HTML_GetDefaultStyleSheet();
    ASSERT_NE(sheet, nullptr);
    // The same pointer again shows that the sheet is shared, not rebuilt.
    EXPECT_EQ(HTML_GetDefaultStyleSheet(), sheet);
    EXPECT_EQ(sheet->lineSpace, 16);
    EXPECT_EQ(sheet->indentStep, 20);
    EXPECT_EQ(sheet->controlGap, 4);
    EXPECT_EQ(sheet->xResolution, 72);

    struct Row {
        int cls, breakAtBlanks, wrap, before, after, indent, font, style;
    };
    // The first column is the class index; H2 to H5 are not listed. Style 0x21 is the heading and
    // bold bits together.
    const Row rows[] = {
        {0, 1, 1, 0, 0, 0, 3, 0},     {1, 1, 1, 1, 1, 0, 8, 0x21},  {6, 1, 1, 1, 1, 0, 13, 0x21},
        {7, 0, 0, 0, 0, 0, 3, 0x08},  {8, 1, 0, 0, 0, 0, 3, 0x08},  {9, 1, 0, 0, 0, 0, 3, 0x08},
        {10, 0, 0, 0, 0, 0, 3, 0x08}, {11, 1, 1, 0, 0, 0, 3, 0x02}, {12, 1, 1, 0, 0, 1, 3, 0x02},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cls);
        const HTMLFontClass *c = sheet->classes[r.cls];
        EXPECT_EQ(c->breakAtBlanks, r.breakAtBlanks);
        EXPECT_EQ(c->wrap, r.wrap);
        EXPECT_EQ(c->spaceBefore, r.before);
        EXPECT_EQ(c->spaceAfter, r.after);
        EXPECT_EQ(c->indent, r.indent);
        EXPECT_EQ(c->font, r.font);
        EXPECT_EQ(c->style, r.style);
    }
    HTML_FreeDefaultStyleSheet();
}

TEST(StyleSheet, PrintingScalesACopy) {
    HTMLStyleSheet *shared = HTML_GetDefaultStyleSheet();
    HTMLStyleSheet *copy = HTML_CopyStyleSheet(shared);
    ASSERT_NE(copy, nullptr);
    // Distinct records with equal contents: the copy must not share classes.
    EXPECT_NE(copy->classes[3], shared->classes[3]);
    EXPECT_EQ(copy->classes[3]->font, shared->classes[3]->font);

    HTML_ScaleStyleSheet(copy, 300, 300);
    // 16 * 300 / 72 is 66.67 and 4 * 300 / 72 is 16.67; both lose their fraction.
    EXPECT_EQ(copy->lineSpace, 66);
    EXPECT_EQ(copy->indentStep, 83);
    EXPECT_EQ(copy->controlGap, 16);
    EXPECT_EQ(copy->xResolution, 300);
    // Indent counts steps, not dots, so it stays.
    EXPECT_EQ(copy->classes[12]->indent, 1);
    EXPECT_EQ(shared->lineSpace, 16);

    // Truncation does not survive the way back.
    HTML_ScaleStyleSheet(copy, 72, 72);
    // 66 * 72 / 300 is 15.84, so the original 16 is not reached again.
    EXPECT_EQ(copy->lineSpace, 15);

    // Each axis scales by its own resolution.
    HTMLStyleSheet *wide = HTML_CopyStyleSheet(shared);
    HTML_ScaleStyleSheet(wide, 144, 72);
    EXPECT_EQ(wide->indentStep, 40);
    EXPECT_EQ(wide->tabStep, 40);
    EXPECT_EQ(wide->scrollExtraX, 40);
    EXPECT_EQ(wide->lineSpace, 16);
    EXPECT_EQ(wide->scrollExtraY, 20);

    HTML_FreeStyleSheet(copy);
    HTML_FreeStyleSheet(wide);
    HTML_FreeDefaultStyleSheet();
}

}  // namespace
