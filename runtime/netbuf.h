// Network buffers: fixed blocks with a read and a write position, taken
// from a pool and released through the function the Buffer carries. When a
// pool runs dry, one-use Buffers are made (and freed on release), so taking
// a Buffer never waits. Caller memory can be wrapped as a Buffer too.
#pragma once

struct Buffer;
struct BufferPool;

typedef void (*BufferReleaseFunction)(Buffer *buffer);
typedef Buffer *(*BufferGetFunction)(BufferPool *pool);
typedef void (*BufferFreeCallback)(void *user_data, char *block);

struct Buffer {
    char *read_pos;                 // first unread byte
    int length;                     // write_pos - read_pos
    BufferReleaseFunction Release;  // BUF_Release: whoever finishes with it calls this
    BufferGetFunction GetAnother;   // BUFPOOL_Get for pool Buffers, NULL for wrapped ones
    char *block;
    char *write_pos;               // first free byte
    BufferFreeCallback FreeBlock;  // called on destruction; NULL for wrapped memory
    int capacity;
    int serial;           // pool Buffers 1, 2, 3...; wrapped ones -1, -2...
    int free_on_release;  // 1: one-use or wrapped; 0: returns to its pool
    void *user_data;      // handed to FreeBlock
    Buffer *next;         // link in the pool's free or used list
    BufferPool *pool;
};

struct BufferPool {
    int size;   // usable bytes of each block (at least 256)
    int count;  // Buffers made at creation
    Buffer *free_list;
    Buffer *used_list;
    // Up to `count` one-use Buffers given back, made again from these
    // rather than from new memory when the pool runs dry.
    Buffer *spare_list;
    int spare_count;
};

// The shared pool of the conductor: 20 Buffers of 4096 bytes.
enum { BUFPOOL_SHARED_COUNT = 20, BUFPOOL_SHARED_SIZE = 4096 };

// A new pool of Buffers of `size` bytes (256 when smaller); with `prefill`,
// `count` Buffers are made at once. NULL out of memory.
BufferPool *BUFPOOL_Create(int count, int prefill, int size);

// Frees the idle Buffers; when none is in use frees the pool too and
// answers 1, else answers -1 and keeps it. -2 for NULL.
int BUFPOOL_Free(BufferPool *pool);

// Adds n Buffers that return to the pool; 1, -3 out of memory (those made
// stay), -2 for NULL.
int BUFPOOL_Grow(BufferPool *pool, int n);

// Destroys n idle Buffers; 1, -1 when fewer were idle (those found go),
// -2 for NULL.
int BUFPOOL_Shrink(BufferPool *pool, int n);

// A new Buffer with a zeroed block of the pool's size, on its free list.
// NULL out of memory.
Buffer *BUFPOOL_NewBuffer(BufferPool *pool, BufferFreeCallback free_block, int free_on_release);

// A zeroed, empty Buffer for use: the most recently released one, or a
// one-use Buffer when none is idle. NULL out of memory.
Buffer *BUFPOOL_Get(BufferPool *pool);

// A full Buffer over caller memory, freed on release. Releasing it frees the
// Buffer record, never the memory. NULL out of memory.
Buffer *BUF_Wrap(BufferPool *pool, void *user_data, char *memory, int length);

// A one-use Buffer holding a copy of the unread bytes of `buffer` in a block
// of their size, belonging to no pool: for keeping a few bytes that came in
// a large block. NULL out of memory.
Buffer *BUF_Copy(const Buffer *buffer);

// Gives a Buffer back: to its pool's free list, or destroyed when it is
// one-use or wrapped. NULL, and a Buffer released already, are ignored.
void BUF_Release(Buffer *buffer);

// Calls the free callback with (user data, block) and frees the record.
void BUF_Destroy(Buffer *buffer);

// The free callback of pool Buffers: frees the block.
void BUF_FreeMemory(void *user_data, char *block);

BufferPool *BUF_GetPool(const Buffer *buffer);

// Copies min(n, unread) bytes out and consumes them; the count, -2 for NULL.
int BUF_Read(Buffer *buffer, void *destination, int n);

// Copies min(n, free space) bytes in and produces them; the count, -2 for
// NULL.
int BUF_Write(Buffer *buffer, const void *source, int n);

// The byte at the read position (0-255), consumed; test the length first.
int BUF_GetByte(Buffer **buffer);

int BUF_Length(const Buffer *buffer);
int BUF_Capacity(const Buffer *buffer);
char *BUF_ReadPtr(const Buffer *buffer);
char *BUF_WritePtr(const Buffer *buffer);
char *BUF_BlockPtr(const Buffer *buffer);

// Bytes free after the write position.
int BUF_Space(const Buffer *buffer);

// Write position = read position + n (capped at the block end), for data a
// caller placed at the read position directly.
void BUF_SetLength(Buffer *buffer, int n);

// Both positions back to the block start; with zero_all the whole block is
// zeroed, else its first byte.
void BUF_Reset(Buffer *buffer, int zero_all);

// Moves the read (Consume) or write (Produce) position by n, kept inside
// the block; the other position follows when they would cross.
void BUF_Consume(Buffer *buffer, int n);
void BUF_Produce(Buffer *buffer, int n);

// Moves the unread bytes to the start of the block, making all the free
// space room to write.
void BUF_Compact(Buffer *buffer);
