// Until the view has its widgets, nothing is shown.
#include "html/view/view.h"

void HVIEW_Repaint(HTMLView*, const RECT*) {}
void HVIEW_FillBackground(HTMLView*, const RECT*) {}
int HVIEW_CreateWidgets(HTMLView* view) { return view->parent ? -1 : 0; }
void HVIEW_ResizeWidgets(HTMLView*, const RECT*) {}
int HVIEW_DestroyWidgets(HTMLView*) { return 1; }
void HVIEW_Show(HTMLView*, int) {}
void HVIEW_StartRefreshTimer(HTMLView*) {}
int HVIEW_CreateFormWidgets(HTMLView*) { return 0; }
int HVIEW_DestroyFormWidgets(HTMLView*) { return 1; }
void HVIEW_ShowFormWidgets(HTMLView*, int) {}
void HVIEW_PlaceFormWidgets(HTMLView*) {}
