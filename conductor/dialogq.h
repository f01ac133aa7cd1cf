// The dialog request queue: handlers queue dialogs from inside cooperative
// steps; the idle work procedure opens and closes them between steps.
#pragma once

#include "include/api_dialog.h"

extern const API_Dialog CD_DialogApi;

// One step of the queue: starts pending requests (one exclusive request
// open at a time), releases those that completed at once and closes the
// finished ones. 1 when it did any work, else 0.
int CD_DialogQueueStep(void);

// Requests in the queue, open ones included.
int CD_DialogQueueCount(void);

// Frees every remaining request without calling back (conductor shutdown).
void CD_FreeDialogQueue(void);
