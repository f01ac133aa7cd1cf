#include "runtime/startlog.h"

#include <stdio.h>
#include <string.h>

#include "runtime/mem.h"
#include "runtime/messages.h"

namespace {

// Lives for the whole run; never freed.
char *g_log = nullptr;
size_t g_length = 0;
size_t g_capacity = 0;
int g_verbose = 0;

const size_t kLogStep = 1024;

}  // namespace

void MAIN_SetVerbose(int on) { g_verbose = on ? 1 : 0; }

int MAIN_IsVerbose(void) { return g_verbose; }

void MAIN_LogAppend(const char *text) {
    if (text == nullptr) return;
    if (g_log == nullptr) {
        g_log = static_cast<char *>(MEM_Alloc(kLogStep));
        if (g_log == nullptr) {
            fputs(MSG_GetString(MSG_NO_MEMORY_STARTUP), stderr);
            return;
        }
        g_log[0] = '\0';
        g_length = 0;
        g_capacity = kLogStep;
    }
    size_t add = strlen(text);
    if (g_length + add >= g_capacity) {
        size_t wanted = g_capacity + kLogStep;
        if (g_length + add >= wanted) wanted = g_length + add + 512;
        char *grown = static_cast<char *>(MEM_Realloc(g_log, wanted));
        if (grown == nullptr) {
            fputs(MSG_GetString(MSG_NO_MEMORY_SYSTEM_INFO), stderr);
            fprintf(stderr, MSG_GetString(MSG_LOG_REPLACED), g_log, text);
            return;
        }
        g_log = grown;
        g_capacity = wanted;
    }
    memcpy(g_log + g_length, text, add + 1);
    g_length += add;
    if (g_verbose) fprintf(stderr, "%s", text);
}

void MAIN_LogStep(const char *text, int note) {
    MAIN_LogAppend("< ");
    MAIN_LogAppend(text != nullptr ? text : "");
    if (note) {
        MAIN_LogAppend(" : ");
        MAIN_LogAppend(MSG_GetString(MSG_DUMP_OS_INFO));
    }
    MAIN_LogAppend(" >\n");
}

const char *MAIN_LogText(void) { return g_log != nullptr ? g_log : ""; }

size_t MAIN_LogLength(void) { return g_length; }

size_t MAIN_LogCapacity(void) { return g_capacity; }

void MAIN_LogCut(size_t length) {
    if (g_log == nullptr || length >= g_length) return;
    g_length = length;
    g_log[length] = '\0';
}
