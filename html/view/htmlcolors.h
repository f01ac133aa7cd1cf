// What the document engine asks of the display: the pixel of a colour and
// the colours the toolkit derives from a document's background. Both go
// through the display services; without a display record the engine keeps
// pixel 0 and derives nothing.
#pragma once

#include "include/api_system.h"

// Installs the engine's display hooks over these services (NULL removes
// them).
void HTML_InstallDisplayHooks(const API_System *system);
