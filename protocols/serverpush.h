// The "SERVERPUSH" stream handler for multipart/x-mixed-replace: splits the
// response into its parts and hands every part, with its own headers, to a
// fresh data sink of its own. It never waits for input: bytes that may
// begin a boundary line are held back until the next Buffer settles them.
// It replaces at most one part per scheduler pass: when a part ends and
// another follows, the bytes after it wait for the next pass and a sender
// that gave a back table with Notify is asked to hold (Write's *hold) until
// they are used up, so the event loop runs between two parts' views.
#pragma once

#include "include/api_stream.h"
#include "include/handler.h"

extern const API_Stream PUSH_StreamApi;
// The static component's record "SERVERPUSH". InitializeHandler takes the
// shared BufferPool * as its argument (-2 without one; the service list may
// be NULL). Until it has run, Begin refuses with RC_WRONG_STATE and frees
// the instance, as the other stream handlers refuse to begin.
extern const HandlerEntryTable PUSH_HandlerEntry;

// Longest part header line; a longer one ends the stream with -6.
enum { PUSH_MAX_HEADER_LINE = 8192 };

// The boundary of a Content-Type value between prefix and suffix, as a new
// string in *out. 1, -6 without a usable boundary (none, no '=', no closing
// quote, 71 characters or more), -3 out of memory, -2 without *out. A NULL
// prefix or suffix is empty.
int PUSH_GetBoundary(const HeaderList *headers, const char *prefix, const char *suffix, char **out);
