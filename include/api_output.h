// API_Output (0x2012): an output handler (printing), and OutputClient: the
// callbacks the window code hands it.
#pragma once

#include <cstdint>

struct API_View;

// Callbacks of the party that asked for the output (context: its client
// record).
struct OutputClient {
    // *parent gets the widget that dialogs of the job open over; 1.
    int (*GetParentWindow)(void *client, void *job, void **parent);
    // The job has ended with its result; the client frees its own record.
    int (*Release)(void *client, void *job, int result);
    // Progress notice; does nothing in the browser's own client.
    int (*Notify)(void *client, void *job, int status);
};

struct API_Output {
    // Starts a print job of the view (the view and tables stay the
    // caller's until Release) and stores it in *job. 1, -2 missing
    // argument, -3 out of memory.
    int (*Print)(void *client, const OutputClient *client_api, void *view, const API_View *view_api,
                 void *options, void **job);
    // Stops the client's job: it prints no further page and ends with -5.
    // Once Cancel returns the job no longer touches the view, which the
    // caller may then destroy. 1, -2 when the job is NULL or another
    // client's.
    int (*Cancel)(void *client, void *job);
};
