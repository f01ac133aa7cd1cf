// The built-in metrics texts, made at build time from print/afm/.
#pragma once

#include <cstddef>

enum { PRINT_BUILTIN_FONT_COUNT = 5 };

// Times-Roman, Times-Italic, Times-Bold, Times-BoldItalic and Courier, in
// this order; lengths without the terminating NUL.
extern const char *const PRINT_BuiltinAfmText[PRINT_BUILTIN_FONT_COUNT];
extern const size_t PRINT_BuiltinAfmLength[PRINT_BUILTIN_FONT_COUNT];
