// The shell's table and the windows' own tables handed to the conductor.
#include "ui/windows/winshell.h"

#include <Xm/Xm.h>

#include "conductor/reqservices.h"
#include "conductor/viewhost.h"
#include "include/rect.h"
#include "include/window_services.h"
#include "protocols/basicauth.h"
#include "protocols/digestauth.h"
#include "ui/windows/authdlg.h"
#include "conductor/history.h"
#include "conductor/hotlist.h"
#include "ui/windows/commands.h"
#include "ui/windows/hotlistwin.h"
#include "ui/windows/popup.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/planui.h"
#include "ui/windows/progress.h"
#include "ui/windows/winlist.h"

namespace {

// An all-null table stands in while no shell is installed, so g_shell is never null and callers
// need to test only the slots.
const WinShellServices kNoShell = {};
const WinShellServices *g_shell = &kNoShell;
WinFrame g_frame = {-1, -1, -1, -1};

void DocumentArea(Plan *window, RECT *area) {
    PlanWidgets *w = WIN_Widgets(window);
    // The variables must be Dimension, the type XtVaGetValues writes through the pointers. They
    // start at 0, so a document area without an X window yields an empty rectangle.
    Dimension width = 0, height = 0;
    if (w && w->documentParent && XtWindow(w->documentParent))
        XtVaGetValues(w->documentParent, XmNwidth, &width, XmNheight, &height, nullptr);
    RECT_SetBounds(area, 0, 0, width, height);
}

// The conductor's messages come as plain text: any address among their
// words still loses its password here.
void ErrorMessage(Plan *window, const char *text) {
    DLG_ErrorMessage(window, ShownText::Words(text));
}

// These tables are filled by position, so their order must follow the members of the service
// structs. They are static because their addresses are handed out.
const WindowServices kWindowServices = {ErrorMessage, WIN_SetTitle};
const PlanServices kPlanServices = {WIN_NewOrReport, WAIT_Push,           WAIT_Pop,
                                    WAIT_GetLevel,   WIN_RefreshControls, DocumentArea};
const ProgressServices kProgressServices = {WAIT_SetRange, WAIT_Advance, WAIT_SetText};
const ViewHostServices kViewHostServices = {POPUP_Show, STATUS_ShowText};

}  // namespace

// Keeps the caller's pointer without copying, so the table must outlive its installation. Each
// registration tests services by itself; a hook added here needs the same null branch, or it would
// stay registered after WIN_Install(nullptr).
void WIN_Install(const WinShellServices *services) {
    g_shell = services ? services : &kNoShell;
    CD_SetWindowServices(services ? &kWindowServices : nullptr);
    CD_SetPlanServices(services ? &kPlanServices : nullptr);
    CD_SetProgressServices(services ? &kProgressServices : nullptr);
    CD_SetViewHostServices(services ? &kViewHostServices : nullptr);
    BASIC_SetDialogOps(services ? &AUTHDLG_BasicOps : nullptr);
    DIGEST_SetDialogOps(services ? &AUTHDLG_DigestOps : nullptr);
    HOTLIST_SetRefresh(services ? HOTLIST_Refresh : nullptr);
    GHIST_SetChangedHook(services ? WINHIST_Changed : nullptr);
    GHIST_SetMergedHook(services ? WINHIST_Merged : nullptr);
}

const WinShellServices *WIN_Shell(void) { return g_shell; }

const WinDisplay *WIN_Display(void) { return g_shell->display; }

// Returns the shared, writable measures, so a change through the pointer affects the next move,
// tile or cascade.
WinFrame *WIN_Frame(void) { return &g_frame; }
