/*
 * Provides the API_Upload operations over a block of memory that a ByteBuffer owns. Open takes the
 * block's address, capacity and length into a MemoryStream, which the other operations receive as
 * an untyped pointer. Reads advance read_pos towards end and writes advance end towards limit, so
 * read_pos <= end <= limit must hold. The ByteBuffer's own length is not updated, and its block
 * must not move while the stream is in use.
 */
#include "runtime/stream.h"

#include <string.h>

#include "include/api_ids.h"
#include "runtime/bytebuf.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"

namespace {

// ---- memory stream ----

int STREAM_MemoryOpen(void **stream, void *source) {
    if (stream == nullptr || source == nullptr) return RC_FAIL;
    ByteBuffer *bytes = static_cast<ByteBuffer *>(source);
    MemoryStream *s = static_cast<MemoryStream *>(MEM_Calloc(1, sizeof(MemoryStream)));
    if (s == nullptr) return RC_LOW_MEMORY;
    s->base = bytes->data;
    s->limit = bytes->data + bytes->capacity;
    s->read_pos = bytes->data;
    s->end = bytes->data + bytes->length;
    s->open = 1;
    *stream = s;
    return 1;
}

int STREAM_MemoryRead(void *stream, char *destination, int32_t *length) {
    MemoryStream *s = static_cast<MemoryStream *>(stream);
    if (s == nullptr || length == nullptr) return 0;
    long n = *length;
    long left = s->end - s->read_pos;
    if (n > left) n = left;
    // A negative request counts as 0, so read_pos cannot move backwards.
    if (n < 0) n = 0;
    if (n > 0) memcpy(destination, s->read_pos, (size_t)n);
    s->read_pos += n;
    *length = (int32_t)n;
    return (int)n;
}

int STREAM_MemoryWrite(void *stream, const char *source, int32_t *length) {
    MemoryStream *s = static_cast<MemoryStream *>(stream);
    // Write returns 1 even if it stored little or nothing; the count is in *length. With 42 bytes
    // of room, a request for 100 leaves 42 there.
    if (s == nullptr || length == nullptr) return 1;
    long n = *length;
    long room = s->limit - s->end;
    if (n > room) n = room;
    if (n < 0) n = 0;
    if (n > 0) memcpy(s->end, source, (size_t)n);
    s->end += n;
    *length = (int32_t)n;
    return 1;
}

int STREAM_MemoryReadBuffer(void *stream, Buffer *buffer) {
    int32_t n = BUF_Space(buffer);
    int count = STREAM_MemoryRead(stream, BUF_WritePtr(buffer), &n);
    // A stream at its end and a Buffer without space both read 0 bytes, and both come back as
    // RC_FAIL.
    if (count <= 0) return RC_FAIL;
    BUF_Produce(buffer, count);
    return count;
}

int STREAM_MemoryWriteBuffer(void *stream, Buffer *buffer) {
    if (buffer == nullptr) return RC_FAIL;
    int32_t n = BUF_Length(buffer);
    return STREAM_MemoryWrite(stream, BUF_ReadPtr(buffer), &n);
}

int STREAM_MemoryGetSize(void *stream, int32_t *size) {
    MemoryStream *s = static_cast<MemoryStream *>(stream);
    if (s != nullptr && size != nullptr) *size = (int32_t)(s->end - s->read_pos);
    return 1;
}

int STREAM_MemorySeek(void *stream, int32_t n) {
    MemoryStream *s = static_cast<MemoryStream *>(stream);
    if (s == nullptr) return 1;
    long room = s->limit - s->read_pos;
    // Seek moves the end of the data, not the read position: n becomes the number of unread bytes,
    // held between 0 and the room up to limit. The next write starts there.
    s->end = s->read_pos + (n < 0 ? 0 : (n > room ? room : n));
    return 1;
}

int STREAM_MemoryClose(void *stream) {
    // Only clears the flag that IsOpen reports; the record lives until STREAM_MemoryFree.
    if (stream != nullptr) static_cast<MemoryStream *>(stream)->open = 0;
    return 1;
}

int STREAM_MemoryFree(void *stream) {
    MEM_Free(stream);
    return 1;
}

int STREAM_MemoryIsOpen(void *stream) {
    return stream != nullptr ? static_cast<MemoryStream *>(stream)->open : 0;
}

int STREAM_MemoryAtEnd(void *stream) {
    MemoryStream *s = static_cast<MemoryStream *>(stream);
    // A null stream counts as being at its end, so a read loop stops.
    return s == nullptr || s->read_pos >= s->end;
}

const API_Upload kMemoryOps = {
    STREAM_MemoryOpen,        STREAM_MemoryRead,    STREAM_MemoryWrite, STREAM_MemoryReadBuffer,
    STREAM_MemoryWriteBuffer, STREAM_MemoryGetSize, STREAM_MemorySeek,  STREAM_MemoryClose,
    STREAM_MemoryFree,        STREAM_MemoryIsOpen,  STREAM_MemoryAtEnd,
};

}  // namespace

const API_Upload *STREAM_GetMemoryOps(void) { return &kMemoryOps; }
