// The display's events taken out of its queue in one go when many came at
// once, as when a window of thousands of frames is resized. The toolkit
// looks through the whole queue for every exposure it dispatches (for more
// of the same window's), so a queue of tens of thousands of events cost
// minutes; taken out, the queue it looks through is empty. Each window's
// exposures waiting become one, covering them all; a window's configure
// notices waiting become its last; input (keys, buttons, the pointer, the
// focus and the keyboard map they are read with) goes before everything
// else waiting, in the order it came.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

class EventBatch {
  public:
    // Takes the event in; false when memory ran short (it is not kept).
    bool Add(const XEvent &event);
    // The next event to dispatch, taken out; false when none waits.
    bool Next(XEvent *event);
    bool Empty() const { return input_.empty() && rest_.empty(); }
    size_t Size() const { return input_.size() + rest_.size(); }

  private:
    std::deque<XEvent> input_;
    std::deque<XEvent> rest_;
    uint64_t taken_ = 0;  // events taken from the front of `rest_` so far
    // Where in `rest_` (counted from its first event ever) the waiting
    // exposure of a window, and configure notice of an (event, window)
    // pair, are.
    std::map<Window, uint64_t> exposures_;
    std::map<std::pair<Window, Window>, uint64_t> configures_;
};

// Whether the event is the user's input (or the keyboard map it is read
// with), which goes first.
bool MAIN_IsInputEvent(const XEvent &event);
