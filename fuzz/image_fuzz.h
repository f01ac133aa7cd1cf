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
#include "media/image/fake_display.h"
#include "media/image/image_document.h"
#include "runtime/header.h"

namespace fuzz {

using media_test::FakeDisplay;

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
    static FakeDisplay deep(24), shallow(8);
    static const API_Request services = {nullptr,       nullptr,     nullptr, nullptr,
                                         DocumentReady, MarkVisited, nullptr, nullptr,
                                         nullptr,       nullptr,     nullptr};
    Pieces pieces(data, size);
    FakeDisplay *display = pieces.Choose(2) ? &deep : &shallow;
    const bool dither = pieces.Choose(2);
    const bool progressive = pieces.Choose(2);
    media_test::UseDisplay(display, dither, progressive);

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
    if (!request.document) return;
    // Every row of a 24-bit picture is read as a view reads it: a JPEG's
    // planes are made into rows of colour.
    const ImageDocument *doc = IMAGE_DocumentOf(request.document);
    if (doc && doc->rows && doc->depth == 24) {
        std::string row(IMAGE_Row24Bytes(doc), '\0');
        for (int y = 0; y < doc->height; ++y)
            IMAGE_Row24(doc, y, reinterpret_cast<uint8_t *>(&row[0]));
    }
    IMAGE_DocumentTable.Destroy(request.document);
}

}  // namespace fuzz
