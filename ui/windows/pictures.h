// The built-in pictures of the browser windows (XPM data, drawn by
// tools/pictures.py): the activity globe, the tool bar buttons and the
// window icons.
#pragma once

enum { WIN_GLOBE_FRAME_COUNT = 16, WIN_TOOL_COUNT = 13 };

// The 32 x 32 frames of the turning globe, in order.
extern const char *const *const WIN_GlobeXpm[WIN_GLOBE_FRAME_COUNT];

// The 24 x 24 pictures of one tool button; `insensitive` is NULL for the
// buttons that are never disabled.
struct WinToolPictures {
    const char *const *label;
    const char *const *armed;
    const char *const *insensitive;
};
// In tool bar order: home, open URL, open local, reload, load missing
// images, find, find again, hotlist, add to hotlist, print, save as, help,
// stop.
extern const WinToolPictures WIN_ToolXpm[WIN_TOOL_COUNT];

// The 32 x 32 icons of the Basic and Digest credentials dialogs.
extern const char *const *const WIN_BasicIconXpm;
extern const char *const *const WIN_DigestIconXpm;

// The colour window icons and the 32 x 32 black-and-white bitmap (XBM bit
// order, 4 bytes a row).
extern const char *const *const WIN_IconXpm32;
extern const char *const *const WIN_IconXpm64;
extern const unsigned char WIN_IconBitmap32[128];
