// What the image and text views share of their scroll bars: a bar that
// appears beside the frame holding the drawing area only while there is
// something to scroll, and scroll ranges in whole steps.
#pragma once

#include <X11/Intrinsic.h>

// Scroll bars move by this many pixels a step.
enum { MEDIA_SCROLL_STEP = 10 };

// The value rounded up to whole scroll steps.
int MEDIA_RoundUpToStep(int value);

// Shows or hides one bar of `size` pixels. A bar that appears is attached
// along the frame (`barEdge` to `barEdgeWidget`) and the frame's
// `frameOffset` makes room for it; a bar that goes gives the room back.
// `*shown` is the room the bar takes, `*available` the view's size across
// it; both change only when the bar does. A NULL bar is left alone.
void MEDIA_ShowScrollBar(Widget bar, Widget frame, int size, bool show, int *shown, int *available,
                         const char *frameOffset, const char *barEdge, const char *barEdgeWidget);
