// STRBUF: the growable character buffer of the tokenizer and the builder.
// The text is not terminated unless STRBUF_Terminate was called, and the
// terminator then counts in the length.
#pragma once

#include <cstdint>

struct STRBUF {
    int32_t length;
    int32_t step;  // bytes added to the capacity each time it is reached
    int32_t capacity;
    char *text;  // NULL until the first character
};

// An empty buffer that grows by `step` bytes (at least 1); NULL when memory
// runs out.
STRBUF *STRBUF_New(int32_t step);
// Appends one byte. 0, or -1 when the buffer cannot grow: the byte is then
// dropped and the buffer keeps its text and capacity.
int STRBUF_AppendChar(STRBUF *buffer, int c);
// Appends a NUL byte (counted in the length). 0 or -1 as above.
int STRBUF_Terminate(STRBUF *buffer);
// Appends the bytes of `s` without its NUL. 0, or -1 at the first byte that
// could not be appended.
int STRBUF_AppendString(STRBUF *buffer, const char *s);
// Frees the text; length and capacity become 0.
void STRBUF_Clear(STRBUF *buffer);
// Frees the text and the record; NULL is allowed.
void STRBUF_Free(STRBUF *buffer);
