// Headless font and the parse-and-lay-out steps of the text tools.
#include "html/engine/layout_headless.h"

#include "html/engine/builder.h"
#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/parser.h"
#include "runtime/mem.h"

namespace {

// Sizes are in decipoints and each division truncates on its own: a request of 140 gives 14 + 3 =
// 17 high and 7 wide. A size below 20 would give an advance of 0, so the width is held at 1 or
// more.
int CreateFont(const SystemFontRequest *request, SystemFont **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    auto *font = static_cast<SystemFont *>(MEM_Calloc(1, sizeof(SystemFont)));
    if (!font) return RC_FAIL;
    font->flags = static_cast<int16_t>(request->flags & 0x3f);
    font->size = static_cast<int16_t>(request->size);
    font->height = static_cast<int16_t>(request->size / 10 + request->size / 40);
    font->fixed_width = static_cast<int16_t>(request->size / 20 > 0 ? request->size / 20 : 1);
    *out = font;
    return 1;
}

int ReleaseFont(SystemFont *font) {
    if (!font) return RC_BAD_ARGUMENT;
    MEM_Free(font->widths);
    MEM_Free(font);
    return 1;
}

// The width comes from the byte count alone and the text itself is not read; a zero or negative
// length measures 0 wide but still has the font's height.
int TextExtents(SystemFont *font, const char *text, int length, TextExtent *out) {
    if (!font || !text || !out) return RC_BAD_ARGUMENT;
    out->width = length > 0 ? length * font->fixed_width : 0;
    out->height = font->height;
    return 1;
}

const API_System kSystem = {nullptr, CreateFont, ReleaseFont, TextExtents, nullptr, nullptr};

}  // namespace

const API_System *HTML_HeadlessFontSystem(void) { return &kSystem; }

void HTML_InitHeadlessView(HTMLLayoutView *view, HTMLDocument *document, int32_t width) {
    *view = HTMLLayoutView{};
    view->document = document;
    // RECT lists left, right, top, bottom, so this is `width` by 600 from the origin.
    view->contentRect = RECT{0, width, 0, 600};
    view->viewRect = view->contentRect;
    view->reformatMode = 2;
    view->marginWidth = 8;
    view->marginHeight = 8;
}

namespace {

// The next block of the page: its bytes (valid until the next call) and
// their number, 0 at the end; -1 when reading failed.
using NextBlock = long (*)(void *source, const char **bytes);

// Pulls blocks from `next` until it returns 0 or less, or the parser stops. The caller owns the
// returned media object; `view` points at the document inside it, so the view must not outlive it.
HTMLMediaObject *Build(NextBlock next, void *source, const char *url, int32_t width,
                       int reflowEachBlock, HTMLLayoutView *view) {
    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder(url, &media);
    if (!builder) return nullptr;
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    if (!parser) {
        // HTML_NewBuilder has already handed out the media object, so it is freed here in addition
        // to ending the builder.
        HTML_BuilderAbort(builder, -1);
        HTML_FreeDocument(media);
        return nullptr;
    }
    HTMLComposer *composer = media->composer;
    HTML_AttachParser(composer, parser);

    HTML_InitHeadlessView(view, composer->document, width);

    const char *bytes = nullptr;
    long n = 0;
    // The stop flag is tested before the read, so a stopped parser takes no further block. `n`
    // then keeps its last positive count and is not mistaken for a read failure below.
    while (!parser->stopped && (n = next(source, &bytes)) > 0) {
        HTML_ParseBlock(parser, bytes, static_cast<size_t>(n));
        HTML_BuilderEndChunk(builder);
        if (reflowEachBlock) HTML_Reformat(view);
    }
    // The parser was created with the builder as its callback context, so open elements are closed
    // while the builder still exists. The composer drops its pointer to the parser before the
    // parser is freed.
    HTML_FreeOpenElements(parser);
    HTML_BuilderFree(builder);
    HTML_AttachParser(composer, nullptr);
    HTML_FreeParser(parser);
    if (n < 0) {
        HTML_FreeDocument(media);
        return nullptr;
    }
    // Runs after the input has ended, and is the one layout of the page when `reflowEachBlock` is
    // 0.
    HTML_Reformat(view);
    return media;
}

struct MemorySource {
    const char *bytes;
    size_t length;
    size_t block;
    size_t at;
};

// Hands out slices of the caller's bytes without copying. For 10 bytes in blocks of 4 it returns
// 4, 4, 2 and then 0. `at` never passes `length`, so the subtraction cannot wrap.
long NextInMemory(void *source, const char **bytes) {
    MemorySource *memory = static_cast<MemorySource *>(source);
    size_t n =
        memory->length - memory->at < memory->block ? memory->length - memory->at : memory->block;
    *bytes = memory->bytes + memory->at;
    memory->at += n;
    return static_cast<long>(n);
}

struct FileSource {
    std::FILE *file;
    char *buffer;
    size_t block;
};

long NextInFile(void *source, const char **bytes) {
    FileSource *file = static_cast<FileSource *>(source);
    size_t n = std::fread(file->buffer, 1, file->block, file->file);
    // A short read that ends in an error still delivers its bytes; the next call then reads
    // nothing and reports -1.
    if (n == 0 && std::ferror(file->file)) return -1;
    *bytes = file->buffer;
    return static_cast<long>(n);
}

}  // namespace

HTMLMediaObject *HTML_BuildAndLayout(const char *bytes, size_t length, const char *url,
                                     size_t block, int32_t width, int reflowEachBlock,
                                     HTMLLayoutView *view) {
    if (block == 0) block = length ? length : 1;
    MemorySource source = {bytes, length, block, 0};
    return Build(NextInMemory, &source, url, width, reflowEachBlock, view);
}

HTMLMediaObject *HTML_BuildAndLayoutFile(std::FILE *file, const char *url, size_t block,
                                         int32_t width, int reflowEachBlock, HTMLLayoutView *view) {
    if (block == 0) {
        // Whole: one block of all the file holds.
        char *all = nullptr;
        size_t length = 0, capacity = 0;
        for (;;) {
            // Growing 65536, 131072 and so on before the read keeps the requested count above 0; a
            // request for 0 bytes would return 0 and look like the end of the file.
            if (length == capacity) {
                capacity = capacity ? capacity * 2 : 1 << 16;
                char *grown = static_cast<char *>(MEM_Realloc(all, capacity));
                if (!grown) {
                    MEM_Free(all);
                    return nullptr;
                }
                all = grown;
            }
            size_t n = std::fread(all + length, 1, capacity - length, file);
            if (n == 0) break;
            length += n;
        }
        // fread returns 0 both at the end and on an error, so the two are told apart here.
        HTMLMediaObject *media = std::ferror(file) ? nullptr
                                                   : HTML_BuildAndLayout(all, length, url, 0, width,
                                                                         reflowEachBlock, view);
        MEM_Free(all);
        return media;
    }
    FileSource source = {file, static_cast<char *>(MEM_Alloc(block)), block};
    if (!source.buffer) return nullptr;
    HTMLMediaObject *media = Build(NextInFile, &source, url, width, reflowEachBlock, view);
    MEM_Free(source.buffer);
    return media;
}
