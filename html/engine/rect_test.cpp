/*
 * Pins down the rectangle helpers with fixed numbers: overlap, intersection and union, moving,
 * insetting and point tests, and the setters with their differing argument orders. Rectangles that
 * merely share an edge do not overlap, while a point on the edge counts as inside. The tests share
 * no state beyond the small builder `R`.
 */
#include "include/rect.h"

#include <gtest/gtest.h>

namespace {

// Takes left, top, right, bottom, so the cases below read in that order whatever the order of the
// fields in RECT.
RECT R(int l, int t, int r, int b) {
    RECT rect;
    RECT_SetBounds(&rect, l, t, r, b);
    return rect;
}

TEST(Rect, SetterTakesReadingOrder) {
    RECT r = R(1, 2, 3, 4);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
}

TEST(Rect, IntersectionAndUnion) {
    struct Case {
        RECT a, b;
        int overlaps;
        RECT intersection, unionRect;
    };
    const Case cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 15, 15), 1, R(5, 5, 10, 10), R(0, 0, 15, 15)},
        {R(0, 0, 10, 10), R(10, 0, 20, 10), 0, R(0, 0, 0, 0), R(0, 0, 20, 10)},  // touching
        {R(0, 0, 10, 10), R(0, 10, 10, 20), 0, R(0, 0, 0, 0), R(0, 0, 10, 20)},
        {R(0, 0, 10, 10), R(2, 2, 4, 4), 1, R(2, 2, 4, 4), R(0, 0, 10, 10)},
        {R(-5, -5, 5, 5), R(-5, -5, 5, 5), 1, R(-5, -5, 5, 5), R(-5, -5, 5, 5)},
    };
    for (const Case &c : cases) {
        // Filled with 9s so that a call which leaves the result unwritten shows up, also where the
        // expected intersection is all zeros.
        RECT out = R(9, 9, 9, 9);
        EXPECT_EQ(RECT_Intersects(&c.a, &c.b), c.overlaps);
        EXPECT_EQ(RECT_Intersect(&c.a, &c.b, &out), c.overlaps);
        EXPECT_TRUE(RECT_Equal(&out, &c.intersection));
        EXPECT_EQ(RECT_Union(&c.a, &c.b, &out), 1);
        EXPECT_TRUE(RECT_Equal(&out, &c.unionRect));
    }
    // The result may land on an operand.
    RECT a = R(0, 0, 10, 10), b = R(5, 5, 15, 15);
    // Here the output is also the first operand, so both must be read before the result is
    // written.
    RECT_Intersect(&a, &b, &a);
    EXPECT_TRUE(RECT_Equal(&a, &b) == 0 && a.left == 5 && a.right == 10);
}

TEST(Rect, MovingInsettingAndPoints) {
    RECT r = R(0, 0, 10, 20);
    RECT_Offset(&r, 3, 4);
    RECT expected = R(3, 4, 13, 24);
    EXPECT_TRUE(RECT_Equal(&r, &expected));
    // Undoes the offset, back to (0, 0, 10, 20); the inset by 2 and 3 then gives (2, 3, 8, 17).
    RECT_Move(&r, -3, -4);
    RECT_Inset(&r, 2, 3);
    expected = R(2, 3, 8, 17);
    EXPECT_TRUE(RECT_Equal(&r, &expected));

    // The arguments are x, y, then top, bottom, left, right.
    EXPECT_EQ(RECT_PointInside(2, 3, 3, 17, 2, 8), 1);  // corner included
    // The bottom right corner counts as inside too; x = 9 in the next check is one past the right
    // edge.
    EXPECT_EQ(RECT_PointInside(8, 17, 3, 17, 2, 8), 1);
    EXPECT_EQ(RECT_PointInside(9, 10, 3, 17, 2, 8), 0);

    struct XRect {
        short x, y;
        unsigned short width, height;
    } x;
    EXPECT_EQ(RECT_SetXRectangle(&x, -1, 2, 300, 70000), &x);
    EXPECT_EQ(x.x, -1);
    EXPECT_EQ(x.width, 300);
    // The height is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(x.height, static_cast<unsigned short>(70000));
}

TEST(Rect, ConductorNamesOverlapAndClip) {
    RECT a, b, out;
    RECT_Set(&a, 0, 0, 10, 10);
    EXPECT_EQ(a.right, 10);
    // The order here is left, right, top, bottom, unlike RECT_Set above.
    RECT_SetFields(&b, 5, 15, 5, 15);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(RECT_Overlaps(&a, &b), 1);
    EXPECT_EQ(RECT_Clip(&a, &b, &out), 1);
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.right, 10);
    EXPECT_EQ(out.top, 5);
    EXPECT_EQ(out.bottom, 10);
    RECT_SetFields2(&b, 10, 20, 0, 10);  // touches a's right edge only
    EXPECT_EQ(RECT_Overlaps(&a, &b), 0);
    EXPECT_EQ(RECT_Clip(&a, &b, &out), 0);
    // The OR is 0 just when all four fields are 0, so a failed clip has to clear the earlier
    // result.
    EXPECT_EQ(out.left | out.right | out.top | out.bottom, 0);
}

}  // namespace
