// The layout of hostile pages: a page parsed whole or in blocks, its
// pictures given sizes as they would arrive, laid out again at several
// widths (the narrowest a window can have among them) as a resize does,
// and once more from the top as a reformat does. Form controls get boxes
// from a stand-in for the view's widgets.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "html/engine/composer.h"
#include "html/engine/document.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/layout_headless.h"
#include "html/engine/parser.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"
#include "runtime/textbuf.h"

namespace {

// Sizes of form controls in points, as widgets of the view would give
// them: a few shapes, wide and tall ones among them.
int WidgetRect(HTMLLayoutView *, HTMLElement *element, RECT *out) {
    static const RECT kShapes[] = {
        {0, 0, 0, 0}, {0, 13, 0, 13}, {0, 120, 0, 24}, {0, 300, 0, 160}, {0, 2000, 0, 30},
    };
    *out = kShapes[(static_cast<uint32_t>(element->type) + element->textLength) %
                   (sizeof kShapes / sizeof kShapes[0])];
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    HTML_LayoutHooks.formWidgetRect = WidgetRect;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces pieces(data, size);
    bStrictHTML = static_cast<int32_t>(pieces.Choose(2));
    // Whole (a file, a page from the cache) or in blocks as it arrives.
    size_t block = pieces.Choose(3) == 0 ? 1 + pieces.Choose(2048) : 0;
    int32_t firstWidth = 1 + static_cast<int32_t>(pieces.Choose(1200));

    HTMLLayoutView view{};
    HTMLMediaObject *media = HTML_BuildAndLayout(pieces.data(), pieces.size(), "file:///page.html",
                                                 block, firstWidth, block != 0, &view);
    if (!media) return 0;
    HTMLDocument *document = media->composer->document;

    // Pictures arrive with sizes, a few of them none or huge.
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        static const int32_t kSides[] = {0, 1, 7, 60, 400, 5000};
        slot->width = kSides[pieces.Choose(6)];
        slot->height = kSides[pieces.Choose(6)];
        HTML_SetObjectState(slot, 5 + static_cast<int32_t>(pieces.Choose(4)));
    }
    view.reformatMode = static_cast<int32_t>(pieces.Choose(4));

    // A resize through the widths, the narrowest and a wide one included,
    // then a reformat from the top.
    const int32_t widths[] = {1, 700, 3 + static_cast<int32_t>(pieces.Choose(400)), 0};
    for (int32_t width : widths) {
        view.contentRect.right = width;
        view.viewRect = view.contentRect;
        HTML_Reformat(&view);
    }
    HTML_ReformatAll(&view);
    BBUF_Free(HTML_DocumentToText(document));
    HTML_FreeDocument(media);
    return 0;
}
