/*
 * Hands out byte buffers, from pools of equal-sized blocks or wrapped around memory the caller
 * has, and keeps a read and a write position in each. Data enters at the write position and leaves
 * at the read position, and the unread bytes between them are the length. A pool Buffer moves from
 * the free list to the used list when taken, and its release puts it back, keeps it as a spare or
 * destroys it. The set of live records is shared by all pools, and nothing here takes a lock.
 */
#include "runtime/netbuf.h"

#include <string.h>

#include <new>
#include <unordered_set>

#include "include/api_ids.h"
#include "runtime/mem.h"

namespace {

// Pool blocks carry a few zero bytes past their capacity, so that a reader
// scanning for a terminator stops inside the block.
const int kSlack = 10;

// Pool Buffers count up from 1 and wrapped ones down from -1, so the sign of a serial tells
// BUF_Release which kind it holds.
int g_pool_serial = 0;
int g_wrap_serial = 0;

// Every Buffer record alive. A release of a Buffer that was destroyed
// already (a second release of a one-use or wrapped Buffer) is recognised
// here without reading the freed record.
std::unordered_set<const Buffer *> &LiveBuffers() {
    // Never deleted, so a release that runs while the program exits still finds the set.
    static std::unordered_set<const Buffer *> *live = new std::unordered_set<const Buffer *>;
    return *live;
}

// Notes a Buffer as alive; false when memory is short.
bool Track(const Buffer *buffer) {
    try {
        LiveBuffers().insert(buffer);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Walks the links rather than the records, so the head of the list needs no case of its own. False
// means the Buffer was not on this list.
bool Unlink(Buffer **list, Buffer *buffer) {
    for (Buffer **link = list; *link != nullptr; link = &(*link)->next) {
        if (*link == buffer) {
            *link = buffer->next;
            buffer->next = nullptr;
            return true;
        }
    }
    return false;
}

void SyncLength(Buffer *buffer) { buffer->length = (int)(buffer->write_pos - buffer->read_pos); }

// Offsets of the positions inside the block.
long ReadOffset(const Buffer *b) { return b->read_pos - b->block; }
long WriteOffset(const Buffer *b) { return b->write_pos - b->block; }

long Clamp(long value, long low, long high) {
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

// Blocks hold at least 256 bytes, whatever `size` asks. `count` is also the limit on spares kept
// later. Without `prefill` the pool starts empty, and BUFPOOL_Get makes one-use Buffers on demand.
BufferPool *BUFPOOL_Create(int count, int prefill, int size) {
    BufferPool *pool = static_cast<BufferPool *>(MEM_Calloc(1, sizeof(BufferPool)));
    if (pool == nullptr) return nullptr;
    pool->size = size < 256 ? 256 : size;
    pool->count = count;
    if (prefill) {
        for (int i = 0; i < count; i++) {
            if (BUFPOOL_NewBuffer(pool, BUF_FreeMemory, 0) == nullptr) {
                BUFPOOL_Free(pool);
                return nullptr;
            }
        }
    }
    return pool;
}

// While Buffers are still in use the pool record stays and the answer is RC_FAIL, because their
// release reads the pool. Call again once they are back.
int BUFPOOL_Free(BufferPool *pool) {
    if (pool == nullptr) return RC_BAD_ARGUMENT;
    while (pool->free_list != nullptr) {
        Buffer *buffer = pool->free_list;
        pool->free_list = buffer->next;
        BUF_Destroy(buffer);
    }
    // Spares left the live set when they were released; erasing them again in BUF_Destroy changes
    // nothing.
    while (pool->spare_list != nullptr) {
        Buffer *buffer = pool->spare_list;
        pool->spare_list = buffer->next;
        BUF_Destroy(buffer);
    }
    pool->spare_count = 0;
    if (pool->used_list != nullptr) return RC_FAIL;
    MEM_Free(pool);
    return 1;
}

// Buffers added before memory ran out stay in the pool.
int BUFPOOL_Grow(BufferPool *pool, int n) {
    if (pool == nullptr) return RC_BAD_ARGUMENT;
    for (int i = 0; i < n; i++)
        if (BUFPOOL_NewBuffer(pool, BUF_FreeMemory, 0) == nullptr) return RC_LOW_MEMORY;
    return 1;
}

// Takes idle Buffers only. Asked for 3 with 2 on the free list, it destroys both and answers
// RC_FAIL.
int BUFPOOL_Shrink(BufferPool *pool, int n) {
    if (pool == nullptr) return RC_BAD_ARGUMENT;
    for (int i = 0; i < n; i++) {
        Buffer *buffer = pool->free_list;
        if (buffer == nullptr) return RC_FAIL;
        pool->free_list = buffer->next;
        BUF_Destroy(buffer);
    }
    return 1;
}

// The new Buffer goes to the head of the free list and is not yet taken: the pointer returned
// still belongs to the pool. The slack is not counted in the capacity.
Buffer *BUFPOOL_NewBuffer(BufferPool *pool, BufferFreeCallback free_block, int free_on_release) {
    if (pool == nullptr) return nullptr;
    Buffer *buffer = static_cast<Buffer *>(MEM_Calloc(1, sizeof(Buffer)));
    if (buffer == nullptr) return nullptr;
    char *block = static_cast<char *>(MEM_Calloc(1, (size_t)pool->size + kSlack));
    if (block == nullptr || !Track(buffer)) {
        MEM_Free(block);
        MEM_Free(buffer);
        return nullptr;
    }
    buffer->block = buffer->read_pos = buffer->write_pos = block;
    buffer->capacity = pool->size;
    buffer->Release = BUF_Release;
    buffer->GetAnother = BUFPOOL_Get;
    buffer->FreeBlock = free_block;
    buffer->serial = ++g_pool_serial;
    buffer->free_on_release = free_on_release;
    buffer->pool = pool;
    buffer->next = pool->free_list;
    pool->free_list = buffer;
    return buffer;
}

Buffer *BUFPOOL_Get(BufferPool *pool) {
    if (pool == nullptr) return nullptr;
    // A one-use Buffer made here is zeroed already: zeroing it again would
    // cost each request beyond the pool a second pass over its block.
    bool fresh = pool->free_list == nullptr;
    if (fresh && pool->spare_list != nullptr) {
        // A one-use Buffer given back earlier serves again, zeroed below.
        Buffer *spare = pool->spare_list;
        // Tracked before it is unlinked, so a failure leaves the spare on its list.
        if (!Track(spare)) return nullptr;
        pool->spare_list = spare->next;
        pool->spare_count--;
        spare->next = nullptr;
        pool->free_list = spare;
        fresh = false;
    }
    // The free list is empty here, so the Buffer taken next is the one just made.
    if (fresh && BUFPOOL_NewBuffer(pool, BUF_FreeMemory, 1) == nullptr) return nullptr;
    Buffer *buffer = pool->free_list;
    pool->free_list = buffer->next;
    // Set on each take, so hooks changed during an earlier use do not carry over.
    buffer->Release = BUF_Release;
    buffer->GetAnother = BUFPOOL_Get;
    buffer->next = pool->used_list;
    pool->used_list = buffer;
    BUF_Reset(buffer, fresh ? 0 : 1);
    return buffer;
}

// The memory is not copied, and with no FreeBlock set it outlives the Buffer. Capacity equals
// length, so a new wrapper has no room to write. Given a pool, it joins the used list and holds up
// BUFPOOL_Free until released.
Buffer *BUF_Wrap(BufferPool *pool, void *user_data, char *memory, int length) {
    Buffer *buffer = static_cast<Buffer *>(MEM_Calloc(1, sizeof(Buffer)));
    if (buffer == nullptr) return nullptr;
    if (!Track(buffer)) {
        MEM_Free(buffer);
        return nullptr;
    }
    if (length < 0) length = 0;
    buffer->block = buffer->read_pos = memory;
    buffer->write_pos = memory != nullptr ? memory + length : nullptr;
    buffer->capacity = memory != nullptr ? length : 0;
    SyncLength(buffer);
    buffer->Release = BUF_Release;
    buffer->serial = --g_wrap_serial;
    buffer->free_on_release = 1;
    buffer->user_data = user_data;
    buffer->pool = pool;
    if (pool != nullptr) {
        buffer->next = pool->used_list;
        pool->used_list = buffer;
    }
    return buffer;
}

// Copies the unread bytes only; a null or empty Buffer gives an empty copy.
Buffer *BUF_Copy(const Buffer *buffer) {
    const int length = buffer && buffer->length > 0 ? buffer->length : 0;
    // A terminator's worth of slack, as pool blocks have.
    char *block = static_cast<char *>(MEM_Calloc(1, (size_t)length + kSlack));
    if (block == nullptr) return nullptr;
    if (length > 0) memcpy(block, buffer->read_pos, (size_t)length);
    Buffer *copy = BUF_Wrap(nullptr, nullptr, block, length);
    if (copy == nullptr) {
        MEM_Free(block);
        return nullptr;
    }
    // From here the copy owns its block; until now a failure had to free it separately.
    copy->FreeBlock = BUF_FreeMemory;
    return copy;
}

void BUF_Release(Buffer *buffer) {
    if (buffer == nullptr || LiveBuffers().count(buffer) == 0) return;
    BufferPool *pool = buffer->pool;
    if (pool != nullptr) {
        if (pool->used_list == nullptr) return;
        // A pool Buffer already back on the free list stays there.
        if (!Unlink(&pool->used_list, buffer) && buffer->serial > 0) return;
        // Only one-use pool Buffers with the ordinary free routine are kept, up to `count`. With a
        // count of 4, releasing ten extras in a row keeps 4 and destroys 6.
        if (buffer->free_on_release && buffer->serial > 0 && buffer->FreeBlock == BUF_FreeMemory &&
            pool->spare_count < pool->count) {
            // Kept for the next one-use take: each request beyond the pool
            // would otherwise cost a new block and its zeroing. It counts
            // as destroyed until then.
            LiveBuffers().erase(buffer);
            buffer->next = pool->spare_list;
            pool->spare_list = buffer;
            pool->spare_count++;
        } else if (buffer->free_on_release) {
            BUF_Destroy(buffer);
        } else {
            buffer->next = pool->free_list;
            pool->free_list = buffer;
        }
        return;
    }
    if (buffer->free_on_release) BUF_Destroy(buffer);
}

// Does not unlink the Buffer: take it off its pool's list first, or the list keeps a freed record.
void BUF_Destroy(Buffer *buffer) {
    if (buffer == nullptr) return;
    LiveBuffers().erase(buffer);
    if (buffer->FreeBlock != nullptr) buffer->FreeBlock(buffer->user_data, buffer->block);
    MEM_Free(buffer);
}

// Its address also serves as a mark: BUF_Release compares FreeBlock with it before keeping a
// spare.
void BUF_FreeMemory(void *user_data, char *block) { MEM_Free(block); }

BufferPool *BUF_GetPool(const Buffer *buffer) { return buffer != nullptr ? buffer->pool : nullptr; }

// Answers the bytes actually moved: with 5 unread, asking for 8 gives 5. Nothing is added after
// them as a terminator.
int BUF_Read(Buffer *buffer, void *destination, int n) {
    if (buffer == nullptr) return RC_BAD_ARGUMENT;
    if (n > buffer->length) n = buffer->length;
    if (n <= 0) return 0;
    memcpy(destination, buffer->read_pos, (size_t)n);
    BUF_Consume(buffer, n);
    return n;
}

// Writes what fits and answers that count, so the caller must keep the rest. At offset 250 of 256,
// writing 10 bytes stores 6.
int BUF_Write(Buffer *buffer, const void *source, int n) {
    if (buffer == nullptr) return RC_BAD_ARGUMENT;
    int space = BUF_Space(buffer);
    if (n > space) n = space;
    if (n <= 0) return 0;
    memcpy(buffer->write_pos, source, (size_t)n);
    BUF_Produce(buffer, n);
    return n;
}

// Needs a Buffer with at least one unread byte; neither is checked. The cast keeps bytes above 127
// positive, so 0xFF reads as 255.
int BUF_GetByte(Buffer **buffer) {
    Buffer *b = *buffer;
    int byte = (unsigned char)*b->read_pos;
    BUF_Consume(b, 1);
    return byte;
}

int BUF_Length(const Buffer *buffer) { return buffer != nullptr ? buffer->length : 0; }

int BUF_Capacity(const Buffer *buffer) { return buffer != nullptr ? buffer->capacity : 0; }

char *BUF_ReadPtr(const Buffer *buffer) { return buffer != nullptr ? buffer->read_pos : nullptr; }

char *BUF_WritePtr(const Buffer *buffer) { return buffer != nullptr ? buffer->write_pos : nullptr; }

char *BUF_BlockPtr(const Buffer *buffer) { return buffer != nullptr ? buffer->block : nullptr; }

// Counts only the room after the write position. Bytes already read free no space until
// BUF_Compact.
int BUF_Space(const Buffer *buffer) {
    if (buffer == nullptr) return 0;
    return (int)(buffer->capacity - WriteOffset(buffer));
}

void BUF_SetLength(Buffer *buffer, int n) {
    if (buffer == nullptr) return;
    // With capacity 256 and the read position at 200, a length of 100 ends at 256 and becomes 56.
    // A negative length becomes 0.
    long end = Clamp(ReadOffset(buffer) + (long)n, ReadOffset(buffer), buffer->capacity);
    buffer->write_pos = buffer->block + end;
    SyncLength(buffer);
}

void BUF_Reset(Buffer *buffer, int zero_all) {
    if (buffer == nullptr) return;
    buffer->read_pos = buffer->write_pos = buffer->block;
    buffer->length = 0;
    if (buffer->block == nullptr || buffer->capacity <= 0) return;
    // Clearing one byte is enough for the block to read as an empty string; older bytes after it
    // remain.
    if (zero_all) memset(buffer->block, 0, (size_t)buffer->capacity);
    else buffer->block[0] = '\0';
}

void BUF_Consume(Buffer *buffer, int n) {
    if (buffer == nullptr) return;
    long read = Clamp(ReadOffset(buffer) + (long)n, 0, buffer->capacity);
    buffer->read_pos = buffer->block + read;
    // Reading past the written end pulls the write position along, so the length never goes
    // negative. A negative `n` steps back over bytes already read, at most to the block's start.
    if (buffer->write_pos < buffer->read_pos) buffer->write_pos = buffer->read_pos;
    SyncLength(buffer);
}

// Call after placing bytes at the write position. A negative `n` withdraws bytes from the end, and
// the read position follows if passed.
void BUF_Produce(Buffer *buffer, int n) {
    if (buffer == nullptr) return;
    long write = Clamp(WriteOffset(buffer) + (long)n, 0, buffer->capacity);
    buffer->write_pos = buffer->block + write;
    if (buffer->write_pos < buffer->read_pos) buffer->read_pos = buffer->write_pos;
    SyncLength(buffer);
}

void BUF_Compact(Buffer *buffer) {
    if (buffer == nullptr || buffer->read_pos == buffer->block) return;
    const int n = BUF_Length(buffer);
    // The two ranges may overlap, which memcpy does not allow. Read and write pointers fetched
    // before this no longer match the Buffer's positions.
    if (n > 0) memmove(buffer->block, buffer->read_pos, size_t(n));
    buffer->read_pos = buffer->block;
    buffer->write_pos = buffer->block + n;
    buffer->length = n;
}
