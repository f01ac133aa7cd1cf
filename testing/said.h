// Words a test puts on the status line or in a message box, taken in as the
// browser takes words it made (a filled message, a path).
#pragma once

#include "runtime/shown.h"

inline ShownText Said(const char *words) { return ShownText::Words(words); }
