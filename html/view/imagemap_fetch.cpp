/*
 * Turns an image's still undefined map into one load: it claims the map for the document, makes a
 * parse-only stream and hands it to the host with the map's key as URL.
 */
#include "html/view/imagemap_fetch.h"

#include "html/engine/element.h"
#include "html/engine/imagemap.h"
#include "html/view/htmlstream.h"
#include "include/api_view.h"
#include "include/load_request.h"
#include "runtime/mem.h"

int HTML_FetchExternalMap(const ViewHost *host, void *hostContext, void *view, const void *document,
                          HTMLElement *element) {
    if (!host || !host->LoadURLWithArgs || !element || element->type != HTMLElementType::Image)
        return RC_BAD_ARGUMENT;
    HTMLImageMap *map = element->image.map;
    // Nothing below undoes the claim, so a load that fails still counts as this document's one
    // fetch.
    if (!map || !HTML_ClaimMapFetch(map, document)) return 1;

    void *stream = nullptr;
    if (HTML_NewStreamHandle(nullptr, nullptr, &stream, 1) != 1) return RC_LOW_MEMORY;
    LoadRequest load = {};
    load.url = HTML_MapKey(map);
    int result = host->LoadURLWithArgs(hostContext, view, &load, 0, 0, &HTML_MapFetchTable, stream);
    if (result < 1) {
        // The load never began, so the stream was never started: it is ours.
        MEM_Free(stream);
        return RC_LOW_MEMORY;
    }
    return 1;
}
