/*
 * Rounds scroll ranges up to whole steps, and shows or hides a bar only when its state changes,
 * moving its pixels between the caller's two counters.
 */
#include "media/scrollbar.h"

#include <Xm/Xm.h>

int MEDIA_RoundUpToStep(int value) {
    // Integer division drops the remainder: 41 becomes 50 / 10 * 10 = 50, while 40 becomes 49 / 10
    // * 10 = 40.
    return (value + MEDIA_SCROLL_STEP - 1) / MEDIA_SCROLL_STEP * MEDIA_SCROLL_STEP;
}

void MEDIA_ShowScrollBar(Widget bar, Widget frame, int size, bool show, int *shown, int *available,
                         const char *frameOffset, const char *barEdge, const char *barEdgeWidget) {
    if (!bar) return;
    if (!show && *shown) {
        // Unmapped first, so the bar is out of sight before its attachment and the frame's offset
        // change.
        XtSetMappedWhenManaged(bar, False);
        XtVaSetValues(bar, barEdge, XmATTACH_NONE, nullptr);
        if (frame) XtVaSetValues(frame, frameOffset, 0, nullptr);
        *available += *shown;
        *shown = 0;
    } else if (show && !*shown) {
        XtVaSetValues(bar, barEdge, XmATTACH_OPPOSITE_WIDGET, barEdgeWidget, frame, nullptr);
        XtSetMappedWhenManaged(bar, True);
        if (frame) XtVaSetValues(frame, frameOffset, size, nullptr);
        *available -= size;
        *shown = size;
    }
}
