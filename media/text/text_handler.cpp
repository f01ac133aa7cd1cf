// The "TEXT" media handler: its description, its options, and the data sink
// that turns a text/plain response into a text document as it arrives.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conductor/colour.h"
#include "conductor/doclimit.h"
#include "include/api_request.h"
#include "media/text/text_view.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/optlist.h"
#include "runtime/str.h"

namespace {

// Registers a plain-text media handler and supplies two of the tables it offers, the options and
// the stream. Initialization finds the system services and then loads the defaults into g_options,
// which the option functions here share with the code that draws the text. For a response,
// StreamCreate makes a record, StreamBegin makes the document and announces it, StreamWrite
// expands tabs, appends and indexes the text, and StreamEnd sets the final state and frees the
// record. Text stops being added once a buffer would take the document past its limit.
enum { TAB_WIDTH = 8, SCROLL_BAR_MIN = 1, SCROLL_BAR_MAX = 19 };

TVIEW_Options g_options;
const API_System *g_system = nullptr;

// ---- Option rows

XColor *ColourOf(const char *name) {
    if (std::strcmp(name, "HL color") == 0) return &g_options.highlight;
    if (std::strcmp(name, "BODY color") == 0) return &g_options.text;
    // Every other name falls through to the background, so a new colour row needs its own test
    // above or it would read and write the background colour.
    return &g_options.background;
}

int GetColour(const char *name, char *buffer, int size) {
    const XColor *c = ColourOf(name);
    return OPT_FormatColor(buffer, size, c->red, c->green, c->blue);
}

int SetColour(const char *name, const char *value) {
    ColourRecord record{};
    COLOUR_Parse(&record, value);
    XColor *c = ColourOf(name);
    c->pixel = record.pixel;
    c->red = record.red;
    c->green = record.green;
    c->blue = record.blue;
    return 1;
}

int GetTextSize(const char *, char *buffer, int size) {
    return OPT_FormatInt(buffer, size, g_options.user_text_size);
}
int SetTextSize(const char *, const char *value) {
    g_options.user_text_size = std::atoi(value);
    return 1;
}

int GetFontFamily(const char *, char *buffer, int size) {
    if (!buffer || size < 1) return RC_BAD_ARGUMENT;
    std::snprintf(buffer, size_t(size), "%s", g_options.font_family);
    return 1;
}
int SetFontFamily(const char *, const char *value) {
    // A name longer than the fixed array is cut to fit and still ends in a zero byte.
    std::snprintf(g_options.font_family, sizeof g_options.font_family, "%s", value);
    return 1;
}

int GetSystemColours(const char *, char *buffer, int size) {
    return OPT_FormatBool(buffer, size, g_options.use_system_colors);
}
int SetSystemColours(const char *, const char *value) {
    g_options.use_system_colors = OPT_ParseBool(value);
    return 1;
}

int GetScrollBarSize(const char *, char *buffer, int size) {
    return OPT_FormatInt(buffer, size, g_options.scroll_bar_size);
}
int SetScrollBarSize(const char *, const char *value) {
    const int size = std::atoi(value);
    // A size outside 1 to 19 leaves the old one in place. Text that is not a number is refused
    // here too, since atoi turns it into 0.
    if (size < SCROLL_BAR_MIN || size > SCROLL_BAR_MAX) return RC_FAIL;
    g_options.scroll_bar_size = size;
    return 1;
}

}  // namespace

// Getters and setters are optional: the margin rows have neither, so setting or getting them by
// name does nothing. The table is passed on without a count, so the row of nulls has to stay last.
const OptionRow TVIEW_OptionRows[] = {
    {"HL color", "Highlight Color", GetColour, SetColour},
    {"BODY color", "Text Color", GetColour, SetColour},
    {"BODY background", "Document Background Color", GetColour, SetColour},
    {"iUserTextSize", "User Text Size", GetTextSize, SetTextSize},
    {"PRE font-family", "Monospace Font Name", GetFontFamily, SetFontFamily},
    {"BODY margin-top", "Margin Height", nullptr, nullptr},
    {"BODY margin-right", "Margin Width", nullptr, nullptr},
    {"bUseSystemColors", "Use System Colors", GetSystemColours, SetSystemColours},
    {"iScrollbarSize", "Scrollbar Size", GetScrollBarSize, SetScrollBarSize},
    {nullptr, nullptr, nullptr, nullptr},
};

TVIEW_Options *TVIEW_GetOptions(void) { return &g_options; }
const API_System *TVIEW_System(void) { return g_system; }

// Gives nullptr before initialization, when the service has no GetColorInfo, or when that call
// does not return 1, so callers must test the result.
SystemDisplayInfo *TVIEW_DisplayInfo(void) {
    void *out = nullptr;
    if (!g_system || !g_system->GetColorInfo ||
        g_system->GetColorInfo(COLORINFO_DISPLAY, &out) != 1)
        return nullptr;
    return static_cast<SystemDisplayInfo *>(out);
}

// Returns 1 in every case: an unknown name, a row without a setter and a value the setter refuses
// cannot be told from success. A null value becomes an empty string, so the setters can pass it
// straight to atoi or snprintf.
int TVIEW_SetOption(const char *name, const char *value) {
    const int index = OPT_FindRow(TVIEW_OptionRows, name);
    if (index >= 0 && TVIEW_OptionRows[index].set)
        TVIEW_OptionRows[index].set(name, value ? value : "");
    return 1;
}

int TVIEW_SetOptions(const OptionList *list) {
    if (list)
        for (int i = 0; i < list->count; ++i)
            TVIEW_SetOption(list->entries[i].name, list->entries[i].value);
    return 1;
}

int TVIEW_GetOptionLength(const char *name) { return OPT_GetValueLength(TVIEW_OptionRows, name); }

// The result is 1 even when the name is unknown or its row has no getter; the buffer is then left
// as it was.
int TVIEW_GetOption(const char *name, char *buffer, int size) {
    const int index = OPT_FindRow(TVIEW_OptionRows, name);
    if (index >= 0 && TVIEW_OptionRows[index].get) TVIEW_OptionRows[index].get(name, buffer, size);
    return 1;
}

int TVIEW_SetDefaults(void) {
    g_options = TVIEW_Options{};
    if (const SystemDisplayInfo *display = TVIEW_DisplayInfo()) {
        g_options.text.pixel = display->foreground;
        g_options.background.pixel = display->background;
        // With their colours too: the options are listed, stored and set
        // again as text, and a colour that read "#000000" came back black.
        if (display->display) {
            // XQueryColor looks a colour up by its pixel and fills in red, green and blue, so both
            // pixels must be assigned before these calls.
            XQueryColor(display->display, display->colormap, &g_options.text);
            XQueryColor(display->display, display->colormap, &g_options.background);
        }
    }
    g_options.user_text_size = 2;
    std::snprintf(g_options.font_family, sizeof g_options.font_family, "%s", "Courier");
    g_options.margin_height = 4;
    g_options.margin_width = 4;
    g_options.use_system_colors = 1;
    g_options.scroll_bar_size = 16;
    return 1;
}

// On success the caller owns the list and gives it back through TVIEW_FreeOptionList.
int TVIEW_GetOptionList(OptionList **list) {
    if (!list) return RC_BAD_ARGUMENT;
    *list = OPT_GetAll(TVIEW_OptionRows);
    return *list ? 1 : RC_LOW_MEMORY;
}

int TVIEW_FreeOptionList(OptionList *list) { return OPT_FreeAll(list); }

const API_Options TVIEW_OptionsTable = {
    TVIEW_SetOption,   TVIEW_SetOptions,    TVIEW_GetOptionLength, TVIEW_GetOption,
    TVIEW_SetDefaults, TVIEW_GetOptionList, TVIEW_FreeOptionList,
};

// ---- The handler

int TVIEW_GetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    static const char *const kSuffixes[] = {".txt", ".c", ".h"};
    MediaCriteria *criteria = HINFO_NewMediaCriteria("text/plain", kSuffixes, 3);
    if (!criteria) return RC_LOW_MEMORY;
    const ApiEntry entries[] = {
        {API_ID_STREAM, &TVIEW_StreamTable},
        {API_ID_DOCUMENT, &TVIEW_DocumentTable},
        {API_ID_VIEW, &TVIEW_ViewTable},
        {API_ID_OPTIONS, &TVIEW_OptionsTable},
    };
    // Once this succeeds the criteria belong to info and are freed by TVIEW_FreeHandlerInfo; on
    // failure they are still ours and must be freed here.
    if (HINFO_SetHandler(info, HANDLER_MEDIA, CRITERIA_MEDIA, criteria, entries, 4) != 1) {
        HINFO_FreeMediaCriteria(criteria);
        return RC_LOW_MEMORY;
    }
    info->flags = 0;
    HINFO_FillIdentity(info, "TEXT", HINFO_COPYRIGHT, HandlerVersion{3, 0, 0, 0, 0, 1}, __DATE__);
    return 1;
}

int TVIEW_FreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return 1;
    // The criteria pointer is untyped, so the form recorded beside it decides whether it may be
    // freed as media criteria.
    if (info->criteria_form == CRITERIA_MEDIA)
        HINFO_FreeMediaCriteria(static_cast<MediaCriteria *>(info->criteria));
    info->criteria = nullptr;
    HINFO_FreeInterfaces(info);
    return 1;
}

int TVIEW_InitializeHandler(int, void *, ServiceList services, int count) {
    // g_system must be set before TVIEW_SetDefaults runs, because the default colours are read
    // through it.
    g_system = static_cast<const API_System *>(API_FindInList(services, count, API_ID_SYSTEM));
    if (!g_system) return RC_FAIL;
    TVIEW_SetDefaults();
    return 1;
}

int TVIEW_TerminateHandler(int, int) { return 1; }

const HandlerEntryTable TEXT_HandlerEntry = {
    TVIEW_GetHandlerInfo,
    TVIEW_FreeHandlerInfo,
    TVIEW_InitializeHandler,
    TVIEW_TerminateHandler,
};

// ---- The data sink

namespace {

// State of one incoming response, made by StreamCreate and freed by StreamEnd or by a StreamBegin
// that fails. Freeing it leaves the document object alone. The services pointer is kept, not
// copied, so the table must outlast the stream.
struct TVIEW_Stream {
    const API_Request *services;
    void *request;
    TVIEWDocObject *object;
    int column;       // characters since the last line break, for this text alone
    size_t received;  // source bytes so far
    int cut;          // the document reached the bound
};

}  // namespace

// The column is kept by the caller, so a tab at the start of one buffer still lines up with text
// that ended the previous one. Columns count bytes, and both CR and LF set the count back to 0.
int TVIEW_ExpandTabs(TVIEWDocument *doc, const char *bytes, int count, int *column) {
    // Expanded in chunks, so that the text grows a few times per buffer.
    char out[1024];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        // A tab can add up to 8 bytes, so the chunk is flushed once fewer than 8 are free: at 1016
        // used bytes a full tab still fits, at 1017 it would not.
        if (used > int(sizeof out) - TAB_WIDTH) {
            if (TVIEW_AppendText(doc, out, used) != 1) return RC_LOW_MEMORY;
            used = 0;
        }
        const char c = bytes[i];
        if (c == '\t') {
            // From column 5 a tab gives 3 spaces and reaches column 8; from column 8 it gives a
            // full 8 and reaches 16.
            const int spaces = TAB_WIDTH - *column % TAB_WIDTH;
            std::memset(out + used, ' ', size_t(spaces));
            used += spaces;
            *column += spaces;
        } else {
            out[used++] = c;
            *column = (c == '\r' || c == '\n') ? 0 : *column + 1;
        }
    }
    return used > 0 ? TVIEW_AppendText(doc, out, used) : 1;
}

namespace {

int StreamCreate(void *request, const API_Request *services, void **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!services || !services->DocumentReady) return RC_BAD_ARGUMENT;
    auto *stream = static_cast<TVIEW_Stream *>(MEM_Calloc(1, sizeof(TVIEW_Stream)));
    if (!stream) return RC_LOW_MEMORY;
    stream->services = services;
    stream->request = request;
    *out = stream;
    return 1;
}

const char *FindUrl(const HeaderList *list) {
    // Takes the first X-URL header that has a value, in any letter case; an empty list gives
    // nullptr.
    for (const HeaderList *node = list; node; node = node->next)
        if (node->name && node->value && STR_CaseCompare(node->name, "X-URL") == 0)
            return node->value;
    return nullptr;
}

int StreamBegin(void *instance, HeaderList *request_headers, HeaderList *response_headers, uint32_t,
                const BackTable *, void *) {
    auto *stream = static_cast<TVIEW_Stream *>(instance);
    if (!stream) return RC_BAD_ARGUMENT;
    // A second call on the same stream keeps the document it already has and announces nothing.
    if (!stream->object) {
        // The response's URL wins over the request's; if neither has one, the document is made
        // with a null URL.
        const char *url = FindUrl(response_headers);
        if (!url) url = FindUrl(request_headers);
        stream->object = TVIEW_NewDocument(url);
        if (!stream->object) {
            // After this failure the instance no longer exists, so it must not be passed to any
            // later stream call.
            MEM_Free(stream);
            return RC_FAIL;
        }
        // Announced while still empty, before any text is written, so the receiver can show the
        // document as it grows.
        stream->services->DocumentReady(stream->request, stream->object);
    }
    return 1;
}

int StreamWrite(void *instance, int32_t, Buffer *buffer, int *consumed) {
    auto *stream = static_cast<TVIEW_Stream *>(instance);
    if (consumed) *consumed = 0;
    TVIEWDocument *doc = stream ? TVIEW_DocumentOf(stream->object) : nullptr;
    int result = 1;
    const size_t length = buffer && buffer->length > 0 ? size_t(buffer->length) : 0;
    // The test subtracts instead of adding, so a huge length cannot overflow the sum. The buffer
    // that crosses the limit is dropped whole: with a limit of 1000 and 900 received, a buffer of
    // 200 adds none of its bytes.
    if (doc && (stream->cut || length > CD_DocumentLimit() - stream->received)) {
        // An answer that never ends is cut at the bound, with a line saying
        // so, and the sender is stopped.
        if (!stream->cut) {
            TVIEW_AppendText(doc, CD_DocumentCutText, int(std::strlen(CD_DocumentCutText)));
            TVIEW_IndexLines(doc);
            CD_ReportDocumentCut(stream->services, stream->request);
        }
        stream->cut = 1;
        result = RC_ABORTED;
    } else if (!doc) {
        result = RC_BAD_ARGUMENT;
    } else {
        stream->received += length;
        // A length above 0 also proves that buffer is not null, which the call below relies on.
        if (length > 0 &&
            TVIEW_ExpandTabs(doc, buffer->read_pos, buffer->length, &stream->column) != 1) {
            result = RC_FAIL;
        } else {
            TVIEW_IndexLines(doc);
            doc->state = TVIEW_STATE_LOADING;
        }
    }
    // Reached on every path, errors included, because the sink must give the buffer back; nothing
    // may read it after this.
    if (buffer && buffer->Release) buffer->Release(buffer);
    return result;
}

int StreamWriteFile(void *, const char *, int *) { return RC_FAIL; }

int StreamEnd(void *instance, int status, int *out) {
    auto *stream = static_cast<TVIEW_Stream *>(instance);
    if (out) *out = 0;
    if (!stream) return 1;
    // Every ending gives the document its final state, failures included,
    // so that a parent waiting for it learns that it is over.
    if (TVIEWDocument *doc = TVIEW_DocumentOf(stream->object)) TVIEW_DocSetState(doc, status);
    if (stream->services->MarkVisited)
        stream->services->MarkVisited(stream->request, stream->object, status);
    // Freed last, since MarkVisited still needs the request and the object held in the record.
    MEM_Free(stream);
    return 1;
}

}  // namespace

const API_Stream TVIEW_StreamTable = {StreamCreate, StreamBegin, StreamWrite, StreamWriteFile,
                                      StreamEnd};
