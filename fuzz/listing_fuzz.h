// Drives a listing converter (FTP listings, gopher menus) as the conductor
// does: the listing's URL and headers, its bytes in pieces of random size,
// the HTML page taken by a sink behind it; every Buffer goes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"

namespace fuzz {

// Runs one converter over the input and counts what comes out of its far end. Convert publishes a
// Page from its own stack through CurrentPage and gives the converter kPageStage; a converter that
// asks that stage for a sink gets kPage, whose callbacks update the counters. The instance handed
// out is null, so the shared pointer is the callbacks' only way to the Page. It must be set before
// the converter is created, and only one conversion can run at a time.
struct Page {
    int begins = 0, ends = 0;
    size_t bytes = 0;
};

// Returns the pointer by reference so that Convert can assign through the call. It is null outside
// a conversion, and the callbacks use it unchecked.
inline Page *&CurrentPage() {
    static Page *page = nullptr;
    return page;
}

inline int PageCreate(void *, const API_Request *, void **instance) {
    *instance = nullptr;
    return 1;
}
inline int PageBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    CurrentPage()->begins++;
    return 1;
}
// The length is read before the release, because the sink gives up its hold on the Buffer there.
inline int PageWrite(void *, int32_t, Buffer *buffer, int *) {
    CurrentPage()->bytes += static_cast<size_t>(BUF_Length(buffer));
    BUF_Release(buffer);
    return 1;
}
inline int PageWriteFile(void *, const char *, int *) { return RC_FAIL; }
inline int PageEnd(void *, int, int *) {
    CurrentPage()->ends++;
    return 1;
}
inline const API_Stream kPage = {PageCreate, PageBegin, PageWrite, PageWriteFile, PageEnd};
inline int PageDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                        const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kPage;
    *instance = nullptr;
    return 1;
}
inline const API_Request kPageStage = {PageDatasink, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr,      nullptr, nullptr, nullptr, nullptr};

// Feeds the rest of `pieces` through a fresh instance of the converter.
inline void Convert(const HandlerEntryTable *entry, int index, const API_Stream *converter,
                    HeaderList *headers, Pieces &pieces) {
    BufferPool *pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    entry->InitializeHandler(index, pool, nullptr, 0);
    Page page;
    CurrentPage() = &page;
    void *c = nullptr;
    if (converter->Create(nullptr, &kPageStage, &c) == 1) {
        int rc = converter->Begin(c, headers, headers, 0, nullptr, nullptr);
        int32_t offset = 0;
        while (rc == 1 && !pieces.done()) {
            std::string piece = pieces.Next();
            // A piece may be longer than a Buffer: one of BUFPOOL_SHARED_SIZE + 10 bytes goes out
            // as a full Buffer and then one of 10.
            for (size_t at = 0; rc == 1 && at < piece.size(); at += BUFPOOL_SHARED_SIZE) {
                Buffer *b = BUFPOOL_Get(pool);
                size_t n = piece.size() - at < BUFPOOL_SHARED_SIZE ? piece.size() - at
                                                                   : BUFPOOL_SHARED_SIZE;
                BUF_Write(b, piece.data() + at, static_cast<int>(n));
                int hold = 0;
                // The Buffer is the converter's from here, even when the write fails; nothing
                // below releases it.
                rc = converter->Write(c, offset, b, &hold);
                offset += static_cast<int32_t>(n);
            }
        }
        int hold = 0;
        // End is called even after a failed Begin or Write, then with -5. A load that went well is
        // also cut off when Choose gives 0.
        converter->End(c, rc == 1 && pieces.Choose(8) ? 1 : -5, &hold);
        // Holds at 0 and 0 too, when the converter never opened the sink.
        Check(page.begins == page.ends);
    }
    CurrentPage() = nullptr;
    // The handler was given the pool, so it is shut down before the pool is freed.
    entry->TerminateHandler(index, 0);
    Check(BUFPOOL_Free(pool) == 1);  // every Buffer came back
}

}  // namespace fuzz
