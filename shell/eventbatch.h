// The display's events taken out of its queue in one go when many came at
// once, as when a window of thousands of frames is resized. The toolkit
// looks through the whole queue for every exposure it dispatches (for more
// of the same window's), so a queue of tens of thousands of events cost
// minutes; taken out, the queue it looks through is empty.
//
// Events go out in the order they came, but for exposures: each window's
// exposures waiting become one, covering them all, in the place of its
// first; and the user's input (keys, buttons, the pointer, the focus and
// the keyboard map they are read with) goes before the exposures that came
// just before it, which only draw. Input never passes a resize, a selection
// reply, a client message or anything else: a click is read against the
// layout of its time. A window's configure notice that follows its last one
// with only exposures and other windows' configure notices between takes
// that one's place: of a resize storm only the last size is laid out, once,
// though each relayout brings notices of the frames it moved.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <deque>
#include <map>

class EventBatch {
  public:
    // Takes the event in; false when memory ran short (it is not kept).
    bool Add(const XEvent &event);
    // The next event to dispatch, taken out; false when none waits.
    bool Next(XEvent *event);
    // The next event to dispatch, left in; false when none waits.
    bool Peek(XEvent *event) const;
    bool Empty() const { return ordered_.empty() && trailing_.empty(); }
    size_t Size() const { return ordered_.size() + trailing_.size(); }

  private:
    // How far back a configure notice looks for its window's last one.
    static constexpr size_t kConfigureLookBack = 4096;

    // What goes out first, in order; an exposure here and in `trailing_`
    // stands for its window's merged one in `exposures_`.
    std::deque<XEvent> ordered_;
    // The exposures that came after the last other event: input goes
    // before them.
    std::deque<XEvent> trailing_;
    // Each window's merged exposure, while one waits.
    std::map<Window, XEvent> exposures_;
};

// Whether the event is the user's input (or the keyboard map it is read
// with), which may go before exposures.
bool MAIN_IsInputEvent(const XEvent &event);
