// Form controls get their widgets later; until then they show nothing.
#include "html/view/view.h"

int HVIEW_CreateFormWidgets(HTMLView*) { return 0; }
int HVIEW_DestroyFormWidgets(HTMLView*) { return 1; }
void HVIEW_ShowFormWidgets(HTMLView*, int) {}
void HVIEW_PlaceFormWidgets(HTMLView*) {}

// Image submits follow with form submission.
int HTML_SubmitForm(HTMLView*, HTMLElement*, int32_t, int32_t) { return 0; }
