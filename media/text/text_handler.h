// The "TEXT" media handler of the static component: text/plain documents,
// and the ".txt", ".c" and ".h" suffixes.
#pragma once

#include "include/handler.h"

extern const HandlerEntryTable TEXT_HandlerEntry;
