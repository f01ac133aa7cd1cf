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
