// The browser's message table: every user-visible text by number, plus the
// shell's two empty hooks.
#ifndef OSTREL_RUNTIME_MESSAGES_H
#define OSTREL_RUNTIME_MESSAGES_H

#include <stddef.h>

#include "runtime/message_names.h"

// Interface texts are numbered from MSG_FIRST_INTERFACE to MSG_LAST_INTERFACE,
// status and error texts from MSG_FIRST_STATUS to MSG_LAST_STATUS. The ends
// are the tables' own lengths (messages.cpp), so a text added at the end of
// its table moves its range's end with it.
enum { MSG_FIRST_INTERFACE = 1, MSG_FIRST_STATUS = 20000 };
extern const int MSG_LAST_INTERFACE;
extern const int MSG_LAST_STATUS;

// The text of a message number. Numbers outside the two ranges give
// "No Valid String Found"; numbers inside a range that the browser does not
// use give the empty text. The text belongs to the table: never free it.
const char *MSG_GetString(MessageName number);

// Copies `text` into `out` (of `size` bytes, cut to fit) with `name` in place
// of its first "%s". Nothing else of the text is read as a format: a second
// "%s" or any other '%' stays as it is. Answers `out`.
char *MSG_FillName(char *out, size_t size, const char *text, const char *name);

// Hooks that do nothing; window close, the cancel key and the status and
// progress updates call them.
void UI_EmptyHook(void);
void UI_UpdateHook(void);

#endif
