// The "ostrel:" URL handler: pages about the registered handlers, a form
// per handler to set its options, and the form's target that sets them.
#pragma once

#include "include/handler.h"

// The handler entries of OSTREL_UH (internal component, index 0).
extern const HandlerEntryTable OSTREL_HandlerEntry;

// The per-run token that the options forms carry in their hidden field
// "OptionsToken"; a set_options load without it (or from anywhere but an
// "ostrel:" page) is refused.
const char *OSTREL_OptionsToken(void);
