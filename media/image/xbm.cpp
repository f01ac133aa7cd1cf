// The XBM data sink gathers the whole text and parses it when the data end.
#include "media/image/xbm.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/api_request.h"
#include "media/image/image_handler.h"
#include "runtime/mem.h"

namespace {

// Reads the text line by line and number by number, never past its end.
struct XbmCursor {
    // Next unread character. Both the line reader and the number reader move it, so the parser can
    // switch from one to the other in mid-text.
    const char *p;
    // One past the last character. The text has no terminating zero, so every read must first
    // compare against this.
    const char *end;
};

// A longer line is not rejected: its remainder comes back as the next line.
constexpr size_t kMaxLine = 511;

// The next line (without its ending) into `line`; false at the end.
bool XBM_NextLine(XbmCursor *c, std::string *line) {
    if (c->p >= c->end) return false;
    const char *start = c->p;
    while (c->p < c->end && *c->p != '\n' && *c->p != '\r' && size_t(c->p - start) < kMaxLine)
        ++c->p;
    line->assign(start, size_t(c->p - start));
    // Takes one or two ending characters, so "\r\n" counts once. Two "\n" in a row are also taken
    // together, which only swallows a blank line that the parser would skip anyway.
    if (c->p < c->end && (*c->p == '\n' || *c->p == '\r')) {
        ++c->p;
        if (c->p < c->end && (*c->p == '\n' || *c->p == '\r')) ++c->p;
    }
    return true;
}

// Splits on spaces and tabs and stops after four words, enough for "static unsigned char
// a_bits[]". Slots from `count` on keep words from earlier lines, so callers must check `count`
// before reading a slot.
void XBM_Tokens(const std::string &line, std::string tokens[4], int *count) {
    *count = 0;
    size_t i = 0;
    while (*count < 4) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        tokens[(*count)++] = line.substr(start, i - start);
    }
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The next number in base 16 ("0x" optional), then past the next ',' or
// '}'. A number missing at the end of the text reads as 0.
unsigned XBM_NextNumber(XbmCursor *c) {
    while (c->p < c->end && (*c->p == ' ' || *c->p == '\t' || *c->p == '\n' || *c->p == '\r'))
        ++c->p;
    // Needs two characters left before looking at the prefix. A plain "0," is not a prefix, so its
    // digit is read below.
    if (c->end - c->p >= 2 && c->p[0] == '0' && (c->p[1] == 'x' || c->p[1] == 'X')) c->p += 2;
    unsigned value = 0;
    int digit;
    // Digits are hexadecimal even without a prefix, so "10" gives 16. Extra leading digits shift
    // out of the top without an error.
    while (c->p < c->end && (digit = HexValue(*c->p)) >= 0) {
        value = (value << 4) | unsigned(digit);
        ++c->p;
    }
    while (c->p < c->end && *c->p != ',' && *c->p != '}') ++c->p;
    if (c->p < c->end) ++c->p;
    return value;
}

}  // namespace

// Scans lines for the size and the array declaration, then reads numbers from just after the '{'.
// Returns zero-initialised rows filled from the text, which the caller must free with MEM_Free, or
// null on failure. The size outputs are updated as defines are read, so they can hold a size even
// when the result is null.
uint8_t *XBM_ParseBitmap(const char *text, size_t length, int *width_out, int *height_out) {
    int width = 0, height = 0;
    if (width_out) *width_out = 0;
    if (height_out) *height_out = 0;
    if (!text) return nullptr;
    XbmCursor c{text, text + length};
    std::string line;
    std::string tokens[4];
    int count;
    int form = 0;  // 10 or 11 once the array is found
    for (;;) {
        const char *line_start = c.p;
        if (!XBM_NextLine(&c, &line)) return nullptr;
        XBM_Tokens(line, tokens, &count);
        if (count == 0) continue;
        if (tokens[0] == "#define") {
            if (count < 3) continue;
            const std::string &name = tokens[1];
            // Only the part after the last underscore counts: "a_b_width" gives "width", while
            // "a_x_hot" gives "hot" and is ignored.
            const size_t underscore = name.rfind('_');
            const std::string key =
                underscore == std::string::npos ? name : name.substr(underscore + 1);
            long parsed = std::strtol(tokens[2].c_str(), nullptr, 10);
            // Clamping keeps the cast to int in range. A negative size becomes 0, which the check
            // at the declaration refuses.
            if (parsed > INT_MAX) parsed = INT_MAX;
            if (parsed < 0) parsed = 0;
            const int value = int(parsed);
            if (key == "width") width = value;
            if (key == "height") height = value;
            if (width_out) *width_out = width;
            if (height_out) *height_out = height;
            continue;
        }
        if (tokens[0] != "static") continue;
        int t = 1;
        if (t < count && tokens[t] == "unsigned") ++t;
        if (t >= count) continue;
        if (tokens[t] == "short") {
            form = 10;
        } else if (tokens[t] == "char") {
            if (t + 1 < count && tokens[t + 1][0] == '*') return nullptr;  // an array of strings
            form = 11;
        } else {
            continue;
        }
        // The defines must come before the array, because the size decides the allocation and how
        // many numbers are read.
        if (width <= 0 || height <= 0 || !IMAGE_SizeAcceptable(width, height)) return nullptr;
        // Numbers written on the declaration's own line follow its '{'.
        const size_t brace = line.find('{');
        if (brace != std::string::npos) c.p = line_start + brace + 1;
        break;
    }

    // Rows are padded to whole bytes: a width of 9 takes 2 bytes.
    const size_t row_bytes = (size_t(width) + 7) / 8;
    auto *bits = static_cast<uint8_t *>(MEM_Calloc(row_bytes, size_t(height)));
    if (!bits) return nullptr;
    if (form == 11) {
        const size_t total = row_bytes * size_t(height);
        for (size_t i = 0; i < total; ++i) bits[i] = uint8_t(XBM_NextNumber(&c));
    } else {
        // Each short gives two bytes, low first; when the row ends within
        // the last short's low byte, its high byte is padding.
        const size_t shorts = (size_t(width) + 15) / 16;
        // For width 20 a row is 3 bytes but 2 shorts hold 4, and 20 % 16 = 4, so the last high
        // byte is dropped. For width 30 the remainder is 14 and all 4 bytes are kept. Without
        // this, `out` would run past the allocation.
        const bool drop_last_high = width % 16 >= 1 && width % 16 <= 8;
        uint8_t *out = bits;
        for (int y = 0; y < height; ++y) {
            for (size_t k = 0; k < shorts; ++k) {
                const unsigned value = XBM_NextNumber(&c);
                *out++ = uint8_t(value & 0xff);
                if (!(drop_last_high && k + 1 == shorts)) *out++ = uint8_t(value >> 8);
            }
        }
    }
    if (width_out) *width_out = width;
    if (height_out) *height_out = height;
    return bits;
}

// ---- The data sink

namespace {
// State of one load, from XBM_Create to XBM_End. `text` is owned here and holds `length` used
// bytes out of `capacity`; `object` stays null until XBM_End makes the document.
struct XbmStream {
    char *text;
    size_t length;
    size_t capacity;
    ImageLoad load;
    ImageDocObject *object;
};
}  // namespace

static void XBM_FreeStream(XbmStream *s) {
    MEM_Free(s->text);
    IMAGE_FreeLoad(&s->load);
    MEM_Free(s);
}

int XBM_Create(void *request, const API_Request *services, void **instance) {
    if (!instance) return RC_BAD_ARGUMENT;
    // Zeroed memory matters: XBM_Write takes a null `text` and zero `capacity` as an empty buffer.
    auto *s = static_cast<XbmStream *>(MEM_Calloc(1, sizeof(XbmStream)));
    if (!s) return RC_LOW_MEMORY;
    s->load.request = request;
    s->load.services = services;
    *instance = s;
    return 1;
}

int XBM_Begin(void *instance, HeaderList *request_headers, HeaderList *response_headers, uint32_t,
              const BackTable *, void *) {
    auto *s = static_cast<XbmStream *>(instance);
    if (!s) return RC_BAD_ARGUMENT;
    return IMAGE_BeginLoad(&s->load, request_headers, response_headers);
}

// Appends the block to the text in order of arrival; the offset argument is ignored. The buffer is
// released on every path, including a null instance or failed growth.
int XBM_Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    if (hold) *hold = 0;
    auto *s = static_cast<XbmStream *>(instance);
    size_t n;
    const uint8_t *data = IMAGE_BlockData(buffer, &n);
    int result = 1;
    if (!s) {
        result = RC_BAD_ARGUMENT;
    } else if (n) {
        if (s->length + n > s->capacity) {
            // Doubles until the block fits: with 4000 bytes held in 4096 and 5000 arriving, 8192
            // is too small for 9000, so 16384 is requested.
            size_t capacity = s->capacity ? s->capacity * 2 : 4096;
            while (capacity < s->length + n) capacity *= 2;
            auto *grown = static_cast<char *>(MEM_Realloc(s->text, capacity));
            if (!grown) {
                MEM_Free(s->text);
                s->text = nullptr;
                // Cleared together with the pointer, so nothing later reads or frees the old
                // block.
                s->length = s->capacity = 0;
                result = RC_LOW_MEMORY;
            } else {
                s->text = grown;
                s->capacity = capacity;
            }
        }
        if (result == 1) {
            std::memcpy(s->text + s->length, data, n);
            s->length += n;
        }
    }
    IMAGE_ReleaseBlock(buffer);
    return result;
}

// Data is accepted only through XBM_Write.
int XBM_WriteFile(void *, const char *, int *) { return RC_FAIL; }

// Parses the gathered text if the load ended well, and otherwise only reports the unfinished
// state. Either way a non-null instance is freed and must not be used again.
int XBM_End(void *instance, int status, int *hold) {
    if (hold) *hold = 0;
    auto *s = static_cast<XbmStream *>(instance);
    if (!s) return 1;
    int final_state;
    if (status == 1) {
        int width = 0, height = 0;
        // A null result does not stop the load: a document is still made with whatever size was
        // read, and zero rows are shown.
        uint8_t *bits = XBM_ParseBitmap(s->text, s->length, &width, &height);
        ImageDocObject *object = IMAGE_MakeDocument(&s->load, width, height);
        if (!object) {
            MEM_Free(bits);
            XBM_FreeStream(s);
            return RC_LOW_MEMORY;
        }
        s->object = object;
        ImageDocument *doc = object->document;
        SystemDisplayInfo *display = IMAGE_Settings()->display;
        IMAGE_SetPixels(doc, bits, nullptr, display ? display->colors : nullptr, -1, 1,
                        IMAGE_FLAGS_XBM);
        doc->final = 1;
        IMAGE_DocumentReady(&s->load, object);
        // A bitmap comes whole, in the document's one pass.
        IMAGE_ShowRows(doc, doc->pass, bits ? height : 0, doc->first_pass);
        final_state = IMAGE_STATE_COMPLETE;
    } else {
        // Not progressive: nothing was shown before the end.
        final_state = IMAGE_UnfinishedState(status, false);
    }
    // Must precede XBM_FreeStream, which releases the load it uses. The object is null here when
    // the load did not end well.
    IMAGE_EndLoad(&s->load, s->object, final_state, status);
    XBM_FreeStream(s);
    return 1;
}

const char *XBM_FindHeader(const HeaderList *list, const char *name) {
    return IMAGE_FindHeader(list, name);
}

// ---- The handler

int XBM_GetHandlerInfo(int, HandlerInfo *info) {
    // Static, so the array outlives the call; the count passed below must match its length.
    static const char *const kSuffixes[] = {".xbm"};
    return IMAGE_FillHandlerInfo(info, "XBM", "image/x-xbitmap", kSuffixes, 1, &XBM_StreamTable);
}

int XBM_FreeHandlerInfo(int, HandlerInfo *info) { return IMAGE_FreeHandlerInfo(info); }

// The image settings are set up by the GIF and JPEG handlers.
int XBM_InitializeHandler(int, void *, ServiceList, int) { return 1; }

int XBM_TerminateHandler(int, int) { return 1; }

// Filled by position, so the order must follow the fields of API_Stream.
const API_Stream XBM_StreamTable = {XBM_Create, XBM_Begin, XBM_Write, XBM_WriteFile, XBM_End};

const HandlerEntryTable XBM_HandlerEntry = {
    XBM_GetHandlerInfo,
    XBM_FreeHandlerInfo,
    XBM_InitializeHandler,
    XBM_TerminateHandler,
};
