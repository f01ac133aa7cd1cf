// Test support: the data sink a stream stage writes into, and the
// stream-stage request table that hands it out, as the conductor hands a
// converter or the server-push stream its downstream sink. The sink keeps
// what it is given: the response headers of the last Begin, the bytes, the
// End status. A test makes one RecordingSink current for the stage.
#pragma once

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"

namespace testsupport {

struct RecordingSink {
    std::vector<std::pair<std::string, std::string>> headers;  // the last Begin's response headers
    std::string body;
    size_t bytes = 0;
    int begins = 0;
    int ends = 0;
    int open = 0;  // begun and not ended
    int endStatus = INT_MIN;
    int completed = 0;  // the stage's Complete
    int completeStatus = INT_MIN;

    // The sink that Create hands out and the stage's Complete counts on.
    static RecordingSink *&Current() {
        static RecordingSink *current = nullptr;
        return current;
    }
    // The data sink table; Create's instance is the current sink.
    static const API_Stream *Stream();
    // The stream-stage request table: RequestDatasink answers the sink table
    // with no instance (the stage calls Create), Complete is counted.
    static const API_Request *Stage();
};

namespace sinkdouble {

inline RecordingSink *Of(void *instance) { return static_cast<RecordingSink *>(instance); }
inline int Create(void *, const API_Request *, void **instance) {
    *instance = RecordingSink::Current();
    return *instance ? 1 : RC_FAIL;
}
inline int Begin(void *instance, HeaderList *, HeaderList *response, uint32_t, const BackTable *,
                 void *) {
    RecordingSink *s = Of(instance);
    s->headers.clear();
    for (const HeaderList *h = response; h; h = h->next)
        if (h->name && h->value) s->headers.emplace_back(h->name, h->value);
    s->begins++;
    s->open++;
    return 1;
}
inline int Write(void *instance, int32_t, Buffer *b, int *) {
    RecordingSink *s = Of(instance);
    s->body.append(BUF_ReadPtr(b), size_t(BUF_Length(b)));
    s->bytes += size_t(BUF_Length(b));
    BUF_Release(b);
    return 1;
}
inline int WriteFile(void *, const char *, int *) { return RC_FAIL; }
inline int End(void *instance, int status, int *) {
    RecordingSink *s = Of(instance);
    s->ends++;
    s->open--;
    s->endStatus = status;
    return 1;
}
inline int Datasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                    const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = RecordingSink::Stream();
    *instance = nullptr;
    return 1;
}
inline int Complete(void *, int status) {
    if (RecordingSink *s = RecordingSink::Current()) {
        s->completed++;
        s->completeStatus = status;
    }
    return 1;
}

}  // namespace sinkdouble

inline const API_Stream *RecordingSink::Stream() {
    static const API_Stream table = {sinkdouble::Create, sinkdouble::Begin, sinkdouble::Write,
                                     sinkdouble::WriteFile, sinkdouble::End};
    return &table;
}

inline const API_Request *RecordingSink::Stage() {
    static const API_Request table = {sinkdouble::Datasink,
                                      nullptr,
                                      nullptr,
                                      sinkdouble::Complete,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
    return &table;
}

}  // namespace testsupport
