// The text view's printing and the window's commands. For now the view
// refuses to print and answers only "options changed".
#include "media/text/text_view.h"

int TVIEW_PrintBegin(void *object, uint32_t, void **info) {
    if (info) *info = nullptr;
    return TVIEW_Of(object) ? -1 : -2;
}

int TVIEW_PrintPage(void *object, void *, const PrintDevice *, void *, const int32_t *,
                    const int32_t *, int *more) {
    if (more) *more = 255;
    return TVIEW_Of(object) ? -1 : -2;
}

int TVIEW_PrintEnd(void *object, void *) { return TVIEW_Of(object) ? 1 : -2; }

int TVIEW_QueryCommand(void *object, int command, void *) {
    if (!TVIEW_Of(object)) return 0;
    return command == VIEW_CMD_OPTIONS_CHANGED ? 1 : 0;
}

int TVIEW_DoCommand(void *object, int command, void *) {
    if (!TVIEW_Of(object)) return -2;
    return command == VIEW_CMD_OPTIONS_CHANGED ? 1 : -2;
}
