// The start-up log: one growing text of everything the start-up sequence
// did, shown (and saved) from the Support Information window.
#ifndef OSTREL_RUNTIME_STARTLOG_H
#define OSTREL_RUNTIME_STARTLOG_H

#include <stddef.h>

// The verbose flag (-verbose, -debug): every addition to the log is then
// echoed on standard error, and the display services print trace lines.
void MAIN_SetVerbose(int on);
int MAIN_IsVerbose(void);

// Appends the text unchanged, with no separator. Out of memory prints a
// notice on standard error and drops the text; the log stays as it was.
void MAIN_LogAppend(const char *text);

// Appends one step line: "< ", the text, with the note flag " : " and
// message 327, then " >\n".
void MAIN_LogStep(const char *text, int note);

// The whole log (an empty text before the first append). The text belongs
// to the log and moves when the log grows.
const char *MAIN_LogText(void);

// Characters held, and bytes allocated (0 before the first append).
size_t MAIN_LogLength(void);
size_t MAIN_LogCapacity(void);

// Cuts the log back to a length remembered earlier; a longer length does
// nothing. Lets a window show a passing line without keeping it.
void MAIN_LogCut(size_t length);

#endif
