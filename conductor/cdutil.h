// Small conductor services used across the browser: window titles and URL
// shortening, user error reports, temporary files, colour texts, RECT
// helpers and a few text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/rect.h"

struct Plan;

// A colour as the display services give it: the pixel and the 16-bit
// components.
struct ColourRecord {
    uint32_t pixel;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// The window's title text: its document title, cut to 45 characters and
// "..." when longer than 48; with an empty title, the shortened URL, or
// "Untitled" without a URL. The text lives in a static area until the next
// call.
const char *PLAN_GetTitleText(Plan *window);

// Sets the window's shell title and icon name to PLAN_GetTitleText.
void PLAN_UpdateTitle(Plan *window);

// The URL cut to at most 48 characters: scheme and host, "/..." and as
// many whole trailing path segments as fit, or "..." and the last 45
// characters. The text lives in a static area until the next call.
const char *PLAN_ShortenUrl(const char *url);

// Reports a user error by message number with up to two texts: shown at
// once, or queued while a batch is open.
void ERR_Report(Plan *window, int number, const char *first, const char *second);
// Formats the message with the two texts (NULL as "") and shows it in the
// window's error message dialog.
void ERR_Show(Plan *window, int number, const char *first, const char *second);
void ERR_ShowNow(Plan *window, int number, const char *first, const char *second);
// Opens (non-zero) or closes (zero) a batch; closing flushes the queue.
void ERR_SetBatch(Plan *window, int flag);
// Shows the queued errors and a summary of the ones that did not fit.
void ERR_Flush(Plan *window);

// A save or export to the path failed with the system's error number
// (errno; 0 when no reason is known): the text names the reason ("Unable to
// save '/x/y'.  Permission denied."), or without one says, as message 20074
// does, that the disk may be full. The text is cut to the size.
void ERR_SaveFailureText(char *out, size_t size, const char *path, int errnum);
// Reports that text as a user error.
void ERR_ReportSaveFailure(Plan *window, const char *path, int errnum);

// Makes a fresh, empty temporary file in "/tmp" named from the prefix (NULL
// for none), six random characters and the suffix, created exclusively with
// mode 0600, and writes its path into dest. 1, or -1 (dest empty) when the
// path does not fit in size or the file cannot be created. The caller owns
// the file.
int TEMP_MakeName(char *dest, size_t size, const char *prefix, const char *suffix);
// The registry of temporary files removed at exit.
int TEMP_Init(void);
int TEMP_Register(const char *path);
// Removes every registered file when Delete_Temp_Files_On_Exit is true,
// then frees the registry.
void TEMP_DeleteAll(void);

// The colour of an HTML colour attribute value: one of the sixteen names
// or a hexadecimal form ("#rrggbb", "rrggbb", "#rrrrggggbbbb",
// "rrrrggggbbbb"); black when it matches none. Fills pixel and components.
void COLOUR_Parse(ColourRecord *out, const char *text);
// "#rrggbb" of one of the sixteen colour names (any case); NULL otherwise.
const char *COLOUR_LookupName(const char *name);
// Asks the display services for the pixel and fills the record.
void COLOUR_FromRGB(ColourRecord *out, unsigned short red, unsigned short green,
                    unsigned short blue);
int COLOUR_IsHexDigit(int c);
// "#rrggbb" from the upper bytes of the components; 1, -2 when size < 8.
int COLOUR_ToText(char *buffer, size_t size, const ColourRecord *colour);

int RECT_Set(RECT *rect, int left, int top, int right, int bottom);
RECT *RECT_SetFields(RECT *rect, int left, int right, int top, int bottom);
RECT *RECT_SetFields2(RECT *rect, int left, int right, int top, int bottom);
// 1 when the two overlap; edges that only touch do not count.
int RECT_Overlaps(const RECT *a, const RECT *b);
// The intersection and 1; zeroed and 0 when they do not overlap.
int RECT_Clip(const RECT *a, const RECT *b, RECT *out);

char *UTIL_StrLower(char *text);
char *UTIL_StrEnd(char *text);
// A new copy of n bytes (MEM_Free it); NULL when out of memory.
void *UTIL_MemDup(const void *bytes, size_t n);
// 1 when the text starts with 'T', 't' or '1'.
int UTIL_IsTrueText(const char *text);
// "TRUE" for flag 1, "FALSE" otherwise; 1, -2 when the buffer is too small.
int UTIL_BoolText(char *buffer, size_t size, int flag);

// The most source one document may hold (256 MB; the environment variable
// OSTREL_DOCUMENT_LIMIT, a count of bytes, sets another): an answer that
// never ends is cut there, with a line saying so, instead of taking the
// machine's memory.
size_t CD_DocumentLimit(void);
// The line a cut document ends with, as text and as HTML.
extern const char CD_DocumentCutText[];
extern const char CD_DocumentCutHtml[];
