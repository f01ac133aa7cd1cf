// The static component: the protocol, authentication, converter and media
// handlers built into the program, handed to the conductor at start-up.
#pragma once

#include "include/handler.h"

// Stores the component's entry table; 1, -1 for a NULL pointer.
int STATIC_GetComponentEntryPoints(const ComponentEntryTable **out);
// The number of handlers it holds.
int STATIC_HandlerCount(void);
