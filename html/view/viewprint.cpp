// The view's print operations: the print protocol of the document engine
// over the view's layout record.
#include "html/engine/print.h"
#include "html/view/view.h"

int HVIEW_PrintBegin(void *handle, uint32_t flags, void **context) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !context || !HVIEW_Document(view)) return RC_BAD_ARGUMENT;
    HTMLPrintContext *print = nullptr;
    // The context is handed out whatever the result is, so after a failure the caller gets null
    // unless the engine set one. A refused argument leaves *context untouched.
    int result = HTML_PrintBegin(&view->layout, flags, &print);
    *context = print;
    return result;
}

int HVIEW_PrintPage(void *handle, void *context, const PrintDevice *deviceApi, void *device,
                    const int32_t *page, const int32_t *pageSize, int *result) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    // The page's outcome travels through result, separate from the returned code.
    return HTML_PrintPage(&view->layout, static_cast<HTMLPrintContext *>(context), deviceApi,
                          device, page, pageSize, result);
}

int HVIEW_PrintEnd(void *handle, void *context) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !context) return RC_BAD_ARGUMENT;
    int result = HTML_PrintEnd(&view->layout, static_cast<HTMLPrintContext *>(context));
    // Printing lays the document out for paper, so the whole content area is repainted once the
    // engine has ended the job, even when ending it reports failure.
    HVIEW_Repaint(view, &view->layout.contentRect);
    return result;
}
