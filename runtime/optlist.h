// The lists handlers answer GetOptionList with: every text in a list is a
// copy the list owns, and OPTLIST_Free releases the lot, so any handler's
// FreeOptionList can be this one function.
#pragma once

#include "include/api_options.h"

// A new list of `count` entries whose texts are all NULL; NULL when out of
// memory.
OptionList *OPTLIST_New(int count);
// Copies the three texts into entry `index` (a NULL value or description
// reads as ""); 1, or -3 when out of memory (the entry then holds what was
// copied, which OPTLIST_Free still releases).
int OPTLIST_Set(OptionList *list, int index, const char *name, const char *value,
                const char *description);
// The list and every text it holds; 1, -2 for NULL.
int OPTLIST_Free(OptionList *list);

// Helpers for handlers that implement API_Options over a table of rows
// ended by a row with a NULL name.

// GetOptionList over the rows (a value that cannot be read lists as "");
// NULL when out of memory.
OptionList *OPT_GetAll(const OptionRow *rows);
// FreeOptionList for those lists; 1, -2 for NULL.
int OPT_FreeAll(OptionList *list);
// Index of the row of that name (case counts); -1 when none.
int OPT_FindRow(const OptionRow *rows, const char *name);
// Length of the row's value text; -1 for a NULL name, 0 for an unknown
// row or a value that cannot be read.
int OPT_GetValueLength(const OptionRow *rows, const char *name);
// 1 when the text starts with T, t or 1.
int OPT_ParseBool(const char *text);
// The value in decimal; 1, -2 when the buffer is too small.
int OPT_FormatInt(char *buffer, int size, int value);
// "TRUE" when the low byte is 1, else "FALSE"; 1, -2 when it does not fit.
int OPT_FormatBool(char *buffer, int size, int flag);
// "#rrggbb" from the high bytes of 16-bit components; 1, -2.
int OPT_FormatColor(char *buffer, int size, unsigned short red, unsigned short green,
                    unsigned short blue);
