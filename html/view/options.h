// The HTML handler's options through API_Options: twenty rows of colours,
// switches, numbers and font faces, kept in the preferences under the
// handler "HTML". The values themselves live where the engine reads them
// (html/engine/options.h, the font cache and the tokenizer).
#pragma once

#include "include/api_options.h"
#include "include/api_system.h"

extern const API_Options HTML_OptionsInterface;

// The display record and dither cube kept by the defaults; NULL before.
extern const SystemDisplayInfo *HTML_Display;
extern const SystemDitherCube *HTML_DitherCube;

// The row's set result; -2 for an unknown key.
int HTML_SetOption(const char *key, const char *value);
int HTML_SetOptions(const OptionList *list);
// Length of the value as text; 0 for an unknown key.
int HTML_OptionValueLength(const char *key);
// The row's get result; -2 for an unknown key or a buffer too small.
int HTML_GetOption(const char *key, char *buffer, int size);
// Every option back to its default; the display's text and background
// colours keep their real components. 1.
int HTML_SetDefaultOptions(void);
int HTML_ListOptions(OptionList **out);
int HTML_FreeOptionList(OptionList *list);
