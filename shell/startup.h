// main's work: the build's identity and version strings, the X Toolkit and
// display start-up, the logged start-up sequence that loads every component
// and file, and the first document.
#ifndef OSTREL_SHELL_STARTUP_H
#define OSTREL_SHELL_STARTUP_H

#include <X11/Intrinsic.h>

// Process-wide values set once by main and read by the rest of the program.
// The product token is the User-Agent of every request and the about box's
// product line; the short version is major, minor and stage ("3.00b").
extern char MAIN_ProductToken[256];
extern char MAIN_ShortVersion[64];
extern const char *MAIN_AppName;      // the X application name
extern const char *MAIN_ProductLong;  // the long product name
extern const char *MAIN_BaseName;
extern const char *MAIN_BuildDate;
extern const char *MAIN_VendorName;   // owner of the browser's own preference section
extern const char *MAIN_ProductName;  // and its handler name
extern char *MAIN_VendorProduct;      // the two joined; freed at exit
extern XtAppContext MAIN_AppContext;

// Builds the product token and the short version from the customisation
// keys (CM_UAString and CM_BaseLineVer, when present, are used as they are).
void MAIN_BuildVersionStrings(void);

// Everything main does before the main loop: customisation, version
// strings, preference store, command line, X Toolkit, display, application
// shell and resources, the start-up sequence and the first load. Failures
// end the process with status 1 after saying which step failed (a missing
// customisation key, no display, an unknown word, a registry or the
// conductor that cannot start).
void MAIN_Start(int argc, char **argv);

// The X error handler MAIN_Start installs: reports the error on standard
// error and answers 0, so that the program goes on.
int MAIN_ReportXError(Display *display, XErrorEvent *event);

// The start-up sequence, each step announced in the start-up log.
void MAIN_RunStartupSequence(void);

// The first document's URL, into a buffer of CONFIG_PATH_MAX bytes: the
// initial URL ("-url" or "-file", replaced by WWW_HOME), or the home URL
// when there is none.
char *MAIN_FirstDocumentURL(char *buffer);
// Loads it into a new browser window; the load's result.
int MAIN_LoadFirstDocument(void);

// Ends start-up: the text goes into the start-up log and on standard error
// (once, also when verbose), and the process exits with status 1.
[[noreturn]] void MAIN_StartupFailed(const char *text);

#endif
