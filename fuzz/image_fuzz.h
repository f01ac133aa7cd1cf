// Drives an image media handler as the conductor does: a fake display (8 or
// 24 bits deep, with a colour cube), the document's request services, and
// the data in pieces of random size, ended complete or cut off.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_system.h"
#include "media/image/image_document.h"
#include "runtime/header.h"

namespace fuzz {

struct ImageDisplay {
    SystemDisplayInfo display{};
    SystemDitherCube cube{};

    explicit ImageDisplay(int depth) {
        display.depth = depth;
        display.cell_count = 256;
        display.foreground = 1;
        display.background = 7;
        for (int i = 0; i < 256; ++i) {
            display.colors[i].pixel = static_cast<unsigned long>(i);
            display.colors[i].red = display.colors[i].green = display.colors[i].blue =
                static_cast<unsigned short>(i * 257);
        }
        cube.red_levels = cube.green_levels = cube.blue_levels = 6;
        cube.entry_count = 216;
        for (int e = 0; e < 216; ++e) {
            cube.pixels[e] = 40 + e;
            cube.colors[e].pixel = static_cast<unsigned long>(40 + e);
            cube.colors[e].red = static_cast<unsigned short>(e / 36 * 51 * 257);
            cube.colors[e].green = static_cast<unsigned short>((e / 6) % 6 * 51 * 257);
            cube.colors[e].blue = static_cast<unsigned short>(e % 6 * 51 * 257);
        }
    }
};

inline ImageDisplay *&CurrentDisplay() {
    static ImageDisplay *current = nullptr;
    return current;
}

inline int GetColorInfo(int kind, void **out) {
    ImageDisplay *d = CurrentDisplay();
    if (!out || !d) return -1;
    if (kind == COLORINFO_DITHER_CUBE) *out = &d->cube;
    else if (kind == COLORINFO_DISPLAY) *out = &d->display;
    else return -1;
    return 1;
}

struct ImageRequest {
    void *document = nullptr;
};

inline int DocumentReady(void *, void *) { return 1; }
inline int MarkVisited(void *request, void *document, int) {
    static_cast<ImageRequest *>(request)->document = document;
    return 1;
}

// Feeds the whole input to a fresh instance of the sink and destroys the
// document it made.
inline void FeedImage(const API_Stream *sink, const uint8_t *data, size_t size) {
    static ImageDisplay deep(24), shallow(8);
    static const API_System system = {GetColorInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
    static const API_Request services = {nullptr, nullptr, nullptr, nullptr, DocumentReady, MarkVisited,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    Pieces pieces(data, size);
    CurrentDisplay() = pieces.Choose(2) ? &deep : &shallow;
    IMAGE_SetSystemServices(&system);
    IMAGE_SetDefaults();
    IMAGE_SetOption("Dither_Colors", pieces.Choose(2) ? "TRUE" : "FALSE");
    IMAGE_SetOption("Progressive_Image_Display", pieces.Choose(2) ? "TRUE" : "FALSE");

    ImageRequest request;
    void *instance = nullptr;
    if (sink->Create(&request, &services, &instance) != 1) return;
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "Content-Type", "image/whatever", -1);
    HDR_Add(&headers, "X-URL", "http://host/image", -1);
    int rc = sink->Begin(instance, nullptr, headers, 0, nullptr, nullptr);
    HDR_Free(headers);
    if (rc != 1) return;
    int32_t offset = 0;
    while (!pieces.done()) {
        std::string piece = pieces.Next();
        PieceBuffer buffer(piece);
        int hold = 0;
        rc = sink->Write(instance, offset, buffer.get(), &hold);
        offset += static_cast<int32_t>(piece.size());
        if (buffer.released != 1) __builtin_trap();  // every Buffer goes back
        if (rc < 0) break;
    }
    int hold = 0;
    sink->End(instance, rc < 0 || pieces.Choose(8) == 0 ? -5 : 1, &hold);
    if (request.document) IMAGE_DocumentTable.Destroy(request.document);
}

}  // namespace fuzz
