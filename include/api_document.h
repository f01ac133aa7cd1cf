// API_Document (0x2002): a document made by a media handler. Word 0 of a
// document object is its Query function (see CD_QueryApi).
#pragma once

#include <cstdint>

struct API_Document {
    // *url gets the document's URL (the document keeps it); 1, -2 none.
    int (*GetURL)(void *document, const char **url);
    // *out gets a field of the document such as its title (the document
    // keeps it, NULL when none); 1, -1 nothing to give, -2 no document.
    int (*GetField)(void *document, const char **out);
    // The document's use count: image documents count the views that show
    // them; HTML and text documents answer 1. -2 without document.
    int (*Check)(void *document);
    // Destroys the document; 1.
    int (*Destroy)(void *document);
};
