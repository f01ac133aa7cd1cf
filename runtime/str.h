// String, date and small system helpers. Case folding touches A-Z only;
// three-way compares order characters as signed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Pointer to the string's terminating NUL.
char *STR_End(const char *s);
// A new copy (MEM_Alloc); NULL when out of memory.
char *STR_Dup(const char *s);
// A new block of n + 1 bytes: at most the first n bytes of s, zero-filled,
// and a NUL at position n; NULL when out of memory.
char *STR_DupN(const char *s, size_t n);
// Bounded copy: at most n bytes, the rest of the n zero-filled; no
// terminator when the source has n bytes or more. Returns dst.
char *STR_CopyN(char *dst, const char *src, size_t n);
// Copies at most n bytes of src at dst's end, with STR_CopyN's rule from
// there. Returns dst.
char *STR_AppendN(char *dst, const char *src, size_t n);
// Appends src to the string held in a buffer of `size` bytes; the result is
// always terminated and never leaves the buffer. Returns the buffer.
char *STR_AppendBounded(char *buffer, const char *src, size_t size);
// Lower-cases A-Z in place; returns s.
char *STR_ToLower(char *s);
// Removes trailing spaces (' ' only) in place; NULL for NULL.
char *STR_TrimTrailingBlanks(char *s);
// Case-insensitive three-way compare: -1, 0 or 1; a prefix sorts first.
int STR_CaseCompare(const char *a, const char *b);
// The same over at most n characters.
int STR_CaseCompareN(const char *a, const char *b, size_t n);
// Case-insensitive compare answering the difference of the first differing
// folded characters (1 or -1 when one string ends first).
int STR_CaseDiff(const char *a, const char *b);
// The same over at most n characters; when a string ends first, the
// difference of the raw bytes there.
int STR_CaseDiffN(const char *a, const char *b, size_t n);
// 1 when s is "yes" or "true" in any case, else 0.
int STR_IsYes(const char *s);
// Cuts the next blank-separated or double-quoted token out of the text at
// *cursor (in place) and advances the cursor; NULL when none is left.
char *STR_NextToken(char **cursor);

// "%a, %d %b %Y %H:%M:%S GMT" (gmt set) or local time followed by
// "+0000 (Local Time Zone Unknown)", in a new 101-byte string; `t` NULL
// means now. Day and month names are English whatever the locale. NULL when
// out of memory.
char *STR_FormatHttpDate(const time_t *t, int gmt);
// Reads an RFC 1123, RFC 850 or asctime date as GMT; 0 when it cannot be
// read.
time_t STR_ParseDate(const char *text);
// 0-11 for a month abbreviation at the start of the text; 0 when none.
int STR_MonthIndex(const char *text);
// Milliseconds of a clock that only moves forward (for deadlines).
int64_t STR_NowMilliseconds(void);
// A new "<counter.random@host>" (the counter starts at 1000); NULL when out
// of memory.
char *STR_MakeMessageId(const char *host);

// The base font size for a user text size: 0 -> 6, 1 -> 8, 3 -> 14,
// 4 -> 18, anything else 9.
int UTIL_TextSizeToFontSize(int text_size);
// Lower-cases A-Z in place; NULL stays NULL.
char *UTIL_StrLower(char *text);
// STR_End under the conductor's name.
char *UTIL_StrEnd(char *text);
// A new copy of n bytes (MEM_Free it); NULL when out of memory.
void *UTIL_MemDup(const void *bytes, size_t n);
// 1 when the text starts with 'T', 't' or '1'.
int UTIL_IsTrueText(const char *text);
// "TRUE" for flag 1, "FALSE" otherwise; 1, -2 when the buffer is too small.
int UTIL_BoolText(char *buffer, size_t size, int flag);
// '0'-'9' for 0-9, 'A'-'F' for 10-15, '0' for anything else.
int UTIL_HexDigit(int value);
// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 0 for anything else.
int UTIL_HexValue(int c);
// Copies n bytes; the two areas may overlap. Returns dst.
void *UTIL_MemMove(void *dst, const void *src, size_t n);
// Writes the home directory (the folder given to SYS_SetHomeDir, else HOME,
// else the password entry's, else ".") followed by "/" into dst, a buffer
// of `size` bytes: 1; RC_FAIL with dst empty when the home and its "/" do
// not fit, or when the program said it has no such folder; RC_BAD_ARGUMENT
// for a NULL dst or a size of 0.
int SYS_GetHomeDir(char *dst, size_t size);
// The folder of the user's own files as the program decided it once at
// start-up (the caller keeps the text): SYS_GetHomeDir answers it from then
// on, so no file of the user's is looked for anywhere else. NULL or "": the
// program has none, and SYS_GetHomeDir fails.
void SYS_SetHomeDir(const char *folder);
