// Frames: size lists and their distribution, FRAMESET, FRAME and IFRAME
// elements from HTML, the recursive frameset layout with its borders, and
// hostile lists and nesting.
#include "html/engine/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/document.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/layout_headless.h"
#include "include/api_view.h"
#include "runtime/dict.h"
#include "runtime/textbuf.h"

namespace {

std::vector<HTMLElement *> OfType(HTMLDocument *document, HTMLElementType type) {
    std::vector<HTMLElement *> found;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next)
        if (e->type == type) found.push_back(e);
    return found;
}

std::vector<int32_t> Distributed(const char *list, int32_t total) {
    int32_t values = HTML_CountFrameValues(list);
    int32_t n = 2 * values - 1;
    std::vector<HTMLFrameSize> entries(n);
    HTML_ParseFrameSizes(list, entries.data(), n);
    HTML_DistributeFrameSizes(entries.data(), total, n);
    std::vector<int32_t> sizes;
    for (const HTMLFrameSize &entry : entries) sizes.push_back(entry.size);
    return sizes;
}

TEST(FrameSizes, ListsAreFittedToTheirExtent) {
    struct Case {
        const char *list;
        int32_t total;
        std::vector<int32_t> sizes;
    } cases[] = {
        {"100,*", 500, {100, 6, 394}},
        {"25%,75%", 406, {100, 6, 300}},
        {"100,200", 500, {197, 6, 297}},          // 194 left, 97 to each pane
        {"300,300,*", 500, {300, 6, 300, 6, 0}},  // overflows its rectangle
        {"1*,2*,1*", 412, {100, 6, 200, 6, 100}},
        {"*,", 206, {100, 6, 100}},     // a trailing comma after * adds weight 1
        {"100,200", 100, {-3, 6, 97}},  // 206 over: each pane gives 103
    };
    for (const Case &c : cases)
        EXPECT_EQ(Distributed(c.list, c.total), c.sizes) << c.list << " in " << c.total;
}

TEST(FrameSizes, EntriesAlternatePanesAndSixPixelBorders) {
    HTMLFrameSize entries[5];
    HTML_ParseFrameSizes(" 40% , 0* ,120", entries, 5);
    EXPECT_EQ(entries[0].kind, HTML_FRAME_PERCENT);
    EXPECT_EQ(entries[0].value, 40);
    EXPECT_EQ(entries[1].kind, HTML_FRAME_PIXELS);
    EXPECT_EQ(entries[1].value, 6);
    EXPECT_EQ(entries[2].kind, HTML_FRAME_RELATIVE);
    EXPECT_EQ(entries[2].value, 1);  // "0*" weighs 1
    EXPECT_EQ(entries[4].kind, HTML_FRAME_PIXELS);
    EXPECT_EQ(entries[4].value, 120);
}

TEST(FrameSizes, SizesThatAlreadyFitAreKept) {
    HTMLFrameSize entries[3];
    HTML_ParseFrameSizes("100,*", entries, 3);
    HTML_DistributeFrameSizes(entries, 500, 3);
    entries[0].size = 150;  // a dragged border
    entries[2].size = 344;
    HTML_DistributeFrameSizes(entries, 500, 3);
    EXPECT_EQ(entries[0].size, 150);
    HTML_DistributeFrameSizes(entries, 600, 3);  // a new extent starts over
    EXPECT_EQ(entries[0].size, 100);
    EXPECT_EQ(entries[2].size, 494);
}

TEST(FrameSizes, HostileNumbersDoNotWrap) {
    std::vector<int32_t> sizes =
        Distributed("99999999999999999999%,99999999999*,-99999999999", 800);
    ASSERT_EQ(sizes.size(), 5u);
    for (int32_t size : sizes) {
        EXPECT_LE(size, 1 << 28);
        EXPECT_GE(size, -(1 << 28));
    }
}

// A view of frames that records what its children are told.
struct Geometry {
    static std::vector<RECT> &Told() {
        static std::vector<RECT> told;
        return told;
    }
    static int Set(void *, const RECT *rect, const RECT *, int mode) {
        EXPECT_EQ(mode, 2);
        Told().push_back(*rect);
        return 1;
    }
};

TEST(Frameset, BuilderMakesFramesBordersAndEnd) {
    auto built = BuildHtml(
        "<frameset rows=\"30%,*\" cols=\"100,*,100\">"
        "<frame src=a.html name=top scrolling=NO marginwidth=3>"
        "<frame src=b.html noresize><frame><frame src=c.html scrolling=sideways>"
        "</frameset><p>never shown");
    HTMLDocument *document = built->document();
    EXPECT_EQ(document->isFrameset, 1);
    EXPECT_EQ(document->framesetStack, nullptr);
    EXPECT_EQ(built->Body(),
              "BeginFrameset Frame Frame Frame FrameBorder FrameBorder FrameBorder EndFrameset");

    std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    ASSERT_EQ(frames.size(), 3u);  // the FRAME without SRC makes none
    EXPECT_STREQ(HTML_TextAt(document, frames[0]->frame.srcOffset), "http://host/dir/a.html");
    EXPECT_EQ(frames[0]->frame.srcLength, 23);  // its terminator included
    EXPECT_STREQ(HTML_TextAt(document, frames[0]->frame.nameOffset), "top");
    EXPECT_EQ(frames[0]->frame.scrolling, 2);
    EXPECT_EQ(frames[1]->frame.scrolling, 3);
    EXPECT_EQ(frames[2]->frame.scrolling, 0);
    EXPECT_EQ(frames[1]->frame.resizable, 0);
    const char *margin = nullptr;
    ASSERT_NE(frames[0]->frame.attributes, nullptr);
    EXPECT_GE(DICT_Find(frames[0]->frame.attributes, "MARGINWIDTH", &margin, nullptr), 0);
    EXPECT_STREQ(margin, "3");
    ASSERT_NE(frames[0]->frame.slot, nullptr);
    EXPECT_STREQ(frames[0]->frame.slot->url, "http://host/dir/a.html");
    EXPECT_EQ(document->objects, frames[0]->frame.slot);

    std::vector<HTMLElement *> borders = OfType(document, HTMLElementType::FrameBorder);
    EXPECT_EQ(borders[0]->frameBorder.direction, 0);
    EXPECT_EQ(borders[0]->frameBorder.index, 1);
    EXPECT_EQ(borders[1]->frameBorder.index, 3);
    EXPECT_EQ(borders[2]->frameBorder.direction, 1);
    EXPECT_TRUE(OfType(document, HTMLElementType::Text).empty());
}

TEST(Frameset, FramesGetTheirPanesAndNoResizeFixesTheirBorders) {
    auto built = BuildHtml(
        "<frameset cols=\"100,*\" rows=\"25%,75%\">"
        "<frame src=a><frame src=b noresize><frame src=c><frame src=d></frameset>");
    HTMLDocument *document = built->document();
    std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    ASSERT_EQ(frames.size(), 4u);
    API_View table = {};
    table.SetGeometry = Geometry::Set;
    int child = 0;
    for (HTMLElement *frame : frames) {
        frame->frame.slot->childView = &table;
        frame->frame.slot->child = &child;
    }
    Geometry::Told().clear();

    HTMLElement *frameset = OfType(document, HTMLElementType::BeginFrameset)[0];
    RECT rect = {0, 500, 0, 406};
    HTMLElement *end = HTML_LayoutFrameset(frameset, &rect);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->type, HTMLElementType::EndFrameset);

    struct Pane {
        int32_t left, right, top, bottom;
    } panes[] = {{0, 100, 0, 100}, {106, 500, 0, 100}, {0, 100, 106, 406}, {106, 500, 106, 406}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(frames[i]->rect.left, panes[i].left) << i;
        EXPECT_EQ(frames[i]->rect.right, panes[i].right) << i;
        EXPECT_EQ(frames[i]->rect.top, panes[i].top) << i;
        EXPECT_EQ(frames[i]->rect.bottom, panes[i].bottom) << i;
    }
    ASSERT_EQ(Geometry::Told().size(), 4u);
    EXPECT_EQ(Geometry::Told()[3].left, 106);

    std::vector<HTMLElement *> borders = OfType(document, HTMLElementType::FrameBorder);
    ASSERT_EQ(borders.size(), 2u);
    EXPECT_EQ(borders[0]->rect.left, 100);  // column border: full height
    EXPECT_EQ(borders[0]->rect.right, 106);
    EXPECT_EQ(borders[0]->rect.bottom, 406);
    EXPECT_EQ(borders[1]->rect.top, 100);  // row border: full width
    EXPECT_EQ(borders[1]->rect.right, 500);
    // Frame b lies in the second column and the first row.
    EXPECT_EQ(borders[0]->frameBorder.resizable, 0);
    EXPECT_EQ(borders[1]->frameBorder.resizable, 0);

    // Nothing moves a fixed border; limits come from its neighbours.
    HTML_DragFrameBorder(borders[0], 20, 0);
    EXPECT_EQ(frames[0]->rect.right, 100);
    borders[0]->frameBorder.resizable = 1;
    HTML_DragFrameBorder(borders[0], 20, 0);
    EXPECT_EQ(frames[0]->rect.right, 120);
    EXPECT_EQ(frames[1]->rect.left, 126);
    RECT limits;
    HTML_FrameBorderLimits(borders[0], &limits);
    EXPECT_EQ(limits.left, 120 - (120 - 6));
    EXPECT_EQ(limits.right, 126 + (374 - 6));
}

TEST(Frameset, NestedFramesetsLayOutInTheirPane) {
    auto built = BuildHtml(
        "<frameset cols=\"50%,50%\"><frame src=a>"
        "<frameset rows=\"*,*\"><frame src=b><frame src=c></frameset></frameset>");
    HTMLDocument *document = built->document();
    std::vector<HTMLElement *> framesets = OfType(document, HTMLElementType::BeginFrameset);
    ASSERT_EQ(framesets.size(), 2u);
    RECT rect = {0, 406, 0, 306};
    HTMLElement *end = HTML_LayoutFrameset(framesets[0], &rect);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->endFrameset.beginFrameset, framesets[0]);
    EXPECT_EQ(framesets[1]->rect.left, 206);
    std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    EXPECT_EQ(frames[1]->rect.top, 0);
    EXPECT_EQ(frames[1]->rect.bottom, 150);
    EXPECT_EQ(frames[2]->rect.top, 156);
    EXPECT_EQ(frames[2]->rect.left, 206);
}

TEST(Frameset, StrayContentTakesNoPaneAndIsNotLaidOutOverTheFrames) {
    auto built = BuildHtml(
        "<frameset cols=\"50%,50%\">hello <frame src=a><br><frame src=b><p>after</frameset>");
    HTMLDocument *document = built->document();
    HTMLLayoutView view = {};
    view.document = document;
    view.contentRect = RECT{0, 409, 0, 300};
    HTML_Reformat(&view);
    std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->rect.left, 0);
    EXPECT_EQ(frames[0]->rect.right, 200);
    EXPECT_EQ(frames[1]->rect.left, 206);
    EXPECT_EQ(OfType(document, HTMLElementType::FrameBorder)[0]->rect.left, 200);
    // The whole frameset is one line; nothing of it is laid out as text.
    ASSERT_GE(document->lineCount, 1);
    EXPECT_EQ(HTML_LineLast(document, document->lineCount - 1)->type, HTMLElementType::EndFrameset);
    for (HTMLElement *text : OfType(document, HTMLElementType::Text))
        EXPECT_EQ(text->rect.right, 0);
}

TEST(Frameset, FewerFramesThanPanesLeaveBordersInThePanes) {
    auto built = BuildHtml("<frameset cols=\"*,*,*\"><frame src=a></frameset>");
    HTMLDocument *document = built->document();
    HTMLElement *frameset = OfType(document, HTMLElementType::BeginFrameset)[0];
    RECT rect = {0, 312, 0, 100};
    HTMLElement *end = HTML_LayoutFrameset(frameset, &rect);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->type, HTMLElementType::EndFrameset);
    std::vector<HTMLElement *> borders = OfType(document, HTMLElementType::FrameBorder);
    ASSERT_EQ(borders.size(), 2u);
    EXPECT_EQ(borders[0]->rect.right, 0);  // taken as panes: not placed
    EXPECT_EQ(borders[1]->rect.right, 0);
}

TEST(Frameset, UnfinishedFramesetsCloseAtTheEndAndAreLaidOut) {
    for (int status : {1, -1}) {
        auto built = BuildHtml("<frameset cols=\"*,*\"><frame src=a><frame src=b>", 4096,
                               "http://host/", status);
        HTMLDocument *document = built->document();
        EXPECT_EQ(document->framesetStack, nullptr);
        EXPECT_EQ(OfType(document, HTMLElementType::EndFrameset).size(), 1u);
        HTMLLayoutView view = {};
        view.document = document;
        view.contentRect = RECT{0, 409, 0, 300};
        HTML_Reformat(&view);
        std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
        EXPECT_EQ(frames[1]->rect.left, 206) << status;
        EXPECT_EQ(frames[1]->rect.right, 406) << status;
    }
}

TEST(Frameset, FramesOutsideAFramesetAndEmptyFramesetsMakeNothing) {
    auto built = BuildHtml("<frame src=a><frameset><frame src=b></frameset>text");
    EXPECT_TRUE(OfType(built->document(), HTMLElementType::Frame).empty());
    EXPECT_TRUE(OfType(built->document(), HTMLElementType::BeginFrameset).empty());
    EXPECT_EQ(built->document()->isFrameset, 0);
}

TEST(InlineFrame, IsAnImageWithFrameAttributes) {
    auto built = BuildHtml(
        "<p>x<iframe src=in.html name=box width=200 height=100 scrolling=auto marginheight=4 "
        "align=right hspace=5></iframe>y");
    std::vector<HTMLElement *> images = OfType(built->document(), HTMLElementType::Image);
    ASSERT_EQ(images.size(), 1u);
    HTMLElement *image = images[0];
    EXPECT_EQ(image->image.width, 200);
    EXPECT_EQ(image->image.height, 100);
    EXPECT_EQ(image->image.hspace, 5);
    EXPECT_EQ(image->align, HTML_ALIGN_RIGHT);
    EXPECT_EQ(image->image.scrolling, 3);
    ASSERT_NE(image->image.slot, nullptr);
    EXPECT_STREQ(image->image.slot->url, "http://host/dir/in.html");
    EXPECT_STREQ(image->image.slot->id, "box");
    const char *margin = nullptr;
    ASSERT_NE(image->image.params, nullptr);
    EXPECT_GE(DICT_Find(image->image.params, "MARGINHEIGHT", &margin, nullptr), 0);
    EXPECT_STREQ(margin, "4");
}

TEST(FramesetHostile, DeepNestingAndLongListsEndQuickly) {
    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    std::string deep;
    for (int i = 0; i < 1000; i++) deep += "<frameset rows=\"*,*\"><frame src=x>";
    std::string longList = "<frameset cols=\"";
    for (int i = 0; i < 10000; i++) longList += "1,";
    longList += "*\"><frame src=a><frame src=b></frameset>";

    for (const std::string *html : {&deep, &longList}) {
        HTMLLayoutView view;
        HTMLMediaObject *media =
            HTML_BuildAndLayout(html->data(), html->size(), "http://host/", 997, 640, 1, &view);
        ASSERT_NE(media, nullptr);
        HTMLDocument *document = media->composer->document;
        EXPECT_EQ(document->framesetStack, nullptr);
        EXPECT_GE(document->lineCount, 1);
        std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
        EXPECT_FALSE(frames.empty());
        HTML_FreeDocument(media);
    }
    HTML_FreeFontCache();
}

}  // namespace

namespace {

TEST(FramesetHostile, MoreFramesThanTheExtentCanGiveAPaneAreCut) {
    // 10,000 rows in 406 pixels: a pane of the least height with a border of
    // six after it, so 6 panes of 62 or 63 pixels; the frames after them
    // get no room.
    std::string html = "<frameset rows=\"*";
    for (int i = 1; i < 10000; i++) html += ",*";
    html += "\">";
    for (int i = 0; i < 10000; i++) html += "<frame src=f" + std::to_string(i) + ">";
    html += "</frameset>";
    auto built = BuildHtml(html.c_str());
    HTMLDocument *document = built->document();
    std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    ASSERT_EQ(frames.size(), 10000u);
    HTMLElement *frameset = OfType(document, HTMLElementType::BeginFrameset)[0];
    RECT rect = {0, 500, 0, 406};
    ASSERT_NE(HTML_LayoutFrameset(frameset, &rect), nullptr);
    int shown = 0;
    int32_t bottom = 0;
    for (const HTMLElement *frame : frames) {
        const bool room =
            frame->rect.bottom > frame->rect.top && frame->rect.right > frame->rect.left;
        if (!room) continue;
        EXPECT_GE(frame->rect.top, bottom) << shown;
        EXPECT_GE(frame->rect.bottom - frame->rect.top, HTML_FRAME_LEAST_HEIGHT) << shown;
        bottom = frame->rect.bottom;
        shown++;
    }
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(bottom, 406);
    // A list that fits keeps every pane: one it asks smaller than the least
    // gets the least, the others share the rest as they ask.
    auto fits =
        BuildHtml("<frameset rows=\"10,*,3*\"><frame src=a><frame src=b><frame src=c></frameset>");
    frames = OfType(fits->document(), HTMLElementType::Frame);
    ASSERT_NE(
        HTML_LayoutFrameset(OfType(fits->document(), HTMLElementType::BeginFrameset)[0], &rect),
        nullptr);
    std::vector<int32_t> heights;
    for (const HTMLElement *frame : frames) heights.push_back(frame->rect.bottom - frame->rect.top);
    EXPECT_EQ(heights, (std::vector<int32_t>{56, 89, 249}));
}

// Framesets inside framesets are cut by the same rule: 100 rows of 1,000
// frames each in 1000 x 800 cannot all have a pixel, and keep 13 rows of 9,
// every pane of the least usable size at least.
TEST(FramesetHostile, NestedFramesetsAreCutByTheirPanes) {
    std::string html = "<frameset rows=\"*";
    for (int i = 1; i < 100; i++) html += ",*";
    html += "\">";
    std::string row = "<frameset cols=\"*";
    for (int i = 1; i < 1000; i++) row += ",*";
    row += "\">";
    for (int i = 0; i < 1000; i++) row += "<frame src=f>";
    row += "</frameset>";
    for (int i = 0; i < 100; i++) html += row;
    html += "</frameset>";
    auto built = BuildHtml(html.c_str());
    HTMLDocument *document = built->document();
    std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    ASSERT_EQ(frames.size(), 100000u);
    RECT rect = {0, 1000, 0, 800};
    ASSERT_NE(HTML_LayoutFrameset(OfType(document, HTMLElementType::BeginFrameset)[0], &rect),
              nullptr);
    int shown = 0;
    for (const HTMLElement *frame : frames) {
        const int32_t width = frame->rect.right - frame->rect.left;
        const int32_t height = frame->rect.bottom - frame->rect.top;
        if (width <= 0 || height <= 0) continue;
        EXPECT_GE(width, HTML_FRAME_LEAST_WIDTH);
        EXPECT_GE(height, HTML_FRAME_LEAST_HEIGHT);
        shown++;
    }
    EXPECT_EQ(shown, 13 * 9);

    // A grid of 60 by 60 whose frames all have a pane of a pixel, but are
    // more than 1000 x 800 has usable panes for, keeps 9 columns of 13 rows.
    std::string stars = "*";
    for (int i = 1; i < 60; i++) stars += ",*";
    std::string grid = "<frameset cols=\"" + stars + "\" rows=\"" + stars + "\">";
    for (int i = 0; i < 3600; i++) grid += "<frame src=g>";
    auto whole = BuildHtml((grid + "</frameset>").c_str());
    ASSERT_NE(
        HTML_LayoutFrameset(OfType(whole->document(), HTMLElementType::BeginFrameset)[0], &rect),
        nullptr);
    shown = 0;
    for (const HTMLElement *frame : OfType(whole->document(), HTMLElementType::Frame))
        shown += frame->rect.right > frame->rect.left && frame->rect.bottom > frame->rect.top;
    EXPECT_EQ(shown, 9 * 13);
}

std::string Stars(int n) {
    std::string list = "*";
    for (int i = 1; i < n; i++) list += ",*";
    return list;
}

// A frameset of `n` rows or columns (`which`), each holding `inside`.
std::string FramesetOf(const char *which, int n, const std::string &inside) {
    std::string html = std::string("<frameset ") + which + "=\"" + Stars(n) + "\">";
    for (int i = 0; i < n; i++) html += inside;
    return html + "</frameset>";
}

std::string GridOf(int columns, int rows) {
    std::string html = "<frameset cols=\"" + Stars(columns) + "\" rows=\"" + Stars(rows) + "\">";
    for (int i = 0; i < columns * rows; i++) html += "<frame src=g>";
    return html + "</frameset>";
}

bool Overlap(const RECT &a, const RECT &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The pane of every frame, by its place in the document, that a layout of
// the frameset in width x height gives (empty for a frame not shown).
// Every pane shown is of the least usable size (or, in an area smaller
// than that, of the area's), inside the area, and overlaps no other.
std::vector<RECT> PanesAt(HTMLDocument *document, int32_t width, int32_t height) {
    RECT area = {0, width, 0, height};
    EXPECT_NE(HTML_LayoutFrameset(OfType(document, HTMLElementType::BeginFrameset)[0], &area),
              nullptr);
    std::vector<RECT> panes;
    std::vector<RECT> shown;
    for (const HTMLElement *frame : OfType(document, HTMLElementType::Frame)) {
        const RECT &pane = frame->rect;
        panes.push_back(pane);
        if (pane.right <= pane.left || pane.bottom <= pane.top) continue;
        EXPECT_GE(pane.right - pane.left, std::min<int32_t>(HTML_FRAME_LEAST_WIDTH, width))
            << panes.size();
        EXPECT_GE(pane.bottom - pane.top, std::min<int32_t>(HTML_FRAME_LEAST_HEIGHT, height))
            << panes.size();
        EXPECT_TRUE(pane.left >= 0 && pane.top >= 0 && pane.right <= width && pane.bottom <= height)
            << panes.size();
        for (const RECT &other : shown) EXPECT_FALSE(Overlap(pane, other)) << panes.size();
        if (shown.size() < 400) shown.push_back(pane);
    }
    return panes;
}

int ShownOf(const std::vector<RECT> &panes) {
    int shown = 0;
    for (const RECT &pane : panes) shown += pane.right > pane.left && pane.bottom > pane.top;
    return shown;
}

// Every list of rows and of columns, at any depth, keeps the panes its
// extent has room for at the least usable size, whatever the whole area
// holds: no frame is shown in a pane smaller, at any size. A frameset laid
// out again at another size (a window resized) gives what a first layout
// at that size gives.
TEST(FramesetCut, NoPaneIsSmallerThanTheLeastAtAnySize) {
    const std::string columns30 = FramesetOf("cols", 30, "<frame src=c>");
    const std::string columns12 = FramesetOf("cols", 12, "<frame src=c>");
    const std::string rows20 = FramesetOf("rows", 20, "<frame src=r>");
    const std::string nested2x40 = FramesetOf("rows", 2, FramesetOf("cols", 40, "<frame src=n>"));
    const std::string nested4 = FramesetOf(
        "rows", 10,
        FramesetOf("cols", 10, FramesetOf("rows", 10, FramesetOf("cols", 10, "<frame src=f>"))));
    const std::string grid = GridOf(60, 60);
    const std::string three = FramesetOf("cols", 3, "<frame src=t>");
    std::string asked = "<frameset cols=\"300,300,*\" rows=\"1,2,*\">";
    for (int i = 0; i < 9; i++) asked += "<frame src=a>";
    asked += "</frameset>";
    const struct {
        const char *name;
        const std::string *html;
        int32_t width, height;
        int shown;
    } layouts[] = {
        // 9 panes of 102 with a border of 6 between two fit 1000; 13 of 56
        // fit 800.
        {"30 columns", &columns30, 1000, 800, 9},
        {"30 columns", &columns30, 1270, 1010, 12},
        {"30 columns", &columns30, 400, 300, 3},
        {"30 columns", &columns30, 3000, 800, 29},
        {"30 columns", &columns30, 3100, 800, 30},
        {"12 columns", &columns12, 1000, 800, 9},
        {"12 columns", &columns12, 640, 480, 6},
        {"20 rows", &rows20, 1000, 800, 13},
        {"20 rows", &rows20, 1270, 1010, 16},
        {"20 rows", &rows20, 640, 480, 7},
        {"2 x 40 nested", &nested2x40, 1000, 800, 18},
        {"2 x 40 nested", &nested2x40, 1270, 1010, 24},
        {"2 x 40 nested", &nested2x40, 400, 300, 6},
        {"2 x 40 nested", &nested2x40, 90, 50, 1},
        {"10 x 10 x 10 x 10", &nested4, 1000, 800, 90},
        {"10 x 10 x 10 x 10", &nested4, 1270, 1010, 100},
        {"10 x 10 x 10 x 10", &nested4, 500, 400, 24},
        {"10 x 10 x 10 x 10", &nested4, 1000, 800, 90},
        {"10 x 10 x 10 x 10", &nested4, 4000, 3000, 1200},
        {"60 x 60 grid", &grid, 1270, 1010, 12 * 16},
        {"60 x 60 grid", &grid, 1000, 800, 9 * 13},
        {"60 x 60 grid", &grid, 640, 480, 6 * 7},
        {"3 columns", &three, 250, 400, 2},
        {"3 columns", &three, 300, 400, 3},
        {"3 columns", &three, 299, 400, 2},
        // Sizes asked of a list that fits are kept, each pane raised to
        // the least at the others' cost; nothing overflows the area.
        {"sizes asked", &asked, 500, 400, 9},
    };
    std::map<const std::string *, std::unique_ptr<BuiltDocument>> resized;
    for (const auto &layout : layouts) {
        SCOPED_TRACE(std::string(layout.name) + " in " + std::to_string(layout.width) + " x " +
                     std::to_string(layout.height));
        auto fresh = BuildHtml(*layout.html);
        const std::vector<RECT> panes = PanesAt(fresh->document(), layout.width, layout.height);
        EXPECT_EQ(ShownOf(panes), layout.shown);
        auto &again = resized[layout.html];
        if (!again) again = BuildHtml(*layout.html);
        const std::vector<RECT> laidAgain = PanesAt(again->document(), layout.width, layout.height);
        ASSERT_EQ(laidAgain.size(), panes.size());
        for (size_t i = 0; i < panes.size(); i++) EXPECT_TRUE(RECT_Equal(&laidAgain[i], &panes[i]));
    }
}

}  // namespace

namespace {

// A document whose data is still arriving: the text parsed so far, its
// framesets left open.
struct Arriving {
    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = nullptr;
    HTMLParser *parser = nullptr;
    explicit Arriving(const std::string &html) {
        builder = HTML_NewBuilder("http://host/", &media);
        parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
        HTML_AttachParser(media->composer, parser);
        HTML_ParseBlock(parser, html.data(), html.size());
        HTML_BuilderEndChunk(builder);
    }
    ~Arriving() {
        HTML_FreeOpenElements(parser);
        HTML_BuilderFree(builder);
        HTML_AttachParser(media->composer, nullptr);
        HTML_FreeParser(parser);
        HTML_FreeDocument(media);
    }
    HTMLDocument *document() const { return media->composer->document; }
};

// The frames, by their place in the document, that a layout in width x
// height gives a pane; each must be of the least usable size.
std::vector<size_t> Shown(HTMLDocument *document, int32_t width, int32_t height) {
    HTMLLayoutView view = {};
    view.document = document;
    view.contentRect = RECT{0, width + 3, 0, height};  // a frameset leaves 3 at the right
    HTML_Reformat(&view);
    std::vector<size_t> shown;
    const std::vector<HTMLElement *> frames = OfType(document, HTMLElementType::Frame);
    for (size_t i = 0; i < frames.size(); i++) {
        const int32_t w = frames[i]->rect.right - frames[i]->rect.left;
        const int32_t h = frames[i]->rect.bottom - frames[i]->rect.top;
        if (w <= 0 || h <= 0) continue;
        EXPECT_GE(w, HTML_FRAME_LEAST_WIDTH) << i;
        EXPECT_GE(h, HTML_FRAME_LEAST_HEIGHT) << i;
        shown.push_back(i);
    }
    return shown;
}

// A frameset still arriving is cut from its first layout by the panes its
// lists promise: the frames come in 1000 x 800 into panes of a usable
// size, never into a grid of panes of a few pixels, and each one shown
// while it arrives is one the whole frameset shows. Nested framesets
// arriving are cut by the same rule.
TEST(FramesetHostile, AFramesetStillArrivingIsCutFromItsFirstLayout) {
    auto stars = [](int n) {
        std::string list = "*";
        for (int i = 1; i < n; i++) list += ",*";
        return list;
    };
    std::string grid = "<frameset cols=\"" + stars(60) + "\" rows=\"" + stars(60) + "\">";
    for (int i = 0; i < 3600; i++) grid += "<frame src=g>";
    std::string nested = "<frameset rows=\"" + stars(100) + "\">";
    for (int row = 0; row < 100; row++) {
        nested += "<frameset cols=\"" + stars(100) + "\">";
        for (int i = 0; i < 100; i++) nested += "<frame src=n>";
        nested += "</frameset>";
    }
    const struct {
        const std::string *html;
        size_t frames;  // of the whole
        std::vector<size_t> arrived;
    } cases[] = {
        {&grid, 3600, {2, 10, 50, 600, 3600}},
        {&nested, 10000, {2, 50, 150, 1234, 10000}},
    };
    const std::string frame = "<frame ";
    for (const auto &one : cases) {
        auto whole = BuildHtml(*one.html + "</frameset>");
        ASSERT_EQ(OfType(whole->document(), HTMLElementType::Frame).size(), one.frames);
        const std::vector<size_t> kept = Shown(whole->document(), 1000, 800);
        EXPECT_EQ(kept.size(), 9u * 13u);
        for (size_t arrived : one.arrived) {
            SCOPED_TRACE(std::to_string(arrived) + " of " + std::to_string(one.frames));
            // The text up to the end of the frame that arrived last.
            size_t end = 0;
            for (size_t i = 0; i < arrived; i++) end = one.html->find(frame, end) + frame.size();
            end = one.html->find('>', end) + 1;
            Arriving open(one.html->substr(0, end));
            ASSERT_NE(open.document()->framesetStack, nullptr);
            ASSERT_EQ(OfType(open.document(), HTMLElementType::Frame).size(), arrived);
            // The last element of a list still arriving waits for the next.
            std::vector<size_t> expected;
            for (size_t i : kept)
                if (i + 1 < arrived) expected.push_back(i);
            EXPECT_EQ(Shown(open.document(), 1000, 800), expected);
        }
    }
}

}  // namespace

namespace {

// A frameset still arriving, laid out again as its window is resized, keeps
// panes of the least usable size at every size: the frames shown are those
// the whole frameset shows at that size, in the same panes.
TEST(FramesetHostile, AFramesetStillArrivingKeepsUsablePanesAsItsWindowIsResized) {
    const std::string nested2x40 = FramesetOf("rows", 2, FramesetOf("cols", 40, "<frame src=n>"));
    const std::string nested4 = FramesetOf(
        "rows", 10,
        FramesetOf("cols", 10, FramesetOf("rows", 10, FramesetOf("cols", 10, "<frame src=f>"))));
    const std::string grid = GridOf(60, 60);
    const struct {
        int32_t width, height;
    } sizes[] = {{1000, 800}, {1270, 1010}, {400, 300}, {640, 480}, {1000, 800}};
    const std::string frame = "<frame ";
    for (const std::string *html : {&nested2x40, &nested4, &grid}) {
        const size_t frames = OfType(BuildHtml(*html)->document(), HTMLElementType::Frame).size();
        const size_t arrived = frames / 2 + 3;
        size_t end = 0;
        for (size_t i = 0; i < arrived; i++) end = html->find(frame, end) + frame.size();
        Arriving open(html->substr(0, html->find('>', end) + 1));
        ASSERT_NE(open.document()->framesetStack, nullptr);
        for (const auto &size : sizes) {
            SCOPED_TRACE(std::to_string(frames) + " frames in " + std::to_string(size.width) +
                         " x " + std::to_string(size.height));
            auto whole = BuildHtml(*html);
            std::vector<size_t> expected;
            for (size_t i : Shown(whole->document(), size.width, size.height))
                if (i + 1 < arrived) expected.push_back(i);
            EXPECT_EQ(Shown(open.document(), size.width, size.height), expected);
        }
    }
}

}  // namespace
