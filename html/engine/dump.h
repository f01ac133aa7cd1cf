// Readable descriptions of display-list elements, for debugging tools and
// tests: one element per line, text runs quoted.
#pragma once

#include <string>

#include "html/engine/document.h"

// The name of an element kind ("Text", "NewLine", ...); "?" for none.
const char *HTML_ElementTypeName(HTMLElementType type);

// One element: a Text as its quoted characters, a VerticalTab as "VT" and
// its count, anything else by its kind's name. `detailed` adds the words
// that matter for the kind (fonts, styles, links, image attributes).
std::string HTML_DescribeElement(const HTMLDocument *document, const HTMLElement *element,
                                 bool detailed);

// Every element of the display list in order, separated by `separator`; a
// VerticalTab that stands for several like spaces is given once for each.
std::string HTML_DescribeDocument(const HTMLDocument *document, bool detailed,
                                  const char *separator);
