// Conductor start-up and shutdown, and the internal component.
#include "conductor/conductor.h"

#include <cstring>

#include "conductor/aboutpages.h"
#include "conductor/comptabl.h"
#include "conductor/dcache.h"
#include "conductor/dialogq.h"
#include "conductor/errorpage.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/reqtable.h"
#include "conductor/sniff.h"
#include "conductor/viewhost.h"
#include "runtime/handlerinfo.h"
#include "runtime/startlog.h"

namespace {

// With both entries null, start-up stops at the static component, so CD_SetComponents has to run
// before CD_InitializeConductor.
ConductorComponents g_components = {nullptr, nullptr};
// True when start-up created the sniffers itself. Shutdown takes them down just in that case and
// leaves a set made elsewhere alone.
bool g_sniffersOurs;

// ---- the internal component ----

const HandlerEntryTable *const kInternal[] = {&OSTREL_HandlerEntry, &ERRPAGE_HandlerEntry};
// Has to equal the number of entries in kInternal, because InRange relies on it for each access to
// the array.
constexpr int kInternalCount = 2;

int InternalInfo(ComponentInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FillComponent(info, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3}, __DATE__);
    return 1;
}
int InternalCount(void) { return kInternalCount; }
bool InRange(int index) { return index >= 0 && index < kInternalCount; }
int InternalGetInfo(int index, HandlerInfo *info) {
    return InRange(index) ? kInternal[index]->GetHandlerInfo(index, info) : RC_BAD_ARGUMENT;
}
int InternalFreeInfo(int index, HandlerInfo *info) {
    return InRange(index) ? kInternal[index]->FreeHandlerInfo(index, info) : RC_BAD_ARGUMENT;
}
int InternalInitialize(int index, void *argument, ServiceList services, int count) {
    return InRange(index) ? kInternal[index]->InitializeHandler(index, argument, services, count)
                          : -2;
}
int InternalTerminate(int index, int reserved) {
    return InRange(index) ? kInternal[index]->TerminateHandler(index, reserved) : RC_BAD_ARGUMENT;
}
int InternalTerminateComponent(void) { return 1; }

const ComponentEntryTable kInternalComponent = {
    InternalInfo,       InternalCount,     InternalGetInfo,           InternalFreeInfo,
    InternalInitialize, InternalTerminate, InternalTerminateComponent};

// Returns 0 so that a failing step can log its name and leave start-up in one statement.
int Fail(const char *step) {
    MAIN_LogAppend("CD_InitializeConductor: (");
    MAIN_LogAppend(step);
    MAIN_LogAppend(") FAILED.\n");
    return 0;
}

// A built-in component the program was built without: noted, not fatal.
void Absent(const char *step) {
    MAIN_LogAppend("CD_InitializeConductor: (");
    MAIN_LogAppend(step);
    MAIN_LogAppend(") not present.\n");
}

}  // namespace

// The structure is copied, so the caller's own may go away afterwards. Null restores the state
// without components.
void CD_SetComponents(const ConductorComponents *components) {
    g_components = components ? *components : ConductorComponents{nullptr, nullptr};
}

int CD_GetInternalEntryPoints(const ComponentEntryTable **out) {
    if (!out) return RC_FAIL;
    *out = &kInternalComponent;
    return 1;
}

// The order of loading is the order of precedence, because the registry's look-ups return the
// first match: internal handlers, drop-ins, static, SSL, then the disk cache. The steps after that
// read the registered handlers and must follow the last load. After a failure,
// CD_TerminateConductor clears away what was already set up.
int CD_InitializeConductor(void) {
    CD_InternNames();
    if (!SNIFF_Vector()) {
        if (SNIFF_Initialize() != 1) return Fail("SNIFF_Initialize");
        g_sniffersOurs = true;
    }
    if (COMPTABL_Initialize() != 1) return Fail("COMPTABL_Initialize");
    if (COMPTABL_LoadStaticComponent(CD_GetInternalEntryPoints) != 1)
        return Fail("LoadInternalHandlers");

    char directory[1024];
    // The result of loading drop-ins is ignored on purpose: a missing directory or a broken
    // component must not stop start-up.
    if (COMPTABL_ComponentDirectory(directory, sizeof directory) == 1)
        COMPTABL_LoadDropIns(directory);

    if (!g_components.staticComponent ||
        COMPTABL_LoadStaticComponent(g_components.staticComponent) != 1)
        return Fail("LoadStaticHandlers");
    if (!g_components.sslComponent) Absent("LoadSSLHandler");
    else if (COMPTABL_LoadStaticComponent(g_components.sslComponent) != 1)
        return Fail("LoadSSLHandler");
    if (COMPTABL_LoadStaticComponent(DCACHE_GetComponentEntryPoints) != 1)
        return Fail("COMPTABL_LoadCacheHandler");

    // The list has an entry for each registered authentication handler, so one loaded after this
    // point would be missing from it.
    if (MakeParmList() != 1) return Fail("MakeParmList");
    if (COMPTABL_GetAllPrefs() != 1) return Fail("COMPTABL_GetAllPrefs");
    PREFS_LoadConductorDefaults();
    if (CD_InitRequestEngine() != 1) {
        CD_FreeNetChains();
        COMPTABL_Terminate();
        return Fail("MakeStandardHeader");
    }
    if (REQTABLE_CreateDocCache() != 1) return Fail("REQTABLE_CreateDocCache");
    if (MIME_RegisterHandlers() != 1) return 0;
    CD_InstallMediaStage();
    return 1;
}

// The parameter list and the net chains go before the registry whose handlers they were built
// from. The tests call this after a failed start and also twice in a row, so each step has to cope
// with having nothing to take down.
void CD_TerminateConductor(void) {
    REQTABLE_DestroyDocCache();
    COMPTABL_FreeParmList();
    CD_FreeNetChains();
    COMPTABL_Terminate();
    CD_FreeDialogQueue();
    CD_TerminateRequestEngine();
    CD_SweepSinkTargets(1);
    CD_RemoveViewerFiles();
    if (g_sniffersOurs) {
        SNIFF_Terminate();
        // Cleared so that a second shutdown does not terminate the sniffers again.
        g_sniffersOurs = false;
    }
}
