// The loop's batch of events taken out of the display's queue: events go
// out in the order they came, but that each window's exposures become one
// covering them all, with no more of its series to wait for, and the user's
// input goes before the exposures just before it; a window's configure
// notice with only exposures and other windows' notices since its last
// takes that one's place.
// (The test framework before the X headers, whose None it also names.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/eventbatch.h"

namespace {

XEvent Exposure(Window window, int x, int y, int width, int height, int count) {
    XEvent event = {};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.x = x;
    event.xexpose.y = y;
    event.xexpose.width = width;
    event.xexpose.height = height;
    event.xexpose.count = count;
    return event;
}

XEvent Configure(Window window, int width, int height) {
    XEvent event = {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    return event;
}

// A configure notice a window manager sent.
XEvent Synthetic(XEvent event) {
    event.xany.send_event = True;
    return event;
}

XEvent Of(int type, Window window) {
    XEvent event = {};
    event.xany.type = type;
    event.xany.window = window;
    return event;
}

// What the batch hands out, one word an event: "E5 0,0 10x10" for an
// exposure of window 5, "C5 100x80" for a configure notice, "K5" a key,
// "B5" a button, "M5" a keyboard map, "G5" a graphics exposure, "P5" a
// property change, "S5" a selection's answer, "X5" a client message; a
// synthetic configure notice is "c5 100x80".
std::string Drain(EventBatch *batch) {
    std::string out;
    for (XEvent event; batch->Next(&event);) {
        if (!out.empty()) out += ' ';
        const Window window = event.xany.window;
        switch (event.type) {
        case Expose:
            out += "E" + std::to_string(window) + " " + std::to_string(event.xexpose.x) + "," +
                   std::to_string(event.xexpose.y) + " " + std::to_string(event.xexpose.width) +
                   "x" + std::to_string(event.xexpose.height);
            if (event.xexpose.count != 0) out += " count " + std::to_string(event.xexpose.count);
            break;
        case ConfigureNotify:
            out += (event.xany.send_event ? "c" : "C") + std::to_string(event.xconfigure.window) +
                   " " + std::to_string(event.xconfigure.width) + "x" +
                   std::to_string(event.xconfigure.height);
            break;
        case KeyPress:
            out += "K" + std::to_string(window);
            break;
        case ButtonPress:
            out += "B" + std::to_string(window);
            break;
        case MappingNotify:
            out += "M" + std::to_string(window);
            break;
        case GraphicsExpose:
            out += "G" + std::to_string(window);
            break;
        case PropertyNotify:
            out += "P" + std::to_string(window);
            break;
        case SelectionNotify:
            out += "S" + std::to_string(window);
            break;
        case ClientMessage:
            out += "X" + std::to_string(window);
            break;
        default:
            out += "?";
        }
    }
    return out;
}

TEST(EventBatch, EventsKeepTheirOrderButForExposures) {
    const struct {
        const char *name;
        std::vector<XEvent> events;
        const char *handed;
    } cases[] = {
        {"a resize, a selection's answer and a client message stay before later input",
         {Configure(7, 300, 200), Of(KeyPress, 3), Of(SelectionNotify, 9), Of(ButtonPress, 4),
          Of(ClientMessage, 9), Of(KeyPress, 3), Configure(7, 400, 300), Of(ButtonPress, 4)},
         "C7 300x200 K3 S9 B4 X9 K3 C7 400x300 B4"},
        {"a series of one window becomes one exposure, waiting for nothing",
         {Exposure(5, 10, 10, 5, 5, 2), Exposure(5, 0, 20, 4, 4, 1), Exposure(5, 30, 0, 10, 2, 0)},
         "E5 0,0 40x24"},
        {"a series cut short by the batch still waits for nothing",
         {Exposure(5, 0, 0, 3, 3, 7)},
         "E5 0,0 3x3"},
        {"windows keep the place of their first exposure",
         {Exposure(1, 0, 0, 1, 1, 0), Exposure(2, 0, 0, 2, 2, 0), Exposure(1, 5, 5, 1, 1, 0),
          Of(PropertyNotify, 9), Exposure(2, 4, 4, 1, 1, 0)},
         "E1 0,0 6x6 E2 0,0 5x5 P9"},
        {"input goes before the exposures just before it, and nothing else",
         {Exposure(1, 0, 0, 1, 1, 0), Configure(7, 10, 10), Exposure(2, 0, 0, 1, 1, 0),
          Of(MappingNotify, 0), Of(KeyPress, 3), Exposure(1, 2, 2, 1, 1, 0), Of(ButtonPress, 4),
          Of(SelectionNotify, 9), Of(KeyPress, 3)},
         "E1 0,0 3x3 C7 10x10 M0 K3 B4 E2 0,0 1x1 S9 K3"},
        {"a window's configure notices with only exposures between become the last",
         {Configure(7, 100, 80), Exposure(1, 0, 0, 1, 1, 0), Configure(7, 300, 200),
          Exposure(2, 0, 0, 1, 1, 0), Configure(7, 1270, 1010), Exposure(1, 1, 1, 1, 1, 0)},
         "C7 1270x1010 E1 0,0 2x2 E2 0,0 1x1"},
        {"a window's configure notices with other windows' between become the last",
         {Configure(7, 100, 80), Configure(8, 1, 1), Exposure(1, 0, 0, 1, 1, 0), Configure(9, 2, 2),
          Configure(8, 3, 3), Configure(7, 300, 200)},
         "C7 300x200 C8 3x3 E1 0,0 1x1 C9 2x2"},
        {"configure notices with anything else between stay each",
         {Configure(7, 100, 80), Of(PropertyNotify, 9), Configure(7, 200, 100), Of(KeyPress, 3),
          Configure(7, 300, 200), Configure(8, 1, 1), Of(MapNotify, 8), Configure(7, 400, 300),
          Configure(7, 500, 400), Synthetic(Configure(7, 500, 400)), Configure(8, 2, 2),
          Configure(7, 600, 500)},
         "C7 100x80 P9 C7 200x100 K3 C7 300x200 C8 1x1 ? C7 500x400 c7 500x400 C8 2x2 "
         "C7 600x500"},
        {"graphics exposures keep their own order",
         {Of(GraphicsExpose, 1), Of(GraphicsExpose, 1), Exposure(1, 0, 0, 1, 1, 0)},
         "G1 G1 E1 0,0 1x1"},
    };
    for (const auto &one : cases) {
        SCOPED_TRACE(one.name);
        EventBatch batch;
        for (const XEvent &event : one.events) ASSERT_TRUE(batch.Add(event));
        EXPECT_EQ(Drain(&batch), one.handed);
        EXPECT_TRUE(batch.Empty());
    }
}

// An exposure of a window whose merged exposure was handed out waits on
// its own, after what came before it.
TEST(EventBatch, WhatComesAfterAWindowsExposureWasHandedOutWaitsOnItsOwn) {
    EventBatch batch;
    ASSERT_TRUE(batch.Add(Exposure(1, 0, 0, 1, 1, 0)));
    ASSERT_TRUE(batch.Add(Configure(2, 5, 5)));
    XEvent event;
    ASSERT_TRUE(batch.Next(&event));
    EXPECT_EQ(event.type, Expose);
    ASSERT_TRUE(batch.Add(Exposure(1, 9, 9, 1, 1, 0)));
    ASSERT_TRUE(batch.Add(Configure(2, 6, 6)));
    ASSERT_TRUE(batch.Add(Exposure(1, 0, 0, 1, 1, 0)));
    EXPECT_EQ(Drain(&batch), "C2 6x6 E1 0,0 10x10");
}

// A burst of a resized window of thousands of frames: a hundred thousand
// exposures of ten thousand windows, behind which the user pressed a key,
// hand out the key first and then one exposure a window.
TEST(EventBatch, ABurstOfExposuresHandsOutTheKeyFirstAndOneExposureAWindow) {
    EventBatch batch;
    const Window windows = 10000;
    for (int round = 0; round < 10; round++)
        for (Window window = 1; window <= windows; window++)
            ASSERT_TRUE(batch.Add(Exposure(window, round, round, 1, 1, 9 - round)));
    ASSERT_TRUE(batch.Add(Of(KeyPress, 3)));
    EXPECT_EQ(batch.Size(), windows + 1);
    XEvent event;
    ASSERT_TRUE(batch.Next(&event));
    EXPECT_EQ(event.type, KeyPress);
    for (Window window = 1; window <= windows; window++) {
        ASSERT_TRUE(batch.Next(&event));
        ASSERT_EQ(event.type, Expose);
        EXPECT_EQ(event.xexpose.window, window);
        EXPECT_EQ(event.xexpose.width, 10);
        EXPECT_EQ(event.xexpose.count, 0);
    }
    EXPECT_FALSE(batch.Next(&event));
}

}  // namespace
