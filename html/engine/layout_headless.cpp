// Headless font and the parse-and-lay-out steps of the text tools.
#include "html/engine/layout_headless.h"

#include "html/engine/builder.h"
#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/parser.h"
#include "runtime/mem.h"

namespace {

int CreateFont(const SystemFontRequest* request, SystemFont** out)
{
    if (!request || !out)
        return -2;
    auto* font = static_cast<SystemFont*>(MEM_Calloc(1, sizeof(SystemFont)));
    if (!font)
        return -1;
    font->flags = static_cast<int16_t>(request->flags & 0x3f);
    font->size = static_cast<int16_t>(request->size);
    font->height = static_cast<int16_t>(request->size / 10 + request->size / 40);
    font->fixed_width = static_cast<int16_t>(request->size / 20 > 0 ? request->size / 20 : 1);
    *out = font;
    return 1;
}

int ReleaseFont(SystemFont* font)
{
    if (!font)
        return -2;
    MEM_Free(font->widths);
    MEM_Free(font);
    return 1;
}

int TextExtents(SystemFont* font, const char* text, int length, TextExtent* out)
{
    if (!font || !text || !out)
        return -2;
    out->width = length > 0 ? length * font->fixed_width : 0;
    out->height = font->height;
    return 1;
}

const API_System kSystem = {nullptr, CreateFont, ReleaseFont, TextExtents, nullptr, nullptr};

}  // namespace

const API_System* HTML_HeadlessFontSystem(void) { return &kSystem; }

HTMLMediaObject* HTML_BuildAndLayout(const char* bytes, size_t length, const char* url,
                                     size_t block, int32_t width, int reflowEachBlock,
                                     HTMLLayoutView* view)
{
    HTMLMediaObject* media = nullptr;
    HTMLBuilder* builder = HTML_NewBuilder(url, &media);
    if (!builder)
        return nullptr;
    HTMLParser* parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    if (!parser) {
        HTML_BuilderAbort(builder, -1);
        HTML_FreeDocument(media);
        return nullptr;
    }
    HTMLComposer* composer = media->composer;
    HTML_AttachParser(composer, parser);

    *view = HTMLLayoutView{};
    view->document = composer->document;
    view->contentRect = RECT{0, width, 0, 600};
    view->viewRect = view->contentRect;
    view->reformatMode = 2;
    view->marginWidth = 8;
    view->marginHeight = 8;

    if (block == 0)
        block = length ? length : 1;
    for (size_t at = 0; at < length && !parser->stopped; at += block) {
        size_t n = length - at < block ? length - at : block;
        HTML_ParseBlock(parser, bytes + at, n);
        HTML_BuilderEndChunk(builder);
        if (reflowEachBlock)
            HTML_Reformat(view);
    }
    HTML_FreeOpenElements(parser);
    HTML_BuilderFree(builder);
    HTML_AttachParser(composer, nullptr);
    HTML_FreeParser(parser);
    HTML_Reformat(view);
    return media;
}
