// TextBuffer: a document's text in one growing block. Elements keep offsets
// into it, never pointers, since the block moves when it grows; TextSource
// is the table through which layout and drawing read and measure ranges.
#pragma once

struct SystemFont;
struct TextExtent;
struct API_System;
struct TextBuffer;

// Every operation that reads text takes a pointer to the offset and the text
// base, so that no caller holds a pointer into the block.
struct TextSource {
    int (*StrLen)(const char *string);
    int (*Reserved)(void);
    // Copies n bytes from base + *offset (strncpy rules); 0.
    int (*CopyOut)(const int *offset, char *destination, const char *base, int n);
    // Appends n bytes (n <= 0: the source's string length); n, or 0 when the
    // block cannot grow.
    int (*Append)(TextBuffer *buffer, const char *source, int n);
    // Extents of the n bytes at the offset in the font; 0.
    int (*MeasureText)(const int *offset, SystemFont *font, int unused1, int unused2,
                       const char *base, int n, TextExtent *out);
    // Width of the n bytes at the offset in the font.
    int (*TextWidth)(const int *offset, SystemFont *font, int unused, const char *base, int n);
    // 1 when the byte at the offset is a space (32), else 0.
    int (*IsSpace)(const int *offset, const char *base);
    // strncmp of the string with the n bytes at the offset.
    int (*Compare)(const int *offset, const char *string, const char *base, int n);
};

struct TextBuffer {
    char *text;
    int capacity;  // bytes allocated; the bytes from length on are zero
    int length;
    int reserved;
    char name[32];  // not terminated when the name has 32 characters or more
    const TextSource *ops;
};

enum { TBUF_INITIAL = 8192 };

// The display services that measure text (the shell sets them once the
// display is up; tests give their own).
void TBUF_SetSystem(const API_System *system);

// A zeroed block of TBUF_INITIAL bytes, length 0, the name (may be NULL)
// and the TextSource table. 0, -1 for a NULL record or out of memory.
int TBUF_Init(TextBuffer *buffer, const char *name);
// The same with a block of `capacity` bytes (at least 1): for texts that
// are mostly small and grow by their own rule.
int TBUF_InitSized(TextBuffer *buffer, const char *name, int capacity);

// Frees the text; capacity and length 0. The block is the buffer's own:
// only TBUF_Grow, TBUF_Trim and TBUF_Destroy reallocate or free it.
void TBUF_Destroy(TextBuffer *buffer);

const char *TBUF_TextAt(const int *offset, const char *base);
int TBUF_Length(const TextBuffer *buffer);

// 1 when n more bytes fit below the capacity (length + n < capacity).
int TBUF_HasRoom(const TextBuffer *buffer, int n);

// Makes room for n more bytes: half as much again, or exactly enough when
// that is more (from MEM_PAGED_FROM on, in whole pages). 0, -1 (the old
// block stays).
int TBUF_Grow(TextBuffer *buffer, int n);

// For a text that will not grow: a block in pages of its own gives back
// the whole pages past the text and the zero after it, keeping at least
// MEM_PAGED_FROM bytes. A heap block is small and stays, as does a block
// the system refuses to shrink.
void TBUF_Trim(TextBuffer *buffer);

// Appends (STR_AppendN) the n bytes at the offset to the string.
char *TBUF_AppendRange(char *string, const int *offset, const char *base, int n);

// The slots of the table, also callable directly.
int TBUF_StrLen(const char *string);
int TBUF_Reserved(void);
int TBUF_CopyOut(const int *offset, char *destination, const char *base, int n);
int TBUF_Append(TextBuffer *buffer, const char *source, int n);
int TBUF_MeasureText(const int *offset, SystemFont *font, int unused1, int unused2,
                     const char *base, int n, TextExtent *out);
int TBUF_TextWidth(const int *offset, SystemFont *font, int unused, const char *base, int n);
int TBUF_IsSpace(const int *offset, const char *base);
int TBUF_Compare(const int *offset, const char *string, const char *base, int n);
