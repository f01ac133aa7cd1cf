/*
 * Takes an HTML document as a stream of buffers and drives the parser and builder that turn it
 * into a document object, and registers this handler with its host. HTML_InitializeHandler has to
 * run first, as it hands the system services to the colour and font code. A stream is then
 * created, started, written block by block and ended, its HTMLStreamHandle carrying the parser and
 * the byte count between calls. Starting links builder, composer and parser; ending takes them
 * apart and frees the handle, while the document can live on.
 */
#include "html/view/htmlstream.h"

#include <cstdio>
#include <cstring>

#include "conductor/doclimit.h"
#include "html/engine/builder.h"
#include "html/engine/fontcache.h"
#include "html/engine/imagemap.h"
#include "html/engine/parser.h"
#include "html/engine/stylesheet.h"
#include "html/view/forms.h"
#include "html/view/htmlcolors.h"
#include "html/view/options.h"
#include "html/view/view.h"
#include "include/api_document.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"

// Set by HTML_InitializeHandler and null again after HTML_TerminateHandler.
const API_System *HTML_System = nullptr;

const HandlerEntryTable HTML_HandlerEntry = {
    HTML_GetHandlerInfo,
    HTML_FreeHandlerInfo,
    HTML_InitializeHandler,
    HTML_TerminateHandler,
};

const API_Stream HTML_MediaHandlerTable = {
    HTML_CreateStream, HTML_StartStream, HTML_WriteStream, HTML_WriteStreamFile, HTML_EndStream,
};

namespace {

// Makes no stream: it clears the caller's instance and fails. The table's other entries are the
// ordinary ones, so they work on a handle that came from HTML_NewStreamHandle.
int MapFetchCreate(void *, const API_Request *, void **instance) {
    if (instance) *instance = nullptr;
    return RC_FAIL;
}

// The interfaces the handler offers, filled on first use and never freed.
ApiEntry HTML_ApiList[4];

// Null until HTML_StartStream has succeeded, since the parser is stored in the handle only then.
// The way to the composer leads through the builder, so it is also lost once the builder is freed.
HTMLComposer *ComposerOf(const HTMLStreamHandle *handle) {
    if (!handle->parser || !handle->parser->builder) return nullptr;
    return reinterpret_cast<HTMLBuilder *>(handle->parser->builder)->composer;
}

}  // namespace

const API_Stream HTML_MapFetchTable = {
    MapFetchCreate, HTML_StartStream, HTML_WriteStream, HTML_WriteStreamFile, HTML_EndStream,
};

int HTML_GetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    static const char *const kSuffixes[] = {".htm", ".html"};
    // Allocated before anything is stored, so a failure leaves info as it was.
    MediaCriteria *criteria = HINFO_NewMediaCriteria("text/html", kSuffixes, 2);
    if (!criteria) return RC_LOW_MEMORY;

    HTML_ApiList[0] = ApiEntry{API_ID_STREAM, &HTML_MediaHandlerTable};
    HTML_ApiList[1] = ApiEntry{API_ID_DOCUMENT, &HTML_DocumentTable};
    HTML_ApiList[2] = ApiEntry{API_ID_VIEW, &HVIEW_Interface};
    HTML_ApiList[3] = ApiEntry{API_ID_OPTIONS, &HTML_OptionsInterface};

    info->iHandlerType = HANDLER_MEDIA;
    info->criteria_form = CRITERIA_MEDIA;
    info->criteria = criteria;
    info->flags = 0;
    info->interface_count = static_cast<int32_t>(sizeof HTML_ApiList / sizeof HTML_ApiList[0]);
    info->interfaces = HTML_ApiList;
    HINFO_FillIdentity(info, "HTML", "HTML documents: viewer and data sink",
                       HandlerVersion{3, 0, 0, 0, 0, 1}, "Sep  4 1996");
    return 1;
}

int HTML_FreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    // The criteria alone were allocated for this info; its interfaces point at the static list.
    // Clearing the pointer lets a second call find nothing to free.
    if (info->criteria_form == CRITERIA_MEDIA && info->criteria) {
        HINFO_FreeMediaCriteria(static_cast<MediaCriteria *>(info->criteria));
        info->criteria = nullptr;
    }
    return 1;
}

// If several entries carry API_ID_SYSTEM, the last one wins. A null list is skipped, and without
// system services the handler fails before any hook is installed.
int HTML_InitializeHandler(int, void *, ServiceList services, int count) {
    for (int i = 0; services && i < count; i++) {
        if (services[i].id == API_ID_SYSTEM)
            HTML_System = static_cast<const API_System *>(services[i].table);
    }
    if (!HTML_System) return RC_FAIL;
    HTML_InstallDisplayHooks(HTML_System);
    HTML_SetFontSystem(HTML_System);
    HTML_SetDefaultOptions();
    HVIEW_InstallHooks();
    return 1;
}

// Undoes the initialization. The fonts are freed before the font code loses its system services,
// and HTML_System is cleared last.
int HTML_TerminateHandler(int, int) {
    HTML_FreeFormFonts();
    HTML_FreeFontCache();
    HTML_SetFontSystem(nullptr);
    HTML_FreeAllMaps();
    HTML_FreeDefaultStyleSheet();
    HTML_InstallDisplayHooks(nullptr);
    HTML_System = nullptr;
    return 1;
}

int HTML_NewStreamHandle(void *requestContext, const API_Request *request, void **out,
                         int mapOnly) {
    if (!out) return RC_BAD_ARGUMENT;
    // Zeroed memory matters: a null parser marks a stream not yet started, and the received count
    // begins at 0. On failure the caller's pointer is null too.
    auto *handle = static_cast<HTMLStreamHandle *>(MEM_Calloc(1, sizeof(HTMLStreamHandle)));
    *out = handle;
    if (!handle) return RC_LOW_MEMORY;
    handle->requestContext = requestContext;
    handle->request = request;
    handle->mapOnly = mapOnly;
    return 1;
}

int HTML_CreateStream(void *requestContext, const API_Request *request, void **instance) {
    return HTML_NewStreamHandle(requestContext, request, instance, 0);
}

// Builds builder, document and parser and ties them together. On failure handle->parser stays
// null, so HTML_EndStream has just the handle to free.
int HTML_StartStream(void *instance, HeaderList *requestHeaders, HeaderList *responseHeaders,
                     uint32_t, const BackTable *, void *) {
    auto *handle = static_cast<HTMLStreamHandle *>(instance);
    if (!handle) return RC_BAD_ARGUMENT;
    const char *url = HDR_Get(requestHeaders, 0, "X-URL", nullptr);
    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder(url ? url : "", &media);
    if (!builder) return RC_LOW_MEMORY;
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    HTMLComposer *composer = builder->composer;
    if (!parser) {
        // The document was made along with the builder, so it has to go as well.
        HTML_BuilderAbort(builder, -3);
        HTML_FreeDocument(media);
        return RC_LOW_MEMORY;
    }
    HTML_AttachParser(composer, parser);
    parser->document = media;
    parser->hostContext = handle->requestContext;
    parser->host = handle->request;
    parser->mapOnly = handle->mapOnly;
    handle->parser = parser;

    // The composer gets its own copy of the headers. A failed copy is not an error: the document
    // loads without them.
    composer->headers = nullptr;
    if (responseHeaders && HDR_Copy(responseHeaders, &composer->headers) != 1)
        composer->headers = nullptr;

    // Called last, when the parser, its links and the headers are in place, because the host may
    // use the document at once.
    if (handle->request && handle->request->DocumentReady)
        handle->request->DocumentReady(handle->requestContext, media);
    return 1;
}

// Takes over the buffer: on every path it is either released or kept as source, so the caller must
// not release it again.
int HTML_WriteStream(void *instance, int32_t, Buffer *buffer, int *hold) {
    if (hold) *hold = 0;
    auto *handle = static_cast<HTMLStreamHandle *>(instance);
    HTMLComposer *composer = handle ? ComposerOf(handle) : nullptr;
    if (!buffer) return RC_BAD_ARGUMENT;
    if (!composer) {
        buffer->Release(buffer);
        return RC_BAD_ARGUMENT;
    }
    HTMLParser *parser = handle->parser;
    // An answer that never ends is cut at the bound, with a line saying so,
    // and the sender is stopped.
    const size_t length = buffer->length > 0 ? static_cast<size_t>(buffer->length) : 0;
    // Subtracting from the limit avoids an overflow in the sum. With a limit of 1000 and 900 bytes
    // received, a block of 100 passes and one of 101 is dropped whole, not parsed up to the limit.
    if (length > CD_DocumentLimit() - handle->received) {
        buffer->Release(buffer);
        // The notice is parsed and reported once; a parser already stopped gets neither.
        if (!parser->stopped) {
            HTML_ParseBlock(parser, CD_DocumentCutHtml, std::strlen(CD_DocumentCutHtml));
            CD_ReportDocumentCut(handle->request, handle->requestContext);
        }
        // Set after the notice, which still had to be parsed; later blocks are then no longer
        // parsed.
        parser->stopped = 1;
        parser->callbacks->EndChunk(parser->builder);
        return RC_ABORTED;
    }
    handle->received += length;
    // Blocks reaching a stopped parser within the limit are still counted and kept as source, but
    // not parsed.
    if (!parser->stopped && buffer->length > 0) {
        int result = HTML_ParseBlock(parser, buffer->read_pos, static_cast<size_t>(buffer->length));
        if (result != 1) {
            buffer->Release(buffer);
            return result;
        }
    }
    parser->callbacks->EndChunk(parser->builder);
    // Stands until HTML_EndStream records the final result.
    composer->loadResult = HTML_LOAD_ACTIVE;

    // Kept as the document's source; released when the document goes.
    if (HTML_AddSourceBuffer(composer, buffer) != 1) buffer->Release(buffer);
    return 1;
}

// Data is accepted through HTML_WriteStream, not from a file.
int HTML_WriteStreamFile(void *, const char *, int *hold) {
    if (hold) *hold = 0;
    return RC_FAIL;
}

// Status 1 means a complete document. The handle is freed even if the stream never started, so the
// instance is dead after this call.
int HTML_EndStream(void *instance, int status, int *hold) {
    if (hold) *hold = 0;
    auto *handle = static_cast<HTMLStreamHandle *>(instance);
    if (!handle) return RC_BAD_ARGUMENT;
    HTMLParser *parser = handle->parser;
    HTMLComposer *composer = ComposerOf(handle);
    if (parser && composer) {
        // Read before the builder is freed, as ComposerOf could not find them afterwards.
        HTMLMediaObject *media = composer->mediaObject;
        HTML_FreeOpenElements(parser);
        // Anything but a complete document is an abort: the builder is
        // freed either way and the document ends with its final element.
        if (status == 1) parser->callbacks->Free(parser->builder);
        else parser->callbacks->Abort(parser->builder, status);
        // The builder is gone, so the parser must not keep pointing at it, nor the composer at a
        // parser freed below.
        parser->builder = nullptr;
        HTML_AttachParser(composer, nullptr);
        // Recorded before the view check and the host's MarkVisited, so that both come after the
        // final result.
        HTML_SetLoadResult(composer, status);
        // A document that ran out of memory, or was stopped while memory
        // is short, ends where it stands and gives back what showing it
        // does not need before anything tells the user: the message needs
        // memory too.
        if (status == RC_LOW_MEMORY || (status != 1 && !MEM_RoomLeft())) {
            HTML_DropSource(composer);
            if (composer->document) HTML_TrimText(composer->document);
            MEM_Trim();
        }
        if (composer->view) HVIEW_CheckLoadDone(composer->view);
        if (HTML_ComposerHooks.gotoPosition) HTML_ComposerHooks.gotoPosition(composer);
        if (handle->request && handle->request->MarkVisited)
            handle->request->MarkVisited(handle->requestContext, media, status);
        // A page the user stopped does not load anything more by itself.
        if (status != RC_ABORTED && HTML_ComposerHooks.startRefreshTimer)
            HTML_ComposerHooks.startRefreshTimer(composer);
        // Freed after the hooks have run. The composer may go in the next call, so nothing may use
        // it after that.
        HTML_FreeParser(parser);
        // A document whose object was destroyed while it loaded goes now.
        HTML_ReleaseOrphanedDocument(composer);
    } else {
        HTML_FreeParser(parser);
    }
    MEM_Free(handle);
    return 1;
}

// Null for a stream not yet started; must not be called after HTML_EndStream, which frees the
// handle.
HTMLMediaObject *HTML_StreamDocument(void *instance) {
    auto *handle = static_cast<HTMLStreamHandle *>(instance);
    HTMLComposer *composer = handle ? ComposerOf(handle) : nullptr;
    return composer ? composer->mediaObject : nullptr;
}
