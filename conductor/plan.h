// Plan: the conductor's record of one browser window.
#pragma once

#include <cstdint>
#include <ctime>

struct API_Document;
struct API_View;
struct DList;
struct DListIter;
struct DocCacheSlot;

enum PlanType : int16_t {
    PLAN_TYPE_BROWSER = 1,  // a browser window with navigation state
    PLAN_TYPE_VIEWER = 4,   // shows a view without navigation state
};

enum { PLAN_URL_SIZE = 1025, PLAN_TITLE_SIZE = 257, PLAN_FIND_SIZE = 516 };

// Zero-filled when made. Only browser windows (type 1) get the pending
// list, the history and the document cache.
struct Plan {
    int16_t type;
    void *focusedView;
    int32_t focusPending;
    int sizeHintWidth;
    int sizeHintHeight;
    void *documentArea;  // widget; the parent of an output handler's dialogs
    Plan *next;
    char findText[PLAN_FIND_SIZE];
    int findOption;
    void *popupView;
    void *popupElement;
    int reloadFlag;
    time_t reloadTime;
    int32_t pullStopped;  // Stop was pressed: the documents shown load nothing by client pull
    // The user has typed into the URL field: its text is theirs
    // (PLAN_UserLoads).
    int32_t urlTyped;
    // The page's own reload (refresh or client pull) that came while the
    // user typed: it waits for Return or Escape (owned URL; NULL for none).
    char *heldRefresh;
    // The page shown did not arrive whole: cut at the document limit or for
    // low memory, stopped while it or a part of it still came, or its
    // transfer failed. It is released when the user leaves it, never shown
    // again from the document cache.
    int32_t holdsCutDocument;
    void *view;
    const API_Document *documentTable;
    const API_View *viewTable;
    void *viewValue;
    uint32_t viewSizeHinted;
    DList *pending;
    DList *history;
    DListIter *historyCurrent;
    DocCacheSlot *docCache;
    int docCacheCount;
    char url[PLAN_URL_SIZE];      // without fragment; empty for none
    char title[PLAN_TITLE_SIZE];  // empty for none
    char *requestKey;
    char *viewSourceFile;
    char *viewSourceOf;  // the address whose source that file holds, as shown (owned)
    void *ui;            // the window code's record (widgets, progress, dialogs); NULL for none
};
