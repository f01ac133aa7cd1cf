/*
 * Builds a byte string that grows in fixed steps. Appending a string or a terminator goes through
 * STRBUF_AppendChar, the one place that enlarges the text, and clearing keeps the step so the
 * buffer can be filled again.
 */
#include "html/engine/strbuf.h"

#include "runtime/mem.h"
#include "include/api_ids.h"

STRBUF *STRBUF_New(int32_t step) {
    STRBUF *buffer = static_cast<STRBUF *>(MEM_Calloc(1, sizeof(STRBUF)));
    if (!buffer) return nullptr;
    buffer->step = step > 0 ? step : 1;
    return buffer;
}

int STRBUF_AppendChar(STRBUF *buffer, int c) {
    if (buffer->length >= buffer->capacity) {
        // Testing against the difference keeps the sum below from overflowing int32_t.
        if (buffer->capacity > INT32_MAX - buffer->step) return RC_FAIL;
        int32_t capacity = buffer->capacity + buffer->step;
        char *text = static_cast<char *>(MEM_Realloc(buffer->text, static_cast<size_t>(capacity)));
        if (!text) return RC_FAIL;
        // Stored only after success, so a failed growth leaves the old text owned.
        buffer->text = text;
        buffer->capacity = capacity;
    }
    buffer->text[buffer->length++] = static_cast<char>(c);
    return 0;
}

int STRBUF_Terminate(STRBUF *buffer) { return STRBUF_AppendChar(buffer, 0); }

int STRBUF_AppendString(STRBUF *buffer, const char *s) {
    for (; *s; s++) {
        if (STRBUF_AppendChar(buffer, static_cast<unsigned char>(*s)) < 0) return RC_FAIL;
    }
    return 0;
}

void STRBUF_Clear(STRBUF *buffer) {
    MEM_Free(buffer->text);
    buffer->text = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
}

void STRBUF_Free(STRBUF *buffer) {
    if (!buffer) return;
    MEM_Free(buffer->text);
    MEM_Free(buffer);
}
