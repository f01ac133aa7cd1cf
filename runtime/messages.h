// The browser's message table: every user-visible text by number, plus the
// shell's two empty hooks and two small path helpers.
#ifndef OSTREL_RUNTIME_MESSAGES_H
#define OSTREL_RUNTIME_MESSAGES_H

// Interface texts are numbered 1 to 584, status and error texts 20000 to 20127.
enum {
    MSG_FIRST_INTERFACE = 1,
    MSG_LAST_INTERFACE = 584,
    MSG_FIRST_STATUS = 20000,
    MSG_LAST_STATUS = 20127
};

// The text of a message number. Numbers outside the two ranges give
// "No Valid String Found"; numbers inside a range that the browser does not
// use give the empty text. The text belongs to the table: never free it.
const char *MSG_GetString(int number);

// Hooks that do nothing; window close, the cancel key and the status and
// progress updates call them.
void UI_EmptyHook(void);
void UI_UpdateHook(void);

// Appends "/" to a path that does not already end with one. The caller's
// buffer must have room for one more character.
void PATH_TerminateDir(char *path);

// 1 when the text from the last "." of the name (at most 1023 characters of
// it) equals the suffix without regard to case; 0 when the name has no ".".
int PATH_HasSuffix(const char *name, const char *suffix);

#endif
