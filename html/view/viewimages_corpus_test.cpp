// Failed images over installed documentation pages: the placeholder boxes
// a page settles on are those a fresh layout gives, and each box with ALT
// text holds the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/engine/boxes.h"
#include "html/engine/corpus_test_support.h"
#include "html/view/view_test_support.h"

namespace {

using viewtest::Host;
using viewtest::Page;

struct Box {
    int32_t width;
    int32_t height;
    bool operator==(const Box &other) const {
        return width == other.width && height == other.height;
    }
};

// Boxes come in the order of the element list, so index i names the same image in two calls on one
// document. Position is dropped: an image that only moves between layouts still compares equal.
std::vector<Box> ImageBoxes(HTMLDocument *document) {
    std::vector<Box> boxes;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next)
        if (e->type == HTMLElementType::Image)
            boxes.push_back({e->rect.right - e->rect.left, e->rect.bottom - e->rect.top});
    return boxes;
}

TEST(HtmlViewImagesCorpus, FailedImagesKeepTheirPlaceholdersInAFreshLayout) {
    std::vector<std::string> pages = corpus_test::PagesWhere(
        400000,
        [](const std::string &page) {
            // The searches are case-sensitive substring matches: a page that writes only "<IMG" is
            // left out, and "<frame" also turns away pages with "<frameset".
            if (page.find("<img") == std::string::npos) return false;
            for (const char *other : {"<embed", "<object", "<iframe", "<frame", "background="})
                if (page.find(other) != std::string::npos) return false;
            return true;
        },
        24);
    if (pages.empty()) GTEST_SKIP() << "no documentation pages with images are installed";
    viewtest::HeadlessFonts fonts;
    size_t withAlt = 0;
    for (const std::string &path : pages) {
        SCOPED_TRACE(path);
        Host host;
        const std::string url = "file://" + path;
        const RECT rect = {0, 640, 0, 480};
        Page page(&host, url.c_str(), rect);
        page.Load(testsupport::ReadFile(path), 1500);
        ASSERT_NE(page.view(), nullptr);
        // Each "_subview" request is answered with no view and -1, which makes the image fail and
        // leaves its placeholder.
        for (const viewtest::Load &load : host.loads)
            if (load.target == "_subview")
                HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, load.request, -1);
        // The sizes are copied out now because the layouts below write new rectangles into the
        // same elements.
        const std::vector<Box> settled = ImageBoxes(page.document());

        // A fresh layout at another width, then at the first one again.
        RECT other = {0, 500, 0, 480};
        // Going from 640 to 500 and back makes the last layout start from a different width
        // instead of finding the geometry unchanged.
        HVIEW_Interface.SetGeometry(page.handle(), &other, &other, 2);
        RECT again = rect;
        HVIEW_Interface.SetGeometry(page.handle(), &again, &again, 2);
        const std::vector<Box> fresh = ImageBoxes(page.document());
        // Equal counts are asserted first because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(settled.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); i++)
            EXPECT_TRUE(settled[i] == fresh[i])
                << "image " << i << ": " << settled[i].width << "x" << settled[i].height << " then "
                << fresh[i].width << "x" << fresh[i].height;

        HTMLDocument *document = page.document();
        SystemFont *font = HTML_DefaultFont(document);
        // Without a default font there is nothing to measure with, and the loop ends before its
        // first element.
        for (HTMLElement *e = HTML_FirstElement(document->elements); font && e; e = e->next) {
            const HTMLImageData &image = e->image;
            // Only images with no size of their own count here: a given width or height sets the
            // box whether or not the text fits in it.
            if (e->type != HTMLElementType::Image || !HTML_ImageHasAltText(e) || image.width ||
                image.height || image.widthPercent || image.heightPercent)
                continue;
            withAlt++;
            const char *text = HTML_TextAt(document, e->textOffset);
            // The box must exceed the text by 8 each way: text 60 wide needs a box of at least 68.
            EXPECT_GE(e->rect.right - e->rect.left,
                      HTML_FontTextWidth(font, text, e->textLength) + 8)
                << std::string(text, e->textLength);
            EXPECT_GE(e->rect.bottom - e->rect.top, font->height + 8)
                << std::string(text, e->textLength);
        }
    }
    // The count is recorded, not asserted, since it depends on which pages are installed.
    RecordProperty("unsized images with ALT text", static_cast<int>(withAlt));
}

}  // namespace
