/*
 * Mostly thin forwarding to the display, scheduler and window-hook layers. The one value kept here
 * between calls is the background pixel; the language lookup reads the preference store afresh
 * each time.
 */
#include "shell/services.h"

#include <stdio.h>
#include <string.h>

#include "conductor/prefs.h"
#include "runtime/shown.h"
#include "runtime/thread.h"
#include "shell/colors.h"
#include "shell/helpers.h"

const char *const PREFS_LanguageNames[PREFS_LANGUAGE_COUNT] = {
    "English (en)",  "German (de)", "Spanish (es)",    "French (fr)",  "Italian (it)",
    "Japanese (ja)", "Korean (ko)", "Portuguese (pt)", "Swedish (sv)", "Chinese (zh)",
};

namespace {
Pixel g_windowBackground = 0;
}

// "de" becomes "(de)", found in "German (de)", so 1. The match is case-sensitive and takes the
// whole value: "DE", "de, en" or an unset option falls back to 0.
int PREFS_LanguageIndex(void) {
    const char *language = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Accept_Language_Header");
    char wanted[64];
    snprintf(wanted, sizeof wanted, "(%s)", language != nullptr ? language : "");
    for (int i = 0; i < PREFS_LANGUAGE_COUNT; i++)
        if (strstr(PREFS_LanguageNames[i], wanted) != nullptr) return i;
    return 0;
}

unsigned long UI_AllocColor(XColor *color, int depth) { return VO_SYS_AllocColor(color, depth); }

// The pixmap code is told on every change, so both stay in step; passing the returned pixel back
// restores both.
Pixel UI_SetWindowBackground(Pixel pixel) {
    Pixel previous = g_windowBackground;
    g_windowBackground = pixel;
    XPM_SetNoneColor(pixel);
    return previous;
}

Pixel UI_GetWindowBackground(void) { return g_windowBackground; }

int UI_CountFreeColors(void) {
    SystemDisplayInfo *info = nullptr;
    VO_SYS_GetDisplayInfo(&info);
    return VO_SYS_CountColormapFree(info != nullptr ? info->colormap : None);
}

int MAIN_TasksRunning(void) { return THR_Any(); }
// The window is ignored: another window's thread also counts.
int MAIN_TasksRunning(Plan *) { return THR_Any(); }
int THR_UnblockThread(Thread *thread) { return THR_Unblock(thread); }
int MAIN_RunScheduler(void) { return THR_Schedule(); }

// Without a ShowStatus hook the message is silently dropped.
void STATUS_SetMessage(Plan *window, const char *text) {
    const ShellWindowHooks *hooks = UI_GetWindowHooks();
    if (hooks != nullptr && hooks->ShowStatus != nullptr)
        hooks->ShowStatus(window, ShownText::Words(text));
}
