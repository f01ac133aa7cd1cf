#include "shell/keymap.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

namespace {

typedef KeySym *(*GetKeyboardMapping)(Display *, unsigned int, int, int *);

// Xlib's own XGetKeyboardMapping, the one this file stands in front of.
GetKeyboardMapping Real() {
    static GetKeyboardMapping real =
        reinterpret_cast<GetKeyboardMapping>(dlsym(RTLD_NEXT, "XGetKeyboardMapping"));
    return real;
}

// The display served and the whole map as the server gave it.
struct {
    Display *display;
    KeySym *map;
    int minKeycode, maxKeycode, perKeycode;
} g_served;

// The rows [first, first + count) from the whole map, fetched with the
// first of them, allocated as Xlib's answer is (the caller frees it with
// XFree); null when the map does not hold them.
KeySym *FromWholeMap(Display *display, int first, int count, int *perKeycode) {
    auto &s = g_served;
    if (s.map == nullptr) {
        XDisplayKeycodes(display, &s.minKeycode, &s.maxKeycode);
        GetKeyboardMapping real = Real();
        if (real == nullptr || s.maxKeycode < s.minKeycode) return nullptr;
        s.map =
            real(display, unsigned(s.minKeycode), s.maxKeycode - s.minKeycode + 1, &s.perKeycode);
        if (s.map == nullptr || s.perKeycode <= 0) return nullptr;
    }
    if (count <= 0 || first < s.minKeycode || first + count - 1 > s.maxKeycode) return nullptr;
    const size_t size = size_t(count) * size_t(s.perKeycode) * sizeof(KeySym);
    auto *rows = static_cast<KeySym *>(malloc(size));
    if (rows == nullptr) return nullptr;
    memcpy(rows, s.map + size_t(first - s.minKeycode) * size_t(s.perKeycode), size);
    *perKeycode = s.perKeycode;
    return rows;
}

}  // namespace

void MAIN_ServeKeyboardMap(Display *display) {
    if (g_served.map != nullptr) XFree(g_served.map);
    g_served = {};
    g_served.display = display;
}

extern "C" KeySym *XGetKeyboardMapping(Display *display,
#if NeedWidePrototypes
                                       unsigned int first,
#else
                                       KeyCode first,
#endif
                                       int count, int *perKeycode) {
    if (display != nullptr && display == g_served.display) {
        if (KeySym *rows = FromWholeMap(display, int(first), count, perKeycode)) return rows;
    }
    GetKeyboardMapping real = Real();
    return real != nullptr ? real(display, first, count, perKeycode) : nullptr;
}
