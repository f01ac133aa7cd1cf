// API_Upload (0x2015): a byte stream (POST and mail bodies). A stream object
// is made by Open and used only through its table.
#pragma once

#include <cstdint>

struct Buffer;

struct API_Upload {
    // *stream gets a new stream over the source (a ByteBuffer for the
    // memory stream, a path for the file stream); 1, -1 cannot open, -3.
    int (*Open)(void **stream, void *source);
    // Copies up to *length bytes; the count (also stored in *length).
    int (*Read)(void *stream, char *destination, int32_t *length);
    // Stores up to *length bytes (*length becomes what was stored); 1, -1.
    int (*Write)(void *stream, const char *source, int32_t *length);
    // Fills the Buffer's free space; the count, -1 when nothing was left.
    int (*ReadBuffer)(void *stream, Buffer *buffer);
    // Writes the Buffer's unread bytes (the Buffer stays the caller's); 1,
    // -1.
    int (*WriteBuffer)(void *stream, Buffer *buffer);
    // *size gets the bytes still to read; 1.
    int (*GetSize)(void *stream, int32_t *size);
    // Moves the end of the data; 1.
    int (*Seek)(void *stream, int32_t n);
    // Closes the stream (the data stays); 1.
    int (*Close)(void *stream);
    // Frees the stream record (not the data); 1.
    int (*Free)(void *stream);
    // The open flag.
    int (*IsOpen)(void *stream);
    // Non-zero when no data is left to read.
    int (*AtEnd)(void *stream);
};
