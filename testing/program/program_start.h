// Test support: the browser's start-up as main runs it, in steps, for the
// tests of the windows and the Preferences dialog. Each step hands back what
// the program hands those libraries at start-up (the display and the tables
// of services), so that their test support includes no shell file; the
// caller runs the conductor's and the windows' own steps in between.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

#include "testing/xt_app.h"

struct API_Options;
struct API_System;
struct ComponentEntryTable;
struct DisplayServices;
struct PrefsServices;
struct WinShellServices;

namespace testsupport {

struct ProgramStart {
    // OpenProgramDisplay: the display and the application shell.
    Display *display = nullptr;
    Widget shell = nullptr;
    // StartProgramSystem: the system component's services, the display
    // services, the built-in components' entry points, and where a name
    // under the preferences directory lies.
    const API_System *system = nullptr;
    const DisplayServices *displayServices = nullptr;
    int (*builtinComponents)(const ComponentEntryTable **out) = nullptr;
    const char *(*fromPrefs)(const char *name) = nullptr;
    // LinkProgramWindows: what the windows use of the shell (installed too,
    // with the Preferences dialog's font and language services).
    const WinShellServices *windows = nullptr;
};

// The slots of the preference store's services the shell answers (its
// preferences files, colours, the disk cache and the views).
void FillProgramPrefsServices(PrefsServices *services);

// Opens the server's display as the program does: the command line
// ("ostrel" alone) parsed around the opening, the colour fallbacks, the
// display's visual and colours, the application shell with its resources,
// the server's quirks, the default fonts and the built-in preference
// defaults. False when it could not.
bool OpenProgramDisplay(XtApp &xt, const std::string &server, ProgramStart *out);

// Starts the system component over the open display.
void StartProgramSystem(ProgramStart *out);

// Links the windows to the shell, as the program does once the conductor
// runs and before the first window.
void LinkProgramWindows(ProgramStart *out);

// Reads one preferences file's lines of the section into the store, as the
// program does at start-up; 1 (also when the file does not exist).
int ReadPreferencesFile(const char *vendor, const char *handler, const API_Options *table,
                        const char *path);

}  // namespace testsupport
