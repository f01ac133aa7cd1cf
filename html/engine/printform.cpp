// Printing of form controls with their current values.
#include "html/engine/print.h"

void HTML_PrintFormControl(HTMLElement*, HTMLLayoutView*) {}
