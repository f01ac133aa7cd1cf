/*
 * Keeps a growable block of bytes with a used length and a capacity, and appends single bytes,
 * runs of bytes and form-encoded text to it. Appends ask Reserve for room before writing, and
 * Reserve is where the doubling happens; BBUF_Grow adds one fixed step instead. A record from
 * BBUF_New is given back with BBUF_Free, one set up in place by BBUF_Init with BBUF_Destroy.
 * Growth can move the block, so a pointer from BBUF_Data has to be fetched again after an append.
 */
#include "runtime/bytebuf.h"

#include <limits.h>
#include <string.h>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// Grows the block so that `needed` more bytes fit. The step doubles with
// the block (never below BBUF_STEP), so a long body costs a linear number
// of copies; a buffer that only just overflows its first block still goes
// from 8192 to 16384.
int Reserve(ByteBuffer *buffer, int needed) {
    // The sum is taken in 64 bits because length plus needed can pass INT_MAX, and a wrapped
    // negative total would look as if it fitted.
    long long want = (long long)buffer->length + needed;
    if (want <= buffer->capacity) return 0;
    long long capacity = buffer->capacity;
    while (capacity < want) capacity += capacity > BBUF_STEP ? capacity : (long long)BBUF_STEP;
    if (capacity > INT_MAX) return RC_FAIL;
    char *grown = static_cast<char *>(MEM_Realloc(buffer->data, (size_t)capacity));
    if (grown == nullptr) {
        // Short of memory: the smallest step of BBUF_STEP that fits may still work.
        capacity =
            buffer->capacity + (want - buffer->capacity + BBUF_STEP - 1) / BBUF_STEP * BBUF_STEP;
        // With 16384 bytes full and one more wanted, the first try asks for 32768 and this one for
        // 24576.
        if (capacity > INT_MAX) return RC_FAIL;
        grown = static_cast<char *>(MEM_Realloc(buffer->data, (size_t)capacity));
        if (grown == nullptr) return RC_FAIL;
    }
    buffer->data = grown;
    buffer->capacity = (int)capacity;
    return 0;
}

// Bytes that form encoding leaves as they are.
struct FormSafe {
    bool safe[256] = {};
    FormSafe() {
        for (int c = 'A'; c <= 'Z'; c++) safe[c] = true;
        for (int c = 'a'; c <= 'z'; c++) safe[c] = true;
        for (int c = '0'; c <= '9'; c++) safe[c] = true;
        for (const char *p = "*-.@_"; *p != '\0'; p++) safe[(unsigned char)*p] = true;
    }
};

// Filled in during static initialisation, so encoding must not run from another file's static
// constructor.
const FormSafe kFormSafe;

}  // namespace

ByteBuffer *BBUF_New(void) {
    ByteBuffer *buffer = static_cast<ByteBuffer *>(MEM_Alloc(sizeof(ByteBuffer)));
    if (buffer == nullptr) return nullptr;
    if (BBUF_Init(buffer) != 0) {
        MEM_Free(buffer);
        return nullptr;
    }
    return buffer;
}

int BBUF_Init(ByteBuffer *buffer) {
    if (buffer == nullptr) return RC_FAIL;
    char *block = static_cast<char *>(MEM_Calloc(1, BBUF_STEP));
    if (block == nullptr) return RC_FAIL;
    buffer->data = block;
    buffer->length = 0;
    buffer->capacity = BBUF_STEP;
    return 0;
}

char *BBUF_Data(const ByteBuffer *buffer) { return buffer != nullptr ? buffer->data : nullptr; }

int BBUF_Length(const ByteBuffer *buffer) { return buffer != nullptr ? buffer->length : 0; }

int BBUF_Grow(ByteBuffer *buffer) {
    // Compared by subtraction, since adding the step first could overflow int.
    if (buffer == nullptr || buffer->capacity > INT_MAX - BBUF_STEP) return RC_FAIL;
    char *grown =
        static_cast<char *>(MEM_Realloc(buffer->data, (size_t)buffer->capacity + BBUF_STEP));
    if (grown == nullptr) return RC_FAIL;
    buffer->data = grown;
    buffer->capacity += BBUF_STEP;
    return 0;
}

int BBUF_Reset(ByteBuffer *buffer) {
    if (buffer == nullptr) return RC_FAIL;
    buffer->length = 0;
    // Clears the whole capacity, not just the used part, and keeps the block, so resetting a
    // buffer that once grew large costs time in its full size.
    if (buffer->data != nullptr) memset(buffer->data, 0, (size_t)buffer->capacity);
    return 0;
}

int BBUF_AppendByte(ByteBuffer *buffer, int byte) {
    if (buffer == nullptr) return RC_FAIL;
    if (buffer->length >= buffer->capacity && Reserve(buffer, 1) != 0) return RC_FAIL;
    buffer->data[buffer->length++] = (char)byte;
    return 0;
}

int BBUF_AppendBytes(ByteBuffer *buffer, const void *bytes, int n) {
    if (buffer == nullptr) return RC_FAIL;
    if (n <= 0) return 0;
    if (bytes == nullptr) return RC_FAIL;
    const char *src = static_cast<const char *>(bytes);
    // The source must lie outside this buffer's block, which Reserve may move before the copy
    // below.
    if (Reserve(buffer, n) != 0) {
        // Keep what fits, as appending byte by byte would have.
        int room = buffer->capacity - buffer->length;
        memcpy(buffer->data + buffer->length, src, (size_t)room);
        buffer->length += room;
        return RC_FAIL;
    }
    memcpy(buffer->data + buffer->length, src, (size_t)n);
    buffer->length += n;
    return 0;
}

int BBUF_AppendFormEncoded(ByteBuffer *buffer, const void *bytes, int n) {
    if (buffer == nullptr) return RC_FAIL;
    if (n <= 0) return 0;
    if (bytes == nullptr) return RC_FAIL;
    const unsigned char *src = static_cast<const unsigned char *>(bytes);
    for (int i = 0; i < n; i++) {
        unsigned char c = src[i];
        // Room for the whole form of the byte, so an escape is never cut.
        int width = (c == ' ' || kFormSafe.safe[c]) ? 1 : 3;
        // Room is asked for one input byte at a time, so a failure leaves the bytes encoded so
        // far, each of them whole.
        if (buffer->capacity - buffer->length < width && Reserve(buffer, width) != 0)
            return RC_FAIL;
        char *w = buffer->data + buffer->length;
        if (c == ' ') {
            *w = '+';
            buffer->length += 1;
        } else if (kFormSafe.safe[c]) {
            *w = (char)c;
            buffer->length += 1;
        } else {
            // Byte 0xE9 splits into 14 and 9 and comes out as %E9.
            w[0] = '%';
            w[1] = (char)UTIL_HexDigit(c >> 4);
            w[2] = (char)UTIL_HexDigit(c & 15);
            buffer->length += 3;
        }
    }
    return 0;
}

// Leaves the record itself alone, as it may be a local or a member of something larger.
int BBUF_Destroy(ByteBuffer *buffer) {
    if (buffer == nullptr) return RC_FAIL;
    MEM_Free(buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
    return 0;
}

int BBUF_Free(ByteBuffer *buffer) {
    if (buffer == nullptr) return 0;
    BBUF_Destroy(buffer);
    MEM_Free(buffer);
    return 0;
}
