// The blank view: what fills a frame whose load failed, so that the page
// around it can finish its layout. It shows nothing, asks for no size,
// reports itself loaded at once and passes link loads up to its host.
#pragma once

#include "include/api_view.h"

// Kept for the life of the view; nothing draws the error or the URL.
struct BlankView {
    void *hostContext;
    const ViewHost *host;
    void *parent;
    void *parentCopy;
    int rect[4];
    int mode;       // 3 at creation
    int errorCode;  // -1 at creation
    char *url;      // owned; NULL at creation
};

extern const API_View BLANK_ViewApi;

// Records why the frame is blank (the URL is copied); 1, -2 without view,
// -3 out of memory.
int BLANK_SetError(void *view, int code, const char *url);
