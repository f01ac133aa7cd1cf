// The image view's duties beyond the screen: client pull, printing and the
// window's commands. For now the view refuses to print, offers no command
// but "options changed", and only cancels a pending refresh.
#include "media/image/image_view.h"

void IVIEW_ParseRefresh(ImageView *, const char *) {}

void IVIEW_FreeRefresh(ImageDocument *document) {
    if (document && document->refresh_timer) {
        XtRemoveTimeOut(document->refresh_timer);
        document->refresh_timer = 0;
    }
}

void IVIEW_ArmRefresh(ImageView *view) {
    if (!view || !view->document) return;
    if (view->document->refresh_seconds <= 0) IVIEW_FreeRefresh(view->document);
}

int IVIEW_PrintBegin(void *object, uint32_t, void **context) {
    if (context) *context = nullptr;
    return IVIEW_Of(object) ? -1 : -2;
}

int IVIEW_PrintPage(void *object, void *, const PrintDevice *, void *, const int32_t *,
                    const int32_t *, int *more) {
    if (more) *more = 255;
    return IVIEW_Of(object) ? -1 : -2;
}

int IVIEW_PrintEnd(void *object, void *) { return IVIEW_Of(object) ? 1 : -2; }

int IVIEW_QueryCommand(void *object, int command, void *) {
    if (!IVIEW_Of(object)) return -2;
    return command == VIEW_CMD_OPTIONS_CHANGED ? 1 : 0;
}

int IVIEW_DoCommand(void *object, int command, void *argument) {
    if (IVIEW_QueryCommand(object, command, argument) != 1) return -2;
    return 1;
}
