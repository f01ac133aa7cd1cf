// The image view's duties beyond the screen: client pull (a "refresh"
// header reloads a URL after some seconds), printing on one page, the
// window's commands, and saving, which fetches the image again from its
// URL into a file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conductor/errreport.h"
#include "conductor/loadurl.h"
#include "conductor/safefile.h"
#include "include/api_stream.h"
#include "include/load_request.h"
#include "include/print_device.h"
#include "media/image/image_handler.h"
#include "media/image/image_view.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

enum { REFRESH_TEXT_MAX = 1023 };

struct IVIEW_PrintContext {
    uint32_t flags;
    int rebuild;
    PS_Image image;
    PS_ImageData data;
    const PrintDevice *device;
    void *deviceContext;
    int32_t page[4];
    uint8_t *made_rows;  // a JPEG's planes made into rows for the printer
};

// A copy of at most REFRESH_TEXT_MAX characters of text.
char *CopyCut(const char *text, size_t n) {
    if (n > REFRESH_TEXT_MAX) n = REFRESH_TEXT_MAX;
    return STR_DupN(text, n);
}

// The value after a key: an '=' somewhere after it, blanks, then a value
// up to a blank, ';' or the end. False when there is none.
// A URL is read whole, as a link or a Location is: a ';' is part of it
// ("http://a;@b/" names the host b), only a blank ends it.
bool KeyValue(const char *after, bool isUrl, const char **value, size_t *length,
              const char **next) {
    const char *equals = std::strchr(after, '=');
    if (!equals) return false;
    const char *v = equals + 1;
    while (*v == ' ') ++v;
    size_t n = 0;
    while (v[n] && v[n] != ' ' && v[n] != '\n' && (isUrl || v[n] != ';')) ++n;
    if (n == 0) return false;
    *value = v;
    *length = n;
    *next = v + n;
    return true;
}

void RefreshTimer(XtPointer client, XtIntervalId *) {
    // The timer belongs to the document, so that it never reaches a view
    // that was destroyed meanwhile; it loads into the document's view.
    auto *doc = static_cast<ImageDocument *>(client);
    doc->refresh_timer = 0;
    ImageView *view = doc->view;
    if (!view || !view->host || !view->host->LoadURL || !doc->refresh_url) return;
    if (doc->refresh_refused) {
        if (view->host->SetStatusText)
            view->host->SetStatusText(view->host_context, view->object,
                                      CD_RefusalText(doc->refresh_url).c_str());
        return;
    }
    char *url = STR_Dup(doc->refresh_url);
    if (!url) return;
    LoadRequest load = {};
    load.url = url;
    load.method = "GET";
    view->host->LoadURL(view->host_context, view->object, nullptr, &load,
                        VIEW_LOAD_AFRESH | VIEW_LOAD_AUTOMATIC, "_self", 0);
    MEM_Free(url);
}

// ---- The save sink: the image's bytes, as fetched again, into the file

struct SaveSink {
    SafeFile *file;
    // The window's host, told where the file went as every save tells.
    const ViewHost *host;
    void *hostContext;
};

int SinkCreate(void *, const API_Request *, void **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = MEM_Calloc(1, sizeof(SaveSink));
    return *out ? 1 : RC_LOW_MEMORY;
}

int SinkBegin(void *instance, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    return instance ? 1 : RC_BAD_ARGUMENT;
}

int SinkWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *sink = static_cast<SaveSink *>(instance);
    if (hold) *hold = 0;
    size_t length = 0;
    const uint8_t *bytes = IMAGE_BlockData(buffer, &length);
    // A failed write is remembered: the commit fails and says why, and the
    // old file stays.
    if (sink && sink->file && length > 0) SAFEFILE_Write(sink->file, bytes, length);
    IMAGE_ReleaseBlock(buffer);
    return 1;
}

int SinkWriteFile(void *, const char *, int *) { return RC_FAIL; }

int SinkEnd(void *instance, int status, int *hold) {
    auto *sink = static_cast<SaveSink *>(instance);
    if (hold) *hold = 0;
    if (!sink) return 1;
    if (sink->file) {
        // Only a whole image replaces the file; the status line says where
        // it went, or why it did not.
        if (status >= 0) {
            errno = 0;
            std::string text;
            if (SAFEFILE_Commit(sink->file) == 1) {
                text = SAFEFILE_SavedText(sink->file->target);
            } else {
                char failure[SAFEFILE_PATH_MAX + 128];
                ERR_SaveFailureText(failure, sizeof failure, sink->file->target, errno);
                text = failure;
            }
            if (sink->host && sink->host->SetStatusText)
                sink->host->SetStatusText(sink->hostContext, nullptr, text.c_str());
        } else {
            SAFEFILE_Abort(sink->file);
        }
        MEM_Free(sink->file);
    }
    MEM_Free(sink);
    return 1;
}

const API_Stream kSaveSink = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

}  // namespace

// ---- Refresh

void IVIEW_ParseRefresh(ImageView *view, const char *value) {
    ImageDocument *doc = view ? view->document : nullptr;
    if (!doc || !value) return;
    const char *url = doc->url;
    size_t url_length = std::strlen(doc->url);
    const char *target = nullptr;
    size_t target_length = 0;
    int seconds = 0, loop = 0;
    if (const char *semicolon = std::strchr(value, ';')) {
        if (semicolon - value > 4) return;
        seconds = atoi(value);
        if (seconds == 0) seconds = 1;
        for (const char *p = semicolon; *p;) {
            if (*p == ';' || *p == ' ') {
                ++p;
                continue;
            }
            const char *v = nullptr, *next = nullptr;
            size_t n = 0;
            const bool isUrl = STR_CaseCompareN(p, "URL", 3) == 0;
            const bool isTarget = STR_CaseCompareN(p, "TARGET", 6) == 0;
            const bool isLoop = STR_CaseCompareN(p, "LOOP", 4) == 0;
            if (!isUrl && !isTarget && !isLoop) break;
            if (!KeyValue(p, isUrl, &v, &n, &next)) {
                // A key without a value: no refresh at all.
                doc->refresh_seconds = 0;
                return;
            }
            if (isUrl) {
                url = v;
                url_length = n;
            } else if (isTarget) {
                target = v;
                target_length = n;
            } else {
                loop = atoi(v) != 0;
                break;
            }
            p = next;
        }
    } else {
        seconds = atoi(value);
        if (seconds == 0) seconds = 1;
    }
    char *cut = CopyCut(url, url_length);
    char *resolved = cut ? URL_Parse(URL_Trim(cut), doc->url, URL_PART_ALL) : nullptr;
    MEM_Free(cut);
    if (!resolved) return;
    MEM_Free(doc->refresh_url);
    MEM_Free(doc->refresh_target);
    doc->refresh_url = resolved;
    doc->refresh_target = target ? CopyCut(target, target_length) : nullptr;
    doc->refresh_loop = loop;
    doc->refresh_seconds = seconds;
    // An image may not send the browser to mail or to local files by
    // itself: when its time comes, the status line says so instead.
    doc->refresh_refused = CD_AutomaticLoadAllowed(doc->url, resolved) ? 0 : 1;
}

void IVIEW_FreeRefresh(ImageDocument *document) {
    if (document && document->refresh_timer) {
        XtRemoveTimeOut(document->refresh_timer);
        document->refresh_timer = 0;
    }
}

void IVIEW_ArmRefresh(ImageView *view) {
    if (!view || !view->document) return;
    ImageDocument *doc = view->document;
    IVIEW_FreeRefresh(doc);
    if (doc->refresh_seconds <= 0) return;
    const SystemDisplayInfo *display = IMAGE_Settings()->display;
    if (!display || !display->app_context) return;
    doc->refresh_timer = XtAppAddTimeOut(
        display->app_context, (unsigned long)doc->refresh_seconds * 1000, RefreshTimer, doc);
}

// ---- Printing

int IVIEW_PrintBegin(void *object, uint32_t flags, void **out) {
    ImageView *view = IVIEW_Of(object);
    if (!view || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    auto *context = static_cast<IVIEW_PrintContext *>(MEM_Calloc(1, sizeof(IVIEW_PrintContext)));
    if (!context) return RC_LOW_MEMORY;
    context->flags = flags;
    context->rebuild = 1;
    view->print_context = context;
    *out = context;
    return 1;
}

int IVIEW_PrintPage(void *object, void *pointer, const PrintDevice *device, void *deviceContext,
                    const int32_t *page, const int32_t *size, int *more) {
    ImageView *view = IVIEW_Of(object);
    auto *context = static_cast<IVIEW_PrintContext *>(pointer);
    if (!view || !context || !device || !deviceContext || !page || !size || !more)
        return RC_BAD_ARGUMENT;
    *more = 255;
    ImageDocument *doc = view->document;
    if (!doc) return RC_FAIL;
    context->device = device;
    context->deviceContext = deviceContext;
    std::memcpy(context->page, page, sizeof context->page);
    const int32_t W = doc->width, H = doc->height;
    if (context->rebuild) {
        context->rebuild = 0;
        uint32_t capabilities = 0;
        if (device->GetCapabilities(deviceContext, &capabilities) != 1 ||
            !(capabilities & PS_CAN_DRAW_IMAGES))
            return RC_FAIL;
        PS_ImageData &data = context->data;
        data.pixels = doc->rows;
        if (doc->depth == 24 && doc->planes.y) {
            // The printer reads rows of (blue, green, red), made for it
            // while it prints.
            MEM_Free(context->made_rows);
            const size_t row = size_t(W) * 3;
            context->made_rows =
                static_cast<uint8_t *>(MEM_Alloc(row * size_t(H) + JPEG_ROW_SLACK));
            if (!context->made_rows) return RC_LOW_MEMORY;
            for (int32_t y = 0; y < H; ++y)
                JPEG_PlanesRow(doc->planes, y, context->made_rows + size_t(y) * row, false);
            data.pixels = context->made_rows;
        }
        data.depth = doc->depth;
        data.width = W;
        data.height = H;
        data.transparent = (doc->flags & IMAGE_FLAGS_PRINT) ? 1 : 0;
        data.transparentIndex = doc->transparent;
        data.colorCount = doc->colour_count ? doc->colour_count : 256;
        const XColor *map = doc->colour_map;
        // Rows quantised onto the display's cube hold cube cells, whose
        // colours are the cube's, not the colormap's.
        if ((doc->flags & IMAGE_FLAGS_CUBE) && IMAGE_Settings()->cube)
            map = IMAGE_Settings()->cube->colors;
        data.colormap = reinterpret_cast<const PS_XColor *>(map);
        context->image.capabilities = capabilities;
        context->image.width = W;
        context->image.height = H;
        context->image.data = &context->data;
    }
    const int64_t width = size[0] > 0 ? size[0] : 1, height = size[1] > 0 ? size[1] : 1;
    RECT source;
    RECT_SetBounds(&source, int32_t(page[0] * int64_t(W) / width),
                   int32_t(page[1] * int64_t(H) / height), int32_t(page[2] * int64_t(W) / width),
                   int32_t(page[3] * int64_t(H) / height));
    if (source.left >= W || source.top >= H) {
        *more = 0;
        return 1;
    }
    RECT destination;
    RECT_SetBounds(&destination, page[0], page[1], page[2], page[3]);
    if (source.right > W) {
        source.right = W;
        destination.right = size[0];
    }
    if (source.bottom > H) {
        source.bottom = H;
        destination.bottom = size[1];
    }
    const int drawn =
        device->DrawImage(deviceContext, nullptr, &source, &destination, &context->image);
    if (drawn < 0) return drawn;
    *more = 0;
    if ((context->flags & 0x100) && source.right < W) *more |= 2;
    if (source.bottom < H) *more |= 1;
    return 1;
}

int IVIEW_PrintEnd(void *object, void *context) {
    ImageView *view = IVIEW_Of(object);
    if (!view || !context) return RC_BAD_ARGUMENT;
    MEM_Free(static_cast<IVIEW_PrintContext *>(context)->made_rows);
    MEM_Free(context);
    if (view->print_context == context) view->print_context = nullptr;
    return 1;
}

// ---- Commands and save

int IMAGE_FormatNameFromSuffix(char *name, const char *suffix) {
    const char *format = nullptr;
    switch (suffix ? suffix[0] : 0) {
    case 'G':
    case 'g':
        format = "GIF Image";
        break;
    case 'J':
    case 'j':
        format = "JPEG Image";
        break;
    case 'X':
    case 'x':
        format = "XBM Image";
        break;
    default:
        return 0;
    }
    std::snprintf(name, sizeof(ViewSaveFormat::name), "%s", format);
    return 1;
}

int IVIEW_SaveFormatFromURL(ImageDocument *doc, ViewSaveRequest *save) {
    if (!doc || !save) return 0;
    if (save->capacity <= 0 || !save->formats) return RC_BAD_ARGUMENT;
    save->format_count = 0;
    const char *dot = std::strrchr(doc->url, '.');
    if (!dot || dot == doc->url) return 0;
    ViewSaveFormat &format = save->formats[0];
    std::snprintf(format.pattern, sizeof format.pattern, "%s", dot);
    if (IMAGE_FormatNameFromSuffix(format.name, dot + 1) != 1) return 0;
    save->format_count = 1;
    return 1;
}

int IMAGE_SaveSource(ImageView *view, const ViewSaveRequest *save) {
    if (!view || !view->document || !save || !save->path) return RC_BAD_ARGUMENT;
    if (save->chosen != 0) return RC_FAIL;
    if (!view->host || !view->host->LoadURLWithArgs) return RC_FAIL;
    auto *file = static_cast<SafeFile *>(MEM_Calloc(1, sizeof(SafeFile)));
    if (!file) return RC_FAIL;
    if (SAFEFILE_OpenDocument(file, save->path) != 1) {
        MEM_Free(file);
        return RC_FAIL;
    }
    void *instance = nullptr;
    if (kSaveSink.Create(nullptr, nullptr, &instance) != 1) {
        SAFEFILE_Abort(file);
        MEM_Free(file);
        return RC_FAIL;
    }
    auto *sink = static_cast<SaveSink *>(instance);
    sink->file = file;
    sink->host = view->host;
    sink->hostContext = view->host_context;
    LoadRequest load = {};
    load.url = view->document->url;
    if (view->host->LoadURLWithArgs(view->host_context, view->object, &load, 0, 0, &kSaveSink,
                                    instance) != 1) {
        SinkEnd(instance, -1, nullptr);
        return RC_FAIL;
    }
    return 1;
}

int IVIEW_QueryCommand(void *object, int command, void *argument) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    const int state = view->document ? view->document->state : IMAGE_STATE_EMPTY;
    switch (command) {
    case VIEW_CMD_COPY:
        return state == IMAGE_STATE_COMPLETE ? 1 : 0;
    case VIEW_CMD_SAVE:
        // The image is fetched again into the file after DoCommand returns.
        if (argument) static_cast<ViewSaveRequest *>(argument)->written_later = 1;
        return IVIEW_SaveFormatFromURL(view->document, static_cast<ViewSaveRequest *>(argument));
    case VIEW_CMD_OPTIONS_CHANGED:
        return 1;
    case VIEW_CMD_LOAD_FINISHED:
        return state == IMAGE_STATE_COMPLETE || state == IMAGE_STATE_STOPPED ? 1 : 0;
    case VIEW_CMD_STOP_REFRESH:
        // A refused pull only says so when its time comes: nothing to stop.
        return view->document && view->document->refresh_timer && !view->document->refresh_refused
                   ? 1
                   : 0;
    default:
        return VIEW_CMD_LACKED_QUERY;
    }
}

int IVIEW_DoCommand(void *object, int command, void *argument) {
    ImageView *view = IVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (IVIEW_QueryCommand(object, command, argument) != 1) return VIEW_CMD_LACKED_DO;
    switch (command) {
    case VIEW_CMD_COPY:
        return RC_FAIL;
    case VIEW_CMD_SAVE:
        return IMAGE_SaveSource(view, static_cast<const ViewSaveRequest *>(argument));
    case VIEW_CMD_STOP_REFRESH:
        IVIEW_FreeRefresh(view->document);
        return 1;
    default:
        return 1;
    }
}
