// The document object of an HTML document: what the conductor and the
// views hold. It answers the interface query with API_Document and carries
// the composer, through which the view reaches the document.
#include "html/engine/composer.h"
#include "include/api_document.h"
#include "runtime/handlerinfo.h"
#include "runtime/mem.h"

const API_Document HTML_DocumentTable = {
    HTML_GetDocumentURL,
    HTML_GetDocumentTitle,
    HTML_CheckDocument,
    HTML_FreeDocument,
};

namespace {

HTMLComposer *ComposerOf(void *object) {
    return object ? static_cast<HTMLMediaObject *>(object)->composer : nullptr;
}

void FreeAll(HTMLMediaObject *object) {
    HTMLComposer *composer = object->composer;
    if (composer) {
        if (composer->document) {
            HTML_FreeDocumentContents(composer->document);
            MEM_Free(composer->document);
        }
        HTML_FreeComposerRecords(composer);
        MEM_Free(composer);
    }
    MEM_Free(object);
}

}  // namespace

int HTML_QueryDocumentInterfaces(void *, ApiList **out) {
    return HINFO_NewApiList(API_ID_DOCUMENT, &HTML_DocumentTable, out);
}

int HTML_FreeInterfaceList(ApiList *list) {
    HINFO_FreeApiList(list);
    return 1;
}

int HTML_GetDocumentURL(void *object, const char **url) {
    HTMLComposer *composer = ComposerOf(object);
    if (!composer || !composer->document || !url) return RC_BAD_ARGUMENT;
    *url = composer->document->url;
    return 1;
}

int HTML_GetDocumentTitle(void *object, const char **title) {
    HTMLComposer *composer = ComposerOf(object);
    if (!composer || !composer->document || !title) return RC_BAD_ARGUMENT;
    *title = composer->document->title;
    return 1;
}

int HTML_CheckDocument(void *object) { return ComposerOf(object) ? 1 : -2; }

int HTML_FreeDocument(void *object) {
    if (!object) return RC_BAD_ARGUMENT;
    auto *media = static_cast<HTMLMediaObject *>(object);
    // The stream may still be writing into the document: it frees the
    // document once it lets go of it.
    if (media->composer && media->composer->parser) {
        media->composer->orphaned = 1;
        return 0;
    }
    FreeAll(media);
    return 0;
}

void HTML_ReleaseOrphanedDocument(HTMLComposer *composer) {
    if (composer && composer->orphaned && !composer->parser && composer->mediaObject)
        FreeAll(composer->mediaObject);
}
