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

bool EventBatch::Add(const XEvent &event) {
    try {
        if (MAIN_IsInputEvent(event)) {
            input_.push_back(event);
            return true;
        }
        const uint64_t at = taken_ + rest_.size();
        if (event.type == Expose) {
            auto [waiting, fresh] = exposures_.emplace(event.xexpose.window, at);
            if (!fresh) {
                Widen(&rest_[waiting->second - taken_].xexpose, event.xexpose);
                return true;
            }
            rest_.push_back(event);
            rest_.back().xexpose.count = 0;
            return true;
        }
        if (event.type == ConfigureNotify) {
            const std::pair<Window, Window> key(event.xconfigure.event, event.xconfigure.window);
            auto [waiting, fresh] = configures_.emplace(key, at);
            if (!fresh) {
                rest_[waiting->second - taken_] = event;
                return true;
            }
        }
        rest_.push_back(event);
        return true;
    } catch (const std::bad_alloc &) {
        // A map entry may have been made for the event that was not kept.
        if (event.type == Expose) {
            auto waiting = exposures_.find(event.xexpose.window);
            if (waiting != exposures_.end() && waiting->second == taken_ + rest_.size())
                exposures_.erase(waiting);
        }
        if (event.type == ConfigureNotify) {
            auto waiting =
                configures_.find(std::make_pair(event.xconfigure.event, event.xconfigure.window));
            if (waiting != configures_.end() && waiting->second == taken_ + rest_.size())
                configures_.erase(waiting);
        }
        return false;
    }
}

bool EventBatch::Next(XEvent *event) {
    if (!input_.empty()) {
        *event = input_.front();
        input_.pop_front();
        return true;
    }
    if (rest_.empty()) return false;
    *event = rest_.front();
    rest_.pop_front();
    const uint64_t at = taken_++;
    // Events of the window that come after this one wait on their own.
    if (event->type == Expose) {
        auto waiting = exposures_.find(event->xexpose.window);
        if (waiting != exposures_.end() && waiting->second == at) exposures_.erase(waiting);
    } else if (event->type == ConfigureNotify) {
        auto waiting =
            configures_.find(std::make_pair(event->xconfigure.event, event->xconfigure.window));
        if (waiting != configures_.end() && waiting->second == at) configures_.erase(waiting);
    }
    return true;
}
