// A growing text built with the toolkit's allocator, for the name, header
// and certificate texts the toolkit writes. Every old block is wiped as the
// text grows (TK_Realloc), and the last one by TK_TextRelease.
#pragma once

#include "crypto/core/tk_core.h"

struct TK_TextBuf {
    char *data = nullptr;  // NUL-terminated while not failed
    unsigned int len = 0;
    unsigned int cap = 0;
    bool failed = false;  // an allocation failed; the text is gone
};

inline bool TK_TextReserve(TK_TextBuf *t, unsigned int more) {
    if (t->failed) return false;
    if (t->len + more + 1 <= t->cap) return true;
    unsigned int cap = t->cap ? t->cap : 64;
    while (cap < t->len + more + 1) cap *= 2;
    char *grown = static_cast<char *>(TK_Realloc(t->data, cap));
    t->data = grown;
    if (!grown) {
        t->failed = true;
        t->len = t->cap = 0;
        return false;
    }
    t->cap = cap;
    t->data[t->len] = 0;
    return true;
}

inline void TK_TextAppend(TK_TextBuf *t, const char *s, unsigned int n) {
    if (!TK_TextReserve(t, n)) return;
    TK_MemCopy(t->data + t->len, s, n);
    t->len += n;
    t->data[t->len] = 0;
}

inline void TK_TextAppend(TK_TextBuf *t, const char *s) { TK_TextAppend(t, s, TK_StrLength(s)); }

inline void TK_TextAppendChar(TK_TextBuf *t, char c) { TK_TextAppend(t, &c, 1); }

inline void TK_TextAppendHex(TK_TextBuf *t, const unsigned char *p, unsigned int n) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < n; i++) {
        TK_TextAppendChar(t, digits[p[i] >> 4]);
        TK_TextAppendChar(t, digits[p[i] & 15]);
    }
}

inline void TK_TextAppendUnsigned(TK_TextBuf *t, unsigned long value) {
    char digits[24];
    unsigned int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) TK_TextAppendChar(t, digits[--n]);
}

// Hands the block over (the caller frees it) or wipes and frees it.
inline char *TK_TextTake(TK_TextBuf *t) {
    if (t->failed) return nullptr;
    if (!TK_TextReserve(t, 0)) return nullptr;
    char *block = t->data;
    t->data = nullptr;
    t->len = t->cap = 0;
    return block;
}

inline void TK_TextRelease(TK_TextBuf *t) {
    if (t->data) {
        TK_MemSet(t->data, 0, t->cap);
        TK_Free(t->data);
    }
    t->data = nullptr;
    t->len = t->cap = 0;
}
