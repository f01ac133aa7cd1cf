// Layout without a display: a font whose characters all advance alike, and
// the steps from HTML bytes to a laid-out document, for the tools and
// benchmarks that turn pages into text.
#pragma once

#include <cstdio>

#include <cstddef>
#include <cstdint>

#include "html/engine/layout.h"

struct HTMLMediaObject;

// Display services with one font shape for every request: characters
// advance decipoints / 20 pixels, the ascent is decipoints / 10 and the
// descent decipoints / 40. Fonts are freed through its ReleaseFont.
const API_System *HTML_HeadlessFontSystem(void);

// A layout record for `document` at `width` pixels with the margins and the
// reformat setting of a view that lays a page out while it arrives.
void HTML_InitHeadlessView(HTMLLayoutView *view, HTMLDocument *document, int32_t width);

// Parses `length` bytes of HTML for `url` in blocks of `block` bytes and
// lays the document out at `width` pixels, after every block when
// `reflowEachBlock` is set (as a view does while a page arrives), else once
// at the end. `view` receives the layout record. The document object (NULL
// when memory runs out) is freed with HTML_FreeDocument.
HTMLMediaObject *HTML_BuildAndLayout(const char *bytes, size_t length, const char *url,
                                     size_t block, int32_t width, int reflowEachBlock,
                                     HTMLLayoutView *view);
// The same for a page read from `file` block by block as it arrives, so
// that the page itself is never held whole; a `block` of 0 reads it whole
// first. NULL also when the file cannot be read.
HTMLMediaObject *HTML_BuildAndLayoutFile(std::FILE *file, const char *url, size_t block,
                                         int32_t width, int reflowEachBlock, HTMLLayoutView *view);
