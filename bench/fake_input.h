// Pointer and key events sent from the benchmark's own X connection through
// the XTEST extension, as a user's would arrive. The benchmark starts its
// clock and takes the program's processor time just before it sends the
// event, so that what the program does as the event arrives is counted; a
// helper program run to send it would be counted only once it had ended.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

class FakeInput {
  public:
    explicit FakeInput(Display *display) : display_(display) {
        int event, error, major, minor;
        ok_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    // False when the X server has no XTEST.
    bool ok() const { return ok_; }

    // Moves the pointer to (x, y) in `window`.
    void MoveTo(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                              &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XSync(display_, False);
    }
    // Presses and releases the first button where the pointer is.
    void Click() {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    // Presses and releases each chord of a list such as "End shift+Home":
    // the keys of a chord ("ctrl", "shift", "alt" or a key symbol's name,
    // joined by '+') go down in order and come up in the reverse order.
    // False when a name is no key of the keyboard.
    bool Keys(const std::string &chords) {
        size_t at = 0;
        while (at < chords.size()) {
            size_t end = chords.find(' ', at);
            if (end == std::string::npos) end = chords.size();
            if (end > at && !Chord(chords.substr(at, end - at))) return false;
            at = end + 1;
        }
        return true;
    }
    // Types printable ASCII text, a key at a time, with Shift where the
    // character needs it.
    bool Type(const std::string &text) {
        for (const char c : text) {
            const KeyCode code = XKeysymToKeycode(display_, static_cast<unsigned char>(c));
            if (code == 0) return false;
            const bool shift =
                XkbKeycodeToKeysym(display_, code, 0, 0) != static_cast<unsigned char>(c);
            if (shift) Press(XK_Shift_L, true);
            XTestFakeKeyEvent(display_, code, True, CurrentTime);
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
            if (shift) Press(XK_Shift_L, false);
            XSync(display_, False);
            // As a fast typist: the field may redraw between keys.
            usleep(2000);
        }
        return true;
    }

  private:
    bool Chord(const std::string &chord) {
        std::vector<KeySym> keys;
        size_t at = 0;
        while (at <= chord.size()) {
            size_t end = chord.find('+', at);
            if (end == std::string::npos) end = chord.size();
            const std::string name = chord.substr(at, end - at);
            KeySym key = name == "ctrl"    ? XK_Control_L
                         : name == "shift" ? XK_Shift_L
                         : name == "alt"   ? XK_Alt_L
                                           : XStringToKeysym(name.c_str());
            if (key == NoSymbol || XKeysymToKeycode(display_, key) == 0) return false;
            keys.push_back(key);
            at = end + 1;
        }
        for (const KeySym key : keys) Press(key, true);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) Press(*key, false);
        XSync(display_, False);
        return true;
    }
    void Press(KeySym key, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down, CurrentTime);
    }

    Display *display_;
    bool ok_ = false;
};

}  // namespace bench
