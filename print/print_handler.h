// The PrintCommand output handler: its description, its seventeen options,
// API_Output (a print job per call) and the callbacks through which the
// dialog queue shows the Print Setup dialog of a job.
#pragma once

#include <cstdint>

#include "include/api_dialog.h"
#include "include/api_options.h"
#include "include/api_output.h"
#include "include/api_system.h"
#include "include/handler.h"

struct PRINT_Job;

// Spoolers of the option Print_Spooler.
enum PRINT_SpoolerKind : int32_t {
    PRINT_SPOOLER_LP = 0,
    PRINT_SPOOLER_LPR = 1,
    PRINT_SPOOLER_CUSTOM = 2,
};

struct PRINT_Options {
    char headerFont[128];     // Print_Header_Font
    char textFont[128];       // Print_Text_Font
    char fixedTextFont[128];  // Print_Fixed_Text_Font
    int32_t headerFontSize;   // Print_Header_Font_Size, in points
    char leftHeader[256];     // Print_Left_Header_String
    char rightHeader[256];    // Print_Right_Header_String
    char leftFooter[256];     // Print_Left_Footer_String
    char rightFooter[256];    // Print_Right_Footer_String
    double leftMargin;        // inches
    double rightMargin;
    double topMargin;
    double bottomMargin;
    int32_t paperSize;        // 0-5
    char customCommand[256];  // Custom_Print_Command
    int32_t spooler;          // PRINT_SpoolerKind
};

PRINT_Options *PRINT_GetOptions(void);

// ---- The handler entry (record 0 of the static component)

int PRINT_GetHandlerInfo(int index, HandlerInfo *info);
int PRINT_FreeHandlerInfo(int index, HandlerInfo *info);
// Loads the built-in font metrics, keeps the dialog queue (-9 without one)
// and the display services, and sets the option defaults.
int PRINT_InitializeHandler(int index, void *argument, ServiceList services, int count);
int PRINT_TerminateHandler(int index, int reserved);
extern const HandlerEntryTable PRINT_HandlerEntry;

// The services kept at initialisation (NULL before).
const API_Dialog *PRINT_DialogApi(void);
// The display record, fetched once when the first Print Setup dialog opens.
SystemDisplayInfo *PRINT_DisplayInfo(void);

// ---- API_Output

// Starts a print job of the view on a cooperative thread and answers 1 at
// once; the outcome reaches the client's Release. *job gets the job.
int PRINT_Print(void *client, const OutputClient *clientApi, void *view, const API_View *viewApi,
                void *reserved, void **job);
// Stops the job: no further page is printed and it ends with -5. Called
// outside the job's step, the job no longer touches the view once this
// returns. 1, -2 for no job or another client's.
int PRINT_Cancel(void *client, void *job);
extern const API_Output PRINT_OutputTable;

// ---- API_Options

int PRINT_SetOption(const char *name, const char *value);
// Sets the pairs of a list in order. The spooler and the custom command are
// taken from the preferences alone: a list (the options page) leaves them.
int PRINT_SetOptions(const OptionList *list);
int PRINT_GetOptionLength(const char *name);
int PRINT_GetOption(const char *name, char *buffer, int size);
int PRINT_SetDefaults(void);
int PRINT_GetOptionList(OptionList **list);
int PRINT_FreeOptionList(OptionList *list);
extern const API_Options PRINT_OptionsTable;

// ---- The Print Setup dialog's request

// Unblocks the job's thread (nothing for no job).
void PRINT_DialogRelease(void *job);
// The queue's turn: shows the dialog over the parent (a record whose first
// word is the Widget, as the window gives it)
// with one copy of all pages; *status 1. When the dialog cannot be built,
// *status 0 and -5, and the job goes on with those defaults.
int PRINT_DialogStart(void *parent, void *job, DialogRequest *request, int *result, int *status);
// Nothing to close: the dialog closes itself. 0.
int PRINT_DialogFinish(void *job, DialogRequest *request, int *status, int how);
extern const DialogCallbacks PRINT_DialogCallbacks;

// Builds and pops up the Print Setup dialog over the parent (a record
// whose first word is the widget); its
// answers go straight into the job. 1, -2 without a parent, -3 out of
// memory, -1 when the shell cannot be made.
int PRINT_SetupDialog(void *parent, PRINT_Job *job, DialogRequest *request);
// The job has ended: an open dialog of it must no longer reach it.
void PRINT_ForgetDialogJob(PRINT_Job *job);
