// Thin services the shell offers the other parts of the browser: thread
// queries, the scheduler pass, the status line, colour helpers and the
// language index of the preferences dialog.
#ifndef OSTREL_SHELL_SERVICES_H
#define OSTREL_SHELL_SERVICES_H

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

struct Plan;
struct Thread;

enum { PREFS_LANGUAGE_COUNT = 10 };
extern const char *const PREFS_LanguageNames[PREFS_LANGUAGE_COUNT];

// The index of the language named by Accept_Language_Header, or 0.
int PREFS_LanguageIndex(void);

unsigned long UI_AllocColor(XColor *color, int depth);
// Makes the pixel the default document background and the colour of
// transparent pixmap pixels; answers the previous background.
Pixel UI_SetWindowBackground(Pixel pixel);
Pixel UI_GetWindowBackground(void);
int UI_CountFreeColors(void);

// 1 while any cooperative thread exists, running or blocked.
int MAIN_TasksRunning(void);
int MAIN_TasksRunning(Plan *window);
int THR_UnblockThread(Thread *thread);
// One scheduler pass; 1 when a step ran.
int MAIN_RunScheduler(void);

// Shows the text in the window's status line.
void STATUS_SetMessage(Plan *window, const char *text);

#endif
