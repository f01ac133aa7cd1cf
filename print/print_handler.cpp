// The PrintCommand output handler: the only output handler. Each Print
// starts an independent job (print_job.cpp) that reports back through the
// client's Release; the options say how pages look and where they go.
#include "print/print_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/api_ids.h"
#include "print/fonts.h"
#include "print/print_job.h"
#include "runtime/handlerinfo.h"
#include "runtime/mem.h"
#include "runtime/optlist.h"
#include "runtime/str.h"

namespace {

// Connects the browser's output, options and dialog interfaces to print jobs. Initialisation keeps
// the service tables and resets the options, which live in this one structure for the whole
// program. PRINT_Print creates a job, gives it a thread and puts it on the live list; the dialog
// callbacks later clear the job's request and unblock that thread. Pointers that come back from
// outside are looked up in the live list before they are followed. An option name is first turned
// into a row number, and the row then picks the field and the way its value is read or written.
PRINT_Options g_options;
const API_Dialog *g_dialogs;
const API_System *g_system;
// Stays null until PRINT_DialogStart gets a record. A failed fetch leaves it null, so the next
// dialog asks again.
SystemDisplayInfo *g_display;

// These values index kRows and are what FindRow returns, so both must keep the same order. A value
// added here without its row shifts the later names and leaves a null name at the end of the
// table.
enum OptionIndex {
    OPT_HEADER_FONT,
    OPT_TEXT_FONT,
    OPT_FIXED_TEXT_FONT,
    OPT_HEADER_FONT_SIZE,
    OPT_LEFT_HEADER,
    OPT_RIGHT_HEADER,
    OPT_LEFT_FOOTER,
    OPT_RIGHT_FOOTER,
    OPT_LEFT_MARGIN,
    OPT_RIGHT_MARGIN,
    OPT_TOP_MARGIN,
    OPT_BOTTOM_MARGIN,
    OPT_TEXT_COLOR,
    OPT_BACKGROUND_COLOR,
    OPT_PAPER_SIZE,
    OPT_CUSTOM_COMMAND,
    OPT_SPOOLER,
    OPT_COUNT,
};

// The name is what callers look up; the description only travels along in the option list.
struct Row {
    const char *name;
    const char *description;
};

const Row kRows[OPT_COUNT] = {
    {"Print_Header_Font", "Font for printing headers"},
    {"Print_Text_Font", "Font for printing normal text"},
    {"Print_Fixed_Text_Font", "Font for printing monospace text"},
    {"Print_Header_Font_Size", "Font size for printing headers"},
    {"Print_Left_Header_String", "Format string for left header"},
    {"Print_Right_Header_String", "Format string for right header"},
    {"Print_Left_Footer_String", "Format string for left footer"},
    {"Print_Right_Footer_String", "Format string for right footer"},
    {"Print_Left_Margin", "Left Margin"},
    {"Print_Right_Margin", "Right Margin"},
    {"Print_Top_Margin", "Top Margin"},
    {"Print_Bottom_Margin", "Bottom Margin"},
    {"Print_Text_Color", "Text Color"},
    {"Print_Background_Color", "Background Color"},
    {"Paper_Size", "Paper Size"},
    {"Custom_Print_Command", "Custom Print Command"},
    {"Print_Spooler", "Print Spooler"},
};

// Ignores case, so "print_left_margin" finds row 8, OPT_LEFT_MARGIN. An unknown name gives -1,
// which callers must test before they use the row.
int FindRow(const char *name) {
    for (int i = 0; i < OPT_COUNT; ++i)
        if (STR_CaseCompare(kRows[i].name, name) == 0) return i;
    return -1;
}

// The text field of a row, with its size; NULL for other rows.
char *TextField(int row, size_t *size) {
    PRINT_Options &o = g_options;
    char *field = nullptr;
    switch (row) {
    case OPT_HEADER_FONT:
        // The size is that of the whole array, terminator included, so a setter may copy one
        // character less.
        field = o.headerFont, *size = sizeof o.headerFont;
        break;
    case OPT_TEXT_FONT:
        field = o.textFont, *size = sizeof o.textFont;
        break;
    case OPT_FIXED_TEXT_FONT:
        field = o.fixedTextFont, *size = sizeof o.fixedTextFont;
        break;
    case OPT_LEFT_HEADER:
        field = o.leftHeader, *size = sizeof o.leftHeader;
        break;
    case OPT_RIGHT_HEADER:
        field = o.rightHeader, *size = sizeof o.rightHeader;
        break;
    case OPT_LEFT_FOOTER:
        field = o.leftFooter, *size = sizeof o.leftFooter;
        break;
    case OPT_RIGHT_FOOTER:
        field = o.rightFooter, *size = sizeof o.rightFooter;
        break;
    case OPT_CUSTOM_COMMAND:
        field = o.customCommand, *size = sizeof o.customCommand;
        break;
    // Leaves *size as it was: callers may use it only when they got a field.
    default:
        break;
    }
    return field;
}

// Gives a pointer straight into g_options, so that one lookup serves both reading and writing, and
// null for a row that is no margin. Callers rely on that null to go on to the next kind.
double *MarginField(int row) {
    switch (row) {
    case OPT_LEFT_MARGIN:
        return &g_options.leftMargin;
    case OPT_RIGHT_MARGIN:
        return &g_options.rightMargin;
    case OPT_TOP_MARGIN:
        return &g_options.topMargin;
    case OPT_BOTTOM_MARGIN:
        return &g_options.bottomMargin;
    default:
        return nullptr;
    }
}

// Includes the header font size, which is read back like the other numbers but set by a branch of
// its own in PRINT_SetOption.
int32_t *IntField(int row) {
    switch (row) {
    case OPT_HEADER_FONT_SIZE:
        return &g_options.headerFontSize;
    case OPT_PAPER_SIZE:
        return &g_options.paperSize;
    case OPT_SPOOLER:
        return &g_options.spooler;
    default:
        return nullptr;
    }
}

}  // namespace

// Hands out the live structure and not a copy: a later option change shows at once to whoever kept
// the pointer.
PRINT_Options *PRINT_GetOptions(void) { return &g_options; }
const API_Dialog *PRINT_DialogApi(void) { return g_dialogs; }
SystemDisplayInfo *PRINT_DisplayInfo(void) { return g_display; }

// ---- The handler entry

int PRINT_GetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    // Allocated because the record keeps the pointer after this call; PRINT_FreeHandlerInfo gives
    // it back.
    auto *kind = static_cast<int32_t *>(MEM_Alloc(sizeof(int32_t)));
    if (!kind) return RC_LOW_MEMORY;
    *kind = 1;
    const ApiEntry apis[] = {{API_ID_OUTPUT, &PRINT_OutputTable},
                             {API_ID_OPTIONS, &PRINT_OptionsTable}};
    // Until this succeeds the criteria value still belongs to this function, which is why the
    // failure branch frees it.
    if (HINFO_SetHandler(info, HANDLER_OUTPUT, CRITERIA_OUTPUT, kind, apis, 2) != 1) {
        MEM_Free(kind);
        return RC_LOW_MEMORY;
    }
    HINFO_FillIdentity(info, "PrintCommand", HINFO_COPYRIGHT, HandlerVersion{3, 0, 0, 0, 0, 1},
                       __DATE__);
    return 1;
}

int PRINT_FreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return 1;
    // Only a record with output criteria, the form set above, has its contents freed. The pointer
    // is cleared so that the record does not keep a dangling one.
    if (info->criteria_form == CRITERIA_OUTPUT) {
        MEM_Free(info->criteria);
        info->criteria = nullptr;
        HINFO_FreeInterfaces(info);
    }
    return 1;
}

int PRINT_InitializeHandler(int, void *, ServiceList services, int count) {
    // The built-in font metrics are parsed when a print job first asks for a
    // font, not while the browser starts.
    g_dialogs = static_cast<const API_Dialog *>(API_FindInList(services, count, API_ID_DIALOG));
    g_system = static_cast<const API_System *>(API_FindInList(services, count, API_ID_SYSTEM));
    g_display = nullptr;
    // The dialog queue is required, while the system service may be absent: PRINT_DialogStart
    // checks for it before use.
    if (!g_dialogs) return RC_MISSING_SERVICE_API;
    // Wipes whatever options were set before, so preferences have to be applied after
    // initialisation.
    PRINT_SetDefaults();
    return 1;
}

int PRINT_TerminateHandler(int, int) { return 1; }

const HandlerEntryTable PRINT_HandlerEntry = {
    PRINT_GetHandlerInfo,
    PRINT_FreeHandlerInfo,
    PRINT_InitializeHandler,
    PRINT_TerminateHandler,
};

// ---- API_Output

int PRINT_Print(void *client, const OutputClient *clientApi, void *view, const API_View *viewApi,
                void *, void **jobOut) {
    if (!client || !clientApi || !view || !viewApi || !jobOut) return RC_BAD_ARGUMENT;
    // Zeroed memory, so the fields not set below, such as the dialog and the request, start out
    // empty.
    auto *job = static_cast<PRINT_Job *>(MEM_Calloc(1, sizeof(PRINT_Job)));
    if (!job) return RC_LOW_MEMORY;
    job->view = view;
    job->viewApi = viewApi;
    job->client = client;
    job->clientApi = clientApi;
    // What the job prints when no dialog is shown.
    job->copies = 1;
    job->pageSelection = PRINT_PAGES_ALL;
    auto *block = static_cast<PRINT_Job **>(MEM_Alloc(sizeof(PRINT_Job *)));
    if (!block) {
        MEM_Free(job);
        return RC_LOW_MEMORY;
    }
    *block = job;
    if (!THR_Create(PRINT_JobStep, block)) {
        MEM_Free(job);
        return RC_LOW_MEMORY;
    }
    // A job joins the live list only once it has a thread, so the failure paths above can free it
    // without taking it off. From here on PRINT_Cancel and the dialog callbacks accept it.
    PRINT_AddLiveJob(job);
    *jobOut = job;
    return 1;
}

int PRINT_Cancel(void *client, void *jobPointer) {
    auto *job = static_cast<PRINT_Job *>(jobPointer);
    // The list is asked first: a job that has ended may be gone, and its client field must not be
    // read then. The second test keeps one client from stopping another's job.
    if (!PRINT_IsLiveJob(job) || job->client != client) return RC_BAD_ARGUMENT;
    PRINT_CancelJob(job);
    return 1;
}

const API_Output PRINT_OutputTable = {PRINT_Print, PRINT_Cancel};

// ---- API_Options

int PRINT_SetOption(const char *name, const char *value) {
    if (!name || !value) return RC_BAD_ARGUMENT;
    // Option lists carry this entry beside the real options, so it is accepted without effect;
    // refusing it would end PRINT_SetOptions early.
    if (STR_CaseCompare(name, "HandlerName") == 0) return 1;
    const int row = FindRow(name);
    if (row < 0) return RC_BAD_ARGUMENT;
    size_t size = 0;
    if (char *field = TextField(row, &size)) {
        // Longer text is cut and still terminated: 300 characters for the 128-byte text font leave
        // 127.
        STR_CopyN(field, value, size - 1);
        field[size - 1] = '\0';
    } else if (double *margin = MarginField(row)) {
        // Reads the number at the start and ignores the rest, so "1.25in" gives 1.25. Text without
        // a number leaves the margin as it was, and the answer is still 1.
        sscanf(value, "%lg", margin);
    } else if (row == OPT_HEADER_FONT_SIZE) {
        // Has to come before the IntField branch, which also knows this row and would store the
        // number unconverted. The value is a text size and not points: "1" is stored as 8 and "4"
        // as 18.
        g_options.headerFontSize = UTIL_TextSizeToFontSize(atoi(value));
    } else if (int32_t *number = IntField(row)) {
        int parsed = 0;
        // Parsed into a local first, so that "x" after "4" leaves the stored 4 alone.
        if (sscanf(value, "%d", &parsed) == 1) *number = parsed;
    }
    return 1;
}

int PRINT_SetOptions(const OptionList *list) {
    if (!list) return RC_BAD_ARGUMENT;
    // Stops at the first pair that is refused; the pairs before it stay set and the ones after it
    // are not tried.
    for (int i = 0; i < list->count; ++i) {
        const char *name = list->entries[i].name;
        // Where pages go is the user's preference alone, never a page's.
        const int row = name ? FindRow(name) : -1;
        // Skipped without an error, so the rest of the list still applies. A null name has row -1,
        // passes this test and is refused by PRINT_SetOption.
        if (row == OPT_CUSTOM_COMMAND || row == OPT_SPOOLER) continue;
        const int result = PRINT_SetOption(name, list->entries[i].value);
        if (result != 1) return result;
    }
    return 1;
}

int PRINT_GetOptionLength(const char *name) {
    // A null name and an unknown one differ: RC_FAIL for the first, 0 for the second.
    if (!name) return RC_FAIL;
    const int row = FindRow(name);
    if (row < 0) return 0;
    size_t size = 0;
    // Lengths leave out the terminator, so callers allocate one more. Text gives its present
    // length; numbers give a fixed upper size, such as 10 for the digits of 2147483647.
    if (const char *field = TextField(row, &size)) return int(strlen(field));
    if (IntField(row)) return 10;
    return 25;
}

int PRINT_GetOption(const char *name, char *buffer, int size) {
    if (!name || !buffer || size <= 0) return RC_BAD_ARGUMENT;
    const int row = FindRow(name);
    if (row < 0) return RC_BAD_ARGUMENT;
    size_t fieldSize = 0;
    if (const char *field = TextField(row, &fieldSize)) {
        // Fills at most size - 1 characters and ends the buffer itself: four bytes receive "fff"
        // of a long run of f.
        STR_CopyN(buffer, field, size_t(size) - 1);
        buffer[size - 1] = '\0';
    } else if (const int32_t *number = IntField(row)) {
        // The header font size reads back in points, so setting "1" reads "8". Setting that "8"
        // again would convert it once more, to 9.
        snprintf(buffer, size_t(size), "%d", *number);
    } else if (const double *margin = MarginField(row)) {
        snprintf(buffer, size_t(size), "%g", *margin);
    } else {
        snprintf(buffer, size_t(size), "TODO");
    }
    return 1;
}

int PRINT_SetDefaults(void) {
    // Clearing everything already gives the empty strings, paper size 0 and PRINT_SPOOLER_LP; only
    // defaults other than zero follow.
    memset(&g_options, 0, sizeof g_options);
    // Stored directly in points. Passed through PRINT_SetOption, "8" would become 9.
    g_options.headerFontSize = 8;
    g_options.leftMargin = g_options.rightMargin = 0.5;
    g_options.topMargin = g_options.bottomMargin = 0.5;
    snprintf(g_options.rightHeader, sizeof g_options.rightHeader, "Page &p");
    snprintf(g_options.rightFooter, sizeof g_options.rightFooter, "Page &p");
    return 1;
}

int PRINT_GetOptionList(OptionList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    // The caller's pointer stays null until the list is complete, so an error never leaves it with
    // a partly filled one.
    OptionList *list = OPTLIST_New(OPT_COUNT);
    if (!list) return RC_LOW_MEMORY;
    for (int i = 0; i < OPT_COUNT; ++i) {
        const int length = PRINT_GetOptionLength(kRows[i].name);
        auto *value = static_cast<char *>(MEM_Alloc(size_t(length) + 1));
        // A failed allocation becomes -3 and skips the next step. The check at the end of the
        // round thus covers allocating, reading and storing alike, and frees the list on any
        // failure.
        int got = value ? PRINT_GetOption(kRows[i].name, value, length + 1) : -3;
        if (got == 1) got = OPTLIST_Set(list, i, kRows[i].name, value, kRows[i].description);
        MEM_Free(value);
        if (got != 1) {
            OPTLIST_Free(list);
            return got;
        }
    }
    *out = list;
    return 1;
}

int PRINT_FreeOptionList(OptionList *list) { return OPTLIST_Free(list); }

// Filled by position, so the order must follow the members of API_Options.
const API_Options PRINT_OptionsTable = {
    PRINT_SetOption,   PRINT_SetOptions,    PRINT_GetOptionLength, PRINT_GetOption,
    PRINT_SetDefaults, PRINT_GetOptionList, PRINT_FreeOptionList,
};

// ---- The Print Setup request

void PRINT_DialogRelease(void *jobPointer) {
    auto *job = static_cast<PRINT_Job *>(jobPointer);
    // The job may have ended while its request was still queued, so the pointer is looked up
    // before anything is written through it.
    if (!PRINT_IsLiveJob(job)) return;
    // The queue has freed the request.
    job->request = nullptr;
    THR_Unblock(job->thread);
}

int PRINT_DialogStart(void *parent, void *jobPointer, DialogRequest *request, int *, int *status) {
    auto *job = static_cast<PRINT_Job *>(jobPointer);
    // Fetched here and not at start-up; once a record is held, later dialogs skip the call.
    if (!g_display && g_system && g_system->GetColorInfo) {
        void *record = nullptr;
        if (g_system->GetColorInfo(COLORINFO_DISPLAY, &record) == 1)
            g_display = static_cast<SystemDisplayInfo *>(record);
    }
    // A request can outlive its job. The queue is told that nothing was shown, and the job is not
    // touched.
    if (!PRINT_IsLiveJob(job)) {
        if (status) *status = 0;
        return RC_ABORTED;
    }
    // Set before the dialog is built, because a failed build lets the job print with just these
    // values.
    job->copies = 1;
    job->pageSelection = PRINT_PAGES_ALL;
    if (PRINT_SetupDialog(parent, job, request) != 1) {
        if (status) *status = 0;
        // The queue ends a request whose start failed without releasing
        // it: the job goes on by itself, with one copy of all pages.
        job->request = nullptr;
        THR_Unblock(job->thread);
        return RC_ABORTED;
    }
    if (status) *status = 1;
    return 1;
}

int PRINT_DialogFinish(void *, DialogRequest *, int *, int) { return 0; }

const DialogCallbacks PRINT_DialogCallbacks = {PRINT_DialogRelease, PRINT_DialogStart,
                                               PRINT_DialogFinish};
