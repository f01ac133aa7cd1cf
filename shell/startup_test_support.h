// The whole-browser test support moved to testing/browser_program.h; this
// name stays until the last tests that include it move over.
#pragma once

#include "testing/browser_program.h"
