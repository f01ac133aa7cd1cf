// A drop-in component for the registry tests. Each variant is built as its
// own shared object; events go, one line each, to the file named by
// CD_TEST_EVENTS so that the tests can see what the registry called.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/handler.h"

namespace {

void Event(const char *what, int index) {
    const char *path = getenv("CD_TEST_EVENTS");
    if (!path) return;
    if (FILE *file = fopen(path, "a")) {
        fprintf(file, "%s %s %d\n", COMPONENT_NAME, what, index);
        fclose(file);
    }
}

struct Unloaded {
    ~Unloaded() { Event("unloaded", 0); }
} g_unloaded;

int g_table_marker;  // stands for an interface table
ApiEntry g_interfaces[] = {{API_ID_URL, &g_table_marker}};

#if defined(COMPONENT_PART_WAY)
const int kHandlerCount = 3;
#elif defined(COMPONENT_BAD_TYPE) || defined(COMPONENT_GOOD)
const int kHandlerCount = 2;
#else
const int kHandlerCount = 1;
#endif

int GetComponentInfo(ComponentInfo *info) {
    snprintf(info->vendor, sizeof info->vendor, "Test Vendor");
    info->version.major = 1;
    return 1;
}

int GetHandlerCount(void) { return kHandlerCount; }

int GetHandlerInfo(int index, HandlerInfo *info) {
    if (index < 0 || index >= kHandlerCount) return -2;
#if defined(COMPONENT_PART_WAY)
    if (index == 1) return -1;  // fails after handler 0 registered
#endif
    info->iHandlerType = HANDLER_URL;
#if defined(COMPONENT_BAD_TYPE)
    if (index == 0) info->iHandlerType = 9;
#endif
    info->criteria_form = CRITERIA_SCHEME;
    static char schemes[3][32];
    snprintf(schemes[index], sizeof schemes[index], "%s%d", COMPONENT_NAME, index);
    info->criteria = schemes[index];
    info->interface_count = 1;
    info->interfaces = g_interfaces;
    snprintf(info->vendor, sizeof info->vendor, "Test Vendor");
    snprintf(info->name, sizeof info->name, "%s_%d", COMPONENT_NAME, index);
    return 1;
}

int FreeHandlerInfo(int index, HandlerInfo *) {
    Event("free", index);
    return 1;
}

int InitializeHandler(int index, void *argument, ServiceList services, int count) {
    Event("initialize", index);
    return services && count == 2 && argument ? 1 : -1;
}

int TerminateHandler(int index, int) {
    Event("terminate", index);
    return 1;
}

int TerminateComponent(void) {
    Event("terminate-component", 0);
    return 1;
}

// A component whose entry fails never hands it out.
[[maybe_unused]] const ComponentEntryTable kTable = {
    GetComponentInfo,  GetHandlerCount,  GetHandlerInfo,    FreeHandlerInfo,
    InitializeHandler, TerminateHandler, TerminateComponent};

}  // namespace

#if !defined(COMPONENT_NO_ENTRY)
extern "C" int VO_GetComponentEntryPoints(const ComponentEntryTable **out) {
#if defined(COMPONENT_ENTRY_FAILS)
    (void)out;
    return -1;
#else
    *out = &kTable;
    return 1;
#endif
}
#else
// Keeps the table referenced so the object still builds without the entry.
extern "C" const void *component_without_entry(void) { return &kTable; }
#endif
