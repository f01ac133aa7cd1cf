#include "shell/eventbatch.h"

#include <algorithm>
#include <new>

namespace {

// One exposure covering both; a count of 0 says no more of its series
// follows, as none does in the batch: the toolkit would otherwise wait in
// the display's queue for the ones taken in here.
void Widen(XExposeEvent *into, const XExposeEvent &from) {
    const int left = std::min(into->x, from.x);
    const int top = std::min(into->y, from.y);
    const int right = std::max(into->x + into->width, from.x + from.width);
    const int bottom = std::max(into->y + into->height, from.y + from.height);
    into->x = left;
    into->y = top;
    into->width = right - left;
    into->height = bottom - top;
    into->count = 0;
}

}  // namespace

bool MAIN_IsInputEvent(const XEvent &event) {
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
    case KeymapNotify:
    // Keys are read with the keyboard map of their time.
    case MappingNotify:
        return true;
    default:
        return false;
    }
}

namespace {

// Whether `later` is a configure notice of the same window as `waiting`,
// told by the same party (the server, or the window manager's synthetic
// one), so that it says all `waiting` said.
bool SameConfigure(const XEvent &waiting, const XEvent &later) {
    return waiting.type == ConfigureNotify && later.type == ConfigureNotify &&
           waiting.xconfigure.event == later.xconfigure.event &&
           waiting.xconfigure.window == later.xconfigure.window &&
           waiting.xconfigure.send_event == later.xconfigure.send_event;
}

}  // namespace

bool EventBatch::Add(const XEvent &event) {
    try {
        if (event.type == Expose) {
            auto [waiting, fresh] = exposures_.emplace(event.xexpose.window, event);
            if (!fresh) {
                Widen(&waiting->second.xexpose, event.xexpose);
                return true;
            }
            waiting->second.xexpose.count = 0;
            try {
                trailing_.push_back(event);
            } catch (const std::bad_alloc &) {
                exposures_.erase(waiting);
                throw;
            }
            return true;
        }
        if (MAIN_IsInputEvent(event)) {
            ordered_.push_back(event);
            return true;
        }
        // Only exposures and other windows' configure notices (a relayout's
        // own, of the windows it moved) came since the window's last one:
        // this one says all it said, in its place. The look back is bounded:
        // a notice seldom has many more behind it.
        if (event.type == ConfigureNotify) {
            size_t looked = 0;
            for (auto waiting = ordered_.rbegin();
                 waiting != ordered_.rend() && looked < kConfigureLookBack &&
                 (waiting->type == Expose || waiting->type == ConfigureNotify);
                 ++waiting, ++looked) {
                if (SameConfigure(*waiting, event)) {
                    *waiting = event;
                    return true;
                }
                // The window's notice from the other party (the window
                // manager's, of the place on the screen) keeps its order.
                if (waiting->type == ConfigureNotify &&
                    waiting->xconfigure.window == event.xconfigure.window)
                    break;
            }
        }
        // The exposures before the event go before it; one at a time, so
        // that memory running short leaves each in one place, in order.
        while (!trailing_.empty()) {
            ordered_.push_back(trailing_.front());
            trailing_.pop_front();
        }
        ordered_.push_back(event);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool EventBatch::Peek(XEvent *event) const {
    const std::deque<XEvent> &from = ordered_.empty() ? trailing_ : ordered_;
    if (from.empty()) return false;
    *event = from.front();
    if (event->type == Expose) *event = exposures_.at(event->xexpose.window);
    return true;
}

bool EventBatch::Next(XEvent *event) {
    std::deque<XEvent> &from = ordered_.empty() ? trailing_ : ordered_;
    if (from.empty()) return false;
    *event = from.front();
    from.pop_front();
    if (event->type == Expose) {
        // Exposures of the window that come after this one wait on their own.
        auto waiting = exposures_.find(event->xexpose.window);
        *event = waiting->second;
        exposures_.erase(waiting);
    }
    return true;
}
