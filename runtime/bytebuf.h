// ByteBuffer: growable bytes (form submissions, cookie values, plain text,
// request bodies), with the form encoder of HTML forms.
#pragma once

// The block is not NUL-terminated: a caller that needs a string appends a
// zero byte itself. Bytes past the length are zero only until the first
// growth.
struct ByteBuffer {
    char *data;
    int length;    // bytes in use
    int capacity;  // bytes allocated
};

// Starting size, and the step of BBUF_Grow.
enum { BBUF_STEP = 8192 };

// A new buffer with a zeroed block of BBUF_STEP bytes; NULL out of memory.
ByteBuffer *BBUF_New(void);

// Sets up a caller's record in place: zeroed block of BBUF_STEP bytes,
// length 0. 0, -1 out of memory (or a NULL record).
int BBUF_Init(ByteBuffer *buffer);

// The block (NULL for NULL) and the bytes in use (0 for NULL).
char *BBUF_Data(const ByteBuffer *buffer);
int BBUF_Length(const ByteBuffer *buffer);

// Adds BBUF_STEP bytes to the capacity. 0, -1 out of memory (the old block
// stays).
int BBUF_Grow(ByteBuffer *buffer);

// Length 0 and the whole block zeroed; 0.
int BBUF_Reset(ByteBuffer *buffer);

// Appending answers 0, or -1 when the block cannot grow; bytes appended
// before a failure stay. Appends grow the block geometrically, so that long
// bodies cost a linear number of copies.
int BBUF_AppendByte(ByteBuffer *buffer, int byte);
int BBUF_AppendBytes(ByteBuffer *buffer, const void *bytes, int n);

// Appends n bytes encoded as application/x-www-form-urlencoded: a space as
// "+", letters, digits and * - . @ _ as themselves, every other byte as "%"
// and two upper-case hex digits. The caller joins names and values with
// '=' and pairs with '&' itself.
int BBUF_AppendFormEncoded(ByteBuffer *buffer, const void *bytes, int n);

// Frees the block and zeroes the fields; 0, -1 for NULL.
int BBUF_Destroy(ByteBuffer *buffer);

// BBUF_Destroy and frees the record (from BBUF_New); 0.
int BBUF_Free(ByteBuffer *buffer);
