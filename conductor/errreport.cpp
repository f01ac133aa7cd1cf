// User errors: shown at once, or queued while a batch is open.
#include "conductor/errreport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "include/window_services.h"
#include "runtime/messages.h"
#include "runtime/str.h"

namespace {

// Message 20074 with the system's reason in place of its guess.
const char kCannotSaveBecause[] = "Unable to save '%s'.  %s.";

enum { ERROR_AREA_SIZE = 4096, QUEUED_ERRORS = 4, QUEUED_TEXT = 256 };

struct QueuedError {
    MessageName number = MSG_NONE;
    char first[QUEUED_TEXT];
    char second[QUEUED_TEXT];
};

// What was reported before the first window, while held.
enum { HELD_ERRORS = 8 };
bool g_holding;
std::vector<std::string> g_held;

int g_batchOpen;
long g_errorCount;
QueuedError g_queued[QUEUED_ERRORS];

// Keeps as much of the text as fits, always terminated.
void CopyCut(char *dest, const char *text) {
    dest[0] = '\0';
    STR_AppendBounded(dest, text ? text : "", QUEUED_TEXT);
}

}  // namespace

void ERR_Show(Plan *window, MessageName number, const ShownText &first, const ShownText &second) {
    char area[ERROR_AREA_SIZE];
    const char *format = MSG_GetString(number);
    // The table's formats take at most two texts.
    snprintf(area, sizeof area, format ? format : "", first.c_str(), second.c_str());
    // The dialog's slot takes plain text: what goes in is only ever the
    // message filled with shown texts.
    CD_GetWindowServices()->ErrorMessage(window, area);
    if (g_holding && g_held.size() < HELD_ERRORS) g_held.emplace_back(area);
}

void ERR_HoldForWindow(int flag) { g_holding = flag != 0; }

void ERR_ShowHeld(void) {
    std::vector<std::string> held;
    held.swap(g_held);
    for (const std::string &text : held)
        CD_GetWindowServices()->ErrorMessage(nullptr, text.c_str());
}

void ERR_ShowNow(Plan *window, MessageName number, const ShownText &first,
                 const ShownText &second) {
    ERR_Show(window, number, first, second);
}

void ERR_Report(Plan *window, MessageName number, const ShownText &first, const ShownText &second) {
    if (!g_batchOpen) {
        ERR_ShowNow(window, number, first, second);
        return;
    }
    if (g_errorCount < QUEUED_ERRORS) {
        QueuedError &slot = g_queued[g_errorCount];
        slot.number = number;
        CopyCut(slot.first, first.c_str());
        CopyCut(slot.second, second.c_str());
    }
    ++g_errorCount;
}

void ERR_Flush(Plan *window) {
    long shown = g_errorCount < QUEUED_ERRORS ? g_errorCount : static_cast<long>(QUEUED_ERRORS);
    for (long i = 0; i < shown; ++i) {
        QueuedError &slot = g_queued[i];
        // Shown texts when queued, cut at most.
        ERR_Show(window, slot.number, ShownText::Words(slot.first), ShownText::Words(slot.second));
    }
    long extra = g_errorCount - QUEUED_ERRORS;
    if (extra == 1) {
        ERR_Show(window, MSG_TWO_TEXTS, MSG_ONE_MORE_ERROR, ShownText());
    } else if (extra > 1) {
        char text[QUEUED_TEXT];
        snprintf(text, sizeof text, MSG_GetString(MSG_MORE_ERRORS), extra);
        ERR_Show(window, MSG_TWO_TEXTS, ShownText::Words(text), ShownText());
    }
    g_errorCount = 0;
}

void ERR_SetBatch(Plan *window, int flag) {
    g_batchOpen = flag != 0;
    if (!flag) ERR_Flush(window);
}

void ERR_SaveFailureText(char *out, size_t size, const char *path, int errnum) {
    if (!out || size == 0) return;
    if (!path) path = "";
    if (errnum == 0) snprintf(out, size, MSG_GetString(MSG_CANNOT_SAVE), path);
    else snprintf(out, size, kCannotSaveBecause, path, strerror(errnum));
}

void ERR_ReportSaveFailure(Plan *window, const char *path, int errnum) {
    if (errnum == 0) {
        ERR_Report(window, MSG_CANNOT_SAVE, ShownText::Words(path), {});
        return;
    }
    char text[ERROR_AREA_SIZE];
    ERR_SaveFailureText(text, sizeof text, path, errnum);
    ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(text), ShownText());
}
