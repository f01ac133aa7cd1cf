/*
 * Drives the memory stream through its operation table, as a user of API_Upload would. One
 * ByteBuffer is read in two parts to its end, an empty one is at its end from the start, and a
 * nearly full one shows where writes stop. In each test the stream is freed before the ByteBuffer
 * whose block it points into.
 */
#include "runtime/stream.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "runtime/bytebuf.h"
#include "runtime/netbuf.h"

namespace {

TEST(MemoryStream, ReadsWhatTheByteBufferHolds) {
    const API_Upload *ops = STREAM_GetMemoryOps();
    ByteBuffer *body = BBUF_New();
    BBUF_AppendBytes(body, "0123456789", 10);
    BufferPool *pool = BUFPOOL_Create(2, 1, 4096);

    void *s = nullptr;
    ASSERT_EQ(ops->Open(&s, body), 1);
    EXPECT_EQ(ops->IsOpen(s), 1);
    int32_t size = 0;
    EXPECT_EQ(ops->GetSize(s, &size), 1);
    EXPECT_EQ(size, 10);
    // Zeroed so that the 4 bytes read below are followed by a terminator for EXPECT_STREQ.
    char out[8] = {};
    int32_t n = 4;
    EXPECT_EQ(ops->Read(s, out, &n), 4);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(out, "0123");
    // The size is what is still unread: 10 - 4 = 6.
    ops->GetSize(s, &size);
    EXPECT_EQ(size, 6);

    Buffer *b = BUFPOOL_Get(pool);
    EXPECT_EQ(ops->ReadBuffer(s, b), 6);
    EXPECT_EQ(std::string(BUF_ReadPtr(b), BUF_Length(b)), "456789");
    b->Release(b);
    // A fresh Buffer has space, so the -1 can only come from the stream being at its end.
    b = BUFPOOL_Get(pool);
    EXPECT_EQ(ops->ReadBuffer(s, b), -1);
    EXPECT_NE(ops->AtEnd(s), 0);
    n = 4;
    EXPECT_EQ(ops->Read(s, out, &n), 0);
    EXPECT_EQ(n, 0);
    b->Release(b);

    EXPECT_EQ(ops->Close(s), 1);
    EXPECT_EQ(ops->IsOpen(s), 0);
    EXPECT_EQ(ops->Free(s), 1);
    EXPECT_EQ(BBUF_Length(body), 10);  // the data stays its owner's
    BBUF_Free(body);
    BUFPOOL_Free(pool);
}

TEST(MemoryStream, EmptyBufferIsAtItsEndAtOnce) {
    const API_Upload *ops = STREAM_GetMemoryOps();
    ByteBuffer body;
    BBUF_Init(&body);
    void *s = nullptr;
    ASSERT_EQ(ops->Open(&s, &body), 1);
    EXPECT_NE(ops->AtEnd(s), 0);
    ops->Free(s);
    BBUF_Destroy(&body);
}

TEST(MemoryStream, WritesStopAtTheCapacity) {
    const API_Upload *ops = STREAM_GetMemoryOps();
    ByteBuffer *body = BBUF_New();
    std::string fill(8150, 'f');
    BBUF_AppendBytes(body, fill.data(), 8150);
    ASSERT_EQ(body->capacity, 8192);
    void *s = nullptr;
    ASSERT_EQ(ops->Open(&s, body), 1);
    std::string more(100, 'm');
    int32_t n = 100;
    EXPECT_EQ(ops->Write(s, more.data(), &n), 1);
    // 8150 bytes are in use, so 8192 - 8150 = 42 of the 100 are taken.
    EXPECT_EQ(n, 42);
    int32_t size = 0;
    ops->GetSize(s, &size);
    EXPECT_EQ(size, 8192);

    // WriteBuffer stores a Buffer's unread bytes without consuming them.
    char memory[] = "xyz";
    Buffer *w = BUF_Wrap(nullptr, nullptr, memory, 3);
    // Nothing has been read, so this cuts the data from 8192 to 8000 bytes and makes room for the
    // 3 that follow.
    EXPECT_EQ(ops->Seek(s, 8000), 1);
    ops->GetSize(s, &size);
    EXPECT_EQ(size, 8000);
    EXPECT_EQ(ops->WriteBuffer(s, w), 1);
    EXPECT_EQ(BUF_Length(w), 3);
    ops->GetSize(s, &size);
    EXPECT_EQ(size, 8003);
    // The bytes land directly in the ByteBuffer's block, at the end that Seek set.
    EXPECT_EQ(std::string(body->data + 8000, 3), "xyz");
    w->Release(w);
    ops->Free(s);
    BBUF_Free(body);
}

}  // namespace
