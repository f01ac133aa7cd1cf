// Fetching the document that defines an image's client-side map when the
// image is requested before the map is known (a map kept in another
// document, or further down a page still arriving).
#pragma once

struct HTMLElement;
struct ViewHost;

// Asks the host to load the document named by the map of an Image element
// (USEMAP) into the parse-only stream, which defines the map in the store as
// a side effect. Nothing happens when the element has no map, the map is
// defined, or it was already fetched for `document`: a map is fetched at
// most once per document, however many of its images use it. `view` is the
// view handle passed to the host. 1; -2 for a missing host or element;
// -3 when memory runs out or the host cannot start the load.
int HTML_FetchExternalMap(const ViewHost *host, void *hostContext, void *view, const void *document,
                          HTMLElement *element);
