/*
 * Keeps a document's text in one block that grows as text is appended, and reads it through
 * offsets so that callers survive a move of the block. Init installs the operation table, Append
 * asks TBUF_HasRoom and calls TBUF_Grow when needed, and Trim returns spare pages. Measuring goes
 * to the display services set by TBUF_SetSystem, a pointer shared by all buffers.
 */
#include "runtime/textbuf.h"

#include <string.h>

#include "include/api_ids.h"
#include "include/api_system.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// Not owned: the table must stay valid while it is set. While it is null, measuring does nothing
// and widths are 0.
const API_System *g_system = nullptr;

const TextSource kTextSource = {
    TBUF_StrLen,      TBUF_Reserved,  TBUF_CopyOut, TBUF_Append,
    TBUF_MeasureText, TBUF_TextWidth, TBUF_IsSpace, TBUF_Compare,
};

}  // namespace

void TBUF_SetSystem(const API_System *system) { g_system = system; }

int TBUF_Init(TextBuffer *buffer, const char *name) {
    return TBUF_InitSized(buffer, name, TBUF_INITIAL);
}

int TBUF_InitSized(TextBuffer *buffer, const char *name, int capacity) {
    if (buffer == nullptr) return RC_FAIL;
    if (capacity < 1) capacity = 1;
    char *text = static_cast<char *>(MEM_GrowBlock(nullptr, 0, (size_t)capacity));
    if (text == nullptr) return RC_FAIL;
    buffer->text = text;
    buffer->capacity = capacity;
    buffer->length = 0;
    memset(buffer->name, 0, sizeof buffer->name);
    // Copies at most 32 bytes into the zeroed field, so a shorter name ends up terminated.
    if (name != nullptr) memcpy(buffer->name, name, strnlen(name, sizeof buffer->name));
    buffer->ops = &kTextSource;
    return 0;
}

void TBUF_Destroy(TextBuffer *buffer) {
    if (buffer == nullptr) return;
    // The capacity describes the block to be freed, so it may be cleared only afterwards.
    MEM_FreeBlock(buffer->text, (size_t)buffer->capacity);
    buffer->text = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
}

const char *TBUF_TextAt(const int *offset, const char *base) { return base + *offset; }

int TBUF_Length(const TextBuffer *buffer) { return buffer != nullptr ? buffer->length : 0; }

int TBUF_HasRoom(const TextBuffer *buffer, int n) {
    if (buffer == nullptr) return 0;
    // The strict comparison leaves a byte for the zero after the text: 8191 bytes fit in 8192, one
    // more does not. The sum is done in long long so that it cannot overflow an int.
    return (long long)buffer->length + n < buffer->capacity ? 1 : 0;
}

// The block grows through MEM_GrowBlock: on the heap while small, then in
// pages of its own that grow by remapping, so that a large text is never
// copied again nor held twice; the bytes past the length come zero.
int TBUF_Grow(TextBuffer *buffer, int n) {
    if (buffer == nullptr || n < 0) return RC_FAIL;
    // 8192 grows to 12288. If an empty buffer of that size needs 20000 bytes, the next line raises
    // the size to exactly 20000.
    long long size = (long long)buffer->capacity * 3 / 2;
    if ((long long)buffer->length + n > size) size = (long long)buffer->length + n;
    // Pages are whole: what a paged block's last page holds anyway is room.
    if (size >= MEM_PAGED_FROM) size = (size + 4095) / 4096 * 4096;
    // Half as much again, or rounding to pages, can pass the int range while the exact need still
    // fits.
    if (size > 0x7fffffff) size = (long long)buffer->length + n;
    if (size > 0x7fffffff) return RC_FAIL;
    char *grown =
        static_cast<char *>(MEM_GrowBlock(buffer->text, (size_t)buffer->capacity, (size_t)size));
    if (grown == nullptr) {
        // A smaller step may still fit: the next multiple of 8192 above n.
        size = (long long)buffer->length + ((long long)n / TBUF_INITIAL + 1) * TBUF_INITIAL;
        // A step that does not exceed the present capacity is no growth, so it counts as failure
        // and the old block stays.
        if (size > 0x7fffffff || size <= buffer->capacity) return RC_FAIL;
        grown = static_cast<char *>(
            MEM_GrowBlock(buffer->text, (size_t)buffer->capacity, (size_t)size));
        if (grown == nullptr) return RC_FAIL;
    }
    buffer->text = grown;
    buffer->capacity = (int)size;
    return 0;
}

void TBUF_Trim(TextBuffer *buffer) {
    if (buffer == nullptr || buffer->capacity < MEM_PAGED_FROM) return;
    // The 1 is for the zero after the text: 1003520 bytes fill 245 pages exactly, so 246 are kept,
    // 1007616 bytes.
    size_t keep = ((size_t)buffer->length + 1 + 4095) / 4096 * 4096;
    if (keep < MEM_PAGED_FROM) keep = MEM_PAGED_FROM;
    if (keep >= (size_t)buffer->capacity) return;
    void *kept = MEM_ResizePages(buffer->text, (size_t)buffer->capacity, keep);
    if (kept == nullptr) return;
    buffer->text = static_cast<char *>(kept);
    buffer->capacity = (int)keep;
}

char *TBUF_AppendRange(char *string, const int *offset, const char *base, int n) {
    if (n <= 0) return string;
    return STR_AppendN(string, base + *offset, (size_t)n);
}

int TBUF_StrLen(const char *string) { return string != nullptr ? (int)strlen(string) : 0; }

int TBUF_Reserved(void) { return 0; }

int TBUF_CopyOut(const int *offset, char *destination, const char *base, int n) {
    // strncpy adds no terminator when the range holds no zero byte, so the caller must provide
    // one.
    if (n > 0) strncpy(destination, base + *offset, (size_t)n);
    return 0;
}

int TBUF_Append(TextBuffer *buffer, const char *source, int n) {
    if (buffer == nullptr || source == nullptr) return 0;
    // Without a positive count the source must be a terminated string. An empty one also returns
    // 0, the same value as a failed growth.
    if (n <= 0) n = (int)strlen(source);
    if (!TBUF_HasRoom(buffer, n) && TBUF_Grow(buffer, n) != 0) return 0;
    // The source must not lie in this buffer's own block, which the growth above may have moved.
    memcpy(buffer->text + buffer->length, source, (size_t)n);
    buffer->length += n;
    return n;
}

int TBUF_MeasureText(const int *offset, SystemFont *font, int unused1, int unused2,
                     const char *base, int n, TextExtent *out) {
    // Without display services out is left untouched, and the result is 0 either way.
    if (g_system != nullptr && g_system->TextExtents != nullptr)
        g_system->TextExtents(font, base + *offset, n, out);
    return 0;
}

int TBUF_TextWidth(const int *offset, SystemFont *font, int unused, const char *base, int n) {
    TextExtent extent = {0, 0};
    if (g_system != nullptr && g_system->TextExtents != nullptr)
        g_system->TextExtents(font, base + *offset, n, &extent);
    return extent.width;
}

int TBUF_IsSpace(const int *offset, const char *base) { return base[*offset] == ' ' ? 1 : 0; }

int TBUF_Compare(const int *offset, const char *string, const char *base, int n) {
    // An empty range compares as equal to any string.
    if (n <= 0) return 0;
    return strncmp(string, base + *offset, (size_t)n);
}
