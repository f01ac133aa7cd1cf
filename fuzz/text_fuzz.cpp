// text/plain documents as they arrive in pieces of random size: tabs
// expanded against the columns of their own text, line ends of every kind,
// and loads that end complete or cut off.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "include/api_request.h"
#include "media/text/text_view.h"

namespace {

struct Request {
    void *document = nullptr;
};
int DocumentReady(void *request, void *document) {
    static_cast<Request *>(request)->document = document;
    return 1;
}
int MarkVisited(void *, void *, int) { return 1; }
const API_Request kServices = {nullptr, nullptr, nullptr, nullptr, DocumentReady, MarkVisited,
                               nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces pieces(data, size);
    Request request;
    void *stream = nullptr;
    if (TVIEW_StreamTable.Create(&request, &kServices, &stream) != 1) return 0;
    int rc = TVIEW_StreamTable.Begin(stream, nullptr, nullptr, 0, nullptr, nullptr);
    int32_t offset = 0;
    while (rc == 1 && !pieces.done()) {
        std::string piece = pieces.Next();
        fuzz::PieceBuffer buffer(piece);
        int hold = 0;
        rc = TVIEW_StreamTable.Write(stream, offset, buffer.get(), &hold);
        offset += static_cast<int32_t>(piece.size());
    }
    int hold = 0;
    TVIEW_StreamTable.End(stream, pieces.Choose(4) ? 1 : -14, &hold);
    if (request.document) TVIEW_DocDestroy(request.document);
    return 0;
}
