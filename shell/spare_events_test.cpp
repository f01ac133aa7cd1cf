#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "shell/display.h"
#include "shell/mainloop.h"
#include "testing/xserver.h"

namespace {

// Windows watched for their structure, destroyed together: the server
// sends one event for each, read in one go by the sync that follows.
// How many the queue held at once.
int DestroyBurst(Display *display, int count) {
    const Window root = DefaultRootWindow(display);
    const Window parent = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    for (int i = 0; i < count; i++) {
        const Window child = XCreateSimpleWindow(display, parent, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, child, StructureNotifyMask);
    }
    XDestroyWindow(display, parent);
    XSync(display, False);
    const int queued = QLength(display);
    for (XEvent event; XPending(display);) XNextEvent(display, &event);
    return queued;
}

TEST(SpareEvents, ABurstsQueueEntriesGoBackBeyondWhatIsKept) {
    testsupport::XServer server({});
    ASSERT_TRUE(server.ok());
    Display *display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);

    const int burst = DestroyBurst(display, 3000);
    ASSERT_EQ(burst, 3000);
    EXPECT_EQ(MAIN_DropSpareEvents(display, MAIN_SPARE_EVENTS_KEPT),
              burst - MAIN_SPARE_EVENTS_KEPT);
    EXPECT_EQ(MAIN_DropSpareEvents(display, MAIN_SPARE_EVENTS_KEPT), 0);

    // The queue takes the next burst as before; a small one leaves nothing
    // to give back, a larger one only what it added.
    EXPECT_EQ(DestroyBurst(display, 100), 100);
    EXPECT_EQ(MAIN_DropSpareEvents(display, MAIN_SPARE_EVENTS_KEPT), 0);
    EXPECT_EQ(DestroyBurst(display, 1000), 1000);
    EXPECT_EQ(MAIN_DropSpareEvents(display, 0), 1000);
    EXPECT_EQ(DestroyBurst(display, 10), 10);

    EXPECT_EQ(MAIN_DropSpareEvents(nullptr, 0), 0);
    XCloseDisplay(display);
}

}  // namespace
