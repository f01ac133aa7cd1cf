// The PostScript print job: one view printed page by page into a document
// that goes down a pipe to the print spooler once it is whole, on a
// cooperative thread of two steps (the job and, pushed on it, the page
// loop). The job's PS_Device is what views draw on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "include/api_dialog.h"
#include "include/api_output.h"
#include "include/api_view.h"
#include "include/print_device.h"
#include "include/rect.h"
#include "print/ps_device.h"
#include "runtime/message_names.h"
#include "runtime/thread.h"

// Page selections of the Print Setup dialog.
enum PRINT_PageSelection : int32_t {
    PRINT_PAGES_SELECTION = 1,
    PRINT_PAGES_RANGE = 2,
    PRINT_PAGES_ALL = 4,
};

// Answers of the Print Setup dialog.
enum PRINT_DialogAnswer : int32_t {
    PRINT_ANSWER_NONE = 0,
    PRINT_ANSWER_OK = 1,
    PRINT_ANSWER_CANCEL = 2,
};

// PrintBegin flags and PrintPage's more word.
enum : uint32_t {
    PRINT_BEGIN_ALL = 1,
    PRINT_BEGIN_SELECTION = 2,
    PRINT_BEGIN_COLUMNS = 0x100,
};
enum : int {
    PRINT_MORE_ROWS = 1,
    PRINT_MORE_COLUMNS = 2,
    PRINT_MORE_ERROR = 255,
};

// A job asks for at most this many copies, whatever the dialog was given.
enum { PRINT_MAX_COPIES = 999 };

// The spooler command of a job: at most this many characters.
enum { PRINT_COMMAND_SIZE = 257 };

// What went wrong with a job's spooler, for the message that names it.
enum PRINT_SpoolerFault {
    PRINT_SPOOLER_FINE = 0,
    PRINT_SPOOLER_NOT_RUN = 1,  // could not be started, or its shell found no such command
    PRINT_SPOOLER_FAILED = 2,   // ran and ended with a failure
};

struct PRINT_Job {
    void *view;
    const API_View *viewApi;
    void *client;
    const OutputClient *clientApi;
    const PrintDevice *device;
    DialogRequest *request;  // the Print Setup request while it is queued
    int32_t result;          // handed to the client's Release
    Thread *thread;
    int32_t cancel;
    int32_t pageRow, pageColumn;  // from 1
    void *viewContext;            // the view's PrintBegin context, NULL when none
    PS_Device ps;                 // the pipe, the origin and the job's fonts
    int32_t xResolution, yResolution;
    int32_t leftMargin, topMargin, rightMargin, bottomMargin;  // points
    int32_t pageWidth, pageHeight;                             // points
    RECT printable;
    PS_Font *headerFont;  // NULL: no headers and footers
    PS_Color headerColour;
    char command[PRINT_COMMAND_SIZE];
    int32_t throughShell;  // the user's own command, run by /bin/sh -c
    int32_t spoolerFault;  // PRINT_SpoolerFault: why the spooler did not print
    FILE *document;        // the PostScript as it is made, handed to the spooler once done
    FILE *pipe;
    pid_t spooler;  // 0 when none runs
    int32_t dialogAnswer;
    int32_t dialogStatus;
    int32_t pagesWritten;
    int32_t pageSelection;
    int32_t firstPage, lastPage;
    int32_t copies;
    int32_t copy;
    MessageName message = MSG_NONE;  // the text that reports a failure, MSG_NONE for the spooler's
    void *dialog;                    // the open Print Setup dialog, NULL when none
};

// The two steps; *data holds a block with the job's address.
int PRINT_JobStep(int state, void **data);
int PRINT_PageStep(int state, void **data);

// Expands a header or footer template into at most size - 1 characters
// (the buffer is zeroed first): &p page row (with a, b, ... for columns
// after the first), &d and &D the date, &t and &T the time, &u and &U the
// document's URL, &w and &W its title, && one ampersand. The length.
int PRINT_ExpandHeaderString(char *buffer, int size, const char *templ, PRINT_Job *job);
// The paper's width and height in device units.
void PRINT_PageSize(PRINT_Job *job, int32_t *width, int32_t *height);
// Copies the chosen spooler's command into the job: "lp", "lpr" or the
// custom command, which alone runs through the shell. 1, -1 for an empty
// custom command or an unknown spooler.
int PRINT_OpenSpooler(PRINT_Job *job);
// Splits a command into words without a shell: blanks separate words,
// single and double quotes group them, a backslash outside single quotes
// takes the next character as it is; nothing is expanded. The words point
// into storage (at least strlen(command) + 1 bytes). The count, at most
// maxWords - 1, with argv[count] NULL; -1 for an unmatched quote.
int PRINT_SplitCommand(const char *command, char *storage, char **argv, int maxWords);
// Runs the job's command with a pipe to its standard input: job->pipe and
// job->spooler. "lp" and "lpr" run as split into words, without a shell;
// the user's custom command runs as written, through /bin/sh -c, so that
// its pipes and redirections work. 1, -1 when it cannot be started.
int PRINT_StartSpooler(PRINT_Job *job);
// Closes the pipe and waits for the spooler. 1 when it exited with status
// 0, else -1 with job->spoolerFault saying why.
int PRINT_CloseSpooler(PRINT_Job *job);
// The guard around every burst of writes to the pipe: a broken pipe is
// recorded instead of ending the program. Unguard answers -1 when the pipe
// broke meanwhile, else 1.
int PRINT_GuardPipe(void);
int PRINT_UnguardPipe(void);

// Whether a job record is one of the jobs running now.
bool PRINT_IsLiveJob(const PRINT_Job *job);
void PRINT_AddLiveJob(PRINT_Job *job);
// Cancels a live job: it prints no further page and ends with -5. Outside
// the job's own step the job lets go of its view at once (an open print
// context is ended) and a job that waits for its dialog is woken to end,
// so that the view may be destroyed right after.
void PRINT_CancelJob(PRINT_Job *job);
