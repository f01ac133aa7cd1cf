#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <X11/keysym.h>
#include <Xm/TextF.h>
#include <Xm/XmP.h>

#include <string>
#include <vector>

#include "shell/keymap.h"
#include "testing/xserver.h"
#include "testing/xt_app.h"

namespace {

using testsupport::XServer;

const char *const kVirtualKeys[] = {
    "osfBackSpace", "osfDelete",    "osfInsert",  "osfCancel",       "osfActivate",
    "osfHelp",      "osfMenu",      "osfMenuBar", "osfSelect",       "osfUndo",
    "osfCopy",      "osfCut",       "osfPaste",   "osfPrimaryPaste", "osfAddMode",
    "osfClear",     "osfLeft",      "osfRight",   "osfUp",           "osfDown",
    "osfBeginLine", "osfEndLine",   "osfPageUp",  "osfPageDown",     "osfPageLeft",
    "osfPageRight", "osfBeginData", "osfEndData", "osfSelectAll",    "osfDeselectAll",
};

// Each virtual key's actual keys, as text ("BackSpace/0 ..."), for a display.
std::string Bindings(Display *display) {
    std::string text;
    for (const char *name : kVirtualKeys) {
        text += std::string(name) + ":";
        XmKeyBinding keys = nullptr;
        const int count = XmeVirtualToActualKeysyms(display, XStringToKeysym(name), &keys);
        for (int i = 0; i < count; i++) {
            const char *key = XKeysymToString(keys[i].keysym);
            text += " " + std::string(key != nullptr ? key : "?") + "/" +
                    std::to_string(keys[i].modifiers);
        }
        XtFree(reinterpret_cast<char *>(keys));
        text += "\n";
    }
    return text;
}

// The application shell made with or without the served keyboard map; the
// requests its making sent.
Widget MakeShell(Display *display, bool served, unsigned long *requests) {
    const unsigned long before = NextRequest(display);
    if (served) MAIN_ServeKeyboardMap(display);
    Widget shell = XtVaAppCreateShell("ostrel", "Ostrel", applicationShellWidgetClass, display,
                                      XmNwidth, 200, XmNheight, 60, nullptr);
    if (served) MAIN_ServeKeyboardMap(nullptr);
    *requests = NextRequest(display) - before;
    return shell;
}

void PressKey(Widget widget, KeySym keysym) {
    XEvent event = {};
    event.xkey.type = KeyPress;
    event.xkey.display = XtDisplay(widget);
    event.xkey.window = XtWindow(widget);
    event.xkey.root = RootWindowOfScreen(XtScreen(widget));
    event.xkey.keycode = XKeysymToKeycode(XtDisplay(widget), keysym);
    event.xkey.same_screen = True;
    event.xkey.time = CurrentTime;
    XtDispatchEvent(&event);
    event.xkey.type = KeyRelease;
    XtDispatchEvent(&event);
}

std::string Value(Widget field) {
    char *value = XmTextFieldGetString(field);
    std::string text = value != nullptr ? value : "";
    XtFree(value);
    return text;
}

// The toolkit's virtual key bindings come out the same from the served map
// as from one request per binding, for far fewer requests, and they work.
TEST(KeyboardMap, VirtualBindingsAreTheSameForOneRequest) {
    XServer server({"-screen", "0", "640x480x24"});
    ASSERT_TRUE(server.ok());
    testsupport::XtApp plainApp, servedApp;
    Display *plain = plainApp.Open(server.name(), "ostrel", "Ostrel");
    Display *served = servedApp.Open(server.name(), "ostrel", "Ostrel");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(served, nullptr);
    unsigned long plainRequests = 0, servedRequests = 0;
    MakeShell(plain, false, &plainRequests);
    Widget shell = MakeShell(served, true, &servedRequests);

    const std::string bindings = Bindings(plain);
    EXPECT_NE(bindings.find("osfBackSpace: BackSpace/0\n"), std::string::npos) << bindings;
    EXPECT_NE(bindings.find("osfCancel: Escape/0 Cancel/0\n"), std::string::npos) << bindings;
    EXPECT_EQ(Bindings(served), bindings);
    // Some thirty bindings asked one row of the map each.
    EXPECT_LE(servedRequests + 25, plainRequests) << servedRequests << " " << plainRequests;

    // After the start-up the map is asked of the server again.
    int minKeycode = 0, maxKeycode = 0, per = 0;
    XDisplayKeycodes(served, &minKeycode, &maxKeycode);
    const unsigned long before = NextRequest(served);
    KeySym *row = XGetKeyboardMapping(served, KeyCode(minKeycode), 1, &per);
    EXPECT_EQ(NextRequest(served), before + 1);
    XFree(row);

    // The virtual keys edit a text field made on the served display.
    Widget field = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, shell, XmNvalue,
                                           "abcdef", XmNcursorPosition, 6, nullptr);
    XtRealizeWidget(shell);
    PressKey(field, XK_BackSpace);
    EXPECT_EQ(Value(field), "abcde");
    PressKey(field, XK_Left);
    PressKey(field, XK_Left);
    PressKey(field, XK_Delete);
    EXPECT_EQ(Value(field), "abce");
    PressKey(field, XK_Home);
    PressKey(field, XK_Delete);
    EXPECT_EQ(Value(field), "bce");
    EXPECT_EQ(XmTextFieldGetInsertionPosition(field), 0);
}

}  // namespace
