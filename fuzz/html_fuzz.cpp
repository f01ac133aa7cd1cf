// The HTML tokenizer, builder and composer on hostile pages that arrive in
// pieces of random size, laid out after every piece as a view does while a
// page arrives, then rendered as text; the page's image map "m" is hit at
// every edge an image could have.
#include <climits>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "html/engine/builder.h"
#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/imagemap.h"
#include "html/engine/layout.h"
#include "html/engine/layout_headless.h"
#include "html/engine/parser.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"
#include "runtime/textbuf.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces pieces(data, size);
    bStrictHTML = static_cast<int32_t>(pieces.Choose(2));
    int32_t width = 1 + static_cast<int32_t>(pieces.Choose(1200));

    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder("http://host/dir/page.html", &media);
    if (!builder) return 0;
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    if (!parser) {
        HTML_BuilderAbort(builder, -1);
        HTML_FreeDocument(media);
        return 0;
    }
    HTMLComposer *composer = media->composer;
    HTML_AttachParser(composer, parser);
    HTMLLayoutView view{};
    view.document = composer->document;
    view.contentRect = RECT{0, width, 0, 600};
    view.viewRect = view.contentRect;
    view.reformatMode = 2;
    view.marginWidth = 8;
    view.marginHeight = 8;

    // Reflowing after every piece is quadratic; the first pieces are enough
    // to catch a layout that trips over a half-built document.
    int reflows = 0;
    while (!pieces.done() && !parser->stopped) {
        std::string piece = pieces.Next();
        HTML_ParseBlock(parser, piece.data(), piece.size());
        HTML_BuilderEndChunk(builder);
        if (reflows++ < 16) HTML_Reformat(&view);
    }
    HTML_FreeOpenElements(parser);
    int status = pieces.Choose(4);
    if (status == 0) HTML_BuilderAbort(builder, -5);
    else HTML_BuilderFree(builder);
    HTML_AttachParser(composer, nullptr);
    HTML_FreeParser(parser);
    HTML_Reformat(&view);
    BBUF_Free(HTML_DocumentToText(view.document));
    HTML_FreeDocument(media);

    // A client-side map the page defined, hit anywhere an image could be.
    if (const HTMLImageMap *map = HTML_FindMap("http://host/dir/page.html#m")) {
        const int32_t edges[] = {INT32_MIN, -1, 0, 1, 3, 7, 50, 1000, INT32_MAX};
        const char *target = nullptr;
        for (int32_t x : edges)
            for (int32_t y : edges) HTML_MapHitTest(map, x, y, &target);
    }
    HTML_FreeAllMaps();
    return 0;
}
